// Slots of a node and the links stored on them.
#include "graph/BaseGraph.h"
#include "graph/GraphLib.h"
#include "graph/GraphNames.h"
#include "platform/Log.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

namespace {

// Starts at 1 and is only raised, so 0 can stand for "not worked out yet" in a caller that keeps
// an earlier count.
std::atomic<uint64_t> s_GraphChanges{1};

// Slot kinds that address the parameter group.
int32_t BaseNodeGroupKind(int32_t kind) {
    // Receiving and driving parameters are the same slots, stored under kSlotParam; the other
    // kinds name their own group.
    return (kind == kLinkParamTarget || kind == kLinkParamSource) ? kSlotParam : kind;
}

// The channel is left out on purpose of the comparison: an end is the same slot whichever channel
// the link carries.
bool BaseNodeSameEnd(const SlotRef& a, const SlotRef& b) {
    return a.node == b.node && a.kind == b.kind && a.index == b.index;
}

bool BaseNodeLists(const SlotLinks& list, const SlotRef& end) {
    for (const SlotRef& entry : list)
        if (BaseNodeSameEnd(entry, end)) return true;
    return false;
}

} // namespace

// Relaxed order makes the count itself exact but orders no other memory. A reader on another
// thread learns that something changed, not that it may read the links.
uint64_t GraphChangeCount() {
    return s_GraphChanges.load(std::memory_order_relaxed);
}

void NoteGraphChange() {
    s_GraphChanges.fetch_add(1, std::memory_order_relaxed);
}

// ---- SlotLinks ----

static_assert(alignof(SlotRef) <= 2 * sizeof(size_t), "the entries follow the block's header");
static_assert(std::is_trivially_copyable_v<SlotRef>, "entries are moved as bytes");

// The block pointer is already null from its member initializer, so the clear() inside the
// assignment has nothing to free.
SlotLinks::SlotLinks(const SlotLinks& other) {
    *this = other;
}

SlotLinks& SlotLinks::operator=(const SlotLinks& other) {
    // Without this check clear() would free the very entries that are about to be copied.
    if (this == &other) return *this;
    clear();
    for (const SlotRef& entry : other)
        push_back(entry);
    return *this;
}

// Takes over the heap block itself, so the entries keep their addresses and the other list is left
// empty.
SlotLinks& SlotLinks::operator=(SlotLinks&& other) noexcept {
    if (this == &other) return *this;
    clear();
    m_Block = other.m_Block;
    other.m_Block = nullptr;
    return *this;
}

// Room grows 1, 2, 4, 8. A list emptied by erase keeps its block and fills it again without
// allocating. The entry passed in must not lie in this list's own block, which is freed on growth
// before the entry is copied.
void SlotLinks::push_back(const SlotRef& entry) {
    const size_t count = size();
    if (!m_Block || count == m_Block->capacity) {
        // A slot mostly holds one link; a multi-link slot (a track's inputs) grows by doubling.
        const size_t capacity = count == 0 ? 1 : count * 2;
        void* memory = ::operator new(sizeof(Block) + capacity * sizeof(SlotRef));
        // The header gets the old count, not the new one; the increment at the end counts the
        // added entry.
        auto* grown = new (memory) Block{count, capacity};
        if (count) std::memcpy(static_cast<void*>(grown + 1), Entries(), count * sizeof(SlotRef));
        ::operator delete(m_Block);
        m_Block = grown;
    }
    new (Entries() + count) SlotRef(entry);
    ++m_Block->size;
}

// Keeps the order of the rest and the block's room. Erasing position 1 of 4 moves two entries
// down, and the returned pointer then names the former third entry. An end pointer changes
// nothing.
SlotRef* SlotLinks::erase(const SlotRef* at) {
    SlotRef* entries = Entries();
    const size_t position = static_cast<size_t>(at - entries);
    const size_t count = size();
    if (position >= count) return end();
    std::memmove(static_cast<void*>(entries + position), entries + position + 1,
                 (count - position - 1) * sizeof(SlotRef));
    --m_Block->size;
    return entries + position;
}

// Deleting null does nothing, so clearing an empty list is fine, and the entries are trivially
// copyable, so they need no destructor calls.
void SlotLinks::clear() {
    ::operator delete(m_Block);
    m_Block = nullptr;
}

// ---- NodeSlot ----

const SlotRef* NodeSlot::NextLink(BaseNode*, NodeSlot* slot, uint32_t* position) {
    if (!slot || !position || *position >= slot->links.size()) return nullptr;
    return &slot->links[(*position)++];
}

BaseNode::~BaseNode() {
    // A removed node still has its graph set, so it comes through here too. The RenderNode pointer
    // is only forgotten, since the kind releases that object on its own event.
    if (graph) {
        isRef = 0;
        renderNode = nullptr;
        ClearSlots();
    }
}

namespace {

// AddSlot's options, read until 0.
struct BaseNodeSlotOptions {
    int32_t kind = kSlotInput;
    // -1 means no wanted index, which appends the slot to the end of its kind.
    int64_t wanted = -1;
    bool notLinkable = false, notSource = false, multi = false;

    // The options {2, 5, 3, 8, 0} ask for a multi-link parameter at index 3 among the parameters.
    explicit BaseNodeSlotOptions(std::initializer_list<int32_t> options) {
        for (auto it = options.begin(); it != options.end() && *it != 0; ++it) {
            switch (*it) {
            case 1:
                kind = kSlotInput;
                break;
            case 2:
                kind = kSlotParam;
                break;
            case 3:
                kind = kSlotOutput;
                break;
            case 4:
                kind = kSlotMask;
                break;
            case 5:
                // Takes the number after the 5 as its value, so a 0 there is the wanted index 0
                // and does not end the list. A 5 with nothing behind it is ignored.
                if (it + 1 != options.end()) wanted = *++it;
                break;
            case 6:
                notLinkable = true;
                break;
            case 7:
                notSource = true;
                break;
            case 8:
                multi = true;
                break;
            default:
                break;
            }
        }
    }
};

} // namespace

void BaseNode::AddSlot(const char* slotName, std::initializer_list<int32_t> options) {
    AddSlots(&slotName, 1, options);
}

// Keeps the slots grouped by rising kind: parameters, inputs, outputs, masks. IndexSlots and
// SlotOf rely on that grouping, so new slots must not simply be appended.
void BaseNode::AddSlots(const char* const* slotNames, size_t count, std::initializer_list<int32_t> options) {
    const BaseNodeSlotOptions wanted(options);
    // A wanted index places each new slot relative to the ones before it: one at a time.
    if (wanted.wanted != -1 && count > 1) {
        // Each name is placed at the same wanted index, pushing the earlier ones back: in a kind
        // that already has one slot, a, b, c at index 1 end up as c, b, a.
        for (size_t n = 0; n < count; ++n)
            AddSlot(slotNames[n], options);
        return;
    }
    // The names not yet taken (case folded), each once, in their order.
    // A node of a kind gets its tens of slots here, each name checked against the others: each
    // name's length is taken once.
    std::vector<std::string_view> fresh;
    for (size_t n = 0; n < count; ++n) {
        if (!slotNames[n]) continue;
        const std::string_view slotName(slotNames[n]);
        if (FindSlot(slotName)) continue;
        bool repeated = false;
        for (const std::string_view taken : fresh)
            repeated =
                repeated || (taken.size() == slotName.size() && GraphNameCompare(taken, slotName) == 0);
        if (!repeated) fresh.push_back(slotName);
    }
    // Leaves before any re-indexing, so adding only known names keeps the values block as it is.
    if (fresh.empty()) return;
    size_t at = slots.size();
    int32_t runKind = -1;
    int64_t run = 0;
    // Finds the end of the kind's group, or the wanted place in it. With kinds 1, 1, 2, 3, a new
    // input goes to position 3, before the output; with wanted index 0 it goes to position 2. A
    // wanted index past the group ends up at the group's end.
    for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].kind != runKind) {
            runKind = slots[i].kind;
            run = 0;
        }
        if (slots[i].kind > wanted.kind || (slots[i].kind == wanted.kind && run == wanted.wanted)) {
            at = i;
            break;
        }
        ++run;
    }
    std::vector<uint32_t> oldIndex;
    oldIndex.reserve(slots.size() + fresh.size());
    for (const NodeSlot& existingSlot : slots)
        oldIndex.push_back(existingSlot.index);
    // Keeps this list parallel to the slots after the insertion. Old indexes 0, 1 with one new
    // slot between them become 0, UINT32_MAX, 1, and the last slot is later seen to move from 1 to
    // 2.
    oldIndex.insert(oldIndex.begin() + static_cast<std::ptrdiff_t>(at), fresh.size(), UINT32_MAX);
    // Several at once: room for them and for the mask slot that a new node gets after its kind's
    // slots, so that it does not move them all again (one at a time, the vector's own growth).
    if (fresh.size() > 1 && slots.capacity() < slots.size() + fresh.size())
        slots.reserve(slots.size() + fresh.size() + 1);
    // Moves the later slots and may reallocate the array, so a NodeSlot pointer taken before this
    // call must not be used after it.
    slots.insert(slots.begin() + static_cast<std::ptrdiff_t>(at), fresh.size(), NodeSlot());
    for (size_t n = 0; n < fresh.size(); ++n) {
        NodeSlot& slot = slots[at + n];
        slot.name = fresh[n];
        slot.kind = wanted.kind;
        // An output can feed many targets and so keeps several links without being asked; other
        // kinds need option 8.
        slot.multiLink = (wanted.multi || wanted.kind == kSlotOutput) ? 1 : 0;
        if (wanted.notLinkable) slot.linkable = 0;
        if (wanted.notSource) slot.linkSource = 0;
    }
    // Must come first: RetargetFarEnds compares the old indexes with the new ones set here.
    IndexSlots();
    RetargetFarEnds(oldIndex);
}

bool BaseNode::FindSlot(const char* slotName, uint32_t* arrayIndex) const {
    return slotName && FindSlot(std::string_view(slotName), arrayIndex);
}

// Answers the position in the whole array, not the index within the kind, and leaves arrayIndex
// untouched when the name is absent.
bool BaseNode::FindSlot(std::string_view slotName, uint32_t* arrayIndex) const {
    // Names equal under the fold have one length.
    for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].name.size() == slotName.size() && GraphNameCompare(slots[i].name, slotName) == 0) {
            if (arrayIndex) *arrayIndex = static_cast<uint32_t>(i);
            return true;
        }
    }
    return false;
}

uint32_t BaseNode::CountSlots(int32_t slotKind) const {
    if (slotKind == 0) return SlotCount();
    uint32_t count = 0;
    for (const NodeSlot& slot : slots) {
        if (slot.kind == slotKind) {
            ++count;
        } else if (slot.kind == kSlotParam &&
                   (slotKind == kLinkParamTarget || slotKind == kLinkParamSource)) {
            if (!isRef)
                ++count;
            else if (slotKind == kLinkParamTarget ? slot.linkable : slot.linkSource)
                ++count;
        }
    }
    return count;
}

NodeSlot* BaseNode::NextSlot(uint32_t* position) {
    if (!position || *position >= slots.size()) return nullptr;
    return &slots[(*position)++];
}

// The position ends one past the match, or at the slot count when there is none, so a further call
// with it ends the walk as well.
NodeSlot* BaseNode::NextSlotOfKind(int32_t slotKind, uint32_t* position, bool all) {
    if (!position) return nullptr;
    for (size_t i = *position; i < slots.size(); ++i) {
        const NodeSlot& slot = slots[i];
        bool match = slot.kind == slotKind;
        if (!match && slot.kind == kSlotParam) {
            if (slotKind == kLinkParamTarget) match = all || slot.linkable;
            if (slotKind == kLinkParamSource) match = all || slot.linkSource;
        }
        if (match) {
            *position = static_cast<uint32_t>(i + 1);
            return &slots[i];
        }
    }
    *position = SlotCount();
    return nullptr;
}

NodeSlot* BaseNode::SlotOf(int32_t slotKind, uint32_t slotIndex) {
    const int32_t group = BaseNodeGroupKind(slotKind);
    if (group < 1 || group > 7) return nullptr;
    // Added in 64 bits so that a huge index can't wrap round to a real slot. The kind check then
    // refuses an index past the group: with parameters at 0 and 1 and inputs at 2 to 4, input 3
    // lands on 5, which is no input.
    const uint64_t at = static_cast<uint64_t>(firstSlot[group]) + slotIndex;
    if (at >= slots.size() || slots[at].kind != group) return nullptr;
    return &slots[at];
}

void BaseNode::RemoveSlot(uint32_t arrayIndex) {
    NoteGraphChange();
    if (arrayIndex >= slots.size()) return;
    // Links are dropped while the slot still has its place and index, by which the far ends know
    // it.
    DropSlotLinks(&slots[arrayIndex], 0);
    slots.erase(slots.begin() + arrayIndex);
    // Collected after the erase and before the re-index. Removing input 1 of three leaves 0, 2,
    // which become 0, 1, so far ends that name input 2 are told 1.
    std::vector<uint32_t> oldIndex;
    for (const NodeSlot& slot : slots)
        oldIndex.push_back(slot.index);
    IndexSlots();
    RetargetFarEnds(oldIndex);
}

// The slots after an inserted or removed one of the same kind change index; their links are
// addressed by index on the far ends, which would otherwise name the wrong slot or none.
void BaseNode::RetargetFarEnds(const std::vector<uint32_t>& oldIndex) {
    struct Move {
        SlotRef* entry;
        uint32_t index;
    };
    // Changes are gathered first and written at the end. If slots 0 and 1 move to 1 and 2 and the
    // first were written at once, its entry would then match old index 1 and be raised to 2 as
    // well. No list changes in between, so the entry pointers hold.
    std::vector<Move> moves;
    for (size_t i = 0; i < slots.size() && i < oldIndex.size(); ++i) {
        NodeSlot& slot = slots[i];
        if (oldIndex[i] == UINT32_MAX || oldIndex[i] == slot.index) continue;
        for (int pass = 0; pass < 2; ++pass) {
            // The first pass takes the links a slot receives or holds, the second those a
            // parameter drives. The far ends store the parameter as kind 4 or 5 accordingly, so
            // ownKind must follow the pass.
            const SlotLinks& list = pass == 0 ? slot.links : slot.sourceLinks;
            const int32_t ownKind =
                slot.kind == kSlotParam ? (pass == 0 ? kLinkParamTarget : kLinkParamSource) : slot.kind;
            for (const SlotRef& far : list) {
                if (!far.node) continue;
                // A link to another slot of this node names that slot by its old index too.
                NodeSlot* back = nullptr;
                if (far.node == this) {
                    const int32_t group = BaseNodeGroupKind(far.kind);
                    for (size_t j = 0; j < slots.size() && j < oldIndex.size(); ++j) {
                        if (slots[j].kind == group && oldIndex[j] == far.index) back = &slots[j];
                    }
                } else {
                    // Another node's slots were not re-indexed here, so its stored index still
                    // leads to the right slot.
                    back = far.node->SlotOf(far.kind, far.index);
                }
                if (!back) continue;
                // A far end that is a driving parameter keeps its entry for this node in
                // sourceLinks; every other end keeps it in links.
                SlotLinks& backList = far.kind == kLinkParamSource ? back->sourceLinks : back->links;
                for (SlotRef& entry : backList)
                    if (entry.node == this && entry.kind == ownKind && entry.index == oldIndex[i])
                        moves.push_back({&entry, slot.index});
            }
        }
    }
    for (const Move& move : moves)
        move.entry->index = move.index;
}

void BaseNode::SwapSlot(NodeSlot* slot, uint32_t wanted) {
    if (!slot) return;
    NodeSlot* other = SlotOf(slot->kind, wanted);
    if (!other || other == slot) return;
    // Far ends address a slot by kind and index, so exchanging slots that have links would leave
    // those entries pointing at the wrong slot.
    if (!slot->links.empty() || !slot->sourceLinks.empty() || !other->links.empty() ||
        !other->sourceLinks.empty()) {
        LogPrintf(2, "ERROR: Slots not empty when Swapping\n");
        return;
    }
    // The index fields travel with the contents and are wrong until the caller runs IndexSlots.
    std::swap(*slot, *other);
}

// Kinds 1, 1, 2, 2, 3, 6 get indexes 0, 1, 0, 1, 0, 0, with the first input at 2, the output at 4
// and the mask at 5. Parameters, inputs and masks have a value record each, here 5; outputs have
// none. If a kind came in two separate runs, its indexes would repeat.
void BaseNode::IndexSlots() {
    firstSlot.fill(0);
    int32_t runKind = -1;
    uint32_t run = 0;
    uint32_t records = 0;
    for (size_t i = 0; i < slots.size(); ++i) {
        NodeSlot& slot = slots[i];
        if (slot.kind != runKind) {
            runKind = slot.kind;
            if (slot.kind >= 0 && slot.kind < 8) firstSlot[slot.kind] = static_cast<uint32_t>(i);
            run = 0;
        }
        slot.index = run++;
        if (slot.kind == kSlotMask || slot.kind == kSlotParam || slot.kind == kSlotInput) ++records;
    }
    // Entry 4 is 0 after the fill, and 0 is right for parameters because AddSlots puts their kind
    // before the others.
    firstSlot[1] = firstSlot[4];
    firstSlot[7] = 0;
    // Without a library the largest value counts as 4 bytes, giving records 28 bytes apart. A
    // largest value of 16 gives 40, so record 3 starts at byte 120.
    const uint64_t largest = (graph && graph->lib) ? graph->lib->maxValueSize : 4;
    valueRecordSize = static_cast<size_t>(largest + 24);
    valueRecords = records;
    // The block is made, zeroed, when a walk first asks for a record: a node's slots are indexed
    // several times while it is built, and a node that no walk evaluates (most clips of a long sub
    // at start-up) never needs it.
    values.clear();
}

// The pointer holds only until the next IndexSlots, which empties the block; the next request
// makes it again, zeroed. Before the first IndexSlots the record size is 0 and the answer is null.
SlotValue* BaseNode::ValueRecord(uint32_t record) {
    if (valueRecordSize < sizeof(SlotValue) || record >= valueRecords) return nullptr;
    if (values.empty()) values.assign(valueRecords * valueRecordSize, 0);
    return reinterpret_cast<SlotValue*>(values.data() + static_cast<size_t>(record) * valueRecordSize);
}

void BaseNode::ClearSlots() {
    NoteGraphChange();
    // All links are dropped before the array is emptied, because DropSlotLinks works with each
    // slot's place and index in it.
    for (NodeSlot& slot : slots)
        DropSlotLinks(&slot, 0);
    slots.clear();
    firstSlot.fill(0);
}

bool BaseNode::SetNames(const char* kindName, const char* nodeName) {
    if (!kindName || !nodeName) return false;
    kind = kindName;
    name = nodeName;
    // An exact match, case included. MakeNode calls this before the kind is applied, so the flag
    // is already set when the kind's callbacks run.
    isIO = kind == "IO" ? 1 : 0;
    return true;
}

// ---- Links ----

void BaseNode::AddLink(const SlotRef& far, int32_t ownKind, uint32_t ownIndex) {
    // Stores this node's end only; Connect calls it once for each side. An end without a slot is
    // passed over silently.
    NoteGraphChange();
    NodeSlot* slot = SlotOf(ownKind, ownIndex);
    if (!slot) return;
    // A parameter may drive any number of others, so nothing is dropped here, whatever multiLink
    // says.
    if (ownKind == kLinkParamSource) {
        slot->sourceLinks.push_back(far);
        return;
    }
    // A single-link slot replaces its link: the old far end is told to forget this slot before the
    // new entry goes in.
    if (!slot->multiLink) DropSlotLinks(slot, 7);
    slot->links.push_back(far);
}

// Clears this node's side only and does not call back to the far node, which is why DropSlotLinks
// can't recurse. An output feeding two inputs of this node is taken out of both by one call.
void BaseNode::RemoveLink(const SlotRef& far) {
    NoteGraphChange();
    bool removed = false;
    for (NodeSlot& slot : slots) {
        for (SlotLinks* list : {&slot.links, &slot.sourceLinks}) {
            // The position advances only when nothing was erased, since the following entry has
            // moved into the freed place.
            for (size_t i = 0; i < list->size();) {
                if (BaseNodeSameEnd((*list)[i], far)) {
                    list->erase(list->begin() + static_cast<std::ptrdiff_t>(i));
                    removed = true;
                } else {
                    ++i;
                }
            }
        }
    }
    if (!removed) std::printf("Tried remove unknown link\n");
}

bool BaseNode::IsLinked(const SlotRef& a, const SlotRef& b) {
    auto listsFrom = [](const SlotRef& own, const SlotRef& far) {
        if (!own.node) return false;
        for (const NodeSlot& slot : own.node->slots) {
            if (slot.kind != own.kind || slot.index != own.index) continue;
            if (BaseNodeLists(slot.links, far) || BaseNodeLists(slot.sourceLinks, far)) return true;
        }
        return false;
    };
    return listsFrom(a, b) && listsFrom(b, a);
}

void BaseNode::DropSlotLinks(NodeSlot* slot, int32_t mode) {
    NoteGraphChange();
    if (!slot) return;
    // The slot must be an element of this node's array, as its position is worked out from the
    // pointer.
    const size_t at = static_cast<size_t>(slot - slots.data());
    if (mode == 7 || mode == 0) {
        // Taken out first: the far node's removal may reach back into this node's slots.
        SlotLinks list = std::move(slot->links);
        slots[at].links.clear();
        // The far entries know a parameter as kind 4 when it receives and, in the block below, as
        // kind 5 when it drives. The slot's own kind 1 would match none of them.
        const SlotRef own{this, slots[at].kind == kSlotParam ? kLinkParamTarget : slots[at].kind,
                          slots[at].index, 0};
        for (const SlotRef& far : list)
            if (far.node) far.node->RemoveLink(own);
    }
    if (mode == 5 || mode == 0) {
        SlotLinks list = std::move(slots[at].sourceLinks);
        slots[at].sourceLinks.clear();
        const SlotRef own{this, slots[at].kind == kSlotParam ? kLinkParamSource : slots[at].kind,
                          slots[at].index, 0};
        for (const SlotRef& far : list)
            if (far.node) far.node->RemoveLink(own);
    }
}

void BaseNode::UnlinkSlot(int32_t slotKind, uint32_t slotIndex) {
    if (NodeSlot* slot = SlotOf(slotKind, slotIndex)) DropSlotLinks(slot, 0);
}

void BaseNode::ClearSlot(NodeSlot* slot) {
    if (!slot) return;
    DropSlotLinks(slot, 0);
    // The slot stays in the array without a name, so the indexes of the others do not move.
    slot->name.clear();
}

// Drops the links on both ends but keeps the slots, so a removed node still has its slot layout.
void BaseNode::UnlinkAll() {
    if (!graph) return;
    for (NodeSlot& slot : slots)
        DropSlotLinks(&slot, 0);
}

// Writes a flat list in which each target text is followed by its source text. Names are kept
// rather than indexes because a slot rebuild may renumber the slots. The links themselves are not
// touched.
void BaseNode::SaveLinks() {
    savedLinks.clear();
    for (NodeSlot& slot : slots) {
        const int32_t ownKind = slot.kind == kSlotParam ? kLinkParamTarget : slot.kind;
        const SlotRef own{this, ownKind, slot.index, 0};
        const std::string ownText = BaseGraph::SlotRefText(&own);
        for (const SlotRef& entry : slot.links) {
            const std::string farText = BaseGraph::SlotRefText(&entry);
            if (ownText.empty() || farText.empty()) continue;
            // An output's far end is the target, so the order is turned: output 0 of "Noise"
            // feeding "Blur.src" is saved as "Blur.src", "Noise".
            if (slot.kind == kSlotOutput) {
                savedLinks.push_back(farText);
                savedLinks.push_back(ownText);
            } else {
                savedLinks.push_back(ownText);
                savedLinks.push_back(farText);
            }
        }
        // Only parameters get entries in sourceLinks through AddLink, so for the other kinds the
        // loop below has nothing to do.
        const SlotRef ownSource{this, kLinkParamSource, slot.index, 0};
        const std::string sourceText = BaseGraph::SlotRefText(&ownSource);
        for (const SlotRef& entry : slot.sourceLinks) {
            const std::string farText = BaseGraph::SlotRefText(&entry);
            if (sourceText.empty() || farText.empty()) continue;
            savedLinks.push_back(farText);
            savedLinks.push_back(sourceText);
        }
    }
}

void BaseNode::RestoreLinks() {
    // Taken out first: a link to an IO node refreshes reference nodes, which save their own links.
    std::vector<std::string> pairs = std::move(savedLinks);
    savedLinks.clear();
    if (!graph) return;
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
        std::optional<SlotRef> target = graph->ParseSlotRef(pairs[i]);
        std::optional<SlotRef> source = graph->ParseSlotRef(pairs[i + 1]);
        // A node or slot that no longer exists after the rebuild loses its link without a message;
        // the warning below is for links that Connect refuses.
        if (!target || !source) continue;
        // ParseSlotRef answers the plain parameter kind, which Connect refuses. The place in the
        // pair decides: the first text receives, the second drives.
        if (target->kind == kSlotParam) target->kind = kLinkParamTarget;
        if (source->kind == kSlotParam) source->kind = kLinkParamSource;
        if (!graph->Connect(*target, *source))
            LogPrintf(1, "WARNING: Lost a graph link '%s'->'%s'\n", pairs[i].c_str(), pairs[i + 1].c_str());
    }
}
