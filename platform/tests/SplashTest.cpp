// The splash window under the test display: its size and place, closing, a missing picture,
// and the fade.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/Splash.h"
#include "script/testing/TempFolder.h"
#include "script/testing/WaitFor.h"

namespace fs = std::filesystem;

namespace {

// The table fits seconds times 510 with the fraction dropped: 0.25 s gives 127.5 and so 127.
// Nothing caps the result at 255, as 0.502 s gives 256 and 2 s gives 1020, so a caller that needs
// a byte must clamp it.
TEST(Splash, FadeReachesFullAlphaAtHalfASecond) {
    const struct {
        double seconds;
        int alpha;
    } cases[] = {{0, 0}, {0.1, 51}, {0.25, 127}, {0.5, 255}, {0.502, 256}, {2, 1020}};
    for (const auto& c : cases)
        EXPECT_EQ(SplashFadeAlpha(c.seconds), c.alpha) << c.seconds;
}

TEST(Splash, ShowsThePictureCentredAndCloses) {
    TempFolder folder;
    const std::string path = folder / "splash.bmp";
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 40, 30, 24, SDL_PIXELFORMAT_RGB24);
    ASSERT_NE(surface, nullptr);
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 200, 100, 50));
    ASSERT_EQ(SDL_SaveBMP(surface, path.c_str()), 0);
    SDL_FreeSurface(surface);

    ShowSplash(path.c_str());
    // The id is 0 until the window exists, so it is polled before X is asked about it.
    ASSERT_TRUE(WaitFor([] { return SplashWindowId() != 0; }));
    // A connection of the test's own reads the geometry the X server holds, not what the splash
    // code believes.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(display, SplashWindowId(), &attributes));
    const int screen = DefaultScreen(display);
    EXPECT_EQ(attributes.width, 40);
    EXPECT_EQ(attributes.height, 30);
    EXPECT_EQ(attributes.x, (DisplayWidth(display, screen) - 40) / 2);
    EXPECT_EQ(attributes.y, (DisplayHeight(display, screen) - 30) / 2);
    EXPECT_EQ(attributes.map_state, IsViewable);
    XCloseDisplay(display);

    HideSplash();
    // The splash ends some time after the request, so the id is checked only once it has stopped
    // running.
    EXPECT_TRUE(WaitFor([] { return !SplashRunning(); }));
    EXPECT_EQ(SplashWindowId(), 0u);

    // A missing picture shows nothing, and hiding still works.
    ShowSplash("/nonexistent/splash.bmp");
    EXPECT_TRUE(WaitFor([] { return !SplashRunning(); }));
    EXPECT_EQ(SplashWindowId(), 0u);
    HideSplash();
}

} // namespace
