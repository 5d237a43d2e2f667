#pragma once
// Device textures and the pools that keep costly GL objects for reuse.
//
// Every image the device draws or draws into is a GLTexture described by one row of the texture
// format table. Texture targets borrow a GL texture from the texture pool; render targets
// borrow a TargetBuffer (a GL texture with storage of its own, drawn into through a framebuffer
// object per GL context) from the target pool; uploads use buffers from the PBO pool.
// All of these are owned by the device and changed only inside commands (under GLLock).

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "RenderDevices/RDevice_OpenGL/DeviceCommand.h"
#include "RenderDevices/RDevice_OpenGL/TextureFormats.h"

class RDevice_OpenGL;
struct TargetBuffer;

// Texture kind flags (the flags argument of creation; bits may combine).
enum TextureKindFlags : uint32_t {
    TEX_SYSTEM_MEMORY_1 = 1,
    TEX_SYSTEM_MEMORY_2 = 2,
    // Both system-memory bits: a CPU buffer made without a command.
    TEX_SYSTEM_MEMORY = 3,
    // A GL texture from the texture pool (2D), or a 3D texture of its own when a depth is given.
    TEX_TEXTURE_TARGET = 4,
    // A texture that can be rendered into (a target buffer from the target pool).
    TEX_RENDER_TARGET = 8,
    // A GL 2D texture of its own, allocated at creation.
    TEX_PLAIN = 0x400,
};

struct GLTexture {
    // Memory handed out by writeStart (a mapped PBO, or a CPU buffer for 3D textures).
    void* mappedPointer = nullptr;
    // CPU buffer of system-memory textures (TakeSystemCopy), allocated on first use, and its bytes.
    void* systemCopy = nullptr;
    size_t systemCopyBytes = 0;
    RDevice_OpenGL* device = nullptr;
    // The texture's GL texture: its own (plain, 3D), or its target buffer's storage for render
    // targets (then owned by the target buffer). 0 when none.
    uint32_t glName = 0;
    // GL texture borrowed from the texture pool (texture targets); 0 when none.
    uint32_t pooledName = 0;
    uint32_t uploadPBO = 0;
    TargetBuffer* target = nullptr;
    // Bytes of one full image: (data bits / 8) x 4 x width x height (x depth for 3D).
    size_t size = 0;
    uint32_t width = 0, height = 0;
    uint32_t internalFormat = 0;
    uint32_t pixelFormat = 0;
    uint32_t pixelType = 0;
    // Snapshot made by writeStart on render targets (malloc).
    void* readBack = nullptr;
    uint8_t is3D = 0;
    int32_t depth = 0;
    uint32_t lockMode = 0;
    TextureFormatRow format = {};
    uint32_t flags = 0;
};

struct TexturePoolEntry {
    uint32_t width = 0, height = 0, internalFormat = 0, pixelFormat = 0, pixelType = 0;
    // 0 until the first user allocates it.
    uint32_t glName = 0;
    int64_t useCount = 0;
};

// The stand-in for a pbuffer: a GL texture with storage of its own that commands render into
// through framebuffer objects. Framebuffer objects are not shared between GL contexts, so each
// context that draws into the target gets its own, made on first use in that context.
struct TargetBuffer {
    uint32_t width = 0, height = 0;
    // GL internal format the storage was made with (the format the framebuffer check accepted).
    uint32_t format = 0;
    int64_t useCount = 0;
    uint32_t storage = 0;
    // (context, framebuffer object) for every context that drew into the target.
    std::vector<std::pair<GLContextHandle, uint32_t>> framebuffers;
    // The device drawable the target was made for.
    NativeWindow madeFor = nullptr;
};

// A colour format that framebuffer objects were checked to accept (the stand-in for the
// pbuffer pixel-format cache). Never removed until the device is destroyed.
struct TargetFormat {
    int32_t colourBits = 0, alphaBits = 0;
    NativeWindow drawable = nullptr;
    uint8_t isFloat = 0;
    uint32_t internalFormat = 0;
};

struct PBOPoolEntry {
    // The request it was made for.
    uint32_t width = 0, height = 0, bitsPerChannel = 0, channels = 0;
    uint32_t buffer = 0; // 0 until first mapped
    int32_t useCount = 0;
    uint64_t size = 0;
    void* mapped = nullptr;
};
