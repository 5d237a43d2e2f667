#pragma once
// The few cryptographic operations of remote logins. The crypto library is loaded on the first
// password hash, not at start: most processes never check a password, and loading it (thousands
// of symbol bindings) was the larger part of every program's start.
// All functions may be called from any thread.
#include "script/ScriptApi.h"

#include <cstddef>

// PBKDF2 with HMAC-SHA-256 into key[keyLen]. False when the crypto library cannot be loaded or
// the hash fails (key is then unspecified).
ORVEL_API bool DerivePasswordKey(const char* password, const unsigned char* salt, size_t saltLen,
                                 int iterations, unsigned char* key, size_t keyLen);

// Fills out[n] from the kernel's random source. False when it cannot.
ORVEL_API bool RandomBytes(unsigned char* out, size_t n);

// Compares n bytes in time that does not depend on where they differ.
ORVEL_API bool EqualInConstantTime(const void* a, const void* b, size_t n);

// Overwrites a secret in a way the compiler may not drop.
ORVEL_API void WipeSecret(void* p, size_t n);
