// The command API: each call packs its arguments into a numbered command and submits it (it runs
// at once under the GL lock); calls that answer read the command's result.
#include <GL/glew.h>

#include "RenderDevices/RDevice_OpenGL/RDevice_OpenGL.h"
#include "RenderDevices/RDevice_OpenGL/SystemCopies.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Log.h"

namespace {

// Passes the address of the caller's own command, and SubmitCommand runs it before returning.
// Callers that need an answer can therefore read c.result straight after this call, while the
// others hand on the returned number.
int64_t Submit(RDevice_OpenGL* device, DeviceCommand& c, bool resultExpected = false) {
    return RDevice_OpenGL::SubmitCommand(device, &c, resultExpected);
}

// All slots, the argument count and the result start at zero from the member defaults. The setters
// then raise argumentCount to the highest slot used plus one.
DeviceCommand Command(uint32_t opcode) {
    DeviceCommand c;
    c.opcode = opcode;
    return c;
}

// Colours, lines, rectangles and scissors: four floats in the first four slots.
int64_t SubmitFloat4(RDevice_OpenGL* device, uint32_t opcode, float a, float b, float c3, float d) {
    // SetFloat stores bit patterns, not converted numbers: 1.0f goes into its slot as 0x3F800000,
    // so the reader must use Float() and not Int().
    DeviceCommand c = Command(opcode);
    c.SetFloat(0, a);
    c.SetFloat(1, b);
    c.SetFloat(2, c3);
    c.SetFloat(3, d);
    return Submit(device, c);
}

// Ids are 64 bits wide and the integer setters keep only 32, so the slot is written directly. The
// count is assigned, not raised: calling this after filling a higher slot would lower
// argumentCount again, so set the id first.
void SetSurfaceId(DeviceCommand& c, int slot, int64_t id) {
    c.arguments[slot] = static_cast<uint64_t>(id);
    c.argumentCount = slot + 1;
}

} // namespace

// True means only that a device was given and the command was submitted; the command's result
// isn't read.
bool RDevice_OpenGL::Attach(RDevice_OpenGL* device, NativeWindow window) {
    if (!device) return false;
    DeviceCommand c = Command(OP_ATTACH);
    c.SetPointer(0, window);
    Submit(device, c, true);
    return true;
}

int64_t RDevice_OpenGL::SetVSync(RDevice_OpenGL* device, bool on) {
    DeviceCommand c = Command(OP_SET_VSYNC);
    c.SetByte(0, on ? 1 : 0);
    return Submit(device, c);
}

int64_t RDevice_OpenGL::Clear(RDevice_OpenGL* device, int red, int green, int blue) {
    DeviceCommand c = Command(OP_CLEAR);
    c.SetInt(0, red);
    c.SetInt(1, green);
    c.SetInt(2, blue);
    return Submit(device, c);
}

// The size is rounded before the two paths split, so system-memory and GL textures follow the same
// size rules. Width and height are local copies, so the caller's variables keep the requested
// size. For example, a 2D request of 300x200 becomes 320x256 with an alignment of 64, or 512x256
// when the driver lacks non-power-of-two textures but has rectangle ones.
GLTexture* RDevice_OpenGL::CreateTexture(RDevice_OpenGL* device, uint32_t width, uint32_t height,
                                         uint32_t depth, uint32_t bitsPerChannel, uint32_t channels,
                                         uint32_t dataKind, uint32_t flags, void* ignored,
                                         TextureLock* info) {
    if (!device) return nullptr;
    RoundTextureSize(device->caps, TextureSizeAlignment(), depth, &width, &height);
    // System-memory textures need no GL object: made here, without GLLock or a context.
    if (flags == TEX_SYSTEM_MEMORY)
        return device->CreateTextureRecord(width, height, depth, bitsPerChannel, channels, dataKind, flags,
                                           info);
    DeviceCommand c = Command(OP_CREATE_TEXTURE);
    c.SetUInt(0, width);
    c.SetUInt(1, height);
    c.SetUInt(2, depth);
    c.SetUInt(3, bitsPerChannel);
    c.SetUInt(4, channels);
    c.SetUInt(5, dataKind);
    c.SetUInt(6, flags);
    // Occupies slot 7 so that info stays in slot 8; the slot numbers must agree with the code that
    // runs this opcode.
    c.SetPointer(7, ignored);
    c.SetPointer(8, info);
    Submit(device, c, true);
    // The 64-bit result carries the pointer, so a result of 0 comes back as null.
    return reinterpret_cast<GLTexture*>(static_cast<uintptr_t>(c.result));
}

int64_t RDevice_OpenGL::FreeTexture(RDevice_OpenGL* device, GLTexture* texture) {
    DeviceCommand c = Command(OP_FREE_TEXTURE);
    c.SetPointer(0, texture);
    return Submit(device, c);
}

// Submits a heap copy of the batch and of its material, so the command doesn't depend on the
// caller's objects. Nothing here deletes the copies: ownership goes with the command. The null
// check on device comes first so that nothing is allocated when there is no device to take it. A
// null batch is passed on as null.
int64_t RDevice_OpenGL::DrawBatch(RDevice_OpenGL* device, GLTexture* texture,
                                  const DeviceVertexBatch* batch) {
    if (!device) return 0;
    DeviceVertexBatch* copy = nullptr;
    if (batch) {
        copy = new DeviceVertexBatch(*batch);
        // The copied batch would otherwise still refer to the caller's material. A batch without a
        // material keeps null here.
        copy->material = batch->material ? new DeviceMaterial(*batch->material) : nullptr;
    }
    DeviceCommand c = Command(OP_DRAW_BATCH);
    c.SetPointer(0, texture);
    c.SetPointer(1, copy);
    return Submit(device, c);
}

// Unlike DrawBatch, this passes the caller's material itself, so it must stay valid until the call
// returns.
void RDevice_OpenGL::DrawFullTarget(RDevice_OpenGL* device, GLTexture* target, DeviceMaterial* material,
                                    uint64_t ignored) {
    DeviceCommand c = Command(OP_DRAW_FULL_TARGET);
    c.SetPointer(0, target);
    c.SetPointer(1, material);
    // Written as a full 64-bit value, which no setter offers, so the count has to be set by hand
    // as well.
    c.arguments[2] = ignored;
    c.argumentCount = 3;
    Submit(device, c, true);
}

// Only the lowest byte of the result counts as the answer: 1 gives true, while 0x100 would give
// false. A target that has begun needs a matching EndTarget on the same thread, because the
// replaced view is saved in that thread's record.
bool RDevice_OpenGL::BeginTarget(RDevice_OpenGL* device, GLTexture* texture) {
    DeviceCommand c = Command(OP_BEGIN_TARGET);
    c.SetPointer(0, texture);
    Submit(device, c, true);
    return static_cast<uint8_t>(c.result) != 0;
}

int64_t RDevice_OpenGL::EndTarget(RDevice_OpenGL* device, GLTexture* texture) {
    DeviceCommand c = Command(OP_END_TARGET);
    c.SetPointer(0, texture);
    return Submit(device, c);
}

// The texture takes slot 0 and moves the colour to slots 1 to 4, which is why SubmitFloat4 doesn't
// fit here.
int64_t RDevice_OpenGL::FillTexture(RDevice_OpenGL* device, GLTexture* texture, float red, float green,
                                    float blue, float alpha) {
    DeviceCommand c = Command(OP_FILL_TEXTURE);
    c.SetPointer(0, texture);
    c.SetFloat(1, red);
    c.SetFloat(2, green);
    c.SetFloat(3, blue);
    c.SetFloat(4, alpha);
    return Submit(device, c);
}

// Returns false only for a null device; otherwise it returns true after submitting, whatever the
// command's result.
bool RDevice_OpenGL::CopyTexture(RDevice_OpenGL* device, GLTexture* source, GLTexture* destination,
                                 uint64_t ignored) {
    if (!device) return false;
    DeviceCommand c = Command(OP_COPY_TEXTURE);
    c.SetPointer(0, source);
    c.SetPointer(1, destination);
    c.arguments[2] = ignored;
    c.argumentCount = 3;
    Submit(device, c, true);
    return true;
}

// Answered from the texture record without submitting a command, so neither the device nor a GL
// context is needed. A null texture gives 0.
uint32_t RDevice_OpenGL::TextureWidth(RDevice_OpenGL*, GLTexture* texture) {
    return texture ? texture->width : 0;
}

uint32_t RDevice_OpenGL::TextureHeight(RDevice_OpenGL*, GLTexture* texture) {
    return texture ? texture->height : 0;
}

uint32_t RDevice_OpenGL::TextureInfo(RDevice_OpenGL*, GLTexture* texture, TextureLock* info) {
    FillTextureInfo(texture, info);
    return texture ? texture->width : 0;
}

int64_t RDevice_OpenGL::SetLineColor(RDevice_OpenGL* device, float red, float green, float blue,
                                     float alpha) {
    return SubmitFloat4(device, OP_SET_LINE_COLOR, red, green, blue, alpha);
}

int64_t RDevice_OpenGL::Line(RDevice_OpenGL* device, float x1, float y1, float x2, float y2) {
    return SubmitFloat4(device, OP_LINE, x1, y1, x2, y2);
}

int64_t RDevice_OpenGL::Rect(RDevice_OpenGL* device, float x1, float y1, float x2, float y2) {
    return SubmitFloat4(device, OP_RECT, x1, y1, x2, y2);
}

int64_t RDevice_OpenGL::SetLineStipple(RDevice_OpenGL* device, int factor, uint16_t pattern) {
    DeviceCommand c = Command(OP_SET_LINE_STIPPLE);
    c.SetInt(0, factor);
    c.SetUInt(1, pattern);
    return Submit(device, c);
}

int64_t RDevice_OpenGL::SetLineBlend(RDevice_OpenGL* device, int blendCode) {
    DeviceCommand c = Command(OP_SET_LINE_BLEND);
    c.SetInt(0, blendCode);
    return Submit(device, c);
}

int64_t RDevice_OpenGL::SetFont(RDevice_OpenGL* device, const FontKey* key) {
    DeviceCommand c = Command(OP_SET_FONT);
    c.SetPointer(0, key);
    return Submit(device, c);
}

int64_t RDevice_OpenGL::SetTextColor(RDevice_OpenGL* device, float red, float green, float blue,
                                     float alpha) {
    return SubmitFloat4(device, OP_SET_TEXT_COLOR, red, green, blue, alpha);
}

// Negative positions survive the trip through the slot: -5 is stored as 0xFFFFFFFB in the low 32
// bits, and Int() turns it back into -5.
int64_t RDevice_OpenGL::SetViewRect(RDevice_OpenGL* device, int x, int y, int width, int height) {
    DeviceCommand c = Command(OP_SET_VIEW_RECT);
    c.SetInt(0, x);
    c.SetInt(1, y);
    c.SetInt(2, width);
    c.SetInt(3, height);
    return Submit(device, c);
}

// The key is passed by address, not copied, so it must stay valid for the whole call.
bool RDevice_OpenGL::LoadFont(RDevice_OpenGL* device, const FontKey* key) {
    DeviceCommand c = Command(OP_LOAD_FONT);
    c.SetPointer(0, key);
    Submit(device, c, true);
    return static_cast<uint8_t>(c.result) != 0;
}

// Returns the command's whole 64-bit result as the surface id, which the other surface calls take
// back through SetSurfaceId without narrowing it.
int64_t RDevice_OpenGL::CreateSurface(RDevice_OpenGL* device, int x, int y, int width, int height,
                                      NativeWindow window, uint8_t flag) {
    DeviceCommand c = Command(OP_CREATE_SURFACE);
    c.SetInt(0, x);
    c.SetInt(1, y);
    c.SetInt(2, width);
    c.SetInt(3, height);
    c.SetPointer(4, window);
    c.SetByte(5, flag);
    Submit(device, c, true);
    return static_cast<int64_t>(c.result);
}

void RDevice_OpenGL::ReleaseSurface(RDevice_OpenGL* device, int64_t id) {
    DeviceCommand c = Command(OP_RELEASE_SURFACE);
    SetSurfaceId(c, 0, id);
    Submit(device, c, true);
}

int64_t RDevice_OpenGL::PushSurface(RDevice_OpenGL* device, int64_t id) {
    DeviceCommand c = Command(OP_PUSH_SURFACE);
    SetSurfaceId(c, 0, id);
    return Submit(device, c);
}

int64_t RDevice_OpenGL::BeginSurface(RDevice_OpenGL* device, int64_t id) {
    DeviceCommand c = Command(OP_BEGIN_SURFACE);
    SetSurfaceId(c, 0, id);
    return Submit(device, c);
}

int64_t RDevice_OpenGL::PopSurface(RDevice_OpenGL* device, int64_t id) {
    DeviceCommand c = Command(OP_POP_SURFACE);
    SetSurfaceId(c, 0, id);
    return Submit(device, c);
}

int64_t RDevice_OpenGL::SwapBuffers(RDevice_OpenGL* device, int64_t id) {
    DeviceCommand c = Command(OP_SWAP_BUFFERS);
    SetSurfaceId(c, 0, id);
    return Submit(device, c);
}

// The id goes in before the buffer: SetSurfaceId assigns a count of 1, then SetInt raises it to 2.
// In the reverse order the count would end at 1.
int64_t RDevice_OpenGL::SetDrawBuffer(RDevice_OpenGL* device, int64_t id, int buffer) {
    DeviceCommand c = Command(OP_SET_DRAW_BUFFER);
    SetSurfaceId(c, 0, id);
    c.SetInt(1, buffer);
    return Submit(device, c);
}

// All four strings are passed by address and must stay valid until the call returns. A zero result
// becomes a null program.
GLProgram* RDevice_OpenGL::CreateShader(RDevice_OpenGL* device, const char* vertexSource,
                                        const char* vertexName, const char* fragmentSource,
                                        const char* fragmentName) {
    DeviceCommand c = Command(OP_CREATE_SHADER);
    c.SetPointer(0, vertexSource);
    c.SetPointer(1, vertexName);
    c.SetPointer(2, fragmentSource);
    c.SetPointer(3, fragmentName);
    Submit(device, c, true);
    return reinterpret_cast<GLProgram*>(static_cast<uintptr_t>(c.result));
}

void RDevice_OpenGL::FreeShader(RDevice_OpenGL* device, GLProgram* program) {
    DeviceCommand c = Command(OP_FREE_SHADER);
    c.SetPointer(0, program);
    Submit(device, c, true);
}

int64_t RDevice_OpenGL::SetScissor(RDevice_OpenGL* device, float x1, float y1, float x2, float y2) {
    return SubmitFloat4(device, OP_SET_SCISSOR, x1, y1, x2, y2);
}

// Without a device the answer is 4096, which is also the largest step that texture sizes are
// rounded up to.
int RDevice_OpenGL::MaxTextureSize(RDevice_OpenGL* device) {
    return device ? device->maxTextureSize : 4096;
}

// Returns the memory to write pixels into, by one of two paths. System-memory textures in mode 0
// or 1 use their CPU copy directly, with no command; everything else asks the device through
// OP_WRITE_START. The direct path records the mode in the texture because WriteEnd reads it to
// choose the matching path.
void* writeStart(RDevice_OpenGL* device, GLTexture* texture, TextureLock* lock, uint32_t mode) {
    if (!device) return nullptr;
    if (texture && texture->flags == TEX_SYSTEM_MEMORY && (mode == 0 || mode == 1)) {
        // Direct: the pixels stay in the texture's CPU copy until a copy moves them to GL.
        texture->lockMode = mode;
        // Taken on first use and then kept, so a later direct lock returns the same buffer with
        // the earlier pixels still in it.
        if (!texture->systemCopy) {
            texture->systemCopy = TakeSystemCopy(texture->size);
            texture->systemCopyBytes = texture->size;
        }
        // The lock record is optional, and it is left untouched when no buffer could be had; the
        // caller then gets null.
        if (lock && texture->systemCopy)
            RDevice_OpenGL::FillLockRecord(texture, lock, texture->systemCopy, LOCK_SLICES | LOCK_DATA_KIND);
        return texture->systemCopy;
    }
    DeviceCommand c = Command(OP_WRITE_START);
    c.SetPointer(0, texture);
    c.SetPointer(1, lock);
    c.SetUInt(2, mode);
    Submit(device, c, true);
    return reinterpret_cast<void*>(static_cast<uintptr_t>(c.result));
}

void WriteEnd(RDevice_OpenGL* device, GLTexture* texture) {
    if (!device) return;
    if (!texture) {
        LogPrintf(2, "ERROR: WriteEnd nullptr\n");
        return;
    }
    // Mirrors the direct path of writeStart, which submitted no command and so has none to end.
    // The two conditions must change together.
    if (texture->flags == TEX_SYSTEM_MEMORY && (texture->lockMode == 0 || texture->lockMode == 1)) {
        // Direct: pixels written into the CPU copy stay there.
        return;
    }
    DeviceCommand c = Command(OP_WRITE_END);
    c.SetPointer(0, texture);
    Submit(device, c);
}

// Submits a terminated heap copy of the text. A negative length means up to the terminator;
// otherwise length is an upper limit, and an earlier terminator still ends the text. For "hello"
// with length 3, n is 3 and four bytes are allocated, holding "hel" and the terminator. The copy
// comes from malloc and isn't released here, so whoever releases it must use free.
int64_t TextDraw(RDevice_OpenGL* device, const char* text, int length, int x, int y) {
    if (!device) return 0;
    char* copy = nullptr;
    if (text) {
        size_t n = length < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(length));
        copy = static_cast<char*>(std::malloc(n + 1));
        std::memcpy(copy, text, n);
        copy[n] = 0;
    }
    DeviceCommand c = Command(OP_TEXT_DRAW);
    c.SetPointer(0, copy);
    // This is the caller's length, not n: it may be negative or longer than the copied text, so
    // the copy's terminator marks the real end.
    c.SetInt(1, length);
    c.SetInt(2, x);
    c.SetInt(3, y);
    return Submit(device, c);
}

// The return value is fixed at true and doesn't reflect the command's result.
bool SetFloat(RDevice_OpenGL* device, GLProgram* program, const char* name, float value) {
    DeviceCommand c = Command(OP_SET_FLOAT);
    c.SetPointer(0, program);
    c.SetPointer(1, name);
    c.SetFloat(2, value);
    RDevice_OpenGL::SubmitCommand(device, &c, true);
    return true;
}

// The values are passed by address, so the array must stay readable until the call returns.
bool SetFloat4(RDevice_OpenGL* device, GLProgram* program, const char* name, const float* values) {
    DeviceCommand c = Command(OP_SET_FLOAT4);
    c.SetPointer(0, program);
    c.SetPointer(1, name);
    c.SetPointer(2, values);
    RDevice_OpenGL::SubmitCommand(device, &c, true);
    return true;
}
