#pragma once
// Fixtures of the connection tests: a script class whose objects count their references, and
// pairs of connected RemoteApps in one process.
#include "script/core/RemoteApp.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptObject.h"
#include "script/testing/WaitFor.h"

#include <atomic>

// "Holder": an unnamed method ("holder unnamed"), "Get" (returns g_HolderItem), "Echo" (returns
// args[1]) and "Defer" (detaches its reply into g_Deferred). Counts its references.
class TestHolder : public ScriptObject {
public:
    TestHolder();
    ~TestHolder() override { RemoteApp::ClearObjectReferences(this); }
    void IncRef() override { ++m_Refs; }
    void DecRef() override { --m_Refs; }
    SCRIPT_CLASS_INFO;
    static ScriptInfoT<TestHolder> s_Info;
    std::atomic<int> m_Refs{0};
};

extern TestHolder* g_HolderItem;
extern std::atomic<ScriptArgs*> g_Deferred;

// Two connections joined by a socket pair (Unix) or a loopback TCP connection, each with a use
// held by the fixture and a time-out of 5 s. The destructor closes the connection and waits for
// both threads to end.
struct AppPair {
    explicit AppPair(bool tcp = false);
    ~AppPair();
    RemoteApp* a = nullptr;
    RemoteApp* b = nullptr;
};

// A connected pair of stream sockets: Unix, or loopback TCP on an ephemeral port.
void MakeSocketPair(bool tcp, int fds[2]);
