// The media item: card geometry and scrubbing with a window whose left button the test holds,
// frame clamping and wrapping, the creation stamp, and the loader settings of a dropped item.
#include "media/items/tests/MediaItemsTestSupport.h"

#include "engine/WinView.h"
#include "media/metadata/MetaData.h"
#include "orvel/DragValue.h"
#include "orvel/ThumbView.h"
#include "orvel/base/TagList.h"
#include "platform/InputState.h"
#include "platform/Window.h"
#include "settings/base/StereoModes.h"

#include <cstdlib>
#include <ctime>

namespace {

// An item of a given length without media: its stored range.
Thumb_Render* ItemOfLength(int32_t length) {
    // Without media the length comes from defaultEnd: 10 makes GetLength answer 10 and leaves
    // frames 0 to 9. The caller gets the item's one reference and must give it back.
    auto* item = new Thumb_Render(nullptr, nullptr);
    item->defaultEnd = length;
    return item;
}

// Takes over the creator's reference without an IncRef, because a new item already counts 1, and
// gives it back when the test leaves its scope, also through a failed ASSERT. A copy would give
// the same reference back twice, so don't pass it by value.
struct ItemRef {
    explicit ItemRef(Thumb_Item* made) : item(made) {}
    ~ItemRef() {
        if (item) item->DecRef();
    }
    Thumb_Item* item;
};

TEST(ThumbItemGeometry, CardRectangleHitsAndScrubStrip) {
    Thumb_Item item;
    item.positionX = 100;
    item.positionY = 100;
    item.scale = 0.5f;
    // The position is the card's centre. The unscaled card is 192 x 144, so scale 0.5 makes it 96
    // x 72: left is 100 - 48 = 52 and bottom is 100 + 36 = 136.
    const RectI card = item.GetRect();
    EXPECT_EQ(card.left, 52);
    EXPECT_EQ(card.top, 64);
    EXPECT_EQ(card.right, 148);
    EXPECT_EQ(card.bottom, 136);

    // Touching edges count as meeting on all four sides: a rectangle starting at X = 148, the
    // card's right, meets it, and so does one ending at 42 + 10 = 52, its left. One pixel further
    // out it no longer does.
    struct RectCase {
        int32_t x, y, width, height;
        bool meets;
    } const rects[] = {
        {148, 100, 10, 10, true}, {149, 100, 10, 10, false}, {42, 100, 10, 10, true},
        {41, 100, 10, 10, false}, {100, 136, 5, 5, true},    {100, 137, 5, 5, false},
        {100, 54, 5, 10, true},   {100, 53, 5, 10, false},   {0, 0, 1000, 1000, true},
    };
    for (const RectCase& c : rects)
        EXPECT_EQ(item.IntersectsRect(c.x, c.y, c.width, c.height), c.meets)
            << c.x << ", " << c.y << ", " << c.width << ", " << c.height;

    // Unlike the rectangle test, points treat right and bottom as exclusive: 147, 135 is the last
    // point inside. At this scale the strip covers the top 14 rows, Y = 64 to 77, and a point must
    // be within the card to hit it.
    struct PointCase {
        int32_t x, y;
        bool inside, strip;
    } const points[] = {
        {52, 64, true, true},    {147, 135, true, false}, {148, 100, false, false}, {100, 136, false, false},
        {51, 100, false, false}, {100, 77, true, true},   {100, 78, true, false},   {100, 63, false, false},
    };
    for (const PointCase& c : points) {
        EXPECT_EQ(item.ContainsPoint({c.x, c.y}), c.inside) << c.x << ", " << c.y;
        EXPECT_EQ(item.HitsScrubStrip(c.x, c.y), c.strip) << c.x << ", " << c.y;
    }
}

TEST(ThumbItemFrames, SetFrameClampsOrWrapsOnce) {
    ItemRef held(ItemOfLength(10));
    auto* item = static_cast<Thumb_Render*>(held.item);
    // Wrapping adds or subtracts the length a single time and is no modulo: 25 becomes 15 and -11
    // becomes -1, both still outside 0 to 9. Without wrapping the frame is clamped, so 12 gives 9
    // and -3 gives 0.
    struct Case {
        int64_t frame;
        bool wrap;
        int32_t expected;
    } const cases[] = {{12, true, 2},  {-1, true, 9}, {25, true, 15}, {12, false, 9},
                       {-3, false, 0}, {4, false, 4}, {10, true, 0},  {-11, true, -1}};
    for (const Case& c : cases) {
        item->SetFrame(c.frame, c.wrap);
        EXPECT_EQ(item->currentFrame, c.expected) << c.frame << (c.wrap ? " wrap" : "");
    }
    // Next and previous step from the current frame.
    item->SetFrame(int64_t(9), false);
    // The step to 10 wraps to 0; the step back to -1 is then clamped to 0, as wrapping is off.
    item->NextFrame(true);
    EXPECT_EQ(item->currentFrame, 0);
    item->PrevFrame(false);
    EXPECT_EQ(item->currentFrame, 0);
    // An empty item gets frame 0.
    ItemRef empty(ItemOfLength(0));
    // With length 0 the last frame would be -1, so this guards against a clamp that lets a
    // negative frame through.
    static_cast<Thumb_Render*>(empty.item)->SetFrame(int64_t(5), false);
    EXPECT_EQ(empty.item->currentFrame, 0);
}

TEST(ThumbItemFrames, OnlyAChangedFrameDropsTheImages) {
    ItemRef held(ItemOfLength(10));
    Thumb_Item* item = held.item;
    auto* record = new MetaData();
    record->IncRef();
    // A plain assignment counts nothing, so the item's reference is taken by hand below. The test
    // keeps its own, which lets it read the count after the item has let go.
    item->metaData = record;
    record->IncRef(); // the item's
    // The item already stands on frame 0, so this call changes nothing and the record must stay.
    item->SetFrame(int64_t(0), false);
    EXPECT_EQ(item->metaData, record);
    item->SetFrame(int64_t(3), false);
    EXPECT_EQ(item->metaData, nullptr);
    EXPECT_EQ(record->refCount.load(), 1);
    record->DecRef();
}

TEST(ThumbItemFrames, TheThumbViewMovesARealItemThroughItsBase) {
    ItemRef held(ItemOfLength(10));
    orvel::ThumbView* view = orvel::NewThumbView();
    view->IncRef();
    orvel::ThumbViewItem* base = held.item;
    // The tag list ends with 0. Frame 14 arrives as 9, which shows that the view clamps: wrapping
    // would have given 4.
    view->SetTags(orvel::ThumbViewTag::Item, base, orvel::ThumbViewTag::Frame, 14, 0);
    EXPECT_EQ(held.item->currentFrame, 9);
    EXPECT_EQ(base->GetLength(), 10);
    EXPECT_NE(held.item->touchTime.year, 0);
    EXPECT_EQ(base->scrubbed, 1);
    view->DecRef();
}

TEST(ThumbItemRender, ReleaseRenderFreesOnlyASettledRenderUnlessForced) {
    // Counts the calls instead of freeing, so the test sees when ReleaseRender passes the request
    // on.
    struct Counting : Thumb_Item {
        void FreeRender() override { ++frees; }
        int frees = 0;
    };
    auto* item = new Counting();
    EXPECT_EQ(item->refCount.load(), 1); // the creator's reference
    // A new item starts in state 1, which ReleaseRender leaves alone unless forced; state 2 below
    // counts as settled and is freed without force.
    EXPECT_EQ(item->renderState, 1);
    item->ReleaseRender(false);
    EXPECT_EQ(item->frees, 0);
    item->ReleaseRender(true);
    EXPECT_EQ(item->frees, 1);
    item->renderState = 2;
    item->ReleaseRender(false);
    EXPECT_EQ(item->frees, 2);
    item->DecRef();
}

TEST(ThumbItemCreation, StampAndUser) {
    Thumb_Item item;
    EXPECT_EQ(item.creationTime.year, 0);
    EXPECT_TRUE(item.creationUser.empty());
    item.SetCreationTime("20240131-235959");
    // The text is allocated for the caller, who releases it with free, not delete.
    char* text = item.GetCreationTime();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "20240131-235959");
    std::free(text);
    EXPECT_EQ(item.creationTime.day, 31);
    EXPECT_EQ(item.creationTime.second, 59);

    // Null is the current time in UTC.
    const std::time_t before = std::time(nullptr);
    item.SetCreationTime(nullptr);
    std::tm utc{};
    gmtime_r(&before, &utc);
    // std::tm counts years from 1900 and months from 0, while the stamp holds calendar values.
    EXPECT_EQ(item.creationTime.year, utc.tm_year + 1900);
    EXPECT_EQ(item.creationTime.month, utc.tm_mon + 1);

    item.SetCreationUser("ann");
    EXPECT_EQ(item.creationUser, "ann");
    item.SetCreationUser(nullptr);
    EXPECT_TRUE(item.creationUser.empty());
}

TEST(ThumbItemMetaData, GetMetaDataHandsOutAReference) {
    Thumb_Item item;
    // A non-null start value proves that a failing call writes null rather than leaving the
    // pointer alone.
    MetaData* out = reinterpret_cast<MetaData*>(&item);
    EXPECT_FALSE(item.GetMetaData(&out));
    EXPECT_EQ(out, nullptr);
    auto* record = new MetaData();
    record->IncRef();
    // Hands the test's only reference to the item. GetMetaData then raises the count to 2, and
    // after the DecRef below ReleaseImages drops the last one, so the record must not be touched
    // after that.
    item.metaData = record;
    EXPECT_TRUE(item.GetMetaData(&out));
    EXPECT_EQ(out, record);
    EXPECT_EQ(record->refCount.load(), 2);
    out->DecRef();
    // ReleaseImages gives the item's reference back.
    item.ReleaseImages();
    EXPECT_EQ(item.metaData, nullptr);
}

// ---- Scrubbing with a window whose button the test holds ----

int g_ScrubEngineStandIn;

class ThumbItemScrubTest : public testing::Test {
protected:
    struct Pane : brelView {};
    void SetUp() override {
        ASSERT_TRUE(window.Open("scrub", 0, 0, 400, 300, false, 0));
        target = std::make_unique<WinView>(&window, "Full", true);
        target->engine = nullptr;
        pane.Bind(target.get());
        SetHoverWindow(&window);
        item = ItemOfLength(10);
        item->positionX = 100;
        item->positionY = 100;
        item->scale = 0.5f;
    }
    // Runs even when SetUp stops at its ASSERT, hence the check for a null item. The running drag
    // and the hover window outlive a test, so both are reset here, the latter before the window
    // member is destroyed.
    void TearDown() override {
        if (orvel::DragValue::ActiveId() != 0) orvel::DragValue::End();
        if (item) item->DecRef();
        SetHoverWindow(nullptr);
        target.reset();
    }
    // Writes the button state straight into the window's input, so no real mouse event is needed.
    void HoldLeft(bool down) { window.GetInput()->Slots()[INPUT_LEFT].down = down ? 1 : 0; }

    // The engine pointer is only the address of an int: it is there to be non-null, and nothing in
    // these tests may call through it.
    Window window{nullptr, reinterpret_cast<Engine2D*>(&g_ScrubEngineStandIn)};
    std::unique_ptr<WinView> target;
    Pane pane;
    Thumb_Render* item = nullptr;
};

TEST_F(ThumbItemScrubTest, ADragAcrossTheStripSetsFramesUntilTheButtonIsUp) {
    HoldLeft(true);
    bool hot = false, ended = false;
    // Over the card but below the strip: not hot, no drag.
    EXPECT_FALSE(item->Scrub(&pane, {100, 100}, &hot, true, &ended));
    EXPECT_FALSE(hot);
    EXPECT_EQ(orvel::DragValue::ActiveId(), 0);
    // In the strip: the drag starts and follows at once.
    EXPECT_TRUE(item->Scrub(&pane, {62, 66}, &hot, true, &ended));
    EXPECT_TRUE(hot);
    EXPECT_EQ(orvel::DragValue::ActiveId(), 4);
    EXPECT_EQ(Thumb_Item::ScrubbingItem(), item);
    EXPECT_EQ(item->currentFrame, 1); // R(10 / 96 x 10)
    // Outside the card the drag goes on; the right edge computes 10, clamped to 9.
    EXPECT_TRUE(item->Scrub(&pane, {148, 200}, &hot, false, &ended));
    EXPECT_EQ(item->currentFrame, 9);
    // The strip stays hot although Y = 200 is far below the card, because the drag belongs to this
    // item.
    EXPECT_TRUE(item->scrubHot);
    // Another item does not take the running drag over.
    Thumb_Render* other = ItemOfLength(10);
    other->positionX = 100;
    other->positionY = 100;
    other->scale = 0.5f;
    // The same point started a drag on the first item; here it is refused only because that drag
    // still runs.
    EXPECT_FALSE(other->Scrub(&pane, {62, 66}, &hot, true, nullptr));
    EXPECT_EQ(other->currentFrame, 0);
    other->DecRef();
    // Button up: the drag ends and says so.
    HoldLeft(false);
    EXPECT_FALSE(item->Scrub(&pane, {100, 66}, &hot, false, &ended));
    EXPECT_TRUE(ended);
    EXPECT_EQ(orvel::DragValue::ActiveId(), 0);
    EXPECT_EQ(Thumb_Item::ScrubbingItem(), nullptr);
    // X = 100 would compute 48 / 96 x 10 = 5, so the call that ends the drag sets no frame.
    EXPECT_EQ(item->currentFrame, 9);
}

TEST_F(ThumbItemScrubTest, NothingScrubsWithoutFramesAndAFreedItemLeavesNoScrubber) {
    HoldLeft(true);
    // Starts as true so that a write by the empty item would show.
    bool hot = true;
    Thumb_Render* empty = ItemOfLength(0);
    empty->positionX = 100;
    empty->positionY = 100;
    empty->scale = 0.5f;
    EXPECT_FALSE(empty->Scrub(&pane, {62, 66}, &hot, true, nullptr));
    EXPECT_TRUE(hot); // unchanged
    EXPECT_EQ(orvel::DragValue::ActiveId(), 0);
    empty->DecRef();

    EXPECT_TRUE(item->Scrub(&pane, {62, 66}, &hot, true, nullptr));
    EXPECT_EQ(Thumb_Item::ScrubbingItem(), item);
    item->DecRef();
    // The reference is already gone; null keeps TearDown from giving it back twice.
    item = nullptr;
    // The scrubbing item is a plain shared pointer, which would dangle if the freed item did not
    // clear it.
    EXPECT_EQ(Thumb_Item::ScrubbingItem(), nullptr);
}

// ---- Loader settings of a dropped item ----

class ThumbItemSettingsTest : public MediaItemsTest {};

TEST_F(ThumbItemSettingsTest, SettingsReachTheLoaderClampedAndStereoModesTravelAsTexts) {
    WriteSequence("plate", "png", 2, 8, 6, [](int32_t, uint32_t, uint32_t) { return Rgb8{10, 20, 30}; });
    Thumb_Render* item = DropItem(FramePath("plate", "png", 0));
    ASSERT_NE(item, nullptr);
    ASSERT_NE(GetThumbItemLoader(item), nullptr);

    // White 2000 is above the range and comes back as 1023; the conversion 0 is raised to 0.0001.
    item->SetConversion(false, 64, 2000, 0.6f, 0.0f);
    // The start values differ from the expected ones, so a value that is not written fails the
    // checks.
    bool bypass = true;
    int32_t black = -1, white = -1;
    float stock = -1, conversion = -1;
    EXPECT_TRUE(item->GetConversion(&bypass, &black, &white, &stock, &conversion));
    EXPECT_FALSE(bypass);
    EXPECT_EQ(black, 64);
    EXPECT_EQ(white, 1023);
    EXPECT_FLOAT_EQ(conversion, 0.0001f);

    item->SetSettings(2.0f, 0.0f, 12.0f);
    float aspectX = 0, aspectY = 0, speed = 0;
    EXPECT_TRUE(item->GetSettings(&aspectX, &aspectY, &speed));
    EXPECT_FLOAT_EQ(aspectX, 2.0f);
    EXPECT_FLOAT_EQ(aspectY, 0.001f);
    EXPECT_FLOAT_EQ(speed, 12.0f);

    // LUTs: a name joins the project's list once; an empty one clears and registers nothing.
    const size_t luts = project->Luts.size();
    item->SetLUT("grade.cube");
    EXPECT_EQ(item->GetLUT(), "grade.cube");
    EXPECT_EQ(project->Luts.size(), luts + 1);
    item->SetLUT("");
    EXPECT_EQ(item->GetLUT(), "");
    EXPECT_EQ(project->Luts.size(), luts + 1);

    // The cases run in order on one item, so the last also shows that an empty list clears the
    // pair before it. Of three texts the unpaired "odd" is dropped, while four come back whole.
    struct StereoCase {
        std::vector<const char*> set;
        std::vector<std::string> got;
    } const cases[] = {
        {{"$Horizontal"}, {"$Horizontal"}},
        {{"_L", "_R", "left", "right"}, {"_L", "_R", "left", "right"}},
        {{"_l", "_r", "odd"}, {"_l", "_r"}},
        {{}, {}},
    };
    for (const StereoCase& c : cases) {
        item->SetStereoMode(c.set);
        std::vector<StrBuf> got;
        item->GetStereoMode(got);
        std::vector<std::string> texts;
        // Text() may be null, and a std::string must not be built from null.
        for (const StrBuf& each : got)
            texts.push_back(each.Text() ? each.Text() : "");
        EXPECT_EQ(texts, c.got) << (c.set.empty() ? "none" : c.set.front());
    }

    // A bare item has no loader: the out values stay as the caller set them.
    Thumb_Item bare;
    white = 7;
    // Null may be passed for values the caller does not want; 7 is a marker that must survive.
    EXPECT_FALSE(bare.GetConversion(nullptr, nullptr, &white, nullptr, nullptr));
    EXPECT_EQ(white, 7);
    bare.SetLUT("other.cube");
    EXPECT_EQ(project->Luts.size(), luts + 1);
}

} // namespace
