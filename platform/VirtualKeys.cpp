// The one translation from SDL key codes to virtual-key numbers.
#include "platform/VirtualKeys.h"

#include <SDL2/SDL_keycode.h>

// Turns an SDL key code into the virtual-key number that the window messages carry, and keeps no
// state between calls. Runs of consecutive codes are converted by offset first, and the switch
// handles single keys after that. Left and right Shift, Ctrl and Alt share one number per pair, so
// the result cannot tell the sides apart. A key with no entry gives 0.
uint32_t VirtualKeyFromSdl(int32_t key) {
    // SDL names letter keys by their lower-case codes whether or not Shift is held, so 'q' (113)
    // becomes 113 - 97 + 65 = 81.
    if (key >= 'a' && key <= 'z') return uint32_t(key - 'a' + 'A');
    if (key >= '0' && key <= '9') return uint32_t(key);
    if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + uint32_t(key - SDLK_F1);
    // F13 to F24 need their own run because SDL's codes for them do not follow on from F12. F13
    // gives 112 + 12 + 0 = 124.
    if (key >= SDLK_F13 && key <= SDLK_F24) return VK_F1 + 12 + uint32_t(key - SDLK_F13);
    // SDL places keypad 0 after keypad 9, so 0 cannot join this run and has its own case below.
    // Keypad 5 gives 97 + 4 = 101.
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return 97 + uint32_t(key - SDLK_KP_1);
    switch (key) {
    case SDLK_BACKSPACE:
        return VK_BACK;
    case SDLK_TAB:
        return VK_TAB;
    case SDLK_CLEAR:
        return 12;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return VK_RETURN;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT:
        return VK_MENU;
    case SDLK_PAUSE:
        return 19;
    case SDLK_CAPSLOCK:
        return 20;
    case SDLK_ESCAPE:
        return VK_ESCAPE;
    case SDLK_SPACE:
        return VK_SPACE;
    case SDLK_PAGEUP:
        return 33;
    case SDLK_PAGEDOWN:
        return 34;
    case SDLK_END:
        return 35;
    case SDLK_HOME:
        return 36;
    case SDLK_LEFT:
        return VK_LEFT;
    case SDLK_UP:
        return VK_UP;
    case SDLK_RIGHT:
        return VK_RIGHT;
    case SDLK_DOWN:
        return VK_DOWN;
    case SDLK_SELECT:
        return 41;
    case SDLK_PRINTSCREEN:
        return 44;
    case SDLK_INSERT:
        return 45;
    case SDLK_DELETE:
        return VK_DELETE;
    case SDLK_HELP:
        return 47;
    case SDLK_LGUI:
        return 91;
    case SDLK_RGUI:
        return 92;
    case SDLK_APPLICATION:
        return 93;
    case SDLK_SLEEP:
        return 95;
    case SDLK_KP_0:
        return 96;
    case SDLK_KP_MULTIPLY:
        return 106;
    case SDLK_KP_PLUS:
        return 107;
    case SDLK_KP_MINUS:
        return 109;
    case SDLK_KP_PERIOD:
        return 110;
    case SDLK_KP_DIVIDE:
        return 111;
    case SDLK_NUMLOCKCLEAR:
        return 144;
    case SDLK_SCROLLLOCK:
        return 145;
    case SDLK_SEMICOLON:
        return 186;
    case SDLK_EQUALS:
        return 187;
    case SDLK_COMMA:
        return 188;
    case SDLK_MINUS:
        return 189;
    case SDLK_PERIOD:
        return 190;
    case SDLK_SLASH:
        return 191;
    case SDLK_BACKQUOTE:
        return 192;
    case SDLK_LEFTBRACKET:
        return 219;
    case SDLK_BACKSLASH:
        return 220;
    case SDLK_RIGHTBRACKET:
        return 221;
    case SDLK_QUOTE:
        return 222;
    default:
        return 0;
    }
}
