/*
 * Shared groundwork for tools drawn over a pane: the pane's bounds, the help pages, the pointer
 * and a text button. The button measures its label and tests the pointer in both passes, and only
 * then does the mode decide between taking a click and drawing. The pane lookups go through a cast
 * to PaneView, so other panes get empty or zero results.
 */
#include "tools/brelTool.h"

#include "app/App_Plx.h"
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "orvel/MouseInfo.h"
#include "platform/Window.h"
#include "views/KeyHelp.h"
#include "views/PaneViews.h"

#include <cstring>

void brelTool::CopyContentRect(brelView* pane) {
    // Cleared before the cast so that a failed one cannot leave the previous pane's bounds behind.
    contentLeft = contentTop = contentRight = contentBottom = 0;
    auto* view = dynamic_cast<PaneView*>(pane);
    if (!view) return;
    const ViewRect content = view->mainViewport.GetContentRect();
    contentLeft = content.x;
    contentTop = content.y;
    // With x 10 and width 800, right becomes 810, one past the last column.
    contentRight = content.x + content.width;
    contentBottom = content.y + content.height;
}

void BeginToolDraw(int32_t keyHelpContext) {
    if (keyHelpContext >= 0 && ThePlx) SetHelpContext(ThePlx->keyHelp, keyHelpContext);
}

void BeginToolProcess(brelView* pane, int32_t manualPage) {
    MouseInfo::Begin(pane);
    if (manualPage >= 0) MouseInfo::helpContext = manualPage;
}

PointI PanePointer(brelView* pane) {
    auto* view = dynamic_cast<PaneView*>(pane);
    Window* window = view ? view->GetNativeHandle() : nullptr;
    if (!window) return {0, 0};
    return view->ToPaneCoords(window->GetMousePos());
}

bool LabelButton(brelView* pane, const FontKey* font, const char* label, int32_t x, int32_t y, int32_t mode,
                 const LabelColours& colours) {
    auto* view = dynamic_cast<PaneView*>(pane);
    Engine2D* engine = view ? view->GetEngine() : nullptr;
    if (view && !engine) engine = view->engine;
    DrawContext* context = engine ? engine->Context() : nullptr;
    // Leaving here in mode 0 does not consume the click.
    if (!label || !context) return false;
    const int length = int(std::strlen(label));
    // Must precede the measuring, which depends on the current font.
    if (font) context->SetFont(font);
    int left = 0, top = 0, width = 0, height = 0;
    context->TextRectangle(label, length, x, y, &left, &top, &width, &height, 0);
    const bool hit = PointInRect(PanePointer(pane), RectI{left, top, left + width, top + height});
    if (mode == 0) {
        Window* window = view->GetNativeHandle();
        // Asked before the hit is looked at; folding it into the return after hit would leave
        // missed clicks pending.
        const bool clicked = window && window->LeftClicked(6);
        return hit && clicked;
    }
    const float* colour = hit ? colours.hot : colours.text;
    context->SetTextColor(colour[0], colour[1], colour[2], colour[3]);
    context->TextDraw(label, length, float(x), float(y));
    return hit;
}
