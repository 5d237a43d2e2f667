// The cut view's normal mode: the pass around the clip grid. The update keeps the view on the
// grid and takes the dropped files; the input gives the review tools their turn in a fixed order,
// then the popup menu, the drop buttons, the grid, the band selection, the context menu and the
// shortcuts, and writes the mouse hints; the draw frames the grid and draws the tools over it.
#include "app/App_Plx.h"
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "graph/RenderNode.h"
#include "graph/Tracks.h"
#include "media/items/ThumbItem.h"
#include "orvel/DragValue.h"
#include "orvel/MouseInfo.h"
#include "orvel/Skin.h"
#include "orvel/Tool.h"
#include "platform/Log.h"
#include "platform/Window.h"
#include "project/ProjectOperations.h"
#include "project/ProjectServices.h"
#include "project/document/PlxProject.h"
#include "views/DropStore.h"
#include "views/ReviewToolServices.h"
#include "views/cut/CutView.h"
#include "views/cut/DropButtons.h"
#include "views/cut/MouseItems.h"
#include "views/cut/VersionValues.h"
#include "views/layout/PlayerLayout.h"
#include "views/player/View_Player.h"
#include "views/timeline/PlayerControls.h"
#include "views/timeline/TrackView.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <string>

namespace {

using NormalTool = ReviewToolServices::Tool;

// The tools that take the view's input before the grid, in their fixed order; the first open one
// is the one drawn.
constexpr NormalTool kNormalTools[8] = {NormalTool::Farm,   NormalTool::Proxy,  NormalTool::Render,
                                        NormalTool::Audio,  NormalTool::Status, NormalTool::Assign,
                                        NormalTool::Custom, NormalTool::Info};

// Hint pages of the pass (the manual pages F1 opens).
constexpr int32_t kNormalBusyPage = 8, kNormalDropPage = 6, kNormalGridPage = 5;
// The drag id of the band selection. Step 12 of the input begins the drag with it and later
// compares the active drag id with it, so another DragValue in progress is never taken for a band.
constexpr int32_t kNormalBandDrag = 3;
constexpr int16_t kNormalClickLevel = 6;

// Virtual keys and the exact modifier sets of Window::KeyHit.
enum NormalKey : uint32_t {
    kNkBackspace = 8,
    kNkTab = 9,
    kNkEscape = 27,
    kNkSpace = 32,
    kNkEnd = 35,
    kNkHome = 36,
    kNkLeft = 37,
    kNkRight = 39,
    kNkDelete = 46,
    kNkA = 65,
    kNkB = 66,
    kNkC = 67,
    kNkD = 68,
    kNkF = 70,
    kNkI = 73,
    kNkL = 76,
    kNkM = 77,
    kNkO = 79,
    kNkP = 80,
    kNkR = 82,
    kNkV = 86,
    kNkX = 88,
    kNkNumpad0 = 96,
};
// The sets combine as bits: Ctrl+Shift is 2 + 1 = 3. Because the sets are matched exactly,
// Ctrl+Right and Ctrl+Shift+Right stay two separate shortcuts although both hold Ctrl.
constexpr uint32_t kNmNone = 0, kNmShift = 1, kNmCtrl = 2, kNmCtrlShift = 3, kNmAlt = 4;

// The player's transport commands the shortcuts send.
enum NormalCommand : int32_t {
    kNcLoopIn = 1,
    kNcPrevClip = 2,
    kNcNextClip = 6,
    kNcEnd = 7,
    kNcPrevFiltered = 9,
    kNcNextFiltered = 10,
    kNcClipMiddle = 12,
};

// The frame around the grid.
orvel::SkinColor s_NormalBackColor("View.Cut.Versions.BackColor", 1, 1, 1, 1);
orvel::SkinColor s_NormalBevelHi("View.Cut.Versions.BevelHiColor", 1, 1, 1, 1);
orvel::SkinColor s_NormalBevelLo("View.Cut.Versions.BevelLoColor", 1, 1, 1, 1);

// The labels of the drop buttons, by button.
const char* const kNormalDropLabels[5] = {"Delete item(s) from project", "Cloning on/off",
                                          "Remove item(s) from mouse", "Open render manager", "Submit comp"};

// Null before the application exists and while no project is active. A non-null result therefore
// also proves ThePlx is set, which some shortcuts rely on.
PlxProject* NormalProject() {
    return ThePlx ? ThePlx->activeProject : nullptr;
}

orvel::TrackView* NormalPanel() {
    return ThePlx ? ThePlx->GetTrackView() : nullptr;
}

// Null when there is no application or no track view, so callers test this one pointer instead of
// the whole chain.
orvel::PlayerControls* NormalControls() {
    orvel::TrackView* panel = NormalPanel();
    return panel ? panel->controls : nullptr;
}

bool NormalToolOpen() {
    return ThePlx && ThePlx->IsAnyToolOpen();
}

} // namespace

// ---- Update ----

void CutView::NormalUpdate(float seconds) {
    // 1. (The farm panel's refresh runs in the base's update on every pass.)
    timeStep = seconds;
    // Deleting a carried item in NormalInput just raises this flag. The slot lists are rebuilt
    // here, before the grid is followed and wrapped.
    if (rebuildSlots) BuildSlots(0);
    // 2.
    FollowAndWrapGrid();
    // 3. (Applying an unchanged value does nothing.)
    Window* window = GetNativeHandle();
    // Positions of 1 or less are not handed on.
    if (window && ThePlx && window->splitPositions[2] > 1)
        ThePlx->SetSplitPosition(window, window->splitPositions[2]);
    // 4.
    TakeDroppedFiles();
    // 5.
    orvel::PlayerControls* controls = NormalControls();
    // Playback started while the cut view is up moves the window to view 2, the same request the
    // Tab and Space shortcuts make.
    if (controls && controls->playState == orvel::kPlayForward && ThePlx)
        ThePlx->RequestViewSwitch(window, 2);
}

// Centres the grid on the clip being played, then wraps it: once all columns have left the window
// on one side, the visible world range is shifted so that they come back in from the other side.
void CutView::FollowAndWrapGrid() {
    if (_TrackM* track = ShownTrack()) {
        if (orvel::PlayerControls* controls = NormalControls()) {
            const int32_t frame = controls->GetFrame();
            // The last frame followed is remembered, so the view is centred when the player moves
            // and is otherwise left where the user scrolled it.
            if (frame != playerFrame) {
                playerFrame = frame;
                CenterOnClip(TrackClipIndex(track, TrackClipAtFrame(track, frame, nullptr)));
            }
        }
        // The column at index clipCount lies one past the last clip, so the extent includes one
        // extra column and keeps a width even for a track without clips.
        const int32_t clipCount = TrackClipCount(track);
        const ViewRect first = ColumnRect(0);
        const ViewRect after = ColumnRect(clipCount);
        const int32_t left = first.x, right = after.x + after.width;
        // The shift is the window width plus the grid width, in world units. With a content width
        // of 1000 and columns from -610 to -10, it is 1600 pixels: the grid lands at 990 to 1590,
        // just inside the right edge. Because it is then partly visible, the opposite test does
        // not throw it back on the next update.
        const float span =
            float(mainViewport.GetContentRect().width + (right - left)) * ScreenToWorldDX(1.0f);
        float low, high;
        mainViewport.GetWorldRangeX(low, high);
        if (right < 0) {
            mainViewport.SetWorldRangeX(low - span, high - span);
            redraw = true;
        } else if (left > mainViewport.GetContentRect().width) {
            mainViewport.SetWorldRangeX(low + span, high + span);
            redraw = true;
        }
        // The range is read again because the wrap may just have moved it; centreX must be the
        // middle of the range now in force.
        mainViewport.GetWorldRangeX(low, high);
        centreX = (low + high) * 0.5f;
    }
}

// ---- Input ----

bool CutView::NormalInput() {
    // The result says whether the pass used the input. A step that uses it sets a flag that later
    // steps test, so the order of the steps decides who wins a click.
    ReviewToolServices& tools = ReviewTools();
    // 1.
    if (!tools.ToolExists(NormalTool::Overview)) tools.CreateTool(NormalTool::Overview);
    MouseInfo::Begin(this);
    // 2.
    Window* window = GetNativeHandle();
    // Without the keyboard focus no tool, grid or shortcut gets a turn, and the hover values keep
    // what the last full pass left in them.
    if (!window || !window->HasFocus()) return false;
    // 3.
    if (tools.ToolExists(NormalTool::MenuBar)) tools.BindMenuBar(this);
    PlxProject* project = NormalProject();
    // The tools and the grid pass below need a track, so the first one is chosen before they run.
    // NormalDraw makes the same test, as it can run without this step.
    if (project && ownerItem && !ShownTrack()) ShowFirstTrack();
    // 4.
    const PointI p = MousePos();
    auto* host = dynamic_cast<orvel_Tool*>(toolWindow);
    // Being covered by another view or a modal does not stop the tools, the grid or the shortcuts;
    // it just suppresses the hints at the end.
    const bool covered = host && (host->HasViewAt(p.x, p.y) || host->HasModal());
    // 5.
    bool used = false;
    for (NormalTool tool : kNormalTools) {
        // The loop goes on after a tool has used the input, so every active tool gets its turn.
        // Activity is asked again afterwards because a tool may close itself while processing, and
        // its help page must then give way.
        if (!tools.ToolActive(tool)) continue;
        if (tools.ProcessTool(tool, this, 0)) used = true;
        if (!tools.ToolActive(tool)) RestoreHelpContext();
    }
    // 6.
    const bool toolOpen = NormalToolOpen();
    if (!toolOpen) {
        // While a typed entry is running the overview is left out, so keys meant for the entry do
        // not reach it.
        if (!App_Plx::IsTypedEntryActive() && tools.ToolActive(NormalTool::Overview) &&
            tools.ProcessTool(NormalTool::Overview, this, 0))
            used = true;
        if (LayoutToolInput()) used = true;
        if (tools.ToolBoundTo(NormalTool::MenuBar, this) && tools.ProcessTool(NormalTool::MenuBar, this, 0))
            used = true;
    }
    // 7.
    if (toolOpen) return used;
    // 8. The choice goes to the menu bar's commands.
    if (tools.ToolBoundTo(NormalTool::Menu, this)) {
        const ReviewToolServices::MenuChoice choice = tools.MenuInput(this);
        // A negative item means nothing was chosen. Either way the pass ends here, so the grid
        // under an open popup menu sees neither the click nor the keys.
        if (choice.item < 0) return choice.consumed || used;
        tools.RunMenuBarCommand(this, choice.kind, choice.id, choice.item, choice.rightClick);
        return true;
    }
    // 9.
    dropButtonOver = false;
    int32_t dropButton = -1;
    if (!used && MouseItems::Count() > 0) {
        // The button count and the lit marks are those NormalDraw set when it last ran. The last
        // argument is false for input and true for drawing.
        dropButton = DrawDropButtons(this, dropButtonCount, dropButtonHover, &dropButtonOver, false);
        // A release over a button (hovering alone leaves the input to the hints).
        if (dropButtonOver && !MouseItems::IsBatch() && !window->LeftDown()) {
            // The numbers index kNormalDropLabels. Button 2 empties the mouse; button 0 deletes,
            // and just when exactly one item is carried. The remaining buttons do no more here
            // than mark the input as used.
            if (dropButton == 2) {
                MouseItems::Clear();
            } else if (dropButton == 0 && MouseItems::Count() == 1) {
                // The record is read from the carried list, so the list may be cleared only after
                // the delete is done with it.
                if (const CarriedItem* record = MouseItems::Get(0)) DeleteCarriedItem(*record);
                rebuildSlots = true;
                if (project) project->SetNeedsSaving(true);
                Projects().WriteRecentProjects();
                MouseItems::Clear();
            }
            // This also keeps step 11 from running the grid over slots that still await their
            // rebuild.
            used = true;
        }
    }
    // 10.
    bool twice = false;
    leftClick = window->LeftClicked(kNormalClickLevel, &twice);
    rightClick = window->RightClicked(kNormalClickLevel);
    // A double click also counts as a left click, so code that tests leftClick sees both.
    doubleClick = leftClick && twice;
    hoveredCard = nullptr;
    // Reset even when the grid pass is skipped below. The shortcuts then find no hovered clip: the
    // loop keys do nothing and the chat key opens the project's chat instead of a card from an
    // earlier pass.
    hoveredClip = hoveredVersion = -1;
    // 11.
    if (!used) {
        if (IsPlayPathActive()) {
            if (PlayPathPass(0, &hoveredClip)) used = true;
        } else {
            // Emptied before the grid pass so that entries do not pile up from one pass to the
            // next while a band is being drawn.
            pendingSelection.clear();
            if (GridPass(&hoveredCard, &hoveredClip, &hoveredVersion, 0)) used = true;
        }
        if (ThePlx && ThePlx->followItemSwitches[0] && ThePlx->followItemSwitches[1]) {
            void* follow = hoveredCard;
            if (!selection.empty()) {
                // The selection is tested for emptiness again because validating it can remove
                // entries. The first selected item wins over the hovered card.
                ValidateSelection();
                if (!selection.empty() && selection.front().item) follow = selection.front().item;
            }
            ThePlx->ShowItemInScriptPane(project, follow);
        }
        tools.SetOverviewRow(0, hoveredClip, hoveredVersion);
        if (orvel::TrackView* panel = NormalPanel())
            if (CutBoolPref("UI.Hover.Dope", true)) panel->highlightedClip = hoveredClip;
        if (hoveredCard) {
            if (const int16_t steps = window->TakeWheel()) {
                notesScrollCard = hoveredCard;
                // The offset stops at 0: an offset of 2 with -5 wheel steps gives 0, not -3.
                hoveredCard->chatLineOffset = std::max(0, hoveredCard->chatLineOffset + steps);
            }
        }
    }
    // 12.
    if (orvel::DragValue::ActiveId() == kNormalBandDrag) {
        // The modifiers count at the release, not at the start of the band. Shift commits with 1,
        // Ctrl with -1 and a plain release with 0; a plain release over nothing clears the
        // selection. Shift and Ctrl together match neither test and act as a plain release.
        if (!window->LeftDown()) {
            orvel::DragValue::End();
            if (window->ShiftOnly())
                CommitSelection(1);
            else if (window->CtrlOnly())
                CommitSelection(-1);
            else if (!pendingSelection.empty())
                CommitSelection(0);
            else
                ClearSelection();
        }
    } else if (!used && window->KeyDown(kNkB) && leftClick) {
        orvel::DragValue::Begin(kNormalBandDrag, 3, 0, static_cast<brelView*>(this));
        orvel::DragValue::SetStart(0.0f, 0, 0);
        // The anchor is kept in world units, so it stays at its place in the grid when the view
        // scrolls during the drag.
        bandAnchor[0] = ScreenToWorldX(p.x);
        bandAnchor[1] = ScreenToWorldY(p.y);
    }
    // 13.
    if (!used && MouseItems::Count() == 0 && !App_Plx::IsTypedEntryActive() && rightClick)
        OpenContextMenu(dynamic_cast<Thumb_Render*>(hoveredCard));
    // 14.
    if (rightClick || window->KeyHit(kNkEscape, kNmNone)) MouseItems::Clear();
    // 15.
    bool stop = false;
    // The shortcuts run even if the input is already used; they get the flag and decide for
    // themselves which keys respect it.
    used = NormalShortcuts(window, used, &stop);
    if (stop) return used;
    // 16.
    if (covered || used) return used;
    NormalHints(dropButton);
    return used;
}

// Returns the updated used flag. stop is written only when the whole input pass must end, so the
// caller has to set it to false first. Apart from the keys that end the pass, Ctrl+M alone marks
// the input as used.
bool CutView::NormalShortcuts(Window* w, bool used, bool* stop) {
    PlxProject* project = NormalProject();
    orvel::TrackView* panel = NormalPanel();
    orvel::PlayerControls* controls = NormalControls();
    const bool hasSelection = !selection.empty();
    const bool hovered = hoveredClip != -1 && panel;
    // Cut, delete and paste change the clips and leave through here, so the later shortcuts do not
    // run with hover indices and a hasSelection value taken before the change.
    auto finish = [&](bool result) {
        *stop = true;
        return result;
    };
    if (project && w->KeyHit(kNkA, kNmNone)) ThePlx->MarkProjectSeen(project);
    if (hasSelection && w->KeyHit(kNkC, kNmCtrl)) CopySelection();
    if (hasSelection && w->KeyHit(kNkX, kNmCtrl)) {
        CutSelection();
        return finish(true);
    }
    if (hasSelection && (w->KeyHit(kNkDelete, kNmNone) || w->KeyHit(kNkBackspace, kNmNone))) {
        DeleteSelection();
        return finish(true);
    }
    if (project && !project->CopyBuffer.empty() && w->KeyHit(kNkV, kNmCtrl)) {
        PasteClipsScript();
        return finish(true);
    }
    // Takes the same route as a plain band: both lists are emptied, one entry per slot is added
    // with -1 for the version, and the result is committed with 0.
    if (w->KeyHit(kNkA, kNmCtrl)) {
        selection.clear();
        pendingSelection.clear();
        for (int32_t clip = 0; clip < int32_t(slots.size()); ++clip)
            AddToSelection(clip, -1);
        CommitSelection(0);
    }
    if (w->KeyHit(kNkD, kNmCtrl)) DefragSelectedItems();
    if (hovered) {
        // A hovered index past the slots is pulled back to the last one: with 5 slots, index 5
        // becomes 4.
        const int32_t clip = std::min(hoveredClip, int32_t(slots.size()) - 1);
        if (w->KeyHit(kNkI, kNmNone)) SetLoopInAtClip(clip);
        if (w->KeyHit(kNkO, kNmNone)) SetLoopOutAtClip(clip);
        if (w->KeyHit(kNkL, kNmNone) && controls) {
            // L is a toggle. A non-zero in or out point counts as a loop and is cleared; with both
            // at 0 the loop is set around the hovered clip.
            if (controls->loopIn != 0 || controls->loopOut != 0) {
                controls->ClearLoop();
            } else {
                SetLoopInAtClip(clip);
                SetLoopOutAtClip(clip);
            }
        }
        if (controls && w->KeyHit(kNkL, kNmShift)) controls->ClearLoop();
        if (controls && w->KeyHit(kNkI, kNmShift)) controls->loopIn = 0;
        if (controls && w->KeyHit(kNkO, kNmShift)) controls->loopOut = 0;
        if (controls && w->KeyHit(kNkP, kNmNone)) controls->ClearLoop();
    }
    if (controls && panel) {
        if (w->KeyHit(kNkRight, kNmShift)) panel->NextMarkedFrame(controls->GetFrame());
        if (w->KeyHit(kNkLeft, kNmShift)) panel->PrevMarkedFrame(controls->GetFrame());
    }
    if (controls) {
        if (w->KeyHit(kNkRight, kNmCtrl)) controls->DoCommand(kNcNextClip);
        if (w->KeyHit(kNkLeft, kNmCtrl)) controls->DoCommand(kNcPrevClip);
        if (w->KeyHit(kNkRight, kNmCtrlShift)) controls->DoCommand(kNcNextFiltered);
        if (w->KeyHit(kNkLeft, kNmCtrlShift)) controls->DoCommand(kNcPrevFiltered);
        if (w->KeyHit(kNkNumpad0, kNmAlt)) controls->DoCommand(kNcClipMiddle);
        if (w->KeyHit(kNkHome, kNmNone)) controls->DoCommand(kNcLoopIn);
        if (w->KeyHit(kNkEnd, kNmNone)) {
            // The length is brought up to date first, so that the jump to the end uses the current
            // one.
            controls->UpdateLength();
            controls->DoCommand(kNcEnd);
        }
    }
    if (w->KeyHit(kNkC, kNmNone) || w->KeyHit(kNkA, kNmShift)) {
        // The chat of the card under the pointer, else the project's.
        if (ThePlx) ThePlx->annotationsShown = true;
        const uint64_t position = PointerScreenPosition();
        // Without both a clip and a version under the pointer there is no card to talk about, so a
        // null card is passed and the project's chat opens. Otherwise both indices are checked
        // against the slots before use, and a mismatch is logged instead of read.
        if (hoveredClip == -1 || hoveredVersion == -1) {
            if (ThePlx) ThePlx->OpenChat(project, nullptr, position);
        } else if (size_t(hoveredClip) < slots.size()) {
            const std::vector<Thumb_Render*>& list = slots[size_t(hoveredClip)];
            if (size_t(hoveredVersion) < list.size()) {
                if (ThePlx) ThePlx->OpenChat(project, list[size_t(hoveredVersion)], position);
            } else {
                LogPrintf(2, "ERROR: version %d out of bounds\n", hoveredVersion);
            }
        } else {
            LogPrintf(2, "ERROR: v_points[%d] missing\n", hoveredClip);
        }
    }
    if (w->KeyHit(kNkF, kNmNone)) FollowPlayerClip();
    if (project && project->Layouts && w->KeyHit(kNkV, kNmNone)) {
        PlayerLayout_Tool* layouts = project->Layouts;
        if (layouts->IsOpen())
            layouts->Close();
        else
            layouts->Open(this);
        // Asked again after the toggle rather than assumed, so the help page is restored whenever
        // the layout tool ends up closed, also when opening it did not succeed.
        if (!layouts->IsOpen()) RestoreHelpContext();
    }
    if (w->KeyHit(kNkM, kNmCtrl)) {
        ProjectOps().RunFarmManagerScript();
        used = true;
    }
    // The import starts only if the project agrees to changes. ThePlx needs no test, since the
    // project was read from it.
    if (project && w->KeyHit(kNkO, kNmCtrl))
        if (project->AllowChanges(true)) ThePlx->ImportMedia(true);
    if (w->KeyHit(kNkR, kNmCtrl) && ThePlx) ThePlx->OpenRenderTool();
    // The switch to the player, only while no tool is open.
    const auto toPlayer = [&] {
        // The tool state is read at the moment of the key, because a shortcut handled earlier in
        // this call may have opened a tool. On false the key falls through and the pass goes on.
        if (NormalToolOpen() || !ThePlx) return false;
        ThePlx->RequestViewSwitch(w, 2);
        return true;
    };
    // The tool test is repeated here before skipAutoPlay is set; otherwise a refused switch would
    // leave the flag raised for a later one. Space does not set the flag. Leaving with false ends
    // the pass without hints and without claiming the input.
    if (!used && w->KeyHit(kNkTab, kNmNone) && !NormalToolOpen()) {
        if (ThePlx && ThePlx->playerView) ThePlx->playerView->skipAutoPlay = true;
        if (toPlayer()) return finish(false);
    }
    if (!used &&
        (w->KeyHit(kNkSpace, kNmNone) || w->KeyHit(kNkSpace, kNmCtrl) || w->KeyHit(kNkSpace, kNmShift)))
        if (toPlayer()) return finish(false);
    return used;
}

// ---- Hints ----

void CutView::NormalHints(int32_t dropButton) {
    // The first matching case wins and returns: a busy card, then a drop button, then an insert
    // position, then the parts of the grid.
    if (cardBusy) {
        MouseInfo::helpContext = kNormalBusyPage;
        return;
    }
    if (dropButtonOver) {
        MouseInfo::helpContext = kNormalDropPage;
        // With -1 for no button the help page is still set, but no label is added.
        if (dropButton >= 0 && dropButton < 5) MouseInfo::AddText(kNormalDropLabels[dropButton]);
        return;
    }
    MouseInfo::helpContext = kNormalGridPage;
    Window* window = GetNativeHandle();
    // The same test lights the cloning button in NormalDraw, so hint and button agree. Shift must
    // be held alone; Ctrl+Shift does not count as cloning.
    const bool cloning = cloneMode || (window && window->ShiftOnly());
    const std::string copy = cloning ? "Copy and " : "";
    const CarriedItem* carried = MouseItems::Get(0);
    // A clip can be inserted from a carried item or a carried clip, a version from an item only.
    // The branch returns even when nothing suitable is carried, so no grid hint appears at an
    // insert position. With Shift held the text reads "Copy and Insert clip".
    if (hoverFlags & HOVER_INSERT_CLIP) {
        if (carried && (carried->item || carried->clip)) MouseInfo::AddText((copy + "Insert clip").c_str());
        return;
    }
    if (hoverFlags & HOVER_INSERT_VERSION) {
        if (carried && carried->item) MouseInfo::AddText((copy + "Insert version").c_str());
        return;
    }
    if (!(hoverFlags & HOVER_GRID)) return;
    _TrackM* track = ShownTrack();
    StrBuf text;
    if (hoverFlags & HOVER_ITEM) {
        MouseInfo::AddText("Pick item");
        if (hoveredCard) {
            // The card's description: its name and who made it when.
            if (hoveredCard->Name()) MouseInfo::AddText(hoveredCard->Name());
            if (!hoveredCard->creationUser.empty()) MouseInfo::AddText(hoveredCard->creationUser.c_str());
        }
    } else if (hoverFlags & HOVER_STATUS) {
        // The value is looked up for the version under the pointer. With no track, no value or an
        // empty one, the bare word is shown instead of a label with nothing after it.
        if (track && GetVersionStatus(track, gridHoverClip, gridHoverVersion, text) && !text.IsEmpty())
            MouseInfo::AddText((std::string("Status: ") + text.Text()).c_str());
        else
            MouseInfo::AddText("Status");
    } else if (hoverFlags & HOVER_ASSIGN) {
        if (track && GetVersionAssign(track, gridHoverClip, gridHoverVersion, text) && !text.IsEmpty())
            MouseInfo::AddText((std::string("Assign: ") + text.Text()).c_str());
        else
            MouseInfo::AddText("Assign");
    } else if (hoverFlags & HOVER_CUSTOM) {
        MouseInfo::AddText("Custom");
    } else if (hoverFlags & HOVER_INFO) {
        MouseInfo::AddText("Notes");
    } else if (hoverFlags & HOVER_CLIP) {
        MouseInfo::AddText("Pick clip");
    }
}

// ---- Draw ----

void CutView::DrawGridFrame(orvel::SkinColor& back, orvel::SkinColor& bevelHi, orvel::SkinColor& bevelLo) {
    Engine2D* engine = DrawEngine();
    DrawContext* context = engine ? engine->Context() : nullptr;
    if (!context) return;
    const ViewRect content = mainViewport.GetContentRect();
    const int32_t x1 = content.x, y1 = content.y, x2 = content.x + content.width,
                  y2 = content.y + content.height;
    float fill[4], hi[4], lo[4];
    back.GetRGBA(fill);
    bevelHi.GetRGBA(hi);
    bevelLo.GetRGBA(lo);
    // The conversion truncates: 1.0 gives 255 and 0.5 gives 127.
    auto byte = [](float component) { return int32_t(component * 255.0f); };
    // The inner rectangle lies 9 pixels in from the left and right, 24 from the top and 1 from the
    // bottom: content of 800 by 600 at the origin gives 9, 24 to 791, 599. The bevel below uses
    // the same numbers, so both must change together.
    engine->FillFrame(x1, y1, x2, y2, x1 + 9, y1 + 24, x2 - 9, y2 - 1, byte(fill[0]), byte(fill[1]),
                      byte(fill[2]));
    context->Bevel(x1 + 9, y1 + 24, x2 - 9, y2 - 1, byte(hi[0]), byte(hi[1]), byte(hi[2]), byte(lo[0]),
                   byte(lo[1]), byte(lo[2]));
}

void CutView::NormalDraw() {
    ReviewToolServices& tools = ReviewTools();
    Engine2D* engine = DrawEngine();
    DrawContext* context = engine ? engine->Context() : nullptr;
    const ViewRect content = mainViewport.GetContentRect();
    // 1.
    RestoreHelpContext();
    // 2.
    if (engine) {
        float fill[4];
        CutVersionsFillColor().GetRGBA(fill);
        engine->SetFillColorF(fill[0], fill[1], fill[2], fill[3]);
        // The fill starts where world y 0 falls in the window. A result that is not finite is
        // replaced by the window top, so it never reaches the fill.
        const float top = std::trunc(WorldToWindowY(0.0f));
        engine->FillRect(float(content.x), std::isfinite(top) ? top : 0.0f, float(content.x + content.width),
                         float(content.y + content.height));
    }
    // 3.
    PlxProject* project = NormalProject();
    if (project && ownerItem) {
        if (!ShownTrack()) ShowFirstTrack();
        // The draw passes take null outputs, so the hover values found by the input stay in place
        // and are used for the overview row further down.
        GridPass(nullptr, nullptr, nullptr, 1);
        PlayPathPass(1, nullptr);
    }
    // 4.
    DrawGridFrame(s_NormalBackColor, s_NormalBevelHi, s_NormalBevelLo);
    // 5.
    if (project) {
        PlayerLayout_Tool* layouts = project->Layouts;
        // An open layout tool takes the place of the overview, which is then neither opened nor
        // drawn.
        if (layouts && layouts->IsOpen()) {
            LayoutToolDraw();
        } else if (tools.ToolExists(NormalTool::Overview)) {
            tools.OpenOverview(this, ownerItem, ShownTrack());
            if (void* playlist = GetPlayPath())
                tools.SetOverviewPlaylist(playlist);
            else
                tools.SetOverviewRow(0, hoveredClip, hoveredVersion);
            if (tools.ToolActive(NormalTool::Overview)) tools.ProcessTool(NormalTool::Overview, this, 1);
        }
        const bool small = layouts && layouts->IsOpen() && layouts->IsPointerOverPanel();
        tools.DrawMouseItems(this, 1, float(CutMiconSpacing(0) + CutMiconSpacing(1)) + 204.0f + float(MiconW),
                             small);
        Window* window = GetNativeHandle();
        // The marks are rebuilt at every draw with a project: all off, then button 1, the cloning
        // one, on while cloning is in force.
        std::fill(std::begin(dropButtonHover), std::end(dropButtonHover), false);
        dropButtonHover[1] = cloneMode || (window && window->ShiftOnly());
        const int32_t carried = MouseItems::Count();
        if (carried > 0) {
            // All five buttons are offered only for a single carried item that is not a clip, has
            // a source track and is a comp version there; anything else gets a count of 0. The
            // record and its track are tested before the comp query that needs them.
            dropButtonCount = 0;
            const CarriedItem* record = MouseItems::Get(0);
            if (carried == 1 && record && record->item && !record->clip && record->sourceTrack &&
                CutVersionIsComp(record->sourceTrack, record->clipIndex, record->versionIndex))
                dropButtonCount = 5;
            DrawDropButtons(this, dropButtonCount, dropButtonHover, nullptr, true);
        }
    }
    // 6.
    DrawDropProgress(this);
    // 7.
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    // Drawn after the grid and its frame, so the translucent band lies over the cards it covers.
    if (context && BandRect(&left, &top, &right, &bottom)) {
        context->SetColor255(140, 140, 140, 100);
        context->Rect(float(left), float(top), float(right), float(bottom));
    }
    // 8.
    if (NormalToolOpen()) {
        for (NormalTool tool : kNormalTools)
            if (tools.ToolActive(tool)) {
                tools.ProcessTool(tool, this, 1);
                break;
            }
        RenderContinue();
    }
    // 9.
    if (tools.ToolBoundTo(NormalTool::MenuBar, this)) tools.ProcessTool(NormalTool::MenuBar, this, 1);
    // 10.
    if (tools.ToolBoundTo(NormalTool::Menu, this)) tools.DrawMenu(this);
}
