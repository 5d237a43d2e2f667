// Groups, grids, z-groups and gaps: placement, size hints and the grid's and group's origins.
#include "orvel/Border.h"
#include "orvel/Gap.h"
#include "orvel/GlobalView.h"
#include "orvel/GridView.h"
#include "orvel/GroupView.h"
#include "orvel/ZGroup.h"

#include <gtest/gtest.h>

#include <vector>

using namespace orvel;

namespace {

// Packing the four bounds into one vector lets a single EXPECT_EQ compare them, and a mismatch
// prints both whole rectangles.
std::vector<int32_t> Rect(const View* v) {
    return {v->x, v->y, v->width, v->height};
}

// A child with minimum 10 and weight 1.
View* Child() {
    return NewGap(ViewTag::MinWidth, 10, ViewTag::MinHeight, 10, 0);
}

} // namespace

TEST(ContainersTest, ARowSharesItsWidthAndGivesTheFullHeight) {
    HGroup* row = NewHGroup(GroupTag::Spacing, 6, 0);
    View* children[3] = {Child(), Child(), Child()};
    for (View* c : children)
        row->AddChild(c);
    row->SetBounds(10, 20, 300, 50);
    // Equal weights split what the two gaps leave: (300 - 2 * 6) / 3 = 96 each. A child starts one
    // width and one gap after the one before, and its coordinates include the row's own origin.
    EXPECT_EQ(Rect(children[0]), (std::vector<int32_t>{10, 20, 96, 50}));
    EXPECT_EQ(Rect(children[1]), (std::vector<int32_t>{112, 20, 96, 50}));
    EXPECT_EQ(Rect(children[2]), (std::vector<int32_t>{214, 20, 96, 50}));

    // A hidden child takes no space and keeps its bounds.
    children[1]->SetShown(false);
    // One gap remains between the two shown children: (306 - 6) / 2 = 150, with the second at 156.
    // The row's origin moves by (-10, -20), and the hidden child shifts by just that, from (112,
    // 20) to (102, 0).
    row->SetBounds(0, 0, 306, 40);
    EXPECT_EQ(Rect(children[0]), (std::vector<int32_t>{0, 0, 150, 40}));
    EXPECT_EQ(Rect(children[1]), (std::vector<int32_t>{102, 0, 96, 50})); // moved along only
    EXPECT_EQ(Rect(children[2]), (std::vector<int32_t>{156, 0, 150, 40}));

    // The same as a column.
    row->SetOrientation(1);
    EXPECT_EQ(row->GetOrientation(), 1);
    children[1]->SetShown(true);
    // With all three children back, the height is now shared: (300 - 12) / 3 = 96, so the last
    // child starts at 2 * (96 + 6) = 204.
    row->SetBounds(0, 0, 40, 300);
    EXPECT_EQ(Rect(children[2]), (std::vector<int32_t>{0, 204, 40, 96}));
    delete row;
}

TEST(ContainersTest, GroupsAddTheirMarginsToTheOriginAndGridsDoNot) {
    Border border;
    // Left, top, right and bottom all differ, so a mixed-up side shows in the expected numbers.
    border.SetMargin(1, 2, 3, 4);
    border.SetFill(1, 1, 1, 1);
    border.SetPadding(5, 5, 5, 5);
    GroupView* group = NewVGroup(ViewTag::Margins, 3, ViewTag::BorderHot, &border, 0);
    GridView* grid = NewGridView(ViewTag::Margins, 3, ViewTag::BorderHot, &border, 0);
    View* inGroup = Child();
    View* inGrid = Child();
    group->AddChild(inGroup);
    grid->AddChild(inGrid);
    // Insets: left 3 + 5 + 1 + 1 = 10, top 3 + 5 + 2 + 1 = 11, right 12, bottom 13.
    group->SetBounds(100, 200, 100, 100);
    grid->SetBounds(100, 200, 100, 100);
    // Both sizes lose the full insets, padding included: 100 - 10 - 12 = 78 and 100 - 11 - 13 =
    // 76. The origin counts the border's margin and fill, plus the view margin of 3 for the group
    // only; the padding of 5 shifts neither child.
    EXPECT_EQ(Rect(inGroup), (std::vector<int32_t>{100 + 3 + 1 + 1, 200 + 3 + 2 + 1, 78, 76}));
    EXPECT_EQ(Rect(inGrid), (std::vector<int32_t>{100 + 1 + 1, 200 + 2 + 1, 78, 76}));
    delete group;
    delete grid;
}

TEST(ContainersTest, GroupSizeHints) {
    auto preferred = [](int32_t w, int32_t h) {
        return NewGap(ViewTag::PreferredWidth, w, ViewTag::PreferredHeight, h, ViewTag::MinWidth, 5,
                      ViewTag::MaxHeight, 500, 0);
    };
    struct Case {
        const char* what;
        GroupView* group;
        std::vector<int32_t> expected; // min w, min h, max w, max h, preferred w, preferred h
    };
    GroupView* column = NewVGroup(GroupTag::Spacing, 2, 0);
    GroupView* row = NewHGroup(GroupTag::Spacing, 2, 0);
    for (int32_t size : {40, 60, 80}) {
        column->AddChild(preferred(size, size));
        row->AddChild(preferred(size, size));
    }
    // Along a group's direction the hints add up, with two gaps of 2: the column's minimum height
    // is 3 * 1 + 4 = 7, its maximum 3 * 500 + 4 = 1504 and its preferred height 180 + 4 = 184.
    // Across it the preferred size is the mean, 180 / 3 = 60. The row's maximum width would add up
    // to 3000004 and is held at 1000000. An empty group has a maximum of 0 along its direction.
    Case cases[] = {
        {"column: mean preferred width", column, {5, 7, 1000000, 1504, 60, 184}},
        {"row: mean preferred height", row, {19, 1, 1000000, 500, 184, 60}},
        {"empty row", NewHGroup(0), {1, 1, 0, 1000000, 10, 10}},
        {"empty column", NewVGroup(0), {1, 1, 1000000, 0, 10, 10}},
    };
    for (const Case& c : cases) {
        SizeHints h;
        c.group->GetSizeHints(h);
        EXPECT_EQ((std::vector<int32_t>{h.minWidth, h.minHeight, h.maxWidth, h.maxHeight, h.preferredWidth,
                                        h.preferredHeight}),
                  c.expected)
            << c.what;
        delete c.group;
    }
}

TEST(ContainersTest, GridsPlaceRowByRow) {
    GridView* grid = NewGridView(GridTag::Rows, 2, GridTag::Columns, 2, GridTag::ColumnSpacing, 4,
                                 GridTag::RowSpacing, 2, 0);
    std::vector<View*> cells;
    for (int i = 0; i < 5; ++i) {
        cells.push_back(Child());
        grid->AddChild(cells.back());
    }
    cells[3]->SetShown(false); // placed all the same
    // These bounds match no cell of the grid, so a fifth child left alone can be told from a
    // placed one.
    cells[4]->SetBounds(1, 2, 3, 4);
    // Cells are (104 - 4) / 2 = 50 wide and (52 - 2) / 2 = 25 high. The hidden child keeps its
    // cell, where a row or column would close the space.
    grid->SetBounds(0, 0, 104, 52);
    EXPECT_EQ(Rect(cells[0]), (std::vector<int32_t>{0, 0, 50, 25}));
    EXPECT_EQ(Rect(cells[1]), (std::vector<int32_t>{54, 0, 50, 25}));
    EXPECT_EQ(Rect(cells[2]), (std::vector<int32_t>{0, 27, 50, 25}));
    EXPECT_EQ(Rect(cells[3]), (std::vector<int32_t>{54, 27, 50, 25}));
    EXPECT_EQ(Rect(cells[4]), (std::vector<int32_t>{1, 2, 3, 4})); // no cell left for it
    SizeHints h;
    grid->GetSizeHints(h);
    // The minimums are two cells of 10 plus one gap: 20 + 4 wide and 20 + 2 high.
    EXPECT_EQ((std::vector<int32_t>{h.minWidth, h.minHeight, h.preferredWidth, h.preferredHeight}),
              (std::vector<int32_t>{24, 22, 22, 21}));

    // Rows and columns below 1 count as 1.
    GridView* degenerate = NewGridView(GridTag::Rows, 0, GridTag::Columns, -3, 0);
    View* only = Child();
    degenerate->AddChild(only);
    degenerate->SetBounds(5, 5, 30, 20);
    EXPECT_EQ(Rect(only), (std::vector<int32_t>{5, 5, 30, 20}));
    delete grid;
    delete degenerate;
}

TEST(ContainersTest, AZGroupShowsTheSelectedChildOnly) {
    auto* z = NewObject<ZGroup>(0);
    View* a = Child();
    View* b = Child();
    z->AddChild(a);
    z->AddChild(b);
    // Adding a child hides it, so nothing shows until Select names one.
    EXPECT_FALSE(a->shown);
    EXPECT_FALSE(b->shown);
    z->SetBounds(10, 10, 40, 30);
    z->Select(a);
    EXPECT_TRUE(a->shown);
    EXPECT_EQ(Rect(a), (std::vector<int32_t>{10, 10, 40, 30}));
    z->Open();
    EXPECT_TRUE(a->IsVisible());
    EXPECT_FALSE(b->IsVisible());
    // The selected child follows new bounds of the group without another Select.
    z->SetBounds(0, 0, 50, 50);
    EXPECT_EQ(Rect(a), (std::vector<int32_t>{0, 0, 50, 50}));
    z->Select(nullptr);
    EXPECT_FALSE(a->shown);
    EXPECT_FALSE(b->shown);
    EXPECT_EQ(z->selected, nullptr);
    SizeHints h;
    z->GetSizeHints(h);
    EXPECT_EQ(h.preferredWidth, 10); // its own, not the children's

    // A removed selected child is forgotten, so a later Select does not touch it.
    z->Select(b);
    // The extra reference keeps b alive through RemoveChild, so the test decides when it dies:
    // before the next Select, which would otherwise have to hide b.
    b->IncRef();
    z->RemoveChild(b);
    EXPECT_EQ(z->selected, nullptr);
    b->DecRef(); // gone
    z->Select(a);
    EXPECT_TRUE(a->shown);
    delete z;
}

TEST(ContainersTest, TheRootViewStopsJogAndShuttleButNotKeys) {
    GlobalView* root = NewGlobalView();
    EXPECT_TRUE(root->reservedA);
    // True means the event was taken and stops here; the keys below answer false and stay
    // unhandled.
    EXPECT_TRUE(root->JogStep(1, 0));
    EXPECT_TRUE(root->ShuttleMove(3, 0));
    EXPECT_FALSE(root->KeyDown(65, 0));
    EXPECT_FALSE(root->KeyUp(65, 0));
    delete root;
}
