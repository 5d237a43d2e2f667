// The movie export: which writer a path goes to, the worker's commands and their order, the life
// of the worker thread, and failures, with the fake movie server and the FFmpeg AVI writer.
#include "media/movies/AVIWriter.h"
#include "media/movies/MovieExport.h"
#include "media/movies/tests/FakeMovieServer.h"
#include "platform/Thread.h"
#include "script/testing/ScopedEnv.h"
#include "script/testing/TempFolder.h"
#include "script/testing/WaitFor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Short limits, so that abandoning a stuck job and a restarted worker's first look are quick.
class MovieExportTest : public testing::Test {
protected:
    void SetUp() override {
        MovieExportLimits& limits = GetMovieExportLimits();
        m_Wait = limits.exitWaitSeconds.load();
        m_Wake = limits.wakeWaitMs.load();
        limits.exitWaitSeconds = 0.3;
        limits.wakeWaitMs = 20;
        m_Threads = Thread::LiveStates();
    }
    void TearDown() override {
        // Every export is gone, so the worker must be too.
        EXPECT_TRUE(WaitFor([&] { return Thread::LiveStates() == m_Threads; }));
        GetMovieExportLimits().exitWaitSeconds = m_Wait;
        GetMovieExportLimits().wakeWaitMs = m_Wake;
    }

    // An export set to 64 x 48 at 25 fps and opened on the path.
    static std::unique_ptr<MovieExport> Opened(const std::string& path) {
        auto movie = std::make_unique<MovieExport>();
        movie->SetFormat(64, 48, 25.0, "tempoutname", 4, 8);
        EXPECT_TRUE(movie->Open(path.c_str()));
        return movie;
    }

    int m_Threads = 0;
    double m_Wait = 0;
    int32_t m_Wake = 0;
    TempFolder m_Folder;
};

// The deletion's lines with the worker's "EXIT" line taken out: the two threads print at once.
std::string DeletionLines(std::string log) {
    for (size_t at = log.find("EXIT\n"); at != std::string::npos; at = log.find("EXIT\n", at + 1))
        if (at < 7 || log.compare(at - 7, 7, "SIGNAL ") != 0) return log.erase(at, 5);
    return "no EXIT line in: " + log;
}

struct ExportRequester {
    explicit ExportRequester(AviOptionsRequester requester) { SetAviOptionsRequester(std::move(requester)); }
    ~ExportRequester() { SetAviOptionsRequester(nullptr); }
};

// 64 x 48 RGBA, top row first.
struct Frame {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(64 * 48 * 4, 128);
    ImageInfo Info() {
        ImageInfo info;
        info.data = pixels.data();
        info.rowBytes = 64 * 4;
        info.width = 64;
        info.height = 48;
        info.depth = 8;
        info.channels = 4;
        return info;
    }
};

TEST_F(MovieExportTest, PathsContainingDotAviGoToTheAviWriter) {
    FakeMovieServer server;
    struct {
        const char* name;
        int32_t kind;
    } cases[] = {{"A.AVI", 2}, {"x.avi.mov", 2}, {"x.mp4", 1}, {"x.MOV", 1}};
    for (const auto& c : cases) {
        const std::string path = m_Folder / c.name;
        auto movie = Opened(path);
        ASSERT_TRUE(movie->Job());
        EXPECT_EQ(movie->Job()->kind, c.kind) << c.name;
        movie->Start();
        ASSERT_TRUE(WaitFor([&] { return movie->IsReady(); })) << c.name;
        // The AVI writer has made the file; the movie server's writer was asked to.
        EXPECT_EQ(std::filesystem::exists(path), c.kind == 2) << c.name;
        EXPECT_EQ(server.Calls(path).empty(), c.kind == 2) << c.name;
    }
}

TEST_F(MovieExportTest, OpenNeedsTheSizeFirst) {
    MovieExport movie;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(movie.Open((m_Folder / "a.mov").c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Video Settings not Set !\n");
    EXPECT_FALSE(movie.Job());
}

TEST_F(MovieExportTest, SettingsMadeBeforeStartReachTheWriterInOrder) {
    FakeMovieServer server;
    for (bool audio : {false, true}) {
        const std::string path = m_Folder / (audio ? "sound.mov" : "silent.mov");
        MovieExport movie;
        movie.SetFormat(64, 48, 29.97, "tempoutname", 4, 8);
        movie.SetCodec("jpeg", 0.5f, 12);
        ASSERT_TRUE(movie.Open(path.c_str()));
        if (audio) movie.SetAudio(48000, 1, 24);
        movie.Start();
        ASSERT_TRUE(WaitFor([&] { return movie.IsReady(); }));
        Frame frame;
        EXPECT_TRUE(movie.WriteFrame(frame.Info(), 0, nullptr));
        movie.WriteAudio(frame.pixels.data(), 4000);
        movie.Finish();
        ASSERT_TRUE(WaitFor([&] { return movie.IsFinished(); }));
        Strings expected = {
            "Open",  "SetCodec jpeg 0.5 12", "SaveHeader 64 48 29.97", "SaveFrame 64x48", "SaveAudio 4000",
            "Finish"};
        if (audio) {
            expected.insert(expected.begin() + 2, "SetAudioFormat 24 1 48000");
            expected.insert(expected.end() - 1, "FinishAudio");
        }
        EXPECT_EQ(server.Calls(path), expected) << audio;
    }
}

TEST_F(MovieExportTest, StartTwiceBeforeTheWorkerRunsQueuesOneSetUp) {
    FakeMovieServer server;
    const std::string path = m_Folder / "twice.mov";
    server.HoldIn(path, "Open");
    server.HoldIn(path, "SetCodec");
    auto movie = Opened(path);
    ASSERT_TRUE(WaitFor([&] { return server.IsHeld(path); }));
    movie->Start();
    movie->Start();
    EXPECT_FALSE(movie->IsReady());
    // The set-up runs in the same pass as the creation: the job is busy, not ready, meanwhile.
    server.Release(path, "Open");
    ASSERT_TRUE(WaitFor([&] { return server.IsHeld(path, nullptr, "SetCodec"); }));
    EXPECT_FALSE(movie->IsReady());
    server.Release(path, "SetCodec");
    ASSERT_TRUE(WaitFor([&] { return movie->IsReady(); }));
    EXPECT_EQ(server.Calls(path), (Strings{"Open", "SetCodec (none) 0.95 25", "SaveHeader 64 48 25"}));
}

TEST_F(MovieExportTest, OneWorkerServesEveryExportAndEndsWithTheLast) {
    FakeMovieServer server;
    const std::string a = m_Folder / "a.mov", b = m_Folder / "b.mov";
    auto first = Opened(a);
    auto second = Opened(b);
    EXPECT_EQ(Thread::LiveStates(), m_Threads + 1);
    first->Start();
    second->Start();
    ASSERT_TRUE(WaitFor([&] { return first->IsReady() && second->IsReady(); }));

    testing::internal::CaptureStdout();
    first.reset();
    EXPECT_EQ(DeletionLines(testing::internal::GetCapturedStdout()), "SIGNAL EXIT\n waitexit  exitok\n ");
    EXPECT_EQ(Thread::LiveStates(), m_Threads + 1);
    second->Finish();
    ASSERT_TRUE(WaitFor([&] { return second->IsFinished(); }));

    testing::internal::CaptureStdout();
    second.reset();
    EXPECT_EQ(DeletionLines(testing::internal::GetCapturedStdout()),
              "SIGNAL EXIT\n waitexit  exitok\n video thread quit... done\n");
    EXPECT_TRUE(WaitFor([&] { return Thread::LiveStates() == m_Threads; }));
}

TEST_F(MovieExportTest, AStuckWriterIsAbandonedAndTheOldWorkerRunsNothingMore) {
    FakeMovieServer server;
    const std::string a = m_Folder / "a.mov", b = m_Folder / "b.mov", c = m_Folder / "c.mov";
    auto stuck = Opened(a);
    auto other = Opened(b);
    auto last = Opened(c);
    for (MovieExport* movie : {stuck.get(), other.get(), last.get()})
        movie->Start();
    ASSERT_TRUE(WaitFor([&] { return stuck->IsReady() && other->IsReady() && last->IsReady(); }));

    // The worker sticks in a's finish, with b and c still in its pass.
    server.HoldIn(a, "Finish");
    stuck->Finish();
    std::thread::id oldWorker;
    ASSERT_TRUE(WaitFor([&] { return server.IsHeld(a, &oldWorker); }));
    testing::internal::CaptureStdout();
    stuck.reset();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find(" waitexit Force kill video\n exitok\n "), std::string::npos) << log;
    // (The stop's own warning on the worker left behind may come between.)
    EXPECT_NE(log.find("Video thread force restart..."), std::string::npos) << log;
    EXPECT_EQ(log.substr(log.size() - 6), " done\n") << log;

    // The new worker serves the others; hold it in b's finish while c's finish waits.
    server.HoldIn(b, "Finish");
    other->Finish();
    std::thread::id newWorker;
    ASSERT_TRUE(WaitFor([&] { return server.IsHeld(b, &newWorker); }));
    EXPECT_NE(newWorker, oldWorker);
    last->Finish();
    const size_t before = server.Calls(c).size();

    // Released, the old worker ends without touching c.
    server.Release(a);
    ASSERT_TRUE(WaitFor([&] { return Thread::LiveStates() == m_Threads + 1; }));
    EXPECT_EQ(server.Calls(c).size(), before);

    server.Release(b);
    ASSERT_TRUE(WaitFor([&] { return other->IsFinished() && last->IsFinished(); }));
    EXPECT_EQ(server.CallsWithThreads(c).back().text, "Finish");
    EXPECT_EQ(server.CallsWithThreads(c).back().thread, newWorker);
}

TEST_F(MovieExportTest, AWorkerEndedByAnExceptionIsReplacedByTheNextExport) {
    FakeMovieServer server;
    server.throwIn = "SaveHeader";
    const std::string broken = m_Folder / "broken.mov", next = m_Folder / "next.mov";
    auto first = Opened(broken);
    first->Start();
    ASSERT_TRUE(WaitFor([&] { return !MovieExport::IsWorkerRunning(); }));
    EXPECT_EQ(server.Calls(broken).size(), 3u);
    server.throwIn.clear();
    auto second = Opened(next);
    second->Start();
    EXPECT_TRUE(WaitFor([&] { return second->IsReady(); }));
    // The new worker serves the broken export's job too: it leaves as usual.
    testing::internal::CaptureStdout();
    first.reset();
    EXPECT_EQ(DeletionLines(testing::internal::GetCapturedStdout()), "SIGNAL EXIT\n waitexit  exitok\n ");
}

TEST_F(MovieExportTest, ACancelledAviCodecStillFinishesAndRefusesFrames) {
    ExportRequester cancel([](AviCompressOptions&) { return false; });
    auto movie = Opened(m_Folder / "cancelled.avi");
    movie->Start();
    ASSERT_TRUE(WaitFor([&] { return movie->IsReady(); }));
    Frame frame;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(movie->WriteFrame(frame.Info(), 0, nullptr));
    EXPECT_FALSE(movie->WriteFrame(frame.Info(), 1, nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: no Stream\nERROR: no Stream\n");
    movie->Finish();
    EXPECT_TRUE(WaitFor([&] { return movie->IsFinished(); }));
}

TEST_F(MovieExportTest, AFileThatCannotBeMadeFailsTheJob) {
    // No script server to start a movie server through, whatever else runs on the machine.
    ScopedEnv sockets("ORVELSCRIPT_SOCKET_DIR", (m_Folder / "sockets").c_str());
    const std::string blocker = m_Folder.Write("plain-file");
    const std::string paths[] = {blocker + "/sub/x.avi", m_Folder / "no-server.mov"};
    for (const std::string& path : paths) {
        auto movie = Opened(path);
        EXPECT_TRUE(movie->IsFinished()) << path;
        movie->Start();
        movie->Finish();
        // The worker runs the jobs in order: once a later one is ready, this one's creation ran.
        auto after = Opened(m_Folder / "after.avi");
        after->Start();
        ASSERT_TRUE(WaitFor([&] { return after->IsReady(); })) << path;
        EXPECT_FALSE(movie->IsReady()) << path;
        EXPECT_TRUE(movie->IsFinished()) << path;
        Frame frame;
        EXPECT_FALSE(movie->WriteFrame(frame.Info(), 0, nullptr)) << path;
    }
}

} // namespace
