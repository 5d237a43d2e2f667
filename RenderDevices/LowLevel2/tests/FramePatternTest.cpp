/*
 * Checks how a file name pattern is split into prefix, frame list, padding width and suffix, and
 * how an index then picks one number and turns it into a file name. A table of patterns covers
 * counts and names together, while the other tests read or change the parsed fields directly.
 */
#include "RenderDevices/LowLevel2/FramePattern.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {
std::string NameOf(const FramePattern& pattern, uint32_t n) {
    // GetFileName hands over a buffer that the caller must release with free, so the text is
    // copied out first.
    char* name = pattern.GetFileName(n);
    std::string result = name;
    free(name);
    return result;
}
} // namespace

TEST(FramePattern, NamesFramesOfTheList) {
    struct {
        const char* pattern;
        int64_t frameCount;
        uint32_t index;
        const char* expected;
    } cases[] = {
        {"img.#.dpx", 2147483648LL, 5, "img.0005.dpx"},
        {"img.1-3,7#.dpx", 4, 0, "img.0001.dpx"},
        {"img.1-3,7#.dpx", 4, 2, "img.0003.dpx"},
        {"img.1-3,7#.dpx", 4, 3, "img.0007.dpx"},
        {"img.1-3,7#.dpx", 4, 9, "img.0007.dpx"}, // beyond the list: the last frame
        {"img.@@@.dpx", 1, 0, "img.000.dpx"},
        {"img.@@@.dpx", 1, 7, "img.000.dpx"},
        {"img.5@@.dpx", 1, 3, "img.05.dpx"},
        {"img.12345#.dpx", 1, 0, "img.12345.dpx"}, // more digits than the width
        {"shot2#.exr", 1, 0, "shot0002.exr"},      // the digit before the marker is the list
        {"img.1-3#5.exr", 3, 1, "img.00025.exr"},  // only the first '#' is the marker
        {"img.dpx", 0, 4, "img.dpx"},              // no marker
        {"a.1-5,,7#.x", 5, 6, "a.0005.x"},         // reading stops at an empty token
        {"a.3,-#.x", 1, 1, "a.0003.x"},            // after ',' only a digit continues the list
        {"a.10-12,20-21@@@@@@.x", 5, 3, "a.000020.x"},
        {"##", 2147483648LL, 12, "0012#"},
    };
    // With no list before '#', the index is itself the number: 5 gives 0005. The list 10-12,20-21
    // holds 10, 11, 12, 20, 21, so index 3 gives 20, padded to six digits for the six '@'.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        FramePattern pattern(c.pattern);
        EXPECT_EQ(pattern.GetFrameCount(), c.frameCount);
        EXPECT_EQ(NameOf(pattern, c.index), c.expected);
    }
}

TEST(FramePattern, ParsesPrefixSuffixAndRanges) {
    FramePattern pattern("dir\\shot.1-10,15#.exr");
    ASSERT_NE(pattern.prefixEnd, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(pattern.text), pattern.prefixEnd), "dir\\shot.");
    EXPECT_STREQ(pattern.suffix, ".exr");
    ASSERT_EQ(pattern.ranges.size(), 2u);
    EXPECT_EQ(pattern.ranges[0].first, 1);
    EXPECT_EQ(pattern.ranges[0].last, 10);
    // A single number is stored as a range with equal ends, so 1-10 and 15 count 10 + 1 = 11
    // frames.
    EXPECT_EQ(pattern.ranges[1].first, 15);
    EXPECT_EQ(pattern.ranges[1].last, 15);
    EXPECT_EQ(pattern.GetFrameCount(), 11);

    FramePattern plain("notes.txt");
    EXPECT_EQ(plain.prefixEnd, nullptr);
    EXPECT_EQ(plain.suffix, nullptr);
    EXPECT_TRUE(plain.ranges.empty());
}

TEST(FramePattern, CallerMayChangeTheWidth) {
    FramePattern pattern("out.@@.tif");
    // The width is read when the name is built, not fixed by the two '@' at parsing.
    pattern.width = 4;
    EXPECT_EQ(NameOf(pattern, 0), "out.0000.tif");
}
