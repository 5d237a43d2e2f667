#pragma once
// The context a timeline graph's nodes carry while they write the shader text of one GPU pass:
// the time mapping from the pass's time to a node's media time, the area a node's output
// covers, the pass's viewport, and the vertex-shader code the nodes contribute. A node makes a
// child context per input, lets the input fill it, and merges the child back into its own. All
// decisions about what code goes in are the graph's; this is a plain record with five helpers.

#include <cstdint>

#include "platform/StrBuf.h"
#include "RenderDevices/RDevice_OpenGL/DeviceRecords.h"

class GPUPass;

class ShaderBuildContext {
public:
    // Everything zero, time scale 1, empty buffers, no pass.
    ShaderBuildContext() = default;
    ShaderBuildContext(const ShaderBuildContext&) = delete;
    ShaderBuildContext& operator=(const ShaderBuildContext&) = delete;

    // Back to the constructed state, except the quad, which stays.
    void Reset();
    // time = other's time x other's time scale + this context's time (this holds the offset).
    void InheritTime(const ShaderBuildContext& other);
    // Widens this context's bounds by the other's; the first call takes the other's bounds
    // (whether or not the other has any).
    void UnionBounds(const ShaderBuildContext& other);
    // Appends the other's vertex declarations and vertex body to this context's.
    void AppendVertexCode(const ShaderBuildContext& other);

    // The pass size from the viewport: max(0, x2 - x1) + 0.5 and max(0, y2 - y1) + 0.5, rounded
    // down.
    int PassWidth() const;
    int PassHeight() const;

    DeviceVertex quad[4];
    // x1, y1, x2, y2 of the area covered so far; valid while boundsSet.
    float bounds[4] = {};
    // x1, y1, x2, y2 of the pass output.
    float viewport[4] = {};
    int32_t words[2] = {};
    GPUPass* pass = nullptr;
    // Declarations before the vertex shader's main function.
    StrBuf vertexDeclarations;
    // Emptied with the others; nothing here fills it.
    StrBuf secondBuffer;
    // Lines of the vertex shader's main function.
    StrBuf vertexBody;
    // The assembled vertex shader.
    StrBuf vertexShader;
    uint64_t spareWord = 0;
    double time = 0;
    // From this context's time to its children's.
    double timeScale = 1.0;
    bool boundsSet = false;
};
