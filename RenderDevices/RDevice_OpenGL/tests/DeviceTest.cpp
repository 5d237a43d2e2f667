// Device start and exit, submission, and the per-thread contexts, on real GL.
#include <SDL.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "RenderDevices/RDevice_OpenGL/DeviceSettings.h"
#include "RenderDevices/RDevice_OpenGL/tests/GLTestFixture.h"

namespace {

using DeviceStart = GLDeviceTest;
using DeviceSubmission = GLDeviceTest;
using DeviceThreads = GLDeviceTest;

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

TEST_F(DeviceStart, HiddenWindowPrintsCapabilitiesAndExitReleasesEverything) {
    testing::internal::CaptureStdout();
    Attach();
    std::string out = testing::internal::GetCapturedStdout();

    for (const char* line : {"extensions check\n", "OpenGL vendor string '", " use pixel buffer objects: 1\n",
                             " use pbuffer target: 1\n", " use non pow: 1\n", " use float: 1,1\n",
                             " use bgra: 1\n", " use separate blend: 1\n", "done\n"})
        EXPECT_TRUE(Contains(out, line)) << line << " missing in:\n" << out;
    EXPECT_FALSE(Contains(out, "WARNING")) << out;
    EXPECT_FALSE(Contains(out, "FAILED")) << out;
    EXPECT_TRUE(pauses.empty());

    ASSERT_NE(device->hiddenWindow, nullptr);
    std::string title = SDL_GetWindowTitle(device->hiddenWindow);
    EXPECT_EQ(title.rfind("hid_PallexWindow_", 0), 0u) << title;
    EXPECT_EQ(device->hiddenWindowClassName.rfind("hid_PallexClass_", 0), 0u);
    EXPECT_NE(device->primaryContext, nullptr);
    EXPECT_NE(device->deviceContext, nullptr);
    EXPECT_GE(RDevice_OpenGL::MaxTextureSize(device), 4096);
    EXPECT_GE(device->glMajor * 10 + device->glMinor, 14);
    EXPECT_TRUE(device->caps.blendEquation);
    // Mesa is not NVIDIA: sizes round to multiples of 64.
    EXPECT_EQ(TextureSizeAlignment(), 64);

    // The attaching thread renders with the device's own pair.
    ThreadContext* self = CallingThreadContext();
    ASSERT_NE(self, nullptr);
    ASSERT_FALSE(self->stack.empty());
    EXPECT_EQ(self->stack.back().context, device->deviceContext);
    EXPECT_EQ(self->stack.front().context, device->deviceContext);

    // GL objects of every kind exist before the exit...
    GLTexture* plain = RDevice_OpenGL::CreateTexture(device, 64, 64, 0, 8, 4, 0, TEX_PLAIN, nullptr, nullptr);
    GLTexture* pooled =
        RDevice_OpenGL::CreateTexture(device, 64, 64, 0, 8, 4, 0, TEX_TEXTURE_TARGET, nullptr, nullptr);
    GLTexture* target =
        RDevice_OpenGL::CreateTexture(device, 64, 64, 0, 8, 4, 0, TEX_RENDER_TARGET, nullptr, nullptr);
    ASSERT_TRUE(plain && pooled && target);
    ASSERT_NE(target->target, nullptr);
    std::thread([this] { RDevice_OpenGL::SetLineBlend(device, 4); }).join();

    // ...and none after it.
    testing::internal::CaptureStdout();
    RDevice_OpenGL::Exit(device);
    out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Contains(out, "no thread to exit\n"));
    EXPECT_EQ(device->deviceContext, nullptr);
    EXPECT_EQ(device->primaryContext, nullptr);
    EXPECT_EQ(plain->glName, 0u);
    EXPECT_EQ(pooled->pooledName, 0u);
    EXPECT_EQ(target->target, nullptr);
    EXPECT_TRUE(device->targetPool.empty());
    EXPECT_TRUE(device->texturePool.empty());
    EXPECT_TRUE(self->stack.empty());
    EXPECT_EQ(CurrentContextPair().context, nullptr);

    Uint32 hiddenId = SDL_GetWindowID(device->hiddenWindow);
    RDevice_OpenGL::Destroy(device);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(SDL_GetWindowFromID(hiddenId), nullptr);
}

TEST_F(DeviceStart, TwoDevicesGetNumberedHiddenWindows) {
    Attach();
    RDevice_OpenGL* second = nullptr;
    RDevice_OpenGL::Create(second);
    RDevice_OpenGL::Attach(second, nullptr);
    std::string a = SDL_GetWindowTitle(device->hiddenWindow);
    std::string b = SDL_GetWindowTitle(second->hiddenWindow);
    int na = std::atoi(a.c_str() + a.rfind('_') + 1);
    int nb = std::atoi(b.c_str() + b.rfind('_') + 1);
    EXPECT_EQ(nb, na + 1);
    RDevice_OpenGL::Destroy(second);
}

TEST_F(DeviceStart, StereoAskedWithoutStereoFormat) {
    // Mesa's software renderer has no quad-buffered formats.
    SetQuadStereo(true);
    testing::internal::CaptureStdout();
    Attach();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Contains(out, "NO STEREO SUPPORT\n")) << out;
    EXPECT_FALSE(QuadStereoEnabled());
    EXPECT_EQ(pauses, std::vector<unsigned>{1000});
    EXPECT_NE(device->deviceContext, nullptr);
}

TEST_F(DeviceStart, WindowNotMadeForGLFails) {
    SDL_Window* plain = SDL_CreateWindow("no gl", 0, 0, 32, 32, SDL_WINDOW_HIDDEN);
    ASSERT_NE(plain, nullptr);
    windows.push_back(plain);
    testing::internal::CaptureStdout();
    Attach(plain);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Contains(out, "FAILED: SetPixelFormat()\n")) << out;
    EXPECT_EQ(pauses, std::vector<unsigned>{10000});
    EXPECT_EQ(device->deviceContext, nullptr);
    // A failed start still leaves the device usable as an object: commands do nothing.
    EXPECT_EQ(RDevice_OpenGL::Clear(device, 1, 2, 3), 1);
}

// Mesa reports the version it is told to, when told before the display is first used.
class OldDriver : public GLDeviceTest {
protected:
    void SetUp() override {
        setenv("MESA_GL_VERSION_OVERRIDE", "1.2", 1);
        GLDeviceTest::SetUp();
    }
    void TearDown() override {
        GLDeviceTest::TearDown();
        unsetenv("MESA_GL_VERSION_OVERRIDE");
    }
};

TEST_F(OldDriver, BelowGL13Fails) {
    testing::internal::CaptureStdout();
    Attach();
    std::string out = testing::internal::GetCapturedStdout();
    if (device->glMajor * 10 + device->glMinor >= 13)
        GTEST_SKIP() << "the driver ignores the version override";
    EXPECT_TRUE(Contains(out, "FAILED: OpenGL 1.3 or better required !\n")) << out;
    EXPECT_EQ(pauses, std::vector<unsigned>{10000});
}

TEST_F(DeviceSubmission, NumbersCommandsAndReturnsResults) {
    Attach(); // sequence 0
    EXPECT_EQ(RDevice_OpenGL::SetLineBlend(device, 10), 1);
    EXPECT_EQ(RDevice_OpenGL::SetLineColor(device, 1, 1, 1, 1), 2);
    TextureLock info;
    GLTexture* t = RDevice_OpenGL::CreateTexture(device, 64, 64, 0, 8, 4, 0, TEX_PLAIN, nullptr, &info);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(info.width, 64);
    EXPECT_EQ(RDevice_OpenGL::FreeTexture(device, t), 4);
    // A thread of its own shares the counter.
    int64_t fromThread = -1;
    std::thread([&] { fromThread = RDevice_OpenGL::SetLineBlend(device, 4); }).join();
    EXPECT_EQ(fromThread, 5);
    RDevice_OpenGL::WaitQueue(device);
    EXPECT_TRUE(device->queue.empty());
    // Opcodes without a case, and present or buffer selection without a surface, do nothing.
    DeviceCommand unknown;
    unknown.opcode = 3;
    EXPECT_EQ(RDevice_OpenGL::SubmitCommand(device, &unknown, true), 6);
    EXPECT_EQ(unknown.result, 0u);
    EXPECT_EQ(RDevice_OpenGL::SwapBuffers(device, 12345), 7);
    EXPECT_EQ(RDevice_OpenGL::SetVSync(device, true), 8);
}

TEST(DeviceHandle, EmptyHandle) {
    RDevice_OpenGL* empty = nullptr;
    EXPECT_EQ(RDevice_OpenGL::MaxTextureSize(empty), 4096);
    RDevice_OpenGL::Destroy(empty);
    RDevice_OpenGL::WaitQueue(empty);
    EXPECT_EQ(RDevice_OpenGL::Clear(empty, 0, 0, 0), 0);
    EXPECT_EQ(RDevice_OpenGL::CreateTexture(empty, 4, 4, 0, 8, 4, 0, TEX_PLAIN, nullptr, nullptr), nullptr);
    // An unattached device answers its defaults.
    RDevice_OpenGL* unattached = nullptr;
    RDevice_OpenGL::Create(unattached);
    EXPECT_EQ(RDevice_OpenGL::MaxTextureSize(unattached), 4096);
    RDevice_OpenGL::Destroy(unattached);
    EXPECT_EQ(unattached, nullptr);
}

TEST_F(DeviceThreads, WorkerGetsSharedContextOfItsOwn) {
    Attach();
    GLTexture* texture = nullptr;
    GLContextHandle first = nullptr, second = nullptr;
    std::thread worker([&] {
        texture = RDevice_OpenGL::CreateTexture(device, 64, 64, 0, 8, 4, 0, TEX_PLAIN, nullptr, nullptr);
        first = CallingThreadContext()->stack.back().context;
        RDevice_OpenGL::SetLineBlend(device, 9);
        second = CallingThreadContext()->stack.back().context;
        // Write pixels with the worker's own context.
        std::scoped_lock lock(GLLock());
        unsigned char pixels[64 * 64 * 4];
        for (int i = 0; i < 64 * 64; ++i) {
            pixels[i * 4 + 0] = 10;
            pixels[i * 4 + 1] = 20;
            pixels[i * 4 + 2] = 30;
            pixels[i * 4 + 3] = 40;
        }
        glBindTexture(GL_TEXTURE_2D, texture->glName);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        glBindTexture(GL_TEXTURE_2D, 0);
        glFinish();
    });
    worker.join();
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(texture->glName, 0u);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(first, device->deviceContext);
    EXPECT_NE(first, device->primaryContext);
    EXPECT_EQ(first, second);

    // The main thread's context sees the worker's texture and its pixels.
    RDevice_OpenGL::SetLineBlend(device, 10);
    {
        std::scoped_lock lock(GLLock());
        EXPECT_TRUE(glIsTexture(texture->glName));
        unsigned char read[64 * 64 * 4] = {};
        glBindTexture(GL_TEXTURE_2D, texture->glName);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, read);
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(read[0], 10);
        EXPECT_EQ(read[64 * 64 * 4 - 1], 40);
    }
    RDevice_OpenGL::FreeTexture(device, texture);
}

// What a worker saw that drew for one device, waited while that device was destroyed and the next
// one made and attached, and then made a texture for the next one.
struct OutlivingWorker {
    GLContextHandle firstContext = nullptr, secondContext = nullptr;
    RDevice_OpenGL* sharesWith = nullptr;
    bool textureMade = false;
};

// Destroys `first` while the worker waits; `next` is the device made and attached meanwhile.
OutlivingWorker OutliveDevice(RDevice_OpenGL*& first, RDevice_OpenGL*& next) {
    OutlivingWorker seen;
    std::mutex m;
    std::condition_variable cv;
    int step = 0;
    std::thread worker([&] {
        RDevice_OpenGL::SetLineBlend(first, 4);
        seen.firstContext = CallingThreadContext()->ownContext;
        {
            std::unique_lock lock(m);
            step = 1;
            cv.notify_all();
            cv.wait(lock, [&] { return step == 2; });
        }
        GLTexture* t = RDevice_OpenGL::CreateTexture(next, 16, 16, 0, 8, 4, 0, TEX_PLAIN, nullptr, nullptr);
        seen.secondContext = CallingThreadContext()->ownContext;
        seen.sharesWith = CallingThreadContext()->device;
        seen.textureMade = t && t->glName;
        RDevice_OpenGL::FreeTexture(next, t);
    });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return step == 1; });
    }
    RDevice_OpenGL::Destroy(first);
    RDevice_OpenGL::Create(next);
    RDevice_OpenGL::Attach(next, nullptr);
    {
        std::unique_lock lock(m);
        step = 2;
        cv.notify_all();
    }
    worker.join();
    return seen;
}

TEST_F(DeviceThreads, ThreadOutlivingADeviceGetsAContextForTheNext) {
    Attach();
    RDevice_OpenGL* next = nullptr;
    const OutlivingWorker seen = OutliveDevice(device, next);
    EXPECT_NE(seen.firstContext, nullptr);
    EXPECT_NE(seen.secondContext, nullptr);
    EXPECT_EQ(seen.sharesWith, next);
    EXPECT_TRUE(seen.textureMade);
    device = next;
}

// Video stays started once GL has run: the driver's per-thread state does not survive the X
// display being closed and another opened. Each round lets go of every reference the test holds
// (as a program that closes its last window would) while a worker outlives the round's first
// device.
TEST_F(DeviceThreads, WorkersDrawAfterEverythingElseLetVideoGo) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO); // the fixture's reference
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        RDevice_OpenGL* first = nullptr;
        RDevice_OpenGL* second = nullptr;
        ASSERT_TRUE(RDevice_OpenGL::Create(first));
        ASSERT_TRUE(RDevice_OpenGL::Attach(first, nullptr));
        EXPECT_TRUE(OutliveDevice(first, second).textureMade);
        RDevice_OpenGL::Destroy(second);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "video stays started once GL has run";
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0); // given back to the fixture
}

} // namespace
