// The cut view object: its life, the sub it shows, the control surface and keeping the visible
// area on the grid.
#include "views/cut/CutView.h"

#include "app/App_Plx.h"
#include "engine/Engine2D.h"
#include "engine/EngineTexture.h"
#include "graph/GraphLib.h"
#include "graph/NodeKinds.h"
#include "graph/RenderLib.h"
#include "graph/Tracks.h"
#include "media/items/ThumbFilter.h"
#include "media/items/ThumbItem.h"
#include "media/movies/MovieFlags.h"
#include "media/movies/VideoStream.h"
#include "orvel/Skin.h"
#include "platform/Log.h"
#include "project/ProjectServices.h"
#include "project/document/PlxProject.h"
#include "project/document/ProjectWatcher.h"
#include "views/KeyHelp.h"
#include "views/cut/MouseItems.h"
#include "views/layout/PlayerLayout.h"
#include "views/player/View_Player.h"
#include "views/timeline/PlayerControls.h"
#include "views/timeline/TrackView.h"

#include <algorithm>
#include <cmath>

// Shared by all cut views and zero until UpdateMiconExtents runs in a Draw. ColumnWidth adds
// MiconW, so columns measured before that come out narrower once the pictures turn out to have a
// width.
int32_t CutView::MiconW = 0;
int32_t CutView::MiconH = 0;

namespace {

constexpr int32_t kCutHelpContext = 3;
constexpr uint16_t kCutHubSlot = 5;
constexpr uint32_t kCutHubMode = 0x7fff0001;
constexpr int32_t kCutRenderMode = 8;
// Rows are 1.62 world units high; the footer under row 0 is 51 pixels.
constexpr float kRowHeight = 1.62f;
constexpr float kFooterPixels = 51.0f;

// The skin items declared with the cut view.
orvel::SkinPicture s_CutUpdatedImage("View.Cut.UpdatedImage", 0.0f, 0.0f);
// Entries 0 to 5 are the cold pictures and 6 to 11 the hot ones in the same order, so the hot form
// of index i is i + 6: 3 is the cold Info ball and 9 its hot form. CutMiconPicture does not check
// its index, which must be 0 to 11.
orvel::SkinPicture s_CutMicon[12] = {
    {"Tool.Micon.Status.BallColdImage", 0.5f, 0.5f}, {"Tool.Micon.Assign.BallColdImage", 0.5f, 0.5f},
    {"Tool.Micon.Custom.BallColdImage", 0.5f, 0.5f}, {"Tool.Micon.Info.BallColdImage", 0.5f, 0.5f},
    {"Tool.Micon.Info.NoBallColdImage", 0.5f, 0.5f}, {"Tool.Micon.TabColdImage", 0.5f, 0.5f},
    {"Tool.Micon.Status.BallHotImage", 0.5f, 0.5f},  {"Tool.Micon.Assign.BallHotImage", 0.5f, 0.5f},
    {"Tool.Micon.Custom.BallHotImage", 0.5f, 0.5f},  {"Tool.Micon.Info.BallHotImage", 0.5f, 0.5f},
    {"Tool.Micon.Info.NoBallHotImage", 0.5f, 0.5f},  {"Tool.Micon.TabHotImage", 0.5f, 0.5f},
};
orvel::SkinNumber s_CutSpacingLeft("Tool.Micon.Spacing.Left", 0.0);
orvel::SkinNumber s_CutSpacingRight("Tool.Micon.Spacing.Right", 0.0);
orvel::SkinNumber s_CutSpacingTop("Tool.Micon.Spacing.Top", 0.0);
orvel::SkinNumber s_CutSpacingGap("Tool.Micon.Spacing.Gap", 0.0);

// The keyboard-help page of the cut view, in order; section rows start with 55 spaces.
#define CUT_SECTION "                                                       "
const char* const kCutKeys[44][2] = {
    {CUT_SECTION "--- Thumb view ---", ""},
    {"Left click (+ Ctrl)", "Pick & drop to move items or slot (copy items or slot)"},
    {"Right click/Delete", "Remove items from mouse"},
    {"Delete", "Delete item or slot under mouse"},
    {"F", "Focus to item"},
    {"", ""},
    {"Ctrl + O", "Open Explorer to Project Media path"},
    {"M", "Open Explorer to Clip Media"},
    {"", ""},
    {"C, Shift + A", "Open media notes editor"},
    {"Wheel", "Scroll chat"},
    {"F5", "Toggle media notes"},
    {"", ""},
    {"I, O (+ Shift)", "Set loop region start/end (remove)"},
    {"L", "Set loop for active clip"},
    {"P or Shift + L", "Remove loop region"},
    {"1..9", "Select output Saver for playback"},
    {"J", "Open Metadata"},
    {"Ctrl + M", "Open Farm manager tool"},
    {"Ctrl + F", "Launch/Send/Edit comp to Kestrun"},
    {"Ctrl + S", "Submit Kestrun comp to server"},
    {"Ctrl + R", "Open Render tool"},
    {CUT_SECTION "--- Track view ---", ""},
    {"Left click (Shift)", "Drag cut or slip (roll edit)"},
    {"", ""},
    {"F", "Focus to current time"},
    {"S", "Split cut"},
    {CUT_SECTION "--- Global keys ---", ""},
    {"Alt + Left click", "Pan"},
    {"Ctrl + Alt + Left click", "Zoom"},
    {"Middle click", "Pan"},
    {"Middle + Left click", "Zoom"},
    {"", ""},
    {"F4", "Switch to full screen"},
    {"Ctrl + Shift + L", "Open script editor and log window"},
    {"Ctrl + F1-F12", "Run script defined in config"},
    {"Ctrl + Q", "Close window/Quit"},
    {"Shift + F", "Flush file cache"},
    {"Ctrl + Z", "Undo"},
    {"Ctrl + Y", "Redo"},
    {"", ""},
    {"Ctrl + Shift + B", "Report a bug!"},
    {"Ctrl + Shift + F", "Send a feature request!"},
    {"H", "Close this help"},
};
#undef CUT_SECTION

// Halves go up for negative values too: 2.5 gives 3 and -2.5 gives -2. A plain cast would truncate
// towards zero, and pixel edges left of the pane would round differently from those inside it.
int32_t Nearest(float value) {
    return int32_t(std::floor(value + 0.5f));
}

PlxProject* CutActiveProject() {
    return ThePlx ? ThePlx->activeProject : nullptr;
}

orvel::TrackView* CutTimeline() {
    return ThePlx ? ThePlx->GetTrackView() : nullptr;
}

orvel::PlayerControls* CutPlayerControls() {
    orvel::TrackView* panel = CutTimeline();
    return panel ? panel->controls : nullptr;
}

} // namespace

orvel::SkinPicture& CutMiconPicture(int32_t index) {
    return s_CutMicon[index];
}

orvel::SkinPicture& CutUpdatedPicture() {
    return s_CutUpdatedImage;
}

// The argument is 0 for left, 1 for right, 2 for top and 3 for the gap, and is not checked;
// reordering the array would silently swap the spacings its callers get.
double CutMiconSpacing(int32_t which) {
    const orvel::SkinNumber* numbers[4] = {&s_CutSpacingLeft, &s_CutSpacingRight, &s_CutSpacingTop,
                                           &s_CutSpacingGap};
    return numbers[which]->value;
}

CutCardCounts& CutCards() {
    static CutCardCounts counts;
    return counts;
}

CutView::CutView() = default;

// Some steps may find their work done: ClearSlots runs here and again in Unload, where slots is
// empty and its loop does nothing. ReleaseSlotRenders goes before ClearSlots, as in Shutdown and
// Reload, while the list still holds the cards.
CutView::~CutView() {
    // The hub must not keep a view that is gone.
    if (ThePlx) ThePlx->UnregisterHubTarget(kCutHubSlot, this);
    PaneView::Shutdown();
    ReleaseSlotRenders();
    ClearSlots();
    ClearSourceRows();
    Unload();
    ForgetPlayPath();
    ClearMissingFiles();
    selection.clear();
    pendingSelection.clear();
}

// ---- Control surface ----

bool CutView::AdjustValue(uint32_t control, float delta) {
    // Only the low 16 bits name the control. 513 and 514 pan by 10 pixels per unit of delta, 515
    // zooms, and other numbers change nothing but still return true.
    switch (control & 0xffff) {
    case 513:
        PanPixels(-10.0f * delta, 0.0f);
        break;
    case 514:
        PanPixels(0.0f, 10.0f * delta);
        break;
    case 515: {
        // A factor that is not above 0 would collapse or flip the view.
        const float factor = delta + 1.0f;
        // Written as a negated test so that NaN is refused too. A delta of 0.25 gives the factor
        // 1.25; a delta of -1 gives 0 and is ignored.
        if (!(factor > 0.0f)) break;
        float left, right, low, high;
        mainViewport.GetWorldRangeX(left, right);
        mainViewport.GetWorldRangeY(low, high);
        // World y grows downwards, so the larger end of the range is the bottom edge; the zoom is
        // anchored to that edge and to the horizontal middle.
        ZoomAbout(factor, (left + right) * 0.5f, std::max(low, high));
        break;
    }
    default:
        break;
    }
    return true;
}

// ---- Life ----

void CutView::Init(const char* viewName, Engine2D* drawEngine) {
    centreX = 0.0f;
    renderLibrary = nullptr;
    graphLibrary = nullptr;
    graph = nullptr;
    trackStack.clear();
    ownerItem = nullptr;
    leftClick = rightClick = doubleClick = false;
    // The card lists are emptied here without dropping references, unlike in ClearSlots and
    // ClearSourceRows, so Init expects a view that holds no cards.
    slots.clear();
    hoveredCard = nullptr;
    hoveredClip = hoveredVersion = -1;
    drawnCards.clear();
    thumbnailList.clear();
    rebuildSlots = true;
    stampItemsOnRebuild = false;
    droppedFiles.clear();
    droppedSequences.clear();
    playerFrame = -1;
    hoverFlags = 0;
    cardBusy = false;
    notesScrollCard = nullptr;
    cloneMode = false;
    std::fill(std::begin(dropButtonHover), std::end(dropButtonHover), false);
    timeStep = 0.0;
    dropButtonCount = 0;
    compScanThread = nullptr;
    sourcesMode = false;
    sourceColumns.clear();
    dropTarget = false;
    loadsThisPass = 0;
    selection.clear();
    pendingSelection.clear();
    playerClip = -1;
    gridHoverClip = gridHoverVersion = 0;
    recentre = true;
    menuCard = nullptr;
    menuClip = menuVersion = 0;
    // Zero means that no scale has been recorded yet, so OnViewportChanged skips its footer
    // correction the first time.
    lastPixelSize[0] = lastPixelSize[1] = 0.0f;
    PaneView::Init(viewName, drawEngine);
    KeyHelp* help = ThePlx ? ThePlx->keyHelp : nullptr;
    if (help && help->AddContext(kCutHelpContext, this))
        for (const auto& row : kCutKeys)
            help->AddKey(kCutHelpContext, row[0], row[1]);
}

void CutView::Shutdown() {
    PaneView::Shutdown();
    ReleaseSlotRenders();
    ClearSlots();
    Unload();
}

// Puts the view back to showing no sub. The purge and LibRelease come before the pointers are
// cleared because both need the libraries; LibRelease pairs with the AddLibUse in LoadSub.
// ownerItem is simply forgotten, since LoadSub takes no reference on it.
void CutView::Unload() {
    ReleaseItemRenders(nullptr);
    ClearSlots();
    ClearSelection();
    ClearPending();
    if (renderLibrary) {
        Projects().PurgeUnusedThumbPictures(renderLibrary);
        if (graphLibrary) renderLibrary->LibRelease(graphLibrary);
    }
    trackStack.clear();
    graphLibrary = nullptr;
    renderLibrary = nullptr;
    graph = nullptr;
    ownerItem = nullptr;
    if (ThePlx) ThePlx->CloseToolWindows();
    StopCompScanner();
}

void CutView::Reload(int32_t mode) {
    // Mode 0 does nothing. Every other mode drops the cards, renders, carried items and comp scan;
    // only mode 2 goes on to flush the application's caches and set the player up again.
    if (mode == 0) return;
    ClearMissingFiles();
    ReleaseSlotRenders();
    ReleaseItemRenders(nullptr);
    TrimVideoReaders(0);
    ClearSlots();
    MouseItems::Clear();
    MouseItems::FreeDeferred();
    StopCompScanner();
    // Mode 2 keeps the play path, because its three parts are needed further down to find the
    // playlist again.
    if (mode != 2) ClearPlayPath();
    if (ThePlx) ThePlx->CloseToolWindows();
    if (renderLibrary) Projects().PurgeUnusedThumbPictures(renderLibrary);
    if (mode != 2 || !ThePlx) return;
    ThePlx->FlushCaches(true);
    ThePlx->FlushMediaCache();
    if (!CutTimeline() || !graphLibrary || !ShownTrack()) return;
    MouseItems::Clear();
    PlxProject* project = CutActiveProject();
    if (project && project->Layouts)
        if (PlayerLayout_Layout* single = project->Layouts->LayoutGet("default"))
            if (single->ViewerCount() == 1)
                if (layoutViewer* viewer = single->GetViewer(0)) viewer->SetSourceItem(ownerItem);
    if (View_Player* player = ThePlx->playerView) {
        player->Rebuild();
        if (project)
            if (void* playlist =
                    project->FindPlaylist(playPath[0].Text(), playPath[1].Text(), playPath[2].Text()))
                player->ShowReference(playlist);
    }
    ThePlx->SetMainLayout(GetNativeHandle(), 2);
}

void CutView::Activate() {
    const ViewRect content = mainViewport.GetContentRect();
    const float w = float(content.width), h = float(content.height);
    // A pane of 4 pixels or less in either direction does not count as laid out, so
    // OnViewportChanged does the first lay-out once a real size arrives.
    laidOut = w > 4.0f && h > 4.0f;
    // Half the size divided by 100 on each side gives 0.01 world units per pixel: a pane 1000
    // pixels wide shows -5 to 5, ten units, which is the closest zoom that OnViewportChanged
    // allows.
    SetWorldRect(-w / 200.0f, -h / 200.0f, w / 200.0f, h / 200.0f);
    OnViewportChanged();
    float left, right;
    mainViewport.GetWorldRangeX(left, right);
    // The range moves to centreX, which CenterOnClip records, and keeps its width. PlaceRows then
    // sets the vertical range, and the second OnViewportChanged applies the limits to the result.
    const float width = right - left;
    mainViewport.SetWorldRangeX(centreX - width * 0.5f, centreX + width * 0.5f);
    PlaceRows();
    OnViewportChanged();
    RestoreHelpContext();
    MovieQualityLevel.Set(kCutRenderMode);
    BuildSlots(0);
    if (orvel::TrackView* panel = CutTimeline()) panel->SetVersion(0);
    if (ThePlx) {
        ThePlx->SetHubMode(kCutHubMode);
        ThePlx->RegisterHubTarget(kCutHubSlot, this);
    }
    PaneView::Activate();
}

void CutView::Suspend() {
    if (ThePlx) ThePlx->UnregisterHubTarget(kCutHubSlot, this);
    PaneView::Suspend();
}

void CutView::Update(float seconds) {
    PaneView::Update(seconds);
    View_Cut::Update(seconds); // the farm panel's poll
    timeStep = seconds;
    if (sourcesMode)
        SourcesUpdate(seconds);
    else
        NormalUpdate(seconds);
}

void CutView::Resize() {
    PaneView::Resize();
    ApplyViewLimits();
    OnViewportChanged();
}

bool CutView::HandleInput() {
    // In the sources mode the open farm panel takes the pane's input first; the normal mode gives
    // it its turn among the other tools.
    if (sourcesMode && View_Cut::HandleInput()) return true;
    // Navigation comes first, then the current mode, and StartDrag gets only what neither used.
    // BindPlayerLayout runs in any case, so the layout is attached before the mode handles its
    // input.
    bool handled = HandleNavigation();
    BindPlayerLayout();
    if (!handled) handled = sourcesMode ? SourcesInput() : NormalInput();
    if (!handled) handled = StartDrag();
    return handled;
}

void CutView::Draw() {
    SetFullViewport();
    // The mini-icon width has to be known before anything calls ColumnWidth, which includes the
    // recentring below; otherwise the clip would be centred with a different column width from the
    // one drawn.
    UpdateMiconExtents();
    BindPlayerLayout();
    if (recentre) {
        recentre = false;
        RecentreOnPlayer();
    }
    // The base part: the attached tool window's views (user bar, timeline panel) over the grid;
    // in the sources mode the farm panel after them (the normal mode draws its tools itself).
    if (sourcesMode) {
        SourcesDraw();
        View_Cut::Draw();
    } else {
        NormalDraw();
        PaneView::Draw();
    }
    DrawToolOverlays();
}

// ---- Keeping the view on the grid ----

void CutView::OnViewportChanged() {
    const ViewRect content = mainViewport.GetContentRect();
    const float w = float(content.width), h = float(content.height);
    float left, right, low, high;
    mainViewport.GetWorldRangeX(left, right);
    // 1. Never laid out: a first lay-out, once (the nested call does not come back here). A view
    // activated before its pane had a size kept the canvas's default of one world unit per pixel
    // (a range is not set on an empty content rectangle), which reads as a wide range once the
    // pane has its size: it counts as never laid out too.
    if (w > 4.0f && h > 4.0f && (right - left < 0.1f || !laidOut) && !layingOut) {
        // The nested call takes this 4-unit rectangle through the limits: at 1000 pixels the
        // smallest width is 10 units, so it ends as -5 to 5. laidOut and layingOut are both set
        // before the call, which keeps it from entering this block again.
        SetWorldRect(-2.0f, -2.0f, 2.0f, 2.0f);
        laidOut = true;
        layingOut = true;
        OnViewportChanged();
        layingOut = false;
        RecentreOnPlayer();
    }
    // 2. Zoom limits from the width.
    minWorldWidth = w * 0.01f;
    // A pane 1000 pixels wide may show 10 to 50 world units, that is 0.01 to 0.05 units per pixel,
    // so columns go from their full pixel width down to a fifth of it.
    maxWorldWidth = w / 20.0f;
    mainViewport.GetWorldRangeX(left, right);
    if (right - left < minWorldWidth) {
        const float middle = (left + right) * 0.5f;
        mainViewport.SetWorldRangeX(middle - minWorldWidth * 0.5f, middle + minWorldWidth * 0.5f);
        ApplyViewLimits();
    } else if (right - left > maxWorldWidth) {
        const float middle = (left + right) * 0.5f;
        mainViewport.SetWorldRangeX(middle - maxWorldWidth * 0.5f, middle + maxWorldWidth * 0.5f);
        ApplyViewLimits();
    }
    // 3. The line 51 pixels above the bottom keeps its world y while zooming.
    mainViewport.GetWorldRangeY(low, high);
    // Uses the scale of the previous call, because the old bottom edge was placed with it. With
    // high at 2.13 and 0.01 units per pixel the line lies at 1.62; at a new scale of 0.02 the
    // bottom edge moves to 1.62 + 1.02 = 2.64.
    const float anchor = high - lastPixelSize[1] * kFooterPixels;
    ApplyViewLimits();
    float pixelX, pixelY;
    GetWorldPerPixel(pixelX, pixelY);
    if (lastPixelSize[1] != 0.0f && lastPixelSize[1] != pixelY) {
        mainViewport.GetWorldRangeY(low, high);
        const float height = high - low;
        const float top = anchor + pixelY * kFooterPixels;
        mainViewport.SetWorldRangeY(top - height, top);
    }
    lastPixelSize[0] = pixelX;
    lastPixelSize[1] = pixelY;
    // 4. At most the empty row above the highest version at the top.
    size_t rows = 0;
    for (size_t c = 0; c < slots.size(); ++c) {
        rows = std::max(rows, slots[c].size());
        if (c < sourceColumns.size()) rows = std::max(rows, sourceColumns[c].size());
    }
    int32_t rowTop = 0, rowBottom = 0;
    // Rows count from 0, so passing the count yields the first empty row: with three versions, row
    // 3 starts at world y -4.86, and the view may scroll up to there but not beyond.
    RowSpan(int32_t(rows), rowTop, rowBottom);
    const float t = ScreenToWorldY(rowTop);
    mainViewport.GetWorldRangeY(low, high);
    if (low < t) mainViewport.SetWorldRangeY(t, t + (high - low));
    // 5. At most row 0 and its footer at the bottom.
    const float b = ScreenToWorldDY(1.0f) * kFooterPixels + kRowHeight;
    mainViewport.GetWorldRangeY(low, high);
    // This limit is applied after the upper one and so wins when the view is taller than the grid:
    // row 0 and its footer stay at the bottom and the free space lies above. At 0.01 units per
    // pixel the limit is 1.62 + 0.51 = 2.13.
    if (high > b) mainViewport.SetWorldRangeY(b - (high - low), b);
    redraw = true;
}

void CutView::PlaceRows() {
    float low, high;
    mainViewport.GetWorldRangeY(low, high);
    // Despite its name this is the bottom edge of the view, the same value that OnViewportChanged
    // uses as its lower limit; the range keeps its height and ends there.
    const float top = ScreenToWorldDY(1.0f) * kFooterPixels + kRowHeight;
    mainViewport.SetWorldRangeY(top - (high - low), top);
}

// The result is in pixels at 0.01 world units per pixel, which is why ColumnRect multiplies it by
// 0.01. Spacings of 4 and 4 with a 20-pixel mini-icon give 232, or 2.32 world units.
float CutView::ColumnWidth() const {
    return float(s_CutSpacingLeft.value) + float(MiconW) + float(s_CutSpacingRight.value) + 204.0f;
}

// Each edge is rounded from the boundary it shares with its neighbour, so the right edge of one
// column equals the left edge of the next, without gap or overlap; widths may differ by a pixel
// when zoomed out.
ViewRect CutView::ColumnRect(int32_t clip) {
    const float w = ColumnWidth();
    ViewRect rect;
    const int32_t l = Nearest(WorldToWindowX(0.01f * w * float(clip)));
    const int32_t r = Nearest(WorldToWindowX(0.01f * w * float(clip + 1)));
    rect.x = l;
    rect.y = 0;
    rect.width = r - l;
    rect.height = mainViewport.GetContentRect().height;
    return rect;
}

// Higher rows lie further up, at smaller world y: row 0 spans 0 to 1.62 and row 1 spans -1.62 to
// 0. The results are window pixels.
void CutView::RowSpan(int32_t row, int32_t& top, int32_t& bottom) {
    top = Nearest(WorldToWindowY(-kRowHeight * float(row)));
    bottom = Nearest(WorldToWindowY(kRowHeight - kRowHeight * float(row)));
}

void CutView::CenterOnClip(int32_t clip) {
    const ViewRect column = ColumnRect(clip);
    const float x = ScreenToWorldX((column.x + column.x + column.width) / 2);
    float left, right;
    mainViewport.GetWorldRangeX(left, right);
    const float width = right - left;
    mainViewport.SetWorldRangeX(x - width * 0.5f, x + width * 0.5f);
    centreX = x;
    redraw = true;
}

void CutView::RecentreOnPlayer() {
    _TrackM* track = ShownTrack();
    orvel::TrackView* panel = CutTimeline();
    orvel::PlayerControls* controls = CutPlayerControls();
    if (!track || !controls) return;
    // With a clip under the mouse, the player first moves to the frame read from that clip,
    // rounded to the nearest (24.6 becomes 25), and the view then centres on whatever clip the
    // player is at. The panel needs no test of its own, because controls are only found through
    // it.
    if (hoveredClip != -1)
        if (_ClipM* clip = TrackClipAt(track, hoveredClip)) {
            controls->SetFrame(int32_t(std::floor(NodeGetValueAt(clip, 0) + 0.5f)));
            playerFrame = controls->GetFrame();
            panel->CenterOnFrame(playerFrame);
        }
    const int32_t frame = controls->GetFrame();
    const int32_t clip = TrackClipIndex(track, TrackClipAtFrame(track, frame, nullptr));
    CenterOnClip(clip);
}

void CutView::FollowPlayerClip() {
    SetWorldRect(-2.0f, -2.0f, 2.0f, 2.0f);
    OnViewportChanged();
    RecentreOnPlayer();
}

void CutView::UpdateMiconExtents() {
    int32_t width = 0, height = 0;
    // Hot and cold pictures share one maximum, so a column keeps its width when a mini-icon
    // changes to its hot form. Pictures without a texture are passed over; if none has one, both
    // extents become 0.
    for (orvel::SkinPicture& item : s_CutMicon) {
        item.Resolve();
        const orvel::PlxPicture* picture = item.picture;
        if (!picture || !picture->sprite || !picture->sprite->texture) continue;
        width = std::max(width, int32_t(picture->sprite->texture->width));
        height = std::max(height, int32_t(picture->sprite->texture->height));
    }
    MiconW = width;
    MiconH = height;
}

void CutView::RestoreHelpContext() {
    SetHelpContext(ThePlx ? ThePlx->keyHelp : nullptr, kCutHelpContext);
}

void CutView::BindPlayerLayout() {
    PlxProject* project = CutActiveProject();
    if (!project || !project->Layouts) return;
    PlayerLayout_Tool* tool = project->Layouts;
    // The active layout, else the first, which becomes active.
    if (!tool->ActiveLayout() && tool->LayoutCount() > 0) tool->active = tool->LayoutAt(0);
    if (tool->ActiveLayout()) tool->AttachView(this);
}

bool CutView::LayoutToolInput() {
    PlxProject* project = CutActiveProject();
    PlayerLayout_Tool* tool = project ? project->Layouts : nullptr;
    if (!tool || !tool->IsOpen() || (ThePlx && ThePlx->IsAnyToolOpen())) return false;
    const bool used = tool->Process(this, 0);
    // Process may close the tool, so its state is asked again afterwards and the cut view's help
    // page comes back as soon as it has closed.
    if (!tool->IsOpen()) RestoreHelpContext();
    return used;
}

void CutView::LayoutToolDraw() {
    PlxProject* project = CutActiveProject();
    PlayerLayout_Tool* tool = project ? project->Layouts : nullptr;
    if (!tool || !tool->IsOpen() || (ThePlx && ThePlx->IsAnyToolOpen())) return;
    tool->Draw(this);
}

// ---- The sub ----

void CutView::LoadSub(void* subItem) {
    // The old sub is dropped even when the new item turns out to have no track; the view then
    // stays empty, with ownerItem null.
    ReleaseSlotRenders();
    drawnCards.clear();
    ClearMissingFiles();
    Unload();
    if (_TrackM* track = GetItemTrack(subItem)) {
        ownerItem = static_cast<Thumb_Item*>(subItem);
        graph = GetNodeGraph(track);
        graphLibrary = GetNodeLibB(track->node);
        renderLibrary = GetLibRenderLib(graphLibrary);
        if (renderLibrary) renderLibrary->AddLibUse(graphLibrary);
        trackStack.assign(1, track);
        // The track's clip order, selection curves and range are rebuilt now rather than by the
        // next slot rebuild: an appended clip leaves them as they were, so it is selected nowhere
        // until then, and the player, which loads its sub through here and compiles the track
        // before this view has another pass, would show nothing of it.
        TrackRebuild(track);
        if (orvel::TrackView* panel = CutTimeline()) panel->SetTrack(track);
        if (PlxProject* project = Projects().FindProjectOfGraph(graphLibrary)) {
            project->SetLoadedNames(ownerItem->Name(), track->node ? track->node->name.c_str() : nullptr);
            project->NotifySelectionListeners();
        }
    }
    rebuildSlots = true;
    PlaceRows();
    OnViewportChanged();
}

void CutView::ShowTrack(void* shown) {
    // Replaces the track stack but keeps the loaded graph, library and owner, so the track should
    // belong to the loaded graph, whose library is used to find the project. A null leaves the
    // current track in place.
    auto* track = static_cast<_TrackM*>(shown);
    if (!track) return;
    trackStack.assign(1, track);
    TrackRebuild(track); // as in LoadSub
    if (orvel::TrackView* panel = CutTimeline()) panel->SetTrack(track);
    if (PlxProject* project = Projects().FindProjectOfGraph(graphLibrary))
        project->SetLoadedNames(ownerItem ? ownerItem->Name() : nullptr,
                                track->node ? track->node->name.c_str() : nullptr);
}

void CutView::ShowFirstTrack() {
    if (!graph) {
        LogPrintf(2, "ERROR: No project loaded in to Cut\n");
        return;
    }
    if (_TrackM* track = GraphTrackAt(graph, 0)) ShowTrack(track);
}

void CutView::ClearSlots() {
    ClearMissingFiles();
    ProjectWatcherClear(ThePlx);
    StopCompScan();
    thumbnailList.clear();
    thumbRenderIndex = 0;
    notesAnswers.clear();
    // The watcher is cleared and the comp scan stopped before the cards go. Null entries are
    // allowed, as GiveBackCard returns at once for them.
    for (size_t c = slots.size(); c-- > 0;) {
        std::vector<Thumb_Render*>& list = slots[c];
        for (size_t v = list.size(); v-- > 0;)
            GiveBackCard(list[v]);
        list.clear();
    }
    slots.clear();
}

void CutView::GiveBackCard(Thumb_Render* card) {
    if (!card) return;
    // The project holds no reference to a card (they are never added to it), so the view's own
    // reference is dropped here in both cases, after the card left the carried items.
    if (PlxProject* project = CutActiveProject()) project->DeleteItem(card);
    MouseItems::Remove(card);
    // Plain pointers to the card are cleared before DecRef, which may free it; a new member that
    // remembers a card needs the same treatment here. The entry in slots is left alone, since
    // ClearSlots empties the list after its loop.
    if (hoveredCard == card) hoveredCard = nullptr;
    if (menuCard == card) menuCard = nullptr;
    if (notesScrollCard == card) notesScrollCard = nullptr;
    drawnCards.erase(std::remove(drawnCards.begin(), drawnCards.end(), card), drawnCards.end());
    cardStates.erase(card);
    ++CutCards().givenBack;
    card->DecRef();
}

void CutView::ClearMissingFiles() {
    missingFiles.clear();
}

// ---- What the application and the project ask ----

void* CutView::GetSubItem() {
    return ownerItem;
}

void* CutView::GetFirstTrack() {
    return ShownTrack();
}

void* CutView::LoadedTrack() {
    return ShownTrack();
}

int32_t CutView::MatchFilter(int32_t clip, int32_t version) {
    PlxProject* project = ThePlx ? ThePlx->activeProject : nullptr;
    auto* filter = project ? dynamic_cast<orvel::ThumbFilter*>(project->Filter) : nullptr;
    auto* track = static_cast<_TrackM*>(GetFirstTrack());
    if (!filter || !track) return orvel::ThumbFilter::kFails;
    return filter->Match(track, GridItem(clip, version), clip, version);
}

Thumb_Item* CutView::GridItem(int32_t clip, int32_t version) {
    // The sign is tested before the cast, because -1 as size_t would become a huge index.
    if (clip < 0 || size_t(clip) >= slots.size()) return nullptr;
    if (version < 0 || size_t(version) >= slots[size_t(clip)].size()) return nullptr;
    return slots[size_t(clip)][size_t(version)];
}

bool CutView::FindGridItem(const Thumb_Item* item, int32_t* clip, int32_t* version) {
    // Compares pointers and stops at the first hit. The outputs are written only then, and either
    // may be null; on false they keep what the caller put in.
    for (size_t c = 0; c < slots.size(); ++c)
        for (size_t v = 0; v < slots[c].size(); ++v)
            if (slots[c][v] == item) {
                if (clip) *clip = int32_t(c);
                if (version) *version = int32_t(v);
                return true;
            }
    return false;
}

void CutView::RefreshThumb(int32_t clip, int32_t version) {
    Thumb_Item* card = GridItem(clip, version);
    if (!card) return;
    // The old render is let go before a new one is requested; a position without a card has
    // already been ignored above.
    card->ReleaseRender(true);
    card->RequestRender();
}
