// The application's main loop on the test display, with recording fakes for the project and
// review-tool services, a recording Lua runner and a clock the test moves on. A pass runs the
// scenario's step for that pass from the project watchers' per-pass hook; the loop ends when the
// scenario closes the windows (or, as a safety net, after a pass limit).
#include "platform/LoopClock.h"
#include "app/tests/MainWindowFixture.h"
#include "engine/Engine2D.h"
#include "engine/RenderDevice.h"
#include "engine/WinView.h"
#include "orvel/MouseInfo.h"
#include "platform/SyncEvent.h"
#include "platform/VirtualKeys.h"
#include "platform/Window.h"
#include "project/EditHistory.h"
#include "project/ProjectServices.h"
#include "render/QueueControls.h"
#include "script/testing/ScreenPicture.h"
#include "script/testing/WaitFor.h"
#include "script/testing/Xdotool.h"
#include "scripting/panes/View_Script.h"
#include "scripting/events/EventDispatcher.h"
#include "settings/base/SettingsRegistry.h"
#include "views/PaneViews.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

class FakeClock : public LoopClock {
public:
    double Now() override { return seconds; }
    double seconds = 1000.0;
};

// The project side: one pass hook, a project with a file and what the loop asked of it.
class FakeProjects : public ProjectServices {
public:
    void WatcherBeginFrame() override {
        ++pass;
        if (onPass) onPass(pass);
        if (pass >= passLimit && app) {
            for (Window* window : app->windows)
                app->CloseWindow(window);
        }
    }
    std::string FilePath(PlxProject* project) override { return project == withFile ? "shot.plxprj" : ""; }
    bool TimedOut(PlxProject* project) override { return timedOut; }
    void SetTimedOut(PlxProject* project, bool value) override { timedOut = value; }
    void SaveIfLocked(PlxProject* project) override { events.push_back("save@" + std::to_string(pass)); }
    void ReleaseLock(PlxProject* project) override { events.push_back("unlock@" + std::to_string(pass)); }
    void WriteRecentProjects() override { events.push_back("recent"); }
    void ProjectRemoved(PlxProject* project) override { events.push_back("removed"); }

    App_Plx* app = nullptr;
    int pass = 0;
    int passLimit = 200;
    std::function<void(int)> onPass;
    PlxProject* withFile = nullptr;
    bool timedOut = false;
    std::vector<std::string> events;
};

// Lua runs as the loop makes them: the text and the pass it ran in; a text may have a reaction.
class RecordingRunner : public LanguageRunner {
public:
    explicit RecordingRunner(FakeProjects& fake) : projects(fake) {}
    bool RunString(const char* text, bool undo) override {
        ran.push_back(std::string(text) + "@" + std::to_string(projects.pass));
        if (auto found = reactions.find(text); found != reactions.end()) found->second();
        return true;
    }
    bool RunFile(const char* path, bool undo) override { return RunString(path, undo); }
    void StartString(const char*, bool, DebugState*) override {}
    void StartFile(const char*, bool, DebugState*) override {}

    FakeProjects& projects;
    std::vector<std::string> ran;
    std::map<std::string, std::function<void()>> reactions;
};

// A pane view that counts its draws per pass, in a map of the test's (the view goes with its
// window).
class CountingView : public PaneView {
public:
    CountingView(FakeProjects& fake, std::map<int, int>& draws) : projects(fake), drawsInPass(draws) {}
    void Draw() override {
        PaneView::Draw();
        ++drawsInPass[projects.pass];
    }
    FakeProjects& projects;
    std::map<int, int>& drawsInPass;
};

class AppMainLoopTest : public MainWindowFixture {
public:
    void SetUp() override {
        MainWindowFixture::SetUp();
        if (HasFatalFailure()) return;
        DispatchPendingMessages();
        projects.app = &app;
        SetProjectServices(&projects);
        SetLoopClock(&clock);
        App_Plx::InactivityTimer.Restart();
        // The hint box has faded in long ago: it asks for no drawing.
        MouseInfo::fadeTime = 10.0f;
        runner = new RecordingRunner(projects);
        UseRunner(runner);
    }
    void TearDown() override {
        TruncateUndoHistory(0);
        SetProjectServices(nullptr);
        SetLoopClock(nullptr);
        MainWindowFixture::TearDown();
    }
    // Runs the loop and answers what it printed.
    std::string RunLoop() {
        testing::internal::CaptureStdout();
        app.MainLoop();
        return testing::internal::GetCapturedStdout();
    }
    // Makes the view the pane's current one; the window releases it when it closes.
    template <class View> View* Show(View* view, WinView* pane) {
        view->Init("test", app.currentEngine);
        view->Attach(pane);
        pane->AddView(view);
        return view;
    }
    WinView* FullPane() {
        return main->winViews.empty() ? main->AddWinView("Full", true) : main->winViews[0];
    }
    void CloseAll() {
        for (Window* window : app.windows)
            app.CloseWindow(window);
    }

    FakeProjects projects;
    FakeClock clock;
    RecordingRunner* runner = nullptr; // owned by the language record
    std::map<int, int> draws;          // of the CountingView, by pass
};

} // namespace

TEST_F(AppMainLoopTest, DeferredScriptsRunInTheirPassAndWaitWhileSuspended) {
    runner->reactions["first"] = [&] { app.QueueScript(1, "queued by first", false); };
    projects.onPass = [&](int pass) {
        if (pass == 1) app.QueueScript(1, "first", true);
        if (pass == 2) {
            SetDeferredScriptsSuspended(true);
            app.QueueScript(1, "while suspended", false);
        }
        if (pass == 4) SetDeferredScriptsSuspended(false);
        if (pass == 5) CloseAll();
    };
    RunLoop();
    SetDeferredScriptsSuspended(false);
    EXPECT_EQ(runner->ran, (std::vector<std::string>{"first@1", "queued by first@1", "while suspended@4"}));
    EXPECT_EQ(app.loopPasses, 5u);
    EXPECT_TRUE(app.windows.empty());
}

TEST_F(AppMainLoopTest, UpdateLocksHoldDrawingWhilePostedActionsStillRun) {
    auto* view = Show(new CountingView(projects, draws), FullPane());
    app.eventDispatcher = new orvel::EventDispatcher();
    app.eventDispatcher->IncRef();

    int drawsBeforeRelease = -1;
    runner->reactions["first action"] = [&] {
        // Still inside the second pass: the view wants drawing, and another action follows.
        view->redraw = true;
        app.PostAction(0, "EndUndo", &app, "second action", nullptr);
    };
    runner->reactions["second action"] = [&] {
        drawsBeforeRelease = draws[2];
        app.updateLockCount = 0;
    };
    projects.onPass = [&](int pass) {
        if (pass == 2) {
            app.updateLockCount = 1;
            app.PostAction(0, "StartUndo", &app, "first action", nullptr);
            app.PostAction(3, "DropFiles", &app, nullptr, nullptr);
        }
        if (pass == 4) CloseAll();
    };
    RunLoop();
    // Both actions ran while the lock held the loop in the second pass, and nothing drew meanwhile
    // although the view asked for it; the next pass drew it.
    EXPECT_EQ(runner->ran, (std::vector<std::string>{"first action@2", "second action@2"}));
    EXPECT_EQ(drawsBeforeRelease, 1);
    EXPECT_EQ(draws[2], 1);
    EXPECT_EQ(draws[3], 1);

    // Kinds outside 0..9 post nothing.
    for (int32_t kind : {-1, 10})
        app.PostAction(kind, "New", &app, "x", nullptr);
    EXPECT_EQ(app.eventDispatcher->PendingCount(), 0u);
    app.PostAction(9, "New", &app, nullptr, nullptr);
    EXPECT_EQ(app.eventDispatcher->PendingCount(), 1u);
    app.eventDispatcher->DecRef();
    app.eventDispatcher = nullptr;
}

// Each case runs in a fresh application: a process attaches its device to one main window.
class AppMainLoopTimeoutTest : public AppMainLoopTest, public testing::WithParamInterface<int32_t> {};

TEST_P(AppMainLoopTimeoutTest, DefaultSavesAndUnlocksOnceAndTenOrLessSwitchesItOff) {
    DefineSettings();
    int32_t previous = 0;
    GetSettingInt("PROJECT_TIMEOUT_SECONDS", previous);
    auto* project = reinterpret_cast<PlxProject*>(uintptr_t(0x1000));
    // 100 clock seconds pass in each pass, 30 passes: the default timeout comes once, in pass 10
    // or later (a pass that saw input starts the timer again), and the marked project is left
    // alone afterwards; 10 seconds or less switches the timeout off.
    {
        const int32_t seconds = GetParam();
        SetSettingInt(1, "PROJECT_TIMEOUT_SECONDS", seconds);
        int32_t effective = 0;
        GetSettingInt("PROJECT_TIMEOUT_SECONDS", effective);
        ASSERT_EQ(effective, seconds);
        projects.pass = 0;
        projects.events.clear();
        projects.timedOut = false;
        projects.withFile = project;
        app.activeProject = project;
        App_Plx::InactivityTimer.Restart();
        projects.onPass = [&](int pass) {
            clock.seconds += 100.0;
            if (pass == 30) CloseAll();
        };
        const std::string printed = RunLoop();
        app.activeProject = nullptr;
        std::vector<std::string> saves;
        int savedInPass = 0;
        for (const std::string& e : projects.events) {
            if (e.rfind("save@", 0) == 0) savedInPass = std::stoi(e.substr(5));
            if (e.rfind("save@", 0) == 0 || e.rfind("unlock@", 0) == 0)
                saves.push_back(e.substr(0, e.find('@')));
        }
        const bool on = seconds == 900;
        const std::vector<std::string> expected =
            on ? std::vector<std::string>{"save", "unlock"} : std::vector<std::string>{};
        EXPECT_EQ(saves, expected) << seconds;
        if (on) {
            EXPECT_GE(savedInPass, 10);
        }
        EXPECT_EQ(projects.timedOut, on);
        EXPECT_EQ(printed.find("Inactivity timeout ! Project will be saved and unlocked now.\n") !=
                      std::string::npos,
                  on)
            << printed;
    }
    SetSettingInt(1, "PROJECT_TIMEOUT_SECONDS", previous);
}

INSTANTIATE_TEST_SUITE_P(Seconds, AppMainLoopTimeoutTest, testing::Values(900, 10));

namespace {
// A render queue of frames that each take a given time on the test's clock.
class FakeQueue : public QueueControls {
public:
    FakeQueue(FakeProjects& fake, FakeClock& testClock, int count, double seconds)
        : projects(fake), clock(testClock), framesLeft(count), frameSeconds(seconds) {}
    bool IsRendering() override { return framesLeft > 0; }
    bool Step(Engine2D*, RenderSystem*) override {
        clock.seconds += frameSeconds;
        ++framesInPass[projects.pass];
        return --framesLeft > 0;
    }
    FakeProjects& projects;
    FakeClock& clock;
    int framesLeft;
    double frameSeconds;
    std::map<int, int> framesInPass;
};
} // namespace

struct RenderCase {
    int frames;
    double seconds; // each frame's time
    int mostPerPass;
    size_t leastPasses;
};
class AppMainLoopRenderTest : public AppMainLoopTest, public testing::WithParamInterface<RenderCase> {};

TEST_P(AppMainLoopRenderTest, StepStopsAfterTenFramesOrTheFrameThatPassesTwoSeconds) {
    {
        const RenderCase& c = GetParam();
        FakeQueue queue(projects, clock, c.frames, c.seconds);
        app.queueControls = &queue;
        projects.pass = 0;
        bool activeWhileRendering = true;
        int passesAfter = 0;
        projects.onPass = [&](int pass) {
            if (queue.framesLeft > 0 && !App_Plx::RenderingActive) activeWhileRendering = false;
            if (queue.framesLeft == 0 && ++passesAfter == 2) CloseAll();
        };
        RunLoop();
        app.queueControls = nullptr;
        EXPECT_EQ(queue.framesLeft, 0);
        EXPECT_TRUE(activeWhileRendering);
        EXPECT_FALSE(App_Plx::RenderingActive) << "cleared once no queue is active";
        EXPECT_GE(queue.framesInPass.size(), c.leastPasses) << c.frames;
        for (const auto& [pass, frames] : queue.framesInPass)
            EXPECT_LE(frames, c.mostPerPass) << c.frames << " frames, pass " << pass;
    }
}

// 50 quick frames take at least 5 passes; a 3-second frame ends its pass's step.
INSTANTIATE_TEST_SUITE_P(Queues, AppMainLoopRenderTest,
                         testing::Values(RenderCase{50, 0.01, 10, 5}, RenderCase{3, 3.0, 1, 3}),
                         [](const testing::TestParamInfo<RenderCase>& info) {
                             return std::to_string(info.param.frames) + "Frames";
                         });

TEST_F(AppMainLoopTest, CtrlQClosesOnlyTopLevelWindowsAndTheProjectsGoFirst) {
    Window* editor = app.CreateWindow(WK_ScriptEditor, "Loop");
    ASSERT_NE(editor, nullptr);
    auto* project = reinterpret_cast<PlxProject*>(uintptr_t(0x2000));
    app.projects.push_back(project);
    main->closeHook = [](Window*, uint64_t data) {
        auto* test = reinterpret_cast<AppMainLoopTest*>(data);
        test->projects.events.push_back(test->app.projects.empty() ? "main closed after projects"
                                                                   : "main closed with projects open");
    };
    main->closeHookData = uint64_t(uintptr_t(this));

    auto focus = [&](Window* window) {
        window->BringToFront();
        return WaitFor([&] {
            DispatchPendingMessages();
            return window->HasFocus();
        });
    };
    auto ctrlQ = [](Window* window) {
        PostMsg(window->GetHandle(), MSG_KEYDOWN, VK_CONTROL, 0);
        PostMsg(window->GetHandle(), MSG_KEYDOWN, 'Q', 0);
    };
    ASSERT_TRUE(focus(editor));
    int mainKeyPass = 0;
    projects.onPass = [&](int pass) {
        if (pass == 1) ctrlQ(editor);
        if (pass == 4) {
            // Ctrl+Q in the secondary window did nothing.
            EXPECT_EQ(app.windows.size(), 2u);
            EXPECT_TRUE(focus(main));
            ctrlQ(main);
            mainKeyPass = pass;
        }
        if (pass == 20) CloseAll();
    };
    const std::string printed = RunLoop();
    EXPECT_TRUE(app.windows.empty());
    EXPECT_LE(projects.pass, mainKeyPass + 3) << "the loop ends in the pass after the key";
    EXPECT_NE(printed.find(".close projects\n"), std::string::npos) << printed;
    EXPECT_NE(std::find(projects.events.begin(), projects.events.end(), "main closed after projects"),
              projects.events.end());
    EXPECT_EQ(std::count(projects.events.begin(), projects.events.end(), "recent"), 2)
        << "Ctrl+Q writes the recent list, and so does closing the projects";
}

TEST_F(AppMainLoopTest, EachWindowDrawsOncePerPass) {
    auto* view = Show(new CountingView(projects, draws), FullPane());
    app.chatPanesEnabled = true;

    // Busy passes: the view asks for drawing every pass, and a split change in the update step
    // draws the main window at once; still one draw per pass.
    projects.onPass = [&](int pass) {
        view->redraw = true;
        app.chatPanesShown = pass % 2 == 0;
        if (pass == 6) CloseAll();
    };
    RunLoop();
    // (A paint before the loop counts as the first pass's draw.)
    EXPECT_LE(draws[1], 1);
    for (int pass = 2; pass <= 5; ++pass)
        EXPECT_EQ(draws[pass], 1) << "pass " << pass;
}

TEST_F(AppMainLoopTest, AnIdleLoopWaitsForTicksInputOrTheWakeEvent) {
    // Nothing animates and nothing asks for drawing, so each pass waits for a window tick
    // (100 ms), input or the wake event. Run for one real second and count the passes.
    const auto start = std::chrono::steady_clock::now();
    int wakes = 0;
    projects.onPass = [&](int pass) {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (pass == 3) {
            App_Plx::WakeEvent->Set();
            ++wakes;
        }
        if (elapsed > 1.0) CloseAll();
    };
    RunLoop();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // One tick per 100 ms of the window and the one wake event, plus the first pass and the new
    // window's own events (mapping, exposure, focus); a loop that did not wait would run thousands.
    EXPECT_LE(projects.pass, int(elapsed / 0.1) + wakes + 5) << elapsed << " s";
}

TEST(AppMainLoopNoWindowTest, ALoopWithoutWindowsEndsInItsFirstPass) {
    App_Plx app;
    app.MainLoop();
    EXPECT_EQ(app.loopPasses, 0u);
}

TEST_F(AppMainLoopTest, APassDrawsEveryPaneOfTheWindowItShows) {
    // "Full" holds a view with its own clear colour and takes the whole height of the main window
    // (the timeline panel docks inside it), leaving "BottomSingle", which holds no view, nothing to
    // show. Only the view asks for drawing, yet the whole window is drawn and shown.
    WinView* full = main->AddWinView("Full", true);
    WinView* bottom = main->AddWinView("BottomSingle", true);
    auto* view = Show(new CountingView(projects, draws), full);
    view->SetClearColor(200, 40, 40);
    KeepContents(static_cast<SDL_Window*>(main->GetSdlWindow()));
    const unsigned long id = XWindowId(static_cast<SDL_Window*>(main->GetSdlWindow()));
    ASSERT_NE(id, 0u);

    const int width = int(main->clientWidth), height = int(main->clientHeight);
    std::vector<uint8_t> shown;
    auto at = [&](int x, int y) {
        const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
        return std::vector<int>{shown[i], shown[i + 1], shown[i + 2]};
    };
    bool seen = false;
    projects.onPass = [&](int pass) {
        // Mapping takes a moment on the display: the view asks again until the window shows it.
        view->redraw = true;
        shown = ShownRgb(id, width, height);
        seen = shown.size() == size_t(width) * size_t(height) * 3 &&
               at(width / 2, full->y + full->height / 2) == std::vector<int>{200, 40, 40} &&
               at(width / 2, height - 2) == std::vector<int>{200, 40, 40} && full->height == height &&
               bottom->y >= height - 4;
        if (seen || pass == 100) CloseAll();
    };
    RunLoop();
    if (!shown.empty()) {
        EXPECT_TRUE(WritePng("app_loop_window.png", shown, width, height));
    }
    ASSERT_TRUE(seen);
}

namespace {
class InputView : public PaneView {
public:
    bool HandleInput() override {
        ++asked;
        return takes;
    }
    bool takes = false;
    int asked = 0;
};
} // namespace

TEST_F(AppMainLoopTest, TheHoveredViewHandlesInputAndAsksForDrawing) {
    WinView* full = main->AddWinView("Full", true);
    app.ApplyLayout(main);
    auto* view = Show(new InputView(), full);
    view->redraw = false;

    // The pointer is not over any of the application's windows: no hovered view, and the
    // window's last result stands (none yet).
    SetHoverWindow(nullptr);
    EXPECT_EQ(app.HandleInput(main), 0);
    EXPECT_EQ(app.hoveredView, nullptr);
    EXPECT_EQ(app.HandleInput(nullptr), 0);

    // Over the pane (the pointer rests at 0, 0): the view handles the input.
    SetHoverWindow(main);
    EXPECT_EQ(app.HandleInput(main), 0);
    EXPECT_EQ(app.hoveredView, view);
    EXPECT_FALSE(view->redraw);
    view->takes = true;
    EXPECT_EQ(app.HandleInput(main), 1);
    EXPECT_TRUE(view->redraw) << "a view that took input is drawn again";
    EXPECT_EQ(view->asked, 2);

    // Once the pointer leaves, the window answers its last result.
    SetHoverWindow(nullptr);
    EXPECT_EQ(app.HandleInput(main), 1);
    EXPECT_EQ(view->asked, 2);
}

TEST_F(AppMainLoopTest, IdleProjectLocksGoEveryFiveSecondsExceptTheActiveOnes) {
    auto* active = reinterpret_cast<PlxProject*>(uintptr_t(0x3000));
    auto* other = reinterpret_cast<PlxProject*>(uintptr_t(0x4000));
    app.projects = {active, other};
    app.activeProject = active;
    struct {
        float seconds;
        size_t unlocks; // so far
    } steps[] = {{3.0f, 0}, {2.0f, 0}, {0.5f, 1}, {4.9f, 1}, {0.2f, 2}};
    for (const auto& step : steps) {
        app.ReleaseIdleProjectLocks(step.seconds);
        EXPECT_EQ(projects.events.size(), step.unlocks) << step.seconds;
    }
    EXPECT_EQ(projects.events, (std::vector<std::string>{"unlock@0", "unlock@0"}));
    app.projects.clear();
    app.activeProject = nullptr;
}

namespace {
struct ChatFocusCase {
    const char* name;
    bool chatWindow;  // the chat window of its own instead of the main window's chat panes
    const char* pane; // where the pointer is
    int button;       // X button pressed there (1 left, 2 middle, 3 right), 0 none
    bool focusStays;  // the chat entry keeps the keyboard focus
    bool hoverIsLog;  // the hovered view becomes the chat log
};
} // namespace

class AppMainLoopChatFocusTest : public AppMainLoopTest, public testing::WithParamInterface<ChatFocusCase> {};

// Real pointer and buttons on the display (xdotool), the keyboard focus in a chat entry's editor.
TEST_P(AppMainLoopChatFocusTest, APressOnAnotherViewOfTheMainWindowTakesTheFocusFromTheChatEntry) {
    const ChatFocusCase& c = GetParam();
    // The main window with its cut pane and its chat panes shown at the right.
    app.chatPanesEnabled = true;
    app.chatPanesShown = true;
    app.SetMainLayout(main, 1);
    ASSERT_NE(app.cutView, nullptr);
    Window* window = main;
    if (c.chatWindow) {
        // Below the main window, on the screen.
        window = app.CreateWindow(WK_Chat, "Chat", 300, 750);
        ASSERT_NE(window, nullptr);
    }
    View_Script* entry = nullptr;
    View_Script* log = app.FindChatPanes(window, &entry);
    ASSERT_NE(log, nullptr);
    ASSERT_NE(entry, nullptr);
    entry->SyncControl();
    EditorControl* editor = entry->GetNativeHandle();
    ASSERT_NE(editor, nullptr);
    if (!c.chatWindow) {
        EXPECT_EQ(log, app.chatLogView);
        EXPECT_EQ(entry, app.chatEntryView);
    }

    const std::string id = XId(window);
    ASSERT_TRUE(ShowWithFocus(window));
    editor->TakeFocus();
    ASSERT_TRUE(editor->HasFocus());

    WinView* pane = app.FindPane(window, c.pane);
    ASSERT_NE(pane, nullptr);
    const int x = pane->x + pane->width / 2, y = pane->y + pane->height / 2;
    ASSERT_TRUE(Ask({"mousemove", "--window", id, std::to_string(x), std::to_string(y)}, [&] {
        const PointI at = window->GetMousePos();
        return IsHoverWindow(window) && at.x == x && at.y == y;
    }));
    auto down = [&] {
        return c.button == 1   ? window->LeftDown()
               : c.button == 2 ? window->MiddleDown()
                               : window->RightDown();
    };
    if (c.button) {
        ASSERT_TRUE(Xdotool({"mousedown", std::to_string(c.button)}));
        ASSERT_TRUE(WaitFor([&] {
            Pump();
            return down();
        }));
    }

    app.HandleInput(window);
    EXPECT_EQ(window->focusedControl == editor, c.focusStays);
    if (c.hoverIsLog) {
        EXPECT_EQ(app.hoveredView, log);
    } else {
        EXPECT_EQ(app.hoveredView, app.cutView) << "the press goes to the view under the pointer";
    }

    if (c.button) {
        ASSERT_TRUE(Xdotool({"mouseup", std::to_string(c.button)}));
        EXPECT_TRUE(WaitFor([&] {
            Pump();
            return !down();
        }));
    }
}

// A left press takes the focus as the input is applied, before the input step; right and middle
// presses leave it to the input step. Presses over the chat panes, or in another window than the
// main one, leave the entry its focus.
INSTANTIATE_TEST_SUITE_P(Presses, AppMainLoopChatFocusTest,
                         testing::Values(ChatFocusCase{"RightOnCut", false, "Full", 3, false, true},
                                         ChatFocusCase{"MiddleOnCut", false, "Full", 2, false, true},
                                         ChatFocusCase{"LeftOnCut", false, "Full", 1, false, false},
                                         ChatFocusCase{"NoPressOnCut", false, "Full", 0, true, true},
                                         ChatFocusCase{"RightOnChatLog", false, "ChatLog", 3, true, true},
                                         ChatFocusCase{"RightInChatWindow", true, "Title", 3, true, true}),
                         [](const testing::TestParamInfo<ChatFocusCase>& info) {
                             return std::string(info.param.name);
                         });
