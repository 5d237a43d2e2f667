// Real input on a shown window of the display (Xvfb in CI): xdotool presses on a virtual slider,
// moves the pointer and releases it; the slider follows the movement, puts the system pointer
// back at the press position after each move and shows the cursor again at the release. A scroll
// bar's thumb is dragged the same way.
#include "engine/WinView.h"
#include "orvel/ScrollBar.h"
#include "orvel/Tool.h"
#include "orvel/VirtualSlider.h"
#include "orvel/tests/PointerTool.h"
#include "platform/Cursor.h"
#include "platform/InputState.h"
#include "platform/Window.h"
#include "platform/WindowServices.h"
#include "script/testing/WaitFor.h"
#include "script/testing/Xdotool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace orvel;

namespace {

int g_SliderEngineStandIn;
Engine2D* SliderEngineStandIn() {
    return reinterpret_cast<Engine2D*>(&g_SliderEngineStandIn);
}

struct TestPane : brelView {};

// The window's messages and its queued input, dispatched to the tool window, until the condition
// holds or the time is up.
bool PumpUntil(Window& window, const std::function<bool()>& condition, int milliseconds = 3000) {
    return WaitFor(
        [&] {
            DispatchPendingMessages();
            window.GetInput()->ProcessPending();
            return condition();
        },
        std::chrono::milliseconds(milliseconds));
}

// Places on the screen: other display tests keep to the top of the screen.
constexpr int32_t kWindowX = 40, kWindowY = 760, kPaneX = 10, kPaneY = 20;

class VirtualSliderInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        ResetSharedInputState();
        ResetCursorState();
        ASSERT_TRUE(window.Open("slider input", kWindowX, kWindowY, 400, 200, false, 1));
        target = std::make_unique<WinView>(&window, "Full", true);
        target->engine = nullptr;
        target->x = kPaneX, target->y = kPaneY, target->width = 360, target->height = 160;
        pane.Bind(target.get());
        tool = new orvel_Tool();
        tool->IncRef();
        tool->Attach(&pane);
        pane.UpdateLayout();
        PumpUntil(
            window, [] { return false; }, 300); // mapping and the first size report
    }
    void TearDown() override {
        if (tool) tool->DecRef();
        target.reset();
        ResetCursorState();
    }
    // A point of the tool window on the screen.
    std::vector<std::string> Screen(int32_t x, int32_t y) {
        return {std::to_string(window.GetScreenX() + kPaneX + x),
                std::to_string(window.GetScreenY() + kPaneY + y)};
    }
    bool MoveTo(int32_t x, int32_t y) {
        std::vector<std::string> args = {"mousemove", "--sync"};
        for (const std::string& coordinate : Screen(x, y))
            args.push_back(coordinate);
        return Xdotool(args);
    }

    Window window{nullptr, SliderEngineStandIn()};
    std::unique_ptr<WinView> target;
    TestPane pane;
    orvel_Tool* tool = nullptr;
    std::vector<HookCall> calls;
};

} // namespace

TEST_F(VirtualSliderInputTest, ADragWithTheRealPointer) {
    Hook hook = RecordingHook(&calls);
    VirtualSlider* slider = NewVirtualSlider(SliderTag::Step, 1.0, SliderTag::ChangeHook, &hook,
                                             SliderTag::PressHook, &hook, SliderTag::ReleaseHook, &hook, 0);
    tool->AddView(slider, true, 50, 30, 100, 20);
    ASSERT_TRUE(MoveTo(60, 40));
    ASSERT_TRUE(PumpUntil(window, [&] { return tool->GetHotView() == slider; }));

    ASSERT_TRUE(Xdotool({"mousedown", "1"}));
    ASSERT_TRUE(PumpUntil(window, [&] { return slider->dragging; }));
    EXPECT_EQ(ShowCursorCount(true), 0); // the press had hidden it
    ShowCursorCount(false);
    // 30 pixels to the right: 15 steps at half a step per pixel.
    ASSERT_TRUE(MoveTo(90, 40));
    ASSERT_TRUE(PumpUntil(window, [&] { return slider->value == 15.0; }));
    // The slider put the pointer back where it was pressed.
    ASSERT_TRUE(PumpUntil(window, [&] {
        int32_t x, y;
        tool->GetMousePos(x, y);
        return x == 60 && y == 40;
    }));
    EXPECT_EQ(slider->value, 15.0); // the return to the press position counts nothing
    ASSERT_TRUE(MoveTo(50, 40));    // 10 to the left: back by 5
    ASSERT_TRUE(PumpUntil(window, [&] { return slider->value == 10.0; }));

    ASSERT_TRUE(Xdotool({"mouseup", "1"}));
    ASSERT_TRUE(PumpUntil(window, [&] { return !slider->dragging; }));
    EXPECT_EQ(tool->GetCaptureView(), nullptr);
    EXPECT_EQ(ShowCursorCount(true), 1); // shown again: the counter was back at 0
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), (HookCall{SliderTag::PressHook, {0}}));
    EXPECT_EQ(calls.back(), (HookCall{SliderTag::ReleaseHook, {10}}));
}

TEST_F(VirtualSliderInputTest, AScrollBarThumbDraggedWithTheRealPointer) {
    Hook hook = RecordingHook(&calls);
    ScrollBar* bar = NewScrollBar(ScrollBarTag::Hook, &hook, ScrollBarTag::Range, 10.0, ScrollBarTag::Page,
                                  4.0, ScrollBarTag::WholeSteps, true, 0);
    tool->AddView(bar, true, 200, 30, 20, 104); // inner length 100, thumb 40 from 32
    ASSERT_TRUE(MoveTo(210, 40));
    ASSERT_TRUE(PumpUntil(window, [&] { return tool->GetHotView() == bar; }));
    ASSERT_TRUE(Xdotool({"mousedown", "1"}));
    ASSERT_TRUE(PumpUntil(window, [&] { return bar->dragging; }));
    ASSERT_TRUE(MoveTo(210, 68)); // 30 pixels of 100 (8 were the grab): 3
    ASSERT_TRUE(
        PumpUntil(window, [&] { return !calls.empty() && calls.back().values == std::vector<double>{3}; }));
    ASSERT_TRUE(Xdotool({"mouseup", "1"}));
    ASSERT_TRUE(PumpUntil(window, [&] { return !bar->dragging; }));
    EXPECT_EQ(bar->position, 3.0);
}

// A program that falls behind reads a drag's last move only after the user has let go and gone on
// to another control: the pointer stays where the user went, and the next press lands there rather
// than back on the slider that was dragged.
TEST_F(VirtualSliderInputTest, AMoveReadAfterTheReleaseLeavesThePointerWhereTheUserWent) {
    VirtualSlider* dragged = NewVirtualSlider(SliderTag::Step, 1.0, 0);
    VirtualSlider* next = NewVirtualSlider(SliderTag::Step, 1.0, 0);
    tool->AddView(dragged, true, 50, 30, 100, 20);
    tool->AddView(next, true, 250, 30, 100, 20);
    ASSERT_TRUE(MoveTo(60, 40));
    ASSERT_TRUE(PumpUntil(window, [&] { return tool->GetHotView() == dragged; }));
    ASSERT_TRUE(Xdotool({"mousedown", "1"}));
    ASSERT_TRUE(PumpUntil(window, [&] { return dragged->dragging; }));

    // The rest of the drag, the release and the way to the other slider, all before the program
    // looks again.
    ASSERT_TRUE(MoveTo(90, 40));
    ASSERT_TRUE(Xdotool({"mouseup", "1"}));
    ASSERT_TRUE(MoveTo(260, 40));
    ASSERT_TRUE(PumpUntil(window, [&] { return !dragged->dragging; })) << "the release was never read";
    EXPECT_EQ(dragged->value, 15.0); // the late move still counts

    ASSERT_TRUE(Xdotool({"mousedown", "1"}));
    ASSERT_TRUE(PumpUntil(window, [&] { return dragged->dragging || next->dragging; }))
        << "the press reached neither slider";
    EXPECT_TRUE(next->dragging) << "the press went back to the slider that was let go";
    EXPECT_FALSE(dragged->dragging);
    ASSERT_TRUE(Xdotool({"mouseup", "1"}));
    ASSERT_TRUE(PumpUntil(window, [&] { return !dragged->dragging && !next->dragging; }));
}
