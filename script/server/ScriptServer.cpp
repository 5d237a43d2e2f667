// The script server's logic: the host list and its methods, the listening sockets, the
// discovery answers and the idle end.
#include "script/server/ScriptServer.h"

#include "script/core/Lock.h"
#include "script/core/MemBlock.h"
#include "script/core/Packet.h"
#include "script/core/RemoteApp.h"
#include "script/core/RemoteLogin.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptConnect.h"
#include "script/core/ScriptLifecycle.h"
#include "script/core/ScriptObject.h"
#include "script/util/DataFolders.h"
#include "script/util/Spawn.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

DebugLog& Log() {
    return GetConnectionLog();
}

struct HostRecord {
    RemoteApp* connection = nullptr;
    ScriptVal hostObject;
    ScriptVal info;
    std::string name;
    bool hasName = false;
    ScriptVal uuid;
    uint32_t processID = 0;
    bool newConnect = false;
};

// A plain reference-counted script object of the server: the class "Object".
class ScriptServerObject : public ScriptObject {
public:
    ScriptServerObject() { _SetScriptInfo(this, s_Info); }
    void IncRef() override { ++m_Refs; }
    void DecRef() override {
        if (--m_Refs == 0) delete this;
    }
    SCRIPT_CLASS_INFO;

    static ScriptInfoT<ScriptServerObject> s_Info;

private:
    std::atomic<int> m_Refs{0};
};

// The server's application object, "ScriptServer" on top of "Object".
class ScriptServerApp : public ScriptServerObject {
public:
    ScriptServerApp() {
        Log().PrintF("ScriptServerApp construct\n");
        _SetScriptInfo(this, s_Info);
    }

    static ScriptInfoT<ScriptServerApp> s_Info;
    Lock m_Lock; // guards m_Hosts
    std::vector<std::unique_ptr<HostRecord>> m_Hosts;
};

ScriptServerApp* s_Server = nullptr;

// ---- Connection caps: the server serves at most so many connections at once on each of its
// two sockets, and so many of one peer (a TCP peer by its address, a local one by its process);
// the connection over a cap is closed at once. $ORVELSCRIPT_MAX_CONNECTIONS and
// $ORVELSCRIPT_MAX_PEER_CONNECTIONS change the caps (tests).

int EnvLimit(const char* name, int fallback) {
    const char* text = getenv(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    long value = strtol(text, &end, 10);
    return (*end == 0 && value > 0 && value < 1000000) ? static_cast<int>(value) : fallback;
}

struct ConnectionCaps {
    std::mutex mutex;
    std::map<std::string, int> perPeer;
    int total[2] = {0, 0}; // Unix socket, TCP port
    const int maxTotal = EnvLimit("ORVELSCRIPT_MAX_CONNECTIONS", 256);
    const int maxPeer = EnvLimit("ORVELSCRIPT_MAX_PEER_CONNECTIONS", 32);

    bool Take(const std::string& peer, int listener) {
        std::scoped_lock lock(mutex);
        int& count = perPeer[peer];
        if (total[listener] >= maxTotal || count >= maxPeer) {
            if (count == 0) perPeer.erase(peer);
            return false;
        }
        ++count;
        ++total[listener];
        return true;
    }
    void Give(const std::string& peer, int listener) {
        std::scoped_lock lock(mutex);
        --total[listener];
        auto found = perPeer.find(peer);
        if (found != perPeer.end() && --found->second <= 0) perPeer.erase(found);
    }
};

ConnectionCaps& Caps() {
    static auto* caps = new ConnectionCaps;
    return *caps;
}

std::string PeerOf(int s) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "?";
    char text[INET6_ADDRSTRLEN] = "?";
    if (address.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&address)->sin_addr, text, sizeof text);
        return text;
    }
    if (address.ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr, text, sizeof text);
        return text;
    }
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(s, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return "local ?";
    return "local " + std::to_string(credentials.pid);
}

// The server's side of every accepted connection.
class HostApp : public ConnectApp {
public:
    HostApp(std::string peer, int listener) : m_Peer(std::move(peer)), m_Listener(listener) {
        Log().PrintF("HostApp create\n");
        // A caller's socket may be passed on to a host: nothing past that request may be read.
        SetExactReads(true);
    }

protected:
    ~HostApp() override {
        GiveSlot();
        Log().PrintF("HostApp destroy\n");
    }
    void GiveSlot() {
        if (m_HoldsSlot.exchange(false)) Caps().Give(m_Peer, m_Listener);
    }
    void ConnectionEnded() override {
        GiveSlot();
        if (!s_Server) return;
        std::vector<std::unique_ptr<HostRecord>> gone;
        {
            std::scoped_lock lock(s_Server->m_Lock);
            auto& hosts = s_Server->m_Hosts;
            for (auto it = hosts.begin(); it != hosts.end();) {
                if ((*it)->connection == this) {
                    printf("Host '%s' Killed\n", (*it)->name.c_str());
                    gone.push_back(std::move(*it));
                    it = hosts.erase(it);
                } else {
                    ++it;
                }
            }
        }
        fflush(stdout);
    }

private:
    const std::string m_Peer;
    const int m_Listener;
    std::atomic<bool> m_HoldsSlot{true};
};

// Registering hosts and starting programs are for this user's own processes only: a Unix-socket
// peer of the same user. A TCP peer, even one that logged in, may only find and reach hosts.
bool FromOwnUser(ScriptArgs& args) {
    RemoteApp* app = args.GetApp();
    return app && IsSameUserUnixSocket(app->GetSocket());
}

const char* TextOr(const ScriptVal& value, const char* fallback) {
    return value.IsString() ? value.ToString() : fallback;
}

void PktTest(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    const bool answer = args.FindKeyConst(1.0).ToBoolean(false);
    ScriptArgs* deferred = args.DeferReply();
    if (!deferred) return;
    if (answer) deferred->SendReply();
    delete deferred; // never answered otherwise: the caller's wait ends by its time-out
}

void AddHost(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    auto* server = static_cast<ScriptServerApp*>(object);
    const ScriptVal& info = args.FindKeyConst(1.0);
    if (!info.IsTable() || !FromOwnUser(args)) {
        if (info.IsTable()) Log().PrintF("AddHost refused: not a local connection of this user\n");
        args.ReturnBoolean(false);
        return;
    }
    auto record = std::make_unique<HostRecord>();
    record->info = info;
    record->connection = args.GetApp();
    const ScriptVal& name = info.FindKeyConst("Name");
    record->hasName = name.IsString();
    if (record->hasName) record->name = name.ToString();
    record->uuid = info.FindKeyConst("UUID");
    record->processID = static_cast<uint32_t>(info.FindKeyConst("ProcessID").ToNumber(0));
    record->newConnect = info.FindKeyConst("SupportsNewConnect").ToBoolean(false);
    record->hostObject = args.GetApp()->FindRemoteObject(1);
    Log().PrintF("AddHost '%s' [%d] (App = %08lx, UUID = %s): \n", record->name.c_str(), record->processID,
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(record->connection)),
                 TextOr(record->uuid, "<nil>"));
    {
        std::scoped_lock lock(server->m_Lock);
        printf("Host '%s' [%d] Added\n", record->name.c_str(), record->processID);
        fflush(stdout);
        server->m_Hosts.push_back(std::move(record));
    }
    Log().PrintF("Added\n");
    args.ReturnBoolean(true);
}

bool Matches(const HostRecord& record, const char* name) {
    return record.hasName && record.name == name;
}

void FindHost(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    auto* server = static_cast<ScriptServerApp*>(object);
    const ScriptVal& name = args.FindKeyConst(1.0);
    if (!name.IsString()) {
        args.ReturnNil();
        return;
    }
    Log().PrintF("FindHost '%s': \n", name.ToString());
    std::scoped_lock lock(server->m_Lock);
    for (auto& record : server->m_Hosts) {
        if (Matches(*record, name.ToString()) && record->connection->Connected()) {
            Log().PrintF("Found [%d]\n", record->processID);
            args.Return(record->info);
            return;
        }
    }
    Log().PrintF("Not Found!\n");
    args.ReturnNil();
}

void RemoveHost(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    auto* server = static_cast<ScriptServerApp*>(object);
    const ScriptVal& id = args.FindKeyConst(1.0);
    if (!id.IsNumber() || !FromOwnUser(args)) {
        args.ReturnBoolean(false);
        return;
    }
    const auto processID = static_cast<uint32_t>(id.ToNumber(0));
    Log().PrintF("RemoveHost %d: \n", processID);
    std::unique_ptr<HostRecord> gone;
    {
        std::scoped_lock lock(server->m_Lock);
        for (auto it = server->m_Hosts.begin(); it != server->m_Hosts.end(); ++it) {
            if ((*it)->processID == processID) {
                gone = std::move(*it);
                server->m_Hosts.erase(it);
                break;
            }
        }
    }
    if (!gone) {
        Log().PrintF("Host not found!\n");
        args.ReturnBoolean(false);
        return;
    }
    printf("Host '%s' Removed\n", gone->name.c_str());
    fflush(stdout);
    Log().PrintF("Host '%s' removed\n", gone->name.c_str());
    args.ReturnBoolean(true);
}

void GetHostList(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    auto* server = static_cast<ScriptServerApp*>(object);
    Log().PrintF("GetHostList\n");
    ScriptVal list(SVT_Table);
    {
        std::scoped_lock lock(server->m_Lock);
        int n = 0;
        for (auto& record : server->m_Hosts)
            if (record->connection->Connected()) list.FindKey(static_cast<double>(++n)) = record->info;
    }
    args.Return(list);
}

// The program of a "StartHost" command line, only when it lies in the program folder.
std::vector<std::string> HostProgram(const char* commandLine) {
    std::vector<std::string> argv = ProgramArgv(commandLine);
    if (argv.empty()) return argv;
    const std::string folder = ProgramFolderPath();
    const std::string& program = argv[0];
    bool inside = program.compare(0, folder.size(), folder) == 0 &&
                  program.find("/../") == std::string::npos && program.find("/./") == std::string::npos;
    struct stat info {};
    if (!inside || stat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        access(program.c_str(), X_OK) != 0)
        return {};
    return argv;
}

void StartHost(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    auto* server = static_cast<ScriptServerApp*>(object);
    const ScriptVal& name = args.FindKeyConst(1.0);
    const ScriptVal& line = args.FindKeyConst(2.0);
    if (!name.IsString() || !line.IsString()) {
        args.ReturnBoolean(false);
        return;
    }
    Log().PrintF("StartHost '%s' ('%s'): \n", name.ToString(), line.ToString());
    {
        std::scoped_lock lock(server->m_Lock);
        for (auto& record : server->m_Hosts) {
            if (Matches(*record, name.ToString()) && record->connection->Connected()) {
                Log().PrintF("Host found.\n");
                args.ReturnBoolean(true);
                args.ReturnNumber(record->processID);
                return;
            }
        }
    }
    Log().PrintF("Host not found, running: \n");
    std::vector<std::string> argv =
        FromOwnUser(args) ? HostProgram(line.ToString()) : std::vector<std::string>();
    if (argv.empty()) {
        Log().PrintF("Failed! refused\n");
        args.ReturnBoolean(false);
        return;
    }
    SpawnOptions options;
    options.detached = true;
    options.inheritStdio = false;
    options.workingFolder = ProgramFolderPath();
    int pid = SpawnProcess(argv, options);
    if (pid <= 0) {
        Log().PrintF("Failed! err = %d\n", errno);
        args.ReturnBoolean(false);
        return;
    }
    Log().PrintF("Started %d.\n", pid);
    ReleaseProcess(pid);
    args.ReturnBoolean(true);
    args.ReturnNumber(pid);
}

struct HandOver {
    ScriptArgs* deferred;
    ScriptVal uuid;
    RemoteApp* caller; // a use is held
};

bool HandOverAnswered(void* user, RemoteApp* hostApp, Packet* reply, uint32_t) {
    auto* hand = static_cast<HandOver*>(user);
    // Only a host that answered true took the socket. One that refused it (false: the command
    // came over a connection that is not its registration any more, say) or answered with an
    // error leaves the caller with no one to talk to: the caller gets no UUID, so that its
    // connect fails instead of its calls.
    bool adopted = false;
    if (reply) {
        ScriptVal answer;
        ScriptVal::FromPacket(hostApp, reply, nullptr, &answer);
        if (answer.IsTable() || answer.IsArgs()) {
            const ScriptVal& result = answer.FindKey(-1.0);
            adopted = result.IsBoolean() && result.ToBoolean(false);
        }
    }
    if (adopted) {
        hand->deferred->Return(hand->uuid);
        Log().PrintF("done\n");
    } else if (reply) {
        Log().PrintF("refused by the host\n");
    }
    // Let go before answering: once the reply is out the caller talks to the host, and the
    // server must not read a packet of that talk. The server's descriptor closes as soon as the
    // reply has been written; the host holds the connection.
    hand->caller->Disconnect();
    hand->deferred->SendReply();
    // Called under the host connection's lock: the caller's end, which this use may be the last
    // of, takes g_AppLock, which comes first.
    if (hostApp)
        hostApp->RecycleAfterUnlock(hand->caller);
    else
        hand->caller->Recycle();
    delete hand->deferred;
    delete hand;
    FreePkt(reply);
    return true;
}

void ConnectHost(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    auto* server = static_cast<ScriptServerApp*>(object);
    const ScriptVal& target = args.FindKeyConst(1.0);
    if (!target.IsString()) return;
    const ScriptVal& targetUUID = args.FindKeyConst(2.0);
    const char* callerName = TextOr(args.FindKeyConst(3.0), "unknown");
    const char* callerUUID = TextOr(args.FindKeyConst(4.0), "unknown");
    const ScriptVal& key = args.FindKeyConst(5.0);
    Log().PrintF("Connect to Host '%s' (UUID: %s) from '%s' (UUID: %s): \n", target.ToString(),
                 TextOr(targetUUID, "any"), callerName, callerUUID);
    ScriptVal hostObject, uuid;
    uint32_t processID = 0;
    bool newConnect = false;
    {
        std::scoped_lock lock(server->m_Lock);
        HostRecord* chosen = nullptr;
        double best = 0;
        for (auto& record : server->m_Hosts) {
            if (!Matches(*record, target.ToString()) || !record->connection->Connected()) continue;
            if (targetUUID.IsString() && !(record->uuid == targetUUID)) continue;
            if (!key.IsString()) {
                chosen = record.get();
                break;
            }
            const ScriptVal& priorities = record->info.FindKeyConst("Priorities");
            if (!priorities.IsTable()) continue;
            const ScriptVal& rank = priorities.FindKeyConst(key.ToString());
            if (!rank.IsNumber()) continue;
            if (!chosen || rank.ToNumber() > best) {
                chosen = record.get();
                best = rank.ToNumber();
            }
        }
        if (chosen) {
            hostObject = chosen->hostObject;
            uuid = chosen->uuid;
            processID = chosen->processID;
            newConnect = chosen->newConnect;
        }
    }
    RemoteObject* host = hostObject.ToRemoteObject();
    RemoteApp* caller = args.GetApp();
    if (!host || !host->GetApp() || !caller) {
        Log().PrintF("not found!\n");
        return;
    }
    const int s = caller->GetSocket();
    Log().PrintF("found, passing socket %d to %d: \n", s, processID);

    ScriptArgs call;
    call.FindKey(0.0) = newConnect ? "__NewConnect" : "__Connect";
    uint8_t block[16] = {};
    const uint32_t self = static_cast<uint32_t>(getpid());
    const uint64_t handle = static_cast<uint64_t>(s);
    memcpy(block, &self, 4);
    memcpy(block + 8, &handle, 8);
    // No Windows protocol-information record exists here; hosts of the old form answer false.
    std::vector<uint8_t> old(372, 0);
    if (newConnect)
        call.FindKey(1.0) = MemBlock{block, 16};
    else
        call.FindKey(1.0) = MemBlock{old.data(), 372};
    call.FindKey(2.0) = args.FindKeyConst(3.0);
    call.FindKey(3.0) = args.FindKeyConst(4.0);
    // The caller's login here (every TCP peer has made one to get this far) counts at the host.
    call.FindKey(4.0) = !caller->IsLoginRequired();
    Log().PrintF(newConnect ? "Using NewConnect\n" : "Using old Connect\n");

    Packet* request = ScriptVal::ToPacket(host, SST_CallMemberFunction, nullptr, &call);
    if (!request) return;
    // The socket itself travels with the command (on the host's Unix connection).
    if (newConnect) AttachPktDescriptor(request, fcntl(s, F_DUPFD_CLOEXEC, 0));
    ScriptArgs* deferred = args.DeferReply();
    if (!deferred) {
        FreePkt(request);
        return;
    }
    // The caller's next packets are for the host. The host may answer, and the caller send,
    // before this connection's thread is back from running this command and reading on: it
    // stops reading now rather than when the hand-over has been answered.
    caller->StopReading();
    caller->Use();
    auto* hand = new HandOver{deferred, uuid, caller};
    if (host->GetApp()->DoPktAsync(request, &HandOverAnswered, hand) == 0)
        HandOverAnswered(hand, nullptr, nullptr, 0);
}

constexpr unsigned long kMethod = SSF_METHOD;

bool AllowRestricted(void*) {
    return false;
}
ScriptObject* GetHostObject(void*) {
    return s_Server;
}
ScriptConfig s_Config{1,       2,       nullptr, nullptr, &AllowRestricted, &GetHostObject,
                      nullptr, nullptr, nullptr, nullptr, nullptr};

// ---- Sockets

// The socket is bound under a name of its own and renamed into place once it listens: a client
// that finds the socket's name can connect, and is never refused by a server that has bound it
// but not yet begun to listen. The rename also replaces a socket left by a server that died (we
// hold the lock).
int ListenUnix(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return -1;
    // Shorter than the socket's own name ("server-<port>.sock"), so it fits where that does.
    const std::string fresh = path.substr(0, slash + 1) + ".b" + std::to_string(getpid());
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fresh.size() >= sizeof address.sun_path) {
        close(s);
        return -1;
    }
    memcpy(address.sun_path, fresh.c_str(), fresh.size() + 1);
    unlink(fresh.c_str()); // left by a process of this number that died while binding
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        chmod(fresh.c_str(), 0600) != 0 || listen(s, SOMAXCONN) != 0 ||
        rename(fresh.c_str(), path.c_str()) != 0) {
        const int error = errno;
        unlink(fresh.c_str());
        close(s);
        errno = error;
        return -1;
    }
    return s;
}

// On every address of the machine: only when the access settings open the port.
int BindInet(int type, uint16_t port) {
    int s = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (type == SOCK_STREAM && listen(s, SOMAXCONN) != 0)) {
        int error = errno;
        close(s);
        errno = error;
        return -1;
    }
    return s;
}

void AnswerPing(int s) {
    char buffer[1025] = {};
    sockaddr_in from{};
    socklen_t length = sizeof from;
    ssize_t n = recvfrom(s, buffer, 1024, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) {
        Log().PrintF("ping socket: Error %d\n", errno);
        return;
    }
    if (n < 4 || memcmp(buffer, "SPP:", 4) != 0) return;
    const char* name = buffer + 4; // zero-terminated: the buffer has one byte more than read
    bool answer = *name == 0;
    if (!answer) {
        std::scoped_lock lock(s_Server->m_Lock);
        for (auto& record : s_Server->m_Hosts)
            if (Matches(*record, name)) answer = true;
    }
    if (answer) sendto(s, "RSP:", 4, 0, reinterpret_cast<sockaddr*>(&from), length);
}

// A connection of the server takes four descriptors (its socket, two wakes and an epoll set);
// the process keeps more for itself: a hand-over's duplicate, a started host's pipes, files it
// opens, the sanitizer runtime's probes. A connection is accepted only while that many are still
// to be had, so that running low makes new connections wait in the backlog instead of leaving
// the process without a descriptor for anything else.
constexpr int kSpareDescriptors = 8;

bool DescriptorsToSpare(int probe) {
    int taken[kSpareDescriptors];
    int count = 0;
    while (count < kSpareDescriptors && (taken[count] = fcntl(probe, F_DUPFD_CLOEXEC, 0)) >= 0)
        ++count;
    for (int i = 0; i < count; ++i)
        close(taken[i]);
    return count == kSpareDescriptors;
}

// Set while connections are refused for a cap, so that a flood logs one line.
bool s_Refusing = false;

void Adopt(int s, int listener) {
    std::string peer = PeerOf(s);
    if (!Caps().Take(peer, listener)) {
        if (!s_Refusing) Log().PrintF("connection from %s refused: too many connections\n", peer.c_str());
        s_Refusing = true;
        close(s);
        return;
    }
    s_Refusing = false;
    Log().PrintF("Incoming connection\n");
    (new HostApp(std::move(peer), listener))->Adopt(s, nullptr, ScriptVal());
}

// Accepts and serves every connection that waits on the listener (index as Adopt's); how many.
int AcceptWaiting(int listener, int index) {
    int accepted = 0;
    for (pollfd ready{listener, POLLIN, 0}; listener >= 0 && poll(&ready, 1, 0) == 1; ready.revents = 0) {
        const int s = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (s < 0) break;
        Adopt(s, index);
        ++accepted;
    }
    return accepted;
}

} // namespace

ScriptInfoT<ScriptServerObject> ScriptServerObject::s_Info(1, "Object", "", "");
ScriptInfoT<ScriptServerApp> ScriptServerApp::s_Info(1, "ScriptServer", "", "");
static ScriptSymbol s_PktTest(0, "PktTest", kMethod | SSF_HIDDEN, &PktTest, ScriptServerApp::s_Info);
static ScriptSymbol s_AddHost(0, "AddHost", kMethod, &AddHost, ScriptServerApp::s_Info);
static ScriptSymbol s_FindHost(0, "FindHost", kMethod, &FindHost, ScriptServerApp::s_Info);
static ScriptSymbol s_RemoveHost(0, "RemoveHost", kMethod, &RemoveHost, ScriptServerApp::s_Info);
static ScriptSymbol s_GetHostList(0, "GetHostList", kMethod, &GetHostList, ScriptServerApp::s_Info);
static ScriptSymbol s_StartHost(0, "StartHost", kMethod, &StartHost, ScriptServerApp::s_Info);
static ScriptSymbol s_ConnectHost(0, "ConnectHost", kMethod, &ConnectHost, ScriptServerApp::s_Info);
static ScriptSymbol s_Login(0, "__Login", kMethod | SSF_HIDDEN, &RemoteLoginMethod, ScriptServerApp::s_Info);

int ScriptServerMain(const char*, void* instance) {
    Log().PrintF("ScriptServerMain\n");
    InitScripting(s_Config);
    s_Server = new ScriptServerApp();
    s_Server->IncRef();
    StartScripting(instance, ScriptVal());
    Log().PrintF("ScriptServerApp::Main() enter\n");
    const int pid = getpid();
    int result = 1;

    // One server per user and port: the lock decides, and is held for the server's life.
    const std::string folder = GetScriptSocketFolder();
    const std::string path = GetScriptServerSocketPath();
    int lockFd = -1;
    if (!folder.empty() && !path.empty()) {
        std::string lockPath = path.substr(0, path.size() - 5) + ".lock";
        lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    if (lockFd < 0 || flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        const bool running = lockFd >= 0 && errno == EWOULDBLOCK;
        Log().PrintF(running ? "server already running\n" : "no socket folder: Error %d\n", errno);
        printf(running ? "orvelScript Server [%d] already running\n"
                       : "orvelScript Server [%d] has no socket folder\n",
               pid);
        fflush(stdout);
        if (lockFd >= 0) close(lockFd);
    } else {
        int local = ListenUnix(path);
        if (local < 0) {
            Log().PrintF("failed to bind socket: Error %d\n", errno);
            printf("orvelScript Server [%d] failed to bind socket: Error %d\n", pid, errno);
        } else {
            const uint16_t port = GetScriptServerPort();
            // The TCP port (and the discovery answers on it) stays closed unless the access
            // settings open it with a password; every TCP peer must then log in first.
            int tcp = -1, ping = -1;
            if (RemoteTcpOpen()) {
                tcp = BindInet(SOCK_STREAM, port);
                if (tcp < 0) {
                    // Most likely another user's server: this user's processes still meet on the socket.
                    Log().PrintF("failed to bind socket: Error %d (serving the local socket only)\n", errno);
                    printf("orvelScript Server [%d] TCP port %d taken: serving the local socket only\n", pid,
                           port);
                } else {
                    Log().PrintF("TCP port %d open (login required)\n", port);
                    printf("orvelScript Server [%d] TCP port %d open (login required)\n", pid, port);
                    ping = BindInet(SOCK_DGRAM, port);
                    if (ping < 0) Log().PrintF("failed to bind pingsocket: Error %d\n", errno);
                }
            }
            Log().PrintF("Script Server Started\n");
            printf("orvelScript Server [%d] Started\n", pid);
            fflush(stdout);

            int idle = 0;
            bool done = false;
            int last = 0;
            // Out of descriptors, a waiting connection keeps the listener readable: the listeners
            // then rest a while (the connections there are go on being served), and it is logged
            // once until an accept succeeds again.
            bool starved = false;
            auto restUntil = std::chrono::steady_clock::now();
            for (;;) {
                const bool resting = std::chrono::steady_clock::now() < restUntil;
                pollfd fds[3] = {
                    {resting ? -1 : local, POLLIN, 0}, {resting ? -1 : tcp, POLLIN, 0}, {ping, POLLIN, 0}};
                last = poll(fds, 3, 106);
                if (last < 0 && errno != EINTR) {
                    Log().PrintF("select: Error %d\n", errno);
                    break;
                }
                for (int i = 0; i < 2 && last > 0; ++i) {
                    if (!(fds[i].revents & POLLIN)) continue;
                    const bool spare = DescriptorsToSpare(fds[i].fd);
                    int s = spare ? accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC) : -1;
                    if (!spare) errno = EMFILE;
                    if (s < 0 &&
                        (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)) {
                        if (!starved) {
                            Log().PrintF("accept: Error %d: out of descriptors, new connections wait\n",
                                         errno);
                            printf("orvelScript Server [%d] out of descriptors: new connections wait\n", pid);
                            fflush(stdout);
                        }
                        starved = true;
                        restUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
                    } else if (s < 0) {
                        Log().PrintF("accepted invalid socket: Error %d\n", errno);
                    } else {
                        if (starved) Log().PrintF("accepting again\n");
                        starved = false;
                        Adopt(s, i);
                    }
                }
                if (last > 0 && (fds[2].revents & POLLIN)) AnswerPing(ping);
                if (last == 0) {
                    if (GetNumConnections() != 0) {
                        idle = 0;
                    } else {
                        Log().PrintF("No connections yet, count: %d\n", idle);
                        ++idle;
                        if (g_ScriptServerExitDelay != -1 &&
                            (idle >= g_ScriptServerExitDelay || GetConnectionSeen()))
                            done = true;
                    }
                }
                PumpMsgs();
                if (done) {
                    // Clients that connected since the last look wait in the backlog, and closing
                    // the socket would reset them. Once the name is gone no new client finds the
                    // socket, so the backlog can be emptied for good.
                    unlink(path.c_str());
                    const int waiting = AcceptWaiting(local, 0) + AcceptWaiting(tcp, 1);
                    if (waiting == 0) break;
                    Log().PrintF("%d connections waited at the end: serving on\n", waiting);
                    close(local);
                    local = ListenUnix(path);
                    if (local < 0) Log().PrintF("failed to bind socket again: Error %d\n", errno);
                    done = false;
                    idle = 0;
                }
            }
            if (ping >= 0) close(ping);
            if (tcp >= 0) close(tcp);
            close(local);
            Log().PrintF("Script Server Terminated: done: %d, err: %d\n", done ? 1 : 0, last);
            printf("orvelScript Server [%d] Terminated\n", pid);
            fflush(stdout);
            result = done ? 0 : 1;
        }
        close(lockFd);
    }
    Log().PrintF("ScriptServerApp::Main() exit\n");
    CleanupScripting();
    ScriptServerApp* server = s_Server;
    server->DecRef();
    return result;
}
