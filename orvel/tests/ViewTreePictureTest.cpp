// A tree of groups, a grid and plain views in the test skin, laid out by the tool window and drawn
// on the OpenGL device into a render target, read back and compared with a
// committed picture of our own output (PLX_UPDATE_GOLDEN=1 writes it again). The tree shows the
// four border styles, margins, fills and a disabled subtree under its veil.
#include "engine/EngineTexture.h"
#include "orvel/Gap.h"
#include "orvel/GridView.h"
#include "orvel/GroupView.h"
#include "orvel/Skin.h"
#include "orvel/Tool.h"
#include "orvel/tests/DeviceEngine.h"
#include "orvel/tests/TestSkin.h"
#include "script/testing/GoldenPicture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace orvel;

namespace {

constexpr int kTreeWidth = 160, kTreeHeight = 120;

std::array<int, 3> At(const std::vector<uint8_t>& rgb, int x, int y) {
    const size_t i = (size_t(y) * kTreeWidth + size_t(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

testing::AssertionResult Near(std::array<int, 3> got, std::array<int, 3> want, int tolerance = 4) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(got[i] - want[i]) > tolerance)
            return testing::AssertionFailure()
                   << "got (" << got[0] << ", " << got[1] << ", " << got[2] << ")";
    return testing::AssertionSuccess();
}

float s_TreeRed[4] = {0.8f, 0.2f, 0.2f, 1};
float s_TreeGreen[4] = {0.2f, 0.7f, 0.3f, 1};
float s_Blue[4] = {0.2f, 0.3f, 0.8f, 1};
float s_Yellow[4] = {0.9f, 0.8f, 0.2f, 1};
float s_Grey[4] = {0.5f, 0.5f, 0.5f, 1};

View* Swatch(float* color, int32_t style) {
    return NewView(ViewTag::Fill, 1, ViewTag::BackColors, color, ViewTag::BorderStyle, style,
                   ViewTag::Margins, 1, 0);
}

} // namespace

TEST(ViewTreePictureTest, ANestedTreeDrawsAsItsGoldenPicture) {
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

    // A column: a row of the four border styles around a gap, a 2 x 3 grid, and a disabled row.
    View* row = NewHGroup(ViewTag::Fill, 1, ViewTag::BorderStyle, 1, GroupTag::Spacing, 3, ViewTag::Margins,
                          2, ViewTag::Child, Swatch(s_TreeRed, 1), ViewTag::Child, Swatch(s_TreeGreen, 2),
                          ViewTag::Child, NewGap(ViewTag::FixedWidth, 6, 0), ViewTag::Child,
                          Swatch(s_Blue, 3), ViewTag::Child, Swatch(s_Yellow, 4), 0);
    View* grid =
        NewGridView(GridTag::Rows, 2, GridTag::Columns, 3, GridTag::ColumnSpacing, 2, GridTag::RowSpacing, 2,
                    ViewTag::Fill, 1, ViewTag::BorderStyle, 4, ViewTag::Margins, 3, 0);
    float* colors[6] = {s_TreeRed, s_TreeGreen, s_Blue, s_Yellow, s_Grey, s_TreeRed};
    for (float* color : colors)
        grid->AddChild(NewView(ViewTag::Fill, 1, ViewTag::BackColors, color, 0));
    View* disabled =
        NewHGroup(ViewTag::Fill, 1, ViewTag::Disabled, 1, GroupTag::Spacing, 4, ViewTag::Margins, 3,
                  ViewTag::Child, Swatch(s_Yellow, 1), ViewTag::Child, Swatch(s_TreeGreen, 3), 0);
    View* column =
        NewVGroup(ViewTag::Fill, 1, ViewTag::BorderStyle, 2, ViewTag::Margins, 2, GroupTag::Spacing, 4,
                  ViewTag::Child, row, ViewTag::Child, grid, ViewTag::Child, disabled, 0);

    auto* tool = new orvel_Tool();
    tool->IncRef();
    tool->drawEngine = &engine;
    tool->SetBounds(0, 0, kTreeWidth, kTreeHeight);
    tool->AddView(column, true, 4, 4, kTreeWidth - 8, kTreeHeight - 8);
    // The column's inner height 112 - 2 x (2 + 3) - 8 = 94 splits into 32, 31, 31.
    EXPECT_EQ(row->height, 32);
    EXPECT_EQ(grid->y, 4 + 2 + 3 + 32 + 4);

    // The tree draws into a render target of the device, which is then read back.
    Sprite* target = engine.CreateSprite(kTreeWidth, kTreeHeight, 0, 8, true);
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(target->BeginRender());
    engine.SetFillColor(0, 0, 0, 255);
    engine.FillRect(0, 0, kTreeWidth, kTreeHeight);
    tool->Draw();
    target->EndRender();
    EngineTextureLock lock;
    ASSERT_NE(context->LockTexture(target->texture->handle, &lock, 0), nullptr);
    ASSERT_GE(lock.rowPitch, uint32_t(kTreeWidth * 4));
    std::vector<uint8_t> frame;
    // Red, green and blue from the lock's channel order.
    const bool blueFirst = (lock.layoutCode & 12) == 8;
    for (int y = 0; y < kTreeHeight; ++y) {
        const auto* row = static_cast<const uint8_t*>(lock.pixels) + size_t(y) * lock.rowPitch;
        for (int x = 0; x < kTreeWidth; ++x) {
            const uint8_t* p = row + x * 4;
            frame.insert(frame.end(), {p[blueFirst ? 2 : 0], p[1], p[blueFirst ? 0 : 2]});
        }
    }
    context->UnlockTexture(target->texture->handle);
    ASSERT_EQ(frame.size(), size_t(kTreeWidth * kTreeHeight * 3));

    // Probes: the clear colour outside the tree, the middle of the first swatch, the first grid
    // cell, and the disabled row under its veil (its cold back colour at three quarters over it).
    EXPECT_TRUE(Near(At(frame, 1, 1), {0, 0, 0}));
    const View* red = row->children[0];
    EXPECT_TRUE(Near(At(frame, red->x + red->width / 2, red->y + red->height / 2), {204, 51, 51}));
    const View* cell = grid->children[0];
    EXPECT_TRUE(Near(At(frame, cell->x + 2, cell->y + 2), {204, 51, 51}));
    const View* veiled = disabled->children[0];
    const std::array<int, 3> under = At(frame, veiled->x + veiled->width / 2, veiled->y + veiled->height / 2);
    EXPECT_LT(under[0], 229 * 3 / 4); // darker than the yellow it covers
    EXPECT_TRUE(
        MatchesGoldenPicture(std::string(PLX_GOLDEN_DIR) + "/view_tree.png", frame, kTreeWidth, kTreeHeight));

    tool->DecRef();
    std::filesystem::current_path(previous);
}
