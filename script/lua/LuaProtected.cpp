/*
 * Runs callbacks and Lua calls protected, treating one private address raised as an error as a
 * quiet exit. lua_throwexit raises it, and both runners pop it and return 0. Other errors keep
 * their status and message on the stack.
 */
#include "script/lua/LuaProtected.h"

#include <lua.hpp>

#include <cstdlib>

namespace {

char g_ExitSentinel;

struct ProtectedCall {
    LuaProtectedFn fn;
    void* userData;
};

int RunTrampoline(lua_State* L) {
    auto* call = static_cast<ProtectedCall*>(lua_touserdata(L, 1));
    // Leaves fn an empty stack, so its own pushes start at index 1.
    lua_pop(L, 1);
    call->fn(L, call->userData);
    return 0;
}

} // namespace

int lua_runprotected(lua_State* L, LuaProtectedFn fn, void* userData) {
    ProtectedCall call{fn, userData};
    int status = lua_cpcall(L, RunTrampoline, &call);
    if (status != 0 && lua_isexitsentinel(L, -1)) {
        lua_pop(L, 1);
        status = 0;
    }
    return status;
}

// An errfunc also receives the sentinel and must return it unchanged, or the exit counts as an
// error.
int lua_pcallext(lua_State* L, int nargs, int nresults, int errfunc) {
    int status = lua_pcall(L, nargs, nresults, errfunc);
    if (status != 0 && lua_isexitsentinel(L, -1)) {
        lua_pop(L, 1);
        // With nresults 2 the caller finds two nils; with LUA_MULTRET (-1) the loop pushes
        // nothing.
        for (int i = 0; i < nresults; ++i)
            lua_pushnil(L);
        status = 0;
    }
    return status;
}

void lua_throw(lua_State* L) {
    lua_error(L);
    std::abort(); // lua_error does not return
}

void lua_throwexit(lua_State* L) {
    lua_pushlightuserdata(L, &g_ExitSentinel);
    lua_throw(L);
}

bool lua_isexitsentinel(lua_State* L, int index) {
    return lua_islightuserdata(L, index) && lua_touserdata(L, index) == &g_ExitSentinel;
}
