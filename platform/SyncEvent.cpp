/*
 * Keeps the signal in a flag under a mutex; the condition variable only wakes waiters to test it.
 */
#include "platform/SyncEvent.h"

#include <chrono>

void SyncEvent::Set() {
    {
        std::scoped_lock lock(m_Mutex);
        m_Signalled = true;
    }
    if (m_ManualReset)
        m_Changed.notify_all();
    else
        m_Changed.notify_one();
}

void SyncEvent::Reset() {
    std::scoped_lock lock(m_Mutex);
    m_Signalled = false;
}

bool SyncEvent::Wait(int32_t milliseconds) {
    std::unique_lock lock(m_Mutex);
    auto isSet = [this] { return m_Signalled; };
    if (milliseconds < 0)
        m_Changed.wait(lock, isSet);
    else if (!m_Changed.wait_for(lock, std::chrono::milliseconds(milliseconds), isSet))
        return false;
    // Cleared under the lock that saw it set, so two waiters cannot both take one Set.
    if (!m_ManualReset) m_Signalled = false;
    return true;
}
