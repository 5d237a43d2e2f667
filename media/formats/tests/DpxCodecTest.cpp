/*
 * Builds DPX and Cineon files byte by byte in memory, runs them through the header parser and the
 * pixel decoder, and compares fields, script tables and pixels with values worked out by hand.
 * Bytes and the two header helpers produce a plausible minimal file, each test then overwrites the
 * bytes it is about, and Parse yields the magic, the image fields and the metadata that DpxDecode
 * and the checks need. The later tests go the other way: they build a header or a whole file from
 * an image and compare it with a byte table or read it back. Many targets are filled with a marker
 * value first, so that samples the decoder leaves alone can be told from samples it writes.
 */
#include "media/formats/DpxCodec.h"
#include "media/formats/PixelConvert.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A growable byte image with fields of either byte order.
struct Bytes {
    std::vector<uint8_t> b;
    // Set once for the whole image, so the magic, the header fields and the samples agree on one
    // byte order.
    bool big = true;
    explicit Bytes(size_t n, bool bigEndian = true) : b(n, 0), big(bigEndian) {}
    // Grows the image first, so a field may be written past the current end. 0xFFE00010 is stored
    // as FF E0 00 10 when big is set and as 10 00 E0 FF otherwise.
    void U32(size_t at, uint32_t v) {
        Grow(at + 4);
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(big ? v >> (24 - 8 * i) : v >> (8 * i));
    }
    // The high byte goes first for big-endian: 0x1234 becomes 12 34, or 34 12 for little-endian.
    void U16(size_t at, uint16_t v) {
        Grow(at + 2);
        b[at + (big ? 0 : 1)] = uint8_t(v >> 8);
        b[at + (big ? 1 : 0)] = uint8_t(v);
    }
    // Stores the float's bit pattern through U32, so floats follow the file's byte order as well.
    void F32(size_t at, float f) { U32(at, std::bit_cast<uint32_t>(f)); }
    // Copies the characters alone, untouched by byte order and without a terminator. The zero that
    // ends a field is the one already in the image, so a shorter text over a longer one would
    // leave the old tail behind.
    void Text(size_t at, const std::string& s) {
        Grow(at + s.size());
        std::memcpy(b.data() + at, s.data(), s.size());
    }
    // Extends with zeros and never shortens. Tests that need a file to end early resize b
    // themselves.
    void Grow(size_t n) {
        if (b.size() < n) b.resize(n, 0);
    }
};

// A DPX header of one element at data offset 1920; pixels follow as the test appends them.
Bytes DpxHeader(bool big, uint32_t width, uint32_t height, uint8_t depth, uint8_t descriptor = 50,
                uint16_t elements = 1) {
    // Exactly the header and no pixels: a test must append a body large enough for width, height
    // and depth, or the parser's size check clears the image fields.
    Bytes f(1920, big);
    f.Text(0, big ? "SDPX" : "XPDS");
    f.U32(4, 1920);
    f.U16(770, elements);
    f.U32(772, width);
    f.U32(776, height);
    // Descriptor and depth are single bytes, so they are stored directly and read the same in both
    // byte orders.
    f.b[800] = descriptor;
    f.b[803] = depth;
    // "Not set" for the position fields, as most writers leave them.
    for (size_t at = 1408; at <= 1428; at += 4)
        f.U32(at, 0xFFFFFFFFu);
    return f;
}

// The Cineon counterpart of DpxHeader: 1024 bytes, with the data offset at 4 pointing just past
// them. Channel count and depth are single bytes here too.
Bytes CineonHeader(bool big, uint32_t width, uint32_t height, uint8_t depth = 10, uint8_t channels = 3) {
    Bytes f(1024, big);
    f.U32(0, 0x802A5FD7u); // written in the file's order: 80 2A 5F D7 big-endian
    f.U32(4, 1024);
    f.b[193] = channels;
    f.b[198] = depth;
    f.U32(200, width);
    f.U32(204, height);
    // Eight floats, the white point at 420 and the chroma values up to 448, get all bits set. That
    // pattern is a NaN, so a test has to write the ones it wants read as numbers.
    for (size_t at = 420; at <= 448; at += 4)
        f.U32(at, 0xFFFFFFFFu);
    // The gamma field starts out unset in the same way.
    f.U32(980, 0xFFFFFFFFu);
    return f;
}

// Packs red into bits 31 to 22, green into 21 to 12 and blue into 11 to 2, leaving the low two
// bits zero. Nothing is masked, so each value must be at most 1023 or it spills into its
// neighbour. Word10(1023, 512, 4) is 0xFFE00010.
uint32_t Word10(uint32_t r, uint32_t g, uint32_t b) {
    return r << 22 | g << 12 | b << 2;
}

struct Parsed {
    DpxMagic magic;
    DpxImageFields fields;
    // Only data is created as a table here; schema starts with its default value and is handed to
    // the parser the same way.
    ScriptVal data{SVT_Table}, schema;
};

// Follows the order a reader needs: the magic comes first, because the header's length and byte
// order depend on it. The file must hold at least the four magic bytes. memorySize is passed on
// separately so that a test can state a size other than the file's own.
Parsed Parse(const std::vector<uint8_t>& file, uint64_t memorySize) {
    Parsed p;
    p.magic = DpxReadMagic(file.data());
    // A zero-filled buffer of the format's full header length, so the parser can read any header
    // field even if the file is shorter. The copy is capped at the smaller of the two sizes.
    std::vector<uint8_t> header(DpxHeaderBytes(p.magic.format), 0);
    std::memcpy(header.data(), file.data(), std::min(header.size(), file.size()));
    DpxParseHeader(header.data(), p.magic.format, p.magic.swap, memorySize, p.fields, &p.data, &p.schema);
    return p;
}
// The usual case: the size the parser checks against is the real length of the file, header
// included.
Parsed Parse(const std::vector<uint8_t>& file) {
    return Parse(file, file.size());
}

// Reads a two-element script table, whose indices start at 1. A missing entry becomes an empty
// vector, so "no entry" can be compared like any other expected value.
std::vector<double> Numbers(const ScriptVal& pair) {
    if (!pair.IsTable()) return {};
    return {pair[1.0].ToNumber(), pair[2.0].ToNumber()};
}

// The byte order is derived from the way the magic is spelled. swap is expected for the big-endian
// spelling, which suits a little-endian host, and an unknown magic gives DpxFormat_None with no
// swap.
TEST(DpxCodec, MagicNumbersGiveFormatAndByteOrder) {
    struct {
        uint8_t bytes[4];
        DpxFormat format;
        bool swap;
    } cases[] = {
        {{'S', 'D', 'P', 'X'}, DpxFormat_Dpx, true},
        {{'X', 'P', 'D', 'S'}, DpxFormat_Dpx, false},
        {{0x80, 0x2A, 0x5F, 0xD7}, DpxFormat_Cineon, true},
        {{0xD7, 0x5F, 0x2A, 0x80}, DpxFormat_Cineon, false},
        {{'S', 'D', 'P', 'Y'}, DpxFormat_None, false},
    };
    for (const auto& c : cases) {
        const DpxMagic m = DpxReadMagic(c.bytes);
        EXPECT_EQ(m.format, c.format);
        EXPECT_EQ(m.swap, c.swap);
    }
}

// The 10-bit words of one 3 × 2 image, and what each target depth makes of them.
const uint32_t kWords[6] = {Word10(1023, 512, 0), Word10(0, 1023, 512), Word10(4, 8, 1020),
                            Word10(1, 2, 3),      Word10(512, 0, 1023), Word10(300, 600, 900)};

// Writes the six words through U32, so both variants hold the same pixel values and differ only in
// the order of bytes within each word.
std::vector<uint8_t> TenBitFile(bool big) {
    Bytes f = DpxHeader(big, 3, 2, 10);
    for (int i = 0; i < 6; ++i)
        f.U32(1920 + 4 * i, kWords[i]);
    return f.b;
}

TEST(DpxCodec, TenBitWordsDecodeToEachTargetDepthInBothByteOrders) {
    for (bool big : {true, false}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        const std::vector<uint8_t> file = TenBitFile(big);
        const Parsed p = Parse(file);
        ASSERT_EQ(p.fields.width, 3u);
        ASSERT_EQ(p.fields.height, 2u);
        ASSERT_EQ(p.fields.depth, 10);
        ASSERT_EQ(p.fields.channels, 3);
        ASSERT_EQ(p.fields.dataOffset, 1920u);

        // Depth 10: the file's words byte for byte.
        std::vector<uint8_t> words(6 * 4, 0xAA);
        // The target is given as data, bytes per row, width, height, depth and channels. Ten-bit
        // pixels take one 32-bit word, so a row of 3 is 12 bytes.
        ASSERT_TRUE(
            DpxDecode(file.data(), file.size(), p.fields, p.magic.swap, {words.data(), 12, 3, 2, 10, 3}));
        // Holds for little-endian files too: at equal depth the words are not brought into another
        // byte order.
        EXPECT_EQ(0, std::memcmp(words.data(), file.data() + 1920, words.size()));

        // Depth 16: R, G, B, 0 with v << 6 | v >> 4.
        std::vector<uint16_t> wide(6 * 4, 0x5555);
        ASSERT_TRUE(DpxDecode(file.data(), file.size(), p.fields, p.magic.swap,
                              {reinterpret_cast<uint8_t*>(wide.data()), 24, 3, 2, 16, 4}));
        // Repeating the top bits at the bottom maps the full range onto the full range: 1023 gives
        // 65472 | 63 = 65535, and 512 gives 32768 | 32 = 32800.
        EXPECT_EQ(wide[0], 65535);
        EXPECT_EQ(wide[1], 32800);
        EXPECT_EQ(wide[2], 0);
        EXPECT_EQ(wide[3], 0);
        for (int i = 0; i < 6; ++i) {
            const uint32_t w = kWords[i];
            for (int c = 0; c < 3; ++c) {
                // The shift is 22, 12 and 2 for red, green and blue, matching Word10.
                const uint32_t v = w >> (22 - 10 * c) & 0x3FF;
                EXPECT_EQ(wide[4 * i + c], uint16_t(v << 6 | v >> 4)) << "pixel " << i << " channel " << c;
            }
        }

        // Depth 8: B, G, R, 0 from the top 8 bits, whatever the byte order.
        std::vector<uint8_t> narrow(6 * 4, 0x55);
        ASSERT_TRUE(
            DpxDecode(file.data(), file.size(), p.fields, p.magic.swap, {narrow.data(), 12, 3, 2, 8, 4}));
        // The first word is red 1023, green 512, blue 0; dropping two bits gives 255, 128 and 0,
        // stored with blue first.
        EXPECT_EQ((std::vector<uint8_t>(narrow.begin(), narrow.begin() + 4)),
                  (std::vector<uint8_t>{0, 128, 255, 0}));
        for (int i = 0; i < 6; ++i) {
            const uint32_t w = kWords[i];
            EXPECT_EQ(narrow[4 * i + 0], (w >> 2 & 0x3FF) >> 2);
            EXPECT_EQ(narrow[4 * i + 1], (w >> 12 & 0x3FF) >> 2);
            // Red needs no mask, since only its ten bits are left after the shift by 22.
            EXPECT_EQ(narrow[4 * i + 2], (w >> 22) >> 2);
            // The fourth byte was 0x55 before, so the decoder does write it for 10-bit sources.
            EXPECT_EQ(narrow[4 * i + 3], 0);
        }
    }
}

TEST(DpxCodec, EightAndSixteenBitFilesDecodeByChannelsAndByteOrder) {
    struct {
        uint8_t depth, descriptor;
        bool big;
        std::vector<uint8_t> expected; // the first target pixel, bytes in memory order
    } cases[] = {
        // 8 bits: B, G, R with the fourth byte kept; little-endian files get the pixel reversed.
        {8, 50, true, {3, 2, 1, 0xEE}},
        {8, 51, true, {3, 2, 1, 4}},
        {8, 50, false, {0xEE, 1, 2, 3}},
        {8, 51, false, {4, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.descriptor) << (c.big ? " big" : " little"));
        Bytes f = DpxHeader(c.big, 1, 1, c.depth, c.descriptor);
        f.Text(1920, "\x01\x02\x03\x04");
        // Cuts the body to exactly one pixel: 3 bytes for descriptor 50, 4 for 51. The decoder
        // must therefore manage without a byte after a three-channel pixel.
        f.b.resize(1920 + (c.descriptor == 51 ? 4 : 3));
        const Parsed p = Parse(f.b);
        // The 0xEE marker shows what becomes of the fourth byte when the file has three channels.
        // It stays last for big-endian files and moves to the front for little-endian ones,
        // because all four bytes of the pixel are reversed.
        std::vector<uint8_t> target(4, 0xEE);
        ASSERT_TRUE(
            DpxDecode(f.b.data(), f.b.size(), p.fields, p.magic.swap, {target.data(), 4, 1, 1, 8, 4}));
        EXPECT_EQ(target, c.expected);
    }
    for (bool big : {true, false}) {
        for (uint8_t descriptor : {50, 51}) {
            const uint32_t channels = descriptor == 51 ? 4 : 3;
            Bytes f = DpxHeader(big, 1, 1, 16, descriptor);
            // Samples are 0x1234 times 1, 2, 3 and 4, written in the file's order. The target must
            // show the same numbers for both byte orders.
            for (uint32_t c = 0; c < channels; ++c)
                f.U16(1920 + 2 * c, uint16_t(0x1234 * (c + 1)));
            const Parsed p = Parse(f.b);
            uint16_t target[4] = {7, 7, 7, 7};
            ASSERT_TRUE(DpxDecode(f.b.data(), f.b.size(), p.fields, p.magic.swap,
                                  {reinterpret_cast<uint8_t*>(target), 8, 1, 1, 16, 4}));
            EXPECT_EQ(target[0], 0x1234);
            EXPECT_EQ(target[1], 0x2468);
            EXPECT_EQ(target[2], 0x369C);
            // With three channels the decoder leaves the fourth 16-bit sample alone, so the marker
            // 7 survives. This differs from 10-bit sources, where that sample becomes 0.
            EXPECT_EQ(target[3], channels == 4 ? 0x48D0 : 7);
        }
    }
}

// Eight-bit and 16-bit targets need four channels, and depth 32 is refused even with four. A
// refusal must come before any write.
TEST(DpxCodec, TargetsWithoutRoomForFourSamplesReceiveNothing) {
    const std::vector<uint8_t> file = TenBitFile(true);
    const Parsed p = Parse(file);
    struct {
        int32_t depth, channels;
    } refused[] = {{8, 3}, {16, 3}, {16, 1}, {32, 4}};
    for (const auto& t : refused) {
        std::vector<uint8_t> target(64, 0xAA);
        EXPECT_FALSE(DpxDecode(file.data(), file.size(), p.fields, true,
                               {target.data(), 24, 3, 2, t.depth, t.channels}));
        // Compares the whole buffer, including the bytes beyond the two rows of 24, so a single
        // stray write fails the test.
        EXPECT_EQ(target, std::vector<uint8_t>(64, 0xAA));
    }
    // A smaller target takes the overlapping rows and columns only.
    std::vector<uint8_t> small(8, 0xAA);
    // A target 1 wide and 2 high over an image of 3 × 2.
    ASSERT_TRUE(DpxDecode(file.data(), file.size(), p.fields, true, {small.data(), 4, 1, 2, 10, 3}));
    EXPECT_EQ(0, std::memcmp(small.data(), file.data() + 1920, 4));
    // The second target row comes from 12 bytes into the pixels: the step between source rows
    // follows the file's width of 3, not the target's width of 1.
    EXPECT_EQ(0, std::memcmp(small.data() + 4, file.data() + 1920 + 12, 4));
}

// In these cases the descriptor decides: 50 means three channels, 51 and 52 mean four, and three
// elements in place of one change nothing.
TEST(DpxCodec, ElementCountAndDescriptorGiveChannels) {
    struct {
        uint16_t elements;
        uint8_t descriptor;
        uint16_t channels;
    } cases[] = {{1, 50, 3}, {1, 51, 4}, {1, 52, 4}, {3, 50, 3}, {3, 52, 4}};
    for (const auto& c : cases) {
        Bytes f = DpxHeader(true, 2, 2, 10, c.descriptor, c.elements);
        // Four 10-bit pixels take 16 bytes. Without them the parser would reject the dimensions
        // and report 0 channels.
        f.Grow(1920 + 16);
        EXPECT_EQ(Parse(f.b).fields.channels, c.channels) << c.elements << " " << int(c.descriptor);
    }
}

TEST(DpxCodec, DpxTextFieldsAndTheirFallbacks) {
    Bytes f = DpxHeader(true, 1, 1, 10);
    // Room for the single 10-bit pixel, so the header is accepted.
    f.Grow(1924);
    f.Text(36, "shot_v001.0001.dpx");
    f.Text(136, "2024:01:02:03:04:05");
    f.Text(160, "Creator\xC3\xA9");     // a byte of 128 or more: no entry
    f.Text(260, std::string(200, 'P')); // the full field without a zero byte
    f.Text(460, "\xFF"
                "Copyright");    // starts with 0xFF: no entry
    f.Text(1556, "Scanner\x01"); // a control byte: no entry
    f.Text(1588, "SN-42");
    Parsed p = Parse(f.b);
    // The field at 1432 is still all zero here, so the name comes from the one at 36. The creation
    // time likewise falls back from 1532 to 136.
    EXPECT_STREQ(p.data["OriginalFilename"].ToString(""), "shot_v001.0001.dpx");
    EXPECT_STREQ(p.data["CreationTime"].ToString(""), "2024:01:02:03:04:05");
    EXPECT_TRUE(p.data["Creator"].IsNil());
    EXPECT_EQ(std::string(p.data["Project"].ToString("")), std::string(200, 'P'));
    EXPECT_TRUE(p.data["Copyright"].IsNil());
    EXPECT_TRUE(p.data["InputDevice"].IsNil());
    EXPECT_STREQ(p.data["InputSerial"].ToString(""), "SN-42");
    EXPECT_STREQ(p.schema["CreationTime"]["Type"].ToString(""), "Time");
    EXPECT_STREQ(p.schema["InputSerial"]["Name"].ToString(""), "Input Serial");

    // The source fields win over the fallbacks when usable.
    f.Text(1432, "scan.dpx");
    f.Text(1532, "1999:12:31:23:59:59");
    p = Parse(f.b);
    EXPECT_STREQ(p.data["OriginalFilename"].ToString(""), "scan.dpx");
    EXPECT_STREQ(p.data["CreationTime"].ToString(""), "1999:12:31:23:59:59");
}

// A centre within the size is read as integers and given as a fraction of it: 960 of 1920 and 540
// of 1080 make 0.5 and 0.5. Otherwise the same bits are tried as floats and kept as they are. The
// bits of 960.0f are 0x44700000, far above any plausible image size, which tells the two readings
// apart.
TEST(DpxCodec, OffsetCenterAndOriginalSize) {
    struct {
        const char* name;
        uint32_t xCentre, yCentre, xSize, ySize;
        std::vector<double> center; // empty: no entry
        bool centerIsFloat;
    } cases[] = {
        {"integer centre", 960, 540, 1920, 1080, {0.5, 0.5}, true},
        {"float centre",
         std::bit_cast<uint32_t>(960.0f),
         std::bit_cast<uint32_t>(540.5f),
         1920,
         1080,
         {960.0, 540.5},
         true},
        {"centre beyond the size: subnormal floats", 1, 1081, 1920, 1080, {}, false},
        {"unset size, float centre",
         std::bit_cast<uint32_t>(12.5f),
         0,
         0xFFFFFFFFu,
         0xFFFFFFFFu,
         {12.5, 0},
         true},
        {"NaN centre", 0x7FC00000u, 0, 1920, 1080, {}, false},
        {"unset y centre", 0, 0xFFFFFFFFu, 1920, 1080, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes f = DpxHeader(true, 1, 1, 10);
        // The body for one pixel, so the size check passes and the position fields are what the
        // test exercises.
        f.Grow(1924);
        f.U32(1408, 10);
        f.U32(1412, 20);
        f.U32(1416, c.xCentre);
        f.U32(1420, c.yCentre);
        f.U32(1424, c.xSize);
        f.U32(1428, c.ySize);
        const Parsed p = Parse(f.b);
        EXPECT_EQ(Numbers(p.data["Offset"]), (std::vector<double>{10, 20}));
        // Covers both outcomes, as Numbers returns an empty vector when there is no Center entry.
        EXPECT_EQ(Numbers(p.data["Center"]), c.center);
        if (c.xSize == 0xFFFFFFFFu)
            EXPECT_TRUE(p.data["OriginalSize"].IsNil());
        else
            EXPECT_EQ(Numbers(p.data["OriginalSize"]),
                      (std::vector<double>{double(c.xSize), double(c.ySize)}));
    }
    // A header that is all zero but for what a file pre-read takes gives {0, 0} three times.
    Bytes zero = DpxHeader(true, 1, 1, 10);
    // Replaces the "not set" pattern from DpxHeader with real zeros, which count as values.
    for (size_t at = 1408; at <= 1428; at += 4)
        zero.U32(at, 0);
    // The image has no pixels, and the memory size is given as 0 rather than the header's length.
    // With centre and size both zero, the centre must come out as 0 and not as the NaN of 0 / 0.
    const Parsed p = Parse(zero.b, 0);
    for (const char* key : {"Offset", "Center", "OriginalSize"})
        EXPECT_EQ(Numbers(p.data[key]), (std::vector<double>{0, 0})) << key;
}

// Date and time are separate fields, which the parser joins with a colon. The pair at 132 and 144
// is used while the one at 820 and 832 is empty.
TEST(DpxCodec, CineonCreationTimeFromOriginationThenFallback) {
    for (bool big : {true, false}) {
        Bytes f = CineonHeader(big, 1, 1);
        f.Grow(1028);
        f.Text(32, "file.cin");
        f.Text(132, "2001:02:03");
        f.Text(144, "04:05:06PST");
        Parsed p = Parse(f.b);
        EXPECT_TRUE(p.magic.format == DpxFormat_Cineon);
        // big equals swap here, as in the table of magic numbers.
        EXPECT_EQ(p.magic.swap, big);
        EXPECT_STREQ(p.data["CreationTime"].ToString(""), "2001:02:03:04:05:06PST");
        EXPECT_STREQ(p.data["OriginalFilename"].ToString(""), "file.cin");
        // A full-length date field has no zero byte: it is taken up to its length.
        f.Text(720, "orig.cin");
        // Twelve characters fill the field from 820 up to the time at 832. Reading on to the next
        // zero byte would put the time into the date as well.
        f.Text(820, "2020:10:11xy");
        f.Text(832, "12:13:14EST");
        p = Parse(f.b);
        EXPECT_STREQ(p.data["CreationTime"].ToString(""), "2020:10:11xy:12:13:14EST");
        EXPECT_STREQ(p.data["OriginalFilename"].ToString(""), "orig.cin");
        // The header leaves gamma unset, yet the schema still describes it.
        EXPECT_STREQ(p.schema["Gamma"]["Type"].ToString(""), "Float");
    }
}

// The bounds themselves are excluded. White x counts by magnitude, above about 1.19e-7 and below
// 10, so -0.3127 is kept. Gamma must lie between 0.0001 and 1000 with its sign, so -2.2 is
// dropped.
TEST(DpxCodec, CineonWhitePointChromaAndGammaBounds) {
    const float subnormal = std::bit_cast<float>(0x00000010u);
    struct {
        uint32_t whiteX;
        bool white;
    } whites[] = {
        {std::bit_cast<uint32_t>(1.1920929e-7f), false}, {std::bit_cast<uint32_t>(1.2e-7f), true},
        {std::bit_cast<uint32_t>(10.0f), false},         {std::bit_cast<uint32_t>(9.99f), true},
        {std::bit_cast<uint32_t>(-0.3127f), true},       {0xFFFFFFFFu, false},
        {std::bit_cast<uint32_t>(subnormal), false},
    };
    struct {
        float gamma;
        bool kept;
    } gammas[] = {{0.0001f, false}, {0.00011f, true},   {1000.0f, false}, {999.0f, true},
                  {0.0f, false},    {subnormal, false}, {2.2f, true},     {-2.2f, false}};
    for (bool big : {true, false}) {
        for (const auto& w : whites) {
            Bytes f = CineonHeader(big, 1, 1);
            f.Grow(1028);
            f.U32(420, w.whiteX);
            f.F32(424, 0.329f);
            f.U32(428, w.whiteX); // the chroma block passes the same test on red x
            // Blue y is valid in every case, and the chroma values between red x and blue y stay
            // NaN. Whether BlueChromaY appears thus depends on red x alone, which decides for the
            // whole block.
            f.F32(448, 0.06f);
            const Parsed p = Parse(f.b);
            EXPECT_EQ(p.data["WhitePointX"].IsNumber(), w.white) << std::hex << w.whiteX;
            EXPECT_EQ(p.data["BlueChromaY"].IsNumber(), w.white) << std::hex << w.whiteX;
            // Values are compared only where an entry is expected, and at float precision, since
            // that is what the file stores.
            if (w.white) {
                EXPECT_FLOAT_EQ(p.data["WhitePointY"].ToNumber(), 0.329f);
                EXPECT_FLOAT_EQ(p.data["BlueChromaY"].ToNumber(), 0.06f);
            }
        }
        for (const auto& g : gammas) {
            Bytes f = CineonHeader(big, 1, 1);
            f.Grow(1028);
            f.F32(980, g.gamma);
            const Parsed p = Parse(f.b);
            EXPECT_EQ(p.data["Gamma"].IsNumber(), g.kept) << g.gamma;
            if (g.kept) {
                EXPECT_FLOAT_EQ(p.data["Gamma"].ToNumber(), g.gamma);
            }
        }
    }
}

// Some cases have too few bytes: 4096 × 2160 ten-bit pixels need 35,389,440, but the body has
// 65,536. The two with 70,000 columns or rows do have their full 210,000 bytes, so there it is the
// dimension itself that is refused.
TEST(DpxCodec, ShortAndLyingHeadersDecodeNothing) {
    struct {
        const char* name;
        std::vector<uint8_t> file;
    } cases[] = {
        {"4K over a 64 KB body",
         [] {
             Bytes f = DpxHeader(true, 4096, 2160, 10);
             f.Grow(1920 + 65536);
             return f.b;
         }()},
        {"data offset past the end",
         [] {
             Bytes f = DpxHeader(true, 2, 2, 10);
             f.Grow(1920 + 16);
             // Puts the pixels 1 GiB into a file that is under 2 KB long, although the body would
             // be large enough for the image.
             f.U32(4, 1 << 30);
             return f.b;
         }()},
        {"one 10-bit row short",
         [] {
             Bytes f = DpxHeader(false, 4, 4, 10);
             // Four rows of 16 bytes make 64, and the body has 63. Together with the exact fit at
             // the end of the test, this pins the check to the byte.
             f.Grow(1920 + 16 * 4 - 1);
             return f.b;
         }()},
        {"70,000 pixels wide",
         [] {
             Bytes f = DpxHeader(true, 70000, 1, 8);
             f.Grow(1920 + 70000 * 3);
             return f.b;
         }()},
        {"Cineon over a short body",
         [] {
             Bytes f = CineonHeader(true, 2048, 1556);
             f.Grow(1024 + 4096);
             return f.b;
         }()},
        {"Cineon of 70,000 rows",
         [] {
             Bytes f = CineonHeader(false, 1, 70000, 8);
             f.Grow(1024 + 70000 * 3);
             return f.b;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The capture spans the parse alone and is fetched before the checks, so it holds what the
        // parser printed for this case.
        testing::internal::CaptureStdout();
        const Parsed p = Parse(c.file);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("WARNING: Weird .dpx file, dimension bigger than filesize\n"), std::string::npos);
        EXPECT_EQ(p.fields.width, 0u);
        EXPECT_EQ(p.fields.height, 0u);
        EXPECT_EQ(p.fields.depth, 0);
        EXPECT_EQ(p.fields.channels, 0);
        std::vector<uint8_t> target(64, 0xAA);
        // The target has an accepted shape, 4 × 4 with four 8-bit channels, so the refusal comes
        // from the cleared image fields.
        EXPECT_FALSE(
            DpxDecode(c.file.data(), c.file.size(), p.fields, p.magic.swap, {target.data(), 16, 4, 4, 8, 4}));
    }
    // An exact fit is accepted.
    Bytes f = DpxHeader(false, 4, 4, 10);
    f.Grow(1920 + 16 * 4);
    EXPECT_EQ(Parse(f.b).fields.width, 4u);
}

TEST(DpxCodec, WrittenHeaderMatchesTheTable) {
    // Not initialised on purpose of the comparison below: bytes outside the table must be zero, so
    // the builder has to write the gaps too.
    uint8_t h[1920];
    ASSERT_TRUE(DpxBuildHeader(h, 2, 1, "out.dpx"));
    // 1920 bytes of header and 4 for each of the two pixels.
    EXPECT_EQ(DpxFileBytes(2, 1), 1928u);
    // Every byte of the table; all others are zero.
    auto be = [](uint64_t v, int n) {
        std::vector<uint8_t> out;
        // Emits the most significant byte first: be(1928, 4) gives 00 00 07 88.
        for (int i = n - 1; i >= 0; --i)
            out.push_back(uint8_t(v >> (8 * i)));
        return out;
    };
    // Takes the length explicitly, so no terminator gets into the table.
    auto text = [](const char* s, size_t n) { return std::vector<uint8_t>(s, s + n); };
    const struct {
        size_t at;
        std::vector<uint8_t> bytes;
    } table[] = {
        {0, text("SDPX", 4)},
        {4, be(1920, 4)},
        {8, text("V1.0", 4)},
        {16, be(1928, 4)},
        {20, be(1, 4)},
        {24, be(1664, 4)},
        {28, be(384, 4)},
        {36, text("out.dpx", 7)},
        {136, text("23:00:00:EST", 12)},
        {660, be(0xFFFFFFFFu, 4)},
        {770, be(1, 2)},
        {772, be(2, 4)},
        {776, be(1, 4)},
        {792, be(1024, 4)},
        {796, be(std::bit_cast<uint32_t>(1024.0f), 4)},
        {800, {50, 2, 4, 10}},
        {804, be(1, 2)},
        {808, be(1920, 4)},
        {1432, text("out.dpx", 7)},
    };
    uint8_t expected[1920] = {};
    for (const auto& t : table)
        std::memcpy(expected + t.at, t.bytes.data(), t.bytes.size());
    // Compares one byte at a time so that a failure names the offset of the field that is wrong.
    for (size_t i = 0; i < 1920; ++i)
        EXPECT_EQ(h[i], expected[i]) << "offset " << i;

    // A name longer than the field keeps its last 99 bytes and a zero.
    const std::string longName = std::string(150, 'd') + "/shot.0001.dpx";
    ASSERT_TRUE(DpxBuildHeader(h, 2, 1, longName.c_str()));
    // Building a string from the pointer stops at the first zero, so this also checks that the
    // 100th byte of the field ends the name.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(h + 36)), longName.substr(longName.size() - 99));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(h + 1432)), longName.substr(longName.size() - 99));

    // The size field has 32 bits: a file past 4 GiB is refused.
    testing::internal::CaptureStdout();
    // 65536 × 16384 pixels of 4 bytes are exactly 2^32, and the header goes on top. One row fewer
    // gives 4,294,707,072 bytes, which still fits.
    EXPECT_FALSE(DpxBuildHeader(h, 65536, 16384, "big.dpx"));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR: "), std::string::npos);
    EXPECT_TRUE(DpxBuildHeader(h, 65536, 16383, "big.dpx"));
}

TEST(DpxCodec, WrittenHalfImageReadsBackAsTruncatedTenBitValues) {
    // A half RGBA image, 3 × 2, of values that halves hold exactly, labelled in either channel
    // order: the file's red, green and blue are the image's, whichever sample holds them.
    const float values[6][4] = {
        {1.0f, 0.5f, 0.0f, 1.0f},        {0.25f, 0.75f, 0.9375f, 0.0f},         {2.0f, -1.0f, NAN, 1.0f},
        {0.125f, 0.375f, 0.0625f, 0.5f}, {0.001953125f, 0.875f, 0.6875f, 0.5f}, {0.0f, 0.0f, 1.0f, 0.0f}};
    uint16_t halves[24];
    FloatsToHalves(&values[0][0], halves, 24);
    for (const uint32_t order : {kLayoutRedFirst, kLayoutBlueFirst}) {
        SCOPED_TRACE(order == kLayoutRedFirst ? "red first" : "blue first");
        PixelBuf image;
        image.data = halves;
        // Three pixels of four halves, 2 bytes each.
        image.rowBytes = 3 * 8;
        image.width = 3;
        image.height = 2;
        image.depth = 16;
        image.channels = 4;
        image.kind = kSampleHalf;
        // The samples stay the same in both passes and only the label changes, so the writer has
        // to follow the layout to find red.
        image.layout = kLayoutTopFirst | order;
        // DpxBuildFile is given a bare pointer, so the caller must size the buffer with
        // DpxFileBytes: here the header and six 4-byte words.
        std::vector<uint8_t> file(DpxFileBytes(3, 2));
        ASSERT_EQ(file.size(), 1920u + 24u);
        ASSERT_TRUE(DpxBuildFile(image, "half.dpx", file.data()));

        const Parsed p = Parse(file);
        ASSERT_EQ(p.fields.width, 3u);
        // The writer produces a big-endian file.
        ASSERT_TRUE(p.magic.swap);
        std::vector<uint16_t> wide(24, 0);
        ASSERT_TRUE(
            DpxDecode(file.data(), file.size(), p.fields, true,
                      {reinterpret_cast<uint8_t*>(wide.data()), 24, 3, 2, 16, 4, 0, kLayoutRedFirst}));
        for (int i = 0; i < 6; ++i) {
            for (int c = 0; c < 3; ++c) {
                // Clamped to [0, 1] (NaN as 0), times 1023, truncated.
                const float value = values[i][order == kLayoutRedFirst ? c : 2 - c];
                // NaN is replaced before the clamp, because its comparisons are all false and
                // clamp would hand it through to the integer conversion.
                const float h = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
                // 0.001953125 × 1023 is about 1.998 and becomes 1, so a writer that rounds would
                // give 2 and fail here.
                const uint32_t v = uint32_t(h * 1023.0f);
                EXPECT_EQ(wide[4 * i + c], uint16_t(v << 6 | v >> 4)) << "pixel " << i << " channel " << c;
            }
            // The image's fourth channel has no place in a three-value 10-bit word, so it reads
            // back as 0 whatever it was.
            EXPECT_EQ(wide[4 * i + 3], 0);
        }
    }
}

// Targets that name their channel order get red, green and blue where they ask for them, from
// files of every depth and byte order; a target that names none keeps blue first at 8 bits and
// red first at 16.
TEST(DpxCodec, TargetsReceiveTheirOwnChannelOrder) {
    struct Case {
        const char* what;
        uint8_t depth, descriptor;
        bool big;
        std::vector<uint8_t> pixel; // the file's first pixel
        int32_t targetDepth;
        uint32_t order;
        // Eight-bit results are widened to 16 bits, so one type serves both target depths.
        std::vector<uint16_t> expected; // the target's first four samples
    } cases[] = {
        // One 10-bit word: red 1023, green 512, blue 4.
        {"10 to 8, red first", 10, 50, true, {0xFF, 0xE0, 0x00, 0x10}, 8, kLayoutRedFirst, {255, 128, 1, 0}},
        {"10 to 8, blue first",
         10,
         50,
         true,
         {0xFF, 0xE0, 0x00, 0x10},
         8,
         kLayoutBlueFirst,
         {1, 128, 255, 0}},
        {"10 to 8, no order", 10, 50, true, {0xFF, 0xE0, 0x00, 0x10}, 8, 0, {1, 128, 255, 0}},
        {"10 to 8, little-endian",
         10,
         50,
         false,
         {0x10, 0x00, 0xE0, 0xFF},
         8,
         kLayoutRedFirst,
         {255, 128, 1, 0}},
        {"10 to 16, red first",
         10,
         50,
         true,
         {0xFF, 0xE0, 0x00, 0x10},
         16,
         kLayoutRedFirst,
         {65535, 32800, 256, 0}},
        {"10 to 16, blue first",
         10,
         50,
         true,
         {0xFF, 0xE0, 0x00, 0x10},
         16,
         kLayoutBlueFirst,
         {256, 32800, 65535, 0}},
        {"10 to 16, no order", 10, 50, true, {0xFF, 0xE0, 0x00, 0x10}, 16, 0, {65535, 32800, 256, 0}},
        {"8 RGBA, red first", 8, 51, true, {0x01, 0x02, 0x03, 0x04}, 8, kLayoutRedFirst, {1, 2, 3, 4}},
        {"8 RGBA, blue first", 8, 51, true, {0x01, 0x02, 0x03, 0x04}, 8, kLayoutBlueFirst, {3, 2, 1, 4}},
        {"8 RGBA, little-endian reversed",
         8,
         51,
         false,
         {0x01, 0x02, 0x03, 0x04},
         8,
         kLayoutRedFirst,
         {4, 3, 2, 1}},
        {"16 RGB, blue first",
         16,
         50,
         true,
         {0x00, 0x01, 0x00, 0x02, 0x00, 0x03},
         16,
         kLayoutBlueFirst,
         {3, 2, 1, 7}},
        {"16 RGB, red first",
         16,
         50,
         false,
         {0x01, 0x00, 0x02, 0x00, 0x03, 0x00},
         16,
         kLayoutRedFirst,
         {1, 2, 3, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes f = DpxHeader(c.big, 1, 1, c.depth, c.descriptor);
        f.b.resize(1920);
        // Appended as raw bytes: each case spells its pixel in the file's own byte order.
        f.b.insert(f.b.end(), c.pixel.begin(), c.pixel.end());
        const Parsed p = Parse(f.b);
        std::vector<uint16_t> got;
        if (c.targetDepth == 8) {
            // The 7 shows which samples are left alone: it survives as the fourth sample of 16-bit
            // RGB files, while 10-bit files overwrite it with 0.
            uint8_t target[4] = {7, 7, 7, 7};
            ASSERT_TRUE(DpxDecode(f.b.data(), f.b.size(), p.fields, p.magic.swap,
                                  {target, 4, 1, 1, 8, 4, 0, c.order}));
            got.assign(target, target + 4);
        } else {
            uint16_t target[4] = {7, 7, 7, 7};
            ASSERT_TRUE(DpxDecode(f.b.data(), f.b.size(), p.fields, p.magic.swap,
                                  {reinterpret_cast<uint8_t*>(target), 8, 1, 1, 16, 4, 0, c.order}));
            got.assign(target, target + 4);
        }
        // Blue 4 becomes 4 >> 2 = 1 at 8 bits and 4 << 6 = 256 at 16. For little-endian 8-bit
        // files the channel order is applied first and the four bytes are then reversed, so 1, 2,
        // 3, 4 comes out as 4, 3, 2, 1.
        EXPECT_EQ(got, c.expected);
    }
}

// The writer's converter takes half-float RGBA only: any other source is refused rather than
// written as a black file.
TEST(DpxCodec, SourcesWithoutAConverterAreRefused) {
    uint8_t pixels[2 * 2 * 4] = {200, 100, 50, 255, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    PixelBuf image;
    image.data = pixels;
    image.rowBytes = 2 * 4;
    image.width = 2;
    image.height = 2;
    image.depth = 8;
    image.channels = 4;
    image.kind = kSampleUnsigned;
    image.layout = kLayoutTopFirst | kLayoutBlueFirst;
    // Full size for 2 × 2 pixels, so lack of room cannot be the reason for the refusal.
    std::vector<uint8_t> file(DpxFileBytes(2, 2));
    EXPECT_FALSE(DpxBuildFile(image, "bytes.dpx", file.data()));
}

} // namespace
