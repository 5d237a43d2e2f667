#pragma once
// The test back end of the RED clip layer: clips in a little file format of our own, whose frames
// are made from a pattern rather than stored.
//
// File (little-endian): "PLXR3DT1"; width, height, frame count (u32); video and time-code frame
// rates (f32); the start time code (u16 length, bytes); the items (u16 count; each a u8 type, a
// u16 key length and the key, then an i64 for type 1, an f64 for type 3, else a u16 length and
// text).
//
// Frame f decoded at the mode of scale s has planes of width >> s by height >> s samples; sample
// (x, y) of plane c is RedTestSample(x, y, f, c): the high byte tells the pixel, the low byte the
// frame.
#include "media/movies/RedClip.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// Load statuses of the test back end, besides kRedClipLoaded.
constexpr int32_t kRedTestNoMagic = 1;
constexpr int32_t kRedTestShort = 2;
constexpr int32_t kRedTestSizeRefused = 3; // width or height 0 or above 16384, frames above 10^7
constexpr int32_t kRedTestNoFile = 5;
// Decode statuses.
constexpr int32_t kRedTestBadJob = 10;       // unknown mode or pixel type, or a buffer too small
constexpr int32_t kRedTestBadFrame = 11;     // a frame past the end
constexpr int32_t kRedTestFailedDecode = 12; // RedTestClip::failDecodes is set

struct RedTestItem {
    uint8_t type = kRedItemInteger;
    std::string key;
    int64_t integer = 0;
    double number = 0;
    std::string text;
};

struct RedTestClipShape {
    uint32_t width = 64, height = 32, frames = 10;
    float videoRate = 23.976f, timecodeRate = 24.0f;
    std::string startTimecode = "01:00:00:00";
    std::vector<RedTestItem> items;
};

// The bytes of a test clip file, and the helper that writes one (false when it cannot).
std::vector<uint8_t> RedTestClipBytes(const RedTestClipShape& shape);
bool WriteRedTestClip(const std::string& path, const RedTestClipShape& shape);

inline uint16_t RedTestSample(uint32_t x, uint32_t y, uint32_t frame, uint32_t plane) {
    return uint16_t(((x * 7 + y * 13 + frame * 29 + plane * 101) & 0xFF) << 8 | (frame & 0xFF));
}

class RedTestClip : public RedClip {
public:
    void Load(const char* path) override;
    int32_t LoadStatus() const override { return m_Status; }
    uint32_t Width() const override { return m_Width; }
    uint32_t Height() const override { return m_Height; }
    uint32_t VideoFrameCount() const override { return m_Frames; }
    float VideoFrameRate() const override { return m_VideoRate; }
    float TimecodeFrameRate() const override { return m_TimecodeRate; }
    // The start time code, whatever the frame: the back end does no time-code arithmetic.
    std::string AbsoluteTimecode(uint32_t) const override { return m_Start; }
    size_t MetadataCount() const override { return m_Items.size(); }
    std::string MetadataKey(size_t item) const override;
    int32_t MetadataType(size_t item) const override;
    int64_t MetadataInteger(size_t item) const override;
    double MetadataFloat(size_t item) const override;
    std::string MetadataText(size_t item) const override;
    int32_t DecodeVideoFrame(uint32_t frame, RedDecodeJob& job) override;

    // Decodes made by every test clip of the process (successful or not).
    static std::atomic<int64_t> decodeCount;
    // While set, every decode fails with kRedTestFailedDecode.
    static std::atomic<bool> failDecodes;

private:
    int32_t m_Status = kRedTestNoFile;
    uint32_t m_Width = 0, m_Height = 0, m_Frames = 0;
    float m_VideoRate = 0, m_TimecodeRate = 0;
    std::string m_Start;
    std::vector<RedTestItem> m_Items;
};

// Installs the test back end as the clip layer's factory for the life of the object.
class ScopedRedTestBackEnd {
public:
    ScopedRedTestBackEnd();
    ~ScopedRedTestBackEnd();
    ScopedRedTestBackEnd(const ScopedRedTestBackEnd&) = delete;
    ScopedRedTestBackEnd& operator=(const ScopedRedTestBackEnd&) = delete;
};
