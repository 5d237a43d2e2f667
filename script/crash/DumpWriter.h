#pragma once
// The dump writer shared by the signal handler and DumpProcess (internal to the library). The
// calling process is dumped with async-signal-safe calls and static buffers only; another process
// through ptrace and process_vm_readv.
#include <csignal>
#include <cstdint>
#include <sys/types.h>
#include <ucontext.h>

namespace CrashDumpWriter {

// What the writer needs of the handler's state; the texts live in the handler's fixed buffers.
struct DumpSettings {
    long flags;              // the dump flags; written as flags | 1
    const char* programPath; // of the calling process
    const char* version;
    char* label;               // processor label, updated from the dumped executable (8 bytes)
    const char* terminateText; // "" when none
};

// A crash of the calling process, on the crashing thread.
struct CrashEvent {
    int signal;
    const siginfo_t* info;
    const ucontext_t* context;
    pid_t tid;
};

// Once, outside any signal handler: the sampling signal's handler and the sysconf figures.
void Prepare();
// Writes a dump of the calling process into fd; event null for a snapshot. False on a write
// failure.
bool WriteOwnDump(int fd, const DumpSettings& settings, const CrashEvent* event);
// Writes a dump of another process. True when the file was written (a refused trace included).
bool WriteOtherDump(int fd, const DumpSettings& settings, pid_t pid);
// The memory map last read by a dump (for the crash module), and its length.
const char* LastMaps(size_t* length);
// Reads /proc/self/maps into the writer's buffer (the crash module of a crash without a dump).
void ReadOwnMaps();
pid_t CurrentTid();

} // namespace CrashDumpWriter
