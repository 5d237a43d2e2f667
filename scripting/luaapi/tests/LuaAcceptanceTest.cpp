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
#include "project/document/RecentProjects.h"
#include "project/document/tests/ProjectTestSupport.h"
#include "script/testing/TempFolder.h"
#include "scripting/ScriptRunners.h"
#include "scripting/luaapi/LuaApp.h"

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

std::vector<std::string>& AcceptNotes() {
    static std::vector<std::string> notes;
    return notes;
}

// Note(...): each argument as text ("nil", "true", "false", "table"), joined by "|".
int AcceptNote(lua_State* L) {
    std::string line;
    for (int i = 1; i <= lua_gettop(L); ++i) {
        if (i > 1) line += "|";
        switch (lua_type(L, i)) {
        case LUA_TNIL:
            line += "nil";
            break;
        case LUA_TBOOLEAN:
            line += lua_toboolean(L, i) ? "true" : "false";
            break;
        case LUA_TTABLE:
            line += "table";
            break;
        case LUA_TNUMBER:
        case LUA_TSTRING:
            line += lua_tostring(L, i);
            break;
        default:
            line += lua_typename(L, lua_type(L, i));
        }
    }
    AcceptNotes().push_back(line);
    return 0;
}

void AcceptBinder(lua_State* L) {
    BindLuaRawApi(L);
    lua_register(L, "Note", AcceptNote);
}

// ---- The canonical dump ----

void AcceptAppend(std::string& out, const char* format, double value) {
    char piece[64];
    std::snprintf(piece, sizeof piece, format, value);
    out += piece;
}

std::string AcceptText(const std::optional<std::string>& text) {
    return text ? "'" + *text + "'" : "-";
}

std::string AcceptParamText(RenderNode* node, const char* name) {
    ParamValue* param = node ? node->FindParam(name) : nullptr;
    if (!param) return "-";
    const char* text = param->GetString();
    return text ? "'" + std::string(text) + "'" : "nil";
}

// What a version shows, by its media (a redo inserts a fresh copy of an item, made by the same
// drop call, so identity and name are no part of it).
std::string AcceptMedia(Thumb_Item* item) {
    if (!item) return "none";
    BaseNode* loader = Graph().GetItemLoader(item);
    LoaderMedia media;
    if (!loader || !Graph().ReadLoader(loader, &media)) return "no loader";
    std::string described;
    DescribeLoaderMedia(media, described);
    std::string out = described + " conv " + std::to_string(media.bypass) + "," +
                      std::to_string(media.blackLevel) + "," + std::to_string(media.whiteLevel);
    AcceptAppend(out, ",%g", media.stockGamma);
    AcceptAppend(out, ",%g", media.conversionGamma);
    AcceptAppend(out, " set %g", media.aspectX);
    AcceptAppend(out, ",%g", media.aspectY);
    AcceptAppend(out, ",%g", media.speed);
    out += " lut '" + media.lutFile + "' stereo '" + media.stereo + "' audio '" + media.audioFile + "'";
    for (const LoaderReference& reference : media.references)
        out += " ref '" + reference.fileName + "' " + std::to_string(reference.useCompRange) + " " +
               std::to_string(reference.compIn) + "-" + std::to_string(reference.compOut);
    return out;
}

// Subs, tracks, clips and versions with every value a setter of the tables changes, and the
// subs' audio; one line each.
std::string AcceptDump(PlxProject* project) {
    GraphServices& graph = Graph();
    std::string out;
    int32_t cursor = 0;
    while (Thumb_Item* sub = project->NextSub(cursor)) {
        out += std::string("sub '") + (sub->Name() ? sub->Name() : "") + "'";
        if (const ProjectAudio* audio = project->FindItemAudio(sub)) {
            out += " audio '" + audio->fileName + "'";
            AcceptAppend(out, " slip %.9g", audio->slip);
        }
        out += "\n";
        BaseGraph* main = graph.MainGraph(static_cast<Thumb_Render*>(sub)->library);
        int32_t trackCursor = 0;
        while (_TrackM* track = graph.GraphNextTrack(main, &trackCursor)) {
            TrackRecord record;
            graph.ReadTrack(track, record);
            out += " track '" + record.name + "' " + AcceptText(record.identifier);
            AcceptAppend(out, " edit %g", record.editLock);
            AcceptAppend(out, " slip %g\n", ClipGetRaw(track, "slipLock"));
            int32_t clipCursor = 0;
            while (_ClipM* clip = graph.TrackNextClip(track, &clipCursor)) {
                ClipRecord clipRecord;
                graph.ReadClip(clip, clipRecord);
                out += "  clip " + AcceptText(clipRecord.identifier);
                AcceptAppend(out, " in %g", clipRecord.inPoint);
                AcceptAppend(out, " out %g", clipRecord.outPoint);
                AcceptAppend(out, " diss %g", clipRecord.dissolveIn);
                AcceptAppend(out, "/%g", clipRecord.dissolveOut);
                out += " status " + AcceptParamText(clip, "status") + "\n";
                const int32_t count = graph.ClipVersionCount(clip);
                for (int32_t index = 0; index < count; ++index) {
                    _ClipV* version = graph.ClipVersion(clip, index);
                    if (!version) {
                        out += "   version missing\n";
                        continue;
                    }
                    VersionRecord v;
                    graph.ReadVersion(version, v);
                    out += "   version " + std::to_string(index) + " " + AcceptText(v.identifier);
                    AcceptAppend(out, " in %g", v.mediaIn);
                    AcceptAppend(out, " user %g", v.userFrame);
                    out += " status " + AcceptText(v.status) + "/" + AcceptText(v.prevStatus) + " assign " +
                           AcceptText(v.assign) + "/" + AcceptText(v.prevAssign) + " colour";
                    for (float value : v.colorAdjust)
                        AcceptAppend(out, " %g", value);
                    out += " stereo";
                    for (double value : v.stereo)
                        AcceptAppend(out, " %g", value);
                    out += " crop";
                    for (double value : v.crop)
                        AcceptAppend(out, " %g", value);
                    out += " markers";
                    for (int32_t frame : v.markers)
                        out += " " + std::to_string(frame);
                    out += "\n    shows " + AcceptMedia(graph.SourceItemOf(version)) + "\n";
                }
            }
        }
    }
    return out;
}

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
        SetLuaRawApiBinder(AcceptBinder);
        AcceptNotes().clear();
        testing::internal::CaptureStdout();
        engine = new RenderLib("sys/", 0);
        app->renderLibs.push_back(engine); // loaded projects are made on it
        app->currentEngine = &engine2d;
        project = new PlxProject(app.get(), &engine2d, engine, "Proj");
        made.push_back(project);
        app->projects.push_back(project);
        app->activeProject = project;
        testing::internal::GetCapturedStdout();
    }
    ~LuaAcceptanceTest() override {
        TruncateUndoHistory(0);
        testing::internal::CaptureStdout();
        for (PlxProject* each : loaded)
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
        AcceptNotes().clear();
        testing::internal::CaptureStdout();
        const bool ran = app->RunScript(1, text.c_str(), undo, false);
        console = testing::internal::GetCapturedStdout();
        return ran;
    }
    std::string Notes(const std::string& text) {
        EXPECT_TRUE(Run(text)) << text << console;
        std::string joined;
        for (const std::string& note : AcceptNotes())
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

    // Writes the project's document (clock fixed) to a file and loads it with ReadProjectXml; the
    // loaded project, and in out what the load printed.
    PlxProject* SaveAndLoad(PlxProject* saved, std::string& document, std::string& out) {
        EXPECT_TRUE(saved->WriteDocument(document, kClock));
        saved->Name = "Saved" + std::to_string(files); // its name is free for the loaded one
        const std::string path = temp / ("file" + std::to_string(++files) + ".plxprj");
        std::ofstream(path, std::ios::binary) << document;
        const uint32_t mark = App_Plx::ConsoleLineCount();
        testing::internal::CaptureStdout();
        PlxProject* result = ReadProjectXml(app.get(), AcceptInternal(path).c_str(), false, false);
        out = testing::internal::GetCapturedStdout();
        if (result) loaded.push_back(result);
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
    std::vector<PlxProject*> loaded;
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
        EXPECT_TRUE(built) << console;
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
        std::string before = AcceptDump(project);
        ASSERT_TRUE(Run(prologue + each.change, true)) << console;
        const std::string after = AcceptDump(project);
        EXPECT_NE(before, after);
        ASSERT_EQ(UndoRecords().size(), 1u);
        if (*each.storedBefore) {
            const size_t at = before.find(each.storedBefore);
            ASSERT_NE(at, std::string::npos) << before;
            before.replace(at, std::strlen(each.storedBefore), each.restored);
        }
        Undo();
        EXPECT_EQ(AcceptDump(project), before) << console;
        Redo();
        EXPECT_EQ(AcceptDump(project), after) << console;
        Undo(); // back to the fixture for the next case
        EXPECT_EQ(AcceptDump(project), before) << console;
        TruncateUndoHistory(0);
        if (*each.storedBefore) {
            Thumb_Item* sub = project->FindItem("Reel", true);
            ClipSetRaw(TrackClipAt(project->TrackGet(sub, "Main"), 0), "inPoint", 10.5f);
        }
    }
}

// The undo text of InPoint(5) on a stored 10.5 sets 11 (the value the setter read), the redo
// text the value in effect after the change.
TEST_F(LuaUndoRedoTest, AFrameSetterRecordsTheValuesInEffect) {
    ASSERT_TRUE(Run("Note(App():Project():SubGet('Reel'):TrackGet(0):ClipGet(0):InPoint(5))", true));
    EXPECT_EQ(AcceptNotes(), std::vector<std::string>{"5"});
    ASSERT_EQ(UndoRecords().size(), 1u);
    const UndoRecord* record = UndoRecords()[0];
    ASSERT_EQ(record->undoScripts.size(), 1u);
    ASSERT_EQ(record->redoScripts.size(), 1u);
    EXPECT_NE(std::string(record->undoScripts[0]).find("clip:InPoint( 11 )"), std::string::npos)
        << record->undoScripts[0];
    EXPECT_NE(std::string(record->redoScripts[0]).find("clip:InPoint( 5 )"), std::string::npos)
        << record->redoScripts[0];
}

} // namespace
