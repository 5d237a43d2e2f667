// Tables without methods for the builders whose tables are not written yet; the file that writes
// a table's methods takes its builder from here.
#include "scripting/luaapi/LuaObjectFrame.h"
#include "scripting/luaapi/LuaTables.h"

#include <lua.hpp>

namespace {
const luaL_Reg kLuaTablesLeastNone[] = {{nullptr, nullptr}};
} // namespace

void PushLuaItem(lua_State* L, Thumb_Item* item) {
    PushObjectTable(L, item, LuaObjClass::MediaItem, kLuaTablesLeastNone, LK_Item);
}
void PushLuaPlaylist(lua_State* L, _trackPlaylist* playlist) {
    PushObjectTable(L, playlist, "_trackPlaylist", kLuaTablesLeastNone, LK_Playlist);
}
void PushLuaClip(lua_State* L, _Clip* clip) {
    PushObjectTable(L, clip, "_ClipM", kLuaTablesLeastNone, LK_Clip);
}
void PushLuaProjectRenderControl(lua_State* L, PlxProject* project) {
    PushObjectTable(L, project, LuaObjClass::Project, kLuaTablesLeastNone, LK_ProjectRenderControl);
}
void PushLuaPlayerControl(lua_State* L, PlxProject* project) {
    PushObjectTable(L, project, LuaObjClass::Project, kLuaTablesLeastNone, LK_PlayerControl);
}
void PushLuaPlayerLayoutControl(lua_State* L, PlxProject* project) {
    PushObjectTable(L, project, LuaObjClass::Project, kLuaTablesLeastNone, LK_Layout);
}
