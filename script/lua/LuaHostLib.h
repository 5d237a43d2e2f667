#pragma once
// The Lua host library: lets a Lua script be a scripting host. It defines script classes in Lua
// (host.Class), whose members are Lua values run in the host Lua state; makes objects of them
// (calling a class table), each tied to a Lua table; makes one object the host application
// object of the process (host.SetHostApp, which stops scripting and starts it again with the
// library's own configuration, registering the name with the script server; it answers its third
// argument, or nil and an error text when the process could not register); serves peers from
// a Lua message loop (host.MainLoop until host.ExitLoop); and calls members of remote objects without waiting
// (host.AsyncGetMember, host.AsyncCallMember), whose replies reach a method of the host
// application object on the owner thread.
//
// One host Lua state per process. When that state closes, the process stops scripting (it
// unregisters) and the host application object is forgotten. All Lua work runs on the thread that called
// host.SetHostApp (the owner thread): peer commands reach host objects through its script window, and replies
// of the asynchronous calls are posted to it. Host objects and their classes are never freed.
#include "script/ScriptApi.h"
#include "script/core/ScriptObject.h"

#include <atomic>

struct lua_State;
class ScriptArgs;

// A script object defined in Lua: its class descriptor comes from host.Class and its Lua side
// is a table (registry reference) holding "_ScriptObject" (this object) and "_Class".
class ORVEL_API HostObject : public ScriptObject {
public:
    HostObject() = default;
    HostObject(const HostObject& other);
    HostObject& operator=(const HostObject& other);
    ~HostObject() override = default;

    void IncRef() override;
    void DecRef() override; // reaching 0 frees nothing
    SCRIPT_CLASS_INFO;

    // Registry reference of the object's Lua table in the host state; 0 before it has one.
    int GetTableRef() const { return m_TableRef; }
    void SetTableRef(int ref) { m_TableRef = ref; }

private:
    std::atomic<int32_t> m_RefCount{0};
    int m_TableRef = 0;
};

// A member of a Lua-defined class: runs the Lua value held under its registry reference.
class ORVEL_API HostScriptSymbol : public ScriptSymbol {
public:
    HostScriptSymbol(unsigned long id, const char* name, unsigned long flags, ScriptInfo& owner,
                     const char* shortHelp, const char* longHelp, int reference);

    // The handler: calls the Lua value with the object's table and the arguments by the
    // symbol's kind, and adds the Lua results to args as return values (an error's message is
    // the one result).
    static void CallScriptSymbol(HostObject* object, ScriptArgs& args, HostScriptSymbol* symbol, bool set);

    int m_Reference; // 0: none
};

// Sets the global "host" and the class metatable in L. Returns 0 (a Lua C function).
extern "C" ORVEL_API int lua_openhostlib(lua_State* L);

// The host application object (null before host.SetHostApp).
ORVEL_API ScriptObject* GetLuaHostApp();
