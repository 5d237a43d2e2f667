#pragma once
// The 2D engine of the user interface: the drawing context every view draws through, the
// sprites and textures views make, the solid-fill sprite that fills rectangles, and the
// program's audio clips. One thread (the one drawing the user interface) uses an engine.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/DeviceFront.h"
#include "engine/DrawContext.h"
#include "engine/OwnedList.h"

class AudioClip;
class EngineTexture;
class RenderDevice;
class Engine2D;

// The engine user-interface drawing currently goes to (null until the application opens one).
extern Engine2D* CurrentEngine;

// Called as an engine closes or is destroyed, while its sprites still live. Sprites held
// process-wide above the engine (the toolkit's skin items) are given back through it, so that none
// outlives its engine. The toolkit installs it at start-up; null uninstalls.
using EngineClosingHook = void (*)(Engine2D* engine);
void SetEngineClosingHook(EngineClosingHook hook);

// A textured quad: placed so that its pivot lands on (x, y), turned by rotation degrees about
// the pivot, scaled about it and tinted.
class Sprite {
public:
    explicit Sprite(Engine2D* engine);
    ~Sprite();
    Sprite(const Sprite&) = delete;
    Sprite& operator=(const Sprite&) = delete;

    bool Create(uint32_t width, uint32_t height, uint32_t dataKind, int32_t bits, bool renderTarget);
    bool Load(const char* fileName);
    void SetColor(int r, int g, int b, int a);
    void ClearTexture(float r, float g, float b, float a);
    void Draw();
    void DrawAt(int x, int y);
    void DrawStretched(int x, int y, int width, int height);
    void FillQuadBounds(const EngineVertex quad[4]);
    bool BeginRender();
    void EndRender();
    // The blend code (0..4) and filter code (0..2) the quad is drawn with.
    void SetMaterialModes(int32_t blend, uint32_t filter) {
        material.blendMode = blend;
        material.filterMode = filter;
    }

    Engine2D* engine = nullptr;
    float x = 0, y = 0;
    float pivotX = 0, pivotY = 0;
    float scaleX = 1, scaleY = 1;
    float r = 1, g = 1, b = 1, a = 1;
    float rotation = 0;
    EngineTexture* texture = nullptr;
    bool renderTarget = false;
    VertexBatch batch;

private:
    // The texture's handle, or null after printing the empty-image line.
    TextureHandle* DrawableHandle();
    void Transform(float u, float v, float* outX, float* outY) const;
    Material material;
};

class Engine2D {
public:
    Engine2D();
    ~Engine2D();
    Engine2D(const Engine2D&) = delete;
    Engine2D& operator=(const Engine2D&) = delete;

    bool Open(bool flag, RenderDevice* device);
    // As Open, through a given sink (tests record what the engine draws).
    bool OpenWithSink(bool flag, std::unique_ptr<DeviceSink> sink);
    void Close();
    void Update(float time);

    Sprite* CreateSprite(uint32_t width, uint32_t height, uint32_t dataKind, int32_t bits, bool renderTarget);
    Sprite* LoadSprite(const char* fileName);
    void ReleaseSprite(Sprite* sprite);
    EngineTexture* CreateTexture(uint32_t width, uint32_t height, uint32_t dataKind, int32_t bits,
                                 uint32_t channels, bool renderTarget);
    EngineTexture* LoadTexture(const char* fileName);
    void ReleaseTexture(EngineTexture* texture);
    AudioClip* LoadSound(const char* fileName);
    void ReleaseSound(AudioClip* clip);
    // The sounds loaded and not given back yet.
    size_t SoundCount() const { return clips.size(); }

    void SetFillColor(int r, int g, int b, int a);
    // SetFillColor with each component (0..1) times 255, truncated.
    void SetFillColorF(float r, float g, float b, float a) {
        SetFillColor(int(r * 255.0f), int(g * 255.0f), int(b * 255.0f), int(a * 255.0f));
    }
    void FillRect(float x1, float y1, float x2, float y2);
    void FillFrame(int ox1, int oy1, int ox2, int oy2, int ix1, int iy1, int ix2, int iy2, int r, int g,
                   int b);
    bool FitPathToWidth(char* destination, uint64_t size, const char* path, int x, int y, int limit);
    void DropDeviceResources();

    DrawContext* Context() { return context.get(); }
    Sprite* FillSprite() { return fillSprite; }
    const OwnedList<Sprite>& Sprites() const { return sprites; }
    const OwnedList<EngineTexture>& Textures() const { return textures; }

    bool openFlag = true;

private:
    bool EnsureFillSprite();

    std::unique_ptr<DrawContext> context;
    Sprite* fillSprite = nullptr; // one of the sprites
    // Newest first (a sprite's destructor releases its texture through the engine).
    OwnedList<Sprite> sprites;
    OwnedList<EngineTexture> textures;
    OwnedList<AudioClip> clips;
};

// The drawing context of the current engine; null while none is open.
inline DrawContext* CurrentContext() {
    return CurrentEngine ? CurrentEngine->Context() : nullptr;
}
