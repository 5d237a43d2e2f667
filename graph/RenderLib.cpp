// The render engine: its life with the process-wide render system, the library list, render
// instances and compiled graphs.
#include "graph/RenderLib.h"

#include "RenderDevices/LowLevel2/LowLevel.h"
#include "RenderDevices/RDevice_OpenGL/DeviceSettings.h"
#include "RenderDevices/RDevice_OpenGL/GLContextSDL.h"
#include "graph/GPULib.h"
#include "graph/GraphLib.h"
#include "graph/NodeKinds.h"
#include "graph/RenderNode.h"
#include "platform/Log.h"
#include "platform/StringUtil.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

int32_t g_RenderDeviceKind = 0;

namespace {

// Constant-initialised before any code runs; the lock is made on first use.
int64_t g_RenderLibCount = 0;
// Read and written under RenderLibsLock. It belongs to the engine that set it and is cleared when
// that engine closes. Another engine still open does not take its place; the next one is set by an
// engine made when the count is 0.
RenderSystem* g_SharedRenderSystem = nullptr;

// Whether the display can give the device a GL context at all: the device itself makes its
// contexts only when a window is attached, long after start-up has to decide.
bool RenderLibOpenGLAvailable() {
    // A failed start returns without StopVideo; each path after a successful start runs through
    // the one call at the end.
    if (!glplatform::StartVideo()) return false;
    glplatform::SetPixelFormatAttributes(QuadStereoEnabled());
    bool available = false;
    if (NativeWindow probe = glplatform::CreateHiddenWindow("Pallex")) {
        if (GLContextHandle context = glplatform::CreateContext(probe, false)) {
            available = true;
            // The context is released from the thread before it is deleted, and the window goes
            // only after its context.
            glplatform::MakeCurrent(nullptr, nullptr);
            glplatform::DeleteContext(context);
        }
        glplatform::DestroyWindow(probe);
    }
    glplatform::StopVideo();
    return available;
}

// Folds ASCII letters only, independent of the locale; bytes from 0x80 up stay as they are, so
// accented letters in UTF-8 remain case sensitive.
uint8_t RenderLibFold(uint8_t c) {
    return c >= 'A' && c <= 'Z' ? uint8_t(c + ('a' - 'A')) : c;
}

} // namespace

// Null compares like an empty text. The end byte takes part in the comparison, so a prefix sorts
// first: "Clip" against "clip2" gives 0 - 50 = -50. Folding to small letters also places '_' (95)
// before the letters, as 'A' counts as 97.
int32_t RenderLibNameCompare(const char* a, const char* b) {
    const auto* x = reinterpret_cast<const uint8_t*>(a ? a : "");
    const auto* y = reinterpret_cast<const uint8_t*>(b ? b : "");
    for (;; ++x, ++y) {
        const uint8_t fx = RenderLibFold(*x), fy = RenderLibFold(*y);
        // When one text ends first the bytes differ, so neither pointer runs past its terminator.
        if (fx != fy || fx == 0) return int32_t(fx) - int32_t(fy);
    }
}

CritSec& RenderLibsLock() {
    static CritSec s_Lock;
    return s_Lock;
}

int64_t RenderLibCount() {
    std::scoped_lock guard(RenderLibsLock());
    return g_RenderLibCount;
}

RenderSystem* SharedRenderSystem() {
    std::scoped_lock guard(RenderLibsLock());
    return g_SharedRenderSystem;
}

// ---- Engine ----

RenderLib::RenderLib(const char* folder, int32_t kind)
    : systemFolder(folder ? folder : ""), deviceKind(kind) {
    std::printf("SYSTEMPATH '%s'\n", systemFolder.c_str());
    std::fflush(stdout);
    // Held until the end of the constructor, so that starting the low-level layer, counting the
    // engine and publishing its render system are one step to other threads. The inner enter below
    // relies on the lock being re-entrant.
    EnterCritSec(RenderLibsLock());
    InitLowLevel();
    auto* system = new RenderSystem;
    RenderSystemSetup setup;
    setup.deviceKind = uint32_t(kind);
    setup.systemPath = systemFolder.c_str();
    // For OpenGL the display is probed first, and on failure the device is not opened: m_Device
    // stays null while the render system object still exists. Other device kinds go straight to
    // RenderSystemInit.
    if (kind == int32_t(kRenderDeviceOpenGL) && !RenderLibOpenGLAvailable())
        LogPrintf(2, "FAILED: Open Rendering Device\n");
    else
        m_Device = RenderSystemInit(system, setup);
    EnterCritSec(RenderLibsLock());
    const int64_t before = g_RenderLibCount++;
    LeaveCritSec(RenderLibsLock());
    // The count before the increment decides: 0 means no other engine was live, so this render
    // system becomes the shared one.
    if (before == 0) g_SharedRenderSystem = system;
    renderSystem = system;
    LeaveCritSec(RenderLibsLock());
}

RenderLib::~RenderLib() {
    Close();
}

// Tears down from the users to what they use: GPU state of the instances, GPULibs, libraries, then
// the render system the GPULibs were made with, and the low-level layer last. A second call, such
// as the one from the destructor, returns at once.
void RenderLib::Close() {
    if (m_Closed) return;
    m_Closed = true;
    {
        std::scoped_lock guard(lock);
        for (size_t i = instances.size(); i-- > 0;)
            FreeInstanceGPU(instances[i]);
        // The records stay with their consumers, which free them through DestroyInstance.
        instances.clear();
        // FreeGPULib erases its entry from this same vector. Walking by index from the back stays
        // valid while the list shrinks.
        for (size_t i = gpuLibs.size(); i-- > 0;)
            FreeGPULib(gpuLibs[i]);
        gpuLibs.clear();
        std::vector<GraphLibB*> remaining;
        // The list is emptied before the first library is deleted, so a lookup made during the
        // deletions finds no half-destroyed library. Clearing renderLib also keeps a GraphEditLock
        // from reaching this engine through it.
        remaining.swap(libs);
        for (size_t i = remaining.size(); i-- > 0;) {
            remaining[i]->renderLib = nullptr;
            delete remaining[i];
        }
    }
    RenderSystem* system = renderSystem;
    // Cleared ahead of the shutdown, so the getters already answer null while the system goes
    // down.
    renderSystem = nullptr;
    m_Device = nullptr;
    // Taken only after the block above has let go of the engine lock, which keeps the rule that
    // the two are not nested this way. It stays held through the shutdown, so an engine being
    // constructed on another thread waits until the low-level layer is down.
    EnterCritSec(RenderLibsLock());
    EnterCritSec(RenderLibsLock());
    const int64_t before = g_RenderLibCount--;
    LeaveCritSec(RenderLibsLock());
    // Every engine shuts its own render system down; the process-wide one is forgotten with it.
    if (g_SharedRenderSystem == system) g_SharedRenderSystem = nullptr;
    if (system) {
        system->Shutdown();
        delete system;
    }
    // The value is the count before the decrement, so 1 means that this was the last live engine.
    if (before <= 1) {
        g_SharedRenderSystem = nullptr;
        ShutdownLowLevel();
    }
    LeaveCritSec(RenderLibsLock());
}

// ---- Libraries ----

bool RenderLib::FindLibSlot(const std::vector<GraphLibB*>& list, const char* name, size_t* index) {
    const size_t n = list.size();
    if (n == 0) {
        if (index) *index = 0;
        return false;
    }
    std::scoped_lock guard(lock);
    // Signed bounds are needed: for a name before the first entry hi becomes -1, which ends the
    // loop, where an unsigned value would wrap.
    int64_t lo = 0, hi = int64_t(n) - 1, mid = (int64_t(n) - 1) / 2;
    size_t slot = 0;
    while (hi >= lo) {
        const int32_t order = RenderLibNameCompare(name, list[size_t(mid)]->name.c_str());
        if (order == 0) {
            if (index) *index = size_t(mid);
            return true;
        }
        if (order < 0) {
            hi = mid - 1;
            slot = size_t(mid);
        } else {
            lo = mid + 1;
            slot = size_t(mid) + 1;
        }
        mid = lo + (hi - lo) / 2;
    }
    if (index) *index = slot;
    return false;
}

std::string RenderLib::UniqueLibName(const char* wanted) {
    std::string base(wanted ? wanted : "library");
    // Library names are C texts: a name with a zero byte ends there.
    base.resize(std::char_traits<char>::length(base.c_str()));
    // Works on the string's own buffer, after the length has been cut at the first zero byte.
    ToIdentifier(base.data());
    if (!FindLibSlot(libs, base.c_str(), nullptr)) return base;
    // With three libraries and "Main" taken, the tries are "Main3", "Main4" and so on. Some number
    // is free, since the list is finite. The name is only reserved as long as the caller keeps the
    // lock until the library is listed.
    for (size_t n = libs.size();; ++n) {
        std::string candidate = base + std::to_string(n);
        if (!FindLibSlot(libs, candidate.c_str(), nullptr)) return candidate;
    }
}

GraphLibB* RenderLib::libbAdd(const char* wanted, PlxProject* project) {
    GraphLibB* library = nullptr;
    {
        // Choosing the name and inserting the library happen under one lock, so no other thread
        // can take the name in between.
        std::scoped_lock guard(lock);
        const std::string name = UniqueLibName(wanted);
        library = new GraphLibB(name.c_str(), project);
        // This one use belongs to the caller, who gives it back with LibRelease.
        library->useCount = 1;
        size_t slot = 0;
        if (FindLibSlot(libs, library->name.c_str(), &slot))
            LogPrintf(2, "ERROR: libbAdd('%s') v_list exists\n", library->name.c_str());
        else
            libs.insert(libs.begin() + ptrdiff_t(slot), library);
    }
    library->renderLib = this;
    RegisterNodeKinds(library->graphLib.get());
    RegisterValueTypes(this, library);
    return library;
}

void RenderLib::RenameLib(GraphLibB* library, const char* newName) {
    if (!library || !newName) return;
    if (RenderLibNameCompare(newName, library->name.c_str()) == 0) return;
    std::scoped_lock guard(lock);
    const std::string candidate = UniqueLibName(newName);
    size_t at = 0;
    // The name finds the entry, the pointer confirms it: a library that is not in this engine's
    // list keeps its name.
    if (!FindLibSlot(libs, library->name.c_str(), &at) || libs[at] != library) return;
    // Taken out before the name changes, because the bisection depends on sorted names.
    libs.erase(libs.begin() + ptrdiff_t(at));
    library->name = candidate;
    // Searched again after the erase, as the places behind the removed entry have moved up by one.
    size_t slot = 0;
    if (FindLibSlot(libs, candidate.c_str(), &slot))
        LogPrintf(2, "ERROR: libbAdd('%s') v_list exists\n", candidate.c_str());
    else
        libs.insert(libs.begin() + ptrdiff_t(slot), library);
}

// Adds no use. A caller that keeps the pointer beyond the moment needs AddLibUse, or a LibRelease
// elsewhere may free the library.
GraphLibB* RenderLib::FindLib(const char* name) {
    if (!name) return nullptr;
    std::scoped_lock guard(lock);
    size_t at = 0;
    return FindLibSlot(libs, name, &at) ? libs[at] : nullptr;
}

void RenderLib::AddLibUse(GraphLibB* library) {
    if (!library) return;
    // The prefetch thread releases uses under the lock: adding one takes it too.
    std::scoped_lock guard(lock);
    ++library->useCount;
}

// Gives back one use. A library from libbAdd with one instance has a count of 2, so it goes at the
// second release. One that is not listed here is ignored.
void RenderLib::LibRelease(GraphLibB* library) {
    if (!library) return;
    EnterCritSec(lock);
    size_t at = 0;
    if (FindLibSlot(libs, library->name.c_str(), &at) && libs[at] == library) {
        if (--library->useCount <= 0) {
            // Leaves the list first, so that no lookup can hand it out any more; this function's
            // hold on the lock ends before DecRef. A caller such as DestroyInstance that holds the
            // lock itself still keeps it.
            libs.erase(libs.begin() + ptrdiff_t(at));
            LeaveCritSec(lock);
            library->DecRef();
            return;
        }
    }
    LeaveCritSec(lock);
}

// The cursor is a plain index and the lock covers one call only. If libraries are added or removed
// between calls, the walk may repeat or skip one, so hold the engine lock around the whole walk
// where that matters.
GraphLibB* RenderLib::NextLib(uint64_t* cursor) {
    if (!cursor) return nullptr;
    std::scoped_lock guard(lock);
    if (*cursor >= libs.size()) return nullptr;
    return libs[size_t((*cursor)++)];
}

void RenderLib::RefreshGraphReferences(BaseGraph* graph) {
    if (!graph) return;
    std::scoped_lock guard(lock);
    // With no reference node made for the graph, each library would only rebuild its IO table:
    // once is enough, rather than a walk over every library the engine holds.
    if (graph->referenceNodesMade == 0) {
        if (!libs.empty()) graph->BuildIOTable();
        return;
    }
    // All libraries are asked, because a reference node may stand for a graph of a library other
    // than its own.
    for (size_t i = 0; i < libs.size(); ++i)
        libs[i]->graphLib->RefreshRefNodes(graph);
}

GraphLibB* RenderLib::LibraryUser(GraphLibB* library) {
    if (!library || !library->graphLib) return nullptr;
    const GraphLib* used = library->graphLib.get();
    std::scoped_lock guard(lock);
    for (GraphLibB* other : libs) {
        // References among the library's own graphs do not count, since they go away together with
        // it.
        if (other == library || !other->graphLib) continue;
        // Only the node's refGraph is looked at, not a graph found by the name of its kind.
        for (const BaseGraph* graph : other->graphLib->graphs)
            for (const BaseNode* node : graph->nodes)
                if (node->isRef && node->refGraph && node->refGraph->lib == used) return other;
    }
    return nullptr;
}

// ---- Instances and compiled graphs ----

RenderInstance* RenderLib::CreateInstance(GraphLibB* library, const PtrArray<BaseNode>* stack, BaseNode* root,
                                          int32_t slotKind, int32_t slotIndex,
                                          const AnimCurve* versionCurve) {
    if (!library) return nullptr;
    // The use keeps the library alive for the instance; DestroyInstance returns it.
    AddLibUse(library);
    auto* instance = new RenderInstance;
    instance->lib = library;
    // The array exists even without a stack, so nodes is not null in a created instance. The
    // instance owns this array and DestroyInstance deletes it.
    instance->nodes = stack ? new PtrArray<BaseNode>(*stack) : new PtrArray<BaseNode>();
    instance->root = root;
    instance->slotKind = slotKind;
    instance->slotIndex = slotIndex;
    if (versionCurve) {
        instance->versionCurve = versionCurve->Copy();
    } else {
        instance->versionCurve = new AnimCurve;
        instance->versionCurve->SetKey(0, 0.0f);
    }
    // The record is listed only when filled in, so a thread walking the list under the lock does
    // not meet a partial one.
    std::scoped_lock guard(lock);
    instances.push_back(instance);
    return instance;
}

bool RenderLib::RebuildInstance(RenderInstance* instance, const AnimCurve* versionCurve) {
    if (!instance) return false;
    std::scoped_lock guard(lock);
    int64_t held = 0;
    {
        // The useLock is taken inside the engine lock, in the documented order, and only to read
        // the count.
        std::scoped_lock use(instance->useLock);
        held = instance->useCount;
    }
    if (held > 0) return false;
    // Copied before the old curve is deleted, so the caller may pass the instance's own
    // versionCurve.
    AnimCurve* curve = versionCurve ? versionCurve->Copy() : nullptr;
    // The output pass is part of the compiled form, so the pointer is dropped before FreeGPULib
    // deletes what it points to.
    instance->outputPass = nullptr;
    if (instance->gpuLib) FreeGPULib(instance->gpuLib);
    instance->gpuLib = nullptr;
    delete instance->versionCurve;
    instance->versionCurve = curve;
    return true;
}

// Ends the record for good; the caller's pointer is invalid afterwards. The lock is taken again
// inside LibRelease and FreeGPULib, which needs it to be re-entrant. An instance that Close has
// already unlisted passes through the erase unchanged.
void RenderLib::DestroyInstance(RenderInstance* instance) {
    if (!instance) return;
    std::scoped_lock guard(lock);
    instances.erase(std::remove(instances.begin(), instances.end(), instance), instances.end());
    if (instance->lib) LibRelease(instance->lib);
    instance->outputPass = nullptr;
    if (instance->gpuLib) FreeGPULib(instance->gpuLib);
    instance->gpuLib = nullptr;
    delete instance->versionCurve;
    instance->versionCurve = nullptr;
    delete instance->nodes;
    delete instance;
}

// Frees the compiled form and the version curve but keeps the record, its node stack and its
// library use. Pointers are nulled, so a later DestroyInstance does not free them twice.
void RenderLib::FreeInstanceGPU(RenderInstance* instance) {
    if (!instance) return;
    std::scoped_lock guard(lock);
    instance->outputPass = nullptr;
    if (instance->gpuLib) FreeGPULib(instance->gpuLib);
    instance->gpuLib = nullptr;
    delete instance->versionCurve;
    instance->versionCurve = nullptr;
}

// Listing it makes the engine responsible: what no one hands to FreeGPULib is freed by Close.
GPULib* RenderLib::NewGPULib() {
    auto* compiled = new GPULib(renderSystem);
    std::scoped_lock guard(lock);
    gpuLibs.push_back(compiled);
    return compiled;
}

// Takes the GPULib off the engine's list but does not know who else points to it; callers null
// their own gpuLib right after.
void RenderLib::FreeGPULib(GPULib* compiled) {
    if (!compiled) return;
    delete compiled;
    std::scoped_lock guard(lock);
    gpuLibs.erase(std::remove(gpuLibs.begin(), gpuLibs.end(), compiled), gpuLibs.end());
}

GPULib* RenderLib::GPULib_Create(GraphLibB* library, const PtrArray<BaseNode>* stack, BaseNode* root,
                                 int32_t slotKind, int32_t slotIndex, ShaderBuildContext* context,
                                 const char* label, const AnimCurve* versionCurve, int32_t versionOverride,
                                 const RenderRequest* request) {
    if (!library) {
        std::fputs("GraphLibB nullptr in GPULib_Create()\n", stdout);
        return nullptr;
    }
    // The walk reads the graphs and the kinds copy the render objects: no edit may run meanwhile.
    std::scoped_lock guard(lock);
    GPULib* compiled = NewGPULib();
    if (versionCurve) compiled->versionCurve.reset(versionCurve->Copy());
    compiled->versionOverride = versionOverride;
    compiled->label = label ? label : "";
    GPUPass* main = compiled->AddPass("MainPass");
    if (request) main->request = *request;
    // Stands in when the caller brings no context, and lives only for this walk.
    ShaderBuildContext own;
    ShaderBuildContext* walk = context ? context : &own;
    walk->pass = main;
    // CompileGraph gets a private copy through a non-const pointer, so the caller's stack keeps
    // its contents.
    PtrArray<BaseNode> copy = stack ? PtrArray<BaseNode>(*stack) : PtrArray<BaseNode>();
    // A negative index is raised to 0 first; converted directly, -1 would become 4294967295.
    if (library->CompileGraph(&copy, root, slotKind, uint32_t(std::max(slotIndex, 0)), walk)) return compiled;
    compiled->RemovePass(main);
    FreeGPULib(compiled);
    return nullptr;
}

// ---- RenderInstance ----

void RenderInstance::SetTime(float newTime, float newRate) {
    // Written as negated equality so that a NaN on either side counts as a change.
    const bool changed = !(time == newTime) || !(rate == newRate);
    // The previous values move on at each call, also without a change: setting the same time twice
    // leaves lastTime equal to time. The comparison above must therefore come first.
    lastTime = time;
    time = newTime;
    lastRate = rate;
    rate = newRate;
    if (!changed) return;
    dirty = 1;
    // A version picked by hand lasts only until the time or rate moves; the GPULib holds its own
    // copy of the override, which is cleared with it.
    versionOverride = -1;
    if (gpuLib) gpuLib->ClearVersionOverride();
}

void RenderInstance::SetMode(uint8_t newMode) {
    // The flags are only raised here, so setting the old mode again does not cancel a pending
    // rebuild.
    if (newMode != mode) {
        dirty = 1;
        rebuildPending = 1;
    }
    mode = newMode;
}

int32_t RenderInstance::GetLength() const {
    return lib ? lib->GetEnd() - lib->GetStart() : 0;
}

void RenderInstance::SetGPULib(GPULib* compiled) {
    // Replaces the pointer without freeing the previous GPULib; whoever calls has to do that
    // first.
    gpuLib = compiled;
    if (compiled) {
        // The override is written under the GPULib's own lock. An override of -1 is handed over
        // too and clears the one it had.
        std::scoped_lock guard(compiled->lock);
        compiled->versionOverride = versionOverride;
    }
}

// ---- Edit lock ----

GraphEditLock::GraphEditLock(const GraphLibB* library) : m_Engine(library ? library->renderLib : nullptr) {
    if (m_Engine) EnterCritSec(m_Engine->lock);
}

// Follows node, graph and library to the owner. A null at any link passes a null library on, which
// locks nothing.
GraphEditLock::GraphEditLock(const BaseNode* node)
    : GraphEditLock(node && node->graph && node->graph->lib ? node->graph->lib->owner : nullptr) {}

GraphEditLock::~GraphEditLock() {
    if (m_Engine) LeaveCritSec(m_Engine->lock);
}
