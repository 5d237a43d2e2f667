#pragma once
// The items the user carries with the pointer in the cut view, drawn under it in every pass:
// media item cards at half opacity, a carried clip as a band with its column's version cards, and
// a count label from three records on. The carried list itself belongs to the cut view, which
// fills and empties it; the tools read it through CarriedItemsSource.
//
// Threads: main thread, inside the window draw.
#include <cstdint>

class Thumb_Item;
class brelView;

// One carried record as drawing needs it.
struct CarriedItemView {
    Thumb_Item* item = nullptr;       // the carried media or version item; null for a clip
    int32_t xOffset = 0, yOffset = 0; // from the pointer, in the free arrangement
    void* clip = nullptr;             // a carried clip (a grid pick); null when none
    int32_t clipIndex = -1;           // the column the thing was picked from; -1 when not set
};

// The carried records, in the order they were taken up. The cut view's carried list answers it
// once it is installed; without one nothing is carried.
class CarriedItemsSource {
public:
    virtual ~CarriedItemsSource() = default;
    virtual int32_t Count() { return 0; }
    // False when the index is not below the count.
    virtual bool Get(int32_t index, CarriedItemView& out) { return false; }
};
CarriedItemsSource& CarriedItems();
// Null: nothing carried again. The caller keeps ownership.
void SetCarriedItemsSource(CarriedItemsSource* source);

// Draws the carried items of the pane: arrangement 0 at their own offsets from the pointer, 1 side
// by side to the right, 2 stacked downwards; cellWidth the world width of a grid cell (0: the
// card's own 192 x 144 pixels); small draws cards at a fifth of their size (over the layout tool's
// panel). Skin: "MouseItem.BackColor", "MouseItem.LargeFont", "Tool.Micon.Spacing.Left" and
// "Tool.Micon.Spacing.Right".
void MouseItemsDraw(brelView* pane, int32_t arrangement, float cellWidth, bool small);
