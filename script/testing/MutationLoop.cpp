/*
 * Feeds damaged copies of sample inputs to a check and leaves a line from which a failing one can
 * be made again. RunMutationLoop gets each mutant from MakeMutant and notes its identity in a
 * static buffer before the check runs; the sanitizer's death callback prints that buffer if the
 * process dies. The random draws must keep their order and number, or recorded seeds and indices
 * lead to different mutants.
 */
#include "script/testing/MutationLoop.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <fcntl.h>
#include <unistd.h>

// Present in the sanitizer runtimes only.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

// Base 0 accepts decimal, 0x hex and leading-zero octal, so "010" gives 8; an empty variable
// counts as unset.
uint64_t EnvNumber(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    return std::strtoull(text, nullptr, 0);
}

// The mutant that runs now, for the sanitizer's death report.
char g_Current[256];
void ReportCurrent() {
    std::fprintf(stderr, "%s\n", g_Current);
}

// Indexed by the kind drawn in MakeMutant, so the order must match its switch; the last entry
// belongs to the default case.
const char* const kKinds[] = {"flip bit",     "byte 0",       "byte 0xFF", "random byte",
                              "16-bit field", "32-bit field", "truncate",  "repeat slice"};

} // namespace

MutationBytes MakeMutant(const MutationBytes& original, uint64_t seed, uint64_t index, std::string* what) {
    std::mt19937_64 random(seed * 0x9E3779B97F4A7C15ull + index);
    MutationBytes bytes = original;
    if (what) what->clear();
    int changes = 1 + static_cast<int>(random() % 3);
    for (int c = 0; c < changes && !bytes.empty(); ++c) {
        size_t size = bytes.size();
        // Half of the draws are confined to the first 64 bytes. The loop condition keeps size
        // above 0, so no remainder is taken by zero.
        size_t offset = (random() & 1) ? random() % std::min<size_t>(size, 64) : random() % size;
        int kind = static_cast<int>(random() % std::size(kKinds));
        switch (kind) {
        case 0:
            bytes[offset] ^= static_cast<uint8_t>(1u << (random() % 8));
            break;
        case 1:
            bytes[offset] = 0;
            break;
        case 2:
            bytes[offset] = 0xFF;
            break;
        case 3:
            bytes[offset] = static_cast<uint8_t>(random());
            break;
        case 4:
        case 5: {
            int width = kind == 4 ? 2 : 4;
            const uint64_t values[] = {0, 1, 0xFFFFFFFFull, 0x7FFFFFFF, size};
            uint64_t value = values[random() % std::size(values)];
            bool bigEndian = random() & 1;
            // A field that would pass the end is cut off there. Two bytes keep the value's low
            // half: size 300 (0x012C) is written 01 2C big endian, 2C 01 little endian.
            for (int i = 0; i < width && offset + i < size; ++i)
                bytes[offset + i] = static_cast<uint8_t>(value >> (8 * (bigEndian ? width - 1 - i : i)));
            break;
        }
        case 6:
            // Offset 0 leaves nothing, which ends the changes early, so a check must cope with an
            // empty mutant.
            bytes.resize(offset);
            break;
        default: {
            size_t length = 1 + random() % std::min<size_t>(size - offset, 256);
            size_t at = random() % (bytes.size() + 1);
            // Copied out first, because a vector cannot insert a range of its own elements; at may
            // equal the size, which appends.
            MutationBytes slice(bytes.begin() + offset, bytes.begin() + offset + length);
            bytes.insert(bytes.begin() + at, slice.begin(), slice.end());
            break;
        }
        }
        if (what)
            *what += std::string(what->empty() ? "" : ", ") + kKinds[kind] + " at " + std::to_string(offset);
    }
    return bytes;
}

bool WriteMutantFile(const std::string& path, const void* bytes, size_t size) {
    unlink(path.c_str());
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes, 1, size, file) == size;
    // fclose writes out what is still buffered and can fail too, so it runs and counts even after
    // a short write.
    return std::fclose(file) == 0 && written;
}

QuietStdout::QuietStdout() {
    // Text buffered earlier still belongs to the real output.
    std::fflush(stdout);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    // If this fails, m_Saved stays -1, output is not redirected and the destructor does nothing.
    m_Saved = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (m_Saved >= 0) dup2(null, STDOUT_FILENO);
    close(null);
}

QuietStdout::~QuietStdout() {
    if (m_Saved < 0) return;
    // Flushed before the switch back, or buffered text would appear on the restored output.
    std::fflush(stdout);
    dup2(m_Saved, STDOUT_FILENO);
    close(m_Saved);
}

uint64_t RunMutationLoop(const MutationLoopOptions& options, const std::vector<MutationBytes>& fixtures,
                         const std::function<void(const MutationBytes& mutant)>& check) {
    uint64_t seed = EnvNumber("PALLEX_MUTATION_SEED", options.seed);
    uint64_t count = EnvNumber("PALLEX_MUTATION_COUNT", options.count);
    const char* only = std::getenv("PALLEX_MUTATION_INDEX");
    uint64_t onlyIndex = only && *only ? std::strtoull(only, nullptr, 0) : UINT64_MAX;
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(ReportCurrent);
    uint64_t run = 0;
    for (size_t f = 0; f < fixtures.size(); ++f) {
        for (uint64_t i = 0; i < count; ++i) {
            // Skips and the single index apply to each fixture alike; an index not below count
            // runs nothing.
            if (options.skip.count(i) || (onlyIndex != UINT64_MAX && i != onlyIndex)) continue;
            std::string what;
            // The fixture number goes into the top 16 bits: seed 1 with fixture 2 passes
            // 0x0002000000000001, while fixture 0 passes the seed unchanged.
            MutationBytes mutant = MakeMutant(fixtures[f], seed ^ (static_cast<uint64_t>(f) << 48), i, &what);
            std::snprintf(
                g_Current, sizeof g_Current,
                "%s: seed %llu (PALLEX_MUTATION_SEED), fixture %zu, mutant %llu (PALLEX_MUTATION_INDEX)",
                options.name, (unsigned long long)seed, f, (unsigned long long)i);
            {
                SCOPED_TRACE(std::string(g_Current) + ": " + what);
                check(mutant);
            }
            ++run;
            // This also sees failures from before the loop, which then stops after one mutant.
            if (testing::Test::HasFailure()) {
                std::fprintf(stderr, "FAILED %s: %s\n", g_Current, what.c_str());
                return run;
            }
        }
    }
    // Keeps a later crash from being blamed on the last mutant.
    std::snprintf(g_Current, sizeof g_Current, "%s: finished", options.name);
    return run;
}
