/*
 * Keeps one process-wide callback in an atomic pointer, which Init fills, CleanUp empties and
 * GetInfoCallback reads.
 */
#include "app/ExceptionHandler.h"

#include <atomic>

namespace {
std::atomic<KsExceptionHandler::InfoCallback> g_InfoCallback{nullptr};
} // namespace

void KsExceptionHandler::Init(InfoCallback info, void*, const char*, bool force) {
    // A failed exchange writes the value it found into its first argument, hence the variable.
    InfoCallback none = nullptr;
    if (force)
        g_InfoCallback.store(info);
    else
        g_InfoCallback.compare_exchange_strong(none, info);
}

void KsExceptionHandler::CleanUp() {
    g_InfoCallback.store(nullptr);
}

KsExceptionHandler::InfoCallback KsExceptionHandler::GetInfoCallback() {
    return g_InfoCallback.load();
}
