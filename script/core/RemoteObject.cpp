#include "script/core/RemoteObject.h"

#include <atomic>

// The slot counts its own references until the connection keeps reference tables of its own.
void RemoteObject::IncRef() {
    if (!m_App) return;
    std::atomic_ref<int32_t>(m_Count).fetch_add(1, std::memory_order_relaxed);
}

void RemoteObject::DecRef() {
    if (!m_App) return;
    std::atomic_ref<int32_t>(m_Count).fetch_sub(1, std::memory_order_acq_rel);
}
