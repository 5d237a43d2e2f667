// The AVI reader: over movies written by FFmpeg, and over the fake services for the depths and
// bitmaps that FFmpeg's decompressor never hands out.
#include "media/metadata/MetaData.h"
#include "media/movies/AVIImport.h"
#include "media/movies/AVIWriter.h"
#include "media/movies/tests/FakeAviFileApi.h"
#include "media/movies/tests/MovieFixtures.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// The movies of these tests share one temporary folder, made before the first test of the suite
// and deleted after the last. The decode thread setting lives outside the readers, so the teardown
// sets it to 0 to keep a test's count from reaching later suites.
class AVIImportFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_Folder = new TempFolder; }
    static void TearDownTestSuite() {
        delete s_Folder;
        s_Folder = nullptr;
        SetAviDecodeThreads(0);
    }
    static std::string Write(const std::string& name, const MovieFixture& fixture) {
        const std::string path = *s_Folder / name;
        std::string error;
        // A function that returns a value cannot use the ASSERT macros, so a failed write is
        // recorded here and the test goes on with the path.
        EXPECT_TRUE(WriteMovieFixture(path, fixture, &error)) << name << ": " << error;
        return path;
    }
    static TempFolder* s_Folder;
};
TempFolder* AVIImportFiles::s_Folder = nullptr;

// The number shown by the current frame, -2 when nothing is decoded.
int ShownNumber(AVIImport& reader) {
    int32_t rowBytes = 0;
    uint32_t width = 0, height = 0;
    uint8_t* pixels = reader.GetBuffer(reader.currentFrame, &rowBytes, &width, &height);
    if (!pixels) return -2;
    // Layout 10 has the bottom row first, as the decompressor delivers it; frames the reader
    // converts itself have layout 9 and the top row first.
    EXPECT_EQ(reader.layoutCode, 10);
    return ReadFrameNumber(pixels, rowBytes, int(width), int(height), reader.bytesPerPixel, true);
}

// Each picture carries its own number, so a seek that lands on a neighbouring frame is caught.
// Codecs whose frames depend on others are the hard part: a jump has to decode from an earlier key
// frame and drop what comes before the target. Six codecs, two thread settings and three orders
// make 36 passes of 40 frames.
TEST_F(AVIImportFiles, EveryFrameIsExactInAnyOrder) {
    struct Case {
        const char* name;
        FixtureCodec codec;
    } cases[] = {
        {"mjpeg", FixtureCodec::Mjpeg},           {"ffv1", FixtureCodec::Ffv1},
        {"x264closed", FixtureCodec::X264Closed}, {"x264open", FixtureCodec::X264OpenGop},
        {"mpeg4", FixtureCodec::Mpeg4BFrames},    {"raw", FixtureCodec::RawBgr24},
    };
    const int frames = 40;
    std::vector<int> forward(frames), backward(frames), shuffled(frames);
    for (int i = 0; i < frames; ++i)
        forward[i] = i, backward[i] = frames - 1 - i, shuffled[i] = i;
    // The fixed seed gives the same order on every run, so a failure can be repeated.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(59));
    for (const Case& c : cases) {
        MovieFixture fixture;
        fixture.codec = c.codec;
        fixture.width = 96;
        fixture.height = 64;
        fixture.frames = frames;
        const std::string path = Write(std::string(c.name) + ".avi", fixture);
        for (int threads : {1, 0}) {
            SetAviDecodeThreads(threads);
            for (const std::vector<int>* order : {&shuffled, &forward, &backward}) {
                // A new reader for each order, so that no decoder state or position is left from
                // the pass before.
                AVIImport reader;
                ASSERT_TRUE(reader.Open(path.c_str())) << c.name;
                EXPECT_EQ(reader.frameCount, frames);
                EXPECT_EQ(reader.width, 96u);
                EXPECT_FLOAT_EQ(reader.frameRate, 25.0f);
                for (int n : *order) {
                    reader.SetFrame(n);
                    ASSERT_TRUE(reader.DecodeCurrent());
                    ASSERT_EQ(ShownNumber(reader), n) << c.name << " threads " << threads;
                }
            }
        }
    }
}

// SetFrame returns whether the current frame changed, not whether the number was in range. Numbers
// outside the movie are moved to its nearest end.
TEST_F(AVIImportFiles, SetFrameClampsToTheMovie) {
    MovieFixture fixture;
    fixture.frames = 1;
    AVIImport one;
    ASSERT_TRUE(one.Open(Write("one.avi", fixture).c_str()));
    EXPECT_EQ(one.frameCount, 1);
    EXPECT_FALSE(one.SetFrame(0)); // already current after Open
    // With a single frame each of these lands on 0, which is already current, so the answer is
    // false.
    for (int frame : {-5, 1, 7, 1000}) {
        EXPECT_FALSE(one.SetFrame(frame)) << frame;
        EXPECT_EQ(one.currentFrame, 0);
    }
    ASSERT_TRUE(one.DecodeCurrent());
    EXPECT_EQ(ShownNumber(one), 0);

    fixture.frames = 6;
    AVIImport six;
    ASSERT_TRUE(six.Open(Write("six.avi", fixture).c_str()));
    // 16 is clamped to 5, the last of six frames. That moves the position from 0, so the answer is
    // true, and asking for 5 again changes nothing.
    EXPECT_TRUE(six.SetFrame(6 + 10));
    EXPECT_EQ(six.currentFrame, 5);
    EXPECT_FALSE(six.SetFrame(5));
    EXPECT_TRUE(six.SetFrame(-5));
    EXPECT_EQ(six.currentFrame, 0);
    // Nothing is decoded until DecodeCurrent.
    EXPECT_EQ(six.GetBuffer(0, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(AVIImportFiles, IsThisFormatAnswers) {
    MovieFixture fixture;
    fixture.frames = 3;
    const std::string avi = Write("probe.avi", fixture);
    fixture.container = "mov";
    const std::string mov = Write("a-mov.avi", fixture);
    const std::string random = s_Folder->Write("random.avi", std::string(5000, '\x11'));
    fixture.container = "avi";
    const std::string unknown = Write("unknown-codec.avi", fixture);
    // Without a replaced tag the file would stay a readable movie and the -1 case would test
    // nothing, so the test stops here.
    ASSERT_GT(PatchFourCC(unknown, "MJPG", "QQ9Z"), 0);
    struct {
        const std::string& path;
        int32_t answer;
    } cases[] = {{avi, 1}, {mov, 0}, {random, 0}, {unknown, -1}};
    for (const auto& c : cases) {
        AVIImport probe;
        EXPECT_EQ(probe.IsThisFormat(c.path.c_str()), c.answer) << c.path;
        AVIImport reader;
        EXPECT_EQ(reader.Open(c.path.c_str()), c.answer == 1) << c.path;
    }
}

// The reader is never opened, yet Metadata has to release the reference it was handed. Two are
// taken here and only the test's own may be left.
TEST_F(AVIImportFiles, MetadataKeepsTheReferenceCount) {
    MetaData* record = new MetaData;
    record->IncRef(); // the test's own
    AVIImport reader;
    record->IncRef(); // the reference handed over with the call
    reader.Metadata(record, "File");
    EXPECT_EQ(record->refCount.load(), 1);
    record->DecRef();
}

// ---- over the fake services -------------------------------------------------------------

TEST(AVIImportFake, NegotiatesDownToWhatTheDecompressorTakes) {
    // Depths are tried from the highest down until the decompressor accepts one. A 16-bit stream
    // is still asked for 24 first, and 32 is tried only when the stream itself has that depth.
    struct {
        uint16_t streamDepth;
        std::vector<int> asked;
    } cases[] = {{24, {24, 16}}, {16, {24, 16}}, {32, {32, 24, 16}}};
    for (const auto& c : cases) {
        FakeAviFileApi fake;
        fake.streamDepth = c.streamDepth;
        fake.acceptedDepths = {16};
        AVIImport reader;
        ASSERT_TRUE(reader.Open("any.avi"));
        EXPECT_EQ(fake.requestedDepths, c.asked);
        // This is the size of the negotiated pixel. Decoding a 16-bit frame widens it to 3 bytes,
        // as a later test shows.
        EXPECT_EQ(reader.bytesPerPixel, 2);
        // The fake adds to this list, so it is emptied to see the probe's own requests, which must
        // be the same as those of Open.
        fake.requestedDepths.clear();
        AVIImport probe;
        EXPECT_EQ(probe.IsThisFormat("any.avi"), 1);
        EXPECT_EQ(fake.requestedDepths, c.asked);
    }
    // No depth at all: -1 from the probe and false from Open; the probe keeps nothing open.
    FakeAviFileApi fake;
    fake.acceptedDepths = {};
    {
        // The inner scope destroys the probe and the reader before the last handle count, while
        // the fake they call is still alive.
        AVIImport probe;
        EXPECT_EQ(probe.IsThisFormat("any.avi"), -1);
        EXPECT_EQ(fake.liveHandles, 0);
        EXPECT_EQ(fake.requestedDepths, (std::vector<int>{24, 16, 8}));
        AVIImport reader;
        EXPECT_FALSE(reader.Open("any.avi"));
        EXPECT_FALSE(reader.DecodeCurrent());
    }
    EXPECT_EQ(fake.liveHandles, 0);
}

// An empty or oversized picture is refused before any depth is negotiated, and the file is closed
// again. 70000x2 is small in area but too long on one side; 40000x40000 would take 4.8 billion
// bytes at 24 bits, more than 32 bits can count.
TEST(AVIImportFake, SizesBeyondTheLimitOpenNothing) {
    struct {
        uint32_t width, height;
    } cases[] = {{0, 10}, {10, 0}, {70000, 2}, {40000, 40000}};
    for (const auto& c : cases) {
        FakeAviFileApi fake;
        fake.info.width = c.width;
        fake.info.height = c.height;
        AVIImport probe;
        EXPECT_EQ(probe.IsThisFormat("big.avi"), 0) << c.width << "x" << c.height;
        AVIImport reader;
        EXPECT_FALSE(reader.Open("big.avi"));
        EXPECT_TRUE(fake.requestedDepths.empty());
        EXPECT_EQ(fake.liveHandles, 0);
    }
}

// Pixel (x, y) of the converted top-down buffer.
const uint8_t* Converted(AVIImport& reader, uint32_t x, uint32_t y) {
    int32_t rowBytes = 0;
    uint8_t* pixels = reader.GetBuffer(0, &rowBytes, nullptr, nullptr);
    // Converted rows are packed with no padding, unlike bitmap rows, which are padded to 4 bytes:
    // 3 pixels take 9 bytes here, not 12.
    EXPECT_EQ(rowBytes, int32_t(reader.width) * 3);
    return pixels ? pixels + size_t(rowBytes) * y + 3 * x : nullptr;
}

// The words hold 5 bits each of blue, green and red from the low end up. The expected bytes come
// from shifting a value left by 3 and filling the low bits with its top ones: 7 gives 56 + 1 = 57,
// 16 gives 128 + 4 = 132, and 31 gives 255.
TEST(AVIImportFake, SixteenBitFramesAreWidenedTopDown) {
    FakeAviFileApi fake;
    fake.info.width = 3; // 6 bytes of pixels per row, padded to 8
    fake.info.height = 2;
    fake.acceptedDepths = {16};
    fake.makeFrame = [](int32_t, int bits) {
        std::vector<uint8_t> bitmap = FakeAviFileApi::Bitmap(3, 2, bits);
        // Rows start after the 40-byte header and are 8 bytes apart, low byte first: row 1, x 2 is
        // at 40 + 8 + 4 = 52.
        auto put = [&](int row, int x, uint16_t word) {
            bitmap[40 + 8 * row + 2 * x] = uint8_t(word);
            bitmap[40 + 8 * row + 2 * x + 1] = uint8_t(word >> 8);
        };
        put(0, 0, 31 | 1 << 5 | 0 << 10); // bottom row: blue 31, green 1, red 0
        put(0, 2, 16 << 10);
        bitmap[40 + 6] = bitmap[40 + 7] = 0xFF; // padding, never read as a pixel
        put(1, 0, 1 | 31 << 10);                // top row
        put(1, 2, 7 << 5);
        return bitmap;
    };
    AVIImport reader;
    ASSERT_TRUE(reader.Open("sixteen.avi"));
    ASSERT_TRUE(reader.DecodeCurrent());
    EXPECT_EQ(reader.layoutCode, 9);
    EXPECT_EQ(reader.bytesPerPixel, 3);
    struct {
        uint32_t x, y;
        uint8_t blue, green, red;
    } cases[] = {
        {0, 0, 8, 0, 255}, // the source's top row comes first
        {2, 0, 0, 57, 0},  // 7 -> 57
        {0, 1, 255, 8, 0}, // 31 -> 255, 1 -> 8
        {1, 1, 0, 0, 0},   // nothing of the padding
        {2, 1, 0, 0, 132}, // 16 -> 132
    };
    for (const auto& c : cases) {
        const uint8_t* pixel = Converted(reader, c.x, c.y);
        ASSERT_TRUE(pixel);
        EXPECT_EQ(pixel[0], c.blue) << c.x << "," << c.y;
        EXPECT_EQ(pixel[1], c.green) << c.x << "," << c.y;
        EXPECT_EQ(pixel[2], c.red) << c.x << "," << c.y;
    }
}

// Each byte of a row is an index into 256 palette entries of 4 bytes, stored blue, green, red and
// an unused byte. The palette follows the 40-byte header, so the rows start at 40 + 1024 = 1064.
TEST(AVIImportFake, EightBitFramesGoThroughThePalette) {
    FakeAviFileApi fake;
    fake.info.width = 5; // padded to 8 bytes
    fake.info.height = 2;
    fake.acceptedDepths = {8};
    fake.makeFrame = [](int32_t, int bits) {
        std::vector<uint8_t> bitmap = FakeAviFileApi::Bitmap(5, 2, bits, 1024);
        uint8_t* palette = bitmap.data() + 40;
        palette[4 * 200 + 0] = 10, palette[4 * 200 + 1] = 20, palette[4 * 200 + 2] = 30;
        palette[4 * 7 + 0] = 1, palette[4 * 7 + 1] = 2, palette[4 * 7 + 2] = 3;
        uint8_t* rows = palette + 1024;
        // The first stored row is the bottom one, so this pixel is read back below at (4, 1), and
        // the one at the start of the second row at (0, 0).
        rows[4] = 200;   // bottom row, x = 4
        rows[8 + 0] = 7; // top row, x = 0
        rows[5] = 200;   // padding of the bottom row
        return bitmap;
    };
    AVIImport reader;
    ASSERT_TRUE(reader.Open("palette.avi"));
    ASSERT_TRUE(reader.DecodeCurrent());
    EXPECT_EQ(reader.layoutCode, 9);
    const uint8_t* top = Converted(reader, 0, 0);
    const uint8_t* bottom = Converted(reader, 4, 1);
    ASSERT_TRUE(top && bottom);
    EXPECT_EQ(std::vector<uint8_t>(top, top + 3), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(std::vector<uint8_t>(bottom, bottom + 3), (std::vector<uint8_t>{10, 20, 30}));
}

// A bitmap too short for its header, palette and rows must never be read past its end.
// DecodeCurrent still returns true, and the failure shows only as a null buffer. At 4x2 the 16-bit
// rows need 16 bytes and the 24-bit rows 24, so the cases with 15 and 23 are one byte short.
TEST(AVIImportFake, ShortBitmapsDecodeNothing) {
    struct {
        int bits;
        size_t keep; // bytes of the full bitmap handed out
    } cases[] = {
        {8, 40 + 1024 + 8 - 1},                               // palette and all but one byte of the rows
        {8, 40 + 500},                                        // not even the palette
        {16, 40 + 8 + 7},       {24, 40 + 12 + 11}, {16, 20}, // not even the header
    };
    for (const auto& c : cases) {
        FakeAviFileApi fake;
        fake.info.width = 4;
        fake.info.height = 2;
        fake.acceptedDepths = {c.bits};
        fake.streamDepth = uint16_t(c.bits);
        const size_t keep = c.keep;
        fake.makeFrame = [keep](int32_t, int bits) {
            std::vector<uint8_t> bitmap = FakeAviFileApi::Bitmap(4, 2, bits, bits == 8 ? 1024 : 0);
            // The bitmap is built whole and then cut, so its header still describes the full
            // picture.
            bitmap.resize(keep);
            return bitmap;
        };
        AVIImport reader;
        ASSERT_TRUE(reader.Open("short.avi"));
        EXPECT_TRUE(reader.DecodeCurrent());
        EXPECT_EQ(reader.GetBuffer(0, nullptr, nullptr, nullptr), nullptr) << c.bits << " bits, " << c.keep;
    }
}

// Frames of 24 bits are handed out as they came, padding included, from where the header says it
// ends. A header size of 0 counts as the usual 40, and 44 moves the pixels 4 bytes further.
TEST(AVIImportFake, UnconvertedFramesStartAfterTheirHeader) {
    FakeAviFileApi fake;
    fake.info.width = 3; // 9 bytes, padded to 12
    fake.info.height = 2;
    // Long enough for frame 2 to exist, as SetFrame would clamp it otherwise.
    fake.length = 4;
    const uint32_t headerSizes[] = {0, 40, 44};
    for (uint32_t headerSize : headerSizes) {
        fake.makeFrame = [headerSize](int32_t position, int bits) {
            std::vector<uint8_t> bitmap =
                FakeAviFileApi::Bitmap(3, 2, bits, headerSize > 40 ? headerSize - 40 : 0);
            // The header's first field is its own size, which the reader goes by to find the
            // pixels.
            std::memcpy(bitmap.data(), &headerSize, 4);
            // Marks the first pixel byte with the frame's position plus one, so frame 2 must show
            // 3. A wrong offset would read some other byte.
            bitmap[std::max<uint32_t>(headerSize, 40)] = uint8_t(position + 1);
            return bitmap;
        };
        AVIImport reader;
        ASSERT_TRUE(reader.Open("plain.avi"));
        reader.SetFrame(2);
        ASSERT_TRUE(reader.DecodeCurrent());
        EXPECT_EQ(fake.framesAsked.back(), 2); // the stream start is not added
        int32_t rowBytes = 0;
        uint32_t width = 0, height = 0;
        uint8_t* pixels = reader.GetBuffer(0, &rowBytes, &width, &height);
        ASSERT_TRUE(pixels) << headerSize;
        EXPECT_EQ(rowBytes, 12);
        EXPECT_EQ(width, 3u);
        EXPECT_EQ(height, 2u);
        EXPECT_EQ(pixels[0], 3) << headerSize;
        EXPECT_EQ(reader.layoutCode, 10);
    }
}

// Readers and writers share one count of users of the AVI library: the first one made starts it,
// the last one deleted shuts it down, and a later one starts it again.
TEST(AVIImportFake, LibraryLivesWhileAReaderOrWriterDoes) {
    FakeAviFileApi fake;
    auto* reader = new AVIImport;
    auto* writer = new AVIWriter;
    EXPECT_EQ(fake.inits, 1);
    delete reader;
    EXPECT_EQ(fake.exits, 0);
    delete writer;
    EXPECT_EQ(fake.exits, 1);
    AVIImport again;
    EXPECT_EQ(fake.inits, 2);
}

} // namespace
