#include "script/lua/LuaTableExt.h"

#include "script/core/ScriptLog.h"

#include <lua.hpp>

namespace {

// Registry keys: the addresses of these bytes are unique light userdata.
char g_FlagsKey;
char g_OrderKey;
char g_HashStateKey;

// Flag bits kept in the flags side table, and what a table without an entry has.
constexpr int kStoredMask = LUA_TABLEFLAG_POSITIONAL | LUA_TABLEFLAG_ONELINE;
constexpr int kStoredDefault = LUA_TABLEFLAG_POSITIONAL;

int AbsIndex(lua_State* L, int index) {
    return (index > 0 || index <= LUA_REGISTRYINDEX) ? index : lua_gettop(L) + index + 1;
}

// Pushes the side table under key and returns true; creates it (weak keys) when create is
// set, else pushes nothing and returns false when it does not exist yet.
bool PushSideTable(lua_State* L, void* key, bool create) {
    lua_pushlightuserdata(L, key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) return true;
    lua_pop(L, 1);
    if (!create) return false;
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushlightuserdata(L, key);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return true;
}

// Order record: record[1] = array of keys in order, record[2] = key -> position.
bool PushOrderRecord(lua_State* L, int t) {
    if (!PushSideTable(L, &g_OrderKey, false)) return false;
    lua_pushvalue(L, t);
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (lua_istable(L, -1)) return true;
    lua_pop(L, 1);
    return false;
}

// Appends the key at absolute index k to the record at absolute index r unless it is there.
void AppendKey(lua_State* L, int r, int k) {
    lua_rawgeti(L, r, 2);
    lua_pushvalue(L, k);
    lua_rawget(L, -2);
    bool known = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (!known) {
        lua_rawgeti(L, r, 1);
        int n = static_cast<int>(lua_objlen(L, -1)) + 1;
        lua_pushvalue(L, k);
        lua_rawseti(L, -2, n);
        lua_pop(L, 1);
        lua_pushvalue(L, k);
        lua_pushinteger(L, n);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

int StoredFlags(lua_State* L, int t) {
    int flags = kStoredDefault;
    if (PushSideTable(L, &g_FlagsKey, false)) {
        lua_pushvalue(L, t);
        lua_rawget(L, -2);
        if (lua_isnumber(L, -1)) flags = static_cast<int>(lua_tointeger(L, -1)) & kStoredMask;
        lua_pop(L, 2);
    }
    return flags;
}

// Takes a pending hash state 0: returns true once after lua_sethashstate(L, 0).
bool ConsumeHashState(lua_State* L) {
    lua_pushlightuserdata(L, &g_HashStateKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    bool pending = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    if (pending) lua_sethashstate(L, 1);
    return pending;
}

// Lua: sethashstate(n)
int base_sethashstate(lua_State* L) {
    lua_sethashstate(L, static_cast<int>(luaL_checkinteger(L, 1)));
    return 0;
}

// The function that ordered() returns: marks its table ordered, with the keys that the
// ordered-text loader listed (upvalue 1, nil when ordered() was called without them).
int ordered_apply(lua_State* L) {
    lua_settop(L, 1);
    if (lua_istable(L, 1)) {
        ConsumeHashState(L);
        lua_setkeyorder(L, 1, lua_istable(L, lua_upvalueindex(1)) ? lua_upvalueindex(1) : 0);
    }
    return 1;
}

// Lua: ordered([keys]) -> function(t) return t end, marking t ordered.
int base_ordered(lua_State* L) {
    lua_sethashstate(L, 0);
    lua_settop(L, 1);
    if (!lua_istable(L, 1)) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    lua_pushcclosure(L, ordered_apply, 1);
    return 1;
}

// Lua: next(t [, k]) in the table's order.
int base_next(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_settop(L, 2);
    if (lua_nextext(L, 1)) return 2;
    lua_pushnil(L);
    return 1;
}

// Lua: pairs(t) -> next, t, nil (upvalue 1 is our next).
int base_pairs(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    return 3;
}

// Lua: _ALERT(message): error messages of chunks that nobody else reports.
int base_alert(lua_State* L) {
    const char* msg = lua_tostring(L, 1);
    ScriptLog(SCRIPTLOG_ERROR, "ERROR: %s\n", msg ? msg : "(error object is not a string)");
    return 0;
}

} // namespace

int lua_gettableflags(lua_State* L, int index) {
    if (!lua_istable(L, index)) return 0;
    int t = AbsIndex(L, index);
    int flags = StoredFlags(L, t);
    if (PushOrderRecord(L, t))
        lua_pop(L, 1);
    else
        flags |= LUA_TABLEFLAG_UNORDERED;
    return flags;
}

void lua_settableflags(lua_State* L, int index, int value, int mask) {
    if (!lua_istable(L, index)) return;
    int t = AbsIndex(L, index);
    if (mask & LUA_TABLEFLAG_UNORDERED) {
        if (value & LUA_TABLEFLAG_UNORDERED) {
            if (PushSideTable(L, &g_OrderKey, false)) {
                lua_pushvalue(L, t);
                lua_pushnil(L);
                lua_rawset(L, -3);
                lua_pop(L, 1);
            }
        } else if (PushOrderRecord(L, t)) {
            lua_pop(L, 1);
        } else {
            lua_setkeyorder(L, t, 0);
        }
    }
    int bits = mask & kStoredMask;
    if (bits) {
        int stored = StoredFlags(L, t);
        int flags = (stored & ~bits) | (value & bits);
        if (flags != stored) {
            PushSideTable(L, &g_FlagsKey, true);
            lua_pushvalue(L, t);
            if (flags == kStoredDefault)
                lua_pushnil(L);
            else
                lua_pushinteger(L, flags);
            lua_rawset(L, -3);
            lua_pop(L, 1);
        }
    }
}

void lua_sethashstate(lua_State* L, int state) {
    lua_pushlightuserdata(L, &g_HashStateKey);
    if (state == 0)
        lua_pushboolean(L, 1);
    else
        lua_pushnil(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

void lua_createtableext(lua_State* L, int narr, int nrec) {
    lua_createtable(L, narr, nrec);
    if (ConsumeHashState(L)) lua_setkeyorder(L, -1, 0);
}

void lua_settableext(lua_State* L, int index) {
    int t = AbsIndex(L, index);
    if (lua_isnil(L, -1) || !PushOrderRecord(L, t)) {
        lua_settable(L, t);
        return;
    }
    // stack: key, value, record -> record, key', key, value
    lua_insert(L, -3);
    lua_pushvalue(L, -2);
    lua_insert(L, -3);
    lua_settable(L, t);
    int top = lua_gettop(L);
    AppendKey(L, top - 1, top);
    lua_pop(L, 2);
}

int lua_nextext(lua_State* L, int index) {
    int t = AbsIndex(L, index);
    if (!PushOrderRecord(L, t)) return lua_next(L, t);
    int key = lua_gettop(L) - 1;
    int r = key + 1;
    lua_rawgeti(L, r, 2); // key -> position, kept at r + 1 for the second phase
    int positions = r + 1;

    int pos = 0;
    bool recorded = true;
    if (!lua_isnil(L, key)) {
        lua_pushvalue(L, key);
        lua_rawget(L, positions);
        if (lua_isnumber(L, -1))
            pos = static_cast<int>(lua_tointeger(L, -1));
        else
            recorded = false;
        lua_pop(L, 1);
    }
    if (recorded) {
        // First phase: the recorded keys that still hold a value.
        lua_rawgeti(L, r, 1);
        int keys = lua_gettop(L);
        int n = static_cast<int>(lua_objlen(L, keys));
        for (int i = pos + 1; i <= n; ++i) {
            lua_rawgeti(L, keys, i);
            lua_pushvalue(L, -1);
            lua_rawget(L, t);
            if (!lua_isnil(L, -1)) {
                // key, record, positions, keys, k, v -> k, v
                lua_replace(L, key + 1);
                lua_replace(L, key);
                lua_settop(L, key + 1);
                return 1;
            }
            lua_pop(L, 2);
        }
        lua_pop(L, 1);
        lua_pushnil(L);
        lua_replace(L, key);
    }
    // Second phase: keys a script added without recording them, in Lua's order.
    // stack: key, record, positions -> positions, key
    lua_remove(L, r);
    lua_insert(L, key);
    positions = key;
    for (;;) {
        if (!lua_next(L, t)) {
            lua_remove(L, positions);
            return 0;
        }
        lua_pushvalue(L, -2);
        lua_rawget(L, positions);
        bool known = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (!known) {
            lua_remove(L, positions);
            return 1;
        }
        lua_pop(L, 1);
    }
}

void lua_setkeyorder(lua_State* L, int index, int keysIndex) {
    int t = AbsIndex(L, index);
    int keys = keysIndex ? AbsIndex(L, keysIndex) : 0;
    lua_createtable(L, 2, 0);
    int r = lua_gettop(L);
    lua_newtable(L);
    lua_rawseti(L, r, 1);
    lua_newtable(L);
    lua_rawseti(L, r, 2);
    if (keys && lua_istable(L, keys)) {
        int n = static_cast<int>(lua_objlen(L, keys));
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(L, keys, i);
            if (!lua_isnil(L, -1)) {
                lua_pushvalue(L, -1);
                lua_rawget(L, t);
                bool present = !lua_isnil(L, -1);
                lua_pop(L, 1);
                if (present) AppendKey(L, r, lua_gettop(L));
            }
            lua_pop(L, 1);
        }
    }
    lua_pushnil(L);
    while (lua_next(L, t)) {
        lua_pop(L, 1);
        AppendKey(L, r, lua_gettop(L));
    }
    PushSideTable(L, &g_OrderKey, true);
    lua_pushvalue(L, t);
    lua_pushvalue(L, r);
    lua_rawset(L, -3);
    lua_pop(L, 2);
}

void lua_opentableext(lua_State* L) {
    lua_register(L, "sethashstate", base_sethashstate);
    lua_register(L, "ordered", base_ordered);
    lua_register(L, "_ALERT", base_alert);
    lua_pushcfunction(L, base_next);
    lua_pushvalue(L, -1);
    lua_setglobal(L, "next");
    lua_pushcclosure(L, base_pairs, 1);
    lua_setglobal(L, "pairs");
}
