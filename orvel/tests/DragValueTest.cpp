// The drag state: drag modes, the keypad's text and arithmetic, and the keypad worked through the
// input slots of a real (hidden) window and drawn on a recording engine.
#include "orvel/DragValue.h"
#include "orvel/tests/SkinFixture.h"
#include "platform/InputState.h"
#include "platform/VirtualKeys.h"
#include "platform/Window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvel;

namespace {

int g_EngineStandIn;
Engine2D* EngineStandIn() {
    return reinterpret_cast<Engine2D*>(&g_EngineStandIn);
}

// An owner 300 x 200 at (40, 30) of the window, drawing on the current engine from (5, 6).
struct TestOwner : DragValueOwner {
    Window* GetNativeWindow() override { return window; }
    void GetOrigin(int32_t& x, int32_t& y) override { x = 40, y = 30; }
    void GetSize(int32_t& w, int32_t& h) override { w = 300, h = 200; }
    Engine2D* GetEngine(int32_t& x, int32_t& y) override {
        x = 5, y = 6;
        return CurrentEngine;
    }
    Window* window = nullptr;
};

class DragValueTest : public SkinFixture {
protected:
    void SetUp() override {
        SkinFixture::SetUp();
        ResetSharedInputState();
        ASSERT_TRUE(window.Open("keypad", 0, 0, 400, 300, false, 0));
        SetHoverWindow(&window);
        owner.window = &window;
    }
    void TearDown() override {
        SetHoverWindow(nullptr);
        SkinFixture::TearDown();
    }
    // Opens the keypad on a value at (100, 80) of the owner.
    void Open(float value, int32_t kind) {
        DragValue::Begin(7, DragValue::TypedEntry, kind, &owner);
        DragValue::SetStart(value, 100, 80);
    }
    InputSlot* Slots() { return window.GetInput()->Slots(); }
    // One key hit, then the input pass.
    void Hit(uint32_t vk) {
        Slots()[vk].amount = 1;
        Slots()[vk].down = 1;
        DragValue::Track(0, 0, 0);
        Slots()[vk].down = 0;
    }
    // A left click at (x, y) of the owner, then the input pass.
    void Click(int32_t x, int32_t y) {
        Slots()[INPUT_POINTER].x = float(x + 40);
        Slots()[INPUT_POINTER].y = float(y + 30);
        Slots()[INPUT_LEFT].amount = 10;
        DragValue::Track(0, 0, 0);
    }
    const std::string& Text() { return DragValue::State().Text(); }

    Window window{nullptr, EngineStandIn()};
    TestOwner owner;
};

} // namespace

TEST_F(DragValueTest, DragModes) {
    struct Case {
        int32_t mode;
        int32_t intValue;
        float value;
    } cases[] = {
        {0, 14, 19.0f}, // free: the horizontal distance
        {3, 14, 19.0f}, // taken as free
        {2, 14, 19.0f},
        {1, -10, -5.0f}, // vertical: the vertical distance
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        DragValue::Begin(3, c.mode, 0, static_cast<View*>(nullptr));
        EXPECT_EQ(DragValue::ActiveId(), 0); // requested only
        DragValue::SetStart(5.0f, 10, 20);
        EXPECT_EQ(DragValue::ActiveId(), 3);
        DragValue::SetSpeed(2.0f);
        EXPECT_TRUE(DragValue::Track(17.0f, 15.0f, 0));
        EXPECT_EQ(DragValue::GetIntValue(), c.intValue);
        EXPECT_EQ(DragValue::GetValue(), c.value);
        float dx, dy;
        DragValue::GetDelta(dx, dy);
        EXPECT_EQ((std::vector<float>{dx, dy}), (std::vector<float>{14, -10}));
        EXPECT_EQ(DragValue::State().mode, c.mode == 3 ? 0 : c.mode);
        DragValue::End();
        EXPECT_EQ(DragValue::ActiveId(), 0);
    }
    // The keypad without an owner: nothing drawn, false.
    DragValue::Begin(4, DragValue::TypedEntry, 0, static_cast<View*>(nullptr));
    EXPECT_FALSE(DragValue::Track(0, 0, 1));
    EXPECT_FALSE(DragValue::Track(0, 0, 0));
}

TEST_F(DragValueTest, DisplayTextAndKeys) {
    struct Case {
        const char* what;
        float start;
        int32_t kind;
        std::vector<int> keys;
        std::string text;
        float value;
    } cases[] = {
        {"1.5", 1.5f, 2, {}, "1.5", 1.5f},
        {"10 keeps one zero", 10, 2, {}, "10.0", 10},
        {"0.001", 0.001f, 2, {}, "0.001", 0.001f},
        {"0.05", 0.05f, 2, {}, "0.05", 0.05f},
        {"an integer kind rounds", 2.5f, 0, {}, "3", 2.5f},
        {"the eighth digit is ignored", 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}, "1234567", 0},
        {"a digit replaces a lone zero", 0, 0, {10, 10, 4}, "4", 0},
        {"decimal point on zero", 0, 0, {DragKey::Point, 5, DragKey::Point}, "0.5", 0},
        {"backspace on one digit", 7, 0, {DragKey::Backspace}, "0", 7},
        {"backspace", 0, 0, {1, 2, DragKey::Backspace}, "1", 0},
        {"clear", 0, 0, {1, 2, DragKey::Clear}, "0", 0},
        {"key 11 does nothing", 0, 0, {3, 11}, "3", 0},
        {"an operator takes the text as the value", 0, 0, {4, 2, DragKey::Plus}, "+", 42},
        {"a pending operation applies at the next", 10, 2, {DragKey::Times, 3, DragKey::Minus}, "-", 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DragValue::Begin(1, DragValue::TypedEntry, c.kind, static_cast<View*>(nullptr));
        DragValue::SetStart(c.start, 0, 0);
        for (int key : c.keys)
            DragValue::PressKey(key);
        EXPECT_EQ(Text(), c.text);
        EXPECT_EQ(DragValue::GetValue(), c.value);
    }
}

TEST_F(DragValueTest, TheKeypadTakesKeysAndClicks) {
    // +, 5, Enter from 10 show 15 and keep the keypad up; a second Enter closes it with 15.
    Open(10, 2);
    Hit(107);
    Hit('5');
    Hit(VK_RETURN);
    EXPECT_EQ(Text(), "15");
    EXPECT_TRUE(DragValue::State().TypedEntryOpen());
    Hit(VK_RETURN);
    EXPECT_FALSE(DragValue::State().TypedEntryOpen());
    EXPECT_EQ(DragValue::GetValue(), 15.0f);

    // Dividing by zero: the keypad shows the nearest 32-bit number and a second Enter takes it.
    Open(10, 2);
    Hit(111);
    Hit(96); // keypad 0
    Hit(VK_RETURN);
    EXPECT_EQ(Text(), "2147483647");
    Hit(VK_RETURN);
    EXPECT_EQ(DragValue::GetIntValue(), 2147483647);
    EXPECT_EQ(DragValue::GetValueInt(), 2147483647);
    Open(-10, 2);
    for (int round = 0; round < 2; ++round) {
        Hit(106); // times 999999
        for (int digit = 0; digit < 6; ++digit)
            Hit('9');
    }
    Hit(VK_RETURN);
    EXPECT_EQ(Text(), "-2147483648");
    Hit(VK_RETURN);
    EXPECT_EQ(DragValue::GetValueInt(), -2147483647 - 1);

    // A negative number's sign is no pending subtraction: -10 times 3 is -30, and the negative
    // result closes with the second Enter.
    Open(-10, 2);
    Hit(106);
    Hit('3');
    Hit(VK_RETURN);
    EXPECT_EQ(Text(), "-30");
    Hit(VK_RETURN);
    EXPECT_FALSE(DragValue::State().TypedEntryOpen());
    EXPECT_EQ(DragValue::GetValue(), -30.0f);

    // Escape and a click outside the box restore the start value.
    Open(3, 0);
    Hit('8');
    Hit(VK_ESCAPE);
    EXPECT_FALSE(DragValue::State().TypedEntryOpen());
    EXPECT_EQ(DragValue::GetValue(), 3.0f);
    // Enter pressed with Escape wins.
    Open(3, 0);
    Hit('8');
    Slots()[VK_ESCAPE].amount = 1;
    Hit(VK_RETURN);
    EXPECT_FALSE(DragValue::State().TypedEntryOpen());
    EXPECT_EQ(DragValue::GetValue(), 38.0f);
    Open(3, 0);
    Hit('8');
    Click(290, 190);
    EXPECT_FALSE(DragValue::State().TypedEntryOpen());
    EXPECT_EQ(DragValue::GetValue(), 3.0f);

    // Clicks on keys: the box's top-left is (42, 22); 5 is at (34, 49) in it, Enter at (86, 70).
    Open(0, 0);
    Click(42 + 34 + 3, 22 + 49 + 3);
    Click(42 + 60 + 3, 22 + 91 + 3); // the decimal point
    Click(42 + 8 + 3, 22 + 70 + 3);  // 1
    EXPECT_EQ(Text(), "5.1");
    Click(42 + 86 + 3, 22 + 70 + 30);
    EXPECT_FALSE(DragValue::State().TypedEntryOpen());
    EXPECT_EQ(DragValue::GetValue(), 5.1f);

    // A keyboard key wins over a clicked key; among keys the later of the order counts.
    Open(0, 0);
    Slots()[uint8_t('2')].amount = 1;
    Slots()[109].amount = 1; // keypad minus over the digit
    Click(42 + 34 + 3, 22 + 49 + 3);
    EXPECT_EQ(Text(), "-");
}

TEST_F(DragValueTest, TheBoxStaysInsideTheOwner) {
    struct Case {
        int32_t x, y;
        int32_t left, top;
    } cases[] = {
        {100, 80, 42, 22},
        {290, 80, 300 - 116, 22}, // 10 pixels from the right edge
        {10, 190, 0, 200 - 116},
    };
    for (const Case& c : cases) {
        DragValue::Begin(1, DragValue::TypedEntry, 0, &owner);
        DragValue::SetStart(0.0f, c.x, c.y);
        int32_t left, top;
        DragValue::State().GetBox(left, top);
        EXPECT_EQ((std::vector<int32_t>{left, top}), (std::vector<int32_t>{c.left, c.top}));
    }
}

TEST_F(DragValueTest, TheKeypadDrawsItsTextAndTheKeyUnderThePointer) {
    Open(12, 0);
    Slots()[INPUT_POINTER].x = float(40 + 42 + 86 + 2); // over clear
    Slots()[INPUT_POINTER].y = float(30 + 22 + 28 + 2);
    ops.clear();
    EXPECT_TRUE(DragValue::Track(0, 0, 1));
    std::vector<std::vector<double>> outlines;
    std::vector<std::string> texts;
    for (const RecordedOp& op : ops) {
        if (op.opcode == 22) outlines.push_back(op.args);
        if (op.opcode == 28) {
            texts.push_back(op.text);
            EXPECT_EQ(op.args, (std::vector<double>{5 + 42 + 116 - 9, 6 + 22 + 20}));
        }
    }
    EXPECT_EQ(texts, std::vector<std::string>{"12"});
    const double kx = 5 + 42 + 86, ky = 6 + 22 + 28;
    // (the context outlines through pixel centres)
    EXPECT_EQ(outlines, (std::vector<std::vector<double>>{{kx + 0.5, ky + 0.5, kx + 21.5, ky + 17.5}}));
    // The separate operations answer only for their own owner.
    EXPECT_FALSE(DragValue::DrawTypedEntry(static_cast<View*>(nullptr)));
    EXPECT_FALSE(DragValue::HandleTypedEntry(static_cast<brelView*>(nullptr)));
}
