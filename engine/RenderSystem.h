#pragma once
// RenderSystem: the resource manager of the render engine. It owns the render device, shares the
// process-wide frame cache with every other render system, and keeps the render pictures, the
// render textures, the media sources and the shader programs it made.
//
// Lists: pictures, textures and media sources newest first, shader programs in creation order.
// Locks: the texture lock guards the texture list, and inside it each texture's own lock its
// reference count (never in the other order); the media lock guards the media-source list and
// the sources' reference counts. Pictures and shader programs belong to the rendering thread.
// The frame cache's decoding threads create and release render textures.
#include "RenderDevices/RDevice_OpenGL/DeviceRecords.h"
#include "engine/OwnedList.h"
#include "engine/RenderDevice.h"
#include "orvel/base/TagList.h"
#include "platform/Locked.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FileCache;
class MediaSource;
class RenderPicture;
class RenderSystem;

// The ten words that describe a render texture.
struct TextureDesc {
    uint32_t width = 0, height = 0;
    uint32_t depth = 0; // 0: a 2D texture
    uint32_t channels = 0;
    uint32_t pixelType = 0; // 0 unsigned integer, 1 16-bit float, 2 32-bit float
    uint32_t bitsPerChannel = 0;
    uint64_t usage = 0; // kTextureUsage* flags
    uint32_t spare = 0;
    uint32_t deviceWord = 0; // the device description's word after creation
};
static_assert(sizeof(TextureDesc) == 40);

constexpr uint64_t kTextureUsageOffscreenTarget = 1; // a render target through an off-screen buffer
constexpr uint64_t kTextureUsageRenderTarget = 2;    // a render target texture
constexpr uint64_t kTextureUsageCpu = 8;             // a CPU-side texture (without 1 and 2)
constexpr uint64_t kTextureUsageMipmapped = 32;      // adds 32 to the kind of a target

// The device kind flags for the usage flags; 0 when they name no kind.
uint32_t TextureKindFlags(uint64_t usage);

// A reference-counted texture of a render system. Made only by RenderSystem::CreateTexture,
// released by RenderSystem::ReleaseTexture. Every operation does nothing (false, null) without
// a device texture.
class RenderTexture {
public:
    bool Clear(float r, float g, float b, float a);
    // Copies this texture's pixels into the other; "ERROR: copy null" and false when the other
    // has no device texture.
    bool CopyTo(RenderTexture* other, int mode = 0);
    void* WriteStart(TextureLock* lock, uint32_t mode);
    void WriteEnd();
    void DrawBatch(const DeviceVertexBatch* batch);
    void DrawFull(DeviceMaterial* material);
    void GetInfo(TextureLock* info, uint32_t* width = nullptr, uint32_t* height = nullptr);
    // Bytes of the allocated texture (of the description without a device texture).
    uint64_t ByteSize();
    void BuildMipmaps();

    // Adds a reference inside the texture's own lock.
    void AddRef();
    int64_t References();

    TextureDesc desc;
    void* pixels = nullptr; // the last WriteStart answer
    RenderSystem* system = nullptr;
    DeviceTexture* deviceTexture = nullptr;

private:
    friend class RenderSystem;
    friend struct std::default_delete<RenderTexture>; // the render system's list owns it
    explicit RenderTexture(RenderSystem* owner) : system(owner) {}
    ~RenderTexture();
    bool Create(TextureDesc& request);

    int64_t m_References = 0;
    CritSec m_Lock;
};

// A named shader program with uniform setters.
class ShaderProgram {
public:
    explicit ShaderProgram(RenderSystem* owner) : system(owner) {}
    ~ShaderProgram();
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    bool Compile(const char* name, const char* vertexText, int vertexLength, const char* fragmentText,
                 int fragmentLength);
    void SetFloat(const char* name, float value);
    void SetFloat4(const char* name, float x, float y, float z, float w);
    // Quiet programs report no missing uniforms.
    void SetQuiet(bool quiet);

    RenderSystem* system;
    std::string name; // empty: none
    ShaderParams* params = nullptr;
    int32_t references = 1;
    // The texts it was built from: a request for the same name and texts shares the program.
    std::string vertexText;
    std::string fragmentText;
};

struct RenderSystemSetup {
    uint32_t deviceArgument = 0;
    uint32_t deviceKind = kRenderDeviceOpenGL;
    const char* systemPath = nullptr; // handed on, unused
};

class RenderSystem {
public:
    RenderSystem();
    // Shuts down when that has not been done.
    ~RenderSystem();
    RenderSystem(const RenderSystem&) = delete;
    RenderSystem& operator=(const RenderSystem&) = delete;

    // Stops the frame cache, deletes every program, picture, texture and source, leaves the
    // frame cache (deleting it with its last user) and closes the device.
    void Shutdown();
    void FlushCache();

    // A new texture (references 1), or null. Word 9 of the description receives the device word.
    RenderTexture* CreateTexture(TextureDesc& desc);
    void ReleaseTexture(RenderTexture* texture);

    ShaderProgram* CreateShader(const char* name, const char* fragmentText, int fragmentLength);
    // A listed program of the same name and texts gets one more reference; else one is built
    // (shaderBuilds counts the builds), taking it back from the released ones when they hold it.
    ShaderProgram* CreateShaderVF(const char* name, const char* vertexText, int vertexLength,
                                  const char* fragmentText, int fragmentLength);
    // One reference less; a program without references leaves the list and is kept among the
    // released ones (the newest kIdleShaders), so that a graph compiled again reuses it.
    void ReleaseShader(ShaderProgram* program);
    static constexpr size_t kIdleShaders = 32;

    // A new picture with a new texture of the description, or null (silently for a size or
    // channel count of 0).
    RenderPicture* CreateRenderPicture(TextureDesc& desc);
    void ReleaseRenderPicture(RenderPicture* picture);

    // A shared or new media source (one more reference) for the request's (tag, value) pairs,
    // ended by tag 0; null without a file name.
    template <class... A> MediaSource* CreateMediaSource(uint32_t firstTag, const A&... rest) {
        orvel::TagArgWords packed(firstTag, rest...);
        orvel::TagList request(packed.Words(), false);
        return CreateMediaSource(request);
    }
    MediaSource* CreateMediaSource(const orvel::TagList& request);
    void AddMediaSourceRef(MediaSource* source);
    void ReleaseMediaSource(MediaSource* source);

    std::unique_ptr<RenderDevice> device;
    FileCache* frameCache = nullptr; // the process-wide cache, shared
    int32_t threadCount = 1;

    // Newest first, except the shader programs.
    OwnedList<RenderPicture> pictures;
    OwnedList<RenderTexture> textures;   // under textureLock
    OwnedList<MediaSource> mediaSources; // under mediaLock
    OwnedList<ShaderProgram> shaders;
    OwnedList<ShaderProgram> idleShaders; // released, oldest first
    uint64_t shaderBuilds = 0;
    CritSec mediaLock;
    CritSec textureLock;

private:
    bool m_ShutDown = false;
};

// Reads the processor count (unless configured) and brand, opens the render device (not yet
// attached to a window) and joins or makes the frame cache. The device, or null after
// "FAILED: Open Rendering Device".
RenderDevice* RenderSystemInit(RenderSystem* system, const RenderSystemSetup& setup);
// The thread count becomes the online processor count; prints "CPUID: '<brand>'".
void ReadCpuInfo(RenderSystem* system);
// The processor brand string of the last ReadCpuInfo.
const char* CpuBrandString();
// The process-wide frame cache and the number of render systems that use it.
FileCache* SharedFileCache();
int SharedFileCacheUsers();

// Makes the process-wide frame cache (loader count, thread count). The frame cache lives above
// the engine: start-up installs its maker (MakeFileCache) before the first render system starts,
// tests install it or a fake. Without one, render systems run without a frame cache, as after a
// failed device open. Null uninstalls.
using FileCacheFactory = FileCache* (*)(int loaderThreads, int threadCount);
void SetFileCacheFactory(FileCacheFactory factory);
