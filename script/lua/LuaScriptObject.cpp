#include "script/lua/LuaScriptObject.h"

#include "script/core/Packet.h"
#include "script/core/RemoteApp.h"
#include "script/core/RemoteObject.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptCommands.h"
#include "script/core/ScriptObject.h"
#include "script/core/TableEntry.h"
#include "script/lua/LuaClassType.h"
#include "script/lua/LuaConvert.h"

#include <lua.hpp>

#include <cmath>
#include <cstring>

namespace {

const char kScriptObjectTypeName[] = "ScriptObject";

// ---- Conversions run protected
//
// FromLua raises for values it cannot convert. The operations below keep their ScriptArgs in
// their own frame and convert inside a protected call, so that an error unwinds no C++ object;
// it is raised again once the operation's scopes have closed.

struct ConvertJob {
    ScriptVal* first; // receives the first value when set
    ScriptArgs* args; // receives the (further) values under firstKey, firstKey + 1, ...
    double firstKey;
};

// Arguments: the job, then the values to convert.
int ConvertBody(lua_State* L) {
    auto* job = static_cast<ConvertJob*>(lua_touserdata(L, 1));
    int top = lua_gettop(L);
    int index = 2;
    if (job->first && index <= top) FromLua(L, index++, *job->first);
    double key = job->firstKey;
    for (; index <= top; ++index)
        FromLua(L, index, job->args->FindKey(key++));
    return 0;
}

// Converts the stack values first..last (none when last < first). Returns 0, or the Lua error
// code with the error value pushed.
int ConvertProtected(lua_State* L, int first, int last, ConvertJob& job) {
    int count = last >= first ? last - first + 1 : 0;
    if (!lua_checkstack(L, count + 3)) {
        lua_pushliteral(L, "stack overflow");
        return LUA_ERRMEM;
    }
    lua_pushcfunction(L, ConvertBody);
    lua_pushlightuserdata(L, &job);
    for (int i = first; i <= last; ++i)
        lua_pushvalue(L, i);
    return lua_pcall(L, count + 1, 0, 0);
}

struct PushJob {
    RemoteApp* app;
    ScriptVal* reply;
};

int PushBody(lua_State* L) {
    auto* job = static_cast<PushJob*>(lua_touserdata(L, 1));
    lua_pop(L, 1);
    return ToLuaRet(job->app, L, *job->reply);
}

// Pushes the return values of reply (ToLuaRet, protected). Returns their number, or -1 with the
// error value pushed.
int PushReplyProtected(lua_State* L, RemoteApp* app, ScriptVal& reply) {
    if (!reply.IsTable() && !reply.IsArgs()) return 0;
    PushJob job{app, &reply};
    int top = lua_gettop(L);
    lua_pushcfunction(L, PushBody);
    lua_pushlightuserdata(L, &job);
    if (lua_pcall(L, 1, LUA_MULTRET, 0) != 0) return -1;
    return lua_gettop(L) - top;
}

// Sends a proxy's command. A proxy made for an object of this process (ToLua of a local object
// value) holds the connection's owner slot: its id names the object in this process, not in the
// peer, so sending it through the connection would reach whatever the peer has under that id.
// Such a command runs here, as the owner runs a received one; its results are the reply's (no
// connection description is added: no connection was used). A proxy of the peer's object, also
// one that a loop-back connection leads back to this process, goes through its connection.
ScriptVal ProxyCommand(RemoteObject* ref, uint32_t command, ScriptArgs& args) {
    if (!ref->IsLocal()) return ref->DoCommand(static_cast<int>(command), args);
    ScriptObject* object = ref->GetID() != 0 ? ref->GetObject() : nullptr;
    ScriptSymbol* symbol = ResolveCommandSymbol(object, command);
    if (!symbol || !symbol->m_Handler) return ScriptVal();
    // Objects among the arguments and results keep their Lua form through the same connection.
    args.SetApp(ref->GetApp());
    object->IncRef();
    symbol->Call(object, args, false);
    object->DecRef();
    return static_cast<ScriptVal&>(args);
}

// How an operation fills its args from the stack (the framework has removed the proxy except
// for a call).
enum class Fill { Nothing, Operand, Call, Key, KeyValue };

// Reads the key at index 1 for index and newindex: a number, or a string up to its first zero
// byte (copied: a leading 0xFF byte is plain text here). False for any other key.
bool KeyValue(lua_State* L, ScriptVal& out) {
    switch (lua_type(L, 1)) {
    case LUA_TNUMBER:
        out = static_cast<double>(lua_tonumber(L, 1));
        return true;
    case LUA_TSTRING: {
        const char* s = lua_tostring(L, 1);
        out = ScriptVal(s, static_cast<uint32_t>(std::strlen(s)));
        return true;
    }
    default:
        return false;
    }
}

// One command exchange. Returns the number of values pushed; raises on conversion errors.
int Exchange(lua_State* L, RemoteObject* ref, uint32_t command, Fill fill) {
    if ((fill == Fill::Key || fill == Fill::KeyValue) && lua_type(L, 1) != LUA_TNUMBER &&
        lua_type(L, 1) != LUA_TSTRING) {
        lua_pushliteral(L, "Unsupported key type!");
        lua_error(L);
    }
    int status = 0;
    int pushed = 0;
    {
        ScriptArgs args;
        ConvertJob job{nullptr, &args, 1};
        switch (fill) {
        case Fill::Nothing:
            break;
        case Fill::Operand:
            status = ConvertProtected(L, 1, 1, job);
            break;
        case Fill::Call:
            status = ConvertProtected(L, 2, lua_gettop(L), job);
            break;
        case Fill::Key:
            KeyValue(L, args.FindKey(0.0));
            break;
        case Fill::KeyValue:
            KeyValue(L, args.FindKey(0.0));
            status = ConvertProtected(L, 2, 2, job);
            break;
        }
        if (status == 0 && ref) {
            ScriptVal reply = ProxyCommand(ref, command, args);
            pushed = PushReplyProtected(L, ref->GetApp(), reply);
            if (pushed < 0) status = LUA_ERRRUN;
        }
    }
    if (status != 0) lua_error(L);
    return pushed;
}

// ---- Application methods

bool IsAppProxy(RemoteObject* ref) {
    return ref && ref->GetApp() && ref->GetID() == 1;
}

void RaiseIfNotApp(lua_State* L, RemoteObject* ref, const char* message) {
    if (IsAppProxy(ref)) return;
    lua_pushstring(L, message);
    lua_error(L);
}

int AppTimeout(LuaType*, lua_State* L, void* object, LuaType*) {
    auto* ref = static_cast<RemoteObject*>(object);
    RaiseIfNotApp(L, ref, "Can only set timeout on application object.");
    RemoteApp* app = ref->GetApp();
    lua_pushnumber(L, app->GetTimeOut());
    if (lua_isnumber(L, 1)) app->SetTimeOut(lua_tonumber(L, 1));
    return 1;
}

int AppIsConnected(LuaType*, lua_State* L, void* object, LuaType*) {
    auto* ref = static_cast<RemoteObject*>(object);
    RaiseIfNotApp(L, ref, "Can only check connection on application object.");
    lua_pushboolean(L, ref->GetApp()->Connected());
    return 1;
}

void SetTextField(lua_State* L, const char* name, const char* text) {
    if (!text) return;
    lua_pushstring(L, text);
    lua_setfield(L, -2, name);
}

int AppData(LuaType*, lua_State* L, void* object, LuaType*) {
    auto* ref = static_cast<RemoteObject*>(object);
    RaiseIfNotApp(L, ref, "Can only get data on application object.");
    RemoteApp* app = ref->GetApp();
    lua_createtable(L, 0, 3);
    SetTextField(L, "Name", app->GetName());
    SetTextField(L, "Address", app->GetHostName());
    {
        ScriptVal uuid = app->GetUUID();
        SetTextField(L, "ID", uuid.ToString(""));
    }
    return 1;
}

_LuaType::LuaFuncTable g_ProxyFunctions[] = {
    {"SetTimeout", AppTimeout, 0}, {"GetTimeout", AppTimeout, 0}, {"IsAppConnected", AppIsConnected, 0},
    {"GetAppData", AppData, 0},    {nullptr, nullptr, 0},
};

// ---- Notifications

bool DiscardReply(void*, RemoteApp*, Packet* reply, uint32_t) {
    FreePkt(reply);
    return true;
}

void SendToTargets(const ScriptVal& target, ScriptArgs& args) {
    if (target.IsRemoteObject()) {
        if (RemoteObject* ref = target.ToRemoteObject())
            ref->DoCommandAsync(SST_CallMemberFunction, args, &DiscardReply, nullptr);
        return;
    }
    if (!target.IsTable()) return;
    TableEntry* e = nullptr;
    while (target.NextKey(e)) {
        const ScriptVal& value = e->GetValue();
        if (!value.IsRemoteObject()) continue;
        if (RemoteObject* ref = value.ToRemoteObject())
            ref->DoCommandAsync(SST_CallMemberFunction, args, &DiscardReply, nullptr);
    }
}

int LuaSendNotify(lua_State* L) {
    int status = 0;
    {
        ScriptVal target;
        ScriptArgs args;
        ConvertJob job{&target, &args, 0};
        status = ConvertProtected(L, 1, lua_gettop(L), job);
        if (status == 0) SendToTargets(target, args);
    }
    if (status != 0) lua_error(L);
    return 0;
}

// The handle of a function value, kept in the closure's upvalue.
struct FunctionHandle {
    uint64_t handle;
};

} // namespace

LuaType_RemoteObject g_LuaType_RemoteObject;

LuaType_RemoteObject::LuaType_RemoteObject()
    : LuaTypeT<RemoteObject>(kScriptObjectTypeName, &g_LuaType_LuaClass, g_ProxyFunctions, nullptr, 0, 0) {}

int LuaType_RemoteObject::lw_create(lua_State* L) {
    RemoteObject* ref = lua_toscriptobject(L, 1);
    if (!ref || !ref->GetApp()) return 0;
    auto half = [](lua_State* L, int index) -> uint64_t {
        double n = std::trunc(lua_tonumber(L, index));
        if (!std::isfinite(n) || n <= -9.2e18 || n >= 9.2e18) return 0;
        return static_cast<uint64_t>(static_cast<int64_t>(n)) & 0xFFFFFFFFu;
    };
    uint64_t low = half(L, 2);
    uint64_t high = half(L, 3);
    if ((high << 32 | low) == 0) return 0;
    int status = 0;
    int pushed = 0;
    {
        ScriptArgs args;
        args.FindKey(1.0) = static_cast<double>(low);
        args.FindKey(2.0) = static_cast<double>(high);
        ScriptVal reply = ProxyCommand(ref, SSID_LocalObject, args);
        pushed = PushReplyProtected(L, ref->GetApp(), reply);
        if (pushed < 0) status = LUA_ERRRUN;
    }
    if (status != 0) lua_error(L);
    return pushed;
}

int LuaType_RemoteObject::lw_tostring(lua_State* L, RemoteObject* object, LuaType*) {
    return Exchange(L, object, SST_ToString, Fill::Nothing);
}
int LuaType_RemoteObject::lw_call(lua_State* L, RemoteObject* object, LuaType*) {
    return Exchange(L, object, SST_Call, Fill::Call);
}
int LuaType_RemoteObject::lw_newindex(lua_State* L, RemoteObject* object, LuaType*) {
    Exchange(L, object, SST_SetTable, Fill::KeyValue);
    return 0;
}
int LuaType_RemoteObject::lw_index(lua_State* L, RemoteObject* object, LuaType*) {
    return Exchange(L, object, SST_GetTable, Fill::Key);
}
int LuaType_RemoteObject::lw_add(lua_State* L, RemoteObject* object, LuaType*) {
    return Exchange(L, object, SST_Add, Fill::Operand);
}
int LuaType_RemoteObject::lw_sub(lua_State* L, RemoteObject* object, LuaType*) {
    return Exchange(L, object, SST_Sub, Fill::Operand);
}
int LuaType_RemoteObject::lw_mul(lua_State* L, RemoteObject* object, LuaType*) {
    return Exchange(L, object, SST_Mul, Fill::Operand);
}
int LuaType_RemoteObject::lw_div(lua_State* L, RemoteObject* object, LuaType*) {
    return Exchange(L, object, SST_Div, Fill::Operand);
}
int LuaType_RemoteObject::lw_pow(lua_State* L, RemoteObject* object, LuaType*) {
    return Exchange(L, object, SST_Pow, Fill::Operand);
}
int LuaType_RemoteObject::lw_unm(lua_State* L, RemoteObject* object, LuaType*) {
    return Exchange(L, object, SST_Unm, Fill::Nothing);
}
int LuaType_RemoteObject::lw_eq(lua_State* L, RemoteObject* object, LuaType*) {
    return Exchange(L, object, SST_EQ, Fill::Operand);
}
int LuaType_RemoteObject::lw_lt(lua_State* L, RemoteObject* object, LuaType*) {
    return Exchange(L, object, SST_LT, Fill::Operand);
}
int LuaType_RemoteObject::lw_le(lua_State* L, RemoteObject* object, LuaType*) {
    return Exchange(L, object, SST_LE, Fill::Operand);
}
int LuaType_RemoteObject::lw_concat(lua_State* L, RemoteObject* object, LuaType*) {
    return Exchange(L, object, SST_Concat, Fill::Operand);
}
int LuaType_RemoteObject::lw_onpush(lua_State*, RemoteObject* object, LuaType*) {
    if (object) object->IncRef();
    return 0;
}
int LuaType_RemoteObject::lw_release(lua_State*, RemoteObject* object, LuaType*) {
    if (object) object->DecRef();
    return 0;
}

RemoteObject* lua_toscriptobject(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return nullptr;
    lua_getfield(L, LUA_REGISTRYINDEX, kScriptObjectTypeName);
    bool proxy = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    if (!proxy) return nullptr;
    LuaObject* record = lua_toLuaObject(L, index);
    return record ? static_cast<RemoteObject*>(record->object) : nullptr;
}

void _PushScriptObject(lua_State* L, RemoteObject* ref, bool keepRef) {
    if (!ref) {
        lua_pushnil(L);
        return;
    }
    g_LuaType_RemoteObject.lw_push(L, ref, 0);
    if (!keepRef) ref->DecRef();
}

int lua_function_call(lua_State* L) {
    auto* handle = static_cast<FunctionHandle*>(lua_touserdata(L, lua_upvalueindex(1)));
    RemoteObject* ref = lua_toscriptobject(L, 1);
    if (!ref || !handle || !handle->handle) return 0;
    int status = 0;
    int pushed = 0;
    {
        ScriptArgs args;
        args.FindKey(0.0).Set(SVT_Function, &handle->handle);
        ConvertJob job{nullptr, &args, 1};
        status = ConvertProtected(L, 2, lua_gettop(L), job);
        if (status == 0) {
            ScriptVal reply = ProxyCommand(ref, SST_CallFunction, args);
            pushed = PushReplyProtected(L, ref->GetApp(), reply);
            if (pushed < 0) status = LUA_ERRRUN;
        }
    }
    if (status != 0) lua_error(L);
    return pushed;
}

// Used by ToLua for a function value: the closure of lua_function_call over its handle.
void lua_pushfunctionvalue(lua_State* L, uint64_t handle) {
    static_cast<FunctionHandle*>(lua_newuserdata(L, sizeof(FunctionHandle)))->handle = handle;
    lua_pushcclosure(L, lua_function_call, 1);
}

void SendNotify(const ScriptVal& target, const char* name, ScriptObject* sender, const ScriptVal& a1,
                const ScriptVal& a2, const ScriptVal& a3, const ScriptVal& a4, const ScriptVal& a5,
                const ScriptVal& a6, const ScriptVal& a7, const ScriptVal& a8) {
    ScriptArgs args;
    args.FindKey(0.0) = name;
    args.FindKey(1.0) = ScriptVal(sender);
    const ScriptVal* values[] = {&a1, &a2, &a3, &a4, &a5, &a6, &a7, &a8};
    double key = 2;
    for (const ScriptVal* v : values)
        args.FindKey(key++) = *v;
    SendToTargets(target, args);
}

void OpenScriptObjectLib(lua_State* L) {
    g_LuaType_RemoteObject.lw_register(L);
    lua_getglobal(L, "orvel");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setglobal(L, "orvel");
    }
    lua_pushcfunction(L, LuaSendNotify);
    lua_pushvalue(L, -1);
    lua_setfield(L, -3, "sendnotify");
    lua_setglobal(L, "sendnotify");
    lua_pop(L, 1);
}
