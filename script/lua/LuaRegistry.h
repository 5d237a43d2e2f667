#pragma once
// Side tables kept in a state's registry under the address of a private C variable.

#include <lua.hpp>

// Pushes the weak table stored in the registry under key, made on first use. mode is its
// "__mode": "k" for a set or map of Lua values that must not keep them alive, "kv" for a cache.
// May raise (memory) as the table calls it makes.
inline void lua_pushweakregistrytable(lua_State* L, void* key, const char* mode) {
    lua_pushlightuserdata(L, key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushstring(L, mode);
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushlightuserdata(L, key);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}
