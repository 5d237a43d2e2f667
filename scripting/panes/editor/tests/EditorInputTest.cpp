// The editor's input from a real (hidden) window: keys, the characters they typed and mouse
// events travel through the window's input queue as the window procedure queues them; the
// keyboard focus member of the window; wrapped rows and the positions under the pointer.
#include "platform/InputState.h"
#include "platform/VirtualKeys.h"
#include "platform/Window.h"
#include "script/util/UtilOps.h"
#include "scripting/panes/editor/EditorControl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

intptr_t InputText(const char* text) {
    return reinterpret_cast<intptr_t>(text);
}

std::string Content(EditorControl& editor) {
    std::string text(size_t(editor.Send(SCI_GETLENGTH)) + 1, '\0');
    editor.Send(SCI_GETTEXT, text.size(), reinterpret_cast<intptr_t>(text.data()));
    text.pop_back();
    return text;
}

// A window makes its input slots only when it has an engine; nothing here draws.
int g_EngineStandIn;
Engine2D* EngineStandIn() {
    return reinterpret_cast<Engine2D*>(&g_EngineStandIn);
}

class EditorInputTest : public testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        ASSERT_TRUE(window.Open("editor input", 0, 0, 400, 300, false, 0));
        SetHoverWindow(&window);
        editor.Place(20, 10, 300, 200);
    }
    void TearDown() override {
        SetHoverWindow(nullptr);
        ResetSharedInputState();
    }
    void Post(uint32_t message, MsgWParam wParam, MsgLParam lParam = 0) {
        window.GetInput()->TranslateMessage(&window, window.GetHandle(), message, wParam, lParam, nullptr);
    }
    void Key(uint32_t key, uint32_t typed = 0) {
        Post(MSG_KEYDOWN, key);
        if (typed) Post(MSG_CHAR, typed);
        Post(MSG_KEYUP, key);
    }
    // A key with modifiers held around it (1 Shift, 2 Ctrl).
    void Chord(uint32_t modifiers, uint32_t key) {
        if (modifiers & 1) Post(MSG_KEYDOWN, VK_SHIFT);
        if (modifiers & 2) Post(MSG_KEYDOWN, VK_CONTROL);
        Key(key);
        if (modifiers & 2) Post(MSG_KEYUP, VK_CONTROL);
        if (modifiers & 1) Post(MSG_KEYUP, VK_SHIFT);
    }
    void Type(const std::u32string& text) {
        for (char32_t c : text)
            Key(c >= 'a' && c <= 'z' ? uint32_t(c - 32) : 222, uint32_t(c));
    }
    // One input step of the program: the queue applied, the editor's keys, its pointer input.
    void Step() {
        window.GetInput()->ProcessPending();
        editor.TakeKeys();
        editor.HandleMouse();
    }
    void Press(int x, int y, bool doubleClick = false) {
        Post(doubleClick ? MSG_LBUTTONDBLCLK : MSG_LBUTTONDOWN, 0, PackPoint(x, y));
    }
    void Release(int x, int y) { Post(MSG_LBUTTONUP, 0, PackPoint(x, y)); }
    // The window point at a position's left edge, in the middle of its row (no wrapping).
    int XOf(size_t position) {
        const size_t line = size_t(editor.Send(SCI_LINEFROMPOSITION, position));
        return editor.PlacedX() + editor.MarginsWidth() + editor.ColumnX(line, position);
    }
    int YOf(size_t line) {
        return editor.PlacedY() + int(line - editor.FirstVisibleLine()) * editor.LineHeight() +
               editor.LineHeight() / 2;
    }

    Window window{nullptr, EngineStandIn()};
    EditorControl editor{&window};
};

} // namespace

TEST_F(EditorInputTest, TypedCharactersAndEditingKeysArriveInOrderAndOtherKeysStay) {
    editor.Send(SCI_SETTEXT, 0, InputText("ab"));
    editor.Send(SCI_GOTOPOS, 2);
    // Characters beyond ASCII go in as UTF-8; the editing keys act between them in their order.
    Type(U"x\u00e9");
    Key(VK_LEFT);
    Type(U"\u20ac");
    Chord(1, VK_LEFT); // selects the euro sign
    Type(U"y");
    Key(VK_BACK);
    Key(VK_RETURN);
    Key(VK_TAB);
    Chord(0, VK_F1 + 4); // F5 is the pane's
    Chord(1, VK_RETURN); // Shift+Enter is the chat's
    Chord(2, 'S');       // Ctrl+S is the pane's
    Type(U"z");
    // One step takes everything up to the first key that is not the editor's; that key waits for
    // the pane in the same step, and each next step goes on from there.
    Step();
    EXPECT_EQ(Content(editor), "abx\n\t\xC3\xA9");
    EXPECT_TRUE(window.KeyHit(VK_F1 + 4, 0));
    Step();
    EXPECT_TRUE(window.KeyHit(VK_RETURN, 1));
    Step();
    EXPECT_TRUE(window.KeyHit('S', 2));
    Step();
    EXPECT_EQ(Content(editor), "abx\n\tz\xC3\xA9");

    // The typed run is one undo step, and Ctrl+Z, Ctrl+Y, Ctrl+A with Ctrl+C and Ctrl+V reach the
    // editor through the queue; the copy lands on the process's clipboard.
    editor.Send(SCI_SETTEXT, 0, InputText("one"));
    editor.Send(SCI_EMPTYUNDOBUFFER);
    editor.Send(SCI_GOTOPOS, 3);
    Type(U" two");
    Step();
    EXPECT_EQ(Content(editor), "one two");
    Chord(2, 'Z');
    Step();
    EXPECT_EQ(Content(editor), "one");
    Chord(2, 'Y');
    Chord(2, 'A');
    Chord(2, 'C');
    Chord(0, VK_END);
    Chord(2, 'V');
    Step();
    EXPECT_EQ(Content(editor), "one twoone two");
    std::string clipboard;
    ASSERT_TRUE(GetClipboardText(clipboard));
    EXPECT_EQ(clipboard, "one two");
    SetClipboardText("\xE2\x82\xAC!");
    Chord(2, 'V');
    Step();
    EXPECT_EQ(Content(editor), "one twoone two\xE2\x82\xAC!");
}

TEST_F(EditorInputTest, AClickGivesTheFocusAndAPressElsewhereTakesItInTheSameStep) {
    editor.Send(SCI_SETTEXT, 0, InputText("local value = 1\nreturn value"));
    EXPECT_EQ(window.focusedControl, nullptr);
    // A click inside names the control and places the caret where the pointer is.
    Press(XOf(6) + 1, YOf(0));
    Release(XOf(6) + 1, YOf(0));
    Step();
    EXPECT_EQ(window.focusedControl, &editor);
    EXPECT_EQ(editor.Caret(), 6u);
    EXPECT_EQ(editor.Anchor(), 6u);
    // A hidden window never has the desktop's focus, so the control has none either.
    EXPECT_FALSE(editor.HasFocus());

    // A press elsewhere in the window clears the member while its step applies it; the view
    // there takes the click.
    Press(5, 250);
    Release(5, 250);
    window.GetInput()->ProcessPending();
    EXPECT_EQ(window.focusedControl, nullptr);
    editor.HandleMouse();
    EXPECT_EQ(window.focusedControl, nullptr);
    EXPECT_EQ(editor.Caret(), 6u);
    EXPECT_TRUE(window.LeftClicked(1));

    // A press inside again: the step that clears the member also names the control again.
    Press(XOf(3), YOf(1));
    Step();
    EXPECT_EQ(window.focusedControl, &editor);
    EXPECT_EQ(editor.Caret(), 16u + 3);
    Release(XOf(3), YOf(1));
    Step();

    // A double click selects the word under the pointer.
    Press(XOf(25) + 2, YOf(1), true);
    Release(XOf(25) + 2, YOf(1));
    Step();
    EXPECT_EQ(editor.SelectionStart(), 23u);
    EXPECT_EQ(editor.SelectionEnd(), 28u);

    // A drag from "value" on line 1 to line 2 selects from the press to the pointer.
    Press(XOf(6), YOf(0));
    Step();
    Post(MSG_MOUSEMOVE, 0, PackPoint(XOf(16 + 6), YOf(1)));
    Step();
    EXPECT_EQ(editor.Anchor(), 6u);
    EXPECT_EQ(editor.Caret(), 22u);
    Release(XOf(16 + 6), YOf(1));
    Step();
    Post(MSG_MOUSEMOVE, 0, PackPoint(XOf(2), YOf(0)));
    Step();
    EXPECT_EQ(editor.Caret(), 22u); // the button is up: moving no longer selects

    // Destroying the focused control leaves the window naming nothing.
    {
        EditorControl other(&window);
        other.Place(0, 220, 100, 60);
        Press(10, 230);
        window.GetInput()->ProcessPending();
        other.HandleMouse();
        EXPECT_EQ(window.focusedControl, &other);
    }
    EXPECT_EQ(window.focusedControl, nullptr);
}

TEST_F(EditorInputTest, TheWheelScrollsThreeLinesAStep) {
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "line " + std::to_string(i) + "\n";
    editor.Send(SCI_SETTEXT, 0, InputText(text.c_str()));
    Post(MSG_MOUSEMOVE, 0, PackPoint(100, 100));
    Post(MSG_MOUSEWHEEL, PackWheel(-240), PackPoint(100, 100));
    Step();
    EXPECT_EQ(editor.FirstVisibleLine(), 6u);
    Post(MSG_MOUSEWHEEL, PackWheel(120), PackPoint(100, 100));
    Step();
    EXPECT_EQ(editor.FirstVisibleLine(), 3u);
    Post(MSG_MOUSEWHEEL, PackWheel(600), PackPoint(100, 100));
    Step();
    EXPECT_EQ(editor.FirstVisibleLine(), 0u);
    // Scrolled to the top, a click picks the line at the pointer.
    Post(MSG_MOUSEWHEEL, PackWheel(-120), PackPoint(100, 100));
    Step();
    Press(XOf(0), YOf(5));
    Step();
    EXPECT_EQ(size_t(editor.Send(SCI_LINEFROMPOSITION, editor.Caret())), 5u);
}

// Wrapping with the editor's own measure (every character of the 8-point default style is
// 7 pixels wide): rows break after the last blank that fits, a longer word between characters.
TEST(EditorWrapTest, RowsBreakAtBlanksAndLongWordsBetweenCharacters) {
    struct Case {
        const char* text;
        int columns;
        std::vector<size_t> starts;
    };
    const Case cases[] = {
        {"alpha beta gamma", 11, {0, 11}},       // "alpha beta " | "gamma"
        {"alpha beta gamma", 10, {0, 11}},       // the blank after "beta" hangs past the edge
        {"alpha beta gamma", 9, {0, 6, 11}},     // "alpha " | "beta " | "gamma"
        {"abcdefghijklmnop", 6, {0, 6, 12}},     // no blank: between characters
        {"ab cdefghijklmnop", 6, {0, 3, 9, 15}}, // the long word starts a row, then breaks
        {"short", 20, {0}},
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 2, {0, 4}}, // whole UTF-8 characters per row
    };
    for (const Case& c : cases) {
        EditorControl editor;
        const int charWidth = int(editor.Send(SCI_TEXTWIDTH, STYLE_DEFAULT, InputText("x")));
        ASSERT_EQ(charWidth, 7);
        editor.Send(SCI_SETTEXT, 0, InputText(c.text));
        editor.Place(0, 0, editor.MarginsWidth() + EditorControl::kScrollBarSize + c.columns * charWidth,
                     200);
        EXPECT_EQ(editor.RowStarts(0), std::vector<size_t>{0}) << "without wrapping";
        editor.Send(SCI_SETWRAPMODE, 1);
        EXPECT_EQ(editor.RowStarts(0), c.starts) << c.text << " in " << c.columns;
    }

    // Positions under the pointer follow the rows, and the caret's row is scrolled into view.
    EditorControl editor;
    editor.Send(SCI_SETWRAPMODE, 1);
    editor.Send(SCI_SETTEXT, 0, InputText("alpha beta gamma\nnext"));
    editor.Place(0, 0, editor.MarginsWidth() + EditorControl::kScrollBarSize + 11 * 7,
                 2 * editor.LineHeight() + EditorControl::kScrollBarSize);
    const int left = editor.MarginsWidth(), row = editor.LineHeight();
    EXPECT_EQ(editor.PositionAtPoint(left + 1, row + 2), 11u);         // "gamma"
    EXPECT_EQ(editor.PositionAtPoint(left + 7 * 2 + 1, row + 2), 13u); // "mma"
    EXPECT_EQ(editor.PositionAtPoint(left + 200, 2), 10u);             // before the row's break
    EXPECT_EQ(editor.PositionAtPoint(left + 1, 2 * row + 2), 17u);     // "next"
    editor.Send(SCI_GOTOPOS, 18);
    EXPECT_EQ(editor.FirstVisibleLine(), 1u);
    editor.Send(SCI_GOTOPOS, 12);
    EXPECT_EQ(editor.FirstVisibleLine(), 0u);

    // Up and Down go by display rows and keep the caret's x: rows "alpha " | "beta " | "gamma".
    editor.Place(0, 0, editor.MarginsWidth() + EditorControl::kScrollBarSize + 9 * 7, 200);
    editor.Send(SCI_GOTOPOS, 2);
    std::vector<size_t> visited;
    for (EditorKey key :
         {EditorKey::Down, EditorKey::Down, EditorKey::Down, EditorKey::Down, EditorKey::Up}) {
        editor.DoKey(key);
        visited.push_back(editor.Caret());
    }
    EXPECT_EQ(visited, (std::vector<size_t>{8, 13, 19, 19, 13}));
}
