// Picking a playlist's play path on the cut view of a focused pane of the main window: starting and
// ending it, choosing versions by a press and drag across a clip's cards with the neighbours kept,
// Esc and Tab, Reset, and Conform run as Lua through the application against the real model and
// undone in one step; then the picking as the display shows it, with the test skin.
#include "views/cut/tests/CutViewFixture.h"
#include "views/cut/tests/CutScreenTestSupport.h"

#include "app/tests/SkinnedWindowFixture.h"
#include "orvel/MouseInfo.h"
#include "orvel/Skin.h"
#include "platform/InputState.h"
#include "platform/Window.h"
#include "project/EditHistory.h"
#include "project/ProjectOperations.h"
#include "project/document/tests/ModelDumpTestSupport.h"
#include "render/TrackPlaylist.h"
#include "script/testing/PixelProbe.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A content listener that counts the project's calls (the loaded sub is noted through them).
intptr_t PlayPathCountCall(void* target, orvel::Object*, uint32_t, int32_t, void*, orvel::TagList*) {
    ++*static_cast<int*>(target);
    return 0;
}

} // namespace

class CutPlayPathTest : public CutViewFixture {
public:
    void SetUp() override {
        CutViewFixture::SetUp();
        if (HasFatalFailure()) return;
        project->ReadOnly = 0;
        app.projectLocking = true;
        CutView::PickArmed = false;
        TruncateUndoHistory(0);
        saved[0] = CutView::MiconW;
        saved[1] = CutView::MiconH;
        MouseInfo::Clear();
        playlist = project->CreatePlaylist("pl");
        playlist->subName = "Reel";
        playlist->trackName = "Main";
    }
    void TearDown() override {
        TruncateUndoHistory(0);
        CutView::MiconW = saved[0];
        CutView::MiconH = saved[1];
        MouseInfo::Clear();
        SetHoverWindow(nullptr);
        if (bound && cut) bound->RemoveView(cut);
        CutViewFixture::TearDown();
    }
    // The view on a target of the focused main window: columns 0 to 4 and rows 0 to 2.
    void Bind() {
        bound = BindGrid();
        ASSERT_TRUE(ShowWithFocus(main));
        CutView::MiconW = 16;
        CutView::MiconH = 16;
        ShowGridColumns(0.0f, 5.0f);
    }
    // One input pass of the normal mode.
    bool Pass() {
        testing::internal::CaptureStdout();
        const bool used = cut->HandleInput();
        console += testing::internal::GetCapturedStdout();
        return used;
    }
    void Point(PointI p) { Push(INPUT_POINTER, 0, p); }
    void Press(PointI p) {
        Point(p);
        Push(INPUT_LEFT, 10, p);
        Pass();
    }
    void Release() {
        Push(INPUT_LEFT, 0, pointer);
        Pass();
    }
    // The version each clip plays, as the cut view rounds the curve.
    std::vector<int> Choices(int clips) {
        std::vector<int> out;
        for (int c = 0; c < clips; ++c)
            out.push_back(int(std::floor(playlist->curve->Evaluate(c) + 0.5f)));
        return out;
    }
    std::string Dump() { return modeldump::SubTracks(sub); }
    // What each version of each clip shows, by the model dump.
    std::vector<std::vector<std::string>> Shows() {
        std::vector<std::vector<std::string>> out;
        std::istringstream lines(Dump());
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("  clip", 0) == 0) out.emplace_back();
            if (line.rfind("    shows ", 0) == 0 && !out.empty()) out.back().push_back(line);
        }
        return out;
    }
    void Conform() {
        testing::internal::CaptureStdout();
        cut->ConformPlayPath(playlist);
        console += testing::internal::GetCapturedStdout();
    }

    _trackPlaylist* playlist = nullptr;
    WinView* bound = nullptr;
    std::string console;
    int32_t saved[2] = {0, 0};
};

TEST_F(CutPlayPathTest, PickingLastsWhileThePlaylistAndTheShownTrackCarryTheNames) {
    Build({1, 1});
    Show();
    int told = 0;
    project->AddContentListener(orvel::Hook{&told, &PlayPathCountCall});
    cut->StartPlayPath(playlist);
    EXPECT_TRUE(cut->IsPlayPathActive());
    EXPECT_EQ(cut->GetPlayPath(), playlist);
    EXPECT_EQ(told, 1) << "the loaded sub is noted";

    // Renamed: the next query ends the picking without a word.
    testing::internal::CaptureStdout();
    project->RenamePlaylist(playlist, "other");
    EXPECT_EQ(cut->GetPlayPath(), nullptr);
    EXPECT_STREQ(cut->playPath[2].Text(), "pl") << "GetPlayPath forgets nothing";
    EXPECT_FALSE(cut->IsPlayPathActive());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(cut->playPath[0].IsEmpty() && cut->playPath[1].IsEmpty() && cut->playPath[2].IsEmpty());

    // A playlist without a track name, another track's, or none starts nothing.
    _trackPlaylist* loose = project->CreatePlaylist("loose");
    loose->subName = "Reel";
    cut->StartPlayPath(loose);
    EXPECT_TRUE(cut->playPath[0].IsEmpty());
    _trackPlaylist* elsewhere = project->CreatePlaylist("elsewhere");
    elsewhere->subName = "Reel";
    elsewhere->trackName = "Other";
    cut->StartPlayPath(elsewhere);
    EXPECT_FALSE(cut->IsPlayPathActive());
    cut->StartPlayPath(playlist);
    cut->StartPlayPath(nullptr);
    EXPECT_TRUE(cut->playPath[2].IsEmpty()) << "a start without a playlist forgets the last one";

    // Ended by the application: forgotten and noted.
    cut->StartPlayPath(playlist);
    told = 0;
    cut->ClearPlayPath();
    EXPECT_FALSE(cut->IsPlayPathActive());
    EXPECT_EQ(told, 1);
}

TEST_F(CutPlayPathTest, ADragAcrossAClipsVersionsMovesItsChoiceAndKeepsTheNeighbours) {
    Build({3, 3, 3, 3});
    Show();
    Bind();
    // The choices 2, 1, 1, 0 from two keys: the clips between follow the line.
    playlist->SetPlayPathKeys({{0, 2}, {3, 0}});
    cut->StartPlayPath(playlist);
    ASSERT_EQ(Choices(4), (std::vector<int>{2, 1, 1, 0}));
    project->NeedsSaving = 0;

    // Over a card the hint says so; a press arms and chooses, the drag follows the pointer.
    Point(CardPoint(2, 0));
    Pass();
    ASSERT_FALSE(MouseInfo::Texts().empty());
    EXPECT_EQ(MouseInfo::Texts()[0], "Select this");
    Press(CardPoint(2, 0));
    EXPECT_TRUE(CutView::PickArmed);
    EXPECT_EQ(Choices(4), (std::vector<int>{2, 1, 0, 0}));
    for (int row : {1, 2}) {
        Point(CardPoint(2, row));
        Pass();
        EXPECT_EQ(Choices(4), (std::vector<int>({2, 1, row, 0}))) << row;
    }
    EXPECT_EQ(project->NeedsSaving, 1) << "the play path is saved with the project";
    EXPECT_TRUE(cut->selection.empty()) << "no grid input while picking";
    Release();
    EXPECT_FALSE(CutView::PickArmed);
    Point(CardPoint(2, 0));
    Pass();
    EXPECT_EQ(Choices(4), (std::vector<int>{2, 1, 2, 0})) << "moving with the button up changes nothing";

    // A press beside the cards arms nothing: dragging onto a card afterwards chooses nothing.
    int32_t top = 0, bottom = 0;
    cut->RowSpan(4, top, bottom);
    Press({CardPoint(1, 0).x, (top + bottom) / 2});
    ASSERT_FALSE(MouseInfo::Texts().empty());
    EXPECT_EQ(MouseInfo::Texts()[0], "Pick play path");
    Point(CardPoint(1, 2));
    Pass();
    Release();
    EXPECT_EQ(Choices(4), (std::vector<int>{2, 1, 2, 0}));
}

TEST_F(CutPlayPathTest, EscAndTabEndPickingAndTheGridTakesTheNextPass) {
    Build({2, 2});
    Show();
    Bind();
    struct {
        uint32_t key;
        bool shift;
        bool ends;
    } cases[] = {{27, false, true}, {9, false, true}, {27, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.key) + (c.shift ? " with Shift" : ""));
        cut->StartPlayPath(playlist);
        Point(CardPoint(0, 0));
        if (c.shift) Key(16, true);
        Key(c.key, true);
        Pass();
        Key(c.key, false);
        if (c.shift) Key(16, false);
        EXPECT_EQ(cut->IsPlayPathActive(), !c.ends);
    }
    cut->ClearPlayPath();
    cut->ClearSelection();
    Press(CardPoint(1, 1));
    Push(INPUT_LEFT, 0, pointer);
    EXPECT_EQ(cut->SelectedSlots(), (std::vector<std::pair<int32_t, int32_t>>{{1, 1}}));
}

TEST_F(CutPlayPathTest, ResetLeavesTheOneKeyAtClipZero) {
    playlist->SetPlayPathKeys({{0, 2}, {3, 1}, {7, 4}});
    project->NeedsSaving = 0;
    cut->ResetPlayPath(playlist);
    EXPECT_EQ(playlist->PlayPathKeys(), (std::vector<_trackPlaylist::PlayPathKey>{{0, 0}}));
    EXPECT_EQ(Choices(9), std::vector<int>(9, 0)) << "every clip follows the key";
    EXPECT_EQ(project->NeedsSaving, 1);
}

TEST_F(CutPlayPathTest, ConformInsertsTheChosenVersionsAsOneUndoableRecord) {
    Build({3, 3, 3});
    Show();
    playlist->SetPlayPathKeys({{0, 0}, {1, 2}, {2, 5}});
    cut->StartPlayPath(playlist);
    const std::string before = Dump();
    const std::vector<std::vector<std::string>> old = Shows();
    project->NeedsSaving = 0;
    cut->rebuildSlots = false;
    Conform();
    ASSERT_EQ(UndoRecords().size(), 1u) << console;
    EXPECT_STREQ(UndoRecords()[0]->name.Text(), "Conform");
    const std::vector<std::vector<std::string>> now = Shows();
    ASSERT_EQ(now.size(), 3u);
    EXPECT_EQ(now[0], old[0]) << "a choice of 0 leaves the clip alone";
    // Clips 1 and 2: their version 2 (5 is past the last) again as version 0, the rest moved up.
    for (size_t c : {1u, 2u}) {
        SCOPED_TRACE(c);
        EXPECT_EQ(now[c], (std::vector<std::string>{old[c][2], old[c][0], old[c][1], old[c][2]}));
        EXPECT_NE(now[c][0].find("c" + std::to_string(c) + "v2"), std::string::npos) << now[c][0];
    }
    EXPECT_FALSE(cut->IsPlayPathActive()) << "Conform ends the picking";
    EXPECT_TRUE(cut->rebuildSlots);
    EXPECT_EQ(project->NeedsSaving, 1);
    testing::internal::CaptureStdout();
    ProjectOps().Undo();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Dump(), before);
}

TEST_F(CutPlayPathTest, ConformLeavesAReadOnlyProjectAndAnotherTracksPlaylistAlone) {
    Build({3, 3});
    Show();
    playlist->SetPlayPathKeys({{0, 2}});
    const std::string before = Dump();
    project->ReadOnly = 1;
    Conform();
    EXPECT_EQ(console, "") << "nothing is said";
    project->ReadOnly = 0;
    _trackPlaylist* elsewhere = project->CreatePlaylist("elsewhere");
    elsewhere->subName = "Reel";
    elsewhere->trackName = "Other";
    elsewhere->SetPlayPathKeys({{0, 2}});
    Conform();
    cut->ConformPlayPath(elsewhere);
    // The first run above was refused; the second conformed "pl", the third nothing.
    EXPECT_EQ(UndoRecords().size(), 1u);
    testing::internal::CaptureStdout();
    ProjectOps().Undo();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Dump(), before);
    const size_t records = UndoRecords().size();
    cut->ConformPlayPath(elsewhere);
    EXPECT_EQ(UndoRecords().size(), records);
    EXPECT_EQ(Dump(), before);
}

// ---- On the screen ----

namespace {

// The skin's colours of the picking (skin items register for the program's life).
orvel::SkinColor s_TestPlayPathHot("View.Cut.Playlist.VersionHotRectColor", 1, 1, 1, 1);
orvel::SkinColor s_TestPlayPathCold("View.Cut.Playlist.VersionColdFillColor", 1, 1, 1, 1);

} // namespace

class CutPlayPathScreenTest : public CutPlayPathTest {
public:
    void SetUp() override {
        CutPlayPathTest::SetUp();
        if (HasFatalFailure()) return;
        skin.Load(main);
        if (HasFatalFailure()) return;
        bound = BindGrid();
        cut->SetClearColor(13, 31, 43);
        cut->UpdateMiconExtents();
        // Cards stay without pictures, so that the picture does not depend on loads.
        CutGrid().loadCard = [](Thumb_Item*, brelView*, bool*) { return 0; };
        CutGrid().tickMs = [] { return uint32_t(100000); };
    }
    void TearDown() override {
        CutGrid() = CutGridHooks();
        skin.Unload();
        CutPlayPathTest::TearDown();
    }
    // The grid and the play path as the normal mode draws them.
    Picture Shown() {
        return CutShownPicture(main, 1000, 600, [this] {
            CutDrawPass(main, cut, [this] {
                cut->GridPass(nullptr, nullptr, nullptr, 1);
                cut->PlayPathPass(1, nullptr);
            });
        });
    }

    TestSkinOnWindow skin;
};

TEST_F(CutPlayPathScreenTest, TheChosenVersionIsOutlinedAndTheOthersVeiled) {
    Build({2, 2});
    Show();
    ShowGridColumns(0.0f, 3.0f);
    // Clip 0 plays version 1, clip 1 version 0.
    playlist->SetPlayPathKeys({{0, 1}, {1, 0}});
    const Picture plain = Shown();
    cut->StartPlayPath(playlist);
    const Picture picked = Shown();

    float hot[4], cold[4];
    s_TestPlayPathHot.GetRGBA(hot);
    s_TestPlayPathCold.GetRGBA(cold);
    ASSERT_FALSE(hot[0] == cold[0] && hot[1] == cold[1] && hot[2] == cold[2]) << "the skin tells them apart";
    const Rgb hotRgb = {int(hot[0] * 255.0f), int(hot[1] * 255.0f), int(hot[2] * 255.0f)};
    const float z = cut->GridZoom();
    struct {
        int32_t clip, row;
        bool chosen;
    } cards[] = {{0, 1, true}, {0, 0, false}, {1, 0, true}, {1, 1, false}};
    for (const auto& c : cards) {
        SCOPED_TRACE(std::to_string(c.clip) + "," + std::to_string(c.row));
        const PointI centre = cut->CardCentre(c.clip, c.row);
        const int32_t left = int32_t(std::floor(float(centre.x) - 96.0f * z + 0.5f)) - 1;
        // The outline's left edge: the hot colour on one of the pixels around it.
        bool outlined = false;
        for (int dx = -1; dx <= 1; ++dx)
            outlined = outlined || Near(picked.At(left + dx, centre.y + 10), hotRgb);
        EXPECT_EQ(outlined, c.chosen);
        // Inside the card: the veil over what the grid drew, or the grid as it was.
        const Rgb under = plain.At(centre.x, centre.y + 10);
        Rgb veiled;
        for (int i = 0; i < 3; ++i)
            veiled[i] =
                int(std::lround(float(int(cold[i] * 255.0f)) * cold[3] + float(under[i]) * (1.0f - cold[3])));
        const Rgb inside = picked.At(centre.x, centre.y + 10);
        EXPECT_TRUE(Near(inside, c.chosen ? under : veiled))
            << inside[0] << "," << inside[1] << "," << inside[2] << " over " << under[0] << "," << under[1]
            << "," << under[2];
    }
}
