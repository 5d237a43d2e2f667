// The application as the script panes' host: their runs, the script console, the file requesters,
// the watch window and the main window's focus, through the newest application object.
#include "app/ScriptPaneHostApp.h"

#include "app/App_Plx.h"
#include "app/ViewCommands.h"
#include "platform/Window.h"
#include "scripting/panes/ScriptPaneHost.h"
#include "scripting/panes/View_Script.h"

#include <cstring>

namespace {

App_Plx* TheApp() {
    return dynamic_cast<App_Plx*>(Application::instance);
}

class AppScriptPaneHost final : public ScriptPaneHost {
public:
    bool RunLuaAsync(const char* text, DebugState* debug) override {
        App_Plx* app = TheApp();
        return app && app->RunScriptAsync(1, text, true, false, debug);
    }
    void Echo(const char* text) override { App_Plx::EchoScript("%s", text); }
    uint32_t ConsoleLineCount() override { return App_Plx::ConsoleLineCount(); }
    const char* NextConsoleLine(uint32_t* cursor) override { return App_Plx::NextConsoleLine(cursor); }
    bool AskFile(int32_t kind, const char* start, std::string& chosen) override {
        // The script requesters come with the application's file requesters.
        return false;
    }
    View_Script* OpenWatchPane() override {
        App_Plx* app = TheApp();
        if (!app) return nullptr;
        Views().OpenScriptWatch();
        for (Window* window : app->windows) {
            const char* title = window->GetTitle();
            if (!title || strncmp(title, "ScriptWatch", 11) != 0) continue;
            if (View_Script* pane = app->FindScriptEditor(window, nullptr); pane && pane->mode == SPM_Watch)
                return pane;
        }
        return nullptr;
    }
    void FocusMainWindow() override {
        if (Window* main = Application::instance ? Application::instance->MainWindow() : nullptr)
            main->BringToFront();
    }
};

AppScriptPaneHost s_Host;

} // namespace

void InstallScriptPaneHost() {
    SetScriptPaneHost(&s_Host);
}
