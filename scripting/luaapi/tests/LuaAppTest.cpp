// The application and farm-control tables driven by Lua text through App_Plx::RunScript, with
// recording fakes for the projects, the project operations, the view commands and the dialogs.
#include "script/testing/TempFolder.h"
#include "scripting/luaapi/LuaRecording.h"
#include "scripting/luaapi/tests/LuaApiTestSupport.h"
#include "scripting/tests/RunsTestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>

using namespace luaapitest;
using runstest::ConsoleReader;

namespace {

// What a value looks like in the notes: tables by their kind and object name.
std::string Describe(lua_State* L, int index) {
    switch (lua_type(L, index)) {
    case LUA_TNIL:
        return "nil";
    case LUA_TBOOLEAN:
        return lua_toboolean(L, index) ? "true" : "false";
    case LUA_TNUMBER: {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", lua_tonumber(L, index));
        return text;
    }
    case LUA_TSTRING:
        return lua_tostring(L, index);
    case LUA_TLIGHTUSERDATA:
        return "ud" + std::to_string(reinterpret_cast<uintptr_t>(lua_touserdata(L, index)));
    case LUA_TTABLE: {
        lua_getfield(L, index, "luaobjid");
        const auto kind = reinterpret_cast<uintptr_t>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        lua_rawgeti(L, index, 0);
        const auto handle = reinterpret_cast<uintptr_t>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        const char* className = LuaObjClassOfKind(kind);
        void* object = className ? ResolveLiveHandle(handle, className) : nullptr;
        std::string name = object == ThePlx ? "app" : NameOf(object);
        return "kind" + std::to_string(kind) + " " + name;
    }
    default:
        return lua_typename(L, lua_type(L, index));
    }
}

// Note(...): every argument to the notes.
int NoteArgs(lua_State* L) {
    for (int i = 1; i <= lua_gettop(L); ++i)
        Notes().push_back(Describe(L, i));
    return 0;
}

// Obj(kind, name): a table of that kind for the fake object of that name (the null object when
// there is none), made as the builders make theirs.
int PushFake(lua_State* L) {
    static const luaL_Reg kNone[] = {{nullptr, nullptr}};
    const auto kind = static_cast<uintptr_t>(lua_tointeger(L, 1));
    auto found = Objects().find(luaL_checkstring(L, 2));
    const char* className = LuaObjClassOfKind(kind);
    PushObjectTable(L, found != Objects().end() ? found->second.get() : nullptr,
                    className ? className : "none", kNone, kind);
    return 1;
}

// Forge(n): a light userdata of value n, as a forged key 0 would be.
int Forge(lua_State* L) {
    lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<uintptr_t>(lua_tointeger(L, 1))));
    return 1;
}

// Probe(self): a method of the project kind; notes the project it resolved.
// Drop(name): deletes the fake object of that name; Make(name): makes a fake project.
int DropFake(lua_State* L) {
    Objects().erase(luaL_checkstring(L, 1));
    return 0;
}
int MakeFake(lua_State* L) {
    MakeObject(LuaObjClass::Project, luaL_checkstring(L, 1));
    return 0;
}

int Probe(lua_State* L) {
    void* project = MethodSelf(L, 1, LuaObjClass::Project);
    if (!project) return 0;
    Notes().push_back("probe " + NameOf(project));
    lua_pushboolean(L, 1);
    return 1;
}

// Value(v): a recording setter of a model value that clamps to 100 and refuses negative values.
int g_Value = 5;
int SetValue(lua_State* L) {
    if (!lua_isnumber(L, 1)) return 0;
    const int asked = static_cast<int>(lua_tointeger(L, 1));
    const bool recording = LuaRecordingOn(L);
    const RecordedChange<int> change = RecordSetter(
        recording, asked, [] { return g_Value; },
        [](int value) {
            if (value < 0) return false;
            g_Value = std::min(value, 100);
            return true;
        },
        [](int value) { return "Value(" + std::to_string(value) + ")"; });
    lua_pushinteger(L, change.value);
    return 1;
}

void BindWithHelpers(lua_State* L) {
    BindLuaRawApi(L);
    const luaL_Reg helpers[] = {{"Note", NoteArgs}, {"Obj", PushFake},   {"Forge", Forge},
                                {"Probe", Probe},   {"Value", SetValue}, {"Drop", DropFake},
                                {"Make", MakeFake}, {nullptr, nullptr}};
    for (const luaL_Reg* each = helpers; each->name; ++each)
        lua_register(L, each->name, each->func);
}

// The application with its window drawing counted: the wait of MessageDlg must keep drawing.
struct DrawCountingApp : App_Plx {
    void DrawWindow(Window* window) override {
        ++draws;
        if (onDraw) onDraw();
    }
    int draws = 0;
    std::function<void()> onDraw;
};

void Nothing(void*) {}

class LuaAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetLuaRawApiBinder(BindWithHelpers);
        runstest::ResetHistory();
        Notes().clear();
        Objects().clear();
        g_Value = 5;
        app = std::make_unique<DrawCountingApp>();
        app->echo = 0;
        for (const char* name : {"alpha", "proj", "gamma"})
            recorder.open.push_back(reinterpret_cast<PlxProject*>(MakeObject(LuaObjClass::Project, name)));
        recorder.active = recorder.open[0];
        MakeObject(LuaObjClass::MediaItem, "item");
        MakeObject(LuaObjClass::MediaItem, "sub");
        MakeObject(LuaObjClass::Track, "track");
        recorder.Install();
    }
    void TearDown() override {
        app.reset();
        Objects().clear();
        runstest::ResetHistory();
        SetLuaRawApiBinder(BindLuaRawApi);
    }
    // Runs the text; the process console's output of the run goes to processConsole.
    bool Run(const std::string& text, bool undo = false) {
        testing::internal::CaptureStdout();
        const bool result = app->RunScript(1, text.c_str(), undo, false);
        processConsole = testing::internal::GetCapturedStdout();
        return result;
    }

    Recorder recorder;
    std::unique_ptr<DrawCountingApp> app;
    ConsoleReader console;
    std::string processConsole;
};

using Lines = std::vector<std::string>;

TEST_F(LuaAppTest, TheApplicationTableHasItsMethodsAndKindAndIsNewEachTime) {
    ASSERT_TRUE(Run(R"(
        local a = App()
        local names, count = {}, 0
        for k, v in pairs(a) do
            count = count + 1
            if type(v) == "function" then names[#names + 1] = k end
        end
        table.sort(names)
        Note(count, table.concat(names, " "), a.luaobjid, type(a[0]), getmetatable(a) == nil, a == App())
    )"));
    EXPECT_EQ(
        Notes(),
        (Lines{"26",
               "CloseView DoubleSlashes DropMousePattern Exit FarmControl GetMainWnd LoadPlayer LoadSub "
               "LoadViewer Log MessageDlg OpenView PathMap PlayControl Project ProjectActivate "
               "ProjectCreate ProjectDelete ProjectLoad RenderControl System WindowOpen undoEndBlock "
               "undoStartBlock",
               "ud1", "userdata", "true", "false"}));
    EXPECT_EQ(LastScriptResult, reinterpret_cast<uintptr_t>(app.get()));

    Notes().clear();
    ASSERT_TRUE(Run("Note(select('#', App(1)))"));
    EXPECT_EQ(Notes(), Lines{"0"});
    EXPECT_EQ(LastScriptResult, 0u);

    // The tables that the application returns carry their own kinds and the application.
    Notes().clear();
    ASSERT_TRUE(Run("Note(App():FarmControl(), App():RenderControl())"));
    EXPECT_EQ(Notes(), (Lines{"kind16 app", "kind10 app"}));
    EXPECT_EQ(LastScriptResult, reinterpret_cast<uintptr_t>(app.get()));
}

TEST_F(LuaAppTest, MethodsFollowTheirRows) {
    const struct Case {
        const char* script;
        Lines notes;
        Lines calls;
        const char* processConsole;
    } cases[] = {
        // Projects: by name without regard to case, else the active one; by number clamped.
        {"Note(App():Project('Proj'))", {"kind2 proj"}, {}, ""},
        {"Note(App():Project('nothing'))", {"kind2 alpha"}, {}, ""},
        {"Note(App():Project(99), App():Project(-4), App():Project('1'), App():Project(1.9))",
         {"kind2 gamma", "kind2 alpha", "kind2 proj", "kind2 proj"},
         {},
         ""},
        {"Note(App():Project(true))", {"kind2 alpha"}, {}, ""},
        // Lock modes are compared exactly.
        {"Note(select('#', App():ProjectLoad('a.plx', 'READONLYLOCK')))",
         {"0"},
         {"load a.plx lock 1 readonly 1"},
         ""},
        {"App():ProjectLoad('a.plx', 'EDITLOCK')", {}, {"load a.plx lock 1 readonly 0"}, ""},
        {"App():ProjectLoad('a.plx', 'readonlylock')", {}, {"load a.plx lock 0 readonly 0"}, ""},
        {"App():ProjectLoad(12)", {}, {}, ""},
        {"App():ProjectActivate(App():Project('gamma'), 'EDITLOCK')",
         {},
         {"show gamma lock 1 readonly 0 reload 0"},
         ""},
        {"App():ProjectActivate('gamma')", {}, {}, ""},
        {"App():ProjectActivate(Obj(4, 'sub'))", {}, {}, ""},
        {"App():ProjectDelete('PROJ')", {}, {"close proj"}, ""},
        {"App():ProjectDelete('proj', 1) App():ProjectDelete('nothing')", {}, {}, ""},
        {"App():ProjectCreate() App():ProjectCreate('Named') App():ProjectCreate(4)",
         {},
         {"create null", "create Named", "create null"},
         ""},
        // The player: the value counts when it is a number; frames come back as they are in effect.
        {"Note(App():PlayControl('frame'))", {"7"}, {}, ""},
        {"Note(App():PlayControl('frame', 10), App():PlayControl('set', '250'))",
         {"10", "100"},
         {"set 257 10", "set 257 250"},
         ""},
        {"Note(App():PlayControl('in', 12.9), App():PlayControl('out', 'x'))",
         {"7", "7"},
         {"set 259 12"},
         ""},
        {"Note(select('#', App():PlayControl('play')), select('#', App():PlayControl('stop')))",
         {"0", "0"},
         {"set 4 0", "set 258 0"},
         ""},
        {"Note(select('#', App():PlayControl('rewind', 3)))", {"0"}, {}, ""},
        // Loading into views, with the argument messages of the wrong kinds.
        {"App():LoadSub(Obj(5, 'clip'))", {}, {}, "Par 2 not cut\n"},
        {"App():LoadSub(Obj(4, 'sub')) App():LoadSub(Obj(6, 'track')) App():LoadSub() App():LoadSub(5)",
         {},
         {"sub item sub", "sub track track", "cut view", "cut view"},
         ""},
        {"App():LoadPlayer() App():LoadPlayer(Obj(3, 'item')) App():LoadPlayer(Obj(6, 'track')) "
         "App():LoadPlayer('x')",
         {},
         {"player track null", "player item item", "player track track"},
         ""},
        {"App():LoadPlayer(Obj(7, 'list'))", {}, {}, "Par 2 unknown object\n"},
        {"App():LoadViewer(Obj(4, 'sub'), 2) App():LoadViewer(Obj(6, 'track'))",
         {},
         {"viewer item sub 2", "viewer track track 0"},
         ""},
        {"App():LoadViewer(Obj(3, 'item'), 1)", {}, {}, "Par 2 not cut\n"},
        // A table of a kind that is asked, whose object is gone, does nothing and says nothing.
        {"App():LoadSub(Obj(4, 'gone'))", {}, {}, ""},
        // Windows, tools and the rest.
        {"App():WindowOpen(10, 20, 300, 200) App():WindowOpen(10, 20, 300) App():WindowOpen(1, 2, 3, 'x')",
         {},
         {"main window 10 20 300 200", "main window -1 -1 -1 -1", "main window -1 -1 -1 -1"},
         ""},
        {"App():CloseView() App():CloseView('ProxyTool') App():CloseView('')",
         {},
         {"close tool null", "close tool ProxyTool", "close tool null"},
         ""},
        {"Note(App():DoubleSlashes([[C:\\a\\b]]))", {"C:\\\\a\\\\b"}, {}, ""},
        {"App():DropMousePattern('shot.####.dpx') App():DropMousePattern('a', 'b')",
         {},
         {"drop shot.####.dpx"},
         ""},
        {"local farm = App():FarmControl() farm:ManagerOpen() farm:Submit(Obj(3, 'item')) farm:Submit(Obj(4, "
         "'sub'))",
         {},
         {"farm manager", "submit item"},
         ""},
        {"Note(select('#', App():GetMainWnd()))", {"0"}, {}, ""},
        {"App():System()", {}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Notes().clear();
        recorder.calls.clear();
        recorder.playFrame = 7;
        EXPECT_TRUE(Run(c.script));
        EXPECT_EQ(Notes(), c.notes);
        EXPECT_EQ(recorder.calls, c.calls);
        EXPECT_EQ(processConsole, c.processConsole);
    }
}

TEST_F(LuaAppTest, LastScriptResultHoldsTheObjectOrNumber) {
    ASSERT_TRUE(Run("App():Project('gamma')"));
    EXPECT_EQ(LastScriptResult, reinterpret_cast<uintptr_t>(recorder.open[2]));
    recorder.playFrame = 41.5; // rounded halves up
    ASSERT_TRUE(Run("App():PlayControl('frame')"));
    EXPECT_EQ(LastScriptResult, 42u);
    recorder.playFrame = -2.5;
    ASSERT_TRUE(Run("App():PlayControl('frame')"));
    EXPECT_EQ(LastScriptResult, uint64_t(-2));
    recorder.active = nullptr;
    recorder.open.clear();
    ASSERT_TRUE(Run("Note(select('#', App():Project()))"));
    EXPECT_EQ(Notes(), Lines{"0"});
    EXPECT_EQ(LastScriptResult, 0u);
}

TEST_F(LuaAppTest, LogJoinsItsArgumentsOnTheScriptConsole) {
    ASSERT_TRUE(Run("App():Log('frame', 12, 'of', 40) App():Log('x', true, nil, {}, '2') App():Log()"));
    EXPECT_EQ(console.Take(), (Lines{"frame12.000of40.000\n", "x2.000\n"}));
}

TEST_F(LuaAppTest, OpenViewActsOnTheNextMessagePassWithTheExactName) {
    FakeMainWindow main;
    const struct Case {
        const char* script;
        Lines calls;
        int32_t switchMode; // the view switch recorded for the next pass (0: none)
    } cases[] = {
        {"App():OpenView('Cut') App():OpenView('Player') App():OpenView('proxytool')", {}, 0},
        {"App():OpenView('cut')", {}, 1},
        {"App():OpenView('storyboard') App():OpenView('player')", {}, 2},
        {"App():OpenView('ProxyTool') App():OpenView('ProgramOut')",
         {"open ProxyTool", "open ProgramOut"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        recorder.calls.clear();
        app->viewSwitch = {};
        ASSERT_TRUE(Run(c.script));
        // Nothing happens while the script runs: the names travel as messages to the main window.
        EXPECT_EQ(recorder.calls, Lines{});
        EXPECT_EQ(app->viewSwitch.countdown, 0);
        DispatchPendingMessages();
        EXPECT_EQ(recorder.calls, c.calls);
        EXPECT_EQ(app->viewSwitch.mode, c.switchMode);
        EXPECT_EQ(app->viewSwitch.countdown, c.switchMode ? 1 : 0);
    }
    // Without a main window nothing is posted (and the copied name is not leaked).
    MainWindowHandle = 0;
    app->viewSwitch = {};
    ASSERT_TRUE(Run("App():OpenView('cut')"));
    DispatchPendingMessages();
    EXPECT_EQ(app->viewSwitch.mode, 0);
}

TEST_F(LuaAppTest, ProjectOperationsEmptyTheHistoryOnlyWhenRecording) {
    // One record with a pair, then a recording run that creates a project: nothing is left.
    ASSERT_TRUE(Run("Value(9)", true));
    ASSERT_EQ(UndoRecords().size(), 1u);
    ASSERT_TRUE(Run("App():ProjectCreate()", true));
    EXPECT_TRUE(UndoRecords().empty());
    // Without recording the history stays.
    ASSERT_TRUE(Run("Value(10)", true));
    ASSERT_TRUE(Run("App():ProjectCreate() App():ProjectLoad('a.plx') App():ProjectDelete('proj')", false));
    EXPECT_EQ(UndoRecords().size(), 1u);
    // A script may switch recording on for itself; an unknown name to delete leaves the history.
    ASSERT_TRUE(Run("pallexUndoEnabled = true App():ProjectDelete('nothing')", false));
    EXPECT_EQ(UndoRecords().size(), 1u);
    ASSERT_TRUE(Run("pallexUndoEnabled = true App():ProjectLoad('a.plx')", false));
    EXPECT_TRUE(UndoRecords().empty());
}

TEST_F(LuaAppTest, UndoBlocksGatherARunsPairsIntoOneNamedRecord) {
    ASSERT_TRUE(Run(
        "pallexUndoEnabled = true App():undoStartBlock('Move') Value(20) Value(30) App():undoEndBlock()"));
    ASSERT_EQ(UndoRecords().size(), 1u);
    const UndoRecord* record = UndoRecords()[0];
    EXPECT_STREQ(record->name.Text(), "Move");
    ASSERT_EQ(record->undoScripts.size(), 2u);
    EXPECT_STREQ(record->undoScripts[0], "Value(5)");
    EXPECT_STREQ(record->redoScripts[1], "Value(30)");
    EXPECT_EQ(UndoDepth(), 0);
}

TEST_F(LuaAppTest, EveryUndoBlockStartPairsWithItsEnd) {
    // A start without a text name still opens a level, or the end closes the run's own level
    // and every later block is one off. The block opened in the first run takes the second
    // run's pair.
    for (const char* name : {"", "5", "{}", "nil", "'Move'"}) {
        SCOPED_TRACE(name);
        runstest::ResetHistory();
        ASSERT_TRUE(
            Run(std::string("pallexUndoEnabled = true App():undoStartBlock(") + name + ") Value(20)"));
        EXPECT_EQ(UndoDepth(), 1);
        ASSERT_TRUE(Run("pallexUndoEnabled = true Value(30) App():undoEndBlock()"));
        EXPECT_EQ(UndoDepth(), 0);
        ASSERT_EQ(UndoRecords().size(), 1u);
        EXPECT_EQ(UndoRecords()[0]->redoScripts.size(), 2u);
    }
}

TEST_F(LuaAppTest, TheRecordingHelperStoresWhatTheModelTook) {
    struct Case {
        bool undo;
        const char* script;
        const char* returned;
        Lines undoScripts, redoScripts;
        int value;
    } cases[] = {
        // Clamped: the redo text and the result carry the value read back.
        {true, "Note(Value(150))", "100", {"Value(5)"}, {"Value(100)"}, 100},
        // Not recording: the asked value comes back.
        {false, "Note(Value(150))", "150", {}, {}, 100},
        // A failed change leaves no pair (the pair before it stays whole) and returns the value
        // in effect.
        {true, "Note(Value(7)) Note(Value(-1))", "7", {"Value(5)"}, {"Value(7)"}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        runstest::ResetHistory();
        Notes().clear();
        g_Value = 5;
        ASSERT_TRUE(Run(c.script, c.undo));
        EXPECT_EQ(Notes().back(), c.returned);
        EXPECT_EQ(g_Value, c.value);
        Lines undo, redo;
        for (const UndoRecord* record : UndoRecords()) {
            undo.insert(undo.end(), record->undoScripts.begin(), record->undoScripts.end());
            redo.insert(redo.end(), record->redoScripts.begin(), record->redoScripts.end());
        }
        EXPECT_EQ(undo, c.undoScripts);
        EXPECT_EQ(redo, c.redoScripts);
    }
}

TEST_F(LuaAppTest, ForgedStaleAndForeignHandlesDoNothing) {
    MakeObject(LuaObjClass::Project, "doomed");
    const struct Case {
        const char* script;
    } cases[] = {
        {"local t = App() t[0] = Forge(2 ^ 41) Note(select('#', t:Project()), select('#', t:FarmControl()))"},
        {"Note(select('#', App().Project({[0] = Forge(2 ^ 40)})))"},
        {"Note(select('#', Probe(App())))"},
        {"Note(select('#', Probe(App():FarmControl())))"},
        {"Note(select('#', Probe({[0] = 3})), select('#', Probe({[0] = 'x'})), select('#', Probe({})))"},
        {"Note(select('#', App().Project({[0] = 3})), select('#', App().Log({[0] = 'x'}, 'y')))"},
        {"Note(select('#', Probe(Obj(2, 'gone'))))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Notes().clear();
        recorder.calls.clear();
        LastScriptResult = 77;
        EXPECT_TRUE(Run(c.script));
        for (const std::string& note : Notes())
            EXPECT_EQ(note, "0");
        EXPECT_FALSE(Notes().empty());
        EXPECT_EQ(recorder.calls, Lines{});
        EXPECT_EQ(LastScriptResult, 0u);
    }
    EXPECT_EQ(console.Take(), Lines{});

    // A project table that outlives its project; a new project made afterwards (likely at the
    // freed address) is not what the old table reaches either.
    Notes().clear();
    ASSERT_TRUE(Run("local stale = Obj(2, 'doomed') Note(Probe(stale)) Drop('doomed') Make('reborn')"
                    " Note(select('#', Probe(stale))) App():ProjectActivate(stale)"));
    EXPECT_EQ(Notes(), (Lines{"probe doomed", "true", "0"}));
    EXPECT_EQ(recorder.calls, Lines{});
}

TEST_F(LuaAppTest, AFirstArgumentThatCannotBeIndexedRaisesTheRuntimesError) {
    EXPECT_FALSE(Run("App().Project(5)"));
    const Lines pieces = console.Take();
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_NE(pieces[0].find("attempt to index"), std::string::npos);
}

TEST_F(LuaAppTest, SystemRunsTheTextThroughTheShell) {
    TempFolder folder;
    const std::string plain = folder.Path() + "/plain.txt";
    const std::string piped = folder.Path() + "/piped.txt";
    ASSERT_TRUE(Run("App():System([[printf made > '" + plain + "']]) App():System([[echo a | tr a b > '" +
                    piped + "']])"));
    EXPECT_EQ(processConsole,
              "Execute 'printf made > '" + plain + "''\nExecute 'echo a | tr a b > '" + piped + "''\n");
    std::string text;
    std::getline(std::ifstream(plain), text);
    EXPECT_EQ(text, "made");
    std::getline(std::ifstream(piped), text);
    EXPECT_EQ(text, "b");
}

TEST_F(LuaAppTest, ExitEndsTheProcessAtOnceWithItsOutputFlushed) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        // Standard output is a pipe now, fully buffered: only Exit's flush brings the line out.
        app->RunScript(1, "io.write('before\\n') App():Exit() io.write('after\\n')", false, false);
        _exit(3);
    }
    close(out[1]);
    std::string received;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        received.append(buffer, size_t(n));
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(received, "before\n");
}

} // namespace

namespace {

// Answers the dialog that the recorder opened: with a button number, or as a dialog that went
// without one (no number in the list).
void Answer(const orvel::Hook& hook, int32_t button) {
    if (button)
        orvel::CallHookTags(nullptr, 0, &hook, orvel::MessageDlgTag::ButtonNumber, button, 0);
    else
        orvel::CallHookTags(nullptr, 0, &hook, 0);
}

class MessageDlgWaitTest : public LuaAppTest {
protected:
    void SetUp() override {
        LuaAppTest::SetUp();
        window = new Window(nullptr, nullptr);
        app->windows.push_back(window);
        // Every message that the wait receives lets it run one round of the window steps; the
        // dialog is answered in the third round.
        recorder.onDialogOpened = [] { App_Plx::PostToMainWindow(Nothing, nullptr, false); };
        app->onDraw = [this] {
            if (app->draws < 3)
                App_Plx::PostToMainWindow(Nothing, nullptr, false);
            else
                Answer(recorder.dialogHook, answer);
        };
    }
    void TearDown() override {
        app->windows.clear();
        delete window;
        LuaAppTest::TearDown();
    }
    FakeMainWindow main;
    Window* window = nullptr;
    int32_t answer = 0;
};

TEST_F(MessageDlgWaitTest, TheAnswerComesAfterNestedRoundsThatKeepDrawing) {
    answer = 2;
    ASSERT_TRUE(Run("Note(App():MessageDlg('Title', 'Go on?', 'Yes', 'No', 3))"));
    EXPECT_EQ(recorder.calls, Lines{"dialog Title / Go on? [Yes] [No] [3]"});
    EXPECT_EQ(Notes(), Lines{"2"});
    EXPECT_EQ(LastScriptResult, 2u);
    EXPECT_EQ(app->draws, 3);
}

TEST_F(MessageDlgWaitTest, ADialogClosedWithoutAButtonAnswersZero) {
    answer = 0;
    ASSERT_TRUE(Run("Note(App():MessageDlg('Title', 'Go on?', 'Yes'))"));
    EXPECT_EQ(Notes(), Lines{"0"});
    EXPECT_EQ(LastScriptResult, 0u);
}

TEST_F(MessageDlgWaitTest, TooFewArgumentsOpenNoDialog) {
    ASSERT_TRUE(Run("Note(select('#', App():MessageDlg('Title', 'Go on?')), select('#', "
                    "App():MessageDlg('T', {}, 'Ok')))"));
    EXPECT_EQ(Notes(), (Lines{"0", "0"}));
    EXPECT_EQ(recorder.calls, Lines{});
    EXPECT_EQ(app->draws, 0);
}

} // namespace
