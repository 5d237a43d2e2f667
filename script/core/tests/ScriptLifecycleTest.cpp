// The lifecycle of a scripting process seen from inside one: the script window's connection
// notices (1025 to 1028) and their hooks, asynchronous connects, logins to named hosts, the
// deferred start and the thread table. Named hosts and the script server are real processes.
#include "script/core/Lock.h"
#include "script/core/MemBlock.h"
#include "script/core/MessageLayer.h"
#include "script/core/Packet.h"
#include "script/core/RemoteLogin.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptConnect.h"
#include "script/core/ScriptLifecycle.h"
#include "script/core/ScriptObject.h"
#include "script/testing/PrivateServer.h"
#include "script/testing/TestHostApp.h"
#include "script/testing/WaitFor.h"

#include <arpa/inet.h>
#include <atomic>
#include <fcntl.h>
#include <netinet/in.h>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace servertest;

std::atomic<int> s_WhereCalls{0};
// Answers whether it runs on the owner thread.
void Where(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    ++s_WhereCalls;
    args.ReturnBoolean(IsScriptOwnerThread());
}

// Takes no socket over: what a host answers for a hand-over that does not come from its own
// registration.
void RefuseSocket(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    args.ReturnBoolean(false);
}

struct Notice {
    uint32_t message;
    RemoteApp* app;
    bool onOwnerThread;
    uint32_t useCount; // while the hook runs
};

std::mutex s_NoticeMutex;
std::vector<Notice> s_Notices;

void Record(uint32_t message, RemoteApp* app) {
    std::scoped_lock lock(s_NoticeMutex);
    s_Notices.push_back({message, app, IsScriptOwnerThread(), app->GetUseCount()});
}

std::vector<Notice> Notices(uint32_t message) {
    std::scoped_lock lock(s_NoticeMutex);
    std::vector<Notice> found;
    for (const Notice& n : s_Notices)
        if (n.message == message) found.push_back(n);
    return found;
}

ScriptConfig s_Config{1,
                      0,
                      "LifecycleTest",
                      nullptr,
                      &TestHostApp::AllowRestricted,
                      &TestHostApp::GetHostObject,
                      [](void*, RemoteApp* app) { Record(MSG_SCRIPT_CONNECTED, app); },
                      [](void*, RemoteApp* app) { Record(MSG_SCRIPT_DISCONNECTED, app); },
                      [](void*, RemoteApp* app) { Record(MSG_SCRIPT_CONNECT_FAILED, app); },
                      nullptr,
                      nullptr};

// Dispatches the owner thread's messages until cond holds.
template <class F> bool PumpUntil(F&& cond, std::chrono::milliseconds limit = 10s) {
    const auto end = WaitEnd(limit);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        WaitMsgs(nullptr, nullptr, 20);
    }
    return true;
}

// Every test runs on the owner thread of a process with a private server environment (no
// server runs until a test starts one).
class ScriptLifecycleTest : public PrivateServer {
public:
    void SetUp() override {
        PrivateServer::SetUp();
        TestHostApp::Get();
        s_Config.Flags = 0;
        s_Config.Name = "LifecycleTest";
        InitScripting(s_Config);
        ASSERT_TRUE(IsScriptOwnerThread());
        std::scoped_lock lock(s_NoticeMutex);
        s_Notices.clear();
    }
    void TearDown() override {
        StopScripting();
        PumpMsgs();
        PrivateServer::TearDown();
    }
};

RemoteApp* AppOf(const ScriptVal& value) {
    RemoteObject* remote = value.ToRemoteObject();
    return remote ? remote->GetApp() : nullptr;
}

// Two connections of this process to each other ("A" and "B") over a socket pair.
std::pair<ScriptVal, ScriptVal> ConnectedPair() {
    int fds[2] = {-1, -1}; // on failure the connects fail and give nil
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    return {ScriptApp(fds[0], "A", ScriptVal()), ScriptApp(fds[1], "B", ScriptVal())};
}

TEST_F(ScriptLifecycleTest, ConnectionNoticesReachTheHooksOnTheOwnerThread) {
    ASSERT_TRUE(CreateScriptWindow(nullptr));
    const int32_t connections = GetNumConnections();
    auto [a, b] = ConnectedPair();
    RemoteApp* appA = AppOf(a);
    RemoteApp* appB = AppOf(b);
    ASSERT_TRUE(appA && appB);
    EXPECT_TRUE(Notices(MSG_SCRIPT_CONNECTED).empty()) << "posted, not yet dispatched";

    // 1026: the hook runs on the owner thread and the connection keeps the use of the notice.
    const uint32_t usesA = appA->GetUseCount();
    ASSERT_TRUE(PumpUntil([] { return Notices(MSG_SCRIPT_CONNECTED).size() == 2; }));
    std::set<RemoteApp*> connected;
    for (const Notice& n : Notices(MSG_SCRIPT_CONNECTED)) {
        EXPECT_TRUE(n.onOwnerThread);
        connected.insert(n.app);
    }
    EXPECT_EQ(connected, (std::set<RemoteApp*>{appA, appB}));
    EXPECT_EQ(appA->GetUseCount(), usesA) << "1026 releases nothing";

    // 1025: a peer's command waits for the owner thread's loop and runs there.
    const int calls = s_WhereCalls.load(); // earlier tests (or repeats) called it too
    std::atomic<int> answer{-1};
    std::thread caller([&, &b = b] {
        ScriptVal result = b.CallMember("Where");
        answer = result.IsBoolean() ? result.ToBoolean() : 2;
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(s_WhereCalls.load(), calls) << "nothing runs until the owner thread dispatches";
    ASSERT_TRUE(PumpUntil([&] { return answer.load() != -1; }));
    caller.join();
    EXPECT_EQ(answer.load(), 1);

    // 1027: once neither side holds anything the connections end, and each reports it.
    a = ScriptVal();
    b = ScriptVal();
    ASSERT_TRUE(PumpUntil([] { return Notices(MSG_SCRIPT_DISCONNECTED).size() == 2; }));
    std::set<RemoteApp*> ended;
    for (const Notice& n : Notices(MSG_SCRIPT_DISCONNECTED)) {
        EXPECT_TRUE(n.onOwnerThread);
        ended.insert(n.app);
    }
    EXPECT_EQ(ended, connected);
    EXPECT_TRUE(WaitFor([&] { return GetNumConnections() == connections; }));
    EXPECT_TRUE(Notices(MSG_SCRIPT_CONNECT_FAILED).empty());
}

TEST_F(ScriptLifecycleTest, RemovingTheScriptWindowSettlesTheCommandsStillQueued) {
    ASSERT_TRUE(CreateScriptWindow(nullptr));
    const int32_t connections = GetNumConnections();
    auto [a, b] = ConnectedPair();
    ASSERT_TRUE(AppOf(a) && AppOf(b));
    AppOf(b)->SetTimeOut(20);
    ASSERT_TRUE(PumpUntil([] { return Notices(MSG_SCRIPT_CONNECTED).size() == 2; }));
    PumpMsgs();

    // A peer's command waits in the window's queue when the window goes: it runs then, here,
    // and its caller gets the answer rather than waiting out its time-out.
    const int calls = s_WhereCalls.load();
    std::atomic<int> answer{-1};
    std::thread caller([&, &b = b] {
        ScriptVal result = b.CallMember("Where");
        answer = result.IsBoolean() ? result.ToBoolean() : 2;
    });
    ASSERT_TRUE(WaitFor([] {
        pollfd queued{GetMsgWakeFd(), POLLIN, 0};
        return poll(&queued, 1, 0) == 1;
    }));
    EXPECT_EQ(s_WhereCalls.load(), calls);
    auto start = std::chrono::steady_clock::now();
    DestroyScriptWindow();
    caller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(answer.load(), 1);

    // Without a window the connections end all the same, and give back the uses of their
    // notices.
    a = ScriptVal();
    b = ScriptVal();
    EXPECT_TRUE(WaitFor([&] { return GetNumConnections() == connections; }));
}

TEST_F(ScriptLifecycleTest, FailedAsyncConnectIsReportedWith1028) {
    ASSERT_TRUE(CreateScriptWindow(nullptr));
    // No server: the socket folder is empty and nothing listens on the port.
    ScriptVal value = AsyncScriptApp("Anyone", nullptr, ScriptVal(), "127.0.0.1", 1.0, true);
    RemoteApp* app = AppOf(value);
    ASSERT_NE(app, nullptr);
    app->Use();
    ASSERT_TRUE(PumpUntil([] { return !Notices(MSG_SCRIPT_CONNECT_FAILED).empty(); }));
    PumpMsgs();
    std::vector<Notice> failed = Notices(MSG_SCRIPT_CONNECT_FAILED);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].app, app);
    EXPECT_TRUE(failed[0].onOwnerThread);
    EXPECT_EQ(app->GetUseCount(), failed[0].useCount - 1) << "1028 gives back the use of the connect";
    EXPECT_TRUE(Notices(MSG_SCRIPT_CONNECTED).empty());
    EXPECT_FALSE(app->Connected());
    EXPECT_TRUE(value.CallMember("Where").IsNil());
    app->Recycle();
}

// A process that keeps trying to reach a server that is not there (a host starting up, a script
// polling for a peer) must not use up its descriptors.
TEST_F(ScriptLifecycleTest, FailedConnectsLeaveNothingBehind) {
    StartScripting(nullptr, ScriptVal()); // a named connect waits for active scripting
    auto openDescriptors = [] {
        int n = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            (void)entry;
            ++n;
        }
        return n;
    };
    ScriptApp(nullptr, nullptr, ScriptVal(), "127.0.0.1", 0.1); // first use sets up what lives on
    const int before = openDescriptors();
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(ScriptApp(nullptr, nullptr, ScriptVal(), "127.0.0.1", 0.1).IsNil()); // the server
        EXPECT_TRUE(ScriptApp("Anyone", nullptr, ScriptVal(), "127.0.0.1", 0.1).IsNil());
    }
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(ScriptLifecycleTest, AsyncScriptAppIsUsableOnceConnected) {
    StartScripting(nullptr, ScriptVal()); // bit 0 clear: only marks scripting active
    ASSERT_TRUE(CreateScriptWindow(nullptr));
    int host = Start({"orvelScriptTestHost", "serve", "HostB"});
    ASSERT_GT(host, 0);
    ASSERT_TRUE(WaitFor([] { return HostFound("HostB"); }));

    // Without connect: a value at once, of a connection that is not connected.
    ScriptVal later = AsyncScriptApp("HostB", nullptr, ScriptVal(), "127.0.0.1", 5.0, false);
    RemoteApp* app = AppOf(later);
    ASSERT_NE(app, nullptr);
    EXPECT_FALSE(app->Connected());
    EXPECT_TRUE(later.CallMember("Where").IsNil()) << "calls fail until connected";
    EXPECT_EQ(app->GetTimeOut(), 5.0);

    app->AsyncConnect();
    ASSERT_TRUE(PumpUntil([] { return !Notices(MSG_SCRIPT_CONNECTED).empty(); }));
    EXPECT_EQ(Notices(MSG_SCRIPT_CONNECTED)[0].app, app);
    EXPECT_TRUE(app->Connected());
    EXPECT_TRUE(later.CallMember("Where").ToBoolean(false)) << "runs on the host's owner thread";

    // With connect: the same without being asked.
    ScriptVal now = AsyncScriptApp("HostB", nullptr, ScriptVal(), "127.0.0.1", 5.0, true);
    ASSERT_TRUE(PumpUntil([] { return Notices(MSG_SCRIPT_CONNECTED).size() == 2; }));
    EXPECT_EQ(Notices(MSG_SCRIPT_CONNECTED)[1].app, AppOf(now));
    EXPECT_TRUE(now.CallMember("Where").ToBoolean(false));
    EXPECT_TRUE(Notices(MSG_SCRIPT_CONNECT_FAILED).empty());

    EXPECT_TRUE(now.CallMember("Quit").ToBoolean(false));
    EXPECT_EQ(Finish(host), 0);
    EXPECT_TRUE(PumpUntil([] { return Notices(MSG_SCRIPT_DISCONNECTED).size() == 2; }));
}

TEST_F(ScriptLifecycleTest, ConnectByNameFailsWhenTheHostRefusesTheSocket) {
    StartScripting(nullptr, ScriptVal()); // a named connect waits for active scripting
    ASSERT_TRUE(StartServerAndWait());
    // This process registers over a connection of its own and refuses the socket, as a host
    // does when the hand-over comes over a registration that it has replaced.
    ScriptVal registration = Server();
    ScriptVal info(SVT_Table);
    info.FindKey("Name") = "Refusing";
    info.FindKey("ProcessID") = static_cast<double>(getpid());
    info.FindKey("UUID") = "refusing-uuid";
    info.FindKey("SupportsNewConnect") = true;
    ASSERT_TRUE(registration.CallMember("AddHost", info).ToBoolean(false));
    ASSERT_TRUE(HostFound("Refusing"));

    EXPECT_TRUE(ScriptApp("Refusing", nullptr, ScriptVal(), "127.0.0.1", 5.0).IsNil())
        << "a connection that no one serves is no connection";
    EXPECT_TRUE(
        registration.CallMember("RemoveHost", ScriptVal(static_cast<double>(getpid()))).ToBoolean(false));
}

TEST_F(ScriptLifecycleTest, ScriptLoginCallsTheLoginOfANamedHost) {
    StartScripting(nullptr, ScriptVal()); // a named connect waits for active scripting
    int host = Start({"orvelScriptTestHost", "serve", "HostB"});
    ASSERT_GT(host, 0);
    ASSERT_TRUE(WaitFor([] { return HostFound("HostB"); }));

    struct {
        const char* host;
        const char* name;
        bool expected;
    } cases[] = {
        {"127.0.0.1", "HostB", true}, // a local connection is always logged in
        {"127.0.0.1", "NoSuchHost", false},
        {"127.0.0.1", "hostb", false}, // names match exactly
        {nullptr, "HostB", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScriptLogin(c.host, c.name, "me", "pw"), c.expected)
            << (c.host ? c.host : "(null)") << " " << c.name;

    ScriptVal peer = ScriptApp("HostB", nullptr, ScriptVal(), "127.0.0.1", 10.0);
    const bool quit = peer.CallMember("Quit").ToBoolean(false);
    EXPECT_TRUE(quit);
    if (!quit) kill(host, SIGKILL); // a host never told to quit would serve for ever
    EXPECT_EQ(Finish(host), 0);
    // The accepted login stays with the process for later connects to the host: the later tests
    // connect to loopback without it.
    RememberLogin("127.0.0.1", nullptr, nullptr);
}

// A start after a stop registers again, with a server of its own when the one of the first start
// has gone in between.
TEST_F(ScriptLifecycleTest, AStartAfterAStopRegistersWithANewServer) {
    s_Config.Flags = SCRIPTCONFIG_NETWORK;
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        ASSERT_TRUE(StartScripting(nullptr, ScriptVal())) << GetStartScriptingError();
        EXPECT_TRUE(HostFound("LifecycleTest"));
        // The server ends once its last connection has gone.
        RemoteObject* server = GetScriptServerConnection().ToRemoteObject();
        ASSERT_TRUE(server && server->GetApp());
        shutdown(server->GetApp()->GetSocket(), SHUT_RDWR);
        StopScripting();
        ASSERT_TRUE(WaitFor([&] { return !ServerRunning(); }));
    }
}

// The connection of this process registered under name, or null.
RemoteApp* AppNamed(const std::string& name) {
    std::scoped_lock lock(g_AppLock);
    // Not through the virtual call: a connection whose destructor has begun is still listed
    // until its base part unlinks it under this lock, and its members stay until then.
    for (RemoteApp* app = g_AppList; app; app = app->m_Next)
        if (name == app->RemoteApp::GetName()) return app;
    return nullptr;
}

// The hand-over methods take a socket only in the new form, with the socket itself attached,
// and only from this process's own script server; everything else is refused and adopts
// nothing.
TEST_F(ScriptLifecycleTest, HandOverMethodsRefuseWhatIsNotTheServersSocket) {
    s_Config.Flags = SCRIPTCONFIG_NETWORK;
    ASSERT_TRUE(StartScripting(nullptr, ScriptVal()));
    RemoteObject* server = GetScriptServerConnection().ToRemoteObject();
    ASSERT_TRUE(server && server->GetApp());
    auto [a, b] = ConnectedPair();
    enum Attach { kSocket, kPipe, kNothing };
    struct Case {
        const char* name;
        const char* method;
        ScriptVal block;
        Attach attach;
        bool overServer;
        bool adopted;
    };
    uint8_t bytes[373] = {};
    const Case cases[] = {
        {"new form", "__NewConnect", MemBlock{bytes, 16}, kSocket, true, true},
        {"15 bytes", "__NewConnect", MemBlock{bytes, 15}, kSocket, true, false},
        {"17 bytes", "__NewConnect", MemBlock{bytes, 17}, kSocket, true, false},
        {"no block", "__NewConnect", ScriptVal("0123456789abcdef"), kSocket, true, false},
        {"no socket attached", "__NewConnect", MemBlock{bytes, 16}, kNothing, true, false},
        {"a pipe attached", "__NewConnect", MemBlock{bytes, 16}, kPipe, true, false},
        {"not from the server", "__NewConnect", MemBlock{bytes, 16}, kSocket, false, false},
        {"old form", "__Connect", MemBlock{bytes, 372}, kSocket, true, false},
        {"old form, 371 bytes", "__Connect", MemBlock{bytes, 371}, kSocket, true, false},
        {"old form, 373 bytes", "__Connect", MemBlock{bytes, 373}, kSocket, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoteApp* over = c.overServer ? server->GetApp() : AppOf(b);
        ScriptArgs args;
        args.FindKey(0.0) = c.method;
        args.FindKey(1.0) = c.block;
        args.FindKey(2.0) = c.name;
        Packet* command = CreatePkt(PKT_Command, over, nullptr, &args);
        command->command = SST_CallMemberFunction;
        command->object = 1;
        int fds[2] = {-1, -1};
        if (c.attach == kSocket) {
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        } else if (c.attach == kPipe) {
            ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        }
        if (c.attach != kNothing) AttachPktDescriptor(command, fds[1]);
        over->ExecutePacket(command);
        FreePkt(command);
        RemoteApp* adopted = AppNamed(c.name);
        EXPECT_EQ(adopted != nullptr, c.adopted);
        if (fds[0] >= 0) {
            // A refused socket is closed at once; an adopted one lives on until its peer goes.
            pollfd p{fds[0], POLLIN, 0};
            EXPECT_EQ(poll(&p, 1, 0) == 1, !c.adopted);
            close(fds[0]);
        }
        if (adopted) {
            // Its notices come and go through the script window.
            EXPECT_TRUE(PumpUntil([&] { return AppNamed(c.name) == nullptr; }));
        }
    }
    // The registration ends with the test, so that the server may end.
    shutdown(server->GetApp()->GetSocket(), SHUT_RDWR);
}

// A peer on loopback that takes connections and never answers, reached over TCP: this process's
// connects go to its port, and loopback counts as another machine. The listening socket, or -1.
int ListenSilently() {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 8) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener >= 0) close(listener);
        return -1;
    }
    setenv("ORVELSCRIPT_PORT", std::to_string(ntohs(address.sin_port)).c_str(), 1);
    setenv("ORVELSCRIPT_LOOPBACK_IS_REMOTE", "1", 1);
    return listener;
}

// The connect lock: on by default and released before the network connect, so that connects of
// several threads overlap; held to the end of the connect when KESTRUN_EARLY_CONNECTLOCK is
// "false" (any letter case); not used at all when KESTRUN_CONNECTLOCK is "false".
TEST_F(ScriptLifecycleTest, ConnectLockSwitches) {
    StartScripting(nullptr, ScriptVal()); // a named connect waits for active scripting
    const int listener = ListenSilently();
    ASSERT_GE(listener, 0);
    struct {
        const char* lock;  // KESTRUN_CONNECTLOCK (null: unset)
        const char* early; // KESTRUN_EARLY_CONNECTLOCK (null: unset)
        bool overlap;
    } cases[] = {
        {nullptr, nullptr, true},  {"false", nullptr, true}, {nullptr, "false", false},
        {nullptr, "FALSE", false}, {"False", "false", true}, {"no", "False", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lock ? c.lock : "unset") + "/" + (c.early ? c.early : "unset"));
        c.lock ? setenv("KESTRUN_CONNECTLOCK", c.lock, 1) : unsetenv("KESTRUN_CONNECTLOCK");
        c.early ? setenv("KESTRUN_EARLY_CONNECTLOCK", c.early, 1) : unsetenv("KESTRUN_EARLY_CONNECTLOCK");
        std::vector<std::thread> callers;
        for (int i = 0; i < 2; ++i)
            callers.emplace_back([] { ScriptApp("Silent", nullptr, ScriptVal(), "127.0.0.1", 0.5); });
        int first = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        pollfd second{listener, POLLIN, 0};
        ASSERT_EQ(poll(&second, 1, 10000), 1);
        int next = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        // Was the first connect over when the second began? Its socket has been closed then.
        char buffer[4096];
        ssize_t n;
        while ((n = recv(first, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
        }
        EXPECT_EQ(n != 0, c.overlap);
        for (std::thread& t : callers)
            t.join();
        close(first);
        close(next);
    }
    unsetenv("KESTRUN_CONNECTLOCK");
    unsetenv("KESTRUN_EARLY_CONNECTLOCK");
    unsetenv("ORVELSCRIPT_LOOPBACK_IS_REMOTE");
    close(listener);
}

// A connect to a host with a remembered login logs in first. When the peer never answers the
// login, the connect gives up at its time-out and ends the connection itself: the peer may never
// close its end, and the connect must not wait for it.
TEST_F(ScriptLifecycleTest, AConnectWhoseLoginIsNeverAnsweredEndsWithoutThePeer) {
    StartScripting(nullptr, ScriptVal()); // a named connect waits for active scripting
    const int listener = ListenSilently();
    ASSERT_GE(listener, 0);
    RememberLogin("127.0.0.1", "me", "pw");
    std::atomic<int> connected{-1};
    std::thread caller(
        [&] { connected = ScriptApp("Silent", nullptr, ScriptVal(), "127.0.0.1", 0.5).IsNil() ? 0 : 1; });
    pollfd incoming{listener, POLLIN, 0};
    const int peer = poll(&incoming, 1, 10000) == 1 ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    EXPECT_GE(peer, 0) << "the connect never reached the peer";
    EXPECT_TRUE(WaitFor([&] { return connected.load() != -1; }, 20s))
        << "the connect still waits for the peer that never answered its login";
    if (peer >= 0) {
        // The peer reads the login, then the end of the stream although it still holds its end.
        char buffer[4096];
        ssize_t n;
        while ((n = recv(peer, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
        }
        EXPECT_EQ(n, 0) << "the connection was left open";
        close(peer); // lets a connect that still waits end, so that the test ends
    }
    caller.join();
    EXPECT_EQ(connected.load(), 0);
    RememberLogin("127.0.0.1", nullptr, nullptr);
    unsetenv("ORVELSCRIPT_LOOPBACK_IS_REMOTE");
    close(listener);
}

// With an exit delay of -1 the server never ends by itself, not even once its last connection
// has gone; with a delay it ends at its next idle moment once a connection has come and gone.
// That delay is long (a minute of idle cycles), so that a contact slowed down by a loaded
// machine cannot find the server already gone by its idle count.
TEST_F(ScriptLifecycleTest, ServerExitDelayOfMinusOneNeverEnds) {
    for (const char* delay : {"-1", "600"}) {
        SCOPED_TRACE(delay);
        setenv("ORVELSCRIPT_EXIT_DELAY", delay, 1);
        int server = Start({"orvelScript", "-s"});
        ASSERT_TRUE(WaitFor([] { return !Server().IsNil(); })); // one contact, then none
        if (std::string(delay) == "-1") {
            // Far more idle cycles than a delay would allow (each about 0.1 s).
            EXPECT_FALSE(WaitFor([&] { return WaitProcess(server, false) != ProcessState::Running; }, 2s));
            KillProcess(server);
        } else {
            EXPECT_TRUE(WaitFor([&] { return WaitProcess(server, false) != ProcessState::Running; }));
        }
    }
    setenv("ORVELSCRIPT_EXIT_DELAY", "20", 1);
}

TEST_F(ScriptLifecycleTest, DeferredStartRunsFromTheMessageLoop) {
    // Bit 0 with no name: one quick try of the (absent) server, no server program started.
    s_Config.Flags = SCRIPTCONFIG_NETWORK;
    s_Config.Name = nullptr;
    ScriptVal info(SVT_Table);
    info.FindKey("Priorities") = SVT_Table;
    info.FindKey("Priorities").FindKey("render") = 2;
    info.FindKey("ProcessID") = 1; // replaced
    const size_t loginsBefore = TestHostApp::Info().FindSymbol("__Login", SSF_METHOD) ? 1 : 0;

    DeferStartScripting(nullptr, info);
    EXPECT_NE(GetScriptWnd(), 0u) << "the window exists whatever the flags say";
    EXPECT_FALSE(g_ScriptingActive.load());
    EXPECT_EQ(g_HostInfo.FindKey("ProcessID").ToNumber(0), getpid());
    EXPECT_TRUE(g_HostInfo.FindKey("UUID") == GetAppUUID());
    EXPECT_TRUE(g_HostInfo.FindKey("SupportsNewConnect").ToBoolean(false));
    EXPECT_TRUE(g_HostInfo.FindKey("Name").IsNil());
    EXPECT_EQ(g_HostInfo.FindKey("Priorities").FindKey("render").ToNumber(0), 2);
    if (!loginsBefore) {
        EXPECT_EQ(TestHostApp::Info().FindSymbol("__Login", SSF_METHOD), nullptr);
    }

    ASSERT_TRUE(PumpUntil([] { return g_ScriptingActive.load(); }));
    EXPECT_NE(TestHostApp::Info().FindSymbol("__Login", SSF_METHOD), nullptr)
        << "the hidden methods are added";
    EXPECT_NE(TestHostApp::Info().FindSymbol("__NewConnect", SSF_METHOD), nullptr);

    // While active a deferred start does nothing: no message, the host info stays.
    ScriptVal other(SVT_Table);
    other.FindKey("Priorities") = 7;
    DeferStartScripting(nullptr, other);
    EXPECT_EQ(PumpMsgs(), 0);
    EXPECT_EQ(g_HostInfo.FindKey("Priorities").FindKey("render").ToNumber(0), 2);

    StopScripting();
    EXPECT_FALSE(g_ScriptingActive.load());
    EXPECT_EQ(GetScriptWnd(), 0u);
    // A start after a stop runs the whole start again.
    EXPECT_TRUE(StartScripting(nullptr, other));
    EXPECT_TRUE(g_ScriptingActive.load());
    EXPECT_NE(GetScriptWnd(), 0u);
    EXPECT_EQ(g_HostInfo.FindKey("Priorities").ToNumber(0), 7);
}

// The table slots that hold id, and the free slots, read under the table's lock.
int SlotsHolding(uint32_t id) {
    std::scoped_lock lock(*g_pThreadLock);
    int n = 0;
    for (uint32_t slot : g_AllThreads)
        n += slot == id;
    return n;
}

TEST_F(ScriptLifecycleTest, ThreadTableRecordsThreadsAndCountsThoseWithoutASlot) {
    ASSERT_NE(g_pThreadLock, nullptr);
    EXPECT_EQ(SlotsHolding(GetMsgThreadId()), 1) << "the loading thread is entered";
    const int32_t base = g_ThreadCount.load();
    const int free = SlotsHolding(0);
    ASSERT_GT(free, 0);

    // One thread more than there are free slots, all registered at once.
    const int threads = free + 1;
    std::vector<uint32_t> ids(threads, 0);
    std::atomic<int> registered{0};
    // The threads block until they may leave: a thousand threads polling would take the
    // processors from every other test running alongside.
    std::mutex leaveLock;
    std::condition_variable leaveSignal;
    bool leave = false;
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
        pool.emplace_back([&, i] {
            ids[i] = GetMsgThreadId();
            RegisterScriptThread();
            ++registered;
            {
                std::unique_lock lock(leaveLock);
                leaveSignal.wait(lock, [&] { return leave; });
            }
            UnregisterScriptThread();
        });
    }
    ASSERT_TRUE(WaitFor([&] { return registered.load() == threads; }, 60s));
    EXPECT_EQ(g_ThreadCount.load(), base + threads) << "every thread is counted";
    EXPECT_EQ(SlotsHolding(0), 0);
    int withSlot = 0;
    for (uint32_t id : ids)
        withSlot += SlotsHolding(id);
    EXPECT_EQ(withSlot, free) << "the thread that came last has no slot";

    {
        std::scoped_lock lock(leaveLock);
        leave = true;
    }
    leaveSignal.notify_all();
    for (std::thread& t : pool)
        t.join();
    EXPECT_EQ(g_ThreadCount.load(), base);
    EXPECT_EQ(SlotsHolding(0), free);
    EXPECT_EQ(SlotsHolding(GetMsgThreadId()), 1);
}

} // namespace

static ScriptSymbol s_Where(0, "Where", SSF_METHOD, &Where, TestHostApp::Info());
static ScriptSymbol s_RefuseSocket(0, "__NewConnect", SSF_METHOD | SSF_HIDDEN, &RefuseSocket,
                                   TestHostApp::Info());
