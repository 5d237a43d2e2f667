// The cut view's selection and clipboard on a real pane over the model: how pending slots merge
// into the selection, validation, the copied Lua text and the Loader tools on the desktop's
// clipboard (read back with xclip), paste and delete run through the application's Lua with undo,
// and the defragmentation of the selection's media with a recording defragmenter.
#include "views/cut/tests/CutViewFixture.h"

#include "farm/CompWriters.h"
#include "graph/LoaderRef.h"
#include "engine/RenderSystem.h"
#include "media/cache/base/FileCache.h"
#include "media/movies/VideoStream.h"
#include "media/movies/tests/MovieFixtures.h"
#include "project/EditHistory.h"
#include "project/EditScripts.h"
#include "project/document/tests/ModelDumpTestSupport.h"
#include "project/ProjectOperations.h"
#include "script/testing/WaitPumping.h"
#include "script/util/UtilOps.h"
#include "scripting/events/EventDispatcher.h"

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using Slots = std::vector<std::pair<int32_t, int32_t>>;

// The committed text (PLX_UPDATE_GOLDEN=1 writes the actual one in its place first).
std::string Golden(const std::string& name, const std::string& actual) {
    const std::string path = std::string(PLX_GOLDEN_DIR) + "/" + name;
    // The temporary stream closes at the end of this statement, so the new text is on disk before
    // it is read back below. Just setting the variable is enough; its value is not looked at.
    if (std::getenv("PLX_UPDATE_GOLDEN")) std::ofstream(path, std::ios::binary) << actual;
    // A file that cannot be opened yields an empty string rather than an error, so the caller's
    // comparison fails against any text that is not empty.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again: doubling backslashes turns a\b into a\\b and stops there. An empty search
// text would match everywhere, hence the check.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = 0; !from.empty() && (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

// RecordDefrag is a plain function with no object to write to, so the patterns land here. They
// outlive a test, which is why the list is cleared before use.
std::vector<std::string> s_Defragged;
// Takes the place of DefragSeq: notes the pattern, touches no file, and reports progress once with
// a message and once with null, so that a test can tell how the view prints each.
int RecordDefrag(const char* pattern, DefragProgress progress, void* data) {
    s_Defragged.push_back(pattern);
    progress(0.5f, "half", data);
    progress(1.0f, nullptr, data);
    return 0;
}

// Gives each test a writable project, an empty undo history, and a runner placed in front of the
// application's Lua runner. The scripts still run against the model, and their texts can be read
// from runner.texts afterwards.
class CutSelectionTest : public CutViewFixture {
public:
    void SetUp() override {
        CutViewFixture::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this check the
        // lines below would go on with a half-built fixture.
        if (HasFatalFailure()) return;
        project->ReadOnly = 0;
        app.projectLocking = true;
        TruncateUndoHistory(0);
        // The application's runner has to be saved before the next line overwrites the pointer;
        // TearDown puts it back from here.
        runner.real = app.languages[0]->runner;
        app.languages[0]->runner = &runner;
    }
    void TearDown() override {
        TruncateUndoHistory(0);
        // real is still null when SetUp gave up early, and then the language's runner was never
        // exchanged. Otherwise it must go back, since the replacement is a member that dies with
        // this fixture.
        if (runner.real) app.languages[0]->runner = runner.real;
        // The hook is static and would carry a test's replacement into the next one.
        CutView::DefragFunction = DefragSeq;
        CutViewFixture::TearDown();
        // The movie readers go with the test, not at the process's exit, where the movie layer's
        // reader interface may already be gone.
        CloseIdleMovies();
    }
    // Replaces the selection by way of the pending list. The clear matters for an empty argument:
    // a commit with nothing pending leaves the old selection standing.
    void Select(const Slots& slots) {
        cut->ClearSelection();
        for (const auto& [clip, version] : slots)
            cut->AddToSelection(clip, version);
        cut->CommitSelection(0);
    }
    // The text of the first entry, or an empty string when there is no entry or it is null.
    std::string CopyBuffer() {
        return project->CopyBuffer.empty() || !project->CopyBuffer[0] ? std::string()
                                                                      : project->CopyBuffer[0]->Text();
    }
    // The temporary folder's name in every form the generated texts write it.
    std::string Normalised(std::string text) {
        std::string back = temp.Path();
        ReplaceAll(back, "/", "\\");
        std::string doubled = back;
        ReplaceAll(doubled, "\\", "\\\\");
        // The doubled form goes first. With a one-level folder, \\tmp contains \tmp, and replacing
        // the single form first would leave a stray backslash.
        ReplaceAll(text, doubled, "<temp>");
        ReplaceAll(text, back, "<temp>");
        ReplaceAll(text, temp.Path(), "<temp>");
        // The items' creation stamps say when and by whom the test ran.
        for (size_t at = 0; (at = text.find(":CreationInfo( ", at)) != std::string::npos;) {
            // 15 is the length of the searched text, so the call itself stays and the next search
            // starts behind it.
            at += 15;
            // Only what stands before the closing " )" at the line's end is exchanged. If that
            // ending were absent, the whole rest of the text would go.
            text.replace(at, text.find(" )\n", at) - at, "<stamp>");
        }
        return text;
    }
    // GoogleTest allows one stdout capture at a time, so this must not be called while a test is
    // capturing.
    void Undo() {
        testing::internal::CaptureStdout();
        ProjectOps().Undo();
        testing::internal::GetCapturedStdout();
    }
    void SetMediaIn(int32_t clip, int32_t version, float value) {
        NodeSetValueAt(ClipFindVersion(TrackClipAt(track, clip), version), kClipParamMediaIn, value);
    }
    // The desktop's clipboard as another program reads it, the window answering meanwhile.
    std::string ReadWithXclip() {
        std::atomic<bool> done{false};
        std::string out;
        // Under X11 the window that owns the clipboard has to answer the reader's request. Reading
        // on the test's own thread would block the pumping that answers it, and xclip would hang
        // until its 10 second timeout.
        std::thread reader([&] {
            if (FILE* pipe = popen("timeout 10 xclip -o -selection clipboard 2>/dev/null", "r")) {
                char buffer[4096];
                size_t n;
                while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
                    out.append(buffer, n);
                pclose(pipe);
            }
            // Set even when the pipe could not be opened, so that the wait below ends in that case
            // too.
            done = true;
        });
        WaitPumping([&] {
            Pump();
            return done.load();
        });
        // out belongs to the reader until it is joined. The join is needed also when the wait gave
        // up, and the timeout on xclip bounds it.
        reader.join();
        return out;
    }
    NotedLuaRunner runner;
};

// ---- Pending slots and the selection ----

TEST_F(CutSelectionTest, CommitMergesThePendingSlotsOfOneLevel) {
    Build({2, 2, 2});
    Show();
    struct Case {
        const char* what;
        Slots selectedBefore; // committed with replace first
        Slots pending;
        // 0 replaces the selection, 1 adds to it, -1 toggles.
        int32_t mode;
        // What CommitSelection returns: 1 when pending slots were merged, 0 when there were none.
        int32_t answer;
        Slots selected;
    } cases[] = {
        {"replace", {{0, -1}, {1, -1}}, {{1, -1}, {2, -1}}, 0, 1, {{1, -1}, {2, -1}}},
        {"add skips what is selected", {{0, -1}}, {{0, -1}, {2, -1}}, 1, 1, {{0, -1}, {2, -1}}},
        {"toggle selects and unselects", {{0, -1}, {1, -1}}, {{1, -1}, {2, -1}}, -1, 1, {{0, -1}, {2, -1}}},
        {"versions into whole clips replace them",
         {{0, -1}, {1, -1}},
         {{1, 0}, {2, 1}},
         1,
         1,
         {{1, 0}, {2, 1}}},
        {"whole clips into versions replace them", {{1, 0}}, {{2, -1}}, 1, 1, {{2, -1}}},
        // A version slot discards the whole clips pending before it.
        {"a version drops pending clips", {}, {{0, -1}, {1, -1}, {2, 1}}, 1, 1, {{2, 1}}},
        {"nothing pending", {{0, -1}}, {}, 0, 0, {{0, -1}}},
    };
    for (const Case& c : cases) {
        Select(c.selectedBefore);
        for (const auto& [clip, version] : c.pending)
            cut->AddToSelection(clip, version);
        EXPECT_EQ(cut->CommitSelection(c.mode), c.answer) << c.what;
        // The order of the slots counts as well. In the toggle case clips 0 and 1 are selected and
        // 1 and 2 pending: 1 drops out, 2 is appended, and 0, 2 remain.
        EXPECT_EQ(cut->SelectedSlots(), c.selected) << c.what;
        EXPECT_TRUE(cut->pendingSelection.empty()) << c.what;
    }
    // Toggling the same clip twice gives the selection back.
    Select({{0, -1}});
    // The first pass adds clip 1 beside clip 0, the second takes it out again.
    for (int i = 0; i < 2; ++i) {
        cut->AddToSelection(1, -1);
        cut->CommitSelection(-1);
    }
    EXPECT_EQ(cut->SelectedSlots(), (Slots{{0, -1}}));
    EXPECT_TRUE(cut->IsSelected(0, -1));
    EXPECT_FALSE(cut->IsSelected(nullptr, 0, -1)) << "a slot belongs to its sub";
}

TEST_F(CutSelectionTest, ValidationDropsWhatNoLongerFitsAndSortsDescending) {
    Build({1, 3, 2});
    Show();
    // Version 3 of clip 1 and clip 3 do not exist: clip 1 has versions 0 to 2, and the clips end
    // at 2. Both slots have to go.
    Select({{0, 0}, {2, 1}, {1, 2}, {1, 0}, {1, 3}, {3, 0}});
    // Fits by clip and version but names another sub. It is pushed directly because AddToSelection
    // takes no sub.
    cut->selection.push_back({.clip = 2, .version = 0, .sub = project->SubCreate("Other"), .track = track});
    cut->ValidateSelection();
    // Sorted by clip and then by version, both descending, whatever the order of selecting.
    EXPECT_EQ(cut->SelectedSlots(), (Slots{{2, 1}, {1, 2}, {1, 0}, {0, 0}}));
    // The surviving slots must also carry the project and the grid item that belong to their
    // indexes.
    for (const CutSlot& slot : cut->selection) {
        EXPECT_EQ(slot.project, project);
        EXPECT_EQ(slot.item, cut->GridItem(slot.clip, slot.version));
        EXPECT_EQ(slot.VersionNode(), ClipFindVersion(TrackClipAt(track, slot.clip), slot.version));
    }
    // A whole clip names no version node, nor does a slot past the clips.
    EXPECT_EQ((CutSlot{.clip = 1, .version = -1, .track = track}).VersionNode(), nullptr);
    EXPECT_EQ((CutSlot{.clip = 7, .version = 0, .track = track}).VersionNode(), nullptr);

    // The item's slot in the rows.
    Thumb_Item* sub = nullptr;
    _TrackM* shown = nullptr;
    int32_t clip = -1, version = -1;
    EXPECT_TRUE(cut->FindItemSlot(cut->GridItem(1, 2), &sub, &shown, &clip, &version));
    EXPECT_EQ(sub, this->sub);
    EXPECT_EQ(shown, track);
    EXPECT_EQ(clip, 1);
    EXPECT_EQ(version, 2);
    // The short form answers with the clip's index alone, here 2 for version 1 of clip 2, and with
    // -1 when the item is not found.
    EXPECT_EQ(cut->FindItemSlot(cut->GridItem(2, 1)), 2);
    // The sub is an item too, but not one in the rows. Outputs the caller does not want may be
    // null.
    EXPECT_FALSE(cut->FindItemSlot(this->sub, nullptr, nullptr, &clip, nullptr));
    EXPECT_EQ(cut->FindItemSlot(nullptr), -1);
}

TEST_F(CutSelectionTest, TheProjectsSelectionCallsReachTheView) {
    Build({1, 1, 1});
    Show();
    project->SelectionClear();
    project->SelectionAdd(2, -1);
    project->SelectionAdd(0, -1);
    // The slots stand in the order of the calls, clip 2 before clip 0, and are selected without a
    // commit by the caller.
    EXPECT_EQ(cut->SelectedSlots(), (Slots{{2, -1}, {0, -1}}));
    EXPECT_TRUE(project->IsSlotSelected(0, -1));
    project->SelectionClear();
    EXPECT_TRUE(cut->selection.empty());
}

// ---- Copy ----

TEST_F(CutSelectionTest, CopiedVersionsAreRelativeToTheLowestWithTheirOwnMediaIn) {
    Build({1, 5});
    Show();
    // Different in points show which version each copied line came from.
    SetMediaIn(1, 2, 3.0f);
    SetMediaIn(1, 4, 7.0f);
    // Selected highest first, to show that the copy puts them in ascending order by itself.
    Select({{1, 4}, {1, 2}});
    cut->CopySelection();
    const std::string text = CopyBuffer();
    // Version 2 is the lowest, so it becomes 0, and version 4 becomes 4 - 2 = 2. The second number
    // is each version's own media in.
    const size_t first = text.find("clip:VersionInPoint( 0, 3 )\n");
    const size_t second = text.find("clip:VersionInPoint( 2, 7 )\n");
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(second, std::string::npos) << text;
    EXPECT_LT(first, second);
    EXPECT_NE(text.find("c1v2."), std::string::npos) << "version 2's own media first";
    EXPECT_LT(text.find("c1v2."), text.find("c1v4."));
    EXPECT_EQ(Normalised(text).find("clip = track:ItemInsert( temp, OFFSET + 1 )"), std::string::npos)
        << "one clip: both at OFFSET + 0";
}

TEST_F(CutSelectionTest, CopiedWholeClipsFollowEachOtherFromTheOffset) {
    Build({1, 1, 1, 1, 1, 2, 1});
    Show();
    // Gaps between the selected clips are not copied: the three get the offsets 0, 1 and 2, not
    // their distances in the track.
    Select({{6, -1}, {3, -1}, {5, -1}});
    cut->CopySelection();
    const std::string text = CopyBuffer();
    size_t at = 0;
    for (int place = 0; place < 3; ++place) {
        const std::string line = "clip = track:ItemInsert( 0, OFFSET + " + std::to_string(place) + " )\n";
        // Each search starts at the previous match, so the lines must also appear in this order.
        at = text.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << text;
    }
    EXPECT_NE(text.find("\tclip:VersionInsert( temp, 1 )\n"), std::string::npos) << "clip 5's second version";
}

TEST_F(CutSelectionTest, CopiedTextOfThreeClipsIsTheGoldenText) {
    Build({1, 2, 1});
    Show();
    SetMediaIn(1, 1, 2.0f);
    Select({{0, -1}, {1, -1}, {2, -1}});
    cut->CopySelection();
    const std::string text = Normalised(CopyBuffer());
    EXPECT_EQ(text, Golden("cut_copy_clips.lua", text));
}

TEST_F(CutSelectionTest, VersionsGoToTheDesktopClipboardAsLoaderToolsWholeClipsDoNot) {
    Build({1, 3});
    Show();
    SetMediaIn(1, 2, 1.0f);
    ResetLoaderCounterFor("");
    Select({{1, 0}, {1, 2}});
    cut->CopySelection();
    const std::string loaders = Normalised(ReadWithXclip());
    EXPECT_EQ(loaders, Golden("cut_copy_loaders.comp", loaders));

    // A known text on the clipboard shows afterwards whether the copy of whole clips wrote
    // anything there.
    SetClipboardText("kept");
    Select({{0, -1}, {1, -1}});
    cut->CopySelection();
    EXPECT_EQ(ReadWithXclip(), "kept");
    EXPECT_NE(CopyBuffer().find("ItemInsert( 0, OFFSET + 1 )"), std::string::npos)
        << "the copy itself happened";
}

// ---- Paste, delete, cut ----

TEST_F(CutSelectionTest, PasteWithoutAnInsertionPositionAppendsAsOnePasteStep) {
    Build({1, 2, 1});
    Show();
    Select({{1, -1}});
    cut->CopySelection();
    // -1 means no insertion position, so the paste goes behind the last of the three clips, at
    // OFFSET 3.
    cut->insertClip = -1;
    testing::internal::CaptureStdout();
    cut->PasteClipsScript();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(TrackClipCount(track), 4);
    _ClipM* pasted = TrackClipAt(track, 3);
    for (int32_t v = 0; v < 2; ++v)
        EXPECT_EQ(GetItemLoader(ClipGetVersionItem(pasted, v))->MediaSequence()->GetPrefix(),
                  "c1v" + std::to_string(v) + ".");
    // The pasted clip brings two versions, yet everything is one record, so a single undo removes
    // it all.
    ASSERT_EQ(UndoRecords().size(), 1u);
    EXPECT_STREQ(UndoRecords()[0]->name.Text(), "Paste");
    ASSERT_FALSE(runner.texts.empty());
    // rfind from position 0 can match only at the very start, so a result of 0 means the script
    // begins with this text.
    EXPECT_EQ(runner.texts.back().rfind("app = App()\nproj = app:Project()\nsub = proj:SubGet( \"Reel\" )\n"
                                        "track = sub:TrackGet( \"Main\" )\nOFFSET = 3\n",
                                        0),
              0u)
        << runner.texts.back();
    // Back to three clips, so that the second paste below again has 3 as its upper limit.
    Undo();
    EXPECT_EQ(TrackClipCount(track), 3);

    // An insertion position past the clips is held to their count.
    cut->insertClip = 9;
    testing::internal::CaptureStdout();
    cut->PasteClipsScript();
    testing::internal::GetCapturedStdout();
    EXPECT_NE(runner.texts.back().find("OFFSET = 3\n"), std::string::npos);
}

TEST_F(CutSelectionTest, DeletePostsOneBlockLastClipFirstAndOneUndoRestoresAll) {
    Build({2, 1, 3});
    Show();
    const std::string before = modeldump::SubTracks(sub);
    // Made before anything is deleted, while the indexes 2 and 0 still name these clips.
    const std::string deleteLast = ScriptClipDeleteAt(track, 2), deleteFirst = ScriptClipDeleteAt(track, 0);
    ASSERT_NE(deleteLast, deleteFirst);
    app.eventDispatcher = new orvel::EventDispatcher();
    app.eventDispatcher->IncRef();
    Select({{0, -1}, {2, -1}});
    cut->DeleteSelection();
    // The selection is emptied at once, before the posted actions have run.
    EXPECT_TRUE(cut->selection.empty());
    // Added up over the passes, since the actions need not all finish in the same one. The wait
    // succeeds at exactly 4, so a missing or an extra action fails it.
    int taken = 0;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(WaitPumping([&] {
        app.eventDispatcher->Kick();
        taken += app.RunFinishedActions();
        return taken == 4;
    }));
    testing::internal::GetCapturedStdout();
    // Released before the first fatal assertion that follows, so a failure there cannot leave the
    // application with this dispatcher.
    app.eventDispatcher->DecRef();
    app.eventDispatcher = nullptr;
    ASSERT_EQ(TrackClipCount(track), 1);
    EXPECT_EQ(ClipVersionCount(TrackClipAt(track, 0)), 1) << "the middle clip stays";
    EXPECT_EQ(UndoRecords().size(), 1u);
    // The clip at 2 goes before the clip at 0, each by its own action.
    std::string ran;
    // Joined, so that the order can be checked without knowing which script holds which deletion.
    for (const std::string& text : runner.texts)
        ran += text + "\n";
    const size_t last = ran.find(deleteLast), first = ran.find(deleteFirst);
    ASSERT_NE(last, std::string::npos) << ran;
    ASSERT_NE(first, std::string::npos) << ran;
    // Deleting clip 0 first would move the clip at 2 to index 1, and the script made for index 2
    // would no longer fit.
    EXPECT_LT(last, first);
    Undo();
    EXPECT_EQ(modeldump::SubTracks(sub), before);
}

TEST_F(CutSelectionTest, AReadOnlyProjectRefusesPasteAndDeleteButCutStillCopies) {
    Build({1, 1});
    Show();
    // With a dispatcher in place, an action posted by mistake would show up in the count below.
    app.eventDispatcher = new orvel::EventDispatcher();
    app.eventDispatcher->IncRef();
    project->ReadOnly = 1;
    Select({{1, -1}});
    testing::internal::CaptureStdout();
    cut->CutSelection();
    cut->PasteClipsScript();
    cut->DeleteSelection();
    testing::internal::GetCapturedStdout();
    EXPECT_NE(CopyBuffer().find("OFFSET + 0"), std::string::npos) << "cut copied";
    // An accepted delete empties the selection at once, so the kept slot shows that the refusal
    // comes before that step.
    EXPECT_EQ(cut->SelectedSlots(), (Slots{{1, -1}})) << "a refused delete keeps the selection";
    app.eventDispatcher->Kick();
    EXPECT_EQ(app.RunFinishedActions(), 0) << "nothing was posted";
    app.eventDispatcher->DecRef();
    app.eventDispatcher = nullptr;
    EXPECT_TRUE(runner.texts.empty());
    EXPECT_EQ(TrackClipCount(track), 2);
    EXPECT_TRUE(UndoRecords().empty());
}

// ---- Defragmentation ----

TEST_F(CutSelectionTest, DefragmentationPassesSequencesAndTheirProxiesAndSkipsMovies) {
    Build({1, 1});
    const std::string movie = temp / "plate.avi";
    std::string error;
    ASSERT_TRUE(WriteMovieFixture(movie, MovieFixture{}, &error)) << error;
    std::vector<Thumb_Item*> items;
    testing::internal::CaptureStdout();
    project->DropFileList({movie}, items, 0, false);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(items.size(), 1u);
    // Puts the movie into clip 1 behind its sequence, as version 1.
    ASSERT_NE(project->VersionInsert(track, items[0], 1, -1), nullptr);
    Show();
    ASSERT_NE(GetItemLoader(cut->GridItem(1, 1))->videoStream, nullptr) << "the movie item";
    // A frame cache with one mirror folder for the device-less render system.
    ASSERT_NE(cut->renderLibrary, nullptr);
    RenderSystem* system = cut->renderLibrary->GetRenderSystem();
    ASSERT_EQ(system->frameCache, nullptr);
    // The cache lives on this function's stack and the render system only borrows it, so the
    // pointer has to be taken back before the test returns.
    FileCache cache(1, 1);
    cache.AddMirror((temp / "proxies").c_str());
    system->frameCache = &cache;
    CutView::DefragFunction = RecordDefrag;
    s_Defragged.clear();
    // One image sequence and the movie.
    Select({{0, 0}, {1, 1}});
    testing::internal::CaptureStdout();
    cut->DefragSelectedItems();
    const std::string console = testing::internal::GetCapturedStdout();
    // Done ahead of the assertions below, which may leave the function early.
    system->frameCache = nullptr;
    ASSERT_FALSE(s_Defragged.empty());
    // The sequence itself comes first, with a star for the frame number and backslashes as
    // separators.
    EXPECT_EQ(Normalised(s_Defragged[0]), "<temp>\\c0v0.*.png");
    for (const std::string& pattern : s_Defragged)
        EXPECT_EQ(pattern.find("plate"), std::string::npos) << "the movie is skipped";
    // One pattern for the sequence plus 4 levels in 1 mirror folder makes 5; the movie adds none.
    ASSERT_EQ(s_Defragged.size(), 5u) << "levels 1 to 4 of the one mirror folder";
    for (size_t i = 1; i < s_Defragged.size(); ++i)
        EXPECT_NE(s_Defragged[i].find("proxies"), std::string::npos) << s_Defragged[i];
    EXPECT_NE(s_Defragged[1], s_Defragged[4]) << "each level its own pattern";
    // The count printed covers the whole selection, including the movie that is then skipped.
    const size_t items2 = console.find("defragging 2 items\n");
    // The progress of 0.5 is printed as a percentage. The step at 1.0 has a null message and must
    // print nothing.
    const size_t half = console.find("50 - 'half'\n");
    const size_t took = console.find("took ");
    const size_t done = console.find("done\n");
    ASSERT_NE(items2, std::string::npos) << console;
    EXPECT_LT(items2, half);
    EXPECT_LT(half, took);
    EXPECT_LT(took, done);
    EXPECT_EQ(console.find("100 - "), std::string::npos) << "no line without a message";
}

} // namespace
