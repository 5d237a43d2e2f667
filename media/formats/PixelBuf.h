#pragma once
// PixelBuf: pixels that somebody else owns (a decoded image, a mapped texture, one scan line).
// It never allocates or frees; the owner keeps the memory alive while a converter runs.
#include <cstdint>

// Sample kinds.
constexpr int32_t kSampleUnsigned = 0;
constexpr int32_t kSampleHalf = 1;
constexpr int32_t kSampleFloat = 2;
constexpr int32_t kSampleSigned = 3;

// Pixel layout code: bits 0-1 the row order, bits 2-3 the channel order.
constexpr uint32_t kLayoutRowOrderMask = 3;
constexpr uint32_t kLayoutTopFirst = 1;
constexpr uint32_t kLayoutBottomFirst = 2; // row 0 is the bottom row
constexpr uint32_t kLayoutChannelOrderMask = 12;
constexpr uint32_t kLayoutRedFirst = 4;  // R, G, B, A
constexpr uint32_t kLayoutBlueFirst = 8; // B, G, R, A

struct PixelBuf {
    void* data = nullptr;  // first byte of row 0
    uint32_t rowBytes = 0; // row to row; for a planar source, plane to plane
    uint32_t width = 0;    // pixels per row
    int32_t height = 0;    // rows
    int32_t depth = 8;     // bits per sample: 8, 10 (three channels packed in 32 bits), 16, 32
    int32_t channels = 4;  // samples per pixel, 1 to 4
    int32_t kind = 0;      // kSample...
    uint32_t layout = 0;   // kLayout... bits
};
