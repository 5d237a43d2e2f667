#pragma once
// What the script panes need of the application and of the script host, which stand above them
// in the library layers: asynchronous runs, the script console, the file requesters, the watch
// window, the main window's focus, a window's script pane, closing and splitting windows, the
// chat windows' Esc and the player control bar's navigation, and the loader of the debugger's
// variable-capture function.
// The application installs its host when it is made; the script host installs the loader when it
// is linked. Without a host the panes run nothing, ask nothing and show an empty console.
//
// Threads: main thread only.
#include <cstdint>
#include <string>

class DebugState;
class View_Script;
class Window;
struct lua_State;

class ScriptPaneHost {
public:
    // Starts text as an asynchronous Lua run (undo on, echo off), debugged through debug when it
    // is not null; false when nothing was started.
    virtual bool RunLuaAsync(const char* text, DebugState* debug) = 0;
    // Appends text to the script console.
    virtual void Echo(const char* text) = 0;
    virtual uint32_t ConsoleLineCount() = 0;
    // The console piece at the cursor, moving the cursor on; null past the end.
    virtual const char* NextConsoleLine(uint32_t* cursor) = 0;
    // Asks for a script file (kind 2: load, 3: save) starting from start (may be null); false when
    // the user gave no answer.
    virtual bool AskFile(int32_t kind, const char* start, std::string& chosen) = 0;
    // Opens the script watch window (or finds it open) and gives its watch pane.
    virtual View_Script* OpenWatchPane() = 0;
    // Gives the keyboard focus to the application's main window.
    virtual void FocusMainWindow() = 0;
    // The script pane of a window (null: none); the title bar of a script editor acts on it.
    virtual View_Script* FindScriptEditor(Window* window) { return nullptr; }
    // Closes a window at the end of the pass (the rename and popup windows close themselves).
    virtual void CloseWindow(Window* window) {}
    // Moves a window's first split to x and lays the window out again.
    virtual void SetSplitX(Window* window, int32_t x) {}

    // ---- The chat windows ----
    // Whether window is the application's main window (whose docked chat panes never close).
    virtual bool IsMainWindow(Window* window) { return false; }
    // Esc in a chat pane of window: the main window returns to its layout without the docked
    // chat; a separate chat window stays as it is.
    virtual void CloseChatPanes(Window* window) {}
    // A transport command of the player control bar (2 previous clip, 6 next clip, 9 and 10 the
    // previous and next clip that passes the project's clip filter); nothing without a bar.
    virtual void PlayerCommand(int32_t command) {}

protected:
    ~ScriptPaneHost() = default;
};

// The installed host (null: none). The host must outlive the panes that use it.
void SetScriptPaneHost(ScriptPaneHost* host);
ScriptPaneHost* GetScriptPaneHost();

// The loader of the variable-capture function into a debugged run's Lua state (false after it
// printed its error); null until the script host is linked in.
using CaptureVarsLoader = bool (*)(lua_State* L);
void SetCaptureVarsLoader(CaptureVarsLoader loader);
CaptureVarsLoader GetCaptureVarsLoader();
