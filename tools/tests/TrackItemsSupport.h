#pragma once
// Tracks for the overview strip's tests and benchmark: clips whose versions are items with a
// library of their own (a "Loader1" in its graph "comp"), inserted through the graph's track
// operations with the track tests' project services answering for the items.
#include "graph/tests/TrackTestSupport.h"

#include <memory>
#include <vector>

class TrackItems {
public:
    explicit TrackItems(TrackProjects& services) : projects(services) {}
    ~TrackItems() {
        for (GraphLibB* library : libraries)
            library->DecRef();
    }
    TrackItems(const TrackItems&) = delete;
    TrackItems& operator=(const TrackItems&) = delete;

    // Appends a clip of that many versions to the track, each an item of the length in frames.
    void AppendClip(_TrackM* track, int32_t versions, int32_t length) {
        for (int32_t v = 0; v < versions; ++v) {
            GraphKindsLib made("item");
            made.lib->IncRef(); // kept past the helper
            libraries.push_back(made.lib);
            BaseGraph* comp = made.lib->GraphAdd("comp");
            const SlotRef output{comp->CreateNode("Loader", "Loader1"), kSlotOutput, 0, 0};
            GraphConnectIO(made.lib, comp, &output, "out1", kSlotOutput);
            made.lib->SetEnd(length);
            items.push_back(std::make_unique<TrackFakeItem>(TrackFakeItem{made.lib, nullptr, 0, length}));
            projects.items.push_back(items.back().get());
            if (v == 0)
                TrackInsertClip(track, items.back().get(), -1, true);
            else
                TrackInsertVersion(track, items.back().get(), TrackClipCount(track) - 1, -1);
        }
    }

    TrackProjects& projects;
    std::vector<GraphLibB*> libraries;
    std::vector<std::unique_ptr<TrackFakeItem>> items;
};
