#include "platform/VideoStart.h"

#include <SDL2/SDL.h>

#include <string>

namespace {

// Whether a driver list (SDL_VIDEODRIVER's form: names separated by commas) names the driver.
bool ListNames(const char* list, const char* driver) {
    if (!list) return false;
    const size_t length = SDL_strlen(driver);
    for (const char* at = list; *at;) {
        const char* end = SDL_strchr(at, ',');
        const size_t size = end ? size_t(end - at) : SDL_strlen(at);
        if (size == length && SDL_strncasecmp(at, driver, length) == 0) return true;
        if (!end) break;
        at = end + 1;
    }
    return false;
}

} // namespace

bool IsHeadlessVideoDriver(const char* name) {
    if (!name) return false;
    for (const char* headless : {"offscreen", "dummy", "evdev"})
        if (SDL_strcasecmp(name, headless) == 0) return true;
    return false;
}

bool StartScreenVideo(uint32_t sdlSubsystems) {
    const char* named = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (named && *named) return SDL_InitSubSystem(sdlSubsystems | SDL_INIT_VIDEO) == 0;
    std::string screens;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* driver = SDL_GetVideoDriver(i);
        if (!driver || IsHeadlessVideoDriver(driver)) continue;
        if (!screens.empty()) screens += ',';
        screens += driver;
    }
    if (screens.empty()) {
        SDL_SetError("this SDL has no video driver that shows windows");
        return false;
    }
    // Only for this start: the OpenGL device may start video later where nothing is shown.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, screens.c_str());
    const bool started = SDL_InitSubSystem(sdlSubsystems | SDL_INIT_VIDEO) == 0;
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    return started;
}

bool VideoShowsWindows() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver) return false;
    // One that shows nothing runs only where the user named it.
    return !IsHeadlessVideoDriver(driver) || ListNames(SDL_GetHint(SDL_HINT_VIDEODRIVER), driver);
}
