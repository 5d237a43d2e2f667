// Deterministic random edits of graphs, checking the structure after every step, and mutated
// slot texts through the parser. The seed comes from PALLEX_MUTATION_SEED and is printed on failure.
#include "graph/tests/GraphTestSupport.h"
#include "script/testing/MutationLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace {

// Stress tests for graph editing and slot text parsing, driven by pseudo-random numbers. The first
// test applies 4000 random edits to three graphs of one library and runs GraphTestCheck after
// each, so a failure names the very step that broke the structure. The second feeds mutated slot
// texts to ParseSlotRef, and those that parse are also restored as saved links. The seed defaults
// to 1 when the variable is unset or empty, and base 0 lets it be written in decimal, octal or
// hexadecimal.
uint64_t GraphLoopSeed() {
    const char* text = std::getenv("PALLEX_MUTATION_SEED");
    return text && *text ? std::strtoull(text, nullptr, 0) : 1;
}

// Gives null for an empty graph, which also avoids a modulo by zero. RemoveNode receives that null
// directly; the other callers test for it.
BaseNode* GraphLoopPick(std::mt19937_64& rng, BaseGraph* graph) {
    if (graph->nodes.empty()) return nullptr;
    return graph->nodes[rng() % graph->nodes.size()];
}

// Index 0 to 3 goes beyond the two slots per kind that ordinary nodes get, so Connect also meets
// ends that do not exist. The braces fix the order of the draws: kind, index, channel.
SlotRef GraphLoopEnd(std::mt19937_64& rng, BaseNode* node) {
    static const int32_t kinds[] = {kSlotInput,       kSlotOutput, kLinkParamTarget,
                                    kLinkParamSource, kSlotMask,   kSlotParam};
    return {node, kinds[rng() % 6], static_cast<uint32_t>(rng() % 4), static_cast<int32_t>(rng() % 5)};
}

TEST(GraphLoop, RandomEditsKeepTheGraphsConsistent) {
    const uint64_t seed = GraphLoopSeed();
    std::mt19937_64 rng(seed);
    GraphTestLib t;
    GraphLib* gl = t.lib->graphLib.get();
    BaseGraph* graphs[] = {t.lib->GraphAdd("main"), t.lib->GraphAdd("inner"), t.lib->GraphAdd("deep")};
    static const char* const kNames[] = {"a", "A", "b c", "in1", "out1", nullptr, "Loader1", "x.y", "_"};
    // "inner", "deep" and "main" are also graph names, so a node can refer to a graph, and a graph
    // may be asked to contain itself.
    static const char* const kKinds[] = {"Loader", "Value", "IO", "inner", "deep", "main", "Odd", "My Kind"};
    // Keeps the output of thousands of edits out of the log. Only one capture can be open at a
    // time, so both ways out of the test have to close it.
    testing::internal::CaptureStdout();
    for (int step = 0; step < 4000; ++step) {
        BaseGraph* g = graphs[rng() % 3];
        // Out of ten values, three create and one removes, so the graphs tend to grow: roughly
        // 1200 creations against 400 removals.
        const uint64_t op = rng() % 10;
        const char* what = "";
        if (op < 3) {
            what = "create";
            const char* kind = kKinds[rng() % 8];
            BaseNode* n = rng() % 5 ? g->CreateNode(kind, kNames[rng() % 9]) : g->CreateKindNamedNode(kind);
            if (n && n->isIO) {
                n->AddSlot("top", {1, 0});
                n->AddSlot("bot", {3, 0});
                n->AddSlot("par", {2, 0});
            } else if (n && !n->isRef) {
                for (const char* s : {"o1", "o2"})
                    n->AddSlot(s, {3, 0});
                for (const char* s : {"i1", "i2"})
                    n->AddSlot(s, {1, rng() % 2 ? 8 : 0, 0});
                for (const char* s : {"p1", "p2"})
                    n->AddSlot(s, {2, 0});
            }
        } else if (op < 4) {
            what = "remove";
            g->RemoveNode(GraphLoopPick(rng, g));
        } else if (op < 5) {
            what = "rename";
            if (BaseNode* n = GraphLoopPick(rng, g)) {
                const char* wanted = kNames[rng() % 9];
                if (rng() % 2)
                    g->RenameNode(n, wanted ? wanted : "z");
                else
                    g->RenameNodeNumbered(n, wanted);
            }
        } else if (op < 8) {
            what = "connect";
            BaseNode* x = GraphLoopPick(rng, g);
            BaseNode* y = GraphLoopPick(rng, g);
            // Both picks may be the same node, so links from a node to itself are tried as well.
            if (x && y) g->Connect(GraphLoopEnd(rng, x), GraphLoopEnd(rng, y));
        } else if (op < 9) {
            what = "rebuild";
            BaseNode* n = GraphLoopPick(rng, g);
            if (n && !n->isRef) {
                // Links must be saved before the slots go, since RestoreLinks works from what was
                // saved. Each slot comes back with a chance of three in four, so some saved links
                // find no slot to return to.
                n->SaveLinks();
                n->ClearSlots();
                const char* const slots[] = {"o1", "o2", "i1", "i2", "p1", "p2", "mask"};
                for (const char* s : slots)
                    if (rng() % 4)
                        n->AddSlot(s, {s[0] == 'o' ? 3 : s[0] == 'i' ? 1 : s[0] == 'p' ? 2 : 4, 0});
                n->RestoreLinks();
            } else if (n) {
                n->SyncRefSlots();
            }
        } else {
            what = "unlink";
            if (BaseNode* n = GraphLoopPick(rng, g)) {
                // UnlinkSlot may be given a kind or index that the node lacks, while RemoveSlot
                // gets a valid index; the SlotCount test prevents a modulo by zero.
                if (rng() % 2)
                    n->UnlinkSlot(static_cast<int32_t>(rng() % 7), static_cast<uint32_t>(rng() % 3));
                else if (n->SlotCount())
                    n->RemoveSlot(static_cast<uint32_t>(rng() % n->SlotCount()));
            }
        }
        // Checks the whole library, not just g, because reference nodes tie the graphs together.
        const std::string problems = GraphTestCheck(gl);
        if (!problems.empty()) {
            testing::internal::GetCapturedStdout();
            FAIL() << "seed " << seed << " (PALLEX_MUTATION_SEED), step " << step << " (" << what << "):\n"
                   << problems;
        }
    }
    testing::internal::GetCapturedStdout();
}

TEST(GraphLoop, MutatedSlotTextsParseOrGiveNull) {
    GraphTestLib t;
    BaseGraph* g = t.lib->GraphAdd("main");
    BaseNode* a = GraphTestRichNode(g, "Loader1");
    GraphTestRichNode(g, "B");
    std::vector<MutationBytes> fixtures;
    for (const char* text : {"Loader1", "Loader1.out2:B", "B.p2", "B.multi:a", "Loader1.in1:G"})
        fixtures.emplace_back(text, text + std::string(text).size());
    MutationLoopOptions options;
    options.name = "slot texts";
    RunMutationLoop(options, fixtures, [&](const MutationBytes& mutant) {
        // Built from the byte range, so a zero byte inside a mutant does not cut the text short.
        const std::string text(mutant.begin(), mutant.end());
        std::optional<SlotRef> ref = g->ParseSlotRef(text);
        if (!ref) return;
        // A failed ASSERT leaves only this lambda, not the test body.
        ASSERT_NE(ref->node, nullptr);
        ASSERT_GE(ref->channel, 0);
        ASSERT_LE(ref->channel, 4);
        // A parsed end names a slot the node has (output 0 of a node without outputs aside).
        if (ref->kind != kSlotOutput || ref->index != 0) {
            ASSERT_NE(ref->node->SlotOf(ref->kind, ref->index), nullptr) << text;
        }
        // Saved as a link text it restores without harm.
        a->savedLinks = {text, "B"};
        testing::internal::CaptureStdout();
        a->RestoreLinks();
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(GraphTestCheck(t.lib->graphLib.get()), "") << text;
    });
}

} // namespace
