// Registration of the utility library, the "bit" table, exit, the active object and the
// compatibility prologue.
#include "script/util/LuaUtil.h"

#include "script/lua/LuaMath.h"
#include "script/lua/LuaProtected.h"
#include "script/lua/LuaScriptObject.h"
#include "script/lua/MemBlockLua.h"
#include "script/util/LuaUtilInternal.h"

#include <lua.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>

// The compatibility prologue (CompatPrologue.lua: old global names of the utility functions,
// helpers that scripts use, and the event suites), embedded at build time as text and as a
// compiled chunk.
extern const char kCompatPrologueText[];
extern const size_t kCompatPrologueTextSize;
extern const unsigned char kCompatPrologueChunk[];
extern const size_t kCompatPrologueChunkSize;

namespace {

const char kActiveObjectKey[] = "orvelScriptActiveObject";
const char kIgnoreErrorsKey[] = "orvelScriptIgnoreErrors";

// A number checked as Lua's argument rules require, truncated to 64 bits; values outside the
// range (and NaN) become INT64_MIN.
int64_t BitArg(lua_State* L, int i) {
    double d = luaL_checknumber(L, i);
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<int64_t>(d);
}
int PushInt(lua_State* L, int64_t v) {
    lua_pushnumber(L, static_cast<lua_Number>(v));
    return 1;
}

int bit_bnot(lua_State* L) {
    return PushInt(L, ~BitArg(L, 1));
}
int bit_imod(lua_State* L) {
    int64_t a = BitArg(L, 1), b = BitArg(L, 2);
    if (b == 0) return luaL_error(L, "imod: division by zero");
    // INT64_MIN % -1 overflows (the processor traps on it): refuse it like a division by zero.
    if (b == -1 && a == INT64_MIN) return luaL_error(L, "imod: integer overflow");
    if (b == -1) return PushInt(L, 0);
    return PushInt(L, a % b);
}
template <class Op> int Fold(lua_State* L, Op op) {
    int n = lua_gettop(L);
    int64_t v = BitArg(L, 1);
    for (int i = 2; i <= n; ++i)
        v = op(v, BitArg(L, i));
    return PushInt(L, v);
}
int bit_band(lua_State* L) {
    return Fold(L, [](int64_t a, int64_t b) { return a & b; });
}
int bit_bor(lua_State* L) {
    return Fold(L, [](int64_t a, int64_t b) { return a | b; });
}
int bit_bxor(lua_State* L) {
    return Fold(L, [](int64_t a, int64_t b) { return a ^ b; });
}
int bit_lshift(lua_State* L) {
    uint64_t a = static_cast<uint64_t>(BitArg(L, 1));
    return PushInt(L, static_cast<int64_t>(a << (static_cast<uint64_t>(BitArg(L, 2)) & 63)));
}
int bit_rshift(lua_State* L) {
    uint64_t a = static_cast<uint64_t>(BitArg(L, 1));
    lua_pushnumber(L, static_cast<lua_Number>(a >> (static_cast<uint64_t>(BitArg(L, 2)) & 63)));
    return 1;
}
int bit_arshift(lua_State* L) {
    int64_t a = BitArg(L, 1);
    return PushInt(L, a >> (static_cast<uint64_t>(BitArg(L, 2)) & 63));
}

const luaL_Reg kBitFuncs[] = {
    {"bnot", bit_bnot},     {"imod", bit_imod},       {"band", bit_band},
    {"bor", bit_bor},       {"bxor", bit_bxor},       {"lshift", bit_lshift},
    {"rshift", bit_rshift}, {"arshift", bit_arshift}, {nullptr, nullptr},
};

// unpack(t [, i [, j]]): t[i], ..., t[j], j defaulting to the length of t. The count is reckoned
// in 64 bits and checked against the stack before anything is pushed: Lua's own unpack counts in
// an int, which overflows for spans such as 0 .. 2^31-1 and then writes past the stack.
int util_unpack(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    double from = std::trunc(luaL_optnumber(L, 2, 1));
    double to =
        std::trunc(lua_isnoneornil(L, 3) ? static_cast<double>(lua_objlen(L, 1)) : luaL_checknumber(L, 3));
    if (!(from <= to)) return 0;
    // Bounds beyond 64 bits have no count to reckon with.
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    if (from < -kLimit || to >= kLimit) return luaL_error(L, "too many results to unpack");
    int64_t first = static_cast<int64_t>(from);
    int64_t last = static_cast<int64_t>(to);
    uint64_t count = static_cast<uint64_t>(last) - static_cast<uint64_t>(first) + 1;
    if (count == 0 || count >= static_cast<uint64_t>(INT32_MAX) ||
        !lua_checkstack(L, static_cast<int>(count)))
        return luaL_error(L, "too many results to unpack");
    int n = static_cast<int>(count);
    bool small = first >= INT32_MIN && last <= INT32_MAX;
    for (int k = 0; k < n; ++k) {
        if (small) {
            lua_rawgeti(L, 1, static_cast<int>(first + k));
        } else {
            lua_pushnumber(L, static_cast<lua_Number>(first + k));
            lua_rawget(L, 1);
        }
    }
    return n;
}

// exit(code, data): ends the running chunk as a normal end. Stock Lua has no unwinding without
// an error status, so it raises the exit sentinel that every protected runner of the library
// takes for a normal end.
int util_exit(lua_State* L) {
    if (lua_isnumber(L, 1))
        lua_pushvalue(L, 1);
    else
        lua_pushnumber(L, 0);
    lua_setglobal(L, "_EXITCODE");
    if (lua_istable(L, 2))
        lua_pushvalue(L, 2);
    else
        lua_pushnil(L);
    lua_setglobal(L, "_EXITDATA");
    lua_settop(L, 0);
    lua_throwexit(L);
}

int util_using(lua_State* L) {
    lua_settop(L, 1);
    lua_getfield(L, LUA_REGISTRYINDEX, kActiveObjectKey);
    lua_pushvalue(L, 1);
    lua_setfield(L, LUA_REGISTRYINDEX, kActiveObjectKey);
    return 1;
}
int util_getusing(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, kActiveObjectKey);
    return 1;
}

int active_object_call(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_insert(L, 2);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

int LookupOnObject(lua_State* L) {
    lua_gettable(L, 1);
    return 1;
}

// The globals' "__index": names the globals do not hold are looked up on the active object.
int active_object_index(lua_State* L) {
    lua_settop(L, 2);
    lua_pushvalue(L, 2);
    lua_rawget(L, 1);
    if (!lua_isnil(L, -1)) return 1;
    lua_pop(L, 1);
    lua_getfield(L, LUA_REGISTRYINDEX, kActiveObjectKey); // 3
    if (lua_isnil(L, 3)) return 1;
    lua_getfield(L, LUA_REGISTRYINDEX, kIgnoreErrorsKey);
    bool setFlag = !lua_toboolean(L, -1);
    lua_pop(L, 1);
    if (setFlag) {
        lua_pushboolean(L, 1);
        lua_setfield(L, LUA_REGISTRYINDEX, kIgnoreErrorsKey);
    }
    lua_pushcfunction(L, LookupOnObject);
    lua_pushvalue(L, 3);
    lua_pushvalue(L, 2);
    int status = lua_pcall(L, 2, 1, 0);
    if (setFlag) {
        lua_pushboolean(L, 0);
        lua_setfield(L, LUA_REGISTRYINDEX, kIgnoreErrorsKey);
    }
    if (status != 0) lua_throw(L);
    if (lua_iscfunction(L, -1)) {
        lua_pushvalue(L, 3);
        lua_pushcclosure(L, active_object_call, 2);
    }
    return 1;
}

} // namespace

const char* UtilArgText(lua_State* L, int i) {
    int t = lua_type(L, i);
    return t == LUA_TSTRING || t == LUA_TNUMBER ? lua_tostring(L, i) : nullptr;
}

namespace {

const luaL_Reg kUtilFuncs[] = {
    {"readdir", util_readdir},
    {"createdir", util_createdir},
    {"removedir", util_removedir},
    {"crash", util_crash},
    {"allocconsole", util_allocconsole},
    {"suspend", util_suspend},
    {"noise", util_noise},
    {"pinghosts", util_pinghosts},
    {"fileexists", util_fileexists},
    {"direxists", util_direxists},
    {"executebg", util_executebg},
    {"getcurrentdir", util_getcurrentdir},
    {"setcurrentdir", util_setcurrentdir},
    {"getpid", util_getpid},
    {"touserdata", util_touserdata},
    {"wait", util_wait},
    {"stripname", util_stripname},
    {"isvalidname", util_isvalidname},
    {"fullpath", util_fullpath},
    {"startserver", util_startserver},
    {"getappname", util_getappname},
    {"getappuuid", util_getappuuid},
    {"createuuid", util_createuuid},
    {"exit", util_exit},
    {"getclipboard", util_getclipboard},
    {"setclipboard", util_setclipboard},
    {"tounc", util_tounc},
    {"scriptapp", util_scriptapp},
    {"asyncscriptapp", util_asyncscriptapp},
    {"using", util_using},
    {"getusing", util_getusing},
    {"obtaingloballock", util_obtaingloballock},
    {"releasegloballock", util_releasegloballock},
    {"defragfile", util_defragfile},
    {"defragsequence", util_defragsequence},
    {"readfile", util_readfile},
    {"writefile", util_writefile},
    {"readstring", util_readstring},
    {"writestring", util_writestring},
    {nullptr, nullptr},
};

void Alert(lua_State* L) {
    lua_getglobal(L, "_ALERT");
    if (lua_isfunction(L, -1)) {
        lua_insert(L, -2);
        if (lua_pcall(L, 1, 0, 0) != 0) lua_pop(L, 1);
    } else {
        std::fprintf(stderr, "ERROR: %s\n", lua_tostring(L, -2) ? lua_tostring(L, -2) : "(error object)");
        lua_pop(L, 2);
    }
}

} // namespace

const char* GetCompatPrologue() {
    return kCompatPrologueText;
}

void OpenUtilLib(lua_State* L) {
    lua_register(L, "unpack", util_unpack);
    OpenMemBlockLib(L);
    luaL_register(L, "bit", kBitFuncs);
    lw_register_matrix_classes(L);
    luaL_register(L, "orvel", kUtilFuncs);
    lua_pushliteral(L, "1.0");
    lua_setfield(L, -2, "_VERSION");
    // os.exit is exit (the standard "os" table is made when missing).
    lua_getglobal(L, "os");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setglobal(L, "os");
    }
    lua_pushcfunction(L, util_exit);
    lua_setfield(L, -2, "exit");
    // "match" of the prologue uses the global "gsub".
    lua_getglobal(L, "string");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "gsub");
        lua_setglobal(L, "gsub");
    }
    lua_pop(L, 1);
    OpenScriptObjectLib(L);
    RegisterMultiPath(L);
    int top = lua_gettop(L);
    // The chunk compiled at build time; its text when this runtime cannot read that chunk.
    int status = luaL_loadbuffer(L, reinterpret_cast<const char*>(kCompatPrologueChunk),
                                 kCompatPrologueChunkSize, "=prologue");
    if (status != 0) {
        lua_pop(L, 1);
        status = luaL_loadbuffer(L, kCompatPrologueText, kCompatPrologueTextSize, "=prologue");
    }
    if (status != 0 || lua_pcallext(L, 0, LUA_MULTRET) != 0) Alert(L);
    lua_settop(L, top);
    lua_newtable(L);
    lua_pushcfunction(L, active_object_index);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, LUA_GLOBALSINDEX);
}
