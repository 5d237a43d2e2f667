#include "script/lua/LuaTableExt.h"

#include "script/core/ScriptLog.h"
#include "script/lua/LuaRegistry.h"

#include <lua.hpp>

namespace {

// Registry and table keys: the addresses of these bytes are unique light userdata.
char g_FlagsKey;     // registry: weak-keyed table -> stored flag bits
char g_HashStateKey; // registry: true while the next created table is to be ordered
char g_OrderKey;     // field of an ordered table holding its order record
char g_RecorderKey;  // registry: the metatable that records keys added to ordered tables

// Flag bits kept in the flags side table, and what a table without an entry has.
constexpr int kStoredMask = LUA_TABLEFLAG_POSITIONAL | LUA_TABLEFLAG_ONELINE;
constexpr int kStoredDefault = LUA_TABLEFLAG_POSITIONAL;

// Upvalues of an order record and of a traversal iterator.
constexpr int kRecKeys = 1;      // array of the keys in order (no holes; removed keys stay)
constexpr int kRecPositions = 2; // key -> position in the key array
constexpr int kRecIdleIter = 3;  // an iterator that finished its traversal, for reuse
constexpr int kIterKeys = 1;
constexpr int kIterPos = 2; // userdata: an int, the position of the key returned last; -1 once ended

int AbsIndex(lua_State* L, int index) {
    return (index > 0 || index <= LUA_REGISTRYINDEX) ? index : lua_gettop(L) + index + 1;
}

// The order record is a C closure of this function, so that neither a script nor a stray value
// can pass for one. It is never called by our code.
int order_record(lua_State*) {
    return 0;
}

// Pushes the order record of the table at absolute index t and returns true; pushes nothing and
// returns false for a table without order.
//
// The record lives in the table itself (under a light userdata key no script can name), so a
// table and its record form an ordinary cycle that the collector frees, even when the table is a
// key of itself. A weak side table could not: Lua 5.1 keeps the values of weak-keyed entries
// strongly, and the record refers to its table's keys.
bool PushRecord(lua_State* L, int t) {
    lua_pushlightuserdata(L, &g_OrderKey);
    lua_rawget(L, t);
    if (lua_tocfunction(L, -1) == order_record) return true;
    lua_pop(L, 1);
    return false;
}

void PushRecorderMeta(lua_State* L) {
    lua_pushlightuserdata(L, &g_RecorderKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
}

// Whether the metatable of the table at t is the recorder (value at meta): then every key added
// to it through an assignment was recorded, and the record lists all its keys.
bool HasRecorder(lua_State* L, int t, int meta) {
    if (!lua_getmetatable(L, t)) return false;
    bool same = lua_rawequal(L, -1, meta) != 0;
    lua_pop(L, 1);
    return same;
}

bool IsComplete(lua_State* L, int t) {
    PushRecorderMeta(L);
    bool complete = !lua_isnil(L, -1) && HasRecorder(L, t, lua_gettop(L));
    lua_pop(L, 1);
    return complete;
}

// Appends the key at absolute index k to the record at absolute index r unless it is there.
void RecordKey(lua_State* L, int r, int k) {
    lua_getupvalue(L, r, kRecPositions);
    lua_pushvalue(L, k);
    lua_rawget(L, -2);
    bool known = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (!known) {
        lua_getupvalue(L, r, kRecKeys);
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

// Records the key at absolute index k in the table at t when it is ordered and holds it.
void RecordIfOrdered(lua_State* L, int t, int k) {
    if (!PushRecord(L, t)) return;
    lua_pushvalue(L, k);
    lua_rawget(L, t);
    bool present = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (present) RecordKey(L, lua_gettop(L), k);
    lua_pop(L, 1);
}

int StoredFlags(lua_State* L, int t) {
    int flags = kStoredDefault;
    lua_pushlightuserdata(L, &g_FlagsKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, t);
        lua_rawget(L, -2);
        if (lua_isnumber(L, -1)) flags = static_cast<int>(lua_tointeger(L, -1)) & kStoredMask;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return flags;
}

void SetStoredFlags(lua_State* L, int t, int flags) {
    lua_pushweakregistrytable(L, &g_FlagsKey, "k");
    lua_pushvalue(L, t);
    if (flags == kStoredDefault)
        lua_pushnil(L);
    else
        lua_pushinteger(L, flags);
    lua_rawset(L, -3);
    lua_pop(L, 1);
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

// The traversal of an ordered table whose record lists all its keys: one C closure per running
// traversal, holding its position, so that a step costs one array read and one lookup of the
// value. It serves the traversal it was made for: it continues after the key it returned last and
// starts again when called with nil.
//
// The position is a plain int in a userdata, read and written in place: a step of a small table
// costs little more than the call itself, and storing a number value into an upvalue at every
// step was a good part of it.
int order_iter(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    int* position = static_cast<int*>(lua_touserdata(L, lua_upvalueindex(kIterPos)));
    if (!position) return 0;                  // only the debug library can take it away
    if (lua_isnoneornil(L, 2)) *position = 0; // called without a key, as next(t) is
    if (*position < 0) return 0;
    for (;;) {
        lua_rawgeti(L, lua_upvalueindex(kIterKeys), ++*position);
        if (lua_isnil(L, -1)) {
            *position = -1;
            return 0;
        }
        lua_pushvalue(L, -1);
        lua_rawget(L, 1);
        if (!lua_isnil(L, -1)) return 2;
        lua_pop(L, 2);
    }
}

// Pushes an iterator for a new traversal with the record at r: the record's idle one when it has
// finished its last traversal, else a new one that becomes the record's.
void PushIterator(lua_State* L, int r) {
    lua_getupvalue(L, r, kRecIdleIter);
    if (lua_tocfunction(L, -1) == order_iter) {
        lua_getupvalue(L, -1, kIterPos);
        int* position = static_cast<int*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        if (position && *position < 0) {
            *position = 0;
            return;
        }
    }
    lua_pop(L, 1);
    lua_getupvalue(L, r, kRecKeys);
    *static_cast<int*>(lua_newuserdata(L, sizeof(int))) = 0;
    lua_pushcclosure(L, order_iter, 2);
    lua_pushvalue(L, -1);
    lua_setupvalue(L, r, kRecIdleIter);
}

// The order-aware step from the key at absolute index key of table t with record r: the recorded
// keys that hold a value, then (unless complete) the keys added without being recorded, in Lua's
// own order. Leaves key and value in place of the key and returns 1, or removes the key and
// returns 0 at the end. Raises "invalid key to 'next'" as lua_next does.
int NextOrdered(lua_State* L, int t, int r, int key, bool complete) {
    int pos = 0;
    bool recorded = true;
    if (!lua_isnil(L, key)) {
        lua_getupvalue(L, r, kRecPositions);
        lua_pushvalue(L, key);
        lua_rawget(L, -2);
        if (lua_isnumber(L, -1))
            pos = static_cast<int>(lua_tointeger(L, -1));
        else
            recorded = false;
        lua_pop(L, 2);
    }
    if (recorded) {
        lua_getupvalue(L, r, kRecKeys);
        int keys = lua_gettop(L);
        for (int i = pos + 1;; ++i) {
            lua_rawgeti(L, keys, i);
            if (lua_isnil(L, -1)) {
                lua_pop(L, 2);
                break;
            }
            lua_pushvalue(L, -1);
            lua_rawget(L, t);
            if (!lua_isnil(L, -1)) {
                // key, record, keys, k, v -> k, v
                lua_replace(L, key + 1);
                lua_replace(L, key);
                lua_settop(L, key + 1);
                return 1;
            }
            lua_pop(L, 2);
        }
        if (complete) {
            lua_settop(L, key - 1);
            return 0;
        }
        lua_pushnil(L);
        lua_replace(L, key);
    }
    // Keys added without being recorded (the table had another metatable, or native code wrote
    // it raw), in Lua's order, skipping the record itself. An unknown key raises in lua_next.
    // stack: key, record -> positions, key
    lua_getupvalue(L, r, kRecPositions);
    lua_replace(L, r);
    lua_insert(L, key);
    int positions = key;
    for (;;) {
        if (!lua_next(L, t)) {
            lua_settop(L, key - 1);
            return 0;
        }
        bool skip = lua_islightuserdata(L, -2) && lua_touserdata(L, -2) == &g_OrderKey;
        if (!skip) {
            lua_pushvalue(L, -2);
            lua_rawget(L, positions);
            skip = !lua_isnil(L, -1);
            lua_pop(L, 1);
        }
        if (!skip) {
            lua_remove(L, positions);
            return 1;
        }
        lua_pop(L, 1);
    }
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

// Lua: pairs(t) -> iterator, t, nil. Upvalues: Lua's own next, the recorder metatable, our next.
// A table without order gets Lua's own next, so that its traversal costs what it costs in Lua.
int base_pairs(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    if (!PushRecord(L, 1)) {
        lua_pushvalue(L, lua_upvalueindex(1));
    } else if (HasRecorder(L, 1, lua_upvalueindex(2))) {
        PushIterator(L, lua_gettop(L));
    } else {
        lua_pushvalue(L, lua_upvalueindex(3));
    }
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    return 3;
}

// Lua: table.foreach(t, f) in the order pairs gives: calls f(k, v) for each entry and returns the
// first non-nil result.
int table_foreach(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_settop(L, 2);
    lua_pushnil(L);
    while (lua_nextext(L, 1)) {
        lua_pushvalue(L, 2);
        lua_pushvalue(L, 3);
        lua_pushvalue(L, 4);
        lua_call(L, 2, 1);
        if (!lua_isnil(L, -1)) return 1;
        lua_pop(L, 2);
    }
    return 0;
}

// t[k] = v without metamethods (table, key and value at 1 to 3), recording a key added to an
// ordered table.
void RawSetRecording(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_settop(L, 3);
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    lua_rawset(L, 1);
    if (!lua_isnil(L, 3)) RecordIfOrdered(L, 1, 2);
}

// Lua: rawset(t, k, v), recording a key added to an ordered table.
int base_rawset(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checkany(L, 2);
    luaL_checkany(L, 3);
    RawSetRecording(L);
    lua_settop(L, 1);
    return 1;
}

// Lua: table.insert with Lua's own behaviour (upvalue 1), recording the key it adds to an
// ordered table: the one after the length it had.
int table_insert(lua_State* L) {
    lua_Integer added = lua_istable(L, 1) ? static_cast<lua_Integer>(lua_objlen(L, 1)) + 1 : 0;
    int nargs = lua_gettop(L);
    luaL_checkstack(L, nargs + 2, "too many arguments");
    lua_pushvalue(L, lua_upvalueindex(1));
    for (int i = 1; i <= nargs; ++i)
        lua_pushvalue(L, i);
    lua_call(L, nargs, 0);
    if (added > 0) {
        lua_pushinteger(L, added);
        RecordIfOrdered(L, 1, lua_gettop(L));
    }
    return 0;
}

// Lua: getmetatable(v) as Lua's own, except that the recorder of ordered tables stays private.
int base_getmetatable(lua_State* L) {
    luaL_checkany(L, 1);
    if (!lua_getmetatable(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    PushRecorderMeta(L);
    bool recorder = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 1);
    if (recorder) {
        lua_pushnil(L);
        return 1;
    }
    luaL_getmetafield(L, 1, "__metatable");
    return 1;
}

// __newindex of the recorder: a key added to an ordered table by an assignment joins its order.
int recorder_newindex(lua_State* L) {
    RawSetRecording(L);
    return 0;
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
    if (PushRecord(L, t))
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
            if (PushRecord(L, t)) {
                lua_pop(L, 1);
                lua_pushlightuserdata(L, &g_OrderKey);
                lua_pushnil(L);
                lua_rawset(L, t);
                if (IsComplete(L, t)) {
                    lua_pushnil(L);
                    lua_setmetatable(L, t);
                }
            }
        } else if (PushRecord(L, t)) {
            lua_pop(L, 1);
        } else {
            lua_setkeyorder(L, t, 0);
        }
    }
    int bits = mask & kStoredMask;
    if (bits) {
        int stored = StoredFlags(L, t);
        int flags = (stored & ~bits) | (value & bits);
        if (flags != stored) SetStoredFlags(L, t, flags);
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
    // stack: key, value -> key, key', value
    lua_pushvalue(L, -2);
    lua_insert(L, -2);
    lua_settable(L, t);
    RecordIfOrdered(L, t, lua_gettop(L));
    lua_pop(L, 1);
}

int lua_nextext(lua_State* L, int index) {
    int t = AbsIndex(L, index);
    if (!PushRecord(L, t)) return lua_next(L, t);
    int key = lua_gettop(L) - 1;
    bool complete = IsComplete(L, t);
    return NextOrdered(L, t, key + 1, key, complete);
}

void lua_setkeyorder(lua_State* L, int index, int keysIndex) {
    int t = AbsIndex(L, index);
    int keys = keysIndex ? AbsIndex(L, keysIndex) : 0;
    lua_pushlightuserdata(L, &g_OrderKey); // a former record goes first, so that it is no key
    lua_pushnil(L);
    lua_rawset(L, t);

    lua_newtable(L); // keys in order
    lua_newtable(L); // key -> position
    lua_pushnil(L);  // no idle iterator yet
    lua_pushcclosure(L, order_record, 3);
    int r = lua_gettop(L);
    if (keys && lua_istable(L, keys)) {
        int n = static_cast<int>(lua_objlen(L, keys));
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(L, keys, i);
            if (!lua_isnil(L, -1)) {
                lua_pushvalue(L, -1);
                lua_rawget(L, t);
                bool present = !lua_isnil(L, -1);
                lua_pop(L, 1);
                if (present) RecordKey(L, r, lua_gettop(L));
            }
            lua_pop(L, 1);
        }
    }
    lua_pushnil(L);
    while (lua_next(L, t)) {
        lua_pop(L, 1);
        RecordKey(L, r, lua_gettop(L));
    }
    lua_pushlightuserdata(L, &g_OrderKey);
    lua_pushvalue(L, r);
    lua_rawset(L, t);
    // Keys that scripts add later are recorded by the recorder metatable; a table that has a
    // metatable of its own keeps it, and its unrecorded keys follow the recorded ones.
    if (!lua_getmetatable(L, t)) {
        PushRecorderMeta(L);
        if (lua_istable(L, -1))
            lua_setmetatable(L, t);
        else
            lua_pop(L, 1);
    } else {
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

void lua_opentableext(lua_State* L) {
    lua_pushlightuserdata(L, &g_RecorderKey);
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, recorder_newindex);
    lua_setfield(L, -2, "__newindex");
    lua_rawset(L, LUA_REGISTRYINDEX);

    lua_register(L, "sethashstate", base_sethashstate);
    lua_register(L, "ordered", base_ordered);
    lua_register(L, "_ALERT", base_alert);
    lua_register(L, "getmetatable", base_getmetatable);
    lua_register(L, "rawset", base_rawset);
    lua_getglobal(L, "next"); // Lua's own, for tables without order
    PushRecorderMeta(L);
    lua_pushcfunction(L, base_next);
    lua_pushvalue(L, -1);
    lua_setglobal(L, "next");
    lua_pushcclosure(L, base_pairs, 3);
    lua_setglobal(L, "pairs");

    lua_getglobal(L, "table");
    if (lua_istable(L, -1)) {
        lua_pushcfunction(L, table_foreach);
        lua_setfield(L, -2, "foreach");
        lua_getfield(L, -1, "insert");
        if (lua_isfunction(L, -1)) {
            lua_pushcclosure(L, table_insert, 1);
            lua_setfield(L, -2, "insert");
        } else {
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
}
