#pragma once
// Waiting for an event in a test: for what another thread or process makes true, where the test
// cannot be told directly. A test never sleeps a fixed time instead.
#include "script/testing/Sanitizers.h"

#include <algorithm>
#include <chrono>
#include <thread>

// The sanitizer builds run several times slower (the children a test starts as well), so the
// limits stretch with them: a limit only bounds the wait for an event that is due to come.
inline const int kWaitLimitScale = UnderSanitizer() ? 4 : 1;

// Asks predicate until it answers true or limit (times kWaitLimitScale) has passed, and returns
// its last answer. The first looks come quickly (most events are near), later ones every 20 ms,
// so that a slow event costs the other tests running alongside little.
template <class Predicate>
bool WaitFor(Predicate&& predicate, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + limit * kWaitLimitScale;
    std::chrono::microseconds pause(100);
    while (!predicate()) {
        const Clock::time_point now = Clock::now();
        if (now >= end) return predicate();
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, end - now));
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
    }
    return true;
}
