// Player layouts: the naming rule, read-ahead, grid alignment, bounds, the viewer under the
// pointer, copies, the readiness gate on an installed loop clock, the release operations and the
// script class "PlayerLayoutLayout".
#include "views/layout/tests/LayoutTestSupport.h"

#include "media/cache/tests/CacheTestAccess.h"
#include "orvel/base/DocScriptSymbol.h"
#include "script/core/ScriptArgs.h"

#include <cmath>
#include <limits>
#include <map>

// Declared here by hand because the script tests need the class table itself: they look symbols up
// in it by name and compare its address with the one a layout returns from GetScriptInfo.
ScriptInfo& PlayerLayoutLayoutInfo();

namespace {

using LayoutTest = LayoutFixture;

// Copies the names in the order of the viewers vector, so one comparison checks spelling, count
// and creation order together.
std::vector<std::string> ViewerNames(const PlayerLayout_Layout* layout) {
    std::vector<std::string> names;
    for (const auto& viewer : layout->viewers)
        names.push_back(viewer->name);
    return names;
}

// A character outside ASCII letters and digits becomes an underscore, byte by byte, so the two
// UTF-8 bytes of an accented letter give two. An empty wish takes the fallback "view". On a
// collision the number starts at the count of taken names: with view, a and b taken the result is
// view3, and with view, a and VIEW3 taken it moves on to view4, because names collide regardless
// of case.
TEST(LayoutNamingTest, TheRuleKeepsAsciiLettersAndDigitsAndNumbersCollisions) {
    struct Case {
        const char* wanted;
        std::vector<std::string> taken;
        std::string expected;
    };
    const Case cases[] = {
        {"my view", {"view"}, "my_view"},      {"", {"view"}, "view1"},
        {"", {"view", "a", "b"}, "view3"},     {"View", {"view", "a", "b"}, "View3"},
        {"", {"view", "a", "VIEW3"}, "view4"}, {"caf\xc3\xa9", {}, "caf__"},
        {"x-1.2", {"X_1_2"}, "x_1_21"},        {"", {}, "view"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UniqueLayoutName(c.wanted, "view", c.taken), c.expected) << c.wanted;
    // Null and the empty string differ: null gives an empty name even when an empty name is
    // already taken, while an empty string gets the fallback and a number.
    EXPECT_EQ(UniqueLayoutName(nullptr, "view", {""}), "") << "no name: empty, never made unique";
    EXPECT_TRUE(LayoutNamesEqual("View", "vIEW"));
    EXPECT_FALSE(LayoutNamesEqual("caf\xc3\xa9", "CAF\xc3\x89")) << "only ASCII folds";
}

// The default layout gets two null-named viewers, the second layout one viewer from EnsureViewer
// and two from ViewerCreate. The names show that creation through the layout and the tool follows
// the rule that the previous test checks on its own.
TEST_F(LayoutTest, ViewersAndLayoutsAreNamedByTheRule) {
    PlayerLayout_Layout* layout = Default();
    EXPECT_EQ(layout->ViewerCreate(nullptr)->name, "");
    EXPECT_EQ(layout->ViewerCreate(nullptr)->name, "") << "unnamed viewers share the empty name";
    // The layout already has viewers, so EnsureViewer adds none and the count stays at 2.
    layout->EnsureViewer();
    EXPECT_EQ(layout->ViewerCount(), 2);
    PlayerLayout_Layout* other = tool->LayoutCreate("two up");
    other->EnsureViewer();
    other->ViewerCreate("");
    other->ViewerCreate("my view");
    EXPECT_EQ(ViewerNames(other), (std::vector<std::string>{"view", "view1", "my_view"}));
    EXPECT_EQ(other->name, "two_up");
    // The layout's own name counts as taken. Two layouts exist, the default one and this one, so
    // the number starts at 2 and two_up turns into two_up2. A null name, tried next, leaves the
    // name as it is.
    other->SetName("two_up");
    EXPECT_EQ(other->name, "two_up2") << "renaming to its own name gives a numbered name";
    other->SetName(nullptr);
    EXPECT_EQ(other->name, "two_up2");
    EXPECT_EQ(other->FindViewer("MY_VIEW"), other->viewers[2].get());
    EXPECT_EQ(other->IndexOfViewer(other->viewers[2].get()), 2);
    // A viewer of another layout gives 0, the same answer as for the first viewer, so the index
    // cannot be used to test whether a viewer belongs to the layout.
    EXPECT_EQ(other->IndexOfViewer(layout->viewers[0].get()), 0);
    // The six are two viewers in the default layout, the new layout itself and its three viewers.
    // The SetName calls add none.
    EXPECT_EQ(projects.calls.size(), 6u) << "every creation marks the project";
}

// The buffered frames are divided by the number of viewers, halved in stereo mode 3, and kept
// within 4 to 100. For 100 frames, 4 viewers and mode 3 that is 100 / 4 = 25, then 12 after
// integer halving. For 12 frames and 4 viewers the quotient 3 is raised to 4, and 500 frames for
// one viewer are cut to 100. A layout with no viewers gets 4.
TEST_F(LayoutTest, ReadAheadSharesTheBufferedFrames) {
    struct Case {
        int32_t buffered, viewers, stereoMode, expected;
    };
    const Case cases[] = {{12, 1, 0, 12},  {12, 2, 0, 6}, {12, 3, 0, 4}, {12, 4, 0, 4},   {12, 1, 3, 6},
                          {100, 4, 3, 12}, {12, 0, 0, 4}, {12, 0, 3, 4}, {500, 1, 0, 100}};
    for (const Case& c : cases) {
        host.config.bufferedFrames = c.buffered;
        display().stereoMode = c.stereoMode;
        // A fresh layout for each case keeps the viewer count exact, as viewers of an earlier case
        // would otherwise lower the share.
        PlayerLayout_Layout layout(tool);
        for (int i = 0; i < c.viewers; ++i)
            layout.ViewerCreate(nullptr);
        EXPECT_EQ(layout.GetReadAhead(), c.expected)
            << c.buffered << " frames, " << c.viewers << " viewers, stereo " << c.stereoMode;
    }
    // No host configuration: the defaults.
    SetPlayerHost(nullptr);
    display().stereoMode = 0;
    Default()->ViewerCreate(nullptr);
    // With no host the result for a single viewer is 12, so the buffer size falls back on a
    // default instead of on zero.
    EXPECT_EQ(Default()->GetReadAhead(), 12);
}

// The cells are 1280 x 720, the frame size that the fake project reports. In the first case 1300
// lies 20 from 1280 and joins that column; within it the viewer at y 500 comes second and moves to
// (1280, 720). The row count is that of the fullest column, here 2. An empty layout still reports
// one column and one row.
TEST_F(LayoutTest, AlignToGridSortsIntoColumnsAndRows) {
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> start, aligned;
        int32_t columns, rows;
    };
    const Case cases[] = {
        {"1280, 1300 form one column ordered by y",
         {{0, 0}, {1280, 0}, {1300, 500}},
         {{0, 0}, {1280, 0}, {1280, 720}},
         2,
         2},
        {"330 lies outside the tolerance of 320", {{0, 0}, {330, 0}}, {{0, 0}, {1280, 0}}, 2, 1},
        {"within the tolerance: one column", {{0, 0}, {320, 90}}, {{0, 0}, {0, 720}}, 1, 2},
        {"an empty layout", {}, {}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerLayout_Layout* layout = tool->LayoutCreate("grid");
        for (auto [x, y] : c.start)
            layout->ViewerCreate(nullptr)->SetPosition(x, y);
        // Creating the layout and its viewers has already left marks, so the log is emptied to let
        // the check below see what AlignToGrid itself does.
        projects.calls.clear();
        int32_t columns = 0, rows = 0;
        layout->AlignToGrid(&columns, &rows);
        EXPECT_EQ(columns, c.columns);
        EXPECT_EQ(rows, c.rows);
        for (size_t i = 0; i < c.aligned.size(); ++i) {
            int32_t x = 0, y = 0;
            layout->viewers[i]->GetPosition(&x, &y);
            EXPECT_EQ(std::make_pair(x, y), c.aligned[i]) << "viewer " << i;
        }
        EXPECT_TRUE(projects.calls.empty()) << "aligning does not mark the project";
        // Removing the layout keeps the tool from gathering one more layout with each case.
        tool->LayoutDelete(layout);
    }
}

// A viewer's position is its centre: at (0, 0) with a 1280 x 720 frame it spans -640..640 and
// -360..360, and the second one at x 1280 reaches from 640 to 1920. The bounds are the union of
// both.
TEST_F(LayoutTest, BoundsAndLengthOfTheViewers) {
    PlayerLayout_Layout* layout = Default();
    float x0, y0, x1, y1;
    layout->GetBounds(&x0, &y0, &x1, &y1);
    // Without viewers the bounds come back inverted, minimum above maximum. A caller that computes
    // a width or a centre from them has to check for viewers first.
    EXPECT_EQ(std::vector<float>({x0, y0, x1, y1}), std::vector<float>({999999, 999999, -999999, -999999}));
    EXPECT_EQ(layout->GetLength(), 0);
    layout->ViewerCreate("a");
    layout->ViewerCreate("b")->SetPosition(1280, 0);
    layout->GetBounds(&x0, &y0, &x1, &y1);
    EXPECT_EQ(std::vector<float>({x0, y0, x1, y1}), std::vector<float>({-640, -360, 1920, 360}));
    layout->viewers[1]->SetFrameOffset(50);
    // Viewers without a source count as one frame long, and an offset of 50 moves such a viewer
    // without making the layout longer.
    EXPECT_EQ(layout->GetLength(), 1) << "the frame offset cancels out";
}

// Where the two viewers overlap, the one created later wins. Parts are reported for the later
// viewer while the tool is open: 1 at its centre, 2 in its corner box, 0 elsewhere. Pane (210,
// 110) is world (-430, -250), 10 units from the corner at (-440, -260) and still in the box; (211,
// 111) is 11 units away and out of it.
TEST_F(LayoutTest, TheViewerUnderThePointerAndThePartHit) {
    PlayerLayout_Layout* layout = Default();
    layoutViewer* first = layout->ViewerCreate("first");
    layoutViewer* second = layout->ViewerCreate("second");
    second->SetPosition(200, 100);
    // World (x, y) is pane (x + 640, y + 360). The second viewer spans x -440..840, y -260..460.
    struct Case {
        const char* name;
        bool open;
        int32_t x, y;
        layoutViewer* viewer;
        int32_t part;
    };
    const Case cases[] = {
        {"the second's centre, tool open", true, 840, 460, second, 1},
        {"the second's centre, tool closed", false, 840, 460, second, 0},
        {"the second's top-left corner box", true, 210, 110, second, 2},
        {"11 pixels off the corner", true, 211, 111, second, 0},
        {"only under the first: always part 0", true, 150, 150, first, 0},
        {"outside both", true, 1340, 60, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.open)
            tool->Open(&view);
        else
            tool->Close();
        // Starts at a value that is no part, so a hit that failed to write the part would show up
        // as a mismatch.
        int32_t part = -1;
        EXPECT_EQ(layout->ViewerAtPanePoint(c.x, c.y, &part), c.viewer);
        // The part is compared for hits alone; on a miss the test makes no demand on what the
        // output holds.
        if (c.viewer) {
            EXPECT_EQ(part, c.part);
        }
    }
    // The first viewer in the second's centre place is still part 0.
    second->SetPosition(3000, 3000);
    tool->Open(&view);
    int32_t part = -1;
    EXPECT_EQ(layout->ViewerAtPanePoint(840, 460, &part), first);
    EXPECT_EQ(part, 0);
    // Half-open rectangles: x 640 (world) is the first's right edge.
    EXPECT_EQ(layout->ViewerAtPanePoint(1279, 360, nullptr), first);
    EXPECT_EQ(layout->ViewerAtPanePoint(1280, 360, nullptr), nullptr);
    // Without a view bound to a render target nobody is under the pointer; the current viewer is
    // then the first.
    EXPECT_EQ(layout->ViewerAtPointer(&part), nullptr);
    EXPECT_EQ(layout->GetCurrentViewer(), first);
    tool->AttachView(nullptr);
    // Pane (640, 360) is the first viewer's centre, yet it gives nothing: without an attached view
    // a pane point cannot be turned into a world position.
    EXPECT_EQ(layout->ViewerAtPanePoint(640, 360, &part), nullptr);
}

// An index out of range, negative or too large, falls back on the first viewer, and null comes
// back when the layout is empty. With a and b present, index 2 therefore gives a.
TEST_F(LayoutTest, ViewerDeleteKeepsTheLastViewerAndForgetsTheDeletedOne) {
    PlayerLayout_Layout* layout = Default();
    EXPECT_EQ(layout->GetViewer(0), nullptr);
    layoutViewer* a = layout->ViewerCreate("a");
    EXPECT_EQ(layout->GetViewer(7), a);
    EXPECT_EQ(layout->GetViewer(-1), a);
    layoutViewer* b = layout->ViewerCreate("b");
    EXPECT_EQ(layout->GetViewer(1), b);
    EXPECT_EQ(layout->GetViewer(2), a);
    EXPECT_EQ(layout->GetViewer(-1), a);
    // Both fields are plain pointers to b, so the deletion has to clear them or they would point
    // at a destroyed viewer.
    layout->lastCreatedViewer = b;
    layout->sliceViewer = b;
    projects.calls.clear();
    layout->ViewerDelete(b);
    EXPECT_EQ(layout->lastCreatedViewer, nullptr);
    EXPECT_EQ(layout->sliceViewer, nullptr);
    layout->ViewerDelete(a);
    layout->ViewerDelete(nullptr);
    EXPECT_EQ(ViewerNames(layout), std::vector<std::string>{"a"});
    // Three delete calls leave two marks: the refused deletion of the last viewer still counts as
    // one, and the null viewer adds none.
    EXPECT_EQ(projects.calls, (std::vector<std::string>{"mark", "mark"}));
}

// A copied viewer belongs to the new layout and takes name, position, offset and source along.
// Render instances stay behind because each has one owner that destroys it. The slice viewer stays
// behind too, since the pointer refers to a viewer of the source layout, and the copy keeps its
// own name.
TEST_F(LayoutTest, CopyTakesViewersSliceOverlayAndViewButNoSliceViewer) {
    PlayerLayout_Layout* source = tool->LayoutCreate("source");
    layoutViewer* a = source->ViewerCreate("a");
    a->SetPosition(10, 20);
    a->SetFrameOffset(5);
    a->source.libraryName = "reel";
    // The viewer's renders take this instance over; TearDown hands it to the test engine, which
    // deletes it.
    a->renders->main[0] = new RenderInstance;
    source->sliceActive = true;
    source->sliceViewer = a;
    source->sliceCenter[0] = 3;
    source->sliceAngle = 30;
    source->infoOverlay = true;
    source->viewport.SetContentRect({0, 0, 100, 50});
    source->viewport.SetWorldRangeX(-50, 50);
    PlayerLayout_Layout* copy = tool->LayoutCreate("copy");
    copy->CopyFrom(*source);
    ASSERT_EQ(copy->ViewerCount(), 1);
    layoutViewer* c = copy->viewers[0].get();
    EXPECT_EQ(c->name, "a");
    EXPECT_EQ(c->layout, copy);
    EXPECT_EQ(c->GetFrameOffset(), 5);
    EXPECT_EQ(c->source.libraryName, "reel");
    EXPECT_EQ(c->renders->main[0], nullptr);
    EXPECT_EQ(c->position[0], 10);
    EXPECT_TRUE(copy->sliceActive);
    EXPECT_EQ(copy->sliceViewer, nullptr);
    EXPECT_EQ(copy->sliceCenter[0], 3);
    EXPECT_EQ(copy->sliceAngle, 30);
    EXPECT_TRUE(copy->infoOverlay);
    EXPECT_TRUE(copy->HasViewDimensions());
    EXPECT_EQ(copy->name, "copy");
    // The copy has view dimensions because the source's viewport was set above; a layout just
    // created has none.
    EXPECT_FALSE(tool->LayoutCreate("fresh")->HasViewDimensions());
}

// ---- Readiness ----

layoutViewer* RenderingViewer(PlayerLayout_Layout* layout, bool idleAtEnd) {
    layoutViewer* viewer = layout->ViewerCreate(nullptr);
    viewer->renders->main[0] = new RenderInstance;
    // Marks slot 0 as showing the frame asked for. With 0 here the slot test fails and the layout
    // is not ready, as the end of the one second test shows.
    viewer->renders->fresh[0] = 1;
    // False stands for a viewer with loading still to do, which holds the layout back until its
    // time runs out. True lets it finish once FinishPrefetch has moved it to the end of its range.
    viewer->prefetch->idle = idleAtEnd;
    return viewer;
}

// The prefetch of every idle viewer has reached the end of its range.
void FinishPrefetch(PlayerLayout_Layout* layout) {
    // The tests call this after RequestRange, because it copies the range end that the prefetch
    // holds at that moment.
    for (auto& viewer : layout->viewers)
        if (viewer->prefetch->idle) viewer->prefetch->next = viewer->prefetch->last;
}

// The request is made at 100.0 on the test clock. At 100.9 the viewer is still waited for, at
// 101.1 more than a second has passed and the layout turns Ready although the viewer never
// finished. A further request then succeeds at once, but a stale slot still makes IsReady false.
TEST_F(LayoutTest, ReadinessWaitsForTheViewersAtMostOneSecond) {
    PlayerLayout_Layout* layout = Default();
    RenderingViewer(layout, false);
    EXPECT_FALSE(layout->RequestRange(10, 12));
    EXPECT_EQ(layout->state, PlayerLayout_Layout::Preparing);
    clock.seconds += 0.9;
    EXPECT_FALSE(layout->IsReady());
    EXPECT_EQ(layout->state, PlayerLayout_Layout::Preparing);
    clock.seconds += 0.2;
    EXPECT_TRUE(layout->IsReady()) << "after 1 s the layout is ready";
    EXPECT_EQ(layout->state, PlayerLayout_Layout::Ready);
    EXPECT_TRUE(layout->RequestRange(11, 12));
    // The slot test: a present instance whose picture is not the frame asked for.
    layout->viewers[0]->renders->fresh[0] = 0;
    EXPECT_FALSE(layout->IsReady());
}

// Both viewers are asked at 100.0. At 100.5 the quick one has answered (state 2) and the slow one
// is pending (state 1). The second request comes at 100.9 and the check at 101.1, only 0.2 s after
// it but 1.1 s after the slow viewer was first asked, so that viewer is given up on. Restarting
// its timer with each request could postpone readiness without end.
TEST_F(LayoutTest, ASlowViewerIsGivenUpOnAfterItsOwnSecond) {
    PlayerLayout_Layout* layout = Default();
    layoutViewer* quick = RenderingViewer(layout, true);
    layoutViewer* slow = RenderingViewer(layout, false);
    layout->RequestRange(0, 12);
    FinishPrefetch(layout);
    clock.seconds += 0.5;
    EXPECT_FALSE(layout->IsReady());
    EXPECT_EQ(quick->requestState, 2);
    EXPECT_EQ(slow->requestState, 1);
    // The renders are marked: the layout prepares again, the slow viewer's timer keeps running.
    layout->InvalidateRenders();
    EXPECT_EQ(layout->state, PlayerLayout_Layout::Idle);
    clock.seconds += 0.4;
    layout->RequestRange(1, 12);
    clock.seconds += 0.2;
    EXPECT_TRUE(layout->IsReady());
    EXPECT_EQ(slow->requestState, 2);
}

// Both viewers are idle at the end of their ranges, yet three loads in the cache exceed the limit
// of two and hold the layout in Preparing. With one taken out, two remain and the layout is ready,
// without the clock having moved.
TEST_F(LayoutTest, AllIdleViewersWaitWhileTheCacheHoldsMoreThanTwoLoads) {
    TestFileCache cache;
    host.cache = &cache;
    PlayerLayout_Layout* layout = Default();
    RenderingViewer(layout, true);
    RenderingViewer(layout, true);
    const char* names[] = {"S:\\a.0001.dpx", "S:\\a.0002.dpx", "S:\\a.0003.dpx"};
    for (const char* name : names)
        ASSERT_NE(cache.OpenSource(1, name, 0, nullptr, nullptr, nullptr, 0, false, 0, 0), 0u);
    ASSERT_EQ(cache.CountQueuedAndLoading(), 3u);
    layout->RequestRange(0, 6);
    FinishPrefetch(layout);
    EXPECT_FALSE(layout->IsReady());
    EXPECT_EQ(layout->state, PlayerLayout_Layout::Preparing);
    // The list holds plain pointers, so the entry is deleted first and its slot removed after;
    // popping first would lose the pointer.
    delete FileCacheTestAccess::List(cache, CacheList::Queued).back();
    FileCacheTestAccess::List(cache, CacheList::Queued).pop_back();
    EXPECT_TRUE(layout->IsReady());
    // The cache is a local that goes out of scope before TearDown, while the host holds a plain
    // pointer to it, so the pointer is cleared here.
    host.cache = nullptr;
}

TEST_F(LayoutTest, WithoutRenderInstancesTheLayoutIsReadyOnceNotPreparing) {
    PlayerLayout_Layout* layout = Default();
    layout->ViewerCreate(nullptr);
    EXPECT_TRUE(layout->IsReady()) << "idle";
    layout->RequestRange(0, 12);
    // The clock has not moved since the request, so it is the absence of instances and not the
    // timeout that ends the preparation.
    EXPECT_TRUE(layout->IsReady()) << "every viewer counts as answered and idle";
    EXPECT_EQ(layout->state, PlayerLayout_Layout::Ready);
}

// The viewer is created as never idle and the clock stands still, so each request leaves it
// pending and the following release has something to undo. Every operation must bring the layout
// back to Idle, or the next request would continue an old preparation.
TEST_F(LayoutTest, ReleaseOperationsReturnToIdleAndTheToolReleasesInOrder) {
    PlayerLayout_Layout* layout = Default();
    layoutViewer* viewer = RenderingViewer(layout, false);
    viewer->source.libraryName = "reel";
    viewer->renders->main[1] = new RenderInstance;
    // A made-up address used as a marker. It must not be dereferenced; the test checks just that
    // the slot is emptied.
    ShaderProgram* const built = reinterpret_cast<ShaderProgram*>(0x40); // released to no engine
    viewer->renders->shader[0] = viewer->renders->shader[3] = built;
    using Release = void (*)(PlayerLayout_Layout*);
    // The order matters: FreeRenders comes last because it removes the instances whose flags are
    // read after InvalidateRenders.
    const std::pair<const char*, Release> releases[] = {
        {"ResetPrefetch", [](PlayerLayout_Layout* l) { l->ResetPrefetch(); }},
        {"CancelLoads", [](PlayerLayout_Layout* l) { l->CancelLoads(true); }},
        {"StopPrefetch", [](PlayerLayout_Layout* l) { l->StopPrefetch(); }},
        {"InvalidateRenders", [](PlayerLayout_Layout* l) { l->InvalidateRenders(); }},
        {"ReleaseShaders", [](PlayerLayout_Layout* l) { l->ReleaseShaders(); }},
        {"ResetViewers", [](PlayerLayout_Layout* l) { l->ResetViewers(); }},
        {"FreeRenders", [](PlayerLayout_Layout* l) { l->FreeRenders(); }},
    };
    for (auto [name, release] : releases) {
        SCOPED_TRACE(name);
        layout->RequestRange(0, 12);
        EXPECT_EQ(viewer->requestState, 1);
        release(layout);
        EXPECT_EQ(layout->state, PlayerLayout_Layout::Idle);
        if (std::string(name) == "InvalidateRenders") {
            EXPECT_TRUE(viewer->renders->main[0]->dirty && viewer->renders->main[0]->rebuildPending);
            EXPECT_TRUE(viewer->renders->main[1]->rebuildPending);
        }
        if (std::string(name) == "ReleaseShaders") {
            EXPECT_EQ(viewer->renders->shader[3], nullptr);
        }
    }
    EXPECT_EQ(viewer->renders->main[0], nullptr) << "FreeRenders drops the instances";
    EXPECT_EQ(viewer->source.libraryName, "reel") << "ResetViewers keeps the source";

    // Switching the active layout releases every layout.
    PlayerLayout_Layout* other = tool->LayoutCreate("other");
    layout->RequestRange(0, 12);
    // Set by hand, as this layout has no viewers, so the check after the switch sees a real change
    // from Ready to Idle.
    other->state = PlayerLayout_Layout::Ready;
    EXPECT_EQ(tool->LayoutActivate(other), other);
    EXPECT_EQ(layout->state, PlayerLayout_Layout::Idle);
    EXPECT_EQ(other->state, PlayerLayout_Layout::Idle);
    EXPECT_EQ(viewer->requestState, 0);
}

// ---- Script class ----

ScriptVal CallLayout(PlayerLayout_Layout* layout, const char* member, std::vector<ScriptVal> arguments = {},
                     bool set = false) {
    return CallScriptMember(PlayerLayoutLayoutInfo(), layout, member, std::move(arguments), set);
}

TEST_F(LayoutTest, TheScriptClassHasItsMembersWithTheirKindsAndDocumentation) {
    EXPECT_STREQ(PlayerLayoutLayoutInfo().m_Name, "PlayerLayoutLayout");
    const std::map<std::string, uint32_t> flags = {
        {"Name", 0x302},     {"ViewerCreate", 1},   {"ViewerGet", 1},      {"ViewerCount", 1},
        {"ViewerDelete", 1}, {"ViewDimensions", 1}, {"SelectedViewers", 1}};
    for (const auto& [name, expected] : flags) {
        ScriptSymbol* symbol = PlayerLayoutLayoutInfo().FindSymbol(name.c_str(), 0);
        ASSERT_NE(symbol, nullptr) << name;
        // Compares the low 16 bits alone; the documentation flag is tested separately below.
        EXPECT_EQ(symbol->m_Flags & 0xFFFFu, expected) << name;
        // Fatal on purpose: the cast in the next check is valid only for a documented symbol.
        ASSERT_NE(symbol->m_Flags & SSF_DOCUMENTED, 0u) << name;
        EXPECT_NE(static_cast<orvel::DocScriptSymbol*>(symbol)->docTags, nullptr) << name;
    }
    PlayerLayout_Layout* layout = Default();
    EXPECT_EQ(layout->GetScriptInfo(), &PlayerLayoutLayoutInfo());
    EXPECT_EQ(layout->refCount.load(), 1) << "a layout holds its own reference";
}

// Arguments pass through the script call path, so these cases cover what a script may hand in:
// numbers out of range, wrong types and too few values. Renaming by script follows the same naming
// rule as SetName.
TEST_F(LayoutTest, ScriptMembersAndTheirArgumentEdgeCases) {
    PlayerLayout_Layout* layout = tool->LayoutCreate("review");
    EXPECT_STREQ(CallLayout(layout, "Name").ToString(""), "review");
    CallLayout(layout, "Name", {ScriptVal("side by side")}, true);
    EXPECT_EQ(layout->name, "side_by_side");

    projects.calls.clear();
    ScriptVal made = CallLayout(layout, "ViewerCreate", {ScriptVal("left")});
    layoutViewer* left = layout->FindViewer("left");
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(made.ToLocalObject(), left);
    EXPECT_EQ(layout->lastCreatedViewer, left);
    EXPECT_FALSE(projects.calls.empty());
    EXPECT_EQ(CallLayout(layout, "ViewerCount").ToNumber(), 1.0);

    // Deleting the only viewer leaves it and still marks the project.
    projects.calls.clear();
    CallLayout(layout, "ViewerDelete", {ScriptVal(0.0)});
    EXPECT_EQ(layout->ViewerCount(), 1);
    EXPECT_FALSE(projects.calls.empty());

    layoutViewer* right = layout->ViewerCreate("right");
    // Numbers are truncated, 1.9 to 1, and one that fits no viewer, NaN included, picks the first.
    // Casting 1e12 or NaN straight to a 32-bit integer is undefined in C++, so such values need a
    // check before the conversion. Names match regardless of case. An unknown name, a boolean or
    // nil gives no viewer.
    const std::pair<ScriptVal, layoutViewer*> gets[] = {
        {ScriptVal(1.0), right},     {ScriptVal(1.9), right},
        {ScriptVal(-1.0), left},     {ScriptVal(1e12), left},
        {ScriptVal(-1e12), left},    {ScriptVal(std::numeric_limits<double>::quiet_NaN()), left},
        {ScriptVal("RIGHT"), right}, {ScriptVal("missing"), nullptr},
        {ScriptVal(true), nullptr},  {ScriptVal(), nullptr},
    };
    for (const auto& [argument, expected] : gets)
        EXPECT_EQ(CallLayout(layout, "ViewerGet", {argument}).ToLocalObject(), expected);

    // The last created viewer is forgotten when it goes (deleted through the object itself).
    CallLayout(layout, "ViewerCreate", {ScriptVal("third")});
    layoutViewer* third = layout->lastCreatedViewer;
    // The pointer is dead after this call, so the checks that follow look the viewer up by name.
    CallLayout(layout, "ViewerDelete", {ScriptVal(static_cast<ScriptObject*>(third))});
    EXPECT_EQ(layout->lastCreatedViewer, nullptr);
    EXPECT_EQ(layout->FindViewer("third"), nullptr);
    CallLayout(layout, "ViewerDelete", {ScriptVal(1e12)});
    EXPECT_EQ(ViewerNames(layout), std::vector<std::string>{"right"}) << "1e12 picks the first viewer";
    CallLayout(layout, "ViewerDelete", {ScriptVal("none")});
    EXPECT_EQ(layout->ViewerCount(), 1);

    // View dimensions: four numbers, truncated; anything else changes nothing.
    layout->viewport.SetContentRect({0, 0, 400, 200});
    // The order is left, top, right, bottom, and truncation goes towards zero: -200.7 becomes
    // -200, not -201. The range of 400 x 200 has the shape of the content rectangle set above.
    CallLayout(layout, "ViewDimensions",
               {ScriptVal(-200.7), ScriptVal(-100.0), ScriptVal(200.9), ScriptVal(100.0)});
    float l, r, t, b;
    layout->viewport.GetWorldRangeX(l, r);
    layout->viewport.GetWorldRangeY(t, b);
    EXPECT_EQ(std::vector<float>({l, t, r, b}), std::vector<float>({-200, -100, 200, 100}));
    // A numeric string is not converted, and the three-number call below is refused as well.
    // Neither applies the part that was valid, so the range stays whole.
    CallLayout(layout, "ViewDimensions", {ScriptVal(0.0), ScriptVal("5"), ScriptVal(10.0), ScriptVal(20.0)});
    CallLayout(layout, "ViewDimensions", {ScriptVal(0.0), ScriptVal(5.0), ScriptVal(10.0)});
    layout->viewport.GetWorldRangeX(l, r);
    layout->viewport.GetWorldRangeY(t, b);
    EXPECT_EQ(std::vector<float>({l, t, r, b}), std::vector<float>({-200, -100, 200, 100}));
    EXPECT_TRUE(CallLayout(layout, "SelectedViewers").IsNil());
}

} // namespace
