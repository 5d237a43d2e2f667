// A layout's viewer: place, source path, versions and reference, render instances, display
// settings and LUT. The prefetch thread is in ViewerPrefetch.cpp.
#include "views/layout/PlayerLayout.h"

#include "graph/BaseGraph.h"
#include "graph/GPULib.h"
#include "graph/GraphLib.h"
#include "graph/NodeKinds.h"
#include "graph/RenderLib.h"
#include "graph/RenderNode.h"
#include "graph/Tracks.h"
#include "media/cache/base/FileCache.h"
#include "platform/Log.h"
#include "platform/Thread.h"
#include "project/ProjectServices.h"
#include "settings/base/CropMasks.h"
#include "views/PaneViews.h"
#include "views/PlayerHost.h"

#include <algorithm>
#include <cmath>
#include <strings.h>

// Keeps what one viewer shows and the engine instances that render it. The source is stored as
// names; EnsureRenders resolves them to a node, creates up to four render instances with the
// version or reference curve, and starts the prefetch. A change of source or version drops the
// renders through FreeRenders, and a later EnsureRenders builds them again. The prefetch has to
// stop before instances are destroyed, since its thread renders too. Instance, picture and shader
// calls go through TheViewerEngine(), which SetViewerEngine can replace.
ScriptInfo& LayoutViewerInfo(); // LayoutViewerScript.cpp

namespace {

// Null for a viewer without a layout, which is the state the copy constructor leaves.
PlxProject* LayoutViewerProject(const layoutViewer& viewer) {
    return viewer.layout ? viewer.layout->Project() : nullptr;
}

// floor(value + 0.5) kept within int32 (0 for a NaN).
int32_t LayoutViewerRound(double value) {
    return TrackRoundFrame(value);
}

_TrackM* LayoutViewerTrackOf(BaseNode* node) {
    return node ? dynamic_cast<_TrackM*>(node->renderNode) : nullptr;
}

ViewerEngine s_ForwardingViewerEngine;
// Stays non-null, because SetViewerEngine puts the forwarding object back when it is given null;
// TheViewerEngine() can therefore dereference it untested.
ViewerEngine* s_ViewerEngine = &s_ForwardingViewerEngine;

} // namespace

// ---- Engine calls ----

RenderInstance* ViewerEngine::CreateInstance(RenderLib* engine, GraphLibB* library,
                                             const PtrArray<BaseNode>* stack, BaseNode* root, int32_t modeA,
                                             int32_t modeB, const AnimCurve* curve) {
    // Without an engine the result is null, which EnsureRenders treats as a slot that could not be
    // made.
    return engine ? engine->CreateInstance(library, stack, root, modeA, modeB, curve) : nullptr;
}

void ViewerEngine::DestroyInstance(RenderLib* engine, RenderInstance* instance) {
    if (engine && instance) engine->DestroyInstance(instance);
}

RenderPicture* ViewerEngine::Render(RenderLib* engine, RenderInstance* instance, FrameResult* result,
                                    RenderRequest* request) {
    return engine ? engine->Render(instance, result, request) : nullptr;
}

// FreeRenders passes the pictures of a slot without testing them, so a null picture has to remain
// a no-op here.
void ViewerEngine::ReleasePicture(RenderLib* engine, RenderPicture* picture) {
    if (engine && picture) engine->ReleasePicture(picture);
}

void ViewerEngine::UnlockInstanceFrames(RenderLib* engine, RenderInstance* instance) {
    if (engine && instance) engine->UnlockInstanceFrames(instance);
}

FileCache* ViewerEngine::FrameCache(RenderLib* engine) {
    return engine ? engine->GetFrameCache() : nullptr;
}

void ViewerEngine::ReleaseShader(RenderLib* engine, ShaderProgram* program) {
    RenderSystem* system = engine ? engine->GetRenderSystem() : nullptr;
    if (system && program) system->ReleaseShader(program);
}

ViewerEngine& TheViewerEngine() {
    return *s_ViewerEngine;
}

// The object is not owned and must stay alive while it is set. Instances that already exist are
// destroyed through whichever object is set at that time.
void SetViewerEngine(ViewerEngine* calls) {
    s_ViewerEngine = calls ? calls : &s_ForwardingViewerEngine;
}

// ---- Source path ----

SourcePath::SourcePath() = default;
SourcePath::~SourcePath() = default;

// Copies only the names and modes. The looked-up pointers and the nodes array stay at their
// defaults, so the copy has to be resolved for itself before they are used.
SourcePath::SourcePath(const SourcePath& other)
    : projectName(other.projectName), libraryName(other.libraryName), graphName(other.graphName),
      nodeName(other.nodeName) {
    modes[0] = other.modes[0];
    modes[1] = other.modes[1];
}

// Drops the names together with everything looked up from them, so that no pointer outlives the
// name it came from. The modes keep their values.
void SourcePath::Clear() {
    projectName.clear();
    libraryName.clear();
    graphName.clear();
    nodeName.clear();
    project = nullptr;
    library = nullptr;
    nodes.reset();
    node = nullptr;
    resolved = false;
}

// Depends on the project pointer, so it gives null until Resolve has found the project.
RenderLib* SourcePath::Engine() const {
    return project ? Projects().RenderEngine(project) : nullptr;
}

// Looks up project, library, graph and node in turn; a step that fails leaves the later ones null.
// The resolved flag is set even then, so GetRange does not search again until Clear resets it or
// Resolve is called directly. The nodes array is created empty.
void SourcePath::Resolve() {
    project = nullptr;
    library = nullptr;
    node = nullptr;
    nodes = std::make_unique<PtrArray<BaseNode>>();
    resolved = true;
    if (projectName.empty()) return;
    // Must be assigned before the next line, because Engine() reads the project member.
    project = Projects().FindProject(projectName.c_str());
    RenderLib* engine = Engine();
    library = engine && !libraryName.empty() ? engine->FindLib(libraryName.c_str()) : nullptr;
    BaseGraph* graph = library ? library->GraphFind(graphName) : nullptr;
    node = graph ? graph->FindNode(nodeName) : nullptr;
}

// For a clip version the range is that of its loader's library, moved from media time to the
// clip's place. With a library range of 0 to 50, inPoint 100 and mediaIn 10, the shift is 90 and
// the result 90 to 140. Other nodes use the source library unshifted. If no library is found, the
// range is 0 to 1.
void SourcePath::GetRange(int32_t* first, int32_t* end) {
    if (!resolved) Resolve();
    GraphLibB* ranged = library;
    double shift = 0.0;
    if (auto* version = node ? dynamic_cast<_ClipV*>(node->renderNode) : nullptr) {
        _Loader* loader = GetNodeLoader(version);
        ranged = loader ? GetNodeLibB(loader->node) : nullptr;
        _ClipM* clip = GetVersionClip(version);
        shift = (clip ? ClipGetRaw(clip, "inPoint") : 0.0f) - ClipGetRaw(version, "mediaIn");
    }
    if (!ranged) {
        if (first) *first = 0;
        if (end) *end = 1;
        return;
    }
    if (first) *first = TrackClampFrame(double(ranged->GetStart()) + shift);
    if (end) *end = TrackClampFrame(double(ranged->GetEnd()) + shift);
}

// ---- Render set ----

ViewerRenders::ViewerRenders(layoutViewer* owner) : viewer(owner) {}

// Only reports pictures that are still held and does not release them; FreeRenders has to do that
// while the engine can still be reached.
ViewerRenders::~ViewerRenders() {
    for (int32_t slot = 0; slot < 4; ++slot) {
        if (current[slot]) LogPrintf(1, "WARNING: stored image not freed !!\n");
        if (pending[slot]) LogPrintf(1, "WARNING: stored image not freed !!\n");
    }
}

// ---- Construction ----

layoutViewer::layoutViewer(PlayerLayout_Layout* owner, std::string viewerName)
    : renders(std::make_unique<ViewerRenders>(this)), layout(owner), name(std::move(viewerName)),
      prefetch(std::make_shared<ViewerPrefetch>()) {
    _SetScriptInfo(this, LayoutViewerInfo());
}

// The copy shares no render state: it gets an empty render set, its own prefetch object and a
// separate copy of the version curve. It belongs to no layout, and the name, LUT and reference
// names are not carried over.
layoutViewer::layoutViewer(const layoutViewer& other)
    : orvel::Object(), source(other.source), renders(std::make_unique<ViewerRenders>(this)),
      versionCurve(other.versionCurve ? other.versionCurve->Copy() : nullptr), layout(nullptr),
      cropMask(other.cropMask), flip(other.flip), flop(other.flop), channel(other.channel),
      startFrame(other.startFrame), frameOffset(other.frameOffset),
      prefetch(std::make_shared<ViewerPrefetch>()) {
    _SetScriptInfo(this, LayoutViewerInfo());
    position[0] = other.position[0];
    position[1] = other.position[1];
}

layoutViewer::~layoutViewer() {
    // The layout stops the thread before it deletes a viewer; one still running here would go on
    // rendering instances that are about to be destroyed.
    if (prefetchThread) StopPrefetch();
    // Has to come while the main instances still exist, since their locked frames are released
    // through them.
    CancelLoads(true);
    {
        // The range is shared with the prefetch thread and therefore changed under its lock. The
        // braces end the lock before StopPrefetch is called below.
        std::scoped_lock lock(prefetch->rangeLock);
        prefetch->active = false;
        prefetch->first = prefetch->last = prefetch->next = 0;
    }
    ReleaseShader(0);
    ReleaseShader(1);
    StopPrefetch(); // the prefetch instances
    // The engine lists its instances until they are destroyed: a viewer deleted with renders would
    // otherwise leave its main instances behind for good. Pictures still held are only reported.
    if (renders) {
        RenderLib* engine = Engine();
        for (RenderInstance*& instance : renders->main) {
            TheViewerEngine().DestroyInstance(engine, instance);
            instance = nullptr;
        }
    }
    // Destroyed here while the viewer's other members still exist, as ViewerRenders holds a
    // pointer back to the viewer.
    renders.reset();
}

// Inside a layout the engine is asked from the project at each call, so it is not cached. A viewer
// without a layout uses its own renderEngine.
RenderLib* layoutViewer::Engine() const {
    return layout ? Projects().RenderEngine(LayoutViewerProject(*this)) : renderEngine;
}

// ---- Place ----

void layoutViewer::GetPosition(int32_t* x, int32_t* y) const {
    // The cast cuts toward zero, so -2.7 is reported as -2.
    if (x) *x = int32_t(position[0]);
    if (y) *y = int32_t(position[1]);
}

void layoutViewer::SetPosition(int32_t x, int32_t y) {
    position[0] = float(x);
    position[1] = float(y);
}

void layoutViewer::GetSize(int32_t* width, int32_t* height) const {
    Projects().FrameSize(LayoutViewerProject(*this), width, height);
}

// The position is the centre of the frame: a 1920 by 1080 frame at 0, 0 spans -960, -540 to 960,
// 540.
void layoutViewer::GetLayoutRect(float* x0, float* y0, float* x1, float* y1) const {
    int32_t width = 0, height = 0;
    GetSize(&width, &height);
    const float halfWidth = float(width) * 0.5f, halfHeight = float(height) * 0.5f;
    if (x0) *x0 = position[0] - halfWidth;
    if (y0) *y0 = position[1] - halfHeight;
    if (x1) *x1 = position[0] + halfWidth;
    if (y1) *y1 = position[1] + halfHeight;
}

bool layoutViewer::IsOnScreen() const {
    PaneView* view = layout && layout->tool ? layout->tool->View() : nullptr;
    // Without a layout, a tool or a view there is no window to compare with, and the viewer counts
    // as not visible.
    if (!view) return false;
    float x0, y0, x1, y1;
    GetLayoutRect(&x0, &y0, &x1, &y1);
    const float left = view->WorldToWindowX(x0), top = view->WorldToWindowY(y0);
    const float right = view->WorldToWindowX(x1), bottom = view->WorldToWindowY(y1);
    const ViewRect content = view->mainViewport.GetContentRect();
    // The margin of 1 means a mere touch at the border does not count. With a content width of
    // 800, a left edge at 799 passes the first test and one at 799.5 does not.
    return !(left + 1 > float(content.width) || top + 1 > float(content.height) ||
             right - 1 < float(content.x) || bottom - 1 < float(content.y));
}

void layoutViewer::GetScreenImageRect(float* x0, float* y0, float* x1, float* y1) const {
    if (x0) *x0 = screenImageRect[0];
    if (y0) *y0 = screenImageRect[1];
    if (x1) *x1 = screenImageRect[2];
    if (y1) *y1 = screenImageRect[3];
}

void layoutViewer::SetScreenImageRect(float x0, float y0, float x1, float y1) {
    screenImageRect[0] = x0;
    screenImageRect[1] = y0;
    screenImageRect[2] = x1;
    screenImageRect[3] = y1;
}

void layoutViewer::SetName(const char* text) {
    if (!layout) {
        name = UniqueLayoutName(text, "view", {});
        return;
    }
    // The viewer's own name is left out, otherwise setting the name it already has would count as
    // a clash.
    std::vector<std::string> taken;
    for (const auto& other : layout->viewers)
        if (other.get() != this) taken.push_back(other->name);
    name = UniqueLayoutName(text, "view", taken);
}

// ---- Source ----

void layoutViewer::GetRange(int32_t* first, int32_t* end) {
    int32_t from = 0, to = 1;
    source.GetRange(&from, &to);
    // The offset moves both ends alike: a source range of 90 to 140 with frameOffset 5 becomes 95
    // to 145.
    if (first) *first = from + frameOffset;
    if (end) *end = to + frameOffset;
}

Thumb_Item* layoutViewer::GetSourceItem(bool* isTrack) {
    // Cleared first, so the flag is also defined when null is returned.
    if (isTrack) *isTrack = false;
    // Resolved afresh: the answer must not depend on a cache that a rename has outdated.
    SourcePath path(source);
    path.Resolve();
    RenderNode* node = path.node ? path.node->renderNode : nullptr;
    if (dynamic_cast<_TrackM*>(node)) {
        if (isTrack) *isTrack = true;
        return static_cast<Thumb_Item*>(GetNodeItem(node));
    }
    if (dynamic_cast<_Loader*>(node)) return static_cast<Thumb_Item*>(GetNodeItem(node));
    return nullptr;
}

// Takes down the old renders and stores names only; the pointers are looked up by a later Resolve.
// A null library, a null node or a node without a graph leaves the source empty.
void layoutViewer::SetSourceNode(GraphLibB* library, const PtrArray<BaseNode>*, BaseNode* node) {
    FreeRenders();
    source.Clear();
    if (!library || !node || !node->graph) return;
    source.projectName = Projects().ProjectName(Projects().ActiveProject());
    source.libraryName = library->name;
    source.graphName = node->graph->name;
    source.nodeName = node->name;
}

// The result tells whether the project was marked as needing to be saved, not whether the source
// changed: the old source is already cleared before the first return of false.
bool layoutViewer::SetSourceItem(Thumb_Item* item) {
    source.Clear();
    GraphLibB* library = item ? Projects().ItemLibrary(item) : nullptr;
    if (!library) return false;
    if (BaseNode* loader = Projects().ItemLoader(item)) {
        BaseNode* version = Projects().ItemVersionNode(item);
        // A version node is preferred to the loader, so that GetRange can place the media by its
        // clip.
        BaseNode* node = version ? version : loader;
        GraphLibB* owner = GetNodeLibB(node);
        // Resolve later searches for the graph in the library named here, so the node's own
        // library goes before the item's.
        SetSourceNode(owner ? owner : library, nullptr, node);
        if (version) {
            auto* clipVersion = dynamic_cast<_ClipV*>(version->renderNode);
            _ClipM* clip = clipVersion ? GetVersionClip(clipVersion) : nullptr;
            startFrame = clip ? TrackClampFrame(ClipGetRaw(clip, "inPoint")) : 0;
        }
        wholeTrack = 0;
    } else {
        _TrackM* track = GetItemTrack(item);
        // An item without a loader is shown as a whole track. If it has no track either, the null
        // node leaves the source empty.
        SetSourceNode(library, nullptr, track ? track->node : nullptr);
        startFrame = 0;
        wholeTrack = 1;
    }
    PlxProject* project = Projects().FindProjectOfItem(item);
    if (!project) project = LayoutViewerProject(*this);
    if (!project || !Projects().AllowChanges(project, false)) return false;
    Projects().SetNeedsSaving(project);
    return true;
}

bool layoutViewer::SetSourceItemName(const char* itemName) {
    PlxProject* project = LayoutViewerProject(*this);
    void* item = project && itemName ? Projects().FindItem(project, itemName) : nullptr;
    if (!item) return false;
    SetSourceItem(static_cast<Thumb_Item*>(item));
    // True means that the item was found; the result of SetSourceItem is not passed on.
    return true;
}

// Reads the root of the instance in slot 0, so both answers are null until EnsureRenders has made
// one, even when a source is set.
void layoutViewer::GetSourceTrack(void** item, _TrackM** track) {
    BaseNode* root = renders && renders->main[0] ? renders->main[0]->root : nullptr;
    _TrackM* found = LayoutViewerTrackOf(root);
    if (track) *track = found;
    if (item) *item = found ? Projects().FindItemByNodeGraph(LayoutViewerProject(*this), root) : nullptr;
}

// ---- Versions and references ----

int32_t layoutViewer::GetVersion() const {
    // Versions count from 0 here. The curve is read at position 0, where ReplaceCurve puts its
    // only key.
    return versionCurve ? LayoutViewerRound(versionCurve->Evaluate(0.0)) : 0;
}

void layoutViewer::NextVersion() {
    ApplyVersion(GetVersion() + 1);
}

void layoutViewer::PrevVersion() {
    ApplyVersion(GetVersion() - 1);
}

// Takes a number counted from 1: SetVersion(1) selects version 0.
void layoutViewer::SetVersion(int32_t n) {
    ApplyVersion(n - 1);
}

void layoutViewer::ReplaceCurve(float value) {
    versionCurve = std::make_unique<AnimCurve>();
    versionCurve->SetKey(0, value);
}

// The limits need the track, so they apply only while slot 0 renders one. With 3 versions, 5
// becomes 2 and -1 becomes 0; with none, count - 1 is -1 and the outer max gives 0.
void layoutViewer::ApplyVersion(int32_t value) {
    if (!renders) return;
    if (_TrackM* track = LayoutViewerTrackOf(renders->main[0] ? renders->main[0]->root : nullptr)) {
        const int32_t count = TrackMaxVersionCount(track);
        value = std::max(0, std::min(value, count - 1));
    }
    // The curve has to be in place before the restart, since new instances are created from it.
    ReplaceCurve(float(value));
    RestartAfterVersionChange(value);
}

// Existing instances were created with the old curve, so they are dropped and EnsureRenders makes
// new ones. The track is fetched first because FreeRenders removes the instance it is found
// through. The panel is told the version even when nothing is rendered.
void layoutViewer::RestartAfterVersionChange(int32_t shownVersion) {
    void* item = nullptr;
    _TrackM* track = nullptr;
    GetSourceTrack(&item, &track);
    if (track && LayoutViewerProject(*this)) {
        FreeRenders();
        StopPrefetch();
        StartPrefetch();
    }
    ThePlayerHost().PanelSetVersion(shownVersion);
}

// The old reference is forgotten first, so a null or incomplete playlist ends with no reference,
// while the version curve and the renders stay as they were.
void layoutViewer::ShowReference(void* playlist) {
    referenceSub.clear();
    referenceTrack.clear();
    referenceName.clear();
    std::string sub, track, own;
    if (!playlist || !Projects().PlaylistNames(playlist, &sub, &track, &own) || sub.empty() || track.empty())
        return;
    referenceSub = sub;
    referenceTrack = track;
    referenceName = own;
    // The viewer takes ownership of the returned curve. ReplaceCurve covers a playlist without
    // one, so a curve exists afterwards in either case.
    versionCurve.reset(Projects().PlaylistCurve(playlist));
    if (!versionCurve) ReplaceCurve(0.0f);
    RestartAfterVersionChange(0);
}

void layoutViewer::ClearReference() {
    referenceSub.clear();
    referenceTrack.clear();
    referenceName.clear();
    ReplaceCurve(0.0f);
    RestartAfterVersionChange(0);
}

// More than a query: the stored reference is valid only while the panel shows the same sub item
// and track, compared without case, and the playlist can still be found. Otherwise the three names
// are cleared, and returning to the old track does not bring the reference back.
void* layoutViewer::GetReference() {
    if (!referenceSub.empty() && !referenceTrack.empty()) {
        void* panelSub = ThePlayerHost().PanelSubItem();
        auto* panelTrack = static_cast<RenderNode*>(ThePlayerHost().PanelTrack());
        const std::string subName = panelSub ? Projects().ItemName(panelSub) : std::string();
        const char* trackName = panelTrack && panelTrack->node ? panelTrack->node->name.c_str() : nullptr;
        if (panelSub && trackName && strcasecmp(subName.c_str(), referenceSub.c_str()) == 0 &&
            strcasecmp(trackName, referenceTrack.c_str()) == 0) {
            if (void* playlist = Projects().FindPlaylist(Projects().ActiveProject(), referenceSub.c_str(),
                                                         referenceTrack.c_str(), referenceName.c_str()))
                return playlist;
        }
    }
    referenceSub.clear();
    referenceTrack.clear();
    referenceName.clear();
    return nullptr;
}

// Asks the current viewer of the active layout for a reference, which need not be this viewer.
// That playlist's curve is read at the clip's index; without a playlist or curve, this viewer's
// own version is used.
int32_t layoutViewer::GetShownVersion(int32_t clipIndex) {
    PlayerLayout_Layout* active = layout && layout->tool ? layout->tool->ActiveLayout() : nullptr;
    layoutViewer* current = active ? active->GetCurrentViewer() : nullptr;
    if (void* playlist = current ? current->GetReference() : nullptr) {
        std::unique_ptr<AnimCurve> curve(Projects().PlaylistCurve(playlist));
        if (curve) return TrackClampFrame(curve->Evaluate(double(clipIndex)));
    }
    return GetVersion();
}

// Limits the shown version to what this clip has: with 3 versions, 5 becomes 2. A clip with none
// first gives -1, which the last test turns into 0.
int32_t layoutViewer::GetClipVersion(void* clip, int32_t clipIndex) {
    int32_t value = GetShownVersion(clipIndex);
    const int32_t count = ClipVersionCount(static_cast<_ClipM*>(clip));
    if (value >= count) value = count - 1;
    if (value < 1) value = 0;
    return value;
}

// ---- Renders ----

void layoutViewer::EnsureRenders(bool withDissolve) {
    if (!renders) renders = std::make_unique<ViewerRenders>(this);
    PlxProject* project = LayoutViewerProject(*this);
    RenderLib* engine = Engine();
    // Slot 0 stands for the whole set. While it is filled nothing is rebuilt, so withDissolve has
    // an effect only when the instances are made. If slot 0 could not be made, the next call tries
    // again.
    if (!renders->main[0]) {
        source.Resolve();
        if (source.library && source.nodes && source.node && project && engine) {
            ResetPrefetch();
            StopPrefetch();
            FreeRenders();
            std::unique_ptr<AnimCurve> referenceCurve;
            if (void* playlist = GetReference()) referenceCurve.reset(Projects().PlaylistCurve(playlist));
            // A valid reference overrides the viewer's own version curve.
            const AnimCurve* curve = referenceCurve ? referenceCurve.get() : versionCurve.get();
            const std::string projectName = Projects().ProjectName(project);
            const int32_t proxyLevel = Projects().ProxyLevel(project);
            // The odd slots are made only for a dissolve; without it the loop fills slots 0 and 2.
            const int32_t order[4] = {0, 2, 1, 3};
            for (int32_t slot : order) {
                if ((slot & 1) && !withDissolve) continue;
                RenderInstance* made =
                    TheViewerEngine().CreateInstance(engine, source.library, source.nodes.get(), source.node,
                                                     source.modes[0], source.modes[1], curve);
                renders->main[slot] = made;
                renders->asked[slot] = 0;
                if (!made) continue;
                made->projectName = projectName;
                made->proxyLevel = proxyLevel;
                renders->result[slot] = std::make_unique<FrameResult>();
                // Frame -1 marks a slot that holds no picture yet.
                renders->currentFrame[slot] = -1;
                renders->pending[slot] = nullptr;
                renders->pendingFrame[slot] = -1;
                // Only slots 0 and 1 have prefetch data to build.
                if (slot < 2) renders->RebuildPrefetch(slot);
            }
        }
    }
    // Also reached when the renders already existed, so a prefetch stopped in the meantime is
    // started again.
    StartPrefetch();
}

void layoutViewer::FreeRenders() {
    // The prefetch ends before anything else, because its thread must not render while the
    // instances are taken down.
    ResetPrefetch();
    StopPrefetch();
    if (renders) {
        RenderLib* engine = Engine();
        // Kept aside because the loop empties the slots, and the track is needed after it.
        BaseNode* root = renders->main[0] ? renders->main[0]->root : nullptr;
        for (int32_t slot = 0; slot < 4; ++slot) {
            RenderInstance* instance = renders->main[slot];
            if (!instance) continue;
            // Pictures go back before their instance is destroyed, and the pointers are then
            // cleared so that ~ViewerRenders has nothing to report.
            TheViewerEngine().ReleasePicture(engine, renders->current[slot]);
            TheViewerEngine().ReleasePicture(engine, renders->pending[slot]);
            renders->current[slot] = renders->pending[slot] = nullptr;
            renders->currentFrame[slot] = renders->pendingFrame[slot] = -1;
            renders->main[slot] = nullptr;
            renders->asked[slot] = 0;
            TheViewerEngine().DestroyInstance(engine, instance);
        }
        _TrackM* track = LayoutViewerTrackOf(root);
        // Runs after the loop, when none of this viewer's main instances is left on the track.
        if (track && GetNodeItem(track)) TrackRebuild(track);
        // The black pictures shown while inputs load belong to the render system, not the engine.
        for (RenderPicture*& black : renders->black) {
            if (black) TheViewerEngine().FreeBlackPicture(black);
            black = nullptr;
        }
    }
    ReleaseShader(0);
    ReleaseShader(1);
}

// An empty slot is skipped and a released one set to null, so FreeRenders and the destructor can
// both call this without a double release.
void layoutViewer::ReleaseShader(int32_t slot) {
    if (!renders || slot < 0 || slot > 3 || !renders->shader[slot]) return;
    TheViewerEngine().ReleaseShader(Engine(), renders->shader[slot]);
    renders->shader[slot] = nullptr;
}

void layoutViewer::CancelLoads(bool unlockToo) {
    // Reset even when there are no renders and the function returns on the next line.
    requestState = 0;
    if (!renders || !renders->main[0]) return;
    RenderLib* engine = Engine();
    if (FileCache* cache = TheViewerEngine().FrameCache(engine)) cache->CancelUnused();
    if (unlockToo)
        for (RenderInstance* instance : renders->main)
            if (instance) TheViewerEngine().UnlockInstanceFrames(engine, instance);
}

// Without clearSource the names remain, and EnsureRenders can build the same picture again. With
// it the display values go back to their defaults, but the version curve, reference, crop mask and
// LUT are kept.
void layoutViewer::Reset(bool clearSource) {
    ResetPrefetch();
    StopPrefetch();
    if (clearSource) {
        source.Clear();
        flip = flop = 0;
        channel = 0;
        startFrame = 0;
        frameOffset = 0;
        dissolve = 1.0f;
    }
    FreeRenders();
}

// ---- Display ----

void layoutViewer::SetChannel(int32_t wanted, bool toggle) {
    // With toggle, choosing the current channel again returns to 0: when channel is 2, a wanted 2
    // gives 0, and a wanted 3 gives 3.
    channel = toggle && wanted == channel ? 0 : wanted;
    RebuildShaders();
}

void layoutViewer::ResetChannel() {
    channel = 0;
    RebuildShaders();
}

// Unlike a channel change, this does not rebuild the shaders.
void layoutViewer::SetFlipFlop(bool mirrorX, bool mirrorY) {
    flip = mirrorX ? 1 : 0;
    flop = mirrorY ? 1 : 0;
}

// The index counts from 1, so 1 is the first table entry. An index outside the table leaves the
// mask cleared. The name is stored rather than a pointer into the table.
void layoutViewer::SetCropMask(int32_t index) {
    cropMask.clear();
    if (index < 1 || size_t(index) > CropMaskTable.size()) return;
    const CropMask* mask = CropMaskTable[size_t(index) - 1].get();
    if (mask && mask->name.Text()) cropMask = mask->name.Text();
}

// An entry is accepted only if the viewer's project holds it. Null or an unknown entry switches
// the LUT off and returns false.
bool layoutViewer::SetLut(LutEntry* entry) {
    const bool held = entry && Projects().HasLut(LayoutViewerProject(*this), entry);
    lut = held ? entry : nullptr;
    return held;
}

// Switching off remembers the entry for the next call. SetLut does not touch the remembered one,
// so after SetLut has cleared the LUT, a toggle brings back the entry that was last toggled off.
void layoutViewer::ToggleLut() {
    if (lut) {
        rememberedLut = lut;
        lut = nullptr;
    } else {
        lut = rememberedLut;
    }
}
