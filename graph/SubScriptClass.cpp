// The script classes "Sub" (the graph library of a sub or media item) and "RenderNode" (any node
// of a graph): the descriptors and their members in registration order. "Sub" works on the item
// of the active project that owns the library; its edits ask that item's project first.
#include "graph/ClipOperations.h"
#include "graph/GraphHost.h"
#include "graph/GraphLib.h"
#include "graph/NodeKinds.h"
#include "graph/ScriptClassSupport.h"
#include "platform/Log.h"
#include "project/EditScripts.h"

#include <cstdio>

// Connects script calls on graph libraries and nodes to the project services. The static symbols
// at the end bind each member name to a handler, which receives the object, the arguments and, for
// attributes, a flag telling a write from a read. Most library handlers first build a SubTarget,
// which resolves the library to its item and project, then check permission, deal with the undo
// history and only then call the services. A handler that cannot proceed returns without setting a
// result. The UUID attributes bypass that lookup and work on the object itself through a shared
// helper.
ScriptInfo& GraphLibB::Info() {
    static ScriptInfoT<GraphLibB> info(1, "Sub", "", "");
    return info;
}

// The descriptor comes first: the member below registers into it.
ScriptInfoT<RenderNode> RenderNode::s_Info(1, "RenderNode", "", "");

namespace {

using orvel::DocArgName;
using orvel::DocArgType;
using orvel::DocReturnName;
using orvel::DocReturnType;
using orvel::DocScriptSymbol;
using orvel::DocUsage;

GraphLibB* SubSelf(void* object) {
    // The cast is unchecked, so handlers using it may only be registered on the descriptor of
    // GraphLibB.
    return static_cast<GraphLibB*>(object);
}

// The item of the active project that owns the library, and the project that holds it.
struct SubTarget {
    explicit SubTarget(void* object)
        : library(SubSelf(object)), item(GetLibItem(library)),
          project(item ? Projects().FindProjectOfItem(item) : nullptr) {}
    // A missing project counts as a refusal, so code after a successful check can use project
    // without testing it for null.
    bool Allowed() const { return project && Projects().AllowChanges(project, false); }

    // Members are initialised in the order declared here, and each initialiser uses the one
    // before: the library finds the item, the item finds the project. Reordering these fields
    // would read an unset value.
    GraphLibB* library;
    void* item;
    PlxProject* project;
};

void SubAudioLoad(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    const SubTarget sub(object);
    const char* file = ScriptTextArg(args, 1);
    if (!file || !sub.item || !sub.Allowed()) return;
    // The text behind file is not owned by this function; the copy keeps the name valid for the
    // whole load.
    const std::string kept = file;
    Projects().LoadAudio(sub.project, sub.item, kept.c_str());
}

void SubAudioSlip(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    const SubTarget sub(object);
    // Without a project a read returns nothing as well, rather than 0.
    if (!sub.project) return;
    ProjectServices& projects = Projects();
    if (!set) {
        args.ReturnNumber(projects.GetAudioSlip(sub.project, sub.item));
        return;
    }
    if (!sub.Allowed()) return;
    const double current = projects.GetAudioSlip(sub.project, sub.item);
    // The undo text has to be built before the change, from the old slip. The redo text is built
    // afterwards from the slip read back, so it carries what the services actually hold, which
    // need not equal the argument.
    ScriptRecordUndo(ScriptAudioSlip(sub.project, sub.item, current));
    const ScriptVal& value = ScriptArg(args, 1);
    // An argument that is not a number writes the current slip again, and the history is still
    // recorded.
    projects.SetAudioSlip(sub.project, sub.item, value.IsNumber() ? value.ToNumber() : current);
    ScriptRecordRedo(ScriptAudioSlip(sub.project, sub.item, projects.GetAudioSlip(sub.project, sub.item)));
}

void SubName(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    const SubTarget sub(object);
    // Reading needs only the item; the project matters for writing alone.
    if (!sub.item) return;
    if (!set) {
        args.ReturnString(Projects().ItemName(sub.item).c_str());
        return;
    }
    const char* name = ScriptTextArg(args, 1);
    if (!name) return;
    // This comes before the permission check because Allowed() is also false without a project,
    // and the warning would then never be printed.
    if (!sub.project) {
        LogPrintf(1, "WARNING: lua item:Name no project defined\n");
        return;
    }
    if (!sub.Allowed()) return;
    // A rename is recorded as not undoable. Clearing comes after the checks, so a refused rename
    // leaves the history as it was.
    ScriptClearHistory();
    const std::string kept = name;
    Projects().UniqueItemName(sub.project, sub.item, kept.c_str(), true);
}

void SubLength(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    const SubTarget sub(object);
    // A library without an item falls back to its own range: start 100 and end 148 give 48.
    args.ReturnNumber(sub.item ? ItemLength(sub.item) : sub.library->GetEnd() - sub.library->GetStart());
}

void SubTrackCreate(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    const SubTarget sub(object);
    if (!sub.item || !sub.Allowed()) return;
    const char* name = ScriptTextArg(args, 1);
    // Only a value that is present but not a string is reported, and the track is still created,
    // just without a name. Leaving the argument out or passing nil is silent.
    if (!name && ScriptArgCount(args) >= 1 && !ScriptArg(args, 1).IsNil()) {
        std::fputs("WATNING: TrackCreate parameter not string\n", stdout);
        std::fflush(stdout);
    }
    ScriptClearHistory();
    const std::string kept = name ? name : "";
    // A null name means that none was given, which stays distinct from an empty string passed by
    // the script.
    args.ReturnObject(
        static_cast<_TrackM*>(Projects().TrackCreate(sub.project, sub.item, name ? kept.c_str() : nullptr)));
}

void SubTrackCount(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    const SubTarget sub(object);
    args.ReturnNumber(GetSubTrackCount(sub.item));
}

// The track a member argument names: a track object, an index or a name; null for none.
_TrackM* SubTrackArgument(const SubTarget& sub, const ScriptVal& value, bool objects) {
    // Only a caller that sets objects accepts a track object; otherwise such an argument falls
    // through to null. An object of another type also gives null, through the dynamic cast.
    if (objects && value.IsLocalObject()) return dynamic_cast<_TrackM*>(value.ToLocalObject());
    // Indices are cut toward zero, so 2.9 selects index 2.
    if (value.IsNumber()) return GetSubTrack(sub.item, ScriptTruncated(value.ToNumber()));
    if (value.IsString())
        return static_cast<_TrackM*>(Projects().TrackGet(sub.project, sub.item, value.ToString(nullptr)));
    return nullptr;
}

void SubTrackGet(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    const SubTarget sub(object);
    // Called without arguments, this returns the track the host has loaded, whichever item the
    // library belongs to. Track objects are not accepted as arguments here, unlike in
    // SubTrackDelete.
    _TrackM* track = ScriptArgCount(args) == 0 ? static_cast<_TrackM*>(AppHost().LoadedTrack())
                                               : SubTrackArgument(sub, ScriptArg(args, 1), false);
    if (track) args.ReturnObject(track);
}

void SubTrackDelete(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    const SubTarget sub(object);
    if (!sub.item || !sub.Allowed()) return;
    _TrackM* track = SubTrackArgument(sub, ScriptArg(args, 1), true);
    // The lookup precedes clearing the history, so a name or index that matches nothing costs the
    // user no undo steps.
    if (!track) return;
    ScriptClearHistory();
    Projects().TrackDelete(sub.project, sub.item, track);
}

// A UUID attribute: read; written (a text only) when the object's project allows changes.
void UUIDAttribute(orvel::Object* object, ScriptVal& uuid, ScriptArgs& args, bool set) {
    if (!set) {
        args.Return(uuid);
        return;
    }
    const ScriptVal& value = ScriptArg(args, 1);
    // Permission is asked of the object's own project pointer, not of the project found through
    // the item. A refused or non-string write keeps the old UUID, and an accepted one records no
    // undo.
    if (!value.IsString() || !ScriptAllowed(object)) return;
    uuid = value;
}

void SubUUID(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    GraphLibB* library = SubSelf(object);
    UUIDAttribute(library, library->uuid, args, set);
}

void NodeUUID(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    auto* node = static_cast<RenderNode*>(object);
    UUIDAttribute(node, node->uuid, args, set);
}

ScriptInfo& SubCls() {
    // Going through the function-local static guarantees that the descriptor exists when the first
    // symbol below registers, whatever the order of static initialisation across source files.
    return GraphLibB::Info();
}

using namespace ScriptFlagNames;

// ---- "Sub" members, in registration order ----
DocScriptSymbol s_SubAudioLoad(1, "AudioLoad", M, &SubAudioLoad, SubCls(), DocUsage, "", DocArgType, "string",
                               DocArgName, "filename");
// The two usages document the read and the write form, both served by the one handler.
DocScriptSymbol s_SubAudioSlip(1, "AudioSlip", RW, &SubAudioSlip, SubCls(), DocUsage, "", DocReturnType,
                               "number", DocReturnName, "slip", DocUsage, "", DocArgType, "number",
                               DocArgName, "slip");
DocScriptSymbol s_SubName(1, "Name", RW, &SubName, SubCls(), DocUsage, "", DocReturnType, "string",
                          DocReturnName, "name", DocUsage, "", DocArgType, "string", DocArgName, "name");
DocScriptSymbol s_SubLength(1, "Length", R, &SubLength, SubCls(), DocUsage, "", DocReturnType, "number",
                            DocReturnName, "length");
DocScriptSymbol s_SubTrackCreate(1, "TrackCreate", M, &SubTrackCreate, SubCls(), DocUsage, "", DocReturnType,
                                 "TrackM", DocReturnName, "track", DocArgType, "string", DocArgName, "name");
DocScriptSymbol s_SubTrackCount(1, "TrackCount", M, &SubTrackCount, SubCls(), DocUsage, "", DocReturnType,
                                "number", DocReturnName, "numtracks");
// Each DocUsage opens one call form: by name, by index, and without arguments. They should stay in
// step with what SubTrackGet accepts.
DocScriptSymbol s_SubTrackGet(1, "TrackGet", M, &SubTrackGet, SubCls(), DocUsage, "", DocReturnType, "TrackM",
                              DocReturnName, "track", DocArgType, "string", DocArgName, "name", DocUsage, "",
                              DocReturnType, "TrackM", DocReturnName, "track", DocArgType, "number",
                              DocArgName, "index", DocUsage, "", DocReturnType, "TrackM", DocReturnName,
                              "track");
// The three forms match the three argument types SubTrackArgument resolves when objects are
// allowed.
DocScriptSymbol s_SubTrackDelete(1, "TrackDelete", M, &SubTrackDelete, SubCls(), DocUsage, "", DocArgType,
                                 "TrackM", DocArgName, "track", DocUsage, "", DocArgType, "string",
                                 DocArgName, "name", DocUsage, "", DocArgType, "number", DocArgName, "index");
DocScriptSymbol s_SubUUID(1, "UUID", RW, &SubUUID, SubCls(), DocUsage, "", DocReturnType, "string",
                          DocReturnName, "uuid", DocUsage, "", DocArgType, "string", DocArgName, "uuid");

// ---- "RenderNode" ----
DocScriptSymbol s_NodeUUID(1, "UUID", RW, &NodeUUID, RenderNode::s_Info, DocUsage, "", DocReturnType,
                           "string", DocReturnName, "uuid", DocUsage, "", DocArgType, "string", DocArgName,
                           "uuid");

} // namespace
