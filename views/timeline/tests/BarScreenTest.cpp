// The transport bar in the default skin, drawn on the OpenGL device of the test display into a
// render target and read back: the play button's picture while stopped and while playing, the
// time code in its label, and the three groups laid out for three bar widths. The stopped frame
// is also compared with a committed picture (PLX_UPDATE_GOLDEN=1 writes it again).
#include "orvel/Button.h"
#include "orvel/Label.h"
#include "orvel/tests/DeviceEngine.h"
#include "script/testing/GoldenPicture.h"
#include "views/timeline/tests/TimelineTestSupport.h"

#include <array>
#include <filesystem>

using orvel::PlayerControls;

namespace {

constexpr int kBarWidth = 1280, kBarHeight = 64;

std::array<int, 3> PixelAt(const std::vector<uint8_t>& rgb, int x, int y) {
    const size_t i = (size_t(y) * kBarWidth + size_t(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

// The skin's mark colour of the button pictures (214, 218, 226).
bool IsMark(std::array<int, 3> c) {
    return std::abs(c[0] - 214) <= 6 && std::abs(c[1] - 218) <= 6 && std::abs(c[2] - 226) <= 6;
}

class BarScreenTest : public TimelineTest {
public:
    void SetUp() override {
        previous = std::filesystem::current_path();
        // The default skin lies beside the program.
        std::filesystem::current_path(std::filesystem::read_symlink("/proc/self/exe").parent_path());
        ASSERT_TRUE(display.Open());
        ASSERT_EQ(DeviceEngine::LoadSkin("default"),
                  "Loading skin 'default' (system/skins/default/pallex.skin) - done.\n");
        // The bar resolves its fonts and sizes as it is built: after the skin.
        TimelineTest::SetUp();
    }
    void TearDown() override {
        TimelineTest::TearDown();
        std::filesystem::current_path(previous);
    }

    std::vector<uint8_t> Draw() {
        Sprite* target = display.engine.CreateSprite(kBarWidth, kBarHeight, 0, 8, true);
        EXPECT_NE(target, nullptr);
        if (!target) return {};
        EXPECT_TRUE(target->BeginRender());
        display.engine.SetFillColor(20, 20, 24, 255);
        display.engine.FillRect(0, 0, kBarWidth, kBarHeight);
        bar().Draw();
        target->EndRender();
        std::vector<uint8_t> rgb = display.TargetRgb(target, kBarWidth, kBarHeight);
        display.engine.ReleaseSprite(target);
        return rgb;
    }

    DeviceEngine display;
    std::filesystem::path previous;
};

} // namespace

TEST_F(BarScreenTest, PlayButtonTimeCodeAndLayout) {
    PlayerControls& controls = bar();
    controls.targetFps = 24;
    controls.SetFrame(12); // clip B [10, 15)
    controls.SetBounds(0, 0, kBarWidth, kBarHeight);
    controls.Open(); // only open views draw

    // The play button's picture (20 x 16) is centred in the button; the point (13, 4) of it lies
    // in the stop picture's square and outside the play picture's triangle.
    const orvel::Button* play = controls.playButton;
    ASSERT_NE(play, nullptr);
    const int probeX = play->x + (play->width - 20) / 2 + 13, probeY = play->y + (play->height - 16) / 2 + 4;
    const int arrowX = play->x + (play->width - 20) / 2 + 8, arrowY = play->y + (play->height - 16) / 2 + 8;

    const std::vector<uint8_t> stopped = Draw();
    ASSERT_EQ(stopped.size(), size_t(kBarWidth * kBarHeight * 3));
    EXPECT_FALSE(IsMark(PixelAt(stopped, probeX, probeY))) << "play picture while stopped";
    EXPECT_TRUE(IsMark(PixelAt(stopped, arrowX, arrowY))) << "its triangle";

    // The time code "00:00:00:12" in the label's box: text pixels brighter than the ground.
    const orvel::View* timeLabel = controls.rightGroup->children[0]->children[0]->children[0];
    EXPECT_EQ(timeLabel->width, 140);
    int textPixels = 0;
    for (int y = timeLabel->y; y < timeLabel->y + timeLabel->height; ++y)
        for (int x = timeLabel->x; x < timeLabel->x + timeLabel->width; ++x)
            if (PixelAt(stopped, x, y)[0] > 120) ++textPixels;
    EXPECT_GT(textPixels, 40);
    EXPECT_TRUE(MatchesGoldenPicture(std::string(PLX_GOLDEN_DIR) + "/transport_bar.png", stopped, kBarWidth,
                                     kBarHeight));

    controls.DoCommand(4);
    ASSERT_TRUE(controls.IsPlaying());
    const std::vector<uint8_t> playing = Draw();
    ASSERT_FALSE(playing.empty());
    EXPECT_TRUE(IsMark(PixelAt(playing, probeX, probeY))) << "stop picture while playing";
    controls.DoCommand(0);
    EXPECT_FALSE(IsMark(PixelAt(Draw(), probeX, probeY))) << "play picture again";

    // The layout rule: the centre at its minimum width, the side groups sharing the rest equally.
    orvel::SizeHints centre;
    controls.centreGroup->GetSizeHints(centre);
    ASSERT_GT(centre.minWidth, 7 * 28);
    for (int width : {kBarWidth, 1501, 1400}) {
        SCOPED_TRACE(width);
        controls.SetBounds(10, 5, width, kBarHeight);
        const int side = (width - centre.minWidth) / 2;
        EXPECT_EQ(controls.leftGroup->x, 10);
        EXPECT_EQ(controls.leftGroup->width, side);
        EXPECT_EQ(controls.centreGroup->x, 10 + side);
        EXPECT_EQ(controls.centreGroup->width, centre.minWidth);
        EXPECT_EQ(controls.rightGroup->x, 10 + side + centre.minWidth);
        EXPECT_EQ(controls.rightGroup->width, side);
        for (const orvel::View* group : {controls.leftGroup, controls.centreGroup, controls.rightGroup})
            EXPECT_EQ(group->height, kBarHeight);
    }
    controls.Close();
    orvel::SizeHints hints;
    controls.GetSizeHints(hints);
    orvel::SizeHints left, right;
    controls.leftGroup->GetSizeHints(left);
    controls.rightGroup->GetSizeHints(right);
    EXPECT_EQ(hints.minWidth, 2 * std::max(left.minWidth, right.minWidth) + centre.minWidth);
}
