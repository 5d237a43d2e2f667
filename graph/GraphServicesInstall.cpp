// The timeline graph's answers to the project document's GraphServices, installed when a program
// links the graph.
#include "graph/GraphLib.h"
#include "graph/GraphWalk.h"
#include "graph/NodeKinds.h"
#include "project/GraphServices.h"

namespace {

GraphLibB* GraphServicesLibrary(BaseGraph* graph) {
    return graph && graph->lib ? graph->lib->owner : nullptr;
}

ParamValue* GraphServicesParam(BaseNode* node, const char* name) {
    return node && node->renderNode ? node->renderNode->FindParam(name) : nullptr;
}

class GraphServicesOfGraph : public GraphServices {
public:
    const char* LibraryName(GraphLibB* library) override { return library ? library->name.c_str() : nullptr; }
    BaseGraph* MainGraph(GraphLibB* library) override { return library ? library->mainGraph : nullptr; }
    const char* GraphName(BaseGraph* graph) override { return graph ? graph->name.c_str() : nullptr; }
    const char* NodeName(BaseNode* node) override { return node ? node->name.c_str() : nullptr; }
    GraphLibB* GetNodeLibB(BaseNode* node) override {
        return node && node->graph && node->graph->lib ? node->graph->lib->owner : nullptr;
    }
    BaseGraph* GraphAdd(GraphLibB* library, const char* name) override {
        return library ? library->GraphAdd(name) : nullptr;
    }
    void* AsRenderNode(ScriptObject* object) override { return dynamic_cast<RenderNode*>(object); }
    void* AsMainTrack(ScriptObject* object) override { return dynamic_cast<_TrackM*>(object); }
    BaseNode* NodeOf(RenderNode* node) override { return node ? node->node : nullptr; }
    bool IsVersionNode(RenderNode* node) override { return dynamic_cast<_ClipV*>(node) != nullptr; }
    bool IsLoaderNode(RenderNode* node) override { return dynamic_cast<_Loader*>(node) != nullptr; }
    orvel::Object* NodeObject(BaseNode* node) override { return node ? node->renderNode : nullptr; }
    BaseNode* ObjectNode(orvel::Object* object) override {
        auto* renderNode = dynamic_cast<RenderNode*>(object);
        return renderNode ? renderNode->node : nullptr;
    }
    BaseNode* GraphCreateNode(BaseGraph* graph, const char* kind, const char* name) override {
        return ::GraphCreateNode(GraphServicesLibrary(graph), graph, kind, name);
    }
    bool GraphConnectIO(BaseNode* node, BaseGraph* graph, const char* io, int32_t kind) override {
        const SlotRef output{node, kSlotOutput, 0, 0};
        return node && ::GraphConnectIO(GraphServicesLibrary(graph), graph, &output, io, kind);
    }
    const char* GetNodeText(BaseNode* node, const char* name) override {
        ParamValue* param = GraphServicesParam(node, name);
        return param ? param->GetString() : nullptr;
    }
    bool SetNodeText(BaseNode* node, const char* name, const char* text) override {
        ParamValue* param = GraphServicesParam(node, name);
        if (!param || param->kind != ParamValue::kText) return false;
        param->SetString(text);
        return true;
    }
    void SetLibRange(GraphLibB* library, int32_t start, int32_t end) override {
        if (!library) return;
        library->SetStart(start);
        library->SetEnd(end);
    }
};

GraphServicesOfGraph& GraphServicesInstalled() {
    static GraphServicesOfGraph services;
    return services;
}

} // namespace

const int plxGraphInstalled = (SetGraphServices(&GraphServicesInstalled()), 1);
