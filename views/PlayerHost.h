#pragma once
// What the player, its layouts and viewers need of the application, which stands above them in
// the library layers: the configuration values the application read, and flushing the media
// caches. The application installs its host when it is made; without one the player reads the
// default configuration and flushes nothing, and tests install recording fakes.
//
// Threads: main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class FileCache;
class KeyHelp;
class PaneView;
class PlayerLayout_Tool;
class PlxProject;
class Thumb_Item;
class View_Player;
namespace orvel {
class Object;
class TrackView;
class View;
struct Hook;
} // namespace orvel
class ScriptVal;
class Window;
struct AppConfigValues;

class PlayerHost {
public:
    virtual ~PlayerHost() = default;
    // The application's configuration values; null: the defaults (12 buffered frames,
    // pre-buffering on).
    virtual const AppConfigValues* Config() { return nullptr; }
    // Flushes the media cache and the video readers; with askCompositor also the compositing
    // application's cache when the configuration asks for it.
    virtual void FlushCaches(bool askCompositor) {}
    // The frame cache whose queued and loading entries the layouts' readiness test counts: the
    // process-wide one (null while no render system made it).
    virtual FileCache* FrameCache();
    // Builds the panes of a main-window layout (1 cut view, 2 player) in the window (null: the
    // main window) and records it as the current one.
    virtual void SetMainLayout(Window* window, int32_t mode) {}
    // The timeline panel, which stands above the layouts: the sub item and the track it shows
    // (null: none), and the version it is told the viewers show.
    virtual void* PanelSubItem() { return nullptr; }
    virtual void* PanelTrack() { return nullptr; }
    virtual void PanelSetVersion(int32_t index) {}
    // What the transport bar asks of the application: signal the main loop's wake event, toggle
    // the loop to the clip under the frame, whether the player shows a layout of more than one
    // viewer and that layout's length, and the track the player shows (null: none).
    virtual void Wake() {}
    virtual void ToggleLoopToCurrentClip() {}
    virtual bool IsMultiViewerLayout() { return false; }
    virtual int32_t ActiveLayoutLength() { return 0; }
    virtual void* GetLoadedTrack() { return nullptr; }
    // The version index the active layout's current viewer shows for a clip (0 without one), and
    // the number of frames the first viewer of the active project's first layout holds queued.
    virtual int32_t ShownVersion(void* clip) { return 0; }
    virtual int32_t FirstViewerQueuedFrames() { return 0; }
    // Runs a script text (language 1 Lua) through the application, recorded for undo and echoed to
    // the console when asked; false when it did not run or failed.
    virtual bool RunScript(int32_t language, const char* text, bool undo, bool echo) { return false; }
    // The application's view registry: its hooks hear when the active project changes (message
    // 0x60020000 for the project that stops being active, 0x60020001 for the one that becomes
    // active) and when its title changes. Removing takes the first hook of the target.
    virtual void AddProjectHook(const orvel::Hook& hook) {}
    virtual void RemoveProjectHook(void* target) {}
    // Control-surface keys reach the object registered for a hub slot.
    virtual void RegisterHubTarget(uint16_t slot, orvel::Object* object) {}
    virtual void UnregisterHubTarget(uint16_t slot, orvel::Object* object) {}
    // Calls use with the application's MIcon "Custom" table (the user's custom metadata fields)
    // while holding the application's MIcon lock; nothing without an application.
    // The application hides its controls (the player's "Hide Controls").
    virtual bool ControlsHidden() { return false; }
    virtual void CustomFields(const std::function<void(const ScriptVal& custom)>& use) {}

    // ---- What the timeline panel asks of the application and of the panes above it ----
    // The player pane: whether it is shown in a window; moving its play head (clamped, the panel
    // told when asked); the sound that plays with the pictures (an audio entry, null: none) and
    // its slip in seconds; the current viewer's version steps and choice (counted from 1); the
    // loop points at the frame it last showed; the proxy mode (0 off, 1 to 5).
    virtual bool PlayerShown() { return false; }
    virtual void SeekFrame(int32_t frame, bool tellPanel) {}
    virtual void SetAudioSource(void* entry, double slip) {}
    // The player's sound switched on or off, and whether it is off (true without a player).
    virtual void ToggleMute() {}
    virtual bool IsMuted() { return true; }
    virtual void PrevVersion() {}
    virtual void NextVersion() {}
    virtual void SelectVersion(int32_t n) {}
    virtual void SetLoopInHere() {}
    virtual void SetLoopOutHere() {}
    virtual void SelectProxyMode(int32_t mode, bool force) {}
    // The cut view: the track it shows while it is shown in a window (null: not shown or none),
    // and loading the first track of its sub into the panel.
    virtual void* CutViewTrack() { return nullptr; }
    virtual void ShowCutViewFirstTrack() {}
    // Switches the window's view (null: the main window; 1 cut view, 2 player) on the next pass.
    virtual void RequestViewSwitch(Window* window, int32_t mode) {}

    // ---- What the player pane asks of the application ----
    // The timeline panel (null before the user interface is built), the main window's player
    // pane, and whether the cut view is shown in a window.
    virtual orvel::TrackView* TrackPanel() { return nullptr; }
    virtual View_Player* MainPlayer() { return nullptr; }
    virtual bool CutViewShown() { return false; }
    // Runs a Lua text at the end of the main-loop pass (no undo record).
    virtual void QueueScript(const char* text) {}
    // The control surface's mode word (0x7fff0002 while the player is shown).
    virtual void SetHubMode(uint32_t mode) {}
    // A numeric drag field is in typed entry; a render, farm, proxy, paint, EDL import, dialog box,
    // audio, status, assign, custom or info tool is open; closing them all.
    virtual bool IsTypedEntryActive() { return false; }
    virtual bool IsAnyToolOpen() { return false; }
    virtual void CloseToolWindows() {}
    // The lighter flush of the media cache alone.
    virtual void FlushMediaCache() {}
    // The stereo mode the program out is forced to while stereo shows ("SDIFORCEMODE"; negative:
    // not forced).
    virtual int32_t ProgramOutMode() { return 0; }
    // The keyboard-help registry (null: none).
    virtual KeyHelp* KeyHelpRegistry() { return nullptr; }
    // Shows or hides the menu bar of the tool window attached to the pane.
    virtual void ShowHostMenuBar(PaneView* pane, bool show) {}
    // The "default" layout of the tool made active with one viewer showing the sub loaded in the
    // cut view.
    virtual void ShowCutViewSub(PlayerLayout_Tool* tool) {}
    // The sub loaded in the cut view (null: none).
    virtual Thumb_Item* CutViewSub() { return nullptr; }
    // Opens the project's layout tool on the cut view when it is shown, else on the player.
    virtual void OpenLayoutTool(PlxProject* project) {}
    // Moves the files and sequences that the file-drop poller holds for the player onto the ends of
    // the two lists (internal paths).
    virtual void TakeDroppedFiles(std::vector<std::string>& files, std::vector<std::string>& sequences);

    // ---- The player's keys, menus and dialog actions ----
    // The main window's full-screen state and the controls (timeline panel and user bar).
    virtual void ToggleFullScreen() {}
    virtual bool IsFullScreen() { return false; }
    virtual void ToggleControls() {}
    // The script editor window, the paint tool and the proxy panel.
    virtual void OpenScriptEditor() {}
    virtual void OpenPaintTool() {}
    virtual void OpenProxyTool() {}
    // The names of the configured script menu's entries, in order.
    virtual std::vector<std::string> ScriptMenuNames() { return {}; }
    // The notes (chat): opening the chat of a project (item null: the project's own) at a screen
    // point; the docked chat panes: whether chat is on and they show, closing them, and making
    // them show a project's or an item's chat; the project-notes mode flag.
    virtual void OpenChat(PlxProject* project, void* item, int32_t screenX, int32_t screenY) {}
    virtual bool ChatPanesShown() { return false; }
    virtual void CloseChatPanes() {}
    virtual void RefreshChatPanes(PlxProject* project, void* item) {}
    virtual void SetProjectChatMode(bool on) {}
    virtual bool ProjectChatMode() { return false; }
    // The player's dialogs by view id (1 player colour adjust, 2 version compare, 3 colour adjust,
    // 4 metadata, 5 stereo crop, 6 stereo adjust), made with only their id set; null while no
    // dialog of the kind exists (by default the maker installed for the id). The clip dialogs'
    // target: the version node of a clip of a track (track null: none) in the project.
    virtual orvel::View* NewPlayerDialog(int32_t id);
    // By default the targeter installed for the dialog's id, when there is one.
    virtual void SetDialogTargets(orvel::View* dialog, PlxProject* project, void* track, int32_t clip,
                                  int32_t version);
    // Puts the comp text of a clip's version of a track on the clipboard.
    virtual void CopyClipAsComp(void* track, int32_t clip, int32_t version) {}
    // A choice in one of the in-view menu bar's popup menus (kind 5 its menus, 6 a LUT slot's, 7 a
    // guide slot's; id the menu or slot, item the chosen row) made over the pane.
    virtual void RunMenuBarCommand(PaneView* pane, int32_t kind, int32_t id, int32_t item, bool rightClick) {}
};

// The makers of the player's dialogs by view id (1 to 6), which the dialogs' library installs when
// a program links it; null removes one. A maker returns a new dialog with its id set (count 0).
using PlayerDialogMaker = orvel::View* (*)(int32_t id);
void SetPlayerDialogMaker(int32_t id, PlayerDialogMaker maker);
// What aims a player's dialog (made by the maker of its id) at the version of the clip of the
// track in the project; installed beside the maker, null removes one.
using PlayerDialogTargeter = void (*)(orvel::View* dialog, PlxProject* project, void* track, int32_t clip,
                                      int32_t version);
void SetPlayerDialogTargeter(int32_t id, PlayerDialogTargeter targeter);

// The installed host (the do-nothing one until Set is called).
PlayerHost& ThePlayerHost();
// Installs a host (null: the do-nothing one again); the caller keeps ownership.
void SetPlayerHost(PlayerHost* host);

// The buffered-frame count (kept within 3 to 100) and the pre-buffering switch of the installed
// host's configuration.
int32_t PlayerBufferedFrames();
bool PlayerPreBufferingOn();
