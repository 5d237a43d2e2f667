/*
 * Scales 32-bit draws to floating point, keeps one generator pointer per thread and implements the
 * Mersenne Twister. Seed marks the state as used up, so the first draw runs CreateState, which
 * then runs again after 624 draws.
 */
#include "script/core/Random.h"

#include <mutex>

int32_t Random::RNGTLSIndex = -1;

namespace {
thread_local Random* t_ThreadRNG = nullptr;
std::once_flag g_SlotOnce;
} // namespace

float Random::Rand_float32() {
    return static_cast<float>(static_cast<double>(Rand_uint32()) * (1.0 / 4294967295.0));
}

double Random::Rand_float64() {
    // Each half keeps 28 bits; lo / 2^28 is the fraction below hi, so the sum stays under 2^28.
    const uint32_t hi = Rand_uint32() >> 4;
    const uint32_t lo = Rand_uint32() >> 4;
    return (static_cast<double>(hi) + static_cast<double>(lo) * (1.0 / 268435456.0)) * (1.0 / 268435455.0);
}

void Random::SetThreadRNG(Random* rng) {
    // The slot is a thread_local; the index only records that it was allocated.
    std::call_once(g_SlotOnce, [] { RNGTLSIndex = 0; });
    t_ThreadRNG = rng;
}

Random* Random::GetThreadRNG() {
    return t_ThreadRNG;
}

MersenneTwister::MersenneTwister() : m_State{}, m_Index(0) {}

void MersenneTwister::Seed(uint32_t seed) {
    m_State[0] = seed;
    for (int i = 1; i < kStateWords; ++i)
        m_State[i] = 1812433253u * (m_State[i - 1] ^ (m_State[i - 1] >> 30)) + static_cast<uint32_t>(i);
    m_Index = kStateWords;
}

void MersenneTwister::CreateState() {
    constexpr uint32_t kUpper = 0x80000000u, kLower = 0x7fffffffu, kMatrix = 0x9908b0dfu;
    constexpr int kMiddle = 397;
    // Must run upward in place: from i = 227 on, (i + 397) % 624 reads words this pass has already
    // renewed.
    for (int i = 0; i < kStateWords; ++i) {
        const uint32_t y = (m_State[i] & kUpper) | (m_State[(i + 1) % kStateWords] & kLower);
        m_State[i] = m_State[(i + kMiddle) % kStateWords] ^ (y >> 1) ^ ((y & 1u) ? kMatrix : 0u);
    }
    m_Index = 0;
}

uint32_t MersenneTwister::Rand_uint32() {
    if (m_Index >= kStateWords) CreateState();
    uint32_t y = m_State[m_Index++];
    // Only the copy y is scrambled; CreateState needs the stored word unchanged.
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}
