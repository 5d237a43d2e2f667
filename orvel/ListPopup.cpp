/*
 * Runs a list whose lasting state is little more than its items and a scroll offset. A pass works
 * out how many rows fit, limits the offset, handles the slider and then hands the rows in sight to
 * the row function. The order matters, because the rows are placed with the offset that the wheel
 * or a drag has just changed. A drag lives between passes in the shared DragValue state, tied to
 * its list by dragId. The frame drawing is separate and works from the skin items held here.
 */
#include "orvel/ListPopup.h"

#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "engine/EngineTexture.h"
#include "engine/WinView.h"
#include "orvel/DragValue.h"
#include "orvel/Skin.h"
#include "platform/Window.h"

#include <algorithm>
#include <mutex>

using orvel::SkinColor;
using orvel::SkinFont;
using orvel::SkinPicture;

namespace {

SkinColor s_ClearColor("ListPopup.ClearColor", 1, 1, 1, 1);
SkinColor s_EdgeColor("ListPopup.GUIEdgeAColor", 1, 1, 1, 1);
SkinColor s_EdgeDarkColor("ListPopup.GUIEdgeADarkColor", 1, 1, 1, 1);
SkinColor s_FrameColor("ListPopup.GUIColor", 1, 1, 1, 1);
SkinColor s_SliderBackColor("ListPopup.SliderBackColor", 1, 1, 1, 1);
SkinColor s_SliderColdColor("ListPopup.SliderColdColor", 1, 1, 1, 1);
SkinColor s_SliderHotColor("ListPopup.SliderHotColor", 1, 1, 1, 1);
SkinFont s_Font("ListPopup.Font");
// Defined for the tools that draw the rows; nothing here reads them.
SkinColor s_TextColor("ListPopup.TextColor", 1, 1, 1, 1);
SkinColor s_TextHotColor("ListPopup.TextHotColor", 1, 1, 1, 1);
SkinFont s_SmallFont("ListPopup.SmallFont");

// The frame pictures in drawing order: the corners, then top, bottom, left and right.
enum Piece { LeftTop, RightTop, RightBottom, LeftBottom, Top, Bottom, Left, Right, kPieces };

// Indexed by Piece, so the order must follow the enum. The two numbers match the point DrawFrame
// passes: 1 goes with the right or bottom edge, 0 with the left or top.
SkinPicture s_Windows[kPieces] = {
    SkinPicture("ListPopup.Windows.LeftTopImage", 0, 0),
    SkinPicture("ListPopup.Windows.RightTopImage", 1, 0),
    SkinPicture("ListPopup.Windows.RightBottomImage", 1, 1),
    SkinPicture("ListPopup.Windows.LeftBottomImage", 0, 1),
    SkinPicture("ListPopup.Windows.TopImage", 0, 0),
    SkinPicture("ListPopup.Windows.BottomImage", 0, 1),
    SkinPicture("ListPopup.Windows.LeftImage", 0, 0),
    SkinPicture("ListPopup.Windows.RightImage", 1, 0),
};
// A second frame set with the same anchors; no operation here draws it.
SkinPicture s_Menu[kPieces] = {
    SkinPicture("ListPopup.Menu.LeftTopImage", 0, 0),     SkinPicture("ListPopup.Menu.RightTopImage", 1, 0),
    SkinPicture("ListPopup.Menu.RightBottomImage", 1, 1), SkinPicture("ListPopup.Menu.LeftBottomImage", 0, 1),
    SkinPicture("ListPopup.Menu.TopImage", 0, 0),         SkinPicture("ListPopup.Menu.BottomImage", 0, 1),
    SkinPicture("ListPopup.Menu.LeftImage", 0, 0),        SkinPicture("ListPopup.Menu.RightImage", 1, 0),
};

int Byte(float c) {
    return int(c * 255.0f);
}

void Fill(Engine2D* engine, SkinColor& color, float x0, float y0, float x1, float y1) {
    color.Resolve();
    engine->SetFillColor(Byte(color.red), Byte(color.green), Byte(color.blue), Byte(color.alpha));
    engine->FillRect(x0, y0, x1, y1);
}

// Counts up and takes no id back, so two lists do not share the id by which Run recognises its own
// drag.
int32_t NextDragId() {
    static std::mutex lock;
    static int32_t next = 5000;
    std::lock_guard<std::mutex> hold(lock);
    return next++;
}

int32_t PictureWidth(const SkinPicture& item) {
    const orvel::PlxPicture* p = item.picture;
    return p && p->sprite && p->sprite->texture ? int32_t(p->sprite->texture->width) : 0;
}

int32_t PictureHeight(const SkinPicture& item) {
    const orvel::PlxPicture* p = item.picture;
    return p && p->sprite && p->sprite->texture ? int32_t(p->sprite->texture->height) : 0;
}

} // namespace

ListPopup::ListPopup() : dragId(NextDragId()) {}

void* ListPopup::GetItem(int32_t index) const {
    return index >= 0 && index < Count() ? items[size_t(index)] : nullptr;
}

// Without a free function the pointers are just dropped. The scroll offset stays; the next Run
// sets it to 0, because an empty list fits.
void ListPopup::Clear() {
    for (void* item : items)
        if (freeFunc) freeFunc(item);
    items.clear();
}

// An offset past the end lands one pixel short of the maximum. With 20 rows of 28 pixels and 10
// visible, maxScroll is 280 and the 1000 of ScrollToEnd becomes 279, so row 10 is the first one
// given, one pixel below the top. The second test catches the -1 that a maximum of 0 would give.
void ListPopup::ClampScroll() {
    if (scroll > maxScroll) scroll = maxScroll - 1;
    if (scroll < 0) scroll = 0;
}

bool ListPopup::Run(brelView* view, PointI topLeft, PointI bottomRight, bool& chosen, int32_t pass) {
    const int32_t x0 = topLeft.x, y0 = topLeft.y, x1 = bottomRight.x, y1 = bottomRight.y;
    rect = {x0, y0, x1, y1};
    if (rowHeight <= 0) return false;
    visibleRows = (y1 - y0) / rowHeight;
    if (visibleRows < 1) return false;
    const int32_t count = Count();
    maxScroll = std::max(0, rowHeight * (count - visibleRows));

    Window* window = view ? FindWindow(view->GetNativeWindow()) : nullptr;
    int32_t mx = 0, my = 0;
    if (window) {
        int32_t wx, wy, ww, wh;
        view->GetWindowRect(wx, wy, ww, wh);
        const PointI mouse = window->GetMousePos();
        mx = mouse.x - wx;
        my = mouse.y - wy;
    }

    if (count <= visibleRows) {
        scroll = 0;
    } else {
        // A wheel step moves one whole row, a positive one towards the start. The wheel is left
        // alone while the pointer is outside the rows.
        if (window && x0 < mx && mx < x1 && y0 < my && my < y1) scroll -= window->TakeWheel() * rowHeight;
        ClampScroll();
    }

    Engine2D* engine = view ? view->GetEngine() : nullptr;
    s_Font.Resolve();
    if (engine && engine->Context()) engine->Context()->SetFont(s_Font.font);

    bool result = false;
    if (count > visibleRows) {
        const float track = float(y1 - y0);
        if (pass == 1 && engine)
            Fill(engine, s_SliderBackColor, float(x0 - 10), float(y0), float(x0), float(y1));
        // The thumb covers the visible share: 10 of 20 rows on a 280 pixel track give a thumb and
        // a freeTrack of 140 each. More rows than fit means that maxScroll and freeTrack are above
        // 0, which the divisions here and in the drag rely on.
        const float thumb = float(visibleRows * rowHeight) / float(count * rowHeight) * track;
        freeTrack = track - thumb;
        scrollFraction = float(scroll) / float(maxScroll);
        const bool over = x0 - 10 < mx && mx < x0 && y0 < my && my < y1;
        if (pass == 1 && engine) {
            const int32_t top = y0 + int32_t(freeTrack * scrollFraction);
            Fill(engine, over ? s_SliderHotColor : s_SliderColdColor, float(x0 - 9), float(top),
                 float(x0 - 1), float(top + int32_t(thumb)));
        }
        if (pass == 0 && over && window && window->LeftClicked(6)) {
            orvel::DragValue::Begin(dragId, orvel::DragValue::Vertical, 0, view);
            orvel::DragValue::SetStart(float(scroll), mx, my);
        }
        // Tested by id and not by pointer position, so a drag goes on when the pointer leaves the
        // slider, and another list's drag is ignored.
        if (orvel::DragValue::ActiveId() == dragId) {
            if (window && window->LeftDown()) {
                // The drag value is scaled from track to scroll pixels: with a freeTrack of 140
                // and a maxScroll of 280, a value of 35 adds 70 to the starting offset. The thumb
                // above was placed with the old offset.
                orvel::DragValue::Track(float(mx), float(my), pass);
                scroll = int32_t(orvel::DragValue::GetStartValue() +
                                 float(orvel::DragValue::GetIntValue()) * (float(maxScroll) / freeTrack));
                result = true;
            } else {
                orvel::DragValue::End();
            }
        }
        ClampScroll();
    }

    int32_t given = 0;
    // Rows starting above the rectangle are skipped whole: at an offset of 30 with 28 pixel rows,
    // rows 0 and 1 start at -30 and -2, so row 2 comes first, 26 pixels down.
    for (int32_t j = 0; j < count && given < visibleRows; ++j) {
        const int32_t top = y0 + j * rowHeight - scroll;
        if (top < y0) continue;
        ++given;
        const RectI row = {x0, top, x1, top + rowHeight};
        const bool hot = PointInRect({mx, my}, row);
        // The items are not touched again after a true answer, so a row function may clear the
        // list then. One that answers false must not shorten it, because count was taken at the
        // start.
        if (rowFunc && rowFunc(view, j, hot, row, items[size_t(j)], pass)) {
            chosen = true;
            return true;
        }
    }
    return result;
}

void ListPopup::DrawFrame(Engine2D* engine, PointI topLeft, PointI bottomRight) {
    if (!engine) return;
    const int32_t x0 = topLeft.x, y0 = topLeft.y, x1 = bottomRight.x, y1 = bottomRight.y;
    Fill(engine, s_ClearColor, float(x0), float(y0), float(x1), float(y1));
    s_EdgeColor.Resolve();
    s_EdgeDarkColor.Resolve();
    if (DrawContext* dc = engine->Context())
        dc->Bevel(x0, y0, x1, y1, Byte(s_EdgeDarkColor.red), Byte(s_EdgeDarkColor.green),
                  Byte(s_EdgeDarkColor.blue), Byte(s_EdgeColor.red), Byte(s_EdgeColor.green),
                  Byte(s_EdgeColor.blue));

    bool all = true;
    // The flag stands last in the test so that Resolve runs for the remaining pictures even after
    // one has failed.
    for (SkinPicture& item : s_Windows)
        all = item.Resolve() && item.picture && item.picture->sprite && all;
    if (!all) return;

    int32_t iL = x0 + 1 + PictureWidth(s_Windows[LeftTop]);
    int32_t iR = x1 - 1 - PictureWidth(s_Windows[RightTop]);
    int32_t iT = y0 + 1 + PictureHeight(s_Windows[LeftTop]);
    int32_t iB = y1 - 1 - PictureHeight(s_Windows[LeftBottom]);
    // In small frames the corners shrink to meet in the middle.
    const int32_t mX = iL <= iR ? (iL + iR) / 2 : (x0 + x1) / 2;
    const int32_t mY = iT <= iB ? (iT + iB) / 2 : (y0 + y1) / 2;
    // Keeps the middle strictly between the inner edges. With 20 pixel corners, a frame from 0 to
    // 30 gives inner edges 21 and 9; the middle falls back to 15 and the corners then end at 14
    // and 16.
    if (mX <= iL) iL = mX - 1;
    if (iR <= mX) iR = mX + 1;
    if (mY <= iT) iT = mY - 1;
    if (iB <= mY) iB = mY + 1;

    s_FrameColor.Resolve();
    auto draw = [&](Piece piece, int32_t px, int32_t py, int32_t w, int32_t h) {
        Sprite* sprite = s_Windows[piece].picture->sprite;
        sprite->SetColor(Byte(s_FrameColor.red), Byte(s_FrameColor.green), Byte(s_FrameColor.blue),
                         Byte(s_FrameColor.alpha));
        sprite->DrawStretched(px, py, w, h);
    };
    draw(LeftTop, x0 + 1, y0 + 1, iL - x0 - 1, iT - y0 - 1);
    draw(RightTop, x1 - 1, y0 + 1, x1 - iR - 1, iT - y0 - 1);
    draw(RightBottom, x1 - 1, y1 - 1, x1 - iR - 1, y1 - iB - 1);
    draw(LeftBottom, x0 + 1, y1 - 1, iL - x0 - 1, y1 - iB - 1);
    // An edge picture is drawn no thicker than the corners beside it, which may have shrunk: 20
    // pixels become 13 next to 13 pixel corners.
    draw(Top, iL, y0 + 1, iR - iL, std::min(PictureHeight(s_Windows[Top]), iT - y0 - 1));
    draw(Bottom, iL, y1 - 1, iR - iL, std::min(PictureHeight(s_Windows[Bottom]), y1 - iB - 1));
    draw(Left, x0 + 1, iT, std::min(PictureWidth(s_Windows[Left]), iL - x0 - 1), iB - iT);
    draw(Right, x1 - 1, iT, std::min(PictureWidth(s_Windows[Right]), x1 - iR - 1), iB - iT);
}

// Reads one skin colour and no pictures; the bevel takes its darker triple first, as in DrawFrame.
void ListPopup::DrawPlainFrame(Engine2D* engine, PointI topLeft, PointI bottomRight) {
    if (!engine) return;
    const int32_t x0 = topLeft.x, y0 = topLeft.y, x1 = bottomRight.x, y1 = bottomRight.y;
    Fill(engine, s_ClearColor, float(x0), float(y0), float(x1), float(y1));
    if (DrawContext* dc = engine->Context()) dc->Bevel(x0, y0, x1, y1, 59, 59, 59, 80, 80, 80);
}
