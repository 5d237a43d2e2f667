#include "media/movies/ffmpeg/FrameScaler.h"

extern "C" {
#include <libswscale/swscale.h>
}

FrameScaler::~FrameScaler() {
    Reset();
}

void FrameScaler::Reset() {
    sws_freeContext(m_Context);
    m_Context = nullptr;
}

SwsContext* FrameScaler::Get(int srcWidth, int srcHeight, AVPixelFormat source, int dstWidth, int dstHeight,
                             AVPixelFormat target, int flags, bool* made) {
    if (made) *made = false;
    if (m_Context && srcWidth == m_SrcWidth && srcHeight == m_SrcHeight && source == m_Source &&
        dstWidth == m_DstWidth && dstHeight == m_DstHeight && target == m_Target && flags == m_Flags)
        return m_Context;
    Reset();
    m_Context = sws_getContext(srcWidth, srcHeight, source, dstWidth, dstHeight, target, flags, nullptr,
                               nullptr, nullptr);
    if (!m_Context) return nullptr;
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
