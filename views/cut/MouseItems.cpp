// The carried-items list: records in order of taking up, the deferred list and the batch flag.
#include "views/cut/MouseItems.h"

#include "app/App_Plx.h"
#include "graph/RenderNode.h"
#include "media/items/ThumbItem.h"
#include "views/cut/CutView.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Records are held by pointer, so a CarriedItem address handed out stays valid while the vectors
// grow and while the record moves from carried to deferred. It ends in FreeDeferred.
struct CarriedLists {
    std::vector<std::unique_ptr<CarriedItem>> carried;
    std::vector<std::unique_ptr<CarriedItem>> deferred;
    bool batch = false;
};

CarriedLists& Lists() {
    static CarriedLists lists;
    return lists;
}

// The references taken here are given back by hand in FreeDeferred, since CarriedItem has no
// destructor to do it. Destroying a record anywhere else would leak them.
CarriedItem* NewCarried(Thumb_Item* item, RenderNode* clip) {
    auto record = std::make_unique<CarriedItem>();
    record->item = item;
    record->clip = clip;
    if (item) item->IncRef();
    if (clip) clip->IncRef();
    Lists().carried.push_back(std::move(record));
    return Lists().carried.back().get();
}

// The item leaves the cut view's thumbnail queue and its render goes, unless the record names the
// sub it was picked from (the grid still shows it there).
void DropRender(CarriedItem& record) {
    // A carried clip has no item and stops here as well. Without a cut view the queue step is
    // skipped, but the render is still released.
    if (!record.item || record.sourceItem) return;
    if (auto* cut = dynamic_cast<CutView*>(ThePlx ? ThePlx->cutView : nullptr)) {
        auto& queue = cut->thumbnailList;
        queue.erase(std::remove(queue.begin(), queue.end(), record.item), queue.end());
    }
    record.item->ReleaseRender(true);
}

// Both lists keep their order: with A, B, C carried and B picked, A and C stay and B goes to the
// end of deferred. DropRender must run before the move, which empties the pointer.
template <class Pick> void MoveToDeferred(Pick pick) {
    auto& lists = Lists();
    std::vector<std::unique_ptr<CarriedItem>> kept;
    for (auto& record : lists.carried) {
        if (pick(*record)) {
            DropRender(*record);
            lists.deferred.push_back(std::move(record));
        } else {
            kept.push_back(std::move(record));
        }
    }
    lists.carried = std::move(kept);
}

} // namespace

namespace MouseItems {

CarriedItem* Add(Thumb_Item* item) {
    Lists().batch = false;
    if (!item) return nullptr;
    for (auto& record : Lists().carried)
        if (record->item == item) return nullptr;
    return NewCarried(item, nullptr);
}

CarriedItem* AddItem(Thumb_Item* item) {
    Lists().batch = false;
    // Clear only defers the old records, so an item that was already carried keeps a reference
    // until its new record takes one.
    Clear();
    return item ? NewCarried(item, nullptr) : nullptr;
}

CarriedItem* AddClip(RenderNode* clip) {
    Lists().batch = false;
    Clear();
    return clip ? NewCarried(nullptr, clip) : nullptr;
}

void SetSource(CarriedItem* record, Thumb_Item* sourceItem, _TrackM* sourceTrack) {
    if (!record) return;
    // The new reference is taken before the old one is dropped, so setting the same source item
    // again cannot free it in between.
    if (sourceItem) sourceItem->IncRef();
    if (record->sourceItem) record->sourceItem->DecRef();
    record->sourceItem = sourceItem;
    record->sourceTrack = sourceTrack;
}

// The flag lasts until the next Add, AddItem or AddClip; Clear and Remove leave it as it is.
void MarkBatch() {
    Lists().batch = true;
}

bool IsBatch() {
    return Lists().batch;
}

int32_t Count() {
    return int32_t(Lists().carried.size());
}

CarriedItem* Get(int32_t index) {
    if (index < 0 || index >= Count()) return nullptr;
    return Lists().carried[size_t(index)].get();
}

void Clear() {
    MoveToDeferred([](const CarriedItem&) { return true; });
}

void Remove(Thumb_Item* item) {
    // Clip records have a null item, so a null argument would otherwise match and remove every one
    // of them.
    if (!item) return;
    MoveToDeferred([item](const CarriedItem& record) { return record.item == item; });
}

void FreeDeferred() {
    // Taken out first: releasing an item may reach code that looks at the lists.
    std::vector<std::unique_ptr<CarriedItem>> going;
    // Records deferred while these are being released land in the emptied list and wait for the
    // next call.
    going.swap(Lists().deferred);
    for (auto& record : going) {
        if (record->item) record->item->DecRef();
        if (record->sourceItem) record->sourceItem->DecRef();
        if (record->clip) record->clip->DecRef();
    }
}

int32_t DeferredCount() {
    return int32_t(Lists().deferred.size());
}

} // namespace MouseItems
