// The camera-raw reader driving a plug-in: a fake development library that the tests build,
// copied into "Pallex:system\CameraRaw\" of a temporary folder and loaded from there.
#include "CameraRawFakeSdk.h"
#include "CameraRawTestSupport.h"
#include "media/formats/CameraRawImport.h"
#include "orvel/base/ClassDef.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The size must be at least 4, because the magic is copied over the first four bytes
// unconditionally. The rest is the filler 0x5A.
Bytes Frame(size_t size = 64) {
    Bytes frame(size, 0x5A);
    std::memcpy(frame.data(), FAKE_CRM_MAGIC, 4);
    return frame;
}

// An information answer: a 16-bit, 32-bit or byte value, two of them, a float or raw bytes.
struct Info {
    // The information id the reader asks for; Answer copies it into the fake's entry unchanged.
    uint32_t id;
    // The raw answer in little-endian order. It has to fit into CRM_INFO_VALUE_BYTES, the size of
    // the fake's value field.
    std::vector<uint8_t> bytes;
};
Info U8(uint32_t id, uint8_t v) {
    return {id, {v}};
}
// Low byte first, so 24 becomes the bytes 18 00 in hexadecimal.
Info U16(uint32_t id, uint16_t v) {
    return {id, {uint8_t(v), uint8_t(v >> 8)}};
}
Info U32(uint32_t id, uint32_t v) {
    return {id, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}};
}
// Both halves are little-endian and follow each other without a gap: 28 and 10 give 1C 00 0A 00.
Info Pair16(uint32_t id, uint16_t a, uint16_t b) {
    return {id, {uint8_t(a), uint8_t(a >> 8), uint8_t(b), uint8_t(b >> 8)}};
}
// Built from two single answers by appending the second one's bytes, which makes eight bytes with
// the first value in front.
Info Pair32(uint32_t id, uint32_t a, uint32_t b) {
    Info info = U32(id, a);
    Info second = U32(id, b);
    info.bytes.insert(info.bytes.end(), second.bytes.begin(), second.bytes.end());
    return info;
}
// The float travels as its bit pattern, not as a rounded integer: 2.5f is 0x40200000 and is stored
// as 00 00 20 40.
Info F32(uint32_t id, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return U32(id, bits);
}
// No terminating zero is added, so a text as long as its field or longer shows where the reader
// cuts it.
Info Text(uint32_t id, const std::string& text) {
    return {id, Bytes(text.begin(), text.end())};
}
// One repeated byte, for fields that a camera leaves entirely at 0 or at 255.
Info Filled(uint32_t id, size_t count, uint8_t byte) {
    return {id, Bytes(count, byte)};
}

// Holds a dlopen reference of its own next to the reader's. That keeps the fake's state mapped, so
// the counters can still be read after the reader has ended or reset its library.
class CameraRawPlugin : public CameraRawTest {
protected:
    // The base destructor resets the library as well, but it runs only after this body, hence the
    // extra reset before the handle is closed.
    ~CameraRawPlugin() override {
        // The reader's library ends first (the base class), then the test's own reference.
        ResetCameraRawLibraryForTests();
        // The handle is null when a test never got as far as Install.
        if (m_Handle) dlclose(m_Handle);
    }

    // Installs a built fake as the plug-in and loads it first, so that its state can be set before
    // the reader's load (which gets the same copy).
    FakeCrmState& Install(const char* built = FAKE_CRM_SDK) {
        // The fixture's temporary folder is what "Pallex:" maps to, so this is the place where the
        // reader looks for its plug-in.
        const std::string folder = pallex.MakeFolder("system/CameraRaw");
        const std::string path = folder + "/CrmSdk.so";
        // Without an overwrite option copy_file throws when the target exists. A second Install in
        // the same test therefore has to remove the folder first.
        std::filesystem::copy_file(built, path);
        // Loading from the copied path, not from the built file, is what makes this the same
        // library as the reader's. RTLD_NOW resolves every symbol here, so an unresolved one shows
        // up as a failed load and not in the middle of a test.
        m_Handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_TRUE(m_Handle) << dlerror();
        auto get = reinterpret_cast<FakeCrmGetStateProc>(dlsym(m_Handle, "FakeCrmGetState"));
        // The state lives inside the plug-in, so the reference is good only while m_Handle stays
        // open.
        return *get();
    }

    // Appends behind the entries already there; a caller that wants a fresh set puts infoCount
    // back to 0 first. The fake has room for 64 entries.
    static void Answer(FakeCrmState& fake, const std::vector<Info>& infos) {
        for (const Info& info : infos) {
            FakeCrmInfo& entry = fake.infos[fake.infoCount++];
            entry.id = info.id;
            // Only the given bytes are overwritten. The rest of the value keeps what an earlier
            // use of this entry left there.
            std::memcpy(entry.value, info.bytes.data(), info.bytes.size());
        }
    }

    // The test's own reference to the plug-in, null until Install.
    void* m_Handle = nullptr;
};

// The registered class, found by name.
orvel::ClassDef* RmfDefinition() {
    for (orvel::ClassDef* definition : *orvel::g_ClassRegistry)
        if (std::strcmp(definition->name, "orvel.RMFImport") == 0) return definition;
    // Null means that the class is not registered; the tests that call members through the
    // definition depend on finding it.
    return nullptr;
}

// Goes from a plain frame through the header fields, the size arguments of the queries and the
// colour space to three ways in which a pre-read fails.
TEST_F(CameraRawPlugin, PreReadGivesTheFrameHeader) {
    FakeCrmState& fake = Install();
    fake.width = 4096;
    fake.height = 2160;
    ImageInfo info;
    ScriptVal data;
    ASSERT_TRUE(PreRead(Frame(), &info, &data));
    EXPECT_EQ(info.width, 4096u);
    EXPECT_EQ(info.height, 2160u);
    EXPECT_EQ(info.channels, 3);
    EXPECT_EQ(info.depth, 16u);
    EXPECT_EQ(info.kind, 0u);
    EXPECT_EQ(info.formatFlag, 1u);
    const ScriptVal& table = data;
    EXPECT_EQ(table["ImageDataWidth"].ToNumber(), 4096);
    EXPECT_EQ(table["ImageDataHeight"].ToNumber(), 2160);
    EXPECT_TRUE(table["ColorSpace"].IsNil());
    // The first query comes before the library has told its information size, so the reader passes
    // its own frame limit. Later queries pass the size that the library answered, 4242 here.
    EXPECT_EQ(fake.firstInfoSizeArgument, RMFImport::kMaxFrameBytes);
    EXPECT_EQ(fake.laterInfoSizeArgument, fake.infoSize);
    EXPECT_EQ(fake.initCalls.load(), 1);

    // A colour-space word of 2 in the first decode parameters names the colour space.
    RMFImport* reader = new RMFImport;
    // Objects start without a reference of the caller's, so the test takes one and gives it back
    // with DecRef. The reader is made directly here because the parameters have to change before
    // Mem_Init runs.
    reader->IncRef();
    // With the word that the reader uses by itself, 1 as ReadDevelopsIntoTheFirstThreeSamples
    // shows, the table has no ColorSpace key.
    reader->paramsA.words[11] = 2;
    MetaData* record = new MetaData();
    record->IncRef();
    const Bytes frame = Frame();
    ASSERT_TRUE(reader->Mem_Init("frame.rmf", frame.data(), frame.size(), record, "File", nullptr));
    EXPECT_STREQ(std::as_const(*record->GetData("File"))["ColorSpace"].ToString(""), "Rec709");
    record->DecRef();
    reader->DecRef();

    // A frame the library does not know, a frame beyond the image size rule, and a required
    // query that fails.
    Bytes unknown = Frame();
    // One changed byte is enough: the frame now starts with "XRMF" and the fake does not know it.
    unknown[0] = 'X';
    EXPECT_FALSE(PreRead(unknown));
    fake.width = fake.height = 65535;
    EXPECT_FALSE(PreRead(Frame()));
    // Back to an allowed size, so that the failing query below is the only reason left for the
    // refusal.
    fake.width = fake.height = 16;
    // The second member marks the id as failing. An id without an entry merely leaves its key out
    // of the table, while a failing one ends the whole pre-read.
    fake.infos[fake.infoCount++] = FakeCrmInfo{65543, true, {}};
    EXPECT_FALSE(PreRead(Frame()));
}

// Each row sets a few answers, pre-reads one frame and looks at one key. Ids that a row does not
// list stay unanswered, and the pre-read has to succeed all the same.
TEST_F(CameraRawPlugin, MetaDataRows) {
    const Bytes lens80(80, 'L');
    // The check takes absent first, then a text that is not empty, then the number. A row that
    // expects text can therefore leave the number at 0.
    struct Case {
        const char* what;
        std::vector<Info> infos;
        const char* key;
        std::string text;    // expected text, or
        double number;       // expected number (text empty), or
        bool absent = false; // no key at all
    };
    // Rates are exact decimals: 24 with its flag must give 23.976, not 24000/1001. A time code
    // holds two decimal digits per byte, so 0x01234512 reads 01:23:45:12. At 50 frames a second
    // the frame digits count pairs, 12 * 2 = 24, and bit 0x8000 (0xC512 instead of 0x4512) adds
    // one for 25; without a sensor rate that bit changes nothing. Focal length is in tenths, 355
    // giving 35.5, and ND density is the reciprocal, 1 / 4 = 0.25. Zero divisors and the "unknown"
    // values leave the key out.
    const Case cases[] = {
        {"sensor rate with the flag", {U16(65541, 24), U32(65542, 1)}, "SensorFps", "", 23.976},
        {"its frame rate", {U16(65541, 24), U32(65542, 1)}, "FrameRate", "", 23.976},
        {"sensor rate without the flag", {U16(65541, 24), U32(65542, 0)}, "SensorFps", "", 24},
        {"the project rate wins", {U16(65541, 24), U16(65539, 30), U32(65540, 1)}, "FrameRate", "", 29.97},
        {"project rate", {U16(65539, 25)}, "ProjectFps", "", 25},
        {"time code at 25", {U16(65541, 25), U32(65538, 0x01234512)}, "TimeCode", "01:23:45:12", 0},
        {"time code at 50", {U16(65541, 50), U32(65538, 0x01234512)}, "TimeCode", "01:23:45:24", 0},
        {"time code at 50, second of a pair",
         {U16(65541, 50), U32(65538, 0x0123C512)},
         "TimeCode",
         "01:23:45:25",
         0},
        {"time code without a sensor rate", {U32(65538, 0x0123C512)}, "TimeCode", "01:23:45:12", 0},
        {"frame position", {U32(65537, 86400)}, "FramePosition", "", 86400},
        {"pixel aspect", {Pair32(65543, 2, 1)}, "PixelAspectRatio", "", 2},
        {"pixel aspect over 0", {Pair32(65543, 2, 0)}, "PixelAspectRatio", "", 0, true},
        {"focus at 0", {U32(327682, 0)}, "FocusDistance", "Beyond infinity / no focus", 0},
        {"focus at infinity", {U32(327682, 0xFFFFFFFE)}, "FocusDistance", "Infinity", 0},
        {"focus unknown", {U32(327682, 0xFFFFFFFF)}, "FocusDistance", "", 0, true},
        {"focus distance", {F32(327682, 2.5f)}, "FocusDistance", "", 2.5},
        {"lens unset (255)", {Filled(196612, 80, 255)}, "LensName", "", 0, true},
        {"lens unset (0)", {Filled(196612, 80, 0)}, "LensName", "", 0, true},
        {"lens name", {Text(196612, "CN-E 50mm T1.3")}, "LensName", "CN-E 50mm T1.3", 0},
        {"lens name cut at 80",
         {Text(196612, std::string(80, 'L') + "overflow")},
         "LensName",
         std::string(80, 'L'),
         0},
        {"model cut at 30",
         {Text(196609, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")},
         "DeviceModelName",
         "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123",
         0},
        {"creation time",
         {Text(131073, "2026-12-14T05:00:00+00:00 more")},
         "CreationDateTime",
         "2026-12-14T05:00:00+00:0",
         0},
        {"shutter angle", {F32(131075, 172.8f)}, "ShutterAngle", "", 172.8f},
        {"focal length", {U16(327681, 355)}, "FocalLength", "", 35.5},
        {"focal length unknown", {U16(327681, 65535)}, "FocalLength", "", 0, true},
        {"aperture", {Pair16(327683, 28, 10)}, "Aperture", "f/2.8", 0},
        {"aperture over 0", {Pair16(327683, 28, 0)}, "Aperture", "", 0, true},
        {"no ND filter", {U16(327684, 0)}, "NDFilterType", "No filter", 0},
        {"no ND density", {U16(327684, 0)}, "NDFilterDensity", "", 0, true},
        {"ND filter", {U16(327684, 4)}, "NDFilterType", "On", 0},
        {"ND density", {U16(327684, 4)}, "NDFilterDensity", "", 0.25},
        {"ND unknown", {U16(327684, 65535)}, "NDFilterType", "", 0, true},
        {"exposure time", {U8(393217, 0), Pair16(393218, 1, 50)}, "ExposureTime", "", 0.02},
        {"exposure as angle", {U8(393217, 1), Pair16(393218, 360, 2)}, "ShutterAngle", "", 180},
        {"exposure as frequency", {U8(393217, 2), Pair16(393218, 48, 1)}, "ShutterFrequency", "", 48},
        {"exposure over 0", {U8(393217, 0), Pair16(393218, 1, 0)}, "ExposureTime", "", 0, true},
        {"white balance auto", {U8(393219, 0)}, "WhiteBalance", "Auto", 0},
        {"white balance one-push", {U8(393219, 2)}, "WhiteBalance", "One-push", 0},
        {"white balance preset", {U8(393219, 3), U8(393220, 4)}, "WhiteBalance", "Sunny", 0},
        {"white balance preset other", {U8(393219, 3), U8(393220, 254)}, "WhiteBalance", "Other", 0},
        {"white balance by temperature",
         {U8(393219, 1), U16(393221, 5600)},
         "WhiteBalance",
         "ColorTemperature",
         0},
        {"colour temperature", {U8(393219, 1), U16(393221, 5600)}, "ColorTemperature", "", 5600},
        {"temperature only with balance 1",
         {U8(393219, 0), U16(393221, 5600)},
         "ColorTemperature",
         "",
         0,
         true},
        {"temperature measured", {U8(393219, 1), U8(393222, 0)}, "ColorTemperatureStatus", "Measured", 0},
        {"temperature out of range",
         {U8(393219, 1), U8(393222, 7)},
         "ColorTemperatureStatus",
         "Out of range",
         0},
        {"temperature status unknown",
         {U8(393219, 1), U8(393222, 255)},
         "ColorTemperatureStatus",
         "",
         0,
         true},
        {"ISO", {U32(393223, 800)}, "IsoSpeed", "", 800},
        {"stabilizer", {U8(393224, 1)}, "ImageStabilizer", "On", 0},
        {"peripheral correction", {U8(393225, 0)}, "PeripheralIlluminationCorrection", "Processed", 0},
    };
    // One plug-in serves all rows; only its answers change between the pre-reads, and the library
    // stays loaded.
    FakeCrmState& fake = Install();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This drops the entries by count and leaves their bytes. The row "lens unset (0)" writes
        // 80 zeros into the first entry, so the shorter lens name of the next row is followed by
        // zeros.
        fake.infoCount = 0;
        Answer(fake, c.infos);
        ScriptVal data;
        ASSERT_TRUE(PreRead(Frame(), nullptr, &data));
        // A value that is not a number turns into -1 in the numeric check below, which no row
        // expects, so a missing key cannot pass as 0.
        const ScriptVal& value = std::as_const(data)[c.key];
        if (c.absent)
            EXPECT_TRUE(value.IsNil()) << value.ToString("(not text)");
        else if (!c.text.empty())
            EXPECT_EQ(value.ToString(""), c.text);
        else
            EXPECT_DOUBLE_EQ(value.ToNumber(-1), c.number);
    }
}

// Checks that one decision reaches three places: the reader's own fields, the allocation of the
// library block and the processing reference.
TEST_F(CameraRawPlugin, GpuChoice) {
    // The mask has the bit of the chosen entry set, 1 << index, and is 0 without a GPU. The kind
    // is 2 with a GPU and 1 without.
    struct Case {
        const char* what;
        uint32_t count;
        std::vector<uint32_t> usable;
        uint32_t mask;
        int32_t kind;
    };
    // Any value other than 0 counts as usable: in {0, 7, 1} entry 1 wins and gives 1 << 1 = 2.
    // Entry 8 still gives 1 << 8 = 256, but a usable entry 9 falls outside the search and leaves
    // mask 0 and kind 1.
    const Case cases[] = {
        {"no GPU", 0, {}, 0, 1},
        {"only entry 2 usable", 4, {0, 0, 1, 0}, 4, 2},
        {"the first usable one", 3, {0, 7, 1}, 2, 2},
        {"none usable", 2, {0, 0}, 0, 1},
        {"entry 8 is the last looked at", 12, {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, 256, 2},
        {"entry 9 is beyond it", 12, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0}, 0, 1},
    };
    FakeCrmState& fake = Install();
    // A value that is easy to recognise; it has to arrive unchanged in the processing reference.
    fake.gpuThirdWord = 0xC0DE;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.gpuCount = c.count;
        // A shorter list would otherwise leave the flags of an earlier row behind it.
        std::memset(fake.gpuUsable, 0, sizeof fake.gpuUsable);
        std::copy(c.usable.begin(), c.usable.end(), fake.gpuUsable);
        // A new reader for each row, so that no block or GPU choice is carried over from the row
        // before.
        RMFImport* reader = new RMFImport;
        reader->IncRef();
        const Bytes frame = Frame();
        ASSERT_TRUE(reader->Mem_Init("frame.rmf", frame.data(), frame.size(), nullptr, nullptr, nullptr));
        EXPECT_EQ(reader->gpuMask, c.mask);
        EXPECT_EQ(reader->memoryKind, c.kind);
        EXPECT_EQ(fake.lastAllocationKind, c.kind);
        // The processing reference takes the same choice.
        std::vector<uint16_t> pixels(4 * 4 * 3);
        // Fits the fake's default image of 4 by 3: four samples of two bytes make 8 bytes a pixel
        // and 32 a row.
        PixelBuf target{
            pixels.data(), 4 * 8, 4, 3, 16, 4, kSampleUnsigned, kLayoutTopFirst | kLayoutRedFirst};
        // The reference fields of the fake are compared only after this call, since it is the read
        // that makes the processing reference.
        reader->Read(&target, nullptr);
        EXPECT_EQ(fake.refGpuMask, c.mask);
        EXPECT_EQ(fake.refMemoryKind, c.kind);
        EXPECT_EQ(fake.refGpuWord, 0xC0DEu);
        reader->Mem_Free();
        reader->DecRef();
    }
}

// Follows the fake's allocation and release counters while one reader goes from frame to frame
// without a Mem_Free in between.
TEST_F(CameraRawPlugin, LibraryBlockIsKeptForFramesOfOneSize) {
    FakeCrmState& fake = Install();
    RMFImport* reader = new RMFImport;
    reader->IncRef();
    // Two frames of equal size and one of another, all kept alive to the end because the reader is
    // handed pointers to their bytes.
    const Bytes first = Frame(100), second = Frame(100), larger = Frame(200);
    ASSERT_TRUE(reader->Mem_Init("a.rmf", first.data(), first.size(), nullptr, nullptr, nullptr));
    void* block = reader->block;
    ASSERT_TRUE(reader->Mem_Init("b.rmf", second.data(), second.size(), nullptr, nullptr, nullptr));
    // Same size and same memory kind, so the second frame goes into the first block.
    EXPECT_EQ(fake.allocations.load(), 1);
    EXPECT_EQ(reader->block, block);

    // 200 bytes do not match the block of 100, so that one is released and a new one allocated.
    ASSERT_TRUE(reader->Mem_Init("c.rmf", larger.data(), larger.size(), nullptr, nullptr, nullptr));
    EXPECT_EQ(fake.allocations.load(), 2);
    EXPECT_EQ(fake.releases.load(), 1);
    EXPECT_EQ(fake.lastAllocationSize, 200u);

    // A GPU appearing changes the memory kind: a new block.
    fake.gpuCount = 1;
    fake.gpuUsable[0] = 1;
    // No frame bytes are passed: the pre-read works on the frame of the last Mem_Init and looks at
    // the GPUs again. The size is still 200, so only the change of kind from 1 to 2 can cause the
    // new block.
    ASSERT_TRUE(reader->Mem_PreRead("c.rmf", nullptr, nullptr, nullptr));
    EXPECT_EQ(fake.allocations.load(), 3);
    EXPECT_EQ(fake.releases.load(), 2);

    reader->Mem_Free();
    EXPECT_EQ(fake.releases.load(), 3);
    // A second Mem_Free finds no block and must not release again; three releases then match the
    // three allocations.
    reader->Mem_Free();
    EXPECT_EQ(fake.releases.load(), 3);
    reader->DecRef();
}

// The limit itself is allowed, and one byte more is refused before the library is asked for
// memory, which the unchanged counter shows.
TEST_F(CameraRawPlugin, FrameSizeLimit) {
    FakeCrmState& fake = Install();
    EXPECT_TRUE(PreRead(Frame(RMFImport::kMaxFrameBytes)));
    const int allocations = fake.allocations.load();
    EXPECT_FALSE(PreRead(Frame(RMFImport::kMaxFrameBytes + 1)));
    EXPECT_EQ(fake.allocations.load(), allocations);
}

TEST_F(CameraRawPlugin, ReadDevelopsIntoTheFirstThreeSamples) {
    FakeCrmState& fake = Install();
    // Width and height differ from each other and from the target below, so a mix-up of any two
    // shows in the pixels.
    fake.width = 5;
    fake.height = 3;
    const Bytes frame = Frame(96);
    ImageReader handle;
    ASSERT_TRUE(handle.OpenMemory("frame.rmf", kImageCameraRaw, frame.data(), frame.size(), nullptr));

    // A target one column narrower and one row taller than the frame, rows padded.
    const uint32_t width = 4, rowBytes = width * 8 + 16;
    const int32_t height = 4;
    // The marker 0xABCD is 43981, far above the largest developed sample, 3000 + 20 + 4 = 3024, so
    // an untouched sample cannot be mistaken for a written one.
    std::vector<uint16_t> pixels(rowBytes / 2 * height, 0xABCD);
    PixelBuf target{
        pixels.data(), rowBytes, width, height, 16, 4, kSampleUnsigned, kLayoutTopFirst | kLayoutRedFirst};
    handle.Read(&target, nullptr);

    EXPECT_EQ(fake.developBits, 16);
    EXPECT_EQ(fake.developChannels, 3);
    // The library develops the whole frame with its own width, not the target's: 5 pixels of 3
    // samples of 2 bytes are 30 bytes a row, and 3 rows make 90. Only the part that both sizes
    // share is then copied into the target.
    EXPECT_EQ(fake.developRowBytes, 5u * 6);
    EXPECT_EQ(fake.developPixelFormat, 18);
    EXPECT_EQ(fake.developBufferSize, 5u * 6 * 3);
    EXPECT_EQ(fake.developBlockSize, frame.size());
    const uint32_t wordsA[12] = {64, 65537, 65537, 1, 0, 0, 0, 0, 6500, 0, 1, 1};
    EXPECT_TRUE(std::equal(wordsA, wordsA + 12, fake.paramsA.words));
    // The last two words equal the frame's width and height set above; changing the frame size
    // here means changing them too.
    const uint32_t wordsB[9] = {36, 65538, 65537, 1, 1, 0, 0, 5, 3};
    EXPECT_TRUE(std::equal(wordsB, wordsB + 9, fake.paramsB.words));
    // Each processing reference that the read took has been given back by now.
    EXPECT_EQ(fake.processRefReleases.load(), fake.processRefs.load());

    for (int32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // A row advances 48 / 2 = 24 samples and a pixel 4, so pixel (2, 1) starts at sample
            // 32. Its first value is 1000 + 10 + 2 = 1012. Row 3 lies below the frame and keeps
            // the marker.
            const uint16_t* pixel = pixels.data() + y * rowBytes / 2 + 4 * x;
            SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(pixel[c], y < 3 ? FakeCrmSample(x, y, c) : 0xABCD);
            EXPECT_EQ(pixel[3], 0xABCD);
        }
    // Sample 16 is the first one behind the four pixels of row 0.
    EXPECT_EQ(pixels[width * 4], 0xABCD) << "row padding untouched";

    // Only 16-bit four-channel targets receive pixels.
    const int developed = fake.developCalls.load();
    std::vector<uint8_t> bytes(4 * 3 * 4, 0x11);
    // Both targets differ from the accepted one in a single property, the depth here and the
    // channel count below.
    PixelBuf eightBit{bytes.data(), 16, 4, 3, 8, 4, kSampleUnsigned, kLayoutTopFirst | kLayoutRedFirst};
    handle.Read(&eightBit, nullptr);
    PixelBuf threeChannel{
        pixels.data(), rowBytes, 4, 3, 16, 3, kSampleUnsigned, kLayoutTopFirst | kLayoutRedFirst};
    handle.Read(&threeChannel, nullptr);
    // The library is not even asked to develop for such targets.
    EXPECT_EQ(fake.developCalls.load(), developed);
    EXPECT_EQ(bytes, std::vector<uint8_t>(4 * 3 * 4, 0x11));
    handle.FreeMemory();
    handle.Close();
}

TEST_F(CameraRawPlugin, ClassDefinitionAndExitHook) {
    FakeCrmState& fake = Install();
    orvel::ClassDef* definition = RmfDefinition();
    ASSERT_TRUE(definition);
    EXPECT_STREQ(definition->group, "ImageFormat.Import");
    EXPECT_STREQ(definition->title, "Canon RMF");
    // The framework makes readers through this factory and gets the base type back, so the cast
    // proves which class is registered.
    orvel::Object* made = definition->CreateTags(0);
    ASSERT_TRUE(dynamic_cast<RMFImport*>(made));
    made->IncRef();
    made->DecRef();
    // A successful pre-read loads and initialises the library; without it the hook would have
    // nothing to terminate.
    ASSERT_TRUE(PreRead(Frame()));

    // Called twice on purpose: the library may be terminated only once. The fake's counter stays
    // readable through the fixture's handle.
    definition->exitHook(definition);
    definition->exitHook(definition);
    EXPECT_EQ(fake.terminateCalls.load(), 1);
    EXPECT_FALSE(PreRead(Frame())) << "no library after the end";
}

TEST_F(CameraRawPlugin, UnusableLibraryFailsEveryPreRead) {
    struct Case {
        const char* what;
        const char* built;
        int32_t initResult;
        int initCalls;
    };
    // The missing entry point is noticed before initialisation, so no call is counted. In the
    // other case the count stays 1 over two pre-reads, because a failed load is remembered and not
    // tried again.
    const Case cases[] = {
        {"an entry point missing", FAKE_CRM_SDK_INCOMPLETE, 0, 0},
        {"initialisation failing", FAKE_CRM_SDK, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // From the second case on, the earlier plug-in has to go completely: Install overwrites
        // m_Handle and cannot copy over an existing file.
        if (m_Handle) {
            ResetCameraRawLibraryForTests();
            dlclose(m_Handle);
            std::filesystem::remove_all(pallex / "system");
        }
        FakeCrmState& fake = Install(c.built);
        fake.initResult = c.initResult;
        EXPECT_FALSE(PreRead(Frame()));
        EXPECT_FALSE(PreRead(Frame()));
        EXPECT_EQ(fake.initCalls.load(), c.initCalls);
        EXPECT_EQ(fake.allocations.load(), 0);
        // A library that was never initialised successfully must not be terminated either.
        RmfDefinition()->exitHook(RmfDefinition());
        EXPECT_EQ(fake.terminateCalls.load(), 0);
    }
}

TEST_F(CameraRawPlugin, ReadersMadeOnManyThreadsWaitForTheLoad) {
    FakeCrmState& fake = Install();
    fake.initDelayMs = 50; // the other threads meet the load while it runs
    constexpr int kThreads = 8;
    // A plain array gives each thread an element of its own to write. The packed bits of
    // std::vector<bool> would share bytes between threads.
    bool read[kThreads] = {};
    std::vector<std::thread> threads;
    const Bytes frame = Frame();
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] { read[i] = PreRead(frame); });
    // The results may be read only after all threads have been joined.
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < kThreads; ++i)
        EXPECT_TRUE(read[i]) << "reader " << i;
    // Eight readers, one initialisation: the late ones waited for the running load and did not
    // start another.
    EXPECT_EQ(fake.initCalls.load(), 1);
}

} // namespace
