#pragma once
// The back half of a DrawContext: turns each drawing call into one operation of the OpenGL
// device's command API through a DeviceSink, and the engine's resource records that draw with
// it (TextureHandle, VertexBatch, Material).
//
// The sink is the seam between the engine and the device: GLDeviceSink forwards to the
// RDevice_OpenGL command wrappers; tests put a recording sink in its place to see exactly what
// would be drawn.

#include <cstdint>
#include <memory>

#include "RenderDevices/RDevice_OpenGL/DeviceCommand.h"
#include "RenderDevices/RDevice_OpenGL/TextureLock.h"

class RDevice_OpenGL;
class DrawContext;
struct GLTexture;
struct FontKey;
struct DeviceVertexBatch;

// One method per device operation (opcode in the comment).
class DeviceSink {
public:
    virtual ~DeviceSink() = default;
    virtual void Attach(NativeWindow window) = 0;         // 1
    virtual void SetVSync(bool on) = 0;                   // 4
    virtual void Clear(int red, int green, int blue) = 0; // 5
    // (7) Fills info->width/height with the allocated size.
    virtual GLTexture* CreateTexture(uint32_t width, uint32_t height, uint32_t bits, uint32_t channels,
                                     uint32_t dataKind, uint32_t flags, TextureLock* info) = 0;
    virtual void FreeTexture(GLTexture* texture) = 0;                                     // 8
    virtual void DrawBatch(GLTexture* texture, const DeviceVertexBatch* batch) = 0;       // 9
    virtual bool BeginTarget(GLTexture* texture) = 0;                                     // 11
    virtual void EndTarget(GLTexture* texture) = 0;                                       // 12
    virtual void FillTexture(GLTexture* texture, float r, float g, float b, float a) = 0; // 13
    virtual void* Lock(GLTexture* texture, TextureLock* lock, uint32_t mode) = 0;         // 17
    virtual void Unlock(GLTexture* texture) = 0;                                          // 18
    virtual void SetLineColor(float r, float g, float b, float a) = 0;                    // 20
    virtual void Line(float x1, float y1, float x2, float y2) = 0;                        // 21
    virtual void Rect(float x1, float y1, float x2, float y2) = 0;                        // 22
    virtual void SetLineStipple(int factor, uint16_t pattern) = 0;                        // 23
    virtual void SetLineBlend(int code) = 0;                                              // 24
    virtual void SetFont(const FontKey* key) = 0;                                         // 25
    virtual void SetTextColor(float r, float g, float b, float a) = 0;                    // 26
    virtual void SetViewRect(int x, int y, int width, int height) = 0;                    // 27
    virtual void TextDraw(const char* text, int length, int x, int y) = 0;                // 28
    virtual bool LoadFont(const FontKey* key) = 0;                                        // 29
    virtual int64_t CreateSurface(int x, int y, int width, int height, NativeWindow window,
                                  uint8_t flag) = 0;                     // 30
    virtual void ReleaseSurface(int64_t id) = 0;                         // 31
    virtual void PushSurface(int64_t id) = 0;                            // 32
    virtual void BeginSurface(int64_t id) = 0;                           // 33
    virtual void PopSurface(int64_t id) = 0;                             // 34
    virtual void SwapBuffers(int64_t id) = 0;                            // 35
    virtual void SetDrawBuffer(int64_t id, int buffer) = 0;              // 36
    virtual void SetScissor(float x1, float y1, float x2, float y2) = 0; // 41
    // Direct (no command): the text measure in the current font; answers the y to draw at.
    virtual int TextRectangle(const char* text, int length, int x, int y, int alignment, int* left, int* top,
                              int* width, int* height) = 0;
    virtual uint32_t TextureWidth(GLTexture* texture) = 0;
    virtual uint32_t TextureHeight(GLTexture* texture) = 0;
    virtual void WaitQueue() = 0;
};

// The sink of the real device.
std::unique_ptr<DeviceSink> MakeGLDeviceSink(RDevice_OpenGL* device);

// What DrawContext::LockTexture fills.
struct EngineTextureLock {
    void* pixels = nullptr;
    uint32_t rowPitch = 0;
    uint32_t width = 0, height = 0;
    uint32_t bitsPerChannel = 0;
    uint32_t channels = 0;
    // The device's channel order of the locked pixels (4 red first, 8 blue first).
    uint32_t layoutCode = 4;
};

// x, y, z, r, g, b, a, u, v.
struct EngineVertex {
    float x = 0, y = 0, z = 0;
    float r = 0, g = 0, b = 0, a = 0;
    float u = 0, v = 0;
};

class TextureHandle;

struct Material {
    void SetTexture(int slot, TextureHandle* texture) {
        if (slot >= 0 && slot < 8) textures[slot] = texture;
    }
    float colour[4] = {1, 1, 1, 1};
    // Engine blend code 0..4 and filter code 0..2 (mapped to the device's codes when drawn).
    int32_t blendMode = 3;
    uint32_t filterMode = 1;
    TextureHandle* textures[8] = {};
};

class VertexBatch {
public:
    VertexBatch() = default;
    VertexBatch(const VertexBatch&) = delete;
    VertexBatch& operator=(const VertexBatch&) = delete;
    // Keeps the vertices when n equals the count; otherwise n zero-filled vertices.
    void Resize(uint32_t n);
    void Clear();

    // Owned; freed by the batch's owner (the sprite), not by the batch.
    Material* material = nullptr;
    std::unique_ptr<EngineVertex[]> vertices;
    uint32_t count = 0;
};

class DeviceFront {
public:
    explicit DeviceFront(std::unique_ptr<DeviceSink> sink) : sink(std::move(sink)) {}
    // Prints "set clonedevice"; true.
    bool BindDevice();
    void Shutdown() {}

    void renderStart();
    void renderEnd();
    bool InRender() const { return rendering; }
    // Outside the render bracket: waits until the device queue is short; inside: nothing.
    void Sync();

    // (7) Render target when usage bit 8 is set, a plain texture otherwise.
    GLTexture* CreateTexture(uint32_t width, uint32_t height, uint32_t bits, uint32_t channels,
                             uint32_t dataKind, uint32_t usage, uint32_t* outWidth, uint32_t* outHeight);
    // (9) Draws the batch with the texture through the process-wide scratch device batch.
    void Render(GLTexture* texture, const VertexBatch* batch);
    // (17) Modes 1 and 2 kept, any other sent as 0; fills the lock on success.
    void* Lock(GLTexture* texture, EngineTextureLock* lock, uint32_t mode);
    // (28) Warns outside the render bracket, still draws.
    void TextDraw(const char* text, int length, int x, int y);

    DeviceSink& Device() { return *sink; }

private:
    std::unique_ptr<DeviceSink> sink;
    bool rendering = false;
};

// One device texture made by a DrawContext. Every operation does nothing (null, false) when the
// context is not an OpenGL one or the texture is gone.
class TextureHandle {
public:
    explicit TextureHandle(DrawContext* context) : context(context) {}
    ~TextureHandle();
    TextureHandle(const TextureHandle&) = delete;
    TextureHandle& operator=(const TextureHandle&) = delete;

    void Release();
    void Render(const VertexBatch* batch);
    bool BeginRender();
    void EndRender();
    void Fill(float r, float g, float b, float a);
    void* Lock(EngineTextureLock* lock, uint32_t mode);
    void Unlock();

    uint32_t width = 0, height = 0;
    DrawContext* context = nullptr;
    GLTexture* texture = nullptr;

private:
    DeviceFront* Front() const;
};
