// The node-kind registry: every kind's slots and parameters with their defaults, the setup
// events, the "New" actions, and the graph's answers to the project's GraphServices.
#include "graph/GraphHost.h"
#include "graph/GraphWalk.h"
#include "graph/NodeKinds.h"
#include "graph/tests/GraphTestSupport.h"
#include "project/GraphServices.h"
#include "script/util/LiveObjects.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Registers itself as the graph host for as long as it lives and sets the host to null on the way
// out, without restoring an earlier one. Declare it before the library, as the tests below do:
// locals are destroyed in reverse order, so the library still has a host while it is torn down.
struct NodeKindsHost : GraphHost {
    NodeKindsHost() { SetGraphHost(this); }
    ~NodeKindsHost() override { SetGraphHost(nullptr); }
    // Records the request instead of running it. A null name becomes an empty string, because a
    // std::string must not be built from null.
    void PostAction(int32_t kind, const char* name, ScriptObject* owner) override {
        posts.push_back({kind, name ? name : "", owner});
    }
    // Answers from a plain flag, so a test can switch between loading and not loading in the
    // middle of its run.
    bool ProjectLoading() override { return loading; }

    // The owner is a bare pointer without a reference of its own; use it to compare identities,
    // not to keep the object alive.
    struct Post {
        int32_t kind;
        std::string name;
        ScriptObject* owner;
    };
    // Grows until a test clears it, so any check on its size needs a clear() before the step being
    // measured.
    std::vector<Post> posts;
    bool loading = false;
};

// One expected parameter. The text field decides the comparison: rows with text are compared as
// strings, rows with nullptr by number. An empty string still counts as text, so "" and nullptr
// are not interchangeable.
struct NodeKindsRow {
    const char* name;
    int32_t kind;
    float number;
    const char* text;
};

// Order matters, since rows are matched to parameters by position. The 46 rows take positions 0 to
// 45, which is why a parameter added later in SetupEvents lands at 46.
const NodeKindsRow kNodeKindsClip[] = {
    {"inPoint", 2, 0, nullptr},     {"outPoint", 2, 10, nullptr},  {"slip", 2, 0, nullptr},
    {"speed", 3, 1, nullptr},       {"version", 2, 0, nullptr},    {"mediaIn", 2, 0, nullptr},
    {"mediaOut", 2, 0, nullptr},    {"userframe", 2, 0, nullptr},  {"dissFront", 2, 0, nullptr},
    {"dissEnd", 2, 0, nullptr},     {"status", 1, 0, "None"},      {"prevstatus", 1, 0, "None"},
    {"assign", 1, 0, "None"},       {"prevassign", 1, 0, "None"},  {"redGain", 3, 1, nullptr},
    {"redOffset", 3, 0, nullptr},   {"redGamma", 3, 1, nullptr},   {"greenGain", 3, 1, nullptr},
    {"greenOffset", 3, 0, nullptr}, {"greenGamma", 3, 1, nullptr}, {"blueGain", 3, 1, nullptr},
    {"blueOffset", 3, 0, nullptr},  {"blueGamma", 3, 1, nullptr},  {"saturation", 3, 1, nullptr},
    {"temperature", 3, 0, nullptr}, {"cadjLeft", 3, 1, nullptr},   {"cadjRight", 3, 1, nullptr},
    {"shiftX", 3, 0, nullptr},      {"shiftY", 3, 0, nullptr},     {"zoom", 3, 1, nullptr},
    {"cropL_TLX", 3, 0, nullptr},   {"cropL_TLY", 3, 0, nullptr},  {"cropL_TRX", 3, 0, nullptr},
    {"cropL_TRY", 3, 0, nullptr},   {"cropL_BLX", 3, 0, nullptr},  {"cropL_BLY", 3, 0, nullptr},
    {"cropL_BRX", 3, 0, nullptr},   {"cropL_BRY", 3, 0, nullptr},  {"cropR_TLX", 3, 0, nullptr},
    {"cropR_TLY", 3, 0, nullptr},   {"cropR_TRX", 3, 0, nullptr},  {"cropR_TRY", 3, 0, nullptr},
    {"cropR_BLX", 3, 0, nullptr},   {"cropR_BLY", 3, 0, nullptr},  {"cropR_BRX", 3, 0, nullptr},
    {"cropR_BRY", 3, 0, nullptr},
};

// Positions count here too: "stockgamma" is row 5, and PassTestColour in PassTestKinds.h asks for
// its uniform by that number. Moving a row means changing both places.
const NodeKindsRow kNodeKindsLoader[] = {
    {"filename", 1, 0, "empty"},    {"refname", 1, 0, ""},           {"bypass", 2, 1, nullptr},
    {"blacklevel", 2, 95, nullptr}, {"whitelevel", 2, 685, nullptr}, {"stockgamma", 3, 0.6f, nullptr},
    {"convgamma", 3, 1, nullptr},   {"aspectx", 3, 1, nullptr},      {"aspecty", 3, 1, nullptr},
    {"speed", 3, 0, nullptr},       {"lutFilename", 1, 0, ""},       {"stereoMode", 1, 0, "none"},
};

// N comes from the array itself, so adding a row also raises the expected parameter count. The
// size check is an ASSERT, so a mismatch leaves this helper before ParamAt is asked for a position
// that is not there; the calling test carries on.
template <size_t N> void NodeKindsExpect(const RenderNode* object, const NodeKindsRow (&rows)[N]) {
    ASSERT_EQ(object->params.size(), N);
    for (size_t i = 0; i < N; ++i) {
        const ParamValue* p = object->ParamAt(i);
        EXPECT_EQ(p->name, rows[i].name) << i;
        EXPECT_EQ(p->kind, rows[i].kind) << rows[i].name;
        if (rows[i].text)
            EXPECT_STREQ(p->GetString(), rows[i].text) << rows[i].name;
        else
            EXPECT_FLOAT_EQ(p->GetNumber(), rows[i].number) << rows[i].name;
    }
}

// Joins the names of the slots that are neither parameters nor masks, in slot order and with a
// space after each name. A clip gives "in1 out1 ", and expected strings need that last space.
std::string NodeKindsParamSlots(const BaseNode* node) {
    std::string names;
    for (const NodeSlot& slot : node->slots)
        if (slot.kind != kSlotParam && slot.kind != kSlotMask) names += slot.name + " ";
    return names;
}

TEST(NodeKinds, SlotsParametersAndDefaults) {
    GraphKindsLib t;
    GraphLib* gl = t.lib->graphLib.get();
    // The library installs LibGraphEvent as its hook by itself; the last test calls the same
    // function directly.
    EXPECT_EQ(gl->graphHook, &LibGraphEvent);
    ASSERT_EQ(gl->valueTypes.size(), 2u);
    EXPECT_EQ(gl->valueTypes[0].name, "int");
    EXPECT_EQ(gl->valueTypes[1].name, "float");
    EXPECT_EQ(gl->maxValueSize, 4u);
    BaseGraph* g = t.lib->GraphAdd("g");

    // Both clip kinds must match one table, so a parameter added to just one of them fails here.
    for (const char* kind : {"ClipM", "ClipV"}) {
        BaseNode* clip = GraphCreateNode(t.lib, g, kind, nullptr);
        ASSERT_NE(clip, nullptr);
        NodeKindsExpect(clip->renderNode, kNodeKindsClip);
        EXPECT_EQ(NodeKindsParamSlots(clip), "in1 out1 ");
        EXPECT_EQ(clip->CountSlots(kSlotParam), 46u);
        // A clip input takes a single link, while the track inputs checked below have multiLink
        // set.
        EXPECT_EQ(clip->SlotOf(kSlotInput, 0)->multiLink, 0);
    }
    // Tag and name must stay in step: an entry named "cropL_TLX" has to carry the tag "L_TLX".
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(std::string("crop") + CropParamTable[i].tag, CropParamTable[i].name);

    BaseNode* loader = GraphCreateNode(t.lib, g, "Loader", nullptr);
    NodeKindsExpect(loader->renderNode, kNodeKindsLoader);
    EXPECT_EQ(NodeKindsParamSlots(loader), "out1 ");
    EXPECT_NE(dynamic_cast<_Loader*>(loader->renderNode), nullptr);
    EXPECT_EQ(static_cast<_Loader*>(loader->renderNode)->frame, -2);

    BaseNode* trackM = GraphCreateNode(t.lib, g, "TrackM", nullptr);
    BaseNode* trackV = GraphCreateNode(t.lib, g, "TrackV", nullptr);
    const NodeKindsRow trackMRows[] = {{"select", 2, 0, nullptr},
                                       {"selectDissolve", 2, 0, nullptr},
                                       {"editLock", 2, 0, nullptr},
                                       {"slipLock", 2, 0, nullptr}};
    // The same first two parameters as TrackM, without the two locks.
    const NodeKindsRow trackVRows[] = {{"select", 2, 0, nullptr}, {"selectDissolve", 2, 0, nullptr}};
    NodeKindsExpect(trackM->renderNode, trackMRows);
    NodeKindsExpect(trackV->renderNode, trackVRows);
    EXPECT_EQ(trackM->SlotOf(kSlotInput, 0)->multiLink, 1);
    EXPECT_EQ(trackV->SlotOf(kSlotInput, 0)->multiLink, 1);
    auto* track = dynamic_cast<_Track*>(trackV->renderNode);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->selection, 0);
    // Starts unequal to selection (-1 against 0), so comparing the two on a new track finds a
    // difference.
    EXPECT_EQ(track->builtSelection, -1);

    BaseNode* cache = GraphCreateNode(t.lib, g, "Cache", nullptr);
    EXPECT_EQ(cache->renderNode->flags, 16u);
    EXPECT_EQ(static_cast<_Cache*>(cache->renderNode)->cached, nullptr);
    EXPECT_EQ(NodeKindsParamSlots(cache), "out1 ");
    BaseNode* io = GraphCreateNode(t.lib, g, "IO", nullptr);
    // The digit is the slot kind. Unlike NodeKindsParamSlots, this listing includes parameters and
    // masks, so it also shows that an IO node made this way has no mask slot.
    EXPECT_EQ(GraphTestSlots(io), "1:par 2:top 3:bot");
    EXPECT_NE(dynamic_cast<_IO*>(io->renderNode), nullptr);
    EXPECT_EQ(GraphTestCheck(gl), "");
}

// Calls each node's setup function directly with an event number, so the object an event returns
// can be compared with the one passed in. Some events answer with the same object, others with a
// new one.
TEST(NodeKinds, SetupEvents) {
    NodeKindsHost host;
    GraphKindsLib t;
    BaseGraph* g = t.lib->GraphAdd("g");

    // A kind nobody registered: an _Unknown, whose pass copy is an empty _Value.
    BaseNode* odd = GraphCreateNode(t.lib, g, "Odd", nullptr);
    ASSERT_NE(odd, nullptr);
    EXPECT_NE(dynamic_cast<_Unknown*>(odd->renderNode), nullptr);
    // Declares the slot on the node; the matching parameter is expected on the render object once
    // event 5 has run further down.
    NodeDeclareSlot(odd, "gain", 1, false);
    RenderNode* value = odd->setup(nullptr, odd, odd->renderNode, 7);
    ASSERT_NE(dynamic_cast<_Value*>(value), nullptr);
    EXPECT_TRUE(value->params.empty());
    EXPECT_EQ(value->engine, nullptr);
    value->AddParam("v")->SetFloat(2);
    // Copying the _Value instead of the _Unknown takes the other path: this time the parameter and
    // its value 2 come along.
    RenderNode* again = odd->setup(nullptr, odd, value, 7);
    ASSERT_NE(dynamic_cast<_Value*>(again), nullptr);
    EXPECT_EQ(again->ParamAt(0)->GetNumber(), 2.0f);
    EXPECT_EQ(again->flags, 1u);
    EXPECT_EQ(odd->setup(nullptr, odd, value, 4), value);
    again->DecRef();
    // Event 5 after a new parameter slot: inserted with its position as integer.
    EXPECT_EQ(odd->setup(t.lib, odd, odd->renderNode, 5), odd->renderNode);
    ASSERT_EQ(odd->renderNode->params.size(), 1u);
    EXPECT_EQ(odd->renderNode->ParamAt(0)->name, "gain");

    BaseNode* clip = GraphCreateNode(t.lib, g, "ClipM", nullptr);
    NodeDeclareSlot(clip, "extra", 1, false);
    RenderNode* object = clip->renderNode;
    EXPECT_EQ(clip->setup(t.lib, clip, object, 5), object);
    ASSERT_EQ(object->params.size(), 47u);
    EXPECT_EQ(object->ParamAt(46)->name, "extra");
    EXPECT_EQ(object->ParamAt(46)->kind, ParamValue::kInt);
    // The 46 table parameters fill positions 0 to 45, so "extra" gets position 46 and the integer
    // 46 as its starting value.
    EXPECT_EQ(object->ParamAt(46)->intValue, 46);
    // Event 6 carries the numbers over by position.
    object->FindParam("inPoint")->SetInt(12);
    object->FindParam("zoom")->SetFloat(2.5f);
    RenderNode* remade = clip->setup(t.lib, clip, object, 6);
    ASSERT_NE(dynamic_cast<_ClipM*>(remade), nullptr);
    ASSERT_NE(remade, object);
    // Set as an integer above, yet a float after the remake: event 6 carries the number 12 over
    // but not its type. "outPoint" was not touched and keeps its default of 10.
    EXPECT_EQ(remade->FindParam("inPoint")->kind, ParamValue::kFloat);
    EXPECT_EQ(remade->FindParam("inPoint")->GetNumber(), 12.0f);
    EXPECT_EQ(remade->FindParam("zoom")->GetNumber(), 2.5f);
    EXPECT_EQ(remade->FindParam("outPoint")->GetNumber(), 10.0f);
    remade->DecRef();
    // Event 7 copies the parameters and keeps the UUID; other events answer the object.
    RenderNode* copy = clip->setup(nullptr, clip, object, 7);
    ASSERT_NE(dynamic_cast<_ClipM*>(copy), nullptr);
    EXPECT_EQ(copy->params.size(), 47u);
    EXPECT_STREQ(copy->uuid.ToString(), object->uuid.ToString());
    copy->DecRef();
    EXPECT_EQ(clip->setup(t.lib, clip, object, 9), object);
    // With no current object there is nothing to copy, so the answer is null; PassTestSetup in
    // PassTestKinds.h keeps the same rule.
    EXPECT_EQ(clip->setup(t.lib, clip, nullptr, 7), nullptr);
}

TEST(NodeKinds, NewActions) {
    NodeKindsHost host;
    GraphKindsLib t;
    BaseGraph* g = t.lib->GraphAdd("g");
    for (const char* kind : {"ClipM", "TrackM", "TrackV", "Loader"}) {
        // Cleared for each kind, so the count of 1 below belongs to this node alone.
        host.posts.clear();
        BaseNode* node = GraphCreateNode(t.lib, g, kind, nullptr);
        ASSERT_EQ(host.posts.size(), 1u) << kind;
        EXPECT_EQ(host.posts[0].kind, 0);
        EXPECT_EQ(host.posts[0].name, "New");
        EXPECT_EQ(host.posts[0].owner, node->renderNode);
        RenderNode* copy = node->setup(nullptr, node, node->renderNode, 7);
        // Still 1: a pass copy is not a new node and must not post "New" again.
        EXPECT_EQ(host.posts.size(), 1u) << kind;
        copy->DecRef();
    }
    host.posts.clear();
    for (const char* kind : {"IO", "Cache", "Odd"})
        GraphCreateNode(t.lib, g, kind, nullptr);
    EXPECT_TRUE(host.posts.empty());

    // Versions made while a project file loads post nothing; afterwards they do.
    host.loading = true;
    GraphCreateNode(t.lib, g, "ClipV", nullptr);
    EXPECT_TRUE(host.posts.empty());
    host.loading = false;
    BaseNode* version = GraphCreateNode(t.lib, g, "ClipV", nullptr);
    // One post, not two: the version made during loading was dropped rather than held back until
    // loading ended.
    ASSERT_EQ(host.posts.size(), 1u);
    EXPECT_EQ(host.posts[0].name, "New");
    EXPECT_EQ(host.posts[0].owner, version->renderNode);
}

TEST(NodeKinds, GraphServicesAndLiveHandles) {
    GraphKindsLib item{"item"};
    // On the heap so that the test can delete this library midway and then ask for handles to
    // objects that are gone.
    auto* sub = new GraphKindsLib("sub");
    BaseGraph* comp = item.lib->GraphAdd("comp");
    BaseGraph* main = sub->lib->GraphAdd("main");

    // Nodes made and linked through the services, as the entry points do.
    BaseNode* loader = Graph().GraphCreateNode(comp, "Loader", "Loader1");
    ASSERT_NE(loader, nullptr);
    EXPECT_TRUE(Graph().GraphConnectIO(loader, comp, "out1", 3));
    // Checks the link from the receiving end: the "top" input of the node "out1" is fed by
    // Loader1.
    EXPECT_NE(GraphTestLinks(comp->FindNode("out1")).find("top<-Loader1"), std::string::npos);
    EXPECT_EQ(Graph().GraphCreateNode(nullptr, "Loader", nullptr), nullptr);
    EXPECT_FALSE(Graph().GraphConnectIO(nullptr, comp, "out1", 3));

    EXPECT_STREQ(Graph().GetNodeText(loader, "stereoMode"), "none");
    // A number parameter answers null just like a missing one; nothing is converted to text.
    // SetNodeText below refuses the same two cases.
    EXPECT_EQ(Graph().GetNodeText(loader, "bypass"), nullptr);
    EXPECT_EQ(Graph().GetNodeText(loader, "missing"), nullptr);
    EXPECT_TRUE(Graph().SetNodeText(loader, "refname", "shot"));
    EXPECT_STREQ(Graph().GetNodeText(loader, "refname"), "shot");
    EXPECT_FALSE(Graph().SetNodeText(loader, "bypass", "x"));
    EXPECT_FALSE(Graph().SetNodeText(loader, "missing", "x"));
    EXPECT_TRUE(Graph().IsLoaderNode(loader->renderNode));
    EXPECT_FALSE(Graph().IsVersionNode(loader->renderNode));
    EXPECT_EQ(Graph().NodeObject(loader), loader->renderNode);
    EXPECT_EQ(Graph().ObjectNode(loader->renderNode), loader);
    EXPECT_EQ(Graph().NodeOf(loader->renderNode), loader);

    BaseNode* track = Graph().GraphCreateNode(main, "TrackM", nullptr);
    BaseNode* version = Graph().GraphCreateNode(main, "ClipV", nullptr);
    EXPECT_TRUE(Graph().IsVersionNode(version->renderNode));
    EXPECT_EQ(Graph().AsMainTrack(track->renderNode), track->renderNode);
    EXPECT_EQ(Graph().AsMainTrack(version->renderNode), nullptr);
    EXPECT_EQ(Graph().AsRenderNode(version->renderNode), version->renderNode);
    // A script object that is no render node: the services must find that out at run time and
    // answer null.
    orvel::Object plain;
    EXPECT_EQ(Graph().AsMainTrack(&plain), nullptr);
    EXPECT_EQ(Graph().AsRenderNode(&plain), nullptr);
    EXPECT_EQ(Graph().ObjectNode(&plain), nullptr);

    // A deleted track's handle resolves to nothing.
    const uint64_t handle = LiveHandle(track->renderNode, "_TrackM");
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(ResolveLiveHandle(handle, "_TrackM"), track->renderNode);
    const uint64_t clipHandle = LiveHandle(version->renderNode, "_ClipV");
    EXPECT_NE(clipHandle, 0u);
    // Zero means no handle: the class name must fit the object, and a version is not a "_TrackM".
    EXPECT_EQ(LiveHandle(version->renderNode, "_TrackM"), 0u);
    // Takes the graph "main" and its nodes along, so track and version dangle from here on. Only
    // the handle numbers may still be used.
    delete sub;
    EXPECT_EQ(ResolveLiveHandle(handle, "_TrackM"), nullptr);
    EXPECT_EQ(ResolveLiveHandle(clipHandle, "_ClipV"), nullptr);
}

TEST(NodeKinds, GraphEventsRefreshReferenceNodes) {
    GraphKindsLib t;
    BaseGraph* inner = t.lib->GraphAdd("inner");
    BaseGraph* main = t.lib->GraphAdd("main");
    // The kind is the name of the other graph, which makes this node a reference to it. That graph
    // is still empty, so the reference shows nothing but its mask.
    BaseNode* ref = main->CreateNode("inner", nullptr);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(GraphTestSlots(ref), "6:mask");
    BaseNode* io = GraphCreateNode(t.lib, inner, "IO", "out1");
    BaseNode* loader = GraphCreateNode(t.lib, inner, "Loader", nullptr);
    // Linked by hand, without the library's refresh: the graph event brings the reference up to date.
    loader->AddLink({io, kSlotInput, 0, 0}, kSlotOutput, 0);
    // AddLink records one end only, so the link has to be entered on both nodes.
    io->AddLink({loader, kSlotOutput, 0, 0}, kSlotInput, 0);
    // Event 1 leaves the reference as it was; event 5 below is the one that adds the "out1"
    // output.
    LibGraphEvent(t.lib, inner, nullptr, 1);
    EXPECT_EQ(GraphTestSlots(ref), "6:mask");
    LibGraphEvent(t.lib, inner, nullptr, 5);
    EXPECT_EQ(GraphTestSlots(ref), "3:out1 6:mask");
    // No expectation follows: returning normally without a library is the whole check.
    LibGraphEvent(nullptr, inner, nullptr, 4);
}

} // namespace
