// The cut view's comp commands on a real pane over the model: "Make a Comp..." with the scripted
// file requester, "Save Increment..." over comps written by the test, each run as Lua through the
// application with undo and echo, and what a read-only project or a failed write leaves.
#include "views/cut/tests/CutViewFixture.h"

#include "farm/CompFiles.h"
#include "graph/LoaderRef.h"
#include "platform/dialogs/Requester.h"
#include "project/EditHistory.h"
#include "project/ProjectOperations.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// A native path in the program's internal form.
std::string Internal(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}
// The same inside a Lua string literal.
std::string Quoted(const std::string& path) {
    // Internal runs first, so a path such as /tmp/q.comp becomes \tmp\q.comp and then
    // \\tmp\\q.comp in the literal. Only backslashes are escaped, so the paths given here must
    // hold no quote character.
    std::string out;
    for (char c : Internal(path))
        out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
}

// A file that cannot be opened reads as an empty string, so a search in its text then fails at the
// caller's expectation and not here.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Puts a scripted requester and a noting Lua runner between the cut view and the application. The
// tests then check three things for each command: what was asked, which script text was run, and
// what the model or the disk holds afterwards.
class CutCompTest : public CutViewFixture {
public:
    void SetUp() override {
        CutViewFixture::SetUp();
        if (HasFatalFailure()) return;
        project->ReadOnly = 0;
        app.projectLocking = true;
        // The tests count undo records, so the history must be empty before a command runs.
        TruncateUndoHistory(0);
        SetRequester(&requester);
        // The application's own runner has to be kept before its slot is overwritten, because
        // TearDown puts it back from here.
        runner.real = app.languages[0]->runner;
        app.languages[0]->runner = &runner;
    }
    void TearDown() override {
        TruncateUndoHistory(0);
        // The requester is a member of this object, so the registered pointer must be dropped
        // before the object is destroyed.
        SetRequester(nullptr);
        // SetUp can return early, before the runner was swapped. Then real is still null, and
        // restoring it would wipe out the application's runner.
        if (runner.real) app.languages[0]->runner = runner.real;
        CutViewFixture::TearDown();
    }
    // "Make a Comp..." on version 0 of the clip, answered with the path (empty: cancelled); what
    // it printed.
    std::string MakeComp(int32_t clip, const std::string& path) {
        // The answer is set before the command, since the requester is asked while
        // ConvertClipToComp runs.
        path.empty() ? requester.Cancel() : requester.Answer(path);
        testing::internal::CaptureStdout();
        cut->ConvertClipToComp(track, clip, -1, dynamic_cast<Thumb_Render*>(cut->GridItem(clip, 0)));
        return testing::internal::GetCapturedStdout();
    }
    // Works on the grid's card for version 0, not on the model. After a version was inserted, call
    // Rebuild first so that the card is the new version's. Returns what the command printed.
    std::string Increment(int32_t clip) {
        testing::internal::CaptureStdout();
        cut->NewCompVersion(cut->GridItem(clip, 0), clip);
        return testing::internal::GetCapturedStdout();
    }
    void Undo() {
        testing::internal::CaptureStdout();
        ProjectOps().Undo();
        testing::internal::GetCapturedStdout();
    }
    // Reads the track's clip directly, so it sees an inserted version without a Rebuild of the
    // grid.
    _Loader* VersionLoader(int32_t clip, int32_t version) {
        return GetItemLoader(ClipGetVersionItem(TrackClipAt(track, clip), version));
    }
    ScriptedRequester requester;
    NotedLuaRunner runner;
};

TEST(CutCompNames, SuggestedNamesAndNextNumbers) {
    // The expected name is what follows the last separator (backslash, slash or colon) up to the
    // first dot, so plate.take2.mov gives plate. When nothing is left, as with a bare folder or
    // .hidden, it is saveme.
    struct {
        const char* media;
        const char* suggested;
    } suggestions[] = {
        {"C:\\shots\\shot_0100.dpx", "shot_0100"},
        {"/plates/plate.take2.mov", "plate"},
        {"Media:take.0001.exr", "take"},
        {"C:\\shots\\", "saveme"},
        {".hidden", "saveme"},
    };
    for (const auto& c : suggestions)
        EXPECT_EQ(CutView::CompSuggestedName(c.media), c.suggested) << c.media;

    // The expected number is the one before .comp plus 1 plus tries, padded to two digits: shot07
    // with one try gives 7 + 1 + 1 = 09, and shot without a number counts as 0 and gives 01. The
    // largest number is 99999999. A path that is not a comp is refused without tooHigh, which sets
    // it apart from a number that has run out.
    struct {
        const char* path;
        int32_t tries;
        bool named;
        bool tooHigh;
        const char* next;
    } numbers[] = {
        {"C:\\comps\\shot.comp", 0, true, false, "C:\\comps\\shot01.comp"},
        {"C:\\comps\\shot07.comp", 0, true, false, "C:\\comps\\shot08.comp"},
        {"C:\\comps\\shot07.comp", 1, true, false, "C:\\comps\\shot09.comp"},
        {"C:\\comps\\shot99.COMP", 0, true, false, "C:\\comps\\shot100.comp"},
        {"C:\\comps\\v99999998.comp", 0, true, false, "C:\\comps\\v99999999.comp"},
        // A number that would overflow reading it, or pass the largest, stops.
        {"C:\\comps\\v99999999.comp", 0, false, true, ""},
        {"C:\\comps\\v2147483647.comp", 0, false, true, ""},
        {"C:\\comps\\v99999999999999999999999.comp", 0, false, true, ""},
        {"C:\\comps\\plate.nk", 0, false, false, ""},
    };
    for (const auto& c : numbers) {
        std::string next;
        bool tooHigh = false;
        EXPECT_EQ(CutView::NextCompName(c.path, c.tries, next, &tooHigh), c.named) << c.path;
        EXPECT_EQ(tooHigh, c.tooHigh) << c.path;
        // On a refusal the content of next is not checked; the empty strings in those rows are
        // only fillers.
        if (c.named) {
            EXPECT_EQ(next, c.next) << c.path;
        }
    }
}

TEST_F(CutCompTest, MakeACompWritesItAndInsertsItAsVersionZeroInOneStep) {
    Build({1, 1});
    Show();
    // Taken before the command, while version 0 is still the source media; the written comp must
    // carry this name as its reference.
    const std::string source = cut->GridItem(1, 0)->Name();
    const std::string comp = temp / "comps/shot.comp";
    std::filesystem::create_directories(temp / "comps");

    // A cancelled requester does nothing; it was asked with the media's name under "Projects:".
    const std::string cancelled = MakeComp(1, "");
    // Fatal, because the next line indexes the first request.
    ASSERT_EQ(requester.requests.size(), 1u);
    EXPECT_NE(requester.requests[0].name.find("c1v0.comp"), std::string::npos) << requester.requests[0].name;
    EXPECT_EQ(ClipVersionCount(TrackClipAt(track, 1)), 1);
    EXPECT_TRUE(runner.texts.empty());
    EXPECT_NE(cancelled.find("convert to comp\n"), std::string::npos);

    const std::string console = MakeComp(1, comp);
    EXPECT_NE(console.find("Saving comp as '" + Internal(comp) + "'\n"), std::string::npos) << console;
    EXPECT_TRUE(std::filesystem::is_directory(temp / "comps/saver"));
    ASSERT_EQ(runner.texts.size(), 1u);
    // The new comp goes in at index 0, which moves the source media to version 1. The path is
    // expected with doubled backslashes, as it stands inside the Lua literal.
    EXPECT_EQ(runner.texts[0], "proj = App():Project( \"Proj\" )\nitem = proj:DropFiles( \"" + Quoted(comp) +
                                   "\" )\nsub = proj:SubGet()\ntrack = sub:TrackGet()\n"
                                   "clip = track:ClipGet( 1 )\nclip:VersionInsert( item, 0 )\n");
    ASSERT_EQ(ClipVersionCount(TrackClipAt(track, 1)), 2);
    _Loader* made = VersionLoader(1, 0);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->refs.size(), 1u);
    EXPECT_NE(made->refs[0]->file.find("shot.comp"), std::string::npos);
    const std::string written = ReadFile(comp);
    EXPECT_NE(written.find("ReferenceName = \"" + source + "\""), std::string::npos) << written;
    EXPECT_NE(written.find("c1v0."), std::string::npos) << "the comp loads the version's media";
    // The script both drops a file and inserts a version, yet leaves one record, so the single
    // Undo below takes the clip back to one version.
    ASSERT_EQ(UndoRecords().size(), 1u);

    Undo();
    EXPECT_EQ(ClipVersionCount(TrackClipAt(track, 1)), 1);
}

TEST_F(CutCompTest, AProjectNameWithAQuoteIsOneLuaString) {
    Build({1});
    Show();
    project->Name = "Pro\"j\\x";
    MakeComp(0, temp / "q.comp");
    ASSERT_EQ(runner.texts.size(), 1u);
    // rfind from position 0 can only match at the start, so this tests the first line of the
    // script. The name Pro"j\x must have both its quote and its backslash escaped.
    EXPECT_EQ(runner.texts[0].rfind("proj = App():Project( \"Pro\\\"j\\\\x\" )\n", 0), 0u) << runner.texts[0];
    EXPECT_EQ(ClipVersionCount(TrackClipAt(track, 0)), 2) << "the project was found by its name";
}

TEST_F(CutCompTest, SaveIncrementMovesEveryReferenceOnTogether) {
    Build({1});
    Show();
    const std::string shot = temp / "shot07.comp";
    MakeComp(0, shot);
    ASSERT_EQ(ClipVersionCount(TrackClipAt(track, 0)), 2);
    // A second reference, whose next name is taken: both go one number further.
    const std::string other = temp / "other03.comp";
    std::filesystem::copy_file(shot, other);
    temp.Write("other04.comp", "taken");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(app.RunScript(
        1,
        ("proj = App():Project()\nitem = proj:SubGet():TrackGet():ClipGet( 0 ):VersionGet( 0 )\n"
         "item:RefFilename( \"" +
         other + "\" )\n")
            .c_str(),
        false, false));
    testing::internal::GetCapturedStdout();
    Rebuild();
    ASSERT_EQ(VersionLoader(0, 0)->refs.size(), 2u);
    // Drops the script and the undo record left by the setup, so that the counts below belong to
    // the increment alone.
    runner.texts.clear();
    TruncateUndoHistory(0);

    // The first try gives shot08 and other04. As other04 exists, both move on to the second try,
    // shot09 and other05, and shot08 stays unused although it was free.
    const std::string console = Increment(0);
    EXPECT_NE(console.find("comp '" + Internal(shot) + "'\n"), std::string::npos) << console;
    EXPECT_NE(console.find("new '" + (temp / "other05.comp") + "'\n"), std::string::npos) << console;
    EXPECT_TRUE(std::filesystem::exists(temp / "shot09.comp"));
    EXPECT_TRUE(std::filesystem::exists(temp / "other05.comp"));
    EXPECT_FALSE(std::filesystem::exists(temp / "shot08.comp"));
    EXPECT_EQ(ReadFile(temp / "other04.comp"), "taken");
    EXPECT_TRUE(std::filesystem::is_directory(temp / "saver01")) << "the copies render into saver01";
    EXPECT_NE(ReadFile(temp / "shot09.comp").find("saver01"), std::string::npos);
    ASSERT_EQ(runner.texts.size(), 1u);
    // The first reference is dropped as a new item and the second is added to it by RefFilename.
    // The second path keeps the forward slashes it was given above, so it is compared without
    // Quoted.
    EXPECT_EQ(runner.texts[0], "proj = App():Project()\nitem = proj:DropSequence( \"" +
                                   Quoted(temp / "shot09.comp") + "\" )\nitem:RefFilename( \"" +
                                   (temp / "other05.comp") +
                                   "\" )\nsub = proj:SubGet( \"Reel\" )\ntrack = sub:TrackGet( \"Main\" )\n"
                                   "clip = track:ClipGet( 0 )\nclip:VersionInsert( item, 0 )\n");
    ASSERT_EQ(ClipVersionCount(TrackClipAt(track, 0)), 3);
    EXPECT_EQ(UndoRecords().size(), 1u);

    // The next increment of the new version goes to 10 and saver02.
    Rebuild();
    // Both next names are free this time, so no number is skipped. The saver folder counts on from
    // saver01, independently of the comps' numbers.
    Increment(0);
    EXPECT_TRUE(std::filesystem::exists(temp / "shot10.comp"));
    EXPECT_TRUE(std::filesystem::is_directory(temp / "saver02"));
}

TEST_F(CutCompTest, AReadOnlyProjectChangesNothing) {
    Build({1});
    Show();
    // Made while the project can still be written, so that Increment below has a comp version to
    // act on; otherwise its doing nothing would prove little.
    MakeComp(0, temp / "ro.comp");
    Rebuild();
    runner.texts.clear();
    requester.requests.clear();
    project->ReadOnly = 1;
    MakeComp(0, temp / "never.comp");
    Increment(0);
    EXPECT_TRUE(requester.requests.empty()) << "no requester for a read-only project";
    EXPECT_FALSE(std::filesystem::exists(temp / "never.comp"));
    // The name an increment of ro.comp would get, as a name without a number goes to 01.
    EXPECT_FALSE(std::filesystem::exists(temp / "ro01.comp"));
    EXPECT_TRUE(runner.texts.empty());
    EXPECT_EQ(ClipVersionCount(TrackClipAt(track, 0)), 2);
}

TEST_F(CutCompTest, AFailedWriteOrCopyIsReportedAndInsertsNothing) {
    Build({1});
    Show();
    // The comp's folder is a file: neither the folder nor the comp can be made.
    temp.Write("blocked", "a file");
    std::string console = MakeComp(0, temp / "blocked/x.comp");
    EXPECT_NE(console.find("ERROR: "), std::string::npos) << console;
    // The script runs only after the comp was written, so a failed write leaves the clip
    // untouched.
    EXPECT_TRUE(runner.texts.empty());
    EXPECT_EQ(ClipVersionCount(TrackClipAt(track, 0)), 1);

    // The comp behind the item is gone: its copy fails.
    MakeComp(0, temp / "gone.comp");
    ASSERT_EQ(ClipVersionCount(TrackClipAt(track, 0)), 2);
    Rebuild();
    runner.texts.clear();
    // Removed only after the version was inserted and the grid rebuilt: the item still refers to
    // the comp, and it is the copying that fails.
    std::filesystem::remove(temp / "gone.comp");
    console = Increment(0);
    EXPECT_NE(console.find("ERROR: "), std::string::npos) << console;
    EXPECT_TRUE(runner.texts.empty());
    EXPECT_EQ(ClipVersionCount(TrackClipAt(track, 0)), 2);
}

} // namespace
