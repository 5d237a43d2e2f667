/*
 * Checks how a FileBuffer is allocated, mapped and saved, down to the offset and length of each
 * write. The fixture sets the sector size through a made-up drive table, g_FileWriteMode and
 * g_FileWriteChunkSize steer the save, and a WriteLog records what SaveFileBuffer wrote. The
 * recorded pattern tells which route a save took: whole padded sectors, pieces with a short tail,
 * or the 512-byte pieces of fileSave. Each save is then read back and compared with the buffer.
 */
#include "RenderDevices/LowLevel2/FileBuffer.h"
#include "FileTestUtil.h"
#include "RenderDevices/LowLevel2/LowLevel.h"
#include "script/util/MountTable.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Every path is on one drive with the given sector size; the write settings start at their
// defaults and are put back afterwards.
class FileBufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitLowLevel();
        UseSectorSize(512);
    }
    void TearDown() override {
        // The write settings are globals, so a value left behind would change the pattern of later
        // tests.
        g_FileWriteMode = 0;
        g_FileWriteChunkSize = 0;
        ShutdownLowLevel();
    }
    static void UseSectorSize(uint32_t bytes) {
        MountEntry root;
        // A single entry mounted at / covers every absolute path, whatever disk the temporary
        // folder is really on.
        root.mountPoint = "/";
        root.fsType = "ext4";
        root.source = "/dev/test";
        root.logicalBlockSize = bytes;
        LoadDriveTable({root});
    }
    // The byte pattern repeats only after 256 bytes, since 7 is odd: byte 0 is 3, byte 36 is 255
    // and byte 37 wraps to 6. The caller releases the buffer.
    static FileBuffer* Filled(uint64_t size) {
        FileBuffer* buffer = FileBuffer::Alloc(size);
        auto* data = static_cast<uint8_t*>(buffer->GetData());
        for (uint64_t i = 0; i < size; ++i)
            data[i] = uint8_t(i * 7 + 3);
        return buffer;
    }
    static std::string Content(FileBuffer* buffer) {
        // The length is passed along because the pattern contains zero bytes, the first at index
        // 219, and a plain C string would end there.
        return std::string(static_cast<const char*>(buffer->GetData()), buffer->GetSize());
    }
    TempFolder temp;
};

} // namespace

TEST_F(FileBufferTest, AllocAlignsAndMapFileRefusesWhatCannotBeMapped) {
    FileBuffer* buffer = FileBuffer::Alloc(10);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->GetData()) % 65536, 0u);
    EXPECT_EQ(buffer->GetSize(), 10u);
    FileBuffer::Release(buffer);
    FileBuffer::Release(nullptr);
    // So close to the top of the range there is no room left to round the size up to the
    // alignment, so the request has to fail.
    EXPECT_EQ(FileBuffer::Alloc(UINT64_MAX - 10), nullptr);

    // An empty file has no bytes to map, so it gives null just like a missing file or a folder.
    EXPECT_EQ(FileBuffer::MapFile(temp.Write("empty", "").c_str()), nullptr);
    EXPECT_EQ(FileBuffer::MapFile((temp / "missing").c_str()), nullptr);
    EXPECT_EQ(FileBuffer::MapFile(temp.MakeFolder("folder").c_str()), nullptr);
    FileBuffer* mapped = FileBuffer::MapFile(Internal(temp.Write("five", "12345")).c_str());
    ASSERT_NE(mapped, nullptr);
    EXPECT_TRUE(mapped->IsMapped());
    EXPECT_EQ(Content(mapped), "12345");
    FileBuffer::Release(mapped);
}

TEST_F(FileBufferTest, UnbufferedSaveWritesWholeSectorsAndEndsAtTheExactSize) {
    // /dev/shm is tmpfs, which refuses O_DIRECT: the same writes then go through the page cache.
    std::vector<std::string> folders = {temp.Path()};
    if (access("/dev/shm", W_OK) == 0) folders.push_back("/dev/shm");
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        // The process id keeps runs that share /dev/shm from using the same file. That folder is
        // not part of the fixture's temporary one, hence the unlink at the end.
        std::string path = folder + "/unbuffered-" + std::to_string(getpid()) + ".bin";
        FileBuffer* buffer = Filled(1000);
        {
            WriteLog log;
            EXPECT_TRUE(SaveFileBuffer(path.c_str(), buffer, nullptr));
            // 1000 bytes fill two sectors of 512, so 1024 are written, and the file is 1000 bytes
            // long afterwards.
            EXPECT_EQ(log.Sorted(), (Writes{{0, 1024}}));
        }
        EXPECT_EQ(ReadAll(path), Content(buffer));

        // Pieces of the chunk size rounded up to whole sectors; the last piece pads its sector.
        g_FileWriteChunkSize = 1000;
        FileBuffer* larger = Filled(3000);
        {
            WriteLog log;
            EXPECT_TRUE(SaveFileBuffer(path.c_str(), larger, nullptr));
            // A chunk size of 1000 becomes 1024. The last piece holds 3000 - 2048 = 952 bytes and
            // is padded to 1024, so 3072 bytes are written for a file of 3000.
            EXPECT_EQ(log.Sorted(), (Writes{{0, 1024}, {1024, 1024}, {2048, 1024}}));
        }
        EXPECT_EQ(ReadAll(path), Content(larger));
        g_FileWriteChunkSize = 0;
        FileBuffer::Release(buffer);
        FileBuffer::Release(larger);
        unlink(path.c_str());
    }
}

// A mapped file's view ends on its last page: a 64 KB sector must not make the save read past it.
TEST_F(FileBufferTest, UnbufferedSaveOfAMappedFileStaysInsideTheView) {
    UseSectorSize(65536);
    // With pages of 4096 bytes, these 4106 bytes take two pages, so the view ends at 8192 while
    // one sector needs 65536. The odd byte at 4100 lies in the second page and shows whether the
    // tail was copied.
    std::string bytes(4096 + 10, 'm');
    bytes[4100] = 'z';
    FileBuffer* mapped = FileBuffer::MapFile(temp.Write("source", bytes).c_str());
    ASSERT_NE(mapped, nullptr);
    std::string path = temp / "copy";
    WriteLog log;
    EXPECT_TRUE(SaveFileBuffer(path.c_str(), mapped, nullptr));
    EXPECT_EQ(log.Sorted(), (Writes{{0, 65536}})); // one unbuffered write, no fallback
    EXPECT_EQ(ReadAll(path), bytes);
    FileBuffer::Release(mapped);
}

TEST_F(FileBufferTest, OverlappedSaveKeepsThreeWritesInFlight) {
    g_FileWriteMode = 1;
    FileBuffer* buffer = Filled(1300);
    std::string path = temp / "overlapped.bin";
    for (int32_t chunk : {0, 512}) { // 0: one sector per write
        g_FileWriteChunkSize = chunk;
        WriteLog log;
        EXPECT_TRUE(SaveFileBuffer(path.c_str(), buffer, nullptr));
        // 1300 bytes make exactly three pieces, and the last stays at 276 bytes without padding.
        // The log is sorted because writes in flight together may finish in any order.
        EXPECT_EQ(log.Sorted(), (Writes{{0, 512}, {512, 512}, {1024, 276}}));
        EXPECT_EQ(ReadAll(path), Content(buffer));
    }
    g_FileWriteChunkSize = 4096; // more than the buffer: one write
    FileBuffer* small = Filled(100);
    {
        WriteLog log;
        EXPECT_TRUE(SaveFileBuffer(path.c_str(), small, nullptr));
        EXPECT_EQ(log.Sorted(), (Writes{{0, 100}}));
    }
    EXPECT_EQ(ReadAll(path), Content(small));
    FileBuffer* empty = FileBuffer::Alloc(0);
    // The path still holds the 100 bytes of the save before, so an empty buffer has to replace the
    // file with an empty one, not skip the save.
    EXPECT_TRUE(SaveFileBuffer(path.c_str(), empty, nullptr));
    EXPECT_EQ(ReadAll(path), "");
    FileBuffer::Release(buffer);
    FileBuffer::Release(small);
    FileBuffer::Release(empty);
}

TEST_F(FileBufferTest, FallsBackOnFileSave) {
    FileBuffer* buffer = Filled(1300);
    // A sector larger than the buffer alignment.
    UseSectorSize(131072);
    std::string path = temp / "fallback.bin";
    {
        WriteLog log;
        EXPECT_TRUE(SaveFileBuffer(path.c_str(), buffer, nullptr));
        // An unbuffered write would show one padded sector of 131072 bytes. Pieces of 512 with a
        // tail of 276 are the pattern of fileSave.
        EXPECT_EQ(log.Sorted(), (Writes{{0, 512}, {512, 512}, {1024, 276}}));
    }
    EXPECT_EQ(ReadAll(path), Content(buffer));
    UseSectorSize(512);

    // A path beginning with ';' goes straight to fileSave.
    char saved[4096];
    // The path itself has to begin with the semicolon, so it must be relative, and the test works
    // inside the temporary folder until it has saved and checked the file.
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(temp.Path().c_str()), 0);
    {
        WriteLog log;
        EXPECT_TRUE(SaveFileBuffer(";odd", buffer, nullptr));
        EXPECT_EQ(log.Sorted(), (Writes{{0, 512}, {512, 512}, {1024, 276}}));
    }
    EXPECT_EQ(ReadAll(temp / ";odd"), Content(buffer));
    ASSERT_EQ(chdir(saved), 0);

    // Nothing works: false with the platform's code.
    uint32_t error = 0;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(SaveFileBuffer((temp / "no/such/file").c_str(), buffer, &error));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR: Opening file '"), std::string::npos);
    EXPECT_EQ(error, uint32_t(ENOENT));
    EXPECT_FALSE(SaveFileBuffer(path.c_str(), nullptr, &error));
    FileBuffer::Release(buffer);
}

TEST_F(FileBufferTest, ReplacingKeepsModeAndLeavesNoTemporary) {
    for (int32_t mode : {0, 1}) {
        g_FileWriteMode = mode;
        std::string path = temp.Write("thumb.jpg", std::string(5000, 'o'));
        // An unusual mode, which a newly created file would not get by chance. The old content is
        // longer than the new, so a leftover tail would show as well.
        chmod(path.c_str(), 0604);
        FileBuffer* buffer = Filled(700);
        EXPECT_TRUE(SaveFileBuffer(path.c_str(), buffer, nullptr));
        EXPECT_EQ(ReadAll(path), Content(buffer));
        EXPECT_EQ(ModeOf(path), 0604u);
        EXPECT_EQ(Names(temp.Path()), std::vector<std::string>{"thumb.jpg"});
        FileBuffer::Release(buffer);
    }
    // A mapped file saved over itself: the mapping keeps reading the old file, never a cut one.
    std::string path = temp.Write("self.bin", std::string(9000, 's'));
    FileBuffer* mapped = FileBuffer::MapFile(path.c_str());
    ASSERT_NE(mapped, nullptr);
    EXPECT_TRUE(SaveFileBuffer(path.c_str(), mapped, nullptr));
    EXPECT_EQ(ReadAll(path), std::string(9000, 's'));
    FileBuffer::Release(mapped);
}

TEST(RoundUp, PowersAndMultiples) {
    // Results never go below 16, zero and negative numbers included. Up to 4096 a number goes to
    // the next power of two, as 2049 to 4096, and 5000, above that, stays as it is.
    struct {
        int32_t n, pow2;
    } pow2[] = {{17, 32}, {4096, 4096}, {5000, 5000}, {0, 16}, {16, 16}, {-3, 16}, {2049, 4096}};
    for (const auto& c : pow2)
        EXPECT_EQ(RoundUpPow2(c.n), c.pow2) << c.n;
    EXPECT_EQ(RoundUpToMultiple(10, 4), 12);
    EXPECT_EQ(RoundUpToMultiple(12, 4), 12);
    EXPECT_EQ(RoundUpToMultiple(0, 4), 0);
}
