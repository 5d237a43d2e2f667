#pragma once
// TGA and SGI images on plain byte buffers: header parsing and decoding through the row
// converters into a caller's PixelBuf. Every size, offset and packet comes from outside and is
// bounded by the block and the target. No state: any thread may call any function.
#include "media/formats/PixelBuf.h"

#include <cstdint>

// ---- TGA -----------------------------------------------------------------------------------------

struct TgaHeader {
    uint8_t idLength = 0, colourMapType = 0, imageType = 0;
    uint16_t mapFirst = 0, mapLength = 0;
    uint8_t mapBits = 0;
    uint16_t width = 0, height = 0;
    uint8_t pixelBits = 0, descriptor = 0;
    uint32_t channels = 0; // bytes per pixel: (pixel bits + 1) / 8
    bool runLength = false;
};

// Parses the 18-byte header (bytes past the block's end read as zero) and prints what is wrong
// with it; decoding goes on with whatever it gave. False only for an image beyond the image
// size rule.
bool TgaParseHeader(const uint8_t* block, uint64_t size, TgaHeader& header);

// Whether a file of `size` bytes can hold the pixels its header claims, checked before any
// decoding: uncompressed, width x height pixels of `channels` bytes after the header, ID and colour
// map; run-length, each packet is a count byte and at least one pixel and gives at most 128
// pixels. False, with an error line, for a file too short for its claim, which is damaged, and for
// a pixel of less than one byte.
bool TgaDataHolds(const TgaHeader& header, uint64_t size);

// Decodes every row into the target, blue first on both sides, from the last target row up
// unless descriptor bit 5 says top first. `palette` (256 entries) receives the colour map of a
// colour-mapped image: only entries below 256; the rest of a longer map is read and dropped.
void TgaDecode(const uint8_t* block, uint64_t size, const TgaHeader& header, const PixelBuf& target,
               uint32_t* palette);

// ---- SGI -----------------------------------------------------------------------------------------

struct SgiHeader {
    uint8_t storage = 0; // 0 verbatim, 1 run-length
    uint32_t bytesPerChannel = 0;
    uint32_t width = 0, height = 0, zSize = 0;
    uint32_t channels = 0; // min(z size, 4)
    int32_t depth = 0;
};

// Parses the 512-byte big-endian header. False for a block that is no SGI image (short, wrong
// magic) or one beyond the image size rule. A storage byte other than 0 and 1 keeps the value
// the header held before. A bytes-per-channel value other than 1 or 2 prints "Invalid bytes per
// pixel (%d bytes) \n"; such an image decodes to nothing.
bool SgiParseHeader(const uint8_t* block, uint64_t size, SgiHeader& header);

// Decodes into the target, bottom row first; rows whose data do not lie inside the block stay as
// they were. The block is never changed.
void SgiDecode(const uint8_t* block, uint64_t size, const SgiHeader& header, const PixelBuf& target);
