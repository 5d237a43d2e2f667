#pragma once
// Loading Lua text whose ordered tables keep their written key order.
//
// The stock runtime cannot see in which order a table constructor adds its keys, so the loader
// reads the text first: wherever `ordered()` stands before a table constructor, or before a
// parenthesised constructor call (`ordered() (Name {...})`, `ordered() (Ns.Name {...})`), it
// lists the constructor's keys in written order inside those parentheses:
//     ordered() { b = 1, a = 2, 10 }   becomes   ordered({"b","a",1}) { b = 1, a = 2, 10 }
// and `ordered` (LuaTableExt.h) records that order on the table. Only keys written as names,
// string or number literals (and positional items) can be listed; a key computed by an
// expression takes its place after the listed keys. The inserted text never holds a line break,
// so line numbers in messages stay those of the written text.
#include "script/ScriptApi.h"

#include <cstddef>
#include <string>

struct lua_State;

// The text with every recognised `ordered()` given its key list. Text that cannot be read as
// Lua tokens is left as it is from that point on (the compiler then reports it).
ORVEL_API std::string RewriteOrderedText(const char* text, size_t len);

// luaL_loadbuffer of the rewritten text (a precompiled chunk as it is): 0 with the function
// pushed, else the error message.
ORVEL_API int lua_loadordered(lua_State* L, const char* text, size_t len, const char* chunkname);

// luaL_loadfile through the ordered-text loader (chunk name "@path"; standard input, "=stdin",
// for a null path; a first line starting with '#' is skipped, its line break kept). 0 with the
// function pushed, else the error message.
ORVEL_API int lua_loadfileordered(lua_State* L, const char* path);

// Lua: include(path): runs the file through the ordered-text loader and returns its results, as
// dofile does (an error is raised).
ORVEL_API int lua_includeordered(lua_State* L);

// Text only, for data and for code from elsewhere: lua_loadordered that refuses a precompiled
// chunk (LUA_ERRSYNTAX, "<chunkname>: attempt to load a binary chunk"), since the runtime does
// not check precompiled code; and include(path) on top of it, which reads only what a data file
// may be (ReadDataText: a regular file of bounded size).
ORVEL_API int lua_loadtext(lua_State* L, const char* text, size_t len, const char* chunkname);
ORVEL_API int lua_includetext(lua_State* L);

// Replaces "loadstring", "load", "loadfile" and "dofile" of a state whose base library is open
// with versions that load through the ordered-text loader.
ORVEL_API void lua_openorderedloader(lua_State* L);
