/*
 * Checks LuaQuoteString and AppendLuaQuoted in two ways. One table pins the exact spelling of the
 * literal, escape by escape. The other test lets Lua evaluate the literal through ReadBack and
 * compares the bytes, so a spelling Lua reads differently fails even if it looks right.
 */
#include "script/util/LuaQuote.h"

#include <gtest/gtest.h>
#include <lua.hpp>

namespace {

// Loads `return <literal>` in a fresh Lua 5.1 state and gives back the string it yields.
std::string ReadBack(const std::string& literal, bool& ok) {
    lua_State* L = luaL_newstate();
    std::string chunk = "return " + literal;
    // A number also converts to text, so the type is compared with LUA_TSTRING instead of asking
    // lua_isstring.
    ok = luaL_loadbuffer(L, chunk.data(), chunk.size(), "quoted") == 0 && lua_pcall(L, 0, 1, 0) == 0 &&
         lua_type(L, -1) == LUA_TSTRING;
    std::string result;
    if (ok) {
        size_t n = 0;
        // The explicit length keeps embedded NUL bytes, and the copy must be made before lua_close
        // frees s.
        const char* s = lua_tolstring(L, -1, &n);
        result.assign(s, n);
    }
    lua_close(L);
    return result;
}

} // namespace

TEST(LuaQuote, EscapesAsWritten) {
    struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"plain", "\"plain\""},
        {"C:\\a\\b", "\"C:\\\\a\\\\b\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\nb\rc", "\"a\\nb\\rc\""},
        {std::string("x\0"
                     "1",
                     3),
         "\"x\\0001\""}, // a digit after \000 never joins the escape
        {"\t\x1b\x7f", "\"\\009\\027\\127\""},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
        {"", "\"\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LuaQuoteString(c.text), c.expected);
}

TEST(LuaQuote, EveryByteReadsBackThroughLua) {
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += char(i);
    // Hostile names: quote breaks, comment starts, long-bracket closers.
    for (const std::string& text : {all, std::string("\"); os.exit(1) --"), std::string("]]..x..[[")}) {
        bool ok = false;
        EXPECT_EQ(ReadBack(LuaQuoteString(text), ok), text);
        EXPECT_TRUE(ok);
    }
    std::string appended = "f(";
    AppendLuaQuoted(appended, "a\"b");
    EXPECT_EQ(appended, "f(\"a\\\"b\"");
}
