// A pane of the application's main window on the test display: it clears to its colour, draws a
// rectangle given in world units, and a real Ctrl+Alt drag sent with xdotool zooms its canvas
// about the pressed point, so that the rectangle's edges move on the screen as computed.
#include "app/tests/MainWindowFixture.h"
#include "engine/Engine2D.h"
#include "engine/WinView.h"
#include "orvel/DragValue.h"
#include "platform/Window.h"
#include "script/testing/PixelProbe.h"
#include "script/testing/ScreenPicture.h"
#include "script/testing/WaitFor.h"
#include "script/testing/Xdotool.h"
#include "views/PaneViews.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

namespace {

const Rgb kPaneClear = {20, 60, 120};
const Rgb kBoxColour = {230, 200, 40};
// The rectangle in world units: 120 x 80 about the world origin.
constexpr float kBoxLeft = -60, kBoxTop = -40, kBoxRight = 60, kBoxBottom = 40;

} // namespace

class WorldBoxPane : public PaneView {
public:
    bool HandleInput() override { return HandleNavigation() || StartDrag(); }
    void Draw() override {
        SetFullViewport();
        Engine2D* drawEngine = DrawEngine();
        drawEngine->SetFillColor(kBoxColour[0], kBoxColour[1], kBoxColour[2], 255);
        drawEngine->FillRect(WorldToWindowX(kBoxLeft), WorldToWindowY(kBoxTop), WorldToWindowX(kBoxRight),
                             WorldToWindowY(kBoxBottom));
        DrawToolOverlays();
    }
};

class PaneScreenTest : public MainWindowFixture {
public:
    PaneScreenTest() : MainWindowFixture(640, 480) {}

    void SetUp() override {
        MainWindowFixture::SetUp();
        if (HasFatalFailure()) return;
        DispatchPendingMessages();
        orvel::DragValue::End();
        KeepContents(static_cast<SDL_Window*>(main->GetSdlWindow()));
        target = main->AddWinView("Full", true);
        app.ApplyLayout(main);
        pane = new WorldBoxPane();
        pane->Init("boxes", app.currentEngine);
        pane->SetClearColor(kPaneClear[0], kPaneClear[1], kPaneClear[2]);
        pane->AddToWinView(target);
        pane->Attach(target);
        pane->UpdateLayout();
    }
    void TearDown() override {
        Xdotool({"keyup", "ctrl+alt"});
        Xdotool({"mouseup", "1"});
        orvel::DragValue::End();
        MainWindowFixture::TearDown();
    }

    // One pass of the main loop for the window: messages, input to the pane under the pointer,
    // drawing and showing.
    void Pass() {
        Pump();
        main->drawnThisPass = 0;
        app.HandleInput(main);
        pane->redraw = true;
        app.DrawWindow(main);
        app.PresentWindow(main);
    }
    bool PassUntil(const std::function<bool()>& condition) {
        return WaitFor(
            [&] {
                Pass();
                return condition();
            },
            std::chrono::seconds(20));
    }
    // The window's picture once it holds still.
    Picture Shown() {
        Picture picture;
        picture.width = int(main->clientWidth);
        picture.height = int(main->clientHeight);
        const unsigned long id = XWindowId(static_cast<SDL_Window*>(main->GetSdlWindow()));
        GrabSettled([&] { return ShownRgb(id, picture.width, picture.height); }, picture.width,
                    picture.height, picture.rgb, std::chrono::seconds(5));
        return picture;
    }
    // Window pixel of a world point, as expected from the ranges the test computed.
    static int PixelOf(float world, float low, float high, int32_t size, int32_t origin) {
        return origin + int(std::floor(float(size) * (world - low) / (high - low)));
    }
    // Probes just inside and just outside each edge of the box.
    void ExpectBoxAt(const Picture& picture, float left, float right, float low, float high,
                     const char* when) {
        const ViewRect window = pane->mainViewport.GetWindowRect();
        const ViewRect content = pane->mainViewport.GetContentRect();
        const int x0 = PixelOf(kBoxLeft, left, right, content.width, window.x);
        const int x1 = PixelOf(kBoxRight, left, right, content.width, window.x);
        const int y0 = PixelOf(kBoxTop, low, high, content.height, window.y);
        const int y1 = PixelOf(kBoxBottom, low, high, content.height, window.y);
        const int cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
        struct {
            int x, y;
            Rgb colour;
        } probes[] = {
            {x0 + 3, cy, kBoxColour}, {x0 - 4, cy, kPaneClear}, {x1 - 4, cy, kBoxColour},
            {x1 + 3, cy, kPaneClear}, {cx, y0 + 3, kBoxColour}, {cx, y0 - 4, kPaneClear},
            {cx, y1 - 4, kBoxColour}, {cx, y1 + 3, kPaneClear},
        };
        for (const auto& p : probes) {
            EXPECT_TRUE(Near(picture.At(p.x, p.y), p.colour))
                << when << " at (" << p.x << ", " << p.y << "): " << Text(picture.At(p.x, p.y));
        }
    }

    WinView* target = nullptr;
    WorldBoxPane* pane = nullptr; // the window releases it with the target
};

TEST_F(PaneScreenTest, AZoomDragMovesTheWorldRectangleAsComputed) {
    ASSERT_TRUE(ShowWithFocus(main));
    const ViewRect window = pane->mainViewport.GetWindowRect();
    const ViewRect content = pane->mainViewport.GetContentRect();
    ASSERT_GT(content.width, 300);
    ASSERT_GE(content.height, 200);
    float left, right, low, high;
    pane->mainViewport.GetWorldRangeX(left, right);
    pane->mainViewport.GetWorldRangeY(low, high);
    ASSERT_FLOAT_EQ(right - left, float(content.width)) << "one world unit per pixel";

    ASSERT_TRUE(PassUntil([] { return true; }));
    Picture before = Shown();
    ExpectBoxAt(before, left, right, low, high, "before");
    WritePng("view_base_before.png", before.rgb, before.width, before.height);

    // Press at the pane pixel (pressX, pressY): the anchor is the world point there.
    const int pressX = content.width / 2 - 80, pressY = content.height / 2 - 50;
    const float anchorX = left + float(pressX), anchorY = low + float(pressY);
    const std::string screenX = std::to_string(main->GetScreenX() + window.x + pressX);
    const std::string screenY = std::to_string(main->GetScreenY() + window.y + pressY);
    ASSERT_TRUE(Xdotool({"mousemove", "--sync", screenX, screenY}));
    ASSERT_TRUE(PassUntil([&] { return app.hoveredView == pane; }));
    ASSERT_TRUE(Xdotool({"keydown", "ctrl+alt"}));
    ASSERT_TRUE(Xdotool({"mousedown", "1"}));
    ASSERT_TRUE(PassUntil([] { return orvel::DragValue::ActiveId() == 2; }));

    // 250 pixels to the right: the visible world shrinks to two thirds about the anchor.
    const int dx = 250;
    ASSERT_TRUE(Xdotool(
        {"mousemove", "--sync", std::to_string(main->GetScreenX() + window.x + pressX + dx), screenY}));
    const double t = 1.0 / (double(dx) / 500.0 + 1.0);
    const float expectLeft = float((left - anchorX) * t + anchorX),
                expectRight = float((right - anchorX) * t + anchorX);
    const float expectLow = float((low - anchorY) * t + anchorY),
                expectHigh = float((high - anchorY) * t + anchorY);
    ASSERT_TRUE(PassUntil([&] {
        float l, r;
        pane->mainViewport.GetWorldRangeX(l, r);
        return std::fabs(l - expectLeft) < 0.01f && std::fabs(r - expectRight) < 0.01f;
    }));
    float zoomedLow, zoomedHigh;
    pane->mainViewport.GetWorldRangeY(zoomedLow, zoomedHigh);
    EXPECT_NEAR(zoomedLow, expectLow, 0.01);
    EXPECT_NEAR(zoomedHigh, expectHigh, 0.01);

    ASSERT_TRUE(Xdotool({"mouseup", "1"}));
    ASSERT_TRUE(Xdotool({"keyup", "ctrl+alt"}));
    ASSERT_TRUE(PassUntil([] { return orvel::DragValue::ActiveId() == 0; }));
    Pass();
    Picture after = Shown();
    WritePng("view_base_after.png", after.rgb, after.width, after.height);
    ExpectBoxAt(after, expectLeft, expectRight, expectLow, expectHigh, "after");
    // The box grew by the zoom: 120 world units now span 180 pixels.
    EXPECT_NEAR(pane->WorldToWindowX(kBoxRight) - pane->WorldToWindowX(kBoxLeft), 120.0 / t, 0.5);
}
