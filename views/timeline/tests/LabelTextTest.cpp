// The bar's label texts: the time code at fractional and high rates, negative and huge frames,
// and the clip, media and clip-out numbers on the three-clip track.
#include "RenderDevices/LowLevel2/SequenceList.h"
#include "graph/NodeKinds.h"
#include "views/timeline/tests/TimelineTestSupport.h"

#include <climits>

TEST_F(TimelineTest, TimeCodeText) {
    struct Case {
        double fps;
        int32_t frame;
        const char* want;
    };
    const std::vector<Case> cases = {
        {24, 0, "00:00:00:00"},
        {23.976, 23, "00:00:00:23"}, // counts 0 to 23 ...
        {23.976, 24, "00:00:01:00"}, // ... and wraps at the rate rounded up
        {120, 119, "00:00:00:119"},  // three frame digits above 100
        {100, 99, "00:00:00:99"},
        {24, -30, "-00:00:01:06"},
        {25, 25 * 3600 * 25 + 1, "25:00:00:01"}, // hours are not wrapped at 24
        {24, INT_MIN, "-24855:08:05:08"},        // the magnitude needs 64 bits
        {24, INT_MAX, "24855:08:05:07"},
        {0.5, 3, "00:00:03:00"}, // a rate below 1 counts as 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        bar().targetFps = c.fps;
        bar().frame = c.frame;
        EXPECT_EQ(bar().TimeCodeText(), c.want);
    }
}

TEST_F(TimelineTest, MediaFrameAndClipOutTexts) {
    // Clip B [10, 15): its version's media in is 0 (the clip starts at its media's first frame).
    struct Case {
        int32_t frame, kind;
        const char* want;
    };
    const std::vector<Case> cases = {
        {12, 1, "3"}, {12, 2, "3"}, {12, 3, "2"}, {12, 7, "3"}, {10, 1, "1"}, {17, 1, "---"}, {2, 2, "---"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frame) + " kind " + std::to_string(c.kind));
        bar().frameKind = c.kind;
        bar().SetFrame(c.frame);
        EXPECT_EQ(bar().MediaFrameText(), c.want);
    }
    // A sequence numbered from 1001: kind 3 shows the file's own number of the media frame.
    _Loader* loader = GetNodeLoader(reinterpret_cast<RenderNode*>(ClipGetVersion(Clip(1), 0)));
    ASSERT_NE(loader, nullptr);
    auto* sequence = new FileSequence();
    sequence->SetFolder("/media/", nullptr);
    sequence->SetAffixes("shot.", ".dpx");
    for (int32_t i = 0; i < 5; ++i)
        sequence->AddEntry(("shot." + std::to_string(1001 + i) + ".dpx").c_str(), 1001 + i);
    delete loader->sequence;
    loader->sequence = sequence; // the loader owns it
    bar().frameKind = 3;
    bar().SetFrame(12);
    EXPECT_EQ(bar().MediaFrameText(), "1003");
    bar().frameKind = 1;
    EXPECT_EQ(bar().ClipOutText(), "5");
    bar().SetFrame(17);
    EXPECT_EQ(bar().ClipOutText(), "---") << "no current clip in the gap";
    panel->track = nullptr;
    bar().SetFrame(12);
    EXPECT_EQ(bar().MediaFrameText(), "---");
}
