// The math types inside Lua states: registration (native checks) and the table-driven Lua test
// scripts in lua/, each run in a state prepared by the library's opener.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

#include "script/lua/LuaMath.h"
#include "script/lua/LuaOpen.h"
#include "script/lua/LuaType.h"
#include "script/lua/Matrix4.h"
#include "script/lua/Vector.h"

namespace {

struct State {
    lua_State* L = luaL_newstate();
    ~State() { lua_close(L); }
};

// Runs Lua text; returns the error message, or "" on success.
std::string RunText(lua_State* L, const std::string& text) {
    if (luaL_loadbuffer(L, text.data(), text.size(), "test") || lua_pcall(L, 0, 0, 0)) {
        std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no message)";
        lua_pop(L, 1);
        return message;
    }
    return "";
}

std::string RunFile(lua_State* L, const std::string& path) {
    if (luaL_loadfile(L, path.c_str()) || lua_pcall(L, 0, 0, 0)) {
        std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no message)";
        lua_pop(L, 1);
        return message;
    }
    return "";
}

TEST(LuaMathRegistration, AddsToAnExistingClassTableAndKeepsTheStack) {
    State s;
    luaL_openlibs(s.L);
    ASSERT_EQ(RunText(s.L, "class = { Keep = 1 }"), "");
    lua_pushinteger(s.L, 77); // the caller's stack stays as it was
    EXPECT_EQ(lw_register_matrix_classes(s.L), 0);
    EXPECT_EQ(lua_gettop(s.L), 1);
    EXPECT_EQ(lua_tointeger(s.L, 1), 77);
    EXPECT_EQ(RunText(s.L, "assert(class.Keep == 1)\n"
                           "for _, n in ipairs({'Vector2', 'Vector3f', 'Vector4', 'Matrix4'}) do\n"
                           "  assert(type(class[n]) == 'function', n)\n"
                           "  assert(type(debug.getregistry()[n]) == 'table', n)\n"
                           "end\n"
                           "assert(class.Vector4f == nil and class.Matrix3 == nil)"),
              "");
}

TEST(LuaMathRegistration, ReplacesANonTableClassAndReregisters) {
    State s;
    luaL_openlibs(s.L);
    ASSERT_EQ(RunText(s.L, "class = 5"), "");
    lw_register_matrix_classes(s.L);
    ASSERT_EQ(RunText(s.L, "old = class.Vector3f(1, 2, 3); oldmeta = getmetatable(old)"), "");
    lw_register_matrix_classes(s.L);
    // Objects pushed before keep their old metatable, which still works.
    EXPECT_EQ(RunText(s.L, "local new = class.Vector3f(1, 2, 3)\n"
                           "assert(getmetatable(new) ~= oldmeta and getmetatable(old) == oldmeta)\n"
                           "assert(old.Y == 2 and old:Length2() == 14 and old == old)\n"
                           "assert((old + old).X == 2)"),
              "");
}

TEST(LuaMathRegistration, NativeObjectsPushedThroughTheDescriptors) {
    State s;
    luaL_openlibs(s.L);
    lw_register_matrix_classes(s.L);
    Matrix4* m = new Matrix4(Matrix4::Translation(1, 2, 3));
    g_Matrix4Type->lw_push(s.L, m); // owned by the userdata from here
    lua_setglobal(s.L, "m");
    g_Vector2Type->lw_push(s.L, new Vector2(4, 5));
    lua_setglobal(s.L, "v");
    EXPECT_EQ(RunText(s.L, "local x, y, z = m:GetTranslation(); assert(x == 1 and y == 2 and z == 3)\n"
                           "local p = v * m; assert(p.X == 5 and p.Y == 7)"),
              "");
    // The field handlers refuse a first argument that is not an object of their type: another
    // userdata with an error naming their type, any other value with no result.
    EXPECT_EQ(RunText(s.L, "local index = getmetatable(class.Vector3f()).__index\n"
                           "local function refused(v, got)\n"
                           "  local ok, msg = pcall(index, v, 'X')\n"
                           "  assert(not ok and msg == 'Vector3f expected, got ' .. got, msg)\n"
                           "end\n"
                           "refused(class.Vector4(), 'Vector4')\n"
                           "refused(m, 'Matrix4')\n"
                           "refused(newproxy(true), 'userdata')\n"
                           "assert(select('#', index({}, 'X')) == 0)"),
              "");
}

class LuaMathScript : public ::testing::TestWithParam<const char*> {};

TEST_P(LuaMathScript, Passes) {
    State s;
    OpenAllLibs(s.L);
    const std::string folder = PALLEX_MATH_LUA_TESTS;
    ASSERT_EQ(RunFile(s.L, folder + "/testlib.lua"), "");
    EXPECT_EQ(RunFile(s.L, folder + "/" + GetParam()), "");
    lua_gc(s.L, LUA_GCCOLLECT, 0);
}

INSTANTIATE_TEST_SUITE_P(Scripts, LuaMathScript,
                         ::testing::Values("vectors.lua", "matrix4.lua", "registration.lua"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

} // namespace
