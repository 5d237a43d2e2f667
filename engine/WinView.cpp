/*
 * Ties panes and windows to device surfaces. A window makes and lists its targets; SetRect or
 * Recreate drops a target's surface and makes a new one, and RenderStart and RenderEnd then
 * bracket the pane's drawing, tracked by the rendering flag. A surface of 0 means there is nothing
 * to draw to, which is the state after construction, after Release, and when creation is skipped
 * for a disabled target or a minimised owner. Pane and target point at each other, so the
 * destructor of either one makes the other let go.
 */
#include "engine/WinView.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "platform/Log.h"
#include "platform/Window.h"

extern void (*g_DeleteWinView)(WinView* target);

namespace {

void DeleteWinView(WinView* target) {
    delete target;
}

} // namespace

brelView::~brelView() {
    // The back pointer is cleared only if it still names this pane, because another pane may have
    // been bound to the same target since.
    if (toolWindow) toolWindow->PaneGone();
    if (target && target->boundView == this) target->boundView = nullptr;
}

Engine2D* brelView::GetEngine() const {
    return target ? target->engine : nullptr;
}

NativeHandle brelView::GetNativeWindow() const {
    return target && target->owner ? target->owner->GetHandle() : 0;
}

void brelView::GetWindowRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const {
    x = target ? target->x : 0;
    y = target ? target->y : 0;
    width = target ? target->width : 0;
    height = target ? target->height : 0;
}

void brelView::UpdateLayout() {
    int32_t x, y, width, height;
    GetWindowRect(x, y, width, height);
    if (toolWindow) toolWindow->PaneBounds(x, y, width, height);
}

void brelView::ComputeContentRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height) {
    GetWindowRect(x, y, width, height);
    if (!toolWindow) return;
    // The insets start at zero, so an edge the tool window leaves unset takes no room. A 300 by
    // 200 rectangle at (10, 20) with insets 30, 0, 50, 20 becomes 220 by 180 at (40, 20).
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    toolWindow->PaneEdgeInsets(left, top, right, bottom);
    x += left;
    y += top;
    width -= left + right;
    height -= top + bottom;
}

void brelView::Bind(WinView* view) {
    target = view;
    if (view) view->boundView = this;
}

// Copies the name, which the destructor gives back with free to match strdup. No surface is made
// here; that waits for SetRect or Recreate.
WinView::WinView(Window* ownerWindow, const char* viewName, bool on)
    : engine(ownerWindow ? ownerWindow->GetEngine() : nullptr), enabled(on), owner(ownerWindow),
      name(viewName ? strdup(viewName) : nullptr) {}

WinView::~WinView() {
    // The pane is told first, while the target is still whole. The bracket is then closed before
    // the surface goes, so that RenderEnd can still pop a live surface.
    if (boundView) boundView->Deactivate();
    if (rendering) RenderEnd();
    if (surface && engine && engine->Context()) engine->Context()->ReleaseSurface(surface);
    surface = 0;
    if (!views.empty()) std::printf("STILL VIEWS\n");
    std::free(name);
}

bool WinView::OwnerMinimised() const {
    return owner && owner->minimised;
}

void WinView::Release() {
    if (rendering) RenderEnd();
    if (surface) {
        if (engine && engine->Context()) engine->Context()->ReleaseSurface(surface);
        surface = 0;
    }
}

void WinView::MakeSurface() {
    if (!enabled || OwnerMinimised() || !engine || !engine->Context()) return;
    // The stereo request takes effect only here, so changing it needs a Recreate or SetRect.
    surfaceStereo = stereoRequest;
    surface = engine->Context()->CreateSurface(
        x, y, width, height, owner ? static_cast<NativeWindow>(owner->GetSdlWindow()) : nullptr,
        surfaceStereo);
}

void WinView::SetClearColour(int red, int green, int blue) {
    clearColour[0] = red;
    clearColour[1] = green;
    clearColour[2] = blue;
    clearColourSet = 1;
}

void WinView::SetRect(int newX, int newY, int newWidth, int newHeight) {
    // While the owner is minimised the rectangle is only stored, as given and without the minimum
    // of 4; the surface is left as it was.
    if (OwnerMinimised()) {
        x = newX;
        y = newY;
        width = newWidth;
        height = newHeight;
        return;
    }
    x = newX;
    y = newY;
    // Sizes below 5, negative ones included, become 4, so the surface is never asked for with an
    // empty side.
    width = newWidth < 5 ? 4 : newWidth;
    height = newHeight < 5 ? 4 : newHeight;
    Release();
    MakeSurface();
}

void WinView::Recreate() {
    Release();
    MakeSurface();
}

bool WinView::RenderStart() {
    // A disabled target reports success and draws nothing; RenderContinue and RenderEnd then
    // return at once too.
    if (!enabled) return true;
    if (rendering) {
        LogPrintf(2, "ERROR: WinView RenderStart() called multiple times!\n");
        return false;
    }
    if (!surface || OwnerMinimised() || !engine || !engine->Context()) return false;
    DrawContext* context = engine->Context();
    context->PushSurface(surface);
    rendering = 1;
    context->BeginSurface(surface);
    context->SetViewRect(0, 0, width, height);
    // The default colour is not used until SetClearColour has been called; before that the frame
    // starts without a clear. After a clear, the surface and view rectangle are set again for the
    // drawing that follows.
    if (clearColourSet) {
        context->Clear(clearColour[0], clearColour[1], clearColour[2]);
        context->BeginSurface(surface);
        context->SetViewRect(0, 0, width, height);
    }
    return true;
}

bool WinView::ReadyToRebind() {
    if (!enabled) return false;
    if (!rendering) {
        // SetDrawBuffer logs the same line.
        LogPrintf(2, "ERROR: WinView RenderContinue() called without RenderStart!\n");
        return false;
    }
    if (OwnerMinimised()) {
        // Release also ends the bracket, so the pane's later RenderEnd does nothing. The surface
        // is now 0, and RenderStart fails until SetRect or Recreate makes a new one.
        Release();
        return false;
    }
    return true;
}

void WinView::RenderContinue() {
    if (!ReadyToRebind()) return;
    engine->Context()->BeginSurface(surface);
    engine->Context()->SetViewRect(0, 0, width, height);
}

void WinView::SetDrawBuffer(int buffer) {
    if (ReadyToRebind()) engine->Context()->SetDrawBuffer(surface, buffer);
}

void WinView::RenderEnd() {
    if (!enabled || !rendering) return;
    // A minimised owner ends the bracket without a surface to pop.
    if (surface && !OwnerMinimised() && engine && engine->Context()) engine->Context()->PopSurface(surface);
    rendering = 0;
}

void WinView::AddView(void* view) {
    if (std::find(views.begin(), views.end(), view) == views.end()) views.push_back(view);
}

void WinView::RemoveView(void* view) {
    views.erase(std::remove(views.begin(), views.end(), view), views.end());
}

// ---- The window's targets ----

WinView* Window::AddWinView(const char* viewName, bool enabled) {
    g_DeleteWinView = DeleteWinView;
    auto* target = new WinView(this, viewName, enabled);
    winViews.push_back(target);
    return target;
}

void Window::RemoveWinView(WinView* target) {
    const auto before = winViews.size();
    winViews.erase(std::remove(winViews.begin(), winViews.end(), target), winViews.end());
    // Deletes only what was in this window's list, so a null or foreign pointer is ignored. The
    // entry is already gone from the list when the destructor runs.
    if (winViews.size() != before) delete target;
}

WinView* Window::FindWinView(const char* viewName) {
    for (WinView* target : winViews) {
        if (!target->name) {
            std::printf("null view name\n");
            continue;
        }
        if (viewName && std::strcmp(target->name, viewName) == 0) return target;
    }
    return nullptr;
}

// The caller keeps the index and starts it at 0; past the end the result is null and the index
// stays put.
WinView* Window::NextWinView(int* index) {
    if (*index < 0 || size_t(*index) >= winViews.size()) return nullptr;
    return winViews[size_t((*index)++)];
}

WinView* Window::PrevWinView(int* index) {
    if (*index < 0 || size_t(*index) >= winViews.size()) return nullptr;
    // The index counts up here as well, but from the back: with three targets, index 0 gives the
    // last one and index 2 the first.
    return winViews[winViews.size() - 1 - size_t((*index)++)];
}

void* Window::GetWinViewView(WinView* target) {
    return std::find(winViews.begin(), winViews.end(), target) != winViews.end() ? target->boundView
                                                                                 : nullptr;
}

void Window::Present() {
    // Every target draws into the window's one back buffer, so a swap through any of them shows
    // the window; a target that was never placed has no surface to swap through.
    for (auto it = winViews.rbegin(); it != winViews.rend(); ++it) {
        if ((*it)->enabled && (*it)->surface) {
            if ((*it)->engine && (*it)->engine->Context())
                (*it)->engine->Context()->SwapBuffers((*it)->surface);
            return;
        }
    }
}
