// Python proxies of script objects with a real script server: this test program is a scripting
// host registered with its own private server, and Python states running on worker threads reach
// its application object through BindApp, as the program's runs and event scripts do. The main
// thread pumps the message layer meanwhile, as the program's main loop does.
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
#include "scripting/python/tests/PythonTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

using pythontest::TakeConsole;

namespace {

using namespace std::chrono_literals;

std::atomic<double> s_Value{0};

void Where(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    args.ReturnBoolean(IsScriptOwnerThread());
}
void Echo(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    args.Return(args.FindKeyConst(1.0));
}
void Value(void*, ScriptArgs& args, ScriptSymbol*, bool set) {
    if (set)
        s_Value = args.FindKeyConst(1.0).ToNumber(-1);
    else
        args.ReturnNumber(s_Value);
}

ScriptConfig s_Config = TestHostApp::Config("PythonProxyTest");

} // namespace

static ScriptSymbol s_Where(0, "Where", SSF_METHOD, &Where, TestHostApp::Info());
static ScriptSymbol s_Echo(0, "Echo", SSF_METHOD, &Echo, TestHostApp::Info());
static ScriptSymbol s_Value(0, "Value", SSF_ATTRIBUTE | SSF_READ | SSF_WRITE, &Value, TestHostApp::Info());

namespace {

class ProxyEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        m_Scripting.Start(s_Config, [] { TestHostApp::Get(); });
        SetPythonEcho(pythontest::CaptureEcho);
        LoadPythonRuntime();
    }
    void TearDown() override {
        for (int i = 0; i < 10; ++i) {
            PumpMsgs();
            std::this_thread::sleep_for(20ms);
        }
        ShutdownPythonRuntime();
        StopScripting();
        CleanupScripting();
        m_Scripting.End();
    }

private:
    servertest::PrivateScripting m_Scripting;
};

::testing::Environment* const s_Environment = ::testing::AddGlobalTestEnvironment(new ProxyEnvironment);

class PythonProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_PYTHON();
        OnWorker([&] {
            m_State = NewPythonState();
            if (m_State) m_State->BindApp("plx", "pallex");
        });
        ASSERT_NE(m_State, nullptr);
        TakeConsole();
    }
    void TearDown() override {
        if (m_State) OnWorker([&] { m_State->Delete(); });
    }
    // Runs work on a thread of its own while this (the owner) thread pumps the message layer.
    template <class F> void OnWorker(F&& work) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            work();
            done = true;
        });
        EXPECT_TRUE(WaitPumping([&] { return done.load(); }));
        worker.join();
    }
    std::string Run(const std::string& text) {
        TakeConsole();
        OnWorker([&] { m_State->RunString(text.c_str()); });
        return TakeConsole();
    }
    PythonState* m_State = nullptr;
};

TEST_F(PythonProxyTest, OneApplicationProxyUnderEveryName) {
    EXPECT_EQ(Run("ns = {}\nexec('x = plx', ns)\n"
                  "import types\nm = types.ModuleType('m')\nexec('y = pallex', m.__dict__)\n"
                  "print(plx is pallex, pallex is _thisapp, ns['x'] is _thisapp, m.y is _thisapp)"),
              "True True True True\n");
    EXPECT_EQ(m_State->GlobalType("_thisapp"), 0); // a builtin, not a global of __main__
    Run("app = plx");
    EXPECT_EQ(m_State->GlobalType("app"), 6);
    ScriptVal app;
    EXPECT_TRUE(m_State->GetGlobal("app", app));
    EXPECT_TRUE(app.IsRemoteObject());
}

TEST_F(PythonProxyTest, TextEndsWithTheConnection) {
    Run("text = str(plx)");
    ScriptVal text;
    ASSERT_TRUE(m_State->GetGlobal("text", text));
    const std::string s = text.ToString("");
    EXPECT_NE(s.find("UUID: " + std::string(GetAppUUID().ToString(""))), std::string::npos) << s;
    EXPECT_EQ(s.back(), ']') << s;
}

TEST_F(PythonProxyTest, MembersReachTheObjectOnTheMainThread) {
    s_Value = 0;
    EXPECT_EQ(Run("print(plx.Where(), plx.Echo('abc'), plx.Echo(2), plx.Echo([1, 'x']))\n"
                  "plx.Value = 7\n"
                  "print(plx['Value'], plx.Value)\n"
                  "pallex['Value'] = 8\n"
                  "m = plx.Echo\n"
                  "print(type(m).__name__, str(m).startswith('Remote Function'))\n"),
              "True abc 2.0 {1.0: 1.0, 2.0: 'x'}\n7.0 7.0\nPyFunctionCall True\n");
    EXPECT_EQ(s_Value.load(), 8.0);
}

TEST_F(PythonProxyTest, DeletingAMemberRaisesTypeError) {
    EXPECT_EQ(Run("for f in (lambda: delattr(plx, 'Value'), lambda: plx.__delitem__('Value')):\n"
                  "    try:\n"
                  "        f()\n"
                  "        print('deleted')\n"
                  "    except TypeError:\n"
                  "        print('TypeError')\n"),
              "TypeError\nTypeError\n");
}

// The steps the event dispatcher takes for a Python event script, on the bridge's operations: a
// handler in the module Project gets the object (bound by its identifier) and the args.
TEST_F(PythonProxyTest, EventHandlerGetsObjectAndArgs) {
    Run("import types\nProject = types.ModuleType('Project')\n"
        "def DropFiles(obj, args):\n    global got\n    got = [str(obj).split(' ')[0], args['Files'][1.0]]\n"
        "Project.DropFiles = DropFiles\n");
    ASSERT_EQ(m_State->GlobalType("Project.DropFiles"), 5);
    const auto id = reinterpret_cast<uintptr_t>(static_cast<ScriptObject*>(TestHostApp::Get()));
    const std::string bind = "__builtins__._obj = orvel.scriptobject(_thisapp, " +
                             std::to_string(id & 0xFFFFFFFFu) + ", " + std::to_string(id >> 32) + ")";
    ScriptVal files(SVT_Table), args(SVT_Table);
    files.FindKey(1.0) = "shot.dpx";
    args.FindKey("Files") = files;
    EXPECT_EQ(Run(bind), "");
    m_State->SetGlobal("_args", args);
    EXPECT_EQ(Run("Project.DropFiles(_obj, _args)"), "");
    EXPECT_EQ(Run("__builtins__._obj = None"), "");
    m_State->SetGlobal("_args", ScriptVal());
    EXPECT_EQ(Run("print(got, _args is None, _obj is None)"), "['TestHostApp', 'shot.dpx'] True True\n");
}

// While a worker's Python code waits for the application, the main thread can still run Python
// of its own before it gets to its messages (the wait gives the interpreter lock up).
TEST_F(PythonProxyTest, WaitingCallDoesNotHoldTheInterpreter) {
    PythonState* mainState = NewPythonState();
    ASSERT_NE(mainState, nullptr);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        m_State->RunString("print('calling')\nr = plx.Where()");
        done = true;
    });
    ASSERT_TRUE(WaitFor([] { return pythontest::ConsoleHas("calling"); }));
    mainState->RunString("x = 1");
    EXPECT_TRUE(WaitPumping([&] { return done.load(); }));
    worker.join();
    mainState->Delete();
    ScriptVal where;
    EXPECT_TRUE(m_State->GetGlobal("r", where));
    EXPECT_TRUE(where.ToBoolean(false));
}

} // namespace
