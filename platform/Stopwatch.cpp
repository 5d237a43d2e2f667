/*
 * Readings stay integer nanoseconds until two are subtracted, so the conversion to double rounds
 * only the difference.
 */
#include "platform/Stopwatch.h"

#include <chrono>

namespace {

int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr double kTicksPerSecond = 1e9;

} // namespace

Stopwatch::Stopwatch() {
    m_Start = m_Lap = Now();
}

void Stopwatch::Restart() {
    m_Start = m_Lap = Now();
}

double Stopwatch::Elapsed() const {
    return double(Now() - m_Start) / kTicksPerSecond;
}

double Stopwatch::Lap() {
    // One reading both ends this lap and starts the next, so no time falls between laps.
    int64_t now = Now();
    double seconds = double(now - m_Lap) / kTicksPerSecond;
    m_Lap = now;
    return seconds;
}
