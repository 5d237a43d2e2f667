// The script editor, watch and console windows on the test display with the script server
// running, driven with real keys and clicks (xdotool): a short script typed into the editor, a
// breakpoint set with F9, the watch window linked with Ctrl+W and given two expressions, the run
// started with F5. When it stops, the three windows are read back from the X server, probed, and
// kept side by side as "script_panes_debug_stop.png" in the test's folder.
#include "script/testing/ScreenPicture.h"
#include "script/testing/Xdotool.h"
#include "scripting/panes/tests/ScriptPaneTestSupport.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>

using namespace scriptpane_test;

namespace {

testing::Environment* const s_Server = testing::AddGlobalTestEnvironment(new ScriptServerEnvironment);

struct Shot {
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;

    std::array<int, 3> At(int x, int y) const {
        const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
    // Whether a pixel of the box is within 6 of the colour in every channel.
    bool Finds(int x1, int y1, int x2, int y2, std::array<int, 3> want) const {
        for (int y = std::max(0, y1); y < std::min(height, y2); ++y)
            for (int x = std::max(0, x1); x < std::min(width, x2); ++x) {
                const auto got = At(x, y);
                if (std::abs(got[0] - want[0]) <= 6 && std::abs(got[1] - want[1]) <= 6 &&
                    std::abs(got[2] - want[2]) <= 6)
                    return true;
            }
        return false;
    }
};

class ScriptPaneScreenTest : public PaneFixture {
protected:
    void SetUp() override {
        output = std::filesystem::current_path();
        char path[4096];
        const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
        ASSERT_GT(length, 0);
        const std::string program(path, size_t(length));
        ASSERT_EQ(chdir(program.substr(0, program.rfind('/')).c_str()), 0); // the bitmap fonts
        PaneFixture::SetUp();
    }

    // One pass of the main loop over the windows: their input, steps and drawing.
    void LoopPass() {
        PumpMsgs();
        DispatchPendingMessages();
        app.FlagAllInput();
        const std::vector<Window*> round = app.windows;
        bool anyFocus = false;
        for (Window* window : round) {
            anyFocus = anyFocus || window->HasFocus();
            app.StepWindow(window, 0.02f);
        }
        app.FinishWindowRound(round, anyFocus);
        app.ProcessAllInput();
    }
    bool LoopUntil(const std::function<bool()>& condition) {
        return WaitFor(
            [&] {
                LoopPass();
                return condition();
            },
            std::chrono::seconds(30));
    }
    static std::string Id(Window* window) {
        return std::to_string(XWindowId(static_cast<SDL_Window*>(window->GetSdlWindow())));
    }
    // Real keys into a window given the desktop's focus; passes run until done() holds.
    bool Keys(Window* window, std::vector<std::string> what, const std::function<bool()>& done) {
        TakeDesktopFocus(window);
        std::vector<std::string> args = {"windowfocus", "--sync", Id(window)};
        args.insert(args.end(), what.begin(), what.end());
        return Xdotool(args) && LoopUntil(done);
    }
    bool Click(Window* window, int x, int y, const std::function<bool()>& done) {
        return Keys(window,
                    {"mousemove", "--sync", std::to_string(window->GetScreenX() + x),
                     std::to_string(window->GetScreenY() + y), "click", "1"},
                    done);
    }
    // The window as shown once it has settled, a loop pass before each read.
    Shot Grab(Window* window) {
        Shot shot;
        shot.width = int(window->clientWidth);
        shot.height = int(window->clientHeight);
        const bool settled = GrabSettled(
            [&] {
                LoopPass();
                app.RequestFullDraw(window);
                return ShownRgb(static_cast<SDL_Window*>(window->GetSdlWindow()), shot.width, shot.height);
            },
            shot.width, shot.height, shot.rgb, std::chrono::seconds(30));
        EXPECT_TRUE(settled) << window->GetTitle() << " never showed the same drawn picture twice";
        if (shot.rgb.size() != size_t(shot.width * shot.height * 3))
            shot.rgb.assign(size_t(shot.width * shot.height * 3), 0);
        return shot;
    }

    std::filesystem::path output;
};

} // namespace

TEST_F(ScriptPaneScreenTest, ADebugRunStoppedAtABreakpointWithItsWatchesAndConsole) {
    editorWindow = app.CreateWindow(WK_ScriptEditor, "screen", 20, 20, 560, 330);
    // Named as Ctrl+W names it, so that the editor finds it open.
    watchWindow = app.CreateWindow(WK_ScriptWatch, "watch", 600, 20, 420, 330);
    Window* logWindow = app.CreateWindow(WK_Log, "screen", 20, 400, 560, 200);
    ASSERT_TRUE(editorWindow && watchWindow && logWindow);
    editor = app.FindScriptEditor(editorWindow, nullptr);
    watch = app.FindScriptEditor(watchWindow, nullptr);
    auto* console = dynamic_cast<View_Script*>(app.GetPaneView(logWindow, app.FindPane(logWindow, "Full")));
    ASSERT_TRUE(editor && watch && console);
    for (Window* window : {editorWindow, watchWindow, logWindow})
        KeepContents(static_cast<SDL_Window*>(window->GetSdlWindow()));
    ASSERT_TRUE(LoopUntil([&] { return editor->GetNativeHandle() && watch->GetNativeHandle(); }));

    WinView* body = app.FindPane(editorWindow, "BottomSingle");
    const int line = editor->GetNativeHandle()->LineHeight();
    // A click into the editor gives its control the keyboard focus; then the script is typed.
    ASSERT_TRUE(Click(editorWindow, body->x + 200, body->y + 40,
                      [&] { return editor->GetNativeHandle()->HasFocus(); }));
    const std::string script = "local t = {n = 1, name = 'two'}\n"
                               "print('start', t.n)\n"
                               "t.n = t.n + 1\n"
                               "print('end', t.n)\n";
    std::string typed;
    for (size_t start = 0, end; (end = script.find('\n', start)) != std::string::npos; start = end + 1) {
        typed += script.substr(start, end - start + 1);
        ASSERT_TRUE(Keys(editorWindow, {"type", "--delay", "20", script.substr(start, end - start)},
                         [] { return true; }));
        ASSERT_TRUE(Keys(editorWindow, {"key", "Return"}, [&] { return editor->GetText() == typed; }))
            << editor->GetText();
    }
    // The caret to line 3, F9 for its breakpoint, Ctrl+W for the watch window.
    ASSERT_TRUE(Keys(editorWindow, {"key", "ctrl+Home", "Down", "Down", "F9"},
                     [&] { return editor->mainFile->breakpoints.size() == 1; }));
    ASSERT_TRUE(Keys(editorWindow, {"key", "ctrl+w"}, [&] { return editor->partner == watch; }));

    WinView* watchBody = app.FindPane(watchWindow, "BottomSingle");
    ASSERT_TRUE(Click(watchWindow, watchBody->x + 100, watchBody->y + 20,
                      [&] { return watch->GetNativeHandle()->HasFocus(); }));
    ASSERT_TRUE(Keys(watchWindow, {"type", "t"}, [] { return true; }));
    ASSERT_TRUE(Keys(watchWindow, {"key", "Return"}, [] { return true; }));
    ASSERT_TRUE(
        Keys(watchWindow, {"type", "nosuch.field"}, [&] { return watch->GetText() == "t\nnosuch.field"; }));

    // F5 over the editor: the run stops at the breakpoint with the watches evaluated.
    ASSERT_TRUE(Xdotool({"mousemove", "--sync", std::to_string(editorWindow->GetScreenX() + body->x + 300),
                         std::to_string(editorWindow->GetScreenY() + body->y + 150)}));
    ASSERT_TRUE(Keys(editorWindow, {"key", "F5"}, [&] {
        return editor->readOnly && (editor->SendEditor(SCI_MARKERGET, 2) & 2) && !Annotation(1).empty();
    }));
    ASSERT_TRUE(LoopUntil([&] { return console->GetText().find("start\t1") != std::string::npos; }));

    const Shot edited = Grab(editorWindow);
    const Shot watched = Grab(watchWindow);
    const Shot logged = Grab(logWindow);
    // Side by side: editor and console on the left, the watch window on the right.
    Shot all;
    all.width = edited.width + watched.width;
    all.height = std::max(edited.height + logged.height, watched.height);
    all.rgb.assign(size_t(all.width * all.height * 3), 0);
    auto paste = [&](const Shot& part, int left, int top) {
        for (int y = 0; y < part.height; ++y)
            std::copy_n(part.rgb.begin() + size_t(y * part.width * 3), size_t(part.width * 3),
                        all.rgb.begin() + size_t(((top + y) * all.width + left) * 3));
    };
    paste(edited, 0, 0);
    paste(logged, 0, edited.height);
    paste(watched, edited.width, 0);
    EXPECT_TRUE(WritePng((output / "script_panes_debug_stop.png").string(), all.rgb, all.width, all.height));

    // The editor: line numbers, the breakpoint's red circle and the current line's yellow arrow on
    // line 3, the read-only background and the dimmed keyword colour of "local".
    const int top = body->y, text = body->x + editor->GetNativeHandle()->MarginsWidth();
    EXPECT_TRUE(edited.Finds(body->x, top, body->x + 30, top + line, {115, 115, 115})); // margin
    EXPECT_TRUE(edited.Finds(body->x, top + 2 * line, text, top + 3 * line, {255, 0, 0}));
    EXPECT_TRUE(edited.Finds(body->x, top + 2 * line, text, top + 3 * line, {255, 255, 0}));
    EXPECT_TRUE(edited.Finds(text + 200, top + 5 * line, text + 300, top + 8 * line, {51, 51, 51}));
    EXPECT_TRUE(edited.Finds(text, top, text + 60, top + line, {127, 127, 191}));
    // The watch window: the table's value and the error under the second line.
    EXPECT_TRUE(watched.Finds(watchBody->x, watchBody->y, watched.width, watched.height, {192, 192, 192}));
    EXPECT_TRUE(watched.Finds(watchBody->x, watchBody->y, watched.width, watched.height, {255, 128, 128}));
    EXPECT_EQ(Annotation(1).rfind("        error: ", 0), 0u);
    // The console shows the run's output in its read-only colours.
    EXPECT_TRUE(logged.Finds(0, 0, logged.width, logged.height, {136, 136, 136}));

    // F5 again lets the run end; the editor is writable again.
    ASSERT_TRUE(Keys(editorWindow, {"key", "F5"}, [&] { return !editor->readOnly && !Running(); }));
}
