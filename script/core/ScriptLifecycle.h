#pragma once
// The lifecycle of a scripting process after InitScripting (ScriptConfig.h): starting scripting
// (script window, hidden connection methods, registration with the script server, starting the
// server program when none answers), stopping and cleaning up; and the process-wide thread
// table that the crash reporter reads.
#include "script/ScriptApi.h"
#include "script/core/ScriptVal.h"

#include <atomic>
#include <cstdint>
#include <string>

class Lock;

// True from the end of a start until the stop.
ORVEL_API extern std::atomic<bool> g_ScriptingActive;
// The host info table registered with the script server ("AddHost").
ORVEL_API extern ScriptVal g_HostInfo;
// Idle cycles of the script server before it ends when never contacted (-1: never ends); set
// from $ORVELSCRIPT_EXIT_DELAY when that is a number, else 300.
ORVEL_API extern int32_t g_ScriptServerExitDelay;

// The thread table. The platform announces no thread starts to a library, so it holds the
// threads that register themselves: the loading thread, the library's connection threads and
// whatever threads the program's own thread wrapper registers.
constexpr int kMaxScriptThreads = 1024;
ORVEL_API extern uint32_t g_AllThreads[kMaxScriptThreads];
ORVEL_API extern Lock* g_pThreadLock;
ORVEL_API extern std::atomic<int32_t> g_ThreadCount;
ORVEL_API extern void* g_KsScriptDLLInstance;
// Enters the calling thread into the first free slot (none when all are taken) and counts it.
ORVEL_API void RegisterScriptThread();
// Uncounts the calling thread and clears its slot.
ORVEL_API void UnregisterScriptThread();

// Starts scripting once (true at once while active): builds the host info table from info (a
// table, or nothing) with Name, ProcessID, UUID and SupportsNewConnect, then DoStartScripting,
// whose result it returns.
ORVEL_API bool StartScripting(void* instance, const ScriptVal& info);
// Builds the host info table, creates the script window and posts the start to it, so that the
// start runs from the owner thread's message loop. Nothing while active.
ORVEL_API void DeferStartScripting(void* instance, const ScriptVal& info);
// The body of the start. False when a process with a name and the network flag did not register
// with a script server (GetStartScriptingError says why, also logged as "ERROR: ..."); no server
// is started when this user's socket folder fails its check. Scripting is active afterwards
// either way.
ORVEL_API bool DoStartScripting();
// Why the last start did not register, naming the socket folder and what is wrong with it when
// that was the cause; empty after a start that registered or had nothing to register. Owner
// thread only.
ORVEL_API const std::string& GetStartScriptingError();
// Unregisters from the script server and removes the script window; nothing when not active.
ORVEL_API void StopScripting();
// StopScripting when still active, then closes the dialog toolkit.
ORVEL_API void CleanupScripting();
// Starts the script-server program ("orvelScript -s" from the program folder, detached); true
// even when it cannot be started (logged).
ORVEL_API bool StartServer();
// Called when a script object goes away; does nothing.
ORVEL_API void _RemoveScriptObject(void* object);
// The remote object of this process's registration connection to the script server (nil when
// not connected).
ORVEL_API ScriptVal GetScriptServerConnection();
