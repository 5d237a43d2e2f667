#pragma once
// The shared text buffer that string values and identifiers hold:
//     [i32 reference count][marker 0xFF][text][0]
// Holders point at the marker; the text starts one byte later. Counts change atomically, and the
// holder that drops the last reference frees the block, so buffers may be shared across threads.
//
// A text that merely begins with the byte 0xFF (a file name, a peer's string) must never be
// taken for a buffer: every buffer is recorded in a registry of live buffers, and only a pointer
// found there is treated as one. Everything else is plain text and is copied.
#include "script/ScriptApi.h"

#include <cstddef>
#include <cstdint>

class ORVEL_API SharedText {
public:
    // A new buffer with count 1 holding the first `length` characters of text, stopping early at
    // a zero byte (the rest is zero-filled). A null text gives `length` zero bytes. Returns the
    // marker pointer; null only when the C heap has no room.
    static char* Create(const char* text, size_t length);
    // A new buffer holding the concatenation of two plain texts (either may be null).
    static char* Concat(const char* a, const char* b);

    // True when p is the marker of a live buffer of ours (p may be anything, including null).
    static bool IsBuffer(const char* p);
    // When p is the marker of a live buffer, adds one reference and returns true.
    static bool TryShare(const char* p);
    // Shares `text` when it is one of our buffers, else copies it into a new one. Null gives null.
    static char* Take(const char* text);

    // For holders that already own a reference on `marker`.
    static void AddRef(const char* marker);
    static void Release(const char* marker);

    static const char* Text(const char* marker) { return marker + 1; }
    // Inspection, for diagnostics and tests.
    static int32_t RefCount(const char* marker);
    static size_t LiveCount();

    static constexpr unsigned char kMarker = 0xFF;
    static bool StartsWithMarker(const char* p) { return p && static_cast<unsigned char>(*p) == kMarker; }
};
