/*
 * Checks how the reader and writer handles pass work on to a format object, with a scripted reader
 * standing in for a real one. The fixture installs a maker that hands out this reader for one type
 * code; each call the handle makes is noted in a shared script, and the tests compare the noted
 * sequence with the expected one. The same script sets the reader's answers, so a refusal can be
 * produced at the open or at the header step. The last tests need no reader: they cover writer
 * types without a writer and the image size limit.
 */
#include "media/formats/ImageFormat.h"
#include "media/formats/ImageWriter.h"
#include "media/metadata/MetaData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the test reader answers and what it was asked.
struct Script {
    bool initAnswer = true;
    bool preReadAnswer = true;
    uint32_t width = 16, height = 8;
    int32_t cancelAtRow = -1; // ReadRegionLine sets the cancel flag at this row
    // Borrowed from the running test case, which points it at a local flag; it has to be set again
    // for each case, before the read that uses it.
    LockedFlag* cancel = nullptr;
    std::vector<std::string> calls;
};
// The maker is a plain function that receives just a type code, so the readers it makes find the
// test's script through this pointer. It is null outside a fixture test, and a reader used then
// would dereference null.
Script* g_Script = nullptr;

// A reader that records its calls; it writes a header and a metadata entry as a real reader
// would before it decides.
class CountingReader : public ImageFormat {
public:
    void Note(std::string call) { g_Script->calls.push_back(std::move(call)); }
    // Puts an entry under the key in both the data and the schema, so that a refused pre-read
    // leaves something for the handle to remove. Without metadata or a key it does nothing, which
    // the opens that pass no metadata rely on.
    void WriteEntries(MetaData* metaData, const char* key) {
        if (!metaData || !key) return;
        (*metaData->GetData(key))["Width"] = 16;
        (*metaData->GetSchema(key))["Width"] = ScriptVal(SVT_Table);
    }
    // The entries are written before the answer is given: even a refusal leaves them behind, and
    // PreReads checks that the handle clears them.
    bool Mem_Init(const char*, const void*, uint64_t, MetaData* metaData, const char* key,
                  orvel::TagList*) override {
        Note("Mem_Init");
        WriteEntries(metaData, key);
        return g_Script->initAnswer;
    }
    // Sets a blue-first layout, which PreReads expects back as 9. The size comes from the script
    // and is filled in even when the answer is a refusal.
    bool Mem_PreRead(const char*, MetaData*, const char*, orvel::TagList*) override {
        Note("Mem_PreRead");
        width = g_Script->width;
        height = g_Script->height;
        layout = kLayoutTopFirst | kLayoutBlueFirst;
        return g_Script->preReadAnswer;
    }
    void Mem_Free() override { Note("Mem_Free"); }
    bool File_Init(const char*, MetaData* metaData, const char* key, orvel::TagList*) override {
        Note("File_Init");
        WriteEntries(metaData, key);
        return g_Script->initAnswer;
    }
    // Leaves the layout alone, unlike the memory version, so the file cases of PreReads show the
    // default layout, 5.
    bool File_PreRead(const char*, MetaData*, const char*, orvel::TagList*) override {
        Note("File_PreRead");
        width = g_Script->width;
        height = g_Script->height;
        return g_Script->preReadAnswer;
    }
    void File_Free() override { Note("File_Free"); }
    void ReadLine(ImagePair*, int32_t row, orvel::TagList*) override {
        Note("ReadLine " + std::to_string(row));
    }
    void ReadScaled(ImagePair*, const ImageRegion* region, orvel::TagList*) override {
        Note("ReadScaled " + std::to_string(region->level));
    }
    // The row is noted before the flag is set, so a cancelled read still lists the row that
    // cancelled it. The handle is expected to stop before the next row.
    void ReadRegionLine(ImagePair*, int32_t row, const ImageRegion*, orvel::TagList*) override {
        Note("ReadRegionLine " + std::to_string(row));
        if (row == g_Script->cancelAtRow && g_Script->cancel) g_Script->cancel->Set(true);
    }
    bool CanReadMemory(const char*, const void*, uint64_t, orvel::TagList*) override { return true; }
};

// The test reader stands for type 10 (".msk").
ImageFormat* MakeCountingReader(int32_t type) {
    // Other types get null, which is how a type without a reader looks to the handle.
    return type == kImageMsk ? new CountingReader : nullptr;
}

// Swaps the maker for the length of one test. Googletest builds a new fixture object for each
// test, so the script starts from its defaults every time.
class ImageFormatTest : public testing::Test {
protected:
    void SetUp() override {
        g_Script = &script;
        previous = SetImageFormatMakerForTests(MakeCountingReader);
    }
    // The old maker goes back before the pointer is cleared, so no counting reader can be made
    // once there is no script to write to.
    void TearDown() override {
        SetImageFormatMakerForTests(previous);
        g_Script = nullptr;
    }
    Script script;
    ImageFormatMaker previous = nullptr;
};

// A region is given as x, y, width, height and level. A level above 0 goes to a single ReadScaled
// call, even when the region is empty. At level 0 a region with height is read row by row from y,
// so y 10 and height 3 give rows 10, 11 and 12; without height the read falls back to ReadLine.
TEST_F(ImageFormatTest, ReadRegionDispatch) {
    struct {
        const char* name;
        ImageRegion region;
        int32_t cancelAtRow;
        std::vector<std::string> calls;
    } cases[] = {
        {"level 1 reads scaled only", {0, 10, 8, 3, 1}, -1, {"ReadScaled 1"}},
        {"level 2 of an empty region", {0, 0, 0, 0, 2}, -1, {"ReadScaled 2"}},
        {"a band, row by row",
         {0, 10, 8, 3, 0},
         -1,
         {"ReadRegionLine 10", "ReadRegionLine 11", "ReadRegionLine 12"}},
        {"cancelled after a row", {0, 10, 8, 3, 0}, 11, {"ReadRegionLine 10", "ReadRegionLine 11"}},
        {"all zero", {0, 0, 0, 0, 0}, -1, {"ReadLine 0"}},
        {"no height", {0, 5, 8, 0, 0}, -1, {"ReadLine 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each case, because a cancelled case leaves its flag set. It is declared before
        // the handle and so outlives it.
        LockedFlag cancel;
        script.calls.clear();
        script.cancel = &cancel;
        script.cancelAtRow = c.cancelAtRow;
        ImageReader handle;
        ASSERT_TRUE(handle.OpenFile("shot.0001.msk", &cancel, nullptr));
        EXPECT_EQ(handle.type, kImageMsk);
        // Opening the file is noted too; clearing here leaves just the calls made by the region
        // read.
        script.calls.clear();
        ImagePair pair;
        handle.ReadRegion(&pair, &c.region, nullptr);
        EXPECT_EQ(script.calls, c.calls);
        handle.FreeFile();
        handle.Close();
        EXPECT_EQ(handle.reader, nullptr);
        EXPECT_EQ(handle.cancel, nullptr);
    }
}

// Types 11 and -1 lie outside the valid codes 1 to 10, and 0 is the code for an unknown name. None
// may crash a handle that ends up without a reader.
TEST_F(ImageFormatTest, TypesWithoutAReader) {
    uint8_t bytes[16] = {};
    for (int32_t type : {0, 11, -1}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(NewImageFormat(type), nullptr);
        ImageReader handle;
        EXPECT_FALSE(handle.OpenMemory("a", type, bytes, sizeof bytes, nullptr));
        handle.Read(nullptr, nullptr); // no reader: nothing happens
        ImageInfo info;
        info.layout = 0;
        EXPECT_FALSE(handle.PreReadMemory("a", type, bytes, sizeof bytes, &info, nullptr, "File", nullptr));
        // The layout was set to 0 above, so a 5 here proves that the pre-read writes its default
        // even when it fails.
        EXPECT_EQ(info.layout, 5u);
        ImageReader other;
        EXPECT_FALSE(CanReadImageMemory(&other, "a", type, bytes, sizeof bytes, nullptr));
        // The type is stored in the handle although the answer is no.
        EXPECT_EQ(other.type, type);
    }
    ImageReader handle;
    EXPECT_TRUE(CanReadImageMemory(&handle, "a.msk", kImageMsk, bytes, sizeof bytes, nullptr));
    EXPECT_FALSE(handle.OpenFile("a.bmp", nullptr, nullptr));
}

// The free call must follow an accepted open even when the header is then refused, but not a
// refused open. Width 0 still counts as success; the memory path prints a warning for it and the
// file path does not.
TEST_F(ImageFormatTest, PreReads) {
    struct {
        const char* name;
        bool memory;
        bool initAnswer, preReadAnswer;
        uint32_t width;
        bool success, warning;
        std::vector<std::string> calls;
    } cases[] = {
        {"memory", true, true, true, 16, true, false, {"Mem_Init", "Mem_PreRead", "Mem_Free"}},
        {"memory, width 0", true, true, true, 0, true, true, {"Mem_Init", "Mem_PreRead", "Mem_Free"}},
        {"memory, header refused",
         true,
         true,
         false,
         16,
         false,
         false,
         {"Mem_Init", "Mem_PreRead", "Mem_Free"}},
        {"memory, open refused", true, false, true, 16, false, false, {"Mem_Init"}},
        {"file", false, true, true, 16, true, false, {"File_Init", "File_PreRead", "File_Free"}},
        {"file, width 0: no warning",
         false,
         true,
         true,
         0,
         true,
         false,
         {"File_Init", "File_PreRead", "File_Free"}},
        {"file, header refused",
         false,
         true,
         false,
         16,
         false,
         false,
         {"File_Init", "File_PreRead", "File_Free"}},
        {"file, open refused", false, false, true, 16, false, false, {"File_Init"}},
    };
    uint8_t bytes[16] = {};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the whole script, so neither calls nor answers carry over from the case before.
        script = Script();
        script.initAnswer = c.initAnswer;
        script.preReadAnswer = c.preReadAnswer;
        script.width = c.width;
        MetaData* record = new MetaData();
        // The test holds its own reference, so the count must be back at 1 after the pre-read,
        // whatever its outcome.
        record->IncRef();
        (*record->GetData("Other"))["Kept"] = 1;
        ImageInfo info;
        info.layout = 0;
        // A value the pre-read must overwrite: 0 is expected afterwards, on failure as well.
        info.formatFlag = 7;
        ImageReader handle;
        testing::internal::CaptureStdout();
        bool answer = c.memory ? handle.PreReadMemory("a.msk", kImageMsk, bytes, sizeof bytes, &info, record,
                                                      "File", nullptr)
                               : handle.PreReadFile("a.msk", &info, record, "File", nullptr);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(answer, c.success);
        EXPECT_EQ(script.calls, c.calls);
        EXPECT_EQ(info.formatFlag, 0u);
        // Height 8 comes from the script. The reader sets no channel count, so the 4 is a default.
        EXPECT_EQ(out.find("WARNING: image width: 0 height: 8 channels: 4\n") != std::string::npos, c.warning)
            << out;
        if (c.success) {
            EXPECT_EQ(info.width, c.width);
            EXPECT_EQ(info.height, 8u);
            EXPECT_EQ(info.layout, c.memory ? 9u : 5u);
            EXPECT_EQ(record->data["File"]["Width"], 16);
        } else {
            EXPECT_EQ(info.layout, 5u);
            // The reader wrote its width here before refusing, so nil means the handle removed the
            // key from the data, and the next line checks the same for the schema.
            EXPECT_TRUE(record->data["File"].IsNil());
            EXPECT_TRUE(record->schema["File"].IsNil());
        }
        EXPECT_EQ(record->data["Other"]["Kept"], 1) << "other keys stay";
        EXPECT_EQ(record->refCount.load(), 1) << "the pre-read gave its reference back";
        record->DecRef();
    }
}

// A memory writer is refused at setup, though its type is already stored by then. A file writer
// with an unknown extension passes setup with type 0 and fails at Open.
TEST(ImageWriter, TypesWithoutAWriter) {
    ImageWriter memory;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(memory.SetupMemory(64, 32, 3, 8, 95, ".png", 0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "NO MEMORY WRITER FOR '.png'\n");
    EXPECT_EQ(memory.type, kImagePng);

    ImageWriter file;
    EXPECT_TRUE(file.SetupFile("out.bmp", 64, 32, 3, 8, 95));
    EXPECT_EQ(file.type, 0);
    EXPECT_EQ(file.name, "out.bmp");
    int error = 0;
    EXPECT_FALSE(file.Open(&error));
    uint8_t pixels[64 * 32 * 3] = {};
    ImageInfo image;
    image.data = pixels;
    image.rowBytes = 64 * 3;
    image.width = 64;
    image.height = 32;
    // Writing after a failed open must answer false, and the Close and Free that follow must cope
    // with a writer that never opened.
    EXPECT_FALSE(file.Write(&image));
    file.Close();
    file.Free();
    EXPECT_TRUE(file.name.empty());

    ImageWriter defaults;
    EXPECT_EQ(defaults.channels, 3);
    EXPECT_EQ(defaults.bits, 8);
    EXPECT_EQ(defaults.quality, 95);
    EXPECT_EQ(defaults.mode, 0);
}

// Each side may be at most 65536 and the pixel data at most 2 GiB, both limits included. For
// example 16384 x 16384 x 4 channels x 2 bytes is exactly 2^31 bytes and passes, while one more
// row is refused. In the last case the product of all four values does not fit in 64 bits, yet the
// answer must still be no.
TEST(ImageSize, Limits) {
    struct {
        uint64_t width, height, channels, depth;
        bool allowed;
    } cases[] = {
        {65536, 1, 4, 8, true},
        {1, 65536, 4, 32, true},
        {65537, 1, 4, 8, false},
        {1, 65537, 1, 8, false},
        {40000, 40000, 4, 16, false}, // 12.8 GB
        {16384, 16384, 4, 16, true},  // exactly 2 GiB
        {16384, 16385, 4, 16, false},
        {16384, 8192, 4, 32, true},  // exactly 2 GiB
        {32768, 16384, 1, 32, true}, // exactly 2 GiB
        {32768, 16385, 1, 32, false},
        {65536, 65536, 1, 1, true}, // 512 MiB of bits
        {0, 0, 4, 8, true},
        {8192, 8192, 3, 10, true}, // 10-bit packed: four bytes a pixel
        {0xFFFFFFFFull, 0xFFFFFFFFull, 4, 32, false},
    };
    testing::internal::CaptureStdout();
    for (const auto& c : cases)
        EXPECT_EQ(ImageSizeAllowed(c.width, c.height, c.channels, c.depth), c.allowed)
            << c.width << " x " << c.height << " x " << c.channels << " x " << c.depth;
    testing::internal::GetCapturedStdout();
}

} // namespace
