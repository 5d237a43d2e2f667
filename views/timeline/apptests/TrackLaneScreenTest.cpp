// The track lane in the application's main window on the test display, with the default skin:
// the track drawn at 1 and 0.1 frames per pixel and read back at probe pixels (track fill, the
// current clip's body, the cut line pair, a dissolve picture, a marker tick, the play head line
// and label box, the loop wedges, the lock shade), the layout of several viewers drawn as the
// ruler and its viewer bars only, and a cut drag from real input: events pushed into the window's
// input queue, and once end to end from the X server with xdotool.
#include "views/layout/PlayerLayout.h"
#include "views/timeline/TrackTrackView.h"
#include "views/timeline/apptests/PanelScreenTestSupport.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// The player is shown (its current viewer is the first), optionally with a layout of several
// viewers; seeks move the bar; the scripts the lane commits are recorded, not run.
class LaneScreenHost : public PlayerHost {
public:
    bool PlayerShown() override { return true; }
    bool IsMultiViewerLayout() override { return multi; }
    void* GetLoadedTrack() override { return track; } // the bar's length
    void SeekFrame(int32_t frame, bool) override { controls->SetFrame(frame); }
    bool RunScript(int32_t language, const char* text, bool undo, bool echo) override {
        texts.push_back(text);
        return true;
    }
    orvel::PlayerControls* controls = nullptr;
    void* track = nullptr;
    bool multi = false;
    std::vector<std::string> texts;
};

// The layout tool of the project (null: none), and the commits that mark it as needing saving.
class LayoutProjects : public ScreenProjects {
public:
    PlayerLayout_Tool* LayoutTool(PlxProject*) override { return layouts; }
    void SetNeedsSaving(PlxProject*) override { ++saves; }
    PlayerLayout_Tool* layouts = nullptr;
    int saves = 0;
};

class TrackLaneScreenTest : public PanelScreenFixture {
public:
    void SetUp() override {
        PanelScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        layoutProjects.items = projects.items;
        SetProjectServices(&layoutProjects);
        host.controls = &panel->Controls();
        host.track = track;
        SetPlayerHost(&host);
        // A [0, 10), B [10, 30) with a 3-frame end dissolve into C [30, 40) (3 frames in), a
        // marker at B's media frame 5 (frame 15), the play head at 12 in B, the loop 2 to 8.
        TrackInsertClip(track, Item(10, "c"), -1, true);
        layoutProjects.items = projects.items;
        TrackSetClipDissolve(track, Clip(1), 1, 3);
        TrackSetClipDissolve(track, Clip(2), 0, 3);
        ClipGetVersion(Clip(1), 0)->AddMarker(5)->DecRef();
        panel->SetTrack(track);
        panel->Controls().length = 40;
        panel->Controls().SetFrame(12);
        panel->Controls().SetLoopIn(2);
        panel->Controls().SetLoopOut(8);
        lane = panel->trackLane;
        ASSERT_GT(lane->width, 200);
        ASSERT_GE(lane->height, 50);
    }
    void TearDown() override {
        SetPlayerHost(nullptr);
        if (layouts) layouts->DecRef();
        PanelScreenFixture::TearDown();
    }
    // Frame `first` at the lane's left edge, p frames per pixel.
    void Zoom(int32_t first, float p) {
        panel->visibleStart = float(first) * 0.01f;
        panel->visibleEnd = panel->visibleStart + float(lane->width) * p * 0.01f;
    }
    // The window as the X server shows it once the pixel shows the colour.
    Picture ShownWhen(int32_t px, int32_t py, const Rgb& colour) {
        Picture p;
        p.width = int(main->clientWidth);
        p.height = int(main->clientHeight);
        const unsigned long id = XWindowId(static_cast<SDL_Window*>(main->GetSdlWindow()));
        WaitFor(
            [&] {
                DispatchPendingMessages();
                DrawWindowPanes(*app, main);
                p.rgb = ShownRgb(id, p.width, p.height);
                return p.rgb.size() == size_t(p.width) * size_t(p.height) * 3 && Near(p.At(px, py), colour);
            },
            std::chrono::seconds(10));
        return p;
    }
    // Skin items stay linked into the skin list until the skins unload at exit: made once, kept.
    static orvel::SkinColor& SkinItem(const char* key) {
        static std::map<std::string, orvel::SkinColor*> items;
        orvel::SkinColor*& item = items[key];
        if (!item) item = new orvel::SkinColor(key, 1, 1, 1, 1);
        item->Resolve();
        return *item;
    }
    static Rgb Skin(const char* key) { return SkinRgb(SkinItem(key)); }
    // The pixel of the colour drawn with its alpha over the ground.
    static Rgb Over(const char* key, const Rgb& ground) {
        const orvel::SkinColor& colour = SkinItem(key);
        const float top[3] = {colour.red, colour.green, colour.blue};
        Rgb out;
        for (int i = 0; i < 3; ++i)
            out[size_t(i)] = int(std::lround(top[i] * 255.0f * colour.alpha +
                                             float(ground[size_t(i)]) * (1.0f - colour.alpha)));
        return out;
    }
    void Expect(const Picture& p, int32_t px, int32_t py, const Rgb& want, const char* what) {
        EXPECT_TRUE(Near(p.At(px, py), want))
            << what << " at " << px << ", " << py << ": " << Text(p.At(px, py)) << " wanted " << Text(want);
    }
    int32_t X(int32_t frame) { return panel->FrameToX(frame); }

    LaneScreenHost host;
    LayoutProjects layoutProjects;
    PlayerLayout_Tool* layouts = nullptr;
    orvel::TrackTrackView* lane = nullptr;
};

} // namespace

TEST_F(TrackLaneScreenTest, TheTrackAtTwoZooms) {
    const int32_t bottomRow = lane->y + lane->height - 5;
    const Rgb fill = Skin("View.Track.Stuff.TrackFillColor"),
              body = Skin("View.Track.Stuff.ActiveClipFillColor");
    for (const float p : {1.0f, 0.1f}) {
        SCOPED_TRACE(p);
        Zoom(-2, p);
        const Picture shot = ShownWhen(X(22), bottomRow, body);
        WritePng(p == 1.0f ? "track_lane_1fpp.png" : "track_lane_0.1fpp.png", shot.rgb, shot.width,
                 shot.height);
        Expect(shot, X(5), bottomRow, fill, "track fill in clip A");
        Expect(shot, X(22), bottomRow, body, "current clip body");
        Expect(shot, X(10), bottomRow, Skin("View.Track.Stuff.Cut1Color"), "cut line, first pixel");
        Expect(shot, X(10) + 1, bottomRow, Skin("View.Track.Stuff.Cut2Color"), "cut line, second pixel");
        Expect(shot, X(27), bottomRow, Skin("View.Track.Stuff.DissolveColdColor"), "end dissolve picture");
        Expect(shot, X(15), lane->y + lane->height - 10, {255, 0, 0}, "marker tick");
        Expect(shot, X(12), bottomRow, Skin("View.Track.Controls.TimeRectColor"), "play head line");
        int32_t top, textHeight, textWidth;
        lane->MeasureLabel(12, top, textHeight, textWidth);
        // The box from top - 9 reaches above the lane, which clips it.
        Expect(shot, X(12) - textWidth / 2 - 1, std::max(top - 8, lane->y + 2),
               Skin("View.Track.Controls.FrameHandleColor"), "label box");
        Expect(shot, X(2) + 1, lane->y + 15, {255, 255, 255}, "loop in wedge");
        Expect(shot, X(8), lane->y + 15, {255, 255, 255}, "loop out wedge");
    }
    // The edit lock shades the whole lane.
    track->FindParam("editLock")->SetInt(1);
    const Rgb shaded = Over("View.Track.Track.LockedColor", body);
    const Picture locked = ShownWhen(X(22), bottomRow, shaded);
    Expect(locked, X(22), bottomRow, shaded, "lock shade over the body");
    Expect(locked, X(5), bottomRow, Over("View.Track.Track.LockedColor", fill), "lock shade over the fill");
}

TEST_F(TrackLaneScreenTest, ALayoutOfSeveralViewersShowsTheRulerAndItsBars) {
    layouts = new PlayerLayout_Tool(TrackProjects::Project());
    layouts->IncRef();
    layoutProjects.layouts = layouts;
    PlayerLayout_Layout* layout = layouts->ActiveLayout();
    ASSERT_NE(layout, nullptr);
    layout->EnsureViewer();
    layout->ViewerCreate("second");
    ASSERT_EQ(layout->ViewerCount(), 2);
    host.multi = true;
    Zoom(-2, 0.1f);
    // Each viewer without a library covers frames 0 to 1; the bars are (H - 21) / 2 - 1 high.
    const int32_t barHeight = (lane->height - 21) / 2 - 1;
    const Rgb hot = Skin("View.Track.Multi.TrackHotColor"), cold = Skin("View.Track.Multi.TrackColdColor");
    const Picture shot = ShownWhen(X(0) + 5, lane->y + 18 + barHeight / 2, hot);
    WritePng("track_lane_viewers.png", shot.rgb, shot.width, shot.height);
    Expect(shot, X(0) + 5, lane->y + 18 + barHeight / 2, hot, "the current viewer's bar");
    Expect(shot, X(0) + 5, lane->y + 19 + barHeight + barHeight / 2, cold, "the other viewer's bar");
    // Past the layout's length the lane shows its ground; so does the track's place.
    const int32_t row = lane->y + lane->height - 5;
    const Rgb ground = shot.At(X(45), row);
    Expect(shot, X(22), row, ground, "no clip body");
    Expect(shot, X(12), row, ground, "no play head");
    Expect(shot, X(10), row, ground, "no cut");
}

TEST_F(TrackLaneScreenTest, ACutDragFromTheWindowsInput) {
    Zoom(-2, 0.1f);
    tool->FitAllViews();
    InputState* input = main->GetInput();
    const int32_t py = lane->y + lane->height - 8;
    auto push = [&](uint64_t code, int16_t amount, int32_t px) {
        input->PushEvent(main->GetHandle(), code, amount, false, float(px), float(py));
        DispatchPendingMessages();
        app->ProcessAllInput();
    };
    auto pump = [&] {
        DispatchPendingMessages();
        app->ProcessAllInput();
    };
    // The X server's own pointer rests on B's out point first, heard by the window: a motion event
    // of the real pointer (where an earlier test left it) arriving late would otherwise move the
    // tool's pointer away from the pushed one. It passes a corner first, as a move to where it
    // already is sends nothing.
    const std::string id = std::to_string(XWindowId(static_cast<SDL_Window*>(main->GetSdlWindow())));
    ASSERT_TRUE(Xdotool({"windowmap", "--sync", id}));
    auto at = [&](int32_t px) {
        return std::vector<std::string>{"mousemove", "--window", id, std::to_string(px), std::to_string(py)};
    };
    auto heardAt = [&](int32_t wantX) {
        return [&, wantX] {
            int32_t px, pyNow;
            tool->GetMousePos(px, pyNow);
            return px == wantX && pyNow == py;
        };
    };
    ASSERT_TRUE(Xdotool({"mousemove", "--window", id, "5", "5"}));
    ASSERT_TRUE(XdotoolUntilHeard(at(X(30)), pump, heardAt(X(30))));

    // B's out point at frame 30, dragged 3 frames right.
    push(INPUT_POINTER, 0, X(30));
    push(INPUT_LEFT, 10, X(30));
    ASSERT_EQ(lane->dragMode, 3);
    push(INPUT_POINTER, 0, X(33) + 2);
    EXPECT_EQ(TrackTest::Out(Clip(1)), 33) << "live";
    push(INPUT_LEFT, 0, X(33) + 2);
    EXPECT_EQ(lane->dragMode, 0);
    // The builders of this program give no text for the fake project; the commit still puts the
    // start value back for the history and marks the project (the texts run in the edit-run
    // tests).
    EXPECT_EQ(host.texts, std::vector<std::string>{});
    EXPECT_EQ(layoutProjects.saves, 1);
    EXPECT_EQ(TrackTest::Out(Clip(1)), 30) << "the start value is back";

    // Once from the X server: the pointer moved, pressed, dragged 2 frames left and released.
    ASSERT_TRUE(XdotoolUntilHeard(at(X(31)), pump, heardAt(X(31))));
    ASSERT_TRUE(XdotoolUntilHeard(at(X(30)), pump, heardAt(X(30))));
    ASSERT_TRUE(XdotoolUntilHeard({"mousedown", "1"}, pump, [&] { return lane->dragMode == 3; }));
    ASSERT_TRUE(XdotoolUntilHeard(at(X(28)), pump, [&] { return TrackTest::Out(Clip(1)) == 28; }));
    ASSERT_TRUE(XdotoolUntilHeard({"mouseup", "1"}, pump, [&] { return lane->dragMode == 0; }));
    EXPECT_EQ(layoutProjects.saves, 2);
    EXPECT_EQ(TrackTest::Out(Clip(1)), 30);
}
