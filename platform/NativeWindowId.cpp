// Kept apart from Window.h: X11's headers declare a type named Window.
#include "platform/NativeWindowId.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

uint64_t NativeWindowId(void* sdlWindow) {
    if (!sdlWindow) return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdlWindow), &info) || info.subsystem != SDL_SYSWM_X11)
        return 0;
    return static_cast<uint64_t>(info.info.x11.window);
}
