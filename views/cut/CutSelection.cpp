// The cut view's selection (slots of one level, the pending list and how it merges), the lookup
// of an item's slot, and the clipboard commands: copy into the project's copy buffer as Lua
// insert text (and Loader tools on the system clipboard for versions), cut, delete as posted
// actions, paste at the insertion position, and the defragmentation of the selection's media.
#include "RenderDevices/LowLevel2/SequenceList.h"
#include "app/App_Plx.h"
#include "graph/LoaderText.h"
#include "graph/NodeKinds.h"
#include "graph/RenderLib.h"
#include "graph/TrackNodes.h"
#include "graph/Tracks.h"
#include "media/cache/base/FileCache.h"
#include "media/items/ThumbItem.h"
#include "platform/Log.h"
#include "platform/Stopwatch.h"
#include "project/EditHistory.h"
#include "project/EditScripts.h"
#include "project/ProjectServices.h"
#include "project/document/PlxProject.h"
#include "script/util/LuaQuote.h"
#include "script/util/UtilOps.h"
#include "views/cut/CutView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

// Keeps the selected slots in step with the grid and turns them into script text, posted actions
// and file work. AddToSelection gathers slots in a pending list, and CommitSelection merges that
// list into the selection, which then holds either whole clips or single versions.
// ValidateSelection drops slots the grid has lost, refreshes their project and cards, and sorts
// them last clip first. CopySelection walks that order backwards, while DeleteSelection depends on
// it as it stands. PasteClipsScript defines the variables track and OFFSET, which the copied text
// expects, before running it.
int (*CutView::DefragFunction)(const char* pattern, DefragProgress progress, void* userData) = DefragSeq;

namespace {

// The fraction is cut off towards zero, and a null node reads as 0, so a version that cannot be
// found yields media in point 0.
int32_t SelectionTruncated(RenderNode* node, int32_t parameter) {
    return node ? int32_t(NodeGetValueAt(node, parameter)) : 0;
}

// The clip at the index when the track still has it (TrackClipAt answers the last clip past the
// end).
_ClipM* SelectionClipAt(_TrackM* track, int32_t index) {
    return track && index >= 0 && index < TrackClipCount(track) ? TrackClipAt(track, index) : nullptr;
}

// Formats with a single %d ignore the second number. The formats must be short, since snprintf
// cuts the line at 127 characters.
std::string SelectionFormat(const char* format, int32_t a, int32_t b = 0) {
    char line[128];
    std::snprintf(line, sizeof line, format, a, b);
    return line;
}

// The project's item script of the item's loader as the variable "temp"; false (nothing added)
// when the item has no loader.
bool AppendTempItem(PlxProject* project, void* item, std::string& text) {
    _Loader* loader = item ? GetItemLoader(item) : nullptr;
    // Callers must skip their own lines on false, or the script would reuse the "temp" of an
    // earlier item.
    if (!loader || !loader->node) return false;
    StrBuf lines;
    project->AppendItemScript(loader->node, lines, "temp");
    text += lines.Text();
    return true;
}

bool SelectionDefragProgress(float fraction, const char* text, void*) {
    // A fraction of 0.256 is logged as 26. Steps without text are not logged.
    if (text) LogPrintf(0, "%d - '%s'\n", int(std::lround(double(fraction) * 100.0)), text);
    return true;
}

} // namespace

// ---- Slots ----

bool CutView::IsSelected(void* sub, int32_t clip, int32_t version) const {
    return std::any_of(selection.begin(), selection.end(), [&](const CutSlot& slot) {
        return slot.sub == sub && slot.clip == clip && slot.version == version;
    });
}

bool CutView::IsPending(void* sub, int32_t clip, int32_t version) const {
    return std::any_of(pendingSelection.begin(), pendingSelection.end(), [&](const CutSlot& slot) {
        return slot.sub == sub && slot.clip == clip && slot.version == version;
    });
}

void CutView::ClearSelection() {
    selection.clear();
}

void CutView::ClearPending() {
    pendingSelection.clear();
}

// The newest slot decides the kind: adding a whole clip throws out pending versions, and the
// reverse. Project and card are left for ValidateSelection to fill in.
void CutView::AddToSelection(int32_t clip, int32_t version) {
    CutSlot slot;
    slot.clip = clip;
    slot.version = version;
    slot.sub = ownerItem;
    slot.track = ShownTrack();
    pendingSelection.push_back(slot);
    const bool whole = slot.WholeClip();
    std::erase_if(pendingSelection, [&](const CutSlot& held) { return held.WholeClip() != whole; });
}

// Mode 0 replaces the selection, -1 toggles, and other values add. With nothing pending it returns
// 0 and even mode 0 keeps the old selection; otherwise it returns 1.
int32_t CutView::CommitSelection(int32_t mode) {
    if (pendingSelection.empty()) return 0;
    if (mode == 0) selection.clear();
    const bool whole = pendingSelection.front().WholeClip();
    auto otherLevel = [&](const CutSlot& slot) { return slot.WholeClip() != whole; };
    std::erase_if(selection, otherLevel);
    std::erase_if(pendingSelection, otherLevel);
    if (mode == -1) {
        // A slot found in the selection is removed from both lists, or the insert below would
        // bring it back. Selection A, B with pending B, C ends as A, C.
        std::erase_if(pendingSelection, [&](const CutSlot& pending) {
            return std::erase_if(selection, [&](const CutSlot& held) { return held == pending; }) != 0;
        });
    } else {
        // Slots already held are dropped from the pending list, so adding them again makes no
        // duplicates.
        std::erase_if(pendingSelection, [&](const CutSlot& pending) {
            return std::find(selection.begin(), selection.end(), pending) != selection.end();
        });
    }
    selection.insert(selection.end(), pendingSelection.begin(), pendingSelection.end());
    pendingSelection.clear();
    return 1;
}

// Needed before slots are used after a rebuild, because their indexes may be out of range and
// their card pointers outdated. Slots of another sub are dropped too.
void CutView::ValidateSelection() {
    std::erase_if(selection, [&](CutSlot& slot) {
        if (slot.sub != ownerItem || slot.clip < 0 || size_t(slot.clip) >= slots.size()) return true;
        // A whole clip needs only its row to exist, so its card pointer is not refreshed here.
        if (slot.WholeClip()) return false;
        const std::vector<Thumb_Render*>& row = slots[size_t(slot.clip)];
        if (size_t(slot.version) >= row.size()) return true;
        slot.item = row[size_t(slot.version)];
        return false;
    });
    // All remaining slots belong to the shown sub, so one lookup serves them all. Without a
    // project, CopySelection writes no text for them.
    PlxProject* project = ownerItem ? Projects().FindProjectOfItem(ownerItem) : nullptr;
    for (CutSlot& slot : selection)
        slot.project = project;
    if (selection.size() >= 2)
        std::sort(selection.begin(), selection.end(), [](const CutSlot& a, const CutSlot& b) {
            // Clip 4 comes before clip 2, and within a clip version 3 before version 1. Slot 0 is
            // then the furthest along the track.
            return a.clip != b.clip ? a.clip > b.clip : a.version > b.version;
        });
}

// The outputs are optional and stay unwritten when the item has no card. The item has to be a
// Thumb_Item pointer passed as void, since each card is converted to that base before the
// addresses are compared.
bool CutView::FindItemSlot(void* item, Thumb_Item** sub, _TrackM** track, int32_t* clip,
                           int32_t* version) const {
    if (!item) return false;
    for (size_t c = 0; c < slots.size(); ++c)
        for (size_t v = 0; v < slots[c].size(); ++v)
            if (static_cast<void*>(static_cast<Thumb_Item*>(slots[c][v])) == item) {
                if (sub) *sub = ownerItem;
                if (track) *track = ShownTrack();
                if (clip) *clip = int32_t(c);
                if (version) *version = int32_t(v);
                return true;
            }
    return false;
}

// Gives the clip index alone, or -1 when the item is not on the grid.
int32_t CutView::FindItemSlot(void* item) const {
    int32_t clip = -1;
    return FindItemSlot(item, nullptr, nullptr, &clip, nullptr) ? clip : -1;
}

std::vector<std::pair<int32_t, int32_t>> CutView::SelectedSlots() {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const CutSlot& slot : selection)
        out.emplace_back(slot.clip, slot.version);
    return out;
}

// A whole clip has no version of its own, so its version 0 stands for it. Null comes back for an
// empty selection or a card that is not a Thumb_Render.
void* CutView::FirstSelectedNode() {
    if (selection.empty()) return nullptr;
    Thumb_Item* card = GridItem(selection[0].clip, std::max(selection[0].version, 0));
    auto* rendered = dynamic_cast<Thumb_Render*>(card);
    return rendered ? rendered->node : nullptr;
}

// ---- Clipboard commands ----

void CutView::CopySelection() {
    ValidateSelection();
    if (selection.empty()) return;
    // Working copies by clip, then version, ascending.
    std::vector<CutSlot> copies(selection.rbegin(), selection.rend());
    // A run of version copies of one clip is written with versions relative to its lowest.
    for (size_t i = 0; i < copies.size();) {
        size_t end = i + 1;
        if (copies[i].WholeClip()) {
            i = end;
            continue;
        }
        int32_t lowest = copies[i].version;
        while (end < copies.size() && !copies[end].WholeClip() && copies[end].clip == copies[i].clip)
            lowest = std::min(lowest, copies[end++].version);
        // Versions 2 and 4 of a clip become 0 and 2. The original number moves to savedVersion,
        // which is still needed to find the version in the source clip.
        for (size_t k = i; k < end; ++k) {
            copies[k].savedVersion = copies[k].version;
            copies[k].version -= lowest;
        }
        i = end;
    }
    std::string text;
    int32_t place = 0;
    for (const CutSlot& copy : copies) {
        if (copy.clip != copies.front().clip) ++place;
        _ClipM* clip = SelectionClipAt(copy.track, copy.clip);
        if (!copy.project || !copy.sub || !clip) continue;
        // Only the length is kept, not the place: in 10 and out 50 give 40, which the script adds
        // to the in point of the new clip.
        const int32_t length =
            SelectionTruncated(clip, kClipParamOut) - SelectionTruncated(clip, kClipParamIn);
        if (!copy.WholeClip()) {
            // An item without a loader writes nothing, so no line after it can refer to a missing
            // "temp".
            if (!AppendTempItem(copy.project, copy.item, text)) continue;
            text += SelectionFormat("clip = track:ItemInsert( temp, OFFSET + %d )\n", place);
            text += SelectionFormat("clip:OutPoint( clip:InPoint() + %d )\n", length);
            text += SelectionFormat(
                "clip:VersionInPoint( %d, %d )\n", copy.version,
                SelectionTruncated(ClipFindVersion(clip, copy.savedVersion), kClipParamMediaIn));
            continue;
        }
        // The clip is inserted without an item first, and its versions are then added one by one
        // by the lines below.
        text += SelectionFormat("clip = track:ItemInsert( 0, OFFSET + %d )\n", place);
        text += SelectionFormat("clip:OutPoint( clip:InPoint() + %d )\n", length);
        for (int32_t j = 0; j < ClipVersionCount(clip); ++j) {
            if (!AppendTempItem(copy.project, GetVersionItem(copy.project, copy.track, copy.clip, j), text))
                continue;
            // The choice between the two branches is made when the script runs. If no clip is
            // found at the place, this version creates it with the right length; otherwise it is
            // inserted as version j.
            text += SelectionFormat("clip = track:ClipGet( OFFSET + %d )\n", place);
            text += "if clip == nil then\n";
            text += SelectionFormat("\tclip = track:ItemInsert( temp, OFFSET + %d )\n", place);
            text += SelectionFormat("\tclip:OutPoint( clip:InPoint() + %d )\n", length);
            text += "else\n";
            text += SelectionFormat("\tclip:VersionInsert( temp, %d )\n", j);
            text += "end\n";
            text += SelectionFormat("clip:VersionInPoint( %d, %d )\n", j,
                                    SelectionTruncated(ClipFindVersion(clip, j), kClipParamMediaIn));
        }
    }
    // The buffer takes ownership of the text. The first slot's project serves for all, because
    // ValidateSelection gave them the same one.
    if (PlxProject* project = selection.front().project)
        project->SetCopyBuffer(std::make_unique<StrBuf>(text.c_str()));
    // Versions also go to the compositing application as Loader tools, in the selection's order.
    if (!selection.front().WholeClip()) {
        // Testing the first slot is enough, as the selection never mixes whole clips and versions.
        // Copying whole clips leaves the system clipboard as it was.
        std::string tools = kLoaderClipboardHeader;
        for (const CutSlot& slot : selection)
            WriteLoaderText(tools, slot.track, slot.clip, slot.version);
        SetClipboardText(LoaderToolsClipboardText(tools).c_str());
    }
}

// The copy must come first, because deleting empties the selection. If the project refuses
// changes, the copy is still made and the selection stays.
void CutView::CutSelection() {
    ValidateSelection();
    CopySelection();
    DeleteSelection();
}

// The deletions are posted as actions inside one undo block. A refusal returns before the
// selection is cleared.
void CutView::DeleteSelection() {
    PlxProject* project = ThePlx ? ThePlx->activeProject : nullptr;
    if (!project || !project->AllowChanges(true)) return;
    ValidateSelection();
    if (!selection.empty()) {
        // Last clip and version first: the lower indexes of the later actions stay valid.
        ThePlx->PostUndoBlockStart("Delete");
        for (const CutSlot& slot : selection) {
            _ClipM* clip = SelectionClipAt(slot.track, slot.clip);
            if (!clip) continue;
            if (slot.WholeClip()) {
                ThePlx->PostAction(0, "Delete", clip, ScriptClipDeleteAt(slot.track, slot.clip).c_str(),
                                   nullptr);
            } else if (_ClipV* version = slot.VersionNode()) {
                // A version is deleted through its clip and version number, whereas a whole clip
                // goes through the track and its index.
                ThePlx->PostAction(0, "Delete", version, ScriptVersionDelete(clip, slot.version).c_str(),
                                   nullptr);
            }
        }
        ThePlx->PostUndoBlockEnd();
        project->SetNeedsSaving(true);
    }
    ClearSelection();
}

// Puts a header in front of the copied text that looks up the shown sub and track by name, then
// runs both as a single script.
void CutView::PasteClipsScript() {
    PlxProject* project = ThePlx ? ThePlx->activeProject : nullptr;
    if (!project || !project->AllowChanges(true) || project->CopyBuffer.empty() || !project->CopyBuffer[0])
        return;
    _TrackM* track = ShownTrack();
    const int32_t clips = track ? TrackClipCount(track) : 0;
    // A negative insertion position means the end of the track, and one past the end is pulled
    // back: position 7 on a track of 4 clips gives 4.
    const int32_t offset = insertClip < 0 ? clips : std::min(insertClip, clips);
    std::string text = "app = App()\nproj = app:Project()\nsub = proj:SubGet( ";
    // Quoting keeps a name with quotes or backslashes from breaking the script. Missing names are
    // written as empty strings.
    AppendLuaQuoted(text, ownerItem && ownerItem->Name() ? ownerItem->Name() : "");
    text += " )\ntrack = sub:TrackGet( ";
    AppendLuaQuoted(text, track && track->node ? track->node->name : "");
    text += " )\n";
    text += SelectionFormat("OFFSET = %d\n", offset);
    // This has to follow the header lines, as the copied text uses track and OFFSET without
    // defining them.
    text += project->CopyBuffer[0]->Text();
    BeginUndoRecord("Paste");
    ThePlx->RunScript(1, text.c_str(), true, true);
    EndUndoRecord();
}

// Runs the defragmenter over the files of each selected version, then over their cached proxies.
// Files are matched by pattern, so it covers the whole sequence and not just the frames the clip
// uses.
void CutView::DefragSelectedItems() {
    if (selection.empty()) return;
    ValidateSelection();
    LogPrintf(0, "defragging %d items\n", int(selection.size()));
    Stopwatch watch;
    FileCache* cache = renderLibrary ? renderLibrary->GetFrameCache() : nullptr;
    for (const CutSlot& slot : selection) {
        // ValidateSelection refreshes this card pointer for version slots alone; a slot without a
        // card is passed over.
        _Loader* loader = slot.item ? GetItemLoader(slot.item) : nullptr;
        // Movie media are left alone.
        FileSequence* sequence = loader && !loader->videoStream ? loader->MediaSequence() : nullptr;
        if (!sequence) continue;
        const char* folder = sequence->GetRealFolder();
        std::string pattern = folder ? folder : "";
        // No separator is added, so the folder has to end with its own. Folder "shots/", prefix
        // "a." and suffix ".exr" make "shots/a.*.exr".
        pattern += sequence->GetPrefix() ? sequence->GetPrefix() : "";
        pattern += "*";
        pattern += sequence->GetSuffix() ? sequence->GetSuffix() : "";
        pattern = Projects().MakeFullPath(slot.project, pattern.c_str());
        DefragFunction(pattern.c_str(), SelectionDefragProgress, nullptr);
        // Without a frame cache only the source files are handled.
        if (!cache) continue;
        const std::string projectName = Projects().ProjectName(slot.project);
        // Proxies are listed for levels 1 to 4, each found path being defragmented on its own. An
        // unnamed project is passed as null, not as an empty string.
        for (int32_t level = 1; level <= 4; ++level)
            for (const auto& proxy : cache->ListProxyPaths(
                     pattern.c_str(), 0, level, projectName.empty() ? nullptr : projectName.c_str()))
                if (proxy) DefragFunction(proxy->c_str(), SelectionDefragProgress, nullptr);
    }
    LogPrintf(0, "took %.2f\n", watch.Elapsed());
    LogPrintf(0, "done\n");
}
