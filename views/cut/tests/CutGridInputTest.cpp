// The clip grid's input on the cut view of a real window: clicks through the window's input state
// (selection, armed slots, popups, the double click), keys over cards, picking slots up, and
// dropping carried clips and versions, with every edit run as Lua through the application against
// the real model and undone in one step.
#include "views/cut/tests/CutViewFixture.h"

#include "engine/WinView.h"
#include "graph/LoaderRef.h"
#include "platform/InputState.h"
#include "platform/Window.h"
#include "project/EditHistory.h"
#include "project/EditScripts.h"
#include "project/ProjectOperations.h"
#include "project/document/tests/ModelDumpTestSupport.h"
#include "views/ReviewToolServices.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Review tools that record the popup calls and can show one popup open on a slot.
class PopupRecorder : public RecordingCutTools {
public:
    bool PopupTargets(Tool popup, void*, void*, int32_t clip, int32_t version) override {
        return open && popup == openTool && clip == openClip && version == openVersion;
    }
    void CloseTool(Tool tool) override { calls.push_back("close " + Name(tool)); }
    void OpenPopup(Tool popup, PlxProject*, brelView*, void*, void*, int32_t clip, int32_t version,
                   PopupCell cell, void* card) override {
        calls.push_back("open " + Name(popup) + " " + std::to_string(clip) + "," + std::to_string(version) +
                        (card ? " card" : " none"));
        lastCell = cell;
    }
    void OpenPopupDialog(Tool popup, PlxProject*, brelView*, void*, void*, int32_t clip,
                         int32_t version) override {
        calls.push_back("dialog " + Name(popup) + " " + std::to_string(clip) + "," + std::to_string(version));
    }
    // The calls on the mini-icon popups (the view closes other tools on its own).
    std::vector<std::string> Opened() const {
        std::vector<std::string> out;
        for (const std::string& call : calls)
            if (call != "close other") out.push_back(call);
        return out;
    }
    static std::string Name(Tool tool) {
        switch (tool) {
        case Tool::Status:
            return "status";
        case Tool::Assign:
            return "assign";
        case Tool::Custom:
            return "custom";
        case Tool::Info:
            return "info";
        default:
            return "other";
        }
    }
    bool open = false;
    Tool openTool = Tool::Status;
    int32_t openClip = -1, openVersion = -1;
    std::vector<std::string> calls;
    PopupCell lastCell;
};

// The application's Lua runs, each text noted; a run whose text holds the trap fails with a Lua
// error instead.
struct NotingRunner : LanguageRunner {
    bool RunString(const char* text, bool undo) override {
        texts.push_back(text);
        if (!trap.empty() && std::string(text).find(trap) != std::string::npos)
            return real->RunString("error( \"trapped\" )", undo);
        return real->RunString(text, undo);
    }
    bool RunFile(const char* path, bool undo) override { return real->RunFile(path, undo); }
    void StartString(const char* text, bool undo, DebugState* debug) override {
        real->StartString(text, undo, debug);
    }
    void StartFile(const char* path, bool undo, DebugState* debug) override {
        real->StartFile(path, undo, debug);
    }
    // The noted texts that hold the piece.
    size_t Count(const std::string& piece) const {
        return size_t(std::count_if(texts.begin(), texts.end(), [&](const std::string& text) {
            return text.find(piece) != std::string::npos;
        }));
    }
    LanguageRunner* real = nullptr;
    std::vector<std::string> texts;
    std::string trap;
};

class CutGridInputTest : public CutViewFixture {
public:
    void SetUp() override {
        CutViewFixture::SetUp();
        if (HasFatalFailure()) return;
        SetReviewToolServices(&popups);
        project->ReadOnly = 0;
        app.projectLocking = true;
        CutView::SelectArmed = false;
        TruncateUndoHistory(0);
        // The mini-icons' extent as a draw with the default skin's pictures sets it.
        savedIcon[0] = CutView::MiconW;
        savedIcon[1] = CutView::MiconH;
        CutView::MiconW = 16;
        CutView::MiconH = 16;
        runner.real = app.languages[0]->runner;
        app.languages[0]->runner = &runner;
    }
    int32_t savedIcon[2] = {0, 0};
    void TearDown() override {
        TruncateUndoHistory(0);
        if (runner.real) app.languages[0]->runner = runner.real;
        CutView::MiconW = savedIcon[0];
        CutView::MiconH = savedIcon[1];
        SetHoverWindow(nullptr);
        if (bound && cut) bound->RemoveView(cut);
        CutViewFixture::TearDown();
    }
    // The view on a target of the main window (the hover window): columns 0 to 4 and rows 0 to 2.
    void Bind() {
        bound = BindGrid();
        ShowGridColumns(0.0f, 5.0f);
    }
    // One input pass of the grid with the pass's click events taken from the window as the view's
    // normal mode takes them.
    bool Pass() {
        Window* window = cut->GetNativeHandle();
        bool doubleClick = false;
        cut->leftClick = window->LeftClicked(6, &doubleClick);
        cut->doubleClick = doubleClick;
        cut->rightClick = window->RightClicked(6);
        testing::internal::CaptureStdout();
        const uint32_t mark = App_Plx::ConsoleLineCount();
        const bool used = cut->GridPass(nullptr, nullptr, nullptr, 0);
        console += testing::internal::GetCapturedStdout();
        uint32_t cursor = mark;
        while (const char* piece = App_Plx::NextConsoleLine(&cursor))
            console += piece;
        return used;
    }
    // A pointer move, then a left click (pressed and released) there, taken by one pass.
    bool Click(PointI p, bool doubleClick = false) {
        Push(INPUT_POINTER, 0, p);
        Push(INPUT_LEFT, 10, p, doubleClick);
        const bool used = Pass();
        Push(INPUT_LEFT, 0, p);
        return used;
    }
    bool RightClick(PointI p) {
        Push(INPUT_POINTER, 0, p);
        Push(INPUT_RIGHT, 10, p);
        const bool used = Pass();
        Push(INPUT_RIGHT, 0, p);
        return used;
    }
    // The footer under a card or its icon column.
    PointI FooterPoint(int32_t clip, bool iconColumn) {
        const PointI p = iconColumn ? IconPoint(clip, 0, 0) : CardPoint(clip, 0);
        return {p.x, cut->mainViewport.GetContentRect().height - 20};
    }
    std::vector<std::pair<int32_t, int32_t>> Selected() { return cut->SelectedSlots(); }
    // Each version's values as the model dump gives them, by clip then version.
    std::vector<std::vector<std::string>> Versions() {
        std::vector<std::vector<std::string>> out;
        std::istringstream lines(modeldump::SubTracks(sub));
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("  clip", 0) == 0) out.emplace_back();
            if (line.rfind("   version ", 0) == 0 && !out.empty())
                out.back().push_back(line.substr(line.find(' ', 11)));
        }
        return out;
    }
    std::string Dump() { return modeldump::SubTracks(sub); }
    void Undo() {
        testing::internal::CaptureStdout();
        ProjectOps().Undo();
        testing::internal::GetCapturedStdout();
    }
    // A script run without undo, for setting up values.
    void Run(const std::string& text) {
        testing::internal::CaptureStdout();
        EXPECT_TRUE(app.RunScript(1, text.c_str(), false, false)) << text;
        testing::internal::GetCapturedStdout();
    }
    // Carries the version (clip, version) (or the whole clip, version -1) as a pick-up does.
    CarriedItem* Carry(int32_t clip, int32_t version) {
        CarriedItem* record = version < 0 ? MouseItems::AddClip(TrackClipAt(track, clip))
                                          : MouseItems::AddItem(cut->GridItem(clip, version));
        if (!record) return nullptr;
        record->clipIndex = clip;
        record->versionIndex = version;
        MouseItems::SetSource(record, sub, track);
        return record;
    }
    // One pass with the pointer at p and the left button up: a dragged carry drops there.
    void DropAt(PointI p) {
        Push(INPUT_POINTER, 0, p);
        Pass();
    }
    // Between two columns (the left eighth of the column).
    PointI GapPoint(int32_t clip, int32_t row) {
        const ViewRect col = cut->ColumnRect(clip);
        return {col.x + 3, CardPoint(clip, row).y};
    }

    // Values on version (clip, version) that a copy takes along, set without undo.
    void Decorate(int32_t clip, int32_t version) {
        _ClipM* node = TrackClipAt(track, clip);
        const float colour[13] = {1.5f, 0.25f, 1, 1, 0, 1, 1, 0, 1, 0.5f, 0, 1, 1};
        float crop[16] = {};
        crop[0] = 0.125f;
        crop[3] = 0.75f;
        Run(ScriptVersionInPoint(node, version, 1));
        Run(ScriptVersionUserFrame(node, version, 3));
        Run(ScriptVersionStatusAssign(node, version, "Retake", "bob"));
        Run(ScriptVersionPrevStatusAssign(node, version, "WIP", "ann"));
        Run(ScriptVersionUUID(node, version, "1234-abcd"));
        Run(ScriptVersionColorAdjust(node, version, colour));
        Run(ScriptVersionStereoAdjust(node, version, 0.5f, -0.25f, 1.5f));
        Run(ScriptVersionCrop(node, version, crop));
        void* item = ClipGetVersionItem(node, version);
        Run(ScriptItemSettings(item, 2, 1, 0));
        Run(ScriptItemConversion(item, true, 90, 700, 0.5f, 1.25f));
        TruncateUndoHistory(0);
        runner.texts.clear();
    }
    // Names of the shown sub and track.
    void NameSubAndTrack(const std::string& subName, const std::string& trackName) {
        sub->name = subName;
        track->node->name = trackName;
    }

    NotingRunner runner;
    PopupRecorder popups;
    WinView* bound = nullptr;
    std::string console;
};

// ---- Clicks ----

TEST_F(CutGridInputTest, ClicksSelectArmAndOpenPopups) {
    Build({2, 1, 3});
    Show();
    Bind();
    popups.calls.clear();
    using Slots = std::vector<std::pair<int32_t, int32_t>>;
    struct Case {
        const char* name;
        std::function<void()> before; // the selection and keys before the click
        PointI at;
        uint32_t modifier; // virtual key held during the click, 0 none
        Slots after;
        bool armed;
    };
    const Case cases[] = {
        {"footer outside the icon column: the whole clip", [] {}, FooterPoint(1, false), 0, {{1, -1}}, true},
        {"footer inside the icon column: nothing", [] {}, FooterPoint(1, true), 0, {}, false},
        {"a card", [] {}, CardPoint(2, 1), 0, {{2, 1}}, true},
        {"Shift after a whole clip: whole clips",
         [&] { Click(FooterPoint(0, false)); },
         CardPoint(2, 1),
         16,
         {{0, -1}, {1, -1}, {2, -1}},
         false},
        {"Shift after a version: clips x versions",
         [&] { Click(CardPoint(0, 0)); },
         CardPoint(2, 2),
         16,
         {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}},
         false},
        {"Ctrl adds", [&] { Click(CardPoint(0, 0)); }, CardPoint(2, 2), 17, {{0, 0}, {2, 2}}, false},
        {"Ctrl toggles off", [&] { Click(CardPoint(0, 0)); }, CardPoint(0, 0), 17, {}, false},
        {"no column clears", [&] { Click(CardPoint(0, 0)); }, {cut->ColumnRect(3).x + 40, 100}, 0, {}, false},
        {"B held: no click", [&] { Key(66, true); }, CardPoint(1, 0), 0, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cut->ClearSelection();
        CutView::SelectArmed = false;
        c.before();
        CutView::SelectArmed = false;
        if (c.modifier) Key(c.modifier, true);
        Click(c.at);
        if (c.modifier) Key(c.modifier, false);
        Key(66, false);
        EXPECT_EQ(Selected(), c.after);
        EXPECT_EQ(CutView::SelectArmed, c.armed);
    }
    EXPECT_TRUE(popups.Opened().empty());

    // The icons: a popup that targets the slot closes, otherwise it opens with the cell right of
    // the icon column (twice as wide for the custom fields); the icon column never selects.
    cut->ClearSelection();
    popups.open = true;
    popups.openTool = ReviewToolServices::Tool::Assign;
    popups.openClip = 2;
    popups.openVersion = 1;
    popups.calls.clear();
    for (int32_t zone = 0; zone < 4; ++zone)
        Click(IconPoint(2, 1, zone));
    Key(66, true);
    Click(IconPoint(2, 1, 0));
    Key(66, false);
    EXPECT_EQ(popups.Opened(), (std::vector<std::string>{"open status 2,1 card", "close assign",
                                                         "open custom 2,1 card", "open info 2,1 card"}));
    const ViewRect col = cut->ColumnRect(2);
    int32_t top = 0, bottom = 0;
    cut->RowSpan(1, top, bottom);
    const int32_t left =
        col.x + int32_t((float(CutView::MiconW) + float(CutMiconSpacing(0))) * cut->GridZoom());
    EXPECT_EQ(popups.lastCell.left, left);
    EXPECT_EQ(popups.lastCell.top, top);
    EXPECT_EQ(popups.lastCell.bottom, bottom);
    popups.calls.clear();
    Click(IconPoint(2, 1, 2));
    EXPECT_EQ(popups.lastCell.right, left + 2 * (col.x + col.width - left));
    EXPECT_TRUE(Selected().empty());

    // The right click opens the dialogs of the status, assign and custom zones; the info zone
    // opens nothing.
    popups.calls.clear();
    for (int32_t zone = 0; zone < 4; ++zone)
        RightClick(IconPoint(1, 0, zone));
    EXPECT_EQ(popups.Opened(),
              (std::vector<std::string>{"dialog status 1,0", "dialog assign 1,0", "dialog custom 1,0"}));
}

TEST_F(CutGridInputTest, DoubleClickLoopsTheClipAndSwitchesToThePlayerOnlyForOneSlot) {
    Build({1, 2, 1});
    Show();
    Bind();
    orvel::PlayerControls& controls = panel->Controls();
    // Two slots selected: the double click only selects.
    Click(CardPoint(0, 0));
    Key(17, true);
    Click(CardPoint(1, 1));
    Key(17, false);
    app.viewSwitch.countdown = 0;
    Click(CardPoint(1, 1), true);
    EXPECT_EQ(Selected().size(), 2u);
    EXPECT_EQ(app.viewSwitch.countdown, 0);

    cut->ClearSelection();
    Click(CardPoint(1, 1), true);
    EXPECT_EQ(Selected(), (std::vector<std::pair<int32_t, int32_t>>{{1, 1}}));
    EXPECT_EQ(controls.loopIn, 10);
    EXPECT_EQ(controls.loopOut, 20);
    EXPECT_EQ(app.viewSwitch.mode, 2);
    EXPECT_EQ(app.viewSwitch.countdown, 1);
}

// ---- Keys and the scrub ----

TEST_F(CutGridInputTest, DeleteWithoutASelectionIsOneUndoableRecord) {
    Build({2, 1});
    Show();
    Bind();
    const std::string before = Dump();
    // Over a version: that version goes.
    Push(INPUT_POINTER, 0, CardPoint(0, 1));
    Key(46, true);
    Pass();
    Key(46, false);
    ASSERT_EQ(UndoRecords().size(), 1u);
    EXPECT_STREQ(UndoRecords()[0]->name.Text(), "Delete");
    ASSERT_FALSE(UndoRecords()[0]->redoScripts.empty());
    const std::string redo = UndoRecords()[0]->redoScripts[0];
    EXPECT_NE(redo.find("clip:VersionDelete( 1 )\n"), std::string::npos) << redo;
    EXPECT_EQ(Versions()[0].size(), 1u);
    EXPECT_TRUE(cut->rebuildSlots);
    Undo();
    EXPECT_EQ(Dump(), before);

    // Over the footer: the whole clip, with Backspace.
    Rebuild();
    Push(INPUT_POINTER, 0, FooterPoint(1, false));
    Key(8, true);
    Pass();
    Key(8, false);
    EXPECT_EQ(Versions().size(), 1u);
    EXPECT_NE(std::string(UndoRecords().back()->redoScripts[0]).find("track:ClipDelete( clip )\n"),
              std::string::npos);
    Undo();
    EXPECT_EQ(Dump(), before);

    // Items carried: Delete only drops them.
    Rebuild();
    ASSERT_NE(Carry(0, 1), nullptr);
    const size_t records = UndoRecords().size();
    Push(INPUT_LEFT, 10, CardPoint(1, 0)); // held: no drop
    Key(46, true);
    Pass();
    Key(46, false);
    Push(INPUT_LEFT, 0, CardPoint(1, 0));
    EXPECT_EQ(MouseItems::Count(), 0);
    EXPECT_EQ(UndoRecords().size(), records);

    // A read-only project: no change.
    project->ReadOnly = 1;
    Push(INPUT_POINTER, 0, CardPoint(0, 1));
    Key(46, true);
    Pass();
    Key(46, false);
    EXPECT_EQ(Dump(), before);
    EXPECT_EQ(UndoRecords().size(), records);
}

TEST_F(CutGridInputTest, KeysOverCardsAndTheMarkerKey) {
    Build({1, 1});
    Show();
    Bind();
    // M over a card whose media item left the project: the warning.
    auto* item = static_cast<Thumb_Item*>(GetVersionItem(project, track, 0, 0));
    ASSERT_NE(item, nullptr);
    // Out of the list with its graphs kept (deleting it is refused while the clip shows it); the
    // list's reference stays with the test until the item goes back.
    std::erase(project->Items, item);
    Push(INPUT_POINTER, 0, CardPoint(0, 0));
    Pass();
    Key(77, true);
    Pass();
    Key(77, false);
    project->AddItem(item);
    EXPECT_NE(console.find("WARNING: item not found\n"), std::string::npos) << console;
    project->SetNeedsSaving(false);
    // Digit keys over a plain media card change nothing.
    Push(INPUT_POINTER, 0, CardPoint(0, 0));
    Key('1', true);
    Pass();
    Key('1', false);
    EXPECT_FALSE(project->NeedsSaving);

    // "/" toggles the marker at the player's frame.
    panel->SetTrack(track);
    panel->Controls().length = 20;
    panel->Controls().SetFrame(13);
    Key(191, true);
    Pass();
    Key(191, false);
    EXPECT_EQ(panel->Controls().GetFrame(), 13);
    EXPECT_NE(Dump().find("markers 3"), std::string::npos) << Dump();
}

// Digit keys over a comp card select its output: 1 the first, 0 the tenth, past the end the last;
// without Alt among the enabled outputs only.
TEST_F(CutGridInputTest, DigitKeysOverACompCardSelectItsOutput) {
    Build({1, 1});
    Show();
    Bind();
    // A comp whose first Saver passes through (disabled), then two that write.
    std::string text = "Composition {\n\tRenderRange = { 0, 1, },\n\tTools = {\n";
    for (const char* saver : {"S1", "S2", "S3"})
        text += std::string("\t\t") + saver + " = Saver {\n" +
                (std::string(saver) == "S1" ? "\t\t\tPassThrough = true,\n" : "") +
                "\t\t\tInputs = {\n\t\t\t\tClip = Input {\n\t\t\t\t\tValue = Clip {\n\t\t\t\t\t\tFilename = "
                "\"Comp:\\\\" +
                saver + "_.tif\",\n\t\t\t\t\t},\n\t\t\t\t},\n\t\t\t},\n\t\t},\n";
    text += "\t},\n}\n";
    std::ofstream(temp / "shot.comp") << text;
    std::string path = temp / "shot.comp";
    std::replace(path.begin(), path.end(), '/', '\\');
    _Loader* loader = GetObjectLoader(GetVersionItem(project, track, 0, 0));
    ASSERT_NE(loader, nullptr);
    ASSERT_NE(loader->AddRef(path.c_str(), "shot", 0), nullptr);
    ASSERT_EQ(loader->refs.front()->outputs.size(), 3u);
    Push(INPUT_POINTER, 0, CardPoint(0, 0));
    Pass();
    struct {
        char key;
        bool alt;
        int32_t output;
    } cases[] = {{'1', false, 1}, {'2', false, 2}, {'9', false, 2},
                 {'1', true, 0},  {'0', false, 2}, {'2', true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.key) + (c.alt ? " with Alt" : ""));
        project->SetNeedsSaving(false);
        if (c.alt) Key(18, true);
        Key(uint32_t(c.key), true);
        Pass();
        Key(uint32_t(c.key), false);
        if (c.alt) Key(18, false);
        EXPECT_EQ(loader->GetRefOutput(), c.output);
        EXPECT_TRUE(project->NeedsSaving);
    }
}

TEST_F(CutGridInputTest, ScrubbingACardSetsTheUserFrame) {
    Build({1});
    Show();
    Bind();
    cut->GridPass(nullptr, nullptr, nullptr, 1);
    Thumb_Item* card = cut->GridItem(0, 0);
    ASSERT_NE(card, nullptr);
    const RectI K = card->GetRect();
    // Press on the card's top band, then move along it.
    PointI p{K.left + 4, K.top + 4};
    Push(INPUT_POINTER, 0, p);
    Push(INPUT_LEFT, 10, p);
    Pass();
    ASSERT_EQ(Thumb_Item::ScrubbingItem(), card) << "the scrub strip is the top band";
    p.x = K.right - 4;
    Push(INPUT_POINTER, 0, p);
    EXPECT_TRUE(Pass());
    _ClipV* version = ClipFindVersion(TrackClipAt(track, 0), 0);
    EXPECT_EQ(int32_t(ClipGetRaw(version, "userframe")), card->currentFrame + 1);
    Push(INPUT_LEFT, 0, p);
    Pass();
    EXPECT_EQ(Thumb_Item::ScrubbingItem(), nullptr);
}

// ---- Pick-up ----

TEST_F(CutGridInputTest, DraggingTheArmedSlotPicksItUp) {
    Build({2, 1});
    Show();
    Bind();
    struct {
        const char* name;
        PointI at;
        int32_t clip, version;
        bool isClip;
    } cases[] = {
        {"a version", CardPoint(0, 1), 0, 1, false},
        {"a whole clip", FooterPoint(1, false), 1, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Click(c.at);
        ASSERT_TRUE(CutView::SelectArmed);
        Push(INPUT_LEFT, 10, c.at);
        Push(INPUT_POINTER, 0, {c.at.x + 30, c.at.y});
        Pass();
        ASSERT_EQ(MouseItems::Count(), 1);
        CarriedItem* record = MouseItems::Get(0);
        EXPECT_EQ(record->clip != nullptr, c.isClip);
        EXPECT_EQ(record->clipIndex, c.clip);
        if (!c.isClip) {
            EXPECT_EQ(record->item, cut->GridItem(0, 1));
            EXPECT_EQ(record->versionIndex, 1);
        }
        EXPECT_EQ(record->sourceItem, sub);
        EXPECT_EQ(record->sourceTrack, track);
        EXPECT_TRUE(Selected().empty());
        // Held over a pass it stays carried; a batch-less carry is dropped on release; here the
        // pointer is back on its own place, so nothing runs.
        MouseItems::Clear();
        Push(INPUT_LEFT, 0, c.at);
        CutView::SelectArmed = false;
    }
    // A read-only project refuses the pick-up and disarms.
    project->ReadOnly = 1;
    Click(CardPoint(0, 1));
    CutView::SelectArmed = true;
    Push(INPUT_LEFT, 10, CardPoint(0, 1));
    Push(INPUT_POINTER, 0, {CardPoint(0, 1).x + 30, CardPoint(0, 1).y});
    Pass();
    EXPECT_EQ(MouseItems::Count(), 0);
    EXPECT_FALSE(CutView::SelectArmed);
    Push(INPUT_LEFT, 0, CardPoint(0, 1));
}

// ---- Drops ----

TEST_F(CutGridInputTest, AVersionMovedToAnotherClipTakesItsValuesAndUndoesInOneStep) {
    struct {
        const char* name;
        bool ctrl, clone, sourceStays;
    } cases[] = {
        {"move", false, false, false},
        {"Ctrl held: a copy", true, false, true},
        {"clone mode: a copy", false, true, true},
    };
    Build({2, 1});
    Show();
    Bind();
    Decorate(0, 1);
    const std::string before = Dump();
    const auto versions = Versions();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rebuild();
        cut->cloneMode = c.clone;
        if (c.ctrl) Key(17, true);
        ASSERT_NE(Carry(0, 1), nullptr);
        DropAt(CardPoint(1, 0));
        if (c.ctrl) Key(17, false);
        cut->cloneMode = false;
        EXPECT_EQ(MouseItems::Count(), 0);
        EXPECT_EQ(UndoDepth(), 0);
        ASSERT_EQ(UndoRecords().size(), 1u);
        EXPECT_STREQ(UndoRecords()[0]->name.Text(), "Drop Items");
        const auto after = Versions();
        ASSERT_EQ(after.size(), 2u);
        ASSERT_EQ(after[1].size(), 2u);
        // The new version at row 0 of clip 1 carries the source's values, UUID included.
        EXPECT_EQ(after[1][0], versions[0][1]);
        EXPECT_EQ(after[1][1], versions[1][0]);
        EXPECT_EQ(after[0].size(), c.sourceStays ? 2u : 1u);
        EXPECT_TRUE(project->NeedsSaving);
        Undo();
        EXPECT_EQ(Dump(), before);
        TruncateUndoHistory(0);
    }
}

TEST_F(CutGridInputTest, DropsOfSeveralItemsOntoTheirOwnPlaceBetweenClipsAndFromFiles) {
    Build({2, 1, 1});
    Show();
    Bind();
    const std::string before = Dump();
    const auto versions = Versions();

    // Three items: copies, dropped last to first at the same place (a new clip each).
    for (auto [c, v] : std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {0, 1}, {1, 0}}) {
        CarriedItem* record = MouseItems::Add(cut->GridItem(c, v));
        ASSERT_NE(record, nullptr);
        record->clipIndex = c;
        record->versionIndex = v;
        MouseItems::SetSource(record, sub, track);
    }
    DropAt(CardPoint(2, 0));
    auto after = Versions();
    ASSERT_EQ(after.size(), 6u);
    EXPECT_EQ(after[2], std::vector<std::string>{versions[0][0]});
    EXPECT_EQ(after[3], std::vector<std::string>{versions[0][1]});
    EXPECT_EQ(after[4], std::vector<std::string>{versions[1][0]});
    EXPECT_EQ(after[0], versions[0]);
    EXPECT_EQ(runner.Count("Delete("), 0u);
    Undo();
    EXPECT_EQ(Dump(), before);

    // A version dropped on the middle of its own clip at its own row: no script runs.
    Rebuild();
    runner.texts.clear();
    ASSERT_NE(Carry(0, 1), nullptr);
    DropAt(CardPoint(0, 1));
    EXPECT_TRUE(runner.texts.empty());
    EXPECT_EQ(Dump(), before);
    EXPECT_EQ(MouseItems::Count(), 0);

    // A version dropped between two clips becomes a new clip and leaves its old clip.
    TruncateUndoHistory(0);
    ASSERT_NE(Carry(0, 1), nullptr);
    DropAt(GapPoint(1, 0));
    after = Versions();
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[0], std::vector<std::string>{versions[0][0]});
    EXPECT_EQ(after[1], std::vector<std::string>{versions[0][1]});
    EXPECT_EQ(after[2], versions[1]);
    Undo();
    EXPECT_EQ(Dump(), before);

    // An item from files (no source track): only the insert runs.
    TruncateUndoHistory(0);
    Rebuild();
    Thumb_Item* outside = Media("outside", 2, 10, 10, 10);
    ASSERT_NE(MouseItems::AddItem(outside), nullptr);
    runner.texts.clear();
    DropAt(CardPoint(1, 0));
    EXPECT_EQ(runner.texts.size(), 1u);
    EXPECT_EQ(runner.Count("VersionInsert"), 1u);
    EXPECT_EQ(Versions()[1].size(), 2u);
    EXPECT_EQ(Versions()[0].size(), 2u);
}

TEST_F(CutGridInputTest, WholeClipsMoveToTheBarAndGapsCopyTheirLength) {
    Build({1, 1, 1, 1});
    Show();
    Bind();
    const auto versions = Versions();
    // Clip 0 dragged right, the bar shown before clip 2: it ends after clip 2.
    ASSERT_NE(Carry(0, -1), nullptr);
    Push(INPUT_LEFT, 10, FooterPoint(0, false));
    Push(INPUT_POINTER, 0, GapPoint(2, 0));
    Pass(); // held: the pass only computes the place
    Push(INPUT_LEFT, 0, GapPoint(2, 0));
    Pass();
    EXPECT_NE(console.find("DROP\n"), std::string::npos);
    const auto after = Versions();
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after,
              (std::vector<std::vector<std::string>>{versions[1], versions[2], versions[0], versions[3]}));
    Undo();
    EXPECT_EQ(Versions(), versions);

    // A clip whose version track is empty: a gap of its length.
    _ClipM* gap = TrackInsertClip(track, nullptr, -1, true);
    ASSERT_NE(gap, nullptr);
    ClipSetRaw(gap, "inPoint", 40);
    ClipSetRaw(gap, "outPoint", 52);
    Rebuild();
    TruncateUndoHistory(0);
    runner.texts.clear();
    Key(17, true);
    ASSERT_NE(Carry(4, -1), nullptr);
    DropAt(GapPoint(1, 0));
    Key(17, false);
    EXPECT_EQ(runner.Count("clip:OutPoint( clip:InPoint() + 12 )"), 1u)
        << ::testing::PrintToString(runner.texts);
    EXPECT_EQ(TrackClipCount(track), 6);
}

TEST_F(CutGridInputTest, ARefusedOrFailingDropLeavesNoOpenRecord) {
    Build({2, 1});
    Show();
    Bind();
    const std::string before = Dump();
    // Read-only: the carried items go, nothing runs and no record is opened.
    project->ReadOnly = 1;
    ASSERT_NE(Carry(0, 1), nullptr);
    DropAt(CardPoint(1, 0));
    EXPECT_EQ(MouseItems::Count(), 0);
    EXPECT_TRUE(runner.texts.empty());
    EXPECT_TRUE(UndoRecords().empty());
    EXPECT_EQ(Dump(), before);
    project->ReadOnly = 0;

    // A Lua error in the insert: the record still closes.
    Rebuild();
    runner.trap = "VersionInsert";
    ASSERT_NE(Carry(0, 1), nullptr);
    DropAt(CardPoint(1, 0));
    runner.trap.clear();
    EXPECT_EQ(UndoDepth(), 0);
    ASSERT_FALSE(UndoRecords().empty());
    EXPECT_STREQ(UndoRecords().back()->name.Text(), "Drop Items");
    Undo();
    EXPECT_EQ(Dump(), before);
}

// Sub and track names from shared files reach exactly their objects, through DeleteCarriedItem
// and a move drop; the model ends as with plain names and nothing else runs.
TEST_F(CutGridInputTest, HostileSubAndTrackNames) {
    Build({2, 1});
    Show();
    Bind();
    const auto plain = Versions();
    const std::string names[] = {"a\"b", "c\\d", "e]]f", "g\nh", "\")os.exit(3)--"};
    // With plain names: the deletion's text byte for byte.
    CarriedItem* record = Carry(0, 1);
    ASSERT_NE(record, nullptr);
    cut->DeleteCarriedItem(*record);
    ASSERT_EQ(runner.texts.size(), 1u);
    EXPECT_EQ(runner.texts[0],
              "proj = App():Project()\ntrack = proj:SubGet( \"Reel\" ):TrackGet( \"Main\" )\n"
              "track:ClipGet( 0 ):VersionDelete( 1 )\n");
    const auto deleted = Versions();
    Undo();
    Rebuild();
    ASSERT_NE(Carry(0, 1), nullptr);
    DropAt(CardPoint(1, 0));
    const auto moved = Versions();
    Undo();
    ASSERT_EQ(Versions(), plain);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        NameSubAndTrack("Reel" + name, "Main" + name);
        Rebuild();
        TruncateUndoHistory(0);
        record = Carry(0, 1);
        ASSERT_NE(record, nullptr);
        cut->DeleteCarriedItem(*record);
        MouseItems::Clear();
        EXPECT_EQ(Versions(), deleted);
        Undo();
        EXPECT_EQ(Versions(), plain);
        Rebuild();
        TruncateUndoHistory(0);
        ASSERT_NE(Carry(0, 1), nullptr);
        DropAt(CardPoint(1, 0));
        EXPECT_EQ(Versions(), moved);
        Undo();
        EXPECT_EQ(Versions(), plain);
        EXPECT_EQ(project->SubCount(), 1);
    }
}

// The metadata file follows a copied item; an item name that is no plain file name copies nothing
// and says so once.
TEST_F(CutGridInputTest, MetadataCopyStaysInsideItsFolder) {
    Build({2, 1});
    std::filesystem::create_directories(temp / "metadata");
    std::string folder = temp / "";
    std::replace(folder.begin(), folder.end(), '/', '\\');
    project->DataFolder.Set(folder.c_str(), nullptr);
    auto* item = static_cast<Thumb_Item*>(GetVersionItem(project, track, 0, 1));
    ASSERT_NE(item, nullptr);
    GraphLibB* library = GetItemLib(item);
    ASSERT_NE(library, nullptr);
    Show();
    Bind();
    for (const char* name : {"plain", "..\\x", "a\\b"}) {
        SCOPED_TRACE(name);
        item->name = name;
        library->name = name;
        std::ofstream(temp / ("metadata/" + std::string(name) + ".genmeta")) << "meta";
        Rebuild();
        TruncateUndoHistory(0);
        console.clear();
        // Between clips: the item goes in as a fresh item of its own name.
        ASSERT_NE(Carry(0, 1), nullptr);
        DropAt(GapPoint(1, 0));
        auto* made = static_cast<Thumb_Item*>(ClipGetVersionItem(TrackClipAt(track, 1), 0));
        ASSERT_NE(made, nullptr);
        ASSERT_NE(made->Name(), nullptr);
        ASSERT_STRNE(made->Name(), name);
        const bool copied =
            std::filesystem::exists(temp / ("metadata/" + std::string(made->Name()) + ".genmeta"));
        const bool plainName = std::string(name) == "plain";
        EXPECT_EQ(copied, plainName);
        size_t warnings = 0;
        for (size_t at = console.find("WARNING: metadata not copied"); at != std::string::npos;
             at = console.find("WARNING: metadata not copied", at + 1))
            ++warnings;
        EXPECT_EQ(warnings, plainName ? 0u : 1u) << console;
        Undo();
    }
}

} // namespace
