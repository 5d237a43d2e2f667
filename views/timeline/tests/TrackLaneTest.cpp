// The track lane on the three-clip track with dissolves at the A/B cut and at C's start: the tick
// spacing table, the hit test, the presses that start (or refuse) its drags, the play head label
// drag, the menus per zone, and a squeezed lane that starts nothing.
#include "orvel/Menus/ContextMenu.h"
#include "orvel/Tool.h"
#include "views/timeline/TrackTrackView.h"
#include "views/timeline/tests/TimelineTestSupport.h"

#include <string>
#include <vector>

using orvel::TrackTrackView;

namespace {

// The player's seek moves the bar, as the player does.
class LaneHost : public TimelineHost {
public:
    void SeekFrame(int32_t frame, bool tellPanel) override {
        seeks.push_back(frame);
        controls->SetFrame(frame);
    }
    std::vector<int32_t> seeks;
};

class TrackLaneTest : public TimelineTest {
public:
    void SetUp() override {
        TimelineTest::SetUp();
        SetPlayerHost(&laneHost);
        laneHost.track = track;
        laneHost.controls = &bar();
        // A [5, 10) ends with 2 dissolve frames into B [10, 15); C [20, 30) starts with 2.
        TrackSetClipDissolve(track, Clip(0), 1, 2);
        TrackSetClipDissolve(track, Clip(1), 0, 2);
        TrackSetClipDissolve(track, Clip(2), 0, 2);
        panel->SetTrack(track);
        bar().length = 30;
        tool = new orvel_Tool();
        tool->IncRef();
        panel->SetWindow(tool);
        panel->Open(); // the lane takes the focus only while open
        lane = panel->trackLane;
        lane->SetBounds(100, 50, 400, 50); // clip band: 68 < y < 97
        Zoom(0.1f);
    }
    void TearDown() override {
        panel->SetWindow(nullptr);
        tool->DecRef();
        SetPlayerHost(&host);
        TimelineTest::TearDown();
    }
    // Frame 0 at the lane's left edge, p frames per pixel.
    void Zoom(float p) {
        panel->visibleStart = 0.0f;
        panel->visibleEnd = float(lane->width) * p * 0.01f;
    }
    void Point(int32_t px, int32_t py) { tool->pointerX = px, tool->pointerY = py; }
    // The lane's label box: the bar's frame, 7 pixels a digit without a drawing device.
    int32_t PlayheadX() { return panel->FrameToX(bar().frame); }

    LaneHost laneHost;
    orvel_Tool* tool = nullptr;
    TrackTrackView* lane = nullptr;
};

} // namespace

TEST_F(TrackLaneTest, TickSpacingTable) {
    const std::vector<std::pair<float, int32_t>> rows = {
        {0.01f, 1},  {0.03f, 1},  {0.04f, 2},    {0.1f, 4},     {0.2f, 8},
        {0.3f, 10},  {0.5f, 20},  {1.0f, 50},    {1.29f, 50},   {1.3f, 100},
        {3.0f, 200}, {7.0f, 500}, {20.0f, 1000}, {59.0f, 2000}, {60.0f, 10000}};
    for (const auto& [p, spacing] : rows)
        EXPECT_EQ(TrackTrackView::TickSpacingFor(p), spacing) << p;
    // At 1 frame per pixel numbers every 50 frames, ticks every 25; at 0.03 every frame, no ticks.
    Zoom(1.0f);
    EXPECT_EQ(TrackTrackView::TickSpacingFor(panel->FramesPerPixel()), 50);
    Zoom(0.03f);
    EXPECT_EQ(TrackTrackView::TickSpacingFor(panel->FramesPerPixel()), 1);
}

TEST_F(TrackLaneTest, HitTestTable) {
    // Clips A [5, 10) (end dissolve 2), B [10, 15) (front 2), C [20, 30) (front 2).
    struct Case {
        const char* name;
        float framesPerPixel;
        int32_t frame, px, py;
        int32_t cut, handleClip, handleEnd;
    };
    const std::vector<Case> cases = {
        // 10 pixels a frame: A's out at 200, B's out at 250, C's in at 300; A's end handle at
        // 182, B's front handle at 218, C's at 318.
        {"on the A/B cut", 0.1f, 12, 203, 80, 0, -1, 0},
        {"six pixels off the cut", 0.1f, 12, 206, 80, 0, -1, 0},
        {"seven pixels off the cut", 0.1f, 12, 207, 80, -2, -1, 0},
        {"the first clip's in point", 0.1f, 7, 148, 80, -1, -1, 0},
        {"B's out point", 0.1f, 12, 251, 80, 1, -1, 0},
        {"C's in point is the cut before C", 0.1f, 12, 299, 80, 1, -1, 0},
        {"in the gap", 0.1f, 12, 275, 80, -2, -1, 0},
        {"A's end handle", 0.1f, 12, 185, 80, -2, 0, 2},
        {"B's front handle", 0.1f, 12, 214, 80, -2, 1, 1},
        {"above the clip band", 0.1f, 12, 200, 68, -2, -1, 0},
        {"below the clip band", 0.1f, 12, 200, 97, -2, -1, 0},
        // 4 pixels a frame: the A/B cut at 140, A's end handle at 134, B's front handle at 146.
        {"a handle beats the cut (end)", 0.25f, 12, 136, 80, -2, 0, 2},
        {"a handle beats the cut (front)", 0.25f, 12, 144, 80, -2, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Zoom(c.framesPerPixel);
        bar().frame = c.frame;
        lane->HitTest(c.px, c.py);
        EXPECT_EQ(lane->hotCut, c.cut);
        EXPECT_EQ(lane->handleClip, c.handleClip);
        EXPECT_EQ(lane->handleEnd, c.handleEnd);
    }
    // Without dissolves, at 1 pixel a frame B [10, 15) spans 110 to 115 and both its cuts lie
    // within 6 pixels of 112: the current clip's second pass takes its own nearer cut.
    for (int32_t i = 0; i < 3; ++i)
        TrackSetClipDissolve(track, Clip(i), 0, 0), TrackSetClipDissolve(track, Clip(i), 1, 0);
    Zoom(1.0f);
    bar().frame = 12;
    lane->HitTest(112, 80);
    EXPECT_EQ(lane->hotCut, 1) << "B current: its out point";
    bar().frame = 7;
    lane->HitTest(112, 80);
    EXPECT_EQ(lane->hotCut, 0) << "A current: the first cut found stays";
}

TEST_F(TrackLaneTest, PressesStartTheModesOfTheHitTest) {
    struct Case {
        const char* name;
        int32_t frame, px, py;
        uint32_t modifiers;
        int32_t mode, node, startValue;
        bool roll = false;
    };
    const std::vector<Case> cases = {
        {"the first clip's in point", 7, 150, 80, 0, 2, 0, 5},
        {"an out point", 12, 250, 80, 0, 3, 1, 15},
        {"Shift rolls", 12, 250, 80, 1, 3, 1, 15, true},
        {"Shift with Ctrl does not roll", 12, 250, 80, 3, 3, 1, 15, false},
        {"a front handle", 12, 218, 80, 0, 5, 1, 2},
        {"an end handle", 12, 182, 80, 0, 6, 0, 2},
        {"the media of the current clip slips", 12, 230, 80, 0, 4, 1, 0},
        // With the play head in the gap there is no current clip: no clip edit.
        {"a cut with the play head in the gap", 17, 250, 80, 0, 0, -1, 0},
        {"the gap", 12, 275, 80, 0, 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bar().frame = c.frame;
        Point(c.px, c.py);
        lane->LeftButtonDown(c.modifiers);
        EXPECT_EQ(lane->dragMode, c.mode);
        if (c.mode != 0) {
            EXPECT_EQ(lane->dragNode, Clip(c.node));
            EXPECT_EQ(lane->dragStartValue, c.startValue);
            EXPECT_EQ(lane->roll, c.roll);
            EXPECT_EQ(tool->GetCaptureView(), lane);
        }
        EXPECT_EQ(tool->GetFocusView(), lane) << "a press gives the lane the keys";
        lane->MiddleButtonUp(0); // ends the mode without a commit
        EXPECT_EQ(lane->dragMode, 0);
        EXPECT_EQ(tool->GetCaptureView(), nullptr);
    }
    EXPECT_TRUE(laneHost.runs.empty());
    EXPECT_EQ(Spans(), "[5,10)[10,15)[20,30)");
}

TEST_F(TrackLaneTest, ReadOnlyRefusesClipEditsButNotThePlayheadLabel) {
    timeline.editable = false;
    bar().frame = 12;
    Point(250, 80);
    lane->LeftButtonDown(0);
    EXPECT_EQ(lane->dragMode, 0);
    EXPECT_EQ(timeline.readOnlyMessages, 1);
    EXPECT_EQ(tool->GetCaptureView(), nullptr);

    // The label: a press on it starts the play head drag, moves seek whole frames without telling
    // the panel, and the release commits nothing.
    Point(PlayheadX(), 60);
    ASSERT_TRUE(lane->OnLabel(PlayheadX(), 60));
    lane->LeftButtonDown(0);
    ASSERT_EQ(lane->dragMode, 1);
    Point(PlayheadX() + 34, 60); // 3.4 frames: 3
    lane->MouseMove(0);
    EXPECT_EQ(bar().frame, 15);
    EXPECT_TRUE(lane->labelHover);
    lane->LeftButtonUp(0);
    EXPECT_EQ(lane->dragMode, 0);
    EXPECT_EQ(laneHost.seeks, (std::vector<int32_t>{15}));
    EXPECT_TRUE(laneHost.runs.empty());
    EXPECT_EQ(timeline.readOnlyMessages, 1);
}

TEST_F(TrackLaneTest, RulerBandSeeksAndSetsTheLoop) {
    bar().frame = 12;
    Point(160, 55); // frame 6, away from the label at 220
    ASSERT_TRUE(lane->InRulerBand(160, 55));
    lane->LeftButtonDown(0);
    EXPECT_EQ(laneHost.seeks, (std::vector<int32_t>{6}));
    EXPECT_EQ(lane->dragMode, 0);
    Point(170, 55);
    lane->LeftButtonDown(1);
    EXPECT_EQ(bar().loopIn, 7);
    Point(340, 55);
    lane->RightButtonDown(1); // Shift: the loop out point at once, no menu
    EXPECT_EQ(bar().loopOut, 24);
    EXPECT_EQ(tool->GetPopup(), nullptr);
    lane->MiddleButtonDown(1); // Shift in the ruler clears the loop
    EXPECT_EQ(bar().loopIn, 0);
    EXPECT_EQ(bar().loopOut, 0);
}

TEST_F(TrackLaneTest, MenuTable) {
    struct Case {
        const char* name;
        int32_t frame, px, py;
        bool editable;
        std::string rows; // title(value)[x for disabled] ...
    };
    // The pointer at 262 is frame 16 (K; 276 is frame 18); the B/C cut gives N = 15.
    const std::vector<Case> cases = {
        {"ruler", 12, 262, 55, true, "Loop In(16) Loop Out(16) Remove Loop(0)"},
        {"label", 12, 220, 55, true, "Loop In(12) Loop Out(12) Split(12) Set In(12)"},
        {"label, read-only", 12, 220, 55, false, "Loop In(12) Loop Out(12) Split(12)x Set In(12)x"},
        {"clip band", 12, 276, 80, true, "Fit(18) Split(18) Delete(19)"},
        {"clip band, read-only", 12, 276, 80, false, "Fit(18) Split(18)x Delete(19)x"},
        {"clip band edge row included", 12, 276, 97, true, "Fit(18) Split(18) Delete(19)"},
        {"cut", 12, 252, 80, true, "Loop In(15) Loop Out(15) Fit(14) Delete Cut(15) Dissolve On/Off(15)"},
        {"cut, read-only", 12, 252, 80, false,
         "Loop In(15) Loop Out(15) Fit(14) Delete Cut(15)x Dissolve On/Off(15)x"},
        {"the first clip's in point", 12, 151, 80, true,
         "Loop In(5) Loop Out(5) Fit(4) Delete Cut(5) Dissolve On/Off(5)"},
        {"a cut with the play head in the gap", 17, 250, 80, true,
         "Loop In(15) Loop Out(15) Fit(14) Delete Cut(15) Dissolve On/Off(15)"},
        {"under the clip band", 12, 275, 98, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        timeline.editable = c.editable;
        bar().frame = c.frame;
        std::string rows;
        for (const TrackTrackView::MenuEntry& row : lane->MenuAt(c.px, c.py, 0))
            rows += (rows.empty() ? "" : " ") + row.title + "(" + std::to_string(row.value) + ")" +
                    (row.disabled ? "x" : "");
        EXPECT_EQ(rows, c.rows);
    }
    // The right button opens the rows as a context menu of the window, disabled rows included.
    timeline.editable = false;
    Point(252, 80);
    lane->RightButtonDown(0);
    orvel::View* menu = tool->GetPopup();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->children.size(), 5u);
    EXPECT_FALSE(menu->children[0]->disabled);
    EXPECT_TRUE(menu->children[3]->disabled);
    static_cast<orvel::ContextMenu*>(menu)->CloseAll();
}

TEST_F(TrackLaneTest, ASqueezedLaneStartsNothing) {
    bar().frame = 12;
    lane->SetBounds(100, 50, 0, 50);
    Point(100, 80);
    lane->LeftButtonDown(0);
    EXPECT_EQ(lane->dragMode, 0);
    lane->HitTest(100, 80);
    EXPECT_EQ(lane->hotCut, -2);
    EXPECT_TRUE(lane->MenuAt(100, 80, 0).empty());
    lane->MouseWheel(1, 0);
    EXPECT_EQ(tool->GetCaptureView(), nullptr);
}
