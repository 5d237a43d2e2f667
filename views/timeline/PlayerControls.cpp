/*
 * Turns commands, keys and elapsed time into moves of one current frame, and keeps the play state,
 * the loop and the file watcher's pause in step with them. A move usually sets the frame through
 * SetFrame and then clamps it, either to the loop range or to the whole sequence. Tick collects
 * clock time, spends it in frame periods through Advance and wraps or bounces at the range ends;
 * the stamps Advance leaves are what MeasureFps reads. Clip moves look up neighbours in the
 * panel's track, and the filtered ones repeat them until a clip passes. The clamps rely on length,
 * so UpdateLength has to run before Tick and GetFrame in a pass.
 */
#include "views/timeline/PlayerControls.h"

#include "graph/NodeKinds.h"
#include "graph/TrackNodes.h"
#include "graph/Tracks.h"
#include "media/movies/MovieFlags.h"
#include "platform/Cursor.h"
#include "platform/VirtualKeys.h"
#include "platform/Window.h"
#include "project/ProjectServices.h"
#include "views/PlayerHost.h"
#include "views/timeline/ClipPoints.h"
#include "views/timeline/TrackView.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace orvel {

namespace {

int32_t ClipIn(_ClipM* clip) {
    return TruncatedClipIn(clip);
}
int32_t ClipOut(_ClipM* clip) {
    return TruncatedClipOut(clip);
}

// Holds the active project's clip filter for the length of a filtered move.
class HeldFilter {
public:
    HeldFilter() : m_Filter(Projects().ClipFilter(Projects().ActiveProject())) {}
    ~HeldFilter() {
        if (m_Filter) Projects().ReleaseFilter(m_Filter);
    }
    // A copy would release the same filter a second time.
    HeldFilter(const HeldFilter&) = delete;
    HeldFilter& operator=(const HeldFilter&) = delete;
    void* Get() const { return m_Filter; }

private:
    // May be null; FilteredStep then falls back to plain clip moves, and nothing is released.
    void* m_Filter;
};

std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printed(const char* format, ...) {
    // Longer output is cut to 63 characters and still terminated; the labels printed here stay
    // well below that.
    char text[64];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

} // namespace

_TrackM* PlayerControls::Track() const {
    return panel ? panel->GetTrack() : nullptr;
}

int32_t PlayerControls::RangeStart() const {
    return loopIn ? loopIn : 0;
}

// The end is exclusive, and an out point beyond the sequence is cut: loopOut 150 with length 100
// gives 100, so the last playable frame is 99.
int32_t PlayerControls::RangeEnd() const {
    return loopOut ? std::min(loopOut, length) : length;
}

std::string PlayerControls::TimeCodeText() const {
    // Rounding up and the floor of 1 keep the divisor whole and above zero. At 23.976 the rate is
    // 24, so frame 100 gives 4 seconds and 4 frames, 00:00:04:04.
    const auto rate = int64_t(std::max(1.0, std::ceil(targetFps)));
    // 64-bit: the magnitude of the lowest int does not fit an int.
    const int64_t a = frame < 0 ? -int64_t(frame) : int64_t(frame);
    const int64_t s = a / rate, ff = a % rate;
    const auto hours = (long long)(s / 3600), minutes = (long long)(s / 60 % 60),
               seconds = (long long)(s % 60);
    return std::string(frame < 0 ? "-" : "") +
           (rate > 100 ? Printed("%02lld:%02lld:%02lld:%03lld", hours, minutes, seconds, (long long)ff)
                       : Printed("%02lld:%02lld:%02lld:%02lld", hours, minutes, seconds, (long long)ff));
}

std::string PlayerControls::MediaFrameText() const {
    _TrackM* track = Track();
    int32_t index = 0;
    _ClipM* clip = track ? TrackClipAtFrame(track, frame, &index) : nullptr;
    if (!clip) return "---";
    _ClipV* version = ClipGetVersion(clip, ThePlayerHost().ShownVersion(clip));
    if (!version) return "---";
    // Frames into the clip, from 0. With the clip's in point at 10, media in at 5 and frame 12, d
    // is 2: kind 1 shows 3, kind 2 shows 8, and kind 3 asks the loader for media frame 7.
    const int32_t d = frame - ClipIn(clip);
    // Truncated, whereas ClipOutText rounds the same point: 5.6 counts as 5 here and as 6 there.
    const auto mediaIn = int32_t(ClipGetRaw(reinterpret_cast<RenderNode*>(version), "mediaIn"));
    int32_t number = d + 1;
    if (frameKind == 2)
        number = mediaIn + d + 1;
    else if (frameKind == 3) {
        // The file's own frame number (a sequence's numbering); the media frame without a loader.
        _Loader* loader = GetNodeLoader(reinterpret_cast<RenderNode*>(version));
        number = loader ? loader->GetFrameNumber(mediaIn + d) : mediaIn + d;
    }
    return Printed("%d", number);
}

// Reads the panel's current clip and version, not the clip under the frame as MediaFrameText does.
// Out 50, in 10 and media in 5 give 50 + 5 - 10 = 45.
std::string PlayerControls::ClipOutText() const {
    _ClipM* clip = panel ? panel->CurrentClip() : nullptr;
    _ClipV* version = clip ? ClipGetVersion(clip, panel->VersionIndex()) : nullptr;
    if (!version) return "---";
    return Printed("%d", RoundedParam(clip, "outPoint") + RoundedParam(version, "mediaIn") -
                             RoundedParam(clip, "inPoint"));
}

void PlayerControls::Stop() {
    // Without this test, a step made while stopped would reset the picture and the watcher flag
    // for nothing.
    if (!IsPlaying()) return;
    pingPong = false;
    playState = kStopped;
    ShowPlayPicture(false);
    WatcherPaused.Set(false);
}

void PlayerControls::Start(int32_t state, bool bounce) {
    pingPong = bounce;
    playState = state;
    ShowPlayPicture(true);
    // Set for both directions here; DoCommand sets the flag again afterwards, so it stays raised
    // only for a forward run.
    WatcherPaused.Set(true);
    ArmCursorHide(true);
    clock.Restart();
    // A full second of credit is at least one period, since Tick never uses a rate below 1. The
    // first Tick therefore has a period to spend without waiting for one to pass.
    accumulator = 1.0;
}

void PlayerControls::WakeAndReload() {
    ThePlayerHost().Wake();
    if (PlxProject* project = Projects().ActiveProject()) Projects().ReloadLuts(project);
}

// The start is tested last, so it wins when the range is empty: with length 0, frame 0 first goes
// to -1 and is then brought back to 0.
void PlayerControls::ClampToRange() {
    const int32_t start = RangeStart(), end = RangeEnd();
    if (frame >= end) SetFrame(end - 1);
    if (frame < start) SetFrame(start);
}

// Ignores the loop, so callers can leave it. An empty sequence ends on frame 0 by the same order
// of tests.
void PlayerControls::ClampToSequence() {
    if (frame >= length) SetFrame(length - 1);
    if (frame < 0) SetFrame(0);
}

void PlayerControls::Centre() {
    if (panel) panel->CenterOnFrameAndWake(frame);
}

void PlayerControls::DoCommand(int32_t code) {
    switch (code) {
    case 0:
        Stop();
        WakeAndReload();
        break;
    case 1:
        SetFrame(loopIn ? loopIn : 0);
        ClampToRange();
        Centre();
        break;
    case 2:
        PrevClip();
        break;
    case 3:
    case 5:
        // The frame moves before playback stops, so the step counts from the frame that playback
        // had reached.
        SetFrame(frame + (code == 3 ? -1 : 1));
        ClampToRange();
        Stop();
        WakeAndReload();
        break;
    case 4:
    case 8:
    case 11:
        // Each of the three codes stops a run in either direction. Changing direction therefore
        // takes two commands, one to stop and one to start.
        if (IsPlaying()) {
            Stop();
            WakeAndReload();
        } else
            Start(code == 8 ? kPlayBackward : kPlayForward, code == 11);
        break;
    case 6:
        NextClip();
        break;
    case 7:
        // RangeEnd is exclusive, hence the 1. The clamp covers an empty range, where this would be
        // a frame before the start.
        SetFrame(RangeEnd() - 1);
        ClampToRange();
        Centre();
        break;
    case 9:
        PrevFilteredClip();
        break;
    case 10:
        NextFilteredClip();
        break;
    case 12: {
        _TrackM* track = Track();
        int32_t index = 0;
        _ClipM* clip = track ? TrackClipAtFrame(track, frame, &index) : nullptr;
        if (!clip) break;
        const int32_t in = ClipIn(clip), out = ClipOut(clip);
        // Halving the length rather than the sum gives the middle from the in point: in 10 and out
        // 20 give 15. This move is not clamped to the loop.
        SetFrame(in + (out - in) / 2);
        Centre();
        break;
    }
    default:
        break;
    }
    // The watcher rests only while playing forward (a backward run reads no new frames from disk
    // that a rescan could change under it).
    WatcherPaused.Set(playState == kPlayForward);
    // The next run is then measured from its own stamps alone, without the pause in between.
    if (!IsPlaying()) frameStamps.clear();
}

void PlayerControls::ArrowStep(int32_t delta) {
    SetFrame(frame + delta);
    ClampToSequence();
    Stop();
    WakeAndReload();
}

// The second argument is the exact modifier set, so a key press matches one line at most and the
// order of the tests does not matter. The marked-frame moves are left to the panel and are skipped
// without one.
void PlayerControls::HandleKeys(Window* window) {
    if (!window) return;
    if (window->KeyHit(VK_SPACE, 0)) DoCommand(4);
    if (window->KeyHit(VK_SPACE, 1)) DoCommand(11);
    if (window->KeyHit(VK_SPACE, 2)) DoCommand(8);
    if (window->KeyHit(VK_RIGHT, 0)) ArrowStep(1);
    if (window->KeyHit(VK_LEFT, 0)) ArrowStep(-1);
    if (window->KeyHit(VK_RIGHT, 1) && panel) panel->NextMarkedFrame(frame);
    if (window->KeyHit(VK_LEFT, 1) && panel) panel->PrevMarkedFrame(frame);
    if (window->KeyHit(VK_LEFT, 2)) PrevClip();
    if (window->KeyHit(VK_RIGHT, 2)) NextClip();
    if (window->KeyHit(VK_LEFT, 3)) PrevFilteredClip();
    if (window->KeyHit(VK_RIGHT, 3)) NextFilteredClip();
}

bool PlayerControls::ExternalKey(uint32_t code, bool pressed) {
    if (!pressed) return true;
    // Codes 4 and 6 must be caught before the general range. As commands 3 and 5 they would also
    // step one frame, but clamped to the loop instead of the sequence.
    if (code == 4)
        ArrowStep(-1);
    else if (code == 6)
        ArrowStep(1);
    else if (code >= 1 && code <= 256)
        DoCommand(int32_t(code) - 1);
    else if (code == 257) {
        ClearLoop();
    } else if (code == 258)
        SetLoopIn(GetFrame());
    else if (code == 259)
        SetLoopOut(GetFrame());
    return true;
}

// With a loop of [10, 20) and frame 19, the step to 20 is clamped back to 19 when withinLoop is
// set; otherwise it leaves the loop and shows 20.
void PlayerControls::StepForward(bool withinLoop) {
    SetFrame(frame + 1);
    if (withinLoop)
        ClampToRange();
    else
        ClampToSequence();
    Stop();
    WakeAndReload();
}

void PlayerControls::StepBack(bool withinLoop) {
    SetFrame(frame - 1);
    if (withinLoop)
        ClampToRange();
    else
        ClampToSequence();
    Stop();
    WakeAndReload();
}

// From a gap between clips this goes to the first clip's in point, wherever the frame was. From
// the last clip it goes to the last frame of the range. The closing clamp keeps the result inside
// the loop.
void PlayerControls::NextClip() {
    if (_TrackM* track = Track()) {
        int32_t index = 0;
        if (_ClipM* clip = TrackClipAtFrame(track, frame, &index)) {
            const int32_t at = TrackClipIndex(track, reinterpret_cast<RenderNode*>(clip));
            _ClipM* next = at + 1 < TrackClipCount(track) ? TrackClipAt(track, at + 1) : nullptr;
            if (next) {
                // Compared before the move, while the loop can still be matched against the clip
                // being left.
                const bool loopIsClip = loopIn == ClipIn(clip) && loopOut == ClipOut(clip);
                SetFrame(ClipIn(next));
                // The toggle has to come before the closing clamp. With a loop still at [0, 50), a
                // move to a clip that starts at 50 would be pulled back to 49.
                if (frame != ClipIn(clip) && loopIsClip) ThePlayerHost().ToggleLoopToCurrentClip();
            } else {
                SetFrame(RangeEnd() - 1);
                ClampToRange();
            }
        } else if (_ClipM* first = TrackClipAt(track, 0))
            SetFrame(ClipIn(first));
        Centre();
    }
    ClampToRange();
}

void PlayerControls::PrevClip() {
    if (_TrackM* track = Track()) {
        int32_t index = 0;
        if (_ClipM* clip = TrackClipAtFrame(track, frame, &index)) {
            const int32_t in = ClipIn(clip);
            const bool loopIsClip = loopIn == in && loopOut == ClipOut(clip);
            // Inside a clip the first press returns to its start and the second goes on to the
            // clip before: at frame 70 of a clip from 50, first 50, then the earlier clip's in
            // point. When the loop is exactly this clip, the first press already leaves it.
            if (frame > in && !loopIsClip)
                SetFrame(in);
            else {
                const int32_t at = TrackClipIndex(track, reinterpret_cast<RenderNode*>(clip));
                if (_ClipM* before = at > 0 ? TrackClipAt(track, at - 1) : nullptr) {
                    SetFrame(ClipIn(before));
                    if (loopIsClip) ThePlayerHost().ToggleLoopToCurrentClip();
                } else {
                    SetFrame(loopIn ? loopIn : 0);
                    ClampToRange();
                    Centre();
                }
            }
        } else {
            // Off any clip, the target is the last clip if it starts before the frame, else 0.
            // With the last clip at 80, frame 200 goes to 80 and frame 60 goes to 0.
            const int32_t count = TrackClipCount(track);
            _ClipM* last = count > 0 ? TrackClipAt(track, count - 1) : nullptr;
            const int32_t p = last ? ClipIn(last) : 0;
            SetFrame(last && p < frame ? p : 0);
        }
        Centre();
    }
    ClampToRange();
}

// Repeats the plain clip move and puts each clip it lands on to the filter. Going back from the
// middle of a clip, the first move usually lands on that clip's own start, so the clip itself is
// judged first.
void PlayerControls::FilteredStep(bool forward) {
    HeldFilter filter;
    _TrackM* track = Track();
    if (!filter.Get() || !track) {
        if (forward)
            NextClip();
        else
            PrevClip();
        return;
    }
    const int32_t startFrame = frame;
    _ClipM* firstClip = nullptr;
    _ClipM* previous = nullptr;
    bool matched = false;
    for (bool first = true;; first = false) {
        if (forward)
            NextClip();
        else
            PrevClip();
        int32_t index = 0;
        _ClipM* clip = TrackClipAtFrame(track, frame, &index);
        // Ends the search when it leaves the clips, stops getting on or comes round. From A in A,
        // B, C with no match, it visits B and C, then lands on C again at the last frame and gives
        // up.
        if (!clip || clip == previous || (!first && clip == firstClip)) break;
        if (first) firstClip = clip;
        previous = clip;
        const int32_t clipIndex = TrackClipIndex(track, reinterpret_cast<RenderNode*>(clip));
        const int32_t version = ThePlayerHost().ShownVersion(clip);
        void* item = ClipGetVersionItem(clip, version);
        // A clip the filter cannot judge yet (2, not ready; 3, media missing) counts as a match.
        if (Projects().FilterMatch(filter.Get(), track, item, clipIndex, version) != 0) {
            matched = true;
            break;
        }
    }
    if (!matched) {
        SetFrame(startFrame);
        Centre();
    }
    // Applies to the restored frame too, so a start frame outside the loop does not stay there.
    ClampToRange();
}

void PlayerControls::NextFilteredClip() {
    FilteredStep(true);
}

void PlayerControls::PrevFilteredClip() {
    FilteredStep(false);
}

void PlayerControls::SetLoopIn(int32_t f) {
    loopIn = f;
    // Keeps the in point from passing the out point; SetLoopOut keeps the same order from the
    // other side. Since 0 means not set, an out point set at 0 leaves no loop.
    loopOut = std::max(loopOut, f);
}

void PlayerControls::SetLoopOut(int32_t f) {
    loopOut = f;
    loopIn = std::min(loopIn, f);
}

void PlayerControls::ClearLoop() {
    // The saved copy goes too, so a later RestoreLoop cannot bring the old loop back.
    loopIn = loopOut = savedLoopIn = savedLoopOut = 0;
}

void PlayerControls::SaveLoop() {
    savedLoopIn = loopIn;
    savedLoopOut = loopOut;
}

void PlayerControls::RestoreLoop() {
    loopIn = savedLoopIn;
    loopOut = savedLoopOut;
}

void PlayerControls::NormaliseLoop() {
    if (loopOut) {
        // The sequence may have become shorter. A loop of [80, 120) becomes [80, 100) at length
        // 100, but at length 50 the cut end falls before the start and the loop is cleared.
        loopOut = std::min(loopOut, length);
        if (loopOut < loopIn) {
            ClearLoop();
            return;
        }
    }
    // A loop that starts at or past the last frame holds nothing to play, whatever its out point.
    if (loopIn && loopIn >= length) ClearLoop();
}

// Not a plain getter: it may shorten or clear the loop first. The test for an empty sequence also
// keeps std::clamp from getting an upper bound below the lower one, which is undefined. With
// length 100, a stored frame 120 answers 99.
int32_t PlayerControls::GetFrame() {
    NormaliseLoop();
    if (length <= 0) return 0;
    return std::clamp(frame, 0, length - 1);
}

void PlayerControls::Refresh() {
    refreshPending = true;
    // Unlike GetFrame alone, this also stores the clamped frame.
    SetFrame(GetFrame());
}

// Here the end is tested after the start and wins: an empty range [5, 5) gives 4. The last test
// catches an end of 0, which would leave -1.
void PlayerControls::KeepFrameInRange(int32_t first, int32_t end) {
    if (frame < first) SetFrame(first);
    if (frame >= end) SetFrame(end - 1);
    if (frame < 0) SetFrame(0);
}

void PlayerControls::UpdateLength() {
    PlayerHost& host = ThePlayerHost();
    if (host.IsMultiViewerLayout())
        length = host.ActiveLayoutLength();
    else
        length = TrackComputeLength(static_cast<_TrackM*>(host.GetLoadedTrack()));
}

void PlayerControls::Advance() {
    SetFrame(playState == kPlayForward ? frame + 1 : frame - 1);
    // One stamp per advance, so periods in which no frame was advanced lower the measured rate.
    frameStamps.push_back(clock.Elapsed());
}

void PlayerControls::Tick() {
    const double dt = clock.Lap();
    if (!IsPlaying()) return;
    accumulator += dt;
    // At 24 frames a second a period is about 0.0417 s. If 0.1 s has collected, skip mode advances
    // twice and carries about 0.017 s over to the next pass.
    const double period = 1.0 / std::max(1.0, targetFps);
    while (accumulator >= period) {
        accumulator -= period;
        if (skipFrames) {
            frameReady = false;
            Advance();
        } else {
            // The backlog is dropped: this mode shows every frame rather than catch up.
            while (accumulator >= period)
                accumulator -= period;
            if (frameReady) {
                frameReady = false;
                // With three or more frames already queued at the first viewer, this period passes
                // without an advance.
                if (ThePlayerHost().FirstViewerQueuedFrames() < 3) Advance();
            }
        }
        const int32_t start = RangeStart(), end = RangeEnd();
        if (pingPong) {
            // The bounce stores the frame without showing it; the next advance shows it.
            if (frame >= end - 1) {
                frame = end - 1;
                playState = playState == kPlayForward ? kPlayBackward : kPlayForward;
            }
            if (frame <= start) {
                frame = start;
                playState = playState == kPlayForward ? kPlayBackward : kPlayForward;
            }
        } else {
            // Wraps in both directions: with a range of [10, 20), frame 20 continues at 10 and,
            // running backward, frame 9 continues at 19.
            if (frame >= end) {
                SetFrame(start);
                ClampToRange();
                Centre();
            }
            if (frame < start) {
                SetFrame(end - 1);
                ClampToRange();
                Centre();
            }
        }
    }
}

double PlayerControls::MeasureFps() {
    if (frameStamps.size() < 3) return 0;
    // Keeps about the last second of stamps, and never fewer than the three the calculation needs.
    const auto keep = size_t(std::max(3.0, targetFps));
    if (frameStamps.size() > keep)
        frameStamps.erase(frameStamps.begin(), frameStamps.begin() + (frameStamps.size() - keep));
    // The first kept stamp is left out, so n stamps span n - 2 intervals. 24 stamps 1/24 s apart
    // give 22 intervals in 22/24 s, a rate of 24.
    const double span = frameStamps.back() - frameStamps[1];
    // Stamps of one pass share a time (skip mode advances several frames at once): no rate.
    if (span <= 0) return 0;
    const double rate = double(frameStamps.size() - 2) / span;
    const double r = std::floor(rate + 0.5);
    // The rate is compared after rounding to a whole number. With a target of 23.976, a measured
    // 23.6 rounds to 24 and shows as 23.976, while 22.4 shows as 22.
    if (r >= targetFps || targetFps - r < 0.25) return targetFps;
    return r;
}

} // namespace orvel
