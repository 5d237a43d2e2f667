// The AVI file services on FFmpeg. libavformat never sees a path: files are opened by the file
// layer and read or written through an AVIOContext over the descriptor, so a name such as
// "concat:a|b" is only a file name, and only the "avi" demuxer is ever used for reading.
//
// Frame n is the n-th frame that decoding from the start delivers. AVI has no presentation times,
// so every packet sent is tagged with its decode position as its pts; after a seek the delivered
// frames are counted from a known position (see FrameExactDecoder).
#include "media/movies/AviFileApi.h"

#include "RenderDevices/LowLevel2/FileDescriptors.h"
#include "RenderDevices/LowLevel2/Files.h"
#include "media/formats/ImageFormat.h"
#include "media/movies/ffmpeg/FrameExactDecoder.h"
#include "media/movies/ffmpeg/FrameScaler.h"
#include "script/util/NativePath.h"
#include "script/util/SaveTarget.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

std::atomic<int> g_DecodeThreads{0};

constexpr int kIoBufferSize = 64 * 1024;
// libswscale's converters write whole groups of pixels: up to 15 pixels past the end of a row
// whose width is not a multiple of 16. Rows of such widths are converted into a padded scratch
// picture and copied; the bitmap keeps this much slack after its end all the same.
constexpr int kConverterGroup = 16;
// At 4 bytes a pixel, 15 extra pixels take 60 bytes, which fit in these 256.
constexpr size_t kConverterSlack = 64 * 4;

// ---- descriptor I/O -------------------------------------------------------------------------

struct DescriptorIo {
    int fd = -1;
    // The offset is kept here because pread and pwrite neither use nor move the descriptor's own
    // one.
    int64_t position = 0;
    int64_t size = 0; // the file's size; for a file being written, the end of what was written
};

// The read callback of the AVIOContext. A short read is passed on as it is; the end of the file
// must be reported as AVERROR_EOF, not as 0 bytes. An interrupted call is simply repeated.
int ReadDescriptor(void* opaque, uint8_t* into, int n) {
    auto* io = static_cast<DescriptorIo*>(opaque);
    ssize_t got;
    do
        got = pread(io->fd, into, size_t(n), io->position);
    while (got < 0 && errno == EINTR);
    if (got < 0) return AVERROR(EIO);
    if (got == 0) return AVERROR_EOF;
    io->position += got;
    return int(got);
}

int WriteDescriptor(void* opaque, uint8_t* from, int n) {
    auto* io = static_cast<DescriptorIo*>(opaque);
    int done = 0;
    // pwrite may take only part of the data, so the rest is offered again from the new position. A
    // result of 0 counts as an error, or the loop could spin for ever.
    while (done < n) {
        ssize_t put = pwrite(io->fd, from + done, size_t(n - done), io->position);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return AVERROR(EIO);
        done += int(put);
        io->position += put;
    }
    // Going back to rewrite earlier bytes must not shrink the size: only a write that ends beyond
    // the old end moves it.
    io->size = std::max(io->size, io->position);
    return done;
}

// Only the stored position changes, no system call is made. A target past the end is accepted, a
// negative one is refused and leaves the position where it was.
int64_t SeekDescriptor(void* opaque, int64_t offset, int whence) {
    auto* io = static_cast<DescriptorIo*>(opaque);
    // FFmpeg asks for the size through the seek callback; that request must not move the position.
    if (whence & AVSEEK_SIZE) return io->size;
    int64_t to;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
        to = offset;
        break;
    case SEEK_CUR:
        to = io->position + offset;
        break;
    case SEEK_END:
        to = io->size + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (to < 0) return AVERROR(EINVAL);
    io->position = to;
    return to;
}

// The context keeps a bare pointer to io, so io must stay in place and outlive it. Input and
// Output ensure this by holding both and freeing the context first.
AVIOContext* MakeIo(DescriptorIo* io, bool writing) {
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (!buffer) return nullptr;
    AVIOContext* context =
        avio_alloc_context(buffer, kIoBufferSize, writing ? 1 : 0, io, writing ? nullptr : ReadDescriptor,
                           writing ? WriteDescriptor : nullptr, SeekDescriptor);
    // The context takes the buffer over only when it was created; otherwise the buffer is still
    // ours to free.
    if (!context) av_free(buffer);
    return context;
}

void FreeIo(AVIOContext*& context) {
    if (!context) return;
    // Freed through the context and not through the pointer first allocated, since libavformat may
    // have replaced the buffer. avio_context_free does not free it.
    av_freep(&context->buffer);
    avio_context_free(&context);
}

// ---- reading --------------------------------------------------------------------------------

struct Input {
    DescriptorIo io;
    AVIOContext* avio = nullptr;
    AVFormatContext* format = nullptr;
    AVStream* video = nullptr;
    std::vector<int64_t> keyFrames; // positions of the key frames of the demuxer's index, sorted

    // The demuxer goes first because it may still use the I/O context, and the descriptor goes
    // last because the context reads through it.
    ~Input() {
        if (format) avformat_close_input(&format);
        FreeIo(avio);
        if (io.fd >= 0) close(io.fd);
    }
    // Prefers the count that the demuxer states for the stream and falls back to the number of
    // index entries when there is none. A file without video has 0 frames.
    int64_t FrameCount() const {
        if (!video) return 0;
        if (video->nb_frames > 0) return video->nb_frames;
        return avformat_index_get_entries_count(video);
    }
};

// Null when the file cannot be opened or is not an AVI. A file without a video stream still opens,
// with video left null, and FileGetStream then refuses it.
std::shared_ptr<Input> OpenInput(const char* path) {
    auto input = std::make_shared<Input>();
    input->io.fd = OpenRegular(path, &input->io.size);
    if (input->io.fd < 0) return nullptr;
    input->avio = MakeIo(&input->io, false);
    // Kept in a local until opening succeeds: avformat_open_input frees the context it was given
    // when it fails, so the destructor of Input must not know it yet.
    AVFormatContext* format = avformat_alloc_context();
    if (!input->avio || !format) {
        avformat_free_context(format);
        return nullptr;
    }
    format->pb = input->avio;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The RIFF AVI demuxer only: no probing, so a file of another kind never opens here.
    if (avformat_open_input(&format, "", av_find_input_format("avi"), nullptr) < 0) return nullptr;
    input->format = format;
    // The first video stream is the one served; further ones are treated like sound and discarded
    // below.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* stream = format->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            input->video = stream;
            break;
        }
    }
    if (input->video) {
        // Discarded streams deliver no packets, so reading the file yields only those of the
        // chosen video stream.
        for (unsigned i = 0; i < format->nb_streams; ++i)
            if (format->streams[i] != input->video) format->streams[i]->discard = AVDISCARD_ALL;
        int entries = avformat_index_get_entries_count(input->video);
        for (int i = 0; i < entries; ++i) {
            const AVIndexEntry* entry = avformat_index_get_entry(input->video, i);
            if (entry && (entry->flags & AVINDEX_KEYFRAME)) input->keyFrames.push_back(entry->timestamp);
        }
        std::sort(input->keyFrames.begin(), input->keyFrames.end());
    }
    return input;
}

// ---- writing --------------------------------------------------------------------------------

struct Output {
    DescriptorIo io;
    AVIOContext* avio = nullptr;
    AVFormatContext* format = nullptr;
    bool headerWritten = false;
    bool trailerWritten = false;

    void Finish() {
        // A trailer is allowed only after a header, and only once. The flags let both the closing
        // compressed stream and the destructor call this.
        if (headerWritten && !trailerWritten) {
            av_write_trailer(format);
            trailerWritten = true;
        }
    }
    ~Output() {
        Finish();
        // The trailer may still sit in the I/O buffer, and freeing the context would drop it. So
        // the flush comes after Finish and before FreeIo, with the descriptor still open.
        if (avio) avio_flush(avio);
        FreeIo(avio);
        if (format) avformat_free_context(format);
        if (io.fd >= 0) close(io.fd);
    }
};

// Prepares an empty file and an AVI muxer, but writes no header, because the codec is not known
// until StreamSetFormat. On failure the shared pointer's destructor closes whatever was opened so
// far.
std::shared_ptr<Output> CreateOutput(const char* path) {
    std::string resolved;
    if (!ResolveCreatePath(path, resolved)) return nullptr;
    // Movies go to shared folders: a link planted at the name is refused, not removed or followed.
    if (RefuseLinkAtName(NativePath(resolved.c_str()))) return nullptr;
    FileDelete(path);
    auto output = std::make_shared<Output>();
    output->io.fd = OpenNoFollow(NativePath(resolved.c_str()).c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    if (output->io.fd < 0) return nullptr;
    output->avio = MakeIo(&output->io, true);
    if (!output->avio || avformat_alloc_output_context2(&output->format, nullptr, "avi", nullptr) < 0)
        return nullptr;
    output->format->pb = output->avio;
    // Tells libavformat that the I/O context belongs to the caller, so it is left for FreeIo.
    output->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    return output;
}

// ---- handles --------------------------------------------------------------------------------

struct FfFile : AviFile {
    std::shared_ptr<Input> input;
    std::shared_ptr<Output> output;
};

// One type for the three stream handles. Read carries input; Source only carries the description
// and the output; Compressed also owns the encoder, scaler, frame and packet that StreamSetFormat
// makes.
struct FfStream : AviStream {
    enum Kind { Read, Source, Compressed } kind = Read;
    std::shared_ptr<Input> input;
    std::shared_ptr<Output> output;
    AviStreamInfo info;
    // Compressed streams.
    uint32_t handler = 0;
    AVCodecID codecId = AV_CODEC_ID_NONE; // none: uncompressed rows
    int keyFrameEvery = 0;
    // From 0 to 10000; -1 leaves the encoder at its own default.
    int quality = -1;
    int width = 0, height = 0;
    // Owned by the muxer's context, so it is never freed here. It is set once the format has been
    // prepared, and StreamWrite refuses to work before that.
    AVStream* stream = nullptr;
    AVCodecContext* encoder = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    // Holds the padded top-down picture of an uncompressed sample; the packet only points into it.
    std::vector<uint8_t> rows;

    bool Drain(bool flush);
    // Packets still inside the encoder are written before the trailer, and both come before the
    // encoder and packet are freed. Nulling stream at the end keeps a second call from flushing
    // again.
    void Close() {
        if (kind == Compressed && output && stream) {
            if (encoder) Drain(true);
            output->Finish();
        }
        avcodec_free_context(&encoder);
        sws_freeContext(scaler);
        scaler = nullptr;
        av_frame_free(&frame);
        av_packet_free(&packet);
        stream = nullptr;
    }
    ~FfStream() override { Close(); }
};

// Takes every packet the encoder has ready into the file; with flush, ends the encoder first.
bool FfStream::Drain(bool flush) {
    // A null frame puts the encoder into draining mode: it gives out what it holds back and takes
    // no more frames, so flushing belongs to closing only.
    if (flush && avcodec_send_frame(encoder, nullptr) < 0) return false;
    bool ok = true;
    for (;;) {
        int got = avcodec_receive_packet(encoder, packet);
        // EAGAIN means that the encoder wants another frame before it can give a packet, and EOF
        // that it is drained. Both are normal ends of the loop.
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
        if (got < 0) return false;
        // The encoder counts in its own time base, while writing the header may have changed the
        // stream's, so the timestamps are converted for each packet.
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // The muxer takes over the packet's data and leaves the packet blank, ready for the next
        // round. After a failed write the loop goes on, so the encoder is still emptied, and the
        // failure is reported at the end.
        if (av_interleaved_write_frame(output->format, packet) < 0) ok = false;
    }
    return ok;
}

// Encoders with a quantiser scale that global_quality drives.
bool HasQuantiserScale(AVCodecID id) {
    switch (id) {
    case AV_CODEC_ID_MJPEG:
    case AV_CODEC_ID_MPEG4:
    case AV_CODEC_ID_MSMPEG4V3:
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_H263P:
        return true;
    default:
        return false;
    }
}

// ---- the decompressor -----------------------------------------------------------------------

struct FfDecoder : AviFrameDecoder {
    std::shared_ptr<Input> input;
    AVCodecContext* codec = nullptr;
    std::unique_ptr<FrameExactDecoder> exact;
    FrameScaler scaler;
    AVPixelFormat targetFormat = AV_PIX_FMT_BGR24;
    int width = 0, height = 0;
    size_t rowBytes = 0;
    size_t bitmapBytes = 0;
    std::unique_ptr<uint8_t[]> bitmap;  // bitmapBytes, then kConverterSlack bytes
    std::unique_ptr<uint8_t[]> scratch; // top-down rows of scratchStride bytes, for other widths
    size_t scratchStride = 0;

    // A position is stored only after a complete conversion, so a match means that the bitmap can
    // be returned as it is.
    int64_t held = -1; // position of the frame in the bitmap, -1 for none
    // Neither this value nor the -1 below can come from a frame, so the first YUV frame always
    // sets the colour details.
    AVColorSpace lastSpace = AVCOL_SPC_NB;
    int lastFullRange = -1;

    ~FfDecoder() override {
        exact.reset(); // before the codec it borrows
        avcodec_free_context(&codec);
    }
    const uint8_t* Get(int64_t position, size_t* bytes);

private:
    bool Convert(const AVFrame* delivered);
};

// Writes only the rows; the header before them stays as GetFrameOpen wrote it. False when there is
// no scaler, no memory for the scratch picture, or fewer rows came out than the bitmap has. The
// bitmap may then be partly overwritten.
bool FfDecoder::Convert(const AVFrame* delivered) {
    // A frame of another size (a damaged or changing stream) is scaled into the bitmap.
    bool made = false;
    SwsContext* context = scaler.Get(delivered->width, delivered->height, AVPixelFormat(delivered->format),
                                     width, height, targetFormat, SWS_BILINEAR, &made);
    if (!context) return false;
    if (made) { // libswscale's colour settings: the frame's are made again
        lastSpace = AVCOL_SPC_NB;
        lastFullRange = -1;
    }
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(AVPixelFormat(delivered->format));
    // Only YUV needs a conversion matrix and range; RGB pictures skip the colour settings.
    const bool isYuv = descriptor && !(descriptor->flags & AV_PIX_FMT_FLAG_RGB);
    // Full range is stated either by the frame's colour range or by one of the older YUVJ pixel
    // formats that imply it.
    const int fullRange =
        delivered->color_range == AVCOL_RANGE_JPEG || delivered->format == AV_PIX_FMT_YUVJ420P ||
        delivered->format == AV_PIX_FMT_YUVJ422P || delivered->format == AV_PIX_FMT_YUVJ444P;
    // The settings stay in the scaler's context, so they are made again only when the space or
    // range changes or the context is new.
    if (isYuv && (delivered->colorspace != lastSpace || fullRange != lastFullRange)) {
        int space = delivered->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : delivered->colorspace;
        // Full-range output (1), brightness 0, and contrast and saturation of 1 << 16, which is
        // 1.0 in 16.16 fixed point and so changes nothing.
        sws_setColorspaceDetails(context, sws_getCoefficients(space), fullRange,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        lastSpace = delivered->colorspace;
        lastFullRange = fullRange;
    }
    uint8_t* bits = bitmap.get() + sizeof(BitmapHeader);
    if (width % kConverterGroup == 0) {
        // Rows bottom-up: the first destination row is the bitmap's last.
        uint8_t* planes[4] = {bits + rowBytes * size_t(height - 1), nullptr, nullptr, nullptr};
        // The negative stride makes the scaler walk upwards. With 16 pixels of 24 bits and 3 rows,
        // rowBytes is 48 and the rows land at offsets 96, 48 and 0.
        int strides[4] = {-int(rowBytes), 0, 0, 0};
        return sws_scale(context, delivered->data, delivered->linesize, 0, delivered->height, planes,
                         strides) == height;
    }
    if (!scratch) {
        // Leaves the slack after each row and rounds up to 64: 10 pixels of 24 bits have rows of
        // 32 bytes, 32 + 256 = 288, and the stride becomes 320.
        scratchStride = (rowBytes + kConverterSlack + 63) & ~size_t(63);
        // Made at the first need and kept, since the output size never changes during the
        // decompressor's life.
        scratch.reset(new (std::nothrow) uint8_t[scratchStride * size_t(height)]);
        if (!scratch) return false;
    }
    uint8_t* planes[4] = {scratch.get(), nullptr, nullptr, nullptr};
    int strides[4] = {int(scratchStride), 0, 0, 0};
    if (sws_scale(context, delivered->data, delivered->linesize, 0, delivered->height, planes, strides) !=
        height)
        return false;
    // Copies just rowBytes of each row, leaving the overrun behind, and turns the picture over on
    // the way.
    for (int row = 0; row < height; ++row)
        std::memcpy(bits + rowBytes * size_t(height - 1 - row), scratch.get() + scratchStride * size_t(row),
                    rowBytes);
    return true;
}

// Asking again for the same position costs no decoding. On null, *bytes is left untouched.
const uint8_t* FfDecoder::Get(int64_t position, size_t* bytes) {
    if (position < 0) return nullptr;
    if (position == held) {
        *bytes = bitmapBytes;
        return bitmap.get();
    }
    // Forgotten before decoding: if Convert fails half way, the bitmap no longer shows the old
    // frame, and a later request for that position must decode it again.
    held = -1;
    const AVFrame* frame = exact->Get(position);
    if (!frame || !Convert(frame)) return nullptr;
    held = position;
    *bytes = bitmapBytes;
    return bitmap.get();
}

// ---- the services ---------------------------------------------------------------------------

class FFmpegAvi final : public AviFileApi {
public:
    // Silences FFmpeg's log for the whole process, not just for AVI work. There is no matching
    // step to undo, so LibraryExit does nothing.
    void LibraryInit() override { av_log_set_level(AV_LOG_QUIET); }
    void LibraryExit() override {}

    // Any mode other than kAviOpenCreate opens for reading. The handle is released to the caller
    // only when one of the two sides was made.
    AviFile* FileOpen(const char* path, uint32_t mode) override {
        if (!path) return nullptr;
        auto file = std::make_unique<FfFile>();
        if (mode == kAviOpenCreate)
            file->output = CreateOutput(path);
        else
            file->input = OpenInput(path);
        if (!file->input && !file->output) return nullptr;
        return file.release();
    }

    // Fails for a file being written. Without video the sizes stay 0, which OpenStream in the
    // reader turns down.
    bool FileInfo(AviFile* handle, AviFileInfo& info) override {
        auto* file = static_cast<FfFile*>(handle);
        if (!file || !file->input) return false;
        info = AviFileInfo();
        info.streams = file->input->format->nb_streams;
        if (const AVStream* video = file->input->video) {
            info.width = uint32_t(std::max(0, video->codecpar->width));
            info.height = uint32_t(std::max(0, video->codecpar->height));
            // The time base is the length of one frame, so its numerator serves as the scale and
            // its denominator as the rate: 1/25 gives 25 frames per second.
            info.scale = uint32_t(std::max(0, video->time_base.num));
            info.rate = uint32_t(std::max(0, video->time_base.den));
            info.length = uint32_t(std::clamp<int64_t>(file->input->FrameCount(), 0, INT32_MAX));
        }
        return true;
    }

    AviStream* FileGetStream(AviFile* handle, uint32_t type, int32_t index) override {
        auto* file = static_cast<FfFile*>(handle);
        if (!file || !file->input || !file->input->video || type != kAviStreamTypeVideo || index != 0)
            return nullptr;
        auto stream = std::make_unique<FfStream>();
        // Shares the open file instead of pointing at the file handle, which may therefore be
        // released before the stream.
        stream->input = file->input;
        return stream.release();
    }

    // Deletes the handle only. The file itself closes when no stream or decompressor shares it any
    // more.
    void FileRelease(AviFile* file) override { delete static_cast<FfFile*>(file); }

    // Frames are numbered from 0, so a readable stream starts there; -1 marks a null handle or a
    // stream made for writing.
    int32_t StreamStart(AviStream* handle) override {
        auto* stream = static_cast<FfStream*>(handle);
        return stream && stream->input ? 0 : -1;
    }

    int32_t StreamLength(AviStream* handle) override {
        auto* stream = static_cast<FfStream*>(handle);
        if (!stream || !stream->input) return -1;
        return int32_t(std::clamp<int64_t>(stream->input->FrameCount(), 0, INT32_MAX - 1));
    }

    bool StreamInfo(AviStream* handle, AviStreamInfo& info) override {
        auto* stream = static_cast<FfStream*>(handle);
        if (!stream) return false;
        // A stream made for writing has no demuxer to ask, so it gives back the description it was
        // created with.
        if (!stream->input) {
            info = stream->info;
            return true;
        }
        const AVStream* video = stream->input->video;
        info = AviStreamInfo();
        info.type = kAviStreamTypeVideo;
        info.handler = video->codecpar->codec_tag;
        info.scale = uint32_t(std::max(0, video->time_base.num));
        info.rate = uint32_t(std::max(0, video->time_base.den));
        info.length = uint32_t(StreamLength(handle));
        info.frame.right = video->codecpar->width;
        info.frame.bottom = video->codecpar->height;
        return true;
    }

    // Gives a header built from the codec parameters, without any codec data after it. The
    // position is ignored, as one format serves the whole stream.
    bool StreamReadFormat(AviStream* handle, int32_t, void* into, int32_t* size) override {
        auto* stream = static_cast<FfStream*>(handle);
        if (!stream || !stream->input || !size) return false;
        if (!into) {
            *size = int32_t(sizeof(BitmapHeader));
            return true;
        }
        const AVCodecParameters* parameters = stream->input->video->codecpar;
        BitmapHeader header;
        header.width = parameters->width;
        header.height = parameters->height;
        header.bitCount = uint16_t(std::clamp(parameters->bits_per_coded_sample, 0, 64));
        header.compression = parameters->codec_tag;
        // Never copies more than the caller's *size, which is then set to the number of bytes
        // stored.
        std::memcpy(into, &header, size_t(std::min<int32_t>(*size, sizeof header)));
        *size = std::min<int32_t>(*size, sizeof header);
        return true;
    }

    void StreamRelease(AviStream* stream) override { delete static_cast<FfStream*>(stream); }

    // Accepts 24 and 32 bits only, so the reader's attempts at 16 and 8 get null from this
    // implementation. The picture size is the stream's; the one in the request is not used. Until
    // the final release the unique_ptr frees everything on an early return.
    AviFrameDecoder* GetFrameOpen(AviStream* handle, const BitmapHeader& request) override {
        auto* stream = static_cast<FfStream*>(handle);
        if (!stream || !stream->input || (request.bitCount != 32 && request.bitCount != 24)) return nullptr;
        const AVCodecParameters* parameters = stream->input->video->codecpar;
        const int bytesPerPixel = request.bitCount / 8;
        if (parameters->width <= 0 || parameters->height <= 0 ||
            !ImageSizeAllowed(parameters->width, parameters->height, bytesPerPixel, 8))
            return nullptr;
        const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
        if (!codec) return nullptr;
        auto decoder = std::make_unique<FfDecoder>();
        // Keeps the demuxer alive for exact, which is given pointers into it, even after the
        // stream handle is gone.
        decoder->input = stream->input;
        decoder->codec = avcodec_alloc_context3(codec);
        if (!decoder->codec || avcodec_parameters_to_context(decoder->codec, parameters) < 0) return nullptr;
        // This and the pixel limit must be set before avcodec_open2, which is where the decoder
        // sets itself up from them.
        decoder->codec->thread_count = g_DecodeThreads.load();
        // No picture inside the stream may be larger than the limit frames are held to.
        decoder->codec->max_pixels = kMaxImageBytes / 4;
        if (avcodec_open2(decoder->codec, codec, nullptr) < 0) return nullptr;
        decoder->exact = std::make_unique<FrameExactDecoder>(stream->input->format, stream->input->video,
                                                             decoder->codec, stream->input->keyFrames);
        decoder->targetFormat = request.bitCount == 32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
        decoder->width = parameters->width;
        decoder->height = parameters->height;
        // Rows are padded to 4 bytes: 5 pixels of 24 bits make 15 bytes and take 16. With 32 bits
        // the rounding changes nothing.
        decoder->rowBytes = (size_t(decoder->width) * size_t(bytesPerPixel) + 3) & ~size_t(3);
        decoder->bitmapBytes = sizeof(BitmapHeader) + decoder->rowBytes * size_t(decoder->height);
        // The trailing parentheses zero the memory, so no byte handed out is uninitialised. The
        // slack is left out of bitmapBytes and the caller never hears of it.
        decoder->bitmap.reset(new (std::nothrow) uint8_t[decoder->bitmapBytes + kConverterSlack]());
        if (!decoder->bitmap) return nullptr;
        BitmapHeader header;
        header.width = decoder->width;
        header.height = decoder->height;
        header.bitCount = request.bitCount;
        header.sizeImage = uint32_t(decoder->rowBytes * size_t(decoder->height));
        std::memcpy(decoder->bitmap.get(), &header, sizeof header);
        return decoder.release();
    }

    const uint8_t* GetFrame(AviFrameDecoder* handle, int32_t position, size_t* bytes) override {
        auto* decoder = static_cast<FfDecoder*>(handle);
        size_t ignored = 0;
        return decoder ? decoder->Get(position, bytes ? bytes : &ignored) : nullptr;
    }

    void GetFrameClose(AviFrameDecoder* decoder) override { delete static_cast<FfDecoder*>(decoder); }

    // Only records the description. Nothing is added to the file until StreamSetFormat is called
    // on the compressed stream made from this one.
    AviStream* FileCreateStream(AviFile* handle, const AviStreamInfo& info) override {
        auto* file = static_cast<FfFile*>(handle);
        if (!file || !file->output || info.type != kAviStreamTypeVideo) return nullptr;
        auto stream = std::make_unique<FfStream>();
        stream->kind = FfStream::Source;
        stream->output = file->output;
        stream->info = info;
        return stream.release();
    }

    bool SaveOptions(AviStream*, AviCompressOptions& options) override { return RequestAviOptions(options); }

    // Chooses the codec without opening it. The output and description are copied into the new
    // handle, so the source stream may be released first, as AVIWriter does.
    AviStream* MakeCompressedStream(AviStream* handle, const AviCompressOptions& options) override {
        auto* source = static_cast<FfStream*>(handle);
        if (!source || source->kind != FfStream::Source) return nullptr;
        AVCodecID id = AV_CODEC_ID_NONE;
        if (options.handler != 0) {
            // The table maps the four-character codes of RIFF files to FFmpeg's codec ids; the
            // list of tables must end with null.
            const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
            id = av_codec_get_id(tags, options.handler);
            if (id == AV_CODEC_ID_NONE || !avcodec_find_encoder(id)) return nullptr;
            // A code that stands for raw video is sent down the same path as handler 0, where no
            // encoder is used.
            if (id == AV_CODEC_ID_RAWVIDEO) id = AV_CODEC_ID_NONE;
        }
        auto stream = std::make_unique<FfStream>();
        stream->kind = FfStream::Compressed;
        stream->output = source->output;
        stream->info = source->info;
        stream->handler = options.handler;
        stream->codecId = id;
        stream->keyFrameEvery = int(options.keyFrameEvery);
        stream->quality = options.quality <= 10000 ? int(options.quality) : -1;
        return stream.release();
    }

    // Adds the stream to the file, opens the encoder if there is one, and writes the file header.
    // It can succeed only once per file: a written header refuses any further stream.
    bool StreamSetFormat(AviStream* handle, int32_t, const void* format, int32_t size) override {
        auto* stream = static_cast<FfStream*>(handle);
        // Only a compressed stream that has not been set up yet is accepted, and the block must
        // hold a whole bitmap header.
        if (!stream || stream->kind != FfStream::Compressed || stream->stream || !format ||
            size < int32_t(sizeof(BitmapHeader)))
            return false;
        BitmapHeader header;
        std::memcpy(&header, format, sizeof header);
        const int width = header.width, height = header.height < 0 ? -header.height : header.height;
        if (header.bitCount != 24 || width <= 0 || height <= 0 || !ImageSizeAllowed(width, height, 3, 8) ||
            stream->info.scale == 0 || stream->info.rate == 0 || stream->output->headerWritten)
            return false;
        Output& output = *stream->output;
        // One tick is one frame, so a sample's position can serve as its timestamp. The writer's
        // 25 fps arrive as scale 40 and rate 1000: a tick of 40/1000 s, whose inverse is the frame
        // rate.
        const AVRational timeBase{int(std::min<uint32_t>(stream->info.scale, INT32_MAX)),
                                  int(std::min<uint32_t>(stream->info.rate, INT32_MAX))};
        AVStream* created = avformat_new_stream(output.format, nullptr);
        if (!created) return false;
        created->time_base = timeBase;
        created->avg_frame_rate = av_inv_q(timeBase);
        stream->width = width;
        stream->height = height;
        stream->packet = av_packet_alloc();
        if (!stream->packet) return false;
        // Without an encoder the codec parameters are filled in by hand; with one they are copied
        // from it after it has been opened.
        if (stream->codecId == AV_CODEC_ID_NONE) {
            AVCodecParameters* parameters = created->codecpar;
            parameters->codec_type = AVMEDIA_TYPE_VIDEO;
            parameters->codec_id = AV_CODEC_ID_RAWVIDEO;
            parameters->codec_tag = 0;
            parameters->format = AV_PIX_FMT_BGR24;
            parameters->bits_per_coded_sample = 24;
            parameters->width = width;
            parameters->height = height;
        } else {
            const AVCodec* codec = avcodec_find_encoder(stream->codecId);
            stream->encoder = codec ? avcodec_alloc_context3(codec) : nullptr;
            stream->frame = av_frame_alloc();
            if (!stream->encoder || !stream->frame) return false;
            AVCodecContext* encoder = stream->encoder;
            encoder->width = width;
            encoder->height = height;
            encoder->time_base = timeBase;
            encoder->framerate = av_inv_q(timeBase);
            // Takes the first pixel format the encoder lists, or YUV420P when it lists none. The
            // scaler below converts the 24-bit samples to it.
            encoder->pix_fmt = codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
            // Keeps the four-character code the caller asked for, since several codes can map to
            // one codec id.
            encoder->codec_tag = stream->handler;
            // An interval of 0 leaves the encoder's own default in force.
            if (stream->keyFrameEvery > 0) encoder->gop_size = stream->keyFrameEvery;
            if (stream->quality >= 0 && HasQuantiserScale(stream->codecId)) {
                // 10000 is the best quality (quantiser 1), 0 the lowest (31).
                encoder->flags |= AV_CODEC_FLAG_QSCALE;
                // The writer's preset of 9000 gives 1 + 1000 * 30 / 10000 = 4, and 5000 gives 16.
                // FF_QP2LAMBDA converts the quantiser to the unit global_quality is in.
                encoder->global_quality = FF_QP2LAMBDA * (1 + (10000 - stream->quality) * 30 / 10000);
            }
            if (output.format->oformat->flags & AVFMT_GLOBALHEADER)
                encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            // The order matters: opening the encoder may produce header data, the copy brings it
            // into the stream's parameters, and avformat_write_header then needs them complete.
            if (avcodec_open2(encoder, codec, nullptr) < 0 ||
                avcodec_parameters_from_context(created->codecpar, encoder) < 0)
                return false;
            stream->frame->format = encoder->pix_fmt;
            stream->frame->width = width;
            stream->frame->height = height;
            // The buffers are sized from the format, width and height, which must be set before
            // this call.
            if (av_frame_get_buffer(stream->frame, 0) < 0) return false;
            stream->scaler = sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, encoder->pix_fmt,
                                            SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (!stream->scaler) return false;
        }
        // Set only when everything a write needs is in place. From here on StreamWrite accepts
        // samples and Close flushes the encoder.
        stream->stream = created;
        if (avformat_write_header(output.format, nullptr) < 0) return false;
        output.headerWritten = true;
        return true;
    }

    // Takes one bottom-up 24-bit picture per call, whatever sample count is given, and stores it
    // under position. False when the stream has no format yet or the data is too small.
    bool StreamWrite(AviStream* handle, int32_t position, int32_t, const void* data, int32_t bytes,
                     uint32_t) override {
        auto* stream = static_cast<FfStream*>(handle);
        if (!stream || !stream->stream || !data || bytes <= 0 || position < 0) return false;
        const size_t width3 = size_t(stream->width) * 3;
        // The row length is derived from the sample's size, so packed and padded rows both work:
        // for 5 x 4 pixels, 60 bytes give a pitch of 15 and 64 bytes give 16.
        const size_t pitch = size_t(bytes) / size_t(stream->height);
        if (pitch < width3) return false;
        // The sample is bottom-up: its last row is the picture's top.
        const uint8_t* top = static_cast<const uint8_t*>(data) + pitch * size_t(stream->height - 1);
        AVPacket* packet = stream->packet;
        if (!stream->encoder) {
            // Uncompressed: top-down rows, each padded to 4 bytes (the header's height says so).
            const size_t padded = (width3 + 3) & ~size_t(3);
            // Zero-filled, so the padding after each row is defined: a 15-byte row is followed by
            // one zero byte.
            stream->rows.assign(padded * size_t(stream->height), 0);
            for (int row = 0; row < stream->height; ++row)
                std::memcpy(stream->rows.data() + padded * size_t(row), top - pitch * size_t(row), width3);
            av_packet_unref(packet);
            // The packet borrows the memory of rows and does not own it. The pointer is taken back
            // after the write, because the next assign may move that memory.
            packet->data = stream->rows.data();
            packet->size = int(stream->rows.size());
            packet->pts = packet->dts = position;
            // Each uncompressed picture stands alone, so each one is a key frame.
            packet->flags |= AV_PKT_FLAG_KEY;
            packet->stream_index = stream->stream->index;
            const bool written = av_write_frame(stream->output->format, packet) >= 0;
            packet->data = nullptr;
            packet->size = 0;
            return written;
        }
        // The encoder may still refer to the previous picture's buffers. This gives the frame
        // fresh ones in that case, so the picture is not overwritten while in use.
        if (av_frame_make_writable(stream->frame) < 0) return false;
        const uint8_t* planes[4] = {top, nullptr, nullptr, nullptr};
        // Starting at the last row with a negative stride lets the scaler read the bottom-up
        // sample from the picture's top down, without a copy.
        const int strides[4] = {-int(pitch), 0, 0, 0};
        sws_scale(stream->scaler, planes, strides, 0, stream->height, stream->frame->data,
                  stream->frame->linesize);
        stream->frame->pts = position;
        if (avcodec_send_frame(stream->encoder, stream->frame) < 0) return false;
        // The encoder may hold the frame back and give no packet yet, which still counts as
        // success; Close collects the rest.
        return stream->Drain(false);
    }
};

} // namespace

// The object has no fields of its own: all state lives in the handles, so one instance serves
// every reader and writer.
AviFileApi& FFmpegAviFileApi() {
    // Never destroyed: made at its first use, a static would go at exit before the movie lists
    // (the video sources and the open-movie cache) that were made earlier, and the readers those
    // release on the way out still call it.
    static FFmpegAvi* const api = new FFmpegAvi;
    return *api;
}

// A negative count is treated as 0.
void SetAviDecodeThreads(int threads) {
    g_DecodeThreads.store(std::max(0, threads));
}
