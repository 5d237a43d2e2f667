#pragma once
// orvel::TrackView: the timeline panel, docked at the bottom of the main window. It owns the
// transport bar, the dope strip, the track lane and the audio lane, the shown track with its clip
// list, the version index every lane shows and the visible time range the lanes share; it turns
// keys into transport commands, timeline edits and marker changes. Every lasting edit of the
// track is Lua text run through the player host with an undo record; only markers change
// directly.
//
// Time on the panel is held in hundreds of frames: frame f is the time f * 0.01.
//
// Threads: main thread only.
#include "orvel/Dialog.h"
#include "orvel/GroupView.h"

#include <cstdint>
#include <string>
#include <vector>

class _ClipM;
class _TrackM;
class BaseGraph;
class GraphLibB;

namespace orvel {

class PlayerControls;
class TrackDopeView;
class TrackTrackView;
class TrackAudioView;

// The frame around the track and audio lanes: a column laid out inside a 1-pixel inset, with a
// 1-pixel bevel (dark top and left, light bottom and right).
class TrackViewFrame : public VGroup {
public:
    using VGroup::VGroup;
    void SetBounds(int32_t newX, int32_t newY, int32_t w, int32_t h) override;
    void GetSizeHints(SizeHints& hints) override;
    void DrawSelf() override;
};

class TrackView : public Dialog {
public:
    explicit TrackView(TagList* creation = nullptr);
    // Leaves the view registry.
    ~TrackView() override;

    // The transport bar, made with the panel.
    PlayerControls& Controls() { return *controls; }

    // ---- The shown track ----
    // Shows the track (null: none): its library and graph, version 0, the clip list, the bar's
    // frame kept in the library's range, then RefreshAfterEdit.
    void SetTrack(_TrackM* shown);
    void SetVersion(int32_t index) { version = index; }
    // The shown track; with none the cut view is asked once to load its sub's first track.
    _TrackM* GetTrack();
    // The active project's item whose library is the shown sub's (null: none).
    void* GetSubItem();
    // The track's length in frames (0 without one).
    int32_t GetLength();
    // The clip whose [in, out) holds the bar's frame (null: none), and the version index shown.
    _ClipM* CurrentClip() { return currentClip; }
    int32_t VersionIndex() { return version; }
    // Recomputes the current clip from the bar's frame; nothing without the bar.
    void UpdateCurrentClip();
    // In point, out point, front and end dissolve lengths, each rounded to a frame.
    static void GetClipRange(_ClipM* clip, int32_t out[4]);
    // The shown track has an "editLock" above 0.
    bool IsEditLocked();
    // The owning project has an audio entry for the shown sub and its audio lock is set.
    bool IsAudioLocked();
    // After an edit of the track: the timeline-changed flag, the dope strip's cut image, the audio
    // lane's hook and the bar's refresh.
    void RefreshAfterEdit();
    // Read and cleared by the player view once per draw.
    bool TakeTimelineChanged() {
        const bool was = timelineChanged;
        timelineChanged = false;
        return was;
    }

    // ---- The visible range ----
    // Centres the range on the frame, keeping its span; the AndWake form also wakes the main loop.
    void CenterOnFrame(int32_t frame);
    void CenterOnFrameAndWake(int32_t frame);
    // Zooms about the anchor time to that many frames per pixel (never closer than 0.1).
    void Zoom(float anchor, float framesPerPixel);
    // The wheel over a lane: one notch changes the zoom by one whole frame per pixel.
    void WheelZoom(int32_t x, int32_t delta);
    // The lanes' drags of the range, from a pointer position; the panel takes the mouse capture.
    void BeginPanDrag(int32_t px, int32_t py);
    void BeginZoomDrag(int32_t px, int32_t py);
    // Time (hundreds of frames) and the lanes' pixels, on the track lane's x and width.
    float TimeToX(float time);
    float XToTime(float px);
    int32_t FrameToX(int32_t frame);
    int32_t XToFrame(int32_t px);
    float FramesPerPixel();

    // ---- Markers and marked frames ----
    // Adds or removes the marker of the shown version at the media frame of the timeline frame;
    // the project needs saving; not recorded in the edit history.
    void ToggleMarker(int32_t frame);
    // The next (previous) frame after (before) the frame that holds an annotation or a marker:
    // the player seeks it and the range centres on it. Nothing found: the play head stays.
    void NextMarkedFrame(int32_t from);
    void PrevMarkedFrame(int32_t from);

    // ---- Edits, each one Lua text run with an undo record (TimelineEdits.cpp) ----
    // Splits the current clip at the frame (-1: the bar's frame).
    void SplitAt(int32_t frame);
    // The clip at the frame ends there.
    void EndClipAt(int32_t frame);
    // The media frame shown at the frame becomes the clip's first; the play head goes to its in point.
    void SlipInTo(int32_t frame);
    // The clip at the frame ends where its version-0 media ends.
    void FitClip(int32_t frame);
    // Deletes the clip at the frame; its time goes to a neighbour.
    void DeleteClipAt(int32_t frame);
    // Switches the dissolve at the cut before the clip at the frame (after the last clip: that
    // clip's end dissolve) on or off.
    void ToggleDissolve(_TrackM* onTrack, int32_t frame, bool forceOff);

    // The builders' texts (empty: nothing to run), for the edits above.
    std::string SplitScript(int32_t frame);
    std::string EndClipScript(int32_t frame);
    std::string SlipInScript(int32_t frame);
    std::string FitScript(int32_t frame);
    std::string DeleteScript(int32_t frame);

    // ---- View operations ----
    void DrawSelf() override;
    void Open() override;
    bool LeftButtonDown(uint32_t modifiers) override;
    bool LeftButtonUp(uint32_t modifiers) override;
    bool MiddleButtonUp(uint32_t modifiers) override;
    // The panel's own keys; every other key passes on, so that the application's keys (Ctrl+Q)
    // still reach the main window while the docked panel holds the focus.
    bool KeyDown(uint32_t key, uint32_t modifiers) override;
    bool MouseMove(uint32_t modifiers) override;
    // The tool window's tick: the sequence length and the audio lane.
    void Notify(uint32_t counter) override;

    // The pointer in tool-window pixels (tests set pointerOverride).
    void PointerPosition(int32_t& px, int32_t& py);

    PlayerControls* controls = nullptr; // the first child
    TrackDopeView* dopeStrip = nullptr;
    TrackTrackView* trackLane = nullptr;
    TrackAudioView* audioLane = nullptr;
    TrackViewFrame* laneFrame = nullptr;
    _TrackM* track = nullptr;
    GraphLibB* subLibrary = nullptr;
    BaseGraph* graph = nullptr;
    int32_t version = 0;
    bool timelineChanged = false;
    _ClipM* currentClip = nullptr;
    // The clip index the cut view's pointer is over (-1: none), for the panel to mark.
    int32_t highlightedClip = -1;
    std::vector<_ClipM*> clips;
    bool audioLaneShown = false;
    int32_t dragMode = 0; // 0 none, 1 pan, 2 zoom
    int32_t dragStartX = 0, dragStartY = 0;
    float dragAnchor = 0.0f;
    float savedStart = 0.0f, savedEnd = 0.0f;
    float visibleStart = -1.0f, visibleEnd = 1.0f;
    int32_t centeredFrame = -1; // the frame the range was centred on last
    int32_t proxyKeyMode = 0;   // the proxy mode the Shift+digit keys selected last (0: none)
    bool hasPointerOverride = false;
    int32_t pointerOverride[2] = {0, 0};

private:
    void RebuildClipList();
    void ZoomReset();
    bool HandleSecondKeys(uint32_t key, uint32_t modifiers);
    // The player seeks the marked frame (the panel told), the range centres on it, the loop wakes.
    void SeekMarked(int32_t frame);
    void SetLaneShown(bool on);
    // Runs the text through the host (Lua, undo, echo), then marks the active project as needing saving.
    void RunEdit(const std::string& text);
    void DissolveAt(_ClipM* clip, bool end, int32_t length);
};

template <class... A> TrackView* NewTrackView(const A&... args) {
    return NewObject<TrackView>(args...);
}
template <class... A> TrackViewFrame* NewTrackViewFrame(const A&... args) {
    return NewObject<TrackViewFrame>(args...);
}

// Makes the main tool window hold this panel (orvel::SetTrackViewMaker), with the jog step that
// centres the panel on the bar's frame plus the step.
void InstallTrackViewMaker();

} // namespace orvel
