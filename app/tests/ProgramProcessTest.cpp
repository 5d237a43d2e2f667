// The built program started as a real process, with its data, profile and script-server folders
// pointed at the test's own.
#include "orvel/base/ScriptValXml.h"
#include "script/testing/PallexProcess.h"
#include "script/testing/PixelProbe.h"
#include "script/testing/ScopedEnv.h"
#include "script/testing/ScreenPicture.h"
#include "script/util/Spawn.h"
#include "settings/PrefDefaults.h"
#include "settings/PrefsStore.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>

namespace {

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class ProgramProcess : public servertest::PallexProcess {};

} // namespace

TEST_F(ProgramProcess, WithoutOpenGLItReportsOnceWaitsTenSecondsAndEndsWithZero) {
    ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
    ScopedEnv display("DISPLAY", nullptr);
    const auto start = std::chrono::steady_clock::now();
    const int pid = StartPallex();
    EXPECT_GT(pid, 0);
    EXPECT_EQ(WaitForExit(pid, std::chrono::seconds(60)), 0) << ReadText(Output());
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const std::string output = ReadText(Output());
    EXPECT_EQ(Count(output, "FAILED: OpenGL compatible hardware or display drivers not installed\n"), 1u)
        << output;
    EXPECT_GE(elapsed, std::chrono::seconds(10));
    EXPECT_EQ(output.find("Initializing OpenGL engine"), std::string::npos) << output;
}

namespace {

// A colour of the default skin file beside the program, by its dotted key, in 0..255.
Rgb DefaultSkinColor(const char* key) {
    const std::string text = ReadText(ProgramPath("system/skins/default/pallex.skin"));
    ScriptVal skin;
    char error[256] = "";
    EXPECT_TRUE(skin.FromTextByName(text.c_str(), "Skin", error, sizeof error, false)) << error;
    const ScriptVal* color = skin.FindKeyNestConst(key);
    if (!color || !color->IsTable()) {
        ADD_FAILURE() << "no skin colour " << key;
        return {-100, -100, -100};
    }
    Rgb rgb;
    for (int i = 0; i < 3; ++i)
        rgb[i] = int(color->FindKeyConst(i + 1).ToNumber() * 255.0 + 0.5);
    return rgb;
}

// Whether some row in [top, bottom) holds at least `length` pixels in a row near the colour.
bool HasRun(const Picture& p, int top, int bottom, const Rgb& color, int length) {
    for (int y = top; y < bottom; ++y) {
        int run = 0;
        for (int x = 0; x < p.width; ++x) {
            run = Near(p.At(x, y), color) ? run + 1 : 0;
            if (run >= length) return true;
        }
    }
    return false;
}

} // namespace

TEST_F(ProgramProcess, StartsShowsItsMainWindowAndEndsWithCtrlQ) {
    const std::string defaultsBefore = ReadText(ProgramPath("Defaults.cfg"));
    // The whole window must lie on the screen for the read-back.
    std::filesystem::create_directories(m_Folder + "/profiles/default");
    std::ofstream(m_Folder + "/profiles/default/Pallex.cfg") << "WINPOS=0,0,1200,900\n";

    const int pid = StartPallex();
    EXPECT_GT(pid, 0);
    const unsigned long window = WaitForWindow(pid);
    ASSERT_NE(window, 0u);

    // The window as shown, once two grabs in a row agree.
    Picture p;
    p.width = 1200;
    p.height = 900;
    const bool settled = GrabSettled([&] { return ShownRgb(window, p.width, p.height); }, p.width, p.height,
                                     p.rgb, std::chrono::seconds(20));
    const std::string png = (std::filesystem::current_path() / "pallex_main_window.png").string();
    if (!p.rgb.empty()) {
        EXPECT_TRUE(WritePng(png, p.rgb, p.width, p.height));
    }
    ASSERT_TRUE(settled) << "the window never showed 1200 x 900 pixels twice alike";

    // The cut pane takes the whole window: no empty bottom pane shows under the docked timeline
    // panel at the window's foot.
    const Rgb bottomClear = {37, 37, 37};
    EXPECT_FALSE(Near(p.At(600, 897), bottomClear)) << Text(p.At(600, 897));
    const int splitY = p.height;
    // The cut view's clear colour and the docked views of the main tool window.
    EXPECT_TRUE(HasRun(p, 0, splitY, DefaultSkinColor("App.ClearColor"), 40));
    EXPECT_TRUE(HasRun(p, 0, splitY, DefaultSkinColor("View.BackColdColor"), 40));

    EXPECT_EQ(EndWithCtrlQ(pid, window), 0) << ReadText(Output());

    const std::string output = ReadText(Output());
    const size_t config = output.find("-config-\n");
    const size_t tabs = output.find("init tabs\n");
    const size_t renderLibs = output.find(".close renderlibs\n");
    EXPECT_NE(config, std::string::npos) << output;
    EXPECT_LT(config, tabs) << output;
    EXPECT_NE(tabs, std::string::npos) << output;
    EXPECT_LT(tabs, renderLibs) << output;
    EXPECT_NE(renderLibs, std::string::npos) << output;
    for (const char* failure : {"ERROR", "FAILED"})
        EXPECT_EQ(output.find(failure), std::string::npos) << output;

    // What the run created and wrote.
    const std::pair<std::string, std::string> created[] = {
        {m_Data + "/Pallex.cfg", "-- Pallex all-user settings.  Put custom settings here. --\n\n"},
        {m_Data + "/MasterSettings.cfg", "-- Pallex Prefs/Settings 'Master' config.  Do not edit! --\n\n"},
        {m_Folder + "/profiles/default/UserSettings.cfg",
         "-- Pallex Prefs/Settings 'User' config.  Do not edit! --\n\n"},
    };
    for (const auto& [path, content] : created)
        EXPECT_EQ(ReadText(path), content) << path;
    EXPECT_EQ(ReadText(ProgramPath("Defaults.cfg")), defaultsBefore);
    const std::string micon = ReadText(m_Data + "/MIcon.cfg");
    EXPECT_NE(micon.find("<orvelPallex>\n  <Micon>"), std::string::npos) << micon;
    ScriptVal tables;
    EXPECT_TRUE(orvel::LoadScriptValXml(tables, (m_Data + "/MIcon.cfg").c_str(), "Micon"));
    PrefsStore prefs;
    ASSERT_TRUE(prefs.Load((m_Data + "/Pallex.prefs").c_str()));
    ASSERT_FALSE(PrefDefaultList().empty());
    for (const PrefDefault* preference : PrefDefaultList())
        EXPECT_TRUE(prefs.Has(preference->key)) << preference->key;
}

// What goes wrong reaches the program's output: a "/script=" text with an error (with the
// script's own message) and the saves at exit that cannot write (a folder stands where each file
// goes); the run itself goes on and ends with exit code 0.
TEST_F(ProgramProcess, ReportsAFailedCommandLineScriptAndFailedSavesAndStillEndsWithZero) {
    std::filesystem::create_directories(m_Folder + "/profiles/default");
    std::ofstream(m_Folder + "/profiles/default/Pallex.cfg") << "WINPOS=0,0,800,600\n";
    std::filesystem::create_directories(m_Data + "/MIcon.cfg/kept");
    std::filesystem::create_directories(m_Data + "/Pallex.prefs/kept");

    const int pid = StartPallex({"/script=error( 'boom from the command line' )"});
    EXPECT_GT(pid, 0);
    const unsigned long window = WaitForWindow(pid);
    ASSERT_NE(window, 0u);
    // The script runs in the first pass of the main loop.
    EXPECT_TRUE(
        WaitFor([&] { return ReadText(Output()).find("boom from the command line") != std::string::npos; },
                std::chrono::seconds(20)));
    EXPECT_EQ(EndWithCtrlQ(pid, window), 0) << ReadText(Output());

    const std::string output = ReadText(Output());
    EXPECT_NE(output.find("ERROR: the script given with /script= failed: "), std::string::npos) << output;
    EXPECT_NE(output.find("boom from the command line"), std::string::npos) << output;
    EXPECT_NE(output.find("ERROR: cannot save \"AllData:MIcon.cfg\""), std::string::npos) << output;
    EXPECT_NE(output.find("ERROR: cannot save \"AllData:Pallex.prefs\""), std::string::npos) << output;
    EXPECT_TRUE(std::filesystem::is_directory(m_Data + "/MIcon.cfg/kept"));
}
