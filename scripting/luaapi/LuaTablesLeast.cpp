// Tables without methods for the builders whose tables are not written yet; the file that writes
// a table's methods takes its builder from here.
#include "scripting/luaapi/LuaObjectFrame.h"
#include "scripting/luaapi/LuaTables.h"

#include <lua.hpp>

namespace {
const luaL_Reg kLuaTablesLeastNone[] = {{nullptr, nullptr}};
} // namespace

void PushLuaProjectRenderControl(lua_State* L, PlxProject* project) {
    PushObjectTable(L, project, LuaObjClass::Project, kLuaTablesLeastNone, LK_ProjectRenderControl);
}
void PushLuaPlayerControl(lua_State* L, PlxProject* project) {
    PushObjectTable(L, project, LuaObjClass::Project, kLuaTablesLeastNone, LK_PlayerControl);
}
void PushLuaPlayerLayoutControl(lua_State* L, PlxProject* project) {
    PushObjectTable(L, project, LuaObjClass::Project, kLuaTablesLeastNone, LK_Layout);
}
