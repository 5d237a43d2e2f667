#pragma once
// A libswscale context kept for as long as the conversion it was made for stays the same.
//
// sws_getCachedContext cannot serve for this: a context made for a full-range ("J") YUV format
// keeps the plain format in its place, so it never matches the next call and is made anew for
// every frame (a fifth of a millisecond at 2K), with libswscale's colour settings in place of the
// ones set on the old one, often at the old address, so that comparing pointers does not tell.
//
// A context made for more than one thread converts in bands of rows on threads of its own, into
// one packed plane of a given stride: the pixels are the same as with one thread. libswscale's
// fast converters write whole groups of pixels, past the end of a row of another width; when the
// stride leaves no room for that, a band would write into the first row of the next one, and the
// context converts on one thread instead.
extern "C" {
#include <libavutil/pixfmt.h>
}

#include <cstdint>

struct AVFrame;
struct SwsContext;

class FrameScaler {
public:
    FrameScaler() = default;
    ~FrameScaler();
    FrameScaler(const FrameScaler&) = delete;
    FrameScaler& operator=(const FrameScaler&) = delete;

    // The context for the conversion, made when there is none or it was made for another one
    // (or for another number of threads or stride); null when libswscale cannot convert. *made
    // (may be null) tells that the context is new and has libswscale's colour settings. Threads
    // take a packed target of rows dstStride bytes apart.
    SwsContext* Get(int srcWidth, int srcHeight, AVPixelFormat source, int dstWidth, int dstHeight,
                    AVPixelFormat target, int flags, bool* made = nullptr, int threads = 1,
                    int dstStride = 0);
    // Converts the whole of a reference-counted frame with the context of the last Get, into
    // planes the caller owns (with the stride given to Get, when it converts on threads). False
    // when there is no context or libswscale fails.
    bool Scale(const AVFrame* source, uint8_t* const planes[4], const int strides[4]);
    // Frees the context.
    void Reset();
    SwsContext* Context() const { return m_Context; }
    int Threads() const { return m_Threads; }

private:
    SwsContext* m_Context = nullptr;
    int m_SrcWidth = 0, m_SrcHeight = 0, m_DstWidth = 0, m_DstHeight = 0, m_Flags = 0;
    int m_AskedThreads = 1, m_DstStride = 0;
    int m_Threads = 1; // the threads the context converts on
    AVPixelFormat m_Source = AV_PIX_FMT_NONE, m_Target = AV_PIX_FMT_NONE;
};
