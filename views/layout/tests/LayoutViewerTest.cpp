// The layout viewer on a real render engine (Xvfb and Mesa): a generated sub "reel" with one track
// of two clips (at most three versions), its source by names, versions and references, render
// instances and display settings; and the prefetch thread rendering through a recording engine
// whose kind-2 renders are paced by the test.
#include "engine/tests/RenderSystemFixture.h"
#include "RenderDevices/LowLevel2/SequenceList.h"
#include "RenderDevices/RDevice_OpenGL/SkinName.h"
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "engine/WinView.h"
#include "graph/NodeKinds.h"
#include "media/formats/ImageWriter.h"
#include "media/formats/PixelConvert.h"
#include "media/formats/tests/HalfFrameFile.h"
#include "platform/InputState.h"
#include "platform/Window.h"
#include "platform/WindowMessages.h"
#include "script/testing/GoldenPicture.h"
#include "script/testing/ScreenPicture.h"
#include "script/testing/TempFolder.h"
#include "views/guides/ProjectGuide.h"
#include "orvel/Skin.h"
#include "orvel/tests/TestSkin.h"
#include "graph/GPULib.h"
#include "graph/RenderLib.h"
#include "graph/RenderNode.h"
#include "graph/tests/TrackTestSupport.h"
#include "media/formats/PixelBuf.h"
#include "orvel/base/DocScriptSymbol.h"
#include "platform/Log.h"
#include "project/ProjectOperations.h"
#include "script/core/ScriptArgs.h"
#include "script/testing/WaitFor.h"
#include "settings/ConfigKeys.h"
#include "settings/base/CropMasks.h"
#include "views/PaneViews.h"
#include "views/PlayerHost.h"
#include "views/ReviewToolServices.h"
#include "views/layout/PlayerDisplay.h"
#include "views/layout/PlayerLayout.h"
#include "views/lut/LutEntry.h"
#include "views/lut/tests/LutFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

ScriptInfo& LayoutViewerInfo();

namespace {

// One recorded prefetch render.
struct ViewerRenderCall {
    RenderInstance* instance;
    float time;
    uint32_t kind;
    uint32_t viewFlags;
};

// The real engine for everything but the renders, which are recorded (and may take a while, as a
// frame load does).
class RecordingViewerEngine : public ViewerEngine {
public:
    RenderPicture* Render(RenderLib*, RenderInstance* instance, FrameResult* result,
                          RenderRequest* request) override {
        if (busyMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(busyMs.load()));
        std::scoped_lock lock(mutex);
        calls.push_back({instance, instance->time, request->kind, request->viewFlags});
        result->done = 1;
        result->state = 1;
        return nullptr;
    }
    void UnlockInstanceFrames(RenderLib* engine, RenderInstance* instance) override {
        unlocks.fetch_add(1);
        ViewerEngine::UnlockInstanceFrames(engine, instance);
    }
    std::vector<ViewerRenderCall> Calls() {
        std::scoped_lock lock(mutex);
        return calls;
    }
    size_t Count() {
        std::scoped_lock lock(mutex);
        return calls.size();
    }
    void Clear() {
        std::scoped_lock lock(mutex);
        calls.clear();
    }

    std::mutex mutex;
    std::vector<ViewerRenderCall> calls;
    std::atomic<int> busyMs{0};
    std::atomic<int> unlocks{0};
};

class ViewerProjects : public TrackProjects {
public:
    PlxProject* FindProject(const char* name) override {
        return name && projectName == name ? Project() : nullptr;
    }
    std::string ProjectName(PlxProject* project) override { return project ? projectName : std::string(); }
    RenderLib* RenderEngine(PlxProject* project) override { return project ? engine : nullptr; }
    PlxProject* FindProjectOfGraph(GraphLibB* library) override {
        return library && projectOpen ? Project() : nullptr;
    }
    int32_t ProxyLevel(PlxProject*) override { return proxyLevel; }
    ProjectGuide* GuideSlot(PlxProject*, int32_t slot, bool* on) override {
        *on = slot == 0 && guide;
        return slot == 0 ? guide : nullptr;
    }
    ProjectGuide* guide = nullptr;
    void FrameSize(PlxProject* project, int32_t* w, int32_t* h) override {
        *w = project ? 1920 : 0;
        *h = project ? 1080 : 0;
    }
    bool HasLut(PlxProject*, const LutEntry* entry) override {
        for (LutEntry* each : luts)
            if (each == entry) return true;
        return false;
    }
    void* FindItem(PlxProject*, const char* name) override {
        for (auto& [item, itemName] : names)
            if (name && itemName == name) return item;
        return nullptr;
    }
    std::string ItemName(void* item) override { return names.count(item) ? names[item] : std::string(); }
    BaseNode* ItemLoader(void* item) override { return loaders.count(item) ? loaders[item] : nullptr; }
    void* ItemOfNode(PlxProject*, BaseNode* node) override {
        return node && node->graph && node->graph->lib ? FindItemByGraph(Project(), node->graph->lib->owner)
                                                       : nullptr;
    }
    void* FindItemByNodeGraph(PlxProject* project, BaseNode* node) override {
        return ItemOfNode(project, node);
    }
    void SetNeedsSaving(PlxProject*) override { ++marks; }
    // Playlists: stand-ins whose names and keys the test sets.
    struct Playlist {
        std::string sub, track, name;
        std::vector<std::pair<int64_t, float>> keys;
    };
    void* FindPlaylist(PlxProject*, const char* sub, const char* track, const char* name) override {
        for (Playlist& each : playlists)
            if (each.sub == sub && each.track == track && each.name == name) return &each;
        return nullptr;
    }
    AnimCurve* PlaylistCurve(void* playlist) override {
        auto* found = static_cast<Playlist*>(playlist);
        if (found->keys.empty()) return nullptr;
        auto* curve = new AnimCurve;
        curve->interpolation = AnimCurve::kStep;
        for (auto [time, value] : found->keys)
            curve->SetKey(time, value);
        return curve;
    }
    bool PlaylistNames(void* playlist, std::string* sub, std::string* track, std::string* name) override {
        auto* found = static_cast<Playlist*>(playlist);
        *sub = found->sub;
        *track = found->track;
        *name = found->name;
        return true;
    }

    bool ColorAdjust(PlxProject* project, float values[13]) override {
        if (!colorAdjustOn) return ProjectServices::ColorAdjust(project, values);
        std::copy(colorAdjust.begin(), colorAdjust.end(), values);
        return true;
    }

    RenderLib* engine = nullptr;
    bool colorAdjustOn = false;
    std::array<float, 13> colorAdjust = {1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1};
    std::string projectName = "show";
    bool projectOpen = true;
    int32_t proxyLevel = 2;
    std::vector<LutEntry*> luts;
    std::map<void*, std::string> names;
    std::map<void*, BaseNode*> loaders;
    std::vector<Playlist> playlists;
    int marks = 0;
};

class ViewerHost : public PlayerHost {
public:
    const AppConfigValues* Config() override { return &config; }
    void* PanelSubItem() override { return panelSub; }
    void* PanelTrack() override { return panelTrack; }
    void PanelSetVersion(int32_t index) override { panelVersions.push_back(index); }
    AppConfigValues config;
    void* panelSub = nullptr;
    void* panelTrack = nullptr;
    std::vector<int32_t> panelVersions;
};

// The transport: the playhead and the loop points.
class ViewerTransport : public ProjectOperations {
public:
    // As the application answers: nothing written without controls, the play state returned.
    int32_t GetPlayPosition(int32_t what, double* out) override {
        if (!hasControls) return 0;
        *out = what == PP_Frame ? frame.load() : what == PP_InPoint ? loopIn.load() : loopOut.load();
        return 0; // stopped
    }
    std::atomic<int32_t> frame{0}, loopIn{0}, loopOut{0};
    std::atomic<bool> hasControls{true};
};

class LayoutViewerTest : public TrackTest {
protected:
    void SetUp() override {
        TrackTest::SetUp();
        SetDevicePauseFunction([](unsigned) {});
        SetFileCacheFactory(Factory());
        testing::internal::CaptureStdout();
        engine = new RenderLib("sys/", 3);
        testing::internal::GetCapturedStdout();
        ASSERT_NE(engine->GetRenderDevice(), nullptr);
        viewerProjects.engine = engine;
        SetProjectServices(&viewerProjects);
        SetPlayerHost(&host);
        SetProjectOperations(&transport);
        SetViewerEngine(&recorder);
        ThePlayerDisplay().stereoMode = 0;
        ThePlayerDisplay().stereoView = 0;

        // The sub "reel": clip A [0, 50) with three versions, clip B [50, 100) with one.
        reel = engine->libbAdd("reel", TrackProjects::Project());
        BaseGraph* reelMain = reel->GraphAdd("main");
        reelTrack = GraphAddTrack(reelMain, "track1");
        a = Item(50, "alib");
        TrackInsertClip(reelTrack, a, -1, true);
        TrackInsertVersion(reelTrack, Item(50, "a2"), 0, -1);
        TrackInsertVersion(reelTrack, Item(50, "a3"), 0, -1);
        TrackInsertClip(reelTrack, Item(50, "blib"), -1, true);
        TrackRebuild(reelTrack);
        subItem = std::make_unique<TrackFakeItem>();
        subItem->library = reel;
        viewerProjects.items.push_back(subItem.get());
        viewerProjects.names[subItem.get()] = "reel";
        // A media item whose library the engine holds: its source is its loader.
        plate = engine->libbAdd("plate", TrackProjects::Project());
        BaseGraph* comp = plate->GraphAdd("comp");
        plateLoader = comp->CreateNode("Loader", "Loader1");
        plate->SetEnd(40);
        plateItem = std::make_unique<TrackFakeItem>();
        plateItem->library = plate;
        viewerProjects.items.push_back(plateItem.get());
        viewerProjects.names[plateItem.get()] = "plate";
        viewerProjects.loaders[plateItem.get()] = plateLoader;

        tool = new PlayerLayout_Tool(TrackProjects::Project());
        tool->IncRef();
        layout = tool->ActiveLayout();
        viewer = layout->ViewerCreate("view");
    }
    virtual FileCacheFactory Factory() { return &FakeFileCache::Make; }
    void TearDown() override {
        if (tool) tool->DecRef();
        SetViewerEngine(nullptr);
        SetProjectOperations(nullptr);
        SetPlayerHost(nullptr);
        ThePlayerDisplay().stereoMode = 0;
        ThePlayerDisplay().stereoView = 0;
        delete engine;
        SetFileCacheFactory(nullptr);
        SetDevicePauseFunction(nullptr);
        viewerProjects.items.clear();
        TrackTest::TearDown();
    }

    // The viewer shows the sub's track with its renders made.
    void ShowTrack(layoutViewer* target) {
        target->SetSourceItem(reinterpret_cast<Thumb_Item*>(subItem.get()));
        target->EnsureRenders(target->wholeTrack != 0);
    }
    static int Slots(const layoutViewer* target) {
        int made = 0;
        for (RenderInstance* instance : target->renders->main)
            made += instance ? 1 : 0;
        return made;
    }
    bool Parked(layoutViewer* target) {
        return WaitFor([&] {
            std::scoped_lock lock(target->prefetch->idleLock);
            return target->prefetch->idle;
        });
    }

    RenderLib* engine = nullptr;
    ViewerProjects viewerProjects;
    ViewerHost host;
    ViewerTransport transport;
    RecordingViewerEngine recorder;
    GraphLibB* reel = nullptr;
    GraphLibB* plate = nullptr;
    BaseNode* plateLoader = nullptr;
    _TrackM* reelTrack = nullptr;
    TrackFakeItem* a = nullptr;
    std::unique_ptr<TrackFakeItem> subItem, plateItem;
    PlayerLayout_Tool* tool = nullptr;
    PlayerLayout_Layout* layout = nullptr;
    layoutViewer* viewer = nullptr;
};

ScriptVal CallViewer(layoutViewer* target, const char* member, std::vector<ScriptVal> arguments = {},
                     bool set = false) {
    ScriptSymbol* symbol = LayoutViewerInfo().FindSymbol(member, 0);
    EXPECT_NE(symbol, nullptr) << member;
    if (!symbol) return ScriptVal();
    ScriptArgs args;
    args[0.0] = member;
    for (size_t i = 0; i < arguments.size(); ++i)
        args[double(i + 1)] = arguments[i];
    symbol->Call(target, args, set);
    ScriptVal returns = args.GetReturns();
    return returns.IsTable() ? ScriptVal(returns[-1.0]) : ScriptVal();
}

// ---- Source, slots and versions ----

TEST_F(LayoutViewerTest, SourcesResolveByNamesAndMakeOneInputPerEyeOrTwoForATrack) {
    EXPECT_TRUE(viewer->SetSourceItem(reinterpret_cast<Thumb_Item*>(subItem.get())));
    EXPECT_EQ(viewer->source.projectName, "show");
    EXPECT_EQ(viewer->source.libraryName, "reel");
    EXPECT_EQ(viewer->source.graphName, "main");
    EXPECT_EQ(viewer->source.nodeName, reelTrack->node->name);
    EXPECT_EQ(viewer->wholeTrack, 1);
    bool isTrack = false;
    EXPECT_EQ(viewer->GetSourceItem(&isTrack), reinterpret_cast<Thumb_Item*>(subItem.get()));
    EXPECT_TRUE(isTrack);
    viewer->SetFrameOffset(7);
    int32_t first = 0, end = 0;
    viewer->GetRange(&first, &end);
    EXPECT_EQ(first, 7);
    EXPECT_EQ(end, 107) << "the offset is added to both ends of [0, 100)";

    // Stereo track viewer: all four slots; only slots 0 and 1 prefetch.
    viewer->EnsureRenders(viewer->wholeTrack != 0);
    EXPECT_EQ(Slots(viewer), 4);
    for (RenderInstance* instance : viewer->renders->main) {
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->slotKind, 3);
        EXPECT_EQ(instance->slotIndex, 0);
        EXPECT_EQ(instance->projectName, "show");
        EXPECT_EQ(instance->proxyLevel, 2);
        EXPECT_EQ(instance->root, reelTrack->node);
    }
    EXPECT_NE(viewer->prefetch->slots[0].instance, nullptr);
    EXPECT_NE(viewer->prefetch->slots[1].instance, nullptr);
    EXPECT_EQ(viewer->prefetch->slots[2].instance, nullptr);
    EXPECT_TRUE(viewer->HasPrefetchThread());
    // Cancelling the loads answers the request afresh and, when asked, unlocks the four instances.
    viewer->requestState = 1;
    const int unlocks = recorder.unlocks.load();
    viewer->CancelLoads(false);
    EXPECT_EQ(viewer->requestState, 0);
    EXPECT_EQ(recorder.unlocks.load(), unlocks);
    viewer->CancelLoads(true);
    EXPECT_EQ(recorder.unlocks.load(), unlocks + 4);
    void* item = nullptr;
    _TrackM* track = nullptr;
    viewer->GetSourceTrack(&item, &track);
    EXPECT_EQ(track, reelTrack);
    EXPECT_EQ(item, subItem.get());

    // A media item: its loader, one input per eye.
    EXPECT_TRUE(viewer->SetSourceItemName("plate"));
    EXPECT_EQ(Slots(viewer), 0) << "a new source frees the renders";
    EXPECT_FALSE(viewer->HasPrefetchThread());
    EXPECT_EQ(viewer->wholeTrack, 0);
    EXPECT_EQ(viewer->GetSourceItem(&isTrack), reinterpret_cast<Thumb_Item*>(plateItem.get()));
    EXPECT_FALSE(isTrack);
    viewer->EnsureRenders(viewer->wholeTrack != 0);
    EXPECT_NE(viewer->renders->main[0], nullptr);
    EXPECT_EQ(viewer->renders->main[1], nullptr);
    EXPECT_NE(viewer->renders->main[2], nullptr);
    EXPECT_EQ(viewer->renders->main[3], nullptr);
    viewer->GetRange(&first, &end);
    EXPECT_EQ(first, 7);
    EXPECT_EQ(end, 47);

    // An item without a library leaves nothing; the old path is cleared all the same.
    TrackFakeItem bare;
    EXPECT_FALSE(viewer->SetSourceItem(reinterpret_cast<Thumb_Item*>(&bare)));
    EXPECT_TRUE(viewer->source.libraryName.empty());
    viewer->GetRange(&first, &end);
    EXPECT_EQ(end - first, 1);
}

TEST_F(LayoutViewerTest, ASourceThatNoLongerResolvesCreatesNothing) {
    ShowTrack(viewer);
    viewer->FreeRenders();
    engine->RenameLib(reel, "renamed");
    viewer->EnsureRenders(true);
    EXPECT_EQ(Slots(viewer), 0);
    EXPECT_EQ(viewer->GetSourceItem(nullptr), nullptr);
    int32_t first = 0, end = 0;
    viewer->GetRange(&first, &end);
    EXPECT_EQ(end - first, 1);
    // Another project name resolves nothing either.
    engine->RenameLib(reel, "reel");
    viewerProjects.projectName = "other";
    viewer->EnsureRenders(true);
    EXPECT_EQ(Slots(viewer), 0);
}

TEST_F(LayoutViewerTest, VersionsClampOnATrackAndThePanelIsTold) {
    struct Step {
        const char* what;
        void (*apply)(layoutViewer*);
        int32_t expected;
    };
    const Step steps[] = {
        {"SetVersion(1)", [](layoutViewer* v) { v->SetVersion(1); }, 0},
        {"SetVersion(9)", [](layoutViewer* v) { v->SetVersion(9); }, 2},
        {"NextVersion at the last", [](layoutViewer* v) { v->NextVersion(); }, 2},
        {"SetVersion(2)", [](layoutViewer* v) { v->SetVersion(2); }, 1},
        {"PrevVersion", [](layoutViewer* v) { v->PrevVersion(); }, 0},
        {"PrevVersion at 0", [](layoutViewer* v) { v->PrevVersion(); }, 0},
        {"SetVersion(-5)", [](layoutViewer* v) { v->SetVersion(-5); }, 0},
    };
    std::vector<int32_t> told;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ShowTrack(viewer);
        step.apply(viewer);
        EXPECT_EQ(viewer->GetVersion(), step.expected);
        told.push_back(step.expected);
        EXPECT_EQ(host.panelVersions, told);
        EXPECT_EQ(Slots(viewer), 0) << "the renders are freed for the new version";
        EXPECT_TRUE(viewer->HasPrefetchThread()) << "the prefetch is started again";
    }
    // Without a track source no clamp applies.
    viewer->SetSourceItemName("plate");
    viewer->EnsureRenders(false);
    viewer->SetVersion(9);
    EXPECT_EQ(viewer->GetVersion(), 8);
    // The curve the instances get is the viewer's own (a source that is no track keeps its
    // renders on a version change).
    viewer->FreeRenders();
    viewer->EnsureRenders(false);
    ASSERT_NE(viewer->renders->main[0], nullptr);
    ASSERT_NE(viewer->renders->main[0]->versionCurve, nullptr);
    EXPECT_EQ(viewer->renders->main[0]->versionCurve->Evaluate(0), 8.0f);
}

TEST_F(LayoutViewerTest, AReferenceGivesTheVersionPerClipWhileThePanelShowsItsTrack) {
    const std::string trackName = reelTrack->node->name;
    viewerProjects.playlists.push_back({"reel", trackName, "cut", {{0, 2.0f}, {1, 0.0f}}});
    viewerProjects.playlists.push_back({"reel", trackName, "flat", {}});
    host.panelSub = subItem.get();
    host.panelTrack = reelTrack;
    _ClipM* clipA = TrackClipAt(reelTrack, 0);
    _ClipM* clipB = TrackClipAt(reelTrack, 1);
    ShowTrack(viewer);

    viewer->ShowReference(&viewerProjects.playlists[0]);
    EXPECT_EQ(viewer->referenceName, "cut");
    EXPECT_EQ(host.panelVersions.back(), 0);
    EXPECT_EQ(viewer->GetReference(), &viewerProjects.playlists[0]);
    struct Case {
        _ClipM* clip;
        int32_t index;
        int32_t version;
    };
    for (const Case& c : {Case{clipA, 0, 2}, Case{clipA, 1, 0}, Case{clipB, 0, 0}})
        EXPECT_EQ(viewer->GetClipVersion(c.clip, c.index), c.version) << c.index;
    // New renders take the reference's curve.
    ShowTrack(viewer);
    ASSERT_NE(viewer->renders->main[0], nullptr);
    EXPECT_EQ(viewer->renders->main[0]->versionCurve->Evaluate(0), 2.0f);

    // The panel shows another sub: the reference goes, the own curve answers.
    viewerProjects.names[a] = "other";
    host.panelSub = a;
    EXPECT_EQ(viewer->GetReference(), nullptr);
    EXPECT_TRUE(viewer->referenceSub.empty());
    EXPECT_EQ(viewer->GetClipVersion(clipA, 0), viewer->GetVersion());

    // Sub and track names compare without regard to case; a playlist without keys shows 0.
    host.panelSub = subItem.get();
    viewerProjects.names[subItem.get()] = "REEL";
    viewer->SetVersion(3);
    viewer->ShowReference(&viewerProjects.playlists[1]);
    EXPECT_EQ(viewer->GetVersion(), 0);
    EXPECT_NE(viewer->GetReference(), nullptr);
    viewer->ClearReference();
    EXPECT_EQ(viewer->GetReference(), nullptr);
    viewer->ShowReference(nullptr);
    EXPECT_TRUE(viewer->referenceName.empty());
}

TEST_F(LayoutViewerTest, ScriptTypeMembersAndEdgeCases) {
    EXPECT_STREQ(LayoutViewerInfo().m_Name, "LayoutViewer");
    EXPECT_EQ(viewer->GetScriptInfo(), &LayoutViewerInfo());
    const std::map<std::string, uint32_t> flags = {
        {"Position", 1}, {"SourceReferenceName", 770}, {"Source", 770}, {"FrameOffset", 770}};
    for (const auto& [member, expected] : flags) {
        ScriptSymbol* symbol = LayoutViewerInfo().FindSymbol(member.c_str(), 0);
        ASSERT_NE(symbol, nullptr) << member;
        EXPECT_EQ(symbol->m_Flags & 0xFFFFu, expected) << member;
    }

    viewer->SetPosition(3, 4);
    ScriptVal table(SVT_Table);
    table["x"] = 10.0;
    table["y"] = 20.0;
    const struct {
        std::vector<ScriptVal> arguments;
        int32_t x, y;
        bool returnsTable;
    } positions[] = {
        {{}, 3, 4, true},
        {{ScriptVal(5.0)}, 3, 4, true}, // one number only returns the table
        {{ScriptVal("x")}, 3, 4, true},
        {{ScriptVal(5.9), ScriptVal(-6.9)}, 5, -6, false},
        {{table}, 10, 20, false},
        {{ScriptVal(1e12), ScriptVal(1.0)}, 10, 20, false}, // out of int32: ignored
    };
    for (const auto& c : positions) {
        ScriptVal result = CallViewer(viewer, "Position", c.arguments);
        int32_t x = 0, y = 0;
        viewer->GetPosition(&x, &y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(result.IsTable(), c.returnsTable);
        if (c.returnsTable) {
            EXPECT_EQ(result["x"].ToNumber(), double(c.x));
        }
    }

    const struct {
        ScriptVal value;
        int32_t stored;
    } offsets[] = {{ScriptVal(2.7), 2},
                   {ScriptVal(-2.7), -2},
                   {ScriptVal("9"), -2},
                   {ScriptVal(3e10), -2},
                   {ScriptVal(std::numeric_limits<double>::quiet_NaN()), -2}};
    for (const auto& c : offsets) {
        CallViewer(viewer, "FrameOffset", {c.value}, true);
        EXPECT_EQ(viewer->GetFrameOffset(), c.stored);
    }
    EXPECT_EQ(CallViewer(viewer, "FrameOffset").ToNumber(), -2.0);

    CallViewer(viewer, "SourceReferenceName", {ScriptVal("reel")}, true);
    EXPECT_STREQ(CallViewer(viewer, "SourceReferenceName").ToString(""), "reel");
    CallViewer(viewer, "SourceReferenceName", {ScriptVal("missing")}, true);
    CallViewer(viewer, "SourceReferenceName", {ScriptVal(4.0)}, true);
    EXPECT_EQ(viewer->source.libraryName, "reel");
    EXPECT_TRUE(CallViewer(viewer, "Source").IsNil());
}

TEST_F(LayoutViewerTest, DisplaySettingsLutsAndTheCopyConstructor) {
    LutEntry* own = reinterpret_cast<LutEntry*>(0x10);
    LutEntry* foreign = reinterpret_cast<LutEntry*>(0x20);
    viewerProjects.luts = {own};
    EXPECT_TRUE(viewer->SetLut(own));
    viewer->ToggleLut();
    EXPECT_EQ(viewer->lut, nullptr);
    viewer->ToggleLut();
    EXPECT_EQ(viewer->lut, own) << "toggling twice restores";
    EXPECT_FALSE(viewer->SetLut(foreign));
    EXPECT_EQ(viewer->lut, nullptr) << "another project's entry clears";
    viewer->ToggleLut();
    EXPECT_EQ(viewer->lut, own) << "the remembered one comes back";

    const struct {
        int32_t channel;
        bool toggle;
        int32_t result;
    } channels[] = {{1, true, 1}, {1, true, 0}, {3, false, 3}, {3, false, 3}, {2, true, 2}};
    for (const auto& c : channels) {
        viewer->SetChannel(c.channel, c.toggle);
        EXPECT_EQ(viewer->channel, c.result);
    }
    viewer->ResetChannel();
    EXPECT_EQ(viewer->channel, 0);

    const size_t masksBefore = CropMaskTable.size();
    auto mask = std::make_unique<CropMask>();
    mask->name.Set("scope");
    CropMaskTable.push_back(std::move(mask));
    const int32_t index = int32_t(CropMaskTable.size());
    viewer->SetCropMask(index);
    EXPECT_EQ(viewer->cropMask, "scope");
    for (int32_t outside : {0, index + 1, -1}) {
        viewer->SetCropMask(outside);
        EXPECT_TRUE(viewer->cropMask.empty()) << outside;
    }

    // The copy: source, place, display settings, offsets and the curve; everything else fresh.
    ShowTrack(viewer);
    viewer->SetVersion(2);
    ShowTrack(viewer);
    viewer->SetCropMask(index);
    viewer->SetFlipFlop(true, false);
    viewer->SetChannel(4, false);
    viewer->SetPosition(30, 40);
    viewer->SetFrameOffset(5);
    viewerProjects.playlists.push_back({"reel", reelTrack->node->name, "cut", {{0, 1.0f}}});
    viewer->ShowReference(&viewerProjects.playlists[0]);
    ShowTrack(viewer);
    {
        layoutViewer copy(*viewer);
        EXPECT_EQ(copy.source.libraryName, "reel");
        EXPECT_EQ(copy.source.modes[0], 3);
        EXPECT_EQ(copy.position[0], 30);
        EXPECT_EQ(copy.cropMask, "scope");
        EXPECT_EQ(copy.flip, 1);
        EXPECT_EQ(copy.channel, 4);
        EXPECT_EQ(copy.GetFrameOffset(), 5);
        EXPECT_EQ(copy.GetVersion(), viewer->GetVersion());
        EXPECT_NE(copy.versionCurve.get(), viewer->versionCurve.get());
        EXPECT_EQ(Slots(&copy), 0);
        EXPECT_TRUE(copy.referenceName.empty());
        EXPECT_EQ(copy.lut, nullptr);
        EXPECT_FALSE(copy.HasPrefetchThread());
        EXPECT_EQ(copy.wholeTrack, 0);
        EXPECT_EQ(copy.layout, nullptr);
        EXPECT_TRUE(copy.name.empty());
    }
    CropMaskTable.resize(masksBefore);
}

TEST_F(LayoutViewerTest, DestructionWarnsForEachHeldPicture) {
    ShowTrack(viewer);
    // Stand-ins: the destructor only warns about pictures still held, it never hands them back.
    viewer->renders->current[0] = reinterpret_cast<RenderPicture*>(0x1);
    viewer->renders->pending[3] = reinterpret_cast<RenderPicture*>(0x2);
    testing::internal::CaptureStdout();
    layout->viewers.clear();
    const std::string printed = testing::internal::GetCapturedStdout();
    size_t warnings = 0;
    for (size_t at = printed.find("WARNING: stored image not freed !!\n"); at != std::string::npos;
         at = printed.find("WARNING: stored image not freed !!\n", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 2u) << printed;
}

// ---- Prefetch ----

TEST_F(LayoutViewerTest, PrefetchRendersTheLoopWrappedTimeOfEachFrame) {
    ShowTrack(viewer);
    ASSERT_TRUE(Parked(viewer));
    recorder.Clear();
    struct Case {
        int32_t loopIn, loopOut, frame;
        float time;
    };
    // The track is 100 frames long.
    const Case cases[] = {{20, 100, 105, 25.0f}, {0, 0, 105, 5.0f}, {0, 0, 40, 40.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        transport.loopIn = c.loopIn;
        transport.loopOut = c.loopOut;
        viewer->ResetPrefetch();
        ASSERT_TRUE(Parked(viewer));
        recorder.Clear();
        viewer->RequestRange(c.frame, 0, 0);
        ASSERT_TRUE(WaitFor([&] { return recorder.Count() >= 2; })) << "slots 0 and 1";
        ASSERT_TRUE(Parked(viewer));
        for (const ViewerRenderCall& call : recorder.Calls()) {
            EXPECT_EQ(call.time, c.time);
            EXPECT_EQ(call.kind, 2u);
            EXPECT_EQ(call.viewFlags, 0u);
        }
        EXPECT_EQ(viewer->prefetch->slots[0].instance->projectName, "show");
        EXPECT_EQ(viewer->prefetch->slots[0].instance->proxyLevel, 2);
    }
}

TEST_F(LayoutViewerTest, RequestRangeWakesOnChangeAndKeepsNextInside) {
    // Without a thread: the range arithmetic alone.
    host.config.preBufferingOn = false;
    const struct {
        int32_t next;
        int32_t expected;
    } cases[] = {{15, 15}, {5, 10}, {30, 10}};
    for (const auto& c : cases) {
        viewer->RequestRange(0, 0, 12);
        viewer->prefetch->next = c.next;
        viewer->RequestRange(10, 0, 12);
        EXPECT_EQ(viewer->prefetch->next, c.expected) << c.next;
        EXPECT_EQ(viewer->prefetch->last, 22);
    }

    // Pre-buffering off: no thread, the layout ready at once, no prefetch instances.
    layout->state = PlayerLayout_Layout::Preparing;
    ShowTrack(viewer);
    EXPECT_FALSE(viewer->HasPrefetchThread());
    EXPECT_EQ(layout->state, PlayerLayout_Layout::Ready);
    EXPECT_EQ(viewer->prefetch->slots[0].instance, nullptr);
    viewer->FreeRenders();

    host.config.preBufferingOn = true;
    ShowTrack(viewer);
    ASSERT_TRUE(viewer->HasPrefetchThread());
    ASSERT_TRUE(Parked(viewer));
    const int64_t before = viewer->prefetch->wakes.load();
    viewer->RequestRange(0, 0, 3);
    viewer->RequestRange(0, 0, 3);
    EXPECT_EQ(viewer->prefetch->wakes.load(), before + 1) << "the same range twice wakes once";
    EXPECT_TRUE(WaitFor([&] { return viewer->IsPrefetchIdle(); }));
    // A far jump unlocks the prefetched frames first.
    const int unlocks = recorder.unlocks.load();
    viewer->RequestRange(500, 0, 3);
    EXPECT_EQ(recorder.unlocks.load(), unlocks + 2);
    EXPECT_EQ(viewer->prefetch->wakes.load(), before + 2);

    // A reset parks the range at the playhead, or at its old first frame without controls.
    auto range = [&] {
        std::scoped_lock lock(viewer->prefetch->rangeLock);
        return std::vector<int32_t>{viewer->prefetch->active, viewer->prefetch->first, viewer->prefetch->last,
                                    viewer->prefetch->next};
    };
    transport.frame = 33;
    viewer->ResetPrefetch();
    EXPECT_EQ(range(), (std::vector<int32_t>{0, 33, 33, 33}));
    transport.hasControls = false;
    viewer->RequestRange(40, 0, 2);
    viewer->ResetPrefetch();
    EXPECT_EQ(range(), (std::vector<int32_t>{0, 40, 40, 40}));
}

TEST_F(LayoutViewerTest, StereoRendersEachFrameTwiceLeftFirst) {
    ThePlayerDisplay().stereoMode = 1;
    viewer->SetSourceItemName("plate");
    viewer->EnsureRenders(false);
    ASSERT_TRUE(Parked(viewer));
    recorder.Clear();
    viewer->RequestRange(3, 0, 1);
    ASSERT_TRUE(WaitFor([&] { return viewer->IsPrefetchIdle() && recorder.Count() >= 4; }));
    std::vector<std::pair<float, uint32_t>> seen;
    for (const ViewerRenderCall& call : recorder.Calls())
        seen.push_back({call.time, call.viewFlags});
    const std::vector<std::pair<float, uint32_t>> expected = {{3.0f, 8u}, {3.0f, 4u}, {4.0f, 8u}, {4.0f, 4u}};
    ASSERT_GE(seen.size(), 4u);
    seen.resize(4);
    EXPECT_EQ(seen, expected);

    // One eye chosen: one render with that eye's flag.
    ThePlayerDisplay().stereoMode = 0;
    for (auto [view, flag] : {std::pair{2, 4u}, std::pair{1, 8u}}) {
        ThePlayerDisplay().stereoView = view;
        recorder.Clear();
        viewer->RequestRange(20, 0, 0);
        ASSERT_TRUE(WaitFor([&] { return recorder.Count() >= 1 && viewer->IsPrefetchIdle(); }));
        EXPECT_EQ(recorder.Calls()[0].viewFlags, flag);
    }

    // A library of no open project is skipped.
    viewerProjects.projectOpen = false;
    viewer->RequestRange(30, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return viewer->IsPrefetchIdle(); }));
    recorder.Clear();
    viewer->RequestRange(40, 0, 0);
    const int64_t passes = viewer->prefetch->passes.load();
    ASSERT_TRUE(
        WaitFor([&] { return viewer->prefetch->passes.load() > passes && viewer->IsPrefetchIdle(); }));
    EXPECT_EQ(recorder.Count(), 0u);
}

TEST_F(LayoutViewerTest, StopReturnsQuicklyWhileRendersAreSlowAndARunningViewerDiesCleanly) {
    recorder.busyMs = 200;
    ShowTrack(viewer);
    ASSERT_TRUE(Parked(viewer));
    viewer->RequestRange(0, 0, 50);
    ASSERT_TRUE(WaitFor([&] { return recorder.Count() >= 1; }));
    const auto start = std::chrono::steady_clock::now();
    viewer->StopPrefetch();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, ScaledLimit(std::chrono::seconds(1)));
    EXPECT_FALSE(viewer->HasPrefetchThread());
    EXPECT_EQ(viewer->prefetch->slots[0].instance, nullptr);

    // A second viewer deleted while its thread renders: the destructor stops it first.
    layoutViewer* other = layout->ViewerCreate("other");
    ShowTrack(other);
    ASSERT_TRUE(Parked(other));
    const size_t before = recorder.Count();
    other->RequestRange(0, 0, 50);
    ASSERT_TRUE(WaitFor([&] { return recorder.Count() > before; }));
    std::weak_ptr<ViewerPrefetch> record = other->prefetch;
    layout->viewers.pop_back();
    EXPECT_TRUE(record.expired()) << "the thread has let go of its record";
}

TEST_F(LayoutViewerTest, StressRangesLoopPointsAndVersionsWhileTheThreadRenders) {
    ShowTrack(viewer);
    std::mt19937 random(99);
    for (int i = 0; i < 1000; ++i) {
        transport.loopIn = int32_t(random() % 50);
        transport.loopOut = int32_t(random() % 2 ? 0 : 60 + random() % 40);
        viewer->RequestRange(int32_t(random() % 200), int32_t(random() % 5), int32_t(random() % 12));
        if (i % 3 == 0) viewer->IsPrefetchIdle();
        if (i % 50 == 0) {
            viewer->SetVersion(int32_t(random() % 4));
            viewer->EnsureRenders(true);
        }
        if (i % 97 == 0) viewer->ResetPrefetch();
    }
    ASSERT_TRUE(viewer->HasPrefetchThread());
    // The thread still answers a new range after all that.
    recorder.Clear();
    viewer->RequestRange(1000, 0, 2);
    EXPECT_TRUE(WaitFor([&] { return recorder.Count() > 0; }));
    viewer->StopPrefetch();
}

} // namespace

// ---- Information overlay ----

namespace {

// Kind-32 renders list the outputs the test gives; the custom fields come from a table of the
// test, and the host records whether the metadata record's lock was held when it was asked.
class InfoViewerEngine : public RecordingViewerEngine {
public:
    RenderPicture* Render(RenderLib* engine, RenderInstance* instance, FrameResult* result,
                          RenderRequest* request) override {
        RecordingViewerEngine::Render(engine, instance, result, request);
        if (request->kind != 32) return nullptr;
        for (const Output& o : outputs) {
            auto* output = new FrameOutput();
            output->frame = o.frame;
            output->name = o.name;
            if (o.record) {
                o.record->IncRef();
                output->metaData = o.record;
            }
            result->outputs.push_back(output);
        }
        return nullptr;
    }
    struct Output {
        int32_t frame;
        std::string name;
        MetaData* record;
    };
    std::vector<Output> outputs;
};

class InfoHost : public ViewerHost {
public:
    void CustomFields(const std::function<void(const ScriptVal& custom)>& use) override {
        ++calls;
        // Another thread asks for the record's lock now; while the caller holds it, that thread
        // gets it only after this call has returned.
        if (record && !probe.joinable())
            probe = std::thread([this] {
                record->ObtainLock();
                heldByCaller = returned.load();
                record->ReleaseLock();
            });
        use(custom);
        returned = true;
    }
    std::thread probe;
    std::atomic<bool> returned{false};
    ScriptVal custom{SVT_Table};
    MetaData* record = nullptr;
    int calls = 0;
    std::atomic<bool> heldByCaller{false};
};

} // namespace

TEST_F(LayoutViewerTest, OverlayLinesForTrackAndSingleItemOutputs) {
    InfoViewerEngine info;
    SetViewerEngine(&info);
    InfoHost infoHost;
    SetPlayerHost(&infoHost);

    // A record with a named, an unnamed and a schema-less key.
    auto* record = new MetaData();
    record->IncRef();
    ScriptVal named(SVT_Table);
    named["Name"] = "Camera";
    named["Type"] = "String";
    ScriptVal unnamed(SVT_Table);
    unnamed["Type"] = "Int";
    (*record->GetSchema("File"))["cam"] = named;
    (*record->GetSchema("File"))["iso"] = unnamed;
    (*record->GetData("File"))["cam"] = "A7 \xC3\xA9";
    (*record->GetData("File"))["iso"] = 800;
    (*record->GetData("File"))["lens"] = std::string(400, 'x').c_str();
    (*record->GetData("Shot"))["take"] = 3;
    record->SetState(kMetaStateComplete);
    ScriptVal take(SVT_Table);
    take["Name"] = "Take";
    take["Metadata"] = "Shot.take";
    ScriptVal missing(SVT_Table);
    missing["Name"] = "Reel";
    missing["Metadata"] = "Shot.reel";
    infoHost.custom[1.0] = take;
    infoHost.custom[2.0] = missing;
    infoHost.record = record;

    info.outputs = {{1010, "/shots/b.1010.exr", record}, {7, "/shots/bg.0007.exr", nullptr}};
    ShowTrack(viewer);
    viewer->renders->currentSize[0][0] = 2048;
    viewer->renders->currentSize[0][1] = 858;
    viewer->renders->main[0]->time = 60.0f; // clip B, the second clip, from frame 50
    viewer->BuildInfoLines();
    ASSERT_TRUE(infoHost.probe.joinable());
    infoHost.probe.join();
    const _ClipM* clipB = TrackClipAt(reelTrack, 1);
    const int32_t clipFrame = 60 - TrackRoundFrame(ClipGetRaw(const_cast<_ClipM*>(clipB), "inPoint"));
    char frameLine[128];
    std::snprintf(frameLine, sizeof frameLine, "Frame: 60 , Clip: 2 , Clip frame: %d , Media frame: 1010",
                  clipFrame);
    const std::vector<std::string> expected = {
        "Camera: A7 \xC3\xA9",
        "???: 800",
        "lens: " + std::string(250, 'x'),
        "Take: 3",
        "Reel: ",
        "Resolution: 2048 x 858",
        frameLine,
        "/shots/b.1010.exr",
        "Resolution: 2048 x 858",
        "Frame: 60 , Clip: 2 , Clip frame: " + std::to_string(clipFrame) + " , Media frame: 7",
        "/shots/bg.0007.exr",
    };
    EXPECT_EQ(viewer->infoLines, expected);
    EXPECT_EQ(infoHost.calls, 1);
    EXPECT_TRUE(infoHost.heldByCaller);
    EXPECT_TRUE(viewer->inputsComplete);

    // A single media item: frame 0 and no clip parts; an incomplete record gives no metadata
    // lines; an incomplete slot clears the complete flag.
    record->SetState(kMetaStateRequested);
    info.outputs = {{12, "/plates/p.0012.dpx", record}};
    layoutViewer* single = layout->ViewerCreate("single");
    single->SetSourceItem(reinterpret_cast<Thumb_Item*>(plateItem.get()));
    single->EnsureRenders(false);
    ASSERT_NE(single->renders->main[0], nullptr);
    single->renders->currentComplete[2] = 0;
    single->BuildInfoLines();
    const std::vector<std::string> plain = {"Resolution: 1024 x 768", "Frame: 0 , Media frame: 12",
                                            "/plates/p.0012.dpx"};
    EXPECT_EQ(single->infoLines, plain);
    EXPECT_FALSE(single->inputsComplete);
    EXPECT_FLOAT_EQ(single->GetDissolve(5), 1.0f);

    record->DecRef();
    SetPlayerHost(&host);
    SetViewerEngine(&recorder);
}

// ---- Draw pass ----

namespace {

constexpr int kDrawWidth = 320, kDrawHeight = 180;

bool LockBlueFirst(const TextureLock& lock) {
    return (lock.layoutCode & kLayoutChannelOrderMask) == kLayoutBlueFirst;
}

// The colour of a frame's pixel (x along a row, y the row from the top).
using FrameColour = std::function<std::array<uint8_t, 3>(uint32_t x, uint32_t y)>;

FrameColour Solid(uint8_t r, uint8_t g, uint8_t b) {
    return [=](uint32_t, uint32_t) { return std::array<uint8_t, 3>{r, g, b}; };
}

// Four quadrants of a width x height frame: top left, top right, bottom left, bottom right.
FrameColour Quadrants(uint32_t width, uint32_t height, const uint8_t (*quadrants)[3]) {
    return [=](uint32_t x, uint32_t y) {
        const uint8_t* c = quadrants[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)];
        return std::array<uint8_t, 3>{c[0], c[1], c[2]};
    };
}

// An 8-bit RGB TIFF file of the colours, as the image readers read it.
bool WriteTiffFrame(const std::string& path, uint32_t width, uint32_t height, const FrameColour& colour) {
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const std::array<uint8_t, 3> c = colour(x, y);
            std::memcpy(&rgb[(size_t(y) * width + x) * 3], c.data(), 3);
        }
    ImageInfo image;
    image.data = rgb.data();
    image.rowBytes = int32_t(width * 3);
    image.width = width;
    image.height = height;
    image.depth = 8;
    image.channels = 3;
    ImageWriter writer;
    int error = 0;
    return writer.SetupFile(path.c_str(), width, height, 3, 8, 95) && writer.Open(&error) &&
           writer.Write(&image) && writer.Close();
}

// The test pattern's quadrants.
const uint8_t kPattern[4][3] = {{200, 40, 200}, {40, 200, 40}, {120, 120, 120}, {240, 240, 240}};

} // namespace

// The plate shows frames that its loader reads from TIFF files (written by the test) through the
// real frame cache, rendered by the render engine itself.
class FileFrameViewerTest : public LayoutViewerTest {
protected:
    FileCacheFactory Factory() override { return &MakeFileCache; }
    void SetUp() override {
        LayoutViewerTest::SetUp();
        if (HasFatalFailure()) return;
        SetViewerEngine(nullptr); // the render engine's own renders
        ASSERT_TRUE(RDevice_OpenGL::Attach(engine->GetRenderDevice()->GLDevice(), nullptr));
        system = engine->GetRenderSystem();
        loader = dynamic_cast<_Loader*>(plateLoader->renderNode);
        ASSERT_NE(loader, nullptr);
        ASSERT_TRUE(viewer->SetSourceItem(reinterpret_cast<Thumb_Item*>(plateItem.get())));
    }
    // The plate shows "<stem>.0001.tif" from now on (the frame cache knows a file by its path:
    // a stem serves one picture), side by side when sideBySide (eye 0 the left half); the
    // viewer's renders start again.
    void ShowFile(const char* stem, uint32_t width, uint32_t height, const FrameColour& colour,
                  bool sideBySide = false) {
        const std::string name = std::string(stem) + ".0001.tif";
        ASSERT_TRUE(WriteTiffFrame(frames / name, width, height, colour)) << name;
        LoadOneFile(stem, ".tif");
        loader->SetStereoMode(sideBySide ? "$Horizontal" : "");
        viewer->FreeRenders();
    }
    // The loader reads "<stem>.0001<extension>" of the frames folder, its one file, from now on.
    void LoadOneFile(const std::string& stem, const std::string& extension) {
        auto* sequence = new FileSequence();
        sequence->SetFolder(frames.Path().c_str(), nullptr);
        sequence->SetAffixes((stem + ".").c_str(), extension.c_str());
        sequence->AddEntry((stem + ".0001" + extension).c_str(), 1);
        delete loader->sequence;
        loader->sequence = sequence;
    }
    // Runs draw (a pass 1 of the viewer) until every slot the stereo mode uses shows its frame
    // read from the file.
    bool DrawUntilShown(const std::function<void()>& draw) {
        std::vector<int> slots = {0};
        if (ThePlayerDisplay().stereoMode.load() > 0) slots.push_back(2);
        return WaitFor(
            [&] {
                draw();
                if (FileCache* cache = engine->GetFrameCache()) cache->WaitForReady(5);
                for (int slot : slots)
                    if (!viewer->renders || !viewer->renders->current[slot] ||
                        viewer->renders->currentFrame[slot] < 0)
                        return false;
                return true;
            },
            std::chrono::seconds(20));
    }

    TempFolder frames;
    _Loader* loader = nullptr;
    RenderSystem* system = nullptr;
};

// The draw pass into an off-screen target (320 x 180, 6 layout units a pixel).
class ViewerDrawTest : public FileFrameViewerTest {
protected:
    void SetUp() override {
        FileFrameViewerTest::SetUp();
        if (HasFatalFailure()) return;
        // 6 layout units a pixel, the viewer (1920 x 1080) filling the pane.
        view.mainViewport.SetContentRect({0, 0, kDrawWidth, kDrawHeight});
        view.mainViewport.SetWorldRangeX(-960, 960);
        view.mainViewport.SetWorldRangeY(-540, 540);
        tool->AttachView(&view);
        TextureDesc desc;
        desc.width = kDrawWidth;
        desc.height = kDrawHeight;
        desc.channels = 4;
        desc.bitsPerChannel = 8;
        desc.usage = kTextureUsageOffscreenTarget;
        target = system->CreateRenderPicture(desc);
        ASSERT_NE(target, nullptr);
    }
    void TearDown() override {
        for (int slot = 0; slot < 4; ++slot)
            viewer->ReleaseShader(slot);
        tool->AttachView(nullptr);
        FileFrameViewerTest::TearDown();
    }
    // Draws until the frame is shown, then once more for the picture.
    std::vector<uint8_t> DrawShown() {
        EXPECT_TRUE(DrawUntilShown([&] { DrawPass(); }));
        return DrawPass();
    }
    // Draws pass 1 into the target and reads it back (target row r holds window row r), each
    // pixel turned red first whatever channel order the target's lock reports.
    std::vector<uint8_t> DrawPass() {
        target->Fill(0, 0, 0, 1);
        EXPECT_TRUE(target->BeginTarget());
        viewer->Draw(1);
        target->EndTarget();
        TextureLock lock;
        std::vector<uint8_t> rows(size_t(kDrawWidth) * kDrawHeight * 4);
        auto* p = static_cast<uint8_t*>(target->texture->WriteStart(&lock, 0));
        for (int y = 0; p && y < kDrawHeight; ++y)
            std::memcpy(&rows[size_t(y) * kDrawWidth * 4], p + size_t(y) * lock.rowPitch,
                        size_t(kDrawWidth) * 4);
        target->texture->WriteEnd();
        if (LockBlueFirst(lock))
            for (size_t i = 0; i < rows.size(); i += 4)
                std::swap(rows[i], rows[i + 2]);
        return rows;
    }
    static std::array<int, 3> At(const std::vector<uint8_t>& rows, int x, int y) {
        const uint8_t* p = &rows[(size_t(y) * kDrawWidth + x) * 4];
        return {p[0], p[1], p[2]};
    }

    PaneView view;
    RenderPicture* target = nullptr;
};

TEST_F(ViewerDrawTest, TheTestPatternFillsTheViewer) {
    ShowFile("pattern", 640, 360, Quadrants(640, 360, kPattern));
    const std::vector<uint8_t> rows = DrawShown();
    for (int q = 0; q < 4; ++q) {
        const int x = q % 2 ? 240 : 80, y = q < 2 ? 45 : 135;
        const std::array<int, 3> got = At(rows, x, y);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[c], kPattern[q][c], 1) << "quadrant " << q << " channel " << c;
    }
}

TEST_F(ViewerDrawTest, TheLayoutIsReadyOnceItsViewerShowsTheFrame) {
    // A mono viewer also holds the right eye's instance, which it never renders: the layout must
    // still count as ready, or every-frame playback stalls and the sound never starts.
    for (const bool stereo : {false, true}) {
        SCOPED_TRACE(stereo ? "stereo" : "mono");
        ThePlayerDisplay().stereoMode = stereo ? 1 : 0;
        ShowFile(stereo ? "pairready" : "ready", 640, 360, Solid(90, 160, 90), stereo);
        DrawShown();
        ASSERT_TRUE(viewer->renders && viewer->renders->main[0] && viewer->renders->main[2]);
        EXPECT_TRUE(layout->IsReady());
    }
    ThePlayerDisplay().stereoMode = 0;
}

namespace {

// A 10-bit DPX file of a gradient (red along x, green along y, blue in steps along both), as the
// render queue writes one.
bool WriteDpxGradient(const std::string& path, uint32_t width, uint32_t height) {
    std::vector<float> rgba(size_t(width) * height * 4, 1.0f);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            float* p = &rgba[(size_t(y) * width + x) * 4];
            p[0] = float(x) / float(width - 1);
            p[1] = float(y) / float(height - 1);
            p[2] = float((x * 7 + y * 3) % 1024) / 1023.0f;
        }
    std::vector<uint16_t> halves(rgba.size());
    FloatsToHalves(rgba.data(), halves.data(), uint32_t(rgba.size()));
    return WriteHalfFrameFile(path, halves.data(), width, height);
}

// Forwards to the render engine, but no request lets the output pass be skipped.
class FullPathEngine : public ViewerEngine {
public:
    RenderPicture* Render(RenderLib* engine, RenderInstance* instance, FrameResult* result,
                          RenderRequest* request) override {
        if (request) request->directInput = 0;
        return ViewerEngine::Render(engine, instance, result, request);
    }
};

} // namespace

TEST_F(ViewerDrawTest, APlainDpxFrameSkipsTheOutputPassAndLooksTheSame) {
    // Sizes of powers of two: the output pass samples its input exactly at the texel centres
    // then (at other sizes its interpolated coordinates miss them by a rounding step, and it
    // shifts a few texels by one step of the half float; the shortcut keeps the frame's values).
    ASSERT_TRUE(WriteDpxGradient(frames / "gradient.0001.dpx", 512, 256));
    LoadOneFile("gradient", ".dpx");
    viewer->FreeRenders();
    auto shownPass = [&]() -> const GPUPass* {
        RenderInstance* instance = viewer->renders ? viewer->renders->main[0] : nullptr;
        return instance && instance->gpuLib && !instance->gpuLib->outputPasses.empty()
                   ? instance->gpuLib->outputPasses.front()
                   : nullptr;
    };

    const std::vector<uint8_t> shortcut = DrawShown();
    const GPUPass* pass = shownPass();
    ASSERT_NE(pass, nullptr);
    EXPECT_TRUE(pass->directBound);
    EXPECT_EQ(pass->draws, 0u);
    // The gradient is on the screen (rows 10 to 170 of the pane): green grows downwards, and
    // the picture changes along a row.
    EXPECT_LT(At(shortcut, 160, 20)[1] + 100, At(shortcut, 160, 160)[1]);
    EXPECT_NE(At(shortcut, 20, 90), At(shortcut, 300, 90));

    // The same frame through the output pass. The engine calls change only while no prefetch
    // thread runs.
    static FullPathEngine full;
    viewer->FreeRenders();
    SetViewerEngine(&full);
    const std::vector<uint8_t> drawn = DrawShown();
    pass = shownPass();
    const bool drawnDirect = pass && pass->directBound;
    const uint64_t drawnDraws = pass ? pass->draws : 0;
    viewer->FreeRenders();
    SetViewerEngine(nullptr);
    EXPECT_FALSE(drawnDirect);
    EXPECT_GT(drawnDraws, 0u);
    ASSERT_EQ(drawn.size(), shortcut.size());
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < drawn.size(); ++i)
        if (drawn[i] != shortcut[i] && differing++ == 0) first = i;
    EXPECT_EQ(differing, 0u) << "first at byte " << first << " (pixel " << first / 4 % kDrawWidth << ", "
                             << first / 4 / kDrawWidth << "): " << int(shortcut[first]) << " against "
                             << int(drawn[first]);

    // The log-to-linear conversion changes the picture: the pass draws it.
    loader->SetConversion(false, 95, 685, 0.6, 1.0);
    viewer->FreeRenders();
    DrawShown();
    pass = shownPass();
    ASSERT_NE(pass, nullptr);
    EXPECT_FALSE(pass->directBound);
    EXPECT_GT(pass->draws, 0u);
}

namespace {

// A 1280 x 360 side-by-side pair: eye 0 (150, 150, 150) on the left, eye 1 (100, 60, 200).
FrameColour SideBySidePair() {
    return [](uint32_t x, uint32_t) {
        return x < 640 ? std::array<uint8_t, 3>{150, 150, 150} : std::array<uint8_t, 3>{100, 60, 200};
    };
}

bool Near(const std::array<int, 3>& got, int r, int g, int b, int tolerance = 2) {
    return std::abs(got[0] - r) <= tolerance && std::abs(got[1] - g) <= tolerance &&
           std::abs(got[2] - b) <= tolerance;
}

} // namespace

// A card draws the engine's picture of a 2K frame scaled into its 192 x 144 thumbnail, puts the
// picture's placement back and leaves its own blending in the material; the viewer then shows the
// same frame, holding that picture still or getting it again from the engine's pool. Either way
// the frame fills the viewer in its own colours.
TEST_F(ViewerDrawTest, AFrameAThumbnailDrewBeforeFillsTheViewer) {
    // A 2048 x 1080 DPX plate of one colour. The writer puts a frame's first three samples into
    // red, green and blue, as a frame read back from a 16-bit render target holds them, whatever
    // its channel-order bits say.
    const uint32_t width = 2048, height = 1080;
    std::vector<float> rgba(size_t(width) * height * 4, 1.0f);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = 40 / 255.0f;
        rgba[i + 1] = 160 / 255.0f;
        rgba[i + 2] = 80 / 255.0f;
    }
    std::vector<uint16_t> halves(rgba.size());
    FloatsToHalves(rgba.data(), halves.data(), uint32_t(rgba.size()));
    ASSERT_TRUE(WriteHalfFrameFile(frames / "plate.0001.dpx", halves.data(), width, height));
    LoadOneFile("plate", ".dpx");

    TextureDesc cardDesc;
    cardDesc.width = 192;
    cardDesc.height = 144;
    cardDesc.channels = 4;
    cardDesc.bitsPerChannel = 8;
    cardDesc.usage = kTextureUsageOffscreenTarget;
    RenderPicture* card = system->CreateRenderPicture(cardDesc);
    ASSERT_NE(card, nullptr);
    // What the card's drawing does to the frame's picture: 192 x 101 at row 21, colour replaced,
    // the placement it found put back.
    auto drawCard = [&](RenderPicture* frame) {
        ASSERT_TRUE(card->BeginTarget());
        card->texture->Clear(0, 0, 0, 1);
        if (frame->material) {
            frame->material->blendCode = 13;
            frame->material->filterCode = 1;
            std::fill(std::begin(frame->material->furtherWords), std::end(frame->material->furtherWords), 1);
        }
        const float found[4] = {frame->position[0], frame->position[1], frame->scale[0], frame->scale[1]};
        frame->position[0] = 0;
        frame->position[1] = 21;
        frame->scale[0] = frame->scale[1] = 192.0f / float(width);
        frame->Draw();
        frame->position[0] = found[0], frame->position[1] = found[1];
        frame->scale[0] = found[2], frame->scale[1] = found[3];
        card->EndTarget();
    };
    auto expectFilled = [&](const std::vector<uint8_t>& rows) {
        // The frame is 1920 x 1012.5 in the 1920 x 1080 project: rows 6 to 174 of the pane.
        for (auto [x, y] : {std::pair{4, 10}, {160, 90}, {316, 170}, {316, 10}, {4, 170}})
            EXPECT_TRUE(Near(At(rows, x, y), 40, 160, 80))
                << "at " << x << ", " << y << ": " << At(rows, x, y)[0] << " " << At(rows, x, y)[1] << " "
                << At(rows, x, y)[2];
    };

    expectFilled(DrawShown());
    for (bool again : {false, true}) {
        SCOPED_TRACE(again ? "rendered again from the pool" : "the picture held");
        ASSERT_NE(viewer->renders->current[0], nullptr);
        drawCard(viewer->renders->current[0]);
        if (again) {
            viewer->FreeRenders();
            expectFilled(DrawShown());
        } else {
            expectFilled(DrawPass());
        }
    }
    system->ReleaseRenderPicture(card);
}

TEST_F(ViewerDrawTest, FitCropAndStereoModes) {
    // A 2048 x 858 picture in a 1920 x 1080 project: 1920 x 804.375 centred, so rows 0 to 22 of
    // the pane (6 units a pixel) stay clear.
    ShowFile("wide", 2048, 858, Solid(90, 160, 90));
    std::vector<uint8_t> rows = DrawShown();
    EXPECT_TRUE(Near(At(rows, 160, 10), 0, 0, 0));
    EXPECT_TRUE(Near(At(rows, 160, 24), 90, 160, 90));
    EXPECT_TRUE(Near(At(rows, 160, 155), 90, 160, 90));
    EXPECT_TRUE(Near(At(rows, 160, 170), 0, 0, 0));
    EXPECT_FLOAT_EQ(viewer->quad.y[2] - viewer->quad.y[0], 804.375f / 6.0f);

    // A 2.39 : 1 crop at full opacity cuts a 16 : 9 picture to its middle band (about 134 rows).
    CropMaskTable.push_back(std::make_unique<CropMask>());
    CropMaskTable.back()->name.Set("scope");
    CropMaskTable.back()->aspectWidth = 2.39f;
    ShowFile("full", 640, 360, Solid(90, 160, 90));
    viewer->cropMask = "scope";
    rows = DrawShown();
    EXPECT_TRUE(Near(At(rows, 160, 15), 0, 0, 0));
    EXPECT_TRUE(Near(At(rows, 160, 30), 90, 160, 90));
    EXPECT_TRUE(Near(At(rows, 160, 165), 0, 0, 0));
    viewer->cropMask.clear();
    CropMaskTable.pop_back();

    // Stereo pairs from a side-by-side file: eye 0 (the left half) in slot 0, eye 1 in slot 2.
    ShowFile("pair", 1280, 360, SideBySidePair(), true);
    ThePlayerDisplay().stereoView = 3;

    // Difference: (left - right) / 2 + 0.5 per channel.
    ThePlayerDisplay().stereoMode = 9;
    rows = DrawShown();
    auto half = [](int l, int r) { return int(std::lround(((l - r) / 255.0 * 0.5 + 0.5) * 255.0)); };
    EXPECT_TRUE(Near(At(rows, 100, 100), half(150, 100), half(150, 60), half(150, 200)))
        << At(rows, 100, 100)[0] << " " << At(rows, 100, 100)[1] << " " << At(rows, 100, 100)[2];

    // Anaglyph: red from the left eye, green and blue from the right, added.
    ThePlayerDisplay().stereoMode = 1;
    rows = DrawShown();
    EXPECT_TRUE(Near(At(rows, 100, 100), 150, 60, 200))
        << At(rows, 100, 100)[0] << " " << At(rows, 100, 100)[1] << " " << At(rows, 100, 100)[2];

    // Interlaced: the rows alternate between the eyes. The second coordinates sit half a pixel on
    // (pixel centre) plus the half pixel of the GL path, so even window rows read odd: eye 0's.
    ThePlayerDisplay().stereoMode = 2;
    rows = DrawShown();
    for (int y = 60; y < 64; ++y)
        EXPECT_TRUE(y % 2 ? Near(At(rows, 100, y), 100, 60, 200) : Near(At(rows, 100, y), 150, 150, 150))
            << y << ": " << At(rows, 100, y)[0] << " " << At(rows, 100, y)[1] << " " << At(rows, 100, y)[2];

    // Horizontal side by side: eye 0 left, and right with the eyes swapped.
    ThePlayerDisplay().stereoMode = 3;
    rows = DrawShown();
    EXPECT_TRUE(Near(At(rows, 80, 90), 150, 150, 150));
    EXPECT_TRUE(Near(At(rows, 240, 90), 100, 60, 200));
    ThePlayerDisplay().swapEyes = true;
    rows = DrawPass();
    EXPECT_TRUE(Near(At(rows, 80, 90), 100, 60, 200));
    EXPECT_TRUE(Near(At(rows, 240, 90), 150, 150, 150));
    ThePlayerDisplay().swapEyes = false;
    ThePlayerDisplay().stereoMode = 0;
    ThePlayerDisplay().stereoView = 0;

    // Slice at 30 degrees through the centre: the slice viewer shows on one side only.
    ShowFile("slice", 640, 360, Solid(150, 150, 150));
    layout->sliceActive = true;
    layout->sliceViewer = viewer;
    layout->sliceAngle = 30;
    rows = DrawShown();
    const bool above = Near(At(rows, 160, 20), 150, 150, 150),
               below = Near(At(rows, 160, 160), 150, 150, 150);
    EXPECT_NE(above, below);
    EXPECT_TRUE(Near(At(rows, 160, above ? 160 : 20), 0, 0, 0));
    layout->sliceViewer = nullptr; // the other side now
    rows = DrawPass();
    EXPECT_EQ(Near(At(rows, 160, 20), 150, 150, 150), below);
    layout->sliceActive = false;
}

namespace {

// An n x n x n viewer LUT texture made as the LUT loader makes it: the identity or its inverse.
RenderTexture* MakeLutTexture(RenderSystem* system, int n, bool invert) {
    return CreateLutTexture(system, ChannelCurveTable(n, [&](int i) {
                                const double v = double(i) / (n - 1);
                                return uint16_t(std::lround((invert ? 1.0 - v : v) * 65535.0));
                            }));
}

} // namespace

TEST_F(ViewerDrawTest, AViewerLutMapsThePicture) {
    ShowFile("pattern", 640, 360, Quadrants(640, 360, kPattern));
    DrawShown();
    LutEntry entry(TrackProjects::Project());
    viewer->lut = &entry;
    for (bool invert : {false, true}) {
        SCOPED_TRACE(invert);
        entry.texture = MakeLutTexture(system, 17, invert);
        ASSERT_NE(entry.texture, nullptr);
        viewer->ReleaseShader(0); // a new texture of the same entry: built again
        const std::vector<uint8_t> rows = DrawPass();
        for (int q = 0; q < 4; ++q) {
            const std::array<int, 3> got = At(rows, q % 2 ? 240 : 80, q < 2 ? 45 : 135);
            for (int c = 0; c < 3; ++c) {
                const int want = invert ? 255 - kPattern[q][c] : kPattern[q][c];
                EXPECT_NEAR(got[c], want, 1) << "quadrant " << q << " channel " << c;
            }
        }
        system->ReleaseTexture(entry.texture);
        entry.texture = nullptr;
    }
    viewer->lut = nullptr;
}

// The colour adjustment reaches a mono picture (eye 0, the left eye) only while it applies to the
// left eye: each switch of an eye's flag shows at once, with nothing else changed in between.
TEST_F(ViewerDrawTest, ThePictureFollowsEachEyesColourAdjustSwitch) {
    ShowFile("grey", 640, 360, Solid(128, 128, 128));
    ViewerProjects& projects = viewerProjects;
    // Half the gains: the grey comes out at half its brightness when adjusted.
    projects.colorAdjust = {0.5f, 0, 1, 0.5f, 0, 1, 0.5f, 0, 1, 1, 0, 1, 1};
    projects.colorAdjustOn = true;
    const struct {
        const char* step;
        float left, right;
        bool adjusted;
    } steps[] = {
        {"both eyes", 1, 1, true},
        {"the left eye off", 0, 1, false},
        {"the left eye on", 1, 1, true},
        {"the right eye off", 1, 0, true},
        {"the left eye off too", 0, 0, false},
        {"the right eye alone", 0, 1, false},
        {"the left eye alone", 1, 0, true},
    };
    DrawShown();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        projects.colorAdjust[11] = step.left;
        projects.colorAdjust[12] = step.right;
        const std::array<int, 3> got = At(DrawPass(), 160, 90);
        const int want = step.adjusted ? 64 : 128;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[c], want, 2) << "channel " << c;
    }
    projects.colorAdjustOn = false;
}

TEST_F(ViewerDrawTest, OutlineColoursFollowTheHoverZone) {
    layoutViewer* top = layout->ViewerCreate("top"); // over the first viewer, so the one hovered
    auto outline = [](layoutViewer* v) {
        return std::array<int, 4>{v->lastOutline[0], v->lastOutline[1], v->lastOutline[2], v->lastOutline[3]};
    };
    // The pointer (window 0, 0 unbound) at the pane's middle: the viewer's centre.
    view.mainViewport.SetWindowRect({-kDrawWidth / 2, -kDrawHeight / 2, kDrawWidth, kDrawHeight});
    top->Draw(0);
    viewer->Draw(0);
    EXPECT_EQ(outline(top), (std::array<int, 4>{115, 115, 115, 100})); // hovered: grey raised
    EXPECT_EQ(outline(viewer), (std::array<int, 4>{15, 15, 15, 100}));
    layout->selectedViewer = viewer;
    viewer->Draw(0);
    EXPECT_EQ(outline(viewer), (std::array<int, 4>{125, 125, 125, 100}));
    // With the layout tool open the middle box shows cyan, a corner blue.
    tool->open = true;
    top->Draw(0);
    EXPECT_EQ(outline(top), (std::array<int, 4>{0, 255, 255, 255}));
    view.mainViewport.SetWindowRect({-3, -8, kDrawWidth, kDrawHeight});
    top->Draw(0);
    EXPECT_EQ(outline(top), (std::array<int, 4>{0, 0, 255, 255}));
    tool->open = false;
    // Without a window no left press selects anything.
    EXPECT_EQ(layout->selectedViewer, viewer);
}

namespace {

class AnnotationTools : public ReviewToolServices {
public:
    bool ToolExists(Tool tool) override { return tool == Tool::Paint && paint; }
    void DrawAnnotation(brelView*, void* item, int32_t mediaFrame, const float rectangle[4]) override {
        calls.push_back({item, mediaFrame, rectangle[0], rectangle[2]});
    }
    struct Call {
        void* item;
        int32_t mediaFrame;
        float left, right;
    };
    bool paint = true;
    std::vector<Call> calls;
};

} // namespace

TEST_F(ViewerDrawTest, QuadBufferWithoutStereoBuffersDrawsEyeZeroAndThePaintToolAnnotates) {
    ShowFile("pair", 1280, 360, SideBySidePair(), true);
    ThePlayerDisplay().stereoView = 3;
    ThePlayerDisplay().stereoMode = 5;
    std::vector<uint8_t> rows = DrawShown();
    EXPECT_TRUE(Near(At(rows, 160, 90), 150, 150, 150)); // the right eye would have drawn over it
    ThePlayerDisplay().stereoMode = 0;
    ThePlayerDisplay().stereoView = 0;

    // The paint tool draws the annotation of the item at the playhead over the picture.
    AnnotationTools tools;
    SetReviewToolServices(&tools);
    host.panelTrack = reelTrack;
    viewerProjects.items.push_back(a);
    transport.frame = 10; // clip A
    DrawPass();
    ASSERT_EQ(tools.calls.size(), 1u);
    EXPECT_EQ(tools.calls[0].item,
              GetTrackItemAtFrame(reelTrack, 10, viewer->GetClipVersion(TrackClipAt(reelTrack, 0), 0)));
    EXPECT_NE(tools.calls[0].item, nullptr);
    EXPECT_FLOAT_EQ(tools.calls[0].left, 0.0f);
    EXPECT_FLOAT_EQ(tools.calls[0].right, float(kDrawWidth));
    tools.paint = false;
    DrawPass();
    EXPECT_EQ(tools.calls.size(), 1u);
    SetReviewToolServices(nullptr);
    host.panelTrack = nullptr;
    transport.frame = 0;
}

// ---- A viewer in a window, its frames read from files ----

namespace {

constexpr int kShotWidth = 320, kShotHeight = 180;
using ShotRgb = std::array<int, 3>;

ShotRgb ShotPixel(const std::vector<uint8_t>& rgb, int x, int y) {
    const size_t i = (size_t(y) * kShotWidth + size_t(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

std::string ShotText(const ShotRgb& p) {
    return std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]);
}

// Some pixel within one of (x, y) is near the colour (lines may land on either neighbour).
bool NearAround(const std::vector<uint8_t>& rgb, int x, int y, int r, int g, int b, int tolerance) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (Near(ShotPixel(rgb, x + dx, y + dy), r, g, b, tolerance)) return true;
    return false;
}

const FontKey kCellsFont{"ViewerCells", 10};

const char* const kSafeAreaGuide =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Guide>\n<Overlays>\n"
    "<Rectangle X1=\"5%\" Y1=\"5%\" X2=\"95%\" Y2=\"95%\" FillMode=\"outside\"/>\n"
    "</Overlays>\n</Guide>\n";

} // namespace

// The viewer (1920 x 1080 at 7.2 layout units a pixel: window x 26.7 to 293.3, y 15 to 165) draws
// into a window of the test display through the 2-D engine, so its background, bars, guides,
// outline and labels draw as well. The picture (640 x 240) fits to 1920 x 720: rows 40 to 140,
// the quadrants meeting at row 90 (the padded rows of its texture stay out of sight).
class ViewerWindowTest : public FileFrameViewerTest {
protected:
    void SetUp() override {
        FileFrameViewerTest::SetUp();
        if (HasFatalFailure()) return;
        // 240 rows, which the device pads to 256 in the textures that hold the frame.
        ShowFile("pattern", 640, 240, Quadrants(640, 240, kPattern));
        SetSkinName("");
        testing::internal::CaptureStdout();
        ASSERT_TRUE(display.Open(true, engine->GetRenderDevice()));
        testing::internal::GetCapturedStdout();
        CurrentEngine = &display;
        {
            // Text in solid cells (no skin names the viewer's font here): the current font.
            TempCurrentFolder fonts;
            std::filesystem::create_directories("system/fonts");
            const std::vector<uint8_t> cells = test_skin::SyntheticFont();
            std::ofstream("system/fonts/ViewerCells_10.dfnt", std::ios::binary)
                .write(reinterpret_cast<const char*>(cells.data()), std::streamsize(cells.size()));
            ASSERT_TRUE(display.Context()->LoadFont(&kCellsFont));
        }
        // The device is attached to its hidden window already: the window's surface draws
        // through the device's contexts, which hold the frames' textures.
        window = std::make_unique<Window>(nullptr, &display);
        ASSERT_TRUE(window->Open("viewer", 60, 60, kShotWidth, kShotHeight, false, 1));
        sdl = static_cast<SDL_Window*>(window->GetSdlWindow());
        KeepContents(sdl);
        pane = window->AddWinView("viewer", true);
        pane->SetClearColour(0, 0, 0);
        pane->SetRect(0, 0, kShotWidth, kShotHeight);
        view.engine = &display;
        view.Attach(pane);
        view.mainViewport.SetContentRect({0, 0, kShotWidth, kShotHeight});
        view.mainViewport.SetWorldRangeX(-1152, 1152);
        view.mainViewport.SetWorldRangeY(-648, 648);
        tool->AttachView(&view);
        std::string name;
        ASSERT_TRUE(ParseGuideText(kSafeAreaGuide, guide.shapes, name));
    }
    void TearDown() override {
        viewerProjects.guide = nullptr;
        ThePlayerDisplay().viewerOverlaysOn = false;
        if (tool) tool->AttachView(nullptr);
        view.Shutdown();
        if (window) {
            window->RemoveWinView(pane);
            RDevice_OpenGL::ForgetWindow(sdl);
            window.reset();
        }
        CurrentEngine = nullptr;
        // The viewer's renders go back to the engine before it closes.
        if (tool) tool->DecRef();
        tool = nullptr;
        testing::internal::CaptureStdout();
        display.Close();
        testing::internal::GetCapturedStdout();
        FileFrameViewerTest::TearDown();
    }

    void DrawOnce(int32_t pass = 1) {
        if (pane->RenderStart()) {
            display.Context()->renderStart();
            display.Context()->SetFont(&kCellsFont);
            if (backFirst) {
                // The viewer's back colour across its whole rectangle, under whatever it draws.
                orvel::SkinColor back{"Tool.PlayerLayout.Gizmo.BackColor", 1, 1, 1, 1};
                back.Resolve();
                float x0, y0, x1, y1;
                viewer->GetLayoutRect(&x0, &y0, &x1, &y1);
                display.SetFillColor(int(back.red * 255), int(back.green * 255), int(back.blue * 255),
                                     int(back.alpha * 255));
                display.FillRect(view.WorldToWindowX(x0), view.WorldToWindowY(y0), view.WorldToWindowX(x1),
                                 view.WorldToWindowY(y1));
            }
            viewer->Draw(pass);
            display.Context()->renderEnd();
            pane->RenderEnd();
        }
        window->Present();
    }
    // Draws until the frame read from its file is shown, then reads the window once it settles.
    std::vector<uint8_t> Shot() {
        EXPECT_TRUE(DrawUntilShown([&] { DrawOnce(); }));
        std::vector<uint8_t> rgb;
        EXPECT_TRUE(GrabSettled(
            [&] {
                DrawOnce();
                return ShownRgb(sdl, kShotWidth, kShotHeight);
            },
            kShotWidth, kShotHeight, rgb, std::chrono::seconds(20)));
        return rgb;
    }

    ProjectGuide guide{nullptr};
    bool backFirst = false;
    Engine2D display;
    std::unique_ptr<Window> window;
    SDL_Window* sdl = nullptr;
    WinView* pane = nullptr;
    PaneView view;
};

TEST_F(ViewerWindowTest, AFrameFromFilesWithGuidesBarsOutlineAndLabels) {
    // Without the overlays: the picture, the background in the letterbox and the safe-area
    // guide, which darkens the outer 5 % of the viewer by half and outlines the rest in white.
    ThePlayerDisplay().viewerOverlaysOn = false;
    viewerProjects.guide = &guide;
    const std::vector<uint8_t> plain = Shot();
    ASSERT_EQ(plain.size(), size_t(kShotWidth * kShotHeight * 3));
    WritePng("viewer_window.png", plain, kShotWidth, kShotHeight);
    EXPECT_EQ(viewer->renders->currentSize[0][0], 640);
    EXPECT_EQ(viewer->renders->currentSize[0][1], 240);
    struct Probe {
        const char* what;
        int x, y, r, g, b;
    };
    const Probe probes[] = {
        {"top left quadrant", 93, 88, 200, 40, 200},
        {"top right quadrant", 227, 41, 40, 200, 40},
        {"bottom left quadrant", 93, 92, 120, 120, 120},
        {"bottom right quadrant", 227, 138, 240, 240, 240},
        {"letterbox: the background fill", 160, 37, 255, 255, 255},
        {"letterbox below", 160, 142, 255, 255, 255},
        {"outer 5 %: darkened", 32, 65, 100, 20, 100},
        {"outer 5 % of the letterbox", 160, 18, 128, 128, 128},
        {"outside the viewer: the clear colour", 10, 90, 0, 0, 0},
    };
    for (const Probe& p : probes)
        EXPECT_TRUE(Near(ShotPixel(plain, p.x, p.y), p.r, p.g, p.b, 3))
            << p.what << ": " << ShotText(ShotPixel(plain, p.x, p.y));
    EXPECT_TRUE(NearAround(plain, 40, 90, 255, 255, 255, 3)) << "the safe area's outline";
    EXPECT_TRUE(MatchesGoldenPicture(std::string(PLX_GOLDEN_DIR) + "/viewer_window.png", plain, kShotWidth,
                                     kShotHeight));

    // With the overlays, a 2.39 crop at half opacity and no guide: the side bars halve the
    // picture, the outline of the selected viewer (grey 125) runs a pixel outside it, and the
    // proxy label and the information lines draw text at the viewer's top and bottom.
    viewerProjects.guide = nullptr;
    ThePlayerDisplay().viewerOverlaysOn = true;
    layout->infoOverlay = true;
    layout->selectedViewer = viewer;
    CropMaskTable.push_back(std::make_unique<CropMask>());
    CropMaskTable.back()->name.Set("scope");
    CropMaskTable.back()->aspectWidth = 2.39f;
    CropMaskTable.back()->maskOpacity = 0.5f;
    viewer->cropMask = "scope";
    const std::vector<uint8_t> shown = Shot();
    viewer->cropMask.clear();
    CropMaskTable.pop_back();
    layout->infoOverlay = false;
    WritePng("viewer_window_overlay.png", shown, kShotWidth, kShotHeight);
    ASSERT_EQ(shown.size(), plain.size());
    // The bars: 1920 - 720 x 2.39 = 199 units split on both sides, 13.8 pixels each.
    EXPECT_TRUE(Near(ShotPixel(shown, 32, 65), 100, 20, 100, 3)) << ShotText(ShotPixel(shown, 32, 65));
    EXPECT_TRUE(Near(ShotPixel(shown, 288, 100), 120, 120, 120, 3)) << ShotText(ShotPixel(shown, 288, 100));
    EXPECT_TRUE(Near(ShotPixel(shown, 93, 65), 200, 40, 200, 3)) << ShotText(ShotPixel(shown, 93, 65));
    EXPECT_TRUE(Near(ShotPixel(shown, 227, 100), 240, 240, 240, 3)) << ShotText(ShotPixel(shown, 227, 100));
    EXPECT_TRUE(Near(ShotPixel(shown, 32, 150), 255, 255, 255, 3)) << "no bar over the letterbox";
    EXPECT_TRUE(NearAround(shown, 26, 90, 125, 125, 125, 4)) << "the outline";
    EXPECT_TRUE(NearAround(shown, 160, 15, 125, 125, 125, 4)) << "the outline";
    EXPECT_TRUE(Near(ShotPixel(shown, 10, 90), 0, 0, 0, 3));
    // Text: whatever the font, the label's and the lines' boxes change and nothing else does.
    auto changedIn = [&](int x0, int y0, int x1, int y1) {
        int changed = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                changed += Near(ShotPixel(shown, x, y), 255, 255, 255, 3) ? 0 : 1;
        return changed;
    };
    EXPECT_GT(changedIn(30, 16, 110, 40), 0) << "the proxy label over the letterbox";
    EXPECT_GT(changedIn(36, 141, 290, 165), 0) << "the information lines over the letterbox";
    EXPECT_EQ(changedIn(120, 16, 290, 40), 0) << "the rest of the letterbox";
}

TEST_F(ViewerWindowTest, AnOpaquePictureLooksTheSameWithoutTheBackColourUnderIt) {
    // The back colour is filled only around a mono picture. Drawn over the colour filled across
    // the whole viewer first, every pixel must come out the same: a picture whose edges fall
    // between pixels (2048 x 858 in the 1920 x 1080 viewer, 7.2 units a pixel), then one that a
    // crop at full opacity narrows on both axes.
    CropMaskTable.push_back(std::make_unique<CropMask>());
    CropMaskTable.back()->name.Set("narrow");
    CropMaskTable.back()->aspectWidth = 1.5f;
    CropMaskTable.back()->widthScale = 0.7f;
    CropMaskTable.back()->heightScale = 0.7f;
    for (const bool crop : {false, true}) {
        SCOPED_TRACE(crop ? "crop" : "whole picture");
        ShowFile("edges", 2048, 858, Quadrants(2048, 858, kPattern));
        viewer->cropMask = crop ? "narrow" : "";
        const std::vector<uint8_t> around = Shot();
        backFirst = true;
        const std::vector<uint8_t> under = Shot();
        backFirst = false;
        ASSERT_EQ(around.size(), under.size());
        size_t differing = 0, first = 0;
        for (size_t i = 0; i < around.size(); ++i)
            if (around[i] != under[i] && differing++ == 0) first = i;
        EXPECT_EQ(differing, 0u) << "first at pixel (" << first / 3 % kShotWidth << ", "
                                 << first / 3 / kShotWidth << ")";
        // The letterbox shows the back colour (white without a skin), not the pane's clear colour.
        EXPECT_TRUE(Near(ShotPixel(around, 160, 22), 255, 255, 255, 3))
            << ShotText(ShotPixel(around, 160, 22));
        EXPECT_TRUE(Near(ShotPixel(around, 120, 70), 200, 40, 200, 3))
            << "the picture: " << ShotText(ShotPixel(around, 120, 70));
        if (crop) {
            EXPECT_TRUE(Near(ShotPixel(around, 40, 90), 255, 255, 255, 3))
                << "beside the narrowed picture: " << ShotText(ShotPixel(around, 40, 90));
        }
    }
    viewer->cropMask.clear();
    CropMaskTable.pop_back();
    // At half opacity the picture is not opaque: it blends with the back colour below.
    viewer->opacity = 0.5f;
    backFirst = true;
    const std::vector<uint8_t> half = Shot();
    backFirst = false;
    viewer->opacity = 1.0f;
    EXPECT_TRUE(Near(ShotPixel(half, 120, 70), 228, 148, 228, 3)) << ShotText(ShotPixel(half, 120, 70));
}

TEST_F(ViewerWindowTest, ALeftPressSelectsTheViewerUnderThePointerInPassZeroOnly) {
    layoutViewer* other = layout->ViewerCreate("other");
    other->SetPosition(3000, 0); // off the window
    layout->selectedViewer = other;
    ResetSharedInputState();
    SetHoverWindow(window.get());
    InputState& input = *window->GetInput();
    MsgResult result = -1;
    input.TranslateMessage(window.get(), window->GetHandle(), MSG_LBUTTONDOWN, 0, PackPoint(160, 90),
                           &result);
    input.ProcessPending();
    ASSERT_TRUE(window->LeftDown());
    DrawOnce(1);
    EXPECT_EQ(layout->selectedViewer, other) << "pass 1 never selects";
    other->Draw(0);
    EXPECT_EQ(layout->selectedViewer, other) << "the other viewer is not under the pointer";
    viewer->Draw(0);
    EXPECT_EQ(layout->selectedViewer, viewer);
    // With the button released, a pass 0 of the viewer under the pointer selects nothing.
    layout->selectedViewer = other;
    input.TranslateMessage(window.get(), window->GetHandle(), MSG_LBUTTONUP, 0, PackPoint(160, 90), &result);
    input.ProcessPending();
    viewer->Draw(0);
    EXPECT_EQ(layout->selectedViewer, other);
    SetHoverWindow(nullptr);
    ResetSharedInputState();
}
