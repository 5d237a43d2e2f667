// The dope strip's pointer table and geometry, and the audio lane's peak levels, slip drag and
// menu, on the three-clip track with fakes of the project side and the player host.
#include "engine/AudioClip.h"
#include "engine/tests/WavFixture.h"
#include "orvel/Menus/ContextMenu.h"
#include "orvel/Menus/Menu.h"
#include "orvel/tests/PointerTool.h"
#include "views/timeline/tests/SilentAudioOut.h"
#include "views/timeline/TrackLanes.h"
#include "views/timeline/tests/TimelineTestSupport.h"

#include <cmath>
#include <random>

using orvel::TrackAudioView;
using orvel::TrackDopeView;

namespace {

constexpr uint32_t kShift = 1, kCtrl = 2, kAlt = 4;

// Seeks are recorded and move the bar, as the player view does.
class DopeLaneHost : public TimelineHost {
public:
    void SeekFrame(int32_t frame, bool tellPanel) override {
        EXPECT_TRUE(tellPanel);
        seeks.push_back(frame);
        controls->SetFrame(frame);
    }
    void SetAudioSource(void* entry, double slip) override { sources.push_back(entry); }
    void ToggleMute() override { muted = !muted; }
    bool IsMuted() override { return muted; }
    std::vector<int32_t> seeks;
    std::vector<void*> sources;
    bool muted = false;
};

// The sub's one sound, its slip, name, lock and removal.
class LaneProjects : public TimelineProjects {
public:
    void* FindItemByGraph(PlxProject* project, GraphLibB* library) override {
        if (library && library == subLibrary) return &subItem;
        return TimelineProjects::FindItemByGraph(project, library);
    }
    PlxProject* FindProjectOfGraph(GraphLibB* library) override { return library ? Project() : nullptr; }
    std::string ItemName(void* item) override { return item == &subItem ? "Reel" : ""; }
    void* GetNodeAudio(PlxProject*, BaseNode*) override { return sound ? &entryTag : nullptr; }
    AudioClip* GetNodeSound(PlxProject*, BaseNode*) override { return sound; }
    double GetNodeAudioSlip(PlxProject*, BaseNode*) override { return slip; }
    bool AudioLocked(PlxProject*, void* entry) override { return entry && locked; }
    void SetAudioLocked(PlxProject*, bool on) override { locked = on; }
    double GetAudioSlip(PlxProject*, void* item) override {
        EXPECT_EQ(item, &subItem);
        return slip;
    }
    void SetAudioSlip(PlxProject*, void* item, double value) override {
        EXPECT_EQ(item, &subItem);
        slip = value;
        slips.push_back(value);
    }
    void RemoveAudio(PlxProject*, void* item) override {
        EXPECT_EQ(item, &subItem);
        sound = nullptr;
        ++removals;
    }
    GraphLibB* subLibrary = nullptr;
    int subItem = 0, entryTag = 0, removals = 0;
    AudioClip* sound = nullptr;
    double slip = 0.25;
    bool locked = false;
    std::vector<double> slips;
};

class LaneTest : public TimelineTest {
protected:
    void SetUp() override {
        TimelineTest::SetUp();
        SetPlayerHost(&lanes);
        lanes.track = track;
        lanes.controls = &bar();
        projects2.items = timeline.items;
        projects2.subLibrary = sub->lib;
        SetProjectServices(&projects2);
        panel->SetTrack(track);
        bar().length = 30;
        bar().targetFps = 24;
        dope = panel->dopeStrip;
        audio = panel->audioLane;
        dope->SetBounds(10, 0, 400, 14); // the bar: x 74 to 346, L = 272
        dope->shownLength = 30;
        // The lanes' time scale: one frame a pixel, frame 0 at x 0.
        panel->trackLane->SetBounds(0, 20, 1000, 50);
        panel->visibleStart = 0.0f;
        panel->visibleEnd = 10.0f;
        audio->SetBounds(0, 70, 1000, 40);
    }
    void TearDown() override {
        SetProjectServices(&timeline);
        TimelineTest::TearDown();
    }
    void PointAt(int32_t px) {
        panel->hasPointerOverride = true;
        panel->pointerOverride[0] = px;
        panel->pointerOverride[1] = 5;
    }
    // The window x of a frame's middle on the dope bar.
    int32_t DopeX(int32_t frame) { return 74 + int32_t(std::lround(frame * 272.0 / 30.0)); }

    DopeLaneHost lanes;
    LaneProjects projects2;
    TrackDopeView* dope = nullptr;
    TrackAudioView* audio = nullptr;
};

} // namespace

TEST_F(LaneTest, DopeGeometryAndFrameUnderThePointer) {
    struct Case {
        int32_t width, bar, image;
    };
    for (const Case& c : {Case{128, 0, 0}, Case{131, 3, 0}, Case{140, 12, 0}, Case{141, 13, 16},
                          Case{400, 272, 272}, Case{1000, 872, 864}}) {
        dope->SetBounds(10, 0, c.width, 14);
        EXPECT_EQ(dope->BarWidth(), c.bar) << c.width;
        EXPECT_EQ(dope->CutImageWidth(), c.image) << c.width;
        EXPECT_EQ(dope->CutImageWidth() % 16, 0);
    }
    dope->SetBounds(10, 0, 400, 14);
    struct Point {
        int32_t mx, frame;
    };
    for (const Point& p : {Point{-50, 0}, Point{73, 0}, Point{74, 0}, Point{DopeX(15), 15},
                           Point{DopeX(29), 29}, Point{346, 29}, Point{2000, 29}})
        EXPECT_EQ(dope->FrameAt(p.mx), p.frame) << p.mx;
    // A strip without a bar: each side of its one column.
    dope->SetBounds(10, 0, 130, 14);
    EXPECT_EQ(dope->FrameAt(60), 0);
    EXPECT_EQ(dope->FrameAt(90), 29);
    // An empty sequence gives frame 0 wherever the pointer is.
    dope->shownLength = 0;
    EXPECT_EQ(dope->FrameAt(2000), 0);
}

TEST_F(LaneTest, DopePointerTable) {
    PointAt(DopeX(12));
    // Shift with or without Ctrl or Alt sets the loop in point; an unset out point follows it.
    for (uint32_t modifiers : {kShift, kShift | kCtrl, kShift | kAlt}) {
        bar().ClearLoop();
        EXPECT_TRUE(dope->LeftButtonDown(modifiers));
        EXPECT_EQ(bar().loopIn, 12) << modifiers;
        EXPECT_EQ(bar().loopOut, 12) << modifiers;
        EXPECT_FALSE(dope->dragging);
        dope->LeftButtonUp(modifiers);
    }
    // Any other set does nothing.
    bar().ClearLoop();
    for (uint32_t modifiers : {kCtrl, kAlt, kCtrl | kAlt}) {
        EXPECT_TRUE(dope->LeftButtonDown(modifiers));
        EXPECT_FALSE(dope->dragging);
        EXPECT_TRUE(dope->RightButtonDown(modifiers));
        EXPECT_TRUE(dope->RightButtonDown(modifiers | kShift));
    }
    EXPECT_EQ(bar().loopIn, 0);
    EXPECT_EQ(bar().loopOut, 0);
    // The right press sets the loop out point with Shift alone.
    PointAt(DopeX(20));
    EXPECT_TRUE(dope->RightButtonDown(kShift));
    EXPECT_EQ(bar().loopOut, 20);

    // A plain click without motion moves nothing; a drag seeks and centres on every move.
    bar().SetFrame(3);
    EXPECT_TRUE(dope->LeftButtonDown(0));
    EXPECT_TRUE(dope->dragging);
    EXPECT_TRUE(dope->LeftButtonUp(0));
    EXPECT_FALSE(dope->dragging);
    EXPECT_EQ(bar().GetFrame(), 3);
    EXPECT_TRUE(lanes.seeks.empty());
    dope->LeftButtonDown(0);
    PointAt(DopeX(7));
    dope->MouseMove(0);
    PointAt(DopeX(25));
    dope->MouseMove(0);
    dope->LeftButtonUp(0);
    dope->MouseMove(0); // after the release: nothing
    EXPECT_EQ(lanes.seeks, (std::vector<int32_t>{7, 25}));
    EXPECT_EQ(panel->centeredFrame, 25);
    EXPECT_EQ(bar().GetFrame(), 25);
    EXPECT_EQ(bar().loopOut, 20) << "the scrub leaves the loop";

    // The menu's hooks carry the frame of the press.
    bar().ClearLoop();
    TrackDopeView::OnLoopIn(dope, nullptr, 0, 6, nullptr, nullptr);
    TrackDopeView::OnLoopOut(dope, nullptr, 0, 18, nullptr, nullptr);
    EXPECT_EQ(bar().loopIn, 6);
    EXPECT_EQ(bar().loopOut, 18);
    TrackDopeView::OnRemoveLoop(dope, nullptr, 0, 0, nullptr, nullptr);
    EXPECT_EQ(bar().loopIn, 0);
    EXPECT_EQ(bar().loopOut, 0);

    // An empty sequence: neither the loop nor the play head moves.
    dope->shownLength = 0;
    dope->LeftButtonDown(kShift);
    dope->RightButtonDown(kShift);
    TrackDopeView::OnLoopIn(dope, nullptr, 0, 6, nullptr, nullptr);
    dope->LeftButtonDown(0);
    dope->MouseMove(0);
    dope->LeftButtonUp(0);
    EXPECT_EQ(bar().loopIn, 0);
    EXPECT_EQ(bar().loopOut, 0);
    EXPECT_EQ(lanes.seeks.size(), 2u);
}

TEST_F(LaneTest, DopeMenuAtThePointer) {
    PointerTool tool;
    dope->SetWindow(&tool);
    PointAt(DopeX(9));
    EXPECT_TRUE(dope->RightButtonDown(0));
    orvel::View* root = tool.GetRootView();
    auto* menu = dynamic_cast<orvel::ContextMenu*>(root->children.back());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->children.size(), 3u);
    const char* titles[3] = {"Loop In", "Loop Out", "Remove Loop"};
    for (size_t i = 0; i < 3; ++i) {
        auto* item = dynamic_cast<orvel::MenuItem*>(menu->children[i]);
        ASSERT_NE(item, nullptr);
        EXPECT_STREQ(item->GetTitle(), titles[i]);
        EXPECT_EQ(item->pressHook.id, i < 2 ? 9 : 9);
    }
    auto* in = static_cast<orvel::MenuItem*>(menu->children[0]);
    in->pressHook.func(in->pressHook.target, in, 0x60040000, in->pressHook.id, nullptr, nullptr);
    EXPECT_EQ(bar().loopIn, 9);
    tool.RemoveView(menu);
    dope->SetWindow(nullptr);
}

TEST(PeakLevelTest, LevelTable) {
    struct Case {
        const char* name;
        uint64_t frames;
        uint32_t channels;
        std::function<int16_t(uint64_t, uint32_t)> sample;
        std::vector<int64_t> sizes;
        int first; // entry 0 of level 0
    };
    const std::vector<Case> cases = {
        {"1,000 frames", 1000, 1, [](uint64_t, uint32_t) { return int16_t(0); }, {500}, 0},
        {"2,000 frames", 2000, 1, [](uint64_t, uint32_t) { return int16_t(100); }, {1000, 500}, 1},
        {"full-scale negative", 2, 1, [](uint64_t f, uint32_t) { return int16_t(f ? 0 : -32768); }, {1}, 255},
        {"full-scale positive", 2, 1, [](uint64_t f, uint32_t) { return int16_t(f ? 32767 : 0); }, {1}, 255},
        {"half scale", 2, 1, [](uint64_t, uint32_t) { return int16_t(16384); }, {1}, 128},
        {"stereo: the larger channel",
         4,
         2,
         [](uint64_t, uint32_t c) { return int16_t(c ? -20000 : 1000); },
         {2},
         156},
        {"an odd frame left over",
         5,
         1,
         [](uint64_t f, uint32_t) { return int16_t(f == 4 ? 32767 : 0); },
         {2},
         0},
        {"one frame", 1, 1, [](uint64_t, uint32_t) { return int16_t(5); }, {0}, -1},
        {"1,027 entries", 2054, 1, [](uint64_t, uint32_t) { return int16_t(0); }, {1027, 513}, 0},
    };
    for (const Case& c : cases) {
        std::vector<int16_t> samples(size_t(c.frames * c.channels));
        for (uint64_t f = 0; f < c.frames; ++f)
            for (uint32_t ch = 0; ch < c.channels; ++ch)
                samples[size_t(f * c.channels + ch)] = c.sample(f, ch);
        std::vector<int64_t> sizes;
        std::vector<std::unique_ptr<uint8_t[]>> levels;
        EXPECT_TRUE(TrackAudioView::BuildPeakLevels(samples.data(), c.frames, c.channels, sizes, levels))
            << c.name;
        EXPECT_EQ(sizes, c.sizes) << c.name;
        ASSERT_EQ(levels.size(), sizes.size());
        if (c.first >= 0) {
            EXPECT_EQ(levels[0][0], c.first) << c.name;
        }
        // -32768 reaches 255, a bar of 15 rows.
        if (c.first == 255) {
            EXPECT_EQ(levels[0][0] / 16, 15);
        }
    }
    // Each level keeps the larger of each pair of the level below.
    std::vector<int16_t> pulse(2000, 0);
    pulse[1500] = -32768; // entry 750 of level 0, entry 375 of level 1
    std::vector<int64_t> sizes;
    std::vector<std::unique_ptr<uint8_t[]>> levels;
    ASSERT_TRUE(TrackAudioView::BuildPeakLevels(pulse.data(), 2000, 1, sizes, levels));
    EXPECT_EQ(levels[0][750], 255);
    EXPECT_EQ(levels[1][375], 255);
    EXPECT_EQ(levels[1][374], 0);

    // No samples, no channels, and a sound whose level 0 cannot be held: refused, nothing built.
    EXPECT_FALSE(TrackAudioView::BuildPeakLevels(nullptr, 1000, 1, sizes, levels));
    EXPECT_FALSE(TrackAudioView::BuildPeakLevels(pulse.data(), 1000, 0, sizes, levels));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(TrackAudioView::BuildPeakLevels(pulse.data(), uint64_t(1) << 62, 1, sizes, levels));
    EXPECT_FALSE(TrackAudioView::BuildPeakLevels(pulse.data(), UINT64_MAX, 2, sizes, levels));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(sizes.empty());
    EXPECT_TRUE(levels.empty());
}

// Sample buffers of any length, channel count and content: the level sizes follow the rule and
// every entry is the peak it stands for.
TEST(PeakLevelTest, MutatedSampleBuffers) {
    std::mt19937 random(104);
    for (int round = 0; round < 300; ++round) {
        const uint32_t channels = 1 + random() % 6;
        const uint64_t frames = random() % 3000;
        std::vector<int16_t> samples(size_t(frames * channels));
        for (int16_t& s : samples)
            s = int16_t(random() % 65536 - 32768);
        std::vector<int64_t> sizes;
        std::vector<std::unique_ptr<uint8_t[]>> levels;
        ASSERT_TRUE(TrackAudioView::BuildPeakLevels(samples.data(), frames, channels, sizes, levels));
        ASSERT_EQ(sizes.front(), int64_t(frames / 2));
        for (size_t i = 1; i < sizes.size(); ++i)
            EXPECT_EQ(sizes[i], sizes[i - 1] / 2);
        EXPECT_TRUE(sizes.back() <= 513);
        if (sizes.front() > 0) {
            const uint64_t j = random() % uint64_t(sizes.front());
            int32_t peak = 0;
            for (uint64_t k = 0; k < 2 * channels; ++k)
                peak = std::max(peak, std::abs(int32_t(samples[size_t(j * 2 * channels + k)])));
            EXPECT_EQ(levels[0][j], int(std::floor(255.0 * peak / 32768.0 + 0.5)));
        }
    }
}

TEST_F(LaneTest, SlipDragMovesTheSoundInWholeFramesAndCommitsOnce) {
    SilentAudioScope silent;
    TempFolder folder;
    const std::string path = folder / "tone.wav";
    ASSERT_TRUE(WriteWav(path, 48000, 1, 48000, [](int64_t, int) { return int16_t(1000); }));
    AudioClip sound(nullptr);
    ASSERT_TRUE(sound.Load(path.c_str()));
    projects2.sound = &sound;
    projects2.slip = 0.25;

    // Alt pans and Ctrl+Alt zooms the panel instead.
    PointAt(100);
    EXPECT_TRUE(audio->LeftButtonDown(kAlt));
    EXPECT_EQ(panel->dragMode, 1);
    EXPECT_EQ(audio->dragMode, 0);
    panel->LeftButtonUp(0);
    EXPECT_TRUE(audio->LeftButtonDown(kAlt | kCtrl));
    EXPECT_EQ(panel->dragMode, 2);
    panel->LeftButtonUp(0);

    // The middle button pans, with Alt it zooms; a wheel notch takes a frame per pixel off.
    EXPECT_TRUE(audio->MiddleButtonDown(0));
    EXPECT_EQ(panel->dragMode, 1);
    panel->MiddleButtonUp(0);
    EXPECT_TRUE(audio->MiddleButtonDown(kAlt));
    EXPECT_EQ(panel->dragMode, 2);
    panel->MiddleButtonUp(0);
    panel->visibleStart = 0.0f, panel->visibleEnd = 50.0f; // five frames a pixel
    EXPECT_TRUE(audio->MouseWheel(1, 0));
    EXPECT_NEAR(panel->FramesPerPixel(), 4.0f, 1e-3f);
    EXPECT_NEAR(panel->XToTime(100.0f), 5.0f, 1e-4f) << "about the time under the pointer";
    panel->visibleStart = 0.0f, panel->visibleEnd = 10.0f;

    // 12 frames to the right at 24 fps: 0.5 s, live without the history. The release puts the
    // start back and runs the slip script (with undo and echo, which the application's run test
    // shows); this library builds none, so the slip stays and the project still needs saving.
    EXPECT_TRUE(audio->LeftButtonDown(0));
    EXPECT_EQ(audio->dragMode, 1);
    EXPECT_EQ(audio->dragStartFrame, 100);
    PointAt(105);
    audio->MouseMove(0);
    EXPECT_DOUBLE_EQ(projects2.slip, 0.25 + 5.0 / 24.0);
    PointAt(112);
    audio->MouseMove(0);
    EXPECT_DOUBLE_EQ(projects2.slip, 0.75);
    audio->LeftButtonUp(0);
    EXPECT_EQ(audio->dragMode, 0);
    EXPECT_DOUBLE_EQ(projects2.slip, 0.25);
    EXPECT_TRUE(lanes.runs.empty());
    EXPECT_EQ(projects2.needsSaving, 1);

    // Left of the start: a negative step of whole frames.
    PointAt(100);
    audio->LeftButtonDown(0);
    PointAt(100 - 30);
    audio->MouseMove(0);
    EXPECT_DOUBLE_EQ(projects2.slip, 0.25 - 1.25);
    audio->LeftButtonUp(0);

    // A locked sound and a read-only project refuse the drag (the latter with its message).
    lanes.runs.clear();
    projects2.locked = true;
    audio->LeftButtonDown(0);
    EXPECT_EQ(audio->dragMode, 0);
    projects2.locked = false;
    timeline.editable = false;
    projects2.editable = false;
    audio->LeftButtonDown(0);
    EXPECT_EQ(audio->dragMode, 0);
    EXPECT_EQ(projects2.readOnlyMessages, 1);
    audio->MouseMove(0);
    audio->LeftButtonUp(0);
    EXPECT_TRUE(lanes.runs.empty());
    projects2.sound = nullptr;
}

TEST_F(LaneTest, AudioMenuCheckedAndDisabledStates) {
    PointerTool tool;
    audio->SetWindow(&tool);
    struct Case {
        bool editable, locked, muted;
        // Mute, Remove, Locked: checked and disabled.
        bool muteChecked, muteDisabled, removeDisabled, lockChecked, lockDisabled;
    };
    for (const Case& c : {Case{true, false, false, false, false, false, false, false},
                          Case{true, true, true, true, false, true, true, false},
                          Case{false, false, true, true, true, true, false, true},
                          Case{false, true, false, false, true, true, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.editable << c.locked << c.muted);
        projects2.editable = c.editable;
        projects2.locked = c.locked;
        lanes.muted = c.muted;
        int tag = 0;
        projects2.sound = reinterpret_cast<AudioClip*>(&tag); // an entry exists; never drawn here
        EXPECT_TRUE(audio->RightButtonDown(0));
        auto* menu = dynamic_cast<orvel::ContextMenu*>(tool.GetRootView()->children.back());
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->children.size(), 3u);
        auto item = [&](size_t i) { return static_cast<orvel::MenuItem*>(menu->children[i]); };
        EXPECT_STREQ(item(0)->GetTitle(), "Mute");
        EXPECT_STREQ(item(1)->GetTitle(), "Remove");
        EXPECT_STREQ(item(2)->GetTitle(), "Locked");
        EXPECT_TRUE(item(0)->checkItem);
        EXPECT_FALSE(item(1)->checkItem);
        EXPECT_TRUE(item(2)->checkItem);
        EXPECT_EQ(item(0)->selected, c.muteChecked);
        EXPECT_EQ(item(0)->disabled, c.muteDisabled);
        EXPECT_EQ(item(1)->disabled, c.removeDisabled);
        EXPECT_EQ(item(2)->selected, c.lockChecked);
        EXPECT_EQ(item(2)->disabled, c.lockDisabled);

        // The hooks refuse what the disabled states say.
        const int removalsBefore = projects2.removals;
        TrackAudioView::OnRemove(audio, nullptr, 0, 0, nullptr, nullptr);
        EXPECT_EQ(projects2.removals - removalsBefore, c.removeDisabled ? 0 : 1);
        EXPECT_EQ(lanes.sources.empty(), c.removeDisabled);
        lanes.sources.clear();
        projects2.sound = reinterpret_cast<AudioClip*>(&tag);
        TrackAudioView::OnLocked(audio, nullptr, 0, 0, nullptr, nullptr);
        EXPECT_EQ(projects2.locked, c.lockDisabled ? c.locked : !c.locked);
        TrackAudioView::OnMute(audio, nullptr, 0, 0, nullptr, nullptr);
        EXPECT_EQ(lanes.muted, !c.muted);
        tool.RemoveView(menu);
    }
    // With a modifier held no menu opens.
    const size_t views = tool.GetRootView()->children.size();
    audio->RightButtonDown(kShift);
    EXPECT_EQ(tool.GetRootView()->children.size(), views);
    projects2.sound = nullptr;
    audio->SetWindow(nullptr);
}
