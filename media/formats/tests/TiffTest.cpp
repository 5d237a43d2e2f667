/*
 * Checks the TIFF reader and writer against libtiff. For reading, Pattern makes samples, Encode
 * has libtiff write them to a temporary file and returns its bytes, and the reader decodes those
 * from memory or from a file into a Target whose fill value shows what was left untouched. For
 * writing, Source makes a picture, WriteMemory or an ImageWriter turns it into a file, and the
 * result is read back through the reader or its tags through libtiff. Layout literals follow the
 * case names in WriterChannelOrders: 5 is red first and 9 is blue first.
 */
#include "ImageFixtures.h"
#include "ImageReaderMutations.h"

#include "media/formats/ImageWriter.h"
#include "media/formats/TiffImport.h"
#include "RenderDevices/LowLevel2/FileBuffer.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened gives an empty vector, not an error, so callers have to check sizes
// where that matters.
Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One image directory as the tests write it with libtiff: rows of packed samples in file order.
struct TiffImage {
    // Tests fill the first five members by position in braces, so their order must stay as it is.
    // The members after them have defaults and are set by name.
    uint32_t width, height;
    uint16_t bits, samples;
    Bytes pixels; // contiguous samples, native byte order
    uint16_t compression = COMPRESSION_NONE;
    // pixels stays contiguous even for separate planes; WriteDirectory takes the planes apart.
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    uint32_t rowsPerStrip = 2;
    uint16_t photometric = 0; // 0: grey for 1 and 2 samples, RGB otherwise
    uint16_t subsampling = 0; // YCbCr: horizontal and vertical factor
    bool bigEndian = false;   // of the whole file: taken from its first directory
};

// Rounds a row up to whole bytes, as TIFF pads each row: 13 one-bit pixels take 2 bytes, 7 pixels
// of three 4-bit samples (84 bits) take 11, and 5 pixels of three 12-bit samples (180 bits) take
// 23.
size_t RowBytes(const TiffImage& image) {
    return ((size_t)image.width * image.samples * image.bits + 7) / 8;
}

void WriteDirectory(TIFF* tif, const TiffImage& image) {
    // All tags are set before any pixel is written, because libtiff derives strip sizes and the
    // codec from them.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, image.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, image.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, image.samples);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, image.sampleFormat);
    uint16_t photometric = image.photometric   ? image.photometric
                           : image.samples < 3 ? PHOTOMETRIC_MINISBLACK
                                               : PHOTOMETRIC_RGB;
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    // The sample beyond grey or RGB has to be declared, here as alpha not multiplied into the
    // colours. The five-sample file used for a refusal gets no such tag.
    if (image.samples == 2 || image.samples == 4) {
        uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, image.planar);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, image.compression);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, image.rowsPerStrip);
    if (image.subsampling) {
        // Raw strips of packed YCbCr blocks: the pixels are the whole strip data.
        TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, image.subsampling, image.subsampling);
        // The strip size depends on the subsampling and rows-per-strip tags above. pixels must
        // hold at least that much: the 8 x 4 file with factor 2 has 4 x 2 blocks of 6 samples, 48
        // bytes. Each strip is written from the start of pixels.
        tmsize_t strip = TIFFStripSize(tif);
        for (uint32_t s = 0; s < TIFFNumberOfStrips(tif); ++s)
            TIFFWriteEncodedStrip(tif, s, const_cast<uint8_t*>(image.pixels.data()), strip);
        TIFFWriteDirectory(tif);
        return;
    }
    const size_t rowBytes = RowBytes(image);
    if (image.planar == PLANARCONFIG_SEPARATE) {
        // Separate planes are copied in whole bytes, so this branch suits only depths that are
        // multiples of 8.
        const size_t sampleBytes = image.bits / 8;
        Bytes plane(image.width * sampleBytes);
        // One plane is finished before the next and rows go in order, since libtiff cannot write
        // compressed scan lines out of sequence.
        for (uint16_t s = 0; s < image.samples; ++s)
            for (uint32_t y = 0; y < image.height; ++y) {
                for (uint32_t x = 0; x < image.width; ++x)
                    std::memcpy(plane.data() + x * sampleBytes,
                                image.pixels.data() + y * rowBytes + (x * image.samples + s) * sampleBytes,
                                sampleBytes);
                TIFFWriteScanline(tif, plane.data(), y, s);
            }
    } else {
        // libtiff may change the buffer it is given, for instance to swap bytes for a big-endian
        // file, so each row goes through a copy and the expected pixels stay as they were.
        Bytes row(rowBytes);
        for (uint32_t y = 0; y < image.height; ++y) {
            std::memcpy(row.data(), image.pixels.data() + y * rowBytes, rowBytes);
            TIFFWriteScanline(tif, row.data(), y, 0);
        }
    }
    // Ends this directory and starts an empty one, so Encode can call this function once for each
    // image.
    TIFFWriteDirectory(tif);
}

Bytes Encode(const std::vector<TiffImage>& directories) {
    TempFolder folder;
    std::string path = folder / "fixture.tif";
    // "wb" and "wl" fix the byte order of the whole file, which is why only the first directory is
    // asked. The list must not be empty: at(0) throws if it is.
    TIFF* tif = TIFFOpen(path.c_str(), directories.at(0).bigEndian ? "wb" : "wl");
    for (const TiffImage& image : directories)
        WriteDirectory(tif, image);
    // Closing writes out what libtiff still holds, so it has to come before the file is read back.
    TIFFClose(tif);
    return ReadAll(path);
}
Bytes Encode(const TiffImage& image) {
    return Encode(std::vector<TiffImage>{image});
}

// Samples that tell pixels, channels and rows apart.
TiffImage Pattern(uint32_t width, uint32_t height, uint16_t bits, uint16_t samples) {
    // The nested image without pixels serves only to compute the row size. Depths other than 8, 16
    // and 32 would leave the samples zero.
    TiffImage image{width, height, bits, samples,
                    Bytes(RowBytes({width, height, bits, samples, {}}) * height)};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint16_t s = 0; s < samples; ++s) {
                const size_t at = ((size_t)y * width + x) * samples + s;
                // The value wraps at 256, so a step of 16 repeats after 16 columns: in the
                // 30-pixel-wide image column 16 equals column 0.
                if (bits == 8) image.pixels[at] = uint8_t(x * 16 + y * 3 + s * 50);
                if (bits == 16) {
                    uint16_t v = uint16_t(x * 4000 + y * 300 + s * 7 + 1);
                    std::memcpy(image.pixels.data() + at * 2, &v, 2);
                }
                // Float samples stay between 0 and 1 at the sizes used here, and sample s begins
                // at 0.1 * (s + 1).
                if (bits == 32) {
                    float v = 0.1f * float(s + 1) + 0.01f * float(x) + 0.001f * float(y);
                    std::memcpy(image.pixels.data() + at * 4, &v, 4);
                }
            }
    if (bits == 32) image.sampleFormat = SAMPLEFORMAT_IEEEFP;
    return image;
}

// Widens the 8-bit TestTarget to the wanted depth. rowBytes must be set before the bytes are
// assigned, and data after, because assigning may move the storage. A negative height gives an
// empty buffer.
struct Target : TestTarget {
    Target(uint32_t width, int32_t height, int32_t channels, int32_t depth, uint32_t layout,
           uint8_t fill = 0xCD)
        : TestTarget(width, height, channels, layout, fill) {
        buf.depth = depth;
        buf.kind = depth == 32 ? kSampleFloat : kSampleUnsigned;
        buf.rowBytes = width * channels * (depth / 8);
        bytes.assign((size_t)buf.rowBytes * (height > 0 ? height : 0), fill);
        buf.data = bytes.data();
    }
};

// Tests that need only the header pass a null target.
bool ReadMemory(const Bytes& file, ImageInfo* info, PixelBuf* target) {
    return ReadMemoryImage(file, kImageTiff, "a.tif", info, target);
}

std::string WriteFile(const TempFolder& folder, const std::string& name, const Bytes& bytes) {
    std::string path = folder / name;
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before its path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
}

TEST(Tiff, DecodesStoredSamplesInFileOrder) {
    // Takes the image by value, so each case gets its own changed copy of a pattern.
    auto with = [](TiffImage image, uint16_t compression, uint16_t planar, uint32_t rowsPerStrip) {
        image.compression = compression;
        image.planar = planar;
        image.rowsPerStrip = rowsPerStrip;
        return image;
    };
    struct {
        const char* name;
        TiffImage image;
    } cases[] = {
        {"8-bit grey", Pattern(5, 4, 8, 1)},
        {"8-bit grey and alpha", Pattern(5, 4, 8, 2)},
        {"8-bit RGB in strips of 2 rows", Pattern(7, 5, 8, 3)},
        {"8-bit RGBA", Pattern(6, 3, 8, 4)},
        {"16-bit RGB", Pattern(5, 4, 16, 3)},
        {"16-bit RGBA", Pattern(3, 6, 16, 4)},
        {"16-bit RGB stored big-endian",
         [] {
             // The samples are still given in native order; libtiff swaps them while writing and
             // the reader has to undo it, so the expected bytes are the same as without the flag.
             TiffImage image = Pattern(5, 4, 16, 3);
             image.bigEndian = true;
             return image;
         }()},
        {"16-bit RGB in one strip", with(Pattern(5, 4, 16, 3), COMPRESSION_NONE, PLANARCONFIG_CONTIG, 4)},
        {"8-bit RGB with LZW", with(Pattern(9, 7, 8, 3), COMPRESSION_LZW, PLANARCONFIG_CONTIG, 3)},
        {"16-bit grey with LZW", with(Pattern(9, 7, 16, 1), COMPRESSION_LZW, PLANARCONFIG_CONTIG, 8)},
        {"8-bit RGB in separate planes",
         with(Pattern(6, 5, 8, 3), COMPRESSION_NONE, PLANARCONFIG_SEPARATE, 2)},
        {"16-bit RGBA in separate planes, LZW",
         with(Pattern(5, 7, 16, 4), COMPRESSION_LZW, PLANARCONFIG_SEPARATE, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TiffImage& image = c.image;
        // Same channels and depth as the file and red first, so no conversion is asked for and the
        // stored bytes can be compared directly.
        Target target(image.width, (int32_t)image.height, image.samples, image.bits,
                      kLayoutTopFirst | kLayoutRedFirst);
        ImageInfo info;
        ASSERT_TRUE(ReadMemory(Encode(image), &info, &target.buf));
        EXPECT_EQ(info.width, image.width);
        EXPECT_EQ(info.height, image.height);
        EXPECT_EQ(info.depth, image.bits);
        EXPECT_EQ(info.channels, image.samples);
        EXPECT_EQ(info.kind, 0u);
        // The reported layout is 9 in all of these cases, although the bytes below must equal the
        // samples as stored.
        EXPECT_EQ(info.layout, 9u);
        EXPECT_EQ(target.bytes, image.pixels) << "samples as stored, red first, top row first";
    }
}

TEST(Tiff, FloatRowsAreDescribedBlueFirst) {
    // A 32-bit float file into an 8-bit red-first target: the first and third samples change
    // places. An 8-bit file keeps its order (above).
    TiffImage image = Pattern(4, 2, 32, 3);
    // Writes the same three values into every pixel, so any pixel would show the exchange.
    for (size_t i = 0; i < image.pixels.size() / 4; ++i) {
        float v = float(i % 3) * 0.25f + 0.25f; // 0.25, 0.5, 0.75 per pixel
        std::memcpy(image.pixels.data() + i * 4, &v, 4);
    }
    Target target(4, 2, 4, 8, kLayoutTopFirst | kLayoutRedFirst);
    ImageInfo info;
    ASSERT_TRUE(ReadMemory(Encode(image), &info, &target.buf));
    EXPECT_EQ(info.depth, 32u);
    EXPECT_EQ(info.kind, (uint32_t)kSampleFloat);
    // 0.75 * 255 is 191.25, 0.5 gives 127.5 and 0.25 gives 63.75. The tolerance of 1 allows
    // truncation as well as rounding.
    EXPECT_NEAR(target.bytes[0], 191, 1) << "red from the third sample";
    EXPECT_NEAR(target.bytes[1], 127, 1);
    EXPECT_NEAR(target.bytes[2], 63, 1) << "blue from the first sample";
}

TEST(Tiff, DirectoriesAndRefusals) {
    // The two images differ in width, height and channel count, so the header alone tells which
    // directory was read.
    TiffImage first = Pattern(4, 3, 8, 3), second = Pattern(6, 2, 8, 4);
    Target two(6, 2, 4, 8, 5);
    ImageInfo info;
    ASSERT_TRUE(ReadMemory(Encode({first, second}), &info, &two.buf));
    EXPECT_EQ(info.width, 6u) << "two directories: the second";
    EXPECT_EQ(info.channels, 4);
    EXPECT_EQ(two.bytes, second.pixels);
    ASSERT_TRUE(ReadMemory(Encode(first), &info, nullptr));
    EXPECT_EQ(info.width, 4u) << "one directory: the first";

    // A target one pixel narrower, or one row lower, receives nothing.
    const Bytes file = Encode(first);
    // The file is 4 x 3, so each target is short by one in a single direction. The read still
    // returns true; the printed line and the untouched bytes are the only signs of the refusal.
    for (auto [w, h] : {std::pair{3, 3}, std::pair{4, 2}}) {
        Target small(w, h, 3, 8, 5);
        Bytes untouched = small.bytes;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(ReadMemory(file, &info, &small.buf));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "tiffimport error: resolution diff\n");
        EXPECT_EQ(small.bytes, untouched);
    }

    // No TIFF, a cut header, more than four samples: the pre-read fails.
    Bytes cut(file.begin(), file.begin() + 6);
    EXPECT_FALSE(ReadMemory(Bytes{'P', 'N', 'G', 0, 1, 2, 3, 4}, &info, nullptr));
    // info still carries the values of the earlier reads, so a failed pre-read has to put layout 5
    // back.
    EXPECT_EQ(info.layout, 5u);
    EXPECT_FALSE(ReadMemory(cut, &info, nullptr));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ReadMemory(Encode(Pattern(2, 2, 8, 5)), &info, nullptr));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR: image size refused"), std::string::npos);

    // A truncated strip keeps the rows decoded before it.
    TiffImage tall = Pattern(8, 40, 8, 3);
    Bytes whole = Encode(tall);
    Bytes half(whole.begin(), whole.begin() + whole.size() / 2);
    Target partial(8, 40, 3, 8, 5);
    // The pixels are checked only if the shortened file can still be read. A row is 24 bytes: the
    // first four must match, and the last byte of the target must keep its fill.
    if (ReadMemory(half, &info, &partial.buf)) {
        EXPECT_TRUE(std::equal(partial.bytes.begin(), partial.bytes.begin() + 24 * 4, tall.pixels.begin()));
        EXPECT_EQ(partial.bytes.back(), 0xCD);
    }
}

TEST(Tiff, OddDepthsAndSubsampledFilesDecodeSafely) {
    // libtiff's scan line is longer than depth / 8 x channels x width for these: the buffer must
    // follow libtiff. The converters have no entry for them, so the target keeps its bytes.
    TiffImage oneBit{13, 3, 1, 1, Bytes(2 * 3, 0xA5)};
    // Whole-number division shows the difference: 4 / 8 gives 0 bytes for this image against the
    // 11 it needs, and for the 12-bit one 1 * 3 * 5 = 15 against 23.
    TiffImage fourBit{7, 3, 4, 3, Bytes(11 * 3, 0x5A)};
    TiffImage twelveBit{5, 4, 12, 3, Bytes(23 * 4, 0x3C)};
    TiffImage ycbcr{8, 4, 8, 3, Bytes(4 * (4 * 4 + 2), 0x40)};
    ycbcr.photometric = PHOTOMETRIC_YCBCR;
    ycbcr.subsampling = 2;
    ycbcr.rowsPerStrip = 4;
    TempFolder folder;
    for (const TiffImage* image : {&oneBit, &fourBit, &twelveBit, &ycbcr}) {
        SCOPED_TRACE(image->bits);
        const Bytes file = Encode(*image);
        Target target(image->width, (int32_t)image->height, 4, 8, 9);
        ImageInfo info;
        // No pixels are compared below. The calls must return, report the stored depth and keep
        // within their buffers.
        ASSERT_TRUE(ReadMemory(file, &info, &target.buf));
        EXPECT_EQ(info.depth, image->bits);
        // The file path too: lines, a band and a reduced read into small targets.
        std::string path = WriteFile(folder, "odd.tif", file);
        ImageReader handle;
        ASSERT_TRUE(handle.OpenFile(path.c_str(), nullptr, nullptr));
        // Only one row high, while the region reads below ask for more than that, so the reader
        // must limit itself to the target.
        Target line(image->width, 1, image->samples, 8, 5);
        ImagePair pair{
            PixelBuf{nullptr, 0, image->width, (int32_t)image->height, image->bits, image->samples},
            line.buf};
        handle.reader->ReadLine(&pair, 0, nullptr);
        // The values are column, row, width, height and level. The second region gives no width or
        // height and asks for level 1, half size.
        ImageRegion band{1, 1, 2, 1, 0};
        handle.ReadRegion(&pair, &band, nullptr);
        ImageRegion reduced{0, 0, 0, 0, 1};
        handle.ReadRegion(&pair, &reduced, nullptr);
        handle.FreeFile();
        handle.Close();
    }
}

TEST(Tiff, FilePath) {
    TempFolder folder;
    TiffImage image = Pattern(30, 20, 8, 3);
    image.compression = COMPRESSION_LZW;
    image.rowsPerStrip = 4;
    std::string path = WriteFile(folder, "shot.tif", Encode(image));
    // 30 pixels of 3 bytes; the offsets below count in these rows.
    const size_t rowBytes = 90;

    // File pre-read: the header, and the layout left as it was.
    ImageReader handle;
    ImageInfo info;
    ASSERT_TRUE(handle.PreReadFile(path.c_str(), &info, nullptr, "File", nullptr));
    EXPECT_EQ(info.width, 30u);
    EXPECT_EQ(info.channels, 3);
    EXPECT_EQ(info.layout, 5u);

    // Band rows 10 to 12 from column 2 into a target wider than what is left of the row.
    ASSERT_TRUE(handle.OpenFile(path.c_str(), nullptr, nullptr));
    // A target row is 120 bytes, but from column 2 only 28 of the 30 pixels are left. The reader
    // must write 84 bytes and leave the byte after them at 0x11.
    Target band(40, 3, 3, 8, 5, 0x11);
    // The record claims 60 x 40 for a 30 x 20 file, so the row must be clipped to the file's real
    // width and not to the one given here.
    ImagePair pair{PixelBuf{nullptr, 0, 60, 40, 8, 3, 0, 5}, band.buf}; // a larger source record
    ImageRegion region{2, 10, 40, 3, 0};
    handle.ReadRegion(&pair, &region, nullptr);
    for (int r = 0; r < 3; ++r) {
        const uint8_t* want = image.pixels.data() + (size_t)(10 + r) * rowBytes + 2 * 3;
        EXPECT_TRUE(std::equal(band.bytes.begin() + r * 120, band.bytes.begin() + r * 120 + 28 * 3, want))
            << r;
        EXPECT_EQ(band.bytes[r * 120 + 28 * 3], 0x11) << "nothing past the row";
    }
    // A row before the region, or below the target, writes nothing.
    Bytes before = band.bytes;
    // The region covers rows 10 to 12: row 9 would land above the target and row 13 just below its
    // three rows.
    handle.reader->ReadRegionLine(&pair, 9, &region, nullptr);
    handle.reader->ReadRegionLine(&pair, 13, &region, nullptr);
    EXPECT_EQ(band.bytes, before);

    // ReadLine: one scan line at its own row; unequal channel counts read nothing.
    Target lines(30, 20, 3, 8, 5);
    ImagePair linePair{PixelBuf{nullptr, 0, 30, 20, 8, 3, 0, 5}, lines.buf};
    // Unlike a region row, the line goes to its own row number in the target: row 5 of the file
    // fills row 5, and row 4 keeps its fill.
    handle.reader->ReadLine(&linePair, 5, nullptr);
    EXPECT_TRUE(std::equal(lines.bytes.begin() + 5 * rowBytes, lines.bytes.begin() + 6 * rowBytes,
                           image.pixels.begin() + 5 * rowBytes));
    EXPECT_EQ(lines.bytes[4 * rowBytes], 0xCD);
    Target four(30, 20, 4, 8, 5);
    ImagePair mismatch{PixelBuf{nullptr, 0, 30, 20, 8, 3, 0, 5}, four.buf};
    Bytes untouched = four.bytes;
    testing::internal::CaptureStdout();
    handle.reader->ReadLine(&mismatch, 0, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: TIFF: channels not equal\n");
    EXPECT_EQ(four.bytes, untouched);
    // Rows past a short target are not written.
    Target oneRow(30, 1, 3, 8, 5);
    ImagePair shortPair{linePair.source, oneRow.buf};
    handle.reader->ReadLine(&shortPair, 7, nullptr);
    EXPECT_EQ(oneRow.bytes, Bytes(rowBytes, 0xCD));
    handle.FreeFile();
    handle.Close();

    // Level 1: each value the mean of a 2 x 2 block; a target of 4 rows gets no more.
    TiffImage wide = Pattern(8, 6, 16, 3);
    std::string widePath = WriteFile(folder, "wide.tif", Encode(wide));
    ASSERT_TRUE(handle.OpenFile(widePath.c_str(), nullptr, nullptr));
    // Half of 8 x 6 is 4 x 3, but this target has only two rows, so the third must not be written.
    // It also has one channel more than the file.
    Target reduced(4, 2, 4, 8, 5);
    ImagePair half{PixelBuf{nullptr, 0, 8, 6, 16, 3, 0, 5}, reduced.buf};
    ImageRegion level1{0, 0, 0, 0, 1};
    handle.ReadRegion(&half, &level1, nullptr);
    handle.FreeFile();
    handle.Close();
    // Returns a stored 16-bit sample scaled to 0 to 1. memcpy is used because the byte vector
    // gives no typed access to its contents.
    auto sample = [&](uint32_t x, uint32_t y, int s) {
        uint16_t v;
        std::memcpy(&v, wide.pixels.data() + ((y * 8 + x) * 3 + s) * 2, 2);
        return v / 65535.0;
    };
    for (int s = 0; s < 3; ++s) {
        // Output pixel (1, 1) covers x 2..3, y 2..3.
        double mean = (sample(2, 2, s) + sample(3, 2, s) + sample(2, 3, s) + sample(3, 3, s)) / 4;
        // For sample 0 the four stored values are 8601, 12601, 8901 and 12901. Their mean, 10751,
        // is 41.83 on the 8-bit scale. The tolerance leaves room for rounding both when averaging
        // and when narrowing to 8 bits.
        EXPECT_NEAR(reduced.bytes[(1 * 4 + 1) * 4 + s], mean * 255, 1.01) << s;
    }
    EXPECT_EQ(reduced.bytes[(1 * 4 + 1) * 4 + 3], 0xCD) << "the target's fourth channel is not the file's";
}

// Tag values as libtiff reads them back. Zero means that the file did not open or the tag is
// absent.
struct Written {
    uint16_t compression = 0, sampleFormat = 0, bits = 0, samples = 0;
    uint32_t rowsPerStrip = 0;
};

Written Tags(const Bytes& file) {
    TempFolder folder;
    std::string path = WriteFile(folder, "w.tif", file);
    Written w;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return w;
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &w.compression);
    // The defaulted call is needed because a file may leave this tag out, and libtiff then
    // supplies unsigned integers. The other tags are read plainly, so a missing one stays 0 and
    // fails the comparison.
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &w.sampleFormat);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &w.bits);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &w.samples);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &w.rowsPerStrip);
    TIFFClose(tif);
    return w;
}

// Sizes and fills the caller's vector and points the image at it, so the vector must outlive the
// image and must not be resized afterwards. The bytes are a plain counter, so at 32 bits they are
// arbitrary patterns and not chosen float values.
ImageInfo Source(Bytes& pixels, uint32_t width, uint32_t height, uint32_t depth, uint16_t channels,
                 uint32_t layout) {
    ImageInfo image;
    image.width = width;
    image.height = height;
    image.depth = depth;
    image.channels = channels;
    image.layout = layout;
    image.rowBytes = int32_t(width * channels * depth / 8);
    pixels.resize((size_t)image.rowBytes * height);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 7 + 1);
    image.data = pixels.data();
    return image;
}

Bytes WriteMemory(const ImageInfo& image, uint32_t width, uint32_t height, int32_t channels, int32_t bits,
                  int32_t quality) {
    ImageWriter writer;
    FileBuffer* result = nullptr;
    // The calls depend on each other in this order, and the first failure skips the rest. Any
    // failure returns an empty vector, which the tests tell apart from a written file.
    if (!writer.SetupMemory(width, height, channels, bits, quality, ".tif", 0) ||
        !writer.OpenMemory(&result) || !writer.Write(&image))
        return {};
    // The buffer is looked at only after Close, when the file is finished. Its bytes are copied
    // before Release gives it back.
    writer.Close();
    if (!result) return {};
    const uint8_t* data = static_cast<const uint8_t*>(result->GetData());
    Bytes bytes(data, data + result->GetSize());
    FileBuffer::Release(result);
    return bytes;
}

TEST(Tiff, WriterTags) {
    // At 8 bits the quality acts as a switch: 0 stores plain strips, while 1 and 95 both give LZW.
    // At 16 and 32 bits even 95 stays uncompressed.
    struct {
        const char* name;
        int32_t bits, quality;
        uint16_t compression, sampleFormat;
    } cases[] = {
        {"8 bits, compression value 1: LZW", 8, 1, COMPRESSION_LZW, SAMPLEFORMAT_UINT},
        {"8 bits, default quality 95: LZW", 8, 95, COMPRESSION_LZW, SAMPLEFORMAT_UINT},
        {"8 bits, quality 0: none", 8, 0, COMPRESSION_NONE, SAMPLEFORMAT_UINT},
        {"16 bits: none", 16, 95, COMPRESSION_NONE, SAMPLEFORMAT_UINT},
        {"32 bits: float samples", 32, 95, COMPRESSION_NONE, SAMPLEFORMAT_IEEEFP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes pixels;
        ImageInfo image = Source(pixels, 9, 6, c.bits, 3, 5);
        Bytes file = WriteMemory(image, 9, 6, 3, c.bits, c.quality);
        ASSERT_FALSE(file.empty());
        Written w = Tags(file);
        EXPECT_EQ(w.compression, c.compression);
        EXPECT_EQ(w.sampleFormat, c.sampleFormat);
        EXPECT_EQ(w.bits, c.bits);
        EXPECT_EQ(w.samples, 3);
        EXPECT_GT(w.rowsPerStrip, 0u);
        // The bytes come back through the reader unchanged.
        Target back(9, 6, 3, c.bits, 5);
        ImageInfo info;
        // At 32 bits only the header is read back, so a null target is passed and the pixel
        // comparison is left out.
        ASSERT_TRUE(ReadMemory(file, &info, c.bits == 32 ? nullptr : &back.buf));
        if (c.bits != 32) {
            EXPECT_EQ(back.bytes, pixels);
        }
    }
}

TEST(Tiff, MemoryWriteEqualsFileWrite) {
    // LZW over a tall image, so that libtiff seeks back to patch the header and the strip tables.
    TempFolder folder;
    Bytes pixels;
    // Four blue-first channels go into a three-channel file, so both write paths also have to drop
    // the alpha and change the order.
    ImageInfo image = Source(pixels, 64, 90, 8, 4, kLayoutTopFirst | kLayoutBlueFirst);
    std::string path = folder / "out.tif";
    ImageWriter writer;
    ASSERT_TRUE(writer.SetupFile(path.c_str(), 64, 90, 3, 8, 95));
    int error = 0;
    ASSERT_TRUE(writer.Open(&error));
    ASSERT_TRUE(writer.Write(&image));
    writer.Close();
    Bytes fromFile = ReadAll(path);
    Bytes fromMemory = WriteMemory(image, 64, 90, 3, 8, 95);
    // Checked first, so that two failed writes cannot pass as equal empty files.
    ASSERT_GT(fromFile.size(), 100u);
    EXPECT_EQ(fromMemory, fromFile) << "also the byte libtiff skips to align the directory";

    // A file that cannot be made reports the system's error number.
    ImageWriter nowhere;
    // Setting up succeeds although the folder does not exist; the failure appears only in Open,
    // which has to fill in the error number.
    ASSERT_TRUE(nowhere.SetupFile((folder / "missing/out.tif").c_str(), 4, 4, 3, 8, 95));
    EXPECT_FALSE(nowhere.Open(&error));
    EXPECT_NE(error, 0);
}

TEST(Tiff, WriterChannelOrders) {
    // 4 to 3 and equal counts, red and blue first, at 8 and 16 bits: samples 0 and 2 change
    // places within each pixel for a blue-first source, whole samples at a time.
    struct {
        const char* name;
        uint32_t depth;
        uint16_t from, to;
        uint32_t layout;
    } cases[] = {
        {"8-bit RGBA to RGB", 8, 4, 3, 5},    {"8-bit BGRA to RGB", 8, 4, 3, 9},
        {"8-bit BGR to RGB", 8, 3, 3, 9},     {"8-bit BGRA to RGBA", 8, 4, 4, 9},
        {"16-bit BGR to RGB", 16, 3, 3, 9},   {"16-bit BGRA to RGB", 16, 4, 3, 9},
        {"16-bit RGBA to RGBA", 16, 4, 4, 5}, {"8-bit grey", 8, 1, 1, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t w = 5, h = 3, sample = c.depth / 8;
        Bytes pixels;
        ImageInfo image = Source(pixels, w, h, c.depth, c.from, c.layout);
        // Quality 0 keeps the samples uncompressed, so these cases test the channel order alone.
        Bytes file = WriteMemory(image, w, h, c.to, (int32_t)c.depth, 0);
        ASSERT_FALSE(file.empty());
        Target back(w, h, c.to, (int32_t)c.depth, 5);
        ImageInfo info;
        ASSERT_TRUE(ReadMemory(file, &info, &back.buf));
        // Grey has nothing to exchange, so its layout of 9 must have no effect.
        const bool blue = (c.layout & kLayoutBlueFirst) && c.to >= 3;
        for (uint32_t p = 0; p < w * h; ++p)
            for (uint16_t s = 0; s < c.to; ++s) {
                // For a blue-first source, output sample 0 comes from source sample 2 and the
                // reverse, while 1 and 3 stay. In BGRA to RGB at 8 bits, the first byte of pixel 1
                // (output byte 3) comes from source byte 1 * 4 + 2 = 6.
                uint16_t from = blue && s == 0 ? 2 : blue && s == 2 ? 0 : s;
                ASSERT_EQ(0, std::memcmp(back.bytes.data() + (p * c.to + s) * sample,
                                         pixels.data() + (p * c.from + from) * sample, sample))
                    << "pixel " << p << " sample " << s;
            }
    }

    // Refused: a narrower source (the message), a lower one, another sample size, and channel
    // pairs that have no rule (3 to 4, 4 to 1).
    Bytes pixels;
    // The source is 8 x 4 with three 8-bit channels, and each refusal below asks the writer for
    // something different in one respect.
    ImageInfo image = Source(pixels, 8, 4, 8, 3, 5);
    struct {
        const char* name;
        uint32_t width, height;
        int32_t channels, bits;
    } refusals[] = {
        {"narrower", 9, 4, 3, 8}, {"lower", 8, 5, 3, 8},  {"16-bit writer", 8, 4, 3, 16},
        {"3 to 4", 8, 4, 4, 8},   {"3 to 1", 8, 4, 1, 8},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        ImageWriter writer;
        FileBuffer* result = nullptr;
        // Setup and open succeed for every case; the mismatch is found only in Write, once the
        // source picture is known.
        ASSERT_TRUE(writer.SetupMemory(r.width, r.height, r.channels, r.bits, 95, ".tif", 0));
        ASSERT_TRUE(writer.OpenMemory(&result));
        testing::internal::CaptureStdout();
        EXPECT_FALSE(writer.Write(&image));
        std::string said = testing::internal::GetCapturedStdout();
        // Only the narrower case has its full message compared. For the others, rfind from
        // position 0 checks that the output begins with the writer's prefix.
        if (r.width > image.width)
            EXPECT_EQ(said, "ERROR: TIFFExport writer Width bigger than read buffer !\n");
        else
            EXPECT_EQ(said.rfind("ERROR: TIFFExport writer", 0), 0u) << said;
        // A refused write still needs Close, and a buffer that was handed out must be released by
        // the caller.
        writer.Close();
        if (result) FileBuffer::Release(result);
    }
}

TEST(Tiff, MutatedFiles) {
    // The loop takes each fixture as a starting point for altered files; the type and extension
    // tell it which reader to use.
    ImageMutationOptions options;
    options.loop.name = "tiff reader";
    options.loop.count = 600;
    options.type = kImageTiff;
    options.extension = ".tif";
    TiffImage lzw = Pattern(12, 9, 8, 3);
    lzw.compression = COMPRESSION_LZW;
    lzw.rowsPerStrip = 3;
    TiffImage planes = Pattern(6, 5, 16, 4);
    planes.planar = PLANARCONFIG_SEPARATE;
    // The fixtures take different paths through the reader: contiguous samples of 8, 16 and 32
    // bits, LZW strips, separate planes, and a file with two directories. A new path in the reader
    // should get a fixture here.
    std::vector<MutationBytes> fixtures = {
        Encode(Pattern(10, 7, 8, 4)),
        Encode(Pattern(9, 6, 16, 3)),
        Encode(Pattern(7, 5, 32, 3)),
        Encode(lzw),
        Encode(planes),
        Encode({Pattern(3, 2, 8, 1), Pattern(5, 4, 8, 3)}),
    };
    // What the reader prints depends on the altered bytes, so it is captured only to keep it out
    // of the test log and then dropped.
    testing::internal::CaptureStdout();
    RunImageReaderMutations(options, fixtures);
    testing::internal::GetCapturedStdout();
}

} // namespace
