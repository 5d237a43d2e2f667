// Player layouts: the naming rule, the layout tool's list of layouts, a layout's viewers, its
// read-ahead and readiness gate, and the release operations.
#include "views/layout/PlayerLayout.h"

#include "graph/RenderLib.h"
#include "media/cache/base/FileCache.h"
#include "project/ProjectServices.h"
#include "views/PlayerHost.h"
#include "views/layout/PlayerDisplay.h"

#include <algorithm>

// Keeps a project's list of named layouts, each owning its viewers, and decides which one is
// active. Activation goes by name, so the create, store and delete paths rely on names that stay
// unique when case is ignored. For playback, RequestRange opens a preparation period and passes
// the request to the viewers; IsReady closes that period and then checks their renders. Release
// operations pass from the tool through its layouts to the viewers and set each layout back to
// Idle, so the next request prepares afresh.
ScriptInfo& PlayerLayoutLayoutInfo(); // PlayerLayoutScript.cpp
ScriptInfo& PlayerLayoutToolInfo();   // LayoutToolScript.cpp

namespace {

// Folds ASCII letters only; other bytes compare exactly, whatever the locale.
char PlayerLayoutFold(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool PlayerLayoutIsAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace

// Equal means the same length and the same letters apart from case: "Shot" matches "shot" but not
// "shot2". A null name matches nothing, so lookups by null find no layout or viewer.
bool LayoutNamesEqual(const std::string& a, const char* b) {
    if (!b) return false;
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (PlayerLayoutFold(a[i]) != PlayerLayoutFold(b[i])) return false;
    return i == a.size() && !b[i];
}

// Turns a wanted name into one no entry of taken has. Null gives an empty string and an empty name
// becomes the fallback. Each byte other than an ASCII letter or digit becomes an underscore, so
// "my shot" gives "my_shot".
std::string UniqueLayoutName(const char* wanted, const char* fallback,
                             const std::vector<std::string>& taken) {
    if (!wanted) return {};
    std::string base = *wanted ? wanted : fallback;
    for (char& c : base)
        if (!PlayerLayoutIsAlnum(c)) c = '_';
    auto used = [&](const std::string& candidate) {
        return std::any_of(taken.begin(), taken.end(), [&](const std::string& name) {
            return LayoutNamesEqual(name, candidate.c_str());
        });
    };
    if (!used(base)) return base;
    // Numbers start at the size of the list, not at 1: with "default" and "shot" taken, another
    // "shot" becomes "shot2". The list is finite, so the loop ends at a free number.
    for (size_t n = taken.size();; ++n) {
        std::string candidate = base + std::to_string(n);
        if (!used(candidate)) return candidate;
    }
}

// ---- Layouts: names and viewers ----

PlayerLayout_Layout::PlayerLayout_Layout(PlayerLayout_Tool* owner, std::string layoutName)
    : name(std::move(layoutName)), tool(owner) {
    _SetScriptInfo(this, PlayerLayoutLayoutInfo());
    IncRef(); // its own: only the tool deletes a layout
    viewport.SetWorldRangeX(0, 0);
    viewport.SetWorldRangeY(0, 0);
}

PlayerLayout_Layout::~PlayerLayout_Layout() {
    // The viewers are destroyed only after this body has run, so prefetching has been stopped on
    // all of them before the first one goes.
    for (auto& viewer : viewers)
        viewer->StopPrefetch();
}

PlxProject* PlayerLayout_Layout::Project() const {
    return tool ? tool->project : nullptr;
}

void PlayerLayout_Layout::SetName(const char* text) {
    if (tool) tool->RenameLayout(this, text);
}

namespace {

// A new viewer of the layout named by the viewer naming rule, appended.
layoutViewer* LayoutAppendViewer(PlayerLayout_Layout* layout, const char* viewerName) {
    auto viewer = std::make_unique<layoutViewer>(layout, std::string());
    viewer->SetName(viewerName); // named while not in the list yet
    layout->viewers.push_back(std::move(viewer));
    return layout->viewers.back().get();
}

} // namespace

layoutViewer* PlayerLayout_Layout::ViewerCreate(const char* viewerName) {
    layoutViewer* viewer = LayoutAppendViewer(this, viewerName);
    if (tool) tool->MarkProjectChanged();
    return viewer;
}

// Leaves a layout that has viewers untouched. The caller decides about the marking, which
// ViewerCreate does whenever there is a tool.
void PlayerLayout_Layout::EnsureViewer(bool markProject) {
    if (!viewers.empty()) return;
    LayoutAppendViewer(this, "view");
    if (markProject && tool) tool->MarkProjectChanged();
}

layoutViewer* PlayerLayout_Layout::GetViewer(int32_t index) const {
    if (viewers.empty()) return nullptr;
    // An index out of range gives the first viewer, so null comes back only from an empty layout.
    if (index < 0 || size_t(index) >= viewers.size()) return viewers.front().get();
    return viewers[size_t(index)].get();
}

layoutViewer* PlayerLayout_Layout::FindViewer(const char* viewerName) const {
    for (const auto& viewer : viewers)
        if (LayoutNamesEqual(viewer->name, viewerName)) return viewer.get();
    return nullptr;
}

int32_t PlayerLayout_Layout::IndexOfViewer(const layoutViewer* viewer) const {
    for (size_t i = 0; i < viewers.size(); ++i)
        if (viewers[i].get() == viewer) return int32_t(i);
    // An unlisted viewer gives 0 as well, so the result alone does not prove that the viewer
    // belongs to this layout.
    return 0;
}

void PlayerLayout_Layout::MoveViewerTo(layoutViewer* viewer, int32_t index) {
    auto found = std::find_if(viewers.begin(), viewers.end(),
                              [viewer](const auto& entry) { return entry.get() == viewer; });
    if (found == viewers.end()) return;
    // The viewer was found, so the list is not empty and the upper bound is at least 0. Indices
    // beyond either end move the viewer to that end.
    const auto target = viewers.begin() + std::clamp<ptrdiff_t>(index, 0, ptrdiff_t(viewers.size()) - 1);
    // Rotating shifts the viewers in between by one and keeps their order. From A B C D, moving D
    // to 1 gives A D B C, and moving A to 2 gives B C A D. Only the owning pointers move, so plain
    // pointers to viewers stay valid.
    if (target < found)
        std::rotate(target, found, found + 1);
    else
        std::rotate(found, found + 1, target + 1);
}

void PlayerLayout_Layout::ViewerDelete(layoutViewer* viewer) {
    if (!viewer) return;
    auto found = std::find_if(viewers.begin(), viewers.end(),
                              [viewer](const auto& entry) { return entry.get() == viewer; });
    // The last viewer is never removed, which callers that delete in a loop must allow for. The
    // project is marked below even when nothing was removed.
    if (found != viewers.end() && viewers.size() >= 2) {
        // Prefetch is stopped and the viewer reset while it still exists; the erase below destroys
        // it.
        viewer->StopPrefetch();
        viewer->Reset(true);
        // Nothing may keep pointing at a deleted viewer.
        if (lastCreatedViewer == viewer) lastCreatedViewer = nullptr;
        if (sliceViewer == viewer) sliceViewer = nullptr;
        if (selectedViewer == viewer) selectedViewer = nullptr;
        viewers.erase(found);
    }
    if (tool) tool->MarkProjectChanged();
}

layoutViewer* PlayerLayout_Layout::GetCurrentViewer() {
    if (layoutViewer* under = ViewerAtPointer(nullptr)) return under;
    return GetViewer(0);
}

// ---- Playback ----

void PlayerLayout_Layout::SetLut(LutEntry* entry) {
    for (auto& viewer : viewers)
        viewer->SetLut(entry);
}

int32_t PlayerLayout_Layout::GetLength() const {
    int32_t length = 0;
    for (const auto& viewer : viewers) {
        int32_t first = 0, end = 0;
        viewer->GetRange(&first, &end);
        // A viewer's length runs from its start frame to the end of its range: end 100 with start
        // 20 counts 80. The longest viewer decides, and the result is never below 0.
        length = std::max(length, end - viewer->GetStartFrame());
    }
    return length;
}

int32_t PlayerLayout_Layout::GetReadAhead() const {
    if (viewers.empty()) return 4;
    // The buffered frames are shared among the viewers and halved for stereo: 48 frames and 3
    // viewers give 16 each, or 8 in stereo. Smaller shares are raised to 4.
    int32_t frames = PlayerBufferedFrames() / int32_t(viewers.size());
    if (ThePlayerDisplay().stereoMode.load() > 0) frames /= 2;
    return frames <= 4 ? 4 : frames;
}

bool PlayerLayout_Layout::RequestRange(int32_t first, int32_t count) {
    // Only the first request after Idle starts the timer. Later requests do not restart it, so the
    // one-second limit in IsReady runs from the first.
    if (state == Idle) {
        state = Preparing;
        preparationTimer.Restart();
    }
    for (auto& viewer : viewers)
        viewer->RequestRange(first, viewer->GetStartFrame(), count);
    return state == Ready;
}

// Works in two stages: while Preparing, it waits for the viewers to answer, and after that it
// compares the renders that exist with those that are fresh. A true result needs both, but the
// first wait is bounded by the preparation timer.
bool PlayerLayout_Layout::IsReady() {
    if (state == Preparing) {
        if (preparationTimer.Elapsed() > 1.0) {
            state = Ready;
        } else {
            const size_t n = viewers.size();
            size_t answered = 0, idle = 0;
            for (auto& viewer : viewers) {
                // A viewer with nothing to render or no request outstanding counts as both
                // answered and idle, so it cannot hold up the others.
                if (!viewer->renders || !viewer->renders->main[0] || viewer->requestState != 1) {
                    ++answered;
                    ++idle;
                    continue;
                }
                const bool isIdle = viewer->IsPrefetchIdle();
                if (isIdle) ++idle;
                // A viewer busy for more than a second counts as answered but not as idle. Its
                // request state moves to 2 either way, so a later pass counts it through the
                // branch above.
                if (isIdle || viewer->requestTimer.Elapsed() > 1.0) {
                    viewer->requestState = 2;
                    ++answered;
                }
            }
            if (answered < n) return false;
            // If a viewer only timed out, the layout goes ahead without looking at the file cache.
            // If all are idle, it also waits until at most 2 files are queued or loading; with no
            // viewers, 0 < 0 is false and this same check applies.
            if (idle < n) {
                state = Ready;
            } else {
                FileCache* cache = ThePlayerHost().FrameCache();
                if (cache && cache->CountQueuedAndLoading() > 2) return false;
                state = Ready;
            }
        }
    }
    int32_t present = 0, current = 0;
    for (auto& viewer : viewers) {
        if (!viewer->renders) continue;
        for (int32_t slot = 0; slot < 4; ++slot) {
            if (!viewer->renders->main[slot]) continue;
            ++present;
            if (viewer->renders->fresh[slot]) ++current;
        }
    }
    // Each existing render must be fresh. With none at all, 0 >= 0 holds and the layout counts as
    // ready.
    return current >= present;
}

// ---- Release ----

void PlayerLayout_Layout::ResetPrefetch() {
    for (auto& viewer : viewers)
        viewer->ResetPrefetch();
    state = Idle;
}

void PlayerLayout_Layout::CancelLoads(bool unlockToo) {
    for (auto& viewer : viewers)
        viewer->CancelLoads(unlockToo);
    state = Idle;
}

void PlayerLayout_Layout::StopPrefetch() {
    for (auto& viewer : viewers) {
        viewer->CancelLoads(true);
        // Loads are cancelled and the prefetch is reset before it is stopped, for one viewer after
        // the other.
        viewer->ResetPrefetch();
        viewer->StopPrefetch();
    }
    state = Idle;
}

void PlayerLayout_Layout::ReleaseShaders() {
    for (auto& viewer : viewers)
        for (int32_t slot = 0; slot < 4; ++slot)
            viewer->ReleaseShader(slot);
    state = Idle;
}

void PlayerLayout_Layout::ResetViewers() {
    for (auto& viewer : viewers)
        viewer->Reset(false);
    state = Idle;
}

void PlayerLayout_Layout::FreeRenders() {
    for (auto& viewer : viewers)
        viewer->FreeRenders();
    state = Idle;
}

void PlayerLayout_Layout::InvalidateRenders() {
    for (auto& viewer : viewers)
        if (viewer->renders)
            for (RenderInstance* instance : viewer->renders->main)
                if (instance) instance->dirty = instance->rebuildPending = 1;
    state = Idle;
}

// ---- The tool: the list of layouts ----

PlayerLayout_Tool::PlayerLayout_Tool(PlxProject* owner) {
    _SetScriptInfo(this, PlayerLayoutToolInfo());
    project = owner;
    // The first layout is added directly, not through AppendNamed, so making a tool does not mark
    // the project as changed. It has no viewers yet.
    layouts.push_back(std::make_unique<PlayerLayout_Layout>(this, "default"));
    active = layouts.front().get();
}

PlayerLayout_Tool::~PlayerLayout_Tool() = default;

bool PlayerLayout_Tool::IsListed(const PlayerLayout_Layout* layout) const {
    // Only addresses are compared and the layout is not read, so GetActiveLayout can test an
    // active pointer whose layout has left the list.
    return layout && std::any_of(layouts.begin(), layouts.end(),
                                 [layout](const auto& entry) { return entry.get() == layout; });
}

PlayerLayout_Layout* PlayerLayout_Tool::AppendNamed(const char* layoutName) {
    // Named before it is appended, so its own name does not count against it.
    auto layout = std::make_unique<PlayerLayout_Layout>(this);
    // A null name is passed on as empty, which makes NameLayout use its fallback "layout".
    NameLayout(layout.get(), layoutName ? layoutName : "");
    layouts.push_back(std::move(layout));
    MarkProjectChanged();
    return layouts.back().get();
}

PlayerLayout_Layout* PlayerLayout_Tool::LayoutCreate(const char* layoutName) {
    // Only "default" is reused when it exists. Any other name that is taken gives a new layout
    // with a numbered name.
    if (LayoutNamesEqual("default", layoutName))
        if (PlayerLayout_Layout* existing = LayoutGet(layoutName)) {
            MarkProjectChanged();
            return existing;
        }
    return AppendNamed(layoutName);
}

PlayerLayout_Layout* PlayerLayout_Tool::LayoutGet(const char* layoutName) const {
    for (const auto& layout : layouts)
        if (LayoutNamesEqual(layout->name, layoutName)) return layout.get();
    return nullptr;
}

PlayerLayout_Layout* PlayerLayout_Tool::GetLayout(int32_t index) const {
    if (layouts.empty()) return nullptr;
    if (index < 0 || size_t(index) >= layouts.size()) return layouts.front().get();
    return layouts[size_t(index)].get();
}

PlayerLayout_Layout* PlayerLayout_Tool::GetActiveLayout() {
    if (layouts.empty()) {
        // A script renamed "default" and deleted it: the tool never stands without a layout.
        layouts.push_back(std::make_unique<PlayerLayout_Layout>(this, "default"));
        layouts.back()->ViewerCreate("view");
        MarkProjectChanged();
    }
    // If active no longer points into the list, the first layout takes over, so the result is
    // never null.
    if (!IsListed(active)) active = layouts.front().get();
    return active;
}

PlayerLayout_Layout* PlayerLayout_Tool::ActivateLayoutByName(const char* layoutName) {
    // Everything is released before the switch, on all layouts and also when the name turns out to
    // be unknown.
    ReleaseFully();
    if (PlayerLayout_Layout* named = LayoutGet(layoutName)) {
        active = named;
        return active;
    }
    // For an unknown name the first layout is used. GetActiveLayout is called for its repair, so
    // that the list has a front, and the layout then gets the first LUT that is switched on, or
    // none.
    GetActiveLayout();
    active = layouts.front().get();
    LutEntry* lut = nullptr;
    for (int32_t slot = 0; slot < 5 && !lut; ++slot) {
        bool on = false;
        LutEntry* entry = Projects().LutSlot(project, slot, &on);
        if (on && entry) lut = entry;
    }
    active->SetLut(lut);
    return active;
}

PlayerLayout_Layout* PlayerLayout_Tool::LayoutActivate(PlayerLayout_Layout* layout) {
    if (!IsListed(layout)) return GetActiveLayout();
    return ActivateLayoutByName(layout->name.c_str());
}

void PlayerLayout_Tool::ActivateLayoutAt(int32_t index) {
    // Called first so that the list is not empty; otherwise GetLayout could return null, and its
    // name is read on the next line.
    GetActiveLayout();
    ActivateLayoutByName(GetLayout(index)->name.c_str());
}

void PlayerLayout_Tool::LayoutDelete(PlayerLayout_Layout* layout) {
    if (!layout || LayoutNamesEqual(layout->name, "default")) return;
    // Puts active in order before the comparison below, so that wasActive refers to a listed
    // layout.
    GetActiveLayout();
    const bool wasActive = layout == active;
    if (wasActive) ReleaseFully();
    auto found = std::find_if(layouts.begin(), layouts.end(),
                              [layout](const auto& entry) { return entry.get() == layout; });
    // The erase destroys the layout, so it must not be read from here on; wasActive was taken
    // beforehand for that reason.
    if (found != layouts.end()) layouts.erase(found);
    MarkProjectChanged();
    if (wasActive) {
        // Cleared because it pointed at the layout just erased. GetActiveLayout then picks the
        // first one, or makes a new "default" if the list is empty, and that one is activated by
        // name.
        active = nullptr;
        ActivateLayoutByName(GetActiveLayout()->name.c_str());
    }
}

void PlayerLayout_Tool::StoreLayout() {
    PlayerLayout_Layout* current = GetActiveLayout();
    if (LayoutNamesEqual(current->name, "default")) {
        // Storing the default layout renames it and puts a "default" in its place, which becomes
        // active; the arrangement lives on under the new name.
        current->SetName("stored");
        PlayerLayout_Layout* next = LayoutGet("default");
        // AppendNamed marks the project itself, so the explicit call is needed only when a
        // "default" was found.
        if (next)
            MarkProjectChanged();
        else
            next = AppendNamed("default");
        ActivateLayoutByName(next->name.c_str());
        return;
    }
    // The clone is named after the active layout ("shot" gives "shot2") so that activating it by
    // name finds the clone and no other layout.
    PlayerLayout_Layout* clone = AppendNamed(current->name.c_str());
    clone->CopyFrom(*current);
    ActivateLayoutByName(clone->name.c_str());
}

void PlayerLayout_Tool::Reset() {
    PlayerLayout_Layout* layout = ActivateLayoutByName("default");
    // The count is taken beforehand because ViewerDelete keeps the last viewer: with 3 viewers,
    // the third pass removes nothing. A loop that waited for an empty list would not end.
    for (int32_t n = layout->ViewerCount(); n > 0; --n)
        layout->ViewerDelete(layout->GetViewer(0));
    if (layout->ViewerCount() == 0) layout->ViewerCreate("view");
    layoutViewer* first = layout->viewers.front().get();
    first->ResetPrefetch();
    first->Reset(true);
    first->SetPosition(0, 0);
    MarkProjectChanged();
    // The source goes to the layout tool of the active project, which may be another than the one
    // being reset; this tool is used when there is no such project or tool.
    PlayerLayout_Tool* shown = this;
    if (PlxProject* activeProject = Projects().ActiveProject())
        if (PlayerLayout_Tool* tool = Projects().LayoutTool(activeProject)) shown = tool;
    if (PlayerLayout_Layout* single = shown->LayoutGet("default"))
        if (!single->viewers.empty()) single->viewers.front()->SetSourceItem(ThePlayerHost().CutViewSub());
}

void PlayerLayout_Tool::ShowCutViewSub() {
    PlayerLayout_Layout* layout = ActivateLayoutByName("default");
    for (int32_t n = layout->ViewerCount(); n > 1; --n)
        layout->ViewerDelete(layout->GetViewer(1));
    Thumb_Item* sub = ThePlayerHost().CutViewSub();
    // The default layout stays empty until a sub is shown; its viewer is made without marking the
    // project (a project just made has nothing to save).
    if (sub) layout->EnsureViewer(false);
    // Reached with an empty list only when there is no sub, as EnsureViewer would have added a
    // viewer. A viewer that already exists is still reset below and given the null sub.
    if (layout->viewers.empty()) return;
    layoutViewer* first = layout->viewers.front().get();
    first->Reset(true);
    first->SetSourceItem(sub);
}

void PlayerLayout_Tool::NameLayout(PlayerLayout_Layout* layout, const char* layoutName) {
    if (!layout || !layoutName) return;
    // Every layout counts, this one too: renaming to its own name gives a numbered name.
    std::vector<std::string> taken;
    for (const auto& each : layouts)
        taken.push_back(each->name);
    layout->name = UniqueLayoutName(layoutName, "layout", taken);
}

// ---- The tool: every layout ----

void PlayerLayout_Tool::ResetPrefetch() {
    for (auto& layout : layouts)
        layout->ResetPrefetch();
}

void PlayerLayout_Tool::ReleaseAll() {
    // The shaders of all layouts are released before the first viewer is reset.
    for (auto& layout : layouts)
        layout->ReleaseShaders();
    for (auto& layout : layouts)
        layout->ResetViewers();
}

// Each pass covers all layouts before the next begins. Prefetch is reset before and after the
// loads are cancelled, and the shaders are released both before and after prefetching stops.
void PlayerLayout_Tool::ReleaseFully() {
    for (auto& layout : layouts)
        layout->ResetPrefetch();
    for (auto& layout : layouts)
        layout->CancelLoads(true);
    for (auto& layout : layouts)
        layout->ResetPrefetch();
    for (auto& layout : layouts)
        layout->ReleaseShaders();
    for (auto& layout : layouts)
        layout->StopPrefetch();
    for (auto& layout : layouts)
        layout->ReleaseShaders();
}

// A shorter sequence than ReleaseFully: it has no separate cancelling pass, since each layout's
// StopPrefetch cancels its viewers' loads, and the shaders are released once.
void PlayerLayout_Tool::Unload() {
    for (auto& layout : layouts)
        layout->ResetPrefetch();
    for (auto& layout : layouts)
        layout->ReleaseShaders();
    for (auto& layout : layouts)
        layout->StopPrefetch();
}

void PlayerLayout_Tool::InvalidateViewers() {
    for (auto& layout : layouts)
        layout->InvalidateRenders();
}

void PlayerLayout_Tool::ResetViewers() {
    for (auto& layout : layouts)
        layout->ResetViewers();
}

void PlayerLayout_Tool::FreeRenders() {
    for (auto& layout : layouts)
        layout->FreeRenders();
}

void PlayerLayout_Tool::ClearReferences() {
    for (auto& layout : layouts)
        for (auto& viewer : layout->viewers)
            viewer->ClearReference();
}

void PlayerLayout_Tool::MarkProjectChanged() {
    // A tool without a project skips the marking, so the other methods can call this without
    // checking.
    if (project) Projects().SetNeedsSaving(project);
}
