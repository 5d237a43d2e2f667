// The slice line and its handle drawn by the layout over two overlapping viewer quads, read back
// from a window on the test display. The picture is written to the test's folder as
// slice_screen.png for a look by eye.
#include "views/layout/tests/LayoutTestSupport.h"

#include "RenderDevices/RDevice_OpenGL/RDevice_OpenGL.h"
#include "RenderDevices/RDevice_OpenGL/SkinName.h"
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "engine/RenderDevice.h"
#include "engine/WinView.h"
#include "platform/Window.h"
#include "script/testing/ScreenPicture.h"

#include <array>
#include <cmath>
#include <functional>

namespace {

constexpr int kScreenWidth = 320, kScreenHeight = 180;
using ScreenRgb = std::array<int, 3>;

ScreenRgb ScreenPixel(const std::vector<uint8_t>& rgb, int x, int y) {
    const size_t i = (size_t(y) * kScreenWidth + size_t(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

// Some pixel within one of (x, y) satisfies the test (lines may land on either neighbour).
bool AnyAround(const std::vector<uint8_t>& rgb, int x, int y, const std::function<bool(ScreenRgb)>& test) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (test(ScreenPixel(rgb, x + dx, y + dy))) return true;
    return false;
}

class LayoutScreenTest : public LayoutFixture {
protected:
    void SetUp() override {
        LayoutFixture::SetUp();
        SetSkinName("");
        ASSERT_TRUE(device.Open(0, 3));
        ASSERT_TRUE(engine.Open(true, &device));
        CurrentEngine = &engine;
        engine.Context()->AttachWindow(nullptr);
        RDevice_OpenGL::SetWindowPixelFormat();
        window = std::make_unique<Window>(nullptr, &engine);
        ASSERT_TRUE(window->Open("slice", 900, 700, kScreenWidth, kScreenHeight, false, 1));
        sdl = static_cast<SDL_Window*>(window->GetSdlWindow());
        KeepContents(sdl);
        target = window->AddWinView("slice", true);
        target->SetClearColour(0, 0, 0);
        target->SetRect(0, 0, kScreenWidth, kScreenHeight);
        // 6 layout units a pixel: x -640..1280, y -540..540.
        view.engine = &engine;
        view.mainViewport.SetContentRect({0, 0, kScreenWidth, kScreenHeight});
        view.mainViewport.SetWorldRangeX(-640, 1280);
        view.mainViewport.SetWorldRangeY(-540, 540);
    }
    void TearDown() override {
        if (window) {
            window->RemoveWinView(target);
            RDevice_OpenGL::ForgetWindow(sdl);
            window.reset();
        }
        CurrentEngine = nullptr;
        testing::internal::CaptureStdout();
        engine.Close();
        testing::internal::GetCapturedStdout();
        device.Close();
        LayoutFixture::TearDown();
    }

    RenderDevice device;
    Engine2D engine;
    std::unique_ptr<Window> window;
    SDL_Window* sdl = nullptr;
    WinView* target = nullptr;
};

TEST_F(LayoutScreenTest, TheSliceLineAndHandleDrawOverTwoOverlappingQuads) {
    PlayerLayout_Layout* layout = Default();
    layoutViewer* left = layout->ViewerCreate("left");
    layoutViewer* right = layout->ViewerCreate("right");
    right->SetPosition(640, 0);
    layout->sliceActive = true;
    layout->sliceViewer = right;
    layout->sliceCenter[0] = 320;
    layout->sliceAngle = 30;

    ASSERT_TRUE(target->RenderStart());
    DrawContext* context = engine.Context();
    context->renderStart();
    const int colours[2][3] = {{200, 0, 0}, {0, 0, 200}};
    for (int i = 0; i < 2; ++i) {
        float x0, y0, x1, y1;
        (i ? right : left)->GetLayoutRect(&x0, &y0, &x1, &y1);
        engine.SetFillColor(colours[i][0], colours[i][1], colours[i][2], 255);
        engine.FillRect(view.WorldToWindowX(x0), view.WorldToWindowY(y0), view.WorldToWindowX(x1),
                        view.WorldToWindowY(y1));
    }
    EXPECT_FALSE(layout->SliceGizmoAt(&view, false, 1, 0, 0, false));
    context->renderEnd();
    target->RenderEnd();
    window->Present();
    const std::vector<uint8_t> frame = ShownRgb(sdl, kScreenWidth, kScreenHeight);
    ASSERT_EQ(frame.size(), size_t(kScreenWidth * kScreenHeight * 3));
    WritePng("slice_screen.png", frame, kScreenWidth, kScreenHeight);

    // The handle point A is the centre (320, 0): window (160, 90). The line leaves it at 30
    // degrees (y grows downwards), so 60 pixels back along it lies (108, 60).
    const SliceLinePoints line = ComputeSliceLine(*layout, view);
    ASSERT_EQ(line.a[0], 160);
    ASSERT_EQ(line.a[1], 90);
    auto green = [](ScreenRgb p) { return p[1] > 120 && p[0] < 140 && p[2] < 140; };
    auto black = [](ScreenRgb p) { return p[0] < 40 && p[1] < 40 && p[2] < 40; };
    auto red = [](ScreenRgb p) { return p[0] > 180 && p[1] < 20 && p[2] < 20; };
    auto blue = [](ScreenRgb p) { return p[2] > 180 && p[0] < 20 && p[1] < 20; };
    const double c = std::cos(30.0 * 3.14159265 / 180.0), s = std::sin(30.0 * 3.14159265 / 180.0);
    for (double t : {-60.0, -30.0, 40.0, 100.0}) {
        const int x = int(std::lround(160 + t * c)), y = int(std::lround(90 + t * s));
        SCOPED_TRACE(t);
        EXPECT_TRUE(AnyAround(frame, x, y, green)) << "the line at (" << x << ", " << y << ")";
        EXPECT_TRUE(AnyAround(frame, x + 1, y + 2, black)) << "its shadow";
    }
    // Either side of the line, 12 pixels off it at t = -60: the left quad alone below it, the
    // overlap (the right quad on top) above it.
    EXPECT_TRUE(red(ScreenPixel(frame, 102, 70))) << "below the line";
    EXPECT_TRUE(blue(ScreenPixel(frame, 114, 50))) << "above the line";
    // The handle: the green outline from A - 4 to A + 4 and the shadow's from A - 3 to A + 5.
    EXPECT_TRUE(AnyAround(frame, 156, 94, green));
    EXPECT_TRUE(AnyAround(frame, 165, 89, black));
    // Away from line and handle only the quads show.
    EXPECT_TRUE(red(ScreenPixel(frame, 20, 140)));
    EXPECT_TRUE(blue(ScreenPixel(frame, 300, 100)));
    EXPECT_TRUE(black(ScreenPixel(frame, 5, 5))) << "above the quads: the clear colour";
}

} // namespace
