// Nodes of a graph: naming, creation, lookup, renaming, removal, and the links between them.
#include "graph/BaseGraph.h"
#include "graph/GraphLib.h"
#include "graph/GraphNames.h"
#include "platform/Log.h"
#include "script/core/AsciiCase.h"

#include <algorithm>
#include <cctype>

namespace {

// First position whose name is not below the name.
size_t BaseGraphLowerBound(const std::vector<BaseNode*>& list, std::string_view name) {
    // Binary search over [low, high): names before low sort below the name, names from high on do
    // not. For "d" in a, c, e: mid 1 is "c", so low becomes 2; mid 2 is "e", so high becomes 2,
    // and the answer is 2. The result is list.size() when every name sorts below, so callers check
    // it before reading the entry.
    size_t low = 0, high = list.size();
    while (low < high) {
        const size_t mid = (low + high) / 2;
        if (GraphNameCompare(list[mid]->name, name) < 0)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

// The predicate has to hold for a prefix of the list and fail for the rest, which is so only while
// the list stays sorted by GraphNameCompare.
size_t BaseGraphLowerBound(const NodeList& list, std::string_view name) {
    return list.PartitionPoint(
        [name](const BaseNode* node) { return GraphNameCompare(node->name, name) < 0; });
}

// Forms the keys of firstFreeFrom, so that bases differing only in case share one entry.
std::string BaseGraphFolded(std::string_view name) {
    std::string folded(name);
    for (char& c : folded)
        c = AsciiFold(c);
    return folded;
}

// Tells Connect which end receives. Outputs and driving parameters are sources and answer false,
// and so does the plain kSlotParam.
bool BaseGraphIsTargetKind(int32_t kind) {
    return kind == kSlotInput || kind == kLinkParamTarget || kind == kSlotMask;
}

} // namespace

BaseGraph::BaseGraph() {
    nodes.reserve(50);
    removedNodes.reserve(100);
}

// Removed nodes go first, while the live ones still exist. NodeDestroyed comes before each delete
// because the node's own destructor only forgets its RenderNode and does not release it.
BaseGraph::~BaseGraph() {
    for (BaseNode* node : removedNodes) {
        if (lib) lib->NodeDestroyed(node);
        delete node;
    }
    removedNodes.clear();
    ioNodes.clear();
    // A link joins two nodes of this graph, and they all go now: the link lists are dropped whole
    // here, rather than one far end at a time, which scans the far node's lists for every link.
    NoteGraphChange();
    // All lists are emptied before the first delete, so no surviving list can name a deleted node.
    // UnlinkAll and the node destructor below then find nothing to undo on far nodes.
    for (BaseNode* node : nodes)
        for (NodeSlot& slot : node->slots) {
            slot.links.clear();
            slot.sourceLinks.clear();
        }
    while (!nodes.empty()) {
        BaseNode* node = nodes.back();
        node->UnlinkAll();
        if (lib) lib->NodeDestroyed(node);
        // Taken off the list before the delete, so the list does not hold a dead pointer while the
        // destructor runs.
        nodes.pop_back();
        delete node;
    }
}

bool BaseGraph::Init(GraphLib* owner, const std::string& graphName) {
    lib = owner;
    name = graphName;
    return true;
}

// Finds the first free number for the base, counting up from the given one. With numbers 1 and 2
// live and no entry yet, a search from 1 probes 1, 2 and 3, answers 3 and records 3. Once that
// node is listed, the next search starts at 3 instead of 1.
std::string BaseGraph::FreeName(const std::string& base, size_t from) const {
    const std::string key = BaseGraphFolded(base);
    const auto known = firstFreeFrom.find(key);
    const size_t takenBelow = known == firstFreeFrom.end() ? 1 : known->second;
    // Every number from 1 below takenBelow is taken: a search from within that run starts after it,
    // and what it then probes and finds taken extends the run.
    const bool fromRun = from >= 1 && from <= takenBelow;
    size_t number = fromRun ? takenBelow : from;
    while (FindNode(GraphNumberedName(base, number)))
        ++number;
    // A search that began above the run, say from 7 when the entry is 3, has not looked at 3 to 6.
    // Recording its answer would claim those numbers as taken, so the map is left alone.
    if (fromRun) firstFreeFrom[key] = number;
    return GraphNumberedName(base, number);
}

// Has to run while the old name is still at hand, so the renames call it before they overwrite
// node->name. For "Blur12" it tries base "Blur1" with number 2, then base "Blur" with number 12.
// For "a105" the split "05" is passed over.
void BaseGraph::NameFreed(std::string_view nodeName) {
    if (firstFreeFrom.empty()) return;
    // The name may be any base of the map followed by a number: try each split of its trailing
    // digits (at most 19, so that the number fits).
    size_t digits = 0;
    while (digits < nodeName.size() && digits < 19 &&
           std::isdigit(static_cast<unsigned char>(nodeName[nodeName.size() - 1 - digits])))
        ++digits;
    for (size_t count = 1; count <= digits; ++count) {
        const std::string_view number = nodeName.substr(nodeName.size() - count);
        // A number is written without leading zeros; 0 is not counted from.
        if (number[0] == '0') continue;
        const auto entry = firstFreeFrom.find(BaseGraphFolded(nodeName.substr(0, nodeName.size() - count)));
        if (entry == firstFreeFrom.end()) continue;
        const size_t value = std::stoull(std::string(number));
        // Only ever lowered: if the entry was 15 and 12 is freed, 1 to 11 are still taken and 12
        // is the new first candidate. A number at or above the entry was never promised as taken.
        if (value < entry->second) entry->second = value;
    }
}

// Compares pointers among the nodes of equal name, as the name alone does not prove that this node
// is in the list.
size_t BaseGraph::PositionOf(const BaseNode* node) const {
    for (size_t at = BaseGraphLowerBound(nodes, node->name);
         at < nodes.size() && GraphNameCompare(nodes[at]->name, node->name) == 0; ++at)
        if (nodes[at] == node) return at;
    // Not where its name sorts (a name changed behind the list's back): look through the list.
    return nodes.IndexOf(node);
}

void BaseGraph::ResortIONode(BaseNode* node) {
    if (!node->isIO) return;
    // The node already carries its new name, so its old place can't be found by binary search and
    // it is removed by pointer.
    ioNodes.erase(std::remove(ioNodes.begin(), ioNodes.end(), node), ioNodes.end());
    InsertSorted(ioNodes, node);
}

void BaseGraph::InsertSorted(std::vector<BaseNode*>& list, BaseNode* node) {
    // Goes behind entries of the same name, so equal names, which removedNodes may hold, stay in
    // the order they were added.
    size_t at = BaseGraphLowerBound(list, node->name);
    while (at < list.size() && GraphNameCompare(list[at]->name, node->name) == 0)
        ++at;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), node);
}

void BaseGraph::InsertSorted(NodeList& list, BaseNode* node) {
    size_t at = BaseGraphLowerBound(list, node->name);
    while (at < list.size() && GraphNameCompare(list[at]->name, node->name) == 0)
        ++at;
    list.InsertAt(at, node);
}

BaseNode* BaseGraph::MakeNode(const std::string& kindName, const std::string& nodeName, bool* created) {
    *created = false;
    auto* node = new BaseNode;
    // Set before IndexSlots, which reads the library's largest value size through the graph to
    // size the value records.
    node->graph = this;
    if (!node->SetNames(kindName.c_str(), nodeName.c_str())) {
        delete node;
        return nullptr;
    }
    node->IndexSlots();
    // Without a library the created flag stays false and the node is deleted below, so a graph
    // makes nodes only after Init has given it one.
    if (lib) {
        lib->ApplyNodeKind(kindName.c_str(), node);
        *created = lib->NewNodeEvent(kindName.c_str(), node);
    }
    // A node whose create event failed has no RenderNode to work through: it never enters the
    // graph and would otherwise be lost.
    if (!*created) {
        delete node;
        return nullptr;
    }
    return node;
}

// The node enters the lists only after every check has passed, so a refusal has nothing to take
// out of them. NodeAdded comes last, when lookups already find the node.
BaseNode* BaseGraph::CreateNode(const char* kindName, const char* wanted) {
    if (!kindName) return nullptr;
    const std::string kindText = GraphKindName(kindName);
    std::string nodeName;
    if (wanted) {
        nodeName = GraphIdentifier(wanted);
        // Numbering starts at the node count rather than 1, which makes a free number likely at
        // the first probe. With 10 live nodes, a taken name is first tried with 10.
        if (!nodeName.empty() && FindNode(nodeName)) nodeName = FreeName(nodeName, nodes.size());
    } else {
        const std::string base = GraphIdentifier(kindText);
        if (!base.empty()) nodeName = FreeName(base, 1);
    }
    if (nodeName.empty()) return nullptr;
    bool created;
    BaseNode* node = MakeNode(kindText, nodeName, &created);
    if (!node) return nullptr;
    if (!node->isIO && !node->FindSlot("mask", nullptr)) node->AddSlot("mask", {4, 0});
    // Refuses a reference to this graph itself, one whose graph was not found, and one that would
    // close a loop through other graphs.
    if (node->isRef && (node->kind == name || !node->refGraph || !node->refGraph->CheckRecursion(this))) {
        LogPrintf(1, "WARNING: Recursion check failed, can't create node '%s'\n", node->kind.c_str());
        // The refused node's render object goes with it.
        if (lib) lib->NodeDestroyed(node);
        delete node;
        return nullptr;
    }
    InsertSorted(nodes, node);
    if (node->isIO) InsertSorted(ioNodes, node);
    if (lib) lib->NodeAdded(node);
    return node;
}

BaseNode* BaseGraph::CreateKindNamedNode(const char* kindName) {
    if (!kindName) return nullptr;
    const std::string kindText = GraphKindName(kindName);
    std::string nodeName = GraphIdentifier(kindText);
    if (nodeName.empty()) return nullptr;
    // The bare kind name is used while it is free; a number is added only on a clash.
    if (FindNode(nodeName)) nodeName = FreeName(nodeName, nodes.size());
    bool created;
    BaseNode* node = MakeNode(kindText, nodeName, &created);
    if (!node) return nullptr;
    node->AddSlot("mask", {4, 0});
    InsertSorted(nodes, node);
    if (node->isIO) InsertSorted(ioNodes, node);
    return node;
}

BaseNode* BaseGraph::FindNode(std::string_view nodeName) const {
    const size_t at = BaseGraphLowerBound(nodes, nodeName);
    if (at < nodes.size() && GraphNameCompare(nodes[at]->name, nodeName) == 0) return nodes[at];
    return nullptr;
}

// The position is a plain index that starts at 0. Adding or removing nodes at or before it during
// a walk makes the walk repeat or skip a node.
BaseNode* BaseGraph::NextNode(uint32_t* position) const {
    if (!position || *position >= nodes.size()) return nullptr;
    return nodes[(*position)++];
}

void BaseGraph::RemoveNode(BaseNode* node) {
    if (!node) return;
    if (PositionOf(node) == nodes.size()) return;
    // Links go while the node is still listed, and the library hears of the removal before the
    // node leaves the list. The number is freed only after the erase, since firstFreeFrom speaks
    // of live nodes.
    node->UnlinkAll();
    if (lib) lib->NodeRemoved(node);
    node->inGraph = 0;
    // Found again: the removal events may have changed the list.
    const size_t at = PositionOf(node);
    if (at < nodes.size()) nodes.EraseAt(at);
    ioNodes.erase(std::remove(ioNodes.begin(), ioNodes.end(), node), ioNodes.end());
    NameFreed(node->name);
    // Listed even when a removed node of that name is already there: the list is what frees them.
    InsertSorted(removedNodes, node);
    if (node->isIO && lib) lib->CallGraphHook(this, 5);
}

std::string BaseGraph::RenameNode(BaseNode* node, const char* newName) {
    if (!node) return {};
    if (!newName || !*newName || FindNode(newName)) return node->name;
    const size_t at = PositionOf(node);
    if (at == nodes.size()) return node->name;
    // Erased before the lookup of the cleaned-up name, so the node does not clash with itself, and
    // before the name changes, since the list is sorted by it.
    nodes.EraseAt(at);
    NameFreed(node->name);
    // The check above used the raw text. Turning it into an identifier can yield a name that is
    // taken after all, which is then numbered.
    std::string wanted = GraphIdentifier(newName);
    if (FindNode(wanted)) wanted = FreeName(wanted, nodes.size());
    node->name = wanted;
    InsertSorted(nodes, node);
    ResortIONode(node);
    return node->name;
}

std::string BaseGraph::RenameNodeNumbered(BaseNode* node, const char* base) {
    if (!node) return {};
    if (!base) return node->name;
    const size_t at = PositionOf(node);
    if (at == nodes.size()) return node->name;
    // The node is still listed here, so its own number counts as taken. A lone node with number 1
    // of this base becomes number 2, and NameFreed then lowers the entry from 2 back to 1.
    const std::string wanted = FreeName(GraphIdentifier(base), 1);
    nodes.EraseAt(at);
    NameFreed(node->name);
    node->name = wanted;
    InsertSorted(nodes, node);
    ResortIONode(node);
    return node->name;
}

// ---- Links ----

bool BaseGraph::Connect(const SlotRef& a, const SlotRef& b) {
    // The ends may come in either order: output then input makes b the target, input then output
    // makes a the target.
    const SlotRef target = BaseGraphIsTargetKind(b.kind) ? b : a;
    const SlotRef source = BaseGraphIsTargetKind(b.kind) ? a : b;
    if (!target.node || !source.node) return false;
    if (target.kind == kSlotParam || source.kind == kSlotParam) return false;
    if (target.kind == source.kind) return false;
    if (target.node->graph != source.node->graph) return false;
    // An input can't pair with a receiving parameter, nor an output with a driving one: both ends
    // would receive, or both would give.
    const auto pairIs = [&](int32_t t, int32_t s) { return target.kind == t && source.kind == s; };
    if (pairIs(2, 4) || pairIs(4, 2) || pairIs(5, 3) || pairIs(3, 5)) return false;
    // Within one node, an output can't join a parameter, an input can't take the node's own
    // output, and a parameter can't drive itself. One parameter may still drive another.
    if (target.node == source.node) {
        const bool tOutOrParam = target.kind == 3 || target.kind == 4;
        const bool sOutOrParam = source.kind == 3 || source.kind == 4;
        if (tOutOrParam && sOutOrParam) return false;
        if (pairIs(4, 5) && target.index == source.index) return false;
        if (pairIs(2, 3)) return false;
    }
    if (target.index >= target.node->CountSlots(target.kind)) return false;
    if (source.index >= source.node->CountSlots(source.kind)) return false;
    NodeSlot* targetSlot = target.node->SlotOf(target.kind, target.index);
    NodeSlot* sourceSlot = source.node->SlotOf(source.kind, source.index);
    if (!targetSlot || !sourceSlot) return false;
    if (!targetSlot->linkable) return false;
    // A parameter has separate flags for giving and receiving, so a driving one is judged by
    // linkSource and any other source by linkable.
    if (source.kind == kLinkParamSource ? !sourceSlot->linkSource : !sourceSlot->linkable) return false;
    if (BaseNode::IsLinked(target, source)) return false;
    // The target comes first: its AddLink drops the link that a single-link slot already holds, on
    // both ends, before the new one is stored. IOLinksChanged follows only when both ends are in
    // place.
    target.node->AddLink(source, target.kind, target.index);
    source.node->AddLink(target, source.kind, source.index);
    if ((target.node->isIO || source.node->isIO) && lib) lib->IOLinksChanged(this);
    return true;
}

// Input "src" of "Blur" with channel 2 gives "Blur.src:G", and output 0 with channel 4 gives
// "Blur:A". A channel outside 1 to 4 adds nothing.
std::string BaseGraph::SlotRefText(const SlotRef* ref) {
    if (!ref || !ref->node) return {};
    NodeSlot* slot = ref->node->SlotOf(ref->kind, ref->index);
    if (!slot) return {};
    std::string text = ref->node->name;
    if (!(ref->kind == kSlotOutput && ref->index == 0)) text += "." + slot->name;
    static const char* const kChannels[] = {"", ":R", ":G", ":B", ":A"};
    if (ref->channel >= 1 && ref->channel <= 4) text += kChannels[ref->channel];
    return text;
}

// Reads what SlotRefText writes. In "Blur.src:G" the dot is at 4 and the colon at 8, so the node
// is "Blur", the slot "src" and the channel 2. An unknown channel letter leaves channel 0, while
// an unknown node or slot gives no result.
std::optional<SlotRef> BaseGraph::ParseSlotRef(std::string_view text) const {
    SlotRef ref{nullptr, kSlotOutput, 0, 0};
    const size_t dot = text.find('.');
    const size_t colon = text.find(':');
    const size_t nameEnd = dot != std::string_view::npos ? dot : colon;
    ref.node = FindNode(text.substr(0, nameEnd));
    if (!ref.node) return std::nullopt;
    if (colon != std::string_view::npos && colon + 1 < text.size()) {
        switch (text[colon + 1]) {
        case 'r':
        case 'R':
            ref.channel = 1;
            break;
        case 'g':
        case 'G':
            ref.channel = 2;
            break;
        case 'b':
        case 'B':
            ref.channel = 3;
            break;
        case 'a':
        case 'A':
            ref.channel = 4;
            break;
        default:
            break;
        }
    }
    if (dot == std::string_view::npos) return ref;
    const size_t slotEnd = text.find(':', dot + 1);
    const std::string slotName(
        text.substr(dot + 1, slotEnd == std::string_view::npos ? std::string_view::npos : slotEnd - dot - 1));
    uint32_t at;
    // The lookup takes a C string, which would end at an embedded zero and could match a shorter
    // name.
    if (slotName.find('\0') != std::string::npos) return std::nullopt;
    if (!ref.node->FindSlot(slotName.c_str(), &at)) return std::nullopt;
    // This is the slot's own kind, so a parameter comes back as kSlotParam. Connect refuses that
    // kind, and the caller must first choose the receiving or driving one, as RestoreLinks does.
    ref.kind = ref.node->slots[at].kind;
    ref.index = ref.node->slots[at].index;
    return ref;
}
