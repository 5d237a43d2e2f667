// The application's requesters and view and tool commands on the test display, with recording
// fakes of the review tools and the project side and the scripted requester back end.
#include "RenderDevices/LowLevel2/tests/TestPathMapHost.h"
#include "app/App_Plx.h"
#include "app/ProgramMain.h"
#include "app/tests/MainWindowFixture.h"
#include "app/tests/RecordingDialogBox.h"
#include "engine/Engine2D.h"
#include "engine/RenderDevice.h"
#include "engine/RenderSystem.h"
#include "engine/WinView.h"
#include "graph/RenderLib.h"
#include "media/cache/base/FileCache.h"
#include "orvel/Button.h"
#include "orvel/MainWindowParts.h"
#include "orvel/Skin.h"
#include "orvel/StringDlg.h"
#include "orvel/StringEdit.h"
#include "orvel/ToolMain.h"
#include "orvel/Toolbar.h"
#include "platform/Window.h"
#include "platform/dialogs/FileDialogs.h"
#include "platform/dialogs/Requester.h"
#include "project/ProjectOperations.h"
#include "project/ProjectServices.h"
#include "script/testing/ScreenPicture.h"
#include "script/testing/TempFolder.h"
#include "script/testing/WaitFor.h"
#include "script/testing/Xdotool.h"
#include "scripting/panes/View_Script.h"
#include "views/PaneViews.h"
#include "views/layout/PlayerDisplay.h"
#include "views/player/View_Player.h"
#include "views/ReviewToolServices.h"
#include "views/timeline/PlayerControls.h"
#include "views/timeline/TrackView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

using Tool = ReviewToolServices::Tool;

// Indexed by the enumerator's value, so the twelve names must stay in the order in which Tool
// declares them. These texts end up in FakeTools' log, and the tests compare them word for word.
const char* ToolName(Tool tool) {
    static const char* names[] = {"render", "farm",    "proxy",  "paint",  "menu",   "overview",
                                  "audio",  "menubar", "status", "assign", "custom", "info"};
    return names[int(tool)];
}

// Tools as a set of existing and a set of active ones; every call is logged.
class FakeTools : public RecordingDialogBox {
public:
    bool ToolActive(Tool tool) override { return active.count(tool) > 0; }
    bool ToolExists(Tool tool) override { return exists.count(tool) > 0; }
    // Logs only when the tool was not there yet, so creating it twice leaves one entry. A created
    // tool exists but is not active.
    void CreateTool(Tool tool) override {
        if (exists.insert(tool).second) log.push_back(std::string("create ") + ToolName(tool));
    }
    // Takes the tool out of the active set alone, so it goes on existing. Closing an inactive tool
    // leaves no entry, which lets a test compare the log with an exact list.
    void CloseTool(Tool tool) override {
        if (active.erase(tool)) log.push_back(std::string("close ") + ToolName(tool));
    }
    // Leaves both sets, so a deleted tool cannot stay active; the entry depends on whether it
    // existed.
    void DeleteTool(Tool tool) override {
        active.erase(tool);
        if (exists.erase(tool)) log.push_back(std::string("delete ") + ToolName(tool));
    }
    void DeleteDialogBox() override { log.push_back("delete dialogbox"); }
    bool DialogBoxShowing() override { return dialogBox; }
    void InitRenderTool(View_Cut*, PlxProject*, void* node) override { log.push_back("init render"); }
    void OpenProxyTool(PlxProject*, RenderLib*) override { log.push_back("open proxy"); }
    void OpenPaintTool(View_Player*, void* viewer, int64_t mediaFrame) override {
        log.push_back("open paint " + std::to_string(mediaFrame));
    }
    void ClearMouseItems() override { ++mouseClears; }
    void AddMouseItem(void* item) override { carried.push_back(item); }
    void MarkMouseBatch() override { log.push_back("batch"); }

    // Prepares tools without logging, so the log holds just what the application did afterwards.
    void Activate(std::initializer_list<Tool> tools) {
        for (Tool tool : tools) {
            exists.insert(tool);
            active.insert(tool);
        }
    }
    // Activate puts a tool into both sets. A test may also assign one set directly, and then the
    // two need not agree.
    std::set<Tool> exists, active;
    bool dialogBox = false;
    int mouseClears = 0;
    // The pointers that ImportDrop made up; they may be counted but not dereferenced.
    std::vector<void*> carried;
    std::vector<std::string> log;
};

// No object lies at this address. The fakes test it for null or ignore it, so a fake that starts
// to read from a project would crash.
PlxProject* const kProject = reinterpret_cast<PlxProject*>(uintptr_t(0x1000));

class FakeProjects : public ProjectServices {
public:
    PlxProject* ActiveProject() override { return project; }
    std::vector<PlxProject*> OpenProjects() override {
        return project ? std::vector<PlxProject*>{project} : std::vector<PlxProject*>{};
    }
    std::string FilePath(PlxProject*) override { return filePath; }
    std::string ProjectName(PlxProject*) override { return name; }
    bool IsModified(PlxProject*) override { return modified; }
    std::string MediaFolder(PlxProject*) override { return mediaFolder; }
    bool IsPlaying() override { return playing; }
    // Command 0 also ends playback, so a test can check the resulting state as well as the logged
    // call.
    void PlayerCommand(int32_t command) override {
        log.push_back("player " + std::to_string(command));
        if (command == 0) playing = false;
    }
    bool HasLayoutTool(PlxProject*) override { return hasLayout; }
    bool LayoutToolOpen(PlxProject*) override { return layoutOpen; }
    void OpenLayoutTool(PlxProject*, PaneView* view) override { log.push_back("open layout"); }
    void CloseLayoutTool(PlxProject*) override {
        layoutOpen = false;
        log.push_back("close layout");
    }
    int32_t LayoutViewerCount(PlxProject*) override { return viewers; }
    void* TrackClipAtFrame(void*, int32_t frame) override { return clip; }
    // This step adds and the next one doubles, so the result shows the order of the two
    // conversions: frame 5 gives 15 and then 30, while the reverse order would give 20.
    int64_t ViewerNodeFrame(void*, void*, int32_t frame) override { return frame + 10; }
    int64_t GlobalFrameToMediaFrame(void*, int64_t frame) override { return frame * 2; }
    // Answers one made-up pointer for each path, 0x100, 0x101 and so on. The paths and the flag go
    // into two lists that grow together, so the same index in both belongs to the same import.
    std::vector<void*> ImportDrop(const std::vector<std::string>& paths, bool last) override {
        dropped.push_back(paths);
        droppedLast.push_back(last);
        std::vector<void*> items;
        for (size_t i = 0; i < paths.size(); ++i)
            items.push_back(reinterpret_cast<void*>(uintptr_t(0x100 + i)));
        return items;
    }
    void ReleaseItemRenders(PlxProject*) override { log.push_back("release renders"); }
    void PurgeUnusedThumbPictures(RenderLib*) override { log.push_back("purge thumbs"); }

    PlxProject* project = kProject;
    std::string filePath, name, mediaFolder;
    bool modified = false, playing = false, hasLayout = true, layoutOpen = false;
    int32_t viewers = 1;
    void* clip = nullptr;
    std::vector<std::vector<std::string>> dropped;
    std::vector<bool> droppedLast;
    std::vector<std::string> log;
};

// The overrides write through log unchecked, so it has to be set before the view can be unloaded;
// ShowCut does that. The node, track and sub are addresses that the test supplies.
class FakeCut : public View_Cut {
public:
    void* GetSubItem() override { return sub; }
    void* GetFirstTrack() override { return track; }
    void* FirstSelectedNode() override { return node; }
    void ReleaseThumbRenders() override { log->push_back("release thumbs"); }
    void Unload() override { log->push_back("unload cut"); }
    void* sub = nullptr;
    void* track = nullptr;
    void* node = nullptr;
    std::vector<std::string>* log = nullptr;
};

class FakePlayer : public View_Player {
public:
    // The real setter runs first, so the mode takes effect as it would in the program and the log
    // only adds a trace of it.
    void SetStereoMode(int32_t mode) override {
        View_Player::SetStereoMode(mode);
        log->push_back("stereo " + std::to_string(mode));
    }
    // Replaces the earlier items, so inserted holds the last drop and not a sum of them.
    void DropItems(const std::vector<void*>& items) override { inserted = items; }
    void Unload() override { log->push_back("unload player"); }
    std::vector<void*> inserted;
    std::vector<std::string>* log = nullptr;
};

// Runs the application on a 640 x 480 main window with the fakes installed. Tools and projects
// keep logs of their own; the shared log here takes the entries of the fake views.
class AppCommandsTest : public MainWindowFixture {
public:
    AppCommandsTest() : MainWindowFixture(640, 480) {}

    void SetUp() override {
        MainWindowFixture::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so without this return
        // the set-up would go on with a window that may be missing.
        if (HasFatalFailure()) return;
        // Messages left from the window's start are handled before the fakes are installed, so
        // they cannot add entries to a test's log.
        DispatchPendingMessages();
        SetReviewToolServices(&tools);
        SetProjectServices(&projects);
        SetRequester(&scripted);
        // These buffers outlive a test. A zero in the first character empties each, so no test
        // starts with a folder that another one chose.
        for (char* folder : {LastProjectFolder, LastCompFolder, LastScriptFolder, LastLutFolder,
                             LastEdlFolder, LastMediaFolder})
            folder[0] = 0;
        // Static members, which would carry a pending switch or the last shown percentage over
        // into the next test.
        App_Plx::RenderSwitchPending = false;
        App_Plx::LastLoadPercent = -1;
    }
    // The installed pointers lead to members of this fixture, so they are taken back before those
    // members are destroyed. The stereo mode and the desktop opener are reset here too, although
    // only single tests change them.
    void TearDown() override {
        ThePlayerDisplay().stereoMode = 0;
        SetRequester(nullptr);
        SetProjectServices(nullptr);
        SetReviewToolServices(nullptr);
        SetDesktopOpener(nullptr);
        MainWindowFixture::TearDown();
    }
    // Adds a pane only when the window has none of that name.
    WinView* Pane(const char* name) {
        WinView* pane = main->FindWinView(name);
        return pane ? pane : main->AddWinView(name, true);
    }
    // Makes the view the pane's current one (shown); the window releases it when it closes.
    template <class View> View* Show(View* view, const char* pane) {
        view->Init("test", app.currentEngine);
        view->Attach(Pane(pane));
        Pane(pane)->AddView(view);
        return view;
    }
    FakeCut* ShowCut() {
        auto* cut = Show(new FakeCut, "TopSingle");
        cut->log = &log;
        // The application gets the view as its cut view besides the pane showing it. Its queries
        // for the selected node, the sub and the track then reach the fake.
        app.cutView = cut;
        return cut;
    }
    FakePlayer* ShowPlayer() {
        // Another pane than the one ShowCut uses, so a test can have the player and the cut view
        // at the same time.
        auto* player = Show(new FakePlayer, "BottomSingle");
        player->log = &log;
        app.playerView = player;
        return player;
    }

    FakeTools tools;
    FakeProjects projects;
    ScriptedRequester scripted;
    std::vector<std::string> log;
};

// Walks through kinds 0 to 12 with one scripted answer each and compares the request that reached
// the back end: dialog type, title, multiple choice and first filter.
TEST_F(AppCommandsTest, AskFileRunsTheRequesterOfEachKind) {
    struct {
        int32_t kind;
        RequesterKind dialog;
        const char* title;
        const char* firstFilter;
    } kinds[] = {
        {0, RequesterKind::Open, "Open Pallex project", "Pallex project (*.plxprj)"},
        {1, RequesterKind::Save, "Save Pallex project", "Pallex project (*.plxprj)"},
        {2, RequesterKind::Open, "Load Script", "Lua (*.lua)"},
        {3, RequesterKind::Save, "Save Script", "Lua (*.lua)"},
        {4, RequesterKind::Open, "Load LUT", "All(*.*)"},
        {5, RequesterKind::Open, "Load EDL", "All(*.*)"},
        {6, RequesterKind::Open, "Open Media", "All(*.*)"},
        {7, RequesterKind::Save, "Save Media", "All(*.*)"},
        {8, RequesterKind::Open, "Open Comp", "Composition(*.comp)"},
        {9, RequesterKind::Save, "Save Comp", "Composition(*.comp)"},
        {10, RequesterKind::Open, "Open Audio", "WAV audio(*.wav)"},
        {11, RequesterKind::Folder, "Select media path", nullptr},
        {12, RequesterKind::Folder, "Select proxy path", nullptr},
    };
    for (const auto& k : kinds) {
        scripted.Answer("/answers/x.y");
        const char* answer = app.AskFile(k.kind, nullptr, "\\given\\");
        // Compares the pointers, not the texts. Because the buffer is shared, the next call
        // overwrites the answer, and a caller that needs it longer has to copy it.
        ASSERT_EQ(answer, DialogFile) << k.kind << ": every kind answers in the shared buffer";
        // A search from the end limited to position 0 is a test for the beginning. The answer
        // given with forward slashes comes back with backslashes; whatever follows the name is
        // left open here.
        EXPECT_EQ(std::string(answer).rfind("\\answers\\x.y", 0), 0u) << k.kind << " " << answer;
        const RequesterRequest& asked = scripted.requests.back();
        EXPECT_EQ(asked.kind, k.dialog) << k.kind;
        EXPECT_EQ(asked.title, k.title) << k.kind;
        // Several files may be chosen only when opening; saving and choosing a folder ask for one.
        EXPECT_EQ(asked.multiple, k.dialog == RequesterKind::Open) << k.kind;
        // A null filter in the table marks the two folder kinds, which must pass no filters at
        // all.
        if (k.firstFilter) {
            ASSERT_FALSE(asked.filters.empty());
            EXPECT_EQ(asked.filters[0].description, k.firstFilter) << k.kind;
        } else {
            EXPECT_TRUE(asked.filters.empty()) << k.kind;
        }
    }
    EXPECT_EQ(scripted.requests.size(), 13u);

    // A cancel answers null; kind 13 shows nothing and answers null.
    scripted.Cancel();
    EXPECT_EQ(app.AskFile(6, nullptr, nullptr), nullptr);
    EXPECT_EQ(app.AskFile(13, nullptr, nullptr), nullptr);
    EXPECT_EQ(app.AskFile(-1, nullptr, nullptr), nullptr);
    // The thirteen kinds and the cancelled one make 14, so neither 13 nor -1 reached the
    // requester.
    EXPECT_EQ(scripted.requests.size(), 14u);
}

TEST_F(AppCommandsTest, AskFileStartFoldersFollowTheRememberedFolders) {
    // A project opened from \shots is remembered with its closing backslash, and the next
    // open-project requester without a folder starts there; saving still starts in "Projects:".
    scripted.Answer("/shots/a.plxprj");
    // The remembered folder comes from the chosen file and not from the folder passed in:
    // "\elsewhere\" leaves no trace in LastProjectFolder.
    ASSERT_NE(app.AskFile(0, nullptr, "\\elsewhere\\"), nullptr);
    EXPECT_STREQ(LastProjectFolder, "\\shots\\");
    scripted.Cancel();
    // A cancelled request is still recorded, so its start folder can be read without choosing a
    // file that would itself be remembered.
    app.AskFile(0, nullptr, nullptr);
    // The remembered "\shots\" reaches the back end as "/shots", with the slashes turned and the
    // closing one gone.
    EXPECT_EQ(scripted.requests.back().folder, "/shots");
    scripted.Cancel();
    app.AskFile(1, "new", nullptr);
    EXPECT_NE(scripted.requests.back().folder, "/shots");
    EXPECT_EQ(scripted.requests.back().folder.find("shots"), std::string::npos);

    // Audio and media share their folder; two files chosen in \shots\seq make the group start in
    // \shots.
    scripted.Answer("/sound/take.wav");
    app.AskFile(10, nullptr, nullptr);
    scripted.Cancel();
    // A folder is passed here, but the one remembered from the audio file wins over it.
    app.AskFile(6, nullptr, "\\given");
    EXPECT_EQ(scripted.requests.back().folder, "/sound");
    scripted.AnswerFiles({"/shots/seq/a.dpx", "/shots/seq/b.dpx"});
    const char* several = app.AskFile(6, nullptr, nullptr);
    ASSERT_NE(several, nullptr);
    // The folder, then each name, all ended by a zero, and one more zero to end the list. The
    // literal's own terminator supplies that last one, so sizeof counts it: 10 + 1 + 5 + 1 + 5 + 1
    // + 1 = 24 bytes.
    const char expected[] = "\\shots\\seq\0a.dpx\0b.dpx\0";
    // Compared by length, because a comparison as plain C strings would stop at the zero after the
    // folder.
    EXPECT_EQ(std::string(several, sizeof expected), std::string(expected, sizeof expected));
    scripted.Cancel();
    app.AskFile(10, nullptr, nullptr);
    EXPECT_EQ(scripted.requests.back().folder, "/shots");
}

TEST_F(AppCommandsTest, AskFileForgetsAKeyHeldBeforeIt) {
    // Kind 6 shows a requester and kind 13 shows none; the held key must be forgotten either way.
    // While a requester has the keyboard the window can miss the key's release and would go on
    // taking it as held.
    for (int32_t kind : {6, 13}) {
        main->GetInput()->PushEvent(main->GetHandle(), 'A', 1, false, 0, 0);
        main->GetInput()->ProcessPending();
        // Makes sure that the press arrived; otherwise the check after AskFile would pass without
        // proving anything.
        ASSERT_TRUE(main->KeyDown('A'));
        scripted.Cancel();
        app.AskFile(kind, nullptr, nullptr);
        EXPECT_FALSE(main->KeyDown('A')) << kind;
    }
}

// Follows the tool's two stages. With only the player shown, the call returns 0 and queues a
// script and a view switch; with the cut view shown, it sets up the tool and returns 1 if a node
// is selected.
TEST_F(AppCommandsTest, OpenRenderToolFromThePlayerQueuesOneSwitch) {
    ShowPlayer();
    EXPECT_EQ(app.OpenRenderTool(), 0);
    EXPECT_EQ(app.OpenRenderTool(), 0);
    EXPECT_EQ(app.deferredScripts.Count(), 1u) << "a second call before the switch queues nothing";
    EXPECT_EQ(app.viewSwitch.mode, 1);
    EXPECT_EQ(app.viewSwitch.countdown, 1);
    EXPECT_EQ(app.viewSwitch.window, nullptr);
    // This flag is what tells the second call that a switch is already under way.
    EXPECT_TRUE(App_Plx::RenderSwitchPending);
    // Both calls drop the items carried by the mouse, even the one that queues nothing.
    EXPECT_EQ(tools.mouseClears, 2);

    // Once the cut view is shown the script's call sets the tool up for the first selected slot.
    FakeCut* cut = ShowCut();
    EXPECT_EQ(app.OpenRenderTool(), 0) << "nothing selected";
    // Reaching the cut view ends the pending state even though nothing was selected, so a later
    // call from the player can queue a switch again.
    EXPECT_FALSE(App_Plx::RenderSwitchPending);
    int node = 0;
    // Only the address matters: the fake hands it on and InitRenderTool ignores it.
    cut->node = &node;
    EXPECT_EQ(app.OpenRenderTool(), 1);
    // The log covers all four calls, so a single "init render" shows that the calls answering 0
    // did not set the tool up.
    EXPECT_EQ(tools.log, (std::vector<std::string>{"create render", "init render"}));
}

TEST_F(AppCommandsTest, OpenPaintTool) {
    // A two-viewer layout stops playback and opens nothing.
    ShowPlayer();
    app.trackView = orvel::NewTrackView();
    // The test holds a reference of its own, given back at the end together with clearing the
    // application's pointer.
    app.trackView->IncRef();
    app.trackView->Controls().length = 100;
    app.trackView->Controls().frame = 5;
    // The paint tool has to exist already; OpenPaintTool does not create it, as the last step
    // below shows.
    tools.exists.insert(Tool::Paint);
    int clip = 0;
    projects.clip = &clip;
    projects.viewers = 2;
    projects.playing = true;
    ThePlayerDisplay().stereoMode = 4;
    app.OpenPaintTool();
    EXPECT_FALSE(projects.playing);
    // Playback stops and stereo mode 4 goes back to 0 although no tool opens, so both happen
    // whatever the viewer count then decides.
    EXPECT_EQ(projects.log, (std::vector<std::string>{"player 0"}));
    EXPECT_EQ(log, (std::vector<std::string>{"stereo 0"}));
    EXPECT_TRUE(tools.log.empty());

    // One viewer: the clip at the current frame opens in the paint tool at its media frame; a
    // stereo mode that painting allows stays.
    projects.viewers = 1;
    // Set on the display directly and not through the player, so it adds no "stereo" entry to the
    // log.
    ThePlayerDisplay().stereoMode = 2;
    // Set again so that the expected 30 does not depend on what the first call did to the frame.
    app.trackView->Controls().frame = 5;
    app.OpenPaintTool();
    EXPECT_EQ(log, (std::vector<std::string>{"stereo 0"}));
    EXPECT_EQ(tools.log, (std::vector<std::string>{"open paint 30"})) << "(5 + 10) x 2";

    // Without a clip at the frame, or without the paint tool, nothing opens.
    for (int step = 0; step < 2; ++step) {
        // Takes away one condition at a time. The second step puts the clip back, so the missing
        // tool alone must keep the paint tool from opening.
        tools.log.clear();
        if (step == 0) projects.clip = nullptr;
        if (step == 1) {
            projects.clip = &clip;
            tools.exists.clear();
        }
        app.OpenPaintTool();
        EXPECT_TRUE(tools.log.empty()) << step;
    }
    app.trackView->DecRef();
    app.trackView = nullptr;
}

TEST_F(AppCommandsTest, CloseToolByName) {
    const std::initializer_list<Tool> all = {Tool::Render, Tool::Proxy,  Tool::Paint, Tool::Status,
                                             Tool::Assign, Tool::Custom, Tool::Info};
    // Each row lists exactly what may be logged, in order. "renderout" closes nothing because case
    // counts, while null and "" give the same full list and close the layout tool too.
    struct {
        const char* name;
        std::vector<std::string> closed;
        bool layoutClosed;
    } cases[] = {
        {"InfoTool", {}, false},
        {"RenderOut", {"close render"}, false},
        {"ProxyTool", {"close proxy"}, false},
        {"PaintTool", {"close paint"}, false},
        {"LayoutTool", {}, true},
        {"renderout", {}, false},
        {"Unknown", {}, false},
        {"",
         {"close render", "close proxy", "close paint", "close status", "close assign", "close custom",
          "close info"},
         true},
        {nullptr,
         {"close render", "close proxy", "close paint", "close status", "close assign", "close custom",
          "close info"},
         true},
    };
    for (const auto& c : cases) {
        tools.log.clear();
        projects.log.clear();
        // The row before may have closed tools, so each one starts again with all seven active and
        // the layout tool open. Activate logs nothing, so the cleared log stays empty until
        // CloseTool runs.
        tools.Activate(all);
        projects.layoutOpen = true;
        app.CloseTool(c.name);
        // Comparing the whole log also catches a tool that was closed in addition to the named
        // one.
        EXPECT_EQ(tools.log, c.closed) << (c.name ? c.name : "null");
        EXPECT_EQ(!projects.layoutOpen, c.layoutClosed) << (c.name ? c.name : "null");
        if (c.name && std::string(c.name) == "InfoTool") {
            EXPECT_TRUE(tools.ToolActive(Tool::Info)) << "the info popup stays open";
        }
    }

    // "ProgramOut" queues the program-out window for closing.
    testing::internal::CaptureStdout();
    Window* out = app.CreateWindow(WK_ProgramOut, "Out");
    testing::internal::GetCapturedStdout();
    ASSERT_NE(out, nullptr);
    ASSERT_NE(app.FindSdiView(), nullptr);
    app.CloseTool("ProgramOut");
    // Looks in the queue only: the call asks for the closing and leaves the window to be closed
    // later.
    EXPECT_NE(std::find(app.closeQueue.begin(), app.closeQueue.end(), out), app.closeQueue.end());
}

TEST_F(AppCommandsTest, LoadProgressChangesTheCaptionOnNewPercentages) {
    // With a total of 200 each step is half a percent, and a half shows as the next whole number:
    // step 1 (0.5) gives 1%, step 2 (1.0) still 1%, step 3 (1.5) gives 2%. The caption therefore
    // changes on every second call.
    app.BeginLoadProgress(200);
    std::vector<std::string> captions;
    std::string last = main->GetNativeTitle();
    for (int call = 1; call <= 7; ++call) {
        app.StepLoadProgress();
        const std::string now = main->GetNativeTitle();
        // Records the number of the call with the new caption, so the list shows when it changed
        // as well as to what.
        if (now != last) captions.push_back(std::to_string(call) + ": " + now);
        last = now;
    }
    EXPECT_EQ(captions,
              (std::vector<std::string>{"1: loading 1%", "3: loading 2%", "5: loading 3%", "7: loading 4%"}));
    // Without a total nothing is shown (and nothing is divided by zero).
    app.EndLoadProgress();
    app.StepLoadProgress();
    EXPECT_EQ(main->GetNativeTitle(), "loading 4%");
    // More steps than the total (a loop in the file counts once): complete, and then no new caption.
    app.BeginLoadProgress(2);
    // The variable last still holds "loading 4%" from the first loop, which is what the window
    // shows, so the first new caption counts as a change.
    captions.clear();
    for (int call = 1; call <= 6; ++call) {
        app.StepLoadProgress();
        const std::string now = main->GetNativeTitle();
        if (now != last) captions.push_back(std::to_string(call) + ": " + now);
        last = now;
    }
    // Steps 3 to 6 pass the total of 2, yet the percentage stays at 100 and does not climb to 150
    // and beyond.
    EXPECT_EQ(captions, (std::vector<std::string>{"1: loading 50%", "2: loading 100%"}));
    app.EndLoadProgress();

    // The project title: the native caption only, and the listeners hear of it.
    const char* title = main->GetTitle();
    const std::string before = title ? title : "";
    projects.name = "shots";
    projects.modified = true;
    std::vector<std::string> heard;
    // The lambda captures nothing, so it can serve as a plain function pointer; the list it writes
    // to travels as the hook's target. It records "?" when the message brings no tags or no text
    // under this one, so a missing name shows up in the comparison.
    orvel::Hook listener{
        &heard,
        [](void* target, orvel::Object*, uint32_t message, int32_t, void*, orvel::TagList* tags) -> intptr_t {
            static_cast<std::vector<std::string>*>(target)->push_back(tags ? tags->GetString(0x30020000, "?")
                                                                           : "?");
            return 0;
        },
        0, nullptr};
    app.projectHooks.push_back(listener);
    app.ShowProjectTitle(kProject);
    // The star after the name marks a project with unsaved changes.
    EXPECT_EQ(main->GetNativeTitle(), std::string(VersionText) + " build " + BuildDateText + " - [shots *]");
    EXPECT_EQ(std::string(main->GetTitle() ? main->GetTitle() : ""), before);
    EXPECT_EQ(heard, (std::vector<std::string>{"shots"}));
    // The hook points at the local list, so it has to go before that list does.
    app.projectHooks.clear();
}

TEST_F(AppCommandsTest, ErrorsAndVersionMessagesGoToTheDialogBox) {
    FakePlayer* player = ShowPlayer();
    // Only a positive code is added to the message. Zero and negative codes leave the text as it
    // was given, without the closing line break.
    struct {
        int32_t code;
        const char* text;
    } cases[] = {{0, "cannot write"}, {-3, "cannot write"}, {5, "cannot write - ERRCODE 5\n"}};
    for (const auto& c : cases) {
        app.ShowError("cannot write", c.code);
        EXPECT_EQ(tools.lastShown.kind, 4);
        EXPECT_EQ(tools.lastShown.text, c.text) << c.code;
        // The player is the only view shown so far, so the message is placed over it.
        EXPECT_EQ(tools.lastShown.over, player);
    }
    FakeCut* cut = ShowCut();
    app.ShowVersionMismatch("3.5", "old.plx");
    EXPECT_EQ(tools.lastShown.kind, 5);
    EXPECT_EQ(tools.lastShown.over, cut) << "the cut view first when it is shown";
    // The message names the version found and the one expected; the file name passed in does not
    // appear.
    EXPECT_EQ(tools.lastShown.text, "Failed to load project. Version 3.5 (3.01 expected)");
}

TEST_F(AppCommandsTest, ControlsAndQueries) {
    EXPECT_TRUE(app.ControlsShown());
    app.ShowControls(true);
    EXPECT_TRUE(app.ControlsShown()) << "showing shown controls changes nothing";
    app.ToggleControls();
    EXPECT_FALSE(app.ControlsShown());
    app.ToggleControls();
    EXPECT_TRUE(app.ControlsShown());
    app.ShowControls(false);
    EXPECT_FALSE(app.ControlsShown());

    EXPECT_FALSE(app.IsFullScreen());
    EXPECT_FALSE(app.IsAnyToolOpen());
    for (Tool tool : {Tool::Render, Tool::Audio, Tool::Info}) {
        // Replaces the whole set, so each of the three tools has to count as open on its own.
        tools.active = {tool};
        EXPECT_TRUE(app.IsAnyToolOpen()) << ToolName(tool);
    }
    // The menu, the overview and the menu bar do not count as open tools, even when all three are
    // active.
    tools.active = {Tool::Menu, Tool::Overview, Tool::MenuBar};
    EXPECT_FALSE(app.IsAnyToolOpen());
    // The dialog box counts by itself; the three tools still active were just shown to count for
    // nothing.
    tools.dialogBox = true;
    EXPECT_TRUE(app.IsAnyToolOpen());

    // The loaded sub and track: the cut view's first, else the timeline panel's.
    EXPECT_EQ(app.GetLoadedSubItem(), nullptr);
    EXPECT_EQ(app.GetLoadedTrack(), nullptr);
    FakeCut* cut = ShowCut();
    int sub = 0, track = 0;
    EXPECT_EQ(app.GetLoadedTrack(), nullptr) << "no track without a sub";
    // The addresses of two locals are enough, since the queries pass the pointers through unread.
    cut->sub = &sub;
    cut->track = &track;
    EXPECT_EQ(app.GetLoadedSubItem(), &sub);
    EXPECT_EQ(app.GetLoadedTrack(), &track);

    EXPECT_FALSE(app.IsMultiViewerLayout());
    ShowPlayer();
    // Two viewers together with a shown player make the layout count as multi-viewer; with one
    // viewer and no player it did not.
    projects.viewers = 2;
    EXPECT_TRUE(app.IsMultiViewerLayout());
}

TEST_F(AppCommandsTest, ImportMediaHandsChosenFilesToTheImport) {
    // Several files come as the folder joined with each name, into the carried items.
    scripted.AnswerFiles({"/shots/seq/a.dpx", "/shots/seq/b.dpx"});
    app.ImportMedia(false);
    ASSERT_EQ(projects.dropped.size(), 1u);
    // The requester's answer of one folder and two names is split and joined into full paths
    // before the import sees it.
    EXPECT_EQ(projects.dropped[0], (std::vector<std::string>{"\\shots\\seq\\a.dpx", "\\shots\\seq\\b.dpx"}));
    EXPECT_TRUE(projects.droppedLast[0]);
    // Both made-up items end up on the mouse, and the single "batch" entry marks them as one
    // group.
    EXPECT_EQ(tools.carried.size(), 2u);
    EXPECT_EQ(tools.log, (std::vector<std::string>{"batch"}));

    // A wave file comes alone with the last flag off; with the player shown it goes to the play
    // head.
    FakePlayer* player = ShowPlayer();
    // The ending is in capitals on purpose: the wave file is recognised whatever its case.
    scripted.Answer("/sound/take.WAV");
    app.ImportMedia(false);
    ASSERT_EQ(projects.dropped.size(), 2u);
    EXPECT_EQ(projects.dropped[1], (std::vector<std::string>{"\\sound\\take.WAV"}));
    EXPECT_FALSE(projects.droppedLast[1]);
    // The item arrives through the player's DropItems.
    EXPECT_EQ(player->inserted.size(), 1u);

    // A cancel imports nothing.
    scripted.Cancel();
    app.ImportMedia(false);
    EXPECT_EQ(projects.dropped.size(), 2u);
}

TEST_F(AppCommandsTest, ExploreHandsTheMediaFolderToTheOpenerAsOneArgument) {
    TempFolder folder;
    // Blanks, quotes and a semicolon would break this name into several words, or into a second
    // command, if it went through a shell as plain text.
    const std::string media = folder.Path() + "/my \"media\" ; touch gotcha";
    std::filesystem::create_directories(media);
    const std::string record = folder.Path() + "/args.txt";
    const std::string stub = folder.Path() + "/opener.sh";
    {
        // The surrounding block closes the stream before the script runs, so its text is complete
        // on disk and the system does not refuse to start a file still open for writing.
        std::ofstream out(stub);
        // The script writes the number of its arguments and then the first one, each on its own
        // line. A path that was split would give a count above 1.
        out << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << record << "'\n";
    }
    // A newly written file has no execute permission, and the opener could not be started without
    // it.
    std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
    SetDesktopOpener(stub.c_str());
    projects.mediaFolder = media;
    app.ImportMedia(true);
    // Waited for: the record is there as soon as the command returns.
    std::ifstream in(record);
    std::string count, argument;
    std::getline(in, count);
    std::getline(in, argument);
    EXPECT_EQ(count, "1");
    EXPECT_EQ(argument, media);
    EXPECT_FALSE(std::filesystem::exists(folder.Path() + "/gotcha"));
    // With true the command goes to the folder directly and asks for no file.
    EXPECT_TRUE(scripted.requests.empty());
}

} // namespace

namespace {

// The read test on the real frame cache in its read-only test mode, with the wait shortened.
TEST(AppReadTest, StreamsEveryImageWithAtMostFiftyOneRequestsOutstanding) {
    // Sixty small images are more than the 51 requests that may be outstanding, so the limit is
    // really reached during the run.
    TempFolder folder;
    // One grey picture of 4 x 4 pixels with three bytes each, 48 bytes, written under sixty names.
    const std::vector<uint8_t> pixels(4 * 4 * 3, 128);
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(WritePng(folder.Path() + "/frame" + std::to_string(1000 + i) + ".png", pixels, 4, 4));
    // Installed before the render library is added, so that the application has a real frame
    // cache; the assertion below checks this before the read test needs it.
    SetFileCacheFactory(&MakeFileCache);
    testing::internal::CaptureStdout();
    auto* app = new App_Plx;
    app->AddRenderLib(3);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(app->FrameCache(), nullptr);
    // The wait is a static setting shared by the whole process, so it is kept here and put back
    // after the run.
    const int32_t wait = App_Plx::ReadTestWaitMs;
    App_Plx::ReadTestWaitMs = 0;
    // ReadTest wants a writable character buffer, so the path is copied and given its closing zero
    // by hand.
    std::vector<char> text(folder.Path().begin(), folder.Path().end());
    text.push_back(0);

    testing::internal::CaptureStdout();
    app->ReadTest(text.data());
    const std::string console = testing::internal::GetCapturedStdout();

    EXPECT_NE(console.find("Files found 60\n"), std::string::npos) << console;
    EXPECT_EQ(App_Plx::ReadTestMostPending, 51) << "the oldest is finished before the 52nd is made";
    // The files are smaller than a kilobyte: no whole kilobytes, so no megabytes per second.
    const size_t end = console.rfind("\n---\nAverage ");
    ASSERT_NE(end, std::string::npos) << console;
    const std::string last = console.substr(end);
    EXPECT_NE(last.find(" FPS   MB/s 0.00\n"), std::string::npos) << last;

    App_Plx::ReadTestWaitMs = wait;
    // The libraries are closed and deleted here and the list emptied before the application goes,
    // so its destructor finds no pointers to deleted libraries.
    for (RenderLib* library : app->renderLibs) {
        library->Close();
        delete library;
    }
    app->renderLibs.clear();
    delete app;
    SetFileCacheFactory(nullptr);
}

} // namespace

namespace {

// The first value of ok is neither 0 nor 1, so a callback that did not run cannot pass for an
// answer.
struct Answer {
    int calls = 0;
    int32_t ok = -1;
    std::string text;
};

// Copies the text during the call, so the tests do not depend on how long the dialog keeps it.
// Counting the calls is what exposes a second answer.
void RecordAnswer(void* data, int32_t ok, const char* text) {
    auto* answer = static_cast<Answer*>(data);
    ++answer->calls;
    answer->ok = ok;
    answer->text = text ? text : "";
}

// The string dialog AskString opened in the main tool window: the text typed into its field comes
// back with 1 for "OK", 0 for "Cancel" and for a dialog closed without a button, once each.
TEST(AppAskString, TheButtonsAnswerTheCallbackOnceWithTheText) {
    App_Plx app;
    auto* tool = new orvel_ToolMain();
    tool->IncRef();
    // AskString puts its dialog into this window, so it has to be set before the first call.
    MainToolWindow = tool;
    struct {
        int button; // 0: closed without a button
        int32_t ok;
    } cases[] = {{1, 1}, {2, 0}, {0, 0}};
    for (const auto& c : cases) {
        // A fresh record for each case, so the count of 1 belongs to this dialog alone.
        Answer answer;
        app.AskString("Rename", "shot", &RecordAnswer, &answer);
        orvel::View* root = tool->GetRootView();
        ASSERT_FALSE(root->children.empty());
        // The dialog just opened is the last child of the root view.
        auto* dialog = dynamic_cast<orvel::StringDlg*>(root->children.back());
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->IsOpen());
        EXPECT_EQ(dialog->buttons, (std::vector<std::string>{"OK", "Cancel"}));
        // The field starts with "shot" and the insertion goes to its end, which gives "shot_v2".
        dialog->edit->InsertText("_v2");
        // Buttons are counted from 1 in the order of the list above: 1 is OK and 2 is Cancel.
        if (c.button)
            dialog->Press(c.button);
        else
            dialog->Close();
        EXPECT_EQ(answer.calls, 1) << c.button;
        EXPECT_EQ(answer.ok, c.ok) << c.button;
        // The edited text comes back on Cancel and on closing too, so a caller has to look at ok
        // before using it.
        EXPECT_EQ(answer.text, "shot_v2") << c.button;
    }
    tool->DecRef();
    MainToolWindow = nullptr;
}

} // namespace

namespace {

// The name becomes part of the test's name, which may hold only letters and digits; hence
// "CloseButton" there and "close" as the action.
struct TypedAnswerCase {
    const char* name;
    const char* answer; // "Return", "Escape": a key; "OK", "Cancel", "close": a click on it
    int32_t ok;
};

// Adds the parameter to the fixture above, so these cases have the real main window and the
// installed fakes.
class AppAskStringTyped : public AppCommandsTest, public testing::WithParamInterface<TypedAnswerCase> {};

// The string dialog in the main tool window on the display, driven by real keys and clicks
// (xdotool): the text typed into its field comes back with 1 for Enter and "OK", with 0 for
// "Cancel", Escape and the close button, once each.
TEST_P(AppAskStringTyped, TheTypedTextReachesTheCallbackOnce) {
    const TypedAnswerCase& c = GetParam();
    // The default skin of the program folder gives the dialog its title bar, where its close
    // button sits.
    const std::filesystem::path previous = std::filesystem::current_path();
    // The skin is looked up from the current folder, so that is set to the folder of the running
    // program, which /proc/self/exe links to. It is put back right after loading, because it
    // applies to the whole process.
    std::filesystem::current_path(std::filesystem::read_symlink("/proc/self/exe").parent_path());
    testing::internal::CaptureStdout();
    orvel::LoadSkin("default", true);
    const std::string loaded = testing::internal::GetCapturedStdout();
    std::filesystem::current_path(previous);
    // The console text is what shows that the skin loaded. Without it there would be no title bar
    // and no close button to click.
    ASSERT_NE(loaded.find(" - done.\n"), std::string::npos) << loaded;
    auto* tool = new orvel_ToolMain();
    tool->IncRef();
    MainToolWindow = tool;
    PaneView* host = Show(new PaneView, "Full");
    app.ApplyLayout(main);
    tool->Attach(host);
    const std::string id = XId(main);
    ASSERT_TRUE(ShowWithFocus(main));

    Answer answer;
    app.AskString("Rename", "shot", &RecordAnswer, &answer);
    auto* dialog = dynamic_cast<orvel::StringDlg*>(tool->GetRootView()->children.back());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(tool->GetFocusView(), dialog->edit) << "the field has the keys";
    ASSERT_TRUE(Xdotool({"windowfocus", "--sync", id, "type", "--delay", "30", "_v2"}));
    // The keys arrive as messages from another process, so the window has to be pumped until the
    // whole text is in the field.
    ASSERT_TRUE(WaitFor([&] {
        Pump();
        return dialog->GetText() == "shot_v2";
    })) << dialog->GetText();
    // Typing alone must not answer; only the key or click that follows may.
    EXPECT_EQ(answer.calls, 0);

    const std::string how = c.answer;
    if (how == "Return" || how == "Escape") {
        ASSERT_TRUE(Xdotool({"windowfocus", "--sync", id, "key", how}));
    } else {
        // The centre of the button: the dialog's own close button or one of its row, which starts
        // with the gap that keeps the buttons at the right.
        orvel::View* button = dialog->closeButton;
        if (how != "close") {
            orvel::View* row = dialog->content->children.back();
            // The gap is child 0 of the row, which puts OK at 1 and Cancel at 2.
            button = row->children.at(how == "OK" ? 1 : 2);
        }
        ASSERT_NE(button, nullptr);
        int32_t x, y, w, h;
        button->GetPos(x, y);
        button->GetSize(w, h);
        // The button's place is given within the tool window, while the mouse command counts from
        // the main window's corner, so the place of the hosting pane is added. Half the width and
        // height lead to the centre.
        ASSERT_TRUE(Xdotool({"mousemove", "--window", id, std::to_string(host->Target()->x + x + w / 2),
                             std::to_string(host->Target()->y + y + h / 2), "click", "1"}));
    }
    EXPECT_TRUE(WaitFor([&] {
        Pump();
        return answer.calls > 0;
    }));
    // The dialog is gone by now, its destructor included, which answers only a dialog that has
    // not answered.
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.ok, c.ok);
    EXPECT_EQ(answer.text, "shot_v2");
    // The dialog may be deleted by now, so its address is only compared with the children and not
    // followed.
    EXPECT_EQ(std::count(tool->GetRootView()->children.begin(), tool->GetRootView()->children.end(),
                         static_cast<orvel::View*>(dialog)),
              0)
        << "the dialog left its window";

    // Taken out of its host before the reference is dropped, so the main window does not keep a
    // view that is gone.
    tool->Unregister();
    tool->DecRef();
    MainToolWindow = nullptr;
    orvel::UnloadSkins();
}

// Each case runs as a test of its own, with a new window and dialog; the function at the end names
// it after the case.
INSTANTIATE_TEST_SUITE_P(
    Answers, AppAskStringTyped,
    testing::Values(TypedAnswerCase{"Enter", "Return", 1}, TypedAnswerCase{"OK", "OK", 1},
                    TypedAnswerCase{"Cancel", "Cancel", 0}, TypedAnswerCase{"Escape", "Escape", 0},
                    TypedAnswerCase{"CloseButton", "close", 0}),
    [](const testing::TestParamInfo<TypedAnswerCase>& info) { return std::string(info.param.name); });

// A right press with the real mouse on a user-bar button opens a script editor window with the
// entry's script loaded.
TEST_F(AppCommandsTest, ARightPressOnAUserBarButtonOpensItsScriptInTheEditor) {
    TempFolder folder;
    const std::string script = folder.Path() + "/notes.lua";
    // The unnamed stream closes at the end of the statement, so the file is complete before the
    // tool window reads it.
    std::ofstream(script) << "print( \"from the user bar\" )\n";
    std::ofstream(folder.Path() + "/UserBar.cfg")
        << "Toolbar = { { \"Notes\", Script = \"" << script << "\" } }\n";
    // The path map works with backslashes, so the folder is written that way; the script's own
    // path in the configuration keeps its forward slashes.
    std::string profile = folder.Path() + "/";
    std::replace(profile.begin(), profile.end(), '/', '\\');

    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::read_symlink("/proc/self/exe").parent_path());
    testing::internal::CaptureStdout();
    orvel::LoadSkin("default", true);
    testing::internal::GetCapturedStdout();
    std::filesystem::current_path(previous);
    // Declared outside the block because the mapping of "Profile:" ends with the block, while the
    // window is needed to the end of the test.
    orvel_ToolMain* tool = nullptr;
    {
        // "Profile:" of the user bar's file, mapped to the test's folder while the bar reads it.
        TestPathMapHost files({{"Profile:", profile}});
        testing::internal::CaptureStdout();
        tool = new orvel_ToolMain();
        testing::internal::GetCapturedStdout();
    }
    tool->IncRef();
    MainToolWindow = tool;
    PaneView* host = Show(new PaneView, "Full");
    app.ApplyLayout(main);
    tool->Attach(host);
    // Lays out the views, so the button has its final place and size when the click position is
    // worked out.
    tool->FitAllViews();
    ASSERT_TRUE(tool->userBar->IsVisible());
    orvel::View* button = nullptr;
    // Picks out the buttons among the bar's children; the configuration has one entry, so the one
    // found is that entry's.
    for (orvel::View* child : tool->userBar->content->children)
        if (dynamic_cast<orvel::Button*>(child)) button = child;
    ASSERT_NE(button, nullptr);
    const std::string id = XId(main);
    ASSERT_TRUE(ShowWithFocus(main));

    int32_t x, y, w, h;
    button->GetPos(x, y);
    button->GetSize(w, h);
    // A button without an area could not be hit, and the test would then blame the editor for not
    // opening.
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);
    View_Script* editor = nullptr;
    // Button 3 is the right one. The condition looks through the windows other than the main one
    // and keeps the first script editor it finds, so later rounds do not replace it.
    const bool opened = Ask({"mousemove", "--window", id, std::to_string(host->Target()->x + x + w / 2),
                             std::to_string(host->Target()->y + y + h / 2), "click", "3"},
                            [&] {
                                // The loaded file's path becomes the window's title.
                                for (Window* window : app.windows)
                                    if (window != main && !editor)
                                        editor = app.FindScriptEditor(window, nullptr);
                                return editor != nullptr;
                            });
    EXPECT_TRUE(opened) << "no script editor window opened";
    // A missing editor is reported without leaving the test, so the clean-up below still takes
    // down the tool window and the skins.
    if (editor) {
        EXPECT_EQ(editor->scriptPath, script);
        EXPECT_NE(editor->GetText().find("from the user bar"), std::string::npos) << editor->GetText();
    }

    tool->Unregister();
    tool->DecRef();
    MainToolWindow = nullptr;
    orvel::UnloadSkins();
}

} // namespace
