// The device's pools: GL textures for texture targets, target buffers (render-target storage
// drawn into through framebuffer objects) with the formats framebuffers accept, and PBOs for
// uploads. Allocating GL storage is slow, so released objects wait for the next request of the
// same size and format; each pool is bounded and drops an idle entry before growing past it.
#include <GL/glew.h>

#include "platform/Log.h"
#include "RenderDevices/RDevice_OpenGL/GLContextSDL.h"
#include "RenderDevices/RDevice_OpenGL/RDevice_OpenGL.h"

// DestroyTargetBuffer searches these records for the thread that can delete a framebuffer object
// of another context.
std::vector<ThreadContext*>& ThreadContextRecords();

namespace {

// The limits are compared with > before an entry is added: with 4, a fifth entry still goes in
// freely, and the next new one first drops an idle entry. When none is idle the pool grows
// further, since entries in use are not dropped.
constexpr size_t kTexturePoolLimit = 4;
constexpr size_t kTargetPoolLimit = 60;
constexpr size_t kPBOPoolLimit = 4;

// GL state a pool operation borrows and gives back.
struct SavedBindings {
    GLint texture = 0;
    GLint framebuffer = 0;
    SavedBindings() {
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        // GLEW leaves this pointer null where the driver has no framebuffer objects; the binding
        // then stays 0 and the destructor skips it too.
        if (glBindFramebuffer) glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    }
    // Runs at the end of the caller's block, early returns included, so the same context must
    // still be current there.
    ~SavedBindings() {
        glBindTexture(GL_TEXTURE_2D, texture);
        if (glBindFramebuffer) glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    }
};

// Gives 0 for a combination without a format here (8-bit float, 32-bit integer, other depths),
// which AskTargetFormat passes on as a refusal.
uint32_t InternalFormatFor(int colourBits, bool isFloat) {
    switch (colourBits) {
    case 8:
        return isFloat ? 0 : GL_RGBA8;
    case 16:
        return isFloat ? GL_RGBA16F : GL_RGBA16;
    case 32:
        return isFloat ? GL_RGBA32F : 0;
    default:
        return 0;
    }
}

// True when a framebuffer object in the current context takes this texture as its colour.
bool FramebufferAccepts(GLuint texture, GLuint* framebufferOut) {
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // With an out pointer, a complete object is handed to the caller and stays bound; otherwise it
    // is deleted and framebuffer 0 is bound. Either way the caller's binding is lost, so callers
    // hold a SavedBindings around this.
    if (complete && framebufferOut) {
        *framebufferOut = fbo;
    } else {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
    }
    return complete;
}

// Leaves the new texture bound, which TakeTargetBuffer needs for its size queries, and leaves any
// GL error for the caller to collect.
GLuint MakeStorage(uint32_t format, uint32_t width, uint32_t height) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // GL's default minifying filter expects mipmaps; with level 0 alone the texture would be
    // incomplete and could not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    bool isFloat = format == GL_RGBA16F || format == GL_RGBA32F;
    // The null pointer allocates the level with undefined contents. That holds only while no pixel
    // unpack buffer is bound, as null would otherwise mean offset 0 in that buffer.
    glTexImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, GL_RGBA, isFloat ? GL_FLOAT : GL_UNSIGNED_BYTE,
                 nullptr);
    return name;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Texture pool

TexturePoolEntry* RDevice_OpenGL::TakePooledTexture(uint32_t width, uint32_t height, uint32_t internalFormat,
                                                    uint32_t pixelFormat, uint32_t pixelType) {
    // A reused texture must match in size and in all three formats, and it still holds the pixels
    // of its last user.
    for (auto& e : texturePool) {
        if (e->useCount == 0 && e->width == width && e->height == height &&
            e->internalFormat == internalFormat && e->pixelFormat == pixelFormat &&
            e->pixelType == pixelType) {
            if (++e->useCount > 1) LogPrintf(2, "ERROR: usecount > 0\n");
            return e.get();
        }
    }
    if (texturePool.size() > kTexturePoolLimit) {
        // Entries are added at the back, so this drops the idle one made earliest. The loop must
        // stop after the erase, which invalidates its iterator.
        for (auto it = texturePool.begin(); it != texturePool.end(); ++it) {
            if ((*it)->useCount == 0) {
                if ((*it)->glName) glDeleteTextures(1, &(*it)->glName);
                texturePool.erase(it);
                break;
            }
        }
    }
    // No GL texture is made here. The entry needs its glName before it is given back, because
    // GiveBackPooledTexture finds entries by that name.
    auto e = std::make_unique<TexturePoolEntry>();
    e->width = width;
    e->height = height;
    e->internalFormat = internalFormat;
    e->pixelFormat = pixelFormat;
    e->pixelType = pixelType;
    e->useCount = 1;
    texturePool.push_back(std::move(e));
    // The pool holds owning pointers, so this address stays valid while other entries come and go.
    return texturePool.back().get();
}

// Lowers the count but keeps the GL texture for the next matching request; a name that is not in
// the pool is ignored.
void RDevice_OpenGL::GiveBackPooledTexture(uint32_t glName) {
    for (auto& e : texturePool) {
        if (e->glName == glName) {
            --e->useCount;
            if (e->useCount > 0)
                LogPrintf(2, "ERROR: texture still in use\n");
            else if (e->useCount < 0)
                LogPrintf(2, "ERROR: texture freed more than once\n");
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Target formats and target buffers

uint32_t RDevice_OpenGL::AskTargetFormat(NativeWindow drawable, int colourBits, int alphaBits, bool isFloat) {
    // Accepted formats are remembered per drawable, which spares the probe below. Refusals are
    // not, so the driver is asked again on the next call.
    for (const TargetFormat& f : targetFormats)
        if (f.colourBits == colourBits && f.alphaBits == alphaBits && f.drawable == drawable &&
            f.isFloat == (isFloat ? 1 : 0))
            return f.internalFormat;
    // The candidate formats give alpha as many bits as each colour: 16 and 16 with float becomes
    // GL_RGBA16F, while 16 and 0 is refused.
    uint32_t format = alphaBits == colourBits ? InternalFormatFor(colourBits, isFloat) : 0;
    if (!format || !glGenFramebuffers || !glplatform::CurrentContext()) return 0;
    bool accepted;
    {
        // Restores the bindings after the probe texture is deleted, since deleting a bound texture
        // resets its binding to 0.
        SavedBindings saved;
        GLuint probe = MakeStorage(format, 4, 4);
        accepted = glGetError() == GL_NO_ERROR && FramebufferAccepts(probe, nullptr);
        glDeleteTextures(1, &probe);
    }
    if (!accepted) return 0;
    targetFormats.push_back(
        TargetFormat{colourBits, alphaBits, drawable, static_cast<uint8_t>(isFloat ? 1 : 0), format});
    return format;
}

// Contexts can share textures but not framebuffer objects, so a target keeps one object per
// context and makes it when that context first asks. A result of 0 means the current context
// cannot draw into the target.
uint32_t RDevice_OpenGL::TargetFramebuffer(TargetBuffer* target) {
    GLContextHandle context = glplatform::CurrentContext();
    if (!target || !context || !glGenFramebuffers) return 0;
    for (auto& [c, fbo] : target->framebuffers)
        if (c == context) return fbo;
    GLuint fbo = 0;
    {
        SavedBindings saved;
        if (!FramebufferAccepts(target->storage, &fbo)) return 0;
    }
    target->framebuffers.emplace_back(context, fbo);
    return fbo;
}

// Hands out an idle buffer that matches in size, format and drawable, or makes one. A new buffer
// joins the pool only after storage, real size and framebuffer have passed their checks; on
// failure it is destroyed and the result is null.
TargetBuffer* RDevice_OpenGL::TakeTargetBuffer(NativeWindow drawable, uint32_t format, uint32_t width,
                                               uint32_t height) {
    for (auto& e : targetPool) {
        if (e->useCount == 0 && e->width == width && e->height == height && e->format == format &&
            e->madeFor == drawable) {
            if (++e->useCount > 1) LogPrintf(2, "ERROR: usecount > 0\n");
            return e.get();
        }
    }
    if (targetPool.size() > kTargetPoolLimit) {
        for (auto it = targetPool.begin(); it != targetPool.end(); ++it) {
            if ((*it)->useCount == 0) {
                // DestroyTargetBuffer deletes the object itself, so ownership is released first;
                // the erase then removes an empty pointer.
                DestroyTargetBuffer(it->release());
                targetPool.erase(it);
                break;
            }
        }
    }
    auto e = std::make_unique<TargetBuffer>();
    e->width = width;
    e->height = height;
    e->format = format;
    e->useCount = 1;
    e->madeFor = drawable;
    {
        SavedBindings saved;
        // Clears errors left by earlier GL calls, so that the check after MakeStorage judges this
        // allocation alone.
        while (glGetError() != GL_NO_ERROR) {
        }
        e->storage = MakeStorage(format, width, height);
        if (glGetError() != GL_NO_ERROR) {
            // Storage the driver refuses (too large, out of memory): no message, as for a
            // buffer that cannot be made.
            DestroyTargetBuffer(e.release());
            return nullptr;
        }
        GLint realWidth = 0, realHeight = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &realWidth);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &realHeight);
        if (static_cast<uint32_t>(realWidth) != width || static_cast<uint32_t>(realHeight) != height) {
            LogPrintf(1, "WARNING: PBuffer dimension mismatch %dx%d to %dx%d\n", realWidth, realHeight,
                      static_cast<int>(width), static_cast<int>(height));
            DestroyTargetBuffer(e.release());
            return nullptr;
        }
    }
    // Makes the current context's framebuffer object at once, so a target that cannot be drawn
    // into is refused here and not when drawing begins.
    if (!TargetFramebuffer(e.get())) {
        LogPrintf(2, "ERROR: create pbuffer failed\n");
        DestroyTargetBuffer(e.release());
        return nullptr;
    }
    targetPool.push_back(std::move(e));
    return targetPool.back().get();
}

// The storage and framebuffer objects stay with the idle buffer for reuse. The target must not be
// null.
void RDevice_OpenGL::GiveBackTargetBuffer(TargetBuffer* target) {
    --target->useCount;
    if (target->useCount > 0)
        LogPrintf(2, "ERROR: pbuffer still in use\n");
    else if (target->useCount < 0)
        LogPrintf(2, "ERROR: pbuffer freed more than once\n");
}

// Takes ownership of the target. Framebuffer objects of the current context go now and those of
// other contexts are queued for their threads, while the storage texture, being shared, is deleted
// from here.
void RDevice_OpenGL::DestroyTargetBuffer(TargetBuffer* target) {
    if (!target) return;
    GLContextHandle current = glplatform::CurrentContext();
    for (auto& [context, fbo] : target->framebuffers) {
        if (context == current) {
            glDeleteFramebuffers(1, &fbo);
            continue;
        }
        // A framebuffer object can only be deleted in its own context: leave it to the thread
        // that renders with that context, for its next command.
        for (ThreadContext* r : ThreadContextRecords()) {
            // An ended thread runs no further command that could carry out the deletion.
            if (r->ended) continue;
            // A thread without a context of its own renders with its device's context, so it can
            // delete objects made there.
            bool owns =
                r->ownContext == context || (!r->ownContext && r->device == this && context == deviceContext);
            if (owns) {
                r->pendingFramebuffers.emplace_back(context, fbo);
                // One thread is enough: a second deletion could hit a new object that had been
                // given the same name.
                break;
            }
        }
    }
    if (target->storage) glDeleteTextures(1, &target->storage);
    delete target;
}

void RDevice_OpenGL::DestroyAllTargetBuffers() {
    // Destroys buffers whatever their use count, so pointers from TakeTargetBuffer are invalid
    // afterwards.
    for (auto& e : targetPool)
        DestroyTargetBuffer(e.release());
    targetPool.clear();
}

// ---------------------------------------------------------------------------------------------
// PBO pool

PBOPoolEntry* RDevice_OpenGL::TakePBO(uint32_t width, uint32_t height, uint32_t bitsPerChannel,
                                      uint32_t channels) {
    for (auto& e : pboPool) {
        if (e->useCount == 0 && e->width == width && e->height == height &&
            e->bitsPerChannel == bitsPerChannel && e->channels == channels) {
            ++e->useCount;
            return e.get();
        }
    }
    if (pboPool.size() > kPBOPoolLimit) {
        for (auto it = pboPool.begin(); it != pboPool.end(); ++it) {
            if ((*it)->useCount == 0) {
                if ((*it)->buffer) glDeleteBuffers(1, &(*it)->buffer);
                pboPool.erase(it);
                break;
            }
        }
    }
    auto e = std::make_unique<PBOPoolEntry>();
    e->width = width;
    e->height = height;
    e->bitsPerChannel = bitsPerChannel;
    e->channels = channels;
    e->useCount = 1;
    // Room for four channels whatever the channel count: 2048 x 1080 at 16 bits takes 2048 * 4 * 2
    // * 1080 = 17,694,720 bytes. Widening the first factor keeps the whole product in 64 bits.
    e->size = static_cast<uint64_t>(width) * 4 * (bitsPerChannel / 8) * height;
    pboPool.push_back(std::move(e));
    return pboPool.back().get();
}

// Leaves the buffer bound as the unpack buffer, even when mapping fails and null is returned. The
// caller must unbind it, or later texture uploads would read their pointers as offsets into it.
void* RDevice_OpenGL::MapPBO(PBOPoolEntry* entry, TextureLock* lock) {
    // GL storage is allocated on the first mapping and then reused, as an entry's size does not
    // change.
    if (!entry->buffer) {
        glGenBuffers(1, &entry->buffer);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, entry->buffer);
        glBufferData(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(entry->size), nullptr, GL_STREAM_DRAW);
    }
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, entry->buffer);
    entry->mapped = glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY);
    if (lock) {
        lock->width = static_cast<int32_t>(entry->width);
        lock->height = static_cast<int32_t>(entry->height);
        lock->channels = entry->channels;
        lock->bitsPerChannel = entry->bitsPerChannel;
        lock->pixels = entry->mapped;
        lock->rowPitch = entry->width * entry->channels * (entry->bitsPerChannel / 8);
    }
    return entry->mapped;
}

// Must come before the upload, because GL refuses to read pixels from a mapped buffer. After a
// failed mapping there is nothing to unmap, and the call just leaves the pointer null.
void RDevice_OpenGL::UnmapPBO(PBOPoolEntry* entry) {
    if (entry->buffer && entry->mapped) {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, entry->buffer);
        glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
    }
    entry->mapped = nullptr;
}

// Marks the entry idle and keeps its buffer. This may directly follow the upload call, since GL
// carries out commands in order and a later mapping waits for that read.
void RDevice_OpenGL::GiveBackPBO(PBOPoolEntry* entry) {
    --entry->useCount;
}
