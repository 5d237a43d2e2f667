#pragma once
// The render device: the device-independent facade through which the render system and the
// drawing context reach the OpenGL device. It owns the OpenGL device and the device-level
// resources built on it: device textures, shader parameters (compiled programs with uniform
// setters), vertex batches and materials. Each operation turns into one command of the OpenGL
// device.
//
// Kind 3 is the OpenGL device, the only kind with a back end; every operation does nothing
// (false, zero, null) unless the device was opened with it.
//
// Threads: any thread may call the facade (the OpenGL device serialises its commands). Only the
// texture list is locked, as decoding threads make textures too; the shader, batch and material
// lists are used by one thread at a time.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "RenderDevices/RDevice_OpenGL/DeviceRecords.h"

class RDevice_OpenGL;

constexpr uint32_t kRenderDeviceOpenGL = 3;

class RenderDevice {
public:
    RenderDevice() = default;
    ~RenderDevice();
    RenderDevice(const RenderDevice&) = delete;
    RenderDevice& operator=(const RenderDevice&) = delete;

    // Makes the OpenGL device (not yet attached to a window); false for any kind but 3.
    bool Open(uint64_t deviceArgument, int kind);
    // Frees every batch, material, shader and texture, then the OpenGL device. The kind stays.
    void Close();

    int MaxTextureSize() const;
    void SetViewRect(int x, int y, int width, int height);
    bool SupportsMipmaps() const { return false; }

    // A new texture (references 1) in the texture list; null when the device cannot make it.
    DeviceTexture* CreateTexture(const DeviceTextureDesc& desc);
    void ReleaseTexture(DeviceTexture* texture);
    // Compiles the stages whose text and length are both given; null when it does not link.
    ShaderParams* CreateShaderParams(const char* vertexText, int vertexLength, const char* fragmentText,
                                     int fragmentLength, const char* name);
    void ReleaseShaderParams(ShaderParams* params);
    DeviceMaterial* CreateMaterial();
    // A new material (references 1) with the source's state.
    DeviceMaterial* CopyMaterial(const DeviceMaterial* source);
    void ReleaseMaterial(DeviceMaterial* material);
    // n zero-filled vertices, no material.
    DeviceVertexBatch* CreateVertexBatch(uint64_t n);
    // Removes and deletes the batch; nothing when it is not in the list.
    void ReleaseVertexBatch(DeviceVertexBatch* batch);

    bool IsOpenGL() const { return kind == kRenderDeviceOpenGL; }
    // The device handle the command wrappers and the drawing context take (null before open).
    RDevice_OpenGL* GLDevice() const { return device ? *device : nullptr; }
    RDevice_OpenGL** DeviceHandle() { return device.get(); }

    uint32_t kind = 0;
    std::unique_ptr<RDevice_OpenGL*> device;
    std::vector<std::unique_ptr<ShaderParams>> shaderParams;
    std::vector<std::unique_ptr<DeviceTexture>> textures;
    std::vector<std::unique_ptr<DeviceVertexBatch>> batches;
    std::vector<std::unique_ptr<DeviceMaterial>> materials;
    int16_t screenWidth = 1024;
    int16_t screenHeight = 768;
    // Handed to the frame cache by the render system's start.
    uint16_t cacheHint = 3800;
    std::recursive_mutex textureListLock;
};
