// The cut view on a real pane of the application's main window, with a project built through the
// model: the slot table of cards (reuse by identity, the shown frame, the stamp flag, the renders),
// keeping the view on the grid, the control surface, reloads, loading subs, the carried items, and
// the cards' lifetimes.
#include "views/cut/tests/CutViewFixture.h"

#include "graph/GraphWalk.h"
#include "platform/DateTime.h"
#include "project/document/ProjectList.h"
#include "render/TrackPlaylist.h"
#include "script/util/LiveObjects.h"
#include "settings/ConfigKeys.h"
#include "views/KeyHelp.h"
#include "views/layout/PlayerLayout.h"

#include <cmath>

namespace {

using CutViewTest = CutViewFixture;

std::vector<uint64_t> CardHandles(CutView* cut) {
    std::vector<uint64_t> handles;
    for (auto& list : cut->slots)
        for (Thumb_Render* card : list)
            handles.push_back(LiveHandle(static_cast<Thumb_Item*>(card), Thumb_Item::LiveClassName));
    return handles;
}

bool AllGone(const std::vector<uint64_t>& handles) {
    for (uint64_t handle : handles)
        if (ResolveLiveHandle(handle, Thumb_Item::LiveClassName)) return false;
    return true;
}

} // namespace

// ---- The slot table ----

TEST_F(CutViewTest, RebuildsReuseCardsByIdentityAndGiveBackOnlyWhatWent) {
    Build({2, 3, 1});
    Show();
    ASSERT_EQ(cut->slots.size(), 3u);
    EXPECT_EQ(cut->slots[1].size(), 3u);
    const CutCardCounts before = CutCards();
    const std::vector<Thumb_Render*> first = {cut->slots[0][0], cut->slots[1][0], cut->slots[1][1],
                                              cut->slots[1][2]};
    Rebuild();
    Rebuild();
    EXPECT_EQ(CutCards().made, before.made) << "nothing made";
    EXPECT_EQ(CutCards().givenBack, before.givenBack) << "nothing given back";
    EXPECT_EQ(cut->slots[1][1], first[2]);

    // The kept cards keep their frame, own-change flag and time.
    Thumb_Render* kept = cut->slots[1][0];
    kept->scrubbed = 1;
    kept->touchTime.year = 2001;
    const int32_t keptFrame = kept->currentFrame;
    const uint64_t goneHandle = LiveHandle(static_cast<Thumb_Item*>(first[3]), Thumb_Item::LiveClassName);
    ClipDeleteVersion(TrackClipAt(track, 1), 2);
    Rebuild();
    EXPECT_EQ(CutCards().givenBack, before.givenBack + 1) << "exactly the deleted version's card";
    EXPECT_EQ(CutCards().made, before.made);
    EXPECT_EQ(ResolveLiveHandle(goneHandle, Thumb_Item::LiveClassName), nullptr);
    ASSERT_EQ(cut->slots[1].size(), 2u);
    EXPECT_EQ(cut->slots[1][0], kept);
    EXPECT_EQ(kept->scrubbed, 1);
    EXPECT_EQ(kept->touchTime.year, 2001);
    EXPECT_EQ(kept->currentFrame, keptFrame);
}

TEST_F(CutViewTest, TheShownFrameRule) {
    // (media in, length, userframe, IMPORTEDTHUMBFRAME=) -> shown frame, and whether it is stored.
    struct Case {
        int32_t m, length, user, imported, shown;
        bool write;
    };
    const Case cases[] = {
        {100, 10, 0, 0, 105, true},    // the middle of the range
        {0, 2, 0, 3, 1, true},         // past the end: the last frame
        {100, 10, 0, -1, 109, true},   // from the end: -1 is the last frame
        {100, 10, 0, -30, 100, true},  // before the start: the first
        {100, 10, 104, 0, 103, false}, // a valid choice stays
        {100, 10, 100, 0, 105, true},  // before the in point: replaced
        {100, 10, 111, 0, 105, true},  // at the end: replaced
        {100, 0, 0, 0, 100, true},     // an empty range shows its start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.m << " " << c.length << " " << c.user << " " << c.imported);
        bool write = false;
        EXPECT_EQ(CutShownFrame(c.m, c.length, c.user, c.imported, &write), c.shown);
        EXPECT_EQ(write, c.write);
    }

    // Through the view: a version from media frame 100 on a clip of 10 frames stores 106.
    Build({1});
    _ClipV* version = ClipFindVersion(TrackClipAt(track, 0), 0);
    NodeSetValueAt(version, kClipParamMediaIn, 100.0f);
    app.importedThumbFrame = 0;
    Show();
    EXPECT_EQ(ClipGetRaw(version, "userframe"), 106.0f);
    // A chosen frame stays.
    ClipSetRaw(version, "userframe", 103.0f);
    Rebuild();
    EXPECT_EQ(ClipGetRaw(version, "userframe"), 103.0f);
}

TEST_F(CutViewTest, TheStampFlagStampsEveryCardOnce) {
    Build({1, 2});
    Show();
    for (auto& list : cut->slots)
        for (Thumb_Render* card : list)
            card->touchTime.year = 2001;
    cut->stampItemsOnRebuild = true;
    Rebuild();
    EXPECT_FALSE(cut->stampItemsOnRebuild);
    for (auto& list : cut->slots)
        for (Thumb_Render* card : list) {
            EXPECT_GT(card->touchTime.year, 2001);
            card->touchTime.year = 2001;
        }
    Rebuild();
    for (auto& list : cut->slots)
        for (Thumb_Render* card : list)
            EXPECT_EQ(card->touchTime.year, 2001) << "stamped once";
}

TEST_F(CutViewTest, GapsMakeNoCard) {
    Build({1});
    // A clip without a version, and a version whose media reference was taken away.
    ASSERT_NE(TrackInsertClip(track, nullptr, -1, false), nullptr);
    NodeSetValueAt(TrackClipAt(track, 1), kClipParamIn, 10.0f);
    NodeSetValueAt(TrackClipAt(track, 1), kClipParamOut, 20.0f);
    ASSERT_NE(project->ItemInsert(track, Media("gap", 2, 1, 2, 3), -1, true), nullptr);
    NodeSetValueAt(TrackClipAt(track, 2), kClipParamIn, 20.0f);
    NodeSetValueAt(TrackClipAt(track, 2), kClipParamOut, 30.0f);
    _ClipV* bare = ClipFindVersion(TrackClipAt(track, 2), 0);
    ASSERT_NE(bare, nullptr);
    bare->node->UnlinkSlot(kSlotInput, 0);
    Show();
    size_t cards = 0;
    for (auto& list : cut->slots)
        cards += list.size();
    EXPECT_EQ(cards, 1u);
}

TEST_F(CutViewTest, ReleasingSlotRendersKeepsTheTable) {
    Build({2, 1});
    Show();
    const auto cards = cut->slots;
    cut->ReleaseSlotRenders();
    EXPECT_EQ(cut->slots, cards);
    for (auto& list : cut->slots)
        for (Thumb_Render* card : list)
            EXPECT_EQ(card->renderInstance, nullptr);
}

// ---- Keeping the view on the grid ----

TEST_F(CutViewTest, TheVisibleWidthStaysWithinTheZoomLimits) {
    Build({3});
    Show();
    cut->Activate();
    // Content width 1000: between 10 and 50 world units.
    struct Request {
        const char* name;
        std::function<void()> zoom;
    };
    const Request requests[] = {
        {"zoom in 100", [&] { cut->ZoomAbout(100.0f, 0.0f, 0.0f); }},
        {"zoom out 0.01", [&] { cut->ZoomAbout(0.01f, 0.0f, 0.0f); }},
        {"hub zoom in", [&] { cut->AdjustValue(0x50000 | 515, 99.0f); }},
        {"hub zoom out", [&] { cut->AdjustValue(0x50000 | 515, -0.99f); }},
    };
    for (const Request& request : requests) {
        SCOPED_TRACE(request.name);
        request.zoom();
        EXPECT_GE(VisibleWidth(), 10.0f - 1e-3f);
        EXPECT_LE(VisibleWidth(), 50.0f + 1e-3f);
    }
    // 515 with a delta of -1 or less changes nothing; other ids are taken and do nothing.
    float left, right, low, high;
    cut->mainViewport.GetWorldRangeX(left, right);
    cut->mainViewport.GetWorldRangeY(low, high);
    for (uint32_t id : {515u, 0x50000u | 515u})
        EXPECT_TRUE(cut->AdjustValue(id, -1.0f));
    EXPECT_TRUE(cut->AdjustValue(515, -3.0f));
    EXPECT_TRUE(cut->AdjustValue(999, 1.0f));
    float left2, right2, low2, high2;
    cut->mainViewport.GetWorldRangeX(left2, right2);
    cut->mainViewport.GetWorldRangeY(low2, high2);
    EXPECT_EQ(left2, left);
    EXPECT_EQ(right2, right);
    EXPECT_EQ(low2, low);
    EXPECT_EQ(high2, high);
}

// As at the program's start: the view is shown before its pane has a size, with the canvas at one
// world unit per pixel. Once the pane has its size the view takes its first lay-out (one unit per
// 100 pixels, the cards at their largest), not the widest range the zoom limit allows.
TEST_F(CutViewTest, AViewShownBeforeItsPaneHasASizeIsLaidOutOnceItHasOne) {
    Build({3});
    Show();
    cut->mainViewport.SetWorldRangeX(-500.0f, 500.0f);
    cut->mainViewport.SetWorldRangeY(-300.0f, 300.0f);
    SetContentSize(0, 0);
    cut->Activate();
    SetContentSize(1000, 600);
    cut->OnViewportChanged();
    EXPECT_NEAR(VisibleWidth(), 10.0f, 1e-3f);
    EXPECT_GT(cut->GridZoom(), 0.9f) << "cards large enough for their texts";
    // Later changes keep the zoom they are given.
    cut->ZoomAbout(0.5f, 0.0f, 0.0f);
    cut->OnViewportChanged();
    EXPECT_NEAR(VisibleWidth(), 20.0f, 1e-2f);
}

TEST_F(CutViewTest, ZoomKeepsTheFooterLineAndScrollingStopsAtTheGrid) {
    Build({6, 1});
    Show();
    cut->Activate();
    const int32_t height = cut->mainViewport.GetContentRect().height;
    const float line = cut->ScreenToWorldY(height - 51);
    // The hub zooms about the bottom edge; the line stays where the pixel size changes.
    for (float delta : {-0.3f, 0.5f, -0.2f, 0.1f}) {
        cut->AdjustValue(515, delta);
        EXPECT_NEAR(cut->ScreenToWorldY(height - 51), line, 0.02f) << delta;
    }
    // Down: at most row 0 and its footer (zoomed in fully, so that the grid is higher than the pane).
    cut->ZoomAbout(100.0f, 0.0f, 0.0f);
    cut->PanPixels(0.0f, 5000.0f);
    cut->OnViewportChanged();
    float low, high;
    cut->mainViewport.GetWorldRangeY(low, high);
    EXPECT_NEAR(high, cut->ScreenToWorldDY(1.0f) * 51.0f + 1.62f, 1e-3f);
    // Up: at most the empty row above the highest version (6 versions: row 6).
    cut->PanPixels(0.0f, -50000.0f);
    cut->OnViewportChanged();
    cut->mainViewport.GetWorldRangeY(low, high);
    int32_t top, bottom;
    cut->RowSpan(6, top, bottom);
    EXPECT_NEAR(top, 0, 1);
}

TEST_F(CutViewTest, TheFirstDrawCentresTheClipUnderThePlayer) {
    Build({1, 1, 1, 1, 1, 1, 1, 1});
    Show();
    panel->SetTrack(track);
    panel->Controls().length = 80;
    panel->Controls().SetFrame(55); // clip 5
    cut->hoveredClip = -1;
    cut->recentre = true;
    cut->Draw();
    EXPECT_FALSE(cut->recentre);
    const ViewRect column = cut->ColumnRect(5);
    const int32_t middle = column.x + column.width / 2;
    EXPECT_NEAR(middle, cut->mainViewport.GetContentRect().width / 2, 1);

    // With a hovered clip the player goes to its in point first.
    cut->hoveredClip = 2;
    cut->FollowPlayerClip();
    EXPECT_EQ(panel->Controls().GetFrame(), 20);
    const ViewRect second = cut->ColumnRect(2);
    EXPECT_NEAR(second.x + second.width / 2, cut->mainViewport.GetContentRect().width / 2, 1);
}

// ---- Hub, reloads, subs ----

TEST_F(CutViewTest, ActivationOwnsHubSlotFiveUntilDeactivated) {
    Build({1});
    Show();
    cut->Activate();
    EXPECT_EQ(app.hubMode, 0x7fff0001u);
    EXPECT_EQ(app.hubTargets[5], static_cast<orvel::Object*>(cut));
    EXPECT_EQ(app.keyHelp ? app.keyHelp->currentContext : 3, 3);
    // Another target took the slot: deactivating leaves it alone.
    orvel::Object other;
    app.RegisterHubTarget(5, &other);
    cut->Suspend();
    EXPECT_EQ(app.hubTargets[5], &other);
    app.RegisterHubTarget(5, cut);
    cut->Suspend();
    EXPECT_EQ(app.hubTargets[5], nullptr);
}

TEST_F(CutViewTest, ReloadModes) {
    Build({2});
    Show();
    _trackPlaylist* playlist = project->CreatePlaylist("pl");
    playlist->subName = "Reel";
    playlist->trackName = "Main";
    cut->StartPlayPath(playlist);
    const size_t cards = cut->slots.size();
    cut->Reload(0);
    EXPECT_EQ(cut->slots.size(), cards) << "mode 0 changes nothing";
    EXPECT_STREQ(cut->playPath[2].Text(), "pl");
    testing::internal::CaptureStdout();
    cut->Reload(1);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(cut->slots.empty());
    EXPECT_STREQ(cut->playPath[2].Text(), "") << "mode 1 keeps no play path";

    // Mode 2 points the single viewer of "default" at the owner item and keeps the play path.
    Rebuild();
    cut->StartPlayPath(playlist);
    ASSERT_NE(project->Layouts, nullptr);
    PlayerLayout_Layout* single = project->Layouts->LayoutGet("default");
    ASSERT_NE(single, nullptr);
    if (single->ViewerCount() == 0) single->ViewerCreate("v1");
    ASSERT_EQ(single->ViewerCount(), 1);
    testing::internal::CaptureStdout();
    cut->Reload(2);
    testing::internal::GetCapturedStdout();
    bool isTrack = false;
    EXPECT_EQ(single->GetViewer(0)->GetSourceItem(&isTrack), sub);
    EXPECT_STREQ(cut->playPath[2].Text(), "pl");
}

TEST_F(CutViewTest, LoadingASubWithoutATrackLeavesTheViewEmpty) {
    Build({1});
    Show();
    Thumb_Item* bare = project->SubCreate("Bare");
    ASSERT_NE(bare, nullptr);
    // The sub's track goes: the item has no track.
    _TrackM* only = GetItemTrack(bare);
    if (only) TrackDeleteAll(only);
    cut->mainViewport.SetWorldRangeY(-100.0f, -90.0f);
    testing::internal::CaptureStdout();
    cut->LoadSub(bare);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(cut->graphLibrary, nullptr);
    EXPECT_TRUE(cut->trackStack.empty());
    EXPECT_TRUE(cut->rebuildSlots);
    float low, high;
    cut->mainViewport.GetWorldRangeY(low, high);
    EXPECT_NEAR(high, cut->ScreenToWorldDY(1.0f) * 51.0f + 1.62f, 1e-3f) << "rows still placed";

    testing::internal::CaptureStdout();
    cut->ShowFirstTrack();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: No project loaded in to Cut\n");
}

TEST_F(CutViewTest, AClipAppendedAfterARebuildIsSelectedOnceItsSubIsLoadedAgain) {
    // A slot rebuild of an empty track leaves it selecting no clip anywhere, and appending a clip
    // does not rebuild the track. The player loads its sub through LoadSub (and ShowTrack for a
    // named track) and compiles the track before the view has another pass: the load itself must
    // leave the appended clip selected and the sub's range covering it.
    const auto selected = [](_TrackM* t, double frame) {
        const ParamValue* select = t->FindParam("select");
        return select ? int32_t(std::floor(select->EvaluateAt(frame) + 0.5)) : -2;
    };
    Show();
    _TrackM* other = project->TrackCreate(sub, "Other");
    ASSERT_NE(other, nullptr);
    struct Case {
        const char* load;
        _TrackM* shown;
    };
    for (const Case& c : {Case{"LoadSub", track}, Case{"LoadSub and ShowTrack", other}}) {
        SCOPED_TRACE(c.load);
        testing::internal::CaptureStdout();
        cut->ShowTrack(c.shown);
        cut->BuildSlots(0);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(selected(c.shown, 0.0), -1) << "the empty track was rebuilt";
        Thumb_Item* media = Media(c.shown == track ? "appendMain" : "appendOther", 4, 10, 20, 30);
        ASSERT_NE(project->ItemInsert(c.shown, media, -1, true), nullptr);
        ASSERT_EQ(selected(c.shown, 0.0), -1) << "an append leaves the curve as it was";

        testing::internal::CaptureStdout();
        cut->LoadSub(sub);
        if (c.shown != track) cut->ShowTrack(c.shown);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(selected(c.shown, 0.0), 0);
        EXPECT_EQ(selected(c.shown, 3.0), 0);
        GraphLibB* library = GetNodeLibB(c.shown->node);
        ASSERT_NE(library, nullptr);
        EXPECT_EQ(library->GetStart(), 0);
        EXPECT_EQ(library->GetEnd(), 4);
    }
}

TEST_F(CutViewTest, TheKeyHelpPageHasItsRows) {
    ASSERT_NE(app.keyHelp, nullptr);
    KeyHelpPage* page = app.keyHelp->FindPage(3);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->keys.size(), 44u);
    EXPECT_EQ(page->keys[0], std::string(55, ' ') + "--- Thumb view ---");
    EXPECT_EQ(page->keys[43], "H");
    EXPECT_EQ(page->descriptions[43], "Close this help");
}

// ---- Carried items ----

TEST_F(CutViewTest, CarriedItems) {
    Thumb_Item* a = Media("a", 2, 255, 0, 0);
    Thumb_Item* b = Media("b", 2, 0, 255, 0);
    MouseItems::MarkBatch();
    ASSERT_NE(MouseItems::Add(a), nullptr);
    EXPECT_FALSE(MouseItems::IsBatch());
    EXPECT_EQ(MouseItems::Add(a), nullptr) << "the same item twice";
    EXPECT_NE(MouseItems::Add(b), nullptr);
    EXPECT_EQ(MouseItems::Count(), 2);
    EXPECT_EQ(MouseItems::Get(2), nullptr);
    EXPECT_EQ(MouseItems::Get(-1), nullptr);

    // AddItem and AddClip clear the list first.
    CarriedItem* only = MouseItems::AddItem(b);
    ASSERT_EQ(MouseItems::Count(), 1);
    EXPECT_EQ(MouseItems::Get(0), only);
    Build({1});
    ASSERT_NE(MouseItems::AddClip(TrackClipAt(track, 0)), nullptr);
    EXPECT_EQ(MouseItems::Count(), 1);
    EXPECT_EQ(MouseItems::AddItem(nullptr), nullptr);
    EXPECT_EQ(MouseItems::Count(), 0);
    MouseItems::FreeDeferred();

    // Remove: the record stays readable (and its item alive) until FreeDeferred.
    CarriedItem* record = MouseItems::Add(a);
    ASSERT_NE(record, nullptr);
    const uint64_t handle = LiveHandle(a, Thumb_Item::LiveClassName);
    project->DeleteItem(a); // the project frees its reference at once
    EXPECT_EQ(MouseItems::Count(), 0);
    EXPECT_EQ(record->item, a);
    EXPECT_NE(ResolveLiveHandle(handle, Thumb_Item::LiveClassName), nullptr);
    MouseItems::FreeDeferred();
    EXPECT_EQ(ResolveLiveHandle(handle, Thumb_Item::LiveClassName), nullptr);
    EXPECT_EQ(MouseItems::DeferredCount(), 0);
}

// ---- Lifetimes ----

TEST_F(CutViewTest, UnloadAndShutdownGiveEverythingBack) {
    Build({2, 1});
    GraphLibB* library = GetNodeLibB(track->node);
    ASSERT_NE(library, nullptr);
    const int32_t uses = library->useCount;
    for (bool shutdown : {false, true}) {
        SCOPED_TRACE(shutdown ? "Shutdown" : "Unload");
        Show();
        EXPECT_EQ(library->useCount, uses + 1);
        const std::vector<uint64_t> cards = CardHandles(cut);
        ASSERT_EQ(cards.size(), 3u);
        ASSERT_NE(cut->compScanThread, nullptr) << "building the rows starts the comp scan";
        testing::internal::CaptureStdout();
        if (shutdown)
            cut->Shutdown();
        else
            cut->Unload();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(library->useCount, uses);
        EXPECT_TRUE(AllGone(cards));
        EXPECT_TRUE(cut->slots.empty());
        EXPECT_EQ(cut->compScanThread, nullptr) << "the comp scan stops with the view's content";
        if (shutdown) cut->Init("Cut", app.currentEngine);
    }
}

TEST_F(CutViewTest, CarriedCardsAndProjectSwitchesFreeEveryCardOnce) {
    Build({2, 2});
    for (bool withProject : {true, false}) {
        SCOPED_TRACE(withProject ? "with a project" : "without one");
        Show();
        const std::vector<uint64_t> cards = CardHandles(cut);
        const CutCardCounts before = CutCards();
        Thumb_Render* carried = cut->slots[1][0];
        const uint64_t carriedHandle =
            LiveHandle(static_cast<Thumb_Item*>(carried), Thumb_Item::LiveClassName);
        CarriedItem* record = MouseItems::AddItem(carried);
        ASSERT_NE(record, nullptr);
        app.activeProject = withProject ? project : nullptr;
        testing::internal::CaptureStdout();
        cut->ClearSlots();
        testing::internal::GetCapturedStdout();
        app.activeProject = project;
        EXPECT_EQ(CutCards().givenBack, before.givenBack + int64_t(cards.size()));
        EXPECT_EQ(MouseItems::Count(), 0) << "no carried record left";
        EXPECT_EQ(record->item, carried) << "the record stays readable until FreeDeferred";
        EXPECT_NE(ResolveLiveHandle(carriedHandle, Thumb_Item::LiveClassName), nullptr);
        MouseItems::FreeDeferred();
        EXPECT_TRUE(AllGone(cards));
    }

    // A project switch while the sub is shown.
    Show();
    const std::vector<uint64_t> cards = CardHandles(cut);
    auto* other = new PlxProject(&app, nullptr, engine, "Other");
    made.push_back(other);
    app.projects.push_back(other);
    MouseItems::AddItem(cut->slots[0][1]);
    app.activeProject = other;
    testing::internal::CaptureStdout();
    cut->Reload(1);
    cut->LoadSub(nullptr);
    testing::internal::GetCapturedStdout();
    app.activeProject = project;
    EXPECT_EQ(MouseItems::Count(), 0);
    EXPECT_EQ(MouseItems::DeferredCount(), 0);
    EXPECT_TRUE(AllGone(cards));
}
