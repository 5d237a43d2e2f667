// The application's windows on the test display with the default skin: the main window in the cut
// layout with the main tool window over the cut pane, and a script editor window beside it. Each
// pane's view is drawn as the main loop draws it, each window is read back from the X server by its
// window id and written as a PNG beside the test's other output, and pixels are probed.
#include "app/App_Plx.h"
#include "app/tests/DrawWindowPanes.h"
#include "engine/Engine2D.h"
#include "engine/RenderDevice.h"
#include "engine/WinView.h"
#include "orvel/MainWindowParts.h"
#include "orvel/Skin.h"
#include "orvel/Toolbar.h"
#include "orvel/ToolMain.h"
#include "platform/Window.h"
#include "platform/WindowServices.h"
#include "script/testing/PixelProbe.h"
#include "script/testing/ScreenPicture.h"
#include "script/testing/WaitFor.h"
#include "views/PaneViews.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

Rgb SkinRgb(const orvel::SkinColor& color) {
    return {int(color.red * 255.0f + 0.5f), int(color.green * 255.0f + 0.5f),
            int(color.blue * 255.0f + 0.5f)};
}

} // namespace

TEST(ApplicationScreenTest, MainWindowWithItsToolWindowAndAScriptEditor) {
    const fs::path output = fs::current_path();
    const fs::path previous = fs::current_path();
    fs::current_path(fs::read_symlink("/proc/self/exe").parent_path()); // the default skin's folder

    RenderDevice device;
    ASSERT_TRUE(device.Open(0, 3));
    {
        App_Plx app;
        ASSERT_TRUE(app.OpenRenderEngine(true, &device));
        testing::internal::CaptureStdout();
        Window* main = app.CreateMainWindow(false, 0, 0, 1200, 800);
        ASSERT_NE(main, nullptr);
        orvel::LoadSkin("default", true);
        const std::string loading = testing::internal::GetCapturedStdout();
        EXPECT_NE(loading.find("Loading skin 'default'"), std::string::npos) << loading;
        KeepContents(static_cast<SDL_Window*>(main->GetSdlWindow()));

        auto* tool = new orvel_ToolMain();
        tool->IncRef();
        MainToolWindow = tool;
        app.SetMainLayout(main, 1);
        ASSERT_TRUE(tool->IsActive(app.cutView));
        Window* editor = app.CreateWindow(WK_ScriptEditor, "Screen");
        ASSERT_NE(editor, nullptr);
        KeepContents(static_cast<SDL_Window*>(editor->GetSdlWindow()));
        app.RelayoutWindow(main);
        tool->FitAllViews();

        struct Shot {
            Window* window;
            const char* file;
            Picture picture;
        } shots[] = {{main, "app_main_window.png", {}}, {editor, "app_script_editor.png", {}}};
        for (Shot& shot : shots) {
            Picture& p = shot.picture;
            p.width = int(shot.window->clientWidth);
            p.height = int(shot.window->clientHeight);
            const unsigned long id = XWindowId(static_cast<SDL_Window*>(shot.window->GetSdlWindow()));
            ASSERT_NE(id, 0u);
            // Mapping takes a moment on the display: draw again until the read-back shows the frame.
            const Rgb corner = shot.window == main ? SkinRgb(AppClearColor()) : SkinRgb(AppBackColor());
            const bool shown = WaitFor(
                [&] {
                    DispatchPendingMessages();
                    DrawWindowPanes(app, shot.window);
                    p.rgb = ShownRgb(id, p.width, p.height);
                    return p.rgb.size() == size_t(p.width) * size_t(p.height) * 3 &&
                           Near(p.At(p.width - 2, 1), corner);
                },
                std::chrono::seconds(5));
            EXPECT_TRUE(WritePng((output / shot.file).string(), p.rgb, p.width, p.height)) << shot.file;
            ASSERT_TRUE(shown) << shot.file << " shows " << Text(p.At(p.width - 2, 1));
        }

        // The main window in the cut layout: "Full" (0, 0, 1200, splitY) over "BottomSingle".
        const Picture& m = shots[0].picture;
        const Rgb clear = SkinRgb(AppClearColor());
        WinView* full = app.FindPane(main, "Full");
        ASSERT_EQ((std::vector<int>{full->x, full->y, full->width, full->height}),
                  (std::vector<int>{0, 0, 1200, main->splitPositions[2]}));
        EXPECT_TRUE(Near(m.At(1199, 1), clear)) << Text(m.At(1199, 1));
        EXPECT_TRUE(Near(m.At(900, 60), clear)) << Text(m.At(900, 60));
        // The cut pane takes the window's height: the bottom pane keeps none.
        const int32_t splitY = main->splitPositions[2];
        ASSERT_EQ(splitY, int32_t(main->clientHeight));
        // The main tool window draws over the cut pane: its timeline panel docked along the pane's
        // bottom edge, the pane clear above it, and its user bar.
        const orvel::View* track = tool->trackView;
        ASSERT_GT(track->height, 0);
        EXPECT_EQ(track->y + track->height, splitY);
        EXPECT_TRUE(Near(m.At(900, track->y - 12), clear)) << Text(m.At(900, track->y - 12));
        EXPECT_FALSE(Near(m.At(600, track->y + track->height / 2), clear));
        const orvel::View* bar = tool->userBar;
        EXPECT_FALSE(Near(m.At(bar->x + 1, bar->y + bar->height / 2), clear));

        // The script editor: the 26-pixel title pane in "App.BackColor" over the editor pane.
        const Picture& e = shots[1].picture;
        const Rgb back = SkinRgb(AppBackColor());
        for (int x : {2, e.width / 2, e.width - 2}) {
            EXPECT_TRUE(Near(e.At(x, 0), back)) << x << " " << Text(e.At(x, 0));
            EXPECT_TRUE(Near(e.At(x, 25), back)) << x << " " << Text(e.At(x, 25));
            EXPECT_FALSE(Near(e.At(x, 26), back)) << x << " " << Text(e.At(x, 26));
        }

        testing::internal::CaptureStdout();
        // The skin's pictures belong to the engine: they go before the teardown closes it.
        tool->Unregister();
        tool->DecRef();
        orvel::UnloadSkins();
        app.Teardown();
        testing::internal::GetCapturedStdout();
    }
    device.Close();
    fs::current_path(previous);
}
