/*
 * Ties a view to the WinView pane it is bound to and keeps viewport, clear colour and drawing in
 * step with it. Attach sets the first world range, UpdateLayout refits it to each new size, and a
 * frame goes through RenderStart, Draw and RenderEnd, which drops the redraw flag. target is the
 * bound pane and may be null, in which case the drawing calls do nothing. View_Cut puts its tool
 * panels on top of this.
 */
#include "views/PaneViews.h"

#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "orvel/DragValue.h"
#include "orvel/Skin.h"
#include "views/PlayerHost.h"
#include "views/ReviewToolServices.h"

#include <cstring>

PaneView::~PaneView() {
    // A pane that goes while a navigation drag runs must not stay the drag's owner.
    if (OwnsDrag()) {
        orvel::DragValue::End();
        orvel::DragValue::State().owner = nullptr;
    }
}

void PaneView::Init(const char* viewName, Engine2D* drawEngine) {
    name = viewName ? viewName : "";
    engine = drawEngine;
}

void PaneView::Shutdown() {
    Deactivate();
    name.clear();
    if (toolWindow) {
        PaneToolWindow* tool = toolWindow;
        // Cleared before the call, so that anything PaneGone does with this pane finds no tool
        // window.
        toolWindow = nullptr;
        tool->PaneGone();
    }
}

void PaneView::AddToWinView(WinView* pane) {
    if (pane) pane->AddView(this);
}

void PaneView::Attach(WinView* pane) {
    Bind(pane);
    if (pane) {
        const ViewRect content = mainViewport.GetContentRect();
        // One world unit per pixel of the pane with the origin in the middle: a pane 800 wide gets
        // -400 to 400. An axis whose content has no size yet is left as it is.
        if (content.width != 0) mainViewport.SetWorldRangeX(-float(pane->width) / 2, float(pane->width) / 2);
        if (content.height != 0)
            mainViewport.SetWorldRangeY(-float(pane->height) / 2, float(pane->height) / 2);
    }
    ApplyClear();
    redraw = true;
    Activate();
}

void PaneView::Deactivate() {
    // Only when the pane still shows this view; another one may have been bound to it since.
    if (target && target->boundView == this) target->boundView = nullptr;
    brelView::Deactivate();
    active = false;
}

void PaneView::Reload(int32_t mode) {
    ThePlayerHost().SetMainLayout(GetNativeHandle(), mode);
}

Window* PaneView::GetNativeHandle() const {
    return target ? target->owner : nullptr;
}

void PaneView::UpdateLayout() {
    brelView::UpdateLayout();
    if (!target) return;
    mainViewport.SetWindowRect({target->x, target->y, target->width, target->height});
    int32_t x, y, width, height;
    // This override also stores the rectangle in mainViewport, so it has to run before the ranges
    // are read below.
    ComputeContentRect(x, y, width, height);
    redraw = true;
    // A collapsed pane stops here: its range is not written back and OnViewportChanged is not
    // called.
    if (target->width < 2 || target->height < 2) return;
    // Stored back as centre and scale: a larger pane shows more world at the same zoom, and a
    // range that the edge limits clamped becomes the canvas's new centre and scale.
    if (width != 0) {
        float left, right;
        mainViewport.GetWorldRangeX(left, right);
        const float units = (right - left) / float(width);
        const float middle = (left + right) * 0.5f;
        mainViewport.SetWorldRangeX(middle - float(width) * 0.5f * units,
                                    middle + float(width) * 0.5f * units);
    }
    if (height != 0) {
        float low, high;
        mainViewport.GetWorldRangeY(low, high);
        const float units = (high - low) / float(height);
        const float middle = (low + high) * 0.5f;
        mainViewport.SetWorldRangeY(middle - float(height) * 0.5f * units,
                                    middle + float(height) * 0.5f * units);
    }
    OnViewportChanged();
}

void PaneView::Resize() {
    ++resizeCount;
    // The four values are not used; the call is made because ComputeContentRect stores the
    // rectangle in mainViewport.
    int32_t x, y, width, height;
    ComputeContentRect(x, y, width, height);
}

void PaneView::ComputeContentRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height) {
    brelView::ComputeContentRect(x, y, width, height);
    // Unbound, the last layout stays.
    if (target) mainViewport.SetContentRect({x, y, width, height});
}

// The bound pane's engine comes first; the one given to Init serves when there is no pane or the
// pane has none.
Engine2D* PaneView::DrawEngine() const {
    return target && target->engine ? target->engine : engine;
}

bool PaneView::RenderStart() {
    if (!target) return false;
    // The colour has to reach the pane before its RenderStart, which does the clearing.
    ApplyClear();
    mainViewport.SetWindowRect({target->x, target->y, target->width, target->height});
    return target->RenderStart();
}

bool PaneView::RenderContinue() {
    if (!target) return false;
    target->RenderContinue();
    return target->rendering != 0;
}

void PaneView::RenderEnd() {
    if (target) target->RenderEnd();
    // This also drops a redraw asked for while the frame was drawn, so a view that changes
    // constantly has to ask on each pass, as View_Cut::Update does.
    redraw = false;
}

void PaneView::SetDrawBuffer(int32_t buffer) {
    if (target) target->SetDrawBuffer(buffer);
}

void PaneView::SetFullViewport() {
    if (!target) return;
    Engine2D* drawEngine = DrawEngine();
    if (!drawEngine || !drawEngine->Context()) return;
    const ViewRect window = mainViewport.GetWindowRect();
    drawEngine->Context()->SetViewRect(0, 0, window.width, window.height);
}

void PaneView::DrawToolOverlays() {
    if (!target) return;
    // Draws what HandleNavigation handles as input, under the same conditions; here both can run
    // in one pass.
    if (ReviewTools().DialogBoxShowing()) ReviewTools().ProcessDialogBox(this, 1);
    if (orvel::DragValue::State().TypedEntryOpen() && orvel::DragValue::ActiveId() != 0)
        orvel::DragValue::DrawTypedEntry(this);
}

// Mode 0 handles input and draws nothing; any other mode draws and takes no click. Both measure
// the text first, so equal text and position give the same hit area. The result tells whether the
// pointer is over the button, and clicked gets 1 for left, -1 for right, else 0.
bool PaneView::TextButton(const char* text, int32_t x, int32_t y, int32_t mode, const float colour[4],
                          int32_t state, int32_t* clicked) {
    if (clicked) *clicked = 0;
    Engine2D* drawEngine = DrawEngine();
    DrawContext* context = drawEngine ? drawEngine->Context() : nullptr;
    if (!text || !context) return false;
    const int length = int(std::strlen(text));
    int left = 0, top = 0, width = 0, height = 0;
    context->TextRectangle(text, length, x, y, &left, &top, &width, &height, 0);
    const PointI pointer = ToPaneCoords(GetMousePos());
    // One pixel wider than the text on either side: text starting at 10 and 40 wide is hit from 9
    // to 50.
    const bool hovered =
        pointer.x >= left - 1 && pointer.x < left + width + 1 && pointer.y >= top && pointer.y < top + height;
    if (mode == 0) {
        if (!hovered) return false;
        Window* window = GetNativeHandle();
        // Without clicked no press is taken, so it stays with the window.
        if (window && clicked) {
            if (window->LeftClicked(6))
                *clicked = 1;
            else if (window->RightClicked(6))
                *clicked = -1;
        }
        return true;
    }
    float red = colour[0], green = colour[1], blue = colour[2];
    if (hovered) {
        red += 20.0f / 255.0f;
        green += 20.0f / 255.0f;
        blue += 20.0f / 255.0f;
    }
    // State 1 brightens and -1 darkens, green more than the others, on top of the hover change:
    // hovered with state 1, red gains 40/255 and green 50/255.
    if (state == 1 || state == -1) {
        const float sign = float(state);
        red += sign * 20.0f / 255.0f;
        green += sign * 30.0f / 255.0f;
        blue += sign * 20.0f / 255.0f;
    }
    context->SetTextColor(red, green, blue, colour[3]);
    context->TextDraw(text, length, float(x), float(y));
    return hovered;
}

void PaneView::Draw() {
    if (!target) return;
    // The pane cleared itself in RenderStart when it has a clear colour; a view without one
    // fills its own background so that nothing of an earlier frame shows.
    Engine2D* drawEngine = DrawEngine();
    if (!ownClear && drawEngine) {
        drawEngine->SetFillColor(37, 37, 37, 255);
        drawEngine->FillRect(0, 0, float(target->width), float(target->height));
    }
    // The attached tool window's views lie over the pane's own drawing.
    if (toolWindow) toolWindow->PaneDraw();
}

// Stored as well as applied, so a colour chosen while unbound reaches the pane at the next Attach
// or RenderStart.
void PaneView::SetClearColor(int red, int green, int blue) {
    ownClear = true;
    clearColour[0] = red;
    clearColour[1] = green;
    clearColour[2] = blue;
    ApplyClear();
}

void PaneView::SetClearColor(const orvel::SkinColor& colour) {
    // The casts cut off the fraction: 0.5 becomes 127.
    SetClearColor(int(colour.red * 255.0f), int(colour.green * 255.0f), int(colour.blue * 255.0f));
}

void PaneView::ClearColorOff() {
    ownClear = false;
    ApplyClear();
}

void PaneView::ApplyClear() {
    if (!target) return;
    if (ownClear) {
        target->SetClearColour(clearColour[0], clearColour[1], clearColour[2]);
    } else {
        // The pane keeps its own flag, so turning the colour off has to be written there too; Draw
        // then fills the background.
        target->clearColourSet = 0;
    }
}

// ---- View_Cut ----

namespace {
// The panels drawn over the cut view, in the order they take its input.
constexpr ReviewToolServices::Tool kCutPanels[] = {
    ReviewToolServices::Tool::Farm, ReviewToolServices::Tool::Render, ReviewToolServices::Tool::Proxy};
} // namespace

void View_Cut::Update(float seconds) {
    ReviewTools().RefreshFarmTool();
    // The farm panel's lists arrive from the farm client thread, the render panel steps its render
    // while it draws and the proxy panel shows a render's progress: each redraws on every pass
    // while open.
    for (ReviewToolServices::Tool panel : kCutPanels)
        if (ReviewTools().ToolActive(panel)) redraw = true;
}

bool View_Cut::HandleInput() {
    // The first open panel in the order gets the input alone, and its answer is final: with Farm
    // and Render open, Render is not asked even if Farm returns false.
    for (ReviewToolServices::Tool panel : kCutPanels)
        if (ReviewTools().ToolActive(panel)) return ReviewTools().ProcessTool(panel, this, 0);
    return false;
}

void View_Cut::Draw() {
    PaneView::Draw();
    if (!target) return;
    // Unlike input, drawing goes to each open panel, after PaneView::Draw so that the panels lie
    // over the background and the tool window's views.
    for (ReviewToolServices::Tool panel : kCutPanels)
        if (ReviewTools().ToolActive(panel)) ReviewTools().ProcessTool(panel, this, 1);
}
