#pragma once
// What the application keeps for script runs: the process's script console, the deferred
// scripts that the main loop runs once per pass, and the busy mark of the asynchronous runs.
// The runs themselves are members of App_Plx (App_PlxRuns.cpp).
//
// Threads: the console and the busy mark on any thread; the deferred list is filled and run on
// the main thread, under its own lock all the same.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One queued run: a text in a language, or a file whose extension names its language.
struct DeferredScript {
    int32_t language = 0; // 0 for a file
    bool undo = false;
    bool isFile = false;
    std::string text; // the script text, or the file's path
    // What the user asked for, named in the error reported when the run fails ("": a failure
    // is left to the script console).
    std::string reportAs;
    // A project load, whose run also failed when it opened no project.
    bool opensProject = false;
};

// The application's deferred scripts, in the order they were queued.
class DeferredScriptList {
public:
    void Append(std::unique_ptr<DeferredScript> entry);
    // Takes the entry at index out of the list (its place stays, empty); null past the end, in
    // which case the list is emptied under the same hold of the lock.
    std::unique_ptr<DeferredScript> TakeOrClear(size_t index);
    size_t Count();

private:
    std::mutex m_Lock;
    std::vector<std::unique_ptr<DeferredScript>> m_Entries;
};

// Set while an asynchronous script runs (a flag, not a count: the first of two overlapping
// workers to end clears it); the main loop leaves the deferred scripts alone meanwhile.
bool DeferredScriptsSuspended();
void SetDeferredScriptsSuspended(bool suspended);

// The script console: every text piece that script output and echoes appended, in order. Pieces
// are never removed or moved while the process runs, so a reader may keep the text it was given.
class ScriptConsole {
public:
    // Appends a copy of length bytes of text; false (nothing appended) when memory runs out.
    static bool Append(const char* text, size_t length);
    // The piece at the cursor, moving the cursor on by one; null past the end.
    static const char* Next(uint32_t& cursor);
    static uint32_t Count();
};
