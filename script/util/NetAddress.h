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

// True for every address of this machine: the loopback range 127.0.0.0/8 and 0.0.0.0 (without a
// look-up), each address of its network interfaces (getifaddrs) and each IPv4 address its host
// name resolves to. A peer on such an address may be any local user.
ORVEL_API bool IsLocalIP(uint32_t address);
// The same for address text, dotted IPv4 or IPv6 (::1, ::, IPv4-mapped, interface addresses);
// false for text that is not an address.
ORVEL_API bool IsLocalIP(const char* text);
