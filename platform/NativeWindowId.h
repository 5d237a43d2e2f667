#pragma once
// The X11 id of a window of ours, for scripts that hand it to other libraries' platform calls.
#include <cstdint>

// sdlWindow: Window::GetSdlWindow(). 0 for none, and for a window not on X11.
uint64_t NativeWindowId(void* sdlWindow);
