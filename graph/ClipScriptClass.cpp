// The script classes "ClipM" (a clip in its track) and "ClipV" (a version of a clip): the class
// descriptors and their members in registration order. Setters and editing members ask the
// node's project first and do nothing on a refusal; undoable edits record the undo text before
// the change and the redo text after it. Wrong argument kinds give no result.
#include "graph/ClipOperations.h"
#include "graph/GraphLib.h"
#include "graph/MetadataWorker.h"
#include "graph/NodeKinds.h"
#include "graph/RenderLib.h"
#include "graph/ScriptClassSupport.h"
#include "graph/TrackNodes.h"
#include "orvel/dialogs/ListFiles.h"
#include "platform/Log.h"
#include "project/EditScripts.h"

#include <cstring>
#include <strings.h>

// The descriptors come first: the members below register into them.
ScriptInfoT<_ClipM> _ClipM::s_Info(1, "ClipM", "", "");
// Objects at namespace scope in one source file are constructed in the order they are defined, so
// both descriptors are complete before the DocScriptSymbol constructors further down receive them.
// Moving a member definition above its descriptor would hand it an object whose constructor has
// not run yet.
ScriptInfoT<_ClipV> _ClipV::s_Info(1, "ClipV", "", "");

namespace {

using orvel::DocArgName;
using orvel::DocArgType;
using orvel::DocOptional;
using orvel::DocReturnName;
using orvel::DocReturnType;
using orvel::DocScriptSymbol;
using orvel::DocShortHelp;
using orvel::DocUsage;

// A cast from void* adjusts nothing, so the pointer must have been turned into void* from a
// _ClipM* in the first place. That holds as long as the handlers using this helper are registered
// under ClipCls().
_ClipM* ClipSelf(void* object) {
    return static_cast<_ClipM*>(object);
}

// The same precondition as ClipSelf, for handlers registered under VersionCls(): a handler placed
// under the wrong descriptor would compile and then read a clip as a version.
_ClipV* VersionSelf(void* object) {
    return static_cast<_ClipV*>(object);
}

// ---- "ClipM" ----

void ClipLength(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    args.ReturnNumber(ClipGetLength(ClipSelf(object)));
}

// A clip without a track answers -1 rather than no result, so a script can tell it from a real
// position by the sign.
void ClipIndex(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    _ClipM* clip = ClipSelf(object);
    _TrackM* track = GetNodeTrack(clip);
    args.ReturnNumber(track ? TrackClipIndex(track, clip) : -1);
}

// An in or out point edit with its undo and redo texts.
void ClipEditPoint(_ClipM* clip, bool out, int32_t frame, bool roll) {
    const char* name = out ? "outPoint" : "inPoint";
    // The lambda builds both texts and differs only in the value, so undo and redo carry the same
    // point and the same roll flag. An edit made with roll is therefore also taken back with roll.
    auto text = [&](int32_t value) {
        return out ? ScriptClipOutPoint(clip, value, roll) : ScriptClipInPoint(clip, value, roll);
    };
    // The old value has to be read before EditClipValue overwrites it; afterwards it could no
    // longer be recovered from the clip.
    ScriptRecordUndo(text(ScriptNearestParam(clip, name)));
    EditClipValue(clip, name, 0, frame, roll);
    // The value is read again instead of using frame, so the redo text holds what the clip really
    // has after the edit. If 500 were asked for and the clip ended up at 480, redo would replay
    // 480.
    ScriptRecordRedo(text(ScriptNearestParam(clip, name)));
}

// Reading needs no permission and returns before any check of the argument. Writing through the
// attribute passes roll as false; a script that wants a rolling edit has to use the SetInPoint or
// SetOutPoint method.
void ClipPointAttribute(void* object, ScriptArgs& args, bool set, bool out) {
    _ClipM* clip = ClipSelf(object);
    if (!set) {
        args.ReturnNumber(ScriptNearestParam(clip, out ? "outPoint" : "inPoint"));
        return;
    }
    const ScriptVal& frame = ScriptArg(args, 1);
    if (!frame.IsNumber() || !ScriptAllowed(clip)) return;
    ClipEditPoint(clip, out, ScriptTruncated(frame.ToNumber()), false);
}

void ClipSetPoint(void* object, ScriptArgs& args, bool out) {
    _ClipM* clip = ClipSelf(object);
    const ScriptVal& frame = ScriptArg(args, 1);
    // The checks run from cheap to costly in meaning: no argument or a non-number ends the call
    // before the project is asked, and nothing has been recorded for undo by then.
    if (ScriptArgCount(args) < 1 || !frame.IsNumber() || !ScriptAllowed(clip)) return;
    const char* mode = ScriptTextArg(args, 2);
    // The null test must stay in front, because strcasecmp may not be given a null pointer. A
    // missing mode, or a text other than "roll" in any letter case, gives a plain edit.
    const bool roll = mode && strcasecmp(mode, "roll") == 0;
    ClipEditPoint(clip, out, ScriptTruncated(frame.ToNumber()), roll);
}

void ClipInPoint(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    ClipPointAttribute(object, args, set, false);
}

void ClipSetInPoint(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    ClipSetPoint(object, args, false);
}

void ClipOutPoint(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    ClipPointAttribute(object, args, set, true);
}

void ClipSetOutPoint(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    ClipSetPoint(object, args, true);
}

// The media item of a loader or version argument, with the version in *source for a version.
void* ClipArgumentItem(const ScriptVal& value, _ClipV** source) {
    *source = nullptr;
    // A value that is not a local object becomes null here, and dynamic_cast of null is null, so
    // numbers, texts and nil fall through both tests to the final null without a check of their
    // own.
    ScriptObject* object = value.IsLocalObject() ? value.ToLocalObject() : nullptr;
    if (auto* loader = dynamic_cast<_Loader*>(object)) return loader->GetItem();
    if (auto* version = dynamic_cast<_ClipV*>(object)) {
        *source = version;
        // A version is resolved through its loader, so one without a loader yields null even
        // though *source is already set. Callers must therefore test the returned item before they
        // use the source.
        _Loader* loader = GetNodeLoader(version);
        return loader ? loader->GetItem() : nullptr;
    }
    return nullptr;
}

// The new version takes the source version's values; its own number stays, so that the stack
// keeps one version per number.
void ClipTakeVersionValues(RenderNode* target, const RenderNode* source) {
    if (!target || !source) return;
    // The number has to be read before AssignParams replaces the values. Copying version 0 onto a
    // new version numbered 3 would otherwise leave two versions numbered 0, and a lookup by number
    // could no longer tell them apart; the last line puts the 3 back.
    const int32_t number = TrackVersionNumber(target);
    target->AssignParams(source);
    if (ParamValue* param = target->FindParam("version")) param->SetInt(number);
}

// All the checks that can end the call come before the first undo text, so a bad argument, a
// refusal or a clip without a track leaves the history as it was. After that point the undo text,
// the insertion and the redo text must stay together.
void ClipVersionInsert(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    _ClipM* clip = ClipSelf(object);
    if (!ScriptAllowed(clip)) return;
    _ClipV* source = nullptr;
    void* item = ClipArgumentItem(ScriptArg(args, 1), &source);
    if (!item) return;
    // Without a number the index is -1, which appends the new version at the end of the stack.
    const int32_t index = ScriptTruncatedArg(args, 2, -1);
    _TrackM* track = GetNodeTrack(clip);
    // The track's own item is looked up because the project is found through it, not through the
    // item being inserted, which comes from the script's argument.
    void* sub = track ? GetNodeItem(track) : nullptr;
    if (!sub) return;
    const int32_t clipIndex = TrackClipIndex(track, clip);
    PlxProject* project = Projects().FindProjectOfItem(sub);
    // Both texts name the position the version lands at: an appended one (-1) is the last one.
    const int32_t lands = VersionInsertLanding(GetClipVersionTrack(clip), index);
    // The landing position was computed from the stack as it stands before the insertion. The undo
    // text takes that position and not the raw index, since -1 would not name a version that could
    // be removed.
    ScriptRecordUndo(ScriptRemoveInsertedVersion(track, item, clipIndex, lands));
    auto* made = static_cast<_ClipV*>(Projects().VersionInsert(project, track, item, clipIndex, index));
    // The redo text is recorded even when the insertion failed. This completes the pair, so that
    // the failure branch below can drop undo and redo together as one unit.
    ScriptRecordRedo(ScriptVersionInsert(track, item, clipIndex, lands, 0));
    if (!made) {
        // Nothing was inserted: the pair would remove a version that was never added.
        DropLastUndoPair();
        return;
    }
    // Only a ClipV argument brings values along. A version made from a Loader has a null source
    // and keeps the values it was created with.
    if (source) ClipTakeVersionValues(made, source);
    args.ReturnObject(made);
}

// Both texts are built before the deletion, unlike in the point edits. The restore text is made
// from the clip and the index, so the version it refers to must still be in the stack when it is
// written; after ClipDeleteVersion the same index could mean another version or none.
void ClipVersionDelete(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    _ClipM* clip = ClipSelf(object);
    if (!ScriptAllowed(clip)) return;
    const int32_t index = ScriptTruncatedArg(args, 1, 0);
    ScriptRecordUndo(ScriptVersionRestore(clip, index));
    ScriptRecordRedo(ScriptVersionDelete(clip, index));
    ClipDeleteVersion(clip, index);
}

// The argument is a version number, matched by ClipFindVersion, and not a count from the start of
// the stack. An unknown number gives the script no result at all.
void ClipVersionGet(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    const ScriptVal& number = ScriptArg(args, 1);
    if (!number.IsNumber()) return;
    if (_ClipV* version = ClipFindVersion(ClipSelf(object), ScriptTruncated(number.ToNumber())))
        args.ReturnObject(version);
}

// A clip without a version stack gives no result, not 0, so a script has to be ready for a missing
// value here.
void ClipVersionCount(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    if (_TrackV* stack = GetClipVersionTrack(ClipSelf(object))) args.ReturnNumber(VersionTrackCount(stack));
}

void ClipGlobalFrame2ClipFrame(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    _ClipM* clip = ClipSelf(object);
    const ScriptVal& frame = ScriptArg(args, 1);
    if (ScriptArgCount(args) < 1 || !frame.IsNumber()) return;
    // The optional arguments fall back to version number 0 and to a conversion that leaves the
    // speed out of account. The frame itself is required, and without it there is no result.
    const int32_t number = ScriptTruncatedArg(args, 2, 0);
    const bool useSpeed = ScriptArg(args, 3).ToBoolean(false);
    args.ReturnNumber(GlobalFrameToMediaFrame(GetNodeProject(clip), GetNodeTrack(clip), clip, number,
                                              ScriptTruncated(frame.ToNumber()), useSpeed));
}

void ClipDissolve(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    _ClipM* clip = ClipSelf(object);
    if (!ScriptAllowed(clip)) return;
    const char* which = ScriptTextArg(args, 1);
    // The test picks the end dissolve for "out" in any letter case. Any other text, or no text,
    // selects the front dissolve, so a misspelt word changes the front and raises no error.
    const bool end = which && strcasecmp(which, "out") == 0;
    const char* name = end ? "dissEnd" : "dissFront";
    ScriptRecordUndo(ScriptClipDissolve(clip, end, ScriptNearestParam(clip, name)));
    const ScriptVal& length = ScriptArg(args, 2);
    if (ScriptArgCount(args) >= 2 && length.IsNumber()) {
        // The version number 0 and the false roll flag are fillers: EditClipValue uses them for
        // the media-in and the out point, and a dissolve name selects neither of those.
        EditClipValue(clip, name, 0, ScriptTruncated(length.ToNumber()), false);
        ScriptRecordRedo(ScriptClipDissolve(clip, end, ScriptNearestParam(clip, name)));
    }
    // The length is read from the clip again, so the script receives the value in force after the
    // edit, which need not equal the one it passed.
    args.ReturnNumber(ScriptNearestParam(clip, name));
}

// ---- "ClipV" ----

// The version's media item: the item of the graph its stack position refers to, else the item
// its project names for the node.
void* VersionItem(_ClipV* version) {
    // The number is looked up in the version's clip first. Both a version outside a clip and a
    // clip that has no item for this number drop through to the version's own item.
    if (_ClipM* clip = GetVersionClip(version))
        if (void* item = ClipGetVersionItem(clip, TrackVersionNumber(version))) return item;
    return version->GetItem();
}

// When neither lookup in VersionItem finds an item there is no result, so a length of 0 always
// comes from ItemLength and never stands for a missing item.
void VersionLength(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    if (void* item = VersionItem(VersionSelf(object))) args.ReturnNumber(ItemLength(item));
}

void VersionNumber(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    args.ReturnNumber(TrackVersionNumber(VersionSelf(object)));
}

void VersionName(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    _ClipV* version = VersionSelf(object);
    void* item = VersionItem(version);
    // The item is needed for reading as well as for writing, because the name belongs to the media
    // item and not to the version. Renaming through one version therefore shows in other versions
    // that use the same item.
    if (!item) return;
    if (!set) {
        args.ReturnString(Projects().ItemName(item).c_str());
        return;
    }
    const char* name = ScriptTextArg(args, 1);
    if (!name || !ScriptAllowed(version)) return;
    PlxProject* project = Projects().FindProjectOfItem(item);
    if (!project) {
        LogPrintf(1, "WARNING: lua item:Name no project defined\n");
        return;
    }
    // No undo and redo texts are recorded for a rename; the history is cleared instead. It has to
    // come after the checks above, so that a refused or impossible rename does not cost the user
    // the recorded steps.
    ScriptClearHistory();
    Projects().UniqueItemName(project, item, name, true);
}

void VersionGetSlotClip(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    args.ReturnObject(GetVersionClip(VersionSelf(object)));
}

void VersionGetLoader(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    args.ReturnObject(GetNodeLoader(VersionSelf(object)));
}

// The value is read from the version node but written through its clip, with the version number
// telling EditClipValue which version to change. Both texts carry that number too, so undo and
// redo reach the same version whichever one is in use at the time.
void VersionInPoint(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    _ClipV* version = VersionSelf(object);
    if (!set) {
        args.ReturnNumber(ScriptNearestParam(version, "mediaIn"));
        return;
    }
    const ScriptVal& frame = ScriptArg(args, 1);
    if (!frame.IsNumber() || !ScriptAllowed(version)) return;
    _ClipM* clip = GetVersionClip(version);
    const int32_t number = TrackVersionNumber(version);
    ScriptRecordUndo(ScriptVersionInPoint(clip, number, ScriptNearestParam(version, "mediaIn")));
    // The number matters here, unlike in ClipEditPoint: "mediaIn" is the one name for which
    // EditClipValue looks at it.
    EditClipValue(clip, "mediaIn", number, ScriptTruncated(frame.ToNumber()), false);
    ScriptRecordRedo(ScriptVersionInPoint(clip, number, ScriptNearestParam(version, "mediaIn")));
}

void VersionUserFrame(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    _ClipV* version = VersionSelf(object);
    if (!set) {
        args.ReturnNumber(ScriptNearestParam(version, "userframe"));
        return;
    }
    const ScriptVal& frame = ScriptArg(args, 1);
    if (!frame.IsNumber() || !ScriptAllowed(version)) return;
    // The frame is stored as a float without being cut to a whole number, so 12.5 stays 12.5. A
    // float holds whole numbers exactly up to 16777216. No undo or redo text is recorded for this
    // attribute.
    ClipSetRaw(version, "userframe", float(frame.ToNumber()));
}

// A text parameter: read (nil without text, nothing without the parameter); written through
// setter, or stored as it stands when there is none.
void VersionText(void* object, ScriptArgs& args, bool set, const char* param,
                 void (*setter)(RenderNode*, int32_t, const char*, bool)) {
    _ClipV* version = VersionSelf(object);
    // The parameter is looked up before the direction is considered, so a version without it
    // ignores writes as well, even where a setter would be available.
    ParamValue* value = version->FindParam(param);
    if (!value) return;
    if (!set) {
        args.ReturnString(value->GetString());
        return;
    }
    const char* text = ScriptTextArg(args, 1);
    if (!text || !ScriptAllowed(version)) return;
    if (setter) {
        // The copy gives the setter a text of its own that lives until the call ends, whatever
        // happens to the storage behind the script argument while the setter works.
        const std::string kept = text;
        setter(GetVersionClip(version), TrackVersionNumber(version), kept.c_str(), true);
        return;
    }
    // The lock is held until the function returns and so covers the SetString below it. It is
    // taken after the permission check, and the setter branch has already returned by then.
    GraphEditLock edit(version->node);
    value->SetString(text);
}

// The setter can be passed as a plain function pointer because SetStatus is a static member: it
// gets the clip and the version number as arguments and not the version node itself.
void VersionStatus(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    VersionText(object, args, set, "status", &RenderNode::SetStatus);
}

void VersionAssign(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    VersionText(object, args, set, "assign", &RenderNode::SetAssign);
}

// With no setter the text goes straight into the version's own parameter under the edit lock,
// bypassing the clip and SetStatus. The previous status is thus changed on its own and leaves the
// current one alone.
void VersionPrevStatus(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    VersionText(object, args, set, "prevstatus", nullptr);
}

void VersionPrevAssign(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    VersionText(object, args, set, "prevassign", nullptr);
}

// The arguments are handed on as they came: checking them, choosing between reading and writing
// and giving a result are all up to StartMetadataRequest.
void VersionMetadata(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    StartMetadataRequest(VersionSelf(object), args);
}

// Entries 1 .. count of a table (non-numbers read fallback), or arguments 1 .. count.
void VersionNumbers(const ScriptVal& source, float* out, int32_t count, float fallback) {
    for (int32_t i = 0; i < count; ++i) {
        const ScriptVal& value = source.FindKeyConst(double(i + 1));
        out[i] = value.IsNumber() ? float(value.ToNumber()) : fallback;
    }
}

// An eye switch: on unless it is the boolean false.
float VersionEye(const ScriptVal& value) {
    return value.IsBoolean() && !value.ToBoolean() ? 0.0f : 1.0f;
}

// The array has 13 places: gain, offset and gamma for red, green and blue make 9, saturation and
// temperature bring it to 11, and the two eyes take places 11 and 12, which are script keys 12 and
// 13. A table returned by the reading form can be passed back unchanged, since its eyes are
// booleans as VersionEye expects.
void VersionColorAdjust(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    _ClipV* version = VersionSelf(object);
    const int32_t count = ScriptArgCount(args);
    if (count == 0) {
        ColorAdjustValues values;
        version->GetColorAdjust(values);
        ScriptVal table(SVT_Table);
        for (int32_t i = 0; i < 11; ++i)
            table[double(i + 1)] = double(values[i]);
        // The eyes are kept as floats but go out as booleans, which is why they are left out of
        // the loop above.
        table[12.0] = values[11] > 0;
        table[13.0] = values[12] > 0;
        args.Return(table);
        return;
    }
    if (!ScriptAllowed(version)) return;
    const ScriptVal& first = ScriptArg(args, 1);
    // Neither a table nor enough numbers: nothing to store.
    const ScriptVal* source = first.IsTable() ? &first : (count >= 12 && first.IsNumber() ? &args : nullptr);
    if (!source) return;
    // Every place is filled below, so the current values are not read first. A short table is
    // therefore no partial update: one holding just keys 1 to 3 sets the other eight numbers to 0
    // and both eyes to on.
    ColorAdjustValues values;
    VersionNumbers(*source, values, 11, 0.0f);
    values[11] = VersionEye(source->FindKeyConst(12.0));
    // Loose arguments need at least 12 entries, so the thirteenth may be absent; the right eye is
    // then on.
    values[12] = VersionEye(source->FindKeyConst(13.0));
    version->SetColorAdjust(values);
}

// A missing path answers false, while a refusal by the project gives no result at all, so a script
// can tell the two apart.
void VersionLoadCDL(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    _ClipV* version = VersionSelf(object);
    const char* path = ScriptTextArg(args, 1);
    if (!path) {
        args.ReturnBoolean(false);
        return;
    }
    if (!ScriptAllowed(version)) return;
    ColorAdjustValues values;
    // The reader receives the current values, so an entry it does not touch keeps its setting.
    // They are written back only after a successful read, which keeps a half-read file from
    // changing the version.
    version->GetColorAdjust(values);
    const bool read = ReadCdlFile(path, values);
    if (read) version->SetColorAdjust(values);
    args.ReturnBoolean(read);
}

// The description of a saved list: the name of the node the version reads, replaced by its media
// item's name when the version sits in a track.
std::string VersionDescription(_ClipV* version) {
    BaseNode* source = GetSourceNode(version->node);
    std::string text = source ? source->name : "";
    int32_t clipIndex = -1, position = -1;
    if (_TrackM* track = LocateVersion(version, &clipIndex, &position))
        if (void* item = GetVersionItem(GetNodeProject(track), track, clipIndex, position))
            text = Projects().ItemName(item);
    return text;
}

// The writer is a template parameter, so the color and stereo lists can share the argument
// handling while each passes its own file function. That function must accept a path, a
// description and the values, and its result becomes the script's answer.
template <class Writer>
void VersionSaveList(_ClipV* version, ScriptArgs& args, const float* values, Writer write) {
    const char* path = ScriptTextArg(args, 1);
    if (!path) {
        args.ReturnBoolean(false);
        return;
    }
    // A second argument that yields no text falls back to the description worked out from the
    // version. An empty text is still a text and is written as given.
    const char* given = ScriptArgCount(args) >= 2 ? ScriptTextArg(args, 2) : nullptr;
    const std::string description = given ? std::string(given) : VersionDescription(version);
    args.ReturnBoolean(write(path, description.c_str(), values));
}

// The list is made from the values stored in the version. Nothing in the node changes, so the
// project is not asked for permission.
void VersionSaveCDL(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    _ClipV* version = VersionSelf(object);
    ColorAdjustValues values;
    version->GetColorAdjust(values);
    VersionSaveList(version, args, values, &WriteCdlFile);
}

// Three values, in the order horizontal shift, vertical shift and zoom, follow the same pattern as
// the color values: no arguments reads, a table or at least three arguments starting with a number
// replaces all three. A table without a third entry stores a zoom of 0.
void VersionStereoAdjust(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    _ClipV* version = VersionSelf(object);
    const int32_t count = ScriptArgCount(args);
    if (count == 0) {
        StereoAdjustValues values;
        version->GetStereoAdjust(values);
        ScriptVal table(SVT_Table);
        for (int32_t i = 0; i < 3; ++i)
            table[double(i + 1)] = double(values[i]);
        args.Return(table);
        return;
    }
    if (!ScriptAllowed(version)) return;
    const ScriptVal& first = ScriptArg(args, 1);
    const ScriptVal* source = first.IsTable() ? &first : (count >= 3 && first.IsNumber() ? &args : nullptr);
    if (!source) return;
    StereoAdjustValues values;
    VersionNumbers(*source, values, 3, 0.0f);
    version->SetStereoAdjust(values);
}

// The crop moves as a block of 16 numbers in both directions. Loose arguments count only from 16
// upwards, so 15 of them store nothing; unlike in the color and stereo forms the first one need
// not be a number, and each entry that is not a number becomes 0.
void VersionCrop(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    _ClipV* version = VersionSelf(object);
    const int32_t count = ScriptArgCount(args);
    if (count == 0) {
        CropValues values;
        version->GetCrop(values);
        ScriptVal table(SVT_Table);
        for (int32_t i = 0; i < 16; ++i)
            table[double(i + 1)] = double(values[i]);
        args.Return(table);
        return;
    }
    if (!ScriptAllowed(version)) return;
    const ScriptVal& first = ScriptArg(args, 1);
    const ScriptVal* source = first.IsTable() ? &first : (count >= 16 ? &args : nullptr);
    if (!source) return;
    CropValues values;
    VersionNumbers(*source, values, 16, 0.0f);
    version->SetCrop(values);
}

// The steps match VersionLoadCDL: start from the current values, read the file over them, and
// store the three numbers only on success.
void VersionLoadSAL(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    _ClipV* version = VersionSelf(object);
    const char* path = ScriptTextArg(args, 1);
    if (!path) {
        args.ReturnBoolean(false);
        return;
    }
    if (!ScriptAllowed(version)) return;
    StereoAdjustValues values;
    version->GetStereoAdjust(values);
    const bool read = ReadSalFile(path, values);
    if (read) version->SetStereoAdjust(values);
    args.ReturnBoolean(read);
}

void VersionSaveSAL(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    _ClipV* version = VersionSelf(object);
    StereoAdjustValues values;
    version->GetStereoAdjust(values);
    VersionSaveList(version, args, values, &WriteSalFile);
}

void VersionMarkerAddAt(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    _ClipV* version = VersionSelf(object);
    const ScriptVal& frame = ScriptArg(args, 1);
    if (!frame.IsNumber() || !ScriptAllowed(version)) return;
    // The marker comes back with a reference that belongs to the caller. The script gets no marker
    // object, so the reference is released at once; leaving that out would keep the marker alive
    // after its removal.
    if (Marker* marker = version->AddMarker(ScriptTruncated(frame.ToNumber()))) marker->DecRef();
}

void VersionMarkerRemoveAt(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    _ClipV* version = VersionSelf(object);
    const ScriptVal& frame = ScriptArg(args, 1);
    if (!frame.IsNumber() || !ScriptAllowed(version)) return;
    version->RemoveMarker(ScriptTruncated(frame.ToNumber()));
}

// An argument that is not a number answers false here instead of giving no result. The reference
// from GetMarkerAt is released after the null test, since the script needs only the yes or no.
void VersionMarkerIsAt(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    const ScriptVal& frame = ScriptArg(args, 1);
    Marker* marker =
        frame.IsNumber() ? VersionSelf(object)->GetMarkerAt(ScriptTruncated(frame.ToNumber())) : nullptr;
    args.ReturnBoolean(marker != nullptr);
    if (marker) marker->DecRef();
}

void VersionMarkerGetAll(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    _ClipV* version = VersionSelf(object);
    ScriptVal table(SVT_Table);
    // The counter is raised before each use, so the keys run from 1 without gaps, in the order the
    // markers are stored. Markers visited at frames 10 and 25 give key 1 the value 10 and key 2
    // the value 25; a version without markers gives an empty table.
    double n = 0;
    for (const auto& [frame, marker] : version->markers)
        table[++n] = double(frame);
    args.Return(table);
}

ScriptInfo& ClipCls() {
    return _ClipM::s_Info;
}

ScriptInfo& VersionCls() {
    return _ClipV::s_Info;
}

using namespace ScriptFlagNames;

// ---- "ClipM" members, in registration order ----
DocScriptSymbol s_ClipLength(1, "Length", R, &ClipLength, ClipCls(), DocShortHelp, "", DocUsage, "",
                             DocReturnType, "number", DocReturnName, "length");
DocScriptSymbol s_ClipIndex(1, "Index", R, &ClipIndex, ClipCls(), DocShortHelp, "", DocUsage, "",
                            DocReturnType, "number", DocReturnName, "index");
// The help entries are pairs of a tag and its value, and a further DocUsage opens another way to
// call the member. Here the first form returns the frame and the second takes one, matching the
// two branches on set in ClipPointAttribute.
DocScriptSymbol s_ClipInPoint(1, "InPoint", RW, &ClipInPoint, ClipCls(), DocShortHelp, "", DocUsage, "",
                              DocReturnType, "number", DocReturnName, "frame", DocUsage, "", DocArgType,
                              "number", DocArgName, "frame");
// DocOptional with 1 stands before the argument that may be left out, here the mode, which
// ClipSetPoint treats as a plain edit when it is missing.
DocScriptSymbol s_ClipSetInPoint(1, "SetInPoint", M, &ClipSetInPoint, ClipCls(), DocShortHelp, "", DocUsage,
                                 "", DocArgType, "number", DocArgName, "frame", DocOptional, 1, DocArgType,
                                 "string", DocArgName, "mode");
DocScriptSymbol s_ClipOutPoint(1, "OutPoint", RW, &ClipOutPoint, ClipCls(), DocShortHelp, "", DocUsage, "",
                               DocReturnType, "number", DocReturnName, "frame", DocUsage, "", DocArgType,
                               "number", DocArgName, "frame");
DocScriptSymbol s_ClipSetOutPoint(1, "SetOutPoint", M, &ClipSetOutPoint, ClipCls(), DocShortHelp, "",
                                  DocUsage, "", DocArgType, "number", DocArgName, "frame", DocOptional, 1,
                                  DocArgType, "string", DocArgName, "mode");
// The two forms mirror ClipArgumentItem, which accepts a Loader or a ClipV. They differ in effect:
// the ClipV form also copies that version's values into the new one.
DocScriptSymbol s_ClipVersionInsert(1, "VersionInsert", M, &ClipVersionInsert, ClipCls(), DocShortHelp, "",
                                    DocUsage, "", DocReturnType, "ClipV", DocReturnName, "clipv", DocArgType,
                                    "Loader", DocArgName, "ld", DocOptional, 1, DocArgType, "number",
                                    DocArgName, "versindex", DocUsage, "", DocReturnType, "ClipV",
                                    DocReturnName, "clipv", DocArgType, "ClipV", DocArgName, "clip",
                                    DocOptional, 1, DocArgType, "number", DocArgName, "versindex");
DocScriptSymbol s_ClipVersionDelete(1, "VersionDelete", M, &ClipVersionDelete, ClipCls(), DocShortHelp, "",
                                    DocUsage, "", DocArgType, "number", DocArgName, "versindex");
DocScriptSymbol s_ClipVersionGet(1, "VersionGet", M, &ClipVersionGet, ClipCls(), DocShortHelp, "", DocUsage,
                                 "", DocReturnType, "ClipV", DocReturnName, "clipv", DocArgType, "number",
                                 DocArgName, "versindex");
DocScriptSymbol s_ClipVersionCount(1, "VersionCount", M, &ClipVersionCount, ClipCls(), DocShortHelp, "",
                                   DocUsage, "", DocReturnType, "number", DocReturnName, "numvers");
DocScriptSymbol s_ClipGlobalFrame2ClipFrame(1, "GlobalFrame2ClipFrame", M, &ClipGlobalFrame2ClipFrame,
                                            ClipCls(), DocShortHelp, "", DocUsage, "", DocReturnType,
                                            "number", DocReturnName, "frame", DocArgType, "number",
                                            DocArgName, "frame", DocOptional, 1, DocArgType, "number",
                                            DocArgName, "versindex");
// Registered with the plain symbol type and so without help texts; the handler and the descriptor
// are passed in the same way as for the other members.
ScriptSymbol s_ClipDissolve(1, "Dissolve", M, &ClipDissolve, ClipCls());

// ---- "ClipV" members, in registration order ----
DocScriptSymbol s_VersionLength(1, "Length", R, &VersionLength, VersionCls(), DocShortHelp, "", DocUsage, "",
                                DocReturnType, "number", DocReturnName, "length");
DocScriptSymbol s_VersionNumber(1, "Version", R, &VersionNumber, VersionCls(), DocShortHelp, "", DocUsage, "",
                                DocReturnType, "number", DocReturnName, "version");
DocScriptSymbol s_VersionName(1, "Name", RW, &VersionName, VersionCls(), DocShortHelp, "", DocUsage, "",
                              DocReturnType, "string", DocReturnName, "name", DocUsage, "", DocArgType,
                              "string", DocArgName, "name");
DocScriptSymbol s_VersionGetSlotClip(1, "GetSlotClip", M, &VersionGetSlotClip, VersionCls(), DocShortHelp, "",
                                     DocUsage, "", DocReturnType, "ClipM", DocReturnName, "slotclip");
DocScriptSymbol s_VersionGetLoader(1, "GetLoader", M, &VersionGetLoader, VersionCls(), DocShortHelp, "",
                                   DocUsage, "", DocReturnType, "Loader", DocReturnName, "ld");
DocScriptSymbol s_VersionInPoint(1, "InPoint", RW, &VersionInPoint, VersionCls(), DocShortHelp, "", DocUsage,
                                 "", DocReturnType, "number", DocReturnName, "frame", DocUsage, "",
                                 DocArgType, "number", DocArgName, "frame");
DocScriptSymbol s_VersionUserFrame(1, "UserFrame", RW, &VersionUserFrame, VersionCls(), DocShortHelp, "",
                                   DocUsage, "", DocReturnType, "number", DocReturnName, "frame", DocUsage,
                                   "", DocArgType, "number", DocArgName, "frame");
DocScriptSymbol s_VersionStatus(1, "Status", RW, &VersionStatus, VersionCls(), DocShortHelp, "", DocUsage, "",
                                DocReturnType, "string", DocReturnName, "status", DocUsage, "", DocArgType,
                                "string", DocArgName, "status");
DocScriptSymbol s_VersionAssign(1, "Assign", RW, &VersionAssign, VersionCls(), DocShortHelp, "", DocUsage, "",
                                DocReturnType, "string", DocReturnName, "assign", DocUsage, "", DocArgType,
                                "string", DocArgName, "assign");
DocScriptSymbol s_VersionPrevStatus(1, "PrevStatus", RW, &VersionPrevStatus, VersionCls(), DocShortHelp, "",
                                    DocUsage, "", DocReturnType, "string", DocReturnName, "status", DocUsage,
                                    "", DocArgType, "string", DocArgName, "status");
DocScriptSymbol s_VersionPrevAssign(1, "PrevAssign", RW, &VersionPrevAssign, VersionCls(), DocShortHelp, "",
                                    DocUsage, "", DocReturnType, "string", DocReturnName, "assign", DocUsage,
                                    "", DocArgType, "string", DocArgName, "assign");
DocScriptSymbol s_VersionMetadata(1, "Metadata", M, &VersionMetadata, VersionCls(), DocShortHelp, "",
                                  DocUsage, "", DocReturnType, "table", DocReturnName, "metadata", DocArgType,
                                  "number", DocArgName, "frame", DocUsage, "", DocArgType, "number",
                                  DocArgName, "frame", DocArgType, "table", DocArgName, "metadata");
// The loose arguments are listed in the order of the value array, so their positions are the
// script keys 1 to 13. A change of order here has to be matched in VersionColorAdjust, which goes
// by position and knows no names.
DocScriptSymbol s_VersionColorAdjust(
    1, "ColorAdjust", M, &VersionColorAdjust, VersionCls(), DocShortHelp, "", DocUsage, "", DocReturnType,
    "table", DocReturnName, "cdl", DocUsage, "", DocArgType, "table", DocArgName, "cdl", DocUsage, "",
    DocArgType, "number", DocArgName, "rgain", DocArgType, "number", DocArgName, "roff", DocArgType, "number",
    DocArgName, "rgamma", DocArgType, "number", DocArgName, "ggain", DocArgType, "number", DocArgName, "goff",
    DocArgType, "number", DocArgName, "ggamma", DocArgType, "number", DocArgName, "bgain", DocArgType,
    "number", DocArgName, "boff", DocArgType, "number", DocArgName, "bgamma", DocArgType, "number",
    DocArgName, "sat", DocArgType, "number", DocArgName, "temp", DocArgType, "boolean", DocArgName, "doleft",
    DocArgType, "boolean", DocArgName, "doright");
DocScriptSymbol s_VersionLoadCDL(1, "LoadCDL", M, &VersionLoadCDL, VersionCls(), DocShortHelp, "", DocUsage,
                                 "", DocReturnType, "boolean", DocReturnName, "success", DocArgType, "string",
                                 DocArgName, "filename");
DocScriptSymbol s_VersionSaveCDL(1, "SaveCDL", M, &VersionSaveCDL, VersionCls(), DocShortHelp, "", DocUsage,
                                 "", DocReturnType, "boolean", DocReturnName, "success", DocArgType, "string",
                                 DocArgName, "filename", DocOptional, 1, DocArgType, "string", DocArgName,
                                 "desc");
DocScriptSymbol s_VersionStereoAdjust(1, "StereoAdjust", M, &VersionStereoAdjust, VersionCls(), DocShortHelp,
                                      "", DocUsage, "", DocReturnType, "table", DocReturnName, "sal",
                                      DocUsage, "", DocArgType, "table", DocArgName, "sal", DocUsage, "",
                                      DocArgType, "number", DocArgName, "shiftx", DocArgType, "number",
                                      DocArgName, "shifty", DocArgType, "number", DocArgName, "zoom");
DocScriptSymbol s_VersionCrop(1, "Crop", M, &VersionCrop, VersionCls(), DocShortHelp, "", DocUsage, "",
                              DocReturnType, "table", DocReturnName, "crop", DocUsage, "", DocArgType,
                              "table", DocArgName, "crop", DocUsage, "", DocArgType, "number", DocArgName,
                              "tlx", DocArgType, "number", DocArgName, "trx", DocArgType, "number",
                              DocArgName, "blx", DocArgType, "number", DocArgName, "brx");
DocScriptSymbol s_VersionLoadSAL(1, "LoadSAL", M, &VersionLoadSAL, VersionCls(), DocShortHelp, "", DocUsage,
                                 "", DocReturnType, "boolean", DocReturnName, "success", DocArgType, "string",
                                 DocArgName, "filename");
DocScriptSymbol s_VersionSaveSAL(1, "SaveSAL", M, &VersionSaveSAL, VersionCls(), DocShortHelp, "", DocUsage,
                                 "", DocReturnType, "boolean", DocReturnName, "success", DocArgType, "string",
                                 DocArgName, "filename", DocOptional, 1, DocArgType, "string", DocArgName,
                                 "desc");
DocScriptSymbol s_VersionMarkerAddAt(1, "MarkerAddAt", M, &VersionMarkerAddAt, VersionCls(), DocShortHelp, "",
                                     DocUsage, "", DocArgType, "number", DocArgName, "frame");
DocScriptSymbol s_VersionMarkerRemoveAt(1, "MarkerRemoveAt", M, &VersionMarkerRemoveAt, VersionCls(),
                                        DocShortHelp, "", DocUsage, "", DocArgType, "number", DocArgName,
                                        "frame");
DocScriptSymbol s_VersionMarkerIsAt(1, "MarkerIsAt", M, &VersionMarkerIsAt, VersionCls(), DocShortHelp, "",
                                    DocUsage, "", DocReturnType, "boolean", DocReturnName, "ismarker",
                                    DocArgType, "number", DocArgName, "frame");
DocScriptSymbol s_VersionMarkerGetAll(1, "MarkerGetAll", M, &VersionMarkerGetAll, VersionCls(), DocShortHelp,
                                      "", DocUsage, "", DocReturnType, "table", DocReturnName, "markers");

} // namespace
