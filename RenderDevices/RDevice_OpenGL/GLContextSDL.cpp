#include "RenderDevices/RDevice_OpenGL/GLContextSDL.h"

#include <SDL.h>

#include "platform/Log.h"

namespace glplatform {

bool StartVideo()
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        LogPrintf(2, "ERROR: SDL video start failed: %s\n", SDL_GetError());
        return false;
    }
    return true;
}

void StopVideo() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

bool VideoRunning() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

void SetPixelFormatAttributes(bool stereo)
{
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STEREO, stereo ? 1 : 0);
    // No profile asked: SDL then makes a legacy context, which every driver gives as a
    // compatibility context of its highest version (the device draws with the fixed pipeline).
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
}

NativeWindow CreateHiddenWindow(const char* title)
{
    SDL_Window* w = SDL_CreateWindow(title, 1, 1, 1, 1,
                                     SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS |
                                         SDL_WINDOW_SKIP_TASKBAR);
    return w;
}

void DestroyWindow(NativeWindow window)
{
    if (window)
        SDL_DestroyWindow(window);
}

bool WindowHasGL(NativeWindow window) { return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL); }

void WindowClientSize(NativeWindow window, int* width, int* height)
{
    *width = *height = 0;
    if (window)
        SDL_GetWindowSize(window, width, height);
}

const char* WindowTitle(NativeWindow window) { return window ? SDL_GetWindowTitle(window) : ""; }

GLContextHandle CreateContext(NativeWindow drawable, bool shareWithCurrent)
{
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, shareWithCurrent ? 1 : 0);
    SDL_GLContext c = SDL_GL_CreateContext(drawable);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    return c;
}

void DeleteContext(GLContextHandle context)
{
    if (context)
        SDL_GL_DeleteContext(context);
}

bool MakeCurrent(NativeWindow drawable, GLContextHandle context)
{
    return SDL_GL_MakeCurrent(drawable, context) == 0;
}

GLContextHandle CurrentContext() { return VideoRunning() ? SDL_GL_GetCurrentContext() : nullptr; }

bool CurrentFormatHasStereo()
{
    int v = 0;
    if (SDL_GL_GetAttribute(SDL_GL_STEREO, &v) != 0)
        return false;
    return v != 0;
}

bool SetSwapInterval(int interval) { return SDL_GL_SetSwapInterval(interval) == 0; }

void SwapWindow(NativeWindow window)
{
    if (window)
        SDL_GL_SwapWindow(window);
}

const char* LastError() { return SDL_GetError(); }

}  // namespace glplatform
