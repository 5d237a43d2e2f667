#include "media/movies/ffmpeg/FrameExactDecoder.h"

#include <algorithm>

namespace {
// Frames decoded before a wanted one when the codec reorders: a key frame this far back is
// certain to precede the wanted frame in presentation order as well.
constexpr int64_t kReorderMargin = 16;
} // namespace

FrameExactDecoder::FrameExactDecoder(AVFormatContext* format, AVStream* video, AVCodecContext* codec,
                                     std::vector<int64_t> keyFrames, std::vector<int64_t> decodeTimes)
    : m_Format(format), m_Video(video), m_Codec(codec), m_KeyFrames(std::move(keyFrames)),
      m_DecodeTimes(std::move(decodeTimes)) {
    m_Packet = av_packet_alloc();
    m_Frame = av_frame_alloc();
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(video->codecpar->codec_id);
    m_Reorders = descriptor && (descriptor->props & AV_CODEC_PROP_REORDER);
}

FrameExactDecoder::~FrameExactDecoder() {
    av_packet_free(&m_Packet);
    av_frame_free(&m_Frame);
}

int64_t FrameExactDecoder::KeyAtOrBefore(int64_t position) const {
    auto after = std::upper_bound(m_KeyFrames.begin(), m_KeyFrames.end(), position);
    return after == m_KeyFrames.begin() ? (m_KeyFrames.empty() ? 0 : m_KeyFrames.front()) : *(after - 1);
}

int64_t FrameExactDecoder::KeyBefore(int64_t position) const {
    auto at = std::lower_bound(m_KeyFrames.begin(), m_KeyFrames.end(), position);
    return at == m_KeyFrames.begin() ? (m_KeyFrames.empty() ? 0 : m_KeyFrames.front()) : *(at - 1);
}

// The position of a packet's dts; a dts outside the index continues the count.
int64_t FrameExactDecoder::TagOf(int64_t dts) const {
    if (m_DecodeTimes.empty()) return dts;
    auto at = std::lower_bound(m_DecodeTimes.begin(), m_DecodeTimes.end(), dts);
    if (at == m_DecodeTimes.end() || *at != dts) return m_NextTag;
    return at - m_DecodeTimes.begin();
}

int64_t FrameExactDecoder::TimestampOf(int64_t position) const {
    if (m_DecodeTimes.empty()) return position;
    if (position <= 0) return m_DecodeTimes.empty() ? 0 : m_DecodeTimes.front();
    return m_DecodeTimes[size_t(std::min<int64_t>(position, int64_t(m_DecodeTimes.size()) - 1))];
}

bool FrameExactDecoder::Seek(int64_t position) {
    ++m_Seeks;
    int64_t key, target;
    if (m_Reorders) {
        key = KeyAtOrBefore(std::max<int64_t>(0, position - kReorderMargin));
        target = KeyBefore(key); // its references come first
    } else {
        key = target = KeyAtOrBefore(position);
    }
    if (av_seek_frame(m_Format, m_Video->index, TimestampOf(target), AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(m_Format, m_Video->index, TimestampOf(0), AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    avcodec_flush_buffers(m_Codec);
    m_Flowing = true;
    m_Drained = false;
    m_NextTag = target;
    m_Leading = 0;
    if (target <= 0 || !m_Reorders) {
        m_NextOut = target > 0 ? -2 : 0; // -2: the first packet's tag starts the count
    } else {
        m_NextOut = -1;
        m_AwaitedTag = key;
    }
    return true;
}

bool FrameExactDecoder::SendNextPacket() {
    for (;;) {
        int got = av_read_frame(m_Format, m_Packet);
        if (got < 0) {
            m_Drained = true;
            return avcodec_send_packet(m_Codec, nullptr) >= 0;
        }
        if (m_Packet->stream_index != m_Video->index || m_Packet->size == 0) {
            av_packet_unref(m_Packet);
            continue;
        }
        int64_t tag = m_Packet->dts != AV_NOPTS_VALUE ? TagOf(m_Packet->dts) : m_NextTag;
        m_NextTag = tag + 1;
        if (m_NextOut == -2) m_NextOut = tag;
        m_Packet->pts = tag;
        // A packet the decoder refuses (damaged data) is dropped; its frame is then not delivered.
        avcodec_send_packet(m_Codec, m_Packet);
        av_packet_unref(m_Packet);
        return true;
    }
}

// The position of a delivered frame, or -1 while the count has not started.
int64_t FrameExactDecoder::Place(const AVFrame* delivered) {
    if (m_NextOut >= 0) return m_NextOut++;
    if (m_NextOut == -2) return -1;
    if (delivered->pts == m_AwaitedTag) {
        m_NextOut = m_AwaitedTag + m_Leading;
        return m_NextOut++;
    }
    if (delivered->pts != AV_NOPTS_VALUE && delivered->pts > m_AwaitedTag) ++m_Leading;
    return -1;
}

const AVFrame* FrameExactDecoder::Get(int64_t position) {
    if (position < 0 || !m_Packet || !m_Frame) return nullptr;
    if (position == m_Held) return m_Frame;
    m_Held = -1;
    av_frame_unref(m_Frame);
    // Decoding on is the cheaper way when no key frame lies between here and the wanted frame.
    const int64_t wantedKey =
        KeyAtOrBefore(m_Reorders ? std::max<int64_t>(0, position - kReorderMargin) : position);
    const bool decodeOn = m_Flowing && m_NextOut >= 0 && position >= m_NextOut && wantedKey <= m_NextOut;
    if (!decodeOn && !Seek(position)) return nullptr;
    int failures = 0;
    for (;;) {
        int got = avcodec_receive_frame(m_Codec, m_Frame);
        if (got == 0) {
            ++m_FramesDecoded;
            failures = 0;
            int64_t at = Place(m_Frame);
            if (at == position) {
                m_Held = position;
                return m_Frame;
            }
            av_frame_unref(m_Frame);
            if (at > position) break; // the count went past it: a damaged stream
            continue;
        }
        if (got == AVERROR_EOF) break;
        // EAGAIN asks for input; another error is damaged data, skipped a bounded number of
        // times. After the end was sent there is nothing more to feed.
        if (got != AVERROR(EAGAIN) && ++failures > 64) break;
        if (m_Drained || !SendNextPacket()) break;
    }
    m_Flowing = false; // a drained or confused decoder starts again from a seek
    return nullptr;
}
