#pragma once
// Reading the memory map and ELF headers without allocating, for the signal handler and the
// dump writer: one line of /proc/<pid>/maps, the module that holds an address, the address text
// of the report's command line and the processor label of an executable.
#include "script/ScriptApi.h"

#include <cstddef>
#include <cstdint>

// One mapping; path points into the parsed text (not terminated), empty for anonymous memory.
struct MapsEntry {
    uint64_t start = 0, end = 0, offset = 0;
    bool readable = false, writable = false, executable = false;
    const char* path = nullptr;
    size_t pathLength = 0;
};

// Parses the line at text[*at] (up to length) and moves *at past it. False at the end or for a
// line that is not a mapping (then *at still moves on).
ORVEL_API bool ParseMapsLine(const char* text, size_t length, size_t* at, MapsEntry* entry);

// The module (a mapped file, path starting with '/') that holds address: base is the lowest
// start among its path's mappings, its end the highest end, and an address counts when
// base < address < end (at the base is outside, as the report's readers expect).
struct CrashModule {
    char name[4096] = {}; // the module's path; empty when none
    uint64_t base = 0;
    uint64_t offset = ~0ull; // all bits: none found
};
ORVEL_API bool FindCrashModule(const char* maps, size_t length, uint64_t address, CrashModule* module);

// "0x" and the offset in lower-case hexadecimal when a module was found, else "0x" and the full
// address in sixteen upper-case digits. out holds at least 20 bytes.
ORVEL_API void FormatAddressText(const CrashModule& module, uint64_t address, char* out);

// "x64" (e_machine 62), "ia64" (50) or "x86" from an ELF header; null when the bytes are no
// ELF header (the label then keeps its former value).
ORVEL_API const char* ProcessorLabelFromElf(const void* bytes, size_t length);
