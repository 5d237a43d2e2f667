/*
 * Steps through and repairs UTF-8 text, with DecodeUtf8 as the single judge of what a valid
 * sequence is. The two stepping functions and the Latin-1 repair fall back to one byte wherever it
 * returns 0, so they keep moving through damaged text.
 */
#include "script/util/Utf8.h"

#include <cstring>

size_t DecodeUtf8(const unsigned char* text, uint32_t& codePoint) {
    unsigned char lead = text[0];
    size_t length;
    uint32_t minimum;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, codePoint = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, codePoint = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, codePoint = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80) return 0; // the terminator stops here too
        codePoint = (codePoint << 6) | (text[i] & 0x3F);
    }
    // The minimum refuses overlong forms: C0 AF decodes to 0x2F, below the 0x80 that two bytes
    // must reach.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
    return length;
}

const char* NextUtf8Char(const char* text) {
    if (!*text) return text;
    uint32_t codePoint;
    size_t used = DecodeUtf8(reinterpret_cast<const unsigned char*>(text), codePoint);
    return text + (used ? used : 1);
}

const char* PrevUtf8Char(const char* start, const char* at) {
    if (at <= start) return start;
    // The longest valid sequence that ends exactly at `at`; else one byte.
    for (size_t back = 4; back >= 2; --back) {
        // Skips lengths that would begin before start, so no byte ahead of the text is read.
        if (static_cast<size_t>(at - start) < back) continue;
        uint32_t codePoint;
        const char* from = at - back;
        if (DecodeUtf8(reinterpret_cast<const unsigned char*>(from), codePoint) == back) return from;
    }
    return at - 1;
}

size_t Utf8FromLatin1Fallback(const char* in, size_t n, char* out) {
    const auto* text = reinterpret_cast<const unsigned char*>(in);
    size_t written = 0;
    for (size_t i = 0; i < n;) {
        uint32_t codePoint;
        size_t used = text[i] >= 0x80 ? DecodeUtf8(text + i, codePoint) : 1;
        if (used > n - i) used = 0; // a sequence cut off by the end of the input
        if (used) {
            std::memcpy(out + written, text + i, used);
            written += used;
            i += used;
        } else {
            // A stray byte becomes two, hence the 2n + 1 bytes of room: E9 gives C0 | 3 = C3 and
            // 80 | 29 = A9 (all hex), the UTF-8 form of U+00E9.
            out[written++] = static_cast<char>(0xC0 | (text[i] >> 6));
            out[written++] = static_cast<char>(0x80 | (text[i] & 0x3F));
            ++i;
        }
    }
    out[written] = 0;
    return written;
}
