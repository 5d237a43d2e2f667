// Graph entry points and walks over a sub-shaped graph: track, clip, version stack, version, and a
// reference node for an item library whose "Loader1" feeds "out1".
#include "graph/GraphWalk.h"
#include "graph/NodeKinds.h"
#include "graph/Tracks.h"
#include "graph/tests/GraphTestSupport.h"
#include "media/cache/PtrArray.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

namespace {

// One call of the pass callback, with the stack as it was on entry. The stack top is kept as a
// bare pointer for comparing.
struct GraphWalkVisit {
    std::string node;
    BaseNode* stackTop;
    uint32_t stackDepth;
};

// Shared by all tests in this file, so a test that counts visits has to clear it first.
// GraphWalkSub does so in its constructor.
std::vector<GraphWalkVisit>& GraphWalkVisits() {
    static std::vector<GraphWalkVisit> visits;
    return visits;
}

// A pass callback as the pass builder's: records the visit, then evaluates every input.
bool GraphWalkTestPass(GraphLibB* owner, BaseNode* node, RenderNode*, int32_t, uint32_t,
                       PtrArray<BaseNode>* stack, ShaderBuildContext* context) {
    // Recorded before any input is evaluated, so a node stands in the list ahead of everything
    // that feeds it.
    GraphWalkVisits().push_back({node->name, stack->Top(), stack->top});
    // Goes through each link of each input, so a multi-link input is followed once per link. Every
    // EvalInput call may come back into this callback for the node at the other end, which is how
    // one walk covers a whole chain.
    for (uint32_t i = 0; i < node->CountSlots(kSlotInput); ++i)
        for (uint32_t l = 0; l < node->SlotOf(kSlotInput, i)->links.size(); ++l)
            owner->graphLib->EvalInput(stack, node, kSlotInput, i, context, l);
    return true;
}

// "IO" and "Ref" are left out, so walks pass through such nodes without leaving a visit. Each
// library needs its own call, because the callbacks are set per library.
void GraphWalkPasses(GraphLibB* lib) {
    for (const char* kind : {"Loader", "ClipM", "ClipV", "TrackM", "TrackV", "Unknown"})
        lib->SetKindPass(kind, GraphWalkTestPass);
}

bool GraphWalkLink(BaseNode* from, BaseNode* to, uint32_t input = 0) {
    // The channels 2 and 3 are deliberately not 0: CollectDeclareAndConnect expects the stored
    // link to have channel 0, which a plain copy of either reference would not give.
    const SlotRef out{from, kSlotOutput, 0, 2};
    const SlotRef in{to, kSlotInput, input, 3};
    return GraphConnect(nullptr, &out, &in);
}

// The item: "Loader1" feeding "out1". The sub: track <- clip <- vers1 <- version <- reference.
struct GraphWalkSub {
    GraphWalkSub() {
        GraphWalkVisits().clear();
        GraphWalkPasses(item.lib);
        GraphWalkPasses(sub.lib);
        BaseGraph* comp = item.lib->GraphAdd("comp");
        loader = GraphCreateNode(item.lib, comp, "Loader", "Loader1");
        const SlotRef loaderOut{loader, kSlotOutput, 0, 0};
        EXPECT_TRUE(GraphConnectIO(item.lib, comp, &loaderOut, "out1", kSlotOutput));
        main = sub.lib->GraphAdd("main");
        track = GraphCreateNode(sub.lib, main, "TrackM", "track");
        // With a null name the library makes one up from the kind; the walk below expects "ClipM1"
        // here and "ClipV1" for the version.
        clip = GraphCreateNode(sub.lib, main, "ClipM", nullptr);
        vers = GraphCreateNode(sub.lib, main, "TrackV", "vers1");
        version = GraphCreateNode(sub.lib, main, "ClipV", nullptr);
        // The item graph is already complete at this point, so the reference node can get its
        // "out1" slot from the IO node made above.
        ref = GraphAddRefNode(sub.lib, main, item.lib);
        // A fatal ASSERT returns from the function it is in, which gtest does not support in a
        // constructor, so a failure here is noted and the setup goes on.
        EXPECT_NE(ref, nullptr);
        const SlotRef trackOut{track, kSlotOutput, 0, 0};
        EXPECT_TRUE(GraphConnectIO(sub.lib, main, &trackOut, "out1", kSlotOutput));
        EXPECT_TRUE(GraphWalkLink(ref, version));
        EXPECT_TRUE(GraphWalkLink(version, vers));
        EXPECT_TRUE(GraphWalkLink(vers, clip));
        EXPECT_TRUE(GraphWalkLink(clip, track));
    }

    // Members are destroyed in reverse order, so sub, whose graph refers to the item graph, is let
    // go before item. Keep item first.
    GraphKindsLib item{"item"};
    GraphKindsLib sub{"sub"};
    // These point at nodes and a graph that the two libraries hold; nothing here frees them.
    BaseNode* loader;
    BaseGraph* main;
    BaseNode *track, *clip, *vers, *version, *ref;
};

// The steps build on each other: the stack, the walk mode and the visit list carry over from one
// to the next, so moving a step can change what a later one sees.
TEST(GraphWalk, SubGraphWalksAndEntryPoints) {
    GraphWalkSub s;
    EXPECT_EQ(GraphTestCheck(s.sub.lib->graphLib.get()), "");
    EXPECT_EQ(s.ref->refGraph, s.item.lib->mainGraph);
    // The item graph holds only "Loader1" and "out1", so the mask slot comes with the reference
    // node and not from an IO node.
    EXPECT_EQ(GraphTestSlots(s.ref), "3:out1 6:mask");

    // Following the inputs from the track reaches the loader with the reference node on top, and
    // the stack is back at its old top afterwards.
    PtrArray<BaseNode> stack;
    GraphLib* gl = s.sub.lib->graphLib.get();
    gl->walkMode = 1;
    EXPECT_TRUE(gl->WalkNode(&stack, s.track, kSlotOutput, 0, nullptr));
    EXPECT_EQ(stack.top, 0u);
    // Fatal, because the lines below index up to 4. The chain has six nodes with the reference,
    // but that one leaves no visit.
    ASSERT_EQ(GraphWalkVisits().size(), 5u);
    const char* const expected[] = {"track", "ClipM1", "vers1", "ClipV1", "Loader1"};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(GraphWalkVisits()[i].node, expected[i]);
    EXPECT_EQ(GraphWalkVisits()[4].stackTop, s.ref);
    // "Loader1" lies in the item graph, entered through the reference, so one entry is on the
    // stack. "ClipV1" is still in the sub's own graph, at depth 0.
    EXPECT_EQ(GraphWalkVisits()[4].stackDepth, 1u);
    EXPECT_EQ(GraphWalkVisits()[3].stackDepth, 0u);

    // CompileGraph works on a copy in walk mode 1; a stack with entries stays as it was.
    GraphWalkVisits().clear();
    // Set to 0 so that finding 1 after the call shows CompileGraph changed the mode itself.
    gl->walkMode = 0;
    stack.Push(s.track);
    EXPECT_TRUE(s.sub.lib->CompileGraph(&stack, s.track, kSlotOutput, 0, nullptr));
    EXPECT_EQ(gl->walkMode, 1u);
    EXPECT_EQ(GraphWalkVisits().size(), 5u);
    EXPECT_EQ(stack.top, 1u);
    EXPECT_EQ(stack.Top(), s.track);
    EXPECT_FALSE(s.sub.lib->CompileGraph(nullptr, s.track, kSlotOutput, 0, nullptr));

    // Walk mode 0 ends at a plain node.
    gl->walkMode = 0;
    EXPECT_FALSE(gl->WalkNode(&stack, s.track, kSlotOutput, 0, nullptr));

    // ResolveInput from the version's input: the loader, with a stack copy holding the reference.
    SlotRef found;
    // ResolveInput hands over a new stack through this pointer, and the caller has to delete it.
    PtrArray<BaseNode>* copy = nullptr;
    PtrArray<BaseNode> empty;
    // A result of 1 means a node was found. The path runs from the version to the reference, into
    // the item graph, through "out1" and on to the loader.
    EXPECT_EQ(gl->ResolveInput(&empty, s.version, kSlotInput, 0, &found, &copy, 0), 1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(found.node, s.loader);
    EXPECT_EQ(found.kind, kSlotOutput);
    EXPECT_EQ(copy->top, 1u);
    EXPECT_EQ(copy->Top(), s.ref);
    EXPECT_EQ(empty.top, 0u);
    delete copy;
    // From the clip: a plain node at once, with a copy of the stack as it is.
    copy = nullptr;
    EXPECT_EQ(gl->ResolveInput(&empty, s.clip, kSlotInput, 0, &found, &copy, 5), 1);
    EXPECT_EQ(found.node, s.vers);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->top, 0u);
    delete copy;
    // Nothing to follow.
    EXPECT_EQ(gl->ResolveInput(&empty, s.loader, kSlotInput, 0, &found, &copy, 0), 0);
    EXPECT_EQ(gl->ResolveInput(&empty, s.track, kSlotMask, 0, &found, &copy, 0), 0);
    EXPECT_EQ(gl->ResolveInput(nullptr, s.track, kSlotInput, 0, &found, &copy, 0), 0);

    // EvalInput clears and returns the slot's record; an unlinked slot gets its cleared record.
    gl->walkMode = 1;
    SlotValue* record = gl->EvalInput(&empty, s.version, kSlotInput, 0, nullptr, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->value, 0u);
    EXPECT_EQ(record->type, 0);
    // This cuts the chain between the version and the reference, so it has to stay behind every
    // step that expects to reach the loader.
    s.version->UnlinkSlot(kSlotInput, 0);
    EXPECT_NE(gl->EvalInput(&empty, s.version, kSlotInput, 0, nullptr, 0), nullptr);
    // Null means there is no such slot, while the unlinked slot above still returned a record. The
    // loader has no input 0, and the version has no input 7.
    EXPECT_EQ(gl->EvalInput(&empty, s.loader, kSlotInput, 0, nullptr, 0), nullptr);
    EXPECT_EQ(gl->EvalInput(&empty, s.version, kSlotInput, 7, nullptr, 0), nullptr);
}

TEST(GraphWalk, IONodes) {
    GraphKindsLib outer{"outer"};
    GraphKindsLib inner{"inner"};
    // The inner library needs no passes, as its graph holds nothing but IO nodes.
    GraphWalkPasses(outer.lib);
    GraphWalkVisits().clear();
    // The inner graph passes its input straight to its output.
    BaseGraph* pass = inner.lib->GraphAdd("pass");
    BaseNode* in1 = GraphCreateNode(inner.lib, pass, "IO", "in1");
    BaseNode* out1 = GraphCreateNode(inner.lib, pass, "IO", "out1");
    // The output of "in1" feeds the input of "out1", so seen from outside "in1" is an input and
    // "out1" an output, which the slots of the reference node confirm below.
    ASSERT_TRUE(pass->Connect({in1, kSlotOutput, 0, 0}, {out1, kSlotInput, 0, 0}));
    BaseGraph* main = outer.lib->GraphAdd("main");
    BaseNode* src = GraphCreateNode(outer.lib, main, "Loader", "src");
    BaseNode* ref = GraphAddRefNode(outer.lib, main, inner.lib);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(GraphTestSlots(ref), "2:in1 3:out1 6:mask");
    BaseNode* version = GraphCreateNode(outer.lib, main, "ClipV", "version");
    ASSERT_TRUE(GraphWalkLink(ref, version));

    GraphLib* gl = outer.lib->graphLib.get();
    PtrArray<BaseNode> stack;
    // ResolveInput ends at the reference node's unlinked input: result 2 with that slot.
    SlotRef found;
    PtrArray<BaseNode>* copy = nullptr;
    // From the version the search enters the inner graph at "out1", crosses to "in1" and comes
    // back out at the reference node's own input. Nothing feeds that input yet, so this is where
    // it stops.
    EXPECT_EQ(gl->ResolveInput(&stack, version, kSlotInput, 0, &found, &copy, 0), 2);
    EXPECT_EQ(found.node, ref);
    EXPECT_EQ(found.kind, kSlotInput);
    EXPECT_EQ(found.index, 0u);
    ASSERT_NE(copy, nullptr);
    delete copy;
    EXPECT_EQ(stack.top, 0u);

    // Once fed, the walk goes through the inner graph to the source outside.
    ASSERT_TRUE(GraphWalkLink(src, ref));
    gl->walkMode = 1;
    EXPECT_TRUE(gl->WalkNode(&stack, ref, kSlotOutput, 0, nullptr));
    // Just one visit: the reference and IO nodes leave none, and the version lies downstream of
    // where the walk starts.
    ASSERT_EQ(GraphWalkVisits().size(), 1u);
    EXPECT_EQ(GraphWalkVisits()[0].node, "src");
    // The walk went into the inner graph and out again, and nothing of that may stay on the stack.
    EXPECT_EQ(stack.top, 0u);
    copy = nullptr;
    EXPECT_EQ(gl->ResolveInput(&stack, version, kSlotInput, 0, &found, &copy, 0), 1);
    EXPECT_EQ(found.node, src);
    delete copy;

    // An IO node without links: the null IO warning and false.
    BaseNode* lonely = GraphCreateNode(outer.lib, main, "IO", "lonely");
    // The capture covers this single walk because its text is compared whole; any other output
    // would fail the test.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(gl->WalkNode(&stack, lonely, kSlotInput, 0, nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: null IO\n");
    // A reference node asked for an IO node its graph lacks ends quietly.
    EXPECT_TRUE(gl->WalkNode(&stack, ref, kSlotOutput, 4, nullptr));
    // A null node does give false, unlike the missing IO node above, which counts as a finished
    // walk.
    EXPECT_FALSE(gl->WalkNode(&stack, nullptr, kSlotOutput, 0, nullptr));
}

TEST(GraphWalk, CollectDeclareAndConnect) {
    GraphKindsLib t;
    BaseGraph* g = t.lib->GraphAdd("g");
    BaseNode* x = GraphCreateNode(t.lib, g, "Thing", "x");
    BaseNode* y = GraphCreateNode(t.lib, g, "Thing", "y");
    ASSERT_TRUE(x && y);
    NodeDeclareSlot(x, "in1", 2, false);
    NodeDeclareSlot(x, "in2", 2, false);
    NodeDeclareSlot(y, "out1", 3, false);
    // Both inputs of x are fed by the same output of y, so the collections below meet each far
    // node twice.
    ASSERT_TRUE(GraphWalkLink(y, x, 0));
    ASSERT_TRUE(GraphWalkLink(y, x, 1));
    EXPECT_EQ(x->slots[0].links[0].channel, 0);

    std::vector<BaseNode*> list;
    GraphCollectInputs(t.lib, g, x, &list);
    // The start node comes first, then one entry per link and not per node, which is why y appears
    // twice. Collecting the outputs of y gives the mirror image.
    EXPECT_EQ(list, (std::vector<BaseNode*>{x, y, y}));
    list.clear();
    GraphCollectOutputs(t.lib, g, y, &list);
    EXPECT_EQ(list, (std::vector<BaseNode*>{y, x, x}));
    list.clear();
    GraphCollectInputs(t.lib, g, nullptr, &list);
    // A null start node is still put in the list. The call after this passes a null list and only
    // has to return.
    EXPECT_EQ(list, (std::vector<BaseNode*>{nullptr}));
    GraphCollectInputs(t.lib, g, x, nullptr);

    // NodeDeclareSlot: kind, linkable, link source, multi-link.
    struct Row {
        int32_t type;
        bool multi;
        int32_t kind;
        uint8_t linkable, linkSource, multiLink;
    };
    // The type given to NodeDeclareSlot is not the slot kind: types 1, 4 and 5 all make a
    // kSlotParam and differ in their link flags. An input takes several links only when multi is
    // set, while the output row has multiLink 1 with multi false.
    const Row rows[] = {
        {1, false, kSlotParam, 1, 1, 0},  {2, false, kSlotInput, 1, 1, 0}, {2, true, kSlotInput, 1, 1, 1},
        {3, false, kSlotOutput, 1, 1, 1}, {4, false, kSlotParam, 1, 0, 0}, {5, false, kSlotParam, 0, 1, 0},
    };
    for (const Row& row : rows) {
        // Each row gets a fresh node, since they all declare a slot with the same name "s".
        BaseNode* n = GraphCreateNode(t.lib, g, "Thing", nullptr);
        NodeDeclareSlot(n, "s", row.type, row.multi);
        uint32_t at = 0;
        // Fatal, because the position it fills in is used as an index right after.
        ASSERT_TRUE(n->FindSlot("s", &at)) << row.type;
        const NodeSlot& slot = n->slots[at];
        EXPECT_EQ(slot.kind, row.kind) << row.type;
        EXPECT_EQ(slot.linkable, row.linkable) << row.type;
        EXPECT_EQ(slot.linkSource, row.linkSource) << row.type;
        EXPECT_EQ(slot.multiLink, row.multiLink) << row.type << row.multi;
    }
    BaseNode* n = GraphCreateNode(t.lib, g, "Thing", "plain");
    const uint32_t before = n->SlotCount();
    // Type 6 is outside the table above. Like a null name, it must leave the node without a new
    // slot; the null node only has to be tolerated.
    NodeDeclareSlot(n, "s", 6, false);
    NodeDeclareSlot(n, nullptr, 1, false);
    NodeDeclareSlot(nullptr, "s", 1, false);
    EXPECT_EQ(n->SlotCount(), before);

    // NodeNextLink goes through the parameter slots only.
    NodeDeclareSlot(n, "p1", 1, false);
    NodeDeclareSlot(n, "i1", 2, false);
    NodeDeclareSlot(n, "p2", 5, false);
    uint32_t position = 0;
    // Filled with values that are wrong on purpose, so the checks in the loop fail if NodeNextLink
    // leaves the reference untouched.
    SlotRef ref{x, 0, 9, 1};
    std::vector<std::string> names;
    // The position starts at 0 and is moved on by each call; a null name ends the loop. Neither
    // parameter is linked, so the node in the reference comes back null each time.
    while (const char* name = NodeNextLink(n, &position, &ref)) {
        names.push_back(name);
        EXPECT_EQ(ref.node, nullptr);
        EXPECT_EQ(ref.kind, kSlotParam);
    }
    // "i1" was declared between the two parameters, yet it is skipped.
    EXPECT_EQ(names, (std::vector<std::string>{"p1", "p2"}));

    // GraphConnectIO: a new name makes the IO node and links the output to its input.
    BaseNode* loader = GraphCreateNode(t.lib, g, "Loader", "Loader1");
    const SlotRef out{loader, kSlotOutput, 0, 3};
    EXPECT_TRUE(GraphConnectIO(t.lib, g, &out, "out1", kSlotOutput));
    BaseNode* io = g->FindNode("out1");
    ASSERT_NE(io, nullptr);
    EXPECT_TRUE(io->isIO);
    EXPECT_NE(GraphTestLinks(io).find("top<-Loader1"), std::string::npos) << GraphTestLinks(io);
    // An IO node that is fed from inside its graph serves as an output of that graph.
    EXPECT_EQ(io->GetIODirection(false), kSlotOutput);
    // Refused: kind 1, a null reference or name, and an IO node serving the other direction.
    EXPECT_FALSE(GraphConnectIO(t.lib, g, &out, "out1", kSlotParam));
    EXPECT_FALSE(GraphConnectIO(t.lib, g, nullptr, "out1", kSlotOutput));
    EXPECT_FALSE(GraphConnectIO(t.lib, g, &out, nullptr, kSlotOutput));
    const SlotRef in{x, kSlotInput, 0, 0};
    EXPECT_FALSE(GraphConnectIO(t.lib, g, &in, "out1", kSlotInput));
    // Run after the refused calls, so a link that one of them left on a single end would show up
    // here.
    EXPECT_EQ(GraphTestCheck(t.lib->graphLib.get()), "");

    // The plain entry points with missing arguments.
    EXPECT_EQ(GraphCreateNode(t.lib, nullptr, "Thing", nullptr), nullptr);
    EXPECT_EQ(GraphCreateNode(t.lib, g, nullptr, nullptr), nullptr);
    EXPECT_EQ(GraphNextNode(t.lib, g, nullptr), nullptr);
    EXPECT_EQ(GraphAddRefNode(t.lib, nullptr, t.lib), nullptr);
    EXPECT_FALSE(GraphConnect(t.lib, nullptr, &out));
    uint32_t cursor = 0;
    EXPECT_NE(GraphNextNode(t.lib, g, &cursor), nullptr);
    GraphDeleteNode(t.lib, g, y);
    EXPECT_EQ(g->FindNode("y"), nullptr);
    // Without a graph the delete does nothing, so x must still be found.
    GraphDeleteNode(t.lib, nullptr, x);
    EXPECT_NE(g->FindNode("x"), nullptr);
}

TEST(GraphWalk, PtrArrayGrowsAndCopies) {
    PtrArray<BaseNode> stack;
    EXPECT_EQ(stack.capacity, 10u);
    EXPECT_EQ(stack.Top(), nullptr);
    stack.Pop();
    EXPECT_EQ(stack.top, 0u);
    BaseNode* nodes[12] = {};
    // Each entry gets its own address as its value, which gives twelve distinct pointers that are
    // not null. They are only compared, never followed.
    for (auto*& n : nodes)
        n = reinterpret_cast<BaseNode*>(&n);
    // Items are stored from index 1, so nine of them fill a capacity of 10.
    for (int i = 0; i < 9; ++i)
        stack.Push(nodes[i]);
    EXPECT_EQ(stack.capacity, 10u);
    // The tenth item needs index 10, which is past the end, so the capacity doubles to 20. The
    // loop below checks that the earlier items moved along in order.
    stack.Push(nodes[9]);
    EXPECT_EQ(stack.top, 10u);
    EXPECT_EQ(stack.capacity, 20u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(stack.items[i + 1], nodes[i]);
    PtrArray<BaseNode>* copy = stack.Copy();
    EXPECT_EQ(copy->capacity, 20u);
    // Pop and push replace item 10 in the copy alone. If the two shared their storage, the
    // original would show nodes[11] on top as well.
    copy->Pop();
    copy->Push(nodes[11]);
    EXPECT_EQ(stack.Top(), nodes[9]);
    EXPECT_EQ(copy->Top(), nodes[11]);
    delete copy;
}

TEST(GraphWalk, ReferenceCyclesAreRefused) {
    GraphKindsLib sub{"sub"};
    GraphKindsLib a{"a"};
    GraphKindsLib b{"b"};
    sub.lib->GraphAdd("main");
    a.lib->GraphAdd("ga");
    b.lib->GraphAdd("gb");
    testing::internal::CaptureStdout();
    EXPECT_EQ(GraphAddRefNode(sub.lib, sub.lib->mainGraph, sub.lib), nullptr);
    ASSERT_NE(GraphAddRefNode(a.lib, a.lib->mainGraph, b.lib), nullptr);
    // The library a already refers to b, so a reference back would close a circle. The warning
    // names the main graph of the library that was to be referenced, here "ga".
    EXPECT_EQ(GraphAddRefNode(b.lib, b.lib->mainGraph, a.lib), nullptr);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("WARNING: Recursion check failed, can't create node 'main'\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("WARNING: Recursion check failed, can't create node 'ga'\n"), std::string::npos)
        << log;
    // A refused call must not leave a half-made node in the graph.
    EXPECT_TRUE(sub.lib->mainGraph->nodes.empty());
    EXPECT_TRUE(b.lib->mainGraph->nodes.empty());
}

TEST(GraphWalk, LinkCyclesEndAtTheBound) {
    GraphKindsLib t;
    GraphWalkPasses(t.lib);
    GraphWalkVisits().clear();
    BaseGraph* g = t.lib->GraphAdd("g");
    BaseNode* x = GraphCreateNode(t.lib, g, "ClipM", "x");
    BaseNode* y = GraphCreateNode(t.lib, g, "ClipM", "y");
    // The two nodes feed each other, so following inputs from either one never reaches an end.
    ASSERT_TRUE(GraphWalkLink(x, y));
    ASSERT_TRUE(GraphWalkLink(y, x));
    GraphLib* gl = t.lib->graphLib.get();
    PtrArray<BaseNode> stack;
    testing::internal::CaptureStdout();
    // Running into the bound does not make CompileGraph fail: it returns true and prints the error
    // once, not again for each level on the way back.
    EXPECT_TRUE(t.lib->CompileGraph(&stack, x, kSlotOutput, 0, nullptr));
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log, "ERROR: graph walk deeper than 1000 at node 'x'\n");
    // Only a range is checked, because the bound counts depth and not visits.
    EXPECT_GT(GraphWalkVisits().size(), 100u);
    EXPECT_LT(GraphWalkVisits().size(), 1000u);

    SlotRef found;
    PtrArray<BaseNode>* copy = nullptr;
    // The input of x leads straight to y, a plain node, so the search ends there and never goes
    // round the cycle.
    EXPECT_EQ(gl->ResolveInput(&stack, x, kSlotInput, 0, &found, &copy, 0), 1);
    delete copy;

    // The collections end the cycle where it closes, with one line.
    std::vector<BaseNode*> list;
    testing::internal::CaptureStdout();
    GraphCollectInputs(t.lib, g, x, &list);
    log = testing::internal::GetCapturedStdout();
    // x closes the cycle but is not added a second time.
    EXPECT_EQ(list, (std::vector<BaseNode*>{x, y}));
    EXPECT_EQ(log, "ERROR: cycle of links at node 'x'\n");
}

// A chain of inputs that closes on one of its own nodes, shorter and longer than the part of a
// branch a walk holds in place: every node is collected once, the cycle is told at the node where
// it closes, and the source is the chain's last node.
TEST(GraphWalk, LongBranchesEndWhereTheyClose) {
    // The input of the last node is fed by node closesAt. With {40, 3} the walk goes from n0 up to
    // n39 and then back to n3, so the message names n3 and the list holds all forty nodes.
    struct {
        int length, closesAt;
    } cases[] = {{16, 0}, {17, 0}, {17, 15}, {40, 3}, {40, 30}, {40, 38}};
    for (const auto& c : cases) {
        GraphKindsLib t;
        BaseGraph* g = t.lib->GraphAdd("g");
        std::vector<BaseNode*> chain;
        for (int i = 0; i < c.length; ++i)
            chain.push_back(GraphCreateNode(t.lib, g, "ClipM", ("n" + std::to_string(i)).c_str()));
        // Each node is fed by the next one, so following inputs climbs the numbers from n0.
        for (int i = 0; i + 1 < c.length; ++i)
            ASSERT_TRUE(GraphWalkLink(chain[size_t(i) + 1], chain[size_t(i)]));
        ASSERT_TRUE(GraphWalkLink(chain[size_t(c.closesAt)], chain.back())) << c.length << " " << c.closesAt;
        const std::string told = "ERROR: cycle of links at node 'n" + std::to_string(c.closesAt) + "'\n";

        std::vector<BaseNode*> list;
        testing::internal::CaptureStdout();
        GraphCollectInputs(t.lib, g, chain.front(), &list);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), told) << c.length << " " << c.closesAt;
        EXPECT_EQ(list, chain) << c.length << " " << c.closesAt;

        testing::internal::CaptureStdout();
        EXPECT_EQ(GetSourceNode(chain.front()), chain.back()) << c.length << " " << c.closesAt;
        // The test accepts no node, so the search has to go through the whole chain before it
        // gives null.
        EXPECT_EQ(GraphFirstInput(chain.front(), [](const BaseNode*) { return false; }), nullptr);
        // The line is expected twice, once for each of the two searches under this capture.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), told + told) << c.length << " " << c.closesAt;
    }
}

// Random graphs with cycles of links, IO nodes and references: every walk, evaluation, search and
// collection ends, and leaves the stack as it was. The seed comes from PALLEX_MUTATION_SEED.
TEST(GraphWalk, RandomGraphsAlwaysEnd) {
    const char* seedText = std::getenv("PALLEX_MUTATION_SEED");
    // Base 0 lets the seed be given in decimal or, with 0x in front, in hex. An unset or empty
    // variable means 1.
    const uint64_t seed = seedText && *seedText ? std::strtoull(seedText, nullptr, 0) : 1;
    // The C++ standard fixes the numbers this engine gives for a seed. Taking them with % and not
    // through a distribution keeps the choices the same on every standard library.
    std::mt19937_64 rng(seed);
    for (int round = 0; round < 20; ++round) {
        GraphKindsLib inner{"inner"};
        GraphKindsLib outer{"outer"};
        GraphWalkPasses(inner.lib);
        GraphWalkPasses(outer.lib);
        GraphKindsLib* libs[] = {&inner, &outer};
        for (GraphKindsLib* l : libs) {
            BaseGraph* g = l->lib->GraphAdd(l == &inner ? "ig" : "og");
            for (int i = 0; i < 8; ++i) {
                // Single-link inputs only: a cycle through a multi-link input branches at every turn.
                static const char* const kKinds[] = {"ClipM", "ClipV", "Loader", "IO", "Thing"};
                GraphCreateNode(l->lib, g, kKinds[rng() % 5], nullptr);
            }
        }
        testing::internal::CaptureStdout();
        // About half the rounds get a reference, and it only goes from outer to inner, so cycles
        // here come from links and not from references.
        if (rng() % 2) GraphAddRefNode(outer.lib, outer.lib->mainGraph, inner.lib);
        for (GraphKindsLib* l : libs) {
            BaseGraph* g = l->lib->mainGraph;
            for (int i = 0; i < 24; ++i) {
                BaseNode* a = g->nodes[rng() % g->nodes.size()];
                BaseNode* b = g->nodes[rng() % g->nodes.size()];
                // The two nodes may be the same one, and output 1 may not exist. The result of
                // GraphConnect is ignored because a refused link is as good a case as a made one.
                const SlotRef out{a, kSlotOutput, static_cast<uint32_t>(rng() % 2), 0};
                const SlotRef in{b, kSlotInput, 0, 0};
                GraphConnect(l->lib, &out, &in);
            }
        }
        for (GraphKindsLib* l : libs) {
            GraphLib* gl = l->lib->graphLib.get();
            // Loops over its own copy of the node list, so the iteration does not depend on the
            // graph's list staying as it is.
            for (BaseNode* node : std::vector<BaseNode*>(l->lib->mainGraph->nodes)) {
                PtrArray<BaseNode> stack;
                // With one known entry on the stack, a pop too many shows as clearly as a push too
                // many.
                stack.Push(node);
                // The results of these walks are not checked; what counts is that each call ends
                // and leaves the stack balanced.
                l->lib->CompileGraph(&stack, node, kSlotOutput, 0, nullptr);
                gl->walkMode = 1;
                gl->WalkNode(&stack, node, kSlotOutput, 0, nullptr);
                gl->EvalInput(&stack, node, kSlotInput, 0, nullptr, 1);
                SlotRef found;
                PtrArray<BaseNode>* copy = nullptr;
                gl->ResolveInput(&stack, node, kSlotInput, 0, &found, &copy, 0);
                delete copy;
                EXPECT_EQ(stack.top, 1u) << "seed " << seed;
                EXPECT_EQ(stack.Top(), node) << "seed " << seed;
                std::vector<BaseNode*> list;
                GraphCollectInputs(l->lib, l->lib->mainGraph, node, &list);
                GraphCollectOutputs(l->lib, l->lib->mainGraph, node, &list);
                // Both collections go into the same list without clearing it, hence the factor of
                // 2.
                EXPECT_LE(list.size(), 2u * kGraphWalkDepthLimit * 4) << "seed " << seed;
            }
        }
        // Ends the capture and drops its text, since errors about cycles are expected with random
        // links.
        testing::internal::GetCapturedStdout();
        // The visit list outlives the round and would otherwise keep growing through all twenty.
        GraphWalkVisits().clear();
    }
}

} // namespace
