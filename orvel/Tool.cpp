#include "orvel/Tool.h"

#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "orvel/GlobalView.h"
#include "orvel/GroupView.h"
#include "platform/InputState.h"

#include <algorithm>

using orvel::View;

std::vector<orvel_Tool*> ToolWindowList;

orvel_Tool::orvel_Tool() {
    rootView = orvel::NewGlobalView();
    rootView->IncRef();
    rootView->SetWindow(this);
    edgeGroups[0] = orvel::NewHGroup(orvel::ViewTag::Fill, 1);
    edgeGroups[1] = orvel::NewVGroup(orvel::ViewTag::Fill, 1);
    edgeGroups[2] = orvel::NewHGroup(orvel::ViewTag::Fill, 1);
    edgeGroups[3] = orvel::NewVGroup(orvel::ViewTag::Fill, 1);
    for (View* group : edgeGroups)
        rootView->AddChild(group);
}

orvel_Tool::~orvel_Tool() {
    // Closing the root closes every open view of the tree; they give up focus and capture.
    rootView->open = true;
    rootView->Close();
    active = false;
    auto listed = std::find(ToolWindowList.begin(), ToolWindowList.end(), this);
    if (listed != ToolWindowList.end()) ToolWindowList.erase(listed);
    clipStack.clear();
    modalStack.clear();
    popupStack.clear();
    focusView = captureView = hotView = nullptr;
    rootView->DecRef();
    rootView = nullptr;
}

bool orvel_Tool::HandleEvent(InputEvent*, uint64_t) {
    // A tool window that is not attached to a pane takes nothing.
    return false;
}

void orvel_Tool::Draw() {
    Engine2D* previous = CurrentEngine;
    CurrentEngine = drawEngine;
    rootView->Draw();
    CurrentEngine = previous;
}

bool orvel_Tool::IsActive(brelView* pane) {
    return (!pane || pane == hostPane) && active;
}

brelView* orvel_Tool::GetHostPane() {
    return hostPane;
}

void orvel_Tool::SetHostPane(brelView* pane) {
    hostPane = pane;
}

NativeHandle orvel_Tool::GetHwnd() {
    return hwnd;
}

void orvel_Tool::GetClientSize(int32_t&, int32_t&) {}

View* orvel_Tool::GetRootView() {
    return rootView;
}

View* orvel_Tool::GetCaptureView() {
    return captureView;
}

View* orvel_Tool::GetFocusView() {
    return focusView;
}

View* orvel_Tool::GetHotView() {
    return hotView;
}

bool orvel_Tool::SetCapture(View* view) {
    if (captureView) return false;
    captureView = view;
    if (view) view->CaptureGained();
    return true;
}

bool orvel_Tool::ReleaseCapture(View* view) {
    if (!view || view != captureView) return false;
    view->CaptureLost();
    captureView = nullptr;
    return true;
}

bool orvel_Tool::SetFocus(View* view) {
    if (view && !view->IsVisible()) return false;
    if (view == focusView) return true;
    View* old = focusView;
    focusView = view;
    if (old) old->FocusLost();
    if (view && focusView == view) view->FocusGained();
    return true;
}

bool orvel_Tool::ClearFocus(View* view) {
    if (!view || view != focusView) return false;
    focusView = nullptr;
    view->FocusLost();
    return true;
}

void orvel_Tool::Attach(brelView* pane) {
    SetHostPane(pane);
}

void orvel_Tool::Unregister() {
    active = false;
}

void orvel_Tool::SetBounds(int32_t x, int32_t y, int32_t w, int32_t h) {
    clientX = x, clientY = y, clientWidth = w, clientHeight = h;
    int32_t fx[4], fy[4], fw[4], fh[4];
    for (int i = 0; i < 4; ++i) {
        fx[i] = fy[i] = fw[i] = fh[i] = -1;
        edgeGroups[i]->FitBounds(fx[i], fy[i], fw[i], fh[i]);
    }
    const int32_t leftWidth = fw[0], topHeight = fh[1], rightWidth = fw[2], bottomHeight = fh[3];
    const int32_t middle = h - topHeight - bottomHeight;
    edgeGroups[1]->SetBounds(x, y, w, topHeight);
    edgeGroups[3]->SetBounds(x, y + h - bottomHeight, w, bottomHeight);
    edgeGroups[0]->SetBounds(x, y + topHeight, leftWidth, middle);
    edgeGroups[2]->SetBounds(x + w - rightWidth, y + topHeight, rightWidth, middle);
}

void orvel_Tool::ClampIntoClient(int32_t& x, int32_t& y, int32_t w, int32_t h) const {
    // Not symmetric on purpose: a view that starts before the client's left or top edge is put
    // at that edge even when it is wider than the client.
    if (x < clientX)
        x = clientX;
    else if (clientX + clientWidth < x + w)
        x = clientX + clientWidth - w;
    if (y < clientY)
        y = clientY;
    else if (clientY + clientHeight < y + h)
        y = clientY + clientHeight - h;
}

void orvel_Tool::AddView(View* view, bool open, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!view) return;
    view->SetWindow(this);
    rootView->AddChild(view);
    view->FitBounds(x, y, w, h);
    ClampIntoClient(x, y, w, h);
    view->SetBounds(x, y, w, h);
    if (open) view->Open();
    Invalidate();
}

void orvel_Tool::AddEdgeView(View* view, int32_t edge) {
    if (!view) return;
    view->SetWindow(this);
    if (edge < 1 || edge > 4) return;
    View* group = edgeGroups[edge - 1];
    group->AddChild(view);
    group->SetTags(orvel::ViewTag::Shown, !group->children.empty());
    int32_t x = -1, y = -1, w = -1, h = -1;
    group->FitBounds(x, y, w, h);
    group->SetBounds(x, y, w, h);
    view->Open();
}

void orvel_Tool::RemoveView(View* view) {
    if (!view) return;
    if (hotView && view->Contains(hotView)) {
        hotView->SetHot(false);
        hotView = nullptr;
    }
    if (focusView && view->Contains(focusView)) {
        View* lost = focusView;
        lost->FocusLost();
        focusView = nullptr;
    }
    if (captureView && view->Contains(captureView)) {
        View* lost = captureView;
        lost->CaptureLost();
        captureView = nullptr;
    }
    if (view->IsOpen()) view->Close();
    view->SetWindow(nullptr);
    // A view has one parent: the root or an edge group. Its reference goes with it, and the view
    // may go too, so it is not touched after this.
    View* holder = view->parent;
    if (holder == rootView ||
        std::find(std::begin(edgeGroups), std::end(edgeGroups), holder) != std::end(edgeGroups))
        holder->RemoveChild(view);
    for (View* group : edgeGroups)
        group->SetTags(orvel::ViewTag::Shown, !group->children.empty());
    Invalidate();
}

void orvel_Tool::MoveView(View* view, int32_t x, int32_t y) {
    if (!view) return;
    view->MoveTo(x, y);
    Invalidate();
}

void orvel_Tool::SetViewBounds(View* view, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!view) return;
    // A crop, not a move: what lies outside the client rectangle is cut off.
    if (x < clientX) {
        w -= clientX - x;
        x = clientX;
    } else if (x + w > clientX + clientWidth) {
        w = clientX + clientWidth - x;
    }
    if (y < clientY) {
        h -= clientY - y;
        y = clientY;
    } else if (y + h > clientY + clientHeight) {
        h = clientY + clientHeight - y;
    }
    view->SetBounds(x, y, w, h);
    Invalidate();
}

void orvel_Tool::GetEdgeInsets(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) {
    left = edgeGroups[0]->IsVisible() ? edgeGroups[0]->width : 0;
    top = edgeGroups[1]->IsVisible() ? edgeGroups[1]->height : 0;
    right = edgeGroups[2]->IsVisible() ? edgeGroups[2]->width : 0;
    bottom = edgeGroups[3]->IsVisible() ? edgeGroups[3]->height : 0;
}

void orvel_Tool::AddViewAtPos(View* view, int32_t x, int32_t y) {
    AddView(view, true, x, y, -1, -1);
}

void orvel_Tool::AddViewAt(View* view, int32_t x, int32_t y) {
    AddViewAtPos(view, x, y);
}

void orvel_Tool::AddViewAtMouse(View* view) {
    int32_t x = 0, y = 0;
    GetMousePos(x, y);
    AddViewAt(view, x, y);
}

View* orvel_Tool::FindViewAt(int32_t x, int32_t y) {
    return rootView->FindViewAt(x, y);
}

bool orvel_Tool::HasViewAt(int32_t x, int32_t y) {
    return rootView->HasChildAt(x, y);
}

bool orvel_Tool::HasModal() {
    return modalView || popup;
}

bool orvel_Tool::ShowMenuBar(bool show) {
    if (!menuBar) return false;
    bool was = menuBar->IsVisible();
    menuBar->SetShown(show);
    return was;
}

void orvel_Tool::ApplyClip() {
    if (!drawEngine || !drawEngine->Context()) return;
    const ClipRect& c = clipRect;
    const bool none = c.x0 == 0 && c.y0 == 0 && c.x1 == 0 && c.y1 == 0;
    if (!none && (c.x1 <= c.x0 || c.y1 <= c.y0)) {
        // An empty clip must hide what it clips. The device takes an empty scissor for "no
        // scissor", so a one-pixel rectangle off the surface stands for it.
        drawEngine->Context()->SetScissor(-2, -2, -1, -1);
        return;
    }
    drawEngine->Context()->SetScissor(float(c.x0), float(c.y0), float(c.x1), float(c.y1));
}

void orvel_Tool::PushClip(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    clipStack.push_back(clipRect);
    if (clipRect.x0 == 0 && clipRect.y0 == 0 && clipRect.x1 == 0 && clipRect.y1 == 0)
        clipRect = {x0, y0, x1, y1};
    else
        clipRect = {std::max(clipRect.x0, x0), std::max(clipRect.y0, y0), std::min(clipRect.x1, x1),
                    std::min(clipRect.y1, y1)};
    ApplyClip();
}

void orvel_Tool::PopClip() {
    // An unpaired pop changes nothing.
    if (clipStack.empty()) return;
    clipRect = clipStack.back();
    clipStack.pop_back();
    ApplyClip();
}

void orvel_Tool::PushModal(View* view) {
    modalStack.push_back(modalView);
    modalView = view;
}

View* orvel_Tool::PopModal() {
    if (modalStack.empty()) return nullptr;
    modalView = modalStack.back();
    modalStack.pop_back();
    return modalView;
}

View* orvel_Tool::GetModal() {
    return modalView;
}

void orvel_Tool::PushPopup(View* menu) {
    popupStack.push_back(popup);
    popup = menu;
}

View* orvel_Tool::PopPopup() {
    if (popupStack.empty()) return nullptr;
    popup = popupStack.back();
    popupStack.pop_back();
    return popup;
}

bool orvel_Tool::IsCurrentPopup(View* menu) {
    return menu && menu == popup;
}

View* orvel_Tool::GetPopup() {
    return popup;
}

void orvel_Tool::GetMousePos(int32_t& x, int32_t& y) {
    x = pointerX;
    y = pointerY;
}

void orvel_Tool::WarpMouse(int32_t, int32_t) {}

void orvel_Tool::ShowCursor(bool) {}

void orvel_Tool::SetCursorShape(uint32_t shape) {
    cursorShape = shape;
}

bool orvel_Tool::IsKeyDown(uint64_t code) {
    return currentInput && code < uint64_t(kInputSlotCount) && currentInput[code].down != 0;
}

uint32_t orvel_Tool::GetModifiers() {
    return modifiers;
}

void orvel_Tool::FitView(View* view, bool notify) {
    if (!view) return;
    orvel::SizeHints hints;
    view->GetSizeHints(hints);
    int32_t x = view->x, y = view->y;
    const int32_t w = std::max(view->width, hints.minWidth), h = std::max(view->height, hints.minHeight);
    ClampIntoClient(x, y, w, h);
    view->SetBounds(x, y, w, h);
    if (notify) Invalidate();
}

void orvel_Tool::FitAllViews() {
    const std::vector<View*> list = rootView->children;
    for (View* view : list)
        FitView(view, false);
    SetBounds(clientX, clientY, clientWidth, clientHeight);
}

void orvel_Tool::ShowTrackView(bool) {
    Invalidate();
}

void orvel_Tool::Invalidate() {}
