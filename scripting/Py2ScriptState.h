#pragma once
// The Python 2 language of the host: its classes forward to the Python bridge. The language's
// constructor loads the runtime and sends Python's output to the script console; a state is
// made even when the runtime is not loaded, and then each of its operations does nothing.
#include "scripting/ScriptState.h"

class PythonState;

namespace orvel {

class Py2ScriptLanguage : public ScriptLanguage {
public:
    Py2ScriptLanguage();
    // Shuts the runtime down (the bridge keeps it running while states are left).
    ~Py2ScriptLanguage() override;
    bool IsAvailable() override;
    ScriptState* NewState(uintptr_t unused = 0) override;
};

class Py2ScriptState : public ScriptState {
public:
    // Takes over the interpreter (null: a state that does nothing).
    explicit Py2ScriptState(PythonState* interpreter) : m_Interpreter(interpreter) {}
    // Releases the interpreter.
    ~Py2ScriptState() override;

    void RunString(const char* text) override;
    // Reads the whole file as text (the path as given) and runs it; an unreadable file runs
    // nothing.
    void RunFile(const char* path) override;
    void CallWith(const char* name, const std::vector<std::string_view>& args) override;
    void NewModule(const char* name) override;
    void SetGlobal(const char* name, const ScriptVal& value) override;
    int BindObject(const char* name, uint64_t id) override;
    bool GetGlobal(const char* name, ScriptVal& value) override;
    int GlobalType(const char* name) override;
    void BindApp(const char* name, const char* second) override;
    // The application object that BindApp reached; false (app unchanged) when none.
    bool BoundApp(ScriptVal& app) const;
    void CollectGarbage() override {}
    // Stops the state for good (any thread): a BindApp in progress gives up and running code ends
    // (PythonState::RequestStop).
    void RequestStop();

private:
    PythonState* m_Interpreter;
};

} // namespace orvel
