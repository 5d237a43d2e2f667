// The list popup over a pane of a real (hidden) window: rows, scrolling by the wheel, the end and
// the slider drag, the row function's choice, the items, the drag ids, and the frames drawn on the
// device.
#include "orvel/DragValue.h"
#include "orvel/ListPopup.h"
#include "orvel/tests/ListFixture.h"

#include <array>
#include <cstdlib>
#include <vector>

using namespace orvel;
using list_test::ListFixture;

namespace {

struct RowCall {
    int32_t index;
    bool hot;
    int32_t top;
    bool operator==(const RowCall&) const = default;
};
std::vector<RowCall> g_Rows;
int32_t g_Choose = -1;

bool RecordRow(brelView*, int32_t index, bool hot, const RectI& row, void*, int32_t) {
    g_Rows.push_back({index, hot, row.top});
    return index == g_Choose;
}

std::vector<int32_t> Indexes() {
    std::vector<int32_t> out;
    for (const RowCall& call : g_Rows)
        out.push_back(call.index);
    return out;
}

class ListPopupTest : public ListFixture {
protected:
    void SetUp() override {
        ListFixture::SetUp();
        SetHoverWindow(&window);
        g_Rows.clear();
        g_Choose = -1;
        popup.rowFunc = &RecordRow;
    }
    void TearDown() override {
        DragValue::End();
        SetHoverWindow(nullptr);
        ListFixture::TearDown();
    }
    void Fill(int count) {
        for (int i = 0; i < count; ++i)
            popup.AddItem(reinterpret_cast<void*>(uintptr_t(i + 1)));
    }
    // One input pass over the list at (50, 20) to (250, 20 + height).
    bool Run(int32_t height = 280, int32_t pass = 0) {
        g_Rows.clear();
        chosen = false;
        return popup.Run(&pane, {50, 20}, {250, 20 + height}, chosen, pass);
    }

    ListPopup popup;
    bool chosen = false;
};

} // namespace

TEST_F(ListPopupTest, RowsFitTheRectangle) {
    Fill(5);
    PointAt(100, 20 + 28 + 3);
    // Lower than one row: nothing at all.
    EXPECT_FALSE(Run(27));
    EXPECT_TRUE(g_Rows.empty());
    // Few items: every row, no slider, and no scrolling whatever the wheel does.
    Slots()[INPUT_WHEEL].amount = -3;
    EXPECT_FALSE(Run(280));
    EXPECT_EQ(popup.visibleRows, 10);
    EXPECT_EQ(popup.maxScroll, 0);
    EXPECT_EQ(popup.scroll, 0);
    EXPECT_EQ(popup.freeTrack, 1.0f);
    EXPECT_EQ(g_Rows, (std::vector<RowCall>{
                          {0, false, 20}, {1, true, 48}, {2, false, 76}, {3, false, 104}, {4, false, 132}}));
    EXPECT_FALSE(chosen);
    // The row function's choice in the input pass ends the walk.
    g_Choose = 2;
    EXPECT_TRUE(Run(280, 0));
    EXPECT_TRUE(chosen);
    EXPECT_EQ(Indexes(), (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(ListPopupTest, ScrollingToTheEndShowsTheLastRows) {
    Fill(25);
    popup.ScrollToEnd();
    PointAt(400, 400);
    Run();
    EXPECT_EQ(popup.maxScroll, 420);
    EXPECT_EQ(popup.scroll, 419);
    ASSERT_EQ(g_Rows.size(), 10u);
    EXPECT_EQ(g_Rows.front(), (RowCall{15, false, 21}));
    EXPECT_EQ(g_Rows.back().index, 24);
}

TEST_F(ListPopupTest, OneWheelStepScrollsOneRow) {
    Fill(25);
    popup.scroll = 56;
    PointAt(100, 100);
    struct Step {
        int16_t steps;
        int32_t scroll;
    } steps[] = {{1, 28}, {-2, 84}, {5, 0}, {-100, 419}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.steps);
        Slots()[INPUT_WHEEL].amount = s.steps;
        Run();
        EXPECT_EQ(popup.scroll, s.scroll);
        EXPECT_EQ(Slots()[INPUT_WHEEL].amount, 0);
    }
    // Outside the list the wheel stays where it is.
    PointAt(300, 100);
    Slots()[INPUT_WHEEL].amount = 1;
    Run();
    EXPECT_EQ(popup.scroll, 419);
    EXPECT_EQ(Slots()[INPUT_WHEEL].amount, 1);
}

TEST_F(ListPopupTest, DraggingTheThumbByTheFreeTrackScrollsByTheMaximum) {
    Fill(25);
    PointAt(45, 30); // on the slider, over the thumb at the top
    Slots()[INPUT_LEFT].amount = 10;
    Slots()[INPUT_LEFT].down = 1;
    EXPECT_TRUE(Run());
    EXPECT_EQ(DragValue::ActiveId(), popup.dragId);
    EXPECT_EQ(popup.freeTrack, 168.0f); // 280 less the thumb of 10 / 25 of it
    PointAt(45, 30 + 84);
    EXPECT_TRUE(Run());
    EXPECT_EQ(popup.scroll, 210);
    // The whole free track is the maximum; past it the clamp takes the maximum less one.
    PointAt(45, 30 + 168);
    EXPECT_TRUE(Run());
    EXPECT_EQ(popup.scroll, 420);
    PointAt(45, 30 + 200);
    EXPECT_TRUE(Run());
    EXPECT_EQ(popup.scroll, 419);
    Slots()[INPUT_LEFT].down = 0;
    EXPECT_FALSE(Run());
    EXPECT_EQ(DragValue::ActiveId(), 0);
    EXPECT_EQ(popup.scroll, 419);
}

TEST_F(ListPopupTest, ItemsDragIdsAndClearing) {
    Fill(3);
    EXPECT_EQ(popup.GetItem(2), reinterpret_cast<void*>(3));
    EXPECT_EQ(popup.GetItem(3), nullptr);
    EXPECT_EQ(popup.GetItem(-1), nullptr);
    static std::vector<uintptr_t> freed;
    freed.clear();
    popup.freeFunc = [](void* item) { freed.push_back(reinterpret_cast<uintptr_t>(item)); };
    popup.Clear();
    EXPECT_EQ(freed, (std::vector<uintptr_t>{1, 2, 3}));
    EXPECT_EQ(popup.Count(), 0);
    ListPopup a, b;
    EXPECT_GE(popup.dragId, 5000);
    EXPECT_EQ(b.dragId, a.dragId + 1);
    EXPECT_GT(a.dragId, popup.dragId);
}
