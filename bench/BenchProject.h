#pragma once
// The project that the render benchmarks build: the project services answered for one project
// tag and the media items the benchmark makes, items whose "Loader1" reads a numbered image
// sequence, a track of such items, and the 16-bit gradient frames the sequences hold.
//
// Ownership: BenchProjects owns the items; the render engine owns their graph libraries and must
// go first (delete the engine, then let the projects go).

#include "RenderDevices/LowLevel2/SequenceList.h"
#include "graph/GraphLib.h"
#include "graph/GraphWalk.h"
#include "graph/NodeKinds.h"
#include "graph/RenderLib.h"
#include "graph/Tracks.h"
#include "project/ProjectServices.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// A media item of the benchmark: its graph library in the engine.
struct BenchItem {
    GraphLibB* library = nullptr;
};

// The project services of one project tag at 24 frames a second; items are found by their
// graph library. Installed with SetProjectServices for the benchmark's run.
class BenchProjects : public ProjectServices {
public:
    static PlxProject* Project() {
        static char tag;
        return reinterpret_cast<PlxProject*>(&tag);
    }
    PlxProject* ActiveProject() override { return Project(); }
    double FPS(PlxProject*) override { return 24.0; }
    void* FindItemByGraph(PlxProject* project, GraphLibB* library) override {
        for (const std::unique_ptr<BenchItem>& item : items)
            if (project && item->library == library) return item.get();
        return nullptr;
    }
    GraphLibB* ItemLibrary(void* item) override {
        return item ? static_cast<BenchItem*>(item)->library : nullptr;
    }

    std::vector<std::unique_ptr<BenchItem>> items;
};

// A media item: a library of the engine (held by project, which may be null) named after the
// stem, whose "Loader1" reads "<stem>.NNNN.tif" in folder for count frames numbered from
// firstNumber. The files need not exist yet.
inline BenchItem* BenchMediaItem(RenderLib* engine, BenchProjects& projects, PlxProject* project,
                                 const std::string& folder, const std::string& stem, int32_t count,
                                 int32_t firstNumber) {
    auto item = std::make_unique<BenchItem>();
    item->library = engine->libbAdd(stem.c_str(), project);
    BaseGraph* comp = item->library->GraphAdd("comp");
    const SlotRef output{comp->CreateNode("Loader", "Loader1"), kSlotOutput, 0, 0};
    GraphConnectIO(item->library, comp, &output, "out1", kSlotOutput);
    item->library->SetEnd(count);
    auto* sequence = new FileSequence();
    sequence->SetFolder(folder.c_str(), nullptr);
    sequence->SetAffixes((stem + ".").c_str(), ".tif");
    for (int32_t i = 0; i < count; ++i) {
        char name[128];
        std::snprintf(name, sizeof name, "%s.%04d.tif", stem.c_str(), firstNumber + i);
        sequence->AddEntry(name, firstNumber + i);
    }
    dynamic_cast<_Loader*>(output.node->renderNode)->sequence = sequence;
    projects.items.push_back(std::move(item));
    return projects.items.back().get();
}

// A track in the "main" graph of the sub's library holding a clip of each item, rebuilt.
inline _TrackM* BenchTrack(GraphLibB* sub, const std::vector<BenchItem*>& clips) {
    BaseGraph* main = sub->mainGraph ? sub->mainGraph : sub->GraphAdd("main");
    _TrackM* track = GraphAddTrack(main, nullptr);
    for (BenchItem* item : clips)
        TrackInsertClip(track, item, -1, true);
    TrackRebuild(track);
    return track;
}

// A 16-bit RGB frame (rows top first, red first): a gradient over the whole range of each
// channel, with the frame number as a grey 256 x 256 patch at the origin.
inline std::vector<uint16_t> BenchGradient(uint32_t width, uint32_t height, int number) {
    std::vector<uint16_t> rgb(size_t(width) * height * 3);
    const uint32_t gx = 65535 / (width ? width : 1), gy = 65535 / (height ? height : 1),
                   gxy = 65535 / (width + height ? width + height : 1);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint16_t* p = &rgb[(size_t(y) * width + x) * 3];
            p[0] = uint16_t(x * gx), p[1] = uint16_t(y * gy), p[2] = uint16_t((x + y) * gxy);
            if (x < 256 && y < 256) p[0] = p[1] = p[2] = uint16_t(number * 1300);
        }
    return rgb;
}
