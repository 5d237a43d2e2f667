#pragma once
// The entry points through which the timeline builds and edits graphs (the library argument is
// not read), and the bound of the graph walks.
#include "graph/BaseGraph.h"

#include <cstdint>
#include <vector>

// Walks, evaluations and collections follow links at most this deep; a deeper branch (a cycle of
// links) ends as an unlinked one does, with one diagnostic line.
constexpr uint32_t kGraphWalkDepthLimit = 1000;

BaseNode* GraphCreateNode(GraphLibB* libB, BaseGraph* graph, const char* kindName, const char* nodeName);
void GraphDeleteNode(GraphLibB* libB, BaseGraph* graph, BaseNode* node);
BaseNode* GraphNextNode(GraphLibB* libB, BaseGraph* graph, uint32_t* position);
// A reference node for the other library's main graph; null when either is missing or when the
// reference would make a graph contain itself.
BaseNode* GraphAddRefNode(GraphLibB* libB, BaseGraph* graph, GraphLibB* other);
// Links the two ends (channels set to 0) in the graph of the first end's node.
bool GraphConnect(GraphLibB* libB, const SlotRef* a, const SlotRef* b);
// Links the slot to the graph's IO node of that name (made when missing) for the slot's link kind.
bool GraphConnectIO(GraphLibB* libB, BaseGraph* graph, const SlotRef* slot, const char* ioName, int32_t kind);
// The node, then depth first every node feeding its inputs (through its outputs for the second),
// once per path.
void GraphCollectInputs(GraphLibB* libB, BaseGraph* graph, BaseNode* node, std::vector<BaseNode*>* list);
void GraphCollectOutputs(GraphLibB* libB, BaseGraph* graph, BaseNode* node, std::vector<BaseNode*>* list);
// The first node of GraphCollectInputs's order that match accepts, found without walking on past
// it; null when none does.
BaseNode* GraphFirstInput(BaseNode* node, bool (*match)(const BaseNode*));
// The next parameter slot at or after the position (which moves past it): its name, with its
// kind and index in out (no node); null at the end.
const char* NodeNextLink(BaseNode* node, uint32_t* position, SlotRef* out);
// Declares a slot for a kind's setup: 1 parameter, 2 input (multi-link with the flag), 3 output,
// 4 parameter that drives no links, 5 parameter that takes no links.
void NodeDeclareSlot(BaseNode* node, const char* slotName, int32_t type, bool multi);
// NodeDeclareSlot for each of the names, with one re-index of the node's slots for all of them.
void NodeDeclareSlots(BaseNode* node, const char* const* slotNames, size_t count, int32_t type,
                      bool multi = false);
