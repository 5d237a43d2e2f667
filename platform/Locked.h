#pragma once
// Small locked values and the critical-section helpers of the main program. A critical section is
// a recursive mutex; LockedFlag and LockedCount hold their value with their own lock, taken only
// for one read or change (or held by the caller through lock()/unlock() for a compound step).
#include <cstdint>
#include <mutex>
#include <type_traits>

using CritSec = std::recursive_mutex;

// The critical-section calls that callers pair around a section: Enter locks, Leave unlocks.
// Initialisation and deletion have nothing to do: the mutex lives and dies with the record that
// embeds it.
inline void InitCritSec(CritSec&, int = 0) {}
inline void EnterCritSec(CritSec& section) {
    section.lock();
}
inline void LeaveCritSec(CritSec& section) {
    section.unlock();
}
inline void DeleteCritSec(CritSec&) {}
// The destructor step of a record whose first member is its critical section.
template <class Record> inline void DestroyCritSecMember(Record* record) {
    static_assert(std::is_standard_layout_v<Record>, "the critical section must be the first member");
    DeleteCritSec(*reinterpret_cast<CritSec*>(record));
}

// A value guarded by its own lock: one read or change at a time, or a compound step between the
// caller's lock() and unlock().
template <class T> class LockedValue {
public:
    T Get() const {
        std::scoped_lock lock(m_Lock);
        return m_Value;
    }
    void Set(T value) {
        std::scoped_lock lock(m_Lock);
        m_Value = value;
    }
    // Stores value and returns the previous one.
    T Exchange(T value) {
        std::scoped_lock lock(m_Lock);
        T old = m_Value;
        m_Value = value;
        return old;
    }
    void lock() { m_Lock.lock(); }
    void unlock() { m_Lock.unlock(); }
    T& Value() { return m_Value; } // only while locked

protected:
    T m_Value{};
    mutable CritSec m_Lock;
};

using LockedFlag = LockedValue<bool>;

class LockedCount : public LockedValue<int64_t> {
public:
    // Adds delta and returns the new value.
    int64_t Add(int64_t delta) {
        std::scoped_lock lock(m_Lock);
        return m_Value += delta;
    }
    // Adds delta and returns the value before.
    int64_t FetchAdd(int64_t delta) {
        std::scoped_lock lock(m_Lock);
        int64_t old = m_Value;
        m_Value += delta;
        return old;
    }
};

// The next number of the process-wide counter: 0, 1, 2, ... from any thread.
uint64_t NextSerial();
