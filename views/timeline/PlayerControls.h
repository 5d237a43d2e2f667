#pragma once
// orvel::PlayerControls: the transport bar at the top of the timeline panel, and with it the
// playback state of the whole application: the current frame, the sequence length, the play
// state, the loop region and the playback clock that turns the loop clock's time into frames.
// The player view drives it once per main-loop pass (UpdateLength, Tick, GetFrame); the panel,
// the dope strip, the cut view and the review tools send it DoCommand codes and set loop points.
//
// Threads: main thread only, except loopIn and loopOut, which the layout viewers' prefetch thread
// reads without a lock, and the watcher's pause flag, which has its own.
#include "orvel/GroupView.h"
#include "platform/LoopClock.h"

#include <cstdint>
#include <string>
#include <vector>

class PlayerHost;
class PlxProject;
class Window;
class _ClipM;
class _TrackM;

namespace orvel {

class Button;
class TrackControlFrame;
class TrackView;
class VirtualSlider;

// Play states.
enum PlayState : int32_t { kStopped = 0, kPlayForward = 4, kPlayBackward = 8 };

class PlayerControls : public GroupView {
public:
    // Builds the three groups with the fields, labels and buttons, registers in the application's
    // view registry and listens to the active project's lock.
    explicit PlayerControls(TagList* creation = nullptr);
    // Leaves the lock listeners of the project it listens to and the view registry.
    ~PlayerControls() override;

    // Control-surface keys while the bar is hub target 2: codes up to 256 are DoCommand(code - 1),
    // except 4 and 6 (one frame back and forward like the arrow keys); 257 clears the loop and
    // its copy, 258 and 259 set the loop in and out point at GetFrame. Releases do nothing.
    // Always true.
    bool ExternalKey(uint32_t code, bool pressed) override;
    // Open and close as every view does; while open the bar is the control surface's hub target 2,
    // so that its keys reach ExternalKey only then.
    void Open() override;
    void Close() override;
    // The toolkit's tick, then the clip fields from the panel's current clip (a field being
    // dragged keeps its value).
    void Notify(uint32_t counter) override;
    // The centre group at its minimum width, the rest split equally between the side groups.
    void SetBounds(int32_t newX, int32_t newY, int32_t w, int32_t h) override;
    void GetSizeHints(SizeHints& hints) override;

    // Makes f current and shows it: the Frame field, the panel's current clip and, when that
    // changed, the clip fields. Answers f. The only way a move shows its frame.
    int32_t SetFrame(int32_t f);

    // ---- Label texts ----
    // The frame as a time code at the target rate rounded up: hours (not wrapped at 24), minutes,
    // seconds and frames, with three frame digits above 100 frames a second and "-" before a
    // negative frame.
    std::string TimeCodeText() const;
    // The frame as a number of the kind frameKind: 1 within the clip and 2 within the media, both
    // counted from 1, 3 the file's own frame number; "---" without a track, a clip under the frame
    // or the shown version.
    std::string MediaFrameText() const;
    // The media frame just after the current clip's last frame; "---" without a current clip or
    // its version.
    std::string ClipOutText() const;

    // Chooses the kind of the media-frame label (1, 2, 3) and titles its frame "CFrame", "MFrame"
    // or "SFrame".
    void SetFrameKind(int32_t kind);
    // Shows the current clip's in point, length and the shown version's media in point.
    void RefreshClipFields(bool skipDragged);
    // The In, Length and Clip In fields take edits exactly while the project (the active one) may
    // be edited; none without a project.
    void UpdateEditable(PlxProject* project);

    // ---- Transport ----
    // Every transport action, codes 0 to 12 (others do nothing); afterwards the watcher's pause
    // flag follows state 4 and the rate stamps are emptied while stopped.
    void DoCommand(int32_t code);
    // The player view's transport keys, read with Window::KeyHit and exact modifier sets.
    void HandleKeys(Window* window);
    // One frame on (or back); clamped to the loop range when withinLoop, else to the sequence;
    // stops playback.
    void StepForward(bool withinLoop);
    void StepBack(bool withinLoop);
    void NextClip();
    void PrevClip();
    // As NextClip and PrevClip, but on to the next clip that passes the active project's clip
    // filter; back to the start frame when none does.
    void NextFilteredClip();
    void PrevFilteredClip();
    void SetLoopIn(int32_t f);
    void SetLoopOut(int32_t f);
    void ClearLoop();
    void SaveLoop();
    void RestoreLoop();
    // The frame clamped to [0, length - 1] (0 for an empty sequence); the stored frame stays.
    int32_t GetFrame();
    // After the timeline changed: the loop is normalised and the clamped frame shown.
    void Refresh();
    // Moves the frame into [first, end), then to at least 0.
    void KeepFrameInRange(int32_t first, int32_t end);
    // The length of the active multi-viewer layout, else of the loaded track.
    void UpdateLength();
    // The playback clock, once per main-loop pass.
    void Tick();
    // The measured rate of the current run (0 until three frames were advanced), shown as the
    // target rate when within a quarter frame of it.
    double MeasureFps();
    bool IsPlaying() const { return playState == kPlayForward || playState == kPlayBackward; }
    void ResetSpeed() { speedNumerator = speedDenominator = 100; }

    // The effective range [start, end) that playback and most moves keep to.
    int32_t RangeStart() const;
    int32_t RangeEnd() const;

    int32_t frame = 0;
    int32_t length = 0;
    int32_t loopIn = 0;  // 0: not set
    int32_t loopOut = 0; // exclusive; 0: not set
    int32_t savedLoopIn = 0;
    int32_t savedLoopOut = 0;
    int32_t playState = kStopped;
    bool pingPong = false;
    bool skipFrames = false; // skip mode; false: every frame is shown
    bool frameReady = false; // raised by the player view once the layout has its frames
    // Raised when the bar is made and by every Refresh; the player reads and clears it.
    bool refreshPending = true;
    bool TakeRefresh() {
        const bool was = refreshPending;
        refreshPending = false;
        return was;
    }
    double targetFps = 24.0;
    double rateOffset = 0.0;
    int32_t speedNumerator = 100;
    int32_t speedDenominator = 100;
    double accumulator = 1.0;
    LoopStopwatch clock;
    std::vector<double> frameStamps;
    int32_t frameKind = 1;         // media-frame label: 1 clip frame, 2 media frame, 3 sequence frame
    _ClipM* currentClip = nullptr; // not owned
    TrackView* panel = nullptr;    // the owning panel, not owned
    int32_t dragStart = 0;
    bool rollEdit = false;

    // Children, held by the view tree.
    GroupView* leftGroup = nullptr;
    GroupView* centreGroup = nullptr;
    GroupView* rightGroup = nullptr;
    VirtualSlider* frameField = nullptr;
    VirtualSlider* inField = nullptr;
    VirtualSlider* lengthField = nullptr;
    VirtualSlider* mediaInField = nullptr;
    TrackControlFrame* mediaFrameFrame = nullptr; // titled "MFrame"
    Button* playButton = nullptr;
    Button* buttons[7] = {};
    PlxProject* lockProject = nullptr; // the project whose lock listeners hold the bar
    // The host whose view registry holds the bar's hook: the bar leaves that one, even when
    // another host was installed meanwhile.
    PlayerHost* projectHookHost = nullptr;

    // The toolkit's hooks (target: the bar).
    static intptr_t OnButton(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                             TagList* tags);
    static intptr_t OnTimeCodeText(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                   TagList* tags);
    static intptr_t OnClipOutText(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                  TagList* tags);
    static intptr_t OnMediaFrameText(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                     TagList* tags);
    static intptr_t OnFrameKindMenu(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                    TagList* tags);
    static intptr_t OnFrameKindChosen(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                      TagList* tags);
    static intptr_t OnFrameEdit(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                TagList* tags);
    static intptr_t OnInEdit(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                             TagList* tags);
    static intptr_t OnLengthEdit(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                 TagList* tags);
    static intptr_t OnMediaInEdit(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                  TagList* tags);
    static intptr_t OnProjectChanged(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                     TagList* tags);
    static intptr_t OnLockChanged(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                  TagList* tags);

private:
    enum class ClipField { In, Length, MediaIn };
    // The steps of a clip-point edit through a field: refusal, begin, live change, commit, and
    // the frame kept inside the clip.
    void EditClipField(ClipField field, uint32_t message, double value);
    void ListenToProject(PlxProject* project);
    void BuildChildren();
    _TrackM* Track() const;
    void Stop();
    void Start(int32_t state, bool bounce);
    void WakeAndReload();
    void ClampToRange();
    void ClampToSequence();
    void Centre();
    void NormaliseLoop();
    void ArrowStep(int32_t delta); // clamped to the sequence, stops
    void FilteredStep(bool forward);
    void Advance();
    void ShowPlayPicture(bool playing);
};

} // namespace orvel
