#pragma once
// A sub's library with a track, media items made of libraries with a "Loader1" node, and recording
// project services and graph host for the track tests. No render engine: the kinds are registered
// as the engine registers them.
#include "graph/GraphHost.h"
#include "graph/GraphLib.h"
#include "graph/GraphWalk.h"
#include "graph/NodeKinds.h"
#include "graph/TrackNodes.h"
#include "graph/Tracks.h"
#include "graph/tests/GraphTestSupport.h"
#include "project/ProjectServices.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A media item as the project services answer for it.
struct TrackFakeItem {
    GraphLibB* library = nullptr; // its own library; null for an item that renders nothing
    BaseNode* node = nullptr;
    int32_t start = 0, end = 0;
};

class TrackProjects : public ProjectServices {
public:
    static PlxProject* Project() {
        static char tag;
        return reinterpret_cast<PlxProject*>(&tag);
    }
    PlxProject* ActiveProject() override { return Project(); }
    std::vector<PlxProject*> OpenProjects() override { return {Project()}; }
    void ProcessStatusChanges(PlxProject* project) override {
        EXPECT_EQ(project, Project());
        ++statusCalls;
    }
    double FPS(PlxProject*) override { return fps; }
    void* FindItemByGraph(PlxProject* project, GraphLibB* library) override {
        for (TrackFakeItem* item : items)
            if (project && library && item->library == library) return item;
        return nullptr;
    }
    GraphLibB* ItemLibrary(void* item) override {
        return item ? static_cast<TrackFakeItem*>(item)->library : nullptr;
    }
    BaseNode* ItemMediaNode(void* item) override {
        return item ? static_cast<TrackFakeItem*>(item)->node : nullptr;
    }
    void ItemFrameRange(void* item, int32_t* start, int32_t* end) override {
        *start = item ? static_cast<TrackFakeItem*>(item)->start : 0;
        *end = item ? static_cast<TrackFakeItem*>(item)->end : 0;
    }

    std::vector<TrackFakeItem*> items;
    int statusCalls = 0;
    double fps = 24.0;
};

class TrackHost : public GraphHost {
public:
    void MarkCutViewRebuild() override { ++marks; }
    int marks = 0;
};

class TrackTest : public ::testing::Test {
public:
    void SetUp() override {
        SetProjectServices(&projects);
        SetGraphHost(&host);
        sub = std::make_unique<GraphKindsLib>("sub");
        main = sub->lib->GraphAdd("main");
        track = GraphAddTrack(main, nullptr);
        ASSERT_NE(track, nullptr);
    }
    void TearDown() override {
        SetGraphHost(nullptr);
        SetProjectServices(nullptr);
        sub.reset();
        for (auto& item : owned)
            if (item->library) item->library->DecRef();
        owned.clear();
        projects.items.clear();
    }

    // An item whose library "lib" ranges over [0, length) with a "Loader1" in its main graph.
    TrackFakeItem* Item(int32_t length, const char* name = "lib") {
        auto item = std::make_unique<TrackFakeItem>();
        GraphKindsLib made(name);
        item->library = made.lib;
        made.lib->IncRef(); // kept past the helper
        BaseGraph* comp = made.lib->GraphAdd("comp");
        // The loader feeds the graph's output, which a reference node to the graph mirrors.
        const SlotRef output{comp->CreateNode("Loader", "Loader1"), kSlotOutput, 0, 0};
        GraphConnectIO(made.lib, comp, &output, "out1", kSlotOutput);
        made.lib->SetEnd(length);
        projects.items.push_back(item.get());
        owned.push_back(std::move(item));
        return owned.back().get();
    }

    _ClipM* Clip(int32_t index) { return TrackClipAt(track, index); }
    static int32_t In(RenderNode* clip) { return int32_t(NodeGetValueAt(clip, kClipParamIn)); }
    static int32_t Out(RenderNode* clip) { return int32_t(NodeGetValueAt(clip, kClipParamOut)); }

    // "[in,out)" of every clip in link order.
    std::string Spans() {
        std::string text;
        for (int32_t i = 0; i < TrackClipCount(track); ++i)
            text += "[" + std::to_string(In(Clip(i))) + "," + std::to_string(Out(Clip(i))) + ")";
        return text;
    }
    int32_t Select(double t) { return int32_t(track->FindParam("select")->EvaluateAt(t)); }
    int32_t SelectDissolve(double t) { return int32_t(track->FindParam("selectDissolve")->EvaluateAt(t)); }

    TrackProjects projects;
    TrackHost host;
    std::unique_ptr<GraphKindsLib> sub;
    BaseGraph* main = nullptr;
    _TrackM* track = nullptr;
    std::vector<std::unique_ptr<TrackFakeItem>> owned;
};
