#pragma once
// The review tools' screen tests: the pane's clear colour, the skin's colours as bytes and what a
// colour looks like blended over another, compared with the small tolerance of the read-back.
#include "app/tests/SkinnedWindowFixture.h"
#include "script/testing/PixelProbe.h"

#include <cmath>
#include <cstdlib>

namespace tool_screen {

inline const Rgb kClear = kScreenClear;
constexpr int kWidth = 800, kHeight = 200; // the main view's pane takes the whole window

// The test skin's colours (the default skin's), as bytes.
inline Rgb SkinBytes(float r, float g, float b) {
    return {int(r * 255.0f), int(g * 255.0f), int(b * 255.0f)};
}
inline Rgb Blend(const Rgb& over, float alpha, const Rgb& under) {
    Rgb out;
    for (int i = 0; i < 3; ++i)
        out[i] = int(std::lround(over[i] * alpha + under[i] * (1.0f - alpha)));
    return out;
}
inline bool Close(const Rgb& a, const Rgb& b) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > 4) return false;
    return true;
}

// Whether any pixel of the rectangle is close to the colour.
inline bool Seen(const Picture& shot, int x0, int y0, int x1, int y1, const Rgb& colour) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (Close(shot.At(x, y), colour)) return true;
    return false;
}

} // namespace tool_screen
