#include "RenderDevices/RDevice_OpenGL/GLContextSDL.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <GL/glx.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>
#endif

#include "platform/Log.h"

// Under X11 the device binds its contexts to GLX windows (glXCreateWindow) rather than to the
// plain X windows SDL would bind: Mesa frees a plain window's GL drawable, back buffer included,
// whenever no context has it current, so a window drawn in several surfaces (each pushed and
// popped) would lose all but the last before it is presented. GLX windows keep their buffers
// until they are destroyed. Contexts are made with GLX too, so SDL's idea of the current context
// never disagrees with the real one. Other SDL video drivers use SDL's own GL calls.

namespace glplatform {

namespace {

struct GLXTarget {
    SDL_Window* window = nullptr;
    Display* display = nullptr;
    GLXFBConfig config = nullptr;
    GLXWindow drawable = 0;
};

std::mutex g_targetsLock;
// Entries keep their address: callers hold them while other threads may add.
std::vector<std::unique_ptr<GLXTarget>> g_targets;

bool UseGLX() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "x11") == 0;
}

bool X11Window(SDL_Window* window, Display** display, Window* xwindow) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    *display = info.info.x11.display;
    *xwindow = info.info.x11.window;
    return true;
}

int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}

// The GLX window of an SDL window, made on first use with the framebuffer configuration of the
// window's visual. Null when the window has none.
GLXTarget* TargetFor(SDL_Window* window) {
    std::scoped_lock lock(g_targetsLock);
    for (auto& t : g_targets)
        if (t->window == window) return t.get();
    Display* display = nullptr;
    Window xwindow = 0;
    if (!X11Window(window, &display, &xwindow)) return nullptr;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, xwindow, &attributes)) return nullptr;
    VisualID visual = XVisualIDFromVisual(attributes.visual);
    int count = 0;
    GLXFBConfig* configs = glXGetFBConfigs(display, XScreenNumberOfScreen(attributes.screen), &count);
    GLXFBConfig chosen = nullptr;
    for (int i = 0; i < count && !chosen; ++i) {
        int id = 0;
        if (glXGetFBConfigAttrib(display, configs[i], GLX_VISUAL_ID, &id) == Success &&
            static_cast<VisualID>(id) == visual)
            chosen = configs[i];
    }
    if (configs) XFree(configs);
    if (!chosen) return nullptr;
    GLXWindow drawable = glXCreateWindow(display, chosen, xwindow, nullptr);
    if (!drawable) return nullptr;
    g_targets.push_back(std::make_unique<GLXTarget>(GLXTarget{window, display, chosen, drawable}));
    return g_targets.back().get();
}

#if defined(__SANITIZE_ADDRESS__)
// The leak checker names each frame by the libraries loaded when the process ends. Mesa unloads
// its driver, and the GLX vendor library with what it links, whenever the last display connection
// closes, so what they keep for good would be reported from an unknown module, which no
// suppression can name, and a worker still inside one of them would run unmapped code. The
// sanitizer build keeps every library loaded so far until the process ends. The walk is done
// again only when the loader has added objects since the last one (the drivers load with the
// first context; later contexts load nothing new).
void KeepGLDriversLoaded() {
    static std::mutex lock;
    static unsigned long long pinnedAdds = 0;
    unsigned long long adds = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* count) {
            *static_cast<unsigned long long*>(count) = info->dlpi_adds;
            return 1; // the counter is the same in every entry
        },
        &adds);
    std::scoped_lock guard(lock);
    if (adds == pinnedAdds) return;
    std::vector<std::string> libraries;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* list) {
            const char* name = info->dlpi_name;
            if (name && name[0] == '/') static_cast<std::vector<std::string>*>(list)->push_back(name);
            return 0;
        },
        &libraries);
    // Outside the walk: dlopen takes the loader's locks itself.
    for (const std::string& library : libraries)
        dlopen(library.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    pinnedAdds = adds;
}
#else
void KeepGLDriversLoaded() {}
#endif

Display* AnyDisplay() {
    std::scoped_lock lock(g_targetsLock);
    return g_targets.empty() ? nullptr : g_targets.front()->display;
}

} // namespace

bool StartVideo() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        LogPrintf(2, "ERROR: SDL video start failed: %s\n", SDL_GetError());
        return false;
    }
    // The GL driver keeps per-thread and per-display state that does not survive its X display
    // being closed and another opened while threads that drew stay alive: a thread could then
    // call through an empty dispatch entry or crash as it ends. Once GL has run, video therefore
    // stays started (one reference never given back) until the process ends.
    static const bool held = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    (void)held;
    return true;
}

void StopVideo() {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool VideoRunning() {
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

bool ScreenWorkArea(int* width, int* height) {
    // Asked before any window exists: video runs for the moment of the question.
    bool started = false;
    if (!VideoRunning()) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        started = true;
    }
    SDL_Rect r;
    bool ok = SDL_GetDisplayUsableBounds(0, &r) == 0;
    if (ok) {
        *width = r.w;
        *height = r.h;
    }
    if (started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return ok;
}

void SetPixelFormatAttributes(bool stereo) {
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STEREO, stereo ? 1 : 0);
    // No profile asked: a legacy context, which every driver gives as a compatibility context of
    // its highest version (the device draws with the fixed-function pipeline).
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
}

NativeWindow CreateHiddenWindow(const char* title) {
    return SDL_CreateWindow(title, 1, 1, 1, 1,
                            SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS |
                                SDL_WINDOW_SKIP_TASKBAR);
}

void ForgetDrawable(NativeWindow window) {
    GLXTarget target;
    {
        std::scoped_lock lock(g_targetsLock);
        auto it = g_targets.begin();
        while (it != g_targets.end() && (*it)->window != window)
            ++it;
        if (it == g_targets.end()) return;
        target = **it;
        g_targets.erase(it);
    }
    // A context still current on the drawable on this thread lets go of it first.
    if (glXGetCurrentDrawable() == target.drawable)
        glXMakeContextCurrent(target.display, None, None, nullptr);
    // The X window may already be gone (the server then dropped its GLX window too).
    XSync(target.display, False);
    auto previous = XSetErrorHandler(&IgnoreXError);
    glXDestroyWindow(target.display, target.drawable);
    XSync(target.display, False);
    XSetErrorHandler(previous);
}

void DestroyWindow(NativeWindow window) {
    if (!window) return;
    ForgetDrawable(window);
    SDL_DestroyWindow(window);
}

bool WindowHasGL(NativeWindow window) {
    return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL);
}

void WindowClientSize(NativeWindow window, int* width, int* height) {
    *width = *height = 0;
    if (window) SDL_GetWindowSize(window, width, height);
}

const char* WindowTitle(NativeWindow window) {
    return window ? SDL_GetWindowTitle(window) : "";
}

GLContextHandle CreateContext(NativeWindow drawable, bool shareWithCurrent) {
    if (!UseGLX()) {
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, shareWithCurrent ? 1 : 0);
        SDL_GLContext c = SDL_GL_CreateContext(drawable);
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
        if (c) KeepGLDriversLoaded();
        return c;
    }
    GLXTarget* target = TargetFor(drawable);
    if (!target) {
        SDL_SetError("no GLX configuration for the window");
        return nullptr;
    }
    GLXContext share = shareWithCurrent ? glXGetCurrentContext() : nullptr;
    GLXContext context = glXCreateNewContext(target->display, target->config, GLX_RGBA_TYPE, share, True);
    if (!context) {
        SDL_SetError("glXCreateNewContext failed");
        return nullptr;
    }
    if (!glXMakeContextCurrent(target->display, target->drawable, target->drawable, context)) {
        glXDestroyContext(target->display, context);
        SDL_SetError("glXMakeContextCurrent failed");
        return nullptr;
    }
    KeepGLDriversLoaded();
    return context;
}

void DeleteContext(GLContextHandle context) {
    if (!context) return;
    if (!UseGLX()) {
        SDL_GL_DeleteContext(context);
        return;
    }
    Display* display = glXGetCurrentDisplay();
    if (!display) display = AnyDisplay();
    if (!display) return;
    if (glXGetCurrentContext() == static_cast<GLXContext>(context))
        glXMakeContextCurrent(display, None, None, nullptr);
    glXDestroyContext(display, static_cast<GLXContext>(context));
}

bool MakeCurrent(NativeWindow drawable, GLContextHandle context) {
    if (!UseGLX()) return SDL_GL_MakeCurrent(drawable, context) == 0;
    if (!context || !drawable) {
        Display* display = glXGetCurrentDisplay();
        if (display) glXMakeContextCurrent(display, None, None, nullptr);
        return true;
    }
    GLXTarget* target = TargetFor(drawable);
    if (!target) return false;
    return glXMakeContextCurrent(target->display, target->drawable, target->drawable,
                                 static_cast<GLXContext>(context));
}

GLContextHandle CurrentContext() {
    if (!VideoRunning()) return nullptr;
    return UseGLX() ? glXGetCurrentContext() : SDL_GL_GetCurrentContext();
}

bool DrawableHasStereo(NativeWindow drawable) {
    if (!UseGLX()) {
        int v = 0;
        return SDL_GL_GetAttribute(SDL_GL_STEREO, &v) == 0 && v != 0;
    }
    GLXTarget* target = TargetFor(drawable);
    int stereo = 0;
    return target && glXGetFBConfigAttrib(target->display, target->config, GLX_STEREO, &stereo) == Success &&
           stereo != 0;
}

bool SetSwapInterval(int interval) {
    if (!UseGLX()) return SDL_GL_SetSwapInterval(interval) == 0;
    Display* display = glXGetCurrentDisplay();
    GLXDrawable drawable = glXGetCurrentDrawable();
    if (!display || !drawable) return false;
    using SwapIntervalEXT = void (*)(Display*, GLXDrawable, int);
    using SwapIntervalMESA = int (*)(unsigned);
    if (auto ext = reinterpret_cast<SwapIntervalEXT>(
            glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT")))) {
        ext(display, drawable, interval);
        return true;
    }
    if (auto mesa = reinterpret_cast<SwapIntervalMESA>(
            glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalMESA"))))
        return mesa(static_cast<unsigned>(interval)) == 0;
    return false;
}

void SwapWindow(NativeWindow window) {
    if (!window) return;
    if (!UseGLX()) {
        SDL_GL_SwapWindow(window);
        return;
    }
    if (GLXTarget* target = TargetFor(window)) glXSwapBuffers(target->display, target->drawable);
}

const char* LastError() {
    return SDL_GetError();
}

} // namespace glplatform
