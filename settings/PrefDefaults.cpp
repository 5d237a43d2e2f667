/*
 * Builds a list of preference defaults while static objects are being constructed, then uses it to
 * fill gaps in a store. Each record in the table adds its own address to the shared list, and the
 * fill walks that list, so keys arrive in table order.
 */
#include "settings/PrefDefaults.h"

#include "settings/PrefsStore.h"

PrefDefault::PrefDefault(const char* key, const ScriptVal& defaultValue)
    : key(key), defaultValue(defaultValue) {
    // The list keeps this address, so a record must stay where it was constructed; a copy would
    // not register itself.
    PrefDefaultList().push_back(this);
}

std::vector<PrefDefault*>& PrefDefaultList() {
    // Created on the first call, so the list exists however early a record registers.
    static std::vector<PrefDefault*> list;
    return list;
}

void FillPrefDefaults(PrefsStore& store) {
    for (const PrefDefault* record : PrefDefaultList())
        if (!store.Has(record->key)) store.Put(record->key, record->defaultValue);
}

namespace {

// These stand above the table because objects in one source file are constructed in order of
// definition.
const ScriptVal kEmptyText("");
const ScriptVal kTrue(true);
const ScriptVal kFalse(false);

// The definitions, in registration order: the order in which a new store gets its keys.
PrefDefault g_Defaults[] = {
    {"UI.Skin", ScriptVal("default")},
    {"UI.FullScreen", kFalse},
    {"UI.ShowUserBar", kTrue},
    {"UI.Hover.Thumb", kTrue},
    {"UI.Hover.ThumbRect", kFalse},
    {"UI.Hover.Micon", kTrue},
    {"UI.Hover.Slot", kTrue},
    {"UI.Hover.Dope", kTrue},
    {"Assign.Message.Assign", kEmptyText},
    {"Assign.Message.Unassign", kEmptyText},
    {"Assign.Notify.Send", kFalse},
    {"Assign.Notify.Edit", kFalse},
    {"Status.Notify.Send", kFalse},
    {"Status.Notify.Edit", kFalse},
    {"Micon_Show_Mode", ScriptVal("Always")},
    {"Micon_Show_Proxy", kTrue},
    {"Micon_Show_Key", kTrue},
    {"Email.SMTP.Server", kEmptyText},
    {"Email.SMTP.Port", ScriptVal(25)},
    {"Email.SMTP.Authenticate", kFalse},
    {"Email.SMTP.UseSSL", kFalse},
    {"Email.SMTP.Username", kEmptyText},
    {"Email.SMTP.Password", kEmptyText},
    {"Email.Sender.Name", ScriptVal("Pallex")},
    {"Email.Sender.Address", kEmptyText},
    {"Email.ReplyTo.Address", kEmptyText},
    {"PathMap.PathMap", ScriptVal(SVT_Table)},
    {"ProgramOut.DisplayFrame", kTrue},
    {"ProgramOut.ShowOverlays", kFalse},
    {"Playback.Fallback", kTrue},
};

} // namespace
