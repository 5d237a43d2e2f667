/*
 * Holds two start-up numbers in atomics, so that readers on other threads need no lock; the
 * setters bring values into range before storing them.
 */
#include "settings/base/ConfigValues.h"

#include <algorithm>
#include <atomic>

namespace {
std::atomic<int> g_Cores{0};
std::atomic<int> g_LoaderThreads{4};
} // namespace

int ConfiguredCores() {
    return g_Cores.load();
}
void SetConfiguredCores(int cores) {
    g_Cores.store(std::max(cores, 0));
}
int ConfiguredLoaderThreads() {
    return g_LoaderThreads.load();
}
void SetConfiguredLoaderThreads(int threads) {
    g_LoaderThreads.store(std::clamp(threads, 1, 16));
}
