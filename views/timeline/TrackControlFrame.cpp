/*
 * Lays out and paints a small titled border. SetBounds and GetSizeHints carry geometry to and from
 * the first child, while DrawSelf puts skin pictures along the top edge and the title over them.
 * Nothing is cached between draws.
 */
#include "views/timeline/TrackControlFrame.h"

#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "engine/EngineTexture.h"
#include "orvel/Skin.h"

#include <algorithm>

namespace orvel {

namespace {

SkinPicture s_FrameLeft("ListPopup.Frame.LeftImage", 0, 0);
SkinPicture s_FrameMid("ListPopup.Frame.MidImage", 0, 0);
SkinPicture s_FrameRight("ListPopup.Frame.RightImage", 0, 0);
SkinFont s_FrameTitleFont("ListPopup.SmallFont");
SkinColor s_FrameTitleColor("ListPopup.TextColor", 1, 1, 1, 1);

Sprite* FramePicture(SkinPicture& item) {
    item.Resolve();
    PlxPicture* picture = item.picture;
    // A picture counts only when its sprite has a texture, because DrawSelf reads sizes from that
    // texture without a further test.
    return picture && picture->sprite && picture->sprite->texture ? picture->sprite : nullptr;
}

} // namespace

void TrackControlFrame::SetBounds(int32_t newX, int32_t newY, int32_t w, int32_t h) {
    View::SetBounds(newX, newY, w, h);
    // A frame of 120 by 40 gives its child 110 by 24, which leaves 5 pixels at each side, 9 above
    // and 7 below.
    if (!children.empty()) children.front()->SetBounds(newX + 5, newY + 9, w - 10, h - 16);
}

void TrackControlFrame::GetSizeHints(SizeHints& hints) {
    SizeHints child;
    if (!children.empty()) children.front()->GetSizeHints(child);
    hints.minWidth = std::max(child.minWidth + 10, 100);
    // Maximum and preferred width are held at or above the minimum, which the floor of 100 may
    // have raised past the child's own values.
    hints.maxWidth = std::max(child.maxWidth + 10, hints.minWidth);
    hints.preferredWidth = std::max(child.preferredWidth + 10, hints.minWidth);
    hints.minHeight = child.minHeight + 10;
    hints.maxHeight = child.maxHeight + 10;
    hints.preferredHeight = child.preferredHeight + 10;
    hints.weight = weight;
}

void TrackControlFrame::DrawSelf() {
    if (!CurrentEngine) return;
    Sprite* left = FramePicture(s_FrameLeft);
    Sprite* mid = FramePicture(s_FrameMid);
    Sprite* right = FramePicture(s_FrameRight);
    // The side pictures keep their size; the middle one stretches between them.
    const int32_t l = left ? int32_t(left->texture->width) : 0;
    if (left) left->DrawStretched(x, y, l, int32_t(left->texture->height));
    // The middle is left out when the sides already fill the width. With sides of 8 and a width of
    // 100 it covers 84.
    if (mid && width > 2 * l) mid->DrawStretched(x + l, y, width - 2 * l, int32_t(mid->texture->height));
    if (right)
        right->DrawStretched(x + width - l, y, int32_t(right->texture->width),
                             int32_t(right->texture->height));
    DrawContext* dc = CurrentEngine->Context();
    const char* text = GetTitle();
    // Tested after the pictures are drawn, so a frame without a title still shows its border.
    if (!dc || !text) return;
    s_FrameTitleFont.Resolve();
    s_FrameTitleColor.Resolve();
    const SkinColor& c = s_FrameTitleColor;
    dc->SetColor(c.red, c.green, c.blue, c.alpha);
    dc->SetTextColor(c.red, c.green, c.blue, c.alpha);
    dc->SetFont(s_FrameTitleFont.font);
    dc->TextDrawAligned(text, -1, float(x + width / 2), float(y - 1), 0x11);
}

} // namespace orvel
