// The cut view's sources mode: for each clip whose version-0 media has a loader, the media that
// the clip's comp loads (the files of its Loader tools), dropped into the active project and shown
// in a column laid out like the grid's, one row per Loader. The mode has no selection, no
// mini-icons, no drop into the grid and no tools; Esc, Tab or its context menu's "Show Versions"
// leave it, and the items leave the project with it.
//
// The Loader file names come from comps that other users write: they go to the project's drop as
// plain paths and are never run or expanded here.
#include "app/App_Plx.h"
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "farm/CompFiles.h"
#include "graph/LoaderRef.h"
#include "graph/NodeKinds.h"
#include "graph/Tracks.h"
#include "media/items/ThumbCard.h"
#include "media/items/ThumbItem.h"
#include "orvel/Menus/ContextMenu.h"
#include "orvel/Skin.h"
#include "orvel/Tool.h"
#include "platform/Cursor.h"
#include "platform/Log.h"
#include "platform/Window.h"
#include "project/document/PlxProject.h"
#include "views/KeyHelp.h"
#include "views/ReviewToolServices.h"
#include "views/cut/CutView.h"
#include "views/cut/DropButtons.h"
#include "views/cut/MouseItems.h"
#include "views/timeline/PlayerControls.h"
#include "views/timeline/TrackView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

using SourcesTool = ReviewToolServices::Tool;

constexpr int32_t kSourcesHelpContext = 4;
constexpr int16_t kSourcesClickLevel = 6;
constexpr uint32_t kSourcesKeyTab = 9, kSourcesKeyEscape = 27;
// The cursor shapes of the build.
constexpr int kSourcesBusyCursor = 0, kSourcesArrowCursor = 1;

orvel::SkinColor s_SourcesTextColor("View.Cut.Sources.TextColor", 1, 1, 1, 1);
orvel::SkinFont s_SourcesFont("View.Cut.Sources.Font");
orvel::SkinColor s_SourcesFill1("View.Cut.Sources.Fill1Color", 1, 1, 1, 1);
orvel::SkinColor s_SourcesFill2("View.Cut.Sources.Fill2Color", 1, 1, 1, 1);
orvel::SkinColor s_SourcesBackColor("View.Cut.Sources.BackColor", 1, 1, 1, 1);
orvel::SkinColor s_SourcesBevelHi("View.Cut.Sources.BevelHiColor", 1, 1, 1, 1);
orvel::SkinColor s_SourcesBevelLo("View.Cut.Sources.BevelLoColor", 1, 1, 1, 1);

PlxProject* SourcesActiveProject() {
    return ThePlx ? ThePlx->activeProject : nullptr;
}

orvel::PlayerControls* SourcesControls() {
    orvel::TrackView* panel = ThePlx ? ThePlx->GetTrackView() : nullptr;
    return panel ? panel->controls : nullptr;
}

// The project an item of the columns belongs to, while that project is still open (a closed one
// has already let its items go).
PlxProject* SourcesOpenOwner(Thumb_Item* item) {
    // The owner pointer is only compared with the open projects, not followed, so it may point to
    // a project that is already closed; for such an item the result is null and the caller leaves
    // the project call out.
    PlxProject* owner = item->project;
    if (!owner || !ThePlx) return owner;
    const std::vector<PlxProject*>& open = ThePlx->projects;
    return std::find(open.begin(), open.end(), owner) != open.end() ? owner : nullptr;
}

// The one entry of the sources mode's context menu.
intptr_t SourcesShowVersionsChosen(void* target, orvel::Object*, uint32_t, int32_t, void*, orvel::TagList*) {
    static_cast<CutView*>(target)->ShowVersions();
    return 0;
}

} // namespace

// Hands out a reference to one shared object, so a caller can assign a reader that ShowSources
// then uses. While the object tests false, ShowSources goes to ReadCompLoaderFiles instead.
CutCompLoaderReader& CutSourcesCompReader() {
    static CutCompLoaderReader reader;
    return reader;
}

// ---- Building and clearing the columns ----

void CutView::ShowSources() {
    SetCursorShape(kSourcesBusyCursor, false);
    sourcesMode = true;
    // Items from an earlier call are released before new ones are dropped, so calling this again
    // while the mode is on rebuilds the columns instead of appending to them.
    ClearSourceRows();
    PlxProject* project = SourcesActiveProject();
    _TrackM* track = ShownTrack();
    // Each column goes into the list before it is filled, so that whatever a failure leaves behind
    // is still taken out of the project with the columns.
    const auto build = [&] {
        const int32_t clipCount = TrackClipCount(track);
        for (int32_t i = 0; i < clipCount; ++i) {
            _ClipM* clip = TrackClipAt(track, i);
            void* media = clip ? GetClipItem(clip, 0) : nullptr;
            _Loader* loader = media ? GetObjectLoader(media) : nullptr;
            // A clip without media or loader gets no column at all, so a column index is not a
            // clip index: with three clips of which the second has no loader, the third clip fills
            // column 1 and is labelled 2.
            if (!loader) continue;
            sourceColumns.emplace_back();
            std::vector<Thumb_Item*>& column = sourceColumns.back();
            // The column already exists at this point, so a loader without a usable first ref
            // shows as an empty column and keeps its place between its neighbours. Only the first
            // ref supplies the comp.
            if (loader->refs.empty() || !loader->refs.front()) continue;
            const std::string comp = loader->refs.front()->file;
            std::vector<std::string> files;
            const CutCompLoaderReader& reader = CutSourcesCompReader();
            if (reader)
                reader(comp.c_str(), files);
            else
                ReadCompLoaderFiles(comp.c_str(), files);
            for (const std::string& file : files) {
                std::vector<Thumb_Item*> items;
                // The path is tried as a sequence first, and as a single file when that fails or
                // yields nothing. The list is emptied in between so that leftovers of the first
                // attempt are not taken for the result of the second.
                if (!project->DropSequence(file.c_str(), items) || items.empty()) {
                    items.clear();
                    project->DropFileList({file}, items, 0, false);
                }
                Thumb_Item* first = items.empty() ? nullptr : items.front();
                if (first) first->IncRef();
                // A null is stored for a file that could not be dropped, so the row number stays
                // equal to the file's position in the list: if the second of three files fails,
                // the third still sits in row 2. SourcesPass and ClearSourceRows skip the nulls.
                column.push_back(first);
            }
        }
    };
    if (project && track) {
        try {
            build();
        } catch (const std::exception& error) {
            LogPrintf(2, "ERROR: Show Sources stopped: %s\n", error.what());
        } catch (...) {
            LogPrintf(2, "ERROR: Show Sources stopped: unknown exception\n");
        }
    }
    // Reached on success and after a caught exception alike, so the busy cursor does not stay on;
    // columns filled before a failure remain on show.
    SetCursorShape(kSourcesArrowCursor, false);
    redraw = true;
}

void CutView::ShowVersions() {
    LogPrintf(0, "Switching to Version view\n");
    sourcesMode = false;
    ClearSourceRows();
    redraw = true;
}

void CutView::ClearSourceRows() {
    // The list is taken first: deleting an item may come back into the view.
    std::vector<std::vector<Thumb_Item*>> columns;
    columns.swap(sourceColumns);
    for (std::vector<Thumb_Item*>& column : columns)
        for (Thumb_Item* item : column) {
            if (!item) continue;
            if (hoveredCard == item) hoveredCard = nullptr;
            // DeleteItem comes before DecRef: the reference that ShowSources took keeps the item
            // valid while the project removes it.
            if (PlxProject* owner = SourcesOpenOwner(item)) owner->DeleteItem(item);
            item->DecRef();
        }
}

// ---- The pass ----

void CutView::SourcesUpdate(float seconds) {
    timeStep = seconds;
    // The grid's slots are still rebuilt in this mode, because OnViewportChanged walks them to
    // count rows and looks at a source column only where a slot column with the same index exists.
    if (rebuildSlots) BuildSlots(0);
    FollowAndWrapGrid();
    Window* window = GetNativeHandle();
    if (window && ThePlx) ThePlx->SetSplitPosition(window, window->splitPositions[2]);
    TakeDroppedFiles(true);
    orvel::PlayerControls* controls = SourcesControls();
    if (controls && controls->playState == orvel::kPlayForward && ThePlx)
        ThePlx->RequestViewSwitch(window, 2);
}

bool CutView::SourcesInput() {
    // 1.
    Window* window = GetNativeHandle();
    // Without focus, or with a tool open, the pass ends before the click and hover fields are
    // touched, so they keep their last values, and Esc and Tab do not leave the mode.
    if (!window || !window->HasFocus() || (ThePlx && ThePlx->IsAnyToolOpen())) return false;
    // 2.
    leftClick = window->LeftClicked(kSourcesClickLevel);
    rightClick = window->RightClicked(kSourcesClickLevel);
    doubleClick = false;
    hoveredCard = nullptr;
    hoveredClip = hoveredVersion = -1;
    // 3.
    const bool consumed = SourcesPass(0);
    // 4.
    ReviewTools().SetOverviewRow(0, -1, -1);
    // 5.
    if (!consumed && MouseItems::Count() == 0 && !App_Plx::IsTypedEntryActive() && rightClick &&
        window->NoModifiers())
        if (auto* host = dynamic_cast<orvel_Tool*>(toolWindow)) {
            // The menu opens only for a right click that no item used, with nothing carried by the
            // mouse, no typed entry and no modifier key; with carried items the same click clears
            // those instead. The view travels as the hook's target and comes back as the argument
            // that SourcesShowVersionsChosen casts.
            const orvel::Hook chosen{this, &SourcesShowVersionsChosen, 0, nullptr};
            orvel::ContextMenu* menu = orvel::NewContextMenu(0);
            menu->AddChild(
                orvel::NewMenuItem(orvel::ViewTag::Title, "Show Versions", orvel::MenuTag::Hook, &chosen, 0));
            host->AddViewAtMouse(menu);
        }
    // 6.
    if (rightClick && MouseItems::Count() > 0) MouseItems::Clear();
    // 7.
    if (window->KeyHit(kSourcesKeyEscape, 0) || window->KeyHit(kSourcesKeyTab, 0)) ShowVersions();
    // 8.
    return consumed;
}

bool CutView::SourcesPass(int32_t mode) {
    // One walk serves both passes, so that placement and hit tests agree: mode 1 draws, and any
    // other mode offers the pointer to the items and returns whether one used it. The drawing pass
    // never reports input as used.
    _TrackM* track = ShownTrack();
    if (!track || sourceColumns.empty()) return false;
    const bool drawing = mode == 1;
    Engine2D* engine = drawing ? DrawEngine() : nullptr;
    DrawContext* context = engine ? engine->Context() : nullptr;
    const ViewRect content = mainViewport.GetContentRect();
    const PointI pointer = MousePos();
    const float z = GridZoom();
    cardBusy = false;
    Thumb_Item* hovered = nullptr;
    bool consumed = false;
    for (size_t j = 0; j < sourceColumns.size(); ++j) {
        const ViewRect col = ColumnRect(int32_t(j));
        const int32_t left = col.x, right = col.x + col.width, top = col.y, bottom = col.y + col.height;
        // A column wholly outside the pane is skipped: in a pane 1000 pixels wide, a left edge at
        // 1000 is out and one at 999 is in. Skipped items keep the position and scale of the last
        // pass that showed them.
        if (!(right > 0 && left < content.width)) continue;
        if (context) {
            // Lines on both edges of columns 0, 2, 4 also border the odd columns between them, so
            // the odd ones need none of their own.
            if (j % 2 == 0) {
                const float grey = 56.0f / 255.0f;
                context->SetColor(grey, grey, grey, 1);
                context->Line(float(left), float(top), float(left), float(bottom));
                context->Line(float(right - 1), float(top), float(right - 1), float(bottom));
            }
            char number[16];
            std::snprintf(number, sizeof number, "%d", int(j) + 1);
            s_SourcesTextColor.Resolve();
            s_SourcesFont.Resolve();
            context->SetTextColor(s_SourcesTextColor.red, s_SourcesTextColor.green, s_SourcesTextColor.blue,
                                  s_SourcesTextColor.alpha);
            context->SetFont(s_SourcesFont.font);
            context->TextDrawCentred(number, int(std::strlen(number)), float((left + right) >> 1),
                                     float(bottom - 12));
        }
        const std::vector<Thumb_Item*>& column = sourceColumns[j];
        for (size_t r = 0; r < column.size(); ++r) {
            Thumb_Item* k = column[r];
            if (!k) continue;
            const PointI centre = CardCentre(int32_t(j), int32_t(r));
            // Both passes place the item before testing it, since panning or zooming after the
            // previous pass has moved its cell.
            k->positionX = centre.x;
            k->positionY = centre.y;
            k->scale = z;
            if (k->ContainsPoint(pointer)) hovered = k;
            cardBusy = cardBusy || Thumb_Item::ScrubbingItem() == k;
            if (drawing) {
                if (!engine || !k->IntersectsRect(content.x, content.y, content.width, content.height))
                    continue;
                // Every visible item loads in the pass: the grid's budget does not apply here.
                bool flush = false;
                LoadCard(k, &flush);
                DrawThumbItem(k, 1.0f, k == hovered, true);
            } else {
                bool busy = false, finished = false;
                // The first item that uses the input clears leftClick, so items later in the walk
                // and code that runs after the pass do not act on the same click again.
                if (k->Scrub(this, pointer, &busy, leftClick, &finished)) {
                    consumed = true;
                    leftClick = false;
                }
                cardBusy = cardBusy || busy;
            }
        }
    }
    return consumed;
}

void CutView::SourcesDraw() {
    ReviewToolServices& tools = ReviewTools();
    Engine2D* engine = DrawEngine();
    const ViewRect content = mainViewport.GetContentRect();
    // 1.
    if (engine) {
        float fill[4];
        s_SourcesFill1.GetRGBA(fill);
        engine->SetFillColorF(fill[0], fill[1], fill[2], fill[3]);
        engine->FillRect(0.0f, 0.0f, float(content.width), float(content.height));
        s_SourcesFill2.GetRGBA(fill);
        engine->SetFillColorF(fill[0], fill[1], fill[2], fill[3]);
        // World y 0 is the top edge of row 0, so the second fill starts 4 pixels below that edge,
        // cut to a whole pixel. A NaN or infinite result falls back to 0, the top of the pane.
        const float top = std::trunc(WorldToWindowY(0.0f) + 4.0f);
        engine->FillRect(0.0f, std::isfinite(top) ? top : 0.0f, float(content.width), float(content.height));
    }
    // 2.
    if (SourcesActiveProject() && ownerItem) {
        if (!ShownTrack()) ShowFirstTrack();
        SourcesPass(1);
    }
    // 3.
    DrawGridFrame(s_SourcesBackColor, s_SourcesBevelHi, s_SourcesBevelLo);
    // 4.
    if (tools.ToolExists(SourcesTool::Overview)) {
        tools.OpenOverview(this, ownerItem, ShownTrack());
        if (tools.ToolActive(SourcesTool::Overview)) tools.ProcessTool(SourcesTool::Overview, this, 1);
    }
    // 5.
    DrawDropProgress(this);
    // 6.
    SetHelpContext(ThePlx ? ThePlx->keyHelp : nullptr, kSourcesHelpContext);
}
