/*
 * Searches, cleans and joins zero-terminated byte strings and looks up key values in configuration
 * text. The case-insensitive searches all compare through MatchesAt, so they share one folding.
 * The cleaners work in the caller's own storage and never lengthen the text. Both key lookups run
 * through KeyValue, which copies the value into one buffer per thread, so a result must be used or
 * copied before that thread looks up another key.
 */
#include "platform/StringUtil.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool MatchesAt(const char* at, const char* search, size_t searchLength) {
    for (size_t i = 0; i < searchLength; ++i) {
        if (FoldChar(static_cast<unsigned char>(at[i])) != FoldChar(static_cast<unsigned char>(search[i])))
            return false;
    }
    return true;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsBlankOrQuote(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"';
}

// Removes every byte for which drop() holds, in place.
template <class Pred> void RemoveIf(char* text, Pred drop) {
    // out never runs ahead of in, so each byte is read before its place is overwritten.
    char* out = text;
    for (const char* in = text; *in; ++in) {
        if (!drop(*in)) *out++ = *in;
    }
    *out = 0;
}

// Removes the leading and trailing runs of c in place.
void TrimChar(char* text, char c) {
    size_t length = strlen(text);
    size_t begin = 0;
    while (begin < length && text[begin] == c)
        ++begin;
    while (length > begin && text[length - 1] == c)
        --length;
    // The ranges may overlap, hence memmove. Trimming ' ' from "  ab " gives begin 2 and length 4,
    // so 2 bytes move and the terminator lands at index 2. A text made only of c ends up empty.
    memmove(text, text + begin, length - begin);
    text[length - begin] = 0;
}

constexpr size_t kKeyValueBufferSize = 2560;

const char* KeyValue(const char* key, const char* text, const char* end, bool unquoted) {
    static thread_local char buffer[kKeyValueBufferSize];
    if (!end) end = text + strlen(text);
    // The search runs to the terminator of text, not to end, so text must be zero-terminated even
    // when end is given. Only the first hit counts; one at or past end is treated as missing.
    const char* hit = FindNoCase(text, key);
    if (!hit || hit >= end) return nullptr;
    const char* begin = hit + strlen(key);
    // Also true when the key itself crosses end; size_t(end - begin) below would wrap for such a
    // hit.
    if (begin >= end) return nullptr;
    const char* stop = static_cast<const char*>(memchr(begin, '\n', size_t(end - begin)));
    if (!stop) stop = end;
    size_t length = size_t(stop - begin);
    if (length == 0) return nullptr;
    // The longest value that fits has 2559 bytes, as the terminator needs one. Quotes count, since
    // they are removed only after the copy.
    if (length >= kKeyValueBufferSize) {
        // A cut value would name another file or setting: treat it as missing.
        printf("WARNING: value of %s is longer than %zu characters and is ignored\n", key,
               kKeyValueBufferSize - 1);
        return nullptr;
    }
    memcpy(buffer, begin, length);
    buffer[length] = 0;
    // A value of nothing but quotes comes back as an empty string, not null.
    if (unquoted) RemoveQuotes(buffer);
    return buffer;
}

} // namespace

const char* FindNoCase(const char* text, const char* search) {
    if (!*text || !*search) return nullptr;
    size_t textLength = strlen(text), searchLength = strlen(search);
    if (searchLength > textLength) return nullptr;
    for (size_t i = 0; i + searchLength <= textLength; ++i) {
        if (MatchesAt(text + i, search, searchLength)) return text + i;
    }
    return nullptr;
}

const char* FindLastNoCase(const char* text, const char* search) {
    if (!*text || !*search) return nullptr;
    size_t textLength = strlen(text), searchLength = strlen(search);
    if (searchLength > textLength) return nullptr;
    // The test comes before the decrement, so the unsigned i reaches 0 without wrapping: 5
    // characters searched for 2 start with i = 4 and try 3, 2, 1 and 0.
    for (size_t i = textLength - searchLength + 1; i-- > 0;) {
        if (MatchesAt(text + i, search, searchLength)) return text + i;
    }
    return nullptr;
}

const char* EndsWithNoCase(const char* text, const char* suffix) {
    size_t textLength = strlen(text), suffixLength = strlen(suffix);
    if (suffixLength == 0 || suffixLength > textLength) return nullptr;
    const char* at = text + textLength - suffixLength;
    return MatchesAt(at, suffix, suffixLength) ? at : nullptr;
}

bool EqualsNoCase(const char* a, const char* b) {
    if (!a || !b) return a == b;
    const size_t length = strlen(a);
    return strlen(b) == length && MatchesAt(a, b, length);
}

void ToLowerFolded(char* text) {
    if (!text) return;
    for (; *text; ++text)
        *text = static_cast<char>(FoldChar(static_cast<unsigned char>(*text)));
}

char* ConcatStrings(const char* first, ...) {
    if (!first) return nullptr;
    size_t total = 0;
    va_list args;
    va_start(args, first);
    for (const char* s = first; s; s = va_arg(args, const char*))
        total += strlen(s);
    va_end(args);
    if (total == 0) return nullptr;
    char* block = static_cast<char*>(malloc(total + 2));
    if (!block) return nullptr;
    char* out = block;
    // The first pass used up the argument list to measure the total, so the copy has to start it
    // again.
    va_start(args, first);
    for (const char* s = first; s; s = va_arg(args, const char*)) {
        size_t n = strlen(s);
        memcpy(out, s, n);
        out += n;
    }
    va_end(args);
    *out = 0;
    return block;
}

void SpacesToUnderscores(char* text) {
    for (; *text; ++text) {
        if (*text == ' ') *text = '_';
    }
}

void ToIdentifier(char* text) {
    for (; *text; ++text) {
        if (!IsAsciiLetter(*text) && !IsDigit(*text)) *text = '_';
    }
}

void ToXmlName(char* text) {
    for (size_t i = 0; text[i]; ++i) {
        char c = text[i];
        bool keep = IsAsciiLetter(c) || c == '_' || c == ':';
        // Digits, '-' and '.' may not begin the name: "1a-2" becomes "_a-2".
        if (i > 0) keep = keep || c == '-' || c == '.' || IsDigit(c);
        if (!keep) text[i] = '_';
    }
}

void RemoveQuotes(char* text) {
    RemoveIf(text, [](char c) { return c == '"'; });
}

void RemoveBlanksAndQuotes(char* text) {
    RemoveIf(text, IsBlankOrQuote);
}

void TrimSpaces(char* text) {
    if (strlen(text) < 2) return;
    TrimChar(text, ' ');
}

void TrimSpacesThenQuotes(char* text) {
    if (strlen(text) <= 1) return;
    TrimChar(text, ' ');
    // Measured again because the first trim may have left a single character: a lone quote stays.
    if (strlen(text) >= 2) TrimChar(text, '"');
}

void TrimQuotesAndSpace(char* text) {
    size_t length = strlen(text);
    if (length < 2) return;
    size_t begin = 0;
    while (begin < length && IsBlankOrQuote(text[begin]))
        ++begin;
    while (length > begin && IsBlankOrQuote(text[length - 1]))
        --length;
    memmove(text, text + begin, length - begin);
    text[length - begin] = 0;
}

const char* FindFirstDigit(const char* text) {
    for (; *text; ++text) {
        if (IsDigit(*text)) return text;
    }
    return nullptr;
}

const char* FindDigitRunStart(const char* position, const char* start) {
    const char* p = position;
    while (p >= start && !IsDigit(*p)) {
        // Tested before the step back, so the step cannot move p below start. With "ab12c" and
        // position at the c, p goes to the 2 here and to the 1 in the loop below.
        if (p == start) return nullptr;
        --p;
    }
    if (p < start) return nullptr;
    while (p > start && IsDigit(p[-1]))
        --p;
    return p;
}

bool IsAllDigits(const char* begin, const char* end) {
    if (begin >= end) return false;
    for (const char* p = begin; p < end; ++p) {
        if (!IsDigit(*p)) return false;
    }
    return true;
}

const char* FindFirstOf3(const char* begin, const char* end, char a, char b, char c) {
    for (const char* p = begin; p < end; ++p) {
        if (*p == 0 || *p == a || *p == b || *p == c) return p;
    }
    return end;
}

const char* FindKeyValue(const char* key, const char* text, const char* end) {
    return KeyValue(key, text, end, false);
}

const char* FindKeyValueUnquoted(const char* key, const char* text, const char* end) {
    return KeyValue(key, text, end, true);
}
