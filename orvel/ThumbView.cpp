/*
 * Shows one thumbnail item as a card fitted into a control, and lets the user scrub its frames by
 * dragging from the strip at the card's top. Drawing stores the scale and centre in the item; hit
 * testing and dragging derive the card rectangle from them, so mouse input works with the layout
 * of the last draw. A press on the strip captures the mouse, moves set the frame and call the
 * frame hook, and a release or lost capture ends the drag.
 */
#include "orvel/ThumbView.h"

#include "orvel/Tool.h"

#include <algorithm>
#include <cmath>

namespace orvel {

RectI ThumbViewItem::GetRect() const {
    // Halves round upwards, for negative values too: 2.5 gives 3 and -2.5 gives -2.
    auto round = [](float v) { return int32_t(std::floor(v + 0.5f)); };
    return {round(positionX - 96 * scale), round(positionY - 72 * scale), round(positionX + 96 * scale),
            round(positionY + 72 * scale)};
}

bool ThumbViewItem::HitsScrubStrip(int32_t px, int32_t py) const {
    const RectI card = GetRect();
    return PointInRect({px, py}, card) && float(py - card.top) <= 26 * scale;
}

ThumbView::ThumbView(TagList* creation) : Control(creation) {
    minWidth = minHeight = 8;
    preferredWidth = 192;
    preferredHeight = 144;
}

bool ThumbView::SetAttrs(TagList* tags) {
    const bool done = Control::SetAttrs(tags);
    if (!tags) return done;
    // Read before the frame tag, so a list carrying both sets the frame on the new item.
    if (const uint64_t* entry = tags->Find(ThumbViewTag::Item))
        item = static_cast<ThumbViewItem*>(TagList::ItemValue(entry));
    if (const auto* hook = static_cast<const Hook*>(tags->GetPtr(ThumbViewTag::FrameHook, nullptr)))
        frameHook = *hook;
    // A frame set through tags moves the item without calling the frame hook.
    if (item && tags->Has(ThumbViewTag::Frame)) {
        item->SetFrame(tags->GetInt(ThumbViewTag::Frame, 0), false);
        item->StampTime();
        item->scrubbed = 1;
    }
    return done;
}

bool ThumbView::GetAttr(uint32_t tag, void* out) {
    if (tag == ThumbViewTag::Item) {
        *static_cast<ThumbViewItem**>(out) = item;
        return true;
    }
    return Control::GetAttr(tag, out);
}

void ThumbView::DrawSelf() {
    View::DrawSelf();
    if (!item) return;
    // The card fits the view: the smaller of the two scales.
    const float byWidth = width / 192.0f, byHeight = height / 144.0f;
    // A 384 by 144 view gives scales 2 and 1; taking 1 keeps the card within the height.
    item->scale = byHeight > byWidth ? byWidth : byHeight;
    item->positionX = x + width / 2;
    item->positionY = y + height / 2;
    item->Render(window ? window->GetHwnd() : 0, nullptr, 2);
    item->DrawCard(1.0f, false, 1);
}

bool ThumbView::LeftButtonDown(uint32_t modifiers) {
    View::LeftButtonDown(modifiers);
    if (!item || !window || item->GetLength() == 0) return true;
    int32_t mx, my;
    window->GetMousePos(mx, my);
    if (PointInRect({mx, my}, item->GetRect()) && item->HitsScrubStrip(mx, my)) {
        dragging = true;
        window->SetCapture(this);
    }
    return true;
}

bool ThumbView::MouseMove(uint32_t modifiers) {
    if (!dragging || !window) return View::MouseMove(modifiers);
    const int32_t frames = item ? item->GetLength() : 0;
    const RectI card = item ? item->GetRect() : RectI{0, 0, 0, 0};
    // An empty card would make the division below divide by zero.
    if (frames <= 0 || card.right <= card.left) return true;
    int32_t mx, my;
    window->GetMousePos(mx, my);
    // With 48 frames on a card 192 pixels wide, a pointer 96 pixels in gives frame 24; left of the
    // card the result is negative.
    const double at = std::floor(double(mx - card.left) / (card.right - card.left) * frames + 0.5);
    // The pointer may be far outside the card; the frame stays a 32-bit number.
    const int32_t frame = int32_t(std::clamp(at, -2147483648.0, 2147483647.0));
    item->SetFrame(frame, false);
    item->StampTime();
    item->scrubbed = 1;
    CallHookTags(this, ThumbViewTag::FrameHook, &frameHook, ThumbViewTag::Frame, frame, 0);
    return true;
}

void ThumbView::EndScrub() {
    // Makes the nested call from CaptureLost return at once.
    if (!dragging) return;
    dragging = false; // first: releasing the capture calls CaptureLost
    if (window) window->ReleaseCapture(this);
}

bool ThumbView::LeftButtonUp(uint32_t modifiers) {
    View::LeftButtonUp(modifiers);
    EndScrub();
    return true;
}

void ThumbView::CaptureLost() {
    EndScrub();
    View::CaptureLost();
}

} // namespace orvel
