// Dropping the carried items into the clip grid (new clips or versions of the shown track, the
// source removed on a move) and deleting what a carried record stands for. Every change is Lua
// text run through the application with undo, one undo record per gesture.
#include "app/App_Plx.h"
#include "graph/NodeKinds.h"
#include "graph/RenderNode.h"
#include "graph/TrackNodes.h"
#include "graph/Tracks.h"
#include "media/items/ThumbItem.h"
#include "platform/Log.h"
#include "platform/Window.h"
#include "project/EditHistory.h"
#include "project/EditScripts.h"
#include "project/document/PlxProject.h"
#include "project/document/ProjectList.h"
#include "RenderDevices/LowLevel2/Files.h"
#include "script/core/ScriptVal.h"
#include "script/util/LuaQuote.h"
#include "views/cut/CutView.h"
#include "views/cut/MouseItems.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// A builder's text run as an edit of the open record; an empty text (nothing to locate) is
// skipped.
bool DropRun(const std::string& text, bool echo) {
    return !text.empty() && ThePlx && ThePlx->RunScript(1, text.c_str(), true, echo);
}

std::string DropText(const RenderNode* node, const char* name) {
    ParamValue* param = node ? node->FindParam(name) : nullptr;
    const char* text = param ? param->GetString() : nullptr;
    return text ? text : "";
}

// What a version carries that a copy of it takes along.
struct DropVersionValues {
    int32_t mediaIn = 0, userFrame = 0;
    std::string status, assign, uuid, prevStatus, prevAssign;
    ColorAdjustValues colour = {};
    StereoAdjustValues stereo = {};
    CropValues crop = {};
    bool bypass = false;
    int32_t black = 95, white = 685;
    float stockGamma = 0.6f, conversionGamma = 1.0f;
    float aspectX = 1, aspectY = 1, speed = 0;
    std::string lut, stereoMode;
    bool hasLoader = false;

    void Read(_ClipV* version, _Loader* loader) {
        mediaIn = int32_t(NodeGetValueAt(version, kClipParamMediaIn));
        userFrame = int32_t(NodeGetValueAt(version, 7));
        status = DropText(version, "status");
        assign = DropText(version, "assign");
        uuid = version->uuid.IsString() ? version->uuid.ToString("") : "";
        prevStatus = DropText(version, "prevstatus");
        prevAssign = DropText(version, "prevassign");
        version->GetColorAdjust(colour);
        version->GetStereoAdjust(stereo);
        version->GetCrop(crop);
        hasLoader = loader != nullptr;
        if (!loader) return;
        loader->GetConversion(&bypass, &black, &white, &stockGamma, &conversionGamma);
        loader->GetSettings(&aspectX, &aspectY, &speed);
        lut = loader->GetLUT();
        stereoMode = loader->GetStereoMode();
    }
    // The version's values onto (clip, version); the in point and user frame with the echo given.
    void WriteVersion(_Clip* clip, int32_t version, bool echo) const {
        DropRun(ScriptVersionInPoint(clip, version, mediaIn), echo);
        DropRun(ScriptVersionUserFrame(clip, version, userFrame), echo);
        if (!status.empty() || !assign.empty())
            DropRun(ScriptVersionStatusAssign(clip, version, Given(status), Given(assign)), false);
        if (!uuid.empty()) DropRun(ScriptVersionUUID(clip, version, uuid.c_str()), false);
        if (!prevStatus.empty() || !prevAssign.empty())
            DropRun(ScriptVersionPrevStatusAssign(clip, version, Given(prevStatus), Given(prevAssign)),
                    false);
        DropRun(ScriptVersionColorAdjust(clip, version, colour), false);
        DropRun(ScriptVersionStereoAdjust(clip, version, stereo[0], stereo[1], stereo[2]), false);
        DropRun(ScriptVersionCrop(clip, version, crop), false);
    }
    // An empty text leaves its line out.
    static const char* Given(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }
    void WriteItem(void* item) const {
        DropRun(ScriptItemConversion(item, bypass, black, white, stockGamma, conversionGamma), false);
        DropRun(ScriptItemSettings(item, aspectX, aspectY, speed), false);
        DropRun(ScriptItemLUT(item, lut.c_str()), false);
        DropRun(ScriptItemStereoMode(item, stereoMode.c_str()), false);
    }
};

// An item name that stays one file name inside the metadata folder.
bool DropPlainFileName(const char* name) {
    if (!name || !*name) return false;
    const std::string text = name;
    return text.find_first_of("/\\") == std::string::npos && text != "." && text != "..";
}

// The item's metadata file copied to the one of the new item, in the project's data folder.
void DropCopyMetadata(PlxProject* project, const char* from, const char* to) {
    if (!DropPlainFileName(from) || !DropPlainFileName(to)) {
        LogPrintf(1, "WARNING: metadata not copied: item name is not a plain file name\n");
        return;
    }
    // The item went in as itself: its file is already the new version's.
    if (std::string(from) == to) return;
    const char* folder = project->DataFolder.GetMapped();
    const std::string base = std::string(folder ? folder : "") + "metadata\\";
    FileCopy((base + from + ".genmeta").c_str(), (base + to + ".genmeta").c_str(), false);
}

int32_t DropNearest(float value) {
    return int32_t(std::floor(value + 0.5f));
}

} // namespace

void CutView::DeleteCarriedItem(const CarriedItem& record) {
    PlxProject* project = ThePlx ? ThePlx->activeProject : nullptr;
    if (!project || !project->AllowChanges(false)) return;
    std::string text;
    const bool version = record.item && !record.clip;
    if (version ? record.clipIndex == -1 || record.versionIndex == -1
                : !record.clip || record.clipIndex == -1)
        return;
    const char* sub = record.sourceItem && record.sourceItem->Name() ? record.sourceItem->Name() : "";
    const std::string track =
        record.sourceTrack && record.sourceTrack->node ? record.sourceTrack->node->name : "";
    // Sub and track names come from shared project files: they go in as Lua string literals.
    text = "proj = App():Project()\ntrack = proj:SubGet( ";
    AppendLuaQuoted(text, sub);
    text += " ):TrackGet( ";
    AppendLuaQuoted(text, track);
    text += " )\n";
    char line[96];
    if (version)
        std::snprintf(line, sizeof line, "track:ClipGet( %d ):VersionDelete( %d )\n", record.clipIndex,
                      record.versionIndex);
    else
        std::snprintf(line, sizeof line, "track:ClipDelete( %d )\n", record.clipIndex);
    text += line;
    ThePlx->RunScript(1, text.c_str(), true, true);
}

bool CutView::DropCarriedItems(uint32_t flags, uint32_t storedFlags, int32_t i, int32_t v) {
    const int32_t carried = MouseItems::Count();
    if (selection.empty() && carried == 0) return false;
    Window* window = GetNativeHandle();
    const bool moment = MouseItems::IsBatch() ? leftClick : !(window && window->LeftDown());
    if (!moment || storedFlags == 0) return false;
    if (!(storedFlags & (HOVER_INSERT_CLIP | HOVER_INSERT_VERSION)) || carried == 0) return true;
    // The click that dropped a batch is used up.
    leftClick = false;
    PlxProject* project = ThePlx ? ThePlx->activeProject : nullptr;
    _TrackM* track = ShownTrack();
    // 1.
    if (!project || !track || !project->AllowChanges(true)) {
        MouseItems::Clear();
        return true;
    }
    // 2.
    BeginUndoRecord("Drop Items");
    // 3.
    const bool moveMode = !(window && window->CtrlOnly()) && !cloneMode && carried < 2;
    const bool insertClipMode = (storedFlags & HOVER_INSERT_CLIP) != 0;
    if (i == -1) i = TrackClipCount(track);
    bool dropped = false;
    // 4.
    for (int32_t index = carried - 1; index >= 0; --index) {
        CarriedItem* record = MouseItems::Get(index);
        if (!record) continue;
        const int32_t n = record->versionIndex, c = record->clipIndex;
        // a.
        bool skip = false;
        if (moveMode && record->sourceTrack == track) {
            _ClipM* own = c >= 0 ? TrackClipAt(track, c) : nullptr;
            const int32_t count = own ? ClipVersionCount(own) : 0;
            if (i == c && (v == n || (n == count - 1 && v >= n)) && !insertClipMode) {
                skip = true;
                gridHoverVersion = n;
                v = n;
            }
            if (record->clip) v = -1;
            if (i == c) {
                if ((storedFlags & HOVER_INSERT_VERSION) && v < n)
                    record->versionIndex += 1;
                else if (insertClipMode)
                    record->clipIndex += 1;
            } else if ((flags & HOVER_INSERT_CLIP) && i < c) {
                record->clipIndex += 1;
            }
        }
        if (skip) continue;
        // b.
        dropped = true;
        bool inserted = false;
        if (record->clip) {
            std::printf("DROP\n");
            ThePlx->MarkProjectSeen(project);
            auto* clip = dynamic_cast<_Clip*>(record->clip);
            if (VersionTrackCount(GetClipVersionTrack(record->clip)) > 0) {
                inserted = DropRun(ScriptClipCopy(track, clip, i), true);
            } else {
                const int32_t length = DropNearest(ClipGetRaw(record->clip, "outPoint")) -
                                       DropNearest(ClipGetRaw(record->clip, "inPoint"));
                inserted = DropRun(ScriptGapInsert(track, i, length), true);
            }
        } else if (Thumb_Item* item = record->item) {
            // 1. The user's own drop is no latest change.
            ThePlx->MarkProjectSeen(project);
            // 2.
            Thumb_Item* known = item->Name() ? project->FindItem(item->Name(), true) : nullptr;
            if (!known) {
                item->IncRef(); // the project's reference; the record keeps its own
                project->AddItem(item);
            }
            // 3. The source version's values, written back onto it first.
            _ClipM* sourceClip =
                record->sourceTrack && c >= 0 ? TrackClipAt(record->sourceTrack, c) : nullptr;
            _ClipV* sourceVersion = sourceClip ? ClipFindVersion(sourceClip, n) : nullptr;
            DropVersionValues values;
            _Loader* loader = GetObjectLoader(item);
            if (sourceVersion) {
                values.Read(sourceVersion, loader);
                values.WriteVersion(sourceClip, n, false);
                if (loader) values.WriteItem(item);
            }
            // 4.
            if (insertClipMode) {
                v = 0;
                inserted = DropRun(ScriptItemInsert(track, item, i, 0), true);
            } else if (storedFlags & HOVER_INSERT_VERSION) {
                if (i >= 0 && size_t(i) < slots.size()) v = std::min(v, int32_t(slots[size_t(i)].size()));
                inserted = DropRun(ScriptVersionInsert(track, item, i, v, 0), true);
            }
            // 5. Only onto a version that the insert made: a failed insert leaves the version
            // at (i, v) someone else's.
            if (sourceVersion && inserted) {
                _ClipM* target = TrackClipAt(track, i);
                values.WriteVersion(target, v, true);
                void* made = target ? ClipGetVersionItem(target, v) : nullptr;
                if (made) {
                    values.WriteItem(made);
                    if (known)
                        DropCopyMetadata(project, item->Name(), static_cast<Thumb_Item*>(made)->Name());
                }
            }
        }
        // A move removes the source only once its copy is in: a failed insert keeps it.
        if (moveMode && record->sourceTrack && record->sourceItem) {
            if (inserted) DeleteCarriedItem(*record);
            break;
        }
    }
    // 5.
    MouseItems::Clear();
    // 6.
    if (dropped) {
        rebuildSlots = true;
        project->SetNeedsSaving(true);
        WriteRecentProjects();
    }
    // 7.
    EndUndoRecord();
    return true;
}
