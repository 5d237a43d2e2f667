/*
 * Holds the settings and lifetime of render queues and their outputs. Text and numbers from
 * scripts are matched against name tables or clamped before they are stored, while source names,
 * projects, audio and proxy definitions are looked up through RenderHost(). The default file name
 * is built from the queue's source by way of SourceName and OutputFolder; SetInterface and
 * SetFormat do not refresh it, so UpdateDefaultFilename has to follow them. A queue owns its
 * outputs, and each output points back at its queue without a reference, so that pointer is
 * cleared before the queue lets the output go.
 */
#include "render/RenderQueue.h"

#include "engine/AudioClip.h"
#include "engine/RenderSystem.h"
#include "graph/RenderLib.h"
#include "media/formats/output/OutputWriter.h"
#include "render/RenderQueueHost.h"
#include "settings/base/ProxyFormats.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <strings.h>

namespace {

// Null text matches no name, so setters may pass their argument on unchecked and land on their
// default.
bool QueueNameIs(const char* text, const char* name) {
    return text && strcasecmp(text, name) == 0;
}

// An index outside the table gives an empty text, never null. FormatName relies on this for format
// 0, which it looks up as -1.
const char* QueueNameAt(const char* const* names, int32_t count, int32_t index) {
    return index >= 0 && index < count ? names[index] : "";
}

// The names the project file holds.
const char* const kQueueInterfaceNames[] = {"Quicktime", "AVI", "DShow", "Sequence"};
// A format code is the position here plus one, so 2 is jpg and 5 is dpx. QueueFormatOf returns the
// same codes, and the two must stay in step.
const char* const kQueueFormatNames[] = {"avi", "jpg", "tif", "png", "dpx"};
const char* const kQueueRescaleNames[] = {"ASPECT", "FIT", "NOSCALE"};
const char* const kQueueStereoNames[] = {"None",       "Anaglyph",   "Horizontal",  "Vertical",
                                         "Flickerx2",  "Dualstream", "HorizScaled", "VertScaled",
                                         "Interlaced", "Checkboard", "Difference"};
// Runs parallel to kQueueStereoNames: the same index means the same mode. The spellings differ in
// places, such as CHECKERBOARD and Checkboard, and SetStereoMode accepts both.
const char* const kQueueStereoInputs[] = {"NONE",       "ANAGLYPH",     "HORIZ",       "VERT",
                                          "FLICKERx2",  "DUALSTREAM",   "HORIZSCALED", "VERTSCALED",
                                          "INTERLACED", "CHECKERBOARD", "DIFFERENCE"};

// The longest codec name kept, in bytes.
constexpr size_t kQueueCodecLimit = 255;

// The text cut at limit bytes, never inside a UTF-8 sequence.
std::string QueueCutUtf8(const char* text, size_t limit) {
    std::string cut(text);
    if (cut.size() <= limit) return cut;
    // The text is longer than limit here, so cut[end] is a valid byte. With limit 255 and a
    // three-byte character at 253 to 255, end steps back to 253 and the whole character is
    // dropped.
    size_t end = limit;
    // Step back over continuation bytes so that the cut falls before a lead byte.
    while (end > 0 && (static_cast<unsigned char>(cut[end]) & 0xC0) == 0x80)
        --end;
    cut.resize(end);
    return cut;
}

// The format code of a format or codec name.
int32_t QueueFormatOf(const char* text, bool* isAvc1) {
    *isAvc1 = false;
    if (QueueNameIs(text, "xvid") || QueueNameIs(text, "avi")) return 1;
    if (QueueNameIs(text, "avc1")) {
        *isAvc1 = true;
        return 0;
    }
    if (QueueNameIs(text, "tif")) return 3;
    if (QueueNameIs(text, "png")) return 4;
    if (QueueNameIs(text, "jpg")) return 2;
    if (QueueNameIs(text, "cin") || QueueNameIs(text, "dpx")) return 5;
    // Code 0 stands for any name without a table entry, avc1 included; only isAvc1 tells that one
    // apart.
    return 0;
}

} // namespace

// Names are made of ASCII letters, digits and underscores and are unique without regard to case.
// "My Shot" becomes "My_Shot", or "My_Shot1" when "my_shot" is taken. The number is simply
// appended, so a taken "shot1" gives "shot11".
std::string UniqueQueueName(const char* wanted, const char* fallback, const std::vector<std::string>& taken) {
    std::string base = wanted && *wanted ? wanted : fallback;
    for (char& c : base) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // Spelled out because isalnum depends on the locale. Each byte of a multi-byte character
        // becomes its own underscore.
        const bool alnum =
            (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
        if (!alnum) c = '_';
    }
    auto used = [&](const std::string& name) {
        for (const std::string& each : taken)
            if (strcasecmp(each.c_str(), name.c_str()) == 0) return true;
        return false;
    };
    if (!used(base)) return base;
    for (uint64_t number = 1;; ++number) {
        std::string numbered = base + std::to_string(number);
        if (!used(numbered)) return numbered;
    }
}

// Converts a script number without undefined casts: NaN counts as 0, and values at or beyond the
// limits, infinities included, return before the cast. With limits 0 and 8192, 99.9 gives 99 and
// 1e12 gives 8192.
int32_t QueueClampNumber(double value, int32_t low, int32_t high) {
    if (std::isnan(value)) value = 0.0;
    const double truncated = std::trunc(value);
    if (truncated <= low) return low;
    if (truncated >= high) return high;
    return int32_t(truncated);
}

// ---- _Queue3Out ----

_Queue3Out::_Queue3Out(_Queue3* owner) : queue(owner) {
    refCount = 1;
    _SetScriptInfo(this, ScriptClass());
}

_Queue3Out::~_Queue3Out() {
    CloseOutput();
}

// May be called repeatedly, since every pointer is cleared once it has been dealt with.
// Cancelling, finishing, deleting and the destructor all come through here.
void _Queue3Out::CloseOutput() {
    for (OutputWriter*& writer : writers) {
        if (!writer) continue;
        // The writer is finished before it is deleted, while it can still complete its file.
        writer->Finish();
        delete writer;
        writer = nullptr;
    }
    RenderLib* library = queue ? queue->renderLibrary : nullptr;
    for (RenderInstance*& pipeline : pipelines) {
        if (pipeline && library) library->DestroyInstance(pipeline);
        pipeline = nullptr;
    }
    // The target and the readback texture belong to the render system the step made them with.
    if (renderSystem) {
        if (renderTarget) renderSystem->ReleaseRenderPicture(renderTarget);
        if (readback) renderSystem->ReleaseTexture(readback);
    }
    renderTarget = nullptr;
    readback = nullptr;
}

const char* _Queue3Out::InterfaceName() const {
    return QueueNameAt(kQueueInterfaceNames, 4, interfaceKind);
}

const char* _Queue3Out::FormatName() const {
    // Quicktime shows its free codec name instead of a table entry.
    if (interfaceKind == kQueueQuicktime) return codecNames[kQueueQuicktime].c_str();
    return QueueNameAt(kQueueFormatNames, 5, format - 1);
}

const char* _Queue3Out::RescaleModeName() const {
    return QueueNameAt(kQueueRescaleNames, 3, rescaleMode);
}

const char* _Queue3Out::StereoModeName() const {
    return QueueNameAt(kQueueStereoNames, 11, stereoMode);
}

// Null changes nothing, while an unknown name selects the image sequence. Only the interface
// changes; the format code stays as it was.
void _Queue3Out::SetInterface(const char* text) {
    if (!text) return;
    if (QueueNameIs(text, "QUICKTIME"))
        interfaceKind = kQueueQuicktime;
    else if (QueueNameIs(text, "AVI"))
        interfaceKind = kQueueAvi;
    else if (QueueNameIs(text, "DSHOW"))
        interfaceKind = kQueueDShow;
    else
        interfaceKind = kQueueSequence;
}

void _Queue3Out::SetFormat(const char* text) {
    if (!text) return;
    // Each interface keeps its own codec name, so the interface has to be set before the format.
    // The mask keeps the index within 0 to 3.
    codecNames[interfaceKind & 3] = QueueCutUtf8(text, kQueueCodecLimit);
    bool isAvc1 = false;
    format = QueueFormatOf(text, &isAvc1);
    // Comes after the store above on purpose: with Quicktime selected, "avc1" is written first and
    // then replaced by "H.264".
    if (isAvc1) codecNames[kQueueQuicktime] = "H.264";
}

namespace {

// Casting a double beyond the float range is undefined, so the setters below keep their old value
// for such input and for NaN.
bool QueueFitsFloat(double value) {
    return std::isfinite(value) && std::fabs(value) <= double(std::numeric_limits<float>::max());
}

} // namespace

void _Queue3Out::SetFrameRate(double rate) {
    if (QueueFitsFloat(rate)) frameRate = float(rate);
}

void _Queue3Out::SetAspect(double value) {
    if (QueueFitsFloat(value)) aspect = float(value);
}

void _Queue3Out::SetRescaleMode(const char* text) {
    rescaleMode = QueueNameIs(text, "FIT") ? 1 : QueueNameIs(text, "NOSCALE") ? 2 : 0;
}

void _Queue3Out::SetStereoMode(const char* text) {
    // An unknown name or null ends as mode 0. "ANA" is a short form that neither table holds, so
    // the loop does not overwrite it.
    stereoMode = 0;
    if (QueueNameIs(text, "ANA")) stereoMode = 1;
    for (int32_t mode = 0; mode < 11; ++mode)
        if (QueueNameIs(text, kQueueStereoInputs[mode]) || QueueNameIs(text, kQueueStereoNames[mode]))
            stereoMode = mode;
}

// Options add up over several calls; null clears all four, and an unknown name changes nothing.
void _Queue3Out::SetOption(const char* text) {
    if (!text) {
        burnPaint = burnComments = burnTimecode = burnLoop = false;
    } else if (QueueNameIs(text, "paint") || QueueNameIs(text, "annotation") ||
               QueueNameIs(text, "greasepaint")) {
        burnPaint = true;
    } else if (QueueNameIs(text, "comments") || QueueNameIs(text, "chat")) {
        burnComments = true;
    } else if (QueueNameIs(text, "timecode") || QueueNameIs(text, "tc")) {
        burnTimecode = true;
    } else if (QueueNameIs(text, "loop") || QueueNameIs(text, "loopregion")) {
        burnLoop = true;
    }
}

void _Queue3Out::SetFilename(const char* text) {
    fileName = text ? text : "";
    // Stops UpdateDefaultFilename from replacing the name, even an empty one, unless the output
    // has derivedName set.
    userNamed = true;
}

// The sign of the width is kept until it passes through 0. From 1920, a value of -50 gives 0, and
// only a second -50 gives -50; a negative width likewise has to reach 0 before it can become
// positive.
void _Queue3Out::SetScriptWidth(double value) {
    if (width > 0)
        width = QueueClampNumber(value, 0, 8192);
    else if (width == 0)
        width = QueueClampNumber(value, -100, 8192);
    else
        width = QueueClampNumber(value, -100, 0);
}

void _Queue3Out::SetScriptHeight(double value) {
    height = QueueClampNumber(value, 0, 8192);
}

void _Queue3Out::SetScriptQuality(double value) {
    // Stored as a fraction: 85.9 is cut to 85 and kept as 0.85, and the range is 0.1 to 1.
    quality = float(QueueClampNumber(value, 10, 100) / 100.0);
}

void _Queue3Out::SetScriptKeyFrames(double value) {
    keyFrames = QueueClampNumber(value, 1, 1000);
}

int32_t _Queue3Out::ScriptQuality() const {
    // Rounds because the float may lie just below the percentage: 0.29 times 100 comes out as
    // 28.999999, which a plain cast would turn into 28.
    return int32_t(std::floor(quality * 100.0 + 0.5));
}

// Sets the output up from the proxy definition at level + 1, or from definition 2 when that is
// missing. derivedName marks the output as temporary, so PruneFinishedQueues deletes it once its
// queue is inactive. Returns 0 when neither definition exists, with the two flags below already
// set.
int32_t _Queue3Out::SetProxyMode(int32_t level, bool update) {
    derivedName = true;
    updateMode = update;
    const ProxyFormat* definition = RenderHost().FindCodec(level + 1);
    if (!definition) definition = RenderHost().FindCodec(2);
    if (!definition) return 0;
    if (level == 0) {
        targetProxyLevel = 1;
        cloning = true;
    } else {
        targetProxyLevel = definition->level;
    }
    SetScriptWidth(definition->width);
    height = std::clamp(definition->height, 0, 8192);
    // Set before SetFormat, which files the codec name under the current interface. Image types
    // other than JPEG and TIFF leave the format as it was.
    interfaceKind = kQueueSequence;
    if (definition->imageType == kProxyJpeg)
        SetFormat("JPG");
    else if (definition->imageType == kProxyTiff)
        SetFormat("TIF");
    quality = float(std::clamp(definition->quality, 10, 100) / 100.0);
    return 10;
}

// Builds the name as folder, source and a suffix for the interface. For the folder "render\shot\",
// the source "shot" and a png sequence the result is "render\shot\shot_png\shot_#.png". A name
// given by the user is kept, except on an output with derivedName.
void _Queue3Out::UpdateDefaultFilename() {
    if (derivedName) userNamed = false;
    if (userNamed) return;
    const std::string folder = queue ? queue->OutputFolder() : std::string("out\\");
    std::string source = queue ? queue->SourceName() : std::string();
    if (source.empty()) source = "rendered_noname";
    // The folder's last component, without its trailing backslash.
    std::string base = folder;
    if (!base.empty() && (base.back() == '\\' || base.back() == '/')) base.pop_back();
    const size_t cut = base.find_last_of("\\/:");
    if (cut != std::string::npos) base.erase(0, cut + 1);
    std::string name = folder + source;
    switch (interfaceKind) {
    case kQueueQuicktime: {
        std::string codec = codecNames[kQueueQuicktime];
        std::replace(codec.begin(), codec.end(), ' ', '_');
        name += "_" + codec + ".mov";
        break;
    }
    case kQueueAvi:
        name += ".avi";
        break;
    case kQueueDShow:
        name += ".mpg";
        break;
    default:
        // Codes outside 2 to 5 have no image extension, so the name stays without one.
        if (format >= 2 && format <= 5) {
            const char* extension = kQueueFormatNames[format - 1];
            name += std::string("_") + extension + "\\" + base + "_#." + extension;
        }
        break;
    }
    fileName = name;
}

// Stores the depth as well as returning it, so it replaces a value set before. Only a sequence
// with format 5 gets 10 bits.
int32_t _Queue3Out::DefaultBits() {
    bits = interfaceKind == kQueueSequence && format == 5 ? 10 : 8;
    return bits;
}

// Goes from Quicktime to AVI to the sequence and round again; DShow also leads to the sequence but
// is not reached this way. The sequence takes its format from the codec name stored for it.
void _Queue3Out::NextInterface() {
    bool isAvc1 = false;
    switch (interfaceKind) {
    case kQueueQuicktime:
        interfaceKind = kQueueAvi;
        format = 1;
        break;
    case kQueueAvi:
    case kQueueDShow:
        interfaceKind = kQueueSequence;
        format = QueueFormatOf(codecNames[kQueueSequence].c_str(), &isAvc1);
        break;
    default:
        interfaceKind = kQueueQuicktime;
        format = 0;
        break;
    }
    UpdateDefaultFilename();
}

void _Queue3Out::NextFormat() {
    if (interfaceKind != kQueueQuicktime && format >= 2 && format <= 5) format = format == 5 ? 2 : format + 1;
    if (!userNamed) UpdateDefaultFilename();
}

void _Queue3Out::NextRescaleMode() {
    rescaleMode = (rescaleMode + 1) % 3;
}

void _Queue3Out::NextStereoMode() {
    // None, Anaglyph, Interlaced, Checkboard, Horizontal, HorizScaled, Vertical, VertScaled,
    // Difference, Flickerx2, Dualstream, and round.
    static const int32_t kOrder[] = {0, 1, 8, 9, 2, 6, 3, 7, 10, 4, 5};
    // Steps by position in kOrder, not by mode number, so 1 is followed by 8. A mode missing from
    // the list leaves at on 11 and continues with Anaglyph.
    size_t at = 0;
    while (at < 11 && kOrder[at] != stereoMode)
        ++at;
    stereoMode = kOrder[(at + 1) % 11];
}

// ---- _Queue3 ----

_Queue3::_Queue3() {
    refCount = 1;
    _SetScriptInfo(this, ScriptClass());
}

_Queue3::~_Queue3() {
    while (!outputs.empty()) {
        _Queue3Out* output = outputs.back();
        outputs.pop_back();
        // Another holder's reference may keep the output alive after the queue, so it must not
        // point back here.
        output->queue = nullptr;
        output->DecRef();
    }
}

_Queue3Out* _Queue3::OutputCreate(const char* outputName) {
    std::vector<std::string> taken;
    for (const _Queue3Out* output : outputs)
        taken.push_back(output->name);
    auto* output = new _Queue3Out(this);
    output->name = UniqueQueueName(outputName, "out", taken);
    outputs.push_back(output);
    return output;
}

_Queue3Out* _Queue3::FindOutput(const char* outputName) const {
    if (!outputName) return nullptr;
    for (_Queue3Out* output : outputs)
        if (strcasecmp(output->name.c_str(), outputName) == 0) return output;
    return nullptr;
}

_Queue3Out* _Queue3::GetOutput(int64_t index) const {
    if (outputs.empty()) return nullptr;
    return outputs[size_t(std::clamp<int64_t>(index, 0, int64_t(outputs.size()) - 1))];
}

void _Queue3::DeleteOutputAt(size_t index) {
    if (index >= outputs.size()) return;
    _Queue3Out* output = outputs[index];
    outputs.erase(outputs.begin() + int64_t(index));
    // Closed while the output still knows its queue, because CloseOutput reaches the render
    // library through it to destroy the pipelines.
    output->CloseOutput();
    output->queue = nullptr;
    output->DecRef();
}

int32_t _Queue3::SetQuality(int32_t value) {
    // Only the upper end is limited. A negative value is kept here and clamped to 0 when
    // QueueControls::Render applies it.
    quality = std::min(value, 5);
    return quality;
}

int32_t _Queue3::SetScriptQuality(double value) {
    if (std::isnan(value)) return SetQuality(0);
    const double truncated = std::trunc(value);
    // Tested before the cast, which is undefined outside the int32 range. Such values, infinities
    // included, become the lowest int32.
    if (!(truncated >= -2147483648.0 && truncated <= 2147483647.0))
        return SetQuality(std::numeric_limits<int32_t>::min());
    return SetQuality(int32_t(truncated));
}

void _Queue3::BindAudio(PlxProject* project, void* item) {
    // Filled as a local copy so that a failed lookup leaves the present audio in place.
    QueueAudioEntry entry;
    if (!project || !item || !RenderHost().FindAudioEntry(project, item, &entry)) return;
    audio = entry;
    if (audio.clip) audio.clip->SetReadPosition(-audio.slip);
}

void _Queue3::SetSourceNode(void* node) {
    // Stored even when no audio is found. Null clears the node but leaves the bound audio alone.
    sourceNode = node;
    void* item = node ? RenderHost().NodeItem(node) : nullptr;
    if (!item) return;
    BindAudio(RenderHost().FindProjectOfNode(node), item);
}

void _Queue3::SetSourceItem(void* item) {
    sourceItem = item;
    if (!item) return;
    BindAudio(RenderHost().FindProjectOfItem(item), item);
}

void _Queue3::SeekSourceAudio(int32_t frame, double slip, double frameRate) {
    // Written as a negated comparison so that a NaN rate is refused along with zero and negative
    // ones.
    if (!audio.clip || !(frameRate > 0.0)) return;
    // TimeToFrames less SecondsToFrames, in signed arithmetic: a slip may put the start before the
    // sound, which then plays from its beginning.
    const double rate = audio.clip->GetRate();
    // At 48000 samples per second, frame 48 at 24 frames per second and a slip of 0.5 s give 96000
    // - 24000 = 72000. A slip of 3 s gives -48000, which starts at sample 0.
    const double position = std::floor(rate * (frame / frameRate)) - std::floor(rate * slip);
    const uint64_t sample = std::isfinite(position) && position > 0.0 ? uint64_t(position) : 0;
    audio.clip->Seek(sample);
    audio.clip->SetReadPosition(audio.clip->FramesToSeconds(sample));
}

std::string _Queue3::SourceName() const {
    // The item decides the name when both an item and a node are set.
    if (sourceItem) return RenderHost().ItemFrameFileName(sourceItem);
    if (sourceNode) return RenderHost().NodeName(sourceNode);
    return {};
}

PlxProject* _Queue3::SourceProject() const {
    if (sourceNode) return RenderHost().FindProjectOfNode(sourceNode);
    if (sourceItem) return RenderHost().FindProjectOfItem(sourceItem);
    return nullptr;
}

// Without a project the folder is relative, and a source without a name gives "out\". The result
// ends in a backslash, which UpdateDefaultFilename relies on when it appends the source name.
std::string _Queue3::OutputFolder() const {
    std::string folder;
    if (PlxProject* project = SourceProject()) folder = RenderHost().DataFolder(project) + "render\\";
    const std::string source = SourceName();
    folder += source.empty() ? std::string("out\\") : source + "\\";
    return folder;
}
