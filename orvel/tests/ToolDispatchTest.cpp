// Input dispatch of tool windows: events offered through DispatchWindowEvent to a tool window
// attached to a pane of a real (hidden) window, with the window's input slots set by the test.
// Also the timer tick with the hover help, and attaching and detaching.
#include "engine/WinView.h"
#include "orvel/GlobalView.h"
#include "orvel/MainWindowParts.h"
#include "orvel/MouseInfo.h"
#include "orvel/Skin.h"
#include "orvel/Tool.h"
#include "orvel/ToolMain.h"
#include "orvel/Toolbar.h"
#include "platform/Cursor.h"
#include "platform/InputState.h"
#include "platform/Window.h"
#include "platform/WindowServices.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace orvel;

namespace {

std::string g_Log;

// A view that logs each input call with its arguments and answers as told.
struct InputProbe : View {
    explicit InputProbe(const char* name) : name(name) {}
    bool Log(const std::string& what, bool answer) {
        g_Log += std::string(name) + "." + what + " ";
        return answer;
    }
    bool LeftButtonDown(uint32_t m) override {
        if (onLeftDown) onLeftDown();
        View::LeftButtonDown(m);
        return Log("LeftDown" + std::to_string(m), takes);
    }
    bool LeftButtonUp(uint32_t) override { return Log("LeftUp", takes); }
    bool LeftDoubleClick(uint32_t) override { return Log("LeftDouble", takes); }
    bool RightButtonDown(uint32_t) override { return Log("RightDown", takes); }
    bool KeyDown(uint32_t key, uint32_t) override { return Log("KeyDown" + std::to_string(key), takesKeys); }
    bool KeyUp(uint32_t key, uint32_t) override { return Log("KeyUp" + std::to_string(key), takesKeys); }
    bool MouseMove(uint32_t) override { return Log("Move", takesMoves); }
    bool MouseWheel(int32_t notches, uint32_t) override {
        return Log("Wheel" + std::to_string(notches), takes);
    }
    bool JogStep(int32_t step, uint32_t) override { return Log("Jog" + std::to_string(step), true); }
    bool ShuttleMove(float, uint32_t) override { return Log("Shuttle", true); }
    void CaptureLost() override { Log("CaptureLost", true); }
    void FocusLost() override { Log("FocusLost", true); }
    void SetHot(bool on) override {
        Log(on ? "Hot" : "Cold", true);
        View::SetHot(on);
    }
    const char* name;
    bool takes = true, takesKeys = true, takesMoves = false;
    std::function<void()> onLeftDown;
};

struct TestPane : brelView {};

// A window makes its input slots only when it has an engine; nothing here draws through it.
int g_EngineStandIn;
Engine2D* EngineStandIn() {
    return reinterpret_cast<Engine2D*>(&g_EngineStandIn);
}

class ToolDispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(window.Open("dispatch", 0, 0, 400, 300, false, 0));
        target = std::make_unique<WinView>(&window, "Full", true);
        target->engine = nullptr;
        target->x = 10, target->y = 20, target->width = 300, target->height = 200;
        pane.Bind(target.get());
        tool = new orvel_Tool();
        tool->IncRef();
        tool->Attach(&pane);
        pane.UpdateLayout();
        g_Log.clear();
    }
    void TearDown() override {
        tool->DecRef();
        target.reset();
    }
    InputProbe* Place(const char* name, int32_t x, int32_t y, int32_t w, int32_t h, View* parent = nullptr) {
        auto* probe = new InputProbe(name);
        if (parent) {
            parent->AddChild(probe);
            probe->SetBounds(x, y, w, h);
            probe->Open();
        } else {
            tool->AddView(probe, true, x, y, w, h);
        }
        return probe;
    }
    InputSlot* Slots() { return window.GetInput()->Slots(); }
    // The pointer at (x, y) of the tool window's views (the pane starts at 10, 20).
    void PointAt(int32_t x, int32_t y) {
        Slots()[INPUT_POINTER].x = float(x + 10);
        Slots()[INPUT_POINTER].y = float(y + 20);
    }
    bool Send(uint64_t code, int16_t amount = 0, bool doubleClick = false) {
        Slots()[code].amount = amount;
        Slots()[code].down = amount != 0;
        Slots()[code].doubleClick = doubleClick;
        return DispatchWindowEvent(window.GetHandle(), Slots(), code, 0);
    }
    std::string TakeLog() {
        std::string log = g_Log;
        g_Log.clear();
        return log;
    }

    Window window{nullptr, EngineStandIn()};
    std::unique_ptr<WinView> target;
    TestPane pane;
    orvel_Tool* tool = nullptr;
};

} // namespace

TEST_F(ToolDispatchTest, AttachingBindsThePaneAndTheWindowList) {
    EXPECT_TRUE(tool->IsActive(nullptr));
    EXPECT_TRUE(tool->IsActive(&pane));
    TestPane other;
    EXPECT_FALSE(tool->IsActive(&other));
    EXPECT_EQ(tool->GetHwnd(), window.GetHandle());
    EXPECT_EQ(pane.toolWindow, tool);
    EXPECT_EQ(ToolWindowList, std::vector<orvel_Tool*>{tool});
    int32_t w = 0, h = 0;
    tool->GetClientSize(w, h);
    EXPECT_EQ((std::vector<int32_t>{w, h}), (std::vector<int32_t>{300, 200}));
    EXPECT_EQ((std::vector<int32_t>{tool->clientX, tool->clientY, tool->clientWidth, tool->clientHeight}),
              (std::vector<int32_t>{10, 20, 300, 200}));
    int32_t x, y;
    pane.ComputeContentRect(x, y, w, h);
    EXPECT_EQ((std::vector<int32_t>{x, y, w, h}), (std::vector<int32_t>{10, 20, 300, 200}));

    tool->Unregister();
    EXPECT_FALSE(tool->IsActive(nullptr));
    EXPECT_FALSE(tool->IsActive(&pane));
    EXPECT_EQ(pane.toolWindow, nullptr);
    EXPECT_TRUE(ToolWindowList.empty());
    EXPECT_FALSE(Send(INPUT_TICK)); // no longer offered anything
    tool->Attach(&pane);
    EXPECT_TRUE(Send(INPUT_TICK));
}

TEST_F(ToolDispatchTest, TheCursorStaysHiddenWhileItsCounterIsBelowZero) {
    ResetCursorState();
    tool->ShowCursor(false);
    tool->ShowCursor(false);
    EXPECT_EQ(ShowCursorCount(true), -1);
    ShowCursorNow(); // what a mouse event does: the counter still hides it
    EXPECT_EQ(ShowCursorCount(true), 0);
    tool->WarpMouse(5, 5); // the window is hidden: nothing to see, nothing breaks
    ResetCursorState();
}

TEST_F(ToolDispatchTest, PointerEvents) {
    InputProbe* a = Place("a", 0, 0, 100, 100);
    InputProbe* b = Place("b", 10, 10, 20, 20, a);
    // Moving into A's child B: B becomes hot, the move is offered to B, then A.
    PointAt(15, 15);
    EXPECT_TRUE(Send(INPUT_POINTER)); // the root view takes every move
    EXPECT_EQ(TakeLog(), "b.Hot a.Hot b.Move a.Move ");
    EXPECT_EQ(tool->GetHotView(), b);
    PointAt(50, 50);
    Send(INPUT_POINTER);
    EXPECT_EQ(TakeLog(), "b.Cold a.Cold a.Hot a.Move ");
    // Leaving every view clears the hot view.
    PointAt(250, 150);
    Send(INPUT_POINTER);
    EXPECT_EQ(TakeLog(), "a.Cold ");
    EXPECT_EQ(tool->GetHotView(), nullptr);

    struct Case {
        const char* what;
        int32_t x, y;
        uint64_t code;
        int16_t amount;
        bool doubleClick;
        bool taken;
        std::string log;
    } cases[] = {
        {"wheel of three notches, once", 15, 15, INPUT_WHEEL, 3, false, true, "b.Wheel3 "},
        {"double click", 15, 15, INPUT_LEFT, 10, true, true, "b.LeftDouble "},
        {"release after it", 15, 15, INPUT_LEFT, 0, false, true, "b.LeftUp "},
        {"press on empty space clears the focus", 250, 150, INPUT_LEFT, 10, false, false, "b.FocusLost "},
    };
    tool->SetFocus(b);
    TakeLog();
    for (const Case& c : cases) {
        PointAt(c.x, c.y);
        EXPECT_EQ(Send(c.code, c.amount, c.doubleClick), c.taken) << c.what;
        EXPECT_EQ(TakeLog(), c.log) << c.what;
        EXPECT_EQ(Slots()[c.code].amount, c.taken ? 0 : c.amount) << c.what;
    }
    EXPECT_EQ(tool->GetFocusView(), nullptr);

    // A capture view gets the pointer far outside itself, until another window takes the mouse.
    ASSERT_TRUE(tool->SetCapture(b));
    PointAt(290, 190);
    EXPECT_TRUE(Send(INPUT_LEFT, 10));
    EXPECT_EQ(TakeLog(), "b.LeftDown0 ");
    EXPECT_TRUE(Send(INPUT_CAPTURE_LOST));
    EXPECT_EQ(TakeLog(), "b.CaptureLost ");
    EXPECT_EQ(tool->GetCaptureView(), nullptr);
    // Modifiers come from the held Shift and Ctrl slots.
    Slots()[16].down = 1;
    Slots()[17].down = 1;
    PointAt(15, 15);
    Send(INPUT_LEFT, 10);
    EXPECT_EQ(TakeLog(), "b.LeftDown3 ");
}

TEST_F(ToolDispatchTest, KeysGoUpTheFocusChain) {
    InputProbe* parent = Place("parent", 0, 0, 100, 100);
    InputProbe* child = Place("child", 10, 10, 20, 20, parent);
    // No focus view: the root alone is asked, and it takes no keys.
    EXPECT_FALSE(Send(65, 1));
    EXPECT_EQ(Slots()[65].amount, 1);
    EXPECT_EQ(TakeLog(), "");
    ASSERT_TRUE(tool->SetFocus(child));
    child->takesKeys = false;
    EXPECT_TRUE(Send(65, 1));
    EXPECT_EQ(TakeLog(), "child.KeyDown65 parent.KeyDown65 ");
    EXPECT_EQ(Slots()[65].amount, 0);
    // A disabled focus view passes the key to its first enabled ancestor.
    child->disabled = true;
    EXPECT_TRUE(Send(65, 0));
    EXPECT_EQ(TakeLog(), "parent.KeyUp65 ");
    // Jog and shuttle take the same way.
    Slots()[INPUT_RING].penValues.third = 0.5f;
    EXPECT_TRUE(Send(INPUT_JOG, 2));
    EXPECT_TRUE(Send(INPUT_RING, 1));
    EXPECT_EQ(TakeLog(), "parent.Jog2 parent.Shuttle ");
}

TEST_F(ToolDispatchTest, AModalViewSwallowsInputOutsideIt) {
    InputProbe* outside = Place("outside", 0, 0, 100, 100);
    InputProbe* dialog = Place("dialog", 150, 50, 100, 100);
    InputProbe* field = Place("field", 160, 60, 20, 20, dialog);
    tool->PushModal(dialog);
    ASSERT_TRUE(tool->SetFocus(field));
    TakeLog();
    PointAt(50, 50);
    EXPECT_TRUE(Send(INPUT_LEFT, 10));
    EXPECT_EQ(TakeLog(), "field.FocusLost ");
    EXPECT_EQ(tool->GetFocusView(), nullptr);
    EXPECT_EQ(Slots()[INPUT_LEFT].amount, 0);
    ASSERT_TRUE(tool->SetFocus(outside));
    EXPECT_TRUE(Send(65, 1));
    EXPECT_EQ(TakeLog(), "");
    // Inside the dialog the click arrives.
    PointAt(165, 65);
    EXPECT_TRUE(Send(INPUT_LEFT, 10));
    EXPECT_EQ(TakeLog(), "outside.FocusLost field.LeftDown0 ");
    EXPECT_EQ(tool->PopModal(), nullptr); // the entry under it was "no modal view"
    EXPECT_FALSE(tool->HasModal());
    EXPECT_EQ(tool->PopModal(), nullptr); // unpaired: nothing changes
}

TEST_F(ToolDispatchTest, APopupThatClosesOnTheClickLetsItThrough) {
    InputProbe* under = Place("under", 0, 0, 100, 100);
    InputProbe* menu = Place("menu", 200, 0, 50, 50);
    menu->takes = false;
    menu->onLeftDown = [&] { tool->PopPopup(); };
    tool->PushPopup(menu);
    PointAt(50, 50);
    EXPECT_TRUE(Send(INPUT_LEFT, 10));
    EXPECT_EQ(TakeLog(), "menu.LeftDown0 menu.FocusLost under.LeftDown0 ");
    EXPECT_EQ(tool->GetPopup(), nullptr);

    // Device input under an open popup reaches no view and is taken.
    menu->onLeftDown = nullptr;
    tool->PushPopup(menu);
    ASSERT_TRUE(tool->SetFocus(under));
    for (uint64_t code : {INPUT_JOG, INPUT_RING, INPUT_SHUTTLE_BUTTON})
        EXPECT_TRUE(Send(code, 1)) << code;
    EXPECT_EQ(TakeLog(), "");
    // A key no view of the popup takes goes to the popup directly.
    EXPECT_FALSE(Send(66, 1) && g_Log.empty());
    EXPECT_EQ(TakeLog(), "menu.KeyDown66 ");
    tool->PopPopup();
}

TEST_F(ToolDispatchTest, AFreedToolWindowIsNotOfferedTheEvent) {
    auto* second = new orvel_Tool();
    second->IncRef();
    second->Attach(&pane);
    InputProbe* first = Place("first", 0, 0, 50, 50);
    first->takesKeys = false;
    ASSERT_TRUE(tool->SetFocus(first));
    // The first tool window's view frees the second one while the key is dispatched.
    struct Freeing : InputProbe {
        using InputProbe::InputProbe;
        orvel_Tool* victim = nullptr;
        bool KeyDown(uint32_t key, uint32_t m) override {
            if (victim) {
                victim->Unregister();
                victim->DecRef();
                victim = nullptr;
            }
            return InputProbe::KeyDown(key, m);
        }
    };
    auto* freeing = new Freeing("freeing");
    freeing->takesKeys = false;
    freeing->victim = second;
    tool->GetRootView()->RemoveChild(first);
    tool->AddView(freeing, true, 0, 0, 50, 50);
    ASSERT_TRUE(tool->SetFocus(freeing));
    TakeLog();
    EXPECT_FALSE(Send(67, 1)); // under ASan a call into the freed window would be reported
    EXPECT_EQ(TakeLog(), "freeing.KeyDown67 ");
}

TEST_F(ToolDispatchTest, HoverHelpAfterThreeTicks) {
    static const char* kHelp = "Saves the project";
    static const char* kOther = "Opens a project";
    InputProbe* a = Place("a", 0, 0, 50, 50); // clamped into the client rectangle: at (10, 20)
    a->helpText = kHelp;
    PointAt(20, 30);
    Send(INPUT_POINTER);
    ASSERT_EQ(tool->GetHotView(), a) << tool->pointerX << ", " << tool->pointerY;
    std::vector<bool> shown;
    for (int tick = 0; tick < 4; ++tick) {
        Send(INPUT_TICK);
        shown.push_back(tool->helpVisible);
    }
    EXPECT_EQ(shown, (std::vector<bool>{false, false, false, true}));
    EXPECT_EQ(tool->helpFade, 0.0f);
    MouseInfo::Clear();
    tool->Draw();
    EXPECT_EQ(MouseInfo::Texts(), std::vector<std::string>{kHelp});
    EXPECT_FLOAT_EQ(MouseInfo::opacity, 0.05f);
    // Another text keeps the help up; no text hides it and starts the wait again.
    a->helpText = kOther;
    Send(INPUT_TICK);
    EXPECT_TRUE(tool->helpVisible);
    a->helpText = nullptr;
    Send(INPUT_TICK);
    EXPECT_FALSE(tool->helpVisible);
    a->helpText = kHelp;
    for (int tick = 0; tick < 3; ++tick)
        Send(INPUT_TICK);
    EXPECT_FALSE(tool->helpVisible);
    a->helpText = kOther; // a different text restarts the count
    Send(INPUT_TICK);
    Send(INPUT_TICK);
    Send(INPUT_TICK);
    EXPECT_FALSE(tool->helpVisible);
    Send(INPUT_TICK);
    EXPECT_TRUE(tool->helpVisible);
    EXPECT_EQ(tool->tickCount, 13u);
    MouseInfo::Clear();
}

namespace {

bool UserBarHidden(const char* key, bool* value) {
    if (std::string(key) != "UI.ShowUserBar") return false;
    *value = false;
    return true;
}

} // namespace

TEST_F(ToolDispatchTest, AToolWindowOutlivesThePaneItLeft) {
    auto* other = new orvel_Tool();
    other->IncRef();
    auto* gone = new TestPane;
    other->Attach(gone);
    other->Unregister();
    EXPECT_EQ(other->GetHostPane(), gone); // the pointer stays after Unregister
    delete gone;
    other->DecRef(); // leaves without touching the deleted pane
    EXPECT_EQ(ToolWindowList, std::vector<orvel_Tool*>{tool});
}

// A menu bar whose blink counts down one step per tick, as the cut view's does.
class BlinkingBar : public MenuBar {
public:
    void Notify(uint32_t counter) override {
        if (blinkCounter > 0) --blinkCounter;
        MenuBar::Notify(counter);
    }
    int32_t blinkCounter = 0;
};

TEST_F(ToolDispatchTest, TheMainToolWindow) {
    tool->Unregister();
    ReadBoolPreference = &UserBarHidden;
    SetMainMenuBarMaker([]() -> MenuBar* { return NewObject<BlinkingBar>(); },
                        [](MenuBar* bar) { static_cast<BlinkingBar*>(bar)->blinkCounter = 12; });
    auto* main = new orvel_ToolMain();
    ReadBoolPreference = nullptr;
    main->IncRef();
    MainToolWindow = main;
    main->Attach(&pane);
    pane.UpdateLayout();
    // With the preference false the user bar is added but stays closed; the toggle opens it.
    EXPECT_EQ(main->userBar->parent, main->GetRootView());
    EXPECT_FALSE(main->userBar->IsOpen());
    EXPECT_EQ(main->menuBar->parent, main->GetRootView());
    EXPECT_TRUE(main->menuBar->IsOpen());
    EXPECT_EQ(main->trackView->parent, main->edgeGroups[3]);
    EXPECT_STREQ(main->userBar->GetTitle(), "--UserBar--");
    EXPECT_EQ(main->userBar->closeButton, nullptr);
    EXPECT_TRUE(main->ToggleUserBar());
    EXPECT_TRUE(main->userBar->IsOpen());
    // Hidden, not closed; the next toggle closes it.
    main->ShowUserBar(false);
    EXPECT_TRUE(main->userBar->IsOpen());
    EXPECT_FALSE(main->userBar->IsVisible());
    EXPECT_FALSE(main->ToggleUserBar());
    EXPECT_FALSE(main->userBar->IsOpen());
    // The timeline panel hides; its edge group stays with a hidden child.
    main->ShowTrackView(false);
    EXPECT_FALSE(main->trackView->shown);
    EXPECT_EQ(main->edgeGroups[3]->children.size(), 1u);
    // Two blinks in a row restart the 12 ticks.
    auto* menu = static_cast<BlinkingBar*>(main->menuBar);
    main->BlinkEditState();
    for (int i = 0; i < 5; ++i)
        Send(INPUT_TICK);
    EXPECT_EQ(menu->blinkCounter, 7);
    main->BlinkEditState();
    EXPECT_EQ(menu->blinkCounter, 12);
    SetMainMenuBarMaker(nullptr, nullptr);
    // A jog over the main window goes to the installed jog step with the panel; over a plain tool
    // window it changes nothing and is taken all the same.
    static std::vector<std::pair<Dialog*, int32_t>> jogs;
    jogs.clear();
    SetTrackViewMaker(nullptr, [](Dialog* panel, int32_t step) { jogs.emplace_back(panel, step); });
    EXPECT_TRUE(Send(INPUT_JOG, 1));
    EXPECT_EQ(jogs, (std::vector<std::pair<Dialog*, int32_t>>{{main->trackView, 1}}));
    EXPECT_TRUE(tool->GetRootView()->JogStep(1, 0));
    EXPECT_EQ(jogs.size(), 1u);
    SetTrackViewMaker(nullptr, nullptr);
    // A skin load fits the main window's floating views again.
    main->userBar->Open();
    main->userBar->SetBounds(5000, 5000, 100, 60);
    {
        TempCurrentFolder folder;
        folder.Write("system/skins/plain/pallex.skin", "Skin = {}");
        testing::internal::CaptureStdout();
        LoadSkin("plain", true);
        testing::internal::GetCapturedStdout();
        UnloadSkins();
    }
    EXPECT_EQ(main->userBar->x + main->userBar->width, 10 + 300);
    main->Unregister();
    main->DecRef();
    EXPECT_EQ(MainToolWindow, nullptr);
}
