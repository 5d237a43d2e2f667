#pragma once
// Protected runs and throws on the stock Lua runtime.
//
// Lua errors unwind with longjmp, through any C++ frames in between: no C++ object with a
// destructor may be alive between a Lua call that can raise and the protected call that catches
// it. Code of the library that raises does so only after its C++ scopes have closed.
//
// A script that ends itself with "status 0" raises the exit sentinel; every protected runner
// here treats that as a normal end.
#include "script/ScriptApi.h"

struct lua_State;

using LuaProtectedFn = void (*)(lua_State* L, void* userData);

// Runs fn(L, userData) with Lua errors caught. Returns 0 on success (or an exit), else Lua's
// error code with the error value pushed.
ORVEL_API int lua_runprotected(lua_State* L, LuaProtectedFn fn, void* userData);

// lua_pcall that takes the exit sentinel for a normal end: then it returns 0 and leaves nresults
// nils (none for LUA_MULTRET). errfunc is lua_pcall's message handler index (0: none); a handler
// must return the sentinel unchanged.
ORVEL_API int lua_pcallext(lua_State* L, int nargs, int nresults, int errfunc = 0);

// Raises the value on top of the stack as a Lua error. Never returns.
[[noreturn]] ORVEL_API void lua_throw(lua_State* L);

// Raises the exit sentinel. Never returns.
[[noreturn]] ORVEL_API void lua_throwexit(lua_State* L);

// Whether the value at index is the exit sentinel.
ORVEL_API bool lua_isexitsentinel(lua_State* L, int index);
