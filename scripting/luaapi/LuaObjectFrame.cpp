#include "scripting/luaapi/LuaObjectFrame.h"

#include "app/LastScriptResult.h"
#include "platform/Log.h"
#include "script/util/LiveObjects.h"
#include "scripting/luaapi/LuaProjectFileCalls.h"
#include "scripting/luaapi/LuaRecording.h"

#include <lua.hpp>

#include <cmath>

namespace {

// Every method runs through this frame (the method is its upvalue): a recording setter whose edit
// the project refuses ends at LuaRecordingOn with nothing changed, and the call answers nothing;
// any other error goes on to the caller as it was raised.
int GuardedMethod(lua_State* L) {
    const int count = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    if (lua_pcall(L, count, LUA_MULTRET, 0) == 0) return lua_gettop(L);
    if (!IsLuaEditRefusal(L, -1)) return lua_error(L);
    LastScriptResult = 0;
    return 0;
}

} // namespace

void PushObjectTable(lua_State* L, const void* object, const char* className, const luaL_Reg* methods,
                     uintptr_t kind) {
    int count = 0;
    for (const luaL_Reg* each = methods; each && each->name; ++each)
        ++count;
    lua_createtable(L, 0, count + 2);
    lua_pushnumber(L, 0);
    lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<uintptr_t>(LiveHandle(object, className))));
    lua_rawset(L, -3);
    // A project file's state gets the limited table.
    const char* limitedTable =
        IsLimitedToProjectFileCalls(L) ? ProjectFileTableName(kind, className) : nullptr;
    for (const luaL_Reg* each = methods; each && each->name; ++each) {
        lua_pushstring(L, each->name);
        // A project file's calls build a project that is loading, which no read-only guard
        // concerns; every other call goes through the guard.
        if (limitedTable) {
            PushProjectFileMethod(L, limitedTable, *each);
        } else {
            lua_pushcfunction(L, each->func);
            lua_pushcclosure(L, GuardedMethod, 1);
        }
        lua_rawset(L, -3);
    }
    lua_pushstring(L, "luaobjid");
    lua_pushlightuserdata(L, reinterpret_cast<void*>(kind));
    lua_rawset(L, -3);
}

namespace {

// The object behind the handle at the top of the stack (popped); null for anything else.
void* PopHandle(lua_State* L, const char* className) {
    void* object = nullptr;
    if (lua_type(L, -1) == LUA_TLIGHTUSERDATA)
        object = ResolveLiveHandle(reinterpret_cast<uintptr_t>(lua_touserdata(L, -1)), className);
    lua_pop(L, 1);
    return object;
}

} // namespace

void* MethodSelf(lua_State* L, int minArgs, const char* className, bool keepLast) {
    void* object = nullptr;
    if (lua_gettop(L) >= minArgs && lua_gettop(L) >= 1) {
        lua_pushnumber(L, 0);
        lua_gettable(L, 1); // an ordinary index: a number here raises Lua's indexing error
        // A handle that names nothing of the class: the table outlived its object, or it is a
        // table of another kind given as self. The null object (handle 0) stays silent.
        const bool handle = lua_type(L, -1) == LUA_TLIGHTUSERDATA && lua_touserdata(L, -1) != nullptr;
        object = PopHandle(L, className);
        if (handle && !object) PrintArgMessage("Par 1 object gone or of another kind\n");
    }
    if (!object && !keepLast) LastScriptResult = 0;
    return object;
}

LuaObjArg ReadObjectArg(lua_State* L, int index, const uintptr_t* kinds,
                        const char* (*classOf)(uintptr_t kind)) {
    LuaObjArg result;
    if (lua_type(L, index) != LUA_TTABLE) return result;
    lua_getfield(L, index, "luaobjid");
    if (lua_type(L, -1) == LUA_TLIGHTUSERDATA)
        result.kind = reinterpret_cast<uintptr_t>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    bool asked = false;
    for (const uintptr_t* each = kinds; *each; ++each)
        asked = asked || *each == result.kind;
    if (!asked) {
        result.status = LuaObjArg::WrongKind;
        return result;
    }
    lua_pushnumber(L, 0);
    lua_gettable(L, index);
    result.object = PopHandle(L, classOf(result.kind));
    result.status = result.object ? LuaObjArg::Ok : LuaObjArg::Gone;
    return result;
}

const char* LuaObjClassOfKind(uintptr_t kind) {
    switch (kind) {
    case LK_App:
    case LK_RenderControl:
    case LK_FarmControl:
        return LuaObjClass::App;
    case LK_Project:
    case LK_ProjectRenderControl:
    case LK_PlayerControl:
        return LuaObjClass::Project;
    case LK_Item:
    case LK_Sub:
        return LuaObjClass::MediaItem;
    case LK_Track:
        return LuaObjClass::Track;
    case LK_Clip:
        return LuaObjClass::Clip;
    case LK_Playlist:
        return LuaObjClass::Playlist;
    case LK_ProxyGroup:
        return LuaObjClass::ProxyGroup;
    case LK_Queue:
        return LuaObjClass::Queue;
    case LK_QueueOutput:
        return LuaObjClass::QueueOutput;
    case LK_Layout:
        return LuaObjClass::Layout;
    case LK_Viewer:
        return LuaObjClass::Viewer;
    default:
        return nullptr;
    }
}

void PrintArgMessage(const char* message) {
    LogPrintf(0, "%s", message);
}

bool IsNumberArg(lua_State* L, int index) {
    return lua_isnumber(L, index) != 0;
}

namespace {

// Truncates toward zero; NaN gives 0 and values beyond the range the nearest end.
int64_t TruncateToInt64(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 9.2e18) return INT64_MAX;
    if (value <= -9.2e18) return INT64_MIN;
    return static_cast<int64_t>(value);
}

} // namespace

int64_t IntegerArg(lua_State* L, int index) {
    return TruncateToInt64(lua_tonumber(L, index));
}

int64_t RoundFrame(double value) {
    return TruncateToInt64(std::floor(value + 0.5));
}

bool IsTextArg(lua_State* L, int index) {
    return lua_type(L, index) == LUA_TSTRING;
}

void SetLastResultObject(const void* object) {
    LastScriptResult = reinterpret_cast<uintptr_t>(object);
}

void SetLastResultNumber(int64_t value) {
    LastScriptResult = static_cast<uint64_t>(value);
}

int ReturnNothing() {
    LastScriptResult = 0;
    return 0;
}

int32_t Int32Arg(lua_State* L, int index) {
    const int64_t value = IntegerArg(L, index);
    return value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : int32_t(value);
}

int ReturnNumber(lua_State* L, int64_t value) {
    SetLastResultNumber(value);
    lua_pushnumber(L, lua_Number(value));
    return 1;
}

const char* OptionalNameArg(lua_State* L) {
    return lua_gettop(L) >= 2 && IsTextArg(L, 2) ? lua_tostring(L, 2) : nullptr;
}
