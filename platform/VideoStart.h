#pragma once
// SDL's video for windows that show on a screen. SDL falls back to a driver that shows nothing
// (offscreen) whenever the display cannot be reached: with no X server, or one that did not
// answer a busy machine in time. The OpenGL device may draw there (its pictures need no screen),
// but a window opened there is seen by no one and has no X window, so that whatever names it to
// the window system (a desktop tool given the window's id) would fail far from the cause.
//
// Threads: main thread (SDL's video calls run there only).
#include <cstdint>

// Starts SDL's video, and the other SDL subsystems in `sdlSubsystems` (SDL_INIT_* bits), as
// SDL_InitSubSystem does, on the first of SDL's drivers that shows windows; false (with SDL's
// reason in SDL_GetError) when none could start. A driver list the user gave (SDL_VIDEODRIVER) is
// taken as it is.
bool StartScreenVideo(uint32_t sdlSubsystems);

// True when SDL's video runs on a driver that shows windows, or on one the user named.
bool VideoShowsWindows();

// True for SDL's video drivers that show nothing (offscreen, dummy, evdev).
bool IsHeadlessVideoDriver(const char* name);
