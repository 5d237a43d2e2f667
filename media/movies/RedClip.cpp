#include "media/movies/RedClip.h"

#include <mutex>

namespace {

// Indexed by decode scale, so the order matters: scale 2 gives kRedDecodeQuarterGood, and looking
// that mode up gives 2 again. Both lookups hard-code the length 5.
constexpr uint32_t g_RedClipModes[] = {kRedDecodeFullPremium, kRedDecodeHalfGood, kRedDecodeQuarterGood,
                                       kRedDecodeEighthGood, kRedDecodeSixteenthGood};

std::mutex g_RedClipFactoryLock;
RedClipFactory g_RedClipFactory;

// The clip of a system without a decoding back end: nothing loads, nothing decodes.
class UnsupportedRedClip : public RedClip {
public:
    void Load(const char*) override {}
    int32_t LoadStatus() const override { return kRedClipUnsupported; }
    uint32_t Width() const override { return 0; }
    uint32_t Height() const override { return 0; }
    uint32_t VideoFrameCount() const override { return 0; }
    float VideoFrameRate() const override { return 0; }
    float TimecodeFrameRate() const override { return 0; }
    std::string AbsoluteTimecode(uint32_t) const override { return {}; }
    size_t MetadataCount() const override { return 0; }
    std::string MetadataKey(size_t) const override { return {}; }
    int32_t MetadataType(size_t) const override { return 0; }
    int64_t MetadataInteger(size_t) const override { return 0; }
    double MetadataFloat(size_t) const override { return 0; }
    std::string MetadataText(size_t) const override { return {}; }
    int32_t DecodeVideoFrame(uint32_t, RedDecodeJob&) override { return kRedClipUnsupported; }
};

} // namespace

uint32_t RedDecodeModeOfScale(int32_t scale) {
    return scale >= 0 && scale < 5 ? g_RedClipModes[scale] : 0;
}

int32_t RedScaleOfDecodeMode(uint32_t mode) {
    for (int32_t scale = 0; scale < 5; ++scale)
        if (g_RedClipModes[scale] == mode) return scale;
    return -1;
}

std::unique_ptr<RedClip> NewRedClip() {
    RedClipFactory factory;
    {
        // The factory is copied under the lock and called after its release, because std::mutex is
        // not recursive and a factory that called back into these functions would otherwise
        // deadlock.
        std::scoped_lock lock(g_RedClipFactoryLock);
        factory = g_RedClipFactory;
    }
    if (factory) return factory();
    return std::make_unique<UnsupportedRedClip>();
}

void SetRedClipFactoryForTest(RedClipFactory factory) {
    std::scoped_lock lock(g_RedClipFactoryLock);
    g_RedClipFactory = std::move(factory);
}
