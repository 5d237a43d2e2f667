// Undo and redo through the application's runs, posted undo blocks through the main loop's drain,
// and the undo routing of runs on workers. This program is a scripting host registered with its
// own private script server whose application object is the one App_Plx of the program: a run's
// worker reaches it over a connection of its own, and its calls run on this (the main) thread
// while the test pumps the message layer, as the program's main loop does.
//
// Synchronous runs see a small recording App(): Log notes each call with the undo and redo bits
// of the application's flags, Pair records an undo pair when the run records undo, Node records
// one whatever the run says (as the timeline graph's node methods do), ProjectLoad empties the
// history as loading a project does, and undoStartBlock and undoEndBlock open and close a record
// and note the name given.
#include "app/AppScriptObject.h"
#include "app/App_Plx.h"
#include "project/EditHistory.h"
#include "project/ProjectOperations.h"
#include "project/document/PlxProject.h"
#include "script/core/RemoteApp.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptLifecycle.h"
#include "script/core/ScriptObject.h"
#include "script/testing/PrivateServer.h"
#include "script/testing/TestHostApp.h"
#include "script/testing/WaitPumping.h"
#include "scripting/ScriptRunners.h"
#include "scripting/UndoRouting.h"
#include "scripting/events/EventDispatcher.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// ---- The recording App() of synchronous runs ----

std::vector<std::string> s_Calls;      // Log texts, each with "@" and the flags' bits 4 and 8
std::vector<std::string> s_BlockNames; // the names undoStartBlock was given

bool RunRecordsUndo(lua_State* L) {
    lua_getglobal(L, "pallexUndoEnabled");
    const bool record = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return record;
}

int RecordingLog(lua_State* L) {
    s_Calls.push_back(std::string(luaL_checkstring(L, 2)) + "@" + std::to_string(ThePlx->flags & 12));
    return 0;
}

int RecordingPair(lua_State* L) {
    if (!RunRecordsUndo(L)) return 0;
    AddUndoScript(luaL_checkstring(L, 2));
    AddRedoScript(luaL_checkstring(L, 3));
    return 0;
}

int RecordingNode(lua_State* L) {
    AddUndoScript(luaL_checkstring(L, 2));
    AddRedoScript(luaL_checkstring(L, 3));
    return 0;
}

int RecordingProjectLoad(lua_State*) {
    EmptyEditHistory();
    return 0;
}

int RecordingStartBlock(lua_State* L) {
    size_t length = 0;
    const char* name = luaL_checklstring(L, 2, &length);
    s_BlockNames.emplace_back(name, length);
    BeginUndoRecord(name);
    return 0;
}

int RecordingEndBlock(lua_State*) {
    EndUndoRecord();
    return 0;
}

int RecordingAppSelf(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    return 1;
}

void BindRecordingApp(lua_State* L) {
    lua_newtable(L);
    const luaL_Reg methods[] = {{"Log", RecordingLog},
                                {"Pair", RecordingPair},
                                {"Node", RecordingNode},
                                {"ProjectLoad", RecordingProjectLoad},
                                {"undoStartBlock", RecordingStartBlock},
                                {"undoEndBlock", RecordingEndBlock},
                                {nullptr, nullptr}};
    for (const luaL_Reg* each = methods; each->name; ++each) {
        lua_pushcfunction(L, each->func);
        lua_setfield(L, -2, each->name);
    }
    lua_pushcclosure(L, RecordingAppSelf, 1);
    lua_setglobal(L, "App");
}

// ---- Test members of the application object, for the runs on workers ----

std::set<std::string> s_OpenGates;
std::set<std::string> s_Finished;

// TestPair(undo, redo): records a pair whatever the run says.
void TestPair(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    AddUndoScript(args[1].ToString(""));
    AddRedoScript(args[2].ToString(""));
}

// TestGate(name): whether the test has let that run go on.
void TestGate(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    args.ReturnBoolean(s_OpenGates.count(args[1].ToString("")) != 0);
}

// TestDone(name): the run has made its last call.
void TestDone(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    s_Finished.insert(args[1].ToString(""));
}

ScriptConfig MakeConfig() {
    ScriptConfig config = TestHostApp::Config("EditHistoryOpsTest");
    config.GetHostObject = [](void*) -> ScriptObject* { return ThePlx; };
    return config;
}
ScriptConfig s_Config = MakeConfig();

// The one application of the program: it is the script host's application object for the
// program's whole life.
std::unique_ptr<App_Plx> s_App;

class HistoryEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The application object must exist when scripting starts: the hand-over of connections
        // is a member of its class.
        m_Scripting.Start(s_Config, [] {
            testing::internal::CaptureStdout();
            s_App = std::make_unique<App_Plx>();
            testing::internal::GetCapturedStdout();
            s_App->echo = 0;
        });
        for (auto [name, handler] : {std::pair{"TestPair", &TestPair}, std::pair{"TestGate", &TestGate},
                                     std::pair{"TestDone", &TestDone}})
            new ScriptSymbol(1, name, SSF_METHOD, handler, PallexScriptInfo());
        SetLuaRawApiBinder(BindRecordingApp);
    }
    void TearDown() override {
        StopScripting();
        s_App.reset();
        CleanupScripting();
        m_Scripting.End();
    }

private:
    servertest::PrivateScripting m_Scripting;
};

::testing::Environment* const s_Environment = ::testing::AddGlobalTestEnvironment(new HistoryEnvironment);

class EditHistoryOpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Reset();
        connections = GetNumConnections();
        project = new PlxProject(s_App.get(), nullptr, nullptr, "shot");
        s_App->activeProject = project;
    }
    void TearDown() override {
        EXPECT_TRUE(WaitPumping([] { return !DeferredScriptsSuspended(); })); // every worker has ended
        // and both ends of each worker's connection have served their last packet (a release of
        // the application object that arrives after the application is gone would reach a
        // deleted object)
        EXPECT_TRUE(WaitPumping([this] { return GetNumConnections() <= connections; }));
        s_App->activeProject = nullptr;
        project->DecRef();
        Reset();
    }
    static void Reset() {
        while (UndoDepth() > 0)
            EndUndoRecord();
        TruncateUndoHistory(0);
        s_Calls.clear();
        s_BlockNames.clear();
        s_OpenGates.clear();
        s_Finished.clear();
        s_App->flags = 0;
    }
    // A run with undo.
    static void Run(const std::string& text) { s_App->RunScript(1, text.c_str(), true, false); }
    // A run with undo whose pairs log their own names when replayed ("u1" undoes, "r1" redoes).
    static void RunPairs(std::initializer_list<const char*> names) {
        std::string text;
        for (const char* name : names)
            text +=
                std::string("App():Pair([[App():Log('u") + name + "')]], [[App():Log('r" + name + "')]])\n";
        Run(text);
    }
    static std::vector<std::string> Texts(const std::vector<char*>& list) {
        return {list.begin(), list.end()};
    }

    PlxProject* project = nullptr;
    int32_t connections = 0;
};

// ---- Undo and redo ----

TEST_F(EditHistoryOpsTest, UndoAndRedoCases) {
    struct Case {
        const char* what;
        std::function<void()> steps;
        const char* printed;            // on standard output
        std::vector<std::string> calls; // replayed, with the flag bits seen meanwhile
        size_t records;
        int32_t position;
        uint64_t marks; // times the active project was marked as needing saving
    } cases[] = {
        {"a run after an undo drops the undone record",
         [] {
             RunPairs({"1"});
             RunPairs({"2"});
             ProjectOps().Undo();
             RunPairs({"3"});
         },
         "",
         {"u2@4"},
         2,
         2,
         1},
        {"undo runs the texts last to first, redo first to last",
         [] {
             RunPairs({"1", "2", "3"});
             ProjectOps().Undo();
             ProjectOps().Redo();
         },
         "",
         {"u3@4", "u2@4", "u1@4", "r1@8", "r2@8", "r3@8"},
         1,
         1,
         2},
        {"nothing to undo or to redo changes nothing",
         [] {
             ProjectOps().Undo();
             RunPairs({"1"});
             ProjectOps().Redo();
         },
         "Can't undo\nCan't redo\n",
         {},
         1,
         1,
         0},
        {"a pair after every record was undone empties the history",
         [] {
             RunPairs({"1"});
             ProjectOps().Undo();
             s_App->RunScript(1, "App():Node('u', 'r')", false, false);
         },
         "",
         {"u1@4"},
         0,
         0,
         1},
        {"loading a project in a run with undo leaves nothing to undo",
         [] {
             Run("App():Pair('u', 'r') App():ProjectLoad()");
             ProjectOps().Undo();
         },
         "Can't undo\n",
         {},
         0,
         0,
         0},
        {"an empty record is undone and redone",
         [] {
             Run("");
             ProjectOps().Undo();
             ProjectOps().Redo();
             ProjectOps().Undo();
         },
         "",
         {},
         1,
         0,
         3},
        {"a failing undo text does not stop the rest",
         [] {
             Run("App():Pair([[App():Log('u1')]], 'r1') App():Pair('error(\"boom\")', 'r2') "
                 "App():Pair([[App():Log('u3')]], 'r3')");
             ProjectOps().Undo();
         },
         "",
         {"u3@4", "u1@4"},
         1,
         0,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        const uint64_t serialBefore = project->EditSerial();
        testing::internal::CaptureStdout();
        c.steps();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(s_Calls, c.calls);
        EXPECT_EQ(UndoRecords().size(), c.records);
        EXPECT_EQ(UndoPosition(), c.position);
        EXPECT_EQ(project->EditSerial() - serialBefore, c.marks);
        EXPECT_EQ(s_App->flags & 12, 0u);
    }
}

TEST_F(EditHistoryOpsTest, TheRecordsKeepTheirOwnTextsAcrossAnUndoAndANewRun) {
    RunPairs({"1"});
    RunPairs({"2"});
    ProjectOps().Undo();
    RunPairs({"3"});
    ASSERT_EQ(UndoRecords().size(), 2u);
    EXPECT_EQ(Texts(UndoRecords()[0]->undoScripts), (std::vector<std::string>{"App():Log('u1')"}));
    EXPECT_EQ(Texts(UndoRecords()[1]->redoScripts), (std::vector<std::string>{"App():Log('r3')"}));
}

// ---- What a replay records ----

TEST_F(EditHistoryOpsTest, ReplayedTextsRecordNothingAndWarnOncePerReplay) {
    // Each replayed text makes two recording calls that look at no undo flag.
    Run("App():Pair([[App():Node('x', 'y') App():Node('x', 'y')]], [[App():Node('x', 'y')]])\n"
        "App():Pair([[App():Node('x', 'y')]], [[App():Node('x', 'y')]])");
    const uint64_t serial = UndoRecords()[0]->serial;
    for (bool undo : {true, false}) {
        testing::internal::CaptureStdout();
        undo ? ProjectOps().Undo() : ProjectOps().Redo();
        const std::string printed = testing::internal::GetCapturedStdout();
        const std::string line = std::string("WARNING: the ") + (undo ? "undo" : "redo") +
                                 " scripts recorded edits of their own; those were not kept\n";
        EXPECT_EQ(printed, line);
        ASSERT_EQ(UndoRecords().size(), 1u);
        EXPECT_EQ(UndoRecords()[0]->serial, serial);
        EXPECT_EQ(UndoRecords()[0]->undoScripts.size(), 2u);
        EXPECT_EQ(UndoRecords()[0]->redoScripts.size(), 2u);
        EXPECT_EQ(UndoPosition(), undo ? 0 : 1);
    }
    EXPECT_FALSE(UndoReplayRunning());
}

// The texts after the one that empties the history still run (from a copy: the record is gone),
// and the position is left at 0.
TEST_F(EditHistoryOpsTest, AReplayedTextThatEmptiesTheHistoryLeavesThePositionAtZero) {
    for (bool undo : {true, false}) {
        SCOPED_TRACE(undo ? "undo" : "redo");
        Reset();
        RunPairs({"0"}); // an earlier record, emptied as well
        const std::string load = "[[App():ProjectLoad()]]";
        const std::string log = "[[App():Log('x2')]]";
        Run("App():Pair([[App():Log('u1')]], [[App():Log('r1')]])\n"
            "App():Pair(" +
            (undo ? load : log) + ", " + (undo ? log : load) +
            ")\n"
            "App():Pair([[App():Log('u3')]], [[App():Log('r3')]])");
        if (!undo) ProjectOps().Undo();
        s_Calls.clear();
        undo ? ProjectOps().Undo() : ProjectOps().Redo();
        EXPECT_EQ(s_Calls, undo ? (std::vector<std::string>{"u3@4", "u1@4"})
                                : (std::vector<std::string>{"r1@8", "r3@8"}));
        EXPECT_TRUE(UndoRecords().empty());
        EXPECT_EQ(UndoPosition(), 0);
    }
}

// ---- Posted undo blocks ----

TEST_F(EditHistoryOpsTest, PostedBlockGathersThePostedActionsInOneNamedRecord) {
    s_App->eventDispatcher = new orvel::EventDispatcher();
    s_App->eventDispatcher->IncRef();
    const std::string name = "a]]b\"c\nd";
    s_App->PostUndoBlockStart(name.c_str());
    s_App->PostAction(0, "Delete", s_App.get(), "App():Pair('u1', 'r1')", nullptr);
    s_App->PostAction(0, "Delete", s_App.get(), "App():Pair('u2', 'r2')", nullptr);
    s_App->PostUndoBlockEnd();
    int taken = 0;
    EXPECT_TRUE(WaitPumping([&] {
        s_App->eventDispatcher->Kick();
        taken += s_App->RunFinishedActions();
        return taken == 4;
    }));
    s_App->eventDispatcher->DecRef();
    s_App->eventDispatcher = nullptr;

    EXPECT_EQ(s_BlockNames, (std::vector<std::string>{name}));
    ASSERT_EQ(UndoRecords().size(), 1u);
    // The record carries the block's name, not the empty name of the run that opened it.
    EXPECT_EQ(std::string(UndoRecords()[0]->name.Text()), name);
    EXPECT_EQ(Texts(UndoRecords()[0]->undoScripts), (std::vector<std::string>{"u1", "u2"}));
    EXPECT_EQ(Texts(UndoRecords()[0]->redoScripts), (std::vector<std::string>{"r1", "r2"}));
    EXPECT_EQ(UndoPosition(), 1);
    EXPECT_EQ(UndoDepth(), 0);
}

// ---- Runs on workers ----

// Starts a run with or without undo on a worker; the run makes its calls through the application
// object, which serves them on this thread.
void StartRun(const std::string& text, bool undo, int32_t language = 1) {
    ASSERT_TRUE(s_App->RunScriptAsync(language, text.c_str(), undo, false, nullptr));
}

// A run that records one pair, waits for its gate, then records another and says it is done.
std::string GatedRun(const std::string& name, const std::string& afterGate = "") {
    return "local a = App()\n"
           "a:TestPair('u" +
           name + "1', 'r" + name + "1')\n" + "while not a:TestGate('" + name + "') do wait(0.01) end\n" +
           afterGate + "a:TestPair('u" + name + "2', 'r" + name + "2')\n" + "a:TestDone('" + name + "')\n";
}

bool RecordHolds(size_t index, size_t count) {
    return UndoRecords().size() > index && UndoRecords()[index]->undoScripts.size() == count;
}

TEST_F(EditHistoryOpsTest, RunsOnWorkersRecordIntoTheRecordsTheyStartedIn) {
    StartRun(GatedRun("A"), true); // record 0
    ASSERT_TRUE(WaitPumping([] { return RecordHolds(0, 1); }));
    // B's own second connection is not routed: its pair goes to the current record.
    StartRun(GatedRun("B", "ThisApp(5):TestPair('uX', 'rX')\n"), true); // record 1
    ASSERT_TRUE(WaitPumping([] { return RecordHolds(1, 1); }));
    RunPairs({"S"}); // record 2, the current one from now on
    s_OpenGates.insert("A");
    ASSERT_TRUE(WaitPumping([] { return s_Finished.count("A") != 0; }));
    s_OpenGates.insert("B");
    ASSERT_TRUE(WaitPumping([] { return s_Finished.count("B") != 0; }));
    ASSERT_TRUE(WaitPumping([] { return !DeferredScriptsSuspended() && UndoRouteCount() == 0; }));

    ASSERT_EQ(UndoRecords().size(), 3u);
    EXPECT_EQ(Texts(UndoRecords()[0]->undoScripts), (std::vector<std::string>{"uA1", "uA2"}));
    EXPECT_EQ(Texts(UndoRecords()[0]->redoScripts), (std::vector<std::string>{"rA1", "rA2"}));
    EXPECT_EQ(Texts(UndoRecords()[1]->undoScripts), (std::vector<std::string>{"uB1", "uB2"}));
    EXPECT_EQ(Texts(UndoRecords()[2]->undoScripts), (std::vector<std::string>{"App():Log('uS')", "uX"}));
    EXPECT_EQ(UndoPosition(), 3);
}

TEST_F(EditHistoryOpsTest, ARunWhoseRecordWasTruncatedEmptiesTheHistory) {
    StartRun(GatedRun("C"), true);
    ASSERT_TRUE(WaitPumping([] { return RecordHolds(0, 1); }));
    TruncateUndoHistory(0);
    RunPairs({"N"}); // a new current record, which the run's pairs must not reach
    ASSERT_EQ(UndoRecords().size(), 1u);
    s_OpenGates.insert("C");
    ASSERT_TRUE(WaitPumping([] { return s_Finished.count("C") != 0; }));
    EXPECT_TRUE(UndoRecords().empty());
    EXPECT_EQ(UndoPosition(), 0);
}

TEST_F(EditHistoryOpsTest, ARunWithoutUndoRecordsIntoTheCurrentRecord) {
    RunPairs({"S"});
    StartRun(GatedRun("D"), false);
    ASSERT_TRUE(WaitPumping([] { return RecordHolds(0, 2); }));
    s_OpenGates.insert("D");
    ASSERT_TRUE(WaitPumping([] { return s_Finished.count("D") != 0; }));
    ASSERT_EQ(UndoRecords().size(), 1u);
    EXPECT_EQ(Texts(UndoRecords()[0]->undoScripts),
              (std::vector<std::string>{"App():Log('uS')", "uD1", "uD2"}));
    EXPECT_EQ(UndoRouteCount(), 0u);
}

// The member maps whichever connection calls it; a connection that closes without letting go
// ends its route all the same.
TEST_F(EditHistoryOpsTest, TheRouteOfAClosedConnectionEnds) {
    RunPairs({"0"});
    const uint64_t first = UndoRecords()[0]->serial;
    RunPairs({"1"});
    StartRun("local other = ThisApp(5)\n"
             "other:__UndoRoute(" +
                 std::to_string(first) +
                 ")\n"
                 "other:TestPair('uO', 'rO')\n"
                 "App():TestDone('O')\n",
             false);
    ASSERT_TRUE(WaitPumping([] { return s_Finished.count("O") != 0; }));
    EXPECT_EQ(Texts(UndoRecords()[0]->undoScripts), (std::vector<std::string>{"App():Log('u0')", "uO"}));
    EXPECT_EQ(UndoRecords()[1]->undoScripts.size(), 1u);
    EXPECT_TRUE(WaitPumping([] { return !DeferredScriptsSuspended() && UndoRouteCount() == 0; }));
}

// Python runs reach the application object the same way and are routed alike.
TEST_F(EditHistoryOpsTest, APythonRunOnAWorkerRecordsIntoItsRecord) {
    StartRun("import time\n"
             "plx.TestPair('uP1', 'rP1')\n"
             "while not plx.TestGate('P'):\n"
             "    time.sleep(0.01)\n"
             "plx.TestPair('uP2', 'rP2')\n"
             "plx.TestDone('P')\n",
             true, 2);
    ASSERT_TRUE(WaitPumping([] { return RecordHolds(0, 1); }));
    RunPairs({"S"});
    s_OpenGates.insert("P");
    ASSERT_TRUE(WaitPumping([] { return s_Finished.count("P") != 0; }));
    ASSERT_TRUE(WaitPumping([] { return !DeferredScriptsSuspended() && UndoRouteCount() == 0; }));
    ASSERT_EQ(UndoRecords().size(), 2u);
    EXPECT_EQ(Texts(UndoRecords()[0]->undoScripts), (std::vector<std::string>{"uP1", "uP2"}));
    EXPECT_EQ(Texts(UndoRecords()[1]->undoScripts), (std::vector<std::string>{"App():Log('uS')"}));
}

} // namespace
