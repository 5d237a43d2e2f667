/*
 * Draws a thumb whose length and place stand for page and position within range, and turns presses
 * and drags back into positions for the change hook. SetAttrs fits page and position to the range;
 * GetThumb maps them to pixels for both drawing and hit test. A press on the thumb starts a drag
 * that takes the mouse capture, and MouseMove then sets the position until EndDrag, which the
 * button's release and the loss of the capture both reach.
 */
#include "orvel/ScrollBar.h"

#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "orvel/Tool.h"

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

double Rounded(double value) {
    return std::floor(value + 0.5);
}

} // namespace

ScrollBar::ScrollBar(TagList* creation) : Control(creation) {}

void ScrollBar::Setup(TagList* creation) {
    if (!creation) return;
    // The hook is copied, so the caller's Hook may be a local that ends after construction.
    if (const auto* hook = static_cast<const Hook*>(creation->GetPtr(ScrollBarTag::Hook, nullptr)))
        changeHook = *hook;
}

bool ScrollBar::SetAttrs(TagList* tags) {
    if (tags) {
        range = tags->GetDouble(ScrollBarTag::Range, range);
        page = tags->GetDouble(ScrollBarTag::Page, page);
        // A hook that sends the rounded position back during a drag would otherwise overwrite the
        // fraction kept here, and the thumb would jump under the mouse.
        if (!dragging) position = tags->GetDouble(ScrollBarTag::Position, position);
        orientation = tags->GetInt(ScrollBarTag::Orientation, orientation);
        wholeSteps = tags->GetBool(ScrollBarTag::WholeSteps, wholeSteps);
        page = std::min(page, range);
        if (position + page > range) position = range - page;
    }
    return Control::SetAttrs(tags);
}

void ScrollBar::GetThumb(int32_t& left, int32_t& top, int32_t& w, int32_t& h) const {
    left = x + 2;
    top = y + 2;
    w = width - 4;
    h = height - 4;
    if (page == range) return;
    const int32_t inner = IsVertical() ? h : w;
    // With inner 100, range 50, page 10 and position 20 the length is 20 and the start is 80 * 20
    // / 40 = 40. The minimum of 3 keeps a thumb to grab in a very long range.
    const int32_t length = std::max(3, int32_t(inner * page / range));
    const int32_t start = int32_t((inner - length) * position / (range - page));
    if (IsVertical()) {
        top += start;
        h = length;
    } else {
        left += start;
        w = length;
    }
}

void ScrollBar::DrawSelf() {
    View::DrawSelf();
    if (!CurrentEngine || !CurrentEngine->Context()) return;
    DrawContext* dc = CurrentEngine->Context();
    const float* c = IsHot() ? titleHotColor : titleColdColor;
    dc->SetColor(c[0], c[1], c[2], c[3]);
    CurrentEngine->SetFillColor(int(c[0] * 255), int(c[1] * 255), int(c[2] * 255), int(c[3] * 255));
    dc->Rect(float(x), float(y), float(x + width), float(y + height));
    int32_t left, top, w, h;
    GetThumb(left, top, w, h);
    CurrentEngine->FillRect(float(left), float(top), float(left + w), float(top + h));
}

bool ScrollBar::LeftButtonDown(uint32_t) {
    if (!window) return true;
    int32_t mx, my;
    window->GetMousePos(mx, my);
    if (mx < x || mx >= x + width || my < y || my >= y + height) return true;
    int32_t left, top, w, h;
    GetThumb(left, top, w, h);
    if (mx >= left && mx < left + w && my >= top && my < top + h) {
        grabX = float(mx - left);
        grabY = float(my - top);
        dragging = true;
        window->SetCapture(this);
        return true;
    }
    // A page click along the bar's axis.
    const int32_t along = IsVertical() ? my : mx;
    const int32_t thumbStart = IsVertical() ? top : left;
    const int32_t thumbEnd = thumbStart + (IsVertical() ? h : w);
    // A page of one or less steps nothing rather than against the click.
    const double step = std::max(0.0, page - 1);
    double moved = position;
    if (along < thumbStart)
        moved = position - step;
    else if (along >= thumbEnd)
        moved = position + step;
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    moved = std::clamp(moved, 0.0, std::max(0.0, range - page));
    if (wholeSteps) moved = Rounded(moved);
    if (moved != position) {
        position = moved;
        CallHookTags(this, ScrollBarTag::Hook, &changeHook, ScrollBarTag::Position, position, 0);
    }
    return true;
}

bool ScrollBar::MouseMove(uint32_t modifiers) {
    if (!dragging || !window) return View::MouseMove(modifiers);
    int32_t mx, my;
    window->GetMousePos(mx, my);
    // Taking off the grab offset gives where the thumb should start, so it does not jump when the
    // drag begins. With length 100 and range 50, d = 40 gives position 20.
    const double d = IsVertical() ? my - y - grabY : mx - x - grabX;
    const int32_t length = (IsVertical() ? height : width) - 4;
    double moved = length > 0 ? std::max(0.0, d * range / length) : 0.0;
    position = std::min(moved, range - page);
    CallHookTags(this, ScrollBarTag::Hook, &changeHook, ScrollBarTag::Position,
                 wholeSteps ? Rounded(position) : position, 0);
    return true;
}

void ScrollBar::EndDrag() {
    if (!dragging) return;
    // Cleared first: releasing the capture calls CaptureLost again.
    dragging = false;
    if (window) window->ReleaseCapture(this);
    // The fraction kept for a smooth drag ends here.
    if (wholeSteps) position = Rounded(position);
}

bool ScrollBar::LeftButtonUp(uint32_t) {
    EndDrag();
    return true;
}

void ScrollBar::CaptureLost() {
    EndDrag();
    View::CaptureLost();
}

} // namespace orvel
