/*
 * Compresses single pictures for scripts: a preview that encodes and decodes one key frame, and DV
 * frames in either direction. Each request goes through RunCompression, which fills a QT_Msg, runs
 * one step on the worker and waits for it, then turns the state into a reply table. The steps
 * share a path: check the size, take the input block, scale with libswscale, code with libavcodec,
 * write rawDataOut. A step clears the result at its start and sets it only once the output is
 * written.
 */
#include "vorezevo/FrameCompression.h"

#include "script/core/MemBlock.h"
#include "script/core/ScriptArgs.h"
#include "vorezevo/Codecs.h"
#include "vorezevo/MovieWriter.h"
#include "vorezevo/QTState.h"
#include "vorezevo/QTWorker.h"
#include "vorezevo/VORezevoApp.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <vector>

namespace {
// The largest picture a request may name: 16384 × 16384.
constexpr int64_t kCompressionMaxPixels = int64_t(16384) * 16384;

QT_Msg& CompressionState(KsQTMessage& message) {
    return static_cast<QT_Msg&>(message);
}

bool CompressionSize(const QT_Msg& state) {
    // The pixel limit binds beyond the side limits: 32767 × 8192 passes, 32767 × 8193 does not. At
    // 4 bytes a pixel the largest picture takes 1 GiB, so row sizes fit an int and block sizes a
    // uint32_t.
    return state.width >= 1 && state.width <= 32767 && state.height >= 1 && state.height <= 32767 &&
           int64_t(state.width) * state.height <= kCompressionMaxPixels;
}

// The input block, when it holds at least `needed` bytes.
const uint8_t* CompressionInput(const QT_Msg& state, uint64_t needed, uint32_t* size = nullptr) {
    if (!state.rawDataIn || !state.rawDataIn->IsMemBlock()) return nullptr;
    const MemBlock block = state.rawDataIn->ToMemBlock();
    // A block larger than needed is accepted; its full size goes to `size`, which is written only
    // on success. The pointer returned is the block's own data, so the script value must outlive
    // its use.
    if (!block.data || block.size < needed) return nullptr;
    if (size) *size = block.size;
    return static_cast<const uint8_t*>(block.data);
}

// Scales packed pixels (or a frame's planes) into packed pixels of another size and format.
bool CompressionScale(const uint8_t* const* planes, const int* strides, AVPixelFormat from, int width,
                      int height, uint8_t* const* to, const int* toStrides, AVPixelFormat target, int toWidth,
                      int toHeight) {
    // The context is made for one call and freed after it. It is null when libswscale cannot
    // convert between the two formats, and the target is then untouched.
    SwsContext* scaler =
        sws_getContext(width, height, from, toWidth, toHeight, target,
                       SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (!scaler) return false;
    // The picture is passed as one slice, from row 0 to its full height.
    sws_scale(scaler, planes, strides, 0, height, to, toStrides);
    sws_freeContext(scaler);
    return true;
}

// Encodes one picture as a key frame and returns the packet (null on failure).
AVPacket* CompressionEncode(AVCodecContext* context, AVFrame* picture) {
    // A forced intra picture can be decoded from its packet alone, without a neighbour.
    picture->pict_type = AV_PICTURE_TYPE_I;
    picture->key_frame = 1;
    picture->pts = 0;
    AVPacket* packet = av_packet_alloc();
    // The null frame starts draining. An encoder that looks ahead, such as libx264, holds a single
    // picture back until then, and receiving would give no packet. A drained context takes no more
    // pictures, so each one serves a single call.
    if (!packet || avcodec_send_frame(context, picture) < 0 || avcodec_send_frame(context, nullptr) < 0 ||
        avcodec_receive_packet(context, packet) < 0)
        av_packet_free(&packet);
    return packet;
}

// Decodes one packet into a frame (null on failure).
AVFrame* CompressionDecode(AVCodecID id, const AVCodecContext* encoder, const uint8_t* bytes, int size,
                           int width, int height) {
    // `encoder` may be null: the preview passes the one it used, DV passes none because a DV frame
    // describes itself. The caller owns the returned frame, which keeps its own reference to the
    // pixels after the context is freed.
    const AVCodec* codec = avcodec_find_decoder(id);
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool ok = context && packet && frame;
    if (ok) {
        context->width = width;
        context->height = height;
        if (encoder) {
            context->pix_fmt = encoder->pix_fmt;
            context->bits_per_coded_sample = encoder->bits_per_coded_sample;
            // Some codecs keep their headers outside the packet, as H.264 can with its parameter
            // sets; without this copy the decoder could not read the frame.
            if (encoder->extradata_size > 0) {
                // Decoders may read past the end of the data, so the copy has zeroed padding. It
                // must come from av_malloc's family because avcodec_free_context frees it.
                context->extradata = static_cast<uint8_t*>(
                    av_mallocz(size_t(encoder->extradata_size) + AV_INPUT_BUFFER_PADDING_SIZE));
                if (context->extradata) {
                    std::memcpy(context->extradata, encoder->extradata, size_t(encoder->extradata_size));
                    context->extradata_size = encoder->extradata_size;
                }
            }
        }
        // av_new_packet allocates `size` bytes plus the padding decoders need, which is why the
        // bytes are copied in rather than pointed at.
        ok = avcodec_open2(context, codec, nullptr) >= 0 && av_new_packet(packet, size) >= 0;
    }
    if (ok) {
        std::memcpy(packet->data, bytes, size_t(size));
        packet->flags |= AV_PKT_FLAG_KEY;
        ok = avcodec_send_packet(context, packet) >= 0;
        // Drains the decoder, so that one with a delay gives out its only frame.
        if (ok) avcodec_send_packet(context, nullptr);
        ok = ok && avcodec_receive_frame(context, frame) >= 0 && frame->width > 0 && frame->height > 0;
    }
    // Success and failure leave by the same path: the free functions accept null, and
    // av_frame_free also nulls `frame`, which becomes the failure result.
    if (!ok) av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return frame;
}

AVFrame* CompressionPicture(AVPixelFormat format, int width, int height) {
    AVFrame* picture = av_frame_alloc();
    if (!picture) return nullptr;
    picture->format = format;
    picture->width = width;
    picture->height = height;
    // Alignment 0 lets FFmpeg choose the strides, so a row may be longer than its pixels and
    // writers must go by linesize. On failure the frame is nulled, so callers check a single
    // pointer.
    if (av_frame_get_buffer(picture, 0) < 0) av_frame_free(&picture);
    return picture;
}

// "QTPP": one key frame with the state's codec and settings, decoded again.
void PreviewCompressStep(KsQTMessage& message) {
    QT_Msg& state = CompressionState(message);
    state.result = false;
    state.compressedSize = 0;
    // A codec must have been selected by identifier: unlike CodecInfoStep, this does not fall back
    // to the codec type.
    const CodecRow* row = state.codecComponent;
    uint32_t inputSize = 0;
    // The frame duration divides by the rate: a preview without one compresses nothing.
    if (!row || state.frameRate <= 0 || !CompressionSize(state)) return;
    // Four bytes a pixel, so 640 × 480 needs 1,228,800 bytes.
    const uint8_t* input = CompressionInput(state, uint64_t(state.width) * state.height * 4, &inputSize);
    if (!input) return;
    // Set before the state is passed to the two calls below, which take their settings from it.
    state.timeScale = state.frameRate;
    const WriterSessionOptions session = StateSessionOptions(state, row);
    // Both have the same byte order; BGR0 ignores the fourth byte where BGRA reads it as alpha.
    const AVPixelFormat source = state.doAlpha ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR0;
    AVCodecContext* encoder =
        OpenStateEncoder(state, *row, state.width, state.height, source, false, session);
    AVFrame* picture = encoder ? CompressionPicture(encoder->pix_fmt, state.width, state.height) : nullptr;
    AVPacket* packet = nullptr;
    AVFrame* decoded = nullptr;
    const int rowBytes = state.width * 4;
    // The size stays the same here; the call converts the pixels to the format the encoder was
    // opened with.
    if (picture && CompressionScale(&input, &rowBytes, source, state.width, state.height, picture->data,
                                    picture->linesize, encoder->pix_fmt, state.width, state.height))
        packet = CompressionEncode(encoder, picture);
    if (packet) {
        // Stored before decoding, so the reply carries the packet's size even when the decoder
        // then fails.
        state.compressedSize = uint32_t(packet->size);
        decoded = CompressionDecode(encoder->codec_id, encoder, packet->data, packet->size, state.width,
                                    state.height);
    }
    if (decoded) {
        // The output is as long as the input block, not just the picture: for 2 × 2 pixels in a
        // 20-byte block, 16 bytes are pixels and the last 4 stay zero.
        std::vector<uint8_t> out(inputSize, 0);
        uint8_t* to = out.data();
        // The decoder's own size and format are used as the source, since they may differ from
        // what was encoded. The output is BGRA whether or not alpha was asked for.
        if (CompressionScale(decoded->data, decoded->linesize, AVPixelFormat(decoded->format), decoded->width,
                             decoded->height, &to, &rowBytes, AV_PIX_FMT_BGRA, state.width, state.height)) {
            if (state.rawDataOut) *state.rawDataOut = MemBlock{out.data(), uint32_t(out.size())};
            state.result = true;
        }
    }
    // Every failure after the input check ends up here too, with whatever was not made still null.
    av_frame_free(&decoded);
    av_packet_free(&packet);
    av_frame_free(&picture);
    avcodec_free_context(&encoder);
    state.codecSettings.reset(); // the preview uses them up
}

// DV frames: NTSC for a height of exactly 480, else PAL.
struct DVKind {
    bool ntsc;
    int height;
    AVRational timeBase;
    AVPixelFormat format;
    uint32_t bytes;
};
// The height alone decides: 486 rows count as PAL and are scaled to 576. The libavcodec DV encoder
// finds its profile from size, pixel format and time base together, so these values must change as
// a set.
DVKind DVKindOf(const QT_Msg& state) {
    if (state.height == 480)
        return {true, 480, AVRational{1001, 30000}, AV_PIX_FMT_YUV411P, kDVFrameBytesNTSC};
    return {false, 576, AVRational{1, 25}, AV_PIX_FMT_YUV420P, kDVFrameBytesPAL};
}

// The row of the frame that row r of a picture in field order holds: the first field's rows
// (odd rows for NTSC, even ones for PAL) in the upper half, the other field's in the lower.
// -1 for the last row of an odd height, which no field fills.
int DVFieldRow(int r, int height, bool ntsc, bool separateFields) {
    // An odd height drops its last row in either order: at 5 rows, half is 2 and row 4 gives -1.
    // The other rows map one to one, so no frame row is written twice.
    const int half = height / 2;
    if (r >= 2 * half) return -1;
    if (!separateFields) return r;
    const int first = ntsc ? 1 : 0;
    // At NTSC height 480, rows 0, 1 and 239 map to 1, 3 and 479, and rows 240 and 241 to 0 and 2.
    // At PAL height 576, row 0 maps to 0 and row 288 to 1.
    return r < half ? first + 2 * r : (1 - first) + 2 * (r - half);
}

// "QTAC": A, R, G, B pixels into one DV frame.
void DVCompressStep(KsQTMessage& message) {
    QT_Msg& state = CompressionState(message);
    state.result = false;
    state.compressedSize = 0;
    if (!CompressionSize(state)) return;
    const uint8_t* input = CompressionInput(state, uint64_t(state.width) * state.height * 4);
    if (!input) return;
    const DVKind kind = DVKindOf(state);
    // Rows into frame order (the mirror of the decompression's field order).
    const size_t rowBytes = size_t(state.width) * 4;
    // Starts zeroed, so a row that no field fills stays zero instead of holding stray memory.
    std::vector<uint8_t> ordered(rowBytes * size_t(state.height), 0);
    for (int r = 0; r < state.height; ++r) {
        const int frameRow = DVFieldRow(r, state.height, kind.ntsc, state.separateFields != 0);
        if (frameRow >= 0)
            std::memcpy(&ordered[rowBytes * size_t(frameRow)], input + rowBytes * size_t(r), rowBytes);
    }
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVVIDEO);
    AVCodecContext* encoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVFrame* picture = nullptr;
    AVPacket* packet = nullptr;
    if (encoder) {
        // DV pictures are 720 wide whatever the request's width; the scaling below bridges the
        // difference.
        encoder->width = 720;
        encoder->height = kind.height;
        encoder->pix_fmt = kind.format;
        encoder->time_base = kind.timeBase;
        if (avcodec_open2(encoder, codec, nullptr) >= 0)
            picture = CompressionPicture(kind.format, 720, kind.height);
    }
    const uint8_t* from = ordered.data();
    const int fromStride = int(rowBytes);
    if (picture && CompressionScale(&from, &fromStride, AV_PIX_FMT_ARGB, state.width, state.height,
                                    picture->data, picture->linesize, kind.format, 720, kind.height)) {
        picture->interlaced_frame = 1;
        // Agrees with DVFieldRow, where the first field is the odd rows for NTSC and the even
        // rows, counted from 0, for PAL.
        picture->top_field_first = kind.ntsc ? 0 : 1;
        packet = CompressionEncode(encoder, picture);
    }
    // Both kinds go out in a block of the PAL size, so a larger packet is refused. A shorter one
    // leaves zeros at the end, and compressedSize tells where the frame stops.
    if (packet && uint32_t(packet->size) <= kDVFrameBytesPAL) {
        std::vector<uint8_t> out(kDVFrameBytesPAL, 0);
        std::memcpy(out.data(), packet->data, size_t(packet->size));
        state.compressedSize = uint32_t(packet->size);
        if (state.rawDataOut) *state.rawDataOut = MemBlock{out.data(), uint32_t(out.size())};
        state.result = true;
    }
    av_packet_free(&packet);
    av_frame_free(&picture);
    avcodec_free_context(&encoder);
}

// "QTAD": one DV frame into A, R, G, B pixels of width × height, in field order when asked.
void DVDecompressStep(KsQTMessage& message) {
    QT_Msg& state = CompressionState(message);
    state.result = false;
    if (!CompressionSize(state)) return;
    uint32_t size = 0;
    // The smaller NTSC size is the minimum for either kind, since the kind comes from the wanted
    // height and not from the data.
    const uint8_t* input = CompressionInput(state, kDVFrameBytesNTSC, &size);
    if (!input) return;
    // Bytes beyond one PAL frame are ignored. The size given is only a starting value for the
    // decoder; the scaling below uses the decoded frame's own.
    AVFrame* decoded = CompressionDecode(AV_CODEC_ID_DVVIDEO, nullptr, input,
                                         int(std::min(size, kDVFrameBytesPAL)), 720, DVKindOf(state).height);
    if (!decoded) return;
    const size_t rowBytes = size_t(state.width) * 4;
    // Two buffers are needed: `frame` takes the scaled picture in frame order, and `out` gets its
    // rows in the order asked for.
    std::vector<uint8_t> frame(rowBytes * size_t(state.height));
    uint8_t* to = frame.data();
    const int toStride = int(rowBytes);
    if (CompressionScale(decoded->data, decoded->linesize, AVPixelFormat(decoded->format), decoded->width,
                         decoded->height, &to, &toStride, AV_PIX_FMT_ARGB, state.width, state.height)) {
        std::vector<uint8_t> out(frame.size(), 0);
        const bool ntsc = DVKindOf(state).ntsc;
        for (int r = 0; r < state.height; ++r) {
            // The same mapping as in compression with source and target swapped, so each row
            // returns to its place: for NTSC, output row 0 comes from frame row 1. Where it gives
            // -1, the output row stays zero.
            const int frameRow = DVFieldRow(r, state.height, ntsc, state.separateFields != 0);
            if (frameRow >= 0)
                std::memcpy(&out[rowBytes * size_t(r)], &frame[rowBytes * size_t(frameRow)], rowBytes);
        }
        if (state.rawDataOut) *state.rawDataOut = MemBlock{out.data(), uint32_t(out.size())};
        state.result = true;
    }
    av_frame_free(&decoded);
}

// The handler the three requests share.
void RunCompression(ScriptArgs& args, const char (&code)[5], bool withSize) {
    // Without a worker the request ends with no reply table, unlike a failed step, which still
    // returns one.
    if (!StartQTWorker()) return;
    const ScriptVal attrs = args.FindKeyConst(1.0);
    auto* state = new QT_Msg;
    ApplyStateAttrs(*state, attrs);
    ScriptVal rawIn = attrs.FindKeyConst("RawDataIn");
    ScriptVal rawOut;
    // The state points at two locals of this function. That holds because RunSync returns only
    // after the step has run; both pointers are cleared before the state is used again.
    state->rawDataIn = &rawIn;
    state->rawDataOut = &rawOut;
    const bool result = ProcessQTWorker().RunSync(*state, QTCode(code));
    state->rawDataIn = nullptr;
    state->rawDataOut = nullptr;
    ScriptVal reply(SVT_Table);
    // The key is set on failure too, with an empty value, so a script tests RawDataOut to learn
    // whether the step worked.
    reply.FindKey("RawDataOut") = result ? rawOut : ScriptVal();
    if (withSize) reply.FindKey("compressedSize") = double(state->compressedSize);
    // Sent after the result and size have been read from the state, and before the reference is
    // released.
    ProcessQTWorker().RunSync(*state, QTCode("QTDS"));
    state->Release();
    args.Return(reply);
}
} // namespace

void PrefsPreviewRequest(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    RunCompression(args, "QTPP", true);
}
void AvidDVCompressRequest(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    RunCompression(args, "QTAC", true);
}
void AvidDVDecompressRequest(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    // The output size follows from width and height here, so no compressedSize is returned.
    RunCompression(args, "QTAD", false);
}

void RegisterCompressionCodes(QTWorker& worker) {
    // These codes must match the ones the request functions pass to RunCompression.
    worker.SetCode(QTCode("QTPP"), &PreviewCompressStep);
    worker.SetCode(QTCode("QTAC"), &DVCompressStep);
    worker.SetCode(QTCode("QTAD"), &DVDecompressStep);
}
