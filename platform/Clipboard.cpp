// The desktop's clipboard behind the scripting library's clipboard functions. SDL's clipboard
// calls run on the main thread: other threads send the call there through an open window's
// handle. While no window is open (and so no one owns the desktop's selection for us) the
// in-process store answers, as it does in programs without windows.
#include "platform/WindowInternal.h"
#include "script/core/MessageLayer.h"
#include "script/util/LuaUtil.h"
#include "script/util/UtilOps.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct ClipboardCall {
    bool set;
    const char* in; // set: the text, null empties the clipboard
    char* out;      // get: malloc'd copy
    bool have;      // get: the clipboard held text
};

// Runs on the main thread.
void RunClipboardCall(void* argument) {
    auto* call = static_cast<ClipboardCall*>(argument);
    if (call->set) {
        SDL_SetClipboardText(call->in ? call->in : "");
        return;
    }
    if (!SDL_HasClipboardText()) return;
    char* text = SDL_GetClipboardText();
    if (!text) return;
    call->out = strdup(text);
    call->have = call->out != nullptr;
    SDL_free(text);
}

// True when the call ran on the main thread; false when no window is open to carry it.
bool RunOnMainThread(ClipboardCall& call) {
    NativeHandle window = AnyOpenWindowHandle();
    if (window == 0) return false;
    bool delivered = false;
    SendMsg(window, MSG_RUN_CALLBACK, MsgWParam(&RunClipboardCall), MsgLParam(&call), &delivered);
    return delivered;
}

bool GetDesktopClipboard(char** text) {
    ClipboardCall call{false, nullptr, nullptr, false};
    if (RunOnMainThread(call)) {
        *text = call.out;
        return call.have;
    }
    std::string stored;
    if (!GetStoredClipboardText(stored)) return false;
    *text = strdup(stored.c_str());
    return *text != nullptr;
}

void SetDesktopClipboard(const char* text) {
    ClipboardCall call{true, text, nullptr, false};
    if (!RunOnMainThread(call)) SetStoredClipboardText(text);
}

} // namespace

void InstallClipboardHandlers() {
    SetClipboardHandlers(GetDesktopClipboard, SetDesktopClipboard);
}
