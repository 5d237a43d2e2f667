#pragma once
// What the popup tests share: the points of the cut view's grid they click (the middle of a
// mini-icon of a version cell: zone 0 status, 1 assign, 2 custom, 3 info, in pane pixels), and a
// card that answers as the test says with a metadata record the test fills.
#include "media/items/ThumbItem.h"
#include "media/metadata/MetaData.h"
#include "platform/HitTest.h"
#include "views/cut/CutView.h"
#include "views/cut/tests/CutGridTestSupport.h"

#include <functional>
#include <vector>

// A card of the grid that answers its render requests as the test says and hands out the
// test's metadata record. It stands in the slot of the card it copies (same node), so that the
// view's next build of its slots keeps it.
struct FakeCard : Thumb_Render {
    explicit FakeCard(Thumb_Render* like) : Thumb_Render(like->renderEngine, like->ownerProject) {
        SetNode(like->ownerProject, like->ownerLibrary, like->ownerGraph, like->node);
        positionX = like->positionX;
        positionY = like->positionY;
        scale = like->scale;
    }
    ~FakeCard() override {
        if (record) record->DecRef();
    }
    int32_t Render(brelView*, bool*, int32_t flags) override {
        asked.push_back(flags);
        if (onRender) onRender(*this);
        return answer;
    }
    bool GetMetaData(MetaData** out) override {
        *out = record;
        if (record) record->IncRef();
        return record != nullptr;
    }
    void Hold(MetaData* held) {
        if (held) held->IncRef();
        if (record) record->DecRef();
        record = held;
    }
    int32_t answer = 0; // 0 ready, 1 pending, 2 missing
    MetaData* record = nullptr;
    std::vector<int32_t> asked;
    std::function<void(FakeCard&)> onRender;
};

// A complete record of the data and schema tables.
inline MetaData* NewRecord(const ScriptVal& data, const ScriptVal& schema = ScriptVal(SVT_Table)) {
    auto* record = new MetaData();
    record->data = data;
    record->schema = schema;
    record->SetState(kMetaStateComplete);
    return record;
}

// Puts a fake card into the view's slot in place of its own.
inline FakeCard* FakeSlotCard(CutView* cut, int32_t clip, int32_t version) {
    Thumb_Render*& slot = cut->slots[size_t(clip)][size_t(version)];
    auto* fake = new FakeCard(slot);
    slot->DecRef();
    slot = fake;
    return fake;
}
