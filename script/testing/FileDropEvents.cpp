/*
 * Queues one SDL drop sequence whose events all carry the window's id; without a valid id nothing
 * is queued.
 */
#include "script/testing/FileDropEvents.h"

#include <SDL2/SDL.h>

bool PushFileDrop(SDL_Window* window, const std::vector<std::string>& paths) {
    const Uint32 id = window ? SDL_GetWindowID(window) : 0;
    if (id == 0) return false;
    auto push = [id](Uint32 type, const char* file) {
        SDL_Event event{};
        event.type = type;
        event.drop.windowID = id;
        event.drop.file = file ? SDL_strdup(file) : nullptr; // the event's reader frees it
        // A filtered (0) or failed (negative) push leaves the copy ours to free.
        if (SDL_PushEvent(&event) == 1) return true;
        SDL_free(event.drop.file);
        return false;
    };
    bool ok = push(SDL_DROPBEGIN, nullptr);
    for (const std::string& path : paths)
        ok = push(SDL_DROPFILE, path.c_str()) && ok;
    // The push stands before ok, so completion is sent even after a file failed.
    return push(SDL_DROPCOMPLETE, nullptr) && ok;
}
