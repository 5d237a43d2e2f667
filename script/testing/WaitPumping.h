#pragma once
// Waiting in a test whose thread owns a script host: the message layer is pumped while the test
// waits, so that calls other threads and processes post to this thread run meanwhile.
#include "script/core/MessageLayer.h"
#include "script/testing/WaitFor.h"

#include <chrono>

template <class F>
bool WaitPumping(F&& condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return WaitFor(
        [&] {
            PumpMsgs();
            return condition();
        },
        limit);
}
