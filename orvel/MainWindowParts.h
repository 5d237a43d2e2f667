#pragma once
// The views of the main window's work area that the main tool window makes, as far as the
// toolkit needs them until the cut view and the timeline panel bring their own: the cut view's
// menu bar with its edit-state blink counter, the timeline panel with its player controls'
// current frame, and the preference the main tool window reads.
#include "orvel/Dialog.h"
#include "orvel/Menus/Menu.h"

namespace orvel {

// The menu bar of the cut view, still without entries: the edit-state indicator blinks while the
// counter runs down, one step per timer tick.
class ViewCutMenuBar : public MenuBar {
public:
    using MenuBar::MenuBar;
    void Notify(uint32_t counter) override;

    int32_t blinkCounter = 0;
};

// The timeline panel's player controls: the frame they show, and the loop region (in and out
// frame) with the region it replaced, which the loop toggle restores.
struct PlayerControls {
    virtual ~PlayerControls() = default;
    int32_t GetFrame() const { return frame; }
    // The loop spans the whole timeline again.
    virtual void ClearLoop() {}
    // A transport command (0 stop, 4 play forward, ...); this form only takes it as its play state.
    virtual void DoCommand(int32_t command) { playState = command; }
    // The loop's in point; the out point moves up to it when lower (and the other way round).
    virtual void SetLoopIn(int32_t value) {
        loopIn = value;
        if (loopOut < loopIn) loopOut = loopIn;
    }
    virtual void SetLoopOut(int32_t value) {
        loopOut = value;
        if (loopIn > loopOut) loopIn = loopOut;
    }
    int32_t frame = 0;
    int32_t loopIn = 0;
    int32_t loopOut = 0;
    int32_t savedLoopIn = 0;
    int32_t savedLoopOut = 0;
    // The transport's play state (0 stopped).
    int32_t playState = 0;
};

// The timeline panel, docked at the bottom of the main window.
class TrackView : public Dialog {
public:
    explicit TrackView(TagList* creation = nullptr);
    void* GetSubItem() { return nullptr; }
    // The main track shown (null: none).
    void* GetTrack() { return track; }
    void* track = nullptr;
    // Centres the visible range on the frame (remembered here).
    void CenterOnFrame(int32_t frame) { centeredFrame = frame; }
    // The version index the viewers were set to show (stored for the panel's version display).
    void SetVersion(int32_t index) { version = index; }
    // The panel handles only its own transport and edit keys (none in this form) and lets every
    // other key pass on, so that the application's keys (Ctrl+Q) still reach the main window while
    // the docked panel holds the focus. A dialog's own rule would swallow them all.
    bool KeyDown(uint32_t key, uint32_t modifiers) override { return false; }

    PlayerControls controls;
    int32_t centeredFrame = -1;
    int32_t version = 0;
};

template <class... A> ViewCutMenuBar* NewViewCutMenuBar(const A&... args) {
    return NewObject<ViewCutMenuBar>(args...);
}
template <class... A> TrackView* NewTrackView(const A&... args) {
    return NewObject<TrackView>(args...);
}

// Reads a boolean preference; false when the key is missing. Set by the application once its
// preference store is open; until then every key is missing.
using BoolPreferenceReader = bool (*)(const char* key, bool* value);
extern BoolPreferenceReader ReadBoolPreference;

} // namespace orvel
