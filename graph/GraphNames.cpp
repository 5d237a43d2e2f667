/*
 * Orders names without regard to letter case and makes identifier, kind and numbered names, each
 * as a new string that leaves the caller's text alone.
 */
#include "graph/GraphNames.h"

#include "platform/StringUtil.h"
#include "script/core/AsciiCase.h"

int GraphNameCompare(std::string_view a, std::string_view b) {
    const size_t n = a.size() > b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        // "a" against "AB": i = 0 folds equal, then i = 1 gives 0 - 98, so the shorter sorts
        // first.
        const int x = i < a.size() ? static_cast<unsigned char>(AsciiFold(a[i])) : 0;
        const int y = i < b.size() ? static_cast<unsigned char>(AsciiFold(b[i])) : 0;
        if (x != y) return x - y;
    }
    // Only a name with a zero byte gets here with another length.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::string GraphIdentifier(std::string_view name) {
    std::string text(name);
    ToIdentifier(text.data());
    return text;
}

std::string GraphKindName(std::string_view kind) {
    std::string text(kind);
    SpacesToUnderscores(text.data());
    return text;
}

std::string GraphNumberedName(const std::string& base, size_t number) {
    return base + std::to_string(number);
}
