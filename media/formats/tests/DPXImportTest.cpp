// The DPX reader and writer through the framework's handles: ImageReader and ImageWriter.
#include "ImageReaderMutations.h"
#include "RenderDevices/LowLevel2/FileBuffer.h"
#include "media/formats/DPXImport.h"
#include "media/formats/ImageWriter.h"
#include "media/formats/PixelConvert.h"
#include "media/metadata/MetaData.h"
#include "script/testing/ByteBuilder.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using DpxBytes = std::vector<uint8_t>;

// A DPX of one element with Offset, Center and OriginalSize set and a few text fields.
DpxBytes DpxFile(bool big, uint32_t width, uint32_t height, uint8_t depth, uint8_t descriptor = 50) {
    ByteBuilder b;
    // Every number goes through these two lambdas, so one layout serves both byte orders.
    auto u32 = [&](uint32_t v) { big ? b.U32BE(v) : b.U32LE(v); };
    auto u16 = [&](uint16_t v) { big ? b.U16BE(v) : b.U16LE(v); };
    // The magic tells the byte order: the little-endian form is the same four letters reversed.
    b.Text(big ? "SDPX" : "XPDS", 4);
    // Where the pixels start. The fills below keep each field at its fixed place and must add up
    // to exactly this value.
    u32(1920);
    // 4 + 4 + 28 = 36 is where the first file name begins; its 100 bytes end at 136 and the fill
    // runs on to 770.
    b.Fill(28, 0).Text("shot.dpx", 100).Fill(770 - 136, 0);
    u16(1);
    u32(width);
    u32(height);
    // Twenty zero bytes lead from 780 to 800. The descriptor sits there, the depth at 803.
    b.Fill(800 - 780, 0).U8(descriptor).U8(2).U8(4).U8(depth);
    b.Fill(1408 - 804, 0);
    // Three pairs from byte 1408: offset, centre and original size. The reader gives the centre as
    // a fraction of the size, 960 / 1920 and 540 / 1080, both 0.5.
    for (uint32_t v : {10u, 20u, 960u, 540u, 1920u, 1080u})
        u32(v);
    // This second name, at 1432, is the one the metadata reports as OriginalFilename; "shot.dpx"
    // at 36 is another text so that the two cannot be confused.
    b.Text("scan.dpx", 100);
    b.Fill(1920 - 1532, 0);
    const uint32_t pixelBytes = DpxSourcePixelBytes(depth, descriptor == 50 ? 3 : 4);
    // A pattern that depends on the position; the first four bytes are 5, 18, 31 and 44.
    for (uint32_t i = 0; i < width * height * pixelBytes; ++i)
        b.U8(uint8_t(i * 13 + 5));
    return b.Get();
}

// Only one capture can run at a time, so the callbacks must not start their own.
std::string Captured(const std::function<void()>& run) {
    testing::internal::CaptureStdout();
    run();
    return testing::internal::GetCapturedStdout();
}

// Anything but a table gives an empty list, which differs from every expected pair, so a missing
// key fails the comparison.
std::vector<double> Pair(const ScriptVal& v) {
    if (!v.IsTable()) return {};
    return {v[1.0].ToNumber(), v[2.0].ToNumber()};
}

TEST(DPXImport, PreReadsThroughTheHandles) {
    const DpxBytes file = DpxFile(true, 4, 2, 10);
    MetaData* record = new MetaData();
    record->IncRef();
    ImageReader handle;
    ImageInfo info;
    ASSERT_TRUE(
        handle.PreReadMemory("a.dpx", kImageDpx, file.data(), file.size(), &info, record, "File", nullptr));
    EXPECT_EQ(info.width, 4u);
    EXPECT_EQ(info.height, 2u);
    EXPECT_EQ(info.depth, 10u);
    EXPECT_EQ(info.channels, 3);
    EXPECT_EQ(info.formatFlag, 1u);
    EXPECT_EQ(info.layout, kLayoutTopFirst | kLayoutRedFirst);
    EXPECT_STREQ((*record->GetData("File"))["OriginalFilename"].ToString(""), "scan.dpx");
    EXPECT_EQ(Pair((*record->GetData("File"))["Center"]), (std::vector<double>{0.5, 0.5}));
    EXPECT_STREQ((*record->GetSchema("File"))["Creator"]["Name"].ToString(""), "Creator");

    // The file pre-read (after the init, which reads the whole header) takes only the dimensions:
    // the position fields end as zero.
    TempFolder folder;
    const std::string path = folder.Write("b.dpx", std::string(file.begin(), file.end()));
    MetaData* fromFile = new MetaData();
    fromFile->IncRef();
    ImageInfo fileInfo;
    ASSERT_TRUE(handle.PreReadFile(path.c_str(), &fileInfo, fromFile, "File", nullptr));
    EXPECT_EQ(fileInfo.width, 4u);
    EXPECT_EQ(fileInfo.depth, 10u);
    const ScriptVal& data = *fromFile->GetData("File");
    for (const char* key : {"Offset", "Center", "OriginalSize"})
        EXPECT_EQ(Pair(data[key]), (std::vector<double>{0, 0})) << key;
    // The count is back at the test's own reference, so the reader kept none.
    EXPECT_EQ(record->refCount.load(), 1);
    EXPECT_EQ(fromFile->refCount.load(), 1);
    record->DecRef();
    fromFile->DecRef();

    // A missing file fails quietly.
    EXPECT_FALSE(handle.PreReadFile((folder / "missing.dpx").c_str(), &fileInfo, nullptr, nullptr, nullptr));
}

TEST(DPXImport, UnknownMagicReadsAsAnEmptyImageFromMemoryAndFailsFromFiles) {
    DpxBytes file = DpxFile(true, 4, 2, 10);
    // The last letter changes, and the magic fits neither byte order.
    std::memcpy(file.data(), "SDPY", 4);
    ImageReader handle;
    ImageInfo info;
    bool ok = false;
    std::string out = Captured([&] {
        // From memory the call succeeds with a size of 0 by 0, while the same bytes in a file fail
        // below. A caller cannot take success alone as a sign of an image.
        ok = handle.PreReadMemory("a.dpx", kImageDpx, file.data(), file.size(), &info, nullptr, nullptr,
                                  nullptr);
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(info.width, 0u);
    EXPECT_EQ(info.height, 0u);
    // Compared letter for letter with the reader's message, spelling included.
    EXPECT_NE(out.find("Unknonwn CINDPX header\n"), std::string::npos);
    EXPECT_NE(out.find("WARNING: image width: 0 height: 0"), std::string::npos);

    TempFolder folder;
    const std::string path = folder.Write("c.dpx", std::string(file.begin(), file.end()));
    out = Captured([&] { ok = handle.PreReadFile(path.c_str(), &info, nullptr, nullptr, nullptr); });
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("Unknonwn CINDPX header\n"), std::string::npos);
    out = Captured([&] { ok = handle.OpenFile(path.c_str(), nullptr, nullptr); });
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("Unknonwn CINDPX header\n"), std::string::npos);
    handle.Close();
    // The separate check refuses what the memory pre-read above lets through.
    EXPECT_FALSE(CanReadImageMemory(&handle, "a.dpx", kImageDpx, file.data(), file.size(), nullptr));
}

TEST(DPXImport, MemoryDecodeThroughTheHandle) {
    const DpxBytes file = DpxFile(false, 3, 2, 10);
    ImageReader handle;
    ASSERT_TRUE(handle.OpenMemory("a.dpx", kImageDpx, file.data(), file.size(), nullptr));
    std::vector<uint16_t> pixels(3 * 2 * 4, 0);
    PixelBuf target;
    target.data = pixels.data();
    target.rowBytes = 3 * 8;
    target.width = 3;
    target.height = 2;
    target.depth = 16;
    target.channels = 4;
    handle.Read(&target, nullptr);
    handle.FreeMemory();
    handle.Close();
    uint32_t word;
    std::memcpy(&word, file.data() + 1920, 4); // little-endian file, little-endian host
    // The first pixel's bytes 5, 18, 31, 44 form 0x2C1F1205, whose top ten bits are 176.
    const uint32_t red = word >> 22;
    // Ten bits are widened by repeating the upper ones below: 176 gives 11264 + 11 = 11275, and
    // 1023 would give the full 65535.
    EXPECT_EQ(pixels[0], uint16_t(red << 6 | red >> 4));
    EXPECT_EQ(pixels[3], 0);
}

// A blue-first half RGBA image of w x h.
struct HalfImage {
    // info.data points into this vector, so the image has to outlive each write that uses its
    // info.
    std::vector<uint16_t> halves;
    ImageInfo info;
    HalfImage(uint32_t w, uint32_t h) : halves(size_t(w) * h * 4) {
        // Steps of 1/16 from 0 to 1, which a half float holds exactly.
        std::vector<float> values(halves.size());
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = float(i % 17) / 16.0f;
        FloatsToHalves(values.data(), halves.data(), uint32_t(values.size()));
        info.data = halves.data();
        info.rowBytes = int32_t(w * 8);
        info.width = w;
        info.height = h;
        info.depth = 16;
        info.channels = 4;
        info.kind = kSampleHalf;
        info.layout = kLayoutTopFirst | kLayoutBlueFirst;
    }
};

TEST(DPXImport, WriterFileAndMemoryGiveTheSameBytes) {
    TempFolder folder;
    const std::string path = folder / "out.dpx";
    HalfImage image(2, 1);
    ImageWriter writer;
    ASSERT_TRUE(writer.SetupFile(path.c_str(), 2, 1, 4, 16, 95));
    int error = 0;
    ASSERT_TRUE(writer.Open(&error));
    ASSERT_TRUE(writer.Write(&image.info));
    // Closed before the file is read back, so that everything written has reached it.
    writer.Close();
    writer.Free();
    std::ifstream in(path, std::ios::binary);
    const DpxBytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A header of 1920 bytes and two pixels of 4 bytes each.
    ASSERT_EQ(file.size(), 1928u);
    EXPECT_EQ(file[4] << 24 | file[5] << 16 | file[6] << 8 | file[7], 1920);
    // The start of the pixels is stored a second time in the image element, and both must agree.
    EXPECT_EQ(file[808] << 24 | file[809] << 16 | file[810] << 8 | file[811], 1920);

    // The memory writer hands the same bytes over at Close, the name field aside.
    ImageWriter memory;
    ASSERT_TRUE(memory.SetupMemory(2, 1, 4, 16, 95, ".dpx", 0));
    // A marker that is never dereferenced; it shows that the writer really sets the pointer.
    FileBuffer* result = reinterpret_cast<FileBuffer*>(1);
    ASSERT_TRUE(memory.OpenMemory(&result));
    ASSERT_TRUE(memory.Write(&image.info));
    memory.Close();
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->GetSize(), 1928u);
    DpxBytes fromMemory(static_cast<uint8_t*>(result->GetData()),
                        static_cast<uint8_t*>(result->GetData()) + 1928);
    // The buffer belongs to the caller after Close, so its bytes are copied first and then
    // released.
    FileBuffer::Release(result);
    DpxBytes expected = file;
    // The memory writer has no path, so its two name fields are zero; the file's are cleared to
    // match.
    std::memset(expected.data() + 36, 0, 100);
    std::memset(expected.data() + 1432, 0, 100);
    EXPECT_EQ(fromMemory, expected);

    // A memory writer that wrote nothing hands nothing over.
    ImageWriter idle;
    ASSERT_TRUE(idle.SetupMemory(2, 1, 4, 16, 95, ".dpx", 0));
    result = reinterpret_cast<FileBuffer*>(1);
    ASSERT_TRUE(idle.OpenMemory(&result));
    idle.Close();
    // Null must replace the marker, otherwise a caller would release a pointer that is no buffer.
    EXPECT_EQ(result, nullptr);
}

TEST(DPXImport, WriterKeepsTheEndOfLongNamesAndRefusesFilesPastFourGigabytes) {
    TempFolder folder;
    // 120 characters in the folder name alone make the path longer than the 100-byte name field.
    const std::string deep = folder.MakeFolder(std::string(120, 'f'));
    const std::string path = deep + "/shot_v001.0001.dpx";
    HalfImage image(2, 1);
    ImageWriter writer;
    ASSERT_TRUE(writer.SetupFile(path.c_str(), 2, 1, 4, 16, 95));
    ASSERT_TRUE(writer.Open(nullptr));
    ASSERT_TRUE(writer.Write(&image.info));
    writer.Close();
    std::ifstream in(path, std::ios::binary);
    const DpxBytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(file.size(), 1928u);
    // The field keeps 99 characters and a closing zero, and it is the end of the path, with the
    // file name, that survives.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data() + 36)), path.substr(path.size() - 99));

    ImageInfo huge = image.info;
    // 65536 * 16384 pixels of 4 bytes are exactly 4 GB even without the header. The data pointer
    // still leads to the small image, so the writer has to refuse before it reads a pixel.
    huge.width = 65536;
    huge.height = 16384;
    ImageWriter big;
    ASSERT_TRUE(big.SetupFile((folder / "big.dpx").c_str(), 65536, 16384, 4, 16, 95));
    ASSERT_TRUE(big.Open(nullptr));
    bool ok = true;
    const std::string out = Captured([&] { ok = big.Write(&huge); });
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("ERROR: "), std::string::npos);
    // Without an open output nothing is written.
    ImageWriter closed;
    ASSERT_TRUE(closed.SetupFile((folder / "c.dpx").c_str(), 2, 1, 4, 16, 95));
    EXPECT_FALSE(closed.Write(&image.info));
}

TEST(DPXImport, MutatedFilesThroughEveryPath) {
    // Twelve DPX files, from two byte orders, two descriptors and three depths, and two Cineon
    // files.
    std::vector<MutationBytes> fixtures;
    for (bool big : {true, false})
        for (uint8_t descriptor : {50, 51})
            for (uint8_t depth : {8, 10, 16})
                fixtures.push_back(DpxFile(big, 5, 3, depth, descriptor));
    // Cineon, both byte orders.
    for (bool big : {true, false}) {
        ByteBuilder b;
        auto u32 = [&](uint32_t v) { big ? b.U32BE(v) : b.U32LE(v); };
        // Cineon has one magic number whose byte order gives that of the file.
        u32(0x802A5FD7u);
        u32(1024);
        // The fill ends at 193 for the channel count; the depth follows at 198, and width and
        // height at 200 and 204.
        b.Fill(193 - 8, 0).U8(3).Fill(4, 0).U8(10).Fill(1, 0);
        u32(4);
        u32(3);
        // Zeros up to the data offset 1024, then 4 bytes for each of the 4 by 3 pixels.
        b.Fill(1024 - 208, 0).Fill(4 * 4 * 3, 0x5A);
        fixtures.push_back(b.Get());
    }
    ImageMutationOptions options;
    options.loop.name = "DPX and Cineon";
    options.loop.seed = 51;
    options.loop.count = 150;
    options.type = kImageDpx;
    options.extension = ".dpx";
    // Damaged files make the reader print its messages; the capture keeps them out of the test
    // output and is dropped afterwards.
    testing::internal::CaptureStdout();
    RunImageReaderMutations(options, fixtures);
    testing::internal::GetCapturedStdout();
}

} // namespace
