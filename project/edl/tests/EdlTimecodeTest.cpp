// Timecode arithmetic: splitting toward zero, whole-number rates, clamping, the text form.
#include "project/edl/EdlTimecode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Checks the conversions between frame counts and timecodes against a table: each count is split
// at one rate, turned into text both through a timecode and directly, then joined again at a rate
// that may differ. The sign stays on the fields, so -25 at 24 becomes -1 second and -1 frame, and
// joining gives -24 - 1 = -25. The second test joins extreme fields without a split first.
TEST(EdlTimecodeTest, SplitsAndJoinsCounts) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    struct Case {
        const char* name;
        int32_t count;
        float writeRate;
        const char* text;
        float readRate;
        int32_t readBack;
    } cases[] = {
        {"-1 at 24 splits toward zero", -1, 24, "00:00:00:-1", 24, -1},
        {"a negative second", -25, 24, "00:00:-1:-1", 24, -25},
        {"86400 at 24 is one hour", 86400, 24, "01:00:00:00", 24, 86400},
        {"29.97 counts 30 a second", 30, 29.97f, "00:00:01:00", 29.97f, 30},
        {"25 counts 25 a second", 25, 25, "00:00:01:00", 25, 25},
        {"23.976 counts 24 a second", 24, 23.976f, "00:00:01:00", 23.976f, 24},
        {"hours do not wrap at 24", 24 * 3600 * 25, 24, "25:00:00:00", 24, 24 * 3600 * 25},
        {"written at 1, read at 1000: clamped", kMax, 1, "596523:14:07:00", 1000, kMax},
        {"negative, read at 1000: clamped", kMin, 1, "-596523:-14:-8:00", 1000, kMin},
        {"a rate below 0.5 counts as 1", 100, 0.2f, "00:01:40:00", 0.0f, 100},
        {"a rate that is not a number counts as 1", 61, std::nanf(""), "00:01:01:00", -5.0f, 61},
    };
    for (const Case& c : cases) {
        EdlTimecode timecode;
        timecode.SetFromFrames(c.count, c.writeRate);
        EXPECT_EQ(EdlTimecodeText(timecode), c.text) << c.name;
        EXPECT_EQ(EdlFramesText(c.count, c.writeRate), c.text) << c.name;
        // In the clamped rows the read rate is far above the write rate: 2147483647 seconds at
        // 1000 leave the 32-bit range, so the join has to stop at its end.
        EXPECT_EQ(timecode.ToFrames(c.readRate), c.readBack) << c.name;
    }
    EXPECT_EQ(EdlWholeRate(1e30f), kMax);
    EXPECT_EQ(EdlWholeRate(24.49f), 24);
    EXPECT_EQ(EdlWholeRate(24.5f), 25);
}

// Fields as a reader leaves them (any values) join without overflow.
TEST(EdlTimecodeTest, ExtremeFieldsClamp) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    EXPECT_EQ((EdlTimecode{kMax, kMax, kMax, kMax}).ToFrames(1e9f), kMax);
    EXPECT_EQ((EdlTimecode{kMin, kMin, kMin, kMin}).ToFrames(1e9f), kMin);
    // A field outside its usual range is summed, not refused: -24 + 30 = 6.
    EXPECT_EQ((EdlTimecode{0, 0, -1, 30}).ToFrames(24), 6);
}
