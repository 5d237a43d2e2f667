// The track structure: the clip chain, inserting and deleting clips and versions, the rebuild's
// curves and range, the lookups, and the graph's GraphServices answers.
#include "graph/tests/TrackTestSupport.h"

#include "graph/GraphWalk.h"
#include "graph/RenderLib.h"
#include "project/GraphServices.h"
#include "settings/base/SettingsRegistry.h"

#include <string>

namespace {

// Joins with commas, in link order, the names of the nodes feeding input slot 0. A null node, a
// node without that slot and a slot without links all give empty text. Other input slots are not
// looked at, so a test that expects one link checks for the absence of a comma.
std::string TrackTestLinkNames(BaseNode* node) {
    NodeSlot* slot = node ? node->SlotOf(kSlotInput, 0) : nullptr;
    std::string text;
    for (size_t i = 0; slot && i < slot->links.size(); ++i)
        text += (i ? "," : "") + slot->links[i].node->name;
    return text;
}

TEST_F(TrackTest, InsertingDeletingAndRebuildingFollowTheFrameRule) {
    // Into the empty track, then appended.
    TrackFakeItem* a = Item(80);
    // Index -1 appends. On the empty track the clip starts at frame 0, so an item of 80 frames
    // spans [0,80), and the next append starts at 80. Out points are exclusive throughout.
    _ClipM* first = TrackInsertClip(track, a, -1, true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Spans(), "[0,80)");
    TrackInsertClip(track, Item(20), -1, true);
    EXPECT_EQ(Spans(), "[0,80)[80,100)");

    // At index 1: the new clip takes that clip's in point, pushes it, and the rebuild orders them.
    testing::internal::CaptureStdout();
    // The clip at index 1 starts at 80, so the new one gets [80,110) and the old one, 20 frames
    // long, moves by 30 to [110,130).
    _ClipM* middle = TrackInsertClip(track, Item(30), 1, true);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Spans(), "[0,80)[80,110)[110,130)");
    EXPECT_EQ(Clip(1), middle);
    EXPECT_EQ(sub->lib->GetEnd(), 130);
    ASSERT_NE(track->FindParam("select")->curve, nullptr);
    // "select" has one key more than the track has clips: 4 keys for 3 clips here, 5 for 4 below.
    // Before the first clip the curve gives -1, and past the last out point it stays on the last
    // index, so frame 500 gives 2.
    EXPECT_EQ(track->FindParam("select")->curve->keys.size(), 4u);
    EXPECT_EQ(Select(-1), -1);
    EXPECT_EQ(Select(85), 1);
    EXPECT_EQ(Select(500), 2);

    // Index -5 appends.
    TrackInsertClip(track, Item(10), -5, true);
    EXPECT_EQ(Spans(), "[0,80)[80,110)[110,130)[130,140)");
    TrackRebuild(track);
    EXPECT_EQ(track->FindParam("select")->curve->keys.size(), 5u);

    // Deleting moves the later clips up, and "select" has one key less.
    TrackDeleteClip(track, 1);
    // The deleted clip was 30 frames long, so both later clips move back by 30: [110,130) becomes
    // [80,100) and [130,140) becomes [100,110).
    EXPECT_EQ(Spans(), "[0,80)[80,100)[100,110)");
    EXPECT_EQ(track->FindParam("select")->curve->keys.size(), 4u);
    // The count starts at 0 in the fixture, so this one call belongs to the deletion. The
    // insertions and the rebuild before it report no status change.
    EXPECT_EQ(projects.statusCalls, 1);

    // Bad indexes change nothing.
    testing::internal::CaptureStdout();
    TrackDeleteClip(track, -1);
    TrackDeleteClip(nullptr, 0);
    EXPECT_EQ(Spans(), "[0,80)[80,100)[100,110)");
    EXPECT_EQ(TrackClipAt(track, -1), nullptr);
    // The two ends differ: an index past the last clip is clamped to it, while a negative index
    // gives null. A caller can't use a null result to detect an index that is too high.
    EXPECT_EQ(TrackClipAt(track, 99), Clip(2));
    EXPECT_EQ(TrackClipAt(nullptr, 0), nullptr);
    EXPECT_EQ(TrackInsertClip(nullptr, a, -1, true), nullptr);
    EXPECT_EQ(TrackInsertVersion(track, nullptr, 0, -1), nullptr);
    EXPECT_EQ(TrackInsertVersion(track, a, -1, -1), nullptr);
    testing::internal::GetCapturedStdout();

    // Two clips with one in point: only the first found stays linked.
    NodeSetValueAt(Clip(2), kClipParamIn, 80.0f);
    testing::internal::CaptureStdout();
    // The clips at indexes 1 and 2 now both start at 80. The rebuild warns about the clash and the
    // track goes from three linked clips to two, so in points have to be distinct before a
    // rebuild.
    TrackRebuild(track);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("WARNING: clip already found\n"), std::string::npos) << log;
    EXPECT_EQ(TrackClipCount(track), 2);
}

TEST_F(TrackTest, StillsGetTheEffectiveFrameHold) {
    DefineSettings();
    SetSettingInt(0, "FRAMEHOLD", 50);
    SetSettingInt(2, "FRAMEHOLD", 12);
    // An item one frame long counts as a still, so its clip takes the FRAMEHOLD value as its
    // length instead of 1. Layer 2 wins over layer 0 while it holds an override.
    TrackInsertClip(track, Item(1), -1, true);
    EXPECT_EQ(ClipGetLength(Clip(0)), 12) << "the project layer overrides";
    ClearSettingOverride(2, "FRAMEHOLD");
    TrackInsertClip(track, Item(1), -1, true);
    EXPECT_EQ(ClipGetLength(Clip(1)), 50) << "the master value";
    // No layer gives a value: the master entry holds none.
    SetSettingInt(0, "FRAMEHOLD", 0)->set = false;
    // Clearing the set flag leaves the entry in place but without a value. The insertion must
    // still work then, and the clip gets length 0, neither the item's 1 frame nor the earlier 50.
    TrackInsertClip(track, Item(1), -1, true);
    EXPECT_EQ(ClipGetLength(Clip(2)), 0) << "no layer gives a value";
    // Settings are reached through free functions and the fixture's TearDown does not reset them,
    // so the test puts the master value back itself.
    SetSettingInt(0, "FRAMEHOLD", 50);
}

TEST_F(TrackTest, TheRebuildsCurvesAndRanges) {
    // An empty track.
    TrackRebuild(track);
    // With no clips both curves must answer -1 at negative, zero and very large times alike, so a
    // reader can evaluate them without first asking for the clip count.
    for (double t : {-10.0, 0.0, 5.0, 1e6}) {
        EXPECT_EQ(Select(t), -1) << t;
        EXPECT_EQ(SelectDissolve(t), -1) << t;
    }
    EXPECT_EQ(sub->lib->GetStart(), 0);
    EXPECT_EQ(sub->lib->GetEnd(), 0);

    // Lengths 20 and 30 from frame 10: the length counts the first in point, the rebuild does not.
    TrackInsertClip(track, Item(20), -1, true);
    TrackInsertClip(track, Item(30), -1, true);
    // Shifting from index 0 by 10 moves both clips and keeps their lengths: [0,20)[20,50) becomes
    // [10,30)[30,60).
    TrackShiftClips(track, 0, 10);
    EXPECT_EQ(Spans(), "[10,30)[30,60)");
    // The computed length is 10 + 20 + 30 = 60, with the empty frames before the first clip
    // included. The rebuild below sets the library's end to 20 + 30 = 50, so the two values agree
    // only when the first clip starts at 0.
    EXPECT_EQ(TrackComputeLength(track), 60);
    EXPECT_EQ(sub->lib->GetEnd(), 60);
    TrackRebuild(track);
    EXPECT_EQ(sub->lib->GetEnd(), 50);
    EXPECT_EQ(TrackComputeLength(nullptr), 0);
}

TEST_F(TrackTest, DissolveCurvesMatchTheHandWorkedTable) {
    // A [0,30) end 5; B [30,60) front 4; C [60,90) front 6, end 3.
    for (int i = 0; i < 3; ++i)
        TrackInsertClip(track, Item(30), -1, true);
    // Dissolve lengths are written straight to the clips, and the curves are read only after the
    // TrackRebuild that follows these four writes.
    ClipSetRaw(Clip(0), "dissEnd", 5);
    ClipSetRaw(Clip(1), "dissFront", 4);
    ClipSetRaw(Clip(2), "dissFront", 6);
    ClipSetRaw(Clip(2), "dissEnd", 3);
    TrackRebuild(track);
    // The loop starts 3 frames before the first clip and runs 5 past the last out point at 90, so
    // both open ends of the curves are covered.
    for (int t = -3; t <= 95; ++t) {
        const int select = t < 0 ? -1 : t < 30 ? 0 : t < 60 ? 1 : 2;
        // "selectDissolve" holds the index of the other clip in a dissolve, or -1 when there is
        // none. A's end of 5 covers the frames 30 - 5 = 25 to 29, and B's front of 4 covers 30 to
        // 33. C's end of 3 would cover 87 to 89 but has no partner.
        int dissolve = -1;
        if (t >= 25 && t <= 29) dissolve = 1; // A's end into B
        if (t >= 30 && t <= 33) dissolve = 0; // B's front from A
        if (t >= 60 && t <= 65) dissolve = 1; // C's front from B; C's end dissolves into no clip
        EXPECT_EQ(Select(t), select) << t;
        EXPECT_EQ(SelectDissolve(t), dissolve) << t;
    }

    // A front dissolve of 5 at 100 after a clip without end dissolve.
    TrackInsertClip(track, Item(10), -1, true);
    TrackInsertClip(track, Item(10), -1, true);
    // C is about to be followed by another clip, which would give its end dissolve a partner.
    // Setting it to 0 leaves the front dissolve of the last clip as the one under test here.
    ClipSetRaw(Clip(2), "dissEnd", 0);
    ClipSetRaw(Clip(4), "dissFront", 5);
    TrackRebuild(track);
    EXPECT_EQ(In(Clip(4)), 100);
    // The clip at index 3 spans [90,100) and has no end dissolve, so its last frame shows none.
    // The 5 frames from 100 to 104 then name index 3, the clip being left, and 105 is back to -1.
    EXPECT_EQ(SelectDissolve(99), -1);
    for (int t = 100; t <= 104; ++t)
        EXPECT_EQ(SelectDissolve(t), 3) << t;
    EXPECT_EQ(SelectDissolve(105), -1);
}

// Walks the chain from the output end inwards: the track links to a ClipM, that to a TrackV stack,
// the stack to a ClipV, and that to a reference node standing for the item's main graph. The
// lookups, a second version and both kinds of deletion are then checked on the same chain.
TEST_F(TrackTest, TheChainNodeByNode) {
    TrackFakeItem* item = Item(40);
    _ClipM* clip = TrackInsertClip(track, item, -1, true);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->node->kind, "ClipM");
    EXPECT_EQ(TrackTestLinkNames(track->node), clip->node->name);
    BaseNode* stack = main->FindNode("vers1");
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->kind, "TrackV");
    EXPECT_EQ(TrackTestLinkNames(clip->node), "vers1");
    // The next line uses the joined text as a single node name, which works only while the stack
    // has one link.
    ASSERT_EQ(TrackTestLinkNames(stack).find(','), std::string::npos);
    BaseNode* version = main->FindNode(TrackTestLinkNames(stack));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->kind, "ClipV");
    EXPECT_EQ(TrackTestLinkNames(version), "lib1");
    BaseNode* ref = main->FindNode("lib1");
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->refGraph, item->library->mainGraph);
    // The track feeds the graph's output.
    BaseNode* io = main->FindNode("out1");
    ASSERT_NE(io, nullptr);
    EXPECT_NE(GraphTestLinks(io).find(track->node->name), std::string::npos) << GraphTestLinks(io);

    // Lookups along the chain.
    auto* clipV = dynamic_cast<_ClipV*>(version->renderNode);
    // These lookups start from the version and go both ways: towards the output for its clip and
    // track, and towards the media for the reference node and the loader in the item's own
    // library.
    EXPECT_EQ(GetNodeTrack(clipV), track);
    EXPECT_EQ(GetVersionClip(clipV), clip);
    EXPECT_EQ(GetSourceNode(version), ref);
    EXPECT_EQ(GetNodeLoader(clipV), GetGraphLoader(item->library->mainGraph));
    EXPECT_NE(GetNodeLoader(clipV), nullptr);
    EXPECT_EQ(ClipGetVersionItem(clip, 0), item);
    EXPECT_EQ(GetVersionItem(TrackProjects::Project(), track, 0, 0), item);
    // TrackProjects finds an item by comparing libraries with those that Item() registered. The
    // sub's library is never added to that list, so the clip's own item is null while its
    // version's item is found.
    EXPECT_EQ(GetClipItem(clip, 0), nullptr) << "the sub is no item of the project";
    int32_t range[2] = {-1, -1};
    // The clip has a single version, yet asking with 7 still gives the end of that version, 40.
    ClipGetVersionRange(range, clip, 7);
    EXPECT_EQ(range[1], 40);
    EXPECT_EQ(ItemLength(item), 40);

    // A second version at 0: the new one comes first, numbered 0, 1.
    TrackFakeItem* second = Item(25);
    // The third argument picks the clip and the fourth the position in its stack, where -1
    // appends. Position 0 puts the new version ahead of the old one, whose number goes from 0 to
    // 1.
    _ClipV* inserted = TrackInsertVersion(track, second, 0, 0);
    ASSERT_NE(inserted, nullptr);
    EXPECT_EQ(TrackTestLinkNames(stack), inserted->node->name + "," + version->name);
    EXPECT_EQ(TrackTestLinkNames(inserted->node), "lib2");
    EXPECT_EQ(NodeGetValueAt(inserted, kClipParamVersion), 0.0f);
    EXPECT_EQ(NodeGetValueAt(clipV, kClipParamVersion), 1.0f);
    // ClipFindVersion wants an exact number and gives null for 5. ClipGetVersion clamps instead: 5
    // gives the last version and -3 the first. Code that must notice a missing version needs the
    // former.
    EXPECT_EQ(ClipFindVersion(clip, 1), clipV);
    EXPECT_EQ(ClipFindVersion(clip, 5), nullptr);
    EXPECT_EQ(ClipGetVersion(clip, 5), clipV) << "the last in link order";
    EXPECT_EQ(ClipGetVersion(clip, -3), inserted);
    int32_t clipIndex = -1, position = -1;
    EXPECT_EQ(LocateVersion(clipV, &clipIndex, &position), track);
    EXPECT_EQ(clipIndex, 0);
    EXPECT_EQ(position, 1);

    // Deleting version 0 takes its reference node; the other is renumbered.
    ClipDeleteVersion(clip, 0);
    EXPECT_EQ(main->FindNode("lib2"), nullptr);
    EXPECT_EQ(main->FindNode(inserted->node->name), nullptr);
    // Version numbers stay without gaps after a deletion, so the remaining version drops from 1
    // back to 0.
    EXPECT_EQ(NodeGetValueAt(clipV, kClipParamVersion), 0.0f);
    EXPECT_EQ(projects.statusCalls, 1);
    EXPECT_EQ(host.marks, 1);
    // Numbers with no version behind them must not report a status change, so the count below
    // stays at 1.
    ClipDeleteVersion(clip, 5);
    ClipDeleteVersion(clip, -1);
    EXPECT_EQ(projects.statusCalls, 1);

    // Deleting the clip takes every node upstream of it.
    const std::string versionName = version->name;
    TrackDeleteClip(track, 0);
    for (const std::string& name : {clip->node->name, std::string("vers1"), versionName, std::string("lib1")})
        EXPECT_EQ(main->FindNode(name), nullptr) << name;
    EXPECT_EQ(projects.statusCalls, 2);
    EXPECT_EQ(TrackClipCount(track), 0);
    EXPECT_EQ(GraphTestCheck(sub->lib->graphLib.get()), "");
}

TEST_F(TrackTest, VersionStacksDropForeignLinksAndMakeRoom) {
    _ClipM* clip = TrackInsertClip(track, Item(10), -1, true);
    _TrackV* stack = GetClipVersionTrack(clip);
    ASSERT_NE(stack, nullptr);
    TrackInsertVersion(track, Item(10), 0, -1);
    TrackInsertVersion(track, Item(10), 0, -1);
    EXPECT_EQ(ClipVersionCount(clip), 3);
    BaseNode* loose = main->CreateNode("Cache", nullptr);
    ASSERT_TRUE(main->Connect(SlotRef{loose, kSlotOutput, 0, 0}, SlotRef{stack->node, kSlotInput, 0, 0}));
    testing::internal::CaptureStdout();
    // Making room at 1 raises the numbers from 1 upwards by one, so 0, 1, 2 becomes 0, 2, 3 and
    // number 1 is free for a new version. On the way the Cache node's link, which is no version,
    // is dropped, leaving a count of 3.
    VersionTrackMakeRoom(stack, 1);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("ERROR: version track has incorrect link, removing\n"), std::string::npos) << log;
    EXPECT_EQ(VersionTrackCount(stack), 3);
    std::string numbers;
    int32_t cursor = 0;
    // The cursor has to start at 0. Each call moves it on, and null ends the walk.
    while (_ClipV* version = VersionTrackNextVersion(stack, &cursor))
        numbers += std::to_string(int32_t(NodeGetValueAt(version, kClipParamVersion)));
    EXPECT_EQ(numbers, "023");
    EXPECT_EQ(TrackMaxVersionCount(track), 3);
}

// The stack asked for is kept from one question to the next, and follows the links as they change.
TEST_F(TrackTest, AClipsStackFollowsItsLinks) {
    _ClipM* first = TrackInsertClip(track, Item(10), -1, true);
    _ClipM* second = TrackInsertClip(track, Item(10), -1, true);
    _TrackV* own = GetClipVersionTrack(first);
    _TrackV* other = GetClipVersionTrack(second);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(own, other);
    // Asking twice with unchanged links must give the same stack. The steps below then change the
    // links, so a remembered answer that is not checked against them would fail.
    EXPECT_EQ(GetClipVersionTrack(first), own);
    // The input holding the stack is searched for instead of assumed, with UINT32_MAX meaning not
    // found. The same index is used later to link the other stack in its place.
    uint32_t input = UINT32_MAX;
    for (const NodeSlot& slot : first->node->slots)
        if (slot.kind == kSlotInput)
            for (const SlotRef& link : slot.links)
                if (link.node == own->node) input = slot.index;
    ASSERT_NE(input, UINT32_MAX);
    first->node->UnlinkSlot(kSlotInput, input);
    // With the link gone the answer must be null, even though the old stack node still exists in
    // the graph.
    EXPECT_EQ(GetClipVersionTrack(first), nullptr);
    ASSERT_TRUE(
        main->Connect(SlotRef{other->node, kSlotOutput, 0, 0}, SlotRef{first->node, kSlotInput, input, 0}));
    EXPECT_EQ(GetClipVersionTrack(first), other);
}

TEST_F(TrackTest, MediaFramesAndLoaders) {
    TrackFakeItem* item = Item(200);
    _ClipM* clip = TrackInsertClip(track, item, -1, true);
    ClipSetRaw(clip, "inPoint", 100);
    _ClipV* version = ClipFindVersion(clip, 0);
    ClipSetRaw(version, "mediaIn", 7);
    // The frame is counted from the clip's in point and the media in point is added: 120 - 100 + 7
    // = 27. The last argument, false here, leaves the rates out.
    EXPECT_EQ(GlobalFrameToMediaFrame(nullptr, track, clip, 0, 120, false), 27);
    GetGraphLoader(item->library->mainGraph)->FindParam("speed")->SetFloat(12.0f);
    // With true the sum is scaled by loader speed over project rate: 27 * 12 / 24 = 13.5, which
    // comes out as 14. Scaling happens after the media in point is added; the other order would
    // give 20 / 2 + 7 = 17.
    EXPECT_EQ(GlobalFrameToMediaFrame(nullptr, track, clip, 0, 120, true), 14);
    EXPECT_EQ(GlobalFrameToMediaFrame(nullptr, track, clip, 3, 120, false), 0) << "no such version";
    // A rate of 0 and frames far out stay in range.
    projects.fps = 0.0;
    // Dividing by a project rate of 0 gives infinity for a positive frame, which is clamped to
    // INT32_MAX. Frame 93 gives 93 - 100 + 7 = 0, and 0 / 0 is not a number, which has to become
    // 0.
    EXPECT_EQ(GlobalFrameToMediaFrame(nullptr, track, clip, 0, 120, true), INT32_MAX);
    EXPECT_EQ(GlobalFrameToMediaFrame(nullptr, track, clip, 0, 100 - 7, true), 0);
    projects.fps = 1e-30;
    // INT32_MIN less the in point of 100 already lies below the 32-bit range, and the tiny rate
    // enlarges it further. The result is held at INT32_MIN.
    EXPECT_EQ(GlobalFrameToMediaFrame(nullptr, track, clip, 0, INT32_MIN, true), INT32_MIN);

    // The three routes to an item's loader.
    _Loader* loader = GetGraphLoader(item->library->mainGraph);
    EXPECT_EQ(GetItemLoader(item), loader) << "its own library";
    TrackFakeItem viewed;
    viewed.node = version->node;
    EXPECT_EQ(GetItemLoader(&viewed), loader) << "through the media node's inputs";
    // This item has no library and its stored range is 0 to 0, so the 200 must come from the media
    // reached through its node.
    EXPECT_EQ(ItemLength(&viewed), 200);
    TrackFakeItem stored;
    stored.start = 5;
    stored.end = 9;
    EXPECT_EQ(GetItemLoader(&stored), nullptr);
    EXPECT_EQ(GetObjectLoader(&stored), nullptr);
    // With neither a library nor a node only the stored range is left: 9 - 5 = 4.
    EXPECT_EQ(ItemLength(&stored), 4);

    // A version whose media graph has no loader.
    TrackFakeItem* bare = Item(10, "bare");
    // The loader is removed before the item is inserted, so version 1 points to a graph without
    // one. That case warns and answers false, whereas version 0 has a loader and is false for lack
    // of references.
    bare->library->mainGraph->RemoveNode(bare->library->mainGraph->FindNode("Loader1"));
    TrackInsertVersion(track, bare, 0, -1);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ClipVersionHasRef(track, 0, 1));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("WARNING: no loaders in graph\n"), std::string::npos) << log;
    EXPECT_FALSE(ClipVersionHasRef(track, 0, 0)) << "the loader has no references yet";
    EXPECT_FALSE(ClipVersionHasRef(track, -1, 0));
    TrackDeleteAll(track);
}

TEST_F(TrackTest, DeletingAllEndsAtALinkThatIsNoClip) {
    TrackInsertClip(track, Item(10), -1, true);
    TrackInsertClip(track, Item(10), -1, true);
    BaseNode* loose = main->CreateNode("Cache", nullptr);
    ASSERT_TRUE(main->Connect(SlotRef{loose, kSlotOutput, 0, 0}, SlotRef{track->node, kSlotInput, 0, 0}));
    // The name is copied first because TrackDeleteAll removes the track's node as well as its
    // clips. TearDown does not use the fixture's track pointer, so the test may end with the track
    // gone.
    const std::string trackName = track->node->name;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(TrackDeleteAll(track));
    const std::string out = testing::internal::GetCapturedStdout();
    // The output is compared whole, so the Cache link ends the deletion without any message of its
    // own.
    EXPECT_EQ(out, "Deleting slots.\n");
    EXPECT_EQ(main->FindNode(trackName), nullptr);
    EXPECT_FALSE(TrackDeleteAll(nullptr));
    EXPECT_EQ(GraphTestCheck(sub->lib->graphLib.get()), "");
}

TEST_F(TrackTest, TracksOfAGraph) {
    _TrackM* named = GraphAddTrack(main, "Track A");
    ASSERT_NE(named, nullptr);
    // A space is not kept in a node name but becomes an underscore. The next request for "Track_A"
    // therefore collides with this track and gets a 1 appended.
    EXPECT_EQ(named->node->name, "Track_A");
    _TrackM* again = GraphAddTrack(main, "Track_A");
    EXPECT_EQ(again->node->name, "Track_A1");
    // The lookup ignores case, as "track_a1" finds Track_A1.
    EXPECT_EQ(GraphTrackByName(main, "track_a1"), again);
    EXPECT_EQ(GraphTrackByName(main, "nope"), nullptr);
    EXPECT_EQ(GraphTrackAt(main, 0), named) << "name order: Track_A before TrackM1";
    EXPECT_EQ(GraphTrackAt(main, 2), track);
    int32_t cursor = 0;
    int count = 0;
    while (GraphNextTrack(main, &cursor))
        ++count;
    EXPECT_EQ(count, 3);
    EXPECT_EQ(GraphTrackAt(nullptr, 0), nullptr);
    EXPECT_EQ(GraphAddTrack(nullptr, "x"), nullptr);

    // A name taken again gets the first free number; one of the full 255 characters is cut to
    // make room for it rather than numbered past the limit (or tried without end).
    EXPECT_EQ(GraphAddTrack(main, "Track_A")->node->name, "Track_A2");
    const std::string longest(255, 'L');
    EXPECT_EQ(GraphAddTrack(main, longest.c_str())->node->name, longest);
    // The cut leaves 245 characters, so up to ten digits fit within the limit of 255. The number
    // restarts at 1 for the shortened name and goes to 2 on the next request.
    EXPECT_EQ(GraphAddTrack(main, longest.c_str())->node->name, longest.substr(0, 245) + "1");
    EXPECT_EQ(GraphAddTrack(main, longest.c_str())->node->name, longest.substr(0, 245) + "2");
}

// The installed GraphServices answer as the direct calls do.
TEST_F(TrackTest, GraphServicesAnswerFromTheTimeline) {
    testing::internal::CaptureStdout();
    RenderLib engine("", 0);
    testing::internal::GetCapturedStdout();
    GraphServices& graph = Graph();
    GraphLibB* made = graph.CreateLibrary(&engine, "comp");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->name, "comp");
    EXPECT_NE(made->mainGraph, nullptr);
    EXPECT_EQ(graph.CreateLibrary(&engine, "comp")->name, "comp1");
    // The second library already holds "comp1", so the wanted name is extended. The return value
    // is the name really given, and the library is looked up under it at the end of the test.
    EXPECT_EQ(graph.RenameLib(&engine, made, "comp1"), "comp12");
    EXPECT_EQ(graph.libbAdd(&engine, "a b")->name, "a_b");
    EXPECT_EQ(graph.CreateLibrary(nullptr, "comp"), nullptr);
    EXPECT_EQ(graph.RenameLib(&engine, nullptr, "x"), "");
    // The identifier the project file keeps for a sub: its text, nothing for no text.
    made->uuid = ScriptVal("lib-edit");
    EXPECT_EQ(graph.LibraryIdentifier(made), std::optional<std::string>("lib-edit"));
    made->uuid = ScriptVal();
    EXPECT_EQ(graph.LibraryIdentifier(made), std::nullopt);
    EXPECT_EQ(graph.LibraryIdentifier(nullptr), std::nullopt);

    _TrackM* added = graph.GraphAddTrack(made->mainGraph, "V1");
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(graph.GraphHasTrack(made->mainGraph));
    EXPECT_EQ(graph.GraphTrackByName(made->mainGraph, "v1"), added);
    int32_t cursor = 0;
    EXPECT_EQ(graph.GraphNextTrack(made->mainGraph, &cursor), added);
    EXPECT_EQ(graph.GraphNextTrack(made->mainGraph, &cursor), nullptr);

    TrackFakeItem* item = Item(30);
    // The item pointer serves as an opaque handle: TrackProjects receives it back as void* and
    // casts it to TrackFakeItem. The cast works as long as nothing on the way reads it as a
    // Thumb_Item.
    _ClipM* clip = graph.TrackInsertClip(added, reinterpret_cast<Thumb_Item*>(item), -1, true);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(graph.TrackClipCount(added), 1);
    EXPECT_EQ(graph.TrackClipAt(added, 0), clip);
    _ClipV* version = graph.TrackInsertVersion(added, reinterpret_cast<Thumb_Item*>(Item(12)), 0, -1);
    ASSERT_NE(version, nullptr);
    _TrackV* stack = graph.GetClipVersionTrack(clip);
    EXPECT_EQ(graph.VersionTrackCount(stack), 2);
    EXPECT_EQ(graph.ClipVersionCount(clip), 2);
    // Here the service returns the version's BaseNode, while ClipVersion returns the _ClipV
    // itself.
    EXPECT_EQ(graph.ClipFindVersion(clip, 1), version->node);
    EXPECT_EQ(graph.ClipVersion(clip, 1), version);
    _TrackM* located = nullptr;
    int32_t clipIndex = -1, position = -1;
    // Unlike the direct LocateVersion, which returns the track, the service returns a bool and
    // writes the track through the second argument.
    EXPECT_TRUE(graph.LocateVersion(version, &located, &clipIndex, &position));
    EXPECT_EQ(located, added);
    EXPECT_EQ(position, 1);
    BaseNode* source = graph.GetSourceNode(version->node);
    EXPECT_EQ(source, GetSourceNode(version->node));
    // Goes from version 0 to its reference node and on to the loader of the graph it refers to.
    // The service gives the loader's node, hence the comparison with ->node.
    BaseNode* loader = graph.GetGraphLoader(graph.GetSourceNode(graph.ClipFindVersion(clip, 0)));
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader, GetGraphLoader(item->library->mainGraph)->node);
    EXPECT_EQ(graph.GetItemLoader(reinterpret_cast<Thumb_Item*>(item)), loader);
    EXPECT_EQ(graph.MediaFileNodeOf(static_cast<RenderNode*>(ClipFindVersion(clip, 0))),
              static_cast<RenderNode*>(GetGraphLoader(item->library->mainGraph)));
    bool hasSource = false, hasGraph = false;
    EXPECT_EQ(graph.SourceItemOf(ClipFindVersion(clip, 0), &hasSource, &hasGraph),
              reinterpret_cast<Thumb_Item*>(item));
    EXPECT_TRUE(hasSource);
    EXPECT_TRUE(hasGraph);
    ClipRecord record;
    ASSERT_TRUE(graph.ReadClip(clip, record));
    EXPECT_EQ(record.inPoint, 0.0);
    EXPECT_EQ(record.outPoint, 30.0);
    TrackRecord trackRecord;
    ASSERT_TRUE(graph.ReadTrack(added, trackRecord));
    EXPECT_EQ(trackRecord.name, "V1");
    bool isSub = false;
    // The library was made by the service and belongs to no registered item, so the item is null,
    // yet the flag still reports it as a sub.
    EXPECT_EQ(graph.SubLibraryItem(made, &isSub), nullptr);
    EXPECT_TRUE(isSub);

    // Null arguments give the defaults.
    EXPECT_EQ(graph.GraphAddTrack(nullptr, "x"), nullptr);
    EXPECT_FALSE(graph.GraphHasTrack(nullptr));
    EXPECT_EQ(graph.TrackInsertClip(nullptr, nullptr, -1, true), nullptr);
    EXPECT_EQ(graph.TrackInsertVersion(added, nullptr, 0, -1), nullptr);
    EXPECT_FALSE(graph.LocateVersion(nullptr, &located, &clipIndex, &position));
    EXPECT_EQ(graph.TrackClipCount(nullptr), 0);
    EXPECT_EQ(graph.ClipFindVersion(nullptr, 0), nullptr);
    EXPECT_FALSE(graph.ReadClip(nullptr, record));
    EXPECT_EQ(graph.TrackDeleteAll(nullptr), 0);
    EXPECT_EQ(graph.MediaFileNodeOf(nullptr), nullptr);
    // Both flags are still true from the earlier call, so this shows that a null argument writes
    // false instead of leaving the old value.
    EXPECT_EQ(graph.SourceItemOf(nullptr, &hasSource, &hasGraph), nullptr);
    EXPECT_FALSE(hasSource);

    testing::internal::CaptureStdout();
    EXPECT_EQ(graph.TrackDeleteAll(added), 1);
    testing::internal::GetCapturedStdout();
    // The library is released after its track is deleted and before the engine closes, and its
    // name can then no longer be found in the engine.
    graph.ReleaseLibrary(made);
    EXPECT_EQ(engine.FindLib("comp12"), nullptr);
    engine.Close();
}

} // namespace
