#pragma once
// Node graphs: a BaseGraph is one named graph of a library, holding BaseNodes sorted by name. A
// node has a kind (which selects its callbacks and its RenderNode), a unique name in its graph and
// an ordered array of typed slots through which nodes link. Links are stored on both ends: the
// target slot lists its source, the source slot lists its target. Nodes of kind "IO" are a
// graph's inputs and outputs; a reference node stands for another graph and mirrors its IO nodes
// as slots.
//
// Ownership: a graph owns its live and removed nodes (removed nodes stay until the graph goes); a
// node owns its slots, their link lists and its values block, but never frees its RenderNode,
// which the kind releases on node event 4.
//
// Threads: main thread only; the render engine's lock covers reference-node refreshes.
#include "graph/NodeList.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class BaseGraph;
class BaseNode;
class GraphLib;
class GraphLibB;
class GPUPass;
class ShaderBuildContext;
class RenderNode;
template <class T> class PtrArray;

// Slot kinds of NodeSlot, and link kinds of SlotRef (a parameter is addressed as 4 when it takes
// a value and as 5 when it gives one; plain 1 is refused by every link operation).
enum : int32_t {
    kSlotParam = 1,
    kSlotInput = 2,
    kSlotOutput = 3,
    kLinkParamTarget = 4,
    kLinkParamSource = 5,
    kSlotMask = 6,
};

// Node events sent to a kind's setup callback.
enum : int32_t {
    kNodeCreate = 1,    // answers the node's RenderNode
    kNodeAdded = 2,     // put into its graph
    kNodeRemoved = 3,   // taken out of its graph
    kNodeDestroyed = 4, // its graph is being deleted: release the RenderNode
    kNodeRefSlots = 5,  // a reference node's slots were rebuilt
};

// The kind's callbacks. Setup answers the RenderNode for event 1 (null: the node is not made) and
// is ignored otherwise. Pass is called by the graph walks with the slot asked for, the walk's stack
// of reference nodes and the shader-building context of the node's output side (its pass, time
// and time scale); false stops the walk.
using NodeSetupFunc = RenderNode* (*)(GraphLibB* owner, BaseNode* node, RenderNode* renderNode,
                                      int32_t event);
using NodePassFunc = bool (*)(GraphLibB* owner, BaseNode* node, RenderNode* renderNode, int32_t slotKind,
                              uint32_t slotIndex, PtrArray<BaseNode>* refStack, ShaderBuildContext* context);

// One end of a link: a slot of a node by link kind and index within that kind, with a channel
// (0 all, 1 red, 2 green, 3 blue, 4 alpha).
struct SlotRef {
    BaseNode* node = nullptr;
    int32_t kind = 0;
    uint32_t index = 0;
    int32_t channel = 0;
};

// The link ends of a slot, in their order: one heap block of the count, the room and the entries,
// and none while the list is empty. Most slots never hold a link (a clip's node has 46 parameter
// slots, and a large project tens of thousands of such nodes), and an empty list takes one pointer
// where a vector takes three. Adding or removing an entry may move the others.
class SlotLinks {
public:
    SlotLinks() = default;
    SlotLinks(const SlotLinks& other);
    SlotLinks(SlotLinks&& other) noexcept : m_Block(other.m_Block) { other.m_Block = nullptr; }
    SlotLinks& operator=(const SlotLinks& other);
    SlotLinks& operator=(SlotLinks&& other) noexcept;
    ~SlotLinks() { clear(); }

    size_t size() const { return m_Block ? m_Block->size : 0; }
    bool empty() const { return size() == 0; }
    SlotRef* begin() { return Entries(); }
    SlotRef* end() { return Entries() + size(); }
    const SlotRef* begin() const { return Entries(); }
    const SlotRef* end() const { return Entries() + size(); }
    SlotRef& operator[](size_t position) { return Entries()[position]; }
    const SlotRef& operator[](size_t position) const { return Entries()[position]; }
    const SlotRef& front() const { return Entries()[0]; }

    void push_back(const SlotRef& entry);
    // The entry after the erased one.
    SlotRef* erase(const SlotRef* at);
    // Frees the block.
    void clear();

private:
    struct Block {
        size_t size = 0;
        size_t capacity = 0;
    };
    SlotRef* Entries() const { return m_Block ? reinterpret_cast<SlotRef*>(m_Block + 1) : nullptr; }

    Block* m_Block = nullptr;
};

struct NodeSlot {
    int32_t kind = 0;       // 1 parameter, 2 input, 3 output, 6 mask
    uint32_t index = 0;     // position among the slots of its kind, kept by IndexSlots
    SlotLinks links;        // far ends; for a parameter the links it receives
    SlotLinks sourceLinks;  // for a parameter: the links it drives
    std::string name;       // unique in the node under the name fold
    uint8_t linkable = 1;   // may take part in links (a parameter: may receive one)
    uint8_t linkSource = 1; // a parameter may drive links
    uint8_t multiLink = 0;  // keeps several links; otherwise at most one in links

    // The entry of links at the position, which advances; null past the end.
    static const SlotRef* NextLink(BaseNode* node, NodeSlot* slot, uint32_t* position);
};

// The per-slot value record at the front of each record of a node's values block. Records are
// (largest value size + 24) bytes apart, so only 4-byte alignment holds: the record is packed to
// that.
struct __attribute__((packed, aligned(4))) SlotValue {
    uint64_t value = 0;
    int32_t type = 0;
};

// One IO node of a graph's IO table: its direction (the link kind a reference node's slot gets)
// and its ordinal among the IO nodes of that direction.
struct IOEntry {
    BaseNode* node = nullptr;
    int32_t direction = 0;
    uint16_t ordinal = 0;
};

class BaseNode {
public:
    BaseNode() = default;
    BaseNode(const BaseNode&) = delete;
    BaseNode& operator=(const BaseNode&) = delete;
    // In a graph: drops every link on both ends first. The RenderNode stays with the kind.
    virtual ~BaseNode();

    // ---- Slots ----
    // Inserts a slot unless one of that name exists (case folded). Options, read until 0: 1 input
    // (default), 2 parameter, 3 output, 4 mask, 5 n wanted index within the kind, 6 not linkable,
    // 7 not a link source, 8 multi-link.
    void AddSlot(const char* name, std::initializer_list<int32_t> options);
    // AddSlot for each of the names with the same options, with one re-index for all of them.
    void AddSlots(const char* const* names, size_t count, std::initializer_list<int32_t> options);
    // The array index of the slot of that name, case folded.
    bool FindSlot(const char* name, uint32_t* arrayIndex) const;
    bool FindSlot(std::string_view name, uint32_t* arrayIndex = nullptr) const;
    // Slots of the kind (0: all); parameters count for 4 and 5 (on a reference node only those
    // that may receive, resp. drive, a link).
    uint32_t CountSlots(int32_t kind) const;
    NodeSlot* NextSlot(uint32_t* position);
    // Next slot at or after the position of the kind; 4 and 5 also take parameters that may
    // receive / drive links (any parameter when all is set).
    NodeSlot* NextSlotOfKind(int32_t kind, uint32_t* position, bool all);
    // The slot of a kind (1, 4 and 5 address the parameters) and index; null when there is none.
    NodeSlot* SlotOf(int32_t kind, uint32_t index);
    void RemoveSlot(uint32_t arrayIndex);
    // Exchanges the slot with the slot of its kind at the wanted index when neither has links;
    // the caller re-indexes.
    void SwapSlot(NodeSlot* slot, uint32_t wanted);
    void IndexSlots();
    void ClearSlots();
    bool SetNames(const char* kindName, const char* nodeName);
    uint32_t SlotCount() const { return static_cast<uint32_t>(slots.size()); }

    // ---- Links ----
    void AddLink(const SlotRef& far, int32_t ownKind, uint32_t ownIndex);
    // Removes every entry naming that end (node, kind, index) from every slot.
    void RemoveLink(const SlotRef& far);
    static bool IsLinked(const SlotRef& a, const SlotRef& b);
    // mode 7: the links the slot receives or holds; 5: the links a parameter drives; 0: both.
    void DropSlotLinks(NodeSlot* slot, int32_t mode);
    void UnlinkSlot(int32_t kind, uint32_t index);
    void ClearSlot(NodeSlot* slot);
    void UnlinkAll();
    // Keep the node's links as (target text, source text) pairs across a slot rebuild, and link
    // them again by name afterwards.
    void SaveLinks();
    void RestoreLinks();

    // ---- IO and reference nodes ----
    // The direction of an IO node from its one linked slot (2 graph input, 3 graph output,
    // 4 parameter input, 5 parameter output; 0 unless exactly one slot has links). receiving maps
    // 3 to 2 and 5 to 4.
    int32_t GetIODirection(bool receiving) const;
    // Rebuilds a reference node's slots from its graph's IO nodes, keeping the links that fit.
    void SyncRefSlots();

    // The record of a value of the values block (null past the end), all zero until a walk writes it.
    SlotValue* ValueRecord(uint32_t record);

    NodeSetupFunc setup = nullptr;
    NodePassFunc pass = nullptr;
    uint8_t isIO = 0;
    uint8_t isRef = 0;
    std::vector<std::string> savedLinks;
    uint8_t inGraph = 0;
    // valueRecords records of valueRecordSize bytes; empty until ValueRecord first needs it.
    std::vector<uint8_t> values;
    size_t valueRecordSize = 0;
    size_t valueRecords = 0;
    std::string name;
    std::string kind;
    RenderNode* renderNode = nullptr;
    BaseGraph* graph = nullptr;
    // Array index of the first slot of each kind (entries 1, 4, 5 and 7 stay 0). 32 bits, so that
    // a node with more than 255 slots still addresses them.
    std::array<uint32_t, 8> firstSlot{};
    std::vector<NodeSlot> slots;
    BaseGraph* refGraph = nullptr;

private:
    // After slots were inserted or removed: the far ends of every link of a slot whose index
    // moved are told its new index (oldIndex: each slot's index before, UINT32_MAX for a new one).
    void RetargetFarEnds(const std::vector<uint32_t>& oldIndex);
};

// A count raised by every change of a node's links or render object in any graph, from any thread:
// an answer worked out from the links holds while the count is what it was.
uint64_t GraphChangeCount();
void NoteGraphChange();

class BaseGraph {
public:
    BaseGraph();
    BaseGraph(const BaseGraph&) = delete;
    BaseGraph& operator=(const BaseGraph&) = delete;
    // Removed nodes get event 4 and go first, then the live ones from last to first.
    virtual ~BaseGraph();

    bool Init(GraphLib* owner, const std::string& graphName);

    // ---- Nodes ----
    // A node of the kind named wanted (made unique) or, without one, kind + number. Null for a null
    // kind, an empty name, a failed create event or a refused reference.
    BaseNode* CreateNode(const char* kindName, const char* wanted);
    // A node named after its kind, always with a mask, without recursion check or "added" event.
    BaseNode* CreateKindNamedNode(const char* kindName);
    BaseNode* FindNode(std::string_view nodeName) const;
    BaseNode* NextNode(uint32_t* position) const;
    // Drops the node's links and moves it to removedNodes.
    void RemoveNode(BaseNode* node);
    // The node's name after the call (unchanged when the wanted name is taken in any case).
    std::string RenameNode(BaseNode* node, const char* newName);
    std::string RenameNodeNumbered(BaseNode* node, const char* base);

    // ---- Links ----
    bool Connect(const SlotRef& a, const SlotRef& b);
    // "node", "node.slot" with ":R" .. ":A" for a channel; output 0 is the bare node name. Empty
    // for a null end or a kind the node has no slot of.
    static std::string SlotRefText(const SlotRef* ref);
    std::optional<SlotRef> ParseSlotRef(std::string_view text) const;

    // ---- IO and reference nodes ----
    BaseNode* NextIONode(int32_t direction, uint32_t* position) const;
    void BuildIOTable();
    BaseNode* FindIONode(int32_t direction, uint32_t ordinal) const;
    bool GetIOPosition(const BaseNode* node, int32_t* direction, uint32_t* ordinal) const;
    // False when a reference to other from this graph would make a graph contain itself.
    bool CheckRecursion(const BaseGraph* other) const;
    void RefreshRefNodes(const BaseGraph* referenced);

    bool HasIOTable() const { return !ioTable.empty(); }

    // Ends with an entry whose node is null; empty when the graph has no IO nodes.
    std::vector<IOEntry> ioTable;
    std::string name;
    GraphLib* lib = nullptr;
    // The live nodes in name order.
    NodeList nodes;
    std::vector<BaseNode*> removedNodes;
    // The IO nodes of nodes, in the same order: the IO table is rebuilt whenever an IO node's links
    // change (a track made in a sub links one), and a walk over every node for it made that grow
    // with the graph.
    std::vector<BaseNode*> ioNodes;
    // How many reference nodes were ever made for this graph, in any graph (never lowered): while
    // none was, a change of its IO links has no reference node to refresh.
    uint32_t referenceNodesMade = 0;

private:
    BaseNode* MakeNode(const std::string& kindName, const std::string& nodeName, bool* created);
    std::string FreeName(const std::string& base, size_t from) const;
    // A node of that name left the live list: its number is free again for its base.
    void NameFreed(std::string_view nodeName);
    // The position of the node in the live list, found by its name; nodes.size() when absent.
    size_t PositionOf(const BaseNode* node) const;
    void InsertSorted(std::vector<BaseNode*>& list, BaseNode* node);
    void InsertSorted(NodeList& list, BaseNode* node);
    // After a rename: an IO node takes its place in ioNodes again.
    void ResortIONode(BaseNode* node);
    bool CheckRecursionVisited(const BaseGraph* other, std::vector<const BaseGraph*>& visited) const;

    // For each base name FreeName numbered (case folded): every number from 1 below the entry is
    // taken by a live node, so the search for the first free number starts there. Numbering the
    // k-th node of a base would otherwise probe k names. NameFreed lowers an entry again.
    mutable std::unordered_map<std::string, size_t> firstFreeFrom;
};
