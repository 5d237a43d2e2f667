#pragma once
// The device's GL contexts and drawables on SDL2 and, under X11, GLX: the one file of the device
// that talks to the windowing system. Windows are created and destroyed on the main thread only; contexts may
// be created, made current and deleted on any thread (the device serialises them under GLLock).

#include "RenderDevices/RDevice_OpenGL/DeviceCommand.h"

namespace glplatform {

// Starts and stops SDL's video subsystem (reference counted by SDL).
bool StartVideo();
void StopVideo();
bool VideoRunning();

// Sets the pixel format every drawable of the device shares: RGBA 8 bits each, double
// buffered, no depth or stencil, stereo when asked. Windows that the device draws into must be
// made after this with SDL_WINDOW_OPENGL so that the device's contexts fit them.
void SetPixelFormatAttributes(bool stereo);

// A hidden 1 x 1 GL window at (1, 1) with this title; null on failure (SDL's error is logged).
NativeWindow CreateHiddenWindow(const char* title);
// Destroys the window and what GL kept for it.
void DestroyWindow(NativeWindow window);
// Drops what GL keeps for a window (made again on next use). Call before the window is destroyed.
void ForgetDrawable(NativeWindow window);
// True when the window was made for GL (the stand-in for setting a pixel format on it).
bool WindowHasGL(NativeWindow window);
void WindowClientSize(NativeWindow window, int* width, int* height);
const char* WindowTitle(NativeWindow window);

// Creates a context for the drawable, sharing objects with the context current on the calling
// thread when shareWithCurrent is set; the new context becomes current. Null on failure.
GLContextHandle CreateContext(NativeWindow drawable, bool shareWithCurrent);
void DeleteContext(GLContextHandle context);
// Makes the pair current on the calling thread (null context: none current).
bool MakeCurrent(NativeWindow drawable, GLContextHandle context);
// The context current on the calling thread (null when none).
GLContextHandle CurrentContext();
// Stereo buffers in the format of the drawable.
bool DrawableHasStereo(NativeWindow drawable);
// Swap interval of the current context; false when the driver has no swap control.
bool SetSwapInterval(int interval);
void SwapWindow(NativeWindow window);
const char* LastError();
// The usable area of the first display (the desktop less panels); false when no display can be
// asked. Main thread.
bool ScreenWorkArea(int* width, int* height);

} // namespace glplatform
