#pragma once
// What the application core and the project document ask of the timeline graph and the media
// items: which kind of model object a script object is (a media item, a main track, the graph
// library of a sub, a timeline node) and the objects they lead to, and the few timeline calls that
// the project's item, sub and track operations make (libraries, main graphs, tracks, clips,
// versions and nodes). The graph library fills this interface; until then no script object is of
// these kinds, every timeline call answers "none", and tests install fakes.
//
// Media items, libraries, graphs, tracks and nodes are opaque here. Texts that a call returns are
// owned by the graph object and live as long as it keeps its name.
//
// Threads: main thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class BaseGraph;
class BaseNode;
class GraphLibB;
class RenderLib;
class RenderNode;
class ScriptObject;
class Thumb_Item;
class _ClipM;
class _ClipV;
class _TrackM;
class FileSequence;
class _TrackV;
namespace orvel {
class Object;
}

// What a loader node reads and how, as ReadLoader copies it out. Sequences are the loader's (not
// owned by the record); texts are empty when absent.
struct LoaderReference {
    std::string fileName; // the reference's file as stored
    int32_t output = 0;   // its own output index
    bool useCompRange = false;
    int32_t compIn = 0, compOut = 0;
    FileSequence* sequence = nullptr; // the reference's output sequence; null when none
    std::string chatPath;
};
struct LoaderMedia {
    FileSequence* sequence = nullptr; // the loader's own sequence; null when none
    bool hasMovie = false;            // the loader holds a movie reader
    std::string movieFile;            // the movie reader's file name
    int32_t frameCount = 0;           // the loader's frame count
    bool bypass = true;
    int32_t blackLevel = 95, whiteLevel = 685;
    float stockGamma = 0.6f, conversionGamma = 1.0f;
    float aspectX = 1.0f, aspectY = 1.0f, speed = 0.0f;
    std::string lutFile;
    std::string stereo;
    int32_t selectedOutput = 0; // the selected reference output
    std::vector<LoaderReference> references;
    std::string audioFile;
    std::optional<std::string> identifier; // the loader node's identifier when it is a text
};

// What the project file keeps of a main track.
struct TrackRecord {
    std::string name;
    std::optional<std::string> identifier; // the node's identifier when it is a text
    double editLock = 0.0;                 // "editLock"
};

// What the project file keeps of a clip.
struct ClipRecord {
    std::optional<std::string> identifier;
    double inPoint = 0.0;  // "inPoint"
    double outPoint = 0.0; // "outPoint"
    double dissolveIn = 0.0;
    double dissolveOut = 0.0;
};

// What the project file keeps of a version of a clip.
struct VersionRecord {
    std::optional<std::string> identifier;
    double mediaIn = 0.0;   // "mediaIn"
    double userFrame = 0.0; // "userframe"
    // "status", "prevstatus", "assign", "prevassign"; nullopt when the node has none.
    std::optional<std::string> status, prevStatus, assign, prevAssign;
    bool hasColorAdjust = false;
    // Red, green and blue gain, offset and gamma, saturation, temperature, left, right.
    float colorAdjust[13] = {1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1};
    double stereo[3] = {0.0, 0.0, 1.0}; // shift x, shift y, zoom
    double crop[16] = {};               // in the order of ProjectCropTable (ProjectDocument.h)
    std::vector<int32_t> markers;       // frames, in frame order
};

class GraphServices {
public:
    virtual ~GraphServices() = default;
    // The media item that the object is; null for any other object.
    virtual void* AsMediaItem(ScriptObject* object) { return nullptr; }
    // The main track that the object is; null for any other object.
    virtual void* AsMainTrack(ScriptObject* object) { return nullptr; }
    // The object is the graph library of a sub: the sub's media item; null otherwise (and for a
    // library without an item).
    virtual void* SubLibraryItem(ScriptObject* object, bool* isSubLibrary) {
        if (isSubLibrary) *isSubLibrary = false;
        return nullptr;
    }
    // The timeline node that the object is; null for any other object.
    virtual void* AsRenderNode(ScriptObject* object) { return nullptr; }
    // The library as scripts see it (class "Sub"); null when none.
    virtual ScriptObject* LibraryObject(GraphLibB* library) { return nullptr; }
    // The media-file node that a version clip's graph uses, the node itself when it is a media-file
    // node, else null.
    virtual void* MediaFileNodeOf(void* node) { return nullptr; }
    // The media item that owns the node; null when none.
    virtual void* NodeItem(void* node) { return nullptr; }

    // ---- Graph libraries ----
    // The library's name; null when it has none.
    virtual const char* LibraryName(GraphLibB* library) { return nullptr; }
    // Renames the library in the render engine, which keeps library names unique and may so pick
    // another name; the name the library took (empty when it has none).
    virtual std::string RenameLib(RenderLib* engine, GraphLibB* library, const char* name) { return {}; }
    // A new library of the render engine (named "comp", made unique) holding one graph of that
    // name, its main graph; null when none was made. The caller holds one use of it.
    virtual GraphLibB* CreateLibrary(RenderLib* engine, const char* graphName) { return nullptr; }
    // Gives back the use of a library that CreateLibrary handed out.
    virtual void ReleaseLibrary(GraphLibB* library) {}
    // Another library whose graphs show one of the library's graphs (a clip version or a nested
    // sub standing for it); null when none does.
    virtual GraphLibB* LibraryUser(GraphLibB* library) { return nullptr; }
    // The library's main graph; null when none.
    virtual BaseGraph* MainGraph(GraphLibB* library) { return nullptr; }
    // The names of a graph and of a node; null when none.
    virtual const char* GraphName(BaseGraph* graph) { return nullptr; }
    virtual const char* NodeName(BaseNode* node) { return nullptr; }

    // ---- Tracks of a graph ----
    // The graph holds a main-track node.
    virtual bool GraphHasTrack(BaseGraph* graph) { return false; }
    // A new main track (name null: the node keeps its own name; else that name made unique in the
    // graph); null when none was made.
    virtual _TrackM* GraphAddTrack(BaseGraph* graph, const char* name) { return nullptr; }
    // The track of that node name, ASCII case ignored; null when none.
    virtual _TrackM* GraphTrackByName(BaseGraph* graph, const char* name) { return nullptr; }
    // The graph's next track from the cursor (starts at 0; moves past the track returned); null at
    // the end.
    virtual _TrackM* GraphNextTrack(BaseGraph* graph, int32_t* cursor) { return nullptr; }
    // Deletes the track with its clips; the timeline's result.
    virtual int32_t TrackDeleteAll(_TrackM* track) { return 0; }
    // Inserts the media item as a clip at the clip index (-1 appends), with a first version when
    // makeVersion is set; null when nothing was inserted.
    virtual _ClipM* TrackInsertClip(_TrackM* track, Thumb_Item* item, int32_t clip, bool makeVersion) {
        return nullptr;
    }
    // Inserts the media item as a version of the clip at the index (version -1 appends); null when
    // nothing was inserted.
    virtual _ClipV* TrackInsertVersion(_TrackM* track, Thumb_Item* item, int32_t clip, int32_t version) {
        return nullptr;
    }

    // ---- Nodes ----
    // The library of the node's graph; null when the node has no graph.
    virtual GraphLibB* GetNodeLibB(BaseNode* node) { return nullptr; }
    // The graph node of a render node; null when none.
    virtual BaseNode* NodeOf(RenderNode* node) { return nullptr; }
    // The render node is a version node (a clip's version) or a loader node.
    virtual bool IsVersionNode(RenderNode* node) { return false; }
    virtual bool IsLoaderNode(RenderNode* node) { return false; }
    // Finds a version node in its track: the track, the clip's index in the track and the
    // version's index in the clip. False (outs left alone) when it lies in no track.
    virtual bool LocateVersion(RenderNode* node, _TrackM** track, int32_t* clip, int32_t* version) {
        return false;
    }

    // ---- What the project file keeps of the timeline ----
    // The track's next clip from the cursor in link order (starts at 0); null at the end.
    virtual _ClipM* TrackNextClip(_TrackM* track, int32_t* cursor) { return nullptr; }
    // The number of versions of the clip, and its version node of that number (null when none).
    virtual int32_t ClipVersionCount(_ClipM* clip) { return 0; }
    virtual _ClipV* ClipVersion(_ClipM* clip, int32_t index) { return nullptr; }
    // Fill the record; false (record left as it is) when the object cannot be read.
    virtual bool ReadTrack(_TrackM* track, TrackRecord& record) { return false; }
    virtual bool ReadClip(_ClipM* clip, ClipRecord& record) { return false; }
    virtual bool ReadVersion(_ClipV* version, VersionRecord& record) { return false; }
    // The library's identifier when it is a text.
    virtual std::optional<std::string> LibraryIdentifier(GraphLibB* library) { return std::nullopt; }
    // The media item of the version's far source node; null when there is no source, its node
    // has no graph or no item holds that graph. hasSource tells whether there is a source and
    // hasGraph whether the source's node has a graph.
    virtual Thumb_Item* SourceItemOf(_ClipV* version, bool* hasSource = nullptr, bool* hasGraph = nullptr) {
        if (hasSource) *hasSource = false;
        if (hasGraph) *hasGraph = false;
        return nullptr;
    }

    // ---- Building a media item's library ----
    // A new library of the render engine with that name (the engine may make it unique); null when
    // none was made. The item that gets it holds its use.
    virtual GraphLibB* libbAdd(RenderLib* engine, const char* name) { return nullptr; }
    // A new graph of the library (the first becomes the main graph); null when none was made.
    virtual BaseGraph* GraphAdd(GraphLibB* library, const char* name) { return nullptr; }
    // A new node of the kind in the graph; null when none was made.
    virtual BaseNode* GraphCreateNode(BaseGraph* graph, const char* kind, const char* name) {
        return nullptr;
    }
    // Links the node's output to the graph's IO node of that name with the slot kind.
    virtual bool GraphConnectIO(BaseNode* node, BaseGraph* graph, const char* io, int32_t kind) {
        return false;
    }
    virtual void SetLibRange(GraphLibB* library, int32_t start, int32_t end) {}

    // ---- Loader nodes (the loader is its node) ----
    virtual void SetConversion(BaseNode* loader, bool bypass, int32_t black, int32_t white, float stockGamma,
                               float conversionGamma) {}
    // Aspect and speed (the library's length follows).
    virtual void SetSettings(BaseNode* loader, float aspectX, float aspectY, float speed) {}
    // Adds a comp reference (expanded path, path as given, output index); false when none was added.
    virtual bool AddRef(BaseNode* loader, const char* expanded, const char* path, int32_t output) {
        return false;
    }
    // The loader takes the sequence.
    virtual void SetSequence(BaseNode* loader, FileSequence* sequence);
    virtual bool OpenMovie(BaseNode* loader, const char* expanded, const char* path) { return false; }
    virtual void SetMovieOption(BaseNode* loader, int32_t option) {}
    virtual void SetStartFrame(BaseNode* loader, int32_t frame) {}
    // The media length in frames (0 without media).
    virtual int32_t GetLength(BaseNode* loader) { return 0; }
    // The "Loader1" node of the item's main graph; null when none.
    virtual BaseNode* GetItemLoader(Thumb_Item* item) { return nullptr; }
    // Copies out what the loader reads; false (record untouched) for a node that is no loader.
    virtual bool ReadLoader(BaseNode* loader, LoaderMedia* media) { return false; }

    // ---- Versions and their text parameters ----
    // The clips of a track in clip order (null for an index that holds none).
    virtual int32_t TrackClipCount(_TrackM* track) { return 0; }
    virtual _ClipM* TrackClipAt(_TrackM* track, int32_t clip) { return nullptr; }
    // The clip's version track and its version count; the version node of a version number.
    virtual _TrackV* GetClipVersionTrack(_ClipM* clip) { return nullptr; }
    virtual int32_t VersionTrackCount(_TrackV* versions) { return 0; }
    virtual BaseNode* ClipFindVersion(_ClipM* clip, int32_t version) { return nullptr; }
    // The node standing for the media item that a version shows; null when none.
    virtual BaseNode* GetSourceNode(BaseNode* version) { return nullptr; }
    // The "Loader1" node of the node's graph; null when there is none or no graph.
    virtual BaseNode* GetGraphLoader(BaseNode* node) { return nullptr; }
    // A text parameter of the node; null when it is missing or holds no text. The text lives
    // until the parameter changes.
    virtual const char* GetNodeText(BaseNode* node, const char* name) { return nullptr; }
    // Sets an existing text parameter; false when the node has none of that name.
    virtual bool SetNodeText(BaseNode* node, const char* name, const char* text) { return false; }
    // The node as a counted object (an e-mail keeps it alive while it is sent), and back.
    virtual orvel::Object* NodeObject(BaseNode* node) { return nullptr; }
    virtual BaseNode* ObjectNode(orvel::Object* object) { return nullptr; }
};

// The installed services (the do-nothing ones until Set is called).
GraphServices& Graph();
// Installs services (null: the do-nothing ones again); the caller keeps ownership.
void SetGraphServices(GraphServices* services);
