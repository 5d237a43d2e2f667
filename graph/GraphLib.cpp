// Graph libraries: graphs by name, the node-kind and value-type tables, node events, and the
// scriptable library object.
#include "graph/GraphLib.h"

#include "graph/GraphNames.h"
#include "graph/RenderLib.h"
#include "platform/Log.h"

#include <algorithm>

namespace {

// Returns the first index whose name is not less than the wanted one, or the list's size when all
// are less: for A, C, E and wanted D it returns 2. Callers must still compare the name there to
// know whether it was found.
template <class List, class Name>
size_t GraphLibLowerBound(const List& list, std::string_view wanted, Name nameOf) {
    size_t low = 0, high = list.size();
    while (low < high) {
        const size_t mid = (low + high) / 2;
        if (GraphNameCompare(nameOf(list[mid]), wanted) < 0)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

const std::string& GraphLibGraphName(BaseGraph* graph) {
    return graph->name;
}

const std::string& GraphLibKindName(const GraphLib::KindEntry& entry) {
    return entry.name;
}

} // namespace

GraphLib::~GraphLib() {
    while (!graphs.empty()) {
        BaseGraph* graph = graphs.back();
        // Taken off the list first, so that code run by the destructor cannot find a
        // half-destroyed graph by name.
        graphs.pop_back();
        delete graph;
    }
}

// The graph is listed only after the hook has run, so the hook cannot find it by name yet. If the
// name is taken by then, the graph is returned unlisted and the library's destructor does not
// delete it.
BaseGraph* GraphLib::graphAdd(const char* graphName, const char*) {
    if (!graphName) return nullptr;
    auto graph = std::make_unique<BaseGraph>();
    std::string wanted = GraphIdentifier(graphName);
    if (FindGraph(wanted)) {
        // Numbering starts at the count of graphs, not at 1: with four graphs and the name taken,
        // number 4 is tried first, then 5.
        for (size_t number = graphs.size();; ++number) {
            std::string candidate = GraphNumberedName(wanted, number);
            if (!FindGraph(candidate)) {
                wanted = candidate;
                break;
            }
        }
    }
    graph->Init(this, wanted);
    CallGraphHook(graph.get(), 1);
    if (FindGraph(wanted)) {
        // The hook made a graph of that name meanwhile; this one stays outside the list.
        LogPrintf(2, "ERROR: graphAdd('%s') v_graphList exists\n", wanted.c_str());
        return graph.release();
    }
    // Searched only now because the hook may have added graphs and shifted the positions.
    const size_t at = GraphLibLowerBound(graphs, wanted, GraphLibGraphName);
    graphs.insert(graphs.begin() + static_cast<std::ptrdiff_t>(at), graph.get());
    return graph.release();
}

BaseGraph* GraphLib::FindGraph(std::string_view graphName) const {
    const size_t at = GraphLibLowerBound(graphs, graphName, GraphLibGraphName);
    if (at < graphs.size() && GraphNameCompare(graphs[at]->name, graphName) == 0) return graphs[at];
    return nullptr;
}

const GraphLib::KindEntry* GraphLib::FindKind(const char* kindName) const {
    if (!kindName) return nullptr;
    const size_t at = GraphLibLowerBound(kindTable, kindName, GraphLibKindName);
    if (at < kindTable.size() && GraphNameCompare(kindTable[at].name, kindName) == 0) return &kindTable[at];
    return nullptr;
}

void GraphLib::RegisterKind(NodeKind* kind) {
    if (!kind) return;
    // A kind registered again under the same name replaces the record in place. The table stores
    // the pointer without owning it, so the record must outlive its entry.
    for (KindEntry& entry : kindTable) {
        if (GraphNameCompare(entry.name, kind->name) == 0) {
            entry.kind = kind;
            return;
        }
    }
    KindEntry entry{kind->name, kind};
    const size_t at = GraphLibLowerBound(kindTable, entry.name, GraphLibKindName);
    kindTable.insert(kindTable.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
}

void GraphLib::AddValueType(const char* typeName, int32_t id, uint64_t size) {
    const std::string text = typeName ? typeName : "";
    auto it =
        std::find_if(valueTypes.begin(), valueTypes.end(), [&](const ValueType& t) { return t.id == id; });
    if (it != valueTypes.end()) {
        it->name = text;
        it->size = size;
    } else {
        // Inserted before the first larger id, which keeps the table sorted by id.
        auto at =
            std::find_if(valueTypes.begin(), valueTypes.end(), [&](const ValueType& t) { return t.id > id; });
        valueTypes.insert(at, ValueType{text, id, size});
    }
    // Recomputed from scratch, so redefining the largest type with a smaller size lowers it: sizes
    // 8 and 16 give 16, and changing 16 to 4 gives 8. It never falls below 4.
    maxValueSize = 4;
    for (const ValueType& type : valueTypes)
        maxValueSize = std::max(maxValueSize, type.size);
}

NodeSetupFunc GraphLib::ApplyNodeKind(const char* kindName, BaseNode* node) {
    if (!node) return nullptr;
    const KindEntry* entry = FindKind(kindName);
    // An unregistered or null kind name falls back to "Unknown"; if that is not registered either,
    // both callbacks are cleared.
    if (!entry) entry = FindKind("Unknown");
    if (!entry || !entry->kind) {
        node->setup = nullptr;
        node->pass = nullptr;
        return nullptr;
    }
    node->setup = entry->kind->setup;
    node->pass = entry->kind->pass;
    return node->setup;
}

// The node needs its setup callback beforehand, normally from ApplyNodeKind; without one nothing
// is created.
bool GraphLib::NewNodeEvent(const char* kindName, BaseNode* node) {
    if (!node || !node->setup) return false;
    // A registered kind wins over a graph of the same name. The reference fields and slots are set
    // before the create event, so the callback already sees a reference node.
    if (!FindKind(kindName)) {
        if (BaseGraph* referenced = FindGraph(node->kind)) {
            // RefreshRefNodes skips its search while this count is 0, so it must be raised for
            // each reference node made.
            ++referenced->referenceNodesMade;
            node->refGraph = referenced;
            node->isRef = 1;
            node->SyncRefSlots();
        }
    }
    RenderNode* made = node->setup(owner, node, nullptr, kNodeCreate);
    if (!made) return false;
    node->renderNode = made;
    NoteGraphChange();
    return true;
}

void GraphLib::NodeAdded(BaseNode* node) {
    if (!node || node->inGraph) return;
    // The flag is set before the callback, so a repeated call, even from inside it, sends no
    // second event; NodeRemoved clears it in the same way.
    node->inGraph = 1;
    if (node->setup) node->setup(owner, node, node->renderNode, kNodeAdded);
}

void GraphLib::NodeRemoved(BaseNode* node) {
    if (!node || !node->inGraph) return;
    node->inGraph = 0;
    if (node->setup) node->setup(owner, node, node->renderNode, kNodeRemoved);
}

void GraphLib::NodeDestroyed(BaseNode* node) {
    if (node && node->setup) node->setup(owner, node, node->renderNode, kNodeDestroyed);
}

void GraphLib::RefSlotsChanged(BaseNode* node) {
    if (node && node->setup) node->setup(owner, node, node->renderNode, kNodeRefSlots);
}

void GraphLib::IOLinksChanged(BaseGraph* graph) {
    // The engine holding the library refreshes every library it holds; a library held by none
    // refreshes its own reference nodes.
    if (!graph) return;
    if (owner && owner->renderLib)
        owner->renderLib->RefreshGraphReferences(graph);
    else
        RefreshRefNodes(graph);
}

BaseGraph* GraphLib::RefreshRefNodes(BaseGraph* referenced) {
    if (!referenced) return nullptr;
    // Restoring a reference node's links to an IO node refreshes that IO node's graph in turn. A
    // cycle of references (made without the recursion check) would come back to a graph whose
    // refresh is still running and recurse without end: that inner refresh is left out.
    static std::vector<const BaseGraph*> s_Refreshing;
    if (std::find(s_Refreshing.begin(), s_Refreshing.end(), referenced) != s_Refreshing.end())
        return referenced;
    s_Refreshing.push_back(referenced);
    // Takes the graph off the list on every way out, including the early return below.
    struct Done {
        ~Done() { s_Refreshing.pop_back(); }
    } done;
    // Rebuilt before any node is visited, so the slots are synchronised with the current IO links.
    referenced->BuildIOTable();
    if (referenced->referenceNodesMade == 0) return referenced;
    // Both loops use indices and read the sizes again each time, so they stay valid if a callback
    // adds graphs or nodes.
    for (size_t g = 0; g < graphs.size(); ++g) {
        BaseGraph* graph = graphs[g];
        for (size_t i = 0; i < graph->nodes.size(); ++i) {
            BaseNode* node = graph->nodes[i];
            if (node->refGraph != referenced) continue;
            node->SyncRefSlots();
            RefSlotsChanged(node);
        }
    }
    return referenced;
}

void GraphLib::CallGraphHook(BaseGraph* graph, int32_t event) {
    if (graphHook) graphHook(owner, graph, nullptr, event);
}

// ---- GraphLibB ----

GraphLibB::GraphLibB(const char* libName, PlxProject* owningProject)
    : graphLib(std::make_unique<GraphLib>()), name(libName ? libName : ""), uuid(CreateUUID()) {
    _SetScriptInfo(this, Info());
    SetProject(owningProject, true);
    // The constructor takes the first reference, so whoever creates the object ends its life with
    // DecRef.
    IncRef();
    graphLib->owner = this;
    graphLib->graphs.reserve(10);
    graphLib->kindTable.reserve(10);
    graphLib->valueTypes.reserve(10);
}

GraphLibB::~GraphLibB() {
    // The kind table holds plain pointers into kinds, so the library, with its graphs and nodes,
    // must go before the records.
    graphLib.reset();
    kinds.clear();
    uuid.CleanUp();
}

BaseGraph* GraphLibB::GraphAdd(const char* graphName) {
    BaseGraph* graph = graphLib->graphAdd(graphName, nullptr);
    if (graph && !mainGraph) mainGraph = graph;
    return graph;
}

// Returns the one record per name that SetKindSetup and SetKindPass fill, in either order. The
// table points to the record, so callbacks set later are seen by later lookups, but nodes that
// ApplyNodeKind has already served keep the ones they copied.
NodeKind* GraphLibB::KindRecord(const char* kindName) {
    for (auto& kind : kinds)
        if (kind->name == kindName) return kind.get();
    auto kind = std::make_unique<NodeKind>();
    kind->name = kindName;
    // Held by unique_ptr, so the record's address stays the same when the vector grows.
    kinds.push_back(std::move(kind));
    graphLib->RegisterKind(kinds.back().get());
    return kinds.back().get();
}

void GraphLibB::SetKindSetup(const char* kindName, NodeSetupFunc func) {
    if (kindName) KindRecord(kindName)->setup = func;
}

void GraphLibB::SetKindPass(const char* kindName, NodePassFunc func) {
    if (kindName) KindRecord(kindName)->pass = func;
}
