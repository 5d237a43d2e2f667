#pragma once
// Reading and writing the controls of a preference page from and to the store of the installed
// host. A key the store does not hold (or holds as nil) leaves the control as it is; a value of
// another kind leaves an editor unchanged and unchecks a box. Writing goes through
// PrefsStore::Set, which never changes a key's kind. Main thread only.
#include "script/core/ScriptVal.h"

namespace orvel {

class CheckBox;
class StringEdit;

// True when the store holds a value that is not nil under the key.
bool ReadPref(const char* key, ScriptVal& out);
// A string replaces the editor's whole text.
void LoadText(const char* key, StringEdit* editor);
// A boolean sets the box; any other value unchecks it.
void LoadCheck(const char* key, CheckBox* box);
// The editor's lines joined with "\n", as a string.
void SaveText(const char* key, StringEdit* editor);
void SaveCheck(const char* key, CheckBox* box);

} // namespace orvel
