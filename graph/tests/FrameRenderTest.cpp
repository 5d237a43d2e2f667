// Frame requests through RenderLib::Render over the fake frame cache: the request kinds, loading
// and failed frames, the skip to the next version, what a binding makes of the cached frame, the
// uses of the returned picture, the frame cache's ids, and the source files of a frame.
#include "graph/tests/FrameRenderSupport.h"
#include "graph/tests/PassTestKinds.h"

#include <atomic>
#include <thread>

namespace {

// A stand-in loader kind whose pass reads a texture input of its own kind (not a loader).
class FrameRenderForeignInput : public PassTestColour {
public:
    using PassTestColour::PassTestColour;
    // Adding this node to the pass first gives the pass a non-empty input list that holds no
    // loader. Without a pass, just the base evaluation runs.
    void gpuEval(GPUNode* passNode, std::string* code, uint32_t kind, uint32_t slot) override {
        if (passNode->pass) passNode->pass->AddInput(passNode, this);
        PassTestColour::gpuEval(passNode, code, kind, slot);
    }
};

// Puts the common one-clip setup on top of the fixture; tests that need several versions or the
// engine's own track build their clips themselves.
class FrameRequestTest : public FrameRenderTest {
public:
    // One clip of "plate" (frames pending until served) on the track.
    void OneClip(int32_t frames = 4) {
        // Frames are indexed from 0 in the tests but numbered from 1 on disk, so index 0 is
        // plate.0001.tif. The ASSERT below leaves just this helper when it fails, and the calling
        // test then goes on with an unbuilt track.
        plate = MediaItem("plate", frames);
        ASSERT_NE(TrackInsertClip(track, plate, -1, true), nullptr);
        TrackRebuild(track);
    }
    TrackFakeItem* plate = nullptr;
};

} // namespace

// A fresh instance per kind keeps the pass state apart, while the one fake cache is shared and
// gathers its entries over the whole loop.
TEST_F(FrameRequestTest, MeasuringKindsBuildListTheSourcesAndDrawNothing) {
    OneClip();
    // The order matters: 2 is the kind that opens a cache entry, so it has to come last. Run
    // earlier, its entry would still be there when the emptiness check for 16 or 32 is made.
    for (uint32_t kind : {16u, 32u, 2u}) {
        RenderInstance* instance = Instance();
        // Time 1 rather than 0, so that an instance which ignored its time would name plate.0001
        // instead of plate.0002 and fail.
        instance->SetTime(1, 24);
        FrameResult result;
        RenderRequest request = Request(kind);
        EXPECT_EQ(engine->Render(instance, &result, &request), nullptr) << kind;
        EXPECT_EQ(result.done, 1) << kind;
        EXPECT_EQ(result.state, 1) << kind;
        // Sources only: the frame cache is not asked for the frame; a prefetch asks for it.
        EXPECT_EQ(cache->entries.empty(), kind != 2) << kind;
        ASSERT_NE(instance->gpuLib, nullptr) << kind;
        ASSERT_EQ(result.outputs.size(), 1u) << kind;
        EXPECT_EQ(result.outputs[0]->name, PathOf("plate", 1)) << kind;
        // The frame is the index from 0, so it is 1 here although the file name carries 0002.
        EXPECT_EQ(result.outputs[0]->frame, 1) << kind;
        ASSERT_NE(OutputPass(instance), nullptr);
        EXPECT_EQ(OutputPass(instance)->draws, 0u) << kind;
        // With no program and no draw, the pass has been built far enough to know its sources and
        // no further.
        EXPECT_EQ(OutputPass(instance)->compiledProgram, nullptr) << kind;
    }
    // One entry after three requests: the prefetch opened it, and the two measuring kinds added
    // none.
    ASSERT_EQ(cache->entries.size(), 1u);
    EXPECT_EQ(cache->entries[0].path, PathOf("plate", 1));
}

// Follows one instance through ready, loading and ready again. The draw count tells a real redraw
// from the old target being handed back, since all three calls return the same pointer.
TEST_F(FrameRequestTest, ALoadingFrameKeepsThePreviousPictureUntilItIsBound) {
    OneClip();
    const FrameCodes codes = Gradient(64, 48);
    Serve(PathOf("plate", 0), codes);
    Serve(PathOf("plate", 1), codes, 16, 0); // still loading
    RenderInstance* instance = Instance();
    FrameResult result;
    RenderRequest request = Request(10);
    RenderPicture* first = engine->Render(instance, &result, &request);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(result.done, 1);
    EXPECT_EQ(result.state, 1);
    EXPECT_EQ(OutputPass(instance)->draws, 1u);
    // Each picture that Render returns counts as a use of the instance, even when it is an old
    // one, so each needs its own release.
    engine->ReleaseOutput(instance);

    instance->SetTime(1, 24);
    // Frame 1 is still loading: the answer is the picture of frame 0 with done 0 and state 0,
    // which tells the caller to ask again.
    EXPECT_EQ(engine->Render(instance, &result, &request), first);
    EXPECT_EQ(result.done, 0);
    EXPECT_EQ(result.state, 0);
    EXPECT_EQ(OutputPass(instance)->draws, 1u);
    engine->ReleaseOutput(instance);

    // The state is changed on the cache entry and not in the served map, because OpenSource copied
    // the served state into the entry when the file was opened.
    cache->EntryOf(PathOf("plate", 1))->state = kCacheStateReady;
    EXPECT_EQ(engine->Render(instance, &result, &request), first);
    EXPECT_EQ(result.done, 1);
    EXPECT_EQ(result.state, 1);
    EXPECT_EQ(OutputPass(instance)->draws, 2u);
    // The target pointer cannot show which frame was drawn, so the file name on the pass input is
    // checked instead.
    EXPECT_EQ(OutputPass(instance)->inputs[0]->fileName, PathOf("plate", 1));
    engine->ReleaseOutput(instance);
    EXPECT_EQ(instance->useCount, 0);
}

// All three versions of the clip fail. Each request moves the instance on by one version, and the
// failure is reported once no version is left.
TEST_F(FrameRequestTest, FailedVersionsAreSkippedUntilTheLastOne) {
    TrackFakeItem* v0 = MediaItem("take0", 4);
    TrackFakeItem* v1 = MediaItem("take1", 4);
    TrackFakeItem* v2 = MediaItem("take2", 4);
    ASSERT_NE(TrackInsertClip(track, v0, -1, true), nullptr);
    ASSERT_NE(TrackInsertVersion(track, v1, 0, -1), nullptr);
    ASSERT_NE(TrackInsertVersion(track, v2, 0, -1), nullptr);
    TrackRebuild(track);
    for (const char* stem : {"take0", "take1", "take2"})
        Serve(PathOf(stem, 0), Gradient(64, 48), 16, kCacheStateFailed);
    RenderInstance* instance = Instance();
    FrameResult result;
    RenderRequest request = Request(10, 1);
    std::vector<std::string> shown;
    // The override starts at -1. The first answer sets it to 1 and the second to 2, both
    // unfinished with state 0, so that the caller asks again. The third finds no further version
    // and ends with state 2 and done 1.
    for (int32_t expected : {1, 2}) {
        EXPECT_EQ(engine->Render(instance, &result, &request), nullptr);
        ASSERT_EQ(result.outputs.size(), 1u);
        // Copied as text, because the same result is filled again by the next request.
        shown.push_back(result.outputs[0]->name);
        EXPECT_EQ(result.state, 0);
        EXPECT_EQ(result.done, 0);
        EXPECT_EQ(instance->versionOverride, expected);
    }
    EXPECT_EQ(engine->Render(instance, &result, &request), nullptr);
    shown.push_back(result.outputs[0]->name);
    EXPECT_EQ(result.state, 2);
    EXPECT_EQ(result.done, 1);
    // Each version's own file was asked for in turn.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_NE(shown[0], shown[1]);
    EXPECT_NE(shown[1], shown[2]);

    // Without the skip a failed frame completes at once.
    RenderInstance* plain = Instance();
    RenderRequest once = Request(10);
    EXPECT_EQ(engine->Render(plain, &result, &once), nullptr);
    EXPECT_EQ(result.state, 2);
    EXPECT_EQ(result.done, 1);
    EXPECT_EQ(plain->versionOverride, -1);
}

// Tells apart two passes that cannot draw: one with an input that is no loader stays unfinished
// with state 0, and one with no inputs is finished with state 3.
TEST_F(FrameRequestTest, PassesWithoutLoaderInputsDrawNothing) {
    OneClip();
    struct Case {
        const char* what;
        RenderNode* (*setup)(GraphLibB*, BaseNode*, RenderNode*, int32_t);
        int32_t state;
        uint8_t done;
    } const cases[] = {
        {"only a foreign input", PassTestSetup<LoaderKindSetup, FrameRenderForeignInput>, 0, 0},
        {"no input at all", PassTestSetup<LoaderKindSetup, PassTestColour>, 3, 1},
    };
    for (const Case& c : cases) {
        PassTestStandIns(plate->library);
        // Setting the kind on the library is not enough here, as nodes that already exist carry
        // their own setup pointer. The loop below switches those too, and each case overwrites the
        // one before.
        plate->library->SetKindSetup("Loader", c.setup);
        for (BaseGraph* graph : plate->library->graphLib->graphs)
            for (BaseNode* node : graph->nodes)
                if (node->kind == "Loader") node->setup = c.setup;
        // Made after the setups are switched, so that its passes are built from the replaced
        // loader.
        RenderInstance* instance = Instance();
        FrameResult result;
        RenderRequest request = Request(10);
        EXPECT_EQ(engine->Render(instance, &result, &request), nullptr) << c.what;
        EXPECT_EQ(result.state, c.state) << c.what;
        EXPECT_EQ(result.done, c.done) << c.what;
        ASSERT_NE(OutputPass(instance), nullptr) << c.what;
        EXPECT_EQ(OutputPass(instance)->draws, 0u) << c.what;
    }
}

TEST_F(FrameRequestTest, BoundPicturesFollowTheFrameDescription) {
    OneClip();
    // Just the description says 10 bits; the texture behind it holds 16-bit codes, as Serve makes
    // an 8-bit texture for depth 8 and a 16-bit one otherwise.
    Serve(PathOf("plate", 0), Gradient(64, 48), 10);
    Serve(PathOf("plate", 1), Gradient(32, 24), 16);
    RenderInstance* instance = Instance();
    FrameResult result;
    ASSERT_NE(RenderUntilDone(instance, result), nullptr);
    PassInput* input = OutputPass(instance)->inputs.at(0);
    ASSERT_EQ(input->pictures.size(), 1u);
    RenderPicture* bound = input->pictures[0];
    // A 10-bit frame is bound as 16 bits, integer, read by the GPU.
    EXPECT_EQ(bound->texture->desc.bitsPerChannel, 16u);
    EXPECT_EQ(bound->texture->desc.pixelType, 0u);
    EXPECT_EQ(bound->texture->desc.usage, 2u);
    EXPECT_EQ(bound->texture->desc.width, 64u);
    // The lock is paired with an unlock by the time the request is done, so the cached frame is
    // not held while the bound picture lives on.
    EXPECT_EQ(cache->EntryOf(PathOf("plate", 0))->locks, 1);
    EXPECT_EQ(cache->EntryOf(PathOf("plate", 0))->unlocks, 1);

    // Another size: the picture is made anew; the target follows the new size.
    instance->SetTime(1, 24);
    RenderPicture* target = RenderUntilDone(instance, result);
    // The input pointer taken before the time change is still the pass's input; its picture was
    // replaced in place, not added to the list.
    ASSERT_EQ(input->pictures.size(), 1u);
    EXPECT_EQ(input->pictures[0]->texture->desc.width, 32u);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->texture->desc.width, 32u);
    EXPECT_EQ(target->texture->desc.height, 24u);

    // The same file again (a held frame) is not copied again.
    instance->SetTime(1.2f, 24);
    RenderUntilDone(instance, result);
    EXPECT_EQ(cache->EntryOf(PathOf("plate", 1))->locks, 1);
    EXPECT_EQ(OutputPass(instance)->draws, 3u);
}

TEST_F(FrameRequestTest, AnUnchangedRequestReturnsTheSamePictureWithoutDrawing) {
    OneClip();
    Serve(PathOf("plate", 0), Gradient(64, 48));
    RenderInstance* instance = Instance();
    FrameResult result;
    RenderRequest request = Request(10);
    RenderPicture* first = engine->Render(instance, &result, &request);
    ASSERT_NE(first, nullptr);
    // Asked again without a release in between, so the instance now counts two uses of one
    // picture.
    RenderPicture* second = engine->Render(instance, &result, &request);
    EXPECT_EQ(second, first);
    EXPECT_EQ(result.done, 1);
    EXPECT_EQ(result.state, 1);
    EXPECT_EQ(instance->useCount, 2);
    GPUPass* pass = OutputPass(instance);
    EXPECT_EQ(pass->draws, 1u);

    // While the picture is held the instance is not rebuilt.
    EXPECT_FALSE(engine->RebuildInstance(instance, instance->versionCurve));
    engine->ReleaseOutput(instance);
    engine->ReleaseOutput(instance);

    // A viewport under one pixel draws nothing and gives the target held.
    for (float narrow : {0.0f, 0.4f}) {
        pass->viewport[2] = narrow;
        EXPECT_EQ(instance->gpuLib->RenderPass(pass), first) << narrow;
    }
    // The width is made valid again so that the height of 0.3 alone has to stop the draw.
    pass->viewport[2] = 64;
    pass->viewport[3] = 0.3f;
    EXPECT_EQ(instance->gpuLib->RenderPass(pass), first);
    EXPECT_EQ(pass->draws, 1u);
    EXPECT_TRUE(engine->RebuildInstance(instance, instance->versionCurve));
}

TEST_F(FrameRequestTest, TheTargetDepthFollowsTheFloat16Setting) {
    OneClip();
    // An 8-bit source, so that the 16 bits expected in the second case can come from the setting
    // and not from the file.
    Serve(PathOf("plate", 0), Gradient(64, 48), 8);
    struct Case {
        bool float16;
        uint32_t bits, pixelType;
    } const cases[] = {{false, 8, 0}, {true, 16, 1}};
    for (const Case& c : cases) {
        // Set before the instance is made, so that its target is created under this setting. The
        // fixture's TearDown turns the setting back on for later tests.
        SetFloat16Rendering(c.float16);
        RenderInstance* instance = Instance();
        FrameResult result;
        RenderPicture* target = RenderUntilDone(instance, result);
        ASSERT_NE(target, nullptr) << c.float16;
        EXPECT_EQ(target->texture->desc.bitsPerChannel, c.bits) << c.float16;
        EXPECT_EQ(target->texture->desc.pixelType, c.pixelType) << c.float16;
        EXPECT_EQ(target->texture->desc.channels, 4u) << c.float16;
        EXPECT_EQ(target->texture->desc.usage, 1u) << c.float16;
    }
}

TEST_F(FrameRequestTest, ADetachedPictureStaysWithTheConsumer) {
    OneClip();
    Serve(PathOf("plate", 0), Gradient(64, 48));
    Serve(PathOf("plate", 1), Gradient(64, 48));
    RenderInstance* instance = Instance();
    // With this flag the target's usage is 33, that is 32 added to the 1 which a plain instance
    // gets.
    instance->mipmapTarget = 1;
    FrameResult result;
    RenderRequest request = Request(10);
    RenderPicture* kept = engine->Render(instance, &result, &request);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->texture->desc.usage, 33u);
    // Detaching moves the use from the instance to the picture: the instance drops to 0 and the
    // picture keeps 1, which the consumer now has to give back.
    engine->DetachOutput(instance);
    EXPECT_EQ(instance->useCount, 0);
    EXPECT_EQ(kept->useCount, 1);

    instance->SetTime(1, 24);
    RenderPicture* next = engine->Render(instance, &result, &request);
    ASSERT_NE(next, nullptr);
    // The detached picture is still in use, so the next frame must be drawn into another one or
    // the consumer would see its picture change.
    EXPECT_NE(next, kept);
    engine->ReleaseOutput(instance);
    // Released by picture and not through the instance, which no longer counts this use.
    engine->ReleasePicture(kept);
    EXPECT_EQ(kept->useCount, 0);
    engine->ReleasePicture(nullptr);
}

TEST_F(FrameRequestTest, LockAnswersReachTheRequestAndTheLog) {
    OneClip();
    Serve(PathOf("plate", 0), Gradient(64, 48));
    Serve(PathOf("plate", 1), Gradient(64, 48));
    RenderInstance* instance = Instance();
    FrameResult result;

    // The cache's loader recorded another frame than the one asked for.
    cache->recordedLevel = 5;
    RenderRequest request = Request(10);
    ASSERT_NE(engine->Render(instance, &result, &request), nullptr);
    engine->ReleaseOutput(instance);
    EXPECT_EQ(request.exactFrame, 0);

    // A failed lock is logged, the old picture stays, and the next bind tries the file again.
    cache->recordedLevel = -1;
    cache->refuseLock = true;
    instance->SetTime(1, 24);
    // The previous call wrote 0 into exactFrame. A new request drops that value, so the check for
    // 1 below is not affected by it.
    request = Request(10);
    testing::internal::CaptureStdout();
    RenderPicture* picture = engine->Render(instance, &result, &request);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("WARNING: : filelock failed\n"), std::string::npos);
    ASSERT_NE(picture, nullptr);
    engine->ReleaseOutput(instance);
    EXPECT_EQ(request.exactFrame, 1);
    // A refused lock does not count as a failed frame: the request still ends with state 1 and
    // shows the earlier picture.
    EXPECT_EQ(result.state, 1);
    cache->refuseLock = false;
    // Time 1.1 is still index 1, but differs from the last request, so the binding runs again. It
    // must not take the file for bound after the refused lock.
    instance->SetTime(1.1f, 24);
    ASSERT_NE(engine->Render(instance, &result, &request), nullptr);
    engine->ReleaseOutput(instance);
    // One and not two: the refusing cache answers before it reaches the base class that counts
    // locks, so this is the lock that succeeded.
    EXPECT_EQ(cache->EntryOf(PathOf("plate", 1))->locks, 1);

    // A frame whose description lacks a size is an image error.
    Serve(PathOf("plate", 2), Gradient(64, 48));
    // Changed in the served map before the frame is first requested, since the entry copies its
    // description on opening. The 64 in the expected message therefore does not come from this
    // zeroed width.
    cache->served[PathOf("plate", 2)].info.source.width = 0;
    instance->SetTime(2, 24);
    testing::internal::CaptureStdout();
    engine->Render(instance, &result, &request);
    engine->ReleaseOutput(instance);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("WARNING: RenderStart Image error, 64 48 3 16\n"),
              std::string::npos);
    EXPECT_EQ(result.state, 2);
    EXPECT_EQ(result.done, 1);
}

TEST_F(FrameRequestTest, UnlockingAnInstanceReleasesEveryPassId) {
    OneClip();
    Serve(PathOf("plate", 0), Gradient(64, 48));
    RenderInstance* instance = Instance();
    FrameResult result;
    RenderUntilDone(instance, result);
    ASSERT_NE(instance->gpuLib, nullptr);
    std::vector<uint64_t> ids;
    for (GPUPass* pass : instance->gpuLib->passes)
        ids.push_back(pass->cacheId);
    // The single clip makes two passes, so the output pass is not the only one with an id to
    // release.
    ASSERT_EQ(ids.size(), 2u);
    engine->UnlockInstanceFrames(instance);
    // Comparing whole vectors also fixes the order, which is that of the pass list, and shows that
    // no id is released twice.
    EXPECT_EQ(cache->releasedIds, ids);
    engine->UnlockInstanceFrames(nullptr);
    EXPECT_EQ(cache->releasedIds, ids);
}

// The sources can be listed without opening a frame: the cache has no entries afterwards.
TEST_F(FrameRequestTest, FrameSourcesGiveTheFileAndOneProxyPerRoot) {
    OneClip();
    cache->AddMirror("/proxies/a");
    cache->AddMirror("/proxies/b");
    RenderInstance* instance = Instance();
    std::vector<std::string> names, proxies;
    RenderFrameSources(engine, instance, 2, 2, &names, &proxies);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], PathOf("plate", 2));
    ASSERT_EQ(proxies.size(), 2u);
    // An rfind limited to position 0 tests for a prefix. The proxies come in the order in which
    // their roots were added.
    EXPECT_EQ(proxies[0].rfind("\\proxies\\a\\Proxy1\\", 0), 0u) << proxies[0];
    EXPECT_EQ(proxies[1].rfind("\\proxies\\b\\Proxy1\\", 0), 0u) << proxies[1];
    EXPECT_NE(proxies[0].find("plate.0003"), std::string::npos) << proxies[0];
    EXPECT_TRUE(cache->entries.empty());
    // With no engine or no lists the call returns without touching anything, so the one name from
    // before is still there.
    RenderFrameSources(nullptr, instance, 2, 2, &names, &proxies);
    RenderFrameSources(engine, instance, 2, 2, nullptr, nullptr);
    EXPECT_EQ(names.size(), 1u);
}

TEST_F(FrameRequestTest, MissingPiecesGiveNothing) {
    OneClip();
    RenderInstance* instance = Instance();
    RenderRequest request = Request(10);
    EXPECT_EQ(engine->Render(instance, nullptr, &request), nullptr);

    FrameResult result;
    BaseNode* root = instance->root;
    instance->root = nullptr;
    // Set to 1 beforehand to prove that the failing request clears it and does not just leave a
    // fresh result as it was.
    result.done = 1;
    EXPECT_EQ(engine->Render(instance, &result, &request), nullptr);
    EXPECT_EQ(result.done, 0);
    EXPECT_EQ(result.state, 2);
    // The members taken away are put back, as the fixture still destroys this instance in
    // TearDown.
    instance->root = root;

    GraphLibB* library = instance->lib;
    instance->lib = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(engine->Render(instance, &result, &request), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "GraphLibB nullptr in GPULib_Create()\n");
    EXPECT_EQ(result.done, 0);
    EXPECT_EQ(result.state, 2);
    instance->lib = library;
}

// ---- The mends ----

TEST_F(FrameRequestTest, AFrameThatNeverGetsReadyEndsTheWaitAtTheLimit) {
    OneClip();
    Serve(PathOf("plate", 0), Gradient(64, 48));
    // The file is served as ready, but the held path makes GetState answer 0 until released is
    // set.
    cache->heldPath = PathOf("plate", 0);
    const int32_t saved = g_BindInputsWaitMs;
    // Shortened so that the test runs into the limit quickly. It is a global, so the old value is
    // restored right after the request, before any check and before the second wait.
    g_BindInputsWaitMs = 60;
    RenderInstance* instance = Instance();
    FrameResult result;
    RenderRequest request = Request(4); // compile, and wait for the frames
    testing::internal::CaptureStdout();
    // Nothing has been drawn yet, so there is no earlier picture to fall back on and the answer is
    // null.
    EXPECT_EQ(engine->Render(instance, &result, &request), nullptr);
    const std::string log = testing::internal::GetCapturedStdout();
    g_BindInputsWaitMs = saved;
    EXPECT_NE(log.find("ERROR: frame '" + PathOf("plate", 0) + "' was not ready within 60 ms\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(result.state, 0);
    EXPECT_EQ(result.done, 0);
    EXPECT_EQ(OutputPass(instance)->draws, 0u);

    // A frame that gets ready while the binding waits is bound.
    std::thread ready([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        cache->released.store(true);
    });
    // An EXPECT on purpose suits this place: a failing ASSERT would leave the test with the thread
    // not joined, and destroying a joinable std::thread ends the whole program.
    EXPECT_NE(engine->Render(instance, &result, &request), nullptr) << result.state << int(result.done);
    ready.join();
    engine->ReleaseOutput(instance);
    EXPECT_EQ(result.state, 1);
    EXPECT_EQ(result.done, 1);
}

// Runs prefetches on one thread against clip edits and rebuilds on another, both on the same
// track; each prefetch must still finish with done 1.
TEST_F(FrameRequestTest, ATrackIsEditedWhileAnotherThreadPrefetches) {
    TrackFakeItem* a = MediaItem("edit_a", 40);
    TrackFakeItem* b = MediaItem("edit_b", 40);
    ASSERT_NE(TrackInsertClip(editedTrack, a, -1, true), nullptr);
    ASSERT_NE(TrackInsertClip(editedTrack, b, -1, true), nullptr);
    TrackRebuild(editedTrack);
    RenderInstance* instance = Instance(editedTrack);
    std::atomic<bool> stop{false};
    std::atomic<int> renders{0};
    std::thread prefetch([&] {
        FrameResult result;
        // Goes on until told to stop and until 50 requests are made, so fast edits cannot end it
        // early. Steps of 7 modulo 80 run 0, 7, up to 77, then 4, and reach all 80 starting frames
        // of the two clips, jumping between them.
        for (int frame = 0; !stop.load() || renders.load() < 50; frame = (frame + 7) % 80) {
            instance->SetTime(float(frame), 24);
            RenderRequest request = Request(2);
            engine->Render(instance, &result, &request);
            EXPECT_EQ(result.done, 1);
            result.Clear();
            renders.fetch_add(1);
        }
    });
    _ClipM* first = TrackClipAt(editedTrack, 0);
    for (int i = 0; i < 200; ++i) {
        // The out point runs from 20 to 34 and back to 20, so it differs at each step and stays
        // inside the clip's 40 frames. Full rebuilds come at steps 0, 50, 100 and 150.
        TrackSetClipOut(editedTrack, first, 20 + i % 15, true);
        if (i % 50 == 0) TrackRebuild(editedTrack);
    }
    stop.store(true);
    // Joined before the fixture destroys the instance and the engine that the thread is using.
    prefetch.join();
    EXPECT_GE(renders.load(), 50);
}
