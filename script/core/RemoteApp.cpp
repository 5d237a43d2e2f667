#include "script/core/RemoteApp.h"

namespace {
// Keeps the compiler from assuming that `this` is never null, for the members that answer on a
// null object.
inline bool IsNullObject(const void* self) {
    asm("" : "+r"(self));
    return self == nullptr;
}
} // namespace

RemoteApp::RemoteApp() = default;

RemoteApp::~RemoteApp() = default;

void RemoteApp::Use() { m_UseCount.fetch_add(1, std::memory_order_relaxed); }

void RemoteApp::Recycle() {
    if (m_UseCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

uint32_t RemoteApp::GetUseCount() const {
    if (IsNullObject(this)) return 0;
    return m_UseCount.load(std::memory_order_acquire);
}
