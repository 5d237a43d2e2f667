#include "scripting/luaapi/LuaRecording.h"

#include <lua.hpp>

bool LuaRecordingOn(lua_State* L) {
    lua_getglobal(L, "pallexUndoEnabled");
    const bool on = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return on;
}
