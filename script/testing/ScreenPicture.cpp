// Reading a window's pixels back from the X server (kept apart: X's names clash with ours).
#include "script/testing/ScreenPicture.h"
#include "script/testing/WaitFor.h"
#include "script/testing/Xdotool.h"

#include <algorithm>
#include <poll.h>

#include <SDL2/SDL_syswm.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <png.h>

namespace {

bool X11Info(SDL_Window* window, Display*& display, ::Window& xWindow) {
    SDL_SysWMinfo info;
    // SDL checks this version before it fills in the structure, so it must be set ahead of the
    // call. On a false return the two outputs are left unset, and callers must test the result
    // before using them.
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    display = info.info.x11.display;
    xWindow = info.info.x11.window;
    return true;
}

// Fetches the rectangle as one image and splits each pixel by the image's own colour masks, which
// avoids assuming a channel order. The result has three bytes a pixel without row padding: 2 x 2
// pixels give 12 bytes. An empty vector means that the server gave no image.
std::vector<uint8_t> ReadRgb(Display* display, ::Window xWindow, int x, int y, int width, int height) {
    std::vector<uint8_t> rgb;
    // Drawing requests still buffered on this connection are carried out before the image is
    // taken.
    XSync(display, False);
    XImage* image = XGetImage(display, xWindow, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return rgb;
    // Moves the mask down until its lowest bit is set, then moves the pixel by the same amount.
    // With mask 0xff00 and pixel 0x123456 the shift is 8 and the result 0x34. A zero mask ends the
    // loop at once and gives 0.
    auto channel = [](unsigned long p, unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return uint8_t((p >> shift) & mask);
    };
    rgb.reserve(size_t(width) * size_t(height) * 3);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            const unsigned long p = XGetPixel(image, column, row);
            rgb.push_back(channel(p, image->red_mask));
            rgb.push_back(channel(p, image->green_mask));
            rgb.push_back(channel(p, image->blue_mask));
        }
    XDestroyImage(image);
    return rgb;
}

// A window that does not exist (or went) must fail the read, not end the test program through
// Xlib's default error handler.
int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

void KeepContents(SDL_Window* window) {
    Display* display;
    ::Window xWindow;
    if (!X11Info(window, display, xWindow)) return;
    XSetWindowAttributes attributes;
    attributes.backing_store = Always;
    // The mask names the one attribute to change, so the other fields of the structure may stay
    // unset.
    XChangeWindowAttributes(display, xWindow, CWBackingStore, &attributes);
    XSync(display, False);
}

std::vector<uint8_t> ShownRgb(SDL_Window* window, int width, int height) {
    return ShownRgb(window, 0, 0, width, height);
}

std::vector<uint8_t> ShownRgb(SDL_Window* window, int x, int y, int width, int height) {
    Display* display;
    ::Window xWindow;
    if (!X11Info(window, display, xWindow)) return {};
    return ReadRgb(display, xWindow, x, y, width, height);
}

std::vector<uint8_t> ShownRgb(unsigned long xWindow, int width, int height) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return {};
    // Xlib's error handler belongs to the whole process, not to this connection, so it is replaced
    // just for the read and put back afterwards.
    XErrorHandler previous = XSetErrorHandler(&IgnoreXError);
    std::vector<uint8_t> rgb = ReadRgb(display, ::Window(xWindow), 0, 0, width, height);
    // Errors still on their way arrive here, while IgnoreXError is in place.
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return rgb;
}

bool SetKeyRepeat(bool on) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    if (on)
        XAutoRepeatOn(display);
    else
        XAutoRepeatOff(display);
    // The server has taken the new setting before this returns, so keys that another process
    // presses afterwards already meet it.
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

bool HoldKeysUntil(const std::string& keys, const std::function<bool()>& done,
                   std::chrono::milliseconds limit) {
    if (!SetKeyRepeat(false)) return false;
    if (!Xdotool({"keydown", keys})) {
        // Part of a combination such as ctrl+z may be down when the press fails, so the keys are
        // let go and the repeat restored on this path too.
        Xdotool({"keyup", keys});
        SetKeyRepeat(true);
        return false;
    }
    const bool came = WaitFor(done, limit);
    const bool up = Xdotool({"keyup", keys});
    // SetKeyRepeat stands first in the chain: after a failed release or a wait that ran out, &&
    // would otherwise skip it and leave the repeat off.
    return SetKeyRepeat(true) && up && came;
}

DrawnWindowReader::DrawnWindowReader(unsigned long xWindow) : m_Window(xWindow) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    m_Display = display;
    int errorBase = 0;
    // Without the damage extension m_Damage stays 0: WaitForDrawing then answers false at once,
    // while Read still works on the open display.
    if (!XDamageQueryExtension(display, &m_EventBase, &errorBase)) return;
    // Must come before the damage request, which raises an X error when the window is already
    // gone. The destructor takes a nonzero m_Damage as the sign that this handler was replaced.
    m_PreviousErrorHandler = reinterpret_cast<void*>(XSetErrorHandler(&IgnoreXError));
    // At this level the server reports the change from no damage to some, so a burst of drawing
    // gives one event until the damage is subtracted.
    m_Damage = XDamageCreate(display, ::Window(xWindow), XDamageReportNonEmpty);
    XSync(display, False);
}

DrawnWindowReader::~DrawnWindowReader() {
    auto* display = static_cast<Display*>(m_Display);
    if (!display) return;
    if (m_Damage) XDamageDestroy(display, m_Damage);
    // Destroying the damage of a window that has gone can raise an error; it is collected here,
    // before the old handler comes back.
    XSync(display, False);
    XCloseDisplay(display);
    if (m_Damage) XSetErrorHandler(reinterpret_cast<XErrorHandler>(m_PreviousErrorHandler));
}

bool DrawnWindowReader::WaitForDrawing(std::chrono::milliseconds limit) {
    auto* display = static_cast<Display*>(m_Display);
    if (!m_Damage) return false;
    // The limit counts as given; unlike in WaitFor, nothing stretches it here.
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        bool drawn = false;
        // Events may already sit in Xlib's own queue, where poll on the socket would not see them,
        // so the queue is emptied before each wait.
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == m_EventBase + XDamageNotify) drawn = true;
        }
        if (drawn) {
            // Reported again at the next drawing after this.
            XDamageSubtract(display, m_Damage, None, None);
            // The subtraction is only buffered until now; sending it lets the server report new
            // drawing while the caller is busy elsewhere.
            XFlush(display);
            return true;
        }
        // Worked out anew on each pass, since unrelated events can end poll early. A rest below
        // one millisecond is cut to 0 and ends the wait.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, int(left.count()));
    }
}

std::vector<uint8_t> DrawnWindowReader::Read(int width, int height) {
    if (!m_Display) return {};
    return ReadRgb(static_cast<Display*>(m_Display), ::Window(m_Window), 0, 0, width, height);
}

unsigned long XWindowId(SDL_Window* window) {
    Display* display;
    ::Window xWindow;
    return X11Info(window, display, xWindow) ? xWindow : 0;
}

bool GrabSettled(const std::function<std::vector<uint8_t>()>& grab, int width, int height,
                 std::vector<uint8_t>& rgb, std::chrono::milliseconds limit) {
    std::vector<uint8_t> previous;
    return WaitFor(
        [&] {
            rgb = grab();
            const bool drawn = width > 0 && height > 0 && rgb.size() == size_t(width) * size_t(height) * 3 &&
                               std::any_of(rgb.begin(), rgb.end(), [](uint8_t v) { return v != 0; });
            // The first read can't settle, because `previous` is still empty. A black read
            // followed by two equal drawn ones settles on the third: the black one is remembered
            // but matches nothing drawn.
            const bool same = drawn && rgb == previous;
            previous = rgb;
            return same;
        },
        limit);
}

bool WritePng(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height) {
    // libpng trusts the given dimensions and would read past a short buffer; 640 x 480 needs
    // exactly 921600 bytes.
    if (width <= 0 || height <= 0 || rgb.size() != size_t(width) * size_t(height) * 3) return false;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = uint32_t(width);
    image.height = uint32_t(height);
    image.format = PNG_FORMAT_RGB;
    // The row stride of 0 tells libpng that rows follow each other without padding, which is how
    // ReadRgb lays them out.
    return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}
