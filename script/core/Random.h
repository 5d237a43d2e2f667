#pragma once
// Random numbers: the abstract generator `Random` with scaling to floating point, the Mersenne
// Twister (MT19937) and a per-thread slot for a thread's own generator. A generator has no lock:
// one generator belongs to one thread at a time.
#include "script/ScriptApi.h"

#include <cstdint>

class ORVEL_API Random {
public:
    Random() = default;
    Random(const Random&) = default;
    Random& operator=(const Random&) = default;
    virtual ~Random() {}

    virtual void Seed(uint32_t seed) = 0;
    virtual uint32_t Rand_uint32() = 0;

    // From 0 to 1, both included.
    float Rand_float32();
    // From 0 up to about 1 + 2^-28 (two 28-bit halves).
    double Rand_float64();

    // The calling thread's generator; the caller keeps ownership. Null until the thread stores one.
    static void SetThreadRNG(Random* rng);
    static Random* GetThreadRNG();

    // -1 until the first SetThreadRNG of any thread.
    static int32_t RNGTLSIndex;
};

class ORVEL_API MersenneTwister : public Random {
public:
    // Unseeded: all state words 0, and the zero state regenerates to itself, so every draw is 0.
    MersenneTwister();
    MersenneTwister(const MersenneTwister&) = default;
    MersenneTwister& operator=(const MersenneTwister&) = default;

    void Seed(uint32_t seed) override;
    uint32_t Rand_uint32() override;

protected:
    void CreateState();

private:
    static constexpr int kStateWords = 624;
    uint32_t m_State[kStateWords];
    uint32_t m_Index;
};
