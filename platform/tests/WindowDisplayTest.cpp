// Native windows on a real X display (Xvfb in CI): real input sent with XTEST through xdotool, work
// handed over from other threads, size clamping, dropped files, the clipboard and the full-screen
// mode.
#include "platform/InputState.h"
#include "platform/VideoStart.h"
#include "platform/VirtualKeys.h"
#include "platform/Window.h"
#include "platform/WindowServices.h"
#include "script/testing/ScopedEnv.h"
#include "script/testing/WaitFor.h"
#include "script/testing/Xdotool.h"
#include "script/util/UtilOps.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace {

int g_EngineStandIn;
Engine2D* FakeEngine() {
    return reinterpret_cast<Engine2D*>(&g_EngineStandIn);
}

// Dispatches messages until the condition holds or the time is up.
bool PumpUntil(const std::function<bool()>& condition, int milliseconds = 3000) {
    return WaitFor(
        [&] {
            DispatchPendingMessages();
            return condition();
        },
        std::chrono::milliseconds(milliseconds));
}
void PumpFor(int milliseconds) {
    PumpUntil([] { return false; }, milliseconds);
}

struct DisplayTest : ::testing::Test {
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        ResetSharedInputState();
    }
};

static void CheckFullScreen() {
    Window w(nullptr, FakeEngine());
    ASSERT_TRUE(w.Open("Full", 40, 50, 300, 200, false, 1));
    PumpFor(200);
    RectI before = w.GetRect();
    EXPECT_EQ(before.left, 40);
    EXPECT_EQ(before.right, 340);

    SDL_Rect screen;
    ASSERT_EQ(SDL_GetDisplayBounds(0, &screen), 0);
    EXPECT_EQ(w.ToggleFullscreen(), 1);
    PumpFor(200);
    RectI full = w.GetRect();
    EXPECT_EQ(full.left, screen.x);
    EXPECT_EQ(full.top, screen.y);
    EXPECT_EQ(full.right - full.left, screen.w);
    EXPECT_EQ(full.bottom - full.top, screen.h);
    EXPECT_EQ(w.clientWidth, uint32_t(screen.w));
    EXPECT_EQ(w.borderless, 1);

    w.ToggleFullscreen();
    PumpFor(200);
    RectI after = w.GetRect();
    EXPECT_EQ(w.borderless, 0);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right, before.right);
    EXPECT_EQ(after.bottom, before.bottom);

    // Only borderless: asking for full screen changes nothing.
    EXPECT_EQ(w.EnterBorderless(), 1);
    PumpFor(100);
    RectI borderlessRect = w.GetRect();
    EXPECT_EQ(w.SetFullscreen(true), 1);
    EXPECT_EQ(w.GetRect().right, borderlessRect.right);
    w.LeaveBorderless();
    EXPECT_EQ(w.SetFullscreen(false), 0);
}

static void CheckInput() {
    // Other tests show windows on the same display at the same time: this window keeps to the
    // top-right corner, where none of them lies, and the checks tolerate pointer moves that
    // windows appearing elsewhere cause.
    Window w(nullptr, FakeEngine());
    ASSERT_TRUE(w.Open("Input test", 1080, 10, 180, 150, false, 1));
    PumpFor(300); // mapping, exposure and the first size report
    ASSERT_TRUE(Xdotool({"mousemove", "--sync", "1180", "90"}));
    InputState& input = *w.GetInput();
    PumpFor(200);
    input.Clear();

    ASSERT_TRUE(Xdotool({"mousemove", "--sync", "1190", "100"}));
    ASSERT_TRUE(PumpUntil([&] { return input.QueueLength() >= 1; }));
    EXPECT_TRUE(IsHoverWindow(&w));
    EXPECT_EQ(input.Queued(0).x, 110); // screen (1190, 100) less the client origin (1080, 10)
    EXPECT_EQ(input.Queued(0).y, 90);
    // SDL focuses a window it shows when no window manager runs, so windows of other tests take
    // the focus: focus and type in one go.
    for (int attempt = 0; attempt < 3; ++attempt)
        if (Xdotool({"search", "--name", "^Input test$", "windowfocus", "key", "a", "Escape", "F1"})) break;
    Xdotool({"mousemove", "1190", "100", "click", "1"});
    Xdotool({"mousemove", "1190", "100", "click", "5"});

    // The events other than pointer moves, and the move that each press and release brings.
    std::vector<std::pair<uint64_t, int>> events;
    auto collect = [&] {
        events.clear();
        for (size_t i = 0; i < input.QueueLength(); ++i) {
            const InputEvent& e = input.Queued(i);
            if (e.code != INPUT_POINTER) events.push_back({e.code, e.amount});
        }
        return events.size() >= 9;
    };
    PumpUntil(collect);
    std::vector<std::pair<uint64_t, int>> expected = {
        {'A', 1},   {'A', 0},         {VK_ESCAPE, 1},  {VK_ESCAPE, 0},    {VK_F1, 1},
        {VK_F1, 0}, {INPUT_LEFT, 10}, {INPUT_LEFT, 0}, {INPUT_WHEEL, -1},
    };
    EXPECT_EQ(events, expected);
    // The letter's press carries the character it typed; Escape and F1 type none.
    for (size_t i = 0; i < input.QueueLength(); ++i) {
        const InputEvent& e = input.Queued(i);
        if (e.code == 'A' && e.down) {
            EXPECT_EQ(e.character, uint32_t('a'));
        }
        if (e.code == VK_ESCAPE || e.code == VK_F1) {
            EXPECT_EQ(e.character, 0u);
        }
    }
    for (size_t i = 1; i < input.QueueLength(); ++i) {
        const InputEvent& e = input.Queued(i);
        if (e.code != INPUT_LEFT) continue;
        EXPECT_EQ(input.Queued(i - 1).code, INPUT_POINTER);
        EXPECT_EQ(input.Queued(i - 1).x, 110);
        EXPECT_EQ(e.x, 110);
        EXPECT_EQ(e.y, 90);
        EXPECT_EQ(e.window, w.GetHandle());
    }

    // Applied and consumed through the queries.
    input.ProcessPending();
    EXPECT_TRUE(w.KeyHit('A', 0));
}

// The tests of a program run in parallel on one X server: real pointer input and a window that
// covers the screen run one after the other in this one test.
TEST_F(DisplayTest, RealInputReachesTheQueueThenFullScreenCoversTheScreen) {
    {
        SCOPED_TRACE("input");
        CheckInput();
    }
    if (HasFatalFailure()) return;
    SCOPED_TRACE("full screen");
    CheckFullScreen();
}

TEST_F(DisplayTest, CallbackFromAWorkerRunsOnTheMainThread) {
    Window w(nullptr, FakeEngine());
    ASSERT_TRUE(w.Open("Callback", 0, 0, 200, 150, false, 0));
    static std::thread::id ranOn;
    ranOn = {};
    std::thread worker([&] {
        PostMsg(w.GetHandle(), MSG_RUN_CALLBACK, MsgWParam(+[](void* p) {
                    ranOn = std::this_thread::get_id();
                    *static_cast<int*>(p) = 5;
                }),
                MsgLParam(&g_EngineStandIn));
    });
    worker.join();
    EXPECT_EQ(ranOn, std::thread::id{}) << "nothing runs before the main thread pumps";
    ASSERT_TRUE(PumpUntil([] { return ranOn != std::thread::id{}; }));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(g_EngineStandIn, 5);

    // A send from a worker waits for the main thread and gets the procedure's answer.
    MsgResult answer = 0;
    std::thread sender(
        [&] { answer = SendMsg(w.GetHandle(), MSG_RUN_CALLBACK, MsgWParam(+[](void*) {}), 0); });
    ASSERT_TRUE(PumpUntil([&] { return answer == 1; }));
    sender.join();
}

TEST_F(DisplayTest, WaitForMessageWaitsPastScriptWindowMessages) {
    Window w(nullptr, FakeEngine());
    ASSERT_TRUE(w.Open("Wait", 0, 0, 200, 150, false, 0));
    PumpFor(200);
    static int scriptMessages = 0;
    scriptMessages = 0;
    MsgHandle script = CreateMsgHandle(
        [](MsgHandle, uint32_t, MsgWParam, MsgLParam, void*) -> MsgResult { return ++scriptMessages; },
        nullptr);
    ScriptWindowHandle = script;
    static bool windowCallback = false;
    windowCallback = false;
    std::thread worker([&] {
        PostMsg(script, MSG_USER + 1, 0, 0);
        PostMsg(script, MSG_USER + 1, 0, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        PostMsg(w.GetHandle(), MSG_RUN_CALLBACK, MsgWParam(+[](void*) { windowCallback = true; }), 0);
    });
    // Each return needs a message for a window (the tick and SDL events count too); the script
    // window's messages are dispatched on the way.
    while (!windowCallback)
        WaitForMessage();
    worker.join();
    EXPECT_EQ(scriptMessages, 2);
    ScriptWindowHandle = 0;
    DestroyMsgHandle(script);
}

TEST_F(DisplayTest, SizesBelowTheMinimumAreRaisedAndMinimisingClearsInput) {
    Window w(nullptr, FakeEngine());
    ASSERT_TRUE(w.Open("Sizes", 10, 10, 300, 200, false, 1));
    PumpFor(200);
    static int sizeCalls = 0;
    sizeCalls = 0;
    Window::SetSizeHook([](Window*) { ++sizeCalls; });
    w.SetRect(10, 10, 100, 20, true);
    ASSERT_TRUE(PumpUntil([&] { return sizeCalls > 0 && w.clientWidth == 128 && w.clientHeight == 32; }))
        << w.clientWidth << " x " << w.clientHeight;
    int sw = 0, sh = 0;
    SDL_GetWindowSize(static_cast<SDL_Window*>(w.GetSdlWindow()), &sw, &sh);
    EXPECT_EQ(sw, 128);
    EXPECT_EQ(sh, 32);
    EXPECT_EQ(w.resized, 1);

    w.GetInput()->PushEvent(w.GetHandle(), 'A', 1, false, 0, 0);
    sizeCalls = 0;
    Window::WindowProc(w.GetHandle(), MSG_SIZE, 0, 0); // the client area became 0 x 0
    EXPECT_EQ(w.minimised, 1);
    EXPECT_EQ(w.clientWidth, 1u);
    EXPECT_EQ(sizeCalls, 1);
    EXPECT_EQ(w.GetInput()->QueueLength(), 0u);
    Window::SetSizeHook(nullptr);
}

TEST_F(DisplayTest, DroppedFilesAreKeptInOrderInTheInternalForm) {
    Window w(nullptr, FakeEngine());
    ASSERT_TRUE(w.Open("Drop", 0, 0, 200, 150, false, 0));
    DroppedFiles none;
    Window::WindowProc(w.GetHandle(), MSG_DROPFILES, MsgWParam(&none), 0);
    EXPECT_EQ(w.TakeDroppedFile(), nullptr);
    DroppedFiles drop{{"/shots/a/clip.dpx", "/shots/b.exr", "/c"}, 12.0f, 34.0f};
    Window::WindowProc(w.GetHandle(), MSG_DROPFILES, MsgWParam(&drop), 0);
    for (const char* expected : {"\\shots\\a\\clip.dpx", "\\shots\\b.exr", "\\c"}) {
        char* path = w.TakeDroppedFile();
        ASSERT_NE(path, nullptr);
        EXPECT_STREQ(path, expected);
        std::free(path);
    }
    EXPECT_EQ(w.TakeDroppedFile(), nullptr);
    EXPECT_EQ(w.GetDropPoint().x, 12.0f);
    EXPECT_EQ(w.GetDropPoint().y, 34.0f);
}

std::atomic<Window*> g_PolledWindow{nullptr};
std::atomic<int> g_PollPasses{0};

TEST_F(DisplayTest, TheDropPollEndsWithItsWindowAndNoOtherWindowStopsIt) {
    SetFileDropBatch([](Window* window) {
        g_PolledWindow = window;
        ++g_PollPasses;
    });
    auto* first = new Window(nullptr, FakeEngine());
    ASSERT_TRUE(first->Open("Poll", 0, 0, 200, 150, false, 0));
    first->StartDropPolling();
    ASSERT_TRUE(WaitFor([] { return g_PollPasses > 0; }, std::chrono::seconds(5)));
    EXPECT_EQ(g_PolledWindow.load(), first);
    {
        // A second window finds the poll taken; closing it leaves the first one's poll running.
        Window other(nullptr, FakeEngine());
        other.StartDropPolling();
    }
    const int passes = g_PollPasses;
    ASSERT_TRUE(WaitFor([&] { return g_PollPasses > passes; }, std::chrono::seconds(5)));
    EXPECT_EQ(g_PolledWindow.load(), first);

    // Closing the polled window stops the poll before the window goes; a later window polls anew.
    delete first;
    Window next(nullptr, FakeEngine());
    next.StartDropPolling();
    ASSERT_TRUE(WaitFor([&] { return g_PolledWindow.load() == &next; }, std::chrono::seconds(5)));
    SetFileDropBatch(nullptr);
}

TEST_F(DisplayTest, ClassNamesCountAndTheTickReachesToolWindows) {
    Window a(nullptr, FakeEngine()), b(nullptr, FakeEngine());
    ASSERT_TRUE(a.Open("Twin", 0, 0, 200, 150, false, 0));
    ASSERT_TRUE(b.Open("Twin", 0, 0, 200, 150, false, 0));
    long n = std::atol(a.GetClassName() + 4);
    EXPECT_EQ(std::string(a.GetClassName()), "Twin" + std::to_string(n));
    EXPECT_EQ(std::string(b.GetClassName()), "Twin" + std::to_string(n + 1));

    static int ticks = 0;
    ticks = 0;
    RegisterToolWindow(&ticks, a.GetHandle(), [](void*, NativeHandle, InputEvent* slots, uint64_t code) {
        if (code == INPUT_TICK && !slots) ++ticks;
        return true;
    });
    EXPECT_TRUE(PumpUntil([] { return ticks >= 2; }));
    UnregisterToolWindow(&ticks);
}

// Copy and paste reach the desktop's clipboard (SDL's, on the main thread) while a window is open;
// other threads are served on the main thread; with no window the in-process store answers.
TEST_F(DisplayTest, ClipboardIsTheDesktopsWhileAWindowIsOpen) {
    std::string text;
    {
        Window w(nullptr, FakeEngine());
        ASSERT_TRUE(w.Open("Clipboard", 1080, 600, 100, 80, false, 0));
        SetClipboardText("gr\xC3\xBC\xC3\x9F"
                         "e \xE2\x9C\x93");
        char* desktop = SDL_GetClipboardText();
        EXPECT_STREQ(desktop, "gr\xC3\xBC\xC3\x9F"
                              "e \xE2\x9C\x93");
        SDL_free(desktop);
        SDL_SetClipboardText("put by another program");
        ASSERT_TRUE(GetClipboardText(text));
        EXPECT_EQ(text, "put by another program");

        std::atomic<bool> done{false};
        bool have = false;
        std::string fromWorker;
        std::thread worker([&] {
            SetClipboardText("from a worker");
            have = GetClipboardText(fromWorker);
            done = true;
        });
        EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
        worker.join();
        EXPECT_TRUE(have);
        EXPECT_EQ(fromWorker, "from a worker");
        desktop = SDL_GetClipboardText();
        EXPECT_STREQ(desktop, "from a worker");
        SDL_free(desktop);

        SetClipboardText(nullptr);
        EXPECT_FALSE(GetClipboardText(text));
    }
    SetClipboardText("kept in the process");
    ASSERT_TRUE(GetClipboardText(text));
    EXPECT_EQ(text, "kept in the process");
}

// A window opens only where it is shown. With no display to reach, SDL falls back to a driver
// that shows nothing, where a window would be seen by no one and have no X window for the window
// system's tools to name. Each case runs in a new process of this program (GoogleTest's death-test
// child), where SDL's video starts afresh.
TEST(WindowVideo, AWindowOpensOnlyWhereItIsShown) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct {
        const char* name;
        const char* driver; // SDL_VIDEODRIVER (null: unset)
        bool videoFirst;    // video started before the window, as the OpenGL device starts it
    } cases[] = {
        {"the window starts video", nullptr, false},
        {"video runs already", nullptr, true},
        {"the user names the offscreen driver", "offscreen", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                ScopedEnv display("DISPLAY", nullptr);
                ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
                ScopedEnv driver("SDL_VIDEODRIVER", c.driver);
                if (c.videoFirst && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) std::_Exit(2);
                Window w(nullptr, FakeEngine());
                const bool opened = w.Open("Nowhere", 10, 10, 100, 80, false, 1);
                // A driver that shows windows without X (a console's) may take the window.
                const char* in = SDL_GetCurrentVideoDriver();
                const bool shown = in && (!IsHeadlessVideoDriver(in) || c.driver);
                std::fprintf(stderr, "opened: %d, driver: %s\n", int(opened), in ? in : "none");
                std::_Exit(opened == shown ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }
}

} // namespace
