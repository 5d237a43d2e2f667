// Comp writers against texts assembled here line by line: the clip comp and its unsaved form,
// clipboard Loader tools and their counter, the reference data rewrite and the Saver renumbering.
#include "farm/CompWriters.h"

#include "farm/CompFiles.h"
#include "script/core/ScriptVal.h"
#include "script/lua/LuaOpen.h"
#include "script/testing/TempFolder.h"
#include "script/util/NativePath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string Doubled(std::string text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\\') out += '\\';
    }
    return out;
}

// The clip comp as the table gives it, for A frames.
std::string GoldenClipComp(int a, const std::string& media, int length, int mediaIn, int width, int height,
                           const std::string& project, const std::string& location, const std::string& chat,
                           const std::string& annotation) {
    // Strings are pasted in below just as they come, so callers pass paths with their backslashes
    // already doubled; numbers go through n.
    const auto n = [](int v) { return std::to_string(v); };
    // The ranges count from zero and include their last frame. With a = 40 and mediaIn = 10,
    // RenderRange ends at 39, GlobalRange at 2 * 40 - 1 = 79, GlobalEnd at 39 and TrimOut at 40 +
    // 10 - 1 = 49. Length is the length of the media and does not follow a.
    return "Composition {\n"
           "\tCurrentTime = 0,\n"
           "\tRenderRange = { 0, " +
           n(a - 1) + ", },\n\tGlobalRange = { 0, " + n(2 * a - 1) +
           ", },\n"
           "\tVersion = \"Kestrun 5.2 build 54\",\n"
           "\tTools = {\n"
           "\t\tLoader1 = Loader {\n"
           "\t\t\tClips = {\n"
           "\t\t\t\tClip {\n"
           "\t\t\t\t\tID = \"Clip1\",\n"
           "\t\t\t\t\tFilename = \"" +
           media + "\",\n\t\t\t\t\tStartFrame = 0,\n\t\t\t\t\tLength = " + n(length) +
           ",\n\t\t\t\t\tTrimIn = " + n(mediaIn) + ",\n\t\t\t\t\tTrimOut = " + n(a + mediaIn - 1) +
           ",\n"
           "\t\t\t\t\tExtendFirst = 0,\n\t\t\t\t\tExtendLast = 0,\n\t\t\t\t\tLoop = 1,\n"
           "\t\t\t\t\tGlobalStart = 0,\n\t\t\t\t\tGlobalEnd = " +
           n(a - 1) +
           ",\n"
           "\t\t\t\t},\n\t\t\t},\n\t\t\tInputs = {\n\t\t\t\tEnableClipList = Input { Value = 0, "
           "},\n\t\t\t},\n"
           "\t\t\tViewInfo = OperatorInfo {\n\t\t\t\tPos = { 394, 185, },\n\t\t\t},\n\t\t},\n"
           "\t\tSaver1 = Saver {\n\t\t\tInputs = {\n\t\t\t\tClip = Input {\n\t\t\t\t\tValue = Clip {\n"
           "\t\t\t\t\t\tFilename = \"Comp:\\\\saver\\\\out_.tif\",\n\t\t\t\t\t},\n\t\t\t\t},\n"
           "\t\t\t\tInput = Input {\n\t\t\t\t\tSourceOp = \"Loader1\",\n\t\t\t\t\tSource = \"Output\",\n"
           "\t\t\t\t},\n\t\t\t},\n\t\t\tViewInfo = OperatorInfo {\n\t\t\t\tPos = { 510, 186, },\n\t\t\t},\n"
           "\t\t},\n\t},\n"
           "\tPrefs = {\n\t\tComp = {\n\t\t\tInteractive = {\n\t\t\t\tProxy = {\n\t\t\t\t\tScale = 2,\n"
           "\t\t\t\t\tAuto = false,\n\t\t\t\t\tAutoScale = 2,\n\t\t\t\t},\n\t\t\t},\n\t\t\tFrameFormat = {\n"
           "\t\t\t\tGuideRatio = 1,\n\t\t\t\tWidth = " +
           n(width) + ",\n\t\t\t\tHeight = " + n(height) +
           ",\n\t\t\t},\n\t\t},\n\t},\n"
           "\tCustomData = {\n\t\tPallex = {\n\t\t\tProject = \"" +
           project + "\",\n\t\t\tLocation = \"" + location + "\",\n\t\t\tChatPath = \"" + chat +
           "\",\n\t\t\tAnnotationPath = \"" + annotation +
           "\",\n\t\t\tReferenceName = \"noreference\",\n\t\t},\n\t},\n}\n";
}

// Compares whole texts, so a changed tab, comma or field order in the writer fails here as well as
// a wrong number.
TEST(CompWriters, ClipCompByteEqualsTheTableAndItsUnsavedForm) {
    ClipCompValues v;
    v.hasClip = true;
    // Both ends are cut to whole frames before the subtraction. Subtracting first would give 39.5
    // and so 39 frames instead of 40.
    v.clipIn = 5.7;
    v.clipOut = 45.2; // A = 45 - 5 = 40
    v.mediaLength = 120;
    v.mediaIn = 10;
    // The folder and the media path differ in case (shots and SHOTS, comp and Comp), so the Comp:
    // form is reached only by a comparison that ignores case. The rest of the path keeps its own
    // spelling.
    v.compFolder = "\\shots\\sh010\\comp\\";
    v.mediaPath = "\\SHOTS\\sh010\\Comp\\plates\\sh010_0001.dpx";
    v.width = 2048;
    v.height = 1080;
    v.project = {"Show", "\\proj\\show.plxprj", "\\proj\\chat\\", "\\proj\\notes\\"};
    EXPECT_EQ(BuildClipCompText(v), GoldenClipComp(40, "Comp:\\\\plates\\\\sh010_0001.dpx", 120, 10, 2048,
                                                   1080, "Show", Doubled("\\proj\\show.plxprj"),
                                                   Doubled("\\proj\\chat\\"), Doubled("\\proj\\notes\\")));

    // Without a clip (or with in equal to out) the media length is the comp's length.
    v.hasClip = false;
    // One empty project path is enough for the unsaved form: name, location and annotation folder
    // are still set here, yet the expected text has all four project strings empty.
    v.project.chatFolder.clear();
    // The warning goes to standard output, so the capture has to start before the text is built.
    testing::internal::CaptureStdout();
    const std::string unsaved = BuildClipCompText(v);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "WARNING: Project not saved yet, no chat or annotation path found"),
              std::string::npos);
    // clipIn and clipOut still hold 5.7 and 45.2 but no longer count. The 120 media frames give a
    // RenderRange to 119 and a GlobalRange to 239, and the media start of 10 still moves TrimOut
    // to 129.
    EXPECT_EQ(unsaved,
              GoldenClipComp(120, "Comp:\\\\plates\\\\sh010_0001.dpx", 120, 10, 2048, 1080, "", "", "", ""));
    // A media path outside the comp's folder stays whole.
    v.mediaPath = "\\elsewhere\\a.mov";
    EXPECT_NE(BuildClipCompText(v).find("Filename = \"\\\\elsewhere\\\\a.mov\""), std::string::npos);
}

// Parses the written comp instead of comparing text: an unescaped quote would end the string early
// and either break the parse or shorten the value.
TEST(CompWriters, AQuoteInTheProjectNameReadsBack) {
    ClipCompValues v;
    v.mediaLength = 3;
    v.mediaPath = "\\m\\a\"b.mov";
    v.project = {"a\"b", "\\p\\x.plxprj", "\\p\\c\\", "\\p\\n\\"};
    ScriptVal comp;
    char error[256] = "";
    // Stops the test on a parse error, because the lookups below mean nothing without a parsed
    // comp.
    ASSERT_TRUE(comp.FromText(BuildClipCompText(v).c_str(), GetSerializePrologue(), error, int(sizeof error)))
        << error;
    const ScriptVal* project = comp.FindKeyNestConst("CustomData.Pallex.Project");
    ASSERT_TRUE(project && project->IsString());
    EXPECT_STREQ(project->ToString(""), "a\"b");
    // The clip has no key of its own in the list, so it is found under index 1, the first position
    // of a Lua list.
    const ScriptVal* media = comp.FindKeyNestConst("Tools.Loader1.Clips.1.Filename");
    ASSERT_TRUE(media && media->IsString());
    EXPECT_STREQ(media->ToString(""), "\\m\\a\"b.mov");
}

// The loader number is kept between calls of AppendLoaderTool, so the order of the calls in this
// test is part of what it checks.
TEST(CompWriters, LoaderToolsCountAndMeasure) {
    const auto lineOf = [](const std::string& text, const std::string& key) {
        // Searching from the end finds the tool appended last. The leading tab and the " = " keep
        // a key from matching inside a longer name. If the newest tool lacked the key, the line of
        // an earlier tool would be returned.
        const size_t at = text.rfind("\t" + key + " = ");
        return at == std::string::npos ? std::string() : text.substr(at + 1, text.find('\n', at) - at - 1);
    };
    // The ends are cut to whole frames first, so D = 60 - 10. The movie has fewer frames than
    // that, and Length becomes the larger of the two, 50.
    LoaderToolValues movie{"\\m\\clip.mov", true, 30, 10.9, 60.2, 7}; // D = 50 > 30 frames
    std::string text;
    AppendLoaderTool(text, movie);
    EXPECT_EQ(text.substr(0, 22), "\t\tLoader1 = Loader {\n\t");
    EXPECT_EQ(lineOf(text, "Filename"), "Filename = \"\\\\m\\\\clip.mov\",");
    EXPECT_EQ(lineOf(text, "Length"), "Length = 50,");
    EXPECT_EQ(lineOf(text, "TrimIn"), "TrimIn = 7,");
    // TrimOut is the media start plus D, 7 + 50, while GlobalEnd is D - 1 = 49. The clip comp
    // computes its TrimOut differently, so the two formulas are not interchangeable.
    EXPECT_EQ(lineOf(text, "TrimOut"), "TrimOut = 57,");
    EXPECT_EQ(lineOf(text, "GlobalEnd"), "GlobalEnd = 49,");
    // Each further loader is placed 120 units to the right: loader 1 at 120, loader 2 at 240.
    EXPECT_EQ(lineOf(text, "Pos"), "Pos = { 120, 0, },");
    EXPECT_NE(text.find("\t\t\t\t\tValue = \"        0\",\n"), std::string::npos);

    // The counter continues on a longer text.
    LoaderToolValues sequence{"\\s\\f_0001.exr", false, 0, 0, 20, 0};
    // The text already holds the first tool, so lineOf now reports the second one.
    AppendLoaderTool(text, sequence);
    EXPECT_NE(text.find("\t\tLoader2 = Loader {\n"), std::string::npos);
    EXPECT_EQ(lineOf(text, "ID"), "ID = \"Clip2\",");
    // The 20 frames between in and out do not lengthen a sequence, unlike the movie above.
    EXPECT_EQ(lineOf(text, "Length"), "Length = 1,"); // no files counts as one
    EXPECT_EQ(lineOf(text, "Pos"), "Pos = { 240, 0, },");
    // A movie longer than the clip keeps its own length.
    movie.frames = 80;
    // Five characters count as a fresh text, so the number starts again at 1 although two loaders
    // were written before.
    std::string alone = "short";
    AppendLoaderTool(alone, movie);
    EXPECT_NE(alone.find("Loader1 = Loader"), std::string::npos);
    EXPECT_EQ(lineOf(alone, "Length"), "Length = 80,");
    // The clipboard header is 23 characters: the counter is not set back for it.
    std::string board = kLoaderClipboardHeader;
    ASSERT_EQ(board.size(), 23u);
    AppendLoaderTool(board, sequence);
    EXPECT_NE(board.find("Loader2 = Loader"), std::string::npos);
    EXPECT_EQ(LoaderClipboardText("X"), "{\n\tTools = ordered() {\nX\t},\n}\n");
}

const char* const kCustom = "Composition {\n"
                            "\tCustomData = {\n"
                            "\t\tPallex = {\n"
                            "\t\t\tProject = \"old\",\n"
                            "\t\t\tLocation = \"oldloc\",\n"
                            "\t\t\tChatPath = \"oldchat\",\n"
                            "\t\t\tAnnotationPath = \"oldnotes\",\n"
                            "\t\t\tReferenceName = \"noreference\",\n"
                            "\t\t},\n"
                            "\t},\n"
                            "}\n";

// The text to edit is passed in apart from the path, and the file is written only when all the
// keys are found in range.
TEST(CompWriters, ReferenceInfoRewritesTheSixLinesOrNothing) {
    TempFolder folder;
    // The quote in the name checks the escaping, and the empty annotation folder checks that a
    // value the project lacks does not wipe the one in the comp.
    const CompProjectInfo project{"Sh\"ow", "\\p\\show.plxprj", "\\p\\chat\\", ""};
    const std::string path = folder.Write("a.comp", kCustom);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(AddCompReferenceInfo(path.c_str(), project, "plate_v1", kCustom));
    const std::string console = testing::internal::GetCapturedStdout();
    const std::string expected = "Composition {\n"
                                 "\tCustomData = {\n"
                                 "\t\tPallex = {\n"
                                 "\t\t\tProject = \"Sh\\\"ow\",\n"
                                 "\t\t\tLocation = \"\\\\p\\\\show.plxprj\",\n"
                                 "\t\t\tChatPath = \"\\\\p\\\\chat\\\\\",\n"
                                 "\t\t\tAnnotationPath = \"oldnotes\",\n" // not held: kept
                                 "\t\t\tReferenceName = \"plate_v1\",\n"
                                 "\t\t},\n"
                                 "\t},\n"
                                 "}\n";
    EXPECT_EQ(ReadText(path), expected);
    // The whole rewritten comp is echoed to the console ahead of the message.
    EXPECT_EQ(console, expected + "adding reference information to comp\n");

    // A key seven lines after "CustomData" leaves the comp untouched.
    std::string far = kCustom;
    // ReferenceName stands six lines below CustomData in kCustom; the extra line pushes it to the
    // seventh, just out of range.
    far.insert(far.find("\t\t\tReferenceName"), "\t\t\tExtra = 1,\n");
    const std::string farPath = folder.Write("far.comp", far);
    EXPECT_FALSE(AddCompReferenceInfo(farPath.c_str(), project, "x", far));
    EXPECT_EQ(ReadText(farPath), far);
    // A missing key, or no custom data at all.
    std::string missing = kCustom;
    // Removes the line together with its newline, so the remaining keys stay in range and the
    // absent key alone causes the refusal.
    missing.erase(missing.find("\t\t\tChatPath"), std::string("\t\t\tChatPath = \"oldchat\",\n").size());
    EXPECT_FALSE(AddCompReferenceInfo(farPath.c_str(), project, "x", missing));
    EXPECT_FALSE(AddCompReferenceInfo(farPath.c_str(), project, "x", "Composition { }\n"));
    // The refused texts differ from the file's content, so a write by either call would show here.
    EXPECT_EQ(ReadText(farPath), far);

    // A link planted at the comp's name (comps lie in shared folders) is refused, never written
    // through.
    const std::string sentinel = folder.Write("sentinel", "kept");
    const std::string linked = folder / "linked.comp";
    std::filesystem::create_symlink(sentinel, linked);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The text itself is acceptable, as the first call showed, so the refusal comes from the link.
    EXPECT_FALSE(AddCompReferenceInfo(linked.c_str(), project, "x", kCustom));
    // Ends the capture and drops its text; a capture left open would make the next one of standard
    // output fail.
    testing::internal::GetCapturedStdout();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ERROR: '" + linked + "' is a symbolic link"),
              std::string::npos);
    EXPECT_EQ(ReadText(sentinel), "kept");
}

// The value brings its own delimiters, so the same comp can carry a double-quoted, single-quoted
// or long-bracket string.
std::string SaverComp(const std::string& value) {
    return "Composition {\n\tTools = {\n\t\tSaver1 = Saver {\n\t\t\tInputs = {\n\t\t\t\tClip = Input {\n"
           "\t\t\t\t\tValue = Clip {\n\t\t\t\t\t\tFilename = " +
           value + ",\n\t\t\t\t\t},\n\t\t\t\t},\n\t\t\t},\n\t\t},\n\t},\n}\n";
}

TEST(CompWriters, SaversGetTheNextFolder) {
    struct Case {
        std::string before, after;
    };
    // Fifty folders deep, 600 characters.
    std::string longName = "dirname_a";
    for (int i = 1; i < 50; ++i)
        longName += "\\\\dirname_a";
    // The number at the end of the file's folder goes up by one, with at least two digits: none
    // gives 01, 01 gives 02, 99 grows to 100. A file directly under Comp: gets the number after
    // the colon, and a name without a folder stays as it is.
    const Case cases[] = {
        {"\"Comp:\\\\saver\\\\out_.tif\"", "\"Comp:\\\\saver01\\\\out_.tif\""},
        {"\"Comp:\\\\saver01\\\\out_.tif\"", "\"Comp:\\\\saver02\\\\out_.tif\""},
        {"\"Comp:\\\\saver99\\\\out_.tif\"", "\"Comp:\\\\saver100\\\\out_.tif\""},
        {"\"Comp:\\\\out_.tif\"", "\"Comp:01\\\\out_.tif\""},
        {"'Comp:\\\\s\\\\o.tif'", "'Comp:\\\\s01\\\\o.tif'"},
        {"[==[Comp:\\s\\o.tif]==]", "[==[Comp:\\s01\\\\o.tif]==]"},
        {"\"Comp:\\\\" + longName + "\\\\out.tif\"", "\"Comp:\\\\" + longName + "01\\\\out.tif\""},
        {"\"out.tif\"", "\"out.tif\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NextSaverValue(c.before), c.after) << c.before;

    TempFolder folder;
    const std::string path = folder.Write("shot.comp", SaverComp(cases[0].before));
    // The line before the comp and the Loader after it check that text around the Saver, including
    // another tool's Filename, is left alone.
    const std::string other =
        "x\n" + SaverComp("[==[Comp:\\s\\o.tif]==]") + "Loader = { Filename = \"a\\\\b\" }\n";
    const std::string otherPath = folder.Write("other.comp", other);
    ASSERT_TRUE(WriteCompSavers({path, otherPath}));
    EXPECT_EQ(ReadText(path), SaverComp(cases[0].after));
    // Comp: stands for the folder the comp lies in, and the numbered folder is created there.
    EXPECT_TRUE(std::filesystem::is_directory(folder / "saver01"));
    std::string otherAfter = other;
    // Swaps just the Saver's value in the expected text, so the comparison covers every other byte
    // too.
    otherAfter.replace(otherAfter.find("[==["), std::string("[==[Comp:\\s\\o.tif]==]").size(),
                       "[==[Comp:\\s01\\\\o.tif]==]");
    EXPECT_EQ(ReadText(otherPath), otherAfter);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "s01"));
    // The count comes from the file as last written: saver01 from the first run becomes saver02.
    ASSERT_TRUE(WriteCompSavers({path}));
    EXPECT_EQ(ReadText(path), SaverComp("\"Comp:\\\\saver02\\\\out_.tif\""));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "saver02"));
    // A long value is kept whole.
    const std::string longPath = folder.Write("long.comp", SaverComp(cases[6].before));
    ASSERT_TRUE(WriteCompSavers({longPath}));
    EXPECT_EQ(ReadText(longPath), SaverComp(cases[6].after));
    std::string longFolder = folder.Path();
    // Adds the 49 folders that keep their names; the fiftieth carries the number and is checked
    // below. The whole chain has to be created, since none of it existed.
    for (int i = 1; i < 50; ++i)
        longFolder += "/dirname_a";
    EXPECT_TRUE(std::filesystem::is_directory(longFolder + "/dirname_a01"));
    // A missing comp is reported and the others are still written.
    EXPECT_FALSE(WriteCompSavers({folder / "none.comp", path}));
    EXPECT_EQ(ReadText(path), SaverComp("\"Comp:\\\\saver03\\\\out_.tif\""));
}

} // namespace
