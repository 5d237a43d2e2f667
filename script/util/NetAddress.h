#pragma once
// IPv4 address helpers. An address is a 32-bit value in network byte order: the first dotted
// number is its lowest byte. Host-name look-ups may block for as long as the resolver takes.
#include "script/ScriptApi.h"

#include <cstdint>

// Dotted decimal text, else a host name whose first IPv4 address is taken; 0xFFFFFFFF when
// neither works (and for a null text).
ORVEL_API uint32_t IPFromStr(const char* text);

// Writes "%d.%d.%d.%d" of the four bytes, lowest first, into at most size - 1 bytes; the buffer's
// last byte is always a zero byte. Nothing is written for a null buffer or a size below 1.
ORVEL_API void StrFromIP(uint32_t address, char* buffer, int size);

// True for 127.0.0.1 (without a look-up) and for an IPv4 address of this machine's host name.
ORVEL_API bool IsLocalIP(uint32_t address);
// The same for dotted text; false for text that is not a dotted address.
ORVEL_API bool IsLocalIP(const char* text);
