#pragma once
// System-wide named locks of the user: recursive mutexes shared by name between the processes of
// one user. A lock belongs to the thread that obtained it; one whose owner ended without
// releasing it goes to the next caller, reported as abandoned.
//
// Lifetime: a process keeps every lock it has used open until it ends. The lock's shared object
// is removed when the last process that has it open ends, so a lock lives exactly as long as
// some process may use it, and test runs leave nothing behind. A process that is killed leaves
// its locks in place for the others; the next process to end with no other user removes them.
#include "script/ScriptApi.h"

#include <cstdint>

enum class GlobalLockResult {
    Acquired,  // the caller owns the lock
    Abandoned, // the caller owns the lock, whose previous owner ended holding it
    TimedOut,  // held by another thread for the whole wait
    Failed,    // no such lock could be made or opened
};

// Waits for the named lock, creating it when no process has it: timeoutMs < 0 waits without
// limit, 0 only tests it. A thread may obtain a lock it owns again; each obtain needs a release.
ORVEL_API GlobalLockResult ObtainGlobalLock(const char* name, int64_t timeoutMs);

// Releases one obtain of the named lock by the calling thread. False when no process has such a
// lock, or when the calling thread does not own it.
ORVEL_API bool ReleaseGlobalLock(const char* name);

// Whether some process of this user has the named lock open (diagnostics and tests).
ORVEL_API bool GlobalLockExists(const char* name);
