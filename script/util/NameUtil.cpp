/*
 * Turns free text into script identifiers, tests for reserved words and orders names so that
 * numbers inside them count by value. The narrow and wide comparisons share one template, which
 * walks both texts in step and hands digit runs to a helper that moves both pointers on. Stripping
 * decodes UTF-8 and classifies each code point through one locale object created on first use.
 */
#include "script/util/NameUtil.h"

#include "script/core/AsciiCase.h"
#include "script/util/Utf8.h"

#include <clocale>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <locale.h>

namespace {

const char* const kReservedNames[] = {
    "and",   "break", "do",  "else", "elseif", "end",    "false", "for",  "function", "if",    "in",
    "local", "nil",   "not", "or",   "repeat", "return", "then",  "true", "until",    "while", "render"};

// The fixed locale whose classification decides letters and digits; made once, never freed.
locale_t ClassifyingLocale() {
    static locale_t locale = [] {
        locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
        // Without C.UTF-8 the plain C locale serves, under which letters beyond ASCII are dropped.
        return made ? made : newlocale(LC_CTYPE_MASK, "C", locale_t(0));
    }();
    return locale;
}

// Compares two digit runs as numbers of any length; advances both past their runs.
template <typename Char> int CompareDigitRuns(const Char*& a, const Char*& b) {
    auto isDigit = [](Char c) { return c >= '0' && c <= '9'; };
    // Leading zeros are skipped but the last digit stays, so "000" is still compared as "0".
    while (*a == '0' && isDigit(a[1]))
        ++a;
    while (*b == '0' && isDigit(b[1]))
        ++b;
    const Char* aStart = a;
    const Char* bStart = b;
    while (isDigit(*a))
        ++a;
    while (isDigit(*b))
        ++b;
    // With the zeros gone, the longer run is the larger number; no value is computed, so none can
    // overflow.
    if (a - aStart != b - bStart) return a - aStart < b - bStart ? -1 : 1;
    for (; aStart < a; ++aStart, ++bStart)
        if (*aStart != *bStart) return *aStart < *bStart ? -1 : 1;
    return 0;
}

template <typename Char, typename Unsigned> int SmartCompare(const Char* a, const Char* b) {
    auto isDigit = [](Char c) { return c >= '0' && c <= '9'; };
    while (*a && *b && AsciiFold(*a) == AsciiFold(*b)) {
        ++a;
        ++b;
        // Tested only after an equal character: "a9" sorts before "a10", but "10" sorts before "9"
        // because the first characters already differ.
        if (isDigit(*a) && isDigit(*b)) {
            if (int order = CompareDigitRuns(a, b)) return order;
        }
    }
    // Unsigned values put non-ASCII bytes after ASCII ones, and a text that ends first sorts
    // first.
    for (;; ++a, ++b) {
        Unsigned x = Unsigned(AsciiFold(*a));
        Unsigned y = Unsigned(AsciiFold(*b));
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
}

} // namespace

bool CompareName(const char* a, const char* b) {
    if (!a || !b) return a == b;
    return std::strcmp(a, b) == 0;
}

void StripName(char* output, const char* input) {
    if (!output) return;
    if (!input) {
        *output = 0;
        return;
    }
    locale_t locale = ClassifyingLocale();
    auto text = reinterpret_cast<const unsigned char*>(input);
    char* out = output;
    bool keptAny = false;
    while (*text) {
        uint32_t codePoint;
        size_t used = DecodeUtf8(text, codePoint);
        if (used == 0) {
            ++text; // an invalid byte is dropped
            continue;
        }
        wint_t wide = wint_t(codePoint);
        // A digit cannot lead: "2nd Shot10" becomes "ndShot10".
        bool keep = codePoint == '_' || iswalpha_l(wide, locale) || (keptAny && iswdigit_l(wide, locale));
        if (keep) {
            std::memcpy(out, text, used); // a valid sequence re-encodes to the same bytes
            out += used;
            keptAny = true;
        }
        text += used;
    }
    *out = 0;
}

// Only whole reserved words fail; characters are not checked, so "2 x" passes, as does null.
bool IsValidName(const char* text) {
    if (!text) return true;
    for (const char* reserved : kReservedNames)
        if (AsciiEqual(text, reserved)) return false;
    return true;
}

int stricoll_smart(const char* a, const char* b) {
    // Null sorts before every text, even the empty one.
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    return SmartCompare<char, unsigned char>(a, b);
}

int wcsicoll_smart(const wchar_t* a, const wchar_t* b) {
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    return SmartCompare<wchar_t, uint32_t>(a, b);
}
