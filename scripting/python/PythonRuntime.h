#pragma once
// The Python bridge: the runtime (Debian's CPython 3.11, libpython3.11.so.1.0) loaded by name at
// start-up with its entry points resolved one by one, and one sub-interpreter per script state.
// Without a usable runtime, Python is simply unavailable: NewPythonState gives null and nothing
// else changes. The program never links the runtime.
//
// Calling order: LoadPythonRuntime once, on the main thread, before any state exists; states are
// then made, used and deleted from any thread, one operation at a time on one state (each
// operation takes the interpreter lock with the state's own thread state and gives it back);
// ShutdownPythonRuntime once, at the end (the runtime itself waits for the last state).
//
// Environment: PALLEX_PYTHON27_HOME, else PYTHONHOME (the first one set is the only one used)
// names the runtime's home, which must hold lib/python3.11; without either the runtime finds its
// own prefix. PALLEX_PYTHON_LIBRARY replaces the library's name (tests).
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

class ScriptVal;

// Loads and starts the runtime; afterwards IsPythonAvailable tells whether that worked. A name
// the bridge needs that the library lacks writes "Missing Python import: <name>" to standard
// error. Only the first call does anything.
void LoadPythonRuntime();
bool IsPythonAvailable();
// Ends the runtime when it was started. While states are left it ends as soon as this thread
// deletes the last of them (one that another thread deletes leaves it running, with a warning).
// The library stays loaded.
void ShutdownPythonRuntime();

// Where the output of Python code goes (sys.stdout and sys.stderr of every state, tracebacks
// included): the application's script console. Called without the interpreter lock, from the
// thread that runs the Python code. Null (the default) writes to standard output.
using PythonEchoFn = void (*)(const char* text, size_t length);
void SetPythonEcho(PythonEchoFn echo);

// How long BindApp tries to reach the application object before it gives up.
constexpr std::chrono::milliseconds kPythonBindAppLimit{30000};
// Changes that limit (tests).
void SetPythonBindAppLimit(std::chrono::milliseconds limit);
// How many times a state's BindApp has begun in this process: tests see a script reach its wait
// for the application, or a run that never tried.
uint64_t PythonBindAppCount();

// One interpreter state: a sub-interpreter prepared with the bridge's preamble (the output
// modules as sys.stdout and sys.stderr, OrderedDict and types in __main__, the application's
// module as `orvel` in every module, sys.argv = [the program's path], the program's folder first
// on sys.path). Globals stay in __main__ from one operation to the next.
class PythonState {
public:
    // Runs text as module code in __main__. A raised exception prints its traceback to the
    // state's sys.stderr; SystemExit ends the text quietly. The state stays usable.
    void RunString(const char* text);
    // Sets the attribute name of __main__ to value converted to Python (a function value gets no
    // owner, so calling it returns None; local objects and code become None).
    void SetGlobal(const char* name, const ScriptVal& value);
    // Converts the object of the dotted name (looked up from __main__ by attribute) into value;
    // false, value unchanged, when a part is missing or the object cannot be converted.
    bool GetGlobal(const char* name, ScriptVal& value);
    // The ScriptVal type code the object of the dotted name converts to; 0 when it is missing,
    // None, or of no convertible kind (so only a plain Python function gives 5).
    int GlobalType(const char* name);
    // Binds this process's application object (reached through the script server) as _thisapp
    // and name (and second, when given) in the builtins, so that every module of the state sees
    // it. Tries while scripting is active, up to the limit above; then logs one error line and
    // binds None.
    void BindApp(const char* name, const char* second);
    // The application object that BindApp reached; false (app unchanged) when it reached none.
    bool BoundApp(ScriptVal& app) const;
    // Stops the state for good, from any thread that runs no Python code itself: a BindApp in
    // progress (or the next one) gives up at once; code of the state that runs now (a file's top
    // level that never ends, a handler in a loop) ends with SystemExit at its next bytecode (a
    // call blocked inside the runtime, such as a long sleep, ends first); later runs do nothing.
    void RequestStop();
    // Ends the sub-interpreter and frees the state.
    void Delete();

private:
    friend PythonState* NewPythonState();
    PythonState() = default;
    ~PythonState() = default;
    void* m_ThreadState = nullptr;         // the sub-interpreter's PyThreadState
    std::unique_ptr<ScriptVal> m_BoundApp; // what BindApp reached (null: nothing yet)
    std::atomic<bool> m_Stop{false};
};

// A new state, or null when Python is unavailable or the sub-interpreter cannot be made.
PythonState* NewPythonState();
