// orvelLua <file.lua> [arguments...]: runs the file in a Lua state prepared by OpenAllLibs and
// lua_openhostlib. The script's arguments are in the global table "arg" (arg[0] the file, then
// 1..n) and passed to the chunk as "...". Exit status 0 on success (or a script's own exit),
// 1 when the file cannot be loaded or raises an error, 2 on a usage error.
#include "script/lua/LuaHostLib.h"
#include "script/lua/LuaOpen.h"
#include "script/lua/LuaProtected.h"

#include <lua.hpp>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: orvelLua <file.lua> [arguments...]\n");
        return 2;
    }
    lua_State* L = luaL_newstate();
    if (!L) {
        std::fprintf(stderr, "ERROR: no memory for a Lua state\n");
        return 1;
    }
    OpenAllLibs(L);
    lua_openhostlib(L);

    lua_createtable(L, argc - 2, 1);
    for (int i = 1; i < argc; ++i) {
        lua_pushstring(L, argv[i]);
        lua_rawseti(L, -2, i - 1);
    }
    lua_setglobal(L, "arg");

    int status = luaL_loadfile(L, argv[1]);
    if (status == 0) {
        for (int i = 2; i < argc; ++i)
            lua_pushstring(L, argv[i]);
        status = lua_pcallext(L, argc - 2, 0);
    }
    if (status != 0) {
        const char* message = lua_tostring(L, -1);
        std::fprintf(stderr, "ERROR: %s\n", message ? message : "(error object is not a string)");
    }
    lua_close(L);
    return status == 0 ? 0 : 1;
}
