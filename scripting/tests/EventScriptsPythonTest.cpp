// Event scripts in both languages with a real script server, the runtime loaded by the
// application's Python language: the cases that Lua and Python scripts share run as one table
// over the two, and Python's own cases (its place after the Lua scripts, which callables count as
// handlers) follow. One application serves every test: the runtime ends with the last language
// that holds it and is not started twice in a process.
#include "scripting/EventScript.h"
#include "scripting/LuaScriptState.h"
#include "scripting/Py2ScriptState.h"
#include "scripting/python/PythonRuntime.h"
#include "scripting/tests/EventScriptsTestSupport.h"

#include "platform/Thread.h"

using namespace eventstest;

namespace {

Environment* const s_Environment = static_cast<Environment*>(
    ::testing::AddGlobalTestEnvironment(new Environment("EventScriptsPythonTest", true)));

} // namespace

static ScriptSymbol s_Note(0, "Note", SSF_METHOD, &eventstest::Note, TestHostApp::Info());

namespace {

// The languages are kept: the end of a Python language ends the runtime when no state is left.
orvel::ScriptLanguage* LuaLanguage() {
    static orvel::ScriptLanguage* const lua = new orvel::LuaScriptLanguage;
    return lua;
}
orvel::ScriptLanguage* PythonLanguage() {
    static orvel::ScriptLanguage* const python = new orvel::Py2ScriptLanguage;
    return python;
}

// One language's texts for the shared cases.
struct Language {
    const char* name;
    const char* extension;
    orvel::ScriptLanguage* (*language)();
    const char* raising;               // Project.Fail raises "boom"
    const char* noting;                // Project.Fail notes "second" through its owner
    std::vector<const char*> reported; // what the console shows of the raise
    // Project.DropFiles sets `seen` to whether args is _args, args is empty and obj is set.
    const char* recording;
    const char* looping; // notes "looping", then never ends
};

// Test names show the language only.
void PrintTo(const Language& language, std::ostream* out) {
    *out << language.name;
}

const Language kLua{"Lua",
                    ".lua",
                    LuaLanguage,
                    "function Project.Fail(obj, args) error('boom') end\n",
                    "function Project.Fail(obj, args) obj:Note('second') end\n",
                    {"Error: ", "boom"},
                    "function Project.DropFiles(obj, args)\n"
                    "  seen = tostring(args == _args) .. ' ' .. tostring(next(args) == nil) .. ' ' .. "
                    "tostring(obj ~= nil)\nend\n",
                    "plx:Note('looping') while true do end\n"};
const Language kPython{
    "Python",
    ".py",
    PythonLanguage,
    "def Fail(obj, args):\n    raise ValueError('boom')\nProject.Fail = Fail\n",
    "def Fail(obj, args):\n    obj.Note('second')\nProject.Fail = Fail\n",
    {"Traceback", "ValueError: boom"},
    "def DropFiles(obj, args):\n"
    "    global seen\n"
    "    seen = ' '.join(str(x).lower() for x in [args is _args, len(args) == 0, obj is not None])\n"
    "Project.DropFiles = DropFiles\n",
    "plx.Note('looping')\nwhile True:\n    pass\n"};

std::unique_ptr<App_Plx> s_App;

// Ends the application after the last suite (its Python language ends the runtime), before
// scripting stops.
class AppEnvironment : public ::testing::Environment {
public:
    void TearDown() override { s_App.reset(); }
};
::testing::Environment* const s_AppEnvironment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

class EventScriptsPythonTest : public EventScriptsFixture {
protected:
    App_Plx* MakeApp() override {
        if (!s_App) s_App = std::make_unique<App_Plx>();
        return s_App.get();
    }
};

#define SKIP_WITHOUT_PYTHON_FOR(cases)                                                                       \
    if ((cases).language == PythonLanguage && !IsPythonAvailable())                                          \
    GTEST_SKIP() << "libpython3.11.so.1.0 is not installed: Python is unavailable"

class EventScriptsEachLanguage : public EventScriptsPythonTest,
                                 public ::testing::WithParamInterface<Language> {
protected:
    void SetUp() override {
        EventScriptsPythonTest::SetUp();
        SKIP_WITHOUT_PYTHON_FOR(GetParam());
    }
    std::string File(const char* stem) const { return std::string(stem) + GetParam().extension; }
};

TEST_P(EventScriptsEachLanguage, ARaisingHandlerIsReportedAndTheNextScriptAndTheTextStillRun) {
    Write(File("A"), "x = 1\n");
    Write(File("B"), "x = 1\n");
    const std::vector<std::string> order =
        ListingOrder(GetParam().language == LuaLanguage ? "*.lua" : "*.py");
    ASSERT_EQ(order.size(), 2u);
    Write(order[0], GetParam().raising);
    Write(order[1], GetParam().noting);
    StartDispatcher();
    Post(3, "Fail", "print('text ran')");
    ASSERT_TRUE(Drain());
    EXPECT_EQ(TakeNotes(), std::vector<std::string>{"second"});
    const std::string shown = console.TakeText();
    for (const char* part : GetParam().reported)
        EXPECT_NE(shown.find(part), std::string::npos) << shown;
    EXPECT_NE(shown.find("text ran\n"), std::string::npos) << shown;
}

// Straight on one script: kind 0 is never offered; the globals are set for the call only.
TEST_P(EventScriptsEachLanguage, HandleSetsTheGlobalsOnlyForTheCall) {
    const std::string path = events + "/" + File("A");
    Write(File("A"), GetParam().recording);
    ASSERT_TRUE(OnWorker([&] {
        orvel::EventScript* script = orvel::NewEventScript(
            orvel::EventScriptLanguageTag, GetParam().language(), orvel::EventScriptNameTag,
            File("A").c_str(), orvel::EventScriptPathTag, path.c_str(), 0);
        ASSERT_NE(script, nullptr);
        script->IncRef();
        orvel::Action none(0, "DropFiles", TestHostApp::Get(), nullptr, nullptr);
        orvel::Action drop(3, "DropFiles", TestHostApp::Get(), nullptr, nullptr);
        EXPECT_FALSE(script->Handle(&none));
        EXPECT_TRUE(script->Handle(&drop));
        ScriptVal seen;
        EXPECT_TRUE(script->state->GetGlobal("seen", seen));
        EXPECT_STREQ(seen.ToString(""), "true true true");
        EXPECT_EQ(script->state->GlobalType("_args"), 0);
        EXPECT_EQ(script->state->GlobalType("_obj"), 0);
        script->DecRef();
    }));
}

// A file whose top level never ends is stopped when the dispatcher goes: the end does not wait
// for the thread stop limit, and the worker ends.
TEST_P(EventScriptsEachLanguage, ATopLevelThatNeverEndsStopsWithTheDispatcher) {
    Write(File("A"), GetParam().looping);
    const int threadsBefore = Thread::LiveStates();
    app->eventDispatcher = new orvel::EventDispatcher(App_Plx::WakeEvent);
    app->eventDispatcher->IncRef();
    ASSERT_TRUE(WaitPumping([] { return NoteCount() > 0; }));
    orvel::EventDispatcher* dispatcher = app->eventDispatcher;
    app->eventDispatcher = nullptr;
    EXPECT_TRUE(EndsWithinTheTestsWait(dispatcher)) << "the dispatcher's end waited for the top level";
    EXPECT_TRUE(WaitPumping([&] { return Thread::LiveStates() <= threadsBefore; }));
    EXPECT_EQ(TakeNotes(), std::vector<std::string>{"looping"});
}

INSTANTIATE_TEST_SUITE_P(Languages, EventScriptsEachLanguage, ::testing::Values(kLua, kPython),
                         [](const ::testing::TestParamInfo<Language>& info) { return info.param.name; });

// Python scripts come after every Lua script; only a plain function is a handler.
TEST_F(EventScriptsPythonTest, APythonHandlerGetsOwnerAndArgsAfterTheLuaOnes) {
    SKIP_WITHOUT_PYTHON_FOR(kPython);
    Write("B.py", "def DropFiles(obj, args):\n"
                  "    obj.Note('py ' + args['Filename'] + ' ' + str(args is _args))\n"
                  "Project.DropFiles = DropFiles\n");
    Write("A.py", "Project.DropFiles = print\n"); // a callable, but no plain function: skipped
    Write("Z.lua", "function Project.DropFiles(obj, args) obj:Note('lua ' .. args.Filename) end\n");
    StartDispatcher();
    EXPECT_EQ(app->eventDispatcher->ScriptCount(), 3u);
    ASSERT_TRUE(DropFile("shot.0001.dpx"));
    EXPECT_EQ(TakeNotes(), (std::vector<std::string>{"lua shot.0001.dpx", "py shot.0001.dpx True"}));
    EXPECT_EQ(console.TakeText(), "");
}

// Runs after every other case of this program (its suite is registered last): it stops scripting
// for good. A script's wait for the application ends as soon as the dispatcher goes.
class EventScriptsAtTheEnd : public EventScriptsEachLanguage {};

TEST_P(EventScriptsAtTheEnd, ZALoadWaitingForTheApplicationEndsWithTheDispatcher) {
    CheckTheLoadEndsWhenTheDispatcherGoes([&] { Write(File("A"), "x = 1\n"); });
}

INSTANTIATE_TEST_SUITE_P(Languages, EventScriptsAtTheEnd, ::testing::Values(kLua, kPython),
                         [](const ::testing::TestParamInfo<Language>& info) { return info.param.name; });

} // namespace
