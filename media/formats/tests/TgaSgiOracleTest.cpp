// A second implementation as the judge: libavcodec's targa and sgi encoders, with and without
// run-length packets, write files that our decoders must read back to the encoder's pixels.
#include "media/formats/TgaSgiCodec.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <vector>

namespace {

// Unequal odd sides, so that swapped dimensions or a wrong row stride cannot go unnoticed.
constexpr int kOracleWidth = 7, kOracleHeight = 5;

// Left of column 3 the value does not depend on x, which gives runs of three. Further right it
// steps by 37 and wraps at 256: x 6, y 4, channel 3 gives 425, stored as 169.
uint8_t Byte(int x, int y, int c) {
    // Runs of equal pixels in the left half, so that run-length packets of both kinds appear.
    return x < 3 ? uint8_t(40 * c + y) : uint8_t(x * 37 + y * 11 + c * 53);
}

// Encodes one test picture and returns the file's bytes. A missing encoder, a failed open or a
// failed encode all return an empty vector, which the caller asserts against.
std::vector<uint8_t> Encode(const char* encoder, AVPixelFormat format, int bytesPerPixel, bool runLength) {
    std::vector<uint8_t> out;
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder);
    if (!codec) return out;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->width = kOracleWidth;
    context->height = kOracleHeight;
    context->pix_fmt = format;
    context->time_base = {1, 24};
    // The encoder's private option must be set before avcodec_open2, which is when the encoder is
    // initialised with it.
    av_opt_set_int(context->priv_data, "rle", runLength ? 1 : 0, 0);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    if (avcodec_open2(context, codec, nullptr) == 0) {
        frame->format = format;
        frame->width = kOracleWidth;
        frame->height = kOracleHeight;
        av_frame_get_buffer(frame, 0);
        // Rows are addressed through linesize, since libavutil may pad them beyond width times
        // bytesPerPixel.
        for (int y = 0; y < kOracleHeight; ++y)
            for (int x = 0; x < kOracleWidth; ++x)
                for (int c = 0; c < bytesPerPixel; ++c)
                    frame->data[0][y * frame->linesize[0] + x * bytesPerPixel + c] = Byte(x, y, c);
        // The bytes are copied out here because the packet is freed below. One frame gives the
        // whole file, so no flush is needed.
        if (avcodec_send_frame(context, frame) == 0 && avcodec_receive_packet(context, packet) == 0)
            out.assign(packet->data, packet->data + packet->size);
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return out;
}

// bytesPerPixel has to agree with format: Encode writes by it and the comparison derives the
// expected channels from it.
struct Case {
    const char* encoder;
    AVPixelFormat format;
    int bytesPerPixel;
    bool runLength;
};

TEST(TgaSgiOracle, OurDecodersReadLibavEncoderOutput) {
    const Case cases[] = {
        {"targa", AV_PIX_FMT_BGR24, 3, false}, {"targa", AV_PIX_FMT_BGR24, 3, true},
        {"targa", AV_PIX_FMT_BGRA, 4, false},  {"targa", AV_PIX_FMT_BGRA, 4, true},
        {"targa", AV_PIX_FMT_GRAY8, 1, true},  {"sgi", AV_PIX_FMT_RGB24, 3, false},
        {"sgi", AV_PIX_FMT_RGB24, 3, true},    {"sgi", AV_PIX_FMT_RGBA, 4, false},
        {"sgi", AV_PIX_FMT_RGBA, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.encoder << " " << av_get_pix_fmt_name(c.format)
                                        << (c.runLength ? " rle" : " verbatim"));
        const std::vector<uint8_t> file = Encode(c.encoder, c.format, c.bytesPerPixel, c.runLength);
        ASSERT_FALSE(file.empty());
        // The fill of 0x5A is what the SGI cases without alpha must still show in channel 3.
        std::vector<uint8_t> pixels(kOracleWidth * kOracleHeight * 4, 0x5A);
        PixelBuf target;
        target.data = pixels.data();
        target.rowBytes = kOracleWidth * 4;
        target.width = kOracleWidth;
        target.height = kOracleHeight;
        target.depth = 8;
        target.channels = 4;
        const bool tga = c.encoder[0] == 't';
        // The TGA reader writes blue first whatever the target says; SGI follows the target,
        // which here is in the encoder's own order.
        target.layout = kLayoutTopFirst | (tga ? kLayoutBlueFirst : kLayoutRedFirst);
        if (tga) {
            TgaHeader h;
            TgaParseHeader(file.data(), file.size(), h);
            // Confirms that the encoder really used the storage asked for; otherwise the
            // run-length cases could pass without testing packets.
            EXPECT_EQ(h.runLength, c.runLength);
            uint32_t palette[256];
            TgaDecode(file.data(), file.size(), h, target, palette);
        } else {
            SgiHeader h;
            ASSERT_TRUE(SgiParseHeader(file.data(), file.size(), h));
            EXPECT_EQ(h.storage, c.runLength ? 1 : 0);
            SgiDecode(file.data(), file.size(), h, target);
        }
        for (int y = 0; y < kOracleHeight; ++y)
            for (int x = 0; x < kOracleWidth; ++x)
                for (int ch = 0; ch < 4; ++ch) {
                    // Grey is repeated in the three colour channels with opaque alpha, and
                    // channels present in the file come back unchanged. A fourth channel the file
                    // lacks is 255 from TGA and untouched from SGI. Rows compare directly, since
                    // both sides have the top row first.
                    int expected;
                    if (c.bytesPerPixel == 1)
                        expected = ch < 3 ? Byte(x, y, 0) : 255;
                    else if (ch < c.bytesPerPixel)
                        expected = Byte(x, y, ch);
                    else
                        expected = tga ? 255 : 0x5A; // planar conversions keep alpha
                    ASSERT_EQ(pixels[(y * kOracleWidth + x) * 4 + ch], expected)
                        << x << "," << y << " channel " << ch;
                }
    }
}

} // namespace
