/*
 * Assigns a style to each byte of a range of Lua lines in one forward pass. ColouriseLua walks the
 * lines and hands the end state of one to StyleLine for the next; StyleLine scans tokens and
 * writes their styles into the document. What carries over between calls is the end state kept on
 * each document line, so the line above the range must already hold a correct one.
 */
#include "LuaColouring.h"

#include <cctype>
#include <cstring>

namespace {

// A line's end state: 0 plain, or an open long bracket as kind + 4 * (number of '=').
constexpr int LongComment = 1;
// The kinds start at 1 so that an open bracket of level 0 still differs from the plain state, and
// they fit in the two bits below the level. An open "--[==[" is stored as 1 + 4 * 2 = 9; 9 / 4
// gives back level 2 and 9 & 3 gives back kind 1.
constexpr int LongString = 2;

// Takes unsigned char because the cctype functions are undefined for the negative values a plain
// char may hold.
bool IsIdentStart(unsigned char c) {
    return std::isalpha(c) || c == '_';
}
bool IsIdentChar(unsigned char c) {
    return std::isalnum(c) || c == '_';
}

// At text[i] == '[': the level of a long bracket "[==[" opening there, or -1.
int LongBracketLevel(const std::string& text, size_t i, size_t end) {
    size_t j = i + 1;
    while (j < end && text[j] == '=')
        ++j;
    // For "[==[" at i = 0, j stops at 3 and the level is 3 - 0 - 1 = 2; "[[" gives 0.
    return j < end && text[j] == '[' ? int(j - i - 1) : -1;
}

// Looks for "]==]" of the given level from i; answers the position after it, or end.
size_t CloseLongBracket(const std::string& text, size_t i, size_t end, int level, bool& closed) {
    for (; i < end; ++i) {
        if (text[i] != ']') continue;
        size_t j = i + 1;
        while (j < end && text[j] == '=')
            ++j;
        // After a mismatch the search moves on by one byte only, because the bracket that ended a
        // failed try may begin the real closer: in "]=]==]" with level 2 the try at 0 fails and
        // the one at 2 succeeds, answering 6.
        if (int(j - i - 1) == level && j < end && text[j] == ']') {
            closed = true;
            return j + 1;
        }
    }
    closed = false;
    return end;
}

// Styles one line [start, end) (end before its break) beginning in state; answers the end state.
int StyleLine(EditorDocument& doc, size_t start, size_t end, size_t breakEnd, int state,
              const std::set<std::string, std::less<>>& keywords) {
    const std::string& text = doc.Text();
    size_t i = start;
    auto set = [&](size_t from, size_t to, uint8_t style) { doc.SetStyles(from, to - from, style); };
    // A bracket left open above is finished before any token is read, since quotes and dashes
    // inside it have no meaning.
    if (state != 0) {
        bool closed = false;
        const size_t after = CloseLongBracket(text, i, end, state / 4, closed);
        set(i, closed ? after : breakEnd, (state & 3) == LongComment ? LuaComment : LuaLongString);
        if (!closed) return state;
        i = after;
        state = 0;
    }
    while (i < end) {
        const unsigned char c = text[i];
        const size_t from = i;
        // Tested before the operators, or "--" would be coloured as two minus signs.
        if (c == '-' && i + 1 < end && text[i + 1] == '-') {
            if (i + 2 < end && text[i + 2] == '[') {
                const int level = LongBracketLevel(text, i + 2, end);
                if (level >= 0) {
                    bool closed = false;
                    const size_t after = CloseLongBracket(text, i + 4 + level, end, level, closed);
                    set(from, closed ? after : breakEnd, LuaComment);
                    if (!closed) return LongComment + 4 * level;
                    i = after;
                    continue;
                }
            }
            set(from, breakEnd, LuaLineComment);
            return 0;
        }
        // A "[" that opens no long bracket, as in t[1], falls through to the operator test.
        if (c == '[') {
            const int level = LongBracketLevel(text, i, end);
            if (level >= 0) {
                bool closed = false;
                const size_t after = CloseLongBracket(text, i + 2 + level, end, level, closed);
                set(from, closed ? after : breakEnd, LuaLongString);
                if (!closed) return LongString + 4 * level;
                i = after;
                continue;
            }
        }
        if (c == '"' || c == '\'') {
            ++i;
            bool closed = false;
            while (i < end) {
                if (text[i] == '\\') {
                    // Skipping the byte after a backslash keeps an escaped quote from closing the
                    // string; the clamp matters when the backslash ends the line.
                    i = std::min(i + 2, end);
                } else if (text[i++] == char(c)) {
                    closed = true;
                    break;
                }
            }
            if (!closed) {
                set(from, breakEnd, LuaStringEol);
                return 0;
            }
            set(from, i, c == '"' ? LuaString : LuaCharacter);
            continue;
        }
        if (std::isdigit(c) || (c == '.' && i + 1 < end && std::isdigit((unsigned char)text[i + 1]))) {
            if (c == '0' && i + 1 < end && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
                i += 2;
                while (i < end && std::isxdigit((unsigned char)text[i]))
                    ++i;
            } else {
                while (i < end && (std::isdigit((unsigned char)text[i]) || text[i] == '.'))
                    ++i;
                if (i < end && (text[i] == 'e' || text[i] == 'E')) {
                    ++i;
                    if (i < end && (text[i] == '+' || text[i] == '-')) ++i;
                    while (i < end && std::isdigit((unsigned char)text[i]))
                        ++i;
                }
            }
            set(from, i, LuaNumber);
            continue;
        }
        if (IsIdentStart(c)) {
            while (i < end && IsIdentChar(text[i]))
                ++i;
            const std::string_view word(text.data() + from, i - from);
            set(from, i, keywords.count(word) ? LuaKeyword : LuaIdentifier);
            continue;
        }
        // strchr also finds the zero that ends its list, so a zero byte is excluded here and gets
        // the default style.
        if (c < 0x80 && std::strchr("+-*/%^#=~<>(){}[];:,.", c) && c != 0) {
            ++i;
            set(from, i, LuaOperator);
            continue;
        }
        ++i;
        set(from, i, LuaDefault);
    }
    set(end, breakEnd, LuaDefault); // the line break itself
    return 0;
}

} // namespace

size_t ColouriseLua(EditorDocument& document, size_t firstLine, size_t lastLine,
                    const std::set<std::string, std::less<>>& keywords) {
    const size_t count = document.LineCount();
    if (firstLine >= count) return firstLine;
    lastLine = std::min(lastLine, count - 1);
    int state = firstLine > 0 ? document.Line(firstLine - 1).endState : 0;
    size_t line = firstLine;
    for (; line < count; ++line) {
        const int before = document.Line(line).endState;
        state = StyleLine(document, document.LineStart(line), document.LineEnd(line),
                          document.LineEndWithBreak(line), state, keywords);
        document.Line(line).endState = state;
        // Past lastLine, an unchanged end state means the lines below would be styled as they
        // already are. Typing "--[[" into plain text turns a line's state from 0 to 1, so the pass
        // runs on until the states agree again.
        if (line >= lastLine && state == before) break;
    }
    // When the loop ran through the last line, line equals count and is brought back to the last
    // index.
    return std::min(line, count - 1);
}
