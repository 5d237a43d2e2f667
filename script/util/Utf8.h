#pragma once
// The program's text is UTF-8. These helpers step over whole characters and repair text that may
// hold stray 8-bit bytes: valid sequences stay as they are, any other byte is taken as Latin-1.
#include "script/ScriptApi.h"

#include <cstddef>
#include <cstdint>

// Decodes the character at text; returns its byte count, or 0 for an invalid sequence (overlong
// forms, surrogates and values above U+10FFFF included). A terminator never counts as part of a
// longer sequence.
ORVEL_API size_t DecodeUtf8(const unsigned char* text, uint32_t& codePoint);

// The start of the next character: one whole valid sequence, else one byte; text itself at the
// terminator.
ORVEL_API const char* NextUtf8Char(const char* text);
// The start of the character that ends at `at`, never before start (start itself at start).
ORVEL_API const char* PrevUtf8Char(const char* start, const char* at);

// Writes the n bytes of in as valid UTF-8 into out (room for 2n + 1 bytes), zero-terminated:
// valid sequences are copied, every other byte becomes its Latin-1 code point. Returns the
// length written. The same bytes come back for text that is valid UTF-8.
ORVEL_API size_t Utf8FromLatin1Fallback(const char* in, size_t n, char* out);
