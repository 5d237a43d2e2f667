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
using ClipboardGetFn = bool (*)(char** text); // *text: malloc'd copy, or null
using ClipboardSetFn = void (*)(const char* text); // null: clears
ORVEL_API void SetClipboardHandlers(ClipboardGetFn get, ClipboardSetFn set);
