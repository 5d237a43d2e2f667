#pragma once
// Pixel converters: move pixels between two PixelBuf layouts (channel count, sample type and
// channel order). The routine is chosen from constant tables by the channel counts and orders,
// then by source depth and kind and destination depth and kind. A combination without a routine
// leaves the destination unchanged and reports nothing. No state: any thread may convert, and
// two threads may convert into different rows of one destination at once.
#include "media/formats/PixelBuf.h"

#include <cstdint>

// Converts the source row at `row` (data + row x rowBytes) into the destination row at `row`,
// min(source width, destination width) pixels. A caller that decodes one row at a time gives the
// source a rowBytes of 0. A row outside the destination (or outside a source with rows) does
// nothing. Knows every group, 4 to 3 channels included.
void ConvertRow(const PixelBuf* source, int32_t row, const PixelBuf* destination);
// True when ConvertRow has a routine from the source's form to the destination's.
bool CanConvertRow(const PixelBuf* source, const PixelBuf* destination);

// Converts min(heights) rows of min(widths) pixels; a bottom-up source (layout bits 0-1 equal to
// 2) is written in reverse row order. Knows no 4-to-3 conversion.
void ConvertImage(const PixelBuf* source, const PixelBuf* destination);

// One row of a planar source into the 4-channel destination row at `row`: the source's data
// points at the row in plane 0 and its rowBytes is the distance between planes. 8- and 16-bit
// unsigned samples; 1 and 3 planes leave the destination's alpha as it was.
void ConvertPlanarRow(const PixelBuf* source, int32_t row, const PixelBuf* destination);

// Floats to halves as the half type converts them (round to nearest, ties to even; overflow to
// infinity, NaN kept).
void FloatsToHalves(const float* from, uint16_t* to, uint32_t count);
