// A scripting host written in Lua. host.SetHostApp makes the calling (main) thread the owner
// thread with a script window and registers the process with a script server (a private one),
// so these tests live in a program of their own.
#include "script/core/MessageLayer.h"
#include "script/core/RemoteApp.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptCall.h"
#include "script/core/ScriptCommands.h"
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptConnect.h"
#include "script/core/ScriptLifecycle.h"
#include "script/core/ScriptObject.h"
#include "script/testing/RemoteTestSupport.h"
#include "script/testing/TempFolder.h"
#include "script/lua/LuaConvert.h"
#include "script/lua/LuaHostLib.h"
#include "script/lua/LuaOpen.h"
#include "script/testing/PrivateServer.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kClasses[] = R"(
Job = host.Class("LuaJob", nil, {
  Functions = {
    Go = {"runs it", "Go runs the job", function(self, a) return 1, a end},
    Bad = {"only a short help", function() return 2 end},
    Boom = {"fails", "", function() error("boom", 0) end},
    Quit = {"ends the loop", "", function() quit = true; maybeExit() end},
    OnValue = {"reply", "", function(self, serial, reply)
      replies = replies + 1
      got[#got + 1] = {serial = serial, first = reply and reply[-1]}
      maybeExit()
    end},
  },
  Variables = {
    Value = {"the value", "", function(self, set, v) if set then self.v = v else return self.v or 0 end end},
  },
  Constants = { LuaAnswer = {"the answer", "", 42} },
  Methods = {
    ToString = function(self) local r = CallParent() return "custom", r end,
    Add = function(self, x) return "added " .. tostring(x) end,
    IsDebug = function(self) return debugging end,
    OnConnect = function(self, peer) connected = peer end,
    Other = function() return "never registered" end,
  },
  Constructor = function(class, o, a) o.a = a end,
})
Failing = host.Class("LuaFailing", Job, { Constructor = function() error("no", 0) end })
replies = 0
got = {}
function maybeExit() if quit and replies == 2 then host.ExitLoop() end end
job = Job(7)
app = Job()
info = {}
result = host.SetHostApp(app, "MyHost", info)
)";

// A private script-server environment for the whole program, made while the tests run (not
// while they are only listed). The process stays registered until it ends, so the server it
// started outlives the tests: its folder goes, and it ends once idle.
class PrivateServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        m_Folder = std::make_unique<TempFolder>();
        ASSERT_FALSE(m_Folder->Path().empty());
        servertest::UsePrivateServer(m_Folder->Path());
    }
    void TearDown() override { m_Folder.reset(); }

private:
    std::unique_ptr<TempFolder> m_Folder;
};
::testing::Environment* const g_PrivateServer =
    ::testing::AddGlobalTestEnvironment(new PrivateServerEnvironment);

class LuaHostLibTest : public ::testing::Test {
protected:
    void SetUp() override {
        L = luaL_newstate();
        OpenAllLibs(L);
        lua_openhostlib(L);
        ASSERT_EQ(0, luaL_dostring(L, kClasses)) << lua_tostring(L, -1);
    }
    void TearDown() override { lua_close(L); }

    std::string Run(const char* code) {
        int top = lua_gettop(L);
        if (luaL_loadstring(L, code) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
            std::string message = std::string("error: ") + lua_tostring(L, -1);
            lua_settop(L, top);
            return message;
        }
        std::string result;
        for (int i = top + 1; i <= lua_gettop(L); ++i) {
            if (i > top + 1) result += "|";
            const char* s = lua_tostring(L, i);
            result += s ? s : lua_typename(L, lua_type(L, i));
        }
        lua_settop(L, top);
        return result;
    }

    // The host object of a global object table.
    ScriptObject* Object(const char* global) {
        lua_getglobal(L, global);
        ScriptVal v;
        EXPECT_TRUE(FromLua(L, -1, v));
        lua_pop(L, 1);
        return v.ToLocalObject();
    }

    // Calls a member as a peer's command would: [0] = the name, then the arguments.
    ScriptArgs Call(ScriptObject* object, const char* name, std::initializer_list<ScriptVal> values,
                    bool set = false) {
        ScriptArgs args;
        args.FindKey(0.0) = name;
        double k = 1;
        for (const ScriptVal& v : values)
            args.FindKey(k++) = v;
        ScriptSymbol* symbol = object->GetScriptInfo()->FindSymbol(name, 0);
        EXPECT_NE(nullptr, symbol) << name;
        if (symbol) symbol->Call(object, args, set);
        return args;
    }

    lua_State* L = nullptr;
};

TEST_F(LuaHostLibTest, ClassesObjectsAndMembers) {
    EXPECT_EQ("table|true", Run("return type(result), tostring(result == info)"));
    EXPECT_EQ(g_ScriptConfig->GetHostObject(nullptr), GetLuaHostApp());
    EXPECT_STREQ("MyHost", g_ScriptConfig->Name);
    ScriptObject* job = Object("job");
    ASSERT_NE(nullptr, job);
    EXPECT_EQ("LuaJob|7|table", Run("return Job.ClassName, job.a, type(job._Class)"));

    int top = lua_gettop(L);
    ScriptArgs go = Call(job, "Go", {ScriptVal(5)});
    EXPECT_EQ(go.FindKeyConst(-1.0), 1.0);
    EXPECT_EQ(go.FindKeyConst(-2.0), 5.0);
    EXPECT_EQ(top, lua_gettop(L));
    // An entry without both help texts registers nothing.
    EXPECT_EQ(nullptr, job->GetScriptInfo()->FindSymbol("Bad", 0));

    // Attributes get (self, false) to read and (self, true, value) to write.
    Call(job, "Value", {ScriptVal(9)}, true);
    EXPECT_EQ(Call(job, "Value", {}).FindKeyConst(-1.0), 9.0);

    // A constant is found through any object once its class is defined, and never called.
    ScriptSymbol* answer = g_RootScriptInfo->FindSymbol("LuaAnswer", 0);
    ASSERT_NE(nullptr, answer);
    ScriptArgs constant;
    answer->Call(job, constant, false);
    EXPECT_EQ(constant.FindKeyConst(-1.0), 42.0);

    // An error becomes the first result; the stack keeps its height.
    ScriptArgs boom = Call(job, "Boom", {});
    EXPECT_EQ(boom.FindKeyConst(-1.0), "boom");
    EXPECT_EQ(top, lua_gettop(L));

    // Special members from Methods; CallParent adds the root class's text first.
    ASSERT_EQ(0, luaL_dostring(L, "CallParent = 'outer'"));
    ScriptArgs text;
    text.FindKey(0.0) = "x";
    job->GetScriptInfo()->FindSymbol(nullptr, SST_ToString)->Call(job, text, false);
    EXPECT_EQ(text.FindKeyConst(-1.0), ScriptObjectText(job).c_str());
    EXPECT_EQ(text.FindKeyConst(-2.0), "custom");
    EXPECT_TRUE(text.FindKeyConst(-3.0).IsNil()); // CallParent itself returns nothing to Lua
    EXPECT_EQ("outer", Run("return CallParent")); // the global before the call comes back
    ScriptArgs add;
    add.FindKey(1.0) = 3;
    job->GetScriptInfo()->FindSymbol(nullptr, SST_Add)->Call(job, add, false);
    EXPECT_EQ(add.FindKeyConst(-1.0), "added 3");

    // Constructors: errors come after the object; wrong arguments give nothing.
    EXPECT_EQ("table|no", Run("local o, e = Failing() return type(o), e"));
    EXPECT_EQ("LuaJob", Run("return Failing.BaseClass.ClassName"));
    EXPECT_EQ("0|0|0",
              Run("return select('#', host.Class(5, nil, {})), select('#', host.SetHostApp({}, 'x', {})), "
                  "select('#', host.SetHostApp(app, 'x', 5))"));
    EXPECT_EQ("0", Run("return select('#', getmetatable(Job).__call({_ScriptInfo = io.stdout}))"));
}

TEST_F(LuaHostLibTest, ConfigurationHooksAskTheHostApplication) {
    ScriptConfig* config = g_ScriptConfig;
    EXPECT_FALSE(config->AllowRestricted(nullptr));
    ASSERT_EQ(0, luaL_dostring(L, "debugging = true"));
    EXPECT_TRUE(config->AllowRestricted(nullptr));
    ASSERT_EQ(0, luaL_dostring(L, "debugging = 'yes'")); // only a boolean answers
    EXPECT_FALSE(config->AllowRestricted(nullptr));

    // OnConnect gets the peer's application object, which reaches Lua as a proxy.
    {
        AppPair pair;
        config->OnConnect(config->UserData, pair.a);
        EXPECT_EQ("userdata", Run("return type(connected)"));
        ASSERT_EQ(0, luaL_dostring(L, "connected = nil"));
        lua_gc(L, LUA_GCCOLLECT, 0);
        DestroyScriptWindow(); // the closing runs on the connection threads
    }

    // Local objects: a host object goes to Lua as its table, and a table comes back as it.
    ScriptVal job(Object("job"));
    ASSERT_TRUE(ToLua(nullptr, L, job));
    lua_getglobal(L, "job");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_settop(L, 0);
}

TEST_F(LuaHostLibTest, HostServesPeersFromItsMessageLoop) {
    // Made after SetHostApp: id 1 on both ends is the Lua host application object.
    auto owned = std::make_unique<AppPair>();
    AppPair& pair = *owned;
    ScriptVal peerOfA = pair.a->FindRemoteObject(1);
    ASSERT_TRUE(ToLua(pair.a, L, peerOfA));
    lua_setglobal(L, "peer");
    ASSERT_EQ("1|2", Run("s1 = host.AsyncCallMember('OnValue', peer, 'Go', 5) "
                         "s2 = host.AsyncGetMember('OnValue', peer, 'Value') return s1, s2"));
    EXPECT_EQ("0", Run("return select('#', host.AsyncGetMember('OnValue', peer, {}))"));

    std::atomic<bool> done{false};
    ScriptVal goResult, textResult;
    std::thread client([&] {
        ScriptVal app = pair.b->FindRemoteObject(1);
        goResult = app.CallMember("Go", ScriptVal("x"));
        ScriptArgs none;
        textResult = app.ToRemoteObject()->DoCommand(SST_ToString, none);
        app.CallMember("Quit");
        done = true;
    });
    std::thread watchdog([&] {
        WaitFor([&] { return done.load(); });
        PostMsg(GetScriptWnd(), MSG_CLOSE, 0, 0); // never leave the loop hanging
    });
    EXPECT_EQ("", Run("host.MainLoop()"));
    client.join();
    watchdog.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(goResult, 1.0);
    std::string text = textResult.FindKeyConst(-2.0).ToString("");
    EXPECT_EQ("custom", text);
    // The callback got (serial, reply table) for each request.
    EXPECT_EQ("2|1|1|2|0", Run("table.sort(got, function(a, b) return a.serial < b.serial end) "
                               "return replies, got[1].serial, got[1].first, got[2].serial, got[2].first"));
    ASSERT_EQ(0, luaL_dostring(L, "peer = nil connected = nil"));
    lua_gc(L, LUA_GCCOLLECT, 0);
    peerOfA = ScriptVal();
    // The peers' bookkeeping commands run on this thread too: serve them while the pair closes.
    for (int i = 0; i < 50; ++i) {
        PumpMsgs();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Without a script window the rest of the closing runs on the connection threads.
    DestroyScriptWindow();
    owned.reset();
}

// A host that cannot serve says so: with a socket folder that is not this user's own private
// folder, host.SetHostApp answers nil and an error that names the folder and what is wrong,
// instead of starting servers that cannot serve and returning as if it were registered.
TEST_F(LuaHostLibTest, SetHostAppInAFolderThatIsNotPrivatelyOursFails) {
    const std::string own = getenv("ORVELSCRIPT_SOCKET_DIR");
    TempFolder temp;
    const std::string target = temp.MakeFolder("target");
    ASSERT_EQ(chmod(target.c_str(), 0700), 0);
    struct {
        const char* name;
        std::function<bool(const std::string&)> make;
        const char* problem;
        bool needsRoot;
    } cases[] = {
        {"open to others",
         [](const std::string& p) { return mkdir(p.c_str(), 0755) == 0 && chmod(p.c_str(), 0755) == 0; },
         "is open to other users", false},
        {"a link", [&](const std::string& p) { return symlink(target.c_str(), p.c_str()) == 0; },
         "is a symbolic link", false},
        {"another user's",
         [](const std::string& p) {
             return mkdir(p.c_str(), 0700) == 0 && chown(p.c_str(), 65534, 65534) == 0;
         },
         "belongs to uid 65534", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0) {
            printf("skipped: %s (giving a folder to another uid needs root)\n", c.name);
            continue;
        }
        const std::string folder = temp.Path() + "/sockets" + std::to_string(++n);
        ASSERT_TRUE(c.make(folder));
        setenv("ORVELSCRIPT_SOCKET_DIR", folder.c_str(), 1);
        const std::string answer =
            Run("local r, e = host.SetHostApp(app, 'Refused', {}) return tostring(r), e");
        setenv("ORVELSCRIPT_SOCKET_DIR", own.c_str(), 1);
        EXPECT_EQ(answer.substr(0, 4), "nil|") << answer;
        EXPECT_NE(answer.find(folder + " " + c.problem), std::string::npos) << answer;
    }
    // In our own folder again, the host serves.
    EXPECT_EQ("table", Run("return type(host.SetHostApp(app, 'MyHost', info))"));
    ScriptVal server = ScriptApp(nullptr, nullptr, ScriptVal(), "127.0.0.1", 5.0);
    ASSERT_FALSE(server.IsNil());
    EXPECT_TRUE(server.CallMember("FindHost", ScriptVal("MyHost")).IsTable());
}

TEST_F(LuaHostLibTest, SetHostAppRegistersWithTheScriptServer) {
    EXPECT_TRUE(g_ScriptingActive);
    ScriptVal server = ScriptApp(nullptr, nullptr, ScriptVal(), "127.0.0.1", 5.0);
    ASSERT_FALSE(server.IsNil());
    auto find = [&](const char* name) { return server.CallMember("FindHost", ScriptVal(name)); };
    ScriptVal found = find("MyHost");
    ASSERT_TRUE(found.IsTable());
    EXPECT_EQ(found.FindKey("ProcessID"), static_cast<double>(getpid()));
    EXPECT_EQ(found.FindKey("UUID"), GetAppUUID());

    // Again with another object and name: the old registration goes, the new one carries the
    // converted info table.
    EXPECT_EQ("table", Run("return type(host.SetHostApp(job, 'OtherHost', {Priorities = {k = 2}}))"));
    EXPECT_TRUE(find("MyHost").IsNil());
    found = find("OtherHost");
    ASSERT_TRUE(found.IsTable());
    EXPECT_EQ(found.FindKey("Priorities").FindKey("k"), 2.0);
    EXPECT_EQ(Object("job"), GetLuaHostApp());

    // Info that has no value form: the Lua error, and the host stays as it was.
    EXPECT_EQ("error: Unsupported type for custom data!",
              Run("host.SetHostApp(app, 'Bad', {f = io.stdout})"));
    EXPECT_TRUE(find("OtherHost").IsTable());
    EXPECT_EQ(Object("job"), GetLuaHostApp());

    // A reply of a call without waiting, still queued for the script window when the host ends,
    // is freed with the connection use it holds.
    RemoteApp* connection = server.ToRemoteObject()->GetApp();
    ASSERT_TRUE(ToLua(connection, L, server));
    lua_setglobal(L, "server");
    const uint32_t uses = connection->GetUseCount();
    EXPECT_EQ("number", Run("return type(host.AsyncGetMember('OnValue', server, 'Name'))"));
    EXPECT_TRUE(WaitFor([&] { return connection->GetUseCount() == uses + 1; }));

    // Closing the host state ends the host: nothing can run its members any more.
    lua_close(L);
    EXPECT_EQ(uses, connection->GetUseCount());
    L = luaL_newstate();
    EXPECT_TRUE(find("OtherHost").IsNil());
    EXPECT_EQ(nullptr, GetLuaHostApp());
    EXPECT_FALSE(g_ScriptingActive);
}

} // namespace
