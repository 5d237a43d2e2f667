/*
 * Runs the free-space scan, the extent queries and the file move against a simulated volume, so no
 * real disk is read or changed. Each test fills a SimulatedVolume, installs it with
 * ScopedVolumeBackend and then calls the query functions, which reach the volume through that
 * backend. Handles are opened after the backend is installed and closed while it is still in
 * place.
 */
#include "script/util/SimulatedVolume.h"
#include "script/util/VolumeBackend.h"
#include "script/util/VolumeQueries.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
// Bit 0 of byte 0 is cluster 0, and a set bit means used. For example, 0xF8 in byte 1 marks
// clusters 11 to 15, which leaves 8 to 10 free.
void LoadBitmap(SimulatedVolume& volume, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i)
        for (int bit = 0; bit < 8; ++bit)
            volume.MarkUsed(int64_t(i) * 8 + bit, 1, bytes[i] & (1 << bit));
}
} // namespace

TEST(FreeBlocks, ScansTheClusterBitmap) {
    // A zone of 100 to 100 lies beyond these small volumes and so has no effect. With the zone 8
    // to 10, the free clusters 8 to 23 can't open a run at 8, so the run opens at 16 and has
    // length 8. The run at 32 is equally long and doesn't replace it. The zone end is inclusive:
    // [0,0] still blocks cluster 0.
    struct {
        const char* what;
        std::vector<uint8_t> bitmap;
        int64_t zoneStart, zoneEnd, wanted;
        int64_t start, length;
    } cases[] = {
        {"run opens after the highest used bit", {0x0F, 0x01, 0xFF}, 100, 100, 0, 4, 8},
        {"a byte with its top bit used opens nothing", {0x81, 0x00, 0xFF}, 100, 100, 0, 8, 8},
        {"no free run at all", {0x81, 0xFF}, 100, 100, 0, -1, 0},
        {"lowest used bit ends the run", {0x00, 0xF8}, 100, 100, 0, 0, 11},
        {"longest run of the volume", {0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF}, 100, 100, 0, 16, 24},
        {"wanted length reached: eight times the count",
         {0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF},
         100,
         100,
         8,
         0,
         64},
        {"run open at the end of the bitmap", {0xFF, 0x00, 0x00}, 100, 100, 0, 8, 16},
        {"no run starts inside the zone", {0xFF, 0x00, 0x00, 0xFF, 0x00, 0xFF}, 8, 10, 0, 16, 8},
        {"without the zone", {0xFF, 0x00, 0x00, 0xFF, 0x00, 0xFF}, 100, 100, 0, 8, 16},
        {"zone [0,0] skips a run at cluster 0", {0x00, 0xFF, 0xFF, 0x00, 0xFF}, 0, 0, 0, 24, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both sizes must give the same answer, so a run that crosses from one request to the next
        // has to be carried over.
        for (size_t piece : {size_t(65536), size_t(1)}) { // whole, and one byte per request
            SimulatedVolume volume(int64_t(c.bitmap.size()) * 8, 4096);
            LoadBitmap(volume, c.bitmap);
            volume.SetMftZone(c.zoneStart, c.zoneEnd);
            volume.SetBitmapPieceBytes(piece);
            ScopedVolumeBackend use(volume);
            VolumeHandle* handle = GetVolumeHandle("/vol/x");
            ASSERT_NE(handle, nullptr);
            // Goes in as the wanted length and comes back as the length of the run found.
            int64_t length = c.wanted;
            EXPECT_EQ(GetFreeBlocks(handle, &length), c.start) << "piece " << piece;
            EXPECT_EQ(length, c.length) << "piece " << piece;
            CloseVolumeHandle(handle);
        }
    }
}

TEST(FreeBlocks, UnreadableBitmapGivesMinusOne) {
    SimulatedVolume volume(64, 4096);
    ScopedVolumeBackend use(volume);
    // Starts above zero to show that a failed scan resets it.
    int64_t length = 5;
    EXPECT_EQ(GetFreeBlocks(nullptr, &length), -1);
    EXPECT_EQ(length, 0);
}

TEST(FileExtents, CountsFragmentsAndExtents) {
    SimulatedVolume volume(1024, 4096);
    // Each pair is a first cluster and a count. Clusters 10 to 13 and 14 to 17 touch, so
    // GetFileExtents merges them and reports two fragments, while GetNumExtents counts the three
    // stored extents.
    volume.AddFile("/vol/adjacent.dpx", 10 * 4096, {{10, 4}, {14, 4}, {30, 2}});
    volume.AddFile("/vol/seven.dpx", 7 * 4096,
                   {{100, 1}, {102, 1}, {104, 1}, {106, 1}, {108, 1}, {110, 1}, {112, 1}});
    ScopedVolumeBackend use(volume);

    EXPECT_EQ(GetNumExtents("\\vol\\adjacent.dpx"), 3);
    EXPECT_EQ(GetNumExtents("/vol/seven.dpx"), 5); // the small query holds five
    EXPECT_EQ(GetNumExtents("/vol/missing.dpx"), 0);

    int fragments = 0;
    int64_t first = 0;
    // Only one capture can be active at a time, so each must be collected before the next begins.
    testing::internal::CaptureStdout();
    EXPECT_EQ(GetFileExtents("/vol/adjacent.dpx", true, &fragments, &first), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "   Start:         10   Length:          8 (32 KB)\n"
                                                      "   Start:         30   Length:          2 (8 KB)\n"
                                                      "File has 2 extents\n");
    EXPECT_EQ(fragments, 2);
    EXPECT_EQ(first, 10);

    // Unlike the small query above, this one counts all seven pieces.
    EXPECT_EQ(GetFileExtents("/vol/seven.dpx", false, &fragments, &first), 0);
    EXPECT_EQ(fragments, 7);

    testing::internal::CaptureStdout();
    EXPECT_NE(GetFileExtents("/vol/missing.dpx", true, &fragments, &first), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not open file \"/vol/missing.dpx\"\n");

    // A volume that isn't fixed gives -1, distinct from the 0 of a missing file.
    volume.SetFixed(false);
    EXPECT_EQ(GetNumExtents("/vol/adjacent.dpx"), -1);
}

TEST(FileExtents, MoveFileOfTheWholeFile) {
    SimulatedVolume volume(256, 4096);
    // The size is 12188 bytes, a little under three clusters, so a count taken from it has to
    // round up.
    volume.AddFile("/vol/a.dpx", 3 * 4096 - 100, {{10, 1}, {20, 2}});
    ScopedVolumeBackend use(volume);
    VolumeHandle* handle = GetVolumeHandle("/vol");
    int64_t start = -1, end = -1;
    volume.SetMftZone(40, 50);
    EXPECT_EQ(GetMFTZone(handle, &start, &end), 0);
    EXPECT_EQ(start, 40);
    EXPECT_EQ(end, 50);

    // A count of -1 means the whole file. Its two runs become one at 100 to 102, and the old
    // clusters are released.
    EXPECT_EQ(MoveFile(handle, "/vol/a.dpx", 0, 100, -1), 0); // three clusters from the size
    auto runs = volume.GetRuns("/vol/a.dpx");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].lcn, 100);
    EXPECT_EQ(runs[0].count, 3);
    EXPECT_FALSE(volume.IsUsed(10));
    EXPECT_TRUE(volume.IsUsed(102));
    // The target 101 to 103 meets 101 and 102, which the file itself now holds, so its own
    // clusters count as in use.
    EXPECT_NE(MoveFile(handle, "/vol/a.dpx", 0, 101, 3), 0); // the target overlaps clusters in use
    CloseVolumeHandle(handle);
}
