#pragma once
// Converting decoded image rows into mapped texture memory.
#include "RenderDevices/RDevice_OpenGL/TextureLock.h"

#include <cstdint>

// A decoded image in memory.
struct ImageBufferDesc {
    const void* pixels = nullptr;
    uint32_t rowPitch = 0; // bytes from one row to the next
    uint32_t width = 0, height = 0;
    uint32_t bitsPerChannel = 8;
    uint32_t channels = 4;
    uint32_t pixelLayout = 0; // 0 integer, 1 half float, 2 float
    uint32_t orientation = 0; // kImageBottomUp: rows are stored from the bottom
};
constexpr uint32_t kImageBottomUp = 1;

// Converts min(source, destination) rows of min(source, destination) pixels; rows are taken in
// reverse order for a bottom-up image. Nothing happens when no converter fits the two layouts
// or a pixel pointer is missing. The converters so far: equal channels, bits and layout (a
// copy of each row).
void CopyImageRows(const ImageBufferDesc& source, const TextureLock& destination);
