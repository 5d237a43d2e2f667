// The Python 2 language classes over the bridge, with the runtime loaded: output reaches the
// script console, the state's operations forward to its interpreter, and the application runs a
// ".py" file through them. Without the runtime installed the tests are skipped.
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptVal.h"
#include "script/testing/TempFolder.h"
#include "script/testing/TestHostApp.h"
#include "scripting/Py2ScriptState.h"
#include "scripting/python/PythonRuntime.h"
#include "scripting/python/tests/PythonTestSupport.h"
#include "scripting/tests/RunsTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

ScriptConfig s_Config = TestHostApp::Config("Py2StateTest", 0);

class Py2StateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // No script server here: the application binding gives up at once.
        SetPythonBindAppLimit(std::chrono::milliseconds(0));
        language = new orvel::Py2ScriptLanguage;
    }
    static void TearDownTestSuite() {
        delete language;
        language = nullptr;
    }
    void SetUp() override { SKIP_WITHOUT_PYTHON(); }
    static orvel::Py2ScriptLanguage* language;
    runstest::ConsoleReader console;
    TempFolder folder;
};
orvel::Py2ScriptLanguage* Py2StateTest::language = nullptr;

TEST_F(Py2StateTest, OperationsForwardToTheInterpreter) {
    ASSERT_TRUE(language->IsAvailable());
    std::unique_ptr<orvel::ScriptState> state(language->NewState());
    ASSERT_NE(state, nullptr);
    state->RunString("print('from python')");
    EXPECT_EQ(console.TakeText(), "from python\n");
    state->SetGlobal("answer", ScriptVal(41));
    state->RunString("def show(a, b):\n    print(int(a + b + answer))\n");
    state->Call("show", "0", "1");
    EXPECT_EQ(console.TakeText(), "42\n");
    EXPECT_EQ(state->GlobalType("show"), 5);
    EXPECT_EQ(state->GlobalType("missing"), 0);
    state->NewModule("mod");
    state->RunString("mod.x = 'in module'");
    ScriptVal value;
    ASSERT_TRUE(state->GetGlobal("mod.x", value));
    EXPECT_STREQ(value.ToString(), "in module");
    const std::string path = folder.Write("f.py", "print('file ran')\r\n");
    state->RunFile(path.c_str());
    EXPECT_EQ(console.TakeText(), "file ran\n");
    state->RunFile((folder / "missing.py").c_str());
    EXPECT_EQ(console.TakeText(), "");
}

TEST_F(Py2StateTest, TheApplicationRunsAPythonFileWithTheUndoGlobal) {
    auto application = std::make_unique<App_Plx>();
    application->echo = 0;
    const std::string path = folder.Write("job.py2", "print(pallexUndoEnabled, plx is None)\n");
    EXPECT_TRUE(application->RunScriptFile(path.c_str(), true, false));
    EXPECT_EQ(console.TakeText(), "True True\n");

    // On the scripting owner thread the run does not try to reach an application object that
    // only this thread could answer.
    InitScripting(s_Config);
    const uint64_t bindsBefore = PythonBindAppCount();
    EXPECT_TRUE(application->RunScript(2, "print(plx is None, pallex is None)", false, false));
    EXPECT_EQ(PythonBindAppCount(), bindsBefore) << "the run waited for the application";
    EXPECT_EQ(console.TakeText(), "True True\n");
    runstest::ResetHistory();
}

} // namespace
