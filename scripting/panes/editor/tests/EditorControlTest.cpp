/*
 * Drives an EditorControl through its messages, keys and typed characters, and checks the text,
 * caret, markers, undo history and styles that result. Each test builds its own control and works
 * through one growing scenario, so most expected offsets depend on the edits made before them. The
 * helpers at the top turn pointers into message arguments and read text back, checking the buffer
 * rules on the way.
 */
#include "scripting/panes/editor/EditorControl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

// A message carries its second argument as an integer, so text pointers are cast to one of pointer
// size.
intptr_t ControlText(const char* text) {
    return reinterpret_cast<intptr_t>(text);
}

// The size passed to SCI_GETTEXT counts the terminator, while the answer does not. Hence the
// buffer is one byte longer than the text, and the answer indexes the terminator.
std::string GetText(EditorControl& editor) {
    std::string buffer(editor.Send(SCI_GETLENGTH) + 1, '#');
    const intptr_t copied =
        editor.Send(SCI_GETTEXT, buffer.size(), reinterpret_cast<intptr_t>(buffer.data()));
    EXPECT_EQ(buffer[copied], '\0');
    buffer.resize(copied);
    return buffer;
}

// A null buffer asks only for the line's length. The four extra '#' bytes act as a guard: they
// must survive the second call, which shows that it writes the line's bytes and nothing after
// them.
std::string GetLine(EditorControl& editor, size_t line) {
    const intptr_t length = editor.Send(SCI_GETLINE, line, 0);
    std::string buffer(length + 4, '#');
    EXPECT_EQ(editor.Send(SCI_GETLINE, line, reinterpret_cast<intptr_t>(buffer.data())), length);
    EXPECT_EQ(buffer.substr(length), "####"); // no terminator written
    buffer.resize(length);
    return buffer;
}

// An empty document still has one line. In the sample text "\r\n" counts as one break of two
// bytes, so the lines hold 5, 4 and 5 bytes, 14 in all.
TEST(EditorControlTest, TextMessages) {
    EditorControl editor;
    EXPECT_EQ(editor.Send(SCI_GETLINECOUNT), 1);
    EXPECT_EQ(editor.Send(SCI_GETLINE, 0, 0), 0);
    editor.Send(SCI_SETTEXT, 0, ControlText("one\r\ntwo\nthree"));
    EXPECT_EQ(editor.Send(SCI_GETLENGTH), 14);
    EXPECT_EQ(editor.Send(SCI_GETLINECOUNT), 3);
    EXPECT_EQ(GetText(editor), "one\r\ntwo\nthree");
    struct {
        size_t line;
        const char* text;
    } lines[] = {{0, "one\r\n"}, {1, "two\n"}, {2, "three"}, {3, ""}};
    for (const auto& c : lines)
        EXPECT_EQ(GetLine(editor, c.line), c.text) << c.line;

    // A short buffer gets length - 1 bytes and a terminator; length 0 copies nothing.
    char small[4] = "xyz";
    EXPECT_EQ(editor.Send(SCI_GETTEXT, 3, reinterpret_cast<intptr_t>(small)), 2);
    EXPECT_STREQ(small, "on");
    EXPECT_EQ(editor.Send(SCI_GETTEXT, 0, reinterpret_cast<intptr_t>(small)), 0);
    // With a null buffer the message answers the full text length, whatever size is given.
    EXPECT_EQ(editor.Send(SCI_GETTEXT, 0, 0), 14);

    // APPENDTEXT leaves the caret; ADDTEXT inserts at the caret and moves it past the text.
    editor.Send(SCI_GOTOPOS, 3);
    // The length argument decides how much is taken, not the string's terminator: 4 bytes of the
    // text append "!\nen", and the 2 bytes added below are just "--".
    editor.Send(SCI_APPENDTEXT, 4, ControlText("!\nendless"));
    EXPECT_EQ(editor.Send(SCI_GETCURRENTPOS), 3);
    editor.Send(SCI_ADDTEXT, 2, ControlText("--ignored"));
    EXPECT_EQ(editor.Send(SCI_GETCURRENTPOS), 5);
    EXPECT_EQ(GetText(editor), "one--\r\ntwo\nthree!\nen");
    EXPECT_EQ(editor.Send(SCI_LINEFROMPOSITION, 19), 3);
    EXPECT_EQ(editor.Send(SCI_LINEFROMPOSITION, 999), 3);
    EXPECT_EQ(editor.Send(SCI_LINEFROMPOSITION, uintptr_t(-5)), 0);
    editor.Send(SCI_GOTOLINE, 2);
    EXPECT_EQ(editor.Send(SCI_GETCURRENTPOS), 11);
    // A line number past the end goes to the start of the last line, 18, not to the end of the
    // text.
    editor.Send(SCI_GOTOLINE, 99);
    EXPECT_EQ(editor.Send(SCI_GETCURRENTPOS), 18);

    editor.Send(SCI_CLEARALL);
    EXPECT_EQ(GetText(editor), "");
    EXPECT_EQ(editor.Send(SCI_GETLINECOUNT), 1);
    EXPECT_EQ(editor.Send(SCI_GETCURRENTPOS), 0);
}

// Each call breaks one rule: an unknown message number, a null text, a negative length, a style
// number at or above STYLE_COUNT, or a line past the end. None of them may alter "keep", and those
// that answer must answer 0.
TEST(EditorControlTest, UnknownMessagesAndBadArgumentsChangeNothing) {
    EditorControl editor;
    editor.Send(SCI_SETTEXT, 0, ControlText("keep"));
    EXPECT_EQ(editor.Send(9999, 1, ControlText("x")), 0);
    EXPECT_EQ(editor.Send(2000, 0, 0), 0);
    editor.Send(SCI_SETTEXT, 0, 0);
    editor.Send(SCI_APPENDTEXT, uintptr_t(-1), ControlText("x"));
    editor.Send(SCI_ADDTEXT, 3, 0);
    editor.Send(SCI_STYLESETFORE, 999, 0x123456);
    editor.Send(SCI_ANNOTATIONSETTEXT, 5, ControlText("no such line"));
    EXPECT_EQ(GetText(editor), "keep");
    EXPECT_EQ(editor.Send(SCI_GETLINE, 1, 0), 0);
    EXPECT_EQ(editor.Send(SCI_TEXTWIDTH, 300, ControlText("x")), 0);
}

TEST(EditorControlTest, DirectFunctionReachesTheControlAndRefusesOtherPointers) {
    EditorControl editor;
    auto direct = reinterpret_cast<EditorDirectFunction>(editor.Send(SCI_GETDIRECTFUNCTION));
    void* pointer = reinterpret_cast<void*>(editor.Send(SCI_GETDIRECTPOINTER));
    EXPECT_EQ(pointer, &editor);
    direct(pointer, SCI_SETTEXT, 0, ControlText("abc"));
    EXPECT_EQ(direct(pointer, SCI_GETLENGTH, 0, 0), 3);
    // The address of an unrelated int stands for a pointer that is no control; the direct function
    // must answer 0 for it.
    int notAnEditor = 0;
    EXPECT_EQ(direct(&notAnEditor, SCI_GETLENGTH, 0, 0), 0);
}

TEST(EditorControlTest, MarkersFollowTheirLines) {
    EditorControl editor;
    editor.Send(SCI_SETTEXT, 0, ControlText("a\nb\nc\nd\n"));
    const intptr_t breakpoint = editor.Send(SCI_MARKERADD, 2, 0);
    const intptr_t current = editor.Send(SCI_MARKERADD, 2, 1);
    EXPECT_GE(breakpoint, 0);
    EXPECT_NE(breakpoint, current);
    EXPECT_EQ(editor.Send(SCI_MARKERGET, 2), 0b11);
    // Both additions must fail with -1: the text has five lines, counting the empty last one, and
    // marker numbers run from 0 to 31.
    EXPECT_EQ(editor.Send(SCI_MARKERADD, 9, 0), -1);
    EXPECT_EQ(editor.Send(SCI_MARKERADD, 1, 32), -1);

    auto addAt = [&](size_t position, const char* text) {
        editor.Send(SCI_GOTOPOS, position);
        editor.Send(SCI_ADDTEXT, strlen(text), ControlText(text));
    };
    // Deletes by selecting the range and pressing Delete, so marker movement is tested on the path
    // a user's edit takes.
    auto removeRange = [&](size_t from, size_t to) {
        editor.SetSelection(from, to);
        editor.DoKey(EditorKey::Delete);
    };
    // The steps build on each other, so their order and offsets belong together. After the first
    // two the text starts "xzzz\ny\na\nb\n" and "c" begins at 11, where the third step inserts its
    // break. The fourth removes the 7 bytes "xzzz\ny\n", and the last removes "\nc\n" from 4 to 7,
    // leaving the markers on "d".
    struct {
        const char* what;
        std::function<void()> edit;
        intptr_t line; // of both markers
    } steps[] = {
        {"two lines inserted at the start", [&] { addAt(0, "x\ny\n"); }, 4},
        {"text inside a line above", [&] { addAt(1, "zzz"); }, 4},
        {"a break at the marked line's start", [&] { addAt(11, "\n"); }, 5},
        {"two lines above removed", [&] { removeRange(0, 7); }, 3},
        {"the marked line removed: the next line takes its place", [&] { removeRange(4, 7); }, 2},
    };
    for (const auto& step : steps) {
        step.edit();
        EXPECT_EQ(editor.Send(SCI_MARKERLINEFROMHANDLE, breakpoint), step.line) << step.what;
        EXPECT_EQ(editor.Send(SCI_MARKERLINEFROMHANDLE, current), step.line) << step.what;
        EXPECT_EQ(editor.Send(SCI_MARKERGET, step.line), 0b11) << step.what;
    }
    EXPECT_EQ(GetText(editor), "a\nb\nd\n");

    // Removing marker 1 from the line makes its handle answer -1, while marker 0 on the same line
    // stays.
    editor.Send(SCI_MARKERDELETE, 2, 1);
    EXPECT_EQ(editor.Send(SCI_MARKERGET, 2), 0b01);
    EXPECT_EQ(editor.Send(SCI_MARKERLINEFROMHANDLE, current), -1);
    editor.Send(SCI_MARKERADD, 0, 1);
    editor.Send(SCI_MARKERDELETEALL, 1);
    EXPECT_EQ(editor.Send(SCI_MARKERGET, 0), 0);
    EXPECT_EQ(editor.Send(SCI_MARKERGET, 2), 0b01);
    editor.Send(SCI_MARKERADD, 1, 5);
    // Replacing the whole text drops the markers even though the new text equals the old.
    editor.Send(SCI_SETTEXT, 0, ControlText("a\nb\nd\n"));
    EXPECT_EQ(editor.Send(SCI_MARKERLINEFROMHANDLE, breakpoint), -1);
    EXPECT_EQ(editor.Send(SCI_MARKERGET, 1), 0);
}

TEST(EditorControlTest, UndoSavePointAndReadOnly) {
    EditorControl editor;
    editor.Send(SCI_SETTEXT, 0, ControlText("start"));
    editor.Send(SCI_EMPTYUNDOBUFFER);
    EXPECT_EQ(editor.Send(SCI_GETMODIFY), 0);
    // Setting the text was itself an edit; with the undo buffer emptied, there is nothing left to
    // take back.
    editor.DoKey(EditorKey::Undo);
    EXPECT_EQ(GetText(editor), "start");

    // A run of typed characters is one step; a caret move ends the run.
    editor.Send(SCI_GOTOPOS, 5);
    for (char c : std::string(" x = 1"))
        editor.TypeCharacter(c);
    EXPECT_EQ(editor.Send(SCI_GETMODIFY), 1);
    // The save point also ends the typing run. Otherwise the '2' typed next would join " x = 1",
    // and one undo would go past the saved text.
    editor.Send(SCI_SETSAVEPOINT);
    EXPECT_EQ(editor.Send(SCI_GETMODIFY), 0);
    editor.TypeCharacter('2');
    EXPECT_EQ(editor.Send(SCI_GETMODIFY), 1);
    editor.DoKey(EditorKey::Undo); // back to the save point, not past it
    EXPECT_EQ(GetText(editor), "start x = 1");
    EXPECT_EQ(editor.Send(SCI_GETMODIFY), 0);
    // Undoing to before the save point counts as modified again, because the text now differs from
    // the saved one; the redo below returns to it and clears the flag.
    editor.DoKey(EditorKey::Undo);
    EXPECT_EQ(GetText(editor), "start");
    EXPECT_EQ(editor.Send(SCI_GETCURRENTPOS), 5);
    EXPECT_EQ(editor.Send(SCI_GETMODIFY), 1);
    editor.DoKey(EditorKey::Redo);
    EXPECT_EQ(GetText(editor), "start x = 1");
    EXPECT_EQ(editor.Send(SCI_GETMODIFY), 0);
    // A new edit after an undo drops the redo and can never reach the save point again.
    editor.DoKey(EditorKey::Undo);
    editor.TypeCharacter('!');
    editor.DoKey(EditorKey::Redo);
    EXPECT_EQ(GetText(editor), "start!");
    // The text is "start" again, but the saved "start x = 1" lay on the dropped redo branch, so
    // the document stays modified.
    editor.DoKey(EditorKey::Undo);
    EXPECT_EQ(editor.Send(SCI_GETMODIFY), 1);

    // Typing over a selection is one step with the typing that follows.
    editor.Send(SCI_SETTEXT, 0, ControlText("hello world"));
    editor.SetSelection(0, 5);
    editor.TypeCharacter('H');
    editor.TypeCharacter('i');
    EXPECT_EQ(GetText(editor), "Hi world");
    editor.DoKey(EditorKey::Undo);
    EXPECT_EQ(GetText(editor), "hello world");

    // The undo just made leaves a redo to "Hi world" waiting. Every way of editing is then tried
    // on the read-only control, Undo and Redo included, and none may change the text, lose the
    // marker or use up that redo; the last lines confirm it by redoing once writing is allowed.
    const intptr_t marker = editor.Send(SCI_MARKERADD, 0, 0);
    editor.Send(SCI_SETREADONLY, 1);
    EXPECT_EQ(editor.Send(SCI_GETREADONLY), 1);
    editor.Send(SCI_GOTOPOS, 3);
    editor.Send(SCI_APPENDTEXT, 1, ControlText("x"));
    editor.Send(SCI_ADDTEXT, 1, ControlText("x"));
    editor.Send(SCI_SETTEXT, 0, ControlText("x"));
    editor.Send(SCI_CLEARALL);
    editor.TypeCharacter('x');
    for (EditorKey key : {EditorKey::Backspace, EditorKey::Delete, EditorKey::Enter, EditorKey::Tab,
                          EditorKey::Paste, EditorKey::Undo, EditorKey::Redo})
        editor.DoKey(key);
    EXPECT_EQ(GetText(editor), "hello world");
    EXPECT_EQ(editor.Send(SCI_MARKERLINEFROMHANDLE, marker), 0);
    editor.Send(SCI_SETREADONLY, 0);
    editor.DoKey(EditorKey::Redo);
    EXPECT_EQ(GetText(editor), "Hi world");
}

TEST(EditorControlTest, StylesAndStyling) {
    EditorControl editor;
    editor.Send(SCI_SETTEXT, 0, ControlText("abcdefgh"));
    editor.Send(SCI_STARTSTYLING, 2, 31);
    // Each call styles from where the previous one ended: 3 bytes at 2 to 4, 1 byte at 5, then the
    // two that remain.
    editor.Send(SCI_SETSTYLING, 3, 7);
    editor.Send(SCI_SETSTYLING, 1, 2);
    editor.Send(SCI_SETSTYLING, 99, 1); // clamped to the text's end
    const int expected[] = {0, 0, 7, 7, 7, 2, 1, 1};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(editor.Document().StyleAt(i), expected[i]) << i;

    editor.Send(SCI_STYLESETFORE, STYLE_DEFAULT, 0xDDE0DD);
    editor.Send(SCI_STYLESETBACK, STYLE_DEFAULT, 0x414141);
    editor.Send(SCI_STYLESETFONT, STYLE_DEFAULT, ControlText("Consolas"));
    editor.Send(SCI_STYLESETSIZE, STYLE_DEFAULT, 10);
    // Copies the default style to the others, so the default has to be complete before this call.
    // Style 200 and the line-number style were never set themselves and show the copied colours.
    editor.Send(SCI_STYLECLEARALL);
    EXPECT_EQ(editor.Style(200).back, 0x414141u);
    EXPECT_EQ(editor.Style(STYLE_LINENUMBER).fore, 0xDDE0DDu);
    // 10 points are 13.3 pixels at 96 dots per inch, and the whole number 13 is expected.
    EXPECT_EQ(editor.PixelSize(7), 13);

    // The line-number margin is sized for "9999" in its own style: four digit widths.
    editor.Send(SCI_STYLESETSIZE, STYLE_LINENUMBER, 12);
    const intptr_t digit = editor.Send(SCI_TEXTWIDTH, STYLE_LINENUMBER, ControlText("9"));
    EXPECT_GT(digit, 0);
    EXPECT_EQ(editor.Send(SCI_TEXTWIDTH, STYLE_LINENUMBER, ControlText("9999")), 4 * digit);
    // The default style is still at size 10, so its digit must measure differently from the one at
    // size 12.
    EXPECT_NE(editor.Send(SCI_TEXTWIDTH, STYLE_DEFAULT, ControlText("9")), digit);
    // No message here has set a margin, so these are the values a new control starts with.
    EXPECT_EQ(editor.Margin(0).type, SC_MARGIN_NUMBER);
    EXPECT_EQ(editor.Margin(1).width, 16);

    editor.Send(SCI_ANNOTATIONSETTEXT, 0, ControlText("error: x"));
    editor.Send(SCI_ANNOTATIONSETSTYLE, 0, 128);
    EXPECT_EQ(editor.Document().Line(0).annotation, "error: x");
    EXPECT_EQ(editor.Document().Line(0).annotationStyle, 128);
    // A null text removes the annotation.
    editor.Send(SCI_ANNOTATIONSETTEXT, 0, 0);
    EXPECT_EQ(editor.Document().Line(0).annotation, "");
}

TEST(EditorControlTest, CaretAndDeletionStepOverWholeCharacters) {
    EditorControl editor;
    // The literal is split because a hex escape takes in every hex digit that follows, and "b" and
    // "c" are such digits. The bytes are "a" at 0, a two-byte UTF-8 character at 1, "b" at 3, the
    // lone byte 0xE9 at 4 and "c" at 5.
    editor.Send(SCI_SETTEXT, 0,
                ControlText("a\xC3\xA9"
                            "b\xE9"
                            "c"));
    struct {
        EditorKey key;
        size_t caretBefore;
        size_t caretAfter;
        const char* text;
    } cases[] = {
        {EditorKey::Left, 3, 1,
         "a\xC3\xA9"
         "b\xE9"
         "c"},
        {EditorKey::Right, 1, 3,
         "a\xC3\xA9"
         "b\xE9"
         "c"},
        {EditorKey::Backspace, 3, 1,
         "ab\xE9"
         "c"},
        {EditorKey::Delete, 1, 1,
         "ab\xE9"
         "c"},
        {EditorKey::Left, 5, 4,
         "a\xC3\xA9"
         "b\xE9"
         "c"}, // a lone byte is one step
        {EditorKey::Backspace, 5, 4,
         "a\xC3\xA9"
         "bc"},
    };
    for (const auto& c : cases) {
        // The text is set anew for each case, as Backspace and Delete change it.
        editor.Send(SCI_SETTEXT, 0,
                    ControlText("a\xC3\xA9"
                                "b\xE9"
                                "c"));
        editor.Send(SCI_GOTOPOS, c.caretBefore);
        editor.DoKey(c.key);
        EXPECT_EQ(editor.Caret(), c.caretAfter) << int(c.key) << " from " << c.caretBefore;
        EXPECT_EQ(GetText(editor), c.text) << int(c.key) << " from " << c.caretBefore;
    }
    // A typed code point goes in as UTF-8; control characters do not go in.
    editor.Send(SCI_SETTEXT, 0, ControlText(""));
    editor.TypeCharacter(0x20AC);
    editor.TypeCharacter(0x07);
    EXPECT_EQ(GetText(editor), "\xE2\x82\xAC");
}

// Offsets in the text: "first_word" starts at 0, "second" at 11, the first break is at 17, the
// lines start at 0, 18 and 24, and the end is 27.
TEST(EditorControlTest, WordMovesAndLineMoves) {
    EditorControl editor;
    editor.Send(SCI_SETTEXT, 0, ControlText("first_word second\n  (x)\nend"));
    // The underscore counts as part of a word, and a move right also takes the blanks after the
    // word, so 0 goes to 11. From 21 a move left crosses "(", the indentation and the break in one
    // go, to 17. Up and Down keep the column: 3 on the first line becomes 18 + 3 = 21. Down on the
    // last line stays put, and Home goes to 18, before the indentation.
    struct {
        EditorKey key;
        size_t from;
        size_t to;
    } cases[] = {
        {EditorKey::WordLeft, 17, 11},   {EditorKey::WordLeft, 11, 0},      {EditorKey::WordLeft, 18, 17},
        {EditorKey::WordLeft, 21, 17},   {EditorKey::WordRight, 0, 11},     {EditorKey::WordRight, 11, 17},
        {EditorKey::WordRight, 17, 21},  {EditorKey::Down, 3, 21},          {EditorKey::Down, 25, 25},
        {EditorKey::Up, 26, 20},         {EditorKey::End, 19, 23},          {EditorKey::Home, 22, 18},
        {EditorKey::DocumentEnd, 5, 27}, {EditorKey::DocumentStart, 20, 0},
    };
    for (const auto& c : cases) {
        editor.Send(SCI_GOTOPOS, c.from);
        editor.DoKey(c.key);
        EXPECT_EQ(editor.Caret(), c.to) << int(c.key) << " from " << c.from;
    }
    editor.Send(SCI_GOTOPOS, 0);
    // The second argument extends the selection instead of just moving the caret. The selection
    // includes the blank after the word, so the cut and the paste carry it to the end of the text.
    editor.DoKey(EditorKey::WordRight, true);
    EXPECT_EQ(editor.SelectionStart(), 0u);
    EXPECT_EQ(editor.SelectionEnd(), 11u);
    editor.DoKey(EditorKey::Cut);
    editor.DoKey(EditorKey::DocumentEnd);
    editor.DoKey(EditorKey::Paste);
    EXPECT_EQ(GetText(editor), "second\n  (x)\nendfirst_word ");
}

} // namespace
