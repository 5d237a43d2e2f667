#pragma once
// The render objects of the timeline's node kinds and the node-kind registry that fills a new
// library's kind table: every kind's slots, parameters and defaults, in the order the project
// file, the script classes and the renderer rely on.
//
// Ownership: a node holds one reference to its render object, taken by the setup callback's
// create event and given back by its event 4; pass copies (event 7) belong to their passes.
//
// Threads: main thread; event 7 also under the render engine's lock.
#include "engine/RenderSystem.h"
#include "graph/RenderNode.h"
#include "media/metadata/MetaData.h"
#include "orvel/base/ClassDef.h"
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
struct FrameOutput;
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

// A marker of a version at one frame.
class Marker : public orvel::Object {
public:
    explicit Marker(int32_t markerFrame) : frame(markerFrame) {}
    int32_t frame = 0;
};

// The colour correction of a version: gain, offset and gamma of red, green and blue, saturation,
// temperature, and the left and right eyes' enables.
using ColorAdjustValues = float[13];
// shiftX, shiftY, zoom.
using StereoAdjustValues = float[3];
// The crop corners in the order of CropParamTable.
using CropValues = float[16];

extern const char* const kColorAdjustNames[13];
extern const float kColorAdjustDefaults[13];
extern const char* const kStereoAdjustNames[3];
extern const float kStereoAdjustDefaults[3];

// A new MetaData record set up with the tag, value pairs; no reference taken.
template <class... A> MetaData* NewMetaData(const A&... tags) {
    return orvel::NewObject<MetaData>(tags...);
}

// What a clip and a version of a clip carry besides their timing.
class _Clip : public RenderNode {
public:
    _Clip(RenderLib* renderEngine, BaseNode* baseNode);
    explicit _Clip(const _Clip* source);
    // Releases the markers and the metadata record.
    ~_Clip() override;

    // Each getter fills the values (defaults for missing parameters) and tells whether any
    // differs from its default (a NaN always does); each setter stores the values of the
    // parameters the node has and asks the cut view and the players for new pictures.
    bool GetColorAdjust(ColorAdjustValues out) const;
    void SetColorAdjust(const ColorAdjustValues values);
    bool GetStereoAdjust(StereoAdjustValues out) const;
    void SetStereoAdjust(const StereoAdjustValues values);
    bool GetCrop(CropValues out) const;
    void SetCrop(const CropValues values);

    // The marker stored for the frame (replacing one already there); the caller gets a reference.
    Marker* AddMarker(int32_t frame);
    void RemoveMarker(int32_t frame);
    // The n-th marker by ascending frame, or null; the caller gets a reference.
    Marker* GetMarker(int32_t n) const;
    // The marker of the frame, or null (nothing is added); the caller gets a reference.
    Marker* GetMarkerAt(int32_t frame) const;

    // The version's record for the frame, made once per frame, with the incoming record pending.
    void MetadataAt(MetaData** out, MetaData* metadata, int32_t frame, BaseNode* input) override;
    // Input, crop and colour lines.
    void gpuEval(GPUNode* passNode, std::string* code, uint32_t sourceKind, uint32_t sourceSlot) override;
    // Time, bounds and rectangle of the input, the stereo lines and the pass-through line.
    void gpuTform(GPUNode* passNode, ShaderBuildContext* context) override;
    // No crop, colour or stereo lines for the pass's eye.
    bool gpuKeepsPicture(GPUNode* passNode) override;

    MetaData* metaData = nullptr; // counted record of metaDataFrame
    int32_t metaDataFrame = -1;
    std::map<int32_t, Marker*> markers; // counted markers by frame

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
    bool gpuKeepsPicture(GPUNode*) override { return true; }

    // TrackMaxVersionCount's last answer and the graph change count it was worked out at (0: none
    // yet). The cut view asks on every pass, and the answer walks every clip.
    int32_t maxVersionCount = 0;
    uint64_t maxVersionCountAt = 0;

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
    bool gpuKeepsPicture(GPUNode*) override { return true; }

    static ScriptInfoT<_TrackV> s_Info;
};

// The node that reads a media item's media. The fresh object posts "New".
class _Loader : public RenderNode {
public:
    _Loader(RenderLib* renderEngine, BaseNode* baseNode);
    // Shares the source's media source (one more use), copies its sequence, stream and
    // references; the rest starts fresh.
    explicit _Loader(const _Loader* source);
    ~_Loader() override;

    // ---- Settings ----
    // False when bypass is on (true without "bypass"); levels rounded.
    bool GetConversion(bool* bypass, int32_t* black, int32_t* white, float* stockGamma,
                       float* convGamma) const;
    void SetConversion(bool bypass, double black, double white, double stockGamma, double convGamma);
    // True when an aspect differs from 1 or the speed from 0.
    bool GetSettings(float* aspectX, float* aspectY, float* speed) const;
    void SetSettings(double aspectX, double aspectY, double speed);
    // The library's end frame becomes GetLength.
    void UpdateLength();
    // Frames of the media at the loader's speed in the project's rate; 0 without media.
    int32_t GetLength();
    std::string GetLUT() const;
    void SetLUT(const char* name);
    std::string GetStereoMode() const;
    void SetStereoMode(const char* mode);
    // The index in the media for an index at the loader's speed.
    int32_t ScaledIndex(int32_t index);
    // The sequence file's own number at the scaled index (0 out of range); else the scaled index.
    int32_t GetFrameNumber(int32_t index);
    // The movie's name, or the full path of the sequence file at the scaled index; empty for none.
    std::string GetFrameFilename(int32_t index);
    // Sequences in a stereo mode: the file at the index (a layout mode) or its pair name.
    std::string GetStereoPairFilename(int32_t index);
    // A stream for the movie (the file name with its path maps expanded, and the name as given;
    // the file name when none), unless the loader has one.
    void OpenMovie(const char* fileName, const char* givenName = nullptr);
    // Hands the decode option to the stream and fills the image descriptions once it answers;
    // false when the loader is no movie.
    bool SetMovieOption(int32_t option, bool keep);

    // ---- References ----
    // Reads the record's file: its time, ranges, outputs and chat path; then, when it has outputs,
    // selects the wanted one (clamped; negative is 0) and lists its files over the render range.
    static void ReadRef(LoaderRef* ref, int32_t wanted);
    // A new record of copies of both texts, read with the output; the caller appends it (reading
    // a file needs no lock, appending may).
    static LoaderRef* MakeRef(const char* file, const char* name, int32_t output);
    // MakeRef, appended.
    LoaderRef* AddRef(const char* file, const char* name, int32_t output);
    // As AddRef with output 0, put after the position (never before the first record).
    LoaderRef* InsertRef(const char* file, const char* name, int32_t position);
    // Reads every record again, each keeping its output.
    void RefreshRefs();
    // Reads every record again, the first with the output index, the others with 0; with skip,
    // an index counts only the outputs without pass-through.
    void SelectRefOutput(int32_t index, bool skipPassThrough);
    // The first record's output; 0 without records.
    int32_t GetRefOutput() const;
    // Reorder the records after the first; the record's new position (unchanged when it cannot
    // move).
    int32_t MoveRefUp(int32_t position);
    int32_t MoveRefDown(int32_t position);
    // Deletes a record after the first.
    void RemoveRef(int32_t position);
    // Each own record that the other list has a record for becomes a copy of it; the first keeps
    // its output.
    void CopyRefs(const std::vector<LoaderRef*>& others);
    // Takes the other loader's media: its records when it has any, else its sequence.
    void TakeMedia(_Loader* other);

    // ---- Stereo ----
    // -1: no stereo mode in use; 0: a pair list; 1 to 5 the layouts.
    int32_t StereoLayout() const;
    // The other eye's name of the file: with flag 0 the right eye's, 1 the left eye's.
    static bool PairFilename(const char* file, const char* pairs, std::string* name, int32_t* flag);

    // ---- Passes ----
    // The media (a movie, the first reference's sequence, or the own one).
    FileSequence* MediaSequence() const;
    void BindFrame(GPUPass* pass, FrameOutput* output);
    void Prepare(GPUPass* pass) override;
    void gpuEval(GPUNode* passNode, std::string* code, uint32_t sourceKind, uint32_t sourceSlot) override;
    void gpuTform(GPUNode* passNode, ShaderBuildContext* context) override;
    // The whole frame sampled as it is: no log-to-linear conversion, not one half of a
    // side-by-side or stacked stereo frame.
    bool gpuKeepsPicture(GPUNode* passNode) override;

    MediaSource* mediaSource = nullptr;
    int32_t movieFrameCount = 0;
    int32_t movieOption = -1;
    MetaData* cacheEntry = nullptr; // counted record of the last bound frame
    TextureDesc imageInfo[2] = {};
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

// How long SetMovieOption waits for a stream to answer (milliseconds); tests lower it.
extern int32_t g_LoaderStreamWaitMs;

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
