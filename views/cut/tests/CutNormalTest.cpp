// The cut view's normal mode on a real pane of the main window with the keyboard focus: the tools'
// input and draw order with recording review tools, the popup menu's choice, the shortcut table,
// dropped files carried as a batch and inserted by a click, the band selection, the wrap-around of
// the visible range, the mouse hints, the play path in place of the grid, and the frame around
// the grid as the display shows it.
#include "views/cut/tests/CutViewFixture.h"
#include "views/cut/tests/CutScreenTestSupport.h"

#include "app/Application.h"
#include "engine/Engine2D.h"
#include "engine/WinView.h"
#include "graph/LoaderRef.h"
#include "orvel/DragValue.h"
#include "orvel/MouseInfo.h"
#include "orvel/Skin.h"
#include "orvel/tests/TestSkin.h"
#include "platform/InputState.h"
#include "platform/Window.h"
#include "project/EditHistory.h"
#include "project/ProjectOperations.h"
#include "render/TrackPlaylist.h"
#include "script/testing/FileDropEvents.h"
#include "script/testing/PixelProbe.h"
#include "script/testing/ScreenPicture.h"
#include "script/testing/WaitFor.h"
#include "views/cut/DropButtons.h"
#include "views/layout/PlayerLayout.h"
#include "views/player/View_Player.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

namespace {

using Tool = ReviewToolServices::Tool;

std::string NormalToolName(Tool tool) {
    switch (tool) {
    case Tool::Farm:
        return "farm";
    case Tool::Proxy:
        return "proxy";
    case Tool::Render:
        return "render";
    case Tool::Audio:
        return "audio";
    case Tool::Status:
        return "status";
    case Tool::Assign:
        return "assign";
    case Tool::Custom:
        return "custom";
    case Tool::Info:
        return "info";
    case Tool::Overview:
        return "overview";
    case Tool::MenuBar:
        return "menubar";
    case Tool::Menu:
        return "menu";
    default:
        return "other";
    }
}

// Review tools whose active set, bound menu bar and popup menu the test chooses; every call that
// matters to the normal mode is recorded.
class NormalTools : public RecordingCutTools {
public:
    bool ToolActive(Tool tool) override { return active.count(tool) != 0; }
    bool ToolExists(Tool tool) override { return active.count(tool) != 0 || made.count(tool) != 0; }
    void CreateTool(Tool tool) override { made.insert(tool); }
    bool ProcessTool(Tool tool, brelView*, int32_t mode) override {
        calls.push_back(NormalToolName(tool) + (mode == 0 ? " input" : " draw"));
        return false;
    }
    bool ToolBoundTo(Tool tool, brelView*) override {
        return (tool == Tool::Menu && menuOpen) || (tool == Tool::MenuBar && menuBarBound);
    }
    MenuChoice MenuInput(brelView*) override { return choice; }
    void RunMenuBarCommand(brelView*, int32_t kind, int32_t id, int32_t item, bool) override {
        calls.push_back("command " + std::to_string(kind) + " " + std::to_string(id) + " " +
                        std::to_string(item));
    }
    void ShowDialogBox(int32_t kind, brelView*, PlxProject*, const char*) override {
        calls.push_back("box " + std::to_string(kind));
    }
    void InitRenderTool(View_Cut*, PlxProject*, void*) override { calls.push_back("render tool"); }
    std::vector<std::string> Taken(const std::string& prefix = "") {
        std::vector<std::string> out;
        for (const std::string& call : calls)
            if (call.rfind(prefix, 0) == 0) out.push_back(call);
        calls.clear();
        return out;
    }
    std::set<Tool> active, made;
    bool menuOpen = false, menuBarBound = false;
    MenuChoice choice;
    std::vector<std::string> calls;
};

// The cut view with its selection commands, context menu and play path pass recorded.
class RecordingNormalView : public CutView {
public:
    void CopySelection() override { log.push_back("copy"); }
    void CutSelection() override { log.push_back("cut"); }
    void DeleteSelection() override { log.push_back("delete"); }
    void PasteClipsScript() override { log.push_back("paste"); }
    void DefragSelectedItems() override { log.push_back("defrag"); }
    void OpenContextMenu(Thumb_Render* card) override { log.push_back(card ? "menu card" : "menu none"); }
    bool PlayPathPass(int32_t mode, int32_t* clip) override {
        log.push_back("play path " + std::to_string(mode));
        return false;
    }
    std::vector<std::string> Taken() {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }
    std::vector<std::string> log;
};

// Project operations that note the farm manager's script.
class FarmNotingOps : public ProjectOperations {
public:
    bool RunFarmManagerScript() override {
        ++farmRuns;
        return true;
    }
    int farmRuns = 0;
};

} // namespace

class CutNormalTest : public CutViewFixture {
public:
    void SetUp() override {
        SetCutViewMaker([]() -> View_Cut* { return new RecordingNormalView; });
        CutViewFixture::SetUp();
        if (HasFatalFailure()) return;
        view = dynamic_cast<RecordingNormalView*>(cut);
        ASSERT_NE(view, nullptr);
        SetReviewToolServices(&tools);
        project->ReadOnly = 0;
        app.projectLocking = true;
        TruncateUndoHistory(0);
        saved[0] = CutView::MiconW;
        saved[1] = CutView::MiconH;
        CutView::MiconW = 16;
        CutView::MiconH = 16;
        MouseInfo::Clear();
    }
    void TearDown() override {
        TruncateUndoHistory(0);
        CutView::MiconW = saved[0];
        CutView::MiconH = saved[1];
        if (orvel::DragValue::ActiveId() != 0) orvel::DragValue::End();
        MouseInfo::Clear();
        SetHoverWindow(nullptr);
        if (bound && cut) bound->RemoveView(cut);
        CutViewFixture::TearDown();
        SetCutViewMaker([]() -> View_Cut* { return new CutView; });
    }
    // The view on a target of the focused main window: columns 0 to 4 and rows 0 to 2.
    void Bind() {
        bound = BindGrid();
        ASSERT_TRUE(ShowWithFocus(main));
        // A draw on the way took the (missing) skin's icon extents and centred the player's clip.
        CutView::MiconW = 16;
        CutView::MiconH = 16;
        ShowColumns(0.0f);
    }
    // Five columns from the column first on, row 0 above the footer.
    void ShowColumns(float first) { ShowGridColumns(first, 5.0f); }
    void Point(PointI p) { Push(INPUT_POINTER, 0, p); }
    // One input pass; the console's lines of the pass are kept.
    bool Pass() {
        testing::internal::CaptureStdout();
        const bool used = cut->HandleInput();
        console += testing::internal::GetCapturedStdout();
        return used;
    }
    // A key (with its modifiers held) taken by one pass.
    bool Press(uint32_t key, uint32_t modifiers = 0) {
        const uint32_t held[3][2] = {{1, 16}, {2, 17}, {4, 18}};
        for (const auto& m : held)
            if (modifiers & m[0]) Key(m[1], true);
        Key(key, true);
        const bool used = Pass();
        Key(key, false);
        for (const auto& m : held)
            if (modifiers & m[0]) Key(m[1], false);
        return used;
    }
    bool Click(PointI p) {
        Point(p);
        Push(INPUT_LEFT, 10, p);
        const bool used = Pass();
        Push(INPUT_LEFT, 0, p);
        return used;
    }
    // Above the highest row: the grid has no card there.
    PointI EmptyPoint(int32_t clip) {
        int32_t top = 0, bottom = 0;
        cut->RowSpan(4, top, bottom);
        return {CardPoint(clip, 0).x, (top + bottom) / 2};
    }
    int32_t ClipCount() { return TrackClipCount(track); }

    RecordingNormalView* view = nullptr;
    NormalTools tools;
    WinView* bound = nullptr;
    std::string console;
    int32_t saved[2] = {0, 0};
};

// ---- Tools ----

TEST_F(CutNormalTest, ToolsTakeInputInTheirOrderAndOnlyTheFirstOpenOneDraws) {
    Build({1, 1});
    Show();
    Bind();
    // All eight open: one pass gives them the input in the fixed order, and nothing else runs.
    tools.active = {Tool::Info,  Tool::Custom, Tool::Assign, Tool::Status,
                    Tool::Audio, Tool::Render, Tool::Proxy,  Tool::Farm};
    tools.menuBarBound = true;
    EXPECT_FALSE(Click(CardPoint(0, 0)));
    EXPECT_EQ(tools.Taken(),
              (std::vector<std::string>{"farm input", "proxy input", "render input", "audio input",
                                        "status input", "assign input", "custom input", "info input"}))
        << "the overview and menu bar wait while a tool is open";
    EXPECT_TRUE(cut->selection.empty()) << "the click reached the grid";
    EXPECT_TRUE(tools.made.count(Tool::Overview)) << "the overview is made when missing";

    // Drawing: the first open tool of the order only, then the menu bar.
    auto drawn = [&] {
        tools.calls.clear();
        cut->NormalDraw();
        return tools.Taken();
    };
    EXPECT_EQ(drawn(), (std::vector<std::string>{"farm draw", "menubar draw"}));
    tools.active = {Tool::Info, Tool::Status};
    EXPECT_EQ(drawn(), (std::vector<std::string>{"status draw", "menubar draw"}));

    // None open: the overview (when open) and the menu bar take their turn, then the grid.
    tools.active = {Tool::Overview};
    EXPECT_TRUE(Click(CardPoint(0, 0)));
    EXPECT_EQ(tools.Taken(), (std::vector<std::string>{"overview input", "menubar input"}));
    EXPECT_EQ(cut->SelectedSlots(), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}}));
}

TEST_F(CutNormalTest, ThePopupMenusChoiceGoesToTheMenuBarsCommands) {
    Build({1});
    Show();
    Bind();
    tools.menuOpen = true;
    tools.choice.consumed = true;
    tools.choice.kind = 5;
    tools.choice.id = 1;
    tools.choice.item = 3;
    EXPECT_TRUE(Click(CardPoint(0, 0)));
    EXPECT_EQ(tools.Taken("command"), std::vector<std::string>{"command 5 1 3"});
    EXPECT_TRUE(cut->selection.empty()) << "the grid does not see the menu's click";

    // No item chosen: nothing runs and the menu's result stands.
    tools.choice.item = -1;
    tools.choice.consumed = false;
    EXPECT_FALSE(Press('Q'));
    EXPECT_TRUE(tools.Taken("command").empty());
    tools.menuOpen = false;
}

// ---- Shortcuts ----

TEST_F(CutNormalTest, TheShortcutTable) {
    Build({1, 2, 1});
    Show();
    Bind();
    orvel::PlayerControls& controls = panel->Controls();
    panel->SetTrack(track);
    controls.length = 30;
    FarmNotingOps farm;
    ProjectOperations* installedOps = &ProjectOps();
    SetProjectOperations(&farm);

    const uint32_t kShift = 1, kCtrl = 2, kCtrlShift = 3, kAlt = 4;
    auto selectOne = [&] {
        cut->pendingSelection.clear();
        cut->AddToSelection(1, 0);
        cut->CommitSelection(0);
    };

    // Selection commands: only with a selection; Ctrl+X, Delete and Backspace end the input.
    struct SelectionRow {
        uint32_t key, modifiers;
        bool selected;
        std::vector<std::string> calls;
        bool used;
    } selectionRows[] = {
        {'C', kCtrl, true, {"copy"}, false},    {'C', kCtrl, false, {}, false},
        {'X', kCtrl, true, {"cut"}, true},      {'X', kCtrl, false, {}, false},
        {46, 0, true, {"delete"}, true},        {8, 0, true, {"delete"}, true},
        {'D', kCtrl, false, {"defrag"}, false},
    };
    Point(EmptyPoint(1));
    for (const SelectionRow& row : selectionRows) {
        if (row.selected)
            selectOne();
        else
            cut->ClearSelection();
        view->Taken();
        EXPECT_EQ(Press(row.key, row.modifiers), row.used) << row.key << " " << row.modifiers;
        EXPECT_EQ(view->Taken(), row.calls) << row.key << " " << row.modifiers;
    }
    // Paste only with clips in the copy buffer.
    EXPECT_FALSE(Press('V', kCtrl));
    EXPECT_TRUE(view->Taken().empty());
    project->CopyBuffer.push_back(std::make_unique<StrBuf>("-- clips"));
    EXPECT_TRUE(Press('V', kCtrl));
    EXPECT_EQ(view->Taken(), std::vector<std::string>{"paste"});

    // Ctrl+A selects whole clips only.
    selectOne();
    Press('A', kCtrl);
    EXPECT_EQ(cut->SelectedSlots(), (std::vector<std::pair<int32_t, int32_t>>{{0, -1}, {1, -1}, {2, -1}}));

    // A marks the project seen.
    for (auto& [seenProject, time] : app.projectSeen)
        if (seenProject == project) time.year = 2001;
    Press('A');
    DateTime seen;
    ASSERT_TRUE(app.GetProjectSeenTime(project, &seen));
    EXPECT_GT(seen.year, 2001);

    // Loop keys over clip 1 ([10, 20)).
    Point(CardPoint(1, 0));
    struct LoopRow {
        uint32_t key, modifiers;
        int32_t inBefore, outBefore, inAfter, outAfter;
    } loopRows[] = {
        {'I', 0, 0, 30, 10, 30},    {'O', 0, 0, 0, 0, 20},      {'L', 0, 0, 0, 10, 20},
        {'L', 0, 5, 0, 0, 0},       {'L', kShift, 5, 25, 0, 0}, {'I', kShift, 5, 25, 0, 25},
        {'O', kShift, 5, 25, 5, 0}, {'P', 0, 5, 25, 0, 0},
    };
    for (const LoopRow& row : loopRows) {
        controls.loopIn = row.inBefore;
        controls.loopOut = row.outBefore;
        Press(row.key, row.modifiers);
        EXPECT_EQ(controls.loopIn, row.inAfter) << char(row.key) << " " << row.modifiers;
        EXPECT_EQ(controls.loopOut, row.outAfter) << char(row.key) << " " << row.modifiers;
    }
    controls.ClearLoop();

    // Transport keys: (frame before → frame after).
    struct MoveRow {
        uint32_t key, modifiers;
        int32_t before, after;
    } moveRows[] = {
        {39, kCtrl, 3, 10}, {37, kCtrl, 10, 0}, {39, kCtrlShift, 3, 10}, {37, kCtrlShift, 20, 10},
        {96, kAlt, 11, 15}, {36, 0, 17, 0},     {35, 0, 4, 29},
    };
    for (const MoveRow& row : moveRows) {
        controls.SetFrame(row.before);
        Press(row.key, row.modifiers);
        EXPECT_EQ(controls.GetFrame(), row.after) << row.key << " " << row.modifiers;
    }

    // V opens and closes the layout tool; Ctrl+M runs the farm manager; Ctrl+R sets the render
    // tool up for the selection.
    ASSERT_NE(project->Layouts, nullptr);
    Press('V');
    EXPECT_TRUE(project->Layouts->IsOpen());
    Press('V');
    EXPECT_FALSE(project->Layouts->IsOpen());
    EXPECT_TRUE(Press('M', kCtrl));
    EXPECT_EQ(farm.farmRuns, 1);
    selectOne();
    Press('R', kCtrl);
    EXPECT_EQ(tools.Taken("render"), std::vector<std::string>{"render tool"});
    // Ctrl+O on a read-only project: the refusal only.
    project->ReadOnly = 1;
    tools.calls.clear();
    Press('O', kCtrl);
    EXPECT_TRUE(tools.Taken("render").empty());
    project->ReadOnly = 0;

    SetProjectOperations(installedOps);
}

TEST_F(CutNormalTest, ChatKeysAndTheSwitchToThePlayer) {
    Build({1, 1});
    Show();
    Bind();
    // The wheel over a card scrolls its notes back, never below the newest.
    Thumb_Item* card = cut->slots[1][0];
    Point(CardPoint(1, 0));
    for (const auto& [steps, offset] : std::vector<std::pair<int16_t, int32_t>>{{2, 2}, {1, 3}, {-5, 0}}) {
        Push(INPUT_WHEEL, steps, CardPoint(1, 0));
        Pass();
        EXPECT_EQ(cut->notesScrollCard, card);
        EXPECT_EQ(card->chatLineOffset, offset) << steps;
    }
    // C over a card: that card's chat (the unsaved project asks to be saved first).
    app.annotationsShown = false;
    Point(CardPoint(1, 0));
    Press('C');
    EXPECT_TRUE(app.annotationsShown);
    EXPECT_FALSE(app.projectChatMode);
    EXPECT_EQ(tools.Taken("box"), std::vector<std::string>{"box 3"});
    // Shift+A over empty space: the project's chat.
    Point(EmptyPoint(0));
    Press('A', 1);
    EXPECT_TRUE(app.projectChatMode);
    EXPECT_EQ(tools.Taken("box"), std::vector<std::string>{"box 3"});
    // Over the column after the last clip there is no version list.
    Point(CardPoint(2, 0));
    console.clear();
    Press('C');
    EXPECT_NE(console.find("ERROR: v_points[2] missing"), std::string::npos) << console;
    EXPECT_TRUE(tools.Taken("box").empty());

    // Space (alone, with Ctrl or Shift) and Tab switch to the player only while no tool is open.
    for (uint32_t modifiers : {0u, 1u, 2u}) {
        app.viewSwitch = {};
        EXPECT_FALSE(Press(' ', modifiers));
        EXPECT_EQ(app.viewSwitch.mode, 2) << modifiers;
    }
    app.viewSwitch = {};
    tools.active = {Tool::Status};
    Press(' ');
    Press(9);
    EXPECT_EQ(app.viewSwitch.mode, 0);
    tools.active.clear();
    Press(9);
    EXPECT_EQ(app.viewSwitch.mode, 2);
    if (app.playerView) {
        EXPECT_TRUE(app.playerView->skipAutoPlay);
    }
}

TEST_F(CutNormalTest, KeysWithoutTheWindowsFocusDoNothing) {
    Build({1, 1});
    Show();
    Bind();
    Window* other = app.CreateWindow(WK_Rename, "rename");
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(ShowWithFocus(other));
    ASSERT_FALSE(main->HasFocus());
    app.viewSwitch = {};
    EXPECT_FALSE(Press(' '));
    EXPECT_FALSE(Press('A', 2));
    EXPECT_EQ(app.viewSwitch.mode, 0);
    EXPECT_TRUE(cut->selection.empty());
    EXPECT_TRUE(tools.made.count(Tool::Overview)) << "the overview is made before the focus gate";
    app.CloseWindow(other);
}

// ---- Dropped files ----

TEST_F(CutNormalTest, DroppedFilesAreCarriedAsABatchAndInsertedByTheNextClick) {
    Build({1, 1});
    Show();
    Bind();
    std::vector<uint8_t> rgb(8 * 6 * 3, 90);
    for (const char* name : {"a/s.1.png", "b/t.1.png", "c/u.1.png"}) {
        std::filesystem::create_directories(std::filesystem::path(temp / name).parent_path());
        ASSERT_TRUE(WritePng(temp / name, rgb, 8, 6));
    }
    testing::internal::CaptureStdout();
    main->StartDropPolling();
    ASSERT_TRUE(PushFileDrop(static_cast<SDL_Window*>(main->GetSdlWindow()),
                             {temp / "a/s.1.png", temp / "b/t.1.png", temp / "c/u.1.png"}));
    const bool carried = WaitFor(
        [&] {
            Pump();
            cut->Update(0.02f);
            return MouseItems::Count() >= 3;
        },
        std::chrono::seconds(20));
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(carried) << printed;
    EXPECT_EQ(MouseItems::Count(), 3);
    EXPECT_TRUE(MouseItems::IsBatch());

    // With no button held they follow the pointer; the next left click inserts them.
    Point(CardPoint(0, 0));
    Pass();
    Point(CardPoint(1, 0));
    Pass();
    EXPECT_EQ(MouseItems::Count(), 3);
    EXPECT_EQ(ClipCount(), 2);
    Click(CardPoint(1, 0));
    EXPECT_EQ(ClipCount(), 5);
    EXPECT_EQ(MouseItems::Count(), 0);
}

TEST_F(CutNormalTest, ReleasingACarriedVersionOverTheTrashDeletesIt) {
    Build({1, 2});
    Show();
    Bind();
    project->NeedsSaving = false;
    CarriedItem* record = MouseItems::AddItem(cut->GridItem(1, 1));
    ASSERT_NE(record, nullptr);
    record->clipIndex = 1;
    record->versionIndex = 1;
    MouseItems::SetSource(record, sub, track);
    // Hovering the trash with the button held does nothing yet; the release deletes the version.
    const PointI trash = {DropButtonX(0, 1000), 600 - 10};
    Point(trash);
    Push(INPUT_LEFT, 10, trash);
    Pass();
    Push(INPUT_LEFT, 0, trash);
    EXPECT_EQ(MouseItems::Count(), 1);
    EXPECT_EQ(ClipVersionCount(TrackClipAt(track, 1)), 2);
    EXPECT_TRUE(Pass());
    EXPECT_EQ(MouseItems::Count(), 0);
    EXPECT_EQ(ClipVersionCount(TrackClipAt(track, 1)), 1);
    EXPECT_TRUE(project->NeedsSaving);
    EXPECT_TRUE(cut->rebuildSlots);
}

// ---- Band selection ----

TEST_F(CutNormalTest, TheBandSelectsTheCardsItMeets) {
    Build({1, 2, 1});
    Show();
    Bind();
    // B + click, drag, release with the modifiers held at the release.
    auto band = [&](PointI from, PointI to, uint32_t modifier) {
        Key('B', true);
        Point(from);
        Push(INPUT_LEFT, 10, from);
        Pass();
        Key('B', false);
        Push(INPUT_POINTER, 0, to);
        Pass();
        if (modifier) Key(modifier, true);
        Push(INPUT_LEFT, 0, to);
        Pass();
        if (modifier) Key(modifier, false);
        EXPECT_EQ(orvel::DragValue::ActiveId(), 0);
    };
    // The selected cards (the grid also queues the first whole clip the band meets in the lowest
    // row before any card).
    using Slots = std::vector<std::pair<int32_t, int32_t>>;
    auto cards = [&] {
        Slots out;
        for (const auto& slot : cut->SelectedSlots())
            if (slot.second >= 0) out.push_back(slot);
        return out;
    };
    band(CardPoint(0, 0), CardPoint(1, 0), 0);
    EXPECT_EQ(cards(), (Slots{{0, 0}, {1, 0}}));
    band(CardPoint(1, 1), CardPoint(1, 1), 16); // Shift adds
    EXPECT_EQ(cards(), (Slots{{0, 0}, {1, 0}, {1, 1}}));
    band(CardPoint(1, 0), CardPoint(2, 0), 17); // Ctrl toggles
    EXPECT_EQ(cards(), (Slots{{0, 0}, {1, 1}, {2, 0}}));
    band(EmptyPoint(0), EmptyPoint(1), 0); // over nothing: cleared
    EXPECT_TRUE(cut->selection.empty());
}

// ---- Update ----

TEST_F(CutNormalTest, TheGridWrapsAroundTheView) {
    Build({1, 1});
    Show();
    Bind();
    cut->playerFrame = panel->Controls().GetFrame(); // the player's frame does not move the view
    // Scrolled out on the left: back from the right, and the other way.
    ShowColumns(4.0f);
    ASSERT_LT(cut->ColumnRect(2).x + cut->ColumnRect(2).width, 0);
    cut->Update(0.02f);
    EXPECT_GT(cut->ColumnRect(0).x, 0);
    EXPECT_LE(cut->ColumnRect(0).x, 1000);
    ShowColumns(-6.0f);
    ASSERT_GT(cut->ColumnRect(0).x, 1000);
    cut->Update(0.02f);
    EXPECT_LT(cut->ColumnRect(2).x + cut->ColumnRect(2).width, 1000);
    EXPECT_GE(cut->ColumnRect(2).x + cut->ColumnRect(2).width, 0);
    float left, right;
    cut->mainViewport.GetWorldRangeX(left, right);
    EXPECT_FLOAT_EQ(cut->centreX, (left + right) * 0.5f);

    // Playing forward switches to the player.
    app.viewSwitch = {};
    panel->Controls().playState = orvel::kPlayForward;
    cut->Update(0.02f);
    panel->Controls().playState = orvel::kStopped;
    EXPECT_EQ(app.viewSwitch.mode, 2);
}

TEST_F(CutNormalTest, AnIdlePassAsksForNothing) {
    Build({1, 1});
    Show();
    Bind();
    main->splitPositions[2] = 300;
    cut->Update(0.02f); // the player's frame is taken up once
    cut->redraw = false;
    for (int pass = 0; pass < 3; ++pass)
        cut->Update(0.02f);
    EXPECT_FALSE(cut->redraw) << "the split value applied again changes nothing";
    EXPECT_EQ(main->splitPositions[2], 300);
    EXPECT_FALSE(app.IsAnimating());
}

// ---- Hints and the play path ----

TEST_F(CutNormalTest, HintsFollowWhatThePointerIsOver) {
    Build({1, 1});
    Show();
    Bind();
    _ClipV* node = ClipFindVersion(TrackClipAt(track, 0), 0);
    ASSERT_NE(node, nullptr);
    node->FindParam("status")->SetString("Retake");
    ClipFindVersion(TrackClipAt(track, 1), 0)->FindParam("status")->SetString("");
    auto hints = [&](PointI p) {
        Point(p);
        Pass();
        return MouseInfo::Texts();
    };
    const std::vector<std::string> card = hints(CardPoint(1, 0));
    ASSERT_GE(card.size(), 2u);
    EXPECT_EQ(card[0], "Pick item");
    EXPECT_EQ(card[1], cut->slots[1][0]->Name());
    EXPECT_EQ(MouseInfo::helpContext, 5);
    EXPECT_EQ(hints(IconPoint(0, 0, 0)), std::vector<std::string>{"Status: Retake"});
    EXPECT_EQ(hints(IconPoint(1, 0, 0)), std::vector<std::string>{"Status"});

    // One outside item carried (as a batch, so that no release drops it) over a column's middle:
    // insert a version; Shift copies.
    MouseItems::Add(Media("outside", 2, 10, 20, 30));
    MouseItems::MarkBatch();
    EXPECT_EQ(hints(CardPoint(1, 0)), std::vector<std::string>{"Insert version"});
    Key(16, true);
    EXPECT_EQ(hints(CardPoint(1, 0)), std::vector<std::string>{"Copy and Insert version"});
    Key(16, false);
    // Over the drop strip's trash button: its label.
    const PointI trash = {DropButtonX(0, 1000), 600 - 10};
    MouseItems::Add(Media("second", 2, 10, 20, 30));
    MouseItems::MarkBatch();
    EXPECT_EQ(hints(trash), std::vector<std::string>{"Delete item(s) from project"});
    EXPECT_EQ(MouseInfo::helpContext, 6);
    EXPECT_EQ(MouseItems::Count(), 2) << "hovering does not drop them";
}

TEST_F(CutNormalTest, WhileAPlayPathIsPickedTheGridPassDoesNotRun) {
    Build({1, 1});
    Show();
    Bind();
    _trackPlaylist* playlist = project->CreatePlaylist("Pick");
    ASSERT_NE(playlist, nullptr);
    playlist->subName = "Reel";
    playlist->trackName = "Main";
    cut->StartPlayPath(playlist);
    EXPECT_TRUE(cut->IsPlayPathActive());
    view->Taken();
    Click(CardPoint(0, 0));
    EXPECT_EQ(view->Taken(), std::vector<std::string>{"play path 0"});
    EXPECT_TRUE(cut->selection.empty()) << "the grid pass took the click";
    // A playlist that is gone ends the picking; the grid runs again.
    playlist->name = "Gone";
    EXPECT_FALSE(cut->IsPlayPathActive());
    EXPECT_TRUE(cut->playPath[0].IsEmpty());
    Click(CardPoint(0, 0));
    EXPECT_EQ(cut->SelectedSlots(), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}}));
}

// ---- On the screen ----

namespace {

constexpr int kNormalShotWidth = 1000, kNormalShotHeight = 600;
const Rgb kNormalClear = {13, 31, 43};

// The skin's items of the frame (skin items register for the program's life).
orvel::SkinColor s_TestBack("View.Cut.Versions.BackColor", 1, 1, 1, 1);
orvel::SkinColor s_TestHi("View.Cut.Versions.BevelHiColor", 1, 1, 1, 1);
orvel::SkinColor s_TestLo("View.Cut.Versions.BevelLoColor", 1, 1, 1, 1);
orvel::SkinColor s_TestFill("View.Cut.Versions.FillColor", 1, 1, 1, 1);

// A skin colour as the draw truncates it to bytes.
Rgb NormalBytes(orvel::SkinColor& colour) {
    colour.Resolve();
    return {int(colour.red * 255.0f), int(colour.green * 255.0f), int(colour.blue * 255.0f)};
}

// Something is drawn within 12 pixels of (x, y) that differs from the colour.
bool NormalMarked(const Picture& picture, int x, int y, const Rgb& colour) {
    for (int dy = -12; dy <= 12; ++dy)
        for (int dx = -12; dx <= 12; ++dx)
            if (!Near(picture.At(x + dx, y + dy), colour)) return true;
    return false;
}

Rgb NormalBlend(const Rgb& over, float alpha, const Rgb& under) {
    Rgb out;
    for (int i = 0; i < 3; ++i)
        out[i] = int(std::lround(float(over[i]) * alpha + float(under[i]) * (1.0f - alpha)));
    return out;
}

} // namespace

class CutNormalScreenTest : public CutNormalTest {
public:
    void SetUp() override {
        CutNormalTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(test_skin::WriteTestSkin(here));
        testing::internal::CaptureStdout();
        orvel::LoadSkin("test", true);
        const std::string report = testing::internal::GetCapturedStdout();
        EXPECT_EQ(report.find("ERROR"), std::string::npos) << report;
        KeepContents(static_cast<SDL_Window*>(main->GetSdlWindow()));
        // Every card stays without a picture, so that the picture does not depend on loads.
        CutGrid().loadCard = [](Thumb_Item*, brelView*, bool*) { return 0; };
    }
    void TearDown() override {
        CutGrid() = CutGridHooks();
        testing::internal::CaptureStdout();
        orvel::UnloadSkins();
        testing::internal::GetCapturedStdout();
        CutNormalTest::TearDown();
    }
    void DrawPass() {
        CutDrawPass(main, cut, [this] { cut->NormalDraw(); });
    }
    Picture Shown() {
        return CutShownPicture(main, kNormalShotWidth, kNormalShotHeight, [this] { DrawPass(); });
    }
    TempCurrentFolder here;
};

TEST_F(CutNormalScreenTest, TheFrameTheBandAndTheDropButtonsAsTheDisplayShowsThem) {
    Build({1, 1});
    Show();
    Bind();
    cut->SetClearColor(kNormalClear[0], kNormalClear[1], kNormalClear[2]);
    cut->UpdateMiconExtents();
    ShowColumns(0.0f);
    const Rgb back = NormalBytes(s_TestBack);
    const Rgb hi = NormalBytes(s_TestHi);
    const Rgb lo = NormalBytes(s_TestLo);
    const Rgb fill =
        NormalBlend(NormalBytes(s_TestFill), float(int(s_TestFill.alpha * 255.0f)) / 255.0f, kNormalClear);
    // Right of the grid: row 0 lies on the fill, the rows above it on the clear colour.
    const int32_t rowX = 900;
    int32_t top0 = 0, bottom0 = 0, top1 = 0, bottom1 = 0;
    cut->RowSpan(0, top0, bottom0);
    cut->RowSpan(1, top1, bottom1);

    const Picture plain = Shown();
    struct Probe {
        int x, y;
        Rgb colour;
        const char* what;
    } probes[] = {
        {3, 300, back, "left band"},
        {500, 10, back, "top band"},
        {995, 300, back, "right band"},
        {9, 300, lo, "bevel's left edge"},
        {500, 24, lo, "bevel's top edge"},
        {990, 300, hi, "bevel's right edge"},
        {500, 598, hi, "bevel's bottom edge"},
        {rowX, (top0 + bottom0) / 2, fill, "row 0's fill"},
        {rowX, (top1 + bottom1) / 2, kNormalClear, "above row 0"},
    };
    for (const Probe& probe : probes)
        EXPECT_TRUE(Near(plain.At(probe.x, probe.y), probe.colour))
            << probe.what << ": " << Text(plain.At(probe.x, probe.y)) << " against " << Text(probe.colour);

    // B-dragging right of the grid: the band's outline over the clear colour.
    const PointI from = {700, (top1 + bottom1) / 2 + 20}, to = {850, (top1 + bottom1) / 2 - 20};
    Key('B', true);
    Point(from);
    Push(INPUT_LEFT, 10, from);
    Pass();
    Key('B', false);
    Point(to);
    Pass();
    ASSERT_EQ(orvel::DragValue::ActiveId(), 3);
    const Picture banded = Shown();
    const Rgb outline = NormalBlend({140, 140, 140}, 100.0f / 255.0f, kNormalClear);
    EXPECT_TRUE(Near(banded.At(700, (top1 + bottom1) / 2), outline))
        << Text(banded.At(700, (top1 + bottom1) / 2));
    EXPECT_TRUE(Near(banded.At(775, to.y), outline)) << Text(banded.At(775, to.y));
    EXPECT_TRUE(Near(banded.At(775, (top1 + bottom1) / 2), kNormalClear)) << "inside the band";
    Push(INPUT_LEFT, 0, to);
    Pass();

    // One carried version: three drop buttons; a comp version: five (two more on the left).
    auto carry = [&] {
        CarriedItem* record = MouseItems::AddItem(cut->GridItem(0, 0));
        ASSERT_NE(record, nullptr);
        record->clipIndex = 0;
        record->versionIndex = 0;
        MouseItems::SetSource(record, sub, track);
    };
    const int32_t stripY = kNormalShotHeight - 14;
    carry();
    const Picture three = Shown();
    EXPECT_EQ(cut->dropButtonCount, 0);
    const Rgb strip = three.At(DropButtonX(3, kNormalShotWidth), stripY);
    EXPECT_TRUE(NormalMarked(three, DropButtonX(0, kNormalShotWidth), stripY, strip)) << "the trash button";
    EXPECT_FALSE(NormalMarked(three, DropButtonX(3, kNormalShotWidth), stripY, strip));
    std::string path = temp / "shot.comp";
    std::ofstream(path) << "Composition {\n\tTools = {\n\t},\n}\n";
    std::replace(path.begin(), path.end(), '/', '\\');
    _Loader* loader = GetObjectLoader(GetVersionItem(project, track, 0, 0));
    ASSERT_NE(loader, nullptr);
    ASSERT_NE(loader->AddRef(path.c_str(), "shot", 0), nullptr);
    carry();
    const Picture five = Shown();
    EXPECT_EQ(cut->dropButtonCount, 5);
    for (int32_t button : {3, 4})
        EXPECT_TRUE(NormalMarked(five, DropButtonX(button, kNormalShotWidth), stripY, strip)) << button;
}
