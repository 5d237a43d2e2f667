// The render engine on the real render system (Xvfb and Mesa): library names and order, render
// instances, and the engine's life with the process-wide render system.
#include "graph/RenderLib.h"

#include "RenderDevices/LowLevel2/LowLevel.h"
#include "engine/tests/RenderSystemFixture.h"
#include "graph/GPULib.h"
#include "graph/GraphLib.h"
#include "graph/GraphWalk.h"
#include "graph/NodeKinds.h"
#include "graph/RenderNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Runs a fresh render engine for each test and checks how it names libraries, tracks render
// instances and shares the process-wide render system. SetUp replaces the device pause and the
// file cache before it constructs the engine, since construction already opens the render system;
// TearDown deletes the engine before it takes the two hooks away. The tests then work directly on
// the engine: libraries and instances are counted by use, and a compiled form hangs on its
// instance. Because the engine count and the shared render system belong to the process, an engine
// left open by one test would show in the next.
class RenderLibTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetDevicePauseFunction([](unsigned) {});
        SetFileCacheFactory(&FakeFileCache::Make);
        // The constructor prints, and one test reads that text from startText. Google Test allows
        // a single stdout capture at a time, so this one has to end before a test body starts its
        // own.
        testing::internal::CaptureStdout();
        engine = new RenderLib("sys/", 3);
        startText = testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        // Also runs for an engine that a test has already closed, so deletion has to work after
        // Close.
        delete engine;
        SetFileCacheFactory(nullptr);
        SetDevicePauseFunction(nullptr);
    }

    // Walks the libraries through NextLib in the engine's own order. The cursor has to start at 0
    // and is moved on by the engine; a null library ends the walk.
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        uint64_t cursor = 0;
        while (GraphLibB* library = engine->NextLib(&cursor))
            names.push_back(library->name);
        return names;
    }

    RenderLib* engine = nullptr;
    std::string startText;
};

TEST_F(RenderLibTest, OpensTheRenderSystemAndCountsItself) {
    EXPECT_NE(startText.find("SYSTEMPATH 'sys/'\n"), std::string::npos) << startText;
    ASSERT_NE(engine->GetRenderDevice(), nullptr);
    ASSERT_NE(engine->GetRenderSystem(), nullptr);
    EXPECT_NE(engine->GetFrameCache(), nullptr);
    // Exactly 1, not at least 1: a count of 2 would mean that an earlier engine in this process
    // never gave its count back.
    EXPECT_EQ(RenderLibCount(), 1);
    EXPECT_EQ(SharedRenderSystem(), engine->GetRenderSystem());
}

// Names, order and renames as one sequence of steps on one engine.
TEST_F(RenderLibTest, LibraryNamesAreUniqueIdentifiersInNameOrder) {
    // With no name given and nothing in the list yet, the default word is used without a number.
    // The single use counted here belongs to the caller and is what LibRelease gives back.
    GraphLibB* first = engine->libbAdd(nullptr, nullptr);
    EXPECT_EQ(first->name, "library");
    EXPECT_EQ(first->useCount, 1);
    EXPECT_EQ(first->renderLib, engine);
    // The kinds are registered: a track node gets its render object.
    BaseGraph* graph = first->GraphAdd("main");
    BaseNode* track = graph->CreateNode("TrackM", nullptr);
    ASSERT_NE(track, nullptr);
    // A dynamic_cast of a null pointer is null too, so this fails both for a missing render object
    // and for one of another type.
    EXPECT_NE(dynamic_cast<_TrackM*>(track->renderNode), nullptr);

    engine->libbAdd("library2", nullptr);
    // Two libraries: the counter starts at 2, library2 is taken, library3 is free.
    EXPECT_EQ(engine->libbAdd(nullptr, nullptr)->name, "library3");
    EXPECT_EQ(engine->libbAdd("My Sub 1", nullptr)->name, "My_Sub_1");
    // Four libraries, names compared without regard to case.
    EXPECT_EQ(engine->libbAdd("my_sub_1", nullptr)->name, "my_sub_14");
    // Added last but listed first, so the order comes from the name. Case plays no part in it: by
    // character code "My_Sub_1" would stand before "library".
    GraphLibB* alpha = engine->libbAdd("Alpha", nullptr);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Alpha", "library", "library2", "library3", "My_Sub_1",
                                                 "my_sub_14"}));

    engine->RenameLib(first, "Library");
    EXPECT_EQ(first->name, "library") << "the same name in other letters changes nothing";
    // A rename cleans the name as libbAdd does, here turning the space into an underscore, and
    // moves the library to its new place, from first to last.
    engine->RenameLib(alpha, "zeta z");
    EXPECT_EQ(alpha->name, "zeta_z");
    EXPECT_EQ(Names().back(), "zeta_z");
    // Six libraries exist at this point, the renamed one included, so the taken name becomes
    // "LIBRARY" plus 6.
    engine->RenameLib(alpha, "LIBRARY");
    EXPECT_EQ(alpha->name, "LIBRARY6") << "taken: the count of libraries appended";
    EXPECT_EQ(engine->FindLib("library6"), alpha);
    EXPECT_EQ(engine->FindLib("My Sub 1"), nullptr) << "looked up as given";

    // Releasing the last use takes the library out.
    engine->AddLibUse(alpha);
    // Two uses are open, one from libbAdd and one just added. The first release leaves the library
    // findable; the second takes it out, and alpha is not used after that.
    engine->LibRelease(alpha);
    EXPECT_EQ(engine->FindLib("LIBRARY6"), alpha);
    engine->LibRelease(alpha);
    EXPECT_EQ(engine->FindLib("LIBRARY6"), nullptr);
}

// The index is the position of the match, or else the place where an insert keeps the order. In b,
// d, f, h, j the name "g" gives 3, just before "h", and "k" gives 5, the end. Names match without
// regard to case, so "J" is found at 4.
TEST_F(RenderLibTest, FindLibSlotGivesTheInsertionPoint) {
    struct Case {
        std::vector<const char*> list;
        const char* name;
        bool found;
        size_t index;
    };
    const Case cases[] = {
        {{}, "a", false, 0},
        {{"b"}, "a", false, 0},
        {{"b"}, "B", true, 0},
        {{"b"}, "c", false, 1},
        {{"b", "d"}, "a", false, 0},
        {{"b", "d"}, "c", false, 1},
        {{"b", "d"}, "e", false, 2},
        {{"b", "d"}, "D", true, 1},
        {{"b", "d", "f", "h", "j"}, "a", false, 0},
        {{"b", "d", "f", "h", "j"}, "e", false, 2},
        {{"b", "d", "f", "h", "j"}, "g", false, 3},
        {{"b", "d", "f", "h", "j"}, "i", false, 4},
        {{"b", "d", "f", "h", "j"}, "k", false, 5},
        {{"b", "d", "f", "h", "j"}, "J", true, 4},
        {{"b", "d", "f", "h", "j"}, "b", true, 0},
    };
    for (const Case& c : cases) {
        // FindLibSlot searches the list it is handed, so these libraries never enter engine->libs
        // and the test itself has to drop them with DecRef.
        std::vector<GraphLibB*> list;
        for (const char* name : c.list)
            list.push_back(new GraphLibB(name, nullptr));
        // No list here has an index 99, so a search that leaves the index unwritten fails the
        // comparison.
        size_t index = 99;
        EXPECT_EQ(engine->FindLibSlot(list, c.name, &index), c.found) << c.name << " in " << c.list.size();
        EXPECT_EQ(index, c.index) << c.name << " in " << c.list.size();
        for (GraphLibB* library : list)
            library->DecRef();
    }
}

TEST_F(RenderLibTest, InstancesKeepTheirStateAndUses) {
    GraphLibB* library = engine->libbAdd("sub", nullptr);
    RenderInstance* instance = engine->CreateInstance(library, nullptr, nullptr, 3, 0, nullptr);
    ASSERT_NE(instance, nullptr);
    // Without a library there is nothing to render, and the answer is null.
    EXPECT_EQ(engine->CreateInstance(nullptr, nullptr, nullptr, 3, 0, nullptr), nullptr);
    // The instance holds a use of its own on the library, next to the one from libbAdd.
    // DestroyInstance gives it back, which brings the count to 1 at the end of the test.
    EXPECT_EQ(library->useCount, 2);
    EXPECT_EQ(instance->state, 2);
    EXPECT_EQ(instance->dirty, 1);
    EXPECT_EQ(instance->lastTime, -1.0f);
    EXPECT_EQ(instance->viewport[2], 640.0f);
    EXPECT_EQ(instance->versionOverride, -1);
    EXPECT_EQ(instance->nodes->capacity, 10u);
    EXPECT_EQ(instance->nodes->top, 0u);
    // No curve was passed in, so the instance makes one with a single key of value 0 at time 0.
    ASSERT_NE(instance->versionCurve, nullptr);
    ASSERT_EQ(instance->versionCurve->keys.size(), 1u);
    EXPECT_EQ(instance->versionCurve->keys[0]->time, 0);
    EXPECT_EQ(instance->versionCurve->keys[0]->value, 0.0f);
    EXPECT_EQ(instance->GetLength(), 200);

    // A NaN time is a change every time; an equal time is none.
    instance->dirty = 0;
    instance->SetTime(5.0f, 24.0f);
    EXPECT_EQ(instance->dirty, 1);
    instance->dirty = 0;
    instance->SetTime(5.0f, 24.0f);
    EXPECT_EQ(instance->dirty, 0);
    EXPECT_EQ(instance->lastTime, 5.0f);
    // NaN is unequal to itself. The second pass sets NaN after NaN and must still mark the
    // instance dirty and reset the version override to -1.
    for (int i = 0; i < 2; ++i) {
        instance->dirty = 0;
        instance->versionOverride = 3;
        instance->SetTime(std::nanf(""), 24.0f);
        EXPECT_EQ(instance->dirty, 1);
        EXPECT_EQ(instance->versionOverride, -1);
    }
    instance->dirty = 0;
    instance->SetMode(2);
    EXPECT_EQ(instance->rebuildPending, 1);
    EXPECT_EQ(instance->dirty, 1);

    // A held picture refuses the rebuild and keeps the compiled form and the curve.
    GPULib* compiled = engine->NewGPULib();
    compiled->versionOverride = 4;
    instance->versionOverride = 1;
    // Attaching hands the instance's override to the compiled form: its own 4 gives way to 1. The
    // time change that follows resets the override to -1 and passes that on as well.
    instance->SetGPULib(compiled);
    EXPECT_EQ(compiled->versionOverride, 1);
    instance->SetTime(9.0f, 24.0f);
    EXPECT_EQ(compiled->versionOverride, -1);
    AnimCurve* curve = instance->versionCurve;
    // A use count above 0 stands for the held picture. The refused rebuild must leave both
    // pointers as they were, so they are compared by address.
    instance->useCount = 1;
    AnimCurve given;
    given.SetKey(0, 2.0f);
    EXPECT_FALSE(engine->RebuildInstance(instance, &given));
    EXPECT_EQ(instance->gpuLib, compiled);
    EXPECT_EQ(instance->versionCurve, curve);
    instance->useCount = 0;
    // Unused again, the instance loses its compiled form, which also leaves engine->gpuLibs, and
    // evaluates to the given curve's 2.
    EXPECT_TRUE(engine->RebuildInstance(instance, &given));
    EXPECT_EQ(instance->gpuLib, nullptr);
    EXPECT_TRUE(engine->gpuLibs.empty());
    ASSERT_NE(instance->versionCurve, nullptr);
    EXPECT_EQ(instance->versionCurve->Evaluate(0), 2.0f);
    // A null curve here means no curve at all, unlike in CreateInstance, where null leads to the
    // one-key default.
    EXPECT_TRUE(engine->RebuildInstance(instance, nullptr));
    EXPECT_EQ(instance->versionCurve, nullptr);

    engine->DestroyInstance(instance);
    EXPECT_TRUE(engine->instances.empty());
    EXPECT_EQ(library->useCount, 1);
}

TEST_F(RenderLibTest, ReferenceNodesOfEveryLibraryFollowAGraphsIO) {
    GraphLibB* media = engine->libbAdd("media", nullptr);
    BaseGraph* comp = media->GraphAdd("comp");
    BaseNode* loader = comp->CreateNode("Loader", "Loader1");
    GraphLibB* sub = engine->libbAdd("sub", nullptr);
    BaseGraph* main = sub->GraphAdd("main");
    BaseNode* ref = GraphAddRefNode(sub, main, media);
    ASSERT_NE(ref, nullptr);
    // comp has no IO node yet, so its reference node has no output to offer.
    EXPECT_EQ(ref->CountSlots(kSlotOutput), 0u);
    // Linking the loader to an IO node of its graph reaches the other library's reference node.
    const SlotRef out{loader, kSlotOutput, 0, 0};
    BaseNode* io = comp->CreateNode("IO", "out1");
    ASSERT_TRUE(comp->Connect(out, SlotRef{io, kSlotInput, 0, 0}));
    EXPECT_EQ(ref->CountSlots(kSlotOutput), 1u);
}

TEST_F(RenderLibTest, CloseEndsTheRenderSystemAndANewEngineStartsOver) {
    GraphLibB* library = engine->libbAdd("sub", nullptr);
    RenderInstance* instance = engine->CreateInstance(library, nullptr, nullptr, 3, 0, nullptr);
    instance->gpuLib = engine->NewGPULib();
    engine->Close();
    EXPECT_EQ(engine->GetRenderSystem(), nullptr);
    EXPECT_EQ(engine->GetFrameCache(), nullptr);
    EXPECT_TRUE(engine->libs.empty());
    EXPECT_TRUE(engine->gpuLibs.empty());
    EXPECT_TRUE(engine->instances.empty());
    // Close empties the engine's lists without freeing the instance record, so the pointer is
    // still readable; its gpuLib is cleared because the compiled form is gone.
    EXPECT_EQ(instance->gpuLib, nullptr);
    EXPECT_EQ(RenderLibCount(), 0);
    EXPECT_EQ(SharedRenderSystem(), nullptr);
    EXPECT_TRUE(GetDriveTable().empty()) << "the low-level layer is shut down";
    // A second Close must not count down again, or the process-wide count would fall below 0.
    engine->Close(); // once only
    EXPECT_EQ(RenderLibCount(), 0);
    // The consumer still frees its record.
    delete instance->nodes;
    // The node stack is freed first because it is reached through the record.
    delete instance;

    testing::internal::CaptureStdout();
    // The closed engine of the fixture still exists here. The count goes from 0 to 1, and the
    // shared render system is the one the new engine opened.
    RenderLib again("sys/", 3);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(RenderLibCount(), 1);
    EXPECT_EQ(SharedRenderSystem(), again.GetRenderSystem());
    EXPECT_NE(again.GetRenderDevice(), nullptr);
    again.Close();
}

} // namespace
