// The script server with real processes: the server program, test hosts that register with it,
// connections by name handed over through it.
#include "script/core/RemoteApp.h"
#include "script/core/RemoteLogin.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptConnect.h"
#include "script/core/ScriptObject.h"
#include "script/core/ScriptLifecycle.h"
#include "script/testing/PrivateServer.h"
#include "script/testing/TestHostApp.h"
#include "script/util/Spawn.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <csignal>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/un.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// The application object of this test process (TestHostApp) takes a socket handed over by
// preference (and closes it), so that the server answers the caller with the chosen host's UUID.
void TakeSocket(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    if (int fd = TakeCommandDescriptor(); fd >= 0) close(fd);
    args.ReturnBoolean(true);
}
ScriptConfig s_TestConfig = TestHostApp::Config(nullptr, 0);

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

// Whoever holds the TCP port (another user, say) receives nothing: hosts and their callers on
// this machine meet on this user's Unix socket only, and a missing server is started, never
// looked for on the port.
TEST_F(ScriptServerTest, SquatterOnTheTcpPortReceivesNothing) {
    int squatter = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(GetScriptServerPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(squatter, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(squatter, 16), 0);

    RunCall("worker", 0);
    StartScripting(nullptr, ScriptVal()); // a named connect waits for active scripting
    EXPECT_TRUE(ScriptApp("NoSuchHost", nullptr, ScriptVal(), "127.0.0.1", 2.0).IsNil());

    EXPECT_LT(accept4(squatter, nullptr, nullptr, SOCK_CLOEXEC), 0) << "no connection reached the squatter";
    EXPECT_EQ(errno, EAGAIN);
    close(squatter);
}

TEST_F(ScriptServerTest, ServerMethodsPingAndSecondServer) {
    TestHostApp::Get();
    InitScripting(s_TestConfig);
    ASSERT_TRUE(servertest::WriteTestAccess(true, "pw")); // the TCP port and its discovery answers open
    // The server holds its lock before its socket is bound: wait for the socket itself (and the
    // TCP port), not the lock, or a slow server refuses the first connect.
    ASSERT_TRUE(StartServerAndWait());
    {
        // Connected first: a server without connections ends after a short idle time, which the
        // second server's start may outlast on a busy machine.
        ScriptVal server = Server();
        ASSERT_FALSE(server.IsNil());
        // A second server of this user ends at once.
        int second = Start({"orvelScript", "-s"});
        EXPECT_EQ(Finish(second), 1);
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

        // Registration over the TCP port is refused, also after a login.
        int tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(GetScriptServerPort());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ScriptVal overTcp = ScriptApp(tcp, "server", ScriptVal());
        ASSERT_FALSE(overTcp.IsNil());
        overTcp.ToRemoteObject()->GetApp()->SetTimeOut(5);
        EXPECT_TRUE(overTcp.CallMember("AddHost", info1).IsNil()) << "not logged in";
        EXPECT_TRUE(
            overTcp.CallMember("__Login", ScriptVal(LocalUserName().c_str()), ScriptVal("pw")).ToBoolean());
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

// Every look-up makes a connection of its own, which ends once it is let go of, also while this
// thread owns the script window and takes none of its messages: the server serves one process
// at most 32 connections at once, so that looks past that many find the host only when the
// earlier connections ended. A connection still held keeps working meanwhile.
TEST_F(ScriptServerTest, DroppedConnectionsEndAndOneStillHeldWorks) {
    const int b = Start({"orvelScriptTestHost", "serve", "HostB"});
    ASSERT_GT(b, 0);
    ASSERT_TRUE(WaitFor([] { return HostFound("HostB"); }, 60s)) << "HostB registered";
    // The peer's commands go to the script window of this thread.
    TestHostApp::Get();
    InitScripting(s_TestConfig);
    ASSERT_TRUE(CreateScriptWindow(nullptr));
    struct WindowGoes {
        ~WindowGoes() { DestroyScriptWindow(); }
    } windowGoes;
    ASSERT_TRUE(WaitFor([] { return GetNumConnections() == 0; }))
        << "the connections of the looks for HostB ended; " << GetNumConnections() << " live";
    ScriptVal kept = Server();
    ASSERT_FALSE(kept.IsNil());
    for (int look = 1; look <= 40; ++look) {
        ASSERT_TRUE(HostFound("HostB")) << "look " << look;
        ASSERT_TRUE(WaitFor([] { return GetNumConnections() == 1; }))
            << "the connection of look " << look << " ended; " << GetNumConnections() << " live";
    }
    EXPECT_TRUE(kept.CallMember("FindHost", ScriptVal("HostB")).IsTable()) << "the held connection answers";
    EXPECT_EQ(GetNumConnections(), 1) << "the held connection is still open";
}

// Another local user reaches none of this user's hosts: not through the Unix socket, not over the
// TCP port while it is closed, and not without this user's login once it is open.
TEST_F(ScriptServerTest, AnotherUserCannotReachThisUsersHosts) {
    if (std::string why = servertest::OtherUserMissing(); !why.empty()) GTEST_SKIP() << why;
    // The other user must be able to enter the folder to reach the socket itself: only the
    // socket's own rights and its peer check keep it out.
    const std::string socket = GetScriptServerSocketPath();
    for (const char* mode : {"closed", "open"}) {
        SCOPED_TRACE(mode);
        if (std::string(mode) == "open") {
            ASSERT_TRUE(servertest::WriteTestAccess(true, "pw"));
        }
        int host = Start({"orvelScriptTestHost", "serve", "HostB"});
        ASSERT_GT(host, 0);
        ASSERT_TRUE(WaitFor([] { return HostFound("HostB"); }));
        ASSERT_EQ(chmod(m_Folder.c_str(), 0711), 0);
        EXPECT_EQ(servertest::RunAsOtherUser({"orvelScriptTestHost", "intrude", socket, mode}), 0);
        ASSERT_EQ(chmod(m_Folder.c_str(), 0700), 0);
        // The host still serves its own user, and was never handed the intruder.
        StartScripting(nullptr, ScriptVal());
        ScriptVal peer = ScriptApp("HostB", nullptr, ScriptVal(), "127.0.0.1", 10.0);
        EXPECT_TRUE(peer.CallMember("Where").ToBoolean(false));
        EXPECT_TRUE(peer.CallMember("Quit").ToBoolean(false));
        peer = ScriptVal();
        EXPECT_EQ(Finish(host), 0);
        ASSERT_TRUE(WaitFor([&] { return !ServerRunning(); }));
    }
}

// A socket folder that is not this user's own private folder is refused, so that no one can
// pose as this user's server: the server does not start in it and no client connects in it.
TEST_F(ScriptServerTest, SocketFolderThatIsNotPrivatelyOursIsRefused) {
    const std::string own = m_Folder + "/own";
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> make;
        bool needsOtherUser;
    } cases[] = {
        {"open to others",
         [](const std::string& p) { return mkdir(p.c_str(), 0755) == 0 && chmod(p.c_str(), 0755) == 0; },
         false},
        {"a link to our folder", [&](const std::string& p) { return symlink(own.c_str(), p.c_str()) == 0; },
         false},
        {"another user's",
         [](const std::string& p) {
             return mkdir(p.c_str(), 0700) == 0 &&
                    chown(p.c_str(), servertest::kOtherUid, servertest::kOtherUid) == 0;
         },
         true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsOtherUser && !servertest::OtherUserMissing().empty()) {
            printf("skipped: %s (%s)\n", c.name, servertest::OtherUserMissing().c_str());
            continue;
        }
        const std::string folder = m_Folder + "/pre" + std::to_string(++n);
        ASSERT_TRUE(c.make(folder));
        setenv("ORVELSCRIPT_SOCKET_DIR", folder.c_str(), 1);
        EXPECT_EQ(GetScriptSocketFolder(), "");
        EXPECT_EQ(ConnectScriptServerSocket(), -1);
        int server = Start({"orvelScript", "-s"});
        EXPECT_EQ(Finish(server), 1) << "the server does not serve in it";
        EXPECT_TRUE(Server().IsNil());
        setenv("ORVELSCRIPT_SOCKET_DIR", m_Folder.c_str(), 1);
    }
    EXPECT_EQ(GetScriptSocketFolder(), m_Folder) << "our own private folder is taken";
}

// A client that connects the moment the socket's name appears is served, even when the server
// has not run a single instruction since: the name appears only once the socket listens. (The
// server is stopped at that moment; a listening socket still takes the connection into its
// backlog.) A stale socket file of a server that died is replaced.
TEST_F(ScriptServerTest, TheSocketNameAppearsOnlyOnceItListens) {
    const std::string path = GetScriptServerSocketPath();
    ASSERT_FALSE(path.empty());
    const std::string name = path.substr(path.rfind('/') + 1);
    for (bool stale : {false, true}) {
        SCOPED_TRACE(stale ? "over a stale socket file" : "fresh");
        if (stale) {
            int dead = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            memcpy(address.sun_path, path.c_str(), path.size() + 1);
            ASSERT_EQ(bind(dead, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            close(dead);
        }
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, m_Folder.c_str(), IN_CREATE | IN_MOVED_TO), 0);
        const int pid = Start({"orvelScript", "-s"});
        ASSERT_GT(pid, 0);
        bool appeared = false;
        while (!appeared) {
            pollfd p{watch, POLLIN, 0};
            if (poll(&p, 1, 20000) != 1) break;
            alignas(inotify_event) char events[4096];
            const ssize_t n = read(watch, events, sizeof events);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                if (event->len && name == event->name) appeared = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
            if (appeared) kill(pid, SIGSTOP);
        }
        close(watch);
        ASSERT_TRUE(appeared);
        const int s = ConnectScriptServerSocket();
        EXPECT_GE(s, 0) << "refused: the name was there before the socket listened";
        kill(pid, SIGCONT);
        if (s >= 0) close(s);
        EXPECT_EQ(Finish(pid), 0); // it ends at its next idle moment, having seen a connection
    }
}

} // namespace

static ScriptSymbol s_TakeSocket(0, "__NewConnect", SSF_METHOD | SSF_HIDDEN, &TakeSocket,
                                 TestHostApp::Info());
