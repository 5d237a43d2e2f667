#pragma once
// Loading value texts into a Lua state. The text form itself (ScriptVal::ToText, ToTextLen,
// FromText, FromTextByName, Dump) is declared with ScriptVal.
#include "script/ScriptApi.h"

struct lua_State;

// Compiles prefix + the first len bytes of text + suffix as one chunk in L, through the
// ordered-text loader (LuaOrderedLoader.h). prefix null means "return ", suffix null the empty
// text; an empty prefix makes the chunk empty. Returns lua_load's result: 0 with the function
// pushed, else the error message pushed.
ORVEL_API int loadstringval(lua_State* L, const char* text, int len, const char* chunkname,
                            const char* prefix, const char* suffix);
