// Scroll bars on a recording engine and a tool window whose pointer the test sets: the thumb, page
// clicks, dragging with and without whole steps, and the clamping of range, page and position.
#include "orvel/ScrollBar.h"
#include "orvel/tests/PointerTool.h"

#include <gtest/gtest.h>

#include <vector>

using namespace orvel;

namespace {

class ScrollBarTest : public PointerToolFixture {
protected:
    // A vertical bar at (0, 0), 20 wide and 104 high: its inner length is 100.
    ScrollBar* MakeBar(bool wholeSteps = false) {
        Hook hook = RecordingHook(&calls);
        ScrollBar* bar = NewScrollBar(ScrollBarTag::Hook, &hook, ScrollBarTag::Range, 10.0,
                                      ScrollBarTag::Page, 4.0, ScrollBarTag::WholeSteps, wholeSteps, 0);
        tool->AddView(bar, true, 0, 0, 20, 104);
        return bar;
    }
    std::vector<int32_t> Thumb(ScrollBar* bar) {
        int32_t x, y, w, h;
        bar->GetThumb(x, y, w, h);
        return {x, y, w, h};
    }
    void Click(ScrollBar* bar, int32_t x, int32_t y) {
        tool->PointAt(x, y);
        bar->LeftButtonDown(0);
        bar->LeftButtonUp(0);
    }
    std::vector<double> Positions() {
        std::vector<double> out;
        for (const HookCall& call : calls) {
            EXPECT_EQ(call.message, ScrollBarTag::Hook);
            out.push_back(call.values.at(0));
        }
        calls.clear();
        return out;
    }
};

} // namespace

TEST_F(ScrollBarTest, PageClicksMoveByAPageLessOne) {
    ScrollBar* bar = MakeBar();
    EXPECT_EQ(Thumb(bar), (std::vector<int32_t>{2, 2, 16, 40})); // 40 % of the inner length
    Click(bar, 10, 90);                                          // below the thumb
    EXPECT_EQ(bar->position, 3.0);
    EXPECT_EQ(Thumb(bar), (std::vector<int32_t>{2, 32, 16, 40}));
    Click(bar, 10, 90);
    EXPECT_EQ(bar->position, 6.0);
    Click(bar, 10, 90); // at the end already: no change, no call
    Click(bar, 10, 5);  // above the thumb
    EXPECT_EQ(Positions(), (std::vector<double>{3, 6, 3}));
    Click(bar, 30, 5); // outside the bar
    EXPECT_TRUE(Positions().empty());
    // A page below one: a click below the thumb never moves it up.
    bar->SetTags(ScrollBarTag::Page, 0.5, ScrollBarTag::Position, 3.0, 0);
    Click(bar, 10, 100);
    EXPECT_EQ(bar->position, 3.0);
    bar->SetTags(ScrollBarTag::Page, 4.0, 0);
    EXPECT_EQ(tool->GetFocusView(), nullptr); // the bar never takes the focus

    // A tiny page still has a thumb of 3 pixels; a page equal to the range fills the bar.
    bar->SetTags(ScrollBarTag::Range, 1000.0, ScrollBarTag::Page, 1.0, ScrollBarTag::Position, 999.0, 0);
    EXPECT_EQ(Thumb(bar), (std::vector<int32_t>{2, 99, 16, 3}));
    bar->SetTags(ScrollBarTag::Page, 1000.0, 0);
    EXPECT_EQ(Thumb(bar), (std::vector<int32_t>{2, 2, 16, 100}));
    // Horizontal.
    bar->SetTags(ScrollBarTag::Orientation, 0, ScrollBarTag::Range, 10.0, ScrollBarTag::Page, 4.0,
                 ScrollBarTag::Position, 6.0, 0);
    bar->SetBounds(0, 0, 104, 20);
    EXPECT_EQ(Thumb(bar), (std::vector<int32_t>{62, 2, 40, 16}));
}

TEST_F(ScrollBarTest, PageAndPositionStayWithinTheRange) {
    ScrollBar* bar = MakeBar();
    bar->SetTags(ScrollBarTag::Page, 12.0, 0);
    EXPECT_EQ((std::vector<double>{bar->range, bar->page, bar->position}), (std::vector<double>{10, 10, 0}));
    bar->SetTags(ScrollBarTag::Page, 4.0, ScrollBarTag::Position, 9.0, 0);
    EXPECT_EQ(bar->position, 6.0);
    EXPECT_TRUE(Positions().empty()); // set through tags: not reported
}

TEST_F(ScrollBarTest, DraggingTheThumb) {
    for (bool wholeSteps : {false, true}) {
        SCOPED_TRACE(wholeSteps);
        ScrollBar* bar = MakeBar(wholeSteps);
        tool->PointAt(10, 10); // 8 pixels into the thumb
        bar->LeftButtonDown(0);
        EXPECT_EQ(tool->GetCaptureView(), bar);
        tool->PointAt(10, 27); // 19 pixels of 100 along: 1.9
        bar->MouseMove(0);
        tool->PointAt(10, 500); // far below: the end
        bar->MouseMove(0);
        tool->PointAt(10, 27);
        bar->MouseMove(0);
        bar->SetTags(ScrollBarTag::Position, 0.0, 0); // ignored while dragging
        EXPECT_EQ(bar->position, 1.9);
        bar->LeftButtonUp(0);
        EXPECT_EQ(tool->GetCaptureView(), nullptr);
        EXPECT_EQ(Positions(),
                  wholeSteps ? (std::vector<double>{2, 6, 2}) : (std::vector<double>{1.9, 6, 1.9}));
        EXPECT_EQ(bar->position, wholeSteps ? 2.0 : 1.9);
        tool->RemoveView(bar);
    }
}

TEST_F(ScrollBarTest, ALostCaptureEndsTheDrag) {
    ScrollBar* bar = MakeBar(true);
    tool->PointAt(10, 10);
    bar->LeftButtonDown(0);
    tool->PointAt(10, 27);
    bar->MouseMove(0);
    EXPECT_TRUE(tool->ReleaseCapture(bar));
    EXPECT_FALSE(bar->dragging);
    EXPECT_EQ(bar->position, 2.0);
    tool->PointAt(10, 60);
    bar->MouseMove(0); // no longer dragging
    EXPECT_EQ(Positions(), std::vector<double>{2});
}

TEST_F(ScrollBarTest, DrawsTheOutlineAndTheThumbInTheTitleColour) {
    ScrollBar* bar = MakeBar();
    const float cold[4] = {0.5f, 0.25f, 1.0f, 1.0f}, hot[4] = {1, 1, 1, 1};
    for (int i = 0; i < 4; ++i) {
        bar->titleColdColor[i] = cold[i];
        bar->titleHotColor[i] = hot[i];
    }
    ops.clear();
    bar->DrawSelf();
    std::vector<double> outline, colour;
    double top = 1e9, bottom = -1e9;
    for (const RecordedOp& op : ops) {
        if (op.opcode == 22) outline = op.args;
        if (op.opcode == 20) colour = op.args;
        if (op.opcode == 9)
            for (const DeviceVertex& v : op.vertices) {
                top = std::min(top, double(v.y));
                bottom = std::max(bottom, double(v.y));
            }
    }
    EXPECT_EQ(outline, (std::vector<double>{0.5, 0.5, 19.5, 103.5})); // through pixel centres
    EXPECT_EQ(colour, (std::vector<double>{0.5, 0.25, 1, 1}));
    EXPECT_EQ((std::vector<double>{top, bottom}), (std::vector<double>{2, 42}));
}
