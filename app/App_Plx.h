#pragma once
// App_Plx: the one application object of the main program, on the application base. It adds
// the open projects, the render libraries, the hub link, the preference store, the mini-icon
// tables, the proxy groups, the main window's content views and layouts, the configuration values
// the configuration reader stores in it, and the statics the main loop shares (RenderLock,
// WakeEvent). The path-map functions are static: start-up needs them before any application
// exists.
//
// Threads: members on the main thread; WakeEvent is set from any thread; RenderLock is held
// while a window draws; the static path-map functions may run on any thread.
#include "app/Application.h"
#include "platform/DateTime.h"
#include "platform/LoopClock.h"
#include "app/ScriptRuns.h"
#include "platform/StrBuf.h"
#include "script/core/Lock.h"
#include "script/core/ScriptVal.h"
#include "script/util/LiveObjects.h"
#include "settings/ConfigKeys.h"
#include "settings/PrefsStore.h"

#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class DebugState;
class FileCache;
class KsPath;
class PathMapHost;
class PlxProject;
class QueueControls;
class RenderLib;
class SyncEvent;
class ZAZO;
struct HubMessage;
struct PrefsListener;

namespace orvel {
class EventDispatcher;
class TagList;
class View;
} // namespace orvel

// The configuration values live in AppConfigValues, which the configuration readers fill.
class App_Plx : public Application, public AppConfigValues {
public:
    // Reads the project-locking switch, the preferences (with the path-map fix-up) and the
    // configuration keys, opens the console when asked, makes the "global" proxy group, sets the
    // process priority and installs the application's path-map host and preference reader.
    App_Plx();
    // Puts back the path-map host and preference reader that were installed before.
    ~App_Plx() override;

    // ---- Start-up and configuration ----
    // Stores the kind as the process-wide device kind, makes a render library of that kind on the
    // program folder and appends it; the library (its device is null when none opened).
    RenderLib* AddRenderLib(int32_t deviceKind);
    // The first render library's frame cache, null without one.
    FileCache* FrameCache() const;
    // Sets the frame cache's memory budget from the physical memory and the configured share,
    // reserve and forced limit, and prints it.
    void ApplyMemoryLimit();
    // The configuration passes: the network and general keys (construction) and the cache keys
    // with the settings report (opening the user interface).
    static void ReadNetConfig(App_Plx* application);
    static void PrintSettings(App_Plx* application);
    // The preference that the main tool window reads through orvel::ReadBoolPreference.
    static bool ReadBoolPreference(const char* key, bool* value);

    // ---- MIcon tables (under lock) ----
    // Stores one table and posts one change notice to the main window unless one is pending.
    void SetMiconTable(const char* name, const ScriptVal& value);
    // On the main thread: lets every open project process its status changes, calls the MIcon
    // hooks and clears the pending notice.
    static void NotifyMiconChanged(void* unused);
    // While on, errors reported to the user (ReportError) also show in the message dialog, those
    // reported before first; the user interface turns it on once the main window has its views,
    // shutdown turns it off.
    static void ShowReportedErrors(bool show);
    // Writes "AllData:MIcon.cfg" and "AllData:Pallex.prefs"; a file that cannot be written is
    // reported to the user (ReportError) and keeps its old contents. False when either failed.
    bool SaveMiconAndPrefs();
    // Makes this application the preference pages' host (store, MIcon tables, the Settings page's
    // immediate effects), or takes it away again when it is the installed one.
    static void InstallPrefsHost(bool install);
    void AddMiconHook(const orvel::Hook& hook);
    // Removes the first hook of that target.
    void RemoveMiconHook(void* target);

    // ---- Main thread and projects ----
    // Runs callback(data) on the main thread through the main window: sends (wait: the message
    // result, 1 once the callback ran) or posts (true when queued). 0 without a main window.
    static intptr_t PostToMainWindow(void (*callback)(void*), void* data, bool wait);
    // Writes the recent list, waits for the project saves and removes every open project, the
    // last first.
    void CloseAllProjects();
    // Takes an open project out of the open list and detaches its recent entry; the active one
    // first tells the project hooks (message and tag 0x60020000 the project, 0x60020001 0) and
    // unloads the views. Then the application's reference is dropped. Bit 1 of flags is set
    // meanwhile. A project that is not open is left alone.
    void RemoveProject(PlxProject* project);
    // The time the user last marked an open project as seen (the cut view shows what changed
    // since): false for a project that is not open; year 0 until first marked. Kept in memory
    // only, one record per open project, dropped with it.
    bool GetProjectSeenTime(PlxProject* project, DateTime* seen) const;
    // Sets the open project's seen time to now (UTC); nothing for a project that is not open.
    void MarkProjectSeen(PlxProject* project);
    // Adds the chat of that name (ASCII case ignored) of the active project to the project
    // watcher's list; nothing before the watcher started or for a project never saved. Defined
    // with the watcher (project/document/ProjectWatcher.cpp).
    void WatchChat(const char* name);
    // The project hooks, called when the active project changes: a copy of the hook appended,
    // and the first hook of the target removed.
    void RegisterView(const orvel::Hook& hook);
    void UnregisterView(void* target);
    // The "UI.Skin" listener: loads the new skin when the notice comes from skinListener.
    static void OnSkinPreferenceChanged(void* owner, PrefsListener* handle, const char* key,
                                        const ScriptVal& oldValue, const ScriptVal& newValue);

    // Empties table and fills it with the application's maps: the program folder ("PALLEX:",
    // "Pallex:"), the project names onto "Projects:", "Temp:", "AllData:", "Profiles:",
    // "Profile:" and the extra maps of "PATHMAP=" lines, in this order. The tag list is accepted
    // for the callers that pass one and is not used. A project's table starts from this one.
    static void BuildPathMap(App_Plx* application, ScriptVal& table, const orvel::TagList* tags = nullptr);
    // Maps the path with the application's table; the number of replacements.
    static int MapPath(KsPath& path);
    // The name mapped with the application's table: the closest existing alternative, else the
    // first mapped alternative in full. Returns out.
    static StrBuf& ResolvePath(StrBuf& out, const char* name);

    // The application has no control-surface values.
    bool AdjustValue(uint32_t control, float delta) override { return false; }
    bool GetValue(uint32_t control, float* value, bool* isDefault) override { return false; }
    bool ResetValue(uint32_t control) override { return false; }
    bool AdjustTextValue(uint32_t control, int32_t steps) override { return false; }
    bool GetTextValue(uint32_t control, StrBuf* text, bool* flag) override { return false; }
    bool ResetTextValue(uint32_t control) override { return false; }

    // Main window layouts: mode 0 none, 1 cut view, 2 player view, with the docked chat panes.
    void SetMainLayout(Window* window, int32_t mode);
    void CreateModeViews(int32_t mode);
    // Shows the chat of a project (item null: the project chat); an unsaved project only gets
    // the message that it must be saved first. position: x low 32 bits, y high (unused while the
    // docked chat is enabled).
    void OpenChat(PlxProject* chatProject, void* item, uint64_t position);
    void CloseChatPanes();
    void RefreshChatPanes(PlxProject* chatProject, void* item);
    void CloseChat();
    // Before another project is shown: the docked chat panes are detached from their project and
    // item and cleared (CloseChat); without docked panes every chat window is closed, each after
    // "close\n" on the console and a pause of DetachChatPauseMs (one second; tests shorten it).
    void DetachChats();
    static int32_t DetachChatPauseMs;
    bool TestFlags(uint32_t mask, uint32_t value) const { return (flags & mask) == value; }
    // Bit of flags set while a project file loads.
    static constexpr uint32_t kFlagLoading = 1;

    // Held while a window draws.
    static std::recursive_mutex RenderLock;
    // Set from any thread to make a waiting main loop run a pass (made by the constructor).
    static SyncEvent* WakeEvent;

    // Members and their defaults.
    void* playerHolder = nullptr;
    ZAZO* hubClient = nullptr;
    uint32_t hubMode = 0;
    std::vector<orvel::Object*> hubTargets = std::vector<orvel::Object*>(7, nullptr);
    orvel::EventDispatcher* eventDispatcher = nullptr;
    uint32_t flags = 0;
    QueueControls* queueControls = nullptr; // one reference held
    std::vector<void*> proxyRoots;
    std::vector<RenderLib*> renderLibs;
    bool chatPanesEnabled = true;
    bool chatPanesShown = false;
    bool projectChatMode = false;
    bool stereoSurface = false;
    bool annotationsShown = false;
    struct ViewSwitch {
        Window* window = nullptr;
        int32_t mode = 0;
        int32_t countdown = 0;
    };
    ViewSwitch viewSwitch;
    std::vector<void*> recentProjects;
    int32_t viewMode = 0;
    PlxProject* activeProject = nullptr;
    std::vector<PlxProject*> projects;
    bool cacheStatsShown = false;
    int64_t physicalMemory = 0;
    bool closeChatHighlight = false;
    PrefsStore prefs;
    PrefsListener* skinListener = nullptr;
    ScriptVal miconTables;
    bool projectLocking = true;
    int32_t updateLockCount = 0;
    orvel::HookList projectHooks;
    orvel::HookList miconHooks;
    bool miconNoticePending = false;
    Lock lock; // guards the MIcon tables and the pending notice
    // The seen time of each open project that has one (GetProjectSeenTime).
    std::vector<std::pair<PlxProject*, DateTime>> projectSeen;

    // ---- Hub link (AppHub.cpp) ----
    // The seven target slots (1 is the application itself): registering replaces the slot's
    // object; unregistering clears it only while it still holds that object.
    void RegisterHubTarget(uint16_t slot, orvel::Object* object);
    void UnregisterHubTarget(uint16_t slot, orvel::Object* object);
    // Stores the mode and sends it to the hub.
    void SetHubMode(uint32_t mode);
    // The player view's mode when it is shown, else the cut view's; neither shown: unchanged.
    void UpdateHubMode();
    void SendHubValue(uint32_t control, float value, uint32_t flag);
    // Every message of a frame from the hub, its cursor on the first code.
    void ParseHubMessage(HubMessage* frame);
    // A press of a key id with bits 8 to 15 set runs "Scripts:ZAZO/<key>.lua" (else ".py") on a
    // worker when it exists; true in every case.
    bool ExternalKey(uint32_t control, bool pressed) override;
    // Records a switch of the window's view mode (null: the main window) for the main loop and
    // wakes it.
    void RequestViewSwitch(Window* window, int32_t mode);

    // ---- Script runs, deferred scripts and the script console (App_PlxRuns.cpp) ----
    // Language codes: 1 Lua, 2 Python 2, 3 Python 3 (which has no runner, so its runs do nothing
    // and yield false). Each run sets the wake event, shows the busy cursor, echoes the text (or
    // path) to the console when echo is asked and the application's echo flag is on, and with
    // undo brackets the run in one undo record, which the run's recording setters fill.
    // Main thread only.
    //
    // The runner's result (Lua: false after a load or run error), or false for a code without
    // a language. restricted (the project loader's runs, Lua only, undo off): the text sees only
    // "App():Project()" and runs bounded (app/RestrictedLoad.h); RestrictedLoadActive meanwhile.
    bool RunScript(int32_t language, const char* text, bool undo, bool echo, bool restricted = false);
    // The language comes from the text after the last "." of the path, letter case counting:
    // "py" and "py2" Python 2, "py3" Python 3, anything else (and no ".") Lua.
    bool RunScriptFile(const char* path, bool undo, bool echo);
    // Start a worker and return true at once (false for a code without a language); the cursor
    // and the undo record cover only the start. debug (Lua only; may be null) is a script
    // editor's record of a debugged run.
    bool RunScriptAsync(int32_t language, const char* text, bool undo, bool echo, DebugState* debug);
    bool RunScriptFileAsync(const char* path, bool undo, bool echo, DebugState* debug);
    // Queue a run for the main loop's next deferred pass; they set the wake event.
    // reportAs (may be null) names what the user asked for: a failed run is then reported to
    // the user (ReportError) with the script's last console line; with opensProject a run that
    // opened no project counts as failed.
    void QueueScript(int32_t language, const char* text, bool undo, const char* reportAs = nullptr,
                     bool opensProject = false);
    void QueueScriptFile(const char* path, bool undo, const char* reportAs = nullptr);
    // The proxy level definition with that id (2 to 5), searched from the last; null when none.
    // The player's code knows it as FindProxyLevel.
    const ProxyFormat* FindCodec(int32_t id) const { return FindProxyFormat(proxyFormats, id); }
    const ProxyFormat* FindProxyLevel(int32_t id) const { return FindCodec(id); }
    // The deferred pass: unless DeferredScriptsSuspended, runs every queued entry in order with
    // echo on, also entries queued meanwhile, and empties the list.
    void RunDeferredScripts();
    DeferredScriptList deferredScripts;
    // Points the user bar's buttons at the runs of the application in ThePlx (a press with no
    // application logs a line). The editor entry stays the user bar's own until the script editor
    // pane exists.
    static void InstallUserBarRuns();

    // The process's script console; any thread. Appends the formatted text as one piece and
    // marks the console panes for a redraw.
    static void EchoScript(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void EchoScriptV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
    // The piece at the cursor (the cursor moves on by one), or null past the end.
    static const char* NextConsoleLine(uint32_t* cursor);
    static uint32_t ConsoleLineCount();
    // ---- End of the script runs ----

    // ---- Main loop (AppMainLoop.cpp) ----
    // Runs passes until a pass finds no window: each updates, lays out, handles input for and
    // draws every window, presents the windows that drew, then polls (something animates or must
    // redraw) or waits for a message, drains the event dispatcher, applies the inactivity timeout,
    // closes the queued windows, carries out a view switch and runs the deferred scripts. A wake
    // thread (with a main window) turns WakeEvent into a timer message to the main window; a pump
    // thread serves its own message queue. Both live exactly as long as the loop.
    void MainLoop() override;
    // One window's part of a pass. A window draws only when a pane's view is marked for drawing
    // or its contents were lost, and then it draws every pane (a pane without a view clears in its
    // clear colour); it is presented only after such a draw.
    void UpdateWindow(Window* window, float seconds) override;
    int HandleInput(Window* window) override; // nonzero when the window must redraw
    void DrawWindow(Window* window) override;
    void RequestFullDraw(Window* window) override;
    void PresentWindow(Window* window) override;
    // The skin keys and the global keys of the main window (AppGlobalKeys.cpp); each answers
    // whether the pass must redraw.
    bool HandleSkinKeys(Window* window);
    bool HandleGlobalKeys(Window* window);
    // Something moves by itself (tools, views, playback, a numeric drag, a render queue): the loop
    // polls instead of waiting.
    bool IsAnimating();
    // Adds the time; each time the sum passes 5 seconds it restarts and releases the locks of the
    // open projects other than the active one.
    void ReleaseIdleProjectLocks(float seconds);
    // Carries out the recorded view switch.
    void SwitchView();
    // Wraps the values in an action and posts it to the event dispatcher: kinds 0 None, 1 System,
    // 2 Global, 3 Project, 4 Sub, 5 TrackM, 6 ClipM, 7 TrackV, 8 ClipV, 9 Loader. Any other kind,
    // or no dispatcher, posts nothing. name, text and args are copied; owner is not counted.
    void PostAction(int32_t kind, const char* name, ScriptObject* owner, const char* text,
                    const ScriptVal* args);
    // Post the opening ("StartUndo", "App():undoStartBlock(name)" with the name as a quoted Lua
    // literal; null: "") and the closing ("EndUndo", "App():undoEndBlock()") of a named undo
    // record as kind-0 actions owned by the application: the actions posted between them run
    // inside that record.
    void PostUndoBlockStart(const char* name);
    void PostUndoBlockEnd();
    // Runs the text of every action the dispatcher's worker has finished with (Lua, undo and echo
    // on) and releases them; how many were taken (0 while the worker is busy or without one).
    int RunFinishedActions();

    // Restarted by user activity; decides the project inactivity timeout.
    static LoopStopwatch InactivityTimer;
    // True during passes in which a render queue is active (the proxy panel shows it).
    static bool RenderingActive;
    // Thumbnails the cut view renders per pass: 1 while input events wait, else 9.
    static int32_t ThumbsPerPass;
    // Passes run by loops of this application (diagnostics and tests).
    uint64_t loopPasses = 0;
    float idleLockSeconds = 0;
    // The key-help page of the current context is drawn over every view (toggled by a global key).
    bool keyHelpShown = false;
    // ---- End of the main loop ----

    // ---- Cache flushes (AppFlush.cpp) ----
    // Main thread. Releases the ready frames that no cache id uses and nobody has locked, and closes
    // the idle video readers beyond 4. With flushCompositor and "FLUSHKESTRUN" on, asks a
    // compositing application ("Kestrun") on this machine to purge its cache (0.1 s to answer).
    void FlushCaches(bool flushCompositor);
    // Drops the queued and loading frames that nobody waits for any more (resetting the mirror
    // folders' pending reads), releases every unused ready frame and closes every idle video
    // reader.
    void FlushMediaCache();
    // Flips the player view's mute flag (nothing without a player view).
    void ToggleMute();
    // Sets the timeline panel's loop region to the in and out points of the clip under its
    // current frame, or, when the region already is that clip's, restores the region it replaced.
    void ToggleLoopToCurrentClip();
    // A copy of the cache folder; empty when there is none. The project is not consulted.
    std::string GetCachePath(PlxProject* project = nullptr) const;
    // ---- End of the cache flushes ----

    // ---- View and tool commands (AppViewCommands.cpp, AppToolCommands.cpp, AppDialogs.cpp) ----
    // Main thread only. A view counts as shown while it is the current view of a pane (it has a
    // render target); the cut view, the player view and the timeline panel are the application's
    // members. Every command does nothing (or answers false or null) when what it needs is
    // missing.
    //
    // Queries. Any of the render, farm, proxy, paint or audio tools active, the EDL import dialog
    // open, the dialog box showing, or one of the four mini-icon popups active: views keep their
    // keys and clicks to themselves meanwhile.
    bool IsAnyToolOpen();
    // The numeric drag runs in typed entry with its keypad open.
    static bool IsTypedEntryActive();
    // The sub item of the first cut view of any window, else the timeline panel's; null.
    void* GetLoadedSubItem();
    // Null without a loaded sub item; else the first track of the first cut view, or the timeline
    // panel's track when that view has none.
    void* GetLoadedTrack();
    // The player view is shown and the active layout holds more than one viewer.
    bool IsMultiViewerLayout();
    // The main window is full screen (false without windows).
    bool IsFullScreen();
    bool ControlsShown() const { return !controlsHidden; }
    static bool IsShown(const PaneView* view);

    // Opening and closing windows and tools.
    // A new script editor window; null when it cannot open.
    Window* OpenScriptEditor();
    // Finds the script watch window, or opens it; null when it cannot open.
    Window* OpenScriptWatch();
    // A second log window is refused by CreateWindow.
    void OpenLog();
    // Closes the window of the first program-out view.
    void CloseProgramOut();
    // From the player view: asks the main loop once for the cut view and queues the script that
    // calls this again there. In the cut view: the render tool for the selection's first slot.
    // 1 when the render tool was set up, else 0.
    int32_t OpenRenderTool();
    void OpenProxyTool();
    void OpenLayoutTool();
    void OpenPaintTool();
    void OpenEdlImport();
    // By name: "RenderOut", "ProxyTool", "InfoTool" (nothing), "LayoutTool", "PaintTool",
    // "EDLTool", "ProgramOut"; null or "" closes every tool, the import dialog and the popups;
    // other names nothing. Names count letter case.
    void CloseTool(const char* name);
    // The cut view or player view unloads or reloads: the tools close (the proxy tool, menu,
    // overview and audio tool are also deleted), the import dialog hides, the popups close.
    void CloseToolWindows();
    // The render device was lost: every tool and the import dialog are deleted and forgotten.
    void DeleteToolWindows();
    // Unloads the main cut and player views, then each window's first player and cut view.
    void UnloadViews();
    // explore: opens the project's media folder in the file manager. Else asks for media files
    // and imports them (a wave file alone), at the play head when the player is shown, else into
    // the items carried by the pointer.
    void ImportMedia(bool explore);
    // The two item-follow switches (both off until a script pane follows the cut view's items),
    // and what the cut view reports to follow: nothing unless both are on.
    bool followItemSwitches[2] = {false, false};
    void ShowItemInScriptPane(PlxProject* project, void* item);
    // Whether the script that OpenRenderTool queued has yet to bring the cut view (process-wide).
    static bool RenderSwitchPending;
    // The EDL import dialog (one reference held), made on first use.
    orvel::View* edlImportDlg = nullptr;

    // Full screen and the main tool window's controls (timeline panel and user bar).
    void ToggleFullScreen();
    void SetFullScreen(bool on);
    void ToggleControls();
    // Changes only when the state would change.
    void ShowControls(bool show);

    // The main window's native caption for the project, and the load progress in it.
    void ShowProjectTitle(PlxProject* project);
    void BeginLoadProgress(int32_t total);
    void EndLoadProgress();
    // One more item loaded: a new whole percentage shows as "loading %d%%".
    void StepLoadProgress();
    int32_t loadedItems = 0;
    int32_t loadTotal = 0;
    static int32_t LastLoadPercent; // -1: none shown yet

    // Dialogs. AskString opens the string dialog in the main tool window; when a button closes it,
    // callback(data, 1 for "OK" else 0, the text) runs once. box (x, y, width, height in the
    // tool window; null: the default place and size) places the dialog.
    using AskStringCallback = void (*)(void* data, int32_t ok, const char* text);
    void AskString(const char* title, const char* text, AskStringCallback callback, void* data,
                   const int32_t* box = nullptr);
    // Asks for a project file with the open-project requester, loads it and shows it without
    // keeping a lock; nothing when the user cancels or the file does not load.
    void LoadProjectFromDialog();
    static intptr_t AskStringDone(void* target, orvel::Object* sender, uint32_t message, int32_t id,
                                  void* data, orvel::TagList* tags);
    // The dialog box's failure message over the cut view (else the player view), with
    // " - ERRCODE %d\n" when code is above 0.
    void ShowError(const char* text, int32_t code);
    // The dialog box's project-version message: the version found in the file and the file's
    // name.
    void ShowVersionMismatch(const char* version, const char* fileName);

    // Window-state hooks: minimising stops playback and frees caches and renders; restoring does
    // nothing; after a lost device every pane's target is made again.
    void ReleaseOnMinimize() override;
    void OnRestore() override {}
    void RedrawAllTargets();
    // ---- End of the view and tool commands ----

    // ---- Opening the user interface and shutdown (AppStartUI.cpp, AppShutdown.cpp) ----
    // Main thread only. OpenUI runs StartUI: the MIcon tables, the command-line action (queued
    // for the first pass of the main loop; a read test runs at once and nothing opens), the
    // main window with its skin, tool window, views and layout, and the first empty project.
    void OpenUI() override;
    void StartUI();
    // Farm-manager mode ("FARMMANAGER" set): the main window, captioned "Farm manager", holds only
    // the cut view with the farm panel open over it for good.
    void OpenFarmManagerUI(Window* main);
    // Saves the recent list, the MIcon tables and the preferences, closes the projects and
    // releases tools, views, skins, windows, threads, render libraries and the edit history, in
    // an order in which nothing is used after it was released. Runs once after the main loop.
    void Shutdown() override;
    // Makes the root, the arrays "Status", "Assign", "Custom", "Filter" and "Metadata" with its
    // arrays "Clip" and "File" tables where they are not, and moves the text of an older entry's
    // element 1 to its key "Name".
    static void NormaliseMiconTables(ScriptVal& tables);
    // Opens the program-out window at the "SDIPOS" rectangle, borderless.
    void OpenProgramOut();
    // The disk read tests of "/rtest=" and "/rdtest=" (AppReadTest.cpp); folder is the rest of
    // the command line, changed in place.
    void ReadTest(char* folder);
    void ReadDecodeTest(char* folder);
    // Both with the frame cache's test mode (1 reads, 2 reads and decodes).
    void RunReadTest(char* folder, int32_t mode);
    // The wait after a read test (10 seconds; tests shorten it), and the most requests that were
    // outstanding at once.
    static int32_t ReadTestWaitMs;
    static int32_t ReadTestMostPending;
    // The "SDIFORCEMODE" setting, read when the user interface opens, for the program-out view.
    int32_t programOutMode = 0;
    // ---- End of opening the user interface and shutdown ----

    // ---- The current project's folders (any thread) ----
    // What the project operations and the path maps read of the project last shown or given a
    // media path: its real project folder and data folder, its media path as stored (or its real
    // folder when it has none) and the media folder resolved from it. Each is unset (nullopt)
    // until set. The file layer maps paths on worker threads, so the four live under a lock of
    // their own, which no other lock is taken under; readers get a copy.
    struct ProjectFolders {
        std::optional<std::string> projectFolder;
        std::optional<std::string> projectDataFolder;
        std::optional<std::string> mediaPath;
        std::optional<std::string> resolvedMediaFolder;
    };
    ProjectFolders CurrentFolders() const;
    void SetCurrentProjectFolder(std::optional<std::string> folder) {
        SetCurrentFolder(&ProjectFolders::projectFolder, std::move(folder));
    }
    void SetCurrentProjectDataFolder(std::optional<std::string> folder) {
        SetCurrentFolder(&ProjectFolders::projectDataFolder, std::move(folder));
    }
    void SetCurrentMediaPath(std::optional<std::string> path) {
        SetCurrentFolder(&ProjectFolders::mediaPath, std::move(path));
    }
    void SetResolvedMediaFolder(std::optional<std::string> folder) {
        SetCurrentFolder(&ProjectFolders::resolvedMediaFolder, std::move(folder));
    }
    // ---- End of the current project's folders ----

    // ---- Scripts' handle of the application (scripting/luaapi) ----
    // The raw object API's tables hold the application by the handle of this mark.
    static constexpr const char* LiveClassName = "App_Plx";
    LiveMark liveMark{this, LiveClassName};
    // ---- End of the scripts' handle ----

private:
    // One pass; false (nothing done) when no window is left.
    bool RunPass(LoopStopwatch& frame);
    // The render step of a pass: at most 10 frames, ending after the frame that passes 2 seconds.
    void RenderQueueFrames();
    void WaitForUpdatesAndActions();
    void ApplyInactivityTimeout();
    // Per window: the last input result, whether its next draw must draw every pane, and whether
    // it drew since it was last presented. Entries of closed windows go after each close.
    struct WindowPassState {
        bool lastInput = false;
        bool fullDraw = true;
        bool presentPending = false;
    };
    std::vector<std::pair<Window*, WindowPassState>> m_PassStates;
    WindowPassState& PassState(Window* window);
    void ForgetClosedPassStates();

    PathMapHost* m_PreviousPathMapHost = nullptr;
    void SetCurrentFolder(std::optional<std::string> ProjectFolders::*field,
                          std::optional<std::string> value);
    mutable std::mutex m_FoldersLock; // guards m_Folders only
    ProjectFolders m_Folders;
    bool (*m_PreviousPreferenceReader)(const char* key, bool* value) = nullptr;
    // Shows or hides the main tool window's controls and attaches it to the pane's view.
    void ShowMainTool(PaneView* pane, bool controls);
};

// The one application object (null until it is made and after it is deleted).
extern App_Plx* ThePlx;

// The maker of the cut view that CreateModeViews puts into the main window: the cut-view library
// installs its own when a program links it; without one (null) the least View_Cut is made.
using CutViewMaker = View_Cut* (*)();
void SetCutViewMaker(CutViewMaker maker);

// Makes the application the player's host (views/PlayerHost.h), or takes it out again.
void InstallAppPlayerHost(bool install);

// Where the media and audio requesters start: the project's media folder; when that is not a
// folder, the project's own folder when it exists, else the program folder. Empty without a
// project or a media folder.
std::string MediaStartFolder(PlxProject* project);
