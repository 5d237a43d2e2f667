// Real input on the test display: a window with a "Full" pane, the main tool window attached to
// it, the test skin, and two dialogs with buttons. xdotool (XTEST) drags a dialog by its title bar,
// resizes the resizable one by its corner, clicks a check box, presses Tab to move the focus from
// one button to the other and closes a dialog with its close button; each event travels through
// the window's input queue and the tool window's dispatch as in the program. The window is then
// read back from the X server and compared with a committed picture (PLX_UPDATE_GOLDEN=1 writes
// it again). A key typed after a dialog's OK button closed it reaches the window's queries.
#include "engine/DrawContext.h"
#include "engine/WinView.h"
#include "orvel/Button.h"
#include "orvel/Dialog.h"
#include "orvel/GroupView.h"
#include "orvel/ToolMain.h"
#include "orvel/Toolbar.h"
#include "orvel/tests/ShownTool.h"
#include "orvel/tests/TestSkin.h"
#include "platform/InputState.h"
#include "platform/VirtualKeys.h"
#include "platform/Window.h"
#include "script/testing/GoldenPicture.h"
#include "script/testing/ScreenPicture.h"
#include "script/testing/WaitFor.h"
#include "script/testing/Xdotool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace orvel;

namespace {

constexpr int kLeft = 160, kTop = 120, kWidth = 480, kHeight = 360;

// A dialog with a content column, as the program's dialogs make theirs.
struct TestDialog : Dialog {
    TestDialog(const char* title, bool resizes, View* column) {
        resizable = resizes;
        Setup(nullptr);
        SetTags(ViewTag::Title, title, ViewTag::MaxWidth, 400, ViewTag::MaxHeight, 300, 0);
        content = column;
        AddChild(content);
    }
};

intptr_t RecordState(void* target, Object*, uint32_t, int32_t, void*, TagList* tags) {
    static_cast<std::vector<int>*>(target)->push_back(tags ? int(tags->GetInt(ButtonTag::Checked, -1)) : -1);
    return 0;
}

// The press hook of an OK button that closes its dialog, as the program's dialogs close on OK.
intptr_t CloseDialogOf(void* target, Object*, uint32_t, int32_t, void*, TagList*) {
    static_cast<Dialog*>(target)->Close();
    return 0;
}

class RealInputTest : public testing::Test, protected ShownTool {
protected:
    void SetUp() override {
        previous = std::filesystem::current_path();
        std::filesystem::current_path(folder.Path());
        ASSERT_TRUE(test_skin::WriteTestSkin(folder));
        // The device binds to the window once, as the application's main window binds it.
        ASSERT_TRUE(OpenShown("Real input", kLeft, kTop, kWidth, kHeight));
        ASSERT_EQ(skinReport, "Loading skin 'test' (system/skins/test/pallex.skin) - done.\n");
    }
    void TearDown() override {
        CloseShown();
        std::filesystem::current_path(previous);
    }

    // Screen coordinates of a point of the tool window's views.
    std::string ScreenX(int x) { return std::to_string(window.GetScreenX() + x); }
    std::string ScreenY(int y) { return std::to_string(window.GetScreenY() + y); }
    bool MoveTo(int x, int y) {
        const bool moved = Xdotool({"mousemove", "--sync", ScreenX(x), ScreenY(y)});
        return moved && PassUntil([&] {
                   const PointI p = window.GetMousePos();
                   return p.x == x && p.y == y;
               });
    }
    // Presses at from, moves to to and releases there.
    bool Drag(int fromX, int fromY, int toX, int toY) {
        return MoveTo(fromX, fromY) && Xdotool({"mousedown", "1"}) &&
               Xdotool({"mousemove", "--sync", ScreenX(toX), ScreenY(toY)}) && Xdotool({"mouseup", "1"});
    }
    bool Click(int x, int y) { return MoveTo(x, y) && Xdotool({"click", "1"}); }

    TempFolder folder;
    std::filesystem::path previous;
};

} // namespace

TEST_F(RealInputTest, DialogsAnswerTheMouseAndTheKeyboard) {
    std::vector<int> states;
    Hook stateHook{&states, &RecordState, 0, nullptr};
    CheckBox* box = NewCheckBox(ViewTag::Title, "Loop", ButtonTag::Hook, &stateHook, 0);
    Button* apply = NewButton(ViewTag::Title, "Apply", ViewTag::TabStop, 1, 0);
    auto* settings = new TestDialog(
        "Settings", true, NewVGroup(ViewTag::Child, box, ViewTag::Child, apply, GroupTag::Spacing, 4, 0));
    Button* first = NewButton(ViewTag::Title, "First", ViewTag::TabStop, 1, 0);
    Button* second = NewButton(ViewTag::Title, "Second", ViewTag::TabStop, 1, 0);
    auto* pair = new TestDialog(
        "Pair", false, NewHGroup(ViewTag::Child, first, ViewTag::Child, second, GroupTag::Spacing, 4, 0));
    tool->AddView(settings, true, 200, 40, 160, 100);
    tool->AddView(pair, true, 40, 200, 150, 70);
    ASSERT_TRUE(PassUntil([&] { return !ShownRgb(sdl, 1, 1).empty(); }));
    const int32_t T = settings->TitleBarHeight();
    ASSERT_GT(T, 6);

    // A drag of the title bar moves the dialog by the drag.
    const int32_t x0 = settings->x, y0 = settings->y;
    const int32_t grabX = x0 + settings->width / 2, grabY = y0 + (5 + T) / 2;
    ASSERT_TRUE(Drag(grabX, grabY, grabX - 60, grabY + 30));
    EXPECT_TRUE(PassUntil([&] { return settings->x == x0 - 60 && settings->y == y0 + 30; }))
        << settings->x << ", " << settings->y;
    EXPECT_EQ(tool->GetCaptureView(), nullptr);

    // A drag of the lower right corner resizes it.
    const int32_t w0 = settings->width, h0 = settings->height;
    const int32_t cornerX = settings->x + w0 - 2, cornerY = settings->y + h0 - 2;
    ASSERT_TRUE(Drag(cornerX, cornerY, cornerX + 30, cornerY + 20));
    EXPECT_TRUE(PassUntil([&] { return settings->width == w0 + 30 && settings->height == h0 + 20; }))
        << settings->width << " x " << settings->height;

    // A click on the check box flips it; its hook hears the new state.
    ASSERT_TRUE(Click(box->x + 8, box->y + box->height / 2));
    EXPECT_TRUE(PassUntil([&] { return states.size() == 1; }));
    EXPECT_EQ(states, std::vector<int>{1});
    EXPECT_TRUE(box->IsChecked());

    // Tab moves the focus from the clicked button to the other one and round again.
    ASSERT_TRUE(Click(first->x + first->width / 2, first->y + first->height / 2));
    ASSERT_TRUE(PassUntil([&] { return tool->GetFocusView() == first; }));
    const std::string id = std::to_string(XWindowId(sdl));
    for (View* expected : {static_cast<View*>(second), static_cast<View*>(first)}) {
        bool moved = false;
        for (int attempt = 0; attempt < 3 && !moved; ++attempt) {
            Xdotool({"windowfocus", id, "key", "Tab"});
            moved = PassUntil([&] { return tool->GetFocusView() == expected; });
        }
        EXPECT_TRUE(moved) << "the focus stays on " << tool->GetFocusView();
    }

    // The close button closes the pair; the focus goes to the other dialog.
    Button* close = pair->closeButton;
    ASSERT_NE(close, nullptr);
    ASSERT_TRUE(Click(close->x + close->width / 2, close->y + close->height / 2));
    EXPECT_TRUE(PassUntil([&] { return !pair->IsOpen(); }));
    EXPECT_TRUE(settings->IsOpen());
    EXPECT_TRUE(tool->GetFocusView() && settings->Contains(tool->GetFocusView()));

    // The picture after these steps, with the pointer parked where no view is.
    ASSERT_TRUE(MoveTo(kWidth - 40, kHeight / 2));
    std::vector<uint8_t> frame;
    PassUntil([&] {
        frame = ShownRgb(sdl, kWidth, kHeight);
        return frame.size() == size_t(kWidth * kHeight * 3);
    });
    EXPECT_TRUE(WritePng((previous / "real_input.png").string(), frame, kWidth, kHeight));
    EXPECT_TRUE(
        MatchesGoldenPicture(std::string(PLX_GOLDEN_DIR) + "/real_input.png", frame, kWidth, kHeight));
}

// After a dialog's OK closed it, the next key reaches the window's own queries, as the
// application's keys must: the user bar (shown, refusing the focus) and the menu bar (shown in the
// cut view, hidden in the player) do not inherit the focus and keep the key.
TEST_F(RealInputTest, AKeyReachesTheWindowAfterADialogsOkClosedIt) {
    const struct {
        bool menuBar;
        const char* key;
        uint32_t code;
    } cases[] = {{false, "k", 'K'}, {true, "Escape", VK_ESCAPE}};
    ASSERT_TRUE(tool->userBar->IsVisible());
    const std::string id = std::to_string(XWindowId(sdl));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        tool->ShowMenuBar(c.menuBar);
        auto* dialog = new TestDialog("Adjust", false, NewVGroup(0));
        Hook close{dialog, &CloseDialogOf, 0, nullptr};
        Button* ok = NewButton(ViewTag::Title, "OK", ButtonTag::Hook, &close, 0);
        dialog->content->AddChild(ok);
        tool->AddView(dialog, true, 200, 100, 160, 80);
        ASSERT_TRUE(PassUntil([&] { return !ShownRgb(sdl, 1, 1).empty(); }));
        ASSERT_TRUE(Click(ok->x + ok->width / 2, ok->y + ok->height / 2));
        ASSERT_TRUE(PassUntil([&] { return !dialog->IsOpen(); }));
        EXPECT_EQ(tool->GetFocusView(), nullptr);
        bool reached = false;
        for (int attempt = 0; attempt < 2 && !reached; ++attempt) {
            Xdotool({"windowfocus", id, "key", c.key});
            reached = PassUntil([&] { return window.KeyHit(c.code, 0); });
        }
        EXPECT_TRUE(reached) << "the key stayed with " << tool->GetFocusView();
        tool->RemoveView(dialog);
    }
}
