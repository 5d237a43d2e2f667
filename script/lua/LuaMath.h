#pragma once
// The math types for scripts: Vector2, Vector3f, Vector4 and Matrix4 as Lua types, their
// and their registration in a Lua state.
//
// Each type has one static descriptor from library load on, reached through g_<Type>Type; every
// operation that hands a new math object to Lua pushes it through these. Every vector or matrix
// a script holds is a heap object owned by its userdata and freed when that is collected.
#include "script/ScriptApi.h"

struct lua_State;
class LuaType;

ORVEL_API extern LuaType* g_Vector3fType;
ORVEL_API extern LuaType* g_Matrix4Type;
ORVEL_API extern LuaType* g_Vector4Type;
ORVEL_API extern LuaType* g_Vector2Type;

// Registers Vector2, Vector3f, Vector4 and Matrix4 in L (constructors in the global table
// "class", metatables in the registry) and installs the component fields X, Y, Z, W of the
// vector types. Returns 0 and leaves the stack as it was. Running it again in the same state
// makes fresh constructors and metatables; objects pushed before keep their old metatable.
ORVEL_API int lw_register_matrix_classes(lua_State* L);

// Field access of the math types ("__index" and "__newindex" of their metatables): a one-letter
// upper-case component name reads or writes the component, anything else takes the generic
// lookup of the type framework. Matrix4 has no component fields.
ORVEL_API int vector3f_index(lua_State* L);
ORVEL_API int vector3f_newindex(lua_State* L);
ORVEL_API int vector4_index(lua_State* L);
ORVEL_API int vector4_newindex(lua_State* L);
ORVEL_API int vector2_index(lua_State* L);
ORVEL_API int vector2_newindex(lua_State* L);
ORVEL_API int matrix4_index(lua_State* L);
ORVEL_API int matrix4_newindex(lua_State* L);
