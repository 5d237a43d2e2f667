// The in-view menu bar and the overview strip on the real cut view, as its normal mode binds,
// opens and draws them, on the display with the test skin: a three-clip sub (the first clip with
// two versions), the strip at the top and the bar at the bottom read back at known pixels, a title
// outlined under the pointer, and a "Selection" choice reaching the cut view's member through the
// view's own menu handling.
#include "views/cut/tests/CutScreenTestSupport.h"
#include "views/cut/tests/CutViewFixture.h"

#include "app/tests/SkinnedWindowFixture.h"
#include "engine/WinView.h"
#include "orvel/MouseInfo.h"
#include "script/testing/ScreenPicture.h"
#include "tools/MenuTool.h"
#include "tools/OverviewTool.h"
#include "tools/ReviewToolsInstall.h"
#include "tools/tests/ToolScreenSupport.h"

#include <string>
#include <vector>

using namespace tool_screen;

namespace {

constexpr int kCutWidth = 1000, kCutHeight = 600;
using CutTool = ReviewToolServices::Tool;

// The cut view with its selection commands recorded.
class SelectionCut : public CutView {
public:
    void CutSelection() override { calls.push_back("cut"); }
    void CopySelection() override { calls.push_back("copy"); }
    void PasteClipsScript() override { calls.push_back("paste"); }
    void DeleteSelection() override { calls.push_back("delete"); }
    std::vector<std::string> calls;
};

} // namespace

class MenuBarCutScreenTest : public CutViewFixture {
public:
    MenuBarCutScreenTest() : CutViewFixture(kCutWidth, kCutHeight) {}

    void SetUp() override {
        before = &ReviewTools();
        SetCutViewMaker([]() -> View_Cut* { return new SelectionCut; });
        CutViewFixture::SetUp();
        if (HasFatalFailure()) return;
        view = dynamic_cast<SelectionCut*>(cut);
        ASSERT_NE(view, nullptr);
        skin.Load(main);
        if (HasFatalFailure()) return;
        SetReviewToolServices(&InstalledReviewTools());
        InstalledReviewTools().DeleteGlobalTools();
        InstalledReviewTools().CreateGlobalTools();
        InstalledReviewTools().CreateViewTools();
        project->ReadOnly = 0;
        target = main->AddWinView("Grid", true);
        target->SetRect(0, 0, kCutWidth, kCutHeight);
        cut->AddToWinView(target);
        cut->Attach(target);
        SetContentSize(kCutWidth, kCutHeight);
        ResetSharedInputState();
        SetHoverWindow(main);
        // The cards stay without pictures, so that the shots do not wait for loads.
        CutGrid().loadCard = [](Thumb_Item*, brelView*, bool*) { return 0; };
    }
    void TearDown() override {
        InstalledReviewTools().DeleteMenuBarTool();
        InstalledReviewTools().DeleteGlobalTools();
        CutGrid() = CutGridHooks();
        MouseInfo::Clear();
        SetHoverWindow(nullptr);
        if (target && cut) target->RemoveView(cut);
        skin.Unload();
        CutViewFixture::TearDown();
        SetCutViewMaker([]() -> View_Cut* { return new CutView; });
        // The fixture leaves the cut view's services installed; the other tests take the tools'.
        SetReviewToolServices(before);
    }
    // The sub of that shape shown in the focused window, its three columns across the pane, and
    // one input pass with the pointer on the bar's band where no element is (no clip hovered, no
    // title hot).
    void ShowSub(const std::vector<int>& shape) {
        Build(shape);
        Show();
        ASSERT_TRUE(ShowWithFocus(main));
        ShowThreeColumns();
        Point({5, 585});
        InputPass();
    }
    // Every column of the track across the pane, the cards' row at the top.
    void ShowThreeColumns() {
        const float w = cut->ColumnWidth() * 0.01f;
        const float pixel = 3.0f * w / float(kCutWidth);
        cut->mainViewport.SetWorldRangeX(0.0f, 3.0f * w);
        const float top = pixel * 51.0f + 1.62f;
        cut->mainViewport.SetWorldRangeY(top - pixel * float(kCutHeight), top);
    }
    // One input pass of the view (its normal mode binds the bar and makes the strip).
    bool InputPass() {
        testing::internal::CaptureStdout();
        const bool used = cut->HandleInput();
        testing::internal::GetCapturedStdout();
        return used;
    }
    void Point(PointI p) { Push(INPUT_POINTER, 0, p); }
    void Click(PointI p) {
        Point(p);
        Push(INPUT_LEFT, 10, p);
        InputPass();
        Push(INPUT_LEFT, 0, p);
        InputPass();
    }
    Picture Shown() {
        return CutShownPicture(main, kCutWidth, kCutHeight, [this] {
            CutDrawPass(main, cut, [this] {
                testing::internal::CaptureStdout();
                cut->NormalDraw();
                testing::internal::GetCapturedStdout();
            });
        });
    }

    TestSkinOnWindow skin;
    WinView* target = nullptr;
    SelectionCut* view = nullptr;
    ReviewToolServices* before = nullptr;
};

TEST_F(MenuBarCutScreenTest, StripAndBarOnTheCutView) {
    ShowSub({2, 1, 1});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(ReviewTools().ToolBoundTo(CutTool::MenuBar, cut)) << "the input pass binds the bar";
    const Picture shot = Shown();
    const auto* strip = static_cast<Overview_Tool*>(InstalledReviewTools().Slot(CutTool::Overview).instance);
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(strip->open) << "the draw opens the strip on the shown track";
    int32_t first = -1, last = -1;
    cut->VisibleClipRange(&first, &last);
    ASSERT_EQ(first, 0);
    ASSERT_GE(last, 2) << "every clip lies under the visible-clips band";

    // Three clips, two rows: the strip 45 x 18 about the middle, from (478, 30) to (523, 48); the
    // cell image (15 x 8) at (493, 36); the visible-clips band over y 33 .. 40, and row 0, the
    // current row, under the hot bar at y 41 .. 44.
    EXPECT_EQ(strip->panelLeft, 478);
    EXPECT_EQ(strip->panelBottom, 48);
    const Rgb clear = SkinBytes(0.10f, 0.10f, 0.12f), cell = SkinBytes(0.55f, 0.57f, 0.62f);
    const Rgb thumb = SkinBytes(0.47f, 0.59f, 0.77f), hotFill = SkinBytes(0.92f, 0.93f, 0.95f);
    struct Probe {
        int x, y;
        Rgb colour;
        const char* what;
    } probes[] = {
        {480, 31, clear, "the strip's clear colour above the band"},
        {480, 46, clear, "the strip's clear colour left of the image"},
        {495, 38, Blend(thumb, 0.35f, cell), "clip 0's second version under the visible-clips band"},
        {500, 38, Blend(thumb, 0.35f, clear), "no second version in clip 1: the image is clear there"},
        {505, 42, Blend(hotFill, 0.5f, cell), "clip 2's cell of the current row"},
        {5, 585, SkinBytes(0.08f, 0.09f, 0.11f), "the bar's band where no element is"},
    };
    for (const Probe& probe : probes)
        EXPECT_TRUE(Close(shot.At(probe.x, probe.y), probe.colour))
            << probe.what << ": " << Text(shot.At(probe.x, probe.y)) << " against " << Text(probe.colour);
    const Rgb hotOutline = SkinBytes(0.47f, 0.59f, 0.77f);
    EXPECT_FALSE(Seen(shot, 300, 571, 700, 572, hotOutline)) << "no title is hot";

    // The pointer over the middle title ("Project") outlines it in the hot colour.
    Point({500, 585});
    InputPass();
    const Picture hot = Shown();
    EXPECT_TRUE(Seen(hot, 450, 571, 550, 572, hotOutline));
}

TEST_F(MenuBarCutScreenTest, SelectionChoiceReachesTheCutViewThroughItsMenuHandling) {
    ShowSub({1, 1, 1});
    if (HasFatalFailure()) return;
    Shown(); // the titles' widths come from the skin's font
    // "Selection" is the third title: right of "Project" in the middle.
    auto* menu = static_cast<Menu_Tool*>(InstalledReviewTools().Slot(CutTool::Menu).instance);
    for (int x = 500; x < 800 && !(menu && menu->BoundTo(cut)); x += 10) {
        Click({x, 585});
        menu = static_cast<Menu_Tool*>(InstalledReviewTools().Slot(CutTool::Menu).instance);
        if (menu && menu->BoundTo(cut) && menu->id != 2) menu->Close();
    }
    ASSERT_TRUE(menu && menu->BoundTo(cut)) << "a title right of the middle opens \"Selection\"";
    ASSERT_EQ(menu->kind, 5);
    ASSERT_EQ(menu->id, 2);
    const MenuLevel& level = menu->levels[0];
    Click({(level.left + level.right) / 2, level.top + 16 + 20 * 2});
    EXPECT_EQ(view->calls, std::vector<std::string>{"paste"});
    EXPECT_FALSE(menu->BoundTo(cut));
}
