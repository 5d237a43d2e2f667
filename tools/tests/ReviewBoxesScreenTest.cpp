// The message box and the audio panel as the display shows them over a cut pane of the main
// window, with the test skin: while the box shows, clicks on the cut pane and on a pane of a second
// window reach only the box, and Esc closes it; probes read the darkened pane, the frame and the hot
// colour of the button under the pointer; the box is compared with a committed golden picture
// (PLX_UPDATE_GOLDEN=1 writes it again).
#include "engine/AudioClip.h"
#include "engine/WinView.h"
#include "graph/NodeKinds.h"
#include "platform/InputState.h"
#include "platform/Window.h"
#include "script/testing/GoldenPicture.h"
#include "script/testing/PixelProbe.h"
#include "tools/AudioTool.h"
#include "tools/DlgBoxTool.h"
#include "tools/ReviewToolsInstall.h"
#include "views/PaneViews.h"
#include "views/ReviewToolServices.h"

#include "tools/tests/ToolScreenSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tool_screen;

namespace {

constexpr uint32_t kEsc = 27;
// A pane that counts the clicks its own handling gets, after the view base's navigation, and
// draws the tools over itself last, as the cut view does.
class ClickPane : public PaneView {
public:
    bool HandleInput() override {
        if (HandleNavigation()) return true;
        Window* window = GetNativeHandle();
        if (window && window->LeftClicked(1)) ++clicks;
        return false;
    }
    void Draw() override {
        SetFullViewport();
        if (ReviewTools().ToolActive(ReviewToolServices::Tool::Audio))
            ReviewTools().ProcessTool(ReviewToolServices::Tool::Audio, this, 1);
        DrawToolOverlays();
    }
    int clicks = 0;
};

} // namespace

class ReviewBoxesScreenTest : public PaneScreenFixture<ClickPane> {
public:
    ReviewBoxesScreenTest() : PaneScreenFixture(kWidth, kHeight, "cut") {}

    void SetUp() override {
        PaneScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        ReviewTools().CreateGlobalTools();
    }
    void TearDown() override {
        ReviewTools().DeleteTool(ReviewToolServices::Tool::Audio);
        ReviewTools().DeleteDialogBox();
        PaneScreenFixture::TearDown();
    }

    // One input event of the window, applied at once; the pointer moves to (x, y) with it.
    void Send(Window* window, uint64_t code, int16_t amount, int x, int y) {
        PushInput(window, code, amount, x, y);
    }
    void ClickOn(Window* window, ClickPane* pane, int x, int y) {
        Send(window, INPUT_LEFT, 10, x, y);
        pane->HandleInput();
        Send(window, INPUT_LEFT, 0, x, y);
    }

    ClickPane*& cut = pane;
};

TEST_F(ReviewBoxesScreenTest, TheBoxIsModalOverEveryWindowAndDrawsOverItsPane) {
    ASSERT_TRUE(ShowWithFocus(main));
    // The pane takes the whole window: 800 x 200, its middle at (400, 100).
    ASSERT_EQ(cut->mainViewport.GetContentRect().width, kWidth);
    ASSERT_EQ(cut->mainViewport.GetContentRect().height, 200);
    Window* second = app.CreateWindow(WK_Player, "Second", 40, 40, 320, 240);
    ASSERT_NE(second, nullptr);
    ClickPane* other = AddPane(second, "other");

    // Without a box both panes take their clicks.
    ClickOn(main, cut, 100, 100);
    ClickOn(second, other, 50, 50);
    EXPECT_EQ(cut->clicks, 1);
    EXPECT_EQ(other->clicks, 1);

    // Kind 3 over the cut pane: 300 wide, from (250, 25) to (550, 175).
    ReviewTools().ShowDialogBox(3, cut, nullptr, "");
    ClickOn(main, cut, 100, 100);
    ClickOn(second, other, 50, 50);
    ClickOn(main, cut, 400, 100);
    EXPECT_EQ(cut->clicks, 1) << "the box takes the cut pane's clicks";
    EXPECT_EQ(other->clicks, 1) << "and the second window's";
    EXPECT_TRUE(ReviewTools().DialogBoxShowing());

    // The pointer on "Save as" (placed 20 inside the right edge, at y = cy + 1).
    Send(main, INPUT_POINTER, 0, 500, 106);
    const Picture shot = Shown();
    const Rgb back = Blend({0, 0, 0}, 0.5f, kClear);
    EXPECT_TRUE(Close(shot.At(100, 100), back)) << Text(shot.At(100, 100));
    EXPECT_TRUE(Close(shot.At(700, 20), back)) << Text(shot.At(700, 20));
    // The frame's edge: the first column of the box differs from the darkened pane, and the
    // inside is filled with "ListPopup.ClearColor".
    EXPECT_FALSE(Close(shot.At(250, 100), back)) << Text(shot.At(250, 100));
    EXPECT_TRUE(Close(shot.At(249, 100), back)) << Text(shot.At(249, 100));
    EXPECT_TRUE(Close(shot.At(320, 140), SkinBytes(0.10f, 0.10f, 0.12f))) << Text(shot.At(320, 140));
    // "Save as" in the hot colour: a glyph cell of its first letter.
    const DlgBox_Tool* box = static_cast<DlgBox_Tool*>(InstalledReviewTools().DialogBoxSlot().instance);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Box().left, 250);
    EXPECT_EQ(box->Box().bottom, 175);
    const Rgb hot = SkinBytes(0.47f, 0.59f, 0.77f);
    bool hotSeen = false;
    for (int y = 96; y < 116 && !hotSeen; ++y)
        for (int x = 480; x < 545 && !hotSeen; ++x)
            hotSeen = Close(shot.At(x, y), hot);
    EXPECT_TRUE(hotSeen) << "no hot glyph of \"Save as\"";
    EXPECT_TRUE(MatchesGoldenPicture(std::string(PLX_GOLDEN_DIR) + "/review_dlgbox.png", shot.rgb, shot.width,
                                     shot.height));

    // Esc on the second window's pane closes it; then the panes take their clicks again.
    Send(second, kEsc, 1, 50, 50);
    other->HandleInput();
    Send(second, kEsc, 0, 50, 50);
    EXPECT_FALSE(ReviewTools().DialogBoxShowing());
    ClickOn(main, cut, 100, 100);
    EXPECT_EQ(cut->clicks, 2);
}

TEST_F(ReviewBoxesScreenTest, AudioPanelOverTheCutPane) {
    ASSERT_TRUE(ShowWithFocus(main));
    auto* loader = new _Loader(nullptr, nullptr);
    ASSERT_TRUE(ReviewTools().OpenAudioPanel(cut, loader));
    // The panel: 600 x 110 about (400, 100); "Play" at (cx, cy - 5), under the pointer.
    Send(main, INPUT_POINTER, 0, 405, 100);
    const Picture shot = Shown();
    const auto* panel =
        static_cast<Audio_Tool*>(InstalledReviewTools().Slot(ReviewToolServices::Tool::Audio).instance);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->Panel().left, 100);
    EXPECT_EQ(panel->Panel().top, 45);
    EXPECT_TRUE(Close(shot.At(99, 100), kClear)) << Text(shot.At(99, 100));
    EXPECT_FALSE(Close(shot.At(100, 100), kClear)) << "the frame's edge: " << Text(shot.At(100, 100));
    EXPECT_TRUE(Close(shot.At(150, 140), SkinBytes(0.10f, 0.10f, 0.12f))) << Text(shot.At(150, 140));
    const Rgb hot = SkinBytes(0.47f, 0.59f, 0.77f);
    const Rgb cold = SkinBytes(0.82f, 0.83f, 0.86f);
    bool hotSeen = false, coldSeen = false;
    for (int y = 90; y < 110; ++y)
        for (int x = 398; x < 430; ++x)
            hotSeen = hotSeen || Close(shot.At(x, y), hot);
    for (int y = 90; y < 110; ++y)
        for (int x = 498; x < 530; ++x)
            coldSeen = coldSeen || Close(shot.At(x, y), cold);
    EXPECT_TRUE(hotSeen) << "\"Play\" under the pointer";
    EXPECT_TRUE(coldSeen) << "\"Stop\" in the text colour";
    ReviewTools().DeleteTool(ReviewToolServices::Tool::Audio);
    loader->DecRef();
}
