#include "scripting/luaapi/LuaProjectFileCalls.h"

#include "app/RestrictedLoad.h"
#include "scripting/luaapi/LuaObjectFrame.h"

#include <lua.hpp>

#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace {

// One table's calls: those the translation of a project document writes (in any form, as the
// older Lua-text files call them too), those that only read the project being loaded, and the
// setters that also read, which a file may call only bare. Everything else is refused. Left out on
// purpose among the readers: Project:SubGet and Sub:TrackGet (bare, they hand out the
// application's loaded sub and track, which belong to whatever project is shown),
// Clip:VersionMetadata (it opens media items, waits for them, and stores records beside the
// media), and the readers of the views (SelectedThumbs, MatchFilter, SelectedViewers).
struct ProjectFileTableCalls {
    std::string_view table;
    std::vector<std::string_view> written, readers, bareReaders;
};

const ProjectFileTableCalls kProjectFileCalls[] = {
    // "App():Project()" is the project being loaded; with an argument it names other projects.
    {"App", {}, {}, {"Project"}},
    {"Project",
     {"Name", "FPS", "Width", "Height", "FrameHold", "HoldPrevious", "DropFiles", "DropPattern", "SubCreate",
      "RenderControl", "PlayerLayoutControl", "AudioLock", "StereoMode"},
     {"Filename", "Path", "PathData", "SubCount", "ItemGet", "ThumbToItem", "ThumbClipIndex",
      "ThumbVersionIndex"},
     {"MediaPath", "AudioSlip"}},
    {"Item",
     {"UUID", "Conversion", "Settings", "LUT", "StereoMode", "RefFilename", "RefAudioFilename", "Name",
      "CreationInfo"},
     {"Length", "Filename", "RefCount", "RefGet"},
     {"CreationTime", "CreationUser"}},
    {"Sub", {"TrackCreate", "UUID", "AudioLoad", "AudioSlip"}, {"Length", "TrackCount"}, {"Name"}},
    {"Track", {"Lock", "ItemInsert", "UUID"}, {"Length", "ClipGet", "ClipCount"}, {"Name"}},
    {"Clip",
     {"UUID", "InPoint", "OutPoint", "Dissolve", "VersionInsert", "VersionUUID", "VersionInPoint",
      "VersionUserFrame", "VersionAssign", "VersionPrevAssign", "VersionStatus", "VersionPrevStatus",
      "VersionColorAdjust", "VersionStereoAdjust", "VersionCrop", "VersionMarkerAdd"},
     {"Length", "Assign", "VersionGet", "VersionCount", "GlobalFrame2ClipFrame"},
     {"Status"}},
    {"RenderControl", {"QueueCreate", "ProxyGroupGet"}, {"QueueCount", "QueueGet"}, {}},
    {"Queue", {"OutputCreate"}, {"OutputGet", "OutputCount"}, {"Quality"}},
    {"QueueOutput",
     {"Interface", "Format", "Quality", "KeyFrames", "Width", "Height", "Bits", "Aspect", "RescaleMode",
      "StereoMode", "FrameRate", "Filename", "ProcessAudio", "Options"},
     {},
     {"FrameStart", "FrameEnd"}},
    {"ProxyGroup",
     {"ProxyPathDepth", "ProxyPathClear", "ProxyPathAdd"},
     {"ProxyPathCount", "ProxyPathGet"},
     {}},
    {"PlayerLayoutControl", {"LayoutCreate"}, {"LayoutGet", "LayoutCount"}, {}},
    {"Layout", {"ViewerCreate", "ViewDimensions"}, {"ViewerGet", "ViewerCount"}, {"Name"}},
    {"Viewer", {"Position", "SourceReferenceName", "FrameOffset"}, {}, {}},
};

// "Table:Method" -> its use, for every call on the list.
const std::unordered_map<std::string, ProjectFileUse>& ProjectFileUses() {
    static const std::unordered_map<std::string, ProjectFileUse> uses = [] {
        std::unordered_map<std::string, ProjectFileUse> made;
        for (const ProjectFileTableCalls& calls : kProjectFileCalls) {
            const std::string prefix = std::string(calls.table) + ":";
            for (std::string_view method : calls.written)
                made[prefix + std::string(method)] = ProjectFileUse::Any;
            for (std::string_view method : calls.readers)
                made[prefix + std::string(method)] = ProjectFileUse::Any;
            for (std::string_view method : calls.bareReaders)
                made[prefix + std::string(method)] = ProjectFileUse::ReadForm;
        }
        return made;
    }();
    return uses;
}

// The registry key of the mark: its address.
const char kProjectFileMark = 0;

// Upvalue 1: the call's name ("Clip:VersionSaveCDL"). Raises; no C++ object is alive here.
int RefuseProjectFileCall(lua_State* L) {
    const char* call = lua_tostring(L, lua_upvalueindex(1));
    NoteRestrictedRefusal(call);
    return luaL_error(L, "%s may not be called from a project file", call ? call : "?");
}

// Upvalue 1: the call's name, upvalue 2: the method. The bare call reads and goes through.
int ReadFormProjectFileCall(lua_State* L) {
    if (lua_gettop(L) > 1) return RefuseProjectFileCall(L);
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

} // namespace

void LimitToProjectFileCalls(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<char*>(&kProjectFileMark));
    lua_pushboolean(L, 1);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

bool IsLimitedToProjectFileCalls(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<char*>(&kProjectFileMark));
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool limited = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return limited;
}

const char* ProjectFileTableName(uintptr_t kind, const char* className) {
    switch (kind) {
    case LK_App:
        return "App";
    case LK_Project:
        return "Project";
    case LK_Item:
        return "Item";
    case LK_Sub:
        return "Sub";
    case LK_Clip:
        return "Clip";
    case LK_Track:
        return "Track";
    case LK_Playlist:
        return "Playlist";
    case LK_ProjectRenderControl:
        return "RenderControl";
    case LK_ProxyGroup:
        return "ProxyGroup";
    case LK_RenderControl:
        return "AppRenderControl";
    case LK_Queue:
        return "Queue";
    case LK_QueueOutput:
        return "QueueOutput";
    case LK_FarmControl:
        return "FarmControl";
    case LK_Layout:
        return className && std::string_view(className) == LuaObjClass::Project ? "PlayerLayoutControl"
                                                                                : "Layout";
    case LK_Viewer:
        return "Viewer";
    case LK_PlayerControl:
        return "PlayerControl";
    default:
        return "?";
    }
}

ProjectFileUse ProjectFileCallUse(const char* table, const char* method) {
    if (!table || !method) return ProjectFileUse::Refused;
    const auto& uses = ProjectFileUses();
    const auto use = uses.find(std::string(table) + ":" + method);
    return use == uses.end() ? ProjectFileUse::Refused : use->second;
}

namespace {

// A method's call name and use, worked out once: every object table a project file's state gets
// (one for each item and clip it makes) asks again for each of its methods.
struct ProjectFileMethodUse {
    std::string call;
    ProjectFileUse use = ProjectFileUse::Refused;
};

// Whether call is "table:name".
bool ProjectFileCallIs(const std::string& call, std::string_view table, std::string_view name) {
    return call.size() == table.size() + 1 + name.size() && call.compare(0, table.size(), table) == 0 &&
           call[table.size()] == ':' && call.compare(table.size() + 1, name.size(), name) == 0;
}

const ProjectFileMethodUse& ProjectFileMethodLookup(const char* table, const luaL_Reg& method) {
    // Keyed by the addresses of the texts and the function, which are static data; the texts are
    // compared as well, so that a key found again always names the same call.
    using Key = std::tuple<const void*, const void*, const void*>;
    thread_local std::map<Key, ProjectFileMethodUse> known;
    ProjectFileMethodUse& entry = known[Key{table, method.name, reinterpret_cast<const void*>(method.func)}];
    if (!ProjectFileCallIs(entry.call, table, method.name)) {
        entry.call = std::string(table) + ":" + method.name;
        const auto& uses = ProjectFileUses();
        const auto found = uses.find(entry.call);
        entry.use = found == uses.end() ? ProjectFileUse::Refused : found->second;
    }
    return entry;
}

} // namespace

void PushProjectFileMethod(lua_State* L, const char* table, const luaL_Reg& method) {
    const ProjectFileMethodUse& known = ProjectFileMethodLookup(table, method);
    const std::string& call = known.call;
    const ProjectFileUse use = known.use;
    if (use == ProjectFileUse::Any) {
        lua_pushcfunction(L, method.func);
        return;
    }
    lua_pushlstring(L, call.data(), call.size());
    if (use == ProjectFileUse::ReadForm) {
        lua_pushcfunction(L, method.func);
        lua_pushcclosure(L, ReadFormProjectFileCall, 2);
    } else {
        lua_pushcclosure(L, RefuseProjectFileCall, 1);
    }
}
