/*
 * Keeps process-wide switches and the pause function in atomics, so threads can read and change
 * them without a lock.
 */
#include "RenderDevices/RDevice_OpenGL/DeviceSettings.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<bool> g_quadStereo{false};
std::atomic<bool> g_float16Rendering{true};

void RealPause(unsigned ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Never null, because SetDevicePauseFunction replaces null with RealPause; DevicePause can
// therefore call it unchecked.
std::atomic<DevicePauseFunction> g_pause{&RealPause};

} // namespace

bool QuadStereoEnabled() {
    return g_quadStereo.load();
}
void SetQuadStereo(bool on) {
    g_quadStereo.store(on);
}
bool Float16RenderingEnabled() {
    return g_float16Rendering.load();
}
void SetFloat16Rendering(bool on) {
    g_float16Rendering.store(on);
}

void SetDevicePauseFunction(DevicePauseFunction function) {
    g_pause.store(function ? function : &RealPause);
}
void DevicePause(unsigned milliseconds) {
    g_pause.load()(milliseconds);
}
