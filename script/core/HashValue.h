#pragma once
// The case-folded string hash that string values and identifiers carry, so that table lookups
// compare texts only when the hashes match. ASCII capitals hash like their lower-case letters.
#include "script/ScriptApi.h"

#include <cstdint>

// Hash of a zero-terminated text; 0 for null.
ORVEL_API uint32_t GetHashValue(const char* text);
// Hash of exactly `length` bytes (zero bytes included); 0 for a null text or a length <= 0.
ORVEL_API uint32_t GetHashValue(const char* text, int32_t length);
