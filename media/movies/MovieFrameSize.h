#pragma once
// The largest movie frame a reader or writer allocates for: at most 65,536 pixels per side and
// 2 GiB per frame, computed in 64 bits. Sizes come from files, so they are checked before any
// buffer is made from them.
#include <cstdint>

constexpr int64_t kMaxFrameSide = 65536;
constexpr int64_t kMaxFrameBytes = int64_t(1) << 31;

// True when a frame of width × height pixels of bytesPerPixel bytes is within the limits; a side
// of 0 (or below) is refused.
constexpr bool MovieFrameSizeAllowed(int64_t width, int64_t height, int64_t bytesPerPixel) {
    return width > 0 && height > 0 && width <= kMaxFrameSide && height <= kMaxFrameSide &&
           bytesPerPixel > 0 && bytesPerPixel <= 8 && width * height * bytesPerPixel <= kMaxFrameBytes;
}
