// The movie server process, started by the script server's "StartHost" as the client starts it,
// against a private script server; and the idle rule with an injected clock.
#include "script/testing/ScopedEnv.h"
#include "vorezevo/VORezevoApp.h"
#include "vorezevo/tests/MovieServerProcess.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>

using namespace std::chrono_literals;

TEST(VORezevoIdleRule, FiresOnlyWithTheOwnConnectionATimeoutAndEnoughIdleTicks) {
    struct {
        int32_t connections;
        double timeout;
        uint32_t tick, last;
        bool fires;
    } cases[] = {
        {1, 5.0, 5000, 0, true},
        {1, 5.0, 4999, 0, false},
        {2, 5.0, 50000, 0, false},
        {0, 5.0, 50000, 0, false},
        {1, 0.0, 50000, 0, false},
        {1, 5.0, 4000, 0xFFFFFC18u, true},  // 5000 ms across the 32-bit wrap
        {1, 5.0, 3999, 0xFFFFFC18u, false}, // 4999 ms across the wrap
    };
    for (const auto& c : cases)
        EXPECT_EQ(IdleRuleFires(c.connections, 1, c.timeout, c.tick, c.last), c.fires)
            << c.connections << " " << c.timeout << " " << c.tick << " " << c.last;
}

namespace {
using movieserver::VORezevoAlive;
class VORezevoProcess : public movieserver::MovieServerProcess {};
} // namespace

TEST_F(VORezevoProcess, WithoutAHostNameItEndsAtOnce) {
    int pid = Start({"VORezevo/orvelVORezevo"});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(Finish(pid), 0);
    // It never reached for the script server: none was started.
    EXPECT_FALSE(ServerRunning());
}

TEST_F(VORezevoProcess, QuitsOnItsOwnWhenNoClientComes) {
    ASSERT_TRUE(StartServerAndWait());
    const std::string host = HostName();
    ASSERT_TRUE(StartMovieServer(host));
    int pid = 0;
    ASSERT_TRUE(WaitFor([&] { return (pid = HostPid(host)) > 0; }, 60s)) << Logs();
    m_MovieServer = pid;
    EXPECT_TRUE(WaitFor([&] { return !VORezevoAlive(pid); }, 30s));
}

TEST_F(VORezevoProcess, ServesStatesAndQuitsOnItsOwnAfterTheClientLeft) {
    {
        ScriptVal app;
        ASSERT_NO_FATAL_FAILURE(StartAndConnect(app));
        ScriptVal a = app.CallMember("NewState");
        ScriptVal b = app.CallMember("NewState");
        ASSERT_TRUE(a.IsRemoteObject());
        ASSERT_TRUE(b.IsRemoteObject());
        EXPECT_NE(a.ToRemoteObject()->GetID(), b.ToRemoteObject()->GetID());
        EXPECT_TRUE(app.CallMember("DisposeState", a).ToBoolean());
        EXPECT_TRUE(app.CallMember("DisposeState", a).ToBoolean());
        EXPECT_FALSE(app.CallMember("DisposeState", app).ToBoolean(true));
        EXPECT_FALSE(app.CallMember("DisposeState", ScriptVal(7)).ToBoolean(true));
        EXPECT_TRUE(app.CallMember("ReleaseState", app).IsNil());
        EXPECT_TRUE(app.CallMember("ReleaseMapFile", ScriptVal(7)).IsNil());
        ScriptVal list = app.CallMember("GetCodecList", b);
        EXPECT_TRUE(list.IsTable());
        EXPECT_TRUE(app.CallMember("DisposeCodecList", b).ToBoolean());
        // The settings request answers through its deferred reply, and the worker still serves.
        ScriptVal request(SVT_Table);
        request.FindKey("CodecID") = "H.264_avc1";
        ScriptVal blocks(SVT_Table);
        blocks.FindKey("H.264_avc1") = "crf=18";
        request.FindKey("CodecSettings") = blocks;
        ScriptVal settings = app.CallMember("GetCodecSettings", request);
        EXPECT_STREQ(settings.FindKeyConst("H.264_avc1").ToString(""), "crf=18");
        EXPECT_TRUE(app.CallMember("GetStateAttrs", b).IsTable());
        app.CallMember("ReleaseState", a);
        app.CallMember("ReleaseState", b);
    }
    // With the client gone it ends by itself.
    EXPECT_TRUE(WaitFor([&] { return !VORezevoAlive(m_MovieServer); }, 30s));
}

TEST_F(VORezevoProcess, AConnectedClientKeepsItRunning) {
    {
        ScriptVal app;
        ASSERT_NO_FATAL_FAILURE(StartAndConnect(app));
        std::this_thread::sleep_for(12s); // longer than the idle time: the connection counts
        EXPECT_TRUE(VORezevoAlive(m_MovieServer));
        EXPECT_TRUE(app.CallMember("NewState").IsRemoteObject());
    }
    EXPECT_TRUE(WaitFor([&] { return !VORezevoAlive(m_MovieServer); }, 30s));
}

TEST_F(VORezevoProcess, WithoutAScriptServerItStaysUp) {
    // No script server can run (its socket folder is a file): registration fails, there is no
    // connection and the idle rule never fires.
    const std::string notAFolder = m_Folder + "/no-sockets";
    FILE* file = fopen(notAFolder.c_str(), "w");
    ASSERT_NE(file, nullptr);
    fclose(file);
    ScopedEnv sockets("ORVELSCRIPT_SOCKET_DIR", notAFolder.c_str());
    int pid = Start({"VORezevo/orvelVORezevo", HostName()});
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(10s);
    EXPECT_EQ(WaitProcess(pid, false), ProcessState::Running);
    KillProcess(pid);
    Finish(pid);
}

TEST_F(VORezevoProcess, WithoutTheFrameworkNewStateAnswersNil) {
    ScopedEnv noFramework("ORVEL_VOREZEVO_NO_FRAMEWORK", "1");
    ScriptVal app;
    ASSERT_NO_FATAL_FAILURE(StartAndConnect(app));
    EXPECT_TRUE(app.CallMember("NewState").IsNil());
    EXPECT_TRUE(app.CallMember("NewState").IsNil());
    EXPECT_TRUE(app.CallMember("GetCodecSettings", ScriptVal(SVT_Table)).IsNil());
}
