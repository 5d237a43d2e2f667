/*
 * Carries out the script state operations on a Python interpreter, each one doing nothing when
 * there is none. Running text, globals and the application binding go straight to the interpreter,
 * while modules, objects and calls are first written as Python source and passed to RunString.
 * BindApp comes before BindObject, since that source uses `_thisapp`.
 */
#include "scripting/Py2ScriptState.h"

#include "RenderDevices/LowLevel2/Files.h"
#include "app/App_Plx.h"
#include "scripting/python/PythonRuntime.h"

#include <cstdlib>
#include <string>

namespace orvel {

namespace {

// Python's output (tracebacks included) goes to the script console.
void EchoPython(const char* text, size_t length) {
    // The length bounds the read, so the text needs no terminating zero, and percent signs in it
    // are not taken as formats.
    App_Plx::EchoScript("%.*s", static_cast<int>(length), text);
}

} // namespace

Py2ScriptLanguage::Py2ScriptLanguage() {
    // Set before loading, so that output made during the load already has its destination.
    SetPythonEcho(EchoPython);
    LoadPythonRuntime();
}

Py2ScriptLanguage::~Py2ScriptLanguage() {
    ShutdownPythonRuntime();
}

bool Py2ScriptLanguage::IsAvailable() {
    return IsPythonAvailable();
}

ScriptState* Py2ScriptLanguage::NewState(uintptr_t) {
    // The state is never null, even without an interpreter, so callers check IsAvailable first, as
    // LoadEventScripts does.
    return new Py2ScriptState(NewPythonState());
}

Py2ScriptState::~Py2ScriptState() {
    if (m_Interpreter) m_Interpreter->Delete();
}

void Py2ScriptState::RunString(const char* text) {
    if (m_Interpreter && text) m_Interpreter->RunString(text);
}

void Py2ScriptState::RunFile(const char* path) {
    if (!m_Interpreter || !path) return;
    char* text = nullptr;
    if (ReadTextFile(path, &text, false) > 0 && text) m_Interpreter->RunString(text);
    // Also reached when reading fails; free accepts null.
    free(text);
}

void Py2ScriptState::CallWith(const char* name, const std::vector<std::string_view>& args) {
    RunString(CallText(name, args).c_str());
}

void Py2ScriptState::NewModule(const char* name) {
    if (!name) return;
    // The name is pasted in unquoted and quoted, so it has to be a Python identifier: "Sub" gives
    // "Sub = types.ModuleType('Sub')".
    const std::string text = std::string(name) + " = types.ModuleType('" + name + "')";
    RunString(text.c_str());
}

void Py2ScriptState::SetGlobal(const char* name, const ScriptVal& value) {
    if (m_Interpreter && name) m_Interpreter->SetGlobal(name, value);
}

int Py2ScriptState::BindObject(const char* name, uint64_t id) {
    if (!name) return 0;
    // As a builtin, the name is found from every module that does not define its own.
    std::string text = std::string("__builtins__.") + name;
    if (id) {
        text += " = orvel.scriptobject(_thisapp, " + std::to_string(static_cast<uint32_t>(id)) + ", " +
                std::to_string(static_cast<uint32_t>(id >> 32)) + ")";
    } else {
        text += " = None";
    }
    RunString(text.c_str());
    // Always 0, even if the text raised an error, unlike the Lua state's status.
    return 0;
}

bool Py2ScriptState::GetGlobal(const char* name, ScriptVal& value) {
    return m_Interpreter && name && m_Interpreter->GetGlobal(name, value);
}

int Py2ScriptState::GlobalType(const char* name) {
    return m_Interpreter && name ? m_Interpreter->GlobalType(name) : 0;
}

void Py2ScriptState::RequestStop() {
    if (m_Interpreter) m_Interpreter->RequestStop();
}

void Py2ScriptState::BindApp(const char* name, const char* second) {
    if (m_Interpreter) m_Interpreter->BindApp(name, second);
}

bool Py2ScriptState::BoundApp(ScriptVal& app) const {
    return m_Interpreter && m_Interpreter->BoundApp(app);
}

} // namespace orvel
