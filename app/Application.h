#pragma once
// Application: the base of the one application object. It owns the top-level windows (the main
// window first), their panes and the views in them, the 2D engines, the queue of windows waiting
// to be closed, the script languages and the keyboard help. It builds the secondary windows of
// the fixed window kinds, finds windows, panes and views, feeds the native window hooks and
// places each window's panes from its layout mode and split values.
//
// Threads: main thread only (the hooks run in the window procedure), except MarkLogPanesDirty,
// which posts itself to the main thread when called elsewhere.
#include "app/Languages.h"
#include "orvel/base/Object.h"
#include "platform/HitTest.h"

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class Engine2D;
class KeyHelp;
class orvel_Tool;
class PaneView;
class RenderDevice;
class View_Cut;
class View_Player;
class View_SDI;
class View_Script;
class View_StringOK;
class Window;
class WinView;

// The top-level window kinds.
enum WindowKind : int32_t {
    WK_Main = 0,
    WK_ScriptEditor = 1,
    WK_Log = 2,
    WK_ProjectsManager = 3,
    WK_Cut = 4,
    WK_Player = 5,
    WK_ProgramOut = 6,
    WK_Rename = 7,
    WK_Popup = 8,
    WK_BugReport = 9,
    WK_FeatureRequest = 10,
    WK_Chat = 11,
    WK_ScriptWatch = 12,
};

namespace orvel {
class SkinColor;
class TrackView;
} // namespace orvel
// The skin colours of the application: "App.BackColor" (title, string-OK, popup and log panes)
// and "App.ClearColor" (the cut view).
const orvel::SkinColor& AppBackColor();
const orvel::SkinColor& AppClearColor();

// The computer and user names, read once by the Application constructor (at most 14
// characters; a longer name leaves the text empty).
extern char ComputerName[16];
extern char UserName[16];

// The title of a window kind with a name; empty for a kind outside 0..12.
std::string WindowTitle(int32_t kind, const char* name);

// A pane rectangle as the layout places it.
struct PaneRect {
    std::string name;
    int32_t x, y, width, height;
};

// The pane placement of one window: the split values after clamping and the rectangles of the
// panes present, in the order the layout mode places them.
struct LayoutResult {
    int32_t splitX, splitY, splitY2;
    std::vector<PaneRect> panes;
};
LayoutResult ComputeLayout(uint32_t mode, int32_t width, int32_t height, int32_t splitX, int32_t splitY,
                           int32_t splitY2, const std::vector<std::string>& panesPresent);

// Where a secondary window of a kind opens. main: the main window's screen position and client
// size; display: the display size; x, y, w, h: the caller's values (-1 for the default). jitter
// draws one jitter value (0..29) each time it is called, x first.
struct WindowPlace {
    int32_t x, y, w, h;
};
WindowPlace SecondaryWindowPlace(int32_t kind, WindowPlace main, int32_t displayWidth, int32_t displayHeight,
                                 int32_t x, int32_t y, int32_t w, int32_t h, int32_t (*jitter)());
// The jitter of window positions: int(rand() / 32769.0 * 30) with rand's value kept within
// 0..32767.
int32_t WindowJitter();

class Application : public orvel::Object {
public:
    Application();
    ~Application() override;

    // Deletes the key help, the languages, the views and windows (children first) and the engines
    // (last first). Safe to call again.
    void Teardown();
    bool OpenRenderEngine(bool flag, RenderDevice* device);

    // The application hooks; empty here.
    virtual void OpenUI() {}
    virtual void MainLoop() {}
    virtual void Shutdown() {}
    virtual void DrawWindow(Window* window) {}
    virtual int HandleInput(Window* window) { return 0; }
    virtual void UpdateWindow(Window* window, float seconds) {}
    // The window's contents were lost (it was exposed): its next draw draws every pane.
    virtual void RequestFullDraw(Window* window) {}
    virtual void ExtraHook() {}
    // Called when a window is minimised and when it comes back.
    virtual void ReleaseOnMinimize() {}
    virtual void OnRestore() {}

    // Windows.
    Window* CreateMainWindow(bool fullScreen, int32_t x, int32_t y, int32_t w, int32_t h);
    Window* CreateWindow(int32_t kind, const char* name, int32_t x = -1, int32_t y = -1, int32_t w = -1,
                         int32_t h = -1);
    Window* FindWindow(int32_t kind, const char* name);
    void CloseWindow(Window* window);
    void ProcessCloseQueue();
    Window* GetHoverAppWindow();
    Window* MainWindow() const { return windows.empty() ? nullptr : windows[0]; }

    // Panes and views.
    WinView* FindPane(Window* window, const char* name);
    PaneView* GetPaneView(Window* window, WinView* pane);
    View_Script* FindScriptEditor(Window* window, int32_t* count);
    View_Script* FindChatPanes(Window* window, View_Script** entry);
    View_Cut* FindCutView(Window* window);
    View_Player* FindPlayerView(Window* window);
    View_SDI* FindSdiView();
    View_StringOK* FindStringOkView(Window* window);
    // The timeline panel, taken from the main tool window by the main layout (null until then).
    orvel::TrackView* GetTrackView() { return trackView; }
    PaneView* FindViewUnderMouse(Window* window);
    bool WindowNeedsRedraw(Window* window);
    void MarkLogPanesDirty();
    void DeleteWindowViews(Window* window);
    void RemovePane(WinView* pane);

    // Input over all windows.
    void FlagAllInput();
    void ProcessAllInput();
    int32_t CountQueuedInput();
    void ResetAllInput();
    void DropAllMouseButtons();
    // The panes' way to DropAllMouseButtons when a pan or zoom drag ends.
    static void DropInstanceMouseButtons();

    void TickEngines(float seconds);
    // The window round that the main loop and the modal waits share. StepWindow: a window without
    // the focus drops its input; the window updates, lays out again and asks a full draw after a
    // resize, and handles its input; true when it must redraw. FinishWindowRound: every window of
    // the round lays out (drawing when it must) and the windows are refreshed; with no window
    // focused, a numeric drag ends and all input resets.
    bool StepWindow(Window* window, float seconds);
    void FinishWindowRound(const std::vector<Window*>& round, bool anyFocus);
    // Presents every window, then flushes every engine's device; PresentWindow one window (its
    // last pane with its own target). A swap leaves the back buffer undefined, so the application
    // object may present only windows that drew since their last present.
    void RefreshWindows();
    virtual void PresentWindow(Window* window);

    // Layout.
    void ApplyLayout(Window* window);
    void SetSplitPosition(Window* window, int32_t y);
    void SetSplitY2(Window* window, int32_t y);
    void SetSplitX(Window* window, int32_t x);
    void RelayoutWindow(Window* window);
    void ResizeWindowViews(Window* window);

    // The native window hooks.
    static void OnWindowPaint(Window* window);
    static void OnWindowInput(Window* window);
    static void OnWindowClose(Window* window);
    static void OnWindowMinimize(Window* window);
    static void OnClipboardLost(Window* window);

    // The file and folder requesters: kinds 0 open project, 1 save project, 2 load script, 3 save
    // script, 4 load LUT, 5 load EDL, 6 open media, 7 save media, 8 open comp, 9 save comp, 10
    // open audio, 11 media folder, 12 proxy folder. name is the suggested file name, folder the
    // suggested start folder (either may be null). The input of every window is reset before and
    // after the modal requester. The answer is DialogFile (the multi-selection form when the user
    // chose several files), valid until the next requester; null when cancelled or for another
    // kind.
    const char* AskFile(int32_t kind, const char* name, const char* folder);

    // The "ShellExecute" script method: "open" opens the file with the desktop's opener (an
    // executable file is started with params split into arguments, in dir), "explore" opens the
    // folder; nothing without an operation and a file.
    static void ShellExecute(const char* operation, const char* file, const char* params, const char* dir,
                             int32_t showCommand);

    Engine2D* currentEngine = nullptr;
    std::vector<Engine2D*> engines;
    uint8_t controlsHidden = 0;
    KeyHelp* keyHelp = nullptr;
    PaneView* hoveredView = nullptr;
    std::vector<Window*> closeQueue;
    Languages* languages[3] = {nullptr, nullptr, nullptr};
    uint8_t echo = 1;
    std::vector<Window*> windows;

    // The main window's content views and the timeline panel (null until made).
    View_Cut* cutView = nullptr;
    View_Player* playerView = nullptr;
    View_Script* chatLogView = nullptr;
    View_Script* chatEntryView = nullptr;
    orvel::TrackView* trackView = nullptr;

    // The object whose hooks the native windows call (the newest application).
    static Application* instance;
    // The thread that made the application: the one that owns the windows.
    std::thread::id mainThread;

protected:
    // Views attached by CreateWindow without being registered with their pane; released with
    // their window.
    // Tool windows made for such views (one reference each) go with them.
    struct OwnedViews {
        Window* window;
        std::vector<PaneView*> views;
        std::vector<orvel_Tool*> tools;
    };
    std::vector<OwnedViews> ownedViews;
    OwnedViews& OwnedBy(Window* window);
    void Own(Window* window, PaneView* view);
    void OwnTool(Window* window, orvel_Tool* tool);
    void ReleaseOwnedViews(Window* window);
    void ForgetView(PaneView* view);
    void DestroyWindow(Window* window);
};

// Opens the folder that holds the path (expanded through the active project's path map) in the
// desktop's file manager. The path reaches the opener as one argument.
void RevealInExplorer(const char* path);
// Opens the folder (internal or native form) in the desktop's file manager and waits until the
// opener ends. The folder reaches the opener as one argument; no shell sees it.
void ExploreFolder(const char* folder);
// Opens an existing document (internal or native form) with the desktop's opener and does not
// wait. Unlike ShellExecute "open" it never runs the file, even one marked executable (as files on
// shared and Windows file systems often are). False when the document does not exist.
bool OpenDocument(const char* path);
// The program that opens files and folders ("xdg-open"); tests point it at a stub.
void SetDesktopOpener(const char* program);
