/*
 * Copies a decoded image into mapped texture memory one row at a time, since each side has its own
 * row pitch.
 */
#include "media/CopyImageRows.h"

#include <algorithm>
#include <cstring>

void CopyImageRows(const ImageBufferDesc& source, const TextureLock& destination) {
    if (!source.pixels || !destination.pixels) return;
    if (source.channels != destination.channels || source.bitsPerChannel != destination.bitsPerChannel ||
        source.pixelLayout != destination.kind)
        return;
    // A negative destination size becomes 0 before the cast; cast directly, -1 would turn into a
    // huge limit.
    uint32_t rows = std::min<uint32_t>(source.height, (uint32_t)std::max(destination.height, 0));
    uint32_t width = std::min<uint32_t>(source.width, (uint32_t)std::max(destination.width, 0));
    size_t rowBytes = (size_t)width * source.channels * (source.bitsPerChannel / 8);
    const uint8_t* from = static_cast<const uint8_t*>(source.pixels);
    uint8_t* to = static_cast<uint8_t*>(destination.pixels);
    for (uint32_t y = 0; y < rows; ++y) {
        // A bottom-up source of height 4 gives rows 3, 2, 1, 0; counting from the full source
        // height keeps the image's top when the destination is shorter.
        uint32_t sourceRow = (source.orientation & kImageBottomUp) ? source.height - 1 - y : y;
        std::memcpy(to + (size_t)y * destination.rowPitch, from + (size_t)sourceRow * source.rowPitch,
                    rowBytes);
    }
}
