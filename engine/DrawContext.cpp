/*
 * Turns drawing calls into device operations, adjusting them on the way: it clamps line colours,
 * moves coordinates onto pixel centres, resolves text lengths and drops empty shapes. Opening
 * picks the device kind and builds the front; calls that reach the device test Drawing() first and
 * do nothing without it. The colours are kept here as well as sent on, so that shadowed text can
 * put the text colour back. Texture handles live in one owned list that must be emptied before the
 * front goes. The surface calls share a flag that Clear raises and PopSurface reports.
 */
#include "engine/DrawContext.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/RenderDevice.h"
#include "platform/Log.h"
#include "platform/Window.h"

namespace {

// A NaN fails both comparisons and comes back unchanged.
float Clamp01(float v) {
    return v < 0 ? 0.0f : (v > 1 ? 1.0f : v);
}
// Clamps before dividing, so 300 gives 1.0, -5 gives 0.0 and 51 gives 0.2.
float Byte(int v) {
    return float(std::clamp(v, 0, 255) / 255.0);
}

} // namespace

DrawContext::~DrawContext() {
    Close();
}

bool DrawContext::Open(RenderDevice* device) {
    // A null device counts as kind 0, which ends as a context that does not draw.
    const uint32_t deviceKind = device ? device->kind : 0;
    std::unique_ptr<DeviceSink> sink;
    if (deviceKind == 3 && device->GLDevice()) sink = MakeGLDeviceSink(device->GLDevice());
    // A kind-3 device without its OpenGL device cannot draw.
    const uint32_t usableKind = sink ? deviceKind : (deviceKind == 3 ? 0 : deviceKind);
    return OpenWithSink(usableKind, std::move(sink));
}

// The kind and the screen metrics are stored even when the answer is going to be false; only the
// front depends on kind 3 and a sink. A kind-1 context therefore keeps its kind and its metrics
// but never draws.
bool DrawContext::OpenWithSink(uint32_t deviceKind, std::unique_ptr<DeviceSink> sink) {
    kind = (deviceKind == 1 || deviceKind == 3) ? deviceKind : 0;
    // The screen metrics are known once the window layer has started the video subsystem.
    RectI usable{0, 0, fullScreenWidth, fullScreenHeight};
    RectI all{};
    // The whole desktop is stored as left, top, width and height: a span from -1920 to 1920 gives
    // left -1920 and width 3840. If the call fails, the earlier sizes stay.
    if (GetScreenRects(usable, all)) {
        fullScreenWidth = uint16_t(usable.right - usable.left);
        fullScreenHeight = uint16_t(usable.bottom - usable.top);
        virtualScreen[0] = all.left;
        virtualScreen[1] = all.top;
        virtualScreen[2] = all.right - all.left;
        virtualScreen[3] = all.bottom - all.top;
    }
    // Other parts of the program draw on the C library's generator.
    std::srand(uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()));
    if (kind != 3 || !sink) return false;
    front = std::make_unique<DeviceFront>(std::move(sink));
    return front->BindDevice();
}

// The handles go first, then the front is shut down while it is still whole, then it is destroyed.
// After that Drawing() is false, and a second Close, such as the destructor's, finds an empty list
// and no front.
void DrawContext::Close() {
    // Each handle frees its device texture while the front still exists.
    for (auto& handle : textures)
        handle.reset();
    textures.clear();
    if (front) {
        front->Shutdown();
        front.reset();
    }
}

void DrawContext::AttachWindow(NativeWindow window) {
    if (Drawing()) front->Device().Attach(window);
}

void DrawContext::SetVSync(int on) {
    // Only the low byte of the argument decides, so 1 is on while 256 counts as off.
    if (Drawing()) front->Device().SetVSync(uint8_t(on) != 0);
}

void DrawContext::Sync() {
    if (Drawing()) front->Sync();
}

void DrawContext::renderStart() {
    if (Drawing()) front->renderStart();
}

void DrawContext::renderEnd() {
    if (Drawing()) front->renderEnd();
}

// The handles themselves stay in the list, so pointers held by callers remain valid. The count
// includes handles that had no device texture before the call.
int DrawContext::DropDeviceTextures() {
    for (auto& handle : textures)
        handle->texture = nullptr;
    return int(textures.size());
}

// The clamped colour is stored even without a device, and the device is given the stored values,
// so the two agree.
void DrawContext::SetColor(float r, float g, float b, float a) {
    colour[0] = Clamp01(r);
    colour[1] = Clamp01(g);
    colour[2] = Clamp01(b);
    colour[3] = Clamp01(a);
    if (Drawing()) front->Device().SetLineColor(colour[0], colour[1], colour[2], colour[3]);
}

void DrawContext::SetColor255(int r, int g, int b, int a) {
    colour[0] = Byte(r);
    colour[1] = Byte(g);
    colour[2] = Byte(b);
    colour[3] = Byte(a);
    if (Drawing()) front->Device().SetLineColor(colour[0], colour[1], colour[2], colour[3]);
}

// Unlike SetColor this stores the values as given, without clamping. The 0..255 variant and the
// shadow drawing both come through here, which keeps textColour equal to what the device was last
// told.
void DrawContext::SetTextColor(float r, float g, float b, float a) {
    textColour[0] = r;
    textColour[1] = g;
    textColour[2] = b;
    textColour[3] = a;
    if (Drawing()) front->Device().SetTextColor(r, g, b, a);
}

void DrawContext::SetTextColor255(int r, int g, int b, int a) {
    SetTextColor(Byte(r), Byte(g), Byte(b), Byte(a));
}

void DrawContext::SetLineBlend(int code) {
    if (Drawing()) front->Device().SetLineBlend(code);
}

void DrawContext::SetLineStipple(int factor, int pattern) {
    if (Drawing()) front->Device().SetLineStipple(factor, uint16_t(pattern));
}

void DrawContext::Line(float x1, float y1, float x2, float y2) {
    if (!Drawing() || (x1 == x2 && y1 == y2)) return;
    // Pixel centres lie half a unit from whole coordinates: a line from (10, 5) to (20, 5) is sent
    // as (10.5, 5.5) to (20.5, 5.5).
    front->Device().Line(x1 + 0.5f, y1 + 0.5f, x2 + 0.5f, y2 + 0.5f);
}

// A 3 x 2 dot at (10, 20) becomes two lines from x 10 to 13, at y 20 and 21. A width of zero makes
// lines without length, which Line drops.
void DrawContext::Dot(float x, float y, int width, int height) {
    for (int row = 0; row < height; ++row)
        Line(x, y + float(row), x + float(width), y + float(row));
}

void DrawContext::LineSnapped(float x1, float y1, float x2, float y2) {
    if (!Drawing() || (x1 == x2 && y1 == y2)) return;
    // Rounds to the nearest whole pixel, then moves to its centre: 10.4 gives 10.5, and 10.5 gives
    // 11.5.
    auto snap = [](float v) { return std::floor(v + 0.5f) + 0.5f; };
    front->Device().Line(snap(x1), snap(y1), snap(x2), snap(y2));
}

void DrawContext::Rect(float x1, float y1, float x2, float y2) {
    // The corners may come in any order. They are sorted first because the larger coordinate is
    // exclusive and loses one pixel: (10, 10) to (20, 15) is sent as 10.5, 10.5, 19.5, 14.5. A
    // rectangle without area is dropped.
    if (!Drawing() || x1 == x2 || y1 == y2) return;
    const float left = std::min(x1, x2) + 0.5f;
    const float top = std::min(y1, y2) + 0.5f;
    const float right = std::max(x1, x2) - 1 + 0.5f;
    const float bottom = std::max(y1, y2) - 1 + 0.5f;
    front->Device().Rect(left, top, right, bottom);
}

// x2 and y2 are exclusive. The four lines run in one loop from the bottom left, up, right, down
// and back, each starting where the one before ended, so the corners stay covered on a device that
// omits a line's last pixel. A box one pixel high skips its upright sides, one a pixel wide its
// level sides. The line colour is left at the first colour, not restored.
void DrawContext::Bevel(int x1, int y1, int x2, int y2, int r1, int g1, int b1, int r2, int g2, int b2) {
    const int right = x2 - 1;
    const int bottom = y2 - 1;
    SetColor255(r2, g2, b2, 255);
    if (bottom != y1) Line(float(x1), float(bottom), float(x1), float(y1));
    if (right != x1) Line(float(x1), float(y1), float(right), float(y1));
    SetColor255(r1, g1, b1, 255);
    if (bottom != y1) Line(float(right), float(y1), float(right), float(bottom));
    if (right != x1) Line(float(right), float(bottom), float(x1), float(bottom));
}

void DrawContext::Clear(int r, int g, int b) {
    // PushSurface and BeginSurface lower this flag; if it is still up at PopSurface, an error is
    // logged.
    viewportChanged = true;
    if (Drawing()) front->Device().Clear(r, g, b);
}

void DrawContext::SetScissor(float x1, float y1, float x2, float y2) {
    if (Drawing()) front->Device().SetScissor(x1, y1, x2, y2);
}

void DrawContext::SetViewRect(int x, int y, int width, int height) {
    if (Drawing()) front->Device().SetViewRect(x, y, width, height);
}

void DrawContext::SetFont(const FontKey* key) {
    if (Drawing()) front->Device().SetFont(key);
}

bool DrawContext::LoadFont(const FontKey* key) {
    return Drawing() && front->Device().LoadFont(key);
}

// The last step of the text drawing methods. Null text is reported before the device is tested, so
// the line appears even when nothing can be drawn. A negative length means the text runs to its
// terminating zero.
void DrawContext::TextAt(const char* text, int length, int x, int y) {
    if (!text) {
        std::printf("nullptr string TextDraw()\n");
        return;
    }
    if (length < 0) length = int(std::strlen(text));
    if (length == 0 || !Drawing()) return;
    front->TextDraw(text, length, x, y);
}

void DrawContext::TextDraw(const char* text, int length, float x, float y) {
    // Flooring keeps positions left of or above the origin in step with the others: -0.5 becomes
    // -1, where a cast would give 0.
    TextAt(text, length, int(std::floor(x)), int(std::floor(y)));
}

// With null text or no device the output arguments are left untouched and y comes back unchanged,
// so callers must preset the results they read, as the methods below do with zeros.
int DrawContext::TextRectangle(const char* text, int length, int x, int y, int* left, int* top, int* width,
                               int* height, int alignment) {
    if (!text) {
        std::printf("nullptr string TextRectangle()\n");
        return y;
    }
    if (!Drawing()) return y;
    if (length < 0) length = int(std::strlen(text));
    // Each output pointer may be null; the device writes to these locals instead, and only the
    // wanted results are passed on.
    int l = 0, t = 0, w = 0, h = 0;
    const int answer = front->Device().TextRectangle(text, length, x, y, alignment, &l, &t, &w, &h);
    if (left) *left = l;
    if (top) *top = t;
    if (width) *width = w;
    if (height) *height = h;
    return answer;
}

void DrawContext::TextDrawAligned(const char* text, int length, float x, float y, int alignment) {
    if (!text) {
        // TextAt prints the report. Measuring is skipped because TextRectangle would print a
        // second one.
        TextAt(nullptr, 0, 0, 0);
        return;
    }
    int left = 0, top = 0, width = 0, height = 0;
    const int drawY = TextRectangle(text, length, int(std::floor(x + 0.5f)), int(std::floor(y + 0.5f)), &left,
                                    &top, &width, &height, alignment);
    TextAt(text, length, left, drawY);
}

void DrawContext::TextDrawShadow(const char* text, int length, int x, int y) {
    if (!text) {
        TextAt(nullptr, 0, 0, 0);
        // Reported twice, once for each of the two passes that would have drawn the text.
        TextAt(nullptr, 0, 0, 0);
        return;
    }
    // Setting the shadow colour overwrites textColour, so the caller's colour is copied first. The
    // shadow is drawn before the text, one pixel right and down, so that the text lies over it.
    const float saved[4] = {textColour[0], textColour[1], textColour[2], textColour[3]};
    SetTextColor255(0, 0, 0, 200);
    TextAt(text, length, x + 1, y + 1);
    SetTextColor(saved[0], saved[1], saved[2], saved[3]);
    TextAt(text, length, x, y);
}

// x is the right end: text 40 wide at x 100 starts at 60.
void DrawContext::TextDrawRight(const char* text, int length, float x, float y) {
    int width = 0;
    TextRectangle(text, length, int(std::floor(x + 0.5f)), int(std::floor(y + 0.5f)), nullptr, nullptr,
                  &width, nullptr, 0);
    TextAt(text, length, int(std::floor(x - float(width))), int(std::floor(y)));
}

// Half the width is rounded down: text 41 wide centred on 100 starts at 80.
void DrawContext::TextDrawCentred(const char* text, int length, float x, float y) {
    int width = 0;
    TextRectangle(text, length, int(std::floor(x + 0.5f)), int(std::floor(y + 0.5f)), nullptr, nullptr,
                  &width, nullptr, 0);
    TextAt(text, length, int(std::floor(x - float(width >> 1))), int(std::floor(y)));
}

// The handle joins the list only once its device texture exists; on failure it is destroyed and
// null is returned. The context keeps ownership, and the pointer lasts until ReleaseTexture or
// Close. The stored size is the one the front reports, which may exceed the size asked for.
TextureHandle* DrawContext::CreateTexture(uint32_t width, uint32_t height, uint32_t bits, uint32_t channels,
                                          uint32_t dataKind, uint32_t usage) {
    if (!Drawing()) return nullptr;
    auto handle = std::make_unique<TextureHandle>(this);
    uint32_t w = 0, h = 0;
    handle->texture = front->CreateTexture(width, height, bits, channels, dataKind, usage, &w, &h);
    if (!handle->texture) return nullptr;
    handle->width = w;
    handle->height = h;
    textures.push_back(std::move(handle));
    return textures.back().get();
}

// The pointer is only compared, not read, until it is found in the list, so null or an already
// released handle is ignored.
void DrawContext::ReleaseTexture(TextureHandle* handle) {
    auto it =
        std::find_if(textures.begin(), textures.end(), [&](const auto& p) { return p.get() == handle; });
    if (it != textures.end()) textures.erase(it);
}

void* DrawContext::LockTexture(TextureHandle* handle, EngineTextureLock* lock, uint32_t mode) {
    return handle ? handle->Lock(lock, mode) : nullptr;
}

void DrawContext::UnlockTexture(TextureHandle* handle) {
    if (handle) handle->Unlock();
}

int64_t DrawContext::CreateSurface(int x, int y, int width, int height, NativeWindow window, uint8_t flag) {
    return Drawing() ? front->Device().CreateSurface(x, y, width, height, window, flag) : 0;
}

void DrawContext::ReleaseSurface(int64_t surface) {
    if (Drawing()) front->Device().ReleaseSurface(surface);
}

void DrawContext::PushSurface(int64_t surface) {
    viewportChanged = false;
    if (Drawing()) front->Device().PushSurface(surface);
}

void DrawContext::BeginSurface(int64_t surface) {
    viewportChanged = false;
    if (Drawing()) front->Device().BeginSurface(surface);
}

void DrawContext::PopSurface(int64_t surface) {
    // The message is only a report; the surface is popped either way.
    if (viewportChanged) LogPrintf(2, "ERROR: Viewport not restored after rendering !!!\n");
    if (Drawing()) front->Device().PopSurface(surface);
}

void DrawContext::SwapBuffers(int64_t surface) {
    if (Drawing()) front->Device().SwapBuffers(surface);
}

void DrawContext::SetDrawBuffer(int64_t surface, int buffer) {
    if (Drawing()) front->Device().SetDrawBuffer(surface, buffer);
}
