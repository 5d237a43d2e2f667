#pragma once
// Per-table flags and insertion order for the stock Lua 5.1 runtime.
//
// Lua tables carry no flags and keep no key order, so both are kept beside them:
//   - a weak-keyed side table in the registry maps a table to its stored flag bits 1 and 2;
//   - an ordered table holds its order record in a field under a private light userdata key
//     (no script can name it, and every traversal of ours skips it): the keys in the order in
//     which they were added, and an index from key to position. Kept in the table, the record is
//     freed with it by the collector, also when the table is a key of itself.
// A table that has neither reads as flags 3: not ordered (bit 0 set), number keys positional
// (bit 1 set), not one-line (bit 2 clear). That is what every table made by a script reads as.
//
// Ordered tables are made by our own code: the conversion code creates them with
// `lua_createtableext` and fills them with `lua_settableext`; the function `ordered` (opened by
// `lua_opentableext`) marks the table it is given, taking the key order that the ordered-text
// loader (LuaOrderedLoader.h) hands it. An ordered table without a metatable of its own gets a
// private recorder metatable whose __newindex records every key a script adds by assignment
// (`getmetatable` hides it; `rawset` and `table.insert` record too). Its traversal then walks the
// record alone. An ordered table with a metatable of its own gives the recorded keys first, then
// keys added without being recorded, in Lua's own order.
//
// `pairs` of a table without order returns Lua's own `next`, so ordinary tables traverse at
// Lua's own speed; for an ordered table it returns an iterator for that one traversal.
//
// All functions run on the thread that owns the state. Those marked "may raise" raise Lua
// errors exactly where the Lua API call they wrap would.
#include "script/ScriptApi.h"

struct lua_State;

// Flag bits as `lua_gettableflags` reports them.
enum : int {
    LUA_TABLEFLAG_UNORDERED = 1,  // clear: the table keeps its insertion order
    LUA_TABLEFLAG_POSITIONAL = 2, // clear: every number key is written with its index
    LUA_TABLEFLAG_ONELINE = 4,    // set: the table is written on one line
};

// Flags of the table at index (0 when the value is no table).
ORVEL_API int lua_gettableflags(lua_State* L, int index);

// Sets the bits of mask to the bits of value on the table at index. Bit 0 clear makes the table
// ordered (its present keys recorded in Lua's order), bit 0 set drops its order. Ignored for a
// value that is no table.
ORVEL_API void lua_settableflags(lua_State* L, int index, int value, int mask);

// Hash state of the state: 0 makes the next table created by `lua_createtableext` (or passed to
// the function returned by `ordered`) keep insertion order; any other value cancels that.
ORVEL_API void lua_sethashstate(lua_State* L, int state);

// lua_createtable that honours the hash state: in hash state 0 the new table is ordered and the
// state returns to 1.
ORVEL_API void lua_createtableext(lua_State* L, int narr, int nrec);

// lua_settable (key and value on top, both popped) that appends a new key with a non-nil value
// to the order record of an ordered table. May raise (a nil or NaN key).
ORVEL_API void lua_settableext(lua_State* L, int index);

// lua_next in the table's order: pops a key, pushes the next key and its value and returns 1,
// or returns 0 (nothing pushed) at the end. For a table without order it is lua_next itself.
// May raise for a key that is not in the table.
ORVEL_API int lua_nextext(lua_State* L, int index);

// Marks the table at index as ordered: first the keys listed (1..n) in the table at keysIndex
// (0: none) that the table holds, then its other keys in Lua's order. Replaces any earlier
// order record.
ORVEL_API void lua_setkeyorder(lua_State* L, int index, int keysIndex);

// Opens the base functions of this layer in a state whose base library is open:
// "sethashstate", "ordered", order-aware "next", "pairs" and "table.foreach", key-recording
// "rawset" and "table.insert", "getmetatable" that hides the recorder, and "_ALERT" (writes its
// message to the console).
ORVEL_API void lua_opentableext(lua_State* L);
