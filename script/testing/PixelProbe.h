#pragma once
// Pixel probes of a read-back picture (tightly packed RGB rows, as ShownRgb gives them).
#include <array>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

using Rgb = std::array<int, 3>;

struct Picture {
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    // A point outside the picture is the test's own mistake: it throws (the test fails) instead of
    // reading past the pixels.
    Rgb At(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height || rgb.size() < size_t(width) * size_t(height) * 3)
            throw std::out_of_range("pixel " + std::to_string(x) + ", " + std::to_string(y) +
                                    " outside the " + std::to_string(width) + " x " + std::to_string(height) +
                                    " picture");
        const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// Each channel within 3 of the other's.
inline bool Near(const Rgb& a, const Rgb& b) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > 3) return false;
    return true;
}

inline std::string Text(const Rgb& c) {
    return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ")";
}
