// Asynchronous runs with a real script server: this test program is a scripting host registered
// with its own private server, its application object a small test object. A run's worker
// reaches that object through the server, and its member calls execute on this (the owner)
// thread while the test pumps the message layer, as the program's main loop does.
#include "orvel/Toolbar.h"
#include "platform/InputState.h"
#include "platform/ProgramFolders.h"
#include "platform/VirtualKeys.h"
#include "platform/Window.h"
#include "script/core/MessageLayer.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptLifecycle.h"
#include "script/core/ScriptObject.h"
#include "script/testing/PrivateServer.h"
#include "script/testing/TempFolder.h"
#include "script/testing/TestHostApp.h"
#include "script/testing/WaitPumping.h"
#include "script/testing/WaitFor.h"
#include "scripting/LuaScriptState.h"
#include "scripting/tests/RunsTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

std::atomic<int> s_Calls{0};
std::atomic<bool> s_OnOwnerThread{false};
std::atomic<bool> s_SuspendedDuringCall{false};

// Mark(): counts the call and notes the thread it ran on and the busy mark at that moment.
void Mark(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    s_OnOwnerThread = IsScriptOwnerThread();
    s_SuspendedDuringCall = DeferredScriptsSuspended();
    ++s_Calls;
    args.ReturnNumber(s_Calls.load());
}

ScriptConfig s_Config = TestHostApp::Config("ScriptAsyncTest");

} // namespace

static ScriptSymbol s_Mark(0, "Mark", SSF_METHOD, &Mark, TestHostApp::Info());

namespace {

class AsyncEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("PALLEX_PYTHON_LIBRARY", "libpallex-no-python.so", 1);
        m_Scripting.Start(s_Config, [] { TestHostApp::Get(); });
    }
    void TearDown() override {
        StopScripting();
        CleanupScripting();
        m_Scripting.End();
    }

private:
    servertest::PrivateScripting m_Scripting;
};

::testing::Environment* const s_Environment = ::testing::AddGlobalTestEnvironment(new AsyncEnvironment);

class ScriptAsyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_Calls = 0;
        app = std::make_unique<App_Plx>();
        app->echo = 0;
    }
    void TearDown() override {
        // Every worker has ended before the runners go.
        EXPECT_TRUE(WaitPumping([] { return !DeferredScriptsSuspended(); }));
        app.reset();
        runstest::ResetHistory();
    }
    std::unique_ptr<App_Plx> app;
    TempFolder folder;
    runstest::ConsoleReader console;
};

TEST_F(ScriptAsyncTest, AWorkerReachesTheApplicationOnTheOwnerThread) {
    // The script's call runs here, once this thread pumps: the run returned before it.
    ASSERT_TRUE(app->RunScriptAsync(1,
                                    "local n = App():Mark()\n"
                                    "print(n, plx == pallex, pallexUndoEnabled)\n",
                                    true, false, nullptr));
    EXPECT_EQ(s_Calls.load(), 0) << "the run waited for its script";
    EXPECT_EQ(UndoDepth(), 0); // the record covered only the start
    EXPECT_TRUE(WaitPumping([] { return s_Calls.load() == 1; }));
    EXPECT_TRUE(s_OnOwnerThread);
    EXPECT_TRUE(s_SuspendedDuringCall);
    EXPECT_TRUE(WaitPumping([&] { return !DeferredScriptsSuspended(); }));
    std::string printed;
    EXPECT_TRUE(WaitPumping([&] {
        printed += console.TakeText();
        return printed == "1\ttrue\ttrue\n";
    })) << printed;
}

TEST_F(ScriptAsyncTest, AFileRunsOnAWorkerAndDeferredScriptsWaitForIt) {
    const std::string path = folder.Write("Job.lua", "App():Mark() wait(0.2) App():Mark()");
    ASSERT_TRUE(app->RunScriptFileAsync(path.c_str(), false, false, nullptr));
    app->QueueScript(1, "print('deferred')", false);
    ASSERT_TRUE(WaitPumping([] { return s_Calls.load() == 1; }));
    app->RunDeferredScripts(); // the worker runs: the entry waits
    EXPECT_EQ(app->deferredScripts.Count(), 1u);
    ASSERT_TRUE(WaitPumping([] { return s_Calls.load() == 2 && !DeferredScriptsSuspended(); }));
    app->RunDeferredScripts();
    EXPECT_EQ(app->deferredScripts.Count(), 0u);
    EXPECT_EQ(console.TakeText(), "deferred\n");
}

// A file named with a path-map prefix, as the farm-manager setting's default
// "Scripts:FarmOpenManager.lua", runs from the folder the default maps give: the profile's script
// folder, else the data folder's.
TEST_F(ScriptAsyncTest, AFileNamedWithAPathPrefixRunsFromTheMappedFolder) {
    for (const char* folder : {"Profiles/default/Scripts/Pallex/", "Scripts/Pallex/"}) {
        SCOPED_TRACE(folder);
        s_Calls = 0;
        {
            TempDataFolder data;
            InitProgramFolders("");
            data.Write(std::string(folder) + "FarmOpenManager.lua", "App():Mark()");
            ASSERT_TRUE(app->RunScriptFileAsync("Scripts:FarmOpenManager.lua", true, false, nullptr));
            EXPECT_TRUE(WaitPumping([] { return s_Calls.load() == 1 && !DeferredScriptsSuspended(); }))
                << "the script did not run: " << console.TakeText();
        }
        InitProgramFolders("");
        EXPECT_EQ(console.TakeText(), "");
    }
}

// The application points the user bar's buttons at its runs on workers.
TEST_F(ScriptAsyncTest, UserBarButtonsStartRunsOnWorkers) {
    const orvel::UserBarActions& actions = orvel::GetUserBarActions();
    actions.runScript(1, "App():Mark()", 0, 0);
    ASSERT_TRUE(WaitPumping([] { return s_Calls.load() == 1 && !DeferredScriptsSuspended(); }));
    const std::string path = folder.Write("Button.lua", "App():Mark()");
    actions.runScriptFile(path.c_str(), 0, 0);
    ASSERT_TRUE(WaitPumping([] { return s_Calls.load() == 2 && !DeferredScriptsSuspended(); }));
}

TEST_F(ScriptAsyncTest, Python3AndUnknownLanguagesStartNothing) {
    EXPECT_FALSE(app->RunScriptAsync(3, "x = 1", false, false, nullptr));
    EXPECT_FALSE(app->RunScriptFileAsync("job.py3", false, false, nullptr));
    // Python 2 without its runtime starts a worker that does nothing.
    EXPECT_TRUE(app->RunScriptAsync(2, "x = 1", false, false, nullptr));
}

// Ctrl+F1 starts the profile's shortcut script on a worker; its error is reported as every run's
// is, on the script console, naming the file.
TEST_F(ScriptAsyncTest, AShortcutScriptsErrorGoesToTheScriptConsole) {
    const std::string path = folder.Write("Broken.lua", "error('the shortcut broke')");
    app->shortcutScripts[0].Set(path.c_str());
    int engineStandIn = 0;
    Window window(nullptr, reinterpret_cast<Engine2D*>(&engineStandIn)); // never opened
    window.GetInput()->Slot(VK_F1).amount = 1;
    window.GetInput()->Slot(VK_F1).down = 1;
    window.GetInput()->Slot(VK_CONTROL).down = 1;
    EXPECT_FALSE(app->HandleGlobalKeys(&window)); // a shortcut alone asks no redraw
    std::string shown;
    EXPECT_TRUE(WaitPumping([&] {
        shown += console.TakeText();
        return shown.find("Broken.lua:1: the shortcut broke\n") != std::string::npos;
    })) << shown;
}

// Runs last: it stops scripting for good.
TEST_F(ScriptAsyncTest, ZWithScriptingStoppedTheBindingGivesUpAndTheRunFails) {
    StopScripting();
    orvel::SetLuaBindAppLimit(300ms);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(app->RunScriptAsync(1, "print(pallex == nil) App():Mark()", false, false, nullptr));
    // The names stayed nil, and the first use of them failed with Lua's own error.
    std::string shown;
    EXPECT_TRUE(WaitPumping([&] {
        shown += console.TakeText();
        return shown.find("attempt to index a nil value") != std::string::npos;
    })) << shown;
    EXPECT_EQ(shown.rfind("true\n", 0), 0u) << shown;
    EXPECT_TRUE(WaitPumping([] { return !DeferredScriptsSuspended(); }));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(
        printed.find("ERROR: the script could not reach the application object; pallex and plx stay nil"),
        std::string::npos)
        << printed;
    EXPECT_EQ(s_Calls.load(), 0);
    orvel::SetLuaBindAppLimit(orvel::kLuaBindAppLimit);
}

} // namespace
