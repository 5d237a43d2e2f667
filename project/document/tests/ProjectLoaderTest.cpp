// The project file's reader: the Lua text a document becomes (two golden texts, the acceptance
// rules and edge cases as tables), the value rules, the version check, the info block and the
// play paths. The restricted run of that text is tested with the script host
// (scripting/tests/ProjectLoadTest.cpp).
#include "project/document/ProjectLoadValues.h"
#include "project/document/ProjectLoader.h"
#include "project/document/tests/ProjectTestSupport.h"
#include "views/guides/ProjectGuide.h"
#include "views/lut/LutEntry.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Opened as binary so that line breaks compare byte for byte. A file that cannot be opened gives
// an empty string, which is why the caller checks the document for emptiness first.
std::string ReadGolden(const std::string& name) {
    std::ifstream in(std::string(PLX_GOLDEN_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The golden text of a document, rewritten with PLX_WRITE_GOLDEN=1.
void ExpectGoldenTranslation(const char* documentName, const char* textName) {
    const std::string document = ReadGolden(documentName);
    ASSERT_FALSE(document.empty()) << documentName;
    // The translator prints its warnings to standard output; capturing them lets the test demand
    // that a golden document causes none.
    testing::internal::CaptureStdout();
    const ProjectScript script = TranslateProjectText(document.data(), document.size());
    const std::string warnings = testing::internal::GetCapturedStdout();
    EXPECT_EQ(warnings, "");
    ASSERT_EQ(script.kind, ProjectScript::Document);
    // The temporary stream is closed at the end of this statement, so the comparison below reads
    // the finished file. In a rewriting run the text is therefore compared with itself, and only a
    // run without the variable tests anything.
    if (std::getenv("PLX_WRITE_GOLDEN"))
        std::ofstream(std::string(PLX_GOLDEN_DIR) + "/" + textName, std::ios::binary) << script.text;
    EXPECT_EQ(script.text, ReadGolden(textName)) << script.text;
    // infoStart points at the two line breaks before the comment's opening, not at the opening
    // itself: two breaks and four characters make the 6.
    EXPECT_EQ(script.text.compare(script.infoStart, 6, "\n\n--[["), 0);
}

// The text of a document holding the root's content.
ProjectScript Translate(const std::string& inside, const std::string& rootAttributes = "") {
    // The attributes are pasted straight after the element name, so they must begin with a space,
    // as in " AudioLock=\"0\"".
    const std::string document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PlxProj" + rootAttributes + ">" + inside + "</PlxProj>";
    return TranslateProjectText(document.data(), document.size());
}

} // namespace

TEST(ProjectLoaderTest, DocumentsBecomeTheirGoldenText) {
    // Every element once, hand-written; then the writer's own golden document (saving and loading
    // meet here: the writer's test pins that document).
    ExpectGoldenTranslation("small.plxprj", "small.lua");
    ExpectGoldenTranslation("full.plxprj", "full.lua");
}

// Each item brings a Lua function several constants, of which one function holds at most 262,143:
// the text of a project of 60,000 items and as many clips compiles (it did not, and the file was
// taken for damaged), every item and clip still made once, in file order, and the info block found.
TEST(ProjectLoaderTest, TheTextOfAProjectOfManyItemsCompiles) {
    // Each index brings five distinct strings: for 0 they are u0, shot0, Shot 0, the file path and
    // c0. 60,000 times 5 is 300,000, more than one function can hold, so the text has to be spread
    // over several. A much smaller count would no longer test this.
    constexpr int kItems = 60000;
    std::string document = "<PlxProj Version=\"3.01\" Name=\"big\"><Media>";
    for (int i = 0; i < kItems; ++i) {
        const std::string n = std::to_string(i);
        document += "<Clip UUID=\"u" + n + "\" ItemName=\"shot" + n + "\" Name=\"Shot " + n +
                    "\"><Filename>/shows/reel/shot" + n + ".0001.dpx</Filename></Clip>";
    }
    document += "</Media><Subs><Sub Name=\"reel\"><Tracks><Track Name=\"Main\"><Clips>";
    for (int i = 0; i < kItems; ++i)
        document += "<Clip UUID=\"c" + std::to_string(i) + "\" Name=\"shot" + std::to_string(i) + "\"/>";
    document += "</Clips></Track></Tracks></Sub></Subs><Info><Names Count=\"1\"/></Info></PlxProj>";
    const ProjectScript script = TranslateProjectText(document.data(), document.size());
    ASSERT_EQ(script.kind, ProjectScript::Document);
    lua_State* L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    // Only compiles the text and never runs it, so the bare Lua state needs no App or proj. On
    // failure the message is on top of the stack, where the next line reads it.
    const int status = luaL_loadbuffer(L, script.text.data(), script.text.size(), "big");
    EXPECT_EQ(status, 0) << (status ? lua_tostring(L, -1) : "");
    lua_close(L);
    // Counts the places where the needle occurs, starting each new search one character after the
    // last hit.
    auto count = [&](const std::string& needle) {
        size_t found = 0;
        for (size_t at = script.text.find(needle); at != std::string::npos;
             at = script.text.find(needle, at + 1))
            ++found;
        return found;
    };
    EXPECT_EQ(count("proj:DropFiles("), size_t(kItems));
    EXPECT_EQ(count("track:ItemInsert("), size_t(kItems));
    // The last item is made before the first clip is inserted, so a clip can refer to any item of
    // the project.
    EXPECT_LT(script.text.find("shot59999 = proj:DropFiles("),
              script.text.find("clip = track:ItemInsert( shot0 )"));
    // Must stop the test when there is no info block: compare would throw on a start position past
    // the end of the text.
    ASSERT_NE(script.infoStart, std::string::npos);
    EXPECT_EQ(script.text.compare(script.infoStart, 6, "\n\n--[["), 0);
}

TEST(ProjectLoaderTest, AcceptanceRulesAndEdgeCases) {
    // An opening and its matching end, with the case supplying what goes between. The item's name
    // "it" becomes the Lua variable that the expected lines use.
    const std::string media = "<Media><Clip ItemName=\"it\"><Filename>a.dpx</Filename>";
    const std::string mediaEnd = "</Clip></Media>";
    // Stops inside the Output tag, so a case can go on with attributes such as Width.
    const std::string output = "<Render><Queues><Queue Name=\"q\"><Outputs><Output Name=\"o\" ";
    // Begins by closing the Output tag. A case that needs children inside Output opens the tag
    // itself and uses substr(1) to drop the slash, so that the rest completes its own end tag.
    const std::string outputEnd = "/></Outputs></Queue></Queues></Render>";
    // The clip is named "0", which is inserted as 0, so the version cases need no media item.
    const std::string version =
        "<Subs><Sub Name=\"s\"><Tracks><Track Name=\"t\"><Clips><Clip Name=\"0\"><Versions>";
    const std::string versionEnd = "</Versions></Clip></Clips></Track></Tracks></Sub></Subs>";
    // Each case checks one rule in the generated Lua. A percentage, for instance, is written as a
    // negative number: "50%" gives -50, "-50%" also gives -50 because its own sign is dropped, and
    // a missing height gives 0. A missing part can cost the whole call, as with the Conversion, or
    // only its optional end, as with the reference that has CompRangeIn alone.
    struct Case {
        const char* what;
        std::string inside;
        std::string rootAttributes;
        // Each string must occur somewhere in the text. Several lines in one string also pin their
        // order and that nothing stands between them.
        std::vector<std::string> present;
        // None of these may occur anywhere in the text, so they are kept short enough to catch a
        // call in any form.
        std::vector<std::string> absent;
    } cases[] = {
        {"a conversion short of one attribute",
         media +
             "<Conversion Bypass=\"0\" BlackLevel=\"1\" WhiteLevel=\"2\" "
             "StockGamma=\"3\"/>" +
             mediaEnd,
         "",
         {"it:Name( \"it\" )\n"},
         {"Conversion"}},
        {"a reference with CompRangeIn alone",
         media +
             "<Reference Index=\"1\" UseCompRange=\"1\" "
             "CompRangeIn=\"5\"><Filename>r</Filename></Reference>" +
             mediaEnd,
         "",
         {"it:RefFilename( \"r\", 1, 1)\n"},
         {}},
        {"a reference without UseCompRange",
         media + "<Reference Index=\"1\"><Filename>r</Filename></Reference>" + mediaEnd,
         "",
         {},
         {"RefFilename"}},
        {"Frames without Filename",
         "<Media><Clip ItemName=\"it\" Frames=\"9\"><FilePattern>p.1-2#.dpx</FilePattern></Clip></Media>",
         "",
         {"it = proj:DropPattern( \"p.1-2#.dpx\" )\n"},
         {"9"}},
        {"a media item without ItemName",
         "<Media><Clip UUID=\"u\"><Filename>a.dpx</Filename></Clip></Media>",
         "",
         {},
         {"a.dpx", "\"u\"", "if "}},
        {"an item without media keeps its block",
         "<Media><Clip ItemName=\"bare\"/></Media>",
         "",
         {"proj = App():Project()\nif bare then\nbare:Name( \"bare\" )\nend\n"},
         {"DropFiles"}},
        {"AudioLock 0", "", " AudioLock=\"0\"", {"proj:AudioLock( 1 )\n"}, {}},
        {"X without Y, three Dimensions",
         "<PlayerLayouts><PlayerLayout Name=\"l\"><Viewers><Viewer Name=\"v\" X=\"1\"/></Viewers>"
         "<Dimensions Left=\"1\" Right=\"2\" Top=\"3\"/></PlayerLayout></PlayerLayouts>",
         "",
         {"view = layout:ViewerCreate( \"v\" )\n"},
         {"Position", "ViewDimensions"}},
        {"a percentage width and no height",
         output + "Width=\"50%\"" + outputEnd,
         "",
         {"qout:Width( -50 )\nqout:Height( 0 )\n"},
         {}},
        {"a signed percentage keeps its magnitude",
         output + "Width=\"-50%\" Height=\"+25%\"" + outputEnd,
         "",
         {"qout:Width( -50 )\nqout:Height( -25 )\n"},
         {"--50"}},
        {"options count by presence",
         output + "><Options Comments=\"0\" Paint=\"no\"/></Output" + outputEnd.substr(1),
         "",
         {"qout:Options( \"paint\", \"comments\" )\n"},
         {}},
        {"two LUT slots",
         "<Info><LUTSlots><LUT>a</LUT><LUT>b</LUT></LUTSlots></Info>",
         "",
         {"LUTSLOT1=\"a\"\nLUTSLOT2=\"b\"\n"},
         {"LUTSLOT3"}},
        {"a missing PrevStatus is the status",
         version + "<Version Index=\"0\" Status=\"Done\"/>" + versionEnd,
         "",
         {"clip:VersionStatus( 0, \"Done\" )\nclip:VersionPrevStatus( 0, \"Done\" )\n"},
         {}},
        {"None is no status, but the previous one stays",
         version + "<Version Index=\"0\" Status=\"None\" PrevStatus=\"Old\"/>" + versionEnd,
         "",
         {"clip:VersionPrevStatus( 0, \"Old\" )\n"},
         {"VersionStatus("}},
        {"versions need Index; later ones need a known Name",
         version +
             "<Version InPoint=\"1\"/><Version Index=\"0\" InPoint=\"2\"/><Version Index=\"1\" "
             "InPoint=\"3\"/>" +
             versionEnd,
         "",
         {"clip:VersionInPoint( 0, 2 )\n"},
         {"VersionInPoint( 0, 1", "VersionInsert", "( 1, 3"}},
        {"defaults of colour, stereo and crop",
         version + "<Version Index=\"0\"><ColorAdjust/><StereoAdjust/><Crop/></Version>" + versionEnd,
         "",
         {"clip:VersionColorAdjust( 0, 1.0, 0.0, 1.0, 1.0, 0.0, 1.0, 1.0, 0.0, 1.0, 1.0, 0.0, 1.0, 1.0 )\n"
          "clip:VersionStereoAdjust( 0, 0.0, 0.0, 1.0 )\n"
          "clip:VersionCrop(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 )\n"},
         {}},
        {"a clip naming no item inserts nil, \"0\" stays 0",
         "<Subs><Sub Name=\"s\"><Tracks><Track><Clips><Clip Name=\"ghost\"/><Clip "
         "Name=\"0\"/></Clips></Track>"
         "</Tracks></Sub></Subs>",
         "",
         {"track = sub:TrackCreate()\nclip = track:ItemInsert( nil )\nclip = track:ItemInsert( 0 )\n"},
         {"ghost"}},
        {"children of Subs must be Sub", "<Subs><Cut Name=\"x\"/></Subs>", "", {}, {"SubCreate"}},
        {"Render needs Queues",
         "<Render><Queue Name=\"q\"/></Render>",
         "",
         {},
         {"Render outs", "QueueCreate"}},
    };
    // Warnings are captured and dropped, since this table is only about the text.
    for (const Case& each : cases) {
        testing::internal::CaptureStdout();
        const ProjectScript script = Translate(each.inside, each.rootAttributes);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(script.kind, ProjectScript::Document) << each.what;
        for (const std::string& line : each.present)
            EXPECT_NE(script.text.find(line), std::string::npos) << each.what << ": " << line << "\n"
                                                                 << script.text;
        for (const std::string& text : each.absent)
            EXPECT_EQ(script.text.find(text), std::string::npos) << each.what << ": " << text << "\n"
                                                                 << script.text;
    }

    // Another root gives no text at all.
    const std::string other = "<?xml version=\"1.0\"?><Project Name=\"x\"><Media/></Project>";
    // A well-formed file with a foreign root is not reported as damaged: it is a Document whose
    // text is empty. A caller has to look at the text as well as the kind to notice it.
    const ProjectScript empty = TranslateProjectText(other.data(), other.size());
    EXPECT_EQ(empty.kind, ProjectScript::Document);
    EXPECT_EQ(empty.text, "");
}

TEST(ProjectLoaderTest, BadValuesCountAsMissingWithOneWarning) {
    // The values are refused before they reach the Lua text. Pasted in as they stand, "1;x()"
    // would add a call of its own, and the stereo mode would close its call after "a" and go on
    // with os.exit.
    struct Case {
        const char* inside;
        const char* absent;
        // Compared with the whole output, so an extra, missing or reordered warning fails. The
        // first case expects four lines, one for each bad attribute, in the order of the
        // attributes.
        const char* warning;
    } cases[] = {
        {"<Format FPS=\"1e999\" Width=\"nan\" Height=\"0x10\" FrameHold=\"1;x()\"/>", "proj:F",
         "WARNING: project file: bad value for FPS\nWARNING: project file: bad value for Width\n"
         "WARNING: project file: bad value for Height\nWARNING: project file: bad value for FrameHold\n"},
        {"<Media><Clip ItemName=\"i\"><Stereo Mode=\"&quot;a&quot;) os.exit(3) --\"/></Clip></Media>",
         "StereoMode", "WARNING: project file: bad value for Mode\n"},
    };
    for (const Case& each : cases) {
        testing::internal::CaptureStdout();
        const ProjectScript script = Translate(each.inside);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), each.warning) << each.inside;
        EXPECT_EQ(script.text.find(each.absent), std::string::npos) << script.text;
    }
}

// The info block's values that its comment cannot hold (a line break, "]]") stay out of the
// generated text and come to the loader whole, with the others, in file order; a byte carrier
// comes back as its byte.
TEST(ProjectLoaderTest, InfoValuesTheCommentCannotHoldComeWhole) {
    testing::internal::CaptureStdout();
    const ProjectScript script =
        Translate("<Info><LoadedSub>a]]b</LoadedSub><LUTPath>p</LUTPath><LUTs><LUT>x&#10;y</LUT></LUTs>"
                  "<GuideSlots><Guide>g\xEF\x9C\x81</Guide></GuideSlots></Info>");
    // Leaving a value out of the comment is not an error, so no warning is printed.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Even the name is gone: the whole entry is left out, because "]]" inside the value would end
    // the comment early and turn the rest into code.
    EXPECT_EQ(script.text.find("LoadedSub"), std::string::npos) << script.text;
    EXPECT_EQ(script.text.find("x\ny"), std::string::npos) << script.text;
    EXPECT_NE(script.text.find("LUTPath=\"p\""), std::string::npos) << script.text;
    // Holds all four values, including LUTPath, which the comment also has. The guide comes under
    // its numbered slot name, and the three bytes after its "g" come back as the single byte 1.
    EXPECT_EQ(script.info,
              (ProjectInfoValues{
                  {"LoadedSub", "a]]b"}, {"LUTPath", "p"}, {"LUT", "x\ny"}, {"GUIDESLOT1", "g\x01"}}));
}

TEST(ProjectLoaderTest, ValueRules) {
    // Well formed, and a double could hold its value, yet it must be refused. The table below
    // keeps a pointer into this string, so the string has to outlive it.
    const std::string longNumber(41, '1');
    // Plain decimal numbers only. A dot may lead or trail, but there must be a digit; an exponent
    // needs digits of its own; and the value must be finite, which 1e999 is not. Blanks, hex and
    // anything after the number are refused, not trimmed.
    struct Number {
        const char* text;
        bool good;
    } numbers[] = {{"0", true},      {"-1.5", true},   {"+.5", true},
                   {"5.", true},     {"1e-3", true},   {"2.5E+10", true},
                   {"", false},      {".", false},     {"1e", false},
                   {"1e999", false}, {"nan", false},   {"inf", false},
                   {"0x10", false},  {"1;x()", false}, {" 1", false},
                   {"1 ", false},    {"--1", false},   {longNumber.c_str(), false}};
    for (const Number& each : numbers)
        EXPECT_EQ(IsProjectNumber(each.text), each.good) << each.text;

    // Each pair of backslashes becomes one, and one left over stays: the runs of 4, 2, 1 and 3 in
    // this path come out as 2, 1, 1 and 2.
    EXPECT_EQ(UndoubleBackslashes("\\\\\\\\srv\\\\a\\b\\\\\\"), "\\\\srv\\a\\b\\\\");
    // The doubled backslash of the file ends up doubled in the literal too, which Lua reads as
    // one. The quote and the line break are escaped, so neither can end the literal early.
    EXPECT_EQ(ProjectPathLiteral("C:\\\\a\"\n"), "\"C:\\\\a\\\"\\n\"");

    // Accepts only a list of quoted strings and writes it out afresh. "c\092" holds the decimal
    // escape for a backslash and returns as "c\\", and the comma gains its blank. Code after a
    // string, a bare word, an empty text, a trailing comma and an escape above 255, such as \300,
    // each refuse the whole text.
    struct Stereo {
        const char* text;
        std::optional<std::string> args;
    } stereo[] = {
        {"\"left.\", \"right.\"", "\"left.\", \"right.\""},
        {"\"Side by side\"", "\"Side by side\""},
        {"\"a\\\"b\",\"c\\092\"", "\"a\\\"b\", \"c\\\\\""},
        {"\"a\") os.exit(3) --", std::nullopt},
        {"\"a\" .. x", std::nullopt},
        {"left", std::nullopt},
        {"", std::nullopt},
        {"\"a\",", std::nullopt},
        {"\"\\300\"", std::nullopt},
    };
    for (const Stereo& each : stereo)
        EXPECT_EQ(ProjectStereoArgs(each.text), each.args) << each.text;

    // Control characters, 0x7f among them, are removed and not replaced: the blanks in the result
    // were already in the input.
    EXPECT_EQ(ProjectCommentText("Mar\n 4\r\x7f 2026\x01"), "Mar 4 2026");
    // A single bracket or a quote cannot end the comment, so both are allowed. The cases below
    // would end it, open another or break the line.
    EXPECT_TRUE(IsProjectInfoValue("a]b\"c"));
    EXPECT_FALSE(IsProjectInfoValue("a]]"));
    EXPECT_FALSE(IsProjectInfoValue("--[["));
    EXPECT_FALSE(IsProjectInfoValue("a\rb"));
}

TEST(ProjectLoaderTest, VersionsAndTheKindOfFile) {
    // The label matches in any letter case, and the blank after the colon may be missing, but the
    // closing quote may not. Versions compare as decimal numbers against 3.01: '3.1' is newer
    // because it counts as 3.10.
    struct Version {
        const char* text;
        std::optional<std::string> found;
        bool newer;
    } versions[] = {
        {"-- Project file version: '3.01' --", "3.01", false},
        {"-- PROJECT FILE VERSION: '3.1' --", "3.1", true},
        {"Project file version:'3.00'", "3.00", false},
        {"Project file version: '2.9'", "2.9", false},
        {"Project file version: '4.0'", "4.0", true},
        {"Project file version: '3.02'", "3.02", true},
        {"Project file version: '3.01", std::nullopt, false},
        {"proj = App():Project()", std::nullopt, false},
    };
    for (const Version& each : versions) {
        const std::string text = each.text;
        const auto found = FindProjectFileVersion(text.data(), text.size());
        EXPECT_EQ(found, each.found) << each.text;
        // Rows without a version skip this check, so their newer flag has no meaning.
        if (found) {
            EXPECT_EQ(IsProjectVersionNewer(*found), each.newer) << each.text;
        }
    }

    // Lua text is told apart from XML, and broken XML is Damaged even when a byte order mark and
    // blanks precede the root. The byte C3 followed by 28 is not valid UTF-8. Both documents that
    // declare entities are refused, whether the entity expands inside the file or names another
    // one.
    struct Kind {
        std::string text;
        ProjectScript::Kind kind;
    } kinds[] = {
        {"-- Pallex project --\nproj = App():Project()\n", ProjectScript::LuaText},
        {"<?xml version=\"1.0\"?><PlxProj Name=\"a\">", ProjectScript::Damaged},
        {"\xEF\xBB\xBF  \n<PlxProj><Media></PlxProj>", ProjectScript::Damaged},
        {"<PlxProj Name=\"\xC3\x28\"/>", ProjectScript::Damaged},
        {"<!DOCTYPE PlxProj [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><PlxProj Name=\"&b;\"/>",
         ProjectScript::Damaged},
        {"<!DOCTYPE PlxProj [<!ENTITY s SYSTEM \"file:///etc/passwd\">]><PlxProj Name=\"&s;\"/>",
         ProjectScript::Damaged},
        {"<PlxProj Name=\"a\"/>", ProjectScript::Document},
    };
    for (const Kind& each : kinds) {
        const ProjectScript script = TranslateProjectText(each.text.data(), each.text.size());
        EXPECT_EQ(script.kind, each.kind) << each.text;
        if (each.kind == ProjectScript::Damaged) {
            // A damaged file must say what is wrong with it, so the caller has a reason to show.
            EXPECT_FALSE(script.problem.empty());
        }
        if (each.kind == ProjectScript::LuaText) {
            // Text that is already Lua passes through unchanged.
            EXPECT_EQ(script.text, each.text);
        }
    }
}

// A suite of its own, because googletest does not let TEST and TEST_F share a suite name and these
// tests need the project fixture.
class ProjectInfoBlockTest : public ProjectFixture {};

TEST_F(ProjectInfoBlockTest, TheInfoBlockSetsNamesCountFoldersLutsAndGuides) {
    PlxProject* project = NewProject("info");
    // Set to values the golden document does not have, so both "nothing changed" and "was
    // replaced" can be seen below.
    project->LoadedSub = "before";
    project->HistoryCount = 2;
    // No block: nothing changes.
    const std::string none = "proj = App():Project()\n-- LoadedSub=\"x\"\n";
    // The text does hold a LoadedSub entry, but behind a line comment and not in a block, so it
    // must be ignored.
    project->ParseInfoBlock(none.data(), none.size());
    EXPECT_EQ(project->LoadedSub, "before");

    const std::string document = ReadGolden("small.plxprj");
    const ProjectScript script = TranslateProjectText(document.data(), document.size());
    // infoStart is used as a plain offset for both the pointer and the length, so small.plxprj has
    // to keep its info block.
    project->ParseInfoBlock(script.text.c_str() + script.infoStart, script.text.size() - script.infoStart);
    EXPECT_EQ(project->LoadedSub, "edit");
    EXPECT_EQ(project->LoadedTrack, "Main");
    EXPECT_EQ(project->HistoryCount, 4);
    EXPECT_EQ(project->LutFolder, std::optional<std::string>("/luts/"));
    EXPECT_EQ(project->GuideFolder, std::optional<std::string>("/guides/"));
    // The checks below index the list. They also compare pointers: a slot refers to the very entry
    // in the project's list, not to a second one with the same content.
    ASSERT_EQ(project->Luts.size(), 2u);
    EXPECT_EQ(project->LutSlots[0], project->Luts[0]);
    EXPECT_EQ(project->LutSlots[1], project->Luts[1]);
    // A slot the block does not fill stays null.
    EXPECT_EQ(project->LutSlots[2], nullptr);
    ASSERT_EQ(project->Guides.size(), 1u);
    EXPECT_EQ(project->GuideSlots[0], project->Guides[0]);

    // The play paths come with the translated script; they are read here from it and not from the
    // project that parsed the block.
    ASSERT_EQ(script.playlists.size(), 2u);
    EXPECT_EQ(script.playlists[0].name, "Cut A");
    EXPECT_EQ(script.playlists[1].keys, (std::vector<_trackPlaylist::PlayPathKey>{{5, 0.5}}));

    // The remembered names.
    project->SetLoadedNames("s", nullptr);
    EXPECT_EQ(project->LoadedSub, "s");
    // A null name is stored as an empty one, so the "Main" from the block is cleared and not kept.
    EXPECT_EQ(project->LoadedTrack, "");
}

// One bad part costs the whole play path: "a" has a key that is not a number, and "b" has no
// Track. "c" survives, as an unknown child element is passed over.
TEST(ProjectLoaderTest, PlayPathsWithBadValuesAreLeftOut) {
    testing::internal::CaptureStdout();
    const ProjectScript script = Translate(
        "<Info><Playlists>"
        "<Playlist Name=\"a\" Sub=\"s\" Track=\"t\"><Key Time=\"1\" Value=\"nan\"/></Playlist>"
        "<Playlist Name=\"b\" Sub=\"s\"/>"
        "<Playlist Name=\"c\" Sub=\"s\" Track=\"t\"><Key Time=\"1\" Value=\"2\"/><Other/></Playlist>"
        "</Playlists></Info>");
    // One line for each path left out, and none for the unknown element in "c".
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        "WARNING: project file: bad value for Playlist\nWARNING: project file: bad value for Playlist\n");
    // Ends the test unless exactly one path is left, because the next line reads the first.
    ASSERT_EQ(script.playlists.size(), 1u);
    EXPECT_EQ(script.playlists[0].name, "c");
}
