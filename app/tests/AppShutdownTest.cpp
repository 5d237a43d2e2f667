// Opening the user interface without a window and the shutdown's order, with the neighbouring
// services recorded: the MIcon tables' normalisation, a read test that opens nothing, and the
// shutdown's saves, pauses and releases.
#include "app/App_Plx.h"
#include "app/AppServiceHooks.h"
#include "app/HubLink.h"

#include "orvel/base/ClassDef.h"
#include "orvel/base/ScriptValXml.h"
#include "platform/ProgramFolders.h"
#include "project/ProjectServices.h"
#include "settings/base/tests/SettingsTestSupport.h"
#include "views/ReviewToolServices.h"
#include "views/PaneViews.h"
#include "views/player/View_Player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The text form of the value at a dotted path: "nil", "table", the text or the number.
std::string At(const ScriptVal& value, const char* path) {
    // A path that leads nowhere and a key that holds nil give the same answer, so a test can
    // expect "nil" for an entry that was moved away.
    const ScriptVal* found = value.FindKeyNestConst(path);
    if (!found || found->IsNil()) return "nil";
    if (found->IsTable()) return "table";
    if (found->IsString()) return found->ToString("");
    // Whatever is neither nil, table nor text is read as a number and cut to an int, so Color = 3
    // comes back as "3" and a fraction would be lost.
    return std::to_string(int(found->ToNumber()));
}

// Every call of the shutdown's neighbours, in order.
std::vector<std::string>& Calls() {
    // One list serves all the recorders, so calls to different services can be compared in a
    // single order. It lives as long as the program, which is why the fixture empties it for each
    // test.
    static std::vector<std::string> calls;
    return calls;
}

// Each override only adds a line to the shared list and does none of the real work. No project is
// ever dereferenced here, which lets a test pass made-up pointers.
struct RecordingServices : ProjectServices {
    void WriteRecentProjects() override { Calls().push_back("write recent projects"); }
    void WaitForSaves() override { Calls().push_back("wait for saves"); }
    void ProjectRemoved(PlxProject* project) override {
        // The pointer's value is written as a decimal number, so the made-up project at address 2
        // is logged as "removed 2".
        Calls().push_back("removed " + std::to_string(reinterpret_cast<uintptr_t>(project)));
    }
    void ReadRecentList() override { Calls().push_back("read recent list"); }
    void WriteRecentList() override { Calls().push_back("write recent list"); }
    void FreeRecentList() override { Calls().push_back("free recent list"); }
    void StopWatcher() override { Calls().push_back("stop watcher"); }
    void FreeSharedTexts() override { Calls().push_back("free texts"); }
};

// Content views that say when they release what they loaded.
struct RecordingCut : View_Cut {
    void Unload() override { Calls().push_back("unload cut"); }
};
struct RecordingPlayer : View_Player {
    void Unload() override { Calls().push_back("unload player"); }
};

struct RecordingTools : ReviewToolServices {
    void DeleteMenuBarTool() override { Calls().push_back("menu bar tool"); }
    void FreeMouseItems() override { Calls().push_back("free carried items"); }
    void DeleteGlobalTools() override { Calls().push_back("global tools"); }
};

// A class whose start-up and exit hooks are counted.
orvel::ClassDef g_CountedClass = [] {
    // No hook is set here. The read test installs its counting hook for its own duration and takes
    // it out again at its end.
    orvel::ClassDef definition("test.counted", "Counted", "Counted");
    return definition;
}();

// Puts the recorders in place of the process-wide services for one test and takes them out
// afterwards. The app is a local of the test body, so it is destroyed while the recorders are
// still installed.
class AppLifecycle : public testing::Test {
protected:
    AppLifecycle() {
        install.Start();
        // Entries of an earlier test are still in the list at this point. The tests compare the
        // list from its start, so leftovers would make them fail.
        Calls().clear();
        SetProjectServices(&services);
        AppServiceHooks& hooks = ServiceHooks();
        hooks.startMovieServerClient = [] { Calls().push_back("movie server start"); };
        hooks.releaseMovieServerClient = [] { Calls().push_back("movie server release"); };
        hooks.initMetaSources = [] { Calls().push_back("metadata start"); };
        hooks.stopMetaSources = [] { Calls().push_back("metadata stop"); };
        hooks.startMailThread = [] { Calls().push_back("mail start"); };
        hooks.stopMailThread = [] { Calls().push_back("mail stop"); };
        SetReviewToolServices(&tools);
        // The read test points this global at its own switches, so the earlier value is kept and
        // put back by the destructor.
        m_CommandLine = CommandLine;
    }
    // This body runs before the members are destroyed, so the pointers to the services and tools
    // are withdrawn while both objects still exist. Assigning a default AppServiceHooks drops all
    // the recording hooks at once.
    ~AppLifecycle() override {
        CommandLine = m_CommandLine;
        ServiceHooks() = AppServiceHooks();
        SetProjectServices(nullptr);
        SetReviewToolServices(nullptr);
        ResetSettingsState();
    }

    std::unique_ptr<App_Plx> MakeApp() {
        // What construction prints is caught and thrown away, which keeps it out of the text a
        // test examines later. GoogleTest allows one stdout capture at a time, so call this before
        // starting another.
        testing::internal::CaptureStdout();
        auto app = std::make_unique<App_Plx>();
        testing::internal::GetCapturedStdout();
        return app;
    }

    ConfigInstall install;
    RecordingServices services;
    RecordingTools tools;

private:
    const char* m_CommandLine = nullptr;
};

} // namespace

TEST(MiconTables, NormalisationMakesTheTablesAndConvertsOlderEntries) {
    const struct {
        const char* input; // a Lua expression; "nil" for a missing file
        std::vector<std::pair<const char*, std::string>> expected;
    } cases[] = {
        {"nil",
         {{"Status", "table"},
          {"Assign", "table"},
          {"Custom", "table"},
          {"Filter", "table"},
          {"Metadata.Clip", "table"},
          {"Metadata.File", "table"}}},
        // An older entry moves its text to "Name" and keeps its other keys; an entry with only
        // "Name" and one whose element 1 is no text stay as they are.
        {"{ Status = { { 'Done', Color = 3 }, { Name = 'Open' }, { 7 } }, Assign = 'x', Metadata = { Clip = "
         "{ "
         "{ 'Shot' } } } }",
         {{"Status.1.Name", "Done"},
          {"Status.1.1", "nil"},
          {"Status.1.Color", "3"},
          {"Status.2.Name", "Open"},
          {"Status.3.1", "7"},
          {"Status.3.Name", "nil"},
          {"Assign", "table"},
          {"Metadata.Clip.1.Name", "Shot"},
          {"Metadata.Clip.1.1", "nil"},
          {"Metadata.File", "table"},
          {"Custom", "table"}}},
        {"{ Metadata = 'broken', Filter = { 'loose text', { 'Blue' } } }",
         {{"Metadata.Clip", "table"},
          {"Metadata.File", "table"},
          {"Filter.1", "loose text"},
          {"Filter.2.Name", "Blue"}}},
        {"{ Custom = { { 'A' }, { 'B' } }, Metadata = { File = { { 'Size', Key = 'size' } } } }",
         {{"Custom.1.Name", "A"},
          {"Custom.2.Name", "B"},
          {"Metadata.File.1.Name", "Size"},
          {"Metadata.File.1.Key", "size"},
          {"Metadata.Clip", "table"}}},
    };
    // Each case starts from a new value, so no table made for one input can satisfy the next.
    for (const auto& c : cases) {
        ScriptVal tables;
        char error[256] = "";
        // The "nil" case is not parsed at all: the first half of the condition is true and the
        // value stays as constructed. Any other input must parse, or the test stops with the
        // parser's message.
        ASSERT_TRUE(std::string(c.input) == "nil" || tables.FromText(c.input, nullptr, error, sizeof error))
            << c.input << ": " << error;
        // Works in place. For example { 'Done', Color = 3 } becomes { Name = 'Done', Color = 3 },
        // so Status.1.1 then reads "nil". Text where a table belongs, such as Assign = 'x' or
        // Metadata = 'broken', gives way to a table, while loose text inside a list, as in
        // Filter.1, stays.
        App_Plx::NormaliseMiconTables(tables);
        ASSERT_TRUE(tables.IsTable());
        for (const auto& [path, value] : c.expected)
            EXPECT_EQ(At(tables, path), value) << c.input << " at " << path;
    }
}

TEST_F(AppLifecycle, ReadTestOpensNothingAndSkipsTheClassHooks) {
    ScriptVal micon;
    // The entry is in the older form on purpose: finding "Old" under Status.1.Name later shows
    // that the file was both read and normalised.
    ASSERT_TRUE(micon.FromText("{ Status = { { 'Old' } } }", nullptr, nullptr, 1));
    ASSERT_TRUE(orvel::SaveScriptValXml(micon, "AllData:MIcon.cfg", "Micon"));
    int inits = 0;
    // The hook's lambda captures nothing, so it reaches the local counter through this static
    // pointer.
    static int* s_Inits = nullptr;
    s_Inits = &inits;
    g_CountedClass.initHook = [](orvel::ClassDef*) {
        ++*s_Inits;
        return true;
    };

    auto app = MakeApp();
    const int32_t wait = App_Plx::ReadTestWaitMs;
    // Removes the read test's wait so the test runs quickly. The setting is static and outlives
    // the app, so the old value is restored at the end.
    App_Plx::ReadTestWaitMs = 0;
    // Two spellings of the switch, in lower and upper case, must behave alike. Both passes use the
    // same app and the same counter, so the second also shows that the first left nothing open.
    for (const char* line : {"/rtest=/data/frames", "/RDTEST=/data/frames"}) {
        CommandLine = line;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        app->StartUI();
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string console = testing::internal::GetCapturedStdout();
        // The console shows the folder with backslashes, while the error text below keeps the
        // slashes as they were given.
        EXPECT_NE(console.find("Scanning folder '\\data\\frames'\nFiles found 0\nNo files to scan\n"),
                  std::string::npos)
            << console;
        // The folder does not exist: the user is told.
        EXPECT_NE(err.find("ERROR: the folder \"/data/frames\" given for the read test is missing"),
                  std::string::npos)
            << line << ": " << err;
        EXPECT_TRUE(app->windows.empty()) << line;
        EXPECT_EQ(app->hubMode, 0) << line;
        EXPECT_EQ(app->echo, 1) << line;
        EXPECT_EQ(inits, 0) << line;
        // The MIcon tables came from the file, normalised.
        EXPECT_EQ(At(app->miconTables, "Status.1.Name"), "Old") << line;
        EXPECT_EQ(At(app->miconTables, "Metadata.File"), "table") << line;
    }
    // One entry for each pass: the movie server client is still started, but the metadata sources,
    // the mail thread and the reading of the recent list are not reached.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"movie server start", "movie server start"}));
    // The hook writes through a pointer to this test's local counter, so it must be gone before
    // the function returns.
    g_CountedClass.initHook = nullptr;
    App_Plx::ReadTestWaitMs = wait;
}

TEST_F(AppLifecycle, ShutdownWithoutProjectsOrWindowsGoesThroughEveryStep) {
    auto app = MakeApp();
    app->miconTables = SVT_Table;
    // An empty Status table gives the saved file a recognisable first child, the <Status/> looked
    // for below.
    app->miconTables.FindKey("Status") = SVT_Table;
    app->scriptMenu.push_back({"Render", "Scripts:Render.lua"});
    app->cutView = new RecordingCut;
    app->playerView = new RecordingPlayer;
    testing::internal::CaptureStdout();
    // A steady clock is not moved by changes of the system time. Only a lower bound is checked, so
    // a slow machine cannot fail the test.
    const auto start = std::chrono::steady_clock::now();
    app->Shutdown();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const std::string console = testing::internal::GetCapturedStdout();

    // With no project open, the step is not even announced.
    EXPECT_EQ(console.find(".close projects"), std::string::npos) << console;
    EXPECT_NE(console.find(".close renderlibs\n"), std::string::npos) << console;
    // The whole list is compared, so an extra, missing or swapped call fails. The saves come
    // first, the views unload before the watcher stops, and the shared texts are freed last.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"write recent projects", "wait for saves",
                                                 "write recent list", "free recent list", "menu bar tool",
                                                 "free carried items", "unload cut", "unload player",
                                                 "stop watcher", "mail stop", "metadata stop",
                                                 "movie server release", "global tools", "free texts"}));
    // Both pauses.
    EXPECT_GE(elapsed, std::chrono::milliseconds(240));
    EXPECT_NE(ReadText(install.AllData("MIcon.cfg")).find("<orvelPallex>\n  <Micon>\n    <Status/>"),
              std::string::npos)
        << ReadText(install.AllData("MIcon.cfg"));
    EXPECT_NE(ReadText(install.AllData("Pallex.prefs")).find("<Preferences>"), std::string::npos);
    // The entry added above makes this a real check that the menu was cleared.
    EXPECT_TRUE(app->scriptMenu.empty());
    EXPECT_TRUE(app->proxyGroups.empty());
    EXPECT_TRUE(app->cachePath.IsEmpty());
}

TEST_F(AppLifecycle, ShutdownClosesOpenProjectsLastFirstBeforeTheRecentListIsWritten) {
    auto app = MakeApp();
    // These pointers are plain numbers that make the order visible. The test holds only while
    // shutdown passes them on without dereferencing them.
    app->projects = {reinterpret_cast<PlxProject*>(1), reinterpret_cast<PlxProject*>(2)};
    app->activeProject = app->projects[0];
    testing::internal::CaptureStdout();
    // Created under a capture of its own, so anything the constructor prints stays out of the
    // shutdown text examined below.
    app->hubClient = new ZAZO(); // connected or not, shutdown deletes it
    testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    app->Shutdown();
    const std::string console = testing::internal::GetCapturedStdout();

    // If the projects line were missing, find would return npos, the largest value, and the
    // comparison would fail as well.
    EXPECT_LT(console.find(".close projects\n"), console.find(".close renderlibs\n")) << console;
    // Six entries cover the two opening saves, the two removals and the two recent list calls.
    // Project 2 stands last in the vector and so is removed first. At least six calls must have
    // been recorded for this range to be valid.
    const std::vector<std::string> first(Calls().begin(), Calls().begin() + 6);
    EXPECT_EQ(first, (std::vector<std::string>{"write recent projects", "wait for saves", "removed 2",
                                               "removed 1", "write recent list", "free recent list"}));
    EXPECT_TRUE(app->projects.empty());
    EXPECT_EQ(app->activeProject, nullptr);
    EXPECT_EQ(app->hubClient, nullptr);
}

// Saves at exit that cannot write (here a folder stands where each file goes, as a full disk or
// a lost mount would refuse them) are reported on the log and standard error, naming the file;
// shutdown goes on and the old contents stay.
TEST_F(AppLifecycle, FailedSavesAtExitAreReportedOnStandardError) {
    auto app = MakeApp();
    // The inner folder keeps the blocking one from being empty, so a plain remove or a rename over
    // it fails too.
    std::filesystem::create_directories(install.AllData("MIcon.cfg/kept"));
    std::filesystem::create_directories(install.AllData("Pallex.prefs/kept"));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    app->Shutdown();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string console = testing::internal::GetCapturedStdout();
    for (const char* file : {"MIcon.cfg", "Pallex.prefs"}) {
        // The text is matched up to the file name only, so whatever follows it may change freely.
        EXPECT_NE(err.find(std::string("ERROR: cannot save \"AllData:") + file), std::string::npos) << err;
        EXPECT_NE(console.find(std::string("ERROR: cannot save \"AllData:") + file), std::string::npos)
            << console;
        // The inner folder stands for the old contents: it must survive the failed save.
        EXPECT_TRUE(std::filesystem::is_directory(install.AllData(std::string(file) + "/kept")));
    }
    // The same call ends the undisturbed shutdown, so neither failed save cut the sequence short.
    EXPECT_EQ(Calls().back(), "free texts") << "shutdown went on to its end";
}
