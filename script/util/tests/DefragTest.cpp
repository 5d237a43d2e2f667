/*
 * Runs Defrag on single files and DefragSeq on name patterns against a simulated volume whose used
 * clusters and file extents are laid out by the test. ScopedVolumeBackend puts that volume behind
 * the calls, so it has to exist before the first of them and the volume has to outlive it. The
 * outcome is read from the return code, the printed text, the recorded progress calls, the move
 * count and the extents the files have afterwards. A run is written as first cluster and length,
 * so {100, 5} covers clusters 100 to 104.
 */
#include "script/util/Defrag.h"
#include "script/util/SimulatedVolume.h"
#include "script/util/VolumeBackend.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
// What the progress callback was told, in order. With stopAt at -1 no call is refused, since
// indexes start at 0.
struct Progress {
    std::vector<std::pair<float, std::string>> calls;
    int stopAt = -1; // index of the call that answers false
};

// The user data must point to a Progress. A null text is stored as "(null)", because a string
// cannot be made from a null pointer and the closing call passes one.
bool RecordProgress(float fraction, const char* text, void* userData) {
    auto* progress = static_cast<Progress*>(userData);
    progress->calls.emplace_back(fraction, text ? text : "(null)");
    // The call is recorded before it is judged, so its index is the size less one: with stopAt 1,
    // the second call answers false and is still in the list.
    return int(progress->calls.size()) - 1 != progress->stopAt;
}

using Runs = std::vector<SimulatedVolume::Run>;

// Compares a file's extents in file order, by place and length.
void ExpectRuns(const SimulatedVolume& volume, const std::string& path, const Runs& expected) {
    Runs runs = volume.GetRuns(path);
    // Leaves this helper when the counts differ, before the loop could read past the shorter list.
    // The calling test goes on.
    ASSERT_EQ(runs.size(), expected.size()) << path;
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].lcn, expected[i].lcn) << path << " run " << i;
        EXPECT_EQ(runs[i].count, expected[i].count) << path << " run " << i;
    }
}
} // namespace

TEST(Defrag, FileInOneExtentIsLeftAtOnce) {
    SimulatedVolume volume(256, 4096);
    volume.AddFile("/vol/a.dpx", 4 * 4096, {{40, 4}});
    ScopedVolumeBackend use(volume);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Defrag("/vol/a.dpx"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // No move at all, rather than a move onto the same place.
    EXPECT_EQ(volume.MoveCount(), 0);
}

TEST(Defrag, MovesAFragmentedFileIntoTheFirstRunLongEnough) {
    SimulatedVolume volume(1024, 4096);
    volume.AddFile("/vol/a.dpx", 10 * 4096, {{100, 5}, {200, 5}});
    ScopedVolumeBackend use(volume);
    testing::internal::CaptureStdout();
    // The path is given with backslashes and must still reach /vol/a.dpx. The printed size is 10 *
    // 4096 / 1048576 = 0.0390625 MB.
    EXPECT_EQ(Defrag("\\vol\\a.dpx"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Moving 10 clusters (0.0390625 MB) of file to cluster 8... Successful.\n");
    ExpectRuns(volume, "/vol/a.dpx", {{8, 10}}); // the zone [0, 0] keeps cluster 0
    // The first cluster of the old first extent and the last one of the second: the move has to
    // release both extents.
    EXPECT_FALSE(volume.IsUsed(100));
    EXPECT_FALSE(volume.IsUsed(204));
}

TEST(Defrag, EndsWithAnErrorWhenNoRunIsLongEnough) {
    // Two free runs of 8 clusters: once the overstatement of 8 is taken off, nothing is left to
    // move into (the move would be of zero clusters, again and again).
    SimulatedVolume volume(256, 4096);
    // Fills the whole volume first, then opens the two gaps, 40 to 47 and 72 to 79. The other
    // order would close them again.
    volume.MarkUsed(0, 256);
    volume.MarkUsed(40, 8, false);
    volume.MarkUsed(72, 8, false);
    volume.AddFile("/vol/a.dpx", 20 * 4096, {{100, 10}, {120, 10}});
    ScopedVolumeBackend use(volume);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Defrag("/vol/a.dpx"), ENOSPC);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ExpectRuns(volume, "/vol/a.dpx", {{100, 10}, {120, 10}});
    EXPECT_EQ(volume.MoveCount(), 0);
}

namespace {
// Three fragmented files of four clusters each above a used system area (clusters 0 to 63).
void AddFragmentedSequence(SimulatedVolume& volume) {
    volume.MarkUsed(0, 64);
    volume.AddFile("/vol/shots/a.0001.dpx", 4 * 4096, {{64, 2}, {80, 2}});
    // Ten bytes short of four clusters still takes four. The capital B checks that names are
    // ordered without regard to case: by byte value it would come before a.
    volume.AddFile("/vol/shots/B.0002.dpx", 4 * 4096 - 10, {{66, 2}, {90, 2}});
    volume.AddFile("/vol/shots/c.0003.dpx", 4 * 4096, {{70, 2}, {100, 2}});
    volume.AddFile("/vol/shots/other.txt", 100, {{120, 1}});
}
} // namespace

TEST(DefragSeq, MovesTheFilesInNameOrder) {
    SimulatedVolume volume(4096, 4096);
    AddFragmentedSequence(volume);
    ScopedVolumeBackend use(volume);
    Progress progress;
    testing::internal::CaptureStdout();
    EXPECT_EQ(DefragSeq("/vol/shots/*.dpx", RecordProgress, &progress), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // One call before each of the three files with the share already done, then a closing call
    // with 1 and no name. The fractions are compared exactly.
    ASSERT_EQ(progress.calls.size(), 4u);
    EXPECT_EQ(progress.calls[0], std::make_pair(0.0f, std::string("/vol/shots/a.0001.dpx")));
    EXPECT_EQ(progress.calls[1], std::make_pair(1.0f / 3, std::string("/vol/shots/B.0002.dpx")));
    EXPECT_EQ(progress.calls[2], std::make_pair(2.0f / 3, std::string("/vol/shots/c.0003.dpx")));
    EXPECT_EQ(progress.calls[3], std::make_pair(1.0f, std::string("(null)")));

    // The first search finds the long run from 104 on; the second one, after the first file left
    // 64, 65, 80 and 81, finds the run from 72 on, long enough for the rest.
    ExpectRuns(volume, "/vol/shots/a.0001.dpx", {{104, 4}});
    // Once a.0001 has given up 80 and 81, clusters 72 to 89 are free in one piece: 18, where B and
    // c together need 8. They end up back to back, at 72 to 75 and 76 to 79.
    ExpectRuns(volume, "/vol/shots/B.0002.dpx", {{72, 4}});
    ExpectRuns(volume, "/vol/shots/c.0003.dpx", {{76, 4}});
    ExpectRuns(volume, "/vol/shots/other.txt", {{120, 1}});
}

TEST(DefragSeq, SequenceInPlaceReportsOnlyTheEnd) {
    SimulatedVolume volume(1024, 4096);
    // The three files fill clusters 100 to 107 without a gap and in name order, so nothing has to
    // move. The last one holds a single byte and still takes a whole cluster.
    volume.AddFile("/vol/s/f.1.dpx", 4 * 4096, {{100, 4}});
    volume.AddFile("/vol/s/f.2.dpx", 3 * 4096, {{104, 2}, {106, 1}}); // adjacent extents: one fragment
    volume.AddFile("/vol/s/f.3.dpx", 1, {{107, 1}});
    ScopedVolumeBackend use(volume);
    Progress progress;
    EXPECT_EQ(DefragSeq("/vol/s/f.*.dpx", RecordProgress, &progress), 0);
    ASSERT_EQ(progress.calls.size(), 1u);
    EXPECT_EQ(progress.calls[0], std::make_pair(1.0f, std::string("(null)")));
    EXPECT_EQ(volume.MoveCount(), 0);
}

TEST(DefragSeq, CallbackStopsBeforeTheFileItWasToldAbout) {
    SimulatedVolume volume(4096, 4096);
    AddFragmentedSequence(volume);
    ScopedVolumeBackend use(volume);
    Progress progress;
    // Refuses the second call, the one that announces B.0002. The file before it has been moved by
    // then and stays moved.
    progress.stopAt = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(DefragSeq("/vol/shots/*.dpx", RecordProgress, &progress), 10);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed -\nStopped by the progress callback.\n");
    EXPECT_EQ(progress.calls.size(), 2u); // no final call
    ExpectRuns(volume, "/vol/shots/a.0001.dpx", {{104, 4}});
    ExpectRuns(volume, "/vol/shots/B.0002.dpx", {{66, 2}, {90, 2}});
}

TEST(DefragSeq, FailsWhenNoFreeRunHoldsTheNextFile) {
    // Only two runs of 8 free clusters: searching again would find the same too short run.
    SimulatedVolume volume(256, 4096);
    volume.MarkUsed(0, 256);
    volume.MarkUsed(72, 8, false);
    volume.MarkUsed(160, 8, false);
    // Must come after the gaps are opened. The clusters it takes all lie outside 72 to 79 and 160
    // to 167, so both gaps stay free.
    AddFragmentedSequence(volume);
    ScopedVolumeBackend use(volume);
    Progress progress;
    testing::internal::CaptureStdout();
    // The code 10 is the same as for a stop by the callback; the printed reason tells the two
    // apart. The failure comes before the first file is announced, hence no progress call.
    EXPECT_EQ(DefragSeq("/vol/shots/*.dpx", RecordProgress, &progress), 10);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed -\nNo space left on device\n");
    EXPECT_TRUE(progress.calls.empty());
    ExpectRuns(volume, "/vol/shots/a.0001.dpx", {{64, 2}, {80, 2}});
    EXPECT_EQ(volume.MoveCount(), 0);
}

TEST(DefragSeq, PatternsWithoutAFileAndWithOneFile) {
    SimulatedVolume volume(1024, 4096);
    // Both folders match the pattern take*, but folders do not count as files of a sequence.
    volume.AddFolder("/vol/d/take1");
    volume.AddFolder("/vol/d/take2");
    volume.AddFile("/vol/e/only.dpx", 2 * 4096, {{300, 1}, {310, 1}});
    ScopedVolumeBackend use(volume);
    Progress progress;
    EXPECT_EQ(DefragSeq("/vol/d/take*", RecordProgress, &progress), -1); // folders only
    EXPECT_EQ(DefragSeq("/vol/none/*.dpx", RecordProgress, &progress), -1);
    EXPECT_EQ(DefragSeq("", RecordProgress, &progress), -1);

    testing::internal::CaptureStdout();
    EXPECT_EQ(DefragSeq("/vol/e/*.dpx", RecordProgress, &progress), 0); // the single-file procedure
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Moving 2 clusters (0.0078125 MB) of file to cluster 8... Successful.\n");
    // One Progress serves all the calls above, so this shows that neither the failed patterns nor
    // the single file reported to the callback.
    EXPECT_TRUE(progress.calls.empty());
    ExpectRuns(volume, "/vol/e/only.dpx", {{8, 2}});
}
