#pragma once
// The things the user carries with the pointer in the cut view: media items taken up from dropped
// or imported files, a version picked out of the grid, or a clip picked out of the grid. One
// process-wide list in the order of taking up; records taken off it move to a deferred list and
// stay readable until FreeDeferred, which the cut view calls when it reloads its content.
//
// Ownership: a record holds a counted reference to its item, source item and clip, dropped in
// FreeDeferred, so a record taken off the list stays readable for the rest of the pass even when
// the project frees a deleted item at once. The source track is borrowed.
//
// Threads: main thread only.
#include <cstdint>

class RenderNode;
class Thumb_Item;
class _TrackM;

struct CarriedItem {
    Thumb_Item* item = nullptr; // the carried media or version item; one reference
    int32_t xOffset = 0, yOffset = 0;
    RenderNode* clip = nullptr;       // a carried clip (grid pick); one reference
    Thumb_Item* sourceItem = nullptr; // the sub item it was picked from; one reference
    _TrackM* sourceTrack = nullptr;   // borrowed
    // Where it was picked from; -1 when not set. The third index is 1 for an item taken up from
    // dropped or imported files.
    int32_t clipIndex = -1, versionIndex = -1, thirdIndex = -1;
};

namespace MouseItems {
// Clears the batch flag; null for a null item or one already carried, else the new record.
CarriedItem* Add(Thumb_Item* item);
// Clear the batch flag, drop every carried record, then carry only the item (the clip); with a
// null argument the records are still dropped and null is returned.
CarriedItem* AddItem(Thumb_Item* item);
CarriedItem* AddClip(RenderNode* clip);
// The sub item (a reference is taken) and track the record was picked from.
void SetSource(CarriedItem* record, Thumb_Item* sourceItem, _TrackM* sourceTrack);
void MarkBatch();
bool IsBatch();
int32_t Count();
// Null for an index that is negative or not below the count.
CarriedItem* Get(int32_t index);
// Every record (those of the item only): an item carried without a source item leaves the
// thumbnail queue and its render is freed (forced); the record moves to the deferred list.
void Clear();
void Remove(Thumb_Item* item);
// Frees the deferred records and the references they hold.
void FreeDeferred();
int32_t DeferredCount();
} // namespace MouseItems
