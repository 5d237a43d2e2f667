// The project, sub and track tables on real projects: Lua text run through the application's
// runs, with the model read back in C++. Each run sees the real App() and a Note(...) helper that
// keeps its arguments as text.
#include "app/App_Plx.h"
#include "app/LastScriptResult.h"
#include "graph/ClipOperations.h"
#include "graph/GraphLib.h"
#include "graph/NodeKinds.h"
#include "graph/RenderLib.h"
#include "graph/TrackNodes.h"
#include "graph/Tracks.h"
#include "media/items/ThumbItem.h"
#include "project/EditHistory.h"
#include "project/ProjectOperations.h"
#include "project/document/ItemScript.h"
#include "project/document/PlxProject.h"
#include "project/document/ProjectLoader.h"
#include "project/document/RecentProjects.h"
#include "project/document/ProjectScriptClass.h"
#include "project/document/tests/ProjectTestSupport.h"
#include "script/testing/TempFolder.h"
#include "scripting/ScriptRunners.h"
#include "script/util/LuaQuote.h"
#include "scripting/luaapi/LuaApp.h"
#include "scripting/luaapi/tests/LuaNoteTestSupport.h"
#include "settings/base/SettingsRegistry.h"
#include "views/PaneViews.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <filesystem>
#include <fstream>
#include <regex>
#include <memory>
#include <string>
#include <vector>

namespace {

// A cut view that shows a track, whose grid holds one item per clip and version and whose filter
// answers what the test says.
struct FilterCut : View_Cut {
    // The track that GetFirstTrack reports; it stays null until a test sets it.
    void* track = nullptr;
    Thumb_Item* cell = nullptr;
    // What MatchFilter returns. With 2 the script's call keeps asking and ends with "clip filter
    // not ready"; with 1 it answers true.
    int32_t answer = 2;
    // Counts the calls to MatchFilter, so a test can tell a repeated question from one that was
    // not asked at all.
    int32_t asked = 0;
    void* GetFirstTrack() override { return track; }
    void* GetSubItem() override { return nullptr; }
    // Every clip index from 0 up gets the same cell, but only at version 0. A question about
    // version 3 finds null here.
    Thumb_Item* GridItem(int32_t clip, int32_t version) override {
        return clip >= 0 && version == 0 ? cell : nullptr;
    }
    int32_t MatchFilter(int32_t, int32_t) override {
        ++asked;
        return answer;
    }
};

// Each test starts with the active project "Proj", which holds the sub "Reel", its track "Main"
// without clips, and the item "ShotA". Scripts reach them through App():Project(), and the tests
// compare the notes with the model behind the pointers kept here.
class LuaProjectTest : public ProjectFixture {
protected:
    LuaProjectTest() {
        SetLuaRawApiBinder(luaapitest::BindRawApiWithNote);
        luaapitest::RecordedNotes().clear();
        // googletest allows one stdout capture at a time, so this one must be ended before a test
        // calls Run, which starts its own.
        testing::internal::CaptureStdout();
        engine = new RenderLib("sys/", 0);
        project = NewEngineProject("Proj");
        app->activeProject = project;
        sub = project->SubCreate("Reel");
        main = project->TrackCreate(sub, "Main");
        item = Drop("shotA", "ShotA");
        testing::internal::GetCapturedStdout();
    }
    ~LuaProjectTest() override {
        // The undo records go first, while the project they were made on still exists.
        TruncateUndoHistory(0);
        testing::internal::CaptureStdout();
        // A FilterCut lives on the stack of its test and is gone by now, so the application must
        // not keep a pointer to it.
        app->cutView = nullptr;
        app->activeProject = nullptr;
        app->projects.clear();
        // Gives up the reference each project has had since it was made. The application's list is
        // emptied before this, so it does not hold released projects, and the engine they were
        // built on is deleted only afterwards.
        for (PlxProject* each : made)
            each->DecRef();
        made.clear();
        delete engine;
        testing::internal::GetCapturedStdout();
        SetLuaRawApiBinder(BindLuaRawApi);
    }

    // Makes a project on the fixture's engine, without a 2D engine. The entry in made is what the
    // destructor releases; the application's list only makes the project visible to scripts.
    PlxProject* NewEngineProject(const char* name) {
        auto* opened = new PlxProject(app.get(), nullptr, engine, name);
        made.push_back(opened);
        app->projects.push_back(opened);
        return opened;
    }

    // An item of three empty frames "<stem>.000N.jpg" in the temporary folder.
    Thumb_Item* Drop(const char* stem, const char* name) {
        std::vector<std::string> files;
        for (int frame = 1; frame <= 3; ++frame) {
            const std::string path = temp / (std::string(stem) + ".000" + std::to_string(frame) + ".jpg");
            std::ofstream(path).put('\0');
            files.push_back(path);
        }
        std::vector<Thumb_Item*> items;
        project->DropFileList(files, items, 0, false);
        // The three frames must be gathered into one item. Any other number gives null instead of
        // an item that stands for part of the sequence.
        if (items.size() != 1) return nullptr;
        // Set directly on the item, so its name can differ from the file stem: "ShotA" is read
        // from "shotA.0001.jpg" to "shotA.0003.jpg".
        items[0]->name = name;
        return items[0];
    }

    // Runs the text (Lua, echo off); the notes it made and what it printed are kept.
    bool Run(const std::string& text, bool undo = false) {
        // Cleared before each run, so the notes are those of the last script alone.
        luaapitest::RecordedNotes().clear();
        testing::internal::CaptureStdout();
        // With undo true the run is recorded and can leave a record in the history; with false the
        // history gets nothing from it.
        const bool ran = app->RunScript(1, text.c_str(), undo, false);
        console = testing::internal::GetCapturedStdout();
        return ran;
    }
    // Returns a copy, so the notes outlast the clearing at the start of the next run.
    std::vector<std::string> Notes(const std::string& text, bool undo = false) {
        EXPECT_TRUE(Run(text, undo)) << text << console;
        return luaapitest::RecordedNotes();
    }
    // For scripts that call Note once. Several arguments still make one note, such as "1|Main";
    // any other number of notes gives a text like "<0 notes>", which fails the comparison and
    // shows the count.
    std::string Note1(const std::string& text, bool undo = false) {
        const std::vector<std::string> notes = Notes(text, undo);
        return notes.size() == 1 ? notes[0] : "<" + std::to_string(notes.size()) + " notes>";
    }
    // Replaces console as Run does, so a failure message after an undo shows what the undo
    // printed.
    void Undo() {
        testing::internal::CaptureStdout();
        ProjectOps().Undo();
        console = testing::internal::GetCapturedStdout();
    }
    void Redo() {
        testing::internal::CaptureStdout();
        ProjectOps().Redo();
        console = testing::internal::GetCapturedStdout();
    }
    // One recorded run that leaves a record behind.
    void RecordSomething() {
        // Inserts a clip without an item at the front of the first track, so the caller's track is
        // one clip longer afterwards. The ASSERTs here leave only this helper; the calling test
        // goes on.
        ASSERT_TRUE(Run("local t = App():Project():SubGet(0):TrackGet(0)\nt:ItemInsert(0, 0)\n", true))
            << console;
        ASSERT_GE(UndoPosition(), 1);
    }

    static int32_t IntParam(RenderNode* node, const char* name) {
        // A missing parameter gives -99, which cannot be mistaken for the 0 or 1 of a lock.
        ParamValue* param = node->FindParam(name);
        return param ? int32_t(param->GetNumber()) : -99;
    }

    TempFolder temp;
    RenderLib* engine = nullptr;
    PlxProject* project = nullptr;
    Thumb_Item* sub = nullptr;
    _TrackM* main = nullptr;
    Thumb_Item* item = nullptr;
    // What the last Run, Undo or Redo printed; each of them overwrites it.
    std::string console;
};

const char kProj[] = "local p = App():Project()\n";

// ---- Project settings ----

TEST_F(LuaProjectTest, SettingsClampRemoveAndIgnoreWrongTypes) {
    SetSettingInt(1, "PROJECTWIDTH", 1280); // the user layer's value under the project's
    struct Case {
        const char* script;
        const char* read;
        const char* expected;
    };
    // The cases share one project and build on each other, so their order matters. Width(2000) is
    // stored, Width(100) removes the override and the user's 1280 shows through, and Width(10000)
    // is cut to 8192. FPS('x') must leave the 24 set one case earlier.
    const Case cases[] = {
        {"p:Width(2000)", "p:Width()", "2000"},
        {"p:Width(100)", "p:Width()", "1280"}, // the override is gone
        {"p:Width(10000)", "p:Width()", "8192"},
        {"p:Height(5000.9)", "p:Height()", "5000"},
        {"p:FPS(5000)", "p:FPS()", "1000"},
        {"p:FPS(24)", "p:FPS()", "24"},
        {"p:FPS('x')", "p:FPS()", "24"},
        {"p:FrameHold(-3)", "p:FrameHold()", "1"},
        {"p:FrameHold(0)", "p:FrameHold()", "1"},
        {"p:FrameHold(4)", "p:FrameHold()", "4"},
        {"p:HoldPrevious(true)", "p:HoldPrevious()", "true"},
        {"p:HoldPrevious(0)", "p:HoldPrevious()", "true"}, // only a boolean counts
        {"p:HoldPrevious(false)", "p:HoldPrevious()", "false"},
    };
    for (const Case& each : cases)
        EXPECT_EQ(Note1(std::string(kProj) + each.script + "\nNote(" + each.read + ")"), each.expected)
            << each.script;
    // The user layer needs a value of its own here, because FPS(0) drops the project's 24 and the
    // next read falls through to this 30.
    SetSettingFloat(1, "PROJECTFPS", 30.0f);
    EXPECT_EQ(Note1(std::string(kProj) + "p:FPS(0)\nNote(p:FPS())"), "30"); // the override is gone
    ASSERT_TRUE(Run(std::string(kProj) + "p:Width()"));
    // A number that a table method reads is also left in LastScriptResult; the width is still the
    // 8192 of the third case.
    EXPECT_EQ(LastScriptResult, 8192u);
}

TEST_F(LuaProjectTest, RenameMakesAnIdentifierNumbersItsOwnNameAndEmptiesTheHistory) {
    EXPECT_EQ(Note1(std::string(kProj) + "p:Name('my proj')\nNote(p:Name())"), "my_proj");
    // The project already bears this name, and even its own name counts as taken, so a 1 is added.
    EXPECT_EQ(Note1(std::string(kProj) + "p:Name('my_proj')\nNote(p:Name())"), "my_proj1");
    RecordSomething();
    // The run is recorded, yet the rename empties the history, including the record made just
    // before, and leaves none of its own.
    ASSERT_TRUE(Run(std::string(kProj) + "p:Name('Other')", true));
    EXPECT_EQ(project->Name, "Other");
    EXPECT_TRUE(UndoRecords().empty());
    // The clip from RecordSomething is still on the track. An undo that found anything to replay
    // would change this count.
    const int32_t clips = TrackClipCount(main);
    Undo(); // nothing left to undo
    EXPECT_EQ(TrackClipCount(main), clips);
}

TEST_F(LuaProjectTest, SubsAreCreatedFoundAndNeverAllDeleted) {
    // "Reel" is the only sub, so the deletion is refused and the count stays 1.
    EXPECT_EQ(Note1(std::string(kProj) + "p:SubDelete(0)\nNote(p:SubCount())"), "1");
    // The lookup by name ignores case and is not limited to subs: 'shota' finds the media item
    // "ShotA". The extra parentheses cut the last call to exactly one value, so Note gets a third
    // argument even if the method returns nothing.
    EXPECT_EQ(Note1(std::string(kProj) + "Note(p:SubGet('shota') ~= nil, p:SubGet(5), (p:SubGet('none')))"),
              "true|nil|nil");
    EXPECT_EQ(Note1(std::string(kProj) + "local s = p:SubCreate(7)\nNote(s:Name(), p:SubCount())"),
              "EmptySub|1"); // no track yet: not a sub
    EXPECT_NE(console.find("WARNING: CutCreate parameter not string"), std::string::npos);
    RecordSomething();
    // The new sub counts once it has a track, which makes 2. The recorded run creates a sub and a
    // track, and the record left by RecordSomething is gone afterwards.
    EXPECT_EQ(Note1(std::string(kProj) + "local s = p:SubCreate('Two')\ns:TrackCreate('T')\n"
                                         "Note(p:SubCount())",
                    true),
              "2");
    EXPECT_TRUE(UndoRecords().empty());
    // A table of another kind deletes nothing; the sub's own table deletes it.
    EXPECT_EQ(Note1(std::string(kProj) + "p:SubDelete(p:SubGet('Two'):TrackGet(0))\nNote(p:SubCount())"),
              "2");
    EXPECT_EQ(Note1(std::string(kProj) + "p:SubDelete(p:SubGet('two'))\nNote(p:SubCount())"), "1");
    // The sub must be gone from the project's items, not merely left out of the count.
    EXPECT_EQ(project->FindItem("Two", true), nullptr);
}

TEST_F(LuaProjectTest, DropFilesFormsAndTheirFlag) {
    const std::string file = temp / "still.jpg";
    std::ofstream(file).put('\0');
    EXPECT_EQ(Note1(std::string(kProj) + "Note((p:DropFiles({})))"), "nil");
    const size_t before = project->Items.size();
    // The spaces around the path are trimmed, and the 5 becomes the length of the item, although
    // there is only one file.
    ASSERT_TRUE(Run(std::string(kProj) + "p:DropFiles('  " + file + "  ', 5)"));
    ASSERT_EQ(project->Items.size(), before + 1);
    // For a method that gives an object, LastScriptResult holds the address of that object as a
    // number.
    auto* forced = reinterpret_cast<Thumb_Item*>(LastScriptResult);
    EXPECT_EQ(forced, project->Items.back());
    EXPECT_EQ(ItemLength(forced), 5);
    // The same file again: a second drop makes another item instead of returning the first.
    ASSERT_TRUE(Run(std::string(kProj) + "p:DropFiles({'" + file + "'}, 5)"));
    ASSERT_EQ(project->Items.size(), before + 2);
    EXPECT_NE(ItemLength(project->Items.back()), 5); // the table form passes no flag
    EXPECT_EQ(Note1(std::string(kProj) + "Note((p:DropPattern(3)))"), "nil");
    // A negative index still gives an item rather than nil, and names are matched without regard
    // to case.
    EXPECT_EQ(Note1(std::string(kProj) + "Note(p:ItemGet(-4) ~= nil, p:ItemGet('SHOTA') ~= nil)"),
              "true|true");
}

// ---- Sub ----

TEST_F(LuaProjectTest, SubMethodsAnswerOnlyTheirForms) {
    const char* s = "local s = App():Project():SubGet('Reel')\n";
    // One argument to Length and two to Name fit no form of these methods: both answer nil, and
    // the sub keeps its name.
    EXPECT_EQ(Note1(std::string(s) + "Note(s:Length(1), s:Name('a', 'b'), s:Name())"), "nil|nil|Reel");
    // The space becomes an underscore. The sub is no longer called "Reel" from here on, so the
    // scripts below take it by index.
    EXPECT_EQ(Note1(std::string(s) + "Note(s:Name('new reel'))"), "new_reel");
    EXPECT_EQ(Note1(std::string("local s = App():Project():SubGet(0)\n") +
                    "Note(s:TrackCount(), s:TrackGet(0):Name())"),
              "1|Main");
    // The wrong type is reported, but the track is still created, so the count is 2. Index 5 is
    // past the end and gives nil.
    EXPECT_EQ(Note1(std::string("local s = App():Project():SubGet(0)\n") +
                    "local t = s:TrackCreate(false)\n"
                    "Note(s:TrackCount(), (s:TrackGet(5)))"),
              "2|nil");
    EXPECT_NE(console.find("WATNING: TrackCreate parameter not string\n"), std::string::npos);
    // TrackDelete(1) removes the track added by the run before. The unknown name and the project's
    // table delete nothing, so "Main" is left, and it is found as 'main'.
    EXPECT_EQ(Note1(std::string("local s = App():Project():SubGet(0)\n") +
                    "s:TrackDelete(1)\ns:TrackDelete('nothing')\ns:TrackDelete(App():Project())\n"
                    "s:UUID('u-1')\nNote(s:TrackCount(), s:UUID(), s:TrackGet('main'):UUID(3) ~= nil)"),
              "1|u-1|true");
}

TEST_F(LuaProjectTest, TrackCreateAndRenamesEmptyTheHistory) {
    const char* cases[] = {
        "App():Project():SubGet(0):TrackCreate('B')",          "App():Project():SubGet(0):TrackDelete('B')",
        "App():Project():SubGet(0):TrackGet(0):Name('Main2')",
        "App():Project():SubGet(0):TrackGet(0):Name(5)", // also when nothing is renamed
        "App():Project():SubGet(0):TrackGet(0):Lock('edit')",  "App():Project():SubGet(0):Name('Reel2')",
    };
    for (const char* each : cases) {
        // A fresh record before each call; without it the empty history left by the previous case
        // would make the check below pass by itself.
        RecordSomething();
        ASSERT_TRUE(Run(each, true)) << each << console;
        EXPECT_TRUE(UndoRecords().empty()) << each;
    }
    // Name(5) ran after Name('Main2') and changed nothing, though it emptied the history as well.
    EXPECT_EQ(main->node->name, "Main2");
    EXPECT_STREQ(sub->Name(), "Reel2");
    // Without recording the history stays.
    RecordSomething();
    // The same kind of call as the first case above, but not recorded, so the record made just
    // before survives it.
    ASSERT_TRUE(Run("App():Project():SubGet(0):TrackCreate('C')", false));
    EXPECT_FALSE(UndoRecords().empty());
}

TEST_F(LuaProjectTest, SubAudioSlipRecordsAPairOrSetsZero) {
    // The entry belongs to the sub through ownerName alone, and 0.25 is the slip that the undo
    // steps have to come back to.
    auto entry = std::make_unique<ProjectAudio>();
    entry->ownerName = "Reel";
    entry->slip = 0.25;
    project->Audio.push_back(std::move(entry));
    const char* s = "local s = App():Project():SubGet('Reel')\n";
    ASSERT_TRUE(Run(std::string(s) + "s:AudioSlip(1.5)", true));
    EXPECT_DOUBLE_EQ(project->GetAudioSlip(sub), 1.5);
    ASSERT_TRUE(Run(std::string(s) + "s:AudioSlip('x')", true)); // recorded, slip unchanged
    EXPECT_DOUBLE_EQ(project->GetAudioSlip(sub), 1.5);
    ASSERT_EQ(UndoRecords().back()->undoScripts.size(), 1u);
    // Two records are undone. The first belongs to the 'x' call and leaves 1.5; the second takes
    // 1.5 back to 0.25. The single Redo then replays only the first call and gives 1.5 again.
    Undo();
    Undo();
    EXPECT_DOUBLE_EQ(project->GetAudioSlip(sub), 0.25);
    Redo();
    EXPECT_DOUBLE_EQ(project->GetAudioSlip(sub), 1.5);
    EXPECT_EQ(Note1(std::string(s) + "Note(s:AudioSlip())"), "1.5");
    // Unlike the recorded call above, which kept the slip, the same call without recording sets it
    // to 0.
    ASSERT_TRUE(Run(std::string(s) + "s:AudioSlip('x')", false));
    EXPECT_DOUBLE_EQ(project->GetAudioSlip(sub), 0.0);
}

// ---- Track ----

TEST_F(LuaProjectTest, LockSetsBothParametersFromItsWords) {
    struct Case {
        const char* args;
        int32_t edit, slip;
    };
    // The words match in any case, and a word that is not given clears its lock: 'Edit' after
    // 'EDIT', 'slip' turns the slip lock off. The 5 is ignored. The last case has no arguments, so
    // it expects the 0 and 1 left by the case before it.
    const Case cases[] = {
        {"'EDIT', 'slip'", 1, 1}, {"'Edit'", 1, 0}, {"'neither'", 0, 0},
        {"'SLIP', 5", 0, 1},      {"", 0, 1}, // the table alone changes nothing
    };
    for (const Case& each : cases) {
        ASSERT_TRUE(Run(std::string("App():Project():SubGet(0):TrackGet(0):Lock(") + each.args + ")"));
        EXPECT_EQ(IntParam(main, "editLock"), each.edit) << each.args;
        EXPECT_EQ(IntParam(main, "slipLock"), each.slip) << each.args;
    }
}

TEST_F(LuaProjectTest, ItemInsertFormsAndMessages) {
    const char* t = "local t = App():Project():SubGet(0):TrackGet(0)\n";
    ASSERT_TRUE(Run(std::string(t) + "t:ItemInsert(App():Project():ItemGet('ShotA'))"));
    ASSERT_EQ(TrackClipCount(main), 1);
    // The insert leaves the address of the new clip in LastScriptResult.
    EXPECT_EQ(LastScriptResult, reinterpret_cast<uintptr_t>(TrackClipAt(main, 0)));
    EXPECT_EQ(ClipGetVersionItem(TrackClipAt(main, 0), 0), item);
    // A table that is not an item is reported, but a clip is still added, with no item in its
    // version 0.
    ASSERT_TRUE(Run(std::string(t) + "t:ItemInsert(t)"));
    EXPECT_NE(console.find("Par 2 not Item\n"), std::string::npos);
    ASSERT_EQ(TrackClipCount(main), 2);
    EXPECT_EQ(ClipGetVersionItem(TrackClipAt(main, 1), 0), nullptr);
    // The first insert goes in front of the two clips, and the second puts a clip without an item
    // at index 2, between "ShotA" and the empty clip from before.
    ASSERT_TRUE(Run(std::string(t) + "t:ItemInsert(App():Project():ItemGet(0), 0)\nt:ItemInsert(0, 2)"));
    ASSERT_EQ(TrackClipCount(main), 4);
    EXPECT_EQ(ClipGetVersionItem(TrackClipAt(main, 2), 0), nullptr);
    EXPECT_EQ(Note1(std::string(t) +
                    "Note(t:ClipCount(), t:ClipGet(-1), t:ClipGet(99) ~= nil, t:ClipGet('x') ~= nil)"),
              "4|nil|true|true");
    // The last method the script called was ClipGet('x'), so a text is taken as index 0 and gives
    // the first clip.
    EXPECT_EQ(LastScriptResult, reinterpret_cast<uintptr_t>(TrackClipAt(main, 0)));
}

TEST_F(LuaProjectTest, InsertUndoAndRedo) {
    const char* t = "local t = App():Project():SubGet(0):TrackGet(0)\n";
    ASSERT_TRUE(Run(std::string(t) + "t:ItemInsert(App():Project():ItemGet('ShotA'), 0)", true));
    ASSERT_EQ(TrackClipCount(main), 1);
    Undo();
    EXPECT_EQ(TrackClipCount(main), 0);
    // Counted after the undo, so a redo that dropped the files again instead of finding the item
    // would show as one more.
    const size_t items = project->Items.size();
    Redo();
    ASSERT_EQ(TrackClipCount(main), 1);
    // The item it showed, not a copy of it left in the project.
    EXPECT_EQ(ClipGetVersionItem(TrackClipAt(main, 0), 0), item);
    EXPECT_EQ(project->Items.size(), items);
    // Without an index both texts name the index the clip landed at, the last one.
    ASSERT_TRUE(Run(std::string(t) + "t:ItemInsert(App():Project():ItemGet('ShotA'))", true));
    ASSERT_EQ(TrackClipCount(main), 2);
    ASSERT_FALSE(UndoRecords().back()->undoScripts.empty());
    EXPECT_NE(std::string(UndoRecords().back()->undoScripts[0]).find("track:ClipDelete( 1 )"),
              std::string::npos);
    EXPECT_NE(std::string(UndoRecords().back()->redoScripts[0]).find("clip = track:ItemInsert( item, 1 )"),
              std::string::npos);
    // The second round shows that the texts still fit after being replayed once: the clip returns
    // to index 1, where the next undo looks for it.
    for (int cycle = 0; cycle < 2; ++cycle) {
        Undo();
        EXPECT_EQ(TrackClipCount(main), 1);
        Redo();
        EXPECT_EQ(TrackClipCount(main), 2);
    }
    EXPECT_EQ(project->Items.size(), items);
}

TEST_F(LuaProjectTest, ATableOfAnotherKindAsSelfDoesNothing) {
    // A project table as the self of a track method, and a sub table as a track.
    EXPECT_EQ(Note1("local p = App():Project()\nlocal t = p:SubGet(0):TrackGet(0)\n"
                    "Note(t.ClipCount(p), t.Length(p:SubGet(0)), t:ClipCount())"),
              "nil|nil|0");
}

TEST_F(LuaProjectTest, ClipDeleteFormsRecordAndUndo) {
    // Inserted from C++ and not by a recorded run, so the two records counted at the end come from
    // the deletions alone.
    project->ItemInsert(main, item, -1, true);
    project->ItemInsert(main, item, -1, true);
    const char* t = "local t = App():Project():SubGet(0):TrackGet(0)\n";
    ASSERT_TRUE(Run(std::string(t) + "t:ClipDelete(t:ClipGet(0), 1)\nt:ClipDelete('x')"));
    EXPECT_EQ(TrackClipCount(main), 2); // three arguments: nothing; a text: nothing
    // A track's table is neither a clip nor an index: the call prints the error and deletes
    // nothing.
    ASSERT_TRUE(Run(std::string(t) + "t:ClipDelete(t)"));
    EXPECT_NE(console.find("ERROR: DeleteClip 2 par not clip\n"), std::string::npos);
    EXPECT_EQ(TrackClipCount(main), 2);
    ASSERT_TRUE(Run(std::string(t) + "t:ClipDelete(t:ClipGet(1))", true));
    EXPECT_EQ(TrackClipCount(main), 1);
    ASSERT_TRUE(Run(std::string(t) + "t:ClipDelete(0)", true));
    EXPECT_EQ(TrackClipCount(main), 0);
    // Each deletion recorded the text that re-creates the clip with the item it showed (replayed by
    // the clip and item tables) and the one that deletes it again, by index.
    ASSERT_EQ(UndoRecords().size(), 2u);
    for (const UndoRecord* record : UndoRecords()) {
        ASSERT_EQ(record->undoScripts.size(), 1u);
        ASSERT_EQ(record->redoScripts.size(), 1u);
        EXPECT_NE(std::string(record->undoScripts[0]).find("clip = track:ItemInsert( item, "),
                  std::string::npos);
    }
    // Records are kept oldest first: the first deletion was of clip 1, the second of the remaining
    // clip 0.
    EXPECT_NE(std::string(UndoRecords()[0]->redoScripts[0])
                  .find("clip = track:ClipGet( 1 )\ntrack:ClipDelete( clip )\n"),
              std::string::npos);
    EXPECT_NE(std::string(UndoRecords()[1]->redoScripts[0])
                  .find("clip = track:ClipGet( 0 )\ntrack:ClipDelete( clip )\n"),
              std::string::npos);
}

// ---- Filter ----

TEST_F(LuaProjectTest, MatchFilterAsksTheCutViewAndGivesUpAfterTheBound) {
    _ClipM* clip = project->ItemInsert(main, item, -1, true);
    ASSERT_NE(clip, nullptr);
    FilterCut cut;
    cut.track = main;
    cut.cell = item;
    app->cutView = &cut;
    auto* filter = new orvel::Object;
    filter->IncRef(); // the reference the project takes
    project->SetFilter(filter);
    // The view's answer stays 2, so the script's call can end only by reaching this limit; it has
    // to be set before the run.
    SetMatchFilterWaitLimit(40);
    const char* m = "local p = App():Project()\nlocal c = p:SubGet(0):TrackGet(0):ClipGet(0)\n";
    EXPECT_EQ(Note1(std::string(m) + "Note(p:MatchFilter(c, 0))"), "false");
    EXPECT_NE(console.find("clip filter not ready"), std::string::npos);
    // The stored result runs opposite to the script's answer: 1 goes with false, and 0 with true
    // further down.
    EXPECT_EQ(LastScriptResult, 1u);
    EXPECT_GT(cut.asked, 1);
    cut.answer = 1;
    EXPECT_EQ(Note1(std::string(m) + "Note(p:MatchFilter(c, 0))"), "true");
    EXPECT_EQ(LastScriptResult, 0u);
    cut.asked = 0;
    // Three questions that never reach the filter: no version given, a project in place of the
    // clip, and version 3, for which GridItem returns null.
    EXPECT_EQ(Note1(std::string(m) + "Note(p:MatchFilter(c), p:MatchFilter(p, 0), p:MatchFilter(c, 3))"),
              "false|false|false");
    EXPECT_EQ(cut.asked, 0); // no slot there: the filter is not asked
    SetMatchFilterWaitLimit(0);
    // Detached while cut still exists.
    app->cutView = nullptr;
}

// ---- Save, load, save ----

// Loaded projects are made on the application's first render engine, the fixture's.
class LuaProjectFileTest : public LuaProjectTest {
protected:
    LuaProjectFileTest() { app->renderLibs.push_back(engine); }
    // Runs before the base destructor, so the loaded projects are removed while the engine they
    // were made on is still there. The list of render engines is emptied here because the base
    // deletes that engine next.
    ~LuaProjectFileTest() override {
        testing::internal::CaptureStdout();
        for (PlxProject* each : loadedProjects)
            app->RemoveProject(each);
        testing::internal::GetCapturedStdout();
        FreeRecentProjects(); // the loaded projects' records
        app->renderLibs.clear();
    }

    // Writes the project's document (clock fixed) to a file and loads it; the loaded project and,
    // in out, what the load printed.
    PlxProject* SaveAndLoad(PlxProject* saved, std::string& document, std::string& out) {
        EXPECT_TRUE(saved->WriteDocument(document, kClock));
        // Renamed only after the document was written, so the file still carries the old name. The
        // first call gives "Saved0" and, after the increment, writes "file1.plxprj".
        saved->Name = "Saved" + std::to_string(files); // its name is free for the loaded one
        const std::string path = temp / ("file" + std::to_string(++files) + ".plxprj");
        std::ofstream(path, std::ios::binary) << document;
        std::string internal = path;
        std::replace(internal.begin(), internal.end(), '/', '\\');
        // The console's position before the load, so that out gets only the lines this load added,
        // behind what it wrote to stdout.
        const uint32_t mark = App_Plx::ConsoleLineCount();
        testing::internal::CaptureStdout();
        PlxProject* loaded = ReadProjectXml(app.get(), internal.c_str(), false, false);
        out = testing::internal::GetCapturedStdout();
        // Kept for the destructor, which takes each loaded project out of the application; a
        // failed load leaves nothing to remove.
        if (loaded) loadedProjects.push_back(loaded);
        uint32_t cursor = mark;
        while (const char* piece = App_Plx::NextConsoleLine(&cursor))
            out += piece;
        return loaded;
    }

    // The same clock for every document, so the time of saving cannot make two of them differ.
    static constexpr DateTime kClock{2026, 12, 0, 15, 10, 0, 0, 0};
    int files = 0;
    std::vector<PlxProject*> loadedProjects;
};

// The document without its "HistoryCount", which every save raises.
std::string WithoutHistoryCount(const std::string& text) {
    return std::regex_replace(text, std::regex("<HistoryCount>[0-9]*</HistoryCount>"), "<HistoryCount/>");
}

// The project, sub and track part of a document (what these tables build), built by a script as
// a user would, comes back the same; so does the second save.
TEST_F(LuaProjectFileTest, SubsAndTracksBuiltByScriptSaveLoadAndSaveTheSame) {
    ASSERT_TRUE(Run("local p = App():Project()\n"
                    "p:FPS(25)\np:Width(1998)\np:Height(1080)\np:FrameHold(2)\np:HoldPrevious(true)\n"
                    "p:AudioLock(1)\np:StereoMode(3)\n"
                    "local s = p:SubCreate('Cut A')\n"
                    "local t = s:TrackCreate('Locked')\nt:Lock('edit')\nt:UUID('track-uuid-1')\n"
                    "local s2 = p:SubCreate('Cut B')\ns2:TrackCreate('V1')\ns2:TrackCreate('V2')\n"
                    "s2:TrackGet('v2'):Lock('edit', 'slip')\n"))
        << console;
    std::string first, second, again, out;
    PlxProject* loaded = SaveAndLoad(project, first, out);
    ASSERT_NE(loaded, nullptr) << out;
    // "Reel" from the fixture and the two subs of the script, each with at least one track.
    ASSERT_EQ(loaded->SubCount(), 3) << out;
    EXPECT_EQ(loaded->FPS(), 25.0);
    ASSERT_TRUE(loaded->WriteDocument(second, kClock));
    EXPECT_EQ(WithoutHistoryCount(second), WithoutHistoryCount(first)) << out;
    // SaveAndLoad writes the loaded project once more after second was taken from it, so this also
    // shows that saving changes nothing in the next document apart from the count.
    PlxProject* third = SaveAndLoad(loaded, again, out);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(WithoutHistoryCount(again), WithoutHistoryCount(first));
}

// Paths and names that end the generated text's literals would run the rest as script: a sub
// "evil" would appear. The path comes back whole.
TEST_F(LuaProjectFileTest, HostilePathsLoadIntactAndRunNothingElse) {
    // The quote would end a quoted literal and ]] a long bracket. The next line closes the call,
    // SubCreate would then run as a statement, and --[[ would turn what follows into a comment.
    // There is no slash in it, so it is a single folder name.
    const std::string folder = temp / "q\"b\\]]\n\")\nproj:SubCreate(\"evil\")--[[";
    std::filesystem::create_directories(folder);
    std::string list = "{";
    for (int frame = 1; frame <= 3; ++frame) {
        const std::string file = folder + "/pl.000" + std::to_string(frame) + ".jpg";
        std::ofstream(file).put('\0');
        // Quoted by the same helper for the script's own text. The comma left after the last entry
        // is allowed in a Lua table.
        list += LuaQuoteString(file) + ", ";
    }
    ASSERT_TRUE(Run("local p = App():Project()\nlocal it = p:DropFiles(" + list +
                    "})\n"
                    "p:SubGet(0):TrackGet(0):ItemInsert(it)\np:MediaPath(" +
                    LuaQuoteString(folder) + ")\n"))
        << console;
    // The insert's undo and redo texts carry the path too.
    ASSERT_TRUE(
        Run("local p = App():Project()\np:SubGet(0):TrackGet(0):ItemInsert(p:ItemGet(999), 1)\n", true));
    // One clip from the unrecorded run and one from the recorded insert at index 1, so only the
    // second can be undone.
    ASSERT_EQ(TrackClipCount(main), 2);
    ASSERT_EQ(UndoRecords().back()->redoScripts.size(), 1u);
    // The quotes around evil must appear escaped in the redo text, which keeps the path inside its
    // literal.
    EXPECT_NE(std::string(UndoRecords().back()->redoScripts[0]).find("proj:SubCreate(\\\"evil\\\")"),
              std::string::npos)
        << UndoRecords().back()->redoScripts[0];
    // Undo and Redo run the generated texts with the path in them; a literal that ended early
    // would leave a sub "evil" for the checks below to find.
    Undo();
    EXPECT_EQ(TrackClipCount(main), 1) << console;
    Redo();
    EXPECT_EQ(TrackClipCount(main), 2) << console;
    EXPECT_EQ(project->FindItem("evil", false), nullptr) << console;
    EXPECT_EQ(project->SubCount(), 1);
    std::string first, second, out;
    PlxProject* loaded = SaveAndLoad(project, first, out);
    ASSERT_NE(loaded, nullptr) << out;
    EXPECT_EQ(loaded->FindItem("evil", false), nullptr) << out;
    // [^<]* also matches line breaks, which the folder's name contains.
    const std::regex pattern("<FilePattern>[^<]*</FilePattern>");
    std::smatch saved;
    ASSERT_TRUE(std::regex_search(first, saved, pattern)) << first;
    EXPECT_NE(saved.str().find("SubCreate(\"evil\")"), std::string::npos) << saved.str();
    // The loaded item reads the same files: its drop call is the original's.
    auto dropCall = [](Thumb_Item* each) {
        _Loader* loader = each ? GetObjectLoader(each) : nullptr;
        const std::unique_ptr<StrBuf> text = loader ? BuildItemDropScript(loader->node) : nullptr;
        return text && text->Text() ? std::string(text->Text()) : std::string("<none>");
    };
    Thumb_Item* original = nullptr;
    // The project also holds "ShotA", so the item is picked by its path and not by its position.
    for (Thumb_Item* each : project->Items)
        if (dropCall(each).find("evil") != std::string::npos) original = each;
    ASSERT_NE(original, nullptr);
    ASSERT_FALSE(loaded->Items.empty()) << out;
    EXPECT_EQ(dropCall(loaded->Items.front()), dropCall(original)) << out;
}

} // namespace
