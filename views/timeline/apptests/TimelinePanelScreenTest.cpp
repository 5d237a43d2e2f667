// The timeline panel in the main tool window of the application's main window on the test display,
// with the default skin: the audio lane appears 40 pixels high on the first tick after the sub
// gets an audio entry and goes again when the entry goes (probed at the lane frame's bevel), and
// real X key events sent with xdotool reach the panel as the keypad's 0, the main keyboard's "/"
// and "-" of the panel's key table.
#include "views/timeline/apptests/PanelScreenTestSupport.h"

namespace {

// The player is shown; the version keys are recorded.
class ScreenHost : public PlayerHost {
public:
    bool PlayerShown() override { return true; }
    void SelectVersion(int32_t n) override { versions.push_back(n); }
    void* GetLoadedTrack() override { return loaded; }
    std::vector<int32_t> versions;
    void* loaded = nullptr;
};

using TimelinePanelScreenTest = PanelScreenFixture;

} // namespace

TEST_F(TimelinePanelScreenTest, TheAudioLaneComesAndGoesWithTheSubsAudio) {
    // Skin items live as long as the skin list: static, as every skin item.
    static orvel::SkinColor lo("View.Track.Track.BevelLoColor", 1, 1, 1, 1);
    static orvel::SkinColor hi("View.Track.Track.BevelHiColor", 1, 1, 1, 1);
    lo.Resolve();
    hi.Resolve();
    const Rgb loRgb = SkinRgb(lo), hiRgb = SkinRgb(hi);
    orvel::View* frame = panel->laneFrame;
    Tick();
    ASSERT_FALSE(panel->audioLane->shown);
    const int32_t hiddenHeight = frame->height;
    ASSERT_GT(hiddenHeight, 10);
    Picture before = ShownWith(frame->y + frame->height - 1, hiRgb);
    const int32_t probeX = frame->x + frame->width / 2;
    EXPECT_TRUE(Near(before.At(probeX, frame->y), loRgb)) << Text(before.At(probeX, frame->y));
    EXPECT_TRUE(Near(before.At(frame->x, frame->y + hiddenHeight / 2), loRgb));
    EXPECT_TRUE(Near(before.At(probeX, frame->y + hiddenHeight - 1), hiRgb))
        << Text(before.At(probeX, frame->y + hiddenHeight - 1));
    EXPECT_TRUE(Near(before.At(frame->x + frame->width - 1, frame->y + hiddenHeight / 2), hiRgb));

    // The first tick after the sub got its audio shows the lane, 40 pixels high.
    static int entry = 0;
    screenProjects.audio = &entry;
    Tick();
    ASSERT_TRUE(panel->audioLane->shown);
    EXPECT_GE(panel->audioLane->height, 40);
    EXPECT_GE(frame->height, hiddenHeight + 39) << "the track lane keeps its height";
    Picture with = ShownWith(frame->y + frame->height - 1, hiRgb);
    WritePng("timeline_panel_audio_lane.png", with.rgb, with.width, with.height);
    EXPECT_TRUE(Near(with.At(probeX, frame->y + frame->height - 1), hiRgb));
    EXPECT_TRUE(Near(with.At(probeX, frame->y), loRgb));

    screenProjects.audio = nullptr;
    Tick();
    EXPECT_FALSE(panel->audioLane->shown);
    EXPECT_EQ(frame->height, hiddenHeight);
    Picture after = ShownWith(frame->y + frame->height - 1, hiRgb);
    EXPECT_TRUE(Near(after.At(probeX, frame->y + hiddenHeight - 1), hiRgb));
}

TEST_F(TimelinePanelScreenTest, RealKeysReachThePanel) {
    ScreenHost host;
    host.loaded = track; // the bar's length comes from the loaded track
    SetPlayerHost(&host);
    const std::string id = std::to_string(XWindowId(static_cast<SDL_Window*>(main->GetSdlWindow())));
    ASSERT_TRUE(Xdotool({"windowmap", "--sync", id}));
    ASSERT_TRUE(XdotoolUntilHeard(
        {"windowfocus", "--sync", id}, [&] { DispatchPendingMessages(); }, [&] { return main->HasFocus(); }));
    tool->SetFocus(panel);
    auto pump = [&] {
        DispatchPendingMessages();
        app->ProcessAllInput();
    };
    // Alt with the keypad's 0: the middle of clip B.
    panel->Controls().SetFrame(12);
    ASSERT_TRUE(XdotoolUntilHeard({"key", "--window", id, "alt+KP_0"}, pump,
                                  [&] { return panel->Controls().frame == 20; }));
    // The main keyboard's "/": a marker at frame 20 of clip B (its media frame 10).
    _ClipV* shown = ClipGetVersion(Clip(1), 0);
    ASSERT_TRUE(XdotoolUntilHeard({"key", "--window", id, "slash"}, pump,
                                  [&] { return shown->markers.count(10) != 0; }));
    // Alt with the main keyboard's "-": the last version.
    ASSERT_TRUE(XdotoolUntilHeard({"key", "--window", id, "alt+minus"}, pump,
                                  [&] { return !host.versions.empty(); }));
    EXPECT_EQ(host.versions[0], 1000000);
}
