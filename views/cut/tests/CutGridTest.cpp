// The clip grid of the cut view: the slot iteration and geometry, the version value readers, the
// project's seen record, hover flags over injected pointer places, the load budget and retry
// pacing, and the notes window.
#include "views/cut/tests/CutViewFixture.h"

#include "platform/InputState.h"
#include "platform/StrBuf.h"
#include "platform/Window.h"
#include "engine/WinView.h"
#include "script/core/ScriptVal.h"
#include "views/KeyHelp.h"
#include "views/cut/VersionValues.h"
#include "views/layout/PlayerLayout.h"

#include <utility>

// Review tools with one popup that can be open on a slot.
class PopupTools : public RecordingCutTools {
public:
    bool ToolActive(Tool tool) override { return open && tool == Tool::Status; }
    bool PopupTargets(Tool popup, void* item, void* track, int32_t clip, int32_t version) override {
        return open && popup == Tool::Status && clip == targetClip && version == targetVersion;
    }
    bool open = false;
    int32_t targetClip = -1, targetVersion = -1;
};

class CutGridTest : public CutViewFixture {
public:
    PopupTools modal;
    void TearDown() override {
        CutGrid() = CutGridHooks();
        SetHoverWindow(nullptr);
        if (bound && cut) bound->RemoveView(cut);
        CutViewFixture::TearDown();
    }
    // The view shown on a target of the main window, which is the hover window.
    void Bind() {
        WinView* target = bound = main->AddWinView("Grid", true);
        target->SetRect(0, 0, 1000, 600);
        cut->AddToWinView(target);
        cut->Attach(target);
        SetContentSize(1000, 600);
        ResetSharedInputState();
        SetHoverWindow(main);
    }
    WinView* bound = nullptr;
    // The visiting order of the iterator.
    std::vector<std::pair<int32_t, int32_t>> Visit() {
        std::vector<std::pair<int32_t, int32_t>> order;
        cut->BeginSlots();
        int32_t c = 0, r = 0;
        while (order.size() < 100 && cut->NextSlot(&c, &r))
            order.emplace_back(c, r);
        return order;
    }
    // Shows the columns from..to (inclusive) across the pane, row 0 above the footer.
    void ShowColumns(float from, float to) {
        const float w = cut->ColumnWidth() * 0.01f;
        const ViewRect content = cut->mainViewport.GetContentRect();
        const float pixel = (to + 1.0f - from) * w / float(content.width);
        cut->mainViewport.SetWorldRangeX(from * w, (to + 1.0f) * w);
        const float top = pixel * 51.0f + 1.62f;
        cut->mainViewport.SetWorldRangeY(top - pixel * float(content.height), top);
    }
    // Puts the pointer at a pane point through the window's input.
    void Point(int32_t x, int32_t y) {
        Window* window = cut->GetNativeHandle();
        ASSERT_NE(window, nullptr);
        InputState* input = window->GetInput();
        const ViewRect rect = cut->mainViewport.GetWindowRect();
        input->PushEvent(window->GetHandle(), INPUT_POINTER, 0, false, float(x + rect.x), float(y + rect.y));
        while (input->QueueLength() != 0)
            input->ProcessPending();
    }
    void SetMicon(const char* list, const ScriptVal& value) {
        std::scoped_lock guard(app.lock);
        if (!app.miconTables.IsTable()) app.miconTables = SVT_Table;
        app.miconTables.FindKey(list) = value;
    }
};

namespace {

ScriptVal Entry(const char* name, std::vector<double> colour, bool textColour = false) {
    ScriptVal entry(SVT_Table);
    if (name) entry.FindKey("Name") = name;
    if (textColour) {
        entry.FindKey("Color") = "red";
    } else if (!colour.empty()) {
        ScriptVal table(SVT_Table);
        for (size_t i = 0; i < colour.size(); ++i)
            table.FindKey(double(i + 1)) = colour[i];
        entry.FindKey("Color") = table;
    }
    return entry;
}

} // namespace

// ---- Geometry ----

TEST_F(CutGridTest, SlotsAreVisitedRowByRowThenTheSlotAfterTheLastVisibleClip) {
    Build({2, 1, 3, 1, 1});
    Show();
    ShowColumns(1.0f, 2.9f);
    int32_t first = 0, last = 0;
    cut->VisibleClipRange(&first, &last);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 4);
    int32_t low = 0, high = 0;
    cut->VisibleRowRange(&low, &high);
    EXPECT_EQ(low, 0);
    const std::vector<std::pair<int32_t, int32_t>> order = Visit();
    std::vector<std::pair<int32_t, int32_t>> expected;
    for (int32_t r = low; r <= high; ++r)
        for (int32_t c = 1; c <= 3; ++c)
            expected.emplace_back(c, r);
    expected.emplace_back(4, 0);
    EXPECT_EQ(order, expected);
}

TEST_F(CutGridTest, AnEmptyTrackIsVisitedAsTheSingleSlotZeroZero) {
    Show();
    const std::vector<std::pair<int32_t, int32_t>> expected = {{0, 0}};
    EXPECT_EQ(Visit(), expected);
    int32_t first = -1, last = -1;
    cut->VisibleClipRange(&first, &last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);
}

TEST_F(CutGridTest, ColumnsRowsAndCardCentres) {
    Build({1, 2, 1});
    Show();
    ShowColumns(0.0f, 4.0f);
    const ViewRect second = cut->ColumnRect(1);
    const int32_t footerTop = cut->mainViewport.GetContentRect().height - 51;
    struct {
        PointI p;
        int32_t column, row;
    } cases[] = {
        {{second.x, 10}, 1, -1}, // left edge inclusive; row 0 is low
        {{second.x + second.width - 1, footerTop - 1}, 1, 0},
        {{second.x + second.width, footerTop - 1}, 2, 0},  // right edge exclusive
        {{cut->ColumnRect(3).x + 1, footerTop - 1}, 3, 0}, // the column after the last clip
        {{cut->ColumnRect(4).x + 1, footerTop - 1}, -1, 0},
        {{second.x + 1, footerTop}, 1, -1}, // the footer has no row
        {{-5, footerTop - 1}, -1, 0},
    };
    int32_t top0 = 0, bottom0 = 0, top1 = 0, bottom1 = 0;
    cut->RowSpan(0, top0, bottom0);
    cut->RowSpan(1, top1, bottom1);
    cases[0].p.y = top1 + 1;
    cases[0].row = 1;
    for (const auto& c : cases) {
        EXPECT_EQ(cut->ColumnAt(c.p), c.column) << c.p.x << "," << c.p.y;
        EXPECT_EQ(cut->RowAt(c.p), c.row) << c.p.x << "," << c.p.y;
    }
    EXPECT_EQ(bottom1, top0);

    // Far above the grid: no row after 1000, with the warning.
    testing::internal::CaptureStdout();
    EXPECT_EQ(cut->RowAt({10, -100000000}), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("WARNING: version index > 1000\n"),
              std::string::npos);

    // The card centre sits right of the icon strip, at zoom 1 and 0.5.
    const float strip = float(CutView::MiconW);
    for (float zoom : {1.0f, 0.5f}) {
        const float w = cut->ColumnWidth() * 0.01f;
        const float width = float(cut->mainViewport.GetContentRect().width) * 0.01f / zoom;
        cut->mainViewport.SetWorldRangeX(0.0f, width);
        EXPECT_NEAR(cut->GridZoom(), zoom, 1e-3f);
        const ViewRect column = cut->ColumnRect(1);
        const PointI centre = cut->CardCentre(1, 1);
        EXPECT_NEAR(centre.x, column.x + (column.width + strip * zoom) / 2, 1.0f) << zoom;
        int32_t top = 0, bottom = 0;
        cut->RowSpan(1, top, bottom);
        EXPECT_EQ(centre.y, (top + bottom) >> 1);
        EXPECT_NEAR(float(column.width), cut->ColumnWidth() * zoom, 1.0f);
        (void)w;
    }
}

// ---- Version values ----

TEST_F(CutGridTest, StatusAndAssignReaders) {
    ScriptVal assign(SVT_Table);
    assign.FindKey(1.0) = Entry("ann", {0.25, 0.5, 0.75, 0.1});
    assign.FindKey(2.0) = Entry("ann", {1, 0, 0, 1}); // a second of the same name
    assign.FindKey(3.0) = Entry("bob", {0.5, 0.5});   // blue missing: 1
    assign.FindKey(4.0) = Entry("cyd", {}, true);     // "Color" not a table: white
    assign.FindKey(5.0) = Entry(nullptr, {0, 0, 0});  // no name matches nothing
    SetMicon("Assign", assign);
    ScriptVal status(SVT_Table);
    status.FindKey(1.0) = Entry("Final", {0, 1, 0});
    SetMicon("Status", status);

    struct {
        const char* name;
        bool status;
        bool found;
        float rgb[3];
    } cases[] = {
        {"ann", false, true, {0.25f, 0.5f, 0.75f}},
        {"bob", false, true, {0.5f, 0.5f, 1.0f}},
        {"cyd", false, true, {1, 1, 1}},
        {"Ann", false, false, {9, 9, 9}}, // case counts; outputs untouched
        {"", false, false, {9, 9, 9}},
        {"Final", true, true, {0, 1, 0}},
        {"ann", true, false, {9, 9, 9}},
    };
    for (const auto& c : cases) {
        float rgb[3] = {9, 9, 9};
        const bool found = c.status ? GetStatusColor(c.name, &rgb[0], &rgb[1], &rgb[2])
                                    : GetAssignColor(c.name, &rgb[0], &rgb[1], &rgb[2]);
        EXPECT_EQ(found, c.found) << c.name;
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(rgb[i], c.rgb[i]) << c.name << " " << i;
    }
    EXPECT_FALSE(GetAssignColor(nullptr, nullptr, nullptr, nullptr));

    Build({2});
    ClipFindVersion(TrackClipAt(track, 0), 1)->FindParam("status")->SetString("Final");
    struct {
        int32_t clip, version;
        bool found;
        const char* text;
    } reads[] = {
        {0, 1, true, "Final"}, {0, 0, true, "None"}, {0, 2, false, ""}, {1, 0, false, ""}, {-1, 0, false, ""},
    };
    for (const auto& r : reads) {
        StrBuf out("stale");
        EXPECT_EQ(GetVersionStatus(track, r.clip, r.version, out), r.found) << r.clip << "," << r.version;
        EXPECT_STREQ(out.Text(), r.text);
    }
    StrBuf out("stale");
    EXPECT_FALSE(GetVersionAssign(nullptr, 0, 0, out));
    EXPECT_STREQ(out.Text(), "");
}

// ---- The pass ----

TEST_F(CutGridTest, ANullTrackDoesNothing) {
    Thumb_Item* card = reinterpret_cast<Thumb_Item*>(1);
    EXPECT_FALSE(cut->GridPass(&card, nullptr, nullptr, 1));
    EXPECT_EQ(card, reinterpret_cast<Thumb_Item*>(1)) << "untouched without a track";
}

TEST_F(CutGridTest, TheSeenTimeIsSetOnTheFirstPassAndNewerMediaShowsTheBox) {
    Build({1, 1});
    Show();
    DateTime seen;
    ASSERT_TRUE(app.GetProjectSeenTime(project, &seen));
    EXPECT_EQ(seen.year, 0);
    EXPECT_FALSE(app.GetProjectSeenTime(reinterpret_cast<PlxProject*>(&seen), &seen));
    ShowColumns(0.0f, 2.0f);
    for (auto& list : cut->slots)
        for (Thumb_Render* card : list) {
            card->scrubbed = 0;
            card->touchTime = UtcNow();
        }
    cut->GridPass(nullptr, nullptr, nullptr, 1);
    ASSERT_TRUE(app.GetProjectSeenTime(project, &seen));
    EXPECT_NE(seen.year, 0) << "marked on the first pass";
    EXPECT_EQ(cut->latestChanges, 0) << "nothing is newer than the first pass";

    // Media newer than the seen time shows the box; unless this user changed it; A hides it.
    ASSERT_EQ(app.projectSeen.size(), 1u);
    app.projectSeen[0].second.year -= 1;
    cut->GridPass(nullptr, nullptr, nullptr, 1);
    EXPECT_EQ(cut->latestChanges, 4);
    for (auto& list : cut->slots)
        for (Thumb_Render* card : list)
            card->scrubbed = 1;
    cut->GridPass(nullptr, nullptr, nullptr, 1);
    EXPECT_EQ(cut->latestChanges, 0) << "own changes are not news";
    cut->slots[1][0]->scrubbed = 0;
    cut->GridPass(nullptr, nullptr, nullptr, 1);
    EXPECT_EQ(cut->latestChanges, 4);
    app.MarkProjectSeen(project);
    cut->GridPass(nullptr, nullptr, nullptr, 1);
    EXPECT_EQ(cut->latestChanges, 0);
    project->IncRef(); // the fixture releases its own reference
    app.RemoveProject(project);
    EXPECT_TRUE(app.projectSeen.empty()) << "dropped with the project";
}

TEST_F(CutGridTest, HoverFlagsOverPointerPlaces) {
    Build({2, 1, 1});
    Show();
    Bind();
    ShowColumns(0.0f, 3.0f);
    ASSERT_NE(cut->GetNativeHandle(), nullptr);
    const ViewRect column = cut->ColumnRect(0);
    const int32_t footer = cut->mainViewport.GetContentRect().height - 51;
    int32_t top0 = 0, bottom0 = 0;
    cut->RowSpan(0, top0, bottom0);
    const float z = cut->GridZoom();
    const int32_t cardX = column.x + column.width / 2 + int32_t(CutView::MiconW * z);
    struct {
        const char* name;
        PointI p;
        uint32_t flags;
    } cases[] = {
        {"footer of column 0", {cardX, footer + 5}, HOVER_CLIP | HOVER_GRID},
        {"a card", {cardX, (top0 + bottom0) / 2}, HOVER_ITEM | HOVER_GRID},
        {"past the columns", {cut->ColumnRect(3).x + 5, (top0 + bottom0) / 2}, 0},
    };
    for (const auto& c : cases) {
        Point(c.p.x, c.p.y);
        Thumb_Item* hovered = nullptr;
        cut->GridPass(&hovered, nullptr, nullptr, 0);
        EXPECT_EQ(cut->hoverFlags, c.flags) << c.name;
        EXPECT_EQ(hovered != nullptr, (c.flags & HOVER_ITEM) != 0) << c.name;
    }

    // One outside item carried: the middle of a column inserts a version, its outer eighths a
    // clip at the nearest gap.
    Thumb_Item* outside = Media("outside", 2, 10, 10, 10);
    ASSERT_NE(MouseItems::AddItem(outside), nullptr);
    // The button is up: the grid's own input would drop the item at the first place.
    CutGrid().gridInput = [](CutView*) { return false; };
    const ViewRect second = cut->ColumnRect(1);
    const int32_t rowY = (top0 + bottom0) / 2;
    struct {
        const char* name;
        int32_t x;
        uint32_t flags;
        int32_t insertClip;
    } carrying[] = {
        {"middle of column 1", second.x + second.width / 2, HOVER_ITEM | HOVER_INSERT_VERSION, 1},
        {"left eighth of column 1", second.x + 2, HOVER_ITEM | HOVER_INSERT_CLIP, 1},
        {"right eighth of column 1", second.x + second.width - 3, HOVER_ITEM | HOVER_INSERT_CLIP, 2},
    };
    for (const auto& c : carrying) {
        Point(c.x, rowY);
        cut->GridPass(nullptr, nullptr, nullptr, 0);
        EXPECT_EQ(cut->hoverFlags, c.flags) << c.name;
        EXPECT_EQ(cut->insertClip, c.insertClip) << c.name;
    }
    MouseItems::Clear();

    // A whole clip carried to the right in move mode: the preview closed its gap.
    CarriedItem* clip = MouseItems::AddClip(TrackClipAt(track, 0));
    ASSERT_NE(clip, nullptr);
    clip->clipIndex = 0;
    Point(cut->ColumnRect(2).x + 3, rowY);
    cut->GridPass(nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(cut->hoverFlags, HOVER_CLIP | HOVER_INSERT_CLIP);
    EXPECT_EQ(cut->insertClip, 3);
    MouseItems::Clear();

    // A modal tool open: no hover in the draw pass.
    Point(cardX, rowY);
    modal.open = true;
    SetReviewToolServices(&modal);
    cut->GridPass(nullptr, nullptr, nullptr, 1);
    EXPECT_EQ(cut->hoverFlags, 0u);
    modal.open = false;
    cut->GridPass(nullptr, nullptr, nullptr, 1);
    EXPECT_EQ(cut->hoverFlags, HOVER_ITEM | HOVER_GRID);
    SetReviewToolServices(&tools);
}

TEST_F(CutGridTest, TheDropPreviewMovesCardsOutOfTheWay) {
    Build({3, 2});
    Show();
    Bind();
    ShowColumns(0.0f, 2.0f);
    int32_t top0 = 0, bottom0 = 0;
    cut->RowSpan(0, top0, bottom0);
    const ViewRect second = cut->ColumnRect(1);
    Point(second.x + second.width / 2, (top0 + bottom0) / 2);

    // Version 1 of clip 0 carried in move mode: version 2 takes its row.
    CarriedItem* version = MouseItems::AddItem(cut->slots[0][1]);
    ASSERT_NE(version, nullptr);
    version->clipIndex = 0;
    version->versionIndex = 1;
    cut->GridPass(nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(cut->slots[0][2]->positionY, cut->CardCentre(0, 1).y);
    EXPECT_EQ(cut->slots[0][0]->positionY, cut->CardCentre(0, 0).y);
    // Over the middle of column 1 at row 0, its cards move up one row for the new version.
    EXPECT_EQ(cut->slots[1][0]->positionY, cut->CardCentre(1, 1).y);
    EXPECT_EQ(cut->slots[1][1]->positionY, cut->CardCentre(1, 2).y);
    MouseItems::Clear();
    cut->GridPass(nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(cut->slots[0][2]->positionY, cut->CardCentre(0, 2).y);
    EXPECT_EQ(cut->slots[1][0]->positionY, cut->CardCentre(1, 0).y);
}

TEST_F(CutGridTest, LoadsStayWithinTheBudgetAndFailedLoadsWaitTheirPause) {
    Build({1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    Show();
    ShowColumns(0.0f, 9.0f);
    uint32_t now = 1000;
    int32_t loads = 0;
    int32_t answer = 1;
    CutGrid().tickMs = [&] { return now; };
    CutGrid().loadCard = [&](Thumb_Item*, brelView*, bool* flush) {
        ++loads;
        return answer;
    };
    const int32_t budget = App_Plx::ThumbsPerPass;
    for (int32_t perPass : {9, 1}) {
        App_Plx::ThumbsPerPass = perPass;
        loads = 0;
        cut->GridPass(nullptr, nullptr, nullptr, 1);
        EXPECT_LE(loads, perPass);
        EXPECT_GT(loads, 0);
    }
    App_Plx::ThumbsPerPass = budget;

    // A flush ends the pass's loads.
    CutGrid().loadCard = [&](Thumb_Item*, brelView*, bool* flush) {
        ++loads;
        *flush = true;
        return 1;
    };
    loads = 0;
    cut->GridPass(nullptr, nullptr, nullptr, 1);
    EXPECT_EQ(loads, 1);

    // Answer 2: tried again after 2 to 2.36 s, never sooner.
    Thumb_Item* card = cut->slots[0][0];
    CutGrid().loadCard = [&](Thumb_Item* k, brelView*, bool*) {
        if (k == card) ++loads;
        return k == card ? 2 : 0;
    };
    loads = 0;
    cut->GridPass(nullptr, nullptr, nullptr, 1);
    ASSERT_EQ(loads, 1);
    now += 1999;
    cut->GridPass(nullptr, nullptr, nullptr, 1);
    EXPECT_EQ(loads, 1);
    now += 362;
    cut->GridPass(nullptr, nullptr, nullptr, 1);
    EXPECT_EQ(loads, 2);
}

TEST(CutGridNotes, TheWindowOfLinesAndTheScrollClamp) {
    struct {
        int32_t count, offset;
        int32_t first, last, kept;
    } cases[] = {
        {25, 3, 11, 21, 3},                   // 11 lines ending 3 before the newest
        {25, 0, 14, 24, 0},                   // the newest 11
        {25, 20, 0, 10, 20},                  // would start before the first: the oldest 11
        {25, 99, 0, 10, 25},                  // clamped to the count
        {25, -4, 14, 24, 0}, {8, 5, 0, 7, 5}, // up to 10 lines: all of them
        {11, 0, 0, 10, 0},
    };
    for (const auto& c : cases) {
        int32_t first = -1, last = -1;
        EXPECT_EQ(CutNotesWindow(c.count, c.offset, &first, &last), c.kept) << c.count << "/" << c.offset;
        EXPECT_EQ(first, c.first) << c.count << "/" << c.offset;
        EXPECT_EQ(last, c.last) << c.count << "/" << c.offset;
    }
}

TEST(CutGridIcons, WhichCardsShowTheirMiniIcons) {
    struct {
        const char* mode;
        bool key, hovered, target, shown;
    } cases[] = {
        {"Always", false, false, false, true},
        {"Always", true, false, false, false}, // the key hides them...
        {"Always", true, false, true, true},   // ...but where a popup is open
        {"OnHover", false, false, false, false},
        {"OnHover", false, true, false, true},
        {"OnHover", true, false, false, true}, // the key shows them everywhere
        {"Never", false, true, false, false},
        {"Never", false, false, true, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CutMiconsShown(c.mode, c.key, c.hovered, c.target), c.shown)
            << c.mode << " key " << c.key << " hovered " << c.hovered << " target " << c.target;
}

TEST(CutGridRetry, ThePauseIsTwoToAboutTwoPointThreeSixSecondsForAnyRandValue) {
    EXPECT_EQ(CutRetryPauseMs(0), 2000u);
    EXPECT_EQ(CutRetryPauseMs(32767), 2000u + 32767u * 1000u / 90000u);
    EXPECT_EQ(CutRetryPauseMs(2147483647), CutRetryPauseMs(32767)) << "glibc's RAND_MAX";
    EXPECT_LE(CutRetryPauseMs(12345678), 2365u);
}

// ---- The layout tool over the grid ----

TEST_F(CutGridTest, TheOpenLayoutToolDrawsOverTheGridAndTakesTheInputOverItsPanel) {
    Build({1, 1});
    Show();
    Bind();
    PlayerLayout_Tool* tool = project->Layouts;
    ASSERT_NE(tool, nullptr);
    ASSERT_NE(app.keyHelp, nullptr);
    Window* window = cut->GetNativeHandle();
    ASSERT_NE(window, nullptr);
    InputState* input = window->GetInput();
    const ViewRect rect = cut->mainViewport.GetWindowRect();
    const LayoutToolPanel panel = ComputeLayoutToolPanel(rect.width, rect.height);
    auto pointAt = [&](int32_t x, int32_t y) {
        input->PushEvent(window->GetHandle(), INPUT_POINTER, 0, false, float(x + rect.x), float(y + rect.y));
        while (input->QueueLength() != 0)
            input->ProcessPending();
    };
    auto key = [&](uint64_t code) {
        input->PushEvent(window->GetHandle(), code, 1, false, 0, 0);
        while (input->QueueLength() != 0)
            input->ProcessPending();
        return cut->HandleInput();
    };

    // The view takes keys only while its window has the keyboard focus.
    ASSERT_TRUE(ShowWithFocus(main));
    // Closed: drawing leaves the grid's help page.
    cut->Draw();
    EXPECT_EQ(app.keyHelp->currentContext, 3);
    tool->Open(cut);
    cut->Draw();
    EXPECT_EQ(app.keyHelp->currentContext, kLayoutToolHelpContext) << "the tool drew itself";

    // Outside the panel 'Q' does not reach the tool; over it the tool closes and the grid's help
    // page comes back.
    pointAt(10, 10);
    key('Q');
    EXPECT_TRUE(tool->IsOpen());
    pointAt(panel.mid, panel.separatorY + 5);
    EXPECT_TRUE(tool->IsPointerOverPanel());
    EXPECT_TRUE(key('Q'));
    EXPECT_FALSE(tool->IsOpen());
    EXPECT_EQ(app.keyHelp->currentContext, 3);
    cut->Draw();
    EXPECT_EQ(app.keyHelp->currentContext, 3) << "a closed tool draws nothing";
}
