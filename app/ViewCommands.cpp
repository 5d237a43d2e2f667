#include "app/ViewCommands.h"

#include "app/App_Plx.h"
#include "platform/SyncEvent.h"

namespace {
ViewCommands s_Default;
ViewCommands* s_Current = &s_Default;
} // namespace

void ViewCommands::OpenMainWindow(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (ThePlx) ThePlx->CreateMainWindow(false, x, y, width, height);
}

ViewCommands& Views() {
    return *s_Current;
}

void SetViewCommands(ViewCommands* commands) {
    s_Current = commands ? commands : &s_Default;
}
