#include "script/core/ScriptConfig.h"

#include "script/core/ScriptLog.h"
#include "script/core/ScriptVal.h"

#include <atomic>
#include <mutex>

ScriptConfig* g_ScriptConfig = nullptr;

namespace {

std::atomic<uint32_t> s_OwnerThread{0};
std::atomic<MsgHandle> s_ScriptWnd{0};
std::atomic<MsgProc> s_ConnectionHandler{nullptr};
std::atomic<MsgDropProc> s_ConnectionDropHandler{nullptr};
std::once_flag s_InitOnce;

ScriptVal& AppUUID() {
    static ScriptVal* uuid = new ScriptVal; // never destroyed: read until the process ends
    return *uuid;
}

// The dialog toolkit of script dialogs is the main program's own; its open and close hooks
// are kept as the points where a toolkit would be opened and closed.
void DialogToolkitOpen() {}
void DialogToolkitSetLanguage(const char*) {}
void DialogToolkitControlsOpen() {}

MsgResult ScriptWndProc(MsgHandle handle, uint32_t message, MsgWParam wParam, MsgLParam lParam, void* user) {
    switch (message) {
    case MSG_USER: {
        auto function = reinterpret_cast<void (*)(void*)>(wParam);
        if (function) function(reinterpret_cast<void*>(lParam));
        return 0;
    }
    case MSG_SCRIPT_PACKET:
    case MSG_SCRIPT_CONNECTED:
    case MSG_SCRIPT_DISCONNECTED:
    case MSG_SCRIPT_CONNECT_FAILED:
        if (MsgProc handler = s_ConnectionHandler.load())
            return handler(handle, message, wParam, lParam, user);
        return 0;
    case MSG_CLOSE:
        PostQuitMsg(static_cast<int>(wParam));
        return 0;
    default:
        return 0;
    }
}

} // namespace

void InitScripting(ScriptConfig& config) {
    std::call_once(s_InitOnce, [&] {
        g_ScriptConfig = &config;
        s_OwnerThread = GetMsgThreadId();
        DialogToolkitOpen();
        DialogToolkitSetLanguage("ENGLISH");
        DialogToolkitControlsOpen();
        CreateUUID(AppUUID());
    });
}

const ScriptVal& GetAppUUID() {
    return AppUUID();
}

uint32_t GetScriptOwnerThread() {
    return s_OwnerThread.load();
}

bool IsScriptOwnerThread() {
    uint32_t owner = s_OwnerThread.load();
    return owner != 0 && owner == GetMsgThreadId();
}

bool CreateScriptWindow(void* instance) {
    static std::mutex mutex;
    std::scoped_lock lock(mutex);
    if (s_ScriptWnd.load() && IsMsgHandle(s_ScriptWnd.load())) return true;
    if (s_OwnerThread.load() && !IsScriptOwnerThread())
        ScriptLog(SCRIPTLOG_WARNING, "WARNING: script window created outside the owner thread\n");
    s_ScriptWnd = CreateMsgHandle(&ScriptWndProc, nullptr);
    return s_ScriptWnd.load() != 0;
}

MsgHandle GetScriptWnd() {
    return s_ScriptWnd.load();
}

void DestroyScriptWindow() {
    MsgHandle wnd = s_ScriptWnd.exchange(0);
    // Connection messages still queued carry a packet or a use of their connection: the
    // connection layer settles them (queued calls, MSG_USER, are dropped with the window).
    auto drop = [](const MsgInfo& message, void*) {
        MsgDropProc handler = s_ConnectionDropHandler.load();
        if (handler && message.message >= MSG_SCRIPT_PACKET && message.message <= MSG_SCRIPT_CONNECT_FAILED)
            handler(message, nullptr);
    };
    if (wnd) DestroyMsgHandle(wnd, drop, nullptr);
}

void SetScriptWndDropHandler(MsgDropProc handler) {
    s_ConnectionDropHandler = handler;
}

void SetScriptWndConnectionHandler(MsgProc handler) {
    s_ConnectionHandler = handler;
}
