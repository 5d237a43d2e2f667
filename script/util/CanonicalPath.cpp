/*
 * Splits the path into a fixed root and a list of elements, resolves "." and ".." on that list
 * used as a stack, and joins what is left. Each element carries the separator written after it, so
 * mixed separators survive: "a/b\..\c" gives "a/c".
 */
#include "script/util/CanonicalPath.h"

#include <cstring>
#include <vector>

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

struct Element {
    std::string name;
    char separator; // the separator written after it, 0 for the last element
};

} // namespace

std::string CanonicalPath(const char* path) {
    if (!path) return std::string();
    const size_t length = std::strlen(path);
    size_t at = 0;

    // The root, which ".." cannot remove.
    std::string root;
    if (length >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        // Network root: the server and the share belong to it.
        at = 2;
        for (int part = 0; part < 2 && at < length; ++part) {
            while (at < length && !IsSeparator(path[at]))
                ++at;
            if (at < length) ++at;
        }
    } else if (length >= 1 && IsSeparator(path[0])) {
        at = 1;
    } else {
        size_t end = 0;
        while (end < length && !IsSeparator(path[end]))
            ++end;
        // A first element that ends in a colon is a root together with its separator: "C:\x"
        // leaves `at` at 3.
        if (end > 0 && path[end - 1] == ':') at = end < length ? end + 1 : end;
    }
    root.assign(path, at);

    std::vector<Element> kept;
    bool closingSeparator = false;
    while (at < length) {
        size_t end = at;
        while (end < length && !IsSeparator(path[end]))
            ++end;
        Element element{std::string(path + at, end - at), end < length ? path[end] : char(0)};
        at = end < length ? end + 1 : end;
        // Noted before "." and ".." are dropped, so "a/b/../" gives "a/" but "a/b/.." gives "a".
        closingSeparator = element.separator != 0 && at == length;
        if (element.name == ".") continue;
        if (element.name == "..") {
            // An earlier ".." cannot be cancelled, so "../../x" stays whole, while "\..\x" becomes
            // "\x".
            if (!kept.empty() && kept.back().name != "..")
                kept.pop_back();
            else if (root.empty())
                kept.push_back(element);
            continue;
        }
        kept.push_back(element);
    }

    std::string result = root;
    for (size_t i = 0; i < kept.size(); ++i) {
        result += kept[i].name;
        bool last = i + 1 == kept.size();
        if (!last || closingSeparator) result += kept[i].separator ? kept[i].separator : '\\';
    }
    // A path that cancels out, such as "a/..", becomes "." because an empty result would look like
    // empty input.
    if (result.empty() && length > 0) result = closingSeparator ? ".\\" : ".";
    return result;
}
