// The script server with real processes: the server program, test hosts that register with it,
// connections by name handed over through it.
#include "script/core/RemoteApp.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptConnect.h"
#include "script/core/ScriptLifecycle.h"
#include "script/server/tests/ServerTestSupport.h"
#include "script/util/Spawn.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <csignal>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using servertest::WaitFor;

// Each test gets its own socket folder and port, and short idle exits.
class ScriptServerTest : public servertest::PrivateServer {};

void RunCall(const char* mode, int expected) {
    int b = ScriptServerTest::Start({"orvelScriptTestHost", "serve", "HostB"});
    ASSERT_GT(b, 0);
    // B starts the server itself: nothing runs before.
    ASSERT_TRUE(WaitFor([] { return ScriptServerTest::HostFound("HostB"); }));
    int a = ScriptServerTest::Start({"orvelScriptTestHost", "call", "HostA", "HostB", mode});
    ASSERT_GT(a, 0);
    const int codeA = ScriptServerTest::Finish(a);
    EXPECT_EQ(codeA, expected);
    // A that failed before its "Quit" leaves B serving: end it rather than wait for ever.
    if (codeA != expected) kill(b, SIGKILL);
    EXPECT_EQ(ScriptServerTest::Finish(b), 0);
}

TEST_F(ScriptServerTest, CallByNameFromWorkerRunsCallbackOnOwnerThread) {
    EXPECT_FALSE(ServerRunning());
    RunCall("worker", 0);
}

TEST_F(ScriptServerTest, CallFromOwnerThreadTimesOutWhileCallbackWaits) {
    RunCall("owner", 0);
}

// A host that first meets a server on the TCP port that is not its own (another user's, or its
// own still opening its local socket) does not take the refused registration for an answer: it
// starts its own server and registers there.
TEST_F(ScriptServerTest, HostRegistersLocallyWhenTheTcpPortIsAnotherServers) {
    char otherFolder[] = "/tmp/orvelScriptOtherXXXXXX";
    ASSERT_NE(mkdtemp(otherFolder), nullptr);
    setenv("ORVELSCRIPT_SOCKET_DIR", otherFolder, 1);
    int other = Start({"orvelScript", "-s"});
    setenv("ORVELSCRIPT_SOCKET_DIR", m_Folder.c_str(), 1);
    ASSERT_GT(other, 0);
    const std::string otherLock =
        std::string(otherFolder) + "/server-" + getenv("ORVELSCRIPT_PORT") + ".lock";
    auto held = [](const std::string& path) {
        int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        bool locked = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0;
        if (fd >= 0) close(fd);
        return locked;
    };
    ASSERT_TRUE(WaitFor([&] { return held(otherLock); }));
    std::this_thread::sleep_for(200ms); // its TCP port opens right after the lock is taken

    RunCall("worker", 0);

    EXPECT_EQ(Finish(other), 0); // it ends once idle
    unlink(otherLock.c_str());
    rmdir(otherFolder);
}

TEST_F(ScriptServerTest, ServerMethodsPingAndSecondServer) {
    StartServer();
    ASSERT_TRUE(WaitFor([&] { return ServerRunning(); }));
    // A second server of this user ends at once.
    int second = Start({"orvelScript", "-s"});
    EXPECT_EQ(Finish(second), 1);

    {
        ScriptVal server = Server();
        ASSERT_FALSE(server.IsNil());
        // The application object's class "ScriptServer" stands on the class "Object".
        std::string objectHelp = server.CallMember("GetHelp", ScriptVal("Object")).ToString("");
        EXPECT_EQ(objectHelp.rfind("Object Members:", 0), 0u) << objectHelp;
        std::string serverHelp = server.CallMember("GetHelp", ScriptVal("ScriptServer")).ToString("");
        EXPECT_NE(serverHelp.find("ScriptServer:AddHost()"), std::string::npos) << serverHelp;
        // Two hosts of one name ranked by preference; each registration has its own connection.
        ScriptVal h1 = Server(), h2 = Server();
        ScriptVal info1(SVT_Table), info2(SVT_Table);
        info1.FindKey("Name") = "Pref";
        info1.FindKey("ProcessID") = 111;
        info1.FindKey("UUID") = "uuid-1";
        info1.FindKey("SupportsNewConnect") = true;
        info1.FindKey("Priorities") = SVT_Table;
        info1.FindKey("Priorities").FindKey("k") = 1;
        info2 = info1;
        info2.FindKey("ProcessID") = 222;
        info2.FindKey("UUID") = "uuid-2";
        info2.FindKey("Priorities").FindKey("k") = 2;
        EXPECT_TRUE(h1.CallMember("AddHost", info1).ToBoolean());
        EXPECT_TRUE(h2.CallMember("AddHost", info2).ToBoolean());

        auto chosen = [](const char* key) {
            RemoteApp* app = new RemoteApp();
            app->Use();
            app->SetName("Pref");
            if (key) app->SetPrefKey(key);
            app->SetHostName("127.0.0.1");
            app->SetTimeOut(5);
            std::string uuid = app->Connect() ? app->GetUUID().ToString("") : "none";
            app->Recycle();
            return uuid;
        };
        EXPECT_EQ(chosen("k"), "uuid-2");
        EXPECT_EQ(chosen(nullptr), "uuid-1");
        EXPECT_EQ(chosen("nokey"), "none");

        // "StartHost" runs programs of the program folder only.
        auto startHost = [&](const char* line) {
            return server.CallMember("StartHost", ScriptVal("Nobody"), ScriptVal(line));
        };
        EXPECT_TRUE(startHost("orvelScriptTestHost.exe exit").ToBoolean());
        for (const char* line : {"/bin/true", "..\\bin\\true", "noSuchProgram.exe", "\"\""})
            EXPECT_FALSE(startHost(line).ToBoolean()) << line;
        // A connected host of the name answers its process id and starts nothing.
        ScriptArgs args;
        args.FindKey(1.0) = "Pref";
        args.FindKey(2.0) = "/bin/true";
        EXPECT_EQ(server.CallMemberA("StartHost", args).ToBoolean(), true);

        // Registration over the loopback TCP port (open to every local user) is refused.
        int tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(GetScriptServerPort());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ScriptVal overTcp = ScriptApp(tcp, "server", ScriptVal());
        ASSERT_FALSE(overTcp.IsNil());
        overTcp.ToRemoteObject()->GetApp()->SetTimeOut(5);
        EXPECT_FALSE(overTcp.CallMember("AddHost", info1).ToBoolean());
        EXPECT_FALSE(overTcp.CallMember("RemoveHost", ScriptVal(111)).ToBoolean());
        EXPECT_TRUE(overTcp.CallMember("FindHost", ScriptVal("Pref")).IsTable());

        // Pings over loopback: an empty name always, a name only when registered.
        ScriptVal found;
        EXPECT_TRUE(Ping("", 1.0, found));
        EXPECT_EQ(std::string(found.FindKey(1.0).FindKey("IP").ToString("")), "127.0.0.1");
        EXPECT_TRUE(Ping("Pref", 1.0, found));
        EXPECT_FALSE(Ping("pref", 0.3, found));

        EXPECT_TRUE(server.CallMember("RemoveHost", ScriptVal(111)).ToBoolean());
        EXPECT_FALSE(server.CallMember("RemoveHost", ScriptVal(111)).ToBoolean());
        EXPECT_TRUE(server.CallMember("FindHost", ScriptVal("Pref")).IsTable()); // 222 is still there
        // Once every host is gone and the connections are dropped, the server ends when idle.
        EXPECT_TRUE(server.CallMember("RemoveHost", ScriptVal(222)).ToBoolean());
    }
}

} // namespace
