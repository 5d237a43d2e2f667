#include "script/core/Lock.h"

#include <chrono>
#include <thread>
#include <unistd.h>

namespace {
// Kernel thread ids are never 0 or 0xFFFFFFFF, so they cannot be confused with the
// "free" and "being updated" marks of the owner word.
uint32_t CurrentThreadId() {
    thread_local const uint32_t id = static_cast<uint32_t>(gettid());
    return id;
}

void SleepOneMillisecond() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
} // namespace

SpinLock::SpinLock(const SpinLock& other) : m_Owner(other.m_Owner.load()), m_Depth(other.m_Depth) {}

SpinLock& SpinLock::operator=(const SpinLock& other) {
    m_Owner.store(other.m_Owner.load());
    m_Depth = other.m_Depth;
    return *this;
}

void SpinLock::ObtainLock() {
    const uint32_t self = CurrentThreadId();
    for (;;) {
        uint32_t old = m_Owner.exchange(kUpdating);
        while (old == kUpdating) {
            SleepOneMillisecond();
            old = m_Owner.exchange(kUpdating);
        }
        if (old == 0 || old == self) break;
        m_Owner.exchange(old); // someone else holds it: put the owner back and wait
        SleepOneMillisecond();
    }
    ++m_Depth; // the owner word holds the update mark, so nobody else touches the depth
    m_Owner.exchange(self);
}

void SpinLock::ReleaseLock() {
    while (m_Owner.exchange(kUpdating) == kUpdating)
        SleepOneMillisecond();
    --m_Depth;
    m_Owner.exchange(m_Depth == 0 ? 0 : CurrentThreadId());
}
