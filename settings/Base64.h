#pragma once
// Standard base64 (alphabet "A-Z a-z 0-9 + /") for the mail code: the stored form of the SMTP
// password (written without "=" padding) and the encoded words of mail headers (padded).
//
// Threads: plain functions, any thread.
#include <cstddef>
#include <cstdint>
#include <string>

// Appends the encoding of n bytes to out; with pad false the closing "=" characters are left off
// (a final group of one byte gives two characters, of two bytes three).
void AppendBase64(std::string& out, const uint8_t* bytes, size_t n, bool pad);

// Decodes text up to its end, a "=" or the first character outside the alphabet; a trailing
// single character (6 bits, no whole byte) is dropped. At most limit bytes are kept.
std::string DecodeBase64(const char* text, size_t limit);
