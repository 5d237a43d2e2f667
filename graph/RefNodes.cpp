// IO nodes, the IO table of a graph, reference nodes and the recursion check.
#include "graph/BaseGraph.h"
#include "graph/GraphLib.h"

#include <algorithm>

namespace {

// One IO node of a referenced graph as its reference node will show it. The position counts within
// one direction only, so four lists gathered from the same graph each start at 0.
struct RefNodesIO {
    std::string name;
    uint32_t position;
};

// Drains NextIONode for one direction. The list size before each push serves as the position,
// which equals the ordinal BuildIOTable gives the same node, since both walk ioNodes in order and
// count per direction.
std::vector<RefNodesIO> RefNodesCollect(const BaseGraph* graph, int32_t direction) {
    std::vector<RefNodesIO> list;
    uint32_t cursor = 0;
    while (BaseNode* node = graph->NextIONode(direction, &cursor))
        list.push_back({node->name, static_cast<uint32_t>(list.size())});
    return list;
}

// Exact byte comparison: a renamed IO, even by letter case alone, counts as a different one, and
// SyncRefSlots then drops the old slot.
bool RefNodesListHas(const std::vector<RefNodesIO>& list, const std::string& name) {
    for (const RefNodesIO& entry : list)
        if (entry.name == name) return true;
    return false;
}

} // namespace

// Tells what role a node plays at the border of its graph from the one slot that carries a link. A
// linked output gives 2, as the node feeds the graph; a linked input gives 3. A param slot gives 4
// when it has only sourceLinks and 5 when it has links. With no linked slot, or with two or more,
// the answer is 0.
int32_t BaseNode::GetIODirection(bool receiving) const {
    int32_t linkedSlots = 0;
    int32_t direction = 0;
    for (const NodeSlot& slot : slots) {
        // Unlinked slots are passed over, so a node may own many slots and still have a direction
        // as long as just one of them is in use.
        if (slot.links.empty() && slot.sourceLinks.empty()) continue;
        ++linkedSlots;
        switch (slot.kind) {
        case kSlotOutput:
            direction = 2;
            break;
        case kSlotInput:
            direction = 3;
            break;
        case kSlotParam:
            direction = slot.links.empty() ? 4 : 5;
            break;
        default:
            direction = 0;
            break;
        }
    }
    // The loop keeps the direction of the last linked slot it met, which is only meaningful when
    // there was exactly one.
    if (linkedSlots != 1) return 0;
    // A receiving caller gets the two outgoing directions folded onto their incoming partners, 3
    // to 2 and 5 to 4; 2, 4 and 0 pass through unchanged.
    if (receiving) {
        if (direction == 3) return 2;
        if (direction == 5) return 4;
    }
    return direction;
}

// Resumable search: start the cursor at 0 and pass it back untouched. With IO nodes of directions
// 2, 3, 2, a walk for direction 2 returns index 0 and leaves the cursor at 1, then returns index 2
// and leaves it at 3, then returns null. After the end the cursor rests at the list size, so a
// further call gives null again.
BaseNode* BaseGraph::NextIONode(int32_t direction, uint32_t* position) const {
    if (!position) return nullptr;
    // The cursor counts through the IO nodes, which keep the order of the node list: a walk over
    // every node of a sub for its output grew with its clips.
    for (size_t i = *position; i < ioNodes.size(); ++i) {
        BaseNode* node = ioNodes[i];
        if (node->GetIODirection(false) == direction) {
            *position = static_cast<uint32_t>(i + 1);
            return node;
        }
    }
    *position = static_cast<uint32_t>(ioNodes.size());
    return nullptr;
}

// Numbers the IO nodes per direction: directions 2, 3, 2 receive the ordinals 0, 0, 1. The table
// is a snapshot, so it has to be built again after IO nodes or their links change.
void BaseGraph::BuildIOTable() {
    ioTable.clear();
    // Indexed by direction; GetIODirection returns 0 or 2 to 5, which fits the eight counters.
    // Nodes without a direction are entered too, under 0.
    uint16_t ordinals[8] = {};
    for (BaseNode* node : ioNodes) {
        const int32_t direction = node->GetIODirection(false);
        ioTable.push_back({node, direction, ordinals[direction]++});
    }
    // A non-empty table ends in a blank entry. The lookups below test entry.node first, so this
    // terminator cannot match, not even when the node asked for is null.
    if (!ioTable.empty()) ioTable.push_back({});
}

BaseNode* BaseGraph::FindIONode(int32_t direction, uint32_t ordinal) const {
    for (const IOEntry& entry : ioTable)
        if (entry.node && entry.direction == direction && entry.ordinal == ordinal) return entry.node;
    return nullptr;
}

// The inverse of FindIONode. Either output pointer may be null, and both targets keep their old
// values when the node is not in the table.
bool BaseGraph::GetIOPosition(const BaseNode* node, int32_t* direction, uint32_t* ordinal) const {
    for (const IOEntry& entry : ioTable) {
        if (entry.node && entry.node == node) {
            if (direction) *direction = entry.direction;
            if (ordinal) *ordinal = entry.ordinal;
            return true;
        }
    }
    return false;
}

// True means that the other graph cannot be reached from this one through reference nodes; false
// means that it is this graph or lies somewhere below it, so a reference to this graph placed in
// the other would close a loop.
bool BaseGraph::CheckRecursion(const BaseGraph* other) const {
    std::vector<const BaseGraph*> visited;
    return CheckRecursionVisited(other, visited);
}

// Follows both the library's graph named like a reference node's kind and the node's own
// refGraph, which may lie in another library (a sub's version of another item's main graph).
bool BaseGraph::CheckRecursionVisited(const BaseGraph* other, std::vector<const BaseGraph*>& visited) const {
    if (this == other) return false;
    // A graph met before is either searched already or still being searched further up. Neither
    // adds a new path, and a hit would have ended the whole search at once, so true is correct
    // here. This also ends the walk when graphs already refer to each other.
    if (std::find(visited.begin(), visited.end(), this) != visited.end()) return true;
    visited.push_back(this);
    for (BaseNode* node : nodes) {
        if (!node->isRef) continue;
        // Caught before descending, which spares the lookup by kind for a direct reference.
        if (node->refGraph == other) return false;
        const BaseGraph* named = lib ? lib->FindGraph(node->kind) : nullptr;
        // Both candidates may be the same graph; the second visit then returns at once through the
        // visited list.
        for (const BaseGraph* next : {named, static_cast<const BaseGraph*>(node->refGraph)})
            if (next && !next->CheckRecursionVisited(other, visited)) return false;
    }
    return true;
}

// Brings the nodes that stand for the given graph in line with its present IO nodes. The library
// is told after the slots have been rebuilt, so it sees the new set.
void BaseGraph::RefreshRefNodes(const BaseGraph* referenced) {
    for (size_t i = 0; i < nodes.size(); ++i) {
        BaseNode* node = nodes[i];
        if (!node->isRef || node->refGraph != referenced) continue;
        node->SyncRefSlots();
        if (lib) lib->RefSlotsChanged(node);
    }
}

// Rebuilds the slots of a reference node from the IO nodes of its refGraph. It gathers the wanted
// names, finds slots without a counterpart, puts the links away, removes, adds and sorts slots,
// and then restores the links. A reference node without a graph loses its slots; a plain node
// without one is left alone.
void BaseNode::SyncRefSlots() {
    if (!refGraph) {
        if (isRef) ClearSlots();
        return;
    }
    std::vector<RefNodesIO> inputs = RefNodesCollect(refGraph, 2);
    std::vector<RefNodesIO> paramIns = RefNodesCollect(refGraph, 4);
    std::vector<RefNodesIO> paramOuts = RefNodesCollect(refGraph, 5);
    std::vector<RefNodesIO> outputs = RefNodesCollect(refGraph, 3);

    // Names are gathered first and removed later, because RemoveSlot changes the slot list this
    // loop is walking.
    std::vector<std::string> stale;
    for (const NodeSlot& slot : slots) {
        bool keep = false;
        if (slot.kind == kSlotInput)
            keep = RefNodesListHas(inputs, slot.name);
        else if (slot.kind == kSlotOutput)
            keep = RefNodesListHas(outputs, slot.name);
        else if (slot.kind == kSlotParam)
            keep = RefNodesListHas(paramIns, slot.name) || RefNodesListHas(paramOuts, slot.name);
        // A slot whose kind is none of the three tested above is dropped as well.
        if (!keep) stale.push_back(slot.name);
    }

    // Links have to be saved while the old slots still exist, and no slot is removed or moved
    // until it has been unlinked. RestoreLinks is the matching step at the very end.
    SaveLinks();
    UnlinkAll();
    for (const std::string& slotName : stale) {
        uint32_t at;
        // The index is looked up afresh for each name, since an earlier removal may have shifted
        // the slots.
        if (FindSlot(slotName.c_str(), &at)) RemoveSlot(at);
    }

    for (const RefNodesIO& io : inputs)
        AddSlot(io.name.c_str(), {1, 5, static_cast<int32_t>(io.position), 0});
    for (const RefNodesIO& io : paramIns)
        AddSlot(io.name.c_str(), {2, 7, 5, static_cast<int32_t>(io.position), 0});
    // Param outputs continue the numbering of the param inputs: with two inputs, the output at
    // position 1 gets 2 + 1 = 3.
    for (const RefNodesIO& io : paramOuts)
        AddSlot(io.name.c_str(), {2, 6, 5, static_cast<int32_t>(paramIns.size() + io.position), 0});
    for (const RefNodesIO& io : outputs)
        AddSlot(io.name.c_str(), {3, 5, static_cast<int32_t>(io.position), 0});

    // Slots go in exact byte order of the IO names within each group.
    auto order = [this](std::vector<RefNodesIO> list, int32_t kind, uint32_t from) {
        if (list.size() < 2) return;
        // Comparing std::string orders bytes as unsigned values, so capitals come before small
        // letters: "Zoom" sorts ahead of "alpha".
        std::sort(list.begin(), list.end(),
                  [](const RefNodesIO& a, const RefNodesIO& b) { return a.name < b.name; });
        for (size_t p = 0; p < list.size(); ++p) {
            uint32_t at;
            if (!FindSlot(list[p].name.c_str(), &at) || slots[at].kind != kind) continue;
            SwapSlot(&slots[at], from + static_cast<uint32_t>(p));
            // A swap moves two slots, so the index is renewed before the next name is looked up.
            IndexSlots();
        }
    };
    order(inputs, kSlotInput, 0);
    order(paramIns, kSlotParam, 0);
    // Param inputs and outputs share one slot kind; the outputs are therefore sorted into the
    // places after the inputs.
    order(paramOuts, kSlotParam, static_cast<uint32_t>(paramIns.size()));
    order(outputs, kSlotOutput, 0);

    if (!refGraph->HasIOTable()) refGraph->BuildIOTable();
    AddSlot("mask", {4, 0});
    IndexSlots();
    // Comes last, when the slots have their final places and the index matches them.
    RestoreLinks();
}
