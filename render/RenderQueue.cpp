#include "render/RenderQueue.h"

namespace {

const char* RenderQueueName(const char* const* names, int32_t count, int32_t index) {
    return index >= 0 && index < count ? names[index] : "";
}

} // namespace

const char* _Queue3Out::InterfaceName() const {
    static const char* const names[] = {"Quicktime", "AVI", "DShow", "Sequence"};
    return RenderQueueName(names, 4, interfaceKind);
}

const char* _Queue3Out::FormatName() const {
    if (interfaceKind == 0) return codecName.c_str();
    static const char* const names[] = {"avi", "jpg", "tif", "png", "dpx"};
    return RenderQueueName(names, 5, format - 1);
}

int32_t _Queue3Out::DefaultBits() {
    bits = interfaceKind == 3 && format == 5 ? 10 : 8;
    return bits;
}

const char* _Queue3Out::RescaleModeName() const {
    static const char* const names[] = {"ASPECT", "FIT", "NOSCALE"};
    return RenderQueueName(names, 3, rescaleMode);
}

const char* _Queue3Out::StereoModeName() const {
    static const char* const names[] = {"None",       "Anaglyph",   "Horizontal",  "Vertical",
                                        "Flickerx2",  "Dualstream", "HorizScaled", "VertScaled",
                                        "Interlaced", "Checkboard", "Difference"};
    return RenderQueueName(names, 11, stereoMode);
}
