/*
 * Turns two kinds of in-memory image block into the pixels of a caller's buffer, with image row 0
 * in the buffer's last row. For "RAWI" blocks RawParseHeader has to succeed first, since
 * RawReadMetadata and RawDecode work from the offsets, window and sample form it leaves in
 * RawHeader. RawDecode fills the target by plain copy, zlib rows or run-length packets, then swaps
 * channels, then clears what lies outside the clipped window. "MSK2" blocks hold runs of labels,
 * which MskDecode paints through a colour table. Damaged data ends or skips rows without an error,
 * so a partly filled target is a possible result.
 */
#include "media/formats/RawCodec.h"

#include "media/formats/ImageFormat.h"
#include "platform/Log.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Little-endian, put together byte by byte, so neither the host's byte order nor the alignment of
// p matters. The caller must have checked that four bytes are there.
uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t U16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// Marks an empty window in all four fields. A window that survives clipping has xMin of at least
// 0, so testing xMin alone tells the two apart.
constexpr int32_t kNoWindow = -1'000'000'000;

// Bytes of the run-length packet header of pixel types 5 to 8; 0 for the others.
uint32_t PacketHeaderBytes(uint32_t pixelType) {
    switch (pixelType) {
    case 5:
        return 1;
    case 6:
    case 7:
        return 2;
    case 8:
        return 4;
    default:
        return 0;
    }
}

// The one place that turns image rows into target rows. With height 10, image row 0 is target row
// 9, and image row 10 gives -1 and so null.
struct TargetRows {
    uint8_t* data;
    uint64_t rowBytes;
    int64_t height;
    // Target row of image row y, or null when it lies outside the target.
    uint8_t* Row(int64_t y) const {
        const int64_t r = height - 1 - y;
        return r < 0 || r >= height ? nullptr : data + uint64_t(r) * rowBytes;
    }
};

// Expands packets row by row and stops at the first one the block cannot hold; rows already
// written stay.
void DecodeRunLength(const uint8_t* block, uint64_t size, const RawHeader& h, const RawWindow& w,
                     const TargetRows& rows, uint64_t targetWidth) {
    const uint32_t headerBytes = PacketHeaderBytes(h.pixelType);
    // Pixel types 1 to 4 have no packet header, so a run-length block of such a type writes
    // nothing here.
    if (!headerBytes || w.xMin == kNoWindow) return;
    const uint64_t ps = h.pixelSize;
    const int64_t rowPixels = int64_t(w.xMax) - w.xMin;
    uint64_t pos = h.dataOffset;
    for (int64_t i = 0; i < int64_t(w.yMax) - w.yMin; ++i) {
        uint8_t* row = rows.Row(i);
        if (!row) return;
        for (int64_t written = 0; written < rowPixels;) {
            if (pos >= size || size - pos < headerBytes) return;
            const uint8_t count = block[pos];
            // Only the first header byte carries the count; the others are stepped over.
            pos += headerBytes;
            const bool repeat = count >= 128;
            // The top bit selects a repeat and the low seven bits hold the length less one: 130
            // repeats one pixel 3 times, 2 is followed by 3 separate pixels.
            const int64_t n = (count & 127) + 1;
            // The packet's bytes must be in the block; a packet runs on past the row end only in
            // the stream, never in the target.
            const uint64_t packetBytes = repeat ? ps : uint64_t(n) * ps;
            if (size - pos < packetBytes) return;
            for (int64_t k = 0; k < n && written + k < rowPixels; ++k) {
                const uint64_t column = uint64_t(written + k);
                // A target narrower than the window drops the pixel, but the packet is still
                // consumed so that the stream stays in step.
                if (column >= targetWidth) continue;
                std::memcpy(row + column * ps, block + pos + (repeat ? 0 : uint64_t(k) * ps), ps);
            }
            pos += packetBytes;
            // May pass rowPixels; the surplus is dropped and the next row begins with a new
            // packet.
            written += n;
        }
    }
}

void DecodeZlibRows(const uint8_t* block, uint64_t size, const RawHeader& h, const RawWindow& w,
                    const TargetRows& rows) {
    if (w.xMin == kNoWindow) return;
    // A row pitch wider than the target's rows can never be accepted. Rows inflate into a
    // scratch row first, so that a rejected row leaves the target as it was.
    if (h.rowPitch > rows.rowBytes) return;
    const uint64_t room = h.rowPitch;
    std::vector<uint8_t> scratch(room + 1);
    uint64_t pos = h.dataOffset;
    for (int64_t i = 0; i < int64_t(w.yMax) - w.yMin; ++i) {
        uint8_t* row = rows.Row(i);
        // Each row is preceded by its packed length in four bytes. Testing pos before subtracting
        // keeps size - pos from wrapping around.
        if (!row || pos >= size || size - pos < 4) return;
        const uint32_t packed = U32(block + pos);
        pos += 4;
        if (size - pos < packed) return;
        // A row counts only when it inflates to exactly one row pitch: one byte more of room shows
        // a longer row.
        uLongf out = uLongf(room + 1);
        // With a pitch of 400 the limit is 401, so rows of 399 or 401 bytes are both refused. The
        // first refused row ends the decoding.
        if (uncompress(scratch.data(), &out, block + pos, packed) != Z_OK || out != h.rowPitch) return;
        std::memcpy(row, scratch.data(), room);
        pos += packed;
    }
}

// Whether rows * rowBytes is exactly total, without forming a product that can overflow.
bool RawProductIs(uint64_t rowBytes, int64_t rows, uint64_t total) {
    if (rowBytes == 0) return total == 0;
    if (rows <= 0) return rows == 0 && total == 0;
    // The division comes first: if rows is at most total / rowBytes, the product cannot exceed
    // total. For 400 bytes and a total of 40000, only 100 rows pass.
    return uint64_t(rows) <= total / rowBytes && uint64_t(rows) * rowBytes == total;
}

} // namespace

RawWindow RawClippedWindow(const RawHeader& h) {
    RawWindow w{std::max(h.xMin, 0), std::max(h.yMin, 0), std::min(h.xMax, h.width),
                std::min(h.yMax, h.height)};
    // Also catches a window that lies wholly beside the image, where clipping makes the minimum
    // reach or pass the maximum.
    if (w.xMin >= w.xMax || w.yMin >= w.yMax) w = {kNoWindow, kNoWindow, kNoWindow, kNoWindow};
    return w;
}

bool RawParseHeader(const uint8_t* block, uint64_t size, RawHeader& h) {
    h = {};
    // 708 bytes cover every fixed field, the last being the four bytes at 704, so the reads below
    // need no checks of their own.
    if (!block || size < 708 || std::memcmp(block, "RAWI", 4) != 0) return false;
    const uint32_t headerSize = U32(block + 8);
    if (headerSize < 708) return false;
    h.dataOffset = U32(block + 12);
    h.dataSize = U32(block + 16);
    h.width = int32_t(U32(block + 20));
    h.height = int32_t(U32(block + 24));
    h.rowPitch = U32(block + 28);
    h.rowExtra = U32(block + 32);
    h.pixelType = U32(block + 36);
    h.xMin = int32_t(U32(block + 40));
    h.yMin = int32_t(U32(block + 44));
    h.xMax = int32_t(U32(block + 48));
    h.yMax = int32_t(U32(block + 52));
    h.pixelSize = U16(block + 180);
    h.compression = U32(block + 700);
    h.extendedSize = U32(block + 704);

    // Indexed by pixel type. Types 5 to 8 repeat the forms of 1 to 4 and differ in having a
    // run-length packet header; entry 0 is a filler that the range test below keeps out of use.
    static const struct {
        int32_t depth, kind;
    } kTypes[9] = {{0, 0},
                   {8, kSampleUnsigned},
                   {16, kSampleUnsigned},
                   {16, kSampleHalf},
                   {32, kSampleFloat},
                   {8, kSampleUnsigned},
                   {16, kSampleUnsigned},
                   {16, kSampleHalf},
                   {32, kSampleFloat}};
    if (h.pixelType < 1 || h.pixelType > 8) return false;
    h.depth = kTypes[h.pixelType].depth;
    h.kind = kTypes[h.pixelType].kind;
    // Negative sizes must go first, because the casts to uint64_t would turn them into huge
    // values.
    if (h.width < 0 || h.height < 0 ||
        !ImageSizeAllowed(uint64_t(h.width), uint64_t(h.height), 4, uint64_t(h.depth)))
        return false;

    const RawWindow w = RawClippedWindow(h);
    // Compressed rows cannot be entered part way by offset as plain ones can, so a window that
    // clipping would change is refused.
    if (h.compression != 0 &&
        (w.xMin != h.xMin || w.yMin != h.yMin || w.xMax != h.xMax || w.yMax != h.yMax)) {
        LogPrintf(2, "ERROR: Raw: Unsupported DataWindow\n");
        return false;
    }
    // The metadata offset lies past the fixed 708 bytes, so it is read only if the header claims
    // it and the block really reaches 712.
    if (h.extendedSize >= 712) {
        if (size < 712) return false;
        h.metadataOffset = U32(block + 708);
    }
    if (h.compression == 0) {
        // A row can take up to 2^33 bytes and a window up to 2^32 rows: the products are only
        // formed once they are known to fit the 32-bit data size.
        const uint64_t rowBytes = uint64_t(h.rowPitch) + h.rowExtra;
        // The data size may count either all image rows or only the window's rows. Compressed
        // blocks skip this test; their decoders check bounds as they go.
        if (!RawProductIs(rowBytes, int64_t(h.height), h.dataSize) &&
            !RawProductIs(rowBytes, int64_t(h.yMax) - h.yMin, h.dataSize))
            return false;
    }
    return true;
}

bool RawReadMetadata(const uint8_t* block, uint64_t size, const RawHeader& h, ScriptVal& value) {
    const uint64_t at = h.metadataOffset;
    if (!at || at >= size || size - at < 8) return false;
    const uint32_t packed = U32(block + at), textSize = U32(block + at + 4);
    if (packed < 1 || packed > 65535 || textSize < 1 || textSize > 65535 || size - at - 8 < packed)
        return false;
    // Room for one byte more than announced plus the terminator: for a text size of 10 the buffer
    // has 12 bytes, at most 11 are inflated, and index 11 can still take the zero.
    std::vector<char> text(size_t(textSize) + 2, 0);
    uLongf out = uLongf(textSize) + 1;
    if (uncompress(reinterpret_cast<Bytef*>(text.data()), &out, block + at + 8, packed) != Z_OK) return false;
    text[out] = 0;
    // Parsed into a local first, so a failure leaves the caller's value as it was.
    ScriptVal parsed;
    if (!parsed.FromDataText(text.data(), nullptr, 0)) return false;
    value = parsed;
    return true;
}

void RawDecode(const uint8_t* block, uint64_t size, const RawHeader& h, const PixelBuf& t) {
    const uint32_t pixelBytes = uint32_t(h.depth) / 8 * 4;
    // The helpers below rely on these tests: a pixel has the same byte size in block and target, 8
    // for 16-bit samples, and a full target row fits into rowBytes.
    if (!block || !t.data || t.height <= 0 || t.channels != 4 || t.depth != h.depth || t.kind != h.kind ||
        h.pixelSize != pixelBytes || uint64_t(t.width) * pixelBytes > t.rowBytes)
        return;
    const TargetRows rows{static_cast<uint8_t*>(t.data), t.rowBytes, t.height};
    const uint64_t ps = pixelBytes;
    const RawWindow w = RawClippedWindow(h);
    const int64_t columns = std::min<int64_t>(w.xMax, t.width); // window columns that the target has

    if (h.compression == 0) {
        for (int64_t y = w.yMin; y < w.yMax && w.xMin != kNoWindow; ++y) {
            uint8_t* row = rows.Row(y);
            if (!row || columns <= w.xMin) continue;
            // The offset counts from the stored window, not the clipped one. With a stored xMin of
            // -2 and 4-byte pixels, the copy starts 8 bytes into the stored row, at image column
            // 0.
            const int64_t from = int64_t(h.dataOffset) + (int64_t(w.xMin) - h.xMin) * int64_t(ps) +
                                 (y - h.yMin) * int64_t(h.rowPitch);
            const uint64_t n = uint64_t(columns - w.xMin) * ps;
            // A row that is not wholly inside the block is skipped alone; later rows are still
            // tried.
            if (from < 0 || uint64_t(from) > size || size - uint64_t(from) < n) continue;
            std::memcpy(row + uint64_t(w.xMin) * ps, block + from, n);
        }
    } else if (h.compression == 1) {
        DecodeZlibRows(block, size, h, w, rows);
    } else if (h.compression == 2) {
        DecodeRunLength(block, size, h, w, rows, t.width);
    }

    // Red and blue change places in every window pixel.
    const uint32_t sample = uint32_t(h.depth) / 8;
    if (sample > 1 && w.xMin != kNoWindow) {
        for (int64_t y = w.yMin; y < w.yMax; ++y) {
            uint8_t* row = rows.Row(y);
            for (int64_t x = w.xMin; row && x < columns; ++x) {
                // For 16-bit samples bytes 0-1 trade places with bytes 4-5, for 32-bit samples
                // bytes 0-3 with bytes 8-11.
                uint8_t* px = row + uint64_t(x) * ps;
                uint8_t first[4];
                std::memcpy(first, px, sample);
                std::memcpy(px, px + 2 * sample, sample);
                std::memcpy(px + 2 * sample, first, sample);
            }
        }
    }

    // Everything of the image outside the window becomes zero.
    const int64_t imageColumns = std::min<int64_t>(h.width, t.width);
    for (int64_t y = 0; y < h.height; ++y) {
        uint8_t* row = rows.Row(y);
        if (!row) continue;
        if (w.xMin == kNoWindow || y < w.yMin || y >= w.yMax) {
            std::memset(row, 0, uint64_t(imageColumns) * ps);
            continue;
        }
        // For an image 100 wide, a window from 10 to 90 and 4-byte pixels, this clears 40 bytes on
        // the left and the next step 40 from byte 360. The minimum protects a target that ends
        // before the window begins.
        std::memset(row, 0, uint64_t(std::min<int64_t>(w.xMin, imageColumns)) * ps);
        if (w.xMax < imageColumns)
            std::memset(row + uint64_t(w.xMax) * ps, 0, uint64_t(imageColumns - w.xMax) * ps);
    }
}

// ---- MSK -----------------------------------------------------------------------------------------

bool MskParseHeader(const uint8_t* block, uint64_t size, uint32_t& width, uint32_t& height) {
    if (!block || size < 16 || std::memcmp(block, "MSK2", 4) != 0) return false;
    width = U32(block + 4);
    height = U32(block + 8);
    if (!ImageSizeAllowed(width, height, 4, 8)) {
        // Only the size rule zeroes the outputs; a short block or wrong magic leaves them
        // untouched.
        width = height = 0;
        return false;
    }
    return true;
}

uint32_t MskLabelColour(uint16_t label) {
    // The C standard's example generator with a fixed seed, private to this table: the colours
    // are the same in every process and on every C library.
    static std::once_flag once;
    static std::vector<uint32_t> table;
    std::call_once(once, [] {
        // One entry for every uint16_t value, so no label can index outside the table.
        table.resize(65536);
        uint32_t next = 1885426243u;
        auto rand15 = [&next] {
            next = next * 1103515245u + 12345u;
            return (next / 65536u) % 32768u;
        };
        for (uint32_t& colour : table) {
            // Separate initialisers fix the order of the three draws; inside one expression the
            // order would be unspecified and the colours could differ between compilers.
            const uint32_t r1 = rand15(), r2 = rand15(), r3 = rand15();
            colour = 0xFF000000u | (r1 & 255) << 16 | (r2 & 255) << 8 | (r3 & 255);
        }
    });
    return table[label];
}

void MskDecode(const uint8_t* block, uint64_t size, const PixelBuf& t) {
    if (!block || !t.data || t.depth != 8 || t.channels != 4 || t.height <= 0 || t.width == 0 ||
        uint64_t(t.width) * 4 > t.rowBytes)
        return;
    int64_t row = t.height - 1;
    uint64_t column = 0;
    // Records follow the 16-byte header, each a 2-byte label and a 4-byte count. An incomplete
    // last record is ignored, and pixels that no run reaches keep their content.
    for (uint64_t pos = 16; pos <= size && size - pos >= 6 && row >= 0; pos += 6) {
        const uint32_t colour = MskLabelColour(U16(block + pos));
        uint64_t count = U32(block + pos + 2);
        while (count > 0 && row >= 0) {
            uint8_t* out = static_cast<uint8_t*>(t.data) + uint64_t(row) * t.rowBytes;
            // Runs continue across rows of the target's width: at width 10 and column 7, a run of
            // 8 paints 3 pixels here and 5 in the row above. A target of another width than the
            // mask would shear the picture.
            const uint64_t n = std::min<uint64_t>(count, t.width - column);
            for (uint64_t i = 0; i < n; ++i)
                std::memcpy(out + 4 * (column + i), &colour, 4);
            column += n;
            count -= n;
            if (column == t.width) {
                column = 0;
                --row;
            }
        }
    }
}
