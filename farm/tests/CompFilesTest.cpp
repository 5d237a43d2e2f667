// Comp readers on comp texts written here in the compositing application's form: ranges, Savers
// with their patterns and order, the chat path, the file lists of the outputs, the bounds that
// keep a hostile comp harmless, and a mutation loop over the seed comps.
#include "farm/CompFiles.h"

#include "RenderDevices/LowLevel2/PathMapHost.h"
#include "RenderDevices/LowLevel2/SequenceList.h"
#include "script/core/ScriptVal.h"
#include "script/testing/MutationLoop.h"
#include "script/testing/TempFolder.h"
#include "script/util/NativePath.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

// A Saver tool; file is written into the quoted string as given (backslashes already doubled).
std::string CompSaverText(const std::string& name, const std::string& file, const std::string& extra = "",
                          const std::string& inputs = "") {
    // The optional texts land in different tables: extra goes straight into the Saver before
    // Inputs, where PassThrough belongs, while inputs goes inside Inputs after the Clip, where
    // SequenceStartFrame belongs. Swapping them would produce a comp in which the reader's fields
    // sit at the wrong depth.
    return "\t\t" + name + " = Saver {\n" + extra + "\t\t\tInputs = {\n\t\t\t\tClip = Input {\n" +
           "\t\t\t\t\tValue = Clip {\n\t\t\t\t\t\tFilename = \"" + file + "\",\n\t\t\t\t\t},\n\t\t\t\t},\n" +
           inputs + "\t\t\t},\n\t\t},\n";
}

// All three arguments are pasted in unescaped and unchecked. Tests rely on this to leave braces
// open in tools, or to close the quote around chatPath and continue with an expression.
std::string CompText(const std::string& ranges, const std::string& tools, const std::string& chatPath = "") {
    std::string text = "Composition {\n\tCurrentTime = 0,\n" + ranges +
                       "\tVersion = \"Kestrun 5.2 build 54\",\n" + "\tTools = {\n" + tools + "\t},\n";
    // An empty chatPath leaves out the whole CustomData table, so it stands for a comp without the
    // key, not for one whose ChatPath is an empty string.
    if (!chatPath.empty())
        text += "\tCustomData = {\n\t\tPallex = {\n\t\t\tProject = \"p\",\n\t\t\tChatPath = \"" + chatPath +
                "\",\n\t\t\tReferenceName = \"noreference\",\n\t\t},\n\t},\n";
    return text + "}\n";
}

// The two ranges end on different frames, 99 and 199, so a reader that mixed them up would be
// noticed.
const char* const kRanges = "\tRenderRange = { 0, 99, },\n\tGlobalRange = { 0, 199, },\n";

// The test framework builds a new fixture for each test, so no test sees the comps of another.
// Within one test, files written under the same name replace each other.
class CompFilesTest : public ::testing::Test {
public:
    // The default name is shared by the rows of a table, so each row's comp overwrites the
    // previous one. Read a comp before writing the next, or pass a name of its own.
    std::string Write(const std::string& text, const char* name = "shot.comp") {
        return folder.Write(name, text);
    }
    // The comp folder in the internal form, with its closing backslash.
    std::string Folder() const { return InternalPath(folder.Path().c_str()) + "\\"; }

    TempFolder folder;
};

// The two ranges are read independently: one may be refused while the other is still delivered,
// and the reader answers true when either was found. A range that was not read leaves the caller's
// values as they were.
TEST_F(CompFilesTest, Ranges) {
    // The two flags say which ranges must be read. Where a flag is false, the expected range
    // repeats the -1 values that the loop puts in beforehand.
    struct Case {
        const char* what;
        std::string text;
        bool render, global;
        CompRange renderRange, globalRange;
    };
    // In "past the largest frame", 2147483648 is one above the largest 32-bit number and
    // -2147483649 one below the smallest. The valid ranges appended after them must not be picked
    // up instead, so the first occurrence of each name decides.
    const Case cases[] = {
        {"written form", kRanges, true, true, {0, 99}, {0, 199}},
        {"no trailing comma", "RenderRange = { 0, 99 },\nGlobalRange = {3,4}", true, true, {0, 99}, {3, 4}},
        {"negative", "RenderRange = { -5, 7, },", true, false, {-5, 7}, {-1, -1}},
        // Past the 32-bit frame numbers: not a range of frames, the other range still read.
        {"too many digits", "RenderRange = { 0, 99999999999999999999, },", false, false, {-1, -1}, {-1, -1}},
        {"past the largest frame",
         "RenderRange = { 2147483600, 2147483648, },\nGlobalRange = { -2147483649, 0, },\n" +
             std::string(kRanges),
         false,
         false,
         {-1, -1},
         {-1, -1}},
        {"the largest frames",
         "RenderRange = { 2147483600, 2147483647, },",
         true,
         false,
         {2147483600, INT32_MAX},
         {-1, -1}},
        {"brace before the comma",
         "RenderRange = { 5 },\nGlobalRange = { 1, 2, }",
         false,
         true,
         {-1, -1},
         {1, 2}},
        {"no number", "RenderRange = { a, b },", false, false, {-1, -1}, {-1, -1}},
        {"no brace", "RenderRange = { 1, 2,", false, false, {-1, -1}, {-1, -1}},
        {"no ranges", "Composition { }", false, false, {-1, -1}, {-1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The text goes to the file without CompText around it, so most rows are bare fragments:
        // the ranges are found without an enclosing Composition table.
        const std::string path = Write(c.text);
        // Starting from -1 makes an untouched output visible, as no row expects a range that was
        // read to be -1, -1.
        CompRange render{-1, -1}, global{-1, -1};
        // The capture covers just the call and ends before the value checks, so the messages of
        // failed checks are not swallowed.
        testing::internal::CaptureStdout();
        EXPECT_EQ(ReadCompRanges(path.c_str(), &render, &global, nullptr), c.render || c.global);
        const std::string out = testing::internal::GetCapturedStdout();
        // A refused range says so, with the comp's path.
        const bool refused = c.text.find("214748364") != std::string::npos && !c.render;
        // The digits 214748364 occur both in the refused row and in "the largest frames", which is
        // read and so excluded by its render flag. The row with twenty digits has to be named
        // separately. Comparing for equality also proves that the other rows, such as "no number",
        // print no such warning for the render range.
        EXPECT_EQ(out.find("WARNING: comp '" + path + "': RenderRange = {") != std::string::npos,
                  refused || std::string(c.what) == "too many digits")
            << out;
        EXPECT_EQ(render.first, c.renderRange.first);
        EXPECT_EQ(render.last, c.renderRange.last);
        EXPECT_EQ(global.first, c.globalRange.first);
        EXPECT_EQ(global.last, c.globalRange.last);
    }
    // One object serves for both outputs, so a single check on it shows that a missing file
    // changes neither.
    CompRange untouched{-1, -1};
    EXPECT_FALSE(ReadCompRanges((folder / "missing.comp").c_str(), &untouched, &untouched, nullptr));
    EXPECT_EQ(untouched.first, -1);
}

// When a Saver list is passed, the result depends on the Savers too: kRanges is readable in each
// row, yet the reader answers false if no Saver was found.
TEST_F(CompFilesTest, Savers) {
    // The digits are the width of the frame number in the file name, with 0 for a movie, whose
    // pattern has no '#'.
    struct Expected {
        std::string name, pattern; // pattern below the comp folder unless it starts with a separator
        int32_t digits;
        int32_t start = 0;
        bool passThrough = false;
    };
    struct Case {
        const char* what;
        std::string tools;
        std::vector<Expected> savers;
    };
    // A name without a frame number gets '#' before its suffix and four digits: out_.tif becomes
    // out_#.tif. Existing digits are replaced and counted, so shot_012.exr becomes shot_#.exr with
    // 3. As for order, a single Saver named thumb or default moves to the front, whichever comes
    // first in the comp: a, default, thumb is listed as default, a, thumb.
    const Case cases[] = {
        {"thumb first",
         CompSaverText("Saver1", "Comp:\\\\saver\\\\out_.tif") +
             CompSaverText("thumb", "Comp:\\\\thumb_.jpg"),
         {{"thumb", "thumb_#.jpg", 4}, {"Saver1", "saver\\out_#.tif", 4}}},
        {"default first, only the first such",
         CompSaverText("a", "Comp:\\\\a_.tif") + CompSaverText("default", "Comp:\\\\d_.tif") +
             CompSaverText("thumb", "Comp:\\\\t_.tif"),
         {{"default", "d_#.tif", 4}, {"a", "a_#.tif", 4}, {"thumb", "t_#.tif", 4}}},
        {"marked pattern stays",
         CompSaverText("Saver1", "Comp:\\\\out_####.tif"),
         {{"Saver1", "out_####.tif", 4}}},
        {"frame digits counted",
         CompSaverText("Saver1", "Comp:/renders//shot_012.exr"),
         {{"Saver1", "renders\\shot_#.exr", 3}}},
        {"movie", CompSaverText("Saver1", "Comp:\\\\render.mov"), {{"Saver1", "render.mov", 0}}},
        {"absolute path",
         CompSaverText("Saver1", "\\\\net\\\\out_0001.dpx"),
         {{"Saver1", "\\net\\out_#.dpx", 4}}},
        {"start frame and pass-through",
         CompSaverText("Saver1", "Comp:\\\\o_.tif", "\t\t\tPassThrough = true,\n",
                       "\t\t\t\tSequenceStartFrame = Input { Value = 1001, },\n"),
         {{"Saver1", "o_#.tif", 4, 1001, true}}},
        {"braces and brackets in strings",
         CompSaverText("Saver1", "Comp:\\\\{x}\\\\o_.tif",
                       "\t\t\tNote = [==[ } ]] } ]==],\n\t\t\tQ = '}\\'}',\n"),
         {{"Saver1", "{x}\\o_#.tif", 4}}},
        {"no file name",
         CompSaverText("Saver1", "x") + "\t\tSaver2 = Saver { Inputs = { }, },\n",
         {{"Saver1", "x", 4}}},
        {"unbalanced Saver skipped",
         CompSaverText("Saver1", "Comp:\\\\o_.tif") + "\t\tSaver2 = Saver {\n\t\t\tInputs = {\n",
         {{"Saver1", "o_#.tif", 4}}},
        {"unterminated string", "\t\tSaver1 = Saver { Inputs = { Clip = \"}}}}", {}},
        // Malformed comps: Savers left open around and before well-formed ones, stray braces,
        // strings that never end (each Saver after one is read afresh), and a name longer than
        // the field.
        {"Savers inside one left open",
         "\t\tSaver0 = Saver {\n\t\t\tInputs = {\n\t\t\t\tMore = {\n" +
             CompSaverText("Saver1", "Comp:\\\\a_.tif") + CompSaverText("Saver2", "Comp:\\\\b_.tif"),
         {{"Saver1", "a_#.tif", 4}, {"Saver2", "b_#.tif", 4}}},
        {"thousands left open after one",
         CompSaverText("Saver1", "Comp:\\\\a_.tif") +
             [] {
                 // CompText adds only two closing braces after these 5000 openings. They close the
                 // innermost two, which have no clip to list, and the rest stay open to the end of
                 // the text, so Saver1 remains the only result.
                 std::string open;
                 for (int n = 0; n < 5000; ++n)
                     open += "x = Saver {\n";
                 return open;
             }(),
         {{"Saver1", "a_#.tif", 4}}},
        {"closing braces before",
         "\t\t}}}},\n" + CompSaverText("Saver1", "Comp:\\\\a_.tif"),
         {{"Saver1", "a_#.tif", 4}}},
        {"a Saver inside a Saver is part of it",
         CompSaverText("Outer", "Comp:\\\\o_.tif", "\t\t\tInner = Saver { Inputs = { }, },\n"),
         {{"Outer", "o_#.tif", 4}}},
        {"long string never closed",
         CompSaverText("Saver1", "Comp:\\\\a_.tif") + "\t\tSaver2 = Saver { Note = [==[ } ]] },\n" +
             CompSaverText("Saver3", "Comp:\\\\c_.tif"),
         {{"Saver1", "a_#.tif", 4}, {"Saver3", "c_#.tif", 4}}},
        {"strings never closed, many",
         CompSaverText("Saver1", "Comp:\\\\a_.tif") +
             [] {
                 // No closing brackets follow anywhere, so each of the 3000 strings runs to the
                 // end of the text and takes its Saver's closing brace with it. Saver1, which ends
                 // before them, must still be found.
                 std::string open;
                 for (int n = 0; n < 3000; ++n)
                     open += "x = Saver { Note = [[\n";
                 return open;
             }(),
         {{"Saver1", "a_#.tif", 4}}},
        {"a name longer than the field",
         CompSaverText(std::string(300, 'n'), "Comp:\\\\a_.tif"),
         {{std::string(255, 'n'), "a_#.tif", 4}}},
        {"not a table value", "\t\tSaver1 = Saver { Inputs = 5 },\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The ranges are the same valid ones in each row, which leaves the Savers as the only
        // reason for a different result.
        const std::string path = Write(CompText(kRanges, c.tools));
        CompSaverList savers;
        // This leftover entry must be gone after the call. If the reader appended to the list, the
        // size check below would be off by one in each row.
        savers.push_back(std::make_unique<CompSaver>()); // emptied first
        CompRange render, global;
        EXPECT_EQ(ReadCompRanges(path.c_str(), &render, &global, &savers), !c.savers.empty());
        // This has to be an assertion that ends the test, because the loop below indexes the
        // expected Savers by the position in the list that was read.
        ASSERT_EQ(savers.size(), c.savers.size());
        for (size_t i = 0; i < savers.size(); ++i) {
            const Expected& want = c.savers[i];
            // Only names under "Comp:" are placed below the comp folder. The bare name "x" comes
            // back unchanged, unlike a relative chat path, which is placed there.
            const std::string pattern =
                want.pattern[0] == '\\' || want.pattern == "x" ? want.pattern : Folder() + want.pattern;
            EXPECT_EQ(savers[i]->name, want.name);
            EXPECT_EQ(savers[i]->pattern, pattern);
            EXPECT_EQ(savers[i]->digits, want.digits);
            EXPECT_EQ(savers[i]->startFrame, want.start);
            EXPECT_EQ(savers[i]->passThrough, want.passThrough);
        }
    }
    // A copy keeps digits, pattern and name only.
    CompSaver saver;
    saver.digits = 3;
    saver.pattern = "p#.tif";
    saver.name = "n";
    saver.startFrame = 5;
    saver.passThrough = true;
    // The start frame and the pass-through flag fall back to their defaults, 0 and false. Code
    // that scans files through a copy therefore gets unshifted frame numbers unless it sets
    // startFrame again.
    const CompSaver copy(saver);
    EXPECT_EQ(copy.digits, 3);
    EXPECT_EQ(copy.pattern, "p#.tif");
    EXPECT_EQ(copy.name, "n");
    EXPECT_EQ(copy.startFrame, 0);
    EXPECT_FALSE(copy.passThrough);
}

// A chat path is resolved against the comp's own folder, with or without the "Comp:" prefix, and
// the prefix is matched in any case. A path that ends in a separator or a colon has no file name
// and gives no result.
TEST_F(CompFilesTest, ChatPath) {
    struct Case {
        const char* what;
        std::string chat;
        std::optional<std::string> want; // below the comp folder unless it starts with a separator
    };
    // Two levels of escaping apply. In the absolute row the comp holds \\shows\\\\a\\chat.txt, its
    // string value is \shows\\a\chat.txt, and folding the doubled separator gives
    // \shows\a\chat.txt.
    const Case cases[] = {
        {"relative", "chat\\\\shot.txt", "chat\\shot.txt"},
        {"comp prefix", "comp:\\\\chat\\\\log.txt", "chat\\log.txt"},
        {"absolute, doubled separators folded", "\\\\shows\\\\\\\\a\\\\chat.txt", "\\shows\\a\\chat.txt"},
        {"ends in a backslash", "chat\\\\", std::nullopt},
        {"ends in a colon", "Projects:", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Passing an empty text would drop the key, so this row closes the quote and joins two
        // empty strings, which puts "" .. "" after ChatPath. The key is then present without a
        // usable path.
        const std::string path = Write(CompText(kRanges, "", c.chat.empty() ? "\" .. \"" : c.chat));
        testing::internal::CaptureStdout();
        const std::optional<std::string> got = ReadCompChatPath(path.c_str());
        const std::string console = testing::internal::GetCapturedStdout();
        // Ending the test on a mismatch protects the dereference of got below. The message shows
        // the path that was found where none was wanted.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << (got ? *got : "");
        if (c.want) {
            EXPECT_EQ(*got, (*c.want)[0] == '\\' ? *c.want : Folder() + *c.want);
            EXPECT_NE(console.find("    chatpath: '"), std::string::npos);
        }
    }
    // No "ChatPath", a comp that does not parse, no file: none.
    EXPECT_FALSE(ReadCompChatPath(Write(CompText(kRanges, "")).c_str()));
    // The key is there, but the text ends before its value and before the closing brace, so
    // finding the word ChatPath is not enough.
    EXPECT_FALSE(ReadCompChatPath(Write("Composition { ChatPath = ").c_str()));
    EXPECT_FALSE(ReadCompChatPath((folder / "none.comp").c_str()));
}

// The active project's maps apply, with "Comp:" added for the one call.
class CompFilesHost : public PathMapHost {
public:
    // There is no project object in this test. The map still applies, because BuildMapTable below
    // fills its table without looking at the project.
    PlxProject* CurrentProject() override { return nullptr; }
    void BuildMapTable(PlxProject*, ScriptVal& table) override {
        table = ScriptVal(SVT_Table);
        table["Shows:"] = "\\shows\\";
    }
};

// The second argument of MapProjectPathWith is what "Comp:" stands for during that call, next to
// the host's own entries. The prefix is replaced by its target: "Shows:a\b.txt" becomes "\shows\"
// followed by "a\b.txt".
TEST_F(CompFilesTest, MapsOfTheActiveProjectAndTheComp) {
    CompFilesHost host;
    // The registered host lives on this test's stack, so it must be unregistered before the
    // function returns, or later path mapping would use a dead object.
    SetPathMapHost(&host);
    EXPECT_EQ(MapProjectPathWith("Shows:a\\b.txt", "\\comps\\"), "\\shows\\a\\b.txt");
    EXPECT_EQ(MapProjectPathWith("COMP:x.txt", "\\comps\\"), "\\comps\\x.txt");
    const std::string path = Write(CompText(kRanges, "", "Comp:\\\\chat.txt"));
    testing::internal::CaptureStdout();
    const std::optional<std::string> chat = ReadCompChatPath(path.c_str());
    testing::internal::GetCapturedStdout();
    // This comes before the assertion on the result, since a failed assertion leaves the function
    // at once and would skip it.
    SetPathMapHost(nullptr);
    ASSERT_TRUE(chat.has_value());
    EXPECT_EQ(*chat, Folder() + "chat.txt");
}

// No files are created for this test: the list is computed from the pattern, the digits and the
// range, whether or not the frames exist. Both ends count, so 10 to 50 gives 50 - 10 + 1 = 41
// entries.
TEST_F(CompFilesTest, ScanFiles) {
    CompSaver saver;
    saver.pattern = "/renders/out_#.tif";
    std::unique_ptr<SequenceList> list = saver.ScanFiles(10, 50);
    ASSERT_EQ(list->GetCount(), 1);
    FileSequence* sequence = list->First();
    EXPECT_EQ(sequence->GetCount(), 41);
    EXPECT_EQ(sequence->GetFrame(0), 10);
    EXPECT_EQ(sequence->GetFrame(40), 50);
    EXPECT_STREQ(sequence->Seek(0), "out_0010.tif");

    // The start frame shifts the range; the digit count sets the width.
    saver.startFrame = 1000;
    // Frame 0 plus the start frame 1000 is 1000, padded to six digits as 001000. The range 0 to 2
    // still has three entries, as the shift moves both ends.
    saver.digits = 6;
    list = saver.ScanFiles(0, 2);
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_STREQ(list->First()->Seek(0), "out_001000.tif");
    EXPECT_EQ(list->First()->GetCount(), 3);

    // A movie lists its file alone; an empty range lists nothing.
    CompSaver movie;
    // With 0 digits the pattern is the file name itself, so the hundred frames asked for below
    // collapse into one entry.
    movie.digits = 0;
    movie.pattern = "/renders/out.mov";
    list = movie.ScanFiles(0, 99);
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->First()->GetCount(), 1);
    // A last frame before the first yields a list object without sequences, not a null pointer, so
    // callers can ask for its count directly.
    EXPECT_EQ(saver.ScanFiles(5, 4)->GetCount(), 0);
}

// ---- What a hostile comp cannot do ----

TEST_F(CompFilesTest, AComp200MiBLargeIsNotRead) {
    const std::string path = folder / "big.comp";
    {
        // The inner scope closes the stream, so the text is written out before the file is
        // resized.
        std::ofstream out(path, std::ios::binary);
        out << CompText(kRanges, CompSaverText("Saver1", "Comp:\\\\o_.tif"));
    }
    // Growing the file fills it with zero bytes up to 200 * 1048576 = 209715200. The head still
    // holds a complete comp, so reading it would have filled the range and the Saver list checked
    // below.
    std::filesystem::resize_file(path, uint64_t{200} << 20);
    CompRange render{-1, -1}, global{-1, -1};
    CompSaverList savers;
    EXPECT_FALSE(ReadCompRanges(path.c_str(), &render, &global, &savers));
    EXPECT_EQ(render.first, -1);
    EXPECT_TRUE(savers.empty());
    EXPECT_FALSE(ReadCompChatPath(path.c_str()));
}

TEST_F(CompFilesTest, AHugeRenderRangeListsAtMostTheBound) {
    const std::string path =
        Write(CompText("\tRenderRange = { 0, 2000000000, },\n", CompSaverText("Saver1", "Comp:\\\\o_.tif")));
    CompRange render, global;
    CompSaverList savers;
    // The assertion guards savers[0] below: a true result with a list passed means that it holds
    // at least one Saver.
    ASSERT_TRUE(ReadCompRanges(path.c_str(), &render, &global, &savers));
    // The reader hands on the full range, since two billion fits a 32-bit frame number. The bound
    // takes effect later, in ScanFiles.
    EXPECT_EQ(render.last, 2000000000);
    // The capture starts after the comp was read, so only warnings from the listing are counted.
    testing::internal::CaptureStdout();
    std::unique_ptr<SequenceList> list = savers[0]->ScanFiles(render.first, render.last);
    const std::string console = testing::internal::GetCapturedStdout();
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->First()->GetCount(), FileSequence::kMaxFilledRange);
    size_t warnings = 0;
    // Searching on from one past each hit counts all occurrences. Exactly one is wanted: the cut
    // is reported once for the whole listing, not once per frame.
    for (size_t at = console.find("WARNING: "); at != std::string::npos;
         at = console.find("WARNING: ", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 1u) << console;
}

// File names and chat paths must be taken as data. Each Filename here is a call that would have to
// be executed to give a string, so the Saver has to be refused instead.
TEST_F(CompFilesTest, ASaverCannotLoopOrReadFiles) {
    const std::string loop = "\t\tSaver1 = Saver { Inputs = { Clip = Input { Value = Clip { Filename = "
                             "(function() while true do end end)() } } } },\n";
    const std::string read = "\t\tSaver2 = Saver { Inputs = { Clip = Input { Value = Clip { Filename = "
                             "dofile(\"/etc/passwd\") } } } },\n";
    const std::string open = "\t\tSaver3 = Saver { Inputs = { Clip = Input { Value = Clip { Filename = "
                             "io.open(\"/etc/passwd\"):read(\"*a\") } } } },\n";
    for (const std::string& tool : {loop, read, open}) {
        SCOPED_TRACE(tool);
        // The chat text closes its own quote, joins an endless loop to it and reopens the quote,
        // so the comp stays well-formed while ChatPath is no longer a plain string.
        const std::string path =
            Write(CompText(kRanges, tool, "x\" .. (function() while true do end end)() .. \""));
        CompRange render, global;
        CompSaverList savers;
        // The limit covers both readers together. It catches slow refusals; a loop that really ran
        // would never come back to this check.
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_FALSE(ReadCompRanges(path.c_str(), &render, &global, &savers));
        EXPECT_FALSE(ReadCompChatPath(path.c_str()));
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
        EXPECT_TRUE(savers.empty());
    }
}

// ---- Damaged comps ----

MutationBytes CompFilesBytes(const std::string& text) {
    return MutationBytes(text.begin(), text.end());
}

// Runs all the readers on one damaged comp and checks only what must hold for any input, as the
// values themselves are unpredictable. Its assertions return from this function alone, so a caller
// that loops has to look for the failure itself.
void CompFilesReadAll(const std::string& path) {
    // The ranges start out valid because a damaged comp may leave them unset, and ScanFiles below
    // runs with whatever they then hold.
    CompRange render{0, 100}, global{0, 100};
    CompSaverList savers;
    {
        // Output is silenced only within this scope. The assertions follow after it, so their
        // messages can be seen.
        QuietStdout quiet;
        ReadCompRanges(path.c_str(), &render, &global, &savers);
        ReadCompChatPath(path.c_str());
        for (const std::unique_ptr<CompSaver>& saver : savers) {
            std::unique_ptr<SequenceList> list = saver->ScanFiles(render.first, render.last);
            for (FileSequence* sequence = list->First(); sequence; sequence = list->Next())
                if (sequence->GetCount() > FileSequence::kMaxFilledRange) std::abort();
        }
    }
    for (const std::unique_ptr<CompSaver>& saver : savers) {
        // The limit of 255 is the one seen in the Savers test, where a name of 300 characters is
        // cut to that length.
        ASSERT_LE(saver->name.size(), 255u);
        ASSERT_GE(saver->digits, 0);
    }
}

TEST_F(CompFilesTest, DamagedCompsAreHarmless) {
    // The seeds differ in form so that mutations reach different branches: the first has a start
    // frame, a movie and a relative chat path, the second a range without trailing comma, a marked
    // pattern and a long bracket string.
    const std::vector<std::string> seeds = {
        CompText(kRanges,
                 CompSaverText("Saver1", "Comp:\\\\saver\\\\out_.tif", "\t\t\tPassThrough = false,\n",
                               "\t\t\t\tSequenceStartFrame = Input { Value = 3, },\n") +
                     CompSaverText("thumb", "Comp:\\\\render.mov"),
                 "chat\\\\shot.txt"),
        CompText("\tRenderRange = { 10, 50 },\n",
                 CompSaverText("Saver1", "Comp:\\\\a_####.dpx", "\t\t\tNote = [[ { ]],\n"),
                 "Comp:\\\\chat.txt"),
    };
    std::vector<MutationBytes> fixtures;
    for (const std::string& seed : seeds)
        fixtures.push_back(CompFilesBytes(seed));
    const std::string path = folder / "mutant.comp";
    MutationLoopOptions options;
    options.name = "comp files";
    options.count = 400;
    // The same file is rewritten for each mutant, so the loop must stay sequential.
    RunMutationLoop(options, fixtures, [&](const MutationBytes& mutant) {
        ASSERT_TRUE(WriteMutantFile(path, mutant));
        CompFilesReadAll(path);
    });
    // Structural characters put at every place of the seeds.
    for (size_t s = 0; s < seeds.size(); ++s) {
        for (const char* insert : {"{", "}", "\"", "[", "'"}) {
            // Positions are three bytes apart to limit the number of runs. The end of the text is
            // included when its length is a multiple of three.
            for (size_t at = 0; at <= seeds[s].size(); at += 3) {
                // Each variant starts from the untouched seed, so a text has exactly one inserted
                // character and a failure can be traced to it.
                std::string text = seeds[s];
                text.insert(at, insert);
                ASSERT_TRUE(WriteMutantFile(path, text));
                CompFilesReadAll(path);
                // An assertion inside CompFilesReadAll does not stop this loop, so it is looked up
                // here, where the seed, the character and the place are known.
                ASSERT_FALSE(HasFatalFailure()) << "seed " << s << ", '" << insert << "' at " << at;
            }
        }
    }
}

} // namespace
