#pragma once
// ASCII case folding: the one rule for names compared without regard to case (file names, path
// prefixes, switches, keys). Only A-Z fold; every other byte, UTF-8 and Latin-1 included, stays
// as it is, and the user's locale plays no part. FoldChar (platform/StringUtil.h) is the other,
// Latin-1 fold that the program's string functions use.
#include <cstddef>
#include <string_view>

// c with A-Z turned into a-z; for narrow and wide characters alike.
template <class Char> constexpr Char AsciiFold(Char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c - 'A' + 'a') : c;
}

// True when a and b are equal after folding (same length, byte by byte).
constexpr bool AsciiEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiFold(a[i]) != AsciiFold(b[i])) return false;
    return true;
}

// Order of the folded texts, bytes compared unsigned; a text sorts before the longer texts it
// begins.
constexpr bool AsciiLess(std::string_view a, std::string_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(AsciiFold(a[i]));
        const auto y = static_cast<unsigned char>(AsciiFold(b[i]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}
