// Connections to other scripting applications, for Lua.
#include "script/core/RemoteObject.h"
#include "script/core/ScriptConnect.h"
#include "script/core/ScriptLifecycle.h"
#include "script/core/ScriptVal.h"
#include "script/lua/LuaConvert.h"
#include "script/util/LuaUtilInternal.h"
#include "script/util/StoredLogins.h"

#include <lua.hpp>

#include <string>

namespace {

struct ConnectArgs {
    // Stays null unless argument 1 is a string; util_scriptapp then makes no login call.
    const char* name = nullptr;
    const char* host = "127.0.0.1";
    double timeout = 0;
    const char* uuid = nullptr;
    const char* key = nullptr;
};

// Each argument counts only when it has exactly its type.
ConnectArgs ReadConnectArgs(lua_State* L) {
    ConnectArgs a;
    auto text = [L](int i) { return lua_type(L, i) == LUA_TSTRING ? lua_tostring(L, i) : nullptr; };
    a.name = text(1);
    if (const char* h = text(2)) a.host = h;
    if (lua_type(L, 3) == LUA_TNUMBER) a.timeout = lua_tonumber(L, 3);
    a.uuid = text(4);
    a.key = text(5);
    return a;
}

// Stored logins are used unless the state is marked as a local connection.
bool UseStoredLogins(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, "KRLocalConnect");
    // Nil and false count as unmarked. Anything else in the registry field, even the number 0,
    // switches stored logins off.
    bool use = lua_isnil(L, -1) || (lua_isboolean(L, -1) && !lua_toboolean(L, -1));
    lua_pop(L, 1);
    return use;
}

int PushApp(lua_State* L, ScriptVal& app) {
    RemoteApp* connection = nullptr;
    if (app.IsRemoteObject())
        if (RemoteObject* object = app.ToRemoteObject()) connection = object->GetApp();
    // A value without a Lua form becomes nil, so callers can count on one result.
    if (!ToLua(connection, L, app)) lua_pushnil(L);
    return 1;
}

} // namespace

int util_scriptapp(lua_State* L) {
    ConnectArgs a = ReadConnectArgs(L);
    bool useLogins = UseStoredLogins(L);
    {
        ScriptVal uuid = a.uuid ? ScriptVal(a.uuid) : ScriptVal();
        ScriptVal app = ScriptApp(a.name, a.key, uuid, a.host, a.timeout);
        if (!app.IsNil() && useLogins && a.name) {
            std::string user, password;
            ReadStoredLogin(a.host, a.name, user, password);
            ScriptVal reply = app.CallMember("__Login", ScriptVal(user.c_str()), ScriptVal(password.c_str()));
            // A login whose reply does not convert to true drops the application, and the script
            // gets nil as if no connection had been made.
            if (!reply.ToBoolean(false)) app = ScriptVal();
        }
        PushApp(L, app);
    }
    return 1;
}

int util_asyncscriptapp(lua_State* L) {
    ConnectArgs a = ReadConnectArgs(L);
    {
        ScriptVal uuid = a.uuid ? ScriptVal(a.uuid) : ScriptVal();
        // Unlike util_scriptapp, no "__Login" call follows, so the local-connection mark has no
        // effect here.
        ScriptVal app = AsyncScriptApp(a.name, a.key, uuid, a.host, a.timeout, true);
        PushApp(L, app);
    }
    return 1;
}

int util_pinghosts(lua_State* L) {
    const char* name =
        lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER ? lua_tostring(L, 1) : nullptr;
    double timeout = lua_type(L, 2) == LUA_TNUMBER ? lua_tonumber(L, 2) : 1.0;
    bool pushed = false;
    {
        ScriptVal result;
        // When the ping fails or its result has no Lua form, the function returns no value at all,
        // not nil.
        if (Ping(name, timeout, result)) pushed = ToLua(nullptr, L, result);
    }
    return pushed ? 1 : 0;
}

int util_startserver(lua_State*) {
    StartServer();
    return 0;
}
