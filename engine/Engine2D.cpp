/*
 * Owns the user interface's sprites, textures and sounds, and draws sprites as textured quads. A
 * sprite gets its texture from the engine, has it moved to the device and draws through its
 * handle; solid rectangles go the same way, by stretching one small white sprite tinted with the
 * fill colour. Textures are counted by references and leave their list when the count reaches
 * zero. Because a sprite gives its texture back through the engine, and a texture its handle
 * through the context, closing must take sprites, textures and context in that order.
 */
#include "engine/Engine2D.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "RenderDevices/LowLevel2/PathStrings.h"
#include "engine/AudioClip.h"
#include "engine/EngineTexture.h"
#include "engine/OwnedList.h"
#include "engine/RenderDevice.h"
#include "platform/Log.h"

Engine2D* CurrentEngine = nullptr;

namespace {
EngineClosingHook closingHook = nullptr;
} // namespace

void SetEngineClosingHook(EngineClosingHook hook) {
    closingHook = hook;
}

// ---- Sprite ----

Sprite::Sprite(Engine2D* owner) : engine(owner) {
    material.blendMode = 1;
    material.filterMode = 0;
    // The batch points into this very sprite, so a sprite must stay at one address. Copying is
    // deleted, and the engine's lists hold sprites by pointer.
    batch.material = &material;
}

Sprite::~Sprite() {
    batch.Clear();
    if (texture && engine) engine->ReleaseTexture(texture);
}

// The answer is true even if the device refuses the texture; its handle is then null, which the
// drawing methods test for.
bool Sprite::Create(uint32_t width, uint32_t height, uint32_t dataKind, int32_t bits, bool target) {
    renderTarget = target;
    texture = engine->CreateTexture(width, height, dataKind, bits, 4, target);
    if (texture) {
        // SetState makes the handle, so it has to run before the material takes it: state 1 for a
        // render target, 2 for a texture that is only sampled.
        texture->SetState(target ? 1 : 2);
        material.SetTexture(0, texture->handle);
    }
    return true;
}

bool Sprite::Load(const char* fileName) {
    texture = engine->LoadTexture(fileName);
    if (!texture) return false;
    texture->SetState(2);
    material.SetTexture(0, texture->handle);
    return true;
}

// Only stores the tint; Draw writes it into the vertices, so a change shows at the next drawing.
void Sprite::SetColor(int red, int green, int blue, int alpha) {
    r = float(std::clamp(red, 0, 255) / 255.0);
    g = float(std::clamp(green, 0, 255) / 255.0);
    b = float(std::clamp(blue, 0, 255) / 255.0);
    a = float(std::clamp(alpha, 0, 255) / 255.0);
}

void Sprite::ClearTexture(float red, float green, float blue, float alpha) {
    if (texture && texture->handle) texture->handle->Fill(red, green, blue, alpha);
}

// A sprite without a texture is passed over silently; only a texture without a handle prints the
// line.
TextureHandle* Sprite::DrawableHandle() {
    if (!texture) return nullptr;
    if (!texture->handle) {
        std::printf("Tried to render empty image\n");
        return nullptr;
    }
    return texture->handle;
}

// Turns the point about the pivot, then scales along the screen's axes, then moves the pivot to
// (x, y). With y pointing down, positive angles turn anticlockwise. With pivot (8, 8), rotation
// 90, scale 2 and position (100, 100), the point (16, 8) turns to (8, 0) and lands on (100, 84).
void Sprite::Transform(float u, float v, float* outX, float* outY) const {
    const float theta = rotation * 3.1415927f / 180.0f;
    const float c = std::cos(theta), s = std::sin(theta);
    const float x1 = c * (u - pivotX) + s * (v - pivotY) + pivotX;
    const float y1 = c * (v - pivotY) - s * (u - pivotX) + pivotY;
    *outX = (x1 - pivotX) * scaleX + x;
    *outY = (y1 - pivotY) * scaleY + y;
}

void Sprite::Draw() {
    TextureHandle* handle = DrawableHandle();
    if (!handle) return;
    batch.Resize(4);
    const float w = float(texture->width), h = float(texture->height);
    // The device texture can be larger than the picture, so sampling stops at the picture's edge:
    // a picture 100 wide in a texture 128 wide ends at 0.78125. The zero tests keep the division
    // defined.
    const float maxU = handle->width ? w / float(handle->width) : 1.0f;
    const float maxV = handle->height ? h / float(handle->height) : 1.0f;
    // Each row holds x, y, u and v, going round from the top left through top right and bottom
    // right to bottom left.
    const float corners[4][4] = {{0, 0, 0, 0}, {w, 0, maxU, 0}, {w, h, maxU, maxV}, {0, h, 0, maxV}};
    for (int i = 0; i < 4; ++i) {
        EngineVertex& vertex = batch.vertices[i];
        Transform(corners[i][0], corners[i][1], &vertex.x, &vertex.y);
        vertex.z = 0;
        vertex.r = r;
        vertex.g = g;
        vertex.b = b;
        vertex.a = a;
        vertex.u = corners[i][2];
        vertex.v = corners[i][3];
    }
    handle->Render(&batch);
}

void Sprite::DrawAt(int px, int py) {
    x = float(px);
    y = float(py);
    Draw();
}

// The scale is stored in the sprite and stays for later draws: 200 over a texture 100 wide leaves
// scaleX at 2. A texture with a zero side leaves the scale as it was.
void Sprite::DrawStretched(int px, int py, int width, int height) {
    if (texture && texture->width && texture->height) {
        scaleX = float(width) / float(texture->width);
        scaleY = float(height) / float(texture->height);
    }
    x = float(px);
    y = float(py);
    Draw();
}

// Places the quad like Draw does, but fills the upright rectangle between its corners 0 and 2 with
// the plain tint instead of drawing the picture. Those two must therefore be opposite corners. The
// engine's fill colour is left changed.
void Sprite::FillQuadBounds(const EngineVertex quad[4]) {
    if (!DrawableHandle()) return;
    batch.Resize(4);
    for (int i = 0; i < 4; ++i) {
        batch.vertices[i] = quad[i];
        Transform(quad[i].x, quad[i].y, &batch.vertices[i].x, &batch.vertices[i].y);
    }
    // Rounds to the nearest integer, so a component stored by SetColor as 200 / 255 comes back as
    // 200 and not 199.
    auto byte = [](float v) { return int(std::floor(v * 255.0f + 0.5f)); };
    engine->SetFillColor(byte(r), byte(g), byte(b), byte(a));
    engine->FillRect(batch.vertices[0].x, batch.vertices[0].y, batch.vertices[2].x, batch.vertices[2].y);
}

bool Sprite::BeginRender() {
    return texture && texture->handle && texture->handle->BeginRender();
}

void Sprite::EndRender() {
    if (texture && texture->handle) texture->handle->EndRender();
}

// ---- Engine2D ----

Engine2D::Engine2D() {
    sprites.reserve(10);
    textures.reserve(10);
}

// Close calls the hook itself, so the two branches keep it from running twice here. An engine
// closed earlier has no context and calls it once more, so the hook must accept an engine whose
// sprites are gone.
Engine2D::~Engine2D() {
    if (context)
        Close();
    else if (closingHook)
        closingHook(this); // sprites made without an open device die with the engine too
}

bool Engine2D::Open(bool flag, RenderDevice* device) {
    context = std::make_unique<DrawContext>();
    if (!context->Open(device)) {
        LogPrintf(2, "FAILED: Open Device\n");
        // The context object stays after a failure, so the destructor still goes through Close.
        return false;
    }
    openFlag = flag;
    return true;
}

bool Engine2D::OpenWithSink(bool flag, std::unique_ptr<DeviceSink> sink) {
    context = std::make_unique<DrawContext>();
    if (!context->OpenWithSink(3, std::move(sink))) {
        LogPrintf(2, "FAILED: Open Device\n");
        return false;
    }
    openFlag = flag;
    return true;
}

void Engine2D::Close() {
    // The hook comes first, while the sprites it may hand back still exist.
    if (closingHook) closingHook(this);
    if (fillSprite) {
        TakeFromList(sprites, fillSprite).reset();
        fillSprite = nullptr;
    }
    // Sprites go before textures, because their destructors look their texture up in the texture
    // list.
    DestroyFromBack(sprites);
    DestroyFromBack(textures);
    std::printf("audio close.");
    for (auto& clip : clips)
        clip->Stop();
    clips.clear();
    if (openFlag) std::printf("done\n");
    if (context) {
        context->Close();
        // The context goes last, since destroying a texture releases its handle through it.
        context.reset();
    }
    if (CurrentEngine == this) CurrentEngine = nullptr;
}

void Engine2D::Update(float) {
    for (auto& clip : clips)
        if (clip->GetPlayer()) clip->Update();
    if (context) context->Update();
}

// The engine owns the sprite; the returned pointer is good until ReleaseSprite or Close.
Sprite* Engine2D::CreateSprite(uint32_t width, uint32_t height, uint32_t dataKind, int32_t bits,
                               bool renderTarget) {
    auto sprite = std::make_unique<Sprite>(this);
    if (!sprite->Create(width, height, dataKind, bits, renderTarget)) return nullptr;
    sprites.insert(sprites.begin(), std::move(sprite));
    return sprites.front().get();
}

Sprite* Engine2D::LoadSprite(const char* fileName) {
    auto sprite = std::make_unique<Sprite>(this);
    if (!sprite->Load(fileName)) return nullptr;
    sprites.insert(sprites.begin(), std::move(sprite));
    return sprites.front().get();
}

void Engine2D::ReleaseSprite(Sprite* sprite) {
    // The taken sprite lives until the end of this if statement, so fillSprite is cleared before
    // it dies. The next fill makes a new one.
    if (std::unique_ptr<Sprite> taken = TakeFromList(sprites, sprite)) {
        if (sprite == fillSprite) fillSprite = nullptr;
    }
}

// Sets up system memory only; SetState makes the device texture later. The caller holds the first
// reference and gives it back with ReleaseTexture.
EngineTexture* Engine2D::CreateTexture(uint32_t width, uint32_t height, uint32_t dataKind, int32_t bits,
                                       uint32_t channels, bool renderTarget) {
    auto texture = std::make_unique<EngineTexture>(this);
    texture->Init(width, height, dataKind, bits, channels, renderTarget);
    texture->references = 1;
    textures.insert(textures.begin(), std::move(texture));
    return textures.front().get();
}

EngineTexture* Engine2D::LoadTexture(const char* fileName) {
    auto texture = std::make_unique<EngineTexture>(this);
    if (!texture->Load(fileName)) return nullptr;
    texture->references = 1;
    textures.insert(textures.begin(), std::move(texture));
    return textures.front().get();
}

void Engine2D::ReleaseTexture(EngineTexture* texture) {
    // Looks the pointer up before reading through it, so a texture that is already gone is
    // ignored. With two references, the first release only counts down and the second destroys the
    // texture.
    if (!ListHolds(textures, texture)) return;
    if (texture->references > 0) --texture->references;
    if (texture->references == 0) TakeFromList(textures, texture).reset();
}

AudioClip* Engine2D::LoadSound(const char* fileName) {
    auto clip = std::make_unique<AudioClip>(this);
    if (!clip->Load(fileName)) return nullptr;
    clips.push_back(std::move(clip));
    return clips.back().get();
}

void Engine2D::ReleaseSound(AudioClip* clip) {
    TakeFromList(clips, clip).reset();
}

// Makes the fill sprite on first use, and again after DropDeviceResources has removed it. Its
// texture is filled with white so that the tint alone decides the colour.
bool Engine2D::EnsureFillSprite() {
    if (fillSprite) return true;
    if (!context) return false;
    auto sprite = std::make_unique<Sprite>(this);
    sprite->Create(16, 4, 0, 8, false);
    if (!sprite->texture) return false;
    fillSprite = sprite.get();
    sprites.insert(sprites.begin(), std::move(sprite));
    fillSprite->ClearTexture(1, 1, 1, 1);
    return true;
}

void Engine2D::SetFillColor(int r, int g, int b, int a) {
    if (EnsureFillSprite()) fillSprite->SetColor(r, g, b, a);
}

void Engine2D::FillRect(float x1, float y1, float x2, float y2) {
    if (!EnsureFillSprite()) return;
    const float left = std::min(x1, x2), top = std::min(y1, y2);
    fillSprite->x = left;
    fillSprite->y = top;
    // The sprite is stretched from its own size: a rectangle 100 wide over a texture 16 wide needs
    // a scale of 6.25. The corners may come in any order.
    fillSprite->scaleX = (std::max(x1, x2) - left) / float(fillSprite->texture->width);
    fillSprite->scaleY = (std::max(y1, y2) - top) / float(fillSprite->texture->height);
    fillSprite->Draw();
}

// Draws four strips between the outer and the inner rectangle. Outer (0, 0, 100, 50) with inner
// (2, 2, 98, 48) gives strips 2 pixels thick. They overlap at the corners, which does not show
// because the alpha is full. The bottom strip is passed upside down; FillRect sorts it.
void Engine2D::FillFrame(int ox1, int oy1, int ox2, int oy2, int ix1, int iy1, int ix2, int iy2, int r, int g,
                         int b) {
    SetFillColor(r, g, b, 255);
    FillRect(float(ox1), float(oy1), float(ox2), float(iy1));
    FillRect(float(ox1), float(oy1), float(ix1), float(oy2));
    FillRect(float(ox1), float(oy2), float(ox2), float(iy2));
    FillRect(float(ix2), float(oy1), float(ox2), float(oy2));
}

namespace {

// Text cut short by a buffer ends before the UTF-8 character that the cut split.
void TrimCutCharacter(char* text) {
    size_t end = std::strlen(text), tail = 0;
    // Steps back over at most three UTF-8 continuation bytes to reach the lead byte, which tells
    // how many bytes the character needs. After a cut, E2 82 has one byte behind a lead that needs
    // two, so the text ends before E2; a complete C3 A9 stays.
    while (end > 0 && tail < 3 && (static_cast<unsigned char>(text[end - 1]) & 0xC0) == 0x80) {
        --end;
        ++tail;
    }
    if (end == 0) return;
    const auto lead = static_cast<unsigned char>(text[end - 1]);
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length > 1 && tail + 1 < length) text[end - 1] = 0;
}

} // namespace

// Each round shortens the original path at the next level rather than the previous result, and
// stops once the text is narrower than the limit; an equal width is still shortened. After level
// 20, or when ShortenPath gives up, the last text stays. The answer is true in every case.
bool Engine2D::FitPathToWidth(char* destination, uint64_t size, const char* path, int x, int y, int limit) {
    if (!destination || size == 0) return true;
    auto copyIn = [&](const char* from, bool cut) {
        const size_t length = std::strlen(from);
        const size_t n = std::min<size_t>(length, size);
        std::memset(destination, 0, size);
        std::memcpy(destination, from, n);
        destination[size - 1] = 0;
        // A text exactly as long as the buffer also loses its last byte to the terminator, hence
        // the >= test: with size 8, seven bytes remain.
        if (cut || length >= size) TrimCutCharacter(destination);
    };
    copyIn(path ? path : "", false);
    for (int level = 1; level <= 20; ++level) {
        int width = 0;
        if (context) context->TextRectangle(destination, -1, x, y, nullptr, nullptr, &width, nullptr, 0);
        if (width < limit) break;
        char work[512] = {};
        if (!ShortenPath(path, level, work, sizeof(work))) break;
        // A path of 512 bytes or more may already have been cut inside the work buffer, so its end
        // is checked even if it fits the destination.
        copyIn(work, std::strlen(path) >= sizeof(work));
    }
    return true;
}

void Engine2D::DropDeviceResources() {
    if (fillSprite) {
        // The handle is forgotten before the sprite dies, because a texture's destructor releases
        // any handle it still has.
        if (fillSprite->texture) fillSprite->texture->ForgetHandle();
        TakeFromList(sprites, fillSprite).reset();
        fillSprite = nullptr;
    }
    for (auto it = sprites.rbegin(); it != sprites.rend(); ++it)
        if ((*it)->texture) (*it)->texture->ForgetHandle();
    for (auto it = textures.rbegin(); it != textures.rend(); ++it)
        (*it)->ForgetHandle();
}
