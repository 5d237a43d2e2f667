// Python event scripts (".py") beside Lua ones, with a real script server and the runtime loaded
// by the application's Python language. One application serves every test: the runtime ends with
// the last language that holds it and is not started twice in a process.
#include "scripting/EventScript.h"
#include "scripting/Py2ScriptState.h"
#include "scripting/python/PythonRuntime.h"
#include "scripting/tests/EventScriptsTestSupport.h"

using namespace eventstest;

namespace {

Environment* const s_Environment = static_cast<Environment*>(
    ::testing::AddGlobalTestEnvironment(new Environment("EventScriptsPythonTest", true)));

} // namespace

static ScriptSymbol s_Note(0, "Note", SSF_METHOD, &eventstest::Note, TestHostApp::Info());

namespace {

class EventScriptsPythonTest : public EventScriptsFixture {
protected:
    static void TearDownTestSuite() { s_App.reset(); }
    void SetUp() override {
        EventScriptsFixture::SetUp();
        if (!IsPythonAvailable())
            GTEST_SKIP() << "libpython3.11.so.1.0 is not installed: Python is unavailable";
    }
    App_Plx* MakeApp() override {
        if (!s_App) s_App = std::make_unique<App_Plx>();
        return s_App.get();
    }
    static inline std::unique_ptr<App_Plx> s_App;
};

// Python scripts come after every Lua script; only a plain function is a handler.
TEST_F(EventScriptsPythonTest, APythonHandlerGetsOwnerAndArgsAfterTheLuaOnes) {
    Write("B.py", "def DropFiles(obj, args):\n"
                  "    obj.Note('py ' + args['Filename'] + ' ' + str(args is _args))\n"
                  "Project.DropFiles = DropFiles\n");
    Write("A.py", "Project.DropFiles = print\n"); // a callable, but no plain function: skipped
    Write("Z.lua", "function Project.DropFiles(obj, args) obj:Note('lua ' .. args.Filename) end\n");
    StartDispatcher();
    EXPECT_EQ(app->eventDispatcher->ScriptCount(), 3u);
    ScriptVal args(SVT_Table);
    args.FindKey("Filename") = "shot.0001.dpx";
    Post(3, "DropFiles", nullptr, &args);
    ASSERT_TRUE(Drain());
    EXPECT_EQ(TakeNotes(), (std::vector<std::string>{"lua shot.0001.dpx", "py shot.0001.dpx True"}));
    EXPECT_EQ(console.TakeText(), "");
}

TEST_F(EventScriptsPythonTest, ARaisingHandlerShowsItsTracebackAndTheNextScriptRuns) {
    Write("A.py", "x = 1\n");
    Write("B.py", "x = 1\n");
    const std::vector<std::string> order = ListingOrder("*.py");
    ASSERT_EQ(order.size(), 2u);
    Write(order[0], "def Fail(obj, args):\n    raise ValueError('boom')\nProject.Fail = Fail\n");
    Write(order[1], "def Fail(obj, args):\n    obj.Note('second')\nProject.Fail = Fail\n");
    StartDispatcher();
    Post(3, "Fail", "print('text ran')");
    ASSERT_TRUE(Drain());
    EXPECT_EQ(TakeNotes(), std::vector<std::string>{"second"});
    const std::string shown = console.TakeText();
    EXPECT_NE(shown.find("Traceback"), std::string::npos) << shown;
    EXPECT_NE(shown.find("ValueError: boom"), std::string::npos) << shown;
    EXPECT_NE(shown.find("text ran\n"), std::string::npos) << shown;
}

// Straight on one script: the globals are set for the call only (None afterwards).
TEST_F(EventScriptsPythonTest, HandleSetsTheGlobalsOnlyForTheCall) {
    Write("A.py", "def DropFiles(obj, args):\n"
                  "    global seen\n"
                  "    seen = [args is _args, len(args), obj is not None]\n"
                  "Project.DropFiles = DropFiles\n");
    // Kept: the end of a Python language ends the runtime when no state is left.
    static orvel::ScriptLanguage* const python = new orvel::Py2ScriptLanguage;
    const std::string path = events + "/A.py";
    ASSERT_TRUE(OnWorker([&] {
        orvel::EventScript* script =
            orvel::NewEventScript(orvel::EventScriptLanguageTag, python, orvel::EventScriptNameTag, "A.py",
                                  orvel::EventScriptPathTag, path.c_str(), 0);
        ASSERT_NE(script, nullptr);
        script->IncRef();
        orvel::Action drop(3, "DropFiles", TestHostApp::Get(), nullptr, nullptr);
        EXPECT_TRUE(script->Handle(&drop));
        script->state->RunString("print(seen, _args is None, _obj is None)");
        script->DecRef();
    }));
    EXPECT_EQ(console.TakeText(), "[True, 0, True] True True\n");
}

// Runs last: it stops scripting for good.
TEST_F(EventScriptsPythonTest, ZALoadWaitingForTheApplicationEndsWithTheDispatcher) {
    CheckTheLoadEndsWhenTheDispatcherGoes([&] { Write("A.py", "x = 1\n"); });
}

} // namespace
