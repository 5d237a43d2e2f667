// Buttons and check boxes drawn in the test skin on the OpenGL device into a render target and
// read back. The synthetic font draws every glyph as a solid cell, so a title shows as blocks of its
// colour: a cold control's title takes the hot title colour and a hot one the cold colour. A check
// box shows its mark only while checked and its hot picture while hot.
#include "orvel/Button.h"
#include "orvel/Tool.h"
#include "orvel/tests/DeviceEngine.h"
#include "orvel/tests/TestSkin.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <vector>

using namespace orvel;

namespace {

constexpr int kWidth = 128, kHeight = 64;
float s_Red[4] = {1, 0, 0, 1};
float s_Green[4] = {0, 1, 0, 1};

using Rgb = std::array<int, 3>;
const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0};

struct Frame {
    std::vector<uint8_t> rgb;
    Rgb At(int x, int y) const {
        const size_t i = (size_t(y) * kWidth + size_t(x)) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
    // The pixels of a view from x0 to x1 (its right edge when 0), row by row.
    std::vector<Rgb> Area(const View* view, int x0, int x1 = 0) const {
        std::vector<Rgb> pixels;
        for (int y = view->y; y < view->y + view->height; ++y)
            for (int x = x0; x < (x1 ? x1 : view->x + view->width); ++x)
                pixels.push_back(At(x, y));
        return pixels;
    }
    bool Shows(const View* view, int x0, const Rgb& colour) const {
        for (const Rgb& pixel : Area(view, x0))
            if (pixel == colour) return true;
        return false;
    }
};

} // namespace

TEST(ButtonDrawingTest, TitlesTakeTheCrossedColourAndBoxesShowTheirState) {
    TempFolder folder;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    ASSERT_TRUE(test_skin::WriteTestSkin(folder));
    DeviceEngine display;
    ASSERT_TRUE(display.Open());
    Engine2D& engine = display.engine;
    EXPECT_EQ(DeviceEngine::LoadSkin("test"),
              "Loading skin 'test' (system/skins/test/pallex.skin) - done.\n");

    auto* tool = new orvel_Tool();
    tool->IncRef();
    tool->drawEngine = &engine;
    tool->SetBounds(0, 0, kWidth, kHeight);
    auto titled = [](View* view) {
        view->SetTags(ViewTag::TitleColdColor, s_Red, ViewTag::TitleHotColor, s_Green, 0);
        return view;
    };
    View* coldButton = titled(NewButton(ViewTag::Title, "OK", 0));
    View* hotButton = titled(NewButton(ViewTag::Title, "OK", 0));
    auto* unchecked = static_cast<CheckBox*>(titled(NewCheckBox(ViewTag::Title, "A", 0)));
    auto* checked =
        static_cast<CheckBox*>(titled(NewCheckBox(ViewTag::Title, "A", ButtonTag::Checked, 1, 0)));
    tool->AddView(coldButton, true, 4, 4, 40, 22);
    tool->AddView(hotButton, true, 64, 4, 40, 22);
    tool->AddView(unchecked, true, 4, 36, 50, 20);
    tool->AddView(checked, true, 64, 36, 50, 20);
    hotButton->hot = true;

    Sprite* target = engine.CreateSprite(kWidth, kHeight, 0, 8, true);
    ASSERT_NE(target, nullptr);
    auto draw = [&] {
        EXPECT_TRUE(target->BeginRender());
        engine.SetFillColor(0, 0, 0, 255);
        engine.FillRect(0, 0, kWidth, kHeight);
        tool->Draw();
        target->EndRender();
        Frame frame{display.TargetRgb(target, kWidth, kHeight)};
        EXPECT_EQ(frame.rgb.size(), size_t(kWidth * kHeight * 3));
        return frame;
    };
    const Frame first = draw();
    ASSERT_FALSE(first.rgb.empty());
    // Titles: cold in the hot colour, hot in the cold colour; never the other.
    EXPECT_TRUE(first.Shows(coldButton, coldButton->x, kGreen));
    EXPECT_FALSE(first.Shows(coldButton, coldButton->x, kRed));
    EXPECT_TRUE(first.Shows(hotButton, hotButton->x, kRed));
    EXPECT_FALSE(first.Shows(hotButton, hotButton->x, kGreen));
    // A box's title starts after the box picture (4 pixels in) and a gap of 4.
    auto title = [](const CheckBox* box) { return box->x + box->preferredWidth; };
    EXPECT_TRUE(first.Shows(unchecked, title(unchecked), kGreen));
    // The mark shows over the box only while checked.
    auto boxPixels = [](const Frame& f, const CheckBox* box) {
        return f.Area(box, box->x + 4, box->x + box->preferredWidth - 4);
    };
    EXPECT_NE(boxPixels(first, unchecked), boxPixels(first, checked));

    // Flipping the state and the hot mark changes exactly what they draw.
    unchecked->SetChecked(true);
    checked->SetChecked(false);
    hotButton->hot = false;
    const Frame second = draw();
    EXPECT_EQ(boxPixels(second, unchecked), boxPixels(first, checked));
    EXPECT_EQ(boxPixels(second, checked), boxPixels(first, unchecked));
    EXPECT_TRUE(second.Shows(hotButton, hotButton->x, kGreen));
    checked->hot = true;
    const Frame third = draw();
    EXPECT_NE(boxPixels(third, checked), boxPixels(second, checked)); // the hot picture
    EXPECT_TRUE(third.Shows(checked, title(checked), kRed));

    tool->DecRef();
    std::filesystem::current_path(previous);
}
