#pragma once
// The records the OpenGL device draws: vertices, vertex batches and materials (render state).
// The render device facade owns them and adds their operations; the device only reads them,
// except for the copies it takes of a batch and its material when a batch is submitted.

#include <cstdint>
#include <memory>

class DeviceTexture;
class ShaderParams;

// Fourteen floats. The device reads x, y, the colour and the two pairs of texture coordinates.
struct DeviceVertex {
    float x = 0, y = 0, z = 0;
    float unused[3] = {};
    float r = 0, g = 0, b = 0, a = 0;
    float u0 = 0, v0 = 0;
    float u1 = 0, v1 = 0;
};
static_assert(sizeof(DeviceVertex) == 14 * sizeof(float));

struct DeviceMaterial {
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
    // A copy has the same material pointer and its own copy of the vertices.
    DeviceVertexBatch(const DeviceVertexBatch& other)
        : material(other.material), count(other.count)
    {
        if (count) {
            vertices.reset(new DeviceVertex[count]);
            for (uint64_t i = 0; i < count; ++i)
                vertices[i] = other.vertices[i];
        }
    }
    DeviceVertexBatch& operator=(const DeviceVertexBatch&) = delete;

    // Render state; not owned by the batch.
    DeviceMaterial* material = nullptr;
    std::unique_ptr<DeviceVertex[]> vertices;
    uint64_t count = 0;
};
