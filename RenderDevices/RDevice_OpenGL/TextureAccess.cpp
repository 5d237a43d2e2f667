// CPU access to device textures (writeStart and WriteEnd inside commands, opcodes 17 and 18),
// fills (13), copies (14) and render targets (11 and 12).
//
// Uploads go through pixel-buffer objects: the CPU writes into mapped driver memory and one
// texture-replace call moves the pixels. A render target is the thread's own GL context drawing
// into the target buffer's framebuffer object; beginning one pushes that pair on the thread's
// stack and keeps the viewport, matrices and clip it replaces, ending it pops and gives them back.
// A target starts unclipped: the clip of the pass it was begun in is in that pass's pixels.
// Read-backs of targets read the target's storage texture.
//
// Pixels in main memory are in the texture's own layout (the format row's channel order and data
// type, which the lock reports to writers): every upload and read-back names the texture's pixel
// format and type, so that GL reorders nothing the writer did not mean.
#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Log.h"
#include "RenderDevices/RDevice_OpenGL/HalfFloats.h"
#include "RenderDevices/RDevice_OpenGL/RDevice_OpenGL.h"
#include "RenderDevices/RDevice_OpenGL/SystemCopies.h"

namespace {

constexpr int kCopySite = 1;

GLuint AccessDrawName(const GLTexture* t) {
    return t->glName ? t->glName : t->pooledName;
}

bool IsSystemMemory(const GLTexture* t) {
    return (t->flags & TEX_SYSTEM_MEMORY) != 0;
}

uint32_t RowPitch(const GLTexture* t) {
    return t->width * t->format.storageChannels * (t->format.dataBits / 8);
}

// Whether the destination keeps its pixels as half floats (the storage of its render target, or
// its own internal format).
bool StoresHalves(const GLTexture* t) {
    return (t->target ? t->target->format : t->internalFormat) == GL_RGBA16F;
}

// Moves a main-memory texture's pixels into a mapped upload buffer of bytes; gives the GL type
// the buffer then holds. 16-bit integer samples bound for half-float storage become halves here:
// the driver's own conversion of them ran on the rendering thread at several times the cost of
// the copy.
GLenum StageSystemCopy(const GLTexture* s, const GLTexture* d, void* buffer, size_t bytes) {
    if (s->pixelType == GL_UNSIGNED_SHORT && s->format.dataBits == 16 && s->format.dataKind == 0 &&
        StoresHalves(d)) {
        UnitShortsToHalves(static_cast<const uint16_t*>(s->systemCopy), static_cast<uint16_t*>(buffer),
                           bytes / 2);
        return GL_HALF_FLOAT;
    }
    std::memcpy(buffer, s->systemCopy, bytes);
    return s->pixelType;
}

// Binds the texture's upload PBO as the unpack buffer (made on first use), gives it size bytes
// and maps it for writing.
void* MapUploadBuffer(GLTexture* t, GLenum usage) {
    if (!t->uploadPBO) glGenBuffers(1, &t->uploadPBO);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, t->uploadPBO);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(t->size), nullptr, usage);
    void* p = glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY);
    // A mapped buffer stays mapped unbound; left bound it would turn later texture uploads'
    // pointers into offsets.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    return p;
}

// Replaces level 0 of the 2D texture from offset 0 of the bound-or-given unpack buffer.
void UploadFromBuffer(RDevice_OpenGL* device, GLuint name, GLuint buffer, uint32_t width, uint32_t height,
                      GLenum format, GLenum type) {
    device->SetEnabled(GL_TEXTURE_2D, true);
    glBindTexture(GL_TEXTURE_2D, name);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), format,
                    type, nullptr);
    GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        LogPrintf(2, "ERROR: glTexSubImage2D(%d): %d\n", kCopySite, static_cast<int>(error));
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    device->SetEnabled(GL_TEXTURE_2D, false);
}

// Reads a texture's level 0 through a pack buffer into memory: at most capacity bytes.
void ReadTexture(GLuint packBuffer, GLuint name, GLenum format, GLenum type, size_t bytes, void* out,
                 size_t capacity) {
    glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffer);
    glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_STREAM_READ);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, type, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (const void* p = glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY)) {
        std::memcpy(out, p, std::min(bytes, capacity));
        glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

// The viewport, matrices and clip of the current context, to be given back after drawing into a
// target with its own. The clip is kept as GL holds it (window pixels, the surface's place in its
// window already added), so that it comes back exactly.
SavedView SaveView() {
    SavedView v;
    glGetIntegerv(GL_VIEWPORT, v.viewport);
    glGetFloatv(GL_PROJECTION_MATRIX, v.projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, v.modelView);
    glGetIntegerv(GL_SCISSOR_BOX, v.scissorBox);
    v.scissorOn = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
    return v;
}

void RestoreView(RDevice_OpenGL* device, const SavedView& v) {
    glViewport(v.viewport[0], v.viewport[1], v.viewport[2], v.viewport[3]);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(v.projection);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(v.modelView);
    glScissor(v.scissorBox[0], v.scissorBox[1], v.scissorBox[2], v.scissorBox[3]);
    device->SetEnabled(GL_SCISSOR_TEST, v.scissorOn);
}

// Target coordinates: the pixel grid of the target, y up from the bottom-left corner.
void TargetView(uint32_t width, uint32_t height) {
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, 0, height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

uint8_t Unit8(float c) {
    c = std::clamp(c, 0.0f, 1.0f);
    return static_cast<uint8_t>(std::floor(c * 255.0f + 0.5f));
}

uint16_t Unit16(float c) {
    c = std::clamp(c, 0.0f, 1.0f);
    return static_cast<uint16_t>(std::floor(c * 65535.0f + 0.5f));
}

// IEEE half of a value in 0..1 (no infinities or denormals needed below 2^-14: flushed to 0).
uint16_t Half(float c) {
    c = std::clamp(c, 0.0f, 1.0f);
    uint32_t bits;
    std::memcpy(&bits, &c, 4);
    int exponent = static_cast<int>((bits >> 23) & 0xff) - 127 + 15;
    if (exponent <= 0) return 0;
    uint32_t mantissa = (bits & 0x7fffff) + 0x1000; // rounded to 10 bits
    if (mantissa & 0x800000) {
        mantissa = 0;
        ++exponent;
    }
    return static_cast<uint16_t>((exponent << 10) | (mantissa >> 13));
}

// One pixel of the colour in the texture's data layout (blue first when its pixel format is);
// its size in bytes (0 when the layout has no encoding here).
size_t EncodePixel(const GLTexture& t, const float c[4], uint8_t out[16]) {
    const TextureFormatRow& row = t.format;
    if (row.dataBits == 8) {
        const bool blueFirst = t.pixelFormat == GL_BGRA;
        const float ordered[4] = {blueFirst ? c[2] : c[0], c[1], blueFirst ? c[0] : c[2], c[3]};
        for (int i = 0; i < 4; ++i)
            out[i] = Unit8(ordered[i]);
        return 4;
    }
    if (row.dataBits == 16) {
        for (int i = 0; i < 4; ++i) {
            uint16_t v = row.dataKind == 1 ? Half(c[i]) : Unit16(c[i]);
            std::memcpy(out + 2 * i, &v, 2);
        }
        return 8;
    }
    if (row.dataBits == 32 && row.dataKind == 2) {
        for (int i = 0; i < 4; ++i) {
            float v = std::clamp(c[i], 0.0f, 1.0f);
            std::memcpy(out + 4 * i, &v, 4);
        }
        return 16;
    }
    return 0;
}

} // namespace

void RDevice_OpenGL::FillLockRecord(const GLTexture* t, TextureLock* lock, void* pixels, uint32_t options) {
    if (!t || !lock) return;
    const TextureFormatRow& row = t->format;
    lock->pixels = pixels;
    lock->rowPitch = RowPitch(t);
    if (options & LOCK_SLICES) lock->slicePitch = lock->rowPitch * t->height;
    lock->width = static_cast<int32_t>(t->width);
    lock->height = static_cast<int32_t>(t->height);
    lock->depth = t->depth;
    lock->bitsPerChannel = row.dataBits;
    lock->channels = row.storageChannels;
    lock->kind = (options & LOCK_DATA_KIND) ? row.dataKind : row.storageKind;
    lock->layoutCode = (options & LOCK_WIDE_LAYOUT) && row.storageBits == 16 ? 8 : row.layoutCode;
}

bool RDevice_OpenGL::CopyStoresAsTexture(const GLTexture* s, const GLTexture* d, uint32_t bits,
                                         uint32_t channels, uint32_t kind) {
    if (!s || !d || !IsSystemMemory(s) || !s->systemCopy || !(d->flags & TEX_RENDER_TARGET) || !d->target)
        return false;
    if (s->is3D || s->width != d->width || s->height != d->height) return false;
    const TextureFormatRow* row = FindTextureFormat(bits, channels, kind);
    return row && d->target->format == StorageInternalFormat(*row);
}

bool RDevice_OpenGL::TargetPair(ThreadContext* tc, GLTexture* t, ContextEntry* pair) {
    if (!t || !t->target || !tc || tc->stack.empty()) return false;
    ContextEntry top = tc->stack.back();
    uint32_t fbo = TargetFramebuffer(t->target);
    if (!fbo) return false;
    *pair = ContextEntry{top.drawable, top.context, fbo};
    return true;
}

bool RDevice_OpenGL::DrawsIntoTarget(const ThreadContext* tc) {
    // Window entries bind framebuffer 0; target entries their target's framebuffer object.
    return tc && !tc->stack.empty() && tc->stack.back().framebuffer != 0;
}

// ---------------------------------------------------------------------------------------------
// writeStart / WriteEnd

void* RDevice_OpenGL::WriteStartNow(ThreadContext* tc, GLTexture* t, TextureLock* lock, uint32_t mode) {
    if (!glGenBuffers || !glMapBuffer) LogPrintf(2, "ERROR: extensions not initialized !\n");
    if (!t || !glGenBuffers) return nullptr;
    t->lockMode = mode;

    if (t->flags & TEX_PLAIN) {
        if (mode != 0 && mode != 2) return nullptr;
        void* keep = nullptr;
        if (mode == 2) {
            // The texture's current pixels become the starting content of the upload buffer.
            keep = std::calloc(1, t->size ? t->size : 1);
            if (!keep) return nullptr;
            if (!packBuffer) glGenBuffers(1, &packBuffer);
            ReadTexture(packBuffer, AccessDrawName(t), t->pixelFormat, t->pixelType, t->size, keep, t->size);
        }
        void* p = MapUploadBuffer(t, GL_STREAM_DRAW);
        if (p) {
            if (keep) std::memcpy(p, keep, t->size);
            t->mappedPointer = p;
            FillLockRecord(t, lock, p, 0);
        }
        std::free(keep);
        return p;
    }
    if (IsSystemMemory(t)) {
        if (t->mappedPointer) return t->mappedPointer;
        void* p = MapUploadBuffer(t, GL_STATIC_DRAW);
        if (!p) {
            LogPrintf(1, "WARNING:: writeStart failed\n");
            return nullptr;
        }
        t->mappedPointer = p;
        FillLockRecord(t, lock, p, LOCK_SLICES | LOCK_WIDE_LAYOUT);
        return p;
    }
    if ((t->flags & TEX_TEXTURE_TARGET) && t->is3D) {
        void* p = std::calloc(1, t->size ? t->size : 1);
        if (!p) return nullptr;
        t->mappedPointer = p;
        FillLockRecord(t, lock, p, LOCK_SLICES | LOCK_WIDE_LAYOUT);
        return p;
    }
    if (t->flags & TEX_TEXTURE_TARGET) {
        void* p = MapUploadBuffer(t, GL_STATIC_DRAW);
        if (p) {
            t->mappedPointer = p;
            FillLockRecord(t, lock, p, 0);
        }
        return p;
    }
    if (t->flags & TEX_RENDER_TARGET) {
        if (!t->target) return nullptr;
        if (!packBuffer) glGenBuffers(1, &packBuffer);
        std::free(t->readBack);
        t->readBack = std::calloc(1, t->size ? t->size : 1);
        if (!t->readBack) return nullptr;
        ReadTexture(packBuffer, t->target->storage, t->pixelFormat, t->pixelType, t->size, t->readBack,
                    t->size);
        FillLockRecord(t, lock, t->readBack, 0);
        return t->readBack;
    }
    return nullptr;
}

void RDevice_OpenGL::WriteEndNow(ThreadContext* tc, GLTexture* t) {
    if (!t) return;
    if (t->flags & TEX_PLAIN || ((t->flags & TEX_TEXTURE_TARGET) && !t->is3D && !IsSystemMemory(t))) {
        if (!t->uploadPBO) return;
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, t->uploadPBO);
        if (t->mappedPointer) glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
        t->mappedPointer = nullptr;
        UploadFromBuffer(this, AccessDrawName(t), t->uploadPBO, t->width, t->height, t->pixelFormat,
                         t->pixelType);
        glDeleteBuffers(1, &t->uploadPBO);
        t->uploadPBO = 0;
        // Other threads' contexts draw with this texture next.
        glFlush();
        return;
    }
    if (IsSystemMemory(t)) {
        if (t->systemCopy) return;
        if (t->mappedPointer) {
            t->mappedPointer = nullptr;
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, t->uploadPBO);
            glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        }
        if (t->lockMode == 1 && t->uploadPBO) {
            glDeleteBuffers(1, &t->uploadPBO);
            t->uploadPBO = 0;
        }
        return;
    }
    if (t->flags & TEX_RENDER_TARGET) {
        if (!t->target || !t->readBack) return;
        SetEnabled(GL_TEXTURE_2D, true);
        glBindTexture(GL_TEXTURE_2D, t->target->storage);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(t->width),
                        static_cast<GLsizei>(t->height), t->pixelFormat, t->pixelType, t->readBack);
        glBindTexture(GL_TEXTURE_2D, 0);
        SetEnabled(GL_TEXTURE_2D, false);
        std::free(t->readBack);
        t->readBack = nullptr;
        glFlush();
        return;
    }
    if (t->is3D) {
        if (!t->mappedPointer) return;
        SetEnabled(GL_TEXTURE_3D, true);
        glBindTexture(GL_TEXTURE_3D, AccessDrawName(t));
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 0, static_cast<GLsizei>(t->width),
                        static_cast<GLsizei>(t->height), t->depth, t->pixelFormat, t->pixelType,
                        t->mappedPointer);
        glBindTexture(GL_TEXTURE_3D, 0);
        SetEnabled(GL_TEXTURE_3D, false);
        std::free(t->mappedPointer);
        t->mappedPointer = nullptr;
        glFlush();
    }
}

// ---------------------------------------------------------------------------------------------
// Fill (opcode 13)

void RDevice_OpenGL::FillNow(ThreadContext* tc, GLTexture* t, const float colour[4]) {
    if (!t || !AccessDrawName(t)) return;
    if (t->flags & TEX_RENDER_TARGET) {
        // Drawn as a target of its own, begun and ended here: the fill covers the whole target
        // whatever clip the caller's pass or target has, and gives that clip back.
        if (!BeginTargetNow(tc, t)) return;
        glBindTexture(GL_TEXTURE_2D, 0);
        SetEnabled(GL_TEXTURE_2D, false);
        SetEnabled(GL_BLEND, false);
        glColor4f(colour[0], colour[1], colour[2], colour[3]);
        glShadeModel(GL_FLAT);
        glBegin(GL_QUADS);
        glVertex2f(0, 0);
        glVertex2f(static_cast<float>(t->width), 0);
        glVertex2f(static_cast<float>(t->width), static_cast<float>(t->height));
        glVertex2f(0, static_cast<float>(t->height));
        glEnd();
        ResetBlend();
        EndTargetNow(tc);
        return;
    }
    TextureLock lock;
    uint8_t* base = static_cast<uint8_t*>(WriteStartNow(tc, t, &lock, 0));
    if (!base) return;
    // Each pixel gets the colour in the texture's own data layout (8-bit, 16-bit integer, half
    // or float components).
    uint8_t pixel[16];
    size_t pixelBytes = EncodePixel(*t, colour, pixel);
    uint32_t slices = t->is3D ? static_cast<uint32_t>(std::max(t->depth, 1)) : 1;
    if (pixelBytes) {
        for (uint32_t z = 0; z < slices; ++z)
            for (uint32_t y = 0; y < t->height; ++y) {
                uint8_t* row = base + static_cast<size_t>(z) * lock.rowPitch * t->height +
                               static_cast<size_t>(y) * lock.rowPitch;
                for (uint32_t x = 0; x < t->width; ++x)
                    std::memcpy(row + x * pixelBytes, pixel, pixelBytes);
            }
    }
    WriteEndNow(tc, t);
}

// ---------------------------------------------------------------------------------------------
// Copy (opcode 14)

void RDevice_OpenGL::CopyNow(ThreadContext* tc, GLTexture* source, GLTexture* destination) {
    if (!source || !destination) return;
    GLTexture* s = source;
    GLTexture* d = destination;
    if (d->flags & TEX_RENDER_TARGET) {
        if (!IsSystemMemory(s)) return;
        if (!s->systemCopy) {
            LogPrintf(1, "WARNING:: systemmem PTR null\n");
            return;
        }
        if (!d->target) return;
        // The buffer holds the system copy as it is, in the data's bits (the storage bits are
        // fewer for 16-bit data kept in 8-bit textures, and the upload would read past it).
        PBOPoolEntry* pbo = TakePBO(s->width, s->height, s->format.dataBits, s->format.storageChannels);
        if (void* p = MapPBO(pbo, nullptr)) {
            const GLenum type = StageSystemCopy(s, d, p, std::min<uint64_t>(pbo->size, s->size));
            UnmapPBO(pbo);
            UploadFromBuffer(this, d->target->storage, pbo->buffer, s->width, s->height, s->pixelFormat,
                             type);
        } else {
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        }
        GiveBackPBO(pbo);
        glFlush();
        return;
    }
    if (IsSystemMemory(d)) {
        if (!(s->flags & TEX_RENDER_TARGET) || !s->target) return;
        if (!packBuffer) glGenBuffers(1, &packBuffer);
        size_t bytes = static_cast<size_t>(s->width) * s->height * 4 *
                       (d->pixelType == GL_UNSIGNED_BYTE ? 1
                        : d->pixelType == GL_FLOAT       ? 4
                                                         : 2);
        size_t capacity = d->systemCopy ? d->size : s->size;
        if (!d->systemCopy) {
            d->systemCopy = TakeSystemCopy(s->size);
            d->systemCopyBytes = s->size;
        }
        if (!d->systemCopy) return;
        // Into the destination's memory: in the destination's layout.
        ReadTexture(packBuffer, s->target->storage, d->pixelFormat, d->pixelType, bytes, d->systemCopy,
                    capacity);
        return;
    }
    if (!(d->flags & TEX_TEXTURE_TARGET)) {
        // Plain destination: from the source's upload buffer.
        if (!s->uploadPBO) return;
        UploadFromBuffer(this, AccessDrawName(d), s->uploadPBO, d->width, d->height, s->pixelFormat,
                         s->pixelType);
        glFlush();
        return;
    }
    if (!s->systemCopy) LogPrintf(1, "WARNING:: systemmemPTR null\n");
    // 3D textures are written through their own lock only.
    if (d->is3D) return;
    // A pooled destination takes the source's upload buffer like one with a name of its own.
    if (const GLuint name = AccessDrawName(d); name && s->uploadPBO) {
        UploadFromBuffer(this, name, s->uploadPBO, d->width, d->height, s->pixelFormat, s->pixelType);
    } else {
        if (!s->systemCopy) return;
        PBOPoolEntry* pbo = TakePBO(s->width, s->height, s->format.dataBits, s->format.dataChannels);
        if (void* p = MapPBO(pbo, nullptr)) {
            const GLenum type = StageSystemCopy(s, d, p, std::min<uint64_t>(pbo->size, s->size));
            UnmapPBO(pbo);
            UploadFromBuffer(this, AccessDrawName(d), pbo->buffer, std::min(s->width, d->width),
                             std::min(s->height, d->height), s->pixelFormat, type);
        } else {
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        }
        GiveBackPBO(pbo);
    }
    glFlush();
}

// ---------------------------------------------------------------------------------------------
// Render targets (opcodes 11 and 12)

bool RDevice_OpenGL::BeginTargetNow(ThreadContext* tc, GLTexture* t) {
    ContextEntry pair;
    if (!TargetPair(tc, t, &pair)) {
        std::printf("Not render target\n");
        std::fflush(stdout);
        return false;
    }
    SavedView saved = SaveView();
    tc->stack.push_back(pair);
    MakeCurrentCached(tc, nullptr);
    saved.depth = tc->stack.size();
    tc->targetViews.push_back(saved);
    TargetView(t->width, t->height);
    // The target shares the context, and with it the scissor of the pass that began it.
    SetEnabled(GL_SCISSOR_TEST, false);
    return true;
}

void RDevice_OpenGL::EndTargetNow(ThreadContext* tc) {
    // The bottom entry is the thread's own context: an end without a begin never removes it.
    if (tc->stack.size() <= 1) return;
    size_t depth = tc->stack.size();
    tc->stack.pop_back();
    // What was drawn into the target is used by other threads' contexts next.
    glFlush();
    MakeCurrentCached(tc, nullptr);
    if (!tc->targetViews.empty() && tc->targetViews.back().depth == depth) {
        RestoreView(this, tc->targetViews.back());
        tc->targetViews.pop_back();
    }
}
