#pragma once
// The timeline panel in the main tool window of the application's main window on the test display,
// with the default skin loaded from the program's folder: a track of clips A [0, 10) and B
// [10, 30) shown by the panel, and a project side whose sub has an audio entry while audio is set.
#include "app/App_Plx.h"
#include "app/tests/DrawWindowPanes.h"
#include "engine/RenderDevice.h"
#include "engine/WinView.h"
#include "graph/tests/TrackTestSupport.h"
#include "orvel/Skin.h"
#include "orvel/ToolMain.h"
#include "platform/InputState.h"
#include "platform/Window.h"
#include "platform/WindowServices.h"
#include "script/testing/PixelProbe.h"
#include "script/testing/ScreenPicture.h"
#include "script/testing/WaitFor.h"
#include "script/testing/Xdotool.h"
#include "views/PlayerHost.h"
#include "views/timeline/PlayerControls.h"
#include "views/timeline/TrackLanes.h"
#include "views/timeline/TrackView.h"

#include <chrono>
#include <filesystem>

// The project side: one active project whose sub has an audio entry while audio is set.
class ScreenProjects : public TrackProjects {
public:
    void* GetNodeAudio(PlxProject*, BaseNode*) override { return audio; }
    void* audio = nullptr;
};

inline Rgb SkinRgb(const orvel::SkinColor& color) {
    return {int(color.red * 255.0f), int(color.green * 255.0f), int(color.blue * 255.0f)};
}

class PanelScreenFixture : public TrackTest {
public:
    void SetUp() override {
        TrackTest::SetUp();
        previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(
            std::filesystem::read_symlink("/proc/self/exe").parent_path()); // the default skin's folder
        testing::internal::CaptureStdout();
        ASSERT_TRUE(device.Open(0, 3));
        app = std::make_unique<App_Plx>();
        ASSERT_TRUE(app->OpenRenderEngine(true, &device));
        main = app->CreateMainWindow(false, 0, 0, 900, 600);
        orvel::LoadSkin("default", true);
        testing::internal::GetCapturedStdout();
        ASSERT_NE(main, nullptr);
        KeepContents(static_cast<SDL_Window*>(main->GetSdlWindow()));
        tool = new orvel_ToolMain();
        tool->IncRef();
        MainToolWindow = tool;
        app->SetMainLayout(main, 1);
        app->UpdateWindow(main, 0.0f); // the main view's pane takes the window's height, as every pass
        app->RelayoutWindow(main);
        tool->FitAllViews();
        panel = dynamic_cast<orvel::TrackView*>(tool->trackView);
        ASSERT_NE(panel, nullptr);
        // Clips A [0, 10) and B [10, 30) on the panel's track.
        TrackInsertClip(track, Item(10, "a"), -1, true);
        TrackInsertClip(track, Item(20, "b"), -1, true);
        screenProjects.items = projects.items;
        SetProjectServices(&screenProjects);
        panel->SetTrack(track);
        panel->Controls().length = 30;
    }
    void TearDown() override {
        Xdotool({"keyup", "alt"});
        SetPlayerHost(nullptr);
        SetProjectServices(&projects);
        testing::internal::CaptureStdout();
        if (tool) {
            tool->Unregister();
            tool->DecRef();
        }
        orvel::UnloadSkins();
        if (app) app->Teardown();
        app.reset();
        device.Close();
        testing::internal::GetCapturedStdout();
        std::filesystem::current_path(previousFolder);
        TrackTest::TearDown();
    }

    void Tick() { tool->HandleEvent(nullptr, INPUT_TICK); }
    // The window as the X server shows it, once drawing shows the lane frame's bottom bevel at y.
    Picture ShownWith(int32_t bevelY, const Rgb& colour) {
        Picture p;
        p.width = int(main->clientWidth);
        p.height = int(main->clientHeight);
        const unsigned long id = XWindowId(static_cast<SDL_Window*>(main->GetSdlWindow()));
        const int32_t probeX = panel->laneFrame->x + panel->laneFrame->width / 2;
        WaitFor(
            [&] {
                DispatchPendingMessages();
                DrawWindowPanes(*app, main);
                p.rgb = ShownRgb(id, p.width, p.height);
                return p.rgb.size() == size_t(p.width) * size_t(p.height) * 3 &&
                       Near(p.At(probeX, bevelY), colour);
            },
            std::chrono::seconds(10));
        return p;
    }

    std::filesystem::path previousFolder;
    RenderDevice device;
    std::unique_ptr<App_Plx> app;
    Window* main = nullptr;
    orvel_ToolMain* tool = nullptr;
    orvel::TrackView* panel = nullptr;
    ScreenProjects screenProjects;
};
