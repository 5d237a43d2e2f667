/*
 * Generates small test movies through FFmpeg in which the low 16 bits of each frame's index are
 * drawn as black and white blocks. The writer draws a BGR picture, converts it to the encoder's
 * pixel format, sends it to one encoder per video track and muxes the resulting packets, adding
 * silent PCM if asked. Drawing and reading back share one block-size function, so both must be
 * given the same frame size. The four-character-code patch works apart from this, on the bytes of
 * a file already on disk.
 */
#include "media/movies/tests/MovieFixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Owns the FFmpeg objects, so an early return in the middle of writing still frees them. The
// streams and the sound track belong to the format context and are therefore not freed on their
// own.
struct Writer {
    AVFormatContext* format = nullptr;
    std::vector<AVCodecContext*> encoders; // one a video track
    std::vector<AVStream*> streams;
    AVStream* sound = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    ~Writer() {
        // The output is reached through the format context, so it has to be closed before that
        // context is freed.
        if (format && format->pb) avio_closep(&format->pb);
        avformat_free_context(format);
        for (AVCodecContext*& encoder : encoders)
            avcodec_free_context(&encoder);
        av_frame_free(&frame);
        av_packet_free(&packet);
        sws_freeContext(scaler);
    }
    // Moves the packets an encoder has ready into the muxer. One frame sent may give no packet or
    // several, since B-frames are held back. EAGAIN (more input wanted) and EOF (flushed) both
    // count as success.
    bool Drain(size_t track) {
        for (;;) {
            int got = avcodec_receive_packet(encoders[track], packet);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
            if (got < 0) return false;
            // Encoder time stamps count frames, while the muxer may have chosen a finer base for
            // the stream. With 1/25 and 1/12800, time stamp 3 becomes 1536.
            av_packet_rescale_ts(packet, encoders[track]->time_base, streams[track]->time_base);
            packet->stream_index = streams[track]->index;
            // The muxer takes over the packet's data and leaves the packet blank, so the same one
            // can be filled again.
            if (av_interleaved_write_frame(format, packet) < 0) return false;
        }
    }
};

bool Fail(std::string* error, const std::string& what) {
    if (error) *error = what;
    return false;
}

} // namespace

int FixtureBlockSize(int width, int height) {
    // A 128 x 96 frame gives min(32, 32, 24) = 24, so the four by four grid covers 96 x 96. The
    // lower bound of 1 keeps the drawing code from dividing by zero on tiny frames.
    return std::max(1, std::min({32, width / 4, height / 4}));
}

void DrawFixtureFrame(uint8_t* bgr, int rowBytes, int width, int height, int number) {
    const int block = FixtureBlockSize(width, height);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bgr + size_t(rowBytes) * size_t(y);
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = row + 3 * x;
            const int bx = x / block, by = y / block;
            if (bx < 4 && by < 4) {
                // Number 5 has bits 0 and 2 set, so the first and third blocks of the top row are
                // white. Higher bits are not drawn: 65536 looks like 0.
                const uint8_t level = (number >> (by * 4 + bx)) & 1 ? 255 : 0;
                pixel[0] = pixel[1] = pixel[2] = level;
            } else {
                pixel[0] = uint8_t(x * 255 / std::max(1, width - 1));
                pixel[1] = uint8_t(y * 255 / std::max(1, height - 1));
                pixel[2] = 128;
            }
        }
    }
}

// Samples one pixel at the centre of each block, away from edges that lossy coding blurs. Both
// sides must be at least 4 pixels, or sample points fall outside the picture.
int ReadFrameNumber(const uint8_t* pixels, int rowBytes, int width, int height, int bytesPerPixel,
                    bool bottomUp) {
    if (!pixels) return -1;
    const int block = FixtureBlockSize(width, height);
    int number = 0;
    for (int bit = 0; bit < 16; ++bit) {
        const int x = (bit % 4) * block + block / 2, y = (bit / 4) * block + block / 2;
        // In a bottom-up picture 96 rows high, y = 36 is found in stored row 59.
        const int row = bottomUp ? height - 1 - y : y;
        const uint8_t* pixel = pixels + size_t(rowBytes) * size_t(row) + size_t(bytesPerPixel) * size_t(x);
        const int level = (pixel[0] + pixel[1] + pixel[2]) / 3;
        // An average of 171 or more is a set bit and 84 or less a clear one; a value between
        // rejects the whole picture rather than guess.
        if (level > 170)
            number |= 1 << bit;
        else if (level >= 85)
            return -1;
    }
    return number;
}

bool WriteMovieFixture(const std::string& path, const MovieFixture& fixture, std::string* error) {
    av_log_set_level(AV_LOG_QUIET); // encoder statistics are no test output
    Writer w;
    if (avformat_alloc_output_context2(&w.format, nullptr, fixture.container, path.c_str()) < 0)
        return Fail(error, "no muxer");
    const char* name = nullptr;
    AVPixelFormat pixels = AV_PIX_FMT_YUV420P;
    // The pixel format chosen here is also the scaler's target, so it must be one the named
    // encoder accepts.
    switch (fixture.codec) {
    case FixtureCodec::Mjpeg:
        name = "mjpeg", pixels = AV_PIX_FMT_YUVJ420P;
        break;
    case FixtureCodec::Ffv1:
        name = "ffv1";
        break;
    case FixtureCodec::X264Closed:
    case FixtureCodec::X264OpenGop:
        name = "libx264";
        break;
    case FixtureCodec::Mpeg4BFrames:
        name = "mpeg4";
        break;
    case FixtureCodec::RawBgr24:
        name = "rawvideo", pixels = AV_PIX_FMT_BGR24;
        break;
    case FixtureCodec::RawUyvy:
        name = "rawvideo", pixels = AV_PIX_FMT_UYVY422;
        break;
    case FixtureCodec::V210:
        name = "v210", pixels = AV_PIX_FMT_YUV422P10LE;
        break;
    case FixtureCodec::V410:
        name = "v410", pixels = AV_PIX_FMT_YUV444P10LE;
        break;
    case FixtureCodec::Ffv1Yuv422p10:
        name = "ffv1", pixels = AV_PIX_FMT_YUV422P10LE;
        break;
    case FixtureCodec::Ffv1Rgb:
        name = "ffv1", pixels = AV_PIX_FMT_0RGB32;
        break;
    case FixtureCodec::Png:
        name = "png", pixels = AV_PIX_FMT_RGB24;
        break;
    case FixtureCodec::ProRes10:
        name = "prores_ks", pixels = AV_PIX_FMT_YUV422P10LE;
        break;
    }
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) return Fail(error, std::string("no encoder ") + name);
    w.frame = av_frame_alloc();
    w.packet = av_packet_alloc();
    if (!w.frame || !w.packet) return Fail(error, "out of memory");
    for (int track = 0; track < std::max(1, fixture.videoTracks); ++track) {
        AVCodecContext* encoder = avcodec_alloc_context3(codec);
        AVStream* stream = avformat_new_stream(w.format, nullptr);
        if (!encoder || !stream) return Fail(error, "out of memory");
        w.encoders.push_back(encoder);
        w.streams.push_back(stream);
        encoder->width = fixture.width;
        encoder->height = fixture.height;
        // The time base is the inverse of the frame rate, which lets the plain frame number serve
        // as the time stamp.
        encoder->time_base = AVRational{fixture.fpsDen, fixture.fpsNum};
        encoder->framerate = AVRational{fixture.fpsNum, fixture.fpsDen};
        encoder->pix_fmt = pixels;
        encoder->gop_size = fixture.gop;
        if (fixture.aspectNum > 0 && fixture.aspectDen > 0)
            stream->sample_aspect_ratio = encoder->sample_aspect_ratio =
                AVRational{fixture.aspectNum, fixture.aspectDen};
        if (fixture.codec == FixtureCodec::Mjpeg || fixture.codec == FixtureCodec::Mpeg4BFrames) {
            encoder->flags |= AV_CODEC_FLAG_QSCALE;
            encoder->global_quality = FF_QP2LAMBDA * 3;
        }
        if (fixture.codec == FixtureCodec::Mpeg4BFrames) encoder->max_b_frames = 3;
        if (fixture.codec == FixtureCodec::ProRes10)
            av_opt_set_int(encoder->priv_data, "profile", 2, 0); // 422
        // With scene-cut detection off, picture content adds no key frames and the group length
        // follows the fixture's gop.
        if (fixture.codec == FixtureCodec::X264Closed || fixture.codec == FixtureCodec::X264OpenGop) {
            std::string params = "keyint=" + std::to_string(fixture.gop) +
                                 ":min-keyint=" + std::to_string(fixture.gop) + ":scenecut=0:";
            params += fixture.codec == FixtureCodec::X264Closed ? "bframes=2:open-gop=0"
                                                                : "open-gop=1:bframes=3:b-pyramid=normal";
            av_opt_set(encoder->priv_data, "preset", "veryfast", 0);
            av_opt_set(encoder->priv_data, "x264-params", params.c_str(), 0);
        }
        // Must be set before the encoder is opened, because opening it produces the header data
        // that such containers store once.
        if (w.format->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(encoder, codec, nullptr) < 0)
            return Fail(error, std::string("cannot open ") + name);
        if (avcodec_parameters_from_context(stream->codecpar, encoder) < 0) return Fail(error, "parameters");
        stream->time_base = encoder->time_base;
        stream->avg_frame_rate = encoder->framerate;
        if (fixture.timecode) av_dict_set(&stream->metadata, "timecode", fixture.timecode, 0);
    }
    constexpr int kSoundRate = 48000;
    // PCM needs no encoder: the parameters are filled in by hand and raw samples go straight to
    // the muxer. A mono 16-bit sample takes 2 bytes, and the time base is one sample.
    if (fixture.sound) {
        w.sound = avformat_new_stream(w.format, nullptr);
        if (!w.sound) return Fail(error, "out of memory");
        AVCodecParameters* sound = w.sound->codecpar;
        sound->codec_type = AVMEDIA_TYPE_AUDIO;
        sound->codec_id = AV_CODEC_ID_PCM_S16LE;
        sound->sample_rate = kSoundRate;
        av_channel_layout_default(&sound->ch_layout, 1);
        sound->bits_per_coded_sample = 16;
        sound->block_align = 2;
        w.sound->time_base = AVRational{1, kSoundRate};
    }
    if (!(w.format->oformat->flags & AVFMT_NOFILE) &&
        avio_open(&w.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
        return Fail(error, "cannot create " + path);
    // The streams must be complete by now. This call may replace their time bases, which is why
    // packets are rescaled later.
    if (avformat_write_header(w.format, nullptr) < 0) return Fail(error, "header");

    w.frame->format = pixels;
    w.frame->width = fixture.width;
    w.frame->height = fixture.height;
    if (av_frame_get_buffer(w.frame, 0) < 0) return Fail(error, "frame");
    w.scaler = sws_getContext(fixture.width, fixture.height, AV_PIX_FMT_BGR24, fixture.width, fixture.height,
                              pixels, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!w.scaler) return Fail(error, "scaler");
    const int rowBytes = fixture.width * 3;
    std::vector<uint8_t> picture(size_t(rowBytes) * size_t(fixture.height));
    std::vector<uint8_t> silence;
    for (int n = 0; n < fixture.frames; ++n) {
        DrawFixtureFrame(picture.data(), rowBytes, fixture.width, fixture.height, n);
        // An encoder may still hold a reference to the previous picture, as with B-frames. This
        // gives the frame its own buffer if so, and the next conversion cannot alter a queued
        // picture.
        if (av_frame_make_writable(w.frame) < 0) return Fail(error, "frame");
        const uint8_t* planes[4] = {picture.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {rowBytes, 0, 0, 0};
        sws_scale(w.scaler, planes, strides, 0, fixture.height, w.frame->data, w.frame->linesize);
        w.frame->pts = n;
        for (size_t track = 0; track < w.encoders.size(); ++track)
            if (avcodec_send_frame(w.encoders[track], w.frame) < 0 || !w.Drain(track))
                return Fail(error, "encode");
        if (w.sound) {
            // The samples of this frame's time, silent.
            const int64_t from = av_rescale(n, int64_t(kSoundRate) * fixture.fpsDen, fixture.fpsNum);
            // Both ends are computed from the frame number, so rounding never adds up. At
            // 30000/1001 fps the ends are 1602, 3203 and 4805, giving 1602, 1601 and 1602 samples.
            const int64_t to = av_rescale(n + 1, int64_t(kSoundRate) * fixture.fpsDen, fixture.fpsNum);
            silence.assign(size_t(to - from) * 2, 0);
            av_packet_unref(w.packet);
            if (av_new_packet(w.packet, int(silence.size())) < 0) return Fail(error, "sound");
            std::memset(w.packet->data, 0, silence.size());
            w.packet->pts = w.packet->dts = from;
            w.packet->duration = to - from;
            w.packet->stream_index = w.sound->index;
            w.packet->flags |= AV_PKT_FLAG_KEY;
            if (av_interleaved_write_frame(w.format, w.packet) < 0) return Fail(error, "sound");
        }
    }
    // A null frame starts the flush, which releases the pictures still held back; it has to come
    // before the trailer.
    for (size_t track = 0; track < w.encoders.size(); ++track)
        if (avcodec_send_frame(w.encoders[track], nullptr) < 0 || !w.Drain(track))
            return Fail(error, "flush");
    if (av_write_trailer(w.format) < 0) return Fail(error, "trailer");
    return true;
}

int PatchFourCC(const std::string& path, const char from[4], const char to[4]) {
    std::string bytes;
    {
        // The inner scope closes the input before the same path is opened again for truncation.
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    int count = 0;
    // The length is passed because the codes need no terminating null. The search covers the whole
    // file and resumes after the replaced bytes; as both codes are four bytes long, offsets stored
    // in the file stay valid.
    for (size_t at = bytes.find(from, 0, 4); at != std::string::npos; at = bytes.find(from, at + 4, 4)) {
        std::memcpy(&bytes[at], to, 4);
        ++count;
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return count;
}
