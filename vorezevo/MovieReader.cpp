#include "vorezevo/MovieReader.h"

#include "media/movies/ffmpeg/FrameExactDecoder.h"
#include "media/movies/ffmpeg/FrameScaler.h"
#include "script/core/MemBlock.h"
#include "script/util/NativePath.h"
#include "vorezevo/Codecs.h"
#include "vorezevo/QTState.h"
#include "vorezevo/QTWorker.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
#include <libavutil/timecode.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <sched.h>
#include <sys/stat.h>
#include <vector>

// The reading side of an open movie.
struct QTMovie {
    AVFormatContext* format = nullptr;
    AVStream* video = nullptr;
    AVCodecContext* codec = nullptr;
    std::unique_ptr<FrameExactDecoder> decoder;
    FrameScaler scaler;
    int threads = 1;                       // decoding, and converting into the delivered pixels
    AVColorSpace lastSpace = AVCOL_SPC_NB; // the colour settings made on the scaler
    int lastFullRange = -1;
    // 'v210' and 'v410' are packed by libavcodec's encoders of those names.
    AVCodecContext* packer = nullptr;
    AVFrame* packFrame = nullptr;
    AVPacket* packet = nullptr;
    std::vector<uint8_t> scratch;
    std::vector<int64_t> decodeTimes; // dts of each frame in decode order
    std::vector<int64_t> keyFrames;   // positions of the key frames
    std::vector<int64_t> frameStart;  // the cursor's times, from 0, in the stream's time base
    std::vector<int64_t> frameDuration;
    bool raw = false;     // frames delivered as stored
    int64_t rawNext = -1; // position of the next packet read without a seek (raw movies)
    std::string timecodeStart;
    // Reading ahead: after frame n was asked right after n - 1, the worker decodes n + 1 while it
    // has nothing else to do (the client meanwhile copies frame n out), and keeps a reference to
    // frame n in case it is asked again.
    AVFrame* shown = nullptr; // the last frame delivered, while the decoder reads ahead
    int64_t shownAt = -1;
    int64_t lastAsked = -1;       // the last frame delivered, -1 before the first
    int64_t ahead = -1;           // the frame to decode ahead, -1 for none
    uint64_t decodesReported = 0; // the decoder's frames already in the process counter

    ~QTMovie() {
        av_frame_free(&shown);
        decoder.reset();
        avcodec_free_context(&codec);
        avcodec_free_context(&packer);
        av_frame_free(&packFrame);
        av_packet_free(&packet);
        scaler.Reset();
        if (format) avformat_close_input(&format);
    }
};

namespace {
std::atomic<uint64_t> s_ReaderFramesDecoded{0};
std::atomic<uint64_t> s_ReaderFramesReadAhead{0};
std::atomic<int> s_ReaderThreads{1};
// The movie whose next frame the worker decodes when idle; worker thread only.
QTMovie* s_ReaderAheadMovie = nullptr;

// libswscale's converters write whole groups of pixels, up to 15 past the end of a row of another
// width, and ARGB rows written as RGBA a sample on (AlphaLast) end one or two bytes later: the
// mapping keeps this much room after the frame.
constexpr uint32_t kReaderScaleSlack = 16 * 8 * 2;
// The most decoder threads an automatic setting gives a movie.
constexpr int kReaderMaxAutoThreads = 16;
// The largest picture a movie may announce (and a stream may deliver).
constexpr int64_t kReaderMaxPixels = int64_t(16384) * 16384;

// Demuxers of media files; playlist and pattern demuxers (hls, concat, image2) never run, so a
// file can open nothing but itself.
const char kReaderFormats[] =
    "mov,mp4,avi,matroska,mxf,mpegts,mpeg,dv,flv,ogg,png_pipe,jpeg_pipe,bmp_pipe,tiff_pipe,dpx_pipe,"
    "exr_pipe,webp_pipe,gif_pipe,j2k_pipe,psd_pipe,qoi_pipe,sgi_pipe,targa_pipe";

bool IsRawCodec(uint32_t code) {
    return code == FourCC("2vuy") || code == FourCC("v210") || code == FourCC("v410");
}

uint32_t BigEndianCode(uint32_t tag) {
    return (tag & 0xFF) << 24 | (tag >> 8 & 0xFF) << 16 | (tag >> 16 & 0xFF) << 8 | tag >> 24;
}

// The pixels libswscale writes for a delivery format, and their bytes per pixel; NONE for the
// formats libavcodec packs.
struct ReaderDelivery {
    uint32_t code;
    AVPixelFormat format;
    int bytes;
};
constexpr ReaderDelivery kReaderDeliveries[] = {
    {32, AV_PIX_FMT_ARGB, 4},
    {24, AV_PIX_FMT_RGB24, 3},
    {FourCC("24BG"), AV_PIX_FMT_BGR24, 3},
    {FourCC("BGRA"), AV_PIX_FMT_BGRA, 4},
    {FourCC("ABGR"), AV_PIX_FMT_ABGR, 4},
    {FourCC("RGBA"), AV_PIX_FMT_RGBA, 4},
    {FourCC("b48r"), AV_PIX_FMT_RGB48BE, 6},
    {FourCC("b64a"), AV_PIX_FMT_RGBA64BE, 8},
    {FourCC("2vuy"), AV_PIX_FMT_UYVY422, 2},
    {FourCC("v210"), AV_PIX_FMT_YUV422P10LE, 0},
    {FourCC("v410"), AV_PIX_FMT_YUV444P10LE, 0},
};
const ReaderDelivery* FindDelivery(uint32_t code) {
    for (const ReaderDelivery& delivery : kReaderDeliveries)
        if (delivery.code == code) return &delivery;
    return nullptr;
}

// The row step of a delivery that libswscale writes: whole groups of 8 pixels, rounded up to 16
// bytes. Its fast converters write groups of 8 pixels and, when a group does not fit the row step,
// leave the last pixels of every row unwritten.
uint32_t DeliveryRowBytes(int width, int bytes) {
    const uint64_t groups = (uint64_t(std::max(width, 0)) + 7) / 8 * 8;
    return uint32_t(std::min<uint64_t>((groups * uint64_t(bytes) + 15) & ~uint64_t(15), UINT32_MAX));
}

// The bytes of one packed row of the encoder formats.
uint32_t PackedRowBytes(uint32_t code, int width) {
    if (code == FourCC("v210")) return uint32_t((int64_t(width) + 47) / 48 * 128);
    return uint32_t(int64_t(width) * 4); // v410
}

// The decode times, key frames and durations of the stream: from its index, or from a pass over
// its packets when it has none.
void ReadFrameTable(QTMovie& movie, QT_Msg& state) {
    AVStream* video = movie.video;
    const int entries = avformat_index_get_entries_count(video);
    std::vector<std::pair<int64_t, bool>> frames; // dts, key
    for (int i = 0; i < entries; ++i)
        if (const AVIndexEntry* entry = avformat_index_get_entry(video, i))
            frames.emplace_back(entry->timestamp, (entry->flags & AVINDEX_KEYFRAME) != 0);
    int64_t counted = 0;
    if (frames.empty()) {
        AVPacket* packet = av_packet_alloc();
        int64_t next = 0;
        while (packet && av_read_frame(movie.format, packet) >= 0) {
            if (packet->stream_index == video->index && packet->size > 0) {
                const int64_t dts = packet->dts != AV_NOPTS_VALUE ? packet->dts : next;
                frames.emplace_back(dts, (packet->flags & AV_PKT_FLAG_KEY) != 0);
                next = dts + 1;
                ++counted;
            }
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        av_seek_frame(movie.format, video->index, frames.empty() ? 0 : frames.front().first,
                      AVSEEK_FLAG_BACKWARD);
    }
    std::stable_sort(frames.begin(), frames.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // A damaged index may repeat a time: each position needs its own.
    frames.erase(std::unique(frames.begin(), frames.end(),
                             [](const auto& a, const auto& b) { return a.first == b.first; }),
                 frames.end());
    for (size_t i = 0; i < frames.size(); ++i) {
        movie.decodeTimes.push_back(frames[i].first);
        if (frames[i].second) movie.keyFrames.push_back(int64_t(i));
    }
    if (entries > 0)
        state.numFrames = uint32_t(std::min<int64_t>(entries, UINT32_MAX));
    else if (video->nb_frames > 0)
        state.numFrames = uint32_t(std::min<int64_t>(video->nb_frames, UINT32_MAX));
    else
        state.numFrames = uint32_t(std::min<int64_t>(counted, UINT32_MAX));
    state.numFrames = std::min<uint32_t>(state.numFrames, uint32_t(movie.decodeTimes.size()));

    // Durations: the time to the next frame; the last one lasts to the stream's end, else as long
    // as the frame before it.
    const size_t n = movie.decodeTimes.size();
    std::vector<int64_t> durations(n, 0);
    for (size_t i = 0; i + 1 < n; ++i)
        durations[i] = movie.decodeTimes[i + 1] - movie.decodeTimes[i];
    if (n > 0) {
        int64_t last = 0;
        if (video->duration > 0 && video->duration != AV_NOPTS_VALUE) {
            const int64_t start = video->start_time != AV_NOPTS_VALUE ? video->start_time : 0;
            last = start + video->duration - movie.decodeTimes[n - 1];
        }
        if (last <= 0) last = n > 1 ? durations[n - 2] : 1;
        durations[n - 1] = last;
    }
    int64_t at = 0;
    for (size_t i = 0; i < n; ++i) {
        movie.frameStart.push_back(at);
        movie.frameDuration.push_back(durations[i]);
        at += std::max<int64_t>(durations[i], 0);
    }

    // Rate: the median duration, sorted by the low 32 bits as signed numbers.
    const AVRational base = video->time_base;
    double rate = 0;
    if (n > 1) {
        std::vector<int64_t> sorted(durations.begin(), durations.end() - 1);
        std::sort(sorted.begin(), sorted.end(),
                  [](int64_t a, int64_t b) { return int32_t(uint32_t(a)) < int32_t(uint32_t(b)); });
        const int64_t median = sorted[sorted.size() / 2];
        if (median > 0 && base.num > 0) rate = double(base.den) / (double(median) * base.num);
    }
    if (rate <= 0 && state.numFrames > 0) {
        double seconds = 0;
        if (video->duration > 0 && video->duration != AV_NOPTS_VALUE)
            seconds = double(video->duration) * av_q2d(base);
        else if (movie.format->duration > 0)
            seconds = double(movie.format->duration) / AV_TIME_BASE;
        if (seconds > 0) rate = state.numFrames / seconds;
    }
    state.rate = std::floor(rate * 1000 + 0.5) / 1000;
}

std::string TimecodeText(AVFormatContext* format, AVStream* video) {
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_DATA &&
            stream->codecpar->codec_tag == MKTAG('t', 'm', 'c', 'd')) {
            if (const AVDictionaryEntry* tag = av_dict_get(stream->metadata, "timecode", nullptr, 0))
                return tag->value;
            break;
        }
    }
    if (const AVDictionaryEntry* tag = av_dict_get(video->metadata, "timecode", nullptr, 0))
        return tag->value;
    if (const AVDictionaryEntry* tag = av_dict_get(format->metadata, "timecode", nullptr, 0))
        return tag->value;
    return {};
}

void ReadScale(QT_Msg& state, AVStream* video) {
    state.xScale = state.yScale = 1.0;
    size_t size = 0;
    if (const uint8_t* side = av_stream_get_side_data(video, AV_PKT_DATA_DISPLAYMATRIX, &size);
        side && size >= 9 * sizeof(int32_t)) {
        int32_t matrix[9];
        std::memcpy(matrix, side, sizeof matrix);
        state.xScale = matrix[0] / 65536.0;
        state.yScale = matrix[4] / 65536.0;
    }
    const AVRational aspect = video->sample_aspect_ratio;
    if (aspect.num > 0 && aspect.den > 0) {
        state.xScale = 1.0;
        state.yScale = double(aspect.den) / aspect.num;
    }
}

std::string CodecName(const AVCodecParameters* parameters, uint32_t codecType) {
    for (const CodecRow& row : CodecTable())
        if (row.type == codecType) return row.typeName;
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    return decoder ? std::string(decoder->name).substr(0, 31) : std::string();
}

// Opens the decoder, and the packer of the 'v210' and 'v410' deliveries.
bool OpenDecoding(QTMovie& movie, QT_Msg& state) {
    const AVCodecParameters* parameters = movie.video->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec) return false;
    movie.codec = avcodec_alloc_context3(codec);
    if (!movie.codec || avcodec_parameters_to_context(movie.codec, parameters) < 0) return false;
    const int setting = s_ReaderThreads.load();
    movie.threads = ReaderDecodeThreads(setting);
    movie.codec->thread_count = setting == 0 ? 0 : movie.threads; // 0: libavcodec's own count
    movie.codec->max_pixels = kReaderMaxPixels;
    if (avcodec_open2(movie.codec, codec, nullptr) < 0) return false;
    movie.decoder = std::make_unique<FrameExactDecoder>(movie.format, movie.video, movie.codec,
                                                        movie.keyFrames, movie.decodeTimes);
    const ReaderDelivery* delivery = FindDelivery(state.pixelFormat);
    if (!delivery) return false;
    if (delivery->bytes == 0) {
        const AVCodec* packer =
            avcodec_find_encoder(state.pixelFormat == FourCC("v210") ? AV_CODEC_ID_V210 : AV_CODEC_ID_V410);
        movie.packer = packer ? avcodec_alloc_context3(packer) : nullptr;
        movie.packFrame = av_frame_alloc();
        movie.packet = av_packet_alloc();
        if (!movie.packer || !movie.packFrame || !movie.packet) return false;
        movie.packer->width = state.width;
        movie.packer->height = state.height;
        movie.packer->pix_fmt = delivery->format;
        movie.packer->time_base = AVRational{1, 25};
        if (avcodec_open2(movie.packer, packer, nullptr) < 0) return false;
        movie.packFrame->format = delivery->format;
        movie.packFrame->width = state.width;
        movie.packFrame->height = state.height;
        if (av_frame_get_buffer(movie.packFrame, 0) < 0) return false;
        state.rowModulo = PackedRowBytes(state.pixelFormat, state.width);
    } else {
        state.rowModulo = DeliveryRowBytes(state.width, delivery->bytes);
    }
    return true;
}
} // namespace

uint64_t ReaderFramesDecoded() {
    return s_ReaderFramesDecoded.load();
}
uint64_t ReaderFramesReadAhead() {
    return s_ReaderFramesReadAhead.load();
}
int ReaderDecodeThreads(int setting) {
    if (setting > 0) return setting;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
    return std::clamp(cores, 1, kReaderMaxAutoThreads);
}
void SetReaderDecodeThreads(int threads) {
    s_ReaderThreads.store(std::max(0, threads));
}

void CloseReaderMovie(QT_Msg& state) {
    if (s_ReaderAheadMovie == state.movie) s_ReaderAheadMovie = nullptr;
    delete state.movie;
    state.movie = nullptr;
}

void OpenMovieForReading(QT_Msg& state) {
    state.result = false;
    state.codecId = KsID();
    CloseReaderMovie(state); // a movie still open in the state is closed first, never leaked
    const char* path = static_cast<const char*>(state.fileName);
    std::string resolved;
    if (!path || !*path || !ResolveExistingPath(path, resolved)) return;
    // Regular files only: a FIFO or a device would block or never end the worker's read.
    struct stat info {};
    if (stat(resolved.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    av_log_set_level(AV_LOG_QUIET);

    auto movie = std::make_unique<QTMovie>();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", kReaderFormats, 0);
    // "file:" keeps libavformat from reading the path as a URL ("concat:", "subfile,", "pipe:").
    const std::string url = "file:" + resolved;
    const int opened = avformat_open_input(&movie->format, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) return;
    if (avformat_find_stream_info(movie->format, nullptr) < 0) return;
    AVFormatContext* format = movie->format;

    // Video tracks in file order; the chosen one is read, every other stream is discarded.
    std::vector<AVStream*> videos;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* stream = format->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            videos.push_back(stream);
    }
    state.videoTrackCount = int32_t(videos.size());
    if (state.videoTrackNum <= 0 || state.videoTrackNum > state.videoTrackCount) state.videoTrackNum = 1;
    if (videos.empty()) {
        state.movie = movie.release(); // open without a video track: result false
        return;
    }
    movie->video = videos[size_t(state.videoTrackNum - 1)];
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (format->streams[i] != movie->video) format->streams[i]->discard = AVDISCARD_ALL;
    AVStream* video = movie->video;
    const AVCodecParameters* parameters = video->codecpar;

    movie->timecodeStart = TimecodeText(format, video);
    state.timecodeType = FourCC("tmcd");
    state.width = parameters->width;
    state.height = parameters->height;
    state.depth = parameters->bits_per_coded_sample;
    state.codecType = BigEndianCode(parameters->codec_tag);
    if (state.width <= 0 || state.height <= 0 || int64_t(state.width) * state.height > kReaderMaxPixels) {
        state.movie = movie.release();
        return;
    }
    ReadFrameTable(*movie, state);
    ReadScale(state, video);
    if (state.codecType != 0) {
        const std::string name = CodecName(parameters, state.codecType);
        if (!name.empty()) state.codecId = KsID((name + "_" + FourCCText(state.codecType)).c_str(), true);
    }
    if (video->time_base.num == 1 && video->time_base.den > 0) state.timeScale = video->time_base.den;
    state.curFrame = 0;
    state.curTime = 0;
    state.curDuration = 0;
    movie->rawNext = -1;

    // Raw codecs are delivered as stored, without a decoder.
    if ((state.pixelFormat == 0 || state.pixelFormat == state.codecType) && IsRawCodec(state.codecType)) {
        state.pixMapPixelFormat = state.pixelFormat = state.codecType;
        movie->raw = true;
        state.movie = movie.release();
        state.result = true;
        return;
    }
    if (state.pixelFormat == 0) {
        const AVPixFmtDescriptor* pixels = av_pix_fmt_desc_get(AVPixelFormat(parameters->format));
        state.pixelFormat = pixels && pixels->comp[0].depth > 8 ? FourCC("b64a") : 32;
    }
    state.pixMapPixelFormat = state.pixelFormat;
    const bool decoding = OpenDecoding(*movie, state);
    state.movie = movie.release();
    state.result = decoding;
}

namespace {
// Where a frame of size bytes goes: the state's mapping (made or enlarged as needed), else null.
uint8_t* FrameTarget(QT_Msg& state, uint32_t size) {
    const uint64_t wanted = uint64_t(size) + kReaderScaleSlack;
    if (wanted > UINT32_MAX) return nullptr;
    if (state.mapHandle < 0 || state.mapSize < wanted) CreateFrameMapping(state, uint32_t(wanted));
    return state.mapView && state.mapSize >= wanted ? static_cast<uint8_t*>(state.mapView) : nullptr;
}

void DeliverBytes(QT_Msg& state, const uint8_t* bytes, uint32_t size) {
    if (uint8_t* target = FrameTarget(state, size)) {
        std::memcpy(target, bytes, size);
        return;
    }
    *state.rawDataOut = MemBlock{const_cast<uint8_t*>(bytes), size};
}

// Moves the alpha sample of RGBA64BE pixels first ('b64a'). A pixel's eight bytes read as one
// little-endian word hold alpha in the top 16 bits: a rotation by 16 brings them to the front, a
// pass the compiler vectorises. Only pictures with alpha need it (see AlphaLast).
void AlphaFirst(uint8_t* pixels, int width, int height, uint32_t rowModulo) {
    static_assert(std::endian::native == std::endian::little);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = pixels + size_t(rowModulo) * size_t(y);
        for (int x = 0; x < width; ++x) {
            uint64_t pixel;
            std::memcpy(&pixel, row + size_t(x) * 8, 8);
            pixel = std::rotl(pixel, 16);
            std::memcpy(row + size_t(x) * 8, &pixel, 8);
        }
    }
}

// Alpha-first deliveries of pictures without alpha, made as alpha-last rows written one sample on:
// each pixel's R, G and B land after its A, and its A (all ones) in the A of the pixel after it;
// the first A of each row is set afterwards. The conversion writes the delivered layout itself,
// with no reordering pass after it. The alpha-last format and the shift (a sample's bytes); a
// shift of 0 when the delivery is made as it is.
//  - ARGB ('32') through RGBA: only from 8-bit planar 4:2:0 and 4:2:2 (the pictures of most
//    compressed movies), for which libswscale has a fast converter into RGBA and none into ARGB;
//    from other sources its ARGB converter is as fast and rounds alike.
//  - 16-bit ARGB ('b64a') through RGBA64BE: from every source without alpha (libswscale has no
//    16-bit ARGB), which saves a pass over twice the bytes of an 8-bit frame.
struct AlphaLastRows {
    AVPixelFormat format = AV_PIX_FMT_NONE;
    int shift = 0;
};
AlphaLastRows AlphaLast(uint32_t code, int source) {
    if (code == 32) {
        switch (source) {
        case AV_PIX_FMT_YUV420P:
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUV422P:
        case AV_PIX_FMT_YUVJ422P:
            return {AV_PIX_FMT_RGBA, 1};
        default:
            return {};
        }
    }
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(AVPixelFormat(source));
    if (code == FourCC("b64a") && descriptor && !(descriptor->flags & AV_PIX_FMT_FLAG_ALPHA))
        return {AV_PIX_FMT_RGBA64BE, 2};
    return {};
}

// Converts the frame into rows of `target`, written `shift` bytes on with the first `shift` bytes
// of each row set to all ones afterwards (AlphaLast). The rows need room for `shift` bytes more
// after the last pixel.
bool ScaleInto(QTMovie& movie, const AVFrame* frame, AVPixelFormat target, int width, int height,
               uint8_t* into, int stride, int shift = 0) {
    bool made = false;
    SwsContext* scaler = movie.scaler.Get(frame->width, frame->height, AVPixelFormat(frame->format), width,
                                          height, target, SWS_BILINEAR, &made, movie.threads, stride);
    if (!scaler) return false;
    // A context made anew has libswscale's colour settings, not the ones set on the old one.
    if (made) {
        movie.lastSpace = AVCOL_SPC_NB;
        movie.lastFullRange = -1;
    }
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    const bool isYuv = descriptor && !(descriptor->flags & AV_PIX_FMT_FLAG_RGB);
    const int fullRange = frame->color_range == AVCOL_RANGE_JPEG || frame->format == AV_PIX_FMT_YUVJ420P ||
                          frame->format == AV_PIX_FMT_YUVJ422P || frame->format == AV_PIX_FMT_YUVJ444P;
    if (isYuv && (frame->colorspace != movie.lastSpace || fullRange != movie.lastFullRange)) {
        const int space = frame->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : frame->colorspace;
        int* inverse = nullptr;
        int* table = nullptr;
        int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
        sws_getColorspaceDetails(scaler, &inverse, &srcRange, &table, &dstRange, &brightness, &contrast,
                                 &saturation);
        sws_setColorspaceDetails(scaler, sws_getCoefficients(space), fullRange, table, dstRange, brightness,
                                 contrast, saturation);
        movie.lastSpace = frame->colorspace;
        movie.lastFullRange = fullRange;
    }
    uint8_t* planes[4] = {into + shift, nullptr, nullptr, nullptr};
    int strides[4] = {stride, 0, 0, 0};
    if (!movie.scaler.Scale(frame, planes, strides)) return false;
    if (shift > 0)
        for (int y = 0; y < height; ++y)
            std::memset(into + size_t(y) * size_t(stride), 0xFF, size_t(shift));
    return true;
}

bool DeliverDecoded(QT_Msg& state, QTMovie& movie, const AVFrame* frame) {
    const ReaderDelivery* delivery = FindDelivery(state.pixelFormat);
    if (!delivery) return false;
    const int width = state.width, height = state.height;
    if (delivery->bytes == 0) {
        // Packed by libavcodec: converted into the packer's frame, then encoded.
        if (av_frame_make_writable(movie.packFrame) < 0) return false;
        bool made = false;
        SwsContext* scaler = movie.scaler.Get(frame->width, frame->height, AVPixelFormat(frame->format),
                                              width, height, delivery->format, SWS_BILINEAR, &made);
        if (made) {
            movie.lastSpace = AVCOL_SPC_NB;
            movie.lastFullRange = -1;
        }
        if (!scaler || !movie.scaler.Scale(frame, movie.packFrame->data, movie.packFrame->linesize))
            return false;
        if (avcodec_send_frame(movie.packer, movie.packFrame) < 0 ||
            avcodec_receive_packet(movie.packer, movie.packet) < 0)
            return false;
        state.rowModulo = uint32_t(movie.packet->size) / uint32_t(height);
        DeliverBytes(state, movie.packet->data, uint32_t(movie.packet->size));
        av_packet_unref(movie.packet);
        return true;
    }
    state.rowModulo = DeliveryRowBytes(width, delivery->bytes);
    const uint64_t size64 = uint64_t(state.rowModulo) * uint64_t(height);
    if (size64 > UINT32_MAX - kReaderScaleSlack) return false;
    const uint32_t size = uint32_t(size64);
    uint8_t* target = FrameTarget(state, size);
    if (!target) {
        // No mapping: into a scratch picture with room for the converter, then the memory block.
        movie.scratch.resize(size_t(size) + kReaderScaleSlack);
        target = movie.scratch.data();
    }
    const AlphaLastRows alphaLast = AlphaLast(state.pixelFormat, frame->format);
    if (!ScaleInto(movie, frame, alphaLast.shift ? alphaLast.format : delivery->format, width, height, target,
                   int(state.rowModulo), alphaLast.shift))
        return false;
    if (state.pixelFormat == FourCC("b64a") && !alphaLast.shift)
        AlphaFirst(target, width, height, state.rowModulo);
    if (target == movie.scratch.data()) *state.rawDataOut = MemBlock{target, size};
    return true;
}

// The stored bytes of frame n of a raw movie.
bool DeliverStored(QT_Msg& state, QTMovie& movie, int64_t n) {
    if (!movie.packet && !(movie.packet = av_packet_alloc())) return false;
    if (movie.rawNext != n) {
        if (av_seek_frame(movie.format, movie.video->index, movie.decodeTimes[size_t(n)],
                          AVSEEK_FLAG_BACKWARD) < 0)
            return false;
    }
    movie.rawNext = -1;
    for (;;) {
        if (av_read_frame(movie.format, movie.packet) < 0) return false;
        AVPacket* packet = movie.packet;
        if (packet->stream_index != movie.video->index || packet->dts < movie.decodeTimes[size_t(n)]) {
            av_packet_unref(packet);
            continue;
        }
        const bool found = packet->dts == movie.decodeTimes[size_t(n)] && packet->size > 0;
        if (found) {
            state.rowModulo = uint32_t(packet->size) / uint32_t(state.height);
            DeliverBytes(state, packet->data, uint32_t(packet->size));
            movie.rawNext = n + 1;
        }
        av_packet_unref(packet);
        return found;
    }
}

// After frame n: when it followed the frame asked before, the next one is decoded while the worker
// is idle. The decoder then holds the next frame, and frame n stays referenced here.
void ReadAheadAfter(QTMovie& movie, const AVFrame* frame, int64_t n, uint32_t count) {
    const bool inOrder = n == movie.lastAsked + 1;
    movie.lastAsked = n;
    if (n == movie.shownAt) return; // asked again: what was read ahead stays
    av_frame_unref(movie.shown);
    movie.shownAt = -1;
    if (!inOrder || n + 1 >= int64_t(count)) return;
    if (!movie.shown && !(movie.shown = av_frame_alloc())) return;
    if (av_frame_ref(movie.shown, frame) < 0) return;
    movie.shownAt = n;
    movie.ahead = n + 1;
    s_ReaderAheadMovie = &movie;
}

void AddTimecode(QT_Msg& state, const QTMovie& movie) {
    if (movie.timecodeStart.empty()) return;
    const int fps = int(std::lround(state.rate));
    AVTimecode timecode;
    if (fps <= 0 ||
        av_timecode_init_from_string(&timecode, AVRational{fps, 1}, movie.timecodeStart.c_str(), nullptr) < 0)
        return;
    char text[AV_TIMECODE_STR_SIZE];
    if (!av_timecode_make_string(&timecode, text, int(state.frameNumber))) return;
    std::string cut(text, strnlen(text, 100));
    const size_t first = cut.find_first_not_of(" \t\r\n\f\v");
    cut = first == std::string::npos ? std::string() : cut.substr(first);
    if (!state.metadata.IsTable()) state.metadata = ScriptVal(SVT_Table);
    state.metadata.FindKey("TimeCode") = cut.c_str();
    state.metadata.FindKey("FrameRate") = state.rate;
}
} // namespace

void ReadFrame(QT_Msg& state) {
    state.result = false;
    QTMovie* movie = state.movie;
    if (!movie || !movie->video || !state.rawDataOut || (!movie->raw && !movie->decoder)) return;
    const uint32_t count = std::min<uint32_t>(state.numFrames, uint32_t(movie->frameStart.size()));
    if (count == 0) return;

    // The cursor: by frame number, or the first frame whose end reaches the time.
    int64_t n;
    if (state.frameTime < 0) {
        if (state.frameNumber >= count) return;
        n = state.frameNumber;
    } else {
        int64_t target = state.frameTime;
        const AVRational base = movie->video->time_base;
        if (state.timeScale > 0 && base.num > 0)
            target =
                av_rescale_q_rnd(state.frameTime, AVRational{1, state.timeScale}, base, AV_ROUND_NEAR_INF);
        n = (target == 0 || target < state.curTime) ? 0 : state.curFrame;
        n = std::min<int64_t>(n, count - 1);
        while (movie->frameStart[size_t(n)] + movie->frameDuration[size_t(n)] < target) {
            if (++n >= count) return;
        }
        state.frameNumber = uint32_t(n);
    }
    state.curFrame = uint32_t(n);
    state.curTime = int32_t(std::clamp<int64_t>(movie->frameStart[size_t(n)], INT32_MIN, INT32_MAX));
    state.curDuration = int32_t(std::clamp<int64_t>(movie->frameDuration[size_t(n)], INT32_MIN, INT32_MAX));

    if (movie->raw) {
        if (state.height <= 0 || !DeliverStored(state, *movie, n)) return;
    } else {
        if (s_ReaderAheadMovie == movie) s_ReaderAheadMovie = nullptr;
        movie->ahead = -1;
        const AVFrame* frame = nullptr;
        if (n == movie->shownAt) {
            frame = movie->shown;
        } else {
            frame = movie->decoder->Get(n);
            // Frames decoded ahead count for the request that takes them (or passes them by).
            const uint64_t decoded = movie->decoder->FramesDecoded();
            s_ReaderFramesDecoded.fetch_add(decoded - movie->decodesReported);
            movie->decodesReported = decoded;
        }
        if (!frame || !DeliverDecoded(state, *movie, frame)) return;
        ReadAheadAfter(*movie, frame, n, count);
    }
    state.result = true;
    AddTimecode(state, *movie);
}

namespace {
// The worker's idle work: the frame after the last one delivered in order.
bool ReaderReadAhead() {
    QTMovie* movie = s_ReaderAheadMovie;
    s_ReaderAheadMovie = nullptr;
    if (!movie || movie->ahead < 0 || !movie->decoder) return false;
    const int64_t n = movie->ahead;
    movie->ahead = -1;
    movie->decoder->Get(n); // held by the decoder for the request that follows
    s_ReaderFramesReadAhead.fetch_add(1);
    return true;
}
} // namespace

void RegisterReaderCodes(QTWorker& worker) {
    g_CloseMovieHook = &CloseReaderMovie;
    worker.SetIdleWork(&ReaderReadAhead);
    worker.SetCode(QTCode("QTIT"),
                   [](KsQTMessage& message) { OpenMovieForReading(static_cast<QT_Msg&>(message)); });
    worker.SetCode(QTCode("QTLH"),
                   [](KsQTMessage& message) { OpenMovieForReading(static_cast<QT_Msg&>(message)); });
    worker.SetCode(QTCode("QTLF"), [](KsQTMessage& message) { ReadFrame(static_cast<QT_Msg&>(message)); });
}
