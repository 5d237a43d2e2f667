// Connecting to scripting applications by name, adopting handed-over sockets, discovery pings
// and logins.
#include "script/core/ScriptConnect.h"

#include "script/core/AsciiCase.h"
#include "script/core/Lock.h"
#include "script/core/RemoteLogin.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptLifecycle.h"
#include "script/util/NetAddress.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

Lock& ConnectLock() {
    static Lock* lock = new Lock; // lives to the end of the process: connects may run at exit
    return *lock;
}

namespace {

// A switch is on unless its variable says "false" in any letter case.
bool SwitchOn(const char* variable) {
    const char* value = getenv(variable);
    return !(value && AsciiEqual(value, "false"));
}

RemoteApp* NewClientApp(const char* name, const char* key, const ScriptVal& uuid, const char* host) {
    std::scoped_lock lock(g_AppLock);
    auto* app = new RemoteApp();
    app->SetName(name ? name : "");
    if (key) app->SetPrefKey(key);
    app->SetHostName(host);
    app->SetUUID(uuid);
    RegisterRemoteApp(app);
    return app;
}

} // namespace

ScriptVal ScriptApp(const char* name, const char* key, ScriptVal uuid, const char* host, double timeout) {
    if (!host) return ScriptVal();
    const bool useLock = SwitchOn("KESTRUN_CONNECTLOCK");
    const bool early = SwitchOn("KESTRUN_EARLY_CONNECTLOCK");
    if (name && *name) {
        while (!g_ScriptingActive.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    bool locked = false;
    if (useLock) {
        ConnectLock().ObtainLock();
        locked = true;
    }
    RemoteApp* app = NewClientApp(name, key, uuid, host);
    app->Use();
    app->SetTimeOut(timeout);
    ScriptVal result = app->FindRemoteObject(1);
    if (locked && early) {
        ConnectLock().ReleaseLock();
        locked = false;
    }
    if (!app->Connected() && !app->Connect()) {
        result = ScriptVal();
        app->ReleaseUnconnected(); // nobody holds it now: it goes with the use below
    }
    app->Recycle();
    if (locked) ConnectLock().ReleaseLock();
    return result;
}

ScriptVal AsyncScriptApp(const char* name, const char* key, ScriptVal uuid, const char* host, double timeout,
                         bool connect) {
    if (!host) return ScriptVal();
    RemoteApp* app = NewClientApp(name, key, uuid, host);
    app->SetTimeOut(timeout);
    ScriptVal result = app->FindRemoteObject(1);
    if (connect) app->AsyncConnect();
    return result;
}

ScriptVal ScriptApp(RemoteApp* app, int s, const char* name, ScriptVal uuid) {
    ScriptVal result;
    if (!app) {
        if (s >= 0) close(s);
        return result;
    }
    std::scoped_lock lock(g_AppLock);
    app->SetName(name ? name : "unknown");
    app->SetIPAddress(0);
    app->SetUUID(uuid);
    RegisterRemoteApp(app);
    app->Use();
    app->Connect(s);
    if (app->Connected()) {
        app->NotifyConnected();
        result = app->FindRemoteObject(1);
    } else {
        app->ReleaseUnconnected(); // refused (no thread for it): nothing may keep it
    }
    app->Recycle();
    return result;
}

ScriptVal ScriptApp(int s, const char* name, ScriptVal uuid) {
    std::scoped_lock lock(g_AppLock);
    return ScriptApp(new RemoteApp(), s, name, uuid);
}

bool Ping(const char* name, double timeout, ScriptVal& result) {
    result = SVT_Table;
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    int on = 1;
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);

    std::string request = "SPP:";
    request += name ? name : "";
    const char* env = getenv("ORVELSCRIPT_PING_TARGETS");
    std::string targets = env && *env ? env : "127.0.0.1";
    bool sent = false;
    for (size_t at = 0; at < targets.size();) {
        size_t end = targets.find_first_of(", ", at);
        if (end == std::string::npos) end = targets.size();
        std::string one = targets.substr(at, end - at);
        at = end + 1;
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(GetScriptServerPort());
        if (one.empty() || inet_pton(AF_INET, one.c_str(), &target.sin_addr) != 1) continue;
        if (sendto(s, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&target),
                   sizeof target) == static_cast<ssize_t>(request.size()))
            sent = true;
    }
    if (!sent) {
        close(s);
        return false;
    }

    using Clock = std::chrono::steady_clock;
    int windowMs = static_cast<int>(timeout * 1000);
    auto start = Clock::now();
    int count = 0;
    for (;;) {
        int left = windowMs -
                   static_cast<int>(
                       std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        if (left <= 0) break;
        pollfd p{s, POLLIN, 0};
        auto waitStart = Clock::now();
        if (poll(&p, 1, left) <= 0) break;
        char buffer[1024];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ssize_t n = recvfrom(s, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 4 || memcmp(buffer, "RSP:", 4) != 0 || from.sin_addr.s_addr == 0) continue;
        ScriptVal& entry = result.FindKey(static_cast<double>(++count));
        entry = SVT_Table;
        char ip[20];
        StrFromIP(from.sin_addr.s_addr, ip, sizeof ip);
        entry.FindKey("IP") = ip;
        char host[NI_MAXHOST];
        if (getnameinfo(reinterpret_cast<sockaddr*>(&from), length, host, sizeof host, nullptr, 0,
                        NI_NAMEREQD) == 0)
            entry.FindKey("HostName") = host;
        // The wait for a valid answer does not count against the window.
        start += Clock::now() - waitStart;
    }
    close(s);
    return count > 0;
}

bool ScriptLogin(const char* host, const char* name, const char* user, const char* password) {
    if (!host) return false;
    // The login goes ahead of the connect (a server on another machine takes nothing before
    // it) and stays for later connects to the host once the host has taken it too.
    std::string oldUser, oldPassword;
    const bool hadLogin = FindLogin(host, oldUser, oldPassword);
    RememberLogin(host, user, password);
    bool accepted = false;
    {
        ScriptVal app = ScriptApp(name, nullptr, ScriptVal(), host, 5.0);
        accepted =
            !app.IsNil() && app.CallMember("__Login", ScriptVal(user), ScriptVal(password)).ToBoolean(false);
    }
    if (!accepted) {
        if (hadLogin)
            RememberLogin(host, oldUser.c_str(), oldPassword.c_str());
        else
            RememberLogin(host, nullptr, nullptr);
    }
    return accepted;
}

// ---- ConnectApp -------------------------------------------------------------------------------

void ConnectApp::Hold(const ScriptVal& peer) {
    {
        auto held = std::make_unique<ScriptVal>(peer);
        std::scoped_lock lock(m_HeldLock);
        if (!m_Ended) held.swap(m_Held);
        // `held` (refused, or what was held before) is released after the lock
    }
    // The peer may have let go of everything of ours before the value was held (it connects and
    // hangs up its use at once, and the connection thread handles that while the adopting
    // thread waits for the processor): the drop then found nothing to drop, and a value held now
    // would keep both ends of an unused connection for good. Looked at after the value is in
    // place, so that a drop from now on finds it.
    if (GetLocalRefCount() == 0) DropHeld(false);
}

ScriptVal ConnectApp::Adopt(int s, const char* name, const ScriptVal& uuid) {
    Use(); // a peer that hangs up at once may end the connection inside ScriptApp
    ScriptVal peer = ScriptApp(this, s, name, uuid);
    Hold(peer);
    Recycle();
    return peer;
}

void ConnectApp::DropHeld(bool ended) {
    std::unique_ptr<ScriptVal> dropped; // released after the lock
    std::scoped_lock lock(m_HeldLock);
    if (ended) m_Ended = true;
    dropped.swap(m_Held);
}

uint32_t ConnectApp::AppThreadFunc() {
    Use();
    uint32_t result = RemoteApp::AppThreadFunc();
    ConnectionEnded();
    DropHeld(true);
    Recycle();
    return result;
}

void ConnectApp::OnZeroLocalCount() {
    DropHeld(false);
    RemoteApp::OnZeroLocalCount();
}
