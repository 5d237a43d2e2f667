#pragma once
// orvel::Border: how a view's frame looks and how much room it takes. Made and filled only by
// skin border items; views point at them and draw them, containers keep their insets free.
// Main thread.
#include "orvel/base/Object.h"

#include <cstdint>

class Sprite;

namespace orvel {

class PlxPicture;

class Border : public Object {
public:
    enum Style : int32_t { None = 0, Single = 1, Double = 2, Bevel = 3, Bitmap = 4 };
    // Picture slots, in the order SetPictures takes them.
    enum Slot { TopLeft, Top, TopRight, Left, Middle, Right, BottomLeft, Bottom, BottomRight, SlotCount };

    Border();
    ~Border() override; // releases the nine pictures

    void SetStyle(int32_t newStyle) { style = newStyle; }
    // Also tints every picture that has a sprite.
    void SetColor(float r, float g, float b, float a);
    void SetBgColor(float r, float g, float b, float a);
    void SetFill(int32_t l, int32_t t, int32_t r, int32_t b);
    void SetMargin(int32_t l, int32_t t, int32_t r, int32_t b);
    void SetPadding(int32_t l, int32_t t, int32_t r, int32_t b);
    // Gives each picture its sprite (null: empty), then takes the margins from the images: left
    // and right from the widths of the side pictures, top and bottom from the heights.
    void SetPictures(Sprite* const sprites[SlotCount]);
    // Style None, white colours, no insets, no sprites.
    void Reset();
    // Draws the frame of (x, y)-(x + w, y + h) through the current engine's draw context.
    void Draw(int x, int y, int w, int h);

    int32_t style = None;
    float color[4] = {1, 1, 1, 1};
    float bgColor[4] = {1, 1, 1, 1};
    PlxPicture* pictures[SlotCount] = {};
    int32_t fill[4] = {0, 0, 0, 0};    // left, top, right, bottom
    int32_t margin[4] = {0, 0, 0, 0};  // the frame's thickness
    int32_t padding[4] = {0, 0, 0, 0}; // room kept free inside the frame
};

} // namespace orvel
