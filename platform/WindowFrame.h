#pragma once
// The frame arithmetic of windows: a window's outer rectangle is its client rectangle widened by
// the frame sizes (caption and borders) that the window manager adds. Pure functions, shared by the
// window and its tests.
#include "platform/HitTest.h"

#include <cstdint>

struct WindowFrame {
    int32_t left, top, right, bottom;
};

// The outer rectangle of a client rectangle.
inline RectI OuterRect(const RectI& client, const WindowFrame& f) {
    return {client.left - f.left, client.top - f.top, client.right + f.right, client.bottom + f.bottom};
}
// The frame sizes between a client rectangle and the outer rectangle around it.
inline WindowFrame FrameBetween(const RectI& client, const RectI& outer) {
    return {client.left - outer.left, client.top - outer.top, outer.right - client.right,
            outer.bottom - client.bottom};
}
// The rectangle a framed window takes when it becomes borderless: its outer rectangle shrunk by the
// side border on every side (the bottom border stands for the top one too, so the caption's height
// is kept in the window).
inline RectI BorderlessRect(const RectI& outer, const WindowFrame& current) {
    int32_t x = outer.left + current.left, y = outer.top + current.bottom;
    int32_t w = (outer.right - outer.left) - (current.left + current.right);
    int32_t h = (outer.bottom - outer.top) - 2 * current.bottom;
    return {x, y, x + w, y + h};
}
// The exact reverse of BorderlessRect with the window's style frame.
inline RectI FramedRect(const RectI& outer, const WindowFrame& style) {
    int32_t x = outer.left - style.left, y = outer.top - style.bottom;
    int32_t w = (outer.right - outer.left) + style.left + style.right;
    int32_t h = (outer.bottom - outer.top) + 2 * style.bottom;
    return {x, y, x + w, y + h};
}

// Client sizes below this are raised to it after a resize.
constexpr uint32_t kMinClientWidth = 128;
constexpr uint32_t kMinClientHeight = 32;
