#pragma once
// The calls a project file may make. A project file comes from anyone, and its script runs against
// the object tables: in the state that runs it, every table offers only the methods that rebuild a
// project (those the document's translation writes) and those that read the model. Any other
// method (one that writes or deletes files, starts a render or a program, changes the settings,
// reaches the views or another project) stands in the table as a stand-in that refuses: it records
// the call (NoteRestrictedRefusal) and raises a Lua error naming it, which ends the script.
//
// Threads: main thread only (synchronous runs).
#include <cstdint>

struct lua_State;
struct luaL_Reg;

// How a project file may use a method.
enum class ProjectFileUse {
    Refused,
    Any,      // every form
    ReadForm, // only the form without arguments besides the table, which reads
};

// Marks the state as one that runs a project file: every object table built in it from now on
// offers only the calls above.
void LimitToProjectFileCalls(lua_State* L);
bool IsLimitedToProjectFileCalls(lua_State* L);

// The name of a table in messages ("Clip", "PlayerLayoutControl"): kind 18 is the player-layout
// control when its object is a project, else the layout.
const char* ProjectFileTableName(uintptr_t kind, const char* className);
// How a project file may call the method of the named table.
ProjectFileUse ProjectFileCallUse(const char* table, const char* method);

// Pushes what stands in a limited table for the method: the method itself, a read-only guard, or
// the refusing stand-in.
void PushProjectFileMethod(lua_State* L, const char* table, const luaL_Reg& method);
