/*
 * Moves state between a parent and a child context by changing just the receiver: time goes down
 * to the child, while bounds and vertex code come back up.
 */
#include "engine/ShaderBuildContext.h"

#include <algorithm>
#include <cmath>

void ShaderBuildContext::Reset() {
    spareWord = 0;
    time = 0;
    words[0] = words[1] = 0;
    boundsSet = false;
    std::fill(std::begin(bounds), std::end(bounds), 0.0f);
    std::fill(std::begin(viewport), std::end(viewport), 0.0f);
    timeScale = 1.0;
    pass = nullptr;
    vertexDeclarations.Clear();
    secondBuffer.Clear();
    vertexBody.Clear();
    vertexShader.Clear();
}

void ShaderBuildContext::InheritTime(const ShaderBuildContext& other) {
    // With an offset of 2 here and the other at time 3, scale 0.5, this gives 3.5; a second call
    // would add 1.5 again.
    time = other.time * other.timeScale + time;
}

void ShaderBuildContext::UnionBounds(const ShaderBuildContext& other) {
    if (boundsSet) {
        bounds[0] = std::min(bounds[0], other.bounds[0]);
        bounds[1] = std::min(bounds[1], other.bounds[1]);
        bounds[2] = std::max(bounds[2], other.bounds[2]);
        bounds[3] = std::max(bounds[3], other.bounds[3]);
    } else {
        // Merging with the zeros of unset bounds would stretch the area to the origin.
        std::copy(std::begin(other.bounds), std::end(other.bounds), bounds);
        boundsSet = true;
    }
}

void ShaderBuildContext::AppendVertexCode(const ShaderBuildContext& other) {
    vertexDeclarations.AddBuf(other.vertexDeclarations);
    vertexBody.AddBuf(other.vertexBody);
}

int ShaderBuildContext::PassWidth() const {
    // 99.5 gives 100, 99.4 gives 99, a reversed viewport 0.
    return static_cast<int>(std::floor(std::max(0.0f, viewport[2] - viewport[0]) + 0.5f));
}

int ShaderBuildContext::PassHeight() const {
    return static_cast<int>(std::floor(std::max(0.0f, viewport[3] - viewport[1]) + 0.5f));
}
