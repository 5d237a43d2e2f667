// The track structure: adding tracks, inserting and deleting clips and versions, sorting version
// stacks, shifting clips, and the rebuild of a track's selection curves and library range.
#include "graph/GraphHost.h"
#include "graph/GraphLib.h"
#include "graph/GraphWalk.h"
#include "graph/NodeKinds.h"
#include "graph/RenderLib.h"
#include "graph/TrackNodes.h"
#include "graph/Tracks.h"
#include "platform/Log.h"
#include "project/ProjectServices.h"
#include "settings/base/SettingsRegistry.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Edits the node graph behind a timeline track. Inserts build a chain from reference node through
// version, stack and clip to the track; deletes remove such a chain from its downstream end. Link
// order on an input slot is the shared state, since clip indexes and version positions refer to
// it, so sorting replaces the slot's links as a whole. After a change in the middle of a track,
// later clips are shifted first and TrackRebuild then derives link order, selection curves and
// library range from the in points. Functions call one another with the edit lock held, so it has
// to allow nesting.
GraphLibB* TrackStructureLibrary(BaseGraph* graph) {
    return graph && graph->lib ? graph->lib->owner : nullptr;
}

BaseGraph* TrackStructureGraph(RenderNode* node) {
    return node && node->node ? node->node->graph : nullptr;
}

// Joins the first output of one node to the first input of the other, in the library that holds
// the source node's graph. A null on either side answers false, so callers can pass on the result
// of a failed creation unchecked.
bool TrackStructureLink(BaseNode* from, BaseNode* to) {
    if (!from || !to) return false;
    const SlotRef output{from, kSlotOutput, 0, 0};
    const SlotRef input{to, kSlotInput, 0, 0};
    return GraphConnect(TrackStructureLibrary(from->graph), &output, &input);
}

void TrackStructureProcessStatus() {
    Projects().ProcessStatusChanges(Projects().ActiveProject());
}

// The clips linked in order up to the first link that is no clip.
std::vector<_ClipM*> TrackStructureClips(_TrackM* track) {
    std::vector<_ClipM*> clips;
    const int32_t count = TrackClipCount(track);
    for (int32_t i = 0; i < count; ++i) {
        BaseNode* node = TrackLinkedNode(track, i);
        auto* clip = node ? dynamic_cast<_ClipM*>(node->renderNode) : nullptr;
        // Stopping here, rather than skipping, keeps a position in the result equal to the link
        // index on the track.
        if (!clip) break;
        clips.push_back(clip);
    }
    return clips;
}

// Replaces the links of the slot "in1" with links from the nodes in order.
void TrackStructureRelink(RenderNode* owner, const std::vector<BaseNode*>& nodes) {
    NodeSlot* slot = TrackInputSlot(owner);
    if (!slot) return;
    // The old links go first and the new ones are added in list order, which becomes the new index
    // order. The list must therefore be the caller's own copy and not the slot's links, which this
    // call empties.
    owner->node->DropSlotLinks(slot, 7);
    for (BaseNode* node : nodes)
        TrackStructureLink(node, owner->node);
}

void TrackStructureSetRange(_TrackM* track, int32_t end) {
    BaseGraph* graph = TrackStructureGraph(track);
    if (GraphLibB* library = TrackStructureLibrary(graph)) {
        library->SetStart(0);
        library->SetEnd(end);
    }
}

// Sorts the stack's versions (dropping other links), numbers them, and with room set frees the
// number by raising every version at or above it.
void TrackStructureSortVersions(_TrackV* stack, const int32_t* room) {
    NodeSlot* slot = TrackInputSlot(stack);
    if (!slot) return;
    GraphEditLock edit(stack->node);
    // Collected apart from the slot, because relinking drops the links this loop walks over.
    std::vector<BaseNode*> kept;
    for (const SlotRef& link : slot->links) {
        // The cast is to the common clip kind and not to one version class, so whatever derives
        // from it stays in the stack.
        if (link.node && dynamic_cast<_Clip*>(link.node->renderNode))
            kept.push_back(link.node);
        else
            LogPrintf(2, "ERROR: version track has incorrect link, removing\n");
    }
    std::sort(kept.begin(), kept.end(), [](BaseNode* a, BaseNode* b) {
        return TrackVersionNumber(a->renderNode) < TrackVersionNumber(b->renderNode);
    });
    // Closes gaps by writing the sorted position as the number: versions 0, 2 and 5 become 0, 1
    // and 2.
    for (size_t i = 0; i < kept.size(); ++i)
        if (ParamValue* number = kept[i]->renderNode->ParamAt(kClipParamVersion)) number->SetFloat(float(i));
    TrackStructureRelink(stack, kept);
    // Room is made after the renumbering, so the number is compared with the closed-up sequence.
    // With room at 1, versions 0, 1, 2 become 0, 2, 3 and number 1 is free. Raising the upper part
    // keeps the order, so the links need no second pass. The gap lasts until the next plain sort,
    // which would close it again.
    if (!room) return;
    for (BaseNode* node : kept)
        if (TrackVersionNumber(node->renderNode) >= *room)
            if (ParamValue* number = node->renderNode->ParamAt(kClipParamVersion))
                number->SetFloat(float(TrackVersionNumber(node->renderNode) + 1));
}

// A reference node for the library's main graph, named after the library with the first free
// number.
BaseNode* TrackStructureRefNode(BaseGraph* graph, GraphLibB* library) {
    BaseNode* ref = GraphAddRefNode(TrackStructureLibrary(graph), graph, library);
    if (ref) graph->RenameNodeNumbered(ref, library->name.c_str());
    return ref;
}

} // namespace

// ---- Tracks ----

_TrackM* GraphAddTrack(BaseGraph* graph, const char* wanted) {
    if (!graph) return nullptr;
    GraphEditLock edit(TrackStructureLibrary(graph));
    BaseNode* node = GraphCreateNode(TrackStructureLibrary(graph), graph, "TrackM", nullptr);
    if (!node) return nullptr;
    // Skipped when the new node already carries the wanted name; otherwise FindNode would find
    // this very node and a number would be added for nothing.
    if (wanted && node->name != wanted) {
        // Track names are limited to 255 characters. A name in use gets the first free number
        // after it, found as every node name's number is rather than by trying 1, 2, 3, ... here;
        // it is cut first so that the number still fits.
        const std::string base = std::string(wanted).substr(0, 255);
        if (!graph->FindNode(base))
            graph->RenameNode(node, base.c_str());
        else
            graph->RenameNodeNumbered(node, base.substr(0, 255 - 10).c_str());
    }
    auto* track = dynamic_cast<_TrackM*>(node->renderNode);
    if (!track) return nullptr;
    const SlotRef output{node, kSlotOutput, 0, 0};
    GraphConnectIO(TrackStructureLibrary(graph), graph, &output, "out1", kSlotOutput);
    return track;
}

// ---- Clips ----

_ClipM* TrackInsertClip(_TrackM* track, void* item, int32_t index, bool makeVersion) {
    // The new chain is linked from its upstream end down, then timed. Example: on clips [0, 40)
    // and [40, 80), inserting 10 frames at index 1 takes start 40, moves the second clip to [50,
    // 90) and gives the new one [40, 50). An append by -1 neither shifts nor rebuilds, so the
    // selection curves and the library range describe the old track until TrackRebuild runs.
    BaseGraph* graph = TrackStructureGraph(track);
    if (!graph) return nullptr;
    // An index below -1 names no clip: it appends, decided before anything is made.
    if (index < -1) index = -1;
    _ClipM* clip = nullptr;
    {
        GraphEditLock edit(track->node);
        GraphLibB* library = TrackStructureLibrary(graph);
        // Counted before the new clip is linked, so that count - 1 below is the last of the old
        // clips.
        const int32_t count = TrackClipCount(track);
        BaseNode* version = nullptr;
        if (makeVersion) {
            BaseNode* ref = nullptr;
            if (GraphLibB* own = item ? Projects().ItemLibrary(item) : nullptr)
                ref = TrackStructureRefNode(graph, own);
            // The version is made even when the item has no library; it then stands in the stack
            // without a reference behind it.
            version = GraphCreateNode(library, graph, "ClipV", nullptr);
            if (ref && version) TrackStructureLink(ref, version);
        }
        BaseNode* stack = GraphCreateNode(library, graph, "TrackV", nullptr);
        if (stack) graph->RenameNodeNumbered(stack, "vers");
        if (stack && version) TrackStructureLink(version, stack);
        BaseNode* clipNode = GraphCreateNode(library, graph, "ClipM", nullptr);
        if (clipNode) {
            TrackStructureLink(stack, clipNode);
            TrackStructureLink(clipNode, track->node);
        }
        clip = clipNode ? dynamic_cast<_ClipM*>(clipNode->renderNode) : nullptr;
        if (!clip) return nullptr;

        int32_t length = 1;
        if (item && (Projects().ItemLibrary(item) || Projects().ItemMediaNode(item)))
            length = ItemLength(item);
        // A length of 1, be it the item's own or the fallback for an item without library and
        // media node, can be replaced by the FRAMEHOLD setting.
        if (length == 1) GetSettingInt("FRAMEHOLD", length);

        int32_t start = 0;
        if (index == -1 || index >= count) {
            if (count > 0) {
                BaseNode* last = TrackLinkedNode(track, count - 1);
                start = last ? TrackFrameParam(last->renderNode, kClipParamOut) : 0;
            }
        } else {
            BaseNode* at = TrackLinkedNode(track, index);
            start = at ? TrackFrameParam(at->renderNode, kClipParamIn) : 0;
        }
        // The new clip is already linked, so this shift may move it too; that does no harm because
        // its in and out points are written afterwards. Shifting before the rebuild also matters:
        // TrackRebuild drops the second clip of an in point, and until the shift the old clip at
        // the index sits at start.
        if (index != -1) TrackShiftClips(track, start, length);
        TrackSetFrameParam(clip, kClipParamIn, start);
        // Added as doubles, since the sum of two int32 values could overflow before it is clamped.
        TrackSetFrameParam(clip, kClipParamOut, TrackClampFrame(double(start) + double(length)));
        if (index != -1) TrackRebuild(track);
    }
    return clip;
}

// Checks its input before it makes a node, frees the number in the stack, links the new version
// with that number and lets the final sort place it. A clip index past the end means the last
// clip.
_ClipV* TrackInsertVersion(_TrackM* track, void* item, int32_t clipIndex, int32_t number) {
    GraphLibB* own = item ? Projects().ItemLibrary(item) : nullptr;
    BaseGraph* graph = TrackStructureGraph(track);
    if (!own || !graph || clipIndex < 0) return nullptr;
    _ClipM* clip = TrackClipAt(track, clipIndex);
    _TrackV* stack = clip ? GetClipVersionTrack(clip) : nullptr;
    if (!stack) return nullptr;
    GraphEditLock edit(track->node);
    BaseNode* ref = TrackStructureRefNode(graph, own);
    if (!ref) return nullptr;
    // With three versions numbered 0 to 2, an append becomes number 3.
    if (number == -1) number = VersionTrackCount(stack);
    VersionTrackMakeRoom(stack, number);
    BaseNode* node = GraphCreateNode(TrackStructureLibrary(graph), graph, "ClipV", nullptr);
    auto* version = node ? dynamic_cast<_ClipV*>(node->renderNode) : nullptr;
    if (node) {
        TrackStructureLink(ref, node);
        // The number has to be set before the sort below, which reads it to find the version's
        // place. A number past the end closes up there: 7 in a stack of three ends as 3, the value
        // VersionInsertLanding gives.
        if (ParamValue* param = node->renderNode ? node->renderNode->ParamAt(kClipParamVersion) : nullptr)
            param->SetFloat(float(number));
        TrackStructureLink(node, stack->node);
    }
    VersionTrackSort(stack);
    return version;
}

int32_t TrackInsertLanding(_TrackM* track, int32_t index) {
    // Any index below 0 appends, and so does one past the last clip.
    const int32_t count = TrackClipCount(track);
    // Has to agree with the placing in TrackInsertClip: with 3 clips, -4 and 9 both land at 3,
    // while 1 stays 1.
    return index < 0 || index > count ? count : index;
}

int32_t VersionInsertLanding(_TrackV* stack, int32_t number) {
    // -1 and a number past the last version append; any other number below 0 sorts first.
    const int32_t count = VersionTrackCount(stack);
    // Mirrors TrackInsertVersion: for -5 the existing versions are all raised, the new one sorts
    // before them and the renumbering makes it 0.
    if (number == -1 || number > count) return count;
    return number < 0 ? 0 : number;
}

void VersionTrackSort(_TrackV* stack) {
    TrackStructureSortVersions(stack, nullptr);
}

void VersionTrackMakeRoom(_TrackV* stack, int32_t number) {
    TrackStructureSortVersions(stack, &number);
}

void TrackDeleteClip(_TrackM* track, int32_t index) {
    if (!track || index < 0) return;
    const int32_t count = TrackClipCount(track);
    // An index past the end deletes the last clip instead of failing.
    BaseNode* node = count > 0 ? TrackLinkedNode(track, std::min(index, count - 1)) : nullptr;
    auto* clip = node ? dynamic_cast<_ClipM*>(node->renderNode) : nullptr;
    if (!clip) {
        LogPrintf(1, "WARNING: Deleting null cut !\n");
        return;
    }
    // Both points are read now because the clip is gone once its upstream nodes are deleted.
    const int32_t in = TrackFrameParam(clip, kClipParamIn);
    const int32_t out = TrackFrameParam(clip, kClipParamOut);
    {
        // The lock ends with this block, so that status processing runs without it; it is taken
        // again for the shift and the rebuild.
        GraphEditLock edit(track->node);
        TrackDeleteUpstream(node);
    }
    TrackStructureProcessStatus();
    GraphEditLock edit(track->node);
    // The distance is minus the clip's length. Deleting [40, 50) moves clips from frame 40 on by
    // -10, so [50, 90) becomes [40, 80).
    TrackShiftClips(track, in, TrackClampFrame(double(in) - double(out)));
    TrackRebuild(track);
}

bool TrackDeleteAll(_TrackM* track) {
    if (!track || !track->node) return false;
    std::printf("Deleting slots");
    for (;;) {
        // Counted anew in each round, as the deletion changes the links. Working from the end
        // leaves the indexes of the remaining clips alone.
        const int32_t count = TrackClipCount(track);
        if (count == 0) break;
        std::printf(".");
        BaseNode* last = TrackLinkedNode(track, count - 1);
        // A last link that is no clip would stay for ever: deleting the track drops it.
        if (!last || !dynamic_cast<_ClipM*>(last->renderNode)) break;
        {
            GraphEditLock edit(track->node);
            TrackDeleteUpstream(last);
        }
        TrackStructureProcessStatus();
    }
    {
        BaseNode* node = track->node;
        GraphEditLock edit(node);
        GraphDeleteNode(TrackStructureLibrary(node->graph), node->graph, node);
    }
    std::printf("\n");
    std::fflush(stdout);
    return true;
}

void ClipDeleteVersion(_ClipM* clip, int32_t position) {
    _TrackV* stack = clip && position >= 0 ? GetClipVersionTrack(clip) : nullptr;
    BaseNode* node = stack ? TrackLinkedNode(stack, position) : nullptr;
    if (!node) return;
    {
        GraphEditLock edit(stack->node);
        TrackDeleteUpstream(node);
        // Sorting under the same lock closes the gap in the numbers before another thread can see
        // the stack.
        VersionTrackSort(stack);
    }
    AppHost().MarkCutViewRebuild();
    TrackStructureProcessStatus();
}

void TrackShiftClips(_TrackM* track, int32_t from, int32_t frames) {
    if (!track) return;
    GraphEditLock edit(track->node);
    for (_ClipM* clip : TrackStructureClips(track)) {
        const int32_t in = TrackFrameParam(clip, kClipParamIn);
        // Decided by the in point alone: a clip that starts before the frame and runs across it
        // stays where it is.
        if (in < from) continue;
        const int32_t out = TrackFrameParam(clip, kClipParamOut);
        TrackSetFrameParam(clip, kClipParamIn, TrackClampFrame(double(in) + double(frames)));
        TrackSetFrameParam(clip, kClipParamOut, TrackClampFrame(double(out) + double(frames)));
    }
}

// ---- Rebuild ----

void TrackRebuild(_TrackM* track) {
    // Takes the in points as the truth and derives the rest from them. Clips [10, 50) and [50, 90)
    // give "select" the keys -1 at 9, 0 at 10 and 1 at 50, and the library the range 0 to 80,
    // because the empty frames before the first clip do not count.
    if (!track || !track->node) return;
    GraphEditLock edit(track->node);
    // The clips sorted by in point as a float; a second clip of one in point is left out.
    std::vector<_ClipM*> sorted;
    for (_ClipM* clip : TrackStructureClips(track)) {
        ParamValue* inParam = clip->ParamAt(kClipParamIn);
        // The unrounded value is compared, so in points 10.2 and 10.4 count as different although
        // both read as frame 10.
        const float in = inParam ? inParam->GetNumber() : 0.0f;
        auto at = std::lower_bound(sorted.begin(), sorted.end(), in, [](_ClipM* placed, float value) {
            ParamValue* p = placed->ParamAt(kClipParamIn);
            return (p ? p->GetNumber() : 0.0f) < value;
        });
        if (at != sorted.end()) {
            ParamValue* p = (*at)->ParamAt(kClipParamIn);
            if ((p ? p->GetNumber() : 0.0f) == in) {
                LogPrintf(1, "WARNING: clip already found\n");
                // The clip loses its link to the track in the relinking below; its node is not
                // deleted here.
                continue;
            }
        }
        sorted.insert(at, clip);
    }
    // Linked again in that order.
    std::vector<BaseNode*> nodes;
    for (_ClipM* clip : sorted)
        nodes.push_back(clip->node);
    TrackStructureRelink(track, nodes);
    // Both selection curves start afresh.
    ParamValue* select = track->FindParam("select");
    ParamValue* dissolve = track->FindParam("selectDissolve");
    if (select) select->ClearCurve();
    if (dissolve) dissolve->ClearCurve();
    // No clip: nothing is selected anywhere.
    if (sorted.empty()) {
        if (select) select->AppendKey(-1, 0.0);
        if (dissolve) dissolve->AppendKey(-1, 0.0);
        TrackStructureSetRange(track, 0);
        return;
    }
    // "select": -1 before the first clip, then each clip's index from its in point.
    const int32_t firstIn = TrackFrameParam(sorted.front(), kClipParamIn);
    const int32_t lastOut = TrackFrameParam(sorted.back(), kClipParamOut);
    if (select) select->AppendKey(-1, double(firstIn) - 1.0);
    double total = 0.0;
    for (size_t j = 0; j < sorted.size(); ++j) {
        // Version stacks are put in order on the way, so a rebuild also repairs gaps in their
        // numbers.
        if (_TrackV* stack = GetClipVersionTrack(sorted[j])) VersionTrackSort(stack);
        if (select) select->AppendKey(int32_t(j), double(TrackFrameParam(sorted[j], kClipParamIn)));
        total += double(TrackFrameParam(sorted[j], kClipParamOut)) -
                 double(TrackFrameParam(sorted[j], kClipParamIn));
    }
    // "selectDissolve": the clip dissolved with during a front or end dissolve, -1 elsewhere.
    if (dissolve) {
        dissolve->ClearCurve();
        dissolve->AppendKey(-1, double(lastOut));
        dissolve->SetKey(-1, double(firstIn) - 1.0);
        bool previousHasNoEnd = true;
        for (size_t j = 0; j < sorted.size(); ++j) {
            const double in = TrackFrameParam(sorted[j], kClipParamIn);
            const double out = TrackFrameParam(sorted[j], kClipParamOut);
            const int32_t front = TrackFrameParam(sorted[j], kClipParamDissFront);
            const int32_t end = TrackFrameParam(sorted[j], kClipParamDissEnd);
            const int32_t previous = int32_t(j) - 1;
            if (front != 0) {
                // Holds -1 up to the frame before the dissolve. If the previous clip has an end
                // dissolve, its keys already cover that frame and this one would cut into them.
                if (previousHasNoEnd) dissolve->SetKey(-1, in - 1.0);
                // For clip 1 at [50, 90) with a front dissolve of 5, the keys are 0 at 50 and 54
                // and -1 at 55. The first clip has no predecessor, so its value is -1 throughout.
                dissolve->SetKey(previous, in);
                dissolve->SetKey(previous, in + front - 1.0);
                dissolve->SetKey(-1, in + front);
            }
            if (end != 0) {
                previousHasNoEnd = false;
                const int32_t next = j + 1 < sorted.size() ? int32_t(j) + 1 : -1;
                // For clip 0 at [10, 50) with an end dissolve of 5, the keys are -1 at 44, 1 at 45
                // and 49, and -1 at 50.
                dissolve->SetKey(-1, out - end - 1.0);
                dissolve->SetKey(next, out - end);
                dissolve->SetKey(next, out - 1.0);
                dissolve->SetKey(-1, out);
            } else {
                previousHasNoEnd = true;
            }
        }
        dissolve->SetKey(-1, double(lastOut));
    }
    // The range: the clips' lengths only.
    TrackStructureSetRange(track, TrackClampFrame(total));
}

int32_t TrackComputeLength(_TrackM* track) {
    if (!track) return 0;
    const std::vector<_ClipM*> clips = TrackStructureClips(track);
    double value = 0.0;
    if (!clips.empty()) {
        ParamValue* in = clips.front()->ParamAt(kClipParamIn);
        // Unlike TrackRebuild this counts the frames before the first linked clip: [10, 50) and
        // [50, 90) give 10 + 40 + 40 = 90. The clips are taken in link order and not sorted.
        value = in ? double(TrackClampFrame(in->GetNumber())) : 0.0;
        for (_ClipM* clip : clips)
            value +=
                double(TrackFrameParam(clip, kClipParamOut)) - double(TrackFrameParam(clip, kClipParamIn));
    }
    const int32_t length = TrackClampFrame(value);
    {
        GraphEditLock edit(track->node);
        TrackStructureSetRange(track, length);
    }
    return std::max(length, 0);
}

int32_t GlobalFrameToMediaFrame(PlxProject* project, _TrackM*, _ClipM* clip, int32_t number, int32_t frame,
                                bool useSpeed) {
    // Takes the offset into the clip, adds the version's media-in and scales the sum. Frame 60 in
    // a clip from 50 with media-in 5 gives 15; with a speed of 48 in a project of rate 24 it gives
    // 30. A missing version answers 0.
    _ClipV* version = ClipFindVersion(clip, number);
    if (!version) return 0;
    const double in = TrackRoundFrame(ClipGetRaw(clip, "inPoint"));
    const double mediaIn = TrackFrameParam(version, kClipParamMediaIn);
    double factor = 1.0;
    if (useSpeed) {
        _Loader* loader = GetNodeLoader(version);
        ParamValue* speed = loader ? loader->FindParam("speed") : nullptr;
        // A speed at or below 0.001, or no loader at all, leaves the factor at 1.
        if (speed && speed->GetNumber() > 0.001f)
            factor = double(speed->GetNumber()) / Projects().FPS(project);
    }
    // A rate of 0 or a huge frame leaves the int32 range: the result is clamped into it.
    return TrackRoundFrame((double(frame) - in + mediaIn) * factor);
}

void ProjectNodeHook(PlxProject*, RenderNode*) {}
