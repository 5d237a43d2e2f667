#pragma once
// Folders that only this user may use: the script server's socket folder and the folder of the
// connection log. Another local user who made such a folder first, or a link in its place,
// could pose as this user's server or read and redirect its logs, so a folder is used only when
// it is a real folder of this user that no one else may enter.
#include "script/ScriptApi.h"

#include <string>

// Makes `folder` (mode 0700) unless it exists, then checks it: a folder, not a link, owned by
// this user, no rights for group or others. True when it may be used; otherwise false and
// *problem (when given) says what is wrong, naming the folder.
ORVEL_API bool MakePrivateFolder(const std::string& folder, std::string* problem = nullptr);

// The per-user folder under /tmp for what has no better home ($XDG_RUNTIME_DIR or
// $XDG_STATE_HOME unset): "/tmp/orvelScript-<uid>". Not made or checked here.
ORVEL_API std::string TmpUserFolder();
