// The loop toggle of the timeline panel: the loop goes onto the clip under the current frame of
// the main tool window's panel and back to the region it replaced. The timeline side (the clip of
// a track at a frame and its in and out points) is a stand-in of two clips on one track.
#include "app/App_Plx.h"
#include "orvel/MainWindowParts.h"
#include "orvel/ToolMain.h"
#include "project/GraphServices.h"
#include "project/ProjectServices.h"
#include "views/timeline/PlayerControls.h"
#include "views/timeline/TrackView.h"

#include <gtest/gtest.h>

namespace {

struct LoopToClipClip {
    int32_t first, last; // the frames it covers
    ClipRecord record;
};

// Three clips, on frames 0-9, 10-19 and 20-29; the third cannot be read.
struct LoopToClipTimeline : ProjectServices, GraphServices {
    void* TrackClipAtFrame(void* track, int32_t frame) override {
        if (track != &trackTag) return nullptr;
        for (LoopToClipClip& clip : clips)
            if (frame >= clip.first && frame <= clip.last) return &clip;
        return nullptr;
    }
    bool ReadClip(_ClipM* clip, ClipRecord& record) override {
        auto* own = reinterpret_cast<LoopToClipClip*>(clip);
        if (own == &clips[2]) return false;
        record = own->record;
        return true;
    }
    int trackTag = 0;
    // The tag as the panel holds a track; only these services read it.
    _TrackM* Track() { return reinterpret_cast<_TrackM*>(&trackTag); }
    LoopToClipClip clips[3] = {
        {0, 9, {std::nullopt, 3.9, 9.6, 0, 0}},
        {10, 19, {std::nullopt, 10.0, 18.99, 0, 0}},
        {20, 29, {std::nullopt, 20, 29, 0, 0}},
    };
};

class AppLoopToClipTest : public testing::Test {
protected:
    AppLoopToClipTest() {
        SetProjectServices(&timeline);
        SetGraphServices(&timeline);
        orvel::InstallTrackViewMaker();
        tool = new orvel_ToolMain();
        tool->IncRef();
        MainToolWindow = tool;
        controls().length = 1000; // the bar reads its frame and loop within the sequence
        controls().loopIn = 100;
        controls().loopOut = 200;
    }
    ~AppLoopToClipTest() override {
        MainToolWindow = nullptr;
        tool->DecRef();
        SetGraphServices(nullptr);
        SetProjectServices(nullptr);
    }
    orvel::TrackView& panel() { return *dynamic_cast<orvel::TrackView*>(tool->trackView); }
    orvel::PlayerControls& controls() { return panel().Controls(); }
    std::pair<int32_t, int32_t> Loop() { return {controls().loopIn, controls().loopOut}; }
    std::pair<int32_t, int32_t> Saved() { return {controls().savedLoopIn, controls().savedLoopOut}; }

    App_Plx app;
    LoopToClipTimeline timeline;
    orvel_ToolMain* tool = nullptr;
};

using LoopRegion = std::pair<int32_t, int32_t>;

} // namespace

// Twice on one clip gives the region set before the first press; the points are truncated.
TEST_F(AppLoopToClipTest, TwiceOnOneClipRestoresTheLoopBefore) {
    panel().track = timeline.Track();
    controls().frame = 5;
    app.ToggleLoopToCurrentClip();
    EXPECT_EQ(Loop(), LoopRegion(3, 9));
    EXPECT_EQ(Saved(), LoopRegion(100, 200));
    app.ToggleLoopToCurrentClip();
    EXPECT_EQ(Loop(), LoopRegion(100, 200));

    // From one clip to the next: the first clip's region is the one kept, and comes back.
    app.ToggleLoopToCurrentClip();
    controls().frame = 12;
    app.ToggleLoopToCurrentClip();
    EXPECT_EQ(Loop(), LoopRegion(10, 18));
    EXPECT_EQ(Saved(), LoopRegion(3, 9));
    app.ToggleLoopToCurrentClip();
    EXPECT_EQ(Loop(), LoopRegion(3, 9));
}

// No main tool window, no track in the panel, no clip under the frame, a clip that cannot be
// read: the loop stays as it is.
TEST_F(AppLoopToClipTest, NothingToLoopOntoLeavesTheLoop) {
    struct {
        bool window;
        bool track;
        int32_t frame;
    } cases[] = {
        {false, true, 5}, // no main tool window
        {true, false, 5}, // the panel shows no track
        {true, true, 35}, // no clip at the frame
        {true, true, 25}, // the clip cannot be read
    };
    for (const auto& c : cases) {
        MainToolWindow = c.window ? tool : nullptr;
        panel().track = c.track ? timeline.Track() : nullptr;
        controls().frame = c.frame;
        app.ToggleLoopToCurrentClip();
        EXPECT_EQ(Loop(), LoopRegion(100, 200)) << c.window << c.track << c.frame;
        EXPECT_EQ(Saved(), LoopRegion(0, 0)) << c.window << c.track << c.frame;
    }
    MainToolWindow = tool;
}
