#include "script/lua/LuaHostLib.h"

#include "script/core/MessageLayer.h"
#include "script/core/Packet.h"
#include "script/core/RemoteApp.h"
#include "script/core/RemoteObject.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptLifecycle.h"
#include "script/core/ScriptLog.h"
#include "script/lua/LuaConvert.h"
#include "script/lua/LuaScriptObject.h"
#include "script/lua/LuaType.h"

#include <lua.hpp>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace {

// ---- Process-wide host state (written on the owner thread)

// Read by the hooks on any thread; the host state itself is used on the owner thread only.
std::atomic<ScriptObject*> g_HostApp{nullptr};
std::atomic<lua_State*> g_HostL{nullptr};
std::atomic<uint32_t> g_HostThread{0}; // the thread that runs the host state
char g_HostName[256] = {};
int g_ClassMetaRef = LUA_NOREF;

bool HostAllowRestricted(void*);
ScriptObject* HostGetHostObject(void*) {
    return g_HostApp;
}
void HostOnConnect(void*, RemoteApp* app);
void HostOnDisconnect(void*, RemoteApp* app);
void HostOnConnectFailed(void*, RemoteApp* app);
bool HostFromLuaHook(lua_State* L, int index, ScriptVal& out, void*);
bool HostToLuaHook(RemoteApp* app, lua_State* L, ScriptVal& value, void*);

ScriptConfig g_HostConfig{1,
                          3,
                          g_HostName,
                          nullptr,
                          &HostAllowRestricted,
                          &HostGetHostObject,
                          &HostOnConnect,
                          &HostOnDisconnect,
                          &HostOnConnectFailed,
                          &HostFromLuaHook,
                          &HostToLuaHook};

// The host object stored in the object table at index ("_ScriptObject"), when it is one.
HostObject* TableObject(lua_State* L, int index) {
    if (!lua_istable(L, index)) return nullptr;
    lua_getfield(L, index, "_ScriptObject");
    void* p = nullptr;
    if (lua_type(L, -1) == LUA_TUSERDATA && lua_objlen(L, -1) >= sizeof(void*))
        p = *static_cast<void**>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    // The table is the script's: take only what is an object of this process, and a host one.
    if (!p || !ScriptObject::IsLiveObject(p)) return nullptr;
    return dynamic_cast<HostObject*>(static_cast<ScriptObject*>(p));
}

// The class descriptor in a "_ScriptInfo" userdata at index, when it is a registered one (the
// userdata is the script's to replace).
ScriptInfo* InfoAt(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) < sizeof(void*)) return nullptr;
    auto* info = *static_cast<ScriptInfo**>(lua_touserdata(L, index));
    for (ScriptInfo* c = g_ScriptInfoList; c; c = c->m_Next)
        if (c == info) return info;
    return nullptr;
}

// The special member id of the host application object's class, when there is one.
ScriptSymbol* HostSpecial(uint32_t id) {
    ScriptObject* app = g_HostApp;
    ScriptInfo* info = app ? app->GetScriptInfo() : nullptr;
    return info ? info->FindSymbol(nullptr, id) : nullptr;
}

bool HostAllowRestricted(void*) {
    // Lookups happen on any thread; the host state belongs to the owner thread.
    ScriptSymbol* symbol = IsScriptOwnerThread() ? HostSpecial(SSID_IsDebug) : nullptr;
    if (!symbol) return false;
    ScriptArgs args;
    symbol->Call(g_HostApp, args, false);
    const ScriptVal& answer = args.FindKeyConst(-1.0);
    return answer.IsBoolean() && answer.ToBoolean();
}

void NotifyHost(uint32_t id, RemoteApp* app) {
    ScriptSymbol* symbol = IsScriptOwnerThread() ? HostSpecial(id) : nullptr;
    if (!symbol || !app) return;
    ScriptArgs args;
    args.FindKey(1.0) = app->FindRemoteObject(1);
    symbol->Call(g_HostApp, args, false);
}
void HostOnConnect(void*, RemoteApp* app) {
    NotifyHost(SSID_OnConnect, app);
}
void HostOnDisconnect(void*, RemoteApp* app) {
    NotifyHost(SSID_OnDisconnect, app);
}
void HostOnConnectFailed(void*, RemoteApp* app) {
    NotifyHost(SSID_OnConnectFailed, app);
}

bool HostFromLuaHook(lua_State* L, int index, ScriptVal& out, void*) {
    HostObject* object = TableObject(L, index);
    if (!object) return false;
    out = static_cast<ScriptObject*>(object);
    return true;
}

bool HostToLuaHook(RemoteApp*, lua_State* L, ScriptVal& value, void*) {
    if (value.Type() != SVT_LocalObject) return false;
    ScriptObject* object = value.ToLocalObject();
    if (!object) {
        lua_pushnil(L);
        return true;
    }
    // Objects of other kinds keep the library's own form (a proxy through the connection).
    auto* host = dynamic_cast<HostObject*>(object);
    if (!host || !host->GetTableRef()) return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, host->GetTableRef());
    return true;
}

// ---- Running members

// What "CallParent" calls: kept in a full userdata (the closure's upvalue) that is marked dead
// once the member that made it has returned.
struct ParentCall {
    HostObject* object;
    ScriptArgs* args;
    HostScriptSymbol* symbol;
    bool set;
    bool alive;
};

int CallParent(lua_State* L) {
    auto* call = static_cast<ParentCall*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (!call || !call->alive) return 0;
    ScriptInfo* base = call->symbol->m_Owner ? call->symbol->m_Owner->GetBase() : nullptr;
    if (!base || base == ScriptInfo::Unlinked()) return 0;
    uint32_t kind = call->symbol->Kind();
    ScriptSymbol* parent =
        kind >= 128 ? base->FindSymbol(nullptr, kind) : base->FindSymbol(call->symbol->m_Name, kind);
    if (parent) parent->Call(call->object, *call->args, call->set);
    return 0;
}

// Sets the global "CallParent" to the value on top (popped), without metamethods.
void SetCallParent(lua_State* L) {
    lua_pushliteral(L, "CallParent");
    lua_insert(L, -2);
    lua_rawset(L, LUA_GLOBALSINDEX);
}

// Pushes args[from..to] with ToLua (nil for one that cannot be pushed).
void PushArgs(lua_State* L, ScriptArgs& args, int from, int to) {
    for (int k = from; k <= to; ++k) {
        int top = lua_gettop(L);
        if (!ToLua(args.GetApp(), L, args.FindKey(static_cast<double>(k))) || lua_gettop(L) == top)
            lua_pushnil(L);
        lua_settop(L, top + 1);
    }
}

// A host function: runs the step of CallScriptSymbol that touches Lua values. Raises nothing
// into the caller: every Lua call here is protected.
void RunMember(lua_State* L, HostObject* object, ScriptArgs& args, HostScriptSymbol* symbol, bool set,
               int h) {
    const int n = args.NumKeys();
    const uint32_t kind = symbol->Kind();
    if (!lua_checkstack(L, n + 10)) return;
    lua_rawgeti(L, LUA_REGISTRYINDEX, symbol->m_Reference);
    if (kind == SSF_CONSTANT) return; // the value itself is the result

    auto pushSelf = [&] { lua_rawgeti(L, LUA_REGISTRYINDEX, object->GetTableRef()); };
    int nargs = 0;
    bool withParent = false;
    if (kind == SSF_METHOD) {
        pushSelf();
        PushArgs(L, args, 1, n - 1);
        nargs = n;
    } else if (kind == SSF_ATTRIBUTE) {
        pushSelf();
        lua_pushboolean(L, set);
        PushArgs(L, args, 1, n - 1);
        nargs = n + 1;
    } else if (kind == SST_Create) {
        PushArgs(L, args, 1, n);
        nargs = n;
    } else if (kind == SST_GetTable || kind == SST_SetTable || kind == SST_GetCustomData ||
               kind == SST_SetCustomData) {
        pushSelf();
        PushArgs(L, args, 0, n - 1);
        nargs = n + 1;
        withParent = true;
    } else if (kind == SST_Call || (kind >= SST_Add && kind <= SST_GetSetAttrs) ||
               (kind >= SSID_LocalObject && kind <= SSID_IsDebug)) {
        pushSelf();
        PushArgs(L, args, 1, n);
        nargs = n + 1;
        withParent = true;
    } else {
        lua_settop(L, h);
        return;
    }

    ParentCall* call = nullptr;
    if (withParent) {
        // A member may run inside another one: the outer "CallParent" comes back afterwards.
        lua_pushliteral(L, "CallParent");
        lua_rawget(L, LUA_GLOBALSINDEX);
        lua_insert(L, h + 1);
        call = static_cast<ParentCall*>(lua_newuserdata(L, sizeof(ParentCall)));
        *call = ParentCall{object, &args, symbol, set, true};
        lua_pushcclosure(L, CallParent, 1);
        SetCallParent(L);
    }
    lua_pcall(L, nargs, LUA_MULTRET, 0);
    if (withParent) {
        call->alive = false;
        lua_pushvalue(L, h + 1);
        SetCallParent(L);
        lua_remove(L, h + 1);
    }
}

struct MemberJob {
    HostObject* object;
    ScriptArgs* args;
    HostScriptSymbol* symbol;
    bool set;
    ScriptVal* results; // table: the converted results under 1..count
    int count;
};

// Protected body of CallScriptSymbol (the job at index 1): runs the member and converts its
// results; a value without a form ends the conversion.
int MemberBody(lua_State* L) {
    auto* job = static_cast<MemberJob*>(lua_touserdata(L, 1));
    RunMember(L, job->object, *job->args, job->symbol, job->set, 1);
    int top = lua_gettop(L);
    job->count = top - 1;
    for (int i = 2; i <= top; ++i)
        FromLua(L, i, job->results->FindKey(static_cast<double>(i - 1)));
    return 0;
}

// ---- Classes and objects

// The class call: class(a2, ..., an).
int ClassCall(lua_State* L) {
    if (!lua_istable(L, 1)) return 0;
    lua_getfield(L, 1, "_ScriptInfo");
    ScriptInfo* info = InfoAt(L, -1);
    if (!info) return 0;
    lua_pop(L, 1);
    int n = lua_gettop(L);

    auto* object = new HostObject;
    _SetScriptInfo(object, *info);
    lua_newtable(L);
    int o = lua_gettop(L);
    lua_pushvalue(L, o);
    object->SetTableRef(luaL_ref(L, LUA_REGISTRYINDEX));
    lua_pushobject(L, static_cast<ScriptObject*>(object), nullptr);
    lua_setfield(L, o, "_ScriptObject");
    lua_pushvalue(L, 1);
    lua_setfield(L, o, "_Class");

    lua_getfield(L, 1, "Constructor");
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, o);
        return 1;
    }
    lua_pushvalue(L, 1);
    lua_pushvalue(L, o);
    for (int i = 2; i <= n; ++i)
        lua_pushvalue(L, i);
    if (lua_pcall(L, n + 1, 0, 0) != 0) {
        lua_pushvalue(L, o);
        lua_insert(L, -2);
        return 2;
    }
    lua_settop(L, o);
    return 1;
}

// Members of Lua classes run in the host state, which belongs to the owner thread: calls from
// other threads are moved there.
constexpr unsigned long kOwnerThread = SSF_OWNER_GET | SSF_OWNER_SET;

// Reads one member section of the class table at t.
void ReadSection(lua_State* L, int t, const char* section, unsigned long flags, ScriptInfo& info) {
    lua_getfield(L, t, section);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    int s = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, s)) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1)) {
            lua_rawgeti(L, -1, 1);
            lua_rawgeti(L, -2, 2);
            if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TSTRING) {
                // The texts stay referenced by the class table.
                const char* shortHelp = lua_tostring(L, -2);
                const char* longHelp = lua_tostring(L, -1);
                lua_rawgeti(L, -3, 3);
                int ref = luaL_ref(L, LUA_REGISTRYINDEX);
                if (ref == LUA_REFNIL) ref = 0;
                new HostScriptSymbol(1, lua_tostring(L, -4), flags | kOwnerThread, info, shortHelp, longHelp,
                                     ref);
            }
            lua_pop(L, 2);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

struct SpecialName {
    const char* name;
    uint32_t id;
};
const SpecialName kSpecialMethods[] = {
    {"Add", SST_Add},
    {"Sub", SST_Sub},
    {"Mul", SST_Mul},
    {"Div", SST_Div},
    {"Pow", SST_Pow},
    {"Unm", SST_Unm},
    {"Call", SST_Call},
    {"GetTable", SST_GetTable},
    {"SetTable", SST_SetTable},
    {"EQ", SST_EQ},
    {"LE", SST_LE},
    {"LT", SST_LT},
    {"Concat", SST_Concat},
    {"ToString", SST_ToString},
    {"GetSetAttrs", SST_GetSetAttrs},
    {"GetCustomData", SST_GetCustomData},
    {"SetCustomData", SST_SetCustomData},
    {"OnConnect", SSID_OnConnect},
    {"OnConnectFailed", SSID_OnConnectFailed},
    {"OnDisconnect", SSID_OnDisconnect},
    {"IsDebug", SSID_IsDebug},
};

// host.Class(name, base, t)
int HostClass(lua_State* L) {
    if (lua_type(L, 1) != LUA_TSTRING || !lua_istable(L, 3)) return 0;
    lua_settop(L, 3);
    ScriptInfo* baseInfo = nullptr;
    if (lua_istable(L, 2)) {
        lua_getfield(L, 2, "_ScriptInfo");
        baseInfo = InfoAt(L, -1);
        lua_pop(L, 1);
        lua_pushvalue(L, 2);
        lua_setfield(L, 3, "BaseClass");
    }
    lua_pushvalue(L, 1);
    lua_setfield(L, 3, "ClassName");
    lua_rawgeti(L, LUA_REGISTRYINDEX, g_ClassMetaRef);
    lua_setmetatable(L, 3);

    // The name is the Lua string itself, kept alive by t.ClassName.
    auto* info = new ScriptInfoT<HostObject>(1, lua_tostring(L, 1), "", "");
    ReadSection(L, 3, "Functions", SSF_METHOD, *info);
    ReadSection(L, 3, "Variables", SSF_ATTRIBUTE | SSF_READ | SSF_WRITE, *info);
    ReadSection(L, 3, "Constants", SSF_CONSTANT, *info);
    ReadSection(L, 3, "HelpTopics", SSF_HELP, *info);
    lua_getfield(L, 3, "Methods");
    if (lua_istable(L, -1)) {
        for (const SpecialName& special : kSpecialMethods) {
            lua_getfield(L, -1, special.name);
            if (lua_isfunction(L, -1)) {
                int ref = luaL_ref(L, LUA_REGISTRYINDEX);
                new HostScriptSymbol(1, nullptr, special.id | kOwnerThread, *info, "", "", ref);
            } else {
                lua_pop(L, 1);
            }
        }
    }
    lua_pop(L, 1);
    _InitScriptInfo(*info, baseInfo);

    *static_cast<ScriptInfo**>(lua_newuserdata(L, sizeof(ScriptInfo*))) = info;
    lua_setfield(L, 3, "_ScriptInfo");
    lua_settop(L, 3);
    return 1;
}

void FreeDroppedReplies();

// Ends the host's part when its Lua state closes (the __gc of a guard userdata in the state's
// registry): members can no longer run, so the process stops serving and unregisters.
int HostStateClosed(lua_State* L) {
    if (g_HostL.load() != L) return 0;
    // First, so that what the stop still runs (queued commands) cannot reach the closing state.
    g_HostApp = nullptr;
    g_HostL = nullptr;
    StopScripting();
    FreeDroppedReplies();
    return 0;
}

void GuardHostState(lua_State* L) {
    static const char kGuard[] = "orvel.hoststate";
    lua_getfield(L, LUA_REGISTRYINDEX, kGuard);
    bool guarded = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (guarded) return;
    lua_newuserdata(L, 1);
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, HostStateClosed);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_setfield(L, LUA_REGISTRYINDEX, kGuard);
}

// Converts the host info table at index 1 (FromLua raises for values it cannot convert).
int HostInfoBody(lua_State* L) {
    auto* info = static_cast<ScriptVal*>(lua_touserdata(L, 1));
    FromLua(L, 2, *info);
    return 0;
}

// host.SetHostApp(o, name, info): info, or nil and why the process could not register.
int HostSetHostApp(lua_State* L) {
    if (!lua_istable(L, 1) || lua_type(L, 2) != LUA_TSTRING || !lua_istable(L, 3)) return 0;
    HostObject* object = TableObject(L, 1);
    if (!object) return 0;
    lua_settop(L, 3);
    GuardHostState(L);
    int status = 0;
    // Why the host could not register; a plain buffer, as nothing with a destructor may live
    // across the Lua calls that follow.
    char failure[1024] = "";
    {
        ScriptVal info;
        lua_pushcfunction(L, HostInfoBody);
        lua_pushlightuserdata(L, &info);
        lua_pushvalue(L, 3);
        status = lua_pcall(L, 2, 0, 0);
        if (status == 0) {
            // A process whose first record this is gets this thread as its owner thread and its
            // UUID here; otherwise the earlier record's owner thread and UUID stay.
            InitScripting(g_HostConfig);
            // Unregister under the old name and object, then serve under the new ones.
            StopScripting();
            FreeDroppedReplies();
            std::strncpy(g_HostName, lua_tostring(L, 2), sizeof g_HostName - 1);
            g_HostName[sizeof g_HostName - 1] = 0;
            g_HostApp = object;
            g_HostL = L;
            g_HostThread = GetMsgThreadId();
            g_ScriptConfig = &g_HostConfig;
            if (!StartScripting(nullptr, info))
                std::snprintf(failure, sizeof failure, "%s", GetStartScriptingError().c_str());
        }
    }
    if (status != 0) lua_error(L);
    if (failure[0]) {
        lua_pushnil(L);
        lua_pushstring(L, failure);
        return 2;
    }
    lua_settop(L, 3);
    return 1;
}

int HostMainLoop(lua_State*) {
    RunMsgLoop();
    return 0;
}

int HostExitLoop(lua_State*) {
    PostQuitMsg(0);
    return 0;
}

// ---- Calls without waiting

struct AsyncReply {
    ScriptSymbol* symbol;
    RemoteApp* app; // holds a use until the record is delivered
    Packet* reply;  // null when no reply came
    uint32_t serial;
};

// Records posted to the script window and not yet delivered. The window can go (scripting
// stops) with records still queued; those are freed after the stop.
std::mutex g_PendingLock;
std::unordered_set<AsyncReply*>& PendingReplies() {
    static auto* pending = new std::unordered_set<AsyncReply*>; // used until the process ends
    return *pending;
}

void FreeReply(AsyncReply* record) {
    FreePkt(record->reply);
    if (record->app) record->app->Recycle();
    delete record;
}

// After StopScripting: nothing can be posted any more, so what is pending was dropped.
void FreeDroppedReplies() {
    std::vector<AsyncReply*> dropped;
    {
        std::scoped_lock lock(g_PendingLock);
        dropped.assign(PendingReplies().begin(), PendingReplies().end());
        PendingReplies().clear();
    }
    for (AsyncReply* record : dropped)
        FreeReply(record);
}

// On the owner thread: hands the reply to the callback method of the host application object.
void DeliverReply(void* p) {
    auto* record = static_cast<AsyncReply*>(p);
    {
        std::scoped_lock lock(g_PendingLock);
        PendingReplies().erase(record);
    }
    ScriptObject* app = g_HostApp;
    ScriptInfo* info = app ? app->GetScriptInfo() : nullptr;
    if (info && record->symbol) {
        ScriptArgs args;
        args.FindKey(0.0) = record->symbol->m_Name;
        args.FindKey(1.0) = static_cast<double>(record->serial);
        if (record->reply) ScriptVal::FromPacket(record->app, record->reply, nullptr, &args.FindKey(2.0));
        record->symbol->Call(app, args, false);
    }
    FreeReply(record);
}

// On the connection's thread: the reply goes to the script window.
bool OnAsyncReply(void* user, RemoteApp* app, Packet* reply, uint32_t serial) {
    auto* record = new AsyncReply{static_cast<ScriptSymbol*>(user), app, reply, serial};
    if (app) app->Use();
    {
        // Posted and recorded at once: a stop in between would free the record twice.
        std::scoped_lock lock(g_PendingLock);
        MsgHandle wnd = GetScriptWnd();
        if (wnd && PostMsg(wnd, MSG_USER, reinterpret_cast<MsgWParam>(&DeliverReply),
                           reinterpret_cast<MsgLParam>(record))) {
            PendingReplies().insert(record);
            return true;
        }
    }
    FreeReply(record);
    return true;
}

struct AsyncJob {
    ScriptArgs* args;
};

// Arguments: the job, then the values for keys 1, 2, ...
int AsyncConvertBody(lua_State* L) {
    auto* job = static_cast<AsyncJob*>(lua_touserdata(L, 1));
    int top = lua_gettop(L);
    for (int i = 2; i <= top; ++i)
        FromLua(L, i, job->args->FindKey(static_cast<double>(i - 1)));
    return 0;
}

// host.AsyncGetMember(cb, p, key) and host.AsyncCallMember(cb, p, member, ...)
int AsyncMember(lua_State* L, bool call) {
    RemoteObject* ref = lua_toscriptobject(L, 2);
    ScriptObject* app = g_HostApp;
    if (!app || !ref || lua_type(L, 1) != LUA_TSTRING) return 0;
    int keyType = lua_type(L, 3);
    if (call ? keyType != LUA_TSTRING : (keyType != LUA_TSTRING && keyType != LUA_TNUMBER)) return 0;
    int status = 0;
    uint32_t serial = 0;
    {
        ScriptArgs args;
        if (keyType == LUA_TNUMBER)
            args.FindKey(0.0) = static_cast<double>(lua_tonumber(L, 3));
        else
            args.FindKey(0.0) =
                ScriptVal(lua_tostring(L, 3), static_cast<uint32_t>(std::strlen(lua_tostring(L, 3))));
        if (call && lua_gettop(L) > 3) {
            AsyncJob job{&args};
            int top = lua_gettop(L);
            lua_pushcfunction(L, AsyncConvertBody);
            lua_pushlightuserdata(L, &job);
            for (int i = 4; i <= top; ++i)
                lua_pushvalue(L, i);
            status = lua_pcall(L, top - 2, 0, 0);
        }
        if (status == 0) {
            ScriptInfo* info = app->GetScriptInfo();
            ScriptSymbol* symbol = info ? info->FindSymbol(lua_tostring(L, 1), SSF_METHOD) : nullptr;
            serial = ref->DoCommandAsync(call ? SST_CallMemberFunction : SST_GetTable, args, &OnAsyncReply,
                                         symbol);
        }
    }
    if (status != 0) lua_error(L);
    lua_pushnumber(L, serial);
    return 1;
}
int HostAsyncGetMember(lua_State* L) {
    return AsyncMember(L, false);
}
int HostAsyncCallMember(lua_State* L) {
    return AsyncMember(L, true);
}

const luaL_Reg kHostFunctions[] = {
    {"Class", HostClass},
    {"SetHostApp", HostSetHostApp},
    {"MainLoop", HostMainLoop},
    {"ExitLoop", HostExitLoop},
    {"AsyncGetMember", HostAsyncGetMember},
    {"AsyncCallMember", HostAsyncCallMember},
    {nullptr, nullptr},
};

} // namespace

// ---- HostObject

HostObject::HostObject(const HostObject& other)
    : ScriptObject(other), m_Info(other.m_Info), m_RefCount(other.m_RefCount.load()),
      m_TableRef(other.m_TableRef) {}

HostObject& HostObject::operator=(const HostObject& other) {
    m_RefCount = other.m_RefCount.load();
    m_Info = other.m_Info;
    m_TableRef = other.m_TableRef;
    return *this;
}

void HostObject::IncRef() {
    m_RefCount.fetch_add(1, std::memory_order_relaxed);
}
void HostObject::DecRef() {
    m_RefCount.fetch_sub(1, std::memory_order_relaxed);
}

// ---- HostScriptSymbol

HostScriptSymbol::HostScriptSymbol(unsigned long id, const char* name, unsigned long flags, ScriptInfo& owner,
                                   const char* shortHelp, const char* longHelp, int reference)
    : ScriptSymbol(
          id, name, flags,
          [](void* object, ScriptArgs& args, ScriptSymbol* symbol, bool set) {
              CallScriptSymbol(static_cast<HostObject*>(object), args, static_cast<HostScriptSymbol*>(symbol),
                               set);
          },
          owner, shortHelp, longHelp),
      m_Reference(reference) {}

void HostScriptSymbol::CallScriptSymbol(HostObject* object, ScriptArgs& args, HostScriptSymbol* symbol,
                                        bool set) {
    lua_State* L = g_HostL;
    if (!symbol || symbol->m_Reference == 0 || !L || !object) return;
    // Commands reach this thread through the script window; once the window is gone a received
    // command runs on its connection's thread, which must not touch the host state.
    if (GetMsgThreadId() != g_HostThread.load()) {
        ScriptLog(SCRIPTLOG_ERROR, "ERROR: Lua member called outside the host thread\n");
        return;
    }
    const int h = lua_gettop(L);
    ScriptVal results(SVT_Table);
    MemberJob job{object, &args, symbol, set, &results, 0};
    lua_pushcfunction(L, MemberBody);
    lua_pushlightuserdata(L, &job);
    if (lua_pcall(L, 1, 0, 0) != 0)
        ScriptLog(SCRIPTLOG_WARNING, "WARNING: %s\n", lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
    for (int i = 1; i <= job.count; ++i)
        args.Return(results.FindKeyConst(static_cast<double>(i)));
    lua_settop(L, h);
}

ScriptObject* GetLuaHostApp() {
    return g_HostApp;
}

int lua_openhostlib(lua_State* L) {
    lua_newtable(L);
    for (const luaL_Reg* f = kHostFunctions; f->name; ++f) {
        lua_pushcfunction(L, f->func);
        lua_setfield(L, -2, f->name);
    }
    lua_setglobal(L, "host");
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, ClassCall);
    lua_setfield(L, -2, "__call");
    g_ClassMetaRef = luaL_ref(L, LUA_REGISTRYINDEX);
    return 0;
}
