// Running one script file in a fresh Lua state, and the module entry point.
#include "script/lua/LuaOpen.h"
#include "script/lua/LuaOrderedLoader.h"
#include "script/lua/LuaProtected.h"
#include "script/util/LuaUtil.h"

#include <lua.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" int luaopen_krscript(lua_State* L) {
    OpenUtilLib(L);
    return 1;
}

namespace {

// Message handler of the script's protected call: returns the message (and the exit sentinel)
// unchanged. It prints nothing: Lua keeps it active while `load` runs a reader function, whose
// error is that load's result, not the script's failure.
int run_script_error(lua_State* L) {
    lua_settop(L, 1);
    return 1;
}

void PrintError(lua_State* L) {
    const char* message = lua_tostring(L, -1);
    if (message)
        std::fprintf(stderr, "%s\n", message);
    else
        std::fprintf(stderr, "(error object is a %s value)\n", luaL_typename(L, -1));
}

} // namespace

int RunScriptWith(const char* path, char** args, void (*prepare)(lua_State* L)) {
    lua_State* L = luaL_newstate();
    if (!L) {
        std::fprintf(stderr, "ERROR: no memory for a Lua state\n");
        return -1;
    }
    lua_pushboolean(L, 1);
    lua_setfield(L, LUA_REGISTRYINDEX, "KRLocalConnect");
    OpenAllLibs(L);
    if (prepare) prepare(L);
    lua_settop(L, 0);

    lua_newtable(L);
    int count = 0;
    for (char** a = args; a && *a; ++a) {
        char* eq = std::strchr(*a, '=');
        if (eq) {
            *eq = 0;
            lua_pushstring(L, *a);
            lua_pushstring(L, eq + 1);
            lua_rawset(L, -3);
        } else {
            lua_pushstring(L, *a);
            lua_rawseti(L, -2, ++count);
        }
    }
    lua_pushliteral(L, "n");
    lua_pushnumber(L, count);
    lua_rawset(L, -3);
    lua_setglobal(L, "arg");

    lua_pushcfunction(L, run_script_error);
    int handler = lua_gettop(L);
    int result;
    if (!path || lua_loadfileordered(L, path) != 0) {
        if (!path) lua_pushliteral(L, "cannot open script: no file name");
        PrintError(L);
        result = -2;
    } else if (lua_pcallext(L, 0, LUA_MULTRET, handler) != 0) {
        PrintError(L);
        result = -1;
    } else if (lua_gettop(L) > handler && lua_type(L, handler + 1) == LUA_TNUMBER) {
        double d = lua_tonumber(L, handler + 1);
        result =
            d > -2147483649.0 && d < 2147483648.0 ? static_cast<int>(d) : (d > 0 ? INT32_MAX : INT32_MIN);
        if (std::isnan(d)) result = 0;
    } else {
        result = 0;
    }
    lua_close(L);
    return result;
}

int RunScript(const char* path, char** args) {
    return RunScriptWith(path, args, nullptr);
}
