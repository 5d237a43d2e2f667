// Layout geometry: visibility, snapping, switching slice mode, and the slice gizmo's line, handle,
// grabbing, moving and turning. The pane maps world (x, y) to pane (x + 640, y + 360).
#include "views/layout/tests/LayoutTestSupport.h"

#include "orvel/DragValue.h"
#include "orvel/ToolMain.h"

namespace {

using orvel::DragValue;

class LayoutGeometryTest : public LayoutFixture {
protected:
    void SetUp() override {
        LayoutFixture::SetUp();
        DragValue::End();
        layout = Default();
        viewer = layout->ViewerCreate("a");
        layout->sliceActive = true;
    }
    void TearDown() override {
        DragValue::End();
        LayoutFixture::TearDown();
    }
    PlayerLayout_Layout* layout = nullptr;
    layoutViewer* viewer = nullptr;
};

TEST_F(LayoutGeometryTest, AViewerIsOnScreenWhileAnyPixelOfItShows) {
    struct Case {
        const char* name;
        int32_t x, y;
        bool onScreen;
    };
    // A viewer at world x spans window x + 0 .. x + 1280.
    const Case cases[] = {
        {"centred", 0, 0, true},
        {"right edge at the content's left edge plus 1", -1279, 0, true},
        {"right edge at the content's left edge", -1280, 0, false},
        {"left edge one pixel inside the right", 1279, 0, true},
        {"left edge at the content's width", 1280, 0, false},
        {"bottom edge at the top", 0, -720, false},
        {"top edge at the height", 0, 720, false},
        {"top edge one pixel inside", 0, 719, true},
    };
    for (const Case& c : cases) {
        viewer->SetPosition(c.x, c.y);
        EXPECT_EQ(viewer->IsOnScreen(), c.onScreen) << c.name;
    }
    tool->AttachView(nullptr);
    EXPECT_FALSE(viewer->IsOnScreen()) << "no view: nothing shows";
}

TEST_F(LayoutGeometryTest, SnappingPullsAMovedViewerAgainstTheOthers) {
    struct Case {
        int32_t x, y, snappedX, snappedY;
    };
    const Case cases[] = {
        {1300, 30, 1280, 0},    // left edge 660 near the other's right edge 640, then y aligned
        {1400, 30, 1400, 30},   // 120 away: stays
        {-1290, -40, -1280, 0}, // right edge near the other's left edge
        {20, 700, 0, 720},      // top near the other's bottom, then x aligned
        {30, -770, 0, -720},    // bottom near the other's top
        {1344, 100, 1280, 100}, // 64 counts as near; y 100 is too far to align
        {1345, 0, 1345, 0},     // 65 does not
    };
    layoutViewer* moved = layout->ViewerCreate("moved");
    for (const Case& c : cases) {
        moved->SetPosition(c.x, c.y);
        layout->SnapViewer(moved);
        int32_t x = 0, y = 0;
        moved->GetPosition(&x, &y);
        EXPECT_EQ(std::make_pair(x, y), std::make_pair(c.snappedX, c.snappedY)) << c.x << ", " << c.y;
    }
    int32_t x = 0, y = 0;
    viewer->GetPosition(&x, &y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(0, 0)) << "the others stay";
}

TEST_F(LayoutGeometryTest, SliceModeNeedsTheTimelinePanelAndStopsPlayback) {
    layout->sliceActive = false;
    projects.calls.clear();
    ASSERT_EQ(MainToolWindow, nullptr);
    layout->SetSliceActive(viewer, true);
    EXPECT_FALSE(layout->sliceActive);
    EXPECT_TRUE(projects.calls.empty());

    auto* main = new orvel_ToolMain();
    main->IncRef();
    MainToolWindow = main;
    layout->ToggleSlice(viewer);
    EXPECT_TRUE(layout->sliceActive);
    EXPECT_EQ(layout->sliceViewer, viewer);
    EXPECT_EQ(projects.calls, std::vector<std::string>{"command 0"});
    layout->SetSliceActive(nullptr, true);
    EXPECT_EQ(layout->sliceViewer, viewer) << "already on: nothing happens";
    layout->ToggleSlice(nullptr);
    EXPECT_FALSE(layout->sliceActive);
    EXPECT_EQ(layout->sliceViewer, viewer) << "the slice viewer stays recorded";
    EXPECT_EQ(projects.calls.size(), 1u);
    main->DecRef();
    EXPECT_EQ(MainToolWindow, nullptr);
}

TEST_F(LayoutGeometryTest, TheSliceLineRunsThroughTheCentreAt3000UnitsEachWay) {
    SliceLinePoints line = ComputeSliceLine(*layout, view);
    EXPECT_FLOAT_EQ(line.p1[0], 640 - 3000);
    EXPECT_FLOAT_EQ(line.p1[1], 360);
    EXPECT_FLOAT_EQ(line.p2[0], 640 + 3000);
    EXPECT_FLOAT_EQ(line.p2[1], 360);
    EXPECT_EQ(line.a[0], 640);
    EXPECT_EQ(line.a[1], 360);
    layout->sliceAngle = 90;
    line = ComputeSliceLine(*layout, view);
    EXPECT_NEAR(line.p1[0], 640, 0.01);
    EXPECT_NEAR(line.p1[1], 360 - 3000, 0.01);
    EXPECT_NEAR(line.p2[0], 640, 0.01);
    EXPECT_NEAR(line.p2[1], 360 + 3000, 0.01);

    // Near: the foot on the segment and under 5 pixels away.
    layout->sliceAngle = 0;
    line = ComputeSliceLine(*layout, view);
    EXPECT_TRUE(SliceLineNear(line, 700, 364));
    EXPECT_FALSE(SliceLineNear(line, 700, 366));
    EXPECT_FALSE(SliceLineNear(line, 700, 355));
    EXPECT_FALSE(SliceLineNear(line, 640 + 3001, 360)) << "past the end of the segment";
    // The handle box from A - 14 to A + 13.
    const std::pair<int32_t, int32_t> hot[] = {{626, 346}, {653, 373}, {640, 360}};
    const std::pair<int32_t, int32_t> cold[] = {{625, 360}, {654, 360}, {640, 345}, {640, 374}};
    for (auto [x, y] : hot)
        EXPECT_TRUE(SliceHandleHot(line, x, y)) << x << ", " << y;
    for (auto [x, y] : cold)
        EXPECT_FALSE(SliceHandleHot(line, x, y)) << x << ", " << y;
}

TEST_F(LayoutGeometryTest, GrabbingTheLineSetsTheAngleAndGrabOffsetThenTurnsIt) {
    struct Case {
        int32_t worldX;
        float angle, offset;
    };
    const Case cases[] = {{100, 180, 180}, {-100, 0, 0}};
    for (const Case& c : cases) {
        layout->sliceAngle = 0;
        EXPECT_FALSE(layout->SliceGizmoAt(&view, true, 0, 640 + c.worldX, 360, false));
        EXPECT_FLOAT_EQ(layout->sliceAngle, c.angle) << c.worldX;
        EXPECT_FLOAT_EQ(layout->sliceGrabOffset, c.offset) << c.worldX;
        EXPECT_EQ(DragValue::ActiveId(), 0) << "released: the drag ended";
    }
    // Grabbed at (100, 0) and moved round to below the centre: the line turns to 90 degrees, so
    // it keeps passing under the pointer.
    layout->sliceAngle = 0;
    EXPECT_TRUE(layout->SliceGizmoAt(&view, true, 0, 740, 360, true));
    EXPECT_EQ(DragValue::ActiveId(), 8);
    EXPECT_TRUE(layout->SliceGizmoAt(&view, false, 0, 640, 460, true));
    EXPECT_FLOAT_EQ(std::fmod(layout->sliceAngle + 360.0f, 360.0f), 90.0f);
    EXPECT_FALSE(layout->SliceGizmoAt(&view, false, 0, 640, 460, false));
    EXPECT_EQ(DragValue::ActiveId(), 0);

    // Far from line and handle a click starts nothing; with slice mode off nothing happens.
    EXPECT_FALSE(layout->SliceGizmoAt(&view, true, 0, 100, 100, true));
    EXPECT_EQ(DragValue::ActiveId(), 0);
    layout->sliceActive = false;
    EXPECT_FALSE(layout->SliceGizmoAt(&view, true, 0, 740, 360, true));
    EXPECT_EQ(DragValue::ActiveId(), 0);
}

TEST_F(LayoutGeometryTest, TheHandleMovesTheCentreByThePointersMovement) {
    EXPECT_TRUE(layout->SliceGizmoAt(&view, true, 0, 645, 365, true));
    EXPECT_EQ(DragValue::ActiveId(), 7);
    EXPECT_FLOAT_EQ(layout->sliceCenter[0], 0);
    EXPECT_TRUE(layout->SliceGizmoAt(&view, false, 0, 675, 385, true));
    EXPECT_TRUE(layout->SliceGizmoAt(&view, false, 0, 685, 380, true));
    EXPECT_FLOAT_EQ(layout->sliceCenter[0], 40);
    EXPECT_FLOAT_EQ(layout->sliceCenter[1], 15);
    EXPECT_FALSE(layout->SliceGizmoAt(&view, false, 0, 900, 900, false));
    EXPECT_EQ(DragValue::ActiveId(), 0);
    EXPECT_FLOAT_EQ(layout->sliceCenter[0], 40) << "a release moves nothing";
    // Another drag running: a click on the handle does not take over.
    DragValue::Begin(3, 2, 3, static_cast<brelView*>(&view));
    DragValue::SetStart(0.0f, 0.0f, 0.0f);
    EXPECT_FALSE(layout->SliceGizmoAt(&view, true, 0, 680, 375, true));
    EXPECT_EQ(DragValue::ActiveId(), 3);
}

} // namespace
