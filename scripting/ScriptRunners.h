#pragma once
// The runners of the host's languages: each run gets a new interpreter state of the language,
// bound to the application (the raw object API for runs on the main thread, the application's
// script object for runs on workers), with the global "pallexUndoEnabled" set to the run's undo
// flag; the state is deleted when the run ends, so nothing but the model survives from one run
// to the next. The asynchronous forms start a self-deleting worker per run; one started with undo
// has the pairs of its calls recorded into the undo record it started in (scripting/UndoRouting.h).
//
// Deleting a runner while workers run: every running Lua state is made to stop at its next
// instruction, a debugged run waiting for its pane is let go, and the runner waits for its
// workers up to the thread stop time-out. A worker still running after that keeps its state
// and deletes it itself when it ends (logged); nothing of the runner is touched by it.
//
// Threads: made and deleted on the main thread; synchronous runs on the caller's thread.
#include "app/Languages.h"

#include <cstddef>
#include <cstdint>
#include <memory>

struct lua_State;
struct RunnerShared;

class LuaRunner : public LanguageRunner {
public:
    // Makes the process's Lua language object.
    LuaRunner();
    // Stops and waits for the workers (see above). The language object goes with the last run
    // that outlived the wait, or here when none did.
    ~LuaRunner() override;

    // Runs text (or the file at path) in a new state. objectApi: bind the application's script
    // object as "pallex" and "plx" (with "App" returning it) instead of the raw object API.
    // debug (may be null): the run is debugged through it; only on a worker. False after a
    // load or run error, whose message (and a line break) goes to the script console.
    bool RunString(const char* text, bool undo, bool objectApi, DebugState* debug);
    bool RunFile(const char* path, bool undo, bool objectApi, DebugState* debug);

    bool RunString(const char* text, bool undo) override { return RunString(text, undo, false, nullptr); }
    // A project file's text in a new state with the raw object API, restricted: the chunk's
    // environment holds only "App", whose one method "Project" gives the active project (the one
    // being loaded); no standard library and no string methods; the object tables offer only the
    // calls a project file may make (LuaProjectFileCalls.h), any other stops the script as refused;
    // at most RestrictedLoadStepLimit steps ("ERROR: project script stopped after %d steps") and
    // kRestrictedLoadMemoryLimit bytes. Undo recording is off. The end is recorded
    // (LastRestrictedRunEnd).
    bool RunRestricted(const char* text) override;
    bool RunFile(const char* path, bool undo) override { return RunFile(path, undo, false, nullptr); }
    void StartString(const char* text, bool undo, DebugState* debug) override;
    void StartFile(const char* path, bool undo, DebugState* debug) override;

    // The number of states running now.
    size_t RunningCount() const;

private:
    std::shared_ptr<RunnerShared> m_Shared;
};

class PyRunner : public LanguageRunner {
public:
    // Makes the process's Python 2 language object, which loads the runtime.
    PyRunner();
    ~PyRunner() override;

    // Always true: Python reports its own errors to the script console.
    bool RunString(const char* text, bool undo) override;
    bool RunFile(const char* path, bool undo) override;
    void StartString(const char* text, bool undo, DebugState* debug) override;
    void StartFile(const char* path, bool undo, DebugState* debug) override;

private:
    std::shared_ptr<RunnerShared> m_Shared;
};

// Binds the raw object API in the state of a synchronous Lua run (the global "App"). The
// object API installs it; without one the runs have no "App".
using LuaRawApiBinder = void (*)(lua_State* L);
void SetLuaRawApiBinder(LuaRawApiBinder binder);

// The runner of a language code: Lua for 1, Python 2 for 2, none for any other code.
LanguageRunner* MakeLanguageRunner(int32_t code);
