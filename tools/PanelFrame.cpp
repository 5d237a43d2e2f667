/*
 * Geometry and drawing shared by panels that sit in the middle of a pane. A caller first takes its
 * rectangle from CentredPanel, then passes that same rectangle to the frame, progress and label
 * functions, which place everything by fixed offsets from its edges. No state is kept here between
 * calls; only the engine's fill colour and the context's font and colours are left changed.
 */
#include "tools/PanelFrame.h"

#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "orvel/ListPopup.h"
#include "orvel/Skin.h"

#include <algorithm>
#include <cmath>
#include <cstring>

RectI CentredPanel(const RectI& content, int32_t width, int32_t height) {
    // Each half is cut to an integer on its own: a content 1001 wide from 0 and a width of 476
    // give 500 - 238 = 262, so the panel runs from 262 to 738. Content smaller than the panel
    // gives a negative offset, and the panel overhangs on both sides.
    const int32_t left = content.left + (content.right - content.left) / 2 - width / 2;
    const int32_t top = content.top + (content.bottom - content.top) / 2 - height / 2;
    return {left, top, left + width, top + height};
}

void DrawPanelFrame(Engine2D* engine, const RectI& content, const RectI& panel, const char* title,
                    const PanelFrameSkin& skin, std::initializer_list<int32_t> lineYs) {
    DrawContext* context = engine ? engine->Context() : nullptr;
    if (!context) return;
    engine->SetFillColorF(skin.back.red, skin.back.green, skin.back.blue, skin.back.alpha);
    engine->FillRect(float(content.left), float(content.top), float(content.right), float(content.bottom));
    ListPopup::DrawFrame(engine, {panel.left, panel.top}, {panel.right, panel.bottom});
    if (skin.titleFont.font) context->SetFont(skin.titleFont.font);
    context->SetTextColor(skin.title.red, skin.title.green, skin.title.blue, skin.title.alpha);
    context->TextDrawCentred(title, int(std::strlen(title)), float((panel.left + panel.right) / 2),
                             float(panel.top + 25));
    context->SetColor(skin.edge.red, skin.edge.green, skin.edge.blue, skin.edge.alpha);
    for (int32_t y : lineYs)
        context->Line(float(panel.left + 13), float(y), float(panel.right - 14), float(y));
}

void DrawPanelProgress(Engine2D* engine, const RectI& panel, int32_t top, int32_t bottom, int64_t done,
                       int64_t maximum, const orvel::SkinColor& doneColour,
                       const orvel::SkinColor& toDoColour) {
    if (!engine) return;
    const int32_t left = panel.left + 12, right = panel.right - 12;
    // For a panel 476 wide the bar has 452 pixels; 3 of 8 done gives 169.5, rounded to 170.
    const int32_t filled = maximum > 0
                               ? int32_t(std::lround(double(panel.right - panel.left - 24) / double(maximum) *
                                                     double(std::clamp<int64_t>(done, 0, maximum))))
                               : 0;
    if (filled > 0) {
        engine->SetFillColorF(doneColour.red, doneColour.green, doneColour.blue, doneColour.alpha);
        engine->FillRect(float(left), float(top), float(left + filled), float(bottom));
    }
    // Both fills meet at left + filled, so they neither overlap nor leave a gap; a full bar skips
    // this one.
    if (left + filled < right) {
        engine->SetFillColorF(toDoColour.red, toDoColour.green, toDoColour.blue, toDoColour.alpha);
        engine->FillRect(float(left + filled), float(top), float(right), float(bottom));
    }
}

bool PanelCloseLabel(DrawContext* context, const RectI& panel, PointI pointer, bool draw,
                     const orvel::SkinColor& cold, const orvel::SkinColor& hot) {
    if (!context) return false;
    int left = 0, top = 0, width = 0, height = 0;
    // Measured in the font currently set on the context, so the caller must have chosen it
    // beforehand.
    context->TextRectangle("Close", 5, panel.left + 20, panel.top + 21, &left, &top, &width, &height, 0);
    const bool over = PointInRect(pointer, RectI{left, top, left + width, top + height});
    if (draw) {
        const orvel::SkinColor& c = over ? hot : cold;
        context->SetTextColor(c.red, c.green, c.blue, c.alpha);
        context->TextDraw("Close", 5, float(panel.left + 20), float(panel.top + 21));
    }
    return over;
}
