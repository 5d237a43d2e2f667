#pragma once
// The crash handler that every process of the system installs first thing at start-up. On a
// fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS) or an uncaught C++ exception it
// writes a dump (DumpFormat.h) and a log (the program's info callback) into the program's private
// crash folder, $XDG_STATE_HOME/<program>/crash/ (mode 0700), starts "<program folder>/orvelScript
// -c ..." to show the report from a healthy process, and lets the signal end the process. The
// same writer dumps another process (DumpProcess).
//
// Threads: Init and CleanUp on the main thread at the start and end of the run; PrepareThread and
// ReleaseThread on the thread they concern; DumpProcess on any thread (one at a time). The signal
// handler runs on the crashing thread, on an alternate stack, and touches only state that Init
// prepared.
#include "script/ScriptApi.h"

#include <atomic>
#include <csignal>
#include <string>
#include <sys/types.h>
#include <ucontext.h>

// What the info callback learns of the crash: the signal and the interrupted context.
struct CrashContext {
    const siginfo_t* info;
    const ucontext_t* context;
};

// Set by the first crash the handler takes; never cleared (a process handles one crash).
ORVEL_API extern std::atomic<bool> g_InException;
// True while a dump and log are being written: code called from the info callback must not take
// locks then.
ORVEL_API extern std::atomic<bool> g_DisableLocking;

namespace KsExceptionHandler {

// Appends the program's description to the open log file; context is null for a snapshot. Must
// not close the file nor wait for locks, and should use async-signal-safe calls only.
using InfoCallback = void (*)(int file, const CrashContext* context);
using CleanUpCallback = void (*)();

// Set while the handler is installed.
ORVEL_API extern std::atomic<bool> g_ExceptionHandlerActive;

// Installs the handler: false when $ORVEL_EXCEPTION_HANDLER is "false" (any letter case) and
// force is not set. version: up to 63 bytes kept. A second call returns true and changes nothing.
ORVEL_API bool Init(InfoCallback info, CleanUpCallback cleanUp, const char* version, bool force);
// Restores the previous signal actions and terminate handler, releases the reserves and the
// unwinder; once.
ORVEL_API void CleanUp();
// Prepares the unwinder (loads libgcc_s now, so that a crash never loads a library): true when
// it gave frames.
ORVEL_API bool LoadDLL();
// Forgets the unwinder; always true.
ORVEL_API bool UnLoadDLL();
// Writes a dump and a log of process pid (0: the calling process, a snapshot); null paths take
// the current names. True when the dump was written.
ORVEL_API bool DumpProcess(pid_t pid, const char* dumpPath, const char* logPath);
// Gives the calling thread an alternate signal stack (64 KiB), so that its stack overflow is
// handled; RegisterScriptThread calls it. Nothing before Init. ReleaseThread frees it.
ORVEL_API void PrepareThread();
ORVEL_API void ReleaseThread();

// The crash folder of the named program (made mode 0700 when missing), with a closing '/'; ""
// when it is a link, not ours, or the name is not a plain file name.
ORVEL_API std::string CrashFolderPath(const char* programName);

// The current dump and log paths (where the next dump goes) and the dump flags.
ORVEL_API const char* CurrentDumpPath();
ORVEL_API const char* CurrentLogPath();
ORVEL_API long DumpFlags();

} // namespace KsExceptionHandler
