/*
 * Checks the process-wide low-level state: buffer alignment, the run stamp and the table of drives
 * that gives a path its sector size. The drive tests load a made-up mount list first, then the
 * real one through InitLowLevel, and compare what GetSectorSize answers. Since the table is shared
 * by the whole process, both tests that fill it end with it emptied by ShutdownLowLevel. The first
 * test only means something before InitLowLevel has run, so it skips itself otherwise.
 */
#include "RenderDevices/LowLevel2/LowLevel.h"
#include "RenderDevices/LowLevel2/FileBuffer.h"

#include "script/util/MountTable.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {
MountEntry Mount(const char* point, const char* type, const char* source, uint32_t blockSize) {
    MountEntry entry;
    entry.mountPoint = point;
    entry.fsType = type;
    entry.source = source;
    entry.logicalBlockSize = blockSize;
    return entry;
}
} // namespace

// Buffers made before the start-up call (static objects, early callers) are aligned all the same.
TEST(LowLevel, BeforeInitBuffersAreAlignedAndTheFormatFlagIsClear) {
    // A nonzero g_PageSize is the sign that InitLowLevel has run.
    if (g_PageSize != 0) GTEST_SKIP() << "InitLowLevel already ran in this process";
    EXPECT_EQ(g_FileBufferAlignment, 65536u);
    FileBuffer* buffer = FileBuffer::Alloc(10);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->GetData()) % 65536, 0u);
    FileBuffer::Release(buffer);
    EXPECT_FALSE(g_MediaFormatFlag.Get());
}

TEST(DriveTable, SectorSizeOfTheLongestMountPrefix) {
    LoadDriveTable({
        Mount("/", "ext4", "/dev/vda", 1024),
        Mount("/data", "xfs", "/dev/sdb1", 4096),
        Mount("/data/scratch", "tmpfs", "tmpfs", 512),
        Mount("/net", "nfs4", "server:/export", 8192),
        Mount("/proc", "proc", "proc", 512),
        Mount("/media/disc", "iso9660", "/dev/sr0", 2048),
        Mount("/mnt/share", "cifs", "//server/share", 512),
    });
    auto table = GetDriveTable();
    // The loop below indexes drives by the table's size, so a longer table must stop the test
    // here.
    ASSERT_EQ(table.size(), 7u);
    struct {
        const char* root;
        int32_t type;
        int32_t bytesPerSector;
    } drives[] = {{"\\", 3, 1024},           {"\\data\\", 3, 4096}, {"\\data\\scratch\\", 6, 512},
                  {"\\net\\", 4, 8192},      {"\\proc\\", 0, 512},  {"\\media\\disc\\", 5, 512},
                  {"\\mnt\\share\\", 4, 512}};
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_STREQ(table[i].root.Text(), drives[i].root);
        EXPECT_EQ(table[i].type, drives[i].type) << drives[i].root;
        EXPECT_EQ(table[i].bytesPerSector, drives[i].bytesPerSector) << drives[i].root;
    }

    struct {
        const char* path;
        int32_t sectorSize;
    } cases[] = {
        {"\\data\\shots\\a.0001.exr", 4096},
        {"/data/shots/a.0001.exr", 4096}, // native form too
        {"\\data", 4096},
        {"\\data\\", 4096},
        {"\\database\\x", 1024}, // a prefix must end at a separator
        {"\\data\\scratch\\x", 512},
        {"\\net\\show\\x", 8192},
        {"\\home\\user", 1024},
        {"Media:shots\\a.exr", 512}, // still prefixed: no drive
        {"relative\\a.exr", 512},
        {"", 512},
        {nullptr, 512},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetSectorSize(c.path), c.sectorSize) << (c.path ? c.path : "(null)");

    // A later mount on the same point hides the earlier one.
    LoadDriveTable({Mount("/", "ext4", "/dev/vda", 512), Mount("/", "ext4", "/dev/vdb", 4096)});
    EXPECT_EQ(GetSectorSize("\\x"), 4096);

    // The answer falls from 4096 to the default of 512, which shows that lookups no longer see the
    // old table.
    ShutdownLowLevel();
    EXPECT_TRUE(GetDriveTable().empty());
    EXPECT_EQ(GetSectorSize("\\x"), 512);
}

TEST(LowLevel, InitKeepsTheRunStampAndRefillsTheTable) {
    InitLowLevel();
    EXPECT_GT(g_PageSize, 0u);
    EXPECT_EQ(g_FileBufferAlignment, 65536u);
    std::string stamp = g_RunStamp;
    ASSERT_EQ(stamp.size(), 15u);
    EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos);
    ASSERT_FALSE(GetDriveTable().empty());

    // The real table agrees with the mount table on the drive of the current folder.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    auto mounts = ReadMountTable();
    const MountEntry* mount = FindMountEntry(mounts, cwd);
    ASSERT_NE(mount, nullptr);
    auto drives = GetDriveTable();
    // 512 is what GetSectorSize answers when no drive matches, so it is the right expectation if
    // the loop finds none.
    int32_t expected = 512;
    for (const DriveInfo& drive : drives) {
        std::string root = drive.root.Text();
        std::string point = mount->mountPoint == "/" ? "\\" : "";
        // Builds the root as the drive table spells it: /mnt/x becomes \mnt\x\. The root mount is
        // set apart because the same steps would give it two backslashes.
        if (point.empty()) {
            for (char c : mount->mountPoint)
                point += c == '/' ? '\\' : c;
            point += '\\';
        }
        if (root == point) expected = drive.bytesPerSector; // the last one with that root
    }
    EXPECT_EQ(GetSectorSize(cwd), expected);

    // Lets the clock move on, so that a stamp made anew from the time in milliseconds would differ
    // from the first one.
    usleep(2000);
    ShutdownLowLevel();
    EXPECT_EQ(GetSectorSize(cwd), 512);
    InitLowLevel();
    EXPECT_EQ(std::string(g_RunStamp), stamp);
    EXPECT_FALSE(GetDriveTable().empty());
    ShutdownLowLevel();
}
