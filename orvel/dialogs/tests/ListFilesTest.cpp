// Colour decision lists, stereo adjust lists and stereo crop lists: what is written, what reads and what does
// not, round trips, damaged files and documents that name outside resources.
#include "orvel/dialogs/ListFiles.h"
#include "script/testing/MutationLoop.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// Drives the writers and readers of three list formats through real files and checks what lands on
// disk and in the value arrays. Small string helpers paste raw text into documents, so a test can
// leave out, repeat or damage one part and hand the result to a reader. Before a read the array is
// filled with marker values: a refused file must leave them in place, an accepted one must give
// the listed numbers. The tests share these constants and helpers but no files, since each makes
// its own TempFolder.
constexpr float kCdlDefaults[kCdlValueCount] = {1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1};
// What a caller holds before a read: nothing a file gives by accident; the eyes 0 and 1.
constexpr float kCdlBefore[kCdlValueCount] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 7, 0, 1};
// One repeated marker is enough here, because a read that succeeds replaces all three entries; the
// colour array needs distinct markers, as its last two entries must survive a read.
constexpr float kSalBefore[kSalValueCount] = {9, 9, 9};
// Sixteen entries: two eyes, four corners each, X before Y. The index is 8 * eye + 2 * corner,
// plus 1 for Y, so the Y of BottomRight in Right is 8 + 6 + 1 = 15.
constexpr float kSclBefore[kSclValueCount] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};

// One eye of a stereo crop list: the corners in the order given, each with its X and Y texts.
std::string SclEye(const char* eye, const std::vector<std::string>& corners) {
    // Neither the number of corners nor their names are checked, which lets a test give an eye
    // TopLeft twice or a corner without its Y.
    std::string text = std::string("<") + eye + ">";
    for (const std::string& corner : corners)
        text += corner;
    return text + "</" + eye + ">";
}
// Both texts go in unescaped and unchecked: an empty y gives <Y></Y>, and "1.6 px" puts a unit
// behind the number.
std::string SclCorner(const char* name, const std::string& x, const std::string& y) {
    return std::string("<") + name + "><X>" + x + "</X><Y>" + y + "</Y></" + name + ">";
}
// Left 0.1 .. 0.8, right 0.9 .. 1.6 in the corner order TopLeft, TopRight, BottomLeft, BottomRight.
std::string SclLeft(bool shuffled = false) {
    // The numbers rise by 0.1 in entry order, so a value names its place: entry i holds 0.1 * (i +
    // 1), and 0.7 belongs in entry 6. A corner stored in the wrong slot therefore shows up.
    std::vector<std::string> corners = {
        SclCorner("TopLeft", "0.1", "0.2"), SclCorner("TopRight", "0.3", "0.4"),
        SclCorner("BottomLeft", "0.5", "0.6"), SclCorner("BottomRight", "0.7", "0.8")};
    // Whole corners change places while X and Y stay together. The eye then starts with
    // BottomRight at 0.7 and 0.8, which must still arrive in entries 6 and 7, so a reader has to
    // go by name and not by position.
    if (shuffled) std::reverse(corners.begin(), corners.end());
    return SclEye("Left", corners);
}
// lastY is entry 15. When Right follows Left it is also the last number in the document, so a bad
// text there comes after fifteen good ones, and a reader that stored numbers as it went would
// leave marks in the caller's array.
std::string SclRight(const std::string& lastY = "1.6") {
    return SclEye("Right", {SclCorner("TopLeft", "0.9", "1.0"), SclCorner("TopRight", "1.1", "1.2"),
                            SclCorner("BottomLeft", "1.3", "1.4"), SclCorner("BottomRight", "1.5", lastY)});
}
// attributes is pasted straight behind the root's name, so it has to bring its own leading space;
// an empty string gives a root without a namespace.
std::string SclText(const std::string& crop, const char* root = "StereoCropList",
                    const char* attributes = " xmlns=\"urn:Plx:SCL:v1.0\"") {
    return std::string("<") + root + attributes + "><StereoCrop>" + crop + "</StereoCrop></" + root + ">";
}

// A whole CDL document around the correction's children.
std::string CdlText(const std::string& correction) {
    // The path from root to correction is fixed here. Cases that need another root, a missing
    // level or two decisions spell out their own wrappers.
    return "<ColorDecisionList xmlns=\"urn:ASC:CDL:v1.2\"><ColorDecision><ColorCorrection>" + correction +
           "</ColorCorrection></ColorDecision></ColorDecisionList>";
}

// The correction's children go in as raw markup, so a case may pass no SZNode, several of them, or
// even a colour node.
std::string SalText(const std::string& correction) {
    return "<StereoAdjustList xmlns=\"urn:Plx:SAL:v1.0\"><StereoAdjust><StereoCorrection>" + correction +
           "</StereoCorrection></StereoAdjust></StereoAdjustList>";
}

// Each text holds the three channels' numbers separated by spaces. The count is left to the
// caller: "2 3" makes a slope that fails and "2 3 4 5" one with a number to spare.
std::string Sop(const std::string& slope, const std::string& offset, const std::string& power) {
    return "<SOPNode><Slope>" + slope + "</Slope><Offset>" + offset + "</Offset><Power>" + power +
           "</Power></SOPNode>";
}

// Holds no indent or line break, so it can be searched for at any depth of a written file. A match
// proves the element's name and text but not its parent.
std::string ElementLine(const std::string& name, const std::string& text) {
    return "<" + name + ">" + text + "</" + name + ">";
}

// Compares bytes, not numbers: 0 and -0 differ, while a NaN equals an identical NaN. That is what
// "left untouched" needs. count is in floats and must not exceed either array.
bool Same(const float* a, const float* b, int count) {
    return std::memcmp(a, b, sizeof(float) * size_t(count)) == 0;
}

} // namespace

// Compares the whole file, so element order, two-space indents, the missing XML declaration and
// the final line break are all part of the format. Entries 10 to 12 of the array have no element
// of their own here.
TEST(CdlFile, DefaultsAreWrittenAsBareIntegersWithoutDeclaration) {
    TempFolder folder;
    std::string path = folder / "shot.cdl";
    ASSERT_TRUE(WriteCdlFile(path.c_str(), "shot_010", kCdlDefaults));
    EXPECT_EQ(ReadText(path), "<ColorDecisionList xmlns=\"urn:ASC:CDL:v1.2\">\n"
                              "  <ColorDecision>\n"
                              "    <ColorCorrection>\n"
                              "      <SOPNode>\n"
                              "        <Description>shot_010</Description>\n"
                              "        <Slope>1 1 1</Slope>\n"
                              "        <Offset>0 0 0</Offset>\n"
                              "        <Power>1 1 1</Power>\n"
                              "      </SOPNode>\n"
                              "      <SatNode>\n"
                              "        <Saturation>1</Saturation>\n"
                              "      </SatNode>\n"
                              "    </ColorCorrection>\n"
                              "  </ColorDecision>\n"
                              "</ColorDecisionList>\n");
}

// The colour array runs channel by channel: slope, offset and gamma of the first at 0 to 2, of the
// second at 3 to 5, of the third at 6 to 8, then saturation at 9. The file groups by kind instead,
// so entry 5 is the middle number of Power. Gamma 2 at entry 2 is written as power 1 / 2 = 0.5,
// and gamma 0 is first held at 0.001, giving 1 / 0.001 = 1000.
TEST(CdlFile, WrittenNumbers) {
    struct Case {
        int index;
        float value;
        const char* element;
        const char* text;
    } cases[] = {
        {2, 2.0f, "Power", "0.5 1 1"},           // power is the reciprocal of gamma
        {5, 0.0f, "Power", "1 1000 1"},          // gamma held at 0.001
        {8, -3.0f, "Power", "1 1 1000"},         //
        {8, NAN, "Power", "1 1 1000"},           //
        {0, 1.2345678f, "Slope", "1.23457 1 1"}, // six significant digits
        {4, -0.05f, "Offset", "0 -0.05 0"},      //
        {9, 0.25f, "Saturation", "0.25"},        //
    };
    TempFolder folder;
    std::string path = folder / "out.cdl";
    // Starts from the defaults each time and changes one entry, so the other two numbers in the
    // expected text are plain defaults and a value written into a neighbour's place is seen.
    for (const Case& c : cases) {
        float values[kCdlValueCount];
        std::copy(std::begin(kCdlDefaults), std::end(kCdlDefaults), values);
        values[c.index] = c.value;
        ASSERT_TRUE(WriteCdlFile(path.c_str(), "d", values));
        std::string text = ReadText(path);
        // Searches for the one element the case is about; the layout around it is pinned by the
        // test of the defaults.
        EXPECT_NE(text.find(ElementLine(c.element, c.text)), std::string::npos)
            << "index " << c.index << ":\n"
            << text;
    }
}

// Shows which faults fail a node and which are passed over. In "a later SOPNode reads", the slope
// "2 3" is one number short, so the first node fails, but 2 and 3 stay in entries 0 and 3 and its
// offsets stay too. The second node then adds power 2, which is gamma 0.5 in entries 2, 5 and 8.
// An unreadable saturation, by contrast, refuses nothing and leaves 1.
TEST(CdlFile, Reading) {
    struct Case {
        const char* what;
        std::string text;
        // When false, expected is not looked at; the array is compared with the markers instead.
        // The document cut at 120 characters ends inside the closing tag of Offset, behind a
        // complete slope, so it also shows that nothing read before the damage reaches the caller.
        bool read;
        float expected[10]; // entries 0 to 9 after a read
    } cases[] = {
        {"power 0 and 4",
         CdlText(Sop("1.5 1 1", "0.1 0.2 0.3", "0 4 1")),
         true,
         {1.5f, 0.1f, 1000, 1, 0.2f, 0.25f, 1, 0.3f, 1, 1}},
        {"saturation",
         CdlText(Sop("1 1 1", "0 0 0", "1 1 1") + "<SatNode><Saturation>0.5</Saturation></SatNode>"),
         true,
         {1, 0, 1, 1, 0, 1, 1, 0, 1, 0.5f}},
        {"saturation node first",
         CdlText("<SatNode><Saturation>2</Saturation></SatNode>" + Sop("1 1 1", "0 0 0", "1 1 1")),
         true,
         {1, 0, 1, 1, 0, 1, 1, 0, 1, 2}},
        {"unreadable saturation keeps 1",
         CdlText(Sop("1 1 1", "0 0 0", "1 1 1") + "<SatNode><Saturation>grey</Saturation></SatNode>"),
         true,
         {1, 0, 1, 1, 0, 1, 1, 0, 1, 1}},
        {"empty SOPNode reads the defaults", CdlText("<SOPNode/>"), true, {1, 0, 1, 1, 0, 1, 1, 0, 1, 1}},
        {"further numbers ignored",
         CdlText(Sop("2 3 4 5", "0 0 0", "1 1 1")),
         true,
         {2, 0, 1, 3, 0, 1, 4, 0, 1, 1}},
        {"description ignored",
         CdlText("<Description>x</Description>" + Sop("2 2 2", "0 0 0", "1 1 1")),
         true,
         {2, 0, 1, 2, 0, 1, 2, 0, 1, 1}},
        // The failed first node's scans stay; the second node reads only the power.
        {"a later SOPNode reads",
         CdlText(Sop("2 3", "0.5 0.5 0.5", "1 1 1") + "<SOPNode><Power>2 2 2</Power></SOPNode>"),
         true,
         {2, 0.5f, 0.5f, 3, 0.5f, 0.5f, 1, 0.5f, 0.5f, 1}},
        {"only the first SOPNode that reads counts",
         CdlText(Sop("2 2 2", "0 0 0", "1 1 1") + Sop("3 3 3", "0 0 0", "1 1 1")),
         true,
         {2, 0, 1, 2, 0, 1, 2, 0, 1, 1}},
        {"correction as root",
         "<ColorCorrection id=\"a\">" + Sop("2 2 2", "0 0 0", "1 1 1") + "</ColorCorrection>",
         true,
         {2, 0, 1, 2, 0, 1, 2, 0, 1, 1}},
        {"collection of decisions",
         "<ColorDecisionCollection><ColorDecision><ColorCorrection>" + Sop("2 2 2", "0 0 0", "1 1 1") +
             "</ColorCorrection></ColorDecision></ColorDecisionCollection>",
         true,
         {2, 0, 1, 2, 0, 1, 2, 0, 1, 1}},
        {"only the first decision",
         "<ColorDecisionList><ColorDecision><ColorCorrection>" + Sop("2 2 2", "0 0 0", "1 1 1") +
             "</ColorCorrection></ColorDecision><ColorDecision><ColorCorrection>" +
             Sop("3 3 3", "0 0 0", "1 1 1") + "</ColorCorrection></ColorDecision></ColorDecisionList>",
         true,
         {2, 0, 1, 2, 0, 1, 2, 0, 1, 1}},
        {"prefixed namespace",
         "<c:ColorDecisionList xmlns:c=\"urn:ASC:CDL:v1.2\"><c:ColorDecision><c:ColorCorrection><c:SOPNode>"
         "<c:Slope>2 2 2</c:Slope></c:SOPNode></c:ColorCorrection></c:ColorDecision></c:ColorDecisionList>",
         true,
         {2, 0, 1, 2, 0, 1, 2, 0, 1, 1}},

        {"a slope of two numbers", CdlText(Sop("2 3", "0 0 0", "1 1 1")), false, {}},
        {"a power that is no number", CdlText(Sop("1 1 1", "0 0 0", "x 1 1")), false, {}},
        {"SatNode without SOPNode", CdlText("<SatNode><Saturation>0.5</Saturation></SatNode>"), false, {}},
        {"unwrapped collection",
         "<ColorDecisionCollection><ColorCorrection>" + Sop("2 2 2", "0 0 0", "1 1 1") +
             "</ColorCorrection></ColorDecisionCollection>",
         false,
         {}},
        {"first decision without correction",
         "<ColorDecisionList><ColorDecision/><ColorDecision><ColorCorrection>" +
             Sop("2 2 2", "0 0 0", "1 1 1") + "</ColorCorrection></ColorDecision></ColorDecisionList>",
         false,
         {}},
        {"other root",
         "<ColorDecision><ColorCorrection>" + Sop("2 2 2", "0 0 0", "1 1 1") +
             "</ColorCorrection></ColorDecision>",
         false,
         {}},
        {"names differ in case", CdlText("<sopnode><Slope>2 2 2</Slope></sopnode>"), false, {}},
        {"parser warning",
         "<ColorCorrection xmlns=\"not a uri\">" + Sop("2 2 2", "0 0 0", "1 1 1") + "</ColorCorrection>",
         false,
         {}},
        {"not well formed", CdlText(Sop("2 2 2", "0 0 0", "1 1 1")).substr(0, 120), false, {}},
        {"empty file", "", false, {}},
    };
    TempFolder folder;
    std::string path = folder / "in.cdl";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the case's text on disk as it stands. WriteCdlFile could not produce these
        // documents, as it takes numbers and not markup.
        ASSERT_TRUE(WriteMutantFile(path, c.text));
        float values[kCdlValueCount];
        // Filled again for each case, so that numbers from an earlier read cannot pass for the
        // result of this one.
        std::copy(std::begin(kCdlBefore), std::end(kCdlBefore), values);
        // Stops the test on a wrong answer, because the comparisons below depend on whether the
        // file was read.
        ASSERT_EQ(ReadCdlFile(path.c_str(), values), c.read);
        if (!c.read) {
            // A refusal is all or nothing: even the saturation or one good channel must not have
            // been stored.
            EXPECT_TRUE(Same(values, kCdlBefore, kCdlValueCount));
            continue;
        }
        // Ends at 9, since the last three entries do not come from the file and have rules of
        // their own below.
        for (int i = 0; i < 10; ++i)
            EXPECT_FLOAT_EQ(values[i], c.expected[i]) << "entry " << i;
        // The marker here was 7, so a 0 proves that a read resets the temperature and does not
        // merely skip it.
        EXPECT_EQ(values[10], 0.0f); // temperature
        // The two eye markers differ, 0 and 1, so swapping them or setting both to the same value
        // would fail.
        EXPECT_EQ(values[11], 0.0f); // the eyes as they were
        EXPECT_EQ(values[12], 1.0f);
    }
    float values[kCdlValueCount];
    std::copy(std::begin(kCdlBefore), std::end(kCdlBefore), values);
    // A file that cannot be opened follows the same rule as a damaged one: false, with the array
    // untouched.
    EXPECT_FALSE(ReadCdlFile((folder / "missing.cdl").c_str(), values));
    EXPECT_TRUE(Same(values, kCdlBefore, kCdlValueCount));
}

TEST(CdlFile, RoundTripsAndReplaces) {
    // Entries 5 and 8 are gammas outside the held range, 0.0001 and 5000, and entry 10 is a
    // temperature of 40. None of these three can come back as written.
    const float written[kCdlValueCount] = {1.25f, -0.125f, 2.2f,  0.8f, 0.0625f, 0.0001f, 3.14159f,
                                           0.01f, 5000,    0.75f, 40,   0,       1};
    TempFolder folder;
    std::string path = folder / "trip.cdl";
    ASSERT_TRUE(WriteCdlFile(path.c_str(), "first", kCdlDefaults));
    // The second write goes to the same path, so the reads below also prove that it replaced the
    // defaults. The description holds a non-ASCII letter, which stays as it is, and markup
    // characters, which must be escaped.
    ASSERT_TRUE(WriteCdlFile(path.c_str(), "Ä & <b>", written));
    EXPECT_NE(ReadText(path).find("<Description>Ä &amp; &lt;b&gt;</Description>"), std::string::npos);
    float values[kCdlValueCount];
    std::copy(std::begin(kCdlBefore), std::end(kCdlBefore), values);
    ASSERT_TRUE(ReadCdlFile(path.c_str(), values));
    for (int i = 0; i < 10; ++i) {
        float expected = written[i];
        // Picks entries 2, 5 and 8. For these 0.0001 becomes 0.001 and 5000 becomes 1000, while
        // 2.2 is inside the range and stays.
        if (i % 3 == 2 && i < 9) expected = std::clamp(expected, 0.001f, 1000.0f); // gammas
        // The tolerance is relative because six significant digits can be off by about 5e-6 of the
        // value, whatever its size. None of the ten expected values is 0, which would leave no
        // tolerance at all.
        EXPECT_NEAR(values[i], expected, std::fabs(expected) * 1e-5f) << "entry " << i;
    }
    // 40 was in the written array, but the format has no place for it, so the read gives 0.
    EXPECT_EQ(values[10], 0.0f);
    EXPECT_EQ(values[11], 0.0f);
    EXPECT_EQ(values[12], 1.0f);

    // A missing folder is not created on the way; the writer reports failure.
    EXPECT_FALSE(WriteCdlFile((folder / "no/such/folder/x.cdl").c_str(), "d", written));
    EXPECT_FALSE(WriteSalFile((folder / "no/such/folder/x.sal").c_str(), "d", kSalBefore));
}

// A description with a control byte would put lines of its own into the file: every writer refuses
// it, whether the file is new or already there, and leaves the file as it was.
TEST(ListFiles, DescriptionsWithControlBytesAreRefused) {
    // The XML layer would not stop these texts: XmlWriteString lets tab, line feed, carriage
    // return and DEL stand, and maps bytes such as 0x01 to a private-use character. The refusal
    // tested here is therefore a rule of the list writers themselves.
    TempFolder folder;
    using Writer = bool (*)(const std::string&, const char*);
    // Gives the three writers one signature, so that the same descriptions run through each. The
    // lambdas capture nothing, which is what allows them to convert to plain function pointers.
    const struct {
        const char* name;
        Writer write;
    } writers[] = {
        {"cdl",
         [](const std::string& path, const char* d) { return WriteCdlFile(path.c_str(), d, kCdlDefaults); }},
        {"sal",
         [](const std::string& path, const char* d) { return WriteSalFile(path.c_str(), d, kSalBefore); }},
        {"scl",
         [](const std::string& path, const char* d) { return WriteSclFile(path.c_str(), d, kSclBefore); }},
    };
    const char* refused[] = {
        "\nssh-ed25519 AAAA attacker\n", "a\rb", "tab\there", "nul\x01", "esc\x1b[2J", "del\x7f"};
    for (const auto& writer : writers) {
        const std::string fresh = folder / (std::string("fresh.") + writer.name);
        // Written once with a good description, so there is content that a refused write could
        // destroy.
        const std::string kept = folder / (std::string("kept.") + writer.name);
        ASSERT_TRUE(writer.write(kept, "before"));
        const std::string before = ReadText(kept);
        for (const char* description : refused) {
            EXPECT_FALSE(writer.write(fresh, description)) << writer.name << " " << description;
            // Not even an empty file may be left behind. This holds from one description to the
            // next because the first write that succeeds on this path comes after the loop.
            EXPECT_FALSE(std::filesystem::exists(fresh)) << writer.name << " " << description;
            EXPECT_FALSE(writer.write(kept, description)) << writer.name << " " << description;
            EXPECT_EQ(ReadText(kept), before) << writer.name << " " << description;
        }
        // Printable text of any script, markup characters among them, still goes in.
        EXPECT_TRUE(writer.write(fresh, "\xC3\x84 & <b> \"q\" shot_010")) << writer.name;
    }
}

TEST(SalFile, WrittenNumbers) {
    TempFolder folder;
    std::string path = folder / "shot.sal";
    // Shift X, shift Y, zoom: the neutral correction, and also what an SZNode without children
    // reads as.
    const float defaults[kSalValueCount] = {0, 0, 1};
    ASSERT_TRUE(WriteSalFile(path.c_str(), "shot_010", defaults));
    EXPECT_EQ(ReadText(path), "<StereoAdjustList xmlns=\"urn:Plx:SAL:v1.0\">\n"
                              "  <StereoAdjust>\n"
                              "    <StereoCorrection>\n"
                              "      <SZNode>\n"
                              "        <Description>shot_010</Description>\n"
                              "        <ShiftX>0</ShiftX>\n"
                              "        <ShiftY>0</ShiftY>\n"
                              "        <Zoom>1</Zoom>\n"
                              "      </SZNode>\n"
                              "    </StereoCorrection>\n"
                              "  </StereoAdjust>\n"
                              "</StereoAdjustList>\n");

    // These numbers carry up to eight significant digits, against six in the colour format, so
    // 0.123456789 ends in 79 after rounding. Trailing zeros are dropped in both.
    const float values[kSalValueCount] = {1.25f, 0.123456789f, 1.5f};
    ASSERT_TRUE(WriteSalFile(path.c_str(), "d", values));
    std::string text = ReadText(path);
    EXPECT_NE(text.find(ElementLine("ShiftX", "1.25")), std::string::npos) << text;
    EXPECT_NE(text.find(ElementLine("ShiftY", "0.12345679")), std::string::npos) << text; // eight digits
    EXPECT_NE(text.find(ElementLine("Zoom", "1.5")), std::string::npos) << text;          // no trailing zeros
}

// Unlike the colour reader, this one does not take a bare correction as root. A zoom that is no
// number fails its node, but what the node had already scanned stays: in the case with two nodes,
// shift 5 comes from the first and zoom 2 from the second, giving 5, 0, 2.
TEST(SalFile, Reading) {
    // Three different numbers, one of them negative, so that two fields exchanged or a lost sign
    // would show.
    const std::string full = "<SZNode><ShiftX>0.5</ShiftX><ShiftY>-2</ShiftY><Zoom>1.1</Zoom></SZNode>";
    struct Case {
        const char* what;
        std::string text;
        bool read;
        float expected[kSalValueCount];
    } cases[] = {
        {"all three", SalText("<Description>d</Description>" + full), true, {0.5f, -2, 1.1f}},
        {"no children reads 0, 0, 1", SalText("<SZNode/>"), true, {0, 0, 1}},
        {"absent zoom stays 1", SalText("<SZNode><ShiftX>3</ShiftX></SZNode>"), true, {3, 0, 1}},
        {"a later node reads after a zoom that is no number",
         SalText("<SZNode><ShiftX>5</ShiftX><Zoom>wide</Zoom></SZNode><SZNode><Zoom>2</Zoom></SZNode>"),
         true,
         {5, 0, 2}},
        {"only the first node that reads",
         SalText(full + "<SZNode><ShiftX>7</ShiftX></SZNode>"),
         true,
         {0.5f, -2, 1.1f}},
        {"collection root",
         "<StereoAdjustCollection><StereoAdjust><StereoCorrection>" + full +
             "</StereoCorrection></StereoAdjust></StereoAdjustCollection>",
         true,
         {0.5f, -2, 1.1f}},
        {"no namespace",
         "<StereoAdjustList><StereoAdjust><StereoCorrection>" + full +
             "</StereoCorrection></StereoAdjust></StereoAdjustList>",
         true,
         {0.5f, -2, 1.1f}},

        {"a zoom that is no number", SalText("<SZNode><Zoom>wide</Zoom></SZNode>"), false, {}},
        {"no SZNode", SalText("<Description>d</Description>"), false, {}},
        {"correction as root", "<StereoCorrection>" + full + "</StereoCorrection>", false, {}},
        {"unwrapped correction",
         "<StereoAdjustList><StereoCorrection>" + full + "</StereoCorrection></StereoAdjustList>",
         false,
         {}},
        {"colour root", CdlText(full), false, {}},
        {"not well formed", SalText(full).substr(0, 90), false, {}},
    };
    TempFolder folder;
    std::string path = folder / "in.sal";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Damaged text is needed here too. The document cut at 90 characters ends within the
        // opening ShiftX tag, before a single number.
        ASSERT_TRUE(WriteMutantFile(path, c.text));
        float values[kSalValueCount];
        std::copy(std::begin(kSalBefore), std::end(kSalBefore), values);
        ASSERT_EQ(ReadSalFile(path.c_str(), values), c.read);
        if (!c.read) {
            // Covers a node that failed halfway as well: its scans must not reach the caller
            // unless some node reads.
            EXPECT_TRUE(Same(values, kSalBefore, kSalValueCount));
            continue;
        }
        for (int i = 0; i < kSalValueCount; ++i)
            EXPECT_FLOAT_EQ(values[i], c.expected[i]) << "entry " << i;
    }
}

TEST(SalFile, RoundTrips) {
    // The second row needs more digits than are written, and the third puts a very small and a
    // very large number into one file.
    const float cases[][kSalValueCount] = {
        {0, 0, 1}, {-0.0123456789f, 3.33333333f, 1.0000001f}, {1e-7f, -250.5f, 1e6f}};
    TempFolder folder;
    std::string path = folder / "trip.sal";
    for (const auto& written : cases) {
        ASSERT_TRUE(WriteSalFile(path.c_str(), "trip", written));
        float values[kSalValueCount];
        std::copy(std::begin(kSalBefore), std::end(kSalBefore), values);
        ASSERT_TRUE(ReadSalFile(path.c_str(), values));
        // EXPECT_FLOAT_EQ allows four units in the last place. Eight digits do not identify every
        // float, so an exact comparison would ask too much here.
        for (int i = 0; i < kSalValueCount; ++i)
            EXPECT_FLOAT_EQ(values[i], written[i]) << "entry " << i;
    }
}

// A list file naming an outside DTD or entity, on this disk or over HTTP, reads nothing from it:
// the local file's numbers never arrive and a listening socket sees no connection.
// A number is taken only when the dialogs can hold it: finite, within their sliders' 32-bit range
// (stereo and crop values as percents, a hundred times the fraction), saturation not below 0. One
// such value anywhere refuses the whole file, even in a node that failed for another reason.
TEST(ListFiles, ValuesTheDialogsCannotHoldRefuseTheFile) {
    // Chooses the reader for a case, so that one table can hold all three formats.
    enum Kind { Cdl, Sal, Scl };
    // The opening half alone; a case adds its number and the closing tags.
    const std::string sat = "<SatNode><Saturation>";
    // C's own number scanning takes "nan", "inf" and "infinity" in any letter case, so these must
    // be refused after the scan. The accepted ends are tight: 2147483520 is the largest float
    // below 2^31, and a shift of 21474836 is 2147483600 as a percent, just inside 32 bits, while
    // 3e7 would be 3e9. A negative power such as -5 is not out of range.
    const struct {
        const char* what;
        Kind kind;
        std::string text;
        bool read;
    } cases[] = {
        {"slope nan inf -inf", Cdl, CdlText(Sop("nan inf -inf", "0 0 0", "1 1 1")), false},
        {"slope NAN", Cdl, CdlText(Sop("1 NAN 1", "0 0 0", "1 1 1")), false},
        {"offset 1e300", Cdl, CdlText(Sop("1 1 1", "0 1e300 0", "1 1 1")), false},
        {"offset beyond the sliders", Cdl, CdlText(Sop("1 1 1", "0 0 -3e9", "1 1 1")), false},
        {"power infinity", Cdl, CdlText(Sop("1 1 1", "0 0 0", "1 infinity 1")), false},
        {"saturation nan", Cdl, CdlText(Sop("1 1 1", "0 0 0", "1 1 1") + sat + "nan</Saturation></SatNode>"),
         false},
        {"saturation below 0", Cdl,
         CdlText(Sop("1 1 1", "0 0 0", "1 1 1") + sat + "-0.5</Saturation></SatNode>"), false},
        {"a NaN in a first SOPNode that failed, a later one reads", Cdl,
         CdlText(Sop("nan 3", "0 0 0", "1 1 1") + "<SOPNode><Power>2 2 2</Power></SOPNode>"), false},
        {"the sliders' ends and saturation 0", Cdl,
         CdlText(Sop("2147483520 -2147483648 0", "-1e-30 0 0", "-5 1 1") + sat + "0</Saturation></SatNode>"),
         true},
        {"zoom nan", Sal, SalText("<SZNode><Zoom>nan</Zoom></SZNode>"), false},
        {"shift x inf", Sal, SalText("<SZNode><ShiftX>inf</ShiftX></SZNode>"), false},
        {"shift y beyond the percent slider", Sal, SalText("<SZNode><ShiftY>3e7</ShiftY></SZNode>"), false},
        {"a NaN in a first SZNode that failed, a later one reads", Sal,
         SalText("<SZNode><ShiftX>nan</ShiftX><Zoom>wide</Zoom></SZNode><SZNode><Zoom>2</Zoom></SZNode>"),
         false},
        {"shifts at the percent slider's ends", Sal,
         SalText("<SZNode><ShiftX>-21474836</ShiftX><ShiftY>21474836</ShiftY></SZNode>"), true},
        {"a crop X of -inf", Scl, SclText(SclLeft() + SclRight("-inf")), false},
        {"a crop Y of 1e300", Scl, SclText(SclLeft() + SclRight("1e300")), false},
        {"a crop beyond the percent slider", Scl, SclText(SclLeft() + SclRight("-2.2e7")), false},
    };
    TempFolder folder;
    const std::string path = folder / "in.list";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteMutantFile(path, c.text));
        // Sized for the crop list, the largest of the three, so the same array serves whichever
        // reader the case picks.
        float values[kSclValueCount];
        // Sets all sixteen entries, because the smaller formats leave the rest alone and the
        // checks below look at the whole array.
        std::fill(std::begin(values), std::end(values), 9.0f);
        const bool read = c.kind == Cdl   ? ReadCdlFile(path.c_str(), values)
                          : c.kind == Sal ? ReadSalFile(path.c_str(), values)
                                          : ReadSclFile(path.c_str(), values);
        EXPECT_EQ(read, c.read);
        if (!read)
            EXPECT_TRUE(std::all_of(std::begin(values), std::end(values), [](float v) { return v == 9.0f; }));
        // Runs for accepted files too: a number that passed must be finite, and so must what was
        // derived from it, such as a gamma from a power of 0.
        for (float value : values)
            EXPECT_TRUE(std::isfinite(value));
    }
}

TEST(ListFiles, OutsideResourcesAreNeverFetched) {
    // Every connection is taken and closed at once (a reader that fetched fails fast instead of
    // waiting for an answer), and counted.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // Starts as all zeros, so the port is 0 and the system chooses a free one; a fixed port could
    // clash with another process.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Connections queue from here on, so one made before the thread first polls is not lost.
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t length = sizeof address;
    // Reads back the port that was chosen; it is in network byte order, hence ntohs in the address
    // below.
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    // A byte in this pipe wakes the server thread, which otherwise waits without a time limit.
    int stop[2];
    ASSERT_EQ(pipe(stop), 0);
    std::atomic<int> connections{0};
    std::thread server([&] {
        pollfd waiting[2] = {{listener, POLLIN, 0}, {stop[0], POLLIN, 0}};
        // If a connection and the stop byte are ready in the same poll, the loop ends without
        // accepting. Such a connection stays in the queue, which is why the queue is looked at
        // once more after the join.
        while (poll(waiting, 2, -1) > 0 && !(waiting[1].revents & POLLIN)) {
            int peer = accept(listener, nullptr, nullptr);
            if (peer >= 0) {
                ++connections;
                close(peer);
            }
        }
    });

    TempFolder folder;
    // The content would make a valid slope. If the local entity were read, the slope would be 2, 3
    // and 4 and the colour file would be accepted, so the refusal below proves that it was not.
    const std::string secret = folder.Write("numbers.txt", "2 3 4");
    // Tries four ways out at once: an external subset, a local file entity, a remote entity, and a
    // parameter entity that is used inside the subset itself. XmlParseMemory sets XML_PARSE_NONET
    // and asks for neither entity substitution nor loading of the DTD.
    auto doctype = [&](const char* root) {
        return std::string("<!DOCTYPE ") + root + " SYSTEM \"" + url + "/list.dtd\" [\n" +
               "<!ENTITY local SYSTEM \"file://" + secret + "\">\n" + "<!ENTITY remote SYSTEM \"" + url +
               "/numbers\">\n" + "<!ENTITY % outside SYSTEM \"" + url + "/more.dtd\">\n%outside;\n]>\n";
    };
    const std::string cdl = folder / "outside.cdl";
    const std::string sal = folder / "outside.sal";
    ASSERT_TRUE(WriteMutantFile(cdl, doctype("ColorDecisionList") +
                                         CdlText(Sop("&local;", "0 0 0", "1 1 1") +
                                                 "<SatNode><Saturation>&remote;</Saturation></SatNode>")));
    ASSERT_TRUE(
        WriteMutantFile(sal, doctype("StereoAdjustList") +
                                 SalText("<SZNode><ShiftX>&local;</ShiftX><Zoom>&remote;</Zoom></SZNode>")));

    float colour[kCdlValueCount];
    std::copy(std::begin(kCdlBefore), std::end(kCdlBefore), colour);
    // The references stay empty, so the slope and the shift do not scan.
    EXPECT_FALSE(ReadCdlFile(cdl.c_str(), colour));
    EXPECT_TRUE(Same(colour, kCdlBefore, kCdlValueCount));
    float stereo[kSalValueCount];
    std::copy(std::begin(kSalBefore), std::end(kSalBefore), stereo);
    // Shift X would have been 2 from the local file. With the reference empty there is no number,
    // the node fails and the array stays as it was.
    EXPECT_FALSE(ReadSalFile(sal.c_str(), stereo));
    EXPECT_TRUE(Same(stereo, kSalBefore, kSalValueCount));

    // The stop comes after any connection the readers made; the server takes those first.
    ASSERT_EQ(write(stop[1], "x", 1), 1);
    // Must come before the descriptors are closed, as the thread still polls them; after it the
    // counter is final.
    server.join();
    // Looks once, without waiting, for a connection the thread did not accept. poll answers 1 if
    // one is queued, and the sum below then is no longer 0.
    pollfd pending{listener, POLLIN, 0};
    EXPECT_EQ(connections + poll(&pending, 1, 0), 0) << "a reader connected to " << url;
    close(listener);
    close(stop[0]);
    close(stop[1]);
}

TEST(ListFiles, MutatedFilesAreReadSafely) {
    TempFolder folder;
    const std::string cdlPath = folder / "seed.cdl";
    const std::string salPath = folder / "seed.sal";
    const float colour[kCdlValueCount] = {1.1f, 0.02f, 0.9f, 1, 0, 1.2f, 0.95f, -0.01f, 1, 0.8f, 0, 1, 1};
    const float stereo[kSalValueCount] = {0.015f, -0.002f, 1.05f};
    ASSERT_TRUE(WriteCdlFile(cdlPath.c_str(), "shot_010_v2", colour));
    ASSERT_TRUE(WriteSalFile(salPath.c_str(), "shot_010_v2", stereo));
    auto bytes = [](const std::string& text) { return MutationBytes(text.begin(), text.end()); };
    // Besides files as written, the seeds hold a prefixed collection whose first SOPNode fails on
    // a two-number slope, and an SZNode that fails before an empty one that reads. Small changes
    // to these reach the fallback from one node to the next.
    const std::vector<MutationBytes> fixtures = {
        bytes(ReadText(cdlPath)),
        bytes("<c:ColorDecisionCollection xmlns:c=\"urn:ASC:CDL:v1.2\"><c:ColorDecision><c:ColorCorrection>"
              "<c:SatNode><c:Saturation>0.5</c:Saturation></c:SatNode><c:SOPNode><c:Slope>1 "
              "2</c:Slope></c:SOPNode>"
              "<c:SOPNode><c:Power>0 4 1</c:Power></c:SOPNode></c:ColorCorrection></c:ColorDecision>"
              "</c:ColorDecisionCollection>"),
        bytes(ReadText(salPath)),
        bytes(SalText("<SZNode><Zoom>x</Zoom></SZNode><SZNode/>")),
    };
    const std::string path = folder / "mutant";
    MutationLoopOptions options;
    options.name = "colour and stereo list files";
    options.count = 5000; // a read is quick
    // Each mutant goes to both readers whatever its seed was, so each reader also meets the
    // other's format. An ASSERT in here leaves the lambda only, not the test.
    RunMutationLoop(options, fixtures, [&](const MutationBytes& mutant) {
        ASSERT_TRUE(WriteMutantFile(path, mutant));
        float values[kCdlValueCount];
        std::copy(std::begin(kCdlBefore), std::end(kCdlBefore), values);
        if (ReadCdlFile(path.c_str(), values)) {
            ASSERT_EQ(values[10], 0.0f);
            ASSERT_EQ(values[11], 0.0f);
            ASSERT_EQ(values[12], 1.0f);
            // Steps over the gammas at 2, 5 and 8. Written as two comparisons that must hold, so a
            // NaN fails as well.
            for (int i = 2; i < 9; i += 3)
                ASSERT_TRUE(values[i] >= 0.0f && values[i] <= 1000.0f); // gammas held
        } else {
            ASSERT_TRUE(Same(values, kCdlBefore, kCdlValueCount));
        }
        float adjust[kSalValueCount];
        std::copy(std::begin(kSalBefore), std::end(kSalBefore), adjust);
        // A read that succeeds is not checked further, since a mutated number can be any value the
        // format takes.
        if (!ReadSalFile(path.c_str(), adjust)) {
            ASSERT_TRUE(Same(adjust, kSalBefore, kSalValueCount));
        }
    });
}

TEST(SclFile, WrittenDocument) {
    TempFolder folder;
    std::string path = folder / "shot.scl";
    const float zeros[kSclValueCount] = {};
    ASSERT_TRUE(WriteSclFile(path.c_str(), "shot_010", zeros));
    std::string expected = "<StereoCropList xmlns=\"urn:Plx:SCL:v1.0\">\n"
                           "  <StereoCrop>\n"
                           "    <Description>shot_010</Description>\n";
    // Builds the text in entry order, Left before Right and X before Y, with the four corners in
    // the order the array uses.
    for (const char* eye : {"Left", "Right"}) {
        expected += std::string("    <") + eye + ">\n";
        for (const char* corner : {"TopLeft", "TopRight", "BottomLeft", "BottomRight"})
            expected += std::string("      <") + corner + ">\n        <X>0</X>\n        <Y>0</Y>\n      </" +
                        corner + ">\n";
        expected += std::string("    </") + eye + ">\n";
    }
    expected += "  </StereoCrop>\n</StereoCropList>\n";
    EXPECT_EQ(ReadText(path), expected);

    float values[kSclValueCount] = {};
    // First and last entry of the array; the fourteen between stay 0, so the texts searched for
    // below can come from these two alone.
    values[0] = 0.1f;
    values[15] = 1.0f / 3.0f;
    ASSERT_TRUE(WriteSclFile(path.c_str(), "d", values));
    const std::string text = ReadText(path);
    // Nine fixed digits would show this float as 0.100000001, so the number must be written
    // shorter than that.
    EXPECT_NE(text.find(ElementLine("X", "0.1")), std::string::npos) << text;
    EXPECT_NE(text.find(ElementLine("Y", "0.33333334")), std::string::npos) << text;
}

// A crop list has no defaults to fall back on: one missing or unreadable number of the sixteen
// refuses the file. Counting is not enough either, as the case with TopLeft twice has four corners
// in Right but no TopRight.
TEST(SclFile, Reading) {
    const std::string both = SclLeft() + SclRight();
    // Carries no expected numbers, because all accepted cases hold the same sixteen, whatever
    // their order, namespace or extra elements.
    struct Case {
        const char* what;
        std::string text;
        bool read;
    } cases[] = {
        {"as written", SclText("<Description>d</Description>" + both), true},
        {"corners in another order", SclText(SclRight() + SclLeft(true)), true},
        {"no namespace", SclText(both, "StereoCropList", ""), true},
        {"more after the first number and further elements",
         SclText("<Extra/>" + SclLeft() + SclRight("1.6 px")), true},
        {"no Right", SclText(SclLeft()), false},
        {"a Y without a number", SclText(SclLeft() + SclRight("wide")), false},
        {"an empty Y", SclText(SclLeft() + SclRight("")), false},
        {"a missing Y",
         SclText(SclLeft() +
                 SclEye("Right",
                        {SclCorner("TopLeft", "0.9", "1.0"), SclCorner("TopRight", "1.1", "1.2"),
                         SclCorner("BottomLeft", "1.3", "1.4"), "<BottomRight><X>1.5</X></BottomRight>"})),
         false},
        {"a corner twice for a missing one",
         SclText(SclLeft() +
                 SclEye("Right",
                        {SclCorner("TopLeft", "0.9", "1.0"), SclCorner("TopLeft", "1.1", "1.2"),
                         SclCorner("BottomLeft", "1.3", "1.4"), SclCorner("BottomRight", "1.5", "1.6")})),
         false},
        {"no StereoCrop", "<StereoCropList>" + both + "</StereoCropList>", false},
        {"stereo adjust root", SclText(both, "StereoAdjustList", ""), false},
        {"root in other letter case", SclText(both, "stereocroplist", ""), false},
        {"not well formed", SclText(both).substr(0, 120), false},
        {"empty file", "", false},
    };
    TempFolder folder;
    std::string path = folder / "in.scl";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteMutantFile(path, c.text));
        float values[kSclValueCount];
        std::copy(std::begin(kSclBefore), std::end(kSclBefore), values);
        ASSERT_EQ(ReadSclFile(path.c_str(), values), c.read);
        if (!c.read) {
            EXPECT_TRUE(Same(values, kSclBefore, kSclValueCount));
            continue;
        }
        // Entry 15 must be 1.6, also where the text was "1.6 px". The comparison allows for
        // rounding, as 0.1f times a whole number can differ in the last bit from the parsed
        // decimal.
        for (int i = 0; i < kSclValueCount; ++i)
            EXPECT_FLOAT_EQ(values[i], 0.1f * float(i + 1)) << "entry " << i;
    }
}

TEST(SclFile, RoundTripsAndReplaces) {
    TempFolder folder;
    std::string path = folder / "trip.scl";
    float written[kSclValueCount];
    // Gives values from -2 to about 3 with long fractions. Entry 6 is 2 - 2 + 6e-7, a very small
    // number that a fixed count of decimals would lose.
    for (int i = 0; i < kSclValueCount; ++i)
        written[i] = float(i) / 3.0f - 2.0f + 1e-7f * float(i);
    // The second pass writes to the same path with another entry 3, so a file left over from the
    // first pass would be noticed.
    for (int pass = 0; pass < 2; ++pass) {
        written[3] = pass ? -0.123456789f : 0.5f;
        ASSERT_TRUE(WriteSclFile(path.c_str(), "trip", written));
        float values[kSclValueCount];
        std::copy(std::begin(kSclBefore), std::end(kSclBefore), values);
        ASSERT_TRUE(ReadSclFile(path.c_str(), values));
        // Bit for bit, stricter than the other two formats: the text written for a crop value must
        // read back as exactly the same float.
        EXPECT_TRUE(Same(values, written, kSclValueCount)) << "pass " << pass;
    }
    EXPECT_FALSE(WriteSclFile((folder / "no/such/dir.scl").c_str(), "x", written));
}

TEST(SclFile, MutatedFilesAreReadSafely) {
    TempFolder folder;
    const std::string seed = folder / "seed.scl";
    float crop[kSclValueCount];
    for (int i = 0; i < kSclValueCount; ++i)
        crop[i] = 0.01f * float(i);
    ASSERT_TRUE(WriteSclFile(seed.c_str(), "shot_010_v2", crop));
    auto bytes = [](const std::string& text) { return MutationBytes(text.begin(), text.end()); };
    // One seed as written, one with Right first and the corners of Left reversed, and one that is
    // refused for its last Y, where a change to that text can make it readable.
    const std::vector<MutationBytes> fixtures = {
        bytes(ReadText(seed)),
        bytes(SclText(SclRight() + SclLeft(true))),
        bytes(SclText(SclLeft() + SclRight("x"), "StereoCropList", "")),
    };
    const std::string path = folder / "mutant";
    MutationLoopOptions options;
    options.name = "stereo crop list files";
    options.count = 5000;
    RunMutationLoop(options, fixtures, [&](const MutationBytes& mutant) {
        ASSERT_TRUE(WriteMutantFile(path, mutant));
        float values[kSclValueCount];
        std::copy(std::begin(kSclBefore), std::end(kSclBefore), values);
        // Here the check is on refusals: sixteen numbers are gathered before a file counts as
        // read, and a mutant that breaks off among them must leave the markers alone.
        if (!ReadSclFile(path.c_str(), values)) {
            ASSERT_TRUE(Same(values, kSclBefore, kSclValueCount));
        }
    });
}
