/*
 * Supplies the behaviour that an operation falls back on at the end of the parent chain. Each
 * handler receives the Lua state, the object and the object's own descriptor, and returns how many
 * results it pushed. Refused operators leave through a Lua error instead of returning. One global
 * descriptor serves the whole process, and its address is available before its constructor has
 * run.
 */
#include "script/lua/LuaClassType.h"

#include "script/core/LuaClass.h"

#include <lua.hpp>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// The root brings no functions or members of its own, so each table is just an all-null entry.
_LuaType::LuaFuncTable g_NoFunctions[] = {{nullptr, nullptr, 0}};
_LuaType::LuaMemberTable g_NoMembers[] = {{nullptr, nullptr, 0}};

// lua_error jumps away but is declared to return int; the marker tells the compiler otherwise, and
// lets the operator handlers end without a return.
[[noreturn]] void IllegalOperator(lua_State* L) {
    lua_pushliteral(L, "Illegal operator");
    lua_error(L);
    __builtin_unreachable();
}

} // namespace

// Built before every other descriptor of the library (and of anything loaded after it), so
// that types naming the root as parent find it whatever the order of their own construction.
LuaType_LuaClass g_LuaType_LuaClass __attribute__((init_priority(200)));

// Constant-initialised: valid before any descriptor's constructor runs.
LuaType* LuaClass::s_LuaType = &g_LuaType_LuaClass;

// Sixteen digits and the terminator fill the 17 bytes exactly: 0x1A2B becomes 0000000000001A2B.
void FormatAddress(const void* p, char out[17]) {
    std::snprintf(out, 17, "%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
}

LuaType_LuaClass::LuaType_LuaClass()
    : LuaTypeT<LuaClass>("LuaClass", nullptr, g_NoFunctions, g_NoMembers, 0, 0) {}

int LuaType_LuaClass::lw_create(lua_State*) {
    return 0;
}

int LuaType_LuaClass::lw_typename(lua_State* L, LuaClass*, LuaType* objectType) {
    lua_pushstring(L, objectType->m_Name);
    return 1;
}

int LuaType_LuaClass::lw_istypeof(lua_State* L, LuaClass*, LuaType* objectType) {
    size_t len = 0;
    // lua_isstring also accepts numbers, which lua_tolstring then converts in place; any other
    // value leaves name null and the answer false.
    const char* name = lua_isstring(L, -1) ? lua_tolstring(L, -1, &len) : nullptr;
    bool found = false;
    // Climbs from the object's own type to the root. Comparing length and bytes keeps a name with
    // an embedded zero from matching its shorter beginning.
    for (LuaType* type = objectType; name && type && !found; type = type->m_Parent)
        found = type->m_Name && std::strlen(type->m_Name) == len && std::memcmp(type->m_Name, name, len) == 0;
    lua_pushboolean(L, found);
    return 1;
}

int LuaType_LuaClass::lw_tostring(lua_State* L, LuaClass* object, LuaType* objectType) {
    char address[17];
    FormatAddress(object, address);
    lua_pushstring(L, objectType->m_Name ? objectType->m_Name : "");
    lua_pushliteral(L, " <");
    lua_pushstring(L, address);
    lua_pushliteral(L, ">");
    // Joins the four pieces into one string, such as "LuaClass <0000000000001A2B>".
    lua_concat(L, 4);
    return 1;
}

int LuaType_LuaClass::lw_call(lua_State*, LuaClass*, LuaType*) {
    return 0;
}
int LuaType_LuaClass::lw_newindex(lua_State*, LuaClass*, LuaType*) {
    return 0;
}

// Reading an unknown key gives nil and raises no error.
int LuaType_LuaClass::lw_index(lua_State* L, LuaClass*, LuaType*) {
    lua_pushnil(L);
    return 1;
}

int LuaType_LuaClass::lw_add(lua_State* L, LuaClass*, LuaType*) {
    IllegalOperator(L);
}
int LuaType_LuaClass::lw_sub(lua_State* L, LuaClass*, LuaType*) {
    IllegalOperator(L);
}
int LuaType_LuaClass::lw_mul(lua_State* L, LuaClass*, LuaType*) {
    IllegalOperator(L);
}
int LuaType_LuaClass::lw_div(lua_State* L, LuaClass*, LuaType*) {
    IllegalOperator(L);
}
int LuaType_LuaClass::lw_pow(lua_State* L, LuaClass*, LuaType*) {
    IllegalOperator(L);
}
int LuaType_LuaClass::lw_unm(lua_State* L, LuaClass*, LuaType*) {
    IllegalOperator(L);
}

int LuaType_LuaClass::lw_eq(lua_State* L, LuaClass* object, LuaType*) {
    bool equal = false;
    if (lua_istype(L, 1, "LuaClass")) {
        LuaObject* other = lua_toLuaObject(L, 1);
        // Two separate Lua values are equal when they wrap the same C++ object.
        equal = other && other->object == object;
    }
    lua_pushboolean(L, equal);
    return 1;
}

int LuaType_LuaClass::lw_lt(lua_State* L, LuaClass*, LuaType*) {
    IllegalOperator(L);
}
int LuaType_LuaClass::lw_le(lua_State* L, LuaClass*, LuaType*) {
    IllegalOperator(L);
}
int LuaType_LuaClass::lw_concat(lua_State* L, LuaClass*, LuaType*) {
    IllegalOperator(L);
}
int LuaType_LuaClass::lw_onpush(lua_State*, LuaClass*, LuaType*) {
    return 0;
}
int LuaType_LuaClass::lw_release(lua_State*, LuaClass*, LuaType*) {
    return 0;
}
