#include "script/util/MountTable.h"
#include "script/testing/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>

// Two mounts on the same device (a partition whose queue sits on its parent disk), one with
// escaped blanks and a tab in its mount point and no optional fields, a device with its own
// queue, one unknown to the block tree, and a line cut short.
static const char kMountInfo[] = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                                 "23 22 8:1 /data /mnt/my\\040disk\\011x rw - ext4 /dev/sda1 rw\n"
                                 "24 22 259:0 / /scratch rw shared:5 master:2 - xfs /dev/nvme0n1 rw\n"
                                 "25 22 0:42 / /proc rw,nosuid shared:12 - proc proc rw\n"
                                 "26 22 0:43 / /broken rw shared:13\n"
                                 "27 22 0:44 / /mnt/back\\134slash rw - tmpfs tmp\\040fs rw\n";

TEST(MountTable, ParsesFixtureWithEscapesAndBlockSizes) {
    TempFolder temp;
    temp.Write("mountinfo", kMountInfo);
    // A fake /sys/dev/block: 8:1 is a partition of a 4096-byte disk, 259:0 a whole 512e device.
    temp.Write("devices/sda/queue/logical_block_size", "4096\n");
    temp.MakeFolder("devices/sda/sda1");
    temp.Write("devices/nvme0n1/queue/logical_block_size", "512\n");
    temp.MakeFolder("block");
    std::filesystem::create_directory_symlink(temp / "devices/sda/sda1", temp / "block/8:1");
    std::filesystem::create_directory_symlink(temp / "devices/nvme0n1", temp / "block/259:0");

    std::vector<MountEntry> table = ReadMountTable((temp / "mountinfo").c_str(), (temp / "block").c_str());
    ASSERT_EQ(table.size(), 5u);
    struct {
        const char* mountPoint;
        const char* fsType;
        const char* source;
        uint32_t blockSize;
    } expected[] = {
        {"/", "ext4", "/dev/sda1", 4096},
        {"/mnt/my disk\tx", "ext4", "/dev/sda1", 4096},
        {"/scratch", "xfs", "/dev/nvme0n1", 512},
        {"/proc", "proc", "proc", 512},
        {"/mnt/back\\slash", "tmpfs", "tmp fs", 512},
    };
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].mountPoint, expected[i].mountPoint) << i;
        EXPECT_EQ(table[i].fsType, expected[i].fsType) << i;
        EXPECT_EQ(table[i].source, expected[i].source) << i;
        EXPECT_EQ(table[i].logicalBlockSize, expected[i].blockSize) << i;
    }
}

TEST(MountTable, MissingFileGivesEmptyTable) {
    EXPECT_TRUE(ReadMountTable("/nonexistent/mountinfo").empty());
}

TEST(MountTable, RealTableHasRoot) {
    std::vector<MountEntry> table = ReadMountTable();
    const MountEntry* root = FindMountEntry(table, "/");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->mountPoint, "/");
    EXPECT_GE(root->logicalBlockSize, 512u);
}

TEST(MountTable, LongestWholeComponentPrefix) {
    std::vector<MountEntry> table = {
        {"/", "ext4", "a", 512},
        {"/mnt/data", "xfs", "b", 512},
        {"/mnt/data/deep", "nfs", "c", 512},
        {"/mnt/data", "tmpfs", "d", 512}, // mounted over the earlier one
    };
    struct {
        const char* path;
        const char* source;
    } cases[] = {
        {"/home/x", "a"},          {"/mnt/data", "d"},
        {"/mnt/data/x.exr", "d"},  {"/mnt/database/x", "a"}, // not a whole component
        {"/mnt/data/deep/x", "c"}, {"/mnt/data/deeper", "d"},
    };
    for (const auto& c : cases) {
        const MountEntry* entry = FindMountEntry(table, c.path);
        ASSERT_NE(entry, nullptr) << c.path;
        EXPECT_EQ(entry->source, c.source) << c.path;
    }
    EXPECT_EQ(FindMountEntry({{"/mnt", "x", "y", 512}}, "/home"), nullptr);
}
