// The user interface as start-up opens it, in this process, with a recording Lua runner: the
// start-up texts and a "/script=" text in the order and the pass they run in, and the main
// window's picture after the first passes, probed at the bounds that the panes and the main tool
// window's views report.
#include "app/App_Plx.h"
#include "engine/RenderDevice.h"
#include "engine/WinView.h"
#include "orvel/MainWindowParts.h"
#include "orvel/MouseInfo.h"
#include "orvel/Skin.h"
#include "orvel/ToolMain.h"
#include "orvel/Toolbar.h"
#include "platform/ProgramFolders.h"
#include "platform/Window.h"
#include "project/EditHistory.h"
#include "project/ProjectServices.h"
#include "app/tests/RecordingDialogBox.h"
#include "script/testing/PixelProbe.h"
#include "script/testing/ScreenPicture.h"
#include "script/util/Spawn.h"
#include "settings/base/tests/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// The test's own folder, where the picture is kept (the installation moves the current folder).
const std::filesystem::path g_TestFolder = std::filesystem::current_path();

// The loop's per-pass hook: the test's step for the pass, and a pass limit as a safety net.
class PassHook : public ProjectServices {
public:
    void WatcherBeginFrame() override {
        ++pass;
        if (onPass) onPass(pass);
        if (pass >= passLimit && app) CloseAll();
    }
    void CloseAll() {
        for (Window* window : app->windows)
            app->CloseWindow(window);
    }
    App_Plx* app = nullptr;
    int pass = 0;
    int passLimit = 200;
    std::function<void(int)> onPass;
};

// Every Lua text the application runs, with the pass it ran in and whether the main window
// existed then.
class RecordingRunner : public LanguageRunner {
public:
    RecordingRunner(App_Plx& application, PassHook& hook) : app(application), passes(hook) {}
    bool RunString(const char* text, bool undo) override {
        const bool mainWindow = app.FindWindow(WK_Main, "pallex") != nullptr;
        ran.push_back(std::string(text) + (mainWindow ? " [window]" : " [no window]") + " @" +
                      std::to_string(passes.pass));
        // A failing run says why on the script console, as the Lua runner does.
        if (failing.count(text)) {
            App_Plx::EchoScript("%s\n", failing[text].c_str());
            return false;
        }
        return true;
    }
    bool RunFile(const char* path, bool undo) override { return RunString(path, undo); }
    void StartString(const char*, bool, DebugState*) override {}
    void StartFile(const char*, bool, DebugState*) override {}

    App_Plx& app;
    PassHook& passes;
    std::vector<std::string> ran;
    std::map<std::string, std::string> failing; // text or path -> the error it reports
};

Rgb SkinRgb(const char* key) {
    orvel::SkinColor color(key, 1, 0, 1, 1);
    color.Resolve();
    auto channel = [](float v) { return int(v * 255.0f + 0.5f); };
    return {channel(color.red), channel(color.green), channel(color.blue)};
}

class AppStartScreen : public testing::Test {
public:
    void SetUp() override {
        // The whole window lies on the 1280 x 1024 test screen, for the read-back.
        WriteFile(install.Profile("Pallex.cfg"), "WINPOS=0,0,1000,760\n" + extraConfig);
        install.Start();
        // The skins and fonts of the build, in the installation's program folder.
        std::filesystem::create_directory_symlink(ProgramPath("system"),
                                                  std::filesystem::path(install.program.Path()) / "system");
        testing::internal::CaptureStdout();
        app = std::make_unique<App_Plx>();
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(device.Open(0, 3));
        ASSERT_TRUE(app->OpenRenderEngine(true, &device));
        hook.app = app.get();
        SetProjectServices(&hook);
        // The hint box has faded in long ago: it asks for no drawing.
        MouseInfo::fadeTime = 10.0f;
        runner = new RecordingRunner(*app, hook);
        ASSERT_NE(app->languages[0], nullptr);
        delete app->languages[0]->runner;
        app->languages[0]->runner = runner;
        m_CommandLine = CommandLine;
    }
    void TearDown() override {
        CommandLine = m_CommandLine;
        TruncateUndoHistory(0);
        SetProjectServices(nullptr);
        testing::internal::CaptureStdout();
        if (app) app->Teardown();
        app.reset();
        testing::internal::GetCapturedStdout();
        device.Close();
        ResetSettingsState();
    }
    // Opens the user interface and runs the loop until the scenario closes the windows.
    void StartAndRun() {
        testing::internal::CaptureStdout();
        app->StartUI();
        app->MainLoop();
        console = testing::internal::GetCapturedStdout();
    }

    ConfigInstall install;
    std::string extraConfig; // more lines of the profile's configuration file
    RenderDevice device;
    std::unique_ptr<App_Plx> app;
    PassHook hook;
    RecordingRunner* runner = nullptr; // owned by the language record
    std::string console;

private:
    const char* m_CommandLine = nullptr;
};

} // namespace

TEST_F(AppStartScreen, StartUpTextsRunOnceTheMainWindowExistsAndTheCommandLineTextInTheFirstPass) {
    CommandLine = "/script=print(42)";
    hook.onPass = [&](int pass) {
        if (pass == 3) hook.CloseAll();
    };
    StartAndRun();
    EXPECT_EQ(app->FindWindow(WK_ProgramOut, "Out"), nullptr);
    EXPECT_EQ(runner->ran, (std::vector<std::string>{
                               "App():ProjectCreate( \"emptyProject\" ) [window] @0",
                               "sub = App():Project():SubCreate() sub:TrackCreate() [window] @0",
                               "App():LoadSub( App():Project():SubGet( 0 ) )\n [window] @0",
                               "print(42) [window] @1",
                           }))
        << console;
}

struct CommandLineFailure {
    const char* name;
    const char* commandLine;
    const char* run;    // the text or path that fails ("" when nothing runs)
    const char* error;  // what the failing run says on the script console
    const char* report; // a part of the report
};
void PrintTo(const CommandLineFailure& failure, std::ostream* out) {
    *out << failure.name;
}

class AppStartFailures : public AppStartScreen, public testing::WithParamInterface<CommandLineFailure> {};

// What the command line asked for and could not be done is reported where the user sees it:
// the log, standard error and, with the main window open, the message dialog, with the
// script's own error; the program goes on.
TEST_P(AppStartFailures, ReachStandardErrorAndTheMessageDialog) {
    const CommandLineFailure& c = GetParam();
    // "@name": a file of that name in the installation's folder, there but not what it claims.
    std::string commandLine = c.commandLine;
    if (commandLine[0] == '@') {
        commandLine = std::string(install.program.Path()) + "/" + commandLine.substr(1);
        WriteFile(commandLine, "not a project");
    }
    CommandLine = commandLine.c_str();
    if (*c.run) runner->failing[c.run] = c.error;
    hook.onPass = [&](int pass) {
        if (pass == 4) hook.CloseAll();
    };
    RecordingDialogBox box;
    RecordingDialogBox::Installed installed(box);
    const int32_t shownBefore = box.lastShown.count;
    testing::internal::CaptureStderr();
    StartAndRun();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ERROR: "), std::string::npos) << err;
    EXPECT_NE(err.find(c.report), std::string::npos) << err;
    EXPECT_NE(console.find(c.report), std::string::npos) << console;
    EXPECT_GT(box.lastShown.count, shownBefore);
    // A reported error's own kind of box: not the failed render output's, whose closing would
    // cancel the renders.
    EXPECT_EQ(box.lastShown.kind, 8);
    EXPECT_NE(box.lastShown.text.find(c.report), std::string::npos) << box.lastShown.text;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, AppStartFailures,
    testing::Values(
        CommandLineFailure{"ScriptText", "/script=error( 'boom' )", "error( 'boom' )",
                           "[string \"error( 'boom' )\"]:1: boom", "boom"},
        CommandLineFailure{"MissingScriptFile", "/file=/no/such/script.lua", "/no/such/script.lua",
                           "cannot open /no/such/script.lua", "cannot open /no/such/script.lua"},
        CommandLineFailure{"NeitherImageNorProject", "notes.txt", "", "", "notes.txt"},
        CommandLineFailure{"MissingImage", "/no/such/frame.0001.exr", "", "",
                           "the image \"/no/such/frame.0001.exr\" given on the command line does not exist"},
        CommandLineFailure{"MissingProject", "/no/such/shot.plxprj", "", "",
                           "the project \"/no/such/shot.plxprj\" given on the command line does not exist"},
        CommandLineFailure{"ProjectThatDoesNotOpen", "@damaged.plxprj", "", "",
                           "damaged.plxprj\" given on the command line failed: no project was opened"}),
    [](const testing::TestParamInfo<CommandLineFailure>& info) { return std::string(info.param.name); });

TEST_F(AppStartScreen, TheFirstPassesShowThePanesAndTheDockedViewsInTheirColours) {
    CommandLine = "";
    std::vector<uint8_t> shown;
    Picture p;
    bool settled = false;
    std::string where;
    // The probes, at bounds the objects report once the window is up. The timeline panel draws
    // its skin border over its whole strip: the strip is one colour across, unlike the cut view
    // above it and the bottom pane below it. The user bar floats at its own place, which on this
    // short cut pane lies over the docked panel: the open cut pane is what lies above both.
    struct Probe {
        const char* what;
        int x, y;
        Rgb color;
        bool same; // the pixel has this colour (else: any other colour)
    };
    std::vector<Probe> probes;
    auto check = [&](const Probe& probe) { return Near(p.At(probe.x, probe.y), probe.color) == probe.same; };
    hook.onPass = [&](int pass) {
        Window* main = app->FindWindow(WK_Main, "pallex");
        if (!main || !MainToolWindow) return;
        const unsigned long id = XWindowId(static_cast<SDL_Window*>(main->GetSdlWindow()));
        p.width = int(main->clientWidth);
        p.height = int(main->clientHeight);
        WinView* bottom = main->FindWinView("BottomSingle");
        brelView* cutPane = MainToolWindow->GetHostPane();
        if (!bottom || !cutPane || !id) return;
        const WinView* cut = cutPane->Target();
        int32_t barX, barY, barW, barH, trackX, trackY, trackW, trackH;
        MainToolWindow->userBar->GetPos(barX, barY);
        MainToolWindow->userBar->GetSize(barW, barH);
        MainToolWindow->trackView->GetPos(trackX, trackY);
        MainToolWindow->trackView->GetSize(trackW, trackH);
        where = "cut " + std::to_string(cut->x) + "," + std::to_string(cut->y) + " " +
                std::to_string(cut->width) + "x" + std::to_string(cut->height) + "; bottom " +
                std::to_string(bottom->x) + "," + std::to_string(bottom->y) + "; bar " +
                std::to_string(barX) + "," + std::to_string(barY) + " " + std::to_string(barW) + "x" +
                std::to_string(barH) + "; track " + std::to_string(trackX) + "," + std::to_string(trackY) +
                " " + std::to_string(trackW) + "x" + std::to_string(trackH);
        // The tool window's views lie in the cut pane's coordinates.
        const Rgb clear = SkinRgb("App.ClearColor"), bare = {37, 37, 37};
        const int stripY = cut->y + trackY + trackH / 2;
        p.rgb = ShownRgb(id, p.width, p.height);
        if (p.rgb.size() != size_t(p.width) * size_t(p.height) * 3) return;
        const Rgb strip = p.At(cut->x + trackX + trackW / 2, stripY);
        probes = {
            {"cut pane above the user bar and the timeline panel", cut->x + cut->width / 2,
             cut->y + std::min(barY, trackY) / 2, clear, true},
            {"cut pane just above the timeline panel", cut->x + cut->width / 2, cut->y + trackY - 1, clear,
             true},
            {"user bar, right of its title", cut->x + barX + barW - 3, cut->y + barY + barH / 2,
             SkinRgb("View.BackColdColor"), true},
            {"timeline panel, left", cut->x + trackX + trackW / 4, stripY, strip, true},
            {"timeline panel, right", cut->x + trackX + trackW * 3 / 4, stripY, strip, true},
            {"timeline panel against the cut view", cut->x + trackX + trackW / 2, stripY, clear, false},
            {"timeline panel against an empty pane", cut->x + trackX + trackW / 2, stripY, bare, false},
            // The cut pane takes the window's whole height; the docked timeline panel lies at its
            // foot and no empty bottom pane shows under it.
            {"under the timeline panel", p.width / 2, p.height - 3, bare, false},
        };
        if (cut->height != p.height) where += "; the cut pane does not reach the window's foot";
        settled = std::all_of(probes.begin(), probes.end(), check);
        // Mapping takes a moment on the display: ask for drawing until the window shows it.
        if (settled || pass >= 100)
            hook.CloseAll();
        else
            app->RequestFullDraw(main);
    };
    StartAndRun();
    if (!p.rgb.empty()) {
        EXPECT_TRUE(WritePng(g_TestFolder / "app_start_screen.png", p.rgb, p.width, p.height));
    }
    ASSERT_FALSE(probes.empty()) << where;
    EXPECT_EQ(where.find("does not reach"), std::string::npos) << where;
    for (const Probe& probe : probes)
        EXPECT_TRUE(check(probe)) << probe.what << " at " << probe.x << "," << probe.y << ": "
                                  << Text(p.At(probe.x, probe.y))
                                  << (probe.same ? " wanted " : " wanted other than ") << Text(probe.color)
                                  << " (" << where << ")";
    EXPECT_TRUE(settled);
}

class AppStartProgramOut : public AppStartScreen {
public:
    void SetUp() override {
        extraConfig = "SDIENABLED=true\nSDIPOS=1010,40,240,180\nSDIFORCEMODE=2\n";
        AppStartScreen::SetUp();
    }
};

TEST_F(AppStartProgramOut, TheProgramOutWindowOpensBorderlessAtItsPlace) {
    CommandLine = "";
    Window* out = nullptr;
    hook.onPass = [&](int pass) {
        out = app->FindWindow(WK_ProgramOut, "Out");
        if (out) {
            EXPECT_NE(out->borderless, 0);
            const RectI place = out->GetRect();
            EXPECT_EQ(place.left, 1010);
            EXPECT_EQ(place.top, 40);
            EXPECT_EQ(place.right, 1250);
            EXPECT_EQ(place.bottom, 220);
        }
        hook.CloseAll();
    };
    StartAndRun();
    EXPECT_NE(out, nullptr);
    EXPECT_EQ(app->programOutMode, 2);
}
