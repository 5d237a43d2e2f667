/*
 * Checks how C++ objects reach Lua as userdata through type descriptors: pushing and caching,
 * method and member lookup along the parent chain, operators, type tests and registration. Two
 * global descriptors, Probe and its child Child, count pushes and releases, and the fixture
 * registers both in a fresh Lua state for each test. Script tests bind objects to globals, run
 * short chunks through Run and compare the results as text. The counters and the number behind the
 * Value member are shared by the whole process: SetUp resets the counters, while the number
 * carries over from one script to the next.
 */
#include "script/core/ScriptVal.h"
#include "script/lua/LuaClassType.h"
#include "script/lua/LuaOpen.h"
#include "script/lua/LuaType.h"
#include "script/testing/CountingLuaType.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdio>
#include <string>

namespace {

// Backs Value for whichever object is accessed: a number stored through p is also read through c.
double g_Stored = 0;

// Reads its argument at index 1, so the object itself must be off the stack by then: p:Echo(4)
// gives 8.
int Twice(LuaType*, lua_State* L, void*, LuaType*) {
    lua_pushnumber(L, 2 * lua_tonumber(L, 1));
    return 1;
}
// Differs from Twice in the factor alone, so 12 for c:Echo(4) proves that the child's function
// ran; the parent's would give 8.
int Thrice(LuaType*, lua_State* L, void*, LuaType*) {
    lua_pushnumber(L, 3 * lua_tonumber(L, 1));
    return 1;
}
// Reports the descriptor in whose table the function was found: for c:Found() that is Probe,
// though the object is a Child.
int NameOfFound(LuaType* found, lua_State* L, void*, LuaType*) {
    lua_pushstring(L, found->m_Name);
    return 1;
}
// Serves both directions: when setting, the new value is at index 2 and there is no result; when
// reading, one number is pushed.
int Value(LuaType*, lua_State* L, void*, LuaType*, bool set) {
    if (set) {
        g_Stored = lua_tonumber(L, 2);
        return 0;
    }
    lua_pushnumber(L, g_Stored);
    return 1;
}

// Value is a function here and a member below, which shows which of the two wins. The null entry
// ends the table.
_LuaType::LuaFuncTable g_ProbeFunctions[] = {
    {"Echo", Twice, 0}, {"Value", Twice, 0}, {"Found", NameOfFound, 0}, {nullptr, nullptr, 0}};
_LuaType::LuaMemberTable g_ProbeMembers[] = {{"Value", Value, 0}, {nullptr, nullptr, 0}};
_LuaType::LuaFuncTable g_ChildFunctions[] = {{"Echo", Thrice, 0}, {nullptr, nullptr, 0}};

// Descriptors with static storage outlive the Lua state of a test, so userdata collected at
// lua_close can still reach them.
CountingLuaType g_Probe("Probe", &g_LuaType_LuaClass, g_ProbeFunctions, g_ProbeMembers, 0, 0);
CountingLuaType g_Child("Child", &g_Probe, g_ChildFunctions, nullptr, 0, 0);

class LuaTypeTest : public ::testing::Test {
protected:
    void SetUp() override {
        L = luaL_newstate();
        OpenAllLibs(L);
        g_Probe.lw_register(L);
        g_Child.lw_register(L);
        // Comes last, so that whatever opening and registering may have counted stays out of the
        // tests' numbers.
        CountingLuaType::ResetCounts();
    }
    void TearDown() override {
        if (L) lua_close(L);
    }

    void SetGlobalObject(const char* name, void* object, LuaType* type, unsigned long flags = 0) {
        type->lw_push(L, object, flags);
        lua_setglobal(L, name);
    }

    // Asks for exactly one result, so a chunk that returns nothing yields "nil". A failed load or
    // call leaves its message in the same place, and it is returned behind "error: ".
    std::string Run(const char* code) {
        int status = luaL_loadstring(L, code);
        if (status == 0) status = lua_pcall(L, 0, 1, 0);
        std::string out = status ? "error: " : "";
        const char* s = lua_tostring(L, -1);
        // lua_tostring gives null for anything but strings and numbers; a returned table thus
        // reads as "table" and false as "boolean".
        out += s ? s : (lua_isnil(L, -1) ? "nil" : lua_typename(L, lua_type(L, -1)));
        lua_pop(L, 1);
        return out;
    }

    lua_State* L = nullptr;
    // Only the addresses matter: they stand for two distinct C++ objects.
    int m_A = 0, m_B = 0;
};

TEST_F(LuaTypeTest, NameHash) {
    EXPECT_EQ(0x1E87B6EBu, gethash("abc"));
    EXPECT_EQ(0u, gethash(""));
    EXPECT_EQ(0u, gethash(nullptr));
    EXPECT_NE(gethash("Abc"), gethash("abc"));
    EXPECT_EQ(gethash("Echo"), g_ProbeFunctions[0].hash);
    EXPECT_EQ(gethash("Value"), g_ProbeMembers[0].hash);
}

TEST_F(LuaTypeTest, DescriptorCopiesOwnTheirTypeTables) {
    LuaType* head = g_LuaTypeList;
    {
        CountingLuaType copy(g_Probe);
        // Compares pointers, not text: the copy refers to the same name.
        EXPECT_EQ(g_Probe.m_Name, copy.m_Name);
        EXPECT_EQ(g_Probe.m_Parent, copy.m_Parent);
        EXPECT_NE(g_Probe.m_TypeTable, copy.m_TypeTable);
        CountingLuaType other("Other", nullptr, nullptr, nullptr, 0, 0);
        other = copy;
        EXPECT_STREQ("Probe", other.m_Name);
        // Assignment replaces the contents but not the place in the list: other was built last and
        // stays the head.
        EXPECT_EQ(&other, g_LuaTypeList);
    }
    EXPECT_TRUE(g_Probe.m_TypeTable->IsTable());
    EXPECT_EQ(head, g_LuaTypeList);
}

TEST_F(LuaTypeTest, OneUserdataPerObjectAndState) {
    EXPECT_EQ(1, g_Probe.lw_push(L, &m_A));
    EXPECT_EQ(1, g_Probe.lw_push(L, &m_A));
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    EXPECT_EQ(1, CountingLuaType::s_Pushes);
    // Cached under Probe: a push with another type gives the first userdata and its type.
    g_Child.lw_push(L, &m_A);
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    EXPECT_EQ(&g_Probe, lua_toLuaObject(L, -1)->type);
    lua_pop(L, 3);
    // A null object still pushes one value, nil, so the count of results holds.
    EXPECT_EQ(1, g_Probe.lw_push(L, nullptr));
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);

    // The cache belongs to a state: the same address gets a second userdata here, and closing this
    // state releases that one.
    lua_State* other = luaL_newstate();
    g_Probe.lw_register(other);
    g_Probe.lw_push(other, &m_A);
    EXPECT_EQ(2, CountingLuaType::s_Pushes);
    lua_close(other);
    EXPECT_EQ(1, CountingLuaType::s_Releases);
}

TEST_F(LuaTypeTest, CollectionReleasesOwnedObjectsOnly) {
    g_Probe.lw_push(L, &m_A);
    lua_pushLuaObject(L, &m_B, &g_Probe, LUAOBJECT_NOTOWNED);
    EXPECT_EQ(1, CountingLuaType::s_Pushes);
    lua_pop(L, 2);
    // Both userdata are unreferenced after the pop, so the cache must not keep them alive. The
    // object that is not owned adds to neither count.
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(1, CountingLuaType::s_Releases);
    // The cache entry went with the userdata: a new push makes a new one.
    g_Probe.lw_push(L, &m_A);
    EXPECT_EQ(2, CountingLuaType::s_Pushes);
    lua_pop(L, 1);
}

TEST_F(LuaTypeTest, MethodsMembersAndLookupOrder) {
    SetGlobalObject("p", &m_A, &g_Probe);
    SetGlobalObject("c", &m_B, &g_Child);
    // The cases run in order on the same globals: the 7 assigned through p.Value is what c.Value
    // returns later. p.Echo(c, 4) fails although c is of a derived type, because the function was
    // fetched from p.
    struct {
        const char* code;
        const char* expected;
    } cases[] = {
        {"return p:Echo(4)", "8"},
        {"return p.Echo(p, 4)", "8"},
        {"return p.Echo(4)", "error: Member functions must be called with a ':', not a '.'"},
        {"return p.Echo(c, 4)", "error: Member functions must be called with a ':', not a '.'"},
        // a member hides a method of the same name; assignment reaches the accessor
        {"p.Value = 7 return p.Value", "7"},
        // a derived type's method hides its parent's; the parent's still serve the rest
        {"return c:Echo(4)", "12"},
        {"return c:Found()", "Probe"},
        {"return c.Value", "7"},
        // no method, member or key: the root's nil; assignments are dropped
        {"p.other = 1 return p.other", "nil"},
        {"return p[1]", "nil"},
        {"return p()", "nil"},
        {"return getmetatable(p)._typename(c)", "Child"},
        {"return tostring(type(class.Probe))", "function"},
        {"return class.Probe(1)", "nil"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, Run(c.code)) << c.code;
}

TEST_F(LuaTypeTest, RootOperations) {
    SetGlobalObject("p", &m_A, &g_Probe);
    SetGlobalObject("q", &m_B, &g_Probe);
    // Has the same address as p but was pushed with a name instead of a descriptor, so comparing
    // it with p must give false.
    lua_pushobject(L, &m_A, "Probe-less");
    lua_setglobal(L, "plain");
    // Room for sixteen digits and the terminating zero.
    char address[17];
    FormatAddress(&m_A, address);
    EXPECT_EQ(std::string("Probe <") + address + ">", Run("return tostring(p)"));
    EXPECT_EQ(16u, std::string(address).size());
    EXPECT_EQ(std::string::npos, std::string(address).find_first_of("abcdefx"));

    // The side of the operand matters: p * 2 raises the error while 2 * p gives nil. __eq is
    // called directly because Lua does not consult it for operands of different types, such as p
    // and 5.
    struct {
        const char* code;
        const char* expected;
    } cases[] = {
        {"return p + 1", "error: Illegal operator"},
        {"return p * 2", "error: Illegal operator"},
        {"return -p", "error: Illegal operator"},
        {"return p < q", "error: Illegal operator"},
        {"return p .. 'x'", "error: Illegal operator"},
        {"return tostring(2 * p)", "nil"},
        {"return tostring(p == p)", "true"},
        {"return tostring(p == q)", "false"},
        {"return tostring(getmetatable(p).__eq(p, plain))", "false"},
        {"return tostring(getmetatable(p).__eq(p, 5))", "false"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, Run(c.code)) << c.code;
}

TEST_F(LuaTypeTest, TypeTest) {
    SetGlobalObject("c", &m_B, &g_Child);
    lua_getglobal(L, "c");
    EXPECT_TRUE(lua_istype(L, -1, "Child"));
    EXPECT_TRUE(lua_istype(L, -1, "Probe"));
    EXPECT_TRUE(lua_istype(L, -1, "LuaClass"));
    EXPECT_FALSE(lua_istype(L, -1, "Vector3f"));
    EXPECT_EQ(&m_B, lua_totype(L, -1, "Probe"));
    EXPECT_EQ(nullptr, lua_totype(L, -1, "Vector3f"));
    lua_pop(L, 1);

    // Values that are no framework objects, and metatables that misbehave.
    const char* others[] = {
        "return {}",
        "return 5",
        "return newproxy(true)",
        "local u = newproxy(true) getmetatable(u)._istypeof = function() error('raised') end return u",
        "local u = newproxy(true) getmetatable(u)._istypeof = function() return 1 end return u",
        "local u = newproxy(true) setmetatable(getmetatable(u), { __index = function() error('raised') end "
        "}) "
        "return u",
    };
    for (const char* code : others) {
        ASSERT_EQ(0, luaL_dostring(L, code));
        // An error raised in a foreign _istypeof or __index must not escape: no protected call
        // surrounds this one, so Lua would panic and end the process. The stack must also keep its
        // height.
        int top = lua_gettop(L);
        EXPECT_FALSE(lua_istype(L, -1, "LuaClass")) << code;
        EXPECT_EQ(top, lua_gettop(L)) << code;
        lua_pop(L, 1);
    }
    EXPECT_FALSE(lua_istype(L, 5, "LuaClass")); // above the top
    EXPECT_EQ(0, lua_gettop(L));
}

TEST_F(LuaTypeTest, RegistrationReplacesANonTableClassGlobal) {
    ASSERT_EQ(0, luaL_dostring(L, "class = 5"));
    g_Probe.lw_register(L);
    EXPECT_EQ("function", Run("return type(class.Probe)"));
    EXPECT_EQ(0, lua_gettop(L));
    lua_newtable(L);
    // Given an index, registration puts the constructor function into the table there.
    g_Probe.lw_register(L, lua_gettop(L));
    lua_getfield(L, -1, "Probe");
    EXPECT_TRUE(lua_isfunction(L, -1));
    lua_pop(L, 2);
}

TEST_F(LuaTypeTest, StackHelpers) {
    lua_pushnil(L);
    lua_pushnumber(L, 0);
    lua_pushliteral(L, "");
    lua_pushliteral(L, "12");
    // With four values on the stack, 0 means the slot after the top, 5, and -1 means 4.
    // Pseudo-indices come back unchanged.
    EXPECT_EQ(5, lua_absindex(L, 0));
    EXPECT_EQ(4, lua_absindex(L, -1));
    EXPECT_EQ(LUA_REGISTRYINDEX, lua_absindex(L, LUA_REGISTRYINDEX));
    EXPECT_FALSE(lua_istrue(L, 1));
    // Truth follows Lua: 0 and the empty string are true, nil and an index past the top are false.
    EXPECT_TRUE(lua_istrue(L, 2));
    EXPECT_TRUE(lua_istrue(L, 3));
    EXPECT_FALSE(lua_istrue(L, 9));
    EXPECT_TRUE(lua_toboolean_def(L, 1, true));
    EXPECT_EQ(12, lua_tonumber_def(L, 4, 1));
    // The empty string does not convert to a number, so the default is taken; "12" above does
    // convert.
    EXPECT_EQ(7, lua_tonumber_def(L, 3, 7));
    EXPECT_STREQ("0", lua_tostring_def(L, 2, "d"));
    EXPECT_STREQ("d", lua_tostring_def(L, 1, "d"));
    lua_settop(L, 0);
}

} // namespace
