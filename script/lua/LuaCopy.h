#pragma once
// Copying Lua values from one Lua state into others: one copy into one state, a copy into every
// state of a group of worker states, and the preparation of a group of workers from three values
// of a master state (the worker's main function, a second value, and the table that becomes the
// workers' environment).
//
// Mapping: nil, booleans and numbers as they are; strings up to their first zero byte; tables
// as new tables (no metatable, no table flags), copied recursively; Lua functions through their
// precompiled chunk (chunk name "func", upvalues new and nil, environment the destination's
// globals); native functions as an empty function; objects of the Lua type framework as a
// userdata of the same type around the same object. A table that is reached again while it is
// being copied (a cycle) is copied as nil at that place. Anything else gives nil.
//
// Threads: no locks. No state involved may run while values are copied (the caller's rule).
// Nothing here raises a Lua error, so the functions may be called outside protected calls.
#include "script/ScriptApi.h"

#include <cstddef>
#include <cstdint>

struct lua_State;

// A growable byte block of the C runtime's realloc; owns its data. Copies are deep.
class ORVEL_API lf_Buffer {
public:
    lf_Buffer() = default;
    lf_Buffer(const lf_Buffer& other);
    lf_Buffer& operator=(const lf_Buffer& other);
    ~lf_Buffer();

    // Makes the capacity at least n bytes. False when the memory cannot be had.
    bool Grow(size_t n);

    size_t capacity = 0;
    size_t used = 0;
    char* data = nullptr;
};

// A lua_dump writer that appends to the lf_Buffer given as its last argument. Returns 0, or 1
// when the buffer cannot grow (the dump then fails).
ORVEL_API int bufwriter(lua_State* L, const void* block, size_t size, void* buffer);

// One worker of a group: its Lua state.
struct lwmp_ThreadData {
    lua_State* L;
};

// A group of worker states and their master. The host that drives the workers owns the records.
struct lwmp_CommonData {
    int32_t count;            // number of workers
    lua_State* master;        // the state the values come from
    lwmp_ThreadData* workers; // count records
};

// Pushes onto `to` a copy of the value on top of `from`; `from` is left as it was. An object of
// the framework arrives through `to`'s object cache and counts its own reference (its type's
// push operation runs); one that `from` does not own, or with a null object, gives nil.
ORVEL_API void copy_lua_value(lua_State* from, lua_State* to);

// Pushes onto each of the count worker states a copy of the value on top of master (nothing
// when count < 1); master is left as it was. The value is walked once. Objects of the framework
// arrive as userdata marked not owned: the objects must outlive the workers' use of them.
ORVEL_API void copy_lua_value_mt(lua_State* master, lwmp_ThreadData* workers, long count);

// Copies the master's stack values 1, 2 and 3 into every worker; copy 3 (a table) gets a
// metatable whose "__index" is the worker's globals and becomes the environment of copy 1, and
// of copy 2 when that is a function. Each worker's stack ends with copy 1 and copy 2. When copy
// 3 is not a table, the functions keep the worker's globals as their environment.
ORVEL_API void lwmp_copy_thread_states(lwmp_CommonData& data);
