/*
 * Moves values between single page controls and the installed host's store. Each helper does
 * nothing when the store or the control is null, so pages can call them without checks of their
 * own.
 */
#include "settings/pages/PageFields.h"

#include "orvel/Button.h"
#include "orvel/StringEdit.h"
#include "settings/PrefsStore.h"
#include "settings/pages/PrefsHost.h"

namespace orvel {

bool ReadPref(const char* key, ScriptVal& out) {
    PrefsStore* store = GetPrefsHost().Store();
    return store && store->Get(key, out) && !out.IsNil();
}

void LoadText(const char* key, StringEdit* editor) {
    ScriptVal value;
    if (!editor || !ReadPref(key, value) || !value.IsString()) return;
    // Selects the whole text first, as the insertion goes to the selection and would otherwise add
    // to the old text.
    editor->SetSelection({-1, -1}, {-1, -1});
    editor->InsertText(value.ToString(""));
}

void LoadCheck(const char* key, CheckBox* box) {
    ScriptVal value;
    if (!box || !ReadPref(key, value)) return;
    box->SetChecked(value.IsBoolean() && value.ToBoolean());
}

void SaveText(const char* key, StringEdit* editor) {
    PrefsStore* store = GetPrefsHost().Store();
    if (store && editor) store->Set(key, ScriptVal(editor->GetText().c_str()));
}

void SaveCheck(const char* key, CheckBox* box) {
    PrefsStore* store = GetPrefsHost().Store();
    if (store && box) store->Set(key, ScriptVal(box->IsChecked()));
}

} // namespace orvel
