// The canvas of a pane: world ranges from centre, scale and limits, links, the aspect lock, the
// conversions and the layout from the render target.
#include "views/Viewport.h"
#include "views/tests/PaneFixture.h"

#include <gtest/gtest.h>

namespace {

// Only the content rectangle is set, so centre, scale, limits and lock keep their defaults until a
// test changes them.
Viewport Sized(int32_t width, int32_t height) {
    Viewport viewport;
    viewport.SetContentRect({0, 0, width, height});
    return viewport;
}

} // namespace

// The visible range is the centre plus and minus half the width times the scale, and each case
// bends one term of that on 100 pixels. A scale of 4 held to 2 gives 20 - 100 = -80 and 20 + 100 =
// 120. The left limit moves only the left edge, from -50 to -10, and leaves the right one at 50.
// With the lock on, a scale that reaches the maximum drops the centre to 0, while 1.5 keeps it: 30
// - 75 = -45 and 30 + 75 = 105.
TEST(ViewportTest, RangesFollowCentreScaleAndEdgeLimits) {
    struct {
        const char* name;
        float centre, scale, leftLow, leftHigh, maxScale;
        bool lock;
        float left, right;
    } cases[] = {
        {"plain", 0, 1, -1e6f, 1e6f, 1e6f, false, -50, 50},
        {"left edge clamped on its own", 0, 1, -10, 10, 1e6f, false, -10, 50},
        {"scale clamped to the maximum", 20, 4, -1e6f, 1e6f, 2, false, -80, 120},
        {"aspect lock at the maximum centres on 0", 30, 2, -1e6f, 1e6f, 2, true, -100, 100},
        {"aspect lock below the maximum keeps the centre", 30, 1.5f, -1e6f, 1e6f, 2, true, -45, 105},
    };
    for (const auto& c : cases) {
        Viewport viewport = Sized(100, 50);
        viewport.center[0] = c.centre;
        viewport.scale[0] = c.scale;
        viewport.leftEdgeLimits[0] = c.leftLow;
        viewport.leftEdgeLimits[1] = c.leftHigh;
        viewport.SetMaxScale(c.maxScale, c.maxScale);
        viewport.SetAspectLock(c.lock);
        float left, right;
        viewport.GetWorldRangeX(left, right);
        EXPECT_FLOAT_EQ(left, c.left) << c.name;
        EXPECT_FLOAT_EQ(right, c.right) << c.name;
    }
}

TEST(ViewportTest, SettingARangeStoresCentreAndScaleUnclampedAndNothingWithoutContent) {
    Viewport viewport = Sized(100, 50);
    viewport.SetMaxScale(1, 1);
    // 400 units over 100 pixels is scale 4 about centre 200. The read holds it to 1, which gives
    // 200 - 50 = 150 and 200 + 50 = 250.
    viewport.SetWorldRangeX(0, 400);
    EXPECT_FLOAT_EQ(viewport.scale[0], 4.0f); // stored as given ...
    float left, right;
    viewport.GetWorldRangeX(left, right); // ... and clamped when read
    EXPECT_FLOAT_EQ(left, 150);
    EXPECT_FLOAT_EQ(right, 250);
    // Reading has a side effect: the clamped scale replaces the stored 4.
    EXPECT_FLOAT_EQ(viewport.scale[0], 1.0f);

    // Without a width or height there is no scale to derive, so both setters must leave centre and
    // scale at their defaults.
    Viewport empty = Sized(0, 0);
    empty.SetWorldRangeX(10, 20);
    empty.SetWorldRangeY(10, 20);
    EXPECT_FLOAT_EQ(empty.center[0], 0);
    EXPECT_FLOAT_EQ(empty.scale[0], 1);
    EXPECT_FLOAT_EQ(empty.center[1], 0);
}

TEST(ViewportTest, ALinkedViewportFollowsItsLinkAgainAfterASet) {
    Viewport main = Sized(200, 100);
    main.SetWorldRangeX(100, 300); // centre 200, scale 1
    Viewport follower = Sized(100, 100);
    follower.SetLinked(&main);
    // The follower takes centre 200 from the link but its own scale limit: 100 pixels at 0.5 show
    // 50 units, 175 to 225.
    follower.SetMaxScale(0.5f, 0.5f); // its own limit still holds
    float left, right;
    follower.GetWorldRangeX(left, right);
    EXPECT_FLOAT_EQ(left, 175);
    EXPECT_FLOAT_EQ(right, 225);
    // A set on a linked viewport does not last, because the next read takes centre and scale from
    // the link again.
    follower.SetWorldRangeX(-1000, 1000);
    follower.GetWorldRangeX(left, right);
    EXPECT_FLOAT_EQ(left, 175);
    EXPECT_FLOAT_EQ(right, 225);

    // A copy takes centre, scale and rectangles; its own limits and link stay.
    Viewport copy;
    // The copied scale of 0.5 shows that the follower's clamped value was stored by its last read.
    // The limit of 3 must survive the copy.
    copy.SetMaxScale(3, 3);
    copy.CopyFrom(follower);
    EXPECT_FLOAT_EQ(copy.center[0], 200);
    EXPECT_FLOAT_EQ(copy.scale[0], 0.5f);
    EXPECT_EQ(copy.GetContentRect().width, 100);
    EXPECT_EQ(copy.linked, nullptr);
    EXPECT_FLOAT_EQ(copy.maxScale[0], 3);
}

using PaneCanvasTest = PaneFixture;

TEST_F(PaneCanvasTest, ABoundPaneShowsOneWorldUnitPerPixelCentredOnZero) {
    PaneView* pane = Show(0, 0, 1920, 1080);
    float left, right, low, high;
    RangeX(pane, left, right);
    RangeY(pane, low, high);
    EXPECT_FLOAT_EQ(left, -960);
    EXPECT_FLOAT_EQ(right, 960);
    EXPECT_FLOAT_EQ(low, -540);
    EXPECT_FLOAT_EQ(high, 540);
    // Pixel 0 maps to the low end of both ranges, so y is not flipped between screen and world.
    EXPECT_FLOAT_EQ(pane->ScreenToWorldX(0), -960);
    EXPECT_FLOAT_EQ(pane->ScreenToWorldY(0), -540);
}

TEST_F(PaneCanvasTest, ConversionsUseTheContentSizeNeverItsPosition) {
    PaneView* pane = Show(0, 300, 800, 400);
    EXPECT_FLOAT_EQ(pane->ScreenToWorldY(0), -200);
    EXPECT_FLOAT_EQ(pane->ScreenToWorldY(400), 200);
    EXPECT_FLOAT_EQ(pane->WorldToWindowY(0), 200);
    EXPECT_FLOAT_EQ(pane->WorldToWindowX(-400), 0);
    EXPECT_FLOAT_EQ(pane->ScreenToWorldDX(10), 10);
    EXPECT_FLOAT_EQ(pane->WorldToWindowDY(-5), -5);
    float worldX, worldY;
    // The pointer position counts in whole pixels, rounded to the nearest: 399.6 is taken as 400,
    // the middle of 800, and 0.4 as 0.
    pane->PaneToWorld(399.6f, 0.4f, worldX, worldY);
    EXPECT_FLOAT_EQ(worldX, 0);
    EXPECT_FLOAT_EQ(worldY, -200);
    // This conversion does use the position: window y 310 less the pane's top of 300 is 10.
    const PointI inPane = pane->ToPaneCoords({10, 310});
    EXPECT_EQ(inPane.x, 10);
    EXPECT_EQ(inPane.y, 10);

    // A larger pane shows more world at the same zoom and centre.
    pane->SetWorldRect(0, 0, 400, 200); // half a world unit per pixel, centred on (200, 100)
    // 1000 pixels at half a unit each show 500 units about centre 200, so -50 to 450.
    pane->Target()->SetRect(0, 300, 1000, 400);
    pane->UpdateLayout();
    float left, right;
    RangeX(pane, left, right);
    EXPECT_FLOAT_EQ(left, -50);
    EXPECT_FLOAT_EQ(right, 450);
}

TEST_F(PaneCanvasTest, ZeroSizesChangeNothingAndConvertToZero) {
    PaneView* pane = Show(0, 0, 800, 400);
    pane->mainViewport.SetContentRect({0, 0, 0, 0});
    pane->SetWorldRect(-1, -1, 1, 1);
    EXPECT_FLOAT_EQ(pane->mainViewport.scale[0], 1);
    EXPECT_FLOAT_EQ(pane->ScreenToWorldDX(25), 0);
    EXPECT_FLOAT_EQ(pane->ScreenToWorldDY(25), 0);
    EXPECT_FLOAT_EQ(pane->WorldToWindowDX(25), 0);
    EXPECT_FLOAT_EQ(pane->WorldToWindowX(25), 0);
    EXPECT_FLOAT_EQ(pane->WorldToWindowY(25), 0);
    float left, right;
    RangeX(pane, left, right);
    // The pixel offset converts to 0, which leaves just the left edge of the range.
    EXPECT_FLOAT_EQ(pane->ScreenToWorldX(25), left);
    float perX, perY;
    pane->GetWorldPerPixel(perX, perY);
    EXPECT_FLOAT_EQ(perX, 0);
    // These calls have no result to compare; they cover the paths where a size or a factor of 0
    // must not be divided by.
    pane->ApplyViewLimits(); // nothing to square
    pane->ZoomCentre(2);
    pane->ZoomCentre(0); // no factor: nothing
}

TEST_F(PaneCanvasTest, SquarePixelsZoomsAndLimits) {
    PaneView* pane = Show(0, 0, 200, 100);
    // This gives x a scale of 1 and y one of 0.5. Squaring takes the x scale for y, so the height
    // becomes 100 units about centre 25: -25 to 75.
    pane->SetWorldRect(0, 0, 200, 50);
    pane->ApplyViewLimits();
    float low, high, left, right;
    RangeY(pane, low, high);
    EXPECT_FLOAT_EQ(low, -25);
    EXPECT_FLOAT_EQ(high, 75);

    // Zooming about a point keeps it where it is; the y range stays square.
    auto* navigating = static_cast<NavigatingPane*>(pane);
    const int before = navigating->viewportChanges;
    // Factor 2 halves the visible size. The anchor x of 0 was the left edge and stays there; the
    // anchor y of 25 was the middle and stays the middle of 0 to 50.
    pane->ZoomAbout(2, 0, 25);
    RangeX(pane, left, right);
    RangeY(pane, low, high);
    EXPECT_FLOAT_EQ(left, 0);
    EXPECT_FLOAT_EQ(right, 100);
    EXPECT_FLOAT_EQ(low, 0);
    EXPECT_FLOAT_EQ(high, 50);
    EXPECT_EQ(navigating->viewportChanges, before + 1);

    // Panning by pixels moves the visible area and tells nobody.
    pane->PanPixels(10, -20);
    RangeX(pane, left, right);
    RangeY(pane, low, high);
    EXPECT_FLOAT_EQ(left, 5);
    EXPECT_FLOAT_EQ(low, -10);
    EXPECT_EQ(navigating->viewportChanges, before + 1);

    // LimitZoom: too narrow is widened about the anchor, too wide narrowed.
    pane->minWorldWidth = 100;
    pane->maxWorldWidth = 1000;
    pane->SetWorldRect(0, 0, 50, 25);
    // A width of 50 is doubled to the minimum of 100 with x = 0 held at the left edge. Below, 4000
    // is cut to a quarter about 0, which gives -500 to 500.
    pane->LimitZoom(pane->mainViewport, 0, 0);
    RangeX(pane, left, right);
    EXPECT_FLOAT_EQ(left, 0);
    EXPECT_FLOAT_EQ(right, 100);
    pane->SetWorldRect(-2000, 0, 2000, 2000);
    pane->LimitZoom(pane->mainViewport, 0, 0);
    RangeX(pane, left, right);
    EXPECT_FLOAT_EQ(left, -500);
    EXPECT_FLOAT_EQ(right, 500);
    Viewport unlaid; // no width to scale: untouched
    pane->LimitZoom(unlaid, 5, 5);
    EXPECT_FLOAT_EQ(unlaid.scale[0], 1);
}
