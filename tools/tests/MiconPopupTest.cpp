// The status and assign popups on the real cut view, driven by input injected into a window whose
// engine records what the device is asked to draw: opening and closing through the grid's icon
// clicks, the box and rows placed by the card, the input rules, choosing a name through the
// application's Lua runs with undo, building the sub of a value, the dialog hook, and a seeded
// loop over hand-edited mini-icon tables.
#include "tools/tests/MiconPopupFixture.h"

#include "orvel/View.h"
#include "project/ProjectOperations.h"
#include "views/KeyHelp.h"
#include "views/MiconTables.h"

#include <cmath>
#include <limits>
#include <random>

namespace {

// A dialog the hook makes: a plain view that remembers its target.
struct AimedDialog : orvel::View {
    _TrackM* track = nullptr;
    int32_t clip = -2, version = -2;
};
std::vector<AimedDialog*> g_MadeDialogs;

} // namespace

// ---- The box, the rows and the marks ----

TEST_F(MiconPopupTest, TheBoxFollowsTheCardAndTheRowsStepByTheLineHeight) {
    Build({3});
    SetValue(0, 0, "Approved", nullptr);
    // More entries than fit, the value twice (the first one is marked).
    std::vector<ScriptVal> entries{Entry("Pending", {1, 0, 0}), Entry("Approved", {0, 1, 0}),
                                   Entry("Approved", {0, 0, 1})};
    for (int i = 0; i < 12; ++i)
        entries.push_back(Entry(("Extra" + std::to_string(i)).c_str()));
    SetMicon("Status", List(entries));
    Show();
    Bind();
    OpenOn(Tool::Status, 0, 0);
    MiconListPopup* popup = Popup(Tool::Status);
    EXPECT_EQ(popup->SelectedRow(), 2);
    Thumb_Item* card = cut->GridItem(0, 0);
    ASSERT_NE(card, nullptr);
    struct Case {
        float scale;
        int32_t r6, r12;
        bool small;
    };
    for (const Case& c : {Case{1.0f, 6, 12, false}, Case{0.5f, 3, 6, true}, Case{0.8f, 5, 10, false}}) {
        SCOPED_TRACE(c.scale);
        card->scale = c.scale;
        const std::vector<RecordedOp> drawn = Draw();
        const RectI rect = card->GetRect();
        const MiconPopup_Tool::Layout& box = popup->LastLayout();
        EXPECT_EQ(box.left, rect.left - c.r6);
        EXPECT_EQ(box.top, rect.top - c.r12);
        EXPECT_EQ(box.right, rect.right + c.r6);
        EXPECT_EQ(box.bottom, rect.bottom + c.r12);
        EXPECT_EQ(box.smallFont, c.small);
        // The recording device measures 10 pixels a line: trunc(10 x 1.333) = 13.
        EXPECT_EQ(box.rowHeight, 13);
        EXPECT_EQ(box.firstRow, box.top + 29);
        const std::vector<DrawnLabel> texts = Texts(drawn);
        ASSERT_NE(Find(texts, "Status", box.top + 13), nullptr);
        EXPECT_EQ(Find(texts, "Status")->x, box.left + 13);
        ASSERT_NE(Find(texts, "[Edit]", box.top + 13), nullptr);
        EXPECT_EQ(Find(texts, "[Edit]")->x, box.right - 40);
        // Rows at y0 + k RH while above the bottom, no further.
        int32_t rows = 0;
        for (int32_t y = box.firstRow; y < box.bottom && rows < int32_t(entries.size()); y += box.rowHeight)
            ++rows;
        int32_t drawnRows = 0;
        for (const DrawnLabel& t : texts)
            if (t.text == "[S]") {
                EXPECT_EQ(t.x, box.right - 30);
                EXPECT_EQ(t.y, box.firstRow + drawnRows * box.rowHeight);
                ++drawnRows;
            }
        EXPECT_EQ(drawnRows, rows);
        EXPECT_LT(rows, int32_t(entries.size()));
        // "::" once, on the first "Approved", in its colour.
        int32_t marks = 0;
        for (const DrawnLabel& t : texts)
            if (t.text == "::") {
                ++marks;
                EXPECT_EQ(t.y, box.firstRow + box.rowHeight);
                EXPECT_EQ(t.x, box.left + 10);
                EXPECT_EQ(t.g, 1.0f);
                EXPECT_EQ(t.b, 0.0f);
            }
        EXPECT_EQ(marks, 1);
    }
    card->scale = 1.0f;
    // An empty list: the title, "[Edit]" and the line under them only.
    SetMicon("Status", List({}));
    const std::vector<RecordedOp> drawn = Draw();
    std::vector<std::string> shown;
    for (const DrawnLabel& t : Texts(drawn))
        shown.push_back(t.text);
    EXPECT_EQ(shown, (std::vector<std::string>{"Status", "[Edit]"}));
    const auto line =
        std::find_if(drawn.begin(), drawn.end(), [](const RecordedOp& op) { return op.opcode == 21; });
    ASSERT_NE(line, drawn.end());
    const MiconPopup_Tool::Layout& box = popup->LastLayout();
    // The context draws lines through pixel centres.
    EXPECT_EQ(line->args,
              (std::vector<double>{box.left + 13.5, box.top + 20.5, box.right - 13.5, box.top + 20.5}));
}

TEST_F(MiconPopupTest, AWideNameIsCutButItsWholeWidthHoversAndChooses) {
    Build({1});
    const std::string wide(60, 'w'); // 480 pixels of the recording device: wider than any box
    SetMicon("Assign", List({Entry(wide.c_str(), {0, 0, 1}), Entry(nullptr, {1, 0, 0})}));
    Show();
    Bind();
    OpenOn(Tool::Assign, 0, 0);
    const MiconPopup_Tool::Layout box = Popup(Tool::Assign)->LastLayout();
    const int32_t limit = box.right - box.left - 50;
    // The first hidden glyph's place: the hover and the click take the whole measured name.
    const int32_t shownWidth = 8 * ((limit - 1) / 8);
    const PointI tail{box.left + 20 + shownWidth + 1, box.firstRow + 2};
    ASSERT_LT(tail.x, box.right - 30) << "clear of [S]";
    Push(INPUT_POINTER, 0, tail);
    std::vector<DrawnLabel> texts = Texts(Draw());
    const DrawnLabel* name = Find(texts, wide.substr(0, size_t(shownWidth / 8)), box.firstRow);
    ASSERT_NE(name, nullptr) << "cut to the longest prefix below " << limit;
    EXPECT_FLOAT_EQ(name->b, 1.2f) << "hovered";
    EXPECT_FLOAT_EQ(name->r, 0.0f);
    // A nameless entry draws "?".
    EXPECT_NE(Find(texts, "?", box.firstRow + box.rowHeight), nullptr);
    Click(tail);
    EXPECT_EQ(Value(0, 0, "assign"), wide);
    // Clicking the nameless row changes nothing.
    Click({box.left + 21, box.firstRow + box.rowHeight + 2});
    EXPECT_EQ(Value(0, 0, "assign"), wide);
}

TEST_F(MiconPopupTest, OnlyTheWholeValueMarksARow) {
    Build({1});
    const std::string longValue = std::string(79, 'a') + "tail-of-a-long-name";
    SetMicon("Assign", List({Entry(std::string(79, 'a').c_str()), Entry(longValue.c_str())}));
    SetValue(0, 0, nullptr, longValue.c_str());
    Show();
    Bind();
    OpenOn(Tool::Assign, 0, 0);
    EXPECT_EQ(Popup(Tool::Assign)->SelectedRow(), 2);
    // A value no entry carries, and a version without a value: no row.
    SetValue(0, 0, nullptr, "nobody");
    Click(IconPoint(0, 0, 1));
    Click(IconPoint(0, 0, 1));
    EXPECT_EQ(Popup(Tool::Assign)->SelectedRow(), -1);
}

// ---- Opening, closing and the input rules ----

TEST_F(MiconPopupTest, IconClicksOpenAndCloseAndTheCellTakesItsInput) {
    Build({2, 2});
    Show();
    Bind();
    struct Case {
        const char* name;
        std::function<bool()> act;
        bool used;
        bool statusOpen;                   // Status active afterwards
        int32_t statusClip, statusVersion; // its target (-1: none)
        bool assignOpen;
    };
    const Case cases[] = {
        {"a second click on the same icon hides it", [&] { return Click(IconPoint(0, 0, 0)); }, true, false,
         -1, -1, false},
        {"the other icon of the cell opens the other popup", [&] { return Click(IconPoint(0, 0, 1)); }, true,
         false, -1, -1, true},
        {"the icon of another cell moves the popup", [&] { return Click(IconPoint(1, 1, 0)); }, true, true, 1,
         1, false},
        {"a move inside the cell is consumed", [&] { return Move(EmptyPoint(0, 0)); }, true, true, 0, 0,
         false},
        {"a click inside hitting nothing is consumed", [&] { return Click(EmptyPoint(0, 0)); }, true, true, 0,
         0, false},
        {"Esc inside closes",
         [&] {
             Move(EmptyPoint(0, 0));
             return KeyPress(27);
         },
         true, false, -1, -1, false},
        {"Esc outside does not",
         [&] {
             Move(CardPoint(1, 1));
             return KeyPress(27);
         },
         false, true, 0, 0, false},
        {"a middle press outside closes", [&] { return Click(CardPoint(1, 1), INPUT_MIDDLE); }, false, false,
         -1, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (Tool tool : kPopups) {
            ReviewTools().CloseTool(tool);
            ReviewTools().ClosePopupIfRequested(tool);
        }
        Click(IconPoint(0, 0, 0));
        ASSERT_TRUE(Targets(Tool::Status, 0, 0));
        cut->ClearSelection();
        EXPECT_EQ(c.act(), c.used);
        // The grid's end-of-pass close has run: a hidden popup has forgotten its target.
        EXPECT_EQ(ReviewTools().ToolActive(Tool::Status), c.statusOpen);
        if (c.statusClip >= 0)
            EXPECT_TRUE(Targets(Tool::Status, c.statusClip, c.statusVersion));
        else
            EXPECT_FALSE(Targets(Tool::Status, 0, 0) || ReviewTools().ToolActive(Tool::Status));
        EXPECT_EQ(ReviewTools().ToolActive(Tool::Assign), c.assignOpen);
        if (c.used && c.statusOpen) {
            EXPECT_TRUE(cut->SelectedSlots().empty()) << "the grid saw nothing";
        }
    }
    // Closed by the application between passes (its tool windows closed): the popup is hidden and
    // the next pass's end forgets it, so its icon opens it again.
    ReviewTools().CloseTool(Tool::Status);
    Move(EmptyPoint(1, 1));
    EXPECT_FALSE(Targets(Tool::Status, 0, 0));
    Click(IconPoint(0, 0, 0));
    EXPECT_TRUE(ReviewTools().ToolActive(Tool::Status));
    // A left press outside sets the request and still reaches the grid, which selects the card.
    Click(IconPoint(0, 0, 0));
    cut->ClearSelection();
    Click(CardPoint(1, 1));
    EXPECT_FALSE(ReviewTools().ToolActive(Tool::Status));
    EXPECT_EQ(cut->SelectedSlots(), (std::vector<std::pair<int32_t, int32_t>>{{1, 1}}));
}

TEST_F(MiconPopupTest, TheCloseHidesFirstAndForgetsAtTheNextClose) {
    Build({1});
    Show();
    Bind();
    OpenOn(Tool::Status, 0, 0);
    // A press outside, taken by the popup alone: the request only.
    Push(INPUT_POINTER, 0, CardPoint(3, 0));
    Push(INPUT_LEFT, 10, CardPoint(3, 0));
    EXPECT_FALSE(ReviewTools().ProcessTool(Tool::Status, cut, 0));
    Push(INPUT_LEFT, 0, CardPoint(3, 0));
    MiconListPopup* popup = Popup(Tool::Status);
    EXPECT_TRUE(popup->CloseRequested());
    EXPECT_TRUE(popup->IsActive());
    // The draw hides it; the target stays until the end-of-pass close.
    EXPECT_GT(Texts(Draw()).size(), 0u);
    EXPECT_FALSE(popup->IsActive());
    EXPECT_TRUE(Targets(Tool::Status, 0, 0));
    ReviewTools().ClosePopupIfRequested(Tool::Status);
    EXPECT_FALSE(Targets(Tool::Status, 0, 0));
    EXPECT_FALSE(popup->CloseRequested());
    // Modes other than 0 and 1 do nothing.
    OpenOn(Tool::Status, 0, 0);
    Push(INPUT_POINTER, 0, CardPoint(0, 0));
    EXPECT_FALSE(popup->Process(cut, 2));
    EXPECT_TRUE(popup->IsActive());
    // The key-help page is made once, with its heading and Esc.
    const KeyHelpPage* page = app.keyHelp->FindPage(16);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->keys.size(), 2u);
    EXPECT_EQ(page->keys[0], std::string(55, ' ') + "--- Status tool ---");
    EXPECT_EQ(page->keys[1], "Esc");
    EXPECT_EQ(page->descriptions[1], "Close tool");
    EXPECT_EQ(app.keyHelp->currentContext, 16);
}

TEST_F(MiconPopupTest, AClosedProjectClosesThePopupBeforeItActs) {
    Build({1});
    Show();
    Bind();
    OpenOn(Tool::Assign, 0, 0);
    app.projects.clear();
    Push(INPUT_POINTER, 0, RowPoint(Tool::Assign, 0));
    Push(INPUT_LEFT, 10, pointer);
    EXPECT_FALSE(ReviewTools().ProcessTool(Tool::Assign, cut, 0));
    Push(INPUT_LEFT, 0, pointer);
    app.projects.push_back(project);
    EXPECT_FALSE(ReviewTools().ToolActive(Tool::Assign));
    EXPECT_TRUE(runner.texts.empty());
    EXPECT_EQ(Value(0, 0, "assign"), "None");
}

// ---- Choosing a name ----

TEST_F(MiconPopupTest, ChoosingANameRunsTheQuotedEditWithUndo) {
    Build({2});
    SetValue(0, 1, nullptr, "bob");
    TruncateUndoHistory(0);
    Show();
    Bind();
    OpenOn(Tool::Assign, 0, 1);
    project->SetNeedsSaving(false);
    runner.texts.clear();
    Click(RowPoint(Tool::Assign, 2));
    _ClipM* clip = TrackClipAt(track, 0);
    ASSERT_EQ(runner.texts.size(), 1u);
    EXPECT_EQ(runner.texts[0], ScriptVersionStatusAssign(clip, 1, nullptr, kHostile));
    EXPECT_NE(runner.texts[0].find("clip:VersionAssign( 1, "), std::string::npos);
    EXPECT_EQ(Value(0, 1, "assign"), kHostile);
    EXPECT_EQ(Popup(Tool::Assign)->SelectedRow(), 3);
    EXPECT_TRUE(ReviewTools().ToolActive(Tool::Assign)) << "the popup stays open";
    EXPECT_TRUE(project->NeedsSaving);
    EXPECT_EQ(int32_t(UndoRecords().size()), 1);
    // The mark moves at once.
    for (const DrawnLabel& t : Texts(Draw()))
        if (t.text == "::") {
            EXPECT_EQ(t.y, Popup(Tool::Assign)->LastLayout().firstRow + 26);
        }
    // The same name again is one more step.
    Click(RowPoint(Tool::Assign, 2));
    EXPECT_EQ(int32_t(UndoRecords().size()), 2);
    testing::internal::CaptureStdout();
    ProjectOps().Undo();
    ProjectOps().Undo();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Value(0, 1, "assign"), "bob");
    testing::internal::CaptureStdout();
    ProjectOps().Redo();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Value(0, 1, "assign"), kHostile);

    // The status popup writes the status line.
    OpenOn(Tool::Status, 0, 0);
    runner.texts.clear();
    Click(RowPoint(Tool::Status, 3));
    ASSERT_EQ(runner.texts.size(), 1u);
    EXPECT_NE(runner.texts[0].find("clip:VersionStatus( 0, \"Retake\" )"), std::string::npos);
    EXPECT_EQ(Value(0, 0, "status"), "Retake");
    // The card's icon takes the entry's colour at its next draw.
    float rgb[3] = {0, 0, 0};
    EXPECT_TRUE(GetStatusColor(Value(0, 0, "status").c_str(), &rgb[0], &rgb[1], &rgb[2]));
    EXPECT_EQ(std::vector<float>(rgb, rgb + 3), (std::vector<float>{1, 1, 0}));
}

TEST_F(MiconPopupTest, AReadOnlyProjectShowsNoHoverAndChangesNothing) {
    Build({1});
    Show();
    Bind();
    OpenOn(Tool::Status, 0, 0);
    project->ReadOnly = 1;
    Push(INPUT_POINTER, 0, RowPoint(Tool::Status, 0));
    std::vector<DrawnLabel> texts = Texts(Draw());
    const DrawnLabel* pending = Find(texts, "Pending");
    ASSERT_NE(pending, nullptr);
    EXPECT_FLOAT_EQ(pending->r, 1.0f) << "no hover colour";
    for (const DrawnLabel& t : texts)
        if (t.text == "[S]") {
            EXPECT_FLOAT_EQ(t.r, 0.65f);
        }
    runner.texts.clear();
    const int32_t subs = project->SubCount();
    Click(RowPoint(Tool::Status, 0));
    Click(SubPoint(Tool::Status, 0));
    EXPECT_TRUE(runner.texts.empty());
    EXPECT_EQ(project->SubCount(), subs);
    EXPECT_EQ(Value(0, 0, "status"), "None");
    EXPECT_TRUE(ReviewTools().ToolActive(Tool::Status));
    // Esc still closes.
    KeyPress(27);
    EXPECT_FALSE(ReviewTools().ToolActive(Tool::Status));
    // In an editable project the row under the pointer is 1.2 times brighter.
    project->ReadOnly = 0;
    OpenOn(Tool::Status, 0, 0);
    Push(INPUT_POINTER, 0, RowPoint(Tool::Status, 1));
    texts = Texts(Draw());
    ASSERT_NE(Find(texts, "Approved"), nullptr);
    EXPECT_FLOAT_EQ(Find(texts, "Approved")->g, 1.2f);
}

// ---- The sub of a value ----

TEST_F(MiconPopupTest, TheSubOfAValueCollectsItsVersionsInGridOrder) {
    Build({3, 2});
    SetValue(0, 0, nullptr, "ann");
    SetValue(0, 2, nullptr, "ann");
    SetValue(1, 1, nullptr, "ann");
    SetValue(1, 0, nullptr, "bob");
    SetValue(0, 2, "Retake", nullptr);
    TruncateUndoHistory(0);
    Show();
    Bind();
    OpenOn(Tool::Assign, 0, 0);
    const int32_t subs = project->SubCount();
    Click(SubPoint(Tool::Assign, 0));
    EXPECT_EQ(int32_t(UndoRecords().size()), 0) << "not recorded";
    ASSERT_EQ(project->SubCount(), subs + 1);
    Thumb_Item* made = project->SubGet(subs);
    ASSERT_NE(made, nullptr);
    _TrackM* built = project->TrackGet(made, "Track1");
    ASSERT_NE(built, nullptr);
    ASSERT_EQ(TrackClipCount(built), 2);
    _ClipM* first = TrackClipAt(built, 0);
    ASSERT_EQ(ClipVersionCount(first), 2);
    EXPECT_EQ(ClipGetVersionItem(first, 0), project->FindOriginalItem(static_cast<Thumb_Item*>(
                                                ClipGetVersionItem(TrackClipAt(track, 0), 0))));
    EXPECT_EQ(ClipGetVersionItem(first, 1), project->FindOriginalItem(static_cast<Thumb_Item*>(
                                                ClipGetVersionItem(TrackClipAt(track, 0), 2))));
    EXPECT_EQ(ClipVersionCount(TrackClipAt(built, 1)), 1);
    EXPECT_EQ(
        ClipGetVersionItem(TrackClipAt(built, 1), 0),
        project->FindOriginalItem(static_cast<Thumb_Item*>(ClipGetVersionItem(TrackClipAt(track, 1), 1))));
    // The parameters came along.
    StrBuf status;
    EXPECT_TRUE(GetVersionStatus(built, 0, 1, status));
    EXPECT_STREQ(status.Text(), "Retake");
    StrBuf assign;
    EXPECT_TRUE(GetVersionAssign(built, 1, 0, assign));
    EXPECT_STREQ(assign.Text(), "ann");
    // The new sub is the one the view shows, and the popup asked to close.
    EXPECT_EQ(cut->LoadedTrack(), built);
    EXPECT_FALSE(ReviewTools().ToolActive(Tool::Assign));

    // A value nobody carries: an empty sub with its track.
    Show();
    OpenOn(Tool::Assign, 0, 0);
    Click(SubPoint(Tool::Assign, 2));
    ASSERT_EQ(project->SubCount(), subs + 2);
    _TrackM* empty = project->TrackGet(project->SubGet(subs + 1), "Track1");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(TrackClipCount(empty), 0);
}

// ---- The dialogs ----

TEST_F(MiconPopupTest, ARightClickAimsTheInstalledDialogAndLeavesThePopup) {
    Build({2, 1});
    Show();
    Bind();
    toolWindow = new orvel_Tool;
    toolWindow->IncRef();
    cut->toolWindow = toolWindow;
    // Without a hook nothing opens.
    const size_t views = toolWindow->GetRootView()->children.size();
    RightClickAt(IconPoint(0, 1, 1));
    EXPECT_EQ(toolWindow->GetRootView()->children.size(), views);
    static const MiconDialogHook hook{[]() -> orvel::View* {
                                          g_MadeDialogs.push_back(new AimedDialog);
                                          return g_MadeDialogs.back();
                                      },
                                      [](orvel::View* dialog, _TrackM* t, int32_t clip, int32_t version) {
                                          auto* aimed = static_cast<AimedDialog*>(dialog);
                                          aimed->track = t;
                                          aimed->clip = clip;
                                          aimed->version = version;
                                      }};
    SetMiconDialogHook(Tool::Assign, &hook);
    g_MadeDialogs.clear();
    OpenOn(Tool::Status, 1, 0);
    RightClickAt(IconPoint(0, 1, 1));
    ASSERT_EQ(g_MadeDialogs.size(), 1u);
    EXPECT_EQ(g_MadeDialogs[0]->track, track);
    EXPECT_EQ(g_MadeDialogs[0]->clip, 0);
    EXPECT_EQ(g_MadeDialogs[0]->version, 1);
    EXPECT_EQ(toolWindow->GetRootView()->children.back(), g_MadeDialogs[0]) << "added as a floating view";
    EXPECT_FALSE(ReviewTools().ToolActive(Tool::Assign));
    // The status hook is missing: nothing.
    RightClickAt(IconPoint(0, 1, 0));
    EXPECT_EQ(g_MadeDialogs.size(), 1u);
    toolWindow->RemoveView(g_MadeDialogs[0]);
}

// ---- Hand-edited tables ----

namespace {

// A value of any kind the tables could be edited to hold.
ScriptVal RandomValue(std::mt19937& random, int depth);

std::string RandomName(std::mt19937& random) {
    std::uniform_int_distribution<int> pick(0, 9);
    switch (pick(random)) {
    case 0:
        return "";
    case 1:
        return std::string(size_t(random() % 10001), char('a' + random() % 26));
    case 2: {
        std::string bad = "Ap";
        for (int i = 0; i < 6; ++i)
            bad.push_back(char(0x80 + random() % 0x80));
        return bad;
    }
    default: {
        static const char* names[] = {"Pending", "Approved", "Retake", "ann", "bob", "\xc3\xa9t\xc3\xa9"};
        return names[random() % 6];
    }
    }
}

ScriptVal RandomNumber(std::mt19937& random) {
    switch (random() % 6) {
    case 0:
        return ScriptVal(std::numeric_limits<double>::quiet_NaN());
    case 1:
        return ScriptVal(std::numeric_limits<double>::infinity());
    case 2:
        return ScriptVal(-std::numeric_limits<double>::infinity());
    default:
        return ScriptVal(double(int(random() % 400) - 100) / 100.0);
    }
}

ScriptVal RandomValue(std::mt19937& random, int depth) {
    switch (random() % (depth > 2 ? 3 : 4)) {
    case 0:
        return RandomNumber(random);
    case 1:
        return ScriptVal(RandomName(random).c_str());
    case 2:
        return ScriptVal();
    default: {
        ScriptVal table(SVT_Table);
        const int n = int(random() % 4);
        for (int i = 1; i <= n; ++i)
            table.FindKey(double(i)) = RandomValue(random, depth + 1);
        return table;
    }
    }
}

ScriptVal RandomEntry(std::mt19937& random) {
    if (random() % 5 == 0) return RandomValue(random, 1);
    ScriptVal entry(SVT_Table);
    const uint32_t shape = random() % 4;
    if (shape == 0) entry.FindKey("Name") = RandomValue(random, 1);
    if (shape != 0) {
        const std::string name = RandomName(random);
        entry.FindKey("Name") = ScriptVal(name.c_str(), uint32_t(name.size()));
    }
    if (random() % 4 == 0) {
        entry.FindKey("Color") = RandomValue(random, 1);
    } else {
        ScriptVal colour(SVT_Table);
        const int parts = int(random() % 7);
        for (int i = 1; i <= parts; ++i)
            colour.FindKey(double(i)) = random() % 4 == 0 ? RandomValue(random, 2) : RandomNumber(random);
        entry.FindKey("Color") = colour;
    }
    return entry;
}

// The rules the look-ups follow, read straight off the table.
int32_t ExpectedIndex(const ScriptVal& table, const std::string& name) {
    if (!table.IsTable()) return -1;
    for (int32_t i = 1;; ++i) {
        const ScriptVal& entry = table.FindKeyConst(double(i));
        if (entry.IsNil()) return -1;
        if (!entry.IsTable()) continue;
        const ScriptVal& n = entry.FindKeyConst("Name");
        if (n.IsString() && name == n.ToString("")) return i;
    }
}

} // namespace

TEST_F(MiconPopupTest, HandEditedTablesNeverFault) {
    Build({2});
    Show();
    Bind();
    std::mt19937 random(118);
    const PointI points[] = {CardPoint(0, 0), CardPoint(0, 1), CardPoint(1, 0), RowPoint(Tool::Status, 0)};
    for (int round = 0; round < 2000; ++round) {
        SCOPED_TRACE(round);
        ScriptVal table(SVT_Table);
        const int entries = int(random() % 6);
        for (int i = 1; i <= entries; ++i)
            table.FindKey(double(i)) = RandomEntry(random);
        const ScriptVal list = random() % 10 == 0 ? RandomValue(random, 2) : table;
        const Tool tool = round % 2 ? Tool::Assign : Tool::Status;
        SetMicon(tool == Tool::Status ? "Status" : "Assign", list);
        const std::string name = RandomName(random);
        // The look-ups.
        int32_t index = -1;
        const ScriptVal* found = FindStatus(&list, name.c_str(), &index);
        EXPECT_EQ(found ? index : -1, ExpectedIndex(list, name));
        float rgb[3] = {-5, -5, -5};
        const bool coloured = tool == Tool::Status ? GetStatusColor(name.c_str(), &rgb[0], &rgb[1], &rgb[2])
                                                   : GetAssignColor(name.c_str(), &rgb[0], &rgb[1], &rgb[2]);
        EXPECT_EQ(coloured, found != nullptr);
        if (coloured)
            for (float c : rgb)
                EXPECT_TRUE(std::isfinite(c));
        else
            EXPECT_EQ(rgb[0], -5.0f);
        // Open, Draw and Process with the pointer somewhere over the grid.
        Click(IconPoint(0, round % 2, tool == Tool::Status ? 0 : 1));
        Push(INPUT_POINTER, 0, points[random() % 4]);
        Draw();
        Pass();
        if (random() % 8 == 0) KeyPress(27);
        Draw();
    }
}
