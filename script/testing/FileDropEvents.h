#pragma once
// Files dropped on one of our windows as the desktop drops them: the SDL drop events (begin, one
// per file, complete) put on the event queue, for the display tests of the file drop.
#include <string>
#include <vector>

struct SDL_Window;

// False when an event could not be queued.
bool PushFileDrop(SDL_Window* window, const std::vector<std::string>& paths);
