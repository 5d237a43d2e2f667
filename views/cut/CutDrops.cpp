// The cut view's part of the file drop: the pending drops become carried items.
#include "app/Application.h"
#include "media/items/ThumbItem.h"
#include "project/document/DropImport.h"
#include "views/cut/CutView.h"
#include "views/cut/MouseItems.h"

namespace {
// Imports per update while drops wait: a large drop comes in over several passes.
constexpr int kImportsPerUpdate = 10;
} // namespace

void CutView::TakeDroppedFiles(bool plainCarry) {
    const size_t filesBefore = droppedFiles.size(), groupsBefore = droppedSequences.size();
    TakeDrops(droppedFiles, droppedSequences, nullptr, false);
    // Two or more files, or any group, come in as a batch (a single file leaves the flag as it
    // is). The flag is not cleared while nothing is pending: a batch still carried would
    // otherwise drop at the pointer on the next pass instead of waiting for the click.
    const bool arrived = droppedFiles.size() != filesBefore || droppedSequences.size() != groupsBefore;
    if (arrived && (droppedFiles.size() >= 2 || !droppedSequences.empty())) MouseItems::MarkBatch();
    for (int i = 0; i < kImportsPerUpdate && (!droppedFiles.empty() || !droppedSequences.empty()); ++i) {
        std::vector<Thumb_Item*> items;
        ImportDrop(droppedFiles, droppedSequences, items, noAudio);
        for (Thumb_Item* item : items) {
            CarriedItem* record = MouseItems::Add(item);
            if (!record || plainCarry) continue;
            record->thirdIndex = 1; // from a file drop
            item->SetCreationTime(nullptr);
            item->SetCreationUser(ComputerName);
        }
        if (!plainCarry) MouseItems::MarkBatch();
    }
}
