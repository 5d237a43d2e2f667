// Drawing a pass: the cached frames of its loader inputs bound as textures, the pass drawn into
// a pooled target (or, for a pass that would only copy its one frame, the frame copied straight
// into the target), and the frame cache told when the passes no longer need their frames.
#include "graph/GPULib.h"

#include "RenderDevices/RDevice_OpenGL/DeviceSettings.h"
#include "engine/MediaSource.h"
#include "engine/RenderPicture.h"
#include "graph/NodeKinds.h"
#include "graph/RenderLib.h"
#include "media/cache/base/FileCache.h"
#include "platform/Log.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

int32_t g_BindInputsWaitMs = 30000;

namespace {

// The pause between two polls of a frame that is still loading.
constexpr uint32_t kPassBindingPollMs = 5;

// Polls the source until the frame is no longer loading, waiting on the cache's ready signal
// between polls; a frame still loading at the limit is logged and counts as loading.
int PassBindingWaitForFrame(MediaSource* source) {
    FileCache* cache = source->Cache();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_BindInputsWaitMs);
    for (;;) {
        const int answer = source->Poll();
        if (answer != kMediaPending) return answer;
        if (std::chrono::steady_clock::now() >= limit) {
            LogPrintf(2, "ERROR: frame '%s' was not ready within %d ms\n", source->name.c_str(),
                      g_BindInputsWaitMs);
            return kMediaPending;
        }
        cache->WaitForReady(kPassBindingPollMs);
    }
}

bool PassBindingDescribed(const TextureDesc& d) {
    return d.width != 0 && d.height != 0 && d.channels != 0 && d.bitsPerChannel != 0;
}

// Copies the locked frame of the source into the input's picture; false when nothing was copied.
bool PassBindingUpload(GPUPass* pass, PassInput* input, MediaSource* source, RenderRequest* request) {
    FileCache* cache = source->Cache();
    const uint64_t serial = source->serial; // read once: the lock and the unlock name one entry
    void* data = nullptr;
    RenderTexture* cached = nullptr;
    uint64_t size = 0;
    int32_t asked = 0, recorded = 0;
    if (!cache->LockFile(serial, &data, &cached, &size, &asked, &recorded)) {
        LogPrintf(1, "WARNING: : filelock failed\n");
        return false;
    }
    if (asked != recorded && request) request->exactFrame = 0;
    bool copied = false;
    if (input->pictures.size() != 1) {
        LogPrintf(2, "ERROR: texture count mismatch\n");
    } else if (RenderPicture* picture = input->pictures[0]; !picture) {
        LogPrintf(2, "FAILED: gpupic null\n");
    } else if (!picture->texture) {
        LogPrintf(2, "ERROR: texture missing\n");
    } else if (!cached) {
        if (pass->mode == 0) LogPrintf(2, "FAILED: syspic null\n");
    } else {
        copied = cached->CopyTo(picture->texture);
    }
    cache->UnlockFile(serial);
    return copied;
}

void PassBindingClearScales(RenderPicture* target) {
    if (!target->material) return;
    std::fill(std::begin(target->material->furtherWords), std::end(target->material->furtherWords), 0);
}

// The pass's target for a viewport of width x height: the one held while its texture has that
// size, else one from the pool (16-bit half floats, or the format of the input's texture while
// 16-bit rendering is off). Null after the warnings when none can be made.
RenderPicture* PassBindingTarget(RenderSystem* system, GPUPass* pass, uint32_t width, uint32_t height,
                                 const TextureDesc* input) {
    RenderPicture* target = pass->target;
    if (target && target->texture && target->texture->desc.width == width &&
        target->texture->desc.height == height)
        return target;
    if (target && system) Picture2ReleaseRoll(system, target);
    pass->target = nullptr;
    pass->directFile.clear(); // a new target holds no frame
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.channels = 4;
    desc.pixelType = 1;
    desc.bitsPerChannel = 16;
    desc.usage = pass->mipmap ? 33 : 1;
    if (!Float16RenderingEnabled() && input) {
        desc.pixelType = input->pixelType;
        desc.bitsPerChannel = input->bitsPerChannel;
    }
    target = system ? Picture2CreateRoll(system, desc) : nullptr;
    if (!target) {
        LogPrintf(1, "WARNING: gpuPic create failed\n");
        LogPrintf(1, "WARNING: gpuPic nullptr\n");
        return nullptr;
    }
    target->position[0] = target->position[1] = 0;
    pass->target = target;
    return target;
}

// The target as a picture to draw: no shader, its own texture alone, blending for display.
void PassBindingShowable(RenderPicture* target) {
    target->SetShader(nullptr);
    for (int unit = 0; unit < GPUPass::kMaxInputs; ++unit)
        target->SetTexture(unit, nullptr);
    target->SetTexture(0, target->texture);
    if (target->material) target->material->blendCode = 13;
    PassBindingClearScales(target);
}

// For a pass that only copies its one loader's frame (GPUPass::CopiesInput): the frame goes
// straight from the cache into the pass's target, which then holds the texels the pass would
// have drawn there. That needs the frame to fill the pass, the cache to hold it in main memory
// at the target's size, and the target to store it as the input's texture (of the description
// desc) would. False when any of it fails; the input is then bound as usual.
bool PassBindingDirect(RenderSystem* system, GPUPass* pass, PassInput* input, MediaSource* source,
                       const TextureDesc& desc, RenderRequest* request) {
    if (int64_t(desc.width) != pass->width || int64_t(desc.height) != pass->height) return false;
    RenderPicture* target = PassBindingTarget(system, pass, desc.width, desc.height, &desc);
    if (!target || !target->texture || !target->texture->deviceTexture) return false;
    if (pass->directFile.empty() ||
        RenderLibNameCompare(pass->directFile.c_str(), source->name.c_str()) != 0) {
        FileCache* cache = source->Cache();
        const uint64_t serial = source->serial; // read once: the lock and the unlock name one entry
        void* data = nullptr;
        RenderTexture* cached = nullptr;
        uint64_t size = 0;
        int32_t asked = 0, recorded = 0;
        if (!cache->LockFile(serial, &data, &cached, &size, &asked, &recorded)) return false;
        const bool fits = cached && cached->deviceTexture &&
                          target->texture->deviceTexture->StoresCopyAsTexture(
                              cached->deviceTexture, desc.bitsPerChannel, desc.channels, desc.pixelType);
        if (fits) {
            if (asked != recorded && request) request->exactFrame = 0;
            cached->CopyTo(target->texture);
            pass->directFile = source->name;
        }
        cache->UnlockFile(serial);
        if (!fits) return false;
    }
    // The input's own texture is not needed while the target takes the frames.
    for (RenderPicture* picture : input->pictures)
        system->ReleaseRenderPicture(picture);
    input->pictures.clear();
    input->fileName.clear();
    PassBindingShowable(target);
    return true;
}

} // namespace

int32_t GPULib::BindInputs(GPUPass* pass, PassBindings* table, RenderRequest* request) {
    if (!pass) return 2;
    pass->directBound = 0;
    pass->SetUniforms();
    if (pass->inputs.empty()) return 3;
    const size_t count = std::min(pass->inputs.size(), size_t(GPUPass::kMaxInputs));
    for (size_t h = 0; h < count; ++h)
        pass->samplerNames[h].clear();
    int32_t worst = 0;
    const bool direct = request && request->directInput && renderSystem && pass->CopiesInput();
    for (size_t h = 0; h < count; ++h) {
        PassInput* input = pass->inputs[h];
        auto* loader = dynamic_cast<_Loader*>(input->source);
        if (!loader) continue; // another kind's input keeps its picture
        MediaSource* source = loader->mediaSource;
        int t = kMediaFailed;
        if (source && source->serial && source->Cache()) {
            if (request && (request->kind & 8))
                t = source->Poll();
            else
                t = PassBindingWaitForFrame(source);
        }
        bool changed = false;
        if (t == kMediaReady) {
            changed = input->fileName.empty() ||
                      RenderLibNameCompare(input->fileName.c_str(), source->name.c_str()) != 0;
            input->fileName = source->name;
            source->GetInfo(&input->images[0], &input->images[1]);
            if (!PassBindingDescribed(input->images[1])) {
                LogPrintf(1, "WARNING: RenderStart Image error, %d %d %d %d\n", int(input->images[0].width),
                          int(input->images[0].height), int(input->images[0].channels),
                          int(input->images[0].bitsPerChannel));
                t = kMediaFailed;
            }
        }
        worst = std::max(worst, int32_t(t));
        const bool described = t == kMediaReady && input->images[0].width && input->images[0].height;
        TextureDesc desc = input->images[0];
        if (desc.bitsPerChannel == 10) {
            desc.bitsPerChannel = 16;
            desc.pixelType = 0;
        }
        if (described && direct && PassBindingDirect(renderSystem, pass, input, source, desc, request)) {
            pass->directBound = 1;
        } else if (described) {
            const bool differs =
                std::any_of(input->pictures.begin(), input->pictures.end(), [&](RenderPicture* p) {
                    const TextureDesc* held = p && p->texture ? &p->texture->desc : nullptr;
                    return !held || held->width != desc.width || held->height != desc.height ||
                           held->bitsPerChannel != desc.bitsPerChannel || held->pixelType != desc.pixelType;
                });
            if (differs) {
                for (RenderPicture* picture : input->pictures)
                    renderSystem->ReleaseRenderPicture(picture);
                input->pictures.clear();
            }
            if (input->pictures.empty()) {
                desc.usage = 2;
                if (RenderPicture* picture =
                        renderSystem ? renderSystem->CreateRenderPicture(desc) : nullptr) {
                    picture->position[0] = picture->position[1] = 0;
                    input->pictures.push_back(picture);
                }
                // A new picture holds nothing yet, whatever file the input showed before.
                changed = true;
            }
            // A frame that could not be copied is tried again at the next bind.
            if (changed && !PassBindingUpload(pass, input, source, request)) input->fileName.clear();
        }
        pass->inputPictures[h] = input->pictures.empty() ? nullptr : input->pictures[0];
        if (pass->inputPictures[h]) pass->samplerNames[h] = input->samplerName;
    }
    pass->program = pass->compiledProgram;
    if (table) {
        table->program = pass->program;
        for (int h = 0; h < GPUPass::kMaxInputs; ++h) {
            table->pictures[h] = pass->inputPictures[h];
            table->samplerNames[h] = pass->samplerNames[h];
        }
    }
    return worst;
}

RenderPicture* GPULib::RenderPass(GPUPass* pass) {
    if (!pass) return nullptr;
    const double width = std::floor(std::max(0.0f, pass->viewport[2] - pass->viewport[0]) + 0.5);
    const double height = std::floor(std::max(0.0f, pass->viewport[3] - pass->viewport[1]) + 0.5);
    if (width <= 0 || height < 1) return pass->target;
    RenderPicture* first = pass->inputPictures[0];
    RenderPicture* target = PassBindingTarget(renderSystem, pass, uint32_t(width), uint32_t(height),
                                              first && first->texture ? &first->texture->desc : nullptr);
    if (!target) return nullptr;
    pass->directFile.clear(); // drawn over below

    target->SetShader(nullptr);
    target->SetTexture(0, nullptr);
    target->pivot[0] = target->pivot[1] = 0;
    target->scale[0] = target->scale[1] = 1;
    if (target->material) target->material->blendCode = 12;
    PassBindingClearScales(target);
    target->SetShader(pass->program);
    for (int unit = 0; unit < GPUPass::kMaxInputs; ++unit)
        if (RenderPicture* input = pass->inputPictures[unit]) target->SetTexture(unit, input->texture);

    if (!target->BeginTarget()) {
        LogPrintf(1, "WARNING: pass targetBegin failed\n");
    } else {
        target->DrawFull();
        if (pass->nodes.size() == 2)
            for (GPUNode* node : pass->nodes)
                if (node->copy && (node->copy->flags & 32)) node->copy->gpuRenderTime();
        target->EndTarget();
        if (pass->mipmap) target->texture->BuildMipmaps();
        ++pass->draws;
    }

    PassBindingShowable(target);
    return target;
}

void GPULib::UnlockFrames(bool dropPassed) {
    FileCache* cache = renderSystem ? renderSystem->frameCache : nullptr;
    if (!cache) return;
    std::scoped_lock guard(lock);
    for (GPUPass* pass : passes) {
        if (!pass->cacheId) continue;
        if (dropPassed)
            cache->ReleaseCacheIdAndFrames(pass->cacheId);
        else
            cache->ReleaseCacheId(pass->cacheId);
    }
}
