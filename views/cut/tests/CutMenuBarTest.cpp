// The cut view's menu bar and its project, sub, playlist and notification lists on the cut view's
// fixture application: row geometry and clicks, the action menus, the bar's entries, the MIcon
// menus, the edit-state blink, the background, the proxy labels, project events and the generated
// scripts.
#include "views/cut/tests/CutViewFixture.h"

#include "app/Languages.h"
#include "orvel/ListView.h"
#include "orvel/tests/DeviceEngine.h"
#include "orvel/Menus/ContextMenu.h"
#include "orvel/Tool.h"
#include "project/EditScripts.h"
#include "project/ProjectOperations.h"
#include "project/document/ProjectNotifications.h"
#include "project/document/RecentProjects.h"
#include "render/TrackPlaylist.h"
#include "settings/base/SettingsRegistry.h"
#include "views/cut/ClipFilter.h"
#include "views/cut/CutMenuBar.h"
#include "views/cut/CutMenuLists.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace orvel;

namespace {

// The recent list is written under the test's own data folder, never the user's.
const bool s_DataFolder = [] {
    // The lambda runs during static initialisation, so the folder exists and the variable is set
    // before main starts a test. The last argument of setenv is 1, which replaces a value already
    // in the environment.
    const std::string folder = (std::filesystem::current_path() / "menu_bar_data").string();
    std::filesystem::create_directories(folder);
    setenv("PALLEX_ALLDATA_DIR", folder.c_str(), 1);
    return true;
}();

// Logs each call as a short text and does none of the real work, so the tests compare the whole
// log and catch extra or misordered calls as well as lost ones. Calls that reach it leave the
// project and the application unchanged.
class RecordingOperations : public ProjectOperations {
public:
    void ActivateProject(PlxProject* project, bool lock, bool readOnly) override {
        log.push_back("activate " + Flags(lock, readOnly));
    }
    PlxProject* ReloadProject(PlxProject* project, bool lock, bool readOnly) override {
        // Handing back the same pointer keeps the fixture's project valid after a "reload", so a
        // test can go on using it.
        log.push_back("reload " + Flags(lock, readOnly));
        return project;
    }
    void SelectPlaylist(void* playlist) override {
        // The playlist comes as a bare void pointer and is read at once for its name, so it must
        // be a live _trackPlaylist.
        log.push_back("show " + static_cast<_trackPlaylist*>(playlist)->name);
    }
    void ClearPlaylist() override { log.push_back("hide"); }
    void CloneSub(PlxProject*, void* sub) override { log.push_back("clone"); }
    void DeleteSub(PlxProject*, void* sub) override { log.push_back("delete"); }
    void NewSub(PlxProject*) override { log.push_back("new sub"); }
    static std::string Flags(bool lock, bool readOnly) {
        // For example, lock true with readOnly false gives "lock rw", and lock true with readOnly
        // true gives "lock ro".
        return std::string(lock ? "lock" : "nolock") + (readOnly ? " ro" : " rw");
    }
    std::vector<std::string> log;
};

// Keeps the text of scripts passed to RunString and executes nothing. The vector is borrowed, so
// it must outlive the last run.
class RecordingRunner : public LanguageRunner {
public:
    explicit RecordingRunner(std::vector<std::string>* texts) : texts(texts) {}
    bool RunString(const char* text, bool) override {
        texts->push_back(text);
        return true;
    }
    bool RunFile(const char*, bool) override { return true; }
    void StartString(const char*, bool, DebugState*) override {}
    void StartFile(const char*, bool, DebugState*) override {}
    std::vector<std::string>* texts;
};

ScriptVal Entries(const std::vector<std::string>& names) {
    ScriptVal table(SVT_Table);
    for (size_t i = 0; i < names.size(); ++i) {
        // Keys start at 1 as in a Lua list: {"wip", "final"} becomes 1 -> "wip", 2 -> "final".
        // FindKey returns a reference, so the assignments below fill the table in place. The
        // entries get no "Color".
        ScriptVal& entry = table.FindKey(double(i + 1));
        entry = ScriptVal(SVT_Table);
        entry.FindKey("Name") = names[i].c_str();
    }
    return table;
}

} // namespace

// The bar is built but never added to the tool window. Tests that need clicks place its lists
// there one by one with Place, set the pointer with Point, then call LeftButtonDown on the list.
class MenuBarTest : public CutViewFixture {
public:
    void SetUp() override {
        CutViewFixture::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so this check stops the
        // code below from using a half-built fixture. The tool and bar then stay null, which
        // TearDown allows for.
        if (HasFatalFailure()) return;
        SetProjectOperations(&ops);
        UseRunner(new RecordingRunner(&scripts));
        // Each test starts with an editable project; those about viewing or locking set the flag
        // to 1 themselves.
        project->ReadOnly = 0;
        tool = new orvel_Tool();
        tool->IncRef();
        tool->SetBounds(0, 0, 1000, 800);
        // Building the bar may print; the text is caught and dropped. Google Test allows one
        // stdout capture at a time, so each capture must be fetched before the next one starts.
        testing::internal::CaptureStdout();
        bar = NewViewCutMenuBar();
        bar->IncRef();
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        testing::internal::CaptureStdout();
        // The bar goes first, then the tool, and the base fixture with the project last, because
        // the bar still refers to the project until it is released.
        if (bar) bar->DecRef();
        if (tool) {
            tool->Unregister();
            tool->DecRef();
        }
        FreeRecentProjects();
        testing::internal::GetCapturedStdout();
        // ops is a member of this test object, so the global pointer to it must be cleared before
        // the object is destroyed.
        SetProjectOperations(nullptr);
        CutViewFixture::TearDown();
    }
    // The list placed at (10, 100), 200 wide, in the test's tool window, rows 16 high.
    void Place(MenuRowList* list) {
        list->SetWindow(tool);
        list->SetBounds(10, 100, 200, 500);
        // A fixed text height makes the row positions independent of any font, so the tests can
        // state exact pixels.
        list->textHeight = 16;
    }
    void Point(int32_t px, int32_t py) {
        // LeftButtonDown is given no position, so the pointer must be set here before a click is
        // sent to a list.
        tool->pointerX = px;
        tool->pointerY = py;
    }
    // The context menu the last action click opened (the root's last child).
    MenuBar* OpenedMenu() {
        View* root = tool->GetRootView();
        // The cast gives null when the last child is some other view, so a menu that failed to
        // open shows up as null in the caller's check.
        return root->children.empty() ? nullptr : dynamic_cast<ContextMenu*>(root->children.back());
    }
    void SetMicon(const char* table, const std::vector<std::string>& names) {
        // Replaces one named list under the application's lock and keeps the others: the outer
        // table is made only if there is none yet. The bar is not told, so a test must then call a
        // Rebuild method or OnMiconChanged.
        app.lock.ObtainLock();
        if (!app.miconTables.IsTable()) app.miconTables = SVT_Table;
        app.miconTables.FindKey(table) = Entries(names);
        app.lock.ReleaseLock();
    }
    // GetTitle may return null, and a std::string must not be built from a null pointer, so null
    // is turned into empty text.
    std::string Title(MenuItem* item) { return item->GetTitle() ? item->GetTitle() : ""; }

    RecordingOperations ops;
    std::vector<std::string> scripts;
    orvel_Tool* tool = nullptr;
    ViewCutMenuBar* bar = nullptr;
};

TEST_F(MenuBarTest, PlaylistRowsHitTestAndTheActionZoneOnlyOpensTheMenu) {
    for (const char* name : {"A", "B", "C"})
        project->CreatePlaylist(name)->subName = "Reel";
    PlaylistListItem* list = bar->playlistList;
    list->Refresh();
    Place(list);
    ASSERT_EQ(list->RowCount(), 3);
    // Pointer offsets below the view's top, and the row they select.
    const std::vector<std::pair<int32_t, int32_t>> rows = {{0, 0},  {32, 0}, {33, 1},  {60, 1},
                                                           {61, 2}, {88, 2}, {89, -1}, {400, -1}};
    // Rows are 28 pixels apart below a 5-pixel margin that counts as part of row 0. So row 0
    // covers 0 to 32, row 1 covers 33 to 60 and row 2 covers 61 to 88; offset 89 = 5 + 3 * 28 is
    // past the last row and gives -1.
    for (auto [dy, row] : rows)
        EXPECT_EQ(list->RowAt(100 + dy), row) << dy;
    // The rightmost 20 pixels of row 1 open its menu, with nothing run, shown or loaded.
    Point(10 + 200 - 5, 100 + 40);
    // The pointer is at x 205, inside the zone from 190 to 209, and 40 below the top, which falls
    // in row 1.
    list->LeftButtonDown(0);
    MenuBar* menu = OpenedMenu();
    ASSERT_NE(menu, nullptr);
    // The menu hangs at the list's right edge, 10 + 200, and at the top of row 1, one row pitch of
    // 28 and the margin of 5 below the list's top.
    EXPECT_EQ(list->menuX, 210);
    EXPECT_EQ(list->menuY, 100 + 28 + 5);
    EXPECT_TRUE(ops.log.empty());
    EXPECT_TRUE(scripts.empty());
    ASSERT_EQ(menu->children.size(), 4u);
    EXPECT_FALSE(menu->children[0]->disabled);
    // "Clone" copies playlist B and shows the copy.
    menu->children[0]->LeftButtonDown(0);
    ASSERT_EQ(project->Playlists.size(), 4u);
    // The copy is appended, so it is playlist 3. Its name is read from the project, which leaves
    // the naming of copies open in this test.
    EXPECT_EQ(ops.log, std::vector<std::string>{"show " + project->Playlists[3]->name});
    // A click on the row itself shows that playlist and opens no menu.
    ops.log.clear();
    // Counted before the click: an unchanged number of root children afterwards shows that no menu
    // was added.
    const size_t views = tool->GetRootView()->children.size();
    Point(20, 100 + 10);
    list->LeftButtonDown(0);
    EXPECT_EQ(ops.log, std::vector<std::string>{"show A"});
    EXPECT_EQ(tool->GetRootView()->children.size(), views);
}

TEST_F(MenuBarTest, ReadOnlyDisablesTheSubAndPlaylistActionsButNotTheProjectList) {
    project->ReadOnly = 1;
    app.projectLocking = true;
    project->CreatePlaylist("A");
    // The record points at the fixture's open project, which gives the project list its single
    // row.
    RecentProject* record = new RecentProject;
    record->project = project;
    app.recentProjects.push_back(record);
    std::vector<MenuRowList*> lists = {bar->subList, bar->playlistList, bar->projectList};
    bar->subList->Refresh();
    bar->playlistList->Refresh();
    bar->projectList->Refresh();
    for (MenuRowList* list : lists) {
        Place(list);
        ASSERT_EQ(list->RowCount(), 1);
        // x 205 lies in the action zone and y 110 is 10 below the top, so the click opens the menu
        // of row 0 in each list.
        Point(10 + 195, 110);
        list->LeftButtonDown(0);
        MenuBar* menu = OpenedMenu();
        ASSERT_NE(menu, nullptr);
        const bool projectList = list == bar->projectList;
        for (View* item : menu->children)
            EXPECT_EQ(item->disabled, !projectList) << item->GetTitle();
        // Closed before the next list opens its own, because OpenedMenu looks only at the root's
        // last child.
        menu->CloseAll();
    }
    // A sub action chosen all the same does nothing.
    Place(bar->subList);
    Point(10 + 195, 110);
    bar->subList->LeftButtonDown(0);
    // The click goes straight to the disabled item, so this checks that the action itself refuses
    // and not merely that the item is greyed out.
    OpenedMenu()->children[0]->LeftButtonDown(0);
    EXPECT_TRUE(ops.log.empty());
}

TEST_F(MenuBarTest, ProjectListClicksLoadReloadAndReleaseOnlyOpenProjects) {
    // A record with only a path stands for a closed project; one with a project pointer stands for
    // an open one. The order given here is the order of the rows.
    auto* closed = new RecentProject;
    closed->path = "\\data\\shows\\other\\cut\\Other.plx";
    auto* open = new RecentProject;
    open->project = project;
    app.recentProjects = {closed, open};
    ProjectListItem* list = bar->projectList;
    list->Refresh();
    Place(list);
    ASSERT_EQ(list->RowCount(), 2);
    EXPECT_EQ(list->RowText(0), "Load");
    EXPECT_EQ(list->RowText(1), "Proj");
    EXPECT_FALSE(list->IsCurrentRow(0));
    EXPECT_TRUE(list->IsCurrentRow(1));
    // The closed project: a queued load script, nothing else.
    Point(20, 110);
    list->LeftButtonDown(0);
    ASSERT_EQ(app.deferredScripts.Count(), 1u);
    // Takes the script out of the queue, so the count of 0 checked further down is not upset by
    // this first click.
    std::unique_ptr<DeferredScript> queued = app.deferredScripts.TakeOrClear(0);
    // The expected text comes from the same generator, so the test fixes the path and the two
    // false flags rather than the wording of the script.
    EXPECT_EQ(queued->text, ScriptProjectLoad(closed->path->c_str(), false, false));
    EXPECT_TRUE(queued->undo);
    EXPECT_TRUE(ops.log.empty());
    // "Release Lock" on it does nothing.
    Point(10 + 195, 110);
    list->LeftButtonDown(0);
    OpenedMenu()->children[2]->LeftButtonDown(0);
    EXPECT_TRUE(ops.log.empty());
    app.deferredScripts.TakeOrClear(99);
    // The open, active project (never saved: it keeps its lock) writes the recent list and reloads.
    std::filesystem::remove(RecentListFile());
    // 38 below the top is in row 1, which starts at 33, so this is the open project.
    Point(20, 100 + 28 + 10);
    list->LeftButtonDown(0);
    // "reload lock rw" means lock true and read-only false. The open project goes directly through
    // the project operations, which is why the script queue must stay empty.
    EXPECT_EQ(ops.log, std::vector<std::string>{"reload lock rw"});
    EXPECT_EQ(app.deferredScripts.Count(), 0u);
    // "Lock Read Only" on the open project activates it read-only.
    ops.log.clear();
    Point(10 + 195, 100 + 28 + 10);
    list->LeftButtonDown(0);
    OpenedMenu()->children[1]->LeftButtonDown(0);
    EXPECT_EQ(ops.log, std::vector<std::string>{"activate lock ro"});
}

TEST_F(MenuBarTest, NotificationRowsTakeTheirColoursFromTheMiconTables) {
    // The tables are changed under the application's lock, as in SetMicon. The list is built in a
    // local value first and then stored under "Status".
    app.lock.ObtainLock();
    ScriptVal status = Entries({"wip", "final"});
    // Only entry 2, "final", gets a colour. "wip" stays without one, so both cases are met in the
    // same table.
    ScriptVal& colour = status.FindKey(2.0).FindKey("Color");
    colour = ScriptVal(SVT_Table);
    colour.FindKey(1.0) = 0.0;
    colour.FindKey(2.0) = 1.0;
    colour.FindKey(3.0) = 0.5;
    app.miconTables = SVT_Table;
    app.miconTables.FindKey("Status") = status;
    app.lock.ReleaseLock();
    // The values are the clip, the changed field, the old value and the new one. "Notes" has no
    // mini-icon list, so neither of its values can find a colour.
    project->Changes.push_back(new ProjectChange{"shot1", "Status", "wip", "final"});
    project->Changes.push_back(new ProjectChange{"shot2", "Notes", "a", "b"});
    NotifyListItem* list = bar->notifyList;
    list->Refresh();
    ASSERT_EQ(list->list->rowCount, 2);
    auto cell = [&](int32_t row, int32_t column) { return list->list->GetCell(row, column); };
    EXPECT_STREQ(cell(0, 0)->text.Text(), "shot1");
    EXPECT_STREQ(cell(0, 3)->text.Text(), "final");
    const float green[4] = {0, 1, 0.5f, 1}, white[4] = {1, 1, 1, 1};
    for (int i = 0; i < 4; ++i) {
        // The colour table holds three numbers; the fourth component, alpha, is expected to be 1.
        EXPECT_FLOAT_EQ(cell(0, 3)->coldColor[i], green[i]);
        EXPECT_FLOAT_EQ(cell(0, 2)->coldColor[i], white[i]); // "wip" has no colour
        EXPECT_FLOAT_EQ(cell(1, 2)->coldColor[i], white[i]);
        EXPECT_FLOAT_EQ(cell(1, 3)->coldColor[i], white[i]);
    }
    // The status listener counts them on the bar.
    bar->OnNotificationsChanged();
    EXPECT_EQ(Title(bar->notifyItem), "(2)");
    // The rows are cleared before the changes behind them are deleted.
    list->Clear();
    EXPECT_EQ(list->list->rowCount, 0);
    for (ProjectChange* change : project->Changes)
        delete change;
    // The test has deleted the changes itself, so the vector must be emptied or the project would
    // keep dangling pointers.
    project->Changes.clear();
}

TEST_F(MenuBarTest, ASubListWithoutSubsIsEmptyAnd130Wide) {
    auto* empty = new PlxProject(&app, nullptr, engine, "Empty");
    made.push_back(empty);
    // Swapping the application's active project is enough to change what Refresh lists; the bar
    // gets no event here.
    app.activeProject = empty;
    bar->subList->Refresh();
    EXPECT_EQ(bar->subList->RowCount(), 0);
    EXPECT_EQ(bar->subList->minWidth, 130);
    // Put back so that the teardown finds the fixture's own project active again.
    app.activeProject = project;
}

TEST_F(MenuBarTest, ANewBarShowsItsTitlesUntilTheProjectIsActivated) {
    const std::vector<MenuItem*> items = {bar->notifyItem,  bar->proxyItem,  bar->filterItem,
                                          bar->statusItem,  bar->assignItem, bar->editStateItem,
                                          bar->projectItem, bar->subItem,    bar->playlistItem};
    // All titles are collected before comparing, so one failure shows the whole bar at once.
    std::vector<std::string> titles;
    for (MenuItem* item : items)
        titles.push_back(Title(item));
    EXPECT_EQ(titles, (std::vector<std::string>{"(0)", "Proxy: Base", "Filter: All", "Status: All",
                                                "Assign: All", "blah", "Project: ", "Sub: ", "Playlist: "}));
    Show();
    // Starts from mode 0 so that setting mode 1 at the end is a real change.
    project->SetProxyMode(0);
    // One tag carries null and the other the project, and the event is sent under the id that
    // carries the project. AProjectGoingAwayDetachesAndClearsTheFilter sends the pair the other
    // way round.
    TagList tags(0x60020000u, nullptr, 0x60020001u, project);
    bar->OnProjectEvent(0x60020001u, &tags);
    EXPECT_EQ(Title(bar->projectItem), "Project: Proj");
    EXPECT_EQ(Title(bar->subItem), "Sub: Reel");
    EXPECT_EQ(Title(bar->editStateItem), "Editing");
    EXPECT_EQ(Title(bar->playlistItem), "Playlist: "); // only the content listener changes it
    // Nothing here calls Refresh on the list; the event alone filled it.
    EXPECT_EQ(bar->subList->RowCount(), 1);
    // The listeners are on the project once: a proxy change reaches the bar.
    project->SetProxyMode(1);
    // No bar method is called after the mode change, so only a listener on the project can have
    // updated this title.
    EXPECT_EQ(Title(bar->proxyItem), "Proxy: Mirror");
}

TEST_F(MenuBarTest, MiconEditsKeepTheSelectionByNameAndTheLaterDuplicateWins) {
    SetMicon("Status", {"wip", "final"});
    bar->RebuildStatusMenu();
    // Menu index 0 is "All", so index 2 is the second entry, "final".
    bar->SelectStatus(2);
    EXPECT_EQ(Title(bar->statusItem), "Status: final");
    EXPECT_NE(project->Filter, nullptr);
    struct Case {
        std::vector<std::string> names;
        int32_t index;
        const char* label;
    };
    const std::vector<Case> cases = {
        {{"final", "wip"}, 1, "Status: final"},        // reordered: kept
        {{"final", "x", "final"}, 3, "Status: final"}, // duplicates: the later one
        {{"wip"}, 0, "Status: All"},                   // removed: "All"
    };
    // The cases build on each other: "final" is selected at 2, moves to 1 in the first case and to
    // 3 in the second, and is gone in the third, which falls back to 0. Changing their order
    // changes what each one tests.
    for (const Case& c : cases) {
        SetMicon("Status", c.names);
        bar->OnMiconChanged();
        EXPECT_EQ(bar->statusIndex, c.index) << c.label;
        EXPECT_EQ(Title(bar->statusItem), c.label);
        // One child more than the names, for "All".
        EXPECT_EQ(bar->statusMenu->children.size(), c.names.size() + 1);
    }
    EXPECT_EQ(project->Filter, nullptr); // recompiled with everything at "All"
    // An entry that is not a table is skipped; one without a "Name" shows empty text.
    SetMicon("Status", {"wip", "x", "y"});
    app.lock.ObtainLock();
    app.miconTables.FindKey("Status").FindKey(2.0) = 5.0;
    app.miconTables.FindKey("Status").FindKey(3.0) = ScriptVal(SVT_Table);
    app.lock.ReleaseLock();
    bar->RebuildStatusMenu();
    // "All", "wip" and the nameless entry remain. After a skipped entry the menu position no
    // longer equals the table key: child 2 comes from key 3.
    ASSERT_EQ(bar->statusMenu->children.size(), 3u);
    EXPECT_STREQ(bar->statusMenu->children[1]->GetTitle(), "wip");
    EXPECT_EQ(Title(static_cast<MenuItem*>(bar->statusMenu->children[2])), "");
}

TEST_F(MenuBarTest, TheEditStateBlinksInvertedEveryTwoTicksAndEndsPlain) {
    bar->UpdateEditState();
    EXPECT_EQ(Title(bar->editStateItem), "Editing");
    // The green channel of the title tells the two states apart: 1 when plain, 0 when inverted.
    EXPECT_FLOAT_EQ(bar->editStateItem->titleColdColor[1], 1.0f);
    bar->StartBlink();
    std::string pattern;
    // The first tick already inverts. Three inverted pairs alternate with plain ones and the blink
    // is over after 12 ticks; the two extra ticks show that it does not start again.
    for (int tick = 0; tick < 14; ++tick) {
        bar->Notify(0);
        pattern += bar->editStateItem->titleColdColor[1] == 0.0f ? 'I' : 'P';
    }
    EXPECT_EQ(pattern, "IIPPIIPPIIPPPP");
    EXPECT_FLOAT_EQ(bar->editStateItem->backColdColor[3], 0.0f); // the bar's colour again
    // The edit-state rows of the table.
    project->ReadOnly = 1;
    bar->UpdateEditState();
    EXPECT_EQ(Title(bar->editStateItem), "Locked");
    project->LockHolder.Set("ws12");
    bar->UpdateEditState();
    EXPECT_EQ(Title(bar->editStateItem), "Viewing (ws12)");
    project->LockHolder.Set("");
    project->SetPath("/tmp/none/p.plx");
    bar->UpdateEditState();
    EXPECT_EQ(Title(bar->editStateItem), "Viewing");
    app.activeProject = nullptr;
    bar->UpdateEditState();
    EXPECT_EQ(Title(bar->editStateItem), "???");
    app.activeProject = project;
}

TEST_F(MenuBarTest, TheRedBarShowsWhileViewingWithTheSetting) {
    ASSERT_NE(SetSettingBool(1, "SHOWREDBAR", true), nullptr);
    testing::internal::CaptureStdout();
    // The background is chosen while drawing, so backColdColor must be read after a DrawSelf that
    // follows each change.
    bar->DrawSelf();
    const float editing = bar->backColdColor[0];
    project->ReadOnly = 1;
    bar->DrawSelf();
    const float viewing = bar->backColdColor[0];
    // The project is still read-only here, so the last reading differs from the one before only by
    // the setting.
    SetSettingBool(1, "SHOWREDBAR", false);
    bar->DrawSelf();
    const float off = bar->backColdColor[0];
    testing::internal::GetCapturedStdout();
    EXPECT_FLOAT_EQ(editing, 0.0f); // "Menu.Bar.BackColor"
    EXPECT_FLOAT_EQ(viewing, 1.0f); // "ListPopup.Project.RedBarColor"
    EXPECT_FLOAT_EQ(off, 0.0f);
}

TEST_F(MenuBarTest, CreateFromFilterNeedsASelectionAndAnEditableProject) {
    Menu* subMenu = bar->subItem->subMenu;
    ASSERT_NE(subMenu, nullptr);
    MenuItem* fromFilter = nullptr;
    // The entry is looked up by its title, so adding or moving other entries in the sub menu does
    // not break the test.
    for (View* child : subMenu->children)
        if (child->GetTitle() && std::string(child->GetTitle()) == "Create from Filter")
            fromFilter = static_cast<MenuItem*>(child);
    ASSERT_NE(fromFilter, nullptr);
    // With every filter at "All" there is nothing to create from, so the entry is off although the
    // project is editable.
    EXPECT_FALSE(fromFilter->enableTest(fromFilter));
    SetMicon("Assign", {"ann"});
    bar->RebuildAssignMenu();
    bar->SelectAssign(1);
    EXPECT_TRUE(fromFilter->enableTest(fromFilter));
    // The "ann" selection stays in place, so the false below can come only from the project's lock
    // state.
    project->ReadOnly = 1;
    app.projectLocking = true;
    EXPECT_FALSE(fromFilter->enableTest(fromFilter));
}

TEST_F(MenuBarTest, ProxyLabels) {
    app.proxyFormats = {{2, -50, -50, 3, 90}, {3, 1920, 1080, 1, 75}, {4, 640, 360, 12, 0}};
    char label[80];
    const std::vector<std::pair<int32_t, const char*>> cases = {{2, "Proxy 1 (50% DPX@90)"},
                                                                {3, "Proxy 2 (1920x1080 JPEG@75)"},
                                                                {4, "Proxy 3 (640x360 ???@0)"},
                                                                {5, "Proxy 4 (?]"}};
    for (auto [id, text] : cases) {
        ViewCutMenuBar::FormatProxyLabel(label, sizeof label, id);
        EXPECT_STREQ(label, text);
    }
}

TEST_F(MenuBarTest, AProjectGoingAwayDetachesAndClearsTheFilter) {
    SetMicon("Status", {"wip"});
    bar->RebuildStatusMenu();
    bar->SelectStatus(1);
    ASSERT_NE(project->Filter, nullptr);
    bar->subList->Refresh();
    ASSERT_EQ(bar->subList->RowCount(), 1);
    // Counted relative to the present number, since others may listen to the project too; the bar
    // must remove exactly its own listener.
    const size_t listeners = project->ProxyListeners.size();
    TagList tags(0x60020000u, project, 0x60020001u, nullptr);
    // The project itself stays alive in this test, so its filter and listeners can still be
    // inspected after the event.
    bar->OnProjectEvent(0x60020000u, &tags);
    EXPECT_EQ(project->Filter, nullptr);
    EXPECT_EQ(Title(bar->statusItem), "Status: All");
    EXPECT_EQ(project->ProxyListeners.size(), listeners - 1);
    EXPECT_EQ(bar->subList->RowCount(), 0); // no entry outlives its project
}

namespace {

// Runs the text against a recording App() in a Lua state of its own; the names it was given.
std::vector<std::string> RunAgainstFakeApp(const std::string& text) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    // The fake objects append each name they are asked for to "seen". LoadSub adds "loaded" only
    // when it gets the very table that SubGet returned, so a script that passes something else is
    // noticed.
    const char* fake = "seen = {}\n"
                       "local track = { PlaylistCreate = function(self) seen[#seen + 1] = 'playlist' end }\n"
                       "local sub = { TrackGet = function(self, n) seen[#seen + 1] = n return track end }\n"
                       "local proj = { SubGet = function(self, n) seen[#seen + 1] = n return sub end }\n"
                       "local app = { Project = function(self) return proj end,\n"
                       "  LoadSub = function(self, s) if s == sub then seen[#seen + 1] = 'loaded' end end }\n"
                       "function App() return app end\n";
    std::vector<std::string> seen;
    // The fake must run first, as it defines App for the text. If either fails, Lua leaves the
    // message on top of the stack and it becomes the only kind of entry the caller sees.
    if (luaL_dostring(L, fake) != 0 || luaL_dostring(L, text.c_str()) != 0) {
        seen.push_back(std::string("error: ") + lua_tostring(L, -1));
    } else {
        lua_getglobal(L, "seen");
        // Lua lists start at 1 and end at the first nil.
        for (int i = 1;; ++i) {
            lua_rawgeti(L, -1, i);
            if (lua_isnil(L, -1)) break;
            size_t length = 0;
            const char* s = lua_tolstring(L, -1, &length);
            // Copied with its length before the pop below, because Lua may free the string once it
            // is off the stack. The pop also brings "seen" back to index -1 for the next round.
            seen.emplace_back(s, length);
            lua_pop(L, 1);
        }
    }
    lua_close(L);
    return seen;
}

} // namespace

TEST(CutMenuScripts, NamesWithQuotesBackslashesBracketsAndLineBreaksAddressTheirSub) {
    // Each name holds something that could end or alter a Lua string literal: a quote, a
    // backslash, the closing mark of a long bracket, and a raw line break.
    const std::vector<std::string> names = {"Reel", "say \"hi\"", "back\\slash", "end]]here", "two\nlines"};
    for (const std::string& name : names) {
        // For "Reel" the record is "Reel" from SubGet, then "loaded". The playlist script below
        // gives "Reel", "Reel_t" and "playlist".
        EXPECT_EQ(RunAgainstFakeApp(LoadSubClickScript(name.c_str())),
                  (std::vector<std::string>{name, "loaded"}));
        const std::string track = name + "_t";
        EXPECT_EQ(RunAgainstFakeApp(CreatePlaylistScript(name.c_str(), track.c_str())),
                  (std::vector<std::string>{name, track, "playlist"}));
    }
    // Plain names keep the plain text.
    EXPECT_EQ(LoadSubClickScript("Reel"),
              "proj = App():Project()\nsub = proj:SubGet( \"Reel\" )\nApp():LoadSub( sub )\n");
}

namespace {

std::array<int, 3> PixelOf(const std::vector<uint8_t>& rgb, int width, int x, int y) {
    // Pixels are stored row by row, three bytes each: x 5, y 2 at width 1600 starts at byte (3200
    // + 5) * 3 = 9615. There is no range check, so callers must stay inside the picture.
    const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

// Each channel is compared on its own, and a difference equal to the tolerance still passes.
bool Near(std::array<int, 3> a, std::array<int, 3> b, int tolerance) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > tolerance) return false;
    return true;
}

} // namespace

TEST_F(MenuBarTest, TheBarWithAnOpenProjectMenuOnTheScreen) {
    constexpr int kWidth = 1600, kHeight = 700;
    const std::filesystem::path previous = std::filesystem::current_path();
    // The default skin lies beside the program; the bar resolves its font and borders as it is built.
    std::filesystem::current_path(std::filesystem::read_symlink("/proc/self/exe").parent_path());
    testing::internal::CaptureStdout();
    orvel::LoadSkin("default", true);
    const std::string loaded = testing::internal::GetCapturedStdout();
    // Restored before the assertions, so a failed load does not leave later tests in the wrong
    // folder.
    std::filesystem::current_path(previous);
    ASSERT_NE(loaded.find("done"), std::string::npos) << loaded;
    ASSERT_NE(app.currentEngine, nullptr);
    CurrentEngine = app.currentEngine;

    auto* record = new RecentProject;
    record->project = project;
    app.recentProjects.push_back(record);
    testing::internal::CaptureStdout();
    // A second bar is needed because SetUp built the fixture's bar before the skin was loaded.
    ViewCutMenuBar* shown = NewViewCutMenuBar();
    shown->IncRef();
    tool->SetBounds(0, 0, kWidth, kHeight);
    tool->AddView(shown, true, 0, 0, kWidth, 23);
    TagList tags(0x60020000u, nullptr, 0x60020001u, project);
    shown->OnProjectEvent(0x60020001u, &tags);
    shown->projectItem->LeftButtonDown(0); // opens the project menu
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(shown->projectList->IsOpen());

    auto draw = [&] {
        // Draws the window into an off-screen sprite. A lambda that returns a value cannot use
        // ASSERT, so a failure gives an empty vector and the callers check for that.
        Sprite* target = app.currentEngine->CreateSprite(kWidth, kHeight, 0, 8, true);
        EXPECT_NE(target, nullptr);
        if (!target) return std::vector<uint8_t>();
        EXPECT_TRUE(target->BeginRender());
        app.currentEngine->SetFillColor(20, 20, 24, 255);
        // The fill gives every pixel a known value before the views are drawn over it.
        app.currentEngine->FillRect(0, 0, kWidth, kHeight);
        tool->GetRootView()->Draw();
        target->EndRender();
        // The pixels must be read back before the sprite is released.
        std::vector<uint8_t> rgb = DeviceEngine::TargetRgbOf(*app.currentEngine, target, kWidth, kHeight);
        app.currentEngine->ReleaseSprite(target);
        return rgb;
    };
    const std::vector<uint8_t> plain = draw();
    // 1600 * 700 * 3 = 3,360,000 bytes; PixelOf relies on this size.
    ASSERT_EQ(plain.size(), size_t(kWidth * kHeight * 3));
    if (const char* keep = std::getenv("PLX_KEEP_PICTURES"))
        WritePng(std::string(keep) + "/cut_menu_bar.png", plain, kWidth, kHeight);

    // "Editing" in green on the bar's own background.
    const MenuItem* state = shown->editStateItem;
    ASSERT_GT(state->width, 0);
    int greenText = 0;
    for (int y = state->y; y < state->y + state->height; ++y)
        for (int x = state->x; x < state->x + state->width; ++x) {
            const auto p = PixelOf(plain, kWidth, x, y);
            // The limits leave out the blended edge pixels of the letters and count only clearly
            // green ones.
            if (p[1] > 150 && p[0] < 90 && p[2] < 90) ++greenText;
        }
    EXPECT_GT(greenText, 5) << "green title pixels";
    // A point 4 pixels inside the right edge at half height, used for the item's ground rather
    // than its text. It must not be green before the blink and must be green after the first tick.
    const int bx = state->x + state->width - 4, by = state->y + state->height / 2;
    EXPECT_FALSE(Near(PixelOf(plain, kWidth, bx, by), {0, 255, 0}, 40));
    // The first blink tick inverts it: a green ground.
    shown->StartBlink();
    shown->Notify(0);
    const std::vector<uint8_t> inverted = draw();
    ASSERT_FALSE(inverted.empty());
    EXPECT_TRUE(Near(PixelOf(inverted, kWidth, bx, by), {0, 255, 0}, 40))
        << PixelOf(inverted, kWidth, bx, by)[0] << "," << PixelOf(inverted, kWidth, bx, by)[1];

    // The current project's row: its band (109, 120, 153) at half strength over the list's ground.
    const ProjectListItem* list = shown->projectList;
    ASSERT_EQ(list->RowCount(), 1);
    ASSERT_GT(list->textHeight, 1);
    const int px = list->x + list->width - 30;
    const auto band = PixelOf(plain, kWidth, px, list->RowTextY(0) + 5);
    // The list has one row, so the place where row 1 would be shows the bare ground. Both samples
    // use the same x, which keeps them comparable.
    const auto ground = PixelOf(plain, kWidth, px, list->RowTextY(1) + 5);
    const float a = 127.0f / 255.0f;
    // Ordinary alpha blending with 127 / 255, about 0.498. A ground red of 20, for example, gives
    // 20 * 0.502 + 109 * 0.498, or 64. The ground is measured in the picture, so the check does
    // not depend on the skin's list colour.
    const std::array<int, 3> expected = {int(ground[0] * (1 - a) + 109 * a),
                                         int(ground[1] * (1 - a) + 120 * a),
                                         int(ground[2] * (1 - a) + 153 * a)};
    EXPECT_TRUE(Near(band, expected, 10)) << band[0] << "," << band[1] << "," << band[2] << " over "
                                          << ground[0] << "," << ground[1] << "," << ground[2];

    testing::internal::CaptureStdout();
    // The open menu is closed and the bar removed and released before the skins are unloaded,
    // because the bar took its font and borders from the skin.
    shown->CloseAll();
    tool->RemoveView(shown);
    shown->DecRef();
    orvel::UnloadSkins();
    testing::internal::GetCapturedStdout();
}
