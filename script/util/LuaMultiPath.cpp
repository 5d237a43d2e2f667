// The Lua type "MultiPath": a userdata over a heap KsPath, freed when Lua collects it.
#include "script/core/LuaClass.h"
#include "script/core/ScriptVal.h"
#include "script/lua/LuaConvert.h"
#include "script/lua/LuaType.h"
#include "script/util/KsPath.h"
#include "script/util/LuaUtilInternal.h"

#include <lua.hpp>

#include <cstring>

namespace {

class LuaType_KsPath : public LuaTypeT<KsPath> {
public:
    using LuaTypeT<KsPath>::LuaTypeT;
    int lw_create(lua_State* L) override {
        // Only a real string counts as the list: a number is not converted, and anything else
        // reaches the constructor as null.
        const char* list = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
        return static_cast<int>(lw_push(L, new KsPath(list)));
    }
    // Nothing else holds a path made by a script: it goes with its Lua value.
    int lw_release(lua_State*, KsPath* object, LuaType*) override {
        delete object;
        return 0;
    }
};

// Segment index: the number truncated toward zero, anything else 0 (out of range).
int IndexArg(lua_State* L, int i) {
    if (lua_type(L, i) != LUA_TNUMBER) return 0;
    double d = lua_tonumber(L, i);
    // Tested before the cast, since converting an out-of-range double to int is undefined. NaN
    // fails both comparisons and gives 0 as well; 2.9 gives 2 and -0.5 gives 0.
    if (!(d > -2147483648.0 && d < 2147483648.0)) return 0;
    return static_cast<int>(d);
}

// Stricter than Lua's own truth rule: 1 or "yes" counts as false here, as does a missing argument.
bool TrueArg(lua_State* L, int i) {
    return lua_type(L, i) == LUA_TBOOLEAN && lua_toboolean(L, i);
}

KsPath* Self(void* object) {
    return static_cast<KsPath*>(object);
}

// Pushes a converted table, or nil when it has no Lua form.
int PushVal(lua_State* L, ScriptVal& value) {
    if (!ToLua(nullptr, L, value)) lua_pushnil(L);
    return 1;
}

// The map argument as a value; FromLua raises only for values nested in a table, so the
// conversion runs protected and a failure maps nothing.
int ConvertMap(lua_State* L) {
    // Called by MapArg with the table at index 1 and the address of the caller's ScriptVal at
    // index 2; the result goes through that pointer, so nothing is returned on the Lua stack.
    auto* out = static_cast<ScriptVal*>(lua_touserdata(L, 2));
    FromLua(L, 1, *out);
    return 0;
}
void MapArg(lua_State* L, int i, ScriptVal& out) {
    // A missing or non-table argument leaves out as the caller made it, an empty value.
    if (!lua_istable(L, i)) return;
    lua_pushcfunction(L, ConvertMap);
    lua_pushvalue(L, i);
    lua_pushlightuserdata(L, &out);
    if (lua_pcall(L, 2, 0, 0) != 0) {
        // A failed call leaves one error value on the stack, which must go to keep the stack
        // level. The reset discards whatever the conversion stored before it raised.
        lua_pop(L, 1);
        out = ScriptVal();
    }
}

// The object arrives as a C++ pointer and not on the Lua stack, so the script's first argument is
// at index 1 in these methods.
#define MP_METHOD(name) int mp_##name(LuaType*, lua_State* L, void* object, LuaType*)

MP_METHOD(GetNumSegments) {
    lua_pushnumber(L, Self(object)->GetNumSegments());
    return 1;
}
MP_METHOD(GetSegment) {
    const char* s = Self(object)->GetSegment(IndexArg(L, 1));
    if (s)
        lua_pushstring(L, s);
    else
        lua_pushnil(L);
    return 1;
}
MP_METHOD(AddSegment) {
    lua_pushboolean(L, Self(object)->AddSegment(UtilArgText(L, 1)));
    return 1;
}
MP_METHOD(RemoveSegment) {
    lua_pushboolean(L, Self(object)->RemoveSegment(IndexArg(L, 1)));
    return 1;
}
MP_METHOD(SetSegment) {
    lua_pushboolean(L, Self(object)->SetSegment(IndexArg(L, 1), UtilArgText(L, 2)));
    return 1;
}
MP_METHOD(GetFirstMatch) {
    char result[KsPath::k_MaxPath];
    if (Self(object)->GetFirstMatch(UtilArgText(L, 1), result))
        lua_pushstring(L, result);
    else
        lua_pushnil(L);
    return 1;
}
MP_METHOD(GetClosestMatch) {
    char result[KsPath::k_MaxPath];
    if (Self(object)->GetClosestMatch(UtilArgText(L, 1), result))
        lua_pushstring(L, result);
    else
        lua_pushnil(L);
    return 1;
}
MP_METHOD(GetAllMatches) {
    ScriptVal result;
    Self(object)->GetAllMatches(UtilArgText(L, 1), result);
    // When the call leaves no table behind, a table value takes its place, so the script does not
    // receive nil merely because nothing was stored.
    if (!result.IsTable()) result = SVT_Table;
    return PushVal(L, result);
}
MP_METHOD(GetAllSegments) {
    char buffer[KsPath::k_MaxPath];
    if (Self(object)->GetAllSegments(buffer, sizeof buffer))
        lua_pushstring(L, buffer);
    else
        lua_pushnil(L);
    return 1;
}
MP_METHOD(GetSegmentTable) {
    KsPath* path = Self(object);
    int n = path->GetNumSegments();
    // n only presizes the array part; the loop fills it.
    lua_createtable(L, n, 0);
    for (int i = 1; i <= n; ++i) {
        const char* s = path->GetSegment(i);
        // Segments count from 1 here as in Lua, so indices match directly. A null segment is
        // skipped and leaves a hole at its index instead of moving later ones down.
        if (!s) continue;
        lua_pushstring(L, s);
        lua_rawseti(L, -2, i);
    }
    return 1;
}
MP_METHOD(Exists) {
    lua_pushboolean(L, Self(object)->Exists(UtilArgText(L, 1)));
    return 1;
}
MP_METHOD(IsFile) {
    lua_pushboolean(L, Self(object)->IsFile(UtilArgText(L, 1)));
    return 1;
}
MP_METHOD(IsDir) {
    lua_pushboolean(L, Self(object)->IsDir(UtilArgText(L, 1)));
    return 1;
}
MP_METHOD(ReadDir) {
    ScriptVal result;
    // Both flags go through TrueArg, so leaving them out means false.
    Self(object)->ReadDir(UtilArgText(L, 1), result, TrueArg(L, 2), TrueArg(L, 3));
    if (!result.IsTable()) result = SVT_Table;
    return PushVal(L, result);
}
MP_METHOD(Map) {
    ScriptVal map;
    MapArg(L, 1, map);
    // Works on the script's own path and returns the number that Map reports; GetMap works on a
    // copy and returns that copy instead.
    lua_pushnumber(L, Self(object)->Map(map));
    return 1;
}
MP_METHOD(ReverseMap) {
    ScriptVal map;
    MapArg(L, 1, map);
    lua_pushnumber(L, Self(object)->ReverseMap(map));
    return 1;
}
// The caller owns the new path until PushNewPath hands it to Lua.
KsPath* CopyPath(const KsPath& from) {
    auto* copy = new KsPath();
    *copy = from;
    return copy;
}
// Declared ahead because the definition needs g_LuaType_KsPath, which needs the method table,
// which in turn names GetMap and GetReverseMap.
int PushNewPath(lua_State* L, KsPath* path);
MP_METHOD(GetMap) {
    ScriptVal map;
    MapArg(L, 1, map);
    KsPath* copy = CopyPath(*Self(object));
    copy->Map(map);
    return PushNewPath(L, copy);
}
MP_METHOD(GetReverseMap) {
    ScriptVal map;
    MapArg(L, 1, map);
    KsPath* copy = CopyPath(*Self(object));
    copy->ReverseMap(map);
    return PushNewPath(L, copy);
}

// Builds the Lua name and the function name from one token, so the two cannot drift apart.
#define MP_ENTRY(name)                                                                                       \
    { #name, mp_##name, 0 }
LuaType::LuaFuncTable g_MultiPathMethods[] = {
    MP_ENTRY(GetNumSegments),  MP_ENTRY(GetSegment),    MP_ENTRY(AddSegment),
    MP_ENTRY(RemoveSegment),   MP_ENTRY(SetSegment),    MP_ENTRY(GetFirstMatch),
    MP_ENTRY(GetClosestMatch), MP_ENTRY(GetAllMatches), MP_ENTRY(GetAllSegments),
    MP_ENTRY(GetSegmentTable), MP_ENTRY(Exists),        MP_ENTRY(IsFile),
    MP_ENTRY(IsDir),           MP_ENTRY(ReadDir),       MP_ENTRY(Map),
    MP_ENTRY(GetMap),          MP_ENTRY(ReverseMap),    MP_ENTRY(GetReverseMap),
    {nullptr, nullptr, 0},
};
// No data members are exposed; the table holds just its terminating row.
LuaType::LuaMemberTable g_MultiPathMembers[] = {{nullptr, nullptr, 0}};

LuaType_KsPath g_LuaType_KsPath("MultiPath", LuaClass::s_LuaType, g_MultiPathMethods, g_MultiPathMembers, 0,
                                0);

// Uses the same lw_push as lw_create, so a mapped copy has the same Lua type and is deleted by the
// same lw_release.
int PushNewPath(lua_State* L, KsPath* path) {
    return static_cast<int>(g_LuaType_KsPath.lw_push(L, path));
}

} // namespace

// OpenUtilLib calls this before it runs the compatibility prologue, so the type is already
// registered when that chunk executes.
void RegisterMultiPath(lua_State* L) {
    g_LuaType_KsPath.lw_register(L);
}
