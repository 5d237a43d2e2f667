// Native windows on SDL2: opening and destroying, titles, hooks and capture, dropped files, hooked
// child controls and the window procedure. SDL events reach the procedure through
// WindowEvents.cpp.
#include "platform/Window.h"

#include "platform/Cursor.h"
#include "platform/Log.h"
#include "platform/NativeWindowGone.h"
#include "platform/Tablet.h"
#include "platform/VirtualKeys.h"
#include "platform/WindowInternal.h"
#include "platform/WindowServices.h"
#include "script/util/NativePath.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace {

// Creates SDL windows, ties each to a message handle, and answers the messages that arrive for
// that handle. Open fills a registry from handle to Window, and WindowProc looks the window up
// there, offers the message to its InputState, and handles what is left itself or through the
// process-wide hooks. Hooked child controls sit in the same registry under their owner and go
// through ChildWindowProc. The registry and the hover pointer belong to the main thread; the
// window count, the open handles and the pending ticks are guarded by locks. The destructor undoes
// what Open set up.
struct WindowEntry {
    Window* window;
    NativeHandle handle;
    bool child;
};

// Main thread only, without a lock.
std::vector<WindowEntry> g_Registry;
Window* g_Hover = nullptr;

Window::Hook g_RedrawHook = nullptr;
Window::Hook g_InputHook = nullptr;
Window::Hook g_CloseHook = nullptr;
Window::Hook g_SizeHook = nullptr;
Window::Hook g_ClipboardHook = nullptr;

// Guards both the count and the handle list. The count covers every constructed Window, while a
// handle is listed only once Open has got that far.
std::mutex g_CountLock;
int64_t g_WindowCount = 0;
std::vector<NativeHandle> g_OpenHandles; // of the windows opened and not yet destroyed, under g_CountLock
std::mutex g_ClassCounterLock;
int64_t g_ClassCounter = 0;

// The 100 ms tick: at most one tick message waits per window.
std::mutex g_TickLock;
std::set<NativeHandle> g_TickPending;

// Runs on SDL's timer thread, so it is given the handle and not the Window, which only the main
// thread may touch. Returning the interval keeps the timer going.
uint32_t TickCallback(uint32_t interval, void* param) {
    auto handle = NativeHandle(uintptr_t(param));
    {
        std::scoped_lock lock(g_TickLock);
        // A failed insert means the previous tick has not been handled yet. A main thread that is
        // busy for a second therefore finds one tick waiting and not ten.
        if (!g_TickPending.insert(handle).second) return interval;
    }
    // When the post fails, no MSG_TIMER will come to clear the mark. Left in place, it would
    // suppress every later tick of this window.
    if (!PostMsg(handle, MSG_TIMER, 1, 0)) {
        std::scoped_lock lock(g_TickLock);
        g_TickPending.erase(handle);
    }
    return interval;
}

// Drops the user pointer: WindowProc finds the window through the registry, so a window already
// taken out of it is not reached.
MsgResult HandleProc(MsgHandle handle, uint32_t message, MsgWParam wParam, MsgLParam lParam, void*) {
    return Window::WindowProc(handle, message, wParam, lParam);
}

} // namespace

// ---- Construction ----

Window::Window(Window* parent, Engine2D* engine) : m_Parent(parent), m_Engine(engine) {
    if (engine) m_Input = new InputState(this);
    bool first;
    {
        std::scoped_lock lock(g_CountLock);
        // The old value decides, so exactly one constructor sees 0 and loads the tablet. The
        // destructor that brings the count back to 0 unloads it.
        first = g_WindowCount++ == 0;
    }
    if (first) LoadTablet();
}

// Set by the engine library once a window made a render target.
void (*g_DeleteWinView)(WinView* target) = nullptr;

Window::~Window() {
    for (WinView* target : winViews)
        if (g_DeleteWinView) g_DeleteWinView(target);
    winViews.clear();
    if (m_SavedPlacement) FreeSavedPlacement(m_SavedPlacement);
    m_SavedPlacement = nullptr;
    if (m_DropPolling) {
        StopFileDropPoll();
        m_DropPolling = false;
    }
    // Child entries name their owner in the same field, so this also drops the children that are
    // still hooked.
    g_Registry.erase(std::remove_if(g_Registry.begin(), g_Registry.end(),
                                    [this](const WindowEntry& e) { return e.window == this; }),
                     g_Registry.end());
    if (g_Hover == this) g_Hover = nullptr;
    if (m_Handle) {
        // What the procedure does for MSG_DESTROY; the window is no longer registered.
        if (m_TimerId) SDL_RemoveTimer(m_TimerId);
        m_TimerId = 0;
        {
            std::scoped_lock lock(g_TickLock);
            g_TickPending.erase(m_Handle);
        }
        DestroyMsgHandle(m_Handle);
    }
    if (m_SdlWindow) {
        if (captureCount > 0) SDL_CaptureMouse(SDL_FALSE);
        NativeWindowGoing(m_SdlWindow);
        SDL_DestroyWindow(static_cast<SDL_Window*>(m_SdlWindow));
    }
    bool last;
    {
        std::scoped_lock lock(g_CountLock);
        last = --g_WindowCount == 0;
        g_OpenHandles.erase(std::remove(g_OpenHandles.begin(), g_OpenHandles.end(), m_Handle),
                            g_OpenHandles.end());
    }
    if (last) UnloadTablet();
    delete m_Input;
}

// Open appends and the destructor removes, so the front is the longest-open window. Gives 0 when
// none is open.
NativeHandle AnyOpenWindowHandle() {
    std::scoped_lock lock(g_CountLock);
    return g_OpenHandles.empty() ? 0 : g_OpenHandles.front();
}

// The order matters: the SDL window comes first, then the message handle, the registry entry, and
// last the timer that posts to the handle. A failure returns before any handle exists, with the
// title already stored.
bool Window::Open(const char* title, int32_t x, int32_t y, uint32_t width, uint32_t height, bool popup,
                  int showCommand) {
    SetTitle(title);
    if (!InitVideo()) {
        LogPrintf(2, "Error opening window\n");
        return false;
    }
    ReadVirtualScreen();
    int64_t n;
    {
        std::scoped_lock lock(g_ClassCounterLock);
        n = g_ClassCounter++;
    }
    char className[600];
    // The counter keeps windows with the same title apart: "Main" opened when the counter stands
    // at 2 is named "Main2".
    std::snprintf(className, sizeof className, "%s%ld", title ? title : "", long(n));
    m_ClassName = className;

    style = popup ? 0x86000000u : 0x064F0000u;
    // Sizes are kept to 16 bits, the same room each side has in MSG_SIZE. A width of 66176 (65536
    // + 640) becomes 640.
    width &= 0xFFFF;
    height &= 0xFFFF;
    uint32_t flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_OPENGL;
    if (popup) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    SDL_Window* sdl = SDL_CreateWindow(title ? title : "", x, y, int(width), int(height), flags);
    if (!sdl) {
        LogPrintf(2, "Error opening window\n");
        LogPrintf(2, "ERROR: %s\n", SDL_GetError());
        return false;
    }
    style |= 0x00C40000u;
    m_SdlWindow = sdl;
    m_SdlId = SDL_GetWindowID(sdl);
    // Event dispatch gets from SDL's window id back to this object through this pointer; without
    // it the window's events would reach no one.
    SDL_SetWindowData(sdl, kWindowDataKey, this);
    if (m_Parent && m_Parent->m_SdlWindow)
        SDL_SetWindowModalFor(sdl, static_cast<SDL_Window*>(m_Parent->m_SdlWindow));

    m_Handle = CreateMsgHandle(HandleProc, this);
    // Lets a message posted from another thread wake the main thread while it is blocked waiting
    // for an SDL event.
    SetMsgWakeHook(PushWakeEvent, nullptr);
    {
        std::scoped_lock lock(g_CountLock);
        g_OpenHandles.push_back(m_Handle);
    }
    g_Registry.push_back({this, m_Handle, false});
    WindowProc(m_Handle, MSG_CREATE, 0, 0);

    clientWidth = width;
    clientHeight = height;
    styleFrame = currentFrame = WindowFrame{0, 0, 0, 0};
    sizeWidth = width;
    sizeHeight = height;

    m_TimerId = SDL_AddTimer(100, TickCallback, reinterpret_cast<void*>(uintptr_t(m_Handle)));

    // Show commands as the application passes them: 0 hidden, 2/6/7 minimised, 3 maximised.
    if (showCommand != 0) {
        SDL_ShowWindow(sdl);
        if (showCommand == 3) SDL_MaximizeWindow(sdl);
        if (showCommand == 2 || showCommand == 6 || showCommand == 7) SDL_MinimizeWindow(sdl);
    }
    // The frame the window manager put around the client area (zero without one).
    int top = 0, left = 0, bottom = 0, right = 0;
    // SDL returns 0 on success. A client area of 800 x 600 with borders of 30 at the top and 1 on
    // the other sides gives an outer size of 802 x 631.
    if (SDL_GetWindowBordersSize(sdl, &top, &left, &bottom, &right) == 0) {
        styleFrame = currentFrame = WindowFrame{left, top, right, bottom};
        sizeWidth = width + uint32_t(left + right);
        sizeHeight = height + uint32_t(top + bottom);
    }
    return true;
}

// m_HasTitle keeps a null title apart from an empty one, so GetTitle returns null for the first
// and "" for the second.
void Window::SetTitle(const char* text) {
    m_HasTitle = text != nullptr;
    m_Title = text ? text : "";
    if (m_SdlWindow) SetNativeTitle(text);
}

void Window::SetNativeTitle(const char* text) {
    if (m_SdlWindow) SDL_SetWindowTitle(static_cast<SDL_Window*>(m_SdlWindow), text ? text : "");
}

std::string Window::GetNativeTitle() const {
    const char* text = m_SdlWindow ? SDL_GetWindowTitle(static_cast<SDL_Window*>(m_SdlWindow)) : nullptr;
    return text ? text : "";
}

void Window::SetRedrawHook(Hook hook) {
    g_RedrawHook = hook;
}
void Window::SetInputHook(Hook hook) {
    g_InputHook = hook;
}
void Window::SetCloseHook(Hook hook) {
    g_CloseHook = hook;
}
void Window::SetSizeHook(Hook hook) {
    g_SizeHook = hook;
}
void Window::SetClipboardHook(Hook hook) {
    g_ClipboardHook = hook;
}

// The handle goes unused because SDL_CaptureMouse takes no window. The check makes the call do
// nothing while SDL's video is not running.
void SetNativeCapture(NativeHandle) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_CaptureMouse(SDL_TRUE);
}

void ReleaseNativeCapture() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_CaptureMouse(SDL_FALSE);
}

void Window::WarpMouse(int32_t x, int32_t y) {
    if (m_SdlWindow) SDL_WarpMouseInWindow(static_cast<SDL_Window*>(m_SdlWindow), x, y);
}

bool Window::MouseButtonHeldNow() {
    return SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetGlobalMouseState(nullptr, nullptr) != 0;
}

// Repeated calls do not nest: after two calls the count is still 1, and one ReleaseCapture ends
// the capture.
void Window::Capture() {
    if (captureCount != 0) return;
    captureCount = 1;
    SetNativeCapture(m_Handle);
}

void Window::ReleaseCapture() {
    if (captureCount <= 0) return;
    --captureCount;
    ReleaseNativeCapture();
}

Window* GetHoverWindow() {
    return g_Hover;
}
bool IsHoverWindow(const Window* window) {
    return g_Hover == window;
}
void SetHoverWindow(Window* window) {
    g_Hover = window;
}

// Handle 0 is refused because it marks a window that was not opened. For a hooked child the result
// is its owner.
Window* FindWindow(NativeHandle handle) {
    if (handle == 0) return nullptr;
    for (const WindowEntry& e : g_Registry)
        if (e.handle == handle) return e.window;
    return nullptr;
}

// ---- Dropped files ----

char* Window::TakeDroppedFile() {
    std::scoped_lock lock(m_Lock);
    if (m_Dropped.empty()) return nullptr;
    // The copy must come from malloc, since the caller releases it with free(), and must be made
    // before the entry is erased.
    char* path = strdup(m_Dropped.front().c_str());
    m_Dropped.erase(m_Dropped.begin());
    return path;
}

PointF Window::GetDropPoint() {
    std::scoped_lock lock(m_Lock);
    return m_DropPoint;
}

void Window::StartDropPolling() {
    // The poll reads this window from its own thread: the destructor stops it before the
    // window's queue goes away.
    m_DropPolling = StartFileDropPoll(this);
}

// Paths are added behind those not yet taken, but there is one drop point, so a new drop replaces
// the point of an earlier one. Empty paths are skipped and leave the point alone.
void Window::OnDropFiles(DroppedFiles* drop) {
    std::scoped_lock lock(m_Lock);
    if (!drop || drop->paths.empty()) return;
    for (const std::string& path : drop->paths) {
        if (path.empty()) continue;
        m_Dropped.push_back(InternalPath(path.c_str()));
        m_DropPoint = {drop->x, drop->y};
    }
    if (m_SdlWindow) SDL_RaiseWindow(static_cast<SDL_Window*>(m_SdlWindow));
}

// ---- Child controls ----

void Window::HookChild(NativeHandle child, void*) {
    g_Registry.push_back({this, child, true});
}

void Window::UnhookChild(NativeHandle child, void*) {
    g_Registry.erase(
        std::remove_if(g_Registry.begin(), g_Registry.end(),
                       [&](const WindowEntry& e) { return e.window == this && e.handle == child; }),
        g_Registry.end());
}

// The owner's input state sees the message first, then the filters below decide whether the
// child's own procedure gets it. A handle that is not registered gets 0.
MsgResult Window::ChildWindowProc(NativeHandle hwnd, uint32_t message, MsgWParam wParam, MsgLParam lParam,
                                  MsgProc previous, void* previousUser) {
    Window* owner = nullptr;
    for (const WindowEntry& e : g_Registry)
        if (e.handle == hwnd) {
            owner = e.window;
            break;
        }
    if (!owner) return 0;
    // Clicks are kept out of the owner's queue and go only to the child. This relies on the button
    // messages having consecutive numbers.
    bool click = message >= MSG_LBUTTONDOWN && message <= MSG_MBUTTONDBLCLK;
    if (!click && owner->m_Input) {
        // Whether the owner's queue took the message makes no difference here: the child may still
        // need it.
        MsgResult ignored = 0;
        owner->m_Input->TranslateMessage(owner, hwnd, message, wParam, lParam, &ignored);
    }
    switch (message) {
    case MSG_ERASEBKGND:
    case MSG_CLEAR:
        return 1;
    case MSG_NCHITTEST:
        g_Hover = owner;
        break;
    case MSG_KEYDOWN:
        if (wParam == VK_RETURN && owner->m_Input && owner->m_Input->Slot(VK_SHIFT).down) return 0;
        // Asks SDL for the modifiers directly, which also covers an owner without an InputState.
        if (wParam == VK_RETURN && (SDL_GetModState() & KMOD_SHIFT)) return 0;
        break;
    case MSG_SYSKEYDOWN:
    case MSG_SYSKEYUP:
        return 0;
    case MSG_CHAR:
        // Return (13), Tab (9) and Backspace (8) are stopped as characters, but their key-downs
        // still reach the child.
        if (wParam < 32) return 0;
        break;
    default:
        break;
    }
    return previous ? previous(hwnd, message, wParam, lParam, previousUser) : 0;
}

// ---- The window procedure ----

void Window::ReadClientSize() {
    if (!m_SdlWindow) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(static_cast<SDL_Window*>(m_SdlWindow), &w, &h);
    clientWidth = uint32_t(w);
    clientHeight = uint32_t(h);
}

// The low 16 bits hold the width and the high 16 the height: 800 x 600 arrives as 600 * 65536 +
// 800 = 39322400. Zero for both means minimised, and the outer size is then left as it was.
void Window::OnSize(MsgLParam lParam) {
    uint32_t w = uint32_t(lParam) & 0xFFFF, h = (uint32_t(lParam) >> 16) & 0xFFFF;
    if (w == 0 && h == 0) {
        clientWidth = clientHeight = 1;
        minimised = 1;
        if (g_InputHook) g_InputHook(this);
        if (g_RedrawHook) g_RedrawHook(this);
    } else {
        minimised = 0;
        if (m_SdlWindow) {
            // SDL's current size is preferred to the message's. The values in lParam serve only a
            // Window that has no SDL window.
            ReadClientSize();
        } else {
            clientWidth = w;
            clientHeight = h;
        }
        sizeWidth = std::max(clientWidth, kMinClientWidth);
        sizeHeight = std::max(clientHeight, kMinClientHeight);
        bool raised = sizeWidth != clientWidth || sizeHeight != clientHeight;
        if (!m_Handle) {
            std::printf("Reset() myhwnd nullptr!\n");
        } else if (raised) {
            uint32_t clampedW = sizeWidth, clampedH = sizeHeight;
            // The outer size includes the frame, but SDL_SetWindowSize takes the client size. With
            // a clamped width of 200 and side borders of 4, sizeWidth becomes 208 while SDL is
            // given 200.
            sizeWidth = clampedW + uint32_t(currentFrame.left + currentFrame.right);
            sizeHeight = clampedH + uint32_t(currentFrame.top + currentFrame.bottom);
            if (m_SdlWindow) {
                SDL_SetWindowSize(static_cast<SDL_Window*>(m_SdlWindow), int(clampedW), int(clampedH));
                ReadClientSize();
            } else {
                clientWidth = clampedW;
                clientHeight = clampedH;
            }
        }
    }
    if (g_SizeHook) g_SizeHook(this);
    resized = 1;
    if (m_Input) m_Input->Clear();
}

// Messages that need no Window are answered first, then the input state has its turn, and only
// what it declines reaches the second switch.
MsgResult Window::WindowProc(NativeHandle hwnd, uint32_t message, MsgWParam wParam, MsgLParam lParam) {
    switch (message) {
    case MSG_APP:
        std::printf("WM_APP\n");
        break;
    case MSG_NOTIFY_APP:
        std::printf("WM_NOTIFY\n");
        break;
    case MSG_RUN_CALLBACK:
        // wParam is the function and lParam its argument. This runs before the lookup, so the
        // callback does not depend on the handle being registered.
        if (wParam) reinterpret_cast<void (*)(void*)>(wParam)(reinterpret_cast<void*>(lParam));
        return 1;
    case MSG_CREATE:
        return 0; // a tablet context would be opened here
    case MSG_ERASEBKGND:
    case MSG_CLEAR:
        return 1;
    default:
        break;
    }
    Window* window = FindWindow(hwnd);
    if (!window) return 0;

    if (window->m_Input) {
        MsgResult result = 0;
        // A message taken as input ends here, and the input hook runs at once so the application
        // can act on the queue.
        if (window->m_Input->TranslateMessage(window, hwnd, message, wParam, lParam, &result)) {
            if (g_InputHook) g_InputHook(window);
            return result;
        }
    }
    switch (message) {
    case MSG_NCHITTEST:
        g_Hover = window;
        return 0;
    case MSG_SIZE:
        window->OnSize(lParam);
        return 0;
    case MSG_PAINT:
        if (g_InputHook) g_InputHook(window);
        if (g_RedrawHook) g_RedrawHook(window);
        return 0;
    case MSG_SETCURSOR:
        if ((uint64_t(lParam) & 0xFFFF) == HIT_CLIENT) {
            ApplyCursor();
            return 1;
        }
        return 0;
    // The mark is cleared before the tick is handled, so the next one can be queued meanwhile. The
    // braces release the lock first; otherwise the timer thread would wait for the whole dispatch.
    case MSG_TIMER: {
        std::scoped_lock lock(g_TickLock);
        g_TickPending.erase(hwnd);
    }
        if (wParam == 1) DispatchWindowEvent(hwnd, nullptr, INPUT_TICK, 0);
        return 0;
    case MSG_SETFOCUS:
        return 0;
    case MSG_KILLFOCUS:
        ReleaseNativeCapture();
        return 0;
    case MSG_DROPFILES:
        // The drop belongs to the sender, which empties it after this call returns, so OnDropFiles
        // has to copy what it keeps.
        window->OnDropFiles(reinterpret_cast<DroppedFiles*>(wParam));
        return 0;
    case MSG_TABLET_PACKET:
        if (TabletPresent && wParam)
            HandleTabletPacket(window, *reinterpret_cast<const TabletPacket*>(wParam));
        return 0;
    case MSG_ACTIVATE:
        return 0; // a tablet context would be enabled here
    case MSG_DESTROYCLIPBOARD:
        if (g_ClipboardHook) g_ClipboardHook(window);
        return 0;
    case MSG_CLOSE:
        // Nothing is destroyed here: the window stays open unless the hook acts on the request.
        if (g_CloseHook) g_CloseHook(window);
        return 0;
    case MSG_DESTROY:
        // No quit request is posted: the main thread's message layer is shared with the
        // scripting library, whose message loops would end on it.
        if (window->m_TimerId) SDL_RemoveTimer(window->m_TimerId);
        // Zero tells the destructor that the timer has already been removed.
        window->m_TimerId = 0;
        return 0;
    default:
        return 0;
    }
}
