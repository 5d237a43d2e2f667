// Window render targets, seen through a recording sink.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/Engine2D.h"
#include "engine/WinView.h"
#include "engine/tests/RecordingSink.h"
#include "platform/Window.h"

namespace {

// Runs a real engine and window over a sink that appends to ops, so tests can compare the exact
// commands a target sends. ops is declared before the engine and therefore outlives it.
class WinViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::internal::CaptureStdout();
        ASSERT_TRUE(engine.OpenWithSink(false, std::make_unique<RecordingSink>(&ops)));
        testing::internal::GetCapturedStdout();
        window = std::make_unique<Window>(nullptr, &engine);
    }
    void TearDown() override {
        // The window was built on the engine, so it goes before the engine closes.
        window.reset();
        testing::internal::CaptureStdout();
        engine.Close();
        testing::internal::GetCapturedStdout();
    }
    std::vector<int> Opcodes() const { return OpcodesOf(ops); }
    std::vector<RecordedOp> ops;
    Engine2D engine;
    std::unique_ptr<Window> window;
};

// Counts deactivations and still passes each on to the base class.
class PaneView : public brelView {
public:
    void Deactivate() override {
        ++deactivated;
        brelView::Deactivate();
    }
    int deactivated = 0;
};

TEST_F(WinViewTest, SmallRectanglesBecomeFourPixelSurfaces) {
    WinView* target = window->AddWinView("player", true);
    target->SetRect(10, 10, 2, 3);
    EXPECT_EQ(target->width, 4);
    EXPECT_EQ(target->height, 4);
    ASSERT_EQ(ops.size(), 1u);
    // Opcode 30 makes a surface from x, y, width and height, here with 2 x 3 raised to 4 x 4.
    EXPECT_EQ(ops[0].opcode, 30);
    EXPECT_EQ(ops[0].args, (std::vector<double>{10, 10, 4, 4, 0}));
    // A new rectangle releases the old surface first.
    target->SetRect(0, 0, 100, 50);
    // Opcode 31 releases the old surface. The new one is numbered 2, so the number 1 is not reused
    // at once.
    EXPECT_EQ(Opcodes(), (std::vector<int>{30, 31, 30}));
    EXPECT_EQ(target->surface, 2);
}

TEST_F(WinViewTest, RenderBracketClearsOnlyWithAColourAndPresentsTheLastEnabledTarget) {
    WinView* first = window->AddWinView("a", true);
    WinView* second = window->AddWinView("b", true);
    WinView* disabled = window->AddWinView("c", false);
    first->SetRect(0, 0, 64, 32);
    second->SetRect(64, 0, 64, 32);
    disabled->SetRect(0, 32, 64, 32);
    ops.clear();

    // A disabled target reports success but sends nothing, so callers need no special case for it.
    EXPECT_TRUE(disabled->RenderStart());
    EXPECT_TRUE(ops.empty());

    EXPECT_TRUE(first->RenderStart());
    EXPECT_EQ(Opcodes(), (std::vector<int>{32, 33, 27}));
    EXPECT_EQ(ops[2].args, (std::vector<double>{0, 0, 64, 32}));
    testing::internal::CaptureStdout();
    // The refused second start leaves the first bracket open, and RenderEnd still closes it with
    // opcode 34.
    EXPECT_FALSE(first->RenderStart());
    EXPECT_NE(
        testing::internal::GetCapturedStdout().find("ERROR: WinView RenderStart() called multiple times!\n"),
        std::string::npos);
    first->RenderEnd();
    EXPECT_EQ(ops.back().opcode, 34);

    ops.clear();
    second->SetClearColour(1, 2, 3);
    EXPECT_TRUE(second->RenderStart());
    // With a clear colour set, opcode 5 carries it, and 33 and 27 are then sent a second time.
    EXPECT_EQ(Opcodes(), (std::vector<int>{32, 33, 27, 5, 33, 27}));
    EXPECT_EQ(ops[3].args, (std::vector<double>{1, 2, 3}));
    testing::internal::CaptureStdout();
    second->RenderEnd();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ""); // the viewport was restored

    ops.clear();
    window->Present();
    ASSERT_EQ(Opcodes(), (std::vector<int>{35}));
    // The disabled target was added last, yet the surface presented is that of the last enabled
    // one.
    EXPECT_EQ(ops[0].args[0], double(second->surface));
}

TEST_F(WinViewTest, MisuseAndMinimisedOwner) {
    WinView* target = window->AddWinView("pane", true);
    target->SetRect(0, 0, 40, 40);
    ops.clear();
    testing::internal::CaptureStdout();
    target->RenderContinue();
    target->SetDrawBuffer(1);
    const std::string out = testing::internal::GetCapturedStdout();
    // SetDrawBuffer outside a bracket reports the same line as RenderContinue, hence the line
    // twice.
    const std::string line = "ERROR: WinView RenderContinue() called without RenderStart!\n";
    EXPECT_EQ(out, line + line);
    EXPECT_TRUE(ops.empty());

    ASSERT_TRUE(target->RenderStart());
    target->SetDrawBuffer(2);
    // The arguments are the surface, 1, and the buffer asked for, 2.
    EXPECT_EQ(ops.back().args, (std::vector<double>{1, 2}));
    window->minimised = 1;
    ops.clear();
    // Continuing while the owner is minimised drops the surface and ends the bracket, so both
    // fields return to 0 and a new start is refused.
    target->RenderContinue();
    EXPECT_EQ(Opcodes(), (std::vector<int>{31}));
    EXPECT_EQ(target->surface, 0);
    EXPECT_EQ(target->rendering, 0);
    EXPECT_FALSE(target->RenderStart());
    // Minimised: the rectangle is stored as given and no surface is made.
    target->SetRect(1, 2, 3, 4);
    EXPECT_EQ(target->width, 3);
    window->minimised = 0;
    target->Recreate();
    // Recreate sends the stored rectangle as it stands: the width of 3 is not raised to 4 here.
    EXPECT_EQ(ops.back().args, (std::vector<double>{1, 2, 3, 4, 0}));
}

TEST_F(WinViewTest, NamesBoundViewsAndDestruction) {
    WinView* unnamed = window->AddWinView(nullptr, true);
    WinView* named = window->AddWinView("Player", true);
    testing::internal::CaptureStdout();
    // Lookup is case-sensitive. Each of the two searches passes the unnamed target first and
    // prints one line for it.
    EXPECT_EQ(window->FindWinView("player"), nullptr);
    EXPECT_EQ(window->FindWinView("Player"), named);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "null view name\nnull view name\n");

    // The caller's index holds the position between calls. Starting again from 0, PrevWinView
    // gives the last target.
    int index = 0;
    EXPECT_EQ(window->NextWinView(&index), unnamed);
    EXPECT_EQ(window->NextWinView(&index), named);
    EXPECT_EQ(window->NextWinView(&index), nullptr);
    index = 0;
    EXPECT_EQ(window->PrevWinView(&index), named);

    PaneView pane;
    pane.Bind(named);
    EXPECT_EQ(window->GetWinViewView(named), &pane);
    named->AddView(&pane);
    // Adding the same view twice keeps one entry.
    named->AddView(&pane);
    EXPECT_EQ(named->views.size(), 1u);
    named->SetRect(0, 0, 10, 10);
    ops.clear();
    testing::internal::CaptureStdout();
    // Removing a target that still has views prints a message, deactivates the view once, clears
    // its target and releases the surface. The pane is a local that dies before TearDown, so it
    // must be detached by then.
    window->RemoveWinView(named);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "STILL VIEWS\n");
    EXPECT_EQ(pane.deactivated, 1);
    EXPECT_EQ(pane.Target(), nullptr);
    EXPECT_EQ(Opcodes(), (std::vector<int>{31}));
    EXPECT_EQ(window->winViews.size(), 1u);
}

} // namespace
