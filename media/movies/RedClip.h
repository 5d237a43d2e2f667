#pragma once
// RedClip: the clip layer between the RED reader and a decoding back end. It names exactly what
// the reader asks of a RED clip: loading it from a path, its size, frame count, rates and start
// time code, its metadata items, and decoding one frame at one of five resolutions into 16-bit
// planar RGB.
//
// No back end for the camera maker's decoder exists on this system: NewRedClip gives a clip whose
// load status is kRedClipUnsupported and which decodes nothing, so ".r3d" files read as
// unsupported. Tests install a back end of their own with SetRedClipFactoryForTest.
//
// Ownership: the caller owns the clip. One thread at a time per clip (the reader serialises its
// calls); different clips may be used on different threads.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Decode modes by decode scale: full resolution at premium quality, then half, quarter, eighth
// and sixteenth resolution at good quality.
constexpr uint32_t kRedDecodeFullPremium = 0x44465250;
constexpr uint32_t kRedDecodeHalfGood = 0x44485247;
constexpr uint32_t kRedDecodeQuarterGood = 0x44515247;
constexpr uint32_t kRedDecodeEighthGood = 0x44455247;
constexpr uint32_t kRedDecodeSixteenthGood = 0x44535247;
// 16-bit planar RGB: three planes (red, green, blue) of decode width x decode height samples.
constexpr uint32_t kRedPixelRgb16Planar = 0x52423650;

// The decode mode of scales 0 to 4; 0 for any other scale.
uint32_t RedDecodeModeOfScale(int32_t scale);
// The scale (0 to 4) of a decode mode; -1 for an unknown mode.
int32_t RedScaleOfDecodeMode(uint32_t mode);

// Load statuses: 0 loaded; the layer's own code for "no back end"; a back end adds its own.
constexpr int32_t kRedClipLoaded = 0;
constexpr int32_t kRedClipUnsupported = 4;

// Metadata item types; any other value is text.
constexpr int32_t kRedItemInteger = 1;
constexpr int32_t kRedItemFloat = 3;

// One decode: the caller owns the buffer, which holds the three planes one after another, each
// of `bytesPerRow` x decode height bytes.
struct RedDecodeJob {
    uint32_t mode = kRedDecodeFullPremium;
    uint32_t pixelType = kRedPixelRgb16Planar;
    void* buffer = nullptr;
    size_t bytesPerRow = 0;
    size_t bufferSize = 0;
};

class RedClip {
public:
    virtual ~RedClip() = default;

    // Loads the clip; LoadStatus then tells how it went.
    virtual void Load(const char* path) = 0;
    // kRedClipLoaded, else an error code. The other queries answer 0 or empty unless loaded.
    virtual int32_t LoadStatus() const = 0;

    virtual uint32_t Width() const = 0;
    virtual uint32_t Height() const = 0;
    virtual uint32_t VideoFrameCount() const = 0;
    virtual float VideoFrameRate() const = 0;
    virtual float TimecodeFrameRate() const = 0;
    // The absolute time code text of a frame ("hh:mm:ss:ff").
    virtual std::string AbsoluteTimecode(uint32_t frame) const = 0;

    // Metadata items, 0 .. MetadataCount - 1: key, type (kRedItemInteger, kRedItemFloat, other:
    // text) and the value of that type.
    virtual size_t MetadataCount() const = 0;
    virtual std::string MetadataKey(size_t item) const = 0;
    virtual int32_t MetadataType(size_t item) const = 0;
    virtual int64_t MetadataInteger(size_t item) const = 0;
    virtual double MetadataFloat(size_t item) const = 0;
    virtual std::string MetadataText(size_t item) const = 0;

    // Decodes one frame into the job's buffer at the job's mode: 0 when done, else an error code
    // (the buffer's contents are then undefined).
    virtual int32_t DecodeVideoFrame(uint32_t frame, RedDecodeJob& job) = 0;
};

// A new, empty clip of the installed back end.
std::unique_ptr<RedClip> NewRedClip();

using RedClipFactory = std::function<std::unique_ptr<RedClip>()>;
// Installs a back end (an empty factory restores the one without a back end).
void SetRedClipFactoryForTest(RedClipFactory factory);
