#pragma once
// Key codes of the input queue: the program's key handling is written for the virtual-key
// numbers of its original platform, so every key SDL reports is translated through one table into
// those numbers. Letters are their upper-case ASCII codes, digits their ASCII codes.
#include <cstdint>

constexpr uint32_t VK_BACK = 8;
constexpr uint32_t VK_TAB = 9;
constexpr uint32_t VK_RETURN = 13;
constexpr uint32_t VK_SHIFT = 16;
constexpr uint32_t VK_CONTROL = 17;
constexpr uint32_t VK_MENU = 18; // Alt
constexpr uint32_t VK_ESCAPE = 27;
constexpr uint32_t VK_SPACE = 32;
constexpr uint32_t VK_PRIOR = 33; // Page Up
constexpr uint32_t VK_NEXT = 34;  // Page Down
constexpr uint32_t VK_END = 35;
constexpr uint32_t VK_HOME = 36;
constexpr uint32_t VK_LEFT = 37;
constexpr uint32_t VK_UP = 38;
constexpr uint32_t VK_RIGHT = 39;
constexpr uint32_t VK_DOWN = 40;
constexpr uint32_t VK_DELETE = 46;
constexpr uint32_t VK_F1 = 112;

// The virtual-key number of an SDL key code (SDL_Keycode); 0 for keys without one.
uint32_t VirtualKeyFromSdl(int32_t sdlKeycode);
