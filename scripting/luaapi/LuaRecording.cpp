#include "scripting/luaapi/LuaRecording.h"

#include "graph/NodeKinds.h"
#include "graph/Tracks.h"
#include "project/ProjectServices.h"
#include "project/document/PlxProject.h"
#include "script/util/LiveObjects.h"
#include "scripting/luaapi/LuaObjectFrame.h"
#include "views/layout/PlayerLayout.h"

#include <lua.hpp>

namespace {

// The error value of a refused edit: its address is unique.
char g_EditRefusal;

// The project whose model a method of the table at argument 1 changes; null for the application
// and the render tables, and for anything that is no live object. Raw reads only: nothing here
// may run a script's metamethod.
PlxProject* LuaEditedProject(lua_State* L) {
    if (lua_type(L, 1) != LUA_TTABLE) return nullptr;
    lua_pushliteral(L, "luaobjid");
    lua_rawget(L, 1);
    const auto kind = reinterpret_cast<uintptr_t>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    lua_pushnumber(L, 0);
    lua_rawget(L, 1);
    const auto handle = reinterpret_cast<uintptr_t>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (!handle) return nullptr;
    auto resolve = [handle](const char* className) { return ResolveLiveHandle(handle, className); };
    switch (kind) {
    case LK_Project:
    case LK_PlayerControl:
        return static_cast<PlxProject*>(resolve(LuaObjClass::Project));
    case LK_Layout: // the player-layout control (a project) or a layout
        if (void* project = resolve(LuaObjClass::Project)) return static_cast<PlxProject*>(project);
        if (auto* layout = static_cast<PlayerLayout_Layout*>(resolve(LuaObjClass::Layout)))
            return layout->Project();
        return nullptr;
    case LK_Viewer: {
        auto* viewer = static_cast<layoutViewer*>(resolve(LuaObjClass::Viewer));
        return viewer && viewer->layout ? viewer->layout->Project() : nullptr;
    }
    case LK_Item:
    case LK_Sub:
        if (void* item = resolve(LuaObjClass::MediaItem)) return Projects().FindProjectOfItem(item);
        return nullptr;
    case LK_Track:
    case LK_Clip: {
        RenderNode* node = kind == LK_Clip
                               ? static_cast<RenderNode*>(static_cast<_ClipM*>(resolve(LuaObjClass::Clip)))
                               : static_cast<_TrackM*>(resolve(LuaObjClass::Track));
        return node && node->node && node->node->inGraph ? GetNodeProject(node) : nullptr;
    }
    default:
        return nullptr;
    }
}

} // namespace

bool LuaRecordingOn(lua_State* L) {
    // Every recording setter asks here before it changes anything: a project that is not open for
    // edit refuses the call as it refuses the user's edits (the lock indicator flashes), and the
    // method ends without a change. A project being loaded is built through these setters.
    PlxProject* project = LuaEditedProject(L);
    if (project && !project->Loading && !Projects().AllowChanges(project, true)) {
        lua_pushlightuserdata(L, &g_EditRefusal);
        lua_error(L);
    }
    lua_getglobal(L, "pallexUndoEnabled");
    const bool on = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return on;
}

bool IsLuaEditRefusal(lua_State* L, int index) {
    return lua_type(L, index) == LUA_TLIGHTUSERDATA && lua_touserdata(L, index) == &g_EditRefusal;
}
