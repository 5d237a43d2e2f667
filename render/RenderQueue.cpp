#include "render/RenderQueue.h"

#include <strings.h>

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

// The stereo mode names that the project file holds.
const char* const kRenderQueueStereoNames[] = {"None",       "Anaglyph",   "Horizontal",  "Vertical",
                                               "Flickerx2",  "Dualstream", "HorizScaled", "VertScaled",
                                               "Interlaced", "Checkboard", "Difference"};

const char* _Queue3Out::StereoModeName() const {
    return RenderQueueName(kRenderQueueStereoNames, 11, stereoMode);
}

namespace {

bool RenderQueueSame(const std::string& a, const char* b) {
    return b && strcasecmp(a.c_str(), b) == 0;
}

bool RenderQueueIs(const char* text, const char* name) {
    return text && strcasecmp(text, name) == 0;
}

} // namespace

std::string UniqueQueueName(const char* wanted, const char* fallback, const std::vector<std::string>& taken) {
    std::string base = wanted && *wanted ? wanted : fallback;
    for (char& c : base) {
        const unsigned char byte = static_cast<unsigned char>(c);
        const bool alnum =
            (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
        if (!alnum) c = '_';
    }
    auto used = [&](const std::string& name) {
        for (const std::string& each : taken)
            if (RenderQueueSame(each, name.c_str())) return true;
        return false;
    };
    if (!used(base)) return base;
    for (uint64_t number = 1;; ++number) {
        std::string numbered = base + std::to_string(number);
        if (!used(numbered)) return numbered;
    }
}

void _Queue3Out::SetFilename(const char* text) {
    fileNameSet = text != nullptr;
    fileName = text ? text : "";
}

void _Queue3Out::SetInterface(const char* text) {
    if (RenderQueueIs(text, "QUICKTIME"))
        interfaceKind = 0;
    else if (RenderQueueIs(text, "AVI"))
        interfaceKind = 1;
    else if (RenderQueueIs(text, "DSHOW"))
        interfaceKind = 2;
    else
        interfaceKind = 3;
    UpdateDefaultFilename();
}

void _Queue3Out::SetFormat(const char* text) {
    if (!text) return;
    if (interfaceKind == 0)
        codecName = text;
    else if (interfaceKind > 0 && interfaceKind < 4)
        formatNames[interfaceKind] = text;
    if (RenderQueueIs(text, "xvid") || RenderQueueIs(text, "avi")) {
        format = 1;
    } else if (RenderQueueIs(text, "avc1")) {
        format = 0;
        codecName = "H.264";
    } else if (RenderQueueIs(text, "tif")) {
        format = 3;
    } else if (RenderQueueIs(text, "png")) {
        format = 4;
    } else if (RenderQueueIs(text, "jpg")) {
        format = 2;
    } else if (RenderQueueIs(text, "cin") || RenderQueueIs(text, "dpx")) {
        format = 5;
    } else {
        format = 0;
    }
    UpdateDefaultFilename();
}

void _Queue3Out::SetOption(const char* text) {
    if (!text) {
        burnPaint = burnComments = burnTimecode = burnLoop = false;
    } else if (RenderQueueIs(text, "paint") || RenderQueueIs(text, "annotation") ||
               RenderQueueIs(text, "greasepaint")) {
        burnPaint = true;
    } else if (RenderQueueIs(text, "comments") || RenderQueueIs(text, "chat")) {
        burnComments = true;
    } else if (RenderQueueIs(text, "timecode") || RenderQueueIs(text, "tc")) {
        burnTimecode = true;
    } else if (RenderQueueIs(text, "loop") || RenderQueueIs(text, "loopregion")) {
        burnLoop = true;
    }
}

void _Queue3Out::SetRescaleMode(const char* text) {
    rescaleMode = RenderQueueIs(text, "FIT") ? 1 : RenderQueueIs(text, "NOSCALE") ? 2 : 0;
}

void _Queue3Out::SetStereoMode(const char* text) {
    static const char* const names[] = {"NONE",       "ANAGLYPH",     "HORIZ",       "VERT",
                                        "FLICKERx2",  "DUALSTREAM",   "HORIZSCALED", "VERTSCALED",
                                        "INTERLACED", "CHECKERBOARD", "DIFFERENCE"};
    stereoMode = 0;
    if (RenderQueueIs(text, "ANA")) stereoMode = 1;
    for (int32_t mode = 0; mode < 11; ++mode)
        if (RenderQueueIs(text, names[mode])) stereoMode = mode;
    // The project file writes the names of StereoModeName ("Horizontal", "Checkboard", ...);
    // reading them back must give the mode that was saved.
    for (int32_t mode = 0; mode < 11; ++mode)
        if (RenderQueueIs(text, kRenderQueueStereoNames[mode])) stereoMode = mode;
}

void _Queue3Out::SetProxyMode(int32_t level, bool flag) {
    proxyLevel = level;
    proxyFlag = flag;
}

_Queue3Out* _Queue3::OutputCreate(const char* outputName) {
    std::vector<std::string> taken;
    for (const auto& output : outputs)
        taken.push_back(output->name);
    auto output = std::make_unique<_Queue3Out>();
    output->name = UniqueQueueName(outputName, "out", taken);
    outputs.push_back(std::move(output));
    return outputs.back().get();
}

_Queue3Out* _Queue3::GetOutput(int64_t index) const {
    if (outputs.empty()) return nullptr;
    if (index < 0) return outputs.front().get();
    if (index >= int64_t(outputs.size())) return outputs.back().get();
    return outputs[size_t(index)].get();
}

_Queue3Out* _Queue3::FindOutput(const char* outputName) const {
    for (const auto& output : outputs)
        if (RenderQueueSame(output->name, outputName)) return output.get();
    return nullptr;
}

int32_t _Queue3::SetQuality(int32_t value) {
    quality = value < 5 ? value : 5;
    return quality;
}

void _Queue3::SetSourceItem(void* item) {
    sourceItem = item;
    sourceNode = nullptr;
}

void _Queue3::SetSourceNode(void* node) {
    sourceNode = node;
    sourceItem = nullptr;
}
