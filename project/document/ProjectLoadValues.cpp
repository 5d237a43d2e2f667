/*
 * Turns values read as text from a project file into text that can go into Lua script, or refuses
 * them. Numbers and sizes are checked by one grammar and come back as text, not as a converted
 * number. Strings and paths go through the Lua quoting helpers, and a list of literals is parsed
 * and then quoted again, so its original spelling is not passed on. The functions keep no state
 * between calls. Those that return an optional give nullopt for a value that can't be used.
 */
#include "project/document/ProjectLoadValues.h"

#include "platform/Log.h"
#include "script/util/LuaQuote.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

void WarnBadProjectValue(const char* name) {
    LogPrintf(1, "WARNING: project file: bad value for %s\n", name ? name : "");
}

std::string ProjectTextLiteral(const std::string& text) {
    return LuaQuoteString(text);
}

// Collapses pairs from the left, so four backslashes become two and three also become two. A
// single one stays.
std::string UndoubleBackslashes(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') ++i;
    }
    return out;
}

// The pairs must be collapsed before quoting, because afterwards the escapes that quoting adds
// would be collapsed too.
std::string ProjectPathLiteral(const std::string& text) {
    return LuaQuoteString(UndoubleBackslashes(text));
}

namespace {

// Moves at past a run of digits and tells whether there was at least one.
bool ProjectLoadValuesDigits(const std::string& text, size_t& at) {
    const size_t start = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
        ++at;
    return at > start;
}

} // namespace

// Digits may be missing on one side of the point, so "5." and ".5" pass but "." fails. An exponent
// needs digits, so "1e" fails.
bool IsProjectNumber(const std::string& text) {
    if (text.empty() || text.size() > 40) return false;
    size_t at = 0;
    if (text[at] == '+' || text[at] == '-') ++at;
    const bool whole = ProjectLoadValuesDigits(text, at);
    bool fraction = false;
    if (at < text.size() && text[at] == '.') {
        ++at;
        fraction = ProjectLoadValuesDigits(text, at);
    }
    if (!whole && !fraction) return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        if (!ProjectLoadValuesDigits(text, at)) return false;
    }
    if (at != text.size()) return false;
    // The grammar has already kept out "inf", "nan" and hex, so this catches overflow, such as
    // "1e999".
    return std::isfinite(std::strtod(text.c_str(), nullptr));
}

// An absent value gives nullopt silently; a malformed one also logs a warning.
std::optional<std::string> ProjectNumber(const char* name, const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    if (IsProjectNumber(*value)) return value;
    WarnBadProjectValue(name);
    return std::nullopt;
}

std::optional<std::string> ProjectSizeValue(const char* name, const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    const size_t percent = value->find('%');
    if (percent == std::string::npos) return ProjectNumber(name, value);
    std::string magnitude = value->substr(0, percent);
    if (!IsProjectNumber(magnitude)) {
        WarnBadProjectValue(name);
        return std::nullopt;
    }
    // A percentage is returned as a negative number, so a sign of its own is dropped first: "50%",
    // "+50%" and "-50%" all give "-50".
    if (magnitude[0] == '+' || magnitude[0] == '-') magnitude.erase(0, 1);
    return "-" + magnitude;
}

namespace {

// Reads one double-quoted Lua 5.1 literal at text[at]; the bytes it stands for, at moved past it.
std::optional<std::string> ProjectLoadValuesLiteral(const std::string& text, size_t& at) {
    if (at >= text.size() || text[at] != '"') return std::nullopt;
    std::string out;
    for (++at; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') {
            ++at;
            return out;
        }
        if (c == '\n' || c == '\r') return std::nullopt;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++at >= text.size()) return std::nullopt;
        const char e = text[at];
        switch (e) {
        case 'a':
            out += '\a';
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'v':
            out += '\v';
            break;
        case '\\':
            out += '\\';
            break;
        case '"':
            out += '"';
            break;
        case '\'':
            out += '\'';
            break;
        default: {
            if (!std::isdigit(static_cast<unsigned char>(e))) return std::nullopt;
            int code = 0;
            int digits = 0;
            // Takes at most three decimal digits, so \0651 gives the byte 65 and then a plain '1'.
            while (digits < 3 && at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
                code = code * 10 + (text[at] - '0');
                ++at;
                ++digits;
            }
            // The loop stopped one past the last digit, and the for loop steps forward again.
            --at;
            if (code > 255) return std::nullopt;
            out += static_cast<char>(code);
        }
        }
    }
    return std::nullopt;
}

void ProjectLoadValuesBlanks(const std::string& text, size_t& at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
}

} // namespace

// Accepts one or more literals separated by commas; empty text, a trailing comma or anything else
// between them refuses the whole list.
std::optional<std::string> ProjectStereoArgs(const std::string& text) {
    std::string out;
    size_t at = 0;
    ProjectLoadValuesBlanks(text, at);
    for (;;) {
        std::optional<std::string> literal = ProjectLoadValuesLiteral(text, at);
        if (!literal) return std::nullopt;
        if (!out.empty()) out += ", ";
        AppendLuaQuoted(out, *literal);
        ProjectLoadValuesBlanks(text, at);
        if (at == text.size()) return out;
        if (text[at] != ',') return std::nullopt;
        ++at;
        ProjectLoadValuesBlanks(text, at);
    }
}

std::string ProjectCommentText(const std::string& text) {
    std::string out;
    // The cast keeps bytes from 0x80 up, as in UTF-8, which a signed char would make negative and
    // drop.
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
    return out;
}

// Refuses the pairs that open and close a Lua long string, and line breaks; the text itself is not
// changed.
bool IsProjectInfoValue(const std::string& text) {
    return text.find("]]") == std::string::npos && text.find("[[") == std::string::npos &&
           text.find('\n') == std::string::npos && text.find('\r') == std::string::npos;
}
