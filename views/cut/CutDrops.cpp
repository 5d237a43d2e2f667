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

void CutView::TakeDroppedFiles() {
    TakeDrops(droppedFiles, droppedSequences, nullptr, false);
    for (int i = 0; i < kImportsPerUpdate && (!droppedFiles.empty() || !droppedSequences.empty()); ++i) {
        std::vector<Thumb_Item*> items;
        ImportDrop(droppedFiles, droppedSequences, items, noAudio);
        for (Thumb_Item* item : items) {
            CarriedItem* record = MouseItems::Add(item);
            if (!record) continue;
            record->thirdIndex = 1; // from a file drop
            item->SetCreationTime(nullptr);
            item->SetCreationUser(ComputerName);
        }
        MouseItems::MarkBatch();
    }
}
