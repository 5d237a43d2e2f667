/*
 * Passes each view and tool command on to the application object ThePlx and drops it when there is
 * none. Callers go through Views(), which returns whichever command object s_Current points at, so
 * a replacement set with SetViewCommands takes effect from the next call.
 */
#include "app/ViewCommands.h"

#include "app/App_Plx.h"
#include "platform/SyncEvent.h"

namespace {
ViewCommands s_Default;
// Not null at any time: null given to SetViewCommands becomes s_Default, so Views() dereferences
// it unchecked.
ViewCommands* s_Current = &s_Default;
} // namespace

void ViewCommands::OpenProxyTool() {
    if (ThePlx) ThePlx->OpenProxyTool();
}

void ViewCommands::OpenRenderTool() {
    if (ThePlx) ThePlx->OpenRenderTool();
}

void ViewCommands::OpenEdlImport() {
    if (ThePlx) ThePlx->OpenEdlImport();
}

void ViewCommands::OpenLayoutTool() {
    if (ThePlx) ThePlx->OpenLayoutTool();
}

void ViewCommands::OpenPaintTool() {
    if (ThePlx) ThePlx->OpenPaintTool();
}

void ViewCommands::OpenScriptEditor() {
    if (ThePlx) ThePlx->OpenScriptEditor();
}

void ViewCommands::OpenScriptWatch() {
    if (ThePlx) ThePlx->OpenScriptWatch();
}

void ViewCommands::OpenLog() {
    if (ThePlx) ThePlx->OpenLog();
}

void ViewCommands::OpenProgramOut() {
    if (ThePlx) ThePlx->OpenProgramOut();
}

void ViewCommands::CloseTool(const char* name) {
    if (ThePlx) ThePlx->CloseTool(name);
}

void ViewCommands::OpenMainWindow(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (ThePlx) ThePlx->CreateMainWindow(false, x, y, width, height);
}

ViewCommands& Views() {
    return *s_Current;
}

void SetViewCommands(ViewCommands* commands) {
    s_Current = commands ? commands : &s_Default;
}
