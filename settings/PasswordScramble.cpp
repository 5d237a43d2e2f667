#include "settings/PasswordScramble.h"

#include "script/util/Utf8.h"
#include "settings/Base64.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr size_t kSaltBytes = 4;
constexpr size_t kPaddedLength = 26; // shorter passwords are filled up to this
constexpr size_t kMixedBytes = 32;   // the word mixing covers the first eight words
constexpr size_t kMaxDecodedBytes = 100;
constexpr uint32_t kForwardStart = 0x6A09E667u;
constexpr uint32_t kBackwardStart = 0xBB67AE85u;

uint32_t ReadWord(const std::vector<uint8_t>& block, size_t at) {
    return uint32_t(block[at]) | uint32_t(block[at + 1]) << 8 | uint32_t(block[at + 2]) << 16 |
           uint32_t(block[at + 3]) << 24;
}

void WriteWord(std::vector<uint8_t>& block, size_t at, uint32_t word) {
    for (int i = 0; i < 4; ++i)
        block[at + i] = uint8_t(word >> (8 * i));
}

uint32_t RotateLeft(uint32_t word, int bits) {
    return word << bits | word >> (32 - bits);
}

// Each step changes one word by a rotation of another, so running the steps backwards in the
// same form undoes them.
void MixWords(std::vector<uint8_t>& block, bool undo) {
    for (int step = 0; step < 8; ++step) {
        const int i = undo ? 7 - step : step;
        const uint32_t other = RotateLeft(ReadWord(block, size_t((i + 3) & 7) * 4), 5 + i);
        WriteWord(block, size_t(i) * 4, ReadWord(block, size_t(i) * 4) ^ other);
    }
}

// The salt and filler generator: a generator object of the scramble's own, seeded from the clock
// and a call counter, so that two scrambles within one clock tick still differ and nothing else
// in the process shares its sequence.
class ScrambleRandom {
public:
    ScrambleRandom() {
        static std::atomic<uint64_t> calls{0};
        const uint64_t ticks = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
        std::seed_seq seed{uint32_t(ticks), uint32_t(ticks >> 32), uint32_t(calls.fetch_add(1))};
        m_Generator.seed(seed);
    }
    uint8_t Byte() { return uint8_t(std::uniform_int_distribution<int>(0, 254)(m_Generator)); }

private:
    std::mt19937 m_Generator;
};

} // namespace

std::string ScramblePassword(const char* password) {
    if (!password) password = "";
    // Cut to the longest length kept, at a character boundary.
    size_t length = 0;
    while (password[length]) {
        const size_t next = size_t(NextUtf8Char(password + length) - password);
        if (next > kMaxPasswordLength) break;
        length = next;
    }

    ScrambleRandom random;
    std::vector<uint8_t> block;
    for (size_t i = 0; i < kSaltBytes; ++i)
        block.push_back(random.Byte());
    block.push_back(uint8_t(length));
    block.insert(block.end(), password, password + length);
    for (size_t i = length; i < kPaddedLength; ++i)
        block.push_back(random.Byte());
    uint8_t check = 0;
    for (uint8_t byte : block)
        check = uint8_t(check + byte);
    block.push_back(check);
    const size_t checkAt = block.size() - 1;

    MixWords(block, false);

    // Forward chain over overlapping windows; the last window's old value closes it.
    uint32_t carry = kForwardStart;
    for (size_t at = 0; at + 3 <= checkAt; ++at) {
        const uint32_t window = ReadWord(block, at);
        WriteWord(block, at, window ^ carry);
        carry = window;
    }
    block.resize(block.size() + 4);
    WriteWord(block, checkAt + 1, carry);

    // Backward chain, from the forward carry down to the start.
    carry = kBackwardStart;
    for (size_t at = checkAt + 1;; --at) {
        const uint32_t window = ReadWord(block, at);
        WriteWord(block, at, window ^ carry);
        carry = window;
        if (at == 0) break;
    }
    block.resize(block.size() + 4);
    WriteWord(block, checkAt + 5, carry);

    std::string stored;
    AppendBase64(stored, block.data(), block.size(), false);
    return stored;
}

bool UnscramblePassword(const char* stored, std::string& password) {
    if (!stored) return false;
    const std::string decoded = DecodeBase64(stored, kMaxDecodedBytes);
    std::vector<uint8_t> block(decoded.begin(), decoded.end());
    const size_t n = block.size();
    // The smallest block a scramble writes: salt, length, padded password, check, two carries.
    if (n < kSaltBytes + 1 + kPaddedLength + 1 + 8) return false;
    const size_t checkAt = n - 9;

    // Undo the backward chain: its carry is the first window's old value.
    uint32_t carry = ReadWord(block, n - 4);
    for (size_t at = 0; at <= checkAt + 1; ++at) {
        const uint32_t scrambled = ReadWord(block, at);
        WriteWord(block, at, carry);
        carry = scrambled ^ carry;
    }
    if (carry != kBackwardStart) return false;
    // Undo the forward chain the same way from its end.
    carry = ReadWord(block, checkAt + 1);
    for (size_t at = checkAt - 3;; --at) {
        const uint32_t scrambled = ReadWord(block, at);
        WriteWord(block, at, carry);
        carry = scrambled ^ carry;
        if (at == 0) break;
    }
    if (carry != kForwardStart) return false;
    MixWords(block, true);

    uint8_t check = 0;
    for (size_t i = 0; i < checkAt; ++i)
        check = uint8_t(check + block[i]);
    const size_t length = block[kSaltBytes];
    if (check != block[checkAt] || length > n - 12) return false;
    const char* text = reinterpret_cast<const char*>(block.data()) + kSaltBytes + 1;
    password.assign(text, strnlen(text, length));
    return true;
}

std::string PasswordFromStored(const char* stored) {
    if (!stored) return std::string();
    if (strlen(stored) <= kMaxPlainStoredPassword) return stored;
    std::string password;
    UnscramblePassword(stored, password);
    return password;
}
