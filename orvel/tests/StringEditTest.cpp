// The text editor: keys, clipboard, selection, scrolling, the mouse and drawing, on the OpenGL
// device with the test skin's synthetic font (every character 7 pixels wide, lines 12 high).
#include "orvel/tests/StringEditFixture.h"

#include "script/testing/GoldenPicture.h"
#include "orvel/ScrollBar.h"
#include "platform/StrBuf.h"
#include "script/testing/MutationLoop.h"
#include "script/util/Utf8.h"
#include "script/util/UtilOps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace orvel;
using namespace string_edit_test;

namespace {

// One key press for the tests that feed whole sequences. A key given alone, as {8}, carries no
// modifiers and no typed character; typed holds the character code that comes with the key, so
// {'X', kShift, 'X'} types a capital X.
struct Press {
    uint32_t key, modifiers = 0, typed = 0;
};

} // namespace

using StringEditTest = StringEditFixture;

// Each case starts from a new editor with the text inserted and the caret placed without a
// selection, feeds its keys in order, and compares the state after the last one. What happens in
// between shows up in the hook log alone.
TEST_F(StringEditTest, KeyTable) {
    constexpr uint32_t kShift = 1, kCtrl = 2;
    // The literal is split because a hex escape takes every hex digit that follows it: "\xA9b"
    // would be read as one number, since b is a hex digit.
    const char* aeb = "a\xC3\xA9"
                      "b"; // "aéb": é is two bytes
    // Positions are {column, line}, and columns count bytes, not characters: in "aéb" the b stands
    // at column 3. An expected anchor equal to the expected caret means that no selection is left.
    struct Case {
        const char* what;
        bool multiLine;
        const char* text;
        TextPos caret;
        std::vector<Press> keys;
        const char* expectText;
        TextPos expectCaret;
        TextPos expectAnchor;
        // The names the fixture's hooks write to the log, each followed by a space; an empty
        // string means that none was called.
        const char* hooks;
        bool taken;
    } cases[] = {
        // clang-format off
        {"Backspace at the start of an empty editor", false, "", {0, 0}, {{8}}, "", {0, 0}, {0, 0}, "", true},
        {"Delete at the end of the last line", false, "ab", {2, 0}, {{46}}, "ab", {2, 0}, {2, 0}, "change ", true},
        {"Backspace at column 0 of line 3 joins it to line 2", true, "a\nbb\nccc\ndd", {0, 3}, {{8}},
         "a\nbb\ncccdd", {3, 2}, {3, 2}, "change ", true},
        {"Delete at a line's end joins the next line", true, "ab\ncd", {2, 0}, {{46}}, "abcd", {2, 0}, {2, 0},
         "change ", true},
        {"Shift+Right three times selects columns 2 to 5", false, "abcdefg", {2, 0},
         {{39, kShift}, {39, kShift}, {39, kShift}}, "abcdefg", {5, 0}, {2, 0}, "", true},
        {"then Left collapses the selection at column 4", false, "abcdefg", {2, 0},
         {{39, kShift}, {39, kShift}, {39, kShift}, {37}}, "abcdefg", {4, 0}, {4, 0}, "", true},
        {"Ctrl+Left from the end goes to the second word", false, "ab_c de", {7, 0}, {{37, kCtrl}}, "ab_c de",
         {5, 0}, {5, 0}, "", true},
        {"a second Ctrl+Left goes over the underscore to column 0", false, "ab_c de", {7, 0},
         {{37, kCtrl}, {37, kCtrl}}, "ab_c de", {0, 0}, {0, 0}, "", true},
        {"Ctrl+Right goes to the start of the next word", false, "ab_c de", {0, 0}, {{39, kCtrl}}, "ab_c de",
         {5, 0}, {5, 0}, "", true},
        {"Ctrl+Right at a line's end goes to the first word below", true, "ab\n  cd", {2, 0}, {{39, kCtrl}},
         "ab\n  cd", {2, 1}, {2, 1}, "", true},
        {"Ctrl+Left over leading spaces goes to the end of the line above", true, "ab\n  cd", {2, 1},
         {{37, kCtrl}}, "ab\n  cd", {2, 0}, {2, 0}, "", true},
        {"a multi-byte character is no word character", false, "ab\xC3\xA9" "cd", {6, 0}, {{37, kCtrl}},
         "ab\xC3\xA9" "cd", {4, 0}, {4, 0}, "", true},
        {"Left at column 0 goes to the end of the line above", true, "ab\ncd", {0, 1}, {{37}}, "ab\ncd", {2, 0},
         {2, 0}, "", true},
        {"Right at a line's end goes to the line below", true, "ab\ncd", {2, 0}, {{39}}, "ab\ncd", {0, 1},
         {0, 1}, "", true},
        {"Up and Down keep the x from before the run", true, "abcdef\nab\nabcdef", {5, 0}, {{40}, {40}},
         "abcdef\nab\nabcdef", {5, 2}, {5, 2}, "", true},
        {"Down to a shorter line stops at its end", true, "abcdef\nab", {5, 0}, {{40}}, "abcdef\nab", {2, 1},
         {2, 1}, "", true},
        {"Up on the first line does nothing", true, "abc", {1, 0}, {{38}}, "abc", {1, 0}, {1, 0}, "", true},
        {"Ctrl+End goes to the end of the last line", true, "ab\ncde", {1, 0}, {{35, kCtrl}}, "ab\ncde", {3, 1},
         {3, 1}, "", true},
        {"Ctrl+Home goes to the start of the first line", true, "ab\ncde", {2, 1}, {{36, kCtrl}}, "ab\ncde",
         {0, 0}, {0, 0}, "", true},
        {"Shift+End selects to the line's end", true, "abc\nd", {1, 0}, {{35, kShift}}, "abc\nd", {3, 0}, {1, 0},
         "", true},
        {"Enter in multi-line splits at the caret", true, "abcd", {2, 0}, {{13}}, "ab\ncd", {0, 1}, {0, 1},
         "change ", true},
        {"a typed character replaces the selection", false, "abc", {3, 0},
         {{37, kShift}, {37, kShift}, {'X', kShift, 'X'}}, "aX", {2, 0}, {2, 0}, "change ", true},
        {"Backspace deletes a selection across lines", true, "ab\ncd\nef", {1, 0},
         {{40, kShift}, {40, kShift}, {8}}, "af", {1, 0}, {1, 0}, "change ", true},
        {"Right from column 1 of \"a\xC3\xA9" "b\" steps over both bytes of the second", false, aeb, {1, 0},
         {{39}}, aeb, {3, 0}, {3, 0}, "", true},
        {"Backspace after the two-byte character removes both bytes", false, aeb, {3, 0}, {{8}}, "ab", {1, 0},
         {1, 0}, "change ", true},
        {"Delete before it removes both bytes", false, aeb, {1, 0}, {{46}}, "ab", {1, 0}, {1, 0}, "change ", true},
        {"stray bytes that a Delete joins into one character take the caret to its start", false,
         "\xC3" "x" "\xA9", {1, 0}, {{46}}, "\xC3\xA9", {0, 0}, {0, 0}, "change ", true},
        {"an accented character typed is not handled", false, "ab", {1, 0}, {{222, 0, 0xE9}}, "ab", {1, 0},
         {1, 0}, "", false},
        {"a control character typed is not handled", false, "ab", {1, 0}, {{'A', kCtrl, 1}}, "ab", {1, 0},
         {1, 0}, "", false},
        {"keys that type nothing are not handled", false, "ab", {1, 0}, {{9}, {27}, {33}, {112}}, "ab", {1, 0},
         {1, 0}, "", false},
        {"Ctrl with another letter is not handled", false, "ab", {1, 0}, {{'B', kCtrl}}, "ab", {1, 0}, {1, 0}, "",
         false},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StringEdit* edit = Make(c.multiLine, false, 200, 100);
        edit->InsertText(c.text);
        edit->SetSelection(c.caret, c.caret);
        // InsertText left caretX at the end of the text. Up and Down aim for this x, so it has to
        // match the case's caret: from column 5 it is 5 * 7 = 35, which leads through the
        // two-character line back to column 5.
        edit->caretX = edit->WidthOf(c.caret.line, c.caret.column);
        // Drops whatever the set-up logged, so that the comparison below sees the hooks of the
        // keys alone.
        log.clear();
        bool taken = true;
        // Each press overwrites taken, so a case with several keys checks the answer to its last
        // key.
        for (const Press& p : c.keys)
            taken = Key(edit, p.key, p.modifiers, p.typed);
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(edit->GetText(), c.expectText);
        EXPECT_EQ(Pos(edit->Caret()), Pos(c.expectCaret));
        EXPECT_EQ(Pos(edit->SelectionAnchor()), Pos(c.expectAnchor));
        // The moving end of the selection and the caret have to agree, whether or not something is
        // selected.
        EXPECT_EQ(Pos(edit->SelectionEnd()), Pos(c.expectCaret));
        EXPECT_EQ(TakeLog(), c.hooks);
        tool->RemoveView(edit);
    }
}

// The split is at the newline alone: a carriage return before it stays as the last byte of its
// line, so "x\r\ny" gives "x\r" and "y". A newline at the end opens an empty last line, and
// single-line mode splits in the same way.
TEST_F(StringEditTest, InsertTextSplitsLinesInBothModes) {
    StringEdit* empty = Make(false);
    EXPECT_EQ(empty->LineCount(), 1);
    // The buffer starts with other text to show that GetText replaces the contents instead of
    // appending or leaving them when the editor is empty.
    StrBuf out("old");
    empty->GetText(out);
    EXPECT_STREQ(out.Text(), "");

    struct Case {
        bool multiLine;
        const char* text;
        std::vector<std::string> lines;
        TextPos caret;
    } cases[] = {
        {true, "a\nb", {"a", "b"}, {1, 1}},
        {false, "a\nb", {"a", "b"}, {1, 1}},
        {true, "x\r\ny\r\nz", {"x\r", "y\r", "z"}, {1, 2}},
        {true, "ab\n", {"ab", ""}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        StringEdit* edit = Make(c.multiLine);
        edit->InsertText(c.text);
        EXPECT_EQ(edit->lines, c.lines);
        EXPECT_EQ(Pos(edit->Caret()), Pos(c.caret));
        EXPECT_FALSE(edit->HasSelection());
        // The caret's x counts from the start of its own line: after "a\nb" it is 1 * 7, and after
        // "ab\n" it is 0.
        EXPECT_EQ(edit->caretX, c.caret.column * kAdvance);
        tool->RemoveView(edit);
    }
    EXPECT_EQ(TakeLog(), ""); // inserting is no key: the change hook stays quiet
}

// The two points may come in either order and may lie outside the text; the call sorts and clamps
// them. The later point becomes the caret.
TEST_F(StringEditTest, SetSelection) {
    StringEdit* edit = Make(true);
    edit->InsertText("abc\ndefgh\nijklmn");
    // The start and end as passed, then the anchor and caret they must turn into. For {40, 7} the
    // line is clamped first, to 2, and the column then to that line's length, 6.
    struct Case {
        const char* what;
        TextPos start, end;
        TextPos anchor, caret;
    } cases[] = {
        {"(-1, -1) selects everything whatever the end", {-1, -1}, {1, 1}, {0, 0}, {6, 2}},
        {"the earlier point becomes the anchor", {5, 2}, {1, 0}, {1, 0}, {5, 2}},
        {"points outside the text are clamped into it", {9, 0}, {40, 7}, {3, 0}, {6, 2}},
        {"negative points clamp to the start", {-5, -3}, {2, 1}, {0, 0}, {2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One editor serves all the cases, since each call sets both ends anew and depends on
        // nothing from the case before.
        edit->SetSelection(c.start, c.end);
        EXPECT_EQ(Pos(edit->SelectionAnchor()), Pos(c.anchor));
        EXPECT_EQ(Pos(edit->SelectionEnd()), Pos(c.caret));
        EXPECT_EQ(Pos(edit->Caret()), Pos(c.caret));
    }
    // A column inside a two-byte character moves to its start.
    StringEdit* utf8 = Make(false);
    utf8->InsertText("a\xC3\xA9");
    // The bytes are a at 0 and the accented character at 1 and 2, so column 2 lies between its two
    // bytes and falls back to 1.
    utf8->SetSelection({0, 0}, {2, 0});
    EXPECT_EQ(Pos(utf8->Caret()), Pos({1, 0}));
    utf8->DeleteCharAt(2, 0); // inside the character: the whole character goes
    EXPECT_EQ(utf8->GetText(), "a");
    utf8->DeleteCharAt(0, 5); // no such line: nothing
    EXPECT_EQ(utf8->GetText(), "a");
}

// In single-line mode Enter adds no line: it gives up the focus and then reports itself.
TEST_F(StringEditTest, EnterInASingleLineEndsTheEditing) {
    StringEdit* edit = Make(false);
    edit->InsertText("abc");
    // The editor must hold the focus first, as otherwise there would be no loss of it to log.
    ASSERT_TRUE(tool->SetFocus(edit));
    EXPECT_TRUE(Key(edit, 13));
    // The order matters: the focus is already gone when the enter hook runs.
    EXPECT_EQ(TakeLog(), "focus-lost enter ");
    EXPECT_EQ(tool->GetFocusView(), nullptr);
    EXPECT_EQ(edit->GetText(), "abc");
}

// The clipboard is filled with a marker before each copy or cut, so a case that must leave it
// alone can be told from one that writes to it. Cutting and pasting report a change even when the
// text stays the same.
TEST_F(StringEditTest, Clipboard) {
    constexpr uint32_t kCtrl = 2;
    struct Case {
        const char* what;
        bool multiLine, password;
        const char* text;
        TextPos from, to;
        uint32_t key;
        const char* expectText;
        // For a paste this is the text put on the clipboard beforehand as well as the text
        // expected there afterwards, since pasting does not alter it.
        const char* expectClipboard;
        const char* hooks;
    } cases[] = {
        // clang-format off
        {"copy on one line", false, false, "abcd", {1, 0}, {3, 0}, 'C', "abcd", "bc", ""},
        {"copy across lines", true, false, "ab\ncd\nef", {1, 0}, {1, 2}, 'C', "ab\ncd\nef", "b\ncd\ne", ""},
        {"copy of nothing leaves the clipboard", false, false, "abcd", {1, 0}, {1, 0}, 'C', "abcd", "before", ""},
        {"cut", false, false, "abcd", {1, 0}, {3, 0}, 'X', "ad", "bc", "change "},
        {"cut of nothing still reports a change", false, false, "abcd", {1, 0}, {1, 0}, 'X', "abcd", "before",
         "change "},
        {"a password editor copies nothing", false, true, "secret", {0, 0}, {6, 0}, 'C', "secret", "before", ""},
        {"a password editor cuts without copying", false, true, "secret", {0, 0}, {6, 0}, 'X', "", "before",
         "change "},
        {"paste replaces the selection and keeps \\r", true, false, "abcd", {1, 0}, {3, 0}, 'V', "ax\r\nyd",
         "x\r\ny", "change "},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StringEdit* edit = Make(c.multiLine, c.password);
        edit->InsertText(c.text);
        edit->SetSelection(c.from, c.to);
        // For 'V' the clipboard holds the text to paste; for the other keys it holds "before",
        // which must survive an empty selection or a password editor.
        SetClipboardText(c.key == 'V' ? c.expectClipboard : "before");
        log.clear();
        EXPECT_TRUE(Key(edit, c.key, kCtrl));
        EXPECT_EQ(edit->GetText(), c.expectText);
        std::string clipboard;
        EXPECT_TRUE(GetClipboardText(clipboard));
        EXPECT_EQ(clipboard, c.expectClipboard);
        EXPECT_EQ(TakeLog(), c.hooks);
        tool->RemoveView(edit);
    }
    // Paste with an empty clipboard changes nothing but still reports.
    StringEdit* edit = Make(false);
    SetClipboardText(nullptr);
    EXPECT_TRUE(Key(edit, 'V', kCtrl));
    EXPECT_EQ(edit->GetText(), "");
    EXPECT_EQ(TakeLog(), "change ");
}

TEST_F(StringEditTest, TheScrollBarShowsFromTheFourthLineOfAThreeLineEditor) {
    // Six pixels on top of three lines of 12 give a height of 42, which shows exactly three whole
    // lines.
    StringEdit* edit = Make(true, false, 200, 6 + 3 * kLineHeight);
    ASSERT_NE(edit->scrollBar, nullptr);
    EXPECT_EQ(edit->scrollBar->width, 12);
    EXPECT_EQ(edit->lineHeight, kLineHeight);
    ScrollBar* bar = edit->scrollBar;
    edit->InsertText("1\n2\n3");
    // Three lines fit exactly, so the bar stays hidden and the text keeps the full width.
    EXPECT_FALSE(bar->shown);
    EXPECT_EQ(edit->textWidth, 200);
    edit->InsertText("\n4");
    EXPECT_TRUE(bar->shown);
    // The visible bar takes its 12 pixels from the text: 200 - 12 = 188.
    EXPECT_EQ(edit->textWidth, 188);
    // Page and range are counted in lines, not pixels: three of four lines are visible.
    EXPECT_EQ((std::vector<double>{bar->page, bar->range}), (std::vector<double>{3, 4}));
    EXPECT_EQ(edit->scrollY, kLineHeight); // the caret's line came into view
    // The bar's position is in lines while scrollY is in pixels, so one line of scrolling is 1.0
    // here and 12 there.
    EXPECT_EQ(bar->position, 1.0);
    // The bar lies along the right edge.
    EXPECT_EQ(edit->scrollBar->x, 10 + 200 - 12);
    EXPECT_EQ(edit->scrollBar->height, edit->height);
    // The first Backspace removes the "4", which leaves an empty fourth line; the second removes
    // that line.
    Key(edit, 8);
    Key(edit, 8); // joins line 4 back onto line 3
    EXPECT_FALSE(edit->scrollBar->shown);
    EXPECT_EQ(edit->textWidth, 200);
    EXPECT_EQ(edit->scrollY, 0);
    // A single-line editor has no bar and its text box follows its width.
    StringEdit* single = Make(false, false, 150);
    EXPECT_EQ(single->scrollBar, nullptr);
    EXPECT_EQ(single->textWidth, 150);
    // Without a given height the editor takes one from its font: a cell of 10 plus 10 makes 20.
    EXPECT_EQ(single->height, test_skin::kCellHeight + 10);
}

// The view scrolls sideways so that a caret at the end of a long line keeps a margin to the right
// edge. The narrow editor checks that this margin shrinks when there is little room.
TEST_F(StringEditTest, TheCaretStaysInsideTheTextBox) {
    // In the wide editor 100 - 8 = 92 pixels are usable and the margin is 15. In the narrow one 22
    // are usable and the margin is 11, half of them.
    struct Case {
        int32_t width;
        int32_t margin;
    } cases[] = {{100, 15}, {30, 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        StringEdit* edit = Make(false, false, c.width);
        edit->InsertText(std::string(40, 'x').c_str());
        const int32_t usable = c.width - 8;
        // Forty characters of 7 pixels, measured from the start of the line whatever the scroll
        // offset.
        EXPECT_EQ(edit->caretX, 280);
        EXPECT_EQ(edit->caretX - edit->scrollX, usable - c.margin);
        Key(edit, 36); // Home
        EXPECT_EQ(edit->scrollX, 0);
        Key(edit, 35); // End
        // For the width of 100 this is 280 + 15 - 92 = 203, for 30 it is 280 + 11 - 22 = 269.
        EXPECT_EQ(edit->scrollX, 280 + c.margin - usable);
        // Deleting from the end pulls the line's end back to the margin.
        for (int i = 0; i < 5; ++i)
            Key(edit, 8);
        // Five characters fewer put the end of the line at 35 * 7 = 245, so the offset drops by
        // the same 35 pixels, to 168 or 234.
        EXPECT_EQ(edit->scrollX, 245 + c.margin - usable);
        tool->RemoveView(edit);
    }
}

TEST_F(StringEditTest, VerticalScrollFollowsTheCaretAndTheWheel) {
    StringEdit* edit = Make(true, false, 200, 6 + 3 * kLineHeight);
    edit->InsertText("0\n1\n2\n3\n4\n5\n6\n7\n8\n9");
    // With ten lines and three of them visible, seven lines is also the furthest the view can
    // scroll.
    EXPECT_EQ(edit->scrollY, 7 * kLineHeight); // lines 7 to 9 shown
    Key(edit, 36, 2);
    EXPECT_EQ(edit->scrollY, 0);
    // A negative count scrolls down, one line a notch. The cases build on each other, so their
    // order matters: 0 to 2, then stopped at 7, back to 6, then stopped at 0.
    struct Case {
        int32_t notches;
        int32_t scrollY;
    } wheel[] = {{-2, 2 * kLineHeight}, {-100, 7 * kLineHeight}, {1, 6 * kLineHeight}, {100, 0}};
    for (const Case& c : wheel) {
        EXPECT_TRUE(edit->MouseWheel(c.notches, 0));
        EXPECT_EQ(edit->scrollY, c.scrollY) << c.notches;
        EXPECT_EQ(edit->scrollBar->position, double(c.scrollY / kLineHeight)) << c.notches;
    }
    // A click on the bar below its thumb pages down by the page less one: two lines.
    ScrollBar* bar = edit->scrollBar;
    // The handlers take no coordinates and read the mouse position from the tool, so it has to be
    // set before the call.
    tool->mouseX = bar->x + bar->width / 2;
    tool->mouseY = bar->y + bar->height - 3;
    EXPECT_TRUE(bar->LeftButtonDown(0));
    bar->LeftButtonUp(0);
    EXPECT_EQ(edit->scrollY, 2 * kLineHeight);
    // The scroll bar's hook scrolls to whole lines.
    struct HookCase {
        double position;
        int32_t scrollY;
    } hooks[] = {{2.4, 2 * kLineHeight}, {2.5, 3 * kLineHeight}, {0.0, 0}};
    for (const HookCase& c : hooks) {
        TagList tags(0x20040002u, c.position, 0);
        // The hook is a static function that receives the editor as its first argument, so it can
        // be called directly with a fractional position.
        EXPECT_EQ(StringEdit::ScrollBarHook(edit, nullptr, 0x60040000, 0, nullptr, &tags), 0);
        EXPECT_EQ(edit->scrollY, c.scrollY) << c.position;
    }
    // A single-line editor never scrolls vertically, also with a second line in it.
    StringEdit* single = Make(false);
    single->InsertText("a\nb");
    EXPECT_EQ(single->scrollY, 0);
    single->MouseWheel(-3, 0);
    EXPECT_EQ(single->scrollY, 0);
}

// One drag runs through the test: press, several moves, release. Each step starts from the state
// the one before left, so the order of the blocks matters.
TEST_F(StringEditTest, TheMouseSelects) {
    StringEdit* edit = Make(true, false, 200, 60);
    edit->InsertText("abcdef\nghijkl");
    // Columns: x - view x - 2 (+ scroll) in whole characters of 7 pixels.
    auto point = [&](int32_t column, int32_t line, int32_t extra = 3) {
        tool->mouseX = 10 + 2 + column * kAdvance + extra;
        tool->mouseY = 10 + 4 + line * kLineHeight + 5;
    };
    point(2, 0);
    EXPECT_TRUE(edit->LeftButtonDown(1)); // Shift does not extend on a click
    EXPECT_EQ(tool->GetFocusView(), edit);
    // The capture keeps the moves coming while the mouse is outside the view, which the far points
    // below rely on.
    EXPECT_EQ(tool->GetCaptureView(), edit);
    EXPECT_EQ(tool->cursorShape, 10u);
    EXPECT_EQ(Pos(edit->Caret()), Pos({2, 0}));
    EXPECT_FALSE(edit->HasSelection());
    point(4, 1);
    edit->MouseMove(0);
    EXPECT_EQ(Pos(edit->SelectionAnchor()), Pos({2, 0}));
    EXPECT_EQ(Pos(edit->Caret()), Pos({4, 1}));
    point(-3, 9); // far outside: clamped to the text
    edit->MouseMove(0);
    EXPECT_EQ(Pos(edit->Caret()), Pos({0, 1}));
    // Column 40 lies far past the end of the line, so the caret stops at its length, 6.
    point(40, 0);
    edit->MouseMove(0);
    EXPECT_EQ(Pos(edit->Caret()), Pos({6, 0}));
    EXPECT_EQ(edit->caretX, 42);
    EXPECT_TRUE(edit->LeftButtonUp(0));
    EXPECT_EQ(tool->GetCaptureView(), nullptr);
    point(1, 1);
    edit->MouseMove(0); // not dragging: the caret stays
    EXPECT_EQ(Pos(edit->Caret()), Pos({6, 0}));
    // A double click selects the whole text, not the word under the mouse.
    EXPECT_TRUE(edit->LeftDoubleClick(0));
    EXPECT_EQ(Pos(edit->SelectionAnchor()), Pos({0, 0}));
    EXPECT_EQ(Pos(edit->Caret()), Pos({6, 1}));

    // Losing the capture to another window ends the drag: a later move without the button
    // selects nothing.
    point(1, 0);
    edit->LeftButtonDown(0);
    // Ends the capture without a LeftButtonUp, so the drag flag has to be cleared by the loss of
    // capture itself.
    tool->ReleaseCapture(edit);
    EXPECT_FALSE(edit->dragging);
    point(5, 1);
    edit->MouseMove(0);
    EXPECT_EQ(Pos(edit->Caret()), Pos({1, 0}));
}

// The counter moves on with each Notify, and the caret counts as visible while it is below 5;
// after ten ticks the cycle starts again.
TEST_F(StringEditTest, TheCaretBlinksFiveTicksOnAndFiveOff) {
    StringEdit* edit = Make(false);
    std::string pattern;
    for (int tick = 0; tick < 12; ++tick) {
        // Read before the tick, so the first character of the pattern is the state of a new
        // editor.
        pattern += edit->blinkCounter < 5 ? '1' : '0';
        edit->Notify(uint32_t(tick));
    }
    EXPECT_EQ(pattern, "111110000011");
    // Twelve ticks ended two into the second cycle; six more lead to the eighth, where the caret
    // is hidden. The key press therefore has something to reset.
    for (int tick = 0; tick < 6; ++tick)
        edit->Notify(0);
    Key(edit, 16); // even a key that is not handled shows the caret again
    EXPECT_EQ(edit->blinkCounter, 0u);
}

// Three editors stand one above the other at y 10, 50 and 80 and are checked by single pixels. The
// test font's solid cells, 6 wide and 10 high, make it exact which pixels belong to a glyph.
TEST_F(StringEditTest, DrawsTextSelectionAndCaret) {
    constexpr int kW = 240, kH = 120;
    StringEdit* edit = Make(false, false, 200, -1);
    edit->InsertText("abcd");
    edit->SetSelection({1, 0}, {3, 0});
    StringEdit* secret = Make(false, true, 200, -1);
    tool->MoveView(secret, 10, 50);
    secret->InsertText("a\xC3\xA9"
                       "b");
    // The text has four bytes but three characters, and the password display draws one star for
    // each character.
    EXPECT_EQ(secret->caretX, 3 * kAdvance); // three "*"
    StringEdit* twoLines = Make(false, false, 200, -1);
    tool->MoveView(twoLines, 10, 80);
    twoLines->InsertText("a\nb");
    // The focus goes to the password editor, whose caret is probed below. The first editor must
    // show its selection without having the focus.
    ASSERT_TRUE(tool->SetFocus(secret));

    std::vector<uint8_t> rgb = Render(kW, kH);
    ASSERT_EQ(rgb.size(), size_t(kW * kH * 3));
    // Not hot: the hot title colour and the darker selection.
    const float* c = edit->titleHotColor;
    // The skin keeps colours as floats from 0 to 1; adding a half rounds to the nearest byte
    // value.
    const std::array<int, 3> text = {int(c[0] * 255 + 0.5f), int(c[1] * 255 + 0.5f), int(c[2] * 255 + 0.5f)};
    // Allows a difference of 4 in each channel, for rounding on the device, and returns an
    // assertion result so that a failure prints the colour found.
    auto near = [](std::array<int, 3> got, std::array<int, 3> want) {
        for (int i = 0; i < 3; ++i)
            if (std::abs(got[i] - want[i]) > 4)
                return testing::AssertionFailure() << got[0] << ", " << got[1] << ", " << got[2];
        return testing::AssertionSuccess();
    };
    // The text starts 4 pixels inside the view, at 14. Glyphs cover y 14 to 23 and the line
    // reaches to 25, so y 25 shows the selection with no glyph over it.
    const int left = 10 + 4, mid = 10 + 4 + 5, below = 10 + 4 + 11; // below: under the glyphs
    EXPECT_TRUE(near(At(rgb, kW, left + 2, mid), text));
    // "bc" selected: from the left edge of "b" to one pixel past the right edge of "c", one line
    // high.
    EXPECT_FALSE(near(At(rgb, kW, left + 6, below), {54, 60, 76}));
    EXPECT_TRUE(near(At(rgb, kW, left + 7, below), {54, 60, 76}));
    EXPECT_TRUE(near(At(rgb, kW, left + 3 * 7, below), {54, 60, 76}));
    EXPECT_FALSE(near(At(rgb, kW, left + 3 * 7 + 1, below), {54, 60, 76}));
    // Row 26 is the first one below the 12-pixel line, so the selection must have ended.
    EXPECT_FALSE(near(At(rgb, kW, left + 7, 10 + 4 + 12), {54, 60, 76}));
    // The password editor: three cells for three characters, the caret after them.
    const int secretMid = 50 + 4 + 5;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(near(At(rgb, kW, left + i * 7 + 2, secretMid), text)) << i;
    // A star for each byte would put a fourth cell here, at x 38; just the caret at x 35 may
    // follow the third.
    EXPECT_FALSE(near(At(rgb, kW, left + 3 * 7 + 3, secretMid), text));
    EXPECT_TRUE(near(At(rgb, kW, left + 3 * 7, secretMid), text)); // the caret
    // A single-line editor with a second line still shows its first.
    EXPECT_TRUE(near(At(rgb, kW, left + 2, 80 + 4 + 5), text));

    // Hot: the lighter selection; the caret is off for the second half of the blink.
    edit->SetHot(true);
    for (int i = 0; i < 5; ++i)
        secret->Notify(0);
    rgb = Render(kW, kH);
    EXPECT_TRUE(near(At(rgb, kW, left + 7, below), {109, 120, 153}));
    // The same pixel that showed the caret in the first picture.
    EXPECT_FALSE(near(At(rgb, kW, left + 3 * 7, secretMid), text));
}

// Compares a whole picture where the pixel probes above check single points: several lines, a
// selection across two of them, and the scroll bar.
TEST_F(StringEditTest, AScrolledMultiLineEditorDrawsAsItsGoldenPicture) {
    constexpr int kW = 180, kH = 64;
    StringEdit* edit = Make(true, false, 160, 6 + 4 * kLineHeight);
    edit->InsertText("first line\nsecond line\nthird\nfourth line\nfifth\nsixth line");
    edit->SetSelection({3, 2}, {4, 3});
    edit->MouseWheel(10, 0);
    edit->MouseWheel(-1, 0); // lines 1 to 4 in view
    ASSERT_EQ(edit->scrollY, kLineHeight);
    ASSERT_TRUE(tool->SetFocus(edit));
    std::vector<uint8_t> rgb = Render(kW, kH);
    ASSERT_EQ(rgb.size(), size_t(kW * kH * 3));
    EXPECT_TRUE(MatchesGoldenPicture(std::string(PLX_GOLDEN_DIR) + "/string_edit.png", rgb, kW, kH));
}

// Text from outside (a paste, an owner's InsertText) may hold any bytes: stray continuation bytes,
// cut sequences, control characters. Whatever comes in is kept byte for byte, and every caret move
// and deletion afterwards leaves the caret and the selection at character starts inside the text.
TEST_F(StringEditTest, AnyInsertedBytesKeepTheCaretOnCharacterStarts) {
    constexpr uint32_t kShift = 1, kCtrl = 2;
    // Moves, selections and deletions are mixed so that the caret crosses odd bytes in both
    // directions and deletions bring bytes together that were apart before.
    const std::vector<Press> keys = {
        {39},
        {39},
        {39, kCtrl},
        {40, kShift},
        {8},
        {37, kCtrl},
        {37, kCtrl},
        {46},
        {35},
        {36, kShift},
        {'X', kCtrl},
        {38},
        {37},
        {'Q', kShift, 'Q'},
        {40},
        {39, kShift},
        {39, kShift},
        {46},
        {35, kCtrl},
        {8},
        {37, kShift | kCtrl},
        {'C', kCtrl},
        {38},
        {13},
        {8},
        {36, kCtrl},
    };
    // Walks the line character by character from its start. The column is compared before the end
    // is tested, so the position after the last character counts too: "aé" allows 0, 1 and 3 but
    // not 2.
    auto isStart = [](const std::string& line, int32_t column) {
        for (const char* p = line.c_str();; p = NextUtf8Char(p)) {
            if (p - line.c_str() == column) return true;
            if (!*p) return false;
        }
    };
    // The assertions in here leave just this lambda when they fail, so the caller has to ask for
    // the failure itself.
    auto check = [&](StringEdit* edit, const char* after) {
        SCOPED_TRACE(after);
        ASSERT_GE(edit->LineCount(), 1);
        for (const std::string& line : edit->lines)
            ASSERT_EQ(line.find('\n'), std::string::npos);
        for (TextPos p : {edit->Caret(), edit->SelectionAnchor(), edit->SelectionEnd()}) {
            // Has to come before the next check, which uses the line as an index.
            ASSERT_TRUE(p.line >= 0 && p.line < edit->LineCount()) << Pos(p);
            ASSERT_TRUE(isStart(edit->lines[size_t(p.line)], p.column)) << Pos(p);
        }
    };
    // In the second text a lone C3 ends one line and A9 begins the next, so deleting the newline
    // between them forms a single character around the caret.
    const std::vector<MutationBytes> fixtures = {
        MutationBytes(std::begin("ab_c d\xC3\xA9\r\n\xE2\x82\xAC x\n\nlast line"),
                      std::end("ab_c d\xC3\xA9\r\n\xE2\x82\xAC x\n\nlast line") - 1),
        MutationBytes(std::begin("\xF0\x9F\x99\x82\xC3\xA9\xC3\xA9 \xC3\n\xA9z"),
                      std::end("\xF0\x9F\x99\x82\xC3\xA9\xC3\xA9 \xC3\n\xA9z") - 1),
    };
    for (bool password : {false, true}) {
        // The same editor takes all the mutants of its mode, so state left over from one round is
        // tested along with the next.
        StringEdit* edit = Make(true, password, 120, 6 + 3 * kLineHeight);
        MutationLoopOptions options;
        options.name = password ? "password editor" : "editor";
        options.count = 300;
        RunMutationLoop(options, fixtures, [&](const MutationBytes& mutant) {
            // Selects everything and deletes it, so that each mutant goes into an empty editor and
            // the comparison of the whole text holds.
            edit->SetSelection({-1, -1}, {0, 0});
            edit->DeleteSelection();
            const std::string text(mutant.begin(), mutant.end());
            edit->InsertText(text.c_str());
            // The text is passed as a C string and therefore ends at the first zero byte. Without
            // one, find returns npos and substr gives the whole text.
            ASSERT_EQ(edit->GetText(), text.substr(0, text.find('\0')));
            check(edit, "insert");
            for (const Press& p : keys) {
                // The answer is ignored: whether a key is handled does not matter here, just the
                // state it leaves.
                Key(edit, p.key, p.modifiers, p.typed);
                check(edit, std::to_string(p.key).c_str());
                // Stops at the first key that breaks a rule, as later keys would report the same
                // damage again.
                if (HasFatalFailure()) return;
            }
            edit->MouseWheel(-2, 0);
            EXPECT_GE(edit->scrollY, 0);
        });
        tool->RemoveView(edit);
    }
}
