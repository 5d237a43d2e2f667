#pragma once
// The movie server's application object and process: KsVORezevoApp answers the 24 requests of
// the script class "orvelVORezevo" (all run on the main thread, the scripting library's owner
// thread) and ends the process once it has had no client for its idle time.
//
// Threads: the object lives on the main thread; its timer thread only posts the tick to it.
#include "script/core/ScriptObject.h"
#include "script/crash/ExceptionHandler.h"

#include <atomic>
#include <cstdint>
#include <memory>

class RemoteApp;
class ScriptArgs;
class Thread;
struct ScriptConfig;
class QT_Msg;

// The millisecond tick of the idle rule: a monotonic clock cut to 32 bits. Tests replace it
// (null restores it).
uint32_t VORezevoTicks();
void SetVORezevoClock(uint32_t (*clock)());

// The idle rule: the process quits when only its own connection (to the script server) is left,
// an idle time is set and at least that long has passed since the last activity; the tick
// difference is taken as an unsigned 32-bit number, so that it holds across the wrap.
bool IdleRuleFires(int32_t connections, int32_t idleConnectionCount, double idleTimeout, uint32_t tick,
                   uint32_t lastActivity);

class KsVORezevoApp : public ScriptObject {
public:
    SCRIPT_CLASS_INFO;
    static ScriptInfoT<KsVORezevoApp> s_Info;

    // Publishes the object as the application object and starts its 1-second timer; the
    // reference count starts at 0.
    KsVORezevoApp();
    ~KsVORezevoApp() override; // stops the timer

    void IncRef() override { m_RefCount.fetch_add(1); }
    void DecRef() override {
        if (m_RefCount.fetch_sub(1) == 1) delete this;
    }
    void OnConnect(RemoteApp*) {}
    void OnDisconnect(RemoteApp*) { lastActivity = VORezevoTicks(); }
    void OnConnectFailed(RemoteApp*) {}

    int32_t idleConnectionCount = 1; // the server's own connection to the script server
    uint32_t lastActivity;
    double idleTimeout = 0.0; // seconds; 0 never quits

private:
    std::atomic<int32_t> m_RefCount{0};
    uint64_t m_TimerTarget = 0; // message handle of the main thread that runs the tick
    std::unique_ptr<Thread> m_Timer;
};

// The application object while it exists, else null.
extern KsVORezevoApp* g_VORezevoApp;

// The timer's tick on the main thread: applies the idle rule and ends the message loop (a close
// request to the script window) when it fires.
void IdleTimerProc(void* unused);

// The configuration the process hands to InitScripting, for the host name.
ScriptConfig& VORezevoConfig(const char* hostName);

// The whole process: no host name returns 0 at once and starts nothing.
int VORezevoMain(int argc, char** argv);

// Applies an attribute table to a state (a value that is not a table changes nothing). Posts the
// codec look-up to the process worker when the table names a codec.
void ApplyStateAttrs(QT_Msg& state, const ScriptVal& attrs);
// The attribute table of a state.
ScriptVal GetStateAttrTable(const QT_Msg& state);
// The pixel format a name selects, 0 for an unknown name.
uint32_t PixelFormatFromName(const char* name);
// How many attribute tables named a codec (so went to the worker), for the tests.
uint32_t CodecLookupCount();

// The crash handler's information callback: writes the process's configuration text to file.
// Only async-signal-safe calls: a fixed stack buffer, write, open and read.
void WriteServerConfigInfo(int file, const CrashContext* context);
