// The track lane's drawing: the frame ruler, the marks of every clip, the current clip with its
// media and fine ticks, the play head, the loop region, the cuts and dissolves and the edit-lock
// shade; in a layout of several viewers only the ruler and one bar per viewer.
#include "engine/Engine2D.h"
#include "graph/NodeKinds.h"
#include "graph/TrackNodes.h"
#include "graph/Tracks.h"
#include "orvel/Skin.h"
#include "project/ProjectServices.h"
#include "views/PlayerHost.h"
#include "views/layout/PlayerLayout.h"
#include "views/timeline/ClipPoints.h"
#include "views/timeline/PlayerControls.h"
#include "views/timeline/TrackTrackView.h"
#include "views/timeline/TrackView.h"

#include <algorithm>
#include <cstdio>

namespace orvel {

// Has external linkage because TrackTrackView.cpp declares it extern: MeasureLabel sizes the play
// head label with the same font that draws it, so the box and the text agree.
SkinFont s_LaneFont("View.Track.Track.Font");

namespace {

// The skin entries below are resolved right before each use, mostly inside the helpers that take
// them, so new drawing code must either go through those helpers or call Resolve() before it reads
// a value.
SkinFont s_LaneSmallFont("View.Track.Stuff.SmallFont");
SkinColor s_TrackFill("View.Track.Stuff.TrackFillColor", 1, 1, 1, 1);
SkinColor s_FrameStrip("View.Track.Stuff.FrameStripColor", 1, 1, 1, 1);
SkinColor s_ActiveClipFill("View.Track.Stuff.ActiveClipFillColor", 1, 1, 1, 1);
SkinColor s_Indicator("View.Track.Stuff.IndicatorColor", 1, 1, 1, 1);
SkinColor s_MediaTint("View.Track.Stuff.TrackColor", 1, 1, 1, 1);
SkinPicture s_UsedMedia("View.Track.Ruler.BigIImage", 0, 0);
SkinPicture s_WholeMedia("View.Track.Ruler.SmallIImage", 0, 0);
SkinPicture s_WholeMediaSlip("View.Track.Ruler.SmallAImage", 0, 0);
SkinColor s_FrameTickHot("View.Track.Stuff.TrackFrameHotColor", 1, 1, 1, 1);
SkinColor s_FrameTick("View.Track.Stuff.TrackFrameColor", 1, 1, 1, 1);
SkinColor s_AnnotationHot("View.Track.Stuff.AnnotationHotColor", 1, 1, 1, 1);
SkinColor s_AnnotationCold("View.Track.Stuff.AnnotationColdColor", 1, 1, 1, 1);
SkinColor s_MarkerHot("View.Track.Stuff.MarkerHotColor", 1, 0, 0, 1);
SkinColor s_MarkerCold("View.Track.Stuff.MarkerColdColor", 1, 0, 0, 1);
SkinColor s_TimeRect("View.Track.Controls.TimeRectColor", 1, 1, 1, 1);
SkinColor s_FrameHandle("View.Track.Controls.FrameHandleColor", 1, 1, 1, 1);
SkinColor s_FrameHandleHot("View.Track.Controls.FrameHandleHotColor", 1, 1, 1, 1);
SkinColor s_LabelText("View.Track.Controls.TextColdColor", 1, 1, 1, 1);
SkinColor s_LabelTextHot("View.Track.Controls.TextHotColor", 1, 1, 1, 1);
SkinColor s_LoopFrame("View.Track.Controls.LoopRegionTransparentColor", 1, 1, 1, 1);
SkinColor s_LoopBar("View.Track.Controls.LoopRegionColor", 1, 1, 1, 1);
SkinColor s_DissolveCold("View.Track.Stuff.DissolveColdColor", 1, 1, 1, 1);
SkinColor s_DissolveHot("View.Track.Stuff.DissolveHotColor", 1, 1, 1, 1);
SkinPicture s_DissolveLeft("View.Track.Dissolve.LeftImage", 0, 0);
SkinPicture s_DissolveMid("View.Track.Dissolve.MidImage", 0, 0);
SkinPicture s_DissolveRight("View.Track.Dissolve.RightImage", 1, 0);
SkinColor s_Cut1("View.Track.Stuff.Cut1Color", 1, 1, 1, 1);
SkinColor s_Cut2("View.Track.Stuff.Cut2Color", 1, 1, 1, 1);
SkinColor s_Cut1Hot("View.Track.Stuff.Cut1AColor", 1, 1, 1, 1);
SkinColor s_Cut2Hot("View.Track.Stuff.Cut2AColor", 1, 1, 1, 1);
SkinColor s_Locked("View.Track.Track.LockedColor", 1, 1, 1, 1);
SkinColor s_ViewerBarHot("View.Track.Multi.TrackHotColor", 1, 1, 1, 1);
SkinColor s_ViewerBarCold("View.Track.Multi.TrackColdColor", 1, 1, 1, 1);

// Truncates rather than rounds, so 1.0 gives 255 and 0.5 gives 127. There is no clamp: a component
// above 1 gives more than 255.
int LaneByte(float c) {
    return int(c * 255.0f);
}

// Fills that follow use the colour (alpha scaled).
void LaneFillColor(SkinColor& colour, float alphaScale = 1.0f) {
    colour.Resolve();
    CurrentEngine->SetFillColor(LaneByte(colour.red), LaneByte(colour.green), LaneByte(colour.blue),
                                LaneByte(colour.alpha * alphaScale));
}

// The right and bottom edges are exclusive, so x1 = 10, x2 = 12 fills the columns 10 and 11, and
// neighbouring fills can share a coordinate without overlapping.
void LaneFill(SkinColor& colour, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    LaneFillColor(colour);
    CurrentEngine->FillRect(float(x1), float(y1), float(x2), float(y2));
}

// A one-pixel outline round the pixels x1 .. x2 - 1, y1 .. y2 - 1 (corners in either order).
void LaneOutline(SkinColor& colour, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    // A box without extent draws nothing. Without this test x1 == x2 == 10 would still fill column
    // 9 through the right edge's x2 - 1.
    if (x1 == x2 || y1 == y2) return;
    LaneFillColor(colour);
    Engine2D& e = *CurrentEngine;
    // The edges overlap in the corners, and a box one pixel wide, which the marks and the play
    // head use, has its left and right edges on the same column.
    e.FillRect(float(x1), float(y1), float(x2), float(y1 + 1));
    e.FillRect(float(x1), float(y2 - 1), float(x2), float(y2));
    e.FillRect(float(x1), float(y1), float(x1 + 1), float(y2));
    e.FillRect(float(x2 - 1), float(y1), float(x2), float(y2));
}

// A vertical line of the pixel column px from y1 down to y2 (exclusive).
void LaneColumn(int32_t px, int32_t y1, int32_t y2) {
    CurrentEngine->FillRect(float(px), float(y1), float(px + 1), float(y2));
}

// Gives null when the picture, its sprite or the texture is missing. LanePicture then draws
// nothing and LaneSpriteWidth gives 0, so callers pass the result on without a test.
Sprite* LaneSprite(SkinPicture& item) {
    item.Resolve();
    PlxPicture* picture = item.picture;
    return picture && picture->sprite && picture->sprite->texture ? picture->sprite : nullptr;
}

int32_t LaneSpriteWidth(Sprite* sprite) {
    return sprite && sprite->texture ? int32_t(sprite->texture->width) : 0;
}

// The skin picture stretched over (left, top, w, h), tinted. Skin pictures are shared: their
// pivot, scale and tint are put back.
void LanePicture(Sprite* sprite, int32_t left, int32_t top, int32_t w, int32_t h, SkinColor& tint) {
    // Callers hand in widths cut down to the visible part, which can come out zero or negative;
    // rejecting them here spares each caller the test.
    if (!sprite || w <= 0 || h <= 0) return;
    tint.Resolve();
    const float saved[8] = {sprite->pivotX, sprite->pivotY, sprite->scaleX, sprite->scaleY,
                            sprite->r,      sprite->g,      sprite->b,      sprite->a};
    // With the pivot at 0, left and top need no correction for the pivot the skin gave the
    // picture.
    sprite->pivotX = sprite->pivotY = 0.0f;
    sprite->r = tint.red, sprite->g = tint.green, sprite->b = tint.blue, sprite->a = tint.alpha;
    sprite->DrawStretched(left, top, w, h);
    sprite->pivotX = saved[0], sprite->pivotY = saved[1], sprite->scaleX = saved[2],
    sprite->scaleY = saved[3];
    sprite->r = saved[4], sprite->g = saved[5], sprite->b = saved[6], sprite->a = saved[7];
}

void LaneTextColor(SkinColor& colour, float alphaScale = 1.0f) {
    colour.Resolve();
    CurrentEngine->Context()->SetTextColor(colour.red, colour.green, colour.blue, colour.alpha * alphaScale);
}

// The media extent of a clip's shown version: its first timeline frame and its length.
bool LaneMediaExtent(_ClipM* clip, int32_t versionIndex, int32_t& start, int32_t& length) {
    // The extent covers the whole media, not just the used part, and can begin before the clip or
    // before frame 0. With inPoint 100, mediaIn 20 and a media range 0 to 200, start is 80 and
    // length 200, so the media spans the frames 80 to 280. A false return leaves start and length
    // unset.
    _ClipV* shown = clip ? ClipGetVersion(clip, versionIndex) : nullptr;
    if (!shown) return false;
    int32_t media[2];
    ClipGetVersionRange(media, clip, versionIndex);
    start = RoundedParam(clip, "inPoint") - RoundedParam(shown, "mediaIn");
    length = media[1] - media[0];
    return true;
}

} // namespace

// Paints from back to front: each step may cover what the earlier ones drew, so the order of the
// calls is the stacking order on screen.
void TrackTrackView::DrawSelf() {
    View::DrawSelf();
    // Every pixel conversion divides by the lane's width: a hidden or squeezed lane draws nothing.
    if (!panel || width <= 0 || height <= 0 || !CurrentEngine || !CurrentEngine->Context()) return;
    s_LaneFont.Resolve();
    CurrentEngine->Context()->SetFont(s_LaneFont.font);
    // Set before the branch below because the ruler, which both layouts draw, and the current
    // clip's fine ticks read it as a member.
    tickSpacing = TickSpacingFor(panel->FramesPerPixel());
    const bool locked = panel->IsEditLocked();
    if (ThePlayerHost().IsMultiViewerLayout()) {
        DrawViewerBars();
        return;
    }
    const int32_t length = panel->GetLength();
    DrawFrameRuler(length);
    // Must come before the loop, which compares each clip with CurrentClip() to choose the hot or
    // cold mark colours.
    panel->UpdateCurrentClip();
    for (_ClipM* clip : panel->clips)
        DrawClipMarks(clip, clip == panel->CurrentClip());
    DrawCurrentClip();
    DrawPlayhead();
    DrawLoopRegion(length);
    DrawCuts();
    // Comes last so that the shade lies over everything. It is display only; LeftButtonDown asks
    // for permission itself before it starts an edit.
    if (locked) LaneFill(s_Locked, x, y, x + width, y + height);
}

void TrackTrackView::DrawFrameRuler(int32_t length) {
    // Fills the band from y + 18 to y + height - 3, the rows that InClipBand tests, across the
    // length of the sequence.
    LaneFill(s_TrackFill, panel->FrameToX(0), y + 18, panel->FrameToX(length), y + height - 3);
    DrawContext* dc = CurrentEngine->Context();
    s_LaneSmallFont.Resolve();
    dc->SetFont(s_LaneSmallFont.font);
    // The spacing is a divisor and a loop step below, so it must not be 0.
    const int32_t spacing = std::max(1, tickSpacing);
    // A frame is 0.01 in the panel's time unit, the same factor that DragFrames uses.
    const int32_t leftFrame = int32_t(panel->XToTime(float(x)) / 0.01f);
    const int32_t rightFrame = int32_t(panel->XToTime(float(x + width)) / 0.01f);
    // Steps back to a multiple of the spacing, so labels stay on the same frames while the view
    // pans: leftFrame 437 with spacing 50 starts at 400.
    const int32_t first = leftFrame - leftFrame % spacing;
    // Stores the pixel column in px and tells whether the frame may be drawn. The frame at the
    // sequence's end counts as inside, a column exactly on a lane edge does not. Multiples below
    // 0, which occur when the view starts before the sequence, are dropped here.
    auto inside = [&](int32_t f, int32_t& px) {
        px = panel->FrameToX(f);
        return f >= 0 && f <= length && px > x && px < x + width;
    };
    for (int32_t f = first; f < rightFrame; f += spacing) {
        int32_t px;
        if (!inside(f, px)) continue;
        char text[16];
        const int n = std::snprintf(text, sizeof text, "%d", f);
        LaneTextColor(s_FrameStrip, f == 0 ? 0.25f : 1.0f);
        dc->TextDrawAligned(text, n, float(px), float(y + 9), 0x12);
    }
    // Spacing 1 would make half 0 and the loop would not advance. The larger spacings from
    // TickSpacingFor are even, so every second tick falls on a labelled frame: spacing 50 ticks at
    // 0, 25, 50.
    if (spacing > 1) {
        const int32_t half = spacing / 2;
        for (int32_t f = first; f < rightFrame; f += half) {
            int32_t px;
            if (!inside(f, px)) continue;
            LaneFillColor(s_FrameStrip, f == 0 ? 0.25f : 1.0f);
            LaneColumn(px, y + 10, y + 18);
        }
    }
    // Puts the lane font back in place of the small one, the state DrawSelf had set up before the
    // ruler.
    s_LaneFont.Resolve();
    dc->SetFont(s_LaneFont.font);
}

// Annotation and marker frames count from the start of the media, so both are shifted by start.
// DrawSelf calls this for each clip, and DrawCurrentClip calls it once more for the current one.
void TrackTrackView::DrawClipMarks(_ClipM* clip, bool current) {
    const int32_t versionIndex = panel->VersionIndex();
    int32_t start, mediaLength;
    if (!LaneMediaExtent(clip, versionIndex, start, mediaLength)) return;
    const int32_t xa = panel->FrameToX(start), xb = panel->FrameToX(start + mediaLength);
    // Media wholly beside the lane is skipped before the project and chat lookups, which would
    // otherwise run for each such clip on each draw.
    if (xb < x || xa > x + width) return;
    const int32_t bottom = y + height - 1;
    // A clip without an item, project or annotated chat only loses its annotations; its markers
    // are still drawn.
    void* item = GetClipItem(clip, versionIndex);
    PlxProject* project = item ? Projects().FindProjectOfItem(item) : nullptr;
    ProjectChat* chat =
        project ? Projects().FindAnnotatedChat(project, Projects().ItemName(item).c_str()) : nullptr;
    if (chat) {
        SkinColor& colour = current ? s_AnnotationHot : s_AnnotationCold;
        for (const auto& entry : chat->annotations) {
            if (!entry) continue;
            // An annotation with frame -1 belongs to no single frame and is shown as a box round
            // the whole media extent; the others get a line one pixel wide.
            if (entry->frame == -1) {
                LaneOutline(colour, xa, y + 19, xb - 1, bottom);
            } else {
                const int32_t px = panel->FrameToX(start + entry->frame);
                LaneOutline(colour, px, y + height - 18, px + 1, bottom);
            }
        }
    }
    // Markers come only from the version found under this index. If there is none, the annotations
    // drawn above are all the clip shows.
    _ClipV* exact = ClipFindVersion(clip, versionIndex);
    if (!exact) return;
    SkinColor& colour = current ? s_MarkerHot : s_MarkerCold;
    for (int32_t n = 0;; ++n) {
        Marker* marker = exact->GetMarker(n);
        if (!marker) break;
        // The frame is read before DecRef, because the marker may be gone once this reference is
        // given back. GetMarker's null marks the end of the list.
        const int32_t px = panel->FrameToX(start + marker->frame);
        marker->DecRef();
        LaneOutline(colour, px, y + height - 18, px + 1, bottom);
    }
}

void TrackTrackView::DrawCurrentClip() {
    _ClipM* current = panel->CurrentClip();
    const int32_t versionIndex = panel->VersionIndex();
    int32_t start, mediaLength;
    if (!LaneMediaExtent(current, versionIndex, start, mediaLength)) return;
    const int32_t in = RoundedParam(current, "inPoint"), out = RoundedParam(current, "outPoint");
    const int32_t xIn = panel->FrameToX(in), xOut = panel->FrameToX(out);
    // Drawn before the test of the media extent below, so the span from in to out is filled even
    // when the media itself lies beside the lane.
    LaneFill(s_ActiveClipFill, xIn, y + 18, xOut, y + height - 3);
    const int32_t xa = panel->FrameToX(start), xb = panel->FrameToX(start + mediaLength);
    if (xb < x || xa > x + width) return;
    // The pictures need a lane higher than 39 pixels: 50 gives 11, while 39 or less gives nothing
    // to draw and LanePicture returns.
    const int32_t pictureHeight = height - 39;
    if (xb >= xIn && xa <= xOut) {
        LaneFill(s_Indicator, xa, y + 26, xb, y + (height + 33) / 2);
        // Cuts the used-media picture to the overlap of media, clip and lane: media 40 to 400,
        // clip 100 to 300 and a lane 0 to 250 give 100 to 250. The picture is stretched over that
        // visible piece, not over the full clip.
        const int32_t left = std::max({xa, xIn, x}), right = std::min({xb, xOut, x + width});
        LanePicture(LaneSprite(s_UsedMedia), left, y + 18, right - left, pictureHeight, s_MediaTint);
    }
    // While slipping is offered the whole-media picture is the skin's slip picture, or none.
    Sprite* whole = slipHover && IsHot() ? LaneSprite(s_WholeMediaSlip) : LaneSprite(s_WholeMedia);
    // Cut to the lane but not to the in and out points, so the media that reaches beyond the clip
    // on either side shows as well.
    const int32_t left = std::max(xa, x), right = std::min(xb, x + width);
    LanePicture(whole, left, y + 18, right - left, pictureHeight, s_MediaTint);

    // Fine ticks over the frames of the media that lie on the lane.
    const int32_t step = std::max(1, tickSpacing / 10);
    const int32_t leftFrame = panel->XToFrame(x), rightFrame = panel->XToFrame(x + width);
    int32_t f = start;
    // Skips the ticks left of the lane in whole steps, which keeps them counted from the media
    // start: start 80, leftFrame 203 and step 5 give 80 + 24 * 5 = 200.
    if (leftFrame > start) f = start + (leftFrame - start) / step * step;
    const int32_t end = std::min(start + mediaLength, rightFrame + step);
    LaneFillColor(IsHot() ? s_FrameTickHot : s_FrameTick);
    for (; f < end; f += step) {
        const int32_t px = panel->FrameToX(f);
        // Ticks are confined to the clip's used span, in and out columns included, although the
        // loop runs over the media.
        if (px <= x || px >= x + width || px < xIn || px > xOut) continue;
        // Each tenth tick is longer, counted from the media start and not from frame 0: with start
        // 80 and step 5 the long ones are at 130, 180 and so on. The start itself stays short.
        const bool longTick = f > start && (f - start) % (10 * step) == 0;
        LaneColumn(px, y + 18, y + 18 + (longTick ? 26 : 22));
    }
    // The fills and pictures above have covered the marks that DrawSelf's loop drew for this clip,
    // so they are drawn again on top.
    DrawClipMarks(current, true);
}

void TrackTrackView::DrawPlayhead() {
    const int32_t frame = panel->Controls().GetFrame();
    int32_t top, textHeight, textWidth;
    MeasureLabel(frame, top, textHeight, textWidth);
    const int32_t px = panel->FrameToX(frame);
    // When the play head's column is outside the lane or on its edge, the label is dropped too,
    // even if part of it would still fit.
    if (px <= x || px >= x + width) return;
    LaneOutline(s_TimeRect, px, y + 12, px + 1, y + height);
    const bool hotLabel = labelHover && IsHot();
    const int32_t left = px - textWidth / 2;
    // MeasureLabel measures the text at y + 18 but it is drawn at y + 11, seven pixels higher.
    // Hence the bottom at top + textHeight - 7 and the top at top - 9, which adds two pixels of
    // margin. OnLabel and InRulerBand test this same box, so change them together.
    LaneFill(hotLabel ? s_FrameHandleHot : s_FrameHandle, left - 2, top - 9, left + textWidth + 2,
             top + textHeight - 7);
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%d", frame);
    LaneTextColor(hotLabel ? s_LabelTextHot : s_LabelText);
    CurrentEngine->Context()->TextDraw(text, n, float(left), float(y + 11));
}

void TrackTrackView::DrawLoopRegion(int32_t length) {
    PlayerControls& bar = panel->Controls();
    // Both values at 0 mean no loop. A loopOut of 0 beside a set loopIn means up to the sequence's
    // end: loopIn 50 with length 400 shows 50 to 400.
    if (bar.loopIn == 0 && bar.loopOut == 0) return;
    const int32_t xi = panel->FrameToX(bar.loopIn), xo = panel->FrameToX(bar.loopOut ? bar.loopOut : length);
    if (xo < x || xi > x + width) return;
    LaneOutline(s_LoopFrame, xi, y + 13, xo, y + 17);
    // LaneColumn sets no colour of its own: with xi and xo apart, these columns take s_LoopFrame
    // from the outline above, so they must stay ahead of the s_LoopBar outline.
    LaneColumn(xi, y + 14, y + height - 5);
    LaneColumn(xo, y + 14, y + height - 5);
    LaneOutline(s_LoopBar, xi, y + 14, xo, y + 16);
    CurrentEngine->SetFillColor(255, 255, 255, 255);
    // Draws a white wedge at each end, narrowing downwards over the rows as 5, 4, 3 and 2 pixels.
    // The left one keeps its left edge at xi, the right one its last column at xo + 1.
    for (int32_t row = 0; row < 4; ++row) {
        CurrentEngine->FillRect(float(xi), float(y + 13 + row), float(xi + 4 - row + 1), float(y + 14 + row));
        CurrentEngine->FillRect(float(xo - 3 + row), float(y + 13 + row), float(xo + 2), float(y + 14 + row));
    }
}

void TrackTrackView::DrawCuts() {
    DrawContext* dc = CurrentEngine->Context();
    const auto& clips = panel->clips;
    Sprite* right = LaneSprite(s_DissolveRight);
    Sprite* left = LaneSprite(s_DissolveLeft);
    Sprite* mid = LaneSprite(s_DissolveMid);
    const int32_t pictureHeight = height - 21;
    // Gives the column where a clip's front dissolve ends, or its in point if it has none. The
    // loop uses it to look ahead to the next clip.
    auto frontEdge = [&](_ClipM* clip) {
        int32_t range[4];
        TrackView::GetClipRange(clip, range);
        return range[2] >= 1 ? panel->FrameToX(range[0] + range[2]) : panel->FrameToX(range[0]);
    };
    for (size_t i = 0; i < clips.size(); ++i) {
        int32_t range[4];
        TrackView::GetClipRange(clips[i], range);
        const int32_t xi = panel->FrameToX(range[0]), xo = panel->FrameToX(range[1]);
        // g is where the front dissolve ends, l where the end dissolve begins and o where the next
        // clip's front dissolve ends. A clip with out 200 and end dissolve 10, followed by one
        // with in 200 and front dissolve 15, has its crossing lines between the frames 190 and
        // 215.
        const int32_t g = range[2] >= 1 ? panel->FrameToX(range[0] + range[2]) : xi;
        const int32_t l = range[3] >= 1 ? panel->FrameToX(range[1] - range[3]) : xo;
        const int32_t o = i + 1 < clips.size() ? frontEdge(clips[i + 1]) : xo;
        // A clip whose pieces and crossing lines all lie beside the lane draws nothing there.
        if (xi - 2 > x + width || std::max(xo + 2, o) < x) continue;
        if (i + 1 < clips.size()) {
            s_DissolveCold.Resolve();
            // Line takes the context's colour, not the engine's fill colour that LaneFillColor
            // sets.
            dc->SetColor(s_DissolveCold.red, s_DissolveCold.green, s_DissolveCold.blue, s_DissolveCold.alpha);
            dc->Line(float(l + 1), float(y + height - 4), float(o - 2), float(y + 19));
            dc->Line(float(l + 1), float(y + 19), float(o - 2), float(y + height - 4));
        }
        const bool frontHot = handleClip == int32_t(i) && handleEnd == 1;
        const bool endHot = handleClip == int32_t(i) && handleEnd == 2;
        // The edge picture ends at g and the middle picture fills the rest back to the in point:
        // xi 100, g 140 and a picture 12 wide give 128 to 140 and 100 to 128. In a dissolve
        // narrower than the edge picture the middle width is not positive and that piece is left
        // out.
        if (range[2] >= 1) {
            const int32_t w = LaneSpriteWidth(right);
            LanePicture(right, g - w, y + 18, w, pictureHeight, frontHot ? s_DissolveHot : s_DissolveCold);
            LanePicture(mid, xi, y + 18, g - w - xi, pictureHeight, s_DissolveCold);
        }
        // Mirrors the front: the edge picture starts at l and the middle picture runs on to the
        // out point. Only the edge picture turns hot, since that is where the handle is grabbed.
        if (range[3] >= 1) {
            const int32_t w = LaneSpriteWidth(left);
            LanePicture(left, l, y + 18, w, pictureHeight, endHot ? s_DissolveHot : s_DissolveCold);
            LanePicture(mid, l + w, y + 18, xo - l - w, pictureHeight, s_DissolveCold);
        }
        auto cutPair = [&](int32_t px, bool hot) {
            LaneFillColor(hot ? s_Cut1Hot : s_Cut1);
            LaneColumn(px, y + 14, y + height + 1);
            LaneFillColor(hot ? s_Cut2Hot : s_Cut2);
            LaneColumn(px + 1, y + 14, y + height + 1);
        };
        // Only the first clip draws its in point; further cuts are drawn as the out point of the
        // clip before them. The numbers match HitTest: -1 is the first in point, i the out point
        // of clip i.
        if (i == 0 && xi > x && xi < x + width) cutPair(xi, hotCut == -1);
        if (xo > x && xo < x + width) cutPair(xo, hotCut == int32_t(i));
    }
}

void TrackTrackView::DrawViewerBars() {
    PlxProject* project = Projects().ActiveProject();
    PlayerLayout_Tool* tool = project ? Projects().LayoutTool(project) : nullptr;
    PlayerLayout_Layout* layout = tool ? tool->ActiveLayout() : nullptr;
    // The ruler is drawn even without a layout or viewers, using the host's length when there is
    // no layout to ask.
    DrawFrameRuler(layout ? layout->GetLength() : ThePlayerHost().ActiveLayoutLength());
    const int32_t count = layout ? layout->ViewerCount() : 0;
    if (count <= 0) return;
    // Divides the band among the viewers and keeps one pixel between bars: height 50 with 3
    // viewers gives 29 / 3 - 1 = 8. With many viewers the height stays at 1.
    const int32_t barHeight = std::max(1, (height - 21) / count - 1);
    // Stays null while the player is not shown, and then no bar is drawn hot.
    layoutViewer* current = ThePlayerHost().PlayerShown() ? layout->GetCurrentViewer() : nullptr;
    int32_t top = y + 18;
    for (int32_t i = 0; i < count; ++i) {
        layoutViewer* viewer = layout->GetViewer(i);
        // A missing viewer leaves no gap, because top moves on only after a bar has been drawn.
        if (!viewer) continue;
        int32_t first = 0, end = 0;
        viewer->GetRange(&first, &end);
        // Subtracting the start frame puts the range on the ruler's scale: a range 100 to 250 with
        // start frame 100 shows as 0 to 150.
        const int32_t startFrame = viewer->GetStartFrame();
        LaneFill(viewer == current ? s_ViewerBarHot : s_ViewerBarCold, panel->FrameToX(first - startFrame),
                 top, panel->FrameToX(end - startFrame), top + barHeight);
        top += barHeight + 1;
    }
}

} // namespace orvel
