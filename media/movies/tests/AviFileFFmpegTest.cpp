// The AVI file services on FFmpeg, over movies that the tests write themselves.
#include "media/movies/AviFileApi.h"
#include "media/movies/tests/MovieFixtures.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

namespace {

struct FileCloser {
    void operator()(AviFile* file) const { GetAviFileApi().FileRelease(file); }
};
struct StreamCloser {
    void operator()(AviStream* stream) const { GetAviFileApi().StreamRelease(stream); }
};
struct DecoderCloser {
    void operator()(AviFrameDecoder* decoder) const { GetAviFileApi().GetFrameClose(decoder); }
};
using FilePtr = std::unique_ptr<AviFile, FileCloser>;
using StreamPtr = std::unique_ptr<AviStream, StreamCloser>;
using DecoderPtr = std::unique_ptr<AviFrameDecoder, DecoderCloser>;

BitmapHeader Request(uint16_t bits) {
    BitmapHeader request;
    request.bitCount = bits;
    return request;
}

// An open movie with its first video stream and a 24-bit decompressor.
struct OpenMovie {
    FilePtr file;
    StreamPtr stream;
    DecoderPtr decoder;
    AviFileInfo info;

    explicit OpenMovie(const std::string& path, uint16_t bits = 24) {
        AviFileApi& api = GetAviFileApi();
        file.reset(api.FileOpen(path.c_str(), kAviOpenRead));
        if (!file) return;
        api.FileInfo(file.get(), info);
        stream.reset(api.FileGetStream(file.get(), kAviStreamTypeVideo, 0));
        if (stream) decoder.reset(api.GetFrameOpen(stream.get(), Request(bits)));
    }
    // The number that frame n shows, -1 when it is unreadable, -2 when no frame came.
    int Number(int n, int bytesPerPixel = 3) {
        size_t bytes = 0;
        const uint8_t* bitmap = GetAviFileApi().GetFrame(decoder.get(), n, &bytes);
        if (!bitmap) return -2;
        const int rowBytes = (int(info.width) * bytesPerPixel + 3) & ~3;
        EXPECT_EQ(bytes, sizeof(BitmapHeader) + size_t(rowBytes) * info.height);
        return ReadFrameNumber(bitmap + sizeof(BitmapHeader), rowBytes, int(info.width), int(info.height),
                               bytesPerPixel, true);
    }
};

class AviFileFFmpeg : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        GetAviFileApi().LibraryInit();
        s_Folder = new TempFolder;
    }
    static void TearDownTestSuite() {
        delete s_Folder;
        s_Folder = nullptr;
        SetAviDecodeThreads(0);
    }
    static std::string Write(const std::string& name, const MovieFixture& fixture) {
        const std::string path = *s_Folder / name;
        std::string error;
        EXPECT_TRUE(WriteMovieFixture(path, fixture, &error)) << name << ": " << error;
        return path;
    }
    static TempFolder* s_Folder;
};
TempFolder* AviFileFFmpeg::s_Folder = nullptr;

TEST_F(AviFileFFmpeg, EveryFrameIsExactInAnyOrder) {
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
                OpenMovie movie(path);
                ASSERT_TRUE(movie.decoder) << c.name;
                EXPECT_EQ(movie.info.length, uint32_t(frames)) << c.name;
                for (int n : *order)
                    ASSERT_EQ(movie.Number(n), n) << c.name << " threads " << threads;
                // The frame already held comes back as it is.
                const int last = order->back();
                EXPECT_EQ(movie.Number(last), last);
            }
        }
    }
}

TEST_F(AviFileFFmpeg, FileAndStreamDescription) {
    MovieFixture fixture;
    fixture.codec = FixtureCodec::Mjpeg;
    fixture.width = 80;
    fixture.height = 48;
    fixture.frames = 5;
    fixture.fpsNum = 24000;
    fixture.fpsDen = 1001;
    OpenMovie movie(Write("described.avi", fixture));
    ASSERT_TRUE(movie.stream);
    EXPECT_EQ(movie.info.width, 80u);
    EXPECT_EQ(movie.info.height, 48u);
    EXPECT_EQ(movie.info.rate, 24000u);
    EXPECT_EQ(movie.info.scale, 1001u);
    EXPECT_EQ(movie.info.length, 5u);
    AviFileApi& api = GetAviFileApi();
    EXPECT_EQ(api.StreamStart(movie.stream.get()), 0);
    EXPECT_EQ(api.StreamLength(movie.stream.get()), 5);
    int32_t size = 0;
    ASSERT_TRUE(api.StreamReadFormat(movie.stream.get(), 0, nullptr, &size));
    ASSERT_EQ(size, 40);
    BitmapHeader format;
    ASSERT_TRUE(api.StreamReadFormat(movie.stream.get(), 0, &format, &size));
    EXPECT_EQ(format.width, 80);
    EXPECT_EQ(format.height, 48);
    EXPECT_EQ(format.compression, AviFourCC('M', 'J', 'P', 'G'));
    // 32-bit bitmaps, rows of four bytes per pixel.
    OpenMovie wide(*s_Folder / "described.avi", 32);
    ASSERT_TRUE(wide.decoder);
    EXPECT_EQ(wide.Number(3, 4), 3);
}

TEST_F(AviFileFFmpeg, RefusesWhatItCannotRead) {
    AviFileApi& api = GetAviFileApi();
    MovieFixture fixture;
    fixture.frames = 3;
    // A movie of another kind under an AVI name, random bytes, a missing file.
    fixture.container = "mov";
    const std::string mov = Write("movie-of-another-kind.avi", fixture);
    const std::string random = s_Folder->Write("random.avi", std::string(4096, '\x5a'));
    for (const std::string& path : {mov, random, *s_Folder / "missing.avi"})
        EXPECT_EQ(FilePtr(api.FileOpen(path.c_str(), kAviOpenRead)), nullptr) << path;

    // A codec tag without a decoder: the file and stream open, no decompressor does.
    fixture.container = "avi";
    const std::string unknown = Write("unknown.avi", fixture);
    ASSERT_GT(PatchFourCC(unknown, "MJPG", "QQ9Z"), 0);
    OpenMovie patched(unknown);
    EXPECT_TRUE(patched.stream);
    EXPECT_FALSE(patched.decoder);

    // A decompressor delivers 32 or 24 bits only.
    const std::string readable = Write("readable.avi", fixture);
    for (uint16_t bits : {16, 8})
        EXPECT_FALSE(OpenMovie(readable, bits).decoder) << bits;
    OpenMovie movie(readable);
    ASSERT_TRUE(movie.decoder);
    // Outside the movie, nothing.
    EXPECT_EQ(movie.Number(-1), -2);
    EXPECT_EQ(movie.Number(3), -2);
    EXPECT_EQ(movie.Number(2), 2);
}

TEST_F(AviFileFFmpeg, NamesAreOnlyFileNames) {
    MovieFixture fixture;
    fixture.frames = 2;
    // libavformat would take these as protocols if it ever saw the name.
    const std::string path = Write("plain.avi", fixture);
    for (const char* name : {"concat:a|b.avi", "file:x.avi"}) {
        const std::string odd = *s_Folder / name;
        std::filesystem::copy_file(path, odd);
        OpenMovie movie(odd);
        ASSERT_TRUE(movie.decoder) << name;
        EXPECT_EQ(movie.Number(1), 1);
    }
}

// Writes frames through the services as the AVI writer does: a described stream, its options,
// the compressed stream, its format, then bottom-up 24-bit samples.
struct WrittenMovie {
    bool ok = false;
    std::vector<std::vector<uint8_t>> samples;
};

WrittenMovie WriteThroughServices(const std::string& path, int width, int height, int frames,
                                  uint32_t handler, uint32_t scale, uint32_t rate) {
    AviFileApi& api = GetAviFileApi();
    WrittenMovie written;
    FilePtr file(api.FileOpen(path.c_str(), kAviOpenCreate));
    if (!file) return written;
    AviStreamInfo info;
    info.type = kAviStreamTypeVideo;
    info.scale = scale;
    info.rate = rate;
    StreamPtr source(api.FileCreateStream(file.get(), info));
    AviCompressOptions options;
    options.handler = handler;
    options.quality = 9000;
    StreamPtr compressed(source ? api.MakeCompressedStream(source.get(), options) : nullptr);
    if (!compressed) return written;
    BitmapHeader format;
    format.width = width;
    format.height = height;
    format.bitCount = 24;
    format.sizeImage = uint32_t(width * 3 * height);
    if (!api.StreamSetFormat(compressed.get(), 0, &format, sizeof format)) return written;
    const int pitch = width * 3;
    for (int n = 0; n < frames; ++n) {
        std::vector<uint8_t> topDown(size_t(pitch) * height), bottomUp(topDown.size());
        DrawFixtureFrame(topDown.data(), pitch, width, height, n);
        for (int y = 0; y < height; ++y) // a marker column that only lossless coding keeps exactly
            topDown[size_t(pitch) * y + size_t(pitch - 1)] = uint8_t(y * 7 + n);
        for (int y = 0; y < height; ++y)
            std::memcpy(&bottomUp[size_t(pitch) * (height - 1 - y)], &topDown[size_t(pitch) * y],
                        size_t(pitch));
        if (!api.StreamWrite(compressed.get(), n, 1, bottomUp.data(), int32_t(bottomUp.size()), 0))
            return written;
        written.samples.push_back(std::move(bottomUp));
    }
    source.reset();
    compressed.reset(); // flushes the encoder and ends the file
    written.ok = true;
    return written;
}

TEST_F(AviFileFFmpeg, UncompressedWritesReadBackExactly) {
    for (int width : {33, 64}) {
        const std::string path = *s_Folder / ("raw" + std::to_string(width) + ".avi");
        const int height = 20, frames = 10;
        WrittenMovie written = WriteThroughServices(path, width, height, frames, 0, 41, 1000);
        ASSERT_TRUE(written.ok);
        OpenMovie movie(path);
        ASSERT_TRUE(movie.decoder);
        EXPECT_EQ(movie.info.length, uint32_t(frames));
        EXPECT_EQ(movie.info.scale, 41u);
        EXPECT_EQ(movie.info.rate, 1000u);
        const size_t rowBytes = (size_t(width) * 3 + 3) & ~size_t(3);
        for (int n = 0; n < frames; ++n) {
            size_t bytes = 0;
            const uint8_t* bitmap = GetAviFileApi().GetFrame(movie.decoder.get(), n, &bytes);
            ASSERT_TRUE(bitmap);
            for (int y = 0; y < height; ++y)
                ASSERT_EQ(std::memcmp(bitmap + 40 + rowBytes * y, &written.samples[n][size_t(width) * 3 * y],
                                      size_t(width) * 3),
                          0)
                    << "width " << width << " frame " << n << " row " << y;
        }
    }
}

TEST_F(AviFileFFmpeg, HandlerPicksTheEncoder) {
    AviFileApi& api = GetAviFileApi();
    const std::string path = *s_Folder / "handler.avi";
    ASSERT_TRUE(WriteThroughServices(path, 64, 48, 4, AviFourCC('M', 'J', 'P', 'G'), 40, 1000).ok);
    OpenMovie movie(path);
    ASSERT_TRUE(movie.stream);
    BitmapHeader format;
    int32_t size = sizeof format;
    ASSERT_TRUE(api.StreamReadFormat(movie.stream.get(), 0, &format, &size));
    EXPECT_EQ(format.compression, AviFourCC('M', 'J', 'P', 'G'));
    EXPECT_EQ(movie.Number(3), 3);
    // A handler without an encoder makes no compressed stream.
    FilePtr file(api.FileOpen((*s_Folder / "none.avi").c_str(), kAviOpenCreate));
    AviStreamInfo info;
    info.type = kAviStreamTypeVideo;
    info.scale = 1;
    info.rate = 25;
    StreamPtr source(api.FileCreateStream(file.get(), info));
    AviCompressOptions options;
    options.handler = AviFourCC('Q', 'Q', '9', 'Z');
    EXPECT_EQ(StreamPtr(api.MakeCompressedStream(source.get(), options)), nullptr);
}

} // namespace
