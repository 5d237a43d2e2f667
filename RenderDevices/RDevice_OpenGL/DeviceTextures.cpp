// Device textures: creation (opcode 7), release (opcode 8) and the information queries.
#include <GL/glew.h>

#include <cstdlib>

#include "platform/Log.h"
#include "RenderDevices/RDevice_OpenGL/RDevice_OpenGL.h"
#include "RenderDevices/RDevice_OpenGL/SystemCopies.h"

namespace {

// Call sites named in GL error reports.
enum TextureCallSite { SITE_PLAIN = 1, SITE_TARGET = 2, SITE_3D = 3, SITE_CREATED = 4, SITE_POOLED = 5 };

// Works on the texture currently bound to the target. The default minifying filter expects
// mipmaps, and with only level 0 present such a texture would be incomplete, so linear filtering
// has to be set.
void SetLinearClamp(GLenum target, bool withR) {
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (withR) glTexParameteri(target, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
}

} // namespace

// glGetError hands out one recorded error per call, so it is repeated until none is left;
// otherwise an old error would be blamed on a later call site.
void RDevice_OpenGL::ReportGLErrors(int callSite) {
    // Bounded: without a current context some drivers keep answering an error.
    for (int i = 0; i < 32; ++i) {
        GLenum error = glGetError();
        if (error == GL_NO_ERROR) break;
        LogPrintf(4, "ERROR: GL Error(%s, %d): %d\n", "RDevice_OpenGL_F_Texture", callSite,
                  static_cast<int>(error));
    }
}

// Picks a format row, fills the record, then lets the flags choose the storage: an own GL texture,
// a borrowed target buffer or a pooled texture. CPU-side textures get no GL object unless
// TEX_PLAIN is also set. Null is returned when no format row or no target format is found, and
// such a texture never enters the list.
GLTexture* RDevice_OpenGL::CreateTextureRecord(uint32_t width, uint32_t height, uint32_t depth,
                                               uint32_t bitsPerChannel, uint32_t channels, uint32_t dataKind,
                                               uint32_t flags, TextureLock* info) {
    const TextureFormatRow* row = FindTextureFormat(bitsPerChannel, channels, dataKind);
    if (!row) {
        LogPrintf(1, "WARNING:: no compatible texture formats found\n");
        return nullptr;
    }
    auto* t = new GLTexture;
    t->device = this;
    t->width = width;
    t->height = height;
    t->internalFormat = GL_RGBA8;
    t->pixelFormat = caps.bgra ? GL_BGRA : GL_RGBA;
    // Byte data is the starting assumption; the 16-bit and 32-bit float rows below replace it.
    t->pixelType = GL_UNSIGNED_BYTE;
    if (depth != 0) {
        t->is3D = 1;
        t->depth = static_cast<int32_t>(depth);
    }
    t->flags = flags;
    t->format = *row;
    t->internalFormat = StorageInternalFormat(*row);
    if (row->dataBits == 16) {
        t->pixelFormat = GL_RGBA;
        // Data kind 0 holds integers, so its 16-bit texels are read as unsigned shorts; other
        // 16-bit rows are read as half floats.
        t->pixelType = row->dataKind == 0 ? GL_UNSIGNED_SHORT : GL_HALF_FLOAT;
    } else if (row->dataBits == 32 && row->dataKind == 2) {
        t->pixelFormat = GL_RGBA;
        t->pixelType = GL_FLOAT;
    }
    // Counts four channels whatever was asked for: a 2D texture of 256 by 128 with 16-bit data
    // takes 2 * 4 * 256 * 128 = 262144 bytes. The cast comes first so that the product is computed
    // in size_t.
    t->size = static_cast<size_t>(row->dataBits / 8) * 4 * width * height * (t->is3D ? depth : 1);

    if (flags & TEX_PLAIN) {
        glGenTextures(1, &t->glName);
        glBindTexture(GL_TEXTURE_2D, t->glName);
        SetLinearClamp(GL_TEXTURE_2D, false);
        glTexImage2D(GL_TEXTURE_2D, 0, t->internalFormat, width, height, 0, t->pixelFormat, t->pixelType,
                     nullptr);
        ReportGLErrors(SITE_PLAIN);
    }
    if (!(flags & TEX_SYSTEM_MEMORY)) {
        // Tested before TEX_TEXTURE_TARGET, so a texture with both flags becomes a render target.
        if (flags & TEX_RENDER_TARGET) {
            bool isFloat = row->storageKind == 1 || row->storageKind == 2;
            uint32_t format = AskTargetFormat(deviceDrawable, row->storageBits, row->storageBits, isFloat);
            if (!format) {
                LogPrintf(1,
                          "WARNING:: ChoosePixelFormat couldn't find suitable format defaulting to 8bits\n");
                t->internalFormat = GL_RGBA8;
                t->pixelFormat = GL_RGBA;
                t->pixelType = GL_UNSIGNED_BYTE;
                format = AskTargetFormat(deviceDrawable, 8, 8, false);
                if (!format) {
                    LogPrintf(2, "FAILED: Couldnt get any PixelFormat for pbuffer\n");
                    // A second refusal ends the creation. The plain branch may already have made a
                    // name, which must go with the record.
                    if (t->glName) glDeleteTextures(1, &t->glName);
                    delete t;
                    return nullptr;
                }
            }
            TargetBuffer* target = TakeTargetBuffer(deviceDrawable, format, width, height);
            if (target) {
                // The target's storage is the image this texture draws with.
                t->target = target;
                // A name from the plain branch would be lost when glName is overwritten, so it is
                // deleted first.
                if (t->glName) glDeleteTextures(1, &t->glName);
                // From here glName is borrowed from the target buffer. ReleaseTextureObjects
                // recognises this by comparing the two names and does not delete it.
                t->glName = target->storage;
                ReportGLErrors(SITE_TARGET);
            }
        } else if (flags & TEX_TEXTURE_TARGET) {
            if (t->is3D) {
                glGenTextures(1, &t->glName);
                glBindTexture(GL_TEXTURE_3D, t->glName);
                SetLinearClamp(GL_TEXTURE_3D, true);
                glTexImage3D(GL_TEXTURE_3D, 0, t->internalFormat, width, height, depth, 0, t->pixelFormat,
                             t->pixelType, nullptr);
                glBindTexture(GL_TEXTURE_3D, 0);
                ReportGLErrors(SITE_3D);
            } else {
                TexturePoolEntry* e =
                    TakePooledTexture(width, height, t->internalFormat, t->pixelFormat, t->pixelType);
                if (!e) {
                    LogPrintf(1, "WARNING:: cant get texture\n");
                } else {
                    // An entry without a name is new and needs its storage allocated. A reused one
                    // already has storage and may still show the texels of its last user.
                    if (!e->glName) {
                        glGenTextures(1, &e->glName);
                        glBindTexture(GL_TEXTURE_2D, e->glName);
                        SetLinearClamp(GL_TEXTURE_2D, false);
                        glTexImage2D(GL_TEXTURE_2D, 0, t->internalFormat, width, height, 0, t->pixelFormat,
                                     t->pixelType, nullptr);
                        GLenum error = glGetError();
                        if (error != GL_NO_ERROR)
                            LogPrintf(2, "ERROR: glTexImage2D(%d): %d\n", SITE_POOLED,
                                      static_cast<int>(error));
                        glBindTexture(GL_TEXTURE_2D, 0);
                    }
                    // Kept apart from glName, which stays 0 unless TEX_PLAIN set it, so that
                    // release returns this name to the pool and does not delete it.
                    t->pooledName = e->glName;
                }
            }
        }
    }
    if (t->glName) {
        glBindTexture(GL_TEXTURE_2D, 0);
        ReportGLErrors(SITE_CREATED);
    }
    // Reports the storage side of the format row, which can differ from the bits and channels
    // requested.
    if (info) {
        info->width = static_cast<int32_t>(t->width);
        info->height = static_cast<int32_t>(t->height);
        info->depth = t->depth;
        info->channels = row->storageChannels;
        info->bitsPerChannel = row->storageBits;
        info->layoutCode = row->layoutCode;
        info->kind = row->storageKind;
    }
    // The texture is listed last, once it is complete. FreeTextureRecord accepts only textures
    // found in this list.
    std::scoped_lock list(textureListLock);
    textures.push_back(t);
    return t;
}

// Returns borrowed objects first and then deletes owned ones. Each field is cleared as it goes, so
// a repeated call, as from Exit and later Destroy, finds nothing left to release.
void RDevice_OpenGL::ReleaseTextureObjects(GLTexture* t) {
    if (t->pooledName) {
        GiveBackPooledTexture(t->pooledName);
        t->pooledName = 0;
    }
    if (t->target) {
        // For a render target whose glName equals the target's storage, zeroing it keeps the
        // glDeleteTextures below from deleting an image that goes back to the pool.
        if (t->glName == t->target->storage) t->glName = 0;
        GiveBackTargetBuffer(t->target);
        t->target = nullptr;
    }
    GiveBackSystemCopy(t->systemCopy, t->systemCopyBytes);
    t->systemCopy = nullptr;
    t->systemCopyBytes = 0;
    // A pointer still set here means that CPU access was opened and not closed.
    if (t->mappedPointer) {
        LogPrintf(1, "WARNING:: PBO found when clearing\n");
        if (t->is3D && (t->flags & TEX_TEXTURE_TARGET)) {
            // 3D textures hand out a CPU buffer, not a mapped PBO.
            std::free(t->mappedPointer);
        } else if (t->uploadPBO) {
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, t->uploadPBO);
            glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
            // While an unpack buffer is bound, texture uploads take their pointer as an offset
            // into it, so the binding must not be left behind.
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        }
        t->mappedPointer = nullptr;
    }
    if (t->uploadPBO) {
        glDeleteBuffers(1, &t->uploadPBO);
        t->uploadPBO = 0;
    }
    if (t->glName) {
        glDeleteTextures(1, &t->glName);
        t->glName = 0;
    }
    std::free(t->readBack);
    t->readBack = nullptr;
}

// The pointer is only compared until it is found in the list, so null or an already freed texture
// is ignored without being read. The GL release runs after the list lock is given up.
void RDevice_OpenGL::FreeTextureRecord(GLTexture* texture) {
    {
        std::scoped_lock list(textureListLock);
        auto it = textures.begin();
        while (it != textures.end() && *it != texture)
            ++it;
        if (it == textures.end()) return;
        textures.erase(it);
    }
    ReleaseTextureObjects(texture);
    delete texture;
}

void RDevice_OpenGL::FillTextureInfo(const GLTexture* texture, TextureLock* info) {
    if (!texture || !info) return;
    // This is a description only and opens no CPU access, so there is no pointer or pitch to
    // report. The depth field is left as the caller had it.
    info->pixels = nullptr;
    info->rowPitch = 0;
    info->width = static_cast<int32_t>(texture->width);
    info->height = static_cast<int32_t>(texture->height);
    info->bitsPerChannel = texture->format.storageBits;
    info->channels = texture->format.storageChannels;
    info->kind = texture->format.storageKind;
    // Fixed at 4 whatever the format row says, while CreateTextureRecord reports the row's own
    // code.
    info->layoutCode = 4;
}
