// The connection functions of the utility library with real processes: this test program is a
// scripting host registered with a real script server (which it starts), and the peers are
// orvelUtilTestHost processes whose "__Login" records what it is given.
//
// The program registers once per process (scripting starts once), so its server, socket folder,
// port and data folder are set up by a test environment for the whole process.
#include "script/core/MessageLayer.h"
#include "script/core/RemoteLogin.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptConnect.h"
#include "script/core/ScriptLifecycle.h"
#include "script/core/ScriptObject.h"
#include "script/lua/LuaOpen.h"
#include "script/util/DataFolders.h"
#include "script/util/LuaUtil.h"
#include "script/util/Spawn.h"
#include "script/testing/PrivateServer.h"
#include "script/testing/TempFolder.h"
#include "script/testing/TestHostApp.h"
#include "script/testing/WaitPumping.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

const char kSelfName[] = "UtilConnectTest";

// ---- This process as a scripting host

std::atomic<int> s_Connected{0}, s_ConnectFailed{0};

// Answers whether it runs on the owner thread.
void Where(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    args.ReturnBoolean(IsScriptOwnerThread());
}
void OnConnect(void*, RemoteApp*) {
    ++s_Connected;
}
void OnConnectFailed(void*, RemoteApp*) {
    ++s_ConnectFailed;
}

ScriptConfig s_Config = [] {
    ScriptConfig config = TestHostApp::Config(kSelfName);
    config.OnConnect = &OnConnect;
    config.OnConnectFailed = &OnConnectFailed;
    return config;
}();

} // namespace

static ScriptSymbol s_Where(0, "Where", SSF_METHOD, &Where, TestHostApp::Info());

namespace {

using servertest::FreePort;

// Connection notices reach the owner thread while it waits.
// The folders and the registration of this process, for all its tests.
class ConnectEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        m_Scripting.Prepare();
        // The TCP port and its discovery answers open only with a password (pinghosts).
        servertest::WriteTestAccess(true, "pw");
        m_Scripting.Start(s_Config, [] { TestHostApp::Get(); }); // starts the script server
    }
    void TearDown() override {
        // Commands and notices that peers sent last are run, so that none is left queued.
        for (int i = 0; i < 10; ++i) {
            PumpMsgs();
            std::this_thread::sleep_for(20ms);
        }
        StopScripting();
        CleanupScripting();
        m_Scripting.End();
    }
    static std::string LoginsFile() { return ProfileFilePath("orvelScript-logins", true); }

private:
    servertest::PrivateScripting m_Scripting;
};

::testing::Environment* const s_Environment = ::testing::AddGlobalTestEnvironment(new ConnectEnvironment);

// A peer process registered under a name; asked to quit at the end.
class Peer {
public:
    Peer(const char* name, const char* mode) : m_Name(name) {
        m_Pid = SpawnProcess({ProgramPath("orvelUtilTestHost"), name, mode});
        m_Ready = m_Pid > 0 && WaitPumping([&] { return Registered(); });
    }
    ~Peer() {
        if (m_Pid <= 0) return;
        // One that cannot be told to quit (it never registered, say) would serve for ever.
        if (!Connect().CallMember("Quit").ToBoolean(false)) KillProcess(m_Pid);
        int code = -1;
        WaitProcess(m_Pid, true, &code);
        EXPECT_EQ(code, 0) << m_Name;
    }
    bool Ready() const { return m_Ready; }
    // Whether the server lists the process; then its UUID is known.
    bool Registered() {
        ScriptVal server = ScriptApp(nullptr, nullptr, ScriptVal(), "127.0.0.1", 5.0);
        ScriptVal hosts = server.CallMember("GetHostList");
        for (double i = 1; hosts.FindKey(i).IsTable(); ++i) {
            if (hosts.FindKey(i).FindKey("ProcessID").ToNumber(0) != m_Pid) continue;
            m_UUID = hosts.FindKey(i).FindKey("UUID").ToString("");
            return true;
        }
        return false;
    }
    // A connection to this very process (hosts may share a name), without any login step.
    ScriptVal Connect() const {
        return ScriptApp(m_Name.c_str(), nullptr, ScriptVal(m_UUID.c_str()), "127.0.0.1", 5.0);
    }
    // The logins it was given, as "user/password" texts joined by ";".
    std::string Logins() const {
        ScriptVal list = Connect().CallMember("Logins");
        std::string text;
        for (double i = 1; list.FindKey(i).IsTable(); ++i) {
            if (!text.empty()) text += ";";
            text += std::string(list.FindKey(i).FindKey(1.0).ToString("?")) + "/" +
                    list.FindKey(i).FindKey(2.0).ToString("?");
        }
        return text;
    }

private:
    std::string m_Name, m_UUID;
    int m_Pid = -1;
    bool m_Ready = false;
};

// A Lua state prepared as OpenAllLibs prepares one, not marked as a local connection.
class LuaState {
public:
    LuaState() : L(luaL_newstate()) { OpenAllLibs(L); }
    ~LuaState() { lua_close(L); }
    // Runs the chunk; its results converted with tostring and joined by ",", or "error: ...".
    std::string Run(const std::string& code) {
        lua_settop(L, 0);
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0)
            return std::string("error: ") + lua_tostring(L, -1);
        std::string out;
        for (int i = 1; i <= lua_gettop(L); ++i) {
            lua_getglobal(L, "tostring");
            lua_pushvalue(L, i);
            lua_call(L, 1, 1);
            if (i > 1) out += ",";
            out += lua_tostring(L, -1);
            lua_pop(L, 1);
        }
        lua_settop(L, 0);
        return out;
    }
    lua_State* L;
};

void WriteLogins(const std::string& content) {
    std::string path = ConnectEnvironment::LoginsFile();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    chmod(path.c_str(), 0600);
}

// ---- scriptapp and its login step

TEST(LuaConnect, ScriptAppLogsInUnlessTheStateIsALocalConnection) {
    Peer accept("AcceptHost", "accept"), refuse("RefuseHost", "refuse");
    ASSERT_TRUE(accept.Ready());
    ASSERT_TRUE(refuse.Ready());
    struct Case {
        const char* mark;   // Lua value of the registry field "KRLocalConnect" (null: absent)
        const char* peer;   // "AcceptHost" or "RefuseHost"
        bool stored;        // a stored login for 127.0.0.1 and the peer
        bool connected;     // scriptapp answers an object
        const char* logins; // what the peer's "__Login" was given ("": not called)
    } cases[] = {
        {nullptr, "AcceptHost", false, true, "/"},
        {nullptr, "RefuseHost", false, false, "/"},
        {"false", "AcceptHost", true, true, "alice/s3cret"},
        {"false", "RefuseHost", true, false, "alice/s3cret"},
        {"true", "RefuseHost", true, true, ""},
        {"1", "RefuseHost", false, true, ""},
        {"'yes'", "RefuseHost", false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mark ? c.mark : "absent") + " " + c.peer);
        const Peer& peer = std::string(c.peer) == "AcceptHost" ? accept : refuse;
        std::string before = peer.Logins();
        if (c.stored)
            WriteLogins(std::string("127.0.0.1\t") + c.peer + "\talice\ts3cret\n");
        else
            unlink(ConnectEnvironment::LoginsFile().c_str());
        LuaState lua;
        if (c.mark) lua.Run(std::string("debug.getregistry().KRLocalConnect = ") + c.mark);
        // Only a name and a time-out: the host is 127.0.0.1, where the stored login is looked up.
        std::string got = lua.Run(std::string("local app = orvel.scriptapp('") + c.peer +
                                  "', nil, 5) return app ~= nil, app and app:Echo('hi')");
        EXPECT_EQ(got, c.connected ? "true,hi" : "false,nil");
        std::string after = peer.Logins();
        ASSERT_GE(after.size(), before.size());
        std::string added = after.substr(before.size());
        if (!added.empty() && added[0] == ';') added.erase(0, 1);
        EXPECT_EQ(added, c.logins);
    }
    unlink(ConnectEnvironment::LoginsFile().c_str());
}

TEST(LuaConnect, ScriptAppArgumentsAndFailures) {
    Peer accept("AcceptHost", "accept");
    ASSERT_TRUE(accept.Ready());
    LuaState lua;
    lua.Run("debug.getregistry().KRLocalConnect = true");
    // A number where the host belongs counts as absent: the default host is used.
    EXPECT_EQ(lua.Run("return orvel.scriptapp('AcceptHost', 5, 5):Echo(1)"), "1");
    EXPECT_EQ(lua.Run("return ScriptApp('AcceptHost', '127.0.0.1', 5):Echo('alias')"), "alias");
    // No name: the script server itself, never logged in to.
    LuaState plain;
    EXPECT_EQ(plain.Run("return type(ScriptApp(nil, nil, 5):FindHost('AcceptHost'))"), "table");
    // An empty name is a name: the server's own "__Login" accepts a local connection.
    EXPECT_EQ(plain.Run("return type(ScriptApp('', nil, 5):FindHost('AcceptHost'))"), "table");
    // A name that no host has, and no server on the port.
    EXPECT_EQ(lua.Run("return ScriptApp('NoSuchHost', nil, 2)"), "nil");
    std::string port = getenv("ORVELSCRIPT_PORT");
    setenv("ORVELSCRIPT_PORT", std::to_string(FreePort()).c_str(), 1);
    EXPECT_EQ(lua.Run("return ScriptApp('AcceptHost', nil, 2)"), "nil");
    setenv("ORVELSCRIPT_PORT", port.c_str(), 1);
    EXPECT_EQ(accept.Logins(), "");
}

// The stand-alone runner marks its state as a local connection: it never logs in.
TEST(LuaConnect, RunnerStateNeverLogsIn) {
    Peer refuse("RefuseHost", "refuse");
    ASSERT_TRUE(refuse.Ready());
    TempFolder folder;
    std::string script = folder.Write("connect.lua", "local app = ScriptApp(arg[1], nil, 5)\n"
                                                     "return app and app:Echo(7) or -1\n");
    std::string name = "RefuseHost";
    char* args[] = {name.data(), nullptr};
    EXPECT_EQ(RunScript(script.c_str(), args), 7);
    EXPECT_EQ(refuse.Logins(), "");
}

// ---- asyncscriptapp

TEST(LuaConnect, AsyncScriptAppConnectsInTheBackground) {
    Peer accept("AcceptHost", "accept");
    ASSERT_TRUE(accept.Ready());
    const int connected = s_Connected, failed = s_ConnectFailed;
    LuaState lua;
    // The value comes at once; calls work once the connect has finished.
    EXPECT_EQ(lua.Run("app = orvel.asyncscriptapp('AcceptHost', nil, 5) return app ~= nil"), "true");
    EXPECT_TRUE(WaitPumping([&] { return s_Connected > connected; }));
    EXPECT_EQ(lua.Run("return app:Echo('later')"), "later");
    // It never logs in, in a state that is not a local connection either.
    EXPECT_EQ(accept.Logins(), "");

    // A failed connect is reported to the owner thread; the value stays, its calls fail.
    EXPECT_EQ(lua.Run("bad = AsyncScriptApp('NoSuchHost', nil, 2) return bad ~= nil"), "true");
    EXPECT_TRUE(WaitPumping([&] { return s_ConnectFailed > failed; }));
    EXPECT_EQ(lua.Run("return (pcall(function() return bad:Echo('x') end))"), "false");
    EXPECT_EQ(s_ConnectFailed, failed + 1);
}

// ---- pinghosts

TEST(LuaConnect, PingHostsFindsServersAndNames) {
    Peer accept("AcceptHost", "accept");
    ASSERT_TRUE(accept.Ready());
    LuaState lua;
    EXPECT_EQ(lua.Run("local t = pinghosts('') return #t >= 1, t[1].IP"), "true,127.0.0.1");
    EXPECT_EQ(lua.Run("local t = orvel.pinghosts('AcceptHost', 1) return type(t), t[1].IP"),
              "table,127.0.0.1");
    // No answer: no result at all.
    EXPECT_EQ(lua.Run("return select('#', pinghosts('NoSuchHost', 0.3))"), "0");
    EXPECT_EQ(lua.Run("return select('#', pinghosts(4711, 0.3))"), "0");

    // No server on the port.
    std::string port = getenv("ORVELSCRIPT_PORT");
    setenv("ORVELSCRIPT_PORT", std::to_string(FreePort()).c_str(), 1);
    EXPECT_EQ(lua.Run("return select('#', pinghosts('', 0.3))"), "0");
    // startserver starts one (it ends by itself once it has been idle for a while).
    EXPECT_EQ(lua.Run("return select('#', StartServer())"), "0");
    EXPECT_EQ(lua.Run("for i = 1, 50 do local t = pinghosts('', 0.1) if t then return t[1].IP end end"),
              "127.0.0.1");
    setenv("ORVELSCRIPT_PORT", port.c_str(), 1);
}

// ---- ThisApp

// From a worker thread (the owner thread serves its script window meanwhile) ThisApp reaches
// this very process by its name and UUID, also when another host has registered the same name;
// the login step reaches the standard "__Login", which accepts two empty texts.
TEST(LuaConnect, ThisAppReachesThisProcessByItsUUID) {
    Peer namesake(kSelfName, "refuse");
    ASSERT_TRUE(namesake.Ready());
    {
        // On the owner thread the hand-over cannot run while it waits: nil after the time-out.
        LuaState lua;
        EXPECT_EQ(lua.Run("return ThisApp(1)"), "nil");
    }
    std::string result;
    std::thread worker([&] {
        LuaState lua;
        result = lua.Run("local app = ThisApp(5) return GetAppName(), GetAppUUID() ~= nil, app ~= nil,"
                         " app and app:Where()");
        PostMsg(GetScriptWnd(), MSG_CLOSE, 0, 0);
    });
    RunMsgLoop();
    worker.join();
    EXPECT_EQ(result, std::string(kSelfName) + ",true,true,true");
    EXPECT_EQ(namesake.Logins(), "");
}

} // namespace
