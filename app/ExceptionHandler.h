#pragma once
// The crash handler's interface as the process entry uses it. No handler is installed yet: Init
// keeps the information callback that a crash report calls with its open file, and CleanUp drops
// it. The crash reporter takes over these two calls when it is built.
//
// Threads: Init and CleanUp on the main thread at start and end of the run.

class KsExceptionHandler {
public:
    // Writes the program's lines into the open report file (a file descriptor).
    using InfoCallback = void (*)(int file);
    // Once per process (later calls keep the first callback unless force is set).
    static void Init(InfoCallback info, void* reserved, const char* name, bool force);
    static void CleanUp();
    // The kept callback, null before Init and after CleanUp.
    static InfoCallback GetInfoCallback();
};
