#pragma once
// The folders the program derives its paths from, the command line kept for the application
// core, and the default placement of the main window. InitProgramFolders fills them once at
// start-up, before any worker thread runs; afterwards every thread reads them without a lock.
// Folder texts are in the internal form (backslash separators) with a closing backslash.
#include <cstdint>

constexpr int kFolderTextSize = 4096;

// The program's arguments (without the program name) quoted and joined by blanks, so that
// SplitCommandLine gives them back; "" before InitProgramFolders.
extern const char* CommandLine;
// The data folder of DataFolderPath (script/util/DataFolders.h): the "AllData:" folder.
extern char AllDataFolder[kFolderTextSize];
// AllDataFolder followed by "profiles\default\".
extern char DefaultProfileFolder[kFolderTextSize];
// The folder of the running executable (from /proc/self/exe); also made the current folder.
extern char ProgramFolder[kFolderTextSize];
// A heap duplicate of ProgramFolder that is never freed.
extern const char* ProgramFolderCopy;

// Left, top, width and height of the main window; -1 for left or top centres it on the screen.
// The application core overwrites the defaults (-1, -1, 1600, 1000) from its settings.
struct WindowPlacement {
    int32_t left, top, width, height;
};
extern WindowPlacement MainWindowPlacement;

// From the process entry's arguments: builds CommandLine from argv[1...].
void InitProgramFolders(int argc, const char* const* argv);
// With a command line that is already one text (copied).
void InitProgramFolders(const char* commandLine);
