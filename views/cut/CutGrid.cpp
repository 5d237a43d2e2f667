// The clip grid: its geometry (columns of clips, rows of versions above a 51-pixel footer), the
// iteration over the visible slots, and the pass that lays out, hit-tests and then takes input
// (mode 0) or draws (mode 1) every visible card with its mini-icons, proxy marks and notes.
#include "app/App_Plx.h"
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "engine/EngineTexture.h"
#include "graph/NodeKinds.h"
#include "graph/RenderLib.h"
#include "graph/TrackNodes.h"
#include "graph/Tracks.h"
#include "media/cache/base/FileCache.h"
#include "media/items/ThumbCache.h"
#include "media/items/ThumbCard.h"
#include "media/items/ThumbItem.h"
#include "media/movies/VideoStream.h"
#include "orvel/DragValue.h"
#include "orvel/ListPopup.h"
#include "orvel/Skin.h"
#include "platform/Log.h"
#include "platform/Window.h"
#include "project/ProjectServices.h"
#include "project/document/PlxProject.h"
#include "project/document/ProjectWatcher.h"
#include "script/core/ScriptVal.h"
#include "script/util/PathUtil.h"
#include "views/ReviewToolServices.h"
#include "views/cut/CutView.h"
#include "views/cut/MouseItems.h"
#include "views/cut/VersionValues.h"
#include "views/layout/PlayerLayout.h"
#include "views/timeline/PlayerControls.h"
#include "views/timeline/TrackView.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Runs from 0 to 59 and moves on by one in each drawing pass that has a track. It picks which
// cards may look for their proxy files in that pass. Being static, it is shared by all cut views.
int32_t CutView::ProxyCheckCounter = 0;

namespace {

// In world units. Half of it, 0.81, is the offset VisibleRowRange uses to turn a world position
// into a row.
constexpr float kGridRowHeight = 1.62f;
// In pixels, whatever the zoom. A point in the footer still belongs to a column but to no row.
constexpr int32_t kGridFooter = 51;
// Ends the search in RowAt if the row spans never pass the point.
constexpr int32_t kGridRowLimit = 1000;
// In bytes, applied to status and assign texts before their colour is looked up.
constexpr size_t kGridTextLimit = 79;

orvel::SkinColor s_GridTextColor("View.Cut.Iter.TextColor", 1, 1, 1, 1);
orvel::SkinColor s_GridMessageColor("View.Cut.Iter.MessageTextColor", 1, 1, 1, 1);
orvel::SkinColor s_GridEmptySlotColor("View.Cut.Iter.EmptySlotColor", 1, 1, 1, 1);
orvel::SkinColor s_GridSomeFillColor("View.Cut.Iter.SomeFillColor", 1, 1, 1, 1);
orvel::SkinColor s_GridNotesFillColor("View.Cut.Iter.NotesFillColor", 1, 1, 1, 1);
orvel::SkinFont s_GridFont("View.Cut.Iter.Font");
orvel::SkinColor s_GridClearColor("App.ClearColor", 1, 1, 1, 1);
orvel::SkinColor s_GridVersionsFill("View.Cut.Versions.FillColor", 1, 1, 1, 1);
using Popup = ReviewToolServices::Tool;
// The order is that of the mini-icons from top to bottom. drawIcons uses one index for the popup,
// its target flag and the icon's place, so these must stay in step.
constexpr Popup kGridPopups[4] = {Popup::Status, Popup::Assign, Popup::Custom, Popup::Info};

// Rounds to the nearest integer with halves going up, also below zero: 2.5 gives 3 and -1.5 gives
// -1.
int32_t GridNearest(float value) {
    return int32_t(std::floor(value + 0.5f));
}

// Cuts toward zero. NaN and infinity become 0, because converting them to an integer is undefined.
int32_t GridTrunc(float value) {
    return std::isfinite(value) ? int32_t(value) : 0;
}

// The 32-bit value wraps after about 49.7 days, so times must be compared by their difference and
// not by size, as the retry and proxy checks do.
uint32_t GridSteadyMs() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// A tick hook, when set, replaces the steady clock for all the grid's timing.
uint32_t GridTick() {
    return CutGrid().tickMs ? CutGrid().tickMs() : GridSteadyMs();
}

// A value of another type counts as missing, so the caller gets its fallback instead of a
// converted text.
std::string GridPrefText(const char* key, const char* fallback) {
    ScriptVal value;
    if (!ThePlx || !ThePlx->prefs.Get(key, value) || !value.IsString()) return fallback;
    return value.ToString(fallback);
}

// A text cut to at most limit bytes, on a UTF-8 character boundary.
void GridCutText(StrBuf& text, size_t limit) {
    const std::string s = text.Text();
    size_t n = s.size();
    if (n <= limit) return;
    n = limit;
    // Byte n is the first one to be dropped. While it is a UTF-8 continuation byte, the cut lies
    // inside a character and moves back. With a limit of 79 and a two-byte character at bytes 78
    // and 79, the cut moves to 78 and the character goes as a whole.
    while (n > 0 && (uint8_t(s[n]) & 0xC0) == 0x80)
        --n;
    text.AssignN(s.c_str(), n);
}

// Null when the skin has no picture, sprite or texture for the item, so callers can test one
// pointer before drawing.
Sprite* GridSprite(orvel::SkinPicture& item) {
    item.Resolve();
    const orvel::PlxPicture* picture = item.picture;
    return picture && picture->sprite && picture->sprite->texture ? picture->sprite : nullptr;
}

// Draws a skin picture centred at (x, y) with the scale and colour (null: its own); the sprite's
// settings come back afterwards. False when the skin lacks it.
bool GridDrawPicture(orvel::SkinPicture& item, int32_t x, int32_t y, float scale, const float* colour) {
    Sprite* sprite = GridSprite(item);
    if (!sprite) return false;
    // The sprite belongs to the skin picture and is used again for other cards, so position, scale
    // and colour are put back after the draw. Otherwise one card's status colour would tint later
    // icons.
    const float saved[8] = {sprite->x, sprite->y, sprite->scaleX, sprite->scaleY,
                            sprite->r, sprite->g, sprite->b,      sprite->a};
    sprite->x = float(x);
    sprite->y = float(y);
    sprite->scaleX = scale;
    sprite->scaleY = scale;
    if (colour) {
        sprite->r = colour[0];
        sprite->g = colour[1];
        sprite->b = colour[2];
        sprite->a = colour[3];
    }
    sprite->Draw();
    sprite->x = saved[0];
    sprite->y = saved[1];
    sprite->scaleX = saved[2];
    sprite->scaleY = saved[3];
    sprite->r = saved[4];
    sprite->g = saved[5];
    sprite->b = saved[6];
    sprite->a = saved[7];
    return true;
}

} // namespace

// One set of hooks for the whole process, created on the first call. Where the grid finds a hook
// empty, it uses its built-in behaviour.
CutGridHooks& CutGrid() {
    static CutGridHooks hooks;
    return hooks;
}

// The varying part makes cards that failed in the same pass come due at different times. A value
// of 9000 gives 2000 + 100 = 2100 ms. The unsigned cast keeps a negative value from producing a
// negative remainder.
uint32_t CutRetryPauseMs(int value) {
    // 2 s plus (value mod 32768) / 90000 s: at most about 2.36 s whatever RAND_MAX is.
    return 2000u + uint32_t((uint64_t(uint32_t(value) % 32768u) * 1000u) / 90000u);
}

// Picks which wrapped lines to show; offset counts lines back from the end. 30 lines with offset 5
// give 14 to 24, which is eleven lines. With no lines, last is -1 and a loop from first to last
// does nothing. The clamped offset is returned so that the caller can store it.
int32_t CutNotesWindow(int32_t count, int32_t offset, int32_t* first, int32_t* last) {
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow.
    offset = std::clamp(offset, 0, std::max(count, 0));
    *first = 0;
    *last = count - 1;
    if (count > 10) {
        *last = count - 1 - offset;
        *first = *last - 10;
        if (*first < 0) {
            *last = 10;
            *first = 0;
        }
    }
    return offset;
}

// With invert set, "Always" stops showing the icons and any other mode starts to. Hovering in
// "OnHover" mode or an open popup shows them regardless of that.
bool CutMiconsShown(const std::string& mode, bool invert, bool slotHovered, bool popupTargets) {
    const bool always = (mode == "Always") != invert;
    return always || (mode == "OnHover" && slotHovered) || popupTargets;
}

// ---- Geometry ----

float CutView::GridZoom() {
    // Measures how many world units 192 pixels cover. A span of 1.92 gives a zoom of 1, and half
    // that span gives 2. A zero span yields 1 instead of a division by zero.
    const float span = ScreenToWorldX(192) - ScreenToWorldX(0);
    return span != 0.0f ? 192.0f / span * 0.01f : 1.0f;
}

PointI CutView::MousePos() const {
    if (!GetNativeHandle()) return {0, 0};
    return ToPaneCoords(GetMousePos());
}

// Centres the card in the space right of the mini-icons, by adding the scaled icon strip to the
// column's width before halving. A column at x 100, 200 wide, with a 20-pixel strip gives 210
// instead of 200.
PointI CutView::CardCentre(int32_t clip, int32_t row) {
    const ViewRect column = ColumnRect(clip);
    int32_t top = 0, bottom = 0;
    RowSpan(row, top, bottom);
    const float strip = float(MiconW) + float(CutMiconSpacing(0)) + float(CutMiconSpacing(1));
    return {(column.x + column.x + column.width + GridTrunc(strip * GridZoom())) >> 1, (top + bottom) >> 1};
}

// Gives the visible columns as a half-open range: last is one past the final column, and
// BeginSlots takes 1 off. Both are 0 without a track, and either pointer may be null.
void CutView::VisibleClipRange(int32_t* first, int32_t* last) {
    int32_t fc = 0, lc = 0;
    _TrackM* track = trackStack.empty() ? nullptr : trackStack[0];
    if (track) {
        const float w = ColumnWidth();
        const int32_t count = TrackClipCount(track);
        const int32_t width = mainViewport.GetContentRect().width;
        fc = std::clamp(GridNearest((ScreenToWorldX(0) - 0.005f * w) / (0.01f * w)), 0, count);
        lc = std::clamp(GridNearest((ScreenToWorldX(width) + 0.005f * w) / (0.01f * w)), 0, count);
    }
    if (first) *first = fc;
    if (last) *last = lc;
}

// Rows count upward from the bottom of the grid, so the viewport's lower edge gives the first row
// and its upper edge the last. With world y -4.05 at the upper edge, (0.81 + 4.05) / 1.62 gives
// row 3. Unlike the clip range, last is included, and it can be one past the highest version, so
// the users compare a row with the column's own count.
void CutView::VisibleRowRange(int32_t* first, int32_t* last) {
    int32_t rb = 0, rt = 0;
    _TrackM* track = trackStack.empty() ? nullptr : trackStack[0];
    if (track) {
        const int32_t most = TrackMaxVersionCount(track);
        const int32_t height = mainViewport.GetContentRect().height;
        rt = std::clamp(GridNearest((0.81f - ScreenToWorldY(0)) / kGridRowHeight), 0, most);
        rb = std::clamp(GridNearest((0.81f - ScreenToWorldY(height)) / kGridRowHeight), 0, most);
    }
    if (first) *first = rb;
    if (last) *last = rt;
}

// Fills the iterator: first, last and current clip, then first, last and current row. When no
// column is visible, the six stay at -1 and the result is false, but NextSlot still works and
// yields one slot. There is one iterator per view, so two walks cannot be nested.
bool CutView::BeginSlots() {
    std::fill(std::begin(slotIterator), std::end(slotIterator), -1);
    int32_t fc = 0, lc = 0, rb = 0, rt = 0;
    VisibleClipRange(&fc, &lc);
    VisibleRowRange(&rb, &rt);
    if (fc == 0 && lc == 0) return false;
    slotIterator[0] = fc;
    slotIterator[1] = std::max(fc, lc - 1);
    slotIterator[2] = fc;
    slotIterator[3] = rb;
    slotIterator[4] = std::max(rb, rt);
    slotIterator[5] = rb;
    return true;
}

// Walks row by row from the lowest, then adds one slot for the place after the last visible
// column. Clips 2 to 3 and rows 0 to 1 give (2,0), (3,0), (2,1), (3,1), (4,0) and then false.
bool CutView::NextSlot(int32_t* clip, int32_t* row) {
    int32_t& first = slotIterator[0];
    int32_t& last = slotIterator[1];
    int32_t& current = slotIterator[2];
    int32_t& lastRow = slotIterator[4];
    int32_t& currentRow = slotIterator[5];
    // BeginSlots found nothing visible: slot (0, 0) is given once, so an empty track still shows
    // its first place. Setting current to 0 ends the walk at the next call.
    if (first == -1) {
        if (current != -1) return false;
        current = 0;
        *clip = 0;
        *row = 0;
        return true;
    }
    if (currentRow > lastRow) {
        if (current != first) return false;
        *clip = last + 1;
        *row = 0;
        // A value that cannot equal first, since last is never below first; the test above then
        // ends the walk.
        current = last + 2;
        return true;
    }
    *clip = current;
    *row = currentRow;
    if (++current > last) {
        current = first;
        ++currentRow;
    }
    return true;
}

int32_t CutView::ColumnAt(PointI point) {
    _TrackM* track = trackStack.empty() ? nullptr : trackStack[0];
    const int32_t count = track ? TrackClipCount(track) : 0;
    // The count itself is included, so the place after the last clip is a valid hit and can take a
    // drop. The right and lower edges are excluded, so that neighbouring columns do not both claim
    // a pixel.
    for (int32_t c = 0; c <= count; ++c) {
        const ViewRect r = ColumnRect(c);
        if (point.x >= r.x && point.x < r.x + r.width && point.y >= r.y && point.y < r.y + r.height) return c;
    }
    return -1;
}

int32_t CutView::RowAt(PointI point) {
    const int32_t limit = mainViewport.GetContentRect().height - kGridFooter;
    for (int32_t r = 0; r < kGridRowLimit; ++r) {
        int32_t top = 0, bottom = 0;
        RowSpan(r, top, bottom);
        // Rows rise, so a point at or below this row's bottom edge cannot lie in a higher one. A
        // point in the footer fails the test below and ends here one row later, also with -1.
        if (point.y >= bottom) return -1;
        if (point.y >= top && point.y < limit) return r;
    }
    LogPrintf(1, "WARNING: version index > 1000\n");
    return -1;
}

// ---- Notes ----

void CutView::DrawCardNotes(Thumb_Item* card) {
    // The owning project is a member of Thumb_Render, so other kinds of card have no notes. The
    // static_cast that follows relies on this check.
    if (!dynamic_cast<Thumb_Render*>(card)) return;
    PlxProject* project = static_cast<Thumb_Render*>(card)->ownerProject;
    if (!project) {
        LogPrintf(2, "ERROR: point item doesnt have project\n");
        return;
    }
    // The chat is filed under the original item's name, not the card's. ItemHasNotes searches the
    // same way, so the icon and the text agree.
    Thumb_Item* item = project->FindOriginalItem(card);
    ProjectChat* chat = item && item->Name() ? project->FindChat(item->Name()) : nullptr;
    if (!chat) return;
    ProjectWatcherPromote(ThePlx, item->Name());
    Engine2D* drawEngine = DrawEngine();
    DrawContext* context = drawEngine ? drawEngine->Context() : nullptr;
    if (!context) return;
    const RectI k = card->GetRect();
    s_GridFont.Resolve();
    context->SetFont(s_GridFont.font);
    int left = 0, top = 0, width = 0, h = 0;
    // A single space is measured just for the line height h; the other three results are not used.
    context->TextRectangle(" ", 1, 0, 0, &left, &top, &width, &h, 0);
    const int32_t pad = GridNearest(WorldToWindowDX(3.0f * 0.01f));
    std::vector<std::string> lines;
    chat->WrapLines(lines, k.right - k.left - 2 * pad);
    if (lines.empty()) return;
    const int32_t count = int32_t(lines.size());
    int32_t first = 0, last = 0;
    // The card being scrolled keeps its offset, and any other card returns to its latest lines.
    // Storing the clamped result keeps the offset from growing past the text.
    card->chatLineOffset =
        CutNotesWindow(count, card == notesScrollCard ? card->chatLineOffset : 0, &first, &last);
    s_GridNotesFillColor.Resolve();
    drawEngine->SetFillColorF(s_GridNotesFillColor.red, s_GridNotesFillColor.green, s_GridNotesFillColor.blue,
                              s_GridNotesFillColor.alpha);
    drawEngine->FillRect(float(k.left + pad), float(k.top + GridNearest(WorldToWindowDY(20.0f * 0.01f))),
                         float(k.right - pad), float(k.bottom - GridNearest(WorldToWindowDY(14.0f * 0.01f))));
    float perPixelX = 0.0f, perPixelY = 0.0f;
    GetWorldPerPixel(perPixelX, perPixelY);
    // From 1.4 upward, a zoom below roughly 0.71, the background is drawn but the text is left
    // out. Written as a negation, the test also stops on NaN.
    if (!(perPixelX / 0.01f < 1.4f)) return;
    int32_t y = k.bottom - GridNearest(WorldToWindowDY(24.0f * 0.01f));
    // Lines are laid from the bottom up, starting with the latest, so y shrinks as i goes down. An
    // empty line takes half the height.
    for (int32_t i = last; i >= first; --i) {
        const std::string& line = lines[size_t(i)];
        if (line.empty()) {
            y -= h / 2;
            continue;
        }
        // The dark copy is drawn first and two pixels further right and down, so it lies under the
        // light text as its shadow.
        context->SetColor255(0, 0, 0, 150);
        context->SetTextColor255(0, 0, 0, 150);
        context->TextDraw(line.c_str(), int(line.size()), float(k.left + 5), float(y + 8));
        context->SetColor255(250, 250, 250, 255);
        context->SetTextColor255(250, 250, 250, 255);
        context->TextDraw(line.c_str(), int(line.size()), float(k.left + 3), float(y + 6));
        y -= h;
    }
}

void CutView::RenderPendingThumbs() {
    // GridPass queues the cards it has drawn and calls this at its end. Clearing the list
    // afterwards means no card pointer is kept there until the next pass, when the card may be
    // gone.
    for (size_t i = thumbRenderIndex; i < thumbnailList.size(); ++i)
        if (Thumb_Item* card = thumbnailList[i]) card->AdoptRenderedThumb();
    thumbnailList.clear();
    thumbRenderIndex = 0;
}

orvel::SkinColor& CutVersionsFillColor() {
    return s_GridVersionsFill;
}

// A value that is not a boolean counts as missing, so a text or number under the key gives the
// fallback.
bool CutBoolPref(const char* key, bool fallback) {
    ScriptVal value;
    if (!ThePlx || !ThePlx->prefs.Get(key, value) || !value.IsBoolean()) return fallback;
    return value.ToBoolean(fallback);
}

// ---- The pass ----

bool CutView::GridPass(Thumb_Item** outCard, int32_t* outClip, int32_t* outVersion, int32_t mode) {
    // 1.
    _TrackM* track = ShownTrack();
    // Without a shown track the three out parameters are left untouched, so the caller must give
    // them values beforehand.
    if (!track) return false;
    if (outCard) *outCard = nullptr;
    // In the input pass the engine and context stay null, so the null checks further down also
    // keep that pass from drawing.
    const bool drawing = mode == 1;
    Engine2D* drawEngine = drawing ? DrawEngine() : nullptr;
    DrawContext* context = drawEngine ? drawEngine->Context() : nullptr;
    Window* window = GetNativeHandle();
    const PointI pointer = MousePos();
    const ViewRect content = mainViewport.GetContentRect();
    // 2.
    const bool showNotes = notesShown && playPath[0].IsEmpty();
    const bool anyToolOpen = ThePlx && (ThePlx->IsAnyToolOpen() || App_Plx::IsTypedEntryActive());
    // An open tool or typed entry removes the hover effects from the picture alone. The input pass
    // still finds the hovered card.
    const bool suppressed = drawing && anyToolOpen;
    // 3.
    if (rebuildSlots && ThePlx && ThePlx->GetTrackView()) BuildSlots(0);
    cardBusy = false;
    // 4.
    orvel::TrackView* panel = ThePlx ? ThePlx->GetTrackView() : nullptr;
    orvel::PlayerControls* controls = panel ? panel->controls : nullptr;
    _ClipM* playerClipNode = controls ? TrackClipAtFrame(track, controls->GetFrame(), nullptr) : nullptr;
    playerClip = playerClipNode ? TrackClipIndex(track, playerClipNode) : -1;
    // 5.
    if (!drawing) {
        // The pointer is turned into a slot only in the input pass. The drawing pass reuses the
        // stored result, so the input pass has to run first for the highlight to match the
        // pointer.
        gridHoverClip = ColumnAt(pointer);
        gridHoverVersion = RowAt(pointer);
    }
    // 6.
    if (drawing) ProxyCheckCounter = (ProxyCheckCounter + 1) % 60;
    // 7.
    gridHoverClip = std::min(gridHoverClip, int32_t(slots.size()));
    // After the cap the clip may still equal slots.size(), the place behind the last column. It
    // must not be used as an index without a check.
    if (outClip) *outClip = gridHoverClip;
    if (outVersion) *outVersion = gridHoverVersion;
    // 8.
    drawnCards.clear();
    if (drawing) loadsThisPass = 0;
    // 9.
    int32_t changes = 0;
    PlxProject* project = ThePlx ? ThePlx->activeProject : nullptr;
    DateTime seen;
    // With this year as the start value, no card is later than the seen time when there is no
    // project or no time is known, so nothing is marked as updated.
    seen.year = 9999;
    // Year 0 means that the project has not been marked as seen yet. Marking it now and reading
    // the time back keeps its existing cards from all showing as changed.
    if (project && ThePlx->GetProjectSeenTime(project, &seen) && seen.year == 0) {
        ThePlx->MarkProjectSeen(project);
        ThePlx->GetProjectSeenTime(project, &seen);
    }
    // 10.
    const float z = GridZoom();
    // 11. The clip filter stays the same object for the whole pass.
    const auto filter = CutGrid().filterMatch;
    // 12.
    BeginSlots();
    const bool hoverThumb = CutBoolPref("UI.Hover.Thumb", true);
    const bool hoverThumbRect = CutBoolPref("UI.Hover.ThumbRect", false);
    const bool hoverMicon = CutBoolPref("UI.Hover.Micon", true);
    const bool hoverSlot = CutBoolPref("UI.Hover.Slot", true);
    const std::string showMode = GridPrefText("Micon_Show_Mode", "Always");
    const bool showKey = CutBoolPref("Micon_Show_Key", true);
    const bool showProxy = CutBoolPref("Micon_Show_Proxy", true);
    const bool onHover = showMode == "OnHover";
    const bool invertAlways = showKey && window && window->KeyDown(192);
    // Tells whether the icons can take clicks at all. Over which slots they show is decided for
    // each slot by CutMiconsShown.
    miconsClickable = (showMode == "Always") != invertAlways || onHover;
    const float spacingLeft = float(CutMiconSpacing(0)), spacingTop = float(CutMiconSpacing(2));
    const float spacingGap = float(CutMiconSpacing(3));
    // 13. The cards are clipped to the grid above the footer.
    if (context)
        context->SetScissor(float(content.x), float(content.y), float(content.x + content.width),
                            float(content.y + content.height - kGridFooter));

    const int32_t carried = MouseItems::Count();
    // The first carried record stands for the whole load in the preview. An index of -1 in sc
    // means it has no source clip in a track.
    const CarriedItem* firstCarried = MouseItems::Get(0);
    const bool carryClip = firstCarried && firstCarried->clip;
    const bool carryItem = firstCarried && !carryClip && firstCarried->item;
    const int32_t sc = firstCarried ? firstCarried->clipIndex : -1;
    const int32_t sv = firstCarried ? firstCarried->versionIndex : -1;
    const bool ctrlOnly = window && window->CtrlOnly();
    // This governs the preview. Without a source clip nothing could be left behind, and the tests
    // against sc then match no column, so moving and copying look alike.
    const bool moveMode = (!ctrlOnly && !cloneMode) || sc == -1;
    const int32_t clipCount = TrackClipCount(track);
    Thumb_Item* hovered = nullptr;
    bool pointerInMiddle = false;
    bool consumed = false;
    int32_t proxyTurn = 0;
    // Remembered so that a column queued by the band selection in this pass can be told from those
    // that were pending before.
    const size_t pendingAtStart = pendingSelection.size();
    int32_t bandLeft = 0, bandTop = 0, bandRight = 0, bandBottom = 0;
    const bool banding = !drawing && BandRect(&bandLeft, &bandTop, &bandRight, &bandBottom);

    // The slot's mini-icons and proxy marks.
    auto drawIcons = [&](Thumb_Item* k, int32_t c, int32_t r, const ViewRect& R, int32_t sTop,
                         bool slotHovered) {
        bool targets[4];
        bool anyTarget = false;
        for (int i = 0; i < 4; ++i) {
            targets[i] = ReviewTools().PopupTargets(kGridPopups[i], ownerItem, track, c, r);
            anyTarget = anyTarget || targets[i];
        }
        if (!CutMiconsShown(showMode, invertAlways, slotHovered, anyTarget)) return;
        // The pictures come in two sets of six: 0 to 5 plain, 6 to 11 for the hovered slot. Within
        // a set, 5 marks an icon whose popup is open on this slot.
        const int hot = slotHovered && hoverMicon ? 1 : 0;
        const int32_t x = R.x + GridTrunc(float(MiconW / 2 + spacingLeft) * z);
        auto iconY = [&](int i) {
            return sTop +
                   GridTrunc((float(MiconH / 2) + spacingTop + float(i) * (float(MiconH) + spacingGap)) * z);
        };
        StrBuf text;
        float colour[4] = {1, 1, 1, 1};
        // 0: status, 1: assign.
        for (int i = 0; i < 2; ++i) {
            // Back to white for each icon, so a slot without an assign text does not inherit the
            // status colour.
            colour[0] = colour[1] = colour[2] = colour[3] = 1.0f;
            if (i == 0 ? GetVersionStatus(track, c, r, text) : GetVersionAssign(track, c, r, text)) {
                GridCutText(text, kGridTextLimit);
                if (i == 0)
                    GetStatusColor(text.Text(), &colour[0], &colour[1], &colour[2]);
                else
                    GetAssignColor(text.Text(), &colour[0], &colour[1], &colour[2]);
            }
            GridDrawPicture(CutMiconPicture(hot * 6 + i), x, iconY(i), z, colour);
            if (targets[i]) GridDrawPicture(CutMiconPicture(hot * 6 + 5), x, iconY(i), z, nullptr);
        }
        const float white[4] = {1, 1, 1, 1};
        GridDrawPicture(CutMiconPicture(hot * 6 + 2), x, iconY(2), z, white);
        if (targets[2]) GridDrawPicture(CutMiconPicture(hot * 6 + 5), x, iconY(2), z, nullptr);
        GridDrawPicture(CutMiconPicture(hot * 6 + (ItemHasNotes(k) ? 3 : 4)), x, iconY(3), z, white);
        if (targets[3]) GridDrawPicture(CutMiconPicture(hot * 6 + 5), x, iconY(3), z, nullptr);
        if (!showProxy || !context) return;
        // Proxy marks: the cards take turns, one in 60 per pass, each at most every 5 to 10 s.
        CutCardGridState& state = cardStates[k];
        // Spreads the disk lookups: cards 5, 65 and 125 of the pass get their turn when the
        // counter is 5. The card's own time is checked on top of that.
        if (proxyTurn++ % 60 == ProxyCheckCounter) {
            const uint32_t now = GridTick();
            // The signed difference stays right when the 32-bit clock wraps. ProbeProxies plans at
            // most 9999 ms ahead, so a larger distance is a stale time and is due at once.
            const int32_t ahead = int32_t(k->nextCheckTime - now);
            if (ahead <= 0 || ahead > 10000) ProbeProxies(k, now);
        }
        // One dot per proxy level: the first in the centre and the others in the four corners.
        // Green means that ProbeProxies found a file for that level, red that it did not.
        static const float kOffsets[5][2] = {
            {0, 0}, {-0.25f, -0.25f}, {0.25f, -0.25f}, {-0.25f, 0.25f}, {0.25f, 0.25f}};
        for (int level = 0; level < 5; ++level) {
            if (state.proxyBits & (1u << level))
                context->SetColor(0, 1, 0, 0.5f);
            else
                context->SetColor(1, 0, 0, 0.5f);
            context->Dot(float(GridTrunc(float(x) + kOffsets[level][0] * float(MiconH) * z)),
                         float(GridTrunc(float(iconY(4)) + kOffsets[level][1] * float(MiconH) * z)), 2, 2);
        }
    };

    // The card draw steps.
    auto drawCard = [&](Thumb_Item* k, int32_t c, int32_t r, int32_t cp, int32_t rp, bool hidden,
                        int32_t hoverVersion, bool matches) {
        // 1.
        const bool updated = !k->scrubbed && k->touchTime.IsLaterThan(seen);
        // Noted before the visibility test below, so a hidden or clipped card still brings up the
        // message about changes. A scrubbed card does not count.
        if (updated) changes |= 4;
        // 2.
        if (hidden || !k->IntersectsRect(content.x, content.y, content.width, content.height)) return;
        // 3. The frame shown, "userframe" kept inside the media the clip uses.
        _ClipM* clipNode = c < clipCount ? TrackClipAt(track, c) : nullptr;
        _ClipV* versionNode = clipNode ? ClipFindVersion(clipNode, r) : nullptr;
        if (clipNode && versionNode) {
            const int32_t in = GridTrunc(ClipGetRaw(clipNode, "inPoint"));
            const int32_t out = GridTrunc(ClipGetRaw(clipNode, "outPoint"));
            // "userframe" counts from 1 and u from 0. With media in 10, in point 0 and out point
            // 24, u is held within 10 to 33. A stored 5 gives u = 4, which becomes 10 and is
            // written back as 11.
            int32_t u = GridTrunc(ClipGetRaw(versionNode, "userframe")) - 1;
            const int32_t m = GridTrunc(NodeGetValueAt(versionNode, kClipParamMediaIn));
            if (u < m) {
                u = m;
                ClipSetRaw(versionNode, "userframe", float(m + 1));
            } else if (u > m + (out - in) - 1) {
                u = m + (out - in) - 1;
                ClipSetRaw(versionNode, "userframe", float(u + 1));
            }
            // The base card at the player's position is skipped here, because the next step sets
            // its frame from the player. Setting both would make the frame jump in every pass.
            if ((r != 0 || c != playerClip) && k->currentFrame != u) k->SetFrame(int64_t(u), false);
        }
        // 4. The base card under the play head follows the player.
        if (r == 0 && !cardBusy && controls && playerClipNode && c == playerClip) {
            drawnCards.push_back(k);
            const int32_t frame =
                GlobalFrameToMediaFrame(project, track, playerClipNode, 0, controls->GetFrame(), false);
            if (k->currentFrame != frame) k->SetFrame(int64_t(frame), false);
        }
        // 5.
        k->AdoptRenderedThumb();
        // 6. Loads, within the pass's budget.
        bool highlight = k == hovered && hoverThumb;
        // Limits how many cards may start loading in one pass, so a large grid fills over several
        // passes. Cards past the budget are still drawn with what they have.
        if (loadsThisPass < App_Plx::ThumbsPerPass) {
            int32_t cached = kThumbCacheNone;
            // The cache is asked only for a card that has no picture yet and is not hovered. A
            // picture found ready costs nothing, while one still loading uses up one load.
            if (k != hovered && !k->thumbPicture) cached = cachethumbload(k, this);
            if (cached == kThumbCacheShown || cached == kThumbCacheLoading) {
                if (cached == kThumbCacheLoading) ++loadsThisPass;
                highlight = false;
            } else {
                CutCardGridState& state = cardStates[k];
                const uint32_t now = GridTick();
                // The pause holds for the failed frame alone: a card moved to another frame tries
                // again at once. The unsigned difference copes with the clock wrapping.
                const bool waiting = state.retry && state.retryFrame == k->currentFrame &&
                                     now - state.retryStartMs <= state.retryPauseMs;
                if (!waiting) {
                    bool flush = false;
                    const int32_t result = LoadCard(k, &flush);
                    // Lifts the count far above a normal pass, so the budget test turns away the
                    // remaining cards until the next drawing pass resets it.
                    if (flush) loadsThisPass = 9999;
                    if (result == 1) {
                        if (!flush) ++loadsThisPass;
                        state.retry = false;
                    } else if (result == 2) {
                        state.retry = true;
                        state.retryFrame = k->currentFrame;
                        state.retryStartMs = now;
                        state.retryPauseMs = CutRetryPauseMs(std::rand());
                    } else {
                        state.retry = false;
                    }
                }
            }
        }
        // 7.
        DrawThumbItem(k, 1.0f, highlight, r == 0);
        // Queued for RenderPendingThumbs, which adopts finished renders once more after the whole
        // grid is drawn.
        thumbnailList.push_back(k);
        // 8.
        const RectI K = k->GetRect();
        if (updated) {
            const float badge[4] = {1, 1, 1, 0.8f};
            GridDrawPicture(CutUpdatedPicture(), (K.left + K.right) / 2, (K.top + K.bottom) / 2, z, badge);
        }
        // 9.
        if (k != hovered) {
            // The hovered card is the one that does not release its render here. Its notes are
            // also hidden during scrubbing, so that they do not cover the moving picture.
            k->ReleaseRender(false);
            if (showNotes) DrawCardNotes(k);
        } else if (showNotes && !cardBusy) {
            DrawCardNotes(k);
        }
        // 10.
        const bool slotHovered = c == gridHoverClip && r == hoverVersion && !suppressed;
        // 11.
        const ViewRect R = ColumnRect(cp);
        int32_t sTop = 0, sBottom = 0;
        RowSpan(rp, sTop, sBottom);
        bool outline = true;
        // The first match wins: pending goes over selected, and selected over hovered, so a card
        // gets one outline at most.
        if (IsPending(c, r))
            context->SetColor(0.6f, 1, 0.6f, 1);
        else if (IsSelected(c, r))
            context->SetColor(1, 1, 1, 1);
        else if (slotHovered && hoverThumbRect)
            context->SetColor(1, 1, 1, 0.25f);
        else
            outline = false;
        if (outline)
            context->Rect(float(K.left - 1), float(K.top - 1), float(K.right + 1), float(K.bottom + 1));
        // 12.
        drawIcons(k, c, r, R, sTop, slotHovered);
        // 13.
        if (!matches) {
            // A clip that fails the filter is dimmed with a nearly opaque veil over its card and
            // icons. In the base row the veil is the clear colour mixed with the versions fill by
            // its alpha: 0.2 and 0.6 at alpha 0.5 give 0.4.
            float veil[4];
            s_GridClearColor.GetRGBA(veil);
            if (r == 0) {
                float fill[4];
                s_GridVersionsFill.GetRGBA(fill);
                for (int i = 0; i < 3; ++i)
                    veil[i] = veil[i] * (1.0f - fill[3]) + fill[i] * fill[3];
            }
            drawEngine->SetFillColorF(veil[0], veil[1], veil[2], 0.85f);
            drawEngine->FillRect(float(R.x + 1), float(sTop + 5), float(R.x + R.width - 1),
                                 float(sBottom - 1));
        }
    };

    // 14. The slots.
    int32_t c = 0, r = 0;
    while (NextSlot(&c, &r)) {
        // 1.
        std::vector<Thumb_Render*>* list = c >= 0 && size_t(c) < slots.size() ? &slots[size_t(c)] : nullptr;
        const int32_t n = list ? int32_t(list->size()) : 0;
        // 2.
        int32_t hoverVersion = gridHoverVersion;
        // A pointer above the column's highest version hovers none of its cards.
        if (c == gridHoverClip && (hoverVersion >= n || hoverVersion < 0)) hoverVersion = -1;
        // 3. The drop preview.
        int32_t cp = c, rp = r;
        bool hidden = false;
        if (carried > 0) {
            if (sc == -1 && carried > 1) {
                // Several items from outside the grid open a gap of their number at the pointer:
                // with three carried over column 4, clip 4 is drawn in column 7. This changes the
                // drawing position; the track stays as it is.
                if (gridHoverClip >= 0 && cp >= gridHoverClip) cp += carried;
            } else {
                if (moveMode && c == sc) {
                    // In the source column of a move, a carried clip hides the whole column. A
                    // carried version hides itself, and the versions above it sink by one row.
                    if (carryClip || sv == rp)
                        hidden = true;
                    else if (sv < rp)
                        rp -= 1;
                } else if (carryClip) {
                    // First the gap at the source closes, then a new one opens at the pointer.
                    // Carrying clip 2 over column 5, clip 5 is drawn in column 4 and clip 6 first
                    // goes to 5 and then back to 6, which leaves column 5 free. The order matters,
                    // as the second test uses the shifted position.
                    if (moveMode && sc < cp) cp -= 1;
                    if (gridHoverClip >= 0 && cp >= gridHoverClip) cp += 1;
                }
                if (carryItem && !hidden) {
                    const ViewRect column = ColumnRect(c);
                    const int32_t eighth = column.width / 8;
                    // Over the middle three quarters of a column the item would become a version,
                    // so the rows from the pointer up make room. Nearer the edges it would become
                    // a new clip and the rows stay.
                    if (cp == gridHoverClip && gridHoverVersion >= 0 && gridHoverVersion <= rp &&
                        pointer.x >= column.x + eighth && pointer.x < column.x + column.width - eighth)
                        rp += 1;
                }
            }
            hoverVersion = -1;
        }
        // 4.
        const ViewRect R = ColumnRect(cp);
        // 5. A band selection queues the whole clips it meets.
        if (banding && r == slotIterator[3] && pendingSelection.size() == pendingAtStart && list &&
            R.x < bandRight && bandLeft < R.x + R.width && R.y < bandBottom && bandTop < R.y + R.height)
            AddToSelection(c, -1);
        // 6.
        if (!(R.x + R.width > 0 && R.x < content.width) || !list) continue;
        // The same eighths as in the preview, so the flag set later chooses between version and
        // clip just as the picture shows it.
        const int32_t eighth = R.width / 8;
        if (pointer.x >= R.x + eighth && pointer.x < R.x + R.width - eighth) pointerInMiddle = true;
        if (r < n) {
            Thumb_Item* k = (*list)[size_t(r)];
            const bool matches = !filter || filter(track, k, c, r) != 0;
            const PointI centre = CardCentre(cp, rp);
            // Position and scale are set in both passes, because the input handlers also need to
            // know where the card lies.
            k->positionX = centre.x;
            k->positionY = centre.y;
            k->scale = z;
            int32_t top = 0, bottom = 0;
            RowSpan(r, top, bottom);
            // Nothing counts as hovered while items are carried. This also guarantees that cp
            // equals c here, so the column and the row span belong to the same slot.
            if (pointer.x >= R.x && pointer.x < R.x + R.width && pointer.y >= top && pointer.y < bottom &&
                pointer.y < content.height - kGridFooter && carried == 0)
                hovered = k;
            cardBusy = cardBusy || Thumb_Item::ScrubbingItem() == k;
            if (suppressed) {
                hovered = nullptr;
                cardBusy = false;
            }
            if (!drawing) {
                // Stored before the card's input is handled, so the handler sees the hover found
                // so far in this pass and not that of the last one.
                hoveredCard = hovered;
                if (CutGrid().cardInput ? CutGrid().cardInput(this, k, c, r) : CardInput(k, c, r))
                    consumed = true;
            } else if (drawEngine && context) {
                drawCard(k, c, r, cp, rp, hidden, hoverVersion, matches);
            }
        } else if (drawing && r == 0 && n == 0 && drawEngine) {
            int32_t top0 = 0, bottom0 = 0;
            RowSpan(0, top0, bottom0);
            s_GridEmptySlotColor.Resolve();
            drawEngine->SetFillColorF(s_GridEmptySlotColor.red, s_GridEmptySlotColor.green,
                                      s_GridEmptySlotColor.blue, s_GridEmptySlotColor.alpha);
            drawEngine->FillRect(float(R.x + 2), float(top0 + 2), float(R.x + R.width - 2),
                                 float(bottom0 - 2));
        }
    }
    // 15.
    if (context) context->SetScissor(0, 0, 0, 0);
    // DrawColumns restarts the shared slot iterator, so it cannot run before the loop above has
    // finished.
    if (drawing && context && drawEngine) DrawColumns(track, clipCount, hoverSlot);
    // 16.
    TrimVideoReaders(16);
    // 17. Hover flags.
    uint32_t flags = 0;
    if (cardBusy) {
        flags = 0;
    } else if (carried > 0) {
        flags = carryClip ? uint32_t(HOVER_CLIP) : carryItem ? uint32_t(HOVER_ITEM) : 0u;
        // A single item over the middle of a column becomes a version. Near an edge, or with
        // several carried, it becomes a new clip, provided the pointer is on a row. A carried clip
        // needs no row.
        if (carryItem && carried == 1 && pointerInMiddle)
            flags |= HOVER_INSERT_VERSION;
        else if (gridHoverVersion >= 0 || carryClip)
            flags |= HOVER_INSERT_CLIP;
    } else if (gridHoverClip == -1 || gridHoverClip == int32_t(slots.size())) {
        flags = 0;
    } else if (!hovered) {
        flags = HOVER_CLIP | HOVER_GRID;
    } else {
        const int32_t versions = int32_t(slots[size_t(gridHoverClip)].size());
        if (gridHoverVersion >= 0 && gridHoverVersion < versions) {
            int32_t rowTop = 0, rowBottom = 0;
            RowSpan(gridHoverVersion, rowTop, rowBottom);
            // Right of the icons the card itself is meant. In the icon column the zone index
            // shifts HOVER_STATUS, so the icon flags must be consecutive bits in icon order. A gap
            // between icons leaves 0.
            if (!InIconColumn(pointer.x, gridHoverClip))
                flags = HOVER_ITEM;
            else if (float(pointer.y) <= float(rowTop) + spacingTop * z ||
                     pointer.y >= content.height - kGridFooter || !(showMode == "Always" || onHover))
                flags = 0;
            else if (const int32_t zone = IconZone(pointer.y, rowTop); zone >= 0)
                flags = uint32_t(HOVER_STATUS) << zone;
        } else {
            flags = HOVER_ITEM;
        }
        flags |= HOVER_GRID;
    }
    if (suppressed) flags = 0;
    hoverFlags = flags;
    // The insert position.
    insertVersion = gridHoverVersion;
    insertClip = gridHoverClip;
    if (!consumed && !dropTarget && project && ownerItem) {
        if (hoverFlags & HOVER_INSERT_CLIP) {
            const ViewRect first = ColumnRect(0);
            PointI probe = pointer;
            // Shifted by half a column, a single item goes to the nearest column border: with
            // columns 200 wide, the left half of column 3 gives 3 and the right half gives 4.
            if (!(carryClip || carried > 1)) probe.x += first.width / 2;
            int32_t i = ColumnAt(probe);
            if (ColumnRect(clipCount).x < pointer.x)
                i = clipCount;
            else if (pointer.x < first.x)
                i = 0;
            if (i < 0) i = clipCount;
            if (drawing && drawEngine && !anyToolOpen && !PlayerLayoutActive()) {
                const ViewRect B = ColumnRect(i);
                s_GridSomeFillColor.Resolve();
                drawEngine->SetFillColorF(s_GridSomeFillColor.red, s_GridSomeFillColor.green,
                                          s_GridSomeFillColor.blue, s_GridSomeFillColor.alpha);
                // A bar ten pixels wide, centred on the left edge of the column where the clip
                // would go in.
                drawEngine->FillRect(float(B.x - 5), float(B.y), float(B.x + 5), float(B.y + B.height));
            }
            // The preview has already closed the source's gap, but the track still contains the
            // source. Moving clip 2 to column 5 therefore inserts at 6, and once the source is
            // deleted the clip ends up at 5.
            if (carryClip && sc >= 0 && sc < i && !ctrlOnly && !cloneMode) i += 1;
            insertClip = i;
        } else if ((hoverFlags & HOVER_INSERT_VERSION) && insertClip == sc && sv >= 0 && sv < insertVersion &&
                   !ctrlOnly && !cloneMode) {
            // The same correction within one column: version 0 moved to row 2 is inserted at 3 and
            // sinks to 2 when the source goes.
            insertVersion += 1;
        }
    }
    // 18.
    if (!drawing && (CutGrid().gridInput ? CutGrid().gridInput(this) : GridInput())) consumed = true;
    // The request is used up here, before the hovered card is stored and returned, so neither the
    // view nor the caller keeps the pointer.
    if (dropHoveredCard) {
        dropHoveredCard = false;
        hovered = nullptr;
    }
    // 19.
    for (Popup popup : kGridPopups)
        ReviewTools().ClosePopupIfRequested(popup);
    // 20.
    if (drawing) latestChanges = changes;
    hoveredCard = hovered;
    if (outCard) *outCard = hovered;
    if (drawing && changes != 0 && context && drawEngine) {
        s_GridMessageColor.Resolve();
        s_GridFont.Resolve();
        context->SetColor(s_GridMessageColor.red, s_GridMessageColor.green, s_GridMessageColor.blue,
                          s_GridMessageColor.alpha);
        context->SetFont(s_GridFont.font);
        ListPopup::DrawPlainFrame(drawEngine, {20, 30}, {20 + 330, 30 + 150});
        context->SetColor(s_GridMessageColor.red, s_GridMessageColor.green, s_GridMessageColor.blue,
                          s_GridMessageColor.alpha);
        context->SetTextColor(s_GridMessageColor.red, s_GridMessageColor.green, s_GridMessageColor.blue,
                              s_GridMessageColor.alpha);
        // Drawn after the cards and columns, so the message lies on top of them.
        const char* title = "Latest changes: (Press A to hide)";
        context->TextDraw(title, int(std::strlen(title)), 30, 53);
        if (changes & 4) {
            const char* line = "- The project has been modified.";
            context->TextDraw(line, int(std::strlen(line)), 40, 73);
        }
    }
    // 21.
    RenderPendingThumbs();
    // True only from an input pass in which a card or the grid took the input; a drawing pass
    // returns false.
    return consumed;
}

// ---- Grid helpers ----

int32_t CutView::LoadCard(Thumb_Item* card, bool* flush) {
    // The result 1 counts against the budget, 2 starts the retry pause and 0 does neither. The
    // built-in path below leaves flush alone, so the caller has to set it to false first.
    if (CutGrid().loadCard) return CutGrid().loadCard(card, this, flush);
    // The card's render: 0 shown counts as a load, 2 missing is tried again later.
    const int32_t state = card->Render(this, nullptr, 2);
    return state == 0 ? 1 : state == 2 ? 2 : 0;
}

bool CutView::ItemHasNotes(Thumb_Item* card) {
    auto* render = dynamic_cast<Thumb_Render*>(card);
    PlxProject* project = render ? render->ownerProject : nullptr;
    Thumb_Item* item = project ? project->FindOriginalItem(card) : nullptr;
    ProjectChat* chat = item && item->Name() ? project->FindChat(item->Name()) : nullptr;
    if (!chat) return false;
    // Wrapping a long chat is costly: the answer is kept until the chat changes.
    NotesAnswer& answer = notesAnswers[chat];
    // The answer is reused only if line count, read serial and change count all match. A count of
    // 0 is never reused, because a newly created entry holds zeros and could be mistaken for a
    // real answer.
    if (answer.lines == chat->lines.size() && answer.readSerial == chat->seenReadSerial &&
        answer.changeCount == chat->seenChangeCount && answer.lines != 0)
        return answer.hasNotes;
    std::vector<std::string> lines;
    chat->WrapLines(lines, 0);
    answer = {chat->lines.size(), chat->seenReadSerial, chat->seenChangeCount, !lines.empty()};
    return answer.hasNotes;
}

void CutView::ProbeProxies(Thumb_Item* card, uint32_t now) {
    CutCardGridState& state = cardStates[card];
    // The bits are cleared and the next time is set before the early returns, so a card without a
    // loader, cache or file name also waits 5 to 10 s and shows five red dots.
    state.proxyBits = 0;
    card->nextCheckTime = now + 5000u + uint32_t(std::rand() % 5000);
    _Loader* loader = GetItemLoader(card);
    FileCache* cache = renderLibrary ? renderLibrary->GetFrameCache() : nullptr;
    if (!loader || !cache) return;
    const std::string file = loader->GetFrameFilename(card->currentFrame);
    if (file.empty()) return;
    PlxProject* project = Projects().ActiveProject();
    const std::string full = Projects().MakeFullPath(project, file.c_str());
    const std::string projectName = Projects().ProjectName(project);
    for (int32_t level = 1; level <= 5; ++level)
        for (const auto& path :
             cache->ListProxyPaths(full.c_str(), uint32_t(std::max(card->currentFrame, 0)), level,
                                   projectName.empty() ? nullptr : projectName.c_str()))
            if (path &&
                (CutGrid().fileExists ? CutGrid().fileExists(path->c_str()) : FileExists(path->c_str()))) {
                // Levels count from 1 and bits from 0, so level 3 sets bit 2, which drawIcons
                // tests as its level 2. One existing file is enough for a level.
                state.proxyBits |= uint8_t(1u << (level - 1));
                break;
            }
}

void CutView::DrawColumns(_TrackM* track, int32_t clipCount, bool hoverSlot) {
    Engine2D* drawEngine = DrawEngine();
    DrawContext* context = drawEngine ? drawEngine->Context() : nullptr;
    if (!context) return;
    const int32_t width = mainViewport.GetContentRect().width;
    BeginSlots();
    int32_t c = 0, r = 0;
    while (NextSlot(&c, &r)) {
        // Takes one slot per column, that of the lowest visible row, so lines and fills are not
        // drawn once for each version. The max covers an iterator left at -1, whose single slot
        // has row 0.
        if (r != std::max(slotIterator[3], 0)) continue;
        const ViewRect R = ColumnRect(c);
        const int32_t left = R.x, right = R.x + R.width, top = R.y, bottom = R.y + R.height;
        if (right >= 1 && left < width) {
            float g = 56.0f / 255.0f;
            if (c == gridHoverClip && hoverSlot) g = 91.0f / 255.0f;
            // The two lines of an even column also separate it from its odd neighbours. Odd
            // columns draw their own only when hovered or under the player.
            if (c % 2 == 0 || c == gridHoverClip || c == playerClip) {
                if (c == playerClip)
                    context->SetColor(g + 40.0f / 255.0f, g + 50.0f / 255.0f, g + 60.0f / 255.0f, 1);
                else
                    context->SetColor(g, g, g, 1);
                context->Line(float(left), float(top), float(left), float(bottom));
                context->Line(float(right - 1), float(top), float(right - 1), float(bottom));
            }
            // The place after the last clip gets no number. The others count from 1, so clip 0 is
            // labelled 1.
            if (c < clipCount) {
                char number[16];
                std::snprintf(number, sizeof number, "%d", c + 1);
                s_GridTextColor.Resolve();
                s_GridFont.Resolve();
                context->SetColor(s_GridTextColor.red, s_GridTextColor.green, s_GridTextColor.blue,
                                  s_GridTextColor.alpha);
                context->SetTextColor(s_GridTextColor.red, s_GridTextColor.green, s_GridTextColor.blue,
                                      s_GridTextColor.alpha);
                context->SetFont(s_GridFont.font);
                context->TextDrawCentred(number, int(std::strlen(number)), float((left + right) >> 1),
                                         float(bottom - 35));
            }
        }
        // Version -1 stands for the whole clip, as queued by the band selection, so the whole
        // column is tinted. Pending goes before selected here too.
        if (IsPending(c, -1)) {
            drawEngine->SetFillColorF(155.0f / 255.0f, 155.0f / 255.0f, 1, 100.0f / 255.0f);
            drawEngine->FillRect(float(left), float(top), float(right), float(bottom));
        } else if (IsSelected(c, -1)) {
            drawEngine->SetFillColorF(1, 1, 1, 100.0f / 255.0f);
            drawEngine->FillRect(float(left), float(top), float(right), float(bottom));
        }
    }
}

// False if the application, the project or its layouts are absent. GridPass uses it to leave out
// the insert bar while a layout is open.
bool CutView::PlayerLayoutActive() const {
    PlxProject* project = ThePlx ? ThePlx->activeProject : nullptr;
    return project && project->Layouts && project->Layouts->IsOpen();
}
