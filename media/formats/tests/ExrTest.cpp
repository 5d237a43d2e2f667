/*
 * Checks the EXR reader against small files written with OpenEXR and read back through
 * ImageReader. An ExrFixture describes a file, Encode turns it into bytes, ReadMemory pre-reads
 * and decodes them into a Target, and the expected samples come from the same Value formula that
 * filled the file. The channel groups are global state, so tests that depend on them hold a Groups
 * object for their whole length. Later tests forge header fields in encoded bytes, or hand the
 * fixtures to a mutation loop, and expect a refusal or an orderly return.
 */
#include "ImageFixtures.h"
#include "ImageReaderMutations.h"

#include "media/formats/ExrChannelGroups.h"
#include "media/formats/ExrImport.h"
#include "media/metadata/MetaData.h"
#include "orvel/base/TagList.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <ImfBoxAttribute.h>
#include <ImfChannelList.h>
#include <ImfChromaticitiesAttribute.h>
#include <ImfDoubleAttribute.h>
#include <ImfEnvmapAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIntAttribute.h>
#include <ImfKeyCodeAttribute.h>
#include <ImfMatrixAttribute.h>
#include <ImfOutputFile.h>
#include <ImfPreviewImage.h>
#include <ImfStandardAttributes.h>
#include <ImfStringAttribute.h>
#include <ImfVecAttribute.h>
#include <half.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The value the fixtures store in channel c (its index in the list given) at pixel (x, y).
float Value(int c, int x, int y) {
    // Channel 2 at (3, 2) gives 0.375 + 0.03 + 0.002 = 0.407. Most such values have no exact half,
    // so expectations pass through half before they are compared.
    return 0.125f * float(c + 1) + 0.01f * float(x) + 0.001f * float(y);
}

// An aggregate that the tests fill by position, so the order of the fields is part of its use.
// Both windows include their maximum corner: (0, 0) to (5, 3) is 6 x 4 pixels.
struct ExrFixture {
    // A name's place in this list is the channel number given to Value. It need not match the
    // order in the file, where OpenEXR keeps channels sorted by name.
    std::vector<std::string> channels;
    Imf::PixelType type = Imf::HALF;
    Imath::Box2i display{Imath::V2i(0, 0), Imath::V2i(5, 3)};
    // The pixels really stored. It may lie inside the display window, reach past it or start at
    // negative coordinates.
    Imath::Box2i data{Imath::V2i(0, 0), Imath::V2i(5, 3)};
    Imf::Compression compression = Imf::ZIP_COMPRESSION;
    // Runs on the finished header just before the pixels are laid out; an empty function is
    // skipped.
    std::function<void(Imf::Header&)> attributes{};
};

// OpenEXR writes to a temporary file, which is then read back whole. The samples are interleaved
// in memory, and one slice per channel picks out its own.
Bytes Encode(const ExrFixture& f) {
    Imf::Header header(f.display, f.data);
    header.compression() = f.compression;
    for (const std::string& name : f.channels)
        header.channels().insert(name, Imf::Channel(f.type));
    if (f.attributes) f.attributes(header);
    // Window corners are inclusive, hence the + 1.
    const int w = f.data.max.x - f.data.min.x + 1, h = f.data.max.y - f.data.min.y + 1;
    const size_t n = f.channels.size();
    // Both buffers are filled and f.type decides below which one the slices point into.
    std::vector<half> halves((size_t)w * h * n);
    std::vector<float> floats((size_t)w * h * n);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (size_t c = 0; c < n; ++c) {
                // Values follow absolute pixel coordinates, not buffer positions. With a data
                // window starting at (2, 1), the first stored pixel holds Value(c, 2, 1), so a
                // reader that misplaces the window gets wrong numbers.
                float v = Value((int)c, x + f.data.min.x, y + f.data.min.y);
                halves[((size_t)y * w + x) * n + c] = half(v);
                floats[((size_t)y * w + x) * n + c] = v;
            }
    Imf::FrameBuffer frame;
    for (size_t c = 0; c < n; ++c) {
        char* base = f.type == Imf::HALF ? reinterpret_cast<char*>(halves.data() + c)
                                         : reinterpret_cast<char*>(floats.data() + c);
        const size_t sample = f.type == Imf::HALF ? 2 : 4;
        // Slice::Make shifts the base by the window's origin, so the pixel at data.min lands on
        // the first sample. For three half channels and 6 pixels the strides are 6 bytes a pixel
        // and 36 a row.
        frame.insert(f.channels[c], Imf::Slice::Make(f.type, base, f.data, sample * n, sample * n * w));
    }
    TempFolder folder;
    std::string path = folder / "fixture.exr";
    {
        // The inner scope matters: OutputFile completes the line offset table in its destructor,
        // which has to run before the file is read back.
        Imf::OutputFile out(path.c_str(), header);
        out.setFrameBuffer(frame);
        out.writePixels(h);
    }
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Translates a channel name into the number Encode passed to Value, so expectations do not depend
// on the order of the fixture's list. A name that is not in the list gives -1.
int IndexOf(const ExrFixture& f, const std::string& name) {
    for (size_t i = 0; i < f.channels.size(); ++i)
        if (f.channels[i] == name) return (int)i;
    return -1;
}

// A half or float target of w x h pixels with 4 channels.
struct Target {
    // buf.data points into this vector. Whoever resizes it must set buf.data again, and a copied
    // Target would still point at the bytes of the first.
    std::vector<uint8_t> bytes;
    PixelBuf buf;
    // The fill marks bytes the reader has not written. Only a depth of 16 means half; any other
    // depth is labelled float, and At then reads 4 bytes.
    Target(uint32_t w, int32_t h, int32_t depth, int32_t channels = 4, uint8_t fill = 0xCD) {
        buf.width = w;
        buf.height = h;
        buf.depth = depth;
        buf.kind = depth == 16 ? kSampleHalf : kSampleFloat;
        buf.channels = channels;
        buf.layout = kLayoutTopFirst | kLayoutRedFirst;
        // Rows are packed without padding: 6 pixels of 4 half channels take 48 bytes.
        buf.rowBytes = w * channels * (depth / 8);
        bytes.assign((size_t)buf.rowBytes * h, fill);
        buf.data = bytes.data();
    }
    // Returns a stored sample as a float. The bytes are copied out with memcpy, as the vector is
    // typed uint8_t, and a half is rebuilt from its raw bits, not converted from a number.
    float At(int x, int y, int c) const {
        const uint8_t* p =
            bytes.data() + (size_t)y * buf.rowBytes + ((size_t)x * buf.channels + c) * (buf.depth / 8);
        if (buf.depth == 16) {
            half h;
            uint16_t bits;
            std::memcpy(&bits, p, 2);
            h.setBits(bits);
            return h;
        }
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
};

// Pre-reads and decodes a memory image, with a metadata record when given.
bool ReadMemory(const Bytes& file, ImageInfo* info, PixelBuf* target, orvel::TagList* options = nullptr,
                MetaData* record = nullptr) {
    // The pre-read comes first and fills info and the record; if it refuses the file, nothing is
    // opened. The result tells whether the file opened, not whether pixels were decoded, so tests
    // must look at the target for that.
    ImageReader handle;
    if (!handle.PreReadMemory("a.exr", kImageExr, file.data(), file.size(), info, record, "File", nullptr))
        return false;
    // The handle is given the caller's bytes a second time, so `file` has to stay alive until
    // FreeMemory and Close are done.
    bool opened = handle.OpenMemory("a.exr", kImageExr, file.data(), file.size(), nullptr);
    if (opened && target) handle.Read(target, options);
    handle.FreeMemory();
    handle.Close();
    return opened;
}

// The groups for one test, and the first group current again afterwards.
struct Groups {
    // Each row needs five names: the group's own, then red, green, blue and alpha. The global list
    // is emptied first so that indexes count from this test's first row.
    explicit Groups(std::vector<std::vector<const char*>> groups) {
        FreeExrChannelGroups();
        for (const auto& names : groups) {
            ExrChannelGroup* g = AddDefaultExrChannelGroup();
            g->name.Set(names[0]);
            g->red.Set(names[1]);
            g->green.Set(names[2]);
            g->blue.Set(names[3]);
            g->alpha.Set(names[4]);
        }
        SetCurrentExrChannelGroup(0);
    }
    // Leaves an empty list and index 0, so that no group leaks into the next test, even when an
    // ASSERT returns early.
    ~Groups() {
        FreeExrChannelGroups();
        SetCurrentExrChannelGroup(0);
    }
};

// Slots are filled by channel name, whatever the order in the file. The cases also pin down what
// the fourth slot holds when the file has no alpha.
TEST(Exr, ChannelSlotsAndAlpha) {
    Groups groups({{"RGBA", "R", "G", "B", "A"}});
    ExrFixture abgr{{"A", "B", "G", "R"}};
    ImageInfo info;
    Target direct(6, 4, 16);
    ASSERT_TRUE(ReadMemory(Encode(abgr), &info, &direct.buf));
    EXPECT_EQ(info.channels, 4);
    EXPECT_EQ(info.depth, 16u);
    EXPECT_EQ(info.kind, (uint32_t)kSampleHalf);
    EXPECT_EQ(info.layout, 9u);
    EXPECT_EQ(info.width, 6u);
    const char* slots[] = {"R", "G", "B", "A"};
    // R is last in this fixture's list, so slot 0 must hold Value(3, 3, 2) = 0.532 rounded to
    // half.
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(direct.At(3, 2, s), float(half(Value(IndexOf(abgr, slots[s]), 3, 2)))) << slots[s];

    // B, G, R, Z: no alpha. Read directly, the fourth channel is 1.0; copied from a float
    // file, 0. The float copy holds the file's values rounded to half precision.
    struct {
        const char* name;
        Imf::PixelType type;
        int32_t depth;
        float alpha;
    } cases[] = {{"half, direct", Imf::HALF, 16, 1.0f}, {"float, copied", Imf::FLOAT, 32, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExrFixture bgrz{{"B", "G", "R", "Z"}, c.type};
        Target target(6, 4, c.depth);
        ASSERT_TRUE(ReadMemory(Encode(bgrz), &info, &target.buf));
        EXPECT_EQ(info.channels, 4);
        EXPECT_EQ(info.kind, c.type == Imf::HALF ? 1u : 2u);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) {
                EXPECT_EQ(target.At(x, y, 0), float(half(Value(IndexOf(bgrz, "R"), x, y))));
                EXPECT_EQ(target.At(x, y, 2), float(half(Value(IndexOf(bgrz, "B"), x, y))));
                // Z must not be taken for alpha: its stored value would be at least 0.5 here and
                // differ by pixel, while the expected value is one constant for the whole image.
                EXPECT_EQ(target.At(x, y, 3), c.alpha);
            }
    }

    // A 3-channel half target read directly: the alpha fill has no slot and writes nothing past
    // the pixels.
    ExrFixture rgb{{"B", "G", "R"}};
    Target three(6, 4, 16, 3);
    // Eight guard bytes follow the last pixel. The resize may move the block, so buf.data is set
    // again before the read.
    three.bytes.resize(three.bytes.size() + 8, 0xEE);
    three.buf.data = three.bytes.data();
    ASSERT_TRUE(ReadMemory(Encode(rgb), &info, &three.buf));
    // The last pixel, right before the guard bytes; R is number 2 in the list.
    EXPECT_EQ(three.At(5, 3, 0), float(half(Value(2, 5, 3))));
    EXPECT_EQ(Bytes(three.bytes.end() - 8, three.bytes.end()), Bytes(8, 0xEE));
}

// The current group decides which channel names are looked up, and the eye option adds a choice on
// top of it. All of it is checked through the values that reach the target.
TEST(Exr, StereoAndGroups) {
    Groups groups({{"RGBA", "R", "G", "B", "A"},
                   {"diffuse", "diffuse.R", "diffuse.G", "diffuse.B", "diffuse.A"},
                   {"none", "x", "y", "z", "w"}});
    ExrFixture both{{"right.R", "right.G", "right.B", "R", "G", "B"}};
    ExrFixture plain{{"R", "G", "B"}};
    // Asks for the second eye. A file without "right." channels must fall back to its plain ones,
    // which is why both fixtures are read with the same tags.
    orvel::TagList right(kExrStereoTag, 1, kExrEyeTag, 1, 0);
    ImageInfo info;
    for (const ExrFixture* f : {&both, &plain}) {
        Target target(6, 4, 16);
        ASSERT_TRUE(ReadMemory(Encode(*f), &info, &target.buf, &right));
        const bool eyes = f == &both;
        EXPECT_EQ(target.At(1, 1, 0), float(half(Value(IndexOf(*f, eyes ? "right.R" : "R"), 1, 1))));
        EXPECT_EQ(target.At(1, 1, 2), float(half(Value(IndexOf(*f, eyes ? "right.B" : "B"), 1, 1))));
        // Neither fixture has an alpha channel, so a direct half read fills in 1.0.
        EXPECT_EQ(target.At(1, 1, 3), 1.0f);
    }

    // The group in use picks the layer.
    ExrFixture layers{{"R", "G", "B", "diffuse.R", "diffuse.G", "diffuse.B", "diffuse.A"}};
    // Encoded once and read under two different groups, so any difference in the result comes from
    // the group alone.
    const Bytes file = Encode(layers);
    SetCurrentExrChannelGroup(1);
    Target diffuse(6, 4, 16);
    ASSERT_TRUE(ReadMemory(file, &info, &diffuse.buf));
    EXPECT_EQ(diffuse.At(2, 3, 0), float(half(Value(IndexOf(layers, "diffuse.R"), 2, 3))));
    // This layer has an alpha of its own, which must win over the 1.0 fill.
    EXPECT_EQ(diffuse.At(2, 3, 3), float(half(Value(IndexOf(layers, "diffuse.A"), 2, 3))));

    // A group whose names match nothing: the message, and the target as it was.
    StepCurrentExrChannelGroup();
    EXPECT_EQ(CurrentExrChannelGroup(), 2);
    Target none(6, 4, 16);
    testing::internal::CaptureStdout();
    // Finding no channel does not count as a failure to open, so ReadMemory still returns true.
    // The message and the unchanged fill are the evidence.
    ASSERT_TRUE(ReadMemory(file, &info, &none.buf));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: no channels found\n");
    EXPECT_EQ(none.bytes, Bytes(none.bytes.size(), 0xCD));

    // Stepping wraps; an index past the list reads as 0.
    StepCurrentExrChannelGroup();
    // With three groups, the step from index 2 returns to 0.
    EXPECT_EQ(CurrentExrChannelGroup(), 0);
    SetCurrentExrChannelGroup(7);
    EXPECT_EQ(CurrentExrChannelGroup(), 0);
}

// The target represents the display window: its first pixel is display.min, and pixels without
// stored data become 0 in all four slots, alpha included.
TEST(Exr, DataWindowInsideTheDisplayWindow) {
    Groups groups({{"RGBA", "R", "G", "B", "A"}});
    // In the second case target pixel (0, 0) stands for (-2, -1), which holds no data, and (1, 1)
    // stands for (-1, 0), the first stored pixel. In the third the first stored columns and rows
    // lie left of and above the target and have to be dropped.
    struct {
        const char* name;
        Imath::Box2i display, data;
    } cases[] = {
        {"inside", {{0, 0}, {7, 5}}, {{2, 1}, {5, 3}}},
        {"negative origin", {{-2, -1}, {5, 4}}, {{-1, 0}, {3, 2}}},
        {"reaching past the display window", {{0, 0}, {5, 3}}, {{-3, -2}, {3, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Half and float files are both needed, as the reader decodes one directly and copies the
        // other.
        for (Imf::PixelType type : {Imf::HALF, Imf::FLOAT}) {
            ExrFixture f{{"B", "G", "R", "A"}, type, c.display, c.data};
            const int w = c.display.max.x - c.display.min.x + 1, h = c.display.max.y - c.display.min.y + 1;
            Target target(w + 1, h + 1, type == Imf::HALF ? 16 : 32); // larger than the image
            ImageInfo info;
            ASSERT_TRUE(ReadMemory(Encode(f), &info, &target.buf));
            EXPECT_EQ(info.width, (uint32_t)w);
            for (int k = 0; k < h; ++k)
                for (int col = 0; col < w; ++col) {
                    const int x = c.display.min.x + col, y = c.display.min.y + k;
                    // The test is inclusive at both corners, like the window itself.
                    const bool inside = c.data.intersects(Imath::V2i(x, y));
                    for (int s = 0; s < 4; ++s) {
                        const char* names[] = {"R", "G", "B", "A"};
                        float want = inside ? float(half(Value(IndexOf(f, names[s]), x, y))) : 0.0f;
                        ASSERT_EQ(target.At(col, k, s), want) << col << ", " << k << " slot " << s;
                    }
                }
            // The last byte belongs to the extra row and column, so it must keep its fill.
            EXPECT_EQ(target.bytes.back(), 0xCD) << "nothing past the image's rows";
        }
    }

    // A smaller target gets as much as it holds, and nothing past it.
    ExrFixture f{{"R", "G", "B", "A"}, Imf::FLOAT, {{0, 0}, {7, 5}}, {{1, 1}, {6, 4}}};
    // A 3 x 2 target for an 8 x 6 image. The guard bytes behind it show whether a row or column
    // too many is written.
    Target small(3, 2, 32);
    small.bytes.resize(small.bytes.size() + 16, 0xEE);
    small.buf.data = small.bytes.data();
    ImageInfo info;
    ASSERT_TRUE(ReadMemory(Encode(f), &info, &small.buf));
    // The data window starts at (1, 1), so the target's last pixel (2, 1) is a stored one:
    // Value(1, 2, 1) = 0.271 in green, rounded to half.
    EXPECT_EQ(small.At(2, 1, 1), float(half(Value(1, 2, 1))));
    EXPECT_EQ(Bytes(small.bytes.end() - 16, small.bytes.end()), Bytes(16, 0xEE));
}

// The pre-read turns header attributes into entries of the record's "File" table. Some get names
// and formats of their own, others keep the attribute's name, and a few are left out.
TEST(Exr, AttributesIntoMetadata) {
    ExrFixture f{{"R", "G", "B"}};
    f.attributes = [](Imf::Header& h) {
        Imf::addCapDate(h, "2012:03:04 10:20:30");
        Imf::addUtcOffset(h, 3600.0f);
        Imf::addKeyCode(h, Imf::KeyCode(12, 34, 123456, 7890, 56, 4, 64));
        Imf::addChromaticities(h, Imf::Chromaticities());
        Imf::addEnvmap(h, Imf::ENVMAP_CUBE);
        Imf::addOwner(h, "someone");
        Imf::addExpTime(h, 0.5f);
        h.insert("origin", Imf::V2iAttribute(Imath::V2i(3, -4)));
        h.insert("crop", Imf::Box2iAttribute(Imath::Box2i(Imath::V2i(1, 2), Imath::V2i(3, 4))));
        // A default M44f is the identity. Setting row 3, column 0 makes the flattening order
        // visible, because a transposed copy would put the 5 in another place.
        Imath::M44f m;
        m[3][0] = 5.0f;
        h.insert("camera", Imf::M44fAttribute(m));
        h.insert("precise", Imf::DoubleAttribute(2.5));
        h.insert("take", Imf::IntAttribute(7));
    };
    // The record is counted by reference. The test holds one reference across all three reads and
    // drops it at the end.
    MetaData* record = new MetaData();
    record->IncRef();
    ImageInfo info;
    // Without a target nothing is decoded; the pre-read alone fills the record.
    ASSERT_TRUE(ReadMemory(Encode(f), &info, nullptr, nullptr, record));
    ScriptVal& data = *record->GetData("File");
    // The offset of 3600 seconds is appended as +60 minutes, and the space between date and time
    // becomes a colon.
    EXPECT_STREQ(data.FindKey("CreationTime").ToString(""), "2012:03:04:10:20:30+60");
    // The key code's parts land under separate keys: maker 12, prefix 123456, count 7890,
    // perforation offset 56 and 4 perforations a frame.
    EXPECT_STREQ(data.FindKey("ManufacturerID").ToString(""), "12");
    EXPECT_STREQ(data.FindKey("EdgeCount").ToString(""), "7890");
    EXPECT_STREQ(data.FindKey("OffsetPerfs").ToString(""), "56");
    EXPECT_STREQ(data.FindKey("KeyCode").ToString(""), "123456");
    EXPECT_EQ(data.FindKey("PerfsPerFrame").ToInteger(), 4);
    // A default Chromaticities holds the Rec. 709 primaries and white point. They are stored as
    // floats, hence the tolerance.
    EXPECT_NEAR(data.FindKey("RedChromaX").ToNumber(), 0.64, 1e-6);
    EXPECT_NEAR(data.FindKey("WhitePointY").ToNumber(), 0.329, 1e-6);
    EXPECT_STREQ(data.FindKey("EnvMap").ToString(""), "Cube");
    EXPECT_STREQ(data.FindKey("Creator").ToString(""), "someone");
    EXPECT_EQ(data.FindKey("ExposureTime").ToNumber(), 0.5);
    // Vectors, boxes and matrices become tables with keys from 1, so key 2 is the y of (3, -4),
    // and key 4 of the box is its max.y.
    EXPECT_EQ(data.FindKey("origin").FindKey(2.0).ToNumber(), -4);
    EXPECT_EQ(data.FindKey("crop").FindKey(4.0).ToNumber(), 4);
    // Row 3, column 0 is element 3 * 4 + 0 + 1 = 13; key 16 is the last 1 of the identity's
    // diagonal.
    EXPECT_EQ(data.FindKey("camera").FindKey(13.0).ToNumber(), 5) << "row by row";
    EXPECT_EQ(data.FindKey("camera").FindKey(16.0).ToNumber(), 1);
    // A type without a conversion still leaves an entry, with a text that names the type.
    EXPECT_STREQ(data.FindKey("precise").ToString(""), "<unsupported type: double>");
    EXPECT_EQ(data.FindKey("take").ToInteger(), 7);
    // Structural attributes stay out of the table, and utcOffset shows up only as part of
    // CreationTime.
    EXPECT_TRUE(data.FindKey("dataWindow").IsNil());
    EXPECT_TRUE(data.FindKey("compression").IsNil());
    EXPECT_TRUE(data.FindKey("utcOffset").IsNil());

    // West of UTC, whole minutes round to the nearest.
    ExrFixture west{{"R", "G", "B"}};
    west.attributes = [](Imf::Header& h) {
        Imf::addCapDate(h, "2012:03:04 10:20:30");
        Imf::addUtcOffset(h, -3600.0f);
    };
    ASSERT_TRUE(ReadMemory(Encode(west), &info, nullptr, nullptr, record));
    // The record is used again, so the entry is looked up anew after the second read and must show
    // the new offset of -3600 seconds as -60.
    EXPECT_STREQ(record->GetData("File")->FindKey("CreationTime").ToString(""), "2012:03:04:10:20:30-60");

    // A timeCode that is no time code ends the pre-read with the library's type error.
    ExrFixture wrong{{"R", "G", "B"}};
    // OpenEXR's typed access to a standard attribute throws when the stored type differs; the
    // reader has to turn that into a printed error and a false result.
    wrong.attributes = [](Imf::Header& h) { h.insert("timeCode", Imf::IntAttribute(3)); };
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ReadMemory(Encode(wrong), &info, nullptr, nullptr, record));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: Exr: Unexpected attribute type.\n");
    // The failed pre-read must not keep a reference to the record; only the test's own is left.
    EXPECT_EQ(record->refCount.load(), 1);
    record->DecRef();
}

// An uncompressed file sets the expected pixels, and each compressed version must give the same
// bytes, both from memory and from disk.
TEST(Exr, CompressionsAndTheFilePath) {
    Groups groups({{"RGBA", "R", "G", "B", "A"}});
    // 34 rows need more than one chunk: ZIP packs 16 lines together, so it takes three, and PIZ
    // packs 32, so it takes two. The last chunk is a short one in both.
    ExrFixture reference{
        {"A", "B", "G", "R"}, Imf::HALF, {{0, 0}, {40, 33}}, {{0, 0}, {40, 33}}, Imf::NO_COMPRESSION};
    Target expected(41, 34, 16);
    ImageInfo info;
    ASSERT_TRUE(ReadMemory(Encode(reference), &info, &expected.buf));
    TempFolder folder;
    // All three methods are lossless, so whole buffers can be compared byte for byte.
    for (Imf::Compression compression : {Imf::ZIP_COMPRESSION, Imf::PIZ_COMPRESSION, Imf::RLE_COMPRESSION}) {
        SCOPED_TRACE(compression);
        ExrFixture f = reference;
        f.compression = compression;
        const Bytes file = Encode(f);
        Target target(41, 34, 16);
        ASSERT_TRUE(ReadMemory(file, &info, &target.buf));
        EXPECT_EQ(target.bytes, expected.bytes);

        // The file path: ReadRegion with an all-zero region decodes the whole image.
        std::string path = folder / "frame.exr";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // OpenFile reads it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
        ImageReader handle;
        ASSERT_TRUE(handle.OpenFile(path.c_str(), nullptr, nullptr));
        Target fromFile(41, 34, 16);
        // The pair holds a copy of the PixelBuf, but its data pointer still leads to fromFile's
        // bytes, where the result is checked.
        ImagePair pair{PixelBuf{}, fromFile.buf};
        ImageRegion all{};
        handle.ReadRegion(&pair, &all, nullptr);
        handle.FreeFile();
        handle.Close();
        EXPECT_EQ(fromFile.bytes, expected.bytes);
    }

    // Damaged files: a cut block, no EXR at all.
    const Bytes file = Encode(reference);
    Target untouched(41, 34, 16);
    testing::internal::CaptureStdout();
    // Forty bytes end inside the header, and the next block does not even start with the EXR magic
    // number. Both must be refused.
    EXPECT_FALSE(ReadMemory(Bytes(file.begin(), file.begin() + 40), &info, nullptr));
    EXPECT_FALSE(ReadMemory(Bytes(64, 'x'), &info, nullptr));
    EXPECT_EQ(info.layout, 5u);
    std::string said = testing::internal::GetCapturedStdout();
    // Only the start of the output is compared, since the rest of the text comes from the library.
    EXPECT_EQ(said.rfind("ERROR: Exr: ", 0), 0u) << said;
    testing::internal::CaptureStdout();
    // The header is whole and the last pixel data is gone. Neither the result nor the target is
    // checked; the read just has to return.
    ReadMemory(Bytes(file.begin(), file.end() - 200), &info, &untouched.buf);
    testing::internal::GetCapturedStdout();
}

// Header fields the library would allocate by before reading a byte of them: each forged into a
// small file is refused with its own line, in memory and as a file, and the file itself still reads.
TEST(Exr, HeaderSizesMustFitTheFile) {
    Groups groups({{"RGBA", "R", "G", "B", "A"}});
    const Bytes good = Encode(ExrFixture{{"B", "G", "R"}, Imf::HALF});
    // Builds one attribute as the file stores it: name and type, each ended by a zero byte, a
    // little-endian 32-bit size, then the value. The declared size is separate from the value's
    // real length, which is what lets a case forge it.
    auto attribute = [](const char* name, const char* type, int32_t size, Bytes value) {
        Bytes bytes(name, name + std::strlen(name) + 1);
        bytes.insert(bytes.end(), type, type + std::strlen(type) + 1);
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(uint32_t(size) >> (8 * i)));
        bytes.insert(bytes.end(), value.begin(), value.end());
        return bytes;
    };
    // The attribute list starts after the 4-byte magic number and the 4-byte version field, hence
    // offset 8. The insertion moves the pixel data while the line offset table keeps its old
    // positions, so these files suit header checks and not decoding.
    auto withAttribute = [&good](const Bytes& added) {
        Bytes file = good;
        file.insert(file.begin() + 8, added.begin(), added.end()); // first in the attribute list
        return file;
    };
    const Bytes uncompressed = Encode(
        ExrFixture{{"B", "G", "R"}, Imf::HALF, {{0, 0}, {5, 3}}, {{0, 0}, {5, 3}}, Imf::NO_COMPRESSION});
    // Overwrites only the window's maximum corner, so the file keeps its length and its few chunks
    // while the header claims more.
    auto withDataWindow = [&good](int32_t maxX, int32_t maxY, const Bytes* base = nullptr) {
        Bytes file = base ? *base : good;
        const char kField[] = "dataWindow\0box2i";
        auto at = std::search(file.begin(), file.end(), kField, kField + sizeof kField);
        EXPECT_NE(at, file.end());
        // sizeof kField includes the zero byte that ends the type name, and 4 more skip the size
        // field. The value is min.x, min.y, max.x, max.y, so the maximum starts 8 bytes in.
        const size_t value = size_t(at - file.begin()) + sizeof kField + 4;
        for (int i = 0; i < 4; ++i) {
            file[value + 8 + i] = uint8_t(uint32_t(maxX) >> (8 * i));
            file[value + 12 + i] = uint8_t(uint32_t(maxY) >> (8 * i));
        }
        return file;
    };
    // The numbers in the messages follow from the forged fields. The preview's bytes 0x30, 0x75
    // are 0x7530 = 30,000 for each side, with no pixels behind them. A maximum of 15999 means
    // 16,000 lines, which at 16 lines a ZIP chunk makes 1000 chunks. Uncompressed, 1000 x 4 pixels
    // of three 2-byte samples need 24,000 bytes. A maximum of 2^30 gives a width of 1073741825,
    // because the corner is inclusive.
    struct {
        const char* name;
        Bytes file;
        const char* line;
    } cases[] = {
        {"an unknown attribute of 2 GB", withAttribute(attribute("zz", "unknownType", 0x7FFFFFF0, {1, 2, 3})),
         "ERROR: Exr: attribute \"zz\" of 2147483632 bytes runs past the end of the file\n"},
        {"a string of 1 GB", withAttribute(attribute("comments", "string", 0x40000000, {'a'})),
         "ERROR: Exr: attribute \"comments\" of 1073741824 bytes runs past the end of the file\n"},
        {"a preview of 30,000 x 30,000 in 8 bytes",
         withAttribute(attribute("preview", "preview", 8, {0x30, 0x75, 0, 0, 0x30, 0x75, 0, 0})),
         "ERROR: Exr: a preview of 8 bytes does not hold the pixels it declares\n"},
        {"a chunk count of 2^31 - 1",
         withAttribute(attribute("chunkCount", "int", 4, {0xFF, 0xFF, 0xFF, 0x7F})),
         "ERROR: Exr: the headers call for 2147483647 chunks, more than the file holds\n"},
        {"a data window 2^30 wide", withDataWindow(1 << 30, 3),
         "ERROR: image size refused: 1073741825 x 4, 3 channels of 16 bits\n"},
        {"a data window of 16,000 x 16,000", withDataWindow(15999, 15999),
         "ERROR: Exr: the headers call for 1000 chunks, more than the file holds\n"},
        {"an uncompressed data window of 1000 x 4", withDataWindow(999, 3, &uncompressed),
         "ERROR: Exr: the data window calls for 24000 bytes of uncompressed pixels, more than the file "
         "holds\n"},
        // Sizes the library does not follow: it reads the value its type has, and the rest of the
        // header from another place than the size says.
        {"a float of 2 bytes", withAttribute(attribute("focus", "float", 2, {0, 0})),
         "ERROR: Exr: attribute \"focus\" of type float has 2 bytes instead of 4\n"},
        {"a channel list that runs past its size", withAttribute(attribute("spare", "chlist", 1, {'A'})),
         "ERROR: Exr: the channel list \"spare\" does not end at its 1 bytes\n"},
        {"a string list whose string runs past it",
         withAttribute(attribute("notes", "stringvector", 8, {0xFF, 0, 0, 0, 'a', 'b', 'c', 'd'})),
         "ERROR: Exr: a string list of 8 bytes holds a string that runs past it\n"},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageInfo info;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(ReadMemory(c.file, &info, nullptr));
        // The whole output is compared, so a second message or one from a later stage fails as
        // well.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        const std::string path = folder / "forged.exr";
        // Each case writes to the same path, so the longer file of an earlier case has to be
        // truncated away.
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(c.file.data()), std::streamsize(c.file.size()));
        ImageReader handle;
        testing::internal::CaptureStdout();
        // Opening by path must reach the same check as the memory route and print the same line.
        // Close is called even though the open failed.
        EXPECT_FALSE(handle.OpenFile(path.c_str(), nullptr, nullptr));
        handle.Close();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    }
    // The two files the cases were forged from must still read, which shows that the checks do not
    // refuse valid headers. R is number 2, so pixel (1, 1) holds 0.386 rounded to half.
    for (const Bytes* file : {&good, &uncompressed}) {
        ImageInfo info;
        Target target(6, 4, 16);
        EXPECT_TRUE(ReadMemory(*file, &info, &target.buf));
        EXPECT_EQ(target.At(1, 1, 0), half(Value(2, 1, 1)));
    }
}

// Damaged variants of five small files go through the reader. No pixel is compared here; the
// fixtures are chosen to lead the mutations into different decoders and header paths.
TEST(Exr, MutatedFiles) {
    Groups groups({{"RGBA", "R", "G", "B", "A"}});
    ImageMutationOptions options;
    options.loop.name = "exr reader";
    options.loop.count = 400;
    options.type = kImageExr;
    options.extension = ".exr";
    std::vector<MutationBytes> fixtures;
    for (Imf::Compression compression : {Imf::ZIP_COMPRESSION, Imf::PIZ_COMPRESSION, Imf::RLE_COMPRESSION}) {
        // Nine rows and twelve columns keep each file small, so a mutation has a good chance of
        // hitting a header field or a chunk's own data.
        ExrFixture f{{"A", "B", "G", "R"}, Imf::HALF, {{0, 0}, {11, 8}}, {{0, 0}, {11, 8}}, compression};
        fixtures.push_back(Encode(f));
    }
    // A float file whose data window starts left of the display window and ends short of its right
    // edge, so damage also meets the copying and clipping path.
    ExrFixture offset{{"B", "G", "R"}, Imf::FLOAT, {{0, 0}, {9, 7}}, {{-2, 1}, {6, 5}}, Imf::ZIP_COMPRESSION};
    fixtures.push_back(Encode(offset));
    // Attributes of the kinds the header walk reads: a preview and a text.
    ExrFixture previewed{{"B", "G", "R"},
                         Imf::HALF,
                         {{0, 0}, {7, 5}},
                         {{0, 0}, {7, 5}},
                         Imf::RLE_COMPRESSION,
                         [](Imf::Header& header) {
                             // The preview is 3 x 2 pixels at 4 bytes each, so a changed side
                             // length no longer agrees with its stored size.
                             header.setPreviewImage(Imf::PreviewImage(3, 2));
                             header.insert("comments", Imf::StringAttribute("a forged size lands here"));
                         }};
    fixtures.push_back(Encode(previewed));
    // Refused mutants print their error lines, which are collected and dropped to keep the test
    // log readable.
    testing::internal::CaptureStdout();
    RunImageReaderMutations(options, fixtures);
    testing::internal::GetCapturedStdout();
}

} // namespace
