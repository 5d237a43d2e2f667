/*
 * Builds small graph libraries and nodes for tests, records the events the setup callbacks get,
 * and turns a graph's state into text a test can compare. The callbacks append to one list shared
 * by the whole test program, and building a GraphTestLib empties it. The node helpers return null
 * when the graph makes no node. GraphTestCheck goes through every graph of a library and gathers a
 * line for each broken rule, so one call can report several.
 */
#include "graph/tests/GraphTestSupport.h"

#include "graph/GraphNames.h"
#include "graph/NodeKinds.h"

#include <algorithm>
#include <sstream>

namespace {
// Lends the marker an address of its own; the member is never read.
struct GraphTestMarkerObject {
    int unused = 0;
} g_GraphTestMarker;
} // namespace

// The list is made on the first call and lives until the program ends, so events carry over from
// test to test until a GraphTestLib is built.
std::vector<GraphTestEvent>& GraphTestEvents() {
    static std::vector<GraphTestEvent> events;
    return events;
}

// Good for comparing only: the object behind the pointer is not a RenderNode, so nothing may read
// through it.
RenderNode* GraphTestMarker() {
    return reinterpret_cast<RenderNode*>(&g_GraphTestMarker);
}

RenderNode* GraphTestSetup(GraphLibB*, BaseNode* node, RenderNode*, int32_t event) {
    // The event holds its own strings, so it can still be read after the node is gone.
    GraphTestEvents().push_back({node->name, node->kind, event});
    return event == kNodeCreate ? GraphTestMarker() : nullptr;
}

RenderNode* GraphTestFailingSetup(GraphLibB*, BaseNode* node, RenderNode*, int32_t event) {
    GraphTestEvents().push_back({node->name, node->kind, event});
    return nullptr;
}

GraphTestLib::GraphTestLib(bool withUnknown, const char* name) : lib(new GraphLibB(name, nullptr)) {
    // A second GraphTestLib in the same test therefore drops what the first one recorded.
    GraphTestEvents().clear();
    for (const char* kind : {"Loader", "Value", "IO", "Ref"})
        lib->SetKindSetup(kind, GraphTestSetup);
    if (withUnknown) lib->SetKindSetup("Unknown", GraphTestSetup);
    lib->AddValueType("float", 3, 4);
    lib->AddValueType("int", 2, 4);
}

GraphTestLib::~GraphTestLib() {
    // The library came from new but is released through its reference count; the deleted copy
    // operations keep this to one call per library.
    lib->DecRef();
}

BaseNode* GraphTestIONode(BaseGraph* graph, const char* name) {
    BaseNode* node = graph->CreateNode("IO", name);
    if (!node) return nullptr;
    // The first number in each list sets the role: 1 for an input, 3 for an output, 2 for a
    // parameter. These are not slot kinds, where an input is 2, as in "2:in1".
    node->AddSlot("top", {1, 0});
    node->AddSlot("bot", {3, 0});
    node->AddSlot("par", {2, 0});
    return node;
}

BaseNode* GraphTestRefNode(BaseGraph* graph, BaseGraph* referenced, const char* name) {
    BaseNode* node = graph->CreateNode("Ref", name);
    if (!node) return nullptr;
    // Both fields are set before SyncRefSlots, which takes no arguments and has only the node to
    // tell it which graph to follow.
    node->refGraph = referenced;
    node->isRef = 1;
    node->SyncRefSlots();
    return node;
}

BaseNode* GraphTestRichNode(BaseGraph* graph, const char* name) {
    BaseNode* node = graph->CreateNode("Value", name);
    if (!node) return nullptr;
    node->AddSlot("out1", {3, 0});
    node->AddSlot("out2", {3, 0});
    node->AddSlot("in1", {1, 0});
    node->AddSlot("in2", {1, 0});
    node->AddSlot("multi", {1, 8, 0});
    node->AddSlot("p1", {2, 0});
    node->AddSlot("p2", {2, 0});
    return node;
}

std::string GraphTestSlots(const BaseNode* node) {
    std::string text;
    for (const NodeSlot& slot : node->slots) {
        if (!text.empty()) text += " ";
        text += std::to_string(slot.kind) + ":" + slot.name;
    }
    return text;
}

// The slash parts links from sourceLinks, so the same far slot reads differently in each list. An
// unlinked slot "top" gives "top<-/;".
std::string GraphTestLinks(const BaseNode* node) {
    std::string text;
    for (const NodeSlot& slot : node->slots) {
        text += slot.name + "<-";
        for (const SlotRef& ref : slot.links)
            text += BaseGraph::SlotRefText(&ref) + ",";
        text += "/";
        for (const SlotRef& ref : slot.sourceLinks)
            text += BaseGraph::SlotRefText(&ref) + ",";
        text += ";";
    }
    return text;
}

namespace {

// The far node lists this end in the slot the far end names.
bool GraphTestListsBack(BaseNode* own, const NodeSlot& slot, const SlotRef& far, bool sourceList) {
    if (!far.node) return false;
    NodeSlot* back = far.node->SlotOf(far.kind, far.index);
    if (!back) return false;
    // A parameter slot has two link lists, and a reference to it names the list through its kind
    // instead of kSlotParam. What the far end must have stored therefore depends on the list this
    // link came from.
    const int32_t ownKind =
        slot.kind == kSlotParam ? (sourceList ? kLinkParamSource : kLinkParamTarget) : slot.kind;
    // A far end named as a parameter source keeps its side of the link in sourceLinks; other kinds
    // keep it in links.
    const SlotLinks& list = far.kind == kLinkParamSource ? back->sourceLinks : back->links;
    for (const SlotRef& entry : list)
        if (entry.node == own && entry.kind == ownKind && entry.index == slot.index) return true;
    return false;
}

} // namespace

std::string GraphTestCheck(GraphLib* lib) {
    std::ostringstream out;
    for (BaseGraph* graph : lib->graphs) {
        // Equal names are reported too, since names must be unique within a graph.
        for (size_t i = 1; i < graph->nodes.size(); ++i)
            if (GraphNameCompare(graph->nodes[i - 1]->name, graph->nodes[i]->name) >= 0)
                out << graph->name << ": nodes out of order at " << graph->nodes[i]->name << "\n";
        for (BaseNode* node : graph->nodes) {
            if (std::find(graph->removedNodes.begin(), graph->removedNodes.end(), node) !=
                graph->removedNodes.end())
                out << node->name << " is live and removed\n";
            if (graph->FindNode(node->name) != node) out << node->name << " not found by name\n";
            if (node->graph != graph) out << node->name << " has another graph\n";
            int32_t lastKind = 0;
            // Counts slots within one kind. Slots of kinds 2, 2, 3 need indexes 0, 1, 0, with
            // firstSlot[2] at 0 and firstSlot[3] at 2.
            uint32_t run = 0;
            for (size_t s = 0; s < node->slots.size(); ++s) {
                const NodeSlot& slot = node->slots[s];
                if (slot.kind < lastKind) out << node->name << "." << slot.name << " out of kind order\n";
                if (slot.kind != lastKind) {
                    run = 0;
                    if (slot.kind != kSlotParam && node->firstSlot[slot.kind] != s)
                        out << node->name << " firstSlot[" << slot.kind << "] wrong\n";
                }
                lastKind = slot.kind;
                if (slot.index != run++) out << node->name << "." << slot.name << " index wrong\n";
                if (!slot.multiLink && slot.links.size() > 1)
                    out << node->name << "." << slot.name << " overfull\n";
                for (const SlotRef& far : slot.links) {
                    // Membership is settled by comparing pointers before GraphTestListsBack reads
                    // through the far node, so a link to a deleted node is reported and not
                    // followed.
                    if (std::find(graph->nodes.begin(), graph->nodes.end(), far.node) == graph->nodes.end())
                        out << node->name << "." << slot.name << " links a node not in the graph\n";
                    else if (!GraphTestListsBack(node, slot, far, false))
                        out << node->name << "." << slot.name << " link not on the far end\n";
                }
                for (const SlotRef& far : slot.sourceLinks) {
                    if (std::find(graph->nodes.begin(), graph->nodes.end(), far.node) == graph->nodes.end())
                        out << node->name << "." << slot.name << " drives a node not in the graph\n";
                    else if (!GraphTestListsBack(node, slot, far, true))
                        out << node->name << "." << slot.name << " source link not on the far end\n";
                }
            }
            if (node->firstSlot[1] != 0 || node->firstSlot[4] != 0 || node->firstSlot[5] != 0 ||
                node->firstSlot[7] != 0)
                out << node->name << " firstSlot parameter entries not 0\n";
        }
        // Removed nodes keep their slots, but both link lists of each slot must be empty.
        for (BaseNode* node : graph->removedNodes)
            for (const NodeSlot& slot : node->slots)
                if (!slot.links.empty() || !slot.sourceLinks.empty())
                    out << node->name << " removed with links\n";
    }
    return out.str();
}

// Unlike GraphTestLib, this leaves the event list alone.
GraphKindsLib::GraphKindsLib(const char* name) : lib(new GraphLibB(name, nullptr)) {
    RegisterNodeKinds(lib->graphLib.get());
    RegisterValueTypes(nullptr, lib);
}

GraphKindsLib::~GraphKindsLib() {
    lib->DecRef();
}
