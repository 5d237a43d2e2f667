#pragma once
// The .dfnt bitmap font file: glyph metrics, kerning pairs, glyph rectangles and the glyph atlas
// of one font name and pixel size. ParseDfnt reads the bytes of a whole file into a DfntFont and
// checks every count and size against the file's length; it touches no GL and no file, so that
// damaged files can be tried without a display.
//
// Layout (little-endian, no padding): a skipped word; metrics 0..3 (i32 each); flags (bit 0:
// RGB glyphs); metric 4; first and last code (i16); kerning pair count K (u32); origin x, y
// (f32); metric 5; atlas width W and height H (u32); A, B, C widths (3 x f32) per code from first
// to last; K pairs (u8 first, u8 second, f32 amount); 256 texture rectangles (left, top, right,
// bottom as f32); 256 cell sizes (u16 width, height); W x H atlas pixels of 1 byte (alpha) or 3
// bytes (red, green, blue).

#include <cstddef>
#include <cstdint>
#include <vector>

struct DfntKerningPair {
    uint8_t first = 0, second = 0;
    float amount = 0;
};

struct DfntFont {
    int32_t metrics[6] = {};
    int32_t flags = 0;
    bool rgb = false;
    int16_t firstCode = 0, lastCode = 0;
    float originX = 0, originY = 0;
    uint32_t atlasWidth = 0, atlasHeight = 0;
    // A (space before), B (glyph width), C (space after) per code; zero outside first..last.
    float widths[256][3] = {};
    // Sorted by first, then second character.
    std::vector<DfntKerningPair> pairs;
    // Per first character: index of its first and last pair in pairs, -1 when it has none.
    int32_t firstPair[256] = {};
    int32_t lastPair[256] = {};
    // Texture coordinates left, top, right, bottom in the atlas.
    float rectangles[256][4] = {};
    uint16_t cellSizes[256][2] = {};
    // The atlas as it is stored: W x H x (rgb ? 3 : 1) bytes, row after row.
    std::vector<uint8_t> atlas;
};

// True when the bytes hold a complete font. On false, *error (when given) names what is wrong.
bool ParseDfnt(const uint8_t* bytes, size_t size, DfntFont* font, const char** error = nullptr);

// The file bytes of a font (the inverse of ParseDfnt), for the font generator and tests.
std::vector<uint8_t> WriteDfnt(const DfntFont& font);
