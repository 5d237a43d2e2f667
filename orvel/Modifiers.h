#pragma once
// The modifier bits that orvel_Tool hands to the views' input handlers (GetModifiers).
#include <cstdint>

namespace orvel {

constexpr uint32_t kModShift = 1, kModCtrl = 2, kModAlt = 4;

} // namespace orvel
