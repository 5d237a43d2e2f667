// The timeline graph's answers to the project document's GraphServices, installed when a program
// links the graph.
#include "graph/GraphLib.h"
#include "project/GraphServices.h"

namespace {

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
