// Two panels in the test skin, drawn on the OpenGL device into a render target and read back: one
// framed by the dialog's nine-piece border, one by the view's double outline. The frame is also
// compared with a committed picture (PLX_UPDATE_GOLDEN=1 writes it again).
#include "engine/EngineTexture.h"
#include "orvel/Skin.h"
#include "orvel/tests/DeviceEngine.h"
#include "orvel/tests/TestSkin.h"
#include "script/testing/GoldenPicture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace orvel;

namespace {

constexpr int kWidth = 96, kHeight = 48;
SkinBorder s_DialogBorder("Dialog.Border.Cold");
SkinBorder s_DoubleBorder("View.Border.Double.Cold");

} // namespace

TEST(TestSkinPanelTest, BitmapAndDoubleBordersDrawOnTheDevice) {
    TempFolder folder;
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    ASSERT_TRUE(test_skin::WriteTestSkin(folder));
    DeviceEngine display;
    ASSERT_TRUE(display.Open());
    Engine2D& engine = display.engine;
    EXPECT_EQ(DeviceEngine::LoadSkin("test"),
              "Loading skin 'test' (system/skins/test/pallex.skin) - done.\n");
    ASSERT_EQ(s_DialogBorder.border->style, Border::Bitmap);
    ASSERT_EQ(s_DoubleBorder.border->style, Border::Double);

    Sprite* target = engine.CreateSprite(kWidth, kHeight, 0, 8, true);
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(target->BeginRender());
    engine.SetFillColor(24, 24, 28, 255);
    engine.FillRect(0, 0, kWidth, kHeight);
    s_DialogBorder.border->Draw(4, 4, 40, 40);
    s_DoubleBorder.border->Draw(52, 4, 40, 40);
    target->EndRender();
    // Locking a render target reads its pixels back; a target's rows run from the bottom up.
    EngineTextureLock lock;
    ASSERT_NE(engine.Context()->LockTexture(target->texture->handle, &lock, 0), nullptr);
    ASSERT_GE(lock.rowPitch, uint32_t(kWidth * 4));
    // Kept red, green, blue, alpha: from the lock's channel order.
    const bool blueFirst = (lock.layoutCode & 12) == 8;
    std::vector<uint8_t> frame;
    for (int y = 0; y < kHeight; ++y) {
        const auto* row = static_cast<const uint8_t*>(lock.pixels) + size_t(y) * lock.rowPitch;
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* p = row + x * 4;
            frame.insert(frame.end(), {p[blueFirst ? 2 : 0], p[1], p[blueFirst ? 0 : 2], p[3]});
        }
    }
    engine.Context()->UnlockTexture(target->texture->handle);

    // Probes: the background fill, the dialog's title band tinted by the border colour (0.85),
    // and the double outline at x 52 and, at margin 3, x 54.
    auto at = [&](int x, int y) {
        const uint8_t* p = &frame[(size_t(y) * kWidth + x) * 4];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    auto near = [](std::vector<int> got, std::vector<int> want) {
        for (int i = 0; i < 3; ++i)
            if (std::abs(got[i] - want[i]) > 4) return false;
        return true;
    };
    EXPECT_TRUE(near(at(70, 20), {24, 24, 28}));
    EXPECT_TRUE(near(at(20, 10), {49, 65, 88}));
    EXPECT_TRUE(near(at(52, 20), {76, 79, 89}));
    EXPECT_TRUE(near(at(53, 20), {24, 24, 28}));
    EXPECT_TRUE(near(at(54, 20), {76, 79, 89}));
    EXPECT_TRUE(near(at(70, 4), {76, 79, 89}));
    EXPECT_TRUE(near(at(70, 6), {76, 79, 89}));
    // The stretched top and middle pieces keep their colour up to the right-hand pieces, and the
    // stretched edges up to the bottom pieces: no fading into the texture's padding.
    EXPECT_TRUE(near(at(39, 10), at(20, 10)));
    EXPECT_TRUE(near(at(39, 30), at(20, 30)));
    EXPECT_TRUE(near(at(20, 39), at(20, 30)));
    EXPECT_TRUE(near(at(4, 39), at(4, 30)));

    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < frame.size(); i += 4)
        rgb.insert(rgb.end(), &frame[i], &frame[i] + 3);
    EXPECT_TRUE(MatchesGoldenPicture(std::string(PLX_GOLDEN_DIR) + "/panels.png", rgb, kWidth, kHeight));
    std::filesystem::current_path(previous);
}
