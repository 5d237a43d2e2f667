// A scroll bar, a label, a virtual slider and the drag keypad in the test skin, drawn on the
// OpenGL device into a render target and read back; the frame is also compared with a committed
// picture of our own output (PLX_UPDATE_GOLDEN=1 writes it again).
#include "engine/EngineTexture.h"
#include "script/testing/GoldenPicture.h"
#include "orvel/DragValue.h"
#include "orvel/Label.h"
#include "orvel/ScrollBar.h"
#include "orvel/Tool.h"
#include "orvel/VirtualSlider.h"
#include "orvel/tests/DeviceEngine.h"
#include "orvel/tests/TestSkin.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace orvel;

namespace {

constexpr int kWidth = 200, kHeight = 120;

std::array<int, 3> At(const std::vector<uint8_t>& rgb, int x, int y) {
    const size_t i = (size_t(y) * kWidth + size_t(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

testing::AssertionResult Near(std::array<int, 3> got, std::array<int, 3> want, int tolerance = 4) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(got[i] - want[i]) > tolerance)
            return testing::AssertionFailure()
                   << "got (" << got[0] << ", " << got[1] << ", " << got[2] << ")";
    return testing::AssertionSuccess();
}

float s_Red[4] = {0.8f, 0.2f, 0.2f, 1};

} // namespace

TEST(ScrollBarPictureTest, SmallWidgetsDrawOnTheDevice) {
    TempFolder folder;
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    ASSERT_TRUE(test_skin::WriteTestSkin(folder));
    DeviceEngine display;
    ASSERT_TRUE(display.Open());
    Engine2D& engine = display.engine;
    DrawContext* context = engine.Context();
    EXPECT_EQ(DeviceEngine::LoadSkin("test"),
              "Loading skin 'test' (system/skins/test/pallex.skin) - done.\n");

    auto* tool = new orvel_Tool();
    tool->IncRef();
    tool->drawEngine = &engine;
    tool->SetBounds(0, 0, kWidth, kHeight);
    // Range 10, page 4 at 3: the thumb is 40 of the inner 100 pixels, from 30 below the inner top.
    ScrollBar* bar = NewScrollBar(ScrollBarTag::Range, 10.0, ScrollBarTag::Page, 4.0, ScrollBarTag::Position,
                                  3.0, ViewTag::TitleColdColor, s_Red, 0);
    tool->AddView(bar, true, 4, 4, 14, 104);
    Label* label = NewLabel(ViewTag::Title, "HI", 0);
    tool->AddView(label, true, 30, 4, 50, 30);
    VirtualSlider* slider = NewVirtualSlider(SliderTag::IntegerMode, true, SliderTag::Value, 42.0, 0);
    tool->AddView(slider, true, 30, 40, 50, 14);
    View* owner = NewView(0);
    tool->AddView(owner, true, 84, 0, 116, 120);
    DragValue::Begin(1, DragValue::TypedEntry, 0, owner);
    DragValue::SetStart(7.0f, 58, 58);

    Sprite* target = engine.CreateSprite(kWidth, kHeight, 0, 8, true);
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(target->BeginRender());
    context->renderStart();
    engine.SetFillColor(0, 0, 0, 255);
    engine.FillRect(0, 0, kWidth, kHeight);
    tool->Draw();
    EXPECT_TRUE(DragValue::DrawTypedEntry(owner));
    context->renderEnd();
    target->EndRender();
    EngineTextureLock lock;
    ASSERT_NE(context->LockTexture(target->texture->handle, &lock, 0), nullptr);
    std::vector<uint8_t> frame;
    // Red, green and blue from the lock's channel order.
    const bool blueFirst = (lock.layoutCode & 12) == 8;
    for (int y = 0; y < kHeight; ++y) {
        const auto* row = static_cast<const uint8_t*>(lock.pixels) + size_t(y) * lock.rowPitch;
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* p = row + x * 4;
            frame.insert(frame.end(), {p[blueFirst ? 2 : 0], p[1], p[blueFirst ? 0 : 2]});
        }
    }
    context->UnlockTexture(target->texture->handle);
    DragValue::End();

    // The bar: outline and thumb in its title colour, hollow elsewhere.
    EXPECT_TRUE(Near(At(frame, 4, 20), {204, 51, 51}));
    EXPECT_TRUE(Near(At(frame, 11, 50), {204, 51, 51}));
    EXPECT_TRUE(Near(At(frame, 11, 20), {0, 0, 0}));
    EXPECT_TRUE(Near(At(frame, 11, 90), {0, 0, 0}));
    // The label's two glyphs (solid cells, 6 of every 7 pixels) in its skin colour from x + 4.
    EXPECT_TRUE(Near(At(frame, 36, 27), {230, 230, 235}));
    EXPECT_TRUE(Near(At(frame, 39, 27), {0, 0, 0}));
    EXPECT_TRUE(Near(At(frame, 43, 27), {230, 230, 235}));
    EXPECT_TRUE(Near(At(frame, 60, 27), {0, 0, 0}));
    // The slider's "42" centred in its cold title colour.
    EXPECT_TRUE(Near(At(frame, 50, 55), {199, 201, 209}));
    EXPECT_TRUE(Near(At(frame, 40, 55), {0, 0, 0}));
    // The keypad box filled with its skin colour; its text at the right, 9 pixels inside.
    EXPECT_TRUE(Near(At(frame, 150, 80), {56, 71, 98}, 6));
    EXPECT_TRUE(Near(At(frame, 186, 28), {240, 240, 240}));
    EXPECT_TRUE(Near(At(frame, 192, 28), {56, 71, 98}, 6));
    EXPECT_TRUE(
        MatchesGoldenPicture(std::string(PLX_GOLDEN_DIR) + "/small_widgets.png", frame, kWidth, kHeight));

    tool->DecRef();
    std::filesystem::current_path(previous);
}
