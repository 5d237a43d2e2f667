#pragma once
// orvel::TrackView: the timeline panel, docked at the bottom of the main window. It owns the
// transport bar (its first child) and answers what the bar asks of it: the shown track, the
// current clip and version index, and the moves of its visible range.
//
// Threads: main thread only.
#include "orvel/Dialog.h"

#include <cstdint>

class _ClipM;
class _TrackM;

namespace orvel {

class PlayerControls;

class TrackView : public Dialog {
public:
    explicit TrackView(TagList* creation = nullptr);

    // The transport bar, made with the panel.
    PlayerControls& Controls() { return *controls; }

    void* GetSubItem() { return nullptr; }
    // The main track shown (null: none).
    _TrackM* GetTrack() { return static_cast<_TrackM*>(track); }
    // The clip whose [in, out) holds the bar's frame (null: none), and the version index the
    // viewers were set to show.
    _ClipM* CurrentClip() { return currentClip; }
    int32_t VersionIndex() { return version; }
    // Recomputes the current clip from the bar's frame.
    void UpdateCurrentClip();
    // After an edit of the track: the bar shows the edited clip again.
    void RefreshAfterEdit();
    // Centres the visible range on the frame (remembered here); the AndWake form also lets a
    // blocked main loop run a pass.
    void CenterOnFrame(int32_t frame) { centeredFrame = frame; }
    void CenterOnFrameAndWake(int32_t frame);
    // The version index the viewers were set to show.
    void SetVersion(int32_t index) { version = index; }
    // The marked frames after and before a frame; the panel moves the play head itself. This form
    // of the panel has no marks.
    void NextMarkedFrame(int32_t from) {}
    void PrevMarkedFrame(int32_t from) {}
    // The panel handles only its own transport and edit keys (none in this form) and lets every
    // other key pass on, so that the application's keys (Ctrl+Q) still reach the main window while
    // the docked panel holds the focus. A dialog's own rule would swallow them all.
    bool KeyDown(uint32_t key, uint32_t modifiers) override { return false; }

    PlayerControls* controls = nullptr; // the first child
    void* track = nullptr;
    _ClipM* currentClip = nullptr;
    int32_t centeredFrame = -1;
    int32_t version = 0;
};

template <class... A> TrackView* NewTrackView(const A&... args) {
    return NewObject<TrackView>(args...);
}

// Makes the main tool window hold this panel (orvel::SetTrackViewMaker), with the jog step that
// centres the panel on the bar's frame plus the step.
void InstallTrackViewMaker();

} // namespace orvel
