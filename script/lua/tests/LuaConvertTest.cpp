/*
 * Checks that values survive the way between Lua and ScriptVal: scalars, strings, memory blocks,
 * code, tables with their flags and constructor names, and reply values. The fixture gives each
 * test a fresh Lua state, and its helpers work on that state's stack. Convert takes a Lua
 * expression to a ScriptVal, Push brings a ScriptVal back as a global, and Eval and Keys turn
 * either side into text to compare. The last test needs no Lua state and checks what
 * ReturnCustomData puts into a reply.
 */
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptVal.h"
#include "script/core/TableEntry.h"
#include "script/lua/LuaConvert.h"
#include "script/lua/LuaOpen.h"
#include "script/lua/LuaOrderedLoader.h"
#include "script/lua/LuaTableExt.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

namespace {

class LuaConvertTest : public ::testing::Test {
protected:
    void SetUp() override {
        L = luaL_newstate();
        OpenAllLibs(L);
        // The global keys(t) joins the keys in the order pairs yields them, so a test can check
        // the order as Lua sees it.
        ASSERT_EQ(
            0, luaL_dostring(L, "function keys(t) local s = {} for k in pairs(t) do s[#s + 1] = tostring(k) "
                                "end return table.concat(s, ',') end"));
    }
    void TearDown() override { lua_close(L); }

    // Converts the value of a Lua expression. Returns "error: message" when FromLua raised.
    std::string Convert(const char* expression, ScriptVal& out, FromLuaFn fn = nullptr,
                        bool destructive = false) {
        std::string code = std::string("return ") + expression;
        EXPECT_EQ(0, lua_loadordered(L, code.data(), code.size(), "test")) << lua_tostring(L, -1);
        EXPECT_EQ(0, lua_pcall(L, 0, 1, 0)) << lua_tostring(L, -1);
        struct Call {
            ScriptVal* out;
            FromLuaFn fn;
            bool destructive;
        } call{&out, fn, destructive};
        // FromLua reports unsupported values by raising a Lua error, so it runs inside a C
        // function under lua_pcall, which turns the error into a status. The lambda must not
        // capture anything to serve as a lua_CFunction, so its parameters travel in the Call
        // struct through a light userdata.
        lua_pushcfunction(L, [](lua_State* L) -> int {
            auto* call = static_cast<Call*>(lua_touserdata(L, 2));
            lua_pushboolean(L, FromLua(L, 1, *call->out, call->fn, nullptr, call->destructive));
            return 1;
        });
        // The function has to lie below its arguments: the value moves up to become argument 1,
        // and the pointer pushed next is argument 2.
        lua_insert(L, -2);
        lua_pushlightuserdata(L, &call);
        std::string result;
        if (lua_pcall(L, 2, 1, 0) != 0)
            result = std::string("error: ") + lua_tostring(L, -1);
        else
            result = lua_toboolean(L, -1) ? "ok" : "failed";
        // Clears the whole stack, not just what was pushed here, so a caller cannot keep stack
        // values across a call to Convert.
        lua_settop(L, 0);
        return result;
    }

    // Pushes v and stores it in the global name.
    void Push(const char* name, ScriptVal& v) {
        int top = lua_gettop(L);
        ASSERT_TRUE(ToLua(nullptr, L, v));
        ASSERT_EQ(top + 1, lua_gettop(L));
        lua_setglobal(L, name);
    }

    std::string Eval(const char* expression) {
        std::string code = std::string("return ") + expression;
        if (luaL_dostring(L, code.c_str()) != 0) {
            std::string msg = lua_tostring(L, -1);
            lua_pop(L, 1);
            return "error: " + msg;
        }
        // lua_tostring gives null for booleans, tables and nil alike, and all of them would read
        // as "nil" here. Expressions that may yield such values therefore call tostring
        // themselves.
        const char* s = lua_tostring(L, -1);
        // Copied before the pop, because Lua owns the characters and may collect them once the
        // value is off the stack.
        std::string out = s ? s : "nil";
        lua_pop(L, 1);
        return out;
    }

    static std::string Keys(const ScriptVal& t) {
        std::string s;
        // A null entry starts the walk, and NextKey moves it on until it returns false. The keys
        // come in the ScriptVal's own order, which can differ from that of pairs.
        TableEntry* e = nullptr;
        while (t.NextKey(e)) {
            if (!s.empty()) s += ",";
            const ScriptVal& k = e->GetKey();
            s += k.IsNumber() ? std::to_string(static_cast<int>(k.ToNumber())) : k.ToString("?");
        }
        return s;
    }

    lua_State* L = nullptr;
};

TEST_F(LuaConvertTest, TablesFromLua) {
    ScriptVal v;
    ASSERT_EQ("ok",
              Convert("(function() local t = {} t[3] = 1 t.x = 1 t[1] = 1 t[2] = 1 return t end)()", v));
    // The keys were set in the order 3, x, 1, 2, yet the number keys come first and ascending.
    EXPECT_EQ("1,2,3,x", Keys(v));
    // A script-made table is neither ordered nor one-line, and writes number keys positionally.
    EXPECT_EQ(0u, v.GetFlags(0xFFFFFF00u));

    ASSERT_EQ("ok", Convert("ordered() { z = 1, [2] = 2, a = 3, m = { 1 }, [1] = 4 }", v));
    // Even in an ordered table the number keys lead; only the text keys keep the order they were
    // written in, z, a, m.
    EXPECT_EQ("1,2,z,a,m", Keys(v));
    EXPECT_EQ(SVF_Ordered, v.GetFlags(0xFFFFFF00u));

    // __ctor and __flags describe the table and do not become entries, so "a" is the only key
    // left. 4352 is 0x1100, and the mask leaves out the low eight bits.
    ASSERT_EQ("ok", Convert("{ __ctor = 'Tool', __flags = 4352, a = 1 }", v));
    EXPECT_STREQ("Tool", v.GetConstructor());
    EXPECT_EQ(0x1100u, v.GetFlags(0xFFFFFF00u));
    EXPECT_EQ("a", Keys(v));
    // Values of the wrong type are ignored without an error, and the two fields still do not show
    // up as entries.
    ASSERT_EQ("ok", Convert("{ __ctor = {}, __flags = 'x', a = 1 }", v));
    EXPECT_EQ(nullptr, v.GetConstructor());
    EXPECT_EQ("a", Keys(v));
    // The text form writes the name as code: only an identifier (dotted or not) is taken.
    ASSERT_EQ("ok", Convert("{ __ctor = 12 }", v));
    EXPECT_EQ(nullptr, v.GetConstructor());
    ASSERT_EQ("ok", Convert("{ __ctor = 'Ns.Tool' }", v));
    EXPECT_STREQ("Ns.Tool", v.GetConstructor());

    // Destructive mode empties the Lua tables, nested ones included.
    ASSERT_EQ(0, luaL_dostring(L, "src = { a = 1, b = { c = 2 } } inner = src.b"));
    ASSERT_EQ("ok", Convert("src", v, nullptr, true));
    EXPECT_EQ(2, v["b"]["c"].ToNumber());
    // keys returns a string, so # gives its length, which is 0 when the table is empty. The global
    // inner holds the nested table, so its emptying stays visible after src has lost the field b.
    EXPECT_EQ("0 0", Eval("tostring(#keys(src)) .. ' ' .. tostring(#keys(inner))"));
}

TEST_F(LuaConvertTest, ScalarsStringsBlocksAndCode) {
    ScriptVal v;
    ASSERT_EQ("ok", Convert("'abc'", v));
    EXPECT_STREQ("abc", v.ToString());
    ASSERT_EQ("ok", Convert("'\\255x'", v));
    EXPECT_TRUE(v.IsString());
    // A zero byte turns the string into a memory block of 2 + 1 + 2 = 5 bytes, while the high byte
    // in the case before leaves it a string.
    ASSERT_EQ("ok", Convert("'ab\\0cd'", v));
    ASSERT_TRUE(v.IsMemBlock());
    EXPECT_EQ(5u, v.ToMemBlock().size);
    ASSERT_EQ("ok", Convert("HexData('01 02')", v));
    ASSERT_TRUE(v.IsMemBlock());
    EXPECT_EQ(2, static_cast<const unsigned char*>(v.ToMemBlock().data)[1]);
    // A C function converts to nil without failing, while a function written in Lua becomes code.
    ASSERT_EQ("ok", Convert("print", v));
    EXPECT_TRUE(v.IsNil());
    ASSERT_EQ("ok", Convert("function() return 7, 8 end", v));
    ASSERT_TRUE(v.IsCode());

    // Code runs on the way back and leaves its results; inside a table an entry takes the first.
    EXPECT_TRUE(ToLua(nullptr, L, v));
    ASSERT_EQ(2, lua_gettop(L));
    EXPECT_EQ(8, lua_tonumber(L, 2));
    lua_settop(L, 0);
    ScriptVal t(SVT_Table);
    t["c"] = v;
    // The code "return" is 6 characters long and yields no result, so its entry reads as nil.
    t["d"] = ScriptVal(static_cast<const void*>("return"), 6u, 0u);
    Push("t", t);
    EXPECT_EQ("7 nil", Eval("tostring(t.c) .. ' ' .. tostring(t.d)"));

    unsigned char bytes[] = {1, 2, 255};
    MemBlock raw;
    raw.data = bytes;
    raw.size = 3;
    ScriptVal block(raw);
    Push("b", block);
    // Bytes are indexed from 1 in Lua, so b[3] is the last one, 255.
    EXPECT_EQ("MemBlock (3 bytes) 255", Eval("tostring(b) .. ' ' .. b[3]"));
}

TEST_F(LuaConvertTest, FailingCodeGoesToAlertOrTheLog) {
    ScriptVal bad(static_cast<const void*>("error('x')"), 10u, 0u);
    ASSERT_EQ(0, luaL_dostring(L, "function _ALERT(m) alerted = m end"));
    int top = lua_gettop(L);
    // Failing code still counts as converted: ToLua returns true, pushes nothing and hands the
    // message to the global _ALERT.
    EXPECT_TRUE(ToLua(nullptr, L, bad));
    EXPECT_EQ(top, lua_gettop(L));
    EXPECT_EQ("[string \"<code>\"]:1: x", Eval("alerted"));

    // Without _ALERT the same message goes to stderr, with "ERROR: " in front and a line break at
    // the end.
    ASSERT_EQ(0, luaL_dostring(L, "_ALERT = nil"));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(ToLua(nullptr, L, bad));
    EXPECT_EQ("ERROR: [string \"<code>\"]:1: x\n", testing::internal::GetCapturedStderr());
    EXPECT_EQ(top, lua_gettop(L));
}

// The runtime does not check precompiled code: a code value runs as text, or as a chunk this
// process dumped itself, never as precompiled bytes from anywhere else.
TEST_F(LuaConvertTest, CodeValuesRunAsTextOrAsOwnDumps) {
    ASSERT_EQ(0, luaL_dostring(L, "function _ALERT(m) alerted = m end"));
    ScriptVal own;
    ASSERT_EQ("ok", Convert("function() return 7 end", own));
    // The length is passed along because a dump is binary and may contain zero bytes.
    std::string bytes(static_cast<const char*>(own.ToCodePtr()), own.ToCodeLen());
    ASSERT_EQ(LUA_SIGNATURE[0], bytes[0]);
    std::string damaged = bytes;
    // Starting at byte 12 leaves the signature intact, so the damaged copy is still taken for a
    // binary chunk. XOR with a nonzero value changes every byte it touches.
    for (size_t i = 12; i < damaged.size(); i += 5)
        damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
    // The second case puts the dumped bytes into a new value and still gets 7, so recognition does
    // not depend on the original ScriptVal. The damaged copy is refused with an alert, and its
    // entry reads as nil.
    struct {
        ScriptVal code;
        const char* result;
        const char* alert;
    } cases[] = {
        {own, "7", "nil"},
        {ScriptVal(static_cast<const void*>(bytes.data()), static_cast<uint32_t>(bytes.size()), 0u), "7",
         "nil"},
        {ScriptVal(static_cast<const void*>(damaged.data()), static_cast<uint32_t>(damaged.size()), 0u),
         "nil", "<code>: attempt to load a binary chunk"},
        {ScriptVal(static_cast<const void*>("return 8"), 8u, 0u), "8", "nil"},
    };
    for (auto& c : cases) {
        // Cleared for each case, so that an alert from an earlier one cannot satisfy or spoil the
        // check.
        ASSERT_EQ(0, luaL_dostring(L, "alerted = nil"));
        ScriptVal t(SVT_Table);
        t["c"] = c.code;
        Push("t", t);
        EXPECT_EQ(c.result, Eval("tostring(t.c)"));
        EXPECT_EQ(c.alert, Eval("tostring(alerted)"));
    }
}

TEST_F(LuaConvertTest, TablesToLuaAndBack) {
    ScriptVal t(SVT_Table);
    t.SetFlags(SVF_OneLine);
    t.SetConstructor("Tool");
    t["a"] = 1;
    Push("t", t);
    EXPECT_EQ("Tool", Eval("t.__ctor"));
    lua_getglobal(L, "t");
    EXPECT_EQ(LUA_TABLEFLAG_UNORDERED | LUA_TABLEFLAG_POSITIONAL | LUA_TABLEFLAG_ONELINE,
              lua_gettableflags(L, -1));
    lua_pop(L, 1);
    // The one-line flag fits into the Lua table's own flags, checked above, so no __flags field is
    // written.
    EXPECT_EQ("nil", Eval("t.__flags"));
    ScriptVal back;
    ASSERT_EQ("ok", Convert("t", back));
    EXPECT_STREQ("Tool", back.GetConstructor());
    EXPECT_EQ(SVF_OneLine, back.GetFlags(0xFFFFFF00u));
    EXPECT_EQ("a", Keys(back));

    ScriptVal flagged(SVT_Table);
    flagged.SetFlags(SVF_OneLine | 0x1000 | SVF_ReadOnly);
    Push("f", flagged);
    // 4352 is 0x1100, the one-line flag together with 0x1000. The extra bit brings in the __flags
    // field, and the read-only flag is not passed on.
    EXPECT_EQ("4352", Eval("f.__flags"));
    ScriptVal plain(SVT_Table);
    plain.SetFlags(SVF_Float | SVF_ReadOnly);
    ASSERT_EQ(0, luaL_dostring(L, "sethashstate(0)")); // left pending by a script: must not order p
    Push("p", plain);
    EXPECT_EQ("nil", Eval("p.__flags"));
    lua_getglobal(L, "p");
    // The positional flag is missing here, unlike for t above, whose value does not carry
    // SVF_Float.
    EXPECT_EQ(LUA_TABLEFLAG_UNORDERED, lua_gettableflags(L, -1));
    lua_pop(L, 1);

    ScriptVal ordered(SVT_Table);
    ordered.SetFlags(SVF_Ordered);
    ordered["zeta"] = 1;
    ordered["alpha"] = 2;
    ordered["mid"] = 3;
    ordered[4] = 4;
    Push("o", ordered);
    // Lua sees the order in which the entries were added, with 4 last. Converted back, the number
    // key moves to the front while the text keys keep their order.
    EXPECT_EQ("zeta,alpha,mid,4", Eval("keys(o)"));
    ASSERT_EQ("ok", Convert("o", back));
    EXPECT_EQ(SVF_Ordered, back.GetFlags(0xFFFFFF00u));
    EXPECT_EQ("4,zeta,alpha,mid", Keys(back));

    ScriptVal args(SVT_Args);
    args[0] = "name";
    args[1] = 5;
    Push("a", args);
    EXPECT_EQ("name 5", Eval("a[0] .. ' ' .. a[1]"));
    ASSERT_EQ("ok", Convert("a", back));
    EXPECT_TRUE(back.IsTable());
}

TEST_F(LuaConvertTest, UnconvertibleValuesAndCycles) {
    ScriptVal v;
    EXPECT_EQ("error: Unsupported type for custom data!", Convert("coroutine.create(function() end)", v));
    EXPECT_EQ("error: Unsupported type for custom data!", Convert("{ a = { b = newproxy() } }", v));
    // The table contains itself through t.a.back. The conversion has to end with an error here
    // instead of recursing without end.
    EXPECT_EQ("error: Unsupported type for custom data!",
              Convert("(function() local t = { a = {} } t.a.back = t return t end)()", v));
    EXPECT_EQ("error: Unsupported type for custom data!",
              Convert("(function() local t = {} t[t] = 1 return t end)()", v));
    // A table reached twice without a cycle converts twice.
    ASSERT_EQ("ok", Convert("(function() local s = { 1 } return { a = s, b = { s } } end)()", v));
    // b holds s as its first element, so the 1 inside s is found at b[1][1].
    EXPECT_EQ(1, v["b"][1][1].ToNumber());
    EXPECT_EQ(1, v["a"][1].ToNumber());

    // An index above the top.
    lua_pushcfunction(L, [](lua_State* L) -> int {
        ScriptVal out;
        // The function is called without arguments, so index 3 lies above the top of its stack.
        FromLua(L, 3, out);
        return 0;
    });
    EXPECT_NE(0, lua_pcall(L, 0, 0, 0));
    EXPECT_STREQ("Unsupported type for custom data!", lua_tostring(L, -1));
    lua_settop(L, 0);

    // A hook converts what the library cannot.
    FromLuaFn hook = [](lua_State* L, int index, ScriptVal& out, void*) {
        if (lua_type(L, index) != LUA_TUSERDATA) return false;
        out = 42;
        return true;
    };
    ASSERT_EQ("ok", Convert("{ a = newproxy() }", v, hook));
    EXPECT_EQ(42, v["a"].ToNumber());
    // A hook that raises: the error reaches the caller after the conversion has cleaned up.
    FromLuaFn refuse = [](lua_State* L, int index, ScriptVal&, void*) {
        if (lua_type(L, index) == LUA_TUSERDATA) {
            lua_pushliteral(L, "refused");
            lua_error(L);
        }
        return false;
    };
    EXPECT_EQ("error: refused", Convert("{ 1, 2, x = { 3, y = { newproxy() } } }", v, refuse));
}

TEST_F(LuaConvertTest, ReplyValues) {
    // Return values live under negative keys: -1 is the first and -3 the third. The unset -2
    // becomes nil to keep the positions, the count is 3, and the argument under key 1 is not
    // returned.
    ScriptVal reply(SVT_Args);
    reply[-1] = "first";
    reply[-3] = 3;
    reply[1] = "argument";
    EXPECT_EQ(3, ToLuaRet(nullptr, L, reply));
    ASSERT_EQ(3, lua_gettop(L));
    EXPECT_STREQ("first", lua_tostring(L, 1));
    EXPECT_TRUE(lua_isnil(L, 2));
    EXPECT_EQ(3, lua_tonumber(L, 3));
    lua_settop(L, 0);
    // Neither a table without negative keys nor a plain number yields return values, and nothing
    // may be left on the stack.
    ScriptVal none(SVT_Table);
    none["x"] = 1;
    EXPECT_EQ(0, ToLuaRet(nullptr, L, none));
    ScriptVal number = 5;
    EXPECT_EQ(0, ToLuaRet(nullptr, L, number));
    EXPECT_EQ(0, lua_gettop(L));
}

TEST_F(LuaConvertTest, FlauntTable) {
    ASSERT_EQ(0, luaL_dostring(L, "lib = { one = 1, two = 2 }"));
    // With a field name only that field of lib becomes a global, so two is still nil. A null name
    // brings over the rest.
    EXPECT_TRUE(lw_flaunttable(L, "lib", "one"));
    EXPECT_EQ("1 nil", Eval("tostring(one) .. ' ' .. tostring(two)"));
    EXPECT_TRUE(lw_flaunttable(L, "lib", nullptr));
    EXPECT_EQ("2", Eval("two"));
    // A missing table is not a failure, and the stack has to be as empty as before.
    EXPECT_TRUE(lw_flaunttable(L, "missing", nullptr));
    EXPECT_EQ(0, lua_gettop(L));
}

} // namespace

namespace {

TEST(ReturnCustomDataTest, PathsAndKeyLists) {
    // "info" is added before 3, and the key list expected for a null path keeps this order. A path
    // with dots steps into nested tables, and a step that finds nothing gives no reply.
    ScriptVal data(SVT_Table);
    data["name"] = "shot";
    data["info"] = ScriptVal(SVT_Table);
    data["info"]["frames"] = 24;
    data[3] = true;
    struct {
        const char* path;
        const char* text; // the reply's return values as text, or "" for none
    } cases[] = {
        {"name", "\"shot\""},
        {"info.frames", "24"},
        {"info.missing", ""},
        {"nothing.at.all", ""},
        {nullptr, "{\n\t\"name\",\n\t\"info\",\n\t3,\n}"},
    };
    for (const auto& c : cases) {
        // A new ScriptArgs for each case keeps an earlier reply from being read as the current
        // one.
        ScriptArgs args;
        ReturnCustomData(args, c.path, data);
        // Key -1 is the first return value. Nil there means that none was given, and text then
        // stays empty.
        const ScriptVal& first = args.FindKeyConst(-1);
        std::string text;
        if (!first.IsNil()) {
            // ToTextLen supplies the size of the buffer that ToText fills, so both calls must use
            // the same second argument.
            text.resize(first.ToTextLen(0));
            first.ToText(text.data(), 0);
        }
        EXPECT_EQ(c.text, text) << (c.path ? c.path : "(no path)");
    }
    ScriptArgs args;
    ScriptVal notTable = 5;
    // Data that is not a table has no keys to list, so a null path leaves the reply without a
    // value.
    ReturnCustomData(args, nullptr, notTable);
    EXPECT_TRUE(args.FindKeyConst(-1).IsNil());
}

} // namespace
