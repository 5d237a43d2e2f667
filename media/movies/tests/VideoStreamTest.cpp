// Movie handles, their shared sources and the video reader thread, over fake readers: sharing
// and closing, frame-request queueing, trimming, the threads' life, and the replacement of a
// stuck reader thread.
#include "media/movies/MovieFlags.h"
#include "media/movies/OpenMovies.h"
#include "media/movies/VideoStream.h"
#include "media/movies/tests/FakeMovieReader.h"
#include "media/movies/tests/MovieFixtures.h"
#include "platform/SyncEvent.h"
#include "platform/Thread.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <list>

namespace {

using Commands = std::vector<int32_t>;

class VideoStreams : public ::testing::Test {
protected:
    void SetUp() override { SetTestVideoTimeLimits(0.3, 5.0); }
    void TearDown() override {
        m_Fakes.script->Open();
        m_Streams.clear();
        CloseIdleMovies();
        EXPECT_EQ(LiveVideoSources(), 0);
        MovieQualityLevel.Set(0);
    }
    // A handle on a movie file made in the folder, probed and opened through the fake readers.
    VideoStream& OpenMovie(const std::string& name) {
        VideoStream& stream = Add(m_Folder.Write(name), name);
        stream.RequestProbe();
        EXPECT_TRUE(WaitFor([&] { return stream.GetInfo() != 0; })) << name;
        EXPECT_EQ(stream.GetInfo(), 1) << name;
        return stream;
    }
    VideoStream& Add(const std::string& fileName, const std::string& key) {
        m_Streams.emplace_back();
        m_Streams.back().Open(fileName.c_str(), key.c_str());
        return m_Streams.back();
    }
    VideoStream& Copy(const VideoStream& from) { return m_Streams.emplace_back(from); }
    // Requests a frame and waits until it is decoded.
    void Show(VideoStream& stream, const std::string& name, uint32_t frame) {
        const std::string call = name + " decode " + std::to_string(frame);
        const int before = script().Count(call);
        stream.SetFrame(frame, false);
        EXPECT_TRUE(script().WaitCount(call, before + 1)) << call;
    }
    FakeMovieScript& script() { return *m_Fakes.script; }

    TempFolder m_Folder;
    FakeMovieReaders m_Fakes;
    std::list<VideoStream> m_Streams;
};

TEST_F(VideoStreams, HandlesShareASourceAndCloseItsReaderAtTwoUses) {
    VideoStream& first = OpenMovie("a.avi");
    MovieQualityLevel.Set(3);
    VideoStream& second = Copy(first);
    VideoStream& third = Copy(first);
    EXPECT_EQ(second.Source(), first.Source());
    EXPECT_EQ(third.Source(), first.Source());
    EXPECT_EQ(ListVideoSources()[0].uses, 3);
    EXPECT_TRUE(script().WaitCount("a.avi scale 3", 2)); // copies take the quality level
    EXPECT_EQ(first.GetWidth(), 8u);                     // 64 >> 3

    Show(first, "a.avi", 5);
    third.Release();
    EXPECT_EQ(ListVideoSources()[0].uses, 2);
    ASSERT_TRUE(script().WaitCount("a.avi close", 1));
    // Closing dropped the picture: the same frame is decoded again.
    Show(second, "a.avi", 5);
}

TEST_F(VideoStreams, SameNameInOtherCaseFindsTheSourceAndMovesItToTheFront) {
    const std::string a = m_Folder.Write("a.avi");
    m_Folder.Write("b.avi");
    VideoStream& first = Add(a, "Movies:a.avi");
    Add(m_Folder / "b.avi", "Movies:b.avi");
    std::string upper = a;
    upper.replace(upper.size() - 5, 5, "A.AVI");
    VideoStream& again = Add(upper, "MOVIES:A.avi");
    EXPECT_EQ(again.Source(), first.Source());
    const auto sources = ListVideoSources();
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].source, first.Source());
    EXPECT_EQ(sources[0].uses, 2);
    EXPECT_STREQ(again.GetMappedName(), "Movies:a.avi"); // the first opener's names stay
    // Another key is another source.
    EXPECT_NE(Add(a, "Other:a.avi").Source(), first.Source());
}

TEST_F(VideoStreams, FrameRequestsQueueOnlyWhatIsNeeded) {
    VideoStream& stream = OpenMovie("a.avi");
    VideoSource* source = stream.Source();
    script().Close({"a.avi decode 1"});
    stream.SetFrame(1, false);
    ASSERT_TRUE(WaitFor([&] { return script().Blocked() == 1; }));

    // While the decode of frame 1 runs: the same frame again without force queues nothing, with
    // force it queues a decode; further requests only change the frame of that decode.
    stream.SetFrame(1, false);
    EXPECT_EQ(source->QueuedCommands(), Commands{});
    stream.SetFrame(1, true);
    EXPECT_EQ(source->QueuedCommands(), Commands{kVideoDecode});
    for (uint32_t frame = 2; frame <= 11; ++frame)
        stream.SetFrame(frame, false);
    EXPECT_EQ(source->QueuedCommands(), Commands{kVideoDecode});
    script().Open();
    ASSERT_TRUE(script().WaitCount("a.avi decode 11", 1));
    for (int frame = 2; frame <= 10; ++frame)
        EXPECT_EQ(script().Count("a.avi decode " + std::to_string(frame)), 0) << frame;
    EXPECT_EQ(script().Count("a.avi decode 1"), 1);
}

TEST_F(VideoStreams, AFailedJobQueuesNothing) {
    VideoStream& stream = Add(m_Folder / "missing.avi", "missing.avi");
    EXPECT_EQ(stream.GetInfo(), -1);
    stream.SetFrame(3, true);
    stream.RequestProbe();
    EXPECT_EQ(stream.Source()->QueuedCommands(), Commands{});
    EXPECT_EQ(QueuedVideoProbes(), 0);
    EXPECT_FALSE(stream.IsOpen());
}

TEST_F(VideoStreams, TrimAsksIdleReadersOnlyWhenMoreThanKeepAreIdle) {
    struct {
        int sources;
        int asked; // sources asked to free
    } cases[] = {{5, 5}, {4, 0}};
    for (const auto& c : cases) {
        for (int i = 0; i < c.sources; ++i)
            OpenMovie("t" + std::to_string(c.sources) + "_" + std::to_string(i) + ".avi");
        for (int i = 0; i < 6; ++i) // the open-movie cache is trimmed either way
            ::OpenMovie(("m" + std::to_string(c.sources) + "_" + std::to_string(i) + ".avi").c_str(), 0, 0);
        TrimVideoReaders(4);
        for (int i = 0; i < c.sources; ++i) {
            const std::string call = "t" + std::to_string(c.sources) + "_" + std::to_string(i) + ".avi free";
            if (c.asked)
                EXPECT_TRUE(script().WaitCount(call, 1)) << call;
            else
                EXPECT_EQ(script().Count(call), 0) << call;
        }
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(script().Count("m" + std::to_string(c.sources) + "_" + std::to_string(i) + ".avi free"),
                      i >= 4 ? 1 : 0)
                << c.sources << " " << i;
        m_Streams.clear();
        CloseIdleMovies();
    }
}

TEST_F(VideoStreams, BusyJobsGetOneCommandEachPerPass) {
    VideoStream& a = OpenMovie("a.avi");
    VideoStream& b = OpenMovie("b.avi");
    VideoStream& c = OpenMovie("c.avi");
    script().Close({"c.avi decode 1"});
    c.SetFrame(1, false);
    ASSERT_TRUE(WaitFor([&] { return script().Blocked() == 1; }));
    a.SetFrame(2, false);
    a.Source()->RequestFreeBuffers();
    b.SetFrame(3, false);
    b.Source()->RequestFreeBuffers();
    EXPECT_EQ(a.Source()->QueuedCommands(), (Commands{kVideoDecode, kVideoFreeBuffers}));
    script().Open();
    ASSERT_TRUE(script().WaitCount("b.avi free", 1));
    std::vector<std::string> order;
    for (const auto& call : script().Calls())
        if (call.text == "a.avi decode 2" || call.text == "b.avi decode 3" || call.text == "a.avi free" ||
            call.text == "b.avi free")
            order.push_back(call.text);
    EXPECT_EQ(order,
              (std::vector<std::string>{"a.avi decode 2", "b.avi decode 3", "a.avi free", "b.avi free"}));
}

TEST_F(VideoStreams, TheLastSourceStopsBothThreadsAndTheNextStartsThem) {
    const int before = Thread::LiveStates();
    OpenMovie("a.avi");
    EXPECT_TRUE(VideoReaderThreadRunning());
    EXPECT_TRUE(VideoProbeThreadRunning());
    EXPECT_EQ(Thread::LiveStates(), before + 2);
    testing::internal::CaptureStdout();
    m_Streams.clear();
    CloseIdleMovies();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("video thread quit... done\n"), std::string::npos) << printed;
    EXPECT_EQ(LiveVideoSources(), 0);
    EXPECT_FALSE(VideoReaderThreadRunning());
    EXPECT_FALSE(VideoProbeThreadRunning());
    EXPECT_EQ(Thread::LiveStates(), before);

    VideoStream& next = OpenMovie("b.avi");
    EXPECT_TRUE(VideoReaderThreadRunning());
    EXPECT_EQ(QueuedVideoProbes(), 0);
    Show(next, "b.avi", 4);
}

TEST_F(VideoStreams, ADecodedFrameSetsTheWakeEvent) {
    static SyncEvent wake; // outlives the reader thread, as the application's event does
    SetVideoWakeEvent(&wake);
    VideoStream& stream = OpenMovie("a.avi");
    Show(stream, "a.avi", 7);
    EXPECT_TRUE(wake.Wait(10000));
    SetVideoWakeEvent(nullptr);
}

TEST_F(VideoStreams, AStuckReaderThreadIsReplacedAndTheOldOneRunsNothingMore) {
    SetTestVideoTimeLimits(0.3, 5.0, 50);
    VideoStream& gate = OpenMovie("gate.avi");
    VideoStream& stuck = OpenMovie("stuck.avi");
    VideoStream& other = OpenMovie("other.avi");
    // While the thread is held in one pass, both jobs get a command, so that the next pass
    // collects both: the first blocks, the second waits its turn.
    script().Close({"gate.avi decode 1"});
    gate.SetFrame(1, false);
    ASSERT_TRUE(WaitFor([&] { return script().Blocked() == 1; }));
    stuck.SetFrame(1, false);
    other.SetFrame(2, false);
    script().Close({"stuck.avi decode 1", "other.avi decode 2"});
    ASSERT_TRUE(script().WaitCount("stuck.avi decode 1", 1));
    std::thread::id oldThread;
    for (const auto& call : script().Calls())
        if (call.text == "stuck.avi decode 1") oldThread = call.thread;

    testing::internal::CaptureStdout();
    m_Streams.remove_if([&](const VideoStream& s) { return &s == &stuck; });
    CloseIdleMovies();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Force kill video\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Video thread force restart..."), std::string::npos) << printed;

    // A new thread serves the other source (and is held there too); then both are let go while
    // the other source has a command waiting.
    ASSERT_TRUE(script().WaitCount("other.avi decode 2", 1));
    other.SetFrame(3, false);
    script().Open();
    ASSERT_TRUE(script().WaitCount("other.avi decode 3", 1));
    // The probe's reader was the first "stuck.avi" to go; the job's own reader goes with the old
    // thread's last reference to the abandoned job.
    ASSERT_TRUE(WaitFor([&] { return script().Count("stuck.avi delete") == 2; }));
    bool afterStuck = false;
    for (const auto& call : script().Calls()) {
        if (call.thread != oldThread) continue;
        if (afterStuck) {
            EXPECT_EQ(call.text, "stuck.avi delete");
        }
        if (call.text == "stuck.avi decode 1") afterStuck = true;
    }
}

// Movies still open when the process ends (a handle nobody released, a source whose handles went
// but that nobody closed, an entry of the open-movie cache) are torn down on the way out with
// what their real readers call then still there: the process ends as it asked, with nothing
// reported.
TEST(VideoStreamsAtExit, MoviesLeftOpenEndTheProcessCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempFolder folder;
    const std::string held = folder / "held.avi", released = folder / "released.avi";
    for (const std::string& path : {held, released})
        ASSERT_TRUE(WriteMovieFixture(path, MovieFixture{}));
    EXPECT_EXIT(
        {
            SetTestVideoTimeLimits(0.5, 5.0);
            SyncEvent decoded;
            SetVideoWakeEvent(&decoded);
            auto* stream = new VideoStream; // never released
            stream->Open(held.c_str(), held.c_str());
            auto* other = new VideoStream;
            other->Open(released.c_str(), released.c_str());
            for (VideoStream* each : {stream, other}) {
                each->RequestProbe();
                if (!WaitFor([&] { return each->GetInfo() != 0; }) || each->GetInfo() != 1) std::_Exit(3);
                each->SetFrame(2, true);
                if (!decoded.Wait(10000)) std::_Exit(4);
            }
            delete other; // its source stays listed
            SetVideoWakeEvent(nullptr);
            OpenMovie(held.c_str(), 0, 0);
            if (OpenMovieCount() != 1) std::_Exit(5);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
