// The translation of SDL events into window messages and the message pumps of the main thread.
// A message posted to the main thread's queue wakes SDL's event wait with a user event of its own.
#include "platform/Window.h"

#include "platform/Log.h"
#include "platform/QuitRequest.h"
#include "platform/VideoStart.h"
#include "platform/VirtualKeys.h"
#include "platform/WindowInternal.h"
#include "platform/WindowServices.h"
#include "script/util/Utf8.h"

#include <SDL2/SDL.h>

#include <atomic>

namespace {

// The SDL event that wakes the main thread's event wait when a message was posted to it.
uint32_t g_WakeEventType = 0;
std::atomic<bool> g_WakePending{false};

Window* WindowOfSdl(uint32_t windowId) {
    if (windowId == 0) return nullptr;
    SDL_Window* sdl = SDL_GetWindowFromID(windowId);
    return sdl ? static_cast<Window*>(SDL_GetWindowData(sdl, kWindowDataKey)) : nullptr;
}

// Files of a drop in progress (between SDL's drop-begin and drop-complete).
DroppedFiles g_PendingDrop;
uint32_t g_PendingDropWindow = 0;
bool g_DropOpen = false;

void DeliverDrop(uint32_t windowId) {
    Window* window = WindowOfSdl(windowId);
    if (window && window->GetSdlWindow()) {
        int gx = 0, gy = 0, wx = 0, wy = 0;
        SDL_GetGlobalMouseState(&gx, &gy);
        SDL_GetWindowPosition(static_cast<SDL_Window*>(window->GetSdlWindow()), &wx, &wy);
        g_PendingDrop.x = float(gx - wx);
        g_PendingDrop.y = float(gy - wy);
        Window::WindowProc(window->GetHandle(), MSG_DROPFILES, MsgWParam(&g_PendingDrop), 0);
    }
    g_PendingDrop = DroppedFiles{};
    g_DropOpen = false;
}

void Send(Window* window, uint32_t message, MsgWParam wParam, MsgLParam lParam) {
    if (window) Window::WindowProc(window->GetHandle(), message, wParam, lParam);
}

// Turns one SDL event into the window messages it stands for.
void DispatchSdlEvent(const SDL_Event& ev) {
    if (g_WakeEventType != 0 && ev.type == g_WakeEventType) {
        g_WakePending = false;
        return;
    }
    switch (ev.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        Window* window = WindowOfSdl(ev.key.windowID);
        uint32_t vk = VirtualKeyFromSdl(ev.key.keysym.sym);
        bool alt = (ev.key.keysym.mod & KMOD_ALT) != 0;
        uint32_t message =
            ev.type == SDL_KEYDOWN ? (alt ? MSG_SYSKEYDOWN : MSG_KEYDOWN) : (alt ? MSG_SYSKEYUP : MSG_KEYUP);
        Send(window, message, vk, 0);
        break;
    }
    case SDL_TEXTINPUT: {
        // The text a key typed arrives right after its key-down; a single character goes with
        // that key press, longer texts (an input method's commit) are not keys.
        const auto* text = reinterpret_cast<const unsigned char*>(ev.text.text);
        uint32_t codePoint = 0;
        size_t length = DecodeUtf8(text, codePoint);
        if (length != 0 && text[length] == 0) Send(WindowOfSdl(ev.text.windowID), MSG_CHAR, codePoint, 0);
        break;
    }
    case SDL_MOUSEMOTION: {
        Window* window = WindowOfSdl(ev.motion.windowID);
        Send(window, MSG_NCHITTEST, 0, PackPoint(ev.motion.x, ev.motion.y));
        Send(window, MSG_SETCURSOR, window ? MsgWParam(window->GetHandle()) : 0, HIT_CLIENT);
        Send(window, MSG_MOUSEMOVE, 0, PackPoint(ev.motion.x, ev.motion.y));
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        Window* window = WindowOfSdl(ev.button.windowID);
        bool down = ev.type == SDL_MOUSEBUTTONDOWN;
        // Every second click of a series is the double click.
        bool dbl = down && ev.button.clicks >= 2 && ev.button.clicks % 2 == 0;
        uint32_t message = 0;
        switch (ev.button.button) {
        case SDL_BUTTON_LEFT:
            message = down ? (dbl ? MSG_LBUTTONDBLCLK : MSG_LBUTTONDOWN) : MSG_LBUTTONUP;
            break;
        case SDL_BUTTON_MIDDLE:
            message = down ? (dbl ? MSG_MBUTTONDBLCLK : MSG_MBUTTONDOWN) : MSG_MBUTTONUP;
            break;
        case SDL_BUTTON_RIGHT:
            message = down ? (dbl ? MSG_RBUTTONDBLCLK : MSG_RBUTTONDOWN) : MSG_RBUTTONUP;
            break;
        default:
            return;
        }
        Send(window, MSG_NCHITTEST, 0, PackPoint(ev.button.x, ev.button.y));
        Send(window, message, 0, PackPoint(ev.button.x, ev.button.y));
        break;
    }
    case SDL_MOUSEWHEEL: {
        Window* window = WindowOfSdl(ev.wheel.windowID);
        int steps = ev.wheel.y;
        if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) steps = -steps;
        if (steps == 0 || !window) break;
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        Send(window, MSG_MOUSEWHEEL, PackWheel(steps * 120), PackPoint(x, y));
        break;
    }
    case SDL_WINDOWEVENT: {
        Window* window = WindowOfSdl(ev.window.windowID);
        if (!window) break;
        switch (ev.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            Send(window, MSG_SIZE, 0,
                 MsgLParam(uint32_t(ev.window.data1 & 0xFFFF) | (uint32_t(ev.window.data2 & 0xFFFF) << 16)));
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            Send(window, MSG_SIZE, 0, 0);
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            if (window->minimised) {
                int w = 0, h = 0;
                SDL_GetWindowSize(static_cast<SDL_Window*>(window->GetSdlWindow()), &w, &h);
                Send(window, MSG_SIZE, 0, MsgLParam(uint32_t(w & 0xFFFF) | (uint32_t(h & 0xFFFF) << 16)));
            }
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            Send(window, MSG_PAINT, 0, 0);
            break;
        case SDL_WINDOWEVENT_CLOSE:
            Send(window, MSG_CLOSE, 0, 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            Send(window, MSG_SETFOCUS, 0, 0);
            Send(window, MSG_ACTIVATE, 1, 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            Send(window, MSG_KILLFOCUS, 0, 0);
            Send(window, MSG_ACTIVATE, 0, 0);
            break;
        case SDL_WINDOWEVENT_ENTER:
            Send(window, MSG_NCHITTEST, 0, 0);
            break;
        default:
            break;
        }
        break;
    }
    case SDL_DROPBEGIN:
        g_PendingDrop = DroppedFiles{};
        g_PendingDropWindow = ev.drop.windowID;
        g_DropOpen = true;
        break;
    case SDL_DROPFILE:
        if (ev.drop.file) {
            g_PendingDrop.paths.emplace_back(ev.drop.file);
            SDL_free(ev.drop.file);
        }
        if (!g_DropOpen) DeliverDrop(ev.drop.windowID);
        break;
    case SDL_DROPTEXT:
        if (ev.drop.file) SDL_free(ev.drop.file);
        break;
    case SDL_DROPCOMPLETE:
        DeliverDrop(g_DropOpen ? g_PendingDropWindow : ev.drop.windowID);
        break;
    case SDL_QUIT:
        // SIGTERM, SIGINT, SIGHUP or the window system: the main loop ends as after Ctrl+Q.
        RequestQuit();
        break;
    case SDL_CLIPBOARDUPDATE:
        // The clipboard has a new owner: the main window's copy is no longer the clipboard's.
        if (Window* main = FindWindow(MainWindowHandle)) Send(main, MSG_DESTROYCLIPBOARD, 0, 0);
        break;
    default:
        break;
    }
}

bool NotScriptWindow(const MsgInfo& message, void*) {
    return message.handle != ScriptWindowHandle;
}

} // namespace

void PushWakeEvent(void*) {
    if (g_WakeEventType == 0 || g_WakePending.exchange(true)) return;
    SDL_Event event{};
    event.type = g_WakeEventType;
    SDL_PushEvent(&event);
}

bool InitVideo() {
    // A click that focuses a window is also a click in it, as users of the program expect.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (!SDL_WasInit(SDL_INIT_VIDEO) && !StartScreenVideo(SDL_INIT_TIMER)) {
        LogPrintf(2, "ERROR: SDL video: %s\n", SDL_GetError());
        return false;
    }
    // Video that the OpenGL device started may run where nothing is shown: no window opens there.
    if (!VideoShowsWindows()) {
        LogPrintf(2, "ERROR: SDL video runs on its %s driver, which shows no windows (no display reached)\n",
                  SDL_GetCurrentVideoDriver());
        return false;
    }
    // Also when the OpenGL device started SDL's video before the first window (as the program
    // does): without the wake event, what other threads post to the main thread (script calls
    // through the script server, window ticks, finished event actions) would wait in the queue
    // until the next input event.
    if (g_WakeEventType == 0) {
        uint32_t type = SDL_RegisterEvents(1);
        if (type != uint32_t(-1)) g_WakeEventType = type;
        InstallClipboardHandlers();
    }
    return true;
}

// ---- Message pumps ----

int DispatchPendingMessages() {
    int count = 0;
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) {
            if (!(g_WakeEventType != 0 && ev.type == g_WakeEventType)) ++count;
            DispatchSdlEvent(ev);
        }
    }
    return count + PumpMsgs();
}

void WaitForMessage() {
    for (;;) {
        if (WaitMsgs(NotScriptWindow, nullptr, 0) == MsgWaitResult::Message) {
            DispatchPendingMessages();
            return;
        }
        if (!SDL_WasInit(SDL_INIT_VIDEO)) {
            if (WaitMsgs(NotScriptWindow, nullptr, -1) == MsgWaitResult::Message) DispatchPendingMessages();
            return;
        }
        SDL_Event ev;
        if (!SDL_WaitEvent(&ev)) return;
        if (g_WakeEventType != 0 && ev.type == g_WakeEventType) {
            g_WakePending = false;
            continue;
        }
        DispatchSdlEvent(ev);
        DispatchPendingMessages();
        return;
    }
}
