#include "script/lua/MemBlockLua.h"

#include "script/core/MemBlock.h"
#include "script/lua/LuaRegistry.h"
#include "script/lua/LuaType.h"

#include <lua.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

const char kTypeName[] = "MemBlock";

// Registry key of the memory block metatables made in the state (weak keys): a state opened
// twice keeps recognising the blocks made with its first metatable.
char g_MetatablesKey;

// Pushes the set of memory block metatables, made on first use.
void PushMetatables(lua_State* L) {
    lua_pushweakregistrytable(L, &g_MetatablesKey, "k");
}

// Whether the value at index is a userdata with a memory block metatable of this state.
bool IsMemBlock(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) < sizeof(MemBlock*)) return false;
    if (!lua_getmetatable(L, index)) return false;
    lua_pushlightuserdata(L, &g_MetatablesKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    bool isBlock = false;
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, -2);
        lua_rawget(L, -2);
        isBlock = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
    }
    lua_pop(L, 2);
    return isBlock;
}

// The record behind the memory block at index 1; null for a value that is no userdata or a block
// already freed. Any other userdata raises "MemBlock expected, got <its type>".
MemBlock* Record(lua_State* L) {
    int kind = lua_type(L, 1);
    if (kind != LUA_TUSERDATA && kind != LUA_TLIGHTUSERDATA) return nullptr;
    if (!IsMemBlock(L, 1)) lua_argtypeerror(L, 1, kTypeName);
    return *static_cast<MemBlock**>(lua_touserdata(L, 1));
}

// A heap record owning size bytes (zeroed); null when the memory cannot be had.
MemBlock* NewRecord(uint32_t size) {
    auto* block = static_cast<MemBlock*>(std::malloc(sizeof(MemBlock)));
    if (!block) return nullptr;
    block->data = std::calloc(size ? size : 1, 1);
    block->size = size;
    if (!block->data) {
        std::free(block);
        return nullptr;
    }
    return block;
}

// The key as a 1-based position within the block, or 0.
uint32_t Position(lua_State* L, int index, const MemBlock* block) {
    double i = std::trunc(lua_tonumber(L, index));
    return (i >= 1 && i <= block->size) ? static_cast<uint32_t>(i) : 0;
}

int memblock_index(lua_State* L) {
    MemBlock* block = Record(L);
    if (!block) return 0;
    if (lua_isnumber(L, 2)) {
        uint32_t i = Position(L, 2, block);
        if (!i) return 0;
        lua_pushinteger(L, static_cast<const unsigned char*>(block->data)[i - 1]);
        return 1;
    }
    size_t len = 0;
    const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tolstring(L, 2, &len) : nullptr;
    if (key && len == 4 && std::memcmp(key, "Size", 4) == 0) {
        lua_pushnumber(L, block->size);
        return 1;
    }
    return 0;
}

int memblock_newindex(lua_State* L) {
    MemBlock* block = Record(L);
    if (!block || !lua_isnumber(L, 2) || !lua_isnumber(L, 3)) return 0;
    uint32_t i = Position(L, 2, block);
    double value = std::trunc(lua_tonumber(L, 3));
    if (i && std::isfinite(value))
        static_cast<unsigned char*>(block->data)[i - 1] =
            static_cast<unsigned char>(static_cast<long long>(std::fmod(value, 256.0)) & 0xFF);
    return 0;
}

int memblock_tostring(lua_State* L) {
    MemBlock* block = Record(L);
    if (!block) return 0;
    lua_pushfstring(L, "MemBlock (%d bytes)", static_cast<int>(block->size));
    return 1;
}

int memblock_gc(lua_State* L) {
    MemBlock* block = Record(L);
    if (!block) return 0;
    *static_cast<MemBlock**>(lua_touserdata(L, 1)) = nullptr;
    std::free(block->data);
    std::free(block);
    return 0;
}

// Lua: MemBlock(n) -> a block of n zero bytes (n truncated, at least 1), else nothing.
int lua_MemBlock(lua_State* L) {
    if (!lua_isnumber(L, 1)) return 0;
    double n = std::trunc(lua_tonumber(L, 1));
    if (!(n >= 1 && n <= 0xFFFFFFFFu)) return 0;
    MemBlock* block = NewRecord(static_cast<uint32_t>(n));
    if (!block) return 0;
    lua_pushobject(L, block, kTypeName);
    return 1;
}

// Lua: HexData(text) -> a block of the hexadecimal numbers read from text, one byte each.
int lua_HexData(lua_State* L) {
    if (lua_type(L, 1) != LUA_TSTRING) return 0;
    const char* text = lua_tostring(L, 1);
    uint32_t count = 0;
    for (const char* p = text;;) {
        char* end = nullptr;
        std::strtol(p, &end, 16);
        if (end == p) break;
        ++count;
        p = end;
    }
    MemBlock* block = NewRecord(count);
    if (!block) return 0;
    auto* bytes = static_cast<unsigned char*>(block->data);
    const char* p = text;
    for (uint32_t i = 0; i < count; ++i) {
        char* end = nullptr;
        bytes[i] = static_cast<unsigned char>(std::strtol(p, &end, 16) & 0xFF);
        p = end;
    }
    lua_pushobject(L, block, kTypeName);
    return 1;
}

} // namespace

void OpenMemBlockLib(lua_State* L) {
    lua_createtable(L, 0, 4);
    lua_pushcfunction(L, memblock_gc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, memblock_tostring);
    lua_setfield(L, -2, "__tostring");
    lua_pushcfunction(L, memblock_index);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, memblock_newindex);
    lua_setfield(L, -2, "__newindex");
    PushMetatables(L);
    lua_pushvalue(L, -2);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    lua_setfield(L, LUA_REGISTRYINDEX, kTypeName);
    lua_register(L, "HexData", lua_HexData);
    lua_register(L, "MemBlock", lua_MemBlock);
}

void lua_pushmemblock(lua_State* L, const void* data, uint32_t size) {
    MemBlock* block = NewRecord(size);
    if (!block) {
        lua_pushnil(L);
        return;
    }
    if (data && size) std::memcpy(block->data, data, size);
    lua_pushobject(L, block, kTypeName);
}

MemBlock* lua_tomemblock(lua_State* L, int index) {
    return IsMemBlock(L, index) ? *static_cast<MemBlock**>(lua_touserdata(L, index)) : nullptr;
}
