/*
 * Builds small raw and label-mask files byte by byte, decodes them with the codec and compares the
 * target's bytes with rows worked out here. RawLayout describes a file, RawHeaderBytes and RawFile
 * turn it into bytes, and Target owns the memory that RawDecode writes into. Raw images land
 * bottom row first, so image row y is looked up at target row height - 1 - y. Targets start with a
 * known fill, which lets a check tell untouched bytes from written or cleared ones. Header damage
 * is made by patching single fields of a good file.
 */
#include "media/formats/RawCodec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Stores v lowest byte first, growing the buffer with zeros when it is too short. A value of
// 0x0102 at offset 0 becomes 02 01 00 00.
void Put32(Bytes& b, size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4, 0);
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

Bytes Compress(const void* data, size_t n) {
    // compress2 reads out as the room available and overwrites it with the length produced. The
    // resize below must follow, because callers store packed.size() as the stream's length.
    uLongf out = compressBound(uLong(n));
    Bytes packed(out);
    EXPECT_EQ(compress2(packed.data(), &out, static_cast<const Bytef*>(data), uLong(n), 6), Z_OK);
    packed.resize(out);
    return packed;
}

constexpr uint32_t kDataOffset = 1024;
// These three tables are indexed by pixel type, 1 to 8; entry 0 only fills the slot of a type that
// the header check refuses. With four channels, bytes per pixel are 4 * depth / 8, so type 4 has 4
// * 32 / 8 = 16. Types 5 to 8 repeat the sizes, depths and kinds of 1 to 4.
const uint32_t kPixelBytes[9] = {0, 4, 8, 8, 16, 4, 8, 8, 16};
const int32_t kDepth[9] = {0, 8, 16, 16, 32, 8, 16, 16, 32};
const int32_t kKind[9] = {0, 0, 0, 1, 2, 0, 0, 1, 2};

// pixelType indexes the tables above without a check, so it must stay within 0 to 8. The window is
// x min, y min, x max, y max with the maxima exclusive: {10, 5, 20, 8} is 10 columns by 3 rows.
struct RawLayout {
    int32_t width, height;
    uint32_t pixelType = 1, compression = 0;
    int32_t window[4] = {0, 0, 0, 0}; // all zero: the whole image
};

// The header of a raw file; its data (added by the caller) starts at kDataOffset.
Bytes RawHeaderBytes(const RawLayout& s, uint32_t dataSize) {
    Bytes b(kDataOffset, 0);
    std::memcpy(b.data(), "RAWI", 4);
    // A whole window is written out as 0, 0, width, height, not as four zeros.
    const bool whole = !s.window[0] && !s.window[1] && !s.window[2] && !s.window[3];
    const uint32_t ps = kPixelBytes[s.pixelType];
    Put32(b, 8, 708);
    Put32(b, 12, kDataOffset);
    Put32(b, 16, dataSize);
    Put32(b, 20, uint32_t(s.width));
    Put32(b, 24, uint32_t(s.height));
    // Bytes from one stored row to the next, taken from the full width even when the window is
    // narrower: 32 pixels of 4 bytes give 128.
    Put32(b, 28, uint32_t(s.width) * ps);
    Put32(b, 36, s.pixelType);
    Put32(b, 40, uint32_t(whole ? 0 : s.window[0]));
    Put32(b, 44, uint32_t(whole ? 0 : s.window[1]));
    Put32(b, 48, uint32_t(whole ? s.width : s.window[2]));
    Put32(b, 52, uint32_t(whole ? s.height : s.window[3]));
    b[180] = uint8_t(ps);
    Put32(b, 700, s.compression);
    return b;
}

// The pixel bytes of image row y (file order), a pattern distinct per row, column and byte.
Bytes RowPixels(int32_t y, int32_t columns, uint32_t ps) {
    // Bytes wrap modulo 256: row 2, byte 3 is 62 + 21 + 1 = 84. Since 7 is odd, no value recurs
    // within 256 bytes of a row, so a shifted column shows up in a comparison.
    Bytes row(size_t(columns) * ps);
    for (size_t i = 0; i < row.size(); ++i)
        row[i] = uint8_t(y * 31 + i * 7 + 1);
    return row;
}

// What a target row holds for a file row: red and blue samples exchanged.
Bytes Exchanged(Bytes row, uint32_t ps) {
    // Bytes per channel. At 8 bytes a pixel this is 2, so bytes 0-1 trade places with bytes 4-5;
    // at 16 it is 4, and bytes 0-3 trade with 8-11. One-byte samples are expected back in file
    // order, hence the test for more than 1.
    const uint32_t sample = ps / 4;
    if (sample > 1)
        for (size_t at = 0; at < row.size(); at += ps)
            for (uint32_t i = 0; i < sample; ++i)
                std::swap(row[at + i], row[at + 2 * sample + i]);
    return row;
}

// A whole-window file of the storage asked for. Run-length rows alternate literal and repeat
// packets of up to 3 pixels.
Bytes RawFile(const RawLayout& s, std::vector<Bytes>* rows = nullptr) {
    const uint32_t ps = kPixelBytes[s.pixelType];
    Bytes data;
    std::vector<Bytes> made;
    for (int32_t y = 0; y < s.height; ++y) {
        Bytes row = RowPixels(y, s.width, ps);
        if (s.compression == 2) {
            // Repeat packets need equal pixels: make every second group of three repeat its first.
            for (int32_t x = 0; x < s.width; ++x)
                if ((x / 3) % 2 == 1) std::memcpy(&row[size_t(x) * ps], &row[size_t(x - x % 3) * ps], ps);
        }
        // Kept after the repeats were forced in, so the caller compares against the pixels really
        // stored.
        made.push_back(row);
        if (s.compression == 0) {
            data.insert(data.end(), row.begin(), row.end());
        } else if (s.compression == 1) {
            // Each row is a zlib stream of its own behind a 4-byte length, which is how a reader
            // finds the next row.
            Bytes packed = Compress(row.data(), row.size());
            Bytes size(4);
            Put32(size, 0, uint32_t(packed.size()));
            data.insert(data.end(), size.begin(), size.end());
            data.insert(data.end(), packed.begin(), packed.end());
        } else {
            // Only the first header byte carries the count; the rest of a 2- or 4-byte header
            // stays zero. A width of 7 gives a literal of 3 (byte 2), a repeat of 3 (byte 130) and
            // a literal of 1 (byte 0).
            const uint32_t headerBytes = s.pixelType == 5 ? 1 : s.pixelType == 8 ? 4 : 2;
            for (int32_t x = 0; x < s.width; x += 3) {
                const int32_t n = std::min(3, s.width - x);
                const bool repeat = (x / 3) % 2 == 1;
                Bytes header(headerBytes, 0);
                header[0] = uint8_t(repeat ? 128 + n - 1 : n - 1);
                data.insert(data.end(), header.begin(), header.end());
                const size_t from = size_t(x) * ps;
                // A repeat packet stores its pixel once, a literal packet stores all n.
                data.insert(data.end(), row.begin() + long(from),
                            row.begin() + long(from + (repeat ? 1 : n) * ps));
            }
        }
    }
    // The byte count is given for uncompressed data only; compressed files carry 0 there.
    Bytes file = RawHeaderBytes(s, s.compression == 0 ? uint32_t(data.size()) : 0);
    file.insert(file.end(), data.begin(), data.end());
    if (rows) *rows = made;
    return file;
}

// buf points into the storage of pixels, so pixels must not be resized, and a copy of a Target
// would still have its buf aimed at the first one's memory. The 0xAA fill marks bytes that no
// decoder wrote.
struct Target {
    Bytes pixels;
    PixelBuf buf;
    Target(uint32_t width, int32_t height, uint32_t pixelType, uint8_t fill = 0xAA)
        : pixels(size_t(width) * height * kPixelBytes[pixelType], fill) {
        buf.data = pixels.data();
        buf.rowBytes = width * kPixelBytes[pixelType];
        buf.width = width;
        buf.height = height;
        buf.depth = kDepth[pixelType];
        buf.channels = 4;
        buf.kind = kKind[pixelType];
    }
    // r counts rows in memory, not in the image: in a target 3 rows high, image row 0 is Row(2).
    Bytes Row(int32_t r) const {
        return Bytes(pixels.begin() + long(r * buf.rowBytes), pixels.begin() + long((r + 1) * buf.rowBytes));
    }
};

// A failed ASSERT_TRUE returns from this helper only. The calling test goes on with its target
// still at the fill value, so its own comparisons fail too.
void Decode(const Bytes& file, Target& target) {
    RawHeader h;
    ASSERT_TRUE(RawParseHeader(file.data(), file.size(), h));
    RawDecode(file.data(), file.size(), h, target.buf);
}

TEST(RawCodec, EveryPixelTypeWithEveryStorageLandsUpsideDownWithRedAndBlueExchanged) {
    for (uint32_t type = 1; type <= 8; ++type) {
        for (uint32_t compression = 0; compression <= 2; ++compression) {
            SCOPED_TRACE(testing::Message() << "pixel type " << type << " compression " << compression);
            RawLayout layout{7, 3, type, compression};
            std::vector<Bytes> rows;
            const Bytes file = RawFile(layout, &rows);
            RawHeader h;
            ASSERT_TRUE(RawParseHeader(file.data(), file.size(), h));
            EXPECT_EQ(h.depth, kDepth[type]);
            EXPECT_EQ(h.kind, kKind[type]);
            Target target(7, 3, type);
            RawDecode(file.data(), file.size(), h, target.buf);
            // Run-length data is decoded for types 5 to 8 only; with types 1 to 4 the header is
            // accepted but the target must keep its fill.
            const bool decoded = compression != 2 || type >= 5;
            for (int32_t y = 0; y < 3; ++y) {
                // When nothing is decoded the row is compared with itself, which always holds; the
                // check against 0xAA below is the one that counts in that case.
                const Bytes expected = decoded ? Exchanged(rows[y], kPixelBytes[type]) : target.Row(2 - y);
                EXPECT_EQ(target.Row(2 - y), expected) << "image row " << y;
                if (!decoded) {
                    EXPECT_EQ(target.Row(2 - y), Bytes(target.buf.rowBytes, 0xAA));
                }
            }
        }
    }
}

TEST(RawCodec, WindowsFillTheirPixelsAndClearTheRest) {
    // (10, 5, 20, 8) in 32 x 16, uncompressed 8-bit: rows 5 to 7, columns 10 to 19.
    RawLayout layout{32, 16, 1, 0, {10, 5, 20, 8}};
    Bytes data;
    for (int32_t y = 5; y < 8; ++y) {
        const Bytes row = RowPixels(y, 32, 4); // stored rows hold the whole pitch
        data.insert(data.end(), row.begin(), row.end());
    }
    // Three window rows of 128 bytes make a data size of 384, not the 2048 of the whole image.
    Bytes file = RawHeaderBytes(layout, uint32_t(data.size()));
    file.insert(file.end(), data.begin(), data.end());
    Target target(32, 16, 1);
    Decode(file, target);
    for (int32_t y = 0; y < 16; ++y) {
        const Bytes row = target.Row(15 - y);
        for (int32_t x = 0; x < 32; ++x) {
            const bool inside = y >= 5 && y < 8 && x >= 10 && x < 20;
            const Bytes got(row.begin() + 4 * x, row.begin() + 4 * x + 4);
            if (inside) {
                const Bytes source = RowPixels(y, 32, 4);
                // A stored row begins at the window's left edge, not at column 0. Image pixel (12,
                // 6) therefore comes from pixel 2 of the row stored for y = 6, bytes 8 to 11.
                EXPECT_EQ(got, Bytes(source.begin() + 4 * (x - 10), source.begin() + 4 * (x - 10) + 4))
                    << x << "," << y;
            } else {
                // Zero rather than 0xAA: pixels outside the window are cleared, not skipped.
                EXPECT_EQ(got, Bytes(4, 0)) << x << "," << y;
            }
        }
    }

    // A window wholly outside the image clears everything.
    RawLayout outside{8, 4, 2, 0, {100, 100, 120, 104}};
    // The pitch is 8 pixels of 8 bytes and the window is 4 rows high, so 256 bytes agree with the
    // header. The 0x11 filling would show if any of the data reached the target.
    Bytes f2 = RawHeaderBytes(outside, 8 * 8 * 4);
    f2.resize(f2.size() + 8 * 8 * 4, 0x11);
    Target cleared(8, 4, 2);
    Decode(f2, cleared);
    EXPECT_EQ(cleared.pixels, Bytes(cleared.pixels.size(), 0));
}

TEST(RawCodec, ZlibRowsStopAtTheFirstRowThatIsNotOneRowPitch) {
    RawLayout layout{5, 4, 1, 1};
    std::vector<Bytes> rows;
    Bytes file = RawFile(layout, &rows);
    Target whole(5, 4, 1);
    Decode(file, whole);
    // Type 1 has one-byte samples, so the stored rows can be compared without Exchanged.
    for (int32_t y = 0; y < 4; ++y)
        EXPECT_EQ(whole.Row(3 - y), rows[y]);

    // Row 2 inflates to one byte short: rows 0 and 1 decode, rows 2 and 3 stay as they were.
    Bytes data;
    for (int32_t y = 0; y < 4; ++y) {
        // Row 2 packs 19 of its 20 bytes into a stream that is intact in itself, and row 3 is
        // complete. Row 3 staying untouched below shows that decoding ends at the short row
        // instead of skipping it.
        const Bytes packed = Compress(rows[y].data(), rows[y].size() - (y == 2 ? 1 : 0));
        Bytes size(4);
        Put32(size, 0, uint32_t(packed.size()));
        data.insert(data.end(), size.begin(), size.end());
        data.insert(data.end(), packed.begin(), packed.end());
    }
    file = RawHeaderBytes(layout, 0);
    file.insert(file.end(), data.begin(), data.end());
    Target cut(5, 4, 1);
    Decode(file, cut);
    EXPECT_EQ(cut.Row(3), rows[0]);
    EXPECT_EQ(cut.Row(2), rows[1]);
    EXPECT_EQ(cut.Row(1), Bytes(20, 0xAA));
    EXPECT_EQ(cut.Row(0), Bytes(20, 0xAA));
}

TEST(RawCodec, RepeatPacketOf128Plus99GivesOneHundredPixels) {
    RawLayout layout{100, 1, 5, 2};
    Bytes file = RawHeaderBytes(layout, 0);
    // Type 5 uses a one-byte header. 227 has the repeat bit set and 99 in the low bits, which
    // means 99 + 1 = 100 copies of the single pixel that follows.
    file.insert(file.end(), {128 + 99, 1, 2, 3, 4});
    Target target(100, 1, 5);
    Decode(file, target);
    for (int x = 0; x < 100; ++x)
        EXPECT_EQ(Bytes(target.pixels.begin() + 4 * x, target.pixels.begin() + 4 * x + 4),
                  (Bytes{1, 2, 3, 4}))
            << x;
    // A packet cut by the end of the block writes nothing of itself.
    file.back() = 9;
    // Leaves the header and three of the pixel's four bytes.
    file.pop_back();
    Target cut(100, 1, 5);
    Decode(file, cut);
    EXPECT_EQ(cut.pixels, Bytes(400, 0xAA));
}

TEST(RawCodec, HeaderChecks) {
    // 4 x 2 pixels of 4 bytes: the pitch is 16 and the data size 32, so the 33 tried below fits
    // neither image nor window.
    const Bytes good = RawFile({4, 2, 1, 0});
    struct {
        const char* name;
        size_t at;
        uint32_t value;
        bool accepted;
    } cases[] = {
        {"as written", 0, 0x49574152u, true},
        {"header size 707", 8, 707, false},
        {"pixel type 0", 36, 0, false},
        {"pixel type 9", 36, 9, false},
        {"data size of neither image nor window", 16, 33, false},
        {"width 70,000", 20, 70000, false},
        {"negative height", 24, 0xFFFFFFFFu, false},
        {"compressed with a window past the image", 700, 1, true}, // the window is whole: fine
    };
    for (const auto& c : cases) {
        // Every case patches a fresh copy, so a refusal can come only from the one field changed.
        // The first case rewrites the magic with its own value and must still pass.
        Bytes f = good;
        Put32(f, c.at, c.value);
        RawHeader h;
        EXPECT_EQ(RawParseHeader(f.data(), f.size(), h), c.accepted) << c.name;
    }
    Bytes f = good;
    // Compression is what makes this window unacceptable: the uncompressed window lying outside
    // its image in the test above parses and decodes.
    Put32(f, 700, 1);
    Put32(f, 48, 5); // x max beyond the width of 4
    // Capturing has to begin before the parse, because the exact message is part of what is
    // checked.
    testing::internal::CaptureStdout();
    RawHeader h;
    EXPECT_FALSE(RawParseHeader(f.data(), f.size(), h));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: Raw: Unsupported DataWindow\n");
    // One byte fewer than the 708-byte header the file declares.
    EXPECT_FALSE(RawParseHeader(good.data(), 707, h));

    // A row size and a window height whose product passes 2^64 and wraps onto the data size.
    Bytes wraps = good;
    // The product is (2^32 + 2) * (2^32 - 1) = 2^64 + 2^32 - 2. Kept in 64 bits it becomes 2^32 -
    // 2 = 0xFFFFFFFE, exactly this data size, so a plain comparison of the wrapped product would
    // accept the header.
    Put32(wraps, 16, 0xFFFFFFFEu); // data size
    Put32(wraps, 28, 0xFFFFFFFFu); // row pitch
    Put32(wraps, 32, 3);           // row extra: 2^32 + 2 bytes a row
    Put32(wraps, 44, 0x80000000u); // y min and y max: a window 2^32 - 1 rows high
    Put32(wraps, 52, 0x7FFFFFFFu);
    EXPECT_FALSE(RawParseHeader(wraps.data(), wraps.size(), h));

    // Targets of another form than the pixel type's receive nothing, and so does a pixel size
    // that is not the target's.
    ASSERT_TRUE(RawParseHeader(good.data(), good.size(), h));
    Target wrongDepth(4, 2, 2);
    RawDecode(good.data(), good.size(), h, wrongDepth.buf);
    EXPECT_EQ(wrongDepth.pixels, Bytes(wrongDepth.pixels.size(), 0xAA));
    Target three(4, 2, 1);
    three.buf.channels = 3;
    RawDecode(good.data(), good.size(), h, three.buf);
    EXPECT_EQ(three.pixels, Bytes(three.pixels.size(), 0xAA));
    // Altered after parsing, so the header check cannot catch it; RawDecode itself has to compare
    // it with the target's 4 bytes a pixel.
    h.pixelSize = 3;
    Target right(4, 2, 1);
    RawDecode(good.data(), good.size(), h, right.buf);
    EXPECT_EQ(right.pixels, Bytes(right.pixels.size(), 0xAA));
}

TEST(RawCodec, MetadataBlockBecomesTheValueAndBadSizesAreIgnored) {
    const std::string text = "{ Camera = \"A\", ISO = 800, Lens = { Focal = 35 } }";
    // Appends a metadata block to a complete 2 x 1 image: packed length, text length, then the
    // zlib stream. textSize is passed separately from body so that a case can declare a wrong
    // length.
    auto withMetadata = [&](uint32_t textSize, const std::string& body) {
        Bytes f = RawFile({2, 1, 1, 0});
        Put32(f, 704, 712);
        // The block's offset is the file's size at this moment, so it must be stored before
        // anything is appended.
        Put32(f, 708, uint32_t(f.size()));
        const Bytes packed = Compress(body.data(), body.size());
        Bytes block(8);
        Put32(block, 0, uint32_t(packed.size()));
        Put32(block, 4, textSize);
        f.insert(f.end(), block.begin(), block.end());
        f.insert(f.end(), packed.begin(), packed.end());
        return f;
    };
    Bytes f = withMetadata(uint32_t(text.size()), text);
    RawHeader h;
    ASSERT_TRUE(RawParseHeader(f.data(), f.size(), h));
    ScriptVal value;
    ASSERT_TRUE(RawReadMetadata(f.data(), f.size(), h, value));
    EXPECT_STREQ(value["Camera"].ToString(""), "A");
    EXPECT_EQ(value["Lens"]["Focal"].ToNumber(), 35);

    struct {
        const char* name;
        Bytes file;
    } refused[] = {
        {"text size 70000", withMetadata(70000, text)},
        {"text longer than its size", withMetadata(10, text)},
        {"a looping text", withMetadata(40, "(function() while true do end end)()")},
        {"a text that reads a file", withMetadata(40, "dofile('/etc/passwd')")},
        {"a block cut short",
         [&] {
             Bytes cut = withMetadata(uint32_t(text.size()), text);
             // The block still declares its full packed length, which now runs 3 bytes past the
             // end of the file.
             cut.resize(cut.size() - 3);
             return cut;
         }()},
    };
    for (const auto& c : refused) {
        RawHeader hr;
        ASSERT_TRUE(RawParseHeader(c.file.data(), c.file.size(), hr)) << c.name; // the image still loads
        // A value set beforehand shows that a refused block leaves the caller's value as it was.
        ScriptVal v = 1;
        EXPECT_FALSE(RawReadMetadata(c.file.data(), c.file.size(), hr, v)) << c.name;
        EXPECT_EQ(v.ToNumber(), 1) << c.name;
    }
}

// ---- MSK -----------------------------------------------------------------------------------------

Bytes MskFile(uint32_t width, uint32_t height, const std::vector<std::pair<uint16_t, uint32_t>>& runs) {
    // The header takes 16 bytes, and each run after it 6: a 2-byte label and a 4-byte count, both
    // lowest byte first. Label 7 with count 12 is 07 00 0C 00 00 00.
    Bytes f(16, 0);
    std::memcpy(f.data(), "MSK2", 4);
    Put32(f, 4, width);
    Put32(f, 8, height);
    for (const auto& [label, count] : runs) {
        f.push_back(uint8_t(label));
        f.push_back(uint8_t(label >> 8));
        for (int i = 0; i < 4; ++i)
            f.push_back(uint8_t(count >> (8 * i)));
    }
    return f;
}

std::vector<uint32_t> Paint(const Bytes& file, uint32_t width, int32_t height) {
    // The fill is a recognisable value, so a pixel that no run reached can be told from a painted
    // one.
    std::vector<uint32_t> pixels(size_t(width) * height, 0x12345678u);
    PixelBuf t;
    t.data = pixels.data();
    t.rowBytes = width * 4;
    t.width = width;
    t.height = height;
    MskDecode(file.data(), file.size(), t);
    return pixels;
}

TEST(MskCodec, RunsPaintFixedColoursFromTheLastRowUp) {
    uint32_t w = 0, h = 0;
    const Bytes whole = MskFile(4, 3, {{7, 12}});
    ASSERT_TRUE(MskParseHeader(whole.data(), whole.size(), w, h));
    EXPECT_EQ(w, 4u);
    EXPECT_EQ(h, 3u);
    // The colour of label 7 is fixed for good: stored annotations and masks rely on it.
    EXPECT_EQ(MskLabelColour(7), 0xFFC57B14u);
    EXPECT_EQ(MskLabelColour(0) >> 24, 0xFFu);
    EXPECT_NE(MskLabelColour(0), MskLabelColour(1));
    EXPECT_EQ(Paint(whole, 4, 3), std::vector<uint32_t>(12, MskLabelColour(7)));

    // A run of 0 changes nothing; runs go on over row ends; runs past the image are ignored.
    const Bytes runs = MskFile(4, 3, {{1, 0}, {2, 6}, {3, 0}, {4, 100}});
    const std::vector<uint32_t> got = Paint(runs, 4, 3);
    const uint32_t c2 = MskLabelColour(2), c4 = MskLabelColour(4);
    // Painting starts at the left of the last row. The 6 pixels of label 2 fill that row and two
    // pixels of the row above; label 4 takes the remaining 6, and the other 94 of its 100 are
    // dropped.
    EXPECT_EQ(got, (std::vector<uint32_t>{c4, c4, c4, c4, c2, c2, c4, c4, c2, c2, c2, c2}));
    const Bytes zero = MskFile(4, 3, {{9, 0}});
    EXPECT_EQ(Paint(zero, 4, 3), std::vector<uint32_t>(12, 0x12345678u));

    // Wrong magic; 16-bit targets receive nothing.
    Bytes bad = whole;
    bad[3] = '1';
    EXPECT_FALSE(MskParseHeader(bad.data(), bad.size(), w, h));
    // Eight words are 32 bytes: two rows of two pixels at four 16-bit channels each, matching the
    // rowBytes of 16.
    std::vector<uint32_t> wide(8, 5);
    PixelBuf t;
    t.data = wide.data();
    t.rowBytes = 16;
    t.width = 2;
    t.height = 2;
    t.depth = 16;
    MskDecode(whole.data(), whole.size(), t);
    EXPECT_EQ(wide, std::vector<uint32_t>(8, 5));
}

} // namespace
