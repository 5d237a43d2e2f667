#pragma once
// The application table of the raw Lua object API (the global "App" of every synchronous run) and
// the tables it returns: the farm control, and the frames of the project and of the application's
// render control, whose methods come with their own tables.
//
// Threads: main thread only.
struct lua_State;
class App_Plx;
class PlxProject;

// The global "App": with no arguments pushes the application table (kind 1) and sets
// LastScriptResult to the application; with any argument pushes nothing and sets it to 0.
int PushLuaApp(lua_State* L);
// Builders: push the table of the object (kind 16, 2 and 10).
void PushLuaFarmControl(lua_State* L, App_Plx* application);
void PushLuaProject(lua_State* L, PlxProject* project);
void PushLuaRenderControl(lua_State* L, App_Plx* application);

// Sets the global "App" of a state to PushLuaApp (the binder that the runs call).
void BindLuaRawApi(lua_State* L);
