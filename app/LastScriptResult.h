#pragma once
// LastScriptResult: what the last call of the raw Lua object API produced, 64 bits: the address of
// the object it returned, the number it returned, 1 or 0 as a flag, else 0. Code that runs a
// generated text with App_Plx::RunScript reads it afterwards (for example the project that
// "App():ProjectCreate()" made). It keeps its value between runs until the next call sets it.
//
// Threads: main thread only (the raw object API runs there).
#include <cstdint>

inline uint64_t LastScriptResult = 0;
