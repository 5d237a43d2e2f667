/*
 * Converts video frames between pixel formats and sizes through one libswscale context that is
 * reused from call to call. Get compares a request with the one the context was made for and
 * rebuilds only on a difference. Before it builds for several threads it converts four trial rows,
 * to measure how far libswscale writes past a row, and drops to one thread when the stride cannot
 * take that. Scale relies on the context, sizes and thread count the last Get settled, so it works
 * only after a Get that succeeded.
 */
#include "media/movies/ffmpeg/FrameScaler.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <vector>

namespace {
// A context that converts on `threads` threads; libswscale runs only the frame calls
// (sws_scale_frame) on them.
SwsContext* ThreadedContext(int srcWidth, int srcHeight, AVPixelFormat source, int dstWidth, int dstHeight,
                            AVPixelFormat target, int flags, int threads) {
    // The thread count is an option that has to be set before sws_init_context, and sws_getContext
    // allocates and initialises in one step with no parameter for it.
    SwsContext* context = sws_alloc_context();
    if (!context) return nullptr;
    if (av_opt_set_int(context, "srcw", srcWidth, 0) < 0 ||
        av_opt_set_int(context, "srch", srcHeight, 0) < 0 ||
        av_opt_set_int(context, "src_format", source, 0) < 0 ||
        av_opt_set_int(context, "dstw", dstWidth, 0) < 0 ||
        av_opt_set_int(context, "dsth", dstHeight, 0) < 0 ||
        av_opt_set_int(context, "dst_format", target, 0) < 0 ||
        av_opt_set_int(context, "sws_flags", flags, 0) < 0 ||
        av_opt_set_int(context, "threads", threads, 0) < 0 ||
        sws_init_context(context, nullptr, nullptr) < 0) {
        sws_freeContext(context);
        return nullptr;
    }
    return context;
}

// Passed as the free callback of a buffer over the caller's rows. With a null callback libavutil
// would use its default one and free memory it does not own.
void KeepPixels(void*, uint8_t*) {}

// Bytes that a conversion into one packed plane writes past the end of a row (libswscale's
// fast converters write whole groups of pixels), found by converting a few rows of that width
// into rows the stride given apart and with room after them, twice over different fillings; -1
// when that fails.
int RowOverrun(int srcWidth, AVPixelFormat source, int dstWidth, AVPixelFormat target, int flags,
               int rowBytes, int dstStride) {
    constexpr int kRows = 4, kRoom = 256;
    const AVPixFmtDescriptor* sourceLayout = av_pix_fmt_desc_get(source);
    AVFrame* frame = av_frame_alloc();
    SwsContext* context =
        sws_getContext(srcWidth, kRows, source, dstWidth, kRows, target, flags, nullptr, nullptr, nullptr);
    int overrun = -1;
    if (frame && context && sourceLayout) {
        frame->format = source;
        frame->width = srcWidth;
        frame->height = kRows;
        if (av_frame_get_buffer(frame, 0) >= 0) {
            for (int p = 0; p < 4 && frame->data[p]; ++p) {
                const bool chroma = p == 1 || p == 2;
                // The double negation rounds the shift up, so a subsampled plane keeps its last
                // partial row: 4 rows shifted by 1 give 2, shifted by 3 give 1 and not 0.
                const int rows = chroma ? -(-kRows >> sourceLayout->log2_chroma_h) : kRows;
                std::fill_n(frame->data[p], size_t(frame->linesize[p]) * size_t(rows), uint8_t(0));
            }
            const int stride = dstStride + kRoom;
            std::vector<uint8_t> rows(size_t(stride) * kRows);
            overrun = 0;
            // A stray byte that happens to equal the filling looks untouched, but none can equal
            // both 0x00 and 0xFF.
            for (uint8_t filling : {0x00, 0xFF}) {
                std::fill(rows.begin(), rows.end(), filling);
                uint8_t* planes[4] = {rows.data(), nullptr, nullptr, nullptr};
                int strides[4] = {stride, 0, 0, 0};
                if (sws_scale(context, frame->data, frame->linesize, 0, kRows, planes, strides) != kRows) {
                    overrun = -1;
                    break;
                }
                // Scans each row from its far end back to the furthest changed byte. With rowBytes
                // 300, a change at x = 307 gives an overrun of 8, and later rows are then searched
                // only beyond that.
                for (int y = 0; y < kRows; ++y)
                    for (int x = stride - 1; x >= rowBytes + overrun; --x)
                        if (rows[size_t(y) * stride + x] != filling) {
                            overrun = x - rowBytes + 1;
                            break;
                        }
            }
            // A group may reach past the room given.
            if (overrun >= stride - rowBytes) overrun = -1;
        }
    }
    // Both calls accept null, so failed allocations end here too.
    sws_freeContext(context);
    av_frame_free(&frame);
    return overrun;
}

// Whether bands of rows converted at the same time write only their own rows: a packed target,
// whose rows the converter writes no further than the stride.
bool BandsKeepApart(int srcWidth, AVPixelFormat source, int dstWidth, AVPixelFormat target, int flags,
                    int dstStride) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(target);
    // RowOverrun measures plane 0 alone, so planar targets are turned down before it runs.
    if (!descriptor || (descriptor->flags & AV_PIX_FMT_FLAG_PLANAR) || descriptor->nb_components == 0 ||
        dstStride <= 0)
        return false;
    const int rowBytes = av_image_get_linesize(target, dstWidth, 0);
    if (rowBytes <= 0) return false;
    const int overrun = RowOverrun(srcWidth, source, dstWidth, target, flags, rowBytes, dstStride);
    return overrun >= 0 && rowBytes + overrun <= dstStride;
}
} // namespace

FrameScaler::~FrameScaler() {
    Reset();
}

void FrameScaler::Reset() {
    sws_freeContext(m_Context);
    m_Context = nullptr;
}

SwsContext* FrameScaler::Get(int srcWidth, int srcHeight, AVPixelFormat source, int dstWidth, int dstHeight,
                             AVPixelFormat target, int flags, bool* made, int threads, int dstStride) {
    if (made) *made = false;
    threads = threads > 1 ? threads : 1;
    // The thread count asked for is compared, not the one in use. Otherwise a request that fell
    // back to one thread would never match and would be rebuilt for every frame.
    if (m_Context && srcWidth == m_SrcWidth && srcHeight == m_SrcHeight && source == m_Source &&
        dstWidth == m_DstWidth && dstHeight == m_DstHeight && target == m_Target && flags == m_Flags &&
        threads == m_AskedThreads && dstStride == m_DstStride)
        return m_Context;
    Reset();
    // Stored before the context exists, which does no harm on failure: m_Context is then null and
    // the next call rebuilds anyway.
    m_AskedThreads = threads;
    m_DstStride = dstStride;
    if (threads > 1 && !BandsKeepApart(srcWidth, source, dstWidth, target, flags, dstStride)) threads = 1;
    m_Context = threads > 1 ? ThreadedContext(srcWidth, srcHeight, source, dstWidth, dstHeight, target, flags,
                                              threads)
                            : sws_getContext(srcWidth, srcHeight, source, dstWidth, dstHeight, target, flags,
                                             nullptr, nullptr, nullptr);
    if (!m_Context) return nullptr;
    m_Threads = threads;
    m_SrcWidth = srcWidth;
    m_SrcHeight = srcHeight;
    m_Source = source;
    m_DstWidth = dstWidth;
    m_DstHeight = dstHeight;
    m_Target = target;
    m_Flags = flags;
    if (made) *made = true;
    return m_Context;
}

bool FrameScaler::Scale(const AVFrame* source, uint8_t* const planes[4], const int strides[4]) {
    if (!m_Context || !source) return false;
    if (m_Threads == 1)
        return sws_scale(m_Context, source->data, source->linesize, 0, source->height, planes, strides) ==
               m_DstHeight;
    // The frame calls take a destination frame; it lends the caller's rows and frees nothing.
    if (strides[0] != m_DstStride) return false;
    AVFrame* target = av_frame_alloc();
    if (!target) return false;
    // The size of 1 is nominal; data and linesize below describe the real rows.
    target->buf[0] = av_buffer_create(planes[0], 1, &KeepPixels, nullptr, 0);
    target->format = m_Target;
    target->width = m_DstWidth;
    target->height = m_DstHeight;
    for (int p = 0; p < 4; ++p) {
        target->data[p] = planes[p];
        target->linesize[p] = strides[p];
    }
    const bool done = target->buf[0] && sws_scale_frame(m_Context, target, source) >= 0;
    // Drops the buffer reference, which runs KeepPixels and leaves the converted rows with the
    // caller.
    av_frame_free(&target);
    return done;
}
