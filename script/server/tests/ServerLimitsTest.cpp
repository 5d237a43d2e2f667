// What one peer can take of the script server: connections are capped per peer and in all, a
// thread that cannot be started refuses its connection without ending the server, running out of
// descriptors makes new connections wait without the server spinning, and a client that is still
// waiting to be accepted when the server ends is served.
#include "script/core/RemoteLogin.h"
#include "script/core/ScriptLifecycle.h"
#include "script/testing/PrivateServer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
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
// closed and the server goes on serving. The limit binds only a user other than root, and it
// counts every process and thread of that user on the machine: the server runs as a user that
// no other test runs as ("games", uid 5 on Debian), so that other tests' processes take none of
// its threads.
TEST_F(ServerLimitsTest, ARefusedThreadStartRefusesOnlyItsConnection) {
    if (std::string why = OtherUserMissing(); !why.empty()) GTEST_SKIP() << why;
    constexpr unsigned kLimitedUid = 5;
    passwd* limited = getpwuid(kLimitedUid);
    ASSERT_NE(limited, nullptr) << "no user of uid " << kLimitedUid;
    const std::string limitedName = limited->pw_name;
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
        ASSERT_EQ(chown(path.c_str(), kLimitedUid, limited->pw_gid), 0) << path;
    setenv("ORVELSCRIPT_SOCKET_DIR", folder.c_str(), 1);
    setenv("ORVELSCRIPT_MAX_PEER_CONNECTIONS", "1000", 1);
    setenv("ORVELSCRIPT_EXIT_DELAY", "-1", 1); // ended by the test
    OtherUserProgram program("orvelScript");
    ASSERT_FALSE(program.Path().empty());
    const std::string uid = "--reuid=" + std::to_string(kLimitedUid),
                      gid = "--regid=" + std::to_string(limited->pw_gid);
    int server = StartTool({"/usr/bin/setpriv", uid, gid, "--clear-groups", "/usr/bin/prlimit", "--nproc=6",
                            program.Path(), "-s"});
    setenv("ORVELSCRIPT_SOCKET_DIR", m_Folder.c_str(), 1);
    setenv("ORVELSCRIPT_EXIT_DELAY", "20", 1);
    ASSERT_GT(server, 0);
    ASSERT_TRUE(WaitFor([] { return ListeningAddress(GetScriptServerPort()) != ""; }));

    std::vector<int> held;
    for (int i = 0; i < 40; ++i)
        if (int s = RawTcp(); s >= 0) held.push_back(s);
    // A served connection stays open and silent; one whose thread could not start is closed by
    // the server. Wait for the first to end, then count all that have.
    int closed = 0;
    WaitFor([&] {
        closed = 0;
        for (int s : held) {
            char byte;
            if (recv(s, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0) ++closed;
        }
        return closed > 0;
    });
    EXPECT_GT(closed, 0) << "the limit was reached";
    EXPECT_EQ(WaitProcess(server, false), ProcessState::Running);
    for (int s : held)
        close(s);
    // Once the threads are back, a new connection is served.
    EXPECT_TRUE(WaitFor([&] { return !Served(RawTcp(), true, limitedName).IsNil(); }));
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

// Stops the main thread of the traced process pid at the entry of its next unlink of `path`;
// false when it ends first.
bool StopAtUnlinkOf(int pid, const std::string& path) {
    int status = 0;
    int signal = 0;
    for (;;) {
        if (ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(signal))) != 0)
            return false;
        if (waitpid(pid, &status, __WALL) != pid || !WIFSTOPPED(status)) return false;
        signal = 0;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            // A signal for the process goes on to it; our own interrupt does not.
            if (status >> 16 != PTRACE_EVENT_STOP) signal = WSTOPSIG(status);
            continue;
        }
        // The kernel's record of PTRACE_GET_SYSCALL_INFO (linux/ptrace.h clashes with sys/ptrace.h).
        struct {
            uint8_t op; // 1: the entry of a system call
            uint8_t pad[3];
            uint32_t arch;
            uint64_t instructionPointer, stackPointer;
            struct {
                uint64_t nr;
                uint64_t args[6];
            } entry;
        } info{};
        if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) <= 0 ||
            info.op != 1)
            continue;
        uint64_t at;
        if (info.entry.nr == SYS_unlink)
            at = info.entry.args[0];
        else if (info.entry.nr == SYS_unlinkat)
            at = info.entry.args[1];
        else
            continue;
        char name[256] = "";
        std::ifstream memory("/proc/" + std::to_string(pid) + "/mem", std::ios::binary);
        memory.seekg(static_cast<std::streamoff>(at));
        memory.read(name, sizeof name - 1);
        if (path == name) return true;
    }
}

// A client that connects after the server last looked, while it is about to end, waits in the
// listen backlog: it is accepted and served rather than reset. The server is held (traced) at the
// moment its socket's name goes, when it has decided to end.
TEST_F(ServerLimitsTest, AClientWaitingToBeAcceptedWhenTheServerEndsIsServed) {
    const std::string path = GetScriptServerSocketPath();
    const int pid = Start({"orvelScript", "-s"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitFor([&] {
        struct stat info {};
        return stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
    }));
    ASSERT_EQ(ptrace(PTRACE_SEIZE, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD)), 0)
        << strerror(errno);
    ASSERT_EQ(ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, __WALL), pid);
    const bool held = StopAtUnlinkOf(pid, path);
    EXPECT_TRUE(held) << "the server ended without taking its socket's name away";
    // The socket still has its name: the connect goes into the backlog of a server that has
    // decided to end.
    const int waiting = held ? RawUnix() : -1;
    if (held) ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
    ASSERT_GE(waiting, 0);
    ScriptVal server = Served(waiting, false);
    EXPECT_FALSE(server.IsNil()) << "the waiting client was reset";
    server = ScriptVal();
    EXPECT_EQ(Finish(pid), 0);
}

} // namespace
