/*
 * Gives the dialog a hook to a local record, waits on its event, then returns the recorded result.
 */
#include "scripting/luaapi/LuaMessageDlg.h"

#include "app/App_Plx.h"
#include "app/ModalWait.h"
#include "orvel/MessageDlg.h"
#include "platform/SyncEvent.h"

int32_t AskMessageDlg(const char* title, const char* message, const std::vector<std::string>& buttons) {
    if (!ThePlx) return 0;
    SyncEvent answered;
    orvel::MessageDlgWait wait{&answered, 0};
    const orvel::Hook hook{&wait, &orvel::MessageDlgSignalHook, 0, nullptr};
    if (!orvel::Dialogs().OpenMessageDlg(title, message, buttons, hook)) return 0;
    // The open dialog's hook points at this frame's locals, so returning before the answer would
    // leave it dangling.
    WaitInWindows(*ThePlx, answered);
    return wait.result;
}
