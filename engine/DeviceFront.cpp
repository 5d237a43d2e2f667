/*
 * Carries drawing from the engine's records to the OpenGL device. A TextureHandle call first asks
 * Front() whether it has a live texture on an OpenGL context, then goes to the DeviceFront or
 * straight to its sink, and GLDeviceSink passes it to the device's functions with the stored
 * device pointer. DeviceFront adds what the sink lacks: the render bracket, the translation of
 * usage, blend and lock codes, and the copy of engine vertices into a device batch. That scratch
 * batch is shared by all fronts, so Render must not run on two threads at once.
 */
#include "engine/DeviceFront.h"

#include <cstdio>

#include "RenderDevices/RDevice_OpenGL/DeviceRecords.h"
#include "RenderDevices/RDevice_OpenGL/RDevice_OpenGL.h"
#include "engine/DrawContext.h"
#include "platform/Log.h"

namespace {

class GLDeviceSink final : public DeviceSink {
public:
    explicit GLDeviceSink(RDevice_OpenGL* device) : d(device) {}
    void Attach(NativeWindow window) override { RDevice_OpenGL::Attach(d, window); }
    void SetVSync(bool on) override { RDevice_OpenGL::SetVSync(d, on); }
    void Clear(int r, int g, int b) override { RDevice_OpenGL::Clear(d, r, g, b); }
    GLTexture* CreateTexture(uint32_t width, uint32_t height, uint32_t bits, uint32_t channels,
                             uint32_t dataKind, uint32_t flags, TextureLock* info) override {
        // The 0 and the nullptr fill device arguments that the sink's interface does not offer.
        return RDevice_OpenGL::CreateTexture(d, width, height, 0, bits, channels, dataKind, flags, nullptr,
                                             info);
    }
    void FreeTexture(GLTexture* t) override { RDevice_OpenGL::FreeTexture(d, t); }
    void DrawBatch(GLTexture* t, const DeviceVertexBatch* batch) override {
        RDevice_OpenGL::DrawBatch(d, t, batch);
    }
    bool BeginTarget(GLTexture* t) override { return RDevice_OpenGL::BeginTarget(d, t); }
    void EndTarget(GLTexture* t) override { RDevice_OpenGL::EndTarget(d, t); }
    void FillTexture(GLTexture* t, float r, float g, float b, float a) override {
        RDevice_OpenGL::FillTexture(d, t, r, g, b, a);
    }
    void* Lock(GLTexture* t, TextureLock* lock, uint32_t mode) override {
        // A successful lock is ended by Unlock, which calls the matching WriteEnd.
        return writeStart(d, t, lock, mode);
    }
    void Unlock(GLTexture* t) override { WriteEnd(d, t); }
    void SetLineColor(float r, float g, float b, float a) override {
        RDevice_OpenGL::SetLineColor(d, r, g, b, a);
    }
    void Line(float x1, float y1, float x2, float y2) override { RDevice_OpenGL::Line(d, x1, y1, x2, y2); }
    void Rect(float x1, float y1, float x2, float y2) override { RDevice_OpenGL::Rect(d, x1, y1, x2, y2); }
    void SetLineStipple(int factor, uint16_t pattern) override {
        RDevice_OpenGL::SetLineStipple(d, factor, pattern);
    }
    void SetLineBlend(int code) override { RDevice_OpenGL::SetLineBlend(d, code); }
    void SetFont(const FontKey* key) override { RDevice_OpenGL::SetFont(d, key); }
    void SetTextColor(float r, float g, float b, float a) override {
        RDevice_OpenGL::SetTextColor(d, r, g, b, a);
    }
    void SetViewRect(int x, int y, int w, int h) override { RDevice_OpenGL::SetViewRect(d, x, y, w, h); }
    // The :: is needed: inside this class the plain name would find this member and not the free
    // function that takes the device.
    void TextDraw(const char* text, int length, int x, int y) override { ::TextDraw(d, text, length, x, y); }
    bool LoadFont(const FontKey* key) override { return RDevice_OpenGL::LoadFont(d, key); }
    int64_t CreateSurface(int x, int y, int w, int h, NativeWindow window, uint8_t flag) override {
        return RDevice_OpenGL::CreateSurface(d, x, y, w, h, window, flag);
    }
    void ReleaseSurface(int64_t id) override { RDevice_OpenGL::ReleaseSurface(d, id); }
    void PushSurface(int64_t id) override { RDevice_OpenGL::PushSurface(d, id); }
    void BeginSurface(int64_t id) override { RDevice_OpenGL::BeginSurface(d, id); }
    void PopSurface(int64_t id) override { RDevice_OpenGL::PopSurface(d, id); }
    void SwapBuffers(int64_t id) override { RDevice_OpenGL::SwapBuffers(d, id); }
    void SetDrawBuffer(int64_t id, int buffer) override { RDevice_OpenGL::SetDrawBuffer(d, id, buffer); }
    void SetScissor(float x1, float y1, float x2, float y2) override {
        RDevice_OpenGL::SetScissor(d, x1, y1, x2, y2);
    }
    int TextRectangle(const char* text, int length, int x, int y, int alignment, int* left, int* top,
                      int* width, int* height) override {
        return ::TextRectangle(d, text, length, x, y, alignment, left, top, width, height);
    }
    uint32_t TextureWidth(GLTexture* t) override { return RDevice_OpenGL::TextureWidth(d, t); }
    uint32_t TextureHeight(GLTexture* t) override { return RDevice_OpenGL::TextureHeight(d, t); }
    void WaitQueue() override { RDevice_OpenGL::WaitQueue(d); }

private:
    // Not owned: the sink never deletes the device, so the device must outlive it.
    RDevice_OpenGL* d;
};

// The scratch device batch shared by every front of the process (drawing through engines
// happens on one thread at a time).
struct ScratchBatch {
    DeviceMaterial material;
    DeviceVertexBatch batch;
};
// Null until the first Render creates it; later draws reuse the same object.
ScratchBatch* scratch = nullptr;

} // namespace

std::unique_ptr<DeviceSink> MakeGLDeviceSink(RDevice_OpenGL* device) {
    return std::make_unique<GLDeviceSink>(device);
}

void VertexBatch::Resize(uint32_t n) {
    // An equal count returns early and leaves the old vertex values in place, so callers must
    // overwrite them. Going from 4 to 6 instead drops the four and gives six zeroed vertices. The
    // second condition reallocates if a nonzero count has no storage behind it.
    if (n == count && (vertices || n == 0)) return;
    vertices.reset(n ? new EngineVertex[n]() : nullptr);
    count = n;
}

// Frees the vertices but leaves the material pointer as it is.
void VertexBatch::Clear() {
    vertices.reset();
    count = 0;
}

bool DeviceFront::BindDevice() {
    std::printf("set clonedevice\n");
    return true;
}

void DeviceFront::renderStart() {
    // Brackets do not nest. A second start only prints the message and leaves the bracket open,
    // and a single renderEnd then closes it.
    if (rendering) std::printf("renderStart() failed\n");
    rendering = true;
}

void DeviceFront::renderEnd() {
    if (rendering)
        rendering = false;
    else
        std::printf("renderEnd() failed\n");
}

void DeviceFront::Sync() {
    if (!rendering) sink->WaitQueue();
}

GLTexture* DeviceFront::CreateTexture(uint32_t width, uint32_t height, uint32_t bits, uint32_t channels,
                                      uint32_t dataKind, uint32_t usage, uint32_t* outWidth,
                                      uint32_t* outHeight) {
    // Only bit 8 of usage matters and the other bits are dropped: usage 9 is sent as 8, usage 3 as
    // 0x400.
    const uint32_t flags = (usage & 8) ? 8 : 0x400;
    TextureLock info;
    GLTexture* texture = sink->CreateTexture(width, height, bits, channels, dataKind, flags, &info);
    // Reports the size the device filled in, which callers should use instead of the size they
    // asked for. Either pointer may be null.
    if (outWidth) *outWidth = uint32_t(info.width);
    if (outHeight) *outHeight = uint32_t(info.height);
    return texture;
}

void DeviceFront::Render(GLTexture* texture, const VertexBatch* batch) {
    // Drawing outside the bracket is only logged; the batch is still sent.
    if (!rendering) LogPrintf(1, "WARNING: render called outside of rendering\n");
    if (!scratch) {
        scratch = new ScratchBatch;
        // Linked once at creation, so later draws need only change the material's values in place.
        scratch->batch.material = &scratch->material;
    }
    const Material* m = batch->material;
    if (m) {
        for (int i = 0; i < 4; ++i)
            scratch->material.colour[i] = m->colour[i];
        static const int blendCodes[5] = {0, 10, 4, 12, 2};
        // The engine's mode is an index into the table, so the default mode 3 is sent as 12. The
        // range check keeps the lookup inside the five entries.
        if (m->blendMode >= 0 && m->blendMode <= 4) scratch->material.blendCode = blendCodes[m->blendMode];
        if (m->filterMode <= 2) scratch->material.filterCode = int32_t(m->filterMode);
    }
    // Must come before the loop, which writes the device vertices by index up to the same count.
    scratch->batch.Resize(batch->count);
    for (uint32_t i = 0; i < batch->count; ++i) {
        const EngineVertex& s = batch->vertices[i];
        DeviceVertex& v = scratch->batch.vertices[i];
        v.x = s.x;
        v.y = s.y;
        v.z = s.z;
        v.r = s.r;
        v.g = s.g;
        v.b = s.b;
        v.a = s.a;
        // An engine vertex has one pair of texture coordinates, and it goes into the device
        // vertex's first pair.
        v.u0 = s.u;
        v.v0 = s.v;
    }
    sink->DrawBatch(texture, &scratch->batch);
}

void* DeviceFront::Lock(GLTexture* texture, EngineTextureLock* lock, uint32_t mode) {
    if (mode != 1 && mode != 2) mode = 0;
    // The device fills its own record first, so the caller's lock stays untouched when locking
    // fails and null is returned.
    TextureLock record;
    void* pixels = sink->Lock(texture, &record, mode);
    if (!pixels) return nullptr;
    lock->pixels = pixels;
    lock->rowPitch = record.rowPitch;
    lock->width = uint32_t(record.width);
    lock->height = uint32_t(record.height);
    lock->bitsPerChannel = record.bitsPerChannel;
    lock->channels = record.channels;
    lock->layoutCode = record.layoutCode;
    return pixels;
}

void DeviceFront::TextDraw(const char* text, int length, int x, int y) {
    if (!rendering) LogPrintf(1, "WARNING: textdraw called out side of rendering\n");
    sink->TextDraw(text, length, x, y);
}

// The gate for every operation of the handle. The context is tested for null before IsOpenGL is
// called on it, and a released texture fails here too, so callers need only check the returned
// pointer.
DeviceFront* TextureHandle::Front() const {
    if (!context || !texture || !context->IsOpenGL()) return nullptr;
    return context->Front();
}

// Releasing goes through the context, so a handle that still has its texture must be destroyed
// before its context.
TextureHandle::~TextureHandle() {
    Release();
}

void TextureHandle::Release() {
    if (DeviceFront* f = Front()) {
        f->Device().FreeTexture(texture);
        // Clearing the pointer makes a second Release, such as the one from the destructor, do
        // nothing, and prevents a double free.
        texture = nullptr;
    }
}

void TextureHandle::Render(const VertexBatch* batch) {
    if (DeviceFront* f = Front()) f->Render(texture, batch);
}

bool TextureHandle::BeginRender() {
    DeviceFront* f = Front();
    if (!f) return false;
    // The size is asked from the device and not taken from the handle's width and height fields,
    // so the view covers the texture as allocated.
    const int w = int(f->Device().TextureWidth(texture));
    const int h = int(f->Device().TextureHeight(texture));
    // The view rect is set before the target begins. EndRender sets none itself, so a caller that
    // needs its earlier view should set it again afterwards.
    context->SetViewRect(0, 0, w, h);
    return f->Device().BeginTarget(texture);
}

void TextureHandle::EndRender() {
    if (DeviceFront* f = Front()) f->Device().EndTarget(texture);
}

void TextureHandle::Fill(float r, float g, float b, float a) {
    if (DeviceFront* f = Front()) f->Device().FillTexture(texture, r, g, b, a);
}

void* TextureHandle::Lock(EngineTextureLock* lock, uint32_t mode) {
    DeviceFront* f = Front();
    // Null means either that there is no usable texture or that the device refused the lock; in
    // both cases the lock record is not filled.
    return f ? f->Lock(texture, lock, mode) : nullptr;
}

void TextureHandle::Unlock() {
    if (DeviceFront* f = Front()) f->Device().Unlock(texture);
}
