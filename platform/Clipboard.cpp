// The desktop's clipboard behind the scripting library's clipboard functions. SDL's clipboard
// calls run on the main thread: other threads send the call there through an open window's
// handle. While no window is open (and so no one owns the desktop's selection for us) the
// in-process store answers, as it does in programs without windows.
#include "platform/Window.h"
#include "platform/WindowInternal.h"
#include "script/core/MessageLayer.h"
#include "script/util/LuaUtil.h"
#include "script/util/UtilOps.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

// The text of the program's own last write to the desktop's clipboard (main thread only): SDL
// reports every change of the clipboard, this program's own included, and only this text tells
// the two apart.
std::optional<std::string> g_OwnCopy;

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
        g_OwnCopy = call->in ? call->in : "";
        SDL_SetClipboardText(g_OwnCopy->c_str());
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

bool Window::ClipboardHoldsOwnCopy() {
    if (!g_OwnCopy) return false;
    // An emptied clipboard reads as "", which is the program's copy only when it wrote nothing.
    char* text = SDL_HasClipboardText() ? SDL_GetClipboardText() : nullptr;
    const bool own = *g_OwnCopy == (text ? text : "");
    SDL_free(text);
    return own;
}
