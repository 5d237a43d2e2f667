// Links between slots: the link rules, both ends, text form, and saving links across a rebuild.
#include "graph/tests/GraphTestSupport.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>

namespace {

// Three nodes with the same set of slots in one graph. The members are initialised in the order
// they are declared, so the library has to come before the graph and the graph before its nodes.
struct SlotLinkFixture : testing::Test {
    GraphTestLib t;
    BaseGraph* g = t.lib->GraphAdd("main");
    BaseNode* a = GraphTestRichNode(g, "A");
    BaseNode* b = GraphTestRichNode(g, "B");
    BaseNode* c = GraphTestRichNode(g, "C");
};

// The list of a slot's link ends keeps its entries in order through growth, erasing, copies and
// moves.
TEST(SlotLinks, KeepsItsEntriesInOrder) {
    // Turns a list into the names of its nodes, with "-" for an entry without one, so order and
    // content are checked in one comparison.
    const auto nodes = [](const SlotLinks& list) {
        std::string text;
        for (const SlotRef& entry : list)
            text += entry.node ? entry.node->name : "-";
        return text;
    };
    // Bare nodes outside any graph; the list only stores their addresses.
    BaseNode named[5];
    for (int i = 0; i < 5; ++i)
        named[i].name = std::string(1, char('a' + i));
    SlotLinks list;
    EXPECT_TRUE(list.empty());
    // Erasing from an empty list is allowed here and does nothing, unlike with std::vector.
    EXPECT_EQ(list.erase(list.begin()), list.end());
    for (BaseNode& node : named)
        list.push_back(SlotRef{&node, kSlotInput, 3, 2});
    EXPECT_EQ(nodes(list), "abcde");
    EXPECT_EQ(list[4].index, 3u);
    EXPECT_EQ(list[4].channel, 2);
    // The result points at the entry that moved into the gap: without b the list is "acde" and
    // position 1 holds c, which is named[2].
    EXPECT_EQ(list.erase(list.begin() + 1)->node, &named[2]);
    // Nothing follows the last entry, so the result is the new end, one place before the old one.
    const SlotRef* afterLast = list.erase(list.end() - 1);
    EXPECT_EQ(afterLast, list.end());
    EXPECT_EQ(nodes(list), "acd");
    SlotLinks copy(list);
    // Erasing from the original after copying shows that the copy has storage of its own: list
    // becomes "cd" while copy stays "acd".
    list.erase(list.begin());
    EXPECT_EQ(nodes(copy), "acd");
    SlotLinks moved(std::move(copy));
    // A moved-from list must be empty and usable; the next line assigns to it again.
    EXPECT_TRUE(copy.empty());
    copy = moved;
    // Moves into a list that already has entries. The old "acd" must be replaced by "cd", not
    // added to.
    moved = std::move(list);
    EXPECT_EQ(nodes(copy), "acd");
    EXPECT_EQ(nodes(moved), "cd");
    EXPECT_EQ(moved.front().node, &named[2]);
    moved.clear();
    EXPECT_EQ(moved.size(), 0u);
}

// Connect takes its two ends in either order and returns whether a link was made. It needs one
// source and one target of matching sort, in the same graph and not the same slot.
TEST_F(SlotLinkFixture, LinkRules) {
    BaseGraph* other = t.lib->GraphAdd("other");
    BaseNode* stranger = GraphTestRichNode(other, "S");
    // The rows run in order on one graph and keep their links. The last row is refused only
    // because the first one already linked the same two ends.
    struct {
        const char* what;
        SlotRef x, y;
        bool linked;
    } cases[] = {
        {"output to input", GraphOut(a), GraphIn(b), true},
        {"input then output", GraphIn(b, 1), GraphOut(a, 1), true},
        {"param source to param target", GraphParamSource(a, 0), GraphParamTarget(b, 1), true},
        {"output to mask", GraphOut(a), {b, kSlotMask, 0, 0}, true},
        {"two outputs", GraphOut(a), GraphOut(b), false},
        {"two inputs", GraphIn(a), GraphIn(b), false},
        {"input to param target", GraphIn(a), GraphParamTarget(b), false},
        {"param source to output", GraphParamSource(a), GraphOut(b), false},
        {"plain parameter", {a, kSlotParam, 0, 0}, GraphIn(b), false},
        {"own input", GraphOut(c), GraphIn(c), false},
        {"own parameter", GraphParamSource(c, 1), GraphParamTarget(c, 1), false},
        {"other graph", GraphOut(stranger), GraphIn(c), false},
        {"index past the slots", GraphOut(a, 2), GraphIn(c), false},
        {"null node", {nullptr, kSlotOutput, 0, 0}, GraphIn(c), false},
        {"already linked", GraphOut(a), GraphIn(b), false},
    };
    for (const auto& k : cases) {
        // c stands in for the null node, so the text can still be built. Taking both ends before
        // and after shows that a refused link leaves no half behind on either node.
        const std::string before = GraphTestLinks(k.x.node ? k.x.node : c) + GraphTestLinks(k.y.node);
        EXPECT_EQ(g->Connect(k.x, k.y), k.linked) << k.what;
        if (!k.linked) {
            EXPECT_EQ(GraphTestLinks(k.x.node ? k.x.node : c) + GraphTestLinks(k.y.node), before) << k.what;
        }
    }
    EXPECT_TRUE(g->Connect(GraphParamSource(c, 0), GraphParamTarget(c, 1))); // another parameter of itself
    // An empty text means the checker found nothing wrong, here after accepted and refused links
    // together.
    EXPECT_EQ(GraphTestCheck(t.lib->graphLib.get()), "");
    EXPECT_TRUE(BaseNode::IsLinked(GraphIn(b), GraphOut(a)));
    // Being linked is a matter of the exact slots: A's second output feeds B's second input, not
    // its first.
    EXPECT_FALSE(BaseNode::IsLinked(GraphIn(b), GraphOut(a, 1)));
}

// An ordinary input holds one link and the newest wins; the slot "multi" collects several.
TEST_F(SlotLinkFixture, SingleAndMultiLinkInputs) {
    ASSERT_TRUE(g->Connect(GraphOut(a), GraphIn(c)));
    ASSERT_TRUE(g->Connect(GraphOut(b), GraphIn(c)));
    // The second Connect succeeds by replacing the first link, so exactly one entry remains and it
    // names B. firstSlot gives the position where the slots of a kind begin, 2 for inputs and 3
    // for outputs as used here.
    ASSERT_EQ(c->slots[c->firstSlot[2]].links.size(), 1u);
    EXPECT_EQ(c->slots[c->firstSlot[2]].links[0].node, b);
    EXPECT_TRUE(a->slots[a->firstSlot[3]].links.empty()); // the first source was told

    uint32_t multi;
    ASSERT_TRUE(c->FindSlot("multi", &multi));
    // FindSlot gives a position among all the node's slots, while a SlotRef counts within its
    // kind, so the number is converted before linking.
    const uint32_t index = c->slots[multi].index;
    // B is linked before A so that the walk below proves link order and not name order.
    for (BaseNode* n : {b, a})
        ASSERT_TRUE(g->Connect(GraphOut(n, 1), GraphIn(c, index)));
    // NextLink moves the cursor on itself; the caller only starts it at 0 and stops at null.
    uint32_t cursor = 0;
    EXPECT_EQ(NodeSlot::NextLink(c, &c->slots[multi], &cursor)->node, b);
    EXPECT_EQ(NodeSlot::NextLink(c, &c->slots[multi], &cursor)->node, a);
    EXPECT_EQ(NodeSlot::NextLink(c, &c->slots[multi], &cursor), nullptr);

    // Clears the whole slot at once, and the far ends must go too: A's second output is empty
    // afterwards.
    c->UnlinkSlot(kSlotInput, index);
    EXPECT_TRUE(c->slots[multi].links.empty());
    EXPECT_TRUE(a->slots[a->firstSlot[3] + 1].links.empty());
    EXPECT_EQ(GraphTestCheck(t.lib->graphLib.get()), "");

    testing::internal::CaptureStdout();
    // The link to A's second output went with UnlinkSlot, so asking again finds nothing. It prints
    // one line and carries on.
    c->RemoveLink(GraphOut(a, 1));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Tried remove unknown link\n");
}

// Link ends are stored as a node and an index, so a slot that shifts needs its index corrected in
// every node linked to it.
TEST_F(SlotLinkFixture, SlotsMovedByAnInsertOrRemoveKeepTheirLinks) {
    ASSERT_TRUE(g->Connect(GraphOut(a, 1), GraphIn(b, 1)));
    ASSERT_TRUE(g->Connect(GraphParamSource(b, 1), GraphParamTarget(c, 0)));
    // Both ends of this link are on B, so one insert shifts the two of them together.
    ASSERT_TRUE(g->Connect(GraphParamSource(b, 0), GraphParamTarget(b, 1)));
    b->AddSlot("first", {5, 0, 0});
    // Goes in ahead of p1 and p2. C's link to p2 held index 1, which now belongs to p1, so a stale
    // index would read "B.p1" below.
    b->AddSlot("p0", {2, 5, 0, 0});
    EXPECT_EQ(GraphTestCheck(t.lib->graphLib.get()), "");
    EXPECT_EQ(BaseGraph::SlotRefText(&a->slots[a->firstSlot[3] + 1].links[0]), "B.in2");
    EXPECT_EQ(BaseGraph::SlotRefText(&c->slots[0].links[0]), "B.p2");
    uint32_t at;
    ASSERT_TRUE(b->FindSlot("first", &at));
    b->RemoveSlot(at);
    // Looked up again, because a removal can shift the positions of the remaining slots.
    ASSERT_TRUE(b->FindSlot("p0", &at));
    b->RemoveSlot(at);
    EXPECT_EQ(GraphTestCheck(t.lib->graphLib.get()), "");
    EXPECT_TRUE(BaseNode::IsLinked(GraphIn(b, 1), GraphOut(a, 1)));
    // The link within B is back to p1 feeding p2, each end having moved up and down once.
    EXPECT_EQ(BaseGraph::SlotRefText(&b->slots[1].links[0]), "B.p1");
}

// Slots declared together end as the same slots declared one at a time: the same order, indices,
// flags and links, names already there (case folded) or repeated left out.
TEST_F(SlotLinkFixture, SlotsDeclaredTogetherMatchOneAtATime) {
    // B and C get links of the same shape. B is then filled by single AddSlots calls and C name by
    // name, so their slot lists can be compared.
    ASSERT_TRUE(g->Connect(GraphParamSource(a, 1), GraphParamTarget(b, 1)));
    ASSERT_TRUE(g->Connect(GraphParamSource(a, 1), GraphParamTarget(c, 1)));
    ASSERT_TRUE(g->Connect(GraphOut(b), GraphIn(a)));
    ASSERT_TRUE(g->Connect(GraphOut(c), GraphIn(a, 1)));
    // Six entries add three slots: "P1" is the existing p1 in another case, "Q1" repeats q1, and
    // the null is passed over.
    const char* const names[] = {"q1", "P1", "q2", "Q1", nullptr, "q3"};
    const uint32_t before = b->SlotCount();
    b->AddSlots(names, std::size(names), {2, 6, 0});
    for (const char* name : names)
        c->AddSlot(name, {2, 6, 0});
    EXPECT_EQ(GraphTestSlots(b), GraphTestSlots(c));
    EXPECT_EQ(b->SlotCount(), before + 3);
    uint32_t at = 0;
    ASSERT_TRUE(b->FindSlot("q3", &at));
    EXPECT_EQ(b->slots[at].kind, kSlotParam);
    // After p1 and p2 at 0 and 1 come q1, q2 and q3 at 2, 3 and 4; the names left out use up no
    // index.
    EXPECT_EQ(b->slots[at].index, 4u);
    EXPECT_EQ(b->slots[at].linkable, 0);
    // A wanted index places each one relative to the ones before it.
    const char* const front[] = {"f1", "f2"};
    b->AddSlots(front, 2, {2, 5, 0, 0});
    for (const char* name : front)
        c->AddSlot(name, {2, 5, 0, 0});
    EXPECT_EQ(GraphTestSlots(b), GraphTestSlots(c));
    EXPECT_EQ(GraphTestCheck(t.lib->graphLib.get()), "");
    ASSERT_TRUE(b->FindSlot("p2", &at));
    // Two parameters placed in front push p2 from 1 to 3, and its link to A has to move along with
    // it.
    EXPECT_EQ(b->slots[at].index, 3u);
    ASSERT_EQ(b->slots[at].links.size(), 1u);
    EXPECT_EQ(b->slots[at].links[0].node, a);
}

// Text is the node name, then the slot name, then the channel letter. The first output leaves its
// slot name out.
TEST_F(SlotLinkFixture, TextForm) {
    // Channels 1 to 4 are written R, G, B and A, and channel 0 adds nothing. An index past the
    // slots, a null node or a null reference gives an empty text.
    struct {
        SlotRef ref;
        const char* text;
    } cases[] = {
        {GraphOut(a, 0), "A"},
        {GraphOut(a, 1), "A.out2"},
        {{a, kSlotOutput, 1, 3}, "A.out2:B"},
        {{a, kSlotInput, 0, 4}, "A.in1:A"},
        {GraphParamTarget(a, 1), "A.p2"},
        {GraphParamSource(a, 0), "A.p1"},
        {{a, kSlotMask, 0, 1}, "A.mask:R"},
        {GraphOut(a, 5), ""},
        {{nullptr, kSlotOutput, 0, 0}, ""},
    };
    for (const auto& k : cases)
        EXPECT_EQ(BaseGraph::SlotRefText(&k.ref), k.text);
    EXPECT_EQ(BaseGraph::SlotRefText(nullptr), "");

    // Parsing ignores case and takes a bare node name as the first output. An unknown channel
    // letter is accepted as channel 0, whereas an unknown node or slot, or a dot with nothing
    // after it, gives no result.
    struct {
        const char* text;
        bool found;
        int32_t kind;
        uint32_t index;
        int32_t channel;
    } parses[] = {
        {"A", true, kSlotOutput, 0, 0},
        {"a.OUT2", true, kSlotOutput, 1, 0},
        {"A.out2:b", true, kSlotOutput, 1, 3},
        {"A:x", true, kSlotOutput, 0, 0},
        {"A:G", true, kSlotOutput, 0, 2},
        {"A.p2", true, kSlotParam, 1, 0},
        {"A.in1:A", true, kSlotInput, 0, 4},
        {"Z", false, 0, 0, 0},
        {"A.nothing", false, 0, 0, 0},
        {"", false, 0, 0, 0},
        {"A.", false, 0, 0, 0},
    };
    for (const auto& p : parses) {
        std::optional<SlotRef> ref = g->ParseSlotRef(p.text);
        ASSERT_EQ(ref.has_value(), p.found) << p.text;
        // The other columns mean nothing for a text that should not parse.
        if (!ref) continue;
        EXPECT_EQ(ref->node, a) << p.text;
        EXPECT_EQ(ref->kind, p.kind) << p.text;
        EXPECT_EQ(ref->index, p.index) << p.text;
        EXPECT_EQ(ref->channel, p.channel) << p.text;
    }

    // Long names are sized to fit and come back whole.
    const std::string longName(300, 'L');
    BaseNode* l = g->CreateNode("Value", longName.c_str());
    // Becomes the first output, whose name is not written, so the long text appears only once an
    // input uses a name of this size.
    const std::string longSlot(1800, 's');
    l->AddSlot(longSlot.c_str(), {3, 0});
    l->AddSlot("second", {3, 0});
    const SlotRef ref{l, kSlotOutput, 1, 2};
    const std::string text = BaseGraph::SlotRefText(&ref);
    // The second output has to be named, and channel 2 adds ":G".
    EXPECT_EQ(text, longName + ".second:G");
    std::optional<SlotRef> back = g->ParseSlotRef(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->node, l);
    EXPECT_EQ(back->index, 1u);
    EXPECT_EQ(back->channel, 2);
    const SlotRef wide{l, kSlotOutput, 0, 0};
    EXPECT_EQ(BaseGraph::SlotRefText(&wide), longName);
    l->AddSlot(longSlot.c_str(), {1, 0}); // same name: nothing
    // One more letter makes it a new name, so this one is added and becomes the node's first
    // input.
    l->AddSlot((longSlot + "i").c_str(), {1, 0});
    const SlotRef wideIn{l, kSlotInput, 0, 0};
    const std::string inText = BaseGraph::SlotRefText(&wideIn);
    // 300 for the node, one for the dot and 1801 for the slot make 2102 characters; unlike
    // outputs, a first input is always named.
    EXPECT_EQ(inText.size(), 300u + 1 + 1801);
    EXPECT_EQ(g->ParseSlotRef(inText)->kind, kSlotInput);
}

// Links are kept as text while the slots are gone, so they can be found by name again even when
// the slots return in another order.
TEST_F(SlotLinkFixture, SaveAndRestoreAroundARebuild) {
    ASSERT_TRUE(g->Connect(GraphOut(a), GraphIn(b, 1)));
    ASSERT_TRUE(g->Connect(GraphOut(b, 1), GraphIn(c)));
    ASSERT_TRUE(g->Connect(GraphParamSource(b, 0), GraphParamTarget(c, 1)));
    ASSERT_TRUE(g->Connect(GraphParamSource(a, 1), GraphParamTarget(b, 0)));
    ASSERT_TRUE(g->Connect({a, kSlotOutput, 0, 2}, {b, kSlotMask, 0, 0}));
    const std::string before = GraphTestLinks(b);
    b->SaveLinks();
    // Five links leave ten entries, two for each link.
    EXPECT_EQ(b->savedLinks.size(), 10u);
    b->ClearSlots();
    const struct {
        const char* name;
        // Outputs are declared first and parameters late, with every name present, so each saved
        // link can be made again.
        int32_t option;
    } rebuilt[] = {{"out1", 3},  {"out2", 3}, {"in1", 1}, {"in2", 1},
                   {"multi", 8}, {"p1", 2},   {"p2", 2},  {"mask", 4}};
    for (const auto& s : rebuilt)
        b->AddSlot(s.name, {s.option, 0});
    testing::internal::CaptureStdout();
    b->RestoreLinks();
    // No output means that no link was reported lost.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(GraphTestLinks(b), before);
    EXPECT_TRUE(b->savedLinks.empty());

    // A rebuild where in2 became an output loses that link with one warning; the parameter and
    // mask links no longer parse and go silently; the rest stays.
    b->SaveLinks();
    b->ClearSlots();
    // Both outputs and in2 (by its third character) get option 3 and become outputs; only in1 gets
    // 1 and stays an input.
    for (const char* s : {"out1", "out2", "in1", "in2"})
        b->AddSlot(s, {s[0] == 'o' || s[2] == '2' ? 3 : 1, 0});
    testing::internal::CaptureStdout();
    b->RestoreLinks();
    const std::string log = testing::internal::GetCapturedStdout();
    // A's output and in2 are now two outputs, which Connect refuses, so this link is reported.
    EXPECT_NE(log.find("WARNING: Lost a graph link 'B.in2'->'A'"), std::string::npos) << log;
    // Searches again from just past the first warning, so a second one of any kind fails the test.
    EXPECT_EQ(log.find("WARNING", log.find("WARNING") + 1), std::string::npos) << log;
    // out2 kept its name and kind, so its link to C came back.
    EXPECT_EQ(c->slots[c->firstSlot[2]].links[0].node, b);
    EXPECT_EQ(GraphTestCheck(t.lib->graphLib.get()), "");
}

} // namespace
