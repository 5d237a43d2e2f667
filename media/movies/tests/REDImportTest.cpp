// The RED reader on the test back end of the clip layer: decode sizes per scale, frames against
// the back end's pattern, the shared frame cache, opening good and bad clips, the metadata table,
// readers on several threads, and damaged clip files.
#include "media/metadata/MetaData.h"
#include "media/movies/MovieReaders.h"
#include "media/movies/REDImport.h"
#include "media/movies/tests/RedClipTest.h"
#include "orvel/base/ClassDef.h"
#include "script/testing/MutationLoop.h"
#include "script/testing/Sanitizers.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every case starts and ends with an empty frame cache and the test back end installed.
class REDImportTest : public ::testing::Test {
protected:
    // The cache and the failure switch are shared by all tests in the process, so both are put
    // back before and after each one.
    void SetUp() override {
        FreeRedFrames();
        RedTestClip::failDecodes = false;
    }
    void TearDown() override {
        RedTestClip::failDecodes = false;
        FreeRedFrames();
    }
    // Writes a clip below the test's folder and answers its path.
    std::string Clip(const std::string& name, const RedTestClipShape& shape = {}) {
        // EXPECT is used because ASSERT needs a function returning void; a failed write is
        // reported and the path is still returned.
        const std::string path = folder / name;
        EXPECT_TRUE(WriteRedTestClip(path, shape));
        return path;
    }
    // An opened reader (its five lines swallowed).
    std::unique_ptr<REDImport> Opened(const std::string& path, int32_t scale = 0) {
        auto reader = std::make_unique<REDImport>();
        // GoogleTest allows one capture of stdout at a time, so this helper must not be called
        // while a test is capturing, nor from several threads at once.
        testing::internal::CaptureStdout();
        const bool opened = reader->Open(path.c_str());
        testing::internal::GetCapturedStdout();
        // A failed Open is reported, but the caller still gets a reader and never null.
        EXPECT_TRUE(opened) << path;
        reader->SetDecodeScale(scale);
        return reader;
    }

    // Members are destroyed after TearDown, so the frame cache is emptied while the back end is
    // still installed.
    ScopedRedTestBackEnd backEnd;
    TempFolder folder;
};

// Takes the cache's lock for the count, so the tests call it outside the blocks in which they hold
// that lock themselves.
size_t RedCachedFrames() {
    RedFrameCache& cache = RedFrames();
    std::scoped_lock lock(cache.lock);
    return cache.frames.size();
}

// The first pixel that differs from the pattern's high bytes, or "" when all match.
std::string RedComparePattern(const uint8_t* pixels, int32_t rowBytes, uint32_t width, uint32_t height,
                              uint32_t frame) {
    // Pixels are three bytes each and rows are rowBytes apart. Only the high byte of a sample is
    // compared: 0x1234 has to arrive as 0x12. The coordinates are those of the decoded picture, so
    // the same pattern is expected at each scale.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t c = 0; c < 3; ++c)
                if (pixels[size_t(y) * size_t(rowBytes) + x * 3 + c] != RedTestSample(x, y, frame, c) >> 8)
                    return "frame " + std::to_string(frame) + " pixel " + std::to_string(x) + "," +
                           std::to_string(y) + " channel " + std::to_string(c);
    // A picture without pixels also ends here, so callers check the size separately.
    return "";
}

TEST_F(REDImportTest, DecodeSizesFollowTheScale) {
    RedTestClipShape shape;
    shape.width = 4096;
    shape.height = 2160;
    shape.frames = 2;
    auto reader = Opened(Clip("big.r3d", shape));
    // Sizes are shifted right by the scale: 4096 by 2160 at scale 2 is 1024 by 540. Scale 5 is
    // kept as 5 but sized like 4, while 7 is stored as 4. The decode buffer needs six bytes a
    // pixel (1024 * 540 * 6 = 3317760), the lent picture three (1024 * 3 = 3072 a row).
    struct {
        int32_t asked, kept;
        uint32_t width, height;
        size_t bufferSize;
        int32_t rowBytes;
    } cases[] = {
        {2, 2, 1024, 540, 3317760, 3072},           {0, 0, 4096, 2160, 4096u * 2160 * 6, 4096 * 3},
        {1, 1, 2048, 1080, 2048u * 1080 * 6, 6144}, {3, 3, 512, 270, 512u * 270 * 6, 1536},
        {4, 4, 256, 135, 256u * 135 * 6, 768},      {5, 5, 256, 135, 256u * 135 * 6, 768},
        {7, 4, 256, 135, 256u * 135 * 6, 768},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        reader->SetDecodeScale(c.asked);
        EXPECT_EQ(reader->decodeScale, c.kept);
        EXPECT_TRUE(reader->SetFrame(1)); // a new scale needs a decode even for the same frame
        // These checks look at the state between SetFrame and DecodeCurrent: SetFrame alone has
        // already set up the buffer and the job for the new scale.
        ASSERT_NE(reader->State(), nullptr);
        EXPECT_EQ(reader->State()->decodeWidth, int32_t(c.width));
        EXPECT_EQ(reader->State()->decodeHeight, int32_t(c.height));
        EXPECT_EQ(reader->State()->bufferSize, c.bufferSize);
        ASSERT_NE(reader->State()->decodeJob, nullptr);
        // A row of the job holds one 16-bit sample per pixel, while the buffer has room for three:
        // 2048 bytes * 540 rows * 3 = 3317760 at scale 2.
        EXPECT_EQ(reader->State()->decodeJob->bytesPerRow, size_t(c.width) * 2);
        // The start of the buffer has to lie on a 16-byte boundary at every scale.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(reader->State()->decodeBuffer) % 16, 0u);
        EXPECT_EQ(reader->State()->decodeJob->mode, RedDecodeModeOfScale(c.kept > 4 ? 4 : c.kept));
        ASSERT_TRUE(reader->DecodeCurrent());
        int32_t rowBytes = 0;
        uint32_t width = 0, height = 0;
        uint8_t* pixels = reader->GetBuffer(1, &rowBytes, &width, &height);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(rowBytes, c.rowBytes);
        // Each GetBuffer needs its ReleaseBuffer; a frame still lent would survive the clearing in
        // TearDown and show up in the next test's counts.
        reader->ReleaseBuffer(pixels);
    }
}

TEST_F(REDImportTest, EveryFrameAtEveryScaleIsThePattern) {
    RedTestClipShape shape;
    shape.width = 37; // odd sizes: rows of odd sample counts, shifts that drop a remainder
    shape.height = 23;
    shape.frames = 4;
    auto reader = Opened(Clip("pattern.r3d", shape));
    for (int32_t scale = 0; scale <= 5; ++scale) {
        reader->SetDecodeScale(scale);
        // Scale 5 decodes at the size of 4, so the expected shift stops there. At 4 the picture is
        // 37 >> 4 = 2 by 23 >> 4 = 1 pixels.
        const uint32_t size = uint32_t(scale > 4 ? 4 : scale);
        for (uint32_t frame = 0; frame < shape.frames; ++frame) {
            SCOPED_TRACE("scale " + std::to_string(scale));
            reader->SetFrame(int32_t(frame));
            ASSERT_TRUE(reader->DecodeCurrent());
            int32_t rowBytes;
            uint32_t width, height;
            uint8_t* pixels = reader->GetBuffer(int32_t(frame), &rowBytes, &width, &height);
            ASSERT_NE(pixels, nullptr);
            ASSERT_EQ(width, shape.width >> size);
            ASSERT_EQ(height, shape.height >> size);
            // Comparing with the pattern of this very frame also catches a cached frame of another
            // number or scale being lent.
            EXPECT_EQ(RedComparePattern(pixels, rowBytes, width, height, frame), "");
            reader->ReleaseBuffer(pixels);
        }
    }
}

TEST_F(REDImportTest, SetFrameLimitsToTheClipAndAsksForADecodeOnlyWhenNeeded) {
    auto reader = Opened(Clip("limits.r3d")); // 10 frames
    EXPECT_TRUE(reader->SetFrame(3));         // the first SetFrame after Open always acts
    EXPECT_FALSE(reader->SetFrame(3));
    // The number is limited first and compared afterwards: 25 becomes 9, and so does the 40 below,
    // which therefore asks for nothing.
    EXPECT_TRUE(reader->SetFrame(25));
    EXPECT_EQ(reader->currentFrame, 9);
    EXPECT_FALSE(reader->SetFrame(40)); // still the last frame
    EXPECT_TRUE(reader->SetFrame(-2));
    EXPECT_EQ(reader->currentFrame, 0);
    reader->SetDecodeScale(2);
    EXPECT_TRUE(reader->SetFrame(0)); // a new scale marks the state invalid
    // Setting the scale it already has leaves the state valid, so frame 0 needs no second decode.
    reader->SetDecodeScale(2);
    EXPECT_FALSE(reader->SetFrame(0));
    reader->FreeBuffers(); // between SetFrame and DecodeCurrent the buffer is busy
    EXPECT_NE(reader->State()->decodeBuffer, nullptr);
    EXPECT_TRUE(reader->DecodeCurrent());
    // DecodeCurrent has ended the busy time, so this second FreeBuffers does drop the buffer.
    reader->FreeBuffers();
    EXPECT_EQ(reader->State()->decodeBuffer, nullptr);
    EXPECT_TRUE(reader->SetFrame(0)); // dropped buffers need a decode again
    // SetFrame allocates the buffer again itself, before any decode runs.
    EXPECT_NE(reader->State()->decodeBuffer, nullptr);
}

TEST_F(REDImportTest, AClipOfNoFramesOpensButChoosesAndDecodesNothing) {
    RedTestClipShape shape;
    shape.frames = 0;
    auto reader = Opened(Clip("empty.r3d", shape));
    // The back end's decode counter is static and runs on through all tests, so only differences
    // from a starting value mean anything.
    const int64_t before = RedTestClip::decodeCount;
    EXPECT_EQ(reader->frameCount, 0);
    // Without frames there is no index to limit to: SetFrame refuses, and the calls after it find
    // nothing to decode or lend.
    EXPECT_FALSE(reader->SetFrame(0));
    EXPECT_FALSE(reader->DecodeCurrent());
    EXPECT_EQ(reader->GetBuffer(0, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(RedTestClip::decodeCount, before);
    EXPECT_EQ(RedCachedFrames(), 0u);
}

TEST_F(REDImportTest, TheCacheSavesDecodesWithinAndAcrossReaders) {
    const std::string path = Clip("shared.r3d");
    auto first = Opened(path, 1);
    const int64_t before = RedTestClip::decodeCount;
    first->SetFrame(5);
    ASSERT_TRUE(first->DecodeCurrent());
    // FreeBuffers drops the reader's own buffer and marks its state invalid, but leaves the shared
    // cache alone. SetFrame therefore asks for a decode, and DecodeCurrent answers it from the
    // cache without the back end.
    first->FreeBuffers(); // the state is invalid: the same frame is asked for again
    ASSERT_TRUE(first->SetFrame(5));
    ASSERT_TRUE(first->DecodeCurrent());
    EXPECT_EQ(RedTestClip::decodeCount - before, 1);

    auto second = Opened(path, 1);
    // Same path, scale and frame number as the first reader, so the entry is found and the count
    // stays at 1.
    second->SetFrame(5);
    ASSERT_TRUE(second->DecodeCurrent());
    EXPECT_EQ(RedTestClip::decodeCount - before, 1);
    int32_t rowBytes;
    uint32_t width, height;
    uint8_t* a = first->GetBuffer(5, &rowBytes, &width, &height);
    uint8_t* b = second->GetBuffer(5, &rowBytes, &width, &height);
    EXPECT_NE(a, nullptr);
    // Both readers lend the same memory, not copies. Each loan is counted, so both have to give
    // the pixels back.
    EXPECT_EQ(a, b);
    first->ReleaseBuffer(a);
    second->ReleaseBuffer(b);

    // Another scale is another frame.
    second->SetDecodeScale(2);
    second->SetFrame(5);
    ASSERT_TRUE(second->DecodeCurrent());
    // The scale is part of what identifies a cached frame, so frame 5 at scale 2 costs a decode of
    // its own.
    EXPECT_EQ(RedTestClip::decodeCount - before, 2);

    // On Linux two names that differ in case are two clips: they share no frames.
    RedTestClipShape other;
    other.frames = 12;
    // The same frame number and scale as the first reader; only the letter case of the path keeps
    // the entries apart, and the count rises to 3.
    auto upper = Opened(Clip("SHARED.r3d", other), 1);
    upper->SetFrame(5);
    ASSERT_TRUE(upper->DecodeCurrent());
    EXPECT_EQ(RedTestClip::decodeCount - before, 3);
}

TEST_F(REDImportTest, AFailedDecodeLendsNothing) {
    auto reader = Opened(Clip("failing.r3d"));
    reader->SetFrame(2);
    // Switched on after SetFrame, so the decode buffer is already taken when the failure comes.
    RedTestClip::failDecodes = true;
    EXPECT_FALSE(reader->DecodeCurrent());
    // GetBuffer decodes a missing frame itself, but the failure is still switched on, so that
    // gives nothing either.
    EXPECT_EQ(reader->GetBuffer(2, nullptr, nullptr, nullptr), nullptr);
    // The entry meant for the failed frame must not stay behind, where a later reader could take
    // it for a finished picture.
    EXPECT_EQ(RedCachedFrames(), 0u);
    // A failed decode keeps the clip open; only the picture is lost, and the same reader can try
    // again.
    EXPECT_FALSE(reader->IsFree());
    reader->FreeBuffers(); // not left busy by the failure
    EXPECT_EQ(reader->State()->decodeBuffer, nullptr);

    RedTestClip::failDecodes = false;
    // The frame number is unchanged; SetFrame answers true because the buffers were dropped, and
    // the decode now succeeds.
    EXPECT_TRUE(reader->SetFrame(2));
    EXPECT_TRUE(reader->DecodeCurrent());
    uint8_t* pixels = reader->GetBuffer(2, nullptr, nullptr, nullptr);
    EXPECT_NE(pixels, nullptr);
    reader->ReleaseBuffer(pixels);
}

TEST_F(REDImportTest, TrimmingKeepsLentAndFillingFrames) {
    {
        // The entries are built by hand, without pixels, to set the loan and filling marks
        // directly. The block gives the lock back before the trimming call.
        RedFrameCache& cache = RedFrames();
        std::scoped_lock lock(cache.lock);
        for (int32_t i = 0; i < 8; ++i) {
            auto frame = std::make_unique<RedFrame>();
            frame->frame = i;
            frame->valid = true;
            frame->lockCount = i % 2 == 0 || i == 7 ? 1 : 0; // 0, 2, 4, 6, 7 lent; 1, 3, 5 idle
            cache.frames.push_back(std::move(frame));
        }
    }
    TrimRedFrames(8); // not above the limit: nothing goes
    EXPECT_EQ(RedCachedFrames(), 8u);
    // The limit is a goal and not a promise: the three idle frames go, but the five lent ones stay
    // although only 4 were asked for.
    TrimRedFrames(4);
    {
        RedFrameCache& cache = RedFrames();
        std::scoped_lock lock(cache.lock);
        std::vector<int32_t> kept;
        for (auto& frame : cache.frames) {
            kept.push_back(frame->frame);
            // With the loans cleared, only the filling mark set below can still protect an entry.
            frame->lockCount = 0;
        }
        EXPECT_EQ(kept, (std::vector<int32_t>{0, 2, 4, 6, 7}));
        // Index 1 holds frame 2, as the idle frame 1 is already gone.
        cache.frames[1]->inUse = true;
    }
    FreeRedFrames();
    EXPECT_EQ(RedCachedFrames(), 1u); // the one being filled
    {
        RedFrameCache& cache = RedFrames();
        std::scoped_lock lock(cache.lock);
        // The mark has to be cleared by hand, since no decode will finish this entry; otherwise it
        // could never be freed.
        cache.frames[0]->inUse = false;
    }

    // A frame lent through GetBuffer outlives its reader, until it is given back.
    auto reader = Opened(Clip("lent.r3d"));
    reader->SetFrame(1);
    ASSERT_TRUE(reader->DecodeCurrent());
    uint8_t* pixels = reader->GetBuffer(1, nullptr, nullptr, nullptr);
    ASSERT_NE(pixels, nullptr);
    FreeRedFrames();
    // The hand-made entry is gone by now, so the one left is the lent frame.
    EXPECT_EQ(RedCachedFrames(), 1u);
    reader->Free();
    EXPECT_TRUE(reader->IsFree());
    // The reader has no state any more, so the loan has to be found through the cache. Only after
    // this can the frame be freed.
    reader->ReleaseBuffer(pixels);
    FreeRedFrames();
    EXPECT_EQ(RedCachedFrames(), 0u);
}

TEST_F(REDImportTest, IdleFramesOfTheSameSizeAreReusedAtFourEntries) {
    auto reader = Opened(Clip("reuse.r3d"));
    std::vector<uint8_t*> lent;
    for (int32_t frame = 0; frame < 6; ++frame) {
        reader->SetFrame(frame);
        ASSERT_TRUE(reader->DecodeCurrent());
        // Frames 0 and 1 stay lent for the whole loop. Frames 2 and 3 bring the cache to four
        // entries, and frames 4 and 5 take over idle ones instead of adding more.
        if (frame < 2) lent.push_back(reader->GetBuffer(frame, nullptr, nullptr, nullptr));
    }
    EXPECT_EQ(RedCachedFrames(), 4u);
    // The loans end while the reader still exists, so TearDown can empty the cache.
    for (uint8_t* pixels : lent)
        reader->ReleaseBuffer(pixels);
}

// Between one reader's DecodeCurrent and its GetBuffer another reader may take the frame's entry:
// GetBuffer then decodes the frame again and lends the right pixels.
TEST_F(REDImportTest, AFrameTakenByAnotherReaderIsDecodedAgain) {
    const std::string path = Clip("taken.r3d");
    auto first = Opened(path);
    auto second = Opened(path);
    for (int32_t frame = 5; frame < 9; ++frame) { // four idle entries of one size
        first->SetFrame(frame);
        ASSERT_TRUE(first->DecodeCurrent());
    }
    first->SetFrame(1);
    ASSERT_TRUE(first->DecodeCurrent()); // reuses the first idle entry
    second->SetFrame(2);
    ASSERT_TRUE(second->DecodeCurrent()); // reuses it again: frame 1 is gone
    // Taken after both readers have decoded, so the difference below belongs to GetBuffer alone.
    const int64_t before = RedTestClip::decodeCount;
    int32_t rowBytes;
    uint32_t width, height;
    uint8_t* pixels = first->GetBuffer(1, &rowBytes, &width, &height);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(RedTestClip::decodeCount - before, 1);
    // Checked against frame 1: lending the reused entry as it stands would show the pattern of
    // frame 2.
    EXPECT_EQ(RedComparePattern(pixels, rowBytes, width, height, 1), "");
    first->ReleaseBuffer(pixels);
}

TEST_F(REDImportTest, TheExitHookFreesTheCache) {
    orvel::ClassDef* definition = nullptr;
    // The class is looked up by its registered name, since the registry is the only way the test
    // reaches its definition.
    for (orvel::ClassDef* each : *orvel::g_ClassRegistry)
        if (std::strcmp(each->name, "orvel.REDImport") == 0) definition = each;
    ASSERT_NE(definition, nullptr);
    EXPECT_STREQ(definition->group, "VideoFormat.Import");
    EXPECT_STREQ(definition->title, "RED RAWCODE");

    auto reader = Opened(Clip("exit.r3d"));
    // The frames are decoded but never lent, so nothing holds them back when the hook runs.
    for (int32_t frame = 0; frame < 3; ++frame) {
        reader->SetFrame(frame);
        ASSERT_TRUE(reader->DecodeCurrent());
    }
    EXPECT_EQ(RedCachedFrames(), 3u);
    // The reader is still alive and open here: the hook clears the shared cache without needing
    // the readers to be closed first.
    orvel::ClassDef::ExitAll();
    EXPECT_EQ(RedCachedFrames(), 0u);
}

TEST_F(REDImportTest, ReadersOnFourThreadsOverTwoClips) {
    RedTestClipShape a, b;
    a.frames = 12;
    b.width = 48;
    b.height = 40;
    b.frames = 7;
    // The clips differ in size and length, so a frame taken from the wrong clip fails in size or
    // pattern.
    const std::string paths[2] = {Clip("a.r3d", a), Clip("b.r3d", b)};
    const RedTestClipShape* specs[2] = {&a, &b};
    std::unique_ptr<REDImport> readers[4];
    // The remainder picks the clip and the quotient the scale: readers 0 and 1 start at scale 0 on
    // clips a and b, readers 2 and 3 at scale 1. They are opened here and not in the threads
    // because Opened captures stdout.
    for (int i = 0; i < 4; ++i)
        readers[i] = Opened(paths[i % 2], i / 2);
    // Each thread writes only its own slot, and the slots are read after the joins, so they need
    // no lock.
    std::string failures[4];
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            REDImport& reader = *readers[i];
            const RedTestClipShape& shape = *specs[i % 2];
            for (int32_t step = 0; step < 60 && failures[i].empty(); ++step) {
                // The stride depends on the thread: thread 0 visits 0, 3, 6, 9 and starts over,
                // thread 1 visits 0, 4, 1, 5, 2, 6, 3 of the seven frames.
                const int32_t frame = (step * (i + 3)) % int32_t(shape.frames);
                // The scale changes at steps 10, 30 and 50. Thread 0 goes through 0, 1, 2, 0 and
                // thread 2, on the same clip, through 1, 2, 0, 1, so the two can meet on shared
                // frames as well as on different ones.
                if (step % 20 == 10) reader.SetDecodeScale((reader.decodeScale + 1) % 3);
                reader.SetFrame(frame);
                if (!reader.DecodeCurrent()) {
                    failures[i] = "decode of " + std::to_string(frame);
                    break;
                }
                int32_t rowBytes;
                uint32_t width, height;
                uint8_t* pixels = reader.GetBuffer(frame, &rowBytes, &width, &height);
                if (!pixels) {
                    failures[i] = "no pixels for " + std::to_string(frame);
                    break;
                }
                // A mismatch is only noted here; the pixels are still given back below, and the
                // loop condition then ends the thread's work.
                failures[i] = RedComparePattern(pixels, rowBytes, width, height, uint32_t(frame));
                reader.ReleaseBuffer(pixels);
                if (step % 7 == 0) reader.FreeBuffers();
                // This may drop a frame that another thread has decoded but not yet borrowed; that
                // thread's GetBuffer then has to decode it again.
                if (step % 13 == 0) TrimRedFrames(2);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(failures[i], "") << "thread " << i;
}

TEST_F(REDImportTest, AClipThatDoesNotLoadLeavesNoState) {
    const std::string good = Clip("good.r3d");
    // The bytes of a default clip, cut short below: after 20 bytes for a broken header, and by the
    // last byte for incomplete contents.
    const std::vector<uint8_t> bytes = RedTestClipBytes({});
    RedTestClipShape wide, tall, longClip, zero;
    wide.width = 16385;
    tall.height = 16385;
    // A frame count this large is refused, while a count of 0 opens, unlike a width of 0.
    longClip.frames = 10000001;
    zero.width = 0;
    struct {
        const char* name;
        std::vector<uint8_t> content; // empty: no file at all
        int32_t status;
    } cases[] = {
        {"missing.r3d", {}, kRedTestNoFile},
        {"magic.r3d", {'P', 'L', 'X', 'R', '3', 'D', 'T', '2', 0, 0, 0, 0}, kRedTestNoMagic},
        {"tiny.r3d", {'P', 'L', 'X'}, kRedTestNoMagic},
        {"header.r3d", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20), kRedTestShort},
        {"items.r3d", std::vector<uint8_t>(bytes.begin(), bytes.end() - 1), kRedTestShort},
        {"wide.r3d", RedTestClipBytes(wide), kRedTestSizeRefused},
        {"tall.r3d", RedTestClipBytes(tall), kRedTestSizeRefused},
        {"long.r3d", RedTestClipBytes(longClip), kRedTestSizeRefused},
        {"zero.r3d", RedTestClipBytes(zero), kRedTestSizeRefused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder / c.name;
        // The missing file is the case without content: nothing may be written for it, or the
        // status would be another one.
        if (!c.content.empty())
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(c.content.data()), std::streamsize(c.content.size()));
        // A new reader for each case, because one whose Open failed cannot be used again.
        REDImport reader;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(reader.Open(path.c_str()));
        // The whole output is compared, so a failed clip prints the one error line and none of the
        // five lines of a good clip.
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "ERROR: loading '" + path + "' (" + std::to_string(c.status) + ")\n");
        EXPECT_EQ(reader.State(), nullptr);
        EXPECT_TRUE(reader.IsFree());
        // The file is fine, but the failed Open has dropped the state that a later Open would
        // need.
        EXPECT_FALSE(reader.Open(good.c_str())); // the reader has no state any more
        reader.SetDecodeScale(2);
        EXPECT_FALSE(reader.SetFrame(1));
        EXPECT_FALSE(reader.DecodeCurrent());
        EXPECT_EQ(reader.GetBuffer(1, nullptr, nullptr, nullptr), nullptr);
        MetaData* record = new MetaData();
        record->IncRef();
        record->IncRef();
        // Metadata has nothing to add, yet it still takes over one of the two references and must
        // release it.
        reader.Metadata(record, "File");
        EXPECT_EQ(record->refCount.load(), 1); // the reader released the one handed over
        // No table may be left under the key, not even an empty one.
        EXPECT_TRUE(record->GetData(nullptr)->FindKeyConst("File").IsNil());
        record->DecRef();
    }
}

TEST_F(REDImportTest, AGoodClipPrintsItsFiveLines) {
    RedTestClipShape shape;
    shape.width = 4096;
    shape.height = 2160;
    shape.frames = 120;
    shape.videoRate = 23.976f;
    shape.timecodeRate = 24;
    shape.startTimecode = "01:00:00:00";
    const std::string path = Clip("print.r3d", shape);
    // Opened directly and not through the helper, which would swallow the very lines under test.
    REDImport reader;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(reader.Open(path.c_str()));
    // Both rates are printed with three decimals, so 24 appears as 24.000.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Resolution                  : 4096 x 2160\n"
                                                      "Video framerate             : 23.976 fps\n"
                                                      "Timecode framerate          : 24.000 fps\n"
                                                      "Number of video frames      : 120\n"
                                                      "Start absolute timecode     : 01:00:00:00\n");
    EXPECT_EQ(reader.width, 4096u);
    EXPECT_EQ(reader.height, 2160u);
    EXPECT_EQ(reader.frameCount, 120);
    EXPECT_FLOAT_EQ(reader.frameRate, 24.0f); // the clip's rate is printed, not taken
    EXPECT_EQ(reader.StartTimecode(), "01:00:00:00");
}

TEST_F(REDImportTest, TheFormatIsKnownByItsNameAndMadeForType3) {
    // The test looks for ".r3d" in any letter case and anywhere in the name, so "a.R3d.bak"
    // matches; "r3d" without the dot does not. A refusal is -1, not 0.
    struct {
        const char* path;
        int32_t answer;
    } cases[] = {{"shot.r3d", 1}, {"SHOT.R3D", 1}, {"a.R3d.bak", 1}, {"shot.mov", -1}, {"r3d", -1}, {"", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(REDImport().IsThisFormat(c.path), c.answer) << c.path;

    // The factory returns a raw pointer that the caller owns.
    std::unique_ptr<VideoFormat> made(NewMovieReader(3));
    ASSERT_NE(dynamic_cast<REDImport*>(made.get()), nullptr);

    // Without a back end the format is unsupported.
    SetRedClipFactoryForTest({});
    const std::string path = Clip("real.r3d");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(made->Open(path.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: loading '" + path + "' (4)\n");
    EXPECT_FALSE(made->SetFrame(0));
}

TEST_F(REDImportTest, MetadataTable) {
    // The rate is rounded to whole frames a second: 23.976 counts as 24, so 48 frames add two
    // seconds. At 25, frame 20 plus 7 is 27, one second and 2 frames, which carries into the next
    // hour. A rate of 0.4 rounds to 0 and gives no time code, but is still reported as FrameRate.
    struct {
        const char* name;
        const char* start; // null: no start time code item
        int rateKind;      // 0 none, 1 float, 2 text
        double rate;
        int32_t frame;
        const char* timeCode; // null: no "TimeCode"
        // 0 is a rate the table can really hold, so a negative number has to stand for a missing
        // one.
        double frameRate;     // -1: no "FrameRate"
    } cases[] = {
        {"one hour at 23.976", "01:00:00:00", 1, 23.976, 48, "01:00:02:00", 23.976},
        {"carry into the next hour", "00:59:59:20", 1, 25, 7, "01:00:00:02", 25},
        {"drop-frame separator", "10:20:30;04", 1, 29.97, 0, "10:20:30:04", 29.97},
        {"short text and rate 0", "1:00", 1, 0, 3, nullptr, 0},
        {"rate rounding to nothing", "01:00:00:00", 1, 0.4, 3, nullptr, 0.4},
        {"non-digits", "0x:00:00:00", 1, 24, 0, nullptr, 24},
        {"rate as text counts as 24", "00:00:00:00", 2, 0, 50, "00:00:02:02", 24},
        {"no rate", "01:00:00:00", 0, 0, 0, nullptr, -1},
        {"no start", nullptr, 1, 24, 0, nullptr, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RedTestClipShape shape;
        // Long enough that frames 48 and 50 are not limited to the last frame, as they would be in
        // the default clip of 10.
        shape.frames = 100;
        // These three go into every clip to show that whole numbers, fractions and text pass
        // through under their own names, whatever becomes of the time code.
        shape.items.push_back({kRedItemInteger, "iso", 800, 0, ""});
        shape.items.push_back({kRedItemFloat, "shutter", 0, 1.0 / 48, ""});
        shape.items.push_back({0, "camera", 0, 0, "A001"});
        if (c.start) shape.items.push_back({0, "start_absolute_timecode", 0, 0, c.start});
        if (c.rateKind == 1) shape.items.push_back({kRedItemFloat, "framerate", 0, c.rate, ""});
        // A rate stored as text is not read as a number: it counts as 24, so frame 50 is two
        // seconds and 2 frames.
        if (c.rateKind == 2) shape.items.push_back({0, "framerate", 0, 0, "fast"});
        // The case's index in the array gives each clip its own file name.
        auto reader = Opened(Clip(std::string("meta") + std::to_string(&c - cases) + ".r3d", shape));
        // Choosing the frame is enough for the time code; no picture has to be decoded before
        // Metadata.
        reader->SetFrame(c.frame);

        MetaData* record = new MetaData();
        record->IncRef();
        record->IncRef();
        reader->Metadata(record, "Camera");
        ASSERT_EQ(record->refCount.load(), 1);
        const ScriptVal& data = *record->GetData("Camera");
        EXPECT_EQ(data.FindKeyConst("iso").ToNumber(), 800);
        EXPECT_DOUBLE_EQ(data.FindKeyConst("shutter").ToNumber(), 1.0 / 48);
        EXPECT_STREQ(data.FindKeyConst("camera").ToString(""), "A001");
        if (c.timeCode)
            EXPECT_STREQ(data.FindKeyConst("TimeCode").ToString(""), c.timeCode);
        else
            EXPECT_TRUE(data.FindKeyConst("TimeCode").IsNil());
        // FrameRate appears only if the clip has both a start time code and a rate, even when the
        // time code itself cannot be worked out.
        if (c.frameRate >= 0)
            EXPECT_DOUBLE_EQ(data.FindKeyConst("FrameRate").ToNumber(-1), c.frameRate);
        else
            EXPECT_TRUE(data.FindKeyConst("FrameRate").IsNil());
        record->DecRef();
    }
}

// Damaged clip files through every operation that reads what the file gave: nothing may crash or
// read outside a buffer (the sanitizer build checks that), and a clip that opens delivers frames.
TEST_F(REDImportTest, MutatedClipFiles) {
    RedTestClipShape items;
    items.width = 96;
    items.height = 54;
    items.frames = 3;
    items.items.push_back({kRedItemInteger, "iso", 800, 0, ""});
    items.items.push_back({kRedItemFloat, "framerate", 0, 23.976, ""});
    items.items.push_back({0, "start_absolute_timecode", 0, 0, "01:00:00:00"});
    items.items.push_back({0, "camera", 0, 0, "A001"});
    RedTestClipShape plain;
    plain.frames = 1;
    plain.startTimecode = "";
    // One clip rich in items and one plain, so the damage also reaches files with little besides
    // the header.
    const std::vector<MutationBytes> fixtures = {RedTestClipBytes(items), RedTestClipBytes(plain)};
    const std::string path = folder / "mutant.r3d";
    MutationLoopOptions options;
    options.name = "RED clip files";
    options.count = UnderAddressSanitizer() ? 25000 : 1000; // the sanitizer checks every read
    RunMutationLoop(options, fixtures, [&](const MutationBytes& mutant) {
        // ASSERT leaves only the lambda, not the test.
        ASSERT_TRUE(WriteMutantFile(path, mutant));
        REDImport reader;
        int32_t format = 0;
        bool opened = false;
        {
            QuietStdout quiet; // the reader's five lines
            format = reader.IsThisFormat(path.c_str());
            if (format == 1) opened = reader.Open(path.c_str());
        }
        // The format is judged by the name alone, so no damage to the contents can change the
        // answer.
        ASSERT_EQ(format, 1);
        reader.SetDecodeScale(3); // a damaged size may be 16384 square
        MetaData* record = new MetaData();
        // Only one reference is taken, and Metadata releases it, so the record must not be touched
        // after that call.
        record->IncRef();
        reader.Metadata(record, "File");
        // A clip that failed to open or has no frames may give -1 as the last entry, and a clip of
        // one frame gives 0 twice; SetFrame has to cope with all of these.
        const int32_t frames[3] = {0, 1, reader.frameCount - 1};
        for (int32_t frame : frames) {
            reader.SetFrame(frame);
            const bool decoded = reader.DecodeCurrent();
            // Asked for even after a failed decode, since that path too must neither crash nor
            // lend a bad pointer.
            uint8_t* pixels = reader.GetBuffer(frame, nullptr, nullptr, nullptr);
            // A picture that scale 3 leaves empty has nothing to decode.
            const bool empty = (reader.width >> 3) == 0 || (reader.height >> 3) == 0;
            // Only an opened clip with frames and a visible picture must deliver; a width of 7,
            // for example, gives 7 >> 3 = 0 and is let off.
            if (opened && reader.frameCount > 0 && !empty) {
                ASSERT_TRUE(decoded);
                ASSERT_NE(pixels, nullptr);
            }
            // The pointer is null whenever nothing was lent, so ReleaseBuffer has to accept null.
            reader.ReleaseBuffer(pixels);
        }
        // Every mutant is written to the same path, and cached frames are found by path: without
        // this, a frame of the previous mutant could be served for the next one.
        FreeRedFrames();
    });
}

} // namespace
