#pragma once
// Mutants of small valid files for the format decoders' tests: flipped bits, bytes set to 0,
// 0xFF or a random value, 16- and 32-bit fields set to 0, 1, -1, 0x7FFFFFFF or the block size,
// truncations, repeated slices and appended bytes. Deterministic for a seed; PALLEX_MUTATION_SEED
// picks another.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

inline uint32_t MutationSeed() {
    const char* text = std::getenv("PALLEX_MUTATION_SEED");
    return text ? uint32_t(std::strtoul(text, nullptr, 10)) : 20261214u;
}

// One mutation of the kinds a damaged or crafted file shows.
inline void Mutate(std::vector<uint8_t>& f, std::mt19937& rng) {
    auto pick = [&](size_t n) { return n ? size_t(rng() % n) : 0; };
    const uint32_t fieldValues[] = {0, 1, 0xFFFFFFFFu, 0x7FFFFFFFu, uint32_t(f.size())};
    switch (rng() % 7) {
    case 0:
        if (!f.empty()) f[pick(f.size())] ^= uint8_t(1u << (rng() % 8));
        break;
    case 1:
        if (!f.empty()) f[pick(f.size())] = uint8_t((rng() % 3 == 0) ? 0 : (rng() % 2) ? 0xFF : rng());
        break;
    case 2:
    case 3: {
        // Header fields sit on 2- and 4-byte boundaries: aim at the first 2 KB mostly.
        const size_t width = (rng() % 2) ? 4 : 2;
        const size_t at = pick(std::min<size_t>(f.size(), 2048) / width) * width;
        const uint32_t v = fieldValues[rng() % 5];
        for (size_t i = 0; i < width && at + i < f.size(); ++i)
            f[at + i] = uint8_t(v >> (8 * i));
        break;
    }
    case 4:
        f.resize(pick(f.size() + 1));
        break;
    case 5: {
        if (f.size() < 8) break;
        const size_t from = pick(f.size()), n = pick(std::min<size_t>(f.size() - from, 256));
        std::vector<uint8_t> slice(f.begin() + from, f.begin() + from + n);
        f.insert(f.begin() + pick(f.size()), slice.begin(), slice.end());
        break;
    }
    default:
        f.resize(f.size() + pick(64), uint8_t(rng()));
        break;
    }
}

// One to three mutations of a copy of `original`.
inline std::vector<uint8_t> MakeCodecMutant(const std::vector<uint8_t>& original, std::mt19937& rng) {
    std::vector<uint8_t> f = original;
    for (int n = 1 + int(rng() % 3); n > 0; --n)
        Mutate(f, rng);
    return f;
}
