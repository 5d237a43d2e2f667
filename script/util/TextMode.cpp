/*
 * Moves the kept bytes down over the dropped ones.
 */
#include "script/util/TextMode.h"

#include <cstring>

size_t TranslateCrLf(char* text, size_t length) {
    if (!text) return 0;
    char* first = static_cast<char*>(std::memchr(text, '\r', length));
    if (!first) return length;
    size_t out = size_t(first - text);
    for (size_t in = out; in < length; ++in) {
        // Only the CR directly before LF goes: CR CR LF becomes CR LF.
        if (text[in] == '\r' && in + 1 < length && text[in + 1] == '\n') continue;
        text[out++] = text[in];
    }
    return out;
}
