#pragma once
// The Lua proxy of script objects: every script object a Lua script touches, in this process or
// in a peer reached through a connection, is a userdata of the Lua type "ScriptObject" that
// holds one counted reference (`RemoteObject`). Each Lua operation on a proxy (key read and
// write, call, arithmetic, comparison, concatenation, text) becomes one command (an SST_ id)
// sent to the object through the reference's connection; the reply's values are the results.
// A proxy of an object of this process (ToLua of a local object value, which holds the
// connection's owner slot) runs its commands on the object here, as the owner runs a received
// command, without the connection's description in its text: the slot's id names nothing in the
// peer. Proxies that a loop-back connection leads back to this process use their connection.
// Application proxies (object id 1 of a connection) also answer SetTimeout/GetTimeout,
// IsAppConnected and GetAppData, which read and set the connection and send nothing.
//
// The constructor class.ScriptObject(app, low, high) asks the application object app for the
// object whose 64-bit handle has the two 32-bit halves low and high.
//
// Threads: a proxy is used by the thread that runs its Lua state; an operation blocks that
// thread until the reply arrives or the connection's time-out passes. No reply (no connection,
// time-out, peer gone) gives no values and raises nothing. Lua errors ("Unsupported key type!",
// "Unsupported type for custom data!" and the application-method messages) are raised before
// anything is sent, after every C++ scope of the operation has closed.
#include "script/ScriptApi.h"
#include "script/core/ScriptVal.h"
#include "script/lua/LuaType.h"

#include <cstdint>

struct lua_State;
class RemoteObject;
class ScriptObject;

class ORVEL_API LuaType_RemoteObject : public LuaTypeT<RemoteObject> {
public:
    LuaType_RemoteObject();

    int lw_create(lua_State* L) override;
    int lw_tostring(lua_State* L, RemoteObject* object, LuaType* objectType) override;
    int lw_call(lua_State* L, RemoteObject* object, LuaType* objectType) override;
    int lw_newindex(lua_State* L, RemoteObject* object, LuaType* objectType) override;
    int lw_index(lua_State* L, RemoteObject* object, LuaType* objectType) override;
    int lw_add(lua_State* L, RemoteObject* object, LuaType* objectType) override;
    int lw_sub(lua_State* L, RemoteObject* object, LuaType* objectType) override;
    int lw_mul(lua_State* L, RemoteObject* object, LuaType* objectType) override;
    int lw_div(lua_State* L, RemoteObject* object, LuaType* objectType) override;
    int lw_pow(lua_State* L, RemoteObject* object, LuaType* objectType) override;
    int lw_unm(lua_State* L, RemoteObject* object, LuaType* objectType) override;
    int lw_eq(lua_State* L, RemoteObject* object, LuaType* objectType) override;
    int lw_lt(lua_State* L, RemoteObject* object, LuaType* objectType) override;
    int lw_le(lua_State* L, RemoteObject* object, LuaType* objectType) override;
    int lw_concat(lua_State* L, RemoteObject* object, LuaType* objectType) override;
    int lw_onpush(lua_State* L, RemoteObject* object, LuaType* objectType) override;
    int lw_release(lua_State* L, RemoteObject* object, LuaType* objectType) override;
};

// The "ScriptObject" descriptor.
ORVEL_API extern LuaType_RemoteObject g_LuaType_RemoteObject;

// The reference of a proxy at index (a userdata whose metatable is the registry's
// "ScriptObject"), else null.
ORVEL_API RemoteObject* lua_toscriptobject(lua_State* L, int index);

// Pushes the proxy of ref (nil for null): the one this state already holds, or a new one that
// counts a reference. Unless keepRef, then drops one reference of ref, so that the caller's
// reference passes to Lua.
ORVEL_API void _PushScriptObject(lua_State* L, RemoteObject* ref, bool keepRef);

// The Lua form of a function value (the closure ToLua makes): called as a method of a proxy,
// it sends SST_CallFunction to the proxy's object with [0] = the function and the arguments
// after it, and returns the reply's values.
ORVEL_API int lua_function_call(lua_State* L);
// Pushes that closure for the function handle (a new userdata as its upvalue).
ORVEL_API void lua_pushfunctionvalue(lua_State* L, uint64_t handle);

// Calls the method name on one remote object, or on every remote object among the values of a
// table, without waiting: [0] = name, [1] = sender (a local object value), [2..9] = a1..a8.
// Any other target sends nothing; failures to send are not reported.
ORVEL_API void SendNotify(const ScriptVal& target, const char* name, ScriptObject* sender,
                          const ScriptVal& a1 = nil, const ScriptVal& a2 = nil, const ScriptVal& a3 = nil,
                          const ScriptVal& a4 = nil, const ScriptVal& a5 = nil, const ScriptVal& a6 = nil,
                          const ScriptVal& a7 = nil, const ScriptVal& a8 = nil);

// Registers the "ScriptObject" type in L and sets orvel.sendnotify (target, name, ...) and the
// global sendnotify: the same from Lua, without a sender ([0] = name, [1..] = the further
// arguments).
ORVEL_API void OpenScriptObjectLib(lua_State* L);
