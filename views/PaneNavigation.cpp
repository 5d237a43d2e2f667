// The pane's canvas: conversions between pane pixels and the world of the main viewport, and the
// pan and zoom drags that move it.
#include "views/PaneViews.h"

#include "orvel/DragValue.h"
#include "platform/Window.h"
#include "views/ReviewToolServices.h"

#include <algorithm>
#include <cmath>

using orvel::DragValue;

namespace {

// Called when HandleNavigation ends a drag on release; it may stay null.
DropMouseButtonsFunction s_PaneDropMouseButtons = nullptr;

// Drag ids of the canvas in the toolkit's one drag state.
constexpr int32_t kPaneDragPan = 1, kPaneDragZoom = 2;
// Modifier sets: 1 Shift, 2 Ctrl, 4 Alt.
constexpr int kPaneAltOnly = 4, kPaneCtrlAlt = 6;

// The modifiers held in the hover window (0 in any other), as Window::AltOnly and
// Window::CtrlAltOnly see them but without applying queued input.
int HeldModifierSet(Window* window) {
    InputState* input = window->GetInput();
    if (!input || !IsHoverWindow(window)) return 0;
    // The sum is compared as a whole: Alt with Shift gives 5, which matches neither kPaneAltOnly
    // nor kPaneCtrlAlt.
    return (input->Slot(16).down ? 1 : 0) | (input->Slot(17).down ? 2 : 0) | (input->Slot(18).down ? 4 : 0);
}

// Window::LeftClicked (level) would report a press; nothing is taken.
bool LeftPressWaiting(Window* window, int16_t level) {
    InputState* input = window->GetInput();
    return input && IsHoverWindow(window) && input->Slot(INPUT_LEFT).amount >= level;
}

} // namespace

void SetDropMouseButtons(DropMouseButtonsFunction function) {
    s_PaneDropMouseButtons = function;
}

// ---- Conversions ----

float PaneView::ScreenToWorldX(int32_t x) {
    // Linear from the left edge of the content: with a world of -200 to 200 over 800 pixels, x =
    // 200 gives -200 + 200 * 400 / 800 = -100. Without a width there is nothing to divide by, and
    // the left edge is returned.
    float left, right;
    mainViewport.GetWorldRangeX(left, right);
    const int32_t width = mainViewport.contentRect.width;
    if (width == 0) return left;
    return left + float(x) * (right - left) / float(width);
}

float PaneView::ScreenToWorldY(int32_t y) {
    float low, high;
    mainViewport.GetWorldRangeY(low, high);
    const int32_t height = mainViewport.contentRect.height;
    if (height == 0) return low;
    return low + float(y) * (high - low) / float(height);
}

// The inverse of ScreenToWorldX, but the result keeps its fraction. An empty world range would
// divide by zero, so it gives 0, as a pane without a width does.
float PaneView::WorldToWindowX(float x) {
    float left, right;
    mainViewport.GetWorldRangeX(left, right);
    if (mainViewport.contentRect.width == 0 || right == left) return 0.0f;
    return float(mainViewport.contentRect.width) * (x - left) / (right - left);
}

float PaneView::WorldToWindowY(float y) {
    float low, high;
    mainViewport.GetWorldRangeY(low, high);
    if (mainViewport.contentRect.height == 0 || high == low) return 0.0f;
    return float(mainViewport.contentRect.height) * (y - low) / (high - low);
}

// The scale is signed: it is the second end of the range minus the first. 0 stands for an axis
// without pixels, which WorldToWindowDX and WorldToWindowDY test for before they divide by it.
void PaneView::GetWorldPerPixel(float& x, float& y) {
    float left, right, low, high;
    mainViewport.GetWorldRangeX(left, right);
    mainViewport.GetWorldRangeY(low, high);
    const ViewRect content = mainViewport.contentRect;
    x = content.width == 0 ? 0.0f : (right - left) / float(content.width);
    y = content.height == 0 ? 0.0f : (high - low) / float(content.height);
}

float PaneView::ScreenToWorldDX(float pixels) {
    float x, y;
    GetWorldPerPixel(x, y);
    return pixels * x;
}

float PaneView::ScreenToWorldDY(float pixels) {
    float x, y;
    GetWorldPerPixel(x, y);
    return pixels * y;
}

float PaneView::WorldToWindowDX(float distance) {
    float x, y;
    GetWorldPerPixel(x, y);
    return x == 0.0f ? 0.0f : distance / x;
}

float PaneView::WorldToWindowDY(float distance) {
    float x, y;
    GetWorldPerPixel(x, y);
    return y == 0.0f ? 0.0f : distance / y;
}

// Rounds to whole pixels first, halves upwards, because the conversions take integers: 10.4 is
// read as pixel 10 and 10.5 as pixel 11.
void PaneView::PaneToWorld(float x, float y, float& worldX, float& worldY) {
    worldX = ScreenToWorldX(int32_t(std::floor(x + 0.5f)));
    worldY = ScreenToWorldY(int32_t(std::floor(y + 0.5f)));
}

// ---- Moves ----

void PaneView::SetWorldRect(float lowX, float lowY, float highX, float highY) {
    // Takes the ranges as given: unlike ZoomAbout, this runs neither ApplyViewLimits nor
    // OnViewportChanged.
    mainViewport.SetWorldRangeX(lowX, highX);
    mainViewport.SetWorldRangeY(lowY, highY);
    redraw = true;
}

// Both ends move by the same distance, so the zoom stays. At 0.5 world units per pixel, dx = 20
// turns -200 to 200 into -190 to 210. The picture itself moves the other way, which is why
// PanDragStep subtracts.
void PaneView::PanPixels(float dx, float dy) {
    float unitsX, unitsY, left, right, low, high;
    GetWorldPerPixel(unitsX, unitsY);
    mainViewport.GetWorldRangeX(left, right);
    mainViewport.GetWorldRangeY(low, high);
    mainViewport.SetWorldRangeX(left + dx * unitsX, right + dx * unitsX);
    mainViewport.SetWorldRangeY(low + dy * unitsY, high + dy * unitsY);
    redraw = true;
}

void PaneView::ZoomAbout(float factor, float worldX, float worldY) {
    // A factor of 0 (or not a number) would make the ranges infinite.
    if (!(factor > 0.0f) || !std::isfinite(factor)) return;
    float left, right, low, high;
    mainViewport.GetWorldRangeX(left, right);
    mainViewport.GetWorldRangeY(low, high);
    // Dividing each end's distance from the anchor keeps the anchor in place, and a factor above 1
    // zooms in: -100 to 100 about 50 with factor 2 becomes -25 to 75, with 50 still three quarters
    // across.
    mainViewport.SetWorldRangeX((left - worldX) / factor + worldX, (right - worldX) / factor + worldX);
    mainViewport.SetWorldRangeY((low - worldY) / factor + worldY, (high - worldY) / factor + worldY);
    ApplyViewLimits();
    OnViewportChanged();
}

void PaneView::ZoomCentre(float factor) {
    float left, right, low, high;
    mainViewport.GetWorldRangeX(left, right);
    mainViewport.GetWorldRangeY(low, high);
    ZoomAbout(factor, (left + right) * 0.5f, (low + high) * 0.5f);
}

// Scales both axes by one factor about the anchor, so the proportions stay. Only the width is
// measured; the height follows it. With a width of 4 and a minimum of 10 the factor is 2.5.
void PaneView::LimitZoom(Viewport& viewport, float anchorX, float anchorY) {
    float left, right, low, high;
    viewport.GetWorldRangeX(left, right);
    viewport.GetWorldRangeY(low, high);
    const auto scaleAbout = [&](float factor) {
        left = (left - anchorX) * factor + anchorX;
        right = (right - anchorX) * factor + anchorX;
        low = (low - anchorY) * factor + anchorY;
        high = (high - anchorY) * factor + anchorY;
    };
    // A viewport never laid out has no width to scale.
    if (right - left == 0.0f) return;
    if (right - left < minWorldWidth) scaleAbout(minWorldWidth / (right - left));
    // Measured again after the first correction, so the maximum wins should the two limits
    // conflict.
    if (right - left > maxWorldWidth) scaleAbout(maxWorldWidth / (right - left));
    viewport.SetWorldRangeX(left, right);
    viewport.SetWorldRangeY(low, high);
}

// Gives both axes the same world units per pixel by rescaling Y about its middle; X is left alone.
// If X spans 400 over 800 pixels and Y spans 100 over 400, the ratio is 400 * 400 / (100 * 800) =
// 2, and Y grows to 200, which is 0.5 per pixel as in X.
void PaneView::ApplyViewLimits() {
    const ViewRect content = mainViewport.contentRect;
    float left, right, low, high;
    mainViewport.GetWorldRangeX(left, right);
    mainViewport.GetWorldRangeY(low, high);
    if (content.width == 0 || high - low == 0.0f) return;
    const float ratio = (right - left) * float(content.height) / ((high - low) * float(content.width));
    const float middle = (low + high) * 0.5f;
    mainViewport.SetWorldRangeY(middle + (low - middle) * ratio, middle + (high - middle) * ratio);
    redraw = true;
}

// ---- Pointer ----

PointI PaneView::GetMousePos() const {
    Window* window = GetNativeHandle();
    return window ? window->GetMousePos() : PointI{0, 0};
}

// Relative to the window rectangle as UpdateLayout or RenderStart last stored it.
PointI PaneView::ToPaneCoords(PointI point) const {
    return {point.x - mainViewport.windowRect.x, point.y - mainViewport.windowRect.y};
}

// ---- Drags ----

bool PaneView::OwnsDrag() const {
    // All panes share the toolkit's one drag state, so the owner has to be compared with this
    // pane. The cast gives null for no owner or one of another type, and the drag then counts as
    // not ours.
    const auto* owner = dynamic_cast<const orvel::PaneDragOwner*>(DragValue::State().owner);
    return owner && owner->pane == this;
}

// Also called in the middle of a zoom drag, when the left button is let go: Begin changes the drag
// id, and the new start point keeps the movement so far from being applied as a pan.
void PaneView::StartPanDrag() {
    dragMode = 1;
    const PointI pointer = GetMousePos();
    DragValue::Begin(kPaneDragPan, DragValue::Horizontal, 0, static_cast<brelView*>(this));
    DragValue::SetStart(0.0f, pointer.x, pointer.y);
}

void PaneView::StartZoomDrag() {
    dragMode = 2;
    const PointI pointer = GetMousePos();
    DragValue::Begin(kPaneDragZoom, DragValue::Horizontal, 0, static_cast<brelView*>(this));
    DragValue::SetStart(0.0f, pointer.x, pointer.y);
    const PointI pane = ToPaneCoords(pointer);
    // Anchor and snapshot stay fixed until the next StartZoomDrag, because each ZoomDragStep
    // computes from them. Working from the previous step's view instead would compound the zoom.
    PaneToWorld(float(pane.x), float(pane.y), zoomAnchor[0], zoomAnchor[1]);
    zoomSnapshot.CopyFrom(mainViewport);
}

void PaneView::PanDragStep() {
    if (DragValue::ActiveId() != kPaneDragPan) return;
    float unitsX, unitsY;
    GetWorldPerPixel(unitsX, unitsY);
    const PointI pointer = GetMousePos();
    DragValue::Track(float(pointer.x), float(pointer.y), 0);
    float dx, dy;
    DragValue::GetDelta(dx, dy);
    // Each step moves by the pointer's movement since the last one.
    DragValue::SetStart(0.0f, pointer.x, pointer.y);
    float left, right, low, high;
    mainViewport.GetWorldRangeX(left, right);
    mainViewport.GetWorldRangeY(low, high);
    // Subtracting makes the picture follow the pointer: with dx = 10 and 0.5 units per pixel both
    // ends drop by 5, and a given world point lands 10 pixels further right.
    mainViewport.SetWorldRangeX(left - dx * unitsX, right - dx * unitsX);
    mainViewport.SetWorldRangeY(low - dy * unitsY, high - dy * unitsY);
    redraw = true;
}

// Computes the view from the snapshot and the whole movement since the start, not step by step, so
// no rounding builds up and moving back to the start brings back the starting width. The clamp at
// -499 pixels keeps the divisor at 0.002 or more, so it cannot reach zero.
void PaneView::ZoomDragStep() {
    const PointI pointer = GetMousePos();
    DragValue::Track(float(pointer.x), float(pointer.y), 0);
    float dx, dy;
    DragValue::GetDelta(dx, dy);
    float snapLeft, snapRight, snapLow, snapHigh;
    zoomSnapshot.GetWorldRangeX(snapLeft, snapRight);
    zoomSnapshot.GetWorldRangeY(snapLow, snapHigh);
    const double snapWidth = double(snapRight) - double(snapLeft);
    // A pane never laid out has nothing to zoom.
    if (snapWidth == 0.0) return;
    // Right by 500 pixels halves the visible world, left by 250 doubles it; 500 times at most.
    double factor = 1.0 / (std::max(double(dx), -499.0) / 500.0 + 1.0);
    const double anchorX = zoomAnchor[0], anchorY = zoomAnchor[1];
    double left, right, low, high;
    const auto compute = [&] {
        left = (snapLeft - anchorX) * factor + anchorX;
        right = (snapRight - anchorX) * factor + anchorX;
        low = (snapLow - anchorY) * factor + anchorY;
        high = (snapHigh - anchorY) * factor + anchorY;
    };
    compute();
    if (right - left < minWorldWidth) {
        // Divides by the snapshot's width, not the current one, because compute starts from the
        // snapshot again: a width of 100 with a minimum of 10 gives the factor 0.1.
        factor = minWorldWidth / snapWidth;
        compute();
    }
    if (right - left > maxWorldWidth) {
        factor = maxWorldWidth / snapWidth;
        compute();
    }
    mainViewport.SetWorldRangeX(float(left), float(right));
    mainViewport.SetWorldRangeY(float(low), float(high));
    ApplyViewLimits();
    OnViewportChanged();
    redraw = true;
}

// True means that a drag, the dialog box or the typed entry dealt with this pass. The drag part
// comes first, so that an open dialog or entry field, which returns early, cannot keep a running
// drag from seeing its release.
bool PaneView::HandleNavigation() {
    Window* window = GetNativeHandle();
    if (!window) return false;
    bool handled = false;
    // The press is taken only when it starts a drag, and the modifiers are read without moving
    // the input on: taking a press (or asking for a held key) applies the window's next queued
    // event, which for a quick click is the release and for a shortcut its key, and the pane's
    // own handling would never see them.
    if (DragValue::ActiveId() == 0 && LeftPressWaiting(window, 8)) {
        const int modifiers = HeldModifierSet(window);
        if (modifiers == kPaneAltOnly) {
            if (window->LeftClicked(8)) StartPanDrag();
        } else if (modifiers == kPaneCtrlAlt || window->MiddleDown()) {
            if (window->LeftClicked(8)) StartZoomDrag();
        }
    }
    const int32_t running = DragValue::ActiveId();
    if (running == kPaneDragPan || running == kPaneDragZoom) {
        const bool left = window->LeftDown(), middle = window->MiddleDown();
        const int modifiers = HeldModifierSet(window);
        // Either modifier set keeps either drag going with the left button, so changing from Alt
        // to Ctrl+Alt does not end it. The middle button needs no key.
        const bool held = ((modifiers == kPaneAltOnly || modifiers == kPaneCtrlAlt) && left) || middle;
        // A held drag that belongs to another pane enters neither branch and is left alone.
        if (held && OwnsDrag()) {
            if (DragValue::ActiveId() == kPaneDragPan) {
                // While the middle button is down, pressing the left one turns a pan into a zoom
                // and releasing it turns the zoom back into a pan. dragMode is tested after the
                // switch, so the step of the mode just left does not run.
                if (middle && left) StartZoomDrag();
                if (dragMode == 1) PanDragStep();
            }
            if (DragValue::ActiveId() == kPaneDragZoom) {
                if (middle && !left) StartPanDrag();
                if (dragMode == 2) ZoomDragStep();
            }
            handled = true;
        } else if (!held) {
            // Whichever pane sees the release ends the drag; the release must click nothing.
            DragValue::End();
            dragMode = 0;
            if (s_PaneDropMouseButtons) s_PaneDropMouseButtons();
            handled = true;
        }
    }
    if (ReviewTools().DialogBoxShowing()) {
        ReviewTools().ProcessDialogBox(this, 0);
        return true;
    }
    if (DragValue::State().TypedEntryOpen() && DragValue::ActiveId() != 0) {
        DragValue::HandleTypedEntry(this);
        return true;
    }
    return handled;
}

bool PaneView::StartDrag() {
    Window* window = GetNativeHandle();
    if (window && DragValue::ActiveId() == 0 && window->MiddleClicked(4)) StartPanDrag();
    // False even when a pan has begun; HandleNavigation carries the drag on, finding it by its
    // active id.
    return false;
}
