#pragma once
// A private script server for one test: its own socket folder, port, data folder and short idle
// exit, all through the environment that the server program and test hosts inherit.
#include "script/core/RemoteApp.h"
#include "script/core/RemoteLogin.h"
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptLifecycle.h"
#include "script/core/ScriptConnect.h"
#include "script/testing/FreePort.h"
#include "script/testing/TempFolder.h"
#include "script/testing/WaitFor.h"
#include "script/util/DataFolders.h"
#include "script/util/Spawn.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace servertest {

using namespace std::chrono_literals;

// Tests that log in need a password, not its protection against guessing: a key derived with
// few rounds keeps each login cheap (under the sanitizers the crypto library's allocations make
// the full work factor cost seconds per login).
constexpr int kTestPasswordIterations = 1000;
inline bool WriteTestAccess(bool openTcp, const char* password) {
    return WriteRemoteAccess(openTcp, password, kTestPasswordIterations);
}

// The local address (as the kernel's table writes it, "0100007F" for loopback) on which a TCP
// port listens; "" when nothing listens on it.
inline std::string ListeningAddress(int port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // header
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (state != "0A") continue; // LISTEN
        size_t colon = local.find(':');
        if (colon != std::string::npos && std::stoi(local.substr(colon + 1), nullptr, 16) == port)
            return local.substr(0, colon);
    }
    return "";
}

// Another local user for the tests: uid 65534, switched to with setpriv, which needs root (as CI
// runs). Empty when the machine allows one; otherwise why not, for the skip message.
inline std::string OtherUserMissing() {
    if (geteuid() != 0) return "no second uid: switching to uid 65534 needs root";
    if (access("/usr/bin/setpriv", X_OK) != 0) return "no second uid: /usr/bin/setpriv is missing";
    return "";
}
constexpr unsigned kOtherUid = 65534;

// A copy of one of our programs, with the libraries of the program folder beside it (the
// programs find them there), in a fresh folder that the other user may read and enter: the build
// folder may lie where that user cannot go (a home folder of mode 0700), and the program would
// then fail to start for that reason alone. Removed at the end.
class OtherUserProgram {
public:
    explicit OtherUserProgram(const char* name) {
        namespace fs = std::filesystem;
        const std::string folder = m_Folder.Path();
        if (folder.empty() || chmod(folder.c_str(), 0755) != 0) return;
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(ProgramFolderPath(), error)) {
            const std::string file = entry.path().filename().string();
            if (file.size() < 3 || file.compare(file.size() - 3, 3, ".so") != 0) continue;
            if (!fs::copy_file(entry.path(), folder + "/" + file, error)) return;
        }
        const std::string path = folder + "/" + name;
        if (error || !fs::copy_file(ProgramPath(name), path, error)) return;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
            chmod(entry.path().c_str(), 0755);
        m_Path = path;
    }
    // The copy's absolute path; empty when it could not be made.
    const std::string& Path() const { return m_Path; }

private:
    TempFolder m_Folder;
    std::string m_Path;
};

// Runs one of our programs as the other user (from a copy it can read, see OtherUserProgram) and
// waits for it; its exit code, or -1 when it could not be started.
inline int RunAsOtherUser(std::vector<std::string> argv) {
    OtherUserProgram program(argv[0].c_str());
    if (program.Path().empty()) return -1;
    argv[0] = program.Path();
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    int code = -1;
    SpawnOptions options;
    options.wait = true;
    options.exitCode = &code;
    SpawnProcess(argv, options);
    return code;
}

// Points the script server of this process and of the programs it starts at a private socket
// folder (which must be a private folder of this user), a free port and a short idle exit; and,
// when dataFolder is not empty, the user's data folder at dataFolder.
inline void UsePrivateServer(const std::string& socketFolder, const std::string& dataFolder = "") {
    setenv("ORVELSCRIPT_SOCKET_DIR", socketFolder.c_str(), 1);
    setenv("ORVELSCRIPT_PORT", std::to_string(FreePort()).c_str(), 1);
    setenv("ORVELSCRIPT_EXIT_DELAY", "20", 1);
    if (!dataFolder.empty()) setenv("PALLEX_ALLDATA_DIR", dataFolder.c_str(), 1);
}

// Scripting of a whole test program against a private script server, for a test environment:
// Prepare makes a temporary folder with a socket folder (mode 0700) and a data folder and points
// the server there (UsePrivateServer); Start (after Prepare, which it runs when not done yet)
// calls InitScripting(config), then `beforeStart` (making the host object, say), then
// StartScripting, which starts the server and registers this process when the configuration
// asks for it. End removes the folders once scripting has stopped.
class PrivateScripting {
public:
    void Prepare() {
        m_Folder = std::make_unique<TempFolder>();
        const std::string sockets = m_Folder->MakeFolder("sockets");
        chmod(sockets.c_str(), 0700);
        UsePrivateServer(sockets, m_Folder->MakeFolder("data"));
    }
    void Start(ScriptConfig& config, const std::function<void()>& beforeStart = nullptr) {
        if (!m_Folder) Prepare();
        InitScripting(config);
        if (beforeStart) beforeStart();
        StartScripting(nullptr, ScriptVal());
    }
    void End() { m_Folder.reset(); }

private:
    std::unique_ptr<TempFolder> m_Folder;
};

// A private script server for each test of the fixture.
class PrivateServer : public ::testing::Test {
public:
    void SetUp() override {
        m_Temp = std::make_unique<TempFolder>();
        ASSERT_FALSE(m_Temp->Path().empty());
        m_Folder = m_Temp->Path();
        m_Data = m_Folder + "/data";
        ASSERT_EQ(mkdir(m_Data.c_str(), 0700), 0);
        UsePrivateServer(m_Folder, m_Data);
    }
    void TearDown() override {
        // A test that failed half-way may leave a host serving: it would never end, and it holds
        // the test runner's output pipe, so that the whole run would wait for it.
        KillStarted();
        // Connections of this process that never logged in would keep the server until their
        // login time runs out: they end now.
        {
            std::scoped_lock lock(g_AppLock);
            for (RemoteApp* app = g_AppList; app; app = app->m_Next)
                if (int s = app->GetSocket(); s >= 0 && app->IsLoginRequired()) shutdown(s, SHUT_RDWR);
        }
        // The server ends by itself once idle; wait for it so that the folder can go.
        EXPECT_TRUE(WaitFor([&] { return !ServerRunning(); }));
        m_Temp.reset();
    }
    std::string SocketLock() const { return m_Folder + "/server-" + getenv("ORVELSCRIPT_PORT") + ".lock"; }
    bool ServerRunning() const {
        int fd = open(SocketLock().c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return false;
        bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
        close(fd);
        return held;
    }
    // Ends every program started here that still runs.
    static void KillStarted() {
        for (int pid : Started())
            if (WaitProcess(pid, false) == ProcessState::Running) KillProcess(pid);
        Started().clear();
    }
    static int Start(std::vector<std::string> argv) {
        argv[0] = ProgramPath(argv[0].c_str());
        int pid = SpawnProcess(argv);
        if (pid > 0) Started().push_back(pid);
        return pid;
    }
    // Starts a system tool (an absolute path) that runs one of our programs, as Start does.
    static int StartTool(std::vector<std::string> argv) {
        int pid = SpawnProcess(argv);
        if (pid > 0) Started().push_back(pid);
        return pid;
    }
    static int Finish(int pid) {
        int code = -1;
        WaitProcess(pid, true, &code);
        std::erase(Started(), pid);
        return code;
    }
    // Starts the script-server program and waits until it listens on its Unix socket and, when
    // the access settings open it, on its TCP port (opened right after), without contacting it.
    // A socket left by a server that has just ended does not count: only a socket bound after
    // the start (a new file) does.
    static bool StartServerAndWait() {
        const std::string path = GetScriptServerSocketPath();
        struct stat before {};
        const ino_t stale = !path.empty() && stat(path.c_str(), &before) == 0 ? before.st_ino : 0;
        StartServer();
        const bool tcp = RemoteTcpOpen();
        return WaitFor([&] {
            struct stat info {};
            const bool bound = !path.empty() && stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) &&
                               info.st_ino != stale;
            return bound && (!tcp || ListeningAddress(GetScriptServerPort()) != "");
        });
    }
    // A connection to the server itself over its Unix socket.
    static ScriptVal Server() { return ScriptApp(nullptr, nullptr, ScriptVal(), "127.0.0.1", 5.0); }
    static bool HostFound(const char* name) {
        return Server().CallMember("FindHost", ScriptVal(name)).IsTable();
    }
    // A plain TCP connection to the server's port on loopback, adopted; nil when refused.
    static ScriptVal ServerOverTcp() {
        int tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(GetScriptServerPort());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(tcp);
            return ScriptVal();
        }
        ScriptVal server = ScriptApp(tcp, "server", ScriptVal());
        if (RemoteObject* remote = server.ToRemoteObject()) remote->GetApp()->SetTimeOut(5);
        return server;
    }

    std::unique_ptr<TempFolder> m_Temp;
    std::string m_Folder;
    std::string m_Data;

private:
    // Children started and not yet waited for.
    static std::vector<int>& Started() {
        static std::vector<int> pids;
        return pids;
    }
};

} // namespace servertest
