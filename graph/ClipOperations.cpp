// The clip edits shared by the script classes and the application's commands, and the status
// and assignment setters of a version.
#include "graph/ClipOperations.h"

#include "graph/GraphHost.h"
#include "graph/GraphLib.h"
#include "graph/NodeKinds.h"
#include "graph/RenderLib.h"
#include "graph/Tracks.h"
#include "orvel/MainWindowParts.h"
#include "platform/StringUtil.h"
#include "project/EditHistory.h"
#include "project/EditScripts.h"
#include "project/ProjectServices.h"

#include <string>

// Turns edits given by name or number into calls on the track, and changes a version's status or
// assignment through one shared setter. Clips of the wrong kind are ignored without an error. In
// EditClipValue the first match among mediaIn, inPoint and outPoint wins, while the two dissolve
// names are tested separately; version matters only for mediaIn, roll only for the in and out
// points. Status and assignment changes run in a fixed order: undo text, locked write, redo text,
// then project processing and mail.
void EditClipValue(RenderNode* clip, const char* name, int32_t version, int32_t value, bool roll) {
    auto* main = dynamic_cast<_ClipM*>(clip);
    _TrackM* track = main ? GetNodeTrack(main) : nullptr;
    if (!track || !name) return;
    if (FindNoCase(name, "mediaIn"))
        TrackSetVersionMediaIn(track, main, version, value);
    else if (FindNoCase(name, "inPoint"))
        TrackSetClipIn(track, main, value, roll);
    else if (FindNoCase(name, "outPoint"))
        TrackSetClipOut(track, main, value, roll);
    if (FindNoCase(name, "dissFront")) TrackSetClipDissolve(track, main, false, value);
    if (FindNoCase(name, "dissEnd")) TrackSetClipDissolve(track, main, true, value);
}

void DeleteClip(_TrackM* track, RenderNode* clip) {
    if (!track || !clip) return;
    TrackDeleteClip(track, TrackClipIndex(track, clip));
    // Marked after the deletion, so that a rebuild finds the track without the clip.
    AppHost().MarkCutViewRebuild();
}

void DeleteClipAt(_TrackM* track, int32_t index) {
    // An index of -1 means no clip and ends the call before the cut view is marked.
    if (!track || index == -1) return;
    TrackDeleteClip(track, index);
    AppHost().MarkCutViewRebuild();
}

int32_t GetSubTrackCount(void* item) {
    GraphLibB* library = item ? Projects().ItemLibrary(item) : nullptr;
    if (!library) return 0;
    int32_t count = 0;
    int32_t cursor = 0;
    // The cursor starts at 0 and is moved on by each call until no track is returned.
    while (GraphNextTrack(library->mainGraph, &cursor))
        ++count;
    return count;
}

_TrackM* GetSubTrack(void* item, int32_t n) {
    GraphLibB* library = item ? Projects().ItemLibrary(item) : nullptr;
    return library ? GraphTrackAt(library->mainGraph, n) : nullptr;
}

// ---- Status and assignment ----

namespace {

enum class ClipOperationsField { Status, Assign };

bool ClipOperationsPreference(const char* key) {
    bool on = false;
    // Counts as off when no reader is installed, the read fails or the stored value is false.
    return orvel::ReadBoolPreference && orvel::ReadBoolPreference(key, &on) && on;
}

void ClipOperationsRecord(void (*add)(const char*), const std::string& text) {
    // An empty script is passed on as null, not as an empty string.
    add(text.empty() ? nullptr : text.c_str());
}

void ClipOperationsSetField(RenderNode* clip, int32_t number, const char* text, bool undo,
                            ClipOperationsField field) {
    auto* main = dynamic_cast<_ClipM*>(clip);
    _ClipV* version = main ? ClipFindVersion(main, number) : nullptr;
    const bool status = field == ClipOperationsField::Status;
    ParamValue* param = version ? version->FindParam(status ? "status" : "assign") : nullptr;
    if (!param) return;
    if (undo) {
        // Copied before the write, since the undo script needs the earlier text. A missing text
        // becomes empty, because null in the script's arguments stands for the field that is left
        // alone.
        const std::string old = param->GetString() ? param->GetString() : "";
        ClipOperationsRecord(&AddUndoScript,
                             status ? ScriptVersionStatusAssign(main, number, old.c_str(), nullptr)
                                    : ScriptVersionStatusAssign(main, number, nullptr, old.c_str()));
    }
    {
        // The block keeps the lock to the write itself, so scripts, status processing and mail run
        // without it.
        GraphEditLock edit(version->node);
        param->SetString(text);
    }
    if (undo)
        ClipOperationsRecord(&AddRedoScript, status ? ScriptVersionStatusAssign(main, number, text, nullptr)
                                                    : ScriptVersionStatusAssign(main, number, nullptr, text));
    PlxProject* active = Projects().ActiveProject();
    // While the project loads, the value and its undo and redo entries are still made, but no
    // processing or mail follows.
    if (Projects().IsLoading(active)) return;
    Projects().ProcessStatusChanges(active);
    if (status) {
        if (ClipOperationsPreference("Status.Notify.Send")) Projects().SendStatusMail(version->node);
    } else {
        if (ClipOperationsPreference("Assign.Notify.Send")) Projects().SendAssignMail(version->node);
    }
}

} // namespace

// Acts on the clip passed in, not on the object it is called through.
void RenderNode::SetStatus(RenderNode* clip, int32_t version, const char* status, bool undo) {
    ClipOperationsSetField(clip, version, status, undo, ClipOperationsField::Status);
}

void RenderNode::SetAssign(RenderNode* clip, int32_t version, const char* assignee, bool undo) {
    ClipOperationsSetField(clip, version, assignee, undo, ClipOperationsField::Assign);
}
