// Nodes of a graph: naming, lookup, renaming, slots, node events and deletion order.
#include "graph/tests/GraphTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

TEST(NodeGraph, NamesOfCreatedAndRenamedNodes) {
    GraphTestLib t;
    BaseGraph* g = t.lib->GraphAdd("main");
    BaseNode* l1 = g->CreateNode("Loader", nullptr);
    BaseNode* l2 = g->CreateNode("Loader", nullptr);
    ASSERT_TRUE(l1 && l2);
    EXPECT_EQ(l1->name, "Loader1");
    EXPECT_EQ(l2->name, "Loader2");
    g->CreateNode("Value", nullptr);
    g->CreateNode("Value", nullptr);
    g->CreateNode("Value", nullptr);
    ASSERT_EQ(g->nodes.size(), 5u);
    struct {
        const char* wanted;
        const char* expected;
    } cases[] = {
        {"Loader1", "Loader15"}, // taken: counts from the node count
        {"my clip.b", "my_clip_b"},
        {"fresh", "fresh"},
    };
    for (const auto& c : cases) {
        BaseNode* n = g->CreateNode("Value", c.wanted);
        ASSERT_NE(n, nullptr) << c.wanted;
        EXPECT_EQ(n->name, c.expected) << c.wanted;
    }
    EXPECT_EQ(g->FindNode("loader1"), l1);
    EXPECT_EQ(g->FindNode("Loader"), nullptr);

    // Renaming to its own name or to a taken one in other letters changes nothing.
    EXPECT_EQ(g->RenameNode(l1, "LOADER1"), "Loader1");
    EXPECT_EQ(g->RenameNode(l1, "loader2"), "Loader1");
    EXPECT_EQ(g->RenameNode(l1, ""), "Loader1");
    EXPECT_EQ(g->FindNode("Loader1"), l1);
    EXPECT_EQ(g->RenameNode(l1, "a b"), "a_b");
    EXPECT_EQ(g->FindNode("A_B"), l1);
    EXPECT_EQ(g->FindNode("Loader1"), nullptr);
    EXPECT_EQ(g->RenameNodeNumbered(l1, "Loader"), "Loader1");
    EXPECT_EQ(g->RenameNodeNumbered(l2, "loader"), "loader3");
    EXPECT_EQ(GraphTestCheck(t.lib->graphLib.get()), "");

    // Kind names keep everything but spaces; the name order puts "_" before letters.
    BaseNode* spaced = g->CreateNode("My Kind", nullptr);
    ASSERT_NE(spaced, nullptr);
    EXPECT_EQ(spaced->kind, "My_Kind");
    EXPECT_EQ(spaced->name, "My_Kind1");
    EXPECT_EQ(g->CreateNode(nullptr, "x"), nullptr);
    EXPECT_EQ(g->CreateNode("Value", ""), nullptr);
}

// Numbered names stay the first free number whatever came before: a long mixed run of creations,
// removals and renames (bases that are prefixes of each other, names in other letters), each new
// name checked against a plain search of the graph for the first free number.
TEST(NodeGraph, NumberedNamesAreTheFirstFreeNumberAfterRemovalsAndRenames) {
    GraphTestLib t;
    BaseGraph* g = t.lib->GraphAdd("main");
    auto firstFree = [&](const std::string& base, size_t from) {
        size_t number = from;
        while (g->FindNode(base + std::to_string(number)))
            ++number;
        return base + std::to_string(number);
    };
    std::vector<BaseNode*> live;
    uint32_t random = 12345;
    auto next = [&](uint32_t below) {
        random = random * 1103515245u + 12345u;
        return (random >> 8) % below;
    };
    const char* const bases[] = {"Value", "Value1", "value", "Loader"};
    for (int step = 0; step < 3000; ++step) {
        const uint32_t what = next(10);
        if (what < 4 || live.size() < 4) {
            // A kind-named node: numbered from 1.
            const char* kind = next(3) == 0 ? "Loader" : "Value";
            const std::string expected = firstFree(kind, 1);
            BaseNode* made = g->CreateNode(kind, nullptr);
            ASSERT_NE(made, nullptr);
            ASSERT_EQ(made->name, expected) << "step " << step;
            live.push_back(made);
        } else if (what < 6) {
            // A wanted name that is taken: numbered from the node count.
            BaseNode* taken = live[next(uint32_t(live.size()))];
            const std::string wanted = taken->name;
            const std::string expected = firstFree(wanted, g->nodes.size());
            BaseNode* made = g->CreateNode("Value", wanted.c_str());
            ASSERT_NE(made, nullptr);
            ASSERT_EQ(made->name, expected) << "step " << step;
            live.push_back(made);
        } else if (what < 8) {
            const size_t at = next(uint32_t(live.size()));
            g->RemoveNode(live[at]);
            live.erase(live.begin() + std::ptrdiff_t(at));
        } else if (what < 9) {
            // Renamed to a numbered name of another base, which frees its old number.
            BaseNode* node = live[next(uint32_t(live.size()))];
            const std::string base = bases[next(4)];
            g->RenameNode(node, (base + std::to_string(1 + next(40))).c_str());
        } else {
            BaseNode* node = live[next(uint32_t(live.size()))];
            const std::string base = bases[next(4)];
            // The node's own name still counts as taken while the new one is found.
            const std::string expected = firstFree(base, 1);
            ASSERT_EQ(g->RenameNodeNumbered(node, base.c_str()), expected) << "step " << step;
        }
    }
    EXPECT_EQ(GraphTestCheck(t.lib->graphLib.get()), "");
}

TEST(NodeGraph, MaskSlotsAndSlotPositions) {
    GraphTestLib t;
    BaseGraph* g = t.lib->GraphAdd("main");
    BaseNode* io = g->CreateNode("IO", "out1");
    ASSERT_NE(io, nullptr);
    EXPECT_TRUE(io->isIO);
    EXPECT_FALSE(io->FindSlot("mask", nullptr));
    BaseNode* named = g->CreateKindNamedNode("IO");
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->name, "IO");
    EXPECT_TRUE(named->FindSlot("mask", nullptr));
    EXPECT_EQ(g->CreateKindNamedNode("IO")->name, "IO2");

    BaseNode* n = g->CreateNode("Value", "n");
    n->AddSlot("in1", {1, 0});
    n->AddSlot("out", {3, 0});
    n->AddSlot("IN1", {2, 0}); // exists in other letters: nothing
    EXPECT_EQ(GraphTestSlots(n), "2:in1 3:out 6:mask");
    n->AddSlot("p", {2, 0});
    EXPECT_EQ(GraphTestSlots(n), "1:p 2:in1 3:out 6:mask");
    n->AddSlot("in0", {5, 0, 0});
    n->AddSlot("in2", {1, 0});
    EXPECT_EQ(GraphTestSlots(n), "1:p 2:in0 2:in1 2:in2 3:out 6:mask");
    EXPECT_EQ(n->firstSlot[2], 1u);
    EXPECT_EQ(n->firstSlot[3], 4u);
    EXPECT_EQ(n->firstSlot[6], 5u);
    EXPECT_EQ(n->slots[2].index, 1u);
    EXPECT_TRUE(n->slots[4].multiLink); // outputs always
    EXPECT_FALSE(n->slots[1].multiLink);
    // One value record per mask, parameter and input, each the largest value size + 24.
    EXPECT_EQ(n->valueRecords, 5u);
    EXPECT_EQ(n->valueRecordSize, 4u + 24);
    t.lib->AddValueType("big", 9, 16);
    n->IndexSlots();
    EXPECT_EQ(n->valueRecordSize, 16u + 24);
    ASSERT_NE(n->ValueRecord(4), nullptr);
    EXPECT_EQ(n->ValueRecord(5), nullptr);
    EXPECT_EQ(n->values.size(), 5u * (16 + 24));
    // A record written by a walk is zero again once the slots are indexed anew.
    n->ValueRecord(2)->value = 7;
    n->IndexSlots();
    EXPECT_EQ(n->ValueRecord(2)->value, 0u);

    uint32_t at = 99;
    EXPECT_TRUE(n->FindSlot("IN2", &at));
    EXPECT_EQ(at, 3u);
    EXPECT_EQ(n->CountSlots(0), 6u);
    EXPECT_EQ(n->CountSlots(kSlotInput), 3u);
    EXPECT_EQ(n->CountSlots(kLinkParamTarget), 1u);
    n->AddSlot("q", {2, 6, 7, 0});
    EXPECT_EQ(n->CountSlots(kLinkParamSource), 2u); // not a reference node: every parameter
    uint32_t cursor = 0;
    EXPECT_EQ(n->NextSlotOfKind(kLinkParamTarget, &cursor, false)->name, "p");
    EXPECT_EQ(n->NextSlotOfKind(kLinkParamTarget, &cursor, false), nullptr);
    cursor = 0;
    n->NextSlotOfKind(kLinkParamTarget, &cursor, true);
    EXPECT_EQ(n->NextSlotOfKind(kLinkParamTarget, &cursor, true)->name, "q");

    // Swapping: slots with links refuse, empty ones exchange.
    BaseNode* src = g->CreateNode("Value", "src");
    src->AddSlot("o", {3, 0});
    ASSERT_TRUE(g->Connect(GraphOut(src), GraphIn(n, 0)));
    testing::internal::CaptureStdout();
    n->SwapSlot(&n->slots[n->firstSlot[2]], 2);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR: Slots not empty when Swapping"),
              std::string::npos);
    EXPECT_EQ(n->slots[n->firstSlot[2]].name, "in0");
    n->SwapSlot(&n->slots[n->firstSlot[2] + 1], 2);
    n->IndexSlots();
    EXPECT_EQ(GraphTestSlots(n), "1:p 1:q 2:in0 2:in2 2:in1 3:out 6:mask");
    n->RemoveSlot(n->firstSlot[2]);
    EXPECT_TRUE(src->slots[0].links.empty()); // the far end forgot the link
    EXPECT_EQ(GraphTestCheck(t.lib->graphLib.get()), "");
}

TEST(NodeGraph, EventsAndDeletionOrder) {
    {
        GraphTestLib t;
        BaseGraph* g = t.lib->GraphAdd("main");
        BaseNode* a = g->CreateNode("Loader", "a");
        BaseNode* b = g->CreateNode("Value", "b");
        BaseNode* c = g->CreateNode("Value", "c");
        g->CreateNode("Value", "d");
        EXPECT_EQ(a->renderNode, GraphTestMarker());
        EXPECT_TRUE(a->inGraph);
        t.lib->graphLib->NodeAdded(a); // once only
        g->RemoveNode(b);
        g->RemoveNode(b); // not in the graph any more: nothing
        EXPECT_FALSE(b->inGraph);
        EXPECT_EQ(g->removedNodes.size(), 1u);
        g->RemoveNode(c);
        std::string seen;
        for (const GraphTestEvent& e : GraphTestEvents())
            seen += e.node + std::to_string(e.event) + " ";
        EXPECT_EQ(seen, "a1 a2 b1 b2 c1 c2 d1 d2 b3 c3 ");
        GraphTestEvents().clear();
    }
    std::string seen;
    for (const GraphTestEvent& e : GraphTestEvents())
        seen += e.node + std::to_string(e.event) + " ";
    EXPECT_EQ(seen, "b4 c4 d4 a4 ");
}

TEST(NodeGraph, FailedCreateEventGivesNullAndFreesTheNode) {
    GraphTestLib t(false);
    t.lib->SetKindSetup("Broken", GraphTestFailingSetup);
    BaseGraph* g = t.lib->GraphAdd("main");
    EXPECT_EQ(g->CreateNode("Broken", nullptr), nullptr);  // no RenderNode made
    EXPECT_EQ(g->CreateNode("Nothing", nullptr), nullptr); // no kind, no "Unknown"
    EXPECT_EQ(g->CreateKindNamedNode("Broken"), nullptr);
    EXPECT_TRUE(g->nodes.empty());
    EXPECT_TRUE(g->removedNodes.empty());
}

TEST(NodeGraph, RemovingAnIONodeCallsTheGraphHook) {
    static std::vector<int32_t> hookEvents;
    hookEvents.clear();
    GraphTestLib t;
    t.lib->SetGraphHook([](GraphLibB*, BaseGraph*, void*, int32_t event) { hookEvents.push_back(event); });
    BaseGraph* g = t.lib->GraphAdd("main");
    BaseNode* io = GraphTestIONode(g, "out1");
    BaseNode* v = g->CreateNode("Value", nullptr);
    g->RemoveNode(v);
    g->RemoveNode(io);
    EXPECT_EQ(hookEvents, (std::vector<int32_t>{1, 5}));
}

} // namespace

// The node list against a plain vector through growth past many blocks and a drain to empty:
// positions, both directions of iteration, the search by position of a node and the partition
// point. The nodes are stand-ins ordered by address.
TEST(NodeGraph, NodeListKeepsTheOrderOfAVectorAcrossBlocks) {
    std::vector<BaseNode> pool(4000);
    NodeList list;
    std::vector<BaseNode*> expected;
    uint32_t random = 777;
    auto next = [&](uint32_t below) {
        random = random * 1103515245u + 12345u;
        return (random >> 8) % below;
    };
    auto check = [&](int step) {
        ASSERT_EQ(list.size(), expected.size()) << "step " << step;
        ASSERT_EQ(list.empty(), expected.empty());
        ASSERT_EQ(std::vector<BaseNode*>(list), expected) << "step " << step;
        std::vector<BaseNode*> backwards;
        for (auto it = list.end(); it != list.begin();)
            backwards.push_back(*--it);
        ASSERT_TRUE(std::equal(backwards.rbegin(), backwards.rend(), expected.begin(), expected.end()));
        for (size_t i = 0; i < expected.size(); i += 37) {
            ASSERT_EQ(list[i], expected[i]) << "step " << step << " at " << i;
            ASSERT_EQ(list.IndexOf(expected[i]), i);
            ASSERT_EQ(list.PartitionPoint([&](const BaseNode* n) { return n < expected[i]; }), i);
        }
        ASSERT_EQ(list.IndexOf(&pool.back()), list.size());
    };
    // Sorted by address, inserted in a random order.
    std::vector<size_t> order(pool.size() - 1);
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    for (size_t i = order.size(); i > 1; --i)
        std::swap(order[i - 1], order[next(uint32_t(i))]);
    for (size_t n = 0; n < order.size(); ++n) {
        BaseNode* node = &pool[order[n]];
        const size_t at = size_t(std::lower_bound(expected.begin(), expected.end(), node) - expected.begin());
        list.InsertAt(list.PartitionPoint([&](const BaseNode* e) { return e < node; }), node);
        expected.insert(expected.begin() + std::ptrdiff_t(at), node);
        // Now and then one leaves from anywhere.
        if (next(4) == 0) {
            const size_t gone = next(uint32_t(expected.size()));
            list.EraseAt(gone);
            expected.erase(expected.begin() + std::ptrdiff_t(gone));
        }
        if (n % 250 == 0) check(int(n));
    }
    check(-1);
    ASSERT_GT(list.size(), 2 * NodeList::kMaxBlock);
    EXPECT_EQ(list.front(), expected.front());
    EXPECT_EQ(list.back(), expected.back());
    // Drained from both ends and the middle: every block emptied and dropped on the way.
    while (!expected.empty()) {
        const uint32_t where = next(3);
        const size_t at = where == 0 ? 0 : where == 1 ? expected.size() - 1 : expected.size() / 2;
        list.EraseAt(at);
        expected.erase(expected.begin() + std::ptrdiff_t(at));
        // Every position is found again at once, also once the first block has gone.
        if (!expected.empty()) {
            const size_t probe = next(uint32_t(expected.size()));
            ASSERT_EQ(list[probe], expected[probe]) << expected.size() << " left, at " << probe;
        }
        if (expected.size() % 500 == 0) check(-2);
    }
    check(-3);
    EXPECT_TRUE(list.begin() == list.end());
    list.InsertAt(0, &pool[0]);
    EXPECT_EQ(std::vector<BaseNode*>(list), std::vector<BaseNode*>{&pool[0]});
}
