#pragma once
// Reaching other scripting applications: by name through the script server (ScriptApp,
// AsyncScriptApp), by adopting a socket the script server handed over, finding script servers
// (Ping) and logging in (ScriptLogin). Every call makes a connection of its own; it lives as long
// as references to the peer's objects exist.
#include "script/ScriptApi.h"
#include "script/core/RemoteApp.h"
#include "script/core/ScriptVal.h"

#include <memory>

// Connects to the application called name (null: empty = the script server itself) on host,
// preferring the instance that ranks key highest, or the one with that UUID (a string; nil:
// any). timeout in seconds for the connect and every later reply (0: no limit). The peer's
// application object, or nil when the connect failed. With a name it waits until scripting is
// active in this process.
ORVEL_API ScriptVal ScriptApp(const char* name, const char* key, ScriptVal uuid, const char* host,
                              double timeout);
// The same without blocking: the value at once, not yet usable; with connect the connect runs
// on a thread of its own and its outcome reaches the script window (1026 or 1028).
ORVEL_API ScriptVal AsyncScriptApp(const char* name, const char* key, ScriptVal uuid, const char* host,
                                   double timeout, bool connect);
// Adopts the connected socket s into app (which the caller created); name (null: "unknown") and
// uuid describe the peer. The peer's application object, or nil when s was not adopted.
ORVEL_API ScriptVal ScriptApp(RemoteApp* app, int s, const char* name, ScriptVal uuid);
// The same with a new plain RemoteApp.
ORVEL_API ScriptVal ScriptApp(int s, const char* name, ScriptVal uuid);
// Sends the discovery request "SPP:<name>" to the ping targets and collects the answers for
// timeout seconds: result = {{IP = "a.b.c.d", HostName = ...}, ...}; true when any came. The
// targets are $ORVELSCRIPT_PING_TARGETS (IPv4 addresses separated by commas or blanks), by
// default the loopback address only.
ORVEL_API bool Ping(const char* name, double timeout, ScriptVal& result);
// Connects to the application called name on host (5 s time-out) and calls its "__Login" with
// user and password; its answer as a boolean, false when the connect fails. To another machine
// the login is made at its script server first and carried over to the host; once accepted it
// is kept (in memory) for this process's later connects to the host.
ORVEL_API bool ScriptLogin(const char* host, const char* name, const char* user, const char* password);

// Serialises client connects (ScriptApp by name). It comes before g_AppLock: whoever holds both,
// as the start of scripting does, takes it first.
Lock& ConnectLock();

// A connection made from a socket the script server handed over. It holds the peer's
// application object while its thread runs, so that it lives as long as the connection.
class ORVEL_API ConnectApp : public RemoteApp {
public:
    ConnectApp() = default;
    // Holds peer (what ScriptApp answered for this connection) until the peer holds nothing of
    // this process or the connection ends; nothing when either has happened already: a peer
    // that lets go or hangs up at once may do so inside ScriptApp. The caller holds a use of the
    // connection across ScriptApp and this call.
    void Hold(const ScriptVal& peer);
    // Adopts the socket s (ScriptApp with this connection) and holds what it answers, with a use
    // held across both; that answer, nil when s was not adopted. The connection may be gone by
    // the time this returns: the caller does not touch it afterwards without a use of its own.
    ScriptVal Adopt(int s, const char* name, const ScriptVal& uuid);

protected:
    ~ConnectApp() override = default;
    uint32_t AppThreadFunc() override;
    void OnZeroLocalCount() override;
    // Called on the connection thread once the connection has ended, before the held value is
    // dropped.
    virtual void ConnectionEnded() {}

private:
    void DropHeld(bool ended);
    // Values are counted and released outside the lock: that takes the connection's lock, which
    // the connection thread holds when it drops the held value.
    Lock m_HeldLock; // guards m_Held and m_Ended
    std::unique_ptr<ScriptVal> m_Held;
    bool m_Ended = false;
};
