// The transport: the playback clock on an installed loop clock, the command codes and clip steps
// on a track of three clips, the loop normalisation and the measured rate.
#include "views/timeline/tests/TimelineTestSupport.h"

#include <cmath>
#include <limits>

using orvel::PlayerControls;

namespace {

// A row is one playback from start: pass i adds passes[i] seconds to the clock and frames[i] is
// the frame expected after it, so the two lists must have equal length. Rows that leave out the
// last two members play with frames ready and an empty queue.
struct ClockCase {
    const char* name;
    int32_t loopIn, loopOut, length, start;
    int32_t code; // 4 forward, 8 backward, 11 ping-pong
    // True turns elapsed time into as many frames as it covers, so 0.25 s at 24 per second moves
    // six. False moves at most one frame a pass, however late it comes.
    bool skip;
    std::vector<double> passes;  // seconds of loop clock before each Tick
    std::vector<int32_t> frames; // the frame after each Tick
    bool ready = true;           // frameReady raised before each pass
    int32_t queued = 0;          // frames in the first viewer's queue
};

} // namespace

TEST_F(TimelineTest, PlaybackClock) {
    // A pass a microsecond over one period at 24 frames per second (the loop clock's times are
    // exact, but 1/24 is not a binary fraction).
    constexpr double f = 1.0 / 24 + 1e-6;
    // Loop ranges are half open: for 10 to 20 the last frame shown is 19, so forward play goes 18,
    // 19, 10 and backward play goes 10, 19, 18. A first pass of 0 seconds already advances,
    // because a start leaves a frame due at once.
    const std::vector<ClockCase> cases = {
        {"loop forward wraps to the loop in point",
         10,
         20,
         100,
         18,
         4,
         false,
         {0, f, f, f},
         {19, 10, 11, 12}},
        {"loop backward wraps to the last loop frame", 10, 20, 100, 11, 8, false, {0, f, f}, {10, 19, 18}},
        {"ping-pong shows each end once per turn",
         0,
         0,
         5,
         0,
         11,
         false,
         {0, f, f, f, f, f, f, f, f},
         {1, 2, 3, 4, 3, 2, 1, 0, 1}},
        {"loop in alone holds its frame", 50, 50, 100, 50, 4, false, {0, f, f}, {50, 50, 50}},
        {"sequence end wraps to 0", 0, 0, 3, 1, 4, false, {0, f, f}, {2, 0, 1}},
        {"every-frame mode: a late pass advances one", 0, 0, 100, 0, 4, false, {0, 0.25, 0.25}, {1, 2, 3}},
        {"every-frame mode: nothing without frameReady", 0, 0, 100, 0, 4, false, {0, f}, {0, 0}, false},
        {"every-frame mode: nothing while the queue holds three",
         0,
         0,
         100,
         0,
         4,
         false,
         {0, f},
         {0, 0},
         true,
         3},
        {"every-frame mode: two queued frames let it on", 0, 0, 100, 0, 4, false, {0, f}, {1, 2}, true, 2},
        {"skip mode: the first pass advances a second's frames", 0, 0, 1000, 0, 4, true, {0}, {24}},
        {"skip mode: a pass 0.25 s late advances six", 0, 0, 1000, 0, 4, true, {0, 0.25 + 1e-9}, {24, 30}},
        {"skip mode: a stopped clock advances nothing", 0, 0, 1000, 0, 4, true, {0, 0, 0.01}, {24, 24, 24}},
    };
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerControls& controls = bar();
        // The rows share one bar, so the play state left by the row before has to go first. The
        // ping-pong row follows the backward one, and command 11 during backward play would stop
        // it instead of starting ping-pong.
        controls.DoCommand(0);
        controls.length = c.length;
        controls.loopIn = c.loopIn;
        controls.loopOut = c.loopOut;
        controls.frame = c.start;
        controls.skipFrames = c.skip;
        host.queued = c.queued;
        // Started after the fields are set, so that playback begins from this row's range, frame
        // and mode.
        controls.DoCommand(c.code);
        ASSERT_TRUE(controls.IsPlaying());
        std::vector<int32_t> frames;
        for (double dt : c.passes) {
            // The passes are increments: the clock is not set back between rows, and only the time
            // since the last lap matters.
            clock.now += dt;
            controls.frameReady = c.ready;
            controls.Tick();
            // The stored frame is recorded, not GetFrame(), whose clamping would hide a frame that
            // ran out of the range.
            frames.push_back(controls.frame);
        }
        EXPECT_EQ(frames, c.frames);
    }
}

TEST_F(TimelineTest, TickWhileStoppedOnlyLaps) {
    // The lap restarts at every call, so the time spent stopped never turns into frames.
    PlayerControls& controls = bar();
    // Ten seconds are 240 frames at 24 per second, far more than the three expected below, so
    // stopped time that leaked into playback would show.
    clock.now += 10;
    controls.Tick();
    EXPECT_EQ(controls.frame, 0);
    controls.DoCommand(4);
    controls.skipFrames = true;
    // Zeroed after the start command, because a start in skip mode is otherwise worth a second's
    // frames on its first pass, as the 24 in PlaybackClock shows. With nothing carried over, the
    // next pass counts its own time alone.
    controls.accumulator = 0;
    // Three frame periods, plus a nanosecond so that rounding cannot leave the third frame just
    // short of due.
    clock.now += 3 / 24.0 + 1e-9;
    controls.Tick();
    EXPECT_EQ(controls.frame, 3);
    // Stamps are counted per frame advanced, not per pass: this single Tick moved three frames and
    // left three stamps.
    EXPECT_EQ(controls.frameStamps.size(), 3u);
}

namespace {

// A row gives the bar's state before one command and the frame, play state and loop toggles
// expected after it. The play state is 0 when stopped, 4 forward and 8 backward; ping-pong starts
// as 4.
struct CommandCase {
    const char* name;
    int32_t frame, loopIn, loopOut, state;
    int32_t code;
    int32_t wantFrame, wantState;
    int wantToggles = 0;
};

} // namespace

// The gaps [0, 5) and [15, 20) matter as much as the clips: frames 2 and 17 have no current clip,
// and the steps from there follow rules of their own.
TEST_F(TimelineTest, Commands) {
    // Clips A [5, 10), B [10, 15), C [20, 30); length 30.
    const std::vector<CommandCase> cases = {
        {"0 stops", 7, 0, 0, 4, 0, 7, 0},
        {"1 to the loop in point, playback goes on", 17, 12, 25, 4, 1, 12, 4},
        {"1 without a loop: frame 0", 17, 0, 0, 0, 1, 0, 0},
        {"2 is PrevClip", 12, 0, 0, 0, 2, 10, 0},
        {"3 back one, stops", 20, 0, 0, 8, 3, 19, 0},
        {"3 at the loop in point stays", 10, 10, 20, 0, 3, 10, 0},
        {"5 at the loop's last frame stays", 19, 10, 20, 4, 5, 19, 0},
        {"5 at the sequence end stays", 29, 0, 0, 0, 5, 29, 0},
        {"4 starts forward", 3, 0, 0, 0, 4, 3, 4},
        {"4 stops backward play", 3, 0, 0, 8, 4, 3, 0},
        {"8 starts backward", 3, 0, 0, 0, 8, 3, 8},
        {"8 stops forward play", 3, 0, 0, 4, 8, 3, 0},
        {"11 starts ping-pong", 3, 0, 0, 0, 11, 3, 4},
        {"11 stops backward play", 3, 0, 0, 8, 11, 3, 0},
        {"6 is NextClip", 7, 0, 0, 4, 6, 10, 4},
        {"7 to the end of the sequence", 3, 0, 0, 0, 7, 29, 0},
        {"7 to the last loop frame", 3, 10, 20, 4, 7, 19, 4},
        {"9 without a filter is PrevClip", 12, 0, 0, 0, 9, 10, 0},
        {"10 without a filter is NextClip", 12, 0, 0, 0, 10, 20, 0},
        {"12 to the middle of [10, 15)", 14, 0, 0, 0, 12, 12, 0},
        {"12 in a gap does nothing", 17, 0, 0, 0, 12, 17, 0},
        {"13 does nothing", 17, 0, 0, 4, 13, 17, 4},
        {"NextClip on the last clip: the range's last frame", 22, 0, 0, 0, 6, 29, 0},
        {"NextClip on the last clip within a loop", 22, 5, 25, 0, 6, 24, 0},
        {"NextClip in a gap: the first clip's in point", 17, 0, 0, 0, 6, 5, 0},
        {"NextClip before the first clip", 2, 0, 0, 0, 6, 5, 0},
        {"NextClip: the loop that is the clip follows", 7, 5, 10, 0, 6, 10, 0, 1},
        {"NextClip: a loop wider than the clip stays", 7, 5, 15, 0, 6, 10, 0, 0},
        {"PrevClip mid-clip: its in point", 12, 0, 0, 0, 2, 10, 0},
        {"PrevClip at an in point: the clip before", 10, 0, 0, 0, 2, 5, 0},
        {"PrevClip on the first clip's in point: 0", 5, 0, 0, 0, 2, 0, 0},
        {"PrevClip on the first clip's in point: the loop in", 5, 3, 25, 0, 2, 3, 0},
        {"PrevClip mid-clip whose loop is the clip: the clip before, the loop follows", 12, 10, 15, 0, 2, 5,
         0, 1},
        {"PrevClip in a gap after the last in point", 17, 0, 0, 0, 2, 0, 0},
        {"PrevClip past the last clip's in point", 25, 0, 0, 0, 2, 20, 0},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerControls& controls = bar();
        // Stopping first drops the ping-pong flag and the stamps of the row before. It has to
        // precede the writes below, since it also sets playState to 0.
        controls.DoCommand(0);
        host.loopToggles = 0;
        controls.frame = c.frame;
        controls.loopIn = c.loopIn;
        controls.loopOut = c.loopOut;
        // The state is written directly, so the command under test finds it without another
        // command having run to reach it.
        controls.playState = c.state;
        controls.DoCommand(c.code);
        EXPECT_EQ(controls.frame, c.frame == controls.frame ? c.wantFrame : controls.frame);
        EXPECT_EQ(controls.frame, c.wantFrame);
        EXPECT_EQ(controls.playState, c.wantState);
        // Ping-pong shares playState 4 with plain forward play, so this flag alone tells them
        // apart; it must be down after any other code and after a stop.
        EXPECT_EQ(controls.pingPong, c.code == 11 && c.wantState != 0);
        // The host is asked to move the loop once, and only when the loop matches the clip
        // exactly: 5 to 10 on clip A counts one, 5 to 15 counts none.
        EXPECT_EQ(host.loopToggles, c.wantToggles);
        // The watcher rests exactly while playing forward, and a stopped bar keeps no stamps.
        EXPECT_EQ(WatcherPaused.Get(), c.wantState == 4);
        if (c.wantState == 0) {
            EXPECT_TRUE(controls.frameStamps.empty());
        }
    }
}

TEST_F(TimelineTest, StopsWakeAndReloadLuts) {
    PlayerControls& controls = bar();
    controls.frame = 7;
    controls.DoCommand(4);
    EXPECT_EQ(host.wakes, 0);
    // Taken after playback has started, so the difference below belongs to the stop alone.
    const int reloads = timeline.reloads;
    // A single step also ends playback, and it is that stop, not the step, which wakes the host
    // and reloads.
    controls.DoCommand(5);
    EXPECT_EQ(controls.playState, 0);
    EXPECT_EQ(host.wakes, 1);
    EXPECT_EQ(timeline.reloads, reloads + 1);
    // A move with a centre step wakes through the panel.
    controls.DoCommand(6);
    // The frame was still inside clip A [5, 10), so the step lands on clip B's in point.
    EXPECT_EQ(panel->centeredFrame, 10);
    EXPECT_EQ(host.wakes, 2);
}

TEST_F(TimelineTest, FilteredClipSteps) {
    struct Case {
        const char* name;
        // The filter's answer for clips A, B and C: 0 rejects, 1 accepts, 2 is not ready and 3 is
        // media missing. The last two end the search as an acceptance does.
        std::vector<int32_t> answers; // per clip index
        int32_t frame, code;
        int32_t want;
        std::vector<int32_t> asked;
    };
    // Forward from frame 7 the search starts behind clip A, so B and C are asked. Backward from 25
    // it starts with C, whose in point 20 lies before the frame. A search without a match returns
    // to where it began.
    const std::vector<Case> cases = {
        {"nothing passes: back to the start frame", {0, 0, 0}, 7, 10, 7, {1, 2}},
        {"only C passes", {0, 0, 1}, 7, 10, 20, {1, 2}},
        {"not ready counts as a match", {0, 2, 0}, 7, 10, 10, {1}},
        {"media missing counts as a match", {0, 0, 3}, 7, 10, 20, {1, 2}},
        {"backward from mid-C judges C first", {1, 0, 0}, 25, 9, 5, {2, 1, 0}},
        {"backward, nothing passes", {0, 0, 0}, 25, 9, 25, {2, 1, 0}},
    };
    // Without a filter, codes 9 and 10 are plain PrevClip and NextClip, as the Commands rows show.
    timeline.hasFilter = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        timeline.answers = c.answers;
        timeline.asked.clear();
        bar().frame = c.frame;
        bar().DoCommand(c.code);
        EXPECT_EQ(bar().frame, c.want);
        EXPECT_EQ(timeline.asked, c.asked);
        // Checked on every row, so the hold must end both when a clip matches and when the search
        // runs out.
        EXPECT_EQ(timeline.held, 0) << "the filter is released";
    }
}

TEST_F(TimelineTest, ExternalKeys) {
    PlayerControls& controls = bar();
    // Releases do nothing; the answer is true all the same.
    controls.frame = 7;
    EXPECT_TRUE(controls.ExternalKey(6, false));
    EXPECT_EQ(controls.frame, 7);
    // Codes 1 to 13 are the commands 0 to 12; 4 and 6 step like the arrows (to the sequence).
    controls.loopIn = 5;
    // The loop's last frame is 7, where the bar already stands: command 5 would stay there, while
    // the key steps on to 8.
    controls.loopOut = 8;
    controls.frame = 7;
    EXPECT_TRUE(controls.ExternalKey(6, true));
    EXPECT_EQ(controls.frame, 8) << "past the loop, unlike code 5";
    EXPECT_TRUE(controls.ExternalKey(5, true));
    EXPECT_TRUE(controls.IsPlaying()) << "code 5 is command 4";
    EXPECT_TRUE(controls.ExternalKey(4, true));
    EXPECT_FALSE(controls.IsPlaying());
    EXPECT_EQ(controls.frame, 7);
    // Codes without a command are still answered with true and leave the frame alone.
    EXPECT_TRUE(controls.ExternalKey(200, true));
    EXPECT_TRUE(controls.ExternalKey(300, true));
    EXPECT_EQ(controls.frame, 7);
    // 257 clears the loop and its copy; 258 and 259 set the points at the clamped frame.
    controls.SaveLoop();
    EXPECT_TRUE(controls.ExternalKey(257, true));
    EXPECT_EQ((std::vector<int32_t>{controls.loopIn, controls.loopOut, controls.savedLoopIn,
                                    controls.savedLoopOut}),
              (std::vector<int32_t>{0, 0, 0, 0}));
    // Frame 50 lies past the length of 30, so the in point becomes 29 and pulls the out point up
    // from 0. Setting the out point at 12 afterwards pulls the in point down from 29.
    controls.frame = 50;
    EXPECT_TRUE(controls.ExternalKey(258, true));
    EXPECT_EQ(controls.loopIn, 29);
    EXPECT_EQ(controls.loopOut, 29);
    controls.frame = 12;
    EXPECT_TRUE(controls.ExternalKey(259, true));
    EXPECT_EQ(controls.loopIn, 12);
    EXPECT_EQ(controls.loopOut, 12);
}

TEST_F(TimelineTest, LoopNormalisationAndClamps) {
    struct Case {
        const char* name;
        int32_t loopIn, loopOut, savedIn, savedOut, length, frame;
        int32_t wantIn, wantOut, wantSavedIn, wantGetFrame;
    };
    const std::vector<Case> cases = {
        {"a loop inside stays", 10, 20, 1, 2, 30, 15, 10, 20, 1, 15},
        {"the out point is cut to the length", 10, 40, 1, 2, 30, 15, 10, 30, 1, 15},
        {"an out point cut below the in point clears both pairs", 35, 40, 1, 2, 30, 15, 0, 0, 0, 15},
        {"an in point alone at the length clears", 30, 0, 1, 2, 30, 15, 0, 0, 0, 15},
        {"an in point alone below the length stays", 29, 0, 1, 2, 30, 15, 29, 0, 1, 15},
        {"an empty loop at the length clears both pairs", 60, 60, 5, 6, 60, 15, 0, 0, 0, 15},
        {"a loop from the length to past it clears both pairs", 60, 70, 5, 6, 60, 15, 0, 0, 0, 15},
        {"a frame past the end reads as the last", 0, 0, 0, 0, 30, 1000000, 0, 0, 0, 29},
        {"a negative frame reads as 0", 0, 0, 0, 0, 30, -5, 0, 0, 0, 0},
        {"an empty sequence reads 0", 0, 0, 0, 0, 0, 12, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerControls& controls = bar();
        // Written directly, since the setters would adjust one point to the other and some of
        // these pairs could not be built.
        controls.loopIn = c.loopIn;
        controls.loopOut = c.loopOut;
        controls.savedLoopIn = c.savedIn;
        controls.savedLoopOut = c.savedOut;
        controls.length = c.length;
        controls.frame = c.frame;
        // This call is also what puts the loop right, so it has to come before the loop checks. An
        // out point of 40 is cut to the length 30; with an in point of 35 that leaves the loop
        // inverted, and both pairs are cleared.
        EXPECT_EQ(controls.GetFrame(), c.wantGetFrame);
        EXPECT_EQ(controls.frame, c.frame) << "GetFrame stores nothing";
        EXPECT_EQ(controls.loopIn, c.wantIn);
        EXPECT_EQ(controls.loopOut, c.wantOut);
        EXPECT_EQ(controls.savedLoopIn, c.wantSavedIn);
        controls.Refresh();
        EXPECT_EQ(controls.frame, c.wantGetFrame) << "Refresh stores it";
    }
    // Loop points: an in point pulls the out point up, an out point pulls the in point down.
    PlayerControls& controls = bar();
    // The last row left the length at 0, at which no loop or step could be tested.
    controls.length = 30;
    controls.ClearLoop();
    controls.SetLoopIn(10);
    EXPECT_EQ(controls.loopOut, 10);
    controls.SetLoopOut(20);
    controls.SaveLoop();
    controls.SetLoopOut(4);
    EXPECT_EQ(controls.loopIn, 4);
    controls.RestoreLoop();
    EXPECT_EQ(std::make_pair(controls.loopIn, controls.loopOut), std::make_pair(10, 20));
    // KeepFrameInRange: into [first, end), then at least 0.
    controls.frame = 3;
    controls.KeepFrameInRange(5, 9);
    EXPECT_EQ(controls.frame, 5);
    controls.frame = 30;
    controls.KeepFrameInRange(5, 9);
    EXPECT_EQ(controls.frame, 8);
    // The range ends before 0: its last frame would be -3, and the final floor lifts that to 0.
    controls.KeepFrameInRange(-10, -2);
    EXPECT_EQ(controls.frame, 0);
    // Steps within the loop stay in it; without, they go to the sequence's ends.
    controls.frame = 19;
    // The restored loop is 10 to 20, so 19 is its last frame and 10 its first.
    controls.StepForward(true);
    EXPECT_EQ(controls.frame, 19);
    controls.StepForward(false);
    EXPECT_EQ(controls.frame, 20);
    controls.frame = 10;
    controls.StepBack(true);
    EXPECT_EQ(controls.frame, 10);
    controls.StepBack(false);
    EXPECT_EQ(controls.frame, 9);
}

TEST_F(TimelineTest, MeasuredRate) {
    struct Case {
        const char* name;
        double realRate;
        int stamps;
        double target, want;
    };
    const std::vector<Case> cases = {
        {"23.8 against 24 shows 24", 23.8, 40, 24, 24},
        {"22.6 against 24 shows 23", 22.6, 40, 24, 23},
        {"faster than the target shows the target", 30, 40, 24, 24},
        {"fewer than three stamps: 0", 24, 2, 24, 0},
        {"three stamps are enough", 12, 3, 24, 12},
        {"a low target keeps three stamps", 10, 40, 1, 1},
    };
    PlayerControls& controls = bar();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controls.targetFps = c.target;
        controls.frameStamps.clear();
        // Stamps lie 1 / realRate seconds apart, so n of them span n - 1 periods: three at a rate
        // of 12 cover 1/6 s, and two periods in that time give 12 again.
        for (int i = 0; i < c.stamps; ++i)
            controls.frameStamps.push_back(100 + i / c.realRate);
        EXPECT_DOUBLE_EQ(controls.MeasureFps(), c.want);
        if (c.stamps >= 3) {
            // Measuring also trims the list to about a second's stamps at the target rate, though
            // never below the three a rate needs: 40 stamps at a target of 24 leave no more than
            // 24.
            EXPECT_LE(controls.frameStamps.size(), size_t(std::max(3.0, c.target)));
        }
    }
    // Stamps that share a time (one pass advanced several frames) give no rate, not a division by 0.
    controls.targetFps = 24;
    controls.frameStamps = {5, 6, 6, 6};
    EXPECT_EQ(controls.MeasureFps(), 0);
}

TEST_F(TimelineTest, LengthFromTheLoadedTrack) {
    // A host whose answers the test can switch between calls. The layout length 77 differs from
    // the track's 30, so the result tells which source was used.
    class LoadedHost : public TimelineHost {
    public:
        void* GetLoadedTrack() override { return loaded; }
        bool IsMultiViewerLayout() override { return multi; }
        int32_t ActiveLayoutLength() override { return 77; }
        void* loaded = nullptr;
        bool multi = false;
    } loaded;
    SetPlayerHost(&loaded);
    bar().UpdateLength();
    EXPECT_EQ(bar().length, 0) << "no loaded track";
    loaded.loaded = track;
    bar().UpdateLength();
    EXPECT_EQ(bar().length, TrackComputeLength(track));
    // The track stays loaded, which shows that the multi-viewer layout takes precedence over it.
    loaded.multi = true;
    bar().UpdateLength();
    EXPECT_EQ(bar().length, 77);
    // The local host dies with this test, so the fixture's own is put back before anything can
    // call a dead object.
    SetPlayerHost(&host);
}

TEST_F(TimelineTest, HubTargetWhileOpen) {
    using Target = std::pair<uint16_t, orvel::Object*>;
    EXPECT_TRUE(host.hub.empty());
    bar().Open();
    EXPECT_EQ(host.hub, (std::vector<Target>{{2, &bar()}}));
    bar().Close();
    EXPECT_TRUE(host.hub.empty());
    // A panel that goes with its bar open leaves no target behind.
    bar().Open();
    // The hub holds plain pointers, so a bar that goes while still open must take its target out
    // itself.
    panel->DecRef();
    // The fixture's panel pointer is stale now; a new panel with its own reference replaces it.
    // Its bar is not open, so it adds no target to the check below.
    panel = orvel::NewTrackView();
    panel->IncRef();
    EXPECT_TRUE(host.hub.empty());
}
