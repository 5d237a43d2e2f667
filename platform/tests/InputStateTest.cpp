// The input queue's merging, consumption and drag rules, driven by synthetic window messages on a
// window that is never opened (no display needed).
#include "platform/Cursor.h"
#include "platform/InputState.h"
#include "platform/Tablet.h"
#include "platform/VirtualKeys.h"
#include "platform/Window.h"
#include "platform/WindowServices.h"

#include <SDL2/SDL_keycode.h>
#include <gtest/gtest.h>

namespace {

int g_EngineStandIn;
Engine2D* FakeEngine() {
    return reinterpret_cast<Engine2D*>(&g_EngineStandIn);
}

struct InputFixture : ::testing::Test {
    Window window{nullptr, FakeEngine()};
    InputState& input = *window.GetInput();
    NativeHandle handle = 77;

    void SetUp() override {
        ResetSharedInputState();
        SetHoverWindow(&window);
    }
    void TearDown() override { SetHoverWindow(nullptr); }

    void Msg(uint32_t message, MsgWParam w = 0, MsgLParam l = 0) {
        MsgResult r = -1;
        input.TranslateMessage(&window, handle, message, w, l, &r);
    }
    void Key(uint32_t vk, bool down) { Msg(down ? MSG_KEYDOWN : MSG_KEYUP, vk); }
    void Wheel(int notches) { Msg(MSG_MOUSEWHEEL, PackWheel(notches * 120)); }
    void Move(int x, int y) { Msg(MSG_MOUSEMOVE, 0, PackPoint(x, y)); }
    std::vector<uint64_t> Codes() const {
        std::vector<uint64_t> codes;
        for (size_t i = 0; i < input.QueueLength(); ++i)
            codes.push_back(input.Queued(i).code);
        return codes;
    }
};

TEST_F(InputFixture, WheelStepsMergeUntilAnotherEventComesBetween) {
    Wheel(1);
    Wheel(1);
    Wheel(1);
    ASSERT_EQ(input.QueueLength(), 1u);
    EXPECT_EQ(input.Queued(0).amount, 3);
    Key('A', true);
    Wheel(-1);
    Wheel(-1);
    EXPECT_EQ(Codes(), (std::vector<uint64_t>{INPUT_WHEEL, 'A', INPUT_WHEEL}));
    EXPECT_EQ(input.Queued(2).amount, -2);
    // The wheel slot holds the merged steps once applied; TakeWheel takes them.
    input.ProcessPending();
    EXPECT_EQ(window.TakeWheel(), 3);
    EXPECT_EQ(window.TakeWheel(), 0);
}

TEST_F(InputFixture, PointerMovesMergeButAClickQueuesItsOwnMove) {
    Move(1, 1);
    Move(5, 6);
    ASSERT_EQ(input.QueueLength(), 1u);
    EXPECT_EQ(input.Queued(0).x, 5);
    Msg(MSG_LBUTTONDOWN, 0, PackPoint(20, 30));
    EXPECT_EQ(Codes(), (std::vector<uint64_t>{INPUT_POINTER, INPUT_POINTER, INPUT_LEFT}));
    EXPECT_EQ(input.Queued(1).x, 20);
    EXPECT_EQ(input.Queued(1).y, 30);
    EXPECT_EQ(input.Queued(2).amount, 10);
}

// A drag's handler may warp the pointer back to the press after each move (a virtual slider): a
// move that came before the warp's own move must reach it, whether the press is still queued or
// applied; once the button is up, moves merge again.
TEST_F(InputFixture, PointerMovesWhileAButtonIsHeldAreAllKept) {
    Msg(MSG_LBUTTONDOWN, 0, PackPoint(50, 50));
    Move(42, 50);
    Move(50, 50); // the warp back
    EXPECT_EQ(Codes(), (std::vector<uint64_t>{INPUT_POINTER, INPUT_LEFT, INPUT_POINTER, INPUT_POINTER}));
    EXPECT_EQ(input.Queued(2).x, 42);
    while (input.QueueLength() != 0)
        input.ProcessPending();
    Move(34, 50);
    Move(50, 50);
    EXPECT_EQ(input.QueueLength(), 2u) << "the press is applied and the button still down";
    Msg(MSG_LBUTTONUP, 0, PackPoint(50, 50));
    while (input.QueueLength() != 0)
        input.ProcessPending();
    Move(1, 1);
    Move(2, 2);
    EXPECT_EQ(input.QueueLength(), 1u);
}

TEST_F(InputFixture, ClicksAreConsumedByLevel) {
    Msg(MSG_LBUTTONDOWN, 0, PackPoint(3, 4));
    input.ProcessPending();
    EXPECT_TRUE(window.LeftClicked(7));
    EXPECT_EQ(input.Slot(INPUT_LEFT).amount, 6);
    EXPECT_FALSE(window.LeftClicked(7));
    EXPECT_TRUE(window.LeftClicked(6));
    EXPECT_EQ(input.Slot(INPUT_LEFT).amount, 5);
    EXPECT_TRUE(window.LeftDown());
    EXPECT_EQ(window.GetMousePos().x, 3);
}

TEST_F(InputFixture, HoverOnlyQueriesAnswerNothingForOtherWindows) {
    Msg(MSG_LBUTTONDOWN, 0, PackPoint(3, 4));
    input.ProcessPending();
    Window other(nullptr, FakeEngine());
    SetHoverWindow(&other);
    EXPECT_FALSE(window.LeftClicked(1));
    EXPECT_FALSE(window.LeftDown());
    EXPECT_EQ(input.Slot(INPUT_LEFT).amount, 10); // nothing consumed
    SetHoverWindow(&window);
    EXPECT_TRUE(window.LeftClicked(1));
}

TEST_F(InputFixture, KeyHitNeedsExactlyTheAskedModifiers) {
    Key(VK_SHIFT, true);
    Key(VK_CONTROL, true);
    Key('S', true);
    // Each key event stops processing (no tool window takes it); KeyDown moves the queue on.
    input.ProcessPending();
    EXPECT_TRUE(window.KeyDown(VK_SHIFT)); // true, and moves the queue on
    input.ProcessPending();
    ASSERT_EQ(input.QueueLength(), 0u);
    EXPECT_FALSE(window.KeyHit('S', 2));
    EXPECT_TRUE(window.KeyHit('S', 3));
    EXPECT_FALSE(window.KeyHit('S', 3)); // once per press
    EXPECT_FALSE(window.ShiftOnly());
}

// Ctrl+F1 pressed and released before the program looks (a synthetic key, a fast hand): other
// queries move the queue past F1's release first, as a view asking for the modifiers does, and
// the press is still there, with the modifiers it came with, for the one query of the pass that
// asks for it.
TEST_F(InputFixture, AComboReleasedBeforeItsQueryStillHitsWithTheModifiersOfItsPress) {
    const struct {
        const char* name;
        std::vector<std::pair<uint32_t, bool>> keys;
    } cases[] = {
        {"F1 up first", {{VK_CONTROL, true}, {VK_F1, true}, {VK_F1, false}, {VK_CONTROL, false}}},
        {"Ctrl up first", {{VK_CONTROL, true}, {VK_F1, true}, {VK_CONTROL, false}, {VK_F1, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        input.Clear();
        for (const auto& [key, down] : c.keys)
            Key(key, down);
        input.ProcessPending();
        while (input.QueueLength() != 0)
            ASSERT_TRUE(window.KeyDown(VK_CONTROL) || window.KeyDown(VK_F1));
        EXPECT_FALSE(window.KeyDown(VK_CONTROL));
        EXPECT_FALSE(window.KeyDown(VK_F1));
        EXPECT_FALSE(window.KeyHit(VK_F1, 0));
        EXPECT_TRUE(window.KeyHit(VK_F1, 2));
        EXPECT_FALSE(window.KeyHit(VK_F1, 2)) << "once per press";
    }
}

TEST_F(InputFixture, AReleasedPressLastsOnePassAndATakenOneIsNotKept) {
    // Nobody asked in the pass: the application drops it before the next pass's input.
    Key('A', true);
    Key('A', false);
    Key('B', true);
    input.ProcessPending();
    ASSERT_TRUE(window.KeyDown('A'));
    input.DropReleasedPresses();
    EXPECT_FALSE(window.KeyHit('A', 0));
    // A key still held keeps its press.
    input.ProcessPending();
    input.DropReleasedPresses();
    EXPECT_TRUE(window.KeyHit('B', 0));
    // The next key press ends a kept one too.
    Key('B', false);
    Key('A', true);
    Key('A', false);
    Key('C', true);
    while (input.QueueLength() != 0)
        input.ProcessPending(); // one event a call: none is taken
    EXPECT_FALSE(window.KeyHit('A', 0));
    EXPECT_TRUE(window.KeyHit('C', 0));

    // Tool windows get the release as a release. One that took the press leaves nothing to keep;
    // one that takes only the release (as the program's main tool window does) takes no press.
    const struct {
        bool takesPresses;
        bool kept;
    } tools[] = {{true, false}, {false, true}};
    for (const auto& tool : tools) {
        SCOPED_TRACE(tool.takesPresses ? "the tool takes presses" : "the tool takes releases");
        static std::vector<int16_t> seen;
        static bool takesPresses;
        seen.clear();
        takesPresses = tool.takesPresses;
        RegisterToolWindow(&seen, handle, [](void*, NativeHandle, InputEvent* slots, uint64_t code) {
            seen.push_back(slots[code].amount);
            const bool take = (slots[code].amount != 0) == takesPresses;
            if (take) slots[code].amount = 0; // as a tool window does with what it takes
            return take;
        });
        input.Clear();
        Key('C', true);
        Key('C', false);
        input.ProcessPending();
        if (!tool.takesPresses) window.KeyDown('C'); // a query moves the queue past the press
        UnregisterToolWindow(&seen);
        EXPECT_EQ(seen, (std::vector<int16_t>{1, 0}));
        EXPECT_EQ(window.KeyHit('C', 0), tool.kept);
    }
}

TEST_F(InputFixture, TypedCharacterJoinsTheNewestKeyPressOfItsWindow) {
    auto typed = [&](size_t index) { return input.Queued(index).character; };
    // Shift, then the letter: the text goes with the letter's press, not with its release or Shift.
    Key(VK_SHIFT, true);
    Key('A', true);
    Key('A', false);
    Msg(MSG_CHAR, 0xE4);
    EXPECT_EQ(typed(0), 0u);
    EXPECT_EQ(typed(1), 0xE4u);
    EXPECT_EQ(typed(2), 0u);
    // A further text goes to the newest press still without one; control characters are no text.
    Msg(MSG_CHAR, 'x');
    EXPECT_EQ(typed(0), uint32_t('x'));
    Key('B', true);
    Msg(MSG_CHAR, 8);
    EXPECT_EQ(typed(3), 0u);
    // Another window's text never joins this window's press.
    MsgResult r = 0;
    EXPECT_FALSE(input.TranslateMessage(&window, handle + 1, MSG_CHAR, 'b', 0, &r));
    EXPECT_EQ(typed(3), 0u);
    // Applied, the key's slot holds the character of its press.
    input.Clear();
    Key('B', true);
    Msg(MSG_CHAR, 'b');
    input.ProcessPending();
    EXPECT_EQ(input.Slot('B').character, uint32_t('b'));
}

TEST_F(InputFixture, DragStartsBeyondFivePixelsAndEndsOnRelease) {
    struct {
        int dx;
        bool dragging;
    } cases[] = {{5, false}, {6, true}};
    for (const auto& c : cases) {
        input.Clear();
        Msg(MSG_LBUTTONDOWN, 0, PackPoint(100, 100));
        input.ProcessPending(); // pointer move and press
        input.ProcessPending();
        Move(100 + c.dx, 100);
        input.ProcessPending();
        EXPECT_EQ(window.Dragging(), c.dragging) << c.dx;
        Msg(MSG_LBUTTONUP, 0, PackPoint(100 + c.dx, 100));
        EXPECT_FALSE(window.Dragging()) << "release ends it at once";
        input.ProcessPending();
        input.ProcessPending();
        EXPECT_FALSE(window.LeftDown());
    }
}

TEST_F(InputFixture, AnUntakenEventStopsProcessingUntilConsumed) {
    Key('A', true);
    Key('B', true);
    input.ProcessPending();
    EXPECT_EQ(input.Slot('A').amount, 1);
    EXPECT_EQ(input.Slot('B').amount, 0); // waits behind A
    EXPECT_TRUE(window.KeyHit('A', 0));
    EXPECT_EQ(input.Slot('B').amount, 1);

    // A tool window of the handle takes events: processing then runs through.
    static int taken = 0;
    taken = 0;
    RegisterToolWindow(&taken, handle, [](void*, NativeHandle, InputEvent* slots, uint64_t code) {
        ++taken;
        return code != 'D';
    });
    Key('C', true);
    Key('D', true);
    Key('E', true);
    input.ProcessPending();
    UnregisterToolWindow(&taken);
    EXPECT_EQ(taken, 2);
    EXPECT_EQ(input.QueueLength(), 1u); // E waits behind the untaken D
    EXPECT_FALSE(DispatchWindowEvent(handle, nullptr, 'D', 0));
}

TEST_F(InputFixture, PenSamplesBlockMouseMovesForASecond) {
    static double now = 100.0;
    SetInputClock([] { return now; });
    input.PushPenSample(handle, 10, 10, false, 0.5f, 1.0f, 0);
    input.ProcessPending();
    Move(50, 50);
    EXPECT_EQ(input.QueueLength(), 0u);
    EXPECT_EQ(input.Slot(INPUT_LEFT).penValues.pressure, 0.5f);
    EXPECT_TRUE(input.Slot(INPUT_LEFT).down);
    input.PushPenSample(handle, 10, 10, true, 0.25f, 1.0f, 0);
    EXPECT_EQ(input.Slot(INPUT_RIGHT).penValues.pressure, 0.25f) << "the eraser is the right button";
    input.Clear();
    now += 1.0;
    Move(50, 50); // within the second: still ignored
    Move(51, 50);
    EXPECT_EQ(input.QueueLength(), 0u);
    now += 0.05;
    Move(50, 50); // the first move after the second still opens the gate only
    EXPECT_EQ(input.QueueLength(), 0u);
    Move(51, 50);
    EXPECT_EQ(input.QueueLength(), 1u);
    SetInputClock(nullptr);
}

TEST_F(InputFixture, MessagesThatAreNotTaken) {
    MsgResult r = -1;
    EXPECT_FALSE(input.TranslateMessage(&window, handle, MSG_KEYDOWN, 7, 0, &r)) << "keys below 8";
    EXPECT_FALSE(input.TranslateMessage(&window, handle, MSG_RBUTTONDBLCLK, 0, 0, &r));
    EXPECT_FALSE(input.TranslateMessage(&window, handle, MSG_PAINT, 0, 0, &r));
    EXPECT_FALSE(input.TranslateMessage(&window, handle, 0, 0, 0, &r)) << "no shuttle registered";
    EXPECT_EQ(input.QueueLength(), 0u);
}

TEST_F(InputFixture, CancelButtonsKeepsTheOtherEventsInOrder) {
    Key('A', true);
    Msg(MSG_RBUTTONDOWN, 0, PackPoint(1, 1));
    Key('B', true);
    window.CancelButtons();
    EXPECT_EQ(Codes(), (std::vector<uint64_t>{'A', INPUT_POINTER, 'B'}));
}

TEST_F(InputFixture, ShuttleMessagesQueueJogRingAndButtons) {
    ShuttleNotifyMessage = 0xC123;
    MsgResult r = 0;
    EXPECT_TRUE(input.TranslateMessage(&window, handle, 0xC123, 1, 1, &r));
    EXPECT_EQ(r, 260275);
    input.TranslateMessage(&window, handle, 0xC123, 1, 1, &r);
    input.TranslateMessage(&window, handle, 0xC123, 4, 1, &r);
    input.TranslateMessage(&window, handle, 0xC123, 20, 1, &r);
    input.TranslateMessage(&window, handle, 0xC123, 3, 1, &r); // unknown: taken, nothing queued
    ShuttleNotifyMessage = 0;
    ASSERT_EQ(Codes(), (std::vector<uint64_t>{INPUT_JOG, INPUT_RING}));
    EXPECT_EQ(input.Queued(0).amount, 2);
    EXPECT_EQ(input.Queued(1).penValues.third, 1.0f);
}

TEST(ShuttleDecode, Table) {
    struct {
        uint32_t state, number;
        uint64_t code;
        int16_t amount;
        float ring;
    } cases[] = {
        {1, 0, INPUT_JOG, -1, 0},  {1, 1, INPUT_JOG, 1, 0},   {0, 1, 0, 0, 0},  {1, 4, INPUT_RING, 0, -1},
        {1, 12, INPUT_RING, 0, 0}, {1, 20, INPUT_RING, 0, 1}, {0, 12, 0, 0, 0}, {1, 60, 388, 1, 0},
        {0, 75, 403, 0, 0},        {1, 21, 0, 0, 0},          {1, 59, 0, 0, 0}, {1, 76, 0, 0, 0},
    };
    for (const auto& c : cases) {
        ShuttleEvent e = DecodeShuttleEvent(c.state, c.number);
        EXPECT_EQ(e.code, c.code) << c.number;
        EXPECT_EQ(e.amount, c.amount) << c.number;
        EXPECT_EQ(e.ring, c.ring) << c.number;
    }
}

TEST(Tablet, PacketTransformAndPressure) {
    TabletMapping m; // 10000 x 10000 onto (0, 0)-(1920, 1200)
    PointF s = TabletToScreen({1, 0, 5000, 10000, 512}, m);
    EXPECT_FLOAT_EQ(s.x, 960);
    EXPECT_FLOAT_EQ(s.y, 0) << "tablet y grows upwards";
    s = TabletToScreen({1, 0, 0, 0, 0}, m);
    EXPECT_FLOAT_EQ(s.y, 1200);
    PointF c = TabletToClient({1, 0, 5000, 5000, 0}, m, 100, 50);
    EXPECT_FLOAT_EQ(c.x, 860);
    EXPECT_FLOAT_EQ(c.y, 550);
    c = TabletToClient({1, 0, 0, 10000, 0}, m, 65536 + 10, 0); // origins taken as 16-bit signed
    EXPECT_FLOAT_EQ(c.x, -10);
    EXPECT_FLOAT_EQ(TabletPressure(512), 0.5f);
    EXPECT_FLOAT_EQ(TabletPressure(1024), 1.0f);
    EXPECT_GT(TabletPressure(1500), 1.0f);
    EXPECT_TRUE(IsTabletDeviceName("WACOM Intuos"));
    EXPECT_FALSE(IsTabletDeviceName("Wacom Intuos"));
    EXPECT_FALSE(IsTabletDeviceName("WACO"));
    EXPECT_FALSE(IsTabletDeviceName(nullptr));
}

TEST_F(InputFixture, TabletPacketsOutsideTheClientAreaAreDropped) {
    TabletMapping saved = g_TabletMapping;
    g_TabletMapping = TabletMapping{1000, 1000, 0, 0, 1000, 1000};
    HandleTabletPacket(&window, {2, 0x10000, 100, 900, 1024}); // (100, 100), eraser, button event
    EXPECT_TRUE(input.penDrivesPointer);
    ASSERT_EQ(input.QueueLength(), 1u);
    EXPECT_EQ(input.Slot(INPUT_RIGHT).penValues.pressure, 1.0f);
    input.Clear();
    HandleTabletPacket(&window, {1, 0, 999, 900, 1024}); // x 999 lies beyond the 640-wide client area
    EXPECT_EQ(input.QueueLength(), 0u);
    window.captureCount = 1; // unless the window holds the capture
    HandleTabletPacket(&window, {1, 0, 999, 900, 1024});
    EXPECT_EQ(input.QueueLength(), 1u);
    window.captureCount = 0;
    g_TabletMapping = saved;
}

TEST(VirtualKeys, SdlTable) {
    struct {
        int32_t sdl;
        uint32_t vk;
    } cases[] = {
        {SDLK_a, 'A'},         {SDLK_z, 'Z'},     {SDLK_0, '0'},       {SDLK_RETURN, VK_RETURN},
        {SDLK_KP_ENTER, 13},   {SDLK_LSHIFT, 16}, {SDLK_RSHIFT, 16},   {SDLK_RCTRL, 17},
        {SDLK_LALT, 18},       {SDLK_ESCAPE, 27}, {SDLK_SPACE, 32},    {SDLK_LEFT, 37},
        {SDLK_DOWN, 40},       {SDLK_DELETE, 46}, {SDLK_F1, 112},      {SDLK_F12, 123},
        {SDLK_F13, 124},       {SDLK_KP_0, 96},   {SDLK_KP_9, 105},    {SDLK_KP_MULTIPLY, 106},
        {SDLK_PAGEUP, 33},     {SDLK_HOME, 36},   {SDLK_BACKSPACE, 8}, {SDLK_TAB, 9},
        {SDLK_SEMICOLON, 186}, {SDLK_MINUS, 189}, {SDLK_QUOTE, 222},   {SDLK_UNKNOWN, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VirtualKeyFromSdl(c.sdl), c.vk) << c.sdl;
}

TEST(WindowFrame, BorderlessArithmetic) {
    RectI outer{100, 100, 740, 580};
    WindowFrame frame{8, 30, 8, 8};
    RectI b = BorderlessRect(outer, frame);
    EXPECT_EQ(b.left, 108);
    EXPECT_EQ(b.top, 108);
    EXPECT_EQ(b.right - b.left, 624);
    EXPECT_EQ(b.bottom - b.top, 464);
    RectI back = FramedRect(b, frame);
    EXPECT_EQ(back.left, 100);
    EXPECT_EQ(back.top, 100);
    EXPECT_EQ(back.right, 740);
    EXPECT_EQ(back.bottom, 580);
    RectI client{108, 130, 732, 572};
    RectI o = OuterRect(client, frame);
    EXPECT_EQ(o.left, 100);
    EXPECT_EQ(o.top, 100);
    WindowFrame f = FrameBetween(client, o);
    EXPECT_EQ(f.top, 30);
    EXPECT_EQ(f.right, 8);
}

TEST(Cursor, ShapeBeatAndHiding) {
    ResetCursorState();
    UpdateCursor(0.01); // the first beat
    SetCursorShape(4, false);
    UpdateCursor(0.5);
    EXPECT_EQ(GetCurrentCursorShape(), 1);
    UpdateCursor(0.6);
    EXPECT_EQ(GetCurrentCursorShape(), 4);
    SetCursorShape(10, true);
    EXPECT_EQ(GetCurrentCursorShape(), 10);

    ShowCursorNow();
    ArmCursorHide(false);
    UpdateCursor(0.6);
    EXPECT_FALSE(IsCursorHidden());
    UpdateCursor(0.5);
    EXPECT_TRUE(IsCursorHidden());
    ShowCursorNow(); // a mouse event shows it and disarms hiding
    EXPECT_FALSE(IsCursorHidden());
    UpdateCursor(2.0);
    UpdateCursor(2.0);
    EXPECT_FALSE(IsCursorHidden());
    ArmCursorHide(true);
    UpdateCursor(0.01);
    EXPECT_TRUE(IsCursorHidden());
    ResetCursorState();
}

TEST_F(InputFixture, HookedChildInputReachesTheOwnerExceptClicks) {
    const NativeHandle child = 555;
    window.HookChild(child, nullptr);
    static std::vector<uint32_t> passedOn;
    passedOn.clear();
    MsgProc previous = [](MsgHandle, uint32_t message, MsgWParam, MsgLParam, void*) -> MsgResult {
        passedOn.push_back(message);
        return 7;
    };
    auto childMsg = [&](uint32_t message, MsgWParam w = 0, MsgLParam l = 0) {
        return Window::ChildWindowProc(child, message, w, l, previous, nullptr);
    };
    childMsg(MSG_MOUSEMOVE, 0, PackPoint(4, 5));
    childMsg(MSG_LBUTTONDOWN, 0, PackPoint(4, 5));
    EXPECT_EQ(childMsg(MSG_KEYDOWN, VK_RETURN), 7) << "Return without Shift reaches the child";
    childMsg(MSG_KEYDOWN, VK_SHIFT);
    input.ProcessPending();
    input.ProcessPending();
    input.ProcessPending();
    EXPECT_EQ(childMsg(MSG_KEYDOWN, VK_RETURN), 0);
    EXPECT_EQ(childMsg(MSG_SYSKEYDOWN, 'F'), 0);
    EXPECT_EQ(childMsg(MSG_CHAR, 9), 0);
    EXPECT_EQ(childMsg(MSG_CHAR, 'x'), 7);
    EXPECT_EQ(passedOn,
              (std::vector<uint32_t>{MSG_MOUSEMOVE, MSG_LBUTTONDOWN, MSG_KEYDOWN, MSG_KEYDOWN, MSG_CHAR}));
    ASSERT_GE(input.QueueLength(), 1u);
    for (size_t i = 0; i < input.QueueLength(); ++i) {
        EXPECT_EQ(input.Queued(i).window, child);
        EXPECT_NE(input.Queued(i).code, INPUT_LEFT) << "clicks stay with the child";
    }
    childMsg(MSG_NCHITTEST);
    EXPECT_TRUE(IsHoverWindow(&window));
    window.UnhookChild(child, nullptr);
    EXPECT_EQ(FindWindow(child), nullptr);
}

TEST(Window, WithoutEngineNeedsNoDisplay) {
    auto* probe = new Window(nullptr, nullptr);
    EXPECT_EQ(probe->GetInput(), nullptr);
    EXPECT_EQ(probe->GetHandle(), 0u);
    EXPECT_FALSE(TabletPresent);
    EXPECT_EQ(probe->GetRect().right, 0);
    EXPECT_FALSE(probe->KeyDown('A'));
    delete probe;
}

} // namespace
