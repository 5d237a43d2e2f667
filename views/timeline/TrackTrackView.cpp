// The track lane's geometry, hit test, mouse drags and menus. Drawing is in TrackLaneDraw.cpp.
#include "views/timeline/TrackTrackView.h"

#include "engine/Engine2D.h"
#include "graph/NodeKinds.h"
#include "graph/TrackNodes.h"
#include "graph/Tracks.h"
#include "orvel/Menus/ContextMenu.h"
#include "orvel/Modifiers.h"
#include "orvel/Skin.h"
#include "orvel/Tool.h"
#include "project/EditScripts.h"
#include "project/ProjectServices.h"
#include "views/PlayerHost.h"
#include "views/timeline/ClipPoints.h"
#include "views/timeline/PlayerControls.h"
#include "views/timeline/TrackView.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace orvel {

extern SkinFont s_LaneFont; // TrackLaneDraw.cpp

namespace {

constexpr int32_t kLaneCutReach = 6;    // pixels either side of a cut
constexpr int32_t kLaneHandleReach = 4; // pixels either side of a dissolve handle
constexpr int32_t kLaneLuaScript = 1;

// The reach is inclusive on both sides: 6 covers 13 columns, 4 covers 9.
bool LaneNear(int32_t a, int32_t b, int32_t reach) {
    return std::abs(a - b) <= reach;
}

// In, out, front and end dissolve of a clip, rounded to frames.
struct LaneClipRange {
    int32_t in, out, front, end;
};
LaneClipRange LaneRange(_ClipM* clip) {
    int32_t range[4];
    TrackView::GetClipRange(clip, range);
    return {range[0], range[1], range[2], range[3]};
}

} // namespace

TrackTrackView::TrackTrackView(TagList* creation) : View(creation) {
    // At 50 pixels, the 18 above the clip band and the 3 below it leave 29 rows for the clips.
    minHeight = preferredHeight = 50;
    clip = true;
}

// Takes frames per pixel and returns the frames between two ruler labels. The rows are sorted by
// limit and the first one above p wins, so a p equal to a limit goes to the next row. At p = 1 the
// spacing is 50, which is 50 pixels; at p = 0.5 it is 20, which is 40 pixels. DrawFrameRuler
// halves the result, so spacings above 1 should stay even.
int32_t TrackTrackView::TickSpacingFor(float p) {
    static const struct {
        float below;
        int32_t spacing;
    } table[] = {{0.04f, 1}, {0.08f, 2},  {0.15f, 4},  {0.26f, 8},   {0.4f, 10},    {0.65f, 20},
                 {1.3f, 50}, {2.3f, 100}, {5.0f, 200}, {10.0f, 500}, {30.0f, 1000}, {60.0f, 2000}};
    for (const auto& row : table)
        if (p < row.below) return row.spacing;
    return 10000;
}

// ---- Geometry ----

bool TrackTrackView::Pointer(int32_t& px, int32_t& py) {
    // Zeroed before the window test, so the outputs are defined even when false is returned; 0, 0
    // is then no real pointer position.
    px = py = 0;
    if (!window) return false;
    window->GetMousePos(px, py);
    return true;
}

// Hit tests call this outside drawing as well as DrawPlayhead, so it finds the context itself and
// selects the lane font as a side effect. The box belongs to text placed at y + 18; users shift it
// to where the label is really drawn.
void TrackTrackView::MeasureLabel(int32_t frameNumber, int32_t& top, int32_t& textHeight,
                                  int32_t& textWidth) {
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%d", frameNumber);
    int left = 0, boxTop = 0, boxWidth = 0, boxHeight = 0;
    if (DrawContext* dc = CurrentContext()) {
        s_LaneFont.Resolve();
        dc->SetFont(s_LaneFont.font);
        dc->TextRectangle(text, length, x, y + 18, &left, &boxTop, &boxWidth, &boxHeight, 0);
    }
    if (boxHeight <= 0) {
        // Nothing measures text (no drawing device): a box that makes the ruler band the top 18
        // pixels, 7 pixels a digit.
        boxTop = y + 9, boxHeight = 16, boxWidth = 7 * length;
    }
    top = boxTop, textHeight = boxHeight, textWidth = boxWidth;
}

// Presses and hovering use the strict form, the context menu the inclusive one. At height 50 that
// is y + 19 to y + 46 against y + 18 to y + 47.
bool TrackTrackView::InClipBand(int32_t py, bool inclusive) const {
    return inclusive ? py >= y + 18 && py <= y + height - 3 : py > y + 18 && py < y + height - 3;
}

// The band's height follows the measured play head label, so it changes with the skin's font. The
// label itself lies in the band; callers that want the bare ruler also test OnLabel.
bool TrackTrackView::InRulerBand(int32_t px, int32_t py) {
    if (!panel) return false;
    int32_t top, textHeight, textWidth;
    MeasureLabel(panel->Controls().GetFrame(), top, textHeight, textWidth);
    return px >= x && px <= x + width && py >= top - 9 && py <= top + textHeight - 7;
}

bool TrackTrackView::OnLabel(int32_t px, int32_t py) {
    if (!panel || !InRulerBand(px, py)) return false;
    const int32_t frame = panel->Controls().GetFrame();
    int32_t top, textHeight, textWidth;
    MeasureLabel(frame, top, textHeight, textWidth);
    const int32_t playhead = panel->FrameToX(frame);
    // Two pixels of margin on each side, as in DrawPlayhead: a play head at column 300 with text
    // 21 wide is grabbed from 288 to 313.
    const int32_t left = playhead - textWidth / 2 - 2;
    return px >= left && px <= left + textWidth + 4;
}

// ---- Hit test ----

void TrackTrackView::HitTest(int32_t px, int32_t py, bool inclusiveBand) {
    // hotCut is -2 for none, -1 for the first clip's in point and i for the out point of clip i.
    // handleEnd is 1 for a front dissolve and 2 for an end dissolve of handleClip. Resetting first
    // means that an early return leaves nothing hot.
    hotCut = -2, handleClip = -1, handleEnd = 0;
    if (!panel) return;
    // The current clip has priority in the loop below, so it must be up to date.
    panel->UpdateCurrentClip();
    if (width <= 0 || !InClipBand(py, inclusiveBand)) return;
    _ClipM* current = panel->CurrentClip();
    const auto& clips = panel->clips;
    for (int32_t i = 0; i < int32_t(clips.size()); ++i) {
        const LaneClipRange r = LaneRange(clips[size_t(i)]);
        const int32_t xi = panel->FrameToX(r.in), xo = panel->FrameToX(r.out);
        // The in point of clip i counts as cut i - 1, so both sides of a shared cut give the same
        // number. The out point is tested second and wins on a clip so narrow that both are in
        // reach.
        auto cuts = [&] {
            if (LaneNear(px, xi, kLaneCutReach)) hotCut = i - 1;
            if (LaneNear(px, xo, kLaneCutReach)) hotCut = i;
        };
        // The first clip in reach takes the cut, and only the current clip may replace an earlier
        // find.
        if (hotCut == -2) cuts();
        if (clips[size_t(i)] == current) cuts();
        // The handle's centre lies two pixels inside the dissolve: a front dissolve ending at
        // column 140 is grabbed from 134 to 142. An end dissolve starting at 190 is grabbed from
        // 188 to 196. Handles beat cuts, and a later clip's handle replaces an earlier one.
        if (r.front >= 1 && LaneNear(px, panel->FrameToX(r.in + r.front) - 2, kLaneHandleReach))
            handleClip = i, handleEnd = 1, hotCut = -2;
        if (r.end >= 1 && LaneNear(px, panel->FrameToX(r.out - r.end) + 2, kLaneHandleReach))
            handleClip = i, handleEnd = 2, hotCut = -2;
    }
    // A handle found by an earlier clip stays ahead of a later clip's cut.
    if (handleEnd != 0) hotCut = -2;
}

// ---- Drags ----

bool TrackTrackView::SlipOffered(int32_t px, int32_t py) {
    // Relies on the hotCut and handleEnd of a HitTest for the same position, so call that first.
    // The offer reaches over the whole media extent, also where it lies beyond the clip's in and
    // out points.
    _ClipM* current = panel->CurrentClip();
    _ClipV* shown = current ? ClipGetVersion(current, panel->VersionIndex()) : nullptr;
    if (!shown || hotCut != -2 || handleEnd != 0 || !InClipBand(py)) return false;
    int32_t media[2];
    ClipGetVersionRange(media, current, panel->VersionIndex());
    const int32_t start = LaneRange(current).in - RoundedParam(shown, "mediaIn");
    const int32_t a = panel->FrameToX(start), b = panel->FrameToX(start + media[1] - media[0]);
    return b >= x && a <= x + width && px > a && px < b;
}

bool TrackTrackView::LeftButtonDown(uint32_t modifiers) {
    View::LeftButtonDown(modifiers); // the keyboard focus, so that the panel's keys apply
    int32_t px, py;
    // Every pixel conversion divides by the lane's width: a squeezed lane starts nothing.
    if (!panel || width <= 0 || !Pointer(px, py)) return true;
    // Leaves only the three modifier keys, so that the exact comparisons below are not upset by
    // other bits.
    const uint32_t m = modifiers & (orvel::kModShift | orvel::kModCtrl | orvel::kModAlt);
    if (m == orvel::kModAlt) {
        panel->BeginPanDrag(px, py);
        return true;
    }
    if (m == (orvel::kModCtrl | orvel::kModAlt)) {
        panel->BeginZoomDrag(px, py);
        return true;
    }
    // The modes are 0 none, 1 play head, 2 the first clip's in point, 3 a clip's out point, 4
    // slipping the media, 5 a front dissolve and 6 an end dissolve. dragStartValue holds the
    // matching value at the press, and later steps are computed from it.
    dragMode = 0;
    dragNode = nullptr;
    HitTest(px, py);
    slipHover = false;
    _ClipM* current = panel->CurrentClip();
    const int32_t versionIndex = panel->VersionIndex();
    _ClipV* shown = current ? ClipGetVersion(current, versionIndex) : nullptr;
    if (shown) {
        int32_t media[2];
        ClipGetVersionRange(media, current, versionIndex);
        const int32_t mediaIn = RoundedParam(shown, "mediaIn");
        const int32_t start = LaneRange(current).in - mediaIn;
        const int32_t a = panel->FrameToX(start), b = panel->FrameToX(start + media[1] - media[0]);
        const auto& clips = panel->clips;
        // Also guards the cuts and handles of other clips: none is taken unless the current clip's
        // media reaches the lane.
        if (b >= x && a <= x + width) {
            // HitTest sets a cut or a handle but not both, and slipping is tried only when neither
            // applies.
            if (hotCut == -1 && !clips.empty()) {
                dragMode = 2, dragNode = clips[0], dragStartValue = LaneRange(clips[0]).in;
            } else if (hotCut >= 0 && hotCut < int32_t(clips.size())) {
                dragMode = 3, dragNode = clips[size_t(hotCut)], dragStartValue = LaneRange(dragNode).out;
            } else if (handleEnd != 0 && handleClip >= 0 && handleClip < int32_t(clips.size())) {
                dragNode = clips[size_t(handleClip)];
                const LaneClipRange r = LaneRange(dragNode);
                dragMode = handleEnd == 1 ? 5 : 6;
                dragStartValue = handleEnd == 1 ? r.front : r.end;
            } else if (InClipBand(py) && px > a && px < b) {
                dragMode = 4, dragNode = current, dragStartValue = mediaIn;
                slipHover = true;
            }
        }
    }
    // Off the label, a plain press seeks once and Shift sets the loop's in point; neither starts a
    // drag itself. Only a plain press on the label picks up the play head.
    if (InRulerBand(px, py)) {
        if (!OnLabel(px, py)) {
            if (m == 0)
                ThePlayerHost().SeekFrame(panel->XToFrame(px), false);
            else if (m == orvel::kModShift)
                panel->Controls().SetLoopIn(panel->XToFrame(px));
        } else if (m == 0) {
            dragMode = 1, dragNode = nullptr, dragStartValue = panel->Controls().GetFrame();
        }
    }
    if (dragMode == 0) return true;
    // Moving the play head changes nothing in the project, so only the edit modes ask for
    // permission. On a refusal the state is cleared again, so that MouseMove applies nothing.
    if (dragMode != 1) {
        PlxProject* project = Projects().ActiveProject();
        if (!project || !Projects().AllowChanges(project, true)) {
            dragMode = 0, dragNode = nullptr, slipHover = false;
            return true;
        }
    }
    // The capture keeps the moves and the release coming to this lane when the pointer leaves it;
    // EndDrag gives it back.
    dragStartX = px, dragStartY = py;
    // Fixed at the press and used for both the live change and the script, so pressing or
    // releasing Shift during the drag has no effect.
    roll = m == orvel::kModShift;
    if (window) window->SetCapture(this);
    return true;
}

int32_t TrackTrackView::DragFrames(int32_t px) {
    const float frames = (panel->XToTime(float(px)) - panel->XToTime(float(dragStartX))) / 0.01f;
    // Rounds to the nearest frame with halves going up: 2.5 gives 3, -2.5 gives -2 and -2.6 gives
    // -3. A plain cast would pull both directions towards 0.
    return int32_t(std::floor(double(frames) + 0.5));
}

void TrackTrackView::ApplyLive(int32_t value, bool clampDissolve) {
    // Takes the full new value, not a step, so repeated moves do not add up rounding errors and
    // passing dragStartValue undoes the drag.
    _TrackM* track = panel->GetTrack();
    if (!track || !dragNode) return;
    switch (dragMode) {
    case 2:
        TrackSetClipIn(track, dragNode, value, roll);
        break;
    case 3:
        TrackSetClipOut(track, dragNode, value, roll);
        break;
    case 4:
        TrackSetVersionMediaIn(track, dragNode, panel->VersionIndex(), value);
        break;
    case 5:
    case 6:
        // The live drag holds a dissolve at one frame or more, since HitTest and DrawCuts treat a
        // length below 1 as no dissolve. Restoring passes false to write the start value as it
        // was.
        TrackSetClipDissolve(track, dragNode, dragMode == 5 ? 0 : 1,
                             clampDissolve ? std::max(1, value) : value);
        break;
    default:
        break;
    }
}

bool TrackTrackView::MouseMove(uint32_t modifiers) {
    int32_t px, py;
    if (!panel || width <= 0 || !Pointer(px, py)) return true;
    // Must precede SlipOffered, which reads its results. The hover flags are refreshed during
    // drags too, and the branches below then force the one that belongs to the drag.
    HitTest(px, py);
    slipHover = SlipOffered(px, py);
    rulerHover = InRulerBand(px, py);
    labelHover = OnLabel(px, py);
    if (dragMode == 0) return true;
    const int32_t d = DragFrames(px);
    if (dragMode == 1) {
        labelHover = true;
        // Seeks relative to the frame at the press, so grabbing the label beside its centre does
        // not make the play head jump. The label stays hot even when the pointer leaves it.
        ThePlayerHost().SeekFrame(dragStartValue + d, false);
        return true;
    }
    if (!panel->GetTrack()) return true;
    if (dragMode == 4) slipHover = true;
    // The media in point moves against the pointer, as does an end dissolve's length.
    const bool against = dragMode == 4 || dragMode == 6;
    // Dragging right by 8 frames takes a media in point of 20 to 12, which moves the media right
    // along with the pointer. Dragging an end dissolve of 10 right by 4 leaves 6, because its left
    // edge moves towards the out point.
    ApplyLive(against ? dragStartValue - d : dragStartValue + d, true);
    panel->RefreshAfterEdit();
    return true;
}

void TrackTrackView::EndDrag() {
    // Leaves dragNode alone; the button handlers clear it after the call. The capture is released
    // only if this lane holds it, so another view's capture is not disturbed.
    dragMode = 0;
    if (window && window->GetCaptureView() == this) window->ReleaseCapture(this);
}

bool TrackTrackView::LeftButtonUp(uint32_t modifiers) {
    if (dragMode == 0 || !panel) return true;
    int32_t px = dragStartX, py = dragStartY;
    Pointer(px, py);
    // Copied now because EndDrag resets dragMode before the later tests need it. ApplyLive below
    // still reads the members, so the drag must not end before it.
    const int32_t mode = dragMode;
    const int32_t d = DragFrames(px);
    _ClipM* node = dragNode;
    std::string text;
    // A play head drag has already done its seeking and commits nothing. An edit that ends on its
    // start frame makes no script either.
    if (mode >= 2 && d != 0 && node && panel->GetTrack()) {
        // The start value back first, so that the edit history records the change from it.
        ApplyLive(dragStartValue, false);
        auto* clip = static_cast<_Clip*>(node);
        switch (mode) {
        case 2:
            // The scripts get the final value with the same signs as the live drag, but dissolve
            // lengths are not held at 1 here.
            text = ScriptClipInPoint(clip, dragStartValue + d, roll);
            break;
        case 3:
            text = ScriptClipOutPoint(clip, dragStartValue + d, roll);
            break;
        case 4:
            text = ScriptVersionInPoint(clip, panel->VersionIndex(), dragStartValue - d);
            break;
        case 5:
            text = ScriptClipDissolve(clip, false, dragStartValue + d);
            break;
        default:
            text = ScriptClipDissolve(clip, true, dragStartValue - d);
            break;
        }
    }
    // The drag is over before the script runs, so anything the script triggers finds the lane
    // idle.
    EndDrag();
    dragNode = nullptr;
    // A press and release without movement leaves the project as it was and does not mark it for
    // saving.
    if (mode < 2 || d == 0) return true;
    if (!text.empty()) ThePlayerHost().RunScript(kLaneLuaScript, text.c_str(), true, true);
    Projects().SetNeedsSaving(Projects().ActiveProject());
    panel->RefreshAfterEdit();
    return true;
}

bool TrackTrackView::MiddleButtonDown(uint32_t modifiers) {
    int32_t px, py;
    if (!panel || width <= 0 || !Pointer(px, py)) return true;
    const uint32_t m = modifiers & (orvel::kModShift | orvel::kModCtrl | orvel::kModAlt);
    // A plain press pans and Alt zooms, while Shift clears the loop only on the bare ruler, not on
    // the label.
    if (m == 0)
        panel->BeginPanDrag(px, py);
    else if (m == orvel::kModAlt)
        panel->BeginZoomDrag(px, py);
    else if (m == orvel::kModShift && InRulerBand(px, py) && !OnLabel(px, py))
        panel->Controls().ClearLoop();
    return true;
}

bool TrackTrackView::MiddleButtonUp(uint32_t modifiers) {
    // Ends the lane's drag without committing it: the live change stays as it is.
    EndDrag();
    dragNode = nullptr;
    return true;
}

bool TrackTrackView::MouseWheel(int32_t notches, uint32_t modifiers) {
    int32_t px, py;
    if (!panel || width <= 0 || !Pointer(px, py)) return true;
    // The pointer's column goes along with the notches; the modifiers play no part.
    panel->WheelZoom(px, notches);
    return true;
}

// ---- Menus ----

std::vector<TrackTrackView::MenuEntry> TrackTrackView::MenuAt(int32_t px, int32_t py, uint32_t modifiers) {
    // An empty result means that no menu opens. It is the answer for positions outside the bands
    // and for modifiers without a menu.
    std::vector<MenuEntry> rows;
    if (!panel || width <= 0) return rows;
    const uint32_t m = modifiers & (orvel::kModShift | orvel::kModCtrl | orvel::kModAlt);
    // Ruler and clip rows act on k, the frame under the pointer; label rows act on f, the play
    // head's frame, wherever on the label the press lands.
    const int32_t k = panel->XToFrame(px);
    const int32_t f = panel->Controls().GetFrame();
    PlxProject* project = Projects().ActiveProject();
    // Having no project counts as locked. Only rows that edit clips are disabled by it; the loop
    // rows and Fit stay available.
    const bool locked = !project || !Projects().AllowChanges(project, false);
    using A = MenuAction;
    if (InRulerBand(px, py) && !OnLabel(px, py)) {
        if (m == orvel::kModShift) {
            // Shift acts at once instead of offering rows, so merely calling this function can
            // change the loop.
            panel->Controls().SetLoopOut(k);
        } else if (m == 0) {
            rows = {{"Loop In", A::LoopIn, k, false},
                    {"Loop Out", A::LoopOut, k, false},
                    {"Remove Loop", A::RemoveLoop, 0, false}};
        }
        return rows;
    }
    if (OnLabel(px, py)) {
        if (m == 0)
            rows = {{"Loop In", A::LoopIn, f, false},
                    {"Loop Out", A::LoopOut, f, false},
                    {"Split", A::Split, f, locked},
                    {"Set In", A::SetIn, f, locked}};
        return rows;
    }
    if (px < x || px > x + width || !InClipBand(py, true)) return rows;
    // Uses the inclusive band like the test above; with the strict one, a cut on the band's first
    // or last row would be missed and the clip menu shown.
    HitTest(px, py, true);
    // A dissolve handle also leaves hotCut at -2, so pointing at one gives the clip menu.
    if (hotCut == -2) {
        // Delete carries the frame after the one pointed at: over frame 120 it gets 121, while Fit
        // and Split get 120.
        rows = {
            {"Fit", A::Fit, k, false}, {"Split", A::Split, k, locked}, {"Delete", A::Delete, k + 1, locked}};
        return rows;
    }
    const auto& clips = panel->clips;
    if (clips.empty()) return rows;
    // n is the cut's own frame. Fit below gets n - 1, which for an out point of 200 is 199, the
    // last frame of the clip before the cut.
    const int32_t n =
        hotCut == -1 ? LaneRange(clips[0]).in
                     : LaneRange(clips[size_t(std::min<int32_t>(hotCut, int32_t(clips.size()) - 1))]).out;
    rows = {{"Loop In", A::LoopIn, n, false},
            {"Loop Out", A::LoopOut, n, false},
            {"Fit", A::Fit, n - 1, false},
            {"Delete Cut", A::Delete, n, locked},
            {"Dissolve On/Off", A::Dissolve, n, locked}};
    return rows;
}

void TrackTrackView::RunMenuEntry(const MenuEntry& entry) {
    if (!panel) return;
    PlayerControls& bar = panel->Controls();
    // The values were fixed when the menu was built, so an entry acts on the frame of that moment
    // even if the play head has moved since.
    switch (entry.action) {
    case MenuAction::LoopIn:
        bar.SetLoopIn(entry.value);
        break;
    case MenuAction::LoopOut:
        bar.SetLoopOut(entry.value);
        break;
    case MenuAction::RemoveLoop:
        bar.ClearLoop();
        break;
    case MenuAction::Split:
        panel->SplitAt(entry.value);
        break;
    case MenuAction::SetIn:
        panel->SlipInTo(entry.value);
        break;
    case MenuAction::Fit:
        panel->FitClip(entry.value);
        break;
    case MenuAction::Delete:
        panel->DeleteClipAt(entry.value);
        break;
    case MenuAction::Dissolve:
        panel->ToggleDissolve(panel->GetTrack(), entry.value, false);
        break;
    }
}

namespace {

intptr_t OnLaneMenu(void* target, Object*, uint32_t, int32_t row, void*, TagList*) {
    auto* lane = static_cast<TrackTrackView*>(target);
    // The row is the integer stored in the item's hook; the range test covers a list that no
    // longer has that row.
    if (row >= 0 && row < int32_t(lane->menuEntries.size())) {
        // The rows are rebuilt by the next menu: run a copy.
        const TrackTrackView::MenuEntry entry = lane->menuEntries[size_t(row)];
        lane->RunMenuEntry(entry);
    }
    return 0;
}

} // namespace

bool TrackTrackView::RightButtonDown(uint32_t modifiers) {
    int32_t px, py;
    if (!panel || !Pointer(px, py)) return true;
    // Called before the window test because a Shift press on the ruler does its work in here and
    // returns no rows.
    std::vector<MenuEntry> rows = MenuAt(px, py, modifiers);
    if (rows.empty() || !window) return true;
    // The rows are kept in the lane because each menu item carries only an index into them, which
    // OnLaneMenu looks up when the item is chosen.
    menuEntries = std::move(rows);
    ContextMenu* menu = NewContextMenu(0);
    for (size_t i = 0; i < menuEntries.size(); ++i) {
        Hook chosen{this, &OnLaneMenu, int32_t(i), nullptr};
        menu->AddChild(NewMenuItem(ViewTag::Title, menuEntries[i].title.c_str(), MenuTag::Hook, &chosen,
                                   ViewTag::Disabled, menuEntries[i].disabled ? 1 : 0, 0));
    }
    window->AddViewAtMouse(menu);
    return true;
}

} // namespace orvel
