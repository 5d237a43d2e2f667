#pragma once
// List widget tests: the test skin on an OpenGL device (its synthetic font is 7 pixels a
// character and 10 high, so a list row is 12 pixels apart) and a tool window attached to a pane of
// a real (hidden) window, whose input slots the tests set before offering events through
// DispatchWindowEvent. Texts that a view draws are read on a recording engine.
#include "engine/Engine2D.h"
#include "engine/WinView.h"
#include "engine/tests/RecordingSink.h"
#include "orvel/Tool.h"
#include "orvel/View.h"
#include "orvel/tests/DeviceEngine.h"
#include "orvel/tests/TestSkin.h"
#include "platform/InputState.h"
#include "platform/Window.h"
#include "platform/WindowServices.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace list_test {

struct TestPane : brelView {};

// A window makes its input slots only when it has an engine; the pane never draws through it.
inline Engine2D* EngineStandIn() {
    static int standIn;
    return reinterpret_cast<Engine2D*>(&standIn);
}

class ListFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::current_path(folder.Path());
        ASSERT_TRUE(test_skin::WriteTestSkin(folder));
        ASSERT_TRUE(display.Open());
        DeviceEngine::LoadSkin("test");
        ASSERT_TRUE(window.Open("lists", 0, 0, 500, 400, false, 0));
        target = std::make_unique<WinView>(&window, "Full", true);
        target->engine = nullptr;
        target->x = 0, target->y = 0, target->width = 500, target->height = 400;
        pane.Bind(target.get());
        tool = new orvel_Tool();
        tool->IncRef();
        tool->Attach(&pane);
        pane.UpdateLayout();
    }
    void TearDown() override {
        if (tool) tool->DecRef();
        tool = nullptr;
        target.reset();
        std::filesystem::current_path(previous);
    }

    InputSlot* Slots() { return window.GetInput()->Slots(); }
    bool Send(uint64_t code, int16_t amount = 0) {
        Slots()[code].amount = amount;
        Slots()[code].down = amount != 0;
        Slots()[code].doubleClick = 0;
        return DispatchWindowEvent(window.GetHandle(), Slots(), code, 0);
    }
    void MoveTo(int32_t px, int32_t py) {
        Slots()[INPUT_POINTER].x = float(px);
        Slots()[INPUT_POINTER].y = float(py);
        Send(INPUT_POINTER);
    }
    // modifiers: 1 Shift, 2 Ctrl, held while the button goes down and up.
    void Click(int32_t px, int32_t py, uint32_t modifiers = 0, uint64_t button = INPUT_LEFT) {
        MoveTo(px, py);
        Slots()[16].down = (modifiers & 1) != 0;
        Slots()[17].down = (modifiers & 2) != 0;
        Send(button, 10);
        Send(button, 0);
        Slots()[16].down = Slots()[17].down = false;
    }
    // A key press and release; typed is the character the key typed.
    void Key(uint64_t code, uint32_t modifiers = 0, uint32_t typed = 0) {
        Slots()[16].down = (modifiers & 1) != 0;
        Slots()[17].down = (modifiers & 2) != 0;
        Slots()[code].character = typed;
        Send(code, 1);
        Slots()[code].character = 0;
        Send(code, 0);
        Slots()[16].down = Slots()[17].down = false;
    }
    void Wheel(int16_t steps) { Send(INPUT_WHEEL, steps); }

    // The texts the view draws, in order, drawn through a recording engine.
    static std::vector<std::string> DrawnTexts(orvel::View* view) {
        std::vector<RecordedOp> ops;
        Engine2D recorder;
        testing::internal::CaptureStdout();
        recorder.OpenWithSink(true, std::make_unique<RecordingSink>(&ops));
        testing::internal::GetCapturedStdout();
        Engine2D* before = CurrentEngine;
        CurrentEngine = &recorder;
        view->Draw();
        CurrentEngine = before;
        recorder.Close();
        std::vector<std::string> texts;
        for (const RecordedOp& op : ops)
            if (op.opcode == 28) texts.push_back(op.text);
        return texts;
    }

    std::filesystem::path previous = std::filesystem::current_path();
    TempFolder folder;
    DeviceEngine display;
    Window window{nullptr, EngineStandIn()};
    std::unique_ptr<WinView> target;
    TestPane pane;
    orvel_Tool* tool = nullptr;
};

} // namespace list_test
