// The application's input step hands a window's keys to the control that holds its keyboard
// focus, every pass and before the view under the pointer.
#include "app/App_Plx.h"
#include "platform/Window.h"

#include <gtest/gtest.h>

namespace {

struct CountingControl : KeyboardControl {
    bool HandleKeys() override {
        ++calls;
        return false;
    }
    int calls = 0;
};

} // namespace

TEST(AppFocusedControlTest, TheFocusedControlTakesItsKeysInEveryInputStep) {
    App_Plx app;
    int engineStandIn = 0; // input slots without drawing
    Window window(nullptr, reinterpret_cast<Engine2D*>(&engineStandIn));
    CountingControl control;
    app.HandleInput(&window);
    EXPECT_EQ(control.calls, 0);
    window.focusedControl = &control;
    app.HandleInput(&window);
    app.HandleInput(&window);
    EXPECT_EQ(control.calls, 2);
    window.focusedControl = nullptr;
    app.HandleInput(&window);
    EXPECT_EQ(control.calls, 2);
}
