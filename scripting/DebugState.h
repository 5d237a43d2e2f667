#pragma once
// The Lua debugger hook of the script host: it stops a debugged run at breakpoints or steps and
// talks with the script editor pane through the shared DebugState record.
#include "scripting/panes/DebugState.h"

struct lua_State;
struct lua_Debug;

// The line, call and return hook of a debugged run (the DebugState is the light userdata under
// "PlxDebugState" in the registry).
void LuaDebugHook(lua_State* L, lua_Debug* record);

// Loads the variable-capture function into L under "PlxCaptureVars" in the registry: called
// while the script is stopped, it returns a table of the stopped function's upvalues and locals
// whose other reads and writes go to the function's environment. On an error prints
// "err1: <message>\n" to the process console and returns false.
bool LoadCaptureVars(lua_State* L);
