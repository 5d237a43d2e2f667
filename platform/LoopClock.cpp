/*
 * Steady-clock time and real sleeping, reached through a pointer that can be switched to another
 * clock.
 */
#include "platform/LoopClock.h"

#include <chrono>
#include <thread>

double LoopClock::Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void LoopClock::Sleep(double seconds) {
    // Zero, negative and NaN waits return at once.
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

namespace {
LoopClock s_Monotonic;
LoopClock* s_Clock = &s_Monotonic;
} // namespace

LoopClock& TheLoopClock() {
    return *s_Clock;
}

void SetLoopClock(LoopClock* clock) {
    // Only the pointer is kept, so an installed clock must outlive its use here.
    s_Clock = clock ? clock : &s_Monotonic;
}
