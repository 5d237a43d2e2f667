#pragma once
// The script pane: an editor control put over a window pane and driven with its messages. One
// class serves the modes of ScriptPaneMode: the Lua script editor with its debugger (breakpoints,
// stepping, runs through the script host), the script console that shows the console's new
// pieces, the watch list whose expressions a paused debug run evaluates, the report forms whose F9
// hands the report to the mail program (ScriptPaneReport.cpp), and the chat log and entry
// (ScriptPaneChat.cpp).
//
// The control is made lazily, by the first operation that needs it, for the pane's window; its
// keys reach it as the window's focused control in the application's input step, the pointer's
// input through HandleInput. The pane owns the control and one reference to its DebugState, which
// an editor shares with its linked watch pane.
//
// Threads: main thread only. Every DebugState field is read and written under its lock; a debug
// run's worker waits in the handshake until this pane answers from Update, HandleInput, Run or
// RefreshWatch.
#include "scripting/panes/editor/EditorControl.h"
#include "views/PaneViews.h"

#include <cstdint>
#include <memory>
#include <string>

class DebugFile;
class DebugState;
class PlxProject;
class Window;

enum ScriptPaneMode : int32_t {
    SPM_Editor = 1,
    SPM_Console = 2,
    SPM_BugReport = 3,
    SPM_FeatureRequest = 4,
    SPM_Chat = 5,
    SPM_Watch = 6,
};

class View_Script : public PaneView {
public:
    // A new pane with a new DebugState (one reference) holding the "Main" breakpoint file, in the
    // mode given (the window builder's SetMode).
    explicit View_Script(int32_t paneMode = SPM_Editor);
    // Unlinks the partner (an editor's watch pane also lets the shared DebugState go), drops the
    // control and releases this pane's DebugState reference. Only an editor abandons its record:
    // a debug run it started goes on unanswered rather than waiting for a pane that is gone.
    ~View_Script() override;

    // Resets the fields to their first values and names the pane. The mode stays as it was made
    // or set.
    void Init(const char* viewName, Engine2D* drawEngine) override;
    void Shutdown() override;
    // The pane stays drawn through its target: the control draws into it.
    void Activate() override;
    // Places the control, then the mode's per-pass work (the debugger's messages, the watch list).
    void Update(float seconds) override;
    // The pointer's input to the control (a chat pane's goes through HandleChatMouse), the
    // editor's keys; the base navigation's result.
    bool HandleInput() override;
    // A chat pane's control takes the clicks and the wheel while the pointer is over its pane: the
    // pointer never finds the chat panes as views (their keys go to the chat log), yet a click must
    // put the keyboard into the entry. Once a pass for the window under the pointer.
    void HandleChatMouse();
    // Places and draws the control; the console shows the console's new pieces.
    void Draw() override;
    // The control (null before it is made).
    EditorControl* GetNativeHandle() const { return control.get(); }

    void SetMode(int32_t paneMode) { mode = paneMode; }
    void SetReadOnly(bool flag);
    void AppendText(const char* text);
    void ClearText();
    void SetWrap(bool flag);
    // Makes and places the control, then sets the default pointer; that message's answer (0
    // without a control).
    intptr_t SyncControl();
    // The keyboard focus to the pane's window, none of its controls.
    void FocusWindow();
    // Loads a script file (null: ask for one) into the editor.
    void LoadFile(const char* path);
    // Saves the editor text to a file the user chooses.
    void SaveFile();
    void OpenWatch();
    // Starts the editor text as a run (debugged when debug is set), or continues a paused run.
    void Run(bool debug);
    // Editor: a paused run evaluates the watches again. Watch pane: its text from the watch list.
    void RefreshWatch();

    // A message to the control through its direct function; 0 while there is no control.
    intptr_t SendEditor(unsigned message, uintptr_t wParam = 0, intptr_t lParam = 0);
    // The whole text ("" for an empty document or without a control).
    std::string GetText();
    // Chat (mode 5). The chat the log pane shows: the project's own chat without an item, else
    // the item's; neither clears the target. Another project or item than last time renders the
    // chat again at the next refresh.
    void SetChat(PlxProject* chatProject, void* chatItem);
    // Renders the chat when its number of lines changed since the last rendering; a separate
    // chat window whose project or chat is gone closes.
    void RefreshChat();

    // Fields, in the order the pane keeps them.
    Window* owner = nullptr;        // the pane's window, taken from its target on first use
    View_Script* partner = nullptr; // an editor's watch pane, a watch pane's editor
    std::unique_ptr<EditorControl> control;
    void* directPointer = nullptr; // the control's, for directFunction
    EditorDirectFunction directFunction = nullptr;
    int32_t placedX = 0, placedY = 0, placedWidth = 500, placedHeight = 500;
    std::string scriptPath; // the file last loaded or saved ("" for none)
    bool readOnly = false;
    bool wordWrap = false;      // as last set; a control made later gets it
    uint32_t consoleCursor = 0; // the next console piece to show
    int32_t mode = SPM_Editor;
    // Chat target and state: the item's chat name ("" for the project's own chat) and the
    // project's name ("" for no target), the pointers last given to SetChat (to notice a new
    // target), the line count last rendered (-1: render at the next refresh), the seconds until
    // the next refresh, and whether the chat was found since the target was set.
    std::string chatName, projectName;
    PlxProject* lastChatProject = nullptr;
    void* lastChatItem = nullptr;
    int32_t chatShownLines = -1;
    double chatRefreshCountdown = 0;
    bool chatSeen = false;
    DebugState* debug = nullptr;   // one counted reference
    DebugFile* mainFile = nullptr; // owned by debug

private:
    // Makes the control when it is missing (for a window with a native handle); true when there
    // is one.
    bool CreateControl();
    // Keeps the control over the content rectangle; hands the focus on when it gets too small.
    void PlaceControl();
    // Gives the pane's target a surface once the control exists: the control draws into it.
    void KeepTargetDrawn();
    void LiftReadOnly(bool lift);
    // The debugger: runs, steps, breakpoints and the messages of a debugged run.
    void StartRun(bool debugRun, bool pending);
    void Step(int32_t kind);
    void ToggleBreakpoint();
    void HandleDebugMessage();
    void BuildBreakpointTable();
    // The watch list from the watch pane's text, when it changed; the values on the watch pane.
    void UpdateWatchList();
    void ShowWatchValues();
    void ShowConsole();
    // The script pane bound to the window's pane of that name; null when there is none.
    static View_Script* FindPaneScript(Window* window, const char* paneName);
    // The chat fields back to no target (Init).
    void ResetChat();
    // Mode 5's pass: the refresh countdown. Its keys: Esc, the player's clip navigation and
    // Shift+Enter posting the entry pane's text; the base navigation's result.
    void UpdateChat(float seconds);
    bool HandleChatKeys();
    void PostChatEntry();
    // Modes 3 and 4: F9 hands the report to the mail program.
    void UpdateReport();
    void SubmitReport();
};
