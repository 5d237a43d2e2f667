// Pane placement, window titles and window places, and the main window's layouts, on windows
// without a display (their panes keep the rectangles they are given).
#include "app/App_Plx.h"
#include "app/tests/RecordingDialogBox.h"
#include "orvel/MainWindowParts.h"
#include "orvel/ToolMain.h"
#include "orvel/Toolbar.h"
#include "platform/SyncEvent.h"
#include "platform/Window.h"
#include "project/ProjectServices.h"
#include "scripting/panes/View_Script.h"
#include "views/PaneViews.h"
#include "views/timeline/TrackView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

struct Box {
    const char* name;
    int x, y, w, h;
};

// Pane order counts as well as content, since entry i of the result is held against entry i of the
// list. The size check comes first because a failed ASSERT_EQ leaves this helper, so the loop
// never indexes past the end of result.panes; the calling test still goes on with its next
// statement.
void ExpectPanes(const LayoutResult& result, const std::vector<Box>& expected, const char* label) {
    ASSERT_EQ(result.panes.size(), expected.size()) << label;
    for (size_t i = 0; i < expected.size(); ++i) {
        const PaneRect& got = result.panes[i];
        EXPECT_EQ(got.name, expected[i].name) << label;
        EXPECT_EQ((std::vector<int>{got.x, got.y, got.width, got.height}),
                  (std::vector<int>{expected[i].x, expected[i].y, expected[i].w, expected[i].h}))
            << label << " " << got.name;
    }
}

// A window without display or engine: its panes only store their rectangles.
Window* BareWindow(int width, int height) {
    // Both callers push the returned pointer onto app.windows and no test deletes it, so the
    // application has to know the window before a layout is applied to it.
    auto* window = new Window(nullptr, nullptr);
    window->clientWidth = width;
    window->clientHeight = height;
    return window;
}

// Stands in for the project services and records what the application asks of them. FilePath
// answers with the same path for whatever project it is given and no method reads through the
// pointer, which is what lets the tests pass a made-up project address.
struct FakeProjects : ProjectServices {
    std::string path;
    int recentWrites = 0;
    int selectionClears = 0;
    void WriteRecentProjects() override { ++recentWrites; }
    std::vector<int> added;
    std::string FilePath(PlxProject*) override { return path; }
    void SelectionClear(PlxProject*) override { ++selectionClears; }
    void SelectionAdd(PlxProject*, int slot) override { added.push_back(slot); }
};

// Serves only as an identity to compare with. Nothing lies at this address, so no code reached by
// these tests may read through it.
PlxProject* const kProject = reinterpret_cast<PlxProject*>(uintptr_t(0x1000));

} // namespace

// ComputeLayout needs no window: it takes the mode, the client size, three splits and the names of
// the panes present, and returns rectangles together with the splits to store. Each case checks
// both halves, because a split can be clamped even where no pane's rectangle depends on it.
TEST(ApplicationLayoutTest, ModesPlacePanesAndClampSplits) {
    const Names main{"Full", "BottomSingle", "ChatLog", "ChatEntry"};
    struct Case {
        const char* label;
        uint32_t mode;
        int W, H, splitX, splitY, splitY2;
        // The panes the window has. The expected list may be shorter, since a mode can leave a
        // pane without a rectangle: "Full" gets none beside "TopSingle", and mode 5 places no
        // "BottomRightSingle".
        Names panes;
        std::vector<Box> expected;
        // The splits as returned. In modes 1 to 5 they come back limited to the window, so in a
        // 1000 by 700 window 1200, 5000 and -3 become 1000, 700 and 0. Mode 0 and the unknown mode
        // 9 return them unchanged, even -7 or 9000.
        int storedX, storedY, storedY2;
    };
    // In mode 2 splitX parts the columns, splitY the left one and splitY2 the right one: 600, 200
    // and 600 in 1000 by 700 give a chat log of 400 by 600 above an entry 100 high. Mode 1 has
    // splitY part both columns. In mode 5 the log is 335 high whatever splitY2 says, and the entry
    // takes the rest of the 400: 40 below a title of 25, or 65 without one. Mode 4 puts its top
    // pane between splitY and splitY2, 80 - 25 = 55 high.
    const std::vector<Case> cases = {
        {"docked chat open",
         2,
         1000,
         700,
         600,
         200,
         600,
         main,
         {{"Full", 0, 0, 600, 200},
          {"BottomSingle", 0, 200, 600, 500},
          {"ChatLog", 600, 0, 400, 600},
          {"ChatEntry", 600, 600, 400, 100}},
         600,
         200,
         600},
        {"chat closed",
         1,
         1000,
         700,
         1000,
         200,
         600,
         main,
         {{"Full", 0, 0, 1000, 200},
          {"BottomSingle", 0, 200, 1000, 500},
          {"ChatLog", 1000, 0, 0, 200},
          {"ChatEntry", 1000, 200, 0, 500}},
         1000,
         200,
         600},
        {"negative splitY",
         1,
         1000,
         700,
         1000,
         -5,
         400,
         main,
         {{"Full", 0, 0, 1000, 0},
          {"BottomSingle", 0, 0, 1000, 700},
          {"ChatLog", 1000, 0, 0, 0},
          {"ChatEntry", 1000, 0, 0, 700}},
         1000,
         0,
         400},
        {"splitY beyond the window",
         2,
         1000,
         700,
         1200,
         5000,
         -3,
         main,
         {{"Full", 0, 0, 1000, 700},
          {"BottomSingle", 0, 700, 1000, 0},
          {"ChatLog", 1000, 0, 0, 0},
          {"ChatEntry", 1000, 0, 0, 700}},
         1000,
         700,
         0},
        {"top pane preferred over Full",
         1,
         300,
         200,
         300,
         50,
         400,
         {"Full", "TopSingle", "BottomSingle"},
         {{"TopSingle", 0, 0, 300, 50}, {"BottomSingle", 0, 50, 300, 150}},
         300,
         50,
         400},
        {"chat window",
         5,
         600,
         400,
         200,
         25,
         320,
         {"Title", "ChatLog", "ChatEntry", "BottomRightSingle"},
         {{"Title", 0, 0, 600, 25}, {"ChatLog", 0, 25, 600, 335}, {"ChatEntry", 0, 360, 600, 40}},
         200,
         25,
         320},
        {"chat window without title",
         5,
         600,
         400,
         200,
         25,
         900,
         {"ChatLog", "ChatEntry"},
         {{"ChatLog", 0, 0, 600, 335}, {"ChatEntry", 0, 335, 600, 65}},
         200,
         25,
         400},
        {"report window",
         4,
         600,
         400,
         200,
         25,
         80,
         {"Title", "TopSingle", "BottomSingle"},
         {{"Title", 0, 0, 600, 25}, {"TopSingle", 0, 25, 600, 55}, {"BottomSingle", 0, 80, 600, 320}},
         200,
         25,
         80},
        {"rename window",
         3,
         400,
         200,
         -10,
         200,
         400,
         {"LeftSingle", "RightSingle"},
         {{"LeftSingle", 0, 0, 0, 200}, {"RightSingle", 0, 0, 400, 200}},
         0,
         200,
         400},
        {"editor window, splits untouched",
         0,
         600,
         400,
         -7,
         9000,
         -1,
         {"TopSingle", "BottomSingle"},
         {{"TopSingle", 0, 0, 600, 26}, {"BottomSingle", 0, 26, 600, 374}},
         -7,
         9000,
         -1},
        {"unknown mode lays out as mode 0",
         9,
         200,
         100,
         1,
         2,
         3,
         {"Full"},
         {{"Full", 0, 0, 200, 100}},
         1,
         2,
         3},
    };
    for (const Case& c : cases) {
        const LayoutResult result = ComputeLayout(c.mode, c.W, c.H, c.splitX, c.splitY, c.splitY2, c.panes);
        ExpectPanes(result, c.expected, c.label);
        EXPECT_EQ((std::vector<int>{result.splitX, result.splitY, result.splitY2}),
                  (std::vector<int>{c.storedX, c.storedY, c.storedY2}))
            << c.label;
    }
}

// ApplyLayout adds two things to the plain computation: it writes the clamped splits back into the
// window, and it raises pane sizes to a minimum of 4 unless the window is minimised.
TEST(ApplicationLayoutTest, AppliedLayoutStoresClampedSplitsAndMinimumPaneSizes) {
    App_Plx app;
    Window* window = BareWindow(1000, 700);
    app.windows.push_back(window);
    for (const char* name : {"Full", "BottomSingle", "ChatLog", "ChatEntry"})
        window->AddWinView(name, true);
    // Mode 1 with the first split at the full width of 1000 leaves the chat column no width, so
    // the minimum has something to act on. Index 0 of splitPositions is splitX and index 2 is
    // splitY.
    window->appLayoutMode = 1;
    window->splitPositions[0] = 1000;
    window->splitPositions[2] = 5000;
    app.ApplyLayout(window);
    EXPECT_EQ(window->splitPositions[2], 700);
    WinView* log = app.FindPane(window, "ChatLog");
    EXPECT_EQ(log->width, 4); // nothing is narrower than 4
    EXPECT_EQ(log->height, 700);
    // The clamped splitY of 700 leaves 700 - 700 = 0 for the bottom pane, which is then raised to
    // 4.
    EXPECT_EQ(app.FindPane(window, "BottomSingle")->height, 4);

    // A minimised window's panes keep what they are given.
    window->minimised = 1;
    // SetSplitPosition lays the window out again by itself: -5 is stored as 0 and "Full" drops
    // from 700 to 0 without a further ApplyLayout call.
    app.SetSplitPosition(window, -5);
    EXPECT_EQ(window->splitPositions[2], 0);
    EXPECT_EQ(app.FindPane(window, "Full")->height, 0);
}

// Kinds 0 and 7 have fixed titles and drop the name, the others tested put it in quotes, and kind
// 13 yields an empty title. The long name makes a chat title of 6 + 3000 + 1 = 3007 characters,
// which must come back uncut.
TEST(ApplicationLayoutTest, TitlesOfTheWindowKinds) {
    const std::string longName(3000, 'n');
    EXPECT_EQ(WindowTitle(0, "ignored"), "pallex");
    EXPECT_EQ(WindowTitle(1, "a"), "ScriptEditor 'a'");
    EXPECT_EQ(WindowTitle(6, "b"), "Program out 'b'");
    EXPECT_EQ(WindowTitle(7, "ignored"), "Rename");
    EXPECT_EQ(WindowTitle(10, "c"), "Submit Features 'c'");
    EXPECT_EQ(WindowTitle(12, "d"), "ScriptWatch 'd'");
    EXPECT_EQ(WindowTitle(13, "d"), "");
    EXPECT_EQ(WindowTitle(11, longName.c_str()), "Chat '" + longName + "'"); // no fixed-size buffer
}

namespace {
// Scripted values in place of random ones. They live at namespace scope because NextJitter is a
// plain function that can carry no state of its own. Reading with at() makes a draw beyond the
// loaded values throw, so the tests also limit how often a place may draw.
std::vector<int32_t> s_Jitter;
size_t s_JitterAt = 0;
int32_t NextJitter() {
    return s_Jitter.at(s_JitterAt++);
}
} // namespace

// With the main window at 100, 50 and 1200 by 800, its right edge is 1300 and its bottom edge 850.
// The log window ends at both: 1300 - 600 = 700 and 850 - 400 = 450. The player starts at the
// right edge plus jitter. An argument of -1 asks for the default, and a coordinate that is given
// takes no jitter, as the player's y of 30 shows.
TEST(ApplicationLayoutTest, SecondaryWindowPlaces) {
    const WindowPlace main{100, 50, 1200, 800};
    const int Dw = 1280, Dh = 1024;
    struct Case {
        const char* label;
        int32_t kind, x, y, w, h;
        WindowPlace expected;
    };
    const std::vector<Case> cases = {
        {"editor ignores the arguments", 1, 5, 5, 5, 5, {700, 100, 600, 400}},
        {"log", 2, 5, 5, 5, 5, {700, 450, 600, 400}},
        {"player", 5, -1, -1, -1, -1, {1300 + 7, 50 + 11, 256, 512}},
        {"player with a size", 5, -1, 30, 320, -1, {1300 + 7, 30, 320, 512}},
        {"program out", 6, 10, 20, 300, 200, {10, 20, 300, 200}},
        {"rename", 7, -1, -1, -1, -1, {640 + 7, 20 + 11, 400, 200}},
        {"rename near the right edge", 7, Dw - 100, -1, -1, -1, {Dw - 400, 20 + 11, 400, 200}},
        {"rename clamped at 0", 7, -50, -90, -1, -1, {0, 0, 400, 200}},
        {"popup", 8, -1, -1, -1, 60, {647, 31, 200, 60}},
        {"bug report", 9, 1, 1, 1, 1, {640 + 7 - 300, 512 + 11 - 200, 600, 400}},
        {"chat from the display centre", 11, -1, -1, 5, 5, {640 + 7 - 300, 512 + 11 - 100, 600, 400}},
        {"chat asked at 50, 50", 11, 50, 50, -1, -1, {0, 0, 600, 400}},
        {"script watch", 12, -1, -1, -1, -1, {100, 100, 600, 400}},
    };
    for (const Case& c : cases) {
        // Reloaded for each case so that the first draw, 7, goes to x and the second, 11, to y.
        // Two different values expose a swap of the axes.
        s_Jitter = {7, 11};
        s_JitterAt = 0;
        const WindowPlace p = SecondaryWindowPlace(c.kind, main, Dw, Dh, c.x, c.y, c.w, c.h, &NextJitter);
        EXPECT_EQ((std::vector<int>{p.x, p.y, p.w, p.h}),
                  (std::vector<int>{c.expected.x, c.expected.y, c.expected.w, c.expected.h}))
            << c.label;
    }
    // A wide main window moves the watch window to its right part.
    const WindowPlace wide = SecondaryWindowPlace(12, {0, 0, 1500, 900}, Dw, Dh, -1, -1, -1, -1, &NextJitter);
    // The jitter was not reloaded for this call, so it could draw no more than the preceding case,
    // also of kind 12, had left.
    EXPECT_EQ(wide.x, 280);
    // The chat window is at 0, 0 whatever the jitter draws.
    for (int32_t j : {0, 29}) {
        // 0 and 29 are the two ends of the range WindowJitter produces.
        s_Jitter = {j, j};
        s_JitterAt = 0;
        const WindowPlace p = SecondaryWindowPlace(11, main, Dw, Dh, 50, 50, -1, -1, &NextJitter);
        EXPECT_EQ(p.x, 0);
        EXPECT_EQ(p.y, 0);
    }
}

// The starting bounds lie outside the expected range, so the first draw replaces both. Checking
// for exactly 0 and 29 proves that both ends are reached as well as never passed; 20000 draws over
// 30 values make a missed end practically impossible.
TEST(ApplicationLayoutTest, JitterStaysBelowThirty) {
    std::srand(12345);
    int low = 100, high = -1;
    for (int i = 0; i < 20000; ++i) {
        const int j = WindowJitter();
        low = std::min(low, j);
        high = std::max(high, j);
    }
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 29);
}

// The window starts without panes: SetMainLayout has to add them. Members are destroyed in reverse
// order, so app goes before the projects object it may have called.
class MainLayoutTest : public testing::Test {
protected:
    void SetUp() override {
        SetProjectServices(&projects);
        window = BareWindow(1000, 700);
        app.windows.push_back(window);
    }
    // Runs before the fixture's members are destroyed. Without the reset the global services
    // pointer would outlive the fake it points to and reach the next test.
    void TearDown() override { SetProjectServices(nullptr); }

    FakeProjects projects;
    App_Plx app;
    Window* window = nullptr;
};

TEST_F(MainLayoutTest, CutLayoutAttachesViewsOnceAndModeZeroKeepsTheCutView) {
    app.SetMainLayout(window, 1);
    EXPECT_EQ(app.viewMode, 1);
    WinView* full = app.FindPane(window, "Full");
    ASSERT_NE(full, nullptr);
    ASSERT_NE(app.cutView, nullptr);
    EXPECT_EQ(app.GetPaneView(window, full), app.cutView);
    EXPECT_TRUE(app.cutView->active);
    EXPECT_EQ(app.cutView->name, "Cut");
    // A null window still finds the application's cut view.
    EXPECT_EQ(app.FindCutView(nullptr), app.cutView);
    View_Script* entry = nullptr;
    View_Script* log = app.FindChatPanes(window, &entry);
    ASSERT_NE(log, nullptr);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(log->readOnly);
    EXPECT_FALSE(entry->readOnly);
    EXPECT_EQ(window->appLayoutMode, 1u);
    // The test sets no split itself; in mode 1 the bottom pane starts at splitY, so 200 is the
    // value the main layout supplied.
    EXPECT_EQ(app.FindPane(window, "BottomSingle")->y, 200);

    // The same mode again attaches nothing.
    app.cutView->redraw = false;
    // The redraw flag was cleared by hand just before, so it stays false only if this call leaves
    // the view alone. The single entry in full->views rules out a second registration.
    app.SetMainLayout(window, 1);
    EXPECT_FALSE(app.cutView->redraw);
    EXPECT_EQ(full->views.size(), 1u);

    // Mode 0 drops the bottom pane but keeps "Full" with its cut view, merely inactive, so a later
    // return to mode 1 finds the view in place.
    app.SetMainLayout(window, 0);
    EXPECT_EQ(app.viewMode, 0);
    EXPECT_FALSE(app.cutView->active);
    EXPECT_EQ(app.FindPane(window, "BottomSingle"), nullptr);
    EXPECT_EQ(app.GetPaneView(window, full), app.cutView);
    EXPECT_EQ(window->appLayoutMode, 0u);
}

TEST_F(MainLayoutTest, TheMainToolWindowFollowsTheMainView) {
    auto* main = new orvel_ToolMain();
    // The test's own reference keeps the tool window alive while layouts attach and detach it.
    // MainToolWindow must be set before SetMainLayout, which takes the tool window from there.
    main->IncRef();
    MainToolWindow = main;

    app.SetMainLayout(window, 1);
    EXPECT_TRUE(main->IsActive(app.cutView));
    EXPECT_EQ(app.cutView->toolWindow, main);
    EXPECT_EQ(static_cast<orvel::Dialog*>(app.GetTrackView()), main->trackView);
    EXPECT_TRUE(main->trackView->IsVisible());
    EXPECT_TRUE(main->userBar->IsVisible());
    EXPECT_EQ(projects.recentWrites, 1);
    // The same mode neither attaches again nor writes the recent projects.
    app.SetMainLayout(window, 1);
    EXPECT_EQ(std::count(ToolWindowList.begin(), ToolWindowList.end(), main), 1);
    EXPECT_EQ(projects.recentWrites, 1);

    // The player view with hidden controls: the tool window moves over, the controls hide.
    app.controlsHidden = 1;
    app.SetMainLayout(window, 2);
    EXPECT_EQ(projects.recentWrites, 2);
    EXPECT_TRUE(main->IsActive(app.playerView));
    EXPECT_FALSE(main->IsActive(app.cutView));
    EXPECT_EQ(app.cutView->toolWindow, nullptr);
    EXPECT_EQ(app.playerView->toolWindow, main);
    EXPECT_EQ(std::count(ToolWindowList.begin(), ToolWindowList.end(), main), 1);
    EXPECT_FALSE(main->trackView->IsVisible());
    EXPECT_FALSE(main->userBar->IsVisible());

    // Mode 0 leaves the tool window detached.
    app.SetMainLayout(window, 0);
    EXPECT_FALSE(main->IsActive(nullptr));
    EXPECT_TRUE(ToolWindowList.empty());
    // Released only after mode 0 has detached it from the views. Giving up this reference also
    // clears the global, so no later test meets a stale tool window.
    main->DecRef();
    EXPECT_EQ(MainToolWindow, nullptr);
}

TEST_F(MainLayoutTest, PlayerLayoutRegistersBothViewsWithFull) {
    app.SetMainLayout(window, 1);
    app.stereoSurface = true;
    // Switching from mode 1 adds the player view to "Full" beside the cut view, hence two views
    // with only the player current. The stereo flag is set beforehand because the pane's stereo
    // request is checked after this switch.
    app.SetMainLayout(window, 2);
    WinView* full = app.FindPane(window, "Full");
    EXPECT_EQ(app.GetPaneView(window, full), app.playerView);
    EXPECT_EQ(app.FindPlayerView(window), app.playerView);
    EXPECT_EQ(full->views.size(), 2u);
    EXPECT_EQ(full->stereoRequest, 1);
    EXPECT_FALSE(app.cutView->active);
    // Deleting the window's views clears the application's references.
    app.DeleteWindowViews(window);
    EXPECT_EQ(app.cutView, nullptr);
    EXPECT_EQ(app.playerView, nullptr);
    EXPECT_EQ(app.chatLogView, nullptr);
}

TEST_F(MainLayoutTest, OpenChatOfAnUnsavedProjectOnlyAsksForSaving) {
    app.SetMainLayout(window, 1);
    RecordingDialogBox box;
    RecordingDialogBox::Installed installed(box);
    // Compared as a difference, so boxes shown before this point do not matter.
    const int before = box.lastShown.count;
    // projects.path was never set here, which is what makes the project count as unsaved. OpenChat
    // then shows a box over the cut view and leaves the layout in mode 1 with the chat panes
    // closed.
    app.OpenChat(kProject, nullptr, 0);
    EXPECT_EQ(box.lastShown.count, before + 1);
    EXPECT_EQ(box.lastShown.kind, 3);
    EXPECT_EQ(box.lastShown.over, app.cutView);
    EXPECT_EQ(box.lastShown.project, kProject);
    EXPECT_FALSE(app.chatPanesShown);
    EXPECT_TRUE(app.projectChatMode);
    EXPECT_EQ(window->appLayoutMode, 1u);
}

TEST_F(MainLayoutTest, OpenChatDocksThePanesAndCloseChatPanesShrinksThem) {
    projects.path = "/projects/a.plx";
    app.SetMainLayout(window, 1);
    void* item = reinterpret_cast<void*>(uintptr_t(0x2000));
    // With a path set, OpenChat moves the window to mode 2 and hands project and item to the log
    // view. The 1000 wide window is split at 600, leaving 400 for the chat column.
    app.OpenChat(kProject, item, 0);
    EXPECT_TRUE(app.chatPanesShown);
    EXPECT_FALSE(app.projectChatMode);
    EXPECT_EQ(projects.selectionClears, 0); // the cut view holds no slot of the item
    EXPECT_EQ(window->appLayoutMode, 2u);
    WinView* log = app.FindPane(window, "ChatLog");
    WinView* entryPane = app.FindPane(window, "ChatEntry");
    EXPECT_EQ((std::vector<int>{log->x, log->y, log->width, log->height}),
              (std::vector<int>{600, 0, 400, 600}));
    EXPECT_EQ((std::vector<int>{entryPane->x, entryPane->y, entryPane->width, entryPane->height}),
              (std::vector<int>{600, 600, 400, 100}));
    EXPECT_EQ(app.chatLogView->lastChatProject, kProject);
    EXPECT_EQ(app.chatLogView->lastChatItem, item);

    // Back in mode 1 the chat column has no width, and the minimum turns that into 4. The pane
    // objects survive the change of mode, so the pointers fetched above stay usable.
    app.CloseChatPanes();
    EXPECT_FALSE(app.chatPanesShown);
    EXPECT_EQ(window->appLayoutMode, 1u);
    EXPECT_EQ(log->width, 4);
    EXPECT_EQ(entryPane->width, 4);
    EXPECT_EQ(app.chatLogView->lastChatProject, kProject); // closing the panes keeps the chat

    // Gives the log some text, so that the check for an empty log after CloseChat proves something
    // was removed.
    app.chatLogView->AppendText("hello");
    app.CloseChat();
    EXPECT_EQ(app.chatLogView->lastChatProject, nullptr);
    EXPECT_EQ(app.chatLogView->lastChatItem, nullptr);
    EXPECT_TRUE(app.chatLogView->GetText().empty());
}

TEST_F(MainLayoutTest, MembersStartAtTheirDefaults) {
    // SetUp does not touch ThePlx, so constructing the application is what registers it.
    EXPECT_EQ(ThePlx, &app);
    ASSERT_NE(App_Plx::WakeEvent, nullptr);
    EXPECT_EQ(app.hubTargets.size(), 7u);
    EXPECT_EQ(app.bufferedFrames, 12);
    EXPECT_EQ(app.maxCachedThumbs, 63);
    EXPECT_TRUE(app.preBufferingOn);
    EXPECT_TRUE(app.chatPanesEnabled);
    EXPECT_EQ(app.recentTimeout, 30);
    EXPECT_STREQ(app.cachePath.Text(), "cache\\");
    EXPECT_FLOAT_EQ(app.projectFps, 24.0f);
    EXPECT_EQ(app.memoryPercentage, 85);
    EXPECT_EQ(app.memoryReserve, 900000000);
    EXPECT_EQ(app.proxyPathDepth, 4);
    EXPECT_TRUE(app.projectLocking);
    EXPECT_EQ(app.refCount.load(), 1);
    ASSERT_NE(app.languages[0], nullptr);
    EXPECT_EQ(app.languages[0]->code, 1);
    EXPECT_EQ(app.languages[1]->code, 2);
    // A null entry follows the two languages that are filled in.
    EXPECT_EQ(app.languages[2], nullptr);
    EXPECT_NE(app.keyHelp, nullptr);
    EXPECT_FALSE(app.AdjustValue(1, 1.0f));
    EXPECT_FALSE(app.ResetTextValue(1));
    EXPECT_TRUE(app.TestFlags(0, 0));
    app.flags = 6;
    // 6 is the bits 4 and 2, so a test for 2 succeeds and a test for 1 fails.
    EXPECT_TRUE(app.TestFlags(2, 2));
    EXPECT_FALSE(app.TestFlags(1, 1));
    // The wake event is auto-reset: one set releases one wait.
    App_Plx::WakeEvent->Set();
    // A timeout of 0 only polls, so the second wait returns false at once instead of blocking the
    // test.
    EXPECT_TRUE(App_Plx::WakeEvent->Wait(0));
    EXPECT_FALSE(App_Plx::WakeEvent->Wait(0));
    {
        std::lock_guard<std::recursive_mutex> outer(App_Plx::RenderLock);
        std::lock_guard<std::recursive_mutex> inner(App_Plx::RenderLock); // the drawing may nest
    }
    app.Teardown();
    // Teardown must bear being repeated: the first call has already emptied the window list and
    // dropped keyHelp, and the second has to cope with finding them gone.
    app.Teardown();
    EXPECT_TRUE(app.windows.empty());
    EXPECT_EQ(app.keyHelp, nullptr);
}
