// The TGA, SGI, raw and label-mask readers through the framework's handle and class registry.
#include "media/formats/ImageFormat.h"
#include "media/formats/RawImport.h"
#include "media/metadata/MetaData.h"
#include "orvel/base/ClassDef.h"
#include "script/testing/ByteBuilder.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The expected answer is whether the header announces run-length data, not whether the type can be
// read. The two TGA headers differ only in their third byte, image type 10 against 2, and so do
// the two SGI headers, storage 1 against 0. The zeroed raw and mask blocks answer false.
TEST(ReaderHandles, CanReadMemoryAnswersTheRunLengthFlags) {
    ImageReader handle;
    struct {
        int32_t type;
        Bytes header;
        bool answer;
    } cases[] = {
        {kImageTga, ByteBuilder().Fill(2, 0).U8(10).Fill(9, 0).U16LE(2).U16LE(2).U8(24).U8(0).Get(), true},
        {kImageTga, ByteBuilder().Fill(2, 0).U8(2).Fill(9, 0).U16LE(2).U16LE(2).U8(24).U8(0).Get(), false},
        {kImageSgi,
         ByteBuilder().U16BE(474).U8(1).U8(1).U16BE(2).U16BE(2).U16BE(2).U16BE(3).Fill(500, 0).Get(), true},
        {kImageSgi,
         ByteBuilder().U16BE(474).U8(0).U8(1).U16BE(2).U16BE(2).U16BE(2).U16BE(3).Fill(500, 0).Get(), false},
        {kImageRaw, Bytes(800, 0), false},
        {kImageMsk, Bytes(32, 0), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CanReadImageMemory(&handle, "x", c.type, c.header.data(), c.header.size(), nullptr),
                  c.answer)
            << c.type;
}

// A small TGA whose header claims a huge picture is refused, memory and file alike, before any
// decoding, so that no caller allocates a target of the size it claims; a file that holds its
// pixels reads.
TEST(ReaderHandles, TgaFilesShorterThanTheirClaimAreRefusedBeforeDecoding) {
    // The header is 18 bytes, and the 0x81 fill reads as repeat packets: a count byte for 2
    // pixels, then three colour bytes. Eight data bytes therefore make exactly the 4 pixels of the
    // 2 x 2 file, while 16 bytes could never reach 9509 x 9509, even at 128 pixels a packet.
    auto tga = [](uint16_t side, size_t dataBytes) {
        return ByteBuilder()
            .Fill(2, 0)
            .U8(10)
            .Fill(9, 0)
            .U16LE(side)
            .U16LE(side)
            .U8(24)
            .U8(0)
            .Fill(dataBytes, 0x81)
            .Get();
    };
    TempFolder folder;
    struct {
        Bytes file;
        bool accepted;
    } cases[] = {{tga(9509, 16), false}, {tga(2, 8), true}}; // 2 x 2: two repeat packets of 2
    for (const auto& c : cases) {
        const std::string path = folder / "claim.tga";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.file.data()), long(c.file.size()));
        ImageReader handle;
        ImageInfo memoryInfo, fileInfo;
        // Both pre-reads and the decode run inside one capture, because the refusal is looked for
        // in what they print together.
        testing::internal::CaptureStdout();
        const bool memory = handle.PreReadMemory("claim.tga", kImageTga, c.file.data(), c.file.size(),
                                                 &memoryInfo, nullptr, nullptr, nullptr);
        const bool file = handle.PreReadFile(path.c_str(), &fileInfo, nullptr, nullptr, nullptr);
        // Four pixels of 4 bytes, preset to 7. The target stays 2 x 2 for the refused file too, so
        // it also shows that nothing was written there.
        uint32_t target[4] = {7, 7, 7, 7};
        PixelBuf buf;
        buf.data = target;
        buf.width = 2;
        buf.height = 2;
        buf.rowBytes = 8;
        buf.depth = 8;
        buf.channels = 4;
        if (handle.OpenMemory("claim.tga", kImageTga, c.file.data(), c.file.size(), nullptr))
            handle.Read(&buf, nullptr);
        handle.Close();
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(memory, c.accepted);
        EXPECT_EQ(file, c.accepted);
        const bool refused =
            printed.find("ERROR: tga file is damaged: its 16 bytes of pixel data cannot hold "
                         "the 9509 x 9509 pixels its header claims\n") != std::string::npos;
        EXPECT_EQ(refused, !c.accepted) << printed;
        EXPECT_EQ(fileInfo.width, c.accepted ? 2u : 0u);
        // A refused file decodes nothing; one that holds its pixels fills the target.
        EXPECT_EQ(target[0] == 7u, !c.accepted);
    }
}

TEST(ReaderHandles, RawMetadataBecomesTheDataEntryAndMaskPreReadMakesOne) {
    const std::string text = "{ Camera = \"B\", Take = 3 }";
    uLongf packedSize = compressBound(uLong(text.size()));
    Bytes packed(packedSize);
    // packedSize goes in as the buffer's capacity and comes back as the bytes used, so the vector
    // is cut to it afterwards. Without the cut, raw() would store a wrong packed length and
    // trailing bytes.
    ASSERT_EQ(compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(text.data()),
                        uLong(text.size()), 6),
              Z_OK);
    packed.resize(packedSize);
    // Each Fill count is the wanted offset minus the current one, so the sections keep their
    // places when a field is added, provided the count is adjusted. The 8 pixel bytes (2 x 1, four
    // channels) start at 1024 and the metadata at 1032, as two sizes followed by the packed text.
    auto raw = [&](uint32_t textSize) {
        ByteBuilder b;
        b.Text("RAWI", 4).U32LE(0).U32LE(712).U32LE(1024).U32LE(8).U32LE(2).U32LE(1).U32LE(8).U32LE(0).U32LE(
            1);
        b.U32LE(0).U32LE(0).U32LE(2).U32LE(1).Fill(180 - 56, 0).U16LE(4).Fill(700 - 182, 0);
        b.U32LE(0).U32LE(712).U32LE(1032).Fill(1024 - 712, 0).Fill(8, 0x33);
        b.U32LE(uint32_t(packed.size())).U32LE(textSize).Bytes(packed);
        return b.Get();
    };
    // The second pass claims 70000 unpacked bytes for the same short text. The pre-read must still
    // succeed, only without the Camera entry.
    for (uint32_t textSize : {uint32_t(text.size()), 70000u}) {
        const Bytes file = raw(textSize);
        // The test holds its own reference while the reader fills the record, and the values are
        // checked before DecRef gives it up.
        MetaData* record = new MetaData();
        record->IncRef();
        ImageReader handle;
        ImageInfo info;
        ASSERT_TRUE(handle.PreReadMemory("a.raw", kImageRaw, file.data(), file.size(), &info, record, "File",
                                         nullptr));
        EXPECT_EQ(info.width, 2u);
        EXPECT_EQ(info.channels, 4);
        const ScriptVal& data = *record->GetData("File");
        if (textSize == 70000)
            EXPECT_TRUE(data["Camera"].IsNil());
        else
            EXPECT_STREQ(data["Camera"].ToString(""), "B");
        record->DecRef();
    }

    // This mask carries no metadata text, yet its pre-read must leave a table under "File" in the
    // record.
    const Bytes mask = ByteBuilder().Text("MSK2", 4).U32LE(2).U32LE(1).U32LE(0).U16LE(7).U32LE(2).Get();
    MetaData* record = new MetaData();
    record->IncRef();
    ImageReader handle;
    ImageInfo info;
    ASSERT_TRUE(
        handle.PreReadMemory("a.msk", kImageMsk, mask.data(), mask.size(), &info, record, "File", nullptr));
    EXPECT_EQ(info.channels, 3);
    EXPECT_TRUE(record->GetData(nullptr)->FindKeyConst("File").IsTable());
    record->DecRef();
}

TEST(ReaderHandles, MaskReaderIsRegisteredAsAnImportClass) {
    ASSERT_NE(orvel::g_ClassRegistry, nullptr);
    orvel::ClassDef* found = nullptr;
    // The loop runs on after a match, so with duplicate names the last definition would be the one
    // tested.
    for (orvel::ClassDef* definition : *orvel::g_ClassRegistry)
        if (std::strcmp(definition->name, "orvel.MSKImport") == 0) found = definition;
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->title, "MSK");
    EXPECT_TRUE(found->InGroup("ImageFormat.Import"));
    orvel::Object* made = found->Create(nullptr);
    // The cast gives null both for a failed Create and for an object of another class, so one
    // check covers both. Taking and dropping a reference then releases the object.
    ASSERT_NE(dynamic_cast<MSKImport*>(made), nullptr);
    made->IncRef();
    made->DecRef();
}

} // namespace
