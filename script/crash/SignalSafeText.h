#pragma once
// Text for signal handlers and crash reports: fixed buffers, no allocation, no locale.
#include <cstddef>
#include <cstdint>

namespace SignalSafeText {

// Appends text to out (of size), keeping a terminator; answers the new length.
inline size_t Append(char* out, size_t size, size_t at, const char* text) {
    for (; text && *text && at + 1 < size; ++text)
        out[at++] = *text;
    out[at < size ? at : size - 1] = 0;
    return at;
}

// Appends value in decimal, as far as it fits; answers the new length.
inline size_t AppendDecimal(char* out, size_t size, size_t at, uint64_t value) {
    char digits[24];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    while (count && at + 1 < size)
        out[at++] = digits[--count];
    out[at < size ? at : size - 1] = 0;
    return at;
}

} // namespace SignalSafeText
