// Reading a window's pixels back from the X server (kept apart: X's names clash with ours).
#include "RenderDevices/RDevice_OpenGL/tests/XReadback.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xutil.h>

// Reads a window's pixels from the X server through the native handles SDL exposes, so a caller
// sees what the server holds and not what GL was told to draw. Backing store has to be requested
// before the window gets covered. On any subsystem but X11 the request is skipped and the read
// gives an empty vector.
void KeepContents(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        XSetWindowAttributes attributes;
        attributes.backing_store = Always;
        XChangeWindowAttributes(info.info.x11.display, info.info.x11.window, CWBackingStore, &attributes);
        XSync(info.info.x11.display, False);
    }
}

// The window's pixels as the X server shows them, RGB rows top first.
std::vector<uint8_t> ShownRgb(SDL_Window* window, int kWidth, int kHeight) {
    std::vector<uint8_t> rgb;
    SDL_SysWMinfo info;
    // SDL checks this version before it fills the struct, so it must be set first.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return rgb;
    Display* display = info.info.x11.display;
    XSync(display, False);
    XImage* image = XGetImage(display, info.info.x11.window, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    if (!image) return rgb;
    // Moves a channel down to bit 0: mask 0xff00 gives shift 8, so pixel 0x123456 yields 0x34. A
    // zero mask yields 0 instead of looping forever.
    auto channel = [](unsigned long p, unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return uint8_t((p >> shift) & mask);
    };
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            rgb.push_back(channel(p, image->red_mask));
            rgb.push_back(channel(p, image->green_mask));
            rgb.push_back(channel(p, image->blue_mask));
        }
    XDestroyImage(image);
    return rgb;
}
