/*
 * Assembles a one-strip TIFF in memory (header, a single tag directory, then the pixel bytes) and
 * writes it out in one go. The sizes are never compared with the pixel data, so a test may make
 * them disagree.
 */
#pragma once
// Writes small uncompressed little-endian TIFF files by hand, so tests can also write headers
// that lie about the picture.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct TiffLayout {
    uint32_t width = 2, height = 2;
    uint16_t bits = 8;
    // 0: no SamplesPerPixel tag.
    uint16_t samples = 3;
    // The strip's bytes (its byte count is their number).
    std::vector<uint8_t> pixels;
};

inline bool WriteTiff(const std::string& path, const TiffLayout& layout) {
    std::vector<uint8_t> out;
    // Low byte first: 0x1234 is stored as 34 12.
    auto u16 = [&](uint32_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    struct Tag {
        uint16_t id, type;
        uint32_t value;
    };
    // TIFF wants tags in ascending order. The zero for 273, the strip's offset, is replaced while
    // writing.
    std::vector<Tag> tags = {{256, 4, layout.width},
                             {257, 4, layout.height},
                             {258, 3, layout.bits},
                             {259, 3, 1},
                             {262, 3, layout.samples >= 3 ? 2u : 1u},
                             {273, 4, 0},
                             {277, 3, layout.samples},
                             {278, 4, layout.height},
                             {279, 4, uint32_t(layout.pixels.size())},
                             {284, 3, 1}};
    // Index 6 is tag 277. It must go before the offsets are computed from the tag count.
    if (layout.samples == 0) tags.erase(tags.begin() + 6);
    const uint32_t ifdOffset = 8;
    // With all ten tags the pixels start at 8 + 2 + 120 + 4 = 134.
    const uint32_t dataOffset = ifdOffset + 2 + 12 * uint32_t(tags.size()) + 4;
    out.insert(out.end(), {'I', 'I', 42, 0});
    u32(ifdOffset);
    u16(uint32_t(tags.size()));
    for (Tag t : tags) {
        u16(t.id);
        u16(t.type);
        u32(1);
        if (t.id == 273) t.value = dataOffset;
        // A 16-bit value fills the first half of the four-byte field.
        if (t.type == 3) {
            u16(t.value);
            u16(0);
        } else {
            u32(t.value);
        }
    }
    u32(0);
    out.insert(out.end(), layout.pixels.begin(), layout.pixels.end());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // Closing comes first so that the file is closed even after a short write.
    return std::fclose(f) == 0 && ok;
}
