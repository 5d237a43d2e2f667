#pragma once
// The stored form of the SMTP account's password ("Email.SMTP.Password"): the password, its
// length, salt and filler in a block that three invertible mixing steps scramble, written as
// unpadded base64. It keeps the password out of plain sight in the preference file (which is
// also readable by its owner alone); it is no encryption.
//
// Block: 4 salt bytes, the length byte, the password padded with filler to 26 bytes, a check
// byte (8-bit sum of the bytes before it), then the carries of the forward and backward chains
// (4 bytes each): 40 bytes (54 characters) up to 26 characters, n + 14 bytes for n longer.
//
// Threads: plain functions, any thread; each scramble draws from a generator of its own.
#include <cstddef>
#include <string>

// Longest password kept: its stored form (103 characters) is what the e-mail page holds.
constexpr size_t kMaxPasswordLength = 63;
// A stored value this long or shorter is a password typed into the file in plain text.
constexpr size_t kMaxPlainStoredPassword = 39;

// The stored form of password (cut to kMaxPasswordLength bytes, never inside a UTF-8 sequence).
// Salt and filler are new on every call.
std::string ScramblePassword(const char* password);

// The password of a stored form: true when the block checks out (password holds it, up to its
// first zero byte); false and password untouched otherwise. Only the first 100 decoded bytes count.
bool UnscramblePassword(const char* stored, std::string& password);

// The password a stored value stands for: the value itself up to kMaxPlainStoredPassword
// characters, else its unscrambled form, or empty when that does not check out.
std::string PasswordFromStored(const char* stored);
