#pragma once
// The dialogs' screen tests: the toolkit's window fixture used as a part of the dialog fixture, and
// a real drag through xdotool on a slider of a dialog shown in that window.
#include "orvel/VirtualSlider.h"
#include "orvel/tests/ListFixture.h"
#include "platform/Window.h"
#include "script/testing/WaitFor.h"
#include "script/testing/Xdotool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

namespace dialogtests {

struct DialogScreenPart : list_test::ListFixture {
    void TestBody() override {}
    using ListFixture::DrawTool;
    using ListFixture::OpenTool;
    using ListFixture::TearDown;
    using ListFixture::tool;
    using ListFixture::window;

    // Hands the window's pending events to its views.
    void Pump() {
        DispatchPendingMessages();
        window.GetInput()->ProcessPending();
    }
    bool PumpUntil(const std::function<bool()>& condition) {
        return WaitFor(
            [&] {
                Pump();
                return condition();
            },
            std::chrono::seconds(10));
    }
    // A real drag of 40 pixels to the right on the slider (20 steps of its finest step), with the
    // key held (an xdotool key name) when one is given; the window stands at (screenX, screenY).
    void DragRight(orvel::VirtualSlider* slider, int32_t screenX, int32_t screenY,
                   const char* held = nullptr) {
        auto moveTo = [&](int32_t px, int32_t py) {
            return Xdotool(
                {"mousemove", "--sync", std::to_string(screenX + px), std::to_string(screenY + py)});
        };
        const int32_t pressX = slider->x + 10, pressY = slider->y + slider->height / 2;
        if (held) {
            EXPECT_TRUE(Xdotool({"keydown", held}));
        }
        EXPECT_TRUE(moveTo(pressX, pressY));
        EXPECT_TRUE(PumpUntil([&] { return tool->GetHotView() == slider; }));
        const double start = slider->value;
        EXPECT_TRUE(Xdotool({"mousedown", "1"}));
        EXPECT_TRUE(PumpUntil([&] { return slider->dragging; }));
        EXPECT_TRUE(moveTo(pressX + 40, pressY));
        EXPECT_TRUE(PumpUntil([&] { return slider->value > start + 0.0195; }));
        EXPECT_TRUE(Xdotool({"mouseup", "1"}));
        EXPECT_TRUE(PumpUntil([&] { return !slider->dragging; }));
        if (held) {
            EXPECT_TRUE(Xdotool({"keyup", held}));
        }
        Pump();
    }
};

} // namespace dialogtests
