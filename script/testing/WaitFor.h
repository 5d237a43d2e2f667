#pragma once
// Waiting for an event in a test: for what another thread or process makes true, where the test
// cannot be told directly. A test never sleeps a fixed time instead.
#include "script/testing/Sanitizers.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <thread>

// The one factor by which every limit of a test's waits is stretched: $PALLEX_TEST_TIME_SCALE (a
// number of at least 1, for a busy machine: setup/test.sh sets it from the load; 1 when unset)
// times 4 in the sanitizer builds, which run several times slower (the children a test starts as
// well). A limit only bounds the wait for an event that is due to come, so a larger one costs
// nothing while the tests pass. Read once; another value is reported and counts as 1.
inline double TestTimeScale() {
    static const double scale = [] {
        double factor = 1;
        if (const char* text = std::getenv("PALLEX_TEST_TIME_SCALE"); text && *text) {
            char* end = nullptr;
            const double value = std::strtod(text, &end);
            if (end && *end == 0 && std::isfinite(value) && value >= 1 && value <= 1000)
                factor = value;
            else
                std::fprintf(stderr, "PALLEX_TEST_TIME_SCALE=%s is no number from 1 to 1000: 1 is used\n",
                             text);
        }
        return factor * (UnderSanitizer() ? 4 : 1);
    }();
    return scale;
}

// A wait's limit stretched by TestTimeScale, in the limit's own unit (rounded up).
template <class Rep, class Period>
std::chrono::duration<Rep, Period> ScaledLimit(std::chrono::duration<Rep, Period> limit) {
    return std::chrono::ceil<std::chrono::duration<Rep, Period>>(
        std::chrono::duration<double, Period>(limit) * TestTimeScale());
}

// The same for an interface that takes milliseconds as a number.
inline int64_t ScaledMilliseconds(std::chrono::milliseconds limit) {
    return ScaledLimit(limit).count();
}

// The end of a wait that a test runs itself (it has work to do between its looks): now plus the
// stretched limit.
inline std::chrono::steady_clock::time_point WaitEnd(std::chrono::milliseconds limit) {
    return std::chrono::steady_clock::now() + ScaledLimit(limit);
}

// TestTimeScale rounded up to a whole number, for older callers that multiply by it.
inline const int kWaitLimitScale = static_cast<int>(std::ceil(TestTimeScale()));

// Asks predicate until it answers true or limit (stretched by TestTimeScale) has passed, and
// returns its last answer; the caller's failure message names the condition that never came. The
// first looks come quickly (most events are near), later ones every 20 ms, so that a slow event
// costs the other tests running alongside little.
template <class Predicate>
bool WaitFor(Predicate&& predicate, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = WaitEnd(limit);
    std::chrono::microseconds pause(100);
    while (!predicate()) {
        const Clock::time_point now = Clock::now();
        if (now >= end) return predicate();
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, end - now));
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
    }
    return true;
}
