/*
 * Checks how values move between separate Lua states. Most tests leave a value on the source
 * stack, copy it, store the copy as a global in the destination and let Lua code there turn it
 * into text to compare. The fixture supplies one source state and a small worker array, so a
 * single copy and a group copy can run on the same input. Framework objects are followed through
 * push and release counts that are static, hence shared by the states and reset before each
 * fixture test. The byte buffer with its writer is tested without any state.
 */
#include "script/lua/LuaClassType.h"
#include "script/lua/LuaCopy.h"
#include "script/lua/LuaOpen.h"
#include "script/lua/LuaType.h"
#include "script/testing/CountingLuaType.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

namespace {

CountingLuaType g_Counting("CopyProbe", &g_LuaType_LuaClass, nullptr, nullptr, 0, 0);

// The caller owns the returned state and must close it. Closing also collects its userdata, which
// the release counts in the framework object test depend on.
lua_State* NewState() {
    lua_State* L = luaL_newstate();
    OpenAllLibs(L);
    g_Counting.lw_register(L);
    return L;
}

// Runs code in L and returns the string it returns (or "error: ...").
std::string Eval(lua_State* L, const char* code) {
    int top = lua_gettop(L);
    // Loading and running both leave their message on top of the stack when they fail, so one
    // branch can serve both.
    if (luaL_loadstring(L, code) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        std::string message = std::string("error: ") + lua_tostring(L, -1);
        lua_settop(L, top);
        return message;
    }
    const char* s = lua_tostring(L, -1);
    // The text is copied before the stack is reset, because Lua may free a string that is no
    // longer referenced. Values that lua_tostring cannot convert, such as booleans and tables,
    // also read as "(nil)", which is why some test code appends '' or calls show.
    std::string result = s ? s : "(nil)";
    lua_settop(L, top);
    return result;
}

// Pushes the value of a Lua expression.
void PushExpr(lua_State* L, const char* expression) {
    std::string code = std::string("return ") + expression;
    // On success the value stays on the stack for the caller to remove. A failing ASSERT leaves
    // this helper only, not the test that called it.
    ASSERT_EQ(0, luaL_dostring(L, code.c_str())) << lua_tostring(L, -1);
}

class LuaCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        from = NewState();
        for (auto& w : workers)
            w.L = NewState();
        to = workers[0].L;
        CountingLuaType::ResetCounts();
    }
    void TearDown() override {
        lua_close(from);
        for (auto& w : workers)
            lua_close(w.L);
    }

    lua_State* from = nullptr;
    // Another name for the state of workers[0], which TearDown closes through the array; closing
    // it here as well would close it twice.
    lua_State* to = nullptr;
    lwmp_ThreadData workers[2]{};
};

// A serialiser of plain values, defined in each state that checks a copy.
const char kShow[] = R"(
function show(v, depth)
  depth = depth or 0
  if depth > 5 then return '...' end
  local t = type(v)
  if t == 'string' then return string.format('%q', v) end
  if t ~= 'table' then return tostring(v) end
  local keys = {}
  for k in pairs(v) do keys[#keys + 1] = k end
  table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
  local parts = {}
  for _, k in ipairs(keys) do parts[#parts + 1] = show(k, depth + 1) .. '=' .. show(v[k], depth + 1) end
  return '{' .. table.concat(parts, ',') .. '}'
end)";

// Keys are sorted by their text, so {a = {1, 2}, [3] = 'x', [true] = false} shows 3, then "a",
// then true. The string with an embedded zero arrives as "ab": the copy ends at the zero byte.
TEST_F(LuaCopyTest, PlainValuesTablesAndFunctions) {
    ASSERT_EQ(0, luaL_dostring(to, kShow));
    struct {
        const char* expression;
        const char* shown; // show() of the copy, stored as global v
    } cases[] = {
        {"nil", "nil"},
        {"true", "true"},
        {"2.5", "2.5"},
        {"'ab\\0cd'", "\"ab\""},
        {"{a = {1, 2}, [3] = 'x', [true] = false}", "{3=\"x\",\"a\"={1=1,2=2},true=false}"},
        {"coroutine.create(function() end)", "nil"},
        {"io.stdout", "nil"},                       // foreign userdata
        {"{k = io.stdout, [io.stdout] = 1}", "{}"}, // a key that copies as nil drops its pair
    };
    for (const auto& c : cases) {
        PushExpr(from, c.expression);
        int top = lua_gettop(from);
        copy_lua_value(from, to);
        EXPECT_EQ(top, lua_gettop(from)) << c.expression;
        // This pops the copy, so the empty destination stack checked after the loop proves that
        // each case pushed exactly one value, even where the copy is nil.
        lua_setglobal(to, "v");
        EXPECT_EQ(c.shown, Eval(to, "return show(v)")) << c.expression;
        lua_settop(from, 0);
    }
    EXPECT_EQ(0, lua_gettop(to));
}

TEST_F(LuaCopyTest, FunctionsArriveWithoutUpvaluesInTheDestinationGlobals) {
    ASSERT_EQ(0, luaL_dostring(from, "local up = 5; g = 'master'; f = {fn = function(a) return (up or 'no "
                                     "up') .. ':' .. a .. ':' .. g end}"));
    lua_getglobal(from, "f");
    copy_lua_value(from, to);
    lua_setglobal(to, "f");
    // Set after the copy was made: the function looks g up when it is called, so it finds 'worker'
    // and not the source's 'master', while its upvalue reads as nil and gives "no up".
    ASSERT_EQ(0, luaL_dostring(to, "g = 'worker'"));
    EXPECT_EQ("no up:1:worker", Eval(to, "return f.fn(1)"));
    // A native function becomes a function without statements.
    lua_settop(from, 0);
    lua_getglobal(from, "print");
    copy_lua_value(from, to);
    ASSERT_TRUE(lua_isfunction(to, -1));
    EXPECT_FALSE(lua_iscfunction(to, -1));
    EXPECT_EQ(0, lua_pcall(to, 0, LUA_MULTRET, 0));
    EXPECT_EQ(0, lua_gettop(to));
}

TEST_F(LuaCopyTest, CyclesCopyAsNilOnlyWhereTheyCloseTheLoop) {
    ASSERT_EQ(0, luaL_dostring(to, kShow));
    // shared is reached twice but never through itself: both places get a copy.
    ASSERT_EQ(
        0, luaL_dostring(from, "shared = {1}; t = {a = shared, b = shared, n = {}}; t.self = t; t.n.up = t"));
    lua_getglobal(from, "t");
    copy_lua_value(from, to);
    lua_setglobal(to, "v");
    // The keys self and n.up are missing because a nil value removes the pair, which leaves n as
    // an empty table.
    EXPECT_EQ("{\"a\"={1=1},\"b\"={1=1},\"n\"={}}", Eval(to, "return show(v)"));
    lua_settop(from, 0);
    lua_getglobal(from, "t");
    copy_lua_value_mt(from, workers, 2);
    for (auto& w : workers) {
        lua_setglobal(w.L, "v");
        ASSERT_EQ(0, luaL_dostring(w.L, kShow));
        EXPECT_EQ("{\"a\"={1=1},\"b\"={1=1},\"n\"={}}", Eval(w.L, "return show(v)"));
    }
    EXPECT_EQ(1, lua_gettop(from));
}

TEST_F(LuaCopyTest, WorkersGetIndependentTables) {
    ASSERT_EQ(0, luaL_dostring(from, "t = {a = {1, 2}}"));
    lua_getglobal(from, "t");
    copy_lua_value_mt(from, workers, 2);
    EXPECT_EQ(1, lua_gettop(from));
    for (auto& w : workers)
        lua_setglobal(w.L, "t");
    // Writing through one worker shows whether tables are shared: the other worker and the source
    // must still read 1.
    ASSERT_EQ(0, luaL_dostring(workers[0].L, "t.a[1] = 99"));
    EXPECT_EQ("99", Eval(workers[0].L, "return t.a[1] .. ''"));
    EXPECT_EQ("1,2", Eval(workers[1].L, "return t.a[1] .. ',' .. t.a[2]"));
    EXPECT_EQ("1", Eval(from, "return t.a[1] .. ''"));

    // A count of 0 pushes nothing anywhere.
    copy_lua_value_mt(from, workers, 0);
    for (auto& w : workers)
        EXPECT_EQ(0, lua_gettop(w.L));
    EXPECT_EQ(1, lua_gettop(from));
}

TEST_F(LuaCopyTest, FrameworkObjects) {
    int object = 0;
    g_Counting.lw_push(from, &object);
    EXPECT_EQ(1, CountingLuaType::s_Pushes);

    // Into a state that already holds the object: the same userdata, no new count.
    g_Counting.lw_push(to, &object);
    // The global keeps the userdata alive in the destination, so the copy that follows can find it
    // again.
    lua_setglobal(to, "held");
    EXPECT_EQ(2, CountingLuaType::s_Pushes);
    copy_lua_value(from, to);
    lua_getglobal(to, "held");
    EXPECT_TRUE(lua_rawequal(to, -1, -2));
    lua_settop(to, 0);

    // Into a fresh state: a new owned userdata that counts its own reference.
    lua_State* other = NewState();
    copy_lua_value(from, other);
    EXPECT_EQ(3, CountingLuaType::s_Pushes);
    EXPECT_EQ(&object, lua_totype(other, -1, "CopyProbe"));
    // Three pushes were counted so far, one each in from, to and other. Closing other gives back
    // only its own reference, hence one release.
    lua_close(other);
    EXPECT_EQ(1, CountingLuaType::s_Releases);

    // Into workers: one userdata each around the same object, not owned: collecting them
    // releases nothing.
    lua_State* w1 = NewState();
    lua_State* w2 = NewState();
    lwmp_ThreadData group[2] = {{w1}, {w2}};
    copy_lua_value_mt(from, group, 2);
    EXPECT_EQ(3, CountingLuaType::s_Pushes);
    EXPECT_EQ(&object, lua_totype(w1, -1, "CopyProbe"));
    EXPECT_EQ(&object, lua_totype(w2, -1, "CopyProbe"));
    lua_close(w1);
    lua_close(w2);
    EXPECT_EQ(1, CountingLuaType::s_Releases);

    // A source that does not own its object gives nil in a single copy.
    lua_State* notOwned = NewState();
    int second = 0;
    g_Counting.lw_push(notOwned, &second, LUAOBJECT_NOTOWNED);
    lua_State* target = NewState();
    copy_lua_value(notOwned, target);
    EXPECT_TRUE(lua_isnil(target, -1));
    lua_close(notOwned);
    lua_close(target);
}

TEST_F(LuaCopyTest, ThreadStatesTakeTheirEnvironmentFromCopyThree) {
    ASSERT_EQ(0, luaL_dostring(from,
                               "function main() return setting .. ':' .. shared .. ':' .. type(helper) end "
                               "function helper() return setting end"));
    lua_getglobal(from, "main");
    lua_getglobal(from, "helper");
    // The returned table stays as the third stack value, above main (1) and helper (2).
    ASSERT_EQ(0, luaL_dostring(from, "return {setting = 'env'}"));
    for (auto& w : workers)
        ASSERT_EQ(0, luaL_dostring(w.L, "shared = 'own'"));
    lwmp_CommonData data{2, from, workers};
    lwmp_copy_thread_states(data);
    EXPECT_EQ(3, lua_gettop(from));
    for (auto& w : workers) {
        // Only the two functions remain on a worker's stack; the table serves as their environment
        // and is not left there. helper is on top, so it runs first and main after the pop.
        ASSERT_EQ(2, lua_gettop(w.L));
        EXPECT_EQ(0, lua_pcall(w.L, 0, 1, 0));
        EXPECT_EQ(std::string("env"), lua_tostring(w.L, -1));
        lua_pop(w.L, 1);
        EXPECT_EQ(0, lua_pcall(w.L, 0, 1, 0));
        // helper is not a global of the worker: main sees it only through copy 3 when it is there.
        EXPECT_EQ(std::string("env:own:nil"), lua_tostring(w.L, -1));
    }
}

TEST(LfBufferTest, CopiesAreDeepAndTheWriterGrows) {
    lf_Buffer a;
    const char text[] = "0123456789";
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(0, bufwriter(nullptr, text, 10, &a));
    EXPECT_EQ(500u, a.used);
    EXPECT_GE(a.capacity, 500u);
    lf_Buffer b;
    b = a;
    lf_Buffer c(a);
    ASSERT_NE(a.data, b.data);
    ASSERT_NE(a.data, c.data);
    EXPECT_EQ(0, std::string(a.data, a.used).compare(std::string(b.data, b.used)));
    EXPECT_EQ(500u, c.used);
    const lf_Buffer& same = b;
    b = same; // self-assignment keeps the bytes
    // 50 writes of 10 digits make 500 bytes, so index 499 holds the last digit of the final write.
    EXPECT_EQ('9', b.data[499]);
}

} // namespace
