// The cache's threads without a display: thread counts, the loaders' reads in every read mode on
// a disk folder and on tmpfs, proxies, the disk-test threads, texture failures, a failing
// loader, and shutdown.
#include "CacheFixtures.h"

#include "engine/RenderSystem.h"
#include "media/movies/MovieReaders.h"
#include "media/movies/OpenMovies.h"
#include "media/movies/VideoFormat.h"
#include "platform/Stopwatch.h"
#include "settings/base/ConfigValues.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

std::string Internal(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

std::string Native(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A folder on tmpfs, removed at the end.
struct ShmFolder {
    ShmFolder() {
        char pattern[] = "/dev/shm/plxcache_XXXXXX";
        if (mkdtemp(pattern)) path = pattern;
    }
    ~ShmFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

// The data and size a lock hands out, and its level values.
struct Locked {
    std::string data;
    bool hasData = false;
    uint64_t size = 0;
    int32_t level = -1, levelUsed = -1;
};

Locked LockData(FileCache& cache, uint64_t serial) {
    Locked got;
    void* data = nullptr;
    if (cache.LockFile(serial, &data, nullptr, &got.size, &got.level, &got.levelUsed)) {
        got.hasData = data != nullptr;
        if (data) got.data.assign(static_cast<const char*>(data), got.size);
        cache.UnlockFile(serial);
    }
    return got;
}

} // namespace

TEST(CacheThreadsTest, DecoderAndLoaderCounts) {
    struct {
        int threads, cores, decoders;
    } const cases[] = {{2, 0, 4},    {8, 0, 4},    {16, 0, 8},  {64, 0, 16},
                       {12, 12, 12}, {40, 40, 32}, {64, 64, 32}};
    for (const auto& c : cases)
        EXPECT_EQ(DecoderThreadCount(c.threads, c.cores), c.decoders) << c.threads << " / " << c.cores;

    const int before = Thread::LiveStates();
    TempFolder folder;
    SetConfiguredCores(0);
    testing::internal::CaptureStdout();
    {
        std::unique_ptr<FileCache> cache = StartCache(16, 2);
        EXPECT_EQ(cache->DecoderCount(), 4);
        EXPECT_EQ(cache->LoaderCount(), 16);
        EXPECT_EQ(FileCacheTestAccess::WakeEvents(*cache), 16u);
        // Every loader takes its own wake event, and all of them read.
        EXPECT_TRUE(WaitFor([&] { return FileCacheTestAccess::LoaderIndexesTaken(*cache) == 16; }));
        std::vector<uint64_t> serials;
        for (int i = 0; i < 40; ++i) {
            std::string path = WriteBytes(folder / ("f" + std::to_string(i) + ".dpx"), 1000 + i);
            serials.push_back(
                cache->OpenSource(1, path.c_str(), 0, nullptr, nullptr, nullptr, 0, false, 0, 0));
        }
        for (uint64_t serial : serials)
            EXPECT_EQ(WaitReady(*cache, serial), kCacheStateReady);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" using 4 thread(s) to decompress images\n"), std::string::npos);
    EXPECT_NE(out.find(" using 16 loaders\n"), std::string::npos);
    EXPECT_NE(out.find("Waiting loaders to quit"), std::string::npos);
    EXPECT_NE(out.find("DONE\n"), std::string::npos);
    EXPECT_NE(out.find("Waiting conversions to quit"), std::string::npos);
    EXPECT_EQ(Thread::LiveStates(), before);
}

// Signals given while the scheduler works wake it once; each still moves one queued entry, so that
// the opens of a whole sequence keep every loader busy. At most 8 entries wait in the load queue.
TEST(CacheThreadsTest, EverySchedulerSignalMovesOneQueuedEntry) {
    struct Case {
        int queued, loadQueue, signals;
        size_t movedToLoadQueue;
    } cases[] = {
        {12, 0, 5, 5},  // five opens during one pass
        {12, 0, 1, 1},  // a single signal: one entry
        {12, 0, 0, 1},  // a wake-up without a counted signal still moves one
        {12, 0, 20, 8}, // the load queue stops at 8
        {12, 6, 5, 2},  // 6 already wait: two more
        {12, 8, 3, 0},  // full: the signals wait for a finished load
        {3, 0, 10, 3},  // fewer queued than signals
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.queued << " queued, " << c.loadQueue << " waiting, " << c.signals << " signals");
        TestFileCache cache;
        uint64_t serial = 1;
        for (int i = 0; i < c.loadQueue; ++i) {
            entryFileCache* entry = FileCacheTestAccess::Place(cache, CacheList::Loading, serial++, 0);
            FileCacheTestAccess::LoadQueue(cache).push_back(entry);
        }
        for (int i = 0; i < c.queued; ++i)
            FileCacheTestAccess::Place(cache, CacheList::Queued, serial++, 0);
        for (int i = 0; i < c.signals; ++i)
            FileCacheTestAccess::SignalScheduler(cache);
        FileCacheTestAccess::Schedule(cache);
        EXPECT_EQ(FileCacheTestAccess::LoadQueue(cache).size(), c.loadQueue + c.movedToLoadQueue);
        EXPECT_EQ(FileCacheTestAccess::List(cache, CacheList::Queued).size(), c.queued - c.movedToLoadQueue);
        // The count was used up: the next pass without a signal moves one entry at most.
        const size_t before = FileCacheTestAccess::LoadQueue(cache).size();
        FileCacheTestAccess::Schedule(cache);
        EXPECT_LE(FileCacheTestAccess::LoadQueue(cache).size(), before + 1);
    }
}

TEST(CacheThreadsTest, ReadsGiveEveryByteInEveryModeOnDiskAndTmpfs) {
    TempFolder disk;
    ShmFolder shm;
    ASSERT_FALSE(shm.path.empty());
    const uint64_t sizes[] = {0, 1, 511, 513, 4097, 65537, 3 * 1024 * 1024};
    struct {
        const char* what;
        bool readThrough, keepData;
    } const modes[] = {{"unbuffered", false, false}, {"read-through", true, false}, {"mapped", false, true}};
    testing::internal::CaptureStdout();
    for (const auto& mode : modes) {
        std::unique_ptr<FileCache> cache = StartCache(2, 1);
        cache->SetOsCacheFlags(mode.readThrough, false);
        for (const std::string& folder : {disk.Path(), shm.path}) {
            for (uint64_t size : sizes) {
                SCOPED_TRACE(std::string(mode.what) + " " + folder + " " + std::to_string(size));
                const std::string path =
                    WriteBytes(folder + "/" + mode.what + std::to_string(size) + ".dpx", size);
                const uint64_t serial = cache->OpenSource(1, Internal(path).c_str(), 0, nullptr, nullptr,
                                                          nullptr, 0, mode.keepData, 0, 0);
                ASSERT_EQ(WaitReady(*cache, serial), kCacheStateReady);
                Locked got = LockData(*cache, serial);
                EXPECT_EQ(got.size, size);
                EXPECT_EQ(got.hasData, size > 0);
                EXPECT_TRUE(got.data == FileText(path)); // every byte
                EXPECT_EQ(cache->GetFileSize(serial), size);
            }
        }
        // A missing file fails with the system's reason.
        const uint64_t missing = cache->OpenSource(1, Internal(disk / "missing.dpx").c_str(), 0, nullptr,
                                                   nullptr, nullptr, 0, mode.keepData, 0, 0);
        EXPECT_EQ(WaitReady(*cache, missing), kCacheStateFailed) << mode.what;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ERROR: Cannot read image file " + Internal(disk / "missing.dpx") +
                       ". No such file or directory\n"),
              std::string::npos);
    EXPECT_NE(out.find("Loaded '"), std::string::npos);
}

TEST(CacheThreadsTest, ProxiesAreReadWhenPresentAndTheSourceOtherwise) {
    TempFolder folder;
    std::unique_ptr<FileCache> cache = StartCache(1, 1);
    cache->AddMirror(Internal(folder / "mirror").c_str());
    const std::string source = Internal(WriteBytes(folder / "src/a.dpx", 100));
    const std::string other = Internal(WriteBytes(folder / "src/b.dpx", 200));
    std::optional<std::string> proxy = cache->MakeProxyPath(0, 1, source.c_str(), 0, nullptr);
    ASSERT_TRUE(proxy);
    std::filesystem::create_directories(std::filesystem::path(Native(*proxy)).parent_path());
    WriteBytes(Native(*proxy), 50);

    uint64_t serial = cache->OpenSource(1, source.c_str(), 0, nullptr, nullptr, nullptr, 1, false, 0, 0);
    ASSERT_EQ(WaitReady(*cache, serial, 1), kCacheStateReady);
    Locked got = LockData(*cache, serial);
    EXPECT_EQ(got.level, 1);
    EXPECT_EQ(got.levelUsed, 1);
    EXPECT_EQ(got.data, FileText(Native(*proxy)));

    serial = cache->OpenSource(1, other.c_str(), 0, nullptr, nullptr, nullptr, 1, false, 0, 0);
    ASSERT_EQ(WaitReady(*cache, serial, 1), kCacheStateReady);
    got = LockData(*cache, serial);
    EXPECT_EQ(got.levelUsed, 0);
    EXPECT_EQ(got.data, FileText(Native(other)));
    EXPECT_EQ(FileCacheTestAccess::Pending(*cache, 0), 0);
}

TEST(CacheThreadsTest, DiskTestThreadsReplaceTheDecoders) {
    TempFolder folder;
    RenderSystem bare; // decode entries need a render system; the test threads never use it
    SetConfiguredCores(0);
    testing::internal::CaptureStdout();
    std::unique_ptr<FileCache> cache = StartCache(2, 8);
    ASSERT_EQ(cache->DecoderCount(), 4);
    Stopwatch watch;
    cache->SetTestMode(1);
    EXPECT_LT(watch.Elapsed(), TestTimeScale()); // no decoder sits out its stop time-out
    EXPECT_EQ(cache->DecoderCount(), 4);
    const std::string png = WriteImage(folder, "a.png", 8, 4);
    uint64_t serial = cache->OpenSource(1, png.c_str(), 0, nullptr, &bare, nullptr, 0, false, 0, 0);
    ASSERT_EQ(WaitReady(*cache, serial), kCacheStateReady);
    entryFileCache* entry = cache->FindBySerial(serial);
    EXPECT_EQ(entry->decodeSeconds, 1.0);
    EXPECT_EQ(entry->fileData, nullptr);
    EXPECT_GT(entry->dataSize, 0u);
    entry->DecRef();

    cache->SetTestMode(2);
    const std::string jpg = WriteImage(folder, "b.jpg", 16, 8);
    serial = cache->OpenSource(1, jpg.c_str(), 0, nullptr, &bare, nullptr, 0, false, 0, 0);
    ASSERT_EQ(WaitReady(*cache, serial), kCacheStateReady);
    EXPECT_GT(cache->GetLoadSeconds(serial), 0.0f);
    cache.reset();
    testing::internal::GetCapturedStdout();
}

TEST(CacheThreadsTest, EntriesThatGetNoTextureFail) {
    TempFolder folder;
    RenderSystem bare; // no device: every texture creation fails
    testing::internal::CaptureStdout();
    std::unique_ptr<FileCache> cache = StartCache(1, 1);
    // An unused ready entry goes with the purge after a failed attempt.
    FileCacheTestAccess::Place(*cache, CacheList::Ready, 1000, 10);
    const std::string png = WriteImage(folder, "a.png", 8, 4);
    uint64_t serial = cache->OpenSource(1, png.c_str(), 0, nullptr, &bare, nullptr, 0, false, 0, 0);
    EXPECT_EQ(WaitReady(*cache, serial), kCacheStateFailed);
    EXPECT_EQ(cache->FindBySerial(1000), nullptr);
    // An empty image gets no texture at all.
    const std::string empty = WriteBytes(folder / "empty.png", 0);
    serial = cache->OpenSource(1, empty.c_str(), 0, nullptr, &bare, nullptr, 0, false, 0, 0);
    EXPECT_EQ(WaitReady(*cache, serial), kCacheStateFailed);
    cache.reset();
    const std::string out = testing::internal::GetCapturedStdout();
    size_t first = out.find("ERROR: Texture allocation failed\n");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(out.find("ERROR: Texture allocation failed\n", first + 1), std::string::npos);
}

namespace {

// A movie reader that throws while it opens.
class ThrowingMovie : public VideoFormat {
public:
    bool Open(const char*) override { throw std::runtime_error("broken reader"); }
};

} // namespace

TEST(CacheThreadsTest, AFailureWhileLoadingFailsThatEntryOnly) {
    TempFolder folder;
    SetMovieReaderFactoryForTest([](int32_t) -> VideoFormat* { return new ThrowingMovie(); });
    testing::internal::CaptureStdout();
    std::unique_ptr<FileCache> cache = StartCache(1, 1);
    uint64_t broken =
        cache->OpenSource(1, "/nowhere/x.mov_###3", 0, nullptr, nullptr, nullptr, 0, false, 0, 0);
    EXPECT_EQ(WaitReady(*cache, broken), kCacheStateFailed);
    // The one loader still works.
    const std::string path = WriteBytes(folder / "a.dpx", 10);
    uint64_t fine = cache->OpenSource(1, path.c_str(), 0, nullptr, nullptr, nullptr, 0, false, 0, 0);
    EXPECT_EQ(WaitReady(*cache, fine), kCacheStateReady);
    cache.reset();
    SetMovieReaderFactoryForTest(nullptr);
    CloseAllOpenMovies();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR: Cannot read image file"),
              std::string::npos);
}

TEST(CacheThreadsTest, ARequestEndsWhenTheCacheStops) {
    TestFileCache cache; // no threads: the entry never becomes ready
    uint64_t serial = cache.OpenSource(1, "S:\\a.dpx", 0, nullptr, nullptr, nullptr, 0, false, 0, 0);
    std::atomic<int> answer{-1};
    std::thread waiting([&] { answer = cache.RequestFile(1, serial); });
    cache.Stop();
    // A thread started on a busy machine may take long to run at all: the default limit.
    EXPECT_TRUE(WaitFor([&] { return answer.load() == 0; }))
        << "the waiting request did not end with the stop";
    waiting.join();
    EXPECT_EQ(cache.RequestFile(1, 12345), 0); // no entry of that serial
}

TEST(CacheThreadsTest, WaitingForReadyEndsWithAReadyEntryTheStopOrTheTime) {
    {
        TestFileCache idle; // no threads: nothing ever becomes ready
        EXPECT_FALSE(idle.WaitForReady(20));
        idle.Stop();
        EXPECT_TRUE(idle.WaitForReady(60000));
    }
    TempFolder folder;
    testing::internal::CaptureStdout();
    std::unique_ptr<FileCache> cache = StartCache(1, 1);
    const std::string path = WriteBytes(folder / "b.dpx", 10);
    uint64_t serial = cache->OpenSource(1, path.c_str(), 0, nullptr, nullptr, nullptr, 0, false, 0, 0);
    // Each wait ends early when an entry gets ready; a few suffice for one entry.
    int waits = 0;
    while (cache->GetState(1, serial, 0) == 0 && waits < 2000) {
        cache->WaitForReady(5000);
        ++waits;
    }
    EXPECT_NE(cache->GetState(1, serial, 0), 0);
    EXPECT_LT(waits, 2000);
    cache.reset();
    testing::internal::GetCapturedStdout();
}
