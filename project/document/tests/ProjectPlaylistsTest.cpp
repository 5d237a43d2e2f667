// The project's playlists: names by the naming rule, exact look-up and the project's references.
#include "project/document/tests/ProjectTestSupport.h"

#include "project/ProjectServices.h"
#include "render/RenderQueueHost.h"
#include "render/TrackPlaylist.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using ProjectPlaylistsTest = ProjectFixture;

} // namespace

TEST_F(ProjectPlaylistsTest, ThreePlaylistsAreNamedInTurnAndFoundByTheirThreeNamesExactly) {
    PlxProject* project = NewProject();
    _trackPlaylist* made[3];
    for (auto& playlist : made)
        playlist = project->CreatePlaylist();
    // The first playlist gets the bare name; the number starts at 1 with the second.
    EXPECT_EQ(made[0]->name, "Playlist");
    EXPECT_EQ(made[1]->name, "Playlist1");
    EXPECT_EQ(made[2]->name, "Playlist2");
    EXPECT_EQ(project->Playlists.size(), 3u);
    // The one reference is the project's own, so the pointers in the array are borrowed.
    EXPECT_EQ(made[0]->refCount.load(), 1);
    for (auto* playlist : made) {
        playlist->subName = "reel1";
        playlist->trackName = "Track1";
    }
    // The first two playlists now differ by name alone, while the third has a sub of its own.
    made[2]->subName = "reel2";
    // Each failing case differs from a real playlist in one part. "Playlist2" exists, but under
    // "reel2", so asking for it under "reel1" finds none. The others change the case of one part
    // or pass a null sub.
    const struct {
        const char* sub;
        const char* track;
        const char* name;
        int expected; // -1: none
    } cases[] = {
        {"reel1", "Track1", "Playlist1", 1},  {"reel2", "Track1", "Playlist2", 2},
        {"reel1", "Track1", "Playlist2", -1}, {"REEL1", "Track1", "Playlist", -1},
        {"reel1", "track1", "Playlist", -1},  {"reel1", "Track1", "playlist", -1},
        {nullptr, "Track1", "Playlist", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sub ? c.sub : "(null)") + " " + c.track + " " + c.name);
        EXPECT_EQ(project->FindPlaylist(c.sub, c.track, c.name), c.expected < 0 ? nullptr : made[c.expected]);
    }
}

TEST_F(ProjectPlaylistsTest, ThePlayPathKeepsItsKeysAndTheProjectDropsItsReferences) {
    // Made with new because the test itself drops the project's last reference below.
    auto* project = new PlxProject(app.get(), nullptr, nullptr, nullptr);
    _trackPlaylist* playlist = project->CreatePlaylist();
    playlist->SetPlayPathKeys({{0.0, 1.0}, {24.0, 2.0}});
    EXPECT_EQ(playlist->PlayPathKeys(), (std::vector<_trackPlaylist::PlayPathKey>{{0.0, 1.0}, {24.0, 2.0}}));
    // The count is now 2, the project's and the test's. When the project goes it gives back one,
    // and the playlist lives until the final DecRef.
    playlist->IncRef(); // kept past the project
    project->DecRef();
    EXPECT_EQ(playlist->refCount.load(), 1);
    playlist->DecRef();
}

TEST_F(ProjectPlaylistsTest, ThePlayPathIsACurveThatStartsAtVersionZeroAndHoldsItsEnds) {
    PlxProject* project = NewProject();
    _trackPlaylist* playlist = project->CreatePlaylist();
    ASSERT_NE(playlist->curve, nullptr);
    // A new playlist isn't empty: it has one key, value 0 at clip 0.
    EXPECT_EQ(playlist->PlayPathKeys(), (std::vector<_trackPlaylist::PlayPathKey>{{0, 0}}));
    EXPECT_EQ(playlist->curve->beforeMode, 0);
    EXPECT_EQ(playlist->curve->afterMode, 0);
    EXPECT_EQ(playlist->curve->interpolation, AnimCurve::kLinear);

    // The keys are the curve's: times are clip indexes, and what is no choice is left out.
    playlist->SetPlayPathKeys(
        {{4, 3}, {1.4, 1}, {0.6, 2}, {1e12, 1}, {2, 1e300}, {std::nan(""), 1}, {-1e12, 0}, {6, 0.5}});
    // Times are rounded to whole clips: 1.4 and 0.6 both become 1, and the later key wins with
    // value 2. Times of 1e12 either way don't fit a 32-bit index, 1e300 doesn't fit a float and
    // NaN is no time, so those keys go. The rest is sorted.
    EXPECT_EQ(playlist->PlayPathKeys(), (std::vector<_trackPlaylist::PlayPathKey>{{1, 2}, {4, 3}, {6, 0.5}}));
    // Clip 2 is a third of the way from key 1 to key 4, so 2 + (3 - 2) / 3. Clip 5 is halfway
    // between 3 and 0.5, which gives 1.75. Clips -5 and 60 lie outside the keys and take the
    // nearest end's value.
    struct {
        double clip;
        float value;
    } cases[] = {{-5, 2}, {1, 2}, {2, 2 + 1.0f / 3.0f}, {5, 1.75f}, {60, 0.5f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(playlist->curve->Evaluate(c.clip), c.value) << c.clip;

    // The players get a copy of the same curve; a playlist without keys gives them none.
    std::unique_ptr<AnimCurve> copy(Projects().PlaylistCurve(playlist));
    ASSERT_NE(copy, nullptr);
    // The copy is a separate object that the caller owns, hence the unique_ptr above.
    EXPECT_NE(copy.get(), playlist->curve.get());
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(copy->Evaluate(c.clip), c.value) << c.clip;
    playlist->SetPlayPathKeys({});
    EXPECT_EQ(Projects().PlaylistCurve(playlist), nullptr);
}

TEST_F(ProjectPlaylistsTest, KeysFromAnyBitsLeaveOnlyWholeClipIndexesAndFiniteValues) {
    // Key pairs as a damaged project file could give them, from random bit patterns and edges.
    PlxProject* project = NewProject();
    _trackPlaylist* playlist = project->CreatePlaylist();
    // A fixed seed makes a failing round repeat on the next run. It must not be zero, since shifts
    // and exclusive-ors would then yield zero for ever.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    // The values sit on both sides of the limits: 2147483647.4 rounds to the largest 32-bit index,
    // while 2147483647.6 rounds one past it. 3.5e38 is finite as a double but too large for a
    // float.
    const double edges[] = {0.0,   -0.0,   0.5,    -0.5,         2147483647.4, 2147483647.6, -2147483648.6,
                            1e308, -1e308, 3.5e38, std::nan(""), HUGE_VAL,     -HUGE_VAL};
    for (int round = 0; round < 2000; ++round) {
        std::vector<_trackPlaylist::PlayPathKey> keys;
        for (int k = 0; k < 6; ++k) {
            double time, value;
            const uint64_t bits = next(), other = next();
            // Copying the bytes turns any bit pattern into a double, including NaNs, infinities
            // and denormals.
            std::memcpy(&time, &bits, sizeof time);
            std::memcpy(&value, &other, sizeof value);
            if (bits % 3 == 0) time = edges[other % std::size(edges)];
            if (other % 3 == 0) value = edges[bits % std::size(edges)];
            // Overrides the choices above with a small whole clip from -8 to 55, so that duplicate
            // and unsorted times turn up among otherwise wild keys.
            if (bits % 5 == 0) time = double(int32_t(other % 64) - 8);
            keys.push_back({time, value});
        }
        playlist->SetPlayPathKeys(keys);
        // Starts below every finite time, so the first key passes. The strict comparison then
        // checks order and uniqueness at once.
        double last = -HUGE_VAL;
        for (const _trackPlaylist::PlayPathKey& key : playlist->PlayPathKeys()) {
            ASSERT_EQ(key.time, std::floor(key.time));
            ASSERT_LE(std::fabs(key.time), 2147483647.0);
            ASSERT_TRUE(std::isfinite(key.value));
            ASSERT_GT(key.time, last) << "ascending, one key per clip";
            last = key.time;
        }
        // The values don't matter here; evaluating just has to return, also when every key was
        // left out.
        for (double clip : {-1.0, 0.0, 3.0, 1e9})
            (void)playlist->curve->Evaluate(clip);
    }
}

namespace {

// Counts the content listeners' calls.
intptr_t CountContentCall(void* target, orvel::Object*, uint32_t message, int32_t, void*, orvel::TagList*) {
    EXPECT_EQ(message, 0u);
    // The target is the address of the test's counter, given in the hook. The same address later
    // picks the listener to remove.
    ++*static_cast<int*>(target);
    return 0;
}

} // namespace

TEST_F(ProjectPlaylistsTest, CopyRenameAndDeleteNameByTheRuleAndTellTheListeners) {
    PlxProject* project = NewProject();
    int told = 0;
    project->AddContentListener(orvel::Hook{&told, &CountContentCall});
    _trackPlaylist* first = project->CreatePlaylist();
    _trackPlaylist* second = project->CreatePlaylist();
    EXPECT_EQ(told, 0); // creation tells nobody
    first->subName = "reel";
    first->trackName = "Main";
    // Any non-null pointer would do; it shows that the copy starts without the sub item instead of
    // sharing it.
    first->subItem = first;
    first->SetPlayPathKeys({{0.0, 2.0}});
    _trackPlaylist* copy = project->CopyPlaylist(first);
    EXPECT_EQ(copy->name, "Playlist2");
    EXPECT_EQ(copy->subName, "reel");
    EXPECT_EQ(copy->trackName, "Main");
    EXPECT_EQ(copy->subItem, nullptr);
    EXPECT_EQ(copy->PlayPathKeys(), first->PlayPathKeys());
    EXPECT_EQ(told, 1);
    // "Playlist", "Playlist1" and "Playlist2" are all taken, the first by this very playlist, so
    // the next free name is "Playlist3".
    project->RenamePlaylist(first, "Playlist"); // its own name counts too
    EXPECT_EQ(first->name, "Playlist3");
    // The naming rule also replaces the space with an underscore.
    project->RenamePlaylist(second, "my list");
    EXPECT_EQ(second->name, "my_list");
    // A null name or a null playlist changes nothing and tells nobody: the count stays at 3, from
    // one copy and two renames.
    project->RenamePlaylist(second, nullptr);
    project->RenamePlaylist(nullptr, "x");
    EXPECT_EQ(told, 3);
    EXPECT_EQ(project->FindPlaylist("reel", "Main", "Playlist2"), copy);
    EXPECT_EQ(project->FindPlaylist("reel", "Main", "playlist2"), nullptr);

    // A playlist deleted twice: the second delete finds it no more and leaves it to its holder.
    copy->IncRef(); // a script holds it
    project->DeletePlaylist(copy);
    project->DeletePlaylist(copy);
    // Both calls tell the listeners, even though the second removes nothing. It must not drop a
    // reference either, as the one left belongs to the script.
    EXPECT_EQ(told, 5);
    EXPECT_EQ(project->Playlists.size(), 2u);
    EXPECT_EQ(copy->refCount.load(), 1);
    EXPECT_EQ(copy->name, "Playlist2"); // still alive for its holder
    copy->DecRef();
    // The project holds the address of a local counter, so the listener has to go before the test
    // returns.
    project->RemoveContentListener(&told);
}

namespace {

// The cut view's selection as the project reaches it, recorded.
struct SelectionHost : RenderQueueHost {
    PlxProject* ActiveProject() override { return active; }
    bool CutViewShowsSub() override { return showsSub; }
    void ClearSelection() override { calls.push_back("clear"); }
    void AddToSelection(const CutSlot& slot) override {
        calls.push_back("add " + std::to_string(slot.clip) + "," + std::to_string(slot.version));
    }
    void CommitSelection(int32_t mode) override { calls.push_back("commit " + std::to_string(mode)); }
    std::vector<CutSlot> SelectedSlots() override { return slots; }
    // Hands out addresses inside items as recognisable row items: clip 0 uses items 0 to 2 and
    // clip 1 uses item 3. Any other slot, negative numbers included, gives null.
    void* RowItem(int32_t clip, int32_t version) override {
        // Two clips of three and one versions.
        const int32_t versions = clip == 0 ? 3 : clip == 1 ? 1 : 0;
        return clip >= 0 && version >= 0 && version < versions ? &items[clip * 3 + version] : nullptr;
    }
    PlxProject* active = nullptr;
    bool showsSub = true;
    std::vector<std::string> calls;
    std::vector<CutSlot> slots;
    int items[6] = {};
};

} // namespace

TEST_F(ProjectPlaylistsTest, TheCutViewsSelectionThroughTheProject) {
    PlxProject* project = NewProject();
    SelectionHost host;
    // The host is a local registered globally, so it must be unregistered at the end of the test,
    // before it is destroyed.
    SetRenderQueueHost(&host);
    host.active = project;
    project->SelectionClear();
    project->SelectionAdd(2, -1);
    // Both operations end in a commit, with mode 0 after clearing and mode 1 after adding. The
    // version -1 is passed on unchanged.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"clear", "commit 0", "add 2,-1", "commit 1"}));
    // Only {0, 2}, {1, 0} and {0, 0} have a row item. The others have a clip or version out of
    // range, and SelectedThumbs must skip them and keep the selection's order.
    host.slots = {{0, 2}, {1, -1}, {1, 0}, {5, 0}, {0, 3}, {-1, 0}, {0, 0}};
    // This compares slots and not row items, so {1, -1} counts as selected although it has no
    // item.
    EXPECT_TRUE(project->IsSlotSelected(1, -1));
    EXPECT_FALSE(project->IsSlotSelected(1, 1));
    std::vector<void*> thumbs;
    // SelectedThumbs prints a line of its own, which is captured and checked here.
    testing::internal::CaptureStdout();
    project->SelectedThumbs(thumbs);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "get selections\n");
    EXPECT_EQ(thumbs, (std::vector<void*>{&host.items[2], &host.items[3], &host.items[0]}));
    // No sub shown: nothing is asked and nothing answers.
    host.showsSub = false;
    host.calls.clear();
    project->SelectionClear();
    project->SelectionAdd(0, 0);
    EXPECT_TRUE(host.calls.empty());
    // The host's slots still contain {1, -1}, so the answer comes from the hidden sub and not from
    // an empty selection.
    EXPECT_FALSE(project->IsSlotSelected(1, -1));
    thumbs.clear();
    testing::internal::CaptureStdout();
    project->SelectedThumbs(thumbs);
    // Ends the capture and ignores the text, since only the untouched list matters here.
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(thumbs.empty());
    SetRenderQueueHost(nullptr);
}

TEST_F(ProjectPlaylistsTest, ProxyGroupLookupsAreExactAndRepairTheActiveNameToGlobal) {
    PlxProject* project = NewProject();
    ASSERT_EQ(project->ProxyGroups.size(), 3u); // global, local, network
    project->SetActiveProxyGroup("network");
    EXPECT_EQ(project->ActiveProxyGroup(), project->ProxyGroups[2]);
    // The active group is kept by name, and an unknown name falls back to the first group. The
    // stored name is rewritten as well, so it reads "global" afterwards.
    project->SetActiveProxyGroup("gone");
    EXPECT_EQ(project->ActiveProxyGroup(), project->ProxyGroups[0]);
    EXPECT_STREQ(project->ActiveProxyGroupName.Text(), "global");
    project->SetActiveProxyGroup("local");
    // A miss in FindProxyGroup also resets the active name: it was the valid "local" until this
    // call. The successful look-up below finds the group without needing the repair.
    EXPECT_EQ(project->FindProxyGroup("LOCAL"), project->ProxyGroups[0]); // names are exact
    EXPECT_STREQ(project->ActiveProxyGroupName.Text(), "global");
    EXPECT_EQ(project->FindProxyGroup("local"), project->ProxyGroups[1]);
    // Without a "global" group the repair still ends.
    project->ProxyGroups.front()->name = "first";
    project->SetActiveProxyGroup("gone");
    EXPECT_EQ(project->ActiveProxyGroup(), project->ProxyGroups[0]);
    // Asked twice because the repaired name "global" matches no group now; the fallback has to
    // give the first group again and not search without end.
    EXPECT_EQ(project->ActiveProxyGroup(), project->ProxyGroups[0]);
}
