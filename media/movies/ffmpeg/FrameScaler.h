#pragma once
// A libswscale context kept for as long as the conversion it was made for stays the same.
//
// sws_getCachedContext cannot serve for this: a context made for a full-range ("J") YUV format
// keeps the plain format in its place, so it never matches the next call and is made anew for
// every frame (a fifth of a millisecond at 2K), with libswscale's colour settings in place of the
// ones set on the old one, often at the old address, so that comparing pointers does not tell.
extern "C" {
#include <libavutil/pixfmt.h>
}

struct SwsContext;

class FrameScaler {
public:
    FrameScaler() = default;
    ~FrameScaler();
    FrameScaler(const FrameScaler&) = delete;
    FrameScaler& operator=(const FrameScaler&) = delete;

    // The context for the conversion, made when there is none or it was made for another one;
    // null when libswscale cannot convert. *made (may be null) tells that the context is new and
    // has libswscale's colour settings.
    SwsContext* Get(int srcWidth, int srcHeight, AVPixelFormat source, int dstWidth, int dstHeight,
                    AVPixelFormat target, int flags, bool* made = nullptr);
    // Frees the context.
    void Reset();
    SwsContext* Context() const { return m_Context; }

private:
    SwsContext* m_Context = nullptr;
    int m_SrcWidth = 0, m_SrcHeight = 0, m_DstWidth = 0, m_DstHeight = 0, m_Flags = 0;
    AVPixelFormat m_Source = AV_PIX_FMT_NONE, m_Target = AV_PIX_FMT_NONE;
};
