#pragma once
// Probing pixels read back from the test display: RGB triples, a tolerant comparison and their
// text for failure messages.
#include <array>
#include <cstdlib>
#include <string>

using Rgb = std::array<int, 3>;

inline bool PixelNear(Rgb a, Rgb b, int tolerance = 3) {
    return std::abs(a[0] - b[0]) <= tolerance && std::abs(a[1] - b[1]) <= tolerance &&
           std::abs(a[2] - b[2]) <= tolerance;
}

inline std::string ShowRgb(Rgb c) {
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}
