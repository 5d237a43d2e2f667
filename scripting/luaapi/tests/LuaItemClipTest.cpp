// The media-item, playlist and clip tables driven by Lua text through App_Plx::RunScript on a
// project built through the model (one sub "Reel" with the track "Main"; items dropped from files
// in a temporary folder; clips and versions inserted by the project's own operations), and their
// recorded setters undone and redone through the edit history.
#include "app/App_Plx.h"
#include "app/LastScriptResult.h"
#include "graph/ClipOperations.h"
#include "graph/GraphLib.h"
#include "graph/LoaderRef.h"
#include "graph/MetadataWorker.h"
#include "graph/NodeKinds.h"
#include "graph/RenderLib.h"
#include "graph/Tracks.h"
#include "media/items/ThumbItem.h"
#include "orvel/dialogs/ListFiles.h"
#include "project/EditHistory.h"
#include "project/ProjectOperations.h"
#include "project/ProjectServices.h"
#include "project/document/PlxProject.h"
#include "project/document/tests/ProjectTestSupport.h"
#include "project/operations/ProjectOps.h"
#include "render/TrackPlaylist.h"
#include "script/testing/TempFolder.h"
#include "scripting/ScriptRunners.h"
#include "scripting/luaapi/LuaApp.h"
#include "scripting/luaapi/LuaObjectFrame.h"
#include "scripting/luaapi/LuaTables.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The fixture's objects, for the test globals.
struct ItemClipWorld {
    // Borrowed pointers: the fixture's constructor sets them and its destructor resets them to
    // null, so the Lua globals below can be called only while a fixture is alive.
    PlxProject* project = nullptr;
    _TrackM* track = nullptr;
    _trackPlaylist* playlist = nullptr;
};
// The functions registered with lua_register get nothing but the lua_State, so the fixture's
// objects reach them through this global.
ItemClipWorld g_ItemClipWorld;

// What scripts hand to Note(...), as text.
std::vector<std::string> g_ItemClipNotes;

// One call makes one entry, with its arguments joined by single spaces: Note(1, nil) gives "1
// nil". A call without arguments still adds an empty entry.
int ItemClipNote(lua_State* L) {
    std::string line;
    for (int i = 1; i <= lua_gettop(L); ++i) {
        if (i > 1) line += " ";
        // The order of the tests matters: lua_isnumber also accepts strings that convert to a
        // number, so such a string is formatted as a number and does not reach the string branch.
        if (lua_type(L, i) == LUA_TTABLE) {
            line += "table";
        } else if (lua_isnumber(L, i)) {
            char text[64];
            // Six significant digits hide the noise of a float widened to double, so a stored 0.8f
            // is noted as "0.8" and the expected texts can stay short.
            std::snprintf(text, sizeof text, "%.6g", lua_tonumber(L, i));
            line += text;
        } else if (lua_type(L, i) == LUA_TSTRING) {
            line += lua_tostring(L, i);
        } else if (lua_type(L, i) == LUA_TBOOLEAN) {
            line += lua_toboolean(L, i) ? "true" : "false";
        } else {
            // Nil ends up here and is noted as "nil". The tests tell it apart from no answer at
            // all by noting select('#', ...), which is 0 when a method returns nothing.
            line += lua_typename(L, lua_type(L, i));
        }
    }
    g_ItemClipNotes.push_back(line);
    return 0;
}

// Item(name), Clip(index), Playlist(): tables of the fixture's objects.
int ItemClipItem(lua_State* L) {
    PushLuaItem(L, g_ItemClipWorld.project->FindItem(luaL_checkstring(L, 1), true));
    return 1;
}
int ItemClipClip(lua_State* L) {
    const int index = int(luaL_checkinteger(L, 1));
    // An index at or past the clip count pushes a null clip instead of asking TrackClipAt for it.
    PushLuaClip(L, index < TrackClipCount(g_ItemClipWorld.track) ? TrackClipAt(g_ItemClipWorld.track, index)
                                                                 : nullptr);
    return 1;
}
int ItemClipDeleteSecondClip(lua_State*) {
    // Deletes through the graph operation and not through a Lua method, so a script can hold a
    // table of clip 1 while its clip goes away underneath. The track must have at least two clips.
    DeleteClip(g_ItemClipWorld.track, TrackClipAt(g_ItemClipWorld.track, 1));
    return 0;
}
int ItemClipPlaylist(lua_State* L) {
    PushLuaPlaylist(L, g_ItemClipWorld.playlist);
    return 1;
}

// The project, sub and track methods that the edit history's texts use to reach clips and items,
// for tables that do not have them: ItemGet and SubGet of a project, TrackGet of a sub, ClipGet of
// a track.
int ItemClipTrackClipGet(lua_State* L) {
    // The object's handle is kept as userdata at integer key 0 of its table. Resolving it with the
    // expected class gives the pointer, or null, which the code below has to allow for. The pushed
    // value may stay on the stack because the arguments are read by absolute index.
    lua_rawgeti(L, 1, 0);
    auto* track = static_cast<_TrackM*>(
        ResolveLiveHandle(reinterpret_cast<uintptr_t>(lua_touserdata(L, -1)), LuaObjClass::Track));
    const int index = int(luaL_checkinteger(L, 2));
    PushLuaClip(L,
                track && index >= 0 && index < TrackClipCount(track) ? TrackClipAt(track, index) : nullptr);
    return 1;
}
int ItemClipSubTrackGet(lua_State* L) {
    lua_rawgeti(L, 1, 0);
    // A sub is a Thumb_Item like any other item, so its handle is resolved under the MediaItem
    // class.
    auto* sub = static_cast<Thumb_Item*>(
        ResolveLiveHandle(reinterpret_cast<uintptr_t>(lua_touserdata(L, -1)), LuaObjClass::MediaItem));
    _TrackM* track = sub ? g_ItemClipWorld.project->TrackGet(sub, luaL_checkstring(L, 2)) : nullptr;
    PushLuaTrack(L, track);
    // The test's ClipGet is set only where the table has none, so a method the table brings itself
    // wins. The probe is popped again to leave the track table on top, as the value to return.
    lua_getfield(L, -1, "ClipGet");
    const bool has = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (!has) {
        lua_pushcfunction(L, ItemClipTrackClipGet);
        lua_setfield(L, -2, "ClipGet");
    }
    return 1;
}
// The self argument is not looked at: the name in argument 2 is searched in the fixture's project,
// whichever project table the call came through.
int ItemClipProjectSubGet(lua_State* L) {
    Thumb_Item* sub = g_ItemClipWorld.project->FindItem(luaL_checkstring(L, 2), true);
    PushLuaSub(L, sub);
    lua_getfield(L, -1, "TrackGet");
    const bool has = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (!has) {
        lua_pushcfunction(L, ItemClipSubTrackGet);
        lua_setfield(L, -2, "TrackGet");
    }
    return 1;
}
int ItemClipProjectItemGet(lua_State* L) {
    // Argument 1 is the project table of the colon call, so the name is argument 2, unlike in the
    // global Item(name).
    PushLuaItem(L, g_ItemClipWorld.project->FindItem(luaL_checkstring(L, 2), true));
    return 1;
}

// Wraps the global App so that the project tables it hands out gain SubGet and ItemGet. The
// wrapping is done anew for the table from each call, and "or" keeps a method that is already
// there. The Test... functions are looked up when Project is called, not when this text is loaded.
const char kItemClipPrelude[] = R"lua(
local realApp = App
App = function(...)
    local app = realApp(...)
    if app == nil then return nil end
    local project = app.Project
    app.Project = function(self, ...)
        local p = project(self, ...)
        if p ~= nil then
            p.SubGet = p.SubGet or TestProjectSubGet
            p.ItemGet = p.ItemGet or TestProjectItemGet
        end
        return p
    end
    return app
end
)lua";

void ItemClipBinder(lua_State* L) {
    // Must come before the prelude, which saves the existing global App in a local and then
    // replaces it.
    BindLuaRawApi(L);
    lua_register(L, "Note", ItemClipNote);
    lua_register(L, "Item", ItemClipItem);
    lua_register(L, "Clip", ItemClipClip);
    lua_register(L, "Playlist", ItemClipPlaylist);
    lua_register(L, "DeleteSecondClip", ItemClipDeleteSecondClip);
    lua_register(L, "TestProjectSubGet", ItemClipProjectSubGet);
    lua_register(L, "TestProjectItemGet", ItemClipProjectItemGet);
    // The size leaves out the literal's closing zero byte. A failed load or call leaves its
    // message on the stack, and the settop below clears that, so the state is handed over with an
    // empty stack.
    if (luaL_loadbuffer(L, kItemClipPrelude, sizeof kItemClipPrelude - 1, "prelude") == 0)
        lua_pcall(L, 0, 0, 0);
    lua_settop(L, 0);
}

// Builds one project with a track of two clips for each test and runs Lua text against it. Run and
// Notes execute scripts and collect what they noted, while Texts reads what the current history
// record stored. Clip 0 spans 10.5 to 40 and clip 1 spans 40 to 70, and many expected numbers in
// the tests follow from these values.
class ItemClipTest : public ProjectFixture {
protected:
    ItemClipTest() {
        // The binder stays installed beyond this object, so the destructor has to put
        // BindLuaRawApi back.
        SetLuaRawApiBinder(ItemClipBinder);
        // Swallows what building the project prints. Googletest allows one stdout capture at a
        // time, so this one must be ended before Run starts its own.
        testing::internal::CaptureStdout();
        engine = new RenderLib("sys/", 0);
        project = new PlxProject(app.get(), nullptr, engine, "Proj");
        // The destructor drops one reference for each project in this list.
        made.push_back(project);
        app->projects.push_back(project);
        app->activeProject = project;
        sub = project->SubCreate("Reel");
        track = project->TrackCreate(sub, "Main");
        itemA = Drop("shotA", "ShotA");
        itemB = Drop("shotB", "ShotB");
        playlist = project->CreatePlaylist("Cut");
        testing::internal::GetCapturedStdout();
        // Filled once the track and playlist exist and before a script can run, since Item, Clip
        // and Playlist read it unchecked.
        g_ItemClipWorld = {project, track, playlist};
        g_ItemClipNotes.clear();
        // Clip 0 = versions A, B; clip 1 = version B.
        clip0 = project->ItemInsert(track, itemA, -1, true);
        project->VersionInsert(track, itemB, 0, -1);
        clip1 = project->ItemInsert(track, itemB, -1, true);
        // The half frame is deliberate test data: InPoint reads 10.5 as 11, which the rounding row
        // and the recorded undo text both expect. The out point of clip 0 equals the in point of
        // clip 1, so the undo cases can read the neighbouring edge too.
        ClipSetRaw(clip0, "inPoint", 10.5f);
        ClipSetRaw(clip0, "outPoint", 40.0f);
        ClipSetRaw(clip1, "inPoint", 40.0f);
        ClipSetRaw(clip1, "outPoint", 70.0f);
    }
    ~ItemClipTest() override {
        // The history is reached through free functions and is not part of the project, so records
        // left here would carry over into the next test.
        TruncateUndoHistory(0);
        g_ItemClipWorld = {};
        testing::internal::CaptureStdout();
        // The application must let go of the projects before their references are dropped, or it
        // would keep pointers to released objects. The engine is deleted after them because the
        // project was constructed with it.
        app->activeProject = nullptr;
        app->projects.clear();
        for (PlxProject* each : made)
            each->DecRef();
        made.clear();
        delete engine;
        testing::internal::GetCapturedStdout();
        SetLuaRawApiBinder(BindLuaRawApi);
    }

    // An item of three frames "<stem>.000N.jpg" (empty files), dropped into the project and named.
    Thumb_Item* Drop(const char* stem, const char* name) {
        std::vector<std::string> files;
        // Frame files count from 1 while Filename takes an index from 0: the stem "shotA" gives
        // shotA.0001.jpg to shotA.0003.jpg, and Filename(1) is expected to name shotA.0002.jpg.
        for (int frame = 1; frame <= 3; ++frame) {
            char file[64];
            std::snprintf(file, sizeof file, "%s.%04d.jpg", stem, frame);
            const std::string path = temp / file;
            // Writes a single zero byte, so there is no image data in it. The temporary stream is
            // closed at the end of this statement, before the files are dropped.
            std::ofstream(path).put('\0');
            files.push_back(path);
        }
        std::vector<Thumb_Item*> items;
        project->DropFileList(files, items, 0, false);
        // The three numbered files have to be gathered into one item. ASSERT macros cannot be used
        // in a function that returns a value, so the failure is added by hand and null is
        // returned.
        if (items.size() != 1) {
            ADD_FAILURE() << "dropping " << stem << " made " << items.size() << " items";
            return nullptr;
        }
        project->UniqueItemName(items[0], name, true);
        return items[0];
    }

    // Runs the text (Lua, recording as asked, no echo) and answers the notes it made.
    std::vector<std::string> Run(const std::string& text, bool undo = false) {
        // Cleared first, so the answer holds the notes of this run alone.
        g_ItemClipNotes.clear();
        testing::internal::CaptureStdout();
        const bool ran = app->RunScript(1, text.c_str(), undo, false);
        console = testing::internal::GetCapturedStdout();
        // Checked after the capture has ended, so a failure message reaches the real output
        // instead of landing in console. A script that fails halfway still gives back the notes it
        // made up to then.
        EXPECT_TRUE(ran) << text;
        return g_ItemClipNotes;
    }
    // Entries are joined with "|", so a script that calls Note twice can be compared as one text,
    // such as "40|0 0 0 0". No notes give an empty string.
    std::string Notes(const std::string& text, bool undo = false) {
        std::string joined;
        for (const std::string& note : Run(text, undo))
            joined += (joined.empty() ? "" : "|") + note;
        return joined;
    }

    // The undo and redo texts of the current record.
    std::vector<std::string> Texts(bool undo) {
        const std::vector<UndoRecord*>& records = UndoRecords();
        const int32_t position = UndoPosition();
        // The position counts from 1, with 0 for no current record, so position 3 means
        // records[2]. A position outside the list gives an empty answer instead of a bad access.
        if (position <= 0 || position > int32_t(records.size())) return {};
        std::vector<std::string> texts;
        for (const auto& text :
             undo ? records[position - 1]->undoScripts : records[position - 1]->redoScripts)
            texts.push_back(text ? text : "");
        return texts;
    }

    // Members are destroyed after the destructor's body has run, so the dropped files still exist
    // while the projects and the engine are being released.
    TempFolder temp;
    RenderLib* engine = nullptr;
    PlxProject* project = nullptr;
    Thumb_Item* sub = nullptr;
    _TrackM* track = nullptr;
    Thumb_Item* itemA = nullptr;
    Thumb_Item* itemB = nullptr;
    _trackPlaylist* playlist = nullptr;
    _ClipM* clip0 = nullptr;
    _ClipM* clip1 = nullptr;
    // What the latest Run printed; the next Run or Notes overwrites it, so it has to be examined
    // before another script runs.
    std::string console;
};

// ---- Items and playlists ----

TEST_F(ItemClipTest, ItemMethodsAnswerAsTheirRowsSay) {
    // The rows run in order on the same item, and what one row sets is still there for the next.
    // The row without references must therefore stay ahead of the ones that add a reference.
    struct Case {
        const char* what;
        const char* lua;
        const char* notes;
    } cases[] = {
        {"conversion with fewer than five values reads",
         "i:Conversion(0, 10, 600, 2, 3) Note(i:Conversion(1, 2, 3, 4))", "0 10 600 2 3"},
        {"white level clamps", "i:Conversion(0, 10, 2000, 1, 1) Note(i:Conversion())", "0 10 1023 1 1"},
        {"nil bypass and black level take the defaults",
         "i:Conversion(nil, nil, 600, 2, 3) Note(i:Conversion())", "1 95 600 2 3"},
        {"aspect 0 clamps", "i:Settings(0, 2, 0) Note(i:Settings())", "0.001 2 0"},
        {"named stereo mode", "i:StereoMode('$Horizontal') Note(i:StereoMode())", "$Horizontal"},
        {"stereo pairs", "i:StereoMode('a', 'b', 'c', 'd') Note(i:StereoMode())", "a b c d"},
        {"no references answer nothing", "Note(select('#', i:RefCount()), select('#', i:RefGet()))", "0 0"},
        {"a reference added and read",
         "i:RefFilename('ref.comp', 0, 1, 5, 9) Note(i:RefCount(), i:RefGet(), "
         "i:RefFilename(7), i:RefFilename())",
         "1 ref.comp ref.comp ref.comp"},
        {"an index below 0 answers nothing",
         "i:RefFilename('ref.comp') Note(select('#', i:RefGet(-1)), select('#', i:RefFilename(-1)))", "0 0"},
        {"creation info is the creating user",
         "i:CreationUser('ann') Note(i:CreationInfo(), i:CreationUser())", "ann ann"},
        {"creation time and user set together",
         "i:CreationInfo('20240102-030405', 'bob') Note(i:CreationTime(), i:CreationUser())",
         "20240102-030405 bob"},
        {"kestrun active", "Note(i:KestrunActive())", "1"},
        {"length with an extra argument", "Note(select('#', i:Length(1)))", "0"},
        {"the same name changes nothing", "Note(i:Name('ShotA'), i:Name())", "ShotA ShotA"},
        {"a taken name gets a number from the item count", "Note(i:Name('ShotB'))", "ShotB3"},
        {"a name is made an identifier", "Note(i:Name('a b'))", "a_b"},
        {"LUT", "i:LUT('grade.cube') Note(i:LUT())", "grade.cube"},
        {"UUID", "i:UUID('u-1') Note(i:UUID())", "u-1"},
        {"audio reference", "i:RefAudioFilename('a.wav') Note(i:RefAudioFilename())", "a.wav"},
        {"proxy file name is a placeholder", "Note(select('#', i:Filename4Proxy('x')))", "0"},
        {"playlist name is a placeholder",
         "Note(select('#', Playlist():Name('x')), Playlist().luaobjid ~= nil)", "0 true"},
    };
    for (const Case& each : cases) {
        const std::string text = std::string("local i = Item('ShotA') ") + each.lua;
        EXPECT_EQ(Notes(text), each.notes) << each.what;
        // Some rows rename the item, for example to ShotB3 or a_b. Without this reset the next
        // row's Item('ShotA') would not find it.
        project->UniqueItemName(itemA, "ShotA", true);
    }
}

TEST_F(ItemClipTest, ItemFilenameIsTheFullPathOfTheFrame) {
    const std::string notes = Notes("Note(Item('ShotA'):Filename(1))");
    // The search text needs the frame's name in the answer, and the inequality below rules out the
    // bare name, so a folder must stand in front of it.
    EXPECT_NE(notes.find("shotA.0002.jpg"), std::string::npos) << notes;
    EXPECT_NE(notes, "shotA.0002.jpg");
}

TEST_F(ItemClipTest, KestrunActiveEmptiesTheHistoryOnlyWhenRecording) {
    // A recorded change gives the history something to lose. The same KestrunActive call is then
    // made without and with recording, and only the second may empty it.
    Run("Clip(1):InPoint(41)", true);
    ASSERT_GT(UndoRecords().size(), 0u);
    Run("Item('ShotA'):KestrunActive()", false);
    EXPECT_GT(UndoRecords().size(), 0u);
    Run("Item('ShotA'):KestrunActive()", true);
    EXPECT_EQ(UndoRecords().size(), 0u);
}

// ---- Clips ----

TEST_F(ItemClipTest, ClipMethodsAnswerAsTheirRowsSay) {
    // The rows share clip 0, so their order counts. The default colour is read before a row
    // changes it, and the row that inserts a version deletes it again so that the next can still
    // expect 2. In the table with a hole, {2, 'x', 3} becomes 2 0 3 followed by ten zeros: entries
    // that are missing or not numbers read as 0.
    struct Case {
        const char* what;
        const char* lua;
        const char* notes;
    } cases[] = {
        {"in point rounds halves up", "Note(c:InPoint())", "11"},
        {"missing version answers the given frame", "Note(c:VersionInPoint(7, 3), c:VersionInPoint(7))",
         "3 0"},
        {"default colour", "Note(unpack(c:VersionColorAdjust(0)))", "1 0 1 1 0 1 1 0 1 1 0 1 1"},
        {"neither table nor 13 numbers keeps the values",
         "c:VersionColorAdjust(0, 2) Note(unpack(c:VersionColorAdjust(0)))", "1 0 1 1 0 1 1 0 1 1 0 1 1"},
        {"colour from a table with a hole",
         "c:VersionColorAdjust(0, {2, 'x', 3}) Note(unpack(c:VersionColorAdjust(0)))",
         "2 0 3 0 0 0 0 0 0 0 0 0 0"},
        {"stereo from numbers", "c:VersionStereoAdjust(1, 0.5, -1, 2) Note(unpack(c:VersionStereoAdjust(1)))",
         "0.5 -1 2"},
        {"length with an extra argument", "Note(select('#', c:Length(1)), c:Length())", "0 29"},
        {"version count", "Note(c:VersionCount())", "2"},
        {"status and assign",
         "c:VersionStatus(0, 'Done') c:VersionAssign(0, 'ann') "
         "Note(c:VersionStatus(0), c:VersionAssign(0))",
         "Done ann"},
        {"previous status", "Note(c:VersionPrevStatus(1, 'Old'), c:VersionPrevStatus(1))", "Old Old"},
        {"status of a missing version",
         "Note(c:VersionStatus(9), c:VersionStatus(9, 'x'), "
         "select('#', c:VersionPrevStatus(9)))",
         "nil x 0"},
        {"LUT of an item without a loader", "Note(Item('Reel'):LUT(), select('#', Item('Reel'):RefCount()))",
         "nil 0"},
        {"clip status stored without notice", "Note(c:Status('Hold'))", "Hold"},
        {"UUIDs", "c:UUID('cu') c:VersionUUID(1, 'vu') Note(c:UUID(), c:VersionUUID(1))", "cu vu"},
        {"version item", "Note(c:VersionGet(1).luaobjid ~= nil, select('#', c:VersionGet(5)))", "true 0"},
        {"dissolve", "Note(c:Dissolve('out', 4), c:Dissolve('out'), c:Dissolve())", "4 4 0"},
        {"not a colour decision list", "Note(c:VersionLoadCDL(0, 'nothing.cdl'), c:VersionLoadCDL(9, 'x'))",
         "false false"},
        {"a version inserted and deleted",
         "c:VersionInsert(Item('ShotB')) local n = c:VersionCount() c:VersionDelete(n - 1) "
         "Note(n, c:VersionCount())",
         "3 2"},
        {"a wrong kind is no item", "c:VersionInsert(Clip(1)) Note(c:VersionCount())", "2"},
        {"marker", "c:VersionMarkerAdd(0, 12) Note(1)", "1"},
    };
    for (const Case& each : cases) {
        const std::string text = std::string("local c = Clip(0) ") + each.lua;
        EXPECT_EQ(Notes(text), each.notes) << each.what;
    }
    // Run again outside the loop because console holds only the output of the last script. A clip
    // table is passed where an item is wanted, and the message names that parameter.
    Notes("Clip(0):VersionInsert(Clip(1))");
    EXPECT_NE(console.find("Par 2 not Item\n"), std::string::npos);
    // Looks in the model for the marker that the last row of the loop put at frame 12 of version
    // 0. GetMarkerAt hands over a reference, which is released below.
    Marker* marker = ClipFindVersion(clip0, 0)->GetMarkerAt(12);
    ASSERT_NE(marker, nullptr);
    marker->DecRef();
}

TEST_F(ItemClipTest, ColourDecisionListsGoBothWays) {
    // The grade is saved from clip 0 and loaded into clip 1, whose colour was not touched before,
    // so the values can only have come through the file. The path stands in long brackets because
    // backslashes are not escapes there.
    const std::string file = temp / "grade.cdl";
    EXPECT_EQ(
        Notes("local c = Clip(0) c:VersionColorAdjust(0, {2, 0.1, 0.5, 1, 0, 1, 1, 0, 1, 0.8, 0, 1, 1}) "
              "Note(c:VersionSaveCDL(0, [[" +
              file + "]]))"),
        "true");
    // Lua tables count from 1, so entries 1 and 10 are the 2 and the 0.8 of the thirteen values
    // saved above.
    EXPECT_EQ(Notes("local c = Clip(1) Note(c:VersionLoadCDL(0, [[" + file +
                    "]]), c:VersionColorAdjust(0)[1], "
                    "c:VersionColorAdjust(0)[10])"),
              "true 2 0.8");
}

TEST_F(ItemClipTest, RecordedSettersStoreTheValueInEffect) {
    EXPECT_EQ(Notes("Note(Clip(0):InPoint(5))", true), "5");
    ASSERT_EQ(Texts(true).size(), 1u);
    // The undo text holds the value the getter reports, 10.5 rounded to 11, while the redo text
    // holds the new value 5.
    EXPECT_NE(Texts(true)[0].find("clip:InPoint( 11 )"), std::string::npos) << Texts(true)[0];
    EXPECT_NE(Texts(false)[0].find("clip:InPoint( 5 )"), std::string::npos) << Texts(false)[0];

    Notes("Clip(0):InPoint(8, 'roll')", true);
    // The mode "roll" has to be carried into the recorded text. Written as 'Roll' it is not, and
    // as find is case-sensitive the second check looks for the lower-case word alone.
    EXPECT_NE(Texts(true)[0].find("\"roll\""), std::string::npos) << Texts(true)[0];
    Notes("Clip(0):InPoint(9, 'Roll')", true);
    EXPECT_EQ(Texts(true)[0].find("roll"), std::string::npos) << Texts(true)[0];

    Notes("Clip(0):VersionColorAdjust(0, 2)", true);
    ASSERT_EQ(Texts(true).size(), 1u);
    // A single number is neither a table nor thirteen values, so the colour stays as it was. The
    // call is recorded all the same, with equal undo and redo texts.
    EXPECT_EQ(Texts(true), Texts(false));

    Notes("Clip(0):Dissolve()", true);
    // Dissolve without arguments changes nothing, yet it leaves one recorded text too.
    ASSERT_EQ(Texts(true).size(), 1u);
    EXPECT_NE(Texts(true)[0].find("Dissolve"), std::string::npos);

    // A failed read leaves no pair behind.
    Notes("Clip(0):VersionLoadCDL(0, 'nothing.cdl')", true);
    EXPECT_TRUE(Texts(true).empty());
    EXPECT_TRUE(Texts(false).empty());
}

// Every recorded setter, undone and redone through the edit history.
TEST_F(ItemClipTest, UndoAndRedoRestoreEachSetter) {
    // A case is a recorded change and a script that reads the value back. Changes stay in place
    // after the redo, so later cases build on earlier ones, and the version delete comes last
    // because rows above it use version 1 of clip 0. The status that reads as code mixes quotes,
    // closing brackets, a newline and a call of os.exit: pasted unquoted into an undo or redo
    // text, it could end the test process.
    struct Case {
        const char* what;
        const char* change;
        const char* read;
    } cases[] = {
        {"in point", "Clip(1):InPoint(45)", "Note(Clip(1):InPoint(), Clip(0):OutPoint())"},
        {"out point", "Clip(0):OutPoint(30)", "Note(Clip(0):OutPoint(), Clip(1):InPoint())"},
        {"version in point", "Clip(0):VersionInPoint(0, 2)", "Note(Clip(0):VersionInPoint(0))"},
        {"user frame", "Clip(0):VersionUserFrame(1, 6)", "Note(Clip(0):VersionUserFrame(1))"},
        {"dissolve", "Clip(1):Dissolve('in', 3)", "Note(Clip(1):Dissolve())"},
        {"colour", "Clip(0):VersionColorAdjust(0, {2, 0.5, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 0})",
         "Note(unpack(Clip(0):VersionColorAdjust(0)))"},
        {"stereo", "Clip(0):VersionStereoAdjust(1, 0.25, 3, 2)",
         "Note(unpack(Clip(0):VersionStereoAdjust(1)))"},
        {"crop", "Clip(1):VersionCrop(0, 0.5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.25)",
         "Note(unpack(Clip(1):VersionCrop(0)))"},
        {"status", "Clip(0):VersionStatus(0, 'Final')", "Note(Clip(0):VersionStatus(0))"},
        {"assignee", "Clip(1):VersionAssign(0, 'bob')", "Note(Clip(1):VersionAssign(0))"},
        {"a status that reads as code", "Clip(0):VersionStatus(1, 'x\\\"]] ) os.exit(3) --[[\\n\\'')",
         "Note(Clip(0):VersionStatus(1))"},
        {"colour decision list", "Clip(1):VersionLoadCDL(0, CDL)",
         "Note(unpack(Clip(1):VersionColorAdjust(0)))"},
        {"version insert", "Clip(1):VersionInsert(Item('ShotA'))", "Note(Clip(1):VersionCount())"},
        {"version delete", "Clip(0):VersionDelete(1)", "Note(Clip(0):VersionCount())"},
    };
    const float grade[13] = {2, 0.1f, 0.5f, 1, 0, 1, 1, 0, 1, 0.8f, 0, 1, 1};
    const std::string cdl = temp / "grade.cdl";
    // Written from C++ so that the load case does not depend on VersionSaveCDL. The grade differs
    // from the default colour, or the case would show no change.
    ASSERT_TRUE(WriteCdlFile(cdl.c_str(), "grade", grade));
    for (const Case& each : cases) {
        // The reads run without recording, so they add no records between the change and its undo.
        const std::string before = Notes(each.read);
        // CDL is set as a global in front of the change so that the colour decision list row can
        // name the file; the other rows ignore it.
        Run("CDL = [[" + cdl + "]] " + each.change, true);
        const std::string after = Notes(each.read);
        // Without this check a setter that does nothing would pass, since undo and redo would then
        // compare equal values.
        EXPECT_NE(before, after) << each.what;
        ASSERT_GT(UndoRecords().size(), 0u) << each.what;
        testing::internal::CaptureStdout();
        ProjectOps().Undo();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(Notes(each.read), before) << each.what;
        testing::internal::CaptureStdout();
        ProjectOps().Redo();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(Notes(each.read), after) << each.what;
        // Starts the next case with an empty history, so the size check above proves that this
        // very change was recorded.
        TruncateUndoHistory(0);
    }
}

// ---- The registry ----

TEST_F(ItemClipTest, StaleAndForeignSelvesDoNothing) {
    // A table kept after its clip was deleted.
    EXPECT_EQ(Notes("local c = Clip(1) Note(c:InPoint()) DeleteSecondClip() "
                    "Note(select('#', c:InPoint(3)), select('#', c:VersionCount()), "
                    "select('#', c:Dissolve('out', 2)), select('#', c:VersionStatus(0, 'x')))"),
              "40|0 0 0 0");
    // The script deleted clip 1, so one clip is left and the table still held for it must answer
    // nothing, even to calls that would set a value.
    EXPECT_EQ(TrackClipCount(track), 1);
    // A project table and an item table as self of a clip method, a clip table as self of an item
    // method.
    EXPECT_EQ(Notes("local c = Clip(0) local p = App():Project() "
                    "Note(select('#', c.InPoint(p, 3)), select('#', c.VersionCount(Item('ShotA'))), "
                    "select('#', Item('ShotA').Length(c)))"),
              "0 0 0");
    // The call c.InPoint(p, 3) with a project table as self must not have reached clip 0, whose in
    // point still reads 11.
    EXPECT_EQ(Notes("Note(Clip(0):InPoint())"), "11");
    // The number that InPoint answered is also expected in LastScriptResult.
    EXPECT_EQ(LastScriptResult, 11u);
}

TEST_F(ItemClipTest, ClipTablesBuiltWhileLoadingCountTheProgress) {
    // While a load is in progress, building a clip table counts one loaded item and prints one
    // dash, so two tables give 2 and "--". After EndLoadProgress nothing is printed.
    app->BeginLoadProgress(10);
    Run("Clip(0) Clip(1)");
    EXPECT_EQ(app->loadedItems, 2);
    EXPECT_EQ(console, "--");
    app->EndLoadProgress();
    Run("Clip(0)");
    EXPECT_EQ(console, "");
}

// The metadata waits end when the item never gets ready: services whose temporary item stays
// busy, the rest answered by the real ones.
struct ItemClipHangingServices : ProjectServices {
    // Keeps a reference to the installed services, which must outlive this object. Lookups are
    // forwarded to them; opening, polling and releasing the temporary item are answered here.
    explicit ItemClipHangingServices(ProjectServices& installed) : real(installed) {}
    ProjectServices& real;
    PlxProject* ActiveProject() override { return real.ActiveProject(); }
    std::vector<PlxProject*> OpenProjects() override { return real.OpenProjects(); }
    void* FindItemByGraph(PlxProject* project, GraphLibB* library) override {
        return real.FindItemByGraph(project, library);
    }
    GraphLibB* ItemLibrary(void* item) override { return real.ItemLibrary(item); }
    BaseNode* ItemMediaNode(void* item) override { return real.ItemMediaNode(item); }
    BaseGraph* ItemViewingGraph(void* item) override { return real.ItemViewingGraph(item); }
    // Any non-null pointer serves as the item, since ItemBusy and ReleaseItem below ignore its
    // value. It must not be passed to the real services, so the release is just counted.
    void* OpenMetadataItem(PlxProject*, GraphLibB*, BaseNode*, int32_t, int32_t) override { return this; }
    bool ItemBusy(void*) override { return true; }
    void ReleaseItem(void*) override { ++released; }
    int released = 0;
};

TEST_F(ItemClipTest, VersionMetadataWaitsAreBounded) {
    // Taken before the swap so that the same services can be installed again afterwards.
    ProjectServices* real = &Projects();
    ItemClipHangingServices hanging(*real);
    // The item stays busy for good, so this limit of 20 ms is what ends the wait and lets the test
    // finish.
    SetMetadataWaitLimit(20);
    SetProjectServices(&hanging);
    const std::string notes = Notes("Note(select('#', Clip(0):VersionMetadata(0, 0)))");
    // Restored before the checks and before the local object goes out of scope, so the fixture's
    // destructor runs with the real services again.
    SetProjectServices(real);
    SetMetadataWaitLimit(0);
    EXPECT_EQ(notes, "0");
    // Giving up on the wait must still release the temporary item, and exactly once.
    EXPECT_EQ(hanging.released, 1) << console;
    EXPECT_NE(console.find("did not finish within 20 ms"), std::string::npos) << console;
}

} // namespace
