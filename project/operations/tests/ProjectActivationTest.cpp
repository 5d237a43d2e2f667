// Project activation, loading subs into the views, and the sub, farm and script-menu operations,
// on real projects built through the model, with their texts run through the application's runs
// against the real Lua tables. The views, the review tools (dialog box, carried items, farm) and
// the player host are recording fakes that write into one event list; the main window is a
// window record that is never opened.
#include "app/App_Plx.h"
#include "app/Languages.h"
#include "graph/ClipOperations.h"
#include "graph/GraphLib.h"
#include "graph/NodeKinds.h"
#include "graph/RenderLib.h"
#include "graph/TrackNodes.h"
#include "graph/Tracks.h"
#include "media/cache/base/FileCache.h"
#include "media/items/ThumbItem.h"
#include "media/movies/MovieFlags.h"
#include "orvel/MainWindowParts.h"
#include "views/timeline/PlayerControls.h"
#include "views/timeline/TrackView.h"
#include "orvel/VirtualSlider.h"
#include "orvel/base/TagList.h"
#include "platform/Window.h"
#include "project/EditHistory.h"
#include "project/EditScripts.h"
#include "project/GraphServices.h"
#include "project/ProjectServices.h"
#include "project/document/ItemScript.h"
#include "project/document/PlxProject.h"
#include "project/document/ProjectLoader.h"
#include "project/document/ProjectWatcher.h"
#include "project/document/RecentProjects.h"
#include "project/document/tests/ModelDumpTestSupport.h"
#include "project/document/tests/ProjectTestSupport.h"
#include "project/operations/ProjectOps.h"
#include "project/operations/tests/VersionLooksTestSupport.h"
#include "render/TrackPlaylist.h"
#include "script/testing/TempFolder.h"
#include "scripting/ScriptRunners.h"
#include "scripting/luaapi/LuaApp.h"
#include "settings/ProxyGroup.h"
#include "settings/base/SettingsRegistry.h"
#include "views/PaneViews.h"
#include "views/player/View_Player.h"
#include "views/PlayerHost.h"
#include "views/ReviewToolServices.h"
#include "views/layout/PlayerLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// One list shared by the fakes, the listener and the noting runner, so the order of calls across
// different objects can be compared. It outlives each test, which is why the fixture's constructor
// clears it, and tests clear it again between their steps.
std::vector<std::string>& Events() {
    static std::vector<std::string> events;
    return events;
}

// The services hand items over as void pointers, and the static cast back is only right for a
// pointer that was a Thumb_Item pointer when it was converted. A null item and an item without a
// name both give "-".
std::string ActivationItemName(const void* item) {
    auto* media = static_cast<const Thumb_Item*>(item);
    return media && media->Name() ? media->Name() : "-";
}

// A track has no name of its own; the name sits on its graph node. A null track or a track without
// a node gives "-".
std::string ActivationTrackName(const void* track) {
    auto* node = static_cast<const _TrackM*>(track);
    return node && node->node ? node->node->name : "-";
}

// Writes each call as one line of text and answers lookups for a single item, gridItem. With
// gridItem set to a sub named Reel, the slot 5, clip 1 and version 2 given here come back in the
// farm test as "Reel 5 1 2".
struct RecordingCut : View_Cut {
    void LoadSub(void* sub) override {
        loaded = sub;
        Events().push_back("cut:LoadSub " + ActivationItemName(sub));
    }
    void ShowTrack(void* track) override {
        Events().push_back("cut:ShowTrack " + ActivationTrackName(track));
    }
    // The three names are joined with slashes, so a playlist of track Main in sub Reel is noted as
    // "cut:StartPlayPath Reel/Main/" and the playlist's own name.
    void StartPlayPath(_trackPlaylist* playlist) override {
        Events().push_back("cut:StartPlayPath " + playlist->subName + "/" + playlist->trackName + "/" +
                           playlist->name);
    }
    void ClearPlayPath() override { Events().push_back("cut:ClearPlayPath"); }
    void Reload(int32_t mode) override { Events().push_back("cut:Reload " + std::to_string(mode)); }
    void Unload() override { Events().push_back("cut:Unload"); }
    // Gives back what LoadSub was last handed, or what a test stored in the field. Unload only
    // notes itself and leaves the field alone, so the answer can be a sub that was unloaded
    // before.
    void* GetSubItem() override { return loaded; }
    int32_t FindItemSlot(void* item) const override { return item && item == gridItem ? 5 : -1; }
    bool FindGridItem(const Thumb_Item* item, int32_t* clip, int32_t* version) override {
        // When the item is not in the grid the two outputs stay unwritten, so a caller may read
        // them only after a true answer.
        if (!item || item != gridItem) return false;
        *clip = 1;
        *version = 2;
        return true;
    }
    // Neither pointer owns its item. A test that sets one must keep the item alive for as long as
    // the code under test may ask for it.
    void* loaded = nullptr;
    Thumb_Item* gridItem = nullptr;
};

struct RecordingPlayer : View_Player {
    void Rebuild() override { Events().push_back("player:Rebuild"); }
    // The suffix " told" keeps the second argument visible in the event, so a test also sees
    // whether the seek was to be passed on.
    void SeekFrame(int32_t frame, bool tell) override {
        Events().push_back("player:SeekFrame " + std::to_string(frame) + (tell ? " told" : ""));
    }
    void ShowReference(void* playlist) override {
        Events().push_back("player:ShowReference " + static_cast<_trackPlaylist*>(playlist)->name);
    }
    void Reload(int32_t mode) override { Events().push_back("player:Reload " + std::to_string(mode)); }
    void Unload() override { Events().push_back("player:Unload"); }
};

struct RecordingTools : ReviewToolServices {
    void ClearMouseItems() override { Events().push_back("tools:ClearMouseItems"); }
    void AddMouseItem(void* item) override {
        Events().push_back("tools:AddMouseItem " + ActivationItemName(item));
    }
    void MarkMouseBatch() override { Events().push_back("tools:MarkMouseBatch"); }
    // No dialog opens. The request is kept in box, and a test plays the user's "Continue" by
    // calling the request's continueWith on it; dropping box stands for closing the dialog.
    void ShowReloadBox(brelView* over, std::shared_ptr<ReloadRequest> request) override {
        Events().push_back(std::string("tools:ShowReloadBox ") + (over ? "over" : "none"));
        box = std::move(request);
    }
    bool OpenFarmTool(brelView* over) override {
        Events().push_back(std::string("tools:OpenFarmTool ") + (over ? "over" : "none"));
        return true;
    }
    // Slot, clip and version are written out after the item's name, so a test can tell that the
    // numbers the cut view answered arrive here in the right order.
    bool SubmitCompsToFarm(View_Cut*, void* item, int32_t slot, int32_t clip, int32_t version) override {
        Events().push_back("tools:SubmitCompsToFarm " + ActivationItemName(item) + " " +
                           std::to_string(slot) + " " + std::to_string(clip) + " " + std::to_string(version));
        return true;
    }
    std::shared_ptr<ReloadRequest> box;
};

struct RecordingHost : PlayerHost {
    void SetMainLayout(Window*, int32_t mode) override {
        Events().push_back("layout " + std::to_string(mode));
    }
    int32_t ShownVersion(void*) override { return shownVersion; }
    // The version the viewer is said to show. A test changes it to see the media frame follow
    // another version of the same clip.
    int32_t shownVersion = 0;
};

struct RecordingProjects : ProjectServices {};

// Turns an application message into text such as "listen 60020000 old=Old new=-". The message is
// in hexadecimal, and a tag that is absent or null is written as "-", which is how the tests tell
// the leaving call from the arriving one.
intptr_t ActivationListener(void*, orvel::Object*, uint32_t message, int32_t, void*, orvel::TagList* tags) {
    auto name = [&](uint32_t tag) {
        auto* project = static_cast<PlxProject*>(tags ? tags->GetPtr(tag, nullptr) : nullptr);
        return project ? project->Name : std::string("-");
    };
    // The text is cut at 127 characters by snprintf, so a very long project name would lose its
    // end in the event.
    char text[128];
    std::snprintf(text, sizeof text, "listen %x old=%s new=%s", message, name(kActiveProjectOldTag).c_str(),
                  name(kActiveProjectNewTag).c_str());
    Events().push_back(text);
    return 0;
}

// Lua runs as the application's runner makes them, with the worker runs only noted.
struct NotingRunner : LanguageRunner {
    // The Run calls go on to the real runner, because the operations change the model through the
    // Lua texts they run. The Start calls are only noted, so no script file has to exist. The
    // wrapper does not own the real runner, and whoever installs it must put the real one back.
    explicit NotingRunner(LanguageRunner* real) : real(real) {}
    bool RunString(const char* text, bool undo) override { return real->RunString(text, undo); }
    bool RunFile(const char* path, bool undo) override { return real->RunFile(path, undo); }
    void StartString(const char* text, bool undo, DebugState*) override {
        Events().push_back(std::string("start text ") + text);
    }
    void StartFile(const char* path, bool undo, DebugState*) override {
        Events().push_back(std::string("start file ") + path + (undo ? " undo" : ""));
    }
    LanguageRunner* real;
};

// A frame cache without threads, read back through its own queries.
struct QuietCache : FileCache {};

// Builds an application with an engine, a main window record and the recording fakes in place of
// the views and services. A test opens projects, runs an operation inside Quiet and then reads
// Events, console and echoed. Projects come from two sides: those made by Open are listed in made,
// while those the code under test opens are found only in the application's list, and the
// destructor treats the two differently.
class ActivationTest : public ProjectFixture {
protected:
    ActivationTest() {
        Events().clear();
        SetProjectWatcherManual(true);
        // Google Test allows one stdout capture at a time, so this one must end before the test
        // body, whose Quiet calls start their own.
        testing::internal::CaptureStdout();
        engine = new RenderLib("sys/", 0);
        // The application's list holds a plain pointer and the fixture owns the engine, so the
        // destructor empties the list before it deletes the engine.
        app->renderLibs.push_back(engine);
        mainWindow = std::make_unique<Window>(nullptr, nullptr);
        mainWindow->SetTitle("pallex");
        app->windows.push_back(mainWindow.get());
        app->cutView = &cut;
        app->playerView = &player;
        app->trackView = orvel::NewTrackView();
        // Paired with the DecRef in the destructor; the track view is the one view here that is a
        // real object and not a recorder.
        app->trackView->IncRef();
        SetReviewToolServices(&tools);
        SetPlayerHost(&host);
        // The hook's target is the fixture itself, and the same pointer is the key with which the
        // destructor unregisters it.
        app->RegisterView(orvel::Hook{this, ActivationListener, 0, nullptr});
        // A static of the application, so it holds for later tests too: it is 0 here to spare the
        // wait and goes back to 1000 in the destructor.
        App_Plx::DetachChatPauseMs = 0;
        testing::internal::GetCapturedStdout();
    }
    // The recorders are members of this class and are destroyed before the base class part that
    // holds the application. Every pointer to them must therefore be cleared here, or the
    // application would be left with pointers to dead objects while it is taken down.
    ~ActivationTest() override {
        TruncateUndoHistory(0);
        testing::internal::CaptureStdout();
        // The kept request holds a reference to its project, so it goes while the application and
        // the engine are still there.
        tools.box.reset();
        SetReviewToolServices(nullptr);
        SetPlayerHost(nullptr);
        app->UnregisterView(this);
        app->cutView = nullptr;
        app->playerView = nullptr;
        app->trackView->DecRef();
        app->trackView = nullptr;
        std::erase(app->windows, mainWindow.get());
        // Walks a copy, because RemoveProject takes entries out of the list being read. Projects
        // absent from made were opened by the code under test, such as reloaded ones, and nobody
        // else would close them.
        for (PlxProject* each : std::vector<PlxProject*>(app->projects))
            if (std::find(made.begin(), made.end(), each) == made.end()) app->RemoveProject(each);
        app->activeProject = nullptr;
        // The list is emptied before the references in made are given back, so the application
        // never lists a project that is already gone.
        app->projects.clear();
        ProjectWatcherForget(nullptr);
        for (PlxProject* each : made)
            each->DecRef();
        made.clear();
        FreeRecentProjects();
        app->renderLibs.clear();
        delete engine;
        ProjectWatcherStop();
        SetProjectWatcherManual(false);
        testing::internal::GetCapturedStdout();
        App_Plx::DetachChatPauseMs = 1000;
    }

    // Makes a project and lists it as open without activating it; tests set activeProject
    // themselves. The reference from its creation belongs to made and is released by the
    // destructor.
    PlxProject* Open(const char* name) {
        auto* opened = new PlxProject(app.get(), nullptr, engine, name);
        made.push_back(opened);
        app->projects.push_back(opened);
        // Cleared so that a later true value can only come from the operation a test runs.
        opened->NeedsSaving = 0;
        return opened;
    }

    // The operation with its console caught.
    template <class F> void Quiet(F&& operation) {
        // The operation leaves two traces. The printed output replaces console on each call, while
        // the lines added to the application's console since the mark are appended to echoed. A
        // test that looks for one operation's echo among several must clear echoed first. Calls
        // cannot be nested, since only one capture may run.
        testing::internal::CaptureStdout();
        const uint32_t mark = App_Plx::ConsoleLineCount();
        operation();
        console = testing::internal::GetCapturedStdout();
        uint32_t cursor = mark;
        while (const char* piece = App_Plx::NextConsoleLine(&cursor))
            echoed += piece;
    }

    bool Has(const std::string& event) const {
        return std::find(Events().begin(), Events().end(), event) != Events().end();
    }
    // The events that start with the prefix, in order.
    static std::vector<std::string> Only(const std::string& prefix) {
        std::vector<std::string> kept;
        // Searching backwards from position 0 can match only at the start, so this is a plain
        // "starts with" test.
        for (const std::string& event : Events())
            if (event.rfind(prefix, 0) == 0) kept.push_back(event);
        return kept;
    }

    // A project file written from a project of the name with one sub and track; its internal path.
    std::string WriteProjectFile(const char* name, const char* subName, const char* trackName) {
        // The document is built from a live project, so it has the form the loader expects without
        // a sample file. The project that served as the source stays in made and is freed with the
        // rest.
        PlxProject* source = Open(name);
        Thumb_Item* s = source->SubCreate(subName);
        source->TrackCreate(s, trackName);
        std::string document;
        EXPECT_TRUE(source->WriteDocument(document, DateTime{2026, 12, 0, 15, 10, 0, 0, 0}));
        // The source is renamed and taken off the open list, so reading the file back meets no
        // open project of the same name.
        source->Name = std::string(name) + "Source";
        std::erase(app->projects, source);
        // The counter gives each file of a test its own name: p1.plxprj, then p2.plxprj and so on.
        std::string path = temp / (std::string("p") + std::to_string(++files) + ".plxprj");
        std::ofstream(path, std::ios::binary) << document;
        // Only the returned text gets backslashes, and only after the file has been written under
        // its plain path.
        std::replace(path.begin(), path.end(), '/', '\\');
        return path;
    }

    PlxProjectOperations& Ops() { return InstalledProjectOperations(); }

    TempFolder temp;
    RenderLib* engine = nullptr;
    std::unique_ptr<Window> mainWindow;
    RecordingCut cut;
    RecordingPlayer player;
    RecordingTools tools;
    RecordingHost host;
    std::string console;
    std::string echoed;
    int files = 0;
};

// ---- Activation ----

TEST_F(ActivationTest, ShowingTheActiveProjectAgainOnlyRedoesTheSetUp) {
    PlxProject* project = Open("Proj");
    project->SubCreate("Reel");
    app->activeProject = project;
    app->viewMode = 2;
    // The quality level and the group's path depth start at values the set-up must change, 0 to 8
    // and 9 to 6, so the checks below cannot pass on leftovers.
    MovieQualityLevel.Set(0);
    app->proxyGroups.front()->pathDepth = 9;
    app->proxyPathDepth = 6;
    Quiet([&] { EXPECT_EQ(Ops().Show(project, false, false, false), project); });
    // The reload goes to the player because view mode 2 is showing, and its argument is the mode
    // that is wanted next, 1.
    EXPECT_EQ(Only("player:Reload"), std::vector<std::string>{"player:Reload 1"});
    EXPECT_EQ(MovieQualityLevel.Get(), 8);
    EXPECT_EQ(app->proxyGroups.front()->pathDepth, 6); // the cache set-up ran
    EXPECT_TRUE(Has("tools:ClearMouseItems"));
    // No listener call, no sub load and no echoed lookup: the project is already active, so the
    // part that changes projects must be skipped.
    EXPECT_TRUE(Only("listen 6002").empty());
    EXPECT_TRUE(Only("cut:LoadSub").empty());
    EXPECT_EQ(echoed.find("SubGet"), std::string::npos) << echoed;
}

TEST_F(ActivationTest, ActivatingAnotherProjectTellsTheListenersOldThenNewAndLoadsItsSub) {
    struct Case {
        const char* what;
        const char* loadedSub;
        const char* loadedTrack;
        bool withSub;
        const char* script;             // what the run echoed after the project line
        std::vector<std::string> loads; // the cut view's loads
    } cases[] = {
        {"named sub and track",
         "Second",
         "T2",
         true,
         "sub = proj:SubGet( \"Second\" )\ntrack = sub:TrackGet( \"T2\" )\nApp():LoadSub( track )\n",
         {"cut:LoadSub Second", "cut:ShowTrack T2"}},
        {"no names: the first sub",
         "",
         "",
         true,
         "sub  = proj:SubGet( \"First\" )\nApp():LoadSub( sub )\n",
         {"cut:LoadSub First"}},
        {"only a sub name: the first sub",
         "Second",
         "",
         true,
         "sub  = proj:SubGet( \"First\" )\nApp():LoadSub( sub )\n",
         {"cut:LoadSub First"}},
        {"no sub", "", "", false, "", {}},
    };
    // Each case makes its own pair of projects. What the new project remembers as loaded decides
    // which sub is shown: both names together pick that sub and track, while a sub name alone
    // falls back to the first sub.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlxProject* old = Open("Old");
        PlxProject* next = Open("Next");
        if (c.withSub) {
            next->TrackCreate(next->SubCreate("First"), "T1");
            next->TrackCreate(next->SubCreate("Second"), "T2");
        }
        // An empty string in the table stands for a name that was never set and is passed as null.
        next->SetLoadedNames(*c.loadedSub ? c.loadedSub : nullptr, *c.loadedTrack ? c.loadedTrack : nullptr);
        app->activeProject = old;
        Events().clear();
        // Quiet appends to echoed, so without this the script of an earlier case could satisfy the
        // search below.
        echoed.clear();
        Quiet([&] { EXPECT_EQ(Ops().Show(next, false, false, false), next); });
        EXPECT_EQ(app->activeProject, next);
        // Two calls are expected in this order: the first names only the project that is leaving,
        // the second only the one that arrives.
        EXPECT_EQ(Only("listen 6002"), (std::vector<std::string>{"listen 60020000 old=Old new=-",
                                                                 "listen 60020001 old=- new=Next"}));
        EXPECT_EQ(ProjectWatcherWatchedProject(), next);
        // The project line and the case's script are searched as one text, so nothing may be
        // echoed between them. In the case without a sub the script is empty and only the project
        // line is checked.
        EXPECT_NE(echoed.find(std::string("proj = App():Project( \"Next\" )\n") + c.script),
                  std::string::npos)
            << echoed;
        // The sub loads are listed first and the track calls after them, so this compares what was
        // called and not how the two kinds interleave.
        std::vector<std::string> loads = Only("cut:LoadSub");
        for (const std::string& shown : Only("cut:ShowTrack"))
            loads.push_back(shown);
        EXPECT_EQ(loads, c.loads);
        // The unload of the views comes between the two listener calls.
        const auto first = std::find(Events().begin(), Events().end(), "listen 60020000 old=Old new=-");
        // The search starts at the first listener call, so an earlier unload would not count. If
        // there is no unload at all, the position is the end of the list, which is not less than
        // that of the second call, and the check fails.
        const auto unload = std::find(first, Events().end(), "cut:Unload");
        EXPECT_LT(unload - Events().begin(),
                  std::find(Events().begin(), Events().end(), "listen 60020001 old=- new=Next") -
                      Events().begin());
        // Both names are used again by the next case, so the projects leave the open list here;
        // made still holds them until the destructor.
        app->activeProject = nullptr;
        std::erase(app->projects, old);
        std::erase(app->projects, next);
    }
}

TEST_F(ActivationTest, AutoLockReadsTheFileAgainOnlyForALockedReadOnlyProject) {
    SetSettingBool(1, "AUTOLOCK", true);
    const std::string path = WriteProjectFile("Locked", "Reel", "Main");
    struct Case {
        const char* what;
        bool readOnlyAfterLock;
        bool reloaded;
    } cases[] = {
        {"writable once locked: shown as it is", false, false},
        {"still read-only once locked: read again", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlxProject* project = nullptr;
        Quiet([&] { project = ReadProjectXml(app.get(), path.c_str(), false, false); });
        ASSERT_NE(project, nullptr) << console;
        // Each case starts without the lock, so the lock seen after Show is one that Show took
        // itself.
        project->ReleaseLock();
        ASSERT_FALSE(project->HoldsLock());
        // A lock listener decides what the project is once it is locked.
        struct Flag {
            bool readOnly;
            // The listener writes ReadOnly only while the lock is held, so releasing the lock
            // leaves the flag as it was. This lets a case choose what Show finds directly after
            // locking, without touching file permissions.
            static intptr_t Set(void* target, orvel::Object* sender, uint32_t, int32_t, void*,
                                orvel::TagList*) {
                auto* locked = static_cast<PlxProject*>(sender);
                if (locked->HoldsLock()) locked->ReadOnly = static_cast<Flag*>(target)->readOnly ? 1 : 0;
                return 0;
            }
        } flag{c.readOnlyAfterLock};
        project->AddLockListener(orvel::Hook{&flag, &Flag::Set, 0, nullptr});
        PlxProject* shown = nullptr;
        Quiet([&] { shown = Ops().Show(project, false, false, false); });
        // The word "Reload" on the console is the sign that the file was read again; it must
        // appear in the read-only case and be absent in the writable one.
        EXPECT_EQ(console.find("Reload\n") != std::string::npos, c.reloaded) << console;
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(app->activeProject, shown);
        EXPECT_TRUE(shown->HoldsLock());
        // The hook points to flag, which ends with this turn of the loop, so a project that is
        // still alive must forget it first.
        if (!c.reloaded) project->RemoveLockListener(&flag); // a reloaded one is gone
        Quiet([&] { app->RemoveProject(shown); });
    }
    SetSettingBool(1, "AUTOLOCK", false);
}

TEST_F(ActivationTest, AFileThatDoesNotLoadLeavesAFailedProjectAndTheOldOneGone) {
    PlxProject* project = Open("Broken");
    project->SetPath((temp / "missing.plxprj").c_str());
    project->IncRef(); // kept alive to see it leave the open list
    // The path names a file that was never written, so the load fails after the old project has
    // been given up.
    Quiet([&] { Ops().ReloadProject(project, false, false); });
    EXPECT_NE(console.find("ERROR: Project failed to load\n"), std::string::npos) << console;
    ASSERT_NE(app->activeProject, nullptr);
    EXPECT_EQ(app->activeProject->Name.rfind("failed", 0), 0u) << app->activeProject->Name;
    EXPECT_EQ(std::find(app->projects.begin(), app->projects.end(), project), app->projects.end());
    // The reference Open left with made counts as spent when the project was dropped from the open
    // list. Taking it out of made keeps the destructor from releasing it again, and the DecRef
    // below returns only the extra one taken above.
    std::erase(made, project);
    project->DecRef();
}

TEST_F(ActivationTest, UnsavedChangesWaitForContinueWhichReloadsOnlyAnOpenProject) {
    const std::string path = WriteProjectFile("Edited", "Reel", "Main");
    PlxProject* loaded = nullptr;
    Quiet([&] { loaded = ReadProjectXml(app.get(), path.c_str(), false, false); });
    ASSERT_NE(loaded, nullptr);
    // The unsaved mark is what makes ActivateProject ask first instead of reloading at once.
    loaded->SetNeedsSaving(true);
    Quiet([&] { Ops().ActivateProject(loaded, false, true); });
    EXPECT_EQ(Only("tools:ShowReloadBox"), std::vector<std::string>{"tools:ShowReloadBox over"});
    ASSERT_TRUE(tools.box);
    EXPECT_NE(app->activeProject, loaded); // nothing happens before "Continue"
    // The third argument of ActivateProject travels in the request, so the reload after "Continue"
    // still opens the project read-only.
    EXPECT_TRUE(tools.box->readOnly);
    // The callback receives the request it belongs to, just as the dialog would pass it.
    Quiet([&] { tools.box->continueWith(*tools.box); });
    ASSERT_NE(app->activeProject, nullptr);
    EXPECT_NE(console.find("Reload\n"), std::string::npos) << console;
    EXPECT_EQ(app->activeProject->Name, "Edited");
    EXPECT_TRUE(app->activeProject->ReadOnly);
    Quiet([&] { app->RemoveProject(app->activeProject); });
    tools.box.reset();

    // The project closed while the box shows: "Continue" finds it gone and does nothing; the box's
    // reference keeps the record alive until the box lets it go.
    Quiet([&] { loaded = ReadProjectXml(app.get(), path.c_str(), false, false); });
    ASSERT_NE(loaded, nullptr);
    loaded->SetNeedsSaving(true);
    Quiet([&] { Ops().ActivateProject(loaded, false, false); });
    ASSERT_TRUE(tools.box);
    Quiet([&] { Ops().CloseProject(loaded); });
    // The count is taken after the close, so the check below shows that "Continue" neither opened
    // a project nor removed another.
    const size_t open = app->projects.size();
    Events().clear();
    Quiet([&] { tools.box->continueWith(*tools.box); });
    EXPECT_EQ(console.find("Reload"), std::string::npos) << console;
    EXPECT_EQ(app->projects.size(), open);
    EXPECT_TRUE(Events().empty());
    tools.box.reset(); // the last reference: the closed project goes now
}

TEST_F(ActivationTest, MediaPathAndPathBases) {
    PlxProject* project = Open("Media");
    // The project's own media path is emptied so that a null argument has nothing to fall back on.
    project->MediaPath.Set("", project);
    app->activeProject = project;
    app->SetCurrentMediaPath(std::string("before"));
    app->SetResolvedMediaFolder(std::string("before-resolved"));
    Quiet([&] { Ops().SetProjectMediaPath(project, nullptr); }); // no media path, no folder
    EXPECT_EQ(app->CurrentFolders().mediaPath, std::optional<std::string>("before"));
    EXPECT_EQ(app->CurrentFolders().resolvedMediaFolder, std::optional<std::string>("before-resolved"));

    const std::string media = temp / "media/";
    // The folder is not created on disk here, and both the media path and the resolved folder
    // still take the given text.
    Quiet([&] { Ops().SetProjectMediaPath(project, media.c_str()); });
    EXPECT_EQ(app->CurrentFolders().mediaPath, std::optional<std::string>(media));
    EXPECT_EQ(app->CurrentFolders().resolvedMediaFolder, std::optional<std::string>(media));
    EXPECT_TRUE(Ops().GetProjectMediaPath(project).has_value());
    // A second project with an empty path shows that the answer belongs to each project and is not
    // taken from the application's current folder.
    PlxProject* other = Open("Other");
    other->MediaPath.Set("", other);
    EXPECT_FALSE(Ops().GetProjectMediaPath(other).has_value());
}

TEST_F(ActivationTest, FileCachePathsFollowTheActiveProxyGroup) {
    PlxProject* project = Open("Proxies");
    PlxProject* other = Open("Other");
    auto* group = new _proxyGroup(project, "fast");
    group->AddPath("/proxies/one/");
    group->AddPath("/proxies/two/");
    project->ProxyGroups.push_back(group);
    project->ActiveProxyGroupName = StrBuf("fast");
    // Two formats are numbered 2 and 3, one JPEG and one TIFF. The same numbers are passed to
    // MakeProxyPath below, which must answer with the matching file endings.
    app->proxyFormats = {{2, 100, 100, kProxyJpeg, 0}, {3, 50, 50, kProxyTiff, 0}};
    app->proxyPathDepth = 7;
    SetSettingBool(1, "USEWINDOWSCACHE", true);
    SetSettingBool(1, "USEWINDOWSCACHE_JPG", false);
    app->activeProject = project;

    QuietCache cache;
    // A mirror from before: the refresh has to replace the whole list, so this path must not be
    // found afterwards.
    cache.AddMirror("/stale/");
    ApplyFileCachePaths(*app, project, &cache);
    std::vector<std::string> mirrors;
    for (const MirrorFolder& mirror : cache.ListMirrors())
        mirrors.push_back(mirror.path);
    // The roots keep the order in which they were added, and their slashes are turned to
    // backslashes on the way into the cache.
    EXPECT_EQ(mirrors, (std::vector<std::string>{"\\proxies\\one\\", "\\proxies\\two\\"}));
    EXPECT_TRUE(cache.ReadThroughAll());
    EXPECT_FALSE(cache.ReadThroughJpeg());
    // One depth value of the application reaches both the project's group and the application's
    // first group.
    EXPECT_EQ(group->pathDepth, 7);
    EXPECT_EQ(app->proxyGroups.front()->pathDepth, 7);
    const auto jpeg = cache.MakeProxyPath(0, 2, "C:\\shots\\a.dpx", 1, nullptr);
    const auto tiff = cache.MakeProxyPath(0, 3, "C:\\shots\\a.dpx", 1, nullptr);
    ASSERT_TRUE(jpeg && tiff);
    EXPECT_EQ(jpeg->substr(jpeg->size() - 4), ".jpg") << *jpeg;
    EXPECT_EQ(tiff->substr(tiff->size() - 4), ".tif") << *tiff;

    // Not the active project: nothing changes, the path depths neither.
    app->proxyPathDepth = 3;
    Ops().UpdateFileCachePaths(other);
    // The depth was set to 3 just before the call, so a 7 here proves that the call for a project
    // that is not active did nothing.
    EXPECT_EQ(group->pathDepth, 7);
    // No proxy group chosen: the project's first group, with the name repaired to "global".
    EXPECT_EQ(ActiveProxyGroupOf(*app, other), other->ProxyGroups.front());
    EXPECT_STREQ(other->ActiveProxyGroupName.Text(), "global");
    // The active project without a "global" group and with a name no group has: the refresh
    // repairs the name once and ends; an empty root is kept in the group but never registered.
    for (_proxyGroup* each : project->ProxyGroups)
        if (each->name == "global") each->name = "renamed";
    // No group has either the chosen name or the name "global" any more, so a refresh that retried
    // until it found its group would never end.
    project->ActiveProxyGroupName = StrBuf("gone");
    group->AddPath("");
    ApplyFileCachePaths(*app, project, &cache);
    EXPECT_STREQ(project->ActiveProxyGroupName.Text(), "global");
    // With the group chosen again its roots return, still two of them, although the group now
    // holds a third, empty one.
    project->SetActiveProxyGroup("fast");
    ApplyFileCachePaths(*app, project, &cache);
    mirrors.clear();
    for (const MirrorFolder& mirror : cache.ListMirrors())
        mirrors.push_back(mirror.path);
    EXPECT_EQ(mirrors, (std::vector<std::string>{"\\proxies\\one\\", "\\proxies\\two\\"}));
    SetSettingBool(1, "USEWINDOWSCACHE", false);
}

TEST_F(ActivationTest, ARequestedSwitchIsCarriedOutByTheNextPass) {
    app->viewMode = 1;
    MovieQualityLevel.Set(0);
    // The request only stores the mode and a countdown. Nothing reloads until the countdown
    // reaches 0, which the lines below do by hand in place of the main loop.
    app->RequestViewSwitch(nullptr, 2);
    EXPECT_TRUE(Only("cut:Reload").empty());
    // What the main loop does on its next pass.
    if (app->viewSwitch.countdown > 0 && --app->viewSwitch.countdown == 0) app->SwitchView();
    // The view that is showing gets the call, with the wanted mode as its argument: from mode 1
    // the cut view is told 2, and from mode 2 the player is told 1.
    EXPECT_EQ(Only("cut:Reload"), std::vector<std::string>{"cut:Reload 2"});
    // Going to the player leaves the quality level alone; only the way back to mode 1 raises it to
    // 8.
    EXPECT_EQ(MovieQualityLevel.Get(), 0);
    app->viewMode = 2;
    app->RequestViewSwitch(nullptr, 1);
    if (app->viewSwitch.countdown > 0 && --app->viewSwitch.countdown == 0) app->SwitchView();
    EXPECT_EQ(Only("player:Reload"), std::vector<std::string>{"player:Reload 1"});
    EXPECT_EQ(MovieQualityLevel.Get(), 8);
    // The least views carry the switch out by setting the main layout.
    View_Cut least;
    // A plain View_Cut writes no events, so the layout call noted by the host is the only trace of
    // this switch. The pointer is set back at the end because the view is local to the test.
    app->cutView = &least;
    app->viewMode = 1;
    app->RequestViewSwitch(nullptr, 2);
    if (app->viewSwitch.countdown > 0 && --app->viewSwitch.countdown == 0) app->SwitchView();
    EXPECT_EQ(Only("layout"), std::vector<std::string>{"layout 2"});
    app->cutView = &cut;
}

TEST_F(ActivationTest, LookupsFindTheOwningProject) {
    PlxProject* a = Open("A");
    PlxProject* b = Open("B");
    Thumb_Item* subA = a->SubCreate("SubA");
    Thumb_Item* subB = b->SubCreate("SubB");
    _TrackM* trackB = b->TrackCreate(subB, "TB");
    EXPECT_EQ(Ops().FindProjectOfItem(subA), a);
    EXPECT_EQ(Projects().FindProjectOfItem(subB), b);
    EXPECT_EQ(Ops().FindProjectOfNode(trackB->node), b);
    EXPECT_EQ(Ops().FindItemOfNode(trackB->node), subB);
    EXPECT_EQ(Ops().FindProjectOfItem(nullptr), nullptr);
    // An item made without a project belongs to no open project, so the lookup ends with null just
    // as it does for a null item.
    Thumb_Item loose(nullptr);
    EXPECT_EQ(Ops().FindProjectOfItem(&loose), nullptr);
}

TEST_F(ActivationTest, DetachingChatsClosesChatWindowsOnlyWithoutDockedPanes) {
    auto* chat = new Window(nullptr, nullptr);
    // Nothing but the title is set on this window, so the title is all that can mark it as a chat
    // window.
    chat->SetTitle(WindowTitle(WK_Chat, "Reel").c_str());
    app->windows.push_back(chat);
    for (const bool docked : {true, false}) {
        SCOPED_TRACE(docked ? "docked" : "chat windows");
        app->chatPanesEnabled = docked;
        app->closeQueue.clear();
        Quiet([&] { app->DetachChats(); });
        EXPECT_EQ(console, docked ? "" : "close\n");
        // The window is only put in the close queue, so it is still alive and the test removes and
        // deletes it itself.
        EXPECT_EQ(app->closeQueue, docked ? std::vector<Window*>{} : std::vector<Window*>{chat});
    }
    app->closeQueue.clear();
    std::erase(app->windows, chat);
    delete chat;
    app->chatPanesEnabled = true;
}

// ---- Loading into the views ----

TEST_F(ActivationTest, PlayPositionCodes) {
    orvel::PlayerControls& controls = app->trackView->Controls();
    controls.length = 100; // the bar reads its frame within the sequence
    // Moving one end of the loop past the other takes the other along. With the loop at 15 to 40,
    // an out point of 8 gives 8 to 8, and an in point of 50 gives 50 to 50. A value of -1 means
    // "no value": the in point falls to 0, while the frame code only reads.
    struct Case {
        const char* what;
        int32_t code, value;
        int32_t frame, in, out; // the controls before
        double expectedOut;
        int32_t in2, out2; // the loop after
        int32_t playState; // the answer
        const char* event; // a player event expected, or ""
    } cases[] = {
        {"259 with -1: in point 0", PP_InPoint, -1, 10, 5, 20, 0, 0, 20, 0, ""},
        {"257 with -1: only reads", PP_Frame, -1, 12, 0, 0, 12, 0, 0, 0, ""},
        {"257 seeks", PP_Frame, 30, 12, 0, 0, 12, 0, 0, 0, "player:SeekFrame 30 told"},
        {"260 moves the in point down", PP_OutPoint, 8, 0, 15, 40, 8, 8, 8, 0, ""},
        {"259 moves the out point up", PP_InPoint, 50, 0, 15, 40, 50, 50, 50, 0, ""},
        {"4 plays", PP_Play, 0, 0, 0, 0, -7, 0, 0, 4, ""},
        {"258 sends command 0", PP_Stop, 0, 0, 0, 0, -7, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Events().clear();
        controls.frame = c.frame;
        controls.loopIn = c.in;
        controls.loopOut = c.out;
        // Command 0 stops the bar, so the case that plays does not leave its play state to the
        // next one.
        controls.DoCommand(0);
        // A value no code would report. Play and stop must leave it as it is, which their rows
        // expect as -7.
        double out = -7;
        EXPECT_EQ(Ops().SetPlayPosition(c.code, c.value, &out), c.playState);
        EXPECT_EQ(out, c.expectedOut);
        EXPECT_EQ(controls.loopIn, c.in2);
        EXPECT_EQ(controls.loopOut, c.out2);
        EXPECT_EQ(Only("player:"), *c.event ? std::vector<std::string>{c.event} : std::vector<std::string>{});
        // A real seek also centres the track view on the new frame; a read with -1 must not.
        if (c.code == PP_Frame && c.value != -1) {
            EXPECT_EQ(app->trackView->centeredFrame, c.value);
        }
    }
    double read = 0;
    controls.loopOut = 44;
    // The getter returns the play state and gives the position through its second argument, the
    // same split as the setter.
    EXPECT_EQ(Ops().GetPlayPosition(PP_OutPoint, &read), controls.playState);
    EXPECT_EQ(read, 44);

    // Without controls: 0 and the out value untouched.
    orvel::TrackView* held = app->trackView;
    // The controls belong to the track view, so taking the view away is how the test gets an
    // application without controls. It is put back afterwards because the destructor releases it.
    app->trackView = nullptr;
    double untouched = 99;
    EXPECT_EQ(Ops().SetPlayPosition(PP_InPoint, 3, &untouched), 0);
    EXPECT_EQ(Ops().GetPlayPosition(PP_Frame, &untouched), 0);
    EXPECT_EQ(untouched, 99);
    app->trackView = held;
}

// The project services reach the timeline panel's bar: command 0 stops what code 4 started.
TEST_F(ActivationTest, PlayerCommandsReachTheRealBar) {
    orvel::PlayerControls& controls = app->trackView->Controls();
    controls.length = 100;
    // Both ways of asking are checked after each command, the bar itself and the services, so the
    // two cannot drift apart unnoticed.
    Projects().PlayerCommand(4);
    EXPECT_TRUE(controls.IsPlaying());
    EXPECT_TRUE(Projects().IsPlaying());
    Projects().PlayerCommand(0);
    EXPECT_FALSE(controls.IsPlaying());
    EXPECT_FALSE(Projects().IsPlaying());
}

TEST_F(ActivationTest, LoadingATrackOfAnotherProjectActivatesItFirst) {
    PlxProject* first = Open("First");
    PlxProject* other = Open("Other");
    Thumb_Item* sub = other->SubCreate("Reel");
    _TrackM* track = other->TrackCreate(sub, "Main");
    app->activeProject = first;
    // The current project is First and the track lies in Other, so the load has to find the owner
    // and activate it before the views get anything.
    Quiet([&] { Ops().LoadSubTrack(track); });
    EXPECT_EQ(app->activeProject, other);
    EXPECT_EQ(ProjectWatcherWatchedProject(), other);
    const std::vector<std::string> wanted = {"listen 60020000 old=First new=-", "cut:Unload",
                                             "listen 60020001 old=- new=Other", "cut:LoadSub Reel",
                                             "cut:ShowTrack Main"};
    // Keeps the first appearance of each wanted event and drops the rest. The comparison therefore
    // checks the order of first calls and tolerates repeats and unrelated events.
    std::vector<std::string> seen;
    for (const std::string& event : Events())
        if (std::find(wanted.begin(), wanted.end(), event) != wanted.end() &&
            std::find(seen.begin(), seen.end(), event) == seen.end())
            seen.push_back(event);
    EXPECT_EQ(seen, wanted);
    // The switch to the cut view is still only requested at this point: mode 1 with one pass to
    // go.
    EXPECT_EQ(app->viewSwitch.mode, 1);
    EXPECT_EQ(app->viewSwitch.countdown, 1);

    // An item of no open project: the error, and still the cut view.
    Thumb_Item loose(nullptr);
    // Reset so that the mode checked below must come from the second load.
    app->viewSwitch = {};
    Quiet([&] { EXPECT_EQ(Ops().LoadSubItem(&loose), 1); });
    EXPECT_NE(console.find("ERROR: project not found for item\n"), std::string::npos) << console;
    EXPECT_EQ(app->viewSwitch.mode, 1);
}

TEST_F(ActivationTest, LoadPlayerItemOfASubWithoutTracksWarns) {
    PlxProject* project = Open("Proj");
    Thumb_Item* empty = project->SubCreate("Empty");
    Thumb_Item* full = project->SubCreate("Full");
    project->TrackCreate(full, "Main");
    // A sub without tracks gives the warning and no rebuild, yet the window still goes to the
    // player, since the switch does not depend on there being something to show.
    Quiet([&] { Ops().LoadPlayerItem(empty); });
    EXPECT_NE(console.find("WARNING: tracks not found\n"), std::string::npos) << console;
    EXPECT_TRUE(Only("player:Rebuild").empty());
    EXPECT_EQ(app->viewSwitch.mode, 2);
    EXPECT_TRUE(Has("layout 2"));
    Events().clear();
    Quiet([&] { Ops().LoadPlayerItem(full); });
    // Quiet replaces console on each call, so only the load of the full sub is counted. The text
    // is matched letter for letter as the program prints it, and it must appear twice.
    size_t prints = 0;
    for (size_t at = console.find("OBSOLOETE !!!\n"); at != std::string::npos;
         at = console.find("OBSOLOETE !!!\n", at + 1))
        ++prints;
    EXPECT_EQ(prints, 2u) << console;
    EXPECT_EQ(Only("player:Rebuild"), std::vector<std::string>{"player:Rebuild"});
    EXPECT_TRUE(Has("tools:ClearMouseItems"));
}

TEST_F(ActivationTest, DropFileCarriesTheNewItemsWithTimeAndUser) {
    // Without an active project: the window is asked for the cut view and nothing is made.
    Quiet([&] { Ops().DropFile((temp / "a.0001.jpg").c_str()); });
    EXPECT_EQ(app->viewSwitch.mode, 1);
    EXPECT_TRUE(Only("tools:").empty());

    PlxProject* project = Open("Drops");
    app->activeProject = project;
    for (int frame = 1; frame <= 3; ++frame) {
        char name[32];
        std::snprintf(name, sizeof name, "shot.%04d.jpg", frame);
        // One zero byte is enough for the file to exist; the drop has to make an item from the
        // numbered names, not from picture data.
        std::ofstream(temp / name).put('\0');
    }
    app->userName = StrBuf("dropper");
    const size_t before = project->Items.size();
    const time_t start = time(nullptr);
    Quiet([&] { Ops().DropFile((temp / "shot.0001.jpg").c_str()); });
    // Three files on disk and one file dropped give one item, because the numbered frames are
    // taken as a sequence.
    ASSERT_EQ(project->Items.size(), before + 1) << console;
    Thumb_Item* made = project->Items.back();
    EXPECT_EQ(Only("tools:"), (std::vector<std::string>{"tools:AddMouseItem " + ActivationItemName(made),
                                                        "tools:MarkMouseBatch"}));
    EXPECT_EQ(made->creationUser, "dropper");
    // The start time is compared in UTC, and tm_year counts from 1900, hence the addition.
    std::tm utc{};
    gmtime_r(&start, &utc);
    EXPECT_EQ(made->creationTime.year, utc.tm_year + 1900);
    EXPECT_EQ(made->creationTime.day, utc.tm_mday);
}

TEST_F(ActivationTest, TrackPlaylistHoldsTheNamesAndIsSelectedAndCleared) {
    PlxProject* project = Open("Lists");
    Thumb_Item* sub = project->SubCreate("Reel");
    _TrackM* track = project->TrackCreate(sub, "Main");
    app->activeProject = project;
    // The cut view is made to answer with this sub, which is what CreateTrackPlaylist then notes
    // in the project as the loaded one.
    cut.loaded = sub;
    auto* playlist = dynamic_cast<_trackPlaylist*>(Ops().CreateTrackPlaylist(track));
    ASSERT_NE(playlist, nullptr);
    EXPECT_EQ(playlist->name.rfind("Playlist", 0), 0u);
    EXPECT_EQ(playlist->subName, "Reel");
    EXPECT_EQ(playlist->trackName, "Main");
    EXPECT_EQ(playlist->subItem, sub);
    EXPECT_EQ(playlist->track, track);
    EXPECT_EQ(project->LoadedSub, "Reel"); // the loaded sub noted
    Ops().SelectPlaylist(playlist);
    EXPECT_EQ(Only("cut:StartPlayPath"),
              std::vector<std::string>{"cut:StartPlayPath Reel/Main/" + playlist->name});
    // Without a cut view the same playlist goes to the player as a reference instead.
    app->cutView = nullptr;
    Ops().SelectPlaylist(playlist);
    EXPECT_EQ(Only("player:ShowReference"),
              std::vector<std::string>{"player:ShowReference " + playlist->name});
    app->cutView = &cut;
    Ops().ClearPlaylist();
    EXPECT_EQ(Only("cut:ClearPlayPath"), std::vector<std::string>{"cut:ClearPlayPath"});
    // A null track gives no playlist rather than an empty one.
    EXPECT_EQ(Ops().CreateTrackPlaylist(nullptr), nullptr);
}

// ---- The sub menu, the farm and the script menu ----

TEST_F(ActivationTest, SubMenuCommandsOnTheModel) {
    PlxProject* project = Open("Subs");
    Thumb_Item* only = project->SubCreate("Only");
    project->TrackCreate(only, "Main");
    app->activeProject = project;

    // New: a loaded sub with one track.
    Quiet([&] { Ops().NewSub(project); });
    ASSERT_EQ(project->SubCount(), 2) << echoed;
    // The new sub is appended, so it has index 1 after the one made above.
    Thumb_Item* made = project->SubGet(1);
    EXPECT_EQ(Ops().FindProjectOfItem(made), project);
    EXPECT_EQ(GetSubTrackCount(made), 1);
    EXPECT_EQ(Only("cut:LoadSub"), std::vector<std::string>{"cut:LoadSub " + ActivationItemName(made)});

    // Delete of the only sub deletes nothing; of one of two deletes it.
    Quiet([&] { Ops().DeleteSub(project, made); });
    ASSERT_EQ(project->SubCount(), 1) << echoed;
    Quiet([&] { Ops().DeleteSub(project, only); });
    EXPECT_EQ(project->SubCount(), 1) << echoed;
    EXPECT_TRUE(project->NeedsSaving);
}

TEST_F(ActivationTest, RenameSubGivesAUniqueNameAndRecordsNoEdit) {
    PlxProject* project = Open("Rename");
    Thumb_Item* first = project->SubCreate("First");
    project->SubCreate("Taken");
    app->activeProject = project;
    TruncateUndoHistory(0);
    // Taken after the history was emptied; both the number of records and the position must be
    // unchanged after the renames, since a rename is not an undo step.
    const size_t records = UndoRecords().size();
    const int32_t position = UndoPosition();
    // The second argument is the button, 0 for Cancel and 1 for OK. Each call gets a request of
    // its own, as each opening of the dialog would make one.
    RenameSubDone(MakeRenameSubRequest(first), 0, "Cancelled"); // Cancel
    EXPECT_STREQ(first->Name(), "First");
    RenameSubDone(MakeRenameSubRequest(first), 1, "Taken");
    ASSERT_NE(first->Name(), nullptr);
    // The wanted name is in use by the other sub, so the result must differ from it and still
    // begin with it.
    EXPECT_NE(std::string(first->Name()), "Taken");
    EXPECT_EQ(std::string(first->Name()).rfind("Taken", 0), 0u) << first->Name();
    EXPECT_EQ(UndoRecords().size(), records);
    EXPECT_EQ(UndoPosition(), position);
    EXPECT_TRUE(project->NeedsSaving);
}

TEST_F(ActivationTest, RenameAfterTheSubWasDeletedDoesNothing) {
    PlxProject* project = Open("Gone");
    Thumb_Item* doomed = project->SubCreate("Doomed");
    project->TrackCreate(doomed, "Main");
    // The second sub is needed because a project's only sub is never deleted, and then the delete
    // below would do nothing.
    project->TrackCreate(project->SubCreate("Stays"), "Main");
    app->activeProject = project;
    void* request = MakeRenameSubRequest(doomed); // the dialog opens
    Quiet([&] { Ops().DeleteSub(project, doomed); });
    ASSERT_EQ(project->SubCount(), 1) << echoed;
    // The delete has marked the project as changed; clearing the mark shows whether the late
    // rename touches it.
    project->NeedsSaving = 0;
    RenameSubDone(request, 1, "Renamed"); // OK afterwards: the request's reference kept it
    EXPECT_EQ(project->FindItem("Renamed", true), nullptr);
    EXPECT_FALSE(project->NeedsSaving);
}

TEST_F(ActivationTest, FarmAndScriptMenu) {
    PlxProject* project = Open("Farm");
    Thumb_Item* sub = project->SubCreate("Reel");
    app->activeProject = project;
    cut.gridItem = sub;

    Ops().OpenFarmManager();
    EXPECT_EQ(Only("tools:OpenFarmTool"), std::vector<std::string>{"tools:OpenFarmTool over"});
    Ops().SubmitToFarm(sub);
    EXPECT_EQ(Only("tools:SubmitCompsToFarm"),
              std::vector<std::string>{"tools:SubmitCompsToFarm Reel 5 1 2"});
    // A plain item, unlike a sub, has nothing to render. The count of one below is still the call
    // for the sub, so this one was refused.
    Thumb_Item plain(project);
    cut.gridItem = &plain; // in the grid, but not a rendered item
    Ops().SubmitToFarm(&plain);
    EXPECT_EQ(Only("tools:SubmitCompsToFarm").size(), 1u);

    // The wrapper lives on this test's stack and the application keeps a pointer to it, so the
    // last line of the test puts the real runner back.
    NotingRunner noting(app->languages[0]->runner);
    app->languages[0]->runner = &noting;
    struct Case {
        const char* name;
        bool runs;
    } names[] = {{"", false}, {"ab", false}, {"abc", true}};
    for (const Case& c : names) {
        SCOPED_TRACE(c.name);
        Events().clear();
        app->farmManagerScript = StrBuf(c.name);
        app->farmSubmitScript = StrBuf(c.name);
        EXPECT_EQ(Ops().RunFarmManagerScript(), c.runs);
        // The submit script runs without a position in the grid, unlike SubmitToFarm, which passes
        // one on.
        cut.gridItem = nullptr;
        EXPECT_EQ(Ops().RunFarmSubmitScript(project, sub), c.runs);
        // Both scripts are given the same name, so a run gives two equal events. Names of none and
        // two characters start nothing; three characters are enough.
        const std::vector<std::string> started =
            c.runs ? std::vector<std::string>{std::string("start file ") + c.name + " undo",
                                              std::string("start file ") + c.name + " undo"}
                   : std::vector<std::string>{};
        EXPECT_EQ(Only("start"), started);
    }

    // One entry means index 0 is the only valid one; 1 lies just past the end and -1 before the
    // start, and both must pass silently.
    app->scriptMenu = {{"First", "Scripts:First.lua"}};
    Quiet([&] {
        Ops().RunScriptMenuEntry(1);
        Ops().RunScriptMenuEntry(-1);
    });
    EXPECT_EQ(console, "");
    Events().clear();
    Quiet([&] { Ops().RunScriptMenuEntry(0); });
    EXPECT_EQ(console, "Executing 'Scripts:First.lua'\n");
    EXPECT_EQ(Only("start"), std::vector<std::string>{"start file Scripts:First.lua undo"});
    app->languages[0]->runner = noting.real;
}

// ---- Cloning and hostile names ----

class CloneTest : public ActivationTest {
protected:
    // An item of three empty frames, dropped into the project and named.
    Thumb_Item* Drop(PlxProject* into, const char* stem) {
        // Three numbered files are expected to join into one item, so a result other than exactly
        // one item is reported as null. The target is made the active project for the drop alone
        // and the former one is put back. The capture inside means that Drop cannot be called
        // within Quiet.
        std::vector<std::string> names;
        for (int frame = 1; frame <= 3; ++frame) {
            char name[64];
            std::snprintf(name, sizeof name, "%s.%04d.jpg", stem, frame);
            const std::string path = temp / name;
            std::ofstream(path).put('\0');
            names.push_back(path);
        }
        std::vector<Thumb_Item*> items;
        PlxProject* was = app->activeProject;
        app->activeProject = into;
        testing::internal::CaptureStdout();
        into->DropFileList(names, items, 0, false);
        testing::internal::GetCapturedStdout();
        app->activeProject = was;
        return items.size() == 1 ? items[0] : nullptr;
    }

    // Two tracks; "Main" has two clips of two versions with every attribute set.
    Thumb_Item* BuildSub(PlxProject* project, const char* name) {
        // The values differ by clip and by version, so a mix-up in a copy or an undo shows in the
        // dump. The clips span 0 to 24 and 24 to 48, the media in is 1 for the first version and 2
        // for the second, and the looks are seeded with 0.5, 1.5, 2.5 and 3.5.
        Thumb_Item* sub = project->SubCreate(name);
        _TrackM* main = project->TrackCreate(sub, "Main");
        project->TrackCreate(sub, "Other");
        Thumb_Item* a = Drop(project, "shotA");
        Thumb_Item* b = Drop(project, "shotB");
        EXPECT_TRUE(a && b);
        for (int32_t c = 0; c < 2; ++c) {
            _ClipM* clip = project->ItemInsert(main, c ? b : a, -1, true);
            EXPECT_NE(clip, nullptr);
            // The second version takes the other item, so clip 0 holds shotA then shotB and clip 1
            // the reverse; versions in the wrong order would be noticed.
            project->VersionInsert(main, c ? a : b, c, -1);
            ClipSetRaw(clip, "inPoint", float(c * 24));
            ClipSetRaw(clip, "outPoint", float(c * 24 + 24));
            for (int32_t v = 0; v < 2; ++v) {
                _ClipV* version = ClipFindVersion(clip, v);
                EXPECT_NE(version, nullptr);
                if (!version) continue;
                version->uuid = ScriptVal(("uuid-" + std::to_string(c) + std::to_string(v)).c_str());
                if (ParamValue* status = version->FindParam("status"))
                    status->SetString(v ? "Retake" : "Approved");
                if (ParamValue* assign = version->FindParam("assign")) assign->SetString("ann");
                NodeSetValueAt(version, kClipParamMediaIn, 1.0f + float(v));
                NodeSetValueAt(version, 7, 2.0f + float(c));
                SetSeededLooks(version, float(c * 2 + v) + 0.5f);
            }
        }
        return sub;
    }
};

TEST_F(CloneTest, TheCloneHoldsTheSameTracksClipsAndVersionsAndIsLoaded) {
    PlxProject* project = Open("Clones");
    Thumb_Item* sub = BuildSub(project, "Reel");
    app->activeProject = project;
    project->NeedsSaving = 0;
    Quiet([&] { Ops().CloneSub(project, sub); });
    Thumb_Item* clone = project->FindItem("Reel_Cloned", true);
    // The clone is found by its name, the source's with "_Cloned" added.
    ASSERT_NE(clone, nullptr) << echoed << console;
    const std::string source = modeldump::SubTracks(sub, false);
    // Makes sure the dump writes the attributes at all; otherwise two dumps that both leave them
    // out would compare as equal.
    EXPECT_NE(source.find("status 'Retake'"), std::string::npos) << source;
    EXPECT_EQ(modeldump::SubTracks(clone, false), source);
    EXPECT_EQ(Only("cut:LoadSub"), std::vector<std::string>{"cut:LoadSub Reel_Cloned"});
    EXPECT_TRUE(project->NeedsSaving);
}

// The paint tool's frame through the project services: the clip under a frame of the real track,
// and the media frame of the version the current viewer shows.
TEST_F(CloneTest, PaintFrameOfTheClipUnderTheFrame) {
    PlxProject* project = Open("Paint");
    Thumb_Item* sub = BuildSub(project, "Reel");
    // The sub's tracks live in the graph of its render library, and the track created first, Main,
    // has index 0.
    _TrackM* main = GraphTrackAt(dynamic_cast<Thumb_Render*>(sub)->library->mainGraph, 0);
    ASSERT_NE(main, nullptr);
    const struct {
        int32_t frame;
        int32_t clip; // -1: none
    } lookups[] = {{0, 0}, {23, 0}, {24, 1}, {47, 1}, {48, -1}, {-1, -1}};
    // The out point is not part of the clip: frame 23 is the last of the first clip, 24 already
    // belongs to the second, and 48 belongs to none.
    for (const auto& c : lookups)
        EXPECT_EQ(Projects().TrackClipAtFrame(main, c.frame),
                  c.clip < 0 ? nullptr : TrackClipAt(main, c.clip))
            << c.frame;
    EXPECT_EQ(Projects().TrackClipAtFrame(nullptr, 0), nullptr);

    // Frame 30 lies 6 frames into the second clip; its versions skip 1 and 2 media frames.
    void* second = TrackClipAt(main, 1);
    // Frame 30 less the clip's in point 24 is 6, and the first version's media in of 1 makes it 7.
    // With the second version shown, the media in of 2 makes it 8.
    EXPECT_EQ(Projects().GlobalFrameToMediaFrame(second, 30), 7);
    host.shownVersion = 1;
    EXPECT_EQ(Projects().GlobalFrameToMediaFrame(second, 30), 8);
    host.shownVersion = 0;
    // Without a clip there is nothing to convert from, and the frame comes back unchanged.
    EXPECT_EQ(Projects().GlobalFrameToMediaFrame(nullptr, 30), 30);
}

// Scripts hand media items, subs and tracks to the application as script objects (LoadPlayer,
// LoadViewer); only an item is a media item.
TEST_F(CloneTest, OnlyAMediaItemIsAMediaItem) {
    PlxProject* project = Open("Kinds");
    Thumb_Item* sub = BuildSub(project, "Reel");
    Thumb_Item* item = Drop(project, "shotC");
    ASSERT_NE(item, nullptr);
    _TrackM* main = GraphTrackAt(dynamic_cast<Thumb_Render*>(sub)->library->mainGraph, 0);
    // The answer travels as a void pointer and is cast back to Thumb_Item by its receiver, so it
    // has to be the address of the Thumb_Item itself. A sub passes because it is one too.
    EXPECT_EQ(Graph().AsMediaItem(item), static_cast<void*>(item));
    EXPECT_EQ(Graph().AsMediaItem(sub), static_cast<void*>(sub));
    EXPECT_EQ(Graph().AsMediaItem(main), nullptr);
    EXPECT_EQ(Graph().AsMediaItem(dynamic_cast<Thumb_Render*>(sub)->library), nullptr);
    EXPECT_EQ(Graph().AsMediaItem(nullptr), nullptr);
}

// Names with a quote, a backslash, "]]" and a line break (and text that would run as Lua if the
// literal ended early) reach exactly their objects; nothing else runs.
TEST_F(CloneTest, HostileNamesActOnExactlyTheirObjects) {
    // Pasted between quotes without escaping, the first quote would end the literal, the call
    // would make a sub named Pwned, and the two dashes would turn the rest into a comment. The
    // closing brackets and the line break test the other forms of literal.
    const std::string evil = "x\" ) proj:SubCreate( \"Pwned\" ) --\\]]\n";
    PlxProject* project = Open(("Proj" + evil).c_str());
    // Set again after the constructor so that the name is exactly this text, whatever the
    // constructor makes of it.
    project->Name = "Proj" + evil;
    Thumb_Item* sub = BuildSub(project, "Reel");
    sub->name = "Reel" + evil;
    _TrackM* track = GraphTrackAt(dynamic_cast<Thumb_Render*>(sub)->library->mainGraph, 0);
    track->node->name = "Main" + evil;
    Thumb_Item* decoy = project->SubCreate("Decoy");
    project->TrackCreate(decoy, "Main");
    // With both names remembered, Show has to build its lookups of sub and track from these texts
    // as well.
    project->SetLoadedNames(sub->Name(), track->node->name.c_str());
    PlxProject* before = Open("Before");
    app->activeProject = before;

    Quiet([&] { EXPECT_EQ(Ops().Show(project, false, false, false), project); });
    EXPECT_EQ(Only("cut:LoadSub"), std::vector<std::string>{"cut:LoadSub Reel" + evil});
    EXPECT_EQ(Only("cut:ShowTrack"), std::vector<std::string>{"cut:ShowTrack Main" + evil});
    // Reel and Decoy and nothing more: a third sub would mean that part of a name had run as code.
    EXPECT_EQ(project->SubCount(), 2);

    Quiet([&] { Ops().NewSub(project); });
    EXPECT_EQ(project->SubCount(), 3) << echoed;

    Quiet([&] { Ops().CloneSub(project, sub); });
    EXPECT_EQ(project->SubCount(), 4) << echoed;
    Thumb_Item* clone = project->SubGet(3);
    // The comparison starts at the first clip and leaves out what the dump writes ahead of it. A
    // dump without clips cannot slip through, since substr throws when its start lies past the
    // end.
    const std::string cloned = modeldump::SubTracks(clone, false), source = modeldump::SubTracks(sub, false);
    EXPECT_EQ(cloned.substr(cloned.find(" clip")), source.substr(source.find(" clip")));

    Quiet([&] { Ops().DeleteSub(project, sub); });
    EXPECT_EQ(project->SubCount(), 3) << echoed;
    EXPECT_EQ(std::find(project->Items.begin(), project->Items.end(), sub), project->Items.end());
    // The decoy also has a track named Main and must survive, which shows that the delete hit only
    // the sub it was given.
    EXPECT_NE(std::find(project->Items.begin(), project->Items.end(), decoy), project->Items.end());
    EXPECT_EQ(project->FindItem("Pwned", false), nullptr);
}

// The builders that no recording setter of the tables uses, each as one record: the undo text
// built before the edit, the edit run as its redo text, the redo text. Undo gives back the model
// from before, redo the one from after; with plain and with hostile names.
TEST_F(CloneTest, BuilderRoundTripsThroughTheModel) {
    for (const bool hostile : {false, true}) {
        SCOPED_TRACE(hostile ? "hostile names" : "plain names");
        const std::string evil = hostile ? "\" ) proj:SubCreate( \"Pwned\" ) --\\]]\n" : "";
        PlxProject* project = Open(("Trips" + evil).c_str());
        project->Name = "Trips" + evil;
        Thumb_Item* sub = BuildSub(project, "Reel");
        sub->name = "Reel" + evil;
        BaseGraph* graph = dynamic_cast<Thumb_Render*>(sub)->library->mainGraph;
        _TrackM* main = GraphTrackAt(graph, 0);
        _TrackM* other = GraphTrackAt(graph, 1);
        main->node->name = "Main" + evil;
        other->node->name = "Other" + evil;
        // A third clip whose one version has no item.
        _ClipM* empty = TrackInsertClip(main, nullptr, -1, true);
        ASSERT_NE(empty, nullptr);
        // Placed directly behind the two clips, which end at 48, so it fills 48 to 60.
        ClipSetRaw(empty, "inPoint", 48);
        ClipSetRaw(empty, "outPoint", 60);
        app->activeProject = project;
        // The texts are made by functions because they depend on the track at that moment, and
        // every trip leaves its edit in place. The gap goes in at index 0, so index 1 is then the
        // first media clip, which the second trip copies and the third deletes; the last trip
        // takes the clip without an item from the end.
        struct Trip {
            const char* what;
            std::function<std::string()> undo, redo;
        } trips[] = {
            {"gap insert", [&] { return ScriptRemoveInsertedClip(main, nullptr, 0); },
             [&] { return ScriptGapInsert(main, 0, 12); }},
            {"clip copied to another track", [&] { return ScriptRemoveInsertedClip(other, nullptr, 0); },
             [&] { return ScriptClipCopy(other, TrackClipAt(main, 1), 0); }},
            {"clip deleted at an index", [&] { return ScriptClipRestoreAt(main, 1); },
             [&] { return ScriptClipDeleteAt(main, 1); }},
            {"clip whose version has no item",
             [&] { return ScriptClipRestoreAt(main, TrackClipCount(main) - 1); },
             [&] { return ScriptClipDeleteAt(main, TrackClipCount(main) - 1); }},
        };
        for (const Trip& trip : trips) {
            SCOPED_TRACE(trip.what);
            TruncateUndoHistory(0);
            const std::string before = modeldump::SubTracks(sub, false);
            // Both texts are built before the edit runs, and the undo text first: it has to
            // describe a clip that the redo text may be about to delete.
            const std::string undo = trip.undo(), redo = trip.redo();
            ASSERT_FALSE(undo.empty() || redo.empty());
            BeginUndoRecord("trip");
            AddUndoScript(undo.c_str());
            testing::internal::CaptureStdout();
            EXPECT_TRUE(app->RunScript(1, redo.c_str(), false, false)) << redo;
            testing::internal::GetCapturedStdout();
            AddRedoScript(redo.c_str());
            EndUndoRecord();
            const std::string after = modeldump::SubTracks(sub, false);
            // Without a real change the undo and redo checks below would pass for a script that
            // does nothing.
            EXPECT_NE(after, before);
            Quiet([&] { Ops().Undo(); });
            EXPECT_EQ(modeldump::SubTracks(sub, false), before) << undo;
            Quiet([&] { Ops().Redo(); });
            EXPECT_EQ(modeldump::SubTracks(sub, false), after) << redo;
            // Undo and redo move within the history and must not add records of their own,
            // although they run scripts too.
            EXPECT_EQ(UndoRecords().size(), 1u);
        }
        EXPECT_EQ(project->FindItem("Pwned", false), nullptr);
        app->activeProject = nullptr;
    }
}

// A drag of the transport bar's In field on the real model: the track follows the drag without
// the history, the release runs one script through the application with undo, and undo gives
// the clips back as they were before the drag.
TEST_F(CloneTest, TransportFieldDragIsOneUndoStep) {
    PlxProject* project = Open("Drags");
    Thumb_Item* sub = BuildSub(project, "Reel");
    _TrackM* main = GraphTrackAt(dynamic_cast<Thumb_Render*>(sub)->library->mainGraph, 0);
    app->activeProject = project;
    project->NeedsSaving = 0;
    project->ReadOnly = 0;      // editable
    // Replaces the recording host for this test, since the release must really run its script; the
    // recorder is put back at the end.
    InstallAppPlayerHost(true); // the application runs the bar's scripts
    orvel::TrackView* panel = app->trackView;
    panel->track = main;
    orvel::PlayerControls& bar = panel->Controls();
    bar.length = 48;
    // Frame 26 lies in the second clip, 24 to 48, and so makes it the current clip that the In
    // field edits.
    bar.SetFrame(26);
    _ClipM* clip = TrackClipAt(main, 1);
    ASSERT_EQ(panel->CurrentClip(), clip);
    TruncateUndoHistory(0);
    // Taken before the press, because the drag changes the clip live and the undo has to return to
    // this state and not to a step in between.
    const std::string before = modeldump::SubTracks(sub, false);

    orvel::VirtualSlider* field = bar.inField;
    // Calls the slider's hooks directly with a value, as the field would during a drag, so no
    // window or mouse is needed.
    auto send = [&](uint32_t message, const orvel::Hook& hook, double value) {
        orvel::CallHookTags(field, message, &hook, orvel::SliderTag::Value, value, 0);
    };
    send(orvel::SliderTag::PressHook, field->pressHook, 24);
    send(orvel::SliderTag::ChangeHook, field->changeHook, 27);
    send(orvel::SliderTag::ChangeHook, field->changeHook, 30);
    EXPECT_EQ(ClipGetRaw(clip, "inPoint"), 30) << "live";
    // The clip already stands at 30 after two changes, but the history is still empty; only the
    // release writes the one record.
    EXPECT_TRUE(UndoRecords().empty());
    Quiet([&] { send(orvel::SliderTag::ReleaseHook, field->releaseHook, 30); });
    EXPECT_EQ(UndoRecords().size(), 1u) << echoed;
    EXPECT_EQ(ClipGetRaw(clip, "inPoint"), 30);
    // The clip now starts at 30, which left frame 26 outside it, so the bar's frame follows to the
    // new start.
    EXPECT_EQ(bar.frame, 30) << "the frame moved into the clip";
    EXPECT_TRUE(project->NeedsSaving);
    const std::string after = modeldump::SubTracks(sub, false);
    EXPECT_NE(after, before);

    Quiet([&] { Ops().Undo(); });
    EXPECT_EQ(modeldump::SubTracks(sub, false), before) << echoed;
    Quiet([&] { Ops().Redo(); });
    EXPECT_EQ(modeldump::SubTracks(sub, false), after) << echoed;

    SetPlayerHost(&host);
    app->activeProject = nullptr;
}

} // namespace
