/*
 * Takes path texts apart, rewrites and shortens them, and strips comments from configuration text.
 * Results come back as a pointer into the argument, as a new heap block, as a change in place or
 * in a bounded caller buffer, so ownership differs from function to function. GetFolder and
 * IsRelativePath deal with map prefixes before they look at separators: they either expand the
 * path or run the check that it holds none. The other functions take the text as it stands.
 */
#include "RenderDevices/LowLevel2/PathStrings.h"

#include "RenderDevices/LowLevel2/PathMapping.h"
#include "script/core/AsciiCase.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

char* HeapCopy(const char* text, size_t n) {
    // The extra zeroed byte is the terminator; the block comes from calloc, so it is released with
    // free().
    char* copy = static_cast<char*>(calloc(n + 1, 1));
    if (copy) memcpy(copy, text, n);
    return copy;
}

void CopyBounded(char* out, uint64_t size, const std::string& text) {
    if (!out || size == 0) return;
    // One byte is kept for the terminator, so longer text is cut: with size 4, "abcdef" becomes
    // "abc".
    size_t n = std::min<uint64_t>(text.size(), size - 1);
    memcpy(out, text.data(), n);
    out[n] = 0;
}

} // namespace

// Returns a pointer into path, not a copy. A path that ends with a separator gives the empty
// string at its end; one without separators or a colon is returned from its start.
const char* FindFileName(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == ':') name = p + 1;
    return name;
}

char* GetFolder(const char* path, bool mapFirst) {
    if (!path || strlen(path) < 2) return nullptr;
    // Must outlive every use of path below, because after mapping path points into this buffer.
    StrBuf expanded;
    if (mapFirst)
        path = ExpandPathMaps(expanded, path).Text();
    else
        PLX_CHECK_PATH_NOT_MAPPED(kFilesSite, "!isPathMapped(fname)", path);
    size_t length = strlen(path);
    if (length == 0) return nullptr;
    char* result = nullptr;
    // A path that ends with a separator already names a folder and is kept whole.
    if (IsSeparator(path[length - 1])) {
        result = HeapCopy(path, length);
    } else {
        size_t k = length - 1;
        while (k > 0 && !IsSeparator(path[k]))
            --k;
        if (k == 0) return HeapCopy(path, length);
        // Room for the k characters before the separator, the closing backslash and the
        // terminator.
        result = static_cast<char*>(calloc(k + 2, 1));
        if (!result) return nullptr;
        memcpy(result, path, k);
        result[k] = '\\';
    }
    if (result) ToBackslashes(result);
    return result;
}

void ToBackslashes(char* text) {
    if (!text) return;
    for (; *text; ++text)
        if (*text == '/') *text = '\\';
}

void CollapseDoubleSeparators(char* text) {
    if (!text) return;
    // Works in place because the write position never overtakes the read position. A pair is
    // consumed together and its second character kept, so a run of four separators becomes two,
    // not one.
    char* out = text;
    for (const char* in = text; *in;) {
        if (IsSeparator(in[0]) && IsSeparator(in[1])) {
            *out++ = in[1];
            in += 2;
        } else {
            *out++ = *in++;
        }
    }
    *out = 0;
}

char* EscapeBackslashes(const char* text) {
    if (!text) return nullptr;
    size_t length = strlen(text);
    size_t count = std::count(text, text + length, '\\');
    // Each backslash needs one more byte, and the zeroed surplus supplies the terminator.
    char* result = static_cast<char*>(calloc(length + count + 10, 1));
    if (!result) return nullptr;
    char* out = result;
    for (const char* in = text; *in; ++in) {
        *out++ = *in;
        if (*in == '\\') *out++ = '\\';
    }
    return result;
}

void AddTrailingBackslash(char* text, uint64_t size) {
    if (!text) return;
    size_t length = strlen(text);
    // An empty folder text stays empty: a lone separator would name the root folder.
    if (length == 0 || length + 2 >= size || IsSeparator(text[length - 1])) return;
    text[length] = '\\';
    text[length + 1] = 0;
}

int AbbreviatePath(const char* path, char* out, uint64_t size) {
    if (!path) return 0;
    std::string text(path);
    std::vector<size_t> slashes;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\\') slashes.push_back(i);
    // Only backslashes count here. In "\a\b\c\d.exr" they stand at 0, 2, 4 and 6, so the text up
    // to 2 and from 4 on is kept: "\a\...\c\d.exr".
    if (slashes.size() >= 4) {
        size_t second = slashes[1];
        size_t lastButOne = slashes[slashes.size() - 2];
        CopyBounded(out, size, text.substr(0, second + 1) + "..." + text.substr(lastButOne));
    } else {
        CopyBounded(out, size, text);
    }
    return 1;
}

bool ShortenPath(const char* path, int32_t level, char* out, uint64_t size) {
    std::string text(path ? path : "");
    // The full text is stored first, so a false result still leaves a usable, unshortened path in
    // out.
    CopyBounded(out, size, text);
    if (level <= 0) return false;
    // Pieces: each but the last includes its closing separator; a separator that ends the text
    // belongs to no piece.
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsSeparator(text[i])) {
            if (i + 1 == text.size()) {
                pieces.push_back(text.substr(start, i - start));
                start = std::string::npos;
                break;
            }
            pieces.push_back(text.substr(start, i + 1 - start));
            start = i + 1;
        }
    }
    if (start != std::string::npos) pieces.push_back(text.substr(start));
    int64_t p = int64_t(pieces.size());
    if (p < 5) return false;
    // The first three pieces and the last one stay whatever the level. "\a\b\c\d\e.exr" has six
    // pieces, so at most two can go: level 1 gives "\a\b\...\d\e.exr", level 2 or more
    // "\a\b\...\e.exr".
    int64_t drop = std::min<int64_t>(level, p - 4);
    std::string result;
    for (int64_t i = 0; i < p; ++i) {
        if (i >= 3 && i < 3 + drop) {
            if (i == 3) result += "...\\";
            continue;
        }
        result += pieces[size_t(i)];
    }
    CopyBounded(out, size, result);
    return true;
}

bool IsRelativePath(const char* path, bool mapFirst) {
    if (!path) return false;
    StrBuf expanded;
    if (mapFirst)
        path = ExpandPathMaps(expanded, path).Text();
    else
        PLX_CHECK_PATH_NOT_MAPPED(kFilesSite, "!isPathMapped(fname)", path);
    // Every absolute path on this platform begins with a separator ("\\server\share" and
    // "//server/share" included); "X:\..." is kept absolute for texts written elsewhere.
    if (IsSeparator(path[0])) return false;
    // Something must follow the colon, so "X:" alone counts as relative, as does an empty path.
    return !(strlen(path) > 2 && path[1] == ':');
}

const char* SkipPrefixNoCase(const char* text, const char* prefix) {
    if (!text || !prefix) return nullptr;
    for (; *prefix; ++text, ++prefix)
        if (AsciiFold(*text) != AsciiFold(*prefix)) return nullptr;
    return text;
}

int64_t CleanConfigText(char** text) {
    if (!text) return 0;
    std::string source(*text ? *text : "");
    std::string result;
    result.reserve(source.size() + 1);
    int depth = 0;
    size_t start = 0;
    while (start < source.size()) {
        size_t end = source.find('\n', start);
        if (end == std::string::npos) end = source.size();
        std::string line = source.substr(start, end - start);
        // Block comments first: the counter runs on from line to line.
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '/' && i + 1 < line.size() && line[i + 1] == '*') {
                // Comment text turns into blanks instead of being removed, so words on either side
                // of it do not join.
                line[i] = line[i + 1] = ' ';
                ++depth;
                ++i;
            } else if (line[i] == '*' && i + 1 < line.size() && line[i + 1] == '/') {
                line[i] = line[i + 1] = ' ';
                // A stray closer outside any comment must not swallow the next real comment.
                if (depth > 0) --depth;
                ++i;
            } else if (depth > 0) {
                line[i] = ' ';
            }
        }
        // Runs after the blanking, so a "//" or "--" inside a block comment does not cut the line.
        // npos is the largest value, so min finds the earlier marker even when one is absent.
        size_t cut = std::min(line.find("//"), line.find("--"));
        if (cut != std::string::npos) line.resize(cut);
        result += line;
        result += '\n';
        start = end + 1;
    }
    // The old block must come from the C heap, since it is freed here and replaced. The source was
    // copied above, so nothing still reads it.
    free(*text);
    *text = HeapCopy(result.data(), result.size());
    // The length counts a newline for each line, including a last line that had none: "a" gives 2.
    return int64_t(result.size());
}
