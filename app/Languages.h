#pragma once
// Languages: the application's record of one script language (code 1 Lua, 2 Python 2; code 3,
// Python 3, has none) with the runner that runs text and files in it. The runners live in the
// script host, which lies above the application core: it installs the factory that makes them,
// and a record made without one holds no runner, so that every run through it does nothing.
//
// Threads: records are made and deleted on the main thread; the synchronous runs run on the
// caller's thread, the asynchronous ones start a worker and return at once.
#include <cstdint>

class DebugState;

// The runner of one language, as the application sees it.
class LanguageRunner {
public:
    virtual ~LanguageRunner() = default;
    // Runs text, or the file at path, in a new interpreter state with the application's raw
    // object API. Lua: false after a load or run error; Python: always true.
    virtual bool RunString(const char* text, bool undo) = 0;
    virtual bool RunFile(const char* path, bool undo) = 0;
    // Runs a project file's text restricted (app/RestrictedLoad.h), without undo recording; false
    // after a load or run error or at the step bound. A language without this form runs nothing.
    virtual bool RunRestricted(const char* text) { return false; }
    // Starts a worker that runs the text or file with the application's script object and
    // returns at once. debug (Lua only; may be null) is the script editor's record of a
    // debugged run.
    virtual void StartString(const char* text, bool undo, DebugState* debug) = 0;
    virtual void StartFile(const char* path, bool undo, DebugState* debug) = 0;
};

// Makes the runner of a language code, or null for a code without one.
using LanguageRunnerFactory = LanguageRunner* (*)(int32_t code);
// Installed by the script host before the application is made.
void SetLanguageRunnerFactory(LanguageRunnerFactory factory);

struct Languages {
    // Makes the runner of the code through the installed factory.
    explicit Languages(int32_t languageCode);
    // Deletes the runner, which stops and waits for its workers.
    virtual ~Languages();
    Languages(const Languages&) = delete;
    Languages& operator=(const Languages&) = delete;

    // The runner's results; true when the record holds no runner.
    bool RunString(const char* text, bool undo);
    bool RunFile(const char* path, bool undo);
    // The restricted run; false (nothing run) when the record holds no runner.
    bool RunRestricted(const char* text);
    // Always true (also without a runner, when nothing is started).
    bool RunStringAsync(const char* text, bool undo, DebugState* debug);
    bool RunFileAsync(const char* path, bool undo, DebugState* debug);

    int32_t code;
    LanguageRunner* runner = nullptr; // owned
};
