/*
 * Keeps the application's windows alive while a caller waits for an event, by running rounds of
 * window steps between messages.
 */
#include "app/ModalWait.h"

#include "app/Application.h"
#include "platform/SyncEvent.h"
#include "platform/Window.h"

#include <chrono>
#include <vector>

void StepWindows(Application& application, float dt) {
    // A copy, so the loop stays valid if a step changes the application's list.
    const std::vector<Window*> snapshot = application.windows;
    bool anyFocus = false;
    for (Window* window : snapshot) {
        // HasFocus stands first so that every window is asked, even after one said yes.
        anyFocus = window->HasFocus() || anyFocus;
        application.StepWindow(window, dt);
    }
    application.FinishWindowRound(snapshot, anyFocus);
    application.ProcessAllInput();
}

void WaitInWindows(Application& application, SyncEvent& done) {
    auto last = std::chrono::steady_clock::now();
    while (!done.Wait(0)) {
        WaitForMessage();
        // The event may have been set during the wait for a message; then no further round is run.
        if (done.Wait(0)) return;
        const auto now = std::chrono::steady_clock::now();
        StepWindows(application, std::chrono::duration<float>(now - last).count());
        last = now;
    }
}
