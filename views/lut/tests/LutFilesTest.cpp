// The four LUT readers over fixture files written here: recognition, lattice order, scaling and
// the limits of each format, and a mutation loop over one file of each.
#include "views/lut/LutFiles.h"
#include "views/lut/tests/LutFixtures.h"

#include "script/testing/MutationLoop.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

// Which tests recognise a file: one bit per format, in the order they are tried.
enum : int { kAlut3 = 1, kItx = 2, k3dl = 4, kLook = 8 };

// Asks all four tests and does not stop at the first match, so overlaps become visible: a file
// that both ALUT3 and ITX accept gives 1 | 2 = 3.
int Recognised(const std::string& path) {
    return (IsAlut3Lut(path.c_str()) ? kAlut3 : 0) | (IsItxLut(path.c_str()) ? kItx : 0) |
           (Is3dlLut(path.c_str()) ? k3dl : 0) | (IsLookLut(path.c_str()) ? kLook : 0);
}

// The loader of the first format that recognises the file, as the LUT entry chooses it.
bool LoadFirst(const std::string& path, LutChannels& list) {
    // The order decides files that more than one test accepts. Once a format is chosen its result
    // is final: when its loader fails, no later loader is tried.
    if (IsAlut3Lut(path.c_str())) return LoadAlut3Lut(list, path.c_str());
    if (IsItxLut(path.c_str())) return LoadItxLut(list, path.c_str());
    if (Is3dlLut(path.c_str())) return Load3dlLut(list, path.c_str());
    if (IsLookLut(path.c_str())) return LoadLookLut(list, path.c_str());
    return false;
}

size_t At(int n, int r, int g, int b) {
    // Loaded tables keep red fastest, whatever the order in the file. For n = 17, point (0, 0, 8)
    // is entry 8 * 289 = 2312.
    return size_t(r) + size_t(g) * size_t(n) + size_t(b) * size_t(n) * size_t(n);
}

// Values of lattice point (r, g, b) of a test table: distinct for every point and column.
float Value(int r, int g, int b, int column) {
    // Points stay distinct while g and b are below 10; (0, 1, 0) and (0, 0, 10) would both give
    // 10. The quarter steps between columns are exact in a float, so (1, 2, 3) in column 1 is
    // 123.25.
    return float(r * 100 + g * 10 + b) + float(column) * 0.25f;
}

// One file and what is expected of it. recognised holds the bits of all tests that accept it, and
// loads is the result of the first such loader. check runs only after a successful load and may be
// null.
struct ReaderCase {
    const char* name;
    std::string text;
    int recognised;
    bool loads;
    std::function<void(const LutChannels&)> check;
};

TEST(LutFiles, EachReaderRecognisesScalesAndOrdersItsFormat) {
    TempFolder folder;
    // A 17-point 10-bit shaper whose outputs reach 4095 in every column (12-bit values).
    const std::string tenBit = ShaperLine(17, 1023);
    // Integer division cuts off fractions before the conversion: step 16 gives 4095 and step 8
    // gives 2047, not 2047.5.
    auto twelveBitOutputs = [](int r, int g, int b, int c) {
        return float((c == 0 ? r : c == 1 ? g : b) * 4095 / 16);
    };
    // The same with blue never above 3000.
    auto lowBlueOutputs = [](int r, int g, int b, int c) {
        // Red and green still reach 4095 while blue ends at 3000, so a scale chosen from one
        // column alone would differ from one that looks at all three.
        return float(c == 0 ? r * 4095 / 16 : c == 1 ? g * 4095 / 16 : b * 3000 / 16);
    };
    // Dividing by 1000 keeps the five-point table's values below 1, like its fractional shaper.
    auto ordered = [](int r, int g, int b, int c) { return Value(r, g, b, c) / 1000.0f; };

    // Recognition and loading are separate expectations. A bad 3DL shaper already fails
    // recognition, while a truncated table or a lattice that is too large is recognised and then
    // refused by the loader. ITX differs at the low end: a size of 1 is not even recognised,
    // whereas LOOK recognises one point and refuses it on loading.
    const ReaderCase cases[] = {
        {"3DL 12-bit output under a 10-bit shaper: 16-bit, scaled by 4096",
         Make3dl(tenBit, 17, twelveBitOutputs), k3dl, true,
         [](const LutChannels& l) {
             EXPECT_EQ(l[0].bytesPerEntry, 2);
             EXPECT_EQ(l[0].U16(At(17, 16, 0, 0)), 65519); // 4095 x 65535 / 4096 + 0.5
             // Blue step 8 is 2047 in the file, and 2047 * 65535 / 4096 + 0.5 is cut to 32752.
             EXPECT_EQ(l[2].U16(At(17, 0, 0, 8)), uint16_t(2047 * (65535.0f / 4096) + 0.5f));
         }},
        {"3DL with one column at most 3000: scaled by 1023, above it held at 65535",
         Make3dl(tenBit, 17, lowBlueOutputs), k3dl, true,
         [](const LutChannels& l) {
             EXPECT_EQ(l[0].bytesPerEntry, 2);
             // 3000 * 65535 / 1023 is about 192184, far beyond 16 bits, so it must be held at the
             // top and not wrap round.
             EXPECT_EQ(l[2].U16(At(17, 0, 0, 16)), 65535);
             EXPECT_EQ(l[0].U16(At(17, 16, 0, 0)), 65535); // 4095 > 1023
             // 750 is below 1023 and so is scaled without being held: 48046.
             EXPECT_EQ(l[2].U16(At(17, 0, 0, 4)), uint16_t(750 * (65535.0f / 1023) + 0.5f));
         }},
        {"3DL shaper 0 0.25 0.5 0.75 1: five points of floats", Make3dl("0 0.25 0.5 0.75 1\n", 5, ordered), k3dl,
         true,
         [](const LutChannels& l) {
             // The lattice size is the number of shaper values, here five.
             EXPECT_EQ(l[0].latticeSize, 5);
             EXPECT_EQ(l[0].bytesPerEntry, 4);
             EXPECT_FLOAT_EQ(l[1].F32(At(5, 1, 2, 3)), Value(1, 2, 3, 1) / 1000.0f);
         }},
        {"3DL second line is (0, 0, 1); ITX-style order would be (1, 0, 0)",
         "0 0.5 1\n" + Lines({{0, 0, 0}, {0.5f, 0.25f, 0.125f}}) + Lines(std::vector<std::array<float, 3>>(25)), k3dl,
         true,
         [](const LutChannels& l) {
             // The file runs blue fastest, so its second row belongs to blue 1, which is entry 9
             // of the red-fastest table. Entry 1, red 1, comes from the tenth row and is 0.
             EXPECT_FLOAT_EQ(l[0].F32(At(3, 0, 0, 1)), 0.5f);
             EXPECT_FLOAT_EQ(l[2].F32(At(3, 0, 0, 1)), 0.125f);
             EXPECT_FLOAT_EQ(l[0].F32(At(3, 1, 0, 0)), 0.0f);
         }},
        {"3DL shaper with a negative value", "0 -1 2\n" + Lines(std::vector<std::array<float, 3>>(27)), 0, false,
         nullptr},
        {"3DL shaper with a zero after the leading 0", "0 0 2\n" + Lines(std::vector<std::array<float, 3>>(27)), 0,
         false, nullptr},
        {"3DL shaper in exponent notation", "0 1e3 2\n" + Lines(std::vector<std::array<float, 3>>(27)), 0, false,
         nullptr},
        {"3DL with 256 shaper values: recognised, not loaded", ShaperLine(256, 255), k3dl, false, nullptr},
        {"3DL one data line short", DropLastLine(Make3dl("0 0.5 1\n", 3, ordered)), k3dl, false, nullptr},
        {"ALUT3 uint10 without Min or Max: 1023 becomes 65535",
         "K5LT3\nType: UINT10\nsize: 2\n" + Lines({{1023, 0, 512}}) + Lines(std::vector<std::array<float, 3>>(7)),
         kAlut3, true,
         [](const LutChannels& l) {
             EXPECT_EQ(l[0].bytesPerEntry, 2);
             // Without a Max the range comes from the type, 2^10 - 1 = 1023, so the largest value
             // reaches full scale. The 512 in blue becomes 32800 after rounding.
             EXPECT_EQ(l[0].U16(0), 65535);
             EXPECT_EQ(l[2].U16(0), uint16_t(512 * (65535.0 / 1023) + 0.5));
             EXPECT_EQ(l[0].U16(1), 0);
         }},
        {"ALUT3 uint 8 with its second entry at (1, 0, 0)",
         "K5LT3\n# comment\nType: uint 8\nSize: 2\n" + Lines({{0, 0, 0}, {255, 128, 7}}) +
             Lines(std::vector<std::array<float, 3>>(6)),
         kAlut3, true,
         [](const LutChannels& l) {
             // uint8 data stays at one byte per entry and is not widened. The second row lands at
             // red 1, as this format already runs red fastest.
             EXPECT_EQ(l[0].bytesPerEntry, 1);
             EXPECT_EQ(l[0].U8(At(2, 1, 0, 0)), 255);
             EXPECT_EQ(l[1].U8(At(2, 1, 0, 0)), 128);
             EXPECT_EQ(l[2].U8(At(2, 1, 0, 0)), 7);
         }},
        {"ALUT3 uint12 with Min equal to Max", "K5LT3\nType: uint12\nSize: 2\nMin: 4095\nMax: 4095\n" + Lines({{1, 2, 3}}),
         kAlut3, false, nullptr},
        {"ALUT3 magic on the third line: recognised, not loaded, no other reader",
         "# made by hand\nLUT_3D_SIZE 2\nK5LT3\nType: float32\nSize: 2\n" + Lines({{1, 2, 3}}), kAlut3 | kItx, false,
         nullptr},
        {"ALUT3 cut after half its entries: refused",
         "K5LT3\nType: float32\nSize: 2\n" + Lines({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}), kAlut3, false,
         nullptr},
        {"ALUT3 with all its entries, comments among them",
         "K5LT3\nType: float32\nSize: 2\n" + Lines({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}) + "# half\n" +
             Lines({{10, 11, 12}, {13, 14, 15}, {16, 17, 18}, {19, 20, 21}, {22, 23, 24}}),
         kAlut3, true,
         [](const LutChannels& l) {
             // Entry 3 is the first row after the comment line, so the comment must not use up an
             // entry. Entry 7 is the last row and shows that nothing was dropped on the way.
             EXPECT_FLOAT_EQ(l[2].F32(3), 12.0f);
             EXPECT_FLOAT_EQ(l[0].F32(4), 13.0f);
             EXPECT_FLOAT_EQ(l[1].F32(7), 23.0f);
         }},
        {"ALUT3 values below 0 and above the scale are held to the range",
         "K5LT3\nType: uint8\nSize: 2\n" + Lines({{-5, 300, 255}}) + Lines(std::vector<std::array<float, 3>>(7)),
         kAlut3, true,
         [](const LutChannels& l) {
             // Both limits apply before the value is stored in a byte; otherwise 300 would wrap to
             // 44.
             EXPECT_EQ(l[0].U8(0), 0);
             EXPECT_EQ(l[1].U8(0), 255);
         }},
        {"ALUT3 lattice of 256", "K5LT3\nType: float32\nSize: 256\n" + Lines({{1, 2, 3}}), kAlut3, false, nullptr},
        {"ALUT3 without a type", "K5LT3\nSize: 2\n" + Lines({{1, 2, 3}}), kAlut3, false, nullptr},
        {"ALUT3 ending inside the header", "K5LT3\nType: float32\nSize: 2\n", kAlut3, false, nullptr},
        {"ITX cut after half its entries: refused",
         "LUT_3D_SIZE 2\n" + Lines({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}), kItx, false, nullptr},
        {"ITX second entry (1, 0, 0)",
         "LUT_3D_SIZE 2\n" + Lines({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}) +
             Lines(std::vector<std::array<float, 3>>(3)) + Lines({{13, 14, 15}}),
         kItx, true,
         [](const LutChannels& l) {
             EXPECT_EQ(l[0].bytesPerEntry, 4);
             // Entry 1 is the second row, (4, 5, 6), and entry 7 the last one, (13, 14, 15), after
             // three zero rows.
             EXPECT_FLOAT_EQ(l[0].F32(At(2, 1, 0, 0)), 4.0f);
             EXPECT_FLOAT_EQ(l[2].F32(7), 15.0f);
         }},
        {"ITX with a keyword before the size", "TITLE \"x\"\nLUT_3D_SIZE 2\n" + Lines({{1, 2, 3}}), 0, false, nullptr},
        {"ITX with a keyword right after the size: no entries, refused",
         "LUT_3D_SIZE 2\nDOMAIN_MIN 0 0 0\n" + Lines(std::vector<std::array<float, 3>>(8)), kItx, false, nullptr},
        {"ITX of 256 points", "LUT_3D_SIZE 256\n", kItx, false, nullptr},
        {"ITX of 1 point", "LUT_3D_SIZE 1\n", 0, false, nullptr},
        {"LOOK of 2 points, second entry (1, 0, 0), infinity kept", MakeLook("LUT", "2", HexFloats({0, 0, 0, 1, 0.5f, std::numeric_limits<float>::infinity()}) + HexFloats(std::vector<float>(18))),
         kLook, true,
         [](const LutChannels& l) {
             EXPECT_FLOAT_EQ(l[0].F32(1), 1.0f);
             EXPECT_FLOAT_EQ(l[1].F32(1), 0.5f);
             // Infinity must come through unchanged, whereas the NaN case further down makes the
             // loader refuse the file.
             EXPECT_TRUE(std::isinf(l[2].F32(1)));
         }},
        {"LOOK of 256 points (n entries for a longer table name)",
         MakeLook("LUT1D", "256", HexFloats(std::vector<float>(256 * 3, 0.5f))), kLook, true,
         [](const LutChannels& l) {
             // With this table name the file holds n entries instead of n^3, so 256 * 3 values are
             // enough. Entry 255 is the last one given; entry 256 lies past the data and must read
             // 0 rather than leftover memory.
             EXPECT_EQ(l[0].latticeSize, 256);
             EXPECT_FLOAT_EQ(l[2].F32(255), 0.5f);
             EXPECT_FLOAT_EQ(l[2].F32(256), 0.0f);
         }},
        {"LOOK of 257 points", MakeLook("LUT1D", "257", HexFloats(std::vector<float>(257 * 3))), kLook, false, nullptr},
        {"LOOK of 1 point", MakeLook("LUT", "1", HexFloats(std::vector<float>(3))), kLook, false, nullptr},
        {"LOOK with a NaN", MakeLook("LUT", "2", "0000c07f" + HexFloats(std::vector<float>(23))), kLook, false, nullptr},
        {"LOOK cut inside a value",
         "<?xml version=\"1.0\"?>\n<look>\n<LUT>\n<size>\"2\"</size>\n<data>\"" + HexFloats(std::vector<float>(23)) + "0000",
         kLook, false, nullptr},
        {"LOOK cut inside a tag", "<?xml version=\"1.0\"?>\n<look>\n<LUT>\n<siz", kLook, false, nullptr},
        {"LOOK with self-closing and nested elements before the size",
         "<?xml version=\"1.0\"?>\n<look>\n<info/>\n<meta><a><b/></a></meta>\n<LUT>\n<note kind=\"x\"/>\n"
         "<range><min>0</min></range>\n<size>\"2\"</size>\n<data>\"" +
             HexFloats(std::vector<float>(24, 0.25f)) + "\"</data>\n</LUT>\n</look>\n",
         kLook, true, [](const LutChannels& l) { EXPECT_FLOAT_EQ(l[1].F32(7), 0.25f); }},
        {"LOOK with a comment among the children of look",
         "<?xml version=\"1.0\"?>\n<look>\n<!-- made by hand -->\n<LUT>\n<size>\"2\"</size>\n<data>\"" +
             HexFloats(std::vector<float>(24)) + "\"</data>\n</LUT>\n</look>\n",
         kLook, false, nullptr},
        {"empty file", "", 0, false, nullptr},
    };
    // The 256-value shaper fits one line of the reader, so n is counted from all of it.
    EXPECT_LT(ShaperLine(256, 255).size(), 1023u);
    int index = 0;
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A file name per case keeps one case from reading the text of another.
        const std::string path = folder.Write("case" + std::to_string(index++) + ".lut", c.text);
        EXPECT_EQ(Recognised(path), c.recognised);
        LutChannels list;
        EXPECT_EQ(LoadFirst(path, list), c.loads);
        if (!c.loads) {
            // A refused file must leave no partly filled channels behind.
            EXPECT_TRUE(list.empty());
            continue;
        }
        // ASSERT ends the test here, because the loop and the checks below index the list without
        // testing its size.
        ASSERT_EQ(list.size(), 3u);
        for (const LutChannel& channel : list) {
            // Lattice size and entry width are read from the first channel by these tests, so the
            // other two have to agree with it.
            EXPECT_EQ(channel.latticeSize, list[0].latticeSize);
            EXPECT_EQ(channel.bytesPerEntry, list[0].bytesPerEntry);
        }
        if (c.check) c.check(list);
    }
}

// A size claim is checked against the data before a table is made: a few bytes that claim the
// largest lattice (some 200 MB of table) are refused as damaged, with an error line naming the file.
TEST(LutFiles, FilesShorterThanTheirSizeClaimsAreRefusedAsDamaged) {
    TempFolder folder;
    const struct {
        const char* name;
        std::string text;
        const char* format;
        // The count the error line must name, in entries of three values: n^3 for most cases,
        // 255^3 = 16581375, but n alone for the LUT1D table, where 11 values fall one short of 4 *
        // 3.
        size_t entries;
    } cases[] = {
        {"ITX of 16 bytes claiming 255 points", "LUT_3D_SIZE 255\n", "ITX", 255u * 255 * 255},
        {"ITX claiming 255 points with one entry", "LUT_3D_SIZE 255\n1 2 3\n", "ITX", 255u * 255 * 255},
        {"ITX one entry short", "LUT_3D_SIZE 2\n" + Lines(std::vector<std::array<float, 3>>(7)), "ITX", 8},
        {"ALUT3 claiming 255 points with one entry", "K5LT3\nType: float32\nSize: 255\n1 2 3\n", "ALUT3",
         255u * 255 * 255},
        {"ALUT3 one entry short",
         "K5LT3\nType: uint8\nSize: 2\n" + Lines(std::vector<std::array<float, 3>>(7)), "ALUT3", 8},
        {"LOOK claiming 256 points with one entry", MakeLook("LUT", "256", HexFloats(std::vector<float>(3))),
         "LOOK", 256u * 256 * 256},
        {"LOOK of a longer table name one value short",
         MakeLook("LUT1D", "4", HexFloats(std::vector<float>(11))), "LOOK", 4},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Write("short" + std::to_string(index++) + ".lut", c.text);
        LutChannels list;
        // Only the load runs under capture. The comparison covers the complete output, so the
        // damage line has to be the one thing printed.
        testing::internal::CaptureStdout();
        const bool loaded = LoadFirst(path, list);
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(loaded);
        EXPECT_TRUE(list.empty());
        EXPECT_EQ(console, "ERROR: " + std::string(c.format) + " LUT '" + path +
                               "' is damaged: it holds fewer than the " + std::to_string(c.entries) +
                               " entries its size claims\n");
    }
}

TEST(LutFiles, CrLfLinesAndPathMapsAreRead) {
    TempFolder folder;
    const std::string path = folder.Write(
        "crlf.itx",
        "LUT_3D_SIZE 2\r\n1 2 3\r\n4 5 6\r\n7 8 9\r\n0 0 0\r\n0 0 0\r\n0 0 0\r\n0 0 0\r\n0 0 0\r\n");
    LutChannels list;
    ASSERT_TRUE(LoadItxLut(list, path.c_str()));
    // The third column stands directly before the carriage return, so it is the number a badly
    // handled line end would spoil.
    EXPECT_FLOAT_EQ(list[2].F32(1), 6.0f);
    EXPECT_FALSE(IsItxLut((folder / "missing.itx").c_str()));
    // A null path is refused like a missing file. The list still holds the table loaded above,
    // which lets the next check see that it was neither extended nor cleared.
    EXPECT_FALSE(LoadItxLut(list, nullptr));
    EXPECT_EQ(list.size(), 3u); // a failing reader appends nothing
}

TEST(LutFiles, MutatedFilesAreReadSafely) {
    auto bytes = [](const std::string& text) { return MutationBytes(text.begin(), text.end()); };
    auto ordered = [](int r, int g, int b, int c) { return Value(r, g, b, c); };
    // One small complete file per format, so that mutations start near valid input and reach past
    // the recognition tests into the headers and the data.
    const std::vector<MutationBytes> fixtures = {
        bytes(Make3dl("0 64 128 1023\n", 4, ordered)),
        bytes(
            "K5LT3\nType: uint10\nSize: 2\nMin: 0\nMax: 1023\n" +
            Lines(
                {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 1, 1}})),
        bytes("# ITX\nLUT_3D_SIZE 2\n" + Lines(std::vector<std::array<float, 3>>(8, {0.5f, 0.25f, 1}))),
        bytes(MakeLook("LUT", "2", HexFloats(std::vector<float>(24, 0.75f)))),
    };
    TempFolder folder;
    const std::string path = folder / "mutant.lut";
    MutationLoopOptions options;
    options.name = "LUT files";
    options.count = 4000;
    RunMutationLoop(options, fixtures, [&](const MutationBytes& mutant) {
        ASSERT_TRUE(WriteMutantFile(path, mutant));
        // The answer does not matter for a mutant; the call only has to return.
        Recognised(path);
        using Loader = bool (*)(LutChannels&, const char*);
        // Each loader gets the mutant whether or not its format was recognised, so it also meets
        // the texts of the other three formats and may not rely on the recognition test having
        // passed.
        for (Loader load : {Load3dlLut, LoadAlut3Lut, LoadItxLut, LoadLookLut}) {
            LutChannels list;
            if (!load(list, path.c_str())) {
                // Inside the lambda a failed ASSERT returns from this mutant's run only.
                ASSERT_TRUE(list.empty());
                continue;
            }
            ASSERT_EQ(list.size(), 3u);
            ASSERT_GE(list[0].latticeSize, 1);
            // LOOK's limit serves for all four loaders because it is the widest: 256 points load
            // as LOOK, while the other three refuse that size.
            ASSERT_LE(list[0].latticeSize, kMaxLookLattice);
        }
    });
}

} // namespace
