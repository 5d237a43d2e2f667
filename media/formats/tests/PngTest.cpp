/*
 * Tests reading and writing PNG files, with input made on the spot by libpng instead of stored
 * samples. A fixture describes an image, Encode turns it into file bytes, and the tests read those
 * from memory or from a temporary folder and compare the pixels with values worked out from the
 * fixture. Target buffers keep a fill value where nothing is written, which lets the tests check
 * cut files, small targets and row ends. The last tests write a file and read it back, and run
 * mutated files through the reader.
 */
#include "ImageFixtures.h"
#include "ImageReaderMutations.h"

#include "media/formats/ImageWriter.h"
#include "media/formats/PngImport.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <fstream>
#include <png.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Rows lie one after another without padding, and their total size must be a multiple of the
// height, because Encode derives the row size by division. An empty palette or transparency list
// means that its chunk is not written.
struct PngFixture {
    uint32_t width, height;
    int colourType, bitDepth;
    Bytes rows; // packed rows as libpng takes them
    std::vector<png_color> palette;
    Bytes transparency;
    bool interlaced = false;
    int compression = 6;
};

// libpng hands over the file in pieces; each is added to the vector that Encode registered as the
// I/O pointer.
void Append(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// Has to exist although there is nothing to flush: given a null flush function, libpng falls back
// to its own, which takes the I/O pointer for a FILE.
void Flush(png_structp) {}

Bytes Encode(const PngFixture& f) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, Append, Flush);
    png_set_compression_level(png, f.compression);
    png_set_compression_buffer_size(png, 512); // small data chunks, so that a cut falls between them
    // The header must be set first, since libpng checks the palette and transparency against its
    // colour type and bit depth.
    png_set_IHDR(png, info, f.width, f.height, f.bitDepth, f.colourType,
                 f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!f.palette.empty()) png_set_PLTE(png, info, f.palette.data(), (int)f.palette.size());
    if (!f.transparency.empty())
        png_set_tRNS(png, info, f.transparency.data(), (int)f.transparency.size(), nullptr);
    png_write_info(png, info);
    if (f.bitDepth == 16) png_set_swap(png); // our rows hold native 16-bit words
    // For example, 15 bytes over 5 rows give 3 bytes a row, which is 6 pixels of 4 bits.
    size_t rowBytes = f.rows.size() / f.height;
    std::vector<png_bytep> rows(f.height);
    for (uint32_t y = 0; y < f.height; ++y)
        rows[y] = const_cast<png_bytep>(f.rows.data() + y * rowBytes);
    // Takes all row pointers at once, so libpng can go over them repeatedly for the passes of an
    // interlaced image.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

using Target = TestTarget;

bool ReadMemory(const Bytes& file, ImageInfo* info, PixelBuf* target) {
    return ReadMemoryImage(file, kImagePng, "a.png", info, target);
}

// A w x h RGB image whose pixel (x, y) is (x, y, x + y) in 8 bits.
PngFixture Rgb(uint32_t w, uint32_t h, bool interlaced = false, int compression = 6) {
    PngFixture f{w, h, PNG_COLOR_TYPE_RGB, 8, {}, {}, {}, interlaced, compression};
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            f.rows.insert(f.rows.end(), {(uint8_t)x, (uint8_t)y, (uint8_t)(x + y)});
    return f;
}
// Gives the expected four-channel pixels for an 8-bit RGB fixture, with alpha 255. Other colour
// types do not fit its step of three bytes.
Bytes RgbaOf(const PngFixture& rgb) {
    Bytes out;
    for (size_t i = 0; i < rgb.rows.size(); i += 3)
        out.insert(out.end(), {rgb.rows[i], rgb.rows[i + 1], rgb.rows[i + 2], 255});
    return out;
}

TEST(Png, DecodesIntoFourChannels) {
    std::vector<uint16_t> wide = {0x1234, 0xABCD, 0xFF00, 0x0102, 0x8000, 0x7FFF, 0x0000, 0xFFFF};
    PngFixture sixteen{2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, Bytes(16), {}, {}};
    std::memcpy(sixteen.rows.data(), wide.data(), 16);
    PngFixture oneBit{10, 1, PNG_COLOR_TYPE_GRAY, 1, {0xA0, 0x40}, {}, {}}; // 1 0 1 0 0 0 0 0  0 1
    // Three colours but two transparency entries: the PNG format treats colours without an entry
    // as opaque, hence the 255 in the third expected pixel.
    PngFixture palette{
        3, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 2}, {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}}, {0, 128}};
    PngFixture greyAlpha{2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {7, 200, 9, 100}, {}, {}};
    struct {
        const char* name;
        PngFixture fixture;
        uint16_t storedChannels;
        Bytes rgba;
    } cases[] = {
        {"16-bit RGBA: high bytes", sixteen, 4, {0x12, 0xAB, 0xFF, 0x01, 0x80, 0x7F, 0x00, 0xFF}},
        {"1-bit grey", oneBit, 1, {255, 255, 255, 255, 0, 0,   0, 255, 255, 255, 255, 255, 0, 0,
                                   0,   255, 0,   0,   0, 255, 0, 0,   0,   255, 0,   0,   0, 255,
                                   0,   0,   0,   255, 0, 0,   0, 255, 255, 255, 255, 255}},
        {"palette with transparency", palette, 1, {10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255}},
        {"grey and alpha", greyAlpha, 2, {7, 7, 7, 200, 9, 9, 9, 100}},
        {"interlaced", Rgb(13, 11, true), 3, RgbaOf(Rgb(13, 11))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = Encode(c.fixture);
        Target target(c.fixture.width, (int32_t)c.fixture.height, 4, kLayoutTopFirst | kLayoutRedFirst);
        ImageInfo info;
        ASSERT_TRUE(ReadMemory(file, &info, &target.buf));
        EXPECT_EQ(info.width, c.fixture.width);
        EXPECT_EQ(info.height, c.fixture.height);
        // This is the channel count of the file, not of the target: grey and palette images report
        // 1 although four channels are written.
        EXPECT_EQ(info.channels, c.storedChannels);
        EXPECT_EQ(info.layout, 9u);
        EXPECT_EQ(target.bytes, c.rgba);
    }

    // Blue first through the converters, and a smaller target refused.
    Bytes file = Encode(Rgb(5, 4));
    Target bgra(5, 4, 4, kLayoutTopFirst | kLayoutBlueFirst);
    ImageInfo info;
    ASSERT_TRUE(ReadMemory(file, &info, &bgra.buf));
    // Pixel (1, 1) is number 1 * 5 + 1 = 6 in a row of five. Its RGB value (1, 1, 2) reads 2, 1, 1
    // with blue first.
    EXPECT_EQ(Bytes(bgra.bytes.begin() + 4 * 6, bgra.bytes.begin() + 4 * 7), (Bytes{2, 1, 1, 255})); // (1, 1)
    Target bgr(6, 4, 3, kLayoutTopFirst | kLayoutBlueFirst); // a wider target: its last column stays
    ASSERT_TRUE(ReadMemory(file, &info, &bgr.buf));
    // The target is six pixels wide, so the same pixel is now number 7, and number 5 is the extra
    // column of row 0.
    EXPECT_EQ(Bytes(bgr.bytes.begin() + 3 * 7, bgr.bytes.begin() + 3 * 8), (Bytes{2, 1, 1})); // (1, 1)
    EXPECT_EQ(Bytes(bgr.bytes.begin() + 3 * 5, bgr.bytes.begin() + 3 * 6), (Bytes{0xCD, 0xCD, 0xCD}));
    Target small(4, 4, 4, 5);
    Bytes untouched = small.bytes;
    testing::internal::CaptureStdout();
    // A target narrower than the image still counts as a successful read; the message and the
    // untouched bytes are the signs that nothing was converted.
    ASSERT_TRUE(ReadMemory(file, &info, &small.buf));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "pngimport error: resolution diff\n");
    EXPECT_EQ(small.bytes, untouched);
    // A PNG signature has 8 bytes, one more than is passed here.
    EXPECT_FALSE(ReadMemory(Bytes(file.begin(), file.begin() + 7), &info, nullptr))
        << "shorter than a signature";
}

TEST(Png, ACutBlockKeepsTheRowsDecoded) {
    PngFixture f = Rgb(64, 64, false, 0); // stored: bytes map to rows
    Bytes file = Encode(f);
    // A stored row takes 1 filter byte and 192 pixel bytes, so half the file holds about 32 of the
    // 64 rows. The check below asks for 20, which leaves room for the chunk broken by the cut.
    Bytes cut(file.begin(), file.begin() + file.size() / 2);
    Target target(64, 64, 4, kLayoutTopFirst | kLayoutRedFirst);
    ImageInfo info;
    testing::internal::CaptureStderr();
    // The read reports success although libpng stops with an error, so callers get the rows
    // decoded up to that point.
    ASSERT_TRUE(ReadMemory(cut, &info, &target.buf));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("libpng error: Read Error\n"), std::string::npos);
    Bytes expected = RgbaOf(f);
    EXPECT_TRUE(std::equal(target.bytes.begin(), target.bytes.begin() + 64 * 4 * 20, expected.begin()));
    EXPECT_EQ(target.bytes.back(), 0xCD) << "the rows past the cut stay";
}

TEST(Png, FilePath) {
    TempFolder folder;
    PngFixture f = Rgb(30, 20);
    std::string path = folder / "shot.png";
    Bytes file = Encode(f);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the reader opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());

    ImageReader handle;
    ASSERT_TRUE(handle.OpenFile(path.c_str(), nullptr, nullptr));
    auto* reader = static_cast<PNGImport*>(handle.reader);
    Target band(40, 3, 3, 5, 0x11);                                     // wider than the row that is left
    ImagePair pair{PixelBuf{nullptr, 0, 60, 40, 8, 4, 0, 5}, band.buf}; // a larger source record
    // Starts at pixel (2, 10) and asks for 40 x 3. The image is 30 wide, so 28 pixels are left in
    // each row.
    ImageRegion region{2, 10, 40, 3, 0};
    handle.ReadRegion(&pair, &region, nullptr);
    EXPECT_EQ(reader->rowsRead, 13u) << "rows 0 to 12, once";
    for (int r = 0; r < 3; ++r) {
        // A source row is 30 * 3 = 90 bytes, and the region skips the first 2 pixels of it.
        const uint8_t* want = f.rows.data() + (size_t)(10 + r) * 90 + 2 * 3;
        // Band rows are 120 bytes apart, of which the first 28 * 3 = 84 are filled; the byte after
        // them must still be 0x11.
        EXPECT_TRUE(std::equal(band.bytes.begin() + r * 120, band.bytes.begin() + r * 120 + 28 * 3, want))
            << r;
        EXPECT_EQ(band.bytes[r * 120 + 28 * 3], 0x11) << "nothing past the row";
    }
    testing::internal::CaptureStdout();
    reader->ReadRegionLine(&pair, 9, &region, nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR: reg->y biggert than y !\n"),
              std::string::npos);
    // The same handle is opened several times in this test, and each use ends with FreeFile and
    // then Close before the next one.
    handle.FreeFile();
    handle.Close();

    // Level 1: 2 x 2 blocks averaged; a target of height 0 receives nothing.
    ASSERT_TRUE(handle.OpenFile(path.c_str(), nullptr, nullptr));
    // Half of 30 x 20 in each direction, so one target pixel stands for a 2 x 2 block of the file.
    Target reduced(15, 10, 3, 5);
    ImagePair half{PixelBuf{nullptr, 0, 30, 20, 8, 3, 0, 5}, reduced.buf};
    ImageRegion level1{0, 0, 0, 0, 1};
    handle.ReadRegion(&half, &level1, nullptr);
    handle.FreeFile();
    handle.Close();
    // Pixel (3, 2) averages x 6..7 and y 4..5: (6.5, 4.5, 11) truncated after the 1/255 scale.
    const uint8_t* p = reduced.bytes.data() + 2 * 45 + 3 * 3;
    // Rows of the reduced image are 15 * 3 = 45 bytes, so p is at pixel (3, 2). The tolerance of 1
    // keeps the test independent of how the last fraction is rounded.
    EXPECT_NEAR(p[0], 6, 1);
    EXPECT_NEAR(p[1], 4, 1);
    EXPECT_NEAR(p[2], 10, 1);
    ASSERT_TRUE(handle.OpenFile(path.c_str(), nullptr, nullptr));
    Target none(15, 0, 3, 5);
    // The target has no rows, so it is pointed at 64 known bytes: a row of 45 bytes written by
    // mistake would land there and show up.
    Bytes storage(64, 0x22);
    none.buf.data = storage.data();
    ImagePair empty{half.source, none.buf};
    handle.ReadRegion(&empty, &level1, nullptr);
    EXPECT_EQ(storage, Bytes(64, 0x22));
    handle.FreeFile();
    handle.Close();

    // An interlaced file: its file pre-read says so and still succeeds.
    std::string interlaced = folder / "i.png";
    Bytes iFile = Encode(Rgb(9, 9, true));
    std::ofstream(interlaced, std::ios::binary)
        .write(reinterpret_cast<const char*>(iFile.data()), iFile.size());
    ImageInfo info;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(handle.PreReadFile(interlaced.c_str(), &info, nullptr, "File", nullptr));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR: Png is interlaced !\n"), std::string::npos);
}

TEST(Png, Writer) {
    TempFolder folder;
    const uint32_t w = 3, h = 2;
    Bytes bgra = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    ImageInfo image;
    image.data = bgra.data();
    image.rowBytes = 12;
    image.width = w;
    image.height = h;
    image.depth = 8;
    image.channels = 4;
    image.layout = kLayoutTopFirst | kLayoutBlueFirst;
    ImageWriter writer;
    std::string path = folder / "out.png";
    ASSERT_TRUE(writer.SetupFile(path.c_str(), w, h, 4, 8, 95));
    int error = 0;
    ASSERT_TRUE(writer.Open(&error));
    ASSERT_TRUE(writer.Write(&image));
    // The file is read back just below, so the writer must have finished it by then.
    writer.Close();
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Target back(w, h, 4, kLayoutTopFirst | kLayoutRedFirst);
    ImageInfo info;
    ASSERT_TRUE(ReadMemory(file, &info, &back.buf));
    EXPECT_EQ(info.channels, 4);
    EXPECT_EQ(Bytes(back.bytes.begin(), back.bytes.begin() + 8), (Bytes{3, 2, 1, 4, 7, 6, 5, 8}))
        << "red is the source's third byte";

    // Differs from the accepted image in its width alone, 2 instead of the 3 given to SetupFile,
    // so the refusal must come from that mismatch.
    ImageInfo smaller = image;
    smaller.width = w - 1;
    ImageWriter refused;
    ASSERT_TRUE(refused.SetupFile((folder / "small.png").c_str(), w, h, 4, 8, 95));
    ASSERT_TRUE(refused.Open(&error));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(refused.Write(&smaller));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR: "), std::string::npos);
    refused.Close();
}

TEST(Png, MutatedFiles) {
    ImageMutationOptions options;
    options.loop.name = "png reader";
    options.loop.count = 1000;
    options.type = kImagePng;
    options.extension = ".png";
    // Six 4-bit pixels fill 3 bytes, times 5 rows makes 15. The byte 0x12 gives the palette
    // indexes 1 and 2 in turn, both within the three colours.
    PngFixture palette{
        6, 5, PNG_COLOR_TYPE_PALETTE, 4, Bytes(15, 0x12), {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {0, 200}};
    // The three files start the mutations from different decoding paths: plain rows, interlaced
    // passes, and a palette with transparency.
    std::vector<MutationBytes> fixtures = {Encode(Rgb(12, 9)), Encode(Rgb(11, 7, true)), Encode(palette)};
    // Damaged files can cause messages on both streams, as the tests above show; capturing them
    // keeps the test log readable, and the text is dropped at the end.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    RunImageReaderMutations(options, fixtures);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
}

} // namespace
