// The splash window. SDL's video calls belong to the main thread, so the splash thread decodes
// its picture with SDL_LoadBMP (no video involved) and shows it through an X connection of its
// own. The fade sets the window's opacity property, which a compositing window manager applies.
#include <SDL2/SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Splash.h"
#include "platform/Stopwatch.h"
#include "platform/SyncEvent.h"
#include "platform/Thread.h"

namespace {

// What the splash thread needs, handed over whole. The shared pointer keeps this run's event alive
// for the thread even after ShowSplash puts another one in the global.
struct SplashJob {
    std::string path;
    std::shared_ptr<SyncEvent> closeEvent;
};

// Made by the first ShowSplash and kept from then on. It guards closeFlag and splashWindow, which
// both threads use; closeEvent and splashThread are read and replaced without it, so the functions
// using them belong to one calling thread.
std::recursive_mutex* splashLock = nullptr;
std::shared_ptr<SyncEvent> closeEvent;
bool closeFlag = false;
Thread* splashThread = nullptr;
unsigned long splashWindow = 0;

bool CloseRequested() {
    std::lock_guard<std::recursive_mutex> guard(*splashLock);
    return closeFlag;
}

void SetOpacity(Display* display, Window window, int alpha) {
    const Atom opacity = XInternAtom(display, "_NET_WM_WINDOW_OPACITY", False);
    // Repeats the alpha byte in all four bytes to span the 32-bit opacity range: 128 gives
    // 0x80808080 and 255 gives 0xFFFFFFFF. Xlib takes format 32 data as an array of longs, hence
    // the type, even where a long has 64 bits.
    const unsigned long value = uint32_t(alpha) * 0x01010101u;
    XChangeProperty(display, window, opacity, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
}

// SDL keeps per-thread data (its error text) that it frees only in threads it started itself; a
// thread of ours that calls SDL hands it back before it ends.
struct SdlThreadDataRelease {
    ~SdlThreadDataRelease() { SDL_TLSCleanup(); }
};

uint32_t SplashThreadMain(Thread*, void* data) {
    const SdlThreadDataRelease releaseAtEnd; // first made, last destroyed
    // The thread owns the job from here, so every return below frees it.
    std::unique_ptr<SplashJob> job(static_cast<SplashJob*>(data));
    SDL_Surface* loaded = SDL_LoadBMP(job->path.c_str());
    if (!loaded) return 0;
    // Gives four bytes per pixel whatever the BMP's format, matching the 32-bit scanline padding
    // passed to XCreateImage.
    SDL_Surface* picture = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    Display* display = picture ? XOpenDisplay(nullptr) : nullptr;
    if (!display) {
        SDL_FreeSurface(picture);
        return 0;
    }
    const int screen = DefaultScreen(display);
    const int width = picture->w, height = picture->h;
    // Half of the space left over: a 600 pixel wide picture on a 1920 pixel screen starts at 660.
    const int left = (DisplayWidth(display, screen) - width) / 2;
    const int top = (DisplayHeight(display, screen) - height) / 2;
    XSetWindowAttributes attributes{};
    // Keeps the window manager from placing or decorating the window, so the computed position
    // holds.
    attributes.override_redirect = True;
    attributes.event_mask = ExposureMask;
    attributes.background_pixmap = None;
    const Window window = XCreateWindow(display, RootWindow(display, screen), left, top, unsigned(width),
                                        unsigned(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                        CWOverrideRedirect | CWEventMask | CWBackPixmap, &attributes);
    if (window) {
        XStoreName(display, window, "Pallex_Splash");
        XClassHint hint{const_cast<char*>("Pallex_Splash"), const_cast<char*>("Pallex_Splash")};
        XSetClassHint(display, window, &hint);
        const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
        const Atom splash = XInternAtom(display, "_NET_WM_WINDOW_TYPE_SPLASH", False);
        XChangeProperty(display, window, type, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&splash), 1);
        // Set before the window is mapped, so that it does not appear at full opacity before the
        // fade begins.
        SetOpacity(display, window, 0);
        Visual* visual = DefaultVisual(display, screen);
        const int depth = DefaultDepth(display, screen);
        XImage* image =
            XCreateImage(display, visual, unsigned(depth), ZPixmap, 0, static_cast<char*>(picture->pixels),
                         unsigned(width), unsigned(height), 32, picture->pitch);
        GC gc = XCreateGC(display, window, 0, nullptr);
        XMapRaised(display, window);
        auto paint = [&] {
            if (image) XPutImage(display, window, gc, image, 0, 0, 0, 0, unsigned(width), unsigned(height));
        };
        paint();
        // Waits until the server has processed the requests so far, so the id published next
        // belongs to a window that already exists there.
        XSync(display, False);
        {
            std::lock_guard<std::recursive_mutex> guard(*splashLock);
            splashWindow = window;
        }
        Stopwatch watch;
        double shown = 0;
        bool fading = true;
        while (!CloseRequested()) {
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == Expose) paint();
            }
            // Summed laps give the time since the watch was made. At 0.04 s alpha is 20, at 0.5 s
            // it is 255; at 0.52 s it is 265, which clears fading for good. From then on the loop
            // only repaints and waits for the close request.
            shown += watch.Lap();
            const int alpha = SplashFadeAlpha(shown);
            if (fading && alpha <= 255)
                SetOpacity(display, window, alpha);
            else
                fading = false;
            XFlush(display);
            // Paces the fade, and lets HideSplash cut the pause short. The loop condition reads
            // closeFlag, not the result of this wait.
            job->closeEvent->Wait(40);
        }
        {
            // The id is withdrawn before the window is destroyed, so SplashWindowId does not
            // return one that is already gone.
            std::lock_guard<std::recursive_mutex> guard(*splashLock);
            splashWindow = 0;
        }
        if (image) {
            image->data = nullptr; // the surface owns the pixels
            XDestroyImage(image);
        }
        XFreeGC(display, gc);
        XDestroyWindow(display, window);
    }
    XCloseDisplay(display);
    SDL_FreeSurface(picture);
    return 0;
}

} // namespace

int SplashFadeAlpha(double seconds) {
    return int(std::floor(255.0 * seconds * 2.0));
}

void ShowSplash(const char* bitmapPath) {
    if (!splashLock) splashLock = new std::recursive_mutex;
    if (splashThread) {
        // One splash at a time: the previous one closes first.
        HideSplash();
        splashThread->StopAndWait(10);
        delete splashThread;
        splashThread = nullptr;
    }
    {
        std::lock_guard<std::recursive_mutex> guard(*splashLock);
        // Cleared only after the previous thread was told to stop; cleared earlier, it could
        // cancel that thread's close request. It must also precede the new thread, which would
        // otherwise leave its loop at once.
        closeFlag = false;
    }
    // A new event for each run, so the Set meant for the previous splash cannot wake this one.
    closeEvent = std::make_shared<SyncEvent>();
    auto* job = new SplashJob{bitmapPath ? bitmapPath : "", closeEvent};
    splashThread = new Thread(SplashThreadMain, job, false, "splash");
}

void HideSplash() {
    if (!splashThread) return;
    {
        std::lock_guard<std::recursive_mutex> guard(*splashLock);
        // Raised before the event is set, so a thread woken by the event finds the request on its
        // next check.
        closeFlag = true;
    }
    closeEvent->Set();
}

bool SplashRunning() {
    return splashThread && splashThread->IsRunning();
}

unsigned long SplashWindowId() {
    // Before the first ShowSplash there is no lock to take and no window either.
    if (!splashLock) return 0;
    std::lock_guard<std::recursive_mutex> guard(*splashLock);
    return splashWindow;
}
