/*
 * Writes text as a Lua string literal byte by byte; LuaQuoteString is AppendLuaQuoted on a fresh
 * string.
 */
#include "script/util/LuaQuote.h"

void AppendLuaQuoted(std::string& out, std::string_view text) {
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    for (char c : text) {
        // Plain char may be signed, and a negative UTF-8 byte would then pass the < 0x20 test and
        // be escaped.
        unsigned char byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                // Always three digits, so that a digit after the escape never joins it.
                char escape[5] = {'\\', char('0' + byte / 100), char('0' + byte / 10 % 10),
                                  char('0' + byte % 10), 0};
                // Appends up to the closing 0: byte 7 becomes \007. A zero byte is spelled out as
                // digits, so it does not cut this short.
                out += escape;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

std::string LuaQuoteString(std::string_view text) {
    std::string out;
    AppendLuaQuoted(out, text);
    return out;
}
