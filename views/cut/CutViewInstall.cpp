// Linking the cut view installs its maker and its review-tool services before main runs: the
// library asks the linker for the symbol below, so every program that links it pulls this in.
#include "views/cut/CutViewInstall.h"

#include "app/App_Plx.h"
#include "media/items/ThumbItem.h"
#include "views/cut/CutView.h"
#include "views/cut/MouseItems.h"
#include "platform/SyncEvent.h"
#include "platform/WindowServices.h"
#include "views/DropStore.h"

void CutViewToolServices::ClearMouseItems() {
    MouseItems::Clear();
}

void CutViewToolServices::FreeMouseItems() {
    MouseItems::Clear();
    MouseItems::FreeDeferred();
}

void CutViewToolServices::AddMouseItem(void* item) {
    if (CarriedItem* record = MouseItems::Add(static_cast<Thumb_Item*>(item))) record->thirdIndex = 1;
}

void CutViewToolServices::RemoveMouseItem(void* item) {
    MouseItems::Remove(static_cast<Thumb_Item*>(item));
}

void CutViewToolServices::MarkMouseBatch() {
    MouseItems::MarkBatch();
}

int32_t CutViewToolServices::CarriedCount() {
    return MouseItems::Count();
}

ReviewToolServices::CarriedEntry CutViewToolServices::Carried(int32_t index) {
    CarriedEntry entry;
    if (const CarriedItem* record = MouseItems::Get(index)) {
        entry.item = record->item;
        entry.track = record->sourceTrack;
        entry.clip = record->clipIndex;
        entry.version = record->versionIndex;
    }
    return entry;
}

bool CutViewToolServices::DropCarriedItems(brelView*) {
    if (MouseItems::Count() > 0) MouseItems::Clear();
    return false;
}

CutViewToolServices& InstalledCutViewServices() {
    static auto* services = new CutViewToolServices;
    return *services;
}

namespace {

View_Cut* MakeCutView() {
    return new CutView;
}

void WakeMainLoopAfterDrop() {
    if (App_Plx::WakeEvent) App_Plx::WakeEvent->Set();
}

int InstallCutView() {
    SetCutViewMaker(MakeCutView);
    SetFileDropBatch(RunWindowDropBatch);
    SetDropWake(WakeMainLoopAfterDrop);
    // Services derived from these (the review tools') may have been installed first.
    if (!dynamic_cast<CutViewToolServices*>(&ReviewTools()))
        SetReviewToolServices(&InstalledCutViewServices());
    return 1;
}

} // namespace

extern "C" {
extern const int plxCutViewInstalled;
const int plxCutViewInstalled = InstallCutView();
}
