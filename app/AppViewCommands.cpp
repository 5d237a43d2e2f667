// View commands of the application object. Main thread only.
#include "app/App_Plx.h"
#include "platform/SyncEvent.h"

void App_Plx::RequestViewSwitch(Window* window, int32_t mode) {
    viewSwitch.window = window;
    viewSwitch.mode = mode;
    viewSwitch.countdown = 1;
    if (WakeEvent) WakeEvent->Set();
}
