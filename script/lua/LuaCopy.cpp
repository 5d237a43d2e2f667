/*
 * Copies values by walking the source stack recursively and building the result on the destination
 * stack. CopyOne serves one destination and CopyAll a group; both put nil where a value has no
 * copy, so keys and values stay paired. The two copy_lua_value functions create the table of
 * tables being copied just above the value, pass its index down as pathIndex, and reset the
 * source's top at the end. lwmp_copy_thread_states runs the group copy three times and then
 * rearranges the workers' stacks.
 */
#include "script/lua/LuaCopy.h"

#include "script/lua/LuaTableExt.h"
#include "script/lua/LuaType.h"

#include <lua.hpp>

#include <cstdlib>
#include <cstring>

// ---- lf_Buffer and its dump writer

lf_Buffer::lf_Buffer(const lf_Buffer& other) {
    *this = other;
}

lf_Buffer& lf_Buffer::operator=(const lf_Buffer& other) {
    if (this == &other) return *this;
    // Emptied first, so a copy that cannot get memory ends empty instead of keeping the old bytes.
    used = 0;
    if (other.used && Grow(other.used)) {
        std::memcpy(data, other.data, other.used);
        used = other.used;
    }
    return *this;
}

lf_Buffer::~lf_Buffer() {
    std::free(data);
}

bool lf_Buffer::Grow(size_t n) {
    if (capacity >= n) return true;
    // A failed realloc leaves the old block in place, so data and capacity change only after
    // success.
    char* grown = static_cast<char*>(std::realloc(data, n));
    if (!grown) return false;
    data = grown;
    capacity = n;
    return true;
}

int bufwriter(lua_State*, const void* block, size_t size, void* buffer) {
    auto* buf = static_cast<lf_Buffer*>(buffer);
    if (size == 0) return 0;
    size_t needed = buf->used + size;
    if (needed < size) return 1; // the size wrapped
    if (needed > buf->capacity) {
        // With capacity 100 and 90 used, a block of 30 needs 120 and grows to 200, while a block
        // of 150 needs 240 and gets exactly that. A doubling that wraps comes out below needed, so
        // needed wins.
        size_t doubled = buf->capacity * 2;
        if (!buf->Grow(doubled > needed ? doubled : needed)) return 1;
    }
    std::memcpy(buf->data + buf->used, block, size);
    buf->used = needed;
    return 0;
}

namespace {

// The destination receives nothing a script could raise on: only pushes, raw sets and chunk
// loads, whose failures come back as values.

// A Lua function's precompiled chunk (empty for a native function or a failed dump).
void DumpFunction(lua_State* from, int index, lf_Buffer& buf) {
    if (lua_iscfunction(from, index)) return;
    lua_pushvalue(from, index);
    // A failed dump may already have written part of the chunk; resetting used keeps that part
    // from being loaded.
    if (lua_dump(from, bufwriter, &buf) != 0) buf.used = 0;
    lua_pop(from, 1);
}

// Loads the chunk; when that fails the load's message stands in its place.
void LoadFunction(lua_State* to, const lf_Buffer& buf) {
    // data can still be null when nothing was written, hence the literal. Success and failure both
    // push one value, which keeps the table code's stack positions right.
    luaL_loadbuffer(to, buf.used ? buf.data : "", buf.used, "func");
}

// The record of a framework object at index, or null for any other value.
LuaObject* FrameworkObject(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA || !lua_istype(L, index, "LuaClass")) return nullptr;
    return lua_toLuaObject(L, index);
}

// Whether the table at index is on the current path (the set at pathIndex); marks or unmarks it.
bool OnPath(lua_State* L, int index, int pathIndex) {
    lua_pushvalue(L, index);
    // Tables are looked up by identity, so two different tables with equal contents do not count
    // as a cycle.
    lua_rawget(L, pathIndex);
    bool on = !lua_isnil(L, -1);
    lua_pop(L, 1);
    return on;
}
void MarkPath(lua_State* L, int index, int pathIndex, bool mark) {
    lua_pushvalue(L, index);
    if (mark)
        lua_pushboolean(L, 1);
    else
        lua_pushnil(L);
    // Storing nil removes the entry. A table reached twice by separate routes is therefore copied
    // twice, and only one inside itself becomes nil.
    lua_rawset(L, pathIndex);
}

// Stores the key and value on top of L in the table below them; a pair whose key became nil
// (an uncopyable key or a cycle) is dropped.
void StorePair(lua_State* L) {
    // A raw set with a nil key would raise an error; a nil value merely leaves the entry out.
    if (lua_isnil(L, -2))
        lua_pop(L, 2);
    else
        lua_rawset(L, -3);
}

// index and pathIndex must be absolute, because the stack of `from` grows during the walk and
// relative indices would shift.
void CopyOne(lua_State* from, lua_State* to, int index, int pathIndex) {
    switch (lua_type(from, index)) {
    case LUA_TBOOLEAN:
        lua_pushboolean(to, lua_toboolean(from, index));
        return;
    case LUA_TNUMBER:
        lua_pushnumber(to, lua_tonumber(from, index));
        return;
    case LUA_TSTRING:
        lua_pushstring(to, lua_tostring(from, index));
        return;
    case LUA_TTABLE: {
        // Each nesting level keeps its key and value on `from` and its unfinished table on `to`,
        // so room is requested per level. Nesting too deep for either stack ends in nil.
        if (OnPath(from, index, pathIndex) || !lua_checkstack(from, 10) || !lua_checkstack(to, 10)) {
            lua_pushnil(to);
            return;
        }
        MarkPath(from, index, pathIndex, true);
        lua_newtable(to);
        lua_pushnil(from);
        while (lua_nextext(from, index)) {
            // With the outer table at 1 and the path set at 2, the key is at 3 and the value at 4;
            // a table at 4 then has its own pairs at 5 and 6.
            int value = lua_gettop(from);
            CopyOne(from, to, value - 1, pathIndex);
            CopyOne(from, to, value, pathIndex);
            // The key stays on the stack, as the next step of the traversal continues from it.
            lua_pop(from, 1);
            StorePair(to);
        }
        MarkPath(from, index, pathIndex, false);
        return;
    }
    case LUA_TFUNCTION: {
        lf_Buffer buf;
        DumpFunction(from, index, buf);
        LoadFunction(to, buf);
        return;
    }
    case LUA_TUSERDATA: {
        LuaObject* record = FrameworkObject(from, index);
        if (record && record->object && !(record->flags & LUAOBJECT_NOTOWNED))
            lua_pushLuaObject(to, record->object, record->type, record->flags);
        else
            lua_pushnil(to);
        return;
    }
    default:
        lua_pushnil(to);
        return;
    }
}

void PushNilAll(lwmp_ThreadData* workers, long count) {
    for (long i = 0; i < count; ++i)
        lua_pushnil(workers[i].L);
}

// The group form of CopyOne: the workers' stacks advance in step, so a key is on all of them
// before its value follows.
void CopyAll(lua_State* master, lwmp_ThreadData* workers, long count, int index, int pathIndex) {
    switch (lua_type(master, index)) {
    case LUA_TBOOLEAN: {
        int b = lua_toboolean(master, index);
        for (long i = 0; i < count; ++i)
            lua_pushboolean(workers[i].L, b);
        return;
    }
    case LUA_TNUMBER: {
        lua_Number n = lua_tonumber(master, index);
        for (long i = 0; i < count; ++i)
            lua_pushnumber(workers[i].L, n);
        return;
    }
    case LUA_TSTRING: {
        // The pointer stays valid through the loop because the string remains on master's stack.
        const char* s = lua_tostring(master, index);
        for (long i = 0; i < count; ++i)
            lua_pushstring(workers[i].L, s);
        return;
    }
    case LUA_TTABLE: {
        bool room = !OnPath(master, index, pathIndex) && lua_checkstack(master, 10);
        // One worker without room makes the value nil for the whole group, so no worker's stack
        // falls out of step.
        for (long i = 0; room && i < count; ++i)
            room = lua_checkstack(workers[i].L, 10);
        if (!room) {
            PushNilAll(workers, count);
            return;
        }
        MarkPath(master, index, pathIndex, true);
        for (long i = 0; i < count; ++i)
            lua_newtable(workers[i].L);
        lua_pushnil(master);
        while (lua_nextext(master, index)) {
            int value = lua_gettop(master);
            CopyAll(master, workers, count, value - 1, pathIndex);
            CopyAll(master, workers, count, value, pathIndex);
            lua_pop(master, 1);
            for (long i = 0; i < count; ++i)
                StorePair(workers[i].L);
        }
        MarkPath(master, index, pathIndex, false);
        return;
    }
    case LUA_TFUNCTION: {
        lf_Buffer buf;
        // Dumped once and loaded per worker, so a load that fails in one worker leaves the others'
        // functions intact.
        DumpFunction(master, index, buf);
        for (long i = 0; i < count; ++i)
            LoadFunction(workers[i].L, buf);
        return;
    }
    case LUA_TUSERDATA: {
        LuaObject* record = FrameworkObject(master, index);
        for (long i = 0; i < count; ++i) {
            // Unlike CopyOne, this does not test the record's own flags, so an object that master
            // does not own is passed on too.
            if (record && record->object)
                lua_pushLuaObject(workers[i].L, record->object, record->type, LUAOBJECT_NOTOWNED);
            else
                lua_pushnil(workers[i].L);
        }
        return;
    }
    default:
        PushNilAll(workers, count);
        return;
    }
}

} // namespace

void copy_lua_value(lua_State* from, lua_State* to) {
    int top = lua_gettop(from);
    if (top < 1) {
        lua_pushnil(to);
        return;
    }
    lua_newtable(from); // the tables on the current path
    CopyOne(from, to, top, top + 1);
    // Drops the path set. `from` and `to` need separate stacks, since this would also drop a copy
    // pushed onto `from`.
    lua_settop(from, top);
}

void copy_lua_value_mt(lua_State* master, lwmp_ThreadData* workers, long count) {
    if (count < 1 || !workers) return;
    int top = lua_gettop(master);
    if (top < 1) {
        PushNilAll(workers, count);
        return;
    }
    lua_newtable(master);
    CopyAll(master, workers, count, top, top + 1);
    lua_settop(master, top);
}

void lwmp_copy_thread_states(lwmp_CommonData& data) {
    lua_State* master = data.master;
    if (!master || data.count < 1 || !data.workers) return;
    // Afterwards a worker has copy 1 at -3, copy 2 at -2 and copy 3 at -1, which the indices below
    // rely on.
    for (int i = 1; i <= 3; ++i) {
        lua_pushvalue(master, i);
        copy_lua_value_mt(master, data.workers, data.count);
        lua_pop(master, 1);
    }
    for (int32_t w = 0; w < data.count; ++w) {
        lua_State* L = data.workers[w].L;
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            continue;
        }
        // Reads of names missing from the environment fall through to the worker's globals, while
        // assignments to new names stay in the environment table.
        lua_createtable(L, 0, 1);
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, -2);
        if (lua_isfunction(L, -2)) {
            // lua_setfenv pops the table it sets, so copy 2 gets a duplicate and the original is
            // left for copy 1.
            lua_pushvalue(L, -1);
            lua_setfenv(L, -3);
        }
        lua_setfenv(L, -3);
    }
}
