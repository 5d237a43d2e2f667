#include "script/core/LuaClass.h"

#include <cstdint>

extern "C" {
#include <lua.h>
}

namespace {
long long PushNil(lua_State* L) {
    if (!L) return 0;
    lua_pushnil(L);
    return 1;
}
} // namespace

LuaClass::~LuaClass() = default;

long long LuaClass::lw_push(lua_State* L) {
    return PushNil(L);
}

long long LuaClass::lw_safe_push(lua_State* L) {
    // Called through pointers that may hold small integers: never dereference those.
    if (reinterpret_cast<uintptr_t>(this) <= 0x10000) return PushNil(L);
    return lw_push(L);
}
