/*
 * Turns 16-bit samples into half floats, with 0 to 65535 becoming 0.0 to 1.0. UnitShortsToHalves
 * hands whole groups of eight to ConvertWide when the processor allows it, then finishes the rest
 * one by one through FloatToHalf. Both paths use the same scale and round ties to even.
 */
#include "RenderDevices/RDevice_OpenGL/HalfFloats.h"

#include <cpuid.h>
#include <immintrin.h>

#include <cstring>

namespace {

constexpr float kUnitShort = 1.0f / 65535.0f;

// Nearest half of a finite float of at most 65504 in magnitude (ties to even).
uint16_t FloatToHalf(float f) {
    uint32_t x;
    std::memcpy(&x, &f, 4);
    const uint32_t sign = (x >> 16) & 0x8000u;
    x &= 0x7fffffffu;
    const uint32_t exponent = x >> 23;
    if (exponent < 113) {
        // Below 2^-14: a half denormal, counted in units of 2^-24.
        if (exponent < 102) return uint16_t(sign);
        const uint32_t mantissa = (x & 0x7fffffu) | 0x800000u;
        // Sample 1 has exponent 111, so shift is 15 and q becomes 256, which is 2^-16 in units of
        // 2^-24.
        const uint32_t shift = 126 - exponent; // 14 to 24
        uint32_t q = mantissa >> shift;
        const uint32_t rest = mantissa & ((1u << shift) - 1), tie = 1u << (shift - 1);
        if (rest > tie || (rest == tie && (q & 1))) ++q;
        return uint16_t(sign | q);
    }
    // Rebases the exponent from bias 127 to 15: 1.0f is 0x3f800000 and becomes 0x3c00.
    uint32_t h = (x >> 13) - (112u << 10);
    const uint32_t rest = x & 0x1fffu;
    if (rest > 0x1000u || (rest == 0x1000u && (h & 1))) ++h; // a carry moves into the exponent
    return uint16_t(sign | h);
}

// Compiled for these instructions whatever the build flags, so it may run only after
// HasWideConversion returned true.
__attribute__((target("sse4.1,avx,f16c"))) void ConvertWide(const uint16_t* from, uint16_t* to, size_t count,
                                                            size_t* done) {
    const __m256 scale = _mm256_set1_ps(kUnitShort);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        const __m128i low = _mm_cvtepu16_epi32(samples);
        const __m128i high = _mm_cvtepu16_epi32(_mm_srli_si128(samples, 8));
        const __m256 values = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_set_m128i(high, low)), scale);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                         _mm256_cvtps_ph(values, _MM_FROUND_TO_NEAREST_INT));
    }
    *done = i;
}

// AVX with the operating system saving its registers, and the half conversion instructions.
bool HasWideConversion() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    // OSXSAVE must be present before xgetbv may be executed.
    if (!(c & bit_SSE4_1) || !(c & bit_AVX) || !(c & bit_F16C) || !(c & bit_OSXSAVE)) return false;
    uint32_t low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    // Bits 1 and 2 are the SSE and AVX register states; both must be enabled.
    return (low & 6) == 6;
}

} // namespace

uint16_t UnitShortToHalf(uint16_t value) {
    return FloatToHalf(float(value) * kUnitShort);
}

void UnitShortsToHalves(const uint16_t* from, uint16_t* to, size_t count) {
    if (!from || !to) return;
    static const bool wide = HasWideConversion();
    size_t i = 0;
    // For 19 samples i comes back as 16, leaving three for the loop.
    if (wide) ConvertWide(from, to, count, &i);
    for (; i < count; ++i)
        to[i] = UnitShortToHalf(from[i]);
}
