/*
 * Checks the JPEG reader and writer against libjpeg. Generated pixels are encoded by libjpeg in
 * memory, read through the framework's handle from memory or from a temporary file, and compared
 * with libjpeg's own decode of the same bytes. The writer is checked the other way round, by
 * comparing its output with libjpeg's encoding or by decoding it. Several tests also capture
 * standard output, because a failed decode shows in the log and not in the helper's answer. The
 * last test hands small encoded images to the mutation loop.
 */
#include "ImageFixtures.h"
#include "ImageReaderMutations.h"

#include "media/formats/ImageWriter.h"
#include "media/formats/JpgImport.h"
#include "media/formats/PixelConvert.h"
#include "RenderDevices/LowLevel2/FileBuffer.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <jpeglib.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A test image: smooth gradients with a few hard edges.
Bytes Pattern(uint32_t width, uint32_t height, int components) {
    // The exclusive or flips the top bit in every other 16 x 16 tile, which makes the hard edges.
    // In the first row and channel, x 15 gives 75 and x 16 gives 80 with the top bit flipped, 208.
    // Sums above 255 wrap in the cast.
    Bytes pixels((size_t)width * height * components);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                pixels[((size_t)y * width + x) * components + c] =
                    (uint8_t)((x * 5 + y * 3 + c * 60) ^ ((x / 16 + y / 16) % 2 ? 0x80 : 0));
    return pixels;
}

// The tests fill this by position, so the order of the fields matters: {90, 2, false, 1} means
// quality 90, 4:2:0, not progressive, and a restart marker after each row of coding units.
struct Encoding {
    int quality = 90;
    int sampling = 1; // luminance h and v factor: 1 (4:4:4) or 2 (4:2:0)
    bool progressive = false;
    int restartRows = 0;
    bool optimize = false;
    // Limits the quantization values to 255, as baseline JPEG requires.
    bool forceBaseline = false;
    bool densityZero = false;
};

// libjpeg's own encoding of the pixels (RGB or grey).
Bytes Encode(const Bytes& pixels, uint32_t width, uint32_t height, int components, const Encoding& e) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    // The standard error handler ends the process on a fatal error, so a mistake in these settings
    // stops the whole test run.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates the output itself and enlarges it as needed; the caller
    // has to free it.
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    // Needs the component count and colour space set above, and overwrites the other settings, so
    // quality, sampling and progression have to come after it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, e.quality, e.forceBaseline ? TRUE : FALSE);
    if (e.densityZero) cinfo.density_unit = 0;
    cinfo.optimize_coding = e.optimize ? TRUE : FALSE;
    if (components == 3) {
        // A factor of 2 against 1 for both chroma components halves the colour resolution in each
        // direction. Grey images have a single component and skip this.
        cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = e.sampling;
        for (int i = 1; i < 3; ++i)
            cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
    }
    if (e.progressive) jpeg_simple_progression(&cinfo);
    cinfo.restart_in_rows = e.restartRows;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + (size_t)cinfo.next_scanline * width * components);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The pointer and size are final only after the compression is finished, so the copy cannot be
    // made earlier.
    Bytes bytes(out, out + size);
    free(out);
    return bytes;
}

// libjpeg's own decode, rows of width x components.
Bytes Decode(const Bytes& file, uint32_t* width = nullptr, uint32_t* height = nullptr,
             int* components = nullptr, int* lumaSampling = nullptr) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    // This handler exits the process on a fatal error, so Decode suits only files that libjpeg can
    // read.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), file.size());
    jpeg_read_header(&cinfo, TRUE);
    // The component table is filled in by reading the header, so the factor is available from here
    // on.
    if (lumaSampling) *lumaSampling = cinfo.comp_info[0].h_samp_factor;
    jpeg_start_decompress(&cinfo);
    // The output size is settled by starting the decompression, so the buffer cannot be sized
    // before that.
    size_t line = (size_t)cinfo.output_width * cinfo.output_components;
    Bytes pixels(line * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels.data() + cinfo.output_scanline * line;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    if (width) *width = cinfo.output_width;
    if (height) *height = cinfo.output_height;
    if (components) *components = cinfo.output_components;
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return pixels;
}

using Target = TestTarget;

// True means that the pre-read and the open succeeded. A failed decode does not change the answer,
// so callers look at the pixels or the log as well.
bool ReadMemory(const Bytes& file, ImageInfo* info, PixelBuf* target) {
    return ReadMemoryImage(file, kImageJpeg, "a.jpg", info, target);
}

std::string WriteFile(const TempFolder& folder, const std::string& name, const Bytes& bytes) {
    std::string path = folder / name;
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before a reader opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
}

// The expected sampling holds the two luminance factors, one in each 16-bit half, so 2 x 2 gives
// 0x00020002. Most sizes are no multiple of a block, which brings in partly filled blocks at the
// edges.
TEST(Jpg, HeadersAndDecodes) {
    struct {
        const char* name;
        uint32_t width, height;
        int components;
        Encoding encoding;
        uint32_t sampling;
    } cases[] = {
        {"4:2:0", 37, 21, 3, {90, 2}, 0x00020002},
        {"4:4:4", 40, 16, 3, {90, 1}, 0x00010001},
        {"progressive", 33, 19, 3, {85, 2, true}, 0x00020002},
        {"restart markers", 50, 45, 3, {90, 2, false, 1}, 0x00020002},
        {"grey", 17, 9, 1, {90, 1}, 0x00010001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file =
            Encode(Pattern(c.width, c.height, c.components), c.width, c.height, c.components, c.encoding);
        Bytes expected = Decode(file);
        // Into the texture forms (direct output for colour images) and a red-first RGB row form.
        for (auto [channels, layout] :
             {std::pair{4, kLayoutBlueFirst}, std::pair{3, kLayoutRedFirst}, std::pair{4, kLayoutRedFirst}}) {
            SCOPED_TRACE(std::to_string(channels) + " channels, layout " + std::to_string(layout));
            // Two columns and one row larger than the image. The surplus keeps its fill value, so
            // a write outside the image shows when the whole buffers are compared.
            Target target(c.width + 2, (int32_t)c.height + 1, channels, kLayoutTopFirst | layout);
            ImageInfo info;
            ASSERT_TRUE(ReadMemory(file, &info, &target.buf));
            EXPECT_EQ(info.width, c.width);
            EXPECT_EQ(info.height, c.height);
            EXPECT_EQ(info.channels, c.components);
            EXPECT_EQ(info.depth, 8u);
            EXPECT_EQ(info.sampling, c.sampling);
            EXPECT_EQ(info.layout, 9u);
            EXPECT_EQ(info.formatFlag, 0u);
            // libjpeg's rows through the converters: the bytes the reader must give.
            Target want(c.width + 2, (int32_t)c.height + 1, channels, kLayoutTopFirst | layout);
            // Describes one row at a time; its data pointer is moved along in the loop, so no row
            // stride is needed.
            PixelBuf row{nullptr, 0, c.width, 1, 8, c.components, 0, kLayoutRedFirst};
            for (uint32_t y = 0; y < c.height; ++y) {
                row.data = expected.data() + (size_t)y * c.width * c.components;
                ConvertRow(&row, (int32_t)y, &want.buf);
            }
            // Compares the surplus columns and row along with the image.
            EXPECT_EQ(target.bytes, want.bytes);
        }
    }
}

TEST(Jpg, RefusesASmallerTargetAndSurvivesTruncation) {
    Bytes file = Encode(Pattern(1920, 1080, 3), 1920, 1080, 3, {});
    // Half the image's size in each direction: the decode must refuse it and leave the target as
    // it was, although the open itself succeeds.
    Target small(960, 540, 4, 9);
    Bytes untouched = small.bytes;
    ImageInfo info;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(ReadMemory(file, &info, &small.buf));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("jpgimport error: resolution diff\n"),
              std::string::npos);
    EXPECT_EQ(small.bytes, untouched);

    // A file cut in its image data decodes the rows it holds; no byte past the block is read.
    Bytes whole = Encode(Pattern(64, 64, 3), 64, 64, 3, {});
    Bytes expected = Decode(whole);
    // The last length drops just the two bytes of the end marker; the others cut into the coded
    // data.
    for (size_t keep : {whole.size() / 2, whole.size() * 3 / 5, whole.size() - 2}) {
        SCOPED_TRACE(keep);
        std::unique_ptr<FileBuffer, void (*)(FileBuffer*)> cut(FileBuffer::Alloc(keep), FileBuffer::Release);
        std::memcpy(cut->GetData(), whole.data(), keep);
        // Holds exactly the kept bytes, so a read beyond them leaves the allocation, where a
        // sanitizer can notice it.
        Bytes exact(static_cast<uint8_t*>(cut->GetData()), static_cast<uint8_t*>(cut->GetData()) + keep);
        Target target(64, 64, 3, kLayoutTopFirst | kLayoutRedFirst);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(ReadMemory(exact, &info, &target.buf));
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("lib_jpg error 'Premature end of JPEG file'"), std::string::npos) << out;
        // Without chroma subsampling a row of blocks is 8 lines high, so the first 8 lines depend
        // on the first block row alone, and even the shortest cut is expected to hold it.
        EXPECT_TRUE(std::equal(target.bytes.begin(), target.bytes.begin() + 64 * 3 * 8, expected.begin()))
            << "the first rows";
    }
}

// A file whose image is decoded scan by scan keeps a coefficient for every block of the image: a
// small file cannot declare a huge one, which libjpeg would allocate and run every scan over. Each
// block costs at least one bit of Huffman-coded data.
TEST(Jpg, ASmallFileCannotDeclareAHugeMultiScanImage) {
    TempFolder folder;
    const Bytes progressive = Encode(Pattern(64, 64, 3), 64, 64, 3, {80, 2, true});
    Bytes huge = progressive;
    size_t frame = 0;
    // Finds the progressive frame header by its marker, FF C2. After the marker come two length
    // bytes and one precision byte, then the height at offset 5 and the width at offset 7. The
    // bound keeps all patched bytes inside the file, and 0 can mean not found because a JPEG
    // starts with another marker.
    for (size_t i = 0; i + 9 < huge.size() && !frame; ++i)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC2) frame = i;
    ASSERT_NE(frame, 0u);
    // 65,048 x 2,064 (within the image-size rule) in a file of a few kilobytes.
    huge[frame + 5] = 2064 >> 8, huge[frame + 6] = 2064 & 0xFF;
    // Both sizes are stored high byte first: 65048 becomes FE 18, and the height 2064 became 08
    // 10.
    huge[frame + 7] = 65048 >> 8, huge[frame + 8] = 65048 & 0xFF;
    ImageInfo info;
    testing::internal::CaptureStdout();
    // Luminance alone has 8131 x 258 blocks, about 2.1 million. At one bit each that is some 262
    // KB, far more than this file holds.
    EXPECT_FALSE(ReadMemory(huge, &info, nullptr));
    ImageReader handle;
    const std::string path = WriteFile(folder, "huge.jpg", huge);
    // No pre-read comes first here, so the open itself has to refuse the file.
    EXPECT_FALSE(handle.OpenFile(path.c_str(), nullptr, nullptr));
    handle.Close();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("ERROR: Jpg: 65048 x 2064 needs more data than the file's"), std::string::npos) << log;

    // The same image at its own size, and a whole file of a large progressive image, still read.
    Target target(64, 64, 3, kLayoutTopFirst | kLayoutRedFirst);
    EXPECT_TRUE(ReadMemory(progressive, &info, &target.buf));
    // A flat colour costs very few bits a block, so this checks that the rule leaves room for a
    // genuine image that compresses extremely well.
    const Bytes large = Encode(Bytes(size_t(2000) * 1500 * 3, 0x80), 2000, 1500, 3, {50, 2, true});
    EXPECT_TRUE(ReadMemory(large, &info, nullptr));
}

TEST(Jpg, FilePathReducedAndBandReads) {
    TempFolder folder;
    // 4 x 2: two black columns, two white.
    Bytes edge = {0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255,
                  0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255};
    std::string small = WriteFile(folder, "edge.jpg", Encode(edge, 4, 2, 3, {100, 1}));
    ImageReader handle;
    ASSERT_TRUE(handle.OpenFile(small.c_str(), nullptr, nullptr));
    Target reduced(2, 1, 3, 5, 0x77);
    // The source record carries the image's size and form but no pixels; the reader takes those
    // from the open file.
    ImagePair pair{PixelBuf{nullptr, 0, 4, 2, 8, 3, 0, 5}, reduced.buf};
    // Level 1 halves both sides, so 4 x 2 becomes 2 x 1. The rectangle is left at zero because the
    // whole image is read.
    ImageRegion level1{0, 0, 0, 0, 1};
    handle.ReadRegion(&pair, &level1, nullptr);
    handle.FreeFile();
    handle.Close();
    for (int c = 0; c < 3; ++c) {
        // Each output pixel covers two columns of one colour, so it stays near 0 or 255; the
        // margin of 3 allows for JPEG loss.
        EXPECT_LE(reduced.bytes[c], 3) << "first pixel";
        EXPECT_GE(reduced.bytes[3 + c], 252) << "second pixel";
    }

    Bytes file = Encode(Pattern(40, 30, 3), 40, 30, 3, {});
    Bytes expected = Decode(file);
    std::string path = WriteFile(folder, "band.JPG", file);
    // The same handle is opened again, which works because it was freed and closed after the first
    // file.
    ASSERT_TRUE(handle.OpenFile(path.c_str(), nullptr, nullptr));
    // A band of rows 10 to 12 from column 4, into a target wider than what is left of the row.
    Target band(40, 3, 3, 5, 0x11);
    ImagePair bandPair{PixelBuf{nullptr, 0, 80, 60, 8, 4, 0, 5}, band.buf}; // a larger source record
    ImageRegion region{4, 10, 40, 3, 0};
    handle.ReadRegion(&bandPair, &region, nullptr);
    for (int r = 0; r < 3; ++r) {
        const uint8_t* want = expected.data() + (size_t)(10 + r) * 40 * 3 + 4 * 3;
        EXPECT_TRUE(std::equal(band.bytes.begin() + r * 120, band.bytes.begin() + r * 120 + 36 * 3, want))
            << r;
        EXPECT_EQ(band.bytes[r * 120 + 36 * 3], 0x11) << "nothing past the scan line";
    }
    testing::internal::CaptureStdout();
    // Row 9 lies above the region's first row, 10, and has no place in the target.
    handle.reader->ReadRegionLine(&bandPair, 9, &region, nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR: reg->y biggert than y !\n"),
              std::string::npos);
    // Rows already passed give the next unread line, rows past the target go nowhere.
    handle.reader->ReadRegionLine(&bandPair, 10, &region, nullptr);
    // Row 40 would be target row 30, and the target has 3.
    handle.reader->ReadRegionLine(&bandPair, 40, &region, nullptr);
    handle.FreeFile();
    handle.Close();
}

TEST(Jpg, Writer) {
    TempFolder folder;
    const uint32_t w = 45, h = 23;
    Bytes rgb = Pattern(w, h, 3);
    ImageInfo image;
    image.data = rgb.data();
    image.rowBytes = (int32_t)w * 3;
    image.width = w;
    image.height = h;
    image.depth = 8;
    image.channels = 3;
    image.layout = kLayoutTopFirst | kLayoutRedFirst;

    // A default file write is libjpeg's own encoding with the same settings.
    ImageWriter file;
    std::string path = folder / "out.jpg";
    ASSERT_TRUE(file.SetupFile(path.c_str(), w, h, 3, 8, 95));
    int error = 0;
    ASSERT_TRUE(file.Open(&error));
    ASSERT_TRUE(file.Write(&image));
    // Closed before the file is read back, so that all of it is on disk.
    file.Close();
    std::ifstream in(path, std::ios::binary);
    Bytes written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Quality 95, 4:4:4, no progression or restarts, optimized Huffman tables, baseline limits and
    // density unit 0. The comparison is byte for byte, so a change to any writer default that
    // affects the output has to be made here as well.
    Encoding same{95, 1, false, 0, true, true, true};
    EXPECT_EQ(written, Encode(rgb, w, h, 3, same));

    // A mode-2 memory write has the default 2 x 2 luminance sampling; a blue-first source is
    // written with its first and third bytes exchanged.
    Bytes bgra((size_t)w * h * 4);
    for (size_t i = 0; i < (size_t)w * h; ++i) {
        // Blue is 10, green 100 and red 200. The three values differ widely, so a missing exchange
        // cannot pass the margin of 3 when the red-first decode is checked below.
        bgra[i * 4 + 0] = 10;
        bgra[i * 4 + 1] = 100;
        bgra[i * 4 + 2] = 200;
        bgra[i * 4 + 3] = 255;
    }
    ImageInfo blueFirst = image;
    blueFirst.data = bgra.data();
    blueFirst.rowBytes = (int32_t)w * 4;
    blueFirst.channels = 4;
    blueFirst.layout = kLayoutTopFirst | kLayoutBlueFirst;
    ImageWriter memory;
    ASSERT_TRUE(memory.SetupMemory(w, h, 3, 8, 95, ".jpg", 2));
    // The writer gets the address of this pointer at the open. The test looks at the buffer after
    // Close and releases it itself.
    FileBuffer* result = nullptr;
    ASSERT_TRUE(memory.OpenMemory(&result));
    ASSERT_TRUE(memory.Write(&blueFirst));
    memory.Close();
    ASSERT_NE(result, nullptr);
    Bytes encoded(static_cast<uint8_t*>(result->GetData()),
                  static_cast<uint8_t*>(result->GetData()) + result->GetSize());
    FileBuffer::Release(result);
    int sampling = 0;
    Bytes decoded = Decode(encoded, nullptr, nullptr, nullptr, &sampling);
    EXPECT_EQ(sampling, 2);
    EXPECT_NEAR(decoded[0], 200, 3);
    EXPECT_NEAR(decoded[1], 100, 3);
    EXPECT_NEAR(decoded[2], 10, 3);

    // A source smaller than the writer's size is refused, and so is one of fewer than three bytes
    // a pixel; a folder that does not exist gives the error number.
    ImageInfo smaller = image;
    // One row short is enough for a refusal.
    smaller.height = h - 1;
    ImageInfo grey = image;
    grey.channels = 1;
    for (const ImageInfo* bad : {&smaller, &grey}) {
        ImageWriter refused;
        ASSERT_TRUE(refused.SetupMemory(w, h, 3, 8, 95, ".jpg", 1));
        FileBuffer* none = nullptr;
        ASSERT_TRUE(refused.OpenMemory(&none));
        testing::internal::CaptureStdout();
        EXPECT_FALSE(refused.Write(bad));
        EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR: jpg saver\n"), std::string::npos);
        refused.Close();
        // The buffer may have been handed out before the write was refused, and it is then the
        // test's to release.
        if (none) FileBuffer::Release(none);
    }
    ImageWriter nowhere;
    // Setup does not look at the folder, so the failure appears at Open, which also reports the
    // system's error number.
    ASSERT_TRUE(nowhere.SetupFile((folder / "missing/out.jpg").c_str(), w, h, 3, 8, 95));
    error = 0;
    EXPECT_FALSE(nowhere.Open(&error));
    EXPECT_EQ(error, ENOENT);
}

// The three seeds take different routes through the decoder: 4:2:0 baseline, 4:4:4 progressive,
// and grey with restart markers. They are small to keep a thousand runs quick, and each has a side
// that ends in a partly filled block.
TEST(Jpg, MutatedFiles) {
    ImageMutationOptions options;
    options.loop.name = "jpeg reader";
    options.loop.count = 1000;
    options.type = kImageJpeg;
    options.extension = ".jpg";
    std::vector<MutationBytes> fixtures = {
        Encode(Pattern(24, 17, 3), 24, 17, 3, {80, 2}),
        Encode(Pattern(19, 13, 3), 19, 13, 3, {80, 1, true}),
        Encode(Pattern(20, 20, 1), 20, 20, 1, {80, 1, false, 1}),
    };
    // Damaged images can fill the log, so the output is captured and dropped.
    testing::internal::CaptureStdout();
    RunImageReaderMutations(options, fixtures);
    testing::internal::GetCapturedStdout();
}

} // namespace
