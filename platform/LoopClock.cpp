#include "platform/LoopClock.h"

#include <chrono>

double LoopClock::Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

namespace {
LoopClock s_Monotonic;
LoopClock* s_Clock = &s_Monotonic;
} // namespace

LoopClock& TheLoopClock() {
    return *s_Clock;
}

void SetLoopClock(LoopClock* clock) {
    s_Clock = clock ? clock : &s_Monotonic;
}
