// The subs, tracks, clips and versions of a project, the layout forwards, the audio slip and the
// players' colour adjustment.
#include "project/document/tests/ProjectItemsTestSupport.h"

#include "project/ProjectServices.h"
#include "views/layout/PlayerLayout.h"

#include <cmath>
#include <limits>

namespace {

using ProjectSubsTest = ItemsFixture;

} // namespace

// A sub's index counts only the items that pass as subs, not the places in Items: "reel1" is the
// second item added but sub 0. Indexes outside the range give null and are not clamped as they are
// for LUTs.
TEST_F(ProjectSubsTest, SubsAreTheRenderedItemsWithATrack) {
    PlxProject* project = NewProject();
    // First an item without tracks, then one with a track, a plain item and an empty item.
    Thumb_Render* bare = timeline.NewItem(timeline.AddLibrary("bare"), project);
    project->AddItem(bare);
    Thumb_Render* sub = AddSub(project, "reel1");
    auto* plain = new Thumb_Item(project);
    project->AddItem(plain);
    Thumb_Render* empty = timeline.NewItem(timeline.AddLibrary("empty", false), project);
    project->AddItem(empty);

    // Looking through the items prints a warning for the empty one. The capture has to start
    // before the first scan and is ended by fetching the text.
    testing::internal::CaptureStdout();
    EXPECT_EQ(project->SubCount(), 1);
    EXPECT_EQ(project->SubGet(0), sub);
    EXPECT_EQ(project->SubGet(1), nullptr);
    EXPECT_EQ(project->SubGet(-1), nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("WARNING: empty item\n"), std::string::npos) << out;
}

// A null name falls back to "EmptySub", and a space in a given name becomes an underscore, so "my
// reel" is stored as "my_reel".
TEST_F(ProjectSubsTest, SubCreateMakesAnEmptySubWithAUniqueName) {
    PlxProject* project = NewProject();
    Thumb_Item* first = project->SubCreate(nullptr);
    Thumb_Item* second = project->SubCreate(nullptr);
    Thumb_Item* named = project->SubCreate("my reel");
    ASSERT_TRUE(first && second && named);
    EXPECT_STREQ(first->Name(), "EmptySub");
    EXPECT_STREQ(second->Name(), "EmptySub2");
    EXPECT_STREQ(named->Name(), "my_reel");
    EXPECT_EQ(project->Items.size(), 3u);
    EXPECT_EQ(project->SubCount(), 0) << "no track yet";
    // Each has a library of its own named after it, with a "comp" main graph.
    auto* rendered = dynamic_cast<Thumb_Render*>(second);
    ASSERT_NE(rendered, nullptr);
    EXPECT_STREQ(timeline.LibraryName(rendered->library), "EmptySub2");
    EXPECT_STREQ(timeline.GraphName(timeline.MainGraph(rendered->library)), "comp");
    // A track makes it a sub; through the services too.
    EXPECT_NE(Projects().TrackCreate(project, first), nullptr);
    EXPECT_EQ(project->SubGet(0), first);
    void* made = Projects().SubCreate(project);
    ASSERT_NE(made, nullptr);
    // The number is not the lowest free one: with EmptySub, EmptySub2 and my_reel present, the
    // next unnamed sub is EmptySub4 and not EmptySub3.
    EXPECT_EQ(Projects().ItemName(made), "EmptySub4");
}

TEST_F(ProjectSubsTest, DeletingTheLoadedSubLoadsTheFirstRemainingOne) {
    PlxProject* project = NewProject();
    Thumb_Render* a = AddSub(project, "a");
    Thumb_Render* b = AddSub(project, "b");
    Thumb_Render* c = AddSub(project, "c");
    UseCut(true);
    // The cut view holds b, so of the three subs b is the one whose deletion has to load another.
    cut.sub = b;

    // Cleared first, so that the 1 expected below can come only from the deletion.
    project->NeedsSaving = 0;
    project->SubDelete(c);
    EXPECT_TRUE(operations.loadedSubs.empty()) << "another sub leaves the cut view alone";
    EXPECT_EQ(project->NeedsSaving, 1);
    project->SubDelete(b);
    // With c already gone and b deleted, a is the first sub left.
    EXPECT_EQ(operations.loadedSubs, std::vector<Thumb_Item*>{a});
    // Set by hand, so that the last deletion again concerns the loaded sub.
    cut.sub = a;
    project->SubDelete(a);
    // The count stays at the one load made for b: deleting the last sub must not ask for a load of
    // nothing.
    EXPECT_EQ(operations.loadedSubs.size(), 1u) << "no sub left to load";
    EXPECT_TRUE(project->Items.empty());
}

TEST_F(ProjectSubsTest, TracksAreFoundIgnoringCaseAndTheLoadedOnesDeletionLoadsTheFirstSub) {
    PlxProject* project = NewProject();
    Thumb_Render* sub = AddSub(project, "reel");
    auto* plain = new Thumb_Item(project);
    project->AddItem(plain);

    _TrackM* track1 = project->TrackGet(sub, "TRACK1");
    ASSERT_NE(track1, nullptr);
    EXPECT_EQ(FakeTimeline::Of(track1)->name, "Track1");
    // "Track1" is taken, so a 1 is appended and the name becomes "Track11".
    _TrackM* named = project->TrackCreate(sub, "Track1");
    EXPECT_EQ(FakeTimeline::Of(named)->name, "Track11") << "made unique in the graph";
    // An item that does not render has no tracks, so creating and finding give null and deleting
    // gives 0, even when the track passed in exists on another item.
    EXPECT_EQ(project->TrackCreate(plain, "x"), nullptr);
    EXPECT_EQ(project->TrackGet(plain, "Track1"), nullptr);
    EXPECT_EQ(project->TrackDelete(plain, track1), 0);

    // Another track: the timeline's result, nothing loaded.
    UseCut(true);
    cut.sub = sub;
    cut.track = track1;
    EXPECT_EQ(project->TrackDelete(sub, named), timeline.deleteResult);
    EXPECT_TRUE(operations.loadedSubs.empty());
    // The loaded track: the first sub is loaded and its result answered.
    Thumb_Render* other = AddSub(project, "other");
    // "reel" still comes first in the list, but "Track11" went above and "Track1" goes now, so it
    // no longer counts as a sub and "other" is the first one.
    EXPECT_EQ(project->TrackDelete(sub, track1), operations.loadResult);
    EXPECT_EQ(operations.loadedSubs, std::vector<Thumb_Item*>{other}) << "reel lost its only track";
    // With no sub left the answer is 0.
    cut.sub = other;
    cut.track = project->TrackGet(other, "Track1");
    EXPECT_EQ(project->TrackDelete(other, project->TrackGet(other, "Track1")), 0);
    // The last deletion also reached the timeline, although its answer was 0 for want of a sub to
    // load.
    EXPECT_EQ(timeline.deletedTracks, (std::vector<std::string>{"Track11", "Track1", "Track1"}));
}

TEST_F(ProjectSubsTest, InsertsReachTheTimelineAndRebuildTheCutView) {
    PlxProject* project = NewProject();
    Thumb_Render* sub = AddSub(project, "reel");
    Thumb_Render* media = timeline.NewItem(timeline.AddLibrary("plate"), project);
    project->AddItem(media);
    _TrackM* track = project->TrackGet(sub, "Track1");

    // A missing track or media item is turned away before the timeline is asked, which is why the
    // recorded inserts below hold three calls and not five.
    EXPECT_EQ(project->ItemInsert(nullptr, media, -1, true), nullptr);
    EXPECT_EQ(project->VersionInsert(track, nullptr, 0, -1), nullptr);
    EXPECT_NE(project->ItemInsert(track, media, -1, true), nullptr) << "no cut view";
    UseCut(false);
    EXPECT_NE(project->ItemInsert(track, media, 2, false), nullptr);
    EXPECT_NE(project->VersionInsert(track, media, 0, -1), nullptr);
    // The true passed as the last argument of ItemInsert shows up as the closing "v"; the insert
    // made with false has none.
    EXPECT_EQ(timeline.inserts, (std::vector<std::string>{"clip Track1 plate -1 v", "clip Track1 plate 2",
                                                          "version Track1 plate 0 -1"}));
    // Three inserts succeeded, but the first ran before there was a cut view, so two rebuilds are
    // counted.
    EXPECT_EQ(cut.rebuilds, 2) << "an existing cut view, shown or not";
}

TEST_F(ProjectSubsTest, LayoutToolOpensOverTheCutViewElseThePlayerView) {
    PlxProject* project = NewProject();
    PlayerLayout_Tool* tool = project->Layouts;
    ASSERT_NE(tool, nullptr);
    project->OpenLayoutTool();
    EXPECT_EQ(tool->openedOver, nullptr) << "neither view shown";
    // The cut view now exists but is not shown, so the choice falls to the player view. Once both
    // are shown, the cut view wins.
    UseCut(false);
    UsePlayer(true);
    project->OpenLayoutTool();
    EXPECT_EQ(tool->openedOver, &player);
    UseCut(true);
    project->OpenLayoutTool();
    EXPECT_EQ(tool->openedOver, &cut);

    // The forwards and the services.
    PlayerLayout_Layout* wide = project->LayoutCreate("wide");
    EXPECT_EQ(project->LayoutGet("WIDE"), wide);
    EXPECT_EQ(project->LayoutActivate(wide), wide);
    // Two viewers make this layout's count differ from the 0 of the default one, so the counts
    // below tell which layout is active.
    wide->ViewerCreate(nullptr);
    wide->ViewerCreate(nullptr);
    EXPECT_TRUE(Projects().HasLayoutTool(project));
    EXPECT_EQ(Projects().LayoutViewerCount(project), 2);
    // The service is told which view to open over, so the player view is used even though the cut
    // view is shown.
    Projects().OpenLayoutTool(project, &player);
    EXPECT_EQ(tool->openedOver, &player);
    project->LayoutDelete(wide);
    EXPECT_EQ(project->LayoutGet("wide"), nullptr);
    EXPECT_EQ(Projects().LayoutViewerCount(project), 0) << "default is active again";
}

TEST_F(ProjectSubsTest, AudioSlipForOneItemOrEveryEntry) {
    PlxProject* project = NewProject();
    Thumb_Render* a = AddSub(project, "a");
    Thumb_Render* b = AddSub(project, "b");
    // An audio entry is tied to its item by the owner's name, so "a" and "b" must match the subs
    // made above.
    for (const char* owner : {"a", "b"}) {
        project->Audio.push_back(std::make_unique<ProjectAudio>());
        project->Audio.back()->ownerName = owner;
    }
    project->SetAudioSlip(b, 0.25);
    EXPECT_EQ(project->GetAudioSlip(a), 0.0);
    EXPECT_EQ(project->GetAudioSlip(b), 0.25);
    // A null item stands for the whole list when setting and for the first entry when reading.
    project->SetAudioSlip(nullptr, 0.5);
    for (const auto& entry : project->Audio)
        EXPECT_EQ(entry->slip, 0.5) << entry->ownerName;
    EXPECT_EQ(project->GetAudioSlip(nullptr), 0.5) << "the first entry";
    Thumb_Render* silent = AddSub(project, "silent");
    // An item without an audio entry gets none from being set: the 2.0 is dropped and reading
    // gives 0.0.
    project->SetAudioSlip(silent, 2.0);
    EXPECT_EQ(project->GetAudioSlip(silent), 0.0);
}

TEST_F(ProjectSubsTest, ColourAdjustDiffersWhenAnyValueIsUnequalOrNotANumber) {
    PlxProject* project = NewProject();
    float values[13];
    EXPECT_FALSE(project->GetColorAdjust(values));
    float defaults[13];
    // The defaults are written to the caller's array; the call further down shows that this works
    // without a project too.
    ResetColorAdjust(project, defaults);
    EXPECT_EQ(std::vector<float>(defaults, defaults + 13),
              (std::vector<float>{1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1}));
    for (int index = 0; index < 13; ++index) {
        // 0.5 is neither of the default values 0 and 1, so it is a real change at each index. A
        // NaN compares unequal even to itself, so it has to count as a difference whatever the
        // default is.
        for (float changed : {0.5f, std::numeric_limits<float>::quiet_NaN()}) {
            float set[13];
            // Starting from the defaults each time leaves exactly one changed value, so a
            // comparison that skipped an index would fail at that index.
            ResetColorAdjust(nullptr, set);
            set[index] = changed;
            EXPECT_TRUE(project->SetColorAdjust(set)) << index << " " << changed;
            float got[13];
            EXPECT_TRUE(project->GetColorAdjust(got)) << index;
            // An equality test alone would fail for NaN, so two NaNs are accepted as the same
            // value.
            EXPECT_EQ(got[index] == changed || (std::isnan(got[index]) && std::isnan(changed)), true);
        }
    }
    // The result tells whether the values differ from the defaults. The loop left a NaN at index
    // 12, so going back to the defaults also shows that an earlier difference does not stick.
    EXPECT_FALSE(project->SetColorAdjust(defaults));
    EXPECT_FALSE(project->GetColorAdjust(values));
}
