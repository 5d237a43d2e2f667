#pragma once
// LuaClass: the root of every class whose objects can be handed to Lua. It has no fields; the
// Lua type framework pushes objects of derived classes through their descriptors, and a class
// that does not push itself answers nil.
#include "script/ScriptApi.h"

struct lua_State;
class LuaType;

class ORVEL_API LuaClass {
public:
    LuaClass() = default;
    LuaClass(const LuaClass&) = default;
    LuaClass& operator=(const LuaClass&) { return *this; }
    virtual ~LuaClass();

    // Pushes the object onto L's stack and returns the number of values pushed. The base pushes
    // nil (1); with a null state it pushes nothing (0).
    virtual long long lw_push(lua_State* L);

    // As lw_push, but an object pointer at or below 0x10000 (null, or a small integer taken for
    // an object) is never touched: it behaves as the base lw_push.
    long long lw_safe_push(lua_State* L);

    // The root Lua type "LuaClass"; defined by the Lua type framework (script/lua), which owns
    // the descriptor it points at.
    static LuaType* s_LuaType;
};
