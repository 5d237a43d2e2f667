// The .dfnt byte parser alone: sound files read back exactly, damaged ones are refused without
// reading past their end (this test also runs under AddressSanitizer).
#include <gtest/gtest.h>

#include <cstring>

#include "RenderDevices/RDevice_OpenGL/DfntFile.h"

namespace {

// Character codes as indices of the font's per-character tables.
constexpr size_t kA = 'A', kB = 'B', kC = 'C', kD = 'D';

DfntFont SmallFont(bool rgb) {
    DfntFont f;
    f.metrics[1] = 10;
    f.flags = rgb ? 1 : 0;
    f.rgb = rgb;
    f.firstCode = 'A';
    f.lastCode = 'C';
    f.originY = 8;
    f.atlasWidth = 4;
    f.atlasHeight = 2;
    f.widths[kB][1] = 5;
    // Written out of order: the reader sorts by first, then second character.
    f.pairs = {{'B', 'A', 1.5f}, {'A', 'C', -2}, {'A', 'B', -1}};
    f.rectangles[kC][2] = 0.5f;
    f.cellSizes[kC][0] = 3;
    f.atlas.assign(4 * 2 * (rgb ? 3 : 1), 7);
    return f;
}

void PutAt(std::vector<uint8_t>& bytes, size_t offset, const void* value, size_t n) {
    std::memcpy(bytes.data() + offset, value, n);
}

} // namespace

TEST(DfntFile, ReadsBackWhatWasWritten) {
    for (bool rgb : {false, true}) {
        std::vector<uint8_t> bytes = WriteDfnt(SmallFont(rgb));
        DfntFont f;
        ASSERT_TRUE(ParseDfnt(bytes.data(), bytes.size(), &f));
        EXPECT_EQ(f.rgb, rgb);
        EXPECT_EQ(f.metrics[1], 10);
        EXPECT_EQ(f.originY, 8);
        EXPECT_EQ(f.widths[kB][1], 5);
        EXPECT_EQ(f.widths[kD][1], 0);
        ASSERT_EQ(f.pairs.size(), 3u);
        EXPECT_EQ(f.pairs[0].second, 'B');
        EXPECT_EQ(f.pairs[1].second, 'C');
        EXPECT_EQ(f.firstPair[kA], 0);
        EXPECT_EQ(f.lastPair[kA], 1);
        EXPECT_EQ(f.firstPair[kB], 2);
        EXPECT_EQ(f.firstPair[kC], -1);
        EXPECT_EQ(f.rectangles[kC][2], 0.5f);
        EXPECT_EQ(f.cellSizes[kC][0], 3);
        EXPECT_EQ(f.atlas.size(), rgb ? 24u : 8u);
    }
}

TEST(DfntFile, DamagedFilesAreRefused) {
    const std::vector<uint8_t> good = WriteDfnt(SmallFont(false));
    const std::vector<uint8_t> goodRgb = WriteDfnt(SmallFont(true));
    const int16_t minusOne = -1, big = 256;
    const uint32_t huge = 0xffffffffu, manyPairs = 1000;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
        {"first code below 0", good},
        {"last code above 255", good},
        {"more kerning pairs than bytes", good},
        {"atlas larger than the file", good},
        {"atlas size that overflows 64 bits", goodRgb},
        {"last atlas byte missing", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"rgb atlas read as three bytes a pixel", good},
    };
    PutAt(cases[2].bytes, 28, &minusOne, 2);
    PutAt(cases[3].bytes, 30, &big, 2);
    PutAt(cases[4].bytes, 32, &manyPairs, 4);
    PutAt(cases[5].bytes, 48, &manyPairs, 4);
    PutAt(cases[6].bytes, 48, &huge, 4);
    PutAt(cases[6].bytes, 52, &huge, 4);
    cases[8].bytes[20] = 1; // flags: rgb, with an alpha-sized atlas
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An exact-size heap copy, so that a read past the end is caught by the sanitizer.
        std::vector<uint8_t> exact(c.bytes);
        DfntFont f;
        const char* problem = nullptr;
        EXPECT_FALSE(ParseDfnt(exact.data(), exact.size(), &f, &problem));
        EXPECT_NE(problem, nullptr);
    }
}
