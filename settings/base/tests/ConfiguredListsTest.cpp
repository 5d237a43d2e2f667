/*
 * Checks the readers of stereo mode, crop mask and proxy format lines on small inputs with known
 * results. Stereo modes and crop masks live in tables shared by the whole process, so the fixture
 * resets the settings around each test; the expected counts and positions depend on that. Proxy
 * formats go into a list that the test passes in. Generated script arguments are compared as text
 * and also run through a Lua interpreter.
 */
#include "settings/base/CropMasks.h"
#include "settings/base/ProxyFormats.h"
#include "settings/base/SettingsRegistry.h"
#include "settings/base/StereoModes.h"
#include "settings/base/tests/SettingsTestSupport.h"

#include <gtest/gtest.h>
#include <lua.hpp>

namespace {

class ConfiguredLists : public testing::Test {
protected:
    // The reset has to come first, since DefineSettings does nothing while the master layer still
    // holds entries. It also registers the named modes that the tests count on.
    void SetUp() override {
        ResetSettingsState();
        DefineSettings();
    }
    void TearDown() override { ResetSettingsState(); }
};

// Turns the list into standard strings, which the assertions can compare by content and print on
// failure.
std::vector<std::string> Texts(const std::vector<StrBuf>& list) {
    std::vector<std::string> texts;
    for (const StrBuf& text : list)
        texts.emplace_back(text.Text());
    return texts;
}

} // namespace

TEST_F(ConfiguredLists, NamedModesComeFirst) {
    const std::pair<const char*, const char*> expected[] = {
        {"$MultiView", "MultiView"},
        {"$Horizontal", "Horizontal"},
        {"$HorizontalScaled", "Horizontal Scaled"},
        {"$Vertical", "Vertical"},
        {"$VerticalScaled", "Vertical Scaled"},
    };
    // Stops the test on a wrong count, because the loop below indexes five entries.
    ASSERT_EQ(StereoModeTable.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_TRUE(StereoModeTable[i]->named);
        EXPECT_STREQ(StereoModeTable[i]->pairText.Text(), expected[i].first);
        EXPECT_STREQ(StereoModeTable[i]->displayText.Text(), expected[i].second);
    }
    EXPECT_STREQ(StereoModeEntry("$Custom").displayText.Text(), "Custom");
    // A named mode registered again in other letters is the one already there.
    EXPECT_EQ(RegisterStereoMode(std::make_unique<StereoModeEntry>("$horizontal")), StereoModeTable[1].get());
}

TEST_F(ConfiguredLists, PairModesAreRegisteredOnce) {
    StereoModeEntry* first = ReadStereoPairLine("\"L\" \"R\" \"_l\" \"_r\"");
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->pairText.Text(), "L[::]R[::]_l[::]_r[::]");
    EXPECT_STREQ(first->displayText.Text(), "\"L\" - \"R\" \"_l\" - \"_r\"");
    EXPECT_EQ(ReadStereoPairLine("\"l\" \"r\" \"_L\" \"_R\""), first); // case ignored
    // Five named modes and one pair mode: the second line added nothing.
    EXPECT_EQ(StereoModeTable.size(), 6u);

    StereoModeEntry* odd = ReadStereoPairLine("\"left/eye\" \"right/eye\" \"dropped\"");
    ASSERT_EQ(odd->pairs.size(), 1u); // the third text has no partner
    EXPECT_STREQ(odd->pairs[0].left.Text(), "left\\eye");
    EXPECT_STREQ(odd->pairText.Text(), "left\\eye[::]right\\eye[::]");

    // One character over the limit of 255. The text reads as empty but keeps its place, so "R" is
    // still the right text of the pair.
    const std::string tooLong(256, 'x');
    StereoModeEntry* cut = ReadStereoPairLine(("\"" + tooLong + "\" \"R\"").c_str());
    EXPECT_STREQ(cut->pairs[0].left.Text(), "");
    // The five named modes plus the three different pair modes read above.
    EXPECT_EQ(StereoModeTable.size(), 8u);
}

TEST_F(ConfiguredLists, PairLinesWithoutAPairDefineNothing) {
    // The metadata dialog lists every entry of the table: a line that names no pair adds none.
    for (const char* value : {"", "L R", "\"L\"", "\"unclosed", "L, R"})
        EXPECT_EQ(ReadStereoPairLine(value), nullptr) << value;
    EXPECT_EQ(StereoModeTable.size(), 5u);
}

TEST_F(ConfiguredLists, SplitPairList) {
    struct {
        const char* text;
        bool both;
        std::vector<std::string> left, right;
    } cases[] = {
        {"L[::]R[::]", true, {"L"}, {"R"}},
        {"L[::]R", false, {}, {}}, // "R" follows the last separator: "L" has no partner
        {"a[::]b[::]c[::]", true, {"a"}, {"b"}},
        {"a[::]b[::]c[::]d[::]", true, {"a", "c"}, {"b", "d"}},
        {"", false, {}, {}},
        {"$Horizontal", false, {}, {}},
    };
    for (const auto& c : cases) {
        // Fresh lists for each case, because SplitPairList appends to what it is given.
        std::vector<StrBuf> left, right;
        EXPECT_EQ(SplitPairList(c.text, left, right), c.both) << c.text;
        EXPECT_EQ(Texts(left), c.left) << c.text;
        EXPECT_EQ(Texts(right), c.right) << c.text;
    }
}

// Covers both forms: a text starting with "$" is quoted whole, others are split first. "L[::]R"
// has no complete pair and so gives no arguments.
TEST_F(ConfiguredLists, FormatStereoPairArgs) {
    struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"$Horizontal", "\"$Horizontal\""},
        {"L[::]R[::]", "\"L\", \"R\""},
        {"L[::]R[::]_l[::]_r[::]", "\"L\", \"R\", \"_l\", \"_r\""},
        {"a\\b[::]R[::]", "\"a\\\\b\", \"R\""}, // the backslash doubled
        {"", ""},
        {"L[::]R", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatStereoPairArgs(c.text), c.expected) << c.text;
}

// A pair text is user data that goes into generated script text: quotes and line breaks in it
// must stay inside their strings.
TEST_F(ConfiguredLists, FormattedPairsReadBackInLua) {
    // Left holds a quote that would end the literal, a line feed that would break it and a
    // backslash that would start an escape. Right holds a carriage return and a control byte.
    // Neither contains the separator, so the split gives exactly one pair.
    const std::string left = "l\"eft\n\\x]", right = "r\r\x01";
    const std::string args = FormatStereoPairArgs((left + "[::]" + right + "[::]").c_str());
    const std::string chunk = "return {" + args + "}";
    // A bare state without libraries is enough, as the chunk only builds a table.
    lua_State* L = luaL_newstate();
    ASSERT_EQ(luaL_loadbuffer(L, chunk.data(), chunk.size(), "pairs"), 0) << lua_tostring(L, -1);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
    // Exactly two values: a text that broke out of its string would fail to load or change this
    // count.
    EXPECT_EQ(lua_objlen(L, -1), 2u);
    std::string read[2];
    for (int i = 0; i < 2; ++i) {
        lua_rawgeti(L, -1, i + 1);
        // The length is taken along so that the comparison covers every byte, not just those
        // before a zero.
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        if (text) read[i].assign(text, length);
        // Puts the table back on top of the stack, where the next lua_rawgeti expects it.
        lua_pop(L, 1);
    }
    // Closing the state frees its strings, which is why they were copied into read first.
    lua_close(L);
    EXPECT_EQ(read[0], left);
    EXPECT_EQ(read[1], right);
}

TEST_F(ConfiguredLists, CropMasks) {
    EXPECT_EQ(ReadCropMaskLine("nocomma"), nullptr);
    // Only name and width are given, so the other fields must take their defaults: height 1,
    // position 0.5, opacity 1.
    CropMask* wide = ReadCropMaskLine("Wide,2.39");
    ASSERT_NE(wide, nullptr);
    EXPECT_FLOAT_EQ(wide->aspectWidth, 2.39f);
    EXPECT_FLOAT_EQ(wide->aspectHeight, 1.0f);
    EXPECT_FLOAT_EQ(wide->horizontalPosition, 0.5f);
    EXPECT_FLOAT_EQ(wide->maskOpacity, 1.0f);

    // Same name in other letters: replaced in place, one entry.
    CropMask* again = ReadCropMaskLine("WIDE,-1,-2,-0.5,1.5,2,-3,0");
    ASSERT_EQ(CropMaskTable.size(), 1u);
    EXPECT_EQ(FindCropMask(nullptr, "wide"), again);
    EXPECT_STREQ(again->name.Text(), "WIDE");
    const float held[] = {again->aspectWidth,      again->aspectHeight, again->horizontalPosition,
                          again->verticalPosition, again->widthScale,   again->heightScale,
                          again->maskOpacity};
    const float expected[] = {0, 0, 0, 1, 1, 0, 0.05f};
    for (int i = 0; i < 7; ++i)
        EXPECT_FLOAT_EQ(held[i], expected[i]) << i;

    CropMask* last = ReadCropMaskLine("Tail,1,1,0.5,0.5,1,1,0.7,ignored");
    EXPECT_FLOAT_EQ(last->maskOpacity, 0.7f); // the eighth field runs to the end
    EXPECT_EQ(FindCropMask(nullptr, ""), nullptr);
    EXPECT_EQ(FindCropMask(nullptr, nullptr), nullptr);
    EXPECT_EQ(FindCropMask(nullptr, "none"), nullptr);
    // A name of 256 characters reads as empty, yet the line still defines a mask.
    const std::string longName(256, 'n');
    EXPECT_STREQ(ReadCropMaskLine((longName + ",1").c_str())->name.Text(), "");
}

TEST_F(ConfiguredLists, ProxyFormats) {
    // The level is the line's number plus one, and only numbers 1 to 4 are taken. "50%" is stored
    // as -50 for both width and height, whatever the second field says. A missing or empty quality
    // gives 0, while a missing or unknown image type refuses the line.
    struct {
        int number;
        const char* value;
        bool defined;
        ProxyFormat format;
    } cases[] = {
        {2, "50%,0,jpg", true, {3, -50, -50, kProxyJpeg, 0}},
        {1, "1920,1080,TIF,80", true, {2, 1920, 1080, kProxyTiff, 80}},
        {4, "960,540,jpg,", true, {5, 960, 540, kProxyJpeg, 0}},
        {2, "50%,0,png", false, {}},
        {1, "1920,1080", false, {}},
        {5, "1,1,jpg", false, {}},
        {0, "1,1,jpg", false, {}},
        {1, " 1,1, jpg", false, {}}, // the type is compared whole
    };
    for (const auto& c : cases) {
        std::vector<ProxyFormat> list;
        EXPECT_EQ(ReadProxyFormatLine(c.number, c.value, list), c.defined) << c.value;
        // A refused line must leave the list empty. Stopping here on a wrong size protects the
        // read of list[0] below.
        ASSERT_EQ(list.size(), c.defined ? 1u : 0u) << c.value;
        if (!c.defined) continue;
        const ProxyFormat& f = list[0];
        EXPECT_EQ(f.level, c.format.level) << c.value;
        EXPECT_EQ(f.width, c.format.width) << c.value;
        EXPECT_EQ(f.height, c.format.height) << c.value;
        EXPECT_EQ(f.imageType, c.format.imageType) << c.value;
        EXPECT_EQ(f.quality, c.format.quality) << c.value;
    }
}
