// The sub table (kind 4: a media item whose graph library holds tracks) and the track table
// (kind 6: a main track node of a sub). The insert, the clip deletion and the sub's audio slip
// record undo and redo texts; the renames, the track creation and deletion and the lock empty the
// edit history when recording, since no text restores them.
#include "app/App_Plx.h"
#include "graph/BaseGraph.h"
#include "graph/ClipOperations.h"
#include "graph/GraphLib.h"
#include "graph/NodeKinds.h"
#include "graph/RenderLib.h"
#include "graph/TrackNodes.h"
#include "graph/Tracks.h"
#include "media/items/ThumbItem.h"
#include "platform/Log.h"
#include "project/EditHistory.h"
#include "project/EditScripts.h"
#include "project/ProjectOperations.h"
#include "project/ProjectServices.h"
#include "project/document/PlxProject.h"
#include "render/TrackPlaylist.h"
#include "scripting/luaapi/LuaObjectFrame.h"
#include "scripting/luaapi/LuaRecording.h"
#include "scripting/luaapi/LuaTables.h"

#include <lua.hpp>

#include <strings.h>

#include <string>

namespace {

// Gives Lua scripts their methods on subs and tracks. Each method turns stack slot 1 back into its
// native object, reads the other arguments, calls the project or graph code, and returns how many
// Lua values it pushed. Scripts reach a track through a sub's TrackCreate or TrackGet, and clips
// through the track's ItemInsert or ClipGet. Besides the Lua stack, the methods share the last
// script result, which most of them set even when they push nothing. Editing methods that take
// part in the history ask LuaRecordingOn first, and texts that describe the old state are built
// before the model changes.
int SubTrackDone() {
    SetLastResultNumber(0);
    return 0;
}

// minArgs counts self, so 1 means that no further argument is needed. Callers return at once on
// null. keepLast is passed by UUID and AudioSlip, whose reads set no last result.
Thumb_Item* SubTrackSub(lua_State* L, int minArgs, bool keepLast = false) {
    return static_cast<Thumb_Item*>(MethodSelf(L, minArgs, LuaObjClass::MediaItem, keepLast));
}

_TrackM* SubTrackTrack(lua_State* L, int minArgs, bool keepLast = false) {
    return static_cast<_TrackM*>(MethodSelf(L, minArgs, LuaObjClass::Track, keepLast));
}

// The project that holds the item: its own, else the open project whose items hold it.
PlxProject* SubTrackProjectOf(Thumb_Item* item) {
    return item ? Projects().FindProjectOfItem(item) : nullptr;
}

// The project that holds the sub whose main graph holds the track.
PlxProject* SubTrackProjectOfTrack(_TrackM* track) {
    // Walks from track to node to graph to item to project. A gap at any step gives null, so
    // callers must expect a track that has no project.
    BaseGraph* graph = track && track->node ? track->node->graph : nullptr;
    return SubTrackProjectOf(static_cast<Thumb_Item*>(graph ? Projects().FindItemOfGraph(graph) : nullptr));
}

// Pushes the text of a script value; "" for anything but a text.
void SubTrackPushUuid(lua_State* L, const ScriptVal& value) {
    // The second null check matters because lua_pushstring pushes nil for a null pointer, and
    // scripts are to get a string here.
    const char* text = value.IsString() ? value.ToString("") : "";
    lua_pushstring(L, text ? text : "");
}

// Kinds accepted by ReadObjectArg, each list ended by 0. The item list holds subs too, because a
// sub can be put on a track as a clip.
const uintptr_t kSubTrackTrackKind[] = {LK_Track, 0};
const uintptr_t kSubTrackItemKinds[] = {LK_Item, LK_Sub, 0};
const uintptr_t kSubTrackClipKind[] = {LK_Clip, 0};

// ---- Sub ----

int SubName(lua_State* L) {
    Thumb_Item* sub = SubTrackSub(L, 1);
    if (!sub) return 0;
    const int count = lua_gettop(L);
    SetLastResultNumber(0);
    if (count > 2) return 0;
    if (count == 2) {
        if (!IsTextArg(L, 2)) return 0;
        const bool recording = LuaRecordingOn(L);
        const std::string wanted = lua_tostring(L, 2);
        if (PlxProject* project = SubTrackProjectOf(sub)) {
            if (recording) EmptyEditHistory();
            project->UniqueItemName(sub, wanted.c_str(), true);
        } else {
            LogPrintf(1, "WARNING: lua item:Name no project defined\n");
        }
    }
    // Read back from the sub instead of echoing the argument, so the script gets the name in
    // effect. Without a project that is still the old name.
    const char* name = sub->Name();
    lua_pushstring(L, name ? name : "");
    return 1;
}

int SubLength(lua_State* L) {
    Thumb_Item* sub = SubTrackSub(L, 1);
    if (!sub) return 0;
    // An extra argument is refused: s:Length(1) pushes nothing and leaves 0 as the last result.
    if (lua_gettop(L) != 1) return SubTrackDone();
    const int32_t length = ItemLength(sub);
    SetLastResultNumber(length);
    lua_pushnumber(L, length);
    return 1;
}

int SubTrackCreate(lua_State* L) {
    Thumb_Item* sub = SubTrackSub(L, 1);
    if (!sub) return 0;
    // A name that is not text is reported, but the track is still created, with null for its name.
    // An empty text is passed on as "" and is not the same as no name.
    const bool named = lua_gettop(L) >= 2 && IsTextArg(L, 2);
    if (lua_gettop(L) >= 2 && !named) PrintArgMessage("WATNING: TrackCreate parameter not string\n");
    const bool recording = LuaRecordingOn(L);
    const std::string name = named ? lua_tostring(L, 2) : "";
    PlxProject* project = SubTrackProjectOf(sub);
    if (!project) return SubTrackDone();
    if (recording) EmptyEditHistory();
    _TrackM* track = project->TrackCreate(sub, named ? name.c_str() : nullptr);
    SetLastResultObject(track);
    if (!track) return 0;
    PushLuaTrack(L, track);
    return 1;
}

// The track a sub method names by table, index or name; null when none.
_TrackM* SubTrackNamed(lua_State* L, Thumb_Item* sub, int index) {
    // Tables are tried first, and a table of the wrong kind ends the search with null instead of
    // falling through to the number and text forms.
    const LuaObjArg table = ReadObjectArg(L, index, kSubTrackTrackKind, LuaObjClassOfKind);
    if (table.status != LuaObjArg::NotTable)
        return table.status == LuaObjArg::Ok ? static_cast<_TrackM*>(table.object) : nullptr;
    if (IsNumberArg(L, index)) {
        const int64_t n = IntegerArg(L, index);
        // The range is checked before narrowing: 4294967296 would otherwise become 0 and name the
        // first track.
        return n < 0 || n > INT32_MAX ? nullptr : GetSubTrack(sub, static_cast<int32_t>(n));
    }
    if (IsTextArg(L, index)) {
        PlxProject* project = SubTrackProjectOf(sub);
        return project ? project->TrackGet(sub, lua_tostring(L, index)) : nullptr;
    }
    return nullptr;
}

int SubTrackDelete(lua_State* L) {
    Thumb_Item* sub = SubTrackSub(L, 2);
    if (!sub) return 0;
    const bool recording = LuaRecordingOn(L);
    _TrackM* track = SubTrackNamed(L, sub, 2);
    PlxProject* project = SubTrackProjectOf(sub);
    if (track && project) {
        // The history is emptied only once both track and project are found, so a name that
        // matches nothing leaves the undo records alone.
        if (recording) EmptyEditHistory();
        project->TrackDelete(sub, track);
    }
    return SubTrackDone();
}

int SubTrackCount(lua_State* L) {
    Thumb_Item* sub = SubTrackSub(L, 1);
    if (!sub) return 0;
    const int32_t count = GetSubTrackCount(sub);
    SetLastResultNumber(count);
    lua_pushnumber(L, count);
    return 1;
}

int SubTrackGet(lua_State* L) {
    Thumb_Item* sub = SubTrackSub(L, 1);
    if (!sub) return 0;
    _TrackM* track = nullptr;
    // Without an argument the answer is the application's loaded track, which is not looked up in
    // this sub. Otherwise only a number or a text is accepted; a track table gives nothing.
    if (lua_gettop(L) == 1)
        track = ThePlx ? static_cast<_TrackM*>(ThePlx->GetLoadedTrack()) : nullptr;
    else if (IsNumberArg(L, 2) || IsTextArg(L, 2))
        track = SubTrackNamed(L, sub, 2);
    SetLastResultObject(track);
    if (!track) return 0;
    PushLuaTrack(L, track);
    return 1;
}

// UUID of a sub or track: n = 1 or a non-text argument reads, a text sets; LastScriptResult kept.
int SubTrackUuid(lua_State* L, ScriptVal* value) {
    if (lua_gettop(L) >= 2 && IsTextArg(L, 2)) {
        const std::string text = lua_tostring(L, 2);
        *value = ScriptVal(text.c_str());
        return 0;
    }
    SubTrackPushUuid(L, *value);
    return 1;
}

int SubUUID(lua_State* L) {
    Thumb_Item* sub = SubTrackSub(L, 1, true);
    if (!sub) return 0;
    // A sub's identifier is kept in its graph library, not on the item, so an item without a
    // library answers nothing.
    GraphLibB* library = GetItemLib(sub);
    if (!library) return 0;
    return SubTrackUuid(L, &library->uuid);
}

int SubAudioLoad(lua_State* L) {
    Thumb_Item* sub = SubTrackSub(L, 2);
    if (!sub) return 0;
    if (lua_gettop(L) != 2 || !IsTextArg(L, 2)) return SubTrackDone();
    const std::string file = lua_tostring(L, 2);
    if (PlxProject* project = SubTrackProjectOf(sub)) project->LoadAudio(sub, file.c_str());
    return SubTrackDone();
}

int SubAudioSlip(lua_State* L) {
    Thumb_Item* sub = SubTrackSub(L, 1, true);
    if (!sub) return 0;
    PlxProject* project = SubTrackProjectOf(sub);
    if (lua_gettop(L) == 1) {
        if (!project) return 0;
        lua_pushnumber(L, project->GetAudioSlip(sub));
        return 1;
    }
    SetLastResultNumber(0);
    const bool recording = LuaRecordingOn(L);
    const bool hasValue = IsNumberArg(L, 2);
    const double given = hasValue ? lua_tonumber(L, 2) : 0.0;
    // Must come before the lambdas run, since they all use the project without checking it.
    if (!project) return 0;
    // Going through float gives the slip at float precision: 0.25 stays 0.25, while 0.1 reads as
    // about 0.1000000015.
    auto read = [&] { return double(float(project->GetAudioSlip(sub))); };
    // A non-number keeps the slip in effect while recording, and sets 0 otherwise.
    const double asked = hasValue ? given : recording ? read() : 0.0;
    // The callbacks supply the value in effect, the change itself and the script text for a value.
    // They hold project and sub by reference, so they must not be kept after this method returns.
    RecordSetter(
        recording, asked, read,
        [&](double value) {
            project->SetAudioSlip(sub, value);
            return true;
        },
        [&](double value) { return ScriptAudioSlip(project, sub, value); });
    return 0;
}

// The names are what scripts call, so changing one breaks scripts. The null pair ends the list.
const luaL_Reg kSubMethods[] = {
    {"Name", SubName},
    {"Length", SubLength},
    {"TrackCreate", SubTrackCreate},
    {"TrackDelete", SubTrackDelete},
    {"TrackCount", SubTrackCount},
    {"TrackGet", SubTrackGet},
    {"UUID", SubUUID},
    {"AudioLoad", SubAudioLoad},
    {"AudioSlip", SubAudioSlip},
    {nullptr, nullptr},
};

// ---- Track ----

int TrackName(lua_State* L) {
    _TrackM* track = SubTrackTrack(L, 1);
    if (!track || !track->node) return SubTrackDone();
    SetLastResultNumber(0);
    if (lua_gettop(L) == 1) {
        lua_pushstring(L, track->node->name.c_str());
        return 1;
    }
    const bool recording = LuaRecordingOn(L);
    const bool named = IsTextArg(L, 2);
    const std::string wanted = named ? lua_tostring(L, 2) : "";
    if (recording) EmptyEditHistory();
    if (!named || !track->node->graph) return 0;
    std::string given;
    {
        // The inner block releases the edit lock before Lua is called again. The name is declared
        // outside it because the answer is what RenameNode returned, which need not be the wanted
        // text.
        GraphEditLock edit(track->node);
        given = track->node->graph->RenameNode(track->node, wanted.c_str());
    }
    lua_pushlstring(L, given.data(), given.size());
    return 1;
}

int TrackLength(lua_State* L) {
    _TrackM* track = SubTrackTrack(L, 1);
    if (!track) return 0;
    const int32_t length = TrackComputeLength(track);
    SetLastResultNumber(length);
    lua_pushnumber(L, length);
    return 1;
}

int TrackLock(lua_State* L) {
    _TrackM* track = SubTrackTrack(L, 2);
    if (!track) return 0;
    // The words give the whole new state, not a change to it: Lock('edit') on a track with both
    // locks leaves edit 1 and slip 0, and a word that is neither clears both.
    bool edit = false, slip = false;
    for (int i = 2; i <= lua_gettop(L); ++i) {
        // Tables, booleans and nil are skipped because lua_tostring gives null for them, which
        // strcasecmp cannot take.
        if (!lua_isstring(L, i)) continue;
        const char* word = lua_tostring(L, i); // a number counts as its text
        if (strcasecmp(word, "edit") == 0) edit = true;
        if (strcasecmp(word, "slip") == 0) slip = true;
    }
    if (LuaRecordingOn(L)) EmptyEditHistory();
    {
        GraphEditLock lock(track->node);
        if (ParamValue* param = track->FindParam("editLock")) param->SetInt(edit ? 1 : 0);
        if (ParamValue* param = track->FindParam("slipLock")) param->SetInt(slip ? 1 : 0);
    }
    return SubTrackDone();
}

int TrackItemInsert(lua_State* L) {
    _TrackM* track = SubTrackTrack(L, 2);
    if (!track) return 0;
    const LuaObjArg given = ReadObjectArg(L, 2, kSubTrackItemKinds, LuaObjClassOfKind);
    // A wrong kind is reported but does not stop the call. The item stays null, as it does for
    // ItemInsert(0), and a clip without a source is inserted.
    if (given.status == LuaObjArg::WrongKind) PrintArgMessage("Par 2 not Item\n");
    auto* item = given.status == LuaObjArg::Ok ? static_cast<Thumb_Item*>(given.object) : nullptr;
    int64_t index = -1;
    // No index means append (-1), while a third argument that is not a number means 0, the front.
    if (lua_gettop(L) >= 3) index = IsNumberArg(L, 3) ? IntegerArg(L, 3) : 0;
    // Clamped so that a huge index keeps its sign: 1e12 becomes INT32_MAX instead of wrapping to
    // an unrelated position.
    const int32_t at = index < INT32_MIN ? INT32_MIN : index > INT32_MAX ? INT32_MAX : int32_t(index);
    const bool recording = LuaRecordingOn(L);
    PlxProject* project = SubTrackProjectOfTrack(track);
    // Both texts name the index the clip lands at: an appended clip (-1) is the last one.
    const int32_t lands = TrackInsertLanding(track, at);
    // The landing index and undo text are taken before the insert, while the track still has its
    // old clip count. With two clips, an append lands at 2, so undo removes clip 2.
    if (recording) {
        const std::string undo = ScriptRemoveInsertedClip(track, item, lands);
        AddUndoScript(undo.empty() ? nullptr : undo.c_str());
    }
    SetLastResultNumber(0);
    _ClipM* clip = project ? project->ItemInsert(track, item, at, true) : nullptr;
    if (recording) {
        // Built after the insert because the added lines read the identifier and frames of the
        // clip just made. It names the landing index, so a redo does not depend on -1.
        std::string redo = ScriptItemInsert(track, item, lands, 0, true);
        if (!redo.empty() && clip) redo += LuaInsertedValueLines(clip, 0, true);
        AddRedoScript(redo.empty() ? nullptr : redo.c_str());
        // No clip was made: the pair would remove a clip that was never inserted.
        if (!clip) DropLastUndoPair();
    }
    if (!clip) return 0;
    SetLastResultObject(clip);
    PushLuaClip(L, clip);
    return 1;
}

int TrackClipGet(lua_State* L) {
    _TrackM* track = SubTrackTrack(L, 2);
    if (!track) return 0;
    const int64_t index = IsNumberArg(L, 2) ? IntegerArg(L, 2) : 0;
    // Negative indexes find nothing, and large ones are clamped so they cannot wrap round to an
    // existing clip.
    _ClipM* clip = index < 0 ? nullptr : TrackClipAt(track, index > INT32_MAX ? INT32_MAX : int32_t(index));
    SetLastResultObject(clip);
    if (!clip) return 0;
    PushLuaClip(L, clip);
    return 1;
}

// Passes an empty text on as null, so an undo and a redo entry are still both added for one edit.
void TrackStore(void (*add)(const char*), const std::string& text) {
    add(text.empty() ? nullptr : text.c_str());
}

int TrackClipDelete(lua_State* L) {
    _TrackM* track = SubTrackTrack(L, 2);
    if (!track) return 0;
    if (lua_gettop(L) != 2) return SubTrackDone();
    const LuaObjArg given = ReadObjectArg(L, 2, kSubTrackClipKind, LuaObjClassOfKind);
    // A table of the wrong kind leaves this false, so after the error line neither branch runs and
    // nothing is deleted.
    const bool number = given.status == LuaObjArg::NotTable && IsNumberArg(L, 2);
    const int64_t index = number ? IntegerArg(L, 2) : 0;
    const bool recording = LuaRecordingOn(L);
    if (given.status == LuaObjArg::WrongKind) LogPrintf(2, "ERROR: DeleteClip 2 par not clip\n");
    if (given.status == LuaObjArg::Ok) {
        auto* clip = static_cast<_ClipM*>(given.object);
        if (recording) {
            // Both texts must be built before DeleteClip, while the clip can still be read. The
            // value lines work on the global "clip" that the restore text sets up, so they are
            // added only when there is such a text.
            std::string undo = ScriptClipRestore(track, clip);
            if (!undo.empty()) undo += LuaRestoredValueLines(clip, -1);
            TrackStore(AddUndoScript, undo);
            TrackStore(AddRedoScript, ScriptClipDelete(track, clip));
        }
        DeleteClip(track, clip);
    } else if (number && index >= INT32_MIN && index <= INT32_MAX) {
        // Only indexes within 32 bits get here. ItemInsert clamps, but here an index such as
        // 4294967296 deletes nothing instead of narrowing to 0 and removing the first clip.
        const auto at = static_cast<int32_t>(index);
        if (recording) {
            std::string undo = ScriptClipRestoreAt(track, at);
            if (!undo.empty()) undo += LuaRestoredValueLines(TrackClipAt(track, at), -1);
            TrackStore(AddUndoScript, undo);
            TrackStore(AddRedoScript, ScriptClipDeleteAt(track, at));
        }
        DeleteClipAt(track, at);
    }
    return SubTrackDone();
}

int TrackUUID(lua_State* L) {
    _TrackM* track = SubTrackTrack(L, 1, true);
    if (!track) return 0;
    return SubTrackUuid(L, &track->uuid);
}

int TrackClipCount(lua_State* L) {
    _TrackM* track = SubTrackTrack(L, 1);
    if (!track) return 0;
    // The leading :: names the model's counting function, not this Lua method of the same name.
    const int32_t count = ::TrackClipCount(track);
    SetLastResultNumber(count);
    lua_pushnumber(L, count);
    return 1;
}

int TrackPlaylistCreate(lua_State* L) {
    _TrackM* track = SubTrackTrack(L, 1);
    if (!track) return 0;
    // The cast gives null both for no result and for an object of another type; either way the
    // script gets nothing.
    auto* playlist = dynamic_cast<_trackPlaylist*>(ProjectOps().CreateTrackPlaylist(track));
    SetLastResultObject(playlist);
    if (!playlist) return 0;
    PushLuaPlaylist(L, playlist);
    return 1;
}

const luaL_Reg kTrackMethods[] = {
    {"Name", TrackName},
    {"Length", TrackLength},
    {"Lock", TrackLock},
    {"ItemInsert", TrackItemInsert},
    {"ClipGet", TrackClipGet},
    {"ClipDelete", TrackClipDelete},
    {"UUID", TrackUUID},
    {"ClipCount", TrackClipCount},
    {"PlaylistCreate", TrackPlaylistCreate},
    {nullptr, nullptr},
};

} // namespace

// The class must stay the one SubTrackSub asks for, or the methods would not recognise their own
// self. The kind is what lets argument checks tell a sub from other tables.
void PushLuaSub(lua_State* L, Thumb_Item* sub) {
    PushObjectTable(L, sub, LuaObjClass::MediaItem, kSubMethods, LK_Sub);
}

// Class and kind must agree with SubTrackTrack and kSubTrackTrackKind, which turn this table back
// into a track as self and as an argument.
void PushLuaTrack(lua_State* L, _TrackM* track) {
    PushObjectTable(L, track, LuaObjClass::Track, kTrackMethods, LK_Track);
}
