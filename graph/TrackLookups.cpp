// The lookups that walk between tracks, clips, versions, media items and loaders.
#include "graph/GraphLib.h"
#include "graph/GraphWalk.h"
#include "graph/NodeKinds.h"
#include "graph/TrackNodes.h"
#include "graph/Tracks.h"
#include "platform/Log.h"
#include "project/ProjectServices.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <strings.h>

namespace {

// Gives null when any step from graph to library is missing, so callers need only one test.
GraphLibB* TrackLookupsGraphLibrary(BaseGraph* graph) {
    return graph && graph->lib ? graph->lib->owner : nullptr;
}

// The library of the graph that the node stands for (a reference node), null otherwise.
GraphLibB* TrackLookupsReferencedLibrary(BaseNode* node) {
    return node ? TrackLookupsGraphLibrary(node->refGraph) : nullptr;
}

// The media item of any open project that owns the library.
void* TrackLookupsItemOfAnyProject(GraphLibB* library) {
    if (!library) return nullptr;
    // Projects are asked in the order they are listed, and the first one with an item for the
    // library answers.
    for (PlxProject* project : Projects().OpenProjects())
        if (void* item = Projects().FindItemByGraph(project, library)) return item;
    return nullptr;
}

// The difference is taken in doubles to avoid overflow and no frame is added: a range of 0 to 24
// has length 24. A reversed range gives a negative length.
int32_t TrackLookupsLibraryLength(GraphLibB* library) {
    return library ? TrackClampFrame(double(library->GetEnd()) - double(library->GetStart())) : 0;
}

} // namespace

// ---- Frame rule ----

int32_t TrackClampFrame(double value) {
    // NaN has to go first: std::clamp would pass it through, and converting it to an integer is
    // undefined.
    if (std::isnan(value)) return 0;
    constexpr double lo = double(std::numeric_limits<int32_t>::min());
    constexpr double hi = double(std::numeric_limits<int32_t>::max());
    // The bounds make the cast defined for huge values, so 3e9 becomes 2147483647. The cast drops
    // the fraction toward zero: 3.9 gives 3 and -3.9 gives -3.
    return int32_t(std::clamp(value, lo, hi));
}

// Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2.
int32_t TrackRoundFrame(double value) {
    return TrackClampFrame(std::floor(value + 0.5));
}

// ---- Node helpers ----

NodeSlot* TrackInputSlot(RenderNode* node) {
    // The order of the links in this one slot is the order of clips on a track and of versions in
    // a stack. Positions and indices elsewhere count in it.
    return node && node->node ? node->node->SlotOf(kSlotInput, 0) : nullptr;
}

BaseNode* TrackLinkedNode(RenderNode* node, int32_t position) {
    NodeSlot* slot = TrackInputSlot(node);
    if (!slot || position < 0 || size_t(position) >= slot->links.size()) return nullptr;
    return slot->links[size_t(position)].node;
}

int32_t TrackFrameParam(RenderNode* node, int32_t position) {
    ParamValue* param = node ? node->ParamAt(size_t(position)) : nullptr;
    return param ? TrackRoundFrame(param->GetNumber()) : 0;
}

// The frame passes through a float, which holds whole numbers exactly only up to 16,777,216.
// Frames beyond that may come back slightly different.
void TrackSetFrameParam(RenderNode* node, int32_t position, int32_t frame) {
    if (ParamValue* param = node ? node->ParamAt(size_t(position)) : nullptr) param->SetFloat(float(frame));
}

// Truncates where TrackFrameParam rounds: a stored 1.9 is version 1, but as a frame it would be 2.
int32_t TrackVersionNumber(RenderNode* node) {
    ParamValue* param = node ? node->ParamAt(kClipParamVersion) : nullptr;
    return param ? TrackClampFrame(param->GetNumber()) : 0;
}

void TrackDeleteUpstream(BaseNode* node) {
    if (!node || !node->graph) return;
    BaseGraph* graph = node->graph;
    std::vector<BaseNode*> list;
    // The whole list is gathered before the first deletion, since the walk follows links that
    // deleting nodes would change.
    GraphCollectInputs(TrackLookupsGraphLibrary(graph), graph, node, &list);
    std::vector<BaseNode*> unique;
    // A node that feeds along two paths could be listed twice; keeping its first entry only means
    // it is deleted once.
    for (BaseNode* each : list)
        if (std::find(unique.begin(), unique.end(), each) == unique.end()) unique.push_back(each);
    for (BaseNode* each : unique)
        GraphDeleteNode(TrackLookupsGraphLibrary(graph), graph, each);
}

// ---- Libraries, projects and items ----

GraphLibB* GetNodeLibB(BaseNode* node) {
    // This is the library the node lives in. TrackLookupsReferencedLibrary instead follows
    // refGraph to the library the node stands for.
    return node && node->graph ? TrackLookupsGraphLibrary(node->graph) : nullptr;
}

BaseGraph* GetNodeGraph(RenderNode* node) {
    return node && node->node ? node->node->graph : nullptr;
}

RenderLib* GetLibRenderLib(GraphLibB* library) {
    return library ? library->renderLib : nullptr;
}

// A node holds no project of its own here, so the open projects are asked in turn which one has an
// item for the node's library.
PlxProject* GetNodeProject(RenderNode* node) {
    GraphLibB* library = node ? GetNodeLibB(node->node) : nullptr;
    if (!library) return nullptr;
    for (PlxProject* project : Projects().OpenProjects())
        if (Projects().FindItemByGraph(project, library)) return project;
    return nullptr;
}

// Searches every open project, while GetNodeLibItem looks in the active project only.
void* GetNodeItem(RenderNode* node) {
    return node ? TrackLookupsItemOfAnyProject(GetNodeLibB(node->node)) : nullptr;
}

void* GetLibItem(GraphLibB* library) {
    if (!library) return nullptr;
    void* item = Projects().FindItemByGraph(Projects().ActiveProject(), library);
    // The item must lead back to the same library; one that was found but answers with another
    // library counts as no match.
    return item && Projects().ItemLibrary(item) == library ? item : nullptr;
}

void* GetNodeLibItem(RenderNode* node) {
    return node ? GetLibItem(GetNodeLibB(node->node)) : nullptr;
}

GraphLibB* GetItemLib(void* item) {
    return item ? Projects().ItemLibrary(item) : nullptr;
}

// Takes the first track in the library's main graph; later tracks are not considered.
_TrackM* GetItemTrack(void* item) {
    GraphLibB* library = GetItemLib(item);
    return library ? GraphTrackAt(library->mainGraph, 0) : nullptr;
}

// Three sources are tried in order: the item's own library, the library referenced at the source
// of its media node, then the item's plain frame range. A media node that leads to no library
// falls through to the last one.
int32_t ItemLength(void* item) {
    if (!item) return 0;
    if (GraphLibB* library = Projects().ItemLibrary(item)) return TrackLookupsLibraryLength(library);
    if (BaseNode* node = Projects().ItemMediaNode(item))
        if (GraphLibB* library = TrackLookupsReferencedLibrary(GetSourceNode(node)))
            return TrackLookupsLibraryLength(library);
    int32_t start = 0, end = 0;
    Projects().ItemFrameRange(item, &start, &end);
    return TrackClampFrame(double(end) - double(start));
}

// ---- Tracks of a graph ----

_TrackM* GraphTrackAt(BaseGraph* graph, int32_t n) {
    if (!graph || n < 0) return nullptr;
    // The countdown runs only on nodes that are tracks. With nodes clip, track A, track B and n =
    // 1, A lowers n to 0 and B is returned.
    for (BaseNode* node : graph->nodes)
        if (auto* track = dynamic_cast<_TrackM*>(node->renderNode))
            if (n-- == 0) return track;
    return nullptr;
}

// Letter case is ignored, and the first match in node order wins when names repeat.
_TrackM* GraphTrackByName(BaseGraph* graph, const char* name) {
    if (!graph || !name) return nullptr;
    for (BaseNode* node : graph->nodes)
        if (auto* track = dynamic_cast<_TrackM*>(node->renderNode))
            if (strcasecmp(node->name.c_str(), name) == 0) return track;
    return nullptr;
}

// A cursor over the graph's tracks: start with 0 and call until null. The position indexes all
// nodes, not tracks, so adding or removing nodes between calls shifts what comes next.
_TrackM* GraphNextTrack(BaseGraph* graph, int32_t* position) {
    if (!graph || !position || *position < 0) return nullptr;
    while (size_t(*position) < graph->nodes.size()) {
        // The position advances before the type test, so other nodes are passed over and the next
        // call starts after the returned track.
        BaseNode* node = graph->nodes[size_t((*position)++)];
        if (auto* track = dynamic_cast<_TrackM*>(node->renderNode)) return track;
    }
    return nullptr;
}

// ---- Walks ----

_TrackM* GetNodeTrack(RenderNode* node) {
    if (!node || !node->node) return nullptr;
    std::vector<BaseNode*> list;
    // The walk follows outputs from the node, and the first track it lists is the answer even if
    // several are fed.
    GraphCollectOutputs(nullptr, node->node->graph, node->node, &list);
    for (BaseNode* each : list)
        if (auto* track = dynamic_cast<_TrackM*>(each->renderNode)) return track;
    return nullptr;
}

_TrackV* GetClipVersionTrack(RenderNode* node) {
    if (!node || !node->node) return nullptr;
    // Links change only while no other thread reads them: an answer tagged with the count that is
    // current was worked out from the links as they are.
    const uint64_t changes = GraphChangeCount();
    // The acquire load pairs with the release store below: a thread that sees the current count
    // here also sees the pointer stored before it. A null answer is cached as well.
    if (node->stackFoundAt.load(std::memory_order_acquire) == changes)
        return static_cast<_TrackV*>(node->stackFound.load(std::memory_order_relaxed));
    auto isStack = [](const BaseNode* each) {
        return each && dynamic_cast<const _TrackV*>(each->renderNode) != nullptr;
    };
    // The nearest stack feeding the node: a clip's stack is one of its own inputs, looked at
    // before a walk that would go down the whole chain of the first input first.
    BaseNode* found = nullptr;
    for (const NodeSlot& slot : node->node->slots) {
        if (slot.kind != kSlotInput) continue;
        for (const SlotRef& link : slot.links)
            if (isStack(link.node)) {
                found = link.node;
                break;
            }
        if (found) break;
    }
    // No direct input is a stack, so the search goes on through the inputs further up.
    if (!found) found = GraphFirstInput(node->node, isStack);
    // isStack has already tested the type with a dynamic_cast, so the static one is enough.
    auto* stack = found ? static_cast<_TrackV*>(found->renderNode) : nullptr;
    node->stackFound.store(stack, std::memory_order_relaxed);
    // The tag is stored after the pointer. In the other order, a reader could match the new tag
    // and still pick up the old pointer.
    node->stackFoundAt.store(changes, std::memory_order_release);
    return stack;
}

// The source is the last node the input walk lists, or the node itself when the list is empty.
// Null comes back only for a null node, and callers that loop must check for getting the same node
// again.
BaseNode* GetSourceNode(BaseNode* node) {
    if (!node) return nullptr;
    // A save and a draw ask this of every clip version they read: the list is kept from call to
    // call, so a walk takes no memory from the heap. The walk calls nothing that comes back here.
    thread_local std::vector<BaseNode*> list;
    // Clearing keeps the capacity, and it also removes the nodes left by the previous call.
    list.clear();
    GraphCollectInputs(nullptr, node->graph, node, &list);
    BaseNode* source = list.empty() ? node : list.back();
    // A walk of a whole large graph does not keep its memory for the thread's life.
    if (list.capacity() > 4096) std::vector<BaseNode*>().swap(list);
    return source;
}

// Goes exactly two links downstream, from version to stack and from stack to clip. When several
// clips hang on the stack, the first linked one is returned.
_ClipM* GetVersionClip(_ClipV* version) {
    NodeSlot* out = version && version->node ? version->node->SlotOf(kSlotOutput, 0) : nullptr;
    if (!out) return nullptr;
    for (const SlotRef& toStack : out->links) {
        if (!toStack.node || !dynamic_cast<_TrackV*>(toStack.node->renderNode)) continue;
        NodeSlot* stackOut = toStack.node->SlotOf(kSlotOutput, 0);
        if (!stackOut) continue;
        for (const SlotRef& toClip : stackOut->links)
            if (auto* clip = toClip.node ? dynamic_cast<_ClipM*>(toClip.node->renderNode) : nullptr)
                return clip;
    }
    return nullptr;
}

// ---- Clips of a track, versions of a stack ----

_ClipM* TrackNextClip(_TrackM* track, int32_t* position) {
    // Null has two meanings. At the end of the links the position stays as it was; for a linked
    // node that is not a clip it has still advanced by one.
    if (!track || !position) return nullptr;
    BaseNode* node = TrackLinkedNode(track, *position);
    if (!node) return nullptr;
    ++*position;
    return dynamic_cast<_ClipM*>(node->renderNode);
}

_ClipV* VersionTrackNextVersion(_TrackV* stack, int32_t* position) {
    if (!stack || !position) return nullptr;
    BaseNode* node = TrackLinkedNode(stack, *position);
    if (!node) return nullptr;
    ++*position;
    return dynamic_cast<_ClipV*>(node->renderNode);
}

// Counts links, including any whose node is not a clip, so the result is the bound for positions
// rather than a promise that each position yields a clip.
int32_t TrackClipCount(_TrackM* track) {
    NodeSlot* slot = TrackInputSlot(track);
    return slot ? int32_t(slot->links.size()) : 0;
}

int32_t VersionTrackCount(_TrackV* stack) {
    NodeSlot* slot = TrackInputSlot(stack);
    return slot ? int32_t(slot->links.size()) : 0;
}

int32_t TrackMaxVersionCount(_TrackM* track) {
    if (!track) return 0;
    const uint64_t changes = GraphChangeCount();
    // The maximum is reused until the graph's change count moves, so repeated calls do not visit
    // each clip's stack again.
    if (track->maxVersionCountAt == changes) return track->maxVersionCount;
    int32_t most = 0;
    const int32_t count = TrackClipCount(track);
    for (int32_t i = 0; i < count; ++i)
        if (auto* clip = TrackLinkedNode(track, i)
                             ? dynamic_cast<_ClipM*>(TrackLinkedNode(track, i)->renderNode)
                             : nullptr)
            most = std::max(most, ClipVersionCount(clip));
    track->maxVersionCount = most;
    track->maxVersionCountAt = changes;
    return most;
}

// An index past the end means the last clip: with three clips, 7 gives the one at 2. A negative
// index gives null.
_ClipM* TrackClipAt(_TrackM* track, int32_t index) {
    const int32_t count = TrackClipCount(track);
    if (index < 0 || count == 0) return nullptr;
    BaseNode* node = TrackLinkedNode(track, std::min(index, count - 1));
    return node ? dynamic_cast<_ClipM*>(node->renderNode) : nullptr;
}

// The result counts all links, so it can be passed straight to TrackLinkedNode. It is -1 when the
// node is not linked directly to the track.
int32_t TrackClipIndex(_TrackM* track, RenderNode* node) {
    NodeSlot* slot = TrackInputSlot(track);
    if (!slot || !node || !node->node) return -1;
    for (size_t i = 0; i < slot->links.size(); ++i)
        if (slot->links[i].node == node->node) return int32_t(i);
    return -1;
}

_ClipM* TrackClipAtFrame(_TrackM* track, int32_t frame, int32_t* index) {
    const int32_t count = TrackClipCount(track);
    for (int32_t i = 0; i < count; ++i) {
        BaseNode* node = TrackLinkedNode(track, i);
        auto* clip = node ? dynamic_cast<_ClipM*>(node->renderNode) : nullptr;
        if (!clip) continue;
        // The out point is exclusive, so with clips 0-10 and 10-20, frame 10 belongs to the
        // second. Where clips overlap, the first linked one wins.
        if (TrackFrameParam(clip, kClipParamIn) <= frame && frame < TrackFrameParam(clip, kClipParamOut)) {
            if (index) *index = i;
            return clip;
        }
    }
    if (index) *index = -1;
    return nullptr;
}

// The difference is taken in doubles and then clamped, so extreme points cannot overflow. An out
// point before the in point gives a negative length.
int32_t ClipGetLength(_Clip* clip) {
    if (!clip) return 0;
    return TrackClampFrame(double(TrackFrameParam(clip, kClipParamOut)) -
                           double(TrackFrameParam(clip, kClipParamIn)));
}

int32_t ClipVersionCount(_ClipM* clip) {
    _TrackV* stack = clip ? GetClipVersionTrack(clip) : nullptr;
    return stack ? VersionTrackCount(stack) : 0;
}

// An exact search: an unknown number gives null, and -1 stands for no version. A clip without a
// stack has a count of 0, so the loop does not run.
_ClipV* ClipFindVersion(_ClipM* clip, int32_t number) {
    if (!clip || number == -1) return nullptr;
    _TrackV* stack = GetClipVersionTrack(clip);
    const int32_t count = VersionTrackCount(stack);
    for (int32_t i = 0; i < count; ++i) {
        BaseNode* node = TrackLinkedNode(stack, i);
        auto* version = node ? dynamic_cast<_ClipV*>(node->renderNode) : nullptr;
        if (version && TrackVersionNumber(version) == number) return version;
    }
    return nullptr;
}

// The forgiving form of ClipFindVersion. With versions 0, 1 and 2 linked in that order, -1 gives
// version 0 and 7 gives the last linked one; null is left for a clip without versions.
_ClipV* ClipGetVersion(_ClipM* clip, int32_t number) {
    if (!clip) return nullptr;
    if (_ClipV* found = ClipFindVersion(clip, std::max(number, 0))) return found;
    _TrackV* stack = GetClipVersionTrack(clip);
    const int32_t count = VersionTrackCount(stack);
    BaseNode* last = count > 0 ? TrackLinkedNode(stack, count - 1) : nullptr;
    return last ? dynamic_cast<_ClipV*>(last->renderNode) : nullptr;
}

// The position is a place in the stack, not a version number, and one past the end means the last
// version.
BaseNode* VersionSourceAt(_TrackV* stack, int32_t position) {
    const int32_t count = VersionTrackCount(stack);
    if (position < 0 || count == 0) return nullptr;
    return GetSourceNode(TrackLinkedNode(stack, std::min(position, count - 1)));
}

// The way back from a version to its place: clip, track, then both indices. When null is returned,
// neither output has been written.
_TrackM* LocateVersion(_ClipV* version, int32_t* clipIndex, int32_t* position) {
    _ClipM* clip = GetVersionClip(version);
    _TrackM* track = clip ? GetNodeTrack(clip) : nullptr;
    _TrackV* stack = clip ? GetClipVersionTrack(clip) : nullptr;
    if (!track || !stack) return nullptr;
    if (clipIndex) *clipIndex = TrackClipIndex(track, clip);
    if (position) {
        *position = -1;
        NodeSlot* slot = TrackInputSlot(stack);
        for (size_t i = 0; slot && i < slot->links.size(); ++i)
            if (slot->links[i].node == version->node) *position = int32_t(i);
    }
    return track;
}

// Uses the exact search, so an unknown number gives null here, while ClipGetVersionRange falls
// back to the last version.
void* ClipGetVersionItem(_ClipM* clip, int32_t number) {
    _ClipV* version = ClipFindVersion(clip, number);
    return version ? TrackLookupsItemOfAnyProject(TrackLookupsReferencedLibrary(GetSourceNode(version->node)))
                   : nullptr;
}

void ClipGetVersionRange(int32_t out[2], _ClipM* clip, int32_t number) {
    if (!out) return;
    // Cleared before the lookups, so each early return leaves a range of 0 to 0.
    out[0] = out[1] = 0;
    _ClipV* version = ClipGetVersion(clip, number);
    GraphLibB* library = version ? TrackLookupsReferencedLibrary(GetSourceNode(version->node)) : nullptr;
    if (!library) return;
    out[0] = library->GetStart();
    out[1] = library->GetEnd();
}

// Finds the loader by its node name alone; a node of that name with another type gives null.
_Loader* GetGraphLoader(BaseGraph* graph) {
    BaseNode* node = graph ? graph->FindNode("Loader1") : nullptr;
    return node ? dynamic_cast<_Loader*>(node->renderNode) : nullptr;
}

bool ClipVersionHasRef(_TrackM* track, int32_t clipIndex, int32_t number) {
    if (!track || clipIndex == -1 || number == -1) return false;
    // TrackClipAt takes an index past the end as the last clip, so the answer is then about that
    // clip.
    _ClipM* clip = TrackClipAt(track, clipIndex);
    _TrackV* stack = clip ? GetClipVersionTrack(clip) : nullptr;
    const int32_t count = VersionTrackCount(stack);
    for (int32_t i = 0; i < count; ++i) {
        BaseNode* node = TrackLinkedNode(stack, i);
        auto* version = node ? dynamic_cast<_ClipV*>(node->renderNode) : nullptr;
        // The first version carrying the number decides; later ones with the same number are not
        // looked at.
        if (!version || TrackVersionNumber(version) != number) continue;
        BaseNode* source = GetSourceNode(node);
        _Loader* loader = GetGraphLoader(source ? source->refGraph : nullptr);
        if (!loader) {
            LogPrintf(1, "WARNING: no loaders in graph\n");
            return false;
        }
        // Only the first entry counts: a null there gives false even if later entries are set.
        return !loader->refs.empty() && loader->refs.front() != nullptr;
    }
    return false;
}

// Both indices are places in link order and stop at the last clip and last version. Only the given
// project is asked for the item.
void* GetVersionItem(PlxProject* project, _TrackM* track, int32_t clipIndex, int32_t position) {
    if (!track || clipIndex < 0 || position < 0) return nullptr;
    _ClipM* clip = TrackClipAt(track, clipIndex);
    _TrackV* stack = clip ? GetClipVersionTrack(clip) : nullptr;
    BaseNode* source = VersionSourceAt(stack, position);
    GraphLibB* library = TrackLookupsReferencedLibrary(source);
    return library ? Projects().FindItemByGraph(project, library) : nullptr;
}

void* GetClipItem(_ClipM* clip, int32_t position) {
    _TrackM* track = clip ? GetNodeTrack(clip) : nullptr;
    if (!track) return nullptr;
    // A clip that is not linked directly to the track has index -1, which GetVersionItem answers
    // with null.
    return GetVersionItem(GetNodeProject(track), track, TrackClipIndex(track, clip), position);
}

void* GetTrackItemAtFrame(_TrackM* track, int32_t frame, int32_t position) {
    int32_t index = -1;
    if (!TrackClipAtFrame(track, frame, &index)) return nullptr;
    return GetVersionItem(GetNodeProject(track), track, index, position);
}

_Loader* GetItemLoader(void* item) {
    if (!item) return nullptr;
    // An item with a media node is settled by that node; the viewing graph and the library are not
    // tried afterwards.
    if (BaseNode* node = Projects().ItemMediaNode(item)) {
        // Down the inputs until a loader, or a reference to a graph whose loader answers.
        for (uint32_t step = 0; node && step < kGraphWalkDepthLimit; ++step) {
            // A reference is tested before the node's own type, and its graph's answer is final
            // even when that is null.
            if (node->refGraph) return GetGraphLoader(node->refGraph);
            if (auto* loader = dynamic_cast<_Loader*>(node->renderNode)) return loader;
            BaseNode* next = GetSourceNode(node);
            // GetSourceNode returns the node itself when nothing feeds it, so this is the normal
            // end of the chain. The step limit stops a walk that would circle.
            if (!next || next == node) return nullptr;
            node = next;
        }
        return nullptr;
    }
    if (BaseGraph* viewing = Projects().ItemViewingGraph(item)) {
        // For a viewing graph, the search starts at its first node and uses the graph referenced
        // at that node's source.
        BaseNode* first = viewing->nodes.empty() ? nullptr : viewing->nodes.front();
        BaseNode* source = first ? GetSourceNode(first) : nullptr;
        return source ? GetGraphLoader(source->refGraph) : nullptr;
    }
    GraphLibB* library = Projects().ItemLibrary(item);
    return library ? GetGraphLoader(library->mainGraph) : nullptr;
}

// GetItemLoader would also search a viewing graph; an item that has nothing else is turned away
// here first.
_Loader* GetObjectLoader(void* item) {
    // Only rendered items have loaders: a library or a media node tells them.
    if (!item || (!Projects().ItemLibrary(item) && !Projects().ItemMediaNode(item))) return nullptr;
    return GetItemLoader(item);
}

// Follows the inputs to the source and needs a reference there. A source that is itself a loader,
// without a referenced graph, gives null.
_Loader* GetNodeLoader(RenderNode* node) {
    BaseNode* source = node && node->node ? GetSourceNode(node->node) : nullptr;
    return source ? GetGraphLoader(source->refGraph) : nullptr;
}
