// The script class "Project": its registration and its members' edge cases, called through the
// class's symbols as the object interface calls them.
#include "project/EditHistory.h"
#include "project/document/ProjectScriptClass.h"
#include "project/document/tests/ProjectItemsTestSupport.h"
#include "script/core/ScriptArgs.h"
#include "script/lua/LuaOpen.h"
#include "script/lua/LuaScriptObject.h"
#include "script/testing/RemoteTestSupport.h"
#include "settings/base/SettingsRegistry.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The fake timeline with script objects for libraries and for version nodes.
class ScriptTimeline : public FakeTimeline {
public:
    // Drops the one reference that each map entry took in LibraryObject or VersionObject; an
    // object still referenced elsewhere lives on.
    ~ScriptTimeline() override {
        for (auto& [library, object] : libraryObjects)
            object->DecRef();
        for (auto& [object, node] : versionObjects)
            object->DecRef();
    }
    // Makes the library's object on the first request and hands out the same pointer afterwards.
    // That stable identity is what SubLibraryItem searches by and what the SubGet check compares.
    // The map keeps the reference, so callers get a borrowed pointer.
    ScriptObject* LibraryObject(GraphLibB* library) override {
        auto& object = libraryObjects[library];
        if (!object) {
            object = new orvel::Object;
            object->IncRef();
        }
        return object;
    }
    // The way back from a script object: finds the library whose object this is, then the first
    // Thumb_Render of the project that uses that library. Returns null, with the flag false, for
    // an unknown object or while project is unset. The flag pointer may be null.
    void* SubLibraryItem(ScriptObject* object, bool* isSubLibrary) override {
        if (isSubLibrary) *isSubLibrary = false;
        for (auto& [library, each] : libraryObjects)
            if (each == object && project)
                for (Thumb_Item* item : project->Items)
                    if (auto* rendered = dynamic_cast<Thumb_Render*>(item);
                        rendered && rendered->library == library) {
                        if (isSubLibrary) *isSubLibrary = true;
                        return item;
                    }
        return nullptr;
    }
    // Fills in the name alone; the record's other fields stay as the caller passed them.
    bool ReadTrack(_TrackM* track, TrackRecord& record) override {
        record.name = Of(track)->name;
        return true;
    }
    // Knows just the objects made by VersionObject and gives null for others, such as a plain
    // filter object. It uses find rather than indexing, so a question about a stranger adds no
    // entry to the map.
    void* AsRenderNode(ScriptObject* object) override {
        auto found = versionObjects.find(static_cast<orvel::Object*>(object));
        return found == versionObjects.end() ? nullptr : found->second;
    }
    // A script object standing for a version node at the clip and version of the track.
    orvel::Object* VersionObject(Track* track, int32_t clip, int32_t version) {
        // The node is marked as a version and placed by track, clip and version number, then
        // linked to a new object through the map. The map owns the reference, so the caller must
        // not release the object.
        Node* node = AddNode("version", nullptr);
        node->version = true;
        node->track = track;
        node->clip = clip;
        node->version_ = version;
        auto* object = new orvel::Object;
        object->IncRef();
        versionObjects[object] = Render(node);
        return object;
    }

    // Must be set by a test before library objects can be traced back to items; while it is null,
    // SubLibraryItem finds nothing.
    PlxProject* project = nullptr;
    // Holds one reference for each object, released in the destructor.
    std::map<GraphLibB*, orvel::Object*> libraryObjects;
    std::map<orvel::Object*, RenderNode*> versionObjects;
};

// A cut view whose filter answers the same for every entry.
class FilterCut : public GridCut {
public:
    // Ignores which entry is asked about and counts the question, so a test can tell a single
    // question from repeated polling.
    int32_t MatchFilter(int32_t, int32_t) override {
        ++asked;
        return answer;
    }
    // As the tests below use it: 1 is a match, 2 is not ready yet and makes the caller ask again,
    // and 3 ends in false.
    int32_t answer = 1;
    int asked = 0;
};

class ProjectScriptClassTest : public ItemsFixture {
protected:
    // The base fixture and the members are already constructed here, so this timeline is the one
    // in force when the test body starts.
    ProjectScriptClassTest() { SetGraphServices(&scriptTimeline); }
    ~ProjectScriptClassTest() override {
        // The projects are released in the destructor's body because scriptTimeline, a member, is
        // destroyed right after it and before the base class's destructor runs.
        for (PlxProject* project : made)
            project->DecRef();
        made.clear();
        // A test may have pointed this at a cut view on its own stack, which is gone by now. The
        // wait limit and the edit history are not part of the fixture object either, so they are
        // reset here to keep one test from affecting the next.
        app->cutView = nullptr;
        SetMatchFilterWaitLimit(0);
        EmptyEditHistory();
    }

    // Calls the member as the object interface does: key 0 the name, then the arguments.
    ScriptVal Call(PlxProject* project, const char* member, std::vector<ScriptVal> arguments = {},
                   bool set = false) {
        // A missing member fails the test but still returns nil, since the fatal ASSERT macros
        // cannot be used in a function that returns a value.
        ScriptSymbol* symbol = PlxProject::Info().FindSymbol(member, 0);
        EXPECT_NE(symbol, nullptr) << member;
        if (!symbol) return ScriptVal();
        ScriptArgs args;
        args[0.0] = member;
        // Arguments are numbered from 1 because key 0 holds the member's name: SubCreate with
        // "reel" and true gets "reel" at key 1 and true at key 2.
        for (size_t i = 0; i < arguments.size(); ++i)
            args[double(i + 1)] = arguments[i];
        // With set true the call assigns the member, as "proj.FPS = 24" would; with false it reads
        // a value or calls a method.
        symbol->Call(project, args, set);
        ScriptVal returns = args.GetReturns();
        // The result is read from key -1 of the returned table. A member that returns no table
        // gives nil, so "returned nothing" and "returned nil" look alike to the tests.
        return returns.IsTable() ? ScriptVal(returns[-1.0]) : ScriptVal();
    }

    // A Lua state whose global "proj" is the project as another process reaches it, over the pair.
    static lua_State* ProxyState(AppPair& pair, PlxProject* project) {
        // The project is registered on side a of the pair, and side b reaches it by that
        // reference's id, so Lua works on a remote object and not on the project's pointer. The
        // caller closes the state, and does so while the pair still exists.
        lua_State* L = luaL_newstate();
        OpenAllLibs(L);
        RemoteObject* slot = pair.a->IncLocalRef(project);
        _PushScriptObject(L, pair.b->IncRemoteRef(slot->m_ID), false);
        lua_setglobal(L, "proj");
        return L;
    }

    // Leaves one undoable record in the history.
    void RecordEdit() {
        // The history checks need something to lose: a member that empties the history removes
        // this record, and one that does nothing leaves it.
        BeginUndoRecord("edit");
        AddUndoScript("undo()");
        AddRedoScript("redo()");
        EndUndoRecord();
    }

    ScriptTimeline scriptTimeline;
};

} // namespace

TEST_F(ProjectScriptClassTest, TheClassHasItsMembersInOrderWithTheirKinds) {
    const char* const names[36] = {"GetStereoPairs",
                                   "DropFiles",
                                   "DropSequence",
                                   "DropPattern",
                                   "DropPatternKestrun",
                                   "DropFolder",
                                   "Name",
                                   "Filename",
                                   "FPS",
                                   "Width",
                                   "Height",
                                   "Path",
                                   "PathData",
                                   "MediaPath",
                                   "SubCreate",
                                   "SubGet",
                                   "SubDelete",
                                   "SubCount",
                                   "AudioLoad",
                                   "AudioSlip",
                                   "AudioLock",
                                   "RenderControl",
                                   "PlayerControl",
                                   "PlayerLayoutControl",
                                   "SelectionClear",
                                   "SelectionAdd",
                                   "SelectedVersions",
                                   "SelectedSlots",
                                   "NeedsSaving",
                                   "AllowChanges",
                                   "MatchFilter",
                                   "MapPath",
                                   "MapPathSegments",
                                   "GetPathMap",
                                   "ReverseMapPath",
                                   "SaveAs"};
    // The members whose flags differ from the plain value 1; a new member with other flags needs
    // an entry here as well as in the list of names.
    std::map<std::string, uint32_t> flags = {{"Name", 0x302},     {"FPS", 0x302},       {"Width", 0x302},
                                             {"Height", 0x302},   {"MediaPath", 0x302}, {"AudioSlip", 0x302},
                                             {"Filename", 0x102}, {"Path", 0x102},      {"PathData", 0x102}};
    for (const char* name : names) {
        ScriptSymbol* symbol = PlxProject::Info().FindSymbol(name, 0);
        ASSERT_NE(symbol, nullptr) << name;
        // The count check comes first so that indexing does not add an entry of 0 for a member
        // missing from the map.
        const uint32_t expected = flags.count(name) ? flags[name] : 1u;
        // Compares the low 16 bits alone; of the flags outside them, just the owner flags on the
        // next line can fail the test.
        EXPECT_EQ(symbol->m_Flags & 0xFFFFu, expected) << name;
        EXPECT_EQ(symbol->m_Flags & (SSF_OWNER_GET | SSF_OWNER_SET), 0u) << name;
    }
    EXPECT_STREQ(PlxProject::Info().m_Name, "Project");
}

// The steps build on each other: the frame rate, the subs and the history left by one step are the
// starting point of the next, so moving a step can change what a later one proves.
TEST_F(ProjectScriptClassTest, MemberEdgeCases) {
    PlxProject* project = NewProject("script");
    // SubDelete is given a library object below, and the timeline can trace it to an item only
    // through this pointer.
    scriptTimeline.project = project;
    project->ReadOnly = 0;

    // DropFiles with an empty table, or names that give nothing, returns nil.
    EXPECT_TRUE(Call(project, "DropFiles", {ScriptVal(SVT_Table)}).IsNil());
    EXPECT_TRUE(Call(project, "DropFiles", {ScriptVal(42.0)}).IsNil());
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Call(project, "DropPattern", {ScriptVal(3.0)}).IsNil());
    EXPECT_TRUE(Call(project, "DropFolder", {ScriptVal(true)}).IsNil());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING: DropPattern not string !\nWARNING: DropFiles not string!\n");

    // FPS and Width: the clearing bound and the cap; a number only.
    Call(project, "FPS", {ScriptVal(5000.0)}, true);
    // 5000 is cut to 1000. That value then serves as a marker: the text "24" must leave it alone,
    // and 0.0005 must clear it. What a cleared rate reads as is left open.
    EXPECT_EQ(Call(project, "FPS").ToNumber(), 1000.0);
    Call(project, "FPS", {ScriptVal("24")}, true);
    EXPECT_EQ(Call(project, "FPS").ToNumber(), 1000.0);
    Call(project, "FPS", {ScriptVal(0.0005)}, true);
    EXPECT_NE(Call(project, "FPS").ToNumber(), 1000.0);
    Call(project, "Width", {ScriptVal(10000.0)}, true);
    // The same pattern as for the frame rate: 10000 is capped at 8192, and 159.9 falls under the
    // clearing bound, so the reading is no longer 8192.
    EXPECT_EQ(Call(project, "Width").ToNumber(), 8192.0);
    Call(project, "Width", {ScriptVal(159.9)}, true);
    EXPECT_NE(Call(project, "Width").ToNumber(), 8192.0);
    Call(project, "Height", {ScriptVal(720.5)}, true);
    // The fraction is dropped: 720.5 reads back as 720.
    EXPECT_EQ(Call(project, "Height").ToNumber(), 720.0);

    // SubCreate without arguments: "EmptySub" without a track, the history emptied.
    RecordEdit();
    const ScriptVal empty = Call(project, "SubCreate");
    // Creating a sub empties the history, so the record made just before must be gone.
    EXPECT_TRUE(UndoRecords().empty());
    ASSERT_TRUE(empty.IsLocalObject());
    Thumb_Item* emptySub = project->FindItem("EmptySub", true);
    ASSERT_NE(emptySub, nullptr);
    EXPECT_EQ(project->SubCount(), 0); // no track: no sub yet
    // With a name and true: one track, and it counts as a sub.
    const ScriptVal named = Call(project, "SubCreate", {ScriptVal("reel"), ScriptVal(true)});
    EXPECT_TRUE(named.IsLocalObject());
    EXPECT_EQ(project->SubCount(), 1);
    EXPECT_EQ(Call(project, "SubCount").ToNumber(), 1.0);

    // SubDelete of the only sub does nothing and leaves the history.
    RecordEdit();
    // The same request in three forms, as a library object, a number and a name. Each is refused
    // while only one sub is left.
    Call(project, "SubDelete", {named});
    Call(project, "SubDelete", {ScriptVal(0.0)});
    Call(project, "SubDelete", {ScriptVal("reel")});
    EXPECT_EQ(project->SubCount(), 1);
    // Exactly the record made above: a refused delete must not empty the history.
    EXPECT_EQ(UndoRecords().size(), 1u);
    // With two subs, one goes (found from its library object) and the history is emptied.
    Call(project, "SubCreate", {ScriptVal("second"), ScriptVal(true)});
    // Recorded again after SubCreate, so that the empty history below is the work of SubDelete.
    RecordEdit();
    Call(project, "SubDelete", {named});
    EXPECT_EQ(project->SubCount(), 1);
    EXPECT_EQ(project->FindItem("reel", true), nullptr);
    EXPECT_TRUE(UndoRecords().empty());

    // SubGet with a text finds any item, a media item too; case is ignored.
    Thumb_Render* media = scriptTimeline.NewItem(scriptTimeline.AddLibrary("plate"), project);
    project->AddItem(media);
    // "PLATE" finds the item "plate". The comparison is by pointer, which works because the
    // timeline keeps one object for each library.
    EXPECT_EQ(Call(project, "SubGet", {ScriptVal("PLATE")}).ToLocalObject(),
              scriptTimeline.LibraryObject(media->library));
    EXPECT_TRUE(Call(project, "SubGet", {ScriptVal("none")}).IsNil());

    // NeedsSaving: a boolean sets, anything else reads.
    Call(project, "NeedsSaving", {ScriptVal(false)});
    EXPECT_FALSE(project->NeedsSaving);
    project->NeedsSaving = 1;
    EXPECT_EQ(Call(project, "NeedsSaving", {ScriptVal(1.0)}).ToBoolean(), true);
    EXPECT_TRUE(project->NeedsSaving);

    // AudioLock takes the truth of its argument.
    Call(project, "AudioLock", {ScriptVal(true)});
    EXPECT_EQ(project->AudioLock, 1);

    // An enforced read-only project: reading works, edits do nothing, AllowChanges says no.
    project->ReadOnly = 1;
    // Read-only is enforced here by the two settings together. Further down, clearing ReadOnly
    // alone brings editing back while locking stays on.
    app->projectLocking = true;
    EXPECT_STREQ(Call(project, "Name").ToString(""), "script");
    Call(project, "Name", {ScriptVal("renamed")}, true);
    // Reads the field itself, so the check does not depend on the member that was just refused.
    EXPECT_EQ(project->Name, "script");
    EXPECT_FALSE(Call(project, "AllowChanges", {ScriptVal(true)}).ToBoolean());
    EXPECT_TRUE(Call(project, "SubCreate", {ScriptVal("x")}).IsNil());
    EXPECT_EQ(project->FindItem("x", true), nullptr);
    project->ReadOnly = 0;
    EXPECT_TRUE(Call(project, "AllowChanges", {ScriptVal(true)}).ToBoolean());
    Call(project, "Name", {ScriptVal("renamed")}, true);
    EXPECT_EQ(project->Name, "renamed");
}

TEST_F(ProjectScriptClassTest, MatchFilterAsksTheCutViewAndGivesUpOnAFilterNeverReady) {
    PlxProject* project = NewProject("filter");
    Thumb_Render* sub = AddSub(project, "cut");
    FakeTimeline::Track* track = FakeTimeline::Of(scriptTimeline.MainGraph(sub->library))->tracks[0].get();
    orvel::Object* version = scriptTimeline.VersionObject(track, 0, 1);
    FilterCut filterCut;
    // No cut view or no filter: false.
    EXPECT_FALSE(Call(project, "MatchFilter", {ScriptVal(version)}).ToBoolean());
    app->cutView = &filterCut;
    // The view would answer 1, a match, but the project has no filter yet, so the result is still
    // false.
    EXPECT_FALSE(Call(project, "MatchFilter", {ScriptVal(version)}).ToBoolean());
    // Any object will do as the filter, since FilterCut answers without looking at it. It also
    // serves below as an object that is no version node.
    auto* filter = new orvel::Object;
    filter->IncRef();
    project->SetFilter(filter);
    EXPECT_TRUE(Call(project, "MatchFilter", {ScriptVal(version)}).ToBoolean());
    // Two arguments, or a non-version object: false.
    EXPECT_FALSE(Call(project, "MatchFilter", {ScriptVal(version), ScriptVal(1.0)}).ToBoolean());
    EXPECT_FALSE(Call(project, "MatchFilter", {ScriptVal(filter)}).ToBoolean());
    filterCut.answer = 3;
    EXPECT_FALSE(Call(project, "MatchFilter", {ScriptVal(version)}).ToBoolean());
    // Never ready: it stops at the bound with one error line.
    SetMatchFilterWaitLimit(60);
    // The short limit is set before the answer turns to "not ready"; the call then polls until 60
    // ms have passed.
    filterCut.answer = 2;
    // Cleared so that the count covers this one call; more than one question shows that it asked
    // again instead of giving up at once.
    filterCut.asked = 0;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Call(project, "MatchFilter", {ScriptVal(version)}).ToBoolean());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: clip filter not ready after 60 ms\n");
    EXPECT_GT(filterCut.asked, 1);
}

TEST_F(ProjectScriptClassTest, StereoPairsBeginWithNone) {
    PlxProject* project = NewProject("stereo");
    ScriptVal pairs = Call(project, "GetStereoPairs");
    ASSERT_TRUE(pairs.IsTable());
    ScriptVal none = pairs[1.0];
    EXPECT_STREQ(ScriptVal(none["UIString"]).ToString(""), "None");
    EXPECT_STREQ(ScriptVal(none["NodeString"]).ToString(""), "");
    ScriptVal first = ScriptVal(none["Pairs"])[1.0];
    // The fallback "x" differs from the expected text, so a missing or non-text entry fails the
    // check instead of passing as empty.
    EXPECT_STREQ(ScriptVal(first[1.0]).ToString("x"), "");
    EXPECT_STREQ(ScriptVal(first[2.0]).ToString("x"), "");
}

TEST_F(ProjectScriptClassTest, FromLuaThroughTheObjectProxy) {
    PlxProject* project = NewProject("lua");
    scriptTimeline.project = project;
    project->ReadOnly = 0;
    // Starts unmarked, so the "true" that the script reads from NeedsSaving must come from the
    // script's own edits. Its argument 1 is a number and therefore only reads.
    project->NeedsSaving = 0;
    AppPair pair;
    lua_State* L = ProxyState(pair, project);
    const char* code =
        "proj.FPS = 5000\n"
        "proj.Width = 159.9\n"
        "local sub = proj:SubCreate('reel', true)\n"
        "return proj.FPS, proj:SubCount(), proj.Name, proj:NeedsSaving(1), proj:DropFiles({}),\n"
        "    sub ~= nil, proj:AllowChanges(false)";
    std::string result;
    // LUA_MULTRET keeps all seven results on the stack, at indexes 1 to 7. A failure puts its
    // message into the result, so the comparison below shows it.
    if (luaL_loadstring(L, code) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
        result = std::string("error: ") + lua_tostring(L, -1);
    } else {
        for (int i = 1; i <= lua_gettop(L); ++i) {
            // Lua's own tostring is called because lua_tostring gives null for booleans and nil,
            // which several of these results are.
            lua_getglobal(L, "tostring");
            lua_pushvalue(L, i);
            lua_call(L, 1, 1);
            result += (i > 1 ? "|" : "") + std::string(lua_tostring(L, -1));
            // Takes the text off again, which keeps lua_gettop at the number of results; without
            // it the stack would grow on each pass and the loop would not end.
            lua_pop(L, 1);
        }
    }
    lua_close(L);
    // In the order of the return statement: 5000 capped to 1000, one sub, the name, marked for
    // saving, nil for an empty drop, a sub was returned, and changes are allowed.
    EXPECT_EQ(result, "1000|1|lua|true|nil|true|true");
    // Looked up in the project directly, which shows that the proxy changed the real project.
    EXPECT_NE(project->FindItem("reel", true), nullptr);
}

// PlayerControl from a script: the application's player view, nil while the application has
// none; the object it gives answers to the members of the class "PlayerView" and they act on the
// player.
TEST_F(ProjectScriptClassTest, PlayerControlIsTheApplicationsPlayerView) {
    PlxProject* project = NewProject("player");
    AppPair pair;
    lua_State* L = ProxyState(pair, project);
    // Reduces the one result to text: an object counts as true in Lua and nil as false, while a
    // script error comes back as its message.
    auto run = [&](const char* code) {
        if (luaL_loadstring(L, code) != 0 || lua_pcall(L, 0, 1, 0) != 0)
            return std::string("error: ") + lua_tostring(L, -1);
        const bool given = lua_toboolean(L, -1);
        lua_pop(L, 1);
        return std::string(given ? "given" : "nil");
    };
    const char* code = "return proj:PlayerControl()";
    EXPECT_EQ(run(code), "nil");
    UsePlayer(false);
    EXPECT_EQ(run(code), "given");
    lua_close(L);
    ScriptObject* control = Call(project, "PlayerControl").ToLocalObject();
    // The direct call stays within one process, so the very address of the player can be compared.
    // The check is fatal because control is used right after it.
    ASSERT_EQ(control, static_cast<ScriptObject*>(&player));
    ASSERT_EQ(control->GetScriptInfo(), &PlayerViewInfo());
    // Linked to its base classes: a script of another process reaches members through the chain.
    EXPECT_TRUE(PlayerViewInfo().IsChainLinked());
    // Switched off first, so that finding it on at the end proves the member reached this player.
    player.overlayClipInfo = false;
    ScriptArgs args;
    // The same layout as in Call, written out because Call looks members up in the project's class
    // and this one belongs to the player view's.
    args[0.0] = "ClipInfoOverlayActivate";
    args[1.0] = ScriptVal(true);
    ScriptSymbol* member = control->GetScriptInfo()->FindSymbol("ClipInfoOverlayActivate", 0);
    ASSERT_NE(member, nullptr);
    member->Call(control, args, false);
    EXPECT_TRUE(player.overlayClipInfo);
}

namespace {
// The target is the test's vector and data is the label given at registration, so the vector
// records which listeners ran and in what order.
intptr_t ProjectScriptClassTestListener(void* target, orvel::Object*, uint32_t, int32_t, void* data,
                                        orvel::TagList*) {
    static_cast<std::vector<std::string>*>(target)->push_back(static_cast<const char*>(data));
    return 0;
}
} // namespace

TEST_F(ProjectScriptClassTest, TheLoadedSubAndTrackComeFromTheCutView) {
    PlxProject* project = NewProject("loaded");
    Thumb_Render* sub = AddSub(project, "cut");
    std::vector<std::string> told;
    project->AddSelectionListener({&told, ProjectScriptClassTestListener, 0, const_cast<char*>("selection")});
    project->AddContentListener({&told, ProjectScriptClassTestListener, 0, const_cast<char*>("content")});
    // Recognisable names, so that "unchanged" and "cleared" can be told apart below.
    project->SetLoadedNames("old", "older");
    // Without a cut view the names stay; the listeners are told all the same.
    project->UpdateLoadedSub();
    EXPECT_EQ(project->LoadedSub, "old");
    // The order counts: selection listeners are told before content listeners, once each for this
    // update.
    EXPECT_EQ(told, (std::vector<std::string>{"selection", "content"}));
    // A cut view showing nothing leaves no names.
    UseCut(false);
    project->UpdateLoadedSub();
    EXPECT_EQ(project->LoadedSub, "");
    EXPECT_EQ(project->LoadedTrack, "");
    cut.sub = sub;
    // The first track of the sub's main graph, turned into the handle type that the cut view
    // holds.
    cut.track =
        FakeTimeline::TrackOf(FakeTimeline::Of(scriptTimeline.MainGraph(sub->library))->tracks[0].get());
    project->UpdateLoadedSub();
    EXPECT_EQ(project->LoadedSub, "cut");
    EXPECT_EQ(project->LoadedTrack, "Track1");
}
