#pragma once
// What linking the cut view installs: the maker of the application's cut view, and review-tool
// services that answer the carried items for the code below the cut view (the application's media
// import, the project's item deletion). The review tools' services derive from these.
//
// Threads: main thread only.
#include "views/ReviewToolServices.h"

class CutViewToolServices : public ReviewToolServices {
public:
    void ClearMouseItems() override;
    void FreeMouseItems() override;
    // The item is carried with its dropped mark (third index 1).
    void AddMouseItem(void* item) override;
    void RemoveMouseItem(void* item) override;
    void MarkMouseBatch() override;
    int32_t CarriedCount() override;
    CarriedEntry Carried(int32_t index) override;
    // Items carried in from another view are let go over the pane (the player's input pass); the
    // input stays the pane's (false).
    bool DropCarriedItems(brelView* pane) override;
};

// The services the library installs (one per process).
CutViewToolServices& InstalledCutViewServices();
