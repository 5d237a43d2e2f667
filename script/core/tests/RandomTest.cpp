/*
 * Checks the random generators at three levels: the Mersenne Twister's raw draws, the scaling of
 * draws to floating point, and the slot that holds one generator per thread. The scaling test
 * replaces the twister with replayed draws, so its expected values follow from known bits.
 */
#include "script/core/Random.h"

#include <gtest/gtest.h>
#include <thread>

namespace {
// A generator that replays fixed draws, to check the floating-point scaling exactly.
class FixedDraws : public Random {
public:
    explicit FixedDraws(uint32_t a, uint32_t b = 0) : m_Draws{a, b} {}
    void Seed(uint32_t) override {}
    uint32_t Rand_uint32() override { return m_Draws[m_Next++ % 2]; }

private:
    uint32_t m_Draws[2];
    int m_Next = 0;
};
} // namespace

TEST(MersenneTwister, ReferenceSequence) {
    // The reference MT19937 output for the default seed 5489, and the 10000th draw.
    MersenneTwister mt;
    mt.Seed(5489);
    const uint32_t first[] = {3499211612u, 581869302u, 3890346734u, 3586334585u, 545404204u};
    for (uint32_t expected : first)
        EXPECT_EQ(mt.Rand_uint32(), expected);
    MersenneTwister again;
    again.Seed(5489);
    uint32_t last = 0;
    for (int i = 0; i < 10000; ++i)
        last = again.Rand_uint32();
    EXPECT_EQ(last, 4123659995u);
}

TEST(MersenneTwister, UnseededDrawsAreZeroAndCopiesContinueAlike) {
    MersenneTwister mt;
    // 700 draws go past the 624-word state, so the regenerated block must be zero too.
    for (int i = 0; i < 700; ++i)
        ASSERT_EQ(mt.Rand_uint32(), 0u);

    MersenneTwister a;
    a.Seed(42);
    a.Rand_uint32();
    // Copied after one draw, so the position within the state has to carry over as well.
    MersenneTwister b = a;
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(a.Rand_uint32(), b.Rand_uint32());
}

TEST(Random, FloatScaling) {
    // The double takes 28 bits per draw: 0x80000000 gives 134217728 from its top 28 bits, divided
    // by 2^28 - 1.
    struct {
        uint32_t a, b;
        double f64;
        float f32;
    } cases[] = {
        {0u, 0u, 0.0, 0.0f},
        {0xFFFFFFFFu, 0xFFFFFFFFu, (268435455.0 + 268435455.0 / 268435456.0) / 268435455.0, 1.0f},
        {0x80000000u, 0u, 134217728.0 / 268435455.0, static_cast<float>(2147483648.0 / 4294967295.0)},
    };
    for (const auto& c : cases) {
        // Separate generators, since a draw taken for the float would shift the pair used for the
        // double.
        FixedDraws f32(c.a), f64(c.a, c.b);
        EXPECT_EQ(f32.Rand_float32(), c.f32);
        EXPECT_DOUBLE_EQ(f64.Rand_float64(), c.f64);
    }
    FixedDraws ones(0xFFFFFFFFu, 0xFFFFFFFFu);
    // All ones gives 1 + 1/2^28, so callers cannot rely on an upper bound of 1.0.
    EXPECT_GT(ones.Rand_float64(), 1.0);
}

TEST(Random, ThreadSlot) {
    std::thread([] { EXPECT_EQ(Random::GetThreadRNG(), nullptr); }).join();
    MersenneTwister mine;
    Random::SetThreadRNG(&mine);
    EXPECT_EQ(Random::GetThreadRNG(), &mine);
    EXPECT_NE(Random::RNGTLSIndex, -1);
    std::thread([] { EXPECT_EQ(Random::GetThreadRNG(), nullptr); }).join();
    // The slot holds a bare pointer, so it is cleared before mine is destroyed.
    Random::SetThreadRNG(nullptr);
}
