#pragma once
// The render objects of the timeline's node kinds and the node-kind registry that fills a new
// library's kind table: every kind's slots, parameters and defaults, in the order the project
// file, the script classes and the renderer rely on.
//
// Ownership: a node holds one reference to its render object, taken by the setup callback's
// create event and given back by its event 4; pass copies (event 7) belong to their passes.
//
// Threads: main thread; event 7 also under the render engine's lock.
#include "graph/RenderNode.h"
#include "script/util/LiveObjects.h"

#include <cstdint>
#include <map>
#include <vector>

class BaseGraph;
class FileSequence;
class GraphLib;
class MediaSource;
class VideoStream;
class ShaderBuildContext;
template <class T> class PtrArray;
struct LoaderRef;

// The crop corners of a version: the x and y of the top-left, top-right, bottom-left and
// bottom-right corners of the left eye, then of the right eye.
struct CropParamRow {
    const char* name;
    const char* tag;
    float defaultValue;
};
extern const CropParamRow CropParamTable[16];

// Graph inputs and outputs.
class _IO : public RenderNode {
public:
    _IO(RenderLib* renderEngine, BaseNode* baseNode);
    explicit _IO(const _IO* source);
};

// Nodes of a kind the library does not know.
class _Unknown : public RenderNode {
public:
    _Unknown(RenderLib* renderEngine, BaseNode* baseNode);
};

// The pass copy of a node of an unknown kind.
class _Value : public RenderNode {
public:
    _Value(RenderLib* renderEngine, BaseNode* baseNode);
    explicit _Value(const _Value* source);

    // The parameter as a shader value: the linked source's, or a uniform.
    void gpuEval(GPUNode* passNode, std::string* code, uint32_t sourceKind, uint32_t sourceSlot) override;
    void gpuTform(GPUNode*, ShaderBuildContext*) override {}
};

class _Cache : public RenderNode {
public:
    _Cache(RenderLib* renderEngine, BaseNode* baseNode);
    explicit _Cache(const _Cache* source);

    // Samples the target of the pass it reads.
    void gpuEval(GPUNode* passNode, std::string* code, uint32_t sourceKind, uint32_t sourceSlot) override;
    // Brings the pass it reads up to date for the time; its size becomes this output's.
    void gpuTform(GPUNode* passNode, ShaderBuildContext* context) override;

    void* cached = nullptr;
    GPUPass* inputPass = nullptr; // the pass whose target this node reads
};

// What a clip and a version of a clip carry besides their timing.
class _Clip : public RenderNode {
public:
    _Clip(RenderLib* renderEngine, BaseNode* baseNode);
    explicit _Clip(const _Clip* source);
    // Releases the markers and the metadata record.
    ~_Clip() override;

    orvel::Object* metaData = nullptr; // counted MetaData record of metaDataFrame
    int32_t metaDataFrame = -1;
    std::map<int32_t, orvel::Object*> markers; // counted markers by frame

    static ScriptInfoT<_Clip> s_Info;
};

// A clip in its track. The fresh object posts "New".
class _ClipM : public _Clip {
public:
    _ClipM(RenderLib* renderEngine, BaseNode* baseNode);
    explicit _ClipM(const _ClipM* source);

    LiveMark live{this, "_ClipM"};
    static ScriptInfoT<_ClipM> s_Info;
};

// A version of a clip (its setup posts "New" unless a project file is loading).
class _ClipV : public _Clip {
public:
    _ClipV(RenderLib* renderEngine, BaseNode* baseNode);
    explicit _ClipV(const _ClipV* source);

    LiveMark live{this, "_ClipV"};
    static ScriptInfoT<_ClipV> s_Info;
};

class _Track : public RenderNode {
public:
    _Track(RenderLib* renderEngine, BaseNode* baseNode);
    explicit _Track(const _Track* source);

    int32_t selection = 0;
    int32_t builtSelection = -1;

    static ScriptInfoT<_Track> s_Info;
};

// A track of a sub (its input takes the clips). The fresh object posts "New".
class _TrackM : public _Track {
public:
    _TrackM(RenderLib* renderEngine, BaseNode* baseNode);
    explicit _TrackM(const _TrackM* source);

    // The selected input's value (a zero colour without one), once per compile.
    void gpuEval(GPUNode* passNode, std::string* code, uint32_t sourceKind, uint32_t sourceSlot) override;
    // Chooses the input for the time (asking for a rebuild when the pass was built with another)
    // and carries the input's transform up.
    void gpuTform(GPUNode* passNode, ShaderBuildContext* context) override;

    LiveMark live{this, "_TrackM"};
    static ScriptInfoT<_TrackM> s_Info;
};

// The version stack of a clip (its input takes the versions). The fresh object posts "New".
class _TrackV : public _Track {
public:
    _TrackV(RenderLib* renderEngine, BaseNode* baseNode);
    explicit _TrackV(const _TrackV* source);

    // The selected input's value (a zero colour without one), once per compile.
    void gpuEval(GPUNode* passNode, std::string* code, uint32_t sourceKind, uint32_t sourceSlot) override;
    // Chooses the input for the time (asking for a rebuild when the pass was built with another)
    // and carries the input's transform up.
    void gpuTform(GPUNode* passNode, ShaderBuildContext* context) override;

    static ScriptInfoT<_TrackV> s_Info;
};

// The node that reads a media item's media. The fresh object posts "New".
class _Loader : public RenderNode {
public:
    _Loader(RenderLib* renderEngine, BaseNode* baseNode);
    explicit _Loader(const _Loader* source);

    MediaSource* mediaSource = nullptr;
    int32_t movieFrameCount = 0;
    int32_t movieOption = -1;
    orvel::Object* cacheEntry = nullptr; // counted MetaData record of the last bound frame
    int32_t imageInfo[2][16] = {};
    FileSequence* sequence = nullptr;
    VideoStream* videoStream = nullptr;
    std::vector<LoaderRef*> refs;
    char* refAudioFilename = nullptr;
    uint8_t seekPending = 0;
    int32_t lastSeekFrame = -1;
    int32_t frame = -2;
    uint8_t isLog = 0;

    static ScriptInfoT<_Loader> s_Info;
};

// ---- The registry ----

// Installs LibGraphEvent as the library's graph callback and registers the kinds "IO",
// "Unknown", "Cache", "Loader", "ClipM", "TrackM", "ClipV" and "TrackV".
void RegisterNodeKinds(GraphLib* lib);
// The value types "float" (3) and "int" (2), 4 bytes each.
void RegisterValueTypes(RenderLib* engine, GraphLibB* library);
// Graph events 4 and 5 refresh the reference nodes that stand for the graph.
void LibGraphEvent(GraphLibB* owner, BaseGraph* graph, void* unused, int32_t event);

RenderNode* IOKindSetup(GraphLibB* library, BaseNode* node, RenderNode* current, int32_t event);
RenderNode* UnknownKindSetup(GraphLibB* library, BaseNode* node, RenderNode* current, int32_t event);
RenderNode* CacheKindSetup(GraphLibB* library, BaseNode* node, RenderNode* current, int32_t event);
RenderNode* LoaderKindSetup(GraphLibB* library, BaseNode* node, RenderNode* current, int32_t event);
RenderNode* ClipMKindSetup(GraphLibB* library, BaseNode* node, RenderNode* current, int32_t event);
RenderNode* ClipVKindSetup(GraphLibB* library, BaseNode* node, RenderNode* current, int32_t event);
RenderNode* TrackMKindSetup(GraphLibB* library, BaseNode* node, RenderNode* current, int32_t event);
RenderNode* TrackVKindSetup(GraphLibB* library, BaseNode* node, RenderNode* current, int32_t event);

// The timing callbacks: each registers its node in the context's pass under its path and, when
// the node is new there, walks on into its inputs with the time and input it chooses.
bool LoaderTimingCallback(GraphLibB* owner, BaseNode* node, RenderNode* renderNode, int32_t slotKind,
                          uint32_t slotIndex, PtrArray<BaseNode>* stack, ShaderBuildContext* context);
// Inputs see the time minus the clip's in point and media-in.
bool ClipTimingCallback(GraphLibB* owner, BaseNode* node, RenderNode* renderNode, int32_t slotKind,
                        uint32_t slotIndex, PtrArray<BaseNode>* stack, ShaderBuildContext* context);
// Follows the clip that "select" (or "selectDissolve" with view flag 2) names at the time; -1
// stops the walk.
bool TrackMTimingCallback(GraphLibB* owner, BaseNode* node, RenderNode* renderNode, int32_t slotKind,
                          uint32_t slotIndex, PtrArray<BaseNode>* stack, ShaderBuildContext* context);
// Follows the version the GPULib chooses (its override, its version curve, else "select").
bool TrackVTimingCallback(GraphLibB* owner, BaseNode* node, RenderNode* renderNode, int32_t slotKind,
                          uint32_t slotIndex, PtrArray<BaseNode>* stack, ShaderBuildContext* context);
