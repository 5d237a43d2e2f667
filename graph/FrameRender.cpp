// The per-frame request of the render engine: building an instance's GPULib, measuring it,
// binding the frames and drawing the output pass, the uses of the returned picture, and the
// source files of a frame.
#include "engine/RenderPicture.h"
#include "graph/GPULib.h"
#include "graph/RenderLib.h"
#include "media/cache/base/FileCache.h"
#include "platform/Log.h"
#include "project/ProjectServices.h"

#include <algorithm>
#include <mutex>

namespace {

GPUPass* FrameRenderFirstOutput(GPULib* gpu) {
    std::scoped_lock guard(gpu->lock);
    return gpu->outputPasses.empty() ? nullptr : gpu->outputPasses.front();
}

void FrameRenderSetViewport(RenderInstance* instance, GPUPass* pass, float width, float height) {
    const float viewport[4] = {0.0f, 0.0f, width, height};
    std::copy(std::begin(viewport), std::end(viewport), instance->viewport);
    std::copy(std::begin(viewport), std::end(viewport), pass->viewport);
}

} // namespace

RenderPicture* RenderLib::Render(RenderInstance* instance, FrameResult* result, RenderRequest* request) {
    if (!result) return nullptr;
    result->done = 0;
    result->state = 2;
    if (!instance || !instance->root) return nullptr;
    instance->state = 2;
    RenderRequest standIn;
    if (!request) request = &standIn;

    // Build loop: a node kind that finds the pass built for another selection while it is
    // measured asks for a rebuild; the instance can ask for one too.
    GPULib* gpu = nullptr;
    for (int builds = 0;; ++builds) {
        {
            std::scoped_lock guard(lock);
            gpu = instance->gpuLib;
        }
        if (!gpu) {
            // The walk chooses clips and versions at the instance's time, which the measure
            // below checks: built at another time, every measure would ask for a rebuild.
            ShaderBuildContext context;
            context.time = instance->time;
            gpu = GPULib_Create(instance->lib, instance->nodes, instance->root, instance->slotKind,
                                instance->slotIndex, &context,
                                instance->label.empty() ? nullptr : instance->label.c_str(),
                                instance->versionCurve, instance->versionOverride, request);
            if (!gpu) return nullptr;
            gpu->sourceParam = instance->sourceParam;
            std::scoped_lock guard(lock);
            instance->SetGPULib(gpu);
            // Splitting copies the pass nodes and reads the live nodes' slots.
            gpu->BuildPasses();
        }
        gpu->result = nullptr;
        GPUPass* main = gpu->FindPass("MainPass");
        if (!main) break;
        main->request = *request;
        gpu->sourceParam = instance->sourceParam;
        gpu->result = result;
        gpu->SetTime(instance->time, instance->rate);
        gpu->clipCounter = 0;
        main->mode = instance->mode;
        {
            // The measure reads the live graph, which another thread may be editing.
            std::scoped_lock guard(lock);
            main->Measure();
        }
        bool wish = false;
        if (instance->rebuildPending) {
            main->rebuildRequest = instance->rebuildPending;
            wish = true;
        } else {
            wish = main->rebuildRequest != 0;
        }
        if (!wish) break;
        if (builds + 1 >= kMaxRebuilds) {
            LogPrintf(2, "ERROR: rebuild of '%s' does not settle\n", instance->label.c_str());
            break;
        }
        const bool rebuilt = RebuildInstance(instance, instance->versionCurve);
        instance->rebuildPending = 0;
        if (!rebuilt) break; // the picture is held: the main pass keeps asking
    }

    const uint32_t kind = request->kind;
    if (kind == 2 || kind == 16 || kind == 32) {
        if (gpu) gpu->result = nullptr;
        result->done = 1;
        result->state = 1;
        return nullptr;
    }
    if (gpu) gpu->SetTime(instance->time, instance->rate);
    if (gpu && gpu->needsBuild) {
        gpu->ReleasePrograms();
        if (GPUPass* first = FrameRenderFirstOutput(gpu)) {
            first->mode = instance->mode;
            first->request = *request;
            std::scoped_lock guard(lock);
            first->UpdateLinks();
            first->Prepare();
        }
        if (kind & 12) gpu->CompileOutput();
        instance->dirty = 1;
    }

    instance->done = 0;
    bool completed = false;
    if (gpu) {
        GPUPass* shown = instance->outputPass;
        if (shown && shown->target && !instance->dirty) {
            // Nothing changed since the last completed render: the same picture again.
            instance->done = 1;
            instance->state = 1;
            completed = true;
        } else if (GPUPass* pass = FrameRenderFirstOutput(gpu)) {
            instance->lastTime = instance->time;
            pass->mipmap = instance->mipmapTarget;
            pass->mode = instance->mode;
            FrameRenderSetViewport(instance, pass, 640.0f, 480.0f);
            {
                std::scoped_lock guard(lock);
                pass->UpdateLinks();
                pass->Prepare();
            }
            FrameRenderSetViewport(instance, pass, float(pass->width), float(pass->height));

            PassBindings table;
            const int32_t state = gpu->BindInputs(pass, &table, request);
            if (state == 1 && (pass->width <= 0 || pass->height <= 0)) {
                // A frame that got ready while the binding waited for it had no size when the
                // pass was measured.
                std::scoped_lock guard(lock);
                pass->Prepare();
                FrameRenderSetViewport(instance, pass, float(pass->width), float(pass->height));
            }
            if (state == 1) {
                instance->state = 1;
                // A frame bound straight into the target is the picture the pass would draw.
                if (pass->directBound ? pass->target != nullptr : gpu->RenderPass(pass) != nullptr)
                    instance->outputPass = pass;
                completed = true;
            } else {
                instance->state = state;
                if (state == 3) completed = true;
                if (state == 2) {
                    if (request->skipFailed && instance->NextVersion())
                        instance->state = 0; // the consumer asks again for the next version
                    else
                        completed = true;
                }
            }
            if (completed) {
                instance->done = 1;
                instance->dirty = 0;
            }
        }
    }
    if (gpu) gpu->result = nullptr;

    result->done = completed ? 1 : instance->done;
    result->state = instance->state;
    GPUPass* shown = instance->outputPass;
    if (shown && shown->target) {
        std::scoped_lock use(instance->useLock);
        ++instance->useCount;
        return shown->target;
    }
    return nullptr;
}

void RenderLib::ReleaseOutput(RenderInstance* instance) {
    if (!instance) return;
    std::scoped_lock use(instance->useLock);
    --instance->useCount;
}

void RenderLib::DetachOutput(RenderInstance* instance) {
    if (!instance) return;
    {
        std::scoped_lock use(instance->useLock);
        --instance->useCount;
    }
    if (instance->outputPass) instance->outputPass->target = nullptr;
}

void RenderLib::ReleasePicture(RenderPicture* picture) {
    if (picture && renderSystem) Picture2ReleaseRoll(renderSystem, picture);
}

void RenderLib::UnlockInstanceFrames(RenderInstance* instance, bool dropPassed) {
    if (!instance) return;
    std::scoped_lock guard(lock);
    if (instance->gpuLib) instance->gpuLib->UnlockFrames(dropPassed);
}

bool RenderInstance::NextVersion() {
    if (!gpuLib) return false;
    if (!gpuLib->NextVersion()) return false;
    std::scoped_lock guard(gpuLib->lock);
    versionOverride = gpuLib->versionOverride;
    return true;
}

void RenderFrameSources(RenderLib* engine, RenderInstance* instance, int32_t proxyLevel, int32_t frame,
                        std::vector<std::string>* names, std::vector<std::string>* proxyPaths) {
    if (!engine || !instance) return;
    instance->SetTime(float(frame), instance->rate);
    RenderRequest request;
    request.kind = 16;
    request.level = 0;
    request.sourceFlag = instance->requestFlag;
    FrameResult result;
    engine->Render(instance, &result, &request);
    if (result.outputs.empty() || !result.outputs.front()) return;
    const FrameOutput* first = result.outputs.front();
    if (names) names->push_back(first->name);
    FileCache* cache = engine->GetFrameCache();
    if (!cache || !proxyPaths) return;
    PlxProject* project = Projects().ActiveProject();
    const std::string full = Projects().MakeFullPath(project, first->name.c_str());
    const std::string projectName = Projects().ProjectName(project);
    for (const auto& path :
         cache->ListProxyPaths(full.c_str(), uint32_t(std::max(first->frame, 0)), proxyLevel,
                               projectName.empty() ? nullptr : projectName.c_str()))
        if (path) proxyPaths->push_back(*path);
}
