/*
 * Runs short scripts on the memory blocks that HexData and MemBlock create in Lua and compares the
 * results as text, using a script helper that lists a block's bytes from index 1 to Size. A second
 * test opens the block library twice in one state and checks that an older block still works and
 * can be collected.
 */
#include "script/lua/LuaOpen.h"
#include "script/lua/MemBlockLua.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

namespace {

// bytes(b) -> "1,2,255" for a block, or the type of anything else.
const char* kHelper = "function bytes(b) if type(b) ~= 'userdata' then return type(b) end local s = {} "
                      "for i = 1, b.Size do s[i] = tostring(b[i]) end return table.concat(s, ',') end";

TEST(MemBlockLuaTest, ScriptSurface) {
    lua_State* L = luaL_newstate();
    OpenAllLibs(L);
    ASSERT_EQ(0, luaL_dostring(L, kHelper));
    // Stored values wrap to a byte, so 300 becomes 300 - 256 = 44 and -1 becomes 255; sizes and
    // indices drop their fraction. HexData takes whole words: '123' is 0x123, whose low byte is
    // 35. It stops at the first word that is not hex, so '01 G2 03' keeps one byte.
    struct {
        const char* code;
        const char* expected;
    } cases[] = {
        {"return bytes(HexData('01 02 FF'))", "1,2,255"},
        {"return tostring(HexData('01 02 FF'))", "MemBlock (3 bytes)"},
        {"return HexData('').Size", "0"},
        {"return HexData('zz').Size", "0"},
        {"return bytes(HexData('123'))", "35"},
        {"return bytes(HexData('0x10 -1'))", "16,255"},
        {"return bytes(HexData('01 G2 03'))", "1"},
        {"return bytes(HexData(5))", "nil"},
        {"return bytes(MemBlock(0))", "nil"},
        {"return bytes(MemBlock(-3))", "nil"},
        {"return bytes(MemBlock(2.9))", "0,0"},
        {"return bytes(MemBlock('3'))", "0,0,0"},
        {"local b = MemBlock(3) return tostring(b[0])..tostring(b[4])..tostring(b.size)..b.Size",
         "nilnilnil3"},
        {"local b = MemBlock(3) b[1] = 300 b[2] = -1 b[3.7] = 7 return bytes(b)", "44,255,7"},
        {"local b = MemBlock(3) b.x = 1 b[9] = 1 b.Size = 9 b[1] = 'x' return bytes(b)", "0,0,0"},
        {"return tostring(getmetatable(MemBlock(1)) == debug.getregistry().MemBlock)", "true"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(0, luaL_loadstring(L, c.code)) << c.code;
        ASSERT_EQ(0, lua_pcall(L, 0, 1, 0)) << lua_tostring(L, -1);
        const char* s = lua_tostring(L, -1);
        EXPECT_EQ(c.expected, std::string(s ? s : "nil")) << c.code;
        lua_pop(L, 1);
    }
    lua_close(L);
}

// A state whose libraries are opened again keeps its older blocks: they are still blocks to their
// own metamethods and to the conversions, and are freed without an error when collected.
TEST(MemBlockLuaTest, BlocksOutliveASecondOpening) {
    lua_State* L = luaL_newstate();
    OpenAllLibs(L);
    ASSERT_EQ(0, luaL_dostring(L, "old = HexData('01 02')"));
    OpenMemBlockLib(L);
    ASSERT_EQ(0, luaL_dostring(L, "old[1] = 9 assert(old[1] == 9 and tostring(old) == 'MemBlock (2 bytes)')"))
        << lua_tostring(L, -1);
    lua_getglobal(L, "old");
    EXPECT_NE(nullptr, lua_tomemblock(L, -1));
    lua_pop(L, 1);
    // The pop above removed the last stack reference, so this collection frees the block, and an
    // error in its finalizer would show as a nonzero status.
    ASSERT_EQ(0, luaL_dostring(L, "old = nil collectgarbage()")) << lua_tostring(L, -1);
    lua_close(L);
}

} // namespace
