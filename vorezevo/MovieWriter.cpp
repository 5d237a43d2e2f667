/*
 * Writes a movie through FFmpeg in steps: a header request sets up the container, streams and
 * encoders, frame and audio requests feed them, and FinishWriterMovie flushes the encoders, writes
 * the trailer and closes the file. The request functions at the end copy script arguments into a
 * QT_Msg and run the matching step on the worker with RunSync. What must last between requests
 * sits in the QTMovieWriter the state owns. The container header waits for the first frame or
 * sound, or for the finish, because it carries the first frame's time code. Video and sound
 * packets both pass through WritePacket, which marks the writer broken on a failed write.
 */
#include "vorezevo/MovieWriter.h"

#include "media/movies/ffmpeg/FrameScaler.h"
#include "script/core/MemBlock.h"
#include "script/core/ScriptArgs.h"
#include "script/util/NativePath.h"
#include "script/util/SaveTarget.h"
#include "vorezevo/Codecs.h"
#include "vorezevo/QTState.h"
#include "vorezevo/QTWorker.h"
#include "vorezevo/VORezevoApp.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <vector>

// When set, it is called once per header step with the session's options, after the pixel format
// is settled and before the encoder is opened. It gets a const reference, so it can look but not
// change them.
void (*g_WriterOptionsHook)(const WriterSessionOptions& options) = nullptr;

// The writing side of a state.
struct QTMovieWriter {
    // Owned here together with its I/O context. The streams below belong to it and are freed with
    // it, so they are not freed by themselves.
    AVFormatContext* format = nullptr;
    AVStream* video = nullptr;
    AVStream* sound = nullptr;
    AVCodecContext* codec = nullptr; // null when frames are stored as they come
    AVFrame* picture = nullptr;      // the encoder's input
    AVFrame* source = nullptr;       // unpacked 10-bit or 4:4:4:4 sources
    AVCodecContext* unpacker = nullptr;
    AVPacket* packet = nullptr;
    FrameScaler scaler;
    // The writer's own copy of the current frame. ConvertFrame reorders b64a pixels in place,
    // which must not happen in the client's mapping or memory block.
    std::vector<uint8_t> scratch;
    // Collected during the header step and handed to the muxer later, when WriteContainerHeader
    // runs.
    AVDictionary* muxerOptions = nullptr;
    // Length of one frame in ticks of the video time scale.
    int64_t frameDuration = 1000;
    // Samples per channel accepted so far; for PCM sound this is also the timestamp of the next
    // packet.
    int64_t samplesWritten = 0;
    // Size of one sample of one channel as the client delivers it, not as the encoder takes it.
    int bytesPerSample = 0;
    // Sound encoded as AAC (an MPEG-4 file holds no PCM samples); null when stored as PCM.
    AVCodecContext* soundCodec = nullptr;
    AVFrame* soundFrame = nullptr;
    AVPacket* soundPacket = nullptr;
    std::vector<std::vector<float>> soundPending; // per channel: samples short of a whole frame
    int64_t soundEncoded = 0;                     // samples handed to the encoder
    int timecodeFps = 24;
    bool wantsTimecode = false;
    bool headerWritten = false;
    bool ready = false;  // the header step succeeded: frames and audio may come
    bool broken = false; // the container could not be written: nothing more goes in

    // avformat_free_context does not close the I/O context, so that is closed first.
    // FinishWriterMovie may have closed it already; avio_closep leaves a null pointer then, and
    // the test here skips it.
    ~QTMovieWriter() {
        avcodec_free_context(&codec);
        avcodec_free_context(&unpacker);
        avcodec_free_context(&soundCodec);
        av_frame_free(&soundFrame);
        av_packet_free(&soundPacket);
        av_frame_free(&picture);
        av_frame_free(&source);
        av_packet_free(&packet);
        scaler.Reset();
        av_dict_free(&muxerOptions);
        if (format) {
            if (format->pb) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

namespace {
// The source formats a frame may have, with bytes per pixel and libswscale's format (NONE for the
// packed formats that are unpacked first).
struct WriterSource {
    // Either a plain depth (24 or 32) or a four-character code.
    uint32_t code;
    AVPixelFormat format;
    // 0 for v210, whose pixels do not fill whole bytes each; WriterRowBytes computes its rows
    // separately.
    int bytes;
};
// WriteFrameStep refuses a format that is not listed here, and ConvertFrame relies on that. b64a
// is listed with the alpha-last format although its alpha comes first, because ConvertFrame
// rotates each pixel before scaling.
constexpr WriterSource kWriterSources[] = {
    {24, AV_PIX_FMT_RGB24, 3},
    {32, AV_PIX_FMT_ARGB, 4},
    {FourCC("24BG"), AV_PIX_FMT_BGR24, 3},
    {FourCC("BGRA"), AV_PIX_FMT_BGRA, 4},
    {FourCC("ABGR"), AV_PIX_FMT_ABGR, 4},
    {FourCC("RGBA"), AV_PIX_FMT_RGBA, 4},
    {FourCC("b48r"), AV_PIX_FMT_RGB48BE, 6},
    {FourCC("b64a"), AV_PIX_FMT_RGBA64BE, 8},
    {FourCC("2vuy"), AV_PIX_FMT_UYVY422, 2},
    {FourCC("v210"), AV_PIX_FMT_NONE, 0},
    {FourCC("v410"), AV_PIX_FMT_NONE, 4},
    {FourCC("v408"), AV_PIX_FMT_NONE, 4},
    {FourCC("r408"), AV_PIX_FMT_NONE, 4},
};
const WriterSource* FindWriterSource(uint32_t code) {
    for (const WriterSource& source : kWriterSources)
        if (source.code == code) return &source;
    return nullptr;
}

// v210 rows come in blocks of 48 pixels and 128 bytes: width 1280 gives 27 blocks, 3456 bytes.
// Other rows are padded to a multiple of 16: 101 pixels of 3 bytes are 303 bytes, padded to 304.
// An unknown code counts as 4 bytes a pixel.
uint32_t WriterRowBytes(uint32_t code, int width) {
    if (code == FourCC("v210")) return uint32_t((int64_t(width) + 47) / 48 * 128);
    const WriterSource* source = FindWriterSource(code);
    const int64_t bytes = int64_t(width) * (source ? source->bytes : 4);
    return uint32_t((bytes + 15) & ~int64_t(15));
}

// Options that make an encoder read or write files of its own (two-pass logs, statistics): a
// settings block must not be able to put files anywhere.
bool WriterOptionDropped(const char* key) {
    // The x264 and x265 entries each carry a whole option list inside one value, so the names
    // within it would escape the test by key; they are dropped as a whole.
    static const char* const kDropped[] = {"x264-params", "x264opts", "x265-params", "stats",
                                           "passlogfile", "pass",     "dump",        "dumpfile",
                                           "qpfile",      "psnr",     "ssim"};
    for (const char* name : kDropped)
        if (std::strcmp(key, name) == 0) return true;
    return std::strstr(key, "file") != nullptr || std::strstr(key, "stats") != nullptr;
}

// The downcast holds because the request functions here pass a QT_Msg to RunSync with the codes of
// these steps.
QT_Msg& WriterState(KsQTMessage& message) {
    return static_cast<QT_Msg&>(message);
}

// ---- Time codes --------------------------------------------------------------------------------

uint64_t WriterDecimal(const char* begin, const char* end) {
    // Clamping after each digit keeps the value within 32 bits, so even a very long run of digits
    // cannot overflow the 64-bit product. An empty range gives 0.
    uint64_t value = 0;
    for (const char* c = begin; c < end; ++c)
        value = std::min<uint64_t>(value * 10 + uint64_t(*c - '0'), UINT32_MAX);
    return value;
}
bool WriterDigit(char c) {
    return c >= '0' && c <= '9';
}

// ---- The container ------------------------------------------------------------------------------

// Writes the container header once: the video stream's "timecode" tag carries the time code of
// the first frame (the mov muxer makes its one time-code sample of it).
bool WriteContainerHeader(QTMovieWriter& writer, uint32_t timecode) {
    // Later calls ignore their time code and just report whether the container is still usable.
    if (writer.headerWritten) return !writer.broken;
    // Set before the attempt, so a header that failed is not tried a second time.
    writer.headerWritten = true;
    // The tag has to be in the stream's metadata before avformat_write_header, which is where the
    // muxer sets up its time-code track.
    if (writer.wantsTimecode && writer.video)
        av_dict_set(&writer.video->metadata, "timecode", TimeCodeText(timecode, writer.timecodeFps).c_str(),
                    0);
    AVDictionary* options = nullptr;
    // avformat_write_header replaces the dictionary it gets with the options it did not use, so it
    // is given a copy and the writer keeps its own.
    av_dict_copy(&options, writer.muxerOptions, 0);
    const int written = avformat_write_header(writer.format, &options);
    av_dict_free(&options);
    if (written < 0) writer.broken = true;
    return !writer.broken;
}

// The timestamps arrive in units of from. The muxer may change a stream's time base while writing
// the header, so the header must be written first and the rescaling uses the stream's present
// value. The muxer takes over the packet's data, while the AVPacket itself stays with the caller.
bool WritePacket(QTMovieWriter& writer, AVPacket* packet, AVStream* stream, AVRational from) {
    packet->stream_index = stream->index;
    av_packet_rescale_ts(packet, from, stream->time_base);
    // The muxer leaves write errors in the I/O context: a frame whose bytes did not reach the file
    // is not reported as written.
    if (av_interleaved_write_frame(writer.format, packet) < 0 ||
        (writer.format->pb && writer.format->pb->error < 0)) {
        // From here on the frame and audio steps refuse further input, and no trailer is written.
        writer.broken = true;
        return false;
    }
    return true;
}

// The encoded-frame handler: every packet the encoder has ready goes into the movie, with its own
// duration or else one frame's.
bool DrainEncoder(QTMovieWriter& writer) {
    // Without an encoder, for stored frames, the loop does not run and the result is true.
    bool ok = true;
    while (writer.codec) {
        const int received = avcodec_receive_packet(writer.codec, writer.packet);
        // EAGAIN means the encoder wants more input before it gives another packet, EOF that it
        // has been flushed and is empty. Neither is a failure.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
        if (received < 0) return false;
        // The encoder's time base is one tick of the video time scale, the unit of frameDuration,
        // so no conversion is needed.
        if (writer.packet->duration <= 0) writer.packet->duration = writer.frameDuration;
        // After a failed write the remaining packets are still received and discarded, which
        // empties the encoder; ok keeps the failure.
        if (!writer.broken)
            ok = WritePacket(writer, writer.packet, writer.video, writer.codec->time_base) && ok;
        av_packet_unref(writer.packet);
    }
    return ok;
}

// ---- Header --------------------------------------------------------------------------------------

uint32_t ChoosePixelFormat(const CodecRow* row) {
    // The list is in order of preference, from 16-bit RGB with alpha down to 8-bit 4:2:2, and the
    // first entry the codec also lists wins. Without a row or a match the result is 32-bit ARGB.
    if (row)
        for (const char* wanted : {"b64a", "b48r", "v410", "v210", "2vuy"}) {
            // Builds the code with the first character in the top byte: "v210" becomes 0x76323130.
            const uint32_t code = uint32_t(uint8_t(wanted[0])) << 24 | uint32_t(uint8_t(wanted[1])) << 16 |
                                  uint32_t(uint8_t(wanted[2])) << 8 | uint32_t(uint8_t(wanted[3]));
            if (std::find(row->pixelFormats.begin(), row->pixelFormats.end(), code) !=
                row->pixelFormats.end())
                return code;
        }
    return 32;
}

const CodecRow* WriterCodecRow(const QT_Msg& state) {
    // The component picked earlier counts only while its type still agrees with codecType;
    // otherwise the first available codec of that type is taken. Null means there is none, and the
    // header step refuses.
    if (state.codecComponent && state.codecComponent->type == state.codecType) return state.codecComponent;
    for (const CodecRow* row : AvailableCodecs())
        if (row->type == state.codecType) return row;
    return nullptr;
}

AVPixelFormat WriterSourceFormat(uint32_t source) {
    // This format serves for choosing the encoder's input, not for describing the unpacked pixels:
    // v210 counts as 4:4:4 here, while ConvertFrame later takes the real format from the unpacked
    // frame.
    if (source == FourCC("v210") || source == FourCC("v410")) return AV_PIX_FMT_YUV444P10LE;
    if (source == FourCC("v408") || source == FourCC("r408")) return AV_PIX_FMT_YUVA444P;
    const WriterSource* described = FindWriterSource(source);
    return described && described->format != AV_PIX_FMT_NONE ? described->format : AV_PIX_FMT_ARGB;
}
} // namespace

// The encoder's input format: the one the codec must have, else the best of its list for the
// source (lossless where the codec can be), else the source's own when it is plain RGB.
int EncoderPixelFormat(const CodecRow& row, int source) {
    const AVCodec* encoder = avcodec_find_encoder_by_name(row.encoder);
    // A format fixed by the codec's row wins over the source and is returned even when the encoder
    // is not found.
    if (row.pixelFormat) return av_get_pix_fmt(row.pixelFormat);
    const AVPixelFormat from = AVPixelFormat(source);
    if (!encoder) return AV_PIX_FMT_NONE;
    // An encoder that publishes no list takes the source's format if it is one of these three, and
    // 24-bit RGB otherwise.
    if (!encoder->pix_fmts) {
        switch (from) {
        case AV_PIX_FMT_ARGB:
        case AV_PIX_FMT_BGRA:
        case AV_PIX_FMT_RGB24:
            return from;
        default:
            return AV_PIX_FMT_RGB24;
        }
    }
    // The 1 tells libavcodec that the source's alpha matters, so a format that would lose it ranks
    // lower.
    return avcodec_find_best_pix_fmt_of_list(encoder->pix_fmts, from, 1, nullptr);
}

// Changes the state as well as building the options: a codec without data-rate control loses
// doDataRate, and one without temporal compression gets a key frame at each frame.
WriterSessionOptions StateSessionOptions(QT_Msg& state, const CodecRow* row) {
    if (row) {
        if (!(row->compressFlags & kCodecFlagDataRate)) state.doDataRate = false;
        if (!(row->compressFlags & kCodecFlagTemporal)) state.keyRate = 1;
    }
    WriterSessionOptions session;
    // Maps the percentage to a scale of 1024: 50 becomes 512 and 100 becomes 1024. The lower bound
    // of 1 keeps a quality of 0 from giving 0.
    session.quality = std::max<uint32_t>(1, uint32_t(state.quality) * 1024u / 100u);
    // A key rate of 0 leaves the default of the options in place.
    if (state.keyRate != 0) session.gopSize = state.keyRate;
    // The data rate is in units of 1024 bytes a second: 1000 becomes 8192000 bits a second.
    if (state.doDataRate) session.bitRate = int64_t(state.dataRate) * 1024 * 8;
    return session;
}

// Returns an opened encoder the caller must free, or null. Frame rate and time scale must be
// settled before, because the encoder's time base is built from them.
AVCodecContext* OpenStateEncoder(const QT_Msg& state, const CodecRow& row, int width, int height, int source,
                                 bool globalHeader, const WriterSessionOptions& session) {
    const AVCodec* encoder = avcodec_find_encoder_by_name(row.encoder);
    if (!encoder || state.frameRate <= 0 || state.timeScale <= 0) return nullptr;
    AVCodecContext* context = avcodec_alloc_context3(encoder);
    if (!context) return nullptr;
    context->width = width;
    context->height = height;
    context->time_base = AVRational{1, state.timeScale};
    // The state's rate is in thousandths of a frame a second, so 29970 stands for 29.97.
    context->framerate = AVRational{state.frameRate, 1000};
    context->pix_fmt = AVPixelFormat(EncoderPixelFormat(row, source));
    if (state.primaries > 0) context->color_primaries = AVColorPrimaries(state.primaries);
    if (state.transfer > 0) context->color_trc = AVColorTransferCharacteristic(state.transfer);
    if (state.colorMatrix > 0) context->colorspace = AVColorSpace(state.colorMatrix);
    // Such a container keeps the codec's setup data in its header. The flag makes the encoder put
    // that data in extradata, which OpenVideo copies into the stream, and not in the packets.
    if (globalHeader) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (session.gopSize >= 0) context->gop_size = session.gopSize;
    if (session.bitRate > 0) context->bit_rate = session.bitRate;
    AVDictionary* options = nullptr;
    // 0 at the best quality, near 1 at the worst. At 512 it is 0.5, which gives libx264 a crf of
    // 25.5 and the quantiser encoders a scale of 16.5.
    const double lossless = 1.0 - double(session.quality) / 1024.0;
    if (std::strcmp(row.encoder, "libx264") == 0) {
        av_dict_set(&options, "crf", std::to_string(51.0 * lossless).c_str(), 0);
    } else if (std::strcmp(row.encoder, "mjpeg") == 0 || std::strcmp(row.encoder, "mpeg4") == 0) {
        // These encoders use a fixed quantiser, here between 2 and 31, only when the flag is set;
        // global_quality then holds it in lambda units.
        context->flags |= AV_CODEC_FLAG_QSCALE;
        context->global_quality = int(FF_QP2LAMBDA * (2.0 + 29.0 * lossless));
    }
    // Applied after the quality, so a key in the settings block, such as crf, replaces the value
    // derived above. A block that cannot be parsed is passed over and the encoder opens without
    // it.
    if (state.codecSettings) {
        AVDictionary* settings = nullptr;
        if (ParseCodecSettings(state.codecSettings->data(), state.codecSettings->size(), nullptr,
                               reinterpret_cast<void**>(&settings)))
            av_dict_copy(&options, settings, 0);
        av_dict_free(&settings);
    }
    const int opened = avcodec_open2(context, encoder, &options);
    av_dict_free(&options); // options the encoder does not know are left here and ignored
    // Freeing also sets the pointer to null, so the return below reports the failure.
    if (opened < 0) avcodec_free_context(&context);
    return context;
}

namespace {
// Any failure leaves what was made so far in the writer, whose destructor frees it.
bool OpenVideo(QT_Msg& state, QTMovieWriter& writer, const CodecRow& row,
               const WriterSessionOptions& session) {
    writer.video = avformat_new_stream(writer.format, nullptr);
    if (!writer.video) return false;
    writer.video->time_base = AVRational{1, state.timeScale};
    writer.video->avg_frame_rate = AVRational{state.frameRate, 1000};
    if (state.xScale != 1.0 || state.yScale != 1.0) {
        if (uint8_t* matrix =
                av_stream_new_side_data(writer.video, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t))) {
            // The scales are 16.16 fixed-point numbers, so 2.0 becomes 131072, while the last
            // element is 2.30, where 1 << 30 is 1.0.
            int32_t values[9] = {
                int32_t(state.xScale * 65536), 0, 0, 0, int32_t(state.yScale * 65536), 0, 0, 0, 1 << 30};
            std::memcpy(matrix, values, sizeof values);
        }
    }
    // True when the client's frames already have the exact layout the codec stores, so encoding
    // them would change nothing.
    const bool stored = (state.codecType == FourCC("v210") || state.codecType == FourCC("v410")) &&
                        state.codecType == state.pixelFormat;
    // The encoder is opened for stored frames too, because the stream's parameters are taken from
    // it; it is freed again a few lines below.
    AVCodecContext* context =
        OpenStateEncoder(state, row, state.width, state.height, WriterSourceFormat(state.pixelFormat),
                         (writer.format->oformat->flags & AVFMT_GLOBALHEADER) != 0, session);
    if (!context) return false;
    avcodec_parameters_from_context(writer.video->codecpar, context);
    // Zero lets the muxer choose the tag that suits its container.
    writer.video->codecpar->codec_tag = 0;
    if (stored) avcodec_free_context(&context); // frames go in as they are stored
    // Null here is what makes WriteFrameStep store the frame's bytes directly.
    writer.codec = context;
    writer.picture = av_frame_alloc();
    writer.packet = av_packet_alloc();
    if (!writer.picture || !writer.packet) return false;
    if (writer.codec) {
        writer.picture->format = writer.codec->pix_fmt;
        writer.picture->width = state.width;
        writer.picture->height = state.height;
        // The picture's planes are allocated once and reused from frame to frame.
        if (av_frame_get_buffer(writer.picture, 0) < 0) return false;
    }
    return true;
}

// Sound the container cannot hold as PCM samples (MPEG-4): encoded as AAC, from planar float
// samples, in whole frames of the encoder's size.
bool OpenEncodedSound(QT_Msg& state, QTMovieWriter& writer) {
    // False when the container does not accept AAC. An encoder without a fixed frame size is also
    // refused below, since EncodeSound cuts the sound by that size and would not end its loop with
    // 0.
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac || avformat_query_codec(writer.format->oformat, AV_CODEC_ID_AAC, FF_COMPLIANCE_NORMAL) != 1)
        return false;
    // Stored in the writer at once, so a failure further down leaves it to the destructor.
    AVCodecContext* codec = writer.soundCodec = avcodec_alloc_context3(aac);
    if (!codec) return false;
    codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec->sample_rate = state.sampleRate;
    av_channel_layout_default(&codec->ch_layout, state.numChannels);
    // 96 kbit/s for each channel up to eight: stereo gets 192000.
    codec->bit_rate = 96000 * int64_t(std::min(state.numChannels, 8));
    codec->time_base = AVRational{1, state.sampleRate};
    if (writer.format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Rates and channel counts the encoder does not take refuse the header.
    if (avcodec_open2(codec, aac, nullptr) < 0 || codec->frame_size <= 0) return false;
    // The stream is made after the encoder is opened, since opening fills in the setup data that
    // is copied into its parameters.
    writer.sound = avformat_new_stream(writer.format, nullptr);
    if (!writer.sound || avcodec_parameters_from_context(writer.sound->codecpar, codec) < 0) return false;
    writer.sound->time_base = AVRational{1, state.sampleRate};
    writer.soundFrame = av_frame_alloc();
    writer.soundPacket = av_packet_alloc();
    if (!writer.soundFrame || !writer.soundPacket) return false;
    writer.soundFrame->format = AV_SAMPLE_FMT_FLTP;
    // av_frame_get_buffer sizes the planes from this. EncodeSound lowers it for a short last
    // frame.
    writer.soundFrame->nb_samples = codec->frame_size;
    writer.soundFrame->sample_rate = state.sampleRate;
    if (av_channel_layout_copy(&writer.soundFrame->ch_layout, &codec->ch_layout) < 0 ||
        av_frame_get_buffer(writer.soundFrame, 0) < 0)
        return false;
    // One empty queue per channel; QueueSound and EncodeSound take the channel count from here.
    writer.soundPending.assign(size_t(state.numChannels), {});
    return true;
}

bool OpenSound(QT_Msg& state, QTMovieWriter& writer) {
    // The client's sample width decides the type: 16 and 24 bits are integers, 32 bits are floats.
    // Any other width refuses the sound and with it the header.
    AVCodecID id = AV_CODEC_ID_NONE;
    switch (state.sampleBits) {
    case 16:
        id = AV_CODEC_ID_PCM_S16LE;
        break;
    case 24:
        id = AV_CODEC_ID_PCM_S24LE;
        break;
    case 32:
        id = AV_CODEC_ID_PCM_F32LE;
        break;
    default:
        return false;
    }
    if (state.sampleRate <= 0 || state.numChannels < 1 || state.numChannels > 64) return false;
    writer.bytesPerSample = state.sampleBits / 8;
    // A container that does not hold this PCM type gets AAC instead. The sample size set above
    // still describes the client's data.
    if (avformat_query_codec(writer.format->oformat, id, FF_COMPLIANCE_NORMAL) != 1)
        return OpenEncodedSound(state, writer);
    writer.sound = avformat_new_stream(writer.format, nullptr);
    if (!writer.sound) return false;
    AVCodecParameters* parameters = writer.sound->codecpar;
    parameters->codec_type = AVMEDIA_TYPE_AUDIO;
    parameters->codec_id = id;
    parameters->sample_rate = state.sampleRate;
    av_channel_layout_default(&parameters->ch_layout, state.numChannels);
    parameters->bits_per_coded_sample = state.sampleBits;
    // Bytes of one sample across all channels: 16-bit stereo gives 4.
    parameters->block_align = state.numChannels * state.sampleBits / 8;
    writer.sound->time_base = AVRational{1, state.sampleRate};
    return true;
}

void WriteHeaderStep(KsQTMessage& message) {
    QT_Msg& state = WriterState(message);
    // The result stays false until the last line, so each early return is a refusal. A failure
    // before the writer is handed to the state frees it and leaves no writer. A failure after that
    // leaves it with the state, not ready, for FinishWriterMovie to close.
    state.result = false;
    if (state.writer) return; // a writer is set up once
    // A state holds either a movie being read or one being written, so a reading movie is closed
    // first.
    if (state.movie && g_CloseMovieHook) g_CloseMovieHook(state);
    state.movie = nullptr;

    const CodecRow* row = WriterCodecRow(state);
    WriterSessionOptions session = StateSessionOptions(state, row);
    // The frame duration divides by the rate and the sizes are 16-bit in the movie: nothing is
    // created for a header that cannot be written.
    const uint32_t frameRate = uint32_t(state.frameRate);
    if (state.frameRate <= 0 || state.width < 1 || state.width > 32767 || state.height < 1 ||
        state.height > 32767 || !row)
        return;
    const char* path = static_cast<const char*>(state.fileName);
    std::string resolved;
    if (!path || !*path || !ResolveCreatePath(path, resolved)) return;
    // Only a regular file is replaced: a FIFO would block the worker, a device is no movie, and a
    // link planted at the name of a movie in a shared folder is never written through.
    if (RefuseLinkAtName(resolved)) return;
    struct stat existing {};
    if (stat(resolved.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) return;
    // Applies to FFmpeg's logging in the whole process, not just to this movie.
    av_log_set_level(AV_LOG_QUIET);

    auto writer = std::make_unique<QTMovieWriter>();
    // Only the ending .mp4, in any case, selects MPEG-4; other names give a QuickTime movie.
    const bool mp4 = resolved.size() >= 4 && strcasecmp(resolved.c_str() + resolved.size() - 4, ".mp4") == 0;
    if (avformat_alloc_output_context2(&writer->format, nullptr, mp4 ? "mp4" : "mov", nullptr) < 0) return;
    AVDictionary* io = nullptr;
    av_dict_set(&io, "protocol_whitelist", "file", 0);
    // The prefix makes FFmpeg take the rest as a file path, even when the name has a colon that
    // would otherwise read as a protocol.
    const std::string url = "file:" + resolved;
    const int created = avio_open2(&writer->format->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, &io);
    av_dict_free(&io);
    if (created < 0) return;
    QTMovieWriter& w = *writer;
    // The state owns the writer from here on; w stays valid as a reference to it.
    state.writer = writer.release();

    // Rate and time scale.
    state.rate = frameRate / 1000.0;
    // Both spellings of the film rate become 23976, with a time scale in which a frame has a whole
    // number of ticks.
    if (frameRate == 23976 || frameRate == 23980) {
        state.timeScale = 2997;
        state.frameRate = 23976;
    } else if (frameRate == 24000) {
        state.timeScale = 2400;
    } else if (frameRate == 29970) {
        state.timeScale = 30000;
    } else {
        state.timeScale = int32_t(frameRate);
    }
    // 23976 with scale 2997 gives 125 ticks, 24000 with 2400 gives 100, and 29970 with 30000 gives
    // 1001, rounded down from 1001.001. The other rates use the rate itself as the scale and get
    // 1000.
    w.frameDuration = int64_t(uint32_t(state.timeScale) * 1000ull / uint32_t(state.frameRate));
    // Asks the mov muxer for exactly this time scale; left to itself it may raise a small one such
    // as 2400.
    av_dict_set_int(&w.muxerOptions, "video_track_timescale", state.timeScale, 0);

    if (state.pixelFormat == 0) state.pixelFormat = ChoosePixelFormat(row);
    session.pixelFormat = state.pixelFormat;
    if (g_WriterOptionsHook) g_WriterOptionsHook(session);

    // Has to come after the time scale is settled, because the stream's and the encoder's time
    // bases are built from it.
    if (!OpenVideo(state, w, *row, session)) return;
    state.framesWritten = 0;
    if (state.hasAudio && !OpenSound(state, w)) return;

    // The frame steps read the layout of incoming frames from this field and from rowModulo, so
    // both are set before the first frame.
    state.pixMapPixelFormat = state.pixelFormat;
    state.rowModulo = WriterRowBytes(state.pixelFormat, state.width);
    // The size is capped at 32 bits. WriteFrameStep compares the mapping with the full frame size,
    // so a capped one refuses frames and is not read past its end.
    CreateFrameMapping(
        state, uint32_t(std::min<uint64_t>(uint64_t(state.rowModulo) * uint32_t(state.height), UINT32_MAX)));

    // Colour tags and the gamma level go out with the container header.
    av_dict_set(&w.muxerOptions, "movflags", state.transfer == 2 ? "+write_colr+write_gama" : "+write_colr",
                0);
    // 2 is FFmpeg's value for an unspecified transfer curve, so the gamma number itself is stored
    // instead.
    if (state.transfer == 2) {
        // Rounds to the nearest 16.16 fixed-point value, 1/131072 being half a step: 2.2 becomes
        // 144179/65536, about 2.199997.
        const double whole = std::floor(state.gamma + 1.0 / 131072.0);
        const double fixed = whole + std::floor((state.gamma + 1.0 / 131072.0 - whole) * 65536.0) / 65536.0;
        char text[32];
        // Seventeen digits carry a double through text without loss.
        std::snprintf(text, sizeof text, "%.17g", fixed);
        av_dict_set(&w.muxerOptions, "mov_gamma", text, 0);
    }
    const char* timecode = state.metadata.FindKeyConst("TimeCode").ToString(nullptr);
    // The header's metadata decides only whether the movie gets a time code. Its value comes from
    // the metadata of the first frame.
    w.wantsTimecode = state.metadata.IsTable() && state.metadata.FindKeyConst("TimeCode").IsString() &&
                      timecode && *timecode;
    // Time codes count whole frames, so 23.976 counts as 24 and 29.97 as 30.
    w.timecodeFps = std::max(1, int(std::floor(state.rate + 0.5)));
    w.ready = true;
    state.result = true;
}

// ---- Frames --------------------------------------------------------------------------------------

// Unpacks a packed source (v210, v410 through their decoders; v408, r408 by hand) into writer.source.
bool UnpackSource(QT_Msg& state, QTMovieWriter& writer, const uint8_t* bytes, uint32_t size) {
    // The decoded or unpacked planes stay in writer.source until the next frame; false means the
    // frame cannot be converted.
    const uint32_t code = state.pixMapPixelFormat;
    if (!writer.source) writer.source = av_frame_alloc();
    if (!writer.source) return false;
    if (code == FourCC("v408") || code == FourCC("r408")) {
        AVFrame* frame = writer.source;
        // True for the first frame; later frames reuse the planes allocated here.
        if (frame->format != AV_PIX_FMT_YUVA444P) {
            av_frame_unref(frame);
            frame->format = AV_PIX_FMT_YUVA444P;
            frame->width = state.width;
            frame->height = state.height;
            if (av_frame_get_buffer(frame, 0) < 0) return false;
        }
        // For r408 the luma is raised by 16 and the chroma by 128: luma 219 becomes 235, chroma 0
        // becomes 128, and chroma 0xF0, meaning -16, wraps to 112.
        const bool r408 = code == FourCC("r408");
        for (int y = 0; y < state.height; ++y) {
            const uint8_t* pixel = bytes + size_t(y) * state.rowModulo;
            for (int x = 0; x < state.width; ++x, pixel += 4) {
                // v408: Cb Y' Cr A; r408: A Y' Cb Cr with Y' and Cb, Cr about 0.
                const uint8_t cb = r408 ? uint8_t(pixel[2] + 128) : pixel[0];
                const uint8_t luma = r408 ? uint8_t(std::min(255, pixel[1] + 16)) : pixel[1];
                const uint8_t cr = r408 ? uint8_t(pixel[3] + 128) : pixel[2];
                const uint8_t alpha = r408 ? pixel[0] : pixel[3];
                frame->data[0][size_t(y) * frame->linesize[0] + x] = luma;
                frame->data[1][size_t(y) * frame->linesize[1] + x] = cb;
                frame->data[2][size_t(y) * frame->linesize[2] + x] = cr;
                frame->data[3][size_t(y) * frame->linesize[3] + x] = alpha;
            }
        }
        return true;
    }
    // Opened with the first packed frame and kept for the rest of the movie.
    if (!writer.unpacker) {
        const AVCodec* decoder =
            avcodec_find_decoder(code == FourCC("v210") ? AV_CODEC_ID_V210 : AV_CODEC_ID_V410);
        writer.unpacker = decoder ? avcodec_alloc_context3(decoder) : nullptr;
        if (!writer.unpacker) return false;
        writer.unpacker->width = state.width;
        writer.unpacker->height = state.height;
        if (avcodec_open2(writer.unpacker, decoder, nullptr) < 0) return false;
    }
    AVPacket* packet = av_packet_alloc();
    bool ok = packet && av_new_packet(packet, int(size)) >= 0;
    if (ok) {
        // The bytes are copied into a packet because av_new_packet adds the padding that decoders
        // may read beyond the data.
        std::memcpy(packet->data, bytes, size);
        av_frame_unref(writer.source);
        // These decoders have no delay: one packet in gives its frame at once.
        ok = avcodec_send_packet(writer.unpacker, packet) >= 0 &&
             avcodec_receive_frame(writer.unpacker, writer.source) >= 0;
    }
    av_packet_free(&packet);
    return ok;
}

// Converts the frame's bytes into the encoder's picture.
bool ConvertFrame(QT_Msg& state, QTMovieWriter& writer, uint8_t* bytes, uint32_t size) {
    // Not null, because WriteFrameStep has already refused unknown formats.
    const WriterSource* described = FindWriterSource(state.pixMapPixelFormat);
    const uint8_t* planes[4] = {bytes, nullptr, nullptr, nullptr};
    int strides[4] = {int(state.rowModulo), 0, 0, 0};
    AVPixelFormat from = described->format;
    if (from == AV_PIX_FMT_NONE) {
        if (!UnpackSource(state, writer, bytes, size)) return false;
        // The format the unpacker really produced, which can differ from the one
        // WriterSourceFormat gave for choosing the encoder's input.
        from = AVPixelFormat(writer.source->format);
        for (int i = 0; i < 4; ++i) {
            planes[i] = writer.source->data[i];
            strides[i] = writer.source->linesize[i];
        }
    } else if (state.pixMapPixelFormat == FourCC("b64a")) {
        // Alpha first to alpha last, as RGBA64BE has it.
        for (int y = 0; y < state.height; ++y) {
            uint8_t* pixel = bytes + size_t(y) * state.rowModulo;
            for (int x = 0; x < state.width; ++x, pixel += 8) {
                const uint8_t a0 = pixel[0], a1 = pixel[1];
                // Moves the six colour bytes forward and puts the two alpha bytes behind them: A A
                // R R G G B B becomes R R G G B B A A. The bytes are the writer's scratch copy.
                std::memmove(pixel, pixel + 2, 6);
                pixel[6] = a0;
                pixel[7] = a1;
            }
        }
    }
    // The encoder may still hold a reference to the previous picture; this gives the frame a new
    // buffer in that case, so a picture waiting to be encoded is not overwritten.
    if (av_frame_make_writable(writer.picture) < 0) return false;
    // Both sizes are the same, so just the pixel format and the colour layout change.
    SwsContext* scaler = writer.scaler.Get(state.width, state.height, from, state.width, state.height,
                                           AVPixelFormat(writer.picture->format),
                                           SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT);
    if (!scaler) return false;
    sws_scale(scaler, planes, strides, 0, state.height, writer.picture->data, writer.picture->linesize);
    return true;
}

// The block of a memory-block value, or none.
bool WriterBlock(const ScriptVal* value, MemBlock& block) {
    if (!value || !value->IsMemBlock()) return false;
    block = value->ToMemBlock();
    return block.data != nullptr;
}

// Every packet the sound encoder has ready goes into the movie.
bool DrainSound(QTMovieWriter& writer) {
    // Works like DrainEncoder, but also reports false when the writer is broken.
    bool ok = true;
    for (;;) {
        const int received = avcodec_receive_packet(writer.soundCodec, writer.soundPacket);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
        if (received < 0) return false;
        if (!writer.broken)
            ok = WritePacket(writer, writer.soundPacket, writer.sound, writer.soundCodec->time_base) && ok;
        av_packet_unref(writer.soundPacket);
    }
    return ok && !writer.broken;
}

// Encodes the pending samples in whole frames; with flush the rest as a shorter last frame, and
// then the encoder's delayed packets.
bool EncodeSound(QTMovieWriter& writer, bool flush) {
    AVCodecContext* codec = writer.soundCodec;
    const size_t frameSize = size_t(codec->frame_size);
    std::vector<std::vector<float>>& pending = writer.soundPending;
    // The channels are queued together and have equal lengths, so the first one speaks for all.
    // With a frame size of 1024, 2500 pending samples give two frames and leave 452 for the next
    // call or the flush.
    while (!pending.empty() && (pending[0].size() >= frameSize || (flush && !pending[0].empty()))) {
        const size_t n = std::min(frameSize, pending[0].size());
        // The encoder may still refer to the samples of the previous frame.
        if (av_frame_make_writable(writer.soundFrame) < 0) return false;
        writer.soundFrame->nb_samples = int(n);
        for (size_t c = 0; c < pending.size(); ++c) {
            std::memcpy(writer.soundFrame->data[c], pending[c].data(), n * sizeof(float));
            pending[c].erase(pending[c].begin(), pending[c].begin() + std::ptrdiff_t(n));
        }
        // Counted in samples, which is the encoder's time base.
        writer.soundFrame->pts = writer.soundEncoded;
        writer.soundEncoded += int64_t(n);
        // Packets are taken out after each frame, so the encoder has room for the next one.
        if (avcodec_send_frame(codec, writer.soundFrame) < 0 || !DrainSound(writer)) return false;
    }
    if (!flush) return true;
    // A null frame starts the flush, after which the encoder takes no more samples;
    // FinishWriterMovie is the caller that asks for it.
    avcodec_send_frame(codec, nullptr);
    return DrainSound(writer);
}

// Interleaved little-endian samples (16- or 24-bit integers, 32-bit floats) into the pending
// planar floats.
void QueueSound(QTMovieWriter& writer, const uint8_t* bytes, int64_t samples) {
    // Reads samples × channels × width bytes without a check of its own; AddAudio has compared the
    // block's size with that before.
    const size_t channels = writer.soundPending.size();
    const int width = writer.bytesPerSample;
    for (size_t c = 0; c < channels; ++c)
        writer.soundPending[c].reserve(writer.soundPending[c].size() + size_t(samples));
    for (int64_t i = 0; i < samples; ++i)
        for (size_t c = 0; c < channels; ++c, bytes += width) {
            float value = 0;
            if (width == 2) {
                // Bytes 00 80 form -32768 and give -1.0.
                value = float(int16_t(uint16_t(bytes[0] | bytes[1] << 8))) / 32768.0f;
            } else if (width == 3) {
                // The three bytes go into the upper part of the word so that the sign lands in the
                // top bit; the shift back extends it. FF FF FF becomes -1, not 16777215.
                const int32_t v =
                    int32_t(uint32_t(bytes[0]) << 8 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 24);
                value = float(v >> 8) / 8388608.0f;
            } else {
                std::memcpy(&value, bytes, sizeof value);
                // A NaN or an infinity becomes silence before it can reach the encoder.
                if (!std::isfinite(value)) value = 0;
            }
            writer.soundPending[c].push_back(value);
        }
}

bool AddAudio(QT_Msg& state, QTMovieWriter& writer) {
    MemBlock block{};
    if (!writer.sound || state.numSamples < 1 || !WriterBlock(state.rawAudioIn, block)) return false;
    // Bytes the client must have supplied: 48000 samples of 16-bit stereo need 192000. The product
    // is made in 64 bits, so large counts do not wrap.
    const uint64_t needed =
        uint64_t(state.numSamples) * uint32_t(state.numChannels) * uint32_t(writer.bytesPerSample);
    // A block that is too short refuses the sound instead of being padded. The upper limit is
    // there because av_new_packet takes an int.
    if (block.size < needed || needed > INT32_MAX) return false;
    // Sound may come before the first frame; the header is then written with time code 0.
    if (!WriteContainerHeader(writer, 0)) return false;
    if (writer.soundCodec) {
        QueueSound(writer, static_cast<const uint8_t*>(block.data), state.numSamples);
        const bool ok = EncodeSound(writer, false);
        if (ok) writer.samplesWritten += state.numSamples;
        return ok;
    }
    AVPacket* packet = av_packet_alloc();
    bool ok = packet && av_new_packet(packet, int(needed)) >= 0;
    if (ok) {
        std::memcpy(packet->data, block.data, needed);
        // The packet starts where the last accepted one ended, in samples.
        packet->pts = packet->dts = writer.samplesWritten;
        packet->duration = state.numSamples;
        packet->flags |= AV_PKT_FLAG_KEY;
        ok = WritePacket(writer, packet, writer.sound, AVRational{1, state.sampleRate});
        if (ok) writer.samplesWritten += state.numSamples;
    }
    av_packet_free(&packet);
    return ok;
}

void WriteFrameStep(KsQTMessage& message) {
    QT_Msg& state = WriterState(message);
    state.result = false;
    QTMovieWriter* writer = state.writer;
    if (!writer || !writer->ready || writer->broken) return;
    const WriterSource* described = FindWriterSource(state.pixMapPixelFormat);
    if (!described) return;
    // The frame's bytes: the mapping's, else "RawDataIn"; a source shorter than a frame (or none)
    // refuses the frame.
    const uint64_t frameSize = uint64_t(state.rowModulo) * uint32_t(state.height);
    MemBlock block{};
    const uint8_t* from = nullptr;
    // With a mapping present, the memory block is not looked at: a mapping that is too small
    // refuses the frame and does not fall back.
    if (state.mapView && state.mapSize >= frameSize)
        from = static_cast<const uint8_t*>(state.mapView);
    else if (!state.mapView && WriterBlock(state.rawDataIn, block) && block.size >= frameSize)
        from = static_cast<const uint8_t*>(block.data);
    if (!from || frameSize > INT32_MAX) return;
    writer->scratch.assign(from, from + frameSize);

    // Has an effect only if this call writes the container header, so for later frames it is
    // ignored.
    const uint32_t timecode = TimeCodeValue(state.metadata);
    // Counted before the frame is converted or written, so one that fails from here on leaves a
    // gap in time and does not shift those after it.
    const int64_t n = state.framesWritten++;
    if (!WriteContainerHeader(*writer, timecode)) return;
    if (!writer->codec) {
        // Stored as it comes (10-bit video whose source has the codec's layout).
        AVPacket* packet = av_packet_alloc();
        bool ok = packet && av_new_packet(packet, int(frameSize)) >= 0;
        if (ok) {
            std::memcpy(packet->data, writer->scratch.data(), frameSize);
            // Frame times are multiples of the duration: at 29.97 the third frame starts at 2 ×
            // 1001 = 2002 ticks.
            packet->pts = packet->dts = n * writer->frameDuration;
            packet->duration = writer->frameDuration;
            packet->flags |= AV_PKT_FLAG_KEY;
            ok = WritePacket(*writer, packet, writer->video, AVRational{1, state.timeScale});
        }
        av_packet_free(&packet);
        if (!ok) return;
    } else {
        if (!ConvertFrame(state, *writer, writer->scratch.data(), uint32_t(frameSize))) return;
        writer->picture->pts = n * writer->frameDuration;
        if (avcodec_send_frame(writer->codec, writer->picture) < 0) return;
        if (!DrainEncoder(*writer)) return;
    }
    state.result = true;
    // Sound sent with a frame decides the result from here, so false can also mean that the
    // picture was written and the sound was not.
    if (state.hasAudio && state.numSamples > 0) state.result = AddAudio(state, *writer);
}

void WriteAudioStep(KsQTMessage& message) {
    QT_Msg& state = WriterState(message);
    // A movie set up without sound refuses audio requests.
    state.result = state.writer && state.writer->ready && !state.writer->broken && state.hasAudio &&
                   AddAudio(state, *state.writer);
}
} // namespace

// ---- Outside readers ----------------------------------------------------------------------------

uint32_t TimeCodeValue(const ScriptVal& metadata) {
    // Turns the "TimeCode" text into a frame count: "01:02:03:04" at 24 frames a second is 3723
    // seconds, so 3723 × 24 + 4 = 89356. Without a table or a text it is 0.
    if (!metadata.IsTable()) return 0;
    const ScriptVal& entry = metadata.FindKeyConst("TimeCode");
    const char* text = entry.IsString() ? entry.ToString(nullptr) : nullptr;
    if (!text || !*text) return 0;
    const ScriptVal& rate = metadata.FindKeyConst("FrameRate");
    // The rate is rounded to whole frames, 29.97 to 30, and is 24 when the metadata has none.
    double fps = rate.IsNumber() ? std::floor(rate.ToNumber(24) + 0.5) : 24;
    // Written this way round so that a NaN becomes 0 as well as a negative rate.
    if (!(fps >= 0)) fps = 0;
    fps = std::min(fps, 1e6);
    uint64_t groups[4] = {0, 0, 0, 0}; // frames, seconds, minutes, hours
    const char* at = text + std::strlen(text);
    int read = 0;
    // Reads groups of digits from the end of the text, so frames come first and hours last; any
    // characters between digits separate them.
    while (read < 4) {
        while (at > text && !WriterDigit(at[-1]))
            --at;
        if (at == text) break;
        const char* end = at;
        while (at > text && WriterDigit(at[-1]))
            --at;
        groups[read++] = WriterDecimal(at, end);
        if (at == text) break;
    }
    // Groups the text does not have take the number it begins with, or 0 when it begins with no
    // digit: "10:05" is read as 10 hours, 10 minutes, 10 seconds and 5 frames.
    if (read < 4) {
        const char* end = text;
        while (WriterDigit(*end))
            ++end;
        for (int i = read; i < 4; ++i)
            groups[i] = WriterDecimal(text, end);
    }
    // With each group within 32 bits and the rate at most a million, the sum fits 64 bits; the
    // result keeps the low 32 bits.
    const uint64_t seconds = (groups[3] * 60 + groups[2]) * 60 + groups[1];
    return uint32_t(groups[0] + uint64_t(fps) * seconds);
}

std::string TimeCodeText(uint32_t value, int framesPerSecond) {
    // The reverse of TimeCodeValue at a whole rate: 89356 at 24 gives "01:02:03:04". The hours
    // start again at 0 after 23. A rate below 1 counts as 1, which avoids a division by zero.
    const uint32_t fps = uint32_t(std::max(1, framesPerSecond));
    const uint32_t seconds = value / fps;
    char text[32];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u:%02u", seconds / 3600 % 24, seconds / 60 % 60,
                  seconds % 60, value % fps);
    return text;
}

bool ParseCodecSettings(const uint8_t* bytes, size_t size, std::string* dropped, void** dictionary) {
    *dictionary = nullptr;
    std::string text(reinterpret_cast<const char*>(bytes), size);
    // The block may carry a terminating zero and bytes after it; the text ends at the first zero.
    text.resize(std::strlen(text.c_str()));
    // The text has the form key=value:key=value. On success the caller owns *dictionary and frees
    // it, and it is null when no option was kept; on failure it is null too.
    AVDictionary* parsed = nullptr;
    if (av_dict_parse_string(&parsed, text.c_str(), "=", ":", 0) < 0) {
        av_dict_free(&parsed);
        return false;
    }
    AVDictionary* kept = nullptr;
    const AVDictionaryEntry* entry = nullptr;
    // An empty key with this flag matches each entry in turn, which is FFmpeg's way of walking a
    // dictionary.
    while ((entry = av_dict_get(parsed, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        if (WriterOptionDropped(entry->key)) {
            // The dropped names are added to the caller's string, separated by commas.
            if (dropped) *dropped += std::string(dropped->empty() ? "" : ",") + entry->key;
            continue;
        }
        av_dict_set(&kept, entry->key, entry->value, 0);
    }
    av_dict_free(&parsed);
    *dictionary = kept;
    return true;
}

// The order matters: the encoders give up their delayed packets before the trailer, and the
// trailer is written before the file is closed.
void FinishWriterMovie(QT_Msg& state) {
    QTMovieWriter* writer = state.writer;
    if (!writer) return;
    bool ok = true;
    // Packets cannot go into a container whose header was not written, so the encoder is flushed
    // only when it was.
    if (writer->codec && writer->headerWritten && !writer->broken) {
        avcodec_send_frame(writer->codec, nullptr);
        ok = DrainEncoder(*writer);
    }
    if (writer->soundCodec && writer->headerWritten && !writer->broken && !EncodeSound(*writer, true))
        ok = false;
    // A header that failed part-way still leaves a movie of the streams made so far.
    if (writer->video && writer->video->codecpar->codec_id != AV_CODEC_ID_NONE) {
        // Writes the header now if no frame or sound has done so, with time code 0; otherwise it
        // just reports the container's condition.
        if (!WriteContainerHeader(*writer, 0)) ok = false;
        if (!writer->broken && av_write_trailer(writer->format) < 0) ok = false;
    }
    if (writer->broken) ok = false;
    // Closing writes out what is still buffered, so a full disk may first show here.
    if (writer->format->pb && avio_closep(&writer->format->pb) < 0) ok = false;
    // The function returns nothing; this flag is how a failure reaches the state.
    if (!ok) state.writeFailed = true;
    delete writer;
    state.writer = nullptr;
}

// ---- Requests --------------------------------------------------------------------------------------

namespace {
// Positions count from 1, as script arguments do.
const ScriptVal& WriterArg(ScriptArgs& args, int position) {
    return args.FindKeyConst(double(position));
}
} // namespace

void SaveHeaderRequest(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    QT_Msg* state = QT_Msg::FromValue(WriterArg(args, 1));
    // A state that already has a writer is refused before any of its fields are touched.
    if (!state || state->writer) {
        args.ReturnBoolean(false);
        return;
    }
    const ScriptVal& attrs = WriterArg(args, 3);
    state->isWriter = true;
    ApplyStateAttrs(*state, attrs);
    const ScriptVal& metadata = attrs.FindKeyConst("Metadata");
    // Replaced on each request, so metadata from an earlier one does not carry over.
    state->metadata = metadata.IsTable() ? metadata : ScriptVal();
    const ScriptVal& path = WriterArg(args, 2);
    state->fileName = KsID(path.IsString() ? path.ToString("") : "", true);
    // Set before the step runs, which opens a sound stream only when it is true.
    state->hasAudio = attrs.FindKeyConst("NumChannels").ToInteger(0) > 0;
    args.ReturnBoolean(ProcessQTWorker().RunSync(*state, QTCode("QTSH")));
}

void SaveFrameRequest(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    QT_Msg* state = QT_Msg::FromValue(WriterArg(args, 1));
    if (!state || !state->writer) {
        args.ReturnBoolean(false);
        return;
    }
    const ScriptVal& frame = WriterArg(args, 3);
    // Stored in the state, but WriteFrameStep times frames by its own count, so they follow each
    // other in the order they arrive.
    state->frameNumber = uint32_t(WriterArg(args, 2).ToInteger(0));
    // The state gets pointers to these local values. That works because RunSync comes back after
    // the step has run, and the pointers are cleared before the locals go away.
    ScriptVal rawData = frame.FindKeyConst("RawDataIn");
    ScriptVal rawAudio;
    state->rawDataIn = &rawData;
    // Cleared so that a count left by an earlier request is not taken for sound in this one.
    state->numSamples = 0;
    if (state->hasAudio) {
        state->numSamples = int32_t(frame.FindKeyConst("NumSamples").ToInteger(0));
        rawAudio = frame.FindKeyConst("RawAudioIn");
        state->rawAudioIn = &rawAudio;
    }
    const ScriptVal& metadata = frame.FindKeyConst("Metadata");
    state->metadata = metadata.IsTable() ? metadata : ScriptVal();
    const bool result = ProcessQTWorker().RunSync(*state, QTCode("QTSF"));
    state->rawDataIn = nullptr;
    state->rawAudioIn = nullptr;
    args.ReturnBoolean(result);
}

void SaveAudioRequest(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    QT_Msg* state = QT_Msg::FromValue(WriterArg(args, 1));
    if (!state || !state->writer) {
        args.ReturnBoolean(false);
        return;
    }
    const ScriptVal& audio = WriterArg(args, 2);
    ScriptVal rawAudio;
    // Stays 0 for a movie without sound; the step still runs and refuses the request.
    state->numSamples = 0;
    if (state->hasAudio) {
        state->numSamples = int32_t(audio.FindKeyConst("NumSamples").ToInteger(0));
        rawAudio = audio.FindKeyConst("RawAudioIn");
        state->rawAudioIn = &rawAudio;
    }
    const bool result = ProcessQTWorker().RunSync(*state, QTCode("QTSA"));
    // The value it points to ends with this function.
    state->rawAudioIn = nullptr;
    args.ReturnBoolean(result);
}

void RegisterWriterCodes(QTWorker& worker) {
    worker.SetCode(QTCode("QTSH"), &WriteHeaderStep);
    worker.SetCode(QTCode("QTSF"), &WriteFrameStep);
    worker.SetCode(QTCode("QTSA"), &WriteAudioStep);
    // Finishing has no request code here; it is reached through this hook.
    g_FinishWriterHook = &FinishWriterMovie;
}
