/*
 * Turns memory map text into mapping records, finds the module around an address, and renders that
 * address and a processor label as text. ParseMapsLine reads one line through local helpers that
 * pass a cursor along, and FindCrashModule runs it over the same text twice: once to pick a path,
 * once to measure its extent. FormatAddressText then takes the CrashModule and tells found from
 * not found by its all-ones offset, so the search must come first.
 */
#include "script/crash/CrashModule.h"

#include <cstring>

namespace {

// Stops at the first character that is no hex digit and changes *at and *value only on success:
// "1f-" gives 31 and leaves *at on the dash.
bool CrashModuleHex(const char* text, size_t end, size_t* at, uint64_t* value) {
    size_t i = *at;
    uint64_t result = 0;
    int digits = 0;
    for (; i < end; ++i, ++digits) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        // A seventeenth digit would push the first one out of the 64 bits; leading zeros count
        // too.
        if (digits >= 16) return false;
        result = result << 4 | uint64_t(digit);
    }
    if (digits == 0) return false;
    *at = i;
    *value = result;
    return true;
}

void CrashModuleSkipBlanks(const char* text, size_t end, size_t* at) {
    while (*at < end && (text[*at] == ' ' || text[*at] == '\t'))
        ++*at;
}

// Skips one field of non-blank characters; false when there is none.
bool CrashModuleSkipField(const char* text, size_t end, size_t* at) {
    CrashModuleSkipBlanks(text, end, at);
    const size_t from = *at;
    while (*at < end && text[*at] != ' ' && text[*at] != '\t')
        ++*at;
    return *at > from;
}

} // namespace

bool ParseMapsLine(const char* text, size_t length, size_t* at, MapsEntry* entry) {
    if (!text || *at >= length) return false;
    size_t lineEnd = *at;
    while (lineEnd < length && text[lineEnd] != '\n')
        ++lineEnd;
    // i takes over the line start because *at moves past the line at once. Each later failure thus
    // still advances, and the loops in FindCrashModule cannot hang on a bad line.
    size_t i = *at;
    *at = lineEnd < length ? lineEnd + 1 : length;
    MapsEntry parsed;
    if (!CrashModuleHex(text, lineEnd, &i, &parsed.start) || i >= lineEnd || text[i++] != '-') return false;
    if (!CrashModuleHex(text, lineEnd, &i, &parsed.end) || parsed.end < parsed.start) return false;
    CrashModuleSkipBlanks(text, lineEnd, &i);
    // Four permission characters must fit in the line; the fourth is stepped over unread.
    if (i + 4 > lineEnd) return false;
    parsed.readable = text[i] == 'r';
    parsed.writable = text[i + 1] == 'w';
    parsed.executable = text[i + 2] == 'x';
    i += 4;
    CrashModuleSkipBlanks(text, lineEnd, &i);
    if (!CrashModuleHex(text, lineEnd, &i, &parsed.offset)) return false;
    // Device and inode must be present, but the path after them may be missing, which gives
    // pathLength 0.
    if (!CrashModuleSkipField(text, lineEnd, &i) || !CrashModuleSkipField(text, lineEnd, &i)) return false;
    CrashModuleSkipBlanks(text, lineEnd, &i);
    parsed.path = text + i;
    parsed.pathLength = lineEnd - i;
    *entry = parsed;
    return true;
}

bool FindCrashModule(const char* maps, size_t length, uint64_t address, CrashModule* module) {
    module->name[0] = 0;
    module->base = 0;
    module->offset = ~0ull;
    // The mapping that holds the address names the module; then every mapping of that path
    // gives its extent.
    const char* path = nullptr;
    size_t pathLength = 0;
    MapsEntry entry;
    for (size_t at = 0; at < length;) {
        if (!ParseMapsLine(maps, length, &at, &entry)) continue;
        // The length is tested before path[0], as the path has no terminator. The slash rules out
        // names such as [stack].
        if (address >= entry.start && address < entry.end && entry.pathLength > 0 && entry.path[0] == '/') {
            path = entry.path;
            pathLength = entry.pathLength;
            break;
        }
    }
    // A path of 4096 bytes or more leaves no room for the terminator.
    if (!path || pathLength >= sizeof module->name) return false;
    // Gaps between mappings count as inside: with 0x1000-0x2000 and 0x3000-0x5000 of one path,
    // address 0x3010 gives base 0x1000 and offset 0x2010.
    uint64_t base = ~0ull, end = 0;
    for (size_t at = 0; at < length;) {
        if (!ParseMapsLine(maps, length, &at, &entry)) continue;
        if (entry.pathLength != pathLength || memcmp(entry.path, path, pathLength) != 0) continue;
        if (entry.start < base) base = entry.start;
        if (entry.end > end) end = entry.end;
    }
    if (!(address > base && address < end)) return false;
    memcpy(module->name, path, pathLength);
    module->name[pathLength] = 0;
    module->base = base;
    module->offset = address - base;
    return true;
}

void FormatAddressText(const CrashModule& module, uint64_t address, char* out) {
    static const char kLower[] = "0123456789abcdef";
    static const char kUpper[] = "0123456789ABCDEF";
    out[0] = '0';
    out[1] = 'x';
    size_t at = 2;
    if (module.offset != ~0ull) {
        char digits[16];
        int count = 0;
        uint64_t value = module.offset;
        // Digits come out lowest first and are written back in reverse; do-while lets an offset of
        // 0 still give one digit.
        do {
            digits[count++] = kLower[value & 15];
            value >>= 4;
        } while (value);
        while (count)
            out[at++] = digits[--count];
    } else {
        for (int shift = 60; shift >= 0; shift -= 4)
            out[at++] = kUpper[address >> shift & 15];
    }
    out[at] = 0;
}

const char* ProcessorLabelFromElf(const void* bytes, size_t length) {
    const auto* header = static_cast<const unsigned char*>(bytes);
    // The machine number sits in bytes 18 and 19, hence at least 20 bytes.
    if (!header || length < 20 ||
        memcmp(header,
               "\x7f"
               "ELF",
               4) != 0)
        return nullptr;
    // EI_DATA: 2 is big-endian.
    const unsigned machine =
        header[5] == 2 ? unsigned(header[18]) << 8 | header[19] : unsigned(header[19]) << 8 | header[18];
    if (machine == 62) return "x64";
    if (machine == 50) return "ia64";
    return "x86";
}
