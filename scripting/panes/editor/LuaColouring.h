#pragma once
// Colours Lua 5.1 text line by line with the styles the script editor shows:
//   0 blanks and anything else, 1 block comment, 2 line comment, 4 number, 5 keyword,
//   6 "..." string, 7 '...' string, 8 long string, 10 operator, 11 identifier,
//   12 a string still open at the end of its line (the next line starts afresh).
// A long comment or long string carries its state from a line's end into the next line.
#include "EditorDocument.h"

#include <set>
#include <string>

enum LuaStyle : uint8_t {
    LuaDefault = 0,
    LuaComment = 1,
    LuaLineComment = 2,
    LuaNumber = 4,
    LuaKeyword = 5,
    LuaString = 6,
    LuaCharacter = 7,
    LuaLongString = 8,
    LuaOperator = 10,
    LuaIdentifier = 11,
    LuaStringEol = 12,
};

// Styles the lines from firstLine through lastLine, then the lines after them for as long as a
// line's end state differs from the one it had, since an opened or closed long bracket changes
// every line below it. Answers the last line styled.
size_t ColouriseLua(EditorDocument& document, size_t firstLine, size_t lastLine,
                    const std::set<std::string, std::less<>>& keywords);
