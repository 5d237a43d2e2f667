/*
 * Checks reading from files and memory blocks, and writing to a memory block that grows.
 * ReadStream exposes its file, size and position directly, while reader2 hides the source behind
 * Open, Read and Seek. Seeks on reader2 and MemWriter return the new absolute position, so the
 * tests can follow every move.
 */
#include "RenderDevices/LowLevel2/Streams.h"
#include "FileTestUtil.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

TEST(ReadStream, FileAndMemory) {
    TempFolder temp;
    ReadStream stream;
    stream.OpenFile(Internal(temp.Write("data.bin", "abcdef")).c_str());
    ASSERT_TRUE(stream.IsOpen());
    EXPECT_EQ(stream.size, 6u);
    char bytes[8] = {};
    EXPECT_EQ(fread(bytes, 1, 8, stream.file), 6u);
    EXPECT_STREQ(bytes, "abcdef");
    stream.Close();
    EXPECT_FALSE(stream.IsOpen());

    stream.OpenFile((temp / "missing").c_str());
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_EQ(stream.size, 0u);

    stream.OpenMemory(bytes, 3);
    EXPECT_TRUE(stream.IsOpen());
    EXPECT_EQ(stream.size, 3u);
    EXPECT_EQ(stream.position, 0);
}

TEST(reader2, MemoryReadsAndSeeks) {
    std::vector<uint8_t> block(100);
    // Each byte holds its own index, so a value that was read also tells where it came from.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = uint8_t(i);
    reader2 reader(block.data(), block.size(), "memory");
    ASSERT_TRUE(reader.Open());
    uint8_t out[60];
    EXPECT_EQ(reader.Read(out, 60), 60u);
    EXPECT_EQ(out[59], 59);
    EXPECT_EQ(reader.Read(out, 60), 40u);
    EXPECT_EQ(out[0], 60);
    EXPECT_EQ(reader.Read(out, 60), 0u);
    // The rows share one reader and build on each other, starting at the end, 100. Whence 0 counts
    // from the start, 1 from the current position and 2 backwards from the end, so {2, 4} gives
    // 96. Results stay within 0 to 100: from 15, adding UINT64_MAX stops at 100 and does not wrap
    // to 14.
    struct {
        int whence;
        uint64_t offset;
        uint64_t position;
    } seeks[] = {{2, 0, 100}, {0, 150, 100},        {0, 10, 10}, {1, 0, 10},
                 {1, 5, 15},  {1, UINT64_MAX, 100}, {2, 4, 96},  {2, 500, 0}};
    for (const auto& c : seeks)
        EXPECT_EQ(reader.Seek(c.whence, c.offset), c.position) << c.whence << " " << c.offset;
}

TEST(reader2, FileReadsAndSeeks) {
    TempFolder temp;
    std::string path = temp.Write("file.bin", "0123456789");
    reader2 reader(path.c_str()); // a name alone always opens the file
    ASSERT_TRUE(reader.Open());
    char out[16] = {};
    EXPECT_EQ(reader.Read(out, 4), 4u);
    EXPECT_STREQ(out, "0123");
    EXPECT_EQ(reader.Seek(1, 0), 4u);
    EXPECT_EQ(reader.Seek(2, 0), 10u);
    EXPECT_EQ(reader.Seek(0, 8), 8u);
    EXPECT_EQ(reader.Read(out, 16), 2u);

    reader2 missing((temp / "missing").c_str());
    EXPECT_FALSE(missing.Open());
    EXPECT_EQ(missing.Read(out, 4), 0u);
    reader2 nameless(nullptr);
    // The capture starts after construction, so the warning is shown to come from Open.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(nameless.Open());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: filename missing reader2\n");
}

TEST(MemWriter, GrowthAndBounds) {
    std::vector<uint8_t> bytes(120000, 7);
    {
        MemWriter writer;
        EXPECT_EQ(writer.capacity, 50000u);
        EXPECT_EQ(writer.Write(bytes.data(), 49989), 49989u);
        EXPECT_EQ(writer.capacity, 50000u);
    }
    {
        MemWriter writer;
        EXPECT_EQ(writer.Write(bytes.data(), 49990), 49990u);
        // A write ending at 49989 still fits, but one ending at 49990 grows the block although it
        // holds 50000. The new capacity is twice the end of the write: 2 * 49990 = 99980.
        EXPECT_EQ(writer.capacity, 99980u);
        EXPECT_EQ(writer.size, 49990u);
        EXPECT_EQ(writer.data[49989], 7);
    }
    {
        MemWriter writer;
        writer.Write(bytes.data(), 100);
        // Seeking back does not cut the size. Two bytes written at 96 end at 98, inside the 100
        // already there.
        EXPECT_EQ(writer.Seek(2, 4), 96u);
        EXPECT_EQ(writer.size, 100u);
        EXPECT_EQ(writer.Write("ab", 2), 2u);
        EXPECT_EQ(writer.size, 100u);
        EXPECT_EQ(writer.position, 98u);
    }
    struct {
        int whence;
        int64_t offset;
        uint64_t position;
        const char* printed;
    } seeks[] = {
        {0, 60000, 60000, "seek: out of bounds\n"}, // past the capacity: still moves
        {0, 100, 100, ""},
        {1, -200, 0, "seek: out of bounds\n"}, // below 0: stops at 0
        {2, 10, 0, "seek: out of bounds\n"},   // from the end of nothing written
        {7, 5, 5, ""},                         // any other whence counts from the start
    };
    for (const auto& c : seeks) {
        MemWriter writer;
        // A relative seek needs a start other than 0. It runs before the capture, so only the
        // tested seek's output is compared.
        if (c.whence == 1) writer.Seek(0, 100);
        testing::internal::CaptureStdout();
        EXPECT_EQ(writer.Seek(c.whence, c.offset), c.position);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    }
    {
        // A write after a seek past the end grows the block around the new position.
        MemWriter writer;
        testing::internal::CaptureStdout();
        writer.Seek(0, 60000);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(writer.Write("xyz", 3), 3u);
        // The write ends at 60003, and twice that is 120006. The size also counts the gap that the
        // seek skipped.
        EXPECT_EQ(writer.capacity, 120006u);
        EXPECT_EQ(writer.size, 60003u);
        EXPECT_EQ(memcmp(writer.data + 60000, "xyz", 3), 0);
    }
    {
        // Growth that would overflow, or that cannot get memory, writes nothing.
        MemWriter writer;
        testing::internal::CaptureStdout();
        // The write would end at 2^63, and doubling that no longer fits in 64 bits. From 2^60 the
        // doubled size does fit, but no such block can be had. Both failures leave size and
        // capacity as they were.
        writer.Seek(0, INT64_MAX);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(writer.Write("x", 1), 0u);
        testing::internal::CaptureStdout();
        writer.Seek(0, int64_t(1) << 60);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(writer.Write("x", 1), 0u);
        EXPECT_EQ(writer.size, 0u);
        EXPECT_EQ(writer.capacity, 50000u);
    }
}
