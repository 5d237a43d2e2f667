// orvelAssert: shows the assertion question of the scripting library in a process of its own, on
// its own X connection, so that a thread of any program can ask it without touching that
// program's windows.
//   orvelAssert <file> <line> <condition> <message>
// Exit status: 2 Debug, 11 Disable, 5 Skip, 1 when the question cannot be shown.
// Enter chooses the focused button (Debug at first), Tab and the arrow keys move the focus, the
// underlined letters choose their button; Escape and the close box are ignored.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One push button. The position is the upper left corner in window pixels, filled in once the
// window width is known; `answer` becomes the exit status of the process.
struct Button {
    const char* label;
    int mnemonic; // index of the underlined letter
    int answer;
    int x, y;
};

constexpr int kMargin = 12;
constexpr int kButtonWidth = 96;
constexpr int kButtonHeight = 26;
constexpr size_t kWrapColumns = 90;

// Breaks the text at newlines and cuts longer lines into pieces of kWrapColumns bytes: 200
// characters give 90, 90 and 20, while 180 give two pieces and no empty third one. Cuts fall at
// the column, not at word ends.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Equality is allowed so that an empty text gives one empty line and a text that ends in a
    // newline gets an empty last line.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        while (line.size() > kWrapColumns) {
            lines.push_back(line.substr(0, kWrapColumns));
            line.erase(0, kWrapColumns);
        }
        lines.push_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) return 1;
    // The question dies with the program that asks it.
    pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers only a parent that dies after the prctl call. A changed parent id
    // shows that it died just before, and nobody is left to ask the question.
    if (getppid() != parent) return 1;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    int screen = DefaultScreen(display);
    GC gc = DefaultGC(display, screen);
    XFontStruct* font = XLoadQueryFont(display, "fixed"); // every X server has it
    // Remembered for the end, because the two ways to get a font need different calls to release
    // it. The fallback describes the font that the graphics context already has.
    const bool fontLoaded = font != nullptr;
    if (fontLoaded)
        XSetFont(display, gc, font->fid);
    else
        font = XQueryFont(display, XGContextFromGC(gc));
    if (!font) {
        XCloseDisplay(display);
        return 1;
    }
    const int ascent = font->ascent;
    const int lineHeight = font->ascent + font->descent + 2;

    std::vector<std::string> lines = {std::string("File: ") + argv[1], std::string("Line: ") + argv[2],
                                      std::string("Condition: ") + argv[3], ""};
    for (const std::string& line : Lines(argv[4]))
        lines.push_back(line);

    // Debug already uses the D, so Disable is underlined at index 4, its "b". The letters and
    // answers here have to agree with the key handling below, and the answers with AssertAnswer.
    Button buttons[] = {{"Debug", 0, 2, 0, 0}, {"Disable", 4, 11, 0, 0}, {"Skip", 0, 5, 0, 0}};
    // The least width holds three buttons and four margins: 3 * 96 + 4 * 12 = 336. A longer text
    // line widens the window.
    int width = 3 * kButtonWidth + 4 * kMargin;
    for (const std::string& line : lines)
        width = std::max(width, XTextWidth(font, line.c_str(), int(line.size())) + 2 * kMargin);
    const int textHeight = int(lines.size()) * lineHeight;
    const int height = kMargin + textHeight + kMargin + kButtonHeight + kMargin;
    // Spare width is shared equally among the four gaps. At 336 each gap is 12; at 500 it is 53,
    // which puts the buttons at 53, 202 and 351.
    const int gap = (width - 3 * kButtonWidth) / 4;
    for (int i = 0; i < 3; ++i) {
        buttons[i].x = gap + i * (kButtonWidth + gap);
        buttons[i].y = height - kMargin - kButtonHeight;
    }

    // A window larger than the screen starts at the edge instead of at a negative position, so its
    // first lines stay in view.
    const int x = std::max(0, (DisplayWidth(display, screen) - width) / 2);
    const int y = std::max(0, (DisplayHeight(display, screen) - height) / 2);
    Window window =
        XCreateSimpleWindow(display, RootWindow(display, screen), x, y, unsigned(width), unsigned(height), 1,
                            BlackPixel(display, screen), WhitePixel(display, screen));
    const char* title = "Kestrun Assert";
    XStoreName(display, window, title);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title), int(std::strlen(title)));
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = PPosition | PMinSize | PMaxSize;
    hints->x = x;
    hints->y = y;
    // Equal least and greatest sizes ask the window manager for a fixed size; the button positions
    // are computed once and would not follow a resize.
    hints->min_width = hints->max_width = width;
    hints->min_height = hints->max_height = height;
    XSetWMNormalHints(display, window, hints);
    XFree(hints);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    // With this protocol registered, the close box sends a message that the loop can ignore.
    // Without it the window manager may cut the connection, which would end the process without an
    // answer.
    XSetWMProtocols(display, window, &deleteWindow, 1);
    // Events are selected before the window is mapped; otherwise the first Expose could be missed
    // and the window stay blank.
    XSelectInput(display, window, ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask);
    XMapRaised(display, window);

    int focused = 0;
    int pressed = -1;
    auto draw = [&] {
        // Everything is drawn anew each time, so clearing first removes the focus frame from the
        // button that had it before.
        XClearWindow(display, window);
        for (size_t i = 0; i < lines.size(); ++i)
            XDrawString(display, window, gc, kMargin, kMargin + ascent + int(i) * lineHeight,
                        lines[i].c_str(), int(lines[i].size()));
        for (int i = 0; i < 3; ++i) {
            const Button& b = buttons[i];
            XDrawRectangle(display, window, gc, b.x, b.y, kButtonWidth, kButtonHeight);
            if (i == 0) // the default button
                XDrawRectangle(display, window, gc, b.x - 1, b.y - 1, kButtonWidth + 2, kButtonHeight + 2);
            // The inner frame follows the focus, while the outer one stays on Debug.
            if (i == focused)
                XDrawRectangle(display, window, gc, b.x + 3, b.y + 3, kButtonWidth - 6, kButtonHeight - 6);
            int labelWidth = XTextWidth(font, b.label, int(std::strlen(b.label)));
            int labelX = b.x + (kButtonWidth - labelWidth) / 2;
            // Centres the letters by their ascent: with an ascent of 11 the baseline lies (26 +
            // 11) / 2 = 18 pixels below the top of the button.
            int baseline = b.y + (kButtonHeight + ascent) / 2;
            XDrawString(display, window, gc, labelX, baseline, b.label, int(std::strlen(b.label)));
            // The underline starts after the width of the letters before the mnemonic, "Disa" for
            // Disable, and is as wide as that one letter.
            int underlineX = labelX + XTextWidth(font, b.label, b.mnemonic);
            int underlineWidth = XTextWidth(font, b.label + b.mnemonic, 1);
            XDrawLine(display, window, gc, underlineX, baseline + 2, underlineX + underlineWidth,
                      baseline + 2);
        }
        XFlush(display);
    };
    // The index of the button under a window point, or -1 between them. The right and lower edges
    // are excluded.
    auto buttonAt = [&](int px, int py) {
        for (int i = 0; i < 3; ++i)
            if (px >= buttons[i].x && px < buttons[i].x + kButtonWidth && py >= buttons[i].y &&
                py < buttons[i].y + kButtonHeight)
                return i;
        return -1;
    };

    // Zero means that no choice was made yet, so no button may use it as its answer.
    int answer = 0;
    while (answer == 0) {
        XEvent event;
        XNextEvent(display, &event);
        switch (event.type) {
        case Expose:
            // One exposure can arrive as several events; count tells how many are still to come,
            // and the last one triggers a single redraw.
            if (event.xexpose.count == 0) draw();
            break;
        case KeyPress: {
            // Index 0 gives the key without modifiers, so a letter works with Shift or Caps Lock
            // too.
            KeySym key = XLookupKeysym(&event.xkey, 0);
            if (key == XK_Return || key == XK_KP_Enter || key == XK_space) {
                answer = buttons[focused].answer;
            } else if (key == XK_Tab || key == XK_Right || key == XK_Down) {
                focused = (focused + 1) % 3;
                draw();
            } else if (key == XK_ISO_Left_Tab || key == XK_Left || key == XK_Up) {
                // Adding 2 modulo 3 steps back by one without going negative: from 0 to 2.
                focused = (focused + 2) % 3;
                draw();
            } else if (key == XK_d) {
                answer = 2;
            } else if (key == XK_b) {
                answer = 11;
            } else if (key == XK_s) {
                answer = 5;
            }
            break; // Escape: ignored
        }
        case ButtonPress:
            if (event.xbutton.button == Button1) pressed = buttonAt(event.xbutton.x, event.xbutton.y);
            break;
        case ButtonRelease:
            // A click counts only when press and release hit the same button, so sliding off
            // before the release cancels it.
            if (event.xbutton.button == Button1 && pressed >= 0 &&
                buttonAt(event.xbutton.x, event.xbutton.y) == pressed)
                answer = buttons[pressed].answer;
            pressed = -1;
            break;
        case ClientMessage: // the close box: the question stays until a button is chosen
        default:
            break;
        }
    }
    XDestroyWindow(display, window);
    if (fontLoaded)
        XFreeFont(display, font);
    else
        XFreeFontInfo(nullptr, font, 1);
    // Closed last, since the window and font calls above still need the connection.
    XCloseDisplay(display);
    return answer;
}
