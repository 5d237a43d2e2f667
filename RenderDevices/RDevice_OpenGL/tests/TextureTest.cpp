// Device textures on real GL: formats, sizes, the pools with their eviction, and the channel
// order of pixels crossing between main memory and GL.
#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "RenderDevices/RDevice_OpenGL/DeviceSettings.h"
#include "RenderDevices/RDevice_OpenGL/HalfFloats.h"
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

// A format row of the table, as a writer asks for it.
struct DataFormat {
    uint32_t bits, channels, kind;
};

const DataFormat kEveryDataType[] = {{8, 4, 0}, {8, 3, 0}, {16, 4, 0}, {16, 4, 1}, {32, 4, 2}};

using Rgb = std::array<int, 3>;
const Rgb kRed{1, 0, 0}, kBlue{0, 0, 1};

// One opaque pixel (components 0 or 1) as a writer puts it where the lock points: in the
// lock's channel order, each component of the format's data type.
std::vector<uint8_t> PixelBytes(const DataFormat& f, const TextureLock& lock, const Rgb& c) {
    const bool blueFirst = (lock.layoutCode & 12) == 8;
    const int components[4] = {blueFirst ? c[2] : c[0], c[1], blueFirst ? c[0] : c[2], 1};
    std::vector<uint8_t> out;
    for (int v : components) {
        if (f.bits == 8) {
            out.push_back(v ? 255 : 0);
        } else if (f.bits == 16) {
            const uint16_t word = v ? (f.kind == 1 ? 0x3c00 : 0xffff) : 0; // half 1.0, or 65535
            out.insert(out.end(), reinterpret_cast<const uint8_t*>(&word),
                       reinterpret_cast<const uint8_t*>(&word) + 2);
        } else {
            const float value = float(v);
            out.insert(out.end(), reinterpret_cast<const uint8_t*>(&value),
                       reinterpret_cast<const uint8_t*>(&value) + 4);
        }
    }
    return out;
}

// Writes a picture whose left half is red and right half blue through the texture's lock;
// the bytes written, row after row.
std::vector<uint8_t> WriteHalves(RDevice_OpenGL* device, GLTexture* t, const DataFormat& f) {
    TextureLock lock;
    auto* base = static_cast<uint8_t*>(writeStart(device, t, &lock, 0));
    if (!base) return {};
    const std::vector<uint8_t> red = PixelBytes(f, lock, kRed), blue = PixelBytes(f, lock, kBlue);
    const size_t rowBytes = red.size() * size_t(lock.width);
    for (int32_t y = 0; y < lock.height; ++y)
        for (int32_t x = 0; x < lock.width; ++x) {
            const std::vector<uint8_t>& p = x < lock.width / 2 ? red : blue;
            std::memcpy(base + size_t(y) * lock.rowPitch + size_t(x) * p.size(), p.data(), p.size());
        }
    std::vector<uint8_t> written;
    for (int32_t y = 0; y < lock.height; ++y)
        written.insert(written.end(), base + size_t(y) * lock.rowPitch,
                       base + size_t(y) * lock.rowPitch + rowBytes);
    WriteEnd(device, t);
    return written;
}

// The colour GL holds at (x, y) of the texture's level 0, each component rounded to 0 or 1
// (-1 when it is neither).
Rgb GLColour(const GLTexture* t, uint32_t x, uint32_t y) {
    std::scoped_lock lock(GLLock());
    const GLuint name = t->glName ? t->glName : t->pooledName;
    std::vector<float> texels(size_t(t->width) * t->height * 4, -1.0f);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    Rgb c;
    for (int i = 0; i < 3; ++i) {
        const float v = texels[(size_t(y) * t->width + x) * 4 + size_t(i)];
        c[size_t(i)] = std::abs(v) < 0.01f ? 0 : std::abs(v - 1.0f) < 0.01f ? 1 : -1;
    }
    return c;
}

GLTexture* Make(RDevice_OpenGL* device, const DataFormat& f, uint32_t flags) {
    return RDevice_OpenGL::CreateTexture(device, 64, 64, 0, f.bits, f.channels, f.kind, flags, nullptr,
                                         nullptr);
}

TEST_F(DeviceTextures, WrittenPixelsReachGLInTheirOwnColours) {
    Attach();
    for (const DataFormat& f : kEveryDataType) {
        // Written through the texture's own lock ...
        for (uint32_t flags :
             {uint32_t(TEX_PLAIN), uint32_t(TEX_TEXTURE_TARGET), uint32_t(TEX_RENDER_TARGET)}) {
            SCOPED_TRACE(testing::Message() << f.bits << " bits, " << f.channels << " channels, kind "
                                            << f.kind << ", flags " << flags);
            GLTexture* t = Make(device, f, flags);
            ASSERT_NE(t, nullptr);
            ASSERT_FALSE(WriteHalves(device, t, f).empty());
            EXPECT_EQ(GLColour(t, 8, 5), kRed);
            EXPECT_EQ(GLColour(t, 56, 60), kBlue);
            RDevice_OpenGL::FreeTexture(device, t);
        }
        // ... or into main memory and copied to GL.
        for (uint32_t flags : {uint32_t(TEX_TEXTURE_TARGET), uint32_t(TEX_RENDER_TARGET)}) {
            SCOPED_TRACE(testing::Message() << f.bits << " bits, " << f.channels << " channels, kind "
                                            << f.kind << ", main memory to flags " << flags);
            GLTexture* cpu = Make(device, f, TEX_SYSTEM_MEMORY);
            GLTexture* t = Make(device, f, flags);
            ASSERT_TRUE(cpu && t);
            ASSERT_FALSE(WriteHalves(device, cpu, f).empty());
            // Green first: a pooled target may still hold the colours of an earlier case.
            RDevice_OpenGL::FillTexture(device, t, 0, 1, 0, 1);
            RDevice_OpenGL::CopyTexture(device, cpu, t, 0);
            EXPECT_EQ(GLColour(t, 8, 5), kRed);
            EXPECT_EQ(GLColour(t, 56, 60), kBlue);
            RDevice_OpenGL::FreeTexture(device, t);
            RDevice_OpenGL::FreeTexture(device, cpu);
        }
        // A fill of a texture that is not drawn into is written as its own pixels.
        GLTexture* plain = Make(device, f, TEX_PLAIN);
        ASSERT_NE(plain, nullptr);
        RDevice_OpenGL::FillTexture(device, plain, 1, 0, 0, 1);
        EXPECT_EQ(GLColour(plain, 30, 30), kRed) << f.bits << " bits, " << f.channels << " channels";
        RDevice_OpenGL::FreeTexture(device, plain);
    }
}

TEST_F(DeviceTextures, ReadBacksGiveTheBytesInTheOrderOfTheLock) {
    Attach();
    for (const DataFormat& f : kEveryDataType) {
        SCOPED_TRACE(testing::Message() << f.bits << " bits, " << f.channels << " channels, kind " << f.kind);
        // A target drawn red by GL reads back as red pixels of its lock's order, and goes back
        // to GL unchanged.
        GLTexture* target = Make(device, f, TEX_RENDER_TARGET);
        ASSERT_NE(target, nullptr);
        RDevice_OpenGL::FillTexture(device, target, 1, 0, 0, 1);
        TextureLock lock;
        auto* p = static_cast<uint8_t*>(writeStart(device, target, &lock, 0));
        ASSERT_NE(p, nullptr);
        const std::vector<uint8_t> red = PixelBytes(f, lock, kRed);
        EXPECT_EQ(std::vector<uint8_t>(p, p + red.size()), red);
        WriteEnd(device, target);
        EXPECT_EQ(GLColour(target, 20, 20), kRed);

        // Written pixels read back as the same bytes: a plain texture's current content, and a
        // target copied into main memory.
        GLTexture* plain = Make(device, f, TEX_PLAIN);
        ASSERT_NE(plain, nullptr);
        const std::vector<uint8_t> written = WriteHalves(device, plain, f);
        ASSERT_FALSE(written.empty());
        p = static_cast<uint8_t*>(writeStart(device, plain, &lock, 2));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(p, p + written.size()), written);
        WriteEnd(device, plain);

        ASSERT_EQ(WriteHalves(device, target, f), written);
        GLTexture* cpu = Make(device, f, TEX_SYSTEM_MEMORY);
        ASSERT_NE(cpu, nullptr);
        RDevice_OpenGL::CopyTexture(device, target, cpu, 0);
        p = static_cast<uint8_t*>(writeStart(device, cpu, &lock, 0));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(p, p + written.size()), written);
        WriteEnd(device, cpu);
        for (GLTexture* t : {target, plain, cpu})
            RDevice_OpenGL::FreeTexture(device, t);
    }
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

// The halves a texture's level 0 holds, read back as they are stored.
std::vector<uint16_t> StoredHalves(GLuint name, size_t count) {
    std::vector<uint16_t> halves(count, 0xffff);
    std::scoped_lock lock(GLLock());
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_HALF_FLOAT, halves.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return halves;
}

// Where two sample lists first differ, for the failure message (the size when they do not).
size_t FirstDifference(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return i;
}

TEST_F(DeviceTextures, SixteenBitFramesReachHalfFloatStorageAsTheDriverConvertsThem) {
    struct Case {
        uint16_t sample, half;
    } const cases[] = {
        // Half denormals up to 3, the smallest normal from 4.
        {0, 0x0000},   {1, 0x0100},     {3, 0x0300},     {4, 0x0400},
        {257, 0x1c04}, {32768, 0x3800}, {65534, 0x3c00}, {65535, 0x3c00},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UnitShortToHalf(c.sample), c.half) << c.sample;

    // Every 16-bit value once, as four samples a pixel; an odd count leaves a tail to the scalar
    // loop.
    constexpr uint32_t kWidth = 256, kHeight = 64;
    std::vector<uint16_t> samples(size_t(kWidth) * kHeight * 4);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint16_t(i * 40503u); // odd: every value once, neighbours far apart
    std::vector<uint16_t> ours(samples.size());
    UnitShortsToHalves(samples.data(), ours.data(), samples.size() - 3);
    for (size_t i = samples.size() - 3; i < samples.size(); ++i)
        ours[i] = UnitShortToHalf(samples[i]);
    size_t scalarDiffers = 0;
    for (size_t i = 0; i < samples.size(); ++i)
        if (ours[i] != UnitShortToHalf(samples[i])) ++scalarDiffers;
    EXPECT_EQ(scalarDiffers, 0u);

    Attach();
    // The driver's own conversion of the same samples.
    GLuint own = 0;
    {
        std::scoped_lock lock(GLLock());
        glGenTextures(1, &own);
        glBindTexture(GL_TEXTURE_2D, own);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_SHORT,
                     samples.data());
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    const std::vector<uint16_t> driver = StoredHalves(own, samples.size());
    {
        std::scoped_lock lock(GLLock());
        glDeleteTextures(1, &own);
    }
    const size_t first = FirstDifference(ours, driver);
    EXPECT_EQ(first, samples.size()) << "sample " << samples[std::min(first, samples.size() - 1)];

    // A frame in main memory copied into a half-float texture and into a half-float target.
    for (uint32_t flags : {uint32_t(TEX_TEXTURE_TARGET), uint32_t(TEX_RENDER_TARGET)}) {
        SCOPED_TRACE(flags);
        GLTexture* cpu = RDevice_OpenGL::CreateTexture(device, kWidth, kHeight, 0, 16, 4, 0,
                                                       TEX_SYSTEM_MEMORY, nullptr, nullptr);
        GLTexture* t = RDevice_OpenGL::CreateTexture(
            device, kWidth, kHeight, 0, 16, 4, flags == TEX_RENDER_TARGET ? 1 : 0, flags, nullptr, nullptr);
        ASSERT_TRUE(cpu && t);
        TextureLock lock;
        auto* pixels = static_cast<uint16_t*>(writeStart(device, cpu, &lock, 0));
        ASSERT_NE(pixels, nullptr);
        ASSERT_EQ(lock.rowPitch, kWidth * 8);
        std::memcpy(pixels, samples.data(), samples.size() * 2);
        WriteEnd(device, cpu);
        RDevice_OpenGL::CopyTexture(device, cpu, t, 0);
        const GLuint name = t->glName ? t->glName : t->pooledName;
        const std::vector<uint16_t> copied = StoredHalves(name, samples.size());
        const size_t at = FirstDifference(copied, ours);
        EXPECT_EQ(at, samples.size()) << "sample " << samples[std::min(at, samples.size() - 1)];
        // The main-memory pixels stay as they were written.
        EXPECT_EQ(std::memcmp(pixels, samples.data(), samples.size() * 2), 0);
        RDevice_OpenGL::FreeTexture(device, t);
        RDevice_OpenGL::FreeTexture(device, cpu);
    }
}

} // namespace
