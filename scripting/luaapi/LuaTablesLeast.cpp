// Tables without methods for the builders whose tables are not written yet; the file that writes
// a table's methods takes its builder from here.
#include "scripting/luaapi/LuaObjectFrame.h"
#include "scripting/luaapi/LuaTables.h"

#include <lua.hpp>

namespace {
const luaL_Reg kLuaTablesLeastNone[] = {{nullptr, nullptr}};
} // namespace

void PushLuaSub(lua_State* L, Thumb_Item* sub) {
    PushObjectTable(L, sub, LuaObjClass::MediaItem, kLuaTablesLeastNone, LK_Sub);
}
void PushLuaTrack(lua_State* L, _TrackM* track) {
    PushObjectTable(L, track, LuaObjClass::Track, kLuaTablesLeastNone, LK_Track);
}
