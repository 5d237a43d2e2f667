// The clip table (kind 5): one clip of a track and its stack of versions, addressed by version
// number. The program's own edits arrive here as generated text, so the setters that carry the
// edit history record through RecordSetter: the text that restores the value in effect before the
// change, the text that sets the value read back after it, and neither when the change failed.
#include "app/App_Plx.h"
#include "app/LastScriptResult.h"
#include "graph/BaseGraph.h"
#include "graph/ClipOperations.h"
#include "graph/GraphLib.h"
#include "graph/MetadataWorker.h"
#include "graph/NodeKinds.h"
#include "graph/RenderLib.h"
#include "graph/Tracks.h"
#include "media/metadata/MetaData.h"
#include "orvel/dialogs/ListFiles.h"
#include "platform/Log.h"
#include "project/EditHistory.h"
#include "project/EditScripts.h"
#include "project/ProjectServices.h"
#include "script/lua/LuaConvert.h"
#include "script/util/LuaQuote.h"
#include "scripting/luaapi/LuaObjectFrame.h"
#include "scripting/luaapi/LuaRecording.h"
#include "scripting/luaapi/LuaTables.h"

#include <lua.hpp>

#include <array>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

// The clip of argument 1; null for anything else, and for a clip taken out of its graph (its
// node and object live on until the graph goes, or while an event still holds the object).
_ClipM* LuaClipSelf(lua_State* L, int minArgs, bool keepLast = false) {
    // The pointer comes back as the type PushLuaClip handed over, a _ClipM, so this cast and the
    // dynamic_cast there must name the same class.
    auto* clip = static_cast<_ClipM*>(MethodSelf(L, minArgs, LuaObjClass::Clip, keepLast));
    if (clip && (!clip->node || !clip->node->inGraph)) {
        PrintArgMessage("Par 1 object gone or of another kind\n");
        // A caller with keepLast set wants LastScriptResult left as it was, even when the clip is
        // refused.
        if (!keepLast) LastScriptResult = 0;
        return nullptr;
    }
    return clip;
}

// The common exit of a method that answers nothing: no Lua results and LastScriptResult 0, so a
// caller can write "return LuaClipDone()".
int LuaClipDone() {
    LastScriptResult = 0;
    return 0;
}

// An integer argument clamped to 32 bits instead of cut: 3000000000 becomes 2147483647, where a
// plain cast would wrap it to a negative frame.
int32_t LuaClipInt(lua_State* L, int index) {
    const int64_t value = IntegerArg(L, index);
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : int32_t(value);
}

// A frame parameter of a clip or version, rounded; 0 without it.
int32_t LuaClipFrame(const RenderNode* node, const char* name) {
    // A null node reads like a missing parameter, so callers can pass the result of a lookup
    // straight in.
    const ParamValue* param = node ? node->FindParam(name) : nullptr;
    // Clamped into the 32-bit range: a frame stored near its end reads as a float just past it.
    return param ? TrackRoundFrame(param->GetNumber()) : 0;
}

// A text parameter: pushes its text (nil without text); nothing pushed without the parameter.
int LuaClipPushText(lua_State* L, const RenderNode* node, const char* name) {
    const ParamValue* param = node ? node->FindParam(name) : nullptr;
    // The return value is the count of values pushed. LuaClipVersionText relies on the 0 here to
    // push a nil of its own.
    if (!param) return 0;
    const char* text = param->GetString();
    if (text)
        lua_pushstring(L, text);
    else
        lua_pushnil(L);
    return 1;
}

// Changes a parameter that the node already has; a missing one is not created and the call does
// nothing.
void LuaClipStoreText(RenderNode* node, const char* name, const char* text) {
    ParamValue* param = node ? node->FindParam(name) : nullptr;
    if (!param) return;
    // The lock is taken after the lookup has succeeded and is held until the function returns, so
    // the text changes under it.
    GraphEditLock edit(node->node);
    param->SetString(text);
}

// A uuid that holds no text is answered as an empty string, not as nil, so a script gets a string
// in both cases.
int LuaClipPushUUID(lua_State* L, const ScriptVal& uuid) {
    const std::string text = uuid.IsString() ? uuid.ToString("") : "";
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

// Gives the same number to the script and to the last result; the readers of lengths, frames and
// counts end here so that the two agree.
int LuaClipReturnNumber(lua_State* L, int64_t value) {
    SetLastResultNumber(value);
    lua_pushinteger(L, lua_Integer(value));
    return 1;
}

// With a text as second argument the uuid is replaced and nothing is answered; otherwise it is
// read. Both ways ask LuaClipSelf to keep the last result.
int LuaClipMUUID(lua_State* L) {
    _ClipM* clip = LuaClipSelf(L, 1, true);
    if (!clip) return 0;
    if (lua_gettop(L) >= 2 && IsTextArg(L, 2)) {
        const std::string text = lua_tostring(L, 2);
        GraphEditLock edit(clip->node);
        clip->uuid = ScriptVal(text.c_str());
        return 0;
    }
    return LuaClipPushUUID(L, clip->uuid);
}

int LuaClipMLength(lua_State* L) {
    _ClipM* clip = LuaClipSelf(L, 1);
    if (!clip) return 0;
    // This is a pure reader: any argument after the clip makes it answer nothing instead of being
    // ignored.
    if (lua_gettop(L) != 1) return LuaClipDone();
    return LuaClipReturnNumber(L, ClipGetLength(clip));
}

int LuaClipMStatus(lua_State* L) {
    _ClipM* clip = LuaClipSelf(L, 1);
    if (!clip) return 0;
    LastScriptResult = 0;
    // The set falls through to the read below, so the answer is what the parameter holds
    // afterwards and not a copy of the argument.
    if (lua_gettop(L) >= 2 && IsTextArg(L, 2)) LuaClipStoreText(clip, "status", lua_tostring(L, 2));
    return LuaClipPushText(L, clip, "status");
}

int LuaClipMAssign(lua_State* L) {
    _ClipM* clip = LuaClipSelf(L, 1);
    if (!clip) return 0;
    LastScriptResult = 0;
    // The clip's assignee can be read here but not set; a call with a further argument answers
    // nothing and changes nothing.
    if (lua_gettop(L) != 1) return 0;
    return LuaClipPushText(L, clip, "assign");
}

// In or out point: read, or a recorded trim (a roll with "roll" as third argument).
int LuaClipEditPoint(lua_State* L, bool out) {
    _ClipM* clip = LuaClipSelf(L, 1);
    if (!clip) return 0;
    const char* name = out ? "outPoint" : "inPoint";
    // With the clip alone the call is a read: it returns before the recorder is reached and leaves
    // no history record.
    if (lua_gettop(L) == 1) return LuaClipReturnNumber(L, LuaClipFrame(clip, name));
    if (!IsNumberArg(L, 2)) return LuaClipDone();
    const int32_t frame = LuaClipInt(L, 2);
    // The third argument counts when it is exactly "roll"; another text or a missing one gives a
    // plain trim. The flag goes into the texts too, so that undo and redo repeat the same kind of
    // edit.
    const bool roll = lua_gettop(L) >= 3 && IsTextArg(L, 3) && std::strcmp(lua_tostring(L, 3), "roll") == 0;
    const bool recording = LuaRecordingOn(L);
    // The first lambda reads the value in effect, the second makes the change and the third writes
    // a value as text. Because the redo takes the value read back, a trim asked to 120 that the
    // model stops at 100 is recorded as 100.
    const auto change = RecordSetter(
        recording, frame, [&] { return LuaClipFrame(clip, name); },
        [&](int32_t asked) {
            EditClipValue(clip, name, 0, asked, roll);
            return true;
        },
        [&](int32_t value) {
            return out ? ScriptClipOutPoint(clip, value, roll) : ScriptClipInPoint(clip, value, roll);
        });
    return LuaClipReturnNumber(L, change.value);
}

int LuaClipMInPoint(lua_State* L) {
    return LuaClipEditPoint(L, false);
}

int LuaClipMOutPoint(lua_State* L) {
    return LuaClipEditPoint(L, true);
}

// Media-in or user frame of version n: read, or recorded. A missing version answers the given
// frame (or 0) and changes nothing.
int LuaClipVersionFrame(lua_State* L, bool userFrame) {
    // Two arguments are the least here, the clip and the version number; the third, the frame,
    // decides between reading and setting.
    _ClipM* clip = LuaClipSelf(L, 2);
    if (!clip) return 0;
    const int32_t number = IsNumberArg(L, 2) ? LuaClipInt(L, 2) : -1;
    const bool hasFrame = lua_gettop(L) >= 3 && IsNumberArg(L, 3);
    const int32_t frame = hasFrame ? LuaClipInt(L, 3) : 0;
    // A call without a frame is a read, so the recording state matters only when there is
    // something to set.
    const bool recording = hasFrame && LuaRecordingOn(L);
    _ClipV* version = ClipFindVersion(clip, number);
    // The answer still has the form of a successful call: for a missing version, a given frame of
    // 40 comes back as 40, and a read comes back as 0.
    if (!version) return LuaClipReturnNumber(L, frame);
    const char* name = userFrame ? "userframe" : "mediaIn";
    if (!hasFrame) return LuaClipReturnNumber(L, LuaClipFrame(version, name));
    const auto change = RecordSetter(
        recording, frame, [&] { return LuaClipFrame(version, name); },
        [&](int32_t asked) {
            // The user frame is written straight into the version's parameter, while the media-in
            // goes through EditClipValue, which is given the clip and the version number instead
            // of the version itself.
            if (userFrame)
                ClipSetRaw(version, "userframe", float(asked));
            else
                EditClipValue(clip, "mediaIn", number, asked, false);
            return true;
        },
        [&](int32_t value) {
            return userFrame ? ScriptVersionUserFrame(clip, number, value)
                             : ScriptVersionInPoint(clip, number, value);
        });
    return LuaClipReturnNumber(L, change.value);
}

int LuaClipMVersionInPoint(lua_State* L) {
    return LuaClipVersionFrame(L, false);
}

int LuaClipMVersionUserFrame(lua_State* L) {
    return LuaClipVersionFrame(L, true);
}

// The kinds accepted as the item to insert; the 0 ends the list and must stay last.
const uintptr_t kLuaClipItemKinds[] = {LK_Item, LK_Sub, 0};

int LuaClipMVersionInsert(lua_State* L) {
    _ClipM* clip = LuaClipSelf(L, 2);
    if (!clip) return 0;
    LastScriptResult = 0;
    const LuaObjArg item = ReadObjectArg(L, 2, kLuaClipItemKinds, LuaObjClassOfKind);
    if (item.status == LuaObjArg::WrongKind) PrintArgMessage("Par 2 not Item\n");
    if (item.status != LuaObjArg::Ok) return 0;
    // Without a numeric position the version is appended, which the model knows as -1.
    const int32_t position = lua_gettop(L) >= 3 && IsNumberArg(L, 3) ? LuaClipInt(L, 3) : -1;
    const bool recording = LuaRecordingOn(L);
    _TrackM* track = GetNodeTrack(clip);
    if (!track) return 0;
    const int32_t clipIndex = TrackClipIndex(track, clip);
    // The project is reached from the track: its graph, then the item that owns that graph, then
    // the project of that item. A clip whose track or owning item cannot be found is left
    // unchanged.
    void* sub = Projects().FindItemOfGraph(GetNodeGraph(track));
    if (!sub) return 0;
    PlxProject* project = Projects().FindProjectOfItem(sub);
    // The undo text deletes the version at the position where it lands: an appended version
    // (position -1, or past the end) lands after the last one.
    const int32_t lands = VersionInsertLanding(GetClipVersionTrack(clip), position);
    // Built before the insert, while the stack still has its old shape. With versions 0 to 2 and
    // position -1, lands is 3, and the text removes version 3.
    const std::string undo =
        recording ? ScriptRemoveInsertedVersion(track, item.object, clipIndex, lands) : "";
    // The same text lambda serves for undo and redo. The value handed to it is a constant 0 and
    // cannot tell them apart, so this flag does: it turns true when the insert is attempted.
    bool applied = false;
    RecordSetter(
        recording, 0, [] { return 0; },
        [&](int) {
            applied = true;
            // A null result reports the insert as failed, and then neither text is recorded.
            return Projects().VersionInsert(project, track, item.object, clipIndex, position) != nullptr;
        },
        [&](int) {
            if (!applied) return undo;
            // The redo names the landing position, not the asked one, so it puts the version where
            // it went the first time even if -1 was given.
            std::string redo = ScriptVersionInsert(track, item.object, clipIndex, lands, 0);
            // The value lines call methods on the clip that the insert text sets up, so they are
            // added only when there is such a text. The false leaves out the clip's own uuid,
            // since the clip is not new.
            if (!redo.empty()) redo += LuaInsertedValueLines(clip, lands, false);
            return redo;
        });
    return 0;
}

// Removes the version at a position and records a text that rebuilds it. The position must be
// given as a number; without one nothing happens.
int LuaClipMVersionDelete(lua_State* L) {
    _ClipM* clip = LuaClipSelf(L, 2);
    if (!clip) return 0;
    LastScriptResult = 0;
    if (!IsNumberArg(L, 2)) return 0;
    const int32_t position = LuaClipInt(L, 2);
    const bool recording = LuaRecordingOn(L);
    // Both texts describe the version as it stands, so both are made before it goes.
    std::string undo = recording ? ScriptVersionRestore(clip, position) : "";
    // An empty restore text stays empty: the marker lines alone would refer to a version that
    // nothing had brought back.
    if (!undo.empty()) undo += LuaRestoredValueLines(clip, position);
    const std::string redo = recording ? ScriptVersionDelete(clip, position) : "";
    // As in the insert, the flag tells the text lambda which side is wanted; the two texts
    // themselves are already finished.
    bool applied = false;
    RecordSetter(
        recording, 0, [] { return 0; },
        [&](int) {
            applied = true;
            // The range is tested inside the change so that a bad position counts as a failed
            // change and leaves no record. With three versions 0 to 2 pass, while -1 and 3 are
            // refused.
            if (position < 0 || position >= VersionTrackCount(GetClipVersionTrack(clip))) return false;
            ClipDeleteVersion(clip, position);
            return true;
        },
        [&](int) { return applied ? redo : undo; });
    return 0;
}

// Version n of the clip from argument 2; null when missing.
_ClipV* LuaClipVersionArg(lua_State* L, _ClipM* clip) {
    return IsNumberArg(L, 2) ? ClipFindVersion(clip, LuaClipInt(L, 2)) : nullptr;
}

// Works like the clip's own UUID method, on the version named by argument 2. A missing version
// answers nothing, while an existing one without a uuid answers an empty string.
int LuaClipMVersionUUID(lua_State* L) {
    _ClipM* clip = LuaClipSelf(L, 2, true);
    if (!clip) return 0;
    _ClipV* version = LuaClipVersionArg(L, clip);
    if (!version) return 0;
    if (lua_gettop(L) >= 3 && IsTextArg(L, 3)) {
        const std::string text = lua_tostring(L, 3);
        GraphEditLock edit(version->node);
        version->uuid = ScriptVal(text.c_str());
        return 0;
    }
    return LuaClipPushUUID(L, version->uuid);
}

int LuaClipMVersionGet(lua_State* L) {
    _ClipM* clip = LuaClipSelf(L, 2);
    if (!clip) return 0;
    void* item = IsNumberArg(L, 2) ? ClipGetVersionItem(clip, LuaClipInt(L, 2)) : nullptr;
    // Set before the test on purpose: a missing item then makes the last result null instead of
    // leaving the previous object there.
    SetLastResultObject(item);
    if (!item) return 0;
    PushLuaItem(L, static_cast<Thumb_Item*>(item));
    return 1;
}

int LuaClipMVersionCount(lua_State* L) {
    _ClipM* clip = LuaClipSelf(L, 1);
    if (!clip) return 0;
    _TrackV* stack = GetClipVersionTrack(clip);
    // A clip without a version stack answers nothing, which a script can tell from a stack that
    // holds 0 versions.
    if (!stack) return LuaClipDone();
    return LuaClipReturnNumber(L, VersionTrackCount(stack));
}

// Status or assignee of version n: with a text, set through the model's operation, which records
// its own texts when asked; the given text, or the stored one (nil without the version or the
// text), is answered. The previous ones are stored as they stand, and answer nothing without the
// version.
int LuaClipVersionText(lua_State* L, const char* name, void (*set)(RenderNode*, int32_t, const char*, bool)) {
    _ClipM* clip = LuaClipSelf(L, 2);
    if (!clip) return 0;
    _ClipV* version = LuaClipVersionArg(L, clip);
    // A null setter marks the two previous texts. They stop here without a version, while status
    // and assignee go on and answer nil or the given text.
    if (!version && !set) return LuaClipDone();
    LastScriptResult = 1;
    if (!version && !(lua_gettop(L) >= 3 && IsTextArg(L, 3))) {
        lua_pushnil(L);
        return 1;
    }
    if (lua_gettop(L) >= 3 && IsTextArg(L, 3)) {
        // The previous texts have no setter and are stored without a history record, even in a
        // recording run.
        const bool recording = set && LuaRecordingOn(L);
        const int32_t number = LuaClipInt(L, 2);
        // A copy of the argument goes on top of the stack now and is the answer of each path
        // through this block, whatever the setter does with the text.
        lua_pushvalue(L, 3);
        const std::string text = lua_tostring(L, 3);
        // Without the version there is nothing to set; the given text is answered all the same.
        if (version && set)
            set(clip, number, text.c_str(), recording);
        else if (version)
            LuaClipStoreText(version, name, text.c_str());
        return 1;
    }
    // The version cannot be null here: without one, the call has ended above, with or without a
    // text. A version that lacks the parameter answers nil.
    if (!LuaClipPushText(L, version, name)) lua_pushnil(L);
    return 1;
}

int LuaClipMVersionStatus(lua_State* L) {
    return LuaClipVersionText(L, "status", &RenderNode::SetStatus);
}

int LuaClipMVersionPrevStatus(lua_State* L) {
    return LuaClipVersionText(L, "prevstatus", nullptr);
}

int LuaClipMVersionAssign(lua_State* L) {
    return LuaClipVersionText(L, "assign", &RenderNode::SetAssign);
}

int LuaClipMVersionPrevAssign(lua_State* L) {
    return LuaClipVersionText(L, "prevassign", nullptr);
}

// One of the three adjustments of a version: its value count, how it is read, stored and written
// as text.
template <size_t K> struct LuaClipAdjustment {
    using Values = std::array<float, K>;
    // Fills all K values from the version; the caller provides the array.
    void (*get)(_ClipV* version, Values& out);
    void (*set)(_ClipV* version, const Values& values);
    // Takes the clip and the version number, not the version, because the text has to find the
    // version again when it runs later.
    std::string (*script)(_ClipM* clip, int32_t number, const Values& values);
};

// The color values are also what VersionLoadCDL and VersionSaveCDL read and write, so their count
// of 13 and their order are shared with those two methods.
const LuaClipAdjustment<13> kLuaClipColor = {
    [](_ClipV* v, std::array<float, 13>& out) { v->GetColorAdjust(out.data()); },
    [](_ClipV* v, const std::array<float, 13>& values) { v->SetColorAdjust(values.data()); },
    [](_ClipM* c, int32_t n, const std::array<float, 13>& values) {
        return ScriptVersionColorAdjust(c, n, values.data());
    },
};
const LuaClipAdjustment<3> kLuaClipStereo = {
    [](_ClipV* v, std::array<float, 3>& out) { v->GetStereoAdjust(out.data()); },
    [](_ClipV* v, const std::array<float, 3>& values) { v->SetStereoAdjust(values.data()); },
    [](_ClipM* c, int32_t n, const std::array<float, 3>& values) {
        // The stereo text takes its three values one by one, where the other two adjustments pass
        // the whole array.
        return ScriptVersionStereoAdjust(c, n, values[0], values[1], values[2]);
    },
};
const LuaClipAdjustment<16> kLuaClipCrop = {
    [](_ClipV* v, std::array<float, 16>& out) { v->GetCrop(out.data()); },
    [](_ClipV* v, const std::array<float, 16>& values) { v->SetCrop(values.data()); },
    [](_ClipM* c, int32_t n, const std::array<float, 16>& values) {
        return ScriptVersionCrop(c, n, values.data());
    },
};

// Read (n = 2: a table of the K values) or recorded set (n >= 3: a table, or K numbers, else
// the values as they are).
template <size_t K> int LuaClipAdjust(lua_State* L, const LuaClipAdjustment<K>& kind) {
    _ClipM* clip = LuaClipSelf(L, 2);
    if (!clip) return 0;
    _ClipV* version = LuaClipVersionArg(L, clip);
    if (!version) return LuaClipDone();
    const int n = lua_gettop(L);
    typename LuaClipAdjustment<K>::Values values{};
    // The current values are loaded first, so a call with too few numbers sets the version to what
    // it already has.
    kind.get(version, values);
    if (n == 2) {
        lua_createtable(L, int(K), 0);
        for (size_t i = 0; i < K; ++i) {
            lua_pushnumber(L, values[i]);
            // Lua tables count from 1, so value 0 goes to index 1 and value K - 1 to index K.
            lua_rawseti(L, -2, int(i + 1));
        }
        LastScriptResult = 1;
        return 1;
    }
    if (lua_type(L, 3) == LUA_TTABLE) {
        for (size_t i = 0; i < K; ++i) {
            lua_rawgeti(L, 3, int(i + 1));
            // In a table, an entry that is missing or not a number becomes 0; it does not keep the
            // current value. A table meant to change one entry must therefore carry all K.
            values[i] = lua_type(L, -1) == LUA_TNUMBER ? float(lua_tonumber(L, -1)) : 0.0f;
            lua_pop(L, 1);
        }
    } else if (n >= int(K) + 2) {
        // The numbers start at argument 3, after the clip and the version number. Stereo needs 5
        // arguments in all, color 15 and crop 18; with fewer, none of them is used.
        for (size_t i = 0; i < K; ++i)
            values[i] = float(lua_tonumber(L, int(i) + 3));
    }
    const bool recording = LuaRecordingOn(L);
    const int32_t number = LuaClipInt(L, 2);
    // The values are read again from the version after the set, so the redo text holds what the
    // version kept and not what was asked.
    RecordSetter(
        recording, values,
        [&] {
            typename LuaClipAdjustment<K>::Values now{};
            kind.get(version, now);
            return now;
        },
        [&](const typename LuaClipAdjustment<K>::Values& asked) {
            kind.set(version, asked);
            return true;
        },
        [&](const typename LuaClipAdjustment<K>::Values& now) { return kind.script(clip, number, now); });
    return LuaClipDone();
}

int LuaClipMVersionColorAdjust(lua_State* L) {
    return LuaClipAdjust(L, kLuaClipColor);
}

int LuaClipMVersionStereoAdjust(lua_State* L) {
    return LuaClipAdjust(L, kLuaClipStereo);
}

int LuaClipMVersionCrop(lua_State* L) {
    return LuaClipAdjust(L, kLuaClipCrop);
}

// Adds no history record itself. LuaRestoredValueLines writes calls of this method to bring back
// the markers of a deleted version, so its arguments must stay version number, then frame.
int LuaClipMVersionMarkerAdd(lua_State* L) {
    _ClipM* clip = LuaClipSelf(L, 3);
    if (!clip) return 0;
    LastScriptResult = 0;
    _ClipV* version = LuaClipVersionArg(L, clip);
    if (!version || !IsNumberArg(L, 3)) return 0;
    const int32_t frame = LuaClipInt(L, 3);
    Marker* marker = nullptr;
    {
        GraphEditLock edit(version->node);
        marker = version->AddMarker(frame);
    }
    // Gives up the reference that AddMarker returned, once the edit lock has been released.
    if (marker) marker->DecRef();
    return 0;
}

// Sleeps 1 ms at a time while busy() holds, up to the metadata wait limit; false when it ran out.
template <class Busy> bool LuaClipMetadataWait(Busy busy) {
    // The condition is tested before the time, so work that is already done passes even with a
    // limit of 0. The steady clock keeps the wait right when the system time is changed. The
    // calling thread is blocked meanwhile.
    const auto limit = std::chrono::milliseconds(MetadataWaitLimit());
    const auto start = std::chrono::steady_clock::now();
    while (busy()) {
        if (std::chrono::steady_clock::now() - start >= limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs under lua_pcall with the address of a ScriptVal as argument 1 and the Lua value as argument
// 2. The result goes through the address, so nothing is returned on the stack.
int LuaClipReadData(lua_State* L) {
    FromLua(L, 2, *static_cast<ScriptVal*>(lua_touserdata(L, 1)));
    return 0;
}

// The metadata of the media that version n shows: answered as {Data, Schema}, or, given a table
// whose "Data" is a table, stored. Both waits (for the temporary item, then for its record) are
// bounded; one that runs out answers nothing.
int LuaClipMVersionMetadata(lua_State* L) {
    _ClipM* clip = LuaClipSelf(L, 3);
    if (!clip) return 0;
    LastScriptResult = 0;
    _ClipV* version = LuaClipVersionArg(L, clip);
    if (!version) return 0;
    // A table as fourth argument means a store, even if its "Data" turns out to be unusable; such
    // a call writes nothing and answers nothing.
    const bool store = lua_gettop(L) >= 4 && lua_type(L, 4) == LUA_TTABLE;
    ScriptVal data;
    bool storeData = false;
    if (store) {
        lua_pushliteral(L, "Data");
        // A raw read skips metamethods, so no script code runs here, outside the protected call.
        lua_rawget(L, 4);
        storeData = lua_type(L, -1) == LUA_TTABLE;
        if (storeData) {
            // Converted under protection: a value that cannot be stored raises there, not here.
            lua_pushcfunction(L, LuaClipReadData);
            lua_pushlightuserdata(L, &data);
            // With the function and the address pushed, the "Data" value has moved from -1 to -3.
            lua_pushvalue(L, -3);
            storeData = lua_pcall(L, 2, 0, 0) == 0;
            // A failed call leaves its error message on the stack; it is dropped so that the pop
            // below removes the "Data" value.
            if (!storeData) lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    // The loader of the graph the version refers to, else that of the item it shows.
    _Loader* loader = GetNodeLoader(version);
    if (!loader) loader = GetObjectLoader(ClipGetVersionItem(clip, LuaClipInt(L, 2)));
    GraphLibB* library = loader && loader->node ? GetNodeLibB(loader->node) : nullptr;
    if (!library) return 0;
    // The frame range comes from the graph that the loader refers to, when there is one with an
    // owner; otherwise the loader's own library gives it.
    GraphLibB* ranged = library;
    if (loader->node->refGraph && loader->node->refGraph->lib && loader->node->refGraph->lib->owner)
        ranged = loader->node->refGraph->lib->owner;
    ProjectServices& services = Projects();
    // From here on the item belongs to this call, and each way out has to release it, together
    // with the record once that has been fetched.
    void* item = services.OpenMetadataItem(services.ActiveProject(), library, loader->node,
                                           ranged->GetStart(), ranged->GetEnd());
    if (!item) return 0;
    if (!LuaClipMetadataWait([&] { return services.ItemBusy(item); })) {
        LogPrintf(2, "ERROR: VersionMetadata: the media item did not finish within %d ms\n",
                  MetadataWaitLimit());
        services.ReleaseItem(item);
        return 0;
    }
    MetaData* record = services.ItemMetaData(item);
    if (!record) {
        services.ReleaseItem(item);
        return 0;
    }
    if (!LuaClipMetadataWait([&] { return record->GetState() != kMetaStateComplete; })) {
        LogPrintf(2, "ERROR: VersionMetadata: the metadata record did not complete within %d ms\n",
                  MetadataWaitLimit());
        record->DecRef();
        services.ReleaseItem(item);
        return 0;
    }
    bool answered = false;
    ScriptVal answer(SVT_Table);
    {
        // The lock ends with this inner block, before DecRef below: that call may drop the last
        // reference, and the mutex is part of the record.
        std::scoped_lock guard(record->lock);
        if (store) {
            if (storeData) {
                record->GetData(nullptr); // merges what is pending first
                record->data = data;
                record->Store();
            }
        } else {
            answer["Data"] = *record->GetData(nullptr);
            answer["Schema"] = *record->GetSchema(nullptr);
            answered = true;
        }
    }
    record->DecRef();
    services.ReleaseItem(item);
    // The answer is turned into a Lua table after the lock, the record and the item have been let
    // go. A failed conversion answers nothing.
    return answered && ToLua(nullptr, L, answer) ? 1 : 0;
}

// The last result is 1 for false as well: it says that the method answered, not that it succeeded.
int LuaClipReturnBool(lua_State* L, bool value) {
    LastScriptResult = 1;
    lua_pushboolean(L, value);
    return 1;
}

int LuaClipMVersionLoadCDL(lua_State* L) {
    _ClipM* clip = LuaClipSelf(L, 2);
    if (!clip) return 0;
    _ClipV* version = LuaClipVersionArg(L, clip);
    if (!version || lua_gettop(L) < 3 || !IsTextArg(L, 3)) return LuaClipReturnBool(L, false);
    const bool recording = LuaRecordingOn(L);
    const int32_t number = LuaClipInt(L, 2);
    const std::string path = lua_tostring(L, 3);
    using Values = LuaClipAdjustment<13>::Values;
    Values current{};
    // The current color values are passed as the asked ones and are what the read starts from, so
    // an entry that ReadCdlFile leaves alone keeps its value.
    kLuaClipColor.get(version, current);
    const auto change = RecordSetter(
        recording, current,
        [&] {
            Values now{};
            kLuaClipColor.get(version, now);
            return now;
        },
        [&](const Values& asked) {
            Values read = asked;
            // A file that cannot be read ends the change before anything is set, so the version
            // stays as it was and the method answers false.
            if (!ReadCdlFile(path.c_str(), read.data())) return false;
            kLuaClipColor.set(version, read);
            // The recorded texts carry the color values and not the path, so undo and redo do not
            // need the file any more.
            return true;
        },
        [&](const Values& now) { return kLuaClipColor.script(clip, number, now); });
    return LuaClipReturnBool(L, change.changed);
}

int LuaClipMVersionSaveCDL(lua_State* L) {
    _ClipM* clip = LuaClipSelf(L, 2);
    if (!clip) return 0;
    _ClipV* version = LuaClipVersionArg(L, clip);
    if (!version || lua_gettop(L) < 3 || !IsTextArg(L, 3)) return LuaClipReturnBool(L, false);
    const std::string path = lua_tostring(L, 3);
    std::string description;
    // The description is the fourth argument if it is a text, else the name of the item the
    // version shows, else the name of the version's source node; if none gives one, it stays
    // empty.
    if (lua_gettop(L) >= 4 && IsTextArg(L, 4)) {
        description = lua_tostring(L, 4);
    } else {
        description = Projects().ItemName(ClipGetVersionItem(clip, LuaClipInt(L, 2)));
        if (description.empty())
            if (BaseNode* source = GetSourceNode(version->node)) description = source->name;
    }
    LuaClipAdjustment<13>::Values values{};
    kLuaClipColor.get(version, values);
    return LuaClipReturnBool(L, WriteCdlFile(path.c_str(), description.c_str(), values.data()));
}

int LuaClipMGlobalFrame2ClipFrame(lua_State* L) {
    _ClipM* clip = LuaClipSelf(L, 2);
    if (!clip) return 0;
    if (!IsNumberArg(L, 2)) return LuaClipDone();
    const int32_t frame = LuaClipInt(L, 2);
    const int32_t number = lua_gettop(L) >= 3 && IsNumberArg(L, 3) ? LuaClipInt(L, 3) : 0;
    // Lua's own truth rule applies: the number 0 counts as true, so a script has to pass false or
    // nil, or leave the argument out, to ignore the speed.
    const bool useSpeed = lua_gettop(L) >= 4 && lua_toboolean(L, 4) != 0;
    PlxProject* project = GetNodeProject(clip);
    return LuaClipReturnNumber(
        L, GlobalFrameToMediaFrame(project, GetNodeTrack(clip), clip, number, frame, useSpeed));
}

int LuaClipMDissolve(lua_State* L) {
    _ClipM* clip = LuaClipSelf(L, 1);
    if (!clip) return 0;
    // Anything but "out", even no argument, means the front dissolve. Dissolve("out", 12) sets
    // dissEnd to 12; Dissolve() reads dissFront.
    const bool end = lua_gettop(L) >= 2 && IsTextArg(L, 2) && std::strcmp(lua_tostring(L, 2), "out") == 0;
    const bool hasLength = lua_gettop(L) >= 3 && IsNumberArg(L, 3);
    const char* name = end ? "dissEnd" : "dissFront";
    const int32_t length = hasLength ? LuaClipInt(L, 3) : LuaClipFrame(clip, name);
    // A call that only reads records too: its undo and redo texts are equal.
    const auto change = RecordSetter(
        LuaRecordingOn(L), length, [&] { return LuaClipFrame(clip, name); },
        [&](int32_t asked) {
            // Without a length the change does nothing but still reports success, which is why a
            // mere read reaches the history.
            if (hasLength) EditClipValue(clip, name, 0, asked, false);
            return true;
        },
        [&](int32_t value) { return ScriptClipDissolve(clip, end, value); });
    return LuaClipReturnNumber(L, change.value);
}

// The edit texts call these methods by name, for example UUID, VersionInPoint, VersionMarkerAdd
// and Dissolve, so renaming an entry breaks the undo and redo lines built below. The null pair
// ends the list.
const luaL_Reg kLuaClipMethods[] = {
    {"UUID", LuaClipMUUID},
    {"Length", LuaClipMLength},
    {"Status", LuaClipMStatus},
    {"Assign", LuaClipMAssign},
    {"InPoint", LuaClipMInPoint},
    {"OutPoint", LuaClipMOutPoint},
    {"VersionInPoint", LuaClipMVersionInPoint},
    {"VersionInsert", LuaClipMVersionInsert},
    {"VersionDelete", LuaClipMVersionDelete},
    {"VersionUUID", LuaClipMVersionUUID},
    {"VersionGet", LuaClipMVersionGet},
    {"VersionCount", LuaClipMVersionCount},
    {"VersionUserFrame", LuaClipMVersionUserFrame},
    {"VersionStatus", LuaClipMVersionStatus},
    {"VersionPrevStatus", LuaClipMVersionPrevStatus},
    {"VersionAssign", LuaClipMVersionAssign},
    {"VersionPrevAssign", LuaClipMVersionPrevAssign},
    {"VersionColorAdjust", LuaClipMVersionColorAdjust},
    {"VersionStereoAdjust", LuaClipMVersionStereoAdjust},
    {"VersionCrop", LuaClipMVersionCrop},
    {"VersionMarkerAdd", LuaClipMVersionMarkerAdd},
    {"VersionMetadata", LuaClipMVersionMetadata},
    {"VersionLoadCDL", LuaClipMVersionLoadCDL},
    {"VersionSaveCDL", LuaClipMVersionSaveCDL},
    {"GlobalFrame2ClipFrame", LuaClipMGlobalFrame2ClipFrame},
    {"Dissolve", LuaClipMDissolve},
    {nullptr, nullptr},
};

} // namespace

// Builds the lines that follow an insert text and give the new version its recorded values again.
// They address the clip through the Lua variable "clip", which the text before them must have set.
std::string LuaInsertedValueLines(_Clip* clip, int32_t version, bool withClip) {
    std::string lines;
    auto* main = dynamic_cast<_ClipM*>(clip);
    if (!main) return lines;
    if (withClip && main->uuid.IsString()) {
        lines += "clip:UUID( ";
        // The text is added as a quoted Lua string; pasted in as it stands, a quote inside it
        // would end the string early.
        AppendLuaQuoted(lines, main->uuid.ToString(""));
        lines += " )\n";
    }
    _ClipV* made = ClipFindVersion(main, version);
    if (!made) return lines;
    const std::string number = std::to_string(version);
    if (made->uuid.IsString()) {
        lines += "clip:VersionUUID( " + number + ", ";
        AppendLuaQuoted(lines, made->uuid.ToString(""));
        lines += " )\n";
    }
    // The insert text may carry the first version's media-in over to the new one; the redo
    // gives back the media-in the insert left.
    lines += "clip:VersionInPoint( " + number + ", " + std::to_string(LuaClipFrame(made, "mediaIn")) + " )\n";
    // Both frames are written even when they are 0. For version 2 with user frame 1001 the line
    // is: clip:VersionUserFrame( 2, 1001 ).
    lines +=
        "clip:VersionUserFrame( " + number + ", " + std::to_string(LuaClipFrame(made, "userframe")) + " )\n";
    return lines;
}

// Builds the lines that follow a restore text. A version of 0 or more adds the markers of that
// version; a negative one stands for the whole clip and adds its uuid, its dissolves and the
// markers of its versions.
std::string LuaRestoredValueLines(_Clip* clip, int32_t version) {
    std::string lines;
    auto* main = dynamic_cast<_ClipM*>(clip);
    if (!main) return lines;
    auto markers = [&](_ClipV* each, int32_t number) {
        if (!each) return;
        // The key of each entry is the marker's frame, and it is all that the line carries over.
        for (const auto& entry : each->markers)
            lines += "clip:VersionMarkerAdd( " + std::to_string(number) + ", " + std::to_string(entry.first) +
                     " )\n";
    };
    if (version >= 0) {
        markers(ClipFindVersion(main, version), version);
        return lines;
    }
    if (main->uuid.IsString()) {
        lines += "clip:UUID( ";
        AppendLuaQuoted(lines, main->uuid.ToString(""));
        lines += " )\n";
    }
    const int32_t front = LuaClipFrame(main, "dissFront"), end = LuaClipFrame(main, "dissEnd");
    // A length of 0 is left out, since there is no dissolve to bring back.
    if (front > 0) lines += "clip:Dissolve( \"in\", " + std::to_string(front) + " )\n";
    if (end > 0) lines += "clip:Dissolve( \"out\", " + std::to_string(end) + " )\n";
    const int32_t count = VersionTrackCount(GetClipVersionTrack(main));
    for (int32_t position = 0, number = 0; position < count; ++position) {
        // A version without an item is skipped and takes no number, so the numbers close up: if
        // position 1 of three has no item, the markers of position 2 are written for version 1.
        if (!ClipGetVersionItem(main, position)) continue;
        markers(ClipFindVersion(main, position), number++);
    }
    return lines;
}

void PushLuaClip(lua_State* L, _Clip* clip) {
    // While a project file loads, each clip table built is one step of its progress.
    if (ThePlx && ThePlx->loadTotal > 0) {
        LogPrintf(0, "-");
        ThePlx->StepLoadProgress();
    }
    // A clip that is not a _ClipM arrives here as null, because the methods above work on that
    // class alone.
    PushObjectTable(L, dynamic_cast<_ClipM*>(clip), LuaObjClass::Clip, kLuaClipMethods, LK_Clip);
}
