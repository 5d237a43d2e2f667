/*
 * Keeps a frame's style, colours and insets together with nine pictures, and draws the frame by
 * style. The nine picture objects are made once and live as long as the border; SetPictures and
 * Reset only change the sprites inside them, so the other methods use the pointers without a null
 * check. Draw takes the inner line of Double from margin, but measures the images again for
 * Bitmap.
 */
#include "orvel/Border.h"

#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "engine/EngineTexture.h"
#include "orvel/Skin.h"

namespace orvel {

namespace {
void Store(int32_t out[4], int32_t l, int32_t t, int32_t r, int32_t b) {
    out[0] = l, out[1] = t, out[2] = r, out[3] = b;
}
// Any missing link, from the picture down to its texture, counts as 0, so an absent side takes no
// room.
int ImageWidth(const PlxPicture* picture) {
    return picture && picture->sprite && picture->sprite->texture
               ? static_cast<int>(picture->sprite->texture->width)
               : 0;
}
int ImageHeight(const PlxPicture* picture) {
    return picture && picture->sprite && picture->sprite->texture
               ? static_cast<int>(picture->sprite->texture->height)
               : 0;
}
} // namespace

Border::Border() {
    // The pictures must exist before Reset below, which goes through all of them. The reference
    // taken here is the one the destructor gives back.
    for (PlxPicture*& picture : pictures) {
        picture = new PlxPicture(0, 0);
        picture->IncRef();
    }
    Reset();
}

Border::~Border() {
    for (PlxPicture*& picture : pictures) {
        picture->DecRef();
        picture = nullptr;
    }
}

void Border::SetColor(float r, float g, float b, float a) {
    color[0] = r, color[1] = g, color[2] = b, color[3] = a;
    // The parts go from 0..1 to 0..255 and are cut, not rounded: 0.5 becomes 127. Only sprites
    // present now are tinted, so a colour meant for new sprites has to be set after SetPictures.
    for (PlxPicture* picture : pictures)
        if (picture->sprite)
            picture->sprite->SetColor(int(r * 255), int(g * 255), int(b * 255), int(a * 255));
}

void Border::SetBgColor(float r, float g, float b, float a) {
    bgColor[0] = r, bgColor[1] = g, bgColor[2] = b, bgColor[3] = a;
}

void Border::SetFill(int32_t l, int32_t t, int32_t r, int32_t b) {
    Store(fill, l, t, r, b);
}
void Border::SetMargin(int32_t l, int32_t t, int32_t r, int32_t b) {
    Store(margin, l, t, r, b);
}
void Border::SetPadding(int32_t l, int32_t t, int32_t r, int32_t b) {
    Store(padding, l, t, r, b);
}

void Border::SetPictures(Sprite* const sprites[SlotCount]) {
    for (int i = 0; i < SlotCount; ++i)
        pictures[i]->SetSprite(sprites[i]);
    // This replaces any margin set earlier; a different one has to be set after this call.
    SetMargin(ImageWidth(pictures[Left]), ImageHeight(pictures[Top]), ImageWidth(pictures[Right]),
              ImageHeight(pictures[Bottom]));
}

void Border::Reset() {
    style = None;
    // Runs while the old sprites are still attached, so their tint goes back to white before they
    // are let go.
    SetColor(1, 1, 1, 1);
    SetBgColor(1, 1, 1, 1);
    SetFill(0, 0, 0, 0);
    SetMargin(0, 0, 0, 0);
    SetPadding(0, 0, 0, 0);
    for (PlxPicture* picture : pictures)
        picture->SetSprite(nullptr);
}

void Border::Draw(int x, int y, int w, int h) {
    if (!CurrentEngine || !CurrentEngine->Context()) return;
    DrawContext* dc = CurrentEngine->Context();
    int x1 = x + w, y1 = y + h;
    dc->SetColor(color[0], color[1], color[2], color[3]);
    dc->SetTextColor(color[0], color[1], color[2], color[3]);
    switch (style) {
    case Single:
        dc->Rect(x, y, x1, y1);
        break;
    case Double:
        dc->Rect(x, y, x1, y1);
        // The inner line lies one unit outside the margin: with x 10, w 100 and side margins of 4,
        // it runs from 13 to 107.
        dc->Rect(x + margin[0] - 1, y + margin[1] - 1, x1 - margin[2] + 1, y1 - margin[3] + 1);
        break;
    case Bevel:
        dc->Line(x, y, x1 - 1, y);
        dc->Line(x, y, x, y1 - 1);
        // The right and bottom edges take the second colour, which gives the frame its raised or
        // sunken look. The context keeps this colour after Draw.
        dc->SetColor(bgColor[0], bgColor[1], bgColor[2], bgColor[3]);
        dc->Line(x1 - 1, y, x1 - 1, y1 - 1);
        dc->Line(x, y1 - 1, x1, y1 - 1);
        break;
    case Bitmap: {
        // The side pictures set the grid for the corners too, so corner images fit only if they
        // have the sizes of the sides next to them. With sides 6 and 8 wide in a width of 100, the
        // top strip starts at x + 6 and is 86 wide.
        int lw = ImageWidth(pictures[Left]), rw = ImageWidth(pictures[Right]);
        int th = ImageHeight(pictures[Top]), bh = ImageHeight(pictures[Bottom]);
        auto at = [&](Slot slot, int px, int py) {
            if (Sprite* s = pictures[slot]->sprite) s->DrawAt(px, py);
        };
        auto stretched = [&](Slot slot, int px, int py, int pw, int ph) {
            if (Sprite* s = pictures[slot]->sprite) s->DrawStretched(px, py, pw, ph);
        };
        at(TopLeft, x, y);
        at(TopRight, x1 - rw, y);
        at(BottomLeft, x, y1 - bh);
        at(BottomRight, x1 - rw, y1 - bh);
        stretched(Top, x + lw, y, (x1 - rw) - (x + lw), th);
        stretched(Bottom, x + lw, y1 - bh, (x1 - rw) - (x + lw), bh);
        stretched(Left, x, y + th, lw, (y1 - bh) - (y + th));
        stretched(Right, x1 - rw, y + th, rw, (y1 - bh) - (y + th));
        stretched(Middle, x + lw, y + th, (x1 - rw) - (x + lw), (y1 - bh) - (y + th));
        break;
    }
    default:
        break;
    }
}

} // namespace orvel
