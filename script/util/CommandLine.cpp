/*
 * Splitting and quoting mirror each other: what QuoteCommandLineArg escapes, SplitCommandLine
 * undoes. Both count runs of backslashes, since their meaning depends on whether a double quote
 * follows.
 */
#include "script/util/CommandLine.h"

namespace {
bool IsCommandBlank(char c) {
    return c == ' ' || c == '\t';
}
} // namespace

std::vector<std::string> SplitCommandLine(const char* text) {
    std::vector<std::string> args;
    if (!text) return args;
    const char* p = text;
    while (true) {
        while (IsCommandBlank(*p))
            ++p;
        if (!*p) break;
        std::string arg;
        bool quoted = false;
        while (*p && (quoted || !IsCommandBlank(*p))) {
            if (*p == '\\') {
                size_t count = 0;
                while (*p == '\\') {
                    ++count;
                    ++p;
                }
                if (*p == '"') {
                    arg.append(count / 2, '\\');
                    // Three backslashes and a quote give one backslash and a literal quote. After
                    // an even run the quote is left for the next round, where it opens or closes a
                    // group.
                    if (count % 2) {
                        arg += '"';
                        ++p;
                    }
                } else {
                    arg.append(count, '\\');
                }
            } else if (*p == '"') {
                if (quoted && p[1] == '"') {
                    arg += '"';
                    p += 2;
                } else {
                    quoted = !quoted;
                    ++p;
                }
            } else {
                arg += *p++;
            }
        }
        args.push_back(std::move(arg));
    }
    return args;
}

std::string QuoteCommandLineArg(const std::string& arg) {
    // An empty argument must be quoted, or it would vanish between the blanks.
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
    std::string quoted = "\"";
    // Backslashes are held back until the next character shows whether they need doubling: a\"b
    // becomes "a\\\"b", and a\b c keeps its single one.
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
        } else if (c == '"') {
            // Every backslash before a quote is doubled, and the quote itself escaped.
            quoted.append(backslashes * 2 + 1, '\\');
            backslashes = 0;
        } else {
            quoted.append(backslashes, '\\');
            backslashes = 0;
        }
        if (c != '\\') quoted += c;
    }
    // Backslashes before the closing quote are doubled so that they do not escape it.
    quoted.append(backslashes * 2, '\\');
    quoted += '"';
    return quoted;
}
