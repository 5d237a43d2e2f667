// Device textures on real GL: formats, sizes, and the pools with their eviction.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "RenderDevices/RDevice_OpenGL/DeviceSettings.h"
#include "RenderDevices/RDevice_OpenGL/tests/GLTestFixture.h"

namespace {

using DeviceTextures = GLDeviceTest;

GLint InternalFormatOf(GLuint name) {
    std::scoped_lock lock(GLLock());
    GLint format = 0;
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glBindTexture(GL_TEXTURE_2D, 0);
    return format;
}

bool IsTexture(GLuint name) {
    std::scoped_lock lock(GLLock());
    return name && glIsTexture(name);
}

TEST_F(DeviceTextures, CreatesEachKindWithItsFormat) {
    Attach();
    struct Case {
        uint32_t bits, channels, kind, flags;
        GLenum internalFormat, pixelType;
        uint32_t layout;
        size_t size; // for 100 x 50 asked, 128 x 64 given
    } cases[] = {
        {8, 4, 0, TEX_PLAIN, GL_RGBA8, GL_UNSIGNED_BYTE, 8, 128 * 64 * 4},
        {8, 3, 0, TEX_PLAIN, GL_RGBA8, GL_UNSIGNED_BYTE, 8, 128 * 64 * 4},
        {10, 4, 0, TEX_PLAIN, GL_RGBA16F, GL_UNSIGNED_BYTE, 4, 128 * 64 * 4}, // 10 / 8 = 1 byte
        {16, 4, 0, TEX_PLAIN, GL_RGBA16F, GL_UNSIGNED_SHORT, 4, 128 * 64 * 8},
        {16, 4, 1, TEX_TEXTURE_TARGET, GL_RGBA16F, GL_HALF_FLOAT, 4, 128 * 64 * 8},
        {32, 4, 2, TEX_RENDER_TARGET, GL_RGBA16F, GL_FLOAT, 4, 128 * 64 * 16},
        {8, 4, 0, TEX_RENDER_TARGET, GL_RGBA8, GL_UNSIGNED_BYTE, 8, 128 * 64 * 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.bits << " bits, " << c.channels << " channels, flags " << c.flags);
        TextureLock info;
        GLTexture* t = RDevice_OpenGL::CreateTexture(device, 100, 50, 0, c.bits, c.channels, c.kind, c.flags,
                                                     nullptr, &info);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(RDevice_OpenGL::TextureWidth(device, t), 128u);
        EXPECT_EQ(RDevice_OpenGL::TextureHeight(device, t), 64u);
        EXPECT_EQ(info.width, 128);
        EXPECT_EQ(info.height, 64);
        EXPECT_EQ(info.channels, 4u);
        EXPECT_EQ(info.layoutCode, c.layout);
        EXPECT_EQ(t->internalFormat, c.internalFormat);
        EXPECT_EQ(t->pixelType, c.pixelType);
        EXPECT_EQ(t->size, c.size);
        GLuint name = t->glName ? t->glName : t->pooledName;
        ASSERT_TRUE(IsTexture(name));
        EXPECT_EQ(InternalFormatOf(name), static_cast<GLint>(c.internalFormat));
        // Information queries report the storage and layout code 4.
        TextureLock queried;
        EXPECT_EQ(RDevice_OpenGL::TextureInfo(device, t, &queried), 128u);
        EXPECT_EQ(queried.layoutCode, 4u);
        EXPECT_EQ(queried.bitsPerChannel, info.bitsPerChannel);
        RDevice_OpenGL::FreeTexture(device, t);
    }
}

TEST_F(DeviceTextures, EightBitTableAndSystemMemory) {
    SetFloat16Rendering(false);
    Attach();
    GLTexture* t = RDevice_OpenGL::CreateTexture(device, 64, 64, 0, 16, 4, 0, TEX_PLAIN, nullptr, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->internalFormat, static_cast<uint32_t>(GL_RGBA8));
    EXPECT_EQ(InternalFormatOf(t->glName), GL_RGBA8);

    // System-memory textures are made without a command or a GL object.
    int64_t before = device->sequenceCounter.Get();
    TextureLock lock;
    GLTexture* cpu =
        RDevice_OpenGL::CreateTexture(device, 30, 20, 0, 8, 4, 0, TEX_SYSTEM_MEMORY, nullptr, nullptr);
    ASSERT_NE(cpu, nullptr);
    EXPECT_EQ(device->sequenceCounter.Get(), before);
    EXPECT_EQ(cpu->glName, 0u);
    EXPECT_EQ(cpu->width, 64u); // still rounded
    void* pixels = writeStart(device, cpu, &lock, 0);
    EXPECT_NE(pixels, nullptr);
    EXPECT_EQ(writeStart(device, cpu, &lock, 1), pixels);
    EXPECT_EQ(lock.rowPitch, 64u * 4);
    WriteEnd(device, cpu);
    EXPECT_EQ(device->sequenceCounter.Get(), before);
    RDevice_OpenGL::FreeTexture(device, cpu);
    SetFloat16Rendering(true);
}

TEST_F(DeviceTextures, UnknownFormatAndUnknownTexture) {
    Attach();
    testing::internal::CaptureStdout();
    GLTexture* t = RDevice_OpenGL::CreateTexture(device, 64, 64, 0, 12, 4, 0, TEX_PLAIN, nullptr, nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(t, nullptr);
    EXPECT_NE(out.find("WARNING:: no compatible texture formats found\n"), std::string::npos);
    // A texture the device does not hold is left alone.
    GLTexture stranger;
    stranger.glName = 12345;
    RDevice_OpenGL::FreeTexture(device, &stranger);
    EXPECT_EQ(stranger.glName, 12345u);
}

TEST_F(DeviceTextures, TexturePoolReusesInOrderAndEvictsIdleEntries) {
    Attach();
    auto make = [this](uint32_t w) {
        return RDevice_OpenGL::CreateTexture(device, w, 64, 0, 8, 4, 0, TEX_TEXTURE_TARGET, nullptr, nullptr);
    };
    // Two identical requests in use at once get two entries; the next one reuses the first.
    GLTexture* a = make(64);
    GLTexture* b = make(64);
    ASSERT_TRUE(a && b);
    uint32_t first = a->pooledName, secondName = b->pooledName;
    EXPECT_NE(first, secondName);
    RDevice_OpenGL::FreeTexture(device, a);
    RDevice_OpenGL::FreeTexture(device, b);
    GLTexture* c = make(64);
    EXPECT_EQ(c->pooledName, first);
    RDevice_OpenGL::FreeTexture(device, c);
    EXPECT_TRUE(IsTexture(first));

    // Five entries; a sixth size drops the first idle one (pool order) with its GL texture.
    for (uint32_t w : {128u, 192u, 256u}) {
        GLTexture* t = make(w);
        RDevice_OpenGL::FreeTexture(device, t);
    }
    ASSERT_EQ(device->texturePool.size(), 5u);
    GLTexture* d = make(320);
    EXPECT_EQ(device->texturePool.size(), 5u);
    EXPECT_FALSE(IsTexture(first));
    EXPECT_EQ(device->texturePool.front()->glName, secondName);
    EXPECT_EQ(device->texturePool.back()->glName, d->pooledName);
    RDevice_OpenGL::FreeTexture(device, d);
}

TEST_F(DeviceTextures, TargetPoolDropsOldestIdleTargetPastSixty) {
    Attach();
    std::vector<GLTexture*> targets;
    for (int i = 0; i < 61; ++i) {
        GLTexture* t =
            RDevice_OpenGL::CreateTexture(device, 64, 64, 0, 8, 4, 0, TEX_RENDER_TARGET, nullptr, nullptr);
        ASSERT_NE(t, nullptr);
        ASSERT_NE(t->target, nullptr);
        targets.push_back(t);
    }
    ASSERT_EQ(device->targetPool.size(), 61u);
    uint32_t oldest = device->targetPool.front()->storage;
    uint32_t next = device->targetPool[1]->storage;
    // A freed target's storage waits for the next request of its size.
    RDevice_OpenGL::FreeTexture(device, targets[0]);
    GLTexture* again =
        RDevice_OpenGL::CreateTexture(device, 64, 64, 0, 8, 4, 0, TEX_RENDER_TARGET, nullptr, nullptr);
    EXPECT_EQ(again->glName, oldest);
    targets[0] = again;
    for (GLTexture* t : targets)
        RDevice_OpenGL::FreeTexture(device, t);
    EXPECT_TRUE(IsTexture(oldest));

    GLTexture* other =
        RDevice_OpenGL::CreateTexture(device, 128, 128, 0, 8, 4, 0, TEX_RENDER_TARGET, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(device->targetPool.size(), 61u);
    EXPECT_FALSE(IsTexture(oldest));
    EXPECT_EQ(device->targetPool.front()->storage, next);
    RDevice_OpenGL::FreeTexture(device, other);
}

TEST_F(DeviceTextures, TargetFramebuffersBelongToTheirContext) {
    Attach();
    GLTexture* t =
        RDevice_OpenGL::CreateTexture(device, 64, 64, 0, 8, 4, 0, TEX_RENDER_TARGET, nullptr, nullptr);
    ASSERT_NE(t, nullptr);
    TargetBuffer* target = t->target;
    ASSERT_EQ(target->framebuffers.size(), 1u);
    EXPECT_EQ(target->framebuffers[0].first, device->deviceContext);

    // A worker makes its own framebuffer for the same storage; when the target goes away
    // on the main thread, the worker's framebuffer waits for the worker's next command.
    ThreadContext* workerRecord = nullptr;
    size_t pendingAfterNextCommand = 99;
    std::mutex m;
    std::condition_variable cv;
    int step = 0;
    std::thread worker([&] {
        RDevice_OpenGL::SetLineBlend(device, 4);
        workerRecord = CallingThreadContext();
        {
            std::scoped_lock lock(GLLock());
            EXPECT_NE(device->TargetFramebuffer(target), 0u);
        }
        std::unique_lock lock(m);
        step = 1;
        cv.notify_all();
        cv.wait(lock, [&] { return step == 2; });
        lock.unlock();
        RDevice_OpenGL::SetLineBlend(device, 4);
        pendingAfterNextCommand = workerRecord->pendingFramebuffers.size();
    });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return step == 1; });
    }
    EXPECT_EQ(target->framebuffers.size(), 2u);
    {
        std::scoped_lock lock(GLLock());
        // As the pool does when it drops the target.
        device->targetPool.front().release();
        device->targetPool.clear();
        device->DestroyTargetBuffer(target);
        t->target = nullptr;
        t->glName = 0;
        EXPECT_EQ(workerRecord->pendingFramebuffers.size(), 1u);
    }
    {
        std::unique_lock lock(m);
        step = 2;
        cv.notify_all();
    }
    worker.join();
    EXPECT_EQ(pendingAfterNextCommand, 0u);
    RDevice_OpenGL::FreeTexture(device, t);
}

} // namespace
