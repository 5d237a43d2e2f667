// The dope strip in the default skin, drawn on the OpenGL device of the test display into a
// render target and read back: the even and odd segment tints, the current clip, the play head
// and the loop marks; the cut image alone is compared with a committed picture
// (PLX_UPDATE_GOLDEN=1 writes it again).
#include "orvel/tests/DeviceEngine.h"
#include "script/testing/GoldenPicture.h"
#include "views/timeline/TrackLanes.h"
#include "views/timeline/tests/ScreenProbe.h"
#include "views/timeline/tests/TimelineTestSupport.h"

#include <array>
#include <filesystem>

namespace {

constexpr int kTargetWidth = 400, kStripHeight = 14;

Rgb PixelAt(const std::vector<uint8_t>& rgb, int width, int x, int y) {
    const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

// The default skin's colours (components times 255, truncated as the fills take them).
const Rgb kCut{84, 107, 147}, kCutAlt{135, 153, 183}, kActive{237, 175, 63}, kClear{25, 25, 30};
const Rgb kLoopEdge{216, 89, 89}, kLoopTop{255, 140, 114}, kWhite{255, 255, 255}, kGround{20, 20, 24};

class MultiViewerHost : public TimelineHost {
public:
    bool IsMultiViewerLayout() override { return multi; }
    int32_t ActiveLayoutLength() override { return layoutLength; }
    bool multi = false;
    int32_t layoutLength = 0;
};

class DopeScreenTest : public TimelineTest {
public:
    void SetUp() override {
        previous = std::filesystem::current_path();
        std::filesystem::current_path(std::filesystem::read_symlink("/proc/self/exe").parent_path());
        ASSERT_TRUE(display.Open());
        ASSERT_EQ(DeviceEngine::LoadSkin("default"),
                  "Loading skin 'default' (system/skins/default/pallex.skin) - done.\n");
        TimelineTest::SetUp();
        SetPlayerHost(&layouts);
        layouts.track = track;
        layouts.controls = &bar();
        panel->SetTrack(track);
        bar().length = 25;
        dope = panel->dopeStrip;
        // Clip C follows B without a gap: the sequence is 25 frames long.
        ClipSetRaw(reinterpret_cast<RenderNode*>(Clip(2)), "inPoint", 15.0f);
        ClipSetRaw(reinterpret_cast<RenderNode*>(Clip(2)), "outPoint", 25.0f);
        ASSERT_EQ(TrackComputeLength(track), 25);
        dope->SetBounds(0, 0, kTargetWidth, kStripHeight);
        dope->Open();
    }
    void TearDown() override {
        dope->Close();
        TimelineTest::TearDown();
        std::filesystem::current_path(previous);
    }

    // The strip drawn over a dark ground. The first pass makes the cut image (into its own
    // target) when it is due; the second is read back.
    std::vector<uint8_t> Draw() {
        Pass();
        return Pass();
    }
    std::vector<uint8_t> Pass() {
        Sprite* target = display.engine.CreateSprite(kTargetWidth, kStripHeight, 0, 8, true);
        EXPECT_NE(target, nullptr);
        if (!target) return {};
        EXPECT_TRUE(target->BeginRender());
        display.engine.SetFillColor(kGround[0], kGround[1], kGround[2], 255);
        display.engine.FillRect(0, 0, kTargetWidth, kStripHeight);
        dope->Draw();
        target->EndRender();
        std::vector<uint8_t> rgb = display.TargetRgb(target, kTargetWidth, kStripHeight);
        display.engine.ReleaseSprite(target);
        return rgb;
    }
    std::vector<uint8_t> CutImage() {
        if (!dope->cutSprite) return {};
        return display.TargetRgb(dope->cutSprite, dope->spriteWidth, kStripHeight - 6);
    }

    DeviceEngine display;
    MultiViewerHost layouts;
    orvel::TrackDopeView* dope = nullptr;
    std::filesystem::path previous;
};

} // namespace

// Bar 272 pixels from x 64, cut image W = 272, 25 frames: A [5, 10) on columns 55..109, B
// [10, 15) on 110..163, C [15, 25) on 164..271 of the image.
TEST_F(DopeScreenTest, SegmentsCurrentClipPlayHeadAndLoop) {
    bar().SetFrame(0);
    panel->UpdateCurrentClip();
    ASSERT_EQ(panel->CurrentClip(), nullptr);
    std::vector<uint8_t> rgb = Draw();
    ASSERT_EQ(rgb.size(), size_t(kTargetWidth * kStripHeight * 3));
    ASSERT_NE(dope->cutSprite, nullptr);
    EXPECT_EQ(dope->spriteWidth, 272);
    EXPECT_EQ(dope->shownLength, 25);
    struct Probe {
        int x, y;
        Rgb colour;
        const char* what;
    };
    auto check = [&](const std::vector<Probe>& probes) {
        for (const Probe& p : probes) {
            const Rgb got = PixelAt(rgb, kTargetWidth, p.x, p.y);
            EXPECT_TRUE(PixelNear(got, p.colour))
                << p.what << " at " << p.x << "," << p.y << ": " << ShowRgb(got);
        }
    };
    // The tints alternate by list position, whatever the clips' lengths.
    check({{64 + 80, 7, kCut, "A, even"},
           {64 + 135, 7, kCutAlt, "B, odd"},
           {64 + 220, 7, kCut, "C, even"},
           {64 + 20, 7, kClear, "before the first clip"},
           {64 + 80, 1, kGround, "above the image"},
           {64, 7, kWhite, "play head"},
           {65, 7, kWhite, "play head"},
           {66, 7, kClear, "beside it"}});
    EXPECT_TRUE(MatchesGoldenPicture(std::string(PLX_GOLDEN_DIR) + "/dope_cuts.png", CutImage(), 272, 8));

    // The current clip over the image; the play head inside B; the loop region 5 to 20.
    bar().SetFrame(12);
    panel->UpdateCurrentClip();
    bar().SetLoopIn(5);
    bar().SetLoopOut(20);
    const std::vector<uint8_t> before = CutImage();
    rgb = Draw();
    EXPECT_EQ(CutImage(), before) << "marks never redraw the cut image";
    const int head = 64 + int(12.0 / 25.0 * 272.0), xs = 64 + int(5.0 / 25.0 * 272.0),
              xe = 64 + int(20.0 / 25.0 * 272.0);
    check({{64 + 135, 7, kActive, "B, current"},
           {64 + 80, 7, kCut, "A"},
           {head, 7, kWhite, "play head"},
           {head + 1, 7, kWhite, "play head"},
           {xs, 9, kLoopEdge, "loop in edge"},
           {xe, 9, kLoopEdge, "loop out edge"},
           {(xs + xe) / 2 + 7, 0, kLoopTop, "top line"},
           {(xs + xe) / 2 + 7, 2, kLoopEdge, "loop frame"},
           {xs + 1, 0, kWhite, "in wedge"},
           {xs + 1, 1, kWhite, "in wedge"},
           {xs + 3, 2, kLoopEdge, "beside the in wedge"},
           {xe - 1, 0, kWhite, "out wedge"},
           {xe, 1, kWhite, "out wedge"},
           {xe - 3, 2, kLoopEdge, "beside the out wedge"}});

    // Only the out point: the region runs from the left end of the bar.
    bar().ClearLoop();
    bar().SetLoopOut(20);
    ASSERT_EQ(bar().loopIn, 0);
    rgb = Draw();
    check({{64, 9, kLoopEdge, "from the left end"}, {xe, 9, kLoopEdge, "to the out point"}});

    // A panel made again gives its cut image back with the old one.
    const size_t sprites = display.engine.Sprites().size();
    orvel::TrackView* rebuilt = orvel::NewTrackView();
    rebuilt->IncRef();
    rebuilt->SetTrack(track);
    rebuilt->dopeStrip->SetBounds(0, 0, kTargetWidth, kStripHeight);
    rebuilt->dopeStrip->Open();
    rebuilt->dopeStrip->Draw();
    EXPECT_NE(rebuilt->dopeStrip->cutSprite, nullptr);
    EXPECT_EQ(display.engine.Sprites().size(), sprites + 1);
    rebuilt->dopeStrip->Close();
    rebuilt->DecRef();
    EXPECT_EQ(display.engine.Sprites().size(), sprites);

    // An edit that keeps the length draws the segments again.
    ClipSetRaw(reinterpret_cast<RenderNode*>(Clip(1)), "outPoint", 12.0f);
    panel->RefreshAfterEdit();
    Draw();
    ASSERT_FALSE(CutImage().empty());
    EXPECT_NE(CutImage(), before);
}

// A bar of 0 to 12 pixels has no cut image: every mark lands at x + 64. A multi-viewer layout
// fills the bar, and an empty sequence draws its numbers only.
TEST_F(DopeScreenTest, NarrowBarsLayoutsAndEmptySequences) {
    bar().SetFrame(15);
    bar().SetLoopIn(5);
    bar().SetLoopOut(20);
    for (int width : {128, 134, 140}) {
        dope->SetBounds(0, 0, width, kStripHeight);
        const std::vector<uint8_t> rgb = Draw();
        ASSERT_FALSE(rgb.empty());
        EXPECT_EQ(dope->cutSprite, nullptr) << width;
        // The play head (columns 64 and 65) under both loop edges at 64.
        EXPECT_TRUE(PixelNear(PixelAt(rgb, kTargetWidth, 65, 9), kWhite))
            << width << ": play head at the left end";
        EXPECT_TRUE(PixelNear(PixelAt(rgb, kTargetWidth, 64, 9), kLoopEdge)) << width << ": loop edges there";
        EXPECT_TRUE(PixelNear(PixelAt(rgb, kTargetWidth, 64, 0), kWhite)) << width << ": wedges there too";
    }

    dope->SetBounds(0, 0, kTargetWidth, kStripHeight);
    layouts.multi = true;
    layouts.layoutLength = 48;
    std::vector<uint8_t> rgb = Draw();
    EXPECT_EQ(dope->cutSprite, nullptr) << "a multi-viewer layout releases the image";
    EXPECT_EQ(dope->shownLength, 48);
    EXPECT_TRUE(PixelNear(PixelAt(rgb, kTargetWidth, 250, 7), kCut))
        << ShowRgb(PixelAt(rgb, kTargetWidth, 250, 7));
    EXPECT_TRUE(PixelNear(PixelAt(rgb, kTargetWidth, 250, 1), kCut)) << "the whole height";
    EXPECT_TRUE(PixelNear(PixelAt(rgb, kTargetWidth, 40, 1), kGround)) << "not beside the bar";

    layouts.layoutLength = 0;
    rgb = Draw();
    EXPECT_EQ(dope->shownLength, 0);
    EXPECT_TRUE(PixelNear(PixelAt(rgb, kTargetWidth, 250, 7), kCut)) << "still filled";
    layouts.multi = false;

    _TrackM* empty = GraphAddTrack(main, nullptr);
    ASSERT_NE(empty, nullptr);
    panel->SetTrack(empty);
    rgb = Draw();
    EXPECT_EQ(dope->shownLength, 0);
    for (int x : {64, 65, 100, 200})
        EXPECT_TRUE(PixelNear(PixelAt(rgb, kTargetWidth, x, 7), kGround))
            << x << ": " << ShowRgb(PixelAt(rgb, kTargetWidth, x, 7));
    panel->SetTrack(track);
}
