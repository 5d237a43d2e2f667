/*
 * Translates calls made with graphs, nodes, libraries and untyped handles into work on the graph's
 * own classes. A method checks or casts its handle, then reads the object directly or forwards to
 * the global function behind it; many of the edits hold a GraphEditLock while they change
 * something. Loader calls share one cast helper, and the Read methods fill a record that the
 * caller owns. The class keeps no data of its own, so what an answer says comes from the nodes,
 * libraries and open projects at the moment of the call.
 */
#pragma once
// The timeline graph's answers to GraphServices, as the graph installs them when a program links
// it. A library above that answers more (the media items) derives from this class and installs
// its own object; the graph then leaves that one in place.
//
// Threads: main thread only.
#include "graph/GraphLib.h"
#include "graph/GraphWalk.h"
#include "graph/LoaderRef.h"
#include "graph/NodeKinds.h"
#include "graph/RenderLib.h"
#include "graph/TrackNodes.h"
#include "graph/Tracks.h"
#include "project/GraphServices.h"
#include "media/movies/VideoStream.h"
#include "project/ProjectServices.h"

#include <optional>
#include <string>

// A graph leads to its library in two steps: graph->lib is the object that runs the walks, and
// that object's owner is the library. Null at either step answers null.
inline GraphLibB* GraphServicesLibrary(BaseGraph* graph) {
    return graph && graph->lib ? graph->lib->owner : nullptr;
}

// nullopt says that the node has no identifier, which a caller can tell apart from a text. The
// text is copied into the answer, so it stays valid after the node is gone.
inline std::optional<std::string> GraphServicesIdentifier(RenderNode* node) {
    if (!node || !node->uuid.IsString()) return std::nullopt;
    return std::string(node->uuid.ToString(""));
}

// Parameters live on the render node, not on the base node, so a base node without a render node
// answers null just as an unknown parameter name does.
inline ParamValue* GraphServicesParam(BaseNode* node, const char* name) {
    return node && node->renderNode ? node->renderNode->FindParam(name) : nullptr;
}

class GraphServicesOfGraph : public GraphServices {
public:
    // This pointer, like those of GraphName and NodeName, leads into the object's own string: it
    // holds only until the object is renamed or freed, so a caller that keeps the name must copy
    // it.
    const char* LibraryName(GraphLibB* library) override { return library ? library->name.c_str() : nullptr; }
    BaseGraph* MainGraph(GraphLibB* library) override { return library ? library->mainGraph : nullptr; }
    const char* GraphName(BaseGraph* graph) override { return graph ? graph->name.c_str() : nullptr; }
    const char* NodeName(BaseNode* node) override { return node ? node->name.c_str() : nullptr; }
    // A sub's identifier as its project file keeps it.
    // A sub's identifier is saved with the project; without this answer every save dropped it and
    // every load made a new one.
    std::optional<std::string> LibraryIdentifier(GraphLibB* library) override {
        // An identifier that is not a string is reported as absent instead of being turned into
        // some text.
        if (!library || !library->uuid.IsString()) return std::nullopt;
        return std::string(library->uuid.ToString(""));
    }
    GraphLibB* GetNodeLibB(BaseNode* node) override {
        return node && node->graph && node->graph->lib ? node->graph->lib->owner : nullptr;
    }
    // Changes of a graph hold the engine lock of the library's engine, as the track operations do.
    BaseGraph* GraphAdd(GraphLibB* library, const char* name) override {
        // The lock lives to the end of the method, so it covers the whole of the library's
        // GraphAdd.
        GraphEditLock edit(library);
        return library ? library->GraphAdd(name) : nullptr;
    }
    // The void pointer is made from a RenderNode*, so it may only be cast back to RenderNode*.
    // MediaFileNodeOf and NodeItem below do exactly that, without a check at run time.
    void* AsRenderNode(ScriptObject* object) override { return dynamic_cast<RenderNode*>(object); }
    // A library is its own script object (class "Sub").
    ScriptObject* LibraryObject(GraphLibB* library) override { return library; }
    // Here the void pointer is made from a _TrackM*, and that is the type to cast it back to. An
    // object of another class answers null.
    void* AsMainTrack(ScriptObject* object) override { return dynamic_cast<_TrackM*>(object); }
    BaseNode* NodeOf(RenderNode* node) override { return node ? node->node : nullptr; }
    // A dynamic_cast of null is null, so a null node answers false here and in IsLoaderNode
    // without a test of its own.
    bool IsVersionNode(RenderNode* node) override { return dynamic_cast<_ClipV*>(node) != nullptr; }
    bool IsLoaderNode(RenderNode* node) override { return dynamic_cast<_Loader*>(node) != nullptr; }
    orvel::Object* NodeObject(BaseNode* node) override { return node ? node->renderNode : nullptr; }
    // The way back from NodeObject: an object that is no render node answers null, as does a
    // render node that has no base node.
    BaseNode* ObjectNode(orvel::Object* object) override {
        auto* renderNode = dynamic_cast<RenderNode*>(object);
        return renderNode ? renderNode->node : nullptr;
    }
    BaseNode* GraphCreateNode(BaseGraph* graph, const char* kind, const char* name) override {
        GraphEditLock edit(GraphServicesLibrary(graph));
        return ::GraphCreateNode(GraphServicesLibrary(graph), graph, kind, name);
    }
    bool GraphConnectIO(BaseNode* node, BaseGraph* graph, const char* io, int32_t kind) override {
        GraphEditLock edit(GraphServicesLibrary(graph));
        // It is the node's first output, index 0, that gets connected. A kind of 0 leaves the
        // choice of direction to the IO node itself, and an IO node of that name is created when
        // the graph has none.
        const SlotRef output{node, kSlotOutput, 0, 0};
        return node && ::GraphConnectIO(GraphServicesLibrary(graph), graph, &output, io, kind);
    }
    const char* GetNodeText(BaseNode* node, const char* name) override {
        ParamValue* param = GraphServicesParam(node, name);
        return param ? param->GetString() : nullptr;
    }
    bool SetNodeText(BaseNode* node, const char* name, const char* text) override {
        ParamValue* param = GraphServicesParam(node, name);
        // Only a text parameter takes the new text. A parameter of another kind keeps its value
        // and the caller gets false, whereas GetNodeText asks a parameter of whatever kind for its
        // string.
        if (!param || param->kind != ParamValue::kText) return false;
        GraphEditLock edit(node);
        param->SetString(text);
        return true;
    }
    void SetLibRange(GraphLibB* library, int32_t start, int32_t end) override {
        if (!library) return;
        // One lock spans both calls, so other code that takes the engine lock sees either the old
        // range or the new one, not a new start with an old end. The order of start and end is not
        // checked here.
        GraphEditLock edit(library);
        library->SetStart(start);
        library->SetEnd(end);
    }

    // ---- Media items and the nodes that lead to them ----
    void* MediaFileNodeOf(void* node) override {
        // The cast is unchecked, so the handle has to come from a RenderNode*, as AsRenderNode
        // returns it. A loader is its own media file node; for other nodes GetNodeLoader looks for
        // one.
        auto* renderNode = static_cast<RenderNode*>(node);
        if (!renderNode) return nullptr;
        if (dynamic_cast<_Loader*>(renderNode)) return renderNode;
        return ::GetNodeLoader(renderNode);
    }
    void* NodeItem(void* node) override { return ::GetNodeItem(static_cast<RenderNode*>(node)); }
    void* SubLibraryItem(ScriptObject* object, bool* isSubLibrary) override {
        auto* library = dynamic_cast<GraphLibB*>(object);
        // The flag is set apart from the result because null has two meanings: the object is no
        // library (flag false), or it is a library without an item (flag true).
        if (isSubLibrary) *isSubLibrary = library != nullptr;
        return library ? ::GetLibItem(library) : nullptr;
    }

    // ---- Libraries ----
    GraphLibB* libbAdd(RenderLib* engine, const char* name) override {
        return engine ? engine->libbAdd(name, nullptr) : nullptr;
    }
    std::string RenameLib(RenderLib* engine, GraphLibB* library, const char* name) override {
        if (!library) return {};
        // Without an engine or a name nothing is renamed, yet the answer is still the library's
        // name as it stands after the call. A caller should use that answer instead of assuming
        // that the name it asked for was taken.
        if (engine && name) engine->RenameLib(library, name);
        return library->name;
    }
    GraphLibB* CreateLibrary(RenderLib* engine, const char* graphName) override {
        // The library itself is always asked for under the name "comp"; graphName names only the
        // graph added to it. The lock comes after this line because it is taken through the new
        // library.
        GraphLibB* library = engine ? engine->libbAdd("comp", nullptr) : nullptr;
        if (!library) return nullptr;
        GraphEditLock edit(library);
        library->GraphAdd(graphName ? graphName : "comp");
        return library;
    }
    void ReleaseLibrary(GraphLibB* library) override {
        if (!library) return;
        // A library that belongs to an engine is released through that engine, and only one
        // without an engine drops its own reference. The caller should not use the pointer after
        // this call, since that may have been the last reference.
        if (library->renderLib)
            library->renderLib->LibRelease(library);
        else
            library->DecRef();
    }
    GraphLibB* LibraryUser(GraphLibB* library) override {
        return library && library->renderLib ? library->renderLib->LibraryUser(library) : nullptr;
    }

    // ---- Tracks, clips and versions ----
    bool GraphHasTrack(BaseGraph* graph) override { return ::GraphTrackAt(graph, 0) != nullptr; }
    _TrackM* GraphAddTrack(BaseGraph* graph, const char* name) override {
        // The leading :: matters in these forwarding methods: without it the name would find the
        // method itself, which here takes the same arguments and would call itself without end.
        return ::GraphAddTrack(graph, name);
    }
    _TrackM* GraphTrackByName(BaseGraph* graph, const char* name) override {
        return ::GraphTrackByName(graph, name);
    }
    _TrackM* GraphNextTrack(BaseGraph* graph, int32_t* cursor) override {
        return ::GraphNextTrack(graph, cursor);
    }
    int32_t TrackDeleteAll(_TrackM* track) override { return ::TrackDeleteAll(track) ? 1 : 0; }
    _ClipM* TrackInsertClip(_TrackM* track, Thumb_Item* item, int32_t clip, bool makeVersion) override {
        return ::TrackInsertClip(track, item, clip, makeVersion);
    }
    _ClipV* TrackInsertVersion(_TrackM* track, Thumb_Item* item, int32_t clip, int32_t version) override {
        return ::TrackInsertVersion(track, item, clip, version);
    }
    bool LocateVersion(RenderNode* node, _TrackM** track, int32_t* clip, int32_t* version) override {
        auto* found = dynamic_cast<_ClipV*>(node);
        // The positions go to locals first, so the caller's variables are written only when the
        // version was found. On false they keep what they held, and each of the three pointers may
        // be null.
        int32_t clipIndex = -1, position = -1;
        _TrackM* located = found ? ::LocateVersion(found, &clipIndex, &position) : nullptr;
        if (!located) return false;
        if (track) *track = located;
        if (clip) *clip = clipIndex;
        if (version) *version = position;
        return true;
    }
    _ClipM* TrackNextClip(_TrackM* track, int32_t* cursor) override { return ::TrackNextClip(track, cursor); }
    int32_t ClipVersionCount(_ClipM* clip) override { return ::ClipVersionCount(clip); }
    _ClipV* ClipVersion(_ClipM* clip, int32_t index) override { return ::ClipFindVersion(clip, index); }
    int32_t TrackClipCount(_TrackM* track) override { return ::TrackClipCount(track); }
    _ClipM* TrackClipAt(_TrackM* track, int32_t clip) override { return ::TrackClipAt(track, clip); }
    _TrackV* GetClipVersionTrack(_ClipM* clip) override { return ::GetClipVersionTrack(clip); }
    int32_t VersionTrackCount(_TrackV* versions) override { return ::VersionTrackCount(versions); }
    // Gives the version's base node, where ClipVersion gives the version object; both use the same
    // lookup.
    BaseNode* ClipFindVersion(_ClipM* clip, int32_t version) override {
        _ClipV* found = ::ClipFindVersion(clip, version);
        return found ? found->node : nullptr;
    }
    BaseNode* GetSourceNode(BaseNode* version) override { return ::GetSourceNode(version); }
    // The loader of the graph the node stands for (a reference node), else of its own graph.
    BaseNode* GetGraphLoader(BaseNode* node) override {
        // A node with a refGraph is answered from that graph even though the node itself sits in
        // another one.
        if (!node) return nullptr;
        _Loader* loader = ::GetGraphLoader(node->refGraph ? node->refGraph : node->graph);
        return loader ? loader->node : nullptr;
    }
    BaseNode* GetItemLoader(Thumb_Item* item) override {
        _Loader* loader = ::GetItemLoader(item);
        return loader ? loader->node : nullptr;
    }
    Thumb_Item* SourceItemOf(_ClipV* version, bool* hasSource, bool* hasGraph) override {
        BaseNode* source = version && version->node ? ::GetSourceNode(version->node) : nullptr;
        // A version whose source is its own node counts as having no source, so a result equal to
        // version->node is treated like null.
        const bool sourced = source && source != version->node;
        BaseGraph* graph = sourced ? source->refGraph : nullptr;
        // Both flags are written before the first return that depends on the graph, so they
        // explain a null answer: false and false means no source, true and false a source that
        // refers to no graph, true and true a graph for which no item was found.
        if (hasSource) *hasSource = sourced;
        if (hasGraph) *hasGraph = graph != nullptr;
        GraphLibB* library = graph && graph->lib ? graph->lib->owner : nullptr;
        if (!library) return nullptr;
        // The open projects are asked in their order and the first one with an item for the
        // library wins, even if a later project has one too.
        for (PlxProject* project : Projects().OpenProjects())
            if (void* item = Projects().FindItemByGraph(project, library))
                return static_cast<Thumb_Item*>(item);
        return nullptr;
    }
    bool ReadTrack(_TrackM* track, TrackRecord& record) override {
        // The node is required because the track's name is kept there. On false the record is left
        // as it was, and the two Read methods that follow keep the same rule.
        if (!track || !track->node) return false;
        record.name = track->node->name;
        record.identifier = GraphServicesIdentifier(track);
        record.editLock = ::ClipGetRaw(track, "editLock");
        return true;
    }
    bool ReadClip(_ClipM* clip, ClipRecord& record) override {
        if (!clip) return false;
        record.identifier = GraphServicesIdentifier(clip);
        record.inPoint = ::NodeGetValueAt(clip, kClipParamIn);
        record.outPoint = ::NodeGetValueAt(clip, kClipParamOut);
        record.dissolveIn = ::NodeGetValueAt(clip, kClipParamDissFront);
        record.dissolveOut = ::NodeGetValueAt(clip, kClipParamDissEnd);
        return true;
    }
    bool ReadVersion(_ClipV* version, VersionRecord& record) override {
        if (!version) return false;
        record.identifier = GraphServicesIdentifier(version);
        record.mediaIn = ::ClipGetRaw(version, "mediaIn");
        record.userFrame = ::ClipGetRaw(version, "userframe");
        // A missing parameter and a null text both become nullopt, so the record tells "not set"
        // from a text that is set but empty.
        auto text = [version](const char* name) -> std::optional<std::string> {
            const ParamValue* param = version->FindParam(name);
            const char* value = param ? param->GetString() : nullptr;
            if (!value) return std::nullopt;
            return std::string(value);
        };
        record.status = text("status");
        record.prevStatus = text("prevstatus");
        record.assign = text("assign");
        record.prevAssign = text("prevassign");
        // The result tells whether the version has a colour adjustment, so a reader should look at
        // this flag before using record.colorAdjust.
        record.hasColorAdjust = version->GetColorAdjust(record.colorAdjust);
        StereoAdjustValues stereo;
        version->GetStereoAdjust(stereo);
        // The copy runs over the full length of the source, so record.stereo must have at least as
        // many elements as StereoAdjustValues. The same holds for record.crop and CropValues.
        std::copy(std::begin(stereo), std::end(stereo), record.stereo);
        CropValues crop;
        version->GetCrop(crop);
        std::copy(std::begin(crop), std::end(crop), record.crop);
        // Cleared first, so a record that is used again does not keep the last version's markers.
        // Only the frame of each marker is recorded, not what the marker holds.
        record.markers.clear();
        for (const auto& [frame, marker] : version->markers)
            record.markers.push_back(frame);
        return true;
    }

    // ---- Loaders ----
    static _Loader* LoaderOf(BaseNode* node) {
        // The loader methods all start here. Null, a node without a render node and a node of
        // another kind give the same null, on which the setters do nothing and the others answer
        // false or 0.
        return node ? dynamic_cast<_Loader*>(node->renderNode) : nullptr;
    }
    void SetConversion(BaseNode* loader, bool bypass, int32_t black, int32_t white, float stockGamma,
                       float conversionGamma) override {
        if (_Loader* found = LoaderOf(loader)) {
            // The lock is taken only once a loader is found, so a call for another node does not
            // wait for the engine.
            GraphEditLock edit(loader);
            found->SetConversion(bypass, black, white, stockGamma, conversionGamma);
        }
    }
    void SetSettings(BaseNode* loader, float aspectX, float aspectY, float speed) override {
        if (_Loader* found = LoaderOf(loader)) {
            GraphEditLock edit(loader);
            found->SetSettings(aspectX, aspectY, speed);
        }
    }
    // The record's file is the expanded path, its name the path as given.
    bool AddRef(BaseNode* loader, const char* expanded, const char* path, int32_t output) override {
        _Loader* found = LoaderOf(loader);
        if (!found || !expanded) return false;
        // The reference is made before the lock is taken, so the lock covers just the append to
        // the list. With no path given, the expanded path serves as the name too.
        LoaderRef* ref = _Loader::MakeRef(expanded, path ? path : expanded, output);
        GraphEditLock edit(loader);
        found->refs.push_back(ref);
        return true;
    }
    // The sequence belongs to this call from the start: the loader keeps it, or it is deleted when
    // the node is no loader. Either way the caller must not delete it.
    void SetSequence(BaseNode* loader, FileSequence* sequence) override {
        _Loader* found = LoaderOf(loader);
        if (!found) {
            delete sequence;
            return;
        }
        GraphEditLock edit(loader);
        // Setting the same sequence again must not delete it, or the loader would be left with a
        // dangling pointer. A null sequence deletes the old one and leaves the loader with none.
        if (found->sequence != sequence) delete found->sequence;
        found->sequence = sequence;
    }
    bool OpenMovie(BaseNode* loader, const char* expanded, const char* path) override {
        _Loader* found = LoaderOf(loader);
        if (!found || !expanded) return false;
        GraphEditLock edit(loader);
        found->OpenMovie(expanded, path);
        // The answer depends on whether the loader holds a video stream after the call.
        return found->videoStream != nullptr;
    }
    void SetMovieOption(BaseNode* loader, int32_t option) override {
        if (_Loader* found = LoaderOf(loader)) found->SetMovieOption(option, false);
    }
    void SetStartFrame(BaseNode* loader, int32_t frame) override {
        if (_Loader* found = LoaderOf(loader)) {
            // Nothing is read here: the frame is stored and the seek is only marked as pending.
            found->frame = frame;
            found->seekPending = 1;
        }
    }
    int32_t GetLength(BaseNode* loader) override {
        _Loader* found = LoaderOf(loader);
        // A node that is no loader has length 0.
        return found ? found->GetLength() : 0;
    }
    bool ReadLoader(BaseNode* loader, LoaderMedia* media) override {
        _Loader* found = LoaderOf(loader);
        if (!found || !media) return false;
        // The pointer is lent, not handed over: the loader still owns the sequence, and a later
        // SetSequence may delete it while the record still points to it.
        media->sequence = found->sequence;
        media->hasMovie = found->videoStream != nullptr;
        media->movieFile =
            found->videoStream && found->videoStream->GetFilename() ? found->videoStream->GetFilename() : "";
        media->frameCount = found->GetLength();
        // GetConversion writes through a bool pointer, so the flag passes through a local before
        // it goes into the record.
        bool bypass = false;
        found->GetConversion(&bypass, &media->blackLevel, &media->whiteLevel, &media->stockGamma,
                             &media->conversionGamma);
        media->bypass = bypass;
        found->GetSettings(&media->aspectX, &media->aspectY, &media->speed);
        media->lutFile = found->GetLUT();
        media->stereo = found->GetStereoMode();
        media->audioFile = found->refAudioFilename ? found->refAudioFilename : "";
        media->selectedOutput = found->GetRefOutput();
        media->references.clear();
        for (const LoaderRef* ref : found->refs) {
            LoaderReference reference;
            // The name, which is the path as it was given, comes first; the expanded file stands
            // in when the name is empty.
            reference.fileName = ref->name.empty() ? ref->file : ref->name;
            reference.output = ref->output;
            reference.useCompRange = ref->useCompRange != 0;
            reference.compIn = ref->renderStart;
            reference.compOut = ref->renderEnd;
            // Also lent: the reference's smart pointer remains the owner, so this is valid no
            // longer than the reference keeps that sequence.
            reference.sequence = ref->outputSequence.get();
            reference.chatPath = ref->chatPath;
            media->references.push_back(std::move(reference));
        }
        media->identifier = GraphServicesIdentifier(found);
        return true;
    }
};

// The graph's one object of the class.
GraphServicesOfGraph& GraphServicesInstalled();
