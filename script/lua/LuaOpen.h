#pragma once
// Preparing Lua states for the library and the host.
#include "script/ScriptApi.h"

struct lua_State;

// Opens the standard libraries, LPeg, this layer's base functions (LuaTableExt.h) and the
// library's Lua types in L: the proxy "ScriptObject" with orvel.sendnotify, memory blocks,
// vectors and matrices.
ORVEL_API void OpenAllLibs(lua_State* L);

// The name-resolving prologue followed by "return ": as prefix of ScriptVal::FromText it makes
// undefined global names act as table constructor names, so that a value text whose tables
// carry constructor names reads back with them.
ORVEL_API const char* GetSerializePrologue();
