// The render step: one frame of the first output of the first active queue per call. The first
// call of an output sets it up (pipelines, writers, target); each later call renders the frame
// through the step's viewer and hands it to the composition, or writes or copies the proxy files
// of the frame; after the last frame the output closes and the queue ends.
#include "render/RenderStep.h"

#include "RenderDevices/LowLevel2/Files.h"
#include "RenderDevices/LowLevel2/PathStrings.h"
#include "engine/AudioClip.h"
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "engine/RenderPicture.h"
#include "engine/RenderSystem.h"
#include "graph/GPULib.h"
#include "graph/GraphLib.h"
#include "graph/NodeKinds.h"
#include "graph/RenderLib.h"
#include "graph/RenderNode.h"
#include "graph/TrackNodes.h"
#include "graph/Tracks.h"
#include "media/cache/base/FileCache.h"
#include "media/formats/output/OutputWriter.h"
#include "platform/Log.h"
#include "platform/LoopClock.h"
#include "project/ProjectOperations.h"
#include "project/ProjectServices.h"
#include "render/FitAspectRect.h"
#include "render/PicturePlacement.h"
#include "render/QueueControls.h"
#include "render/RenderQueueHost.h"
#include "script/util/Defrag.h"
#include "script/util/NativePath.h"
#include "script/util/SaveTarget.h"
#include "script/util/UtilOps.h"
#include "settings/ConfigKeys.h"
#include "views/PlayerHost.h"
#include "views/layout/PlayerLayout.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

// ---- Rules of the set-up ----

int32_t QueueStereoCode(int32_t stereoMode) {
    static const int32_t kCodes[] = {0, 1, 3, 4, 10, 11, 6, 7, 2, 8, 9};
    return stereoMode >= 0 && stereoMode < 11 ? kCodes[stereoMode] : 0;
}

void QueueFrameSize(int32_t sourceWidth, int32_t sourceHeight, int32_t width, int32_t height,
                    int32_t alignment, int32_t* outWidth, int32_t* outHeight) {
    int64_t w = width, h = height;
    if (width < 0) {
        w = int64_t(sourceWidth) * -width / 100;
        h = int64_t(sourceHeight) * -width / 100;
    }
    if (w == 0) w = sourceWidth;
    if (h == 0) h = sourceHeight;
    if (w != 0 && h != 0) {
        double aspect = double(w) / double(h);
        if (aspect < 0.00001) aspect = 1.0;
        const int64_t a = std::max(alignment, 1);
        int64_t alignedWidth = (w + a - 1) / a * a;
        int64_t alignedHeight = int64_t(std::floor(double(w) / aspect + 0.5));
        if (alignedHeight < h) alignedHeight += (h - alignedHeight + a - 1) / a * a;
        w = std::max(alignedWidth, a);
        h = std::max(alignedHeight, a);
    }
    *outWidth = int32_t(std::clamp<int64_t>(w, INT32_MIN, INT32_MAX));
    *outHeight = int32_t(std::clamp<int64_t>(h, INT32_MIN, INT32_MAX));
}

namespace {

// Where the file name starts (after the last separator).
size_t StepFileNameStart(const std::string& path) {
    const size_t cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? 0 : cut + 1;
}

// The extension dot of the file name; npos when the file name has none (a folder's dot does not
// count).
size_t StepExtensionDot(const std::string& path) {
    const size_t dot = path.rfind('.');
    return dot != std::string::npos && dot >= StepFileNameStart(path) ? dot : std::string::npos;
}

} // namespace

std::string QueueEyeFileName(const std::string& path, int32_t eye, bool sequence) {
    const char* side = eye == 0 ? "_left" : "_right";
    std::string name = path;
    if (sequence) {
        const size_t hash = name.rfind('#');
        // "shot_#" becomes "shot_left_#", "shot#" becomes "shot_left_#".
        if (hash != std::string::npos && hash >= StepFileNameStart(name))
            name.replace(hash, 1, std::string(hash > 0 && name[hash - 1] == '_' ? side + 1 : side) + "_#");
        else
            name += side;
        return name;
    }
    const size_t dot = StepExtensionDot(name);
    if (dot == std::string::npos) return name + side;
    name.insert(dot, side);
    return name;
}

std::string QueueWavFileName(const std::string& path) {
    const size_t dot = StepExtensionDot(path);
    if (dot == std::string::npos) return path + ".wav";
    return path.substr(0, dot + 1) + "wav";
}

ImageInfo QueueMappedImage(const TextureLock& lock, void* pixels, uint32_t width, uint32_t height) {
    ImageInfo image;
    image.data = pixels;
    image.rowBytes = int32_t(lock.rowPitch);
    // The device may allocate more than was asked for: the picture is the size asked for.
    image.width = std::min(uint32_t(std::max(lock.width, 0)), width);
    image.height = std::min(uint32_t(std::max(lock.height, 0)), height);
    image.depth = lock.bitsPerChannel;
    image.channels = uint16_t(lock.channels);
    // The mapping's sample kinds (0 integer, 1 half float, 2 float) as the writers name them.
    image.kind = lock.kind == 1 ? kSampleHalf : lock.kind == 2 ? kSampleFloat : kSampleUnsigned;
    // The channel order the mapping reports (blue first for the OpenGL device's 8-bit textures,
    // red first for its half-float ones): the writers convert from either, so the pixels are
    // handed over as they lie.
    const uint32_t order = lock.layoutCode & kLayoutChannelOrderMask;
    image.layout = kLayoutTopFirst | (order ? order : kLayoutRedFirst);
    return image;
}

bool QueueProxyPathInside(const std::string& path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

// ---- The step's viewer ----

namespace {

struct StepViewerState {
    layoutViewer* viewer = nullptr; // kept until the process ends
    _Queue3Out* bound = nullptr;
};

StepViewerState& StepViewer() {
    static StepViewerState state;
    return state;
}

// Gives the pictures of the bound output back to its library and forgets its pipelines.
void StepDropPictures(layoutViewer* viewer) {
    ViewerRenders* r = viewer ? viewer->renders.get() : nullptr;
    if (!r) return;
    RenderLib* library = viewer->renderEngine;
    for (int32_t slot = 0; slot < 4; ++slot) {
        TheViewerEngine().ReleasePicture(library, r->current[slot]);
        TheViewerEngine().ReleasePicture(library, r->pending[slot]);
        r->current[slot] = r->pending[slot] = nullptr;
        r->currentFrame[slot] = r->pendingFrame[slot] = -1;
        if (r->black[slot]) TheViewerEngine().FreeBlackPicture(r->black[slot]);
        r->black[slot] = nullptr;
        r->main[slot] = nullptr;
        r->result[slot].reset();
        r->ready[slot] = 0;
        r->frameQueue[slot].assign(1, 0);
    }
    for (int32_t slot = 0; slot < 4; ++slot)
        viewer->ReleaseShader(slot);
}

} // namespace

layoutViewer* RenderStepViewer() {
    return StepViewer().viewer;
}

_Queue3Out* RenderStepViewerOutput() {
    return StepViewer().bound;
}

layoutViewer* BindRenderStepViewer(_Queue3Out* output, RenderLib* library) {
    StepViewerState& state = StepViewer();
    if (!state.viewer) {
        state.viewer = new layoutViewer(nullptr, "render");
        state.viewer->renderEngine = library;
    }
    if (state.bound != output || state.viewer->renderEngine != library) {
        StepDropPictures(state.viewer);
        state.viewer->renderEngine = library;
        state.bound = output;
    }
    if (output)
        for (int32_t slot = 0; slot < 4; ++slot)
            state.viewer->renders->main[slot] = output->pipelines[slot];
    return state.viewer;
}

void UnbindRenderStepViewer(_Queue3Out* output) {
    StepViewerState& state = StepViewer();
    if (!output || state.bound != output) return;
    StepDropPictures(state.viewer);
    state.bound = nullptr;
}

bool RenderLayoutFrame(ViewerRenders* renders, RenderLib* library, int32_t frame, double fps,
                       int32_t stereoCode, int32_t stereoView, int32_t eyes, int32_t inputs) {
    if (!renders) return false;
    if (!FetchViewerFrame(renders, library, frame, fps, stereoCode, stereoView, eyes, inputs)) return false;
    // A promotion of a picture still loading (or of an older frame) is not this frame yet.
    for (int32_t eye = 0; eye < std::min(eyes, 2); ++eye)
        for (int32_t input = 0; input < std::min(inputs, 2); ++input) {
            const int32_t slot = eye * 2 + input;
            if (!renders->main[slot]) continue;
            const FrameResult* result = renders->result[slot].get();
            if (result && result->state == 3) continue; // nothing to bind: drawn as empty
            if (!renders->current[slot] || renders->currentFrame[slot] != frame) return false;
        }
    return true;
}

// ---- Set-up, export and close ----

int32_t _Queue3Out::FirstFrame() const {
    return frameStartSet ? frameStart : queue ? queue->startFrame : 0;
}

int32_t _Queue3Out::LastFrame() const {
    return frameEndSet ? frameEnd : (queue ? queue->endFrame : 0) - 1;
}

namespace {

// The first proxy file of pipeline 0 at the current frame (input 0, mask 0); empty when none.
std::string StepFirstProxyName(_Queue3Out* output) {
    _Queue3* queue = output->queue;
    if (!queue || !output->pipelines[0]) return {};
    std::vector<std::string> names, proxies;
    RenderFrameSources(queue->renderLibrary, output->pipelines[0], output->targetProxyLevel,
                       output->currentFrame, &names, &proxies);
    return proxies.empty() ? std::string() : proxies.front();
}

} // namespace

void _Queue3Out::StartExport(int32_t eye, int32_t stream) {
    const int32_t slot = 2 * eye + stream;
    if (slot < 0 || slot > 3 || writers[slot] || !queue) return;
    const bool sequence = interfaceKind == kQueueSequence;
    // A rate that is not above 0 would divide by zero in the time code and the audio share.
    if (!(frameRate > 0.0) || !std::isfinite(frameRate)) {
        LogPrintf(2, "ERROR: Output '%s' has no valid frame rate (%g)\n", name.c_str(), frameRate);
        exportFailed = true;
        return;
    }
    int32_t w = 0, h = 0;
    QueueFrameSize(queue->sourceWidth, queue->sourceHeight, width, height, sequence ? 1 : 8, &w, &h);

    if (fileName.empty()) {
        if (derivedName)
            fileName = StepFirstProxyName(this);
        else
            UpdateDefaultFilename();
    }
    std::string path;
    if (!FullPathName(fileName.c_str(), path, 400) || path.empty()) {
        LogPrintf(2, "ERROR: Couldn't form the full path of '%s'\n", fileName.c_str());
        exportFailed = true;
        return;
    }
    CreateFolders(path.c_str(), false);

    const bool deep = sequence && format == 5;
    const int32_t writerBits = deep ? 16 : bits;
    frameWidth = w;
    frameHeight = h;
    int32_t descWidth = w, descHeight = h;
    double rate = frameRate;
    switch (stereoMode) {
    case 2: // Horizontal
        descWidth *= 2;
        break;
    case 3: // Vertical
        descHeight *= 2;
        break;
    case 4: // Flickerx2
        rate *= 2.0;
        break;
    case 5: // Dualstream
        path = QueueEyeFileName(path, eye, sequence);
        break;
    default:
        break;
    }

    LogPrintf(0, "Start exporting to '%s'\n", path.c_str());
    auto* writer = new OutputWriter(path.c_str());
    writers[slot] = writer;
    writer->SetFormat(descWidth, descHeight, rate, "tempoutname", 4, writerBits);
    writer->quality = 95;
    writer->memoryMode = 0;
    if (interfaceKind == kQueueQuicktime)
        writer->SetCodec(codecNames[kQueueQuicktime].c_str(), float(quality), keyFrames);
    else
        writer->SetDefaultCodec(float(quality), keyFrames);
    writer->OpenOutput();
    if (queue->audio.clip) {
        if (processAudio)
            writer->SetAudioFormat(int32_t(queue->audio.clip->GetRate()),
                                   int32_t(queue->audio.clip->GetChannels()),
                                   int32_t(queue->audio.clip->GetBits()));
        if (saveRawAudio) writer->SetAudioFileName(QueueWavFileName(path).c_str());
    }
    writer->Start();

    if (slot != 0 || !renderSystem) return;
    TextureDesc desc;
    desc.width = uint32_t(std::max(descWidth, 0));
    desc.height = uint32_t(std::max(descHeight, 0));
    desc.channels = 4;
    desc.bitsPerChannel = uint32_t(deep ? 16 : 8);
    desc.pixelType = deep ? 1 : 0; // half floats, which the DPX writer takes for 16 bits
    desc.usage = kTextureUsageCpu;
    // The device takes any size without complaint and draws nothing beyond its largest texture.
    const int32_t largest = renderSystem->device ? renderSystem->device->MaxTextureSize() : 0;
    const bool fits = largest <= 0 || (desc.width <= uint32_t(largest) && desc.height <= uint32_t(largest));
    readback = fits ? renderSystem->CreateTexture(desc) : nullptr;
    desc.usage = kTextureUsageOffscreenTarget;
    renderTarget = fits ? renderSystem->CreateRenderPicture(desc) : nullptr;
    // A target the device cannot make (beyond its texture size) would run every frame with
    // nothing to write: the output ends now.
    if (!renderTarget || !renderTarget->texture || !renderTarget->texture->deviceTexture || !readback ||
        !readback->deviceTexture) {
        LogPrintf(0, "FATAL ERROR: RENDERTARGET failed\n");
        RenderHost().ShowError("FATAL ERROR: RENDERTARGET failed\n", 0);
        if (renderTarget) renderSystem->ReleaseRenderPicture(renderTarget);
        if (readback) renderSystem->ReleaseTexture(readback);
        renderTarget = nullptr;
        readback = nullptr;
        exportFailed = true;
        return;
    }
    targetWidth = int32_t(desc.width);
    targetHeight = int32_t(desc.height);
    if (renderTarget->material) renderTarget->material->blendCode = 12;
    renderTarget->position[0] = renderTarget->position[1] = 0;
    renderTarget->scale[0] = renderTarget->scale[1] = 1;
    renderTarget->pivot[0] = renderTarget->pivot[1] = 0;
}

void _Queue3Out::CloseOutput() {
    UnbindRenderStepViewer(this);
    if (renderSystem) {
        if (renderTarget) renderSystem->ReleaseRenderPicture(renderTarget);
        if (readback) renderSystem->ReleaseTexture(readback);
    }
    renderTarget = nullptr;
    readback = nullptr;
    bool any = false;
    for (OutputWriter* writer : writers)
        if (writer) {
            writer->Finish();
            any = true;
        }
    if (any) {
        LogPrintf(0, "Waiting video files to close.");
        for (OutputWriter*& writer : writers) {
            if (!writer) continue;
            const LoopStopwatch wait;
            while (!writer->IsDone() && wait.Elapsed() < 5.0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                LogPrintf(0, ".");
            }
            delete writer;
            writer = nullptr;
        }
        LogPrintf(0, "OK\n");
    }
    RenderLib* library = queue ? queue->renderLibrary : nullptr;
    for (RenderInstance*& pipeline : pipelines) {
        if (pipeline) TheViewerEngine().DestroyInstance(library, pipeline);
        pipeline = nullptr;
    }
    exportFailed = false;
}

namespace {

// The project that holds a graph library, and the queue's render library from it.
PlxProject* StepProjectOf(GraphLibB* library, _Queue3* queue) {
    PlxProject* project = library ? Projects().FindProjectOfGraph(library) : nullptr;
    RenderLib* engine = project ? Projects().RenderEngine(project) : nullptr;
    if (!engine && library) engine = GetLibRenderLib(library);
    queue->renderLibrary = engine;
    return project;
}

RenderInstance* StepPipeline(_Queue3* queue, GraphLibB* library, BaseNode* root) {
    return TheViewerEngine().CreateInstance(queue->renderLibrary, library, nullptr, root, 3, 0, nullptr);
}

// Sets the output up from its queue's source; the project found (null when none).
PlxProject* StepSetup(_Queue3Out* output, RenderSystem* renderSystem) {
    _Queue3* queue = output->queue;
    ThePlayerHost().FlushCaches(false);
    LogPrintf(0, "Render queue generating setup\n");
    output->renderSystem = renderSystem;
    PlxProject* project = nullptr;
    GraphLibB* library = nullptr;
    bool found = false;
    if (queue->sourceItem && RenderHost().RenderItemLibrary(queue->sourceItem, &library)) {
        found = true;
        if (!library) {
            LogPrintf(2, "ERROR: reference not found\n");
        } else {
            project = StepProjectOf(library, queue);
            BaseGraph* graph = library->mainGraph;
            _TrackM* track = graph ? GraphTrackAt(graph, 0) : nullptr;
            if (track) {
                for (RenderInstance*& pipeline : output->pipelines)
                    pipeline = StepPipeline(queue, library, track->node);
                queue->startFrame = 0;
                queue->endFrame = TrackComputeLength(track);
            } else {
                BaseNode* root = Projects().ItemMediaNode(queue->sourceItem);
                const std::string stereo = RenderHost().ItemStereoMode(queue->sourceItem);
                if (stereo.find("::") != std::string::npos || (!stereo.empty() && stereo[0] == '$'))
                    queue->stereoSource = true;
                output->pipelines[0] = StepPipeline(queue, library, root);
                if (queue->stereoSource) output->pipelines[2] = StepPipeline(queue, library, root);
                queue->startFrame = 0;
                queue->endFrame = output->pipelines[0] ? output->pipelines[0]->GetLength() : 0;
            }
        }
    } else if (queue->sourceNode) {
        found = true;
        auto* node = static_cast<RenderNode*>(queue->sourceNode);
        library = node->node ? GetNodeLibB(node->node) : nullptr;
        project = StepProjectOf(library, queue);
        const int32_t eyes = output->stereoMode != 0 ? 2 : 1;
        for (int32_t eye = 0; eye < eyes; ++eye)
            for (int32_t input = 0; input < 2; ++input)
                output->pipelines[2 * eye + input] = StepPipeline(queue, library, node->node);
        if (dynamic_cast<_Clip*>(node)) {
            queue->startFrame = int32_t(NodeGetValueAt(node, kClipParamIn));
            queue->endFrame = int32_t(NodeGetValueAt(node, kClipParamOut));
        } else if (auto* track = dynamic_cast<_TrackM*>(node)) {
            queue->startFrame = 0;
            queue->endFrame = TrackComputeLength(track);
            if (project) output->frameRate = float(Projects().FPS(project));
            int32_t loopStart = 0;
            if (output->burnLoop) {
                double in = -1, out = 0;
                ProjectOps().GetPlayPosition(PP_InPoint, &in);
                ProjectOps().GetPlayPosition(PP_OutPoint, &out);
                if (in >= 0) queue->startFrame = loopStart = int32_t(in);
                if (out > 0) queue->endFrame = int32_t(out);
            }
            if (queue->audio.clip && project)
                queue->SeekSourceAudio(loopStart, RenderHost().NodeAudioSlip(project, node),
                                       output->frameRate);
        }
    }
    if (!found) LogPrintf(2, "FAILED: Render source not found\n");

    if (output->pipelines[0]) output->currentFrame = output->FirstFrame();
    if (output->targetProxyLevel == output->sourceProxy) output->sourceProxy = 0;
    const std::string projectName = project ? Projects().ProjectName(project) : std::string();
    for (RenderInstance* pipeline : output->pipelines)
        if (pipeline) {
            pipeline->proxyLevel = output->sourceProxy;
            pipeline->projectName = projectName;
        }
    if (project && !output->derivedName && !output->writers[0] && output->pipelines[0]) {
        Projects().FrameSize(project, &queue->sourceWidth, &queue->sourceHeight);
        output->StartExport(0, 0);
        if (output->stereoMode == 5) output->StartExport(1, 0);
    }
    return project;
}

// Writes the file under a temporary name in its folder (hidden, with the same extension, which
// picks the image writer) and renames it over the target, so that a reader never opens a partial
// proxy.
template <class Write> bool StepWriteReplacing(const std::string& path, int* error, Write&& write) {
    const size_t start = StepFileNameStart(path);
    const std::string temporary = path.substr(0, start) + ".~" + path.substr(start);
    // Proxy folders are shared: a link planted at the proxy's name or at its temporary's is
    // refused, never written through nor quietly replaced.
    std::string nativePath, nativeTemporary;
    if ((ResolveCreatePath(path.c_str(), nativePath) && RefuseLinkAtName(nativePath)) ||
        (ResolveCreatePath(temporary.c_str(), nativeTemporary) && RefuseLinkAtName(nativeTemporary))) {
        *error = ELOOP;
        return false;
    }
    if (!write(temporary)) {
        FileDelete(temporary.c_str());
        return false;
    }
    // rename() replaces the target in one step: a reader sees the old file or the new one.
    std::string from, to;
    if (!ResolveExistingPath(temporary.c_str(), from) || !ResolveCreatePath(path.c_str(), to) ||
        std::rename(NativePath(from.c_str()).c_str(), NativePath(to.c_str()).c_str()) != 0) {
        *error = errno ? errno : EIO;
        FileDelete(temporary.c_str());
        return false;
    }
    return true;
}

void StepDefragProxy(const std::string& path) {
    if (!UseDefragProxy()) return;
    const int result = Defrag(path.c_str());
    LogPrintf(1, "Defrag '%s': %d\n", path.c_str(), result);
}

// The frame's source and proxy files through one pipeline.
void StepFrameFiles(_Queue3Out* output, RenderInstance* pipeline, std::vector<std::string>* sources,
                    std::vector<std::string>* proxies) {
    pipeline->SetTime(float(output->currentFrame), float(output->frameRate));
    RenderFrameSources(output->queue->renderLibrary, pipeline, output->targetProxyLevel, output->currentFrame,
                       sources, proxies);
}

// Whether a copy or render is needed: update mode off, or a proxy missing or older than a source.
bool StepNeedsUpdate(const _Queue3Out* output, const std::vector<std::string>& sources,
                     const std::vector<std::string>& proxies) {
    if (!output->updateMode) return true;
    for (const std::string& proxy : proxies) {
        if (!PathExists(proxy.c_str())) return true;
        for (const std::string& source : sources)
            if (IsFileNewer(source.c_str(), proxy.c_str())) return true;
    }
    return false;
}

// Step 5: the mirror copies the frame's source files to its proxy files.
void StepMirrorFrame(_Queue3Out* output) {
    _Queue3* queue = output->queue;
    const int32_t eyes = queue->stereoSource ? 2 : 1;
    for (int32_t eye = 0; eye < eyes; ++eye)
        for (int32_t input = 0; input < 2; ++input) {
            RenderInstance* pipeline = output->pipelines[2 * eye + input];
            if (!pipeline) continue;
            std::vector<std::string> sources, proxies;
            StepFrameFiles(output, pipeline, &sources, &proxies);
            if (sources.empty() || !StepNeedsUpdate(output, sources, proxies)) continue;
            const std::string& source = sources.front();
            const int64_t size = GetFileLength(source.c_str());
            if (size < 1) continue;
            for (const std::string& proxy : proxies) {
                if (!QueueProxyPathInside(proxy)) {
                    LogPrintf(2, "FAILED: Proxy path '%s' leaves its proxy folder\n", proxy.c_str());
                    continue;
                }
                CreateFolders(proxy.c_str(), false);
            }
            char* bytes = nullptr;
            if (size < 30000000 && ReadBinaryFile(source.c_str(), &bytes, 0) != size) {
                std::free(bytes);
                bytes = nullptr;
            }
            if (size >= 30000000) LogPrintf(0, "Copying file %d bytes\n", int32_t(size));
            for (const std::string& proxy : proxies) {
                if (!QueueProxyPathInside(proxy)) continue;
                int error = 0;
                const bool written = StepWriteReplacing(proxy, &error, [&](const std::string& temporary) {
                    if (size >= 30000000) {
                        std::error_code code;
                        std::filesystem::copy_file(NativePath(source.c_str()), NativePath(temporary.c_str()),
                                                   std::filesystem::copy_options::overwrite_existing, code);
                        error = code.value();
                        return !code;
                    }
                    uint32_t saveError = 0;
                    const bool saved =
                        bytes && fileSave(temporary.c_str(), bytes, uint64_t(size), &saveError);
                    error = int(saveError);
                    return saved;
                });
                if (!written) RenderHost().ShowError(proxy.c_str(), error);
            }
            std::free(bytes);
        }
}

// Step 6 for a proxy output: true when every pipeline's proxy files are up to date.
bool StepProxyFrameUpToDate(_Queue3Out* output, int32_t eyes) {
    bool upToDate = output->updateMode;
    for (int32_t eye = 0; eye < eyes; ++eye)
        for (int32_t input = 0; input < 2; ++input) {
            RenderInstance* pipeline = output->pipelines[2 * eye + input];
            if (!pipeline) continue;
            pipeline->requestFlag = 1;
            std::vector<std::string> sources, proxies;
            StepFrameFiles(output, pipeline, &sources, &proxies);
            if (StepNeedsUpdate(output, sources, proxies)) upToDate = false;
        }
    return upToDate;
}

// Step 7: each rendered picture alone into the target, read back and written to its proxy files.
void StepProxyFrame(_Queue3Out* output, layoutViewer* viewer, int32_t eyes) {
    _Queue3* queue = output->queue;
    ViewerRenders& r = *viewer->renders;
    for (int32_t eye = 0; eye < eyes; ++eye)
        for (int32_t input = 0; input < 2; ++input) {
            const int32_t slot = 2 * eye + input;
            RenderPicture* picture = r.current[slot];
            if (!picture || !picture->texture) continue;
            const int32_t tw = int32_t(picture->texture->desc.width),
                          th = int32_t(picture->texture->desc.height);
            if (!output->writers[0] && (tw > 1 || th > 1)) {
                queue->sourceWidth = tw;
                queue->sourceHeight = th;
                output->StartExport(0, 0);
            }
            RenderPicture* target = output->renderTarget;
            if (!target || !target->BeginTarget()) {
                LogPrintf(2, "FAILED: Proxy render failed\n");
            } else {
                target->texture->Clear(0, 0, 0, 0);
                picture->SetTexture(1, nullptr);
                picture->SetTexture(2, nullptr);
                const FittedRect fit = FitAspectRect(tw, th, output->targetWidth, output->targetHeight);
                const PicturePlacementKeep kept(picture);
                picture->pivot[0] = picture->pivot[1] = 0;
                if (fit.width > 1 || fit.height > 1) {
                    picture->position[0] = float(fit.x);
                    picture->position[1] = float(fit.y);
                    picture->scale[0] = tw > 0 ? float(fit.width) / float(tw) : 1.0f;
                    picture->scale[1] = th > 0 ? float(fit.height) / float(th) : 1.0f;
                }
                picture->Draw();
                target->EndTarget();
            }
            if (!target || !output->readback || !target->texture->CopyTo(output->readback))
                LogPrintf(2, "FAILED: Proxy copy to system memory failed\n");
            LogPrintf(0, "frame %d of [%d .. %d]   (hold Esc on main window to cancel)\n",
                      output->currentFrame, output->FirstFrame(), output->LastFrame());
            TextureLock lock;
            void* pixels = output->readback ? output->readback->WriteStart(&lock, 0) : nullptr;
            if (!pixels) {
                LogPrintf(2, "FAILED: Couldn't lock image for writing.\n");
                continue;
            }
            const ImageInfo image =
                QueueMappedImage(lock, pixels, output->readback->desc.width, output->readback->desc.height);
            std::vector<std::string> sources, proxies;
            if (RenderInstance* pipeline = output->pipelines[slot])
                StepFrameFiles(output, pipeline, &sources, &proxies);
            for (const std::string& proxy : proxies) {
                if (!QueueProxyPathInside(proxy)) {
                    LogPrintf(2, "FAILED: Proxy path '%s' leaves its proxy folder\n", proxy.c_str());
                    continue;
                }
                LogPrintf(0, " write frame '%s'\n", proxy.c_str());
                OutputWriter* writer = output->writers[0];
                CreateFolders(proxy.c_str(), false);
                int error = 0;
                const bool written =
                    writer && StepWriteReplacing(proxy, &error, [&](const std::string& temporary) {
                        return writer->WriteFrameAs(image, temporary.c_str(), &error);
                    });
                if (!written)
                    RenderHost().ShowError(proxy.c_str(), error);
                else
                    StepDefragProxy(proxy);
            }
            output->readback->WriteEnd();
        }
}

// Step 9: closes a finished output and ends its queue.
bool StepEndCheck(QueueControls* controls, _Queue3Out* output) {
    _Queue3* queue = output->queue;
    const bool finished = output->frameEndSet ? output->currentFrame > output->frameEnd
                                              : output->currentFrame >= queue->endFrame;
    if (!finished && !output->exportFailed) return true;
    output->CloseOutput();
    queue->active = false;
    LogPrintf(0, "Render done\n");
    controls->FinishQueue(queue);
    return false;
}

// A frame whose pictures are still being read or decoded: the driver calls again at once (up to
// ten calls a pass, and the main loop does not block while a render runs), and every call polls
// the pipelines anew. Waiting here until the frame cache readies an entry, bounded, leaves the
// processor to the decoders the frame is waiting for.
void StepAwaitFrameCache(RenderLib* library) {
    constexpr uint32_t kCacheWaitMilliseconds = 5;
    if (FileCache* cache = library ? library->GetFrameCache() : nullptr)
        cache->WaitForReady(kCacheWaitMilliseconds);
}

// The source file of a frame whose picture failed for good: a slot in use whose render is done
// with the failed state (the frame cache could not read its file, and has said so). The frame's
// first source file that cannot be found is named, else its first; empty while every slot is
// still loading or shows its frame.
std::string StepFailedSource(_Queue3Out* output, ViewerRenders* renders, int32_t eyes) {
    if (!renders) return {};
    for (int32_t eye = 0; eye < std::min(eyes, 2); ++eye)
        for (int32_t input = 0; input < 2; ++input) {
            const int32_t slot = 2 * eye + input;
            RenderInstance* pipeline = output->pipelines[slot];
            const FrameResult* result = renders->result[slot].get();
            if (!pipeline || !renders->main[slot] || !result || !result->done || result->state != 2) continue;
            std::vector<std::string> sources, proxies;
            StepFrameFiles(output, pipeline, &sources, &proxies);
            for (const std::string& source : sources)
                if (!PathExists(source.c_str())) return source;
            return sources.empty() ? std::string("(unknown)") : sources.front();
        }
    return {};
}

// Ends the output at a frame that cannot be rendered: nothing is written for it, and the reason
// reaches the log, the user and the queue (where the post-render script finds it).
void StepFailFrame(_Queue3Out* output, const std::string& source) {
    char text[1200];
    std::snprintf(text, sizeof text, "Frame %d cannot be rendered: source file '%s' cannot be read",
                  output->currentFrame, source.c_str());
    LogPrintf(2, "ERROR: %s\n", text);
    if (output->queue) output->queue->error = text;
    RenderHost().ShowError(text, 0);
    output->exportFailed = true;
}

// A render reads each frame once, in order, and never comes back to a frame it has passed. The
// frame cache would keep every frame until the application's budget (most of the machine's
// memory) is full, so that each frame decoded into memory never touched before: a page fault for
// each 4 KB page of the picture, which on a busy machine made the decode many times slower than
// the read. Once a frame is written, the pipelines let go of the frames they asked for, and those
// of them that no other user (the player, another render) asked for leave the cache: the next
// frame decodes into the memory they gave back. A frame another user shares stays with it; one
// that left while a source still named it is read again at that source's next poll.
void StepReleasePassedFrames(_Queue3Out* output) {
    RenderLib* library = output->queue ? output->queue->renderLibrary : nullptr;
    if (!library) return;
    for (RenderInstance* pipeline : output->pipelines)
        if (pipeline) library->UnlockInstanceFrames(pipeline, true);
}

void StepAdvance(_Queue3Out* output) {
    ++output->currentFrame;
    ThePlayerHost().Wake();
}

} // namespace

bool QueueControls::Step(Engine2D* engine, RenderSystem* renderSystem) {
    _Queue3* queue = nullptr;
    for (_Queue3* each : queues)
        if (each->active && !each->outputs.empty()) {
            queue = each;
            break;
        }
    _Queue3Out* output = queue ? queue->outputs.front() : nullptr;
    if (!output) {
        LogPrintf(0, "No queue needs to be rendered\n");
        return false;
    }
    DrawContext* context = engine ? engine->Context() : nullptr;
    if (!output->pipelines[0]) {
        StepSetup(output, renderSystem);
        // An output whose source gave no pipeline can never render a frame: it ends here instead
        // of keeping the queue (and the paused project watcher) waiting for good.
        if (!output->pipelines[0]) output->exportFailed = true;
    }
    if (output->exportFailed) return StepEndCheck(this, output);

    for (OutputWriter* writer : output->writers)
        if (writer && !writer->IsReady()) return true;

    layoutViewer* viewer = BindRenderStepViewer(output, queue->renderLibrary);
    const int32_t stereoCode = QueueStereoCode(output->stereoMode);

    if (output->cloning) {
        StepMirrorFrame(output);
        StepAdvance(output);
        return StepEndCheck(this, output);
    }
    int32_t eyes = 1;
    if (output->derivedName && queue->stereoSource) eyes = 2;
    if (output->stereoMode != 0) eyes = 2;
    if (output->derivedName && StepProxyFrameUpToDate(output, eyes)) {
        StepAdvance(output);
        return StepEndCheck(this, output);
    }
    if (!RenderLayoutFrame(viewer->renders.get(), queue->renderLibrary, output->currentFrame,
                           output->frameRate, stereoCode, stereoCode != 0 ? 3 : 0, eyes, 2)) {
        // A frame the cache failed to read never gets ready: retrying it would hold the render
        // (and the paused project watcher) for good.
        const std::string failed = StepFailedSource(output, viewer->renders.get(), eyes);
        if (!failed.empty())
            StepFailFrame(output, failed);
        else
            StepAwaitFrameCache(queue->renderLibrary);
        return StepEndCheck(this, output);
    }

    if (output->derivedName)
        StepProxyFrame(output, viewer, eyes);
    else
        ComposeOutputFrame(this, context, output, viewer);
    StepReleasePassedFrames(output);
    StepAdvance(output);
    return StepEndCheck(this, output);
}
