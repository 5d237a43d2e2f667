#pragma once
// The device-independent drawing context of an Engine2D: colours, lines, rectangles, bevels,
// text, textures and window surfaces, each turned into one device operation by its DeviceFront.
// Coordinates are window pixels with the origin top left.
//
// Only a context opened on the OpenGL render device (kind 3) draws; any other kind answers
// false at Open and every later call does nothing. The context holds no lock: the thread that
// owns the engine calls it.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/DeviceFront.h"

class RenderDevice;

class DrawContext {
public:
    DrawContext() = default;
    ~DrawContext();
    DrawContext(const DrawContext&) = delete;
    DrawContext& operator=(const DrawContext&) = delete;

    // Takes the device's kind (1 or 3); for kind 3 makes the front on its OpenGL device.
    bool Open(RenderDevice* device);
    // As Open, with a given kind and sink (tests record what is drawn through it).
    bool OpenWithSink(uint32_t deviceKind, std::unique_ptr<DeviceSink> sink);
    // Deletes every texture handle (freeing its device texture), then the front.
    void Close();
    void AttachWindow(NativeWindow window);
    void SetVSync(int on);
    void Sync();
    void renderStart();
    void renderEnd();
    void Update() {}
    bool IsDeviceValid() const { return true; }
    // Forgets every handle's device texture without freeing it; answers the number of handles.
    int DropDeviceTextures();
    bool CanPresent() const { return true; }

    void SetColor(float r, float g, float b, float a);
    void SetColor255(int r, int g, int b, int a);
    void SetTextColor(float r, float g, float b, float a);
    void SetTextColor255(int r, int g, int b, int a);
    void SetLineBlend(int code);
    void SetLineStipple(int factor, int pattern);

    void Line(float x1, float y1, float x2, float y2);
    void LineSnapped(float x1, float y1, float x2, float y2);
    void Rect(float x1, float y1, float x2, float y2);
    // A width x height dot at (x, y) drawn as horizontal lines of that width, one per row.
    void Dot(float x, float y, int width, int height);
    // Left and top edges in the second colour, right and bottom in the first.
    void Bevel(int x1, int y1, int x2, int y2, int r1, int g1, int b1, int r2, int g2, int b2);
    void Clear(int r, int g, int b);
    void SetScissor(float x1, float y1, float x2, float y2);
    void SetViewRect(int x, int y, int width, int height);

    void SetFont(const FontKey* key);
    bool LoadFont(const FontKey* key);
    void TextDraw(const char* text, int length, float x, float y);
    void TextDrawAligned(const char* text, int length, float x, float y, int alignment);
    void TextDrawShadow(const char* text, int length, int x, int y);
    void TextDrawRight(const char* text, int length, float x, float y);
    void TextDrawCentred(const char* text, int length, float x, float y);
    // Measures the text; answers the y to draw at (alignment: high nibble horizontal, low
    // nibble vertical).
    int TextRectangle(const char* text, int length, int x, int y, int* left, int* top, int* width,
                      int* height, int alignment);

    TextureHandle* CreateTexture(uint32_t width, uint32_t height, uint32_t bits, uint32_t channels,
                                 uint32_t dataKind, uint32_t usage);
    void ReleaseTexture(TextureHandle* handle);
    void* LockTexture(TextureHandle* handle, EngineTextureLock* lock, uint32_t mode);
    void UnlockTexture(TextureHandle* handle);
    void* ReadTexture(TextureHandle*, EngineTextureLock*) { return nullptr; }
    void ReleaseReadTexture(TextureHandle*) {}
    void* LoadImageFile(const char*, uint32_t*, uint32_t*, uint32_t*, uint32_t*) { return nullptr; }

    int64_t CreateSurface(int x, int y, int width, int height, NativeWindow window, uint8_t flag);
    void ReleaseSurface(int64_t surface);
    void PushSurface(int64_t surface);
    void BeginSurface(int64_t surface);
    void PopSurface(int64_t surface);
    void SwapBuffers(int64_t surface);
    void SetDrawBuffer(int64_t surface, int buffer);

    bool IsOpenGL() const { return kind == 3 && front; }
    DeviceFront* Front() { return front.get(); }
    const std::vector<std::unique_ptr<TextureHandle>>& Textures() const { return textures; }

    uint32_t kind = 0;
    float colour[4] = {};
    float textColour[4] = {};
    uint16_t fullScreenWidth = 0, fullScreenHeight = 0;
    int32_t virtualScreen[4] = {};
    bool viewportChanged = false;

private:
    bool Drawing() const { return kind == 3 && front; }
    void TextAt(const char* text, int length, int x, int y);

    std::unique_ptr<DeviceFront> front;
    std::vector<std::unique_ptr<TextureHandle>> textures;
};
