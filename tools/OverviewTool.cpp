/*
 * Draws a small map of one track over a pane, a column for a clip and a row for a version, and
 * turns a drag across it into a seek of the player. Process serves both passes: mode 0 reads the
 * pointer, other modes go on to Draw, and both refresh the counts and the panel rectangle before
 * using them. The setters change fields and the dirty flag, and the next Draw renders the cell
 * sprite if that flag is set. The marks are filled over the sprite at draw time, so moving them
 * needs no new sprite. A drag needs a sprite, so a Draw must come first.
 */
#include "tools/OverviewTool.h"

#include "app/App_Plx.h"
#include "engine/Engine2D.h"
#include "engine/OwnedList.h"
#include "graph/BaseGraph.h"
#include "graph/NodeKinds.h"
#include "graph/RenderNode.h"
#include "graph/Tracks.h"
#include "orvel/MouseInfo.h"
#include "orvel/Skin.h"
#include "platform/Window.h"
#include "project/ProjectServices.h"
#include "views/PaneViews.h"
#include "views/PlayerHost.h"
#include "views/cut/CutView.h"
#include "views/player/View_Player.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

orvel::SkinColor s_OverviewClearColor("ListPopup.ClearColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_OverviewBackColor("Tool.Overview.BackColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_OverviewClipColor("Tool.Overview.ClipColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_OverviewClipCurColor("Tool.Overview.ClipCurColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_OverviewThumbFillColor("Tool.Overview.ThumbFillColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_OverviewHotFillColor("Tool.Overview.HotFillColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_OverviewHotFill2Color("Tool.Overview.HotFill2Color", 1.0f, 1.0f, 1.0f, 1.0f);

// The colour is resolved before its components are read; x2 and y2 are the far edges, not a size.
void FillWith(Engine2D* engine, orvel::SkinColor& colour, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    colour.Resolve();
    engine->SetFillColorF(colour.red, colour.green, colour.blue, colour.alpha);
    engine->FillRect(float(x1), float(y1), float(x2), float(y2));
}

// The filter's answers for a version cell.
constexpr int32_t kNoMatch = 0, kBusy = 2, kMissing = 3;

const char* const kJumpHint = "Jump to time";

} // namespace

// A sprite still held is released through the engine that made it, so that engine has to outlive
// this object or Close must have run before.
Overview_Tool::~Overview_Tool() {
    Close();
}

void Overview_Tool::Open(brelView* pane, void* shownItem, _TrackM* shownTrack) {
    engine = PaneEngine(pane);
    open = true;
    view = pane;
    item = shownItem;
    track = shownTrack;
    playlist = nullptr;
}

// The counts and the view stay. With the sprite gone, the next Draw marks the image dirty by
// itself.
void Overview_Tool::Close() {
    open = false;
    item = nullptr;
    track = nullptr;
    playlist = nullptr;
    dragging = false;
    ReleaseSprite();
}

void Overview_Tool::ReleaseSprite() {
    // The engine's list is asked first: a sprite the engine has already dropped is just forgotten
    // here, not released a second time.
    if (sprite && spriteEngine && ListHolds(spriteEngine->Sprites(), sprite))
        spriteEngine->ReleaseSprite(sprite);
    sprite = nullptr;
    spriteEngine = nullptr;
}

// The comparison has to come before the assignment, or a new playlist would never mark the image
// dirty.
void Overview_Tool::SetPlaylist(void* shownPlaylist) {
    if (shownPlaylist != playlist) dirty = true;
    playlist = shownPlaylist;
    currentRow = -1;
}

// Clamps against the row count of the last pass: with 5 rows, row 9 becomes 4 and row -3 becomes
// 0. Without rows the result is 0, so a call never leaves the -1 that means no row.
void Overview_Tool::SetRow(int32_t row) {
    if (playlist) {
        dirty = true;
        playlist = nullptr;
    }
    if (row != currentRow) dirty = true;
    currentRow = std::max(std::min(row, rowCount - 1), 0);
}

// The cached counts hold as long as both the track and the graph's change count are the same;
// otherwise all clips are walked again.
void Overview_Tool::TakeCounts(int64_t* structureSum) {
    const uint64_t changes = GraphChangeCount();
    if (track && track == countedTrack && changes == countedAt) {
        if (structureSum) *structureSum = countedSum;
        return;
    }
    // One pass over the clips: a clip's version count walks the graph above the clip, and the
    // strip draws in every player pass.
    clipCount = track ? TrackClipCount(track) : 0;
    rowCount = 0;
    int64_t sum = 0;
    for (int32_t j = 0; j < clipCount; ++j) {
        _ClipM* clip = TrackClipAt(track, j);
        const int32_t versions = clip ? ClipVersionCount(clip) : 0;
        rowCount = std::max(rowCount, versions);
        // Clips with 2, 3 and 1 versions give 3*0 + 4*1 + 2*2 = 8. The added 1 lets a further clip
        // without versions change the sum too, and the cast keeps the product in 64 bits.
        sum += int64_t(versions + 1) * j;
    }
    if (structureSum) *structureSum = sum;
    countedTrack = track;
    countedAt = changes;
    countedSum = sum;
}

void Overview_Tool::Layout() {
    if (clipCount < 1 || rowCount < 1) {
        panelLeft = panelTop = panelRight = panelBottom = 0;
        return;
    }
    // The cells take 5 pixels a clip with 15 spare on either side. For 20 clips, 3 rows and a pane
    // edge at 1000, the width is 130 and the panel runs from 435 to 565 across and from 30 to 52
    // down.
    const int32_t width = 5 * clipCount + 30;
    panelLeft = ContentInPane(view).right / 2 - width / 2;
    panelTop = 30;
    panelRight = panelLeft + width;
    panelBottom = 4 * rowCount + 40;
}

void* Overview_Tool::VersionItem(int32_t clip, int32_t version) {
    auto* cut = dynamic_cast<CutView*>(ThePlx ? ThePlx->cutView : nullptr);
    if (!cut || clip < 0 || size_t(clip) >= cut->slots.size()) return nullptr;
    const auto& versions = cut->slots[size_t(clip)];
    if (version < 0 || size_t(version) >= versions.size()) return nullptr;
    return versions[size_t(version)];
}

// On false the two outputs are left as the caller set them.
bool Overview_Tool::CutVisibleClips(int32_t* first, int32_t* last) {
    auto* cut = dynamic_cast<CutView*>(ThePlx ? ThePlx->cutView : nullptr);
    if (!cut || !cut->GetNativeHandle()) return false;
    cut->VisibleClipRange(first, last);
    return true;
}

bool Overview_Tool::PlayerControlsExist() {
    return View_Player::Controls() != nullptr;
}

void Overview_Tool::Render() {
    ReleaseSprite();
    if (!engine) return;
    const int32_t imageWidth = 5 * clipCount, imageHeight = 4 * rowCount;
    sprite = engine->CreateSprite(uint32_t(imageWidth), uint32_t(imageHeight), 0, 8, true);
    // The maker is remembered apart from engine, because Draw fetches engine anew each time and it
    // may be another one when the sprite is released.
    spriteEngine = sprite ? engine : nullptr;
    if (!sprite || !sprite->BeginRender()) return;
    ++renders;
    sprite->ClearTexture(0.0f, 0.0f, 0.0f, 0.0f);
    PlxProject* project = Projects().ActiveProject();
    void* filter = project ? Projects().ClipFilter(project) : nullptr;
    std::unique_ptr<AnimCurve> curve(playlist ? Projects().PlaylistCurve(playlist) : nullptr);
    s_OverviewClipColor.Resolve();
    s_OverviewClipCurColor.Resolve();
    for (int32_t j = 0; j < clipCount; ++j) {
        _ClipM* clip = TrackClipAt(track, j);
        const int32_t versions = clip ? ClipVersionCount(clip) : 0;
        // The curve maps a clip's index to a version, rounded to the nearest: 1.4 gives 1 and 1.5
        // gives 2. Without a curve, -1 equals no version.
        const int32_t chosen = curve ? int32_t(std::floor(curve->Evaluate(double(j)) + 0.5f)) : -1;
        int32_t row = 0;
        for (int32_t k = 0; k < versions; ++k) {
            // A missing version takes no row, since row advances only for drawn cells: versions 0
            // and 2 alone fill rows 0 and 1.
            if (!ClipFindVersion(clip, k)) continue;
            const orvel::SkinColor& base =
                curve && k == chosen ? s_OverviewClipCurColor : s_OverviewClipColor;
            int colour[4] = {int(base.red * 255.0f), int(base.green * 255.0f), int(base.blue * 255.0f),
                             int(base.alpha * 255.0f)};
            void* version = filter ? VersionItem(j, k) : nullptr;
            if (version) {
                switch (Projects().FilterMatch(filter, track, version, j, k)) {
                case kNoMatch:
                    // Halves alpha along with the colours, so a cell that does not match is both
                    // darker and fainter.
                    for (int& component : colour)
                        component /= 2;
                    break;
                case kBusy:
                    // The answer is not final yet. Draw counts this down and renders again on the
                    // tenth draw from here.
                    countdown = 10;
                    break;
                case kMissing:
                    colour[0] = 191, colour[1] = 0, colour[2] = 0, colour[3] = 255;
                    break;
                default:
                    break;
                }
            }
            engine->SetFillColor(colour[0], colour[1], colour[2], colour[3]);
            // Row 0 lies at the bottom. With 3 rows the image is 12 high: row 0 fills 9 to 12 and
            // row 2 fills 1 to 4, which leaves one free pixel above each cell.
            const int32_t top = imageHeight - 4 * row - 3;
            engine->FillRect(float(5 * j + 1), float(top), float(5 * j + 5), float(top + 3));
            ++row;
        }
    }
    // The filter is fetched after the last early return, so this release is always reached.
    if (filter) Projects().ReleaseFilter(filter);
    sprite->EndRender();
    if (auto* pane = dynamic_cast<PaneView*>(view)) pane->RenderContinue();
}

void Overview_Tool::Draw(brelView* pane) {
    // 1.
    if (pane) view = pane;
    engine = PaneEngine(view);
    if (!engine) return;
    int64_t sum = 0;
    TakeCounts(&sum);
    Layout();
    // 2.
    const PointI pointer = PanePointer(view);
    const RectI panel{panelLeft, panelTop, panelRight, panelBottom};
    if (PointInRect(pointer, panel)) {
        MouseInfo::Begin(view);
        MouseInfo::AddLine(kJumpHint);
    }
    // 3.
    FillWith(engine, s_OverviewClearColor, panelLeft, panelTop, panelRight, panelBottom);
    // 4.
    if (!track) return;
    s_OverviewBackColor.Resolve();
    engine->SetFillColorF(s_OverviewBackColor.red, s_OverviewBackColor.green, s_OverviewBackColor.blue,
                          s_OverviewBackColor.alpha);
    if (DrawContext* context = engine->Context())
        context->SetColor(s_OverviewBackColor.red, s_OverviewBackColor.green, s_OverviewBackColor.blue,
                          s_OverviewBackColor.alpha);
    // 5. The structure checksum, taken with the counts.
    if (sum != checksum) {
        checksum = sum;
        dirty = true;
    }
    if (!sprite) dirty = true;
    // Stops at 0, so one busy answer causes one further rendering, unless that one meets a busy
    // version again.
    if (countdown > 0 && --countdown == 0) dirty = true;
    // Leaves before Render, which would otherwise ask for a sprite with no width or height.
    if (clipCount == 0 || rowCount == 0) {
        dirty = false;
        return;
    }
    // 6.
    if (dirty) {
        // Cleared before rendering, so a mark set while Render runs is kept for the next draw.
        dirty = false;
        Render();
    }
    // 7.
    if (sprite) sprite->DrawAt(panelLeft + 15, panelBottom - 4 - 4 * rowCount);
    // 8.
    int32_t first = 0, last = 0;
    // For first 2 and last 6 the fill runs from 24 to 45 pixels right of panelLeft.
    if (clipCount > 0 && CutVisibleClips(&first, &last))
        FillWith(engine, s_OverviewThumbFillColor, panelLeft + 5 * first + 14, panelTop + 3,
                 panelLeft + 5 * last + 15, panelBottom - 8);
    // 9.
    if (currentRow != -1)
        FillWith(engine, s_OverviewHotFillColor, panelLeft + 16, panelBottom - 4 * currentRow - 7,
                 panelLeft + 5 * clipCount + 14, panelBottom - 4 * currentRow - 4);
    // 10.
    if (hotClip != -1) {
        const int32_t x = panelLeft + 5 * hotClip + 15;
        FillWith(engine, s_OverviewHotFillColor, x, panelBottom - 4 * rowCount - 3, x + 4, panelBottom - 4);
        _ClipM* clip = TrackClipAt(track, hotClip);
        // The version is checked against the clip's present count, so a hot version that has since
        // gone is not marked.
        if (hotVersion != -1 && clip && ClipVersionCount(clip) > hotVersion)
            FillWith(engine, s_OverviewHotFill2Color, x, panelBottom - 4 * hotVersion - 7, x + 4,
                     panelBottom - 4 * hotVersion - 4);
    }
}

bool Overview_Tool::Process(brelView* pane, int32_t mode) {
    if (mode != 0) {
        Draw(pane);
        return false;
    }
    // 1.
    if (pane) view = pane;
    TakeCounts();
    Layout();
    const PointI pointer = PanePointer(view);
    const bool over = PointInRect(pointer, RectI{panelLeft, panelTop, panelRight, panelBottom});
    Window* window = PaneWindow(view);
    if (over) {
        MouseInfo::Begin(view);
        MouseInfo::AddLine(kJumpHint);
        // A drag can start only over the panel, but then goes on outside it until the button is
        // up.
        if (window && window->LeftClicked(6)) dragging = true;
    }
    // 2.
    if (!dragging || !sprite) return over;
    // 3.
    if (!window || !window->LeftDown()) {
        dragging = false;
        return over;
    }
    // 4. The clip under the pointer, kept inside the track.
    if (!PlayerControlsExist()) return true;
    const double imageWidth = 5.0 * clipCount;
    // Works out as the offset divided by 5, rounded: 12 pixels give clip 2, 13 give clip 3. The
    // clamp below turns a pointer left or right of the strip into the first or last clip.
    int32_t index = int32_t(std::floor(double(pointer.x - (panelLeft + 16)) / imageWidth * clipCount + 0.5));
    index = std::clamp(index, 0, clipCount - 1);
    _ClipM* clip = TrackClipAt(track, index);
    if (!clip) return true;
    ThePlayerHost().SeekFrame(int32_t(ClipGetRaw(clip, "inPoint")), true);
    return true;
}
