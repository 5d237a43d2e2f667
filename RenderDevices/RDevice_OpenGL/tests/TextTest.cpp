// Bitmap fonts on the device: a tiny font made here (known metrics, solid glyph cells, two
// kerning pairs) gives exact glyph pixels, kerning and alignment; the generated fonts beside the
// programs get a smoke test.
#include "RenderDevices/RDevice_OpenGL/tests/GLTestFixture.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "RenderDevices/RDevice_OpenGL/DfntFile.h"
#include "RenderDevices/RDevice_OpenGL/SkinName.h"
#include "script/testing/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// 'A': A 1, B 4, C 1, cell 4 x 6; 'V': A 0, B 5, C 0, cell 5 x 6. Pairs A-V -2 and V-A +3.
DfntFont TinyFont(int topMetric = 10, bool rgb = false) {
    // The cells are solid so every pixel inside a glyph has full coverage, and the tests can work
    // out edges from the numbers alone. Advances are A + B + C: 'A' is 1 + 4 + 1 = 6 and 'V' is 0
    // + 5 + 0 = 5. Changing any number here shifts the expected values in most tests below.
    DfntFont f;
    // Alignment code 0x01 moves text down by this value less one: 10 turns y 50 into 59. The skin
    // test passes 20 to tell two files of the same name apart.
    f.metrics[1] = topMetric;
    f.metrics[2] = 7;
    f.metrics[3] = 4;
    f.flags = rgb ? 1 : 0;
    f.rgb = rgb;
    f.firstCode = 'A';
    f.lastCode = 'V';
    f.atlasWidth = 4;
    f.atlasHeight = 4;
    f.widths[uint8_t('A')][0] = 1, f.widths[uint8_t('A')][1] = 4, f.widths[uint8_t('A')][2] = 1;
    f.widths[uint8_t('V')][1] = 5;
    // Listed with 'V' first, so not in code order. The glyph test depends on A-V being found once
    // the pairs are sorted.
    f.pairs = {{'V', 'A', 3}, {'A', 'V', -2}};
    for (int c : {'A', 'V'}) {
        f.rectangles[c][2] = 1;
        f.rectangles[c][3] = 1;
        f.cellSizes[c][1] = 6;
    }
    f.cellSizes[uint8_t('A')][0] = 4;
    f.cellSizes[uint8_t('V')][0] = 5;
    // The 4 x 4 atlas holds one byte per texel, 16 in all, or three per texel, 48 in all, for an
    // RGB font. The atlas length has to agree with the flag and the atlas size set above.
    if (rgb) {
        // Red coverage only.
        for (int i = 0; i < 16; ++i) {
            f.atlas.push_back(255);
            f.atlas.push_back(0);
            f.atlas.push_back(0);
        }
    } else {
        f.atlas.assign(16, 255);
    }
    return f;
}

// Paths are relative, so the file lands under the current folder, which the fixture sets up before
// a test body runs. The stream closes on return, so a LoadFont that follows sees the whole file.
void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Each test writes its font file, loads it by key, selects it with SetFont and then measures or
// draws. Drawing goes to a 64 x 64 render target whose pixels are read back after EndTarget, so no
// shown window is needed.
class TextTest : public GLDeviceTest {
protected:
    void SetUp() override {
        GLDeviceTest::SetUp();
        // Has to exist before a body calls WriteFile, because both the writing and the font lookup
        // use relative paths.
        folder = std::make_unique<TempCurrentFolder>();
        SetSkinName("");
        Attach();
    }
    void TearDown() override {
        // The device goes first, while the folder object still exists. The skin name is set back
        // last because one test switches it and it is not part of the device.
        GLDeviceTest::TearDown();
        folder.reset();
        SetSkinName("");
    }

    GLTexture* Target() {
        GLTexture* t =
            RDevice_OpenGL::CreateTexture(device, 64, 64, 0, 8, 4, 0, TEX_RENDER_TARGET, nullptr, nullptr);
        // ASSERT_NE would not compile here: gtest's fatal checks return without a value, and this
        // function returns a pointer.
        EXPECT_NE(t, nullptr);
        // This opaque black is the background that the pixel checks expect wherever no glyph has
        // drawn.
        RDevice_OpenGL::FillTexture(device, t, 0, 0, 0, 1);
        return t;
    }
    // Row 0 at the bottom: a target's y grows upwards. Red, green, blue and alpha of each pixel,
    // from the lock's channel order.
    std::vector<uint8_t> Read(GLTexture* t) {
        TextureLock lock;
        // The lock serves for reading here. The pointer is used only between writeStart and
        // WriteEnd, so the bytes are copied out before the lock ends. A null pointer leaves the
        // result empty.
        auto* p = static_cast<uint8_t*>(writeStart(device, t, &lock, 0));
        std::vector<uint8_t> bytes;
        if (p) bytes.assign(p, p + static_cast<size_t>(lock.rowPitch) * lock.height);
        WriteEnd(device, t);
        // This layout stores blue first. Swapping bytes 0 and 2 of each pixel gives red first, so
        // callers compare one order whatever the target uses; alpha stays at byte 3.
        if ((lock.layoutCode & 12) == 8)
            for (size_t i = 0; i + 3 < bytes.size(); i += 4)
                std::swap(bytes[i], bytes[i + 2]);
        return bytes;
    }
    static std::array<int, 4> At(const std::vector<uint8_t>& b, int x, int y) {
        // Assumes rows of exactly 64 pixels of four bytes, as Target makes them, and does no range
        // check. Pixel (11, 23) starts at byte (23 * 64 + 11) * 4 = 5932.
        size_t i = (static_cast<size_t>(y) * 64 + x) * 4;
        return {b[i], b[i + 1], b[i + 2], b[i + 3]};
    }

    std::unique_ptr<TempCurrentFolder> folder;
};

} // namespace

TEST_F(TextTest, GlyphsLandWhereMetricsAndKerningPutThem) {
    WriteFile("system/fonts/Tiny_9.dfnt", WriteDfnt(TinyFont()));
    // Static, so the key outlives the test body and is still valid while TearDown destroys the
    // device.
    static const FontKey key{"Tiny", 9};
    ASSERT_TRUE(RDevice_OpenGL::LoadFont(device, &key));
    GLTexture* target = Target();
    ASSERT_TRUE(RDevice_OpenGL::BeginTarget(device, target));
    RDevice_OpenGL::SetFont(device, &key);
    RDevice_OpenGL::SetTextColor(device, 1, 0, 0, 1);
    TextDraw(device, "AV", -1, 10, 20);
    RDevice_OpenGL::EndTarget(device, target);

    std::vector<uint8_t> px = Read(target);
    const std::array<int, 4> red = {255, 0, 0, 255}, black = {0, 0, 0, 255};
    // 'A' covers x 10..13, rows 21..26; the pair A-V (the first of the sorted pairs) pulls 'V'
    // two pixels left, to x 13..17.
    struct {
        // The drawn cell of 'A' starts at x 10 itself, without its leading space of 1. 'V' then
        // starts at 10 + 4 + 1 - 2 = 13 and ends at 17. Without kerning it would cover 15..19, and
        // the black check at x 18 would fail.
        int x, y;
        std::array<int, 4> colour;
    } cases[] = {{10, 21, red},  {13, 26, red},   {17, 23, red},  {18, 23, black},
                 {9, 23, black}, {11, 20, black}, {11, 27, black}};
    for (const auto& c : cases)
        EXPECT_TRUE(PixelNear(At(px, c.x, c.y), c.colour)) << c.x << ", " << c.y;
}

TEST_F(TextTest, TextRectangleMeasuresAndAligns) {
    WriteFile("system/fonts/Tiny_9.dfnt", WriteDfnt(TinyFont()));
    static const FontKey key{"Tiny", 9};
    ASSERT_TRUE(RDevice_OpenGL::LoadFont(device, &key));
    RDevice_OpenGL::SetFont(device, &key);
    struct {
        const char* text;
        int length, alignment;
        // y is the return value, and top is one more than it in every case. Width sums the
        // advances and the kerning: "AV" is 6 + 5 - 2 = 9, "VA" is 5 + 6 + 3 = 14. Code 0x10
        // centres, 100 - 9 / 2 = 96 in whole numbers, and 0x20 ends the text at x, 100 - 9 = 91.
        // The low digit moves y: 0x01 gives 50 + 10 - 1 = 59 and 0x03 gives 50 + 7 - 1 = 56.
        int y, left, top, width, height;
    } cases[] = {
        {"AV", -1, 0x00, 50, 100, 51, 9, 6}, {"VA", -1, 0x00, 50, 100, 51, 14, 6}, // pair V-A adds 3
        {"AV", 1, 0x00, 50, 100, 51, 6, 6},  {"AV", 40, 0x00, 50, 100, 51, 9, 6},  // stops at the terminator
        {"AV", -1, 0x10, 50, 96, 51, 9, 6},  {"AV", -1, 0x20, 50, 91, 51, 9, 6},
        {"AV", -1, 0x01, 59, 100, 60, 9, 6}, {"AV", -1, 0x12, 52, 96, 53, 9, 6}, // ((10 - 4) / 2) - 1
        {"AV", -1, 0x03, 56, 100, 57, 9, 6}, {"AV", -1, 0x07, 50, 100, 51, 9, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.length) + " " +
                     std::to_string(c.alignment));
        int left = 0, top = 0, width = 0, height = 0;
        EXPECT_EQ(TextRectangle(device, c.text, c.length, 100, 50, c.alignment, &left, &top, &width, &height),
                  c.y);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(top, c.top);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }

    // Fonts are found by name and size: a second key of the same font, made after the first was
    // freed, measures and draws with it.
    {
        auto* again = new FontKey{"Tiny", 9};
        EXPECT_TRUE(RDevice_OpenGL::LoadFont(device, again));
        RDevice_OpenGL::SetFont(device, again);
        int left = 0, top = 0, width = 0, height = 0;
        EXPECT_EQ(TextRectangle(device, "AV", -1, 100, 50, 0x00, &left, &top, &width, &height), 50);
        EXPECT_EQ(width, 9);
        delete again;
    }
    // The allocator may or may not return the address just freed, so the result must not depend on
    // where a key lives.
    auto* later = new FontKey{"Tiny", 9};
    EXPECT_TRUE(RDevice_OpenGL::LoadFont(device, later));
    RDevice_OpenGL::SetFont(device, later);
    int width = 0;
    // Null is passed for each result the caller does not want; the width must still be filled in.
    TextRectangle(device, "AV", -1, 100, 50, 0x00, nullptr, nullptr, &width, nullptr);
    EXPECT_EQ(width, 9);
    delete later;
}

// Every glyph 32..255 a solid cell; only the advance differs: 'a' 2, '?' 7, 0xE9 3, 0xC3 11,
// 0xA9 13, so each reading of the bytes measures differently.
TEST_F(TextTest, TextIsMeasuredByWholeUtf8Characters) {
    DfntFont f;
    f.metrics[1] = 10;
    f.firstCode = 32;
    f.lastCode = 255;
    f.atlasWidth = 4;
    f.atlasHeight = 4;
    f.atlas.assign(16, 255);
    for (int c = 32; c < 256; ++c) {
        // The common advance of 5 stands for every glyph not named below. The font has no kerning
        // pairs, so a measured width is the plain sum of advances.
        f.widths[c][1] = 5;
        f.cellSizes[c][0] = 5;
        f.cellSizes[c][1] = 6;
        f.rectangles[c][2] = 1;
        f.rectangles[c][3] = 1;
    }
    f.widths[uint8_t('a')][1] = 2, f.widths[uint8_t('?')][1] = 7, f.widths[0xE9][1] = 3,
    f.widths[0xC3][1] = 11;
    f.widths[0xA9][1] = 13;
    WriteFile("system/fonts/Cells_9.dfnt", WriteDfnt(f));
    static const FontKey key{"Cells", 9};
    ASSERT_TRUE(RDevice_OpenGL::LoadFont(device, &key));
    RDevice_OpenGL::SetFont(device, &key);
    struct {
        // Read byte by byte, C3 A9 would measure 11 + 13 = 24 instead of 3. With a length of 2 the
        // following 'a' must not count; a length in characters would give 3 + 2 = 5. That literal
        // is written in two pieces because 'a' is a hex digit and would otherwise join the escape
        // before it.
        const char* text;
        int length, width;
    } cases[] = {
        {"aa", -1, 4},           // ASCII unchanged
        {"\xC3\xA9", -1, 3},     // one character, the glyph of U+00E9
        {"\xE2\x82\xAC", -1, 7}, // beyond U+00FF: '?'
        {"\xE9", -1, 3},         // a lone byte: its Latin-1 glyph
        {"\xC3\xA9"
         "a",
         2, 3},              // lengths stay byte counts
        {"\xC3\xA9", 1, 11}, // a sequence cut by the length: the lone byte
    };
    for (const auto& c : cases) {
        int width = 0;
        TextRectangle(device, c.text, c.length, 0, 0, 0, nullptr, nullptr, &width, nullptr);
        EXPECT_EQ(width, c.width) << c.text;
    }
}

TEST_F(TextTest, TextOutsideTheViewDrawsNothing) {
    WriteFile("system/fonts/Tiny_9.dfnt", WriteDfnt(TinyFont()));
    static const FontKey key{"Tiny", 9};
    ASSERT_TRUE(RDevice_OpenGL::LoadFont(device, &key));
    GLTexture* target = Target();
    ASSERT_TRUE(RDevice_OpenGL::BeginTarget(device, target));
    RDevice_OpenGL::SetFont(device, &key);
    // The text has the same position as in the glyph test, where (11, 23) lies inside 'A', and all
    // of it is left of x 30. That pixel must therefore keep the target's black.
    RDevice_OpenGL::SetViewRect(device, 30, 0, 30, 60);
    TextDraw(device, "AV", -1, 10, 20);
    RDevice_OpenGL::EndTarget(device, target);
    std::vector<uint8_t> px = Read(target);
    EXPECT_TRUE(PixelNear(At(px, 11, 23), {0, 0, 0, 255}));
}

TEST_F(TextTest, RgbGlyphsCoverEachChannelOnItsOwn) {
    WriteFile("system/fonts/TinyRGB_9.dfnt", WriteDfnt(TinyFont(10, true)));
    static const FontKey key{"TinyRGB", 9};
    ASSERT_TRUE(RDevice_OpenGL::LoadFont(device, &key));
    GLTexture* target =
        RDevice_OpenGL::CreateTexture(device, 64, 64, 0, 8, 4, 0, TEX_RENDER_TARGET, nullptr, nullptr);
    ASSERT_NE(target, nullptr);
    // Green at 200 is neither 0 nor 255, so the result shows whether it was kept. With red's
    // coverage applied to all channels, the white text would give (255, 255, 255) instead of (255,
    // 200, 0).
    RDevice_OpenGL::FillTexture(device, target, 0, 200 / 255.0f, 0, 1);
    ASSERT_TRUE(RDevice_OpenGL::BeginTarget(device, target));
    RDevice_OpenGL::SetFont(device, &key);
    RDevice_OpenGL::SetTextColor(device, 1, 1, 1, 1);
    TextDraw(device, "A", -1, 10, 20);
    RDevice_OpenGL::EndTarget(device, target);
    std::vector<uint8_t> px = Read(target);
    // Red fully covered takes the text colour; green and blue keep the background.
    EXPECT_TRUE(PixelNear(At(px, 11, 23), {255, 200, 0, 255}));
    EXPECT_TRUE(PixelNear(At(px, 30, 23), {0, 200, 0, 255}));
}

TEST_F(TextTest, FontsAreFoundInTheSkinFirstThenInTheCommonFolder) {
    SetSkinName("Night");
    WriteFile("system/fonts/Common_9.dfnt", WriteDfnt(TinyFont(10)));
    WriteFile("system/fonts/Both_9.dfnt", WriteDfnt(TinyFont(10)));
    // Same name and size as the common file but a top metric of 20. Measured at y 0 with code
    // 0x01, this file gives 20 - 1 = 19 and the common one would give 9.
    WriteFile("system/skins/Night/fonts/Both_9.dfnt", WriteDfnt(TinyFont(20)));
    static const FontKey common{"Common", 9}, both{"Both", 9}, missing{"Missing", 9};
    EXPECT_TRUE(RDevice_OpenGL::LoadFont(device, &common));
    ASSERT_TRUE(RDevice_OpenGL::LoadFont(device, &both));
    RDevice_OpenGL::SetFont(device, &both);
    EXPECT_EQ(TextRectangle(device, "A", -1, 0, 0, 0x01, nullptr, nullptr, nullptr, nullptr), 19);

    // A font found in neither folder is an ordinary false result and prints nothing, unlike a
    // damaged file, which prints an error line.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(RDevice_OpenGL::LoadFont(device, &missing));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(TextTest, DamagedFontsAreRefusedWithOneLine) {
    std::vector<uint8_t> bytes = WriteDfnt(TinyFont());
    // One missing byte at the end is enough to make the file shorter than its contents need.
    bytes.pop_back();
    WriteFile("system/fonts/Cut_9.dfnt", bytes);
    static const FontKey cut{"Cut", 9};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(RDevice_OpenGL::LoadFont(device, &cut));
    std::string out = testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 can only match at the start, so this checks the prefix.
    EXPECT_EQ(out.rfind("ERROR: ", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    // Holds because each test attaches its own device and this one loads no other font; a refused
    // file must leave no entry behind.
    EXPECT_TRUE(device->fonts.empty());
}

TEST_F(TextTest, GeneratedFontsLoadAndDraw) {
    // The build renders the listed fonts into system/fonts/ beside the programs.
    fs::current_path(fs::read_symlink("/proc/self/exe").parent_path());
    static const FontKey sans{"DejaVuSans", 12}, subpixel{"DejaVuSansRGB", 12};
    ASSERT_TRUE(RDevice_OpenGL::LoadFont(device, &sans));
    ASSERT_TRUE(RDevice_OpenGL::LoadFont(device, &subpixel));
    RDevice_OpenGL::SetFont(device, &sans);
    int width = 0, height = 0;
    TextRectangle(device, "Hello", -1, 0, 0, 0, nullptr, nullptr, &width, &height);
    // Only lower bounds, since the exact metrics come from the generated files and not from
    // numbers in this test.
    EXPECT_GT(width, 20);
    EXPECT_GT(height, 10);

    for (const FontKey* key : {&sans, &subpixel}) {
        GLTexture* target = Target();
        ASSERT_TRUE(RDevice_OpenGL::BeginTarget(device, target));
        RDevice_OpenGL::SetFont(device, key);
        RDevice_OpenGL::SetTextColor(device, 1, 1, 1, 1);
        TextDraw(device, "Hello", -1, 4, 30);
        RDevice_OpenGL::EndTarget(device, target);
        std::vector<uint8_t> px = Read(target);
        // Counts pixels by their red byte alone, which works for both fonts because the text is
        // white on black. Read has already put red first.
        int lit = 0;
        for (size_t i = 0; i < px.size(); i += 4)
            lit += px[i] > 128 ? 1 : 0;
        EXPECT_GT(lit, 30) << key->name;
        RDevice_OpenGL::FreeTexture(device, target);
    }
}
