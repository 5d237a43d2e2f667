// The clip filter's base: the expression it keeps, the arguments a filter receives, and a filter
// that asks a real item for its frame's metadata as the filters of the views do.
#include "media/items/tests/MediaItemsTestSupport.h"

#include "media/items/ThumbFilter.h"
#include "media/metadata/MetaData.h"

#include <filesystem>
#include <string>

namespace {

// Keeps what it was asked and answers a set value.
class RecordingFilter : public orvel::ThumbFilter {
public:
    using ThumbFilter::ThumbFilter;
    int32_t Match(RenderNode* track, Thumb_Item* item, int32_t clip, int32_t version) override {
        seenTrack = track;
        seenItem = item;
        seenClip = clip;
        seenVersion = version;
        return answer;
    }
    RenderNode* seenTrack = nullptr;
    Thumb_Item* seenItem = nullptr;
    int32_t seenClip = -1, seenVersion = -1;
    int32_t answer = kPasses;
};

TEST(ThumbFilter, KeepsACopyOfItsExpressionAndSeesItsArguments) {
    std::string text = "Approved_Final_Anna";
    auto* filter = new RecordingFilter(text.c_str());
    EXPECT_EQ(filter->refCount.load(), 0); // the creator takes the first reference
    filter->IncRef();
    text[0] = 'X';
    EXPECT_STREQ(filter->expression.Text(), "Approved_Final_Anna");
    auto* track = reinterpret_cast<RenderNode*>(uintptr_t(0x1234));
    auto* item = new Thumb_Item(nullptr);
    orvel::ThumbFilter* base = filter;
    filter->answer = orvel::ThumbFilter::kMissing;
    EXPECT_EQ(base->Match(track, item, 4, 2), 3);
    EXPECT_EQ(filter->seenTrack, track);
    EXPECT_EQ(filter->seenItem, item);
    EXPECT_EQ(filter->seenClip, 4);
    EXPECT_EQ(filter->seenVersion, 2);
    item->DecRef();
    filter->DecRef();

    auto* empty = new RecordingFilter(nullptr);
    empty->IncRef();
    ASSERT_NE(empty->expression.Text(), nullptr);
    EXPECT_STREQ(empty->expression.Text(), "");
    EXPECT_TRUE(empty->expression.IsEmpty());
    empty->DecRef();
}

// Passes a version whose frame has metadata, asking the item as the views' filters do.
class MetaDataFilter : public orvel::ThumbFilter {
public:
    MetaDataFilter() : ThumbFilter("has metadata") {}
    int32_t Match(RenderNode*, Thumb_Item* item, int32_t, int32_t) override {
        const int32_t rendered = item->Render(static_cast<brelView*>(nullptr), nullptr, 8);
        if (rendered == 1) return kUndecided;
        if (rendered == 2) return kMissing;
        MetaData* record = nullptr;
        item->GetMetaData(&record);
        if (!record) return kFails;
        record->DecRef();
        return kPasses;
    }
};

// An item that answers a set render state and holds a metadata record or none.
class StateItem : public Thumb_Item {
public:
    explicit StateItem(PlxProject* owner) : Thumb_Item(owner) {}
    int32_t Render(brelView*, bool*, int32_t flags) override {
        lastFlags = flags;
        return answer;
    }
    using Thumb_Item::Render;
    int32_t answer = 0;
    int32_t lastFlags = -1;
};

TEST(ThumbFilter, AMetadataFilterReadsTheItemsRenderAnswer) {
    auto* filter = new MetaDataFilter();
    filter->IncRef();
    auto* item = new StateItem(nullptr);
    auto* record = new MetaData();
    record->IncRef();
    struct Case {
        int32_t render;
        bool hasMetaData;
        int32_t expected;
    } const cases[] = {
        {1, false, 2}, // processing: undecided
        {2, false, 3}, // missing media
        {0, true, 1},  // shown with its metadata: passes
        {0, false, 0}, // shown without metadata: fails
        {1, true, 2},
    };
    for (const Case& c : cases) {
        item->answer = c.render;
        item->metaData = c.hasMetaData ? record : nullptr;
        EXPECT_EQ(filter->Match(nullptr, item, 0, 0), c.expected) << c.render << " " << c.hasMetaData;
        EXPECT_EQ(item->lastFlags, 8);
    }
    item->metaData = nullptr;
    EXPECT_EQ(record->refCount.load(), 1); // every reference handed out went back
    record->DecRef();
    item->DecRef();
    filter->DecRef();
}

class ThumbFilterItemTest : public MediaItemsTest {};

TEST_F(ThumbFilterItemTest, ARealItemPassesOnceItsMetadataIsThere) {
    WriteSequence("filtered", "png", 2, 16, 12, [](int32_t, uint32_t, uint32_t) { return Rgb8{10, 20, 30}; });
    Thumb_Render* item = DropItem(FramePath("filtered", "png", 0));
    ASSERT_NE(item, nullptr);
    auto* filter = new MetaDataFilter();
    filter->IncRef();
    int32_t answer = 2;
    for (int i = 0; i < 4000 && answer == 2; ++i) {
        answer = filter->Match(nullptr, item, 0, 0);
        if (answer == 2) engine->GetFrameCache()->WaitForReady(5);
    }
    EXPECT_EQ(answer, 1);
    filter->DecRef();
}

} // namespace
