#pragma once
// Memory blocks in Lua: userdata of the type "MemBlock" (registry entry "MemBlock") holding a
// heap `MemBlock` record that owns its bytes; the record and its bytes are freed together by
// the userdata's finaliser. Scripts index bytes from 1 (values 0..255), read "Size", and make
// blocks with MemBlock(n) (n zero bytes) and HexData(text) (bytes given as hexadecimal numbers).
#include "script/ScriptApi.h"

#include <cstdint>

struct lua_State;
struct MemBlock;

// Sets registry["MemBlock"] to the four metamethods, then the globals HexData and MemBlock.
ORVEL_API void OpenMemBlockLib(lua_State* L);

// Pushes a new "MemBlock" userdata holding a copy of size bytes (zeros when data is null).
// Pushes nil when the memory cannot be had.
ORVEL_API void lua_pushmemblock(lua_State* L, const void* data, uint32_t size);

// The record of a "MemBlock" userdata at index (its metatable is the registry's entry), else
// null.
ORVEL_API MemBlock* lua_tomemblock(lua_State* L, int index);
