/*
 * Draws a whole sequence squeezed into one narrow strip, with its cuts, current clip, play head
 * and loop region, and lets the mouse scrub through it and set the loop. The cuts are kept in a
 * sprite that is painted again only when cutsDirty is set or when the length or image width
 * changes; the current clip and the marks are drawn over it each time. DrawSelf stores the length
 * in shownLength, and the pointer methods and loop hooks rely on that value, so they follow what
 * was last drawn.
 */
#include "views/timeline/TrackDopeView.h"

#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "engine/EngineTexture.h"
#include "graph/RenderNode.h"
#include "graph/Tracks.h"
#include "orvel/Menus/ContextMenu.h"
#include "orvel/Menus/Menu.h"
#include "orvel/Modifiers.h"
#include "orvel/Skin.h"
#include "orvel/Tool.h"
#include "views/PaneViews.h"
#include "views/PlayerHost.h"
#include "views/timeline/PlayerControls.h"
#include "views/timeline/TrackView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orvel {

namespace {

SkinColor s_DopeClear("View.Track.Dope.ClearColor", 1, 1, 1, 1);
SkinColor s_DopeCut("View.Track.Dope.CutColor", 1, 1, 1, 1);
SkinColor s_DopeCutAlt("View.Track.Dope.CutAltColor", 1, 1, 1, 1);
SkinColor s_DopeCutActive("View.Track.Dope.CutActiveColor", 1, 1, 1, 1);
SkinColor s_DopeText("View.Track.Dope.TextColor", 1, 1, 1, 1);
SkinColor s_DopeLoopEdge("View.Track.Dope.LoopRegionTransparentColor", 1, 1, 1, 1);
SkinColor s_DopeLoopTop("View.Track.Dope.LoopRegionColor", 1, 1, 1, 1);
SkinFont s_DopeFont("View.Track.Dope.SmallFont");
SkinPicture s_DopeSegment("View.Track.DopeIImage", 0, 0);

constexpr int32_t kDopeMargin = 64; // the room of each number beside the bar

// The segment picture's sprite, or null when the skin has no such picture.
Sprite* SegmentPicture() {
    s_DopeSegment.Resolve();
    PlxPicture* picture = s_DopeSegment.picture;
    Sprite* sprite = picture ? picture->sprite : nullptr;
    // Requires a texture of non-zero width and height, so callers need to test only for null.
    return sprite && sprite->texture && sprite->texture->width && sprite->texture->height ? sprite : nullptr;
}

const SkinColor& DopeColor(SkinColor& item) {
    item.Resolve();
    return item;
}

// The clip's in and out point rounded to frames.
void ClipSpan(_ClipM* clip, int32_t& a, int32_t& b) {
    RenderNode* node = reinterpret_cast<RenderNode*>(clip);
    // Rounds to the nearest frame: an in point of 99.5 becomes 100.
    a = int32_t(std::floor(double(ClipGetRaw(node, "inPoint")) + 0.5));
    b = int32_t(std::floor(double(ClipGetRaw(node, "outPoint")) + 0.5));
}

// floor(frame / length * width + 0.5): a frame's column in the cut image (length above 0).
int32_t CutColumn(int32_t frame, int32_t length, int32_t imageWidth) {
    // In an image 496 wide, frame 250 of 1000 falls on column 124. Strip and current clip both use
    // this function, so their edges meet.
    return int32_t(std::floor(double(frame) / double(length) * double(imageWidth) + 0.5));
}

// x + 64 + trunc(frame / length * scale): a mark's window column (length above 0).
int32_t MarkColumn(int32_t x, int32_t frame, int32_t length, int32_t scale) {
    // With x 0 and a scale of 496, frame 500 of 1000 gives 64 + 248, so column 312.
    return x + kDopeMargin + int32_t(std::trunc(double(frame) / double(length) * double(scale)));
}

void DrawTinted(Sprite* picture, const SkinColor& tint, int32_t px, int32_t py, int32_t w, int32_t h) {
    // The tint stays on the sprite, and one segment picture serves even, odd and current clips, so
    // it is set before every draw.
    picture->r = tint.red, picture->g = tint.green, picture->b = tint.blue, picture->a = tint.alpha;
    picture->DrawStretched(px, py, w, h);
}

TrackDopeView* Strip(void* target) {
    return static_cast<TrackDopeView*>(target);
}

} // namespace

TrackDopeView::TrackDopeView(TagList* creation) : View(creation) {
    minHeight = preferredHeight = 14;
    weight = 0.0f;
}

TrackDopeView::~TrackDopeView() {
    ReleaseCutSprite();
}

void TrackDopeView::ReleaseCutSprite() {
    // The engine may have closed (and freed its sprites) before the panel goes.
    if (cutSprite && spriteEngine && CurrentEngine == spriteEngine &&
        ListHolds(spriteEngine->Sprites(), cutSprite))
        spriteEngine->ReleaseSprite(cutSprite);
    cutSprite = nullptr;
    spriteEngine = nullptr;
}

int32_t TrackDopeView::CutImageWidth() const {
    // Adds 3 and rounds down to a multiple of 16: a bar of 500 gives 496, while one of 509 gives
    // 512. The image can thus differ a little from the bar, which is why DrawSelf scales its marks
    // by the image width when it shows one.
    const int32_t widened = BarWidth() + 3;
    return widened > 0 ? widened / 16 * 16 : 0;
}

// Paints all clips of the panel into cutSprite. Needs a sprite and a shownLength above 0, since
// CutColumn divides by it; DrawSelf makes sure of both.
void TrackDopeView::DrawCuts(int32_t imageWidth) {
    if (!cutSprite->BeginRender()) return;
    const SkinColor& clear = DopeColor(s_DopeClear);
    cutSprite->ClearTexture(clear.red, clear.green, clear.blue, clear.alpha);
    const int32_t imageHeight = height - 6;
    if (Sprite* picture = SegmentPicture()) {
        const SkinColor& even = DopeColor(s_DopeCut);
        const SkinColor& odd = DopeColor(s_DopeCutAlt);
        const size_t count = panel->clips.size();
        for (size_t i = 0; i < count; ++i) {
            int32_t a, b;
            ClipSpan(panel->clips[i], a, b);
            const int32_t xa = CutColumn(a, shownLength, imageWidth),
                          xb = CutColumn(b, shownLength, imageWidth);
            // A clip narrower than a column of the strip covers no pixel: with thousands of clips
            // most are. The last one is drawn all the same, so that the picture keeps the place and
            // size it was last drawn with.
            if (xb == xa && i + 1 < count) continue;
            // The colour follows the clip's index, so skipped clips still count in the
            // alternation. Starting at xa + 1 with width xb - xa lets a clip end where a neighbour
            // sharing its cut frame begins.
            DrawTinted(picture, i % 2 == 0 ? even : odd, xa + 1, 0, xb - xa, imageHeight);
        }
    }
    cutSprite->EndRender();
    // The window's render target is bound again; a strip drawn outside a pane has none.
    brelView* host = window ? window->GetHostPane() : nullptr;
    if (auto* pane = dynamic_cast<PaneView*>(host)) pane->RenderContinue();
}

void TrackDopeView::DrawSelf() {
    if (!CurrentEngine || !panel || width <= 0 || height <= 0) return;
    Engine2D& engine = *CurrentEngine;
    DrawContext* dc = engine.Context();
    PlayerControls& bar = panel->Controls();
    PlayerHost& host = ThePlayerHost();
    const int32_t barWidth = BarWidth(), imageWidth = CutImageWidth();
    // The scale for play head and loop marks: the bar width for the plain fill, the image width
    // once a track's strip is shown.
    int32_t scale = barWidth;
    if (host.IsMultiViewerLayout()) {
        // This layout shows one plain bar without cuts, so the sprite is given back and made anew
        // when a track is shown again.
        ReleaseCutSprite();
        shownLength = std::max(host.ActiveLayoutLength(), 0);
        const SkinColor& fill = DopeColor(s_DopeCut);
        engine.SetFillColor(int(fill.red * 255.0f), int(fill.green * 255.0f), int(fill.blue * 255.0f),
                            int(fill.alpha * 255.0f));
        engine.FillRect(float(x + kDopeMargin), float(y), float(x + width - kDopeMargin), float(y + height));
    } else if (_TrackM* track = panel->GetTrack()) {
        shownLength = std::max(TrackComputeLength(track), 0);
        scale = imageWidth;
        // Every position divides by the length: an empty sequence shows only its numbers.
        if (shownLength > 0) {
            // A strip made for another length or width has its cuts in the wrong columns, so it is
            // replaced and not stretched.
            if (cutSprite && (spriteLength != shownLength || spriteWidth != imageWidth)) ReleaseCutSprite();
            // The strip leaves 3 pixels free above and below, so its texture height, height - 6,
            // must come out above zero.
            if (!cutSprite && imageWidth > 2 && height > 6) {
                cutSprite = engine.CreateSprite(uint32_t(imageWidth), uint32_t(height - 6), 0, 8, true);
                if (cutSprite) {
                    cutSprite->SetMaterialModes(3, 0);
                    spriteEngine = &engine;
                    // A new sprite has no content yet, so it must be painted before the first
                    // DrawAt.
                    cutsDirty = true;
                    spriteLength = shownLength;
                    spriteWidth = imageWidth;
                }
            }
            if (cutSprite) {
                if (cutsDirty) {
                    cutsDirty = false;
                    DrawCuts(imageWidth);
                }
                // A white tint shows the colours just as DrawCuts painted them.
                cutSprite->r = cutSprite->g = cutSprite->b = cutSprite->a = 1.0f;
                cutSprite->DrawAt(x + kDopeMargin, y + 3);
            }
            Sprite* picture = SegmentPicture();
            // Drawn straight to the window and not into the strip, so moving to another clip costs
            // no repaint of all cuts.
            if (_ClipM* current = panel->CurrentClip(); current && picture) {
                int32_t a, b;
                ClipSpan(current, a, b);
                const int32_t xa = CutColumn(a, shownLength, imageWidth);
                const int32_t xb = CutColumn(b, shownLength, imageWidth);
                DrawTinted(picture, DopeColor(s_DopeCutActive), x + kDopeMargin + xa + 1, y + 3, xb - xa,
                           height - 6);
            }
        }
    }
    if (!dc) return;

    // The first frame and the length.
    const SkinColor& text = DopeColor(s_DopeText);
    s_DopeFont.Resolve();
    dc->SetTextColor(text.red, text.green, text.blue, text.alpha);
    if (s_DopeFont.font) dc->SetFont(s_DopeFont.font);
    const float textY = float((2 * y + height) / 2 + 2);
    char number[16];
    std::snprintf(number, sizeof number, "%d", 0);
    dc->TextDraw(number, -1, float(x + 29), textY);
    std::snprintf(number, sizeof number, "%d", shownLength);
    dc->TextDrawRight(number, -1, float(x + width - 29), textY);
    // MarkColumn divides by the length, so an empty sequence ends here with its two numbers shown.
    if (shownLength <= 0) return;

    // The play head.
    const int32_t p = MarkColumn(x, bar.GetFrame(), shownLength, scale);
    dc->SetColor255(255, 255, 255, 255);
    dc->Rect(float(p), float(y), float(p + 2), float(y + height));

    // The loop region: an unset in point is the start, an unset out point the end.
    if (bar.loopIn == 0 && bar.loopOut == 0) return;
    const int32_t s = bar.loopIn, e = bar.loopOut != 0 ? bar.loopOut : shownLength;
    const float xs = float(MarkColumn(x, s, shownLength, scale));
    const float xe = float(MarkColumn(x, e, shownLength, scale));
    const float top = float(y), bottom = float(y + height);
    const SkinColor& edge = DopeColor(s_DopeLoopEdge);
    dc->SetColor(edge.red, edge.green, edge.blue, edge.alpha);
    dc->Rect(xs, top, xe, top + 3);
    dc->Line(xs, top, xs, bottom);
    dc->Line(xe, top, xe, bottom);
    const SkinColor& line = DopeColor(s_DopeLoopTop);
    dc->SetColor(line.red, line.green, line.blue, line.alpha);
    dc->Line(xs, top, xe, top);
    dc->SetColor255(255, 255, 255, 255);
    // The corners are small triangles of three rows, 3, 2 and 1 pixels long, pointing into the
    // region from its in and out ends.
    dc->Line(xs, top, xs + 3, top);
    dc->Line(xs, top + 1, xs + 2, top + 1);
    dc->Line(xs, top + 2, xs + 1, top + 2);
    dc->Line(xe - 2, top, xe + 1, top);
    dc->Line(xe - 1, top + 1, xe + 1, top + 1);
    dc->Line(xe, top + 2, xe + 1, top + 2);
}

// ---- The pointer ----

int32_t TrackDopeView::FrameAt(int32_t mx) const {
    // The reverse of the mark columns, measured along the bar. With a bar of 500 pixels and 1000
    // frames, 250 pixels into it gives frame 500.
    if (shownLength <= 0) return 0;
    const int32_t along = mx - x - kDopeMargin, barWidth = BarWidth();
    // Without a bar every position lies on one side of it.
    if (barWidth <= 0) return along <= 0 ? 0 : shownLength - 1;
    const double n = std::floor(double(along) / double(barWidth) * double(shownLength) + 0.5);
    if (n < 0.0) return 0;
    // Limited while still a double, so that a pointer far outside cannot overflow the conversion
    // to int. The end of the bar gives the last frame, 999 of 1000, not the length.
    if (n >= double(shownLength)) return shownLength - 1;
    return int32_t(n);
}

// Asks the panel for the position, or the window when there is no panel; with neither, column 0 is
// used.
int32_t TrackDopeView::PointerFrame() const {
    int32_t px = 0, py = 0;
    if (panel)
        panel->PointerPosition(px, py);
    else if (window)
        window->GetMousePos(px, py);
    return FrameAt(px);
}

// Shift sets the loop's in point at once, also together with Ctrl or Alt. A plain press only
// begins the drag; seeking is done by MouseMove.
bool TrackDopeView::LeftButtonDown(uint32_t modifiers) {
    View::LeftButtonDown(modifiers);
    const uint32_t m = modifiers & (orvel::kModShift | orvel::kModCtrl | orvel::kModAlt);
    if (!panel) return true;
    if (m & orvel::kModShift) {
        if (shownLength > 0) panel->Controls().SetLoopIn(PointerFrame());
    } else if (m == 0) {
        dragging = true;
        // With capture, scrubbing goes on outside the strip, where FrameAt holds the frame at the
        // first or last one.
        if (window) window->SetCapture(this);
    }
    return true;
}

bool TrackDopeView::MouseMove(uint32_t modifiers) {
    View::MouseMove(modifiers);
    if (!dragging || !panel || shownLength <= 0) return true;
    const int32_t f = PointerFrame();
    // The player seeks and the panel centres on the same frame, so the detailed view follows the
    // scrub.
    ThePlayerHost().SeekFrame(f, true);
    panel->CenterOnFrame(f);
    return true;
}

bool TrackDopeView::LeftButtonUp(uint32_t modifiers) {
    View::LeftButtonUp(modifiers);
    if (dragging) {
        dragging = false;
        // Only a drag took the capture, so only the end of one gives it back.
        if (window) window->ReleaseCapture(this);
    }
    return true;
}

bool TrackDopeView::RightButtonDown(uint32_t modifiers) {
    View::RightButtonDown(modifiers);
    const uint32_t m = modifiers & (orvel::kModShift | orvel::kModCtrl | orvel::kModAlt);
    if (!panel) return true;
    if (m == orvel::kModShift) {
        if (shownLength > 0) panel->Controls().SetLoopOut(PointerFrame());
    } else if (m == 0 && window) {
        // The frame is taken now and stored in the hooks, because the pointer will have moved onto
        // the menu by the time an item is chosen.
        const int32_t frame = PointerFrame();
        ContextMenu* menu = NewContextMenu(0);
        const Hook in{this, &TrackDopeView::OnLoopIn, frame, nullptr};
        const Hook out{this, &TrackDopeView::OnLoopOut, frame, nullptr};
        const Hook remove{this, &TrackDopeView::OnRemoveLoop, frame, nullptr};
        menu->AddChild(NewMenuItem(ViewTag::Title, "Loop In", MenuTag::Hook, &in, 0));
        menu->AddChild(NewMenuItem(ViewTag::Title, "Loop Out", MenuTag::Hook, &out, 0));
        menu->AddChild(NewMenuItem(ViewTag::Title, "Remove Loop", MenuTag::Hook, &remove, 0));
        window->AddViewAtMouse(menu);
    }
    return true;
}

intptr_t TrackDopeView::OnLoopIn(void* target, Object*, uint32_t, int32_t frame, void*, TagList*) {
    TrackDopeView* strip = Strip(target);
    // The length is tested again because the sequence may have become empty while the menu was
    // open; the frame is the one stored at the press.
    if (strip->panel && strip->shownLength > 0) strip->panel->Controls().SetLoopIn(frame);
    return 0;
}

intptr_t TrackDopeView::OnLoopOut(void* target, Object*, uint32_t, int32_t frame, void*, TagList*) {
    TrackDopeView* strip = Strip(target);
    if (strip->panel && strip->shownLength > 0) strip->panel->Controls().SetLoopOut(frame);
    return 0;
}

intptr_t TrackDopeView::OnRemoveLoop(void* target, Object*, uint32_t, int32_t, void*, TagList*) {
    // Uses no frame, so it needs no length and also clears a loop on an empty sequence.
    if (TrackDopeView* strip = Strip(target); strip->panel) strip->panel->Controls().ClearLoop();
    return 0;
}

} // namespace orvel
