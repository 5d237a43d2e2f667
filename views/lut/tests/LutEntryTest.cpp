// LUT entries: the texels written for each kind of table, and Load on a render system of its own
// (hidden window under the test display): the reader chosen, the texture made, the warnings, and
// the rebuild after the file changed.
#include "views/lut/LutEntry.h"
#include "views/lut/LutFiles.h"
#include "views/lut/tests/LutFixtures.h"

#include <GL/glew.h>

#include "RenderDevices/RDevice_OpenGL/GLTexture.h"
#include "engine/tests/RenderSystemFixture.h"
#include "project/ProjectServices.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>

namespace {

// The four components of texel (x, y, z) in a mapped layout.
std::array<uint32_t, 4> TexelAt(const uint8_t* base, const TextureLock& layout, int x, int y, int z) {
    // Only 16 selects two-byte components; with another value the texel is read as four single
    // bytes.
    const bool sixteen = layout.bitsPerChannel == 16;
    // Both pitches count bytes and may include padding, so the address comes from them and not
    // from the width. With 16 bits, rowPitch 28 and slicePitch 76, texel (1, 0, 1) starts at byte
    // 76 + 0 + 8 = 84.
    const uint8_t* texel =
        base + size_t(z) * layout.slicePitch + size_t(y) * layout.rowPitch + size_t(x) * (sixteen ? 8 : 4);
    std::array<uint32_t, 4> out{};
    for (int c = 0; c < 4; ++c) {
        if (sixteen) {
            uint16_t v;
            // Copied rather than read through a cast, because a byte pointer gives no promise of
            // uint16_t alignment.
            std::memcpy(&v, texel + c * 2, 2);
            out[size_t(c)] = v;
        } else {
            out[size_t(c)] = texel[c];
        }
    }
    return out;
}

// A copy of the texels that Load last wrote, with their layout.
struct WrittenTexels {
    std::vector<uint8_t> bytes;
    TextureLock layout;
    int writes = 0;
    std::array<uint32_t, 4> At(int x, int y, int z) const { return TexelAt(bytes.data(), layout, x, y, z); }
};
// The observer is set as a plain function with no object of its own, so its copy goes to this
// global. SetUp clears it, which makes writes count from 0 in each LutEntryTest.
WrittenTexels g_Written;

void RecordTexels(const uint8_t* base, const TextureLock& layout) {
    g_Written.layout = layout;
    // Takes whole slices with their padding, so the offsets that TexelAt derives from the same
    // layout also fit the copy. The tests can then read it after Load has returned.
    g_Written.bytes.assign(base, base + size_t(layout.slicePitch) * size_t(layout.depth));
    ++g_Written.writes;
}

class LutServices : public ProjectServices {
public:
    // Answers the same for whatever project is passed; a test takes the render system away by
    // setting system to null.
    RenderSystem* ProjectRenderSystem(PlxProject*) override { return system; }
    RenderSystem* system = nullptr;
};

// Channels read from a fixture file.
LutChannels Read(const TempFolder& folder, const std::string& text, bool (*load)(LutChannels&, const char*)) {
    // Each call overwrites table.lut. The load is checked with EXPECT because ASSERT cannot be
    // used in a function that returns a value, so a failed read is reported and the list still
    // comes back.
    LutChannels list;
    EXPECT_TRUE(load(list, folder.Write("table.lut", text).c_str()));
    return list;
}

TEST(LutTexels, EachTableKindFillsTexelsOfEitherWidth) {
    TempFolder folder;
    // Neighbouring points differ by 13 and columns by 1, so a swapped axis or channel shows up in
    // the texels compared.
    auto ramp = [](int r, int g, int b, int c) { return float((r * 289 + g * 17 + b) * 13 + c); };
    const LutChannels sixteen = Read(folder, Make3dl(ShaperLine(17, 1023), 17, ramp), Load3dlLut);
    ASSERT_EQ(sixteen[0].bytesPerEntry, 2);
    // Two given rows and six zero rows make the 2^3 = 8 entries that Size 2 claims. The second row
    // is texel (1, 0, 0), the one its cases look at.
    const LutChannels bytes = Read(folder,
                                   "K5LT3\nType: uint8\nSize: 2\n" + Lines({{0, 0, 0}, {255, 128, 1}}) +
                                       Lines(std::vector<std::array<float, 3>>(6)),
                                   LoadAlut3Lut);
    const LutChannels floats = Read(folder,
                                    "LUT_3D_SIZE 2\n" + Lines({{0, 0, 0}, {2, -1, 0.5f}}) +
                                        Lines(std::vector<std::array<float, 3>>(6)),
                                    LoadItxLut);
    // 3DL line n^2 = 4 of a float 3DL is red input 1.
    const LutChannels order =
        Read(folder,
             "0 0.5 1\n" + Lines(std::vector<std::array<float, 3>>(9)) + Lines({{0.25f, 0.5f, 1}}) +
                 Lines(std::vector<std::array<float, 3>>(17)),
             Load3dlLut);

    struct Case {
        const char* name;
        const LutChannels* channels;
        uint32_t bits;
        int x, y, z;
        std::array<uint32_t, 4> expected; // blue, green, red, 0
    };
    const auto& s = sixteen;
    // Index of point (16, 16, 16) with red fastest: 16 + 272 + 4624 = 4912, the last of 17^3
    // entries.
    const size_t last = 16 + 16 * 17 + 16 * 289;
    // The 17-point cases take their expected values from the loaded table, so they test the
    // copying and not the reader's scaling. The float cases have fixed numbers because scaling
    // cuts off the fraction: 0.5 gives 32767 from 32767.5 and 127 from 127.5. In the order table,
    // n is 3, so nine zero rows precede the row for red 1, and its 0.25 becomes 16383.
    const Case cases[] = {
        {"16-bit entries in 16-bit texels stay exact",
         &s,
         16,
         16,
         16,
         16,
         {s[2].U16(last), s[1].U16(last), s[0].U16(last), 0}},
        {"16-bit entries at red 3, green 1, blue 2",
         &s,
         16,
         3,
         1,
         2,
         {s[2].U16(3 + 17 + 578), s[1].U16(3 + 17 + 578), s[0].U16(3 + 17 + 578), 0}},
        {"16-bit entries in 8-bit texels keep the high byte",
         &s,
         8,
         16,
         16,
         16,
         {uint32_t(s[2].U16(last) >> 8), uint32_t(s[1].U16(last) >> 8), uint32_t(s[0].U16(last) >> 8), 0}},
        {"8-bit entries in 16-bit texels are the byte times 256",
         &bytes,
         16,
         1,
         0,
         0,
         {256, 32768, 65280, 0}},
        {"8-bit entries in 8-bit texels", &bytes, 8, 1, 0, 0, {1, 128, 255, 0}},
        {"floats above 1 and below 0 held in 16-bit texels", &floats, 16, 1, 0, 0, {32767, 0, 65535, 0}},
        {"floats above 1 and below 0 held in 8-bit texels", &floats, 8, 1, 0, 0, {127, 0, 255, 0}},
        {"3DL texel (1, 0, 0) is the file's line n^2", &order, 16, 1, 0, 0, {65535, 32767, 16383, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = (*c.channels)[0].latticeSize;
        TextureLock layout;
        layout.width = layout.height = layout.depth = n;
        layout.bitsPerChannel = c.bits;
        // Four components of bits / 8 bytes make bits / 2 bytes per texel. For n = 2 at 16 bits a
        // row is 16 + 12 = 28 bytes and a slice 56 + 20 = 76, so a writer that assumed packed rows
        // would put later rows in the wrong place.
        layout.rowPitch = uint32_t(n) * (c.bits / 2) + 12; // padded rows
        layout.slicePitch = layout.rowPitch * uint32_t(n) + 20;
        // The fill differs from the 0 written as fourth component, so a row written too long would
        // change the padding byte checked below.
        std::vector<uint8_t> texels(size_t(layout.slicePitch) * size_t(n), 0xEE);
        WriteLutTexels(c.channels->data(), texels.data(), layout);
        EXPECT_EQ(TexelAt(texels.data(), layout, c.x, c.y, c.z), c.expected);
        EXPECT_EQ(texels[layout.rowPitch - 1], 0xEE); // the padding stays untouched
    }
}

class LutEntryTest : public RenderSystemTest {
protected:
    void SetUp() override {
        RenderSystemTest::SetUp();
        // The services object must be in place before a test calls Load, since the entry gets its
        // render system through it.
        services.system = &rs;
        SetProjectServices(&services);
        SetLutTexelObserver(RecordTexels);
        g_Written = {};
    }
    void TearDown() override {
        // The texture goes back to rs before the base TearDown runs. The observer and services are
        // then unset, as services is a member of this fixture and must not stay registered once
        // the fixture is gone.
        if (entry.texture) rs.ReleaseTexture(entry.texture);
        entry.texture = nullptr;
        SetLutTexelObserver(nullptr);
        SetProjectServices(nullptr);
        // The setting outlives the fixture, and the lattice test ends its loop with it off.
        SetFloat16Rendering(true);
        RenderSystemTest::TearDown();
    }
    // Load with its console text.
    std::string LoadEntry() {
        // Tests compare the complete text, so an empty string means that Load announced no reader.
        testing::internal::CaptureStdout();
        entry.Load();
        return testing::internal::GetCapturedStdout();
    }
    // Rewrites the file and dates it a minute later than before.
    void Rewrite(const std::string& path, const std::string& text) {
        // The old time is read before the write and moved on explicitly, because two writes in
        // quick succession could otherwise carry equal file times and the change would go
        // unnoticed.
        const auto before = std::filesystem::last_write_time(path);
        folder.Write(std::filesystem::path(path).filename().string(), text);
        std::filesystem::last_write_time(path, before + std::chrono::minutes(1));
    }

    LutServices services;
    TempFolder folder;
    LutEntry entry{nullptr};
};

TEST_F(LutEntryTest, A3dlTableBecomesA3DTextureOfItsLattice) {
    for (bool float16 : {true, false}) {
        SCOPED_TRACE(float16 ? "FLOAT16RENDERING on" : "FLOAT16RENDERING off");
        SetFloat16Rendering(float16);
        // The largest value is 16 * 62 + 2 = 994, below the shaper's 1023, so no entry is held at
        // the top of the range.
        auto ramp = [](int r, int g, int b, int c) { return float(r * 40 + g * 20 + b * 2 + c); };
        entry.SetFile(folder.Write("grade.3dl", Make3dl(ShaperLine(17, 1023), 17, ramp)).c_str());
        EXPECT_STREQ(entry.Name(), "grade.3dl");
        // The texture of the first pass may still be held here; clearing it makes the non-null
        // check after Load prove that a new one was made.
        if (entry.texture) rs.ReleaseTexture(entry.texture);
        entry.texture = nullptr;
        EXPECT_EQ(LoadEntry(), "importing 3DL\n");
        ASSERT_NE(entry.texture, nullptr);
        EXPECT_EQ(entry.texture->desc.width, 17u);
        EXPECT_EQ(entry.texture->desc.depth, 17u);
        ASSERT_NE(entry.texture->deviceTexture, nullptr);
        ASSERT_EQ(g_Written.layout.bitsPerChannel, 16u);
        ASSERT_EQ(g_Written.layout.depth, 17);
        // Texel (x red, y green, z blue) holds the line of r = x, g = y, b = z: 16-bit entries exact.
        const float scale = 65535.0f / 1023;
        // Rounds to nearest as the 3DL reader does: point (1, 0, 0) has 40 in its first column,
        // and 40 * 65535 / 1023 + 0.5 gives 2562.
        auto expect = [&](int r, int g, int b, int c) { return uint32_t(ramp(r, g, b, c) * scale + 0.5f); };
        EXPECT_EQ(g_Written.At(1, 0, 0),
                  (std::array<uint32_t, 4>{expect(1, 0, 0, 2), expect(1, 0, 0, 1), expect(1, 0, 0, 0), 0}));
        EXPECT_EQ(g_Written.At(2, 3, 4),
                  (std::array<uint32_t, 4>{expect(2, 3, 4, 2), expect(2, 3, 4, 1), expect(2, 3, 4, 0), 0}));
        // What the device holds: the 3-D texture read back (8-bit storage with FLOAT16RENDERING
        // off, half floats with it on, so only near the written values).
        const GLTexture* gl = entry.texture->deviceTexture->texture;
        ASSERT_NE(gl, nullptr);
        ASSERT_TRUE(gl->is3D);
        std::vector<uint16_t> back(size_t(17 * 17 * 17 * 4));
        glBindTexture(GL_TEXTURE_3D, gl->glName);
        // GL converts either storage to 16-bit components. A row is 17 * 8 = 136 bytes, a multiple
        // of the default pack alignment of 4, so the result has no row padding.
        glGetTexImage(GL_TEXTURE_3D, 0, GL_RGBA, GL_UNSIGNED_SHORT, back.data());
        glBindTexture(GL_TEXTURE_3D, 0);
        for (auto [x, y, z] : {std::array<int, 3>{1, 0, 0}, {2, 3, 4}, {16, 16, 16}}) {
            // The read-back is tightly packed, unlike the mapped layout: texel (2, 3, 4) is number
            // 2 + 51 + 1156 = 1209 and starts at element 4836.
            const size_t texel = size_t(x + y * 17 + z * 289) * 4;
            // Components are compared by position, so the first one read as GL_RGBA is the blue
            // written first. An 8-bit store rounded to nearest is off by up to 65535 / 255 / 2 =
            // 128.5, which 160 allows for.
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(back[texel + size_t(c)], g_Written.At(x, y, z)[size_t(c)], 160)
                    << "texel " << x << ", " << y << ", " << z << " component " << c;
            // GL returns full scale for alpha when a format has none, so 0 also shows that the
            // fourth component is stored.
            EXPECT_EQ(back[texel + 3], 0);
        }
    }
}

TEST_F(LutEntryTest, OnlyTheFirstRecognisingReaderRunsAndAFailureWarnsAtEveryLoad) {
    struct Case {
        const char* name;
        std::string text;
        std::string console;
    };
    // The console text shows which reader ran. The second file satisfies both the ALUT3 and the
    // ITX test, yet only ALUT3 may be announced, with no fallback to ITX after it fails. The
    // damage message names bad.lut, so it has to match the file name used in the loop.
    const Case cases[] = {
        {"no reader", "just text\n", "WARNING: Lut failed to load\n"},
        {"ALUT3 magic on line 3 after an ITX size", "LUT_3D_SIZE 2\n\nK5LT3\n" + Lines({{1, 2, 3}}),
         "importing ALUT3\nWARNING: Lut failed to load\n"},
        {"a LOOK file with a comment",
         "<?xml version=\"1.0\"?>\n<look><!-- x --><LUT><size>\"2\"</size></LUT></look>",
         "importing LOOK\nWARNING: Lut failed to load\n"},
        {"an ITX one entry short", "LUT_3D_SIZE 2\n" + Lines(std::vector<std::array<float, 3>>(7)),
         "importing ITX\nERROR: ITX LUT '" + (folder / "bad.lut") +
             "' is damaged: it holds fewer than the 8 entries its size claims\nWARNING: Lut failed to "
             "load\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        entry.SetFile(folder.Write("bad.lut", c.text).c_str());
        // The second attempt must print the same text again, so a failure may not be remembered as
        // a finished load.
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_EQ(LoadEntry(), c.console);
            EXPECT_EQ(entry.texture, nullptr);
        }
    }
    EXPECT_EQ(g_Written.writes, 0);
}

TEST_F(LutEntryTest, ANewerFileIsReadOnlyWhenAReloadIsRequested) {
    const std::string path = folder.Write("show.itx", "LUT_3D_SIZE 2\n" + Lines({{0, 0, 0}, {1, 1, 1}}) +
                                                          Lines(std::vector<std::array<float, 3>>(6)));
    entry.SetFile(path.c_str());
    EXPECT_EQ(LoadEntry(), "importing ITX\n");
    RenderTexture* first = entry.texture;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(g_Written.At(1, 0, 0)[2], 65535u);

    Rewrite(path, "LUT_3D_SIZE 2\n" + Lines({{0, 0, 0}, {0.5f, 0.5f, 0.5f}}) +
                      Lines(std::vector<std::array<float, 3>>(6)));
    // The file is now newer, but reload is still 0, so Load keeps the texture and does not open a
    // reader.
    EXPECT_EQ(LoadEntry(), "");
    EXPECT_EQ(entry.texture, first);
    EXPECT_EQ(g_Written.writes, 1);

    entry.reload = 1;
    EXPECT_EQ(LoadEntry(), "importing ITX\n");
    // Load takes the request back once it has rebuilt the texture.
    EXPECT_EQ(entry.reload, 0);
    EXPECT_EQ(g_Written.writes, 2);
    EXPECT_EQ(g_Written.At(1, 0, 0)[2], 32767u);

    // A reload request with an unchanged file keeps the texture.
    RenderTexture* second = entry.texture;
    // A rebuild needs both a request and a newer file; here only the request is present.
    entry.reload = 1;
    EXPECT_EQ(LoadEntry(), "");
    EXPECT_EQ(entry.texture, second);
    EXPECT_EQ(g_Written.writes, 2);
}

TEST_F(LutEntryTest, WithoutARenderSystemTheTextureFailsAndIsTriedAgain) {
    services.system = nullptr;
    entry.SetFile(
        folder.Write("a.itx", "LUT_3D_SIZE 3\n" + Lines(std::vector<std::array<float, 3>>(27))).c_str());
    // The table itself loads, 27 rows for 3^3 entries, and only the texture step fails. With no
    // texture held, the next Load reads the file from the start.
    EXPECT_EQ(LoadEntry(), "importing ITX\nLUT texture failed, size 3\n");
    EXPECT_EQ(LoadEntry(), "importing ITX\nLUT texture failed, size 3\n");
    services.system = &rs;
    // No new SetFile or reload request is needed once the render system is back.
    EXPECT_EQ(LoadEntry(), "importing ITX\n");
    EXPECT_NE(entry.texture, nullptr);
    entry.SetFile(nullptr);
    EXPECT_STREQ(entry.Name(), "");
}

} // namespace
