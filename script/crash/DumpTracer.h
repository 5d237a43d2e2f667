#pragma once
// The ptrace step that a refused trace depends on, replaceable by tests: a real refusal depends
// on the machine (another user, Yama, a container's profile).
#include "script/ScriptApi.h"

#include <sys/types.h>

// Seizes one task for tracing: 0, or the errno of the failure.
using DumpSeizeFunction = int (*)(pid_t tid);
// Installs seize (null: the real PTRACE_SEIZE) and returns the previous one.
ORVEL_API DumpSeizeFunction SetDumpSeizeFunction(DumpSeizeFunction seize);
