// The kept pixel converter shared by the AVI reader and the movie server.
#include "media/movies/ffmpeg/FrameScaler.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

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
    } changes[] = {
        {64, 32, AV_PIX_FMT_YUVJ420P, 64, 32, AV_PIX_FMT_RGB24, SWS_BILINEAR},
        {64, 32, AV_PIX_FMT_YUV420P, 64, 32, AV_PIX_FMT_RGB24, SWS_BILINEAR},
        {66, 32, AV_PIX_FMT_YUV420P, 64, 32, AV_PIX_FMT_RGB24, SWS_BILINEAR},
        {66, 34, AV_PIX_FMT_YUV420P, 64, 32, AV_PIX_FMT_RGB24, SWS_BILINEAR},
        {66, 34, AV_PIX_FMT_YUV420P, 62, 32, AV_PIX_FMT_RGB24, SWS_BILINEAR},
        {66, 34, AV_PIX_FMT_YUV420P, 62, 30, AV_PIX_FMT_RGB24, SWS_BILINEAR},
        {66, 34, AV_PIX_FMT_YUV420P, 62, 30, AV_PIX_FMT_RGB24, SWS_BICUBIC},
    };
    for (const Change& change : changes) {
        EXPECT_NE(scaler.Get(change.srcWidth, change.srcHeight, change.source, change.dstWidth,
                             change.dstHeight, change.target, change.flags, &made),
                  nullptr);
        EXPECT_TRUE(made);
    }
    // A conversion libswscale cannot make leaves none behind.
    EXPECT_EQ(scaler.Get(0, 32, AV_PIX_FMT_YUV420P, 64, 32, AV_PIX_FMT_RGB24, SWS_BILINEAR, &made), nullptr);
    EXPECT_FALSE(made);
    EXPECT_EQ(scaler.Context(), nullptr);
}

} // namespace
