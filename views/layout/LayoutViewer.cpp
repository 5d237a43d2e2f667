// A layout's viewer: place, source path, LUT, render slots and prefetch range.
#include "views/layout/PlayerLayout.h"

#include "project/ProjectServices.h"
#include "views/PaneViews.h"

#include <algorithm>

namespace {

PlxProject* LayoutViewerProject(const layoutViewer& viewer) {
    return viewer.layout ? viewer.layout->Project() : nullptr;
}

} // namespace

layoutViewer::layoutViewer(PlayerLayout_Layout* owner, std::string viewerName)
    : layout(owner), name(std::move(viewerName)) {}

layoutViewer::layoutViewer(const layoutViewer& source)
    : orvel::Object(), layout(nullptr), sourceProject(source.sourceProject),
      sourceLibrary(source.sourceLibrary), sourceGraph(source.sourceGraph), sourceNode(source.sourceNode),
      startFrame(source.startFrame), frameOffset(source.frameOffset) {
    position[0] = source.position[0];
    position[1] = source.position[1];
}

layoutViewer::~layoutViewer() {
    CancelLoads(true);
    ResetPrefetch();
    ReleaseShader(0);
    ReleaseShader(1);
}

// ---- Place ----

void layoutViewer::GetPosition(int32_t* x, int32_t* y) const {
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
    if (!view) return false;
    float x0, y0, x1, y1;
    GetLayoutRect(&x0, &y0, &x1, &y1);
    const float left = view->WorldToWindowX(x0), top = view->WorldToWindowY(y0);
    const float right = view->WorldToWindowX(x1), bottom = view->WorldToWindowY(y1);
    const ViewRect content = view->mainViewport.GetContentRect();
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
    std::vector<std::string> taken;
    for (const auto& other : layout->viewers)
        if (other.get() != this) taken.push_back(other->name);
    name = UniqueLayoutName(text, "view", taken);
}

// ---- Source ----

void layoutViewer::GetRange(int32_t* first, int32_t* end) const {
    // The timeline graph answers a source's range once the viewer renders; until then a source
    // covers one frame.
    if (first) *first = frameOffset;
    if (end) *end = 1 + frameOffset;
}

Thumb_Item* layoutViewer::GetSourceItem(bool* isTrack) {
    if (isTrack) *isTrack = false;
    PlxProject* project = LayoutViewerProject(*this);
    if (!project || sourceLibrary.empty()) return nullptr;
    return static_cast<Thumb_Item*>(Projects().FindItemOfLibrary(project, sourceLibrary.c_str(), isTrack));
}

void layoutViewer::SetSourceItem(Thumb_Item* item) {
    PlxProject* project = LayoutViewerProject(*this);
    sourceProject.clear();
    sourceLibrary.clear();
    sourceGraph.clear();
    sourceNode.clear();
    frameOffset = 0;
    if (item && Projects().ItemSourcePath(item, &sourceLibrary, &sourceGraph, &sourceNode))
        sourceProject = Projects().ProjectName(project);
    if (layout && layout->tool) layout->tool->MarkProjectChanged();
}

bool layoutViewer::SetSourceItemName(const char* itemName) {
    PlxProject* project = LayoutViewerProject(*this);
    void* item = project && itemName ? Projects().FindItem(project, itemName) : nullptr;
    if (!item) return false;
    SetSourceItem(static_cast<Thumb_Item*>(item));
    return true;
}

// ---- Display and renders ----

void layoutViewer::SetLut(LutEntry* entry) {
    lut = entry && Projects().HasLut(LayoutViewerProject(*this), entry) ? entry : nullptr;
}

void layoutViewer::ReleaseShader(int32_t slot) {
    if (renders && slot >= 0 && slot < 4) renders->slots[slot].shaderProgram = false;
}

void layoutViewer::FreeRenders() {
    ResetPrefetch();
    StopPrefetch();
    if (renders)
        for (ViewerSlot& slot : renders->slots) {
            slot.mainInstance = false;
            slot.fresh = false;
            slot.renderAgain[0] = slot.renderAgain[1] = false;
        }
    ReleaseShader(0);
    ReleaseShader(1);
}

void layoutViewer::CancelLoads(bool) {
    // The frame loads are the render instances'; the request is answered afresh.
    requestState = 0;
}

void layoutViewer::Reset(bool clearSource) {
    ResetPrefetch();
    StopPrefetch();
    if (clearSource) {
        sourceProject.clear();
        sourceLibrary.clear();
        sourceGraph.clear();
        sourceNode.clear();
        startFrame = 0;
        frameOffset = 0;
    }
    FreeRenders();
}

// ---- Prefetch ----

void layoutViewer::RequestRange(int32_t first, int32_t startOffset, int32_t count) {
    if (requestState == 0) {
        requestState = 1;
        requestTimer.Restart();
    }
    const int32_t last = first + count;
    {
        std::scoped_lock lock(rangeLock);
        if (first == rangeFirst && last == rangeLast) return;
        rangeActive = true;
        rangeNext = std::max(rangeNext, first);
        if (rangeNext > last) rangeNext = first;
        rangeFirst = first;
        rangeLast = last;
        rangeStartOffset = startOffset;
    }
    ++prefetchWakes;
}

bool layoutViewer::IsPrefetchIdle() {
    std::scoped_lock range(rangeLock);
    std::scoped_lock idle(idleLock);
    return prefetchIdle && rangeNext >= rangeLast;
}

void layoutViewer::ResetPrefetch() {
    requestState = 0;
    std::scoped_lock lock(rangeLock);
    rangeActive = false;
    rangeLast = rangeNext = rangeFirst;
}

void layoutViewer::StopPrefetch() {
    ResetPrefetch();
}
