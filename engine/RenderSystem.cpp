/*
 * Runs the render system: it opens the device, attaches the process-wide frame cache, and owns the
 * lists of textures, shaders, pictures and media sources. RenderSystemInit() comes before the
 * resources are made, and Shutdown() takes things down in the opposite direction, with the device
 * last. Textures and shaders are counted and found through their lists: a texture is destroyed
 * with its last reference, while a shader is first parked in an idle list so that the same request
 * can revive it without a build. The texture list has a lock, and each texture's count has
 * another.
 */
#include "engine/RenderSystem.h"

#include "engine/MediaSource.h"
#include "engine/RenderPicture.h"
#include "media/cache/base/FileCache.h"
#include "media/formats/ExrImport.h"
#include "orvel/base/TagList.h"
#include "platform/Log.h"
#include "settings/base/ConfigValues.h"

#include <cpuid.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {
// The process-wide frame cache and its users; changed only by render system start and shutdown,
// which the render library serialises.
FileCache* g_FileCache = nullptr;
// Counts the render systems attached to the cache; the one that brings it to 0 deletes the cache.
int g_FileCacheUsers = 0;
// Guards only the factory pointer, not the cache or its user count.
std::mutex g_FactoryLock;
FileCacheFactory g_FileCacheFactory = nullptr;
// The brand text fills at most 48 bytes, so the zeroed rest always ends the string.
char g_CpuBrand[64];
} // namespace

// ---- Render textures ------------------------------------------------------------------------------

uint32_t TextureKindFlags(uint64_t usage) {
    uint32_t kind = 0;
    // The offscreen flag wins when both target flags are set, and mipmaps count only for targets:
    // a mipmapped render target gives 4 + 32 = 36, an offscreen one 8 + 32 = 40. A texture that is
    // no target gives 3 for CPU use and otherwise 0, which RenderTexture::Create() refuses.
    if (usage & kTextureUsageOffscreenTarget)
        kind = 8;
    else if (usage & kTextureUsageRenderTarget)
        kind = 4;
    if (kind) {
        if (usage & kTextureUsageMipmapped) kind += 32;
        return kind;
    }
    return (usage & kTextureUsageCpu) ? 3 : 0;
}

// The texture starts with one reference, the caller's. The request is written to only on success;
// on failure the object exists without a device texture, and RenderSystem::CreateTexture()
// discards it.
bool RenderTexture::Create(TextureDesc& request) {
    {
        std::scoped_lock lock(m_Lock);
        m_References = 1;
    }
    desc = request;
    uint32_t kind = TextureKindFlags(desc.usage);
    if (!kind || !system->device) return false;
    DeviceTextureDesc d;
    d.width = desc.width;
    d.height = desc.height;
    d.depth = desc.depth;
    d.channels = desc.channels;
    d.pixelType = desc.pixelType;
    d.bitsPerChannel = desc.bitsPerChannel;
    d.deviceWord = 0;
    d.kindFlags = kind;
    deviceTexture = system->device->CreateTexture(d);
    if (!deviceTexture) return false;
    desc.deviceWord = d.deviceWord;
    request.deviceWord = d.deviceWord;
    return true;
}

RenderTexture::~RenderTexture() {
    // Goes through the device, so it must run before RenderSystem::Shutdown() resets the device
    // pointer.
    if (deviceTexture && system->device) system->device->ReleaseTexture(deviceTexture);
}

void RenderTexture::AddRef() {
    std::scoped_lock lock(m_Lock);
    ++m_References;
}

int64_t RenderTexture::References() {
    std::scoped_lock lock(m_Lock);
    return m_References;
}

bool RenderTexture::Clear(float r, float g, float b, float a) {
    if (!deviceTexture) return false;
    deviceTexture->Fill(r, g, b, a);
    return true;
}

bool RenderTexture::CopyTo(RenderTexture* other, int mode) {
    if (!deviceTexture) return false;
    if (!other || !other->deviceTexture) {
        LogPrintf(2, "ERROR: copy null\n");
        return false;
    }
    return deviceTexture->CopyTo(other->deviceTexture);
}

void* RenderTexture::WriteStart(TextureLock* lock, uint32_t mode) {
    if (!deviceTexture) return nullptr;
    pixels = deviceTexture->WriteStart(lock, mode);
    return pixels;
}

void RenderTexture::WriteEnd() {
    if (deviceTexture) deviceTexture->WriteEnd();
}

void RenderTexture::DrawBatch(const DeviceVertexBatch* batch) {
    if (deviceTexture) deviceTexture->DrawBatch(batch);
}

void RenderTexture::DrawFull(DeviceMaterial* material) {
    if (deviceTexture) deviceTexture->DrawFull(material);
}

void RenderTexture::GetInfo(TextureLock* info, uint32_t* width, uint32_t* height) {
    if (deviceTexture) deviceTexture->GetInfo(info, width, height);
}

uint64_t RenderTexture::ByteSize() {
    if (deviceTexture) {
        TextureLock info;
        deviceTexture->GetInfo(&info);
        // Uses the allocated size, which can exceed the one asked for: 128 by 64 with 4 channels
        // of 16 bits is 128 * 4 * 64 * 2 = 65536 bytes. The clamp to 0 keeps a negative size from
        // turning into a huge unsigned number.
        return (uint64_t)std::max(info.width, 0) * desc.channels * (uint64_t)std::max(info.height, 0) *
               (desc.bitsPerChannel / 8);
    }
    return (uint64_t)desc.width * desc.channels * desc.height * (desc.bitsPerChannel / 8);
}

void RenderTexture::BuildMipmaps() {
    if (!deviceTexture || !system->device || !system->device->SupportsMipmaps()) return;
}

// ---- Shader programs ------------------------------------------------------------------------------

ShaderProgram::~ShaderProgram() {
    // Releases the parameters through the device, so programs have to go before the device does.
    if (params && system->device) system->device->ReleaseShaderParams(params);
}

bool ShaderProgram::Compile(const char* programName, const char* vertexText, int vertexLength,
                            const char* fragmentText, int fragmentLength) {
    // The name is stored even when the build fails; a null name leaves the old one.
    if (programName) name = programName;
    if (!system->device) return false;
    params = system->device->CreateShaderParams(vertexText, vertexLength, fragmentText, fragmentLength,
                                                programName);
    return params != nullptr;
}

void ShaderProgram::SetFloat(const char* uniform, float value) {
    if (params) params->SetFloat(uniform, value);
}

void ShaderProgram::SetFloat4(const char* uniform, float x, float y, float z, float w) {
    if (params) {
        const float values[4] = {x, y, z, w};
        params->SetFloat4(uniform, values);
    }
}

void ShaderProgram::SetQuiet(bool quiet) {
    if (params) params->report = !quiet;
}

// ---- The render system ----------------------------------------------------------------------------

RenderSystem::RenderSystem() {
    pictures.reserve(10);
    textures.reserve(10);
    mediaSources.reserve(10);
    shaders.reserve(10);
    std::memset(g_CpuBrand, 0, sizeof g_CpuBrand);
}

RenderSystem::~RenderSystem() {
    // An explicit Shutdown() has already emptied everything, so it is not run twice.
    if (!m_ShutDown) Shutdown();
}

// Sets the default thread count, which RenderSystemInit() may then replace with the configured
// one, and fills the brand text shared by the whole process.
void ReadCpuInfo(RenderSystem* system) {
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf() returns -1 when it cannot tell, and one thread is then assumed.
    system->threadCount = processors < 0 ? 1 : (int32_t)processors;
    std::memset(g_CpuBrand, 0, sizeof g_CpuBrand);
    unsigned regs[4];
    // Leaf 0x80000000 returns the highest extended leaf in EAX. The brand text needs leaves
    // 0x80000002 to 0x80000004, each giving 16 bytes in the order EAX, EBX, ECX, EDX, so the three
    // pieces land at offsets 0, 16 and 32.
    if (__get_cpuid(0x80000000, &regs[0], &regs[1], &regs[2], &regs[3]) && regs[0] >= 0x80000004) {
        for (unsigned leaf = 0; leaf < 3; ++leaf) {
            __get_cpuid(0x80000002 + leaf, &regs[0], &regs[1], &regs[2], &regs[3]);
            std::memcpy(g_CpuBrand + 16 * leaf, regs, 16);
        }
    }
    g_CpuBrand[63] = 0;
    std::printf("CPUID: '%s'\n", g_CpuBrand);
    std::fflush(stdout);
}

const char* CpuBrandString() {
    return g_CpuBrand;
}

FileCache* SharedFileCache() {
    return g_FileCache;
}

int SharedFileCacheUsers() {
    return g_FileCacheUsers;
}

void SetFileCacheFactory(FileCacheFactory factory) {
    std::scoped_lock lock(g_FactoryLock);
    g_FileCacheFactory = factory;
}

// Null means that the device did not open. A missing frame cache is no failure: the device is
// still returned, and system->frameCache is left unset, so its users must test it.
RenderDevice* RenderSystemInit(RenderSystem* system, const RenderSystemSetup& setup) {
    if (!system) return nullptr;
    ReadCpuInfo(system);
    system->device = std::make_unique<RenderDevice>();
    if (!system->device->Open(setup.deviceArgument, (int)setup.deviceKind)) {
        LogPrintf(2, "FAILED: Open Rendering Device\n");
        return nullptr;
    }
    // Has to come before the next line and the cache factory, as both take the final thread count.
    if (ConfiguredCores() > 0) system->threadCount = ConfiguredCores();
    SetExrThreadCount(system->threadCount);
    if (setup.deviceKind == 3)
        std::printf("Initializing OpenGL engine\n");
    else if (setup.deviceKind == 1)
        std::printf("Initializing DirectX engine\n");
    std::fflush(stdout);

    // A second render system shares the cache of the first and only raises the count; the factory
    // is not called again.
    if (g_FileCache) {
        ++g_FileCacheUsers;
    } else {
        FileCacheFactory factory;
        {
            // The pointer is copied under the lock and called outside it, so the lock is not held
            // while the cache is built.
            std::scoped_lock lock(g_FactoryLock);
            factory = g_FileCacheFactory;
        }
        if (!factory) return system->device.get(); // no frame cache installed
        g_FileCache = factory(ConfiguredLoaderThreads(), std::max(system->threadCount, 1));
        if (!g_FileCache) return system->device.get();
        g_FileCache->openGL = setup.deviceKind == 3;
        g_FileCacheUsers = 1;
    }
    system->frameCache = g_FileCache;
    // Written on each start, so with several systems the shared cache holds the limits of the one
    // started last.
    system->frameCache->secondSizeLimit = system->device->cacheHint;
    system->frameCache->largestTextureSize = (uint32_t)system->device->MaxTextureSize();
    return system->device.get();
}

// The cache's threads are stopped before any list is emptied, as decoding makes textures too. A
// second call finds empty lists and null pointers and does nothing.
void RenderSystem::Shutdown() {
    m_ShutDown = true;
    if (frameCache) {
        frameCache->Stop();
        frameCache->StopDecoders();
    }
    DestroyFromBack(shaders);
    DestroyFromBack(idleShaders);
    // Pictures must go before textures: their destructors call ReleaseTexture(), which searches
    // the texture list and takes textureLock itself. For that reason the lock is not held here.
    DestroyFromBack(pictures);
    {
        std::scoped_lock lock(textureLock);
        DestroyFromBack(textures);
    }
    {
        std::scoped_lock lock(mediaLock);
        DestroyFromBack(mediaSources);
    }
    // The count is lowered only if this system was attached to the shared cache, because && stops
    // earlier otherwise. With two systems the first shutdown takes it from 2 to 1 and keeps the
    // cache; the second deletes it.
    if (frameCache && frameCache == g_FileCache && --g_FileCacheUsers <= 0) {
        delete g_FileCache;
        g_FileCache = nullptr;
        g_FileCacheUsers = 0;
    }
    frameCache = nullptr;
    if (device) {
        // Last, because the destructors run above hand their textures, shader parameters, batches
        // and materials back to this device.
        device->Close();
        device.reset();
    }
}

void RenderSystem::FlushCache() {
    if (frameCache) frameCache->Flush();
}

RenderTexture* RenderSystem::CreateTexture(TextureDesc& desc) {
    std::unique_ptr<RenderTexture> texture(new RenderTexture(this));
    // The device texture is made before textureLock is taken, so the lock covers only the
    // insertion.
    if (!texture->Create(desc)) return nullptr;
    std::scoped_lock lock(textureLock);
    textures.insert(textures.begin(), std::move(texture));
    return textures.front().get();
}

// Looks the pointer up before reading it, so one that has already left the list is ignored. The
// locks nest in one order, textureLock and then the texture's own.
void RenderSystem::ReleaseTexture(RenderTexture* texture) {
    if (!texture) return;
    std::unique_ptr<RenderTexture> released; // destroyed after the list's lock is left
    {
        std::scoped_lock lock(textureLock);
        if (!ListHolds(textures, texture)) return;
        int64_t before;
        {
            std::scoped_lock own(texture->m_Lock);
            before = texture->m_References--;
        }
        // The value is the count before lowering: 2 means that another user remains, 1 or less
        // that this was the last. The texture's own lock has been left by now, as it is destroyed
        // along with the texture.
        if (before > 1) return;
        released = TakeFromList(textures, texture);
    }
}

ShaderProgram* RenderSystem::CreateShader(const char* name, const char* fragmentText, int fragmentLength) {
    return CreateShaderVF(name, nullptr, 0, fragmentText, fragmentLength);
}

// Name and both texts together are the key. A match in use gains a reference, an idle match
// returns to the list in use, and only then is a program built. The same text under another name
// is built separately.
ShaderProgram* RenderSystem::CreateShaderVF(const char* name, const char* vertexText, int vertexLength,
                                            const char* fragmentText, int fragmentLength) {
    const std::string programName = name ? name : "";
    // Only the given length counts towards the key, a negative one as 0. Null and empty text give
    // the same key.
    const std::string vertex = vertexText ? std::string(vertexText, size_t(std::max(vertexLength, 0))) : "";
    const std::string fragment =
        fragmentText ? std::string(fragmentText, size_t(std::max(fragmentLength, 0))) : "";
    auto same = [&](const std::unique_ptr<ShaderProgram>& p) {
        return p->name == programName && p->vertexText == vertex && p->fragmentText == fragment;
    };
    for (auto& listed : shaders)
        if (same(listed)) {
            ++listed->references;
            return listed.get();
        }
    for (size_t i = 0; i < idleShaders.size(); ++i)
        if (same(idleShaders[i])) {
            std::unique_ptr<ShaderProgram> kept = std::move(idleShaders[i]);
            idleShaders.erase(idleShaders.begin() + std::ptrdiff_t(i));
            // It was parked with a count of 0. Its parameters are the old ones, including the
            // report flag last set by SetQuiet().
            kept->references = 1;
            shaders.push_back(std::move(kept));
            return shaders.back().get();
        }
    auto program = std::make_unique<ShaderProgram>(this);
    // Counts attempts, so a build that fails is included.
    ++shaderBuilds;
    if (!program->Compile(name, vertexText, vertexLength, fragmentText, fragmentLength)) return nullptr;
    program->vertexText = vertex;
    program->fragmentText = fragment;
    shaders.push_back(std::move(program));
    return shaders.back().get();
}

// The count is read before the list is searched, so the program must still exist. At 0 it moves to
// the idle list; releasing an idle program again changes nothing, as it is no longer among the
// shaders in use.
void RenderSystem::ReleaseShader(ShaderProgram* program) {
    if (!program) return;
    if (program->references > 0) --program->references;
    if (program->references > 0) return;
    std::unique_ptr<ShaderProgram> taken = TakeFromList(shaders, program);
    if (!taken) return;
    idleShaders.push_back(std::move(taken));
    // Programs are parked at the back, so the front one has been idle longest; erasing it destroys
    // it and releases its parameters.
    if (idleShaders.size() > kIdleShaders) idleShaders.erase(idleShaders.begin());
}
