#pragma once
// Script languages and states. A language is a factory of interpreter states; a state is one
// interpreter with its own globals, in which text and files run. The runners make one state per
// run; the event scripts keep theirs. Lua is always available; Python 2 only when its runtime
// loaded.
//
// Threads: a state is used by one thread at a time, the thread of the run that made it.
// Ownership: the maker of a state deletes it (which closes the interpreter).
#include "orvel/base/Object.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class ScriptVal;
struct lua_State;

namespace orvel {

class ScriptState;

class ScriptLanguage : public Object {
public:
    virtual bool IsAvailable() = 0;
    // A new state, or null. The word is ignored by both languages.
    virtual ScriptState* NewState(uintptr_t unused = 0) = 0;
};

class ScriptState : public Object {
public:
    // Runs text; errors go to the script console as the language reports them.
    virtual void RunString(const char* text) = 0;
    // Runs the file (an internal or native path).
    virtual void RunFile(const char* path) = 0;
    // Calls the function name with the argument texts, copied as they are ("name(a, b)"): a
    // string argument carries its own quotes.
    template <class... Args> void Call(const char* name, const Args&... args) {
        CallWith(name, {std::string_view(args)...});
    }
    virtual void CallWith(const char* name, const std::vector<std::string_view>& args) = 0;
    // Sets the global name to a new empty module (a table in Lua).
    virtual void NewModule(const char* name) = 0;
    virtual void SetGlobal(const char* name, const ScriptVal& value) = 0;
    // Binds the global name to the object of this process with the 64-bit identifier, reached
    // through the application object; 0 sets it to nil. The run's status (0 on success).
    virtual int BindObject(const char* name, uint64_t id) = 0;
    // The value of a dotted name (a.b.c: the global a, its field b, that value's field c);
    // false when it is missing or cannot be converted.
    virtual bool GetGlobal(const char* name, ScriptVal& value) = 0;
    // 1 number, 2 string, 3 boolean, 4 table, 5 function, 0 anything else or missing.
    virtual int GlobalType(const char* name) = 0;
    // Binds this process's application object (through the script server) to name and, when
    // given, second.
    virtual void BindApp(const char* name, const char* second) = 0;
    virtual void CollectGarbage() = 0;
    // The Lua state of a Lua state; null for other languages.
    virtual lua_State* GetLuaState() { return nullptr; }

protected:
    // "name(a, b, ...)".
    static std::string CallText(const char* name, const std::vector<std::string_view>& args);
};

} // namespace orvel
