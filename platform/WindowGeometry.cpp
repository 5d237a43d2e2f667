// Where a window lies on the screen, moving and sizing it, focus, and the borderless and
// full-screen modes; the screen and the virtual screen. SDL positions and sizes the client area;
// the outer rectangle adds the frame the window manager draws around it (current frame, zero
// while borderless).
#include "platform/Window.h"

#include "platform/WindowInternal.h"

#include <SDL2/SDL.h>

#include <chrono>
#include <thread>

int32_t VirtualScreenX = 0, VirtualScreenY = 0, VirtualScreenWidth = 1920, VirtualScreenHeight = 1200;

// The placement a window had before it went full screen.
struct SavedPlacement {
    int32_t x, y, width, height; // client rectangle
    bool maximised;
};

void FreeSavedPlacement(SavedPlacement* placement) {
    delete placement;
}

namespace {
SDL_Window* Sdl(const void* window) {
    return static_cast<SDL_Window*>(const_cast<void*>(window));
}

// The client rectangle of a window in screen coordinates.
RectI ClientRect(SDL_Window* window) {
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &w, &h);
    return {x, y, x + w, y + h};
}

// Places the client area so that the outer rectangle (with the given frame) becomes `outer`.
void PlaceOuter(SDL_Window* window, const RectI& outer, const WindowFrame& frame) {
    int w = (outer.right - outer.left) - frame.left - frame.right;
    int h = (outer.bottom - outer.top) - frame.top - frame.bottom;
    SDL_SetWindowPosition(window, outer.left + frame.left, outer.top + frame.top);
    SDL_SetWindowSize(window, w > 1 ? w : 1, h > 1 ? h : 1);
}

// The union of the bounds of all displays; empty when there is none.
RectI DisplayUnion() {
    SDL_Rect all{};
    for (int i = 0, n = SDL_GetNumVideoDisplays(); i < n; ++i) {
        SDL_Rect r;
        if (SDL_GetDisplayBounds(i, &r) != 0) continue;
        if (all.w == 0)
            all = r;
        else
            SDL_UnionRect(&all, &r, &all);
    }
    return {all.x, all.y, all.x + all.w, all.y + all.h};
}
} // namespace

void ReadVirtualScreen() {
    if (SDL_GetNumVideoDisplays() <= 0) return;
    RectI all = DisplayUnion();
    VirtualScreenX = all.left;
    VirtualScreenY = all.top;
    VirtualScreenWidth = all.right - all.left;
    VirtualScreenHeight = all.bottom - all.top;
}

bool GetScreenRects(RectI& usableArea, RectI& virtualScreen) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
        usableArea = {usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
    virtualScreen = DisplayUnion();
    return true;
}

int32_t Window::GetScreenX() const {
    return GetRect().left;
}
int32_t Window::GetScreenY() const {
    return GetRect().top;
}

RectI Window::GetRect(WindowFrame* frame) const {
    if (!m_SdlWindow) return {0, 0, 0, 0};
    if (frame) *frame = currentFrame;
    return OuterRect(ClientRect(Sdl(m_SdlWindow)), currentFrame);
}

void Window::SetRect(int32_t x, int32_t y, int32_t width, int32_t height, bool adjust) {
    if (!m_SdlWindow) return;
    RectI r{x, y, x + width, y + height};
    if (adjust) r = OuterRect(r, currentFrame);
    sizeWidth = uint32_t(r.right - r.left);
    sizeHeight = uint32_t(r.bottom - r.top);
    PlaceOuter(Sdl(m_SdlWindow), r, currentFrame);
    ReadClientSize();
}

bool Window::HasFocus() const {
    // Child controls are drawn inside the window, so the window's focus covers them.
    return m_SdlWindow && SDL_GetKeyboardFocus() == Sdl(m_SdlWindow);
}

void Window::BringToFront() {
    if (!m_SdlWindow) return;
    SDL_Window* w = Sdl(m_SdlWindow);
    SDL_SetWindowInputFocus(w);
    SDL_SetWindowAlwaysOnTop(w, SDL_TRUE);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    SDL_SetWindowAlwaysOnTop(w, SDL_FALSE);
    SDL_RaiseWindow(w);
}

int Window::EnterBorderless() {
    if (borderless) return borderless;
    if (!m_SdlWindow) return 0;
    SDL_Window* w = Sdl(m_SdlWindow);
    RectI outer = GetRect();
    borderless = 1;
    SDL_SetWindowBordered(w, SDL_FALSE);
    RectI r = BorderlessRect(outer, currentFrame);
    currentFrame = WindowFrame{0, 0, 0, 0};
    PlaceOuter(w, r, currentFrame);
    ReadClientSize();
    return 1;
}

void Window::LeaveBorderless() {
    if (!borderless || !m_SdlWindow) return;
    SDL_Window* w = Sdl(m_SdlWindow);
    RectI outer = GetRect();
    borderless = 0;
    SDL_SetWindowBordered(w, SDL_TRUE);
    RectI r = FramedRect(outer, styleFrame);
    currentFrame = styleFrame;
    PlaceOuter(w, r, currentFrame);
    ReadClientSize();
}

static int EnterFullscreen(Window* window, SavedPlacement*& saved) {
    SDL_Window* w = static_cast<SDL_Window*>(window->GetSdlWindow());
    if (!w) return 0;
    if (!saved) saved = new SavedPlacement{};
    RectI client = ClientRect(w);
    saved->x = client.left;
    saved->y = client.top;
    saved->width = client.right - client.left;
    saved->height = client.bottom - client.top;
    saved->maximised = (SDL_GetWindowFlags(w) & SDL_WINDOW_MAXIMIZED) != 0;
    window->EnterBorderless();
    int display = SDL_GetWindowDisplayIndex(w);
    SDL_Rect bounds;
    if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0) return 0;
    if (saved->maximised) SDL_RestoreWindow(w);
    SDL_SetWindowPosition(w, bounds.x, bounds.y);
    SDL_SetWindowSize(w, bounds.w, bounds.h);
    return 1;
}

static void LeaveFullscreen(Window* window, SavedPlacement* saved) {
    window->LeaveBorderless();
    SDL_Window* w = static_cast<SDL_Window*>(window->GetSdlWindow());
    if (!saved || !w) return;
    SDL_SetWindowPosition(w, saved->x, saved->y);
    SDL_SetWindowSize(w, saved->width, saved->height);
    if (saved->maximised) SDL_MaximizeWindow(w);
}

int Window::ToggleFullscreen() {
    if (borderless) {
        LeaveFullscreen(this, m_SavedPlacement);
        ReadClientSize();
        return 1;
    }
    int r = EnterFullscreen(this, m_SavedPlacement);
    ReadClientSize();
    return r;
}

int Window::SetFullscreen(bool on) {
    if (on) {
        if (borderless) return borderless;
        int r = EnterFullscreen(this, m_SavedPlacement);
        ReadClientSize();
        return r;
    }
    if (!borderless) return 0;
    LeaveFullscreen(this, m_SavedPlacement);
    ReadClientSize();
    return 1;
}
