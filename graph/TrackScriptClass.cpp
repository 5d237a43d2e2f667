// The script class "TrackM" (a main track of a sub): the class descriptor and its members in
// registration order. Members that change the track ask the node's project first and do nothing
// on a refusal.
#include "graph/BaseGraph.h"
#include "graph/ClipOperations.h"
#include "graph/NodeKinds.h"
#include "graph/RenderLib.h"
#include "graph/ScriptClassSupport.h"
#include "graph/TrackNodes.h"
#include "project/EditScripts.h"
#include "project/ProjectOperations.h"

#include <strings.h>

// The descriptor comes first: the members below register into it.
ScriptInfoT<_TrackM> _TrackM::s_Info(1, "TrackM", "", "");

namespace {

using orvel::DocArgName;
using orvel::DocArgType;
using orvel::DocOptional;
using orvel::DocReturnName;
using orvel::DocReturnType;
using orvel::DocScriptSymbol;
using orvel::DocShortHelp;
using orvel::DocUsage;

// The cast checks nothing, so each handler relies on being called with a _TrackM object, which
// registration under TrackCls is there to ensure.
_TrackM* TrackSelf(void* object) {
    return static_cast<_TrackM*>(object);
}

// One handler reads and writes the name, told apart by the set flag. A refused or incomplete write
// returns no value.
void TrackName(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    _TrackM* track = TrackSelf(object);
    if (!track->node) return;
    if (!set) {
        args.ReturnString(track->node->name.c_str());
        return;
    }
    const char* name = ScriptTextArg(args, 1);
    if (!name || !track->node->graph || !ScriptAllowed(track)) return;
    ScriptClearHistory();
    std::string given;
    {
        // The inner block ends the edit lock before the result is handed to the script. The name
        // returned is the one RenameNode gave, which may differ from the one asked for.
        GraphEditLock edit(track->node);
        given = track->node->graph->RenameNode(track->node, name);
    }
    args.ReturnString(given.c_str());
}

void TrackLength(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    args.ReturnNumber(TrackComputeLength(TrackSelf(object)));
}

// Script arguments count from 1. A match needs the whole word but ignores letter case, and
// arguments without text are skipped.
bool TrackAnyArgument(const ScriptArgs& args, const char* word) {
    const int32_t count = ScriptArgCount(args);
    for (int32_t n = 1; n <= count; ++n) {
        const char* text = ScriptTextArg(args, n);
        if (text && strcasecmp(text, word) == 0) return true;
    }
    return false;
}

// Each call sets both locks, so a word left out clears its lock: Lock("edit") gives editLock 1 and
// slipLock 0. A call with no arguments changes nothing.
void TrackLock(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    _TrackM* track = TrackSelf(object);
    if (ScriptArgCount(args) < 1 || !ScriptAllowed(track)) return;
    ScriptClearHistory();
    const bool edit = TrackAnyArgument(args, "edit");
    const bool slip = TrackAnyArgument(args, "slip");
    GraphEditLock lock(track->node);
    if (ParamValue* param = track->FindParam("editLock")) param->SetInt(edit ? 1 : 0);
    if (ParamValue* param = track->FindParam("slipLock")) param->SetInt(slip ? 1 : 0);
}

// Accepts a version or a loader. The history texts are recorded around the insertion, and the new
// clip is returned only if one was made.
void TrackClipInsert(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    _TrackM* track = TrackSelf(object);
    if (!ScriptAllowed(track)) return;
    const ScriptVal& first = ScriptArg(args, 1);
    ScriptObject* argument = first.IsLocalObject() ? first.ToLocalObject() : nullptr;
    auto* source = dynamic_cast<_ClipV*>(argument);
    // For a version, the loader comes from its source and may be null; the insertion then goes
    // ahead without an item.
    auto* loader = source ? GetNodeLoader(source) : dynamic_cast<_Loader*>(argument);
    if (!source && !loader) return;
    void* item = loader ? loader->GetItem() : nullptr;
    // A missing index counts as -1, which appends the clip.
    const int32_t index = ScriptTruncatedArg(args, 2, -1);
    void* sub = GetNodeItem(track);
    PlxProject* project = sub ? Projects().FindProjectOfItem(sub) : nullptr;
    // Both texts name the index the clip lands at: an appended clip (-1) is the last one.
    const int32_t lands = TrackInsertLanding(track, index);
    // Recorded before the insertion, so the landing index has to be worked out in advance from the
    // track as it still is.
    ScriptRecordUndo(ScriptRemoveInsertedClip(track, item, lands));
    auto* clip = static_cast<_ClipM*>(Projects().ItemInsert(project, track, item, index, item != nullptr));
    ScriptRecordRedo(ScriptItemInsert(track, item, lands, 0, true));
    // Both texts are already recorded at this point, so a failed insertion has to take them back
    // as a pair.
    if (!clip) {
        // No clip was made: the pair would remove a clip that was never inserted.
        DropLastUndoPair();
        return;
    }
    // The first version takes the source version's values but keeps its own number.
    if (_ClipV* version = source ? ClipFindVersion(clip, 0) : nullptr) {
        // Read before AssignParams overwrites it. A source version numbered 3 would otherwise
        // leave the new clip with no version 0, the number it was just found by.
        const int32_t number = TrackVersionNumber(version);
        version->AssignParams(source);
        if (ParamValue* param = version->FindParam("version")) param->SetInt(number);
    }
    args.ReturnObject(clip);
}

void TrackClipCountMember(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    args.ReturnNumber(TrackClipCount(TrackSelf(object)));
}

// A non-number returns nothing. TrackClipAt sets the range rules, so an index past the end returns
// the last clip and a negative one passes null on.
void TrackClipGet(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    const ScriptVal& index = ScriptArg(args, 1);
    if (!index.IsNumber()) return;
    args.ReturnObject(TrackClipAt(TrackSelf(object), ScriptTruncated(index.ToNumber())));
}

// Takes a clip or an index; any other argument records nothing and deletes nothing.
void TrackClipDelete(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    _TrackM* track = TrackSelf(object);
    if (!ScriptAllowed(track)) return;
    const ScriptVal& first = ScriptArg(args, 1);
    if (auto* clip = dynamic_cast<_ClipM*>(first.IsLocalObject() ? first.ToLocalObject() : nullptr)) {
        // Both texts are built from the clip before DeleteClip runs, while the pointer still
        // refers to a clip on the track.
        ScriptRecordUndo(ScriptClipRestore(track, clip));
        ScriptRecordRedo(ScriptClipDelete(track, clip));
        DeleteClip(track, clip);
    } else if (first.IsNumber()) {
        const int32_t index = ScriptTruncated(first.ToNumber());
        // Same order as above: the restore text must be made while the index still names the clip
        // to be deleted.
        ScriptRecordUndo(ScriptClipRestoreAt(track, index));
        ScriptRecordRedo(ScriptClipDeleteAt(track, index));
        DeleteClipAt(track, index);
    }
}

// Unlike the insert and delete members, this one records no undo or redo text itself.
void TrackPlaylistCreate(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    _TrackM* track = TrackSelf(object);
    if (!ScriptAllowed(track)) return;
    args.ReturnObject(ProjectOps().CreateTrackPlaylist(track));
}

// Passes the descriptor to the symbols below. It is defined earlier in the same file, so it is
// constructed before they register.
ScriptInfo& TrackCls() {
    return _TrackM::s_Info;
}

// ---- "TrackM" members, in registration order ----
DocScriptSymbol s_TrackName(1, "Name", kScriptReadWrite, &TrackName, TrackCls(), DocShortHelp, "", DocUsage,
                            "", DocReturnType, "string", DocReturnName, "name", DocUsage, "", DocArgType,
                            "string", DocArgName, "name");
// Registered as read-only, which is why TrackLength has no branch for setting.
DocScriptSymbol s_TrackLength(1, "Length", kScriptReadOnly, &TrackLength, TrackCls(), DocShortHelp, "",
                              DocUsage, "", DocReturnType, "number", DocReturnName, "length");
ScriptSymbol s_TrackLock(1, "Lock", kScriptMethod, &TrackLock, TrackCls());
// The list is a flat run of tags and values. The second DocUsage starts another call form, so the
// two forms match the version and loader arguments that TrackClipInsert tests for, and DocOptional
// marks the index that may be left out.
DocScriptSymbol s_TrackClipInsert(1, "ClipInsert", kScriptMethod, &TrackClipInsert, TrackCls(), DocShortHelp,
                                  "", DocUsage, "", DocReturnType, "ClipM", DocReturnName, "clip", DocArgType,
                                  "ClipV", DocArgName, "clip", DocOptional, 1, DocArgType, "number",
                                  DocArgName, "index", DocUsage, "", DocReturnType, "ClipM", DocReturnName,
                                  "clip", DocArgType, "Loader", DocArgName, "ld", DocOptional, 1, DocArgType,
                                  "number", DocArgName, "index");
// The handler is the Member wrapper, because TrackClipCount itself is the graph function that the
// wrapper calls.
DocScriptSymbol s_TrackClipCount(1, "ClipCount", kScriptMethod, &TrackClipCountMember, TrackCls(),
                                 DocShortHelp, "", DocUsage, "", DocReturnType, "number", DocReturnName,
                                 "numclips");
DocScriptSymbol s_TrackClipGet(1, "ClipGet", kScriptMethod, &TrackClipGet, TrackCls(), DocShortHelp, "",
                               DocUsage, "", DocReturnType, "ClipM", DocReturnName, "clip", DocArgType,
                               "number", DocArgName, "index");
// The two usages mirror the handler's two branches, by clip and by index; a new argument type
// needs a change in both places.
DocScriptSymbol s_TrackClipDelete(1, "ClipDelete", kScriptMethod, &TrackClipDelete, TrackCls(), DocShortHelp,
                                  "", DocUsage, "", DocArgType, "ClipM", DocArgName, "clip", DocUsage, "",
                                  DocArgType, "number", DocArgName, "index");
DocScriptSymbol s_TrackPlaylistCreate(1, "PlaylistCreate", kScriptMethod, &TrackPlaylistCreate, TrackCls(),
                                      DocShortHelp, "", DocUsage, "", DocReturnType, "PlayList",
                                      DocReturnName, "pl");

} // namespace
