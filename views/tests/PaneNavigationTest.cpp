// Pan and zoom drags of a pane with injected input: presses with claim levels, modifiers, the
// switch between panning and zooming, the end of a drag on any pane, and the dialog box taking
// every pane's input.
#include "views/ReviewToolServices.h"
#include "views/tests/PaneFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using orvel::DragValue;

namespace {

// Windows virtual-key codes, as the injected key events carry them.
constexpr uint32_t kCtrl = 17, kAlt = 18;

} // namespace

class PaneNavigationTest : public PaneFixture {};

// The x range scales by 1 / (dx / 500 + 1) about the anchor. For +500 that is one half: the left
// edge goes from -400 to (-400 + 200) / 2 - 200 = -300 and the right from 400 to 100. At the
// maximum width of 10000 the anchor keeps its place a quarter of the way in: -200 - 2500 = -2700
// and -200 + 7500 = 7300.
TEST_F(PaneNavigationTest, ZoomDragsScaleAboutTheAnchorWithinTheWorldWidths) {
    struct {
        const char* name;
        float startWidth; // of the x range before the drag, centred on 0
        float dx;
        float left, right; // expected x range
    } cases[] = {
        // The anchor is the world point under the press at pane (200, 100): (-200, -100) at
        // one unit per pixel.
        {"+500 halves about the anchor", 800, 500, -300, 100},
        {"-250 doubles", 800, -250, -600, 1000},
        // Factor 500 would give 400,000: the widest allowed width about the anchor.
        {"-1000 stops at the maximum width", 800, -1000, -2700, 7300},
    };
    for (const auto& c : cases) {
        NavigatingPane* pane = Show(0, 0, 800, 400);
        Key(kCtrl, true);
        Key(kAlt, true);
        Press(INPUT_LEFT, 200, 100);
        // This first call only starts the drag at the press point; the range changes with the move
        // that follows.
        ASSERT_TRUE(pane->HandleInput()) << c.name;
        EXPECT_EQ(DragValue::ActiveId(), 2) << c.name;
        EXPECT_EQ(pane->dragMode, 2) << c.name;
        const int changes = pane->viewportChanges;
        // For -1000 the pointer lands at x = -800, far outside the pane, and the drag must still
        // follow it.
        Move(200 + c.dx, 100);
        ASSERT_TRUE(pane->HandleInput()) << c.name;
        float left, right, low, high;
        RangeX(pane, left, right);
        RangeY(pane, low, high);
        EXPECT_NEAR(left, c.left, 0.01) << c.name;
        EXPECT_NEAR(right, c.right, 0.01) << c.name;
        // Square pixels, and the anchor stays under the pointer's press row.
        EXPECT_NEAR((high - low) / 400, (right - left) / 800, 1e-4) << c.name;
        EXPECT_NEAR(pane->ScreenToWorldY(100), -100, 0.05) << c.name;
        EXPECT_GT(pane->viewportChanges, changes) << c.name;
        // Button and keys go up before the last HandleInput, so the next case starts with no drag
        // and no modifier held.
        Release(INPUT_LEFT);
        Key(kCtrl, false);
        Key(kAlt, false);
        ASSERT_TRUE(pane->HandleInput()) << c.name; // the release ends it
        EXPECT_EQ(DragValue::ActiveId(), 0) << c.name;
    }
}

// The start width is 0.002, and the 1000 pixel move would scale it by 1 / (1000 / 500 + 1) to
// about 0.00067, so the range has to stop at 0.001.
TEST_F(PaneNavigationTest, AZoomDragStopsAtTheMinimumWidth) {
    NavigatingPane* pane = Show(0, 0, 800, 400);
    pane->SetWorldRect(-0.001f, -0.0005f, 0.001f, 0.0005f);
    Key(kCtrl, true);
    Key(kAlt, true);
    Press(INPUT_LEFT, 400, 200);
    ASSERT_TRUE(pane->HandleInput());
    Move(1400, 200); // a quarter of 0.002 would be below 0.001
    ASSERT_TRUE(pane->HandleInput());
    float left, right;
    RangeX(pane, left, right);
    EXPECT_NEAR(right - left, 0.001, 1e-6);
}

TEST_F(PaneNavigationTest, PanningFollowsThePointerAndSwitchesToZoomAndBack) {
    NavigatingPane* pane = Show(0, 0, 800, 400);
    Key(kAlt, true);
    Press(INPUT_LEFT, 100, 100);
    ASSERT_TRUE(pane->HandleInput());
    EXPECT_EQ(DragValue::ActiveId(), 1);
    const int changes = pane->viewportChanges;
    // Read after the drag has started but before any move, so every later position is compared
    // with the point first grabbed and errors cannot add up unseen.
    const float grabbedX = pane->ScreenToWorldX(100), grabbedY = pane->ScreenToWorldY(100);
    for (auto [x, y] : {std::pair{150, 120}, std::pair{90, 300}, std::pair{400, 10}}) {
        Move(float(x), float(y));
        ASSERT_TRUE(pane->HandleInput());
        // The world point grabbed stays under the pointer.
        EXPECT_FLOAT_EQ(pane->ScreenToWorldX(x), grabbedX) << x;
        EXPECT_FLOAT_EQ(pane->ScreenToWorldY(y), grabbedY) << y;
    }
    EXPECT_EQ(pane->viewportChanges, changes) << "a pan is no viewport change";
    Release(INPUT_LEFT);
    Key(kAlt, false);
    EXPECT_TRUE(pane->HandleInput());
    EXPECT_EQ(DragValue::ActiveId(), 0);

    // Middle press nobody took pans; left with it switches to zooming; letting left go pans again.
    Press(INPUT_MIDDLE, 200, 200);
    // The pan does start, but through StartDrag, whose result is false here; Alt with the left
    // button is taken by HandleNavigation and returns true.
    EXPECT_FALSE(pane->HandleInput());
    EXPECT_EQ(DragValue::ActiveId(), 1);
    EXPECT_EQ(pane->dragMode, 1);
    // The middle button stays down through this press and its release, which is why the drag falls
    // back to panning instead of ending.
    Press(INPUT_LEFT, 200, 200);
    ASSERT_TRUE(pane->HandleInput());
    EXPECT_EQ(DragValue::ActiveId(), 2);
    EXPECT_EQ(pane->dragMode, 2);
    Release(INPUT_LEFT);
    ASSERT_TRUE(pane->HandleInput());
    EXPECT_EQ(DragValue::ActiveId(), 1);
    EXPECT_EQ(pane->dragMode, 1);
    Release(INPUT_MIDDLE);
    ASSERT_TRUE(pane->HandleInput());
    EXPECT_EQ(DragValue::ActiveId(), 0);
    EXPECT_EQ(pane->dragMode, 0);
}

// The active drag is shared by all panes, so whichever pane handles input first after the release
// has to end it, even if another pane started it.
TEST_F(PaneNavigationTest, AReleaseEndsTheDragOnAnyPaneAndDropsTheButtons) {
    NavigatingPane* owner = Show(0, 0, 400, 400);
    NavigatingPane* other = Show(400, 0, 400, 400);
    Press(INPUT_MIDDLE, 100, 100);
    EXPECT_FALSE(owner->HandleInput());
    ASSERT_EQ(DragValue::ActiveId(), 1);

    // Still held: the other pane leaves the drag alone.
    Move(500, 100);
    EXPECT_FALSE(other->HandleInput());
    EXPECT_EQ(DragValue::ActiveId(), 1);
    EXPECT_EQ(g_PaneFixtureDrops, 0);

    Release(INPUT_MIDDLE);
    EXPECT_TRUE(other->HandleInput());
    EXPECT_EQ(DragValue::ActiveId(), 0);
    EXPECT_EQ(g_PaneFixtureDrops, 1);
}

// A press can be claimed again only at a lower level than before. The pane claims first: after 5
// or 10 the pan still gets the press, after 4 or 3 it does not, so StartDrag's own claim acts like
// one at level 4.
TEST_F(PaneNavigationTest, AMiddlePressTakenAtLevelFourOrLowerStartsNoPan) {
    struct {
        int16_t ownLevel;
        bool pans;
    } cases[] = {{4, false}, {3, false}, {5, true}, {10, true}};
    for (const auto& c : cases) {
        NavigatingPane* pane = Show(0, 0, 400, 400);
        pane->ownMiddleLevel = c.ownLevel;
        Press(INPUT_MIDDLE, 50, 50);
        EXPECT_FALSE(pane->HandleInput());
        EXPECT_EQ(DragValue::ActiveId() == 1, c.pans) << c.ownLevel;
        Release(INPUT_MIDDLE);
        // Lets the pane see the release; End then makes sure no drag reaches the next case,
        // whatever the pane did.
        pane->HandleInput();
        DragValue::End();
    }
}

TEST_F(PaneNavigationTest, ALeftPressTakenAtLevelEightStartsNoDrag) {
    NavigatingPane* pane = Show(0, 0, 400, 400);
    Key(kAlt, true);
    Press(INPUT_LEFT, 50, 50);
    // Claims the press before navigation runs, so the Alt drag that would otherwise start finds it
    // already taken at its own level.
    ASSERT_TRUE(window->LeftClicked(8));
    EXPECT_FALSE(pane->HandleNavigation());
    EXPECT_EQ(DragValue::ActiveId(), 0);
    // Without Alt (or Ctrl+Alt, or the middle button) a left press is left to the pane.
    Key(kAlt, false);
    Press(INPUT_LEFT, 50, 50);
    EXPECT_FALSE(pane->HandleNavigation());
    EXPECT_EQ(DragValue::ActiveId(), 0);
    EXPECT_TRUE(window->LeftClicked(7)) << "seen at level 8, still there below";
}

namespace {

class RecordingBox : public ReviewToolServices {
public:
    bool DialogBoxShowing() override { return showing; }
    bool ProcessDialogBox(brelView* pane, int32_t mode) override {
        calls.push_back({pane, mode, log ? log->size() : 0});
        // The log is attached only for the drawing part, so the earlier input calls arrive with
        // none.
        if (log) log->push_back("box");
        return true;
    }
    struct Call {
        brelView* pane;
        int32_t mode;
        size_t logBefore;
    };
    bool showing = true;
    std::vector<Call> calls;
    std::vector<std::string>* log = nullptr;
};

// Draws a filled rectangle, then the overlays, as the panes do.
class FillingPane : public NavigatingPane {
public:
    explicit FillingPane(std::vector<std::string>* drawLog) : log(drawLog) {}
    std::vector<std::string>* log;
    // "pane" is logged before DrawToolOverlays, where the box adds its own entry, so the log order
    // is the drawing order.
    void Draw() override {
        SetFullViewport();
        engine->SetFillColor(10, 20, 30, 255);
        engine->FillRect(0, 0, 10, 10);
        log->push_back("pane");
        DrawToolOverlays();
    }
};

} // namespace

TEST_F(PaneNavigationTest, TheDialogBoxTakesEveryPanesInputAndDrawsLast) {
    RecordingBox box;
    std::vector<std::string> log;
    // Registers a local object globally; the call with nullptr at the end must come before `box`
    // is destroyed.
    SetReviewToolServices(&box);
    NavigatingPane* first = Show(0, 0, 400, 400);
    NavigatingPane* second = Show(400, 0, 400, 400);
    Key(kAlt, true);
    Press(INPUT_LEFT, 50, 50);
    EXPECT_TRUE(first->HandleInput());
    // The pointer is at x = 50, over the first pane only, yet the second pane's input goes to the
    // box as well.
    EXPECT_TRUE(second->HandleInput());
    ASSERT_EQ(box.calls.size(), 2u);
    EXPECT_EQ(box.calls[0].pane, first);
    EXPECT_EQ(box.calls[1].pane, second);
    EXPECT_EQ(box.calls[0].mode, 0);

    box.log = &log;
    // Not made by Show, so the fixture does not shut it down; the test does that itself before the
    // pane goes out of scope.
    FillingPane drawing(&log);
    drawing.Init("drawing", &engine);
    WinView* target = window->AddWinView("Draw", true);
    target->SetRect(0, 400, 100, 100);
    drawing.Attach(target);
    engine.Context()->renderStart();
    // Drawing happens inside the engine's frame and the pane's own start and end, so a failed
    // start stops the test here.
    ASSERT_TRUE(drawing.RenderStart());
    drawing.Draw();
    drawing.RenderEnd();
    engine.Context()->renderEnd();
    ASSERT_EQ(box.calls.size(), 3u);
    EXPECT_EQ(box.calls[2].pane, &drawing);
    EXPECT_EQ(box.calls[2].mode, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"pane", "box"})) << "the box draws over the pane";

    // With the box hidden the overlays must not call it at all, so the count stays at 3.
    box.showing = false;
    drawing.DrawToolOverlays();
    EXPECT_EQ(box.calls.size(), 3u);
    drawing.Shutdown();
    SetReviewToolServices(nullptr);
}

TEST_F(PaneNavigationTest, NavigationLeavesQueuedInputToThePane) {
    NavigatingPane* pane = Show(0, 0, 400, 400);
    InputState* input = window->GetInput();
    // Unlike Send, this only queues the event, so the test decides which events are applied before
    // the pane looks.
    const auto queue = [&](uint64_t code, int16_t amount) {
        input->PushEvent(window->GetHandle(), code, amount, false, 50, 50);
    };
    struct {
        const char* name;
        uint32_t modifier; // held before (0 none)
        uint64_t code;     // applied, with its release queued behind it
    } cases[] = {
        {"a quick click", 0, INPUT_LEFT},
        {"Ctrl+O", kCtrl, 'O'},
        {"Ctrl+Alt+O", kCtrl, 'O'},
    };
    for (const auto& c : cases) {
        if (c.modifier) Key(c.modifier, true);
        if (std::string(c.name) == "Ctrl+Alt+O") Key(kAlt, true);
        // The amounts match the fixture's Press and Key: 10 for a mouse button, 1 for a key.
        queue(c.code, c.code == INPUT_LEFT ? 10 : 1);
        input->ProcessPending(); // the press applied ...
        queue(c.code, 0);        // ... its release waiting
        const size_t waiting = input->QueueLength();
        EXPECT_FALSE(pane->HandleNavigation()) << c.name;
        // Navigation must not work through the queue: applying the waiting release here would end
        // a quick click before the pane had seen the press.
        EXPECT_EQ(input->QueueLength(), waiting) << c.name;
        // The press must also remain claimable afterwards: the click and Ctrl+Alt+O at level 6,
        // Ctrl+O down at level 2.
        if (c.code == INPUT_LEFT)
            EXPECT_TRUE(window->LeftClicked(6)) << c.name;
        else
            EXPECT_TRUE(
                window->KeyHit(c.code, c.modifier == kCtrl && std::string(c.name) == "Ctrl+O" ? 2 : 6))
                << c.name;
        // Applies the waiting release, so the next case begins with an empty queue and nothing
        // held.
        while (input->QueueLength() != 0)
            input->ProcessPending();
        Key(kCtrl, false);
        Key(kAlt, false);
    }
}
