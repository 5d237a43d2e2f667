// The overview strip over a 400 x 300 pane through the recording device, on a real track of a
// sub's library with fake project services for the clip filter and the playlist's curve: the
// empty track, the re-render rules (structure checksum, busy verdicts, row and playlist), the
// cell colours the filter verdicts give, the marks drawn over the image, and "Jump to time".
#include "tools/tests/ToolTestSupport.h"

#include "graph/GraphHost.h"
#include "graph/NodeKinds.h"
#include "graph/Tracks.h"
#include "tools/OverviewTool.h"
#include "tools/tests/TrackItemsSupport.h"
#include "views/PlayerHost.h"

#include <map>
#include <memory>

using Tool = ReviewToolServices::Tool;

namespace {

// The filter answers a verdict per (clip, version) cell (1, a match, when none is set); the
// playlist's curve is a step curve of its keys.
class OverviewProjects : public TrackProjects {
public:
    void* ClipFilter(PlxProject*) override { return filterOn ? this : nullptr; }
    int32_t FilterMatch(void*, void*, void*, int32_t clip, int32_t version) override {
        auto found = verdicts.find({clip, version});
        return found == verdicts.end() ? 1 : found->second;
    }
    AnimCurve* PlaylistCurve(void* playlist) override {
        auto* curve = new AnimCurve;
        curve->interpolation = AnimCurve::kStep;
        for (const auto& [clip, version] : *static_cast<std::map<int32_t, int32_t>*>(playlist))
            curve->SetKey(clip, float(version));
        return curve;
    }
    bool filterOn = false;
    std::map<std::pair<int32_t, int32_t>, int32_t> verdicts;
};

class SeekingHost : public PlayerHost {
public:
    SeekingHost() { SetPlayerHost(this); }
    ~SeekingHost() override { SetPlayerHost(nullptr); }
    void SeekFrame(int32_t frame, bool tellPanel) override { seeks.push_back(frame); }
    std::vector<int32_t> seeks;
};

// The strip with the cut view's version objects and visible columns, and the player controls,
// given by the test.
class TestOverview : public Overview_Tool {
public:
    void* VersionItem(int32_t clip, int32_t version) override { return this; }
    bool CutVisibleClips(int32_t* first, int32_t* last) override {
        *first = visible[0];
        *last = visible[1];
        return cutShown;
    }
    bool PlayerControlsExist() override { return controls; }
    int32_t visible[2] = {0, 0};
    bool cutShown = false;
    bool controls = true;
};

} // namespace

class OverviewTest : public ToolPaneFixture {
protected:
    void SetUp() override {
        ToolPaneFixture::SetUp();
        SetProjectServices(&projects);
        SetGraphHost(&graphHost);
        sub = std::make_unique<GraphKindsLib>("sub");
        track = GraphAddTrack(sub->lib->GraphAdd("main"), nullptr);
        ASSERT_NE(track, nullptr);
        pane = Show(0, 0, 400, 300);
        ToolSlot& slot = InstalledReviewTools().Slot(Tool::Overview);
        overview = new TestOverview;
        overview->IncRef();
        slot.instance = overview;
    }
    void TearDown() override {
        ResetInstalledTools();
        SetGraphHost(nullptr);
        SetProjectServices(nullptr);
        sub.reset();
        ToolPaneFixture::TearDown();
    }
    // A clip of n versions appended to the track, its in point after the clips before it.
    void AddClip(int32_t versions, int32_t length) {
        testing::internal::CaptureStdout();
        trackItems.AppendClip(track, versions, length);
        testing::internal::GetCapturedStdout();
    }
    std::vector<RecordedOp> Draw() {
        return Drawing(pane, [&] { ReviewTools().ProcessTool(Tool::Overview, pane, 1); });
    }
    // The fills drawn into the cell image (between the target's begin and end).
    static std::vector<FilledRect> CellFills(const std::vector<RecordedOp>& ops) {
        std::vector<RecordedOp> inside;
        bool rendering = false;
        for (const RecordedOp& op : ops) {
            if (op.opcode == 11) rendering = true;
            if (op.opcode == 12) rendering = false;
            if (rendering) inside.push_back(op);
        }
        return FilledRects(inside);
    }

    OverviewProjects projects;
    TrackItems trackItems{projects};
    TrackHost graphHost;
    SeekingHost player;
    std::unique_ptr<GraphKindsLib> sub;
    _TrackM* track = nullptr;
    NavigatingPane* pane = nullptr;
    TestOverview* overview = nullptr;
};

TEST_F(OverviewTest, AnEmptyTrackGivesAnEmptyPanelAndNoReaction) {
    ReviewTools().OpenOverview(pane, nullptr, track);
    Draw();
    EXPECT_EQ(overview->panelLeft, 0);
    EXPECT_EQ(overview->panelRight, 0);
    EXPECT_EQ(overview->panelBottom, 0);
    EXPECT_EQ(overview->sprite, nullptr);
    EXPECT_EQ(overview->renders, 0);
    Press(INPUT_LEFT, 0, 0);
    EXPECT_FALSE(ReviewTools().ProcessTool(Tool::Overview, pane, 0));
    EXPECT_FALSE(overview->dragging);
    EXPECT_TRUE(player.seeks.empty());
}

TEST_F(OverviewTest, RendersAgainOnlyWhenSomethingChanged) {
    AddClip(2, 10);
    AddClip(1, 10);
    AddClip(3, 10);
    ReviewTools().OpenOverview(pane, nullptr, track);
    Draw();
    // C = 3, R = 3: W = 45, left = 200 - 22, bottom = 52; one render.
    EXPECT_EQ(overview->panelLeft, 178);
    EXPECT_EQ(overview->panelTop, 30);
    EXPECT_EQ(overview->panelRight, 223);
    EXPECT_EQ(overview->panelBottom, 52);
    EXPECT_EQ(overview->renders, 1);
    Draw();
    EXPECT_EQ(overview->renders, 1);
    // A new version changes the structure: the next draw renders again.
    AddClip(1, 10);
    testing::internal::CaptureStdout();
    TrackInsertVersion(track, trackItems.items.back().get(), 1, -1);
    testing::internal::GetCapturedStdout();
    Draw();
    EXPECT_EQ(overview->renders, 2);

    // A busy verdict renders again ten draws later, and again while it stays busy.
    projects.filterOn = true;
    projects.verdicts[{0, 1}] = 2;
    ReviewTools().MarkOverviewDirty();
    Draw();
    EXPECT_EQ(overview->renders, 3);
    for (int i = 0; i < 9; ++i)
        Draw();
    EXPECT_EQ(overview->renders, 3);
    Draw();
    EXPECT_EQ(overview->renders, 4);
    projects.verdicts.clear();
    for (int i = 0; i < 10; ++i)
        Draw();
    EXPECT_EQ(overview->renders, 5);
    for (int i = 0; i < 12; ++i)
        Draw();
    EXPECT_EQ(overview->renders, 5);

    // A row change re-renders; with a playlist set, SetRow clears it and re-renders.
    ReviewTools().SetOverviewRow(1, -1, -1);
    Draw();
    EXPECT_EQ(overview->renders, 6);
    std::map<int32_t, int32_t> playlist{{0, 1}};
    ReviewTools().SetOverviewPlaylist(&playlist);
    Draw();
    EXPECT_EQ(overview->renders, 7);
    EXPECT_EQ(overview->currentRow, -1);
    ReviewTools().SetOverviewRow(1, -1, -1);
    EXPECT_EQ(overview->playlist, nullptr);
    Draw();
    EXPECT_EQ(overview->renders, 8);
    // The row is kept within the rows there are.
    ReviewTools().SetOverviewRow(7, -1, -1);
    EXPECT_EQ(overview->currentRow, 2);
}

TEST_F(OverviewTest, CellColoursMarksAndTheirPlaces) {
    AddClip(2, 10);
    AddClip(2, 10);
    projects.filterOn = true;
    projects.verdicts[{0, 0}] = 0; // no match: halved
    projects.verdicts[{1, 1}] = 3; // media missing
    std::map<int32_t, int32_t> playlist{{0, 1}, {1, 0}};
    ReviewTools().OpenOverview(pane, nullptr, track);
    ReviewTools().SetOverviewPlaylist(&playlist);
    overview->hotClip = 1;
    overview->hotVersion = 1;
    overview->cutShown = true;
    overview->visible[0] = 0;
    overview->visible[1] = 1;
    const std::vector<RecordedOp> drawn = Draw();
    // Cells in image pixels: clip j from 5j + 1, row n from 4R - 4n - 3 (R = 2, image 10 x 8).
    const std::vector<FilledRect> cells = CellFills(drawn);
    ASSERT_EQ(cells.size(), 4u);
    const struct {
        float left, top;
        float r, a;
    } expected[] = {
        {1, 5, 0.5f, 0.5f},         // clip 0, version 0: halved white
        {1, 1, 1.0f, 1.0f},         // clip 0, version 1: the playlist's (white by default)
        {6, 5, 1.0f, 1.0f},         // clip 1, version 0
        {6, 1, 191 / 255.0f, 1.0f}, // clip 1, version 1: missing
    };
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(cells[i].left, expected[i].left) << i;
        EXPECT_EQ(cells[i].top, expected[i].top) << i;
        EXPECT_EQ(cells[i].right - cells[i].left, 4) << i;
        EXPECT_EQ(cells[i].bottom - cells[i].top, 3) << i;
        EXPECT_NEAR(cells[i].r, expected[i].r, 0.01) << i;
        EXPECT_NEAR(cells[i].a, expected[i].a, 0.01) << i;
    }
    EXPECT_NEAR(cells[3].g, 0.0, 0.001);
    // Over the image: the panel (left 200 - 20 = 180, bottom 48), the visible band, the hot clip
    // and its hot cell (no current row while a playlist is shown).
    std::vector<FilledRect> marks;
    bool after = false;
    for (const FilledRect& f : FilledRects(drawn)) {
        if (after) marks.push_back(f);
        if (f.left == 180 && f.top == 30) after = true; // the panel's fill comes first
    }
    auto has = [&](float l, float t, float r, float b) {
        for (const FilledRect& f : marks)
            if (f.left == l && f.top == t && f.right == r && f.bottom == b) return true;
        return false;
    };
    EXPECT_TRUE(has(180 + 14, 33, 180 + 5 + 15, 40)) << "visible clips 0 and 1";
    EXPECT_TRUE(has(180 + 5 + 15, 48 - 8 - 3, 180 + 5 + 19, 44)) << "hot clip";
    EXPECT_TRUE(has(180 + 5 + 15, 48 - 4 - 7, 180 + 5 + 19, 48 - 4 - 4)) << "hot cell";
}

TEST_F(OverviewTest, DraggingJumpsToTheClipUnderThePointer) {
    AddClip(1, 10);
    AddClip(1, 20);
    AddClip(1, 30);
    ReviewTools().OpenOverview(pane, nullptr, track);
    Draw();
    // Panel: left 200 - 22 = 178, image from 194, 15 wide; bottom 44.
    const struct {
        float x;
        int32_t frame;
    } cases[] = {
        {150, 0},  // left of the first column: the first clip
        {196, 0},  // (196 - 194) / 15 x 3 + 0.5 = 0.9: clip 0
        {200, 10}, // 1.7: clip 1
        {202, 30}, // 2.1: clip 2
        {390, 30}, // right of the last column: the last clip
    };
    Press(INPUT_LEFT, 190, 40);
    EXPECT_TRUE(ReviewTools().ProcessTool(Tool::Overview, pane, 0));
    EXPECT_TRUE(overview->dragging);
    for (const auto& c : cases) {
        player.seeks.clear();
        Move(c.x, 100); // outside the strip, the button still down
        EXPECT_TRUE(ReviewTools().ProcessTool(Tool::Overview, pane, 0)) << c.x;
        EXPECT_EQ(player.seeks, std::vector<int32_t>{c.frame}) << c.x;
    }
    // Released: the drag ends and nothing is asked any more.
    Release(INPUT_LEFT);
    player.seeks.clear();
    EXPECT_FALSE(ReviewTools().ProcessTool(Tool::Overview, pane, 0));
    EXPECT_FALSE(overview->dragging);
    EXPECT_TRUE(player.seeks.empty());
    // Without player controls a drag seeks nothing.
    overview->controls = false;
    Press(INPUT_LEFT, 190, 40);
    ReviewTools().ProcessTool(Tool::Overview, pane, 0);
    EXPECT_TRUE(ReviewTools().ProcessTool(Tool::Overview, pane, 0));
    EXPECT_TRUE(player.seeks.empty());
}
