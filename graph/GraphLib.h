#pragma once
// Graph libraries. A GraphLib holds the graphs of one media item or sub by name, the node kinds
// registered into it and the value types that size its nodes' value records, and sends the node
// events. A GraphLibB is the scriptable, reference-counted library object that owns the GraphLib
// and the kind records, with the item's frame range and UUID.
//
// Ownership: GraphLibB owns its GraphLib (and so its graphs and nodes) and its NodeKind records;
// the first reference is taken by the constructor, the last DecRef deletes it.
//
// Threads: main thread only; the render engine's lock covers reference-node refreshes.
#include "graph/BaseGraph.h"
#include "orvel/base/Object.h"
#include "script/core/ScriptVal.h"

#include <memory>
#include <string>
#include <vector>

class PlxProject;
class RenderLib;
struct GPUNode;
template <class T> class PtrArray;

// Called as (owner, graph, null, event): 1 a graph was added, 5 an IO node was removed.
using GraphHookFunc = void (*)(GraphLibB* owner, BaseGraph* graph, void* unused, int32_t event);

struct NodeKind {
    std::string name;
    NodeSetupFunc setup = nullptr;
    NodePassFunc pass = nullptr;
};

class GraphLib {
public:
    struct KindEntry {
        std::string name;
        NodeKind* kind = nullptr;
    };
    struct ValueType {
        std::string name;
        int32_t id = 0;
        uint64_t size = 0;
    };

    GraphLib() = default;
    GraphLib(const GraphLib&) = delete;
    GraphLib& operator=(const GraphLib&) = delete;
    // Deletes the graphs from the last to the first.
    virtual ~GraphLib();

    // A new graph of that name made unique; null for a null name. The second text is unused.
    BaseGraph* graphAdd(const char* graphName, const char* second);
    BaseGraph* FindGraph(std::string_view graphName) const;
    const KindEntry* FindKind(const char* kindName) const;
    void RegisterKind(NodeKind* kind);
    void AddValueType(const char* typeName, int32_t id, uint64_t size);
    void SetGraphHook(GraphHookFunc hook) { graphHook = hook; }
    // Copies the kind's callbacks (else "Unknown"'s) into the node; the setup callback or null.
    NodeSetupFunc ApplyNodeKind(const char* kindName, BaseNode* node);
    // Makes a node whose kind names a graph of this library a reference node, then sends the
    // create event; true when the node got a RenderNode.
    bool NewNodeEvent(const char* kindName, BaseNode* node);
    void NodeAdded(BaseNode* node);
    void NodeRemoved(BaseNode* node);
    void NodeDestroyed(BaseNode* node);
    void RefSlotsChanged(BaseNode* node);
    // The graph's IO links changed: every reference node standing for it is rebuilt.
    void IOLinksChanged(BaseGraph* graph);
    BaseGraph* RefreshRefNodes(BaseGraph* referenced);
    void CallGraphHook(BaseGraph* graph, int32_t event);

    // ---- Walks (GraphWalk.cpp) ----
    // Walks from the node for the slot asked for: IO and reference nodes are passed through,
    // keeping the reference nodes entered on the stack; a plain node gets its pass callback in
    // walk mode 1. True lets the walk go on.
    bool WalkNode(PtrArray<BaseNode>* stack, BaseNode* node, int32_t slotKind, uint32_t slotIndex,
                  ShaderBuildContext* context);
    // Follows link n of the slot to its source, calling the source's pass callback; the slot's
    // value record, cleared, or null (no such slot, or a callback behind an IO node refused).
    SlotValue* EvalInput(PtrArray<BaseNode>* stack, BaseNode* node, int32_t slotKind, uint32_t slotIndex,
                         ShaderBuildContext* context, uint32_t link);
    // Finds the source of link n of the slot: 0 none, 1 a source node (its end and a copy of the
    // stack there), 2 an unlinked slot of a reference node (that slot and a copy of the stack).
    // The copy belongs to the caller.
    int32_t ResolveInput(PtrArray<BaseNode>* stack, BaseNode* node, int32_t slotKind, uint32_t slotIndex,
                         SlotRef* out, PtrArray<BaseNode>** stackCopy, uint32_t link);
    // ---- Pass building (GPUPass.cpp) ----
    // Links the pass node's slots (masks, parameters, inputs, each from its last slot down) to
    // the pass nodes of their sources, walking into each source first so that its kind adds its
    // node; an unlinked slot of a reference node becomes a parameter node with a copy of the
    // reference node's parameter.
    void LinkNodeInputs(GPUPass* pass, GPUNode* gpuNode, PtrArray<BaseNode>* stack, BaseNode* node,
                        ShaderBuildContext* context);

    uint32_t walkMode = 0;
    GraphLibB* owner = nullptr;
    std::vector<BaseGraph*> graphs;
    std::vector<KindEntry> kindTable;
    std::vector<ValueType> valueTypes;
    uint64_t maxValueSize = 4;
    GraphHookFunc graphHook = nullptr;
};

class GraphLibB : public orvel::Object {
public:
    // Takes the first reference; the project is the owning project document (may be null).
    GraphLibB(const char* libName, PlxProject* owningProject);
    ~GraphLibB() override;

    // A new graph; the first one made becomes mainGraph.
    BaseGraph* GraphAdd(const char* graphName);
    BaseGraph* GraphFind(std::string_view graphName) const { return graphLib->FindGraph(graphName); }
    void SetKindSetup(const char* kindName, NodeSetupFunc func);
    void SetKindPass(const char* kindName, NodePassFunc func);
    void SetGraphHook(GraphHookFunc hook) { graphLib->SetGraphHook(hook); }
    void AddValueType(const char* typeName, int32_t id, uint64_t size) {
        graphLib->AddValueType(typeName, id, size);
    }
    // Walks from the root in walk mode 1 on a copy of the stack; the walk's result.
    bool CompileGraph(PtrArray<BaseNode>* stack, BaseNode* root, int32_t slotKind, uint32_t slotIndex,
                      ShaderBuildContext* context);
    int32_t GetStart() const { return start; }
    int32_t GetEnd() const { return end; }
    void SetStart(int32_t frame) { start = frame; }
    void SetEnd(int32_t frame) { end = frame; }

    // The "Sub" class descriptor, made on first use (SubScriptClass.cpp).
    static ScriptInfo& Info();

    std::unique_ptr<GraphLib> graphLib;
    std::vector<std::unique_ptr<NodeKind>> kinds;
    std::string name;
    int32_t useCount = 0;
    ScriptVal uuid;
    int32_t start = 0;
    int32_t end = 200;
    RenderLib* renderLib = nullptr;
    BaseGraph* mainGraph = nullptr;

private:
    NodeKind* KindRecord(const char* kindName);
};
