#pragma once
// The scripting library's locks. `Lock` is a recursive mutex that guards the library's shared
// tables (and the main program's); `SpinLock` is a recursive lock that spins with 1 ms sleeps,
// for very short holds only. Both may be obtained again by their owner and must be released once
// per obtain.
#include "script/ScriptApi.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class ORVEL_API Lock {
public:
    Lock() = default;
    // A copy is a new, unowned mutex: two objects never share (and never release) one mutex.
    Lock(const Lock&) {}
    Lock& operator=(const Lock&) { return *this; }
    ~Lock() = default;

    void ObtainLock() { m_Mutex.lock(); }
    void ReleaseLock() { m_Mutex.unlock(); }

    // Standard lockable interface, so that std::scoped_lock works on a Lock.
    void lock() { ObtainLock(); }
    void unlock() { ReleaseLock(); }

private:
    std::recursive_mutex m_Mutex;
};

class ORVEL_API SpinLock {
public:
    SpinLock() = default;
    SpinLock(const SpinLock& other);
    SpinLock& operator=(const SpinLock& other);

    void ObtainLock();
    void ReleaseLock();

    // Inspection, for diagnostics and tests: the owning thread id (0 when free) and the depth.
    uint32_t Owner() const { return m_Owner.load(); }
    uint32_t Depth() const { return m_Depth; }

private:
    static constexpr uint32_t kUpdating = 0xFFFFFFFFu;
    std::atomic<uint32_t> m_Owner{0};
    uint32_t m_Depth = 0;
};
