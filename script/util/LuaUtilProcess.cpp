// Processes, system-wide named locks and small system functions for Lua.
#include "script/util/GlobalLock.h"
#include "script/util/LuaUtilInternal.h"
#include "script/util/Spawn.h"
#include "script/util/UtilOps.h"

#include <lua.hpp>

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

int util_executebg(lua_State* L) {
    const char* line = UtilArgText(L, 1);
    bool wait = lua_toboolean(L, 2);
    int code = 0;
    if (!StartCommandLine(line, wait, &code)) {
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushboolean(L, 1);
    if (!wait) return 1;
    lua_pushnumber(L, code);
    return 2;
}

// --- global locks ---

int util_obtaingloballock(lua_State* L) {
    const char* name = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
    int64_t timeoutMs = -1; // without a number: no limit
    if (lua_type(L, 2) == LUA_TNUMBER) {
        double ms = lua_tonumber(L, 2) * 1000.0;
        // Truncated to a 32-bit count of milliseconds, as a wait count is; the largest count
        // means no limit.
        uint32_t count = std::isfinite(ms) && ms > -4294967296.0 && ms < 4294967296.0
                             ? static_cast<uint32_t>(static_cast<int64_t>(ms))
                             : 0xFFFFFFFFu;
        timeoutMs = count == 0xFFFFFFFFu ? -1 : static_cast<int64_t>(count);
    }
    // An abandoned lock is the caller's now, but reported as false.
    lua_pushboolean(L, ObtainGlobalLock(name, timeoutMs) == GlobalLockResult::Acquired);
    return 1;
}

int util_releasegloballock(lua_State* L) {
    const char* name = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
    lua_pushboolean(L, ReleaseGlobalLock(name));
    return 1;
}

// --- small system functions ---

int util_getpid(lua_State* L) {
    lua_pushnumber(L, getpid());
    return 1;
}

int util_wait(lua_State* L) {
    if (lua_type(L, 1) != LUA_TNUMBER) return 0;
    double ms = lua_tonumber(L, 1) * 1000.0;
    if (!(ms >= 1.0)) return 0;
    if (ms > 4294967295.0) ms = 4294967295.0;
    uint64_t whole = static_cast<uint64_t>(ms);
    timespec t{static_cast<time_t>(whole / 1000), static_cast<long>(whole % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
    return 0;
}

int util_touserdata(lua_State* L) {
    auto word = [L](int i) -> uint32_t {
        if (lua_type(L, i) != LUA_TNUMBER) return 0;
        double d = lua_tonumber(L, i);
        if (!(d > -9223372036854775808.0 && d < 9223372036854775808.0)) return 0;
        return static_cast<uint32_t>(static_cast<int64_t>(d));
    };
    uint64_t v = (static_cast<uint64_t>(word(2)) << 32) | word(1);
    lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<uintptr_t>(v)));
    return 1;
}

int util_suspend(lua_State*) {
    SuspendMachine();
    return 0;
}

int util_allocconsole(lua_State* L) {
    // The process keeps the terminal it was started from; there is no console to make.
    lua_pushboolean(L, 0);
    return 1;
}

int util_crash(lua_State*) {
    volatile int* volatile zero = nullptr;
    *zero = 0;
    return 0;
}
