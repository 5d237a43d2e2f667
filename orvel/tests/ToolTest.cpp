// The view side of tool windows: construction, focus and capture, placement and removal of views,
// the edge layout and the clip stack.
#include "orvel/Tool.h"

#include "orvel/GlobalView.h"
#include "orvel/GroupView.h"
#include "orvel/tests/SkinFixture.h"
#include "orvel/tests/ViewProbe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvel;

namespace {

// Each test starts with a fresh tool window that no pane hosts, so geometry comes from SetBounds
// alone and dispatch state such as the hot view is set by hand.
class ToolTest : public SkinFixture {
protected:
    void SetUp() override {
        SkinFixture::SetUp();
        tool = new orvel_Tool();
        // The fixture holds one reference of its own. TearDown gives it back before the skin
        // fixture is torn down, the reverse of the order here.
        tool->IncRef();
    }
    void TearDown() override {
        tool->DecRef();
        SkinFixture::TearDown();
    }
    // A probe placed and opened in the tool window.
    ViewProbe* Placed(const char* name, int32_t x = 0, int32_t y = 0, int32_t w = 50, int32_t h = 50) {
        // The view tree owns the probe once it is added: RemoveView deletes it, so tests must not.
        // The default rectangle is the same for each probe, so probes placed without coordinates
        // lie on top of each other.
        auto* v = new ViewProbe(&log, name);
        tool->AddView(v, true, x, y, w, h);
        return v;
    }
    // Collects the arguments of the recorded ops with opcode 41 in the order they were made, then
    // empties the whole recording, other opcodes included. A second call therefore reports only
    // what came after the first.
    std::vector<std::vector<double>> Scissors() {
        std::vector<std::vector<double>> out;
        for (const RecordedOp& op : ops)
            if (op.opcode == 41) out.push_back(op.args);
        ops.clear();
        return out;
    }

    orvel_Tool* tool = nullptr;
    std::string log;
};

// Position and size, unlike the clip rectangles below, which are two corners.
std::vector<int32_t> ToolRect(const View* v) {
    return {v->x, v->y, v->width, v->height};
}

} // namespace

TEST_F(ToolTest, ANewToolWindowHasItsRootAndFourEdgeGroups) {
    View* root = tool->GetRootView();
    ASSERT_NE(dynamic_cast<GlobalView*>(root), nullptr);
    EXPECT_EQ(root->window, tool);
    ASSERT_EQ(root->children.size(), 4u);
    const int32_t orientations[4] = {0, 1, 0, 1}; // left, top, right, bottom
    for (int i = 0; i < 4; ++i) {
        auto* group = dynamic_cast<GroupView*>(root->children[size_t(i)]);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group, tool->edgeGroups[i]);
        EXPECT_EQ(group->GetOrientation(), orientations[i]);
        EXPECT_TRUE(group->fill);
        EXPECT_EQ(group->window, tool);
    }
    // Until SetBounds is called the client rectangle is this large, so tests that skip it can
    // place views without the clamping moving them.
    EXPECT_EQ((std::vector<int32_t>{tool->clientX, tool->clientY, tool->clientWidth, tool->clientHeight}),
              (std::vector<int32_t>{0, 0, 100000, 100000}));
    EXPECT_EQ(tool->cursorShape, 1u);
    EXPECT_FALSE(tool->HandleEvent(nullptr, 256)); // not attached
    EXPECT_FALSE(tool->HasModal());
}

TEST_F(ToolTest, CaptureIsTakenOnce) {
    ViewProbe* v = Placed("v");
    EXPECT_TRUE(tool->SetCapture(v));
    // A second request is refused even from the view that already holds the capture, and it is not
    // told again: the log keeps a single CaptureGained.
    EXPECT_FALSE(tool->SetCapture(v));
    EXPECT_EQ(log, "v.CaptureGained ");
    // Only the holder can release. Null does not mean "whoever has it", and once released the same
    // call fails.
    EXPECT_FALSE(tool->ReleaseCapture(nullptr));
    EXPECT_TRUE(tool->ReleaseCapture(v));
    EXPECT_FALSE(tool->ReleaseCapture(v));
    EXPECT_EQ(log, "v.CaptureGained v.CaptureLost ");
    EXPECT_EQ(tool->GetCaptureView(), nullptr);
}

TEST_F(ToolTest, FocusMovesBetweenVisibleViews) {
    ViewProbe* a = Placed("a");
    ViewProbe* b = Placed("b");
    auto* closed = new ViewProbe(&log, "closed");
    tool->AddView(closed, false, 0, 0, 10, 10);
    // The steps build on each other: each starts with the focus the one before it left. The result
    // tells whether the target has the focus afterwards, not whether anything changed, so
    // repeating a step still gives true.
    struct Step {
        View* target;
        bool result;
        View* focus;
        const char* log;
    } steps[] = {
        {a, true, a, "a.FocusGained "},
        {a, true, a, ""}, // already there: nothing is told
        {b, true, b, "a.FocusLost b.FocusGained "},
        {closed, false, b, ""}, // not visible
        {nullptr, true, nullptr, "b.FocusLost "},
        {nullptr, true, nullptr, ""},
    };
    for (const Step& s : steps) {
        log.clear();
        EXPECT_EQ(tool->SetFocus(s.target), s.result);
        EXPECT_EQ(tool->GetFocusView(), s.focus);
        EXPECT_EQ(log, s.log);
    }
    tool->SetFocus(a);
    // ClearFocus acts only for the view that has the focus; b asks while a has it, so a keeps it.
    EXPECT_FALSE(tool->ClearFocus(b));
    log.clear();
    EXPECT_TRUE(tool->ClearFocus(a));
    EXPECT_EQ(log, "a.FocusLost ");
}

TEST_F(ToolTest, PlacedViewsAreClampedIntoTheClientRectangle) {
    tool->SetBounds(0, 0, 800, 600);
    // The near edge is tested first and ends the matter: x = -5 becomes 0 although the right side
    // then reaches 1000. At x = 0 the near edge is fine, so the right edge is pulled in to 800,
    // giving 800 - 1000 = -200. Likewise the bottom case gives 600 - 40 = 560.
    struct Case {
        const char* what;
        int32_t x, y, w, h;
        std::vector<int32_t> expected;
    } cases[] = {
        {"wide, left of the client", -5, 10, 1000, 100, {0, 10, 1000, 100}},
        {"wide, inside the client", 0, 10, 1000, 100, {-200, 10, 1000, 100}},
        {"past the bottom", 10, 590, 50, 40, {10, 560, 50, 40}},
        {"preferred size at the current position", -1, -1, -1, -1, {0, 0, 10, 10}},
    };
    for (const Case& c : cases) {
        View* v = NewView(0);
        tool->AddView(v, true, c.x, c.y, c.w, c.h);
        EXPECT_EQ(ToolRect(v), c.expected) << c.what;
        EXPECT_TRUE(v->IsVisible()) << c.what;
        EXPECT_EQ(tool->GetRootView()->children.back(), v) << c.what;
        // For the second case this asks at x = -199, outside the client rectangle: the search goes
        // by the view's own bounds.
        EXPECT_EQ(tool->FindViewAt(v->x + 1, v->y + 1), v) << c.what;
        tool->RemoveView(v);
    }
    View* v = NewView(ViewTag::PreferredWidth, 30, ViewTag::PreferredHeight, 20, 0);
    // Only a position is passed, so the size is the preferred 30 by 20. The right edge would be at
    // 820, which moves x to 800 - 30 = 770.
    tool->AddViewAt(v, 790, 5);
    EXPECT_EQ(ToolRect(v), (std::vector<int32_t>{770, 5, 30, 20}));
    EXPECT_TRUE(tool->HasViewAt(775, 10));
    EXPECT_FALSE(tool->HasViewAt(700, 10));
}

TEST_F(ToolTest, RemovingAViewTellsTheFocusViewFirst) {
    ViewProbe* dialog = Placed("dialog");
    auto* field = new ViewProbe(&log, "field");
    dialog->AddChild(field);
    field->Open();
    ASSERT_TRUE(tool->SetFocus(field));
    ASSERT_TRUE(tool->SetCapture(field));
    field->SetHot(true);
    // Stands in for a pointer move. The view's hot flag and the window's pointer are separate, so
    // both are set.
    tool->hotView = field;
    log.clear();
    tool->RemoveView(dialog);
    // Focus and capture are taken away while the whole subtree is still open, so the field's
    // handlers run on a live view. Closing and deletion then each go from parent to child.
    EXPECT_EQ(log,
              "field.FocusLost field.CaptureLost dialog.Close field.Close dialog.Deleted field.Deleted ");
    EXPECT_EQ(tool->GetFocusView(), nullptr);
    EXPECT_EQ(tool->GetCaptureView(), nullptr);
    EXPECT_EQ(tool->GetHotView(), nullptr);
    EXPECT_EQ(tool->GetRootView()->children.size(), 4u);
}

// A list removes the row whose button the pointer is on: the view leaves its parent, not the
// window, and is freed; the window must not keep it as its hot view.
TEST_F(ToolTest, AClosingViewIsHotNoMore) {
    ViewProbe* group = Placed("group");
    auto* button = new ViewProbe(&log, "button");
    group->AddChild(button);
    button->Open();
    // Heating a view heats its ancestors too, which is why the group has to be cold again after
    // the removal.
    button->SetHot(true);
    tool->hotView = button;
    group->RemoveChild(button);
    EXPECT_EQ(tool->GetHotView(), nullptr);
    EXPECT_FALSE(group->hot);
}

TEST_F(ToolTest, EdgeLayout) {
    tool->SetBounds(0, 0, 800, 600);
    // Starting at -1 shows that all four insets are really written, even when they are zero.
    int32_t l = -1, t = -1, r = -1, b = -1;
    tool->GetEdgeInsets(l, t, r, b);
    EXPECT_EQ((std::vector<int32_t>{l, t, r, b}), (std::vector<int32_t>{0, 0, 0, 0}));
    for (View* group : tool->edgeGroups) {
        EXPECT_EQ(group->width * group->height, 0);
        group->Open(); // as attaching does
    }
    tool->GetEdgeInsets(l, t, r, b);
    EXPECT_EQ((std::vector<int32_t>{l, t, r, b}), (std::vector<int32_t>{0, 0, 0, 0}));

    // The side numbers 2, 1 and 4 land in edgeGroups[1], [0] and [3].
    tool->AddEdgeView(NewView(ViewTag::FixedHeight, 30, 0), 2);
    tool->AddEdgeView(NewView(ViewTag::FixedWidth, 40, 0), 1);
    tool->AddEdgeView(NewView(ViewTag::FixedHeight, 20, 0), 4);
    tool->SetBounds(10, 20, 800, 600);
    // Top and bottom span the full width, and the left and right groups get what remains between
    // them: y = 20 + 30 = 50, height = 600 - 30 - 20 = 550. The empty right group keeps that
    // height with no width, at x = 10 + 800. The insets are thicknesses, so the client's origin
    // does not enter them.
    EXPECT_EQ(ToolRect(tool->edgeGroups[1]), (std::vector<int32_t>{10, 20, 800, 30}));
    EXPECT_EQ(ToolRect(tool->edgeGroups[3]), (std::vector<int32_t>{10, 600, 800, 20}));
    EXPECT_EQ(ToolRect(tool->edgeGroups[0]), (std::vector<int32_t>{10, 50, 40, 550}));
    EXPECT_EQ(ToolRect(tool->edgeGroups[2]), (std::vector<int32_t>{810, 50, 0, 550}));
    tool->GetEdgeInsets(l, t, r, b);
    EXPECT_EQ((std::vector<int32_t>{l, t, r, b}), (std::vector<int32_t>{40, 30, 0, 20}));
}

TEST_F(ToolTest, TheClipStack) {
    using Clip = orvel_Tool::ClipRect;
    auto current = [&] {
        return std::vector<int32_t>{tool->clipRect.x0, tool->clipRect.y0, tool->clipRect.x1,
                                    tool->clipRect.y1};
    };
    // Before the window has an engine the rectangles are kept and nothing is applied.
    tool->PushClip(10, 10, 100, 100);
    EXPECT_EQ(current(), (std::vector<int32_t>{10, 10, 100, 100}));
    tool->PopClip();
    EXPECT_TRUE(Scissors().empty());

    tool->drawEngine = &engine;
    // With an engine set, each push and each paired pop applies one scissor; a pop applies the
    // rectangle it uncovers.
    tool->PushClip(10, 10, 100, 100);
    // A push narrows the current clip and never widens it: the larger of the near corners (50, 10)
    // and the smaller of the far ones (100, 60).
    tool->PushClip(50, 0, 200, 60);
    EXPECT_EQ(current(), (std::vector<int32_t>{50, 10, 100, 60}));
    tool->PushClip(300, 300, 400, 400); // disjoint: empty
    const Clip empty = tool->clipRect;
    // An empty clip is kept with its corners crossed. All zeros could not mark it, since that is
    // the state with no clip pushed.
    EXPECT_TRUE(empty.x0 > empty.x1 && empty.y0 > empty.y1);
    tool->PopClip();
    EXPECT_EQ(current(), (std::vector<int32_t>{50, 10, 100, 60}));
    tool->PopClip();
    tool->PopClip();
    EXPECT_EQ(current(), (std::vector<int32_t>{0, 0, 0, 0}));
    tool->PopClip(); // unpaired: nothing changes, nothing is applied
    EXPECT_EQ(current(), (std::vector<int32_t>{0, 0, 0, 0}));
    // The empty clip hides everything: a one-pixel scissor off the surface, since the device
    // takes an empty one for none.
    EXPECT_EQ(Scissors(), (std::vector<std::vector<double>>{{10, 10, 100, 100},
                                                            {50, 10, 100, 60},
                                                            {-2, -2, -1, -1},
                                                            {50, 10, 100, 60},
                                                            {10, 10, 100, 100},
                                                            {0, 0, 0, 0}}));

    // A view with the clip flag pushes its rectangle while it draws.
    View* clipped = NewView(ViewTag::Clip, 1, 0);
    tool->AddView(clipped, true, 5, 6, 20, 30);
    ops.clear();
    tool->Draw();
    // The view's size becomes a far corner, 5 + 20 = 25 and 6 + 30 = 36, and the pop after drawing
    // restores the unclipped state.
    EXPECT_EQ(Scissors(), (std::vector<std::vector<double>>{{5, 6, 25, 36}, {0, 0, 0, 0}}));
    EXPECT_EQ(CurrentEngine, &engine);
}
