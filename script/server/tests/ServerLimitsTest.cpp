// What one peer can take of the script server: connections are capped per peer and in all, a
// thread that cannot be started refuses its connection without ending the server, and running
// out of descriptors makes new connections wait without the server spinning.
#include "script/core/RemoteLogin.h"
#include "script/core/ScriptLifecycle.h"
#include "script/testing/PrivateServer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pwd.h>
#include <sstream>
#include <sys/un.h>

namespace {

using namespace servertest;

class ServerLimitsTest : public PrivateServer {
public:
    void TearDown() override {
        unsetenv("ORVELSCRIPT_MAX_CONNECTIONS");
        unsetenv("ORVELSCRIPT_MAX_PEER_CONNECTIONS");
        PrivateServer::TearDown();
    }
};

int RawUnix() {
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", GetScriptServerSocketPath().c_str());
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(s);
        return -1;
    }
    return s;
}

int RawTcp() {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(GetScriptServerPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// A connection to the server that answers: its application object, nil when the server closed it.
ScriptVal Served(int s, bool tcp, const std::string& user = LocalUserName()) {
    ScriptVal server = ScriptApp(s, "server", ScriptVal());
    RemoteObject* remote = server.ToRemoteObject();
    if (!remote) return ScriptVal();
    remote->GetApp()->SetTimeOut(5);
    const bool answers =
        tcp ? server.CallMember("__Login", ScriptVal(user.c_str()), ScriptVal("pw")).ToBoolean(false)
            : server.CallMember("GetHostList").IsTable();
    return answers ? server : ScriptVal();
}

// The processor time (seconds) a process has used.
double CpuSeconds(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t end = text.rfind(')');
    if (end == std::string::npos) return -1;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) user = std::stoull(field);
        if (i == 15) system = std::stoull(field);
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

int OpenDescriptors(int pid) {
    std::error_code error;
    std::filesystem::directory_iterator entries("/proc/" + std::to_string(pid) + "/fd", error);
    return error ? -1 : static_cast<int>(std::distance(entries, std::filesystem::directory_iterator()));
}

TEST_F(ServerLimitsTest, ConnectionsAreCappedPerPeerAndInAll) {
    ASSERT_TRUE(servertest::WriteTestAccess(true, "pw"));
    struct {
        const char* total;
        const char* perPeer;
    } caps[] = {{"2", "10"}, {"10", "2"}};
    for (const auto& cap : caps) {
        SCOPED_TRACE(std::string("total ") + cap.total + ", per peer " + cap.perPeer);
        setenv("ORVELSCRIPT_MAX_CONNECTIONS", cap.total, 1);
        setenv("ORVELSCRIPT_MAX_PEER_CONNECTIONS", cap.perPeer, 1);
        ASSERT_TRUE(StartServerAndWait());
        ScriptVal first = Served(RawUnix(), false), second = Served(RawUnix(), false);
        EXPECT_FALSE(first.IsNil());
        EXPECT_FALSE(second.IsNil());
        EXPECT_TRUE(Served(RawUnix(), false).IsNil()) << "the third is refused";
        // The TCP port is counted on its own and is another peer.
        ScriptVal overTcp = Served(RawTcp(), true);
        EXPECT_FALSE(overTcp.IsNil());
        // A connection that ends gives its place back.
        RemoteApp* app = first.ToRemoteObject()->GetApp();
        app->Use();
        first = ScriptVal();
        shutdown(app->GetSocket(), SHUT_RDWR);
        EXPECT_TRUE(WaitFor([&] { return !app->Connected(); }));
        app->Recycle();
        EXPECT_TRUE(WaitFor([] { return !Served(RawUnix(), false).IsNil(); }));
        second = overTcp = ScriptVal();
        ASSERT_TRUE(WaitFor([&] { return !ServerRunning(); }));
    }
}

// Under a process limit the connection threads cannot all start: the connections over it are
// closed and the server goes on serving. The limit binds only a user other than root.
TEST_F(ServerLimitsTest, ARefusedThreadStartRefusesOnlyItsConnection) {
    if (std::string why = OtherUserMissing(); !why.empty()) GTEST_SKIP() << why;
    // The server runs as the other user, in folders of its own.
    const std::string folder = m_Folder + "/other", data = m_Folder + "/otherdata";
    ASSERT_EQ(chmod(m_Folder.c_str(), 0711), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(data.c_str(), 0700), 0);
    setenv("PALLEX_ALLDATA_DIR", data.c_str(), 1);
    ASSERT_TRUE(servertest::WriteTestAccess(true, "pw"));
    const std::string settings = RemoteAccessPath();
    const std::string profile = settings.substr(0, settings.rfind('/')); // <data>/profiles/default
    for (const std::string& path : {folder, data, profile.substr(0, profile.rfind('/')), profile, settings})
        ASSERT_EQ(chown(path.c_str(), kOtherUid, kOtherUid), 0) << path;
    setenv("ORVELSCRIPT_SOCKET_DIR", folder.c_str(), 1);
    setenv("ORVELSCRIPT_MAX_PEER_CONNECTIONS", "1000", 1);
    setenv("ORVELSCRIPT_EXIT_DELAY", "-1", 1); // ended by the test
    OtherUserProgram program("orvelScript");
    ASSERT_FALSE(program.Path().empty());
    int server = StartTool({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                            "/usr/bin/prlimit", "--nproc=6", program.Path(), "-s"});
    setenv("ORVELSCRIPT_SOCKET_DIR", m_Folder.c_str(), 1);
    setenv("ORVELSCRIPT_EXIT_DELAY", "20", 1);
    ASSERT_GT(server, 0);
    ASSERT_TRUE(WaitFor([] { return ListeningAddress(GetScriptServerPort()) != ""; }));

    std::vector<int> held;
    for (int i = 0; i < 40; ++i)
        if (int s = RawTcp(); s >= 0) held.push_back(s);
    int closed = 0;
    for (int s : held) {
        pollfd p{s, POLLIN, 0};
        char byte;
        if (poll(&p, 1, closed ? 0 : 5000) == 1 && recv(s, &byte, 1, MSG_DONTWAIT) == 0) ++closed;
    }
    EXPECT_GT(closed, 0) << "the limit was reached";
    EXPECT_EQ(WaitProcess(server, false), ProcessState::Running);
    for (int s : held)
        close(s);
    // Once the threads are back, a new connection is served.
    passwd* other = getpwuid(kOtherUid);
    ASSERT_NE(other, nullptr);
    const std::string otherName = other->pw_name;
    EXPECT_TRUE(WaitFor([&] { return !Served(RawTcp(), true, otherName).IsNil(); }));
    EXPECT_EQ(WaitProcess(server, false), ProcessState::Running);
    KillProcess(server);
    ASSERT_EQ(chmod(m_Folder.c_str(), 0700), 0);
}

// Out of descriptors, the server neither spins nor stops serving the connections it has, and
// takes new ones again once descriptors are free.
TEST_F(ServerLimitsTest, OutOfDescriptorsTheServerWaitsWithoutSpinning) {
    setenv("ORVELSCRIPT_MAX_PEER_CONNECTIONS", "1000", 1);
    int server = StartTool({"/usr/bin/prlimit", "--nofile=40", ProgramPath("orvelScript"), "-s"});
    ASSERT_GT(server, 0);
    ScriptVal kept;
    ASSERT_TRUE(WaitFor([&] {
        kept = Served(RawUnix(), false);
        return !kept.IsNil();
    }));

    std::vector<int> waiting;
    for (int i = 0; i < 60; ++i)
        if (int s = RawUnix(); s >= 0) waiting.push_back(s);
    ASSERT_GE(waiting.size(), 30u);
    // Some are still waiting to be accepted: a new connection gets no answer.
    EXPECT_TRUE(Served(RawUnix(), false).IsNil());
    // It stops taking connections while it still has descriptors for everything else.
    const int open = OpenDescriptors(server);
    EXPECT_GT(open, 20);
    EXPECT_LE(open, 40 - 4);
    const double before = CpuSeconds(server);
    std::this_thread::sleep_for(1s); // the window in which a spinning loop would burn the processor
    const double used = CpuSeconds(server) - before;
    EXPECT_LT(used, 0.25) << "the accept loop spins";
    EXPECT_TRUE(kept.CallMember("GetHostList").IsTable()) << "the connection it has is served";

    for (int s : waiting)
        close(s);
    EXPECT_TRUE(WaitFor([] { return !Served(RawUnix(), false).IsNil(); }));
    kept = ScriptVal();
}

} // namespace
