/*
 * Prepares SDL video and the device-wide settings for each GL test, and reads pixels back for
 * comparison. A test attaches the device, optionally to a window made here, draws, then reads
 * either the back buffer or what the window shows. Pauses the device asks for go to a recorder, so
 * tests can check them.
 */
#include "RenderDevices/RDevice_OpenGL/tests/GLTestFixture.h"

#include <SDL.h>

#include <cstdlib>
#include <sstream>

#include "RenderDevices/RDevice_OpenGL/DeviceSettings.h"
#include "RenderDevices/RDevice_OpenGL/TextureFormats.h"
#include "script/testing/ScreenPicture.h"

std::vector<unsigned> GLDeviceTest::pauses;

void GLDeviceTest::SetUp() {
    pauses.clear();
    SetDevicePauseFunction(&RecordPause);
    SetQuadStereo(false);
    SetFloat16Rendering(true);
    ResetTextureFormats();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
}

void GLDeviceTest::TearDown() {
    // The device goes before the windows it may be drawing to, and both before the video reference
    // is dropped. A test that never attached passes an empty handle, which Destroy accepts.
    RDevice_OpenGL::Destroy(device);
    for (NativeWindow w : windows)
        SDL_DestroyWindow(w);
    windows.clear();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SetDevicePauseFunction(nullptr);
    SetQuadStereo(false);
}

void GLDeviceTest::Attach(NativeWindow window) {
    ASSERT_TRUE(RDevice_OpenGL::Create(device));
    ASSERT_TRUE(RDevice_OpenGL::Attach(device, window));
}

NativeWindow GLDeviceTest::MakeWindow(int width, int height) {
    // Must come before the window is created, since SDL applies GL attributes at creation.
    RDevice_OpenGL::SetWindowPixelFormat();
    // Away from the top-left corner, where tests of input and full-screen windows look.
    SDL_Window* w =
        SDL_CreateWindow("device test", 1100, 880, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    EXPECT_NE(w, nullptr) << SDL_GetError();
    if (!w) return nullptr;
    windows.push_back(w);
    // Tests running at once share one X server and their windows overlap: keep each window's
    // content readable while it is covered.
    KeepContents(w);
    return w;
}

std::array<int, 4> GLDeviceTest::ReadPixel(int x, int yFromTop, int windowHeight) {
    std::scoped_lock lock(GLLock());
    unsigned char p[4] = {0, 0, 0, 0};
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL counts rows from the bottom: in a window 100 high, row 0 from the top is GL row 99.
    glReadPixels(x, windowHeight - 1 - yFromTop, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
}

std::array<int, 4> GLDeviceTest::ShownPixel(NativeWindow window, int x, int yFromTop) {
    const std::vector<uint8_t> rgb = ShownRgb(static_cast<SDL_Window*>(window), x, yFromTop, 1, 1);
    // No real channel is -1, so a failed read can't pass for an opaque colour.
    if (rgb.size() != 3) return {-1, -1, -1, -1};
    return {rgb[0], rgb[1], rgb[2], 255};
}

::testing::AssertionResult PixelNear(const std::array<int, 4>& actual, const std::array<int, 4>& expected) {
    for (int i = 0; i < 4; ++i) {
        // Allows for rounding in the driver: 98 to 102 match an expected 100, and 103 fails.
        if (std::abs(actual[i] - expected[i]) > 2) {
            std::ostringstream s;
            s << "got (" << actual[0] << ", " << actual[1] << ", " << actual[2] << ", " << actual[3]
              << "), expected (" << expected[0] << ", " << expected[1] << ", " << expected[2] << ", "
              << expected[3] << ")";
            return ::testing::AssertionFailure() << s.str();
        }
    }
    return ::testing::AssertionSuccess();
}
