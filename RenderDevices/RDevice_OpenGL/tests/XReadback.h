#pragma once
// The pixels of a window as the X server shows them.
#include <SDL2/SDL.h>

#include <cstdint>
#include <vector>

// Keeps the window's contents while other windows of the display cover it.
void KeepContents(SDL_Window* window);
// RGB rows, top first; empty when the window cannot be read.
std::vector<uint8_t> ShownRgb(SDL_Window* window, int width, int height);
