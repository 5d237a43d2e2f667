#pragma once
// The screen tests of panes, tools and the cut view: the main window with the skin "test" (the
// default skin's pictures with synthetic fonts, written into the test's own current folder), its
// contents kept for the read-back, input pushed through its queue and the window read back once
// the picture holds still.
//   TestSkinOnWindow: the skin for any fixture that already has the main window (the cut view's).
//   PaneScreenFixture<Pane>: MainWindowFixture with the skin and one pane of class Pane over the
//   whole window (its "Full" target), cleared in kScreenClear.
#include "app/tests/MainWindowFixture.h"
#include "engine/WinView.h"
#include "orvel/MouseInfo.h"
#include "orvel/Skin.h"
#include "orvel/tests/TestSkin.h"
#include "platform/InputState.h"
#include "platform/Window.h"
#include "script/testing/PixelProbe.h"
#include "script/testing/ScreenPicture.h"
#include "script/testing/TempFolder.h"
#include "views/PaneViews.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

inline const Rgb kScreenClear = {200, 120, 40};

// The skin "test" written into a fresh current folder and loaded for the window; Unload takes it
// away again. What loading prints is held back; an "ERROR" in it fails the test.
class TestSkinOnWindow {
public:
    void Load(Window* window) {
        ASSERT_TRUE(test_skin::WriteTestSkin(here));
        DispatchPendingMessages();
        KeepContents(static_cast<SDL_Window*>(window->GetSdlWindow()));
        testing::internal::CaptureStdout();
        orvel::LoadSkin("test", true);
        const std::string report = testing::internal::GetCapturedStdout();
        EXPECT_EQ(report.find("ERROR"), std::string::npos) << report;
    }
    void Unload() {
        testing::internal::CaptureStdout();
        orvel::UnloadSkins();
        testing::internal::GetCapturedStdout();
    }

    TempCurrentFolder here;
};

// One input event of the window, applied at once; the window becomes the hover window (the
// polled queries answer for it only) and the pointer moves to (x, y) with the event.
inline void PushInput(Window* window, uint64_t code, int16_t amount, int x, int y) {
    SetHoverWindow(window);
    InputState* input = window->GetInput();
    input->PushEvent(window->GetHandle(), code, amount, false, float(x), float(y));
    while (input->QueueLength() != 0)
        input->ProcessPending();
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

template <class Pane> class PaneScreenFixture : public MainWindowFixture {
public:
    PaneScreenFixture(int32_t width, int32_t height, const char* paneName, bool onRenderLib = false)
        : MainWindowFixture(width, height, onRenderLib), m_PaneName(paneName) {}

    void SetUp() override {
        MainWindowFixture::SetUp();
        if (HasFatalFailure()) return;
        skin.Load(main);
        if (HasFatalFailure()) return;
        pane = AddPane(main, m_PaneName);
    }
    void TearDown() override {
        MouseInfo::Clear();
        SetHoverWindow(nullptr);
        skin.Unload();
        MainWindowFixture::TearDown();
    }

    // A pane of class Pane in the window's "Full" target (made when the window has none); the
    // window releases it with the target.
    Pane* AddPane(Window* window, const char* name) {
        WinView* target = app.FindPane(window, "Full");
        if (!target) target = window->AddWinView("Full", true);
        app.ApplyLayout(window);
        auto* added = new Pane();
        added->Init(name, app.currentEngine);
        added->SetClearColor(kScreenClear[0], kScreenClear[1], kScreenClear[2]);
        added->AddToWinView(target);
        added->Attach(target);
        added->UpdateLayout();
        return added;
    }
    // The pointer at (x, y) of the main window, as its input queue reports it.
    void PointAt(int x, int y) { PushInput(main, INPUT_POINTER, 0, x, y); }
    // The main window drawn by the application, once the picture holds still.
    Picture Shown() { return ShownWindow(app, main, pane); }

    TestSkinOnWindow skin;
    TempCurrentFolder& here = skin.here;
    Pane* pane = nullptr; // the window releases it with the target

private:
    const char* m_PaneName;
};
