// Lua states of the host: the console print, the global readers, object binding, the error
// report of RunString and the watch values' text form of userdata.
#include "script/core/ScriptVal.h"
#include "scripting/LuaScriptState.h"
#include "scripting/tests/RunsTestSupport.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <regex>
#include <string>
#include <vector>

using runstest::ConsoleReader;
using Pieces = std::vector<std::string>;

namespace {

// Each test works on a Lua state of its own. NewState hands back a base class pointer, which the
// fixture casts and owns from then on.
class LuaStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        state.reset(static_cast<orvel::LuaScriptState*>(language.NewState()));
        // A fatal failure in SetUp makes gtest skip the test body, so the tests use state without
        // checking it again.
        ASSERT_NE(state, nullptr);
    }
    // Declared before state, and so destroyed after it: the language object outlives the state it
    // made.
    orvel::LuaScriptLanguage language;
    std::unique_ptr<orvel::LuaScriptState> state;
    ConsoleReader console;
};

// The tab belongs to the piece of the argument that follows it, and the line break is a piece of
// its own, so print() without arguments still gives one piece.
TEST_F(LuaStateTest, PrintAppendsOnePiecePerArgumentAndTheLineBreak) {
    struct Case {
        const char* text;
        Pieces pieces;
    } cases[] = {
        {"print('abc', 1)", {"abc", "\t1", "\n"}},
        {"print()", {"\n"}},
        {"print(nil)", {"nil", "\n"}},
        {"print(true, 'a b', 2.5)", {"true", "\ta b", "\t2.5", "\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        state->RunString(c.text);
        EXPECT_EQ(console.Take(), c.pieces);
    }
}

// __tostring returns a number here, which print refuses. As the arguments go out one by one,
// "first" is already on the console, without a line break, when the error is raised.
TEST_F(LuaStateTest, PrintRefusesATostringThatIsNoString) {
    state->RunString("local t = setmetatable({}, {__tostring = function() return 5 end})\n"
                     "local ok, message = pcall(print, 'first', t)\n"
                     "print(ok, message)");
    // The argument before the bad one was printed; the error is the one message.
    EXPECT_EQ(console.Take(),
              (Pieces{"first", "false", "\t'tostring' must return a string to 'print'", "\n"}));
}

// A null report means that nothing may be printed: exit() is no error, and returned values are
// dropped. The empty stack is checked in every case, so neither an error object nor a result may
// stay behind.
TEST_F(LuaStateTest, RunStringReportsErrorsWithoutLineBreakAndEmptiesTheStack) {
    struct Case {
        const char* text;
        const char* report;
    } cases[] = {
        {"error('boom', 0)", "Error: boom"},
        {"local = 1", "Error: [string \"local = 1\"]:1: '<name>' expected near '='"},
        {"error({})", "Error: (error object is a table value)"},
        {"exit()", nullptr},
        {"return 1, 2, 3", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        state->RunString(c.text);
        EXPECT_EQ(console.Take(), c.report ? Pieces{c.report} : Pieces{});
        EXPECT_EQ(lua_gettop(state->GetLuaState()), 0);
    }
}

TEST_F(LuaStateTest, GlobalTypeAndGetGlobalWalkDottedNames) {
    state->RunString("t = {n = 2, s = 'x', b = false, inner = {f = print}}\n"
                     "odd = setmetatable({}, {__index = function() error('no') end})");
    // The cases fix the type codes: 1 number, 2 string, 3 boolean, 4 table, 5 function, and 0 for
    // nothing found. Indexing into a number and an __index that raises an error both give 0
    // instead of an error.
    struct Case {
        const char* name;
        int type;
    } cases[] = {
        {"string.format", 5}, {"undefinedName", 0}, {"t", 4},           {"t.n", 1},        {"t.s", 2},
        {"t.b", 3},           {"t.inner.f", 5},     {"t.missing.x", 0}, {"t.n.deeper", 0}, {"odd.key", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(state->GlobalType(c.name), c.type);
    }
    ScriptVal value;
    ASSERT_TRUE(state->GetGlobal("t.n", value));
    EXPECT_EQ(value.ToNumber(), 2);
    ASSERT_TRUE(state->GetGlobal("t.s", value));
    EXPECT_STREQ(value.ToString(), "x");
    EXPECT_FALSE(state->GetGlobal("nothing.here", value));
    EXPECT_FALSE(state->GetGlobal("odd.key", value));
    // The failed lookups above must also take their intermediate values off the stack.
    EXPECT_EQ(lua_gettop(state->GetLuaState()), 0);
}

TEST_F(LuaStateTest, SetGlobalNewModuleBindObjectAndCall) {
    state->SetGlobal("flag", ScriptVal(true));
    state->NewModule("mod");
    state->RunString("bound = 1");
    // Binding object 0 returns 0 and replaces the earlier value 1, so show prints nil for bound.
    EXPECT_EQ(state->BindObject("bound", 0), 0);
    state->RunString("function show(a, b) print(type(flag), type(mod), bound, a, b) end");
    // The arguments are Lua expressions, not plain texts: "2 + 3" arrives as 5, and a string needs
    // its own quotes.
    state->Call("show", "'text'", "2 + 3");
    EXPECT_EQ(console.TakeText(), "boolean\ttable\tnil\ttext\t5\n");
    // A long argument is passed whole.
    const std::string longText = "'" + std::string(5000, 'z') + "'";
    state->RunString("function len(s) print(#s) end");
    state->Call("len", longText);
    EXPECT_EQ(console.TakeText(), "5000\n");
}

// Without a metatable the text is the address as 16 upper-case hexadecimal digits; with __tostring
// it is that function's result.
TEST_F(LuaStateTest, UserdataWatchTextUsesTostringOrTheAddress) {
    lua_State* L = state->GetLuaState();
    lua_newuserdata(L, 8);
    ScriptVal plain;
    ASSERT_TRUE(orvel::LuaToStringConverter(L, -1, plain, nullptr));
    EXPECT_TRUE(std::regex_match(plain.ToString(""), std::regex("userdata: [0-9A-F]{16}")))
        << plain.ToString("");
    lua_newtable(L);
    lua_pushcfunction(L, [](lua_State* inner) {
        lua_pushliteral(inner, "described");
        return 1;
    });
    lua_setfield(L, -2, "__tostring");
    // This pops the metatable, so the userdata is on top again and index -1 below means it.
    lua_setmetatable(L, -2);
    ScriptVal described;
    ASSERT_TRUE(orvel::LuaToStringConverter(L, -1, described, nullptr));
    EXPECT_STREQ(described.ToString(), "described");
    lua_pushnumber(L, 1);
    // A number is not userdata, and the converter declines it.
    EXPECT_FALSE(orvel::LuaToStringConverter(L, -1, described, nullptr));
    lua_settop(L, 0);
}

} // namespace
