#pragma once
// Starting other programs, the start command that runs a file from its own folder, and the folder
// and base names of paths. Lock files are in LockFiles.h, whole-file text reads in TextFiles.h.
//
// Children are always started from an argument vector, never through a shell, with no open
// descriptor of ours above 2. Any thread may use these; a Process belongs to one thread at a time.
#include <cstdint>
#include <string>
#include <vector>

class Process {
public:
    // Start bits of `mode`; 0 runs the command and waits for it to end.
    enum : int32_t {
        kDetached = 2,   // own session; destroying the Process leaves it running
        kStdHandles = 4, // the child gets our standard streams (otherwise /dev/null)
        kNewConsole = 8, // accepted; a terminal is not opened on this platform
    };
    // A text command: "program commandLine" when both are given, else the one given, split as a
    // command line (blanks separate, double quotes group, backslashes before a quote escape it).
    // With a program and mode != 0, the program is run with the split command line as its
    // arguments (argv[0] included). A command made by MakeStartCommand starts its file from the
    // file's folder: directly when it is executable, else through xdg-open, without waiting.
    Process(const char* program, const char* commandLine, int32_t mode);
    // The program and its arguments as they are; mode as above.
    Process(const std::vector<std::string>& argv, int32_t mode);
    // Ends a child that is not detached (a detached one keeps running and is reaped when it ends).
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool IsRunning();
    // The exit code of a child that ended; 259 while it runs; 0 when there is none.
    uint32_t ExitCode();
    int Pid() const { return m_Pid; }

private:
    void Start(std::vector<std::string> argv, const std::string& commandText);
    bool StartFileInFolder(const std::string& commandText);
    int32_t m_Mode = 0;
    int m_Pid = 0;
    bool m_Ended = false;
    uint32_t m_ExitCode = 0;
};

// "start /D\"<folder>\" \"<name>\" \"<name>\"" for a file: its folder (path maps expanded, with a
// closing backslash) and its name twice. Null when the path has no folder. Free it with free.
char* MakeStartCommand(const char* path);

// The folder part of a path with a closing backslash, '/' turned into '\\'. False when the path
// has no separator after its first character.
bool GetFolderInto(const char* path, char* buffer, uint64_t size);
// The current directory, a backslash and the name, in the internal form. Free it with free.
char* MakeCurrentDirPath(const char* name);
// The file name without its last extension; null when it has none or begins with its only dot.
char* GetBaseName(const char* path);
