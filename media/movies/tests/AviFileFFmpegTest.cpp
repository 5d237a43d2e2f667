// The AVI file services on FFmpeg, over movies that the tests write themselves.
#include "media/movies/AviFileApi.h"
#include "media/movies/tests/MovieFixtures.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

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
struct OpenedMovie {
    FilePtr file;
    StreamPtr stream;
    DecoderPtr decoder;
    AviFileInfo info;

    explicit OpenedMovie(const std::string& path, uint16_t bits = 24) {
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

TEST_F(AviFileFFmpeg, FileAndStreamDescription) {
    MovieFixture fixture;
    fixture.codec = FixtureCodec::Mjpeg;
    fixture.width = 80;
    fixture.height = 48;
    fixture.frames = 5;
    fixture.fpsNum = 24000;
    fixture.fpsDen = 1001;
    OpenedMovie movie(Write("described.avi", fixture));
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
    OpenedMovie wide(*s_Folder / "described.avi", 32);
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
    OpenedMovie patched(unknown);
    EXPECT_TRUE(patched.stream);
    EXPECT_FALSE(patched.decoder);

    // A decompressor delivers 32 or 24 bits only.
    const std::string readable = Write("readable.avi", fixture);
    for (uint16_t bits : {16, 8})
        EXPECT_FALSE(OpenedMovie(readable, bits).decoder) << bits;
    OpenedMovie movie(readable);
    ASSERT_TRUE(movie.decoder);
    // Outside the movie, nothing.
    EXPECT_EQ(movie.Number(-1), -2);
    EXPECT_EQ(movie.Number(3), -2);
    EXPECT_EQ(movie.Number(2), 2);
}

// A new movie never goes through a link planted at its name (movies go to shared folders): the
// create is refused and the file the link names stays as it was.
TEST_F(AviFileFFmpeg, ALinkAtANewMoviesNameIsRefused) {
    const std::string sentinel = s_Folder->Write("sentinel", "kept");
    const std::string linked = *s_Folder / "linked.avi";
    ASSERT_EQ(symlink(sentinel.c_str(), linked.c_str()), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(FilePtr(GetAviFileApi().FileOpen(linked.c_str(), kAviOpenCreate)), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("is a symbolic link"), std::string::npos);
    EXPECT_EQ(ReadText(sentinel), "kept");
    struct stat status {};
    EXPECT_EQ(lstat(linked.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
}

TEST_F(AviFileFFmpeg, FramesOfAnotherSizeAreScaledIntoTheBitmap) {
    MovieFixture fixture;
    fixture.width = 64;
    fixture.height = 48;
    fixture.frames = 2;
    const std::string path = Write("resized.avi", fixture);
    // The stream format says 32 x 24 or 96 x 72; the frames inside are 64 x 48.
    for (int32_t scaled : {32, 96}) {
        std::string bytes;
        {
            std::ifstream in(path, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const size_t strf = bytes.find("strf");
        ASSERT_NE(strf, std::string::npos);
        const int32_t size[2] = {scaled, scaled * 3 / 4};
        std::memcpy(&bytes[strf + 12], size, sizeof size);
        const std::string patched = *s_Folder / ("resized" + std::to_string(scaled) + ".avi");
        std::ofstream(patched, std::ios::binary) << bytes;
        OpenedMovie movie(patched);
        ASSERT_TRUE(movie.decoder);
        ASSERT_EQ(movie.info.width, uint32_t(scaled));
        // Smaller: the number shows at the smaller size. Larger: MJPEG's decoder takes the
        // header's height for two fields and may deliver nothing, but what comes is the header's size.
        if (scaled == 32) {
            EXPECT_EQ(movie.Number(1), 1);
        }
        for (int n : {0, 1})
            movie.Number(n);
    }
}

TEST_F(AviFileFFmpeg, NarrowPicturesStayInsideTheBitmap) {
    // The converters write whole groups of pixels; rows of these widths end inside a group.
    struct {
        FixtureCodec codec;
        int width, height;
    } cases[] = {{FixtureCodec::Mjpeg, 33, 32}, {FixtureCodec::Ffv1, 1, 48}, {FixtureCodec::Ffv1, 5, 8}};
    for (const auto& c : cases) {
        MovieFixture fixture;
        fixture.codec = c.codec;
        fixture.width = c.width;
        fixture.height = c.height;
        fixture.frames = 4;
        OpenedMovie movie(Write("narrow" + std::to_string(c.width) + ".avi", fixture));
        ASSERT_TRUE(movie.decoder) << c.width;
        for (int n : {3, 0, 1, 2}) {
            const int shown = movie.Number(n);
            if (c.width >= 32) {
                EXPECT_EQ(shown, n) << c.width;
            } else {
                EXPECT_NE(shown, -2) << c.width;
            }
        }
    }
}

TEST_F(AviFileFFmpeg, NamesAreOnlyFileNames) {
    MovieFixture fixture;
    fixture.frames = 2;
    // libavformat would take these as protocols if it ever saw the name.
    const std::string path = Write("plain.avi", fixture);
    for (const char* name : {"concat:a|b.avi", "file:x.avi"}) {
        const std::string odd = *s_Folder / name;
        std::filesystem::copy_file(path, odd);
        OpenedMovie movie(odd);
        ASSERT_TRUE(movie.decoder) << name;
        EXPECT_EQ(movie.Number(1), 1);
    }
}

TEST_F(AviFileFFmpeg, HandlerWithoutAnEncoderMakesNoStream) {
    AviFileApi& api = GetAviFileApi();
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
