#pragma once
// Helpers shared by the Lua math types (not exported).
#include "script/lua/LuaClassType.h"
#include "script/lua/LuaType.h"

struct lua_State;

// The object of the argument at `index` when it passes the type test for `typeName` (the
// framework's protected "_istypeof" test), else null.
template <class T> T* ArgAs(lua_State* L, int index, const char* typeName) {
    return static_cast<T*>(lua_totype(L, index, typeName));
}

// Whether the arguments first .. first + count - 1 are all numbers (numeric strings count).
bool AllNumbers(lua_State* L, int first, int count);

// The object of the value at `index` when it is a userdata made by the type framework for
// exactly `type`; null for a value that is no userdata or an object already collected. Any other
// userdata raises "<type> expected, got <its type>".
void* RecordObjectOfType(lua_State* L, int index, LuaType* type);
