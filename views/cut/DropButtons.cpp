/*
 * Lays out, hit-tests and paints a row of buttons along the bottom of a pane, and separately
 * writes a line of progress text. One loop does both hit-testing and painting, so a call with draw
 * off still updates the caller's flags and returns the hovered button. Nothing about the hover is
 * kept here between calls: the flags array carries it. The skin colours, pictures and font are
 * shared statics.
 */
#include "views/cut/DropButtons.h"

#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "orvel/Skin.h"
#include "views/DropStore.h"
#include "views/PaneViews.h"

#include <cstdlib>
#include <string>

namespace {

orvel::SkinColor s_DropStripColor("Desktop.BackColor", 1, 1, 1, 1);
orvel::SkinColor s_DropButtonColor("Desktop.DefaultColor", 1, 1, 1, 1);
orvel::SkinColor s_DropButtonHotColor("Desktop.HotColor", 1, 1, 1, 1);
orvel::SkinPicture s_DropTrashPicture("Desktop.Buttons.TrashImage", 0.5f, 0.5f);
orvel::SkinPicture s_DropClonePicture("Desktop.Buttons.CloneImage", 0.5f, 0.5f);
orvel::SkinPicture s_DropDropPicture("Desktop.Buttons.DropImage", 0.5f, 0.5f);
orvel::SkinFont s_DropProgressFont("DragDrop.LargeFont");

// The strip's centre line lies this far above the content's bottom edge; a button takes the
// pointer within this distance of its centre.
constexpr int32_t kStripRise = 30;
constexpr int32_t kButtonReach = 65;

// Any index other than 0 and 1 gets the drop picture, which is how buttons 3 and 4 share it with
// button 2.
orvel::SkinPicture& DropButtonPicture(int32_t button) {
    return button == 0 ? s_DropTrashPicture : button == 1 ? s_DropClonePicture : s_DropDropPicture;
}

// The picture centred at (x, y) in the tint; the sprite's own colour comes back afterwards.
void DrawTintedPicture(orvel::SkinPicture& item, int32_t x, int32_t y, const float tint[4]) {
    // Resolve comes before the picture is read. Buttons 2, 3 and 4 draw the same sprite, so a tint
    // left on it would colour the next button too.
    item.Resolve();
    Sprite* sprite = item.picture ? item.picture->sprite : nullptr;
    if (!sprite || !sprite->texture) return;
    const float saved[4] = {sprite->r, sprite->g, sprite->b, sprite->a};
    sprite->r = tint[0];
    sprite->g = tint[1];
    sprite->b = tint[2];
    sprite->a = tint[3];
    sprite->DrawAt(x, y);
    sprite->r = saved[0];
    sprite->g = saved[1];
    sprite->b = saved[2];
    sprite->a = saved[3];
}

} // namespace

// The index is not checked and must be 0 to 4. For a width of 1000, buttons 0, 1 and 2 sit at 900,
// 770 and 640, and buttons 3 and 4 at 100 and 230 whatever the width.
int32_t DropButtonX(int32_t button, int32_t width) {
    static constexpr int32_t kFromRight[3] = {100, 230, 360};
    static constexpr int32_t kFromLeft[2] = {100, 230};
    return button < 3 ? width - kFromRight[button] : kFromLeft[button - 3];
}

int32_t DrawDropButtons(PaneView* view, int32_t layout, bool flags[5], bool* belowStrip, bool draw) {
    if (!view) return -1;
    const ViewRect content = view->mainViewport.GetContentRect();
    const int32_t w = content.width, h = content.height;
    const int32_t y = h - kStripRise;
    Engine2D* engine = draw ? view->DrawEngine() : nullptr;
    if (engine) {
        float strip[4];
        s_DropStripColor.GetRGBA(strip);
        engine->SetFillColorF(strip[0], strip[1], strip[2], strip[3]);
        engine->FillRect(0.0f, float(y), float(w), float(h));
    }
    const bool hasPointer = view->GetNativeHandle() != nullptr;
    const PointI pointer = hasPointer ? view->ToPaneCoords(view->GetMousePos()) : PointI{0, 0};
    float cold[4], hot[4];
    s_DropButtonColor.GetRGBA(cold);
    s_DropButtonHotColor.GetRGBA(hot);
    const int32_t count = layout == 5 ? 5 : 3;
    int32_t result = -1;
    for (int32_t button = 0; button < count; ++button) {
        const int32_t x = DropButtonX(button, w);
        bool hovered = false;
        // With a content height of 600 the line is at 570, so a pointer at 571 counts and one at
        // 570 does not. The flag behind belowStrip is only ever set, so the caller must start it
        // at false.
        if (hasPointer && pointer.y > y) {
            if (belowStrip) *belowStrip = true;
            hovered = button != 1 && std::abs(pointer.x - x) < kButtonReach;
        }
        float tint[4] = {cold[0], cold[1], cold[2], cold[3]};
        if (hovered)
            for (int i = 0; i < 4; ++i)
                tint[i] += hot[i];
        // Tested before the hover below sets the flag, so a button first hovered in this call is
        // drawn hot without the green.
        if (flags[button]) {
            tint[0] += 80.0f / 255.0f;
            tint[1] += 280.0f / 255.0f;
            tint[2] += 80.0f / 255.0f;
            tint[3] += 1.0f;
        }
        if (hovered) {
            flags[button] = true;
            // In a narrow pane the left and right buttons overlap. At width 500 button 2 is at 140
            // and button 3 at 100, so a pointer at 120 sets both flags and returns 3.
            result = button;
        }
        if (engine) DrawTintedPicture(DropButtonPicture(button), x, y + 10, tint);
    }
    return result;
}

void DrawDropProgress(PaneView* view) {
    const int32_t dots = DropProgressDots();
    if (!view || dots == 0) return;
    Engine2D* engine = view->DrawEngine();
    DrawContext* context = engine ? engine->Context() : nullptr;
    if (!context) return;
    const ViewRect content = view->mainViewport.GetContentRect();
    const std::string text = "Scanning dropped files" + std::string(size_t(dots), '.');
    s_DropProgressFont.Resolve();
    context->SetFont(s_DropProgressFont.font);
    context->SetTextColor255(200, 220, 230, 255);
    context->TextDraw(text.c_str(), int(text.size()), float(content.width / 2),
                      float(content.height / 2 + 5));
}
