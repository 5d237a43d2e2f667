/*
 * Draws what the pointer carries, record by record, from a replaceable CarriedItemsSource.
 * MouseItemsDraw derives card scale and slot size from the pane's zoom, then places each media
 * item by arrangement or paints a clip as a vertical band with its column's version cards. It
 * writes position and scale into the items themselves before drawing them. Only the first visible
 * media item of a call is brought up to date, through the thumbnail cache or a render, and the
 * count label goes on last.
 */
#include "tools/CarriedItemsDraw.h"

#include "app/App_Plx.h"
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "media/items/ThumbCache.h"
#include "media/items/ThumbCard.h"
#include "media/items/ThumbItem.h"
#include "orvel/Skin.h"
#include "platform/SyncEvent.h"
#include "tools/brelTool.h"
#include "views/PaneViews.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

orvel::SkinColor s_CarriedBandColor("MouseItem.BackColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinFont s_CarriedCountFont("MouseItem.LargeFont");
orvel::SkinNumber s_CarriedSpacingLeft("Tool.Micon.Spacing.Left", 0.0);
orvel::SkinNumber s_CarriedSpacingRight("Tool.Micon.Spacing.Right", 0.0);

CarriedItemsSource s_NothingCarried;
CarriedItemsSource* s_Carried = &s_NothingCarried;

constexpr float kCarriedOpacity = 0.5f;

int RoundHalfUp(double value) {
    // Halves go up for negative values too: 2.5 gives 3 and -2.5 gives -2.
    return int(std::floor(value + 0.5));
}

// The first card over the content gets its picture: from the thumbnail cache when that is on and
// the item has none yet, else by a render.
void BringUpToDate(Thumb_Item* item, brelView* pane) {
    const bool cacheOn = ThePlx && ThePlx->thumbnailCacheOn;
    if (cacheOn && !item->thumbPicture) {
        switch (cachethumbload(item, pane)) {
        case kThumbCacheShown:
            return;
        case kThumbCacheLoading:
            // The cache reads the file on its own threads: the item shows as loading and the
            // main loop looks again on its next pass.
            item->renderState = 1;
            if (App_Plx::WakeEvent) App_Plx::WakeEvent->Set();
            return;
        default:
            break;
        }
    }
    // Reached with the cache off, with a picture already present, or when the cache neither showed
    // a picture nor is loading one.
    item->Render(pane, nullptr, 2);
}

void DrawCard(Thumb_Item* item, Engine2D* engine) {
    // DrawThumbItem takes no engine argument, so the global is pointed at this pane's engine for
    // the call and then restored for whoever draws next.
    Engine2D* previous = CurrentEngine;
    CurrentEngine = engine;
    DrawThumbItem(item, kCarriedOpacity, false, false);
    CurrentEngine = previous;
}

} // namespace

CarriedItemsSource& CarriedItems() {
    return *s_Carried;
}

void SetCarriedItemsSource(CarriedItemsSource* source) {
    s_Carried = source ? source : &s_NothingCarried;
}

void MouseItemsDraw(brelView* view, int32_t arrangement, float cellWidth, bool small) {
    auto* pane = dynamic_cast<PaneView*>(view);
    Engine2D* engine = pane ? (pane->GetEngine() ? pane->GetEngine() : pane->engine) : nullptr;
    DrawContext* context = engine ? engine->Context() : nullptr;
    CarriedItemsSource& carried = CarriedItems();
    const int32_t count = carried.Count();
    // A null pane leaves context null, so this exit also guards the pane accesses below.
    if (!context || count <= 0) return;

    const PointI pointer = PanePointer(view);
    const int32_t px = pointer.x, py = pointer.y;
    float sx = 0, sy = 0;
    pane->GetWorldPerPixel(sx, sy);
    // The negated tests also reject NaN. Zero must not pass, since k and sy end up as divisors
    // below.
    if (!(sx > 0) || !(sy > 0)) return; // no canvas laid out yet
    // k is 1 at 0.01 world units per pixel; at 0.02 it is 2, and a card that is not small is drawn
    // at scale 0.5.
    const double k = double(sx) / 0.01;

    s_CarriedSpacingLeft.Resolve();
    s_CarriedSpacingRight.Resolve();
    const double spacing = s_CarriedSpacingLeft.value + s_CarriedSpacingRight.value + 204 + 32;
    int32_t cardWidth = 192, cardHeight = 144;
    // With both skin spacings 0, spacing is 236; a cellWidth of 236 at sx = sy = 0.01 then gives
    // slots of 236 by 162 pixels.
    if (cellWidth != 0) {
        cardWidth = RoundHalfUp(double(cellWidth) / k);
        cardHeight = RoundHalfUp(double(cellWidth) / (double(sy) * spacing / 1.62));
    }

    // The content rectangle in the pane's drawing coordinates.
    const ViewRect window = pane->mainViewport.GetWindowRect();
    const ViewRect content = pane->mainViewport.GetContentRect();
    const int32_t contentX = content.x - window.x, contentY = content.y - window.y;
    const int32_t contentBottom = contentY + content.height;
    auto* cutView = dynamic_cast<View_Cut*>(pane);

    bool updated = false;
    int32_t tw = 0, th = 0;
    for (int32_t i = 0; i < count; ++i) {
        CarriedItemView record;
        if (!carried.Get(i, record)) break;
        if (Thumb_Item* item = record.item) {
            int32_t x = px + record.xOffset, y = py + record.yOffset;
            // With the default slot of 192 by 144, the third record lands at px + 384 in
            // arrangement 1 and at py + 288 in arrangement 2.
            if (arrangement == 2) {
                x = px;
                y = py + th;
            } else if (arrangement == 1) {
                x = px + tw;
                y = py;
            }
            // Position and scale are set before IntersectsRect, so that the item is tested where
            // it is about to be drawn.
            item->positionX = x;
            item->positionY = y;
            item->scale = small ? 0.2f : float(1.0 / k);
            if (item->IntersectsRect(contentX, contentY, content.width, content.height)) {
                if (!updated) {
                    updated = true;
                    BringUpToDate(item, view);
                }
                DrawCard(item, engine);
            }
        } else if (record.clip) {
            s_CarriedBandColor.Resolve();
            engine->SetFillColor(int(s_CarriedBandColor.red * 255.0f), int(s_CarriedBandColor.green * 255.0f),
                                 int(s_CarriedBandColor.blue * 255.0f),
                                 int(s_CarriedBandColor.alpha * 255.0f));
            // The band runs from the top of the pane to the content's bottom; at k = 1 and px =
            // 500 it spans 390 to 610.
            engine->FillRect(float(px - RoundHalfUp(110.0 / k)), 0.0f, float(RoundHalfUp(px + 110.0 / k)),
                             float(contentBottom));
            // The column's version cards above the pointer, version 0 lowest.
            if (cutView && record.clipIndex >= 0) {
                int32_t y = py - RoundHalfUp(cardHeight * 0.5);
                // The loop has no upper bound of its own: the first null card ends the stack. With
                // 144 pixel slots the cards sit at py - 72, py - 216 and so on.
                for (int32_t version = 0;; ++version) {
                    Thumb_Item* card = cutView->GridItem(record.clipIndex, version);
                    if (!card) break;
                    card->positionX = px;
                    card->positionY = y;
                    card->scale = float(1.0 / k);
                    DrawCard(card, engine);
                    y -= cardHeight;
                }
            }
        }
        // Clips and items outside the content advance the offsets too, so each record keeps its
        // slot whatever is visible.
        tw += cardWidth;
        th += cardHeight;
    }

    if (count >= 3) {
        s_CarriedCountFont.Resolve();
        if (s_CarriedCountFont.font) context->SetFont(s_CarriedCountFont.font);
        char label[32];
        const int length = std::snprintf(label, sizeof label, "Items: %d", int(count));
        // Right-aligned, a black copy under the white one.
        context->SetTextColor255(0, 0, 0, 255);
        context->TextDrawRight(label, length, float(px - 2), float(py + 7));
        context->SetTextColor255(255, 255, 255, 255);
        context->TextDrawRight(label, length, float(px - 4), float(py + 9));
    }
}
