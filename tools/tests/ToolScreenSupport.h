#pragma once
// The review tools' screen tests: the pane's clear colour, the skin's colours as bytes and what a
// colour looks like blended over another, compared with the small tolerance of the read-back.
#include "app/App_Plx.h"
#include "app/tests/MainWindowFixture.h"
#include "engine/WinView.h"
#include "orvel/Skin.h"
#include "orvel/tests/TestSkin.h"
#include "platform/InputState.h"
#include "platform/Window.h"
#include "script/testing/PixelProbe.h"
#include "script/testing/ScreenPicture.h"
#include "script/testing/TempFolder.h"
#include "views/PaneViews.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace tool_screen {

inline const Rgb kClear = {200, 120, 40};
constexpr int kWidth = 800, kHeight = 200; // the main view's pane takes the whole window

// The test skin's colours (the default skin's), as bytes.
inline Rgb SkinBytes(float r, float g, float b) {
    return {int(r * 255.0f), int(g * 255.0f), int(b * 255.0f)};
}
inline Rgb Blend(const Rgb& over, float alpha, const Rgb& under) {
    Rgb out;
    for (int i = 0; i < 3; ++i)
        out[i] = int(std::lround(over[i] * alpha + under[i] * (1.0f - alpha)));
    return out;
}
inline bool Close(const Rgb& a, const Rgb& b) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > 4) return false;
    return true;
}

// Whether any pixel of the rectangle is close to the colour.
inline bool Seen(const Picture& shot, int x0, int y0, int x1, int y1, const Rgb& colour) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (Close(shot.At(x, y), colour)) return true;
    return false;
}

// The window drawn by the application with the pane marked for a redraw, once the picture holds
// still.
inline Picture ShownWindow(App_Plx& app, Window* window, PaneView* pane) {
    Picture picture;
    picture.width = int(window->clientWidth);
    picture.height = int(window->clientHeight);
    const unsigned long id = XWindowId(static_cast<SDL_Window*>(window->GetSdlWindow()));
    GrabSettled(
        [&] {
            window->drawnThisPass = 0;
            pane->redraw = true;
            app.DrawWindow(window);
            app.PresentWindow(window);
            return ShownRgb(id, picture.width, picture.height);
        },
        picture.width, picture.height, picture.rgb, std::chrono::seconds(20));
    return picture;
}

// The main window of the given size with one pane of type P over its whole client area, in the
// clear colour, with the test skin loaded (its loading reports no error).
template <class P> class PaneScreenFixture : public MainWindowFixture {
public:
    PaneScreenFixture(int width, int height) : MainWindowFixture(width, height) {}

    void SetUp() override {
        MainWindowFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(test_skin::WriteTestSkin(here));
        DispatchPendingMessages();
        KeepContents(static_cast<SDL_Window*>(main->GetSdlWindow()));
        WinView* target = app.FindPane(main, "Full");
        if (!target) target = main->AddWinView("Full", true);
        app.ApplyLayout(main);
        pane = new P();
        pane->Init("cut", app.currentEngine);
        pane->SetClearColor(kClear[0], kClear[1], kClear[2]);
        pane->AddToWinView(target);
        pane->Attach(target);
        pane->UpdateLayout();
        testing::internal::CaptureStdout();
        orvel::LoadSkin("test", true);
        const std::string report = testing::internal::GetCapturedStdout();
        EXPECT_EQ(report.find("ERROR"), std::string::npos) << report;
    }
    void TearDown() override {
        SetHoverWindow(nullptr);
        testing::internal::CaptureStdout();
        orvel::UnloadSkins();
        testing::internal::GetCapturedStdout();
        MainWindowFixture::TearDown();
    }
    void PointAt(int x, int y) {
        SetHoverWindow(main);
        InputState* input = main->GetInput();
        input->PushEvent(main->GetHandle(), INPUT_POINTER, 0, false, float(x), float(y));
        while (input->QueueLength() != 0)
            input->ProcessPending();
    }
    Picture Shown() { return ShownWindow(app, main, pane); }

    TempCurrentFolder here;
    P* pane = nullptr; // the window releases it with the target
};

} // namespace tool_screen
