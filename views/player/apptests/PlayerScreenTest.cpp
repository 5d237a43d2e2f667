// The player pane in the application's main window on the test display, with the default skin:
// a real right click sent with xdotool opens the context menu over the picture (probed on the
// screen at its rows), choosing "Zoom Viewer 1:1" with real clicks gives the canvas one world unit
// per pixel about the viewer.
#include "orvel/Menus/ContextMenu.h"
#include "orvel/Menus/Menu.h"
#include "views/layout/PlayerLayout.h"
#include "views/player/View_Player.h"
#include "views/timeline/apptests/PanelScreenTestSupport.h"

namespace {

class PlayerScreenProjects : public ScreenProjects {
public:
    PlayerLayout_Tool* LayoutTool(PlxProject* project) override { return project ? tool : nullptr; }
    void FrameSize(PlxProject*, int32_t* width, int32_t* height) override {
        *width = 1920;
        *height = 1080;
    }
    PlayerLayout_Tool* tool = nullptr;
};

// The application's panel and player.
class PlayerScreenHost : public PlayerHost {
public:
    orvel::TrackView* TrackPanel() override { return panel; }
    View_Player* MainPlayer() override { return player; }
    bool PlayerShown() override { return true; }
    void* GetLoadedTrack() override { return track; }
    void CopyClipAsComp(void* from, int32_t clip, int32_t version) override {
        copies.push_back({from, clip, version});
    }
    struct Copy {
        void* track;
        int32_t clip, version;
    };
    std::vector<Copy> copies;
    orvel::TrackView* panel = nullptr;
    View_Player* player = nullptr;
    void* track = nullptr;
};

class PlayerScreenTest : public PanelScreenFixture {
protected:
    void SetUp() override {
        PanelScreenFixture::SetUp();
        layoutTool = new PlayerLayout_Tool(TrackProjects::Project());
        layoutTool->IncRef();
        layoutTool->ActiveLayout()->EnsureViewer();
        playerProjects.items = screenProjects.items;
        playerProjects.tool = layoutTool;
        SetProjectServices(&playerProjects);
        host.panel = panel;
        host.track = track;
        SetPlayerHost(&host);
        testing::internal::CaptureStdout();
        app->SetMainLayout(main, 2);
        app->RelayoutWindow(main);
        testing::internal::GetCapturedStdout();
        player = app->playerView;
        ASSERT_NE(player, nullptr);
        host.player = player;
        tool->FitAllViews();
        id = std::to_string(XWindowId(static_cast<SDL_Window*>(main->GetSdlWindow())));
        ASSERT_TRUE(Xdotool({"windowmap", "--sync", id}));
        ASSERT_TRUE(XdotoolUntilHeard(
            {"windowfocus", "--sync", id}, [&] { DispatchPendingMessages(); },
            [&] { return main->HasFocus(); }));
    }
    void TearDown() override {
        if (orvel::View* popup = tool ? tool->GetPopup() : nullptr) popup->Close();
        SetPlayerHost(nullptr);
        testing::internal::CaptureStdout();
        if (app) app->SetMainLayout(main, 1);
        testing::internal::GetCapturedStdout();
        PanelScreenFixture::TearDown();
        if (layoutTool) layoutTool->DecRef();
    }
    // One pass of the main loop for the player: the window's events, the tool windows, the pane.
    void Pump() {
        DispatchPendingMessages();
        app->ProcessAllInput();
        player->HandleInput();
    }
    // A real click at a point of the window's client area.
    bool ClickAt(int32_t x, int32_t y, const char* button, const std::function<bool()>& heard) {
        // The pointer reaches the window's input state through the application's input pass.
        const bool moved = XdotoolUntilHeard(
            {"mousemove", "--window", id, std::to_string(x), std::to_string(y)}, [&] { Pump(); },
            [&] {
                const PointI at = main->GetMousePos();
                return at.x == x && at.y == y;
            });
        return moved && XdotoolUntilHeard(
                            {"click", "--window", id, button}, [&] { Pump(); }, heard);
    }
    static orvel::MenuItem* Item(orvel::View* menu, const char* title) {
        for (orvel::View* child : menu ? menu->children : std::vector<orvel::View*>{})
            if (child->title && std::string(child->title) == title)
                return dynamic_cast<orvel::MenuItem*>(child);
        return nullptr;
    }
    // The view's centre in window pixels (views keep window coordinates).
    static PointI Centre(orvel::View* view) {
        return {view->x + view->width / 2, view->y + view->height / 2};
    }
    Picture Shown() {
        Picture p;
        p.width = int(main->clientWidth);
        p.height = int(main->clientHeight);
        const unsigned long window = XWindowId(static_cast<SDL_Window*>(main->GetSdlWindow()));
        WaitFor(
            [&] {
                DispatchPendingMessages();
                DrawWindowPanes(*app, main);
                p.rgb = ShownRgb(window, p.width, p.height);
                return p.rgb.size() == size_t(p.width) * size_t(p.height) * 3;
            },
            std::chrono::seconds(10));
        return p;
    }

    PlayerScreenProjects playerProjects;
    PlayerScreenHost host;
    PlayerLayout_Tool* layoutTool = nullptr;
    View_Player* player = nullptr;
    std::string id;
};

} // namespace

TEST_F(PlayerScreenTest, RightClickOpensTheMenuAndZoomViewerOneToOneComesFromIt) {
    const ViewRect content = player->mainViewport.GetContentRect();
    ASSERT_GT(content.width, 100);
    const Picture before = Shown();
    const int32_t px = content.x + content.width / 3, py = content.y + content.height / 3;
    ASSERT_TRUE(ClickAt(px, py, "3", [&] { return tool->GetPopup() != nullptr; }));
    auto* menu = dynamic_cast<orvel::ContextMenu*>(tool->GetPopup());
    ASSERT_NE(menu, nullptr);
    orvel::MenuItem* playerEntry = Item(menu, "Player");
    orvel::MenuItem* flush = Item(menu, "Flush Cache...");
    ASSERT_NE(playerEntry, nullptr);
    ASSERT_NE(flush, nullptr);
    // The menu's rows are on the screen where the picture showed before.
    const Picture shown = Shown();
    int changed = 0;
    for (orvel::View* row : {static_cast<orvel::View*>(playerEntry), static_cast<orvel::View*>(flush)}) {
        const PointI at = Centre(row);
        for (int dx = -row->width / 3; dx <= row->width / 3; dx += 4)
            if (!Near(shown.At(at.x + dx, at.y), before.At(at.x + dx, at.y))) ++changed;
    }
    EXPECT_GT(changed, 4) << "the rows are drawn";
    if (const char* out = std::getenv("PLAYER_SCREEN_PNG")) {
        WritePng(std::string(out) + "-before.png", before.rgb, before.width, before.height);
        WritePng(std::string(out) + "-menu.png", shown.rgb, shown.width, shown.height);
    }
    // The "Player" submenu, then its "Zoom Viewer 1:1".
    const PointI entry = Centre(playerEntry);
    ASSERT_TRUE(ClickAt(entry.x, entry.y, "1",
                        [&] { return playerEntry->subMenu && playerEntry->subMenu->IsOpen(); }));
    orvel::MenuItem* native = Item(playerEntry->subMenu, "Zoom Viewer 1:1");
    ASSERT_NE(native, nullptr);
    const PointI row = Centre(native);
    ASSERT_TRUE(ClickAt(row.x, row.y, "1", [&] { return player->zoomMode == 3; }));
    // No picture yet: the viewer's own width, one world unit per pixel about its centre (the
    // 60-pixel controls bar is left out of the height).
    float left, right, low, high;
    player->mainViewport.GetWorldRangeX(left, right);
    player->mainViewport.GetWorldRangeY(low, high);
    float x0, y0, x1, y1;
    layoutTool->ActiveLayout()->GetCurrentViewer()->GetLayoutRect(&x0, &y0, &x1, &y1);
    EXPECT_NEAR(right - left, float(content.width), 1.0f);
    EXPECT_NEAR((left + right) / 2, (x0 + x1) / 2, 1.0f);
    EXPECT_NEAR((low + high) / 2, (y0 + y1) / 2, 1.0f);
}

// Ctrl+C as xdotool types it (Ctrl down, C down, Ctrl up, C up, all in one pass of the loop)
// copies the clip under the playhead with the version the viewer shows for it.
TEST_F(PlayerScreenTest, CtrlCCopiesTheClipUnderThePlayheadAsComp) {
    panel->Controls().SetFrame(12); // clip B [10, 30)
    int32_t index = -1;
    _ClipM* clip = TrackClipAtFrame(track, 12, &index);
    ASSERT_NE(clip, nullptr);
    const int32_t shown = layoutTool->ActiveLayout()->GetCurrentViewer()->GetClipVersion(clip, index);
    const ViewRect content = player->mainViewport.GetContentRect();
    const int32_t px = content.x + content.width / 2, py = content.y + content.height / 2;
    ASSERT_TRUE(XdotoolUntilHeard(
        {"mousemove", "--window", id, std::to_string(px), std::to_string(py)}, [&] { Pump(); },
        [&] { return main->GetMousePos().x == px && main->GetMousePos().y == py; }));
    ASSERT_TRUE(Xdotool({"key", "ctrl+c"}));
    WaitFor(
        [&] {
            Pump();
            return !host.copies.empty() && main->GetInput()->QueueLength() == 0;
        },
        std::chrono::seconds(5));
    ASSERT_EQ(host.copies.size(), 1u);
    EXPECT_EQ(host.copies[0].track, track);
    EXPECT_EQ(host.copies[0].clip, 1);
    EXPECT_EQ(host.copies[0].version, shown);
}
// The information line shares the top band with the main tool window's menu bar, right of the
// bar; a bar that reaches under the line's texts (a narrow window) has the line drawn just below
// it, so that neither covers the other.
TEST_F(PlayerScreenTest, TheInformationLineGoesBelowAMenuBarThatReachesUnderIt) {
    orvel::View* bar = tool->menuBar;
    ASSERT_NE(bar, nullptr);
    const int32_t width = int32_t(main->clientWidth);
    // Light text pixels in the line's stretch of the rows [top, bottom).
    auto lit = [&](const Picture& p, int32_t top, int32_t bottom) {
        int count = 0;
        for (int32_t y = top; y < bottom; ++y)
            for (int32_t x = width - 300; x < width - 30; ++x)
                if (p.At(x, y)[0] > 120 && p.At(x, y)[1] > 120 && p.At(x, y)[2] > 120) ++count;
        return count;
    };
    const struct {
        int32_t barWidth;
        bool inBand;
    } cases[] = {{300, true}, {width, false}};
    for (const auto& c : cases) {
        bar->SetBounds(0, 0, c.barWidth, 23);
        const Picture p = Shown();
        if (const char* out = std::getenv("PLAYER_SCREEN_PNG"))
            WritePng(std::string(out) + "-line" + std::to_string(c.barWidth) + ".png", p.rgb, p.width,
                     p.height);
        const int band = lit(p, 0, 23), below = lit(p, 23, 46);
        if (c.inBand) {
            EXPECT_GT(band, 20) << c.barWidth;
            EXPECT_EQ(below, 0) << c.barWidth;
        } else {
            EXPECT_EQ(band, 0) << c.barWidth;
            EXPECT_GT(below, 20) << c.barWidth;
        }
    }
}
