// The player view's transport keys, pushed into a real window's input queue and read back through
// Window::KeyHit with exact modifier sets.
#include "engine/Engine2D.h"
#include "engine/tests/RecordingSink.h"
#include "platform/InputState.h"
#include "platform/VirtualKeys.h"
#include "platform/Window.h"
#include "views/timeline/tests/TimelineTestSupport.h"

#include <memory>

namespace {

// The bar reads its keys from a real Window here, over an engine whose drawing goes to a recording
// sink. SetUp builds engine, then window, then hover; TearDown undoes them in reverse, because
// each later step points at the earlier one.
class TransportKeysTest : public TimelineTest {
protected:
    void SetUp() override {
        TimelineTest::SetUp();
        // Standard output is captured around opening and closing the engine, so that what it
        // prints stays out of the test log.
        testing::internal::CaptureStdout();
        ASSERT_TRUE(engine.OpenWithSink(false, std::make_unique<RecordingSink>(&ops)));
        testing::internal::GetCapturedStdout();
        window = std::make_unique<Window>(nullptr, &engine);
        ResetSharedInputState();
        SetHoverWindow(window.get());
    }
    void TearDown() override {
        // The hover pointer is a raw one, so it is cleared before reset() destroys the window
        // behind it.
        SetHoverWindow(nullptr);
        window.reset();
        testing::internal::CaptureStdout();
        engine.Close();
        testing::internal::GetCapturedStdout();
        TimelineTest::TearDown();
    }
    // Amount 1 is a press and 0 a release. The queue is drained before returning, so the next
    // HandleKeys sees the new key state.
    void Send(uint64_t code, int16_t amount) {
        InputState* input = window->GetInput();
        input->PushEvent(window->GetHandle(), code, amount, false, 0, 0);
        while (input->QueueLength() != 0)
            input->ProcessPending();
    }
    // Holds the modifiers (1 Shift, 2 Ctrl), presses the key, lets the bar read the keys and
    // releases everything.
    void Press(uint32_t key, uint32_t modifiers) {
        // Modifiers go down before the key and up after it, so the key is pressed with the whole
        // set held: modifiers 3 sends Shift, Ctrl, key.
        if (modifiers & 1) Send(VK_SHIFT, 1);
        if (modifiers & 2) Send(VK_CONTROL, 1);
        Send(key, 1);
        bar().HandleKeys(window.get());
        Send(key, 0);
        if (modifiers & 2) Send(VK_CONTROL, 0);
        if (modifiers & 1) Send(VK_SHIFT, 0);
    }

    // The sink writes here through a pointer. Declared before the engine, the vector is destroyed
    // after it.
    std::vector<RecordedOp> ops;
    Engine2D engine;
    std::unique_ptr<Window> window;
};

} // namespace

TEST_F(TransportKeysTest, KeyTable) {
    // Clips A [5, 10), B [10, 15), C [20, 30); length 30.
    struct Case {
        const char* name;
        uint32_t key, modifiers;
        int32_t frame, loopIn, loopOut, state;
        int32_t wantFrame, wantState;
        bool wantPingPong = false;
    };
    // Play states in the rows: 0 stopped, 4 forward, 8 backward. Right at frame 19 of loop [10,
    // 20) goes to 20 and stops play, while Ctrl+Right from 7 lands on 10 and keeps state 4.
    const std::vector<Case> cases = {
        {"Space plays forward", VK_SPACE, 0, 7, 0, 0, 0, 7, 4},
        {"Space stops backward play", VK_SPACE, 0, 7, 0, 0, 8, 7, 0},
        {"Shift+Space plays ping-pong", VK_SPACE, 1, 7, 0, 0, 0, 7, 4, true},
        {"Ctrl+Space plays backward", VK_SPACE, 2, 7, 0, 0, 0, 7, 8},
        {"Shift+Ctrl+Space does nothing", VK_SPACE, 3, 7, 0, 0, 0, 7, 0},
        {"Right at the loop's last frame moves on", VK_RIGHT, 0, 19, 10, 20, 4, 20, 0},
        {"Right at the sequence end stays", VK_RIGHT, 0, 29, 0, 0, 0, 29, 0},
        {"Left below the loop moves on", VK_LEFT, 0, 10, 10, 20, 0, 9, 0},
        {"Left at 0 stays", VK_LEFT, 0, 0, 0, 0, 0, 0, 0},
        {"Ctrl+Right is NextClip", VK_RIGHT, 2, 7, 0, 0, 4, 10, 4},
        {"Ctrl+Left is PrevClip", VK_LEFT, 2, 12, 0, 0, 0, 10, 0},
        {"Shift+Ctrl+Right is NextFilteredClip (no filter: NextClip)", VK_RIGHT, 3, 12, 0, 0, 0, 20, 0},
        {"Shift+Ctrl+Left is PrevFilteredClip (no filter: PrevClip)", VK_LEFT, 3, 12, 0, 0, 0, 10, 0},
        {"Shift+Right asks the panel's marks (none here)", VK_RIGHT, 1, 12, 0, 0, 0, 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One bar serves all rows, so command 0 runs before the row's own values are set;
        // afterwards it could overwrite them.
        bar().DoCommand(0);
        bar().frame = c.frame;
        bar().loopIn = c.loopIn;
        bar().loopOut = c.loopOut;
        bar().playState = c.state;
        Press(c.key, c.modifiers);
        EXPECT_EQ(bar().frame, c.wantFrame);
        EXPECT_EQ(bar().playState, c.wantState);
        EXPECT_EQ(bar().pingPong, c.wantPingPong);
    }
    // A key read once is not read again on the next pass.
    bar().DoCommand(0);
    // Space is pressed once and never released. Had the second pass read it again, play would have
    // been stopped, leaving state 0 instead of 4.
    Send(VK_SPACE, 1);
    bar().HandleKeys(window.get());
    bar().HandleKeys(window.get());
    EXPECT_EQ(bar().playState, 4);
}
