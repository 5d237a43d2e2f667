// Text editors in a tool window attached to a pane of a real window: keys and the characters they
// typed travel through the window's input queue to the focus editor; then real typing with
// xdotool, copy and paste between two editors and the clipboard as a Lua script sees it.
#include "engine/WinView.h"
#include "orvel/tests/StringEditFixture.h"
#include "platform/InputState.h"
#include "platform/VirtualKeys.h"
#include "platform/Window.h"
#include "script/lua/LuaOpen.h"
#include "script/testing/WaitFor.h"
#include "script/testing/Xdotool.h"
#include "script/util/UtilOps.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace orvel;
using namespace string_edit_test;

namespace {

struct TestPane : brelView {};

// A window makes its input slots only when it has an engine; the tool window measures with the
// current engine instead.
int g_EngineStandIn;
Engine2D* EngineStandIn() {
    return reinterpret_cast<Engine2D*>(&g_EngineStandIn);
}

std::string LuaClipboard() {
    lua_State* L = luaL_newstate();
    OpenAllLibs(L);
    std::string text = "(error)";
    if (luaL_dostring(L, "return getclipboard()") == 0)
        text = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(nil)";
    lua_close(L);
    return text;
}

class StringEditInputTest : public StringEditFixture {
protected:
    void Open(const char* title, bool shown, int32_t x, int32_t y) {
        ASSERT_TRUE(window.Open(title, x, y, 300, 100, false, shown ? 1 : 0));
        target = std::make_unique<WinView>(&window, "Full", true);
        target->engine = nullptr;
        target->x = 0, target->y = 0, target->width = 300, target->height = 100;
        pane.Bind(target.get());
        host = new orvel_Tool();
        host->IncRef();
        host->Attach(&pane);
        pane.UpdateLayout();
    }
    void TearDown() override {
        if (host) {
            host->Unregister();
            host->DecRef();
        }
        target.reset();
        StringEditFixture::TearDown();
    }
    StringEdit* Place(int32_t y) {
        StringEdit* edit = NewStringEdit(0);
        host->AddView(edit, true, 10, y, 200, -1);
        return edit;
    }
    // What the main loop does with a window's input: apply the queue, event after event, whether
    // a view takes them or not.
    void Drain() {
        InputState* input = window.GetInput();
        while (input->QueueLength() != 0)
            input->ProcessPending();
    }
    void Post(uint32_t message, uint32_t value) {
        window.GetInput()->TranslateMessage(&window, window.GetHandle(), message, value, 0, nullptr);
    }
    // A key press that typed `typed` (0: nothing) and its release.
    void Stroke(uint32_t key, uint32_t typed = 0) {
        Post(MSG_KEYDOWN, key);
        if (typed) Post(MSG_CHAR, typed);
        Post(MSG_KEYUP, key);
    }

    Window window{nullptr, EngineStandIn()};
    std::unique_ptr<WinView> target;
    TestPane pane;
    orvel_Tool* host = nullptr;
};

} // namespace

TEST_F(StringEditInputTest, TypedCharactersReachTheFocusEditorThroughTheQueue) {
    Open("queued keys", false, 0, 0);
    StringEdit* edit = Place(10);
    ASSERT_TRUE(host->SetFocus(edit));
    Stroke('A', 'a');
    Post(MSG_KEYDOWN, VK_SHIFT);
    Stroke('B', 'B');
    Post(MSG_KEYUP, VK_SHIFT);
    Stroke(VK_SPACE, ' ');
    Stroke('C', 'c');
    Stroke(222, 0xE9); // an accented key: not the editor's
    Post(MSG_KEYDOWN, VK_CONTROL);
    Post(MSG_KEYDOWN, VK_SHIFT);
    Stroke(VK_LEFT);
    Post(MSG_KEYUP, VK_SHIFT);
    Stroke('X'); // Ctrl+X types no text
    Post(MSG_KEYUP, VK_CONTROL);
    Drain();
    EXPECT_EQ(edit->GetText(), "aB ");
    std::string clipboard;
    ASSERT_TRUE(GetClipboardText(clipboard));
    EXPECT_EQ(clipboard, "c");
    // Outside an event the window knows no typed character.
    EXPECT_EQ(host->GetTypedChar('A'), 0u);
}

TEST_F(StringEditInputTest, RealTypingCopyAndPasteBetweenTwoEditors) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    const char* title = "StringEdit typing";
    Open(title, true, 900, 800);
    StringEdit* first = Place(10);
    StringEdit* second = Place(50);
    ASSERT_TRUE(host->SetFocus(first));
    auto pumpUntil = [&](auto condition, int milliseconds = 5000) {
        return WaitFor(
            [&] {
                DispatchPendingMessages();
                Drain();
                return condition();
            },
            std::chrono::milliseconds(milliseconds));
    };
    pumpUntil([] { return false; }, 300); // mapping and exposure
    // The window must hold the keyboard focus while xdotool types: focus and keys go in one
    // command. Should a window of another test take the focus all the same, the step starts
    // again from the same text (and says so).
    auto keys = [&](std::vector<std::string> what, StringEdit* edit, const char* text, TextPos caret,
                    auto done) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            edit->SetSelection({-1, -1}, {0, 0});
            edit->InsertText(text);
            edit->SetSelection(caret, caret);
            std::vector<std::string> args = {"search", "--name", std::string("^") + title + "$",
                                             "windowfocus", "--sync"};
            args.insert(args.end(), what.begin(), what.end());
            if (Xdotool(args) && pumpUntil(done)) return true;
            std::printf("attempt %d of %s: the editor holds \"%s\"\n", attempt + 1, what.back().c_str(),
                        edit->GetText().c_str());
        }
        return false;
    };
    ASSERT_TRUE(keys({"type", "--delay", "30", "ab c_D"}, first, "", {0, 0},
                     [&] { return first->GetText() == "ab c_D"; }));
    std::string clip;
    ASSERT_TRUE(keys({"key", "shift+ctrl+Left", "ctrl+c"}, first, "ab c_D", {6, 0}, [&] {
        return GetClipboardText(clip) && clip == "c_D";
    })) << clip;
    EXPECT_EQ(Pos(first->SelectionAnchor()), Pos({6, 0}));
    EXPECT_EQ(Pos(first->Caret()), Pos({3, 0}));
    EXPECT_EQ(LuaClipboard(), "c_D");

    ASSERT_TRUE(host->SetFocus(second));
    EXPECT_TRUE(keys({"key", "ctrl+v"}, second, "", {0, 0}, [&] { return second->GetText() == "c_D"; }))
        << second->GetText();
    EXPECT_EQ(first->GetText(), "ab c_D");
}
