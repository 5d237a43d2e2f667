#include "app/ModalWait.h"

#include "app/Application.h"
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "orvel/DragValue.h"
#include "platform/SyncEvent.h"
#include "platform/Window.h"

#include <chrono>
#include <vector>

void StepWindows(Application& application, float dt) {
    const std::vector<Window*> snapshot = application.windows;
    bool anyFocus = false;
    for (Window* window : snapshot) {
        const bool focus = window->HasFocus();
        anyFocus = anyFocus || focus;
        if (!focus) window->ClearInput();
        application.UpdateWindow(window, dt);
        if (window->resized) {
            window->resized = 0;
            application.ApplyLayout(window);
            application.ResizeWindowViews(window);
            application.RequestFullDraw(window);
        }
        application.HandleInput(window);
    }
    for (Window* window : snapshot) {
        application.RelayoutWindow(window);
        window->drawnThisPass = 0;
    }
    application.RefreshWindows();
    for (Engine2D* engine : application.engines)
        if (engine->Context()) engine->Context()->Sync();
    if (!anyFocus) {
        orvel::DragValue::End();
        application.ResetAllInput();
    }
    application.ProcessAllInput();
}

void WaitInWindows(Application& application, SyncEvent& done) {
    auto last = std::chrono::steady_clock::now();
    while (!done.Wait(0)) {
        WaitForMessage();
        if (done.Wait(0)) return;
        const auto now = std::chrono::steady_clock::now();
        StepWindows(application, std::chrono::duration<float>(now - last).count());
        last = now;
    }
}
