#pragma once
// The render engine of the timeline graph. A RenderLib owns the render system of the device layer
// (its device and its share of the process-wide frame cache), every graph library of the process
// under a unique name kept in name order, the compiled GPU forms of graphs (GPULib) and the render
// instances through which consumers (views, thumbnails, the render queue, the prefetch thread)
// ask for frames. The application keeps its engines in opening order; the first one serves
// everything.
//
// Ownership: the engine owns its render system, its libraries (one use each is handed to whoever
// made them; Close deletes what is left regardless of uses), its GPULibs and the instance records
// while they are listed (consumers free them through DestroyInstance).
//
// Locks, outermost first: the engine lock (re-entrant) guards the three lists and the graphs of
// the libraries while they are changed or read for a pass; inside it a GPULib's own lock, then an
// instance's useLock. The process-wide RenderLibsLock is never taken while an engine lock is held.
#include "engine/RenderSystem.h"
#include "media/cache/PtrArray.h"
#include "platform/Locked.h"

#include <cstdint>
#include <string>
#include <vector>

class AnimCurve;
struct FrameResult;
class RenderPicture;
class BaseGraph;
class BaseNode;
class GPULib;
class GPUPass;
class GraphLibB;
class PlxProject;
class ShaderBuildContext;
struct RenderRequest;

// One consumer's render state of a library from a root node.
struct RenderInstance {
    // Time or rate changed (a NaN on either side counts as a change): the instance is dirty and
    // the version override is dropped, also in its GPULib.
    void SetTime(float newTime, float newRate);
    // A different mode byte asks for a render and a rebuild.
    void SetMode(uint8_t newMode);
    // The library's end frame minus its start frame; 0 without a library.
    int32_t GetLength() const;
    // Stores the GPULib and hands it the version override.
    void SetGPULib(GPULib* compiled);
    // The next version of the clip shown becomes the override: false without a GPULib or when
    // the clip has no further version.
    bool NextVersion();

    GPULib* gpuLib = nullptr;            // null until the first render and after a rebuild
    GraphLibB* lib = nullptr;            // one use held
    PtrArray<BaseNode>* nodes = nullptr; // owned copy of the caller's reference-node stack
    BaseNode* root = nullptr;            // null: renders nothing
    int32_t slotKind = 0;
    int32_t slotIndex = 0;
    AnimCurve* versionCurve = nullptr; // owned; null after a rebuild without one
    int32_t versionOverride = -1;      // -1: none
    std::string label;                 // empty: none
    std::string projectName;           // the owning project's name, as its consumer gives it
    int32_t proxyLevel = 0;            // the proxy level its consumer reads frames at
    int64_t useCount = 0;              // holders of the output picture, under useLock
    CritSec useLock;
    GPUPass* outputPass = nullptr;
    uint8_t dirty = 1;
    uint8_t rebuildPending = 0;
    float lastTime = -1.0f;
    float time = 0.0f;
    float lastRate = 0.0f;
    float rate = 0.0f; // 0: the GPULib keeps its rate
    uint8_t done = 0;
    int32_t state = 2; // 0 pending, 1 ready, 2 failed, 3 nothing to bind
    float viewport[4] = {0.0f, 0.0f, 640.0f, 480.0f};
    uint8_t mode = 0;
    uint32_t sourceParam = 0;
    uint8_t requestFlag = 0;
    uint8_t mipmapTarget = 0;
};

class RenderLib {
public:
    // Prints "SYSTEMPATH '<folder>'", starts the low-level layer and opens the render system's
    // device of the kind (not yet attached to a window), joining or making the frame cache. A
    // device that does not open leaves GetRenderDevice null ("FAILED: Open Rendering Device").
    RenderLib(const char* systemFolder, int32_t deviceKind);
    // Closes when that has not been done.
    ~RenderLib();
    RenderLib(const RenderLib&) = delete;
    RenderLib& operator=(const RenderLib&) = delete;

    // Frees the instances' GPU state, the GPULibs and the libraries, then shuts the render system
    // down; the last engine of the process also shuts the low-level layer down. Once only.
    void Close();

    // The render system; null after Close.
    RenderSystem* GetRenderSystem() { return renderSystem; }
    // The opened device, null when it did not open or after Close.
    RenderDevice* GetRenderDevice() const { return m_Device; }
    // The frame cache, null when none was made or after Close.
    FileCache* GetFrameCache() const { return renderSystem ? renderSystem->frameCache : nullptr; }

    // ---- Libraries ----
    // A new library named after the wanted name ("library" for null) as an identifier, made
    // unique with "%s%d" counting from the number of libraries; use count 1, the timeline's node
    // kinds and value types registered.
    GraphLibB* libbAdd(const char* wanted, PlxProject* project);
    // Gives the library a unique name made from the new one (as libbAdd does) and moves it to its
    // place; nothing when the new name equals the old one ignoring letter case.
    void RenameLib(GraphLibB* library, const char* newName);
    // The library of that name (as given), letter case ignored; null when none.
    GraphLibB* FindLib(const char* name);
    // Bisection of the list for the name: true with its index, else false with the index at which
    // it would be inserted.
    bool FindLibSlot(const std::vector<GraphLibB*>& list, const char* name, size_t* index);
    void AddLibUse(GraphLibB* library);
    // One use less; at none left the library leaves the list and is released.
    void LibRelease(GraphLibB* library);
    // The library at the cursor (start at 0), advancing it; null past the end.
    GraphLibB* NextLib(uint64_t* cursor);
    // Every library rebuilds the reference nodes standing for the graph.
    void RefreshGraphReferences(BaseGraph* graph);
    // The first other library of the list whose graphs hold a reference node standing for one of
    // the library's graphs; null when none does. Releasing a library that one uses would leave
    // that node pointing at freed graphs.
    GraphLibB* LibraryUser(GraphLibB* library);

    // ---- Instances and compiled graphs ----
    // Null for a null library. The stack and curve are copied (without a curve: one with the key
    // 0 -> 0).
    RenderInstance* CreateInstance(GraphLibB* library, const PtrArray<BaseNode>* stack, BaseNode* root,
                                   int32_t slotKind, int32_t slotIndex, const AnimCurve* versionCurve);
    // False while someone holds the output picture; otherwise drops the compiled form and takes a
    // copy of the curve (null: none).
    bool RebuildInstance(RenderInstance* instance, const AnimCurve* versionCurve);
    void DestroyInstance(RenderInstance* instance);
    void FreeInstanceGPU(RenderInstance* instance);
    GPULib* NewGPULib();
    void FreeGPULib(GPULib* compiled);
    // A new GPULib whose main pass holds every node the walk from the root's slot reaches (under
    // the engine lock), with copies of the curve, label and request; null for a null library
    // ("GraphLibB nullptr in GPULib_Create()") or a graph that does not compile.
    GPULib* GPULib_Create(GraphLibB* library, const PtrArray<BaseNode>* stack, BaseNode* root,
                          int32_t slotKind, int32_t slotIndex, ShaderBuildContext* context, const char* label,
                          const AnimCurve* versionCurve, int32_t versionOverride,
                          const RenderRequest* request);

    // ---- Frames ----
    // Renders or refreshes one frame of the instance: builds its GPULib when it has none (and
    // again while a node kind asks for a rebuild), measures the main pass, and for a drawing
    // request binds the loaders' cached frames and draws the first output pass into a pooled
    // target. The result's done and state tell how far it got (state 2 and done 0 when nothing
    // could be built); a returned picture carries one use of the instance. Kinds 2, 16 and 32
    // stop after the measure (done 1, state 1, null).
    RenderPicture* Render(RenderInstance* instance, FrameResult* result, RenderRequest* request);
    // The consumer is done with the returned picture.
    void ReleaseOutput(RenderInstance* instance);
    // The consumer keeps the returned picture: its use ends and the pass takes a new target next
    // time; the picture goes back with ReleasePicture.
    void DetachOutput(RenderInstance* instance);
    void ReleasePicture(RenderPicture* picture);
    // The frame cache drops the requests and holds of the instance's passes; dropPassed as in
    // GPULib::UnlockFrames.
    void UnlockInstanceFrames(RenderInstance* instance, bool dropPassed = false);
    // Requests that ask for a rebuild again right after one are cut off after this many builds.
    static constexpr int kMaxRebuilds = 16;

    const std::string systemFolder;
    const int32_t deviceKind;
    RenderSystem* renderSystem = nullptr;
    std::vector<GraphLibB*> libs; // name order, unique
    std::vector<GPULib*> gpuLibs; // creation order
    std::vector<RenderInstance*> instances;
    CritSec lock;

private:
    // The identifier made from the wanted name, made unique against libs (under lock).
    std::string UniqueLibName(const char* wanted);

    RenderDevice* m_Device = nullptr;
    bool m_Closed = false;
};

// Name order of libraries, pass nodes and uniforms: bytes compared unsigned with A-Z folded to
// a-z; the folded difference at the first mismatch.
int32_t RenderLibNameCompare(const char* a, const char* b);

// The process-wide state of the engines: the lock, the number of live engines and the render
// system of the first engine made while none was live.
CritSec& RenderLibsLock();
int64_t RenderLibCount();
RenderSystem* SharedRenderSystem();

// The device kind of the process's render libraries (0 until the first library is made).
extern int32_t g_RenderDeviceKind;

// The engine lock of the engine holding the library of the node's graph, for a change of that
// graph; nothing is locked when the graph is in no engine.
class GraphEditLock {
public:
    explicit GraphEditLock(const BaseNode* node);
    explicit GraphEditLock(const GraphLibB* library);
    ~GraphEditLock();
    GraphEditLock(const GraphEditLock&) = delete;
    GraphEditLock& operator=(const GraphEditLock&) = delete;

private:
    RenderLib* m_Engine = nullptr;
};

// The source file of the instance's frame (appended to names, when given) and, for every proxy
// root of the frame cache, its proxy file at the level (appended to proxyPaths, when given).
// Nothing is drawn; nothing happens without an engine or when the frame has no source.
void RenderFrameSources(RenderLib* engine, RenderInstance* instance, int32_t proxyLevel, int32_t frame,
                        std::vector<std::string>* names, std::vector<std::string>* proxyPaths);
