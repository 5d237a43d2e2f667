#pragma once
// A Lua type for the binding's tests that counts the push and release operations of its objects.
// The counts are shared by every type of this kind in the test program, so that a test of a type
// and its child reads one sum; a test sets them to zero first.
#include "script/core/LuaClass.h"
#include "script/lua/LuaType.h"

class CountingLuaType : public LuaTypeT<LuaClass> {
public:
    using LuaTypeT<LuaClass>::LuaTypeT;
    int lw_onpush(lua_State*, LuaClass*, LuaType*) override {
        ++s_Pushes;
        return 0;
    }
    int lw_release(lua_State*, LuaClass*, LuaType*) override {
        ++s_Releases;
        return 0;
    }
    static void ResetCounts() { s_Pushes = s_Releases = 0; }

    static inline int s_Pushes = 0;
    static inline int s_Releases = 0;
};
