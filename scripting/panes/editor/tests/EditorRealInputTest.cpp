// Real input on the test display: an editor set up as the Lua script pane, drawn into a shown
// window of the window layer on the OpenGL device. xdotool (XTEST) clicks into it, which gives it
// the keyboard focus, types "x = 1" and presses Ctrl+Z; keys travel through the window's input
// queue to the control as in the program. The window is then read back from the X server, probed
// and kept as "script_editor_real_input.png" in the test's folder.
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "engine/RenderDevice.h"
#include "engine/WinView.h"
#include "platform/InputState.h"
#include "platform/Window.h"
#include "script/testing/ScreenPicture.h"
#include "script/testing/WaitFor.h"
#include "script/testing/Xdotool.h"
#include "scripting/panes/editor/EditorControl.h"
#include "scripting/panes/editor/tests/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace editor_test;

namespace {

constexpr int kLeft = 200, kTop = 160, kWidth = 360, kHeight = 200;

std::string RealInputContent(EditorControl& editor) {
    std::string text(size_t(editor.Send(SCI_GETLENGTH)) + 1, '\0');
    editor.Send(SCI_GETTEXT, text.size(), reinterpret_cast<intptr_t>(text.data()));
    text.pop_back();
    return text;
}

class EditorRealInputTest : public testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        output = std::filesystem::current_path();
        EnterProgramFolder();
        ASSERT_TRUE(device.Open(0, 3));
        ASSERT_TRUE(engine.Open(true, &device));
        CurrentEngine = &engine;
        ASSERT_TRUE(window.Open("Script editor input", kLeft, kTop, kWidth, kHeight, false, 1));
        sdl = static_cast<SDL_Window*>(window.GetSdlWindow());
        KeepContents(sdl);
        engine.Context()->AttachWindow(static_cast<NativeWindow>(window.GetSdlWindow()));
        full = window.AddWinView("Full", true);
        full->SetRect(0, 0, kWidth, kHeight);
    }
    void TearDown() override {
        editor.reset();
        if (full) window.RemoveWinView(full);
        CurrentEngine = nullptr;
        engine.Close();
        device.Close();
    }

    // One pass of the program's loop for this window: window messages, the queued input, the
    // focused control's keys, the pane's pointer input and a frame.
    void Pass(uint64_t nowMs) {
        DispatchPendingMessages();
        window.GetInput()->ProcessPending();
        editor->HandleKeys();
        editor->HandleMouse();
        if (full->RenderStart()) {
            editor->Draw(engine, *engine.Context(), nowMs);
            full->RenderEnd();
        }
        window.Present();
    }
    bool PassUntil(const std::function<bool()>& condition) {
        const auto start = std::chrono::steady_clock::now();
        return WaitFor(
            [&] {
                const auto elapsed = std::chrono::steady_clock::now() - start;
                Pass(uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
                return condition();
            },
            std::chrono::seconds(20));
    }
    std::string WindowId() { return std::to_string(XWindowId(sdl)); }
    // Focus and keys go to the window in one command. Should a window of another test take the
    // focus all the same, the step starts again from the same text (and says so).
    bool Keys(std::vector<std::string> what, const std::string& before, const std::string& after) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            std::vector<std::string> args = {"windowfocus", "--sync", WindowId()};
            args.insert(args.end(), what.begin(), what.end());
            if (Xdotool(args) && PassUntil([&] { return RealInputContent(*editor) == after; })) return true;
            std::printf("attempt %d of %s: the editor holds \"%s\"\n", attempt + 1, what.back().c_str(),
                        RealInputContent(*editor).c_str());
            if (RealInputContent(*editor) != before) return false;
        }
        return false;
    }

    std::filesystem::path output;
    RenderDevice device;
    Engine2D engine;
    Window window{nullptr, &engine};
    SDL_Window* sdl = nullptr;
    WinView* full = nullptr;
    std::unique_ptr<EditorControl> editor;
};

} // namespace

TEST_F(EditorRealInputTest, AClickGivesTheFocusAndTypingThenCtrlZLeavesTheText) {
    editor = std::make_unique<EditorControl>(&window);
    editor->Place(0, 0, kWidth, kHeight);
    ASSERT_TRUE(PassUntil([&] { return !ShownRgb(sdl, 1, 1).empty(); })); // measures with the device
    SetUpLuaPane(*editor);
    const std::string before = "local x = 1\nwhile x do\n\tx = x + 1\nend\n";
    editor->Send(SCI_SETTEXT, 0, Text(before.c_str()));
    editor->Send(SCI_EMPTYUNDOBUFFER);
    editor->Send(SCI_MARKERADD, 0, 0);
    editor->Send(SCI_MARKERADD, 2, 1);
    editor->Send(SCI_ANNOTATIONSETTEXT, 2, Text("error: here"));
    editor->Send(SCI_ANNOTATIONSETSTYLE, 2, 128);

    // The window has the desktop's focus, yet the control does not until it is clicked.
    ASSERT_TRUE(Xdotool({"windowfocus", "--sync", WindowId()}));
    ASSERT_TRUE(PassUntil([&] { return window.HasFocus(); }));
    EXPECT_FALSE(editor->HasFocus());
    EXPECT_EQ(window.focusedControl, nullptr);

    // A click on the empty last line puts the caret at the end of the text.
    const int line = editor->LineHeight();
    const int clickX = editor->MarginsWidth() + 40, clickY = 5 * line + line / 2; // below the annotation
    ASSERT_TRUE(Xdotool({"mousemove", "--sync", std::to_string(window.GetScreenX() + clickX),
                         std::to_string(window.GetScreenY() + clickY), "click", "1"}));
    ASSERT_TRUE(PassUntil([&] { return editor->HasFocus(); }));
    EXPECT_EQ(editor->Caret(), before.size());

    ASSERT_TRUE(Keys({"type", "--delay", "30", "x = 1"}, before, before + "x = 1"));
    EXPECT_TRUE(Keys({"key", "ctrl+z"}, before + "x = 1", before));
    EXPECT_FALSE(editor->Send(SCI_GETMODIFY));
    EXPECT_TRUE(editor->HasFocus());

    // Drawn with the caret on: the Lua pane's colours, the markers, the margin and the annotation.
    editor->SetSelection(12, 17); // "while"
    Frame shown;
    shown.width = kWidth;
    PassUntil([&] {
        Pass(0);
        shown.rgb = ShownRgb(sdl, kWidth, kHeight);
        return shown.rgb.size() == size_t(kWidth * kHeight * 3);
    });
    ASSERT_EQ(shown.rgb.size(), size_t(kWidth * kHeight * 3));
    EXPECT_TRUE(WritePng((output / "script_editor_real_input.png").string(), shown.rgb, kWidth, kHeight));
    const int digit = int(editor->Send(SCI_TEXTWIDTH, STYLE_LINENUMBER, Text("9")));
    const int numbers = 4 * digit, text = editor->MarginsWidth();
    EXPECT_TRUE(Near(shown.At(kWidth - 30, 5 * line + 4), {65, 65, 65}));
    EXPECT_TRUE(Near(shown.At(2, 2), {129, 129, 129}));
    EXPECT_TRUE(shown.Finds(text, 0, text + 5 * digit, line, {162, 162, 226})); // "local"
    EXPECT_TRUE(Near(shown.At(numbers + 8, line / 2), {255, 0, 0}));
    EXPECT_TRUE(Near(shown.At(numbers + 6, 2 * line + line / 2), {255, 255, 0}));
    // The selection's end on line 2 shows the caret in the text colour.
    EXPECT_TRUE(Near(shown.At(text + 5 * digit, line + 8), {221, 224, 221}));
    // The annotation under the indented line 3 fills its row and starts at the line's indentation.
    EXPECT_TRUE(Near(shown.At(kWidth - 30, 3 * line + 4), {64, 64, 64}));
    const int indent = 4 * editor->ColumnX(0, 1); // one tab of four blanks
    EXPECT_FALSE(shown.Finds(text, 3 * line, text + indent, 4 * line, {255, 128, 128}));
    EXPECT_TRUE(shown.Finds(text + indent, 3 * line, text + indent + 40, 4 * line, {255, 128, 128}));
}
