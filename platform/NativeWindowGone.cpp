/*
 * Holds one process-wide listener in an atomic pointer and calls it synchronously for each
 * non-null window.
 */
#include "platform/NativeWindowGone.h"

#include <atomic>

namespace {

std::atomic<NativeWindowGoneHook> g_hook{nullptr};

} // namespace

void SetNativeWindowGoneHook(NativeWindowGoneHook hook) {
    g_hook.store(hook);
}

void NativeWindowGoing(void* sdlWindow) {
    if (!sdlWindow) return;
    if (NativeWindowGoneHook hook = g_hook.load()) hook(sdlWindow);
}
