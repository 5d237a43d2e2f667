#pragma once
// SyncEvent: an event on a mutex and a condition variable. Auto-reset by default: one Set
// releases one Wait (a Set while nobody waits makes the next Wait return at once); a manual-reset
// event stays set until Reset. Any thread may call any operation.
#include <condition_variable>
#include <cstdint>
#include <mutex>

class SyncEvent {
public:
    explicit SyncEvent(bool manualReset = false) : m_ManualReset(manualReset) {}
    SyncEvent(const SyncEvent&) = delete;
    SyncEvent& operator=(const SyncEvent&) = delete;

    void Set();
    void Reset();
    // Waits until the event is set; a negative time waits without limit. True unless the wait
    // timed out. An auto-reset event is cleared by the wait that it releases.
    bool Wait(int32_t milliseconds);
    // Frees an event made with new.
    void Delete() { delete this; }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_Signalled = false;
    const bool m_ManualReset;
};
