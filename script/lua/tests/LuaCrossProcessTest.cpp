// Lua hosts and clients in separate processes, joined through a real script server: each test
// starts orvelLua programs and meets them at a private script server.
#include "script/core/RemoteObject.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptConnect.h"
#include "script/core/ScriptLifecycle.h"
#include "script/core/ScriptObject.h"
#include "script/testing/PrivateServer.h"
#include "script/util/Spawn.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const std::string kScripts = PALLEX_LUA_TEST_SCRIPTS;

using namespace servertest;

class LuaCrossProcessTest : public PrivateServer {
protected:
    // Starts orvelLua with a script of the test folder.
    int StartLua(const char* script, const char* argument) {
        return Start({"orvelLua", kScripts + "/" + script, argument});
    }
    // The exit status of a program, which must end within the limit (else it is killed: -1).
    static int FinishWithin(int pid) {
        int code = -1;
        if (!WaitFor([&] { return WaitProcess(pid, false, &code) != ProcessState::Running; }, 30s)) {
            KillProcess(pid);
            return -1;
        }
        return code;
    }
    // A host registers within this time even on a loaded machine (it may start the server).
    static constexpr std::chrono::seconds kRegistration{30};
};

TEST_F(LuaCrossProcessTest, LuaScriptUsesTheApplicationObjectOfAnotherProcess) {
    int b = StartLua("xproc_host.lua", "HostB");
    ASSERT_GT(b, 0);
    // The host starts the server itself: none runs before. Once every program has ended, the
    // server, with nothing left to serve, ends by itself (TearDown waits for it).
    ASSERT_TRUE(WaitFor([] { return HostFound("HostB"); }, kRegistration));
    int a = StartLua("xproc_client.lua", "HostB");
    ASSERT_GT(a, 0);
    EXPECT_EQ(0, FinishWithin(a));
    EXPECT_EQ(0, FinishWithin(b));
    EXPECT_FALSE(HostFound("HostB"));
}

// Scripting of this test process: no script window, no registration; enough to connect by name.
bool NoRestricted(void*) {
    return false;
}
ScriptObject* NoHostObject(void*) {
    return nullptr;
}
ScriptConfig g_ClientConfig{1,       0,       nullptr, nullptr, &NoRestricted, &NoHostObject,
                            nullptr, nullptr, nullptr, nullptr, nullptr};

TEST_F(LuaCrossProcessTest, NativeClientReachesALuaHostByName) {
    InitScripting(g_ClientConfig);
    ASSERT_TRUE(StartScripting(nullptr, ScriptVal()));
    int host = StartLua("xproc_host.lua", "MyHost");
    ASSERT_GT(host, 0);
    ASSERT_TRUE(WaitFor([] { return HostFound("MyHost"); }, kRegistration));
    {
        ScriptVal info = Server().CallMember("FindHost", ScriptVal("MyHost"));
        EXPECT_EQ(info.FindKey("Priorities").FindKey("test"), 1.0); // the host's own info table
        EXPECT_EQ(info.FindKey("ProcessID"), static_cast<double>(host));

        ScriptVal app = ScriptApp("MyHost", nullptr, ScriptVal(), "127.0.0.1", 10.0);
        ASSERT_TRUE(app.IsRemoteObject());
        EXPECT_EQ(app.CallMember("Go", ScriptVal(2), ScriptVal(3)), 5.0);
        EXPECT_EQ(app.GetKey("HostAnswer"), 42.0);
        // The host's OnConnect ran for this connection, with the peer's application object.
        EXPECT_EQ(app.CallMember("Connections"), 1.0);

        // ToString: CallParent's root text comes first, with the connection's description; the
        // Lua member's own text follows.
        ScriptArgs none;
        ScriptVal text = app.ToRemoteObject()->DoCommand(SST_ToString, none);
        std::string first = text.FindKeyConst(-1.0).ToString("");
        EXPECT_EQ(0u, first.find("LuaHostApp (0x")) << first;
        EXPECT_NE(std::string::npos, first.find(") [App: 'MyHost' on ")) << first;
        EXPECT_EQ(text.FindKeyConst(-2.0), "Lua host MyHost");

        EXPECT_EQ(app.CallMember("Quit"), true);
    }
    EXPECT_EQ(0, FinishWithin(host));
    EXPECT_FALSE(HostFound("MyHost"));
    // Nothing is held any more: every connection of this process closes itself.
    EXPECT_TRUE(WaitFor([] { return GetNumConnections() == 0; }));
    StopScripting();
}

} // namespace
