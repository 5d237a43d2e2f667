#pragma once
// The compiled GPU form of one graph for one render instance: its passes, the version it shows of
// every clip and the frame rate and time it was compiled for. Made by RenderLib::NewGPULib on the
// engine's render system, freed by RenderLib::FreeGPULib.
//
// This holds what the engine's instance bookkeeping touches; the passes, their building and
// drawing join it with the pass generator.
//
// Ownership: a GPULib owns its version curve and its label.
// Threads: under the engine lock; its own lock guards its pass lists.
#include "platform/Locked.h"

#include <cstdint>
#include <memory>
#include <string>

class AnimCurve;
class RenderSystem;

class GPULib {
public:
    explicit GPULib(RenderSystem* system);
    ~GPULib();
    GPULib(const GPULib&) = delete;
    GPULib& operator=(const GPULib&) = delete;

    // No version override any more: the version curve (or each stack's own selection) decides.
    void ClearVersionOverride();

    uint8_t needsBuild = 1;
    RenderSystem* renderSystem = nullptr;
    float time = 0.0f;
    float rate = 24.0f;
    std::string label; // empty: none
    int32_t clipCounter = 0;
    int32_t clipIndex = 0;
    std::unique_ptr<AnimCurve> versionCurve; // null: none
    int32_t versionOverride = -1;            // -1: none
    uint32_t sourceParam = 0;
    CritSec lock;
};
