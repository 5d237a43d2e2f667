#pragma once
// Starting other programs: always from an argument vector, never through a shell. Programs of our
// own are started by absolute path from the program folder (the folder of the running executable),
// never looked up in PATH.
#include "script/ScriptApi.h"

#include <string>
#include <vector>

struct SpawnOptions {
    // The child starts a session of its own (setsid): it has no controlling terminal and is not
    // ended with our process group. Hand its pid to ReleaseProcess when it should outlive us.
    bool detached = false;
    // Wait until the child ends; `exitCode` (when set) receives its exit status, or 128 + the
    // signal that ended it. The child is then reaped.
    bool wait = false;
    // Give the child our standard input, output and error; otherwise all three are /dev/null.
    bool inheritStdio = true;
    // Look a program name without '/' up in PATH: for system tools only, never for our programs.
    bool searchPath = false;
    // The child's current folder (native form); empty: ours.
    std::string workingFolder;
    int* exitCode = nullptr;
};

// Starts argv[0] with the arguments argv. The child gets our environment and current folder, no
// other open files, default signal handling and an empty signal mask. Returns the child's pid, or
// -1 with an error line and errno set when it cannot be started.
ORVEL_API int SpawnProcess(const std::vector<std::string>& argv, const SpawnOptions& options = {});

enum class ProcessState { Running, Ended, Unknown };
// Checks (or, with `block`, waits for) a child started without `wait`. Ended: it has been reaped
// and `exitCode` (when set) holds its status as above. Unknown: not our child, or already reaped.
ORVEL_API ProcessState WaitProcess(int pid, bool block, int* exitCode = nullptr);
// Ends a child at once (SIGKILL) and reaps it.
ORVEL_API void KillProcess(int pid);
// Gives up a child that keeps running: it is reaped in the background when it ends, so that it
// leaves no zombie. The pid must not be used afterwards.
ORVEL_API void ReleaseProcess(int pid);

// An absolute path in the program folder (ProgramFolderPath) for a relative program path (either separator;
// ".." components and absolute paths are refused with an error line and give "").
ORVEL_API std::string ProgramPath(const char* relative);
// Turns a command line written for the program's own tools ("orvelScript.exe -s",
// "VORezevo\orvelVORezevo.exe <name>") into an argument vector: the line is split as a command
// line, and in the program name backslashes become '/', a trailing ".exe" (any case) is dropped,
// and a relative name is taken from the program folder. Empty when the line has no program or
// the name is refused.
ORVEL_API std::vector<std::string> ProgramArgv(const char* commandLine);

// Runs a user's own command line through the command processor: "/bin/sh -c <command>" started
// from an argument vector of three (so pipes and redirections work as the user wrote them), with
// our standard input, output and error, waited for. The command's exit status (128 + the signal
// that ended it), or -1 when the shell could not be started or there is no command.
ORVEL_API int RunShellCommand(const char* command);
