// RemoteApp: construction and lifetime, connecting and adopting sockets, the connection thread
// with its socket input and output, notifications to the owner thread and the address helpers.
// Requests and dispatch are in Requests.cpp, the reference tables in RemoteObject.cpp, the
// execution of peer commands in ExecutePacket.cpp, the connection log in ConnectionLog.cpp, the
// script server's socket in ServerSocket.cpp, peer credentials in PeerCredentials.cpp.
#include "script/core/RemoteApp.h"

#include "script/core/Packet.h"
#include "script/core/RemoteLogin.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptCall.h"
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptLifecycle.h"
#include "script/core/ScriptObject.h"
#include "script/util/NetAddress.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

RemoteApp* g_AppList = nullptr;
Lock g_AppLock;
uint32_t RemoteApp::s_NextAppID = 1;
uint32_t RemoteApp::s_NextLocalID = 2;
Lock RemoteApp::s_LocalLock;

// The sum of every connection's m_QueuedBytes.
std::atomic<uint64_t> RemoteApp::s_TotalQueuedBytes{0};

namespace {

std::atomic<int32_t> s_LiveConnections{0};
std::atomic<bool> s_ConnectionSeen{false};
std::atomic<uint32_t> s_MaxPacketSize{256u << 20};
std::atomic<bool> s_AcceptRemoteCode{false};
std::atomic<uint64_t> s_MaxQueuedBytes{64ull << 20};
std::atomic<uint64_t> s_MaxTotalQueuedBytes{256ull << 20};
std::atomic<uint32_t> s_StallTimeoutMs{30000};

void CopyBounded(char (&field)[128], const char* text) {
    snprintf(field, sizeof field, "%s", text ? text : "");
}

// ---- Script window messages of connections (owner thread)

MsgResult ConnectionMessage(MsgHandle, uint32_t message, MsgWParam wParam, MsgLParam lParam, void*) {
    auto* app = reinterpret_cast<RemoteApp*>(wParam);
    if (!app) return 0;
    ScriptConfig* config = g_ScriptConfig;
    void* user = config ? config->UserData : nullptr;
    switch (message) {
    case MSG_SCRIPT_PACKET: {
        auto* packet = reinterpret_cast<Packet*>(lParam);
        app->OwnerTookPacket();
        app->ExecutePacket(packet);
        FreePkt(packet);
        app->Recycle();
        break;
    }
    case MSG_SCRIPT_CONNECTED:
        // The use taken with this message is given back with the disconnected one.
        if (config && config->OnConnect) config->OnConnect(user, app);
        break;
    case MSG_SCRIPT_DISCONNECTED:
        if (config && config->OnDisconnect) config->OnDisconnect(user, app);
        app->Recycle();
        break;
    case MSG_SCRIPT_CONNECT_FAILED:
        if (config && config->OnConnectFailed) config->OnConnectFailed(user, app);
        app->Recycle();
        break;
    default:
        break;
    }
    return 0;
}

// A connection message that the script window did not live to run (scripting stopped). A
// command is run here, as a process without a script window runs it, so that its peer gets the
// answer and a release its count; a notice only gives back the use it came with, except the
// connected one, whose use the end of the connection gives back.
void ConnectionMessageDropped(const MsgInfo& message, void*) {
    auto* app = reinterpret_cast<RemoteApp*>(message.wParam);
    if (!app) return;
    switch (message.message) {
    case MSG_SCRIPT_PACKET: {
        auto* packet = reinterpret_cast<Packet*>(message.lParam);
        app->OwnerTookPacket();
        app->ExecutePacket(packet);
        FreePkt(packet);
        app->Recycle();
        break;
    }
    case MSG_SCRIPT_DISCONNECTED:
    case MSG_SCRIPT_CONNECT_FAILED:
        app->Recycle();
        break;
    default:
        break;
    }
}

bool SendReplyPacket(RemoteApp* app, uint32_t serial, const ScriptVal& returns) {
    Packet* packet = CreateReply(serial, app, nullptr, &returns);
    if (!packet) return false;
    app->SendPkt(packet);
    return true;
}

ScriptVal SendRemoteCommand(RemoteObject* object, uint32_t command, ScriptArgs& args) {
    return object->DoCommand(static_cast<int>(command), args);
}

// The connection layer plugs itself into values, args and the script window at library load.
struct InstallHooks {
    InstallHooks() {
        SetScriptReplySender(&SendReplyPacket);
        SetScriptRemoteCommander(&SendRemoteCommand);
        SetScriptWndConnectionHandler(&ConnectionMessage);
        SetScriptWndDropHandler(&ConnectionMessageDropped);
    }
} s_InstallHooks;

void WakeFd(int fd) {
    uint64_t one = 1;
    if (fd >= 0) (void)!write(fd, &one, sizeof one);
}

} // namespace

// ---- Process-wide -----------------------------------------------------------------------------

uint32_t GetTickCount() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int32_t GetNumConnections() {
    return s_LiveConnections.load();
}
bool GetConnectionSeen() {
    return s_ConnectionSeen.load();
}

void RegisterRemoteApp(RemoteApp* app) {
    if (!app) return;
    std::scoped_lock lock(g_AppLock);
    app->m_Next = g_AppList;
    g_AppList = app;
}

void RemoteApp::SetMaxPacketSize(uint32_t bytes) {
    s_MaxPacketSize = bytes < kPacketHeaderSize ? kPacketHeaderSize : bytes;
}
uint32_t RemoteApp::GetMaxPacketSize() {
    return s_MaxPacketSize.load();
}
void RemoteApp::SetMaxQueuedBytes(uint64_t bytes) {
    s_MaxQueuedBytes = bytes;
}
void RemoteApp::SetStallTimeout(double seconds) {
    s_StallTimeoutMs = seconds <= 0 ? 1 : static_cast<uint32_t>(seconds * 1000);
}
uint64_t RemoteApp::GetMaxQueuedBytes() {
    return s_MaxQueuedBytes.load();
}
void RemoteApp::SetMaxTotalQueuedBytes(uint64_t bytes) {
    s_MaxTotalQueuedBytes = bytes;
}
uint64_t RemoteApp::GetMaxTotalQueuedBytes() {
    return s_MaxTotalQueuedBytes.load();
}
uint64_t RemoteApp::GetTotalQueuedBytes() {
    return s_TotalQueuedBytes.load();
}
void RemoteApp::SetAcceptRemoteCode(bool accept) {
    s_AcceptRemoteCode = accept;
}

// ---- Construction and lifetime ----------------------------------------------------------------

RemoteApp::RemoteApp(int s) {
    {
        std::scoped_lock lock(g_AppLock);
        m_ID = s_NextAppID++;
    }
    m_Data = SVT_Table;
    m_WakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ScriptConfig* config = g_ScriptConfig;
    ScriptObject* host = config && config->GetHostObject ? config->GetHostObject(config->UserData) : nullptr;
    InitTables(host);
    if (s != kNoSocket) {
        // The connection thread may end at once (the peer is already gone) and give back every
        // use it and the host slot hold. The use taken here is the creator's, who gives it back
        // with Recycle: no moment is left in which the object holds no use but is still handed
        // on.
        m_UseCount.fetch_add(1, std::memory_order_relaxed);
        _Connect(s);
        NotifyConnected();
    }
}

RemoteApp::~RemoteApp() {
    {
        std::scoped_lock lock(g_AppLock);
        for (RemoteApp** link = &g_AppList; *link; link = &(*link)->m_Next) {
            if (*link == this) {
                *link = m_Next;
                break;
            }
        }
    }
    if (Connected()) _Disconnect();
    JoinThread();
    WakeWaiters(); // uses of other connections still to give back
    std::scoped_lock lock(m_Lock);
    DropSendQueue();
    for (Packet* p : m_Replies)
        FreePkt(p);
    m_Replies.clear();
    FreePkt(m_InPacket);
    FreePkt(m_OutPacket);
    while (m_Waiters)
        m_Waiters = DeleteWaiter(m_Waiters);
    for (auto& received : m_InFds)
        close(received.first);
    free(m_InBuf);
    if (m_OutFd >= 0) close(m_OutFd);
    if (m_WakeFd >= 0) close(m_WakeFd);
    if (m_EpollFd >= 0) close(m_EpollFd);
    if (m_ReaderWakeFd >= 0) close(m_ReaderWakeFd);
    if (m_ReaderEpollFd >= 0) close(m_ReaderEpollFd);
}

void RemoteApp::Use() {
    m_UseCount.fetch_add(1, std::memory_order_relaxed);
}

void RemoteApp::Recycle() {
    if (m_UseCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

namespace {
// Keeps the compiler from assuming that `this` is never null, for the members that answer on a
// null object.
inline bool IsNullObject(const void* self) {
    asm("" : "+r"(self));
    return self == nullptr;
}
} // namespace

uint32_t RemoteApp::GetID() const {
    return IsNullObject(this) ? 0 : m_ID;
}

uint32_t RemoteApp::GetUseCount() const {
    if (IsNullObject(this)) return 0;
    return m_UseCount.load(std::memory_order_acquire);
}

// ---- Accessors --------------------------------------------------------------------------------

void RemoteApp::SetName(const char* name) {
    CopyBounded(m_Name, name);
}
void RemoteApp::SetHostName(const char* host) {
    CopyBounded(m_HostName, host);
}
void RemoteApp::SetPrefKey(const char* key) {
    CopyBounded(m_PrefKey, key);
}

ScriptVal RemoteApp::GetUUID() {
    std::scoped_lock lock(m_Lock);
    return m_UUID;
}

void RemoteApp::SetUUID(const ScriptVal& uuid) {
    std::scoped_lock lock(m_Lock);
    m_UUID = uuid;
}

bool RemoteApp::ClearUUID() {
    std::scoped_lock lock(m_Lock);
    if (Connected()) return false;
    m_UUID = SVT_Nil;
    return true;
}

bool RemoteApp::IsUUID(const ScriptVal& uuid) {
    std::scoped_lock lock(m_Lock);
    return uuid.IsString() && uuid == m_UUID;
}

double RemoteApp::SetTimeOut(double seconds) {
    std::scoped_lock lock(m_Lock);
    double old = m_TimeOut;
    m_TimeOut = seconds;
    return old;
}

ScriptVal& RemoteApp::LockData(const char* name) {
    m_DataLock.ObtainLock();
    ScriptVal& entry = m_Data.FindKey(name ? name : "");
    if (!entry.IsTable()) entry = SVT_Table;
    return entry;
}

void RemoteApp::UnlockData() {
    m_DataLock.ReleaseLock();
}

bool RemoteApp::AcceptsCode() const {
    return m_UnixSameUser || s_AcceptRemoteCode.load();
}

bool RemoteApp::Connected() const {
    return m_State.load(std::memory_order_acquire) != LinkState::Unconnected;
}

bool RemoteApp::Move(LinkEvent event) {
    std::scoped_lock lock(m_Lock);
    const LinkState from = m_State.load(std::memory_order_relaxed);
    bool refused = false;
    const LinkState to = NextLinkState(from, event, &refused);
    if (refused) return false;
    if (to == from) return true;
    m_State.store(to, std::memory_order_release);
    const int s = m_Socket.load();
    // A socket that is no longer read may already be another process's: only our descriptor
    // goes (at the end of the thread), the socket itself is left alone.
    if (s >= 0 && LinkReads(from)) {
        if (to == LinkState::Closing) shutdown(s, SHUT_WR); // the thread ends when the peer closes
        if (event == LinkEvent::Overflow) shutdown(s, SHUT_RDWR);
    }
    if (event != LinkEvent::Adopt && event != LinkEvent::End) WakeFd(m_WakeFd);
    if (event != LinkEvent::Adopt) WakeReader();
    return true;
}

int RemoteApp::GetSocket() const {
    return m_Socket.load();
}

// ---- Connecting -------------------------------------------------------------------------------

bool RemoteApp::Connect() {
    DebugLog& log = GetConnectionLog();
    log.PrintF("RemoteApp::Connect() to %s\n", m_HostName);
    if (Connected()) _Disconnect();

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(m_HostName, nullptr, &hints, &found) != 0 || !found) return false;
    m_IPAddress = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);

    // The peer is the one this process asked for.
    m_PeerVouched = true;
    // A server on this machine is met on this user's Unix socket only: whoever holds the TCP
    // port may be another user.
    if (IsLocalTarget(m_IPAddress)) {
        int local = ConnectScriptServerSocket();
        if (local == kNoSocket) {
            log.PrintF("RemoteApp::Connect() - no script server on the local socket\n");
            return false;
        }
        log.PrintF("RemoteApp::Connect() - local socket OK\n");
        return FinishConnect(local);
    }
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        log.PrintF("RemoteApp::Connect() - can not create socket %d\n", errno);
        return false;
    }
    linger off{0, 10};
    if (setsockopt(s, SOL_SOCKET, SO_LINGER, &off, sizeof off) != 0)
        log.PrintF("RemoteApp::Connect() - setsockopt(SO_LINGER) err %d\n", errno);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = m_IPAddress;
    target.sin_port = htons(GetScriptServerPort());
    const double timeout = GetTimeOut();
    if (timeout != 0) {
        if (fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK) != 0)
            log.PrintF("RemoteApp::Connect() - ioctlsocket(nonblock) err %d\n", errno);
        log.PrintF("RemoteApp::Connect() - timeout %f\n", timeout);
    }
    int error = 0;
    if (connect(s, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0 && errno != EINPROGRESS &&
        errno != EWOULDBLOCK) {
        log.PrintF("RemoteApp::Connect() - connect err %d\n", errno);
        close(s);
        s = kNoSocket;
    } else {
        log.PrintF("RemoteApp::Connect() - connect OK\n");
    }
    if (s != kNoSocket && timeout != 0) {
        pollfd p{s, POLLOUT, 0};
        int r = poll(&p, 1, static_cast<int>(timeout * 1000));
        if (r == 0) {
            log.PrintF("RemoteApp::Connect() - select timeout\n");
            error = ETIMEDOUT;
        } else if (r < 0) {
            log.PrintF("RemoteApp::Connect() - select err %d\n", errno);
            error = errno;
        } else {
            socklen_t length = sizeof error;
            getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length);
        }
        if (fcntl(s, F_SETFL, fcntl(s, F_GETFL) & ~O_NONBLOCK) != 0)
            log.PrintF("RemoteApp::Connect() - ioctlsocket(block) err %d\n", errno);
        if (error) {
            close(s);
            s = kNoSocket;
        }
    }
    if (s != kNoSocket) {
        int on = 1;
        if (setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
            log.PrintF("RemoteApp::Connect() - setsockopt(TCP_NODELAY) err %d\n", errno);
    }
    return FinishConnect(s);
}

bool RemoteApp::FinishConnect(int s) {
    if (!_Connect(s)) return false;
    // A server on another machine takes nothing before a login: the one ScriptLogin made to
    // this host, which the server carries over to the host it hands the connection to.
    std::string user, password;
    const bool login = !m_UnixSameUser && FindLogin(m_HostName, user, password);
    if (!login && !m_Name[0]) return true; // the script server itself
    // Made only when it is used: letting go of the last value of the server's object would tell
    // the server that this process no longer needs it.
    ScriptVal server = FindRemoteObject(1);
    if (login && !server.CallMember("__Login", ScriptVal(user.c_str()), ScriptVal(password.c_str()))
                      .ToBoolean(false)) {
        GetConnectionLog().PrintF("RemoteApp::Connect() - login refused\n");
        server = ScriptVal();
        AbandonConnect();
        return false;
    }
    if (!m_Name[0]) return true; // the script server itself

    ScriptArgs args;
    args.FindKey(1.0) = m_Name;
    args.FindKey(2.0) = GetUUID();
    args.FindKey(3.0) = g_ScriptConfig && g_ScriptConfig->Name ? g_ScriptConfig->Name : "";
    args.FindKey(4.0) = GetAppUUID();
    if (m_PrefKey[0]) args.FindKey(5.0) = m_PrefKey;
    ScriptVal answer = server.CallMemberA("ConnectHost", args);
    if (answer.IsString()) {
        SetUUID(answer);
        NotifyConnected();
        return true;
    }
    AbandonConnect();
    return false;
}

void RemoteApp::AbandonConnect() {
    {
        // Nothing is left to exchange, so the connection ends at once instead of waiting for the
        // peer to close: a peer that never answered (a login or a request that timed out) may
        // never close either, and the connect would wait for it for ever; after a time-out the
        // server may still hold the socket for a hand-over that never completes, the more so when
        // this process asked for itself from its owner thread and the hand-over waits in its own
        // queue.
        std::scoped_lock lock(m_Lock);
        if (int fd = m_Socket.load(); fd >= 0) shutdown(fd, SHUT_RDWR);
    }
    _Disconnect();
}

void RemoteApp::AsyncConnect() {
    Use();
    auto body = [this] {
        pthread_setname_np(pthread_self(), "RemoteAppConnct");
        if (!Connect()) {
            MsgHandle wnd = GetScriptWnd();
            if (wnd && PostMsg(wnd, MSG_SCRIPT_CONNECT_FAILED, reinterpret_cast<MsgWParam>(this), 0)) return;
        }
        Recycle();
    };
    try {
        std::thread(body).detach();
    } catch (const std::system_error& error) {
        GetConnectionLog().PrintF("RemoteApp - no thread for the connect: %s\n", error.what());
        MsgHandle wnd = GetScriptWnd();
        if (!wnd || !PostMsg(wnd, MSG_SCRIPT_CONNECT_FAILED, reinterpret_cast<MsgWParam>(this), 0)) Recycle();
    }
}

void RemoteApp::NotifyConnected() {
    MsgHandle wnd = GetScriptWnd();
    if (!wnd) return;
    {
        // The check, the post and the mark are one step under the lock that the end of the
        // connection takes to let go of the socket: either the connection has ended already and
        // nothing is posted, or its end sees the mark and posts the disconnected notice after
        // this one. Marking only after the post let a connection that ended in between (or while
        // the posting thread waited for the processor) end without a disconnected notice.
        std::scoped_lock lock(m_Lock);
        if (!Connected()) return;
        Use();
        if (PostMsg(wnd, MSG_SCRIPT_CONNECTED, reinterpret_cast<MsgWParam>(this), 0)) {
            m_ConnectNotified = true;
            return;
        }
    }
    Recycle(); // outside the lock: it may be the last use
}

bool RemoteApp::_Connect(int s) {
    if (Connected()) _Disconnect();
    JoinThread(); // a thread that ended on its own
    if (s == kNoSocket || s < 0) return false;
    if (m_WakeFd < 0) m_WakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_WakeFd >= 0 && m_EpollFd < 0) {
        m_EpollFd = epoll_create1(EPOLL_CLOEXEC);
        epoll_event wake{};
        wake.events = EPOLLIN;
        wake.data.u32 = 0;
        if (m_EpollFd >= 0 && epoll_ctl(m_EpollFd, EPOLL_CTL_ADD, m_WakeFd, &wake) != 0) {
            close(m_EpollFd);
            m_EpollFd = -1;
        }
    }
    if (m_ReaderWakeFd < 0) m_ReaderWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_ReaderWakeFd >= 0 && m_ReaderEpollFd < 0 && !m_ExactReads) {
        // Without it callers only wait for the connection thread to hand their replies over; a
        // connection that reads packet by packet never lets them read.
        m_ReaderEpollFd = epoll_create1(EPOLL_CLOEXEC);
        epoll_event wake{};
        wake.events = EPOLLIN;
        wake.data.u32 = 0;
        if (m_ReaderEpollFd >= 0 && epoll_ctl(m_ReaderEpollFd, EPOLL_CTL_ADD, m_ReaderWakeFd, &wake) != 0) {
            close(m_ReaderEpollFd);
            m_ReaderEpollFd = -1;
        }
    }
    if (m_WakeFd < 0 || m_EpollFd < 0 || m_ReaderWakeFd < 0) {
        // Without its wake the thread would hear of queued output or a stop only by its time-out,
        // and of a stop never: out of descriptors, the socket is refused instead.
        GetConnectionLog().PrintF("RemoteApp - no descriptor for the connection's wake: err %d\n", errno);
        close(s);
        return false;
    }
    fcntl(s, F_SETFD, FD_CLOEXEC);
    // Code values are taken only from a Unix-socket peer running as the same user, and only
    // such a peer is local: any other logs in before anything it sends is taken.
    m_UnixSameUser = IsSameUserUnixSocket(s);
    m_LoginRequired = !m_UnixSameUser && !m_PeerVouched;
    {
        std::scoped_lock lock(m_Lock);
        m_Socket = s;
        Move(LinkEvent::Adopt);
        m_ConnectedAt = GetTickCount();
        ++m_Generation;
        m_ReadFailed = m_HandBack = m_SocketParked = false;
        // Before the connection thread registers the socket: see WatchSocket.
        WatchSocketForReader(s);
    }
    s_LiveConnections++;
    s_ConnectionSeen = true;
    Use(); // held by the connection thread
    std::scoped_lock lock(m_ThreadMutex);
    try {
        m_Thread = std::thread([this] { ThreadMain(); });
    } catch (const std::system_error& error) {
        // Out of threads (a process limit, say): this connection is refused, the process and its
        // other connections go on.
        GetConnectionLog().PrintF("RemoteApp - no thread for the connection: %s\n", error.what());
        {
            std::scoped_lock connection(m_Lock);
            m_Socket = kNoSocket;
            Move(LinkEvent::End);
        }
        close(s);
        s_LiveConnections--;
        m_UseCount.fetch_sub(1, std::memory_order_acq_rel); // the creator still holds a use
        return false;
    }
    return true;
}

void RemoteApp::Disconnect() {
    Move(LinkEvent::LetGo);
}

void RemoteApp::StopReading() {
    Move(LinkEvent::StopReads);
}

void RemoteApp::_Disconnect() {
    if (!Move(LinkEvent::Close)) return;
    JoinThread();
}

void RemoteApp::JoinThread() {
    std::scoped_lock lock(m_ThreadMutex);
    if (!m_Thread.joinable()) return;
    if (m_Thread.get_id() == std::this_thread::get_id()) {
        m_Thread.detach(); // the connection thread itself lets go of the last use
        return;
    }
    m_Thread.join();
}

void RemoteApp::FlushConnections(double seconds) {
    // A use of each connection keeps it while it is waited for; one already on its way out
    // (no use left) is not taken up again.
    std::vector<RemoteApp*> apps;
    {
        std::scoped_lock lock(g_AppLock);
        for (RemoteApp* app = g_AppList; app; app = app->m_Next) {
            uint32_t count = app->m_UseCount.load();
            while (count != 0 && !app->m_UseCount.compare_exchange_weak(count, count + 1)) {
            }
            if (count != 0) apps.push_back(app);
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (RemoteApp* app : apps) {
        bool own;
        {
            // A connection thread that stops scripting cannot wait for its own output.
            std::scoped_lock lock(app->m_ThreadMutex);
            own = app->m_Thread.get_id() == std::this_thread::get_id();
        }
        while (!own && std::chrono::steady_clock::now() < deadline) {
            {
                std::scoped_lock lock(app->m_Lock);
                if (!LinkWrites(app->GetLinkState()) || (app->m_SendQueue.empty() && !app->m_OutPacket))
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        app->Recycle();
    }
}

// ---- The connection thread --------------------------------------------------------------------

namespace {
// The connection whose thread this is (null on other threads).
thread_local const RemoteApp* t_ConnectionThreadOf = nullptr;
} // namespace

bool RemoteApp::OnConnectionThread() const {
    return t_ConnectionThreadOf == this;
}

void RemoteApp::ThreadMain() {
    pthread_setname_np(pthread_self(), "RemoteAppThread");
    t_ConnectionThreadOf = this;
    RegisterScriptThread();
    AppThreadFunc(); // may delete this
    UnregisterScriptThread();
}

uint32_t RemoteApp::AppThreadFunc() {
    const int s = m_Socket.load();
    fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
    bool end = false;
    while (!end) {
        int wait;
        {
            std::scoped_lock lock(m_Lock);
            wait = static_cast<int>(NextWait());
            WatchSocket();
        }
        // The socket is in the set only while it is to be read (and no caller reads it) or
        // written: an epoll set, so that a caller that takes over the reading takes the socket out
        // without waking this thread, and its reply wakes only that caller.
        epoll_event events[2];
        const int count = epoll_wait(m_EpollFd, events, 2, wait);
        bool woken = false, ready = false;
        for (int i = 0; i < count; ++i) {
            if (events[i].data.u32 == 0)
                woken = true;
            else if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))
                ready = true;
        }
        {
            std::scoped_lock lock(m_Lock);
            if (woken) {
                uint64_t value;
                (void)!read(m_WakeFd, &value, sizeof value);
            }
            if (GetLinkState() == LinkState::Ending || !DoWrite()) end = true;
            // A connection that was let go of reads nothing more once idle: after a hand-over what
            // arrives is for the process that took the socket over.
            if (LinkEndsWhenIdle(GetLinkState()) && IsIdle()) end = true;
            // A caller that read its own reply met the end of the stream.
            if (m_ReadFailed) end = true;
            if (ready && m_Reader && !m_SocketParked) {
                // The socket became readable while the caller reading it was not waiting for it
                // (yet): the input is the caller's. This thread leaves the socket's input out of
                // its set until the caller is done, rather than be woken by it on every pass, and
                // makes sure the caller looks.
                m_SocketParked = true;
                WakeReader();
            }
            // Only one reader at a time: while a caller reads, an event seen before it took over
            // is its to handle. What a caller left buffered (or perhaps in the socket) is taken
            // up without waiting for the socket.
            // Nor is readiness seen before the owner went back to its wait this thread's: the
            // owner's wait source announces what arrives from then on, and what was there
            // already was handed back with the owner's step aside. Read on such a late wake, it
            // would take the owner's next command and queue it behind the owner's wait.
            if (m_OwnerWaits) ready = false;
            if (!end && LinkReads(GetLinkState()) && !m_Reader && (ready || m_HandBack)) {
                m_HandBack = false;
                m_ReadBusy = true;
                if (!DoRead()) end = true;
                m_ReadBusy = false;
                // Replies queued by the dispatch go out in this pass, not after another poll.
                if (!end && !DoWrite()) end = true;
            }
            if (LinkEndsWhenIdle(GetLinkState()) && IsIdle()) end = true;
            // A peer that stops in the middle of a packet, or does not log in, holds a thread
            // and memory for nothing: it gets a limited time.
            const uint32_t now = GetTickCount(), limit = s_StallTimeoutMs.load();
            if (!end && (m_InCount != 0 || m_InEnd != m_InStart) && now - m_PartialSince > limit) {
                GetConnectionLog().PrintF("RemoteApp - partial packet timed out\n");
                end = true;
            }
            if (!end && m_LoginRequired && now - m_ConnectedAt > limit) {
                GetConnectionLog().PrintF("RemoteApp - no login in time\n");
                end = true;
            }
            ExpireWaiters();
        }
        WakeWaiters(); // callers handed their replies in this pass
    }
    EndConnection();
    return 0;
}

void RemoteApp::WatchSocket() {
    const LinkState state = GetLinkState();
    const int s = m_Socket.load();
    uint32_t want = 0;
    if (s >= 0 && Connected()) {
        if (LinkReads(state) && !(m_Reader && m_SocketParked) && !m_OwnerWaits) want |= EPOLLIN;
        if ((m_OutPacket || !m_SendQueue.empty()) && LinkWrites(state)) want |= EPOLLOUT;
    }
    // Exclusive only behind the callers' set: a socket that is passed on (read packet by packet,
    // never by callers) wakes every process that watches it.
    const uint32_t exclusive =
        m_ReaderWatchedFd >= 0 && m_ReaderWatchedFd == s ? uint32_t(EPOLLEXCLUSIVE) : 0u;
    if (m_WatchedFd == s && m_Watched == (want | exclusive)) return;
    epoll_event event{};
    event.events = want | exclusive;
    event.data.u32 = 1;
    if (m_WatchedFd >= 0 && m_WatchedFd == s && want != 0 && !exclusive && !(m_Watched & EPOLLEXCLUSIVE)) {
        if (epoll_ctl(m_EpollFd, EPOLL_CTL_MOD, s, &event) == 0) {
            m_Watched = want;
            return;
        }
    }
    // An exclusive registration cannot be changed: it is taken out and made again.
    if (m_WatchedFd >= 0) {
        epoll_ctl(m_EpollFd, EPOLL_CTL_DEL, m_WatchedFd, nullptr);
        m_WatchedFd = -1;
        m_Watched = 0;
    }
    if (want == 0) return;
    if (epoll_ctl(m_EpollFd, EPOLL_CTL_ADD, s, &event) == 0) {
        m_WatchedFd = s;
        m_Watched = want | exclusive;
    } else {
        GetConnectionLog().PrintF("RemoteApp - socket not watched: err %d\n", errno);
    }
}

void RemoteApp::WatchSocketForReader(int s) {
    if (m_ReaderWatchedFd >= 0) {
        epoll_ctl(m_ReaderEpollFd, EPOLL_CTL_DEL, m_ReaderWatchedFd, nullptr);
        m_ReaderWatchedFd = -1;
    }
    // A connection that passes its socket on reads packet by packet on its own thread only.
    if (s < 0 || m_ReaderEpollFd < 0 || m_ExactReads) return;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLEXCLUSIVE;
    event.data.u32 = 1;
    if (epoll_ctl(m_ReaderEpollFd, EPOLL_CTL_ADD, s, &event) == 0)
        m_ReaderWatchedFd = s;
    else
        GetConnectionLog().PrintF("RemoteApp - socket not watched for callers: err %d\n", errno);
}

void RemoteApp::WakeReader() {
    if (m_Reader) WakeFd(m_ReaderWakeFd);
}

void RemoteApp::DropSendQueue() {
    for (Packet* p : m_SendQueue)
        FreePkt(p);
    m_SendQueue.clear();
    s_TotalQueuedBytes -= m_QueuedBytes;
    m_QueuedBytes = 0;
}

void RemoteApp::EndConnection() {
    {
        std::scoped_lock lock(m_Lock);
        int s = m_Socket.exchange(kNoSocket);
        Move(LinkEvent::End);
        WatchSocket(); // out of the epoll sets before the descriptor goes
        WatchSocketForReader(kNoSocket);
        UnwatchForOwner();
        if (s >= 0) close(s);
        FreePkt(m_InPacket);
        m_InPacket = nullptr;
        m_InCount = m_InSize = 0;
        FreePkt(m_OutPacket);
        m_OutPacket = nullptr;
        m_OutCount = 0;
        DropSendQueue(); // nothing more goes out: the memory goes back at once
        for (auto& received : m_InFds)
            close(received.first);
        m_InFds.clear();
        m_InStart = m_InEnd = 0;
        m_InTotal = m_InParsed = 0;
        if (m_OutFd >= 0) close(m_OutFd);
        m_OutFd = -1;
    }
    ReleaseWaiters();
    s_LiveConnections--;
    bool notify;
    {
        std::scoped_lock lock(m_Lock);
        notify = m_ConnectNotified;
        m_ConnectNotified = false;
    }
    if (notify) {
        MsgHandle wnd = GetScriptWnd();
        // No Use: the message gives back the use taken with the connected notification.
        if (!wnd || !PostMsg(wnd, MSG_SCRIPT_DISCONNECTED, reinterpret_cast<MsgWParam>(this), 0)) Recycle();
    }
    DropLocalSlots(); // everything the peer held of this process
    // A connection that ended on its own can live on for the rest of the process (values hold
    // it): nobody would join its thread, which lets go of itself instead. A thread that is being
    // joined, or whose start is still being recorded, is left to that (the lock is only tried:
    // the thread's end keeps its timing). Nothing below touches the object but the last Recycle.
    if (m_ThreadMutex.try_lock()) {
        if (m_Thread.joinable() && m_Thread.get_id() == std::this_thread::get_id()) m_Thread.detach();
        m_ThreadMutex.unlock();
    }
    Recycle();
}

void RemoteApp::DropLocalSlots() {
    std::scoped_lock lock(m_Lock);
    m_LocalTable.ForEach([this](RemoteObject& slot) {
        const uint32_t id = slot.m_ID;
        while (id != 0 && slot.m_ID == id && slot.m_Count > 0)
            DecLocalSlot(&slot);
    });
}

void RemoteApp::ReleaseUnconnected() {
    JoinThread(); // a connection thread that ended on its own
    if (!Connected()) DropLocalSlots();
}

// ---- Socket input and output (connection thread, lock held) -----------------------------------

int RemoteApp::WriteData(const void* data, int size) {
    ssize_t n;
    if (m_OutFd >= 0) {
        // The descriptor goes with the first bytes of its packet.
        iovec part{const_cast<void*>(data), static_cast<size_t>(size)};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        memcpy(CMSG_DATA(header), &m_OutFd, sizeof(int));
        n = sendmsg(m_Socket.load(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            if (n < 0) GetConnectionLog().PrintF("RemoteApp - descriptor not sent: err %d\n", errno);
            close(m_OutFd);
            m_OutFd = -1;
        }
    } else {
        n = send(m_Socket.load(), data, static_cast<size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    if (n > 0) return static_cast<int>(n);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return -1;
    return 0;
}

int RemoteApp::ReadData(void* data, int size) {
    // recvmsg, so that a descriptor sent with a packet is kept (one per packet; more are closed).
    iovec part{data, static_cast<size_t>(size)};
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n = recvmsg(m_Socket.load(), &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n >= 0 && message.msg_controllen > 0) {
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
            const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int fd;
                memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
                // At most one per packet (the first); a peer cannot pile up descriptors here.
                if (n > 0 && i == 0 && m_InFds.size() < 16)
                    m_InFds.emplace_back(fd, m_InTotal + static_cast<uint64_t>(n) - 1);
                else
                    close(fd);
            }
        }
    }
    if (n > 0) m_InTotal += static_cast<uint64_t>(n);
    if (n > 0) return static_cast<int>(n);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return -1;
    return 0;
}

int RemoteApp::DeliverIncoming(Packet* packet) {
    ClearPktDescriptor(packet); // the reserved bytes are the peer's: never a descriptor
    m_InParsed += packet->size;
    bool attached = false;
    while (!m_InFds.empty() && m_InFds.front().second < m_InParsed) {
        if (!attached)
            AttachPktDescriptor(packet, m_InFds.front().first);
        else
            close(m_InFds.front().first);
        attached = true;
        m_InFds.pop_front();
    }
    AcceptIncoming(packet);
    const LinkState state = GetLinkState();
    if (state == LinkState::Unconnected || state == LinkState::Ending) return 0;
    return LinkReads(state) ? 1 : 2; // once stopped, the next bytes are for another reader
}

bool RemoteApp::StopAt(int go) {
    // Reading stopped (2) or the connection ended (0): what is buffered is never read.
    m_InStart = m_InEnd = 0;
    return go == 2;
}

bool RemoteApp::DoRead() {
    if (m_ExactReads) return DoReadExact();
    return ReadInput(Reader::Thread) != ReadResult::End;
}

RemoteApp::ReadResult RemoteApp::ReadInput(Reader who) {
    using R = ReadResult;
    const bool own = who != Reader::Thread;
    if (!m_InBuf && !(m_InBuf = static_cast<uint8_t*>(malloc(kInBufSize)))) {
        GetConnectionLog().PrintF("RemoteApp::DoRead() - no memory for the read buffer\n");
        return R::End;
    }
    // One read takes what the socket holds; whole packets are parsed out of it, and a read that
    // comes back short means the socket is empty: back to waiting, with no read that would fail.
    bool drained = false;
    m_SocketEmpty = false;
    for (;;) {
        if (m_InPacket) {
            if (own) return R::HandBack; // a large packet is the connection thread's to finish
            int n = ReadData(reinterpret_cast<uint8_t*>(m_InPacket) + m_InCount,
                             static_cast<int>(m_InSize - m_InCount));
            if (n == 0) return R::End;
            if (n < 0) return R::More;
            m_PartialSince = GetTickCount();
            m_InCount += static_cast<uint32_t>(n);
            if (m_InCount < m_InSize) return R::More;
            Packet* packet = m_InPacket;
            m_InPacket = nullptr;
            m_InCount = m_InSize = 0;
            if (int go = DeliverIncoming(packet); go != 1) return StopAt(go) ? R::More : R::End;
            continue;
        }
        while (m_InEnd - m_InStart >= 4) {
            uint32_t size;
            memcpy(&size, m_InBuf + m_InStart, 4);
            // Before its login a peer sends nothing but a small login packet.
            if (size < kPacketHeaderSize || size > GetMaxPacketSize() ||
                (m_LoginRequired && size > kMaxLoginPacket)) {
                GetConnectionLog().PrintF("RemoteApp::DoRead() - bad packet size %u\n", size);
                return R::End;
            }
            const uint32_t have = m_InEnd - m_InStart;
            if (own) {
                // A caller dispatches only replies that no callback waits for, whole in the
                // buffer; anything else stays where it is for the connection thread.
                if (size > kInBufSize) return R::HandBack;
                if (have >= size) {
                    Packet header;
                    memcpy(&header, m_InBuf + m_InStart, sizeof header);
                    const bool command = header.type == PKT_Command || header.type == PKT_NoMoreRefs;
                    const bool local = header.type == PKT_IncRef || header.type == PKT_DecRef ||
                                       header.type == PKT_GetObjectInfo;
                    if (!(who == Reader::Owner && (command || local)) &&
                        !ReaderMayDispatch(header.type, header.serial))
                        return R::HandBack;
                }
            }
            if (have < size && size <= kInBufSize) break; // the rest comes into the buffer
            auto* packet = static_cast<Packet*>(malloc(size));
            if (!packet) {
                // The stream would lose its place: end the connection instead.
                GetConnectionLog().PrintF("RemoteApp::DoRead() - no memory for %u bytes\n", size);
                return R::End;
            }
            if (have < size) {
                // Larger than the buffer: the rest is read straight into the packet's block.
                memcpy(packet, m_InBuf + m_InStart, have);
                m_InStart = m_InEnd = 0;
                m_InPacket = packet;
                m_InSize = size;
                m_InCount = have;
                break;
            }
            memcpy(packet, m_InBuf + m_InStart, size);
            m_InStart += size;
            if (int go = DeliverIncoming(packet); go != 1) return StopAt(go) ? R::More : R::End;
            // What follows is left in the buffer.
            if (who == Reader::Caller && m_ReaderAnswered) return R::More;
            if (who == Reader::Owner && m_OwnerCommand) return R::More;
        }
        if (m_InPacket) continue;
        if (drained) return R::More;
        // The start of a packet moves to the front of the buffer, so that the rest fits behind it.
        if (m_InStart == m_InEnd) {
            m_InStart = m_InEnd = 0;
        } else if (m_InStart > 0) {
            memmove(m_InBuf, m_InBuf + m_InStart, m_InEnd - m_InStart);
            m_InEnd -= m_InStart;
            m_InStart = 0;
        }
        const int room = static_cast<int>(kInBufSize - m_InEnd);
        int n = ReadData(m_InBuf + m_InEnd, room);
        if (n == 0) return R::End;
        m_SocketEmpty = n < room;
        if (n < 0) return R::More;
        m_PartialSince = GetTickCount();
        m_InEnd += static_cast<uint32_t>(n);
        drained = n < room;
    }
}

// One packet at a time: the size field, then exactly the rest, so that nothing past the packet
// being dispatched is ever taken from the socket.
bool RemoteApp::DoReadExact() {
    for (;;) {
        if (m_InCount < 4) {
            int n =
                ReadData(reinterpret_cast<uint8_t*>(&m_InSize) + m_InCount, static_cast<int>(4 - m_InCount));
            if (n == 0) return false;
            if (n < 0) return true;
            m_PartialSince = GetTickCount();
            m_InCount += static_cast<uint32_t>(n);
            if (m_InCount < 4) continue;
            // Before its login a peer sends nothing but a small login packet.
            if (m_InSize < kPacketHeaderSize || m_InSize > GetMaxPacketSize() ||
                (m_LoginRequired && m_InSize > kMaxLoginPacket)) {
                GetConnectionLog().PrintF("RemoteApp::DoRead() - bad packet size %u\n", m_InSize);
                return false;
            }
            m_InPacket = static_cast<Packet*>(malloc(m_InSize));
            if (!m_InPacket) {
                // The stream would lose its place: end the connection instead.
                GetConnectionLog().PrintF("RemoteApp::DoRead() - no memory for %u bytes\n", m_InSize);
                return false;
            }
            m_InPacket->size = m_InSize;
        }
        int n = ReadData(reinterpret_cast<uint8_t*>(m_InPacket) + m_InCount,
                         static_cast<int>(m_InSize - m_InCount));
        if (n == 0) return false;
        if (n < 0) return true;
        m_PartialSince = GetTickCount();
        m_InCount += static_cast<uint32_t>(n);
        if (m_InCount == m_InSize) {
            Packet* packet = m_InPacket;
            m_InPacket = nullptr;
            m_InCount = m_InSize = 0;
            if (int go = DeliverIncoming(packet); go != 1) return go == 2;
        }
    }
}

bool RemoteApp::DoWrite() {
    for (;;) {
        if (!m_OutPacket) {
            if (m_SendQueue.empty() || !LinkWrites(GetLinkState())) return true;
            m_OutPacket = m_SendQueue.front();
            m_SendQueue.pop_front();
            m_OutCount = 0;
            const uint64_t sent = std::min<uint64_t>(m_QueuedBytes, m_OutPacket->size);
            m_QueuedBytes -= sent;
            s_TotalQueuedBytes -= sent;
            if (m_OutFd >= 0) close(m_OutFd);
            m_OutFd = TakePktDescriptor(m_OutPacket);
        }
        int n = WriteData(reinterpret_cast<uint8_t*>(m_OutPacket) + m_OutCount,
                          static_cast<int>(m_OutPacket->size - m_OutCount));
        if (n == 0) return false;
        if (n < 0) return true;
        m_OutCount += static_cast<uint32_t>(n);
        if (m_OutCount == m_OutPacket->size) {
            FreePkt(m_OutPacket);
            m_OutPacket = nullptr;
            m_OutCount = 0;
        }
    }
}

// ---- Addresses --------------------------------------------------------------------------------

// The address helpers of the utility library, under the names connections have always used.
void RemoteApp::StrFromIP(uint32_t address, char* buffer, int size) {
    ::StrFromIP(address, buffer, size);
}
uint32_t RemoteApp::IPFromStr(const char* text) {
    return ::IPFromStr(text);
}
bool RemoteApp::IsLocalIP(const char* text) {
    return ::IsLocalIP(text);
}
bool RemoteApp::IsLocalIP(uint32_t address) {
    return ::IsLocalIP(address);
}
