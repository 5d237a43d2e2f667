// The camera-raw reader on the built-in LibRaw back end (no plug-in in "Pallex:"): a small linear
// DNG written with libtiff develops to 16-bit RGB, and damaged copies of it go through every
// reader path.
#include "CameraRawTestSupport.h"
#include "ImageReaderMutations.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kDngWidth = 32, kDngHeight = 24; // LibRaw takes no frame under 22 pixels a side

// A linear DNG: red rises to the right, green downwards, blue stays. It carries the camera's
// exposure in the main directory, where LibRaw reads it too.
Bytes LinearDng() {
    TempFolder folder;
    const std::string path = folder / "frame.dng";
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff) return {};
    static const TIFFFieldInfo exposure[] = {
        {33434, 1, 1, TIFF_RATIONAL, FIELD_CUSTOM, 1, 0, const_cast<char*>("ExposureTime")},
        {33437, 1, 1, TIFF_RATIONAL, FIELD_CUSTOM, 1, 0, const_cast<char*>("FNumber")},
        {37386, 1, 1, TIFF_RATIONAL, FIELD_CUSTOM, 1, 0, const_cast<char*>("FocalLength")},
    };
    TIFFMergeFieldInfo(tiff, exposure, 3);
    TIFFSetField(tiff, 33434, 0.02);
    TIFFSetField(tiff, 33437, 2.8);
    TIFFSetField(tiff, 37386, 35.5);
    TIFFSetField(tiff, TIFFTAG_DATETIME, "2026:12:14 05:00:00");
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kDngWidth);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kDngHeight);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, 34892); // linear raw
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kDngHeight);
    TIFFSetField(tiff, TIFFTAG_MAKE, "Pallex");
    TIFFSetField(tiff, TIFFTAG_MODEL, "TestCam 1");
    const uint8_t version[4] = {1, 4, 0, 0};
    TIFFSetField(tiff, TIFFTAG_DNGVERSION, version);
    TIFFSetField(tiff, TIFFTAG_UNIQUECAMERAMODEL, "Pallex TestCam 1");
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    TIFFSetField(tiff, TIFFTAG_COLORMATRIX1, 9, identity);
    const float neutral[3] = {1, 1, 1};
    TIFFSetField(tiff, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    std::vector<uint16_t> row(kDngWidth * 3);
    for (uint32_t y = 0; y < kDngHeight; ++y) {
        for (uint32_t x = 0; x < kDngWidth; ++x) {
            row[3 * x] = uint16_t(x * 2000);
            row[3 * x + 1] = uint16_t(y * 2000);
            row[3 * x + 2] = 30000;
        }
        TIFFWriteScanline(tiff, row.data(), y, 0);
    }
    TIFFClose(tiff);
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

using CameraRawLibRaw = CameraRawTest;

TEST_F(CameraRawLibRaw, LinearDngDevelopsToRgb) {
    const Bytes dng = LinearDng();
    ASSERT_FALSE(dng.empty());
    ImageInfo info;
    ScriptVal data;
    ASSERT_TRUE(PreRead(dng, &info, &data));
    EXPECT_EQ(info.width, kDngWidth);
    EXPECT_EQ(info.height, kDngHeight);
    EXPECT_EQ(info.channels, 3);
    EXPECT_EQ(info.depth, 16u);
    const ScriptVal& table = data;
    EXPECT_STREQ(table["DeviceModelName"].ToString(""), "Pallex TestCam 1");
    EXPECT_STREQ(table["CreationDateTime"].ToString(""), "2026:12:14 05:00:00");
    EXPECT_DOUBLE_EQ(table["ExposureTime"].ToNumber(), 0.02);
    EXPECT_STREQ(table["Aperture"].ToString(""), "f/2.8");
    EXPECT_DOUBLE_EQ(table["FocalLength"].ToNumber(), 35.5);
    EXPECT_TRUE(table["LensName"].IsNil()) << "the frame names no lens";
    EXPECT_TRUE(table["IsoSpeed"].IsNil()) << "nor its ISO";

    ImageReader handle;
    ASSERT_TRUE(handle.OpenMemory("frame.rmf", kImageCameraRaw, dng.data(), dng.size(), nullptr));
    std::vector<uint16_t> pixels(kDngWidth * kDngHeight * 4, 0xABCD);
    PixelBuf target{pixels.data(),
                    kDngWidth * 8,
                    kDngWidth,
                    int32_t(kDngHeight),
                    16,
                    4,
                    kSampleUnsigned,
                    kLayoutTopFirst | kLayoutRedFirst};
    handle.Read(&target, nullptr);
    handle.FreeMemory();
    handle.Close();

    auto sample = [&](uint32_t x, uint32_t y, int c) { return pixels[(y * kDngWidth + x) * 4 + c]; };
    for (uint32_t y = 0; y < kDngHeight; ++y)
        EXPECT_EQ(sample(kDngWidth - 1, y, 3), 0xABCD) << "the fourth sample stays";
    // Away from the borders, where the development interpolates.
    EXPECT_GT(sample(28, 12, 0), sample(4, 12, 0)) << "red rises to the right";
    EXPECT_GT(sample(16, 20, 1), sample(16, 4, 1)) << "green rises downwards";
    EXPECT_GT(sample(16, 12, 2), 0) << "blue is there";
    EXPECT_NE(sample(16, 12, 0), 0xABCD);
}

TEST_F(CameraRawLibRaw, NotARawFrame) {
    const std::string text = "This is no raw frame, only a line of text long enough to look at.";
    EXPECT_FALSE(PreRead(Bytes(text.begin(), text.end())));
    Bytes dng = LinearDng();
    dng.resize(16);
    EXPECT_FALSE(PreRead(dng));
}

// A plug-in that is there but cannot be loaded is not silently replaced by the built-in back end.
TEST_F(CameraRawLibRaw, UnloadablePlugInReadsNothing) {
    pallex.Write("system/CameraRaw/CrmSdk.so", "not a library");
    EXPECT_FALSE(PreRead(LinearDng()));
}

// Damaged DNGs through the LibRaw back end; the sanitizer build runs this with the other tests.
TEST_F(CameraRawLibRaw, DamagedDngs) {
    ImageMutationOptions options;
    options.loop.name = "camera raw on LibRaw";
    options.loop.seed = 55;
    options.type = kImageCameraRaw;
    options.extension = ".rmf";
    testing::internal::CaptureStdout();
    RunImageReaderMutations(options, {LinearDng()});
    testing::internal::GetCapturedStdout();
}

} // namespace
