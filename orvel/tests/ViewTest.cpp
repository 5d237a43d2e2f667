// orvel::View: tags, hints, hit testing, drawing through a recording engine, and the tree's life
// cycle with a tool window.
#include "orvel/View.h"

#include "orvel/Border.h"
#include "orvel/Tool.h"
#include "orvel/tests/SkinFixture.h"
#include "orvel/tests/ViewProbe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvel;

namespace {

// Tests build views from tag lists and check their fields, their place in the tree, their drawing
// and the calls they get from a tool window. SetUp loads a skin before a test creates views,
// because a view copies its colours when it is made, and keeps a render pass open until TearDown.
// Drawing lands in a list of recorded operations, which TakeFills turns into rectangles with byte
// colours. A tree that no tool holds is freed by deleting its root, while views added to a tool
// are released through it.
class ViewTest : public SkinFixture {
protected:
    void SetUp() override {
        SkinFixture::SetUp();
        // The cold back colour differs in its four channels, so a swapped channel would show in a
        // test.
        WriteSkin("t", "Skin = {View = {BackColdColor = {0.5, 0.25, 1, 0.8}, BackHotColor = {0, 1, 0, 1},"
                       " TitleColdColor = {1, 0, 0, 1}, TitleHotColor = {0, 0, 1, 1}}}");
        Console([] { LoadSkin("t", true); });
        engine.Context()->renderStart();
    }
    void TearDown() override {
        // Closes the pass begun in SetUp before the base class takes its part down.
        engine.Context()->renderEnd();
        SkinFixture::TearDown();
    }
    // A view at (x, y, w, h), shown and open.
    View* Make(int32_t x, int32_t y, int32_t w, int32_t h) {
        // The 0 ends the tag list. The caller owns the view until a parent takes it.
        View* v = NewView(0);
        v->SetBounds(x, y, w, h);
        v->Open();
        return v;
    }
    // The fills drawn since the last call: (x0, y0, x1, y1) and the colour as bytes.
    struct Fill {
        float x0, y0, x1, y1;
        int r, g, b, a;
    };
    std::vector<Fill> TakeFills() {
        std::vector<Fill> fills;
        for (const RecordedOp& op : ops)
            if (op.opcode == 9 && op.vertices.size() >= 4) {
                const auto& v = op.vertices;
                // Vertices 0 and 2 serve as opposite corners, and vertex 0 alone gives the colour.
                // Adding 0.5 rounds to the nearest byte, so a channel stored as 127 / 255 comes
                // back as 127 even if the product falls just below it.
                fills.push_back({v[0].x, v[0].y, v[2].x, v[2].y, int(v[0].r * 255 + 0.5f),
                                 int(v[0].g * 255 + 0.5f), int(v[0].b * 255 + 0.5f),
                                 int(v[0].a * 255 + 0.5f)});
            }
        // Emptying the list makes the next call return just what is drawn after this one.
        ops.clear();
        return fills;
    }
};

} // namespace

TEST_F(ViewTest, ConstructionCopiesTheSkinColours) {
    View* v = NewView(0);
    // A new view starts without a reference, so this one is the last and the DecRef at the end
    // frees the view.
    v->IncRef();
    EXPECT_EQ((std::vector<float>(v->backColdColor, v->backColdColor + 4)),
              (std::vector<float>{0.5f, 0.25f, 1, 0.8f}));
    EXPECT_EQ(v->titleHotColor[2], 1.0f);
    // A later skin does not recolour an existing view.
    WriteSkin("u", "Skin = {View = {BackColdColor = {0, 0, 0, 1}}}");
    Console([] { LoadSkin("u", true); });
    EXPECT_EQ(v->backColdColor[0], 0.5f);
    EXPECT_TRUE(v->shown);
    EXPECT_FALSE(v->open);
    EXPECT_EQ(v->weight, 1.0f);
    v->DecRef();
}

// The place of a tag in the list does not matter: general tags apply before specific ones.
// FixedWidth 50 sets both limits to 50, then MaxWidth 80 raises the upper one, although it is
// listed first.
TEST_F(ViewTest, TagsApplyInTheirOrder) {
    float red[4] = {1, 0, 0, 1};
    Border border;
    struct Case {
        const char* what;
        View* view;
        std::vector<int32_t> got, expected;
    };
    View* limits = NewView(ViewTag::MaxWidth, 80, ViewTag::FixedWidth, 50, 0);
    View* fixedThenMin = NewView(ViewTag::MinWidth, 5, ViewTag::FixedWidth, 50, 0);
    View* margins = NewView(ViewTag::MarginLeft, 1, ViewTag::Margins, 4, 0);
    // The pairs give 2, 2, 3, 3 for left, right, top and bottom; MarginTop then turns the top into
    // 7.
    View* pairs =
        NewView(ViewTag::MarginsTopBottom, 3, ViewTag::MarginsLeftRight, 2, ViewTag::MarginTop, 7, 0);
    View* misc =
        NewView(ViewTag::Weight, 2.5, ViewTag::Id, 9, ViewTag::Shown, 0, ViewTag::PreferredWidth, 33,
                ViewTag::FocusPolicy, -1, ViewTag::Disabled, 1, ViewTag::BackColdColor, red,
                ViewTag::TitleColors, nullptr, ViewTag::BorderStyle, 7, ViewTag::BorderCold, &border, 0);
    Case cases[] = {
        {"fixed width, then max width", limits, {limits->minWidth, limits->maxWidth}, {50, 80}},
        {"fixed width, then min width",
         fixedThenMin,
         {fixedThenMin->minWidth, fixedThenMin->maxWidth},
         {5, 50}},
        {"all margins, then left",
         margins,
         {margins->marginLeft, margins->marginRight, margins->marginTop, margins->marginBottom},
         {1, 4, 4, 4}},
        {"pairs, then top",
         pairs,
         {pairs->marginLeft, pairs->marginRight, pairs->marginTop, pairs->marginBottom},
         {2, 2, 7, 3}},
        {"id, shown, preferred, policy, disabled",
         misc,
         {misc->id, misc->shown, misc->preferredWidth, misc->focusPolicy, misc->disabled},
         {9, 0, 33, -1, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
    EXPECT_EQ(misc->weight, 2.5f);
    EXPECT_EQ(misc->backColdColor[0], 1.0f);
    EXPECT_EQ(misc->backColdColor[1], 0.0f);
    EXPECT_EQ(misc->titleColdColor[0], 1.0f); // a null colour is ignored
    // An unknown border style clears both borders; the explicit border after it is kept.
    EXPECT_EQ(misc->borderCold, &border);
    EXPECT_EQ(misc->borderHot, nullptr);
    EXPECT_EQ(misc->GetIntAttr(ViewTag::Id, 0), 9);
    // The fallback is true, so false can only come from the view itself.
    EXPECT_FALSE(misc->GetBoolAttr(ViewTag::Shown, true));
    // The pointer leads to the view's own copy, not to the array passed with the tag.
    EXPECT_EQ(misc->GetPtrAttr(ViewTag::BackColdColor, nullptr), misc->backColdColor);
    for (View* v : {limits, fixedThenMin, margins, pairs, misc})
        delete v;
}

// The four arguments are both input and output. A -1 asks the view to choose, while another
// negative position such as -5 is kept.
TEST_F(ViewTest, FitBoundsTakesPreferredSizesAndLetsTheMaximumWin) {
    View* fresh = NewView(0);
    int32_t x = -1, y = -1, w = -1, h = -1;
    fresh->FitBounds(x, y, w, h);
    EXPECT_EQ((std::vector<int32_t>{x, y, w, h}), (std::vector<int32_t>{0, 0, 10, 10}));
    View* tight = NewView(ViewTag::MinWidth, 20, ViewTag::MaxWidth, 10, 0);
    tight->SetPosition(7, 9);
    x = -1, y = -5, w = 5, h = -1;
    // Width 5 is raised to the minimum 20 and then cut to the maximum 10; x takes the view's own
    // 7.
    tight->FitBounds(x, y, w, h);
    EXPECT_EQ((std::vector<int32_t>{x, y, w, h}), (std::vector<int32_t>{7, -5, 10, 10}));
    delete fresh;
    delete tight;
}

TEST_F(ViewTest, HitTesting) {
    View* parent = Make(0, 0, 100, 100);
    View* a = Make(10, 10, 40, 40);
    View* b = Make(30, 30, 40, 40);
    View* hidden = Make(80, 80, 10, 10);
    hidden->SetShown(false);
    // Later children lie on top, so b covers a where they overlap.
    for (View* child : {a, b, hidden})
        parent->AddChild(child);
    // A view covers its left and top edges but not its right and bottom ones: a spans 10 to 49, so
    // 50 already belongs to the parent.
    struct Case {
        const char* what;
        int32_t px, py;
        View* expected;
    } cases[] = {
        {"left and top edges hit", 10, 10, a},         {"right edge misses", 50, 20, parent},
        {"bottom edge misses", 20, 50, parent},        {"the later of two overlapping children", 40, 40, b},
        {"a hidden child is skipped", 85, 85, parent}, {"outside everything", 100, 5, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parent->FindViewAt(c.px, c.py), c.expected) << c.what;
    // The front is the end of the child list, which is also where hit testing finds its winner.
    a->BringToFront();
    EXPECT_EQ(parent->FindViewAt(40, 40), a);
    EXPECT_EQ(parent->children.back(), a);
    a->SendToBack();
    EXPECT_EQ(parent->children.front(), a);
    EXPECT_TRUE(parent->HasChildAt(40, 40));
    EXPECT_FALSE(parent->HasChildAt(85, 85));
    EXPECT_TRUE(parent->Contains(b));
    EXPECT_FALSE(a->Contains(parent));
    // Moving the parent moves the subtree.
    parent->MoveTo(5, 6);
    // Positions are not relative to the parent, so the move by (5, 6) is added to b's own (30,
    // 30).
    EXPECT_EQ((std::vector<int32_t>{b->x, b->y}), (std::vector<int32_t>{35, 36}));
    delete parent;
}

TEST_F(ViewTest, DrawFillsInsideMarginsAndBorderFill) {
    Border border;
    border.SetFill(1, 2, 3, 4);
    View* v = NewView(ViewTag::Fill, 1, ViewTag::Margins, 5, ViewTag::BorderCold, &border, 0);
    v->SetBounds(10, 20, 100, 50);
    ops.clear();
    v->Draw();
    std::vector<Fill> fills = TakeFills();
    ASSERT_EQ(fills.size(), 1u);
    const Fill& f = fills[0];
    // Margins of 5 shrink the bounds to (15, 25, 105, 65); the border's fill then takes 1, 2, 3
    // and 4 from left, top, right and bottom.
    EXPECT_EQ((std::vector<float>{f.x0, f.y0, f.x1, f.y1}), (std::vector<float>{16, 27, 102, 61}));
    // 0.5 x 255 = 127.5 and 0.25 x 255 = 63.75 truncate; 0.8 x 255 = 204.
    EXPECT_EQ((std::vector<int>{f.r, f.g, f.b, f.a}), (std::vector<int>{127, 63, 255, 204}));
    delete v;
}

TEST_F(ViewTest, OnlyTheOutermostDisabledViewDrawsAVeil) {
    View* outer = Make(0, 0, 60, 40);
    View* inner = Make(10, 10, 20, 20);
    outer->AddChild(inner);
    inner->disabled = true;
    ops.clear();
    outer->Draw();
    std::vector<Fill> fills = TakeFills();
    // Neither view has the Fill tag, so the one fill recorded is the veil over the inner view.
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ((std::vector<float>{fills[0].x0, fills[0].y0, fills[0].x1, fills[0].y1}),
              (std::vector<float>{10, 10, 30, 30}));
    // Alpha 0.8 x 0.75 = 0.6, so 153.
    EXPECT_EQ(fills[0].a, 153);
    outer->disabled = true;
    outer->Draw();
    fills = TakeFills();
    // The inner view is still disabled but adds no veil of its own, otherwise its area would be
    // darkened twice.
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ((std::vector<float>{fills[0].x0, fills[0].y0, fills[0].x1, fills[0].y1}),
              (std::vector<float>{0, 0, 60, 40}));
    EXPECT_FALSE(inner->IsHot());
    delete outer;
}

// Policy 1 refuses focus, -1 accepts it and 0 follows the parent; with 0 on both views focus is
// taken.
TEST_F(ViewTest, FocusOnClickFollowsThePolicies) {
    orvel_Tool* tool = new orvel_Tool();
    tool->IncRef();
    struct Case {
        int32_t parentPolicy, policy;
        bool takesFocus;
    } cases[] = {{0, 0, true}, {1, 0, false}, {1, -1, true}, {-1, 1, false}, {-1, 0, true}};
    for (const Case& c : cases) {
        View* parent = NewView(ViewTag::FocusPolicy, c.parentPolicy, 0);
        View* child = NewView(ViewTag::FocusPolicy, c.policy, 0);
        parent->AddChild(child);
        tool->AddView(parent, true, 0, 0, 50, 50);
        // The press counts as handled even when the policy refuses focus.
        EXPECT_TRUE(child->LeftButtonDown(0));
        EXPECT_EQ(tool->GetFocusView() == child, c.takesFocus) << c.parentPolicy << " " << c.policy;
        tool->RemoveView(parent);
        // Removing the view drops its focus too, so no round starts with focus left from the one
        // before.
        EXPECT_EQ(tool->GetFocusView(), nullptr);
    }
    tool->DecRef();
}

TEST_F(ViewTest, CloseGivesUpFocusAndCapture) {
    std::string log;
    orvel_Tool* tool = new orvel_Tool();
    tool->IncRef();
    auto* parent = new ViewProbe(&log, "p");
    auto* child = new ViewProbe(&log, "c");
    parent->AddChild(child);
    tool->AddView(parent, true, 0, 0, 50, 50);
    ASSERT_TRUE(tool->SetFocus(child));
    ASSERT_TRUE(tool->SetCapture(child));
    // Drops the calls for gaining focus and capture.
    log.clear();
    parent->Close();
    EXPECT_EQ(tool->GetFocusView(), nullptr);
    EXPECT_EQ(tool->GetCaptureView(), nullptr);
    // The probe logs before it calls View::Close, so the parent comes first. The child is closed
    // next and then loses capture before focus.
    EXPECT_EQ(log, "p.Close c.Close c.CaptureLost c.FocusLost ");
    EXPECT_FALSE(child->IsOpen());
    log.clear();
    tool->DecRef();
    // The last reference to the tool takes the views with it. A derived destructor runs before its
    // base, so the parent logs before its child is released.
    EXPECT_EQ(log, "p.Deleted c.Deleted ");
}

TEST_F(ViewTest, ChildrenThatOutliveTheirParentForgetIt) {
    orvel_Tool* tool = new orvel_Tool();
    tool->IncRef();
    View* parent = NewView(0);
    View* kept = NewView(0);
    View* grandchild = NewView(0);
    kept->AddChild(grandchild);
    parent->AddChild(kept);
    // Sets the window directly, without AddView, so the test still owns the parent and may delete
    // it.
    parent->SetWindow(tool);
    EXPECT_EQ(grandchild->window, tool);
    // This extra reference keeps the view alive when its parent lets go.
    kept->IncRef();
    delete parent;
    EXPECT_EQ(kept->parent, nullptr);
    EXPECT_EQ(kept->window, nullptr);
    // The window is cleared down the whole kept subtree, while the link between kept and
    // grandchild stays.
    EXPECT_EQ(grandchild->window, nullptr);
    EXPECT_EQ(grandchild->parent, kept);
    EXPECT_EQ(kept->refCount, 1);
    kept->DecRef();
    tool->DecRef();
}

TEST_F(ViewTest, TreeOperations) {
    View* root = NewView(ViewTag::Id, 1, 0);
    View* a = NewView(ViewTag::Id, 2, 0);
    // A null child is skipped, so the list holds a alone.
    View* b = NewView(ViewTag::Id, 3, ViewTag::Child, a, ViewTag::Child, nullptr, 0);
    root->AddChild(b);
    EXPECT_EQ(b->children, std::vector<View*>{a});
    // A view that has a parent is refused elsewhere.
    root->AddChild(a);
    EXPECT_EQ(a->parent, b);
    EXPECT_EQ(root->FindViewById(2), a);
    EXPECT_EQ(root->FindViewById(4), nullptr);
    EXPECT_EQ(a->GetTopLevel(), root); // no window, so no root view to stop below
    root->RemoveChild(a);              // not a child of root: nothing
    EXPECT_EQ(a->parent, b);
    // Without this reference, RemoveChild would drop the last one and the checks below would read
    // a freed view.
    a->IncRef();
    b->RemoveChild(a);
    EXPECT_EQ(a->parent, nullptr);
    EXPECT_EQ(a->refCount, 1);
    a->DecRef();
    delete root;
}
