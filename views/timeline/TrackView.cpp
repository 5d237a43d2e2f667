/*
 * Runs the timeline panel around one shown track: it builds the transport bar, dope strip, track
 * lane and audio lane, and holds the state they share, namely the track, its clip list, the
 * current clip and the visible range. The range is kept in panel time, and panning, zooming and
 * centring change only that range, while the conversion methods turn it into lane pixels and back.
 * SetTrack supplies the track, after which draws rebuild the clip list and Notify matches the
 * audio lane to the track's audio. KeyDown sends keys to the transport bar, the player host, the
 * cut operations or the marker search.
 */
#include "views/timeline/TrackView.h"

#include "engine/Engine2D.h"
#include "graph/BaseGraph.h"
#include "graph/GraphLib.h"
#include "graph/NodeKinds.h"
#include "graph/RenderNode.h"
#include "graph/TrackNodes.h"
#include "graph/Tracks.h"
#include "orvel/Gap.h"
#include "orvel/MainWindowParts.h"
#include "orvel/Skin.h"
#include "orvel/Tool.h"
#include "platform/VirtualKeys.h"
#include "project/ProjectServices.h"
#include "views/PlayerHost.h"
#include "views/timeline/PlayerControls.h"
#include "views/timeline/TrackLanes.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace orvel {

namespace {

SkinBorder s_PanelBorder("View.Border.None.Cold");
SkinColor s_PanelBack("View.Track.Track.BackColor", 1, 1, 1, 1);
SkinColor s_BevelHi("View.Track.Track.BevelHiColor", 1, 1, 1, 1);
SkinColor s_BevelLo("View.Track.Track.BevelLoColor", 1, 1, 1, 1);

constexpr uint32_t kProjectShownMessage = 0x60020001;
constexpr float kFrameTime = 0.01f; // one frame in panel time

// Virtual keys of the panel's table without a name in the platform's list: keypad 0, and the main
// keyboard's "-" and "/" keys (the keypad's are other numbers).
constexpr uint32_t kKeypad0 = 96;
constexpr uint32_t kMinusKey = 189;
constexpr uint32_t kSlashKey = 191;

// floor(v + 0.5): clip points are floats, a frame is the nearest whole number.
int32_t RoundedFrame(float v) {
    // Floor rather than a plain cast keeps negative values right: -1.2 becomes floor(-0.7) = -1,
    // where a cast would cut -0.7 to 0. A half rounds up, so 2.5 gives 3 and -0.5 gives 0.
    return int32_t(std::floor(double(v) + 0.5));
}

// A null node reads as 0, so callers need no test of their own before rounding the result.
float ClipValue(RenderNode* node, int32_t position) {
    return node ? NodeGetValueAt(node, position) : 0.0f;
}

float VersionMediaIn(_ClipV* version) {
    return version ? ClipGetRaw(reinterpret_cast<RenderNode*>(version), "mediaIn") : 0.0f;
}

// The cast leaves the address unchanged, so it holds only as long as a _ClipM pointer is also the
// address of its RenderNode. The casts of _ClipV and _TrackM in this code rest on the same
// condition.
RenderNode* AsNode(_ClipM* clip) {
    return reinterpret_cast<RenderNode*>(clip);
}

// The project that owns the library, else the active one.
PlxProject* OwningProject(GraphLibB* library) {
    PlxProject* project = library ? Projects().FindProjectOfGraph(library) : nullptr;
    return project ? project : Projects().ActiveProject();
}

} // namespace

// ---- The lane frame ----

void TrackViewFrame::SetBounds(int32_t newX, int32_t newY, int32_t w, int32_t h) {
    // The children are laid out one pixel inside the frame on each side. The outer rectangle is
    // then put back as the frame's own bounds, because DrawSelf paints the bevel along it; with
    // the inner bounds left in place the bevel would fall on the lanes' edge pixels.
    VGroup::SetBounds(newX + 1, newY + 1, std::max(0, w - 2), std::max(0, h - 2));
    x = newX, y = newY;
    width = w, height = h;
}

// Adds the two bevel pixels of each direction that SetBounds takes away again, so the children
// still get the sizes they asked for.
void TrackViewFrame::GetSizeHints(SizeHints& hints) {
    VGroup::GetSizeHints(hints);
    hints.minWidth += 2, hints.maxWidth += 2, hints.preferredWidth += 2;
    hints.minHeight += 2, hints.maxHeight += 2, hints.preferredHeight += 2;
}

// Draws a one pixel bevel, low colour on the top and left, high colour on the bottom and right.
// The high edges are filled last, so the top right and bottom left corner pixels are painted over
// in the high colour.
void TrackViewFrame::DrawSelf() {
    if (!CurrentEngine || width <= 0 || height <= 0) return;
    s_BevelLo.Resolve();
    s_BevelHi.Resolve();
    auto channel = [](float c) { return int(c * 255.0f); };
    CurrentEngine->SetFillColor(channel(s_BevelLo.red), channel(s_BevelLo.green), channel(s_BevelLo.blue),
                                channel(s_BevelLo.alpha));
    const float x0 = float(x), y0 = float(y), x1 = float(x + width), y1 = float(y + height);
    CurrentEngine->FillRect(x0, y0, x1, y0 + 1); // top
    CurrentEngine->FillRect(x0, y0, x0 + 1, y1); // left
    CurrentEngine->SetFillColor(channel(s_BevelHi.red), channel(s_BevelHi.green), channel(s_BevelHi.blue),
                                channel(s_BevelHi.alpha));
    CurrentEngine->FillRect(x0, y1 - 1, x1, y1); // bottom
    CurrentEngine->FillRect(x1 - 1, y0, x1, y1); // right
}

// ---- The panel ----

TrackView::TrackView(TagList* creation) : Dialog(creation) {
    hasCloseButton = false;
    marginLeft = 5, marginRight = 5, marginTop = 0, marginBottom = 5;
    s_PanelBorder.Resolve();
    borderCold = borderHot = s_PanelBorder.border;
    s_PanelBack.Resolve();
    const float back[4] = {s_PanelBack.red, s_PanelBack.green, s_PanelBack.blue, s_PanelBack.alpha};
    std::copy(back, back + 4, backColdColor);
    std::copy(back, back + 4, backHotColor);

    // Each part gets its panel pointer right after creation, since the lanes reach the range, the
    // clips and the frame conversions through it. The tag lists end with 0.
    controls = NewObject<PlayerControls>(ViewTag::Weight, 0.0, 0);
    controls->panel = this;
    dopeStrip = NewTrackDopeView(0);
    dopeStrip->panel = this;
    trackLane = NewTrackTrackView(0);
    trackLane->panel = this;
    // The audio lane starts hidden and one pixel high, the same state SetLaneShown(false) produces
    // and the one audioLaneShown must agree with, because Notify acts only on a change.
    audioLane = NewTrackAudioView(ViewTag::Shown, 0, ViewTag::MinHeight, 1, ViewTag::PreferredHeight, 1,
                                  ViewTag::Weight, 0.0, 0);
    audioLane->panel = this;
    laneFrame = NewTrackViewFrame(ViewTag::Child, trackLane, ViewTag::Child, audioLane, 0);
    View* lanes =
        NewHGroup(ViewTag::Child, NewGap(ViewTag::FixedWidth, 64, ViewTag::Weight, 1.0, 0), ViewTag::Child,
                  laneFrame, ViewTag::Child, NewGap(ViewTag::FixedWidth, 10, ViewTag::Weight, 1.0, 0), 0);
    content = NewVGroup(ViewTag::Child, controls, ViewTag::Child, dopeStrip, ViewTag::Child,
                        NewGap(ViewTag::FixedHeight, 5, ViewTag::Weight, 1.0, 0), ViewTag::Child, lanes, 0);
    AddChild(content); // the child entry holds the one reference

    Hook hook;
    // The panel itself is the hook's target, and the destructor removes the hook by that same
    // pointer. Without the removal the host would keep a pointer to a destroyed panel.
    hook.target = this;
    hook.func = [](void* target, Object*, uint32_t message, int32_t, void*, TagList*) -> intptr_t {
        if (message == kProjectShownMessage) static_cast<TrackView*>(target)->ZoomReset();
        return 0;
    };
    ThePlayerHost().AddProjectHook(hook);
}

TrackView::~TrackView() {
    ThePlayerHost().RemoveProjectHook(this);
}

// ---- The shown track ----

void TrackView::SetTrack(_TrackM* shown) {
    // Library, graph and track are all set before RebuildClipList, which leaves the list empty if
    // one of them is missing. A null track therefore clears the panel's model, and the version
    // index goes back to 0 for every newly shown track.
    subLibrary = shown ? GetNodeLibB(shown->node) : nullptr;
    graph = shown ? GetNodeGraph(shown) : nullptr;
    track = shown;
    version = 0;
    RebuildClipList();
    if (subLibrary && controls) controls->KeepFrameInRange(subLibrary->GetStart(), subLibrary->GetEnd());
    RefreshAfterEdit();
}

void TrackView::RebuildClipList() {
    clips.clear();
    if (!subLibrary || !graph || !track) return;
    // The position is the cursor of the walk: it starts at 0, TrackNextClip receives its address
    // on each call, and a null clip ends the loop. The list holds plain pointers, so it has to be
    // rebuilt after the track's clips change.
    int32_t position = 0;
    while (_ClipM* clip = TrackNextClip(track, &position))
        clips.push_back(clip);
}

_TrackM* TrackView::GetTrack() {
    // The transport bar asks on every pass: without an active project the cut view has nothing
    // to give, and asking it would only complain.
    if (!track && Projects().ActiveProject()) ThePlayerHost().ShowCutViewFirstTrack();
    return track;
}

void* TrackView::GetSubItem() {
    if (!track || !subLibrary) return nullptr;
    return Projects().FindItemByGraph(Projects().ActiveProject(), subLibrary);
}

int32_t TrackView::GetLength() {
    return track ? TrackComputeLength(track) : 0;
}

void TrackView::UpdateCurrentClip() {
    if (!controls) return;
    // Cleared first, so a play head in a gap or past the last clip leaves no current clip. Without
    // controls the method returns earlier and the old value stays.
    currentClip = nullptr;
    if (!track) return;
    const int32_t frame = controls->frame;
    // The track's links in order, as the clip list holds them after a draw.
    int32_t position = 0;
    while (_ClipM* clip = TrackNextClip(track, &position)) {
        int32_t range[4];
        GetClipRange(clip, range);
        // The out point is exclusive. With clips at 100 to 120 and 120 to 150, frame 120 belongs
        // to the second one, so a frame on a cut matches only one of them.
        if (range[0] <= frame && range[1] > frame) {
            currentClip = clip;
            return;
        }
    }
}

// Fills out with the in point, the out point, the front dissolve and the end dissolve, in that
// order and each rounded to a whole frame. Callers index the result by these places.
void TrackView::GetClipRange(_ClipM* clip, int32_t out[4]) {
    const int32_t positions[4] = {kClipParamIn, kClipParamOut, kClipParamDissFront, kClipParamDissEnd};
    for (int i = 0; i < 4; ++i)
        out[i] = RoundedFrame(ClipValue(AsNode(clip), positions[i]));
}

bool TrackView::IsEditLocked() {
    // A track without the parameter counts as unlocked, as does a value of 0 or below.
    ParamValue* lock = track ? reinterpret_cast<RenderNode*>(track)->FindParam("editLock") : nullptr;
    return lock && lock->GetNumber() > 0.0f;
}

bool TrackView::IsAudioLocked() {
    if (!track) return false;
    PlxProject* project = OwningProject(subLibrary);
    return Projects().AudioLocked(project, Projects().GetNodeAudio(project, track->node));
}

void TrackView::RefreshAfterEdit() {
    timelineChanged = true;
    if (dopeStrip) dopeStrip->InvalidateCuts();
    if (audioLane) audioLane->Refresh();
    if (controls) controls->Refresh();
}

// ---- The visible range ----

void TrackView::CenterOnFrame(int32_t frame) {
    centeredFrame = frame;
    const float span = visibleEnd - visibleStart;
    visibleStart = float(frame) * kFrameTime - 0.5f * span;
    visibleEnd = visibleStart + span;
}

void TrackView::CenterOnFrameAndWake(int32_t frame) {
    CenterOnFrame(frame);
    ThePlayerHost().Wake();
}

namespace {

// Answers at least 1, since the conversions divide by the width and may be called before the lane
// has been laid out.
float LaneWidth(View* lane) {
    return lane && lane->width > 0 ? float(lane->width) : 1.0f;
}

} // namespace

// Rescales the range so that the anchor time keeps its pixel. With a range of 0 to 4, anchor 1, a
// lane 800 pixels wide and 1 frame per pixel, the new span is 8 and the range becomes -1 to 7; the
// anchor is still a quarter of the way in. The scale is held at 0.1 frames per pixel or more.
void TrackView::Zoom(float anchor, float framesPerPixel) {
    const float span = visibleEnd - visibleStart;
    const float newSpan = LaneWidth(trackLane) * std::max(0.1f, framesPerPixel) * kFrameTime;
    // An empty range has no proportion to keep, so the start stays where it is and only the end
    // moves.
    if (span != 0.0f) visibleStart = anchor - (anchor - visibleStart) * newSpan / span;
    visibleEnd = visibleStart + newSpan;
}

void TrackView::ZoomReset() {
    const float middle = (visibleStart + visibleEnd) / 2.0f;
    // Half a frame per pixel around the present middle: a lane 800 pixels wide then shows 400
    // frames.
    Zoom(middle, 0.5f);
}

void TrackView::WheelZoom(int32_t px, int32_t delta) {
    // The scale is cut to a whole number before the step, so the wheel moves through whole frames
    // per pixel: from 2.7 a delta of 1 gives 1 and a delta of -1 gives 3. Below 1 the floor is 0,
    // and a further positive step ends at the minimum set by Zoom.
    Zoom(XToTime(float(px)), std::floor(FramesPerPixel()) - float(delta));
}

// Gives a window coordinate, not one relative to the lane. With the lane at 70, 800 pixels wide,
// and a range of 1 to 9, time 5 lies at 70 + 400 = 470. XToTime is the inverse; an empty range
// puts every time at the lane's left edge.
float TrackView::TimeToX(float time) {
    const float laneX = trackLane ? float(trackLane->x) : 0.0f;
    const float span = visibleEnd - visibleStart;
    return laneX + (span != 0.0f ? (time - visibleStart) * LaneWidth(trackLane) / span : 0.0f);
}

float TrackView::XToTime(float px) {
    const float laneX = trackLane ? float(trackLane->x) : 0.0f;
    return visibleStart + (px - laneX) * (visibleEnd - visibleStart) / LaneWidth(trackLane);
}

int32_t TrackView::FrameToX(int32_t frame) {
    return int32_t(std::floor(double(TimeToX(float(frame) * kFrameTime)) + 0.5));
}

int32_t TrackView::XToFrame(int32_t px) {
    // Rounds to the nearest frame, so each frame owns the pixels around its position, half a frame
    // to either side, rather than those following it.
    return int32_t(std::floor(double(XToTime(float(px))) / double(kFrameTime) + 0.5));
}

float TrackView::FramesPerPixel() {
    return (visibleEnd / kFrameTime - visibleStart / kFrameTime) / LaneWidth(trackLane);
}

void TrackView::PointerPosition(int32_t& px, int32_t& py) {
    px = py = 0;
    // The override goes before the window's mouse position; with neither, the pointer reads as 0,
    // 0.
    if (hasPointerOverride) {
        px = pointerOverride[0], py = pointerOverride[1];
    } else if (window) {
        window->GetMousePos(px, py);
    }
}

// The meaning of dragAnchor depends on the mode: in a pan it is the range's start at the press, in
// a zoom drag the time under the pointer at the press.
void TrackView::BeginPanDrag(int32_t px, int32_t py) {
    dragStartX = px, dragStartY = py;
    dragAnchor = visibleStart;
    dragMode = 1;
    if (window) window->SetCapture(this);
}

void TrackView::BeginZoomDrag(int32_t px, int32_t py) {
    dragStartX = px, dragStartY = py;
    // Both ends are saved because MouseMove scales from them on each move, not from the last
    // result. Moving the pointer back to the press therefore brings back the starting range.
    savedStart = visibleStart, savedEnd = visibleEnd;
    dragAnchor = XToTime(float(px));
    dragMode = 2;
    if (window) window->SetCapture(this);
}

bool TrackView::MouseMove(uint32_t modifiers) {
    if (dragMode == 0) return Dialog::MouseMove(modifiers);
    int32_t px, py;
    PointerPosition(px, py);
    if (dragMode == 1) {
        const float span = visibleEnd - visibleStart;
        // The content follows the pointer: with a span of 8 over 800 pixels, 100 pixels to the
        // right move the start back by 1, which is 100 frames.
        visibleStart = dragAnchor - float(px - dragStartX) * span / LaneWidth(trackLane);
        visibleEnd = visibleStart + span;
    } else {
        // Dragging right narrows the range and dragging left widens it: 500 pixels right give k =
        // 0.5, 250 left give k = 2. The limit of -499 keeps the divisor above zero, so k cannot
        // exceed about 500. The anchor time stays at its pixel.
        const float k = 1.0f / (float(std::max(-499, px - dragStartX)) / 500.0f + 1.0f);
        visibleStart = dragAnchor + (savedStart - dragAnchor) * k;
        visibleEnd = dragAnchor + (savedEnd - dragAnchor) * k;
    }
    return true;
}

bool TrackView::LeftButtonDown(uint32_t modifiers) {
    // A plain left press during a pan turns it into a zoom drag that starts from the range as
    // panned so far. Other left presses during a drag are consumed, so they do not reach the
    // dialog.
    if (dragMode == 1 && modifiers == 0) {
        int32_t px, py;
        PointerPosition(px, py);
        BeginZoomDrag(px, py);
        return true;
    }
    if (dragMode != 0) return true;
    return Dialog::LeftButtonDown(modifiers);
}

namespace {

// The release of either button ends whichever drag is running. After a pan that became a zoom, the
// first release ends it, and the second finds mode 0 and goes on to the dialog.
bool EndPanelDrag(TrackView* panel) {
    if (panel->dragMode == 0) return false;
    panel->dragMode = 0;
    if (panel->window) panel->window->ReleaseCapture(panel);
    return true;
}

} // namespace

bool TrackView::LeftButtonUp(uint32_t modifiers) {
    return EndPanelDrag(this) || Dialog::LeftButtonUp(modifiers);
}

bool TrackView::MiddleButtonUp(uint32_t modifiers) {
    return EndPanelDrag(this) || Dialog::MiddleButtonUp(modifiers);
}

// ---- Drawing and the tick ----

void TrackView::DrawSelf() {
    Dialog::DrawSelf();
    if (controls) {
        controls->UpdateLength();
        // During playback the range follows the play head on every draw, which overrides a pan or
        // zoom position set in between.
        if (controls->IsPlaying()) CenterOnFrame(controls->GetFrame());
    }
    if (subLibrary && graph && track) RebuildClipList();
}

void TrackView::Open() {
    // A dialog takes the keyboard focus when it opens, but this one is a fixed panel that opens
    // with the main view at start-up and at every switch between the player and the cut view:
    // holding the focus, its key table would take the keys meant for the pane under the pointer.
    // The panel's keys apply after a click in its lane, which gives the lane the focus.
    View* focus = window ? window->GetFocusView() : nullptr;
    Dialog::Open();
    // Acts only if this opening moved the focus to the panel. The earlier view gets it back; if
    // there was none, or it does not accept, the focus is cleared instead of staying here.
    if (window && window->GetFocusView() == this && focus != this && !(focus && window->SetFocus(focus)))
        window->ClearFocus(this);
    CenterOnFrame(controls ? controls->GetFrame() : 0);
}

void TrackView::Notify(uint32_t counter) {
    Dialog::Notify(counter);
    if (!track) return;
    if (controls) controls->UpdateLength();
    void* entry = nullptr;
    if (PlxProject* project = Projects().ActiveProject()) {
        PlayerHost& host = ThePlayerHost();
        // The source is cleared before the lookup, so a track without audio does not keep the one
        // set earlier. Without an active project the host's source is left alone, but the lane is
        // still hidden.
        host.SetAudioSource(nullptr, 0.0);
        entry = Projects().GetNodeAudio(project, track->node);
        if (entry) host.SetAudioSource(entry, Projects().GetNodeAudioSlip(project, track->node));
    }
    if (entry && !audioLaneShown)
        SetLaneShown(true);
    else if (!entry && audioLaneShown)
        SetLaneShown(false);
}

// Size hints and weight change along with visibility: 40 pixels and weight 1 when shown, 1 pixel
// and weight 0 when hidden. The layout has to run afterwards, as it works from these values.
void TrackView::SetLaneShown(bool on) {
    audioLaneShown = on;
    if (!audioLane) return;
    audioLane->SetShown(on);
    audioLane->minHeight = audioLane->preferredHeight = on ? 40 : 1;
    audioLane->weight = on ? 1.0f : 0.0f;
    // The window lays the panel out again with its new size hints; a panel outside a window
    // lays its children out again in its own bounds.
    if (window)
        window->FitAllViews();
    else if (width > 0 && height > 0)
        SetBounds(x, y, width, height);
}

// ---- Keys ----

bool TrackView::KeyDown(uint32_t key, uint32_t modifiers) {
    if (!controls) return false;
    PlayerControls& bar = *controls;
    PlayerHost& host = ThePlayerHost();
    const uint32_t shift = 1, ctrl = 2, alt = 4;
    // Bits other than Shift, Ctrl and Alt are dropped, so the exact comparisons below are not
    // upset by them.
    const uint32_t m = modifiers & (shift | ctrl | alt);
    const int32_t frame = bar.GetFrame();
    auto command = [&](int32_t code) {
        bar.DoCommand(code);
        return true;
    };
    // The version keys act only while the player is shown, and are consumed either way.
    auto versionKey = [&](auto action) {
        if (host.PlayerShown()) action();
        return true;
    };
    // A handled key returns from inside its case. A break means that the key with these modifiers
    // is not in this table, and it then goes to HandleSecondKeys.
    switch (key) {
    case VK_SPACE:
        if (m == 0) return command(4);
        // Shift is tested before Ctrl and neither test is exact, so Shift+Ctrl+Space runs command
        // 11.
        if (m & shift) return command(11);
        if (m & ctrl) return command(8);
        break;
    case VK_END:
        if (m == 0) return command(7);
        break;
    case VK_HOME:
        if (m == 0) return command(1);
        break;
    case kKeypad0:
        if (m == alt) return command(12);
        break;
    case VK_LEFT:
    case VK_RIGHT: {
        const bool right = key == VK_RIGHT;
        if (m == 0) {
            right ? bar.StepForward(false) : bar.StepBack(false);
            return true;
        }
        if (m == shift) {
            right ? NextMarkedFrame(frame) : PrevMarkedFrame(frame);
            return true;
        }
        if (m == ctrl) return command(right ? 6 : 2);
        if (m == (shift | ctrl)) return command(right ? 10 : 9);
        break;
    }
    case VK_UP:
        if (m == alt) return versionKey([&] { host.PrevVersion(); });
        break;
    case VK_DOWN:
        if (m == alt) return versionKey([&] { host.NextVersion(); });
        break;
    case kMinusKey:
        if (m == alt) return versionKey([&] { host.SelectVersion(1000000); });
        break;
    case 'F':
        if (m == 0) {
            CenterOnFrameAndWake(frame);
            return true;
        }
        break;
    case 'I':
    case 'O': {
        const bool in = key == 'I';
        if (m == shift) {
            in ? (void)(bar.loopIn = 0) : (void)(bar.loopOut = 0);
            return true;
        }
        if (m != 0) break;
        if (host.PlayerShown()) {
            in ? host.SetLoopInHere() : host.SetLoopOutHere();
            return true;
        }
        // Outside the player the loop points come from the cut view's clip at the play head. The
        // key is consumed even if no clip lies there.
        if (void* cutTrack = host.CutViewTrack()) {
            int32_t index = -1;
            if (_ClipM* clip = TrackClipAtFrame(static_cast<_TrackM*>(cutTrack), frame, &index)) {
                int32_t range[4];
                GetClipRange(clip, range);
                if (in) {
                    bar.SetLoopIn(range[0]);
                    CenterOnFrame(range[0]);
                } else {
                    bar.SetLoopOut(range[1]);
                    // The out point is the first frame after the clip, so the view centres on the
                    // clip's last frame: for an out point of 120, on 119.
                    CenterOnFrame(range[1] - 1);
                }
            }
            return true;
        }
        break;
    }
    case 'L':
        if (m == 0) {
            host.ToggleLoopToCurrentClip();
            return true;
        }
        if (m == shift) {
            bar.ClearLoop();
            return true;
        }
        break;
    case 'P':
        if (m == 0) {
            bar.ClearLoop();
            return true;
        }
        break;
    case 'S':
        if (m == 0) {
            SplitAt(frame);
            return true;
        }
        if (m == shift) {
            EndClipAt(frame);
            return true;
        }
        break;
    case kSlashKey:
        if (m == 0) {
            ToggleMarker(frame);
            return true;
        }
        break;
    default:
        if (key >= '0' && key <= '9') {
            const int32_t digit = int32_t(key - '0');
            // Digits select versions with Alt, except 5, which takes Ctrl; 0 stands for version
            // 10. Other combinations fall through, and Shift with 0 to 4 is picked up by
            // HandleSecondKeys.
            const uint32_t wanted = digit == 5 ? ctrl : alt;
            if (m == wanted) return versionKey([&] { host.SelectVersion(digit == 0 ? 10 : digit); });
        }
        break;
    }
    return HandleSecondKeys(key, m);
}

bool TrackView::HandleSecondKeys(uint32_t key, uint32_t modifiers) {
    PlayerHost& host = ThePlayerHost();
    if (!host.PlayerShown()) return false;
    if (key == VK_ESCAPE && modifiers == 0) {
        host.RequestViewSwitch(nullptr, 1);
        return true;
    }
    if (modifiers == 1 && key >= '0' && key <= '4') {
        const int32_t mode = int32_t(key - '0') + 1;
        // Pressing the same key again switches the mode off: Shift+2 selects mode 3, a second
        // Shift+2 selects 0. The offset of one leaves 0 free for off.
        proxyKeyMode = proxyKeyMode == mode ? 0 : mode;
        host.SelectProxyMode(proxyKeyMode, false);
        return true;
    }
    return false;
}

// ---- Markers ----

void TrackView::ToggleMarker(int32_t frame) {
    PlxProject* project = OwningProject(subLibrary);
    if (!Projects().AllowChanges(project, true) || !track) return;
    int32_t index = -1;
    _ClipM* clip = TrackClipAtFrame(track, frame, &index);
    _ClipV* shown = clip ? ClipGetVersion(clip, version) : nullptr;
    if (!shown) return;
    // Markers are stored by media frame, so they stay with the picture when the clip moves. For a
    // clip starting at 100 with media in 20, timeline frame 110 gives 110 - 100 + 20 = 30.
    const int32_t media =
        frame - RoundedFrame(ClipValue(AsNode(clip), kClipParamIn)) + RoundedFrame(VersionMediaIn(shown));
    if (Marker* marker = shown->GetMarkerAt(media)) {
        // GetMarkerAt and AddMarker hand back a reference that this code must give up; the marker
        // is needed here only to see whether it exists.
        marker->DecRef();
        shown->RemoveMarker(media);
    } else if (Marker* added = shown->AddMarker(media)) {
        added->DecRef();
    }
    Projects().SetNeedsSaving(project);
}

namespace {

// The chat's annotated frames as the searches read them (the chat's own finders live with the
// project document): the entry of the frame; the first, in list order, after it; scanning from
// the end, the first before it. Null when none.
const AnnotationFrame* AnnotationAt(const ProjectChat& chat, int32_t frame) {
    for (const auto& entry : chat.annotations)
        if (entry && entry->frame == frame) return entry.get();
    return nullptr;
}
const AnnotationFrame* AnnotationAfter(const ProjectChat& chat, int32_t frame) {
    for (const auto& entry : chat.annotations)
        if (entry && entry->frame > frame) return entry.get();
    return nullptr;
}
const AnnotationFrame* AnnotationBefore(const ProjectChat& chat, int32_t frame) {
    for (auto at = chat.annotations.rbegin(); at != chat.annotations.rend(); ++at)
        if (*at && (*at)->frame < frame) return at->get();
    return nullptr;
}

// One step of the marked-frame search in the clip at f. first: f itself is no candidate, and the
// nearest marked frame after (before) it is looked for; else only f itself is. Answers the marked
// timeline frame, or INT_MIN when there is none.
struct MarkSearch {
    PlxProject* project;
    int32_t versionIndex;
    bool forward;

    int32_t Step(_ClipM* clip, int32_t f, bool first) const {
        const int32_t in = RoundedFrame(ClipValue(AsNode(clip), kClipParamIn));
        const int32_t out = RoundedFrame(ClipValue(AsNode(clip), kClipParamOut));
        _ClipV* shown = ClipGetVersion(clip, versionIndex);
        if (!shown) return INT_MIN;
        const int32_t mediaIn = RoundedFrame(VersionMediaIn(shown));
        const int32_t m = f - in + mediaIn;
        // The media frames that lie on the clip: [mediaIn, out - in + mediaIn].
        auto onClip = [&](int32_t a) { return forward ? a <= out - in + mediaIn : a >= mediaIn; };
        const int32_t none = INT_MIN;
        int32_t annotation = none;
        void* item = GetClipItem(clip, versionIndex);
        ProjectChat* chat =
            item ? Projects().FindAnnotatedChat(project, Projects().ItemName(item).c_str()) : nullptr;
        if (chat) {
            // An annotation with frame -1 belongs to no single media frame. It counts as a mark on
            // the frame where the search enters the clip: the first frame going forward, the last
            // (out - 1) going back.
            const int32_t edge = forward ? in : out - 1;
            if (!first && f == edge && AnnotationAt(*chat, -1)) {
                annotation = edge;
            } else {
                const AnnotationFrame* entry =
                    first ? (forward ? AnnotationAfter(*chat, m) : AnnotationBefore(*chat, m))
                          : AnnotationAt(*chat, m);
                if (entry && onClip(entry->frame)) annotation = in - mediaIn + entry->frame;
            }
        }
        int32_t marked = none;
        if (_ClipV* exact = ClipFindVersion(clip, versionIndex)) {
            if (first) {
                // Relies on the markers being in ascending frame order. With markers at 5, 12 and
                // 30 and m = 20, the forward search stops at 30; the backward one keeps
                // overwriting its result, 5 and then 12, and stops at 30. Each marker's reference
                // is released as soon as its frame is read.
                for (int32_t n = 0;; ++n) {
                    Marker* marker = exact->GetMarker(n);
                    if (!marker) break;
                    const int32_t at = marker->frame;
                    marker->DecRef();
                    if (forward && at > m) {
                        if (onClip(at)) marked = in - mediaIn + at;
                        break;
                    }
                    if (!forward && at < m && onClip(at)) marked = in - mediaIn + at;
                    if (!forward && at >= m) break;
                }
            } else if (Marker* marker = exact->GetMarkerAt(m)) {
                marker->DecRef();
                marked = f;
            }
        }
        // The missing value is sorted out before the comparison, since INT_MIN would win every
        // min. With both present, the one nearer to the start of the search is taken.
        if (annotation == none) return marked;
        if (marked == none) return annotation;
        return forward ? std::min(annotation, marked) : std::max(annotation, marked);
    }
};

} // namespace

void TrackView::SeekMarked(int32_t frame) {
    ThePlayerHost().SeekFrame(frame, true);
    // Centres on the frame the controls report after the seek, not on the one asked for.
    CenterOnFrame(controls->GetFrame());
    ThePlayerHost().Wake();
}

void TrackView::NextMarkedFrame(int32_t from) {
    PlxProject* project = subLibrary ? Projects().FindProjectOfGraph(subLibrary) : nullptr;
    if (!controls || !project || !track) return;
    const MarkSearch search{project, version, true};
    int32_t f = from;
    int32_t index = -1;
    bool first = true;
    // From a frame outside the clips the search starts over at the first clip's in point, and
    // first is false so that this frame can itself be the answer.
    if (!TrackClipAtFrame(track, f, &index)) {
        _ClipM* opening = TrackClipAt(track, 0);
        if (!opening) return;
        f = RoundedFrame(ClipValue(AsNode(opening), kClipParamIn));
        first = false;
    }
    // Frame by frame to the end of the track; gaps between clips hold no marks.
    const int32_t length = TrackComputeLength(track);
    // The first step looks through the rest of the starting clip at once; the later ones test
    // single frames, which carries the search into the following clips. No wrap to the start takes
    // place: with no mark ahead the play head stays put.
    for (; f < length; ++f, first = false) {
        _ClipM* clip = TrackClipAtFrame(track, f, &index);
        if (!clip) continue;
        const int32_t found = search.Step(clip, f, first);
        if (found != INT_MIN) return SeekMarked(found);
    }
}

void TrackView::PrevMarkedFrame(int32_t from) {
    PlxProject* project = subLibrary ? Projects().FindProjectOfGraph(subLibrary) : nullptr;
    if (!controls || !project || !track) return;
    const MarkSearch search{project, version, false};
    int32_t index = -1;
    // Unlike the forward search, this one does nothing when the starting frame lies outside the
    // clips.
    if (!TrackClipAtFrame(track, from, &index)) return;
    // Frame by frame to the start of the track; gaps between clips hold no marks.
    bool first = true;
    for (int32_t f = from; f >= 0; --f, first = false) {
        _ClipM* clip = TrackClipAtFrame(track, f, &index);
        if (!clip) continue;
        const int32_t found = search.Step(clip, f, first);
        if (found != INT_MIN) return SeekMarked(found);
    }
}

void InstallTrackViewMaker() {
    // Registers two functions: one makes the panel, the other centres it a number of frames away
    // from the play head without moving the play head. The cast lets the second ignore a dialog of
    // another class.
    SetTrackViewMaker([]() -> Dialog* { return NewTrackView(); },
                      [](Dialog* dialog, int32_t step) {
                          if (auto* panel = dynamic_cast<TrackView*>(dialog))
                              panel->CenterOnFrame(panel->Controls().GetFrame() + step);
                      });
}

} // namespace orvel
