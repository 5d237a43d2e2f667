// Graph entry points and the graph walks.
#include "graph/GraphWalk.h"

#include "graph/GraphLib.h"
#include "media/cache/PtrArray.h"
#include "platform/Log.h"

#include <algorithm>

namespace {

// How deep the walks of this thread are; a walk reports the bound once until it is back at the
// top.
struct GraphWalkDepth {
    // Shared by all the walks nested on this thread, whichever function opened the level, so a
    // pass callback that starts another walk goes on counting from here.
    uint32_t depth = 0;
    bool reported = false;
};
// One counter per thread lets walks on different threads run without a lock and without adding to
// each other's depth.
thread_local GraphWalkDepth t_GraphWalkDepth;

// Counts one level for as long as the object lives, so every return of a walk function gives its
// level back. The function must test tooDeep right after making one and go no further if it is
// set.
class GraphWalkLevel {
public:
    explicit GraphWalkLevel(const BaseNode* node) {
        ++t_GraphWalkDepth.depth;
        if (t_GraphWalkDepth.depth > kGraphWalkDepthLimit) {
            tooDeep = true;
            if (!t_GraphWalkDepth.reported) {
                t_GraphWalkDepth.reported = true;
                LogPrintf(2, "ERROR: graph walk deeper than %u at node '%s'\n", kGraphWalkDepthLimit,
                          node ? node->name.c_str() : "");
            }
        }
    }
    ~GraphWalkLevel() {
        // Zero means that the outermost walk is over, so the next walk may report again. A refused
        // level was counted as well, which is why it is taken off here like the others.
        if (--t_GraphWalkDepth.depth == 0) t_GraphWalkDepth.reported = false;
    }
    // A copy would take off a level that it never added, and the unsigned depth could wrap below
    // zero.
    GraphWalkLevel(const GraphWalkLevel&) = delete;
    GraphWalkLevel& operator=(const GraphWalkLevel&) = delete;

    bool tooDeep = false;
};

// The value record of a slot: masks first, then parameters, then inputs; other kinds use 0.
uint32_t GraphWalkRecordIndex(const BaseNode* node, int32_t kind, uint32_t index) {
    const uint32_t masks = node->CountSlots(kSlotMask);
    switch (kind) {
    case kSlotMask:
        return index;
    case kSlotParam:
    case kLinkParamTarget:
    case kLinkParamSource:
        return masks + index;
    case kSlotInput:
        return masks + node->CountSlots(kSlotParam) + index;
    default:
        return 0;
    }
}

const SlotRef* GraphWalkLink(NodeSlot* slot, uint32_t link) {
    if (!slot || slot->links.empty()) return nullptr;
    // A link number past the end means the last link: with 2 links, 5 gives links[1]. The returned
    // pointer leads into the slot's vector, so callers copy the link before they walk on.
    if (link >= slot->links.size()) link = static_cast<uint32_t>(slot->links.size() - 1);
    return &slot->links[link];
}

bool GraphWalkHasSlots(BaseNode* node, int32_t kind) {
    // Slots of a kind count from 0, so asking for slot 0 tells whether there are any.
    return node && node->SlotOf(kind, 0);
}

bool GraphWalkCallPass(GraphLib* lib, PtrArray<BaseNode>* stack, const SlotRef& link,
                       ShaderBuildContext* context) {
    BaseNode* node = link.node;
    // Only mode 1 calls the node's pass, and there a node without one counts as refused. Mode 0
    // refuses and other modes accept, both without a call.
    if (lib->walkMode != 1) return lib->walkMode != 0;
    return node->pass &&
           node->pass(lib->owner, node, node->renderNode, link.kind, link.index, stack, context);
}

// The nodes of a walk's current branch, root first. Walks run for every clip version a save or a
// draw reads and their branches are a few nodes deep: the first ones are held in place, so a walk
// takes no memory from the heap unless its branch is deeper.
class GraphWalkPath {
public:
    bool Contains(const BaseNode* node) const {
        // Entries of m_Held past the current size were never written or are left over from a
        // finished branch, so the search must stop at the size.
        const size_t held = std::min(m_Size, kHeld);
        if (std::find(m_Held, m_Held + held, node) != m_Held + held) return true;
        return std::find(m_Deeper.begin(), m_Deeper.end(), node) != m_Deeper.end();
    }
    size_t Size() const { return m_Size; }
    void Push(BaseNode* node) {
        if (m_Size < kHeld)
            m_Held[m_Size] = node;
        else
            m_Deeper.push_back(node);
        ++m_Size;
    }
    void Pop() {
        // With 17 nodes the size drops to 16 and the one node in m_Deeper goes. With 16 it drops
        // to 15 and nothing needs removing, since the array entry lies beyond the size. Calling
        // this on an empty path would wrap the size.
        if (--m_Size >= kHeld) m_Deeper.pop_back();
    }

private:
    static constexpr size_t kHeld = 16;
    BaseNode* m_Held[kHeld];
    std::vector<BaseNode*> m_Deeper;
    size_t m_Size = 0;
};

// Depth first through the slots of the kind, each node handed to visit before its inputs; the
// walk stops once visit answers true (and then answers true itself). A branch ends at the depth
// bound, and at a node already on its own path (a cycle of links, which would otherwise be
// visited again and again until the bound on every branch of the cycle); either reports once per
// walk.
template <class Visit>
bool GraphWalkVisit(BaseNode* node, int32_t kind, GraphWalkPath& path, bool* reported, Visit& visit) {
    // Only a null starting node gets here, because null link targets are skipped below. A
    // collecting walk then lists that one null.
    if (!node) return visit(node);
    // Only the current branch is checked, not every node seen. If A links to B and C, and both
    // link to D, the visits are A, B, D, C, D: D comes twice, and that is no cycle.
    const bool cycle = path.Contains(node);
    if (cycle || path.Size() >= kGraphWalkDepthLimit) {
        if (!*reported) {
            *reported = true;
            if (cycle)
                LogPrintf(2, "ERROR: cycle of links at node '%s'\n", node->name.c_str());
            else
                LogPrintf(2, "ERROR: graph walk deeper than %u at node '%s'\n", kGraphWalkDepthLimit,
                          node->name.c_str());
        }
        // False ends this branch alone; the walk goes on with the next link of the node above.
        return false;
    }
    if (visit(node)) return true;
    // The node joins the path before its links are followed, so a node linked to itself is caught
    // one step down.
    path.Push(node);
    for (size_t s = 0; s < node->slots.size(); ++s) {
        if (node->slots[s].kind != kind) continue;
        for (size_t l = 0; l < node->slots[s].links.size(); ++l) {
            BaseNode* next = node->slots[s].links[l].node;
            if (next && GraphWalkVisit(next, kind, path, reported, visit)) {
                // Taken off on the early way out too, so that pushes and pops stay paired at every
                // level.
                path.Pop();
                return true;
            }
        }
    }
    path.Pop();
    return false;
}

void GraphWalkCollect(BaseNode* node, std::vector<BaseNode*>* list, int32_t kind) {
    bool reported = false;
    GraphWalkPath path;
    // Answers false each time, so the walk runs to its end. Nodes are appended, and what the list
    // already held stays in front of them.
    auto add = [list](BaseNode* each) {
        list->push_back(each);
        return false;
    };
    GraphWalkVisit(node, kind, path, &reported, add);
}

} // namespace

// ---- Entry points ----

BaseNode* GraphCreateNode(GraphLibB*, BaseGraph* graph, const char* kindName, const char* nodeName) {
    return graph && kindName ? graph->CreateNode(kindName, nodeName) : nullptr;
}

void GraphDeleteNode(GraphLibB*, BaseGraph* graph, BaseNode* node) {
    if (graph && node) graph->RemoveNode(node);
}

BaseNode* GraphNextNode(GraphLibB*, BaseGraph* graph, uint32_t* position) {
    return graph && position ? graph->NextNode(position) : nullptr;
}

BaseNode* GraphAddRefNode(GraphLibB*, BaseGraph* graph, GraphLibB* other) {
    if (!graph || !other) return nullptr;
    BaseGraph* referenced = other->mainGraph;
    // A reference that would make the graph contain itself makes every walk recurse without end.
    if (referenced && (referenced == graph || !referenced->CheckRecursion(graph))) {
        LogPrintf(1, "WARNING: Recursion check failed, can't create node '%s'\n", referenced->name.c_str());
        return nullptr;
    }
    // The new node gets its kind from the name of the referenced graph, or from an empty name when
    // the other library has no main graph.
    BaseNode* node = graph->CreateKindNamedNode(referenced ? referenced->name.c_str() : "");
    if (!node) return nullptr;
    node->refGraph = referenced;
    // Without a main graph the node is still returned, but isRef is not set here, so the walks do
    // not try to enter it.
    if (!referenced) {
        graph->RefreshRefNodes(referenced);
        return node;
    }
    // Both refGraph and isRef are in place before the slots are built. The walks rely on the pair:
    // isRef sends them inside, and refGraph is where they look for the IO node.
    node->isRef = 1;
    // The first reference to that graph is the only node the refresh would find: it is built
    // alone, without a walk over every node of the graph (a sub holds one per clip version).
    if (++referenced->referenceNodesMade == 1) {
        node->SyncRefSlots();
        if (graph->lib) graph->lib->RefSlotsChanged(node);
    } else {
        // From the second reference on, the graph's reference nodes are refreshed together, the
        // new one among them.
        graph->RefreshRefNodes(referenced);
    }
    return node;
}

bool GraphConnect(GraphLibB*, const SlotRef* a, const SlotRef* b) {
    if (!a || !b || !a->node || !b->node || !a->node->graph) return false;
    // The caller's slots are const, so the channels are cleared on copies; a channel set by the
    // caller has no effect on the connection.
    SlotRef first = *a, second = *b;
    first.channel = 0;
    second.channel = 0;
    return a->node->graph->Connect(first, second);
}

bool GraphConnectIO(GraphLibB*, BaseGraph* graph, const SlotRef* slot, const char* ioName, int32_t kind) {
    if (!graph || !slot || !ioName || !slot->node || kind == kSlotParam) return false;
    BaseNode* io = graph->FindNode(ioName);
    if (!io) io = graph->CreateNode("IO", ioName);
    if (!io) return false;
    // 0 means that the IO node has no direction yet, so it can take whichever kind the caller asks
    // for.
    const int32_t direction = io->GetIODirection(false);
    const int32_t own = kind != 0 ? kind : direction;
    int32_t ioKind = own;
    // The IO node needs the counterpart of the wanted kind: 2 pairs with 3 and 4 with 5, both
    // ways, and an undecided 0 becomes 3. With kind 3 on an IO node without direction, own is 3
    // and the slot is connected to the IO node's slot 0 of kind 2.
    switch (own) {
    case 2:
        ioKind = 3;
        break;
    case 3:
        ioKind = 2;
        break;
    case 4:
        ioKind = 5;
        break;
    case 5:
        ioKind = 4;
        break;
    case 0:
        ioKind = 3;
        break;
    default:
        break;
    }
    // An IO node that already has a direction refuses a different one, for example direction 2
    // when kind 3 is asked for. If either is 0 there is nothing to contradict.
    if (direction != 0 && kind != 0 && direction != kind) return false;
    return graph->Connect(SlotRef{slot->node, slot->kind, slot->index, 0}, SlotRef{io, ioKind, 0, 0});
}

void GraphCollectInputs(GraphLibB*, BaseGraph*, BaseNode* node, std::vector<BaseNode*>* list) {
    // The list begins with the node itself, followed by its inputs depth first.
    if (list) GraphWalkCollect(node, list, kSlotInput);
}

void GraphCollectOutputs(GraphLibB*, BaseGraph*, BaseNode* node, std::vector<BaseNode*>* list) {
    if (list) GraphWalkCollect(node, list, kSlotOutput);
}

BaseNode* GraphFirstInput(BaseNode* node, bool (*match)(const BaseNode*)) {
    if (!node || !match) return nullptr;
    bool reported = false;
    GraphWalkPath path;
    BaseNode* found = nullptr;
    // The starting node is tested as well, so it can be the answer. The walk stops at the first
    // match, which need not be the nearest: a deep match behind the first link comes before a
    // direct input on the second.
    auto test = [&found, match](BaseNode* each) {
        if (!each || !match(each)) return false;
        found = each;
        return true;
    };
    GraphWalkVisit(node, kSlotInput, path, &reported, test);
    return found;
}

const char* NodeNextLink(BaseNode* node, uint32_t* position, SlotRef* out) {
    if (!node || !position) return nullptr;
    // The caller starts with *position at 0 and calls until null. The position moves past skipped
    // slots too: with an input followed by two parameters, the first call returns slot 1 and
    // leaves 2. Adding or removing slots between calls would shift what the position means.
    while (*position < node->slots.size()) {
        NodeSlot& slot = node->slots[(*position)++];
        if (slot.kind != kSlotParam && slot.kind != kLinkParamTarget && slot.kind != kLinkParamSource)
            continue;
        // The node in out is null, and GraphConnect refuses such a slot until the caller has put
        // the node in.
        if (out) *out = SlotRef{nullptr, slot.kind, slot.index, 0};
        return slot.name.c_str();
    }
    return nullptr;
}

void NodeDeclareSlot(BaseNode* node, const char* slotName, int32_t type, bool multi) {
    // Tested here because NodeDeclareSlots checks the array pointer but not the names in it.
    if (!slotName) return;
    NodeDeclareSlots(node, &slotName, 1, type, multi);
}

void NodeDeclareSlots(BaseNode* node, const char* const* slotNames, size_t count, int32_t type, bool multi) {
    if (!node || !slotNames) return;
    // The type picks the slot kinds that each name receives. A type outside 1 to 5 adds nothing,
    // and multi makes a difference for type 2 alone.
    switch (type) {
    case 1:
        node->AddSlots(slotNames, count, {2, 0});
        break;
    case 2:
        if (multi)
            node->AddSlots(slotNames, count, {1, 8, 0});
        else
            node->AddSlots(slotNames, count, {1, 0});
        break;
    case 3:
        node->AddSlots(slotNames, count, {3, 0});
        break;
    case 4:
        node->AddSlots(slotNames, count, {2, 7, 0});
        break;
    case 5:
        node->AddSlots(slotNames, count, {2, 6, 0});
        break;
    default:
        break;
    }
}

// ---- Walks ----

bool GraphLibB::CompileGraph(PtrArray<BaseNode>* stack, BaseNode* root, int32_t slotKind, uint32_t slotIndex,
                             ShaderBuildContext* context) {
    if (!stack) return false;
    // The walk pops and pushes reference nodes as it crosses graphs; on a copy, the caller's stack
    // stays as it is meanwhile.
    PtrArray<BaseNode> copy(*stack);
    // Mode 1 makes the walk call the pass callbacks. It is not set back afterwards, so later
    // EvalInput calls on this GraphLib use it too.
    graphLib->walkMode = 1;
    return graphLib->WalkNode(&copy, root, slotKind, slotIndex, context);
}

// Goes from a slot to the node that feeds it, across graph borders. The stack holds the reference
// nodes entered so far, innermost on top: a reference node leads inside, an IO node leads along
// its own link or back out, and an ordinary node ends the walk with its pass. Results of the
// nested walks are dropped, so the answer speaks for this level only.
bool GraphLib::WalkNode(PtrArray<BaseNode>* stack, BaseNode* node, int32_t slotKind, uint32_t slotIndex,
                        ShaderBuildContext* context) {
    if (!stack || !node) return false;
    GraphWalkLevel level(node);
    // Ends the branch without calling it a failure, as the depth has been logged already.
    if (level.tooDeep) return true;
    BaseGraph* graph = node->graph;
    if (node->isIO) {
        const int32_t receiving = node->GetIODirection(true);
        NodeSlot* first = receiving ? node->SlotOf(receiving, 0) : nullptr;
        if (first && !first->links.empty()) {
            // Copied, because a pass called further down could change the slot's links and leave a
            // reference to them dangling.
            const SlotRef link = first->links.front();
            if (!link.node) return false;
            if (!link.node->isIO) {
                WalkNode(stack, link.node, link.kind, link.index, context);
                return true;
            }
            // An input passed straight to an output: walk on outside, at the reference node.
            int32_t direction = 0;
            uint32_t ordinal = 0;
            BaseNode* ref = stack->Top();
            // If the position or the reference node's slot cannot be found, control falls through
            // to the general way out below.
            if (link.node->graph && link.node->graph->GetIOPosition(link.node, &direction, &ordinal) && ref &&
                ref->SlotOf(direction, ordinal)) {
                WalkNode(stack, ref, direction, ordinal, context);
                return true;
            }
        }
        const int32_t direction = node->GetIODirection(false);
        if (direction == 0) {
            LogPrintf(1, "WARNING: null IO\n");
            return false;
        }
        BaseNode* ref = stack->Top();
        // With no reference node on the stack the walk began in this graph, so there is nothing
        // outside to follow.
        if (!ref) return true;
        // The outside link lies in the graph that holds the reference node, and IO nodes there
        // belong to the next reference down. With R1 and R2 on the stack, the walk outside R2 must
        // see R1 on top. The push below restores the stack for the caller.
        stack->Pop();
        bool result = true;
        int32_t ioDirection = 0;
        uint32_t ordinal = 0;
        // The IO node's direction and ordinal name the matching slot on the reference node:
        // ordinal 2 leads to its slot 2 of that kind.
        if (graph && graph->GetIOPosition(node, &ioDirection, &ordinal)) {
            if (NodeSlot* slot = ref->SlotOf(ioDirection, ordinal)) {
                if (!slot->links.empty()) {
                    const SlotRef link = slot->links.front();
                    if (link.node) WalkNode(stack, link.node, link.kind, link.index, context);
                } else {
                    // A slot that exists but has no link makes the walk answer false; a slot that
                    // is not found leaves the answer true.
                    result = false;
                }
            }
        }
        stack->Push(ref);
        return result;
    }
    if (node->isRef) {
        // Going inside works the other way round: the kind and index of the reference node's slot
        // select the IO node in the referenced graph.
        BaseNode* io = node->refGraph ? node->refGraph->FindIONode(slotKind, slotIndex) : nullptr;
        if (!io) return true;
        const int32_t receiving = io->GetIODirection(true);
        if (!GraphWalkHasSlots(io, receiving)) return true;
        // Pushed so that an IO node met inside can find its way back out through this node.
        stack->Push(node);
        WalkNode(stack, io, receiving, 0, context);
        stack->Pop();
        return true;
    }
    if (walkMode == 1)
        return node->pass && node->pass(owner, node, node->renderNode, slotKind, slotIndex, stack, context);
    return walkMode != 0;
}

namespace {

// Follows a link to its source for EvalInput; false when a pass callback behind an IO node is
// missing or refused.
bool GraphWalkEvalFollow(GraphLib* lib, PtrArray<BaseNode>* stack, const SlotRef& link,
                         ShaderBuildContext* context, bool behindIO) {
    BaseNode* source = link.node;
    if (!source) return true;
    GraphWalkLevel level(source);
    if (level.tooDeep) return true;
    if (source->isRef) {
        BaseNode* io = source->refGraph ? source->refGraph->FindIONode(link.kind, link.index) : nullptr;
        const int32_t receiving = io ? io->GetIODirection(true) : 0;
        if (io && GraphWalkHasSlots(io, receiving)) {
            stack->Push(source);
            // The result is not used: a reference node counts as followed whatever came of the
            // walk inside it.
            lib->EvalInput(stack, io, receiving, 0, context, 0);
            stack->Pop();
        }
        return true;
    }
    if (source->isIO) {
        BaseNode* ref = stack->Top();
        if (!ref) return true;
        // Taken off while the outside link is followed and pushed back below, as in WalkNode.
        // Here, though, a slot without a link still answers true.
        stack->Pop();
        bool ok = true;
        int32_t direction = 0;
        uint32_t ordinal = 0;
        if (source->graph && source->graph->GetIOPosition(source, &direction, &ordinal)) {
            NodeSlot* slot = ref->SlotOf(direction, ordinal);
            if (slot && !slot->links.empty())
                ok = GraphWalkEvalFollow(lib, stack, slot->links.front(), context, true);
        }
        stack->Push(ref);
        return ok;
    }
    const bool called = GraphWalkCallPass(lib, stack, link, context);
    // A refused pass matters only behind an IO node. A source without a pass in mode 1 leaves a
    // direct link true, while the same source reached through an IO node gives false.
    return called || !behindIO;
}

// Finds the source of a link for ResolveInput; leaving is 1 on the first IO node left, 2 after.
int32_t GraphWalkResolveFollow(GraphLib* lib, PtrArray<BaseNode>* stack, const SlotRef& link, SlotRef* out,
                               PtrArray<BaseNode>** stackCopy, bool leftOnce) {
    BaseNode* source = link.node;
    if (!source) return 0;
    GraphWalkLevel level(source);
    if (level.tooDeep) return 0;
    if (source->isRef) {
        BaseNode* io = source->refGraph ? source->refGraph->FindIONode(link.kind, link.index) : nullptr;
        const int32_t receiving = io ? io->GetIODirection(true) : 0;
        if (!io || !GraphWalkHasSlots(io, receiving)) return 0;
        stack->Push(source);
        // ResolveInput starts afresh inside the reference node, so an IO node left in there counts
        // as the first one again.
        const int32_t result = lib->ResolveInput(stack, io, receiving, 0, out, stackCopy, 0);
        stack->Pop();
        return result;
    }
    if (source->isIO) {
        BaseNode* ref = stack->Top();
        if (!ref) return 0;
        stack->Pop();
        int32_t result = 0;
        int32_t direction = 0;
        uint32_t ordinal = 0;
        NodeSlot* slot = nullptr;
        if (source->graph && source->graph->GetIOPosition(source, &direction, &ordinal))
            slot = ref->SlotOf(direction, ordinal);
        if (slot && !slot->links.empty()) {
            result = GraphWalkResolveFollow(lib, stack, slot->links.front(), out, stackCopy, true);
        } else if (slot && !leftOnce) {
            // The slot has no link outside, so the reference node's own open slot is the answer,
            // marked by 2. After an IO node has already been left, an open slot gives 0 instead.
            if (out) *out = SlotRef{ref, direction, ordinal, 0};
            // Copied while the reference node is off the stack, so the copy matches the graph in
            // which that node lies.
            if (stackCopy) *stackCopy = stack->Copy();
            result = 2;
        }
        stack->Push(ref);
        return result;
    }
    // An ordinary node is the source sought: the link itself is the answer and no pass is called.
    // The stack copy holds the reference nodes that lead to it.
    if (out) *out = link;
    if (stackCopy) *stackCopy = stack->Copy();
    return 1;
}

} // namespace

SlotValue* GraphLib::EvalInput(PtrArray<BaseNode>* stack, BaseNode* node, int32_t slotKind,
                               uint32_t slotIndex, ShaderBuildContext* context, uint32_t link) {
    if (!stack || !node || !GraphWalkHasSlots(node, slotKind)) return nullptr;
    NodeSlot* slot = node->SlotOf(slotKind, slotIndex);
    if (!slot) return nullptr;
    SlotValue* record = node->ValueRecord(GraphWalkRecordIndex(node, slotKind, slotIndex));
    // Reset before the link is followed, so an input without a link, or one cut off by the depth
    // limit, gives an empty value and not that of an earlier walk.
    if (record) *record = SlotValue{};
    const SlotRef* from = GraphWalkLink(slot, link);
    if (!from) return record;
    // Following one link takes two levels of the limit, this one for the node and another for its
    // source.
    GraphWalkLevel level(node);
    if (level.tooDeep) return record;
    const SlotRef followed = *from;
    // Null tells the caller that a pass behind an IO node was missing or refused, which differs
    // from an empty record.
    return GraphWalkEvalFollow(this, stack, followed, context, false) ? record : nullptr;
}

// Follows links as EvalInput does but calls no pass and writes no value record. It answers 1 for a
// source node, 2 for an open slot on a reference node and 0 for nothing found. On 0, out and
// stackCopy are not written, so the caller must check the result before using them.
int32_t GraphLib::ResolveInput(PtrArray<BaseNode>* stack, BaseNode* node, int32_t slotKind,
                               uint32_t slotIndex, SlotRef* out, PtrArray<BaseNode>** stackCopy,
                               uint32_t link) {
    if (!stack || !node || !GraphWalkHasSlots(node, slotKind)) return 0;
    const SlotRef* from = GraphWalkLink(node->SlotOf(slotKind, slotIndex), link);
    if (!from) return 0;
    GraphWalkLevel level(node);
    if (level.tooDeep) return 0;
    const SlotRef followed = *from;
    return GraphWalkResolveFollow(this, stack, followed, out, stackCopy, false);
}
