#pragma once
// "LuaClass", the root Lua type: the parent of every other type of the library, so every
// operation that a type does not override ends here. It answers the type name, the type test
// (the object's type and its ancestors), the text form "Name <address>", identity comparison,
// and refuses arithmetic, ordering and concatenation with the Lua error "Illegal operator".
// It is never registered in a state and never pushes objects itself.
#include "script/lua/LuaType.h"

class ORVEL_API LuaType_LuaClass : public LuaTypeT<LuaClass> {
public:
    LuaType_LuaClass();

    int lw_create(lua_State* L) override;
    int lw_typename(lua_State* L, LuaClass* object, LuaType* objectType) override;
    int lw_istypeof(lua_State* L, LuaClass* object, LuaType* objectType) override;
    int lw_tostring(lua_State* L, LuaClass* object, LuaType* objectType) override;
    int lw_call(lua_State* L, LuaClass* object, LuaType* objectType) override;
    int lw_newindex(lua_State* L, LuaClass* object, LuaType* objectType) override;
    int lw_index(lua_State* L, LuaClass* object, LuaType* objectType) override;
    int lw_add(lua_State* L, LuaClass* object, LuaType* objectType) override;
    int lw_sub(lua_State* L, LuaClass* object, LuaType* objectType) override;
    int lw_mul(lua_State* L, LuaClass* object, LuaType* objectType) override;
    int lw_div(lua_State* L, LuaClass* object, LuaType* objectType) override;
    int lw_pow(lua_State* L, LuaClass* object, LuaType* objectType) override;
    int lw_unm(lua_State* L, LuaClass* object, LuaType* objectType) override;
    int lw_eq(lua_State* L, LuaClass* object, LuaType* objectType) override;
    int lw_lt(lua_State* L, LuaClass* object, LuaType* objectType) override;
    int lw_le(lua_State* L, LuaClass* object, LuaType* objectType) override;
    int lw_concat(lua_State* L, LuaClass* object, LuaType* objectType) override;
    int lw_onpush(lua_State* L, LuaClass* object, LuaType* objectType) override;
    int lw_release(lua_State* L, LuaClass* object, LuaType* objectType) override;
};

// The root descriptor; LuaClass::s_LuaType points at it.
ORVEL_API extern LuaType_LuaClass g_LuaType_LuaClass;

// Writes p as sixteen upper-case hexadecimal digits, zero-padded, without prefix (17 bytes).
ORVEL_API void FormatAddress(const void* p, char out[17]);
