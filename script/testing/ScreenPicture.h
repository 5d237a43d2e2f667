#pragma once
// The pixels of a window as the X server shows them, and PNG files of them, for the display tests
// of every folder. A window is named by its SDL window (ours) or by its X window id (any
// process's window on $DISPLAY, read on a connection of its own).
#include <cstdint>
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

// Writes width x height RGB pixels (top row first) as a PNG file; false when it cannot.
bool WritePng(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height);
