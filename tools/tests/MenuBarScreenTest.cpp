// The in-view menu bar and the overview strip as the display shows them over a pane of the main
// window (1000 x 600), with the test skin, drawn as the cut view draws them: the strip of a
// three-clip track, then the bar. Probes read the strip's clear colour, a version cell, the bar's
// band and a title box outlined in the hot colour under the pointer.
#include "tools/OverviewTool.h"
#include "tools/ReviewToolsInstall.h"
#include "tools/tests/ToolScreenSupport.h"
#include "tools/tests/TrackItemsSupport.h"

#include <gtest/gtest.h>

using namespace tool_screen;
using Tool = ReviewToolServices::Tool;

namespace {

constexpr int kBarWidth = 1000, kBarHeight = 600;

// The strip and the bar over the pane, as the cut view draws them.
class StripPane : public PaneView {
public:
    void Draw() override {
        SetFullViewport();
        if (ReviewTools().ToolActive(Tool::Overview)) ReviewTools().ProcessTool(Tool::Overview, this, 1);
        if (ReviewTools().ToolBoundTo(Tool::MenuBar, this)) ReviewTools().ProcessTool(Tool::MenuBar, this, 1);
    }
};

} // namespace

class MenuBarScreenTest : public PaneScreenFixture<StripPane> {
public:
    MenuBarScreenTest() : PaneScreenFixture(kBarWidth, kBarHeight, "cut") {}

    void SetUp() override {
        PaneScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        // A track of three clips of one version each, made with the graph's item services.
        ProjectServices* before = &Projects();
        SetProjectServices(&trackProjects);
        SetGraphHost(&graphHost);
        sub = std::make_unique<GraphKindsLib>("sub");
        track = GraphAddTrack(sub->lib->GraphAdd("main"), nullptr);
        for (int c = 0; c < 3; ++c)
            trackItems.AppendClip(track, 1, 24);
        SetProjectServices(before);
    }
    void TearDown() override {
        ReviewTools().DeleteTool(Tool::Overview);
        ReviewTools().DeleteMenuBarTool();
        sub.reset();
        SetGraphHost(nullptr);
        PaneScreenFixture::TearDown();
    }

    TrackProjects trackProjects;
    TrackItems trackItems{trackProjects};
    TrackHost graphHost;
    std::unique_ptr<GraphKindsLib> sub;
    _TrackM* track = nullptr;
};

TEST_F(MenuBarScreenTest, StripAndBarOverTheCutView) {
    ASSERT_TRUE(ShowWithFocus(main));
    ReviewTools().CreateViewTools();
    ReviewTools().BindMenuBar(pane);
    ReviewTools().OpenOverview(pane, nullptr, track);
    PointAt(5, 300);
    const Picture shot = Shown();
    const auto* strip = static_cast<Overview_Tool*>(InstalledReviewTools().Slot(Tool::Overview).instance);
    ASSERT_NE(strip, nullptr);
    // Three clips of one version: 45 x 44 about the middle, from (478, 30) to (523, 44).
    EXPECT_EQ(strip->panelLeft, 478);
    EXPECT_EQ(strip->panelBottom, 44);
    EXPECT_TRUE(Close(shot.At(480, 32), SkinBytes(0.10f, 0.10f, 0.12f))) << Text(shot.At(480, 32));
    // Clip 1's cell: x from 478 + 15 + 6, the image's rows above bottom - 4.
    EXPECT_TRUE(Seen(shot, 499, 36, 503, 40, SkinBytes(0.55f, 0.57f, 0.62f)));
    // The band where no element is.
    EXPECT_TRUE(Close(shot.At(5, 585), SkinBytes(0.08f, 0.09f, 0.11f))) << Text(shot.At(5, 585));
    // No title is hot: no box outline in the hot colour along the band's top.
    EXPECT_FALSE(Seen(shot, 300, 571, 700, 572, SkinBytes(0.47f, 0.59f, 0.77f)));
    // The pointer over the middle title outlines it in the hot colour.
    PointAt(500, 585);
    const Picture hot = Shown();
    EXPECT_TRUE(Seen(hot, 300, 571, 700, 572, SkinBytes(0.47f, 0.59f, 0.77f)));
}
