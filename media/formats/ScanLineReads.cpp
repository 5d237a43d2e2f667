/*
 * Turns decoded 8-bit scan lines into rows of a target image, either averaged down or copied as a
 * band. For a reduced row the caller clears the sums, passes n lines in turn to
 * AccumulateScaledLine and then calls WriteScaledRow once; the sums are the only state between
 * these calls. CopyBandLine stands alone and copies bytes without converting them.
 */
#include "media/formats/ScanLineReads.h"

#include <algorithm>
#include <cstring>

void AccumulateScaledLine(const uint8_t* line, uint32_t n, uint32_t outWidth, uint32_t components,
                          float* sums) {
    for (uint32_t x = 0; x < outWidth; ++x)
        for (uint32_t c = 0; c < components; ++c) {
            float sum = 0.0f;
            for (uint32_t i = 0; i < n; ++i)
                sum += line[(n * x + i) * components + c] / 255.0f;
            sums[x * components + c] += sum;
        }
}

void WriteScaledRow(const float* sums, uint32_t n, uint32_t outWidth, uint32_t components,
                    const PixelBuf& target, int32_t y) {
    if (!target.data || y < 0 || y >= target.height) return;
    const uint32_t targetChannels = (uint32_t)std::max(target.channels, 0);
    const uint32_t channels = std::min(targetChannels, components);
    const uint32_t columns = std::min(outWidth, target.width);
    // With n = 2, four source samples of 255 add up to 4.0, and 4.0 x 0.25 x 255 gives 255 again.
    const float scale = 1.0f / (float)(n * n);
    uint8_t* out = static_cast<uint8_t*>(target.data) + (size_t)y * target.rowBytes;
    for (uint32_t x = 0; x < columns; ++x)
        for (uint32_t m = 0; m < channels; ++m) {
            // Steps by the target's channels, so target channels the decoder lacks keep their
            // bytes.
            size_t at = (size_t)x * targetChannels + m;
            if (at < target.rowBytes) out[at] = (uint8_t)(int)(sums[x * components + m] * scale * 255.0f);
        }
}

void CopyBandLine(const uint8_t* line, uint32_t lineWidth, uint32_t components, const PixelBuf& target,
                  int32_t row, const ImageRegion& region) {
    int64_t targetRow = (int64_t)row - region.y;
    if (!target.data || targetRow < 0 || targetRow >= target.height || target.depth < 8) return;
    uint64_t lineBytes = (uint64_t)lineWidth * components;
    uint64_t from = (uint64_t)std::max(region.x, 0) * components;
    // This also keeps lineBytes - from below from wrapping around.
    if (from >= lineBytes) return;
    uint64_t bytes =
        (uint64_t)target.width * (uint64_t)std::max(target.channels, 0) * (uint64_t)(target.depth / 8);
    bytes = std::min({bytes, (uint64_t)target.rowBytes, lineBytes - from});
    std::memcpy(static_cast<uint8_t*>(target.data) + (size_t)targetRow * target.rowBytes, line + from,
                (size_t)bytes);
}
