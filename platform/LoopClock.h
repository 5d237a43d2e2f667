#pragma once
// The main loop's clock: seconds on a monotonic scale. One clock serves the frame time, the
// inactivity timer and the render step's time limit, so that a test can move all three on by
// installing its own clock; real waits (message waits, thread stops) keep the system's time.
//
// Threads: main thread only (install the clock before the loop runs).
class LoopClock {
public:
    virtual ~LoopClock() = default;
    virtual double Now(); // the monotonic clock
    // A wait of the main thread that belongs to the loop's time (a retry's pause): a test clock
    // moves its time on instead of sleeping.
    virtual void Sleep(double seconds);
};

// The installed clock (the monotonic one until Set is called).
LoopClock& TheLoopClock();
// Installs a clock (null: the monotonic one again); the caller keeps ownership.
void SetLoopClock(LoopClock* clock);

// A stopwatch on the loop's clock.
class LoopStopwatch {
public:
    LoopStopwatch() { Restart(); }
    void Restart() { m_Start = m_Lap = TheLoopClock().Now(); }
    double Elapsed() const { return TheLoopClock().Now() - m_Start; } // since the last Restart
    // Seconds since the last lap (or Restart); the lap becomes now.
    double Lap() {
        const double now = TheLoopClock().Now();
        const double seconds = now - m_Lap;
        m_Lap = now;
        return seconds;
    }

private:
    double m_Start = 0;
    double m_Lap = 0;
};
