/*
 * Replaces the services that project code reaches through global setters with in-memory objects,
 * so a test can build libraries, nodes and tracks and read back what the project did with them.
 * The fixture's constructor installs the timeline, the operations and the mouse recorder. Calls
 * from the project then arrive with opaque pointers, which the timeline casts back to its own
 * records before it answers, changes or logs them. The views work from plain fields that the test
 * fills in. Projects have to be released while the services are still installed, which fixes the
 * order of the teardown.
 */
#pragma once
// The fixture of the item, sub, track, audio and layout tests: the project document's fixture
// with a small timeline held in memory (libraries, main graphs, named tracks, nodes), recording
// project operations and carried items, and a cut view and a player view that can be shown
// without a window.
#include "engine/Engine2D.h"
#include "engine/WinView.h"
#include "media/items/ThumbItem.h"
#include "platform/StringUtil.h"
#include "platform/Window.h"
#include "project/GraphServices.h"
#include "project/ProjectOperations.h"
#include "project/document/tests/ProjectTestSupport.h"
#include "views/ReviewToolServices.h"
#include "views/PaneViews.h"
#include "views/player/View_Player.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The timeline: each record stands for the opaque class it is cast to.
class FakeTimeline : public GraphServices {
public:
    struct Track {
        std::string name;
    };
    struct Graph {
        std::string name;
        // Held by pointer so that the _TrackM handles given out stay valid when the vector grows.
        std::vector<std::unique_ptr<Track>> tracks;
    };
    struct Library {
        std::string name;
        std::unique_ptr<Graph> main;
        // Raised by NewItem and CreateLibrary, lowered by ReleaseLibrary. Reaching zero frees
        // nothing; the record stays in the list, so a test can still read it.
        int uses = 0;
    };
    // A graph node and its render node in one.
    struct Node {
        std::string name;
        Library* library = nullptr; // the library of the node's graph
        bool version = false;
        bool loader = false;
        Track* track = nullptr; // where a version node lies
        // Handed out only when track is set; LocateVersion does not look at these values to
        // decide.
        int32_t clip = -1, version_ = -1;
    };

    // ---- Building ----
    Library* AddLibrary(const char* name, bool withGraph = true) {
        // The name is stored as given, even if another library has it; only CreateLibrary looks
        // for a free one. Without a graph, main stays null and MainGraph answers null.
        libraries.push_back(std::make_unique<Library>());
        Library* library = libraries.back().get();
        library->name = name ? name : "";
        if (withGraph) {
            library->main = std::make_unique<Graph>();
            library->main->name = "comp";
        }
        return library;
    }
    Track* AddTrackTo(Library* library, const char* name) {
        // The library must have a main graph, because GraphAddTrack reads the graph's tracks
        // without a null test.
        return Of(GraphAddTrack(reinterpret_cast<BaseGraph*>(library->main.get()), name));
    }
    Node* AddNode(const char* name, Library* library) {
        nodes.push_back(std::make_unique<Node>());
        nodes.back()->name = name ? name : "";
        nodes.back()->library = library;
        return nodes.back().get();
    }
    // A rendered item of the library, with the caller's reference (count 1).
    Thumb_Render* NewItem(Library* library, PlxProject* project) {
        auto* item = new Thumb_Render(nullptr, project);
        item->library = Lib(library);
        // The library field is set directly above, so the use is counted by hand to balance a
        // later ReleaseLibrary.
        if (library) ++library->uses;
        return item;
    }

    static GraphLibB* Lib(Library* library) { return reinterpret_cast<GraphLibB*>(library); }
    static Library* Of(GraphLibB* library) { return reinterpret_cast<Library*>(library); }
    static Graph* Of(BaseGraph* graph) { return reinterpret_cast<Graph*>(graph); }
    static Track* Of(_TrackM* track) { return reinterpret_cast<Track*>(track); }
    static _TrackM* TrackOf(Track* track) { return reinterpret_cast<_TrackM*>(track); }
    // Base and Render yield the same address for one record, which is why NodeOf can turn one into
    // the other with a cast.
    static BaseNode* Base(Node* node) { return reinterpret_cast<BaseNode*>(node); }
    static RenderNode* Render(Node* node) { return reinterpret_cast<RenderNode*>(node); }

    // ---- The services ----
    const char* LibraryName(GraphLibB* library) override {
        // An empty name gives null, the same answer as no library at all.
        return library && !Of(library)->name.empty() ? Of(library)->name.c_str() : nullptr;
    }
    std::string RenameLib(RenderLib*, GraphLibB* library, const char* name) override {
        // Logs the name asked for, even when renameTo overrides it: a request for "shot_016" with
        // renameTo "engine_choice" logs "shot_016", while the library gets, and the call returns,
        // "engine_choice".
        renames.push_back(name);
        Of(library)->name = renameTo.empty() ? name : renameTo;
        return Of(library)->name;
    }
    GraphLibB* CreateLibrary(RenderLib*, const char* graphName) override {
        std::string name = "comp";
        // Tries "comp", then "comp1", "comp2" and so on until no library has the name; the
        // comparison is case-sensitive.
        for (int n = 1; std::any_of(libraries.begin(), libraries.end(),
                                    [&](const auto& library) { return library->name == name; });
             ++n)
            name = "comp" + std::to_string(n);
        Library* library = AddLibrary(name.c_str());
        library->main->name = graphName;
        // The caller starts out holding one use, which it gives back through ReleaseLibrary.
        ++library->uses;
        return Lib(library);
    }
    void ReleaseLibrary(GraphLibB* library) override { --Of(library)->uses; }
    BaseGraph* MainGraph(GraphLibB* library) override {
        return library ? reinterpret_cast<BaseGraph*>(Of(library)->main.get()) : nullptr;
    }
    const char* GraphName(BaseGraph* graph) override { return graph ? Of(graph)->name.c_str() : nullptr; }
    const char* NodeName(BaseNode* node) override {
        auto* record = reinterpret_cast<Node*>(node);
        return record && !record->name.empty() ? record->name.c_str() : nullptr;
    }
    bool GraphHasTrack(BaseGraph* graph) override { return graph && !Of(graph)->tracks.empty(); }
    _TrackM* GraphAddTrack(BaseGraph* graph, const char* name) override {
        Graph* record = Of(graph);
        std::string wanted = name ? name : "Track";
        std::string unique = name ? wanted : wanted + "1";
        // Retries number from the current track count, and names are compared without case. With
        // only Track1 present, an unnamed track tries Track1, then Track1 again (n = 1), then gets
        // Track2; asking for "Track1" by name gives "Track11".
        for (size_t n = record->tracks.size(); GraphTrackByName(graph, unique.c_str()); ++n)
            unique = wanted + std::to_string(n);
        record->tracks.push_back(std::make_unique<Track>(Track{unique}));
        return TrackOf(record->tracks.back().get());
    }
    _TrackM* GraphTrackByName(BaseGraph* graph, const char* name) override {
        for (const auto& track : Of(graph)->tracks)
            if (EqualsNoCase(track->name.c_str(), name)) return TrackOf(track.get());
        return nullptr;
    }
    _TrackM* GraphNextTrack(BaseGraph* graph, int32_t* cursor) override {
        const auto& tracks = Of(graph)->tracks;
        // At the end the cursor stays where it is, so further calls keep returning null.
        if (size_t(*cursor) >= tracks.size()) return nullptr;
        return TrackOf(tracks[size_t((*cursor)++)].get());
    }
    int32_t TrackDeleteAll(_TrackM* track) override {
        // The name has to be copied before the erase below, which destroys the record and leaves
        // the caller's handle dangling.
        deletedTracks.push_back(Of(track)->name);
        for (const auto& library : libraries)
            if (library->main)
                std::erase_if(library->main->tracks,
                              [&](const auto& each) { return each.get() == Of(track); });
        // Returned whether or not a track was removed.
        return deleteResult;
    }
    _ClipM* TrackInsertClip(_TrackM* track, Thumb_Item* item, int32_t clip, bool makeVersion) override {
        // Only logs the request, for example "clip Track1 shot_01 2 v"; the track's list is not
        // changed. The item must have a name, since a null one cannot be appended to the string.
        inserts.push_back("clip " + Of(track)->name + " " + item->Name() + " " + std::to_string(clip) +
                          (makeVersion ? " v" : ""));
        // The track's own address serves as a non-null result; there is no clip record behind it.
        return reinterpret_cast<_ClipM*>(track);
    }
    _ClipV* TrackInsertVersion(_TrackM* track, Thumb_Item* item, int32_t clip, int32_t version) override {
        inserts.push_back("version " + Of(track)->name + " " + item->Name() + " " + std::to_string(clip) +
                          " " + std::to_string(version));
        return reinterpret_cast<_ClipV*>(track);
    }
    GraphLibB* GetNodeLibB(BaseNode* node) override { return Lib(reinterpret_cast<Node*>(node)->library); }
    BaseNode* NodeOf(RenderNode* node) override { return reinterpret_cast<BaseNode*>(node); }
    bool IsVersionNode(RenderNode* node) override { return reinterpret_cast<Node*>(node)->version; }
    bool IsLoaderNode(RenderNode* node) override { return reinterpret_cast<Node*>(node)->loader; }
    bool LocateVersion(RenderNode* node, _TrackM** track, int32_t* clip, int32_t* version) override {
        auto* record = reinterpret_cast<Node*>(node);
        // A node in no track fails before the outputs are written, so the caller's values survive.
        if (!record->track) return false;
        *track = TrackOf(record->track);
        *clip = record->clip;
        *version = record->version_;
        return true;
    }

    // Records are held by pointer here too, so library and node handles kept by items stay valid
    // as more are added.
    std::vector<std::unique_ptr<Library>> libraries;
    std::vector<std::unique_ptr<Node>> nodes;
    std::string renameTo; // set: RenameLib takes this name instead
    std::vector<std::string> renames, deletedTracks, inserts;
    int32_t deleteResult = 7;
};

class RecordingOperations : public ProjectOperations {
public:
    int32_t LoadSubItem(void* sub) override {
        // The cast from void* adjusts nothing, so the caller must have passed the address of the
        // Thumb_Item itself.
        loadedSubs.push_back(static_cast<Thumb_Item*>(sub));
        return loadResult;
    }
    std::vector<Thumb_Item*> loadedSubs;
    int32_t loadResult = 5;
};

class RecordingMouseItems : public ReviewToolServices {
public:
    // Keeps the bare address without a reference. The item may be gone when a test looks, so
    // entries are for comparing, not for dereferencing.
    void RemoveMouseItem(void* item) override { removed.push_back(item); }
    std::vector<void*> removed;
};

// A cut view with a grid of version items (one list per clip) and a loaded sub and track.
class GridCut : public View_Cut {
public:
    void* GetSubItem() override { return sub; }
    void* GetFirstTrack() override { return track; }
    Thumb_Item* GridItem(int32_t clip, int32_t version) override {
        if (clip < 0 || size_t(clip) >= grid.size()) return nullptr;
        // Rows can differ in length, so the version is checked against its own clip's row. With
        // {{a}, {null, b}}, clip 1 version 1 gives b, while clip 0 version 1 gives null, just like
        // an empty cell.
        if (version < 0 || size_t(version) >= grid[size_t(clip)].size()) return nullptr;
        return grid[size_t(clip)][size_t(version)];
    }
    bool FindGridItem(const Thumb_Item* item, int32_t* clip, int32_t* version) override {
        // Searches clip by clip and reports the first match; {{null}, {null, null, item}} gives
        // clip 1, version 2. A failed search leaves both outputs untouched, and a null item would
        // match the first empty cell.
        for (size_t c = 0; c < grid.size(); ++c)
            for (size_t v = 0; v < grid[c].size(); ++v)
                if (grid[c][v] == item) {
                    *clip = int32_t(c);
                    *version = int32_t(v);
                    return true;
                }
        return false;
    }
    void MarkRebuild() override { ++rebuilds; }
    std::vector<std::vector<Thumb_Item*>> grid;
    void* sub = nullptr;
    void* track = nullptr;
    int rebuilds = 0;
};

class ItemsFixture : public ProjectFixture {
protected:
    ItemsFixture() {
        // The members are already constructed when this body runs, so their addresses can be
        // handed out.
        SetGraphServices(&timeline);
        SetProjectOperations(&operations);
        SetReviewToolServices(&mouseItems);
    }
    ~ItemsFixture() override {
        // The projects go first: their items give their libraries back to the timeline.
        for (PlxProject* project : made)
            project->DecRef();
        // The references in this list are spent now. A test that releases a project itself must
        // likewise empty the list first, or the loop above would release it twice.
        made.clear();
        // The application belongs to the base fixture and outlives the window, panes and views
        // declared here, so its pointers to them are dropped before they are destroyed.
        app->windows.clear();
        window.winViews.clear();
        app->cutView = nullptr;
        app->playerView = nullptr;
        SetReviewToolServices(nullptr);
        SetProjectOperations(nullptr);
        SetGraphServices(nullptr);
    }

    // The cut view and the player view as the application's; a shown one is the current view of a
    // pane of a window (which opens no native window).
    void UseCut(bool shown) {
        // Passing false still registers the view with the application, only without a pane; it
        // does not hide a view shown earlier.
        app->cutView = &cut;
        if (shown) Show(&cut, cutPane);
    }
    void UsePlayer(bool shown) {
        app->playerView = &player;
        if (shown) Show(&player, playerPane);
    }

    // A project whose sounds load through the fixture's 2D engine.
    PlxProject* NewAudioProject(const char* name = nullptr) {
        auto* project = new PlxProject(app.get(), &engine, nullptr, name);
        // The list holds the creating reference, which the destructor releases; callers get a
        // borrowed pointer.
        made.push_back(project);
        return project;
    }

    // A sub: a rendered item of a new library with one track, in the project.
    Thumb_Render* AddSub(PlxProject* project, const char* name) {
        FakeTimeline::Library* library = timeline.AddLibrary(name);
        timeline.AddTrackTo(library, "Track1");
        Thumb_Render* item = timeline.NewItem(library, project);
        // Adding may change the name to keep it unique, and the library's with it. The project
        // takes over the reference from NewItem, so the returned pointer is borrowed.
        project->AddItem(item);
        return item;
    }

    Engine2D engine;
    FakeTimeline timeline;
    RecordingOperations operations;
    RecordingMouseItems mouseItems;
    Window window{nullptr, nullptr};
    WinView cutPane{nullptr, "cut", true};
    WinView playerPane{nullptr, "player", true};
    GridCut cut;
    View_Player player;

private:
    void Show(PaneView* view, WinView& pane) {
        view->Bind(&pane);
        // The pane and the window are each added once, however often a view is shown. Both views
        // share the one window through separate panes, so they can be shown together.
        if (std::find(window.winViews.begin(), window.winViews.end(), &pane) == window.winViews.end())
            window.winViews.push_back(&pane);
        if (std::find(app->windows.begin(), app->windows.end(), &window) == app->windows.end())
            app->windows.push_back(&window);
    }
};
