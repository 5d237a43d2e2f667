#pragma once
// The Lua language of the host and its states. Every state gets all libraries of the scripting
// library and a `print` that writes to the script console (LuaPrint).
//
// Threads: a state on one thread at a time, except RequestStop, which any thread may call.
#include "scripting/ScriptState.h"

#include <atomic>
#include <chrono>
#include <cstdint>

#include <string>

// The file a script run opens: a path that starts with a path-map prefix
// ("Scripts:FarmOpenManager.lua", the default of a setting) goes through the maps first; the
// file is then found without regard to letter case, and when nothing matches the native form of
// the path is given, so that the load error names it.
std::string ScriptFileToOpen(const char* path);

namespace orvel {

class LuaScriptLanguage : public ScriptLanguage {
public:
    bool IsAvailable() override { return true; }
    // A fresh Lua state with every library opened and print going to the script console; null
    // when Lua cannot make a state.
    ScriptState* NewState(uintptr_t unused = 0) override;
};

class LuaScriptState : public ScriptState {
public:
    // Takes over L.
    explicit LuaScriptState(lua_State* L) : m_L(L) {}
    // Closes the state.
    ~LuaScriptState() override;

    // Loads and calls the text; a load or run error appends "Error: <message>" (no line break)
    // to the script console. The stack is emptied.
    void RunString(const char* text) override;
    // Loads the file, found without regard to letter case when the exact name does not exist,
    // and calls it. Neither load nor run errors are reported.
    void RunFile(const char* path) override;
    void CallWith(const char* name, const std::vector<std::string_view>& args) override;
    void NewModule(const char* name) override;
    void SetGlobal(const char* name, const ScriptVal& value) override;
    int BindObject(const char* name, uint64_t id) override;
    bool GetGlobal(const char* name, ScriptVal& value) override;
    int GlobalType(const char* name) override;
    // Tries ThisApp() while scripting is active, every 0.1 s, until it answers or the bind limit
    // has passed (or a stop is requested); then binds _thisapp, name and second. Without an
    // answer one error line is logged and the names stay nil, so that the script's first use
    // of them fails with its own Lua error.
    void BindApp(const char* name, const char* second) override;
    void CollectGarbage() override;
    lua_State* GetLuaState() override { return m_L; }

    // Makes the running script end with a Lua error at its next instruction (and a BindApp in
    // progress give up). Any thread.
    void RequestStop();
    bool StopRequested() const { return m_Stop.load(); }

private:
    lua_State* m_L;
    std::atomic<bool> m_Stop{false};
};

// The global "print" of every host Lua state: each argument through the global "tostring",
// appended to the script console as its own piece ("\t" in front of every argument but the
// first), then "\n". A "tostring" result that is not a string raises "'tostring' must return a
// string to 'print'".
int LuaPrint(lua_State* L);

// The FromLua hook of the debugger's watch values: full userdata becomes its __tostring text, or
// "<type name>: <address>" with the address in sixteen upper-case hex digits. Other values are
// left to FromLua (false).
bool LuaToStringConverter(lua_State* L, int index, ScriptVal& out, void* user);

// Closes the dialog toolkit's Lua libraries of L before its owner closes it. No such libraries
// exist on this platform: kept for the owners of Lua states that call it.
void CloseLuaUiLibraries(lua_State* L);

// The text of the Lua error value on top of the stack (a string or number as it is, anything
// else named by its type).
const char* LuaErrorText(lua_State* L);

// How long BindApp tries to reach the application object.
constexpr std::chrono::milliseconds kLuaBindAppLimit{30000};
// Changes that limit (tests).
void SetLuaBindAppLimit(std::chrono::milliseconds limit);
// How many times a Lua state's BindApp has begun in this process: tests see a script reach its
// wait for the application, or a run that never tried.
uint64_t LuaBindAppCount();

} // namespace orvel
