// IO nodes, the IO table, reference nodes and the recursion check.
#include "graph/tests/GraphTestSupport.h"

#include <gtest/gtest.h>

namespace {

uint32_t RefNodeTestSlot(BaseNode* node, const char* name) {
    uint32_t at = 0;
    EXPECT_TRUE(node->FindSlot(name, &at)) << name;
    return at;
}

TEST(RefNode, OutputOfAnIONodeBecomesAReferenceOutput) {
    GraphTestLib t;
    BaseGraph* sub = t.lib->GraphAdd("main");
    BaseGraph* item = t.lib->GraphAdd("item");
    BaseNode* loader = item->CreateNode("Loader", nullptr);
    loader->AddSlot("out", {3, 0});
    BaseNode* out1 = GraphTestIONode(item, "out1");
    ASSERT_TRUE(item->Connect(GraphOut(loader), GraphIn(out1)));
    EXPECT_EQ(out1->GetIODirection(false), 3);
    EXPECT_EQ(out1->GetIODirection(true), 2);

    // A kind naming a graph of the library makes a reference node (through "Unknown").
    BaseNode* ref = sub->CreateNode("item", nullptr);
    ASSERT_NE(ref, nullptr);
    EXPECT_TRUE(ref->isRef);
    EXPECT_EQ(ref->refGraph, item);
    EXPECT_EQ(ref->name, "item1");
    EXPECT_EQ(GraphTestSlots(ref), "3:out1 6:mask");
    ASSERT_TRUE(item->HasIOTable());
    EXPECT_EQ(item->FindIONode(3, 0), out1);
    int32_t direction = 0;
    uint32_t ordinal = 9;
    EXPECT_TRUE(item->GetIOPosition(out1, &direction, &ordinal));
    EXPECT_EQ(direction, 3);
    EXPECT_EQ(ordinal, 0u);
    EXPECT_FALSE(item->GetIOPosition(loader, &direction, &ordinal));

    BaseNode* user = GraphTestRichNode(sub, "user");
    ASSERT_TRUE(sub->Connect(GraphOut(ref), GraphIn(user)));
    const std::string slots = GraphTestSlots(ref), links = GraphTestLinks(user) + GraphTestLinks(ref);
    GraphTestEvents().clear();
    for (int i = 0; i < 2; ++i)
        t.lib->graphLib->RefreshRefNodes(item);
    EXPECT_EQ(GraphTestSlots(ref), slots);
    EXPECT_EQ(GraphTestLinks(user) + GraphTestLinks(ref), links);
    ASSERT_EQ(GraphTestEvents().size(), 2u);
    EXPECT_EQ(GraphTestEvents()[0].event, kNodeRefSlots);

    // A second linked slot makes the direction 0: the reference output goes at the refresh that
    // the IO link itself sets off, and its link with it.
    BaseNode* value = GraphTestRichNode(item, "v");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(item->Connect(GraphParamSource(out1, 0), GraphParamTarget(value, 0)));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(out1->GetIODirection(false), 0);
    EXPECT_EQ(GraphTestSlots(ref), "6:mask");
    EXPECT_TRUE(user->slots[user->firstSlot[2]].links.empty());
    EXPECT_EQ(item->FindIONode(3, 0), nullptr);
    EXPECT_EQ(item->FindIONode(0, 0), out1);
    EXPECT_EQ(GraphTestCheck(t.lib->graphLib.get()), "");
}

TEST(RefNode, SlotsFollowExactNameOrderPerDirection) {
    GraphTestLib t;
    BaseGraph* a = t.lib->GraphAdd("A");
    BaseGraph* b = t.lib->GraphAdd("B");
    BaseNode* inner = GraphTestRichNode(b, "inner");
    BaseNode* in2 = GraphTestIONode(b, "in2");
    BaseNode* in1 = GraphTestIONode(b, "in1");
    BaseNode* pin = GraphTestIONode(b, "pin");
    BaseNode* pout = GraphTestIONode(b, "pout");
    BaseNode* out = GraphTestIONode(b, "out1");
    ASSERT_TRUE(b->Connect(GraphOut(in2), GraphIn(inner, 1)));
    ASSERT_TRUE(b->Connect(GraphOut(in1), GraphIn(inner, 0)));
    ASSERT_TRUE(b->Connect(GraphParamSource(pin), GraphParamTarget(inner, 0)));
    ASSERT_TRUE(b->Connect(GraphParamSource(inner, 1), GraphParamTarget(pout)));
    ASSERT_TRUE(b->Connect(GraphOut(inner), GraphIn(out)));
    EXPECT_EQ(pin->GetIODirection(false), 4);
    EXPECT_EQ(pout->GetIODirection(false), 5);
    EXPECT_EQ(pout->GetIODirection(true), 4);

    BaseNode* ref = a->CreateNode("B", "refB");
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(GraphTestSlots(ref), "1:pin 1:pout 2:in1 2:in2 3:out1 6:mask");
    EXPECT_EQ(ref->slots[RefNodeTestSlot(ref, "in1")].index, 0u);
    EXPECT_FALSE(ref->slots[RefNodeTestSlot(ref, "pin")].linkSource);
    EXPECT_FALSE(ref->slots[RefNodeTestSlot(ref, "pout")].linkable);
    EXPECT_EQ(ref->CountSlots(kLinkParamTarget), 1u);
    EXPECT_EQ(ref->CountSlots(kLinkParamSource), 1u);
    EXPECT_EQ(b->FindIONode(2, 0), in1);
    EXPECT_EQ(b->FindIONode(2, 1), in2);

    // Links to the reference node survive a refresh; a refresh with nothing changed is a no-op.
    BaseNode* user = GraphTestRichNode(a, "user");
    ASSERT_TRUE(a->Connect(GraphOut(user, 1), GraphIn(ref, 1)));
    ASSERT_TRUE(a->Connect(GraphParamSource(user, 1), GraphParamTarget(ref, 0)));
    ASSERT_TRUE(a->Connect(GraphOut(ref), GraphIn(user, 0)));
    const std::string links = GraphTestLinks(ref);
    a->RefreshRefNodes(b);
    t.lib->graphLib->RefreshRefNodes(b);
    EXPECT_EQ(GraphTestLinks(ref), links);
    EXPECT_EQ(GraphTestSlots(ref), "1:pin 1:pout 2:in1 2:in2 3:out1 6:mask");
    EXPECT_EQ(GraphTestCheck(t.lib->graphLib.get()), "");

    // The IO node going drops the matching slot and its link at the next refresh.
    b->RemoveNode(in1);
    testing::internal::CaptureStdout();
    t.lib->graphLib->RefreshRefNodes(b);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(GraphTestSlots(ref), "1:pin 1:pout 2:in2 3:out1 6:mask");
    EXPECT_EQ(GraphTestCheck(t.lib->graphLib.get()), "");
}

TEST(RefNode, RecursionIsRefused) {
    GraphTestLib t;
    BaseGraph* a = t.lib->GraphAdd("A");
    BaseGraph* b = t.lib->GraphAdd("B");
    BaseGraph* c = t.lib->GraphAdd("C");
    testing::internal::CaptureStdout();
    EXPECT_EQ(a->CreateNode("A", nullptr), nullptr); // itself
    ASSERT_NE(b->CreateNode("A", nullptr), nullptr); // B holds A
    EXPECT_EQ(a->CreateNode("B", nullptr), nullptr); // A would hold B, which holds A
    ASSERT_NE(c->CreateNode("B", nullptr), nullptr); // C holds B holds A
    EXPECT_EQ(a->CreateNode("C", nullptr), nullptr); // through two levels
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("WARNING: Recursion check failed, can't create node 'A'"), std::string::npos) << log;
    EXPECT_NE(log.find("WARNING: Recursion check failed, can't create node 'B'"), std::string::npos) << log;
    EXPECT_NE(log.find("WARNING: Recursion check failed, can't create node 'C'"), std::string::npos) << log;
    EXPECT_TRUE(a->nodes.empty());
    EXPECT_FALSE(a->CheckRecursion(a));
    EXPECT_TRUE(a->CheckRecursion(b));
    EXPECT_FALSE(c->CheckRecursion(a));
}

TEST(RefNode, ARefreshThroughAReferenceCycleEnds) {
    GraphTestLib t;
    BaseGraph* g = t.lib->GraphAdd("G");
    BaseNode* in = GraphTestIONode(g, "in1");
    BaseNode* inner = GraphTestRichNode(g, "inner");
    ASSERT_TRUE(g->Connect(GraphOut(in), GraphIn(inner)));
    // A kind-named node is made without the recursion check: here it stands for its own graph.
    BaseNode* self = g->CreateKindNamedNode("G");
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->refGraph, g);
    g->RefreshRefNodes(g);
    ASSERT_EQ(GraphTestSlots(self), "2:in1 6:mask");
    // Feeding the node from an IO node refreshes G, whose refresh relinks that IO node.
    BaseNode* src = GraphTestIONode(g, "src");
    ASSERT_TRUE(g->Connect(GraphOut(src), GraphIn(self, 0)));
    EXPECT_EQ(GraphTestSlots(self), "2:in1 2:src 6:mask");
    EXPECT_EQ(GraphTestLinks(self), "in1<-src,/;src<-/;mask<-/;");
    EXPECT_EQ(GraphTestCheck(t.lib->graphLib.get()), "");
}

TEST(RefNode, RecursionAcrossLibrariesFollowsTheReferencedGraph) {
    GraphTestLib first(true, "first");
    GraphTestLib second(true, "second");
    BaseGraph* a = first.lib->GraphAdd("A");
    BaseGraph* x = first.lib->GraphAdd("X");
    BaseGraph* m = second.lib->GraphAdd("M");
    // X holds a reference to the other library's M, and M one back to A, as versions of subs do.
    ASSERT_NE(GraphTestRefNode(x, m, "toM"), nullptr);
    ASSERT_NE(GraphTestRefNode(m, a, "toA"), nullptr);
    EXPECT_FALSE(x->CheckRecursion(a));
    EXPECT_FALSE(m->CheckRecursion(a));
    testing::internal::CaptureStdout();
    EXPECT_EQ(a->CreateNode("X", nullptr), nullptr); // A would hold X -> M -> A
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Recursion check failed"), std::string::npos);
    // A cycle elsewhere among the graphs does not hang the check.
    ASSERT_NE(GraphTestRefNode(m, x, "toX"), nullptr);
    EXPECT_TRUE(x->CheckRecursion(first.lib->GraphAdd("free")));
}

} // namespace
