// The AVI writer: what it asks of the services (through the fake), and movies it writes with
// FFmpeg read back by libavformat and by the AVI reader.
#include "media/movies/AVIImport.h"
#include "media/movies/AVIWriter.h"
#include "media/movies/tests/FakeAviFileApi.h"
#include "script/testing/TempFolder.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// An RGBA picture, top row first, whose top row is red.
struct RgbaPicture {
    uint32_t width, height;
    std::vector<uint8_t> pixels;
    // The red top row shows whether a picture was turned upside down. The other pixels vary with
    // x, y and the seed, so swapped channels or frames show as well: with seed 40, the pixel at
    // (1, 1) is 45, 9, 42.
    RgbaPicture(uint32_t w, uint32_t h, int seed) : width(w), height(h), pixels(size_t(w) * h * 4) {
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                uint8_t* p = &pixels[(size_t(y) * w + x) * 4];
                p[0] = y == 0 ? 255 : uint8_t(x * 5 + seed);
                p[1] = y == 0 ? 0 : uint8_t(y * 9);
                p[2] = y == 0 ? 0 : uint8_t(x + y + seed);
                p[3] = 255;
            }
    }
    // The result points into this picture's pixels, so the picture has to outlive its use.
    PixelBuf Buf() {
        PixelBuf buf;
        buf.data = pixels.data();
        buf.rowBytes = width * 4;
        buf.width = width;
        buf.height = int32_t(height);
        buf.depth = 8;
        buf.channels = 4;
        buf.kind = kSampleUnsigned;
        buf.layout = kLayoutTopFirst | kLayoutRedFirst;
        return buf;
    }
};

// The options requester is global. The destructor removes it even when an assertion leaves the
// test early, so the next test starts without one.
struct Requester {
    explicit Requester(AviOptionsRequester requester) { SetAviOptionsRequester(std::move(requester)); }
    ~Requester() { SetAviOptionsRequester(nullptr); }
};

// A frame lasts scale / rate seconds, with the rate fixed at 1000, so the scale is 1000 / fps cut
// to a whole number and at least 1: 24 gives 41.67 and so 41, while 2000 gives 0.5 and so 1.
TEST(AVIWriterFake, DescribesTheStream) {
    struct {
        double fps;
        uint32_t scale;
    } cases[] = {{25, 40}, {24, 41}, {29.97, 33}, {2000, 1}};
    for (const auto& c : cases) {
        FakeAviFileApi fake;
        AVIWriter writer;
        ASSERT_TRUE(writer.Open("out.avi"));
        ASSERT_TRUE(writer.SetFormat(20, 10, c.fps));
        ASSERT_EQ(fake.createdStreams.size(), 1u);
        const AviStreamInfo& info = fake.createdStreams[0];
        EXPECT_EQ(info.scale, c.scale) << c.fps;
        EXPECT_EQ(info.rate, 1000u);
        EXPECT_EQ(info.quality, 9000u);
        // Three bytes per pixel: 20 * 3 * 10 = 600, the same as sizeImage below.
        EXPECT_EQ(info.suggestedBufferSize, 20u * 3 * 10);
        EXPECT_EQ(info.type, kAviStreamTypeVideo);
        EXPECT_EQ(info.handler, AviFourCC('D', 'I', 'B', ' '));
        EXPECT_EQ(info.frame.right, 20);
        EXPECT_EQ(info.frame.bottom, 10);
        EXPECT_STREQ(info.name, "Video Stream");
        // The preset that the options requester is shown, and the format the stream gets.
        EXPECT_EQ(fake.compressedWith.handler, 0u);
        EXPECT_EQ(fake.compressedWith.keyFrameEvery, 1u);
        EXPECT_EQ(fake.compressedWith.quality, 9000u);
        EXPECT_EQ(fake.compressedWith.flags, 12u);
        EXPECT_EQ(fake.formatSet.bitCount, 24);
        EXPECT_EQ(fake.formatSet.sizeImage, 600u);
    }
}

TEST(AVIWriterFake, RefusesRatesThatTimeNothing) {
    FakeAviFileApi fake;
    // NaN needs a case of its own because it compares false with everything, so a plain test for
    // zero or less lets it through. Infinity would make 1000 / fps zero, which the lower limit of
    // 1 would hide.
    const double rates[] = {0, -25, std::nan(""), std::numeric_limits<double>::infinity()};
    for (double fps : rates) {
        AVIWriter writer;
        ASSERT_TRUE(writer.Open("out.avi"));
        // googletest allows one capture of stdout at a time, so each must be read back before the
        // next begins.
        testing::internal::CaptureStdout();
        EXPECT_FALSE(writer.SetFormat(8, 8, fps));
        char expected[64];
        snprintf(expected, sizeof expected, "ERROR: frame rate %g\n", fps);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    }
    EXPECT_TRUE(fake.createdStreams.empty());
}

// Each block has its own fake and writer, so a failure switched on in one does not reach the
// others. Together they fix which failures SetFormat reports itself and which appear only when a
// frame is written.
TEST(AVIWriterFake, FailuresOfTheSetUpAndTheWrites) {
    RgbaPicture picture(4, 3, 0);
    {
        // Cancelled options: set-up succeeds, every write fails.
        FakeAviFileApi fake;
        Requester cancel([](AviCompressOptions&) { return false; });
        AVIWriter writer;
        writer.Open("out.avi");
        EXPECT_TRUE(writer.SetFormat(4, 3, 25));
        // Written twice, since the first refusal must leave the writer refusing in the same way.
        for (int i = 0; i < 2; ++i) {
            testing::internal::CaptureStdout();
            EXPECT_FALSE(writer.WriteFrame(picture.Buf()));
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: no Stream\n");
        }
        EXPECT_TRUE(fake.samples.empty());
    }
    {
        // No compressed stream can be made.
        FakeAviFileApi fake;
        fake.makesCompressed = false;
        AVIWriter writer;
        writer.Open("out.avi");
        testing::internal::CaptureStdout();
        // As with cancelled options, the set-up counts as done although there is no compressed
        // stream to write to.
        EXPECT_TRUE(writer.SetFormat(4, 3, 25));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: comp stream\n");
        // The options are asked once per writer.
        EXPECT_TRUE(writer.SetFormat(4, 3, 25));
        EXPECT_EQ(fake.optionsAsked, 1);
    }
    {
        FakeAviFileApi fake;
        fake.acceptsFormat = false;
        AVIWriter writer;
        writer.Open("out.avi");
        testing::internal::CaptureStdout();
        // A refused format does fail the set-up, and both streams are given up with it.
        EXPECT_FALSE(writer.SetFormat(4, 3, 25));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Comp format failed\n");
        EXPECT_FALSE(writer.compressed);
        EXPECT_FALSE(writer.stream);
    }
    {
        // A failed write still takes its position; a frame smaller than the movie is refused.
        FakeAviFileApi fake;
        fake.writes = false;
        AVIWriter writer;
        writer.Open("out.avi");
        ASSERT_TRUE(writer.SetFormat(4, 3, 25));
        testing::internal::CaptureStdout();
        EXPECT_FALSE(writer.WriteFrame(picture.Buf()));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: stream write\n");
        fake.writes = true;
        EXPECT_TRUE(writer.WriteFrame(picture.Buf()));
        // The failed write used position 0, so the next frame goes to 1 and keeps its place in
        // time.
        EXPECT_EQ(fake.writtenPositions, (std::vector<int32_t>{0, 1}));
        RgbaPicture small(4, 2, 0);
        testing::internal::CaptureStdout();
        // One row short of the movie's 3. It is refused before anything reaches the stream, so the
        // fake still holds two samples, the failed one among them.
        EXPECT_FALSE(writer.WriteFrame(small.Buf()));
        EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR: "), std::string::npos);
        EXPECT_EQ(fake.samples.size(), 2u);
    }
    {
        FakeAviFileApi fake;
        {
            // The destructor runs after CloseStreams has already released the streams, and the two
            // together must leave no handle open.
            AVIWriter writer;
            writer.Open("out.avi");
            ASSERT_TRUE(writer.SetFormat(4, 3, 25));
            writer.CloseStreams();
        }
        EXPECT_EQ(fake.liveHandles, 0);
    }
}

TEST(AVIWriterFake, SamplesAreBottomUpBgr) {
    FakeAviFileApi fake;
    RgbaPicture picture(3, 2, 40);
    AVIWriter writer;
    writer.Open("out.avi");
    ASSERT_TRUE(writer.SetFormat(3, 2, 25));
    ASSERT_TRUE(writer.WriteFrame(picture.Buf()));
    ASSERT_EQ(fake.samples.size(), 1u);
    const std::vector<uint8_t>& sample = fake.samples[0];
    // Two rows of 9 bytes with nothing between them, 18 in all.
    ASSERT_EQ(sample.size(), 3u * 3 * 2);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x) {
            const uint8_t* rgba = &picture.pixels[(y * 3 + x) * 4];
            // Row y of the picture is row 1 - y of the sample, and red and blue change places.
            const uint8_t* bgr = &sample[((1 - y) * 3 + x) * 3];
            EXPECT_EQ(bgr[0], rgba[2]);
            EXPECT_EQ(bgr[1], rgba[1]);
            EXPECT_EQ(bgr[2], rgba[0]);
        }
}

TEST(AVIWriterFiles, UncompressedMovieReadsBackExactly) {
    TempFolder folder;
    const std::string path = folder / "ten.avi";
    // A row of 33 pixels takes 99 bytes, not a multiple of 4, so a mistake in the row padding
    // would shift the rows against each other.
    const uint32_t width = 33, height = 7;
    std::vector<RgbaPicture> pictures;
    {
        AVIWriter writer;
        ASSERT_TRUE(writer.Open(path.c_str()));
        ASSERT_TRUE(writer.SetFormat(width, height, 24));
        for (int n = 0; n < 10; ++n) {
            // The pictures are kept to be compared with what is read back.
            pictures.emplace_back(width, height, n * 3);
            ASSERT_TRUE(writer.WriteFrame(pictures.back().Buf()));
        }
        // The file must be finished before it is opened for reading below, so the streams are
        // closed and the writer destroyed first.
        writer.CloseStreams();
    }
    AVFormatContext* format = nullptr;
    ASSERT_EQ(avformat_open_input(&format, path.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(format, nullptr), 0);
    ASSERT_EQ(format->nb_streams, 1u);
    EXPECT_EQ(format->streams[0]->nb_frames, 10);
    // The 24 frames per second asked for were stored as a scale of 41, so the movie runs at
    // 1000/41, about 24.39. av_cmp_q compares the fractions exactly.
    EXPECT_EQ(av_cmp_q(format->streams[0]->avg_frame_rate, AVRational{1000, 41}), 0);
    avformat_close_input(&format);

    AVIImport reader;
    ASSERT_TRUE(reader.Open(path.c_str()));
    EXPECT_EQ(reader.frameCount, 10);
    EXPECT_NEAR(reader.frameRate, 1000.0 / 41, 1e-4);
    for (int n = 0; n < 10; ++n) {
        reader.SetFrame(n);
        ASSERT_TRUE(reader.DecodeCurrent());
        int32_t rowBytes = 0;
        const uint8_t* pixels = reader.GetBuffer(n, &rowBytes, nullptr, nullptr);
        ASSERT_TRUE(pixels);
        ASSERT_EQ(reader.layoutCode, 10); // bottom-up: the top row is the last
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t* rgba = &pictures[n].pixels[(y * width + x) * 4];
                // Steps by the reader's own rowBytes, which may include padding, and counts rows
                // from the bottom.
                const uint8_t* bgr = pixels + size_t(rowBytes) * (height - 1 - y) + 3 * x;
                ASSERT_EQ(bgr[2], rgba[0]) << n << ": " << x << "," << y;
                ASSERT_EQ(bgr[1], rgba[1]);
                ASSERT_EQ(bgr[0], rgba[2]);
            }
        const uint8_t* topLeft = pixels + size_t(rowBytes) * (height - 1);
        EXPECT_EQ(topLeft[2], 255);
        EXPECT_EQ(topLeft[0], 0);
    }
}

TEST(AVIWriterFiles, RequestedHandlerWritesItsCodec) {
    TempFolder folder;
    const std::string path = folder / "mjpg.avi";
    // In place before SetFormat, which is where the writer asks for its options; returning true
    // accepts the changed ones.
    Requester mjpeg([](AviCompressOptions& options) {
        options.handler = AviFourCC('M', 'J', 'P', 'G');
        options.quality = 9500;
        options.keyFrameEvery = 1;
        return true;
    });
    {
        AVIWriter writer;
        ASSERT_TRUE(writer.Open(path.c_str()));
        ASSERT_TRUE(writer.SetFormat(64, 48, 25));
        for (int n = 0; n < 3; ++n) {
            RgbaPicture picture(64, 48, n);
            ASSERT_TRUE(writer.WriteFrame(picture.Buf()));
        }
        writer.CloseStreams();
    }
    AVFormatContext* format = nullptr;
    ASSERT_EQ(avformat_open_input(&format, path.c_str(), nullptr, nullptr), 0);
    ASSERT_EQ(format->nb_streams, 1u);
    // MJPEG loses detail, so the test checks the codec tag, the decoder and the frame count
    // instead of the pixels.
    EXPECT_EQ(format->streams[0]->codecpar->codec_tag, AviFourCC('M', 'J', 'P', 'G'));
    EXPECT_EQ(format->streams[0]->codecpar->codec_id, AV_CODEC_ID_MJPEG);
    EXPECT_EQ(format->streams[0]->nb_frames, 3);
    avformat_close_input(&format);
}

} // namespace
