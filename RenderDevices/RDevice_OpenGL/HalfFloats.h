#pragma once
// 16-bit integer samples (0..65535 standing for 0..1) as IEEE half floats, the way a half-float
// texture stores them: the sample times the single-precision 1 / 65535, rounded to the nearest
// half (ties to even, small values to half denormals). Uploads of 16-bit integer frames into
// half-float textures are converted here, so that the driver's upload is a plain copy.
#include <cstddef>
#include <cstdint>

uint16_t UnitShortToHalf(uint16_t value);
// count samples; from and to may be the same memory. Uses the CPU's half conversion when it has
// one, with the same results as UnitShortToHalf.
void UnitShortsToHalves(const uint16_t* from, uint16_t* to, size_t count);
