#include "RenderDevices/RDevice_OpenGL/tests/GLTestFixture.h"
#include "RenderDevices/RDevice_OpenGL/tests/XReadback.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <sstream>

#include "RenderDevices/RDevice_OpenGL/DeviceSettings.h"
#include "RenderDevices/RDevice_OpenGL/TextureFormats.h"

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
    glReadPixels(x, windowHeight - 1 - yFromTop, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
}

std::array<int, 4> GLDeviceTest::ShownPixel(NativeWindow window, int x, int yFromTop) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return {-1, -1, -1, -1};
    Display* display = info.info.x11.display;
    XSync(display, False);
    XImage* image = XGetImage(display, info.info.x11.window, x, yFromTop, 1, 1, AllPlanes, ZPixmap);
    if (!image) return {-1, -1, -1, -1};
    unsigned long p = XGetPixel(image, 0, 0);
    auto channel = [p](unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return static_cast<int>((p >> shift) & mask);
    };
    std::array<int, 4> rgba = {channel(image->red_mask), channel(image->green_mask),
                               channel(image->blue_mask), 255};
    XDestroyImage(image);
    return rgba;
}

::testing::AssertionResult PixelNear(const std::array<int, 4>& actual, const std::array<int, 4>& expected) {
    for (int i = 0; i < 4; ++i) {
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
