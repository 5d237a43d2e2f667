#pragma once
// Preparing Lua states for the library and the host.
#include "script/ScriptApi.h"

struct lua_State;

// Opens the standard libraries, this layer's base functions (LuaTableExt.h), the loaders that
// keep written key order (LuaOrderedLoader.h), LPeg and the
// utility library (script/util/LuaUtil.h: memory blocks, "bit", vectors and matrices, "orvel",
// the types "ScriptObject" and "MultiPath", the compatibility prologue, the active-object
// fallback) in L, and empties the stack.
ORVEL_API void OpenAllLibs(lua_State* L);

// The name-resolving prologue followed by "return ": as prefix of ScriptVal::FromText it makes
// undefined global names act as table constructor names, so that a value text whose tables
// carry constructor names reads back with them.
ORVEL_API const char* GetSerializePrologue();
