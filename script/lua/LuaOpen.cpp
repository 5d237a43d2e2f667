#include "script/lua/LuaOpen.h"

#include "script/lua/LuaMath.h"
#include "script/lua/LuaScriptObject.h"
#include "script/lua/LuaTableExt.h"
#include "script/lua/MemBlockLua.h"

#include <lua.hpp>

extern "C" {
#include <lua-lpeg.h>
}

void OpenAllLibs(lua_State* L) {
    luaL_openlibs(L);
    lua_opentableext(L);
    lua_pushcfunction(L, luaopen_lpeg);
    lua_pushliteral(L, "lpeg");
    lua_call(L, 1, 0);
    OpenMemBlockLib(L);
    lw_register_matrix_classes(L);
    OpenScriptObjectLib(L);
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
