// The kept pixel converter shared by the AVI reader and the movie server.
#include "media/movies/ffmpeg/FrameScaler.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <vector>

namespace {

// The luma-chroma coefficients a context converts with.
const int* FrameScalerTestTable(SwsContext* context) {
    int *inverse = nullptr, *table = nullptr;
    int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(context, &inverse, &srcRange, &table, &dstRange, &brightness, &contrast,
                                 &saturation) < 0)
        return nullptr;
    return inverse;
}

// Full-range formats are the ones sws_getCachedContext makes anew for every frame: the context
// must stay, and with it the colour settings made on it.
TEST(FrameScaler, KeepsItsContextAndColourSettingsForTheSameConversion) {
    av_log_set_level(AV_LOG_QUIET);
    for (AVPixelFormat source : {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV420P}) {
        SCOPED_TRACE(source);
        FrameScaler scaler;
        bool made = false;
        SwsContext* first = scaler.Get(64, 32, source, 64, 32, AV_PIX_FMT_BGRA, SWS_BILINEAR, &made);
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(made);
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        const int* bt601 = sws_getCoefficients(SWS_CS_DEFAULT);
        ASSERT_NE(bt709[0], bt601[0]);
        ASSERT_EQ(sws_setColorspaceDetails(first, bt709, 1, bt601, 1, 0, 1 << 16, 1 << 16), 0);
        for (int frame = 0; frame < 3; ++frame) {
            SwsContext* again = scaler.Get(64, 32, source, 64, 32, AV_PIX_FMT_BGRA, SWS_BILINEAR, &made);
            EXPECT_EQ(again, first);
            EXPECT_FALSE(made);
            const int* table = FrameScalerTestTable(again);
            ASSERT_NE(table, nullptr);
            EXPECT_EQ(table[0], bt709[0]);
            EXPECT_EQ(table[1], bt709[1]);
        }
    }
}

TEST(FrameScaler, MakesANewContextForAnotherConversion) {
    FrameScaler scaler;
    bool made = false;
    ASSERT_NE(scaler.Get(64, 32, AV_PIX_FMT_YUVJ420P, 64, 32, AV_PIX_FMT_BGRA, SWS_BILINEAR, &made), nullptr);
    struct Change {
        int srcWidth, srcHeight;
        AVPixelFormat source;
        int dstWidth, dstHeight;
        AVPixelFormat target;
        int flags;
        int threads = 1;
    } changes[] = {
        {64, 32, AV_PIX_FMT_YUVJ420P, 64, 32, AV_PIX_FMT_RGB24, SWS_BILINEAR},
        {64, 32, AV_PIX_FMT_YUV420P, 64, 32, AV_PIX_FMT_RGB24, SWS_BILINEAR},
        {66, 32, AV_PIX_FMT_YUV420P, 64, 32, AV_PIX_FMT_RGB24, SWS_BILINEAR},
        {66, 34, AV_PIX_FMT_YUV420P, 64, 32, AV_PIX_FMT_RGB24, SWS_BILINEAR},
        {66, 34, AV_PIX_FMT_YUV420P, 62, 32, AV_PIX_FMT_RGB24, SWS_BILINEAR},
        {66, 34, AV_PIX_FMT_YUV420P, 62, 30, AV_PIX_FMT_RGB24, SWS_BILINEAR},
        {66, 34, AV_PIX_FMT_YUV420P, 62, 30, AV_PIX_FMT_RGB24, SWS_BICUBIC},
        {66, 34, AV_PIX_FMT_YUV420P, 62, 30, AV_PIX_FMT_RGB24, SWS_BICUBIC, 2},
        {66, 34, AV_PIX_FMT_YUV420P, 62, 30, AV_PIX_FMT_RGB24, SWS_BICUBIC, 3},
    };
    for (const Change& change : changes) {
        EXPECT_NE(scaler.Get(change.srcWidth, change.srcHeight, change.source, change.dstWidth,
                             change.dstHeight, change.target, change.flags, &made, change.threads),
                  nullptr);
        EXPECT_TRUE(made);
    }
    // A conversion libswscale cannot make leaves none behind.
    EXPECT_EQ(scaler.Get(0, 32, AV_PIX_FMT_YUV420P, 64, 32, AV_PIX_FMT_RGB24, SWS_BILINEAR, &made), nullptr);
    EXPECT_FALSE(made);
    EXPECT_EQ(scaler.Context(), nullptr);
}

// A picture of every sample value pattern the tests convert.
AVFrame* FrameScalerTestPicture(AVPixelFormat format, int width, int height) {
    AVFrame* frame = av_frame_alloc();
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame, 0) < 0) av_frame_free(&frame);
    const int chromaShift = av_pix_fmt_desc_get(format)->log2_chroma_h;
    for (int plane = 0; frame && plane < 4 && frame->data[plane]; ++plane)
        for (int y = 0; y < (plane == 0 ? height : -(-height >> chromaShift)); ++y)
            for (int x = 0; x < frame->linesize[plane]; ++x)
                frame->data[plane][y * frame->linesize[plane] + x] = uint8_t(x * 7 + y * 13 + plane * 5);
    return frame;
}

// Converting on several threads writes the same pixels as on one, with libswscale's colour
// settings or others set on the context, for rows that split unevenly between the threads. Where
// the converter writes past the end of a row and the stride leaves no room for it, it converts on
// one thread.
TEST(FrameScaler, ThreadsConvertToTheSamePixels) {
    av_log_set_level(AV_LOG_QUIET);
    struct {
        AVPixelFormat source, target;
        int width, height, bytes, room;
        bool threaded;
    } conversions[] = {
        {AV_PIX_FMT_YUV420P, AV_PIX_FMT_ARGB, 2048, 1080, 4, 0, true},
        {AV_PIX_FMT_YUV420P, AV_PIX_FMT_RGBA, 2048, 1080, 4, 0, true},
        {AV_PIX_FMT_YUV420P, AV_PIX_FMT_ARGB, 50, 38, 4, 16, true},
        // 50 pixels written as 64: 56 bytes past the row.
        {AV_PIX_FMT_YUV420P, AV_PIX_FMT_RGBA, 50, 38, 4, 24, false},
        {AV_PIX_FMT_YUV420P, AV_PIX_FMT_RGBA, 50, 38, 4, 56, true},
        {AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_RGB24, 52, 37, 3, 0, false},
        {AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_RGBA64BE, 50, 37, 8, 0, true},
        // Planes of their own: converted on one thread.
        {AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV422P10LE, 48, 37, 2, 16, false},
    };
    for (const auto& c : conversions)
        for (bool bt709 : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << av_get_pix_fmt_name(c.source) << " to " << av_get_pix_fmt_name(c.target) << " "
                         << c.width << "x" << c.height << " room " << c.room
                         << (bt709 ? " BT.709 full range" : ""));
            AVFrame* source = FrameScalerTestPicture(c.source, c.width, c.height);
            ASSERT_NE(source, nullptr);
            const int stride = c.width * c.bytes + c.room;
            std::vector<std::vector<uint8_t>> pixels;
            for (int threads : {1, 2, 3}) {
                FrameScaler scaler;
                SwsContext* context = scaler.Get(c.width, c.height, c.source, c.width, c.height, c.target,
                                                 SWS_BILINEAR, nullptr, threads, stride);
                ASSERT_NE(context, nullptr) << threads << " threads";
                EXPECT_EQ(scaler.Threads(), c.threaded ? threads : 1);
                if (bt709) {
                    const int* table = sws_getCoefficients(SWS_CS_ITU709);
                    ASSERT_EQ(sws_setColorspaceDetails(context, table, 1, table, 1, 0, 1 << 16, 1 << 16), 0);
                }
                // Planar targets take their planes one after the other in one block.
                const bool planar = c.target == AV_PIX_FMT_YUV422P10LE;
                std::vector<uint8_t> into(size_t(stride) * c.height * (planar ? 3 : 1) + 256, 0x5A);
                uint8_t* planes[4] = {into.data(), nullptr, nullptr, nullptr};
                int strides[4] = {stride, 0, 0, 0};
                if (planar)
                    for (int p = 1; p < 3; ++p) {
                        planes[p] = into.data() + size_t(stride) * c.height * p;
                        strides[p] = stride;
                    }
                ASSERT_TRUE(scaler.Scale(source, planes, strides)) << threads << " threads";
                pixels.push_back(std::move(into));
            }
            EXPECT_TRUE(pixels[1] == pixels[0]) << "2 threads";
            EXPECT_TRUE(pixels[2] == pixels[0]) << "3 threads";
            av_frame_free(&source);
        }
}

// The colour settings take effect on a context that converts on threads.
TEST(FrameScaler, ColourSettingsReachEveryThread) {
    av_log_set_level(AV_LOG_QUIET);
    AVFrame* source = FrameScalerTestPicture(AV_PIX_FMT_YUV420P, 64, 64);
    ASSERT_NE(source, nullptr);
    std::vector<uint8_t> plain(64 * 4 * 64), bt709(plain.size());
    for (std::vector<uint8_t>* into : {&plain, &bt709}) {
        FrameScaler scaler;
        SwsContext* context =
            scaler.Get(64, 64, AV_PIX_FMT_YUV420P, 64, 64, AV_PIX_FMT_ARGB, SWS_BILINEAR, nullptr, 4, 64 * 4);
        ASSERT_NE(context, nullptr);
        ASSERT_EQ(scaler.Threads(), 4);
        if (into == &bt709) {
            const int* table = sws_getCoefficients(SWS_CS_ITU709);
            ASSERT_EQ(sws_setColorspaceDetails(context, table, 1, table, 1, 0, 1 << 16, 1 << 16), 0);
        }
        uint8_t* planes[4] = {into->data(), nullptr, nullptr, nullptr};
        int strides[4] = {64 * 4, 0, 0, 0};
        ASSERT_TRUE(scaler.Scale(source, planes, strides));
    }
    // Every band of rows (the last one too) changed with the settings.
    for (int band = 0; band < 4; ++band)
        EXPECT_NE(std::memcmp(&plain[size_t(band) * 16 * 256], &bt709[size_t(band) * 16 * 256], 16 * 256), 0)
            << "rows " << band * 16 << " to " << band * 16 + 15;
    av_frame_free(&source);
}

} // namespace
