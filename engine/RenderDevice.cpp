// The render device facade and the operations of its textures and shader parameters.
#include "engine/RenderDevice.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "RenderDevices/RDevice_OpenGL/GLContextSDL.h"
#include "RenderDevices/RDevice_OpenGL/RDevice_OpenGL.h"

namespace {

// Gate shared by nearly all operations below: the kind must match and the device handle must be
// non-null. After Close() the kind still says OpenGL but the handle is gone, so it is the second
// test that turns later calls into no-ops.
bool OpenGLKind(const RenderDevice* d) {
    return d && d->IsOpenGL() && d->GLDevice();
}

// One release rule for every counted resource: a positive count is lowered; the object goes
// when no reference is left (or none was). True when it is to be deleted.
template <typename T> bool DropReference(T* object) {
    // A count of 2 drops to 1 and the object stays; 1 drops to 0 and it goes; 0 stays 0 and it
    // goes too. The count has no lock of its own: for textures the caller holds textureListLock.
    if (object->references > 0) --object->references;
    return object->references <= 0;
}

// Unlinks the object only when release is true, and returns it so that the caller decides when its
// destructor runs. A caller that ignores the result destroys the object at the end of that
// statement. With release false, or an object that is not listed, the list is unchanged and the
// result is null.
template <typename T>
std::unique_ptr<T> TakeFromList(std::vector<std::unique_ptr<T>>& list, T* object, bool release) {
    auto it = std::find_if(list.begin(), list.end(), [object](const auto& p) { return p.get() == object; });
    if (it == list.end() || !release) return nullptr;
    std::unique_ptr<T> taken = std::move(*it);
    list.erase(it);
    return taken;
}

} // namespace

// Textures and shader parameters free their OpenGL objects through this device, so with an open
// device they must be destroyed by Close() before the members are torn down.
RenderDevice::~RenderDevice() {
    if (device && *device) Close();
}

// Resets the lists and sizes before it looks at the kind, so a refused kind leaves an empty device
// of kind 0.
bool RenderDevice::Open(uint64_t, int requestedKind) {
    // Entries of an earlier open are left to their owners.
    for (auto& p : shaderParams)
        (void)p.release();
    for (auto& p : textures)
        (void)p.release();
    for (auto& p : batches)
        (void)p.release();
    for (auto& p : materials)
        (void)p.release();
    shaderParams.clear();
    textures.clear();
    batches.clear();
    materials.clear();
    screenWidth = 1024;
    screenHeight = 768;
    cacheHint = 3800;
    kind = 0;
    device.reset();
    if (requestedKind != static_cast<int>(kRenderDeviceOpenGL)) return false;
    // The holder exists before the device does: GLDevice() yields null until Create() fills it.
    device = std::make_unique<RDevice_OpenGL*>(nullptr);
    kind = kRenderDeviceOpenGL;
    std::printf("device open\n");
    std::fflush(stdout);
    if (!RDevice_OpenGL::Create(*device)) return false;
    std::printf("sysinfo\n");
    std::fflush(stdout);
    int width = 0, height = 0;
    // Without a work area the defaults of 1024 by 768 set above stand.
    if (glplatform::ScreenWorkArea(&width, &height)) {
        screenWidth = static_cast<int16_t>(width);
        screenHeight = static_cast<int16_t>(height);
    }
    // Reseeds the process-wide rand() sequence, so other code that uses rand() is affected by a
    // successful open as well.
    std::srand(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    return true;
}

// The order matters: the destructors of shader parameters and textures call FreeShader() and
// FreeTexture() with GLDevice(), which must still be valid, so the OpenGL device goes last.
void RenderDevice::Close() {
    batches.clear();
    materials.clear();
    shaderParams.clear();
    {
        // Swapping the list out keeps the lock short. The textures are destroyed at the end of the
        // outer block, after the lock is left, and another thread that takes the lock meanwhile
        // finds an empty list.
        std::vector<std::unique_ptr<DeviceTexture>> dying;
        {
            std::scoped_lock lock(textureListLock);
            dying.swap(textures);
        }
    }
    if (kind == kRenderDeviceOpenGL && device) {
        RDevice_OpenGL::Destroy(*device);
        device.reset();
    }
}

int RenderDevice::MaxTextureSize() const {
    // A device of another kind answers 4096, not zero.
    if (kind != kRenderDeviceOpenGL) return 4096;
    return RDevice_OpenGL::MaxTextureSize(GLDevice());
}

void RenderDevice::SetViewRect(int x, int y, int width, int height) {
    if (OpenGLKind(this)) RDevice_OpenGL::SetViewRect(GLDevice(), x, y, width, height);
}

DeviceTexture* RenderDevice::CreateTexture(const DeviceTextureDesc& desc) {
    if (!OpenGLKind(this)) return nullptr;
    auto t = std::make_unique<DeviceTexture>();
    t->device = this;
    t->desc = desc;
    // The device gets the address of deviceWord in the new texture's own copy of the description;
    // the caller's desc is const and stays as it was.
    t->texture = RDevice_OpenGL::CreateTexture(GLDevice(), desc.width, desc.height, desc.depth,
                                               desc.bitsPerChannel, desc.channels, desc.pixelType,
                                               desc.kindFlags, &t->desc.deviceWord, &t->info);
    // With a null texture the destructor of t has nothing to free.
    if (!t->texture) return nullptr;
    std::scoped_lock lock(textureListLock);
    textures.push_back(std::move(t));
    return textures.back().get();
}

// The list is searched before the count is touched, so a pointer that is not listed is ignored
// without being read. The variable dying lives outside the locked block, so the OpenGL texture is
// freed after this lock is left.
void RenderDevice::ReleaseTexture(DeviceTexture* texture) {
    if (!texture || !OpenGLKind(this)) return;
    std::unique_ptr<DeviceTexture> dying;
    {
        std::scoped_lock lock(textureListLock);
        auto it = std::find_if(textures.begin(), textures.end(),
                               [texture](const auto& p) { return p.get() == texture; });
        if (it == textures.end()) return;
        dying = TakeFromList(textures, texture, DropReference(texture));
    }
}

ShaderParams* RenderDevice::CreateShaderParams(const char* vertexText, int vertexLength,
                                               const char* fragmentText, int fragmentLength,
                                               const char* name) {
    if (!OpenGLKind(this)) return nullptr;
    auto p = std::make_unique<ShaderParams>();
    p->device = this;
    p->name = name ? strdup(name) : nullptr;
    // The device compiles a stage when both its text and its length are given.
    const void* vertexLen = reinterpret_cast<const void*>(static_cast<intptr_t>(vertexLength));
    // The pointer carries the length as its value, not the address of any text. A length of 0
    // becomes null, which counts as not given.
    const void* fragmentLen = reinterpret_cast<const void*>(static_cast<intptr_t>(fragmentLength));
    p->program = RDevice_OpenGL::CreateShader(GLDevice(), vertexText, static_cast<const char*>(vertexLen),
                                              fragmentText, static_cast<const char*>(fragmentLen));
    if (!p->program) return nullptr;
    shaderParams.push_back(std::move(p));
    return shaderParams.back().get();
}

// Membership is tested first because DropReference() reads the object, which a stale pointer must
// not reach. When the last reference goes, the ignored result of TakeFromList() destroys the
// parameters at once.
void RenderDevice::ReleaseShaderParams(ShaderParams* params) {
    if (!params || !OpenGLKind(this)) return;
    bool listed = std::any_of(shaderParams.begin(), shaderParams.end(),
                              [params](const auto& p) { return p.get() == params; });
    if (listed) TakeFromList(shaderParams, params, DropReference(params));
}

DeviceMaterial* RenderDevice::CreateMaterial() {
    if (!OpenGLKind(this)) return nullptr;
    materials.push_back(std::make_unique<DeviceMaterial>());
    return materials.back().get();
}

DeviceMaterial* RenderDevice::CopyMaterial(const DeviceMaterial* source) {
    if (!OpenGLKind(this) || !source) return nullptr;
    auto m = std::make_unique<DeviceMaterial>(*source);
    // The copy brings the source's count along. Without this line, a copy of a material with 3
    // references would need three releases to go.
    m->references = 1;
    materials.push_back(std::move(m));
    return materials.back().get();
}

void RenderDevice::ReleaseMaterial(DeviceMaterial* material) {
    if (!material || !OpenGLKind(this)) return;
    bool listed = std::any_of(materials.begin(), materials.end(),
                              [material](const auto& p) { return p.get() == material; });
    if (listed) TakeFromList(materials, material, DropReference(material));
}

DeviceVertexBatch* RenderDevice::CreateVertexBatch(uint64_t n) {
    if (!OpenGLKind(this)) return nullptr;
    batches.push_back(std::make_unique<DeviceVertexBatch>(n));
    return batches.back().get();
}

// Batches are not counted: a single release destroys the batch, whatever else still points to it.
void RenderDevice::ReleaseVertexBatch(DeviceVertexBatch* batch) {
    if (!batch || !OpenGLKind(this)) return;
    TakeFromList(batches, batch, true);
}

// ---------------------------------------------------------------------------------------------
// DeviceTexture

namespace {

// Gives the texture methods below their device, or null when the texture was never made or its
// device is not open; they then do nothing.
RDevice_OpenGL* GLOf(const DeviceTexture* t) {
    return t && t->texture && OpenGLKind(t->device) ? t->device->GLDevice() : nullptr;
}

} // namespace

bool DeviceTexture::BeginTarget() {
    RDevice_OpenGL* gl = GLOf(this);
    if (!gl) return false;
    // The size asked for, not the allocated one.
    RDevice_OpenGL::SetViewRect(gl, 0, 0, static_cast<int>(desc.width), static_cast<int>(desc.height));
    // The view rectangle is already set by now and stays changed even when this fails.
    return RDevice_OpenGL::BeginTarget(gl, texture);
}

void DeviceTexture::EndTarget() {
    if (RDevice_OpenGL* gl = GLOf(this)) RDevice_OpenGL::EndTarget(gl, texture);
}

void DeviceTexture::DrawBatch(const DeviceVertexBatch* batch) {
    if (RDevice_OpenGL* gl = GLOf(this)) RDevice_OpenGL::DrawBatch(gl, texture, batch);
}

void DeviceTexture::DrawFull(DeviceMaterial* material) {
    if (RDevice_OpenGL* gl = GLOf(this)) RDevice_OpenGL::DrawFullTarget(gl, texture, material, 0);
}

void DeviceTexture::Fill(float red, float green, float blue, float alpha) {
    if (RDevice_OpenGL* gl = GLOf(this)) RDevice_OpenGL::FillTexture(gl, texture, red, green, blue, alpha);
}

bool DeviceTexture::CopyTo(DeviceTexture* destination) {
    RDevice_OpenGL* gl = GLOf(this);
    if (!gl || !destination || !destination->texture) return false;
    return RDevice_OpenGL::CopyTexture(gl, texture, destination->texture, 0);
}

// This texture is the destination of the copy in question, the reverse of CopyTo(), where it is
// the source.
bool DeviceTexture::StoresCopyAsTexture(const DeviceTexture* source, uint32_t bits, uint32_t channels,
                                        uint32_t pixelType) const {
    if (!GLOf(this) || !source) return false;
    return RDevice_OpenGL::CopyStoresAsTexture(source->texture, texture, bits, channels, pixelType);
}

void* DeviceTexture::WriteStart(TextureLock* lock, uint32_t mode) {
    RDevice_OpenGL* gl = GLOf(this);
    if (!gl) return nullptr;
    void* p = writeStart(gl, texture, lock, mode);
    // The caller finds the address in the lock as well as in the result, null included when the
    // write could not start.
    if (lock) lock->pixels = p;
    return p;
}

void DeviceTexture::WriteEnd() {
    // The leading :: is needed: a plain WriteEnd would find this member function instead of the
    // free one.
    if (RDevice_OpenGL* gl = GLOf(this)) ::WriteEnd(gl, texture);
}

// The lock gets what the device reports, while the width and height are the ones asked for, so the
// two can differ. Without an open device the outputs are left untouched.
void DeviceTexture::GetInfo(TextureLock* out, uint32_t* descWidth, uint32_t* descHeight) {
    RDevice_OpenGL* gl = GLOf(this);
    if (!gl) return;
    RDevice_OpenGL::TextureInfo(gl, texture, out);
    if (descWidth) *descWidth = desc.width;
    if (descHeight) *descHeight = desc.height;
}

// Reads the owning RenderDevice, which must therefore outlive the texture.
DeviceTexture::~DeviceTexture() {
    if (RDevice_OpenGL* gl = GLOf(this)) RDevice_OpenGL::FreeTexture(gl, texture);
    texture = nullptr;
}

// ---------------------------------------------------------------------------------------------
// ShaderParams

bool ShaderParams::SetFloat(const char* uniform, float value) {
    if (!program || !OpenGLKind(device)) return false;
    return ::SetFloat(device->GLDevice(), program, uniform, value);
}

bool ShaderParams::SetFloat4(const char* uniform, const float* values) {
    if (!program || !OpenGLKind(device)) return false;
    return ::SetFloat4(device->GLDevice(), program, uniform, values);
}

// Like a texture, it needs its owning device alive. The free() pairs with the strdup() in
// CreateShaderParams() and accepts a null name.
ShaderParams::~ShaderParams() {
    if (program && OpenGLKind(device)) RDevice_OpenGL::FreeShader(device->GLDevice(), program);
    program = nullptr;
    std::free(name);
    name = nullptr;
}
