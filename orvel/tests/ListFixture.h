#pragma once
// List widget tests: the menu tests' tool window over a pane of a real (hidden) 400 x 300 window
// with the test skin on the device (its synthetic font is 7 pixels a character and 10 high, so a
// list row is 12 pixels apart), with clicks and keys that hold Shift and Ctrl, the wheel, and the
// texts a view draws read on a recording engine.
#include "engine/Engine2D.h"
#include "engine/tests/RecordingSink.h"
#include "orvel/Menus/tests/MenuFixture.h"

#include <memory>
#include <string>
#include <vector>

namespace list_test {

class ListFixture : public menu_test::MenuFixture {
protected:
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
};

} // namespace list_test
