// The program-out window beside the application's main window on the test display, both drawn as
// the main loop draws them and read back from the screen. The player's one viewer shows a stereo
// pair read from a side-by-side image file that the test writes, each eye in a colour of its own,
// so every probe tells which eye (or which mix of them) a window shows.
#include "RenderDevices/LowLevel2/SequenceList.h"
#include "app/App_Plx.h"
#include "app/tests/DrawWindowPanes.h"
#include "engine/WinView.h"
#include "graph/NodeKinds.h"
#include "graph/RenderLib.h"
#include "graph/tests/TrackTestSupport.h"
#include "media/cache/base/FileCache.h"
#include "orvel/Skin.h"
#include "orvel/ToolMain.h"
#include "platform/Window.h"
#include "platform/WindowServices.h"
#include "script/core/ScriptVal.h"
#include "script/testing/PixelProbe.h"
#include "script/testing/ScreenPicture.h"
#include "script/testing/TempFolder.h"
#include "script/testing/WaitFor.h"
#include "settings/base/SettingsRegistry.h"
#include "views/PaneViews.h"
#include "views/layout/PlayerDisplay.h"
#include "views/layout/PlayerLayout.h"
#include "views/player/View_Player.h"
#include "views/timeline/PlayerControls.h"
#include "views/timeline/TrackView.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// The two eyes and what anaglyph makes of them: red from eye 0, green and blue from eye 1.
const Rgb kEye0{220, 60, 30}, kEye1{40, 170, 120}, kAnaglyph{220, 170, 120}, kBlack{0, 0, 0};

// The project side: the player's layout tool, a 1920 x 1080 frame, the application's render
// library, and the media item "plate" whose loader reads the test's file.
class OutProjects : public TrackProjects {
public:
    PlayerLayout_Tool* LayoutTool(PlxProject* project) override { return project ? tool : nullptr; }
    void FrameSize(PlxProject* project, int32_t* width, int32_t* height) override {
        *width = project ? 1920 : 0;
        *height = project ? 1080 : 0;
    }
    RenderLib* RenderEngine(PlxProject* project) override { return project ? engine : nullptr; }
    PlxProject* FindProjectOfGraph(GraphLibB* library) override { return library ? Project() : nullptr; }
    std::string ProjectName(PlxProject* project) override { return project ? "show" : ""; }
    PlxProject* FindProject(const char* name) override {
        return name && std::string(name) == "show" ? Project() : nullptr;
    }
    BaseNode* ItemLoader(void* item) override { return item == plateItem ? plateLoader : nullptr; }
    // The stereo pair the project carries, which a pane takes over when it is shown.
    void StereoPair(PlxProject*, int32_t* effective, int32_t* display) override {
        *effective = pair[0];
        *display = pair[1];
    }
    void SetStereoPair(PlxProject*, int32_t effective, int32_t display) override {
        pair[0] = effective;
        pair[1] = display;
    }

    PlayerLayout_Tool* tool = nullptr;
    RenderLib* engine = nullptr;
    void* plateItem = nullptr;
    BaseNode* plateLoader = nullptr;
    int32_t pair[2] = {0, 0};
};

class ProgramOutScreenTest : public TrackTest {
protected:
    void SetUp() override {
        TrackTest::SetUp();
        previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(
            std::filesystem::read_symlink("/proc/self/exe").parent_path()); // the default skin's folder
        // The program's order: the windows draw on the device of the render library whose
        // pictures they show, and its pictures load through the frame cache.
        testing::internal::CaptureStdout();
        SetFileCacheFactory(&MakeFileCache);
        app = std::make_unique<App_Plx>();
        renderLib = app->AddRenderLib(3);
        const bool opened =
            renderLib->GetRenderDevice() && app->OpenRenderEngine(true, renderLib->GetRenderDevice());
        main = opened ? app->CreateMainWindow(false, 0, 0, 900, 600) : nullptr;
        orvel::LoadSkin("default", true);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(opened);
        ASSERT_NE(main, nullptr);
        KeepContents(static_cast<SDL_Window*>(main->GetSdlWindow()));
        mainTool = new orvel_ToolMain();
        mainTool->IncRef();
        MainToolWindow = mainTool;
        app->SetMainLayout(main, 1);
        app->UpdateWindow(main, 0.0f);
        app->RelayoutWindow(main);
        mainTool->FitAllViews();
        panel = dynamic_cast<orvel::TrackView*>(mainTool->trackView);
        ASSERT_NE(panel, nullptr);
        TrackInsertClip(track, Item(40, "a"), -1, true);
        panel->SetTrack(track);
        panel->Controls().length = 40;

        // The stereo pair: one 1280 x 360 file, eye 0 its left half, eye 1 its right half.
        std::vector<uint8_t> rgb(size_t(1280) * 360 * 3);
        for (size_t i = 0; i < rgb.size(); i += 3) {
            const Rgb& eye = (i / 3) % 1280 < 640 ? kEye0 : kEye1;
            for (size_t c = 0; c < 3; ++c)
                rgb[i + c] = uint8_t(eye[c]);
        }
        ASSERT_TRUE(WritePng(frames / "pair.0001.png", rgb, 1280, 360));
        GraphLibB* plate = renderLib->libbAdd("plate", TrackProjects::Project());
        BaseNode* loaderNode = plate->GraphAdd("comp")->CreateNode("Loader", "Loader1");
        plate->SetEnd(40);
        auto* loader = dynamic_cast<_Loader*>(loaderNode->renderNode);
        ASSERT_NE(loader, nullptr);
        auto* sequence = new FileSequence();
        sequence->SetFolder(frames.Path().c_str(), nullptr);
        sequence->SetAffixes("pair.", ".png");
        sequence->AddEntry("pair.0001.png", 1);
        delete loader->sequence;
        loader->sequence = sequence;
        loader->SetStereoMode("$Horizontal");
        plateItem.library = plate;
        outProjects.items = projects.items;
        outProjects.items.push_back(&plateItem);
        outProjects.engine = renderLib;
        outProjects.plateItem = &plateItem;
        outProjects.plateLoader = loaderNode;

        layoutTool = new PlayerLayout_Tool(TrackProjects::Project());
        layoutTool->IncRef();
        outProjects.tool = layoutTool;
        SetProjectServices(&outProjects);
        layoutTool->ActiveLayout()->EnsureViewer();
        ASSERT_TRUE(layoutTool->ActiveLayout()->GetCurrentViewer()->SetSourceItem(
            reinterpret_cast<Thumb_Item*>(&plateItem)));

        // The player in the main window, stereo shown in anaglyph.
        ShowPlayer(true);
        player = app->playerView;
        ASSERT_NE(player, nullptr);
        player->SetStereoView(3, false);
        player->SetStereoMode(1);

        // The program-out window where "SDIPOS" puts it, right of the main window.
        DefineSettings();
        if (Setting* place = FindSetting(1, "SDIPOS")) savedPlace = std::pair{place->set, place->rect};
        SetSettingRect(1, "SDIPOS", {920, 0, 320, 180});
        testing::internal::CaptureStdout();
        app->OpenProgramOut();
        testing::internal::GetCapturedStdout();
        out = app->FindWindow(WK_ProgramOut, "Out");
        ASSERT_NE(out, nullptr);
        KeepContents(static_cast<SDL_Window*>(out->GetSdlWindow()));
        output = app->FindSdiView();
        ASSERT_NE(output, nullptr);
    }
    void TearDown() override {
        ThePlayerDisplay().stereoView = 0;
        ThePlayerDisplay().stereoMode = 0;
        ThePlayerDisplay().stereoDisplayMode = 0;
        if (savedPlace)
            if (Setting* place = FindSetting(1, "SDIPOS")) std::tie(place->set, place->rect) = *savedPlace;
        testing::internal::CaptureStdout();
        if (out) {
            app->CloseWindow(out);
            app->ProcessCloseQueue();
        }
        if (app && main) app->SetMainLayout(main, 1);
        // The viewer's renders go back to the render library before it closes.
        if (layoutTool) layoutTool->DecRef();
        SetProjectServices(&projects);
        if (mainTool) {
            mainTool->Unregister();
            mainTool->DecRef();
        }
        orvel::UnloadSkins();
        if (app) {
            app->Teardown();
            // The application frees its render libraries at its shutdown only.
            std::erase(app->renderLibs, renderLib);
        }
        delete renderLib;
        app.reset();
        SetFileCacheFactory(nullptr);
        testing::internal::GetCapturedStdout();
        std::filesystem::current_path(previousFolder);
        TrackTest::TearDown();
    }

    // The main window shows the player pane (mode 2) or the cut view (mode 1).
    void ShowPlayer(bool shown) {
        testing::internal::CaptureStdout();
        app->SetMainLayout(main, shown ? 2 : 1);
        app->RelayoutWindow(main);
        testing::internal::GetCapturedStdout();
        mainTool->FitAllViews();
        // Shown again, the player may start playing: the picture stays at the one frame written.
        panel->Controls().DoCommand(0);
    }
    static Picture Read(Window* window) {
        Picture p;
        p.width = int(window->clientWidth);
        p.height = int(window->clientHeight);
        p.rgb = ShownRgb(static_cast<SDL_Window*>(window->GetSdlWindow()), p.width, p.height);
        return p;
    }

    struct Probe {
        const char* where;
        int x, y;
        Rgb colour;
        bool same; // false: anything but the colour
    };
    static bool Holds(const Picture& p, const Probe& probe) {
        if (p.rgb.size() != size_t(p.width) * size_t(p.height) * 3) return false;
        return Near(p.At(probe.x, probe.y), probe.colour) == probe.same;
    }
    // Runs main-loop passes (the main window, then the program out) until both windows show what
    // the probes ask, at most 20 seconds; then checks every probe on the last read.
    void ExpectShown(const std::vector<Probe>& mainProbes, const std::vector<Probe>& outProbes,
                     const std::string& name) {
        Picture shownMain, shownOut;
        auto all = [](const Picture& p, const std::vector<Probe>& probes) {
            for (const Probe& probe : probes)
                if (!Holds(p, probe)) return false;
            return true;
        };
        WaitFor(
            [&] {
                DispatchPendingMessages();
                DrawWindowPanes(*app, main);
                DrawWindowPanes(*app, out);
                if (FileCache* cache = renderLib->GetFrameCache()) cache->WaitForReady(5);
                shownMain = Read(main);
                shownOut = Read(out);
                return all(shownMain, mainProbes) && all(shownOut, outProbes);
            },
            std::chrono::seconds(60));
        if (const char* folder = std::getenv("PROGRAM_OUT_PNG")) {
            WritePng(std::string(folder) + "/" + name + "-main.png", shownMain.rgb, shownMain.width,
                     shownMain.height);
            WritePng(std::string(folder) + "/" + name + "-out.png", shownOut.rgb, shownOut.width,
                     shownOut.height);
        }
        for (const auto& [p, probes, window] : {std::tuple{&shownMain, &mainProbes, "main window"},
                                                std::tuple{&shownOut, &outProbes, "program out"}})
            for (const Probe& probe : *probes)
                EXPECT_TRUE(Holds(*p, probe))
                    << name << ": " << window << ", " << probe.where << " at " << probe.x << "," << probe.y
                    << ": " << (p->rgb.empty() ? std::string("not read") : Text(p->At(probe.x, probe.y)))
                    << (probe.same ? " wanted " : " wanted other than ") << Text(probe.colour);
    }

    std::filesystem::path previousFolder;
    std::unique_ptr<App_Plx> app;
    RenderLib* renderLib = nullptr;
    Window* main = nullptr;
    Window* out = nullptr;
    orvel_ToolMain* mainTool = nullptr;
    orvel::TrackView* panel = nullptr;
    TempFolder frames;
    TrackFakeItem plateItem;
    OutProjects outProjects;
    PlayerLayout_Tool* layoutTool = nullptr;
    View_Player* player = nullptr;
    View_SDI* output = nullptr;
    std::optional<std::pair<bool, SettingRect>> savedPlace; // the user layer's "SDIPOS" as it was
};

} // namespace

// The program out repeats the player's picture in its own stereo mode, black while it has
// nothing to repeat, and never wider than the viewer fitted to its window; the player keeps
// showing anaglyph throughout.
TEST_F(ProgramOutScreenTest, RepeatsThePlayerInItsOwnStereoModeWithinItsFit) {
    enum class Look { Black, Halves, Anaglyph };
    const struct {
        const char* name;
        bool playerShown, displayFrame;
        int32_t forced;
        bool zoomedOut;
        Look look;
    } cases[] = {
        {"forced-horizontal", true, false, 3, false, Look::Halves},
        {"negative-keeps-anaglyph", true, false, -1, false, Look::Anaglyph},
        {"cut-view-shown", false, false, 3, false, Look::Black},
        {"cut-view-shown-display-frame", false, true, 3, false, Look::Halves},
        {"player-zoomed-out", true, false, -1, true, Look::Anaglyph},
    };
    // Anaglyph adds both eyes' pictures to what lies under the viewer: its back colour blended
    // (by the colour's alpha) over the pane's clear colour. Skin items join the skin's list for
    // good, as the program's own static ones do.
    static orvel::SkinColor backItem{"Tool.PlayerLayout.Gizmo.BackColor", 1, 1, 1, 1};
    static orvel::SkinColor clearItem{"View.Player.BackColor", 1, 1, 1, 1};
    ASSERT_TRUE(backItem.Resolve());
    ASSERT_TRUE(clearItem.Resolve());
    const float backRgb[3] = {backItem.red, backItem.green, backItem.blue};
    const float clearRgb[3] = {clearItem.red, clearItem.green, clearItem.blue};
    Rgb anaglyph;
    for (int i = 0; i < 3; ++i) {
        const float under = backRgb[i] * backItem.alpha + clearRgb[i] * (1.0f - backItem.alpha);
        anaglyph[size_t(i)] = std::min(255, kAnaglyph[size_t(i)] + int(std::lround(under * 255.0f)));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(app->prefs.Set("ProgramOut.DisplayFrame", ScriptVal(c.displayFrame)));
        app->programOutMode = c.forced;
        if (c.playerShown != (app->viewMode == 2)) ShowPlayer(c.playerShown);
        const ViewRect content = player->mainViewport.GetContentRect();
        if (c.zoomedOut) {
            // The wheel's zoom, far past the fit: the viewer ends up a small part of the pane.
            for (int i = 0; i < 8; ++i)
                player->ZoomByPixels(float(content.width));
            float left, right;
            player->mainViewport.GetWorldRangeX(left, right);
            ASSERT_GT(right - left, 1920.0f * 4);
        }

        std::vector<Probe> mainProbes;
        if (c.playerShown) {
            const int cx = content.x + content.width / 2, cy = content.y + content.height / 2;
            mainProbes.push_back({"the player's centre", cx, cy, anaglyph, true});
            mainProbes.push_back({"the player left of the centre", cx - 20, cy, anaglyph, true});
            if (c.zoomedOut)
                mainProbes.push_back(
                    {"the player's left edge, beyond the viewer", content.x + 4, cy, anaglyph, false});
        }
        const ViewRect shown = output->mainViewport.GetContentRect();
        const int w = shown.width, h = shown.height;
        ASSERT_GT(w, 100);
        ASSERT_GT(h, 100);
        std::vector<Probe> outProbes;
        if (c.look == Look::Halves) {
            // Each eye fitted into its half: eye 0 left of the middle, eye 1 right of it.
            outProbes = {{"middle of the left half", w / 4, h / 2, kEye0, true},
                         {"left half, near the middle", w / 2 - 6, h / 2 + h / 5, kEye0, true},
                         {"middle of the right half", 3 * w / 4, h / 2, kEye1, true},
                         {"right half, near the middle", w / 2 + 6, h / 2 - h / 5, kEye1, true}};
        } else {
            // The whole window: a picture no wider than the fitted viewer reaches every edge;
            // black is black where either eye would show too.
            const Rgb colour = c.look == Look::Black ? kBlack : anaglyph;
            outProbes = {{"centre", w / 2, h / 2, colour, true},
                         {"middle of the left half", w / 4, h / 2, colour, true},
                         {"middle of the right half", 3 * w / 4, h / 2, colour, true},
                         {"top left corner", 3, 3, colour, true},
                         {"bottom left corner", 3, h - 4, colour, true},
                         {"top right corner", w - 4, 3, colour, true},
                         {"bottom right corner", w - 4, h - 4, colour, true}};
        }
        for (Probe& probe : outProbes)
            probe.x += shown.x, probe.y += shown.y; // window pixels
        ExpectShown(mainProbes, outProbes, c.name);
        EXPECT_EQ(ThePlayerDisplay().stereoMode.load(), 1) << "the player keeps its mode";
    }
}
