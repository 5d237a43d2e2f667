// The thumbnail view with a fake media item: the card's scale and place, and scrubbing across the
// strip at the card's top.
#include "orvel/ThumbView.h"
#include "orvel/tests/PointerTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace orvel;

namespace {

struct FakeItem : ThumbViewItem {
    int32_t GetLength() override { return length; }
    void SetFrame(int32_t f, bool wrap) override {
        EXPECT_FALSE(wrap);
        frame = std::clamp(f, 0, length - 1);
    }
    void Render(NativeHandle, void* output, uint32_t flags) override {
        EXPECT_EQ(output, nullptr);
        renders.push_back(flags);
    }
    void StampTime() override { ++stamps; }
    void DrawCard(float opacity, bool flag, int32_t mode) override {
        cards.push_back({double(positionX), double(positionY), scale, opacity, double(flag), double(mode)});
    }
    int32_t length = 100;
    int32_t frame = -1;
    int stamps = 0;
    std::vector<uint32_t> renders;
    std::vector<std::vector<double>> cards;
};

class ThumbViewTest : public PointerToolFixture {
protected:
    ThumbView* MakeView(int32_t w, int32_t h) {
        Hook hook = RecordingHook(&calls);
        ThumbView* view = NewThumbView(ThumbViewTag::Item, &item, ThumbViewTag::FrameHook, &hook, 0);
        tool->AddView(view, true, 0, 0, w, h);
        return view;
    }
    std::vector<double> Frames() {
        std::vector<double> out;
        for (const HookCall& call : calls)
            out.push_back(call.values.at(0));
        calls.clear();
        return out;
    }

    FakeItem item;
};

} // namespace

TEST_F(ThumbViewTest, TheCardFitsTheViewAtTheSmallerScale) {
    struct Case {
        int32_t w, h;
        std::vector<double> card; // centre x, y, scale, opacity, flag, mode
    } cases[] = {
        {384, 144, {192, 72, 1, 1, 0, 1}}, // height-bound
        {192, 288, {96, 144, 1, 1, 0, 1}}, // width-bound
        {96, 144, {48, 72, 0.5, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        ThumbView* view = MakeView(c.w, c.h);
        item.cards.clear();
        view->DrawSelf();
        EXPECT_EQ(item.cards, std::vector<std::vector<double>>{c.card});
        tool->RemoveView(view);
    }
    EXPECT_EQ(item.renders, (std::vector<uint32_t>{2, 2, 2}));
    ThumbView* view = MakeView(192, 144);
    EXPECT_EQ(view->GetPtrAttr(ThumbViewTag::Item, nullptr), &item);
    view->SetTags(ThumbViewTag::Item, nullptr, 0);
    item.cards.clear();
    view->DrawSelf(); // no item: no card
    EXPECT_TRUE(item.cards.empty());
    EXPECT_EQ(
        (std::vector<int32_t>{view->minWidth, view->minHeight, view->preferredWidth, view->preferredHeight}),
        (std::vector<int32_t>{8, 8, 192, 144}));
}

TEST_F(ThumbViewTest, ScrubbingFollowsThePointerAcrossTheCard) {
    ThumbView* view = MakeView(192, 144);
    view->DrawSelf();      // places the card at 0, 0 .. 192, 144
    tool->PointAt(10, 60); // below the strip: no scrub
    view->LeftButtonDown(0);
    view->MouseMove(0);
    EXPECT_FALSE(view->dragging);
    EXPECT_EQ(tool->GetFocusView(), view);
    tool->PointAt(0, 26); // the strip's lowest row
    view->LeftButtonDown(0);
    EXPECT_EQ(tool->GetCaptureView(), view);
    for (int32_t x : {0, 96, 191, 300, -10}) {
        tool->PointAt(x, 100); // only x counts while scrubbing
        view->MouseMove(0);
    }
    // The frame as computed goes to the hook; the item clamps it.
    EXPECT_EQ(Frames(), (std::vector<double>{0, 50, 99, 156, -5}));
    EXPECT_EQ(item.frame, 0);
    EXPECT_EQ(item.stamps, 5);
    EXPECT_EQ(item.scrubbed, 1);
    view->LeftButtonUp(0);
    EXPECT_EQ(tool->GetCaptureView(), nullptr);
    view->MouseMove(0);
    EXPECT_TRUE(Frames().empty());

    // A lost capture ends the scrub too: later moves without the button scrub nothing.
    tool->PointAt(50, 10);
    view->LeftButtonDown(0);
    tool->ReleaseCapture(view);
    view->MouseMove(0);
    EXPECT_TRUE(Frames().empty());

    // Frames set through tags move the item without calling the hook; an item without frames
    // cannot be scrubbed.
    item.scrubbed = 0;
    view->SetTags(ThumbViewTag::Frame, 7, 0);
    EXPECT_EQ((std::vector<int32_t>{item.frame, item.scrubbed, item.stamps}),
              (std::vector<int32_t>{7, 1, 6}));
    item.length = 0;
    view->LeftButtonDown(0);
    EXPECT_FALSE(view->dragging);
    EXPECT_TRUE(Frames().empty());
}
