// The in-view menu bar and the overview strip as the display shows them over a pane of the main
// window (1000 x 600), with the test skin, drawn as the cut view draws them: the strip of a
// three-clip track, then the bar. Probes read the strip's clear colour, a version cell, the bar's
// band and a title box outlined in the hot colour under the pointer.
#include "app/tests/MainWindowFixture.h"
#include "engine/WinView.h"
#include "graph/tests/TrackTestSupport.h"
#include "orvel/Skin.h"
#include "orvel/tests/TestSkin.h"
#include "platform/InputState.h"
#include "script/testing/TempFolder.h"
#include "tools/OverviewTool.h"
#include "tools/ReviewToolsInstall.h"
#include "tools/tests/ToolScreenSupport.h"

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

class MenuBarScreenTest : public MainWindowFixture {
public:
    MenuBarScreenTest() : MainWindowFixture(kBarWidth, kBarHeight) {}

    void SetUp() override {
        MainWindowFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(test_skin::WriteTestSkin(here));
        DispatchPendingMessages();
        KeepContents(static_cast<SDL_Window*>(main->GetSdlWindow()));
        WinView* target = app.FindPane(main, "Full");
        if (!target) target = main->AddWinView("Full", true);
        app.ApplyLayout(main);
        pane = new StripPane();
        pane->Init("cut", app.currentEngine);
        pane->SetClearColor(kClear[0], kClear[1], kClear[2]);
        pane->AddToWinView(target);
        pane->Attach(target);
        pane->UpdateLayout();
        testing::internal::CaptureStdout();
        orvel::LoadSkin("test", true);
        const std::string report = testing::internal::GetCapturedStdout();
        EXPECT_EQ(report.find("ERROR"), std::string::npos) << report;
        // A track of three clips of one version each, made with the graph's item services.
        ProjectServices* before = &Projects();
        SetProjectServices(&trackItems);
        SetGraphHost(&graphHost);
        sub = std::make_unique<GraphKindsLib>("sub");
        track = GraphAddTrack(sub->lib->GraphAdd("main"), nullptr);
        for (int c = 0; c < 3; ++c) {
            GraphKindsLib made("item");
            made.lib->IncRef();
            libraries.push_back(made.lib);
            BaseGraph* comp = made.lib->GraphAdd("comp");
            const SlotRef output{comp->CreateNode("Loader", "Loader1"), kSlotOutput, 0, 0};
            GraphConnectIO(made.lib, comp, &output, "out1", kSlotOutput);
            made.lib->SetEnd(24);
            items.push_back(std::make_unique<TrackFakeItem>(TrackFakeItem{made.lib, nullptr, 0, 24}));
            trackItems.items.push_back(items.back().get());
            TrackInsertClip(track, items.back().get(), -1, true);
        }
        SetProjectServices(before);
    }
    void TearDown() override {
        ReviewTools().DeleteTool(Tool::Overview);
        ReviewTools().DeleteMenuBarTool();
        sub.reset();
        for (GraphLibB* library : libraries)
            library->DecRef();
        SetGraphHost(nullptr);
        SetHoverWindow(nullptr);
        testing::internal::CaptureStdout();
        orvel::UnloadSkins();
        testing::internal::GetCapturedStdout();
        MainWindowFixture::TearDown();
    }
    void PointAt(int x, int y) {
        SetHoverWindow(main);
        InputState* input = main->GetInput();
        input->PushEvent(main->GetHandle(), INPUT_POINTER, 0, false, float(x), float(y));
        while (input->QueueLength() != 0)
            input->ProcessPending();
    }
    Picture Shown() { return ShownWindow(app, main, pane); }

    TempCurrentFolder here;
    StripPane* pane = nullptr; // the window releases it with the target
    TrackProjects trackItems;
    TrackHost graphHost;
    std::unique_ptr<GraphKindsLib> sub;
    _TrackM* track = nullptr;
    std::vector<GraphLibB*> libraries;
    std::vector<std::unique_ptr<TrackFakeItem>> items;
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
