/*
 * Shows a list of text rows, lights the row under the mouse and closes its window on a left click.
 * Input handling stores the lit state in each item and drawing reads it back, so the row layout of
 * both must stay the same. The list is only pointed to and has to outlive its use here.
 */
#include "scripting/panes/View_Popup.h"

#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "engine/WinView.h"
#include "orvel/Skin.h"
#include "platform/Window.h"
#include "scripting/panes/ScriptPaneHost.h"

namespace {
orvel::SkinFont s_Font("View.Popup.Font");
} // namespace

void View_Popup::Init(const char* viewName, Engine2D* drawEngine) {
    PaneView::Init(viewName, drawEngine);
    items = nullptr;
}

bool View_Popup::HandleInput() {
    const bool navigated = HandleNavigation();
    Window* window = target ? target->owner : nullptr;
    // When navigation took the input, the rows keep their state and no click is read.
    if (navigated || !window) return navigated || StartDrag();
    const bool clicked = window->LeftClicked(6);
    bool changed = false;
    if (items) {
        int32_t x, y, width, height;
        GetWindowRect(x, y, width, height);
        const PointI mouse = window->GetMousePos();
        // From window to pane coordinates; the four variables are then reused for the content
        // rectangle.
        const int32_t px = mouse.x - x, py = mouse.y - y;
        ComputeContentRect(x, y, width, height);
        // A row runs across the content rectangle's height in x, as the rows are laid out.
        const bool across = px >= 0 && px < height;
        for (size_t k = 0; k < items->size(); ++k) {
            PopupItem* item = (*items)[k];
            if (!item) continue;
            const int32_t top = int32_t(k) * kRowHeight;
            // The last pixel of a row is a gap, as in Draw. If kRowHeight were 20, row 2 would
            // take 40 to 58, and 59 would light nothing.
            const bool hot = across && py >= top && py < top + kRowHeight - 1;
            changed = changed || hot != item->hot;
            item->hot = hot;
        }
    }
    if (clicked) {
        // Comes after the loop, so the clicked row is already marked hot when the window is
        // closed.
        if (ScriptPaneHost* host = GetScriptPaneHost()) host->CloseWindow(window);
        return true;
    }
    return changed || StartDrag();
}

void View_Popup::Draw() {
    SetFullViewport();
    PaneView::Draw();
    // The target's engine goes before the pane's own.
    Engine2D* drawEngine = target && target->engine ? target->engine : engine;
    DrawContext* context = drawEngine ? drawEngine->Context() : nullptr;
    if (context && items) {
        int32_t x, y, width, height;
        ComputeContentRect(x, y, width, height);
        for (size_t k = 0; k < items->size(); ++k) {
            const PopupItem* item = (*items)[k];
            if (!item) continue;
            const int32_t top = int32_t(k) * kRowHeight;
            s_Font.Resolve();
            context->SetFont(s_Font.font);
            const int grey = item->hot ? 255 : 155;
            context->SetTextColor255(grey, grey, grey, 255);
            context->SetColor255(grey, grey, grey, 255);
            context->TextDraw(item->text.c_str(), int(item->text.size()), 10.0f, float(top + 13));
            context->Rect(0.0f, float(top), float(height), float(top + kRowHeight - 1));
        }
    }
    DrawToolOverlays();
}
