// The loader binding frames to media sources of a real render system with a fake frame cache:
// reuse while file, eye, layout and mode match, a new source on each change, the frame output's
// file and record, the image rectangle and the log mark.
#include "engine/tests/RenderSystemFixture.h"
#include "graph/GPULib.h"
#include "graph/RenderLib.h"
#include "graph/tests/EngineTrackTestSupport.h"
#include "media/movies/VideoStream.h"
#include "media/movies/tests/FakeMovieReader.h"
#include "script/testing/TempFolder.h"
#include "RenderDevices/LowLevel2/SequenceList.h"

#include <gtest/gtest.h>

namespace {

// Gives each test one live loader on a three-file sequence and a GPU library built on demand. A
// test changes the live node, then calls Transform and looks at the pass's copy, because the
// source is bound there and not on the live loader.
class LoaderMediaTest : public EngineTrackTest {
public:
    void SetUp() override {
        EngineTrackTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the code below would run on a half-built fixture.
        if (HasFatalFailure()) return;
        cache = FakeFileCache::s_Last;
        ASSERT_NE(cache, nullptr);
        node = main->CreateNode("Loader", "Loader1");
        live = dynamic_cast<_Loader*>(node->renderNode);
        auto* sequence = new FileSequence();
        sequence->SetFolder("/media/", nullptr);
        sequence->SetAffixes("shot_L.", ".DPX");
        // The entries are shot_L.0001.DPX to shot_L.0003.DPX with frame numbers 1 to 3, so time 0
        // reads the first file and time 1 the second.
        for (int32_t i = 1; i <= 3; ++i)
            sequence->AddEntry(("shot_L.000" + std::to_string(i) + ".DPX").c_str(), i);
        live->sequence = sequence;
    }
    void TearDown() override {
        passCopies.clear();
        // The library was built on the fixture's render system, so it goes before the base class
        // tears its own state down.
        gpu.reset();
        EngineTrackTest::TearDown();
    }

    // A pass of the loader's copy; transforms at the time with a fresh frame result.
    _Loader* Transform(double time, uint32_t kind = 10, uint32_t viewFlags = 0, uint8_t mode = 0) {
        // Library, pass and node stay alive between calls, so consecutive transforms work on the
        // same copy and can show reuse. A test that has changed the live loader calls gpu.reset()
        // first, which makes the next call build a new copy.
        if (!gpu || !pass) {
            gpu = std::make_unique<GPULib>(system);
            gpu->deviceKind = 3;
            gpu->sourceParam = 2;
            pass = gpu->AddPass("MainPass");
            pass->cacheId = 77;
            gpuNode = pass->AddNode("Loader1", node, -1, 0);
        }
        gpu->result = &result;
        // Cleared on each call, so outputs[0] belongs to the latest transform and not to an
        // earlier one.
        result.Clear();
        pass->request.kind = kind;
        pass->request.viewFlags = viewFlags;
        pass->mode = mode;
        gpu->time = float(time);
        ShaderBuildContext context;
        context.pass = pass;
        context.time = time;
        gpuNode->copy->gpuTform(gpuNode, &context);
        // The context is a local of this call, so its viewport is kept in the fixture for the test
        // to read afterwards.
        std::copy(std::begin(context.viewport), std::end(context.viewport), viewport);
        return dynamic_cast<_Loader*>(gpuNode->copy);
    }

    FakeFileCache* cache = nullptr;
    BaseNode* node = nullptr;
    _Loader* live = nullptr;
    std::unique_ptr<GPULib> gpu;
    GPUPass* pass = nullptr;
    GPUNode* gpuNode = nullptr;
    FrameResult result;
    float viewport[4] = {};
    std::vector<int> passCopies;
};

TEST_F(LoaderMediaTest, SourcesAreReusedWhileFileEyeLayoutAndModeMatch) {
    _Loader* copy = Transform(0);
    ASSERT_NE(copy->mediaSource, nullptr);
    ASSERT_EQ(cache->entries.size(), 1u);
    EXPECT_EQ(cache->entries[0].path, "\\media\\shot_L.0001.DPX");
    // The id is the cacheId that Transform gives the pass.
    EXPECT_EQ(cache->entries[0].openedWithId, 77u);
    EXPECT_EQ(cache->entries[0].eye, 0);
    MediaSource* first = copy->mediaSource;
    EXPECT_EQ(first->name, "\\media\\shot_L.0001.DPX");
    EXPECT_EQ(first->frame, 2);

    ASSERT_EQ(result.outputs.size(), 1u);
    FrameOutput* output = result.outputs[0];
    EXPECT_EQ(output->name, "\\media\\shot_L.0001.DPX");
    auto* record = dynamic_cast<MetaData*>(output->metaData);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->frame, 0);
    EXPECT_STREQ(record->prefix.Text(), "shot_L.");
    EXPECT_STREQ(record->suffix.Text(), ".DPX");

    // Time 0.2 still falls on the first file, so the copy must keep the very same source object.
    Transform(0.2);
    EXPECT_EQ(copy->mediaSource, first);
    // A later frame, the right eye of a pair list, a layout, a pass with a mode: each a new source.
    Transform(1);
    EXPECT_EQ(cache->entries.size(), 2u);
    live->SetStereoMode("_L[::]_R[::]");
    // The stereo mode was set on the live loader, and the existing copy was made before that.
    gpu.reset();
    // View flag 4 asks for the right eye: _L in the file name is replaced by _R and the view index
    // is 1. Flag 8 below gives the left name and index 0.
    copy = Transform(1, 10, 4);
    EXPECT_EQ(copy->mediaSource->name, "\\media\\shot_R.0002.DPX");
    EXPECT_EQ(copy->mediaSource->viewIndex, 1);
    copy = Transform(1, 10, 8);
    EXPECT_EQ(copy->mediaSource->name, "\\media\\shot_L.0002.DPX");
    EXPECT_EQ(copy->mediaSource->viewIndex, 0);
    // Here both eyes share one file, so the eye shows in the source's view mode and the file name
    // keeps its _L.
    live->SetStereoMode("$Horizontal");
    gpu.reset();
    copy = Transform(1, 10, 4);
    EXPECT_EQ(copy->mediaSource->viewMode, 2);
    const size_t opened = cache->entries.size();
    // The file and eye are already in the cache, so a changed pass mode must not open another
    // entry. The entry count is compared, not the source pointer.
    Transform(1, 10, 4, 1);
    EXPECT_EQ(cache->entries.size(), opened);
    // Past the end the last file is taken.
    Transform(40, 10, 4, 1);
    EXPECT_EQ(copy->mediaSource->name, "\\media\\shot_L.0003.DPX");
}

TEST_F(LoaderMediaTest, SourceFileAndInformationRequestsOpenNoSource) {
    // Both kinds still report the file name in the frame output. The library is dropped for each,
    // so a source left by the previous kind can't hide a failure.
    for (uint32_t kind : {16u, 32u}) {
        gpu.reset();
        _Loader* copy = Transform(0, kind);
        EXPECT_EQ(copy->mediaSource, nullptr) << kind;
        ASSERT_EQ(result.outputs.size(), 1u);
        EXPECT_EQ(result.outputs[0]->name, "\\media\\shot_L.0001.DPX");
    }
    EXPECT_TRUE(cache->entries.empty());
}

TEST_F(LoaderMediaTest, AReadySourceGivesTheRectangleAndTheLogMark) {
    // The fake cache has to be told its state and sizes before the first transform, which opens
    // the entry.
    cache->initialState = kCacheStateReady;
    cache->initialInfo.target.width = 640;
    cache->initialInfo.target.height = 480;
    cache->initialInfo.source.width = 640;
    cache->initialInfo.source.height = 480;
    live->SetStereoMode("$HorizontalScaled");
    _Loader* copy = Transform(0);
    // The source becomes ready on its first poll; the second transform sees it.
    copy = Transform(0);
    ASSERT_NE(copy->mediaSource, nullptr);
    // Without this check the two viewport comparisons would also hold for an image of size zero.
    ASSERT_GT(copy->imageInfo[1].width, 0u);
    EXPECT_EQ(copy->isLog, 1);
    // The two eyes lie side by side, so one view is half the image: a width of 640 gives 320 at
    // full height.
    EXPECT_FLOAT_EQ(viewport[2], float(copy->imageInfo[1].width / 2));
    EXPECT_FLOAT_EQ(viewport[3], float(copy->imageInfo[1].height));
    EXPECT_EQ(gpu->needsBuild, 1);
}

TEST_F(LoaderMediaTest, AClonesSharesItsSourceAndReleasesEverything) {
    _Loader* copy = Transform(0);
    MediaSource* source = copy->mediaSource;
    ASSERT_NE(source, nullptr);
    // The count is compared with its value before the clone, since the number of other holders is
    // not the point here.
    const int32_t before = source->references;
    auto* clone = new _Loader(copy);
    EXPECT_EQ(clone->mediaSource, source);
    EXPECT_EQ(source->references, before + 1);
    ASSERT_NE(clone->sequence, nullptr);
    // The source is shared by reference, but the file list is a separate object, so each loader
    // can delete its own.
    EXPECT_NE(clone->sequence, copy->sequence);
    clone->DecRef();
    EXPECT_EQ(source->references, before);
}

// ---- Movies ----

class LoaderMovieTest : public LoaderMediaTest {
public:
    void SetUp() override {
        LoaderMediaTest::SetUp();
        SetTestVideoTimeLimits(2, 2, 200);
        // The loader owns its sequence through a plain pointer. It is deleted and nulled so that
        // the movie is the loader's sole media.
        delete live->sequence;
        live->sequence = nullptr;
        avi = folder.Write("take.avi");
        r3d = folder.Write("take.r3d");
    }
    void TearDown() override {
        // A test may have left the script closed. Opening it first lets held readers go before the
        // stream that uses them is deleted.
        readers.script->Open();
        delete live->videoStream; // its use of the movie ends before the readers go
        live->videoStream = nullptr;
        gpu.reset();
        // Movies can be closed as idle after the live stream and the GPU copies have gone, so this
        // comes after both.
        CloseIdleMovies();
        LoaderMediaTest::TearDown();
        // The wait limit is a global that one test lowers to 200, so it is put back for the tests
        // that follow.
        g_LoaderStreamWaitMs = 30000;
    }
    FakeMovieReaders readers;
    TempFolder folder;
    std::string avi, r3d;
};

TEST_F(LoaderMovieTest, MovieKeysAndRequestKinds) {
    live->OpenMovie(avi.c_str());
    ASSERT_NE(live->videoStream, nullptr);
    _Loader* copy = Transform(5, 2);
    EXPECT_EQ(copy->mediaSource, nullptr);
    // Kind 2 gives an output without a name, while kind 16 below names the movie file. Neither
    // opens a cache entry.
    EXPECT_EQ(result.outputs[0]->name, "");
    Transform(5, 16);
    EXPECT_EQ(copy->mediaSource, nullptr);
    EXPECT_EQ(result.outputs[0]->name, avi);
    EXPECT_TRUE(cache->entries.empty());
    Transform(5, 10);
    ASSERT_EQ(cache->entries.size(), 1u);
    // A movie is one file with many frames, so the cache key carries the frame: time 5 ends in
    // _###5.
    EXPECT_EQ(cache->entries[0].path, avi + "_###5");
    EXPECT_EQ(copy->isLog, 0);

    delete live->videoStream;
    live->videoStream = nullptr;
    live->OpenMovie(r3d.c_str());
    gpu.reset();
    pass = nullptr;
    copy = Transform(7, 10);
    // Transform doesn't touch the request's level, so this value holds for the next call. The same
    // frame 7 then gets a second key, ending in _qqq2 instead of _qqq0.
    pass->request.level = 2;
    Transform(7, 10);
    ASSERT_EQ(cache->entries.size(), 3u);
    EXPECT_EQ(cache->entries[1].path, r3d + "_###7_qqq0");
    EXPECT_EQ(cache->entries[2].path, r3d + "_###7_qqq2");
}

TEST_F(LoaderMovieTest, MovieOptionsSeekClampedAndKeep) {
    EXPECT_FALSE(live->SetMovieOption(1, false)); // no movie
    live->OpenMovie(avi.c_str());
    // The movie has 100 frames, so a loader standing at frame 500 seeks to the last one, 99.
    live->frame = 500;
    EXPECT_TRUE(live->SetMovieOption(1, false));
    EXPECT_EQ(live->lastSeekFrame, 99);
    EXPECT_EQ(live->movieFrameCount, 100);
    EXPECT_EQ(live->imageInfo[1].width, 32u); // decode option 1 halves
    EXPECT_EQ(live->imageInfo[1].height, 24u);
    EXPECT_EQ(live->GetLength(), 100);
    live->frame = 10;
    // With true the last seek stays at 99 though the loader now stands at frame 10; the option
    // itself still changes. The call with false below seeks to 10.
    EXPECT_TRUE(live->SetMovieOption(2, true));
    EXPECT_EQ(live->lastSeekFrame, 99);
    EXPECT_EQ(live->movieOption, 2);
    EXPECT_TRUE(live->SetMovieOption(3, false));
    EXPECT_EQ(live->lastSeekFrame, 10);
}

TEST_F(LoaderMovieTest, AStreamThatNeverAnswersEndsAtTheLimit) {
    // The named probe and make steps are held back, so the stream can't deliver and the loader has
    // to run into its wait limit.
    readers.script->Close({"take.avi probe 2", "take.avi probe 1", "make 1", "make 2"});
    g_LoaderStreamWaitMs = 200;
    live->OpenMovie(avi.c_str());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Running out of time is not reported through the result: the call still returns true, a
    // message is printed and the image width stays 0.
    EXPECT_TRUE(live->SetMovieOption(1, false));
    const std::string text = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_NE(text.find("did not answer within 200 ms"), std::string::npos) << text;
    EXPECT_EQ(live->imageInfo[1].width, 0u);
}

} // namespace
