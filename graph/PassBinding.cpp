// Drawing a pass: the cached frames of its loader inputs bound as textures, the pass drawn into
// a pooled target, and the frame cache told when the passes no longer need their frames.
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
    void* data = nullptr;
    RenderTexture* cached = nullptr;
    uint64_t size = 0;
    int32_t asked = 0, recorded = 0;
    if (!cache->LockFile(source->serial, &data, &cached, &size, &asked, &recorded)) {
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
    cache->UnlockFile(source->serial);
    return copied;
}

void PassBindingClearScales(RenderPicture* target) {
    if (!target->material) return;
    std::fill(std::begin(target->material->furtherWords), std::end(target->material->furtherWords), 0);
}

} // namespace

int32_t GPULib::BindInputs(GPUPass* pass, PassBindings* table, RenderRequest* request) {
    if (!pass) return 2;
    pass->SetUniforms();
    if (pass->inputs.empty()) return 3;
    const size_t count = std::min(pass->inputs.size(), size_t(GPUPass::kMaxInputs));
    for (size_t h = 0; h < count; ++h)
        pass->samplerNames[h].clear();
    int32_t worst = 0;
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
        if (t == kMediaReady && input->images[0].width && input->images[0].height) {
            TextureDesc desc = input->images[0];
            if (desc.bitsPerChannel == 10) {
                desc.bitsPerChannel = 16;
                desc.pixelType = 0;
            }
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
    RenderPicture* target = pass->target;
    if (!target || !target->texture || target->texture->desc.width != uint32_t(width) ||
        target->texture->desc.height != uint32_t(height)) {
        if (target && renderSystem) Picture2ReleaseRoll(renderSystem, target);
        pass->target = target = nullptr;
        TextureDesc desc;
        desc.width = uint32_t(width);
        desc.height = uint32_t(height);
        desc.channels = 4;
        desc.pixelType = 1;
        desc.bitsPerChannel = 16;
        desc.usage = pass->mipmap ? 33 : 1;
        RenderPicture* first = pass->inputPictures[0];
        if (!Float16RenderingEnabled() && first && first->texture) {
            desc.pixelType = first->texture->desc.pixelType;
            desc.bitsPerChannel = first->texture->desc.bitsPerChannel;
        }
        target = renderSystem ? Picture2CreateRoll(renderSystem, desc) : nullptr;
        if (!target) {
            LogPrintf(1, "WARNING: gpuPic create failed\n");
            LogPrintf(1, "WARNING: gpuPic nullptr\n");
            return nullptr;
        }
        target->position[0] = target->position[1] = 0;
        pass->target = target;
    }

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

    target->SetShader(nullptr);
    for (int unit = 0; unit < GPUPass::kMaxInputs; ++unit)
        target->SetTexture(unit, nullptr);
    target->SetTexture(0, target->texture);
    if (target->material) target->material->blendCode = 13;
    PassBindingClearScales(target);
    return target;
}

void GPULib::UnlockFrames() {
    FileCache* cache = renderSystem ? renderSystem->frameCache : nullptr;
    if (!cache) return;
    std::scoped_lock guard(lock);
    for (GPUPass* pass : passes)
        if (pass->cacheId) cache->ReleaseCacheId(pass->cacheId);
}
