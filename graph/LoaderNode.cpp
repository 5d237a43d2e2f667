// The loader node: the media of an item (an image sequence, a movie, or the first reference's
// sequence), its conversion, aspect, speed, LUT and stereo settings, the binding of the frame a
// pass shows to a media source of the render system, and the loader's shader code.
#include "engine/MediaSource.h"
#include "graph/GPULib.h"
#include "graph/GraphHost.h"
#include "graph/GraphLib.h"
#include "graph/LoaderRef.h"
#include "graph/NodeKinds.h"
#include "graph/Tracks.h"
#include "media/cache/base/FileCache.h"
#include "media/formats/ImageTypes.h"
#include "media/movies/VideoStream.h"
#include "platform/Log.h"
#include "platform/StrBuf.h"
#include "platform/StringUtil.h"
#include "project/ProjectServices.h"
#include "settings/base/StereoModes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

// Turns a pass's time into a frame of the media, keeps one render system source bound to it, and
// writes the shader text that samples it. gpuTform stores the frame and sets the viewport; gpuEval
// binds from that stored frame and emits the sampling and log conversion code, so gpuTform has to
// run first. A movie stream, once made, takes precedence over sequences and is bound inside
// gpuTform, while sequences go through BindFrame. Settings live in named node parameters, with
// defaults where one is missing. The number here is SetMovieOption's longest wait for a movie, in
// milliseconds.
int32_t g_LoaderStreamWaitMs = 30000;

namespace {

float LoaderNodeNumber(const RenderNode* node, const char* name, float fallback) {
    const ParamValue* param = node->FindParam(name);
    return param ? param->GetNumber() : fallback;
}

// A missing parameter and a null string both give an empty string, since building a std::string
// from a null pointer is undefined.
std::string LoaderNodeText(const RenderNode* node, const char* name) {
    const ParamValue* param = node->FindParam(name);
    const char* text = param ? param->GetString() : nullptr;
    return text ? text : "";
}

// Does nothing when the node lacks the parameter; none is created here.
void LoaderNodeSetFloat(RenderNode* node, const char* name, double value) {
    if (ParamValue* param = node->FindParam(name)) param->SetFloat(float(value));
}

void LoaderNodeSetInt(RenderNode* node, const char* name, int32_t value) {
    if (ParamValue* param = node->FindParam(name)) param->SetInt(value);
}

double LoaderNodeClamp(double value, double low, double high) {
    // NaN compares false with both bounds, so std::clamp would hand it back. Turning it into the
    // low bound also keeps the integer casts in SetConversion defined.
    if (std::isnan(value)) return low;
    return std::clamp(value, low, high);
}

// A number of the shader text; a value that is not finite is written as the default.
double LoaderNodeFinite(double value, double fallback) {
    return std::isfinite(value) ? value : fallback;
}

double LoaderNodeFPS(const RenderNode* node) {
    return Projects().FPS(GetNodeProject(const_cast<RenderNode*>(node)));
}

// Both descriptions are filled alike from the stream, so the size is known before a source is
// bound; LoaderNodeDescribe can overwrite them later.
void LoaderNodeFillInfo(_Loader* loader, VideoStream* stream) {
    TextureDesc desc{};
    desc.width = stream->GetWidth();
    desc.height = stream->GetHeight();
    desc.depth = uint32_t(stream->GetBitsPerChannel());
    desc.channels = uint32_t(stream->GetBytesPerPixel());
    desc.bitsPerChannel = 8;
    loader->imageInfo[0] = desc;
    loader->imageInfo[1] = desc;
}

void LoaderNodeSeek(_Loader* loader) {
    VideoStream* stream = loader->videoStream;
    const int64_t count = int64_t(stream->GetFrameCount());
    // An empty stream makes the range 0 to 0. With 100 frames, frame 250 becomes 99 and frame -3
    // becomes 0.
    const int32_t f = int32_t(std::clamp<int64_t>(loader->frame, 0, std::max<int64_t>(count - 1, 0)));
    // Asking for the same frame again is skipped unless seekPending demands it; the flag is
    // cleared once served.
    if (f != loader->lastSeekFrame || loader->seekPending) {
        loader->lastSeekFrame = f;
        loader->seekPending = 0;
        stream->SetFrame(uint32_t(f), false);
    }
    loader->movieFrameCount = int32_t(std::min<int64_t>(count, INT32_MAX));
}

} // namespace

// ---- Construction ----

_Loader::_Loader(RenderLib* renderEngine, BaseNode* baseNode) : RenderNode(baseNode) {
    _SetScriptInfo(this, s_Info);
    AppHost().PostAction(0, "New", this);
    engine = renderEngine;
    node = baseNode;
}

// The copy shares the media source through a counted reference but gets its own sequence, stream
// and references, because the destructor deletes those.
_Loader::_Loader(const _Loader* source) : RenderNode(source) {
    _SetScriptInfo(this, s_Info);
    node = source->node;
    CopyParams(source);
    // This reference balances the ReleaseMediaSource in the copy's destructor. A source without a
    // system cannot be counted, so it is left out.
    if (source->mediaSource && source->mediaSource->system) {
        source->mediaSource->system->AddMediaSourceRef(source->mediaSource);
        mediaSource = source->mediaSource;
    }
    if (source->sequence) sequence = new FileSequence(*source->sequence);
    if (source->videoStream) videoStream = new VideoStream(*source->videoStream);
    for (const LoaderRef* ref : source->refs)
        refs.push_back(new LoaderRef(*ref));
    movieFrameCount = source->movieFrameCount;
    movieOption = source->movieOption;
    isLog = source->isLog;
    imageInfo[0] = source->imageInfo[0];
    imageInfo[1] = source->imageInfo[1];
}

_Loader::~_Loader() {
    if (cacheEntry) cacheEntry->DecRef();
    cacheEntry = nullptr;
    if (mediaSource && mediaSource->system) mediaSource->system->ReleaseMediaSource(mediaSource);
    mediaSource = nullptr;
    delete sequence;
    for (LoaderRef* ref : refs)
        delete ref;
    refs.clear();
    delete videoStream;
    // Released with free, so whatever sets this name must allocate it with malloc or a relative
    // such as strdup.
    std::free(refAudioFilename);
}

// ---- Settings ----

bool _Loader::GetConversion(bool* bypass, int32_t* black, int32_t* white, float* stockGamma,
                            float* convGamma) const {
    // The result is the opposite of bypass: true means the conversion is on, which is also the
    // answer when the parameter is missing. Null out pointers are skipped.
    const ParamValue* bypassParam = FindParam("bypass");
    const bool on = bypassParam && bypassParam->GetNumber() > 0.1f;
    if (bypass) *bypass = on;
    if (black) *black = TrackRoundFrame(LoaderNodeNumber(this, "blacklevel", 95));
    if (white) *white = TrackRoundFrame(LoaderNodeNumber(this, "whitelevel", 685));
    if (stockGamma) *stockGamma = LoaderNodeNumber(this, "stockgamma", 0.6f);
    if (convGamma) *convGamma = LoaderNodeNumber(this, "convgamma", 1.0f);
    return !on;
}

// Levels are stored as whole code values on the 0 to 1023 scale gpuEval uses, with the fraction
// cut off (95.7 becomes 95). The gammas have a floor of 0.0001 because gpuEval divides by them.
void _Loader::SetConversion(bool bypass, double black, double white, double stockGamma, double convGamma) {
    LoaderNodeSetInt(this, "bypass", bypass ? 1 : 0);
    LoaderNodeSetInt(this, "blacklevel", int32_t(LoaderNodeClamp(black, 0, 1023)));
    LoaderNodeSetInt(this, "whitelevel", int32_t(LoaderNodeClamp(white, 0, 1023)));
    LoaderNodeSetFloat(this, "stockgamma", LoaderNodeClamp(stockGamma, 0.0001, 5));
    LoaderNodeSetFloat(this, "convgamma", LoaderNodeClamp(convGamma, 0.0001, 5));
}

bool _Loader::GetSettings(float* aspectX, float* aspectY, float* speed) const {
    const float x = LoaderNodeNumber(this, "aspectx", 1), y = LoaderNodeNumber(this, "aspecty", 1),
                s = LoaderNodeNumber(this, "speed", 0);
    if (aspectX) *aspectX = x;
    if (aspectY) *aspectY = y;
    if (speed) *speed = s;
    // True when something differs from the neutral 1, 1 and 0; a NaN counts as differing.
    return !(x == 1) || !(y == 1) || !(s == 0);
}

void _Loader::SetSettings(double aspectX, double aspectY, double speed) {
    LoaderNodeSetFloat(this, "aspectx", LoaderNodeClamp(aspectX, 0.001, 999999));
    LoaderNodeSetFloat(this, "aspecty", LoaderNodeClamp(aspectY, 0.001, 999999));
    LoaderNodeSetFloat(this, "speed", aspectX > 99999 ? 999999 : speed);
    // The speed decides how many project frames the media covers, so the library's end has to
    // follow it.
    UpdateLength();
}

void _Loader::UpdateLength() {
    GraphLibB* library = node && node->graph && node->graph->lib ? node->graph->lib->owner : nullptr;
    if (library) library->SetEnd(GetLength());
}

// Not const, since an open stream refreshes movieFrameCount; a stream that is not open answers
// with the last known count. Without media the count is 0.
int32_t _Loader::GetLength() {
    double count = 0;
    if (videoStream) {
        if (videoStream->IsOpen())
            movieFrameCount = int32_t(std::min<uint32_t>(videoStream->GetFrameCount(), INT32_MAX));
        count = movieFrameCount;
    } else if (FileSequence* media = MediaSequence()) {
        count = double(media->GetCount());
    }
    const double speed = LoaderNodeNumber(this, "speed", 0);
    // The speed is in media frames per second: 240 frames at speed 24 in a 30 fps project last 240
    // * 30 / 24 = 300 frames. At 0.001 or below there is no retiming, which also keeps the divisor
    // away from zero.
    if (speed > 0.001) return TrackClampFrame(count * LoaderNodeFPS(this) / speed);
    return TrackClampFrame(count);
}

std::string _Loader::GetLUT() const {
    return LoaderNodeText(this, "lutFilename");
}

void _Loader::SetLUT(const char* name) {
    if (ParamValue* param = FindParam("lutFilename")) param->SetString(name ? name : "");
}

std::string _Loader::GetStereoMode() const {
    return LoaderNodeText(this, "stereoMode");
}

void _Loader::SetStereoMode(const char* mode) {
    if (ParamValue* param = FindParam("stereoMode")) param->SetString(mode ? mode : "");
}

// The inverse of GetLength's scaling, from project frame to media index: speed 24 at 30 fps turns
// index 150 into 150 * 24 / 30 = 120. The negated test sends a NaN speed down the unscaled path.
int32_t _Loader::ScaledIndex(int32_t index) {
    const double speed = LoaderNodeNumber(this, "speed", 0);
    if (!(speed > 0.001)) return index;
    return TrackClampFrame(double(index) * speed / LoaderNodeFPS(this));
}

int32_t _Loader::GetFrameNumber(int32_t index) {
    const int32_t scaled = ScaledIndex(index);
    if (videoStream) return scaled;
    if (FileSequence* media = MediaSequence()) return media->GetFrame(scaled);
    return scaled;
}

// A movie is a single file, so the index plays no part there. For a sequence, the path from
// GetFullPath is owned here and freed after copying.
std::string _Loader::GetFrameFilename(int32_t index) {
    if (videoStream) return videoStream->GetFilename() ? videoStream->GetFilename() : "";
    FileSequence* media = MediaSequence();
    if (!media) return {};
    char* path = media->GetFullPath(ScaledIndex(index));
    std::string result = path ? path : "";
    std::free(path);
    return result;
}

// The index goes to the sequence without speed scaling, unlike in GetFrameFilename. A '$' mode
// returns the file itself, a pair list returns the other eye's file, and the result is empty for a
// movie, missing media, no stereo or a name that no pair fits.
std::string _Loader::GetStereoPairFilename(int32_t index) {
    FileSequence* media = videoStream ? nullptr : MediaSequence();
    const int32_t layout = StereoLayout();
    if (!media || layout < 0) return {};
    char* path = media->GetFullPath(index);
    std::string file = path ? path : "";
    std::free(path);
    if (file.empty() || layout > 0 || GetStereoMode()[0] == '$') return file;
    std::string pair;
    int32_t flag = 0;
    return PairFilename(file.c_str(), GetStereoMode().c_str(), &pair, &flag) ? pair : std::string();
}

// Acts once: with a stream present, later calls are ignored. From then on MediaSequence returns
// null.
void _Loader::OpenMovie(const char* fileName, const char* givenName) {
    if (videoStream || !fileName) return;
    videoStream = new VideoStream();
    videoStream->Open(fileName, givenName ? givenName : fileName);
}

// False means just that there is no movie. A failed probe and a timeout still return true, so
// callers must not take it for success. The call can block its thread for the whole wait limit.
bool _Loader::SetMovieOption(int32_t option, bool keep) {
    if (!videoStream) return false;
    const bool wasReady = videoStream->IsOpen();
    if (option != movieOption) {
        movieOption = option;
        videoStream->SetDecodeScale(uint32_t(option));
        const int32_t state = videoStream->GetInfo();
        if (state == 1) {
            // With keep set, a change of option leaves the stream's position alone; a first
            // successful probe further down seeks in either case.
            if (!keep) LoaderNodeSeek(this);
            movieFrameCount = int32_t(std::min<uint32_t>(videoStream->GetFrameCount(), INT32_MAX));
            LoaderNodeFillInfo(this, videoStream);
        } else if (state != 0 && state != -1) {
            LoaderNodeFillInfo(this, videoStream);
        }
    }
    if (wasReady) return true;
    videoStream->RequestProbe();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_LoaderStreamWaitMs);
    int32_t state = videoStream->GetInfo();
    // State 0 is polled at 10 ms intervals until it changes or the limit passes. State -1 leaves
    // imageInfo as it was.
    while (state == 0) {
        if (std::chrono::steady_clock::now() >= limit) {
            LogPrintf(2, "ERROR: movie '%s' did not answer within %d ms\n",
                      videoStream->GetFilename() ? videoStream->GetFilename() : "", g_LoaderStreamWaitMs);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        state = videoStream->GetInfo();
    }
    if (state == -1) return true;
    if (state == 1) LoaderNodeSeek(this);
    LoaderNodeFillInfo(this, videoStream);
    return true;
}

// ---- Stereo ----

int32_t _Loader::StereoLayout() const {
    // Gives -1 for no stereo, 0 for a pair list or a '$' name outside the table, and otherwise the
    // place in kLayouts plus one. The table's order matters: 2 and 3 are tested elsewhere as side
    // by side, 4 and 5 as stacked.
    const std::string mode = GetStereoMode();
    if (mode.size() <= 2 || strcasecmp(mode.c_str(), "none") == 0) return -1;
    if (mode[0] != '$') return 0;
    static const char* const kLayouts[] = {"$MultiView", "$Horizontal", "$HorizontalScaled", "$Vertical",
                                           "$VerticalScaled"};
    for (int32_t i = 0; i < 5; ++i)
        if (strcasecmp(mode.c_str(), kLayouts[i]) == 0) return i + 1;
    return 0;
}

// Tries to replace the left texts with the right ones, then the reverse. With the pair _L and _R,
// shot_L.0001.dpx gives shot_R.0001.dpx and flag 0, while shot_R.0001.dpx gives the left name and
// flag 1. On failure name and flag stay untouched.
bool _Loader::PairFilename(const char* file, const char* pairs, std::string* name, int32_t* flag) {
    if (!file || !pairs) return false;
    std::vector<StrBuf> left, right;
    if (!SplitPairList(pairs, left, right) || left.empty() || left.size() != right.size()) return false;
    for (int32_t swapped = 0; swapped < 2; ++swapped) {
        // A fresh copy per direction, so replacements from a failed first try do not leak into the
        // second.
        StrBuf copy(file);
        int32_t start = 0, last = -1;
        bool every = true;
        for (size_t i = 0; i < left.size() && every; ++i) {
            const char* from = swapped ? right[i].Text() : left[i].Text();
            const char* to = swapped ? left[i].Text() : right[i].Text();
            // The next search starts from this result, so the pairs must occur in the name in list
            // order. A negative result abandons the direction.
            last = copy.ReplaceAll(start, from, to);
            if (last < 0)
                every = false;
            else
                start = last;
        }
        if (every && last > 0) {
            if (name) *name = copy.Text();
            if (flag) *flag = swapped;
            return true;
        }
    }
    return false;
}

// ---- Passes ----

FileSequence* _Loader::MediaSequence() const {
    // A movie hides the sequences, and the first reference's sequence hides the loader's own. The
    // pointer is borrowed; callers must not delete it.
    if (videoStream) return nullptr;
    if (!refs.empty() && refs.front() && refs.front()->outputSequence)
        return refs.front()->outputSequence.get();
    return sequence;
}

namespace {

// Binding step 5: the held source is given back when it no longer matches, and a new one made.
void LoaderNodeHoldSource(_Loader* loader, GPUPass* pass, const std::string& file, bool movie, int32_t layout,
                          int32_t eye, bool tagViews) {
    GPULib* gpu = pass ? pass->owner : nullptr;
    RenderSystem* system = gpu ? gpu->renderSystem : nullptr;
    // The held source stays while file, eye and layout match, so binding the same frame in
    // gpuTform and again in gpuEval does not make a second one. A source with sharing set is also
    // dropped when the pass mode is 0.
    if (MediaSource* held = loader->mediaSource) {
        if (held->name != file || held->viewIndex != eye || held->viewMode != layout ||
            (held->sharing && pass->mode == 0)) {
            if (held->system) held->system->ReleaseMediaSource(held);
            loader->mediaSource = nullptr;
        }
    }
    if (loader->mediaSource || !system) return;
    // Sequences pass the view tags; a movie leaves them out and carries its frame in the file name
    // instead.
    if (tagViews)
        loader->mediaSource = system->CreateMediaSource(
            kMediaTagCacheId, int32_t(pass->cacheId), kMediaTagFileName, file.c_str(), kMediaTagOpenFlag,
            movie ? 1 : 0, kMediaTagFrame, int32_t(gpu->sourceParam), kMediaTagSharing, int32_t(pass->mode),
            kMediaTagViewMode, layout, kMediaTagViewIndex, eye);
    else
        loader->mediaSource = system->CreateMediaSource(
            kMediaTagCacheId, int32_t(pass->cacheId), kMediaTagFileName, file.c_str(), kMediaTagOpenFlag,
            movie ? 1 : 0, kMediaTagFrame, int32_t(gpu->sourceParam), kMediaTagSharing, int32_t(pass->mode));
}

// Binding step 6: the source's frame-cache record carries the frame and the names, and becomes
// the output's record.
void LoaderNodeRecord(_Loader* loader, GPUPass* pass, FrameOutput* output, const char* folder,
                      const char* prefix, const char* suffix) {
    if (!output || !loader->mediaSource) return;
    MetaData* record = nullptr;
    if (!loader->mediaSource->GetMetaData(&record) || !record) return;
    // The lock makes the four fields one change: a reader that also takes it cannot see the new
    // frame with the old names.
    record->ObtainLock();
    record->frame = TrackClampFrame(pass && pass->owner ? pass->owner->time : 0);
    record->folder.Set(folder ? folder : "");
    record->prefix.Set(prefix ? prefix : "");
    record->suffix.Set(suffix ? suffix : "");
    record->ReleaseLock();
    // The new reference was taken before the old one is dropped, so the record stays alive even
    // when both are the same object.
    if (output->metaData) output->metaData->DecRef();
    output->metaData = record; // the reference GetMetaData gave
}

// Binding steps 8 and 9.
void LoaderNodeDescribe(_Loader* loader, GPUPass* pass, bool logCandidate) {
    MediaSource* source = loader->mediaSource;
    // Request kinds with bit 4 or 8 refresh the sizes from the source; other kinds go on with the
    // last known ones.
    if (source && pass && (pass->request.kind & 12))
        source->GetInfo(&loader->imageInfo[0], &loader->imageInfo[1]);
    // With no size known yet, isLog and cacheEntry keep their earlier values.
    if (loader->imageInfo[1].width == 0 && loader->imageInfo[1].height == 0) return;
    const uint8_t before = loader->isLog;
    // The caller's candidate comes from the file's ending. The format found in the cache can raise
    // it below, so a DPX image under another ending still counts as log.
    loader->isLog = logCandidate ? 1 : 0;
    if (source) {
        MetaData* record = nullptr;
        if (source->GetMetaData(&record) && record) {
            record->ObtainLock();
            record->frame = TrackClampFrame(pass && pass->owner ? pass->owner->time : 0);
            record->ReleaseLock();
        }
        // The loader keeps the reference GetMetaData gave and drops the one from the previous
        // bind; the destructor drops the last.
        if (loader->cacheEntry) loader->cacheEntry->DecRef();
        loader->cacheEntry = record;
        ImagePair format;
        if (source->Cache() && source->Cache()->GetInfo(source->serial, &format) == kImageDpx)
            loader->isLog = 1;
    }
    // Comparing with the earlier value limits the rebuild to real flips, so playing frames of one
    // format does not request it.
    if (loader->isLog != before && pass && pass->owner) pass->owner->needsBuild = 1;
}

// Whether the loader's code converts the sampled values from log to linear: unless bypassed,
// or, on the OpenGL device, unless the request asks for the source as it is.
bool LoaderNodeConverts(const _Loader* loader, const GPUPass* pass, uint32_t device) {
    // A missing bypass parameter means conversion. Device 1 ignores sourceFlag, and isLog has no
    // say on either device.
    if (LoaderNodeNumber(loader, "bypass", 0) > 0.1f) return false;
    return device == 1 || !pass || !pass->request.sourceFlag;
}

// Side by side and stacked layouts sample one half of the frame.
bool LoaderNodeHalfFrame(int32_t layout) {
    return layout >= 2 && layout <= 5;
}

} // namespace

// Returns at once for a movie or missing media, so gpuEval can call it without testing. The frame
// field must already hold a media index.
void _Loader::BindFrame(GPUPass* pass, FrameOutput* output) {
    FileSequence* media = MediaSequence();
    if (!media) return;
    const int64_t count = media->GetCount();
    // With 100 files, frame 120 shows index 99 and frame -5 shows index 0. For a count of 0 the
    // min gives -1 at most, and the max lifts it to 0.
    const int64_t index = std::max<int64_t>(std::min<int64_t>(frame, count - 1), 0);
    char* path = media->GetFullPath(index);
    std::string file = path ? path : "";
    std::free(path);
    if (file.empty()) {
        LoaderNodeDescribe(this, pass, false);
        return;
    }
    const int32_t eye = pass && (pass->request.viewFlags & 4) ? 1 : 0;
    int32_t layout = 0;
    const int32_t stereo = StereoLayout();
    if (stereo > 0) {
        layout = stereo;
    } else if (stereo == 0 && GetStereoMode()[0] != '$') {
        std::string pair;
        int32_t flag = 0;
        // Flag 0 says the file carries the left name, so eye 1 switches to the pair; flag 1 says
        // it carries the right name, so eye 0 switches. In the other two cases the file already
        // belongs to the eye asked for.
        if (PairFilename(file.c_str(), GetStereoMode().c_str(), &pair, &flag) && ((eye == 1) == (flag == 0)))
            file = pair;
    }
    if (output) output->name = file;
    // Kinds 16 and 32 still record and describe, but leave the held source as it was.
    if (pass && pass->request.kind != 16 && pass->request.kind != 32)
        LoaderNodeHoldSource(this, pass, file, false, layout, eye, true);
    LoaderNodeRecord(this, pass, output, media->GetRealFolder(), media->GetPrefix(), media->GetSuffix());
    const bool candidate = EndsWithNoCase(file.c_str(), ".cin") || EndsWithNoCase(file.c_str(), ".dpx");
    LoaderNodeDescribe(this, pass, candidate);
}

void _Loader::Prepare(GPUPass* pass) {
    // A movie is bound in gpuTform, where its per-frame name is built.
    if (videoStream) {
        if (!mediaSource) isLog = 0;
        return;
    }
    BindFrame(pass, nullptr);
}

void _Loader::gpuTform(GPUNode* passNode, ShaderBuildContext* context) {
    if (!passNode || !context) return;
    GPUPass* pass = passNode->pass;
    GPULib* gpu = pass ? pass->owner : nullptr;
    // Starts as a project frame; the speed scaling below turns it into a media index, which
    // BindFrame reads here and again from gpuEval.
    frame = TrackRoundFrame(context->time);
    const std::string mode = GetStereoMode();
    FrameOutput* output = gpu ? gpu->AddFrameOutput() : nullptr;
    if (output) {
        const double speed = LoaderNodeNumber(this, "speed", 0);
        if (speed > 0.001) frame = TrackClampFrame(double(frame) * speed / LoaderNodeFPS(this));
        output->scale[0] = LoaderNodeNumber(this, "aspectx", 1);
        output->scale[1] = LoaderNodeNumber(this, "aspecty", 1);
        // The scaled layouts squeeze each eye into half a frame, so doubling the scale in that
        // direction restores its shape: aspectx 1 gives 2.
        if (strcasecmp(mode.c_str(), "$HorizontalScaled") == 0) output->scale[0] *= 2;
        if (strcasecmp(mode.c_str(), "$VerticalScaled") == 0) output->scale[1] *= 2;
        output->text = GetLUT();
        output->value = (mode.find("::") != std::string::npos || (!mode.empty() && mode[0] == '$')) ? 1 : 0;
        output->frame = frame;
    }
    context->vertexBody.Append(
        FormatString("  vec4 %s = gl_ModelViewProjectionMatrix * gl_Vertex;\n", passNode->VarName().c_str())
            .c_str());
    if (passNode->copy && pass) {
        if (videoStream) {
            const char* movieName = videoStream->GetFilename() ? videoStream->GetFilename() : "";
            // Kind 2 leaves before name, source and viewport are set, while bit 16 leaves with the
            // name filled in. The vertex line has been appended in both cases.
            if (pass->request.kind == 2) return;
            if (output) output->name = movieName;
            if (pass->request.kind & 16) return;
            // The frame is part of the source's name, so going from name_###12 to name_###13 makes
            // LoaderNodeHoldSource see a mismatch and create a new source. Movie type 3 adds the
            // request's level, which separates the levels in the same way.
            std::string key = FormatString("%s_###%d", movieName, frame);
            if (MovieTypeFromName(movieName) == 3) key += FormatString("_qqq%d", pass->request.level);
            if (output) output->name = movieName;
            LoaderNodeHoldSource(this, pass, key, true, 0, 0, false);
            LoaderNodeRecord(this, pass, output, movieName, "", "");
            isLog = 0;
            LoaderNodeDescribe(this, pass, false);
        } else {
            BindFrame(pass, output);
        }
    }
    if (mediaSource) {
        uint32_t w = imageInfo[1].width, h = imageInfo[1].height;
        const int32_t layout = StereoLayout();
        // The viewport covers one eye: a side by side frame of 3840 by 1080 gives 1920 by 1080,
        // and so does a stacked one of 1920 by 2160.
        if (layout == 2 || layout == 3) w /= 2;
        if (layout == 4 || layout == 5) h /= 2;
        context->viewport[0] = 0;
        context->viewport[1] = 0;
        context->viewport[2] = float(w);
        context->viewport[3] = float(h);
    }
}

void _Loader::gpuEval(GPUNode* passNode, std::string* code, uint32_t, uint32_t) {
    if (!passNode || !code || passNode->evaluated) return;
    // Set before anything is emitted, so a second visit adds no second declaration of the
    // variable.
    passNode->evaluated = 1;
    GPUPass* pass = passNode->pass;
    const uint32_t device = pass && pass->owner ? pass->owner->deviceKind : 0;
    const std::string name = passNode->VarName();
    const char* v = name.c_str();
    BindFrame(pass, nullptr);
    const char* sampler = pass && passNode->copy ? pass->AddInput(passNode, this) : nullptr;
    if (!passNode->copy || !sampler) {
        // Without a texture the variable is still declared, as transparent black, so code that
        // refers to it compiles.
        code[2] += device == 1 ? FormatString("  float4 %s = float4( 0, 0, 0, 0 );", v)
                               : FormatString("  vec4 %s = vec4( 0, 0, 0, 0 );", v);
        code[2] += "\n";
        return;
    }
    // The pass needs no test from here on: a sampler that is not null can come from nowhere but
    // pass->AddInput.
    const bool right = (pass->request.viewFlags & 4) != 0;
    const bool convert = LoaderNodeConverts(this, pass, device);
    if (device == 1) {
        code[0] += FormatString("sampler2D %s;\n", sampler);
        code[2] += FormatString("  float4 %s = tex2D( %s, texcoord0 );\n", v, sampler);
    } else {
        code[0] += "uniform sampler2D tex1;\n";
        const int32_t layout = StereoLayout();
        // Halving the coordinate and adding 0 or 0.5 picks one eye's half: for the right eye, x
        // from 0 to 1 reads 0.5 to 1.
        if (layout == 2 || layout == 3)
            code[2] +=
                FormatString(" vec4 %s = texture2D( tex1, vec2(gl_TexCoord[0].x/2.0+%f,gl_TexCoord[0].y));\n",
                             v, right ? 0.5 : 0.0);
        else if (layout == 4 || layout == 5)
            code[2] +=
                FormatString(" vec4 %s = texture2D( tex1, vec2(gl_TexCoord[0].x,gl_TexCoord[0].y/2.0+%f));\n",
                             v, right ? 0.5 : 0.0);
        else
            code[2] += FormatString(" vec4 %s = texture2D( tex1, gl_TexCoord[0].st );\n", v);
    }
    if (convert) {
        const double b = LoaderNodeFinite(LoaderNodeNumber(this, "blacklevel", 95), 95);
        const double w = LoaderNodeFinite(LoaderNodeNumber(this, "whitelevel", 685), 685);
        const double s = LoaderNodeFinite(LoaderNodeNumber(this, "stockgamma", 0.6f), 0.6f);
        const double c = LoaderNodeFinite(LoaderNodeNumber(this, "convgamma", 1), 1);
        // The curve maps the black level to 0 and the white level to 1. With the defaults,
        // gammascale is 0.002 / 1 / 0.6 = 0.00333, the exponent at black is (95 - 685) * 0.00333 =
        // -1.967, its power of ten is 0.0108, and gain is 1 / 0.9892 = 1.0109. At white the power
        // is 1 and gain - off = 1; at black 0.0108 * 1.0109 - 0.0109 = 0.
        code[2] += FormatString("float gammascale = 0.002 / %f / %f;\n", c, s);
        code[2] +=
            FormatString("float gain = 1.0 / ( 1.0 - pow( 10.0, ( %f - %f ) * gammascale ) );\n", b, w);
        code[2] += "float off = gain - 1.0;\n";
        // The factor 1023 brings a 0 to 1 sample onto the scale of the levels. Alpha is left as
        // sampled.
        for (const char* channel : {"r", "g", "b"})
            code[2] +=
                FormatString(" %s.%s = pow( 10.0, ( %s.%s * 1023.0 - %f ) * gammascale ) * gain - off;\n", v,
                             channel, v, channel, w);
    }
    code[2] += "\n";
}

// True when the whole frame is shown without log conversion; without a pass the answer is false.
// It shares LoaderNodeConverts with gpuEval, so a new change to the sampled values there needs a
// matching test here.
bool _Loader::gpuKeepsPicture(GPUNode* passNode) {
    GPUPass* pass = passNode ? passNode->pass : nullptr;
    const uint32_t device = pass && pass->owner ? pass->owner->deviceKind : 0;
    return pass && !LoaderNodeHalfFrame(StereoLayout()) && !LoaderNodeConverts(this, pass, device);
}
