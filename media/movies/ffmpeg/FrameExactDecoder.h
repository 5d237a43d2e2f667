#pragma once
// Frame-exact decoding of one video stream of an open libavformat input: frame n is the n-th frame
// that decoding from the start delivers. Every packet sent is tagged with its decode position (its
// place in the stream's index) as its pts; after a seek the delivered frames are counted from a
// known position. Asking for the next frame decodes on, asking for the same frame again returns
// the frame already held, and any other frame seeks to a key frame far enough back.
//
// The decoder borrows the input and an opened codec context; both must outlive it. One thread.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <vector>

class FrameExactDecoder {
public:
    // keyFrames: positions of the key frames, sorted. decodeTimes: the dts of each position in
    // the stream's time base, sorted; empty when positions are the dts themselves (AVI).
    FrameExactDecoder(AVFormatContext* format, AVStream* video, AVCodecContext* codec,
                      std::vector<int64_t> keyFrames, std::vector<int64_t> decodeTimes = {});
    ~FrameExactDecoder();
    FrameExactDecoder(const FrameExactDecoder&) = delete;
    FrameExactDecoder& operator=(const FrameExactDecoder&) = delete;

    // The frame at position, owned by the decoder and valid until the next call; null when it
    // cannot be decoded (past the end, damaged data).
    const AVFrame* Get(int64_t position);
    // The frame held from the last successful Get, if any, and its position (-1 for none).
    int64_t HeldPosition() const { return m_Held; }
    // Frames the codec delivered since construction, for the tests of the decode-on rule.
    uint64_t FramesDecoded() const { return m_FramesDecoded; }
    uint64_t Seeks() const { return m_Seeks; }

    // The last key frame at or before position (the first one when none is), and the last one
    // before it.
    int64_t KeyAtOrBefore(int64_t position) const;
    int64_t KeyBefore(int64_t position) const;

private:
    bool Seek(int64_t position);
    bool SendNextPacket();
    int64_t Place(const AVFrame* delivered);
    int64_t TagOf(int64_t dts) const;
    int64_t TimestampOf(int64_t position) const;

    AVFormatContext* m_Format;
    AVStream* m_Video;
    AVCodecContext* m_Codec;
    std::vector<int64_t> m_KeyFrames;
    std::vector<int64_t> m_DecodeTimes;
    AVPacket* m_Packet = nullptr;
    AVFrame* m_Frame = nullptr;
    bool m_Reorders = false;

    int64_t m_Held = -1;      // position of the frame in m_Frame, -1 for none
    bool m_Flowing = false;   // the decoder continues from the last seek (no flush needed)
    int64_t m_NextOut = -1;   // position of the next delivered frame; -1 while it is unknown
    int64_t m_AwaitedTag = 0; // while m_NextOut is unknown: the key frame whose tag fixes it
    int64_t m_Leading = 0;    // frames delivered before it with higher tags
    int64_t m_NextTag = 0;    // tag of the next packet read
    bool m_Drained = false;   // the end of the file was sent to the decoder
    uint64_t m_FramesDecoded = 0;
    uint64_t m_Seeks = 0;
};
