#pragma once
// Raw images ("RAWI") and label masks ("MSK2") on plain byte buffers: header parsing and
// decoding into a caller's PixelBuf. Every offset, size and count in these files comes from
// outside: each is bounded by the block and by the target before it is used. No state beyond
// the MSK colour table, which is built once; any thread may call any function.
#include "media/formats/PixelBuf.h"
#include "script/core/ScriptVal.h"

#include <cstdint>

// ---- Raw -----------------------------------------------------------------------------------------

struct RawHeader {
    uint64_t dataOffset = 0, dataSize = 0;
    int32_t width = 0, height = 0;
    uint32_t rowPitch = 0, rowExtra = 0;
    uint32_t pixelType = 0;
    int32_t xMin = 0, yMin = 0, xMax = 0, yMax = 0; // the stored data window (max exclusive)
    uint32_t pixelSize = 0;                         // bytes per pixel, offset 180
    uint32_t compression = 0;                       // 0 none, 1 zlib per row, 2 run-length
    uint32_t extendedSize = 0;
    uint64_t metadataOffset = 0; // 0: none
    // What the pixel type makes of the image: 4 channels of depth bits of sample kind `kind`.
    int32_t depth = 0, kind = 0;
};

// The data window clipped to the image; an empty one is all -1,000,000,000.
struct RawWindow {
    int32_t xMin, yMin, xMax, yMax;
};
RawWindow RawClippedWindow(const RawHeader& header);

// Parses the header of the block. False for a block that is no usable raw image: too short, no
// magic, a header size below 708, a pixel type outside 1..8, sizes beyond the image size rule, a
// data size that fits neither the image nor its window (uncompressed), or a compressed image
// whose window does not lie inside it ("ERROR: Raw: Unsupported DataWindow").
bool RawParseHeader(const uint8_t* block, uint64_t size, RawHeader& header);

// The metadata value of the block (a script-table text, zlib-compressed), read in the data-only
// text mode. False for a missing or damaged block, sizes outside 1..65535 included.
bool RawReadMetadata(const uint8_t* block, uint64_t size, const RawHeader& header, ScriptVal& value);

// Decodes into a target of the pixel type's form (4 channels, its depth and kind, and as many
// bytes per pixel as the header's pixel size); any other target receives nothing. Image row y goes
// to target row height - 1 - y; rows outside the target are neither written nor cleared.
void RawDecode(const uint8_t* block, uint64_t size, const RawHeader& header, const PixelBuf& target);

// ---- MSK -----------------------------------------------------------------------------------------

// True for "MSK2" with its width and height (within the size rule).
bool MskParseHeader(const uint8_t* block, uint64_t size, uint32_t& width, uint32_t& height);
// The colour of a label: 0xFF in the top byte, then three bytes of a fixed pseudo-random series.
uint32_t MskLabelColour(uint16_t label);
// Paints the runs from the last target row upwards into an 8-bit four-channel target; any other
// target receives nothing.
void MskDecode(const uint8_t* block, uint64_t size, const PixelBuf& target);
