#pragma once
// The records the OpenGL device draws: vertices, vertex batches, materials (render state), and
// the render device facade's textures and shader parameters that materials name. The facade
// (engine/RenderDevice.cpp) owns them and defines their operations; the device only reads them,
// except for the copies it takes of a batch and its material when a batch is submitted.

#include <cstdint>
#include <memory>

#include "RenderDevices/RDevice_OpenGL/TextureLock.h"

class RenderDevice;
struct GLTexture;
struct GLProgram;
struct DeviceMaterial;
struct DeviceVertexBatch;

// Fourteen floats. The device reads x, y, the colour and the two pairs of texture coordinates.
struct DeviceVertex {
    float x = 0, y = 0, z = 0;
    float unused[3] = {};
    float r = 0, g = 0, b = 0, a = 0;
    float u0 = 0, v0 = 0;
    float u1 = 0, v1 = 0;
};
static_assert(sizeof(DeviceVertex) == 14 * sizeof(float));

// What a device texture is made from (eight words).
struct DeviceTextureDesc {
    uint32_t width = 0, height = 0;
    // 0 for a 2D texture, else the slices of a 3D texture.
    uint32_t depth = 0;
    uint32_t channels = 0;
    // 0 unsigned integer, 1 16-bit float, 2 32-bit float.
    uint32_t pixelType = 0;
    uint32_t bitsPerChannel = 0;
    // Its address travels with the creation; nothing writes it.
    uint32_t deviceWord = 0;
    // Texture kind flags of the device (8 render target, 4 texture target, 3 CPU-side, 0x400
    // plain); 32 may be added to 8 or 4.
    uint32_t kindFlags = 0;
};

// A texture of the render device facade: the device's GLTexture with what it was made from.
// Made by RenderDevice::CreateTexture, released by RenderDevice::ReleaseTexture. Every operation
// does nothing (false, null) when the owner is not an open OpenGL device or the texture is none.
class DeviceTexture {
public:
    // View rectangle (0, 0, desc width, desc height), then begins rendering into the texture;
    // true when it is a render target.
    bool BeginTarget();
    void EndTarget();
    // Draws the batch with this texture on unit 0 into the current target (a copy is taken).
    void DrawBatch(const DeviceVertexBatch* batch);
    // One quad over the allocated size of this texture (the current target) through the
    // material's blend code, slot 0 and shader.
    void DrawFull(DeviceMaterial* material);
    void Fill(float red, float green, float blue, float alpha);
    // Copies this texture into the destination; true.
    bool CopyTo(DeviceTexture* destination);
    // Whether this render target, given a copy of the source, holds the texels that a texture
    // made for data of (bits, channels, pixel type) would hold after the same copy.
    bool StoresCopyAsTexture(const DeviceTexture* source, uint32_t bits, uint32_t channels,
                             uint32_t pixelType) const;
    // Opens CPU access; the pointer is also stored in lock->pixels.
    void* WriteStart(TextureLock* lock, uint32_t mode);
    void WriteEnd();
    // The device's information record, and the size asked for.
    void GetInfo(TextureLock* out, uint32_t* descWidth = nullptr, uint32_t* descHeight = nullptr);
    // Frees the device texture.
    ~DeviceTexture();

    TextureLock info;
    DeviceTextureDesc desc;
    RenderDevice* device = nullptr;
    int32_t references = 1;
    GLTexture* texture = nullptr;
};

// A compiled shader program of the facade with its uniform setters. Made by
// RenderDevice::CreateShaderParams, released by RenderDevice::ReleaseShaderParams.
class ShaderParams {
public:
    // Set a uniform by name; true whether or not the program has it.
    bool SetFloat(const char* name, float value);
    bool SetFloat4(const char* name, const float* values);
    // Frees the device program, then the name.
    ~ShaderParams();

    RenderDevice* device = nullptr;
    char* name = nullptr;
    // Whether uniforms the program lacks should be reported (the device reports none).
    bool report = true;
    int32_t references = 1;
    GLProgram* program = nullptr;
};

struct DeviceMaterial {
    // Stores a texture (or none) in slot 0..7; other slots are ignored.
    void SetTexture(int slot, DeviceTexture* texture) {
        if (slot >= 0 && slot < 8) textures[slot] = texture;
    }

    int32_t references = 1;
    float colour[4] = {1, 1, 1, 1};
    // Device blend code; 12 draws without blending.
    int32_t blendCode = 12;
    ShaderParams* shader = nullptr;
    // 0, 1 or 2 as the engine sets it; the device samples linearly whatever its value.
    int32_t filterCode = 1;
    // Carried and copied, read by nobody.
    int32_t furtherWords[7] = {1, 1, 1, 1, 1, 1, 1};
    // Slot i is bound to texture unit i when a batch is drawn (slot 0 is replaced by the
    // texture that draws). Not owned.
    DeviceTexture* textures[8] = {};
};

struct DeviceVertexBatch {
    DeviceVertexBatch() = default;
    explicit DeviceVertexBatch(uint64_t n) { Resize(n); }
    // A copy has the same material pointer and its own copy of the vertices.
    DeviceVertexBatch(const DeviceVertexBatch& other) : material(other.material), count(other.count) {
        if (count) {
            vertices.reset(new DeviceVertex[count]);
            for (uint64_t i = 0; i < count; ++i)
                vertices[i] = other.vertices[i];
        }
    }
    DeviceVertexBatch& operator=(const DeviceVertexBatch&) = delete;

    // Frees the vertices and allocates n zero-filled ones (even when n is unchanged).
    void Resize(uint64_t n) {
        vertices.reset(n ? new DeviceVertex[n] : nullptr);
        count = n;
    }
    // A new batch with the same material and a copy of the vertices, entered in no list.
    DeviceVertexBatch* Clone() const { return new DeviceVertexBatch(*this); }

    // Render state; not owned by the batch.
    DeviceMaterial* material = nullptr;
    std::unique_ptr<DeviceVertex[]> vertices;
    uint64_t count = 0;
};
