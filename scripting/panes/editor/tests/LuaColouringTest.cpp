#include "scripting/panes/editor/EditorControl.h"
#include "scripting/panes/editor/LuaColouring.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char* kKeywords =
    "and break do else elseif end false for function if in local nil not or repeat return "
    "then true until while";

intptr_t ColouringText(const char* text) {
    return reinterpret_cast<intptr_t>(text);
}

void SetUpLua(EditorControl& editor, const char* text) {
    editor.Send(SCI_SETLEXER, SCLEX_LUA);
    editor.Send(SCI_SETKEYWORDS, 0, ColouringText(kKeywords));
    editor.Send(SCI_SETTEXT, 0, ColouringText(text));
    editor.Send(SCI_COLOURISE, 0, -1);
}

// One letter per byte: the style of each byte of the line, without its break.
std::string Styles(const EditorControl& editor, size_t line) {
    const EditorDocument& doc = editor.Document();
    std::string out;
    for (size_t i = doc.LineStart(line); i < doc.LineEnd(line); ++i)
        out += char('a' + doc.StyleAt(i));
    return out;
}

// Style letters: a 0, b 1 block comment, c 2 line comment, e 4 number, f 5 keyword, g 6 "string",
// h 7 'string', i 8 long string, k 10 operator, l 11 identifier, m 12 open string.
TEST(LuaColouringTest, EveryTokenKind) {
    EditorControl editor;
    SetUpLua(editor, "local x = 0x1F + 2.5e-3 -- note\n"
                     "s = \"a\\\"b\" .. 'c' .. [[long]]\n"
                     "--[==[ one\n"
                     "two ]] still\n"
                     "three ]==] if\n"
                     "t = \"open\n"
                     "y = [=[x\n"
                     "]=]...\n");
    const char* expected[] = {
        "fffffalakaeeeeakaeeeeeeaccccccc",
        "lakaggggggakkahhhakkaiiiiiiii",
        "bbbbbbbbbb",
        "bbbbbbbbbbbb",
        "bbbbbbbbbbaff",
        "lakammmmm",
        "lakaiiii",
        "iiikkk",
    };
    for (size_t line = 0; line < std::size(expected); ++line)
        EXPECT_EQ(Styles(editor, line), expected[line]) << "line " << line;
}

TEST(LuaColouringTest, OpeningALongCommentRestylesTheLinesBelow) {
    EditorControl editor;
    SetUpLua(editor, "a = 1\nb = 2\nc = 3\n");
    EXPECT_EQ(Styles(editor, 2), "lakae");
    editor.Send(SCI_GOTOPOS, 0);
    for (char c : std::string("--[["))
        editor.TypeCharacter(c);
    for (size_t line = 0; line < 3; ++line)
        EXPECT_EQ(Styles(editor, line), std::string(line == 0 ? 9 : 5, 'b')) << line;
    // Closing it on the second line gives the third its own styles back.
    editor.Send(SCI_GOTOPOS, editor.Document().LineEnd(1));
    editor.TypeCharacter(']');
    editor.TypeCharacter(']');
    EXPECT_EQ(Styles(editor, 1), "bbbbbbb");
    EXPECT_EQ(Styles(editor, 2), "lakae");
    editor.DoKey(EditorKey::Undo);
    EXPECT_EQ(Styles(editor, 2), "bbbbb");
}

TEST(LuaColouringTest, ContainerLexerLeavesStylingToTheCaller) {
    EditorControl editor;
    editor.Send(SCI_SETTEXT, 0, ColouringText("local x"));
    editor.Send(SCI_STARTSTYLING, 0, 31);
    editor.Send(SCI_SETSTYLING, 5, 2);
    editor.Send(SCI_COLOURISE, 0, -1);
    editor.Send(SCI_GOTOPOS, 7);
    editor.TypeCharacter('y');
    EXPECT_EQ(Styles(editor, 0), "cccccaaa");
}

} // namespace
