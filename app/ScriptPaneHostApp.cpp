// The application as the script panes' host: their runs, the script console, the file requesters,
// the watch window and the main window's focus, through the newest application object.
#include "app/ScriptPaneHostApp.h"

#include "app/App_Plx.h"
#include "platform/Window.h"
#include "project/ProjectServices.h"
#include "scripting/panes/ScriptPaneHost.h"
#include "scripting/panes/View_Script.h"

namespace {

// Null without an application, and also when the instance is not an App_Plx. Methods that need
// only the base class test Application::instance instead.
App_Plx* TheApp() {
    return dynamic_cast<App_Plx*>(Application::instance);
}

class AppScriptPaneHost final : public ScriptPaneHost {
public:
    bool RunLuaAsync(const char* text, DebugState* debug) override {
        App_Plx* app = TheApp();
        return app && app->RunScriptAsync(1, text, true, false, debug);
    }
    // The text is passed as an argument of "%s", so a percent sign in it is not taken for a
    // format.
    void Echo(const char* text) override { App_Plx::EchoScript("%s", text); }
    uint32_t ConsoleLineCount() override { return App_Plx::ConsoleLineCount(); }
    const char* NextConsoleLine(uint32_t* cursor) override { return App_Plx::NextConsoleLine(cursor); }
    bool AskFile(int32_t kind, const char* start, std::string& chosen) override {
        App_Plx* app = TheApp();
        // The start path is the requester's default path; the requester picks the folder.
        const char* answer = app ? app->AskFile(kind, start, nullptr) : nullptr;
        // No application, a null answer and an empty answer all count as nothing chosen, and
        // chosen keeps its old value.
        if (!answer || !*answer) return false;
        chosen = answer;
        return true;
    }
    View_Script* OpenWatchPane() override {
        App_Plx* app = TheApp();
        Window* window = app ? app->OpenScriptWatch() : nullptr;
        View_Script* pane = window ? app->FindScriptEditor(window, nullptr) : nullptr;
        // The editor found in the window may be in another mode; the caller then gets null,
        // although the window has been opened.
        return pane && pane->mode == SPM_Watch ? pane : nullptr;
    }
    void FocusMainWindow() override {
        if (Window* main = Application::instance ? Application::instance->MainWindow() : nullptr)
            main->BringToFront();
    }
    View_Script* FindScriptEditor(Window* window) override {
        return window && Application::instance ? Application::instance->FindScriptEditor(window, nullptr)
                                               : nullptr;
    }
    bool IsMainWindow(Window* window) override {
        // The null test on window matters: without it, a null window would equal a null
        // MainWindow() and count as the main one.
        return Application::instance && window && window == Application::instance->MainWindow();
    }
    void CloseWindow(Window* window) override {
        if (Application::instance) Application::instance->CloseWindow(window);
    }
    void SetSplitX(Window* window, int32_t x) override {
        if (Application::instance) Application::instance->SetSplitX(window, x);
    }
    void CloseChatPanes(Window* window) override {
        App_Plx* app = TheApp();
        // A request from any window but the main one is ignored, as is one while no chat panes are
        // shown.
        if (app && app->chatPanesShown && window == app->MainWindow()) app->CloseChatPanes();
    }
    void PlayerCommand(int32_t command) override {
        App_Plx* app = TheApp();
        // The track view is only a condition here; the command itself goes to the project
        // services.
        if (app && app->GetTrackView()) Projects().PlayerCommand(command);
    }
};

// Holds no application pointer: each call looks up the current instance, so the host needs no new
// installation when that object changes. It is static because only its address is handed over.
AppScriptPaneHost s_Host;

} // namespace

void InstallScriptPaneHost() {
    SetScriptPaneHost(&s_Host);
}
