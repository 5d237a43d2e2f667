#pragma once
// ListPopup: an immediate-mode scrolling list for the tools drawn over a pane (the lists of the
// render and farm tools). It is no view: its owner keeps the record, fills the item list and calls
// Run from its tool's processing, with pass 1 when the tool draws and pass 0 when it handles
// input, each time with the rectangle the list occupies. As many fixed-height rows as fit are
// given to the owner's row function, which draws a row (pass 1) or reacts to it (pass 0); a slider
// at the list's left edge scrolls with the wheel or by dragging through the shared drag state.
//
// DrawFrame and DrawPlainFrame draw the panel frames of such tools.
//
// Main thread only; the counter of drag ids has a lock of its own.
#include "platform/HitTest.h"

#include <cstdint>
#include <vector>

class Engine2D;
class brelView;

class ListPopup {
public:
    // Draws the row (pass 1) or handles it (pass 0); true when the row was chosen.
    using RowFunc = bool (*)(brelView* view, int32_t index, bool hot, const RectI& row, void* item,
                             int32_t pass);
    using FreeFunc = void (*)(void* item);

    // Takes the next drag id of the process (5000 for the first list).
    ListPopup();
    ListPopup(const ListPopup&) = delete;
    ListPopup& operator=(const ListPopup&) = delete;

    // One pass over the list in the rectangle from topLeft to bottomRight of the view's window
    // coordinates. Sets chosen (only ever to true) when a row function answers true, and answers
    // true then, and while the slider is being dragged.
    bool Run(brelView* view, PointI topLeft, PointI bottomRight, bool& chosen, int32_t pass);
    // The item at the index, or null past the end.
    void* GetItem(int32_t index) const;
    void AddItem(void* item) { items.push_back(item); }
    // Gives every item to the item-free function (when set), in order, and empties the list.
    void Clear();
    // Scrolls past the end; the next Run clamps to the last rows.
    void ScrollToEnd() { scroll = 1000; }
    int32_t Count() const { return int32_t(items.size()); }

    // A skinned frame: background, bevel and, when the skin has all eight, the frame pictures.
    static void DrawFrame(Engine2D* engine, PointI topLeft, PointI bottomRight);
    // A grey bevelled box on the background colour.
    static void DrawPlainFrame(Engine2D* engine, PointI topLeft, PointI bottomRight);

    std::vector<void*> items;
    RowFunc rowFunc = nullptr;
    FreeFunc freeFunc = nullptr;
    int32_t maxScroll = 0;
    int32_t visibleRows = 10;
    int32_t scroll = 0;
    float freeTrack = 1.0f;
    float scrollFraction = 1.0f;
    int32_t dragId;
    int32_t rowHeight = 28;
    RectI rect = {0, 0, 0, 0};

private:
    void ClampScroll();
};
