// The pixel conversions and header values of the movie-server client: delivered frames into the
// reader's RGB rows, frame images into the server's formats, and replies that lie about their
// sizes (every such case must fail without touching bytes past the end; the sanitizer build
// checks that the exact-size buffers are never overrun).
#include "media/movies/MovieServerClient.h"
#include "media/movies/MovieServerWriter.h"
#include "script/testing/MutationLoop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(MovieFrameBuffer, RowsArePaddedToFourBytes) {
    EXPECT_EQ(MovieFrameBuffer::RowBytesFor(1000), 3000);
    EXPECT_EQ(MovieFrameBuffer::RowBytesFor(1001), 3004);
    EXPECT_EQ(MovieFrameBuffer::RowBytesFor(1), 4);
    MovieFrameBuffer buffer;
    buffer.Alloc(1001, 2);
    ASSERT_NE(buffer.pixels, nullptr);
    EXPECT_EQ(buffer.rowBytes, 3004);
    // A busy buffer is not freed; once free of its reader it is.
    buffer.SetBusy(true);
    buffer.Free();
    EXPECT_NE(buffer.pixels, nullptr);
    // Resized while busy, it gets a block of the new size (the old one stays for its reader).
    buffer.Alloc(2000, 3);
    ASSERT_NE(buffer.pixels, nullptr);
    memset(buffer.pixels, 1, size_t(buffer.rowBytes) * 3);
    buffer.SetBusy(false);
    buffer.Free();
    EXPECT_EQ(buffer.pixels, nullptr);
    EXPECT_EQ(buffer.rowBytes, 0);
}

TEST(MovieFrameBuffer, RenewTakesBackABlockOfItsOwnSizeOnly) {
    MovieFrameBuffer buffer;
    buffer.Alloc(100, 4);
    uint8_t* first = buffer.pixels;
    // Lent out: the frame after it goes into another block; once nobody reads the first, the
    // next renewal takes it back instead of a new block.
    ASSERT_TRUE(buffer.Renew());
    uint8_t* second = buffer.pixels;
    EXPECT_NE(second, first);
    buffer.DropRetired();
    ASSERT_TRUE(buffer.Renew());
    EXPECT_EQ(buffer.pixels, first);
    buffer.DropRetired();
    // A block put aside by a resize has the old size: it is never handed out again.
    buffer.SetBusy(true);
    buffer.Alloc(400, 4);
    buffer.SetBusy(false);
    buffer.DropRetired();
    EXPECT_EQ(buffer.spare, nullptr);
    ASSERT_TRUE(buffer.Renew());
    memset(buffer.pixels, 1, size_t(buffer.rowBytes) * 4); // the sanitizer build checks the size
    buffer.Free();
    EXPECT_EQ(buffer.pixels, nullptr);
}

TEST(MovieDeliveredFrame, EachFormatGivesRedGreenBlue) {
    // One pixel of R = 10, G = 20, B = 30 (alpha 99) in each delivered layout.
    struct {
        uint32_t format;
        std::vector<uint8_t> pixel;
    } cases[] = {
        {24, {10, 20, 30}},
        {32, {99, 10, 20, 30}},
        {MovieFourCC("24BG"), {30, 20, 10}},
        {MovieFourCC("ABGR"), {99, 30, 20, 10}},
        {MovieFourCC("BGRA"), {30, 20, 10, 99}},
        {MovieFourCC("RGBA"), {10, 20, 30, 99}},
    };
    for (const auto& c : cases) {
        // Two rows of two pixels, rows padded by 3 bytes.
        const size_t bpp = c.pixel.size(), modulo = 2 * bpp + 3;
        std::vector<uint8_t> source(modulo + 2 * bpp);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                memcpy(&source[y * modulo + x * bpp], c.pixel.data(), bpp);
        std::vector<uint8_t> rgb(2 * 8, 0);
        ASSERT_TRUE(ConvertDeliveredFrame(source.data(), source.size(), c.format, int64_t(modulo), 2, 2,
                                          rgb.data(), 8))
            << c.format;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                EXPECT_EQ(std::vector<uint8_t>(&rgb[y * 8 + x * 3], &rgb[y * 8 + x * 3 + 3]),
                          (std::vector<uint8_t>{10, 20, 30}))
                    << c.format;
    }
}

TEST(MovieDeliveredFrame, LyingRepliesFailWithoutReadingPastTheEnd) {
    const uint32_t width = 5, height = 4;
    struct {
        const char* name;
        uint32_t format;
        int64_t rowModulo;
        uint64_t size; // bytes the source really has
    } cases[] = {
        {"row step below width x 4", 32, width * 4 - 1, 64 * height},
        {"mapping one row short", 32, width * 4, width * 4 * (height - 1)},
        {"block one byte short", 32, width * 4, width * 4 * height - 1},
        {"negative row step", 32, -20, 4096},
        {"unknown pixel format", MovieFourCC("b64a"), width * 8, width * 8 * height},
        {"luma-chroma format", MovieFourCC("2vuy"), width * 2, width * 2 * height},
        {"huge row step", 32, int64_t(1) << 61, 4096},
        // 3 rows of this step are 2^64 + 2 bytes: in 64 bits the product wraps to 2.
        {"row step whose product with the rows wraps", 32, 6148914691236517206, 4096},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> source(c.size, 7);
        std::vector<uint8_t> rgb(16 * height, 0xAB);
        EXPECT_FALSE(ConvertDeliveredFrame(source.data(), source.size(), c.format, c.rowModulo, width, height,
                                           rgb.data(), 16))
            << c.name;
        EXPECT_EQ(rgb, std::vector<uint8_t>(16 * height, 0xAB)) << c.name << ": the buffer keeps its content";
    }
    // The exact size is enough.
    std::vector<uint8_t> exact(width * 4 * height, 7);
    std::vector<uint8_t> rgb(16 * height);
    EXPECT_TRUE(
        ConvertDeliveredFrame(exact.data(), exact.size(), 32, width * 4, width, height, rgb.data(), 16));
}

// Outside bytes: a reply's numbers and pixels, mutated. Layout of a fixture: format, row step,
// width, height (32-bit little-endian each), then the pixels.
TEST(MovieDeliveredFrame, MutatedRepliesNeverOverrun) {
    auto fixture = [](uint32_t format, uint32_t modulo, uint32_t w, uint32_t h) {
        MutationBytes bytes;
        for (uint32_t value : {format, modulo, w, h})
            for (int i = 0; i < 4; ++i)
                bytes.push_back(uint8_t(value >> (8 * i)));
        bytes.resize(bytes.size() + size_t(modulo) * h, 0x55);
        return bytes;
    };
    std::vector<MutationBytes> fixtures = {fixture(32, 40, 10, 6), fixture(MovieFourCC("24BG"), 32, 9, 5),
                                           fixture(24, 12, 4, 8)};
    MutationLoopOptions options;
    options.name = "delivered movie frames";
    RunMutationLoop(options, fixtures, [](const MutationBytes& mutant) {
        if (mutant.size() < 16) return;
        uint32_t field[4];
        memcpy(field, mutant.data(), 16);
        // The reader's buffer is sized for the header; keep it small here.
        const uint32_t w = field[2] % 80, h = field[3] % 80;
        std::vector<uint8_t> rgb(size_t(MovieFrameBuffer::RowBytesFor(w)) * h + 1);
        std::vector<uint8_t> source(mutant.begin() + 16, mutant.end());
        ConvertDeliveredFrame(source.data(), source.size(), field[0], int64_t(int32_t(field[1])), w, h,
                              rgb.data(), MovieFrameBuffer::RowBytesFor(w));
    });
}

ImageInfo FrameImage(std::vector<uint8_t>& pixels, uint32_t width, uint32_t height, uint16_t channels,
                     uint32_t layout) {
    ImageInfo image;
    image.data = pixels.data();
    image.width = width;
    image.height = height;
    image.depth = 8;
    image.channels = channels;
    image.rowBytes = int32_t(width * channels);
    image.layout = layout;
    return image;
}

TEST(MovieServerFrame, BottomUpBlueFirstArrivesTopRowFirstWithItsAlpha) {
    // Two rows of one BGRA pixel, bottom row first: bottom (1, 2, 3, 4), top (5, 6, 7, 8).
    std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    ImageInfo image = FrameImage(pixels, 1, 2, 4, kLayoutBottomFirst | kLayoutBlueFirst);
    std::vector<uint8_t> out(8);
    ASSERT_TRUE(FillServerFrame(image, 32, 32, 4, out.data(), out.size()));
    // A, R, G, B of the top row, then of the bottom row.
    EXPECT_EQ(out, (std::vector<uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));
}

TEST(MovieServerFrame, FormatsAndAlphaOfThreeChannelImages) {
    std::vector<uint8_t> rgb = {10, 20, 30};
    std::vector<uint8_t> rgba = {10, 20, 30, 40};
    struct {
        uint32_t format;
        int32_t depth;
        bool alphaSource;
        std::vector<uint8_t> expected;
    } cases[] = {
        {24, 24, false, {10, 20, 30}},
        {32, 32, false, {255, 10, 20, 30}},
        {32, 32, true, {40, 10, 20, 30}},
        {MovieFourCC("24BG"), 24, false, {30, 20, 10}},
        {MovieFourCC("ABGR"), 32, true, {40, 30, 20, 10}},
        {MovieFourCC("BGRA"), 32, false, {30, 20, 10, 255}},
        {MovieFourCC("RGBA"), 32, true, {10, 20, 30, 40}},
        // 16-bit samples are v x 257, big-endian; the alpha of 'b64a' is full unless Depth is 32.
        {MovieFourCC("b48r"), 48, false, {0x0A, 0x0A, 0x14, 0x14, 0x1E, 0x1E}},
        {MovieFourCC("b64a"), 64, true, {0xFF, 0xFF, 0x0A, 0x0A, 0x14, 0x14, 0x1E, 0x1E}},
        {MovieFourCC("b64a"), 32, true, {0x28, 0x28, 0x0A, 0x0A, 0x14, 0x14, 0x1E, 0x1E}},
        {MovieFourCC("b64a"), 32, false, {0xFF, 0xFF, 0x0A, 0x0A, 0x14, 0x14, 0x1E, 0x1E}},
    };
    for (auto& c : cases) {
        std::vector<uint8_t>& source = c.alphaSource ? rgba : rgb;
        ImageInfo image = FrameImage(source, 1, 1, c.alphaSource ? 4 : 3, kLayoutTopFirst | kLayoutRedFirst);
        std::vector<uint8_t> out(c.expected.size());
        ASSERT_TRUE(FillServerFrame(image, c.format, c.depth, int64_t(out.size()), out.data(), out.size()))
            << c.format;
        EXPECT_EQ(out, c.expected) << c.format << " depth " << c.depth;
    }
}

TEST(MovieServerFrame, LyingStateAttributesFailWithoutWritingPastTheEnd) {
    const uint32_t width = 6, height = 3;
    std::vector<uint8_t> pixels(width * height * 4, 9);
    ImageInfo image = FrameImage(pixels, width, height, 4, kLayoutTopFirst | kLayoutRedFirst);
    struct {
        const char* name;
        uint32_t format;
        int64_t rowModulo;
        uint64_t size;
    } cases[] = {
        {"row step below width x 4", 32, width * 4 - 1, 4096},
        {"mapping one row short", 32, width * 4, width * 4 * (height - 1)},
        {"block one byte short", 32, width * 4, width * 4 * height - 1},
        {"unknown pixel format", MovieFourCC("v210"), 64, 4096},
        {"huge row step", 32, int64_t(1) << 62, 4096},
        // 2 rows of this step and a row of 24 bytes are 2^64 + 22 bytes: in 64 bits the sum wraps.
        {"row step whose sum with a row wraps", 32, INT64_MAX, 4096},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> out(c.size, 0xCD);
        EXPECT_FALSE(FillServerFrame(image, c.format, 32, c.rowModulo, out.data(), out.size())) << c.name;
        EXPECT_EQ(out, std::vector<uint8_t>(c.size, 0xCD)) << c.name;
    }
    // A frame image of 16-bit samples is not one the writer converts.
    ImageInfo wide = image;
    wide.depth = 16;
    std::vector<uint8_t> out(4096);
    EXPECT_FALSE(FillServerFrame(wide, 32, 32, width * 4, out.data(), out.size()));
}

TEST(MovieServerHeader, CodecQualityRateAndSound) {
    // No codec table (no server in this test): every name asks for the default codec.
    for (const char* name : {"xyz", "avc1", "", "H.264"}) {
        ScriptVal attrs = MovieHeaderAttributes(name, 0.5f, 25, 64, 48, 25.0, 16, 2, 0);
        EXPECT_STREQ(attrs.FindKeyConst("CodecID").ToString(""), "H.264_avc1") << name;
    }
    struct {
        float quality;
        double rate;
        double expectedQuality, expectedRate;
    } cases[] = {{1.2f, 29.97, 100, 29970},
                 {0.95f, 25.0, 95, 25000},
                 {0.004f, 23.976, 0, 23976},
                 {0.5f, -1.0, 50, 25000}};
    for (const auto& c : cases) {
        ScriptVal attrs = MovieHeaderAttributes("x", c.quality, 12, 64, 48, c.rate, 16, 2, 0);
        EXPECT_EQ(attrs.FindKeyConst("Quality").ToNumber(), c.expectedQuality) << c.quality;
        EXPECT_EQ(attrs.FindKeyConst("FrameRate").ToNumber(), c.expectedRate) << c.rate;
        EXPECT_STREQ(attrs.FindKeyConst("PixelFormat").ToString(""), "bit32");
        EXPECT_TRUE(attrs.FindKeyConst("NumChannels").IsNil());
    }
    ScriptVal sound = MovieHeaderAttributes("x", 1, 12, 64, 48, 25, 16, 2, 48000);
    EXPECT_EQ(sound.FindKeyConst("NumChannels").ToNumber(), 2);
    EXPECT_EQ(sound.FindKeyConst("SampleBits").ToNumber(), 16);
    EXPECT_EQ(sound.FindKeyConst("SampleRate").ToNumber(), 48000);

    EXPECT_EQ(MovieSoundSampleFrames(4000, 16, 2), 1000);
    EXPECT_EQ(MovieSoundSampleFrames(4000, 24, 1), 1333);
    EXPECT_EQ(MovieSoundSampleFrames(4000, 0, 2), 0);
    EXPECT_EQ(MovieSoundSampleFrames(4000, 16, 0), 0);
}

} // namespace
