// The player tables: the player control (kind 20) and the player-layout control (kind 18), both
// with the project at key 0, a layout (kind 18 as well, key 0 the PlayerLayout_Layout) and a
// viewer of a layout (kind 19). None of their methods records: the project file rebuilds layouts
// with them and the layout tool edits them with generated text.
//
// The two kinds 18 are told apart by the class of key 0: a layout argument resolves only to a
// PlayerLayout_Layout, so a player-layout control handed to LayoutActivate or LayoutDelete
// resolves to nothing and changes nothing.
#include "app/App_Plx.h"
#include "app/LastScriptResult.h"
#include "media/items/ThumbItem.h"
#include "platform/Log.h"
#include "project/ProjectServices.h"
#include "project/document/PlxProject.h"
#include "scripting/luaapi/LuaObjectFrame.h"
#include "scripting/luaapi/LuaTables.h"
#include "views/PaneViews.h"
#include "views/player/View_Player.h"
#include "views/layout/PlayerDisplay.h"
#include "views/layout/PlayerLayout.h"

#include <lua.hpp>

#include <string>

namespace {

PlxProject* PlayerProjectSelf(lua_State* L, int minArgs) {
    return static_cast<PlxProject*>(MethodSelf(L, minArgs, LuaObjClass::Project));
}

// ---- Player control ----

// The application's one player view, whichever project built the table; null (LastScriptResult
// 0) when the project is gone, has no application, or the application has no player view.
View_Player* PlayerViewOf(lua_State* L) {
    PlxProject* project = PlayerProjectSelf(L, 1);
    View_Player* player = project && project->App ? project->App->playerView : nullptr;
    if (!player) LastScriptResult = 0;
    return player;
}

int PlayerZoomAll(lua_State* L) {
    View_Player* player = PlayerViewOf(L);
    if (!player) return 0;
    player->ZoomAll();
    return ReturnNothing();
}

int PlayerZoomFit(lua_State* L) {
    View_Player* player = PlayerViewOf(L);
    if (!player) return 0;
    player->ZoomFit();
    return ReturnNothing();
}

int PlayerZoomNative(lua_State* L) {
    View_Player* player = PlayerViewOf(L);
    if (!player) return 0;
    player->ZoomNative();
    return ReturnNothing();
}

bool PlayerHasBoolean(lua_State* L) {
    return lua_gettop(L) >= 2 && lua_type(L, 2) == LUA_TBOOLEAN;
}

int PlayerClipInfoOverlayActivate(lua_State* L) {
    View_Player* player = PlayerViewOf(L);
    if (!player) return 0;
    if (PlayerHasBoolean(L))
        player->overlayClipInfo = lua_toboolean(L, 2) != 0;
    else
        player->overlayClipInfo = !player->overlayClipInfo;
    return ReturnNothing();
}

int PlayerSliceActivate(lua_State* L) {
    View_Player* player = PlayerViewOf(L);
    if (!player) return 0;
    player->SliceActivate(PlayerHasBoolean(L) ? lua_toboolean(L, 2) != 0 : !player->SliceActive());
    return ReturnNothing();
}

int PlayerStereoMode(lua_State* L) {
    View_Player* player = PlayerViewOf(L);
    if (!player) return 0;
    const int32_t mode = lua_gettop(L) >= 2 && IsNumberArg(L, 2) ? Int32Arg(L, 2) : -1;
    // The display settings toggle (-1), switch off (0) or choose the mode, refuse an unconfigured
    // quad-buffer mode with their message, and store the pair in the player's (active) project.
    PlxProject* shown = Projects().ActiveProject();
    PlayerDisplay& display = ThePlayerDisplay();
    SetStereoMode(display, shown, shown ? shown->Layouts : nullptr, mode);
    return ReturnNothing();
}

const luaL_Reg kPlayerControlMethods[] = {
    {"ZoomAll", PlayerZoomAll},
    {"ZoomFit", PlayerZoomFit},
    {"ZoomNative", PlayerZoomNative},
    {"ClipInfoOverlayActivate", PlayerClipInfoOverlayActivate},
    {"SliceActivate", PlayerSliceActivate},
    {"StereoMode", PlayerStereoMode},
    {nullptr, nullptr},
};

// ---- Player-layout control ----

const uintptr_t kPlayerLayoutKind[] = {LK_Layout, 0};

// The layout argument of LayoutActivate and LayoutDelete: a table of another kind prints the
// message; a kind-18 table whose key 0 is no live layout (a player-layout control among them)
// gives null.
PlayerLayout_Layout* PlayerLayoutArg(lua_State* L) {
    const LuaObjArg layout = ReadObjectArg(L, 2, kPlayerLayoutKind, LuaObjClassOfKind);
    if (layout.status == LuaObjArg::WrongKind) PrintArgMessage("Par 2 not Layout\n");
    return layout.status == LuaObjArg::Ok ? static_cast<PlayerLayout_Layout*>(layout.object) : nullptr;
}

int PlcOpenTool(lua_State* L) {
    PlxProject* project = PlayerProjectSelf(L, 1);
    if (!project) return 0;
    project->OpenLayoutTool();
    return ReturnNothing();
}

int PlcLayoutActivate(lua_State* L) {
    PlxProject* project = PlayerProjectSelf(L, 2);
    if (!project) return 0;
    if (PlayerLayout_Layout* layout = PlayerLayoutArg(L)) project->LayoutActivate(layout);
    return ReturnNothing();
}

int PlcLayoutCreate(lua_State* L) {
    PlxProject* project = PlayerProjectSelf(L, 1);
    if (!project) return 0;
    return ReturnObject(L, project->LayoutCreate(OptionalNameArg(L)), PushLuaLayout);
}

int PlcLayoutGet(lua_State* L) {
    PlxProject* project = PlayerProjectSelf(L, 2);
    if (!project) return 0;
    PlayerLayout_Layout* layout = nullptr;
    if (IsNumberArg(L, 2)) {
        // Below 0 names no entry of the tool's list; past the end gives the first.
        const int64_t index = IntegerArg(L, 2);
        if (index >= 0 && project->Layouts)
            layout = project->Layouts->LayoutAt(index > INT32_MAX ? INT32_MAX : int32_t(index));
    } else if (IsTextArg(L, 2)) {
        layout = project->LayoutGet(lua_tostring(L, 2));
    } else {
        PrintArgMessage("Par 2 not index or string\n");
    }
    return ReturnObject(L, layout, PushLuaLayout);
}

int PlcLayoutDelete(lua_State* L) {
    PlxProject* project = PlayerProjectSelf(L, 2);
    if (!project) return 0;
    if (PlayerLayout_Layout* layout = PlayerLayoutArg(L)) project->LayoutDelete(layout);
    return ReturnNothing();
}

int PlcLayoutCount(lua_State* L) {
    PlxProject* project = PlayerProjectSelf(L, 1);
    if (!project) return 0;
    return ReturnNumber(L, project->Layouts ? project->Layouts->LayoutCount() : 0);
}

int PlcLUTReload(lua_State* L) {
    PlxProject* project = PlayerProjectSelf(L, 1);
    if (!project) return 0;
    project->ReloadLuts();
    return ReturnNothing();
}

const luaL_Reg kPlayerLayoutControlMethods[] = {
    {"OpenTool", PlcOpenTool},         {"LayoutActivate", PlcLayoutActivate},
    {"LayoutCreate", PlcLayoutCreate}, {"LayoutGet", PlcLayoutGet},
    {"LayoutDelete", PlcLayoutDelete}, {"LayoutCount", PlcLayoutCount},
    {"LUTReload", PlcLUTReload},       {nullptr, nullptr},
};

// ---- Layout ----

PlayerLayout_Layout* LayoutSelf(lua_State* L, int minArgs) {
    return static_cast<PlayerLayout_Layout*>(MethodSelf(L, minArgs, LuaObjClass::Layout));
}

int LayoutName(lua_State* L) {
    PlayerLayout_Layout* layout = LayoutSelf(L, 1);
    if (!layout) return 0;
    if (lua_gettop(L) == 1) {
        lua_pushlstring(L, layout->name.data(), layout->name.size());
        SetLastResultObject(lua_tostring(L, -1));
        return 1;
    }
    if (IsTextArg(L, 2)) {
        if (layout->tool)
            layout->tool->RenameLayout(layout, lua_tostring(L, 2));
        else
            layout->SetName(lua_tostring(L, 2));
    }
    return ReturnNothing();
}

int LayoutViewDimensions(lua_State* L) {
    PlayerLayout_Layout* layout = LayoutSelf(L, 5);
    if (!layout) return 0;
    for (int index = 2; index <= 5; ++index)
        if (!IsNumberArg(L, index)) return ReturnNothing();
    auto whole = [&](int index) { return float(Int32Arg(L, index)); };
    layout->viewport.SetWorldRangeX(whole(2), whole(4));
    layout->viewport.SetWorldRangeY(whole(3), whole(5));
    return ReturnNothing();
}

int LayoutViewerCreate(lua_State* L) {
    PlayerLayout_Layout* layout = LayoutSelf(L, 1);
    if (!layout) return 0;
    layoutViewer* viewer = layout->ViewerCreate(OptionalNameArg(L));
    layout->lastCreatedViewer = viewer;
    return ReturnObject(L, viewer, PushLuaViewer);
}

int32_t LayoutViewerIndex(lua_State* L) {
    // Beyond the int32 range names no index: the layout answers with its first viewer.
    const int64_t index = IntegerArg(L, 2);
    return index < INT32_MIN || index > INT32_MAX ? -1 : int32_t(index);
}

int LayoutViewerGet(lua_State* L) {
    PlayerLayout_Layout* layout = LayoutSelf(L, 2);
    if (!layout) return 0;
    layoutViewer* viewer = IsNumberArg(L, 2) ? layout->GetViewer(LayoutViewerIndex(L)) : nullptr;
    return ReturnObject(L, viewer, PushLuaViewer);
}

const uintptr_t kLayoutViewerKind[] = {LK_Viewer, 0};

int LayoutViewerDelete(lua_State* L) {
    PlayerLayout_Layout* layout = LayoutSelf(L, 2);
    if (!layout) return 0;
    layoutViewer* viewer = nullptr;
    if (IsNumberArg(L, 2)) {
        viewer = layout->GetViewer(LayoutViewerIndex(L));
    } else if (IsTextArg(L, 2)) {
        viewer = layout->FindViewer(lua_tostring(L, 2));
    } else {
        const LuaObjArg table = ReadObjectArg(L, 2, kLayoutViewerKind, LuaObjClassOfKind);
        if (table.status == LuaObjArg::Ok) viewer = static_cast<layoutViewer*>(table.object);
    }
    // The layout deletes only a viewer of its own, and never its last one.
    if (viewer) layout->ViewerDelete(viewer);
    return ReturnNothing();
}

int LayoutViewerCount(lua_State* L) {
    PlayerLayout_Layout* layout = LayoutSelf(L, 1);
    if (!layout) return 0;
    return ReturnNumber(L, layout->ViewerCount());
}

int LayoutSelectedViewers(lua_State* L) {
    LayoutSelf(L, 1);
    return ReturnNothing();
}

const luaL_Reg kLayoutMethods[] = {
    {"Name", LayoutName},
    {"ViewDimensions", LayoutViewDimensions},
    {"ViewerCreate", LayoutViewerCreate},
    {"ViewerGet", LayoutViewerGet},
    {"ViewerDelete", LayoutViewerDelete},
    {"ViewerCount", LayoutViewerCount},
    {"SelectedViewers", LayoutSelectedViewers},
    {nullptr, nullptr},
};

// ---- Viewer ----

layoutViewer* ViewerSelf(lua_State* L, int minArgs, bool keepLast) {
    return static_cast<layoutViewer*>(MethodSelf(L, minArgs, LuaObjClass::Viewer, keepLast));
}

int ViewerPosition(lua_State* L) {
    const bool getter = lua_gettop(L) == 1;
    layoutViewer* viewer = ViewerSelf(L, 1, getter);
    if (!viewer) return 0;
    int32_t column = 0, row = 0;
    viewer->GetPosition(&column, &row);
    if (getter) {
        lua_createtable(L, 2, 2);
        lua_pushnumber(L, column);
        lua_setfield(L, -2, "x");
        lua_pushnumber(L, row);
        lua_setfield(L, -2, "y");
        lua_pushnumber(L, column);
        lua_rawseti(L, -2, 1);
        lua_pushnumber(L, row);
        lua_rawseti(L, -2, 2);
        return 1;
    }
    if (!IsNumberArg(L, 2)) return ReturnNothing();
    column = Int32Arg(L, 2);
    if (lua_gettop(L) >= 3 && IsNumberArg(L, 3)) row = Int32Arg(L, 3);
    viewer->SetPosition(column, row);
    return ReturnNothing();
}

int ViewerSourceReferenceName(lua_State* L) {
    const bool getter = lua_gettop(L) == 1;
    layoutViewer* viewer = ViewerSelf(L, 1, getter);
    if (!viewer) return 0;
    if (getter) {
        Thumb_Item* item = viewer->GetSourceItem(nullptr);
        if (!item || !item->name) return ReturnNothing();
        lua_pushlstring(L, item->name->data(), item->name->size());
        return 1;
    }
    if (!IsTextArg(L, 2)) return ReturnNothing();
    const char* name = lua_tostring(L, 2);
    if (!viewer->SetSourceItemName(name)) LogPrintf(0, "Item not found for '%s'\n", name);
    return ReturnNothing();
}

const uintptr_t kViewerItemKind[] = {LK_Item, 0};

int ViewerSourceItem(lua_State* L) {
    layoutViewer* viewer = ViewerSelf(L, 2, false);
    if (!viewer) return 0;
    const LuaObjArg item = ReadObjectArg(L, 2, kViewerItemKind, LuaObjClassOfKind);
    if (item.status == LuaObjArg::Ok) viewer->SetSourceItem(static_cast<Thumb_Item*>(item.object));
    return ReturnNothing();
}

int ViewerFrameOffset(lua_State* L) {
    const bool getter = lua_gettop(L) == 1;
    layoutViewer* viewer = ViewerSelf(L, 1, getter);
    if (!viewer) return 0;
    if (getter) {
        lua_pushnumber(L, viewer->GetFrameOffset());
        return 1;
    }
    viewer->SetFrameOffset(IsNumberArg(L, 2) ? Int32Arg(L, 2) : 0);
    return ReturnNothing();
}

const luaL_Reg kViewerMethods[] = {
    {"Position", ViewerPosition},
    {"SourceReferenceName", ViewerSourceReferenceName},
    {"SourceItem", ViewerSourceItem},
    {"FrameOffset", ViewerFrameOffset},
    {nullptr, nullptr},
};

} // namespace

void PushLuaPlayerControl(lua_State* L, PlxProject* project) {
    PushObjectTable(L, project, LuaObjClass::Project, kPlayerControlMethods, LK_PlayerControl);
}

void PushLuaPlayerLayoutControl(lua_State* L, PlxProject* project) {
    PushObjectTable(L, project, LuaObjClass::Project, kPlayerLayoutControlMethods, LK_Layout);
}

void PushLuaLayout(lua_State* L, PlayerLayout_Layout* layout) {
    PushObjectTable(L, layout, LuaObjClass::Layout, kLayoutMethods, LK_Layout);
}

void PushLuaViewer(lua_State* L, layoutViewer* viewer) {
    PushObjectTable(L, viewer, LuaObjClass::Viewer, kViewerMethods, LK_Viewer);
}
