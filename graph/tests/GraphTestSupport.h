#pragma once
// Test kinds for the graph tests: setup callbacks that record every node event and answer marker
// objects, and a library with them registered (with or without the "Unknown" kind).
#include "graph/GraphLib.h"

#include <memory>
#include <string>
#include <vector>

struct GraphTestEvent {
    std::string node;
    std::string kind;
    int32_t event;
};

// Every event sent to the test kinds, in order (cleared by each GraphTestLib).
std::vector<GraphTestEvent>& GraphTestEvents();
// The marker object every test kind answers for the create event.
RenderNode* GraphTestMarker();

// Records the event; answers the marker for event 1.
RenderNode* GraphTestSetup(GraphLibB* owner, BaseNode* node, RenderNode* renderNode, int32_t event);
// Records the event and answers null for event 1.
RenderNode* GraphTestFailingSetup(GraphLibB* owner, BaseNode* node, RenderNode* renderNode, int32_t event);

// A library with the kinds "Loader", "Value", "IO", "Ref" and (unless left out) "Unknown".
struct GraphTestLib {
    explicit GraphTestLib(bool withUnknown = true, const char* name = "lib");
    ~GraphTestLib();
    GraphTestLib(const GraphTestLib&) = delete;
    GraphTestLib& operator=(const GraphTestLib&) = delete;

    GraphLibB* lib;
};

// An IO node as the IO kind declares it: input "top", output "bot", parameter "par".
BaseNode* GraphTestIONode(BaseGraph* graph, const char* name);
// A reference node in graph for a graph of any library, as the graph entry points make them.
BaseNode* GraphTestRefNode(BaseGraph* graph, BaseGraph* referenced, const char* name);
// A node with outputs out1, out2, inputs in1, in2, parameters p1, p2 and a multi-link input "multi".
BaseNode* GraphTestRichNode(BaseGraph* graph, const char* name);

// Slot references.
inline SlotRef GraphOut(BaseNode* n, uint32_t i = 0) {
    return {n, kSlotOutput, i, 0};
}
inline SlotRef GraphIn(BaseNode* n, uint32_t i = 0) {
    return {n, kSlotInput, i, 0};
}
inline SlotRef GraphParamTarget(BaseNode* n, uint32_t i = 0) {
    return {n, kLinkParamTarget, i, 0};
}
inline SlotRef GraphParamSource(BaseNode* n, uint32_t i = 0) {
    return {n, kLinkParamSource, i, 0};
}

// The names of the node's slots in array order, "kind:name".
std::string GraphTestSlots(const BaseNode* node);
// The links of every slot as text "slot<-far,far;..." for comparisons.
std::string GraphTestLinks(const BaseNode* node);
// Structural checks over every graph of a library: sorted unique names, links on both ends,
// slot indexes and firstSlot consistent, no node both live and removed. Empty when all hold.
std::string GraphTestCheck(GraphLib* lib);

// A library with the timeline's node kinds and value types registered, as the render engine
// makes them.
struct GraphKindsLib {
    explicit GraphKindsLib(const char* name = "lib");
    ~GraphKindsLib();
    GraphKindsLib(const GraphKindsLib&) = delete;
    GraphKindsLib& operator=(const GraphKindsLib&) = delete;

    GraphLibB* lib;
};
