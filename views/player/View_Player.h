#pragma once
// The player pane of the main window and its program-out twin. The pane shows the active player
// layout of the active project; in every main-loop pass its per-frame process (from HandleInput
// and from Draw) keeps the shown sub's sound in step with the picture, drives the transport bar's
// length and clock, asks the layout to read frames ahead while playing forward and lets every
// viewer on screen draw. It also draws the one-line information overlay, keeps the zoom of its
// canvas, and turns items dropped on it into clips of the track the timeline panel shows.
//
// Everything above the player (the application, the timeline panel's owner, the cut view, the
// review tools) is reached through the player host, the project services and the review tool
// services; each step whose partner is missing does nothing.
//
// Both panes are script objects of the class "PlayerView".
//
// Threads: main thread only. The decode quality and the EXR layer are written under their own
// locks, the watcher's pause flag under its own.
#include "orvel/base/Object.h"
#include "platform/LoopClock.h"
#include "views/PaneViews.h"

#include <cstdint>
#include <string>
#include <vector>

class AudioClip;
class Window;
class orvel_Tool;
class PlayerLayout_Layout;
class PlayerLayout_Tool;
class PlxProject;
class RenderLib;
class ScriptInfo;
class layoutViewer;
namespace orvel {
class PlayerControls;
class TrackView;
} // namespace orvel

// The "PlayerView" class descriptor.
ScriptInfo& PlayerViewInfo();

// What the sound does in one pass, decided from the transport and the sound's state.
struct PlayerSoundStep {
    enum Action { None, Stop, Start, Seek, StartAndSeek };
    Action action = None;
    int64_t expected = 0; // sample frame the picture asks for
};
// The sound rule: at rate r = max(1, fps) the picture at frame f wants the sample
// floor(sampleRate x f / r) less the slip's samples. While playing forward with the picture ready
// the sound stops before its start and past its end, starts when it is silent inside, and seeks
// when it drifted by more than sampleRate / min(4, r) samples; in every other state it stops.
PlayerSoundStep DecidePlayerSound(bool playingForward, bool ready, int32_t frame, double fps,
                                  double slipSeconds, uint32_t sampleRate, uint64_t length, bool soundPlaying,
                                  uint64_t playPosition);

class View_Player : public PaneView, public orvel::Object {
public:
    explicit View_Player(bool mainWindowForm = true);
    ~View_Player() override;

    // ---- Control surface (hub target slot 4) ----
    // 2-5 move and turn the active layout's slice line, 513-515 pan and zoom the canvas.
    bool AdjustValue(uint32_t control, float delta) override;
    // 5: the slice angle, default while 0.
    bool GetValue(uint32_t control, float* value, bool* isDefault) override;
    bool ResetValue(uint32_t control) override;
    // On press: 1 toggles the slice mode of the current viewer's layout; 16 opens the colour
    // adjust dialog, 17 the player colour adjust dialog.
    bool ExternalKey(uint32_t control, bool pressed) override;

    // ---- Pane life ----
    void Init(const char* viewName, Engine2D* drawEngine) override;
    void Shutdown() override;
    void Unload() override;
    void Reload(int32_t mode) override;
    void Activate() override;
    void Deactivate() override;
    void Update(float seconds) override;
    // The pane's input pass: navigation, the tools over the pane in their order, the clicks, the
    // menus, the per-frame process's input and the key map. True when the pass used the input.
    bool HandleInput() override;
    void OnViewportChanged() override;
    void Draw() override;

    // ---- Playback ----
    // The per-frame process: mode 0 input pass, 1 draw pass. True while the input pass holds a
    // drag.
    bool Process(int32_t mode);
    // Moves the play head to the frame clamped to the sequence; with notify the timeline panel
    // centres on it.
    virtual void SeekFrame(int32_t frame, bool notify);
    // Reloads the pane for the project now active.
    virtual void Rebuild();
    // The frame changed since the last true answer, or a viewer's main render is still at work;
    // a true answer wakes the main loop.
    bool NeedsRedraw();
    // Inserts media items into the shown track at the play head (or, over a layout of several
    // viewers, shows the first in the last made or current viewer).
    virtual void DropItems(const std::vector<void*>& items);
    // The application's import calls it by this name.
    void InsertAtPlayHead(const std::vector<void*>& items) { DropItems(items); }
    // The project's audio entry of the shown sub (null: none) and its slip in seconds.
    virtual void SetAudioSource(void* entry, double slip);
    // The sound of the audio entry (null: none).
    AudioClip* Sound() const;

    // ---- Zoom ----
    virtual void ZoomAll();
    virtual void ZoomViewerFit();
    void ZoomFit() { ZoomViewerFit(); }
    virtual void ZoomNative();
    // The world rectangle fitted to a w x h content area (integer halving as the canvas does).
    static void FitRect(float x0, float y0, float x1, float y1, float width, float height, float out[4]);

    // ---- Versions, loop, references, proxies ----
    virtual void PrevVersion();
    virtual void NextVersion();
    virtual void SelectVersion(int32_t n);
    virtual void SetLoopInHere();
    virtual void SetLoopOutHere();
    virtual void ShowReference(void* playlist);
    void ClearReferences();
    virtual void SelectProxyMode(int32_t mode, bool force);

    // ---- Display (the process-wide display settings) ----
    // -1 toggles stereo, 0 mono, other modes become the display mode.
    virtual void SetStereoMode(int32_t mode);
    virtual void SetStereoView(int32_t view, bool save);
    // Slice mode of the current viewer's layout; switching it on stops playback.
    bool IsSliceActive();
    virtual void SliceActivate(bool on);
    bool SliceActive() { return IsSliceActive(); }

    // ---- Keys, menus and dialogs (PlayerInput.cpp, PlayerMenus.cpp) ----
    // The zoom of the wheel and the page keys: d pixels' worth off each side of the x range
    // (negative narrows), square pixels and the zoom limits kept about the centre.
    void ZoomByPixels(float d);
    // The slow-motion ladder of the speed numerator n and denominator m (n up to 400, m up to 500).
    static void SpeedFaster(int32_t& n, int32_t& m);
    static void SpeedSlower(int32_t& n, int32_t& m);
    // The context menu at the pointer in the host tool window, and the frame-skip popup (id 1).
    virtual void OpenContextMenu();
    void OpenFrameSkipMenu();
    // The clip dialogs 3 (colour adjust), 4 (metadata), 6 (stereo adjust), 5 (stereo crop): with
    // toggle a shown dialog of the id is closed instead; without, a new one is made each time.
    virtual void OpenColorAdjust(bool toggle);
    virtual void OpenMetadata(bool toggle);
    virtual void OpenStereoAdjust(bool toggle);
    virtual void OpenStereoCrop(bool toggle);
    virtual void OpenPlayerColorAdjust();
    virtual void ToggleVersionCompare();
    // Closes the player colour adjust and the version compare, which only the player shows.
    void CloseHostDialogs();
    // The host tool window's root holds a view of the id.
    bool IsDialogShown(int32_t id);
    // The notes of the item at the play head, of the project, and the chat panes following them.
    virtual void OpenMediaNotes();
    virtual void OpenProjectNotes();
    void FollowChat();
    // The display operations of the menus.
    void SetDecodeQuality(int32_t level);
    void ToggleSwapEyes();
    // The key-help rows of the player's page (2), in order.
    struct KeyHelpRow {
        const char* key;
        const char* description;
    };
    static const std::vector<KeyHelpRow>& KeyHelpRows();
    // The clip of the panel's track under the play head with the version the current viewer
    // shows for it (and that version's media item); false when any of them is missing.
    bool ClipAtPlayHead(void** track, int32_t* clip, int32_t* version, void** item);
    // The unsaved project asks to be saved first (the dialog box); true when it did.
    bool AskSaveFirst();

    // ---- What the pane works with (null when missing) ----
    static PlxProject* Project();
    static PlayerLayout_Tool* Tool();
    static PlayerLayout_Layout* ActiveLayout();
    static orvel::TrackView* Panel();
    static orvel::PlayerControls* Controls();
    layoutViewer* CurrentViewer();
    // The tool window laid over the pane (null: none).
    orvel_Tool* HostTool() const;
    bool AudioAudible() const { return !muted; }

    // ---- Fields ----
    int32_t zoomMode = 0; // 0 none, 1 all, 2 viewer fit, 3 1:1
    // Set by others before they switch the main window to the player: the next activation clears
    // it and does not start playback, and Rebuild keeps the play head.
    bool skipAutoPlay = false;
    bool recentrePending = true;
    bool leftClicked = false, rightClicked = false, middleClicked = false;
    int32_t currentFrame = 0;
    int32_t lastNotifiedFrame = 0;
    LoopStopwatch inputClock;
    bool overlayClipInfo = false;
    void* audioSource = nullptr; // the project's audio entry, not owned
    double audioOffset = 0.0;
    // The sound is off (the application's mute toggles it); the sound plays at volume 1 otherwise.
    bool muted = false;
    std::vector<std::string> droppedFiles, droppedSequences;
    RenderLib* projectRenderLib = nullptr;
    layoutViewer* menuViewer = nullptr;
    // 1 the main window's player, 0 the program out.
    bool mainForm;
    // Whether the last Draw showed the host menu bar and the information line.
    bool menuBarShown = true;
    // What the chat panes were last made to follow (project null: nothing).
    struct FollowedChat {
        PlxProject* project = nullptr;
        void* item = nullptr;
        bool projectMode = false;
    };
    FollowedChat followedChat;
    // The moved viewer's position when its drag began.
    float dragOrigin[2] = {0, 0};

protected:
    // The zoom operations' common end: fits the world rectangle (60 pixels of controls bar taken off
    // while the controls show) and applies it when an edge changed.
    void ApplyFit(float x0, float y0, float x1, float y1);
    void ApplyRanges(float x0, float x1, float y0, float y1);
    void CentreOneToOne();
    void ProcessSound(orvel::PlayerControls& controls, PlayerLayout_Layout* layout);
    bool ProcessDrags(orvel::PlayerControls& controls, PlayerLayout_Layout* layout);
    void DrawInformationLine(PlayerLayout_Layout* layout, orvel::PlayerControls& controls);
    void ImportDroppedFiles();
    // The key map of the input pass; shiftLeft: a left click with Shift alone came in this pass.
    // True when a handled key changed the picture.
    bool HandleKeyMap(Window* window, bool shiftLeft);
    // A choice of the popup menu open on the pane.
    void RunPopupChoice(int32_t kind, int32_t id, int32_t item, bool rightClick);
    // A clip dialog of the id: made, added and given the clip under the play head as target.
    void OpenClipDialog(int32_t id, bool toggle);
    // Shows the first item in the viewer the layout made last (else the current one), frees the
    // renders and queues the scripts that rebuild the pane.
    void ShowInViewer(PlayerLayout_Layout* layout, void* item);
};

// The program-out pane: the player's picture on a second output, in the effective stereo mode
// the application forces for it ("SDIFORCEMODE", 0 or more) and never wider than the fitted
// current viewer.
class View_SDI : public View_Player {
public:
    View_SDI() : View_Player(false) {}
    ~View_SDI() override;
    void Draw() override;
    // The largest canvas scale the last Draw allowed (world units per pixel).
    float fitScale = 0.0f;
};
