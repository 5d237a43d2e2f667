// The project document object: construction and destruction, the folder rules, the edit guard,
// the project-layer settings, pages and the installed project services.
#include "project/document/tests/ProjectTestSupport.h"

#include "orvel/MainWindowParts.h"
#include "orvel/ToolMain.h"
#include "project/ProjectServices.h"
#include "render/QueueControls.h"
#include "script/core/RemoteApp.h"
#include "script/testing/RemoteTestSupport.h"
#include "script/testing/ScopedEnv.h"
#include "scripting/events/EventDispatcher.h"
#include "settings/ProxyGroup.h"
#include "settings/base/SettingsRegistry.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace {

using PlxProjectTest = ProjectFixture;

// Keeps the list order, because the tests check that groups copied from the application stand
// before "local" and "network".
std::vector<std::string> ProxyGroupNames(const PlxProject& project) {
    std::vector<std::string> names;
    for (const _proxyGroup* group : project.ProxyGroups)
        names.push_back(group->name);
    return names;
}

// Pulls the text out of the path records, so that groups can be compared by content while the
// records themselves are told apart by address.
std::vector<std::string> ProxyPathsOf(const _proxyGroup& group) {
    std::vector<std::string> paths;
    for (const auto& path : group.paths)
        paths.push_back(path->path);
    return paths;
}

// What the lock listener sees while the project is destroyed.
struct DestructionWitness {
    // Has to stay the first member: the test writes DestructionWitness witness{peers.a} and leaves
    // the other two at their defaults.
    RemoteApp* peer;
    int lockCalls = 0;
    // Overwritten on each call, so it holds the answer of the last one; lockCalls shows that there
    // was just one.
    bool peerStillHeld = false;
};

// Runs from inside the project's destruction. The target is the witness registered with the
// listener, and the sender is cast back to PlxProject so that the peer is asked about the same
// pointer it was given to hold.
intptr_t WitnessLockCall(void* target, orvel::Object* sender, uint32_t, int32_t, void*, orvel::TagList*) {
    auto* witness = static_cast<DestructionWitness*>(target);
    ++witness->lockCalls;
    witness->peerStillHeld = witness->peer->HoldsLocalObject(static_cast<PlxProject*>(sender));
    return 0;
}

} // namespace

TEST_F(PlxProjectTest, ANewProjectIsLoadingReadOnlyUnsavedOnMediaAndPostsNew) {
    // Must be in place before the project is made, since the constructor posts its event there.
    // The test holds a reference of its own and drops it at the end.
    app->eventDispatcher = new orvel::EventDispatcher();
    app->eventDispatcher->IncRef();
    PlxProject* project = NewProject("show");
    EXPECT_STREQ(project->MediaPath.GetPath(), "Media:");
    EXPECT_EQ(project->MediaPath.GetProject(), project);
    EXPECT_EQ(project->NeedsSaving, 1);
    EXPECT_EQ(project->Loading, 1);
    EXPECT_EQ(project->ReadOnly, 1);
    EXPECT_EQ(project->Name, "show");
    // The queue controls point back at the project, as checked below, but that pointer is not
    // counted; otherwise the count would be 2.
    EXPECT_EQ(project->refCount.load(), 1);
    EXPECT_STREQ(project->GetScriptInfo()->m_Name, "Project");
    ASSERT_NE(project->RenderControl, nullptr);
    EXPECT_EQ(project->RenderControl->project, project);
    // The event is queued and not yet delivered, so it can still be counted here.
    EXPECT_EQ(app->eventDispatcher->PendingCount(), 1u);
    app->eventDispatcher->DecRef();
    app->eventDispatcher = nullptr;
}

// Too small a size or rate clears the override, too large a one is clamped: width 159 clears, 160
// is kept and 10000 becomes 8192; a rate of 0.0009 clears and 2500 becomes 1000. Frame hold has no
// clearing case here: -5 becomes 1, while 0 stays 0.
TEST_F(PlxProjectTest, ProjectLayerSettingsClampOrClearTheOverride) {
    PlxProject* project = NewProject();
    const struct {
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        void (*set)(PlxProject*);
        const char* key;
        bool overridden;
        double value; // the effective value when overridden
    } cases[] = {
        {[](PlxProject* p) { p->SetWidth(159); }, "PROJECTWIDTH", false, 0},
        {[](PlxProject* p) { p->SetWidth(160); }, "PROJECTWIDTH", true, 160},
        {[](PlxProject* p) { p->SetWidth(10000); }, "PROJECTWIDTH", true, 8192},
        {[](PlxProject* p) { p->SetHeight(159); }, "PROJECTHEIGHT", false, 0},
        {[](PlxProject* p) { p->SetHeight(160); }, "PROJECTHEIGHT", true, 160},
        {[](PlxProject* p) { p->SetHeight(10000); }, "PROJECTHEIGHT", true, 8192},
        {[](PlxProject* p) { p->SetFPS(0.0009); }, "PROJECTFPS", false, 0},
        {[](PlxProject* p) { p->SetFPS(2500); }, "PROJECTFPS", true, 1000.0},
        {[](PlxProject* p) { p->SetFrameHold(-5); }, "FRAMEHOLD", true, 1},
        {[](PlxProject* p) { p->SetFrameHold(0); }, "FRAMEHOLD", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + std::string(" ") + std::to_string(c.value));
        // A set override first, so that a clear shows.
        SetSettingInt(2, c.key, 500);
        // The same override is written as an integer and as a float, so that one loop serves both
        // the whole-number keys and the frame rate.
        SetSettingFloat(2, c.key, 500.0f);
        c.set(project);
        ASSERT_NE(FindSetting(2, c.key), nullptr);
        // A cleared override leaves the setting findable in its layer; what drops is the set flag.
        EXPECT_EQ(FindSetting(2, c.key)->set, c.overridden);
        if (!c.overridden) continue;
        if (strcmp(c.key, "PROJECTFPS") == 0)
            EXPECT_EQ(project->FPS(), c.value);
        else if (strcmp(c.key, "PROJECTWIDTH") == 0)
            EXPECT_EQ(project->Width(), int32_t(c.value));
        else if (strcmp(c.key, "PROJECTHEIGHT") == 0)
            EXPECT_EQ(project->Height(), int32_t(c.value));
        else
            EXPECT_EQ(project->FrameHold(), int32_t(c.value));
    }
    // The setters are no edits.
    project->NeedsSaving = 0;
    // Neither the save flag nor the edit serial may move when a setting changes, so both are noted
    // before the call.
    const uint64_t serial = project->EditSerial();
    project->SetHoldPrevious(true);
    EXPECT_TRUE(project->HoldPrevious());
    EXPECT_EQ(project->NeedsSaving, 0);
    EXPECT_EQ(project->EditSerial(), serial);
    // A cleared override falls back to the master value; no layer at all reads as 0.
    project->SetWidth(10);
    // 10 is below the minimum of 160, so the call clears the override and the 1280 comes from the
    // master value.
    EXPECT_EQ(project->Width(), 1280);
    FreeSettingsRegistry();
    EXPECT_EQ(project->Width(), 0);
    // Defines the settings again, so that the registry is not left empty after this test.
    DefineSettings();
}

// The variable is not read as a usual yes-or-no switch: unset and "FALSE" keep the protection,
// while "0" and "no" both lift it.
TEST_F(PlxProjectTest, ReadOnlyProjectsOpenOnlyWhenTheVariableLiftsTheProtection) {
    const struct {
        const char* value;
        bool allowed;
    } cases[] = {{nullptr, false}, {"FALSE", false}, {"0", true}, {"no", true}};
    app.reset(); // one application at a time: each case makes its own
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        // Set before the application is made, so the case holds whether the variable is read at
        // start-up or at the moment of the question.
        ScopedEnv env("PLX_LOCK_READONLY", c.value);
        auto application = MakeApp();
        // Made by hand and released at the end of the round, so that the project goes before the
        // application it points to.
        auto* project = new PlxProject(application.get(), nullptr, nullptr, nullptr);
        EXPECT_EQ(project->AllowChanges(false), c.allowed);
        project->ReadOnly = 0;
        // With the read-only flag off, the variable no longer matters: the answer is yes in all
        // four cases.
        EXPECT_TRUE(project->AllowChanges(false));
        project->DecRef();
    }
}

TEST_F(PlxProjectTest, ARefusedEditFlashesTheLockIndicatorOnlyWhenAskedToReport) {
    auto* tool = new orvel_ToolMain();
    tool->IncRef();
    MainToolWindow = tool;
    // Static because the blink callback is a lambda without captures and could not reach an
    // ordinary local. Static storage outlives the test, hence the clear before use.
    static std::vector<orvel::MenuBar*> blinks;
    blinks.clear();
    orvel::SetMainMenuBarMaker(nullptr, [](orvel::MenuBar* bar) { blinks.push_back(bar); });
    PlxProject* project = NewProject();
    // A new project starts read-only, so it refuses without further setup.
    EXPECT_FALSE(project->AllowChanges(false));
    EXPECT_TRUE(blinks.empty());
    EXPECT_FALSE(project->AllowChanges(true));
    EXPECT_EQ(blinks, std::vector<orvel::MenuBar*>{static_cast<orvel::MenuBar*>(tool->menuBar)});
    orvel::SetMainMenuBarMaker(nullptr, nullptr);
    // Cleared before the release, so that the global never names a window that is already gone.
    MainToolWindow = nullptr;
    tool->DecRef();
    // Without a main tool window the refusal is only the answer.
    EXPECT_FALSE(project->AllowChanges(true));
}

// The base name runs up to the last dot: "cut.v2.plxprj" gives "cut.v2" and the data folder
// "cut.v2.data". A file name without a dot has an empty base name, which leaves ".data" as the
// folder.
TEST_F(PlxProjectTest, ThePathNamesTheFolderTheDataFolderAndItsFourSubfolders) {
    const struct {
        const char* path;
        const char* folder;
        const char* dataFolder;
        const char* baseName;
    } cases[] = {
        {"\\shows\\a\\cut.plxprj", "\\shows\\a\\", "\\shows\\a\\cut.data\\", "cut"},
        {"\\shows\\a\\cut", "\\shows\\a\\", "\\shows\\a\\.data\\", ""},
        {"/shows/a/cut.v2.plxprj", "\\shows\\a\\", "\\shows\\a\\cut.v2.data\\", "cut.v2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        PlxProject* project = NewProject();
        project->NeedsSaving = 0;
        const uint64_t serial = project->EditSerial();
        project->SetPath(c.path);
        // The path keeps the text as given, forward slashes included; the folders derived from it
        // use backslashes.
        EXPECT_STREQ(project->Path.GetPath(), c.path);
        EXPECT_STREQ(project->Folder.GetPath(), c.folder);
        EXPECT_STREQ(project->DataFolder.GetPath(), c.dataFolder);
        EXPECT_EQ(project->GetBaseName(), c.baseName);
        const std::string data = c.dataFolder;
        EXPECT_EQ(project->AnnotationFolder.GetPath(), data + "annotation\\");
        EXPECT_EQ(project->ChatFolder.GetPath(), data + "chat\\");
        EXPECT_EQ(project->ThumbCacheFolder.GetPath(), data + "thumbcache\\");
        EXPECT_EQ(project->HistoryFolder.GetPath(), data + "history\\");
        EXPECT_EQ(project->DataFolder.GetProject(), project);
        EXPECT_EQ(project->NeedsSaving, 1);
        EXPECT_GT(project->EditSerial(), serial);
    }
}

TEST_F(PlxProjectTest, ASecondPathKeepsTheFirstRealPathAndDataFoldersAreMade) {
    PlxProject* project = NewProject();
    EXPECT_EQ(project->GetBaseName(), "");
    const std::string root = install.AllData("shows");
    std::string first = root + "/one.plxprj";
    // The project gets the backslash form, while the folder checks at the end use root with its
    // native slashes.
    std::replace(first.begin(), first.end(), '/', '\\');
    project->SetPath(first.c_str());
    // There was no earlier path to keep, so the first one leaves OldPath empty.
    EXPECT_EQ(project->OldPath, "");
    project->SetPath("\\elsewhere\\two.plxprj");
    EXPECT_EQ(project->OldPath, first);
    project->SetPath(first.c_str());
    // OldPath follows the path just replaced: going from one to two and back to one leaves two
    // here.
    EXPECT_EQ(project->OldPath, "\\elsewhere\\two.plxprj");
    project->MakeDataFolders();
    EXPECT_TRUE(std::filesystem::is_directory(root + "/one.data/chat"));
    EXPECT_TRUE(std::filesystem::is_directory(root + "/one.data/history"));
    // The thumbnail cache folder has a path but is not made along with the chat and history
    // folders.
    EXPECT_FALSE(std::filesystem::exists(root + "/one.data/thumbcache"));
}

TEST_F(PlxProjectTest, ProxyGroupsCopyTheApplicationsThenAddLocalAndNetwork) {
    // No application group.
    for (_proxyGroup* group : app->proxyGroups)
        group->DecRef();
    app->proxyGroups.clear();
    EXPECT_EQ(ProxyGroupNames(*NewProject()), (std::vector<std::string>{"local", "network"}));
    // "global" with two paths and a depth of its own.
    app->proxyGroups.push_back(new _proxyGroup(nullptr, "global"));
    app->proxyGroups.back()->pathDepth = 2;
    // The 77 marks the original record: a copy that carried the number over would fail the check
    // for 0 below.
    app->proxyGroups.back()->AddPath("\\p\\one\\")->freeBytes = 77;
    app->proxyGroups.back()->AddPath("\\p\\two\\");
    PlxProject* project = NewProject();
    ASSERT_EQ(ProxyGroupNames(*project), (std::vector<std::string>{"global", "local", "network"}));
    const _proxyGroup& global = *project->ProxyGroups[0];
    // The project gets a group object of its own with the same name, depth and paths, and not a
    // shared pointer to the application's group.
    EXPECT_NE(&global, app->proxyGroups[0]);
    EXPECT_EQ(global.project, project);
    EXPECT_EQ(global.pathDepth, 2);
    EXPECT_EQ(ProxyPathsOf(global), (std::vector<std::string>{"\\p\\one\\", "\\p\\two\\"}));
    for (const auto& path : global.paths) {
        EXPECT_NE(path.get(), app->proxyGroups[0]->paths[0].get());
        EXPECT_EQ(path->group, &global);
        EXPECT_EQ(path->freeBytes, 0u); // new records, not yet asked
    }
    EXPECT_TRUE(project->ProxyGroups[1]->paths.empty());
    // Compared with a freshly made group instead of a written number, so the check follows the
    // default depth if that changes.
    EXPECT_EQ(project->ProxyGroups[1]->pathDepth, _proxyGroup(nullptr, "x").pathDepth);
    EXPECT_EQ(ProxyPathsOf(*project->ProxyGroups[2]), (std::vector<std::string>{"C:\\Plx_Proxy\\"}));
}

TEST_F(PlxProjectTest, PagesGetUniqueIdentifierNamesAndTheFirstStaysCurrent) {
    PlxProject* project = NewProject();
    ProjectPage* first = project->PageCreate(nullptr);
    // The null name stands for "newPage"; that is taken by the first page, so numbering starts at
    // 1.
    EXPECT_EQ(project->PageCreate(nullptr)->name, "newPage1");
    EXPECT_EQ(project->PageCreate(nullptr)->name, "newPage2");
    EXPECT_EQ(first->name, "newPage");
    // Creating further pages does not move the current page.
    EXPECT_EQ(project->CurrentPage, first);
    EXPECT_EQ(project->PageCreate("my page")->name, "my_page");
    EXPECT_EQ(project->PageCreate("my_page")->name, "my_page1");
    // Five calls made five pages: a taken name leads to a numbered page, where LayoutCreate would
    // return the existing layout.
    EXPECT_EQ(project->Pages.size(), 5u);
    EXPECT_EQ(project->Pages.back()->owner, project);
}

TEST_F(PlxProjectTest, DestructionReleasesTheQueuesKillsHandlesAndTellsTheLockListenersOnce) {
    AppPair peers;
    auto* project = new PlxProject(app.get(), nullptr, nullptr, "doomed");
    // Adds the peer's count to the creator's, so the project now has two references, and records
    // the project in the peer's slot.
    peers.a->IncLocalRef(project);
    ASSERT_TRUE(peers.a->HoldsLocalObject(project));
    QueueControls* queues = project->RenderControl;
    // Keeps the queue controls alive past the project, so that their count can still be read. A
    // count of 1 afterwards means that the project gave up its own reference.
    queues->IncRef();
    // Taken while the project lives: the handle must resolve before destruction and give null
    // after it, instead of a stale pointer.
    const uint64_t handle = LiveHandle(project, PlxProject::LiveClassName);
    ASSERT_EQ(ResolveLiveHandle(handle, PlxProject::LiveClassName), project);
    DestructionWitness witness{peers.a};
    project->LockListeners.push_back({&witness, &WitnessLockCall, 0, nullptr});
    // The creator's reference and the peer's count go while the peer's slot still names the
    // project: the slot must go with the project, or the peer reaches freed memory.
    project->DecRef();
    // This second release takes the last reference and runs the destructor; from here on the test
    // uses the pointer just as a value to compare or look up.
    project->DecRef();
    EXPECT_EQ(queues->refCount.load(), 1);
    queues->DecRef();
    EXPECT_EQ(ResolveLiveHandle(handle, PlxProject::LiveClassName), nullptr);
    EXPECT_EQ(witness.lockCalls, 1);
    // The peer's slot went before the rest of the project.
    EXPECT_FALSE(witness.peerStillHeld);
    EXPECT_FALSE(peers.a->HoldsLocalObject(project));
}

TEST_F(PlxProjectTest, ReleasingTheLockMakesASavedProjectReadOnly) {
    PlxProject* project = NewProject();
    project->ReadOnly = 0;
    project->LockHolder.Set("desk");
    project->ReleaseLock();
    EXPECT_EQ(project->ReadOnly, 0); // no file: nothing to protect
    EXPECT_TRUE(project->LockHolder.IsEmpty());
    project->SetPath("\\shows\\cut.plxprj");
    project->ReleaseLock();
    // The holder was already empty before this call. What differs from the first release is the
    // path: with a file behind the project, the release turns the protection back on.
    EXPECT_EQ(project->ReadOnly, 1);
}

TEST_F(PlxProjectTest, TheInstalledServicesAnswerFromTheProjects) {
    PlxProject* project = NewProject("answered");
    app->projects = {project};
    app->activeProject = project;
    ProjectServices& services = Projects();
    EXPECT_EQ(services.ActiveProject(), project);
    EXPECT_EQ(services.OpenProjects(), std::vector<PlxProject*>{project});
    EXPECT_EQ(services.ProjectName(project), "answered");
    // A new project has its save flag set, so it counts as modified before any edit.
    EXPECT_TRUE(services.IsModified(project));
    EXPECT_EQ(services.FilePath(project), "");
    project->SetPath("\\shows\\cut.plxprj");
    EXPECT_EQ(services.FilePath(project), "\\shows\\cut.plxprj");
    EXPECT_FALSE(services.AllowChanges(project, false));
    EXPECT_EQ(services.QueueControlsOf(project), project->RenderControl);
    EXPECT_EQ(services.ProjectOfObject(services.ProjectObject(project)), project);
    // The queue controls do point to a project, but the service answers just for an object that is
    // itself one.
    EXPECT_EQ(services.ProjectOfObject(project->RenderControl), nullptr);
    EXPECT_EQ(services.ProjectOfObject(nullptr), nullptr);
    // The list and the active pointer were filled without adding references, so they are emptied
    // before the project goes.
    app->projects.clear();
    app->activeProject = nullptr;
}

TEST_F(PlxProjectTest, TheFilterKeepsOneReferenceAndTakesTheCallers) {
    PlxProject* project = NewProject();
    auto* filter = new orvel::Object;
    filter->IncRef(); // the test's
    filter->IncRef(); // handed over
    project->SetFilter(filter);
    // SetFilter takes over the reference handed to it: the count is 2 before the call and 2 after,
    // one for the test and one for the project.
    EXPECT_EQ(filter->refCount.load(), 2);
    filter->IncRef(); // the same filter again
    project->SetFilter(filter);
    // The count was 3 before the call. Setting the same filter again drops the surplus reference,
    // so repeated calls do not pile them up.
    EXPECT_EQ(filter->refCount.load(), 2);
    project->SetFilter(nullptr);
    // Null gives back the project's reference and leaves the test's own.
    EXPECT_EQ(filter->refCount.load(), 1);
    filter->DecRef();
}

TEST_F(PlxProjectTest, WithoutAnApplicationAProjectIsBuiltPostsNothingAndStaysProtected) {
    // Removes the fixture's application first, so that the project cannot find one by another
    // route.
    app.reset();
    auto* project = new PlxProject(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(ProxyGroupNames(*project), (std::vector<std::string>{"local", "network"}));
    EXPECT_FALSE(project->AllowChanges(true));
    // No value at all, as opposed to an empty path: without an application there is no default
    // media folder to resolve.
    EXPECT_EQ(project->UpdateMediaFolder(), std::nullopt);
    project->SetPath("\\shows\\cut.plxprj");
    EXPECT_STREQ(project->MediaFolder.GetPath(), "");
    // Nothing is checked afterwards; the point is that the call gets through without an
    // application.
    project->SetProxyMode(1);
    project->DecRef();
}
