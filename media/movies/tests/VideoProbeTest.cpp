// The movie probe thread: types from names, the AVI and movie-server probes through the reader
// thread, the probe queue, time-outs, a real AVI under a name that does not tell its type, and a
// source destroyed while its probe runs.
#include "media/movies/VideoStream.h"
#include "media/movies/tests/FakeMovieReader.h"
#include "media/movies/tests/MovieFixtures.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <list>
#include <optional>

namespace {

class VideoProbe : public ::testing::Test {
protected:
    void SetUp() override { SetTestVideoTimeLimits(2.0, 5.0); }
    void TearDown() override {
        if (m_Fakes) m_Fakes->script->Open();
        m_Streams.clear();
        CloseIdleMovies();
        EXPECT_EQ(LiveVideoSources(), 0);
    }
    VideoStream& Add(const std::string& name) {
        m_Streams.emplace_back();
        m_Streams.back().Open(m_Folder.Write(name).c_str(), name.c_str());
        return m_Streams.back();
    }
    // Probes and waits for the answer of GetInfo.
    int32_t Probe(VideoStream& stream) {
        stream.RequestProbe();
        EXPECT_TRUE(WaitFor([&] { return stream.GetInfo() != 0; }));
        return stream.GetInfo();
    }
    FakeMovieScript& script() { return *m_Fakes->script; }

    TempFolder m_Folder;
    std::optional<FakeMovieReaders> m_Fakes{std::in_place};
    std::list<VideoStream> m_Streams;
};

TEST_F(VideoProbe, TypesFromNamesAndProbes) {
    // Movie-server readers: one to open a type-1 movie; a server probe makes two, one held on the
    // probe thread and one that answers on the reader thread.
    struct {
        const char* name;
        int32_t aviAnswer, serverAnswer;
        int32_t type;
        int aviProbes, serverReaders;
    } cases[] = {
        {"Clip.MOV", 1, 1, 1, 0, 1},    // the name decides: no probe
        {"x.mp4.bak", 1, 1, 1, 0, 1},   //
        {"shot.R3D", 1, 1, 3, 0, 0},    //
        {"take.dat", 1, 0, 2, 1, 0},    // the AVI probe says yes
        {"clip.ts", 0, 1, 0, 1, 0},     // refused by the AVI probe, never offered to the server
        {"clip.mpeg", -1, 1, 0, 1, 0},  //
        {"other.dat", 0, 1, 1, 1, 3},   // offered to the server, which says yes
        {"unknown.dat", 0, 0, 0, 1, 2}, // nobody says yes
    };
    for (const auto& c : cases) {
        m_Fakes.reset();
        m_Fakes.emplace();
        script().answers[2] = c.aviAnswer;
        script().answers[1] = c.serverAnswer;
        VideoStream& stream = Add(c.name);
        EXPECT_EQ(Probe(stream), c.type ? 1 : -1) << c.name;
        EXPECT_EQ(stream.Source()->Job()->movieType, c.type) << c.name;
        EXPECT_EQ(script().Count(std::string(c.name) + " probe 2"), c.aviProbes) << c.name;
        EXPECT_EQ(script().Count("make 1"), c.serverReaders) << c.name;
    }
}

TEST_F(VideoProbe, TwoHandlesProbingAtOnceQueueOneRequest) {
    // The probe thread is held in the AVI probe of another movie meanwhile.
    script().Close({"held.dat probe 2"});
    VideoStream& held = Add("held.dat");
    held.RequestProbe();
    ASSERT_TRUE(WaitFor([&] { return script().Blocked() == 1; }));
    VideoStream& first = Add("b.dat");
    VideoStream& second = Add("B.DAT");
    first.RequestProbe();
    second.RequestProbe();
    EXPECT_EQ(QueuedVideoProbes(), 1);
    script().Open();
    EXPECT_TRUE(WaitFor([&] { return first.GetInfo() == 1 && second.GetInfo() == 1; }));
    EXPECT_EQ(script().Count("b.dat probe 2") + script().Count("B.DAT probe 2"), 1);
}

TEST_F(VideoProbe, AMissingFileFailsAtOnce) {
    m_Streams.emplace_back();
    VideoStream& stream = m_Streams.back();
    stream.Open((m_Folder / "gone.avi").c_str(), "gone.avi");
    stream.RequestProbe();
    EXPECT_EQ(stream.GetInfo(), -1);
    EXPECT_EQ(QueuedVideoProbes(), 0);
    EXPECT_EQ(script().Calls().size(), 0u);
}

TEST_F(VideoProbe, AnUnansweredProbeTimesOutAndTheProbeGoesOn) {
    SetTestVideoTimeLimits(0.2, 0.2, 50);
    // The reader thread is held in the AVI probe of the first movie; the second movie waits in
    // vain for its own, then goes on to the movie-server probe, which times out as well.
    script().Close({"held.dat probe 2"});
    VideoStream& held = Add("held.dat");
    VideoStream& waiting = Add("waiting.dat");
    testing::internal::CaptureStdout();
    held.RequestProbe();
    ASSERT_TRUE(WaitFor([&] { return script().Blocked() == 1; }));
    waiting.RequestProbe();
    // held times out first, then waiting's two probes follow.
    const bool failed = WaitFor([&] { return waiting.GetInfo() == -1; });
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(failed);
    size_t timeouts = 0;
    for (size_t at = printed.find("Timeout\n"); at != std::string::npos;
         at = printed.find("Timeout\n", at + 1))
        ++timeouts;
    EXPECT_EQ(timeouts, 4u) << printed; // two probes of each movie
    EXPECT_NE(printed.find("Init() Video format 0\n"), std::string::npos) << printed;
    EXPECT_EQ(held.GetInfo(), -1);
}

TEST_F(VideoProbe, AnAviUnderAnotherNameProbesAndOpens) {
    m_Fakes.reset(); // the real readers
    MovieFixture fixture;
    fixture.width = 96;
    fixture.height = 64;
    fixture.frames = 30;
    fixture.fpsNum = 30;
    const std::string path = m_Folder / "take.bin";
    ASSERT_TRUE(WriteMovieFixture(path, fixture));
    m_Streams.emplace_back();
    VideoStream& stream = m_Streams.back();
    stream.Open(path.c_str(), "Media:take.bin");
    EXPECT_EQ(Probe(stream), 1);
    EXPECT_EQ(stream.Source()->Job()->movieType, 2);
    EXPECT_TRUE(stream.IsOpen());
    EXPECT_EQ(stream.GetWidth(), 96u);
    EXPECT_EQ(stream.GetHeight(), 64u);
    EXPECT_EQ(stream.GetFrameCount(), 30u);
    EXPECT_DOUBLE_EQ(stream.Source()->GetFrameRate(), 30.0);
}

TEST_F(VideoProbe, ASourceDestroyedWhileItsProbeRunsLeavesNothingBehind) {
    // Another movie keeps the threads running; the probe of the first is held while the
    // movie-server reader is made on the probe thread.
    VideoStream& keep = Add("keep.mov");
    script().answers[2] = 0;
    script().Close({"make 1"});
    VideoStream& doomed = Add("doomed.dat");
    doomed.RequestProbe();
    ASSERT_TRUE(WaitFor([&] { return script().Blocked() == 1; }));
    m_Streams.remove_if([&](const VideoStream& s) { return &s == &doomed; });
    CloseIdleMovies();
    ASSERT_EQ(ListVideoSources().size(), 1u);
    script().Open();
    // The probe goes on with the job it holds: its command is refused, it answers no, and the
    // movie-server reader it held (which never learnt a name) is deleted.
    ASSERT_TRUE(WaitFor([&] { return script().Count(" delete") == 1; }));
    EXPECT_EQ(script().Count("doomed.dat probe 1"), 0);
    EXPECT_EQ(keep.GetInfo(), 0);
}

} // namespace
