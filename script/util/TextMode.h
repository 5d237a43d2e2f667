#pragma once
// Text-mode reading: files written on Windows end their lines with CR LF, and the program's
// parsers expect LF alone. Every text-mode read of the program goes through this one helper.
#include "script/ScriptApi.h"

#include <cstddef>

// Turns every CR LF pair of the bytes into LF, in place; a lone CR stays. Returns the new length.
// Writes no terminator.
ORVEL_API size_t TranslateCrLf(char* text, size_t length);
