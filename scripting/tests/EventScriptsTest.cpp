// Lua event scripts with a real script server (Python stays unavailable in this program): the
// dispatcher's worker loads the events folder reached through "Scripts:", offers every posted
// action to every script in listing order, and the test's main thread drains as the main loop
// does, so the scripts' calls into the application run here meanwhile. The cases that Lua and
// Python scripts share run over both languages in EventScriptsPythonTest.cpp.
#include "scripting/EventScript.h"
#include "scripting/LuaScriptState.h"
#include "scripting/tests/EventScriptsTestSupport.h"

#include "platform/Thread.h"

#include <chrono>

using namespace eventstest;
using namespace std::chrono_literals;

namespace {

std::atomic<bool> s_Gate{false};

// Gate(): whether a waiting handler may go on.
void Gate(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    args.ReturnBoolean(s_Gate.load());
}

Environment* const s_Environment = static_cast<Environment*>(
    ::testing::AddGlobalTestEnvironment(new Environment("EventScriptsTest", false)));

} // namespace

static ScriptSymbol s_Note(0, "Note", SSF_METHOD, &eventstest::Note, TestHostApp::Info());
static ScriptSymbol s_Gate(0, "Gate", SSF_METHOD, &Gate, TestHostApp::Info());

namespace {

class EventScriptsTest : public EventScriptsFixture {
protected:
    void SetUp() override {
        EventScriptsFixture::SetUp();
        s_Gate = false;
    }
};

// A handler of kind 3 "Step" in every script: notes its start and end through plx.
std::string StepHandler(const std::string& script) {
    return "function Project.Step(obj, args)\n"
           "  plx:Note('" +
           script + " begin ' .. args.Tag)\n  plx:Note('" + script + " end ' .. args.Tag)\nend\n";
}

TEST_F(EventScriptsTest, EveryScriptGetsTheActionInListingOrderWithOwnerAndArgs) {
    for (const char* script : {"A", "B"})
        Write(std::string(script) + ".lua",
              "function Project.DropFiles(obj, args)\n"
              "  obj:Note('" +
                  std::string(script) + " ' .. args.Filename .. ' ' .. tostring(args == _args))\nend\n");
    Write("C.lua", "x = 1\n");
    std::filesystem::create_directories(events + "/D.lua");
    Write("E.py", "Project.DropFiles = None\n"); // Python is unavailable here: not loaded
    StartDispatcher();
    EXPECT_EQ(app->eventDispatcher->ScriptCount(), 3u);

    ASSERT_TRUE(DropFile("shot.0001.dpx"));
    std::vector<std::string> expected;
    for (const std::string& name : ListingOrder("*.lua"))
        if (name == "A.lua" || name == "B.lua") expected.push_back(name.substr(0, 1) + " shot.0001.dpx true");
    EXPECT_EQ(TakeNotes(), expected);
}

// Each action is handled by every script before the next one starts, and the handlers' calls run
// on the main thread while it waits.
TEST_F(EventScriptsTest, CallsRunOnTheMainThreadAndActionsStayInOrder) {
    Write("A.lua", StepHandler("A"));
    Write("B.lua", StepHandler("B"));
    StartDispatcher();
    const std::vector<std::string> order = ListingOrder("*.lua");
    ASSERT_EQ(order.size(), 2u);
    for (const char* tag : {"1", "2"}) {
        ScriptVal args(SVT_Table);
        args.FindKey("Tag") = tag;
        Post(3, "Step", nullptr, &args);
    }
    ASSERT_TRUE(Drain());
    std::vector<std::string> expected;
    for (const char* tag : {"1", "2"})
        for (const std::string& name : order)
            for (const char* half : {" begin ", " end "})
                expected.push_back(name.substr(0, 1) + half + tag);
    EXPECT_EQ(TakeNotes(), expected);
}

// Kind 0 reaches no script; its text runs after every earlier action was handled. The deletions
// of the cut view travel so: one undo block around two deleting texts.
TEST_F(EventScriptsTest, TextsOfKindZeroRunInOrderAndMakeOneUndoBlock) {
    Write("A.lua", "None = {} function None.Delete() plx:Note('saw a kind 0 action') end\n"
                   "function Project.DropFiles() plx:Note('drop') end\n");
    StartDispatcher();
    Post(3, "DropFiles", "Pair('undo drop', 'redo drop')");
    Post(0, "StartUndo", "App():undoStartBlock([[Delete]])");
    Post(0, "Delete", "Pair('undo 1', 'redo 1')");
    Post(0, "Delete", "Pair('undo 2', 'redo 2')");
    Post(0, "EndUndo", "App():undoEndBlock()");
    ASSERT_TRUE(Drain());
    EXPECT_EQ(TakeNotes(), std::vector<std::string>{"drop"});
    const auto& records = UndoRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(records[0]->undoScripts.begin(), records[0]->undoScripts.end()),
              std::vector<std::string>{"undo drop"});
    EXPECT_EQ(std::vector<std::string>(records[1]->undoScripts.begin(), records[1]->undoScripts.end()),
              (std::vector<std::string>{"undo 1", "undo 2"}));
    EXPECT_EQ(UndoDepth(), 0);
}

TEST_F(EventScriptsTest, KickWakesOnlyForWorkAndChangesNothingWhileBusy) {
    Write("A.lua", "function Project.Hold(obj) obj:Note('holding') while not plx:Gate() do end end\n");
    StartDispatcher();
    orvel::EventDispatcher& dispatcher = *app->eventDispatcher;
    const uint64_t wakeUps = dispatcher.WakeUps();
    EXPECT_FALSE(dispatcher.Kick()); // idle, nothing pending: no wake-up

    Post(3, "Hold", nullptr);
    EXPECT_TRUE(dispatcher.Kick());
    ASSERT_TRUE(WaitPumping([] { return NoteCount() > 0; }));
    Post(3, "Hold", nullptr);
    EXPECT_TRUE(dispatcher.Kick()); // busy: nothing changes
    EXPECT_EQ(dispatcher.PendingCount(), 1u);
    EXPECT_EQ(app->RunFinishedActions(), 0);
    s_Gate = true;
    ASSERT_TRUE(Drain());
    EXPECT_EQ(TakeNotes(), (std::vector<std::string>{"holding", "holding"}));
    EXPECT_EQ(dispatcher.WakeUps(), wakeUps + 1);

    // Kinds outside 0 to 9 are dropped by the application and by the dispatcher.
    Post(10, "DropFiles", "Pair('u', 'r')");
    Post(-1, "DropFiles", "Pair('u', 'r')");
    dispatcher.Post(new orvel::Action(10, "DropFiles", nullptr, "Pair('u', 'r')", nullptr));
    EXPECT_EQ(dispatcher.PendingCount(), 0u);
}

TEST_F(EventScriptsTest, WithoutTheFolderActionsPassStraightToTheirTexts) {
    std::filesystem::remove_all(events);
    StartDispatcher();
    EXPECT_EQ(app->eventDispatcher->ScriptCount(), 0u);
    Post(3, "DropFiles", "Pair('undo', 'redo')");
    ASSERT_TRUE(Drain());
    ASSERT_EQ(UndoRecords().size(), 1u);
    EXPECT_STREQ(UndoRecords()[0]->redoScripts.at(0), "redo");
}

// A script without the handler is skipped, and its garbage is still collected.
TEST_F(EventScriptsTest, AScriptWithoutTheHandlerStillHasItsGarbageCollected) {
    Write("C.lua", "junk = {} for i = 1, 20000 do junk[i] = {i} end junk = nil\n");
    orvel::LuaScriptLanguage lua;
    const std::string path = events + "/C.lua";
    ASSERT_TRUE(OnWorker([&] {
        orvel::EventScript* script =
            orvel::NewEventScript(orvel::EventScriptLanguageTag, &lua, orvel::EventScriptNameTag, "C.lua",
                                  orvel::EventScriptPathTag, path.c_str(), 0);
        ASSERT_NE(script, nullptr);
        script->IncRef();
        orvel::Action drop(3, "DropFiles", TestHostApp::Get(), nullptr, nullptr);
        lua_State* L = script->state->GetLuaState();
        const int before = lua_gc(L, LUA_GCCOUNT, 0);
        EXPECT_FALSE(script->Handle(&drop));
        EXPECT_LT(lua_gc(L, LUA_GCCOUNT, 0), before / 2) << "garbage collected";
        script->DecRef();
    }));
}

// The dispatcher goes while a handler still waits: the destructor returns after its bounded wait,
// and the worker finishes later on the parts it shares, touching nothing freed.
TEST_F(EventScriptsTest, DestroyingWhileAHandlerRunsReturnsAfterTheBoundedWait) {
    Write("A.lua", "function Project.Hold(obj) obj:Note('holding') while not plx:Gate() do end "
                   "obj:Note('released') end\n");
    StartDispatcher();
    const int threadsBefore = Thread::LiveStates();
    Post(3, "Hold", nullptr);
    Post(3, "Hold", "Pair('u', 'r')");
    app->eventDispatcher->Kick();
    ASSERT_TRUE(WaitPumping([] { return NoteCount() > 0; }));
    app->eventDispatcher->SetStopTimeout(200);
    // The end runs beside this thread, which serves the handler's calls; with the gate closed,
    // only an end that did not wait for the handler comes.
    std::atomic<bool> ended{false};
    std::thread end([&] {
        StopDispatcher();
        ended = true;
    });
    EXPECT_TRUE(WaitPumping([&] { return ended.load(); })) << "the dispatcher's end waited for the handler";
    s_Gate = true;
    end.join();
    // The worker leaves the handler, sees the stop and ends; its scripts go with it.
    EXPECT_TRUE(WaitPumping([&] { return Thread::LiveStates() < threadsBefore; }));
    EXPECT_EQ(TakeNotes(), (std::vector<std::string>{"holding", "released"}));
    EXPECT_TRUE(UndoRecords().empty()) << "a text left behind never runs";
}

} // namespace
