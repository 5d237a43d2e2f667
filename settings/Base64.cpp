/*
 * Encodes bytes in groups of three as four characters of six bits each, and decodes by shifting
 * six bits at a time into an accumulator that gives up a byte whenever eight are ready.
 */
#include "settings/Base64.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int DigitValue(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

void AppendBase64(std::string& out, const uint8_t* bytes, size_t n, bool pad) {
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const uint32_t group = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        out += kAlphabet[group >> 18 & 63];
        out += kAlphabet[group >> 12 & 63];
        out += kAlphabet[group >> 6 & 63];
        out += kAlphabet[group & 63];
    }
    const size_t rest = n - i;
    if (rest == 0) return;
    uint32_t group = uint32_t(bytes[i]) << 16;
    if (rest == 2) group |= uint32_t(bytes[i + 1]) << 8;
    // Missing bytes count as zero bits: the single byte 0x4D gives the values 19 and 16, "TQ".
    out += kAlphabet[group >> 18 & 63];
    out += kAlphabet[group >> 12 & 63];
    if (rest == 2) out += kAlphabet[group >> 6 & 63];
    if (pad) out.append(rest == 1 ? "==" : "=");
}

std::string DecodeBase64(const char* text, size_t limit) {
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (const char* at = text; *at && out.size() < limit; ++at) {
        const int value = DigitValue(*at);
        if (value < 0) break;
        bits = bits << 6 | uint32_t(value);
        count += 6;
        // Over four characters count reaches 6, 12, 10 and 8, so the last three each yield a byte.
        // Used bits stay in bits and are masked off.
        if (count >= 8) {
            count -= 8;
            out += char(bits >> count & 0xFF);
        }
    }
    return out;
}
