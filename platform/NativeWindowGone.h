#pragma once
// The last moment of a native window: a Window calls NativeWindowGoing with its SDL window just
// before it destroys it, and the one listener (the GL render device) lets go of what it keeps for
// that window: the GL drawable made for it and a context still current on it. SDL may give a
// window made later the same address; without this the device would take the new window for the
// old one and draw and swap into a destroyed X window.
//
// Threads: the hook is set once at start-up; NativeWindowGoing runs on the thread that destroys
// windows (the main thread).

using NativeWindowGoneHook = void (*)(void* sdlWindow);

// Sets the listener (null: none).
void SetNativeWindowGoneHook(NativeWindowGoneHook hook);
// Tells the listener that the SDL window is about to be destroyed.
void NativeWindowGoing(void* sdlWindow);
