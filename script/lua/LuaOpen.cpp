#include "script/lua/LuaOpen.h"

#include "script/lua/LuaOrderedLoader.h"
#include "script/lua/LuaTableExt.h"
#include "script/util/LuaUtil.h"

#include <lua.hpp>

extern "C" {
#include <lua-lpeg.h>
}

namespace {

// The dialog toolkit's Lua bindings (IUP with its CD and IM companions) have no Debian package:
// their openers stay as hooks, called in their order, that open nothing.
void OpenNothing(lua_State*) {}
void (*const kDialogToolkitOpeners[])(lua_State*) = {
    OpenNothing, // iuplua_open
    OpenNothing, // iupkey_open
    OpenNothing, // iupgllua_open
    OpenNothing, // iupcontrolslua_open
    OpenNothing, // cdlua_open
    OpenNothing, // cdluaiup_open
    OpenNothing, // iupimlua_open
    OpenNothing, // imlua_open
    OpenNothing, // imlua_open_process
    OpenNothing, // imlua_open_cd
};

} // namespace

void OpenAllLibs(lua_State* L) {
    luaL_openlibs(L);
    lua_opentableext(L);
    lua_openorderedloader(L);
    lua_pushcfunction(L, luaopen_lpeg);
    lua_pushliteral(L, "lpeg");
    lua_call(L, 1, 0);
    for (auto open : kDialogToolkitOpeners)
        open(L);
    OpenUtilLib(L);
    lua_settop(L, 0);
}

const char* GetSerializePrologue() {
    return "local _ = { _parent = getfenv(1)};setmetatable(_,{\t__index = function(x,n)\t\tlocal ret = "
           "rawget(x, '_parent')[n]\t\tif not ret then\t\t\tret = { name = n }\t\t\tsetmetatable(ret, "
           "{\t\t\t\t"
           "__call = function(t, a) a.__ctor = t.name; return a; end,\t\t\t\t__index = function(t, i) t.name "
           "= "
           "t.name .. '.' .. i; return t end,\t\t\t\t})\t\tend\t\t\t\treturn ret\tend});setfenv(1, "
           "_);return ";
}
