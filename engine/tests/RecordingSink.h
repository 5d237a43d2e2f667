/*
 * Stands in for the graphics device behind DeviceSink: most calls append a RecordedOp to a vector
 * owned by the test and give a fixed or counted answer, without touching any graphics library.
 * Size and text measurements are answered without a record. The public fields let a test change
 * the answers between calls, making creation or locking fail or altering how sizes are rounded,
 * and read back what was written through a lock. The vector must outlive the sink.
 */
#pragma once
// A device sink that records every operation with its opcode and arguments, so tests can see
// exactly what a drawing context sends to the device.

#include <cstdint>
#include <string>
#include <vector>

#include "RenderDevices/RDevice_OpenGL/DeviceRecords.h"
#include "engine/DeviceFront.h"

// Numbers of all kinds are stored as double, which holds 32-bit integers and floats exactly, so
// tests may compare args with ==. Add fills this struct by position, so a change to the field
// order must be made there too.
struct RecordedOp {
    int opcode = 0;
    std::vector<double> args;
    std::string text;
    // Opcode 9: the device codes of the batch and its vertices.
    int blendCode = 0, filterCode = 0;
    // Copied out of the batch, so the record does not depend on the caller's array after the call.
    std::vector<DeviceVertex> vertices;
};

// The opcodes of the recorded operations, in order.
inline std::vector<int> OpcodesOf(const std::vector<RecordedOp>& ops) {
    std::vector<int> out;
    for (const auto& op : ops)
        out.push_back(op.opcode);
    return out;
}

class RecordingSink final : public DeviceSink {
public:
    // Shared with the test (the context owns the sink).
    explicit RecordingSink(std::vector<RecordedOp>* ops) : ops(ops) {}

    void Attach(NativeWindow) override { Add(1, {}); }
    void SetVSync(bool on) override { Add(4, {double(on)}); }
    void Clear(int r, int g, int b) override { Add(5, {double(r), double(g), double(b)}); }
    GLTexture* CreateTexture(uint32_t w, uint32_t h, uint32_t bits, uint32_t ch, uint32_t kind,
                             uint32_t flags, TextureLock* info) override {
        // Recorded before the failure check and with the requested size, so a refused creation
        // shows up too and the rounding does not.
        Add(7, {double(w), double(h), double(bits), double(ch), double(kind), double(flags)});
        if (failCreate) return nullptr;
        // Sizes rounded up as a device might.
        info->width = int32_t((w + roundTo - 1) / roundTo * roundTo);
        // Integer division rounds up to a multiple of roundTo: with 64, a height of 50 gives 113 /
        // 64 * 64 = 64. roundTo must not be zero.
        info->height = int32_t((h + roundTo - 1) / roundTo * roundTo);
        // The handles are made-up numbers, 0x1010, 0x1020 and so on: distinct and not null, but
        // never to be dereferenced.
        return reinterpret_cast<GLTexture*>(uintptr_t(0x1000 + 16 * ++made));
    }
    void FreeTexture(GLTexture* t) override { Add(8, {double(uintptr_t(t))}); }
    void DrawBatch(GLTexture* t, const DeviceVertexBatch* batch) override {
        // The reference points into the vector and holds only until the next Add.
        RecordedOp& op = Add(9, {double(uintptr_t(t))});
        op.blendCode = batch->material->blendCode;
        op.filterCode = batch->material->filterCode;
        op.vertices.assign(batch->vertices.get(), batch->vertices.get() + batch->count);
    }
    bool BeginTarget(GLTexture* t) override {
        Add(11, {double(uintptr_t(t))});
        return true;
    }
    void EndTarget(GLTexture* t) override { Add(12, {double(uintptr_t(t))}); }
    void FillTexture(GLTexture*, float r, float g, float b, float a) override { Add(13, {r, g, b, a}); }
    // All textures share one buffer of 8 rows of 64 bytes, 16 pixels of 4 channels each, whatever
    // size they were created with. Anything written through the lock must fit in that. The bytes
    // stay after Unlock until something overwrites them, which is how tests inspect an upload.
    void* Lock(GLTexture*, TextureLock* lock, uint32_t mode) override {
        Add(17, {double(mode)});
        lock->rowPitch = 64;
        lock->width = 16;
        lock->height = 8;
        lock->bitsPerChannel = 8;
        lock->channels = 4;
        return lockFails ? nullptr : lockBuffer;
    }
    void Unlock(GLTexture*) override { Add(18, {}); }
    void SetLineColor(float r, float g, float b, float a) override { Add(20, {r, g, b, a}); }
    void Line(float x1, float y1, float x2, float y2) override { Add(21, {x1, y1, x2, y2}); }
    void Rect(float x1, float y1, float x2, float y2) override { Add(22, {x1, y1, x2, y2}); }
    void SetLineStipple(int factor, uint16_t pattern) override { Add(23, {double(factor), double(pattern)}); }
    void SetLineBlend(int code) override { Add(24, {double(code)}); }
    void SetFont(const FontKey*) override { Add(25, {}); }
    void SetTextColor(float r, float g, float b, float a) override { Add(26, {r, g, b, a}); }
    void SetViewRect(int x, int y, int w, int h) override {
        Add(27, {double(x), double(y), double(w), double(h)});
    }
    void TextDraw(const char* text, int length, int x, int y) override {
        // Exactly length bytes are taken, so the text needs no terminator.
        Add(28, {double(x), double(y)}).text.assign(text, size_t(length));
    }
    bool LoadFont(const FontKey*) override {
        Add(29, {});
        return true;
    }
    int64_t CreateSurface(int x, int y, int w, int h, NativeWindow, uint8_t flag) override {
        Add(30, {double(x), double(y), double(w), double(h), double(flag)});
        // Ids count up from 1, so 0 is never handed out.
        return ++surfaces;
    }
    void ReleaseSurface(int64_t id) override { Add(31, {double(id)}); }
    void PushSurface(int64_t id) override { Add(32, {double(id)}); }
    void BeginSurface(int64_t id) override { Add(33, {double(id)}); }
    void PopSurface(int64_t id) override { Add(34, {double(id)}); }
    void SwapBuffers(int64_t id) override { Add(35, {double(id)}); }
    void SetDrawBuffer(int64_t id, int buffer) override { Add(36, {double(id), double(buffer)}); }
    void SetScissor(float x1, float y1, float x2, float y2) override { Add(41, {x1, y1, x2, y2}); }
    // Every glyph is 8 pixels wide and 10 high; y is answered unchanged.
    int TextRectangle(const char*, int length, int x, int y, int, int* left, int* top, int* width,
                      int* height) override {
        *left = x;
        *top = y;
        *width = 8 * length;
        *height = 10;
        // The width depends on length alone: 6 gives 48, whatever the characters are.
        return y;
    }
    // Fixed answers, unrelated to the sizes CreateTexture reports.
    uint32_t TextureWidth(GLTexture*) override { return 32; }
    uint32_t TextureHeight(GLTexture*) override { return 16; }
    // The negative number keeps this call apart from the device opcodes, which are positive here.
    void WaitQueue() override { Add(-1, {}); }

    uint32_t roundTo = 4;
    bool failCreate = false;
    bool lockFails = false;
    uint8_t lockBuffer[512] = {};

private:
    // Returns the new record so that a caller can add the text or the batch to it.
    RecordedOp& Add(int opcode, std::vector<double> args) {
        ops->push_back({opcode, std::move(args), {}, 0, 0, {}});
        return ops->back();
    }
    // Not owned.
    std::vector<RecordedOp>* ops;
    int made = 0;
    int64_t surfaces = 0;
};
