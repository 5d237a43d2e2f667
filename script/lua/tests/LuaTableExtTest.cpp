#include "script/lua/LuaOpen.h"
#include "script/lua/LuaOrderedLoader.h"
#include "script/lua/LuaProtected.h"
#include "script/lua/LuaTableExt.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstring>
#include <string>

namespace {

// Lua helper that lists the keys of a table in pairs() order: keys(t) -> "a,b,1".
const char* kKeysHelper = "function keys(t) local s = {} for k in pairs(t) do s[#s + 1] = tostring(k) end "
                          "return table.concat(s, ',') end";

class LuaTableExtTest : public ::testing::Test {
protected:
    void SetUp() override {
        L = luaL_newstate();
        OpenAllLibs(L);
        ASSERT_EQ(0, luaL_dostring(L, kKeysHelper));
    }
    void TearDown() override { lua_close(L); }

    // Loads code through the ordered loader, runs it and returns its result (or error) as text.
    std::string Run(const std::string& code) {
        int status = lua_loadordered(L, code.data(), code.size(), "test");
        if (status == 0) status = lua_pcallext(L, 0, 1);
        std::string out = (status ? "error: " : "");
        const char* s = lua_tostring(L, -1);
        out += s ? s : (lua_isnil(L, -1) ? "nil" : "?");
        lua_pop(L, 1);
        return out;
    }

    lua_State* L = nullptr;
};

TEST_F(LuaTableExtTest, FlagsOfScriptTablesAndSetFlags) {
    lua_newtable(L);
    EXPECT_EQ(3, lua_gettableflags(L, -1));
    lua_settableflags(L, -1, 4, 4); // one-line
    EXPECT_EQ(7, lua_gettableflags(L, -1));
    lua_settableflags(L, -1, 0, 2); // number keys written with their index
    EXPECT_EQ(5, lua_gettableflags(L, -1));
    lua_settableflags(L, -1, 0, 1); // ordered
    EXPECT_EQ(4, lua_gettableflags(L, -1));
    lua_settableflags(L, -1, 3, 7);
    EXPECT_EQ(3, lua_gettableflags(L, -1));
    lua_pop(L, 1);
    lua_pushnumber(L, 1);
    EXPECT_EQ(0, lua_gettableflags(L, -1));
    lua_pop(L, 1);
    EXPECT_EQ(0, lua_gettop(L));
}

TEST_F(LuaTableExtTest, HashStateMakesTheNextCreatedTableOrdered) {
    lua_sethashstate(L, 0);
    lua_createtableext(L, 0, 0);
    const char* keys[] = {"zeta", "alpha", "mid", "b", "x"};
    for (const char* k : keys) {
        lua_pushstring(L, k);
        lua_pushboolean(L, 1);
        lua_settableext(L, -3);
    }
    lua_pushnumber(L, 3);
    lua_pushboolean(L, 1);
    lua_settableext(L, -3);
    EXPECT_EQ(2, lua_gettableflags(L, -1));
    lua_setglobal(L, "t");
    // The state is back to 1: the next table is not ordered.
    lua_createtableext(L, 0, 0);
    EXPECT_EQ(3, lua_gettableflags(L, -1));
    lua_pop(L, 1);

    EXPECT_EQ("zeta,alpha,mid,b,x,3", Run("return keys(t)"));
    // A removed key leaves the order; keys added by a script come after the recorded ones.
    EXPECT_EQ("zeta,mid,b,x,3,late", Run("t.alpha = nil t.late = 1 return keys(t)"));
    // Clearing keys while traversing is allowed, as with Lua's next.
    EXPECT_EQ("0", Run("for k in pairs(t) do t[k] = nil end return tostring(#keys(t))"));
    EXPECT_EQ(0, lua_gettop(L));
}

TEST_F(LuaTableExtTest, EachTraversalOfAnOrderedTableKeepsItsOwnPlace) {
    ASSERT_EQ("", Run("t = ordered() { c = 1, b = 2, a = 3 } return ''"));
    struct {
        const char* code;
        const char* expected;
    } cases[] = {
        // a traversal inside another of the same table
        {"local s = '' for k in pairs(t) do for j in pairs(t) do s = s .. k .. j .. ' ' end end return s",
         "cc cb ca bc bb ba ac ab aa "},
        // one left before its end, then a new one
        {"for k in pairs(t) do break end return keys(t)", "c,b,a"},
        // the iterator started again with nil, and called once more after its end
        {"local f, s = pairs(t) local k = f(s) k = f(s, k) local again = f(s) "
         "local last = f(s, f(s, f(s, again))) return k .. again .. tostring(last) .. tostring((f(s, 'a')))",
         "bcnilnil"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, Run(c.code)) << c.code;
}

TEST_F(LuaTableExtTest, OrderedConstructorKeepsWrittenOrder) {
    struct {
        const char* code;
        const char* expected;
    } cases[] = {
        {"return keys(ordered() { zeta = 1, alpha = 2, ['x y'] = 3, 10, mid = 4, [-2] = 5, [0.5] = 6 })",
         "zeta,alpha,x y,1,mid,-2,0.5"},
        {"return keys(ordered() { z = 1; y = 2; x = { b = 1, a = 2 } })", "z,y,x"},
        // nested ordered tables are rewritten independently
        {"return keys(ordered() { q = 1, p = ordered() { d = 1, c = 2 } }.p)", "d,c"},
        // a key computed by an expression follows the listed ones
        {"local k = 'comp' return keys(ordered() { [k] = 1, s = 2, r = 3 })", "s,r,comp"},
        // function bodies inside a value do not end the field
        {"return keys(ordered() { w = function() local a = 1; b = 2 end, v = 1 })", "w,v"},
        {"function Tool(t) t.made = true return t end return keys(ordered() (Tool { n = 1, m = 2 }))",
         "n,m,made"},
        {"Ns = { Tool = function(t) return t end } return keys(ordered() (Ns.Tool { n = 1, m = 2 }))", "n,m"},
        // without the loader's list ordered() still marks the table
        {"local o = ordered() return tostring(o({}) ~= nil)", "true"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, Run(c.code)) << c.code;
}

TEST_F(LuaTableExtTest, RewriteInsertsKeyListsOnly) {
    struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"ordered() { a = 1, 'x', [\"q\\n\"] = 2 }",
         "ordered({\"a\",1,\"q\\010\"}) { a = 1, 'x', [\"q\\n\"] = 2 }"},
        {"ordered()(Tool{a=1})", "ordered({\"a\"})(Tool{a=1})"},
        {"ordered() {}", "ordered({}) {}"},
        {"ordered() { [ [[k\nl]] ] = 1 }", "ordered({\"k\\010l\"}) { [ [[k\nl]] ] = 1 }"},
        // not a constructor, a method, or text inside strings and comments: unchanged
        {"ordered() x", "ordered() x"},
        {"o.ordered() {}", "o.ordered() {}"},
        {"s = 'ordered() {a=1}' -- ordered() {b=1}\n--[[ ordered() {} ]]",
         "s = 'ordered() {a=1}' -- ordered() {b=1}\n--[[ ordered() {} ]]"},
        // an unfinished string ends the rewriting there
        {"ordered() {a=1} x = 'open", "ordered({\"a\"}) {a=1} x = 'open"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, RewriteOrderedText(c.text, std::strlen(c.text))) << c.text;
}

TEST_F(LuaTableExtTest, ErrorAfterRewrittenLinesNamesTheWrittenLine) {
    std::string code = "local t = ordered() {\n a = 1,\n b = ordered() { 'x',\n 'y' },\n}\n\nerror('boom')\n";
    EXPECT_EQ("error: [string \"test\"]:7: boom", Run(code));
    EXPECT_EQ("error: [string \"test\"]:2: '}' expected (to close '{' at line 1) near 'b'",
              Run("local t = ordered() { a = 1\n b = 2 }"));
}

TEST_F(LuaTableExtTest, LoadWithAReaderStopsReadingAtTheFirstError) {
    // read(pieces): loads through a reader that hands out the pieces in turn and then repeats
    // the last one, for at most 1000 reads (a reader that never ends, as far as a correct loader
    // can tell); "END" ends the chunk and "ERROR" raises. Gives the load's result or message and
    // how many reads it took.
    const char* kReadHelper =
        "function read(pieces) local reads = 0 "
        "local f, msg = load(function() reads = reads + 1 if reads > 1000 then return nil end "
        "local p = pieces[reads] if p == nil then p = pieces[#pieces] end if p == 'END' then "
        "return nil elseif p == 'ERROR' then error('reader broke', 0) end return p end, '=chunk') "
        "if f then msg = tostring(f()) end return msg .. ' after ' .. reads end";
    lua_State* stock = luaL_newstate();
    luaL_openlibs(stock);
    for (lua_State* state : {L, stock})
        ASSERT_EQ(0, luaL_loadbuffer(state, kReadHelper, std::strlen(kReadHelper), "read") ||
                         lua_pcall(state, 0, 0, 0));
    auto read = [](lua_State* state, const std::string& pieces) {
        std::string code = "return read({" + pieces + "})";
        if (luaL_dostring(state, code.c_str()) != 0) return std::string("error: ") + lua_tostring(state, -1);
        std::string out = lua_tostring(state, -1);
        lua_pop(state, 1);
        return out;
    };
    struct {
        const char* pieces;
        const char* expected;
    } cases[] = {
        // never ending, not Lua from the first byte
        {"'@@@'", "chunk:1: unexpected symbol near '@' after 1"},
        {"'x = = 1', ' '", "chunk:1: unexpected symbol near '=' after 1"},
        {"'local a = 1\\n', 'return a +', ') '", "chunk:2: unexpected symbol near ')' after 3"},
        // the whole chunk is read when its end decides
        {"'return 1 +', ' 2', 'END'", "3 after 3"},
        {"'return 1 +', ''", "chunk:1: unexpected symbol near '<eof>' after 2"},
        {"'return ', 4, 'END'", "4 after 3"},
        {"'return 1', {}", "[string \"read\"]:1: reader function must return a string after 2"},
        {"'return 1', 'ERROR'", "reader broke after 2"},
        {"string.dump(function() return 'dumped' end), 'END'", "dumped after 1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, read(L, c.pieces)) << c.pieces;
        EXPECT_EQ(c.expected, read(stock, c.pieces)) << c.pieces;
    }
    lua_close(stock);
    // The reader's text still goes through the ordered loader.
    EXPECT_EQ("b,a after 3", Run("return read({'return keys(ordered() ', '{ b = 1, a = 2 })', 'END'})"));
}

TEST_F(LuaTableExtTest, ProtectedRunCatchesErrorsAndExits) {
    auto raise = [](lua_State* L, void*) {
        lua_pushliteral(L, "bad thing");
        lua_throw(L);
    };
    EXPECT_NE(0, lua_runprotected(L, raise, nullptr));
    EXPECT_STREQ("bad thing", lua_tostring(L, -1));
    lua_pop(L, 1);

    int ran = 0;
    auto quit = [](lua_State* L, void* ud) {
        ++*static_cast<int*>(ud);
        lua_throwexit(L);
    };
    EXPECT_EQ(0, lua_runprotected(L, quit, &ran));
    EXPECT_EQ(1, ran);
    EXPECT_EQ(0, lua_gettop(L));

    // A script ended through the sentinel returns normally, with nil results.
    lua_pushcfunction(L, [](lua_State* L) -> int { lua_throwexit(L); });
    lua_setglobal(L, "exit");
    EXPECT_EQ("nil", Run("exit() return 'not reached'"));
    EXPECT_EQ("error: [string \"test\"]:1: real", Run("error('real')"));
    EXPECT_EQ(0, lua_gettop(L));
}

TEST_F(LuaTableExtTest, OpenedBaseFunctions) {
    EXPECT_EQ("function function function",
              Run("return type(_ALERT)..' '..type(sethashstate)..' '..type(lpeg.match)"));
    EXPECT_EQ("b,a", Run("local t = ordered() { b = 1, a = 2 } local s = '' local k, v = next(t) "
                         "s = k k = next(t, k) return s..','..k"));
    EXPECT_EQ("error: [string \"test\"]:1: bad argument #1 to 'pairs' (table expected, got number)",
              Run("return pairs(5)"));
}

} // namespace
