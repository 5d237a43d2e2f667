#pragma once
// orvel::ScrollBar: a vertical (or horizontal) bar with a proportional thumb over a range of
// values. The thumb is dragged; a click beside it pages by one page less one. Every change of the
// position goes to the change hook with the list {ScrollBarTag::Position: new position}. The bar
// never takes the keyboard focus.
#include "orvel/Control.h"

namespace orvel {

namespace ScrollBarTag {
constexpr uint32_t Orientation = 0x10040000; // 1 vertical (default), anything else horizontal
constexpr uint32_t WholeSteps = 0x10040001;  // byte: positions given to the hook are rounded
constexpr uint32_t Range = 0x20040000;       // double, default 1
constexpr uint32_t Page = 0x20040001;        // double, default 1: the visible part of the range
constexpr uint32_t Position = 0x20040002;    // double, default 0: the start of the visible part
constexpr uint32_t Hook = 0x60040000;        // pointer to the change hook; construction only
} // namespace ScrollBarTag

class ScrollBar : public Control {
public:
    explicit ScrollBar(TagList* creation = nullptr);
    void Setup(TagList* creation) override; // takes the change hook
    // Range, page, position (not while dragging), orientation and whole steps; then the page is
    // kept within the range and the visible part within the range; then the View's tags.
    bool SetAttrs(TagList* tags) override;
    void DrawSelf() override;
    bool LeftButtonDown(uint32_t modifiers) override;
    bool LeftButtonUp(uint32_t modifiers) override;
    bool MouseMove(uint32_t modifiers) override;
    void CaptureLost() override; // ends a drag as the release does

    // The thumb's rectangle (drawing and hit test share it).
    void GetThumb(int32_t& left, int32_t& top, int32_t& w, int32_t& h) const;
    bool IsVertical() const { return orientation == 1; }

    float grabX = 0, grabY = 0; // where inside the thumb the drag began
    bool dragging = false;
    bool wholeSteps = false;
    int32_t orientation = 1;
    double range = 1.0;
    double page = 1.0;
    double position = 0.0;
    Hook changeHook;

private:
    void EndDrag();
};

template <class... A> ScrollBar* NewScrollBar(const A&... args) {
    return NewObject<ScrollBar>(args...);
}

} // namespace orvel
