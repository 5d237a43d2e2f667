#pragma once
// MemBlock: a plain {data, size} record naming bytes. Passed by value or reference it only names
// bytes that somebody else owns (a memory block value of ScriptVal owns its own copy).
// A plain aggregate: `MemBlock{}` is {null, 0}.
#include <cstdint>

struct MemBlock {
    void* data;
    uint32_t size;
};
