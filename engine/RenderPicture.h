#pragma once
// RenderPicture: the drawable of the render system, a render texture placed in the current
// render target by position, pivot, scale, rotation and colour, drawn as one vertex batch with a
// material of its own. Pictures of one frame's passes come from a pool that reuses free pictures
// of exactly the same description.
//
// Threads: the rendering (main) thread only; the picture list has no lock.
#include "engine/RenderSystem.h"

class RenderPicture {
public:
    explicit RenderPicture(RenderSystem* system);
    // Same system, texture (one more reference), transform and colour; its own batch holding a
    // copy of the other's vertices and its own copy of the other's material. Not pooled.
    RenderPicture(const RenderPicture& other);
    RenderPicture& operator=(const RenderPicture&) = delete;
    ~RenderPicture();

    // A texture of the description into material slot 0; false after "ERROR: TextureGet() failed".
    bool CreateTexture(TextureDesc& desc);
    void SetTexture(int slot, RenderTexture* texture);
    void SetShader(ShaderProgram* program);
    void Fill(float r, float g, float b, float a);
    bool BeginTarget();
    void EndTarget();

    // The whole texture through the picture transform.
    void Draw();
    // One quad of the texture's allocated size through the material's shader.
    void DrawFull();
    // The quad's x and y through the picture transform; unit-1 coordinates from the rectangle
    // (x1, y1, x2, y2).
    void DrawQuad(const DeviceVertex quad[4], const float rectangle[4]);
    // The part of the quad (untransformed) on one side of the line through A and B: the side
    // the line's normal (D.y, -D.x) points away from when keep is true, the other otherwise.
    void DrawClipped(const DeviceVertex quad[4], float ax, float ay, float bx, float by, bool keep,
                     const float rectangle[4]);

    // Where texture point (cx, cy) lands in the target.
    void Transform(float cx, float cy, float& x, float& y) const;

    int32_t useCount = 0;
    bool pooled = false;
    RenderSystem* system;
    RenderTexture* texture = nullptr;
    float position[2] = {0, 0};
    float pivot[2] = {0, 0};
    float scale[2] = {1, 1};
    float colour[4] = {1, 1, 1, 1};
    float rotation = 0; // degrees
    DeviceVertexBatch* batch = nullptr;
    DeviceMaterial* material = nullptr;
};

// A pooled picture of the description with its use count raised, or null.
RenderPicture* Picture2CreateRoll(RenderSystem* system, TextureDesc& desc);
// Gives a pooled picture back: its use count drops by one; it stays in the pool.
void Picture2ReleaseRoll(RenderSystem* system, RenderPicture* picture);
