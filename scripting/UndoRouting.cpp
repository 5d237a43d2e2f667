#include "scripting/UndoRouting.h"

#include "app/AppScriptObject.h"
#include "project/EditHistory.h"
#include "script/core/RemoteApp.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptObject.h"
#include "script/lua/LuaProtected.h"

#include <lua.hpp>

#include <mutex>
#include <vector>

namespace {

// One routed connection: the record serial its served calls record into. The route holds a use
// of the connection, so that its address is not taken by a newer one while the route lives.
struct UndoRoute {
    RemoteApp* app;
    uint64_t serial;
};

std::mutex s_RoutesLock;
std::vector<UndoRoute> s_Routes;

constexpr char kRouteAppKey[] = "PlxUndoRouteApp";
// Serials stay below 2^53, where a Lua number holds every integer.
constexpr double kLargestSerial = 9007199254740992.0;

// Takes out the routes of closed connections (and of `also`), whose uses the caller gives back
// once the lock is let go. Lock held.
void UndoRoutesDropClosed(std::vector<RemoteApp*>& letGo, const RemoteApp* also = nullptr) {
    std::erase_if(s_Routes, [&](const UndoRoute& route) {
        if (route.app != also && route.app->Connected()) return false;
        letGo.push_back(route.app);
        return true;
    });
}

// "__UndoRoute"(serial): maps the connection being served to the record (0 or nothing: lets go).
// Closed connections lose their routes here too.
void UndoRouteMember(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    RemoteApp* app = ServedConnection();
    if (!app) return; // a local call has no connection to route
    const ScriptVal& value = args[1];
    const double number = value.IsNumber() ? value.ToNumber() : 0.0;
    const uint64_t serial = number >= 1.0 && number <= kLargestSerial ? uint64_t(number) : 0;
    std::vector<RemoteApp*> letGo;
    {
        std::scoped_lock hold(s_RoutesLock);
        UndoRoutesDropClosed(letGo, app);
        if (serial != 0) {
            app->Use();
            s_Routes.push_back({app, serial});
        }
    }
    for (RemoteApp* each : letGo)
        each->Recycle();
}

uint64_t RoutedSerial() {
    RemoteApp* app = ServedConnection();
    if (!app) return 0;
    std::scoped_lock hold(s_RoutesLock);
    for (const UndoRoute& route : s_Routes)
        if (route.app == app) return route.serial;
    return 0;
}

bool OnHistoryThread() {
    return GetScriptOwnerThread() == 0 || IsScriptOwnerThread();
}

// Stack: the application reference, the serial. Runs protected.
constexpr char kRouteCall[] = "local app, serial = ... app:__UndoRoute(serial)";

} // namespace

void InstallUndoRouting() {
    static const bool installed = [] {
        new ScriptSymbol(1, "__UndoRoute", SSF_METHOD | SSF_HIDDEN, &UndoRouteMember, PallexScriptInfo());
        SetUndoRouteHook(RoutedSerial);
        SetUndoThreadCheck(OnHistoryThread);
        return true;
    }();
    (void)installed;
}

uint64_t UndoRouteForStart(bool undo) {
    return undo ? CurrentUndoSerial() : 0;
}

void RouteRunUndo(lua_State* L, uint64_t serial) {
    const int top = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, kRouteAppKey);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        if (serial == 0) return;
        lua_getglobal(L, "_thisapp");
        if (lua_isnil(L, -1)) {
            lua_settop(L, top);
            return;
        }
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, kRouteAppKey);
    }
    if (luaL_loadbuffer(L, kRouteCall, sizeof kRouteCall - 1, "undo route") == 0) {
        lua_insert(L, -2);
        lua_pushnumber(L, double(serial));
        lua_pcallext(L, 2, 0);
    }
    lua_settop(L, top);
}

void RouteRunUndo(ScriptVal& app, uint64_t serial) {
    if (app.IsRemoteObject()) app.CallMember("__UndoRoute", ScriptVal(double(serial)));
}

size_t UndoRouteCount() {
    std::vector<RemoteApp*> letGo;
    size_t count = 0;
    {
        std::scoped_lock hold(s_RoutesLock);
        UndoRoutesDropClosed(letGo);
        count = s_Routes.size();
    }
    for (RemoteApp* each : letGo)
        each->Recycle();
    return count;
}
