#pragma once
// The reduced and band reads of readers that decode a file one 8-bit scan line at a time (JPEG,
// PNG). Every copy is bounded by the decoder's scan line and by the target's row bytes and
// height, whatever the caller's source record says.
#include "media/formats/ImageFormat.h"

#include <cstdint>

// Adds one scan line to the sums of a reduced row: for each of outWidth output pixels and each
// component, the n samples of n neighbouring source pixels, each divided by 255.
void AccumulateScaledLine(const uint8_t* line, uint32_t n, uint32_t outWidth, uint32_t components,
                          float* sums);
// Writes output row y of the target from the sums scaled by 1 / (n x n): bytes, value x 255
// truncated, for the channels that both the target and the decoder have.
void WriteScaledRow(const float* sums, uint32_t n, uint32_t outWidth, uint32_t components,
                    const PixelBuf& target, int32_t y);
// Copies a band row: from the region's x in the scan line into target row (row - region y).
void CopyBandLine(const uint8_t* line, uint32_t lineWidth, uint32_t components, const PixelBuf& target,
                  int32_t row, const ImageRegion& region);
