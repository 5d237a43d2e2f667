// The clip grid's input (the grid pass in mode 0): per card the scrub, the band selection, the
// comp card's farm state and keys and the hovered card's keys; after the slots Delete, the drop
// of carried items, the clicks on cards and mini-icons, picking a slot up and the marker key.
#include "app/App_Plx.h"
#include "graph/BaseGraph.h"
#include "graph/LoaderRef.h"
#include "graph/NodeKinds.h"
#include "graph/RenderNode.h"
#include "graph/Tracks.h"
#include "media/items/ThumbItem.h"
#include "orvel/DragValue.h"
#include "platform/Log.h"
#include "platform/SyncEvent.h"
#include "platform/Window.h"
#include "project/EditHistory.h"
#include "project/EditScripts.h"
#include "project/ProjectOperations.h"
#include "project/document/PlxProject.h"
#include "views/ReviewToolServices.h"
#include "views/cut/CutView.h"
#include "views/cut/MouseItems.h"
#include "views/layout/PlayerLayout.h"
#include "views/player/View_Player.h"
#include "views/timeline/PlayerControls.h"
#include "views/timeline/TrackView.h"

#include <algorithm>
#include <cmath>

// Armed by a plain left click that selects a slot or hits a selected one, disarmed by Shift and
// Ctrl clicks, and read by GridInput, which picks the slot up once the pointer drags. It is
// static, so all CutView instances share it.
bool CutView::SelectArmed = false;

namespace {

using Popup = ReviewToolServices::Tool;
// Indexed by the zone IconZone returns, so the order here has to match the mini-icons from top to
// bottom.
constexpr Popup kInputPopups[4] = {Popup::Status, Popup::Assign, Popup::Custom, Popup::Info};

// Virtual keys and the modifier sets of Window::KeyHit.
constexpr uint32_t kKeyBackspace = 8, kKeyDelete = 46, kKeyB = 66, kKeyF = 70, kKeyJ = 74, kKeyM = 77,
                   kKeyS = 83, kKeySlash = 191;
constexpr uint32_t kModNone = 0, kModCtrl = 2, kModAlt = 4;

// Rounds to the nearest integer with halves going up. The floor matters for negative window
// coordinates: -1.7 becomes -2, where a bare cast of -1.2 would give -1.
int32_t InputNearest(float value) {
    return int32_t(std::floor(value + 0.5f));
}

// The comp loader of a card: the version's source node stands for an item's graph (a reference
// node, else its own graph) whose loader has at least one reference.
_Loader* VersionCompLoader(_ClipV* version) {
    if (!version || !version->node) return nullptr;
    BaseNode* source = GetSourceNode(version->node);
    BaseGraph* graph = source ? (source->refGraph ? source->refGraph : source->graph) : nullptr;
    _Loader* loader = GetGraphLoader(graph);
    // A loader without references counts as no comp, which lets CardInput read refs.front()
    // unchecked.
    return loader && !loader->refs.empty() ? loader : nullptr;
}

// Only Thumb_Render cards can yield a loader, so a result here also means the caller's own cast to
// Thumb_Render succeeds.
_Loader* CardCompLoader(Thumb_Item* card, _ClipV* version) {
    return dynamic_cast<Thumb_Render*>(card) ? VersionCompLoader(version) : nullptr;
}

} // namespace

// Answers from the track alone, without needing a card. A negative clip index is turned away
// before the lookup.
bool CutVersionIsComp(_TrackM* track, int32_t clip, int32_t version) {
    _ClipM* node = track && clip >= 0 ? TrackClipAt(track, clip) : nullptr;
    return node && VersionCompLoader(ClipFindVersion(node, version)) != nullptr;
}

// Gives the selection band in window pixels while drag id 3 is active; otherwise it returns false
// and leaves the outputs untouched.
bool CutView::BandRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
    if (orvel::DragValue::ActiveId() != 3) return false;
    const PointI pointer = MousePos();
    // The anchor is kept in world coordinates and converted on every call, so it stays on the same
    // spot of the grid when the view moves or zooms. Min and max then order the corners for any
    // drag direction: anchor (300, 200) and pointer (120, 260) give left 120, right 300, top 200,
    // bottom 260.
    const int32_t ax = InputNearest(WorldToWindowX(bandAnchor[0]));
    const int32_t ay = InputNearest(WorldToWindowY(bandAnchor[1]));
    *left = std::min(ax, pointer.x);
    *right = std::max(ax, pointer.x);
    *top = std::min(ay, pointer.y);
    *bottom = std::max(ay, pointer.y);
    return true;
}

// Maps a window y to an icon zone, or -1 below the last one. With icons 20 high, a gap of 4, a top
// spacing of 6, zoom 1 and the row at 100, the zones end at 126, 154, 178 and 202. There is no
// upper limit, so a y above the row also gives 0; ClickedIconZone rules that out first.
int32_t CutView::IconZone(int32_t y, int32_t rowTop) {
    const float z = GridZoom(), py = float(y), top = float(rowTop);
    const float spacingTop = float(CutMiconSpacing(2));
    const float step = float(MiconH) + float(CutMiconSpacing(3));
    // The status icon's zone ends one icon down, each further zone one step (icon and gap) on.
    for (int32_t zone = 0; zone < 4; ++zone)
        if (py < top + ((zone == 0 ? float(MiconH) : float(zone + 1) * step) + spacingTop) * z) return zone;
    return -1;
}

// Tests x only, with both edges excluded. For a column at 200, a left spacing of 5, icons 20 wide
// and zoom 2, x must lie strictly between 210 and 250.
bool CutView::InIconColumn(int32_t x, int32_t clip) {
    const ViewRect col = ColumnRect(clip);
    const float z = GridZoom(), spacingLeft = float(CutMiconSpacing(0));
    return float(x) > float(col.x) + spacingLeft * z &&
           float(x) < float(col.x) + (float(MiconW) + spacingLeft) * z;
}

// ---- Per card ----

bool CutView::CardInput(Thumb_Item* k, int32_t c, int32_t r) {
    _TrackM* track = ShownTrack();
    Window* window = GetNativeHandle();
    PlxProject* project = ThePlx ? ThePlx->activeProject : nullptr;
    const PointI pointer = MousePos();
    _ClipM* clip = track ? TrackClipAt(track, c) : nullptr;
    _ClipV* version = clip ? ClipFindVersion(clip, r) : nullptr;
    bool consumed = false;
    // 1. The scrub along the card's top band.
    bool busy = false, finished = false;
    if (k->Scrub(this, pointer, &busy, leftClick, &finished)) {
        consumed = true;
        drawnCards.push_back(k);
        // The stored frame counts from one, so the card's frame 0 is written as 1.
        if (version) ClipSetRaw(version, "userframe", float(k->currentFrame + 1));
        // Using up the click here keeps LeftClickGrid, which runs after the slots, from also
        // treating the scrub as a selection.
        leftClick = false;
    }
    // Collected over the cards of the pass; a plain assignment would let a later idle card hide
    // one that is busy.
    cardBusy = cardBusy || busy;
    // Kept outside the scrub branch because Scrub reports the end through its own flag, whatever
    // it returns.
    if (finished) ReleaseCardRender(k);
    // 2. A running band queues the cards it meets.
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    if (BandRect(&left, &top, &right, &bottom)) {
        const RectI K = k->GetRect();
        // Touching edges count as a hit, so a card starting at x 300 is caught by a band ending at
        // 300.
        if (K.left <= right && left <= K.right && K.top <= bottom && top <= K.bottom) AddToSelection(c, r);
    }
    // 3. Comp cards: the farm state and the keys of the hovered one.
    auto* rendered = dynamic_cast<Thumb_Render*>(k);
    if (_Loader* loader = CardCompLoader(k, version)) {
        ReviewToolServices& tools = ReviewTools();
        const char* compFile = loader->refs.front()->file.c_str();
        if (rendered && tools.ToolExists(Popup::Farm)) {
            // The two fields work as a pair: farming alone marks a comp on the farm without
            // progress, and a percentage above zero replaces it. A running comp at 40 percent ends
            // with farming false and farmPercent 40; at 0 percent the farming flag stays as
            // reported.
            rendered->farming = tools.IsCompFarming(compFile);
            rendered->farmPercent = 0;
            if (tools.IsCompRunning(compFile)) {
                rendered->farmPercent = tools.CompFarmPercent(compFile);
                if (rendered->farmPercent > 0) rendered->farming = false;
            }
        } else if (rendered) {
            rendered->farming = false;
            rendered->farmPercent = 0;
        }
        // Only the comp card under the pointer takes these keys, otherwise one key press would
        // change every comp card in the grid.
        if (k == hoveredCard && window) {
            bool output = false;
            for (uint32_t digit = 0; digit <= 9; ++digit) {
                for (uint32_t modifiers : {kModNone, kModAlt}) {
                    // The virtual key codes of the digit row equal the characters '0' to '9', so
                    // the digit can simply be added.
                    if (!window->KeyHit('0' + digit, modifiers)) continue;
                    // 1 selects the first output, 0 the tenth; Alt counts disabled outputs too.
                    loader->SelectRefOutput(int32_t((digit + 9) % 10), modifiers == kModNone);
                    output = true;
                }
            }
            if (output) {
                // The picture of the former output no longer applies, so it is released and
                // requested anew. Setting lastRenderedFrame one below the current frame makes the
                // two differ, and the event wakes whoever waits on it.
                k->ReleaseRender(false);
                k->RequestRender();
                k->lastRenderedFrame = k->currentFrame - 1;
                if (App_Plx::WakeEvent) App_Plx::WakeEvent->Set();
                if (project) project->SetNeedsSaving(true);
                consumed = true;
            }
            if (window->KeyHit(kKeyF, kModCtrl)) {
                tools.EditComp(k);
                consumed = true;
            }
            if (window->KeyHit(kKeyS, kModCtrl)) {
                ProjectOps().RunFarmSubmitScript(project, k);
                consumed = true;
            }
        }
        // What the comp scan found for the card's comps, with the clip's current points.
        ApplyCompScan(track, clip, k);
    } else if (rendered) {
        // A render card whose version has no comp references must lose the state of an earlier
        // comp, or it would go on showing farm progress.
        rendered->farming = false;
        rendered->farmPercent = 0;
        rendered->needsRender = false;
    }
    // 4. The hovered card's keys, asked once it is known.
    if (hoveredCard && window) {
        if (window->KeyHit(kKeyJ, kModNone)) {
            drawnCards.push_back(hoveredCard);
            // These keys act on the hover indices, not on c and r, because this block can be
            // reached from the call for a different card.
            _ClipM* hoveredClip = track ? TrackClipAt(track, gridHoverClip) : nullptr;
            OpenMetaData(hoveredClip ? ClipFindVersion(hoveredClip, gridHoverVersion) : nullptr);
            consumed = true;
        }
        if (window->KeyHit(kKeyM, kModNone)) {
            auto* item =
                static_cast<Thumb_Item*>(gridHoverClip >= 0 && gridHoverVersion >= 0
                                             ? GetVersionItem(project, track, gridHoverClip, gridHoverVersion)
                                             : nullptr);
            if (item)
                RevealItemMedia(item);
            else
                LogPrintf(1, "WARNING: item not found\n");
            consumed = true;
        }
    }
    return consumed;
}

// ---- After the slots ----

bool CutView::GridInput() {
    _TrackM* track = ShownTrack();
    Window* window = GetNativeHandle();
    PlxProject* project = ThePlx ? ThePlx->activeProject : nullptr;
    if (!track || !window || !project) return false;
    bool consumed = false;
    const int32_t i = insertClip, v = insertVersion;
    // 1. Delete with the keyboard, nothing selected.
    if (selection.empty() &&
        (window->KeyHit(kKeyDelete, kModNone) || window->KeyHit(kKeyBackspace, kModNone))) {
        // While items are carried, Delete only empties the carried list: no script runs and no
        // undo record is opened.
        if (project->AllowChanges(true)) {
            if (MouseItems::Count() > 0) {
                MouseItems::Clear();
            } else {
                // The record is closed on every path below, also when no slot is hovered or the
                // script text is empty. A hovered clip is tested first and so wins over a hovered
                // item.
                BeginUndoRecord("Delete");
                if (hoverFlags & HOVER_CLIP) {
                    const std::string text = ScriptClipDeleteAt(track, i);
                    if (!text.empty()) ThePlx->RunScript(1, text.c_str(), true, true);
                } else if (_ClipM* clip =
                               (hoverFlags & HOVER_ITEM) && i >= 0 ? TrackClipAt(track, i) : nullptr) {
                    const std::string text = ScriptVersionDelete(clip, v);
                    if (!text.empty()) ThePlx->RunScript(1, text.c_str(), true, true);
                }
                EndUndoRecord();
                // The slots mirror the track's clips and versions, so after a deletion they have
                // to be built again before their indices are used.
                rebuildSlots = true;
                project->SetNeedsSaving(true);
            }
        }
        // The key counts as used even when AllowChanges refuses the deletion.
        consumed = true;
        dropHoveredCard = true;
    }
    // 2.
    if (DropCarriedItems(hoverFlags, hoverFlags, i, v)) consumed = true;
    // 3. Clicks, unless items are carried or B turns them into a band.
    if (MouseItems::Count() == 0 && !window->KeyDown(kKeyB)) {
        if (rightClick && RightClickIcons()) consumed = true;
        if (leftClick && LeftClickGrid()) consumed = true;
    }
    // 4. Picking the armed slot up.
    if (window->Dragging() && SelectArmed && selection.size() == 1) {
        // A refusal disarms the slot, so the question is not put again on each further pass of the
        // same drag.
        if (!project->AllowChanges(true)) {
            SelectArmed = false;
        } else if ((hoverFlags & HOVER_GRID) && gridHoverClip != -1) {
            _ClipM* clip = TrackClipAt(track, i);
            CarriedItem* record = nullptr;
            if (hoverFlags & HOVER_CLIP) {
                record = MouseItems::AddClip(clip);
                if (record) record->clipIndex = gridHoverClip;
            } else if (hoverFlags & HOVER_ITEM) {
                Thumb_Item* item = GridItem(gridHoverClip, gridHoverVersion);
                // When the grid holds no item for the slot, the project is asked for the version's
                // item instead.
                if (!item)
                    item = static_cast<Thumb_Item*>(
                        GetVersionItem(project, track, gridHoverClip, gridHoverVersion));
                record = MouseItems::AddItem(item);
                if (record) {
                    record->clipIndex = gridHoverClip;
                    record->versionIndex = gridHoverVersion;
                }
            }
            if (record) MouseItems::SetSource(record, ownerItem, track);
            // Besides dropping the highlight, this ends the pickup: the step needs exactly one
            // selected slot, so it does not add the item again while the drag goes on.
            ClearSelection();
        }
    }
    // 5. The marker at the player's frame.
    if (window->KeyHit(kKeySlash, kModNone)) {
        orvel::TrackView* panel = ThePlx->GetTrackView();
        if (panel && panel->controls) panel->ToggleMarker(panel->controls->GetFrame());
        consumed = true;
    }
    return consumed;
}

bool CutView::RightClickIcons() {
    const int32_t hc = gridHoverClip;
    if (hc < 0 || size_t(hc) >= slots.size()) return false;
    const int32_t count = int32_t(slots[size_t(hc)].size());
    // A hover row past the clip's last slot becomes -1, which ClickedIconZone rejects. With three
    // slots, rows 0 to 2 are kept and row 3 is not.
    const int32_t v = gridHoverVersion < count ? gridHoverVersion : -1;
    const int32_t zone = ClickedIconZone(hc, v);
    // The last zone, Info, has no dialog on the right button, but its click is still reported as
    // used.
    if (zone < 0 || zone == 3) return zone == 3;
    ReviewTools().OpenPopupDialog(kInputPopups[zone], ThePlx->activeProject, this, ownerItem, ShownTrack(),
                                  hc, v);
    return true;
}

// Returns the icon zone under the pointer for one slot, or -1. Both click handlers go through it,
// so left and right clicks agree on where the icons are.
int32_t CutView::ClickedIconZone(int32_t clip, int32_t v) {
    const PointI p = MousePos();
    if (!InIconColumn(p.x, clip) || v < 0 || !miconsClickable) return -1;
    if (size_t(clip) >= slots.size() || size_t(v) >= slots[size_t(clip)].size()) return -1;
    int32_t top = 0, bottom = 0;
    RowSpan(v, top, bottom);
    const int32_t footer = mainViewport.GetContentRect().height - 51;
    // The upper limit has to be checked here because IconZone has none. The bottom 51 pixels of
    // the content area take no icon clicks: at a height of 900, y 849 and below it on screen are
    // refused.
    if (!(float(p.y) > float(top) + float(CutMiconSpacing(2)) * GridZoom()) || p.y >= footer) return -1;
    return IconZone(p.y, top);
}

bool CutView::LeftClickGrid() {
    const int32_t hc = gridHoverClip, hv = gridHoverVersion;
    Window* window = GetNativeHandle();
    // 1.
    if (IsSelected(hc, hv)) SelectArmed = true;
    // 2. No column under the pointer.
    if (hc < 0 || size_t(hc) >= slots.size()) {
        // A click beside the columns drops the selection but returns false, leaving the click
        // unconsumed.
        ClearSelection();
        return false;
    }
    // 3. Shift: the range from the last selected slot.
    if (window->ShiftOnly()) {
        if (!selection.empty()) {
            // The anchor is copied out first because the loop below adds to the same selection.
            // From slot (2, 1) to (4, 3) it covers clips 2 to 4 with versions 1 to 3, nine slots.
            // An anchor version of -1 stands for the clip itself, so whole clips are added.
            const int32_t lc = selection.back().clip, lv = selection.back().version;
            for (int32_t c = std::min(lc, hc); c <= std::max(lc, hc); ++c) {
                if (lv == -1)
                    AddToSelection(c, -1);
                else
                    for (int32_t r = std::min(lv, hv); r <= std::max(lv, hv); ++r)
                        AddToSelection(c, r);
            }
        } else {
            AddToSelection(hc, hv);
        }
        // The argument tells the commit which click it was: 1 for Shift, -1 for Ctrl, 0 for a
        // plain one. The queued slots are handed over in that call.
        CommitSelection(1);
        SelectArmed = false;
        return true;
    }
    // 4. Ctrl: toggle.
    if (window->CtrlOnly()) {
        AddToSelection(hc, hv);
        CommitSelection(-1);
        SelectArmed = false;
        return true;
    }
    // 5.
    const int32_t count = int32_t(slots[size_t(hc)].size());
    const int32_t v = hv < count ? hv : -1;
    if (InIconColumn(MousePos().x, hc)) {
        // The icon column never selects: its zones open or close the slot's popup.
        const int32_t zone = ClickedIconZone(hc, v);
        // Inside the icon column but off the icons, the click neither selects nor counts as used.
        if (zone < 0) return false;
        const Popup popup = kInputPopups[zone];
        ReviewToolServices& tools = ReviewTools();
        // A second click on the same icon of the same slot closes the popup instead of opening it
        // again.
        if (tools.PopupTargets(popup, ownerItem, ShownTrack(), hc, v)) {
            tools.CloseTool(popup);
            return true;
        }
        const ViewRect col = ColumnRect(hc);
        int32_t top = 0, bottom = 0;
        RowSpan(v, top, bottom);
        ReviewToolServices::PopupCell cell;
        // The cell starts right of the icon column, so the popup leaves the icons clickable.
        // Custom gets twice the width: a cell from 250 to 400 is extended to 550.
        cell.left = col.x + int32_t((float(MiconW) + float(CutMiconSpacing(0))) * GridZoom());
        cell.top = top;
        cell.right = col.x + col.width;
        cell.bottom = bottom;
        if (popup == Popup::Custom) cell.right = cell.left + 2 * (cell.right - cell.left);
        tools.OpenPopup(popup, ThePlx->activeProject, this, ownerItem, ShownTrack(), hc, v, cell,
                        GridItem(hc, v));
        return true;
    }
    if (hoverFlags & (HOVER_INSERT_CLIP | HOVER_INSERT_VERSION)) return false;
    // A slot that is already selected is left alone, so clicking into a multiple selection does
    // not reduce it to one slot.
    if (!IsSelected(hc, v)) {
        AddToSelection(hc, v);
        CommitSelection(0);
    }
    SelectArmed = true;
    if (doubleClick && selection.size() <= 1) {
        // Passing -1 means the hovered clip. The loop points are set before the view switch is
        // requested, so the player opens on this clip's range.
        SetLoopInAtClip(-1);
        SetLoopOutAtClip(-1);
        PlxProject* project = ThePlx->activeProject;
        if (project && project->Layouts) project->Layouts->ShowCutViewSub();
        // SelectVersion counts from one: slot 2 asks for version 3, and -1, the clip itself, falls
        // back to version 1.
        if (ThePlx->playerView) ThePlx->playerView->SelectVersion(std::max(v, 0) + 1);
        ThePlx->RequestViewSwitch(GetNativeHandle(), 2);
    }
    return true;
}

// ---- Loop points at a clip ----

void CutView::SetLoopInAtClip(int32_t clip) {
    LoopAtClip(clip, false);
}

void CutView::SetLoopOutAtClip(int32_t clip) {
    LoopAtClip(clip, true);
}

void CutView::LoopAtClip(int32_t clip, bool out) {
    _TrackM* track = ShownTrack();
    // Only -1 stands for the hovered clip; other indices outside the slots, or no hover at all,
    // end the call without a change.
    const int32_t index = clip == -1 ? gridHoverClip : clip;
    if (!track || index < 0 || size_t(index) >= slots.size()) return;
    _ClipM* node = TrackClipAt(track, index);
    orvel::TrackView* panel = ThePlx ? ThePlx->GetTrackView() : nullptr;
    if (!node || !panel || !panel->controls) return;
    const int32_t frame = InputNearest(ClipGetRaw(node, out ? "outPoint" : "inPoint"));
    if (out) {
        panel->controls->SetLoopOut(frame);
        // The view centres on the frame before the out point, while the loop takes the point
        // itself: an out point of 150 sets 150 and centres on 149.
        panel->CenterOnFrame(frame - 1);
    } else {
        panel->controls->SetLoopIn(frame);
        panel->CenterOnFrame(frame);
    }
}
