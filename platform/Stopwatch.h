#pragma once
// Stopwatch: a high-resolution timer (the monotonic clock) for frame times, time-outs and
// animation. Each one belongs to one thread; a reading is one clock read without allocation.
#include <cstdint>

class Stopwatch {
public:
    Stopwatch();
    void Restart();         // start and lap become now
    double Elapsed() const; // seconds since construction or the last Restart
    double Lap();           // seconds since the last lap (or start); the lap becomes now

private:
    int64_t m_Start; // nanoseconds of the monotonic clock
    int64_t m_Lap;
};
