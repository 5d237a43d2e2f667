// The layout tool open over the player pane of the application's main window on the test display,
// with the default skin: a 2 x 2 layout built by the tool's own edits (Lua runs of the
// application), the panel read back at probe pixels (frame, separator, the four thumbnails), and
// one real click on "-->" sent with xdotool that adds a column. The picture is written to the
// test's folder as layout_tool_screen.png for a look by eye.
#include "app/App_Plx.h"
#include "app/tests/DrawWindowPanes.h"
#include "engine/RenderDevice.h"
#include "graph/RenderLib.h"
#include "orvel/Skin.h"
#include "platform/Window.h"
#include "platform/WindowServices.h"
#include "project/EditHistory.h"
#include "project/document/PlxProject.h"
#include "script/testing/PixelProbe.h"
#include "script/testing/ScreenPicture.h"
#include "script/testing/WaitFor.h"
#include "script/testing/Xdotool.h"
#include "scripting/ScriptRunners.h"
#include "scripting/luaapi/LuaApp.h"
#include "settings/base/tests/SettingsTestSupport.h"
#include "views/layout/PlayerLayout.h"
#include "views/player/View_Player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace {

class LayoutToolScreenTest : public testing::Test {
protected:
    void SetUp() override {
        previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(
            std::filesystem::read_symlink("/proc/self/exe").parent_path()); // the default skin's folder
        install.Start();
        SetLuaRawApiBinder(BindLuaRawApi);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(device.Open(0, 3));
        app = std::make_unique<App_Plx>();
        ASSERT_TRUE(app->OpenRenderEngine(true, &device));
        main = app->CreateMainWindow(false, 0, 0, 1000, 700);
        orvel::LoadSkin("default", true);
        testing::internal::GetCapturedStdout();
        ASSERT_NE(main, nullptr);
        KeepContents(static_cast<SDL_Window*>(main->GetSdlWindow()));
        engine = new RenderLib("sys/", 0); // no device: the viewers show nothing
        project = new PlxProject(app.get(), nullptr, engine, "Proj");
        project->ReadOnly = 0;
        app->projects.push_back(project);
        app->activeProject = project;
        app->SetMainLayout(main, 2);
        player = app->playerView;
        ASSERT_NE(player, nullptr);
        ASSERT_NE(project->Layouts, nullptr);
    }
    void TearDown() override {
        TruncateUndoHistory(0); // the edits' records (the history is the process's)
        testing::internal::CaptureStdout();
        if (project && project->Layouts) project->Layouts->Close();
        if (app) {
            app->activeProject = nullptr;
            app->projects.clear();
        }
        if (project) project->DecRef();
        delete engine;
        orvel::UnloadSkins();
        if (app) app->Teardown();
        app.reset();
        device.Close();
        testing::internal::GetCapturedStdout();
        std::filesystem::current_path(previousFolder);
    }

    // The window as the X server shows it once the pixel at (x, y) passes the test.
    Picture ShownWith(int32_t x, int32_t y, const std::function<bool(const Rgb&)>& test) {
        Picture p;
        p.width = int(main->clientWidth);
        p.height = int(main->clientHeight);
        const unsigned long id = XWindowId(static_cast<SDL_Window*>(main->GetSdlWindow()));
        WaitFor(
            [&] {
                DispatchPendingMessages();
                DrawWindowPanes(*app, main);
                p.rgb = ShownRgb(id, p.width, p.height);
                return p.rgb.size() == size_t(p.width) * size_t(p.height) * 3 && test(p.At(x, y));
            },
            std::chrono::seconds(10));
        return p;
    }

    std::filesystem::path previousFolder;
    ConfigInstall install;
    RenderDevice device;
    std::unique_ptr<App_Plx> app;
    Window* main = nullptr;
    RenderLib* engine = nullptr;
    PlxProject* project = nullptr;
    View_Player* player = nullptr;
};

// A colour item of the program by its key, resolved against the loaded skin.
Rgb SkinRgb(const char* key) {
    for (orvel::SkinItem* item = orvel::SkinItemList; item; item = item->next)
        if (auto* color = dynamic_cast<orvel::SkinColor*>(item); color && std::string(item->key) == key) {
            EXPECT_TRUE(color->Resolve()) << key;
            return {int(color->red * 255.0f), int(color->green * 255.0f), int(color->blue * 255.0f)};
        }
    ADD_FAILURE() << "no skin colour " << key;
    return {-1, -1, -1};
}

} // namespace

TEST_F(LayoutToolScreenTest, ThePanelOverThePlayerShowsTheGridAndARealClickAddsAColumn) {
    PlayerLayout_Tool* tool = project->Layouts;
    PlayerLayout_Layout* layout = tool->GetActiveLayout();
    layout->EnsureViewer();
    testing::internal::CaptureStdout();
    layout->AddColumn();
    layout->AddRow();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(layout->ViewerCount(), 4) << "a 2 x 2 layout through the application's runs";
    tool->Open(player);
    ASSERT_TRUE(tool->IsOpen());

    // The panel in pane pixels, as the tool computes it once the pane is laid out by a drawing;
    // the pane at (ox, oy) of the window.
    DispatchPendingMessages();
    DrawWindowPanes(*app, main);
    int32_t ox = 0, oy = 0, width = 0, height = 0;
    player->ComputeContentRect(ox, oy, width, height);
    const LayoutToolPanel panel = ComputeLayoutToolPanel(width, height);
    player->GetWindowRect(ox, oy, width, height);
    // Drawn until the separator shows; the panel's skin items exist from its first drawing on.
    const Picture p =
        ShownWith(ox + panel.mid, oy + panel.separatorY, [](const Rgb& c) { return c[0] > 40; });
    WritePng("layout_tool_screen.png", p.rgb, p.width, p.height);
    const Rgb edge = SkinRgb("Tool.PlayerLayout.GUIEdgeColor");
    const Rgb back = SkinRgb("View.Player.BackColor");
    const Rgb gridFill = SkinRgb("Tool.PlayerLayout.GridFillColor");
    const Rgb thumbCold = SkinRgb("Tool.PlayerLayout.ThumbRectColor");
    const Rgb thumbHot = SkinRgb("Tool.PlayerLayout.ThumbRectHotColor");

    // The panel's frame: the player's background beside it, the frame's grey inside its edges.
    const int32_t middle = (panel.top + panel.bottom) / 2;
    auto lit = [](const Rgb& c) { return c[0] + c[1] + c[2] > 45; };
    EXPECT_TRUE(Near(p.At(ox + panel.left - 6, oy + middle), back));
    EXPECT_TRUE(Near(p.At(ox + panel.right + 6, oy + middle), back));
    for (int32_t x : {panel.left + 10, panel.right - 10})
        EXPECT_TRUE(lit(p.At(ox + x, oy + middle))) << x << " " << Text(p.At(ox + x, oy + middle));
    EXPECT_TRUE(lit(p.At(ox + panel.mid, oy + panel.bottom - 10)));
    // The separator line across the panel.
    for (int32_t x : {panel.left + 40, panel.mid, panel.right - 40})
        EXPECT_TRUE(Near(p.At(ox + x, oy + panel.separatorY), edge))
            << x << " " << Text(p.At(ox + x, oy + panel.separatorY));
    // The four thumbnails: outlined, empty inside (no viewer has a source yet), apart from each
    // other with the area's fill between them.
    ASSERT_EQ(layout->ViewerCount(), 4);
    for (int32_t i = 0; i < 4; ++i) {
        int32_t rect[4];
        layout->GetThumbRect(layout->GetViewer(i), panel.area, rect);
        SCOPED_TRACE("thumbnail " + std::to_string(i));
        const Rgb outline = p.At(ox + rect[0], oy + (rect[1] + rect[3]) / 2);
        EXPECT_TRUE(Near(outline, thumbCold) || Near(outline, thumbHot)) << Text(outline);
        const Rgb inside = p.At(ox + (rect[0] + rect[2]) / 2, oy + (rect[1] + rect[3]) / 2);
        EXPECT_TRUE(Near(inside, gridFill)) << Text(inside);
    }
    // Every item of the panel resolves against the default skin.
    for (orvel::SkinItem* item = orvel::SkinItemList; item; item = item->next)
        if (std::string(item->key).starts_with("Tool.PlayerLayout.")) {
            EXPECT_TRUE(item->Resolve()) << item->key;
        }

    // One click of the X server on "-->": the tool's input pass runs the edit through Lua.
    int32_t bx = 0, by = 0;
    LayoutToolButtonAt(panel, 2, &bx, &by);
    const std::string id = std::to_string(XWindowId(static_cast<SDL_Window*>(main->GetSdlWindow())));
    ASSERT_TRUE(Xdotool({"windowmap", "--sync", id}));
    const std::string x = std::to_string(ox + bx + 6), y = std::to_string(oy + by + 2);
    // The window's messages, then the main loop's input pass of the window (the pane under the
    // pointer, the player, hands its input to the open tool).
    auto pump = [&] {
        DispatchPendingMessages();
        app->ProcessAllInput();
        app->HandleInput(main);
    };
    // The pointer first (through a corner, as a move to where it already is sends nothing; moved
    // again until the pane hears of it), then one click only: the press, taken by the input pass
    // it reaches, and the release.
    ASSERT_TRUE(Xdotool({"mousemove", "--window", id, "5", "5"}));
    ASSERT_TRUE(XdotoolUntilHeard({"mousemove", "--window", id, x, y}, pump,
                                  [&] { return tool->IsPointerOverPanel(); }));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(Xdotool({"mousedown", "1"}));
    const bool added = WaitFor(
        [&] {
            pump();
            return layout->ViewerCount() != 4;
        },
        std::chrono::seconds(10));
    EXPECT_TRUE(Xdotool({"mouseup", "1"}));
    pump();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(added);
    // The count as a script reads it.
    EXPECT_TRUE(app->RunScript(1,
                               "assert( App():Project( \"Proj\" ):PlayerLayoutControl():LayoutGet( "
                               "\"default\" ):ViewerCount() == 6 )\n",
                               false, false));
    EXPECT_EQ(layout->ViewerCount(), 6);
}
