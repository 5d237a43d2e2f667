// A second implementation as the judge: libavcodec's DPX encoder writes files that our reader
// must decode to the encoder's samples.
#include "media/formats/DpxCodec.h"
#include "media/formats/PixelConvert.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Small on purpose of arithmetic: a row is 32 bytes as packed 10-bit RGB, 48 as 16-bit RGB and 64
// as 16-bit RGBA, so each is a whole number of 32-bit words.
constexpr int kWidth = 8, kHeight = 4;

// The sample of channel c (0 R, 1 G, 2 B, 3 A) of pixel (x, y), `bits` wide.
uint32_t Sample(int x, int y, int c, int bits) {
    // Pixel, row and channel get different weights, then a multiplicative hash that wraps modulo
    // 2^32 scatters them and the top `bits` bits are kept. At (0, 0, 0), v is 7, the product wraps
    // to 1401181143, and the sample is 334 at 10 bits or 21380 at 16. `bits` must be 1 to 32,
    // since a shift by 32 is undefined.
    const uint32_t v = uint32_t(x * 977 + y * 131 + c * 4099 + 7);
    return v * 2654435761u >> (32 - bits);
}

// Encodes one frame of the given pixel format with libavcodec's DPX encoder.
std::vector<uint8_t> EncodeWithLibav(AVPixelFormat format) {
    std::vector<uint8_t> out;
    const AVCodec* codec = avcodec_find_encoder_by_name("dpx");
    // A libavcodec built without the encoder gives an empty vector, which the caller's
    // ASSERT_FALSE(file.empty()) turns into a failure instead of a silent pass.
    if (!codec) return out;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->width = kWidth;
    context->height = kHeight;
    context->pix_fmt = format;
    // avcodec_open2 refuses a video encoder that has no time base. The rate plays no part in the
    // samples compared.
    context->time_base = {1, 24};
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    if (avcodec_open2(context, codec, nullptr) == 0) {
        frame->format = format;
        frame->width = kWidth;
        frame->height = kHeight;
        // Format, width and height must be set first, because the buffer size comes from them. The
        // library may pad rows, so the writes below step by linesize and not by the pixel width.
        av_frame_get_buffer(frame, 0);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // Each 10-bit sample sits in the low bits of its own 16-bit word, so a plane
                // advances 2 bytes a pixel.
                if (format == AV_PIX_FMT_GBRP10BE) {
                    // Planes G, B, R.
                    AV_WB16(frame->data[0] + y * frame->linesize[0] + 2 * x, Sample(x, y, 1, 10));
                    AV_WB16(frame->data[1] + y * frame->linesize[1] + 2 * x, Sample(x, y, 2, 10));
                    AV_WB16(frame->data[2] + y * frame->linesize[2] + 2 * x, Sample(x, y, 0, 10));
                } else if (format == AV_PIX_FMT_RGB48BE) {
                    for (int c = 0; c < 3; ++c)
                        AV_WB16(frame->data[0] + y * frame->linesize[0] + 6 * x + 2 * c, Sample(x, y, c, 16));
                } else {
                    for (int c = 0; c < 4; ++c)
                        AV_WL16(frame->data[0] + y * frame->linesize[0] + 8 * x + 2 * c, Sample(x, y, c, 16));
                }
            }
        }
        // One frame gives one packet at once, as DPX frames stand alone. The bytes are copied out
        // here because the packet is freed below.
        if (avcodec_send_frame(context, frame) == 0 && avcodec_receive_packet(context, packet) == 0)
            out.assign(packet->data, packet->data + packet->size);
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return out;
}

// Sample is the shared truth: the encoder is fed from it and the decoded pixels are compared with
// it again, so nothing has to be stored between the two steps.
TEST(DpxOracle, OurReaderDecodesLibavEncoderOutput) {
    struct {
        AVPixelFormat format;
        // The byte order the encoder writes for this pixel format. It is compared with magic.swap
        // directly, so a big-endian file must ask for swapping and a little-endian one must not.
        bool big;
        uint16_t channels;
        int bits;
    } cases[] = {
        {AV_PIX_FMT_GBRP10BE, true, 3, 10},
        {AV_PIX_FMT_RGB48BE, true, 3, 16},
        {AV_PIX_FMT_RGBA64LE, false, 4, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(av_get_pix_fmt_name(c.format));
        const std::vector<uint8_t> file = EncodeWithLibav(c.format);
        ASSERT_FALSE(file.empty());
        const DpxMagic magic = DpxReadMagic(file.data());
        ASSERT_EQ(magic.format, DpxFormat_Dpx);
        EXPECT_EQ(magic.swap, c.big);
        // The parser gets a block of full header size. The copy stops at the end of a shorter file
        // and the rest stays zero.
        std::vector<uint8_t> header(kDpxHeaderBytes, 0);
        std::memcpy(header.data(), file.data(), std::min(header.size(), file.size()));
        DpxImageFields fields;
        DpxParseHeader(header.data(), magic.format, magic.swap, file.size(), fields, nullptr, nullptr);
        ASSERT_EQ(fields.width, uint32_t(kWidth));
        ASSERT_EQ(fields.height, uint32_t(kHeight));
        ASSERT_EQ(fields.channels, c.channels);
        ASSERT_EQ(fields.depth, c.bits);

        // The 0x7777 fill makes a channel that the decoder leaves alone visible in the comparison.
        std::vector<uint16_t> target(kWidth * kHeight * 4, 0x7777);
        ASSERT_TRUE(
            DpxDecode(file.data(), file.size(), fields, magic.swap,
                      {reinterpret_cast<uint8_t*>(target.data()), kWidth * 8, kWidth, kHeight, 16, 4}));
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const uint16_t* px = &target[4 * (y * kWidth + x)];
                for (int ch = 0; ch < 4; ++ch) {
                    uint32_t expected;
                    // Ten bits widen to sixteen by repeating the top bits at the bottom, so 1023
                    // becomes 65535 and 334 becomes 21376 + 20 = 21396. A missing fourth channel
                    // differs by depth: the 10-bit path writes 0, while the 16-bit path leaves the
                    // fill in place.
                    if (c.bits == 10) {
                        const uint32_t v = Sample(x, y, ch, 10);
                        expected = ch == 3 ? 0 : (v << 6 | v >> 4);
                    } else {
                        expected = ch < c.channels ? Sample(x, y, ch, 16) : 0x7777;
                    }
                    ASSERT_EQ(px[ch], expected) << x << "," << y << " channel " << ch;
                }
            }
        }
    }
}

TEST(DpxOracle, LibavDecoderReadsOurWrittenFile) {
    // Halves k / 64 are exact, so the expected 10-bit values are plain arithmetic.
    std::vector<float> values(kWidth * kHeight * 4);
    // As 13 divides 65, the numerators cycle through 0, 13, 26, 39 and 52. A cycle of five against
    // four channels a pixel moves each value to another channel in the next pixel.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = float((i * 13) % 65) / 64.0f;
    std::vector<uint16_t> halves(values.size());
    FloatsToHalves(values.data(), halves.data(), uint32_t(values.size()));
    PixelBuf image;
    image.data = halves.data();
    image.rowBytes = kWidth * 8;
    image.width = kWidth;
    image.height = kHeight;
    image.depth = 16;
    image.channels = 4;
    image.kind = kSampleHalf;
    image.layout = kLayoutTopFirst | kLayoutRedFirst; // samples R, G, B, A
    // DpxBuildFile writes into memory the caller owns, so the vector must already have the full
    // size from DpxFileBytes.
    std::vector<uint8_t> file(DpxFileBytes(kWidth, kHeight));
    ASSERT_TRUE(DpxBuildFile(image, "oracle.dpx", file.data()));

    const AVCodec* codec = avcodec_find_decoder_by_name("dpx");
    ASSERT_NE(codec, nullptr);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    ASSERT_EQ(avcodec_open2(context, codec, nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // The packet borrows the bytes and holds no buffer reference, so av_packet_free does not
    // release them and `file` must live until the packet is sent.
    packet->data = file.data();
    packet->size = int(file.size());
    ASSERT_EQ(avcodec_send_packet(context, packet), 0);
    ASSERT_EQ(avcodec_receive_frame(context, frame), 0);
    EXPECT_EQ(frame->width, kWidth);
    EXPECT_EQ(frame->height, kHeight);
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    // The comparison below reads 16-bit words from separate planes, so any other layout must stop
    // the test here.
    ASSERT_TRUE(format && (format->flags & AV_PIX_FMT_FLAG_PLANAR) && format->comp[0].depth == 10)
        << av_get_pix_fmt_name(AVPixelFormat(frame->format));
    // The decoder chooses the byte order of its output format, so the samples are read to match
    // it.
    const bool bigEndian = format->flags & AV_PIX_FMT_FLAG_BE;
    // Planar G, B, R.
    const int planeOf[3] = {2, 0, 1};
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            for (int c = 0; c < 3; ++c) {
                const uint8_t* at = frame->data[planeOf[c]] + y * frame->linesize[planeOf[c]] + 2 * x;
                const uint32_t got = bigEndian ? AV_RB16(at) : AV_RL16(at);
                // The conversion truncates: 13/64 times 1023 is 207.8 and must be stored as 207,
                // where rounding would give 208. Alpha is left out of the loop.
                const float v = std::clamp(values[4 * (y * kWidth + x) + c], 0.0f, 1.0f);
                EXPECT_EQ(got, uint32_t(v * 1023.0f)) << x << "," << y << " channel " << c;
            }
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
}

} // namespace
