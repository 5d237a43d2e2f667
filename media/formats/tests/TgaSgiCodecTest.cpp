/*
 * Runs the TGA and SGI decoders on files assembled byte by byte in memory, so that the expected
 * pixels follow directly from the bytes written. A builder makes the header, the test appends
 * pixel data or packets, and the parsed header is then handed to the decoder together with the
 * same block and size; decoding depends on that earlier parse. Targets are filled with a known
 * value beforehand, which separates pixels the decoder wrote from those it left alone. Error
 * messages go to standard output, so the tests that check them capture it around the calls.
 */
#include "media/formats/TgaSgiCodec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Lays out the 18 bytes of a TGA header. Two-byte fields are stored low byte first: a mapFirst of
// 200 becomes 0xC8, 0x00. The ID length in byte 0 and the origin in bytes 8 to 11 stay zero;
// withData below overwrites byte 0 where a test needs an ID.
Bytes TgaHeaderBytes(uint8_t imageType, uint16_t width, uint16_t height, uint8_t pixelBits,
                     uint8_t descriptor, uint8_t mapType = 0, uint16_t mapFirst = 0, uint16_t mapLength = 0,
                     uint8_t mapBits = 0) {
    return Bytes{0,
                 mapType,
                 imageType,
                 uint8_t(mapFirst),
                 uint8_t(mapFirst >> 8),
                 uint8_t(mapLength),
                 uint8_t(mapLength >> 8),
                 mapBits,
                 0,
                 0,
                 0,
                 0,
                 uint8_t(width),
                 uint8_t(width >> 8),
                 uint8_t(height),
                 uint8_t(height >> 8),
                 pixelBits,
                 descriptor};
}

// An 8-bit, four-channel target that owns its pixels. buf points into the vector, so the object
// may be moved, which keeps the vector's storage, but a copy's buf would still refer to the first
// object's bytes. The layout starts blue first, as the TGA tests expect; SGI tests replace it.
struct Rgba8 {
    std::vector<uint8_t> pixels;
    PixelBuf buf;
    Rgba8(uint32_t width, int32_t height, uint8_t fill = 0x11) : pixels(size_t(width) * height * 4, fill) {
        buf.data = pixels.data();
        buf.rowBytes = width * 4;
        buf.width = width;
        buf.height = height;
        buf.depth = 8;
        buf.channels = 4;
        buf.layout = kLayoutTopFirst | kLayoutBlueFirst;
    }
    // Rows count from the start of memory, whatever order the file stored them in. In a target 3
    // wide, pixel (1, 1) starts at byte (3 + 1) * 4 = 16, and its four bytes come back in stored
    // order.
    Bytes Pixel(uint32_t x, uint32_t y) const {
        const size_t at = (size_t(y) * buf.width + x) * 4;
        return Bytes(pixels.begin() + long(at), pixels.begin() + long(at + 4));
    }
};

// Parses and decodes in one capture, so printed holds the messages of both steps. The target's
// size comes from the caller and not from the header, which lets tests pass headers with
// impossible dimensions. The palette is dropped; tests that look at it call the codec themselves.
Rgba8 DecodeTga(const Bytes& file, uint32_t width, int32_t height, std::string* printed = nullptr) {
    TgaHeader h;
    Rgba8 target(width, height);
    uint32_t palette[256];
    testing::internal::CaptureStdout();
    TgaParseHeader(file.data(), file.size(), h);
    TgaDecode(file.data(), file.size(), h, target.buf, palette);
    const std::string out = testing::internal::GetCapturedStdout();
    if (printed) *printed = out;
    return target;
}

TEST(TgaCodec, RowOrderFollowsDescriptorBitFive) {
    // 32-bit, 1 x 2: file row 0 is (1,2,3,4), row 1 (5,6,7,8).
    for (uint8_t descriptor : {0x08, 0x28}) {
        Bytes f = TgaHeaderBytes(2, 1, 2, 32, descriptor);
        f.insert(f.end(), {1, 2, 3, 4, 5, 6, 7, 8});
        const Rgba8 t = DecodeTga(f, 1, 2);
        // With 0x28 bit 5 is set and file row 0 lands in memory row 0; with 0x08 it is clear and
        // file row 0 lands in row 1. The low four bits, 8 in both, give the alpha depth.
        const bool topFirst = descriptor & 0x20;
        EXPECT_EQ(t.Pixel(0, topFirst ? 0 : 1), (Bytes{1, 2, 3, 4})) << int(descriptor);
        EXPECT_EQ(t.Pixel(0, topFirst ? 1 : 0), (Bytes{5, 6, 7, 8})) << int(descriptor);
    }
}

TEST(TgaCodec, RunLengthPacketsCarryOverRowEndsAnd24BitGetsOpaqueAlpha) {
    // 24-bit, 3 x 2, top first: a repeat packet of 4 pixels spans the row end, then 2 literals.
    Bytes f = TgaHeaderBytes(10, 3, 2, 24, 0x20);
    // 0x83 has the high bit set, so it repeats one colour 3 + 1 = 4 times: three pixels fill row 0
    // and the fourth is (0, 1). 0x01 then announces 1 + 1 = 2 literal pixels, which finish row 1.
    f.insert(f.end(), {0x83, 10, 20, 30, 0x01, 1, 2, 3, 4, 5, 6});
    TgaHeader h;
    TgaParseHeader(f.data(), f.size(), h);
    EXPECT_TRUE(h.runLength);
    const Rgba8 t = DecodeTga(f, 3, 2);
    for (uint32_t x = 0; x < 3; ++x)
        EXPECT_EQ(t.Pixel(x, 0), (Bytes{10, 20, 30, 255})) << x;
    EXPECT_EQ(t.Pixel(0, 1), (Bytes{10, 20, 30, 255}));
    EXPECT_EQ(t.Pixel(1, 1), (Bytes{1, 2, 3, 255}));
    EXPECT_EQ(t.Pixel(2, 1), (Bytes{4, 5, 6, 255}));
    TgaHeader plain;
    Bytes type2 = TgaHeaderBytes(2, 3, 2, 24, 0);
    TgaParseHeader(type2.data(), type2.size(), plain);
    EXPECT_FALSE(plain.runLength);
}

TEST(TgaCodec, ColourMapsOfEveryEntrySizeAndOnePastTheTable) {
    // How an entry widens to 32 bits: 8 bits are repeated in all four bytes, alpha included; 16
    // bits are read low byte first as 0x7C1F, and each 5-bit field moves up by 3, so 31 becomes
    // 0xF8; 24 bits get alpha 0xFF; 32 bits keep their own alpha.
    struct {
        uint8_t bits;
        Bytes entry;
        uint32_t colour;
    } sizes[] = {
        {8, {0x40}, 0x40404040u},
        {16, {0x1F, 0x7C}, 0xFFF800F8u}, // red and blue fields set, green clear
        {24, {1, 2, 3}, 0xFF030201u},
        {32, {1, 2, 3, 4}, 0x04030201u},
    };
    for (const auto& s : sizes) {
        // The map starts at index 5 and has two entries, so only palette[5] and palette[6] take
        // the colour. The palette array is not initialised here, so the zeros wanted at 4 and 7
        // must come from the decoder.
        Bytes f = TgaHeaderBytes(1, 1, 1, 8, 0x20, 1, 5, 2, s.bits);
        for (int i = 0; i < 2; ++i)
            f.insert(f.end(), s.entry.begin(), s.entry.end());
        f.push_back(9); // the index pixel
        TgaHeader h;
        TgaParseHeader(f.data(), f.size(), h);
        Rgba8 t(1, 1);
        uint32_t palette[256];
        TgaDecode(f.data(), f.size(), h, t.buf, palette);
        EXPECT_EQ(palette[4], 0u) << int(s.bits);
        EXPECT_EQ(palette[5], s.colour) << int(s.bits);
        EXPECT_EQ(palette[6], s.colour) << int(s.bits);
        EXPECT_EQ(palette[7], 0u) << int(s.bits);
        // Indices convert as grey.
        EXPECT_EQ(t.Pixel(0, 0), (Bytes{9, 9, 9, 255})) << int(s.bits);
    }
    // First index 200 and 100 entries: 56 fill the table, 44 are read and dropped, and the
    // pixels after the map are where they belong.
    Bytes f = TgaHeaderBytes(1, 1, 1, 8, 0x20, 1, 200, 100, 24);
    // Entry i has i as its blue byte, so palette[200 + i] shows which entry reached it: the last
    // slot, 255, must hold entry 55.
    for (int i = 0; i < 100; ++i)
        f.insert(f.end(), {uint8_t(i), 0, 0});
    // The pixel lies behind all 300 map bytes. A decoder that skipped only the 56 entries it kept
    // would read 56 here instead of 77.
    f.push_back(77);
    std::string printed;
    TgaHeader h;
    testing::internal::CaptureStdout();
    TgaParseHeader(f.data(), f.size(), h);
    printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("ERROR: colormapped image has > 256 colors\n"), std::string::npos);
    std::vector<uint32_t> palette(256 + 64, 0xDEADBEEFu); // a guard past the table
    Rgba8 t(1, 1);
    TgaDecode(f.data(), f.size(), h, t.buf, palette.data());
    EXPECT_EQ(palette[255], 0xFF000000u | 55);
    for (size_t i = 256; i < palette.size(); ++i)
        ASSERT_EQ(palette[i], 0xDEADBEEFu) << i;
    EXPECT_EQ(t.Pixel(0, 0), (Bytes{77, 77, 77, 255}));
}

TEST(TgaCodec, HeaderMessages) {
    // Each header breaks one rule: a width of 0, a colour-mapped type without a map, grey at 16
    // bits, an image type with no decoder, and map entries of 5 bits.
    struct {
        Bytes header;
        const char* message;
    } cases[] = {
        {TgaHeaderBytes(2, 0, 4, 24, 0), "ERROR: tga illegal dimensions!\n"},
        {TgaHeaderBytes(1, 2, 2, 8, 0), "ERROR: colormapped tga image has no palette\n"},
        {TgaHeaderBytes(3, 2, 2, 16, 0), "mono image is not 8 bits/pixel.\n"},
        {TgaHeaderBytes(5, 2, 2, 24, 0), "targa unsupported format\n"},
        {TgaHeaderBytes(2, 2, 2, 24, 0, 1, 0, 2, 5), "bad colormap depth\n"},
    };
    for (const auto& c : cases) {
        std::string printed;
        DecodeTga(c.header, 2, 2, &printed); // a file of its header only: pixels read as zero
        EXPECT_NE(printed.find(c.message), std::string::npos) << c.message << " in: " << printed;
    }
}

// The pixels a header claims are checked against the bytes after its header, ID and colour map
// before anything is decoded: a file too short for its claim is damaged.
TEST(TgaCodec, FilesShorterThanTheirClaimAreRefusedAsDamaged) {
    // Sets the ID length and appends room for the ID plus the given number of bytes. That number
    // counts colour map and pixels together, which is why the mapped cases below pass 12 + 4: four
    // 3-byte entries, then four index pixels.
    auto withData = [](Bytes header, size_t bytes, uint8_t idLength = 0) {
        header[0] = idLength;
        header.resize(header.size() + idLength + bytes, 0x80);
        return header;
    };
    // The limits in numbers: 3 x 2 pixels of 3 bytes need 18. For run-length data only the best
    // case counts: a 32-bit packet takes 5 bytes and covers at most 128 pixels, so 5 bytes pass
    // for 128 and fail for 129. The 0x80 filler would really decode to single pixels, so the check
    // goes by size and does not walk the packets.
    struct {
        const char* what;
        Bytes file;
        const char* message; // nullptr: the file holds its claim
    } cases[] = {
        {"uncompressed, exactly", withData(TgaHeaderBytes(2, 3, 2, 24, 0), 18), nullptr},
        {"uncompressed, one byte short", withData(TgaHeaderBytes(2, 3, 2, 24, 0), 17),
         "ERROR: tga file is damaged: its 17 bytes of pixel data cannot hold the 3 x 2 pixels its header "
         "claims\n"},
        {"ID and colour map before the pixels",
         withData(TgaHeaderBytes(1, 2, 2, 8, 0, 1, 0, 4, 24), 12 + 4, 5), nullptr},
        {"ID and colour map, one byte short", withData(TgaHeaderBytes(1, 2, 2, 8, 0, 1, 0, 4, 24), 12 + 3, 5),
         "cannot hold the 2 x 2 pixels"},
        {"run-length, one packet of 128", withData(TgaHeaderBytes(10, 128, 1, 32, 0), 5), nullptr},
        {"run-length, 129 pixels from one packet", withData(TgaHeaderBytes(10, 129, 1, 32, 0), 5),
         "cannot hold the 129 x 1 pixels"},
        {"a huge claim in a header alone", TgaHeaderBytes(10, 9509, 9509, 24, 0),
         "cannot hold the 9509 x 9509"},
        {"pixels of no whole byte", withData(TgaHeaderBytes(2, 2, 2, 0, 0), 64),
         "ERROR: tga pixels of 0 bits are not supported\n"},
    };
    for (const auto& c : cases) {
        TgaHeader h;
        testing::internal::CaptureStdout();
        TgaParseHeader(c.file.data(), c.file.size(), h);
        // Takes the size of the whole file, not of the pixel data, and needs the header filled by
        // TgaParseHeader first.
        const bool holds = TgaDataHolds(h, c.file.size());
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(holds, c.message == nullptr) << c.what;
        if (c.message)
            EXPECT_NE(printed.find(c.message), std::string::npos) << c.what << ": " << printed;
        else
            EXPECT_EQ(printed.find("ERROR: tga"), std::string::npos) << c.what << ": " << printed;
    }
}

// A run-length file whose data ends inside a row decodes what it holds and zeros after it.
TEST(TgaCodec, RunLengthDataThatEndsInsideARowLeavesZeros) {
    Bytes f = TgaHeaderBytes(10, 3, 2, 32, 0x20);
    f.insert(f.end(), {0x81, 1, 2, 3, 4}); // a repeat of 2: the third pixel of the first row is missing
    // The target starts at 0x11, so zeros mean the decoder cleared the rest itself. TgaDataHolds
    // could not stop this file: going by size, its 5 bytes might cover 128 pixels.
    const Rgba8 t = DecodeTga(f, 3, 2);
    EXPECT_EQ(t.Pixel(1, 0), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(t.Pixel(2, 0), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(t.Pixel(0, 1), (Bytes{0, 0, 0, 0}));
}

// ---- SGI -----------------------------------------------------------------------------------------

Bytes SgiHeaderBytes(uint8_t storage, uint8_t bpc, uint16_t width, uint16_t height, uint16_t z) {
    // SGI fields are stored high byte first, and pixel data or row tables begin after these 512
    // bytes. The dimension count in byte 5 is 3 for every file built here.
    Bytes f(512, 0);
    f[0] = 0x01;
    f[1] = 0xDA;
    f[2] = storage;
    f[3] = bpc;
    f[5] = 3;
    f[6] = uint8_t(width >> 8);
    f[7] = uint8_t(width);
    f[8] = uint8_t(height >> 8);
    f[9] = uint8_t(height);
    f[10] = uint8_t(z >> 8);
    f[11] = uint8_t(z);
    return f;
}

// Each coordinate has its own decimal place, so a wrong value tells where it came from: x 2, y 1,
// channel 3 gives 2137. Files of 8 bits keep only the low byte, 89 in that case.
uint16_t Sample(uint32_t x, uint32_t y, uint32_t c) {
    return uint16_t(x * 1000 + y * 100 + c * 10 + 7);
}

// A verbatim file, planes one after another, bottom row first as SGI stores them.
Bytes SgiVerbatim(uint8_t bpc, uint16_t w, uint16_t h, uint16_t z) {
    Bytes f = SgiHeaderBytes(0, bpc, w, h, z);
    for (uint32_t c = 0; c < z; ++c)
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                // Two-byte samples go high byte first. One-byte files store just the low byte, and
                // the tests compare against the same cut value.
                const uint16_t v = Sample(x, y, c);
                if (bpc == 2) f.push_back(uint8_t(v >> 8));
                f.push_back(uint8_t(v));
            }
    return f;
}

// The same image run-length encoded: each row one literal packet of 2 then repeats of 1.
Bytes SgiRunLength(uint16_t w, uint16_t h, uint16_t z) {
    // Two tables of 4-byte entries follow the header, one for row starts and one for row lengths,
    // hence 8 bytes for each row of each channel. Only the starts are filled in; the lengths stay
    // zero, so these files decode only with a reader that does not depend on them.
    Bytes f = SgiHeaderBytes(1, 2, w, h, z);
    const size_t tables = size_t(h) * z * 8;
    f.resize(512 + tables, 0);
    for (uint32_t c = 0; c < z; ++c)
        for (uint32_t y = 0; y < h; ++y) {
            // The row begins at the current end of the file. Its table slot is y + c * h: with 3
            // rows, row 2 of channel 1 uses slot 5, at byte 512 + 20 = 532.
            const uint32_t at = uint32_t(f.size());
            const size_t entry = 512 + 4 * (y + c * h);
            f[entry] = uint8_t(at >> 24);
            f[entry + 1] = uint8_t(at >> 16);
            f[entry + 2] = uint8_t(at >> 8);
            f[entry + 3] = uint8_t(at);
            auto word = [&](uint16_t v) {
                f.push_back(uint8_t(v >> 8));
                f.push_back(uint8_t(v));
            };
            // In SGI data the high bit marks literals, the reverse of TGA. The row is one literal
            // packet of 2, then one repeat of 1 for each further pixel, and a zero count ends it.
            // Packet heads are 16-bit words like the samples, and w must be at least 2.
            word(0x80 | 2);
            word(Sample(0, y, c));
            word(Sample(1, y, c));
            for (uint32_t x = 2; x < w; ++x) {
                word(1);
                word(Sample(x, y, c));
            }
            word(0);
        }
    return f;
}

// The 16-bit counterpart of Rgba8, red first, with the same rule that buf points into pixels.
// rowBytes counts bytes, so it is width * 8, while the vector counts samples.
struct Rgba16 {
    std::vector<uint16_t> pixels;
    PixelBuf buf;
    Rgba16(uint32_t width, int32_t height) : pixels(size_t(width) * height * 4, 0x4444) {
        buf.data = pixels.data();
        buf.rowBytes = width * 8;
        buf.width = width;
        buf.height = height;
        buf.depth = 16;
        buf.channels = 4;
        buf.layout = kLayoutTopFirst | kLayoutRedFirst;
    }
};

TEST(SgiCodec, VerbatimBytesLandBottomRowFirstWithAlphaKept) {
    const Bytes f = SgiVerbatim(1, 3, 2, 3);
    SgiHeader h;
    ASSERT_TRUE(SgiParseHeader(f.data(), f.size(), h));
    EXPECT_EQ(h.channels, 3u);
    EXPECT_EQ(h.depth, 8);
    Rgba8 t(3, 2);
    // SGI output follows the target's channel order, and Rgba8 starts blue first, so red first has
    // to be set before decoding.
    t.buf.layout = kLayoutTopFirst | kLayoutRedFirst;
    SgiDecode(f.data(), f.size(), h, t.buf);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x)
            EXPECT_EQ(t.Pixel(x, 1 - y), (Bytes{uint8_t(Sample(x, y, 0)), uint8_t(Sample(x, y, 1)),
                                                uint8_t(Sample(x, y, 2)), 0x11}))
                << x << "," << y;
}

TEST(SgiCodec, SixteenBitRunLengthAndVerbatimDecodeAlikeAndTwice) {
    const Bytes verbatim = SgiVerbatim(2, 4, 3, 4), packed = SgiRunLength(4, 3, 4);
    const Bytes packedCopy = packed;
    std::vector<uint16_t> results[3];
    // Pass 0 decodes the verbatim file and passes 1 and 2 the same packed block. A decoder that
    // swapped bytes inside its input would spoil the third result.
    for (int i = 0; i < 3; ++i) {
        const Bytes& f = i == 0 ? verbatim : packed;
        SgiHeader h;
        ASSERT_TRUE(SgiParseHeader(f.data(), f.size(), h));
        EXPECT_EQ(h.storage, i == 0 ? 0 : 1);
        Rgba16 t(4, 3);
        SgiDecode(f.data(), f.size(), h, t.buf);
        results[i] = t.pixels;
    }
    // Memory row 0 is the file's last row, y = 2, so the first pixel starts with 207 and its
    // fourth channel is 237.
    EXPECT_EQ(results[0][0], Sample(0, 2, 0));
    EXPECT_EQ(results[0][3], Sample(0, 2, 3));
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[1], results[2]);
    EXPECT_EQ(packed, packedCopy); // the block is never changed
}

TEST(SgiCodec, FilesCutInsideTheirPlanesDecodeOnlyWholeRows) {
    // 2 x 3, three planes of 6 bytes: cut in the last plane's second row.
    Bytes f = SgiVerbatim(1, 2, 3, 3);
    // The last plane keeps its row 0 and one byte of row 1. Row 1 is complete in the first two
    // planes, but a row counts only when every plane has it, so just file row 0, memory row 2, is
    // written.
    f.resize(512 + 6 + 6 + 3);
    SgiHeader h;
    ASSERT_TRUE(SgiParseHeader(f.data(), f.size(), h));
    Rgba8 t(2, 3);
    t.buf.layout = kLayoutTopFirst | kLayoutRedFirst;
    SgiDecode(f.data(), f.size(), h, t.buf);
    EXPECT_EQ(t.Pixel(1, 2),
              (Bytes{uint8_t(Sample(1, 0, 0)), uint8_t(Sample(1, 0, 1)), uint8_t(Sample(1, 0, 2)), 0x11}));
    EXPECT_EQ(t.Pixel(0, 1), Bytes(4, 0x11));
    EXPECT_EQ(t.Pixel(0, 0), Bytes(4, 0x11));

    // Three bytes per channel: the message, and nothing decoded.
    Bytes odd = SgiVerbatim(1, 2, 2, 3);
    // The header still parses: an odd sample size is only reported there, and the decoder is what
    // must leave the target alone.
    odd[3] = 3;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(SgiParseHeader(odd.data(), odd.size(), h));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid bytes per pixel (3 bytes) \n");
    Rgba8 none(2, 2);
    SgiDecode(odd.data(), odd.size(), h, none.buf);
    EXPECT_EQ(none.pixels, Bytes(16, 0x11));
    // Not SGI: short or another magic.
    EXPECT_FALSE(SgiParseHeader(odd.data(), 511, h));
    odd[1] = 0xDB;
    EXPECT_FALSE(SgiParseHeader(odd.data(), odd.size(), h));
}

} // namespace
