// Graph libraries: graphs by name, kinds, value types, the library object and the installed
// GraphServices answers.
#include "graph/tests/GraphTestSupport.h"
#include "project/GraphServices.h"

#include <gtest/gtest.h>

namespace {

// Exercises a graph library through a GraphTestLib fixture that each test builds anew, so no
// library state passes between tests. The tests add graphs, kinds and value types, then read the
// tables of the library and its graphLib to see how names, order and sizes came out. Callbacks are
// observed from outside: GraphLibTestOtherSetup returns its own address on kNodeCreate as a
// recognisable marker, and the hook test records names in a static list. The last test asks the
// same kind of questions through the services object that Graph() returns, including with null
// arguments.
RenderNode* GraphLibTestOtherSetup(GraphLibB*, BaseNode*, RenderNode*, int32_t event) {
    return event == kNodeCreate ? reinterpret_cast<RenderNode*>(&GraphLibTestOtherSetup) : nullptr;
}

TEST(GraphLib, LibraryObjectAndGraphs) {
    GraphTestLib t;
    GraphLibB* lib = t.lib;
    EXPECT_EQ(lib->GetStart(), 0);
    EXPECT_EQ(lib->GetEnd(), 200);
    EXPECT_EQ(lib->refCount.load(), 1);
    EXPECT_EQ(lib->useCount, 0);
    EXPECT_EQ(lib->graphLib->owner, lib);
    lib->SetStart(5);
    lib->SetEnd(80);
    EXPECT_EQ(lib->GetEnd() - lib->GetStart(), 75);

    // Must run before the first successful GraphAdd: a null name creates nothing, so mainGraph is
    // still null here. The next call, adding "A", sets it.
    EXPECT_EQ(lib->GraphAdd(nullptr), nullptr);
    EXPECT_EQ(lib->mainGraph, nullptr);
    BaseGraph* a = lib->GraphAdd("A");
    // "A" is already taken, so this graph becomes "A1"; in "my comp" the space turns into an
    // underscore.
    BaseGraph* a1 = lib->GraphAdd("A");
    BaseGraph* c = lib->GraphAdd("my comp");
    ASSERT_TRUE(a && a1 && c);
    EXPECT_EQ(a1->name, "A1");
    EXPECT_EQ(c->name, "my_comp");
    EXPECT_EQ(lib->mainGraph, a);
    // Lookup ignores case: "a1" finds the graph stored as "A1".
    EXPECT_EQ(lib->GraphFind("a1"), a1);
    EXPECT_EQ(lib->GraphFind("B"), nullptr);
    EXPECT_EQ(a->lib, lib->graphLib.get());
    std::vector<std::string> names;
    for (BaseGraph* g : lib->graphLib->graphs)
        names.push_back(g->name);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "A1", "my_comp"}));

    // Two libraries have different UUIDs of 36 characters.
    GraphTestLib other(true, "other");
    const char* u1 = lib->uuid.ToString();
    const char* u2 = other.lib->uuid.ToString();
    ASSERT_TRUE(u1 && u2);
    EXPECT_EQ(std::string(u1).size(), 36u);
    EXPECT_EQ(std::string(u2).size(), 36u);
    EXPECT_STRNE(u1, u2);
}

TEST(GraphLib, KindsAndValueTypes) {
    GraphTestLib t;
    GraphLib* gl = t.lib->graphLib.get();
    const size_t kinds = t.lib->kinds.size(), entries = gl->kindTable.size();
    // "Loader" already exists, so its setup is swapped in place and neither table grows. The
    // lookups in lower case show that kind names ignore case too.
    t.lib->SetKindSetup("Loader", GraphLibTestOtherSetup);
    EXPECT_EQ(t.lib->kinds.size(), kinds);
    EXPECT_EQ(gl->kindTable.size(), entries);
    ASSERT_NE(gl->FindKind("loader"), nullptr);
    EXPECT_EQ(gl->FindKind("loader")->kind->setup, &GraphLibTestOtherSetup);
    EXPECT_EQ(gl->FindKind(nullptr), nullptr);
    static bool passed = false;
    // "Fresh" is a new name, so a kind is appended with only its pass callback set; setup stays
    // null.
    t.lib->SetKindPass("Fresh", [](GraphLibB*, BaseNode*, RenderNode*, int32_t, uint32_t, PtrArray<BaseNode>*,
                                   ShaderBuildContext*) { return passed = true; });
    EXPECT_EQ(t.lib->kinds.size(), kinds + 1);
    EXPECT_EQ(t.lib->kinds.back()->setup, nullptr);
    // Strictly ascending names mean that the table stays sorted after the insertion and holds no
    // duplicates.
    for (size_t i = 1; i < gl->kindTable.size(); ++i)
        EXPECT_LT(gl->kindTable[i - 1].name, gl->kindTable[i].name);

    // An unregistered kind takes "Unknown"'s callbacks; without "Unknown" there are none.
    BaseGraph* g = t.lib->GraphAdd("main");
    BaseNode* odd = g->CreateNode("Odd", nullptr);
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->setup, &GraphTestSetup);
    EXPECT_FALSE(odd->isRef);
    BaseNode* loader = g->CreateNode("Loader", nullptr);
    // CreateNode runs the setup installed above and keeps its result as renderNode. The pointer is
    // a marker to compare, not a real RenderNode.
    EXPECT_EQ(loader->renderNode, reinterpret_cast<RenderNode*>(&GraphLibTestOtherSetup));
    GraphTestLib bare(false, "bare");
    BaseNode probe;
    EXPECT_EQ(bare.lib->graphLib->ApplyNodeKind("Odd", &probe), nullptr);
    EXPECT_EQ(probe.setup, nullptr);
    EXPECT_EQ(bare.lib->graphLib->ApplyNodeKind(nullptr, &probe), nullptr);
    EXPECT_FALSE(bare.lib->graphLib->NewNodeEvent("Odd", &probe));

    // The rows build on each other, so their order matters. The last one shrinks id 7 from 16 to
    // 2, and the maximum falls to 4, the size of int and float; a maximum that only grew would
    // stay at 16.
    struct {
        const char* name;
        int32_t id;
        uint64_t size;
        uint64_t maxAfter;
    } types[] = {
        {"vec", 7, 12, 12},
        {"vec4", 7, 16, 16}, // same id: replaced
        {"tiny", 1, 1, 16},
        {"vec", 7, 2, 4}, // never below 4
    };
    for (const auto& v : types) {
        t.lib->AddValueType(v.name, v.id, v.size);
        EXPECT_EQ(gl->maxValueSize, v.maxAfter) << v.name;
    }
    std::string listed;
    for (const auto& v : gl->valueTypes)
        listed += v.name + std::to_string(v.id) + "/" + std::to_string(v.size) + " ";
    // Each entry reads name, id, slash, size, in ascending id order. Id 7 appears once, as
    // "vec7/2", because every later row with that id replaced the earlier one.
    EXPECT_EQ(listed, "tiny1/1 int2/4 float3/4 vec7/2 ");
}

TEST(GraphLib, HookSeesEveryNewGraph) {
    // Static so that the hook, a lambda without captures, can reach it; cleared because it
    // outlives the test when the test is repeated in one process.
    static std::vector<std::string> added;
    added.clear();
    GraphTestLib t;
    t.lib->SetGraphHook([](GraphLibB* owner, BaseGraph* graph, void* unused, int32_t event) {
        EXPECT_EQ(unused, nullptr);
        if (event == 1) added.push_back(owner->name + ":" + graph->name);
    });
    t.lib->GraphAdd("one");
    t.lib->GraphAdd("two");
    EXPECT_EQ(added, (std::vector<std::string>{"lib:one", "lib:two"}));
}

TEST(GraphLib, InstalledGraphServicesAnswerForLibraries) {
    GraphTestLib t(true, "shot010");
    BaseGraph* g = t.lib->GraphAdd("shot010");
    BaseNode* n = g->CreateNode("Loader", nullptr);
    GraphServices& services = Graph();
    EXPECT_STREQ(services.LibraryName(t.lib), "shot010");
    EXPECT_EQ(services.LibraryName(nullptr), nullptr);
    EXPECT_EQ(services.MainGraph(t.lib), g);
    EXPECT_STREQ(services.GraphName(g), "shot010");
    EXPECT_STREQ(services.NodeName(n), "Loader1");
    EXPECT_EQ(services.GetNodeLibB(n), t.lib);
    EXPECT_EQ(services.GetNodeLibB(nullptr), nullptr);
    BaseGraph* second = services.GraphAdd(t.lib, "comp");
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->name.c_str(), "comp");
    EXPECT_EQ(services.MainGraph(t.lib), g) << "the first graph stays the main graph";
    EXPECT_EQ(services.GraphAdd(nullptr, "comp"), nullptr);
    services.SetLibRange(t.lib, 1001, 1100);
    EXPECT_EQ(t.lib->GetStart(), 1001);
    EXPECT_EQ(t.lib->GetEnd(), 1100);
    // There is no result to compare: the call only has to return when given a null library.
    services.SetLibRange(nullptr, 1, 2);

    // The identifier that a project file keeps for a sub: the library's UUID while it is a text.
    ASSERT_TRUE(t.lib->uuid.IsString());
    const std::optional<std::string> identifier = services.LibraryIdentifier(t.lib);
    ASSERT_TRUE(identifier.has_value());
    EXPECT_EQ(*identifier, t.lib->uuid.ToString(""));
    EXPECT_EQ(identifier->size(), 36u);
    // Comes last because it destroys the UUID. A value that is not text gives nullopt, not an
    // empty string.
    t.lib->uuid = ScriptVal();
    EXPECT_EQ(services.LibraryIdentifier(t.lib), std::nullopt);
    EXPECT_EQ(services.LibraryIdentifier(nullptr), std::nullopt);
}

} // namespace
