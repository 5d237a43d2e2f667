// The object tables together on real projects: every recording setter undone and redone through
// the edit history against a canonical dump of the model; a project built by a script as a user
// would build it, saved, loaded with ReadProjectXml and saved again; hostile names; and tables
// whose objects are gone or of another class.
#include "app/App_Plx.h"
#include "app/LastScriptResult.h"
#include "engine/Engine2D.h"
#include "graph/ClipOperations.h"
#include "graph/GraphLib.h"
#include "graph/LoaderRef.h"
#include "graph/NodeKinds.h"
#include "graph/RenderLib.h"
#include "graph/Tracks.h"
#include "media/items/ThumbItem.h"
#include "orvel/dialogs/ListFiles.h"
#include "project/EditHistory.h"
#include "project/GraphServices.h"
#include "project/ProjectOperations.h"
#include "project/document/ItemScript.h"
#include "project/document/PlxProject.h"
#include "project/document/ProjectAudio.h"
#include "project/document/ProjectLoader.h"
#include "project/document/ProjectNotifications.h"
#include "project/document/RecentProjects.h"
#include "project/document/tests/ModelDumpTestSupport.h"
#include "project/document/tests/ProjectTestSupport.h"
#include "render/QueueControls.h"
#include "render/RenderQueue.h"
#include "script/core/ScriptArgs.h"
#include "script/testing/TempFolder.h"
#include "script/util/LuaQuote.h"
#include "scripting/ScriptRunners.h"
#include "scripting/luaapi/LuaApp.h"
#include "scripting/luaapi/tests/LuaNoteTestSupport.h"
#include "views/guides/ProjectGuide.h"
#include "views/lut/LutEntry.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

// A short mono 16-bit wave file.
void AcceptWriteWave(const std::string& path) {
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<short> samples(400, 1000);
    sf_write_short(file, samples.data(), 400);
    sf_close(file);
}

// The path as the program writes it inside (backslashes).
std::string AcceptInternal(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

class LuaAcceptanceTest : public ProjectFixture {
protected:
    LuaAcceptanceTest() {
        SetLuaRawApiBinder(luaapitest::BindRawApiWithNote);
        luaapitest::RecordedNotes().clear();
        testing::internal::CaptureStdout();
        engine = new RenderLib("sys/", 0);
        app->renderLibs.push_back(engine); // loaded projects are made on it
        app->currentEngine = &engine2d;
        project = new PlxProject(app.get(), &engine2d, engine, "Proj");
        project->ReadOnly = 0;            // open for edit, as a load for edit leaves it
        app->projects.push_back(project); // released by RemoveProject, as loaded ones are
        opened.push_back(project);
        // A project kept in a file beside the ones the tests save, with its folders set up as
        // loading sets them up: paths in that folder map the same way before and after a load.
        project->SetPath(AcceptInternal(temp / "proj.plxprj").c_str());
        ProjectOps().SetProjectMediaPath(project, nullptr);
        app->activeProject = project;
        testing::internal::GetCapturedStdout();
    }
    ~LuaAcceptanceTest() override {
        TruncateUndoHistory(0);
        testing::internal::CaptureStdout();
        for (PlxProject* each : opened)
            app->RemoveProject(each);
        FreeRecentProjects();
        app->activeProject = nullptr;
        app->projects.clear();
        for (PlxProject* each : made)
            each->DecRef();
        made.clear();
        app->renderLibs.clear();
        app->currentEngine = nullptr;
        delete engine;
        testing::internal::GetCapturedStdout();
        SetLuaRawApiBinder(BindLuaRawApi);
    }

    // Empty files "<stem>.NNNN.jpg" for the frames, in the temporary folder; their paths.
    std::vector<std::string> Frames(const std::string& stem, std::initializer_list<int> frames) {
        std::vector<std::string> paths;
        for (int frame : frames) {
            char file[64];
            std::snprintf(file, sizeof file, ".%04d.jpg", frame);
            paths.push_back(temp / (stem + file));
            std::ofstream(paths.back()).put('\0');
        }
        return paths;
    }
    // The files as a Lua list of quoted paths.
    static std::string LuaList(const std::vector<std::string>& paths) {
        std::string list = "{";
        for (const std::string& path : paths)
            list += "[[" + path + "]], ";
        return list + "}";
    }

    // Runs the text (Lua, recording as asked, no echo); the notes and what it printed are kept.
    bool Run(const std::string& text, bool undo = false) {
        luaapitest::RecordedNotes().clear();
        testing::internal::CaptureStdout();
        const bool ran = app->RunScript(1, text.c_str(), undo, false);
        console = testing::internal::GetCapturedStdout();
        return ran;
    }
    std::string Notes(const std::string& text) {
        EXPECT_TRUE(Run(text)) << text << console;
        std::string joined;
        for (const std::string& note : luaapitest::RecordedNotes())
            joined += (joined.empty() ? "" : "\n") + note;
        return joined;
    }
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

    // Writes the project's document (clock fixed) to a file, closes the project (its items'
    // graph libraries go with it, so their names are free again, as after a restart) and loads the
    // file with ReadProjectXml; the loaded project, and in out what the load printed.
    PlxProject* SaveAndLoad(PlxProject* saved, std::string& document, std::string& out) {
        EXPECT_TRUE(saved->WriteDocument(document, kClock));
        testing::internal::CaptureStdout();
        app->RemoveProject(saved);
        testing::internal::GetCapturedStdout();
        std::erase(opened, saved);
        const std::string path = temp / ("file" + std::to_string(++files) + ".plxprj");
        std::ofstream(path, std::ios::binary) << document;
        const uint32_t mark = App_Plx::ConsoleLineCount();
        testing::internal::CaptureStdout();
        PlxProject* result = ReadProjectXml(app.get(), AcceptInternal(path).c_str(), false, false);
        out = testing::internal::GetCapturedStdout();
        if (result) opened.push_back(result);
        uint32_t cursor = mark;
        while (const char* piece = App_Plx::NextConsoleLine(&cursor))
            out += piece;
        return result;
    }

    static constexpr DateTime kClock{2026, 12, 0, 15, 10, 0, 0, 0};
    TempFolder temp;
    Engine2D engine2d;
    RenderLib* engine = nullptr;
    PlxProject* project = nullptr;
    std::vector<PlxProject*> opened; // open in the application, released by RemoveProject
    int files = 0;
    std::string console;
};

// ---- Undo and redo ----

// A sub "Reel" with the track "Main": clip 0 shows ShotA then ShotB and has its in point stored
// at 10.5; clip 1 shows ShotB. The sub has a sound slipped by 0.25 s.
class LuaUndoRedoTest : public LuaAcceptanceTest {
protected:
    LuaUndoRedoTest() {
        const std::string wave = temp / "reel.wav";
        AcceptWriteWave(wave);
        cdl = temp / "grade.cdl";
        const float grade[13] = {2, 0.1f, 0.5f, 1, 0, 1, 1, 0, 1, 0.8f, 0, 1, 1};
        WriteCdlFile(cdl.c_str(), "grade", grade);
        const bool built =
            Run("local p = App():Project()\n"
                "local a = p:DropFiles(" +
                LuaList(Frames("shotA", {1, 2, 3, 4, 5, 6, 7, 8})) +
                ")\na:Name('ShotA')\n"
                "local b = p:DropFiles(" +
                LuaList(Frames("shotB", {1, 2, 3, 4, 5, 6, 7, 8})) +
                ")\nb:Name('ShotB')\n"
                "local s = p:SubCreate('Reel')\nlocal t = s:TrackCreate('Main')\n"
                "s:AudioLoad([[" +
                AcceptInternal(wave) +
                "]])\ns:AudioSlip(0.25)\n"
                "local c0 = t:ItemInsert(a)\nc0:VersionInsert(b)\nlocal c1 = t:ItemInsert(b)\n"
                "c0:OutPoint(40)\nc1:InPoint(40)\nc1:OutPoint(70)\n"
                "c0:VersionStatus(0, 'Pending')\nc0:VersionAssign(1, 'ann')\n"
                "c1:Dissolve('in', 2)\nc1:VersionMarkerAdd(0, 45)\nc0:VersionMarkerAdd(1, 20)\n");
        EXPECT_TRUE(built);
        Thumb_Item* sub = project->FindItem("Reel", true);
        _TrackM* track = sub ? project->TrackGet(sub, "Main") : nullptr;
        if (track && TrackClipCount(track) > 0) ClipSetRaw(TrackClipAt(track, 0), "inPoint", 10.5f);
        TruncateUndoHistory(0);
    }
    std::string cdl;
};

TEST_F(LuaUndoRedoTest, EverySetterUndoneAndRedoneLeavesTheModelAsItWasAndAsItBecame) {
    struct Case {
        const char* what;
        const char* change;
        // The stored value that undo cannot give back exactly: undo sets what the setter read,
        // rounded ("" when undo restores the dump as it was).
        const char* storedBefore;
        const char* restored;
    } cases[] = {
        {"in point on a stored 10.5", "c0:InPoint(5)", " in 10.5 ", " in 11 "},
        {"in point", "c1:InPoint(45)", "", ""},
        {"in point rolled", "c1:InPoint(44, 'roll')", "", ""},
        {"out point", "c0:OutPoint(30)", "", ""},
        {"out point rolled", "c0:OutPoint(35, 'roll')", "", ""},
        {"version in point", "c0:VersionInPoint(1, 2)", "", ""},
        {"user frame", "c0:VersionUserFrame(1, 6)", "", ""},
        {"dissolve in", "c1:Dissolve('in', 3)", "", ""},
        {"dissolve out", "c0:Dissolve('out', 4)", "", ""},
        {"colour", "c0:VersionColorAdjust(0, {2, 0.5, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 0})", "", ""},
        {"colour from numbers", "c1:VersionColorAdjust(0, 1, 0.25, 1, 1, 0, 1, 1, 0, 1, 0.5, 0, 1, 1)", "",
         ""},
        {"stereo", "c0:VersionStereoAdjust(1, 0.25, 3, 2)", "", ""},
        {"crop", "c1:VersionCrop(0, 0.5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.25)", "", ""},
        {"status", "c0:VersionStatus(0, 'Final')", "", ""},
        {"assignee", "c0:VersionAssign(1, 'bob')", "", ""},
        {"colour decision list", "c1:VersionLoadCDL(0, CDL)", "", ""},
        {"version appended", "c1:VersionInsert(p:ItemGet('ShotA'))", "", ""},
        {"version inserted first", "c1:VersionInsert(p:ItemGet('ShotA'), 0)", "", ""},
        {"version deleted", "c0:VersionDelete(1)", "", ""},
        {"first version deleted", "c0:VersionDelete(0)", "", ""},
        {"clip inserted at an index", "t:ItemInsert(p:ItemGet('ShotA'), 1)", "", ""},
        {"empty clip from a track table", "t:ItemInsert(t, 2)", "", ""},
        {"clip deleted by table", "t:ClipDelete(c0)", " in 10.5 ", " in 11 "},
        {"clip deleted by index", "t:ClipDelete(1)", "", ""},
        {"audio slip", "s:AudioSlip(1.5)", "", ""},
    };
    const std::string prologue =
        "CDL = [[" + cdl +
        "]]\nlocal p = App():Project()\nlocal s = p:SubGet('Reel')\n"
        "local t = s:TrackGet('Main')\nlocal c0 = t:ClipGet(0)\nlocal c1 = t:ClipGet(1)\n";
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        std::string before = modeldump::Project(project);
        ASSERT_TRUE(Run(prologue + each.change, true)) << console;
        const std::string after = modeldump::Project(project);
        EXPECT_NE(before, after);
        ASSERT_EQ(UndoRecords().size(), 1u);
        if (*each.storedBefore) {
            const size_t at = before.find(each.storedBefore);
            ASSERT_NE(at, std::string::npos) << before;
            before.replace(at, std::strlen(each.storedBefore), each.restored);
        }
        Undo();
        EXPECT_EQ(modeldump::Project(project), before) << console;
        Redo();
        EXPECT_EQ(modeldump::Project(project), after) << console;
        Undo(); // back to the fixture for the next case
        EXPECT_EQ(modeldump::Project(project), before) << console;
        TruncateUndoHistory(0);
        if (*each.storedBefore) {
            Thumb_Item* sub = project->FindItem("Reel", true);
            ClipSetRaw(TrackClipAt(project->TrackGet(sub, "Main"), 0), "inPoint", 10.5f);
        }
    }
}

// A project opened read-only (another user holds its lock) refuses every recording setter as the
// user interface refuses an edit: recording or not, the call answers nothing and the model and the
// document it would write stay as they were. Reads go on working.
TEST_F(LuaUndoRedoTest, EveryRecordingSetterOfAReadOnlyProjectIsRefusedAndChangesNothing) {
    ASSERT_TRUE(
        Run("local l = App():Project():PlayerLayoutControl():LayoutCreate('L')\nl:ViewerCreate('a')\n"))
        << console;
    TruncateUndoHistory(0);
    // Loaded, and read-only.
    project->Loading = 0;
    project->ReadOnly = 1;
    const char* cases[] = {
        "c0:InPoint(5)",
        "c1:InPoint(44, 'roll')",
        "c0:OutPoint(30)",
        "c0:VersionInPoint(1, 2)",
        "c0:VersionUserFrame(1, 6)",
        "c1:Dissolve('in', 3)",
        "c0:VersionColorAdjust(0, {2, 0.5, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 0})",
        "c0:VersionStereoAdjust(1, 0.25, 3, 2)",
        "c1:VersionCrop(0, 0.5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.25)",
        "c0:VersionStatus(0, 'Final')",
        "c0:VersionAssign(1, 'bob')",
        "c1:VersionLoadCDL(0, CDL)",
        "c1:VersionInsert(p:ItemGet('ShotA'))",
        "c0:VersionDelete(1)",
        "t:ItemInsert(p:ItemGet('ShotA'), 1)",
        "t:ClipDelete(1)",
        "t:Name('Other')",
        "t:Lock('edit')",
        "s:AudioSlip(1.5)",
        "s:Name('Reel2')",
        "s:TrackCreate('Second')",
        "s:TrackDelete('Main')",
        "p:Name('Other')",
        "p:SubCreate('New')",
        "p:SubDelete('Reel')",
        "plc:LayoutDelete(l)",
        "l:Name('M')",
        "l:ViewerCreate('b')",
        "l:ViewerDelete(v)",
        "v:Position(3, 4)",
        "v:FrameOffset(2)",
        "v:SourceItem(p:ItemGet('ShotA'))",
    };
    const std::string prologue =
        "CDL = [[" + cdl +
        "]]\nlocal p = App():Project()\nlocal s = p:SubGet('Reel')\n"
        "local t = s:TrackGet('Main')\nlocal c0 = t:ClipGet(0)\nlocal c1 = t:ClipGet(1)\n"
        "local plc = p:PlayerLayoutControl()\nlocal l = plc:LayoutGet('L')\n"
        "local v = l:ViewerGet(0)\n";
    // The model and the document the project would write (its save counter held).
    auto state = [&] {
        std::string document;
        project->HistoryCount = 0;
        EXPECT_TRUE(project->WriteDocument(document, kClock));
        return modeldump::Project(project) + document;
    };
    const std::string before = state();
    for (const char* change : cases) {
        for (bool recording : {true, false}) {
            SCOPED_TRACE(std::string(change) + (recording ? " recording" : ""));
            // The count of the values the call answers.
            ASSERT_TRUE(Run(prologue + "Note(select('#', " + change + "))", recording)) << console;
            EXPECT_EQ(luaapitest::RecordedNotes(), std::vector<std::string>{"0"});
            EXPECT_EQ(state(), before);
        }
    }
    EXPECT_EQ(Notes(prologue + "Note(c0:InPoint(), s:Name(), t:ClipCount(), l:Name())"), "11|Reel|2|L");
}

// The undo text of InPoint(5) on a stored 10.5 sets 11 (the value the setter read), the redo
// text the value in effect after the change.
TEST_F(LuaUndoRedoTest, FrameSettersAndReadDissolvesRecordTheValuesInEffect) {
    ASSERT_TRUE(Run("Note(App():Project():SubGet('Reel'):TrackGet(0):ClipGet(0):InPoint(5))", true));
    EXPECT_EQ(luaapitest::RecordedNotes(), std::vector<std::string>{"5"});
    ASSERT_EQ(UndoRecords().size(), 1u);
    const UndoRecord* record = UndoRecords()[0];
    ASSERT_EQ(record->undoScripts.size(), 1u);
    ASSERT_EQ(record->redoScripts.size(), 1u);
    EXPECT_NE(std::string(record->undoScripts[0]).find("clip:InPoint( 11 )"), std::string::npos)
        << record->undoScripts[0];
    EXPECT_NE(std::string(record->redoScripts[0]).find("clip:InPoint( 5 )"), std::string::npos)
        << record->redoScripts[0];
    // A dissolve that is only read records too: its pair sets the length in effect both ways.
    TruncateUndoHistory(0);
    const std::string before = modeldump::Project(project);
    ASSERT_TRUE(Run("Note(App():Project():SubGet('Reel'):TrackGet(0):ClipGet(1):Dissolve())", true));
    EXPECT_EQ(luaapitest::RecordedNotes(), std::vector<std::string>{"2"});
    ASSERT_EQ(UndoRecords().size(), 1u);
    ASSERT_EQ(UndoRecords()[0]->undoScripts.size(), 1u);
    EXPECT_STREQ(UndoRecords()[0]->undoScripts[0], UndoRecords()[0]->redoScripts[0]);
    Undo();
    EXPECT_EQ(modeldump::Project(project), before) << console;
    Redo();
    EXPECT_EQ(modeldump::Project(project), before) << console;
}

// The model and the project's item names: an undo or a redo that leaves an extra item behind
// changes the second line even where every clip reads the same.
std::string SessionState(PlxProject* project) {
    std::string names = "items";
    for (Thumb_Item* item : project->Items)
        names += std::string(" ") + (item->Name() ? item->Name() : "-");
    return modeldump::Project(project) + names + "\n";
}

// A whole session of recorded edits, one record each (every recording setter of the clip, track
// and sub tables, every clip and version insert, delete and move, appends and inserts past the
// ends among them), then every record undone and every one redone: after each step the model is
// the one recorded after the matching edit, and the project saved after the last redo is the one
// saved before the first undo.
TEST_F(LuaUndoRedoTest, AWholeSessionUndoneAndRedoneGivesBackEveryRecordedState) {
    Thumb_Item* reel = project->FindItem("Reel", true);
    // A whole stored in point: an undo sets a whole frame back.
    ClipSetRaw(TrackClipAt(project->TrackGet(reel, "Main"), 0), "inPoint", 10.0f);
    const char* edits[] = {
        "t:ItemInsert(p:ItemGet('ShotA'))",
        "c1:InPoint(45)",
        "c1:InPoint(44, 'roll')",
        "c0:OutPoint(30)",
        "c0:OutPoint(35, 'roll')",
        "c0:VersionInPoint(0, 9)",
        "c0:VersionInsert(p:ItemGet('ShotB'), 0)",
        "c0:VersionUserFrame(1, 6)",
        "c1:Dissolve('in', 3)",
        "c0:Dissolve('out', 4)",
        "c0:VersionColorAdjust(0, {2, 0.5, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 0})",
        "c1:VersionColorAdjust(0, 1, 0.25, 1, 1, 0, 1, 1, 0, 1, 0.5, 0, 1, 1)",
        "c0:VersionStereoAdjust(1, 0.25, 3, 2)",
        "c1:VersionCrop(0, 0.5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.25)",
        "c0:VersionStatus(0, 'Final')",
        "c0:VersionAssign(1, 'bob')",
        "c1:VersionLoadCDL(0, CDL)",
        "c1:VersionInsert(p:ItemGet('ShotA'))",
        "c1:VersionInsert(p:ItemGet('ShotA'), 0)",
        "c0:VersionDelete(1)",
        "c0:VersionDelete(0)",
        "t:ItemInsert(p:ItemGet('ShotA'), 1)",
        "t:ItemInsert(t, 2)",
        "t:ClipDelete(c0)",
        "t:ClipDelete(1)",
        "s:AudioSlip(1.5)",
        "t:ItemInsert(p:ItemGet('ShotB'))",
        "t:ClipGet(t:ClipCount() - 1):VersionInPoint(0, 3)",
        "local item = c0:VersionGet(0)\nt:ClipDelete(0)\nt:ItemInsert(item, 1)", // a move
        "c1:OutPoint(80)",
        "c0:VersionUserFrame(0, 2)",
        "t:ClipDelete(t:ClipGet(t:ClipCount() - 1))",
        "c1:Dissolve('out', 2)",
        "c0:VersionInsert(p:ItemGet('ShotB'), 5)",
        "c0:VersionInsert(p:ItemGet('ShotA'), -4)",
        "c0:VersionStatus(0, 'Review')",
        "c0:VersionAssign(0, 'eve')",
        "t:ItemInsert(p:ItemGet('ShotA'), 0)",
        "c1:VersionColorAdjust(0, {1, 0, 1, 1, 0, 1, 1, 0, 1, 2, 0, 1, 1})",
        "c0:InPoint(2)",
        "s:AudioSlip(0.5)",
        "t:ClipDelete(0)",
        "t:ItemInsert(p:ItemGet('ShotB'), -7)",
        "c1:VersionStereoAdjust(0, 1, 1, 0.5)",
        "local item = c1:VersionGet(0)\nt:ClipDelete(c1)\nt:ItemInsert(item, 0)", // a move to the front
    };
    const std::string prologue =
        "CDL = [[" + cdl +
        "]]\nlocal p = App():Project()\nlocal s = p:SubGet('Reel')\n"
        "local t = s:TrackGet('Main')\nlocal c0 = t:ClipGet(0)\nlocal c1 = t:ClipGet(1)\n";
    TruncateUndoHistory(0);
    std::vector<std::string> states{SessionState(project)};
    for (const char* edit : edits) {
        ASSERT_TRUE(Run(prologue + edit, true)) << edit << console;
        states.push_back(SessionState(project));
        EXPECT_NE(states.back(), states[states.size() - 2]) << edit;
    }
    ASSERT_EQ(UndoRecords().size(), std::size(edits));
    std::string saved;
    ASSERT_TRUE(project->WriteDocument(saved, kClock));
    for (size_t step = std::size(edits); step-- > 0;) {
        Undo();
        ASSERT_EQ(SessionState(project), states[step]) << "undo of " << edits[step] << console;
    }
    for (size_t step = 0; step < std::size(edits); ++step) {
        Redo();
        ASSERT_EQ(SessionState(project), states[step + 1]) << "redo of " << edits[step] << console;
    }
    std::string again;
    ASSERT_TRUE(project->WriteDocument(again, kClock));
    // Every save counts itself; nothing else may differ.
    const std::regex count("<HistoryCount>[0-9]+</HistoryCount>");
    EXPECT_EQ(std::regex_replace(again, count, "count"), std::regex_replace(saved, count, "count"));
}

// The undo of a clip deletion shows the item the clip showed; when the project no longer holds
// that item, the item comes back from its drop call and the clip shows the same media.
TEST_F(LuaUndoRedoTest, ARestoredClipWhoseItemLeftTheProjectShowsItsMediaAgain) {
    ClipSetRaw(TrackClipAt(project->TrackGet(project->FindItem("Reel", true), "Main"), 0), "inPoint", 10.0f);
    const std::string before = modeldump::Project(project);
    ASSERT_TRUE(Run("App():Project():SubGet('Reel'):TrackGet('Main'):ClipDelete(0)", true)) << console;
    Thumb_Item* shotA = project->FindItem("ShotA", true);
    ASSERT_NE(shotA, nullptr);
    ASSERT_TRUE(project->DeleteItem(shotA)); // nothing shows it any more
    ASSERT_EQ(project->FindItem("ShotA", true), nullptr);
    Undo();
    EXPECT_EQ(modeldump::Project(project), before) << console;
    EXPECT_EQ(project->Items.size(), 3u); // ShotB, Reel and the item made again
}

// ---- Frames out of range ----

// Every setter that takes a frame or a count, given 1e12, -1e12 and 2^31: the value read back is
// the one asked clamped into the 32-bit frame range (or the setter's own smaller range), never a
// number wrapped around to the other sign.
TEST_F(LuaUndoRedoTest, FramesAndCountsPastTheRangeAreClampedNotWrapped) {
    const std::string prologue = "local p = App():Project()\nlocal t = p:SubGet('Reel'):TrackGet('Main')\n"
                                 "local c0 = t:ClipGet(0)\nlocal c1 = t:ClipGet(1)\n"
                                 "local o = p:RenderControl():QueueCreate('q'):OutputCreate('o')\n"
                                 "local v = p:PlayerLayoutControl():LayoutCreate('l'):ViewerCreate('a')\n";
    struct Case {
        const char* what;
        const char* set; // with X for the number
        const char* read;
    } cases[] = {
        {"in point", "c1:InPoint(X)", "c1:InPoint()"},
        {"out point", "c1:OutPoint(X)", "c1:OutPoint()"},
        {"rolled in point", "c1:InPoint(X, 'roll')", "c1:InPoint()"},
        {"rolled out point", "c0:OutPoint(X, 'roll')", "c0:OutPoint()"},
        {"version in point", "c0:VersionInPoint(1, X)", "c0:VersionInPoint(1)"},
        {"user frame", "c0:VersionUserFrame(1, X)", "c0:VersionUserFrame(1)"},
        {"dissolve in", "c1:Dissolve('in', X)", "c1:Dissolve('in')"},
        {"dissolve out", "c0:Dissolve('out', X)", "c0:Dissolve('out')"},
        {"frame hold", "p:FrameHold(X)", "p:FrameHold()"},
        {"render start", "o:FrameStart(X)", "o:FrameStart()"},
        {"render end", "o:FrameEnd(X)", "o:FrameEnd()"},
        {"key frames", "o:KeyFrames(X)", "o:KeyFrames()"},
        {"viewer offset", "v:FrameOffset(X)", "v:FrameOffset()"},
    };
    for (const Case& each : cases) {
        for (const char* number : {"1e12", "-1e12", "2^31"}) {
            SCOPED_TRACE(std::string(each.what) + " " + number);
            const std::string set = std::regex_replace(each.set, std::regex("X"), number);
            ASSERT_TRUE(
                Run(prologue + "local before = " + each.read + "\n" + set + "\nlocal after = " + each.read +
                        "\nNote(before, after, " + number +
                        ")\np:RenderControl():QueueDelete('q')\n"
                        "p:PlayerLayoutControl():LayoutDelete(p:PlayerLayoutControl():LayoutGet('l'))\n",
                    true))
                << console;
            const std::string notes =
                luaapitest::RecordedNotes().empty() ? "" : luaapitest::RecordedNotes()[0];
            Undo(); // the clip values back for the next case
            TruncateUndoHistory(0);
            double before = 0, after = 0, asked = 0;
            ASSERT_EQ(std::sscanf(notes.c_str(), "%lf|%lf|%lf", &before, &after, &asked), 3)
                << notes << console;
            // Unchanged, or moved toward the number asked, within the 32-bit range.
            EXPECT_GE(after, -2147483648.0) << notes;
            EXPECT_LE(after, 2147483647.0) << notes;
            if (after != before) EXPECT_EQ(after > before, asked > before) << notes;
        }
    }
}

// ---- Deleting what other subs use ----

// Every clip of every sub with the names of the items its versions show, read through the tables
// (each version's item, its name and length): what a deletion must leave readable.
constexpr const char* kReadEveryVersion =
    "local p = App():Project()\nlocal seen = ''\n"
    "for s = 0, p:SubCount() - 1 do\n"
    "  local sub = p:SubGet(s)\n"
    "  for ti = 0, sub:TrackCount() - 1 do\n"
    "    local t = sub:TrackGet(ti)\n"
    "    for c = 0, t:ClipCount() - 1 do\n"
    "      local clip = t:ClipGet(c)\n"
    "      for v = 0, clip:VersionCount() - 1 do\n"
    "        local item = clip:VersionGet(v)\n"
    "        seen = seen .. sub:Name() .. ':' .. c .. '.' .. v .. '=' .. (item and item:Name() or '-') ..\n"
    "               '/' .. (item and item:Length() or 0) .. ' '\n"
    "      end\n"
    "    end\n"
    "  end\n"
    "end\n"
    "Note(seen)\n";

// The fixture's ShotA is shown by clip 0 of Reel, ShotB by both clips of Reel; "Inner" is a sub with
// a clip of ShotA, itself a clip of Reel; "Alone" is a sub that shows ShotA and that nothing shows;
// "Spare" is an item that nothing shows. An item or sub that another sub shows is refused, by the
// script table, by the cut view's command and by the object interface alike, with a message that
// names a sub that shows it; one that only its own graphs use goes. Every version stays readable
// afterwards, and the project closes cleanly at the end.
TEST_F(LuaUndoRedoTest, DeletingAnItemOrSubThatAnotherSubShowsIsRefused) {
    project->ReadOnly = 0; // taken for edit: the object interface asks
    ASSERT_TRUE(Run("local p = App():Project()\n"
                    "local inner = p:SubCreate('Inner')\n"
                    "inner:TrackCreate('T'):ItemInsert(p:ItemGet('ShotA'))\n"
                    "p:SubGet('Reel'):TrackGet('Main'):ItemInsert(inner)\n"))
        << console;
    // Made again for each way of deleting.
    const std::string deletable = "local p = App():Project()\n"
                                  "local alone = p:SubCreate('Alone')\n"
                                  "alone:TrackCreate('T'):ItemInsert(p:ItemGet('ShotA'))\n"
                                  "local spare = p:DropFiles(" +
                                  LuaList(Frames("spare", {1, 2})) + ")\nspare:Name('Spare')\n";
    ASSERT_TRUE(Run(deletable)) << console;
    const std::string everything = Notes(kReadEveryVersion);
    ASSERT_NE(everything.find("Reel:2.0=Inner/"), std::string::npos) << everything;
    struct Case {
        const char* what;
        const char* name;
        const char* user; // the subs the refusal may name; null: the deletion goes through
    } cases[] = {
        {"an item shown by a clip of another sub", "ShotA", "Reel|Inner|Alone"},
        {"a sub nested in another sub", "Inner", "Reel"},
        {"an item shown twice in one track", "ShotB", "Reel"},
        {"a sub that only its own graphs use", "Alone", nullptr},
        {"an item that nothing shows", "Spare", nullptr},
    };
    // Through the script table, the cut view's command (which runs the same text), and the object
    // interface of the project.
    enum Path { Table, Command, Object };
    for (Path path : {Table, Command, Object}) {
        if (path != Table) ASSERT_TRUE(Run(deletable)) << console;
        EXPECT_EQ(Notes(kReadEveryVersion), everything);
        for (const Case& each : cases) {
            SCOPED_TRACE(std::string(each.what) + " (path " + std::to_string(int(path)) + ")");
            Thumb_Item* target = project->FindItem(each.name, true);
            ASSERT_NE(target, nullptr);
            const std::string before = modeldump::Project(project);
            const std::string readBefore = Notes(kReadEveryVersion);
            const size_t items = project->Items.size();
            if (path == Table) {
                ASSERT_TRUE(Run(std::string("App():Project():SubDelete('") + each.name + "')", true))
                    << console;
            } else {
                const uint32_t mark = App_Plx::ConsoleLineCount();
                testing::internal::CaptureStdout();
                if (path == Command) {
                    ProjectOps().DeleteSub(project, target);
                } else {
                    ScriptArgs args;
                    args[0.0] = "SubDelete";
                    args[1.0] = each.name;
                    PlxProject::Info().FindSymbol("SubDelete", 0)->Call(project, args, false);
                }
                console = testing::internal::GetCapturedStdout();
                uint32_t cursor = mark;
                while (const char* line = App_Plx::NextConsoleLine(&cursor))
                    console += line;
            }
            const std::string said = console;
            const std::string read = Notes(kReadEveryVersion);
            if (each.user) {
                EXPECT_TRUE(std::regex_search(
                    said, std::regex(std::string("ERROR: Item in use by sub '(") + each.user + ")'\n")))
                    << said;
                EXPECT_EQ(project->FindItem(each.name, true), target);
                EXPECT_EQ(project->Items.size(), items);
                EXPECT_EQ(modeldump::Project(project), before);
                EXPECT_EQ(read, readBefore);
            } else {
                EXPECT_EQ(said.find("ERROR: Item in use"), std::string::npos) << said;
                EXPECT_EQ(project->FindItem(each.name, true), nullptr);
                EXPECT_EQ(project->Items.size(), items - 1);
            }
        }
    }
    // What stayed reads as before, less the sub that went.
    std::string expected = everything;
    expected = std::regex_replace(expected, std::regex("Alone:[^ ]* "), "");
    EXPECT_EQ(Notes(kReadEveryVersion), expected);
}

// ---- The registry ----

// Every clip method with self a table whose clip was deleted, whose sub was deleted with its graph,
// or a project, sub or track table: nothing answered, nothing changed, and a console line each.
TEST_F(LuaUndoRedoTest, StaleAndForeignSelvesDoNothing) {
    ASSERT_TRUE(
        Run("local p = App():Project()\nlocal s = p:SubCreate('Other')\nlocal t = s:TrackCreate('T')\n"
            "t:ItemInsert(p:ItemGet('ShotA'))\n"))
        << console;
    const std::string before = modeldump::Project(project);
    const char* selves[][2] = {
        {"a clip deleted from its track",
         "local t = p:SubGet('Reel'):TrackGet(0)\nlocal c = t:ClipGet(1)\nt:ClipDelete(c)\nlocal self = c\n"},
        {"a clip of a deleted sub",
         "local c = p:SubGet('Other'):TrackGet(0):ClipGet(0)\np:SubDelete(p:SubGet('Other'))\nlocal self = "
         "c\n"},
        {"a project", "local self = p\n"},
        {"a sub", "local self = p:SubGet('Reel')\n"},
        {"a track", "local self = p:SubGet('Reel'):TrackGet(0)\n"},
    };
    for (const auto& self : selves) {
        SCOPED_TRACE(self[0]);
        ASSERT_TRUE(Run(std::string("local p = App():Project()\n") + self[1] +
                            "local methods, answers = 0, 0\n"
                            "for name, method in pairs(p:SubGet('Reel'):TrackGet(0):ClipGet(0)) do\n"
                            "  if type(method) == 'function' then\n"
                            "    methods = methods + 1\n"
                            "    answers = answers + select('#', method(self))\n"
                            "    answers = answers + select('#', method(self, 0))\n"
                            "    answers = answers + select('#', method(self, 0, 1, 2, 3))\n"
                            "    answers = answers + select('#', method(self, 1, {1, 2, 3}))\n"
                            "  end\n"
                            "end\n"
                            "Note(methods, answers)\n",
                        true))
            << console;
        EXPECT_EQ(luaapitest::RecordedNotes(), std::vector<std::string>{"26|0"}) << console;
        EXPECT_NE(console.find("Par 1 object gone or of another kind\n"), std::string::npos) << console;
        TruncateUndoHistory(0);
    }
    // What the deletions did, and nothing more.
    Thumb_Item* reel = project->FindItem("Reel", true);
    EXPECT_EQ(TrackClipCount(project->TrackGet(reel, "Main")), 1);
    EXPECT_EQ(project->SubCount(), 1);
    EXPECT_NE(modeldump::Project(project), before);
    // The tables of live objects still answer.
    EXPECT_EQ(Notes("Note(App():Project():SubGet('Reel'):TrackGet(0):ClipGet(0):InPoint())"), "11");
}

// The same for the render and layout tables: a deleted queue (with its output), a deleted layout
// (with its viewer) and a deleted viewer; and a player-layout control given where a layout is
// asked. Each method of the table's kind is called with the stale table as self.
TEST_F(LuaUndoRedoTest, StaleRenderAndLayoutTablesDoNothing) {
    const char* cases[][3] = {
        {"a deleted queue", "rc:QueueDelete('gone')", "q"},
        {"the output of a deleted queue", "rc:QueueDelete('gone')", "o"},
        {"a deleted layout", "plc:LayoutDelete(l)", "l"},
        {"the viewer of a deleted layout", "plc:LayoutDelete(l)", "v"},
        {"a deleted viewer", "l:ViewerDelete(v)", "v"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each[0]);
        ASSERT_TRUE(
            Run(std::string("local p = App():Project()\nlocal rc = p:RenderControl()\n"
                            "local q = rc:QueueCreate('gone')\nlocal o = q:OutputCreate('out')\n"
                            "local plc = p:PlayerLayoutControl()\nlocal l = plc:LayoutCreate('gone')\n"
                            "local v = l:ViewerCreate('a')\nl:ViewerCreate('b')\n"
                            "local tables = {q = q, o = o, l = l, v = v}\n") +
                each[1] + "\nlocal self = tables['" + each[2] +
                "']\n"
                "local methods, answers = 0, 0\n"
                "for name, method in pairs(self) do\n"
                "  if type(method) == 'function' then\n"
                "    methods = methods + 1\n"
                "    answers = answers + select('#', method(self))\n"
                "    answers = answers + select('#', method(self, 0))\n"
                "    answers = answers + select('#', method(self, 'x', 1, 2, 3))\n"
                "  end\n"
                "end\n"
                "Note(methods > 0, answers)\n"
                "rc:QueueDelete('gone')\nplc:LayoutDelete(plc:LayoutGet('gone'))\n"))
            << console;
        EXPECT_EQ(luaapitest::RecordedNotes(), std::vector<std::string>{"true|0"}) << console;
        EXPECT_NE(console.find("Par 1 object gone or of another kind\n"), std::string::npos) << console;
    }
    // A player-layout control (kind 18, as a layout) activates and deletes nothing.
    const std::string layouts =
        Notes("local plc = App():Project():PlayerLayoutControl()\nlocal l = plc:LayoutCreate('kept')\n"
              "local n = plc:LayoutCount()\nplc:LayoutActivate(plc)\nplc:LayoutDelete(plc)\n"
              "Note(plc:LayoutCount() == n, plc:LayoutGet('kept') ~= nil)\n");
    EXPECT_EQ(layouts, "true|true");
    ASSERT_NE(project->RenderControl, nullptr);
    EXPECT_TRUE(project->RenderControl->queues.empty());
}

// ---- Save, load, save ----

// The document without its "HistoryCount", which every save raises by one; the count itself.
std::string AcceptWithoutHistoryCount(const std::string& text, int* count = nullptr) {
    static const std::regex element("<HistoryCount>([0-9]*)</HistoryCount>");
    std::smatch found;
    if (count && std::regex_search(text, found, element)) *count = std::stoi(found[1].str());
    return std::regex_replace(text, element, "<HistoryCount/>");
}

// The first line where two texts differ, with its neighbours, for the failure message.
std::string AcceptFirstDifference(const std::string& first, const std::string& second) {
    size_t at = 0;
    while (at < first.size() && at < second.size() && first[at] == second[at])
        ++at;
    const size_t start = first.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t from = start == std::string::npos ? 0 : start + 1;
    return "first:  " + first.substr(from, 300) + "\nsecond: " + second.substr(from, 300);
}

class LuaRoundTripTest : public LuaAcceptanceTest {
protected:
    // The fixture project, built by a script through the tables as a user would, then the slots
    // and the play path that only the model sets.
    void BuildFixture() {
        Frames("plate", {1, 2, 3, 5, 6});
        const std::string wave = temp / "reel.wav";
        AcceptWriteWave(wave);
        const std::string still = temp / "still.jpg";
        std::ofstream(still).put('\0');
        const std::string script =
            "local p = App():Project()\n"
            "p:FPS(25)\np:Width(1998)\np:Height(1080)\np:FrameHold(2)\np:HoldPrevious(true)\n"
            "p:AudioLock(1)\np:StereoMode(3)\n"
            // A pattern item with a gap (frames 1-3 and 5-6), with every item attribute.
            "local a = p:DropPattern([[" +
            AcceptInternal(temp / "plate.1-3,5-6#.jpg") +
            "]])\n"
            "a:Name('Plate A')\na:UUID('item-a')\na:Conversion(0, 10, 600, 2, 3)\na:Settings(2, 1, 25)\n"
            "a:LUT([[" +
            AcceptInternal(temp / "grade.cube") +
            "]])\na:StereoMode('$Horizontal')\n"
            "a:RefFilename([[" +
            AcceptInternal(temp / "ref.comp") +
            "]], 0, 1, 5, 9)\n"
            "a:RefAudioFilename([[" +
            AcceptInternal(wave) +
            "]])\na:CreationInfo('20240102-030405', 'bob')\n"
            // A one-file item and a second sequence.
            "local b = p:DropFiles([[" +
            still +
            "]])\nb:Name('Still')\n"
            "local c = p:DropFiles(" +
            LuaList(Frames("shotC", {1, 2, 3, 4, 5, 6, 7, 8})) +
            ")\nc:Name('ShotC')\nc:StereoMode('a', 'b', 'c', 'd')\n"
            // A sub with an edit-locked track, clips with dissolves and versions with every
            // attribute, and a slipped sound.
            "local s = p:SubCreate('Cut A')\nlocal t = s:TrackCreate('Locked')\nt:UUID('track-1')\n"
            "local c1 = t:ItemInsert(a)\nc1:UUID('clip-1')\nc1:OutPoint(5)\nc1:Dissolve('out', 2)\n"
            "c1:VersionUUID(0, 'version-1a')\nc1:VersionInPoint(0, 1)\nc1:VersionUserFrame(0, 3)\n"
            "c1:VersionStatus(0, 'Approved')\nc1:VersionPrevStatus(0, 'Pending')\n"
            "c1:VersionAssign(0, 'ann')\nc1:VersionPrevAssign(0, 'bob')\n"
            "c1:VersionColorAdjust(0, {1.5, 0.25, 0.75, 1, 0.125, 1, 0.5, 0, 1, 0.8, 0.5, 1, 0.9})\n"
            "c1:VersionStereoAdjust(0, 0.25, -1.5, 1.125)\n"
            "c1:VersionCrop(0, 0.5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.25)\n"
            "c1:VersionMarkerAdd(0, 3)\nc1:VersionMarkerAdd(0, 1)\n"
            "c1:VersionInsert(c)\nc1:VersionUUID(1, 'version-1b')\nc1:VersionStatus(1, 'Retake')\n"
            "c1:VersionAssign(1, 'cy')\n"
            "local c2 = t:ItemInsert(c)\nc2:UUID('clip-2')\nc2:Dissolve('in', 3)\nc2:Dissolve('out', 1)\n"
            "c2:VersionInsert(b)\n"
            "local c3 = t:ItemInsert(b)\nc3:UUID('clip-3')\n"
            "t:Lock('edit')\n"
            "s:UUID('sub-1')\ns:AudioLoad([[" +
            AcceptInternal(wave) +
            "]])\ns:AudioSlip(0.5)\n"
            // A second sub of two tracks, one with a clip without a source.
            "local s2 = p:SubCreate('Cut B')\nlocal v1 = s2:TrackCreate('V1')\ns2:TrackCreate('V2')\n"
            "v1:ItemInsert(c)\nv1:ItemInsert(0)\n"
            "s2:TrackGet('V2'):Lock('edit', 'slip')\n"
            // Queues with outputs, and one without (not kept by the file).
            "local rc = p:RenderControl()\nlocal q = rc:QueueCreate('Dailies')\n"
            "local o = q:OutputCreate('Frames')\no:Interface('Sequence')\no:Format('dpx')\no:Quality(80)\n"
            "o:Width(-50)\no:Aspect(2)\no:RescaleMode('FIT')\no:StereoMode('Horizontal')\no:FrameRate(25)\n"
            "o:Options('paint', 'timecode')\no:Filename([[" +
            AcceptInternal(temp.Path()) +
            "\\out\\frame.#.dpx]])\n"
            "local m = q:OutputCreate('Movie')\nm:Interface('AVI')\nm:Width(1920)\nm:Height(1080)\n"
            "m:KeyFrames(12)\nm:ProcessAudio(1)\nm:Options('loop', 'comments')\n"
            "local q2 = rc:QueueCreate('Review')\nq2:OutputCreate('Small'):Width(960)\n"
            "rc:QueueCreate('Empty')\n"
            // The proxy groups (the configured ones: a name no group has answers the global one). The
            // depths are set, though the file-cache set-up of the active project gives every group
            // the application's depth again.
            "local g = rc:ProxyGroupGet('local')\ng:ProxyPathDepth(3)\ng:ProxyPathAdd([[" +
            AcceptInternal(temp.Path()) +
            "\\proxies]])\n"
            "g:ProxyPathAdd([[\\\\server\\proxies\\]])\nlocal n = rc:ProxyGroupGet('network')\n"
            "n:ProxyPathClear()\nn:ProxyPathDepth(0)\n"
            // Layouts with viewers.
            "local plc = p:PlayerLayoutControl()\nlocal l = plc:LayoutCreate('Two up')\n"
            "local v = l:ViewerCreate('Left')\nv:Position(0, "
            "0)\nv:SourceReferenceName('Cut_A')\nv:FrameOffset(5)\n"
            "local w = l:ViewerCreate('Right')\nw:Position(1, 0)\n"
            "local l2 = plc:LayoutCreate('Grid')\nl2:ViewerCreate('A'):Position(0, 1)\n";
        ASSERT_TRUE(Run(script)) << console;
        ASSERT_EQ(project->SubCount(), 2) << console;
        // The slots: no table reaches them.
        project->LutFolder = AcceptInternal(temp.Path()) + "\\luts";
        project->GuideFolder = AcceptInternal(temp.Path()) + "\\guides";
        project->LutSlots[0] = project->AddLut((AcceptInternal(temp.Path()) + "\\a.cube").c_str(), false);
        project->LutSlots[1] = project->AddLut((AcceptInternal(temp.Path()) + "\\b.cube").c_str(), false);
        project->GuideSlots[0] =
            project->AddGuide((AcceptInternal(temp.Path()) + "\\safe.guide").c_str(), false);
        _trackPlaylist* playlist = project->CreatePlaylist("Cut A Locked");
        playlist->subName = "Cut A";
        playlist->trackName = "Locked";
        playlist->SetPlayPathKeys({{0.0, 0.0}, {12.0, 10.0}, {48.0, 30.25}});
    }
};

// Saved, loaded with ReadProjectXml and saved again (clock fixed), the file is the same byte for
// byte but for HistoryCount, which each save raises by one; a third generation agrees too.
TEST_F(LuaRoundTripTest, SaveLoadSaveGivesTheSameFile) {
    BuildFixture();
    // The file keeps one lock flag, which the loader gives back as both locks.
    std::string original = modeldump::Project(project);
    for (size_t at = original.find(" edit 1 slip 0"); at != std::string::npos;
         at = original.find(" edit 1 slip 0", at))
        original.replace(at, 14, " edit 1 slip 1");
    std::string first, second, third, out;
    PlxProject* once = SaveAndLoad(project, first, out);
    ASSERT_NE(once, nullptr) << out;
    EXPECT_EQ(out.find("attempt to"), std::string::npos) << out;
    ASSERT_TRUE(once->WriteDocument(second, kClock));
    int firstCount = -1, secondCount = -1;
    const std::string firstText = AcceptWithoutHistoryCount(first, &firstCount);
    const std::string secondText = AcceptWithoutHistoryCount(second, &secondCount);
    EXPECT_EQ(secondCount, firstCount + 1);
    EXPECT_EQ(secondText, firstText) << AcceptFirstDifference(firstText, secondText) << "\n" << out;
    EXPECT_EQ(modeldump::Project(once), original);
    PlxProject* twice = SaveAndLoad(once, third, out);
    ASSERT_NE(twice, nullptr) << out;
    EXPECT_EQ(AcceptWithoutHistoryCount(third), firstText);
    // What the fixture holds is in the file at all.
    for (const char* part : {"EditLock=\"1\"",
                             "<Dissolve",
                             "UUID=\"version-1b\"",
                             "<Marker Frame=\"3\"",
                             "<Crop",
                             "<StereoAdjust",
                             "<ColorAdjust",
                             "1-3,5-6#",
                             "still.jpg",
                             "<Audio Slip",
                             "<LUTSlots>",
                             "<GuideSlots>",
                             "<Key Time=\"12\"",
                             "<StereoMode>3<",
                             "<Reference",
                             "<Queue Name=\"Review\"",
                             "<Output Name=\"Movie\"",
                             "Width=\"50%\"",
                             "<Options",
                             "proxies</Path>",
                             "<PlayerLayout Name=\"Two_up\"",
                             "<SourceReference Name=\"Cut_A\" FrameOffset=\"5\""})
        EXPECT_NE(first.find(part), std::string::npos) << part << "\n" << first;
}

// ---- Hostile names ----

// A text that ends a literal or a long bracket and then runs its own code: were any of them put
// into generated text unquoted, a sub "evil" would appear.
const char kAcceptHostile[] = "q\"b\\]]\n\")\nrc:Render(qin)\nproj:SubCreate(\"evil\")--[[x\\";

TEST_F(LuaRoundTripTest, HostileNamesAndPathsSaveLoadIntactAndRunNothingElse) {
    const std::string hostile = kAcceptHostile;
    // A backslash inside a folder name would read as a separator in the program's paths.
    std::string folderName = hostile;
    std::erase(folderName, '\\');
    const std::string folder = temp / ("f" + folderName);
    std::filesystem::create_directories(folder);
    std::vector<std::string> frames;
    for (int frame = 1; frame <= 4; ++frame) {
        frames.push_back(folder + "/s.000" + std::to_string(frame) + ".jpg");
        std::ofstream(frames.back()).put('\0');
    }
    const std::string wave = folder + "/a.wav";
    AcceptWriteWave(wave);
    std::string list = "{";
    for (const std::string& file : frames)
        list += LuaQuoteString(file) + ", ";
    list += "}";
    const std::string h = LuaQuoteString(hostile);
    const std::string inside = LuaQuoteString(AcceptInternal(folder));
    ASSERT_TRUE(
        Run("local p = App():Project()\n"
            "local it = p:DropFiles(" +
            list + ")\nit:Name(" + h + ")\nit:UUID(" + h + ")\nit:LUT(" + inside + " .. '\\\\g.cube')\n" +
            "it:RefFilename(" + inside + " .. '\\\\r.comp', 0, 1, 2, 3)\nit:RefAudioFilename(" + inside +
            " .. '\\\\a.wav')\nit:CreationInfo('20240102-030405', " + h +
            ")\n"
            "local s = p:SubCreate(" +
            h + ")\ns:UUID(" + h + ")\nlocal t = s:TrackCreate(" + h + ")\nt:UUID(" + h +
            ")\n"
            "local c = t:ItemInsert(it)\nc:UUID(" +
            h + ")\nc:VersionUUID(0, " + h + ")\nc:VersionStatus(0, " + h + ")\nc:VersionPrevStatus(0, " + h +
            ")\nc:VersionAssign(0, " + h + ")\nc:VersionPrevAssign(0, " + h +
            ")\n"
            "c:VersionInsert(it)\ns:AudioLoad(" +
            LuaQuoteString(AcceptInternal(wave)) +
            ")\ns:AudioSlip(0.5)\n"
            "local rc = p:RenderControl()\nlocal q = rc:QueueCreate(" +
            h + ")\nlocal o = q:OutputCreate(" + h + ")\no:Filename(" + inside +
            " .. '\\\\o.#.dpx')\n"
            "rc:ProxyGroupGet('local'):ProxyPathAdd(" +
            inside +
            " .. '\\\\proxies')\n"
            "local l = p:PlayerLayoutControl():LayoutCreate(" +
            h + ")\nl:ViewerCreate(" + h + ")\n"))
        << console;
    ASSERT_EQ(project->SubCount(), 1);
    // The info block's paths: a quote and backslashes (its lines can hold no line break or "]]").
    const std::string slot = AcceptInternal(temp.Path()) + "\\l\"u t.cube";
    project->LutSlots[0] = project->AddLut(slot.c_str(), false);
    const std::string guide = AcceptInternal(temp.Path()) + "\\g\"d.guide";
    project->GuideSlots[1] = project->AddGuide(guide.c_str(), false);
    const std::string original = modeldump::Project(project);
    ASSERT_NE(original.find(hostile), std::string::npos) << original;
    ASSERT_NE(original.find("\\f" + folderName + "\\s.1-4#.jpg"), std::string::npos) << original;
    ASSERT_NE(original.find("audio '"), std::string::npos) << original;

    std::string first, second, third, out;
    PlxProject* once = SaveAndLoad(project, first, out);
    ASSERT_NE(once, nullptr) << out;
    EXPECT_EQ(once->FindItem("evil", false), nullptr) << out;
    EXPECT_EQ(once->SubCount(), 1) << out;
    EXPECT_EQ(out.find("rror"), std::string::npos) << out;
    EXPECT_EQ(modeldump::Project(once), original) << out;
    ASSERT_NE(once->RenderControl, nullptr);
    ASSERT_EQ(once->RenderControl->queues.size(), 1u) << out;
    EXPECT_FALSE(once->RenderControl->queues[0]->active) << out;
    ASSERT_NE(once->LutSlots[0], nullptr) << out;
    EXPECT_EQ(once->LutSlots[0]->path, slot);
    ASSERT_NE(once->GuideSlots[0], nullptr) << out;
    EXPECT_EQ(once->GuideSlots[0]->path, guide);
    ASSERT_TRUE(once->WriteDocument(second, kClock));
    EXPECT_EQ(AcceptWithoutHistoryCount(second), AcceptWithoutHistoryCount(first))
        << AcceptFirstDifference(AcceptWithoutHistoryCount(first), AcceptWithoutHistoryCount(second));
    PlxProject* twice = SaveAndLoad(once, third, out);
    ASSERT_NE(twice, nullptr) << out;
    EXPECT_EQ(twice->SubCount(), 1) << out;
    EXPECT_EQ(AcceptWithoutHistoryCount(third), AcceptWithoutHistoryCount(first));
}

// ---- The imported mark ----

// The player marks the first item it put into a clip as imported: the item's used flag, which a
// drop into a clip of the cut view sets too.
TEST_F(LuaAcceptanceTest, TheImportedMarkSetsTheItemsUsedFlag) {
    ASSERT_TRUE(Run("local p = App():Project()\nlocal a = p:DropFiles(" + LuaList(Frames("mark", {1, 2})) +
                    ")\na:Name('Marked')\n"))
        << console;
    Thumb_Item* item = project->FindItem("Marked", true);
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->used);
    Projects().MarkImported(item);
    EXPECT_TRUE(item->used);
    Projects().MarkImported(nullptr); // nothing to mark
}

// ---- Mail placeholders ----

// On the real timeline a clip's version references the media item's graph from the sub's graph:
// "[ShotName]" names the shot (the media item), as the clip name of the change records does, never
// the sub that holds the reference.
TEST_F(LuaAcceptanceTest, ShotNameInAMailNamesTheShotNotTheSub) {
    ASSERT_TRUE(Run("local p = App():Project()\nlocal a = p:DropFiles(" +
                    LuaList(Frames("plate", {1, 2, 3})) +
                    ")\na:Name('Plate_A')\nlocal s = p:SubCreate('Cut_A')\nlocal t = s:TrackCreate('Main')\n"
                    "t:ItemInsert(a)\n"))
        << console;
    GraphServices& graph = Graph();
    std::vector<BaseNode*> versions;
    int32_t subCursor = 0;
    while (Thumb_Item* sub = project->NextSub(subCursor)) {
        auto* rendered = dynamic_cast<Thumb_Render*>(sub);
        BaseGraph* main = rendered ? graph.MainGraph(rendered->library) : nullptr;
        int32_t trackCursor = 0;
        while (_TrackM* track = main ? graph.GraphNextTrack(main, &trackCursor) : nullptr)
            for (int32_t c = 0; c < graph.TrackClipCount(track); ++c)
                if (BaseNode* version = graph.ClipFindVersion(graph.TrackClipAt(track, c), 0))
                    versions.push_back(version);
    }
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(VersionClipName(versions[0]), "Plate_A");
    StrBuf text;
    text.Set("Please look at [ShotName], [Name]");
    ExpandShotPlaceholders(versions[0], "Ann", "Bob", text);
    EXPECT_STREQ(text.Text(), "Please look at Plate_A, Ann");
    text.Set("[ShotName]");
    ExpandShotPlaceholders(nullptr, "Ann", "Bob", text);
    EXPECT_STREQ(text.Text(), "<unknown shot>");
}

} // namespace

// ---- Texts that XML cannot hold ----

namespace {

// Texts that an XML 1.0 document cannot hold as they stand, or that look like its markup or like
// the carriers that stand for such bytes: every control byte, bytes that are no UTF-8, markup.
std::vector<std::pair<std::string, std::string>> AcceptOddTexts() {
    std::vector<std::pair<std::string, std::string>> texts;
    for (int c = 1; c < 0x20; ++c)
        texts.emplace_back("control byte " + std::to_string(c), std::string("a") + char(c) + "b");
    texts.emplace_back("control byte 127", "a\x7F"
                                           "b");
    texts.emplace_back("a lone Latin-1 byte", "caf\xE9");
    texts.emplace_back("bytes that are no UTF-8", "\xFF\xFE \xC3 \xC0\xAF \xED\xA0\x80 \xF0\x9F\x98");
    texts.emplace_back("markup", "]]> \"q\" 'a' & &amp; <b>");
    texts.emplace_back("carriers", "\xEF\x9C\x81\xEF\x9F\xBF");
    return texts;
}

} // namespace

// The fault as it was found: a status with a control byte on the first of two clips cut the file
// there, the save counted as a success and the reopened project had one clip.
TEST_F(LuaRoundTripTest, AControlByteInAStatusLosesNothingOfTheFile) {
    ASSERT_TRUE(Run("local p = App():Project()\nlocal a = p:DropFiles(" + LuaList(Frames("shot", {1, 2})) +
                    ")\nlocal t = p:SubCreate('Reel'):TrackCreate('Main')\n"
                    "t:ItemInsert(a):VersionStatus(0, 'Needs\\1Fix')\nt:ItemInsert(a)\n"
                    "p:RenderControl():QueueCreate('Dailies'):OutputCreate('Frames')\n"))
        << console;
    const std::string original = modeldump::Project(project);
    ASSERT_NE(original.find("Needs\x01"
                            "Fix"),
              std::string::npos)
        << original;
    // Saved as the program saves, to the project's own file.
    testing::internal::CaptureStdout();
    project->testXmlwriterDoc(true);
    PlxProject::WaitForSaves();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(project->NeedsSaving, 0);
    std::ifstream in(temp / "proj.plxprj", std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(file.find("<Queue Name=\"Dailies\""), std::string::npos) << file;
    EXPECT_NE(file.find("</PlxProj>"), std::string::npos) << file;
    testing::internal::CaptureStdout();
    app->RemoveProject(project);
    std::erase(opened, project);
    PlxProject* loaded =
        ReadProjectXml(app.get(), AcceptInternal(temp / "proj.plxprj").c_str(), false, false);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(loaded, nullptr) << out;
    opened.push_back(loaded);
    EXPECT_EQ(modeldump::Project(loaded), original) << out;
}

// Each odd text in every text field the tables reach (names, identifiers, status and assignee
// with their previous values, the creator, the LUT and reference paths, queues, outputs and their
// file names, proxy paths, layouts and viewers) and in the LUT and guide slots: saved, loaded and
// saved again, every field comes back byte for byte and the second file is the first.
TEST_F(LuaRoundTripTest, EveryTextInEveryFieldComesBackByteForByte) {
    const std::string files = LuaList(Frames("odd", {1, 2}));
    int round = 0;
    for (const auto& [what, text] : AcceptOddTexts()) {
        SCOPED_TRACE(what);
        // A project of its own for each text.
        PlxProject* built =
            new PlxProject(app.get(), &engine2d, engine, ("Odd" + std::to_string(++round)).c_str());
        app->projects.push_back(built);
        opened.push_back(built);
        built->SetPath(AcceptInternal(temp / ("odd" + std::to_string(round) + ".plxprj")).c_str());
        app->activeProject = built;
        // Backslashes are the program's separators: the paths hold the text in a name.
        std::string name = text;
        std::erase(name, '\\');
        const std::string h = LuaQuoteString(text);
        const std::string path = LuaQuoteString(AcceptInternal(temp.Path()) + "\\" + name);
        ASSERT_TRUE(
            Run("local p = App():Project()\nlocal it = p:DropFiles(" + files + ")\nit:Name(" + h +
                ")\nit:UUID(" + h + ")\nit:LUT(" + path + " .. '.cube')\nit:RefFilename(" + path +
                " .. '.comp', 0, 1, 2, 3)\nit:CreationInfo('20240102-030405', " + h +
                ")\nlocal s = p:SubCreate(" + h + ")\ns:UUID(" + h + ")\nlocal t = s:TrackCreate(" + h +
                ")\nt:UUID(" + h + ")\nlocal c = t:ItemInsert(it)\nc:UUID(" + h + ")\nc:VersionUUID(0, " + h +
                ")\nc:VersionStatus(0, " + h + ")\nc:VersionPrevStatus(0, " + h + ")\nc:VersionAssign(0, " +
                h + ")\nc:VersionPrevAssign(0, " + h +
                ")\nt:ItemInsert(it)\n"
                "local rc = p:RenderControl()\nlocal q = rc:QueueCreate(" +
                h + ")\nlocal o = q:OutputCreate(" + h + ")\no:Filename(" + path +
                " .. '.#.dpx')\nrc:ProxyGroupGet('local'):ProxyPathAdd(" + path +
                ")\nlocal l = p:PlayerLayoutControl():LayoutCreate(" + h + ")\nl:ViewerCreate(" + h + ")\n"))
            << console;
        const std::string lut = AcceptInternal(temp.Path()) + "\\" + name + ".cube";
        const std::string guide = AcceptInternal(temp.Path()) + "\\" + name + ".guide";
        built->LutSlots[0] = built->AddLut(lut.c_str(), false);
        built->GuideSlots[0] = built->AddGuide(guide.c_str(), false);
        const std::string original = modeldump::Project(built);
        ASSERT_NE(original.find(text), std::string::npos) << original;
        ASSERT_NE(built->RenderControl, nullptr);
        const _Queue3Out* output = built->RenderControl->queues.at(0)->outputs.at(0);
        const std::string outputFile = output->fileName;
        ASSERT_NE(outputFile.find(name), std::string::npos) << outputFile;

        std::string first, second, out;
        PlxProject* once = SaveAndLoad(built, first, out);
        ASSERT_NE(once, nullptr) << out;
        EXPECT_EQ(modeldump::Project(once), original) << out;
        ASSERT_NE(once->RenderControl, nullptr);
        ASSERT_EQ(once->RenderControl->queues.size(), 1u) << out;
        ASSERT_EQ(once->RenderControl->queues[0]->outputs.size(), 1u);
        EXPECT_EQ(once->RenderControl->queues[0]->outputs[0]->fileName, outputFile);
        ASSERT_NE(once->LutSlots[0], nullptr) << out;
        EXPECT_EQ(once->LutSlots[0]->path, lut);
        ASSERT_NE(once->GuideSlots[0], nullptr) << out;
        EXPECT_EQ(once->GuideSlots[0]->path, guide);
        ASSERT_TRUE(once->WriteDocument(second, kClock));
        EXPECT_EQ(AcceptWithoutHistoryCount(second), AcceptWithoutHistoryCount(first))
            << AcceptFirstDifference(AcceptWithoutHistoryCount(first), AcceptWithoutHistoryCount(second));
    }
}
