// The player tables: the player control (kind 20) and the player-layout control (kind 18), both
// with the project at key 0, a layout (kind 18 as well, key 0 the PlayerLayout_Layout) and a
// viewer of a layout (kind 19). The project file rebuilds layouts with them and the layout tool
// edits them with generated text.
//
// Recording (while "pallexUndoEnabled" is set): the viewer edits of a layout (ViewerCreate,
// ViewerDelete, Position, FrameOffset and the source setters) store texts that find the layout
// from App() by its project's and its own name and the viewer by its index, so that one layout
// tool button is one undo step. Undo replays a record's texts last first, which keeps the indexes
// right: a deleted viewer comes back at its old index (ViewerCreate's optional index). A rename
// or deletion of a layout would leave those texts aimed at another layout, so while recording it
// empties the history instead.
//
// The two kinds 18 are told apart by the class of key 0: a layout argument resolves only to a
// PlayerLayout_Layout, so a player-layout control handed to LayoutActivate or LayoutDelete
// resolves to nothing and changes nothing.
#include "app/App_Plx.h"
#include "app/LastScriptResult.h"
#include "media/items/ThumbItem.h"
#include "platform/Log.h"
#include "project/EditHistory.h"
#include "project/ProjectServices.h"
#include "project/document/PlxProject.h"
#include "script/util/LuaQuote.h"
#include "scripting/luaapi/LuaObjectFrame.h"
#include "scripting/luaapi/LuaRecording.h"
#include "scripting/luaapi/LuaTables.h"
#include "views/PaneViews.h"
#include "views/player/View_Player.h"
#include "views/layout/PlayerDisplay.h"
#include "views/layout/PlayerLayout.h"

#include <lua.hpp>

#include <string>
#include <utility>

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
    const bool recording = LuaRecordingOn(L);
    PlxProject* project = PlayerProjectSelf(L, 2);
    if (!project) return 0;
    if (PlayerLayout_Layout* layout = PlayerLayoutArg(L)) {
        if (recording) EmptyEditHistory();
        project->LayoutDelete(layout);
    }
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

// ---- Undo texts of the viewer edits ----

// The expression that finds the layout from App(); empty when the layout has no project (no text
// reaches it, and an empty text empties the history).
std::string PlayerUndoLayoutPath(const PlayerLayout_Layout& layout) {
    PlxProject* project = layout.Project();
    if (!project) return {};
    std::string path = "App():Project( ";
    AppendLuaQuoted(path, Projects().ProjectName(project));
    path += " ):PlayerLayoutControl():LayoutGet( ";
    AppendLuaQuoted(path, layout.name);
    return path + " )";
}

// The expression that finds a viewer by its index in its layout; empty as above.
std::string PlayerUndoViewerPath(const layoutViewer& viewer) {
    if (!viewer.layout) return {};
    const std::string layout = PlayerUndoLayoutPath(*viewer.layout);
    if (layout.empty()) return {};
    return layout + ":ViewerGet( " + std::to_string(viewer.layout->IndexOfViewer(&viewer)) + " )";
}

// path + call + "\n", or empty when there is no path.
std::string PlayerUndoCall(const std::string& path, const std::string& call) {
    return path.empty() ? std::string() : path + call + "\n";
}

void PlayerUndoStore(void (*add)(const char*), const std::string& text) {
    add(text.empty() ? nullptr : text.c_str());
}

// The name of the item the viewer shows, quoted; empty when the source resolves to no item.
std::string PlayerUndoSourceName(layoutViewer& viewer) {
    Thumb_Item* item = viewer.GetSourceItem(nullptr);
    if (!item || !item->name) return {};
    std::string quoted;
    AppendLuaQuoted(quoted, std::string_view(item->name->data(), item->name->size()));
    return quoted;
}

bool PlayerUndoHasSource(const layoutViewer& viewer) {
    return viewer.source.node || !viewer.source.nodeName.empty();
}

// The text that makes the viewer again at its index with its name, place, frame offset and source;
// empty when its source cannot be named (no text can restore it).
std::string PlayerUndoRecreate(layoutViewer& viewer) {
    const std::string layout = PlayerUndoLayoutPath(*viewer.layout);
    std::string source;
    if (PlayerUndoHasSource(viewer) && (source = PlayerUndoSourceName(viewer)).empty()) return {};
    if (layout.empty()) return {};
    std::string name = "nil";
    if (!viewer.name.empty()) {
        name.clear();
        AppendLuaQuoted(name, viewer.name);
    }
    int32_t x = 0, y = 0;
    viewer.GetPosition(&x, &y);
    std::string text = "local viewer = " + layout + ":ViewerCreate( " + name + ", " +
                       std::to_string(viewer.layout->IndexOfViewer(&viewer)) + " )\n";
    text += "viewer:Position( " + std::to_string(x) + ", " + std::to_string(y) + " )\n";
    text += "viewer:FrameOffset( " + std::to_string(viewer.GetFrameOffset()) + " )\n";
    if (!source.empty()) text += "viewer:SourceReferenceName( " + source + " )\n";
    return text;
}

// ---- Layout ----

PlayerLayout_Layout* LayoutSelf(lua_State* L, int minArgs) {
    return static_cast<PlayerLayout_Layout*>(MethodSelf(L, minArgs, LuaObjClass::Layout));
}

int LayoutName(lua_State* L) {
    const bool recording = lua_gettop(L) >= 2 && IsTextArg(L, 2) && LuaRecordingOn(L);
    PlayerLayout_Layout* layout = LayoutSelf(L, 1);
    if (!layout) return 0;
    if (lua_gettop(L) == 1) {
        lua_pushlstring(L, layout->name.data(), layout->name.size());
        SetLastResultObject(lua_tostring(L, -1));
        return 1;
    }
    if (IsTextArg(L, 2)) {
        if (recording) EmptyEditHistory();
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

int32_t LayoutViewerIndex(lua_State* L, int argument = 2) {
    // Beyond the int32 range names no index: the layout answers with its first viewer.
    const int64_t index = IntegerArg(L, argument);
    return index < INT32_MIN || index > INT32_MAX ? -1 : int32_t(index);
}

// ViewerCreate( name, index ): the optional index places the new viewer in the list (the undo
// of a deletion puts it back where it was); without it the viewer is appended.
int LayoutViewerCreate(lua_State* L) {
    const bool recording = LuaRecordingOn(L);
    PlayerLayout_Layout* layout = LayoutSelf(L, 1);
    if (!layout) return 0;
    layoutViewer* viewer = layout->ViewerCreate(OptionalNameArg(L));
    if (lua_gettop(L) >= 3 && IsNumberArg(L, 3)) layout->MoveViewerTo(viewer, LayoutViewerIndex(L, 3));
    layout->lastCreatedViewer = viewer;
    if (recording) {
        const std::string path = PlayerUndoLayoutPath(*layout);
        const std::string index = std::to_string(layout->IndexOfViewer(viewer));
        PlayerUndoStore(AddUndoScript, PlayerUndoCall(path, ":ViewerDelete( " + index + " )"));
        std::string name = "nil";
        if (!viewer->name.empty()) {
            name.clear();
            AppendLuaQuoted(name, viewer->name);
        }
        PlayerUndoStore(AddRedoScript, PlayerUndoCall(path, ":ViewerCreate( " + name + ", " + index + " )"));
    }
    return ReturnObject(L, viewer, PushLuaViewer);
}

int LayoutViewerGet(lua_State* L) {
    PlayerLayout_Layout* layout = LayoutSelf(L, 2);
    if (!layout) return 0;
    layoutViewer* viewer = IsNumberArg(L, 2) ? layout->GetViewer(LayoutViewerIndex(L)) : nullptr;
    return ReturnObject(L, viewer, PushLuaViewer);
}

const uintptr_t kLayoutViewerKind[] = {LK_Viewer, 0};

int LayoutViewerDelete(lua_State* L) {
    const bool recording = LuaRecordingOn(L);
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
    const bool deletes =
        viewer && layout->ViewerCount() >= 2 && layout->GetViewer(layout->IndexOfViewer(viewer)) == viewer;
    if (recording && deletes) {
        const std::string index = std::to_string(layout->IndexOfViewer(viewer));
        PlayerUndoStore(AddUndoScript, PlayerUndoRecreate(*viewer));
        PlayerUndoStore(AddRedoScript,
                        PlayerUndoCall(PlayerUndoLayoutPath(*layout), ":ViewerDelete( " + index + " )"));
    }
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
    const bool recording = !getter && IsNumberArg(L, 2) && LuaRecordingOn(L);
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
    using Place = std::pair<int32_t, int32_t>;
    RecordSetter(
        recording, Place(column, row),
        [&] {
            Place now;
            viewer->GetPosition(&now.first, &now.second);
            return now;
        },
        [&](const Place& asked) {
            viewer->SetPosition(asked.first, asked.second);
            return true;
        },
        [&](const Place& value) {
            return PlayerUndoCall(PlayerUndoViewerPath(*viewer), ":Position( " + std::to_string(value.first) +
                                                                     ", " + std::to_string(value.second) +
                                                                     " )");
        });
    return ReturnNothing();
}

// A source setter: the change, and while recording the texts that name the item shown before
// and after ("" for no source; none when the source stayed as it was; a source that names no
// item empties the history, as no text can bring it back).
template <class Change> void ViewerRecordSource(bool recording, layoutViewer& viewer, Change change) {
    if (!recording) {
        change();
        return;
    }
    auto names = [&viewer] {
        const SourcePath& path = viewer.source;
        return path.projectName + '\n' + path.libraryName + '\n' + path.graphName + '\n' + path.nodeName;
    };
    const std::string before = names();
    const bool had = PlayerUndoHasSource(viewer);
    const std::string path = PlayerUndoViewerPath(viewer);
    // No source before: the empty name clears it again.
    const std::string undo = had ? PlayerUndoSourceName(viewer) : std::string("\"\"");
    change();
    if (names() == before && had == PlayerUndoHasSource(viewer)) return;
    const std::string redo = PlayerUndoHasSource(viewer) ? PlayerUndoSourceName(viewer) : std::string("\"\"");
    PlayerUndoStore(AddUndoScript,
                    undo.empty() ? undo : PlayerUndoCall(path, ":SourceReferenceName( " + undo + " )"));
    PlayerUndoStore(AddRedoScript,
                    redo.empty() ? redo : PlayerUndoCall(path, ":SourceReferenceName( " + redo + " )"));
}

int ViewerSourceReferenceName(lua_State* L) {
    const bool getter = lua_gettop(L) == 1;
    const bool recording = !getter && IsTextArg(L, 2) && LuaRecordingOn(L);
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
    bool found = true;
    // The empty name clears the source (what the undo of a first source runs).
    ViewerRecordSource(recording, *viewer, [&] {
        if (*name)
            found = viewer->SetSourceItemName(name);
        else
            viewer->SetSourceNode(nullptr, nullptr, nullptr);
    });
    if (!found) LogPrintf(0, "Item not found for '%s'\n", name);
    return ReturnNothing();
}

const uintptr_t kViewerItemKind[] = {LK_Item, 0};

int ViewerSourceItem(lua_State* L) {
    const bool recording = LuaRecordingOn(L);
    layoutViewer* viewer = ViewerSelf(L, 2, false);
    if (!viewer) return 0;
    const LuaObjArg item = ReadObjectArg(L, 2, kViewerItemKind, LuaObjClassOfKind);
    if (item.status == LuaObjArg::Ok)
        ViewerRecordSource(recording, *viewer,
                           [&] { viewer->SetSourceItem(static_cast<Thumb_Item*>(item.object)); });
    return ReturnNothing();
}

int ViewerFrameOffset(lua_State* L) {
    const bool getter = lua_gettop(L) == 1;
    const bool recording = !getter && LuaRecordingOn(L);
    layoutViewer* viewer = ViewerSelf(L, 1, getter);
    if (!viewer) return 0;
    if (getter) {
        lua_pushnumber(L, viewer->GetFrameOffset());
        return 1;
    }
    RecordSetter(
        recording, IsNumberArg(L, 2) ? Int32Arg(L, 2) : 0, [&] { return viewer->GetFrameOffset(); },
        [&](int32_t asked) {
            viewer->SetFrameOffset(asked);
            return true;
        },
        [&](int32_t value) {
            return PlayerUndoCall(PlayerUndoViewerPath(*viewer),
                                  ":FrameOffset( " + std::to_string(value) + " )");
        });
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
