/*
 * Parses a frame-sequence pattern into pieces and builds single file names from them. The
 * constructor copies the text, finds the marker, and leaves the prefix end and suffix as pointers
 * into that copy, so they are valid only as long as the object. GetFileName picks a frame from the
 * parsed ranges and joins prefix, padded number and suffix. A pattern without a marker leaves the
 * prefix end null, and its own text is then the name for every index.
 */
#include "RenderDevices/LowLevel2/FramePattern.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool IsListChar(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == ',';
}

// A number as the C runtime's decimal conversion reads it (an empty or non-numeric text is 0),
// kept within 32 bits.
int32_t ReadNumber(const char* begin, const char* end) {
    std::string part(begin, end);
    long long value = strtoll(part.c_str(), nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

} // namespace

FramePattern::FramePattern(const char* pattern) {
    text = strdup(pattern ? pattern : "");
    char* marker = strchr(text, '#');
    if (!marker) marker = strchr(text, '@');
    if (!marker) return;

    // The list is whatever digits, dashes and commas touch the marker, so digits meant as part of
    // the name count too: "shot12#" is frame 12 with the prefix "shot".
    char* listStart = marker;
    while (listStart > text && IsListChar(listStart[-1]))
        --listStart;
    prefixEnd = listStart;

    if (*marker == '#') {
        width = 4;
        suffix = marker + 1;
    } else {
        const char* p = marker;
        while (*p == '@')
            ++p;
        width = static_cast<int32_t>(p - marker);
        suffix = p;
    }

    // A bare '#' covers frames 0 to INT32_MAX. A bare '@' run goes on to the loop, where the empty
    // token reads as 0 and gives the single frame 0.
    if (listStart == marker && *marker == '#') {
        ranges.push_back({0, INT32_MAX});
        frameCount = int64_t(INT32_MAX) + 1;
        return;
    }

    const char* token = listStart;
    for (;;) {
        const char* end = token;
        while (*end && *end != ',' && *end != '#' && *end != '@')
            ++end;
        FrameRange range;
        const char* dash = static_cast<const char*>(memchr(token, '-', end - token));
        if (dash) {
            range.first = ReadNumber(token, dash);
            range.last = ReadNumber(dash + 1, end);
        } else {
            range.first = range.last = ReadNumber(token, end);
        }
        ranges.push_back(range);
        frameCount += int64_t(range.last) - range.first + 1;
        // A comma continues the list only when a digit follows it.
        if (*end != ',' || !(end[1] >= '0' && end[1] <= '9')) break;
        token = end + 1;
    }
}

FramePattern::~FramePattern() {
    free(text);
}

char* FramePattern::GetFileName(uint32_t n) const {
    if (!prefixEnd) return strdup(text);

    int64_t frame = 0;
    bool found = false;
    int64_t before = 0;
    for (const FrameRange& range : ranges) {
        int64_t length = int64_t(range.last) - range.first + 1;
        // For "1-10,15" and n = 10, the first range covers indexes 0 to 9, so before becomes 10
        // and the second range gives 15 + (10 - 10) = 15.
        if (uint64_t(n) < uint64_t(before + length)) {
            frame = range.first + (int64_t(n) - before);
            found = true;
            break;
        }
        before += length;
    }
    if (!found && !ranges.empty()) frame = ranges.back().last;

    char digits[32];
    int digitCount =
        snprintf(digits, sizeof digits, "%lld", static_cast<long long>(frame < 0 ? -frame : frame));
    // The width is a minimum: at width 4, frame 15 gets two zeros, while 12345 is written in full.
    int zeros = width > digitCount ? width - digitCount : 0;

    std::string name(static_cast<const char*>(text), prefixEnd);
    if (frame < 0) name += '-';
    name.append(zeros, '0');
    name += digits;
    name += suffix;
    return strdup(name.c_str());
}
