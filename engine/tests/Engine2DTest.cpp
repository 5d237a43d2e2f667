// The 2D engine, its sprites and its textures, seen through a recording sink; TIFF pictures
// written by the tests.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/Engine2D.h"
#include "engine/EngineTexture.h"
#include "engine/tests/RecordingSink.h"
#include "engine/tests/TiffFixture.h"
#include "script/testing/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Each test gets an engine opened on a RecordingSink, with everything sent to the device listed in
// ops. The sink keeps a pointer to ops, so engine is declared last: it is destroyed first, while
// ops and the folder still exist.
class Engine2DTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir.MakeFolder("Skins");
        // The raw pointer is taken before the move, because owned is null afterwards. The engine's
        // context owns the sink from then on, so sink may only be used while the engine is open.
        auto owned = std::make_unique<RecordingSink>(&ops);
        sink = owned.get();
        testing::internal::CaptureStdout();
        ASSERT_TRUE(engine.OpenWithSink(true, std::move(owned)));
        testing::internal::GetCapturedStdout();
    }
    // FitPathAndClose has closed the engine itself by the time this runs, so Close must accept a
    // second call.
    void TearDown() override {
        testing::internal::CaptureStdout();
        engine.Close();
        testing::internal::GetCapturedStdout();
    }
    // EXPECT_TRUE is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns a string.
    std::string Write(const std::string& name, const TiffLayout& layout) {
        const std::string path = dir / name;
        EXPECT_TRUE(WriteTiff(path, layout));
        return path;
    }
    // Twelve bytes are 2 x 2 pixels of three 8-bit samples: row 0 is 10 to 60, row 1 is 70 to 120.
    // The size and sample count come from the defaults of TiffLayout.
    static TiffLayout Rgb2x2() {
        TiffLayout layout;
        layout.pixels = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
        return layout;
    }
    TempFolder dir;
    std::vector<RecordedOp> ops;
    RecordingSink* sink = nullptr;
    Engine2D engine;
};

TEST_F(Engine2DTest, MixedCaseTiffNamesAreFoldedAndFound) {
    const std::string path = Write("Skins/Button.TIF", Rgb2x2());
    EngineTexture* texture = engine.LoadTexture(path.c_str());
    ASSERT_NE(texture, nullptr);
    std::string folded = path;
    // The expected name has backslashes and lower-case ASCII letters throughout, so
    // "Skins/Button.TIF" ends as "skins\button.tif", although the file on disk keeps its mixed
    // case.
    for (char& c : folded) {
        if (c == '/') c = '\\';
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    EXPECT_EQ(texture->fileName, folded);
    EXPECT_EQ(texture->width, 2u);
    EXPECT_EQ(texture->channels, 3u);
    EXPECT_EQ(texture->state, 4u);
    // With three channels, index 3 is the first sample of the second pixel.
    EXPECT_EQ(texture->pixels[3], 40);
}

TEST_F(Engine2DTest, RgbPictureUploadsWithOpaqueAlpha) {
    const std::string path = Write("rgb.tif", Rgb2x2());
    Sprite* sprite = engine.LoadSprite(path.c_str());
    ASSERT_NE(sprite, nullptr);
    // LoadTexture alone leaves state 4 with the pixels in memory. Loading as a sprite ends in
    // state 2, with a device handle and the pixels released.
    EXPECT_EQ(sprite->texture->state, 2u);
    EXPECT_EQ(sprite->texture->pixels, nullptr);
    ASSERT_NE(sprite->texture->handle, nullptr);
    // Lock pitch 64: row 0 then row 1 of RGBA.
    const uint8_t* p = sink->lockBuffer;
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]}),
              (std::vector<int>{10, 20, 30, 255, 40, 50, 60, 255}));
    // Row 1 starts at byte 64, not byte 8, because the upload has to follow the pitch the lock
    // reports. Bytes 64 and 68 are the red samples of its two pixels, 67 and 71 their alpha.
    EXPECT_EQ((std::vector<int>{p[64], p[67], p[68], p[71]}), (std::vector<int>{70, 255, 100, 255}));
}

TEST_F(Engine2DTest, TiffHeadersThatLieAreRefused) {
    TiffLayout noSamples;
    noSamples.samples = 0;
    // A sample count of zero is read as four, so the strip needs 2 * 2 * 4 = 16 bytes.
    noSamples.pixels.assign(2 * 2 * 4, 7);
    TiffImage fourByDefault = LoadTiffImage(Write("nosamples.tif", noSamples).c_str(), true);
    EXPECT_EQ(fourByDefault.samplesPerPixel, 4);
    EXPECT_NE(fourByDefault.pixels, nullptr);

    struct Case {
        const char* name;
        uint32_t width, height;
        uint16_t bits;
    };
    // With three samples a pixel, the first case needs about 12 * 2^64 bytes, the second 21.6
    // billion, and the third 192000 where the file holds 12.
    const Case cases[] = {
        {"byte count overflows 64 bits", 0xFFFFFFFFu, 0xFFFFFFFFu, 32},
        {"larger than any picture", 60000, 60000, 16},
        {"rows missing from the strip", 64, 1000, 8},
    };
    for (const Case& c : cases) {
        TiffLayout layout = Rgb2x2();
        layout.width = c.width;
        layout.height = c.height;
        layout.bits = c.bits;
        const std::string path = Write("forged.tif", layout);
        TiffImage image = LoadTiffImage(path.c_str(), true);
        EXPECT_EQ(image.pixels, nullptr) << c.name;
        EXPECT_EQ(engine.LoadTexture(path.c_str()), nullptr) << c.name;
        EXPECT_EQ(engine.LoadSprite(path.c_str()), nullptr) << c.name;
    }
    // A refused load must leave no half-made entry in the texture list.
    EXPECT_TRUE(engine.Textures().empty());

    // Depths other than 8, 16 and 32: zero-filled pixels.
    TiffLayout odd = Rgb2x2();
    odd.bits = 24;
    // 24 bits are 3 bytes a sample, so 36 bytes in all. They are filled with 0xAB so that a zero
    // in the result cannot have come from the file.
    odd.pixels.assign(2 * 2 * 3 * 3, 0xAB);
    TiffImage zeroed = LoadTiffImage(Write("odd.tif", odd).c_str(), true);
    ASSERT_NE(zeroed.pixels, nullptr);
    EXPECT_EQ(zeroed.pixels[0], 0);

    // A missing file keeps the defaults.
    TiffImage missing = LoadTiffImage((dir / "none.tif").c_str(), true);
    EXPECT_EQ(missing.width, 0u);
    EXPECT_EQ(missing.bitsPerSample, 8);
}

TEST_F(Engine2DTest, OtherFormatsAndReferenceCounts) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(engine.LoadTexture("Pic.BMP"), nullptr);
    EXPECT_EQ(engine.LoadTexture("pic.jpg"), nullptr);
    // The exact match shows two things: the name is printed in lower case, and the .jpg request
    // returns null without a message.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Image format not supported 'pic.bmp'\n");

    EngineTexture* texture = engine.CreateTexture(4, 4, 0, 8, 4, false);
    // The first release only lowers the count to 1. The second removes the texture from the list,
    // so the pointer must not be used after it.
    texture->references = 2;
    engine.ReleaseTexture(texture);
    ASSERT_EQ(engine.Textures().size(), 1u);
    EXPECT_EQ(texture->references, 1);
    engine.ReleaseTexture(texture);
    EXPECT_TRUE(engine.Textures().empty());

    engine.ReleaseSprite(nullptr);
    EXPECT_TRUE(engine.Sprites().empty());
}

TEST_F(Engine2DTest, SpriteGeometry) {
    // The device size becomes 128 x 64 for a 100 x 50 sprite, which makes the texture coordinates
    // below differ from 1.
    sink->roundTo = 64;
    Sprite* sprite = engine.CreateSprite(100, 50, 0, 8, false);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->texture->handle->width, 128u);
    sprite->pivotX = 8;
    sprite->pivotY = 8;
    sprite->rotation = 90;
    engine.Context()->renderStart();
    // Dropping the records of the texture creation makes the draw batch ops[0].
    ops.clear();
    sprite->DrawAt(100, 100);
    ASSERT_EQ(ops.size(), 1u);
    const auto& v = ops[0].vertices;
    ASSERT_EQ(v.size(), 4u);
    // The first corner lies (-8, -8) from the pivot. The 90 degree turn takes that to (-8, 8), and
    // adding the position (100, 100) gives (92, 108). The tolerance absorbs the rounding of sine
    // and cosine.
    EXPECT_NEAR(v[0].x, 92, 1e-3);
    EXPECT_NEAR(v[0].y, 108, 1e-3);
    // The far corner stops at the picture's edge, 100/128 and 50/64, so the padding of the rounded
    // texture is not drawn.
    EXPECT_FLOAT_EQ(v[2].u0, 100.0f / 128);
    EXPECT_FLOAT_EQ(v[2].v0, 50.0f / 64);
    EXPECT_EQ(v[1].v0, 0.0f);
    EXPECT_EQ(ops[0].blendCode, 10);
    EXPECT_EQ(ops[0].filterCode, 0);

    // Fill rectangles go through the 16 x 4 white fill sprite.
    sink->roundTo = 4;
    ops.clear();
    engine.SetFillColor(255, 0, 0, 128);
    // The size comes first and the position second: the rectangle runs from (0, 0) to (10, 20),
    // reached by scaling the fill sprite by 0.625 and 5.
    engine.FillRect(10, 20, 0, 0);
    ASSERT_NE(engine.FillSprite(), nullptr);
    // The fill sprite stands at the front of the list, although the 100 x 50 sprite was created
    // before it.
    EXPECT_EQ(engine.Sprites().front().get(), engine.FillSprite());
    EXPECT_FLOAT_EQ(engine.FillSprite()->scaleX, 10.0f / 16);
    EXPECT_FLOAT_EQ(engine.FillSprite()->scaleY, 20.0f / 4);
    ASSERT_EQ(ops.back().opcode, 9);
    const auto& f = ops.back().vertices;
    EXPECT_EQ((std::vector<float>{f[0].x, f[0].y, f[2].x, f[2].y}), (std::vector<float>{0, 0, 10, 20}));
    EXPECT_FLOAT_EQ(f[0].a, float(128 / 255.0));
    // The fill sprite's texture was cleared to white once.
    int fills = 0;
    for (const auto& op : ops)
        fills += op.opcode == 13 && op.args == std::vector<double>{1, 1, 1, 1};
    EXPECT_EQ(fills, 1);
    engine.Context()->renderEnd();

    // A sprite without a device texture says so.
    sink->failCreate = true;
    testing::internal::CaptureStdout();
    Sprite* empty = engine.CreateSprite(4, 4, 0, 8, false);
    ASSERT_NE(empty, nullptr);
    empty->Draw();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "TextureCreate FAILED (GPUREAD)\nTried to render empty image\n");
}

TEST_F(Engine2DTest, FitPathAndClose) {
    char out[64];
    // The width of 1000 leaves ample room, so in these calls only the buffer size can shorten the
    // path.
    EXPECT_TRUE(engine.FitPathToWidth(out, sizeof(out), "c:\\a\\b", 0, 0, 1000));
    EXPECT_STREQ(out, "c:\\a\\b");
    // A path longer than the buffer ends before the character the cut would split.
    char small[8];
    // Eight bytes hold seven and the terminator. The text has 2 + 3 * 2 = 8 bytes, and a cut at
    // seven would halve the last character, so six remain. Below, 4 + 3 = 7 just fits, while 5 + 3
    // = 8 falls back to five.
    EXPECT_TRUE(engine.FitPathToWidth(small, sizeof(small), "ab\xC3\xA9\xC3\xA9\xC3\xA9", 0, 0, 1000));
    EXPECT_STREQ(small, "ab\xC3\xA9\xC3\xA9");
    EXPECT_TRUE(engine.FitPathToWidth(small, sizeof(small), "abcd\xE2\x82\xAC", 0, 0, 1000));
    EXPECT_STREQ(small, "abcd\xE2\x82\xAC");
    EXPECT_TRUE(engine.FitPathToWidth(small, sizeof(small), "abcde\xE2\x82\xAC", 0, 0, 1000));
    EXPECT_STREQ(small, "abcde");

    engine.CreateSprite(8, 8, 0, 8, true);
    engine.SetFillColor(1, 2, 3, 4);
    ops.clear();
    testing::internal::CaptureStdout();
    engine.Close();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "audio close.done\n");
    // The records outlive Close because ops belongs to the fixture. Two textures are freed,
    // although the test creates only one sprite itself.
    int frees = 0;
    for (const auto& op : ops)
        frees += op.opcode == 8;
    EXPECT_EQ(frees, 2);
    EXPECT_EQ(engine.Context(), nullptr);
}

} // namespace
