/*
 * Exercises the application object without its user interface: what its construction reads, which
 * process-wide hosts it puts in place, and what its destruction takes back. The tests on the
 * fixture first write preference or configuration files, then call MakeApp, because the
 * constructor is what picks those values up. Project services, the main window and the views are
 * replaced by small recorders or fakes, whose notes are compared with the expected calls. Much of
 * the state is global to the process, so a test that changes a global or lends the application a
 * local object undoes that before it ends. A few tests need no application and check plain
 * functions against tables of worked values.
 */
#include "app/App_Plx.h"

#include "RenderDevices/LowLevel2/PathMapHost.h"
#include "app/AppLimits.h"
#include "app/ProgramMain.h"
#include "app/tests/FakeMainWindow.h"
#include "graph/GraphHost.h"
#include "orvel/MainWindowParts.h"
#include "orvel/ScriptValList.h"
#include "platform/ProgramFolders.h"
#include "platform/WindowServices.h"
#include "project/ProjectServices.h"
#include "script/core/MessageLayer.h"
#include "script/core/TableEntry.h"
#include "script/testing/ScopedEnv.h"
#include "script/testing/TempFolder.h"
#include "script/testing/WaitFor.h"
#include "script/util/NativePath.h"
#include "scripting/events/EventDispatcher.h"
#include "settings/base/SettingsRegistry.h"
#include "settings/base/tests/SettingsTestSupport.h"
#include "views/PaneViews.h"
#include "views/PlayerHost.h"
#include "views/layout/PlayerDisplay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

using Maps = std::vector<std::pair<std::string, std::string>>;

// Builds the preference's nested form: number keys from 1, each holding a table with From and To.
// One pair {"Media:", "/m/"} becomes { [1] = { From = "Media:", To = "/m/" } }.
ScriptVal MapTable(const Maps& maps) {
    ScriptVal table(SVT_Table);
    int index = 1;
    for (const auto& [from, to] : maps) {
        ScriptVal& entry = table.FindKey(index++);
        // The entry has to be a table before the two named keys can be put into it.
        entry = SVT_Table;
        entry.FindKey("From") = from.c_str();
        entry.FindKey("To") = to.c_str();
    }
    return table;
}

// The inverse of MapTable, read from a live store. NextKey starts from a null entry and moves it
// on until the table ends; a missing From or To comes back as empty text instead of stopping the
// walk.
Maps MapsOf(PrefsStore& prefs) {
    ScriptVal table;
    prefs.Get("PathMap.PathMap", table);
    Maps maps;
    TableEntry* entry = nullptr;
    while (table.NextKey(entry))
        maps.emplace_back(entry->GetValue().FindKeyConst("From").ToString(""),
                          entry->GetValue().FindKeyConst("To").ToString(""));
    return maps;
}

// The order counts: the fallback test compares this whole list in sequence, and the path map cases
// pick entries out of it by index.
const Maps kDefaultMaps = {
    {"Scripts:", "Profile:Scripts/Pallex/;AllData:Scripts/Pallex/;Pallex:Scripts/Pallex/"},
    {"Projects:", "AllData:Projects/"},
    {"Media:", "ProjectData:"},
};

// A fresh installation with the configuration chain read, as start-up has it before the
// application object is made.
class AppStartup : public testing::Test {
protected:
    AppStartup() { install.Start(); }
    // Configuration values are global, so without this reset the values one test reads would still
    // be there for the next.
    ~AppStartup() override { ResetConfigKeyValues(); }

    // A preference file with this path map.
    void WritePrefs(const std::string& nativePath, const Maps& maps, const char* skin = nullptr) {
        // The store is a separate one that exists just to produce the file. A failed save ends
        // this helper only, since a fatal assertion returns from the function it stands in; the
        // calling test goes on.
        PrefsStore store;
        store.Put("PathMap.PathMap", MapTable(maps));
        if (skin) store.Put("UI.Skin", skin);
        ASSERT_TRUE(store.Save(nativePath.c_str()));
    }

    // Made with its console output caught.
    std::unique_ptr<App_Plx> MakeApp() {
        // GoogleTest allows one capture of standard output at a time, so a test must not call this
        // while its own capture is running.
        testing::internal::CaptureStdout();
        auto app = std::make_unique<App_Plx>();
        console = testing::internal::GetCapturedStdout();
        return app;
    }

    ConfigInstall install;
    std::string console;
};

// Notes the calls in the order they arrive. A project is written down as the number in its
// pointer, so FakeProject(7) gives "status 7" and nothing is read through the pointer.
struct RecordingProjects : ProjectServices {
    std::vector<std::string> calls;
    void WriteRecentProjects() override { calls.push_back("recent"); }
    void WaitForSaves() override { calls.push_back("wait"); }
    void ProcessStatusChanges(PlxProject* project) override {
        calls.push_back("status " + std::to_string(reinterpret_cast<uintptr_t>(project)));
    }
    void ProjectRemoved(PlxProject* project) override {
        calls.push_back("removed " + std::to_string(reinterpret_cast<uintptr_t>(project)));
    }
};

// There is no object behind the result. It may be stored, compared or turned back into its number,
// but not dereferenced.
PlxProject* FakeProject(uintptr_t n) {
    return reinterpret_cast<PlxProject*>(n);
}

} // namespace

TEST_F(AppStartup, LockReadOnlyVariableTurnsProjectLockingOffForAnyValueButFalse) {
    const struct {
        const char* value;
        bool locking;
    } cases[] = {{nullptr, true}, {"FALSE", true}, {"false", true},
                 {"1", false},    {"yes", false},  {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        // Set before the application is made, because construction reads the variable; the scope
        // ends with each case, so no value leaks into the next one.
        ScopedEnv env("PLX_LOCK_READONLY", c.value);
        EXPECT_EQ(MakeApp()->projectLocking, c.locking);
    }
}

// Each case stores a map, lets construction repair it and reads the result back. In the third case
// the keys are 1, 2 and 3; dropping 1 leaves two entries, so count + 1 is 3, which "Plates:" still
// holds. A default written there would replace it, and the result would have four entries instead
// of five.
TEST_F(AppStartup, PathMapPreferenceLosesLegacyEntriesAndGainsTheMissingDefaults) {
    const struct {
        const char* name;
        Maps stored;
        Maps expected;
    } cases[] = {
        {"upper-case SCRIPTS: goes, Scripts: comes", {{"SCRIPTS:", "/old/"}}, kDefaultMaps},
        {"an existing Scripts: is kept",
         {{"Scripts:", "/mine/"}},
         {{"Scripts:", "/mine/"}, kDefaultMaps[1], kDefaultMaps[2]}},
        // After the removal the count names an index that is still taken: the entry there stays.
        {"no entry is overwritten after a removal",
         {{"SCRIPTS:", "/old/"}, {"Shots:", "/shots/"}, {"Plates:", "/plates/"}},
         {{"Shots:", "/shots/"}, {"Plates:", "/plates/"}, kDefaultMaps[0], kDefaultMaps[1], kDefaultMaps[2]}},
        {"only exact matches are legacy",
         {{"Media:", "/m/"}, {"media:", "/x/"}},
         {{"Media:", "/m/"}, {"media:", "/x/"}, kDefaultMaps[0], kDefaultMaps[1]}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WritePrefs(install.AllData("Pallex.prefs"), c.stored);
        auto app = MakeApp();
        Maps maps = MapsOf(app->prefs);
        // Table order is insertion order; compare as sets of entries in that order.
        EXPECT_EQ(maps.size(), c.expected.size());
        // The sizes are already compared and no expected list repeats an entry, so finding each
        // expected entry also rules out extra ones.
        for (const auto& entry : c.expected)
            EXPECT_NE(std::find(maps.begin(), maps.end(), entry), maps.end()) << entry.first;
    }
}

// The host found before construction is kept so that the last lines can prove that the destructor
// puts that same one back and clears the preference reader.
TEST_F(AppStartup, PreferencePathMapsMapThroughTheInstalledHost) {
    TempFolder scripts;
    WritePrefs(install.AllData("Pallex.prefs"), {{"Scripts:", scripts.Path() + "/"}});
    PathMapHost* before = GetPathMapHost();
    {
        auto app = MakeApp();
        EXPECT_NE(GetPathMapHost(), before);
        EXPECT_EQ(orvel::ReadBoolPreference, &App_Plx::ReadBoolPreference);
        StrBuf out;
        // The "Scripts:" prefix is replaced by the stored folder, which carries its own trailing
        // slash. The expected text goes through InternalPath because ResolvePath answers in the
        // internal path form.
        EXPECT_EQ(std::string(App_Plx::ResolvePath(out, "Scripts:tool.lua").Text()),
                  InternalPath((scripts.Path() + "/tool.lua").c_str()));
        // Starts as false so that the true checked below has to come from the preference reader.
        bool shown = false;
        EXPECT_TRUE(orvel::ReadBoolPreference("UI.ShowUserBar", &shown));
        EXPECT_TRUE(shown);
    }
    EXPECT_EQ(GetPathMapHost(), before);
    EXPECT_EQ(orvel::ReadBoolPreference, nullptr);
}

// Walks the search order from the middle outwards: first only the program folder has a file, then
// both places have one and the AllData file wins, and last neither has one, which leaves the
// built-in defaults.
TEST_F(AppStartup, PreferencesFallBackToTheProgramFolderThenToTheDefaults) {
    TempFolder program;
    char saved[kFolderTextSize];
    // The whole buffer is kept, not just its text, so that the copy at the end restores it byte
    // for byte.
    memcpy(saved, ProgramFolder, sizeof saved);
    std::string folder = InternalPath(program.Path().c_str());
    // The backslash is added only when the converted path does not already end in one.
    if (folder.back() != '\\') folder += '\\';
    snprintf(ProgramFolder, sizeof ProgramFolder, "%s", folder.c_str());

    WritePrefs(program.Path() + "/Pallex.prefs", {}, "program-skin");
    ScriptVal skin;
    MakeApp()->prefs.Get("UI.Skin", skin);
    EXPECT_STREQ(skin.ToString(""), "program-skin");

    WritePrefs(install.AllData("Pallex.prefs"), {}, "data-skin");
    MakeApp()->prefs.Get("UI.Skin", skin);
    EXPECT_STREQ(skin.ToString(""), "data-skin");

    // Both files have to go; with either one left, its skin would be found in place of "default".
    unlink((program.Path() + "/Pallex.prefs").c_str());
    unlink(install.AllData("Pallex.prefs").c_str());
    auto app = MakeApp();
    app->prefs.Get("UI.Skin", skin);
    EXPECT_STREQ(skin.ToString(""), "default");
    // Compares the lists in sequence, so this also fixes the order in which the missing defaults
    // are added.
    EXPECT_EQ(MapsOf(app->prefs), kDefaultMaps);
    // ProgramFolder is shared by the whole process; left as it is, it would name a temporary
    // folder that is removed when this test ends.
    memcpy(ProgramFolder, saved, sizeof saved);
}

TEST_F(AppStartup, ConstructionReadsTheConfigurationAndMakesTheGlobalProxyGroup) {
    // Written after the fixture has already read the configuration chain, so the values checked
    // below show that the constructor reads it again.
    WriteFile(install.Defaults(), "PROXYPATHDEPTH=7\nBUFFEREDFRAMES=40\nUSERNAME=ana\n");
    auto app = MakeApp();
    // rfind with position 0 can match only at the very start, so this asks whether the console
    // output begins with that line.
    EXPECT_EQ(console.rfind("-config-\n", 0), 0u) << console;
    EXPECT_EQ(app->bufferedFrames, 40);
    EXPECT_STREQ(UserName, "ana");
    // A fatal check, because the next line indexes the first group.
    ASSERT_EQ(app->proxyGroups.size(), 1u);
    EXPECT_EQ(app->proxyGroups[0]->name, "global");
    EXPECT_EQ(app->hubTargets[1], app.get());
    EXPECT_EQ(ThePlx, app.get());
}

// The budget is 85 percent of what remains after the 900000000 byte reserve, cut to a whole number
// and never below 200000000 in these cases. For 4 GiB: 4294967296 - 900000000 = 3394967296, and 85
// percent of that is 2885722201. A forced 2048 megabytes replaces the 16 GiB total: 2147483648 -
// 900000000 = 1247483648, giving 1060361100. With 1024 megabytes the result would be 147680550, so
// the floor applies.
TEST(AppLimits, MemoryBudgetTable) {
    constexpr int64_t GiB = 1073741824;
    const struct {
        int64_t total, forcedMegabytes, budget;
        bool forced;
    } cases[] = {
        {16 * GiB, 2048, 1060361100, true}, {16 * GiB, 0, 13837888806, false},
        {8 * GiB, 0, 6536444403, false},    {4 * GiB, 0, 2885722201, false},
        {16 * GiB, 1024, 200000000, true},  {1000000000, 0, 200000000, false},
        {500000000, 0, 200000000, false},  // below the reserve
        {1 * GiB, 2048, 200000000, false}, // the cap lies above the total
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total);
        // Starts as the opposite of the expected answer, so a function that left the flag
        // untouched would fail.
        bool forced = !c.forced;
        EXPECT_EQ(ComputeMemoryBudget(c.total, c.forcedMegabytes, 900000000, 85, &forced), c.budget);
        EXPECT_EQ(forced, c.forced);
    }
}

TEST_F(AppStartup, ApplyMemoryLimitPrintsTheForcedTotalAndTheBudget) {
    auto app = MakeApp();
    app->forcedMemoryLimit = 1; // one megabyte: below any machine's memory
    testing::internal::CaptureStdout();
    app->ApplyMemoryLimit();
    // One megabyte is 1048576 bytes, which lies below the reserve, so the second line is the floor
    // of the budget.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Forcing memory limit to 1048576\n200000000\n");
    // The field keeps the machine's real total; the forced limit does not overwrite it.
    EXPECT_GT(app->physicalMemory, 1048576);
}

// The setting 5 gives the same class as 2, so a value beyond the last step ends at High. Lower
// nice values mean a higher priority, hence the negative numbers.
TEST(AppLimits, PrioritySelectionTable) {
    const struct {
        int32_t setting;
        PriorityClass priority;
        int nice;
    } cases[] = {{0, PriorityClass::Normal, 0},
                 {1, PriorityClass::AboveNormal, -5},
                 {2, PriorityClass::High, -10},
                 {5, PriorityClass::High, -10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(SelectPriorityClass(c.setting), c.priority);
        EXPECT_EQ(PriorityNiceValue(c.priority), c.nice);
    }
}

// A change marks a notice as pending and posts it; a second change while the mark stands posts
// nothing more. When the queue runs, the notice calls the hooks, hands each project to
// ProcessStatusChanges and clears the mark, so two changes end in one hook call and one "status
// 7".
TEST_F(AppStartup, TwoMiconChangesBeforeTheQueueRunsGiveOneNotice) {
    RecordingProjects projects;
    SetProjectServices(&projects);
    auto app = MakeApp();
    app->projects = {FakeProject(7)};
    int calls = 0;
    orvel::Hook hook;
    // The target is both what the callback receives and the key by which RemoveMiconHook finds the
    // hook later.
    hook.target = &calls;
    hook.func = [](void* target, orvel::Object*, uint32_t, int32_t, void*, orvel::TagList*) -> intptr_t {
        ++*static_cast<int*>(target);
        return 0;
    };
    app->AddMiconHook(hook);

    // Without a main window nothing is posted, and nothing stays pending either.
    app->SetMiconTable("Status", ScriptVal(SVT_Table));
    EXPECT_FALSE(app->miconNoticePending);

    {
        FakeMainWindow main;
        app->SetMiconTable("Status", ScriptVal(SVT_Table));
        app->SetMiconTable("Assign", ScriptVal(SVT_Table));
        EXPECT_TRUE(app->miconNoticePending);
        // Still zero here: the hook runs from the message queue, not inside SetMiconTable.
        EXPECT_EQ(calls, 0);
        PumpMsgs();
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(app->miconNoticePending);
        EXPECT_EQ(projects.calls, (std::vector<std::string>{"status 7"}));
        EXPECT_TRUE(app->miconTables.FindKeyConst("Assign").IsTable());

        // After the removal another change goes through the queue, and the count has to stay at 1.
        app->RemoveMiconHook(&calls);
        app->SetMiconTable("Status", ScriptVal(SVT_Table));
        PumpMsgs();
        EXPECT_EQ(calls, 1);
    }
    // The fake pointer leaves the list before the application is destroyed, as there is no project
    // behind it to work on.
    app->projects.clear();
    SetProjectServices(nullptr);
}

// Without a main window the call returns 0 and drops the callback; with one it returns 1, whether
// it waits for the callback or not. Both kinds are sent from a worker thread while this thread
// handles the messages.
TEST_F(AppStartup, PostToMainWindowRunsOnTheMainThread) {
    EXPECT_EQ(App_Plx::PostToMainWindow([](void*) {}, nullptr, true), 0); // no main window
    FakeMainWindow main;
    struct Run {
        std::thread::id ranOn;
        bool ran = false;
    };
    for (bool wait : {true, false}) {
        SCOPED_TRACE(wait);
        Run run;
        // Neither of the two possible answers, so the 1 checked below must have been stored by the
        // worker.
        intptr_t result = -1;
        std::atomic<bool> returned{false};
        std::thread worker([&] {
            result = App_Plx::PostToMainWindow(
                [](void* data) {
                    auto* r = static_cast<Run*>(data);
                    r->ranOn = std::this_thread::get_id();
                    r->ran = true;
                },
                &run, wait);
            // A send returns only after the callback ran.
            if (wait) {
                EXPECT_TRUE(run.ran);
            }
            returned = true;
        });
        // This thread has to keep pumping until both flags are set. Joining at once would hang the
        // waiting case, since the worker waits for a callback that runs from this very loop. In
        // the other case the worker may finish first, and the callback still writes to run, which
        // must not go out of scope before that.
        EXPECT_TRUE(WaitFor([&] {
            PumpMsgs();
            return run.ran && returned.load();
        }));
        worker.join();
        EXPECT_EQ(result, 1);
        EXPECT_EQ(run.ranOn, std::this_thread::get_id());
    }
}

// The recent list is written and pending saves are waited for before any project goes. Removal
// then works from the back of the list: 3, 2, 1.
TEST_F(AppStartup, CloseAllProjectsRemovesTheLastFirst) {
    RecordingProjects projects;
    SetProjectServices(&projects);
    auto app = MakeApp();
    app->projects = {FakeProject(1), FakeProject(2), FakeProject(3)};
    // The middle project is the active one, so the null checked at the end does not depend on the
    // active project being first or last.
    app->activeProject = FakeProject(2);
    testing::internal::CaptureStdout();
    app->CloseAllProjects();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ".close projects\n");
    EXPECT_EQ(projects.calls,
              (std::vector<std::string>{"recent", "wait", "removed 3", "removed 2", "removed 1"}));
    EXPECT_TRUE(app->projects.empty());
    EXPECT_EQ(app->activeProject, nullptr);

    // With no project open the recent list and the wait for saves still happen, but the console
    // line is left out.
    projects.calls.clear();
    testing::internal::CaptureStdout();
    app->CloseAllProjects();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(projects.calls, (std::vector<std::string>{"recent", "wait"}));
    SetProjectServices(nullptr);
}

// The input has the form of the compiler's __DATE__, which pads a one-digit day with a space: "Jan
// 5 2014" has to become "2014.01.05", with zeros in place of the padding.
TEST(ProgramMain, VersionBuildTextOfTheCompilerDate) {
    const struct {
        const char* date;
        const char* text;
    } cases[] = {{"Jan  5 2014", "2014.01.05"}, {"Dec 13 2013", "2013.12.13"}, {"Sep 30 2026", "2026.09.30"}};
    for (const auto& c : cases) {
        char text[40];
        FormatVersionBuildText(c.date, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.date;
    }
    // The build date text keeps the date as given, unlike the reordered form above.
    BuildVersionTexts("Jan  5 2014");
    EXPECT_STREQ(VersionText, "Pallex 3.2");
    EXPECT_STREQ(BuildDateText, "Jan  5 2014");
}

TEST(ProgramMain, CrashInfoLinesEndInCarriageReturnLineFeed) {
    TempFolder folder;
    const std::string path = folder.Path() + "/crash.txt";
    // The first line of the report is made from these texts, so they have to be built before it is
    // written.
    BuildVersionTexts("Dec 13 2013");
    const int file = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    WriteCrashInfo(file, nullptr);
    close(file);
    const std::string text = ReadText(path);
    EXPECT_EQ(text.rfind("Pallex 3.2 build Dec 13 2013\r\n", 0), 0u) << text;
    size_t lines = 0;
    // Steps from one line feed to the next and looks at the character before it; the count then
    // fixes the length of the report at 13 lines.
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
        EXPECT_EQ(text[at - 1], '\r');
        ++lines;
    }
    EXPECT_EQ(lines, 13u);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text.find("\tPhysical Total: "), std::string::npos);
    EXPECT_NE(text.find("\tPeakPagefileUsage: "), std::string::npos);
    // The comma is part of the pattern, so only a total of exactly zero matches, not a number that
    // merely starts with 0.
    EXPECT_EQ(text.find("\tPhysical Total: 0,"), std::string::npos);
}

// One status entry is put into the tables by hand and both files are read back as text. No
// preference file was written beforehand, so the "ProjectData:" found in the saved one comes from
// the default "Media:" mapping that construction added.
TEST_F(AppStartup, SaveMiconAndPrefsWritesBothValueFiles) {
    auto app = MakeApp();
    ScriptVal status(SVT_Table);
    ScriptVal& approved = status.FindKey(1);
    approved = SVT_Table;
    approved.FindKey("Name") = "Approved";
    app->miconTables = SVT_Table;
    app->miconTables.FindKey("Status") = status;
    app->SaveMiconAndPrefs();
    const std::string micon = ReadText(install.AllData("MIcon.cfg"));
    EXPECT_NE(micon.find("<orvelPallex>"), std::string::npos) << micon;
    EXPECT_NE(micon.find("<Micon>"), std::string::npos) << micon;
    EXPECT_NE(micon.find("Approved"), std::string::npos) << micon;
    const std::string prefs = ReadText(install.AllData("Pallex.prefs"));
    EXPECT_NE(prefs.find("<Preferences>"), std::string::npos) << prefs;
    EXPECT_NE(prefs.find("ProjectData:"), std::string::npos) << prefs;
}

// Without an active project the answer is no and AllowChanges is not reached. Otherwise its answer
// is passed on: yes for project 7, no for project 8.
TEST_F(AppStartup, TheToolkitAsksTheActiveProjectBeforeAnEdit) {
    struct AskedProjects : ProjectServices {
        PlxProject* active = nullptr;
        std::vector<bool> asked;
        PlxProject* ActiveProject() override { return active; }
        bool AllowChanges(PlxProject* project, bool showMessage) override {
            asked.push_back(showMessage);
            return project == FakeProject(7);
        }
    } projects;
    SetProjectServices(&projects);
    {
        auto app = MakeApp();
        // No project open: refused without asking.
        EXPECT_FALSE(orvel::AskActiveProjectAllowsChanges(true));
        EXPECT_TRUE(projects.asked.empty());
        projects.active = FakeProject(7);
        EXPECT_TRUE(orvel::AskActiveProjectAllowsChanges(true));
        projects.active = FakeProject(8);
        EXPECT_FALSE(orvel::AskActiveProjectAllowsChanges(false));
        // Two entries for three questions: the refusal without a project left none, and the
        // showMessage argument arrived unchanged in the other two.
        EXPECT_EQ(projects.asked, (std::vector<bool>{true, false}));
    }
    SetProjectServices(nullptr);
}

// The application is the player's host from its construction to its destruction.
TEST_F(AppStartup, TheApplicationIsThePlayersHostWhileItLives) {
    WriteFile(install.Defaults(), "BUFFEREDFRAMES=40\nPREBUFFERING=off\n");
    // Has to be set before the application is made, as the display flag is checked right after
    // construction.
    SetSettingBool(1, "QUADSTEREO", true);
    {
        auto app = MakeApp();
        EXPECT_EQ(ThePlayerHost().Config(), app.get());
        EXPECT_EQ(PlayerBufferedFrames(), 40);
        EXPECT_FALSE(PlayerPreBufferingOn());
        EXPECT_TRUE(ThePlayerDisplay().quadStereoEnabled);
        // The sound is off without a player view, and follows the player's flag with one.
        EXPECT_TRUE(ThePlayerHost().IsMuted());
        View_Player player;
        app->playerView = &player;
        EXPECT_FALSE(ThePlayerHost().IsMuted());
        ThePlayerHost().ToggleMute();
        EXPECT_TRUE(player.muted);
        EXPECT_TRUE(ThePlayerHost().IsMuted());
        // The player is declared after the application and so is destroyed first; the pointer is
        // cleared so the application does not keep the address of a dead view.
        app->playerView = nullptr;
        // The player reads the application's hidden controls (F3, "Hide Controls").
        EXPECT_FALSE(ThePlayerHost().ControlsHidden());
        app->ToggleControls();
        EXPECT_TRUE(ThePlayerHost().ControlsHidden());
        app->ToggleControls();
        EXPECT_FALSE(ThePlayerHost().ControlsHidden());
        // The viewers' info reads the user's custom fields from the MIcon tables.
        ASSERT_TRUE(app->miconTables.FromText("{ Custom = { { Name = 'Shot', Metadata = 'File.shot' } } }",
                                              nullptr, nullptr, 1));
        // The text is copied out during the callback, so it can be compared after CustomFields has
        // returned.
        std::string seen;
        ThePlayerHost().CustomFields([&](const ScriptVal& custom) {
            seen = custom.FindKeyConst(1.0).FindKeyConst("Name").ToString("(none)");
        });
        EXPECT_EQ(seen, "Shot");
    }
    EXPECT_FALSE(ThePlayerHost().ControlsHidden());
    SetSettingBool(1, "QUADSTEREO", false);
    // With the application gone the player falls back to its own values: no configuration, 12
    // buffered frames instead of 40, and pre-buffering on although the file said off.
    EXPECT_EQ(ThePlayerHost().Config(), nullptr);
    EXPECT_EQ(PlayerBufferedFrames(), 12);
    EXPECT_TRUE(PlayerPreBufferingOn());
    // The display object outlives the application and keeps the flag, so it is cleared by hand for
    // the tests that follow.
    ThePlayerDisplay().quadStereoEnabled = false;
}

// The timeline graph posts through the application from its construction to its destruction, and
// sees status bit 0 as a project file loading.
TEST_F(AppStartup, GraphHostPostsThroughTheApplication) {
    EXPECT_FALSE(AppHost().ProjectLoading());
    {
        auto app = MakeApp();
        app->eventDispatcher = new orvel::EventDispatcher();
        // The test takes its own reference and gives it back below, then clears the pointer, so
        // the application's destructor finds no dispatcher to release.
        app->eventDispatcher->IncRef();
        EXPECT_FALSE(AppHost().ProjectLoading());
        app->flags |= 1;
        EXPECT_TRUE(AppHost().ProjectLoading());
        app->flags &= ~1u;
        AppHost().PostAction(0, "New", app.get());
        EXPECT_EQ(app->eventDispatcher->PendingCount(), 1u);
        // With 12 as its first argument this post adds nothing: the pending count stays at 1.
        AppHost().PostAction(12, "New", app.get());
        EXPECT_EQ(app->eventDispatcher->PendingCount(), 1u);
        app->eventDispatcher->DecRef();
        app->eventDispatcher = nullptr;
    }
    // Gone with the application: the do-nothing host again.
    AppHost().PostAction(0, "New", nullptr);
    EXPECT_FALSE(AppHost().ProjectLoading());
    AppHost().MarkCutViewRebuild();
}

// The timeline's rebuild mark reaches the cut view when there is one.
TEST_F(AppStartup, GraphHostMarksTheCutViewForRebuild) {
    // Stands in for the real cut view and only counts the marks, so the test sees whether the call
    // arrived.
    struct CountingCut : View_Cut {
        void MarkRebuild() override { ++marks; }
        int marks = 0;
    };
    auto app = MakeApp();
    AppHost().MarkCutViewRebuild(); // no cut view: nothing happens
    CountingCut cut;
    app->cutView = &cut;
    AppHost().MarkCutViewRebuild();
    EXPECT_EQ(cut.marks, 1);
    // The local view is destroyed before the application, so its address must not stay behind.
    app->cutView = nullptr;
}

// The first refresh comes before a cut view is set and must vanish without being kept for later.
// The final comparison covers the whole list, so {3, 1} alone shows that the pair {1, 2} was not
// delivered afterwards.
TEST_F(AppStartup, GraphHostRefreshesCutThumbnailsAndKnowsThePlayer) {
    struct ThumbCut : View_Cut {
        void RefreshThumb(int32_t clip, int32_t version) override { thumbs.push_back({clip, version}); }
        std::vector<std::pair<int32_t, int32_t>> thumbs;
    };
    auto app = MakeApp();
    EXPECT_FALSE(AppHost().HasCutView());
    AppHost().RefreshCutThumb(1, 2); // no cut view: nothing happens
    EXPECT_FALSE(AppHost().PlayerViewShown());
    ThumbCut cut;
    app->cutView = &cut;
    EXPECT_TRUE(AppHost().HasCutView());
    AppHost().RefreshCutThumb(3, 1);
    EXPECT_EQ(cut.thumbs, (std::vector<std::pair<int32_t, int32_t>>{{3, 1}}));
    app->cutView = nullptr;
}
