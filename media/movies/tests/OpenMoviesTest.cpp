// The open-movie cache: entries and their keys, the frame-name rule, trimming, and decoding real
// AVI frames, also from several threads at once.
#include "media/metadata/MetaData.h"
#include "media/movies/MovieReaders.h"
#include "media/movies/OpenMovies.h"
#include "media/movies/tests/MovieFixtures.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// A reader that counts what it is asked.
struct CountingReader : VideoFormat {
    // The counter is borrowed and must outlive the reader. The size and rate are set here because
    // Open reads nothing, so tests can work out results from 64 by 32 at 30 frames a second.
    explicit CountingReader(std::atomic<int>* freed) : m_Freed(freed) {
        width = 64;
        height = 32;
        frameRate = 30.0f;
    }
    bool Open(const char*) override { return true; }
    void SetDecodeScale(int32_t scale) override { decodeScale = scale; }
    void FreeBuffers() override { ++*m_Freed; }
    std::atomic<int>* m_Freed;
};

class OpenMovies : public ::testing::Test {
protected:
    void TearDown() override {
        // TearDown runs before the fixture's members are destroyed, so a FreeBuffers call made
        // while the movies close still finds its counter alive.
        CloseAllOpenMovies();
        SetMovieReaderFactoryForTest(nullptr);
    }
    // Every type gets a counting reader; made[i] counts the FreeBuffers of the i-th one.
    void CountReaders() {
        // The lambda captures the fixture itself, so the factory has to be taken out again in
        // TearDown before the fixture goes away.
        SetMovieReaderFactoryForTest([this](int32_t) {
            // Each counter has its own heap block: growing the vector moves the pointers to them
            // but not the atomics, whose addresses earlier readers hold.
            m_Freed.push_back(std::make_unique<std::atomic<int>>(0));
            return new CountingReader(m_Freed.back().get());
        });
    }
    std::vector<std::unique_ptr<std::atomic<int>>> m_Freed;
};

TEST_F(OpenMovies, FrameNamesTakenApart) {
    // A marker without digits gives frame 0, not the default 7, and a "_qqq" without digits gives
    // scale 0, not the default 3. The defaults hold only where the marker is missing. Numbers too
    // large for int32_t stop at its limits instead of wrapping.
    struct {
        const char* name;
        const char* base;
        int32_t frame, scale;
    } cases[] = {
        {"a.mov_###12_qqq2", "a.mov", 12, 2},
        {"A.MOV_###40_QQQ2", "A.MOV", 40, 2},
        {"clip.avi", "clip.avi", 7, 3}, // no marker: the defaults
        {"clip.avi_###", "clip.avi", 0, 3},
        {"clip.avi_###x9", "clip.avi", 0, 3},
        {"clip.avi_###99999999999", "clip.avi", INT32_MAX, 3},
        {"clip.avi_###-99999999999", "clip.avi", INT32_MIN, 3},
        {"clip.avi_###5_qqq99999999999", "clip.avi", 5, INT32_MAX},
        {"x_qqq4.avi_###5", "x_qqq4.avi", 5, 3}, // a scale before the marker is no scale
        {"clip.avi_###5_qqq", "clip.avi", 5, 0},
    };
    for (const auto& c : cases) {
        const MovieFrameName parsed = ParseMovieFrameName(c.name, 7, 3);
        EXPECT_EQ(parsed.base, c.base) << c.name;
        EXPECT_EQ(parsed.frame, c.frame) << c.name;
        EXPECT_EQ(parsed.scale, c.scale) << c.name;
    }
}

TEST_F(OpenMovies, EntriesAreKeyedByNameAndScale) {
    CountReaders();
    uint32_t size[2] = {};
    float rate = 0;
    // Both lookups name scale 2 and differ in frame and in the letter case of the suffix, neither
    // of which is part of the key, so they share one entry.
    EXPECT_TRUE(GetMovieInfo("a.mov_###12_qqq2", size, nullptr, &rate, nullptr, "File"));
    EXPECT_EQ(size[0], 16u); // 64 >> 2
    EXPECT_EQ(size[1], 8u);
    EXPECT_EQ(rate, 30.0f);
    EXPECT_TRUE(GetMovieInfo("a.mov_###40_QQQ2", size, nullptr, &rate, nullptr, "File"));
    EXPECT_EQ(OpenMovieCount(), 1);
    // Scale 1 makes a second entry for the same file; the next call changes only the middle
    // argument, from 3 to 9, and finds that entry again.
    OpenMovie("a.mov", 3, 1);
    EXPECT_EQ(OpenMovieCount(), 2);
    OpenMovie("a.mov", 9, 1);
    EXPECT_EQ(OpenMovieCount(), 2);
    // File names are case-sensitive: a name in other letter case is another movie.
    OpenMovie("A.mov", 9, 1);
    EXPECT_EQ(OpenMovieCount(), 3);
    // One factory call per entry: the repeated lookups reused their reader instead of making a new
    // one.
    EXPECT_EQ(m_Freed.size(), 3u);
    // Decoding never opens a movie.
    uint8_t pixel[4];
    PixelBuf destination{pixel, 4, 1, 1, 8, 4, 0, kLayoutTopFirst | kLayoutBlueFirst};
    EXPECT_FALSE(DecodeMovieFrame("never.avi_###1", 0, 0, &destination));
    EXPECT_EQ(OpenMovieCount(), 3);
}

TEST_F(OpenMovies, TrimKeepsTheFirstEntries) {
    CountReaders();
    // Opening in order ties m_Freed[i] to movie i, which the loop after the trim relies on.
    for (int i = 0; i < 6; ++i)
        OpenMovie(("movie" + std::to_string(i) + ".avi").c_str(), 0, 0);
    // With six entries and a limit of 4, entries 4 and 5 get one FreeBuffers each and entries 0 to
    // 3 get none.
    TrimOpenMovies(4);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(m_Freed[i]->load(), i >= 4 ? 1 : 0) << i;
    // Trimming frees buffers but removes no entry, so the count stays at 6.
    EXPECT_EQ(OpenMovieCount(), 6);
}

TEST_F(OpenMovies, TypeWithoutReader) {
    MetaData* record = new MetaData;
    record->IncRef(); // the test's own
    record->IncRef(); // handed over
    // Starting from 1 shows that the call really writes the zeros.
    uint32_t size[2] = {1, 1};
    float rate = 0;
    EXPECT_TRUE(GetMovieInfo("notes.txt_###3", size, nullptr, &rate, record, "File"));
    EXPECT_EQ(size[0], 0u);
    EXPECT_EQ(size[1], 0u);
    EXPECT_EQ(rate, 24.0f);
    // GetMovieInfo uses up the reference handed over even when no reader exists to fill the
    // record; only the test's own is left.
    EXPECT_EQ(record->refCount.load(), 1);
    record->DecRef();
    uint8_t pixel[4];
    PixelBuf destination{pixel, 4, 1, 1, 8, 4, 0, kLayoutTopFirst | kLayoutBlueFirst};
    EXPECT_FALSE(DecodeMovieFrame("notes.txt_###3", 0, 0, &destination));
}

TEST_F(OpenMovies, DecodesAviFramesTopRowFirst) {
    TempFolder folder;
    MovieFixture fixture;
    fixture.width = 96;
    fixture.height = 64;
    fixture.frames = 30;
    const std::string path = folder / "take.avi";
    ASSERT_TRUE(WriteMovieFixture(path, fixture));
    uint32_t size[2] = {};
    // This call opens the entry. It has to come before the threads, since DecodeMovieFrame opens
    // nothing itself.
    ASSERT_TRUE(GetMovieInfo((path + "_###0").c_str(), size, nullptr, nullptr, nullptr, "File"));
    ASSERT_EQ(size[0], 96u);
    ASSERT_EQ(size[1], 64u);

    // Four threads at random frames of the one entry.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Seeding with the thread's index gives each thread its own sequence, the same on
            // every run.
            std::mt19937 random(t);
            // Each thread decodes into its own pixels, so the movie entry is what they share.
            std::vector<uint8_t> bgra(96 * 64 * 4);
            PixelBuf destination{bgra.data(), 96 * 4, 96, 64, 8, 4, 0, kLayoutTopFirst | kLayoutBlueFirst};
            for (int i = 0; i < 40; ++i) {
                const int frame = int(random() % 30);
                // The number drawn into the picture is read only after a successful decode; a
                // failed decode and a wrong frame both count as wrong.
                if (!DecodeMovieFrame((path + "_###" + std::to_string(frame)).c_str(), 0, 0, &destination) ||
                    ReadFrameNumber(bgra.data(), 96 * 4, 96, 64, 4, false) != frame)
                    ++wrong;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(OpenMovieCount(), 1);
}

// Two movies whose paths differ only in letter case are two files: each is read for itself.
TEST_F(OpenMovies, MoviesWhoseNamesDifferInCaseAreReadEachForItself) {
    TempFolder folder;
    // The sizes differ, so mixing up the two files shows in the reported size before a frame is
    // decoded.
    const struct {
        const char* name;
        uint32_t width, height;
    } movies[] = {{"Take.avi", 96, 64}, {"take.avi", 48, 32}};
    for (const auto& movie : movies) {
        MovieFixture fixture;
        fixture.width = movie.width;
        fixture.height = movie.height;
        fixture.frames = 4;
        ASSERT_TRUE(WriteMovieFixture(folder / movie.name, fixture)) << movie.name;
    }
    // The second round asks again while both entries are already open, so a lookup that ignored
    // case would return the other movie's size.
    for (int round = 0; round < 2; ++round)
        for (const auto& movie : movies) {
            SCOPED_TRACE(movie.name);
            const std::string path = folder / movie.name;
            uint32_t size[2] = {};
            ASSERT_TRUE(GetMovieInfo((path + "_###1").c_str(), size, nullptr, nullptr, nullptr, "File"));
            EXPECT_EQ(size[0], movie.width);
            EXPECT_EQ(size[1], movie.height);
            std::vector<uint8_t> bgra(size_t(movie.width) * movie.height * 4);
            PixelBuf destination{bgra.data(), movie.width * 4,
                                 movie.width, int32_t(movie.height),
                                 8,           4,
                                 0,           kLayoutTopFirst | kLayoutBlueFirst};
            ASSERT_TRUE(DecodeMovieFrame((path + "_###2").c_str(), 0, 0, &destination));
            EXPECT_EQ(ReadFrameNumber(bgra.data(), int(movie.width * 4), int(movie.width), int(movie.height),
                                      4, false),
                      2);
        }
    EXPECT_EQ(OpenMovieCount(), 2);
}

} // namespace
