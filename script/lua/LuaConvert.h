#pragma once
// Conversion of values between ScriptVal and Lua.
//
// `ToLua` pushes a value onto a Lua stack; `FromLua` turns the Lua value at an index into a
// value. Tables keep what Lua tables cannot hold themselves in reserved keys ("__ctor": the
// constructor name, "__flags": flag bits that the table flags cannot carry) and in the table
// flags of LuaTableExt.h (ordered, one-line, explicit number keys).
//
// Hooks: a per-call hook, then the process-wide hook of the scripting configuration, are asked
// first for every value, keys and values inside tables included; one that returns true has done
// the conversion. A FromLua hook runs protected, in a frame of its own where the value is at
// the index it is given: an error it raises is raised again by FromLua once the conversion has
// unwound normally.
//
// FromLua raises the Lua error "Unsupported type for custom data!" for values it cannot convert
// (coroutines, foreign userdata, an index above the top, a table that contains itself): call it
// inside a protected call, with no C++ object that needs its destructor alive between that call
// and FromLua. It raises only after its own C++ scopes have closed. Runs on the state's thread.
#include "script/ScriptApi.h"

struct lua_State;
class RemoteApp;
class ScriptArgs;
class ScriptVal;

using FromLuaFn = bool (*)(lua_State* L, int index, ScriptVal& out, void* user);
using ToLuaFn = bool (*)(RemoteApp* app, lua_State* L, ScriptVal& value, void* user);

// Pushes one Lua value for value (a code value is run and leaves its results); false, and
// nothing pushed, for a type that has no Lua form. app is the connection through which local
// objects are referenced (may be null when the value holds none). The trailing bool has no
// effect.
ORVEL_API bool ToLua(RemoteApp* app, lua_State* L, ScriptVal& value, ToLuaFn fn = nullptr,
                     void* user = nullptr);
ORVEL_API bool ToLua(RemoteApp* app, lua_State* L, ScriptVal& value, ToLuaFn fn, void* user, bool unused);

// Pushes the return values of a reply (keys -1 .. -n, n the highest) and returns n; missing or
// unconvertible ones as nil. 0 for a value that is not a table or args.
ORVEL_API int ToLuaRet(RemoteApp* app, lua_State* L, ScriptVal& reply, ToLuaFn fn = nullptr,
                       void* user = nullptr);
ORVEL_API int ToLuaRet(RemoteApp* app, lua_State* L, ScriptVal& reply, ToLuaFn fn, void* user, bool unused);

// Converts the Lua value at index into out. False when a nested conversion or an allocation
// failed (out then holds the converted entries without number keys). In destructive mode the
// Lua tables are emptied while they are converted.
ORVEL_API bool FromLua(lua_State* L, int index, ScriptVal& out, FromLuaFn fn = nullptr, void* user = nullptr);
ORVEL_API bool FromLua(lua_State* L, int index, ScriptVal& out, FromLuaFn fn, void* user, bool destructive);

// Answers a custom-data request from the table data: with a dotted path, the value of the entry
// it names; without one, a table of data's keys under 1, 2, 3, ... in data's order. Nothing for
// data that is not a table, or a path that names no entry.
ORVEL_API void ReturnCustomData(ScriptArgs& args, const char* path, const ScriptVal& data);

// Copies one field (or, with a null field, every field) of the global table tableName into the
// globals. Always true.
ORVEL_API bool lw_flaunttable(lua_State* L, const char* tableName, const char* field);
