#include "views/PaneViews.h"

#include "engine/Engine2D.h"

void PaneView::Init(const char* viewName, Engine2D* drawEngine) {
    name = viewName ? viewName : "";
    engine = drawEngine;
}

void PaneView::Attach(WinView* pane) {
    Bind(pane);
    ApplyClear();
    redraw = true;
    Activate();
}

void PaneView::Deactivate() {
    brelView::Deactivate();
    active = false;
}

Window* PaneView::GetNativeHandle() const {
    return target ? target->owner : nullptr;
}

bool PaneView::RenderStart() {
    return target && target->RenderStart();
}

void PaneView::RenderEnd() {
    if (target) target->RenderEnd();
    redraw = false;
}

void PaneView::Draw() {
    if (!target) return;
    // The pane cleared itself in RenderStart when it has a clear colour; a view without one
    // fills its own background so that nothing of an earlier frame shows.
    Engine2D* drawEngine = target->engine ? target->engine : engine;
    if (!ownClear && drawEngine) {
        drawEngine->SetFillColor(37, 37, 37, 255);
        drawEngine->FillRect(0, 0, float(target->width), float(target->height));
    }
    // The attached tool window's views lie over the pane's own drawing.
    if (toolWindow) toolWindow->PaneDraw();
}

void PaneView::UpdateLayout() {
    brelView::UpdateLayout();
}

void PaneView::SetClearColor(int red, int green, int blue) {
    ownClear = true;
    clearColour[0] = red;
    clearColour[1] = green;
    clearColour[2] = blue;
    ApplyClear();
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
        target->clearColourSet = 0;
    }
}
