// The compiled form of a graph: what the engine's instance bookkeeping needs of it.
#include "graph/GPULib.h"

#include "graph/RenderNode.h"

GPULib::GPULib(RenderSystem* system) : renderSystem(system) {}

GPULib::~GPULib() = default;

void GPULib::ClearVersionOverride() {
    std::scoped_lock guard(lock);
    versionOverride = -1;
}
