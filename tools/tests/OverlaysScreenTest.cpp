// The review tools' overlays as the display shows them: the application's window draw puts the
// keyboard help, the hint box and the carried card over a pane of the main window, with the test
// skin. Probes read the skin's colours blended over the pane's clear colour; the picture is
// compared with a committed golden one (PLX_UPDATE_GOLDEN=1 writes it again).
#include "media/items/ThumbItem.h"
#include "orvel/MouseInfo.h"
#include "platform/InputState.h"
#include "platform/Window.h"
#include "script/testing/GoldenPicture.h"
#include "script/testing/PixelProbe.h"
#include "tools/CarriedItemsDraw.h"
#include "views/KeyHelp.h"
#include "views/PaneViews.h"
#include "views/ReviewToolServices.h"

#include "tools/tests/ToolScreenSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tool_screen;

namespace {

class OverlayPane : public PaneView {
public:
    void Draw() override {
        SetFullViewport();
        ReviewTools().DrawMouseItems(this, 1, 0, false);
        DrawToolOverlays();
    }
};

class OneCard : public CarriedItemsSource {
public:
    int32_t Count() override { return item ? 1 : 0; }
    bool Get(int32_t index, CarriedItemView& out) override {
        if (index != 0 || !item) return false;
        out = {item, 0, 0, nullptr, -1};
        return true;
    }
    Thumb_Item* item = nullptr;
};

} // namespace

class OverlaysScreenTest : public PaneScreenFixture<OverlayPane> {
public:
    OverlaysScreenTest() : PaneScreenFixture(kWidth, kHeight, "overlays") {}

    void SetUp() override {
        PaneScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        SetCarriedItemsSource(&carried);
    }
    void TearDown() override {
        SetCarriedItemsSource(nullptr);
        if (carried.item) carried.item->DecRef();
        PaneScreenFixture::TearDown();
    }

    OneCard carried;
};

TEST_F(OverlaysScreenTest, KeyHelpHintAndCarriedCardOverAPane) {
    ASSERT_TRUE(ShowWithFocus(main));
    // The pane takes the whole window: 800 x 200, its middle at (400, 100).
    ASSERT_EQ(pane->mainViewport.GetContentRect().width, kWidth);
    ASSERT_EQ(pane->mainViewport.GetContentRect().height, 200);
    pane->SetWorldRect(0, 0, 8, 6); // cards at their own size

    // The key help of the pane's page: 4 rows, so the panel spans cy - 45 to cy + 45.
    app.keyHelp->AddContext(3, pane);
    for (const char* key : {"H", "Esc", "F1", "Ctrl+I"})
        app.keyHelp->AddKey(3, key, "help");
    app.keyHelp->SetHelpContext(3);
    app.keyHelpShown = true;
    // A hint that has stayed for a second, and a carried card, both at the pointer.
    MouseInfo::Begin(pane);
    MouseInfo::AddText("Jump to time");
    MouseInfo::lastFirstLine = "Jump to time";
    MouseInfo::fadeTime = 1.0f;
    carried.item = new Thumb_Item();
    carried.item->IncRef();
    const int px = 600, py = 140;
    PointAt(px, py);
    app.hoveredView = pane;

    const Picture shot = Shown();

    // The panel behind the rows, in "Help.BackColor" over the clear colour.
    const Rgb panel = Blend(SkinBytes(0.05f, 0.06f, 0.08f), 0.85f, kClear);
    for (const auto& [x, y] : {std::pair{300, 58}, std::pair{740, 60}, std::pair{300, 140}})
        EXPECT_TRUE(Close(shot.At(x, y), panel)) << x << ", " << y << ": " << Text(shot.At(x, y));
    EXPECT_TRUE(Close(shot.At(45, 100), kClear)) << Text(shot.At(45, 100));
    EXPECT_TRUE(Close(shot.At(400, 50), kClear)) << Text(shot.At(400, 50));
    // The first row's first glyph ("H", a solid cell of the test font) in "Help.TextColor", and its
    // shadow 2 pixels right and down: find the glyph's bottom-right corner near (100, 73).
    const Rgb text = SkinBytes(0.92f, 0.93f, 0.95f);
    int right = -1, bottom = -1;
    for (int y = 65; y < 85; ++y)
        for (int x = 95; x < 115; ++x)
            if (Close(shot.At(x, y), text)) {
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, 0) << "no glyph found";
    const Rgb shadow = Blend({0, 0, 0}, 160 / 255.0f, panel);
    EXPECT_TRUE(Close(shot.At(right + 2, bottom + 2), shadow)) << Text(shot.At(right + 2, bottom + 2));
    EXPECT_TRUE(Close(shot.At(right + 1, bottom + 1), shadow)) << Text(shot.At(right + 1, bottom + 1));

    // The hint box's fill at pointer + (25, 25), in "MouseInfo.BackColor" over the carried card
    // (drawn with the pane, under the overlays).
    const Rgb card = Blend(SkinBytes(0.12f, 0.12f, 0.14f), 0.5f, kClear);
    EXPECT_TRUE(Close(shot.At(px - 60, 170), card))
        << "the card at half opacity: " << Text(shot.At(px - 60, 170));
    const Rgb hint = Blend(SkinBytes(0.10f, 0.11f, 0.13f), 0.9f, card);
    EXPECT_TRUE(Close(shot.At(px + 25, py + 25), hint)) << Text(shot.At(px + 25, py + 25));
    EXPECT_TRUE(Close(shot.At(px - 250, 170), kClear)) << Text(shot.At(px - 250, 170));

    EXPECT_TRUE(MatchesGoldenPicture(std::string(PLX_GOLDEN_DIR) + "/review_overlays.png", shot.rgb,
                                     shot.width, shot.height));
}
