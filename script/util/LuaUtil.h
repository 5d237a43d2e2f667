#pragma once
// The utility library of every Lua state: the tables "orvel" and "bit", the "MultiPath" type,
// the compatibility prologue with its event suites and the active-object fallback for unknown
// global names.
#include "script/ScriptApi.h"

struct lua_State;

// Registers the memory-block type, "bit", the vector and matrix types, "orvel" (with os.exit
// replaced by its exit), the "MultiPath" type, runs the compatibility prologue (a failure goes
// to "_ALERT") and installs the active-object fallback on the globals. Leaves "bit", "orvel"
// and "os" on the stack.
ORVEL_API void OpenUtilLib(lua_State* L);

// The compatibility prologue's Lua text.
ORVEL_API const char* GetCompatPrologue();

// 3D simplex noise summed over octaves, as the Lua function "noise" computes it.
ORVEL_API float NoiseOctaves(float x, float y, float z, float octaves);
ORVEL_API float SimplexNoise(float x, float y, float z);

// The text clipboard of the process. The main program installs handlers that reach the
// desktop's clipboard on its main thread; without them an in-process store is used.
using ClipboardGetFn = bool (*)(char** text);      // *text: malloc'd copy, or null
using ClipboardSetFn = void (*)(const char* text); // null: clears
ORVEL_API void SetClipboardHandlers(ClipboardGetFn get, ClipboardSetFn set);

// The module entry point of the library for a stand-alone Lua interpreter: the utility library
// as OpenUtilLib opens it, without the standard libraries, LPeg or the dialog toolkit. Leaves
// "bit", "orvel" and "os" on the stack and reports one result.
extern "C" ORVEL_API int luaopen_krscript(lua_State* L);

// Runs the script file in a fresh state prepared like OpenAllLibs (marked as a local
// connection), with the global "arg" made from args (null-terminated; "key=value" entries become
// fields, the others numbered from 1, "n" their count; the '=' of the caller's text is
// overwritten). Returns -2 when the file cannot be loaded, -1 when it raised an error (the
// message goes to standard error), the script's first result truncated when that is a number,
// else 0 (also after exit()).
extern "C" ORVEL_API int RunScript(const char* path, char** args);
// The same, with prepare(L) run after the libraries are open (for hosts that add their own).
ORVEL_API int RunScriptWith(const char* path, char** args, void (*prepare)(lua_State* L));
