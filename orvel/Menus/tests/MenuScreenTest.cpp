// A menu chain on the screen: a tool window over a shown window of the X display takes real
// pointer input sent with XTEST (xdotool), with the timer ticks injected; the open chain is drawn
// on the OpenGL device in the test skin, read back and compared with a committed picture of our
// own output (PLX_UPDATE_GOLDEN=1 writes it again).
#include "script/testing/GoldenPicture.h"
#include "orvel/Button.h"
#include "orvel/Menus/tests/MenuFixture.h"
#include "script/testing/WaitFor.h"
#include "script/testing/Xdotool.h"

#include <array>
#include <cstdlib>

using namespace orvel;
using namespace menu_test;

namespace {

// The window keeps to the bottom-right of the display, away from the other display tests' windows.
constexpr int kScreenX = 900, kScreenY = 700, kWidth = 320, kHeight = 240;

class MenuScreenTest : public MenuFixture {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        ResetSharedInputState();
        OpenTool(true, kScreenX, kScreenY, kWidth, kHeight);
    }
    // Hands the window's messages to its input queue and the queue to the tool window until the
    // condition holds.
    bool PumpUntil(const std::function<bool()>& condition,
                   std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        return WaitFor(
            [&] {
                DispatchPendingMessages();
                window.GetInput()->ProcessPending();
                return condition();
            },
            limit);
    }
    // Moves the real pointer over the middle of the view and waits until the view is hot. A move
    // made before the window is on the screen reaches nobody: it is made again, a pixel to the side
    // each time, so that every attempt is a real move.
    bool Hover(View* view) {
        const int32_t px = kScreenX + view->x + view->width / 2, py = kScreenY + view->y + view->height / 2;
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (!Xdotool({"mousemove", std::to_string(px + attempt % 2), std::to_string(py)})) return false;
            if (PumpUntil([&] { return tool->GetHotView() == view; }, std::chrono::milliseconds(500)))
                return true;
        }
        return false;
    }
    // The move and the click reach the server in this order; no waiting for a move that may not
    // change the position.
    bool ClickAt(View* view) {
        const int32_t px = kScreenX + view->x + view->width / 2, py = kScreenY + view->y + view->height / 2;
        return Xdotool({"mousemove", std::to_string(px), std::to_string(py), "click", "1"});
    }
};

std::array<int, 3> At(const std::vector<uint8_t>& rgb, int32_t x, int32_t y) {
    const size_t i = (size_t(y) * kWidth + size_t(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

// A skin colour in 0..1 as the bytes the device writes (truncated, within a small tolerance).
testing::AssertionResult Near(std::array<int, 3> got, std::array<float, 3> want) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(got[i] - int(want[i] * 255.0f)) > 4)
            return testing::AssertionFailure()
                   << "got (" << got[0] << ", " << got[1] << ", " << got[2] << ")";
    return testing::AssertionSuccess();
}

} // namespace

TEST_F(MenuScreenTest, RealClicksOpenTheChainWhichDrawsAsItsPictureAndAClickOutsideActsUnderIt) {
    HookCounter underneath;
    const Hook underHook = underneath.HookFor(0);
    Menu* deep = NewMenu(ViewTag::Child, NewMenuItem(ViewTag::Title, "Deep one", 0), ViewTag::Child,
                         NewMenuItem(ViewTag::Title, "Deep two", 0), 0);
    MenuItem* more = NewMenuItem(ViewTag::Title, "More", MenuTag::SubMenu, deep, 0);
    Menu* fileMenu = NewMenu(
        ViewTag::Child, NewMenuItem(ViewTag::Title, "Grid", MenuTag::CheckItem, 1, MenuTag::Selected, 1, 0),
        ViewTag::Child, NewMenuItem(ViewTag::Title, "Safe", MenuTag::CheckItem, 1, 0), ViewTag::Child,
        NewMenuSeparator(0), ViewTag::Child,
        NewMenuItem(ViewTag::Title, "Left", MenuTag::Group, 1, MenuTag::Selected, 1, 0), ViewTag::Child,
        NewMenuItem(ViewTag::Title, "Right", MenuTag::Group, 1, 0), ViewTag::Child, NewMenuSeparator(0),
        ViewTag::Child, more, 0);
    MenuItem* file = NewMenuItem(ViewTag::Title, "File", MenuTag::SubMenu, fileMenu, 0);
    MenuBar* bar = NewMenuBar(ViewTag::Child, file, ViewTag::Child,
                              NewMenuItem(ViewTag::Title, "View", MenuTag::SubMenu, NewMenu(0), 0), 0);
    tool->AddView(bar, true, 0, 0, kWidth, -1);
    Button* button = NewButton(ViewTag::Title, "Under", ButtonTag::Hook, &underHook, 0);
    tool->AddView(button, true, 220, 190, 80, 30);

    // The first pointer move that reaches the bar entry shows that the window is on the screen.
    ASSERT_TRUE(Hover(file));
    ASSERT_TRUE(ClickAt(file));
    ASSERT_TRUE(PumpUntil([&] { return fileMenu->IsOpen(); }));
    ASSERT_TRUE(Hover(more));
    Tick(3);
    ASSERT_TRUE(deep->IsOpen());
    View* deepOne = deep->children[0];
    ASSERT_TRUE(Hover(deepOne));

    const std::vector<uint8_t> rgb = DrawTool(kWidth, kHeight);
    ASSERT_EQ(rgb.size(), size_t(kWidth * kHeight * 3));
    // The hot item of the submenu: its hot back colour at the right end, its hot strip at the left.
    EXPECT_TRUE(Near(At(rgb, deepOne->x + deepOne->width - 3, deepOne->y + 3), {0.26f, 0.33f, 0.45f}));
    EXPECT_TRUE(Near(At(rgb, deepOne->x + 4, deepOne->y + deepOne->height / 2), {0.22f, 0.28f, 0.38f}));
    // A cold item of the first menu, and the entry of its open submenu lit.
    View* safe = fileMenu->children[1];
    EXPECT_TRUE(Near(At(rgb, safe->x + safe->width - 3, safe->y + 3), {0.16f, 0.16f, 0.18f}));
    EXPECT_TRUE(Near(At(rgb, more->x + more->width / 2, more->y + 2), {0.26f, 0.33f, 0.45f}));
    EXPECT_TRUE(MatchesGoldenPicture(std::string(PLX_GOLDEN_DIR) + "/menu_chain.png", rgb, kWidth, kHeight));

    ASSERT_TRUE(ClickAt(button));
    ASSERT_TRUE(PumpUntil([&] { return underneath.calls == 1; }));
    EXPECT_FALSE(fileMenu->IsOpen());
    EXPECT_FALSE(deep->IsOpen());
    EXPECT_EQ(tool->GetPopup(), nullptr);
}
