#pragma once
// The pixels of a window as the X server shows them, and PNG files of them, for the display tests
// of every folder. A window is named by its SDL window (ours) or by its X window id (any
// process's window on $DISPLAY, read on a connection of its own).
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct SDL_Window;

// Keeps the window's contents while other windows of the display cover it.
void KeepContents(SDL_Window* window);
// RGB rows, top first, of the rectangle at (x, y); empty when the window cannot be read.
std::vector<uint8_t> ShownRgb(SDL_Window* window, int width, int height);
std::vector<uint8_t> ShownRgb(SDL_Window* window, int x, int y, int width, int height);
std::vector<uint8_t> ShownRgb(unsigned long xWindow, int width, int height);
// The X window id of one of our windows (0 when it has none).
unsigned long XWindowId(SDL_Window* window);

// Turns the key repeat of the X server on $DISPLAY off or back on, for every key: a key a test
// holds down until the program has acted on it must reach the program as one press, however long
// a busy program takes. False when the display cannot be opened.
bool SetKeyRepeat(bool on);
// Keys (xdotool's names, "ctrl+z") held down until `done` comes, at most `limit`, with the key
// repeat off meanwhile, then let go: one press however late the program reads it. Whether `done`
// came and the keys went down and up.
bool HoldKeysUntil(const std::string& keys, const std::function<bool()>& done,
                   std::chrono::milliseconds limit);

// Reads any process's window on $DISPLAY, on a connection of its own, each time the X server
// reports something drawn into it (the damage extension): for timing the first picture a program
// shows without reading its window over and over while it works.
class DrawnWindowReader {
public:
    explicit DrawnWindowReader(unsigned long xWindow);
    ~DrawnWindowReader();
    DrawnWindowReader(const DrawnWindowReader&) = delete;
    DrawnWindowReader& operator=(const DrawnWindowReader&) = delete;
    // The display opened and reports drawing.
    bool Ready() const { return m_Damage != 0; }
    // Waits until something was drawn into the window since the reader's start or the last call
    // that answered true; false when nothing was within `limit`.
    bool WaitForDrawing(std::chrono::milliseconds limit);
    // RGB rows, top first, of the window's top-left width x height; empty when it cannot be read.
    std::vector<uint8_t> Read(int width, int height);

private:
    void* m_Display = nullptr;
    unsigned long m_Window = 0;
    unsigned long m_Damage = 0;
    int m_EventBase = 0;
    void* m_PreviousErrorHandler = nullptr; // put back at the end: a window may go while it is read
};

// The window as shown once it has settled: asks `grab` (which reads the window back, after drawing
// it or running a loop pass as the test needs) until two reads in a row agree and are a drawn
// picture of width x height that is not all black (a window mapped before its first draw reads
// back black; one read before the server took the drawn picture, half drawn). True when that came
// within `limit`; `rgb` holds the last read either way.
bool GrabSettled(const std::function<std::vector<uint8_t>()>& grab, int width, int height,
                 std::vector<uint8_t>& rgb, std::chrono::milliseconds limit);

// Writes width x height RGB pixels (top row first) as a PNG file; false when it cannot.
bool WritePng(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height);
