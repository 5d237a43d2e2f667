// The player pane's input pass: the order in which the tools over the pane get the input, the key
// and mouse map, the zoom of the wheel and page keys, slow motion, the control-surface hooks and
// the rows of the pane's key-help page.
#include "graph/Tracks.h"
#include "orvel/DragValue.h"
#include "platform/VirtualKeys.h"
#include "platform/Window.h"
#include "project/ProjectServices.h"
#include "views/KeyHelp.h"
#include "views/PlayerHost.h"
#include "views/ReviewToolServices.h"
#include "views/layout/PlayerDisplay.h"
#include "views/layout/PlayerLayout.h"
#include "views/player/View_Player.h"
#include "views/timeline/PlayerControls.h"
#include "views/timeline/TrackView.h"

#include <algorithm>
#include <cmath>

namespace {

// Bits of the modifier mask given to KeyHit, joined with |, so Ctrl with Shift is 2 | 1 = 3. Rows
// without a modifier pass 0.
constexpr uint32_t kShift = 1, kCtrl = 2, kAlt = 4;
// The keypad digits have consecutive codes, so HandleKeyMap adds 0 to 3 and reaches keypad 3 at
// 99.
constexpr uint32_t kKeypad0 = 96;
constexpr uint32_t kMinusKey = 189, kSlashKey = 191;
constexpr uint32_t kF3 = 114, kF6 = 117;
// The frame-skip corner: within 90 pixels of the right edge and 20 of the top.
constexpr int32_t kSkipCornerWidth = 90, kSkipCornerHeight = 20;
// Popup-menu kinds: the frame-skip menu, and the in-view menu bar's menus, LUT and guide slots.
constexpr int32_t kMenuFrameSkip = 1, kMenuBarFirst = 5, kMenuBarLast = 7;

// Recomputes the playback rate from the project's rate, the user's offset and the slow-motion
// ratio. The floor of 1 applies before the ratio, so slow motion can still go below one frame a
// second. At 24 fps with offset 1 and ratio 100/200 the result is 25 * 100 / 200 = 12.5. The
// product starts with a double, which keeps 100/200 from being cut to 0 as an integer division
// would.
void KeepTargetRate(orvel::PlayerControls& controls, PlxProject* project) {
    controls.targetFps = std::max(1.0, Projects().FPS(project) + controls.rateOffset) *
                         controls.speedNumerator / controls.speedDenominator;
}

} // namespace

// ---- Zoom and slow motion ----

void View_Player::ZoomByPixels(float d) {
    // Moves both X edges by d pixels' worth of world units: positive d widens the range and zooms
    // out, negative d zooms in. With 0 to 1000 shown over 500 pixels a pixel is 2 units, so d = 50
    // gives -100 to 1100.
    if (d == 0.0f) return;
    const ViewRect content = mainViewport.GetContentRect();
    // An empty pane has no pixel scale, and the division below would be by zero.
    if (content.width <= 0) return;
    float x0, x1;
    mainViewport.GetWorldRangeX(x0, x1);
    const float perPixel = (x1 - x0) / float(content.width);
    mainViewport.SetWorldRangeX(x0 - d * perPixel, x1 + d * perPixel);
    ApplyViewLimits();
    // The ranges are read again because LimitZoom needs the centre of the view as it stands after
    // ApplyViewLimits, not the centre of the range that was asked for.
    float left, right, low, high;
    mainViewport.GetWorldRangeX(left, right);
    mainViewport.GetWorldRangeY(low, high);
    LimitZoom(mainViewport, (left + right) * 0.5f, (low + high) * 0.5f);
}

// The speed is the ratio n/m. Slow motion is undone first, by lowering m in steps of 100, and only
// at m = 100 does n grow. From normal speed the steps of n are 125, 150, 175, 200, 250, 300 and
// 400.
void View_Player::SpeedFaster(int32_t& n, int32_t& m) {
    if (m > 100) {
        m -= 100;
        // Leaving here keeps n untouched while m is above 100, so one press changes just one side
        // of the ratio.
        return;
    }
    n += n < 200 ? 25 : (n < 300 ? 50 : 100);
    n = std::min(n, 400);
}

// Walks the steps of SpeedFaster backwards: n falls to 100 first, then m rises to at most 500, a
// fifth of normal speed. The thresholds are strict so that the steps match in both directions: 300
// goes to 250 here, and 250 goes to 300 there. A change to one function's steps needs the same
// change in the other.
void View_Player::SpeedSlower(int32_t& n, int32_t& m) {
    if (n > 300)
        n -= 100;
    else if (n > 200)
        n -= 50;
    else if (n > 100)
        n -= 25;
    else
        m = std::min(m + 100, 500);
}

// ---- Control surface ----

bool View_Player::AdjustValue(uint32_t control, float delta) {
    // Slice moves are scaled by the visible world width, so a delta of 0.1 moves the slice a tenth
    // of the view at whatever zoom. Without an active layout the slice controls do nothing but
    // still report true, as unknown controls do.
    PlayerLayout_Layout* layout = ActiveLayout();
    float width = 0.0f;
    if (layout) {
        float left, right;
        layout->viewport.GetWorldRangeX(left, right);
        width = right - left;
    }
    switch (control) {
    case 2:
        if (layout) {
            // sliceAngle is in degrees and is turned into radians for the shift along (sin, -cos).
            // At 0 degrees a positive delta lowers the centre's second coordinate, and at 90
            // degrees it raises the first one.
            const float theta = layout->sliceAngle * 3.1415927f / 180.0f;
            layout->sliceCenter[0] += std::sin(theta) * delta * width;
            layout->sliceCenter[1] -= std::cos(theta) * delta * width;
        }
        return true;
    case 3:
        if (layout) layout->sliceCenter[0] += delta * width;
        return true;
    case 4:
        if (layout) layout->sliceCenter[1] -= delta * width;
        return true;
    case 5:
        if (layout) layout->sliceAngle += delta;
        return true;
    case 513:
        PanPixels(-10.0f * delta, 0.0f);
        return true;
    case 514:
        PanPixels(0.0f, 10.0f * delta);
        return true;
    case 515:
        // The delta is taken around 1, so 0 leaves the zoom factor at 1 and 0.1 gives 1.1.
        ZoomCentre(delta + 1.0f);
        return true;
    default:
        return true;
    }
}

// Only control 5, the slice angle, can be read back. For other controls the result is still true
// but neither output is written, so a caller has to preset them. Either pointer may be null.
bool View_Player::GetValue(uint32_t control, float* value, bool* isDefault) {
    if (control != 5) return true;
    PlayerLayout_Layout* layout = ActiveLayout();
    const float angle = layout ? layout->sliceAngle : 0.0f;
    if (value) *value = angle;
    // The exact comparison with 0 works after ResetValue, which stores exactly 0. Without a layout
    // the angle reads as 0 and as the default.
    if (isDefault) *isDefault = angle == 0.0f;
    return true;
}

bool View_Player::ResetValue(uint32_t control) {
    if (control == 5)
        if (PlayerLayout_Layout* layout = ActiveLayout()) layout->sliceAngle = 0.0f;
    return true;
}

// Acts on the press alone; a release is reported as handled and does nothing, so one push of a
// button runs its action once.
bool View_Player::ExternalKey(uint32_t control, bool pressed) {
    if (!pressed) return true;
    if (control == 1) {
        if (PlayerLayout_Layout* layout = ActiveLayout()) layout->ToggleSlice(layout->GetCurrentViewer());
    } else if (control == 16)
        OpenColorAdjust(false);
    else if (control == 17)
        OpenPlayerColorAdjust();
    return true;
}

// ---- The input pass ----

bool View_Player::HandleInput() {
    Window* window = GetNativeHandle();
    // Every later step reads the window, so a pane without one takes no input.
    if (!window) return false;
    PlayerHost& host = ThePlayerHost();
    ReviewToolServices& tools = ReviewTools();
    // 1.
    const bool navigated = HandleNavigation();
    // 2.
    if (!tools.ToolExists(ReviewToolServices::Tool::Overview))
        tools.CreateTool(ReviewToolServices::Tool::Overview);
    // This set-up comes before the early return for navigation, so the tools are bound to the pane
    // even in a pass that navigation has used up.
    tools.BeginHints(this, 9);
    if (mainForm) tools.BindMenuBar(this);
    // 3.
    if (navigated) return true;
    // 4.
    if (PlayerLayout_Tool* tool = Tool(); tool && tool->IsOpen()) {
        // Process may close the tool. The state is asked again before the return below, so the key
        // help goes back to context 2 even when the closing input was used by the tool.
        const bool used = tool->Process(this, 0);
        if (!tool->IsOpen())
            if (KeyHelp* help = host.KeyHelpRegistry()) help->SetHelpContext(2);
        if (used) return true;
    }
    // 5.
    if (!host.IsAnyToolOpen() && tools.MenuOpenOn(this)) {
        const ReviewToolServices::MenuChoice choice = tools.MenuInput(this);
        // A negative item means that nothing has been chosen yet. The open menu ends the pass in
        // either case, so its clicks can't scrub or pan the pane underneath.
        if (choice.item >= 0) RunPopupChoice(choice.kind, choice.id, choice.item, choice.rightClick);
        return true;
    }
    // 6.
    bool used = false;
    // Both states are taken before the tools run, since either may close itself while processing.
    // Comparing them with the states afterwards finds the pass in which a tool closed, and only
    // then is the help context reset.
    const bool proxyActive = tools.ToolActive(ReviewToolServices::Tool::Proxy);
    const bool paintActive = tools.ToolActive(ReviewToolServices::Tool::Paint);
    if (proxyActive) used |= tools.ProcessTool(ReviewToolServices::Tool::Proxy, this, 0);
    if (paintActive) used |= tools.ProcessTool(ReviewToolServices::Tool::Paint, this, 0);
    if ((proxyActive && !tools.ToolActive(ReviewToolServices::Tool::Proxy)) ||
        (paintActive && !tools.ToolActive(ReviewToolServices::Tool::Paint)))
        if (KeyHelp* help = host.KeyHelpRegistry()) help->SetHelpContext(2);
    // A Proxy tool that is still active keeps the whole pass, whether or not it used the input.
    // Paint stops the later steps only through used.
    if (tools.ToolActive(ReviewToolServices::Tool::Proxy)) return true;
    // 7.
    const bool toolOpen = host.IsAnyToolOpen();
    // Overview and the menu bar get the input only when no tool has used it, none is open and no
    // typed entry is under way. Overview ends the pass when it uses the input, while the menu bar
    // just sets used.
    if (!used && !toolOpen && !host.IsTypedEntryActive()) {
        if (tools.ToolActive(ReviewToolServices::Tool::Overview) &&
            tools.ProcessTool(ReviewToolServices::Tool::Overview, this, 0)) {
            inputClock.Restart();
            return true;
        }
        if (!host.ControlsHidden() && tools.ToolBoundTo(ReviewToolServices::Tool::MenuBar, this))
            used |= tools.ProcessTool(ReviewToolServices::Tool::MenuBar, this, 0);
    }
    // 8.
    leftClicked = window->LeftClicked(5);
    // The clicks are members because HandleKeyMap reads them again later in the same pass.
    rightClicked = window->RightClicked(5);
    middleClicked = window->MiddleClicked(5);
    // The wheel is held for this pass only and acted on after Process, so a return before that
    // leaves it without effect.
    const int16_t wheel = window->TakeWheel();
    // 9.
    PlayerLayout_Layout* layout = ActiveLayout();
    if (!used && layout && layout->SliceGizmo(this, leftClicked, 0)) return true;
    // 10.
    if (rightClicked && tools.CarriedCount() == 0 && !host.IsTypedEntryActive() && !toolOpen) {
        // The corner is tested in pane coordinates and before the modifiers, so a right click
        // there opens the frame-skip menu with or without them. In a pane 1280 pixels wide it
        // starts at x = 1190.
        const PointI pointer = ToPaneCoords(window->GetMousePos());
        const int32_t width = mainViewport.GetContentRect().width;
        if (pointer.x >= width - kSkipCornerWidth && pointer.y <= kSkipCornerHeight) {
            OpenFrameSkipMenu();
            return true;
        }
        // A right click with a modifier has to fall through, because Shift with a right click sets
        // the loop out point in HandleKeyMap.
        if (window->NoModifiers()) {
            OpenContextMenu();
            return true;
        }
    }
    // 11.
    if (tools.CarriedCount() > 0) used |= tools.DropCarriedItems(this);
    // 12. Shift with a left click sets the loop in point rather than scrubbing.
    if (used) return true;
    // The press is noted here and handed to HandleKeyMap, which sets the point once the other rows
    // have run. It has to be noted before leftClicked is cleared, here and for painting below, or
    // the Shift click would be lost.
    const bool shiftLeft = leftClicked && window->ShiftOnly();
    if (shiftLeft) leftClicked = false;
    // A left press while painting starts the stroke, not a scrub: the frame under the brush must
    // stay the one the annotation is stored for.
    if (tools.ToolActive(ReviewToolServices::Tool::Paint)) leftClicked = false;
    if (Process(0)) return true;
    bool changed = false;
    if (wheel != 0) {
        // The sign turns a positive wheel value into a narrower range: one notch of 1 moves each
        // edge 30 pixels inward and zooms in.
        ZoomByPixels(-30.0f * float(wheel));
        changed = true;
    }
    // The compound assignment calls HandleKeyMap even when the wheel has already set changed, so
    // keys and wheel work in the same pass.
    changed |= HandleKeyMap(window, shiftLeft);
    // 13.
    const bool tab = window->KeyHit(VK_TAB, 0);
    // Both keys are asked before the test, so a hit on Tab doesn't keep Escape from being asked.
    // The switch returns false even if a row above changed something.
    const bool escape = window->KeyHit(VK_ESCAPE, 0);
    if ((tab || escape) && !tools.ToolActive(ReviewToolServices::Tool::Proxy)) {
        host.RequestViewSwitch(nullptr, 1);
        return false;
    }
    // A drag can start only in a pass in which neither the wheel nor a key row reported a change.
    if (changed) return true;
    // 14.
    return StartDrag();
}

// The rows are separate tests in a fixed order, so several keys hit in one pass all apply, from
// top to bottom. Panel, controls, layout and viewer may each be null, and the rows check the ones
// they use. The result says whether a row reported a change; some rows act without reporting one,
// and HandleInput then goes on to StartDrag.
bool View_Player::HandleKeyMap(Window* window, bool shiftLeft) {
    PlayerHost& host = ThePlayerHost();
    orvel::TrackView* panel = Panel();
    orvel::PlayerControls* controls = Controls();
    PlayerLayout_Layout* layout = ActiveLayout();
    layoutViewer* viewer = layout ? layout->GetCurrentViewer() : nullptr;
    auto hit = [window](uint32_t key, uint32_t modifiers) { return window->KeyHit(key, modifiers); };
    bool changed = false;
    // Reports a change even without controls, so the key still counts as handled.
    auto command = [&](int32_t code) {
        if (controls) controls->DoCommand(code);
        changed = true;
    };
    // Zoom of the page keys.
    if (hit(VK_PRIOR, 0)) {
        ZoomByPixels(-50.0f);
        changed = true;
    }
    if (hit(VK_NEXT, 0)) {
        ZoomByPixels(50.0f);
        changed = true;
    }
    // Marked frames, clips, filtered clips.
    const int32_t frame = controls ? controls->GetFrame() : 0;
    // The key is asked before the null test, so it is asked in each pass whether or not a panel
    // exists.
    if (hit(VK_RIGHT, kShift) && panel) {
        panel->NextMarkedFrame(frame);
        changed = true;
    }
    if (hit(VK_LEFT, kShift) && panel) {
        panel->PrevMarkedFrame(frame);
        changed = true;
    }
    if (hit(VK_RIGHT, kCtrl)) command(6);
    if (hit(VK_LEFT, kCtrl)) command(2);
    if (hit(VK_RIGHT, kCtrl | kShift)) command(10);
    if (hit(VK_LEFT, kCtrl | kShift)) command(9);
    if (hit(VK_HOME, 0)) command(1);
    if (hit(kKeypad0, kAlt)) command(12);
    if (hit(VK_END, 0)) command(7);
    if (hit('X', kAlt)) {
        ToggleSwapEyes();
        changed = true;
    }
    // Zoom modes.
    if (hit('F', 0)) {
        switch (zoomMode) {
        case 1:
            ZoomViewerFit();
            break;
        case 2:
            ZoomNative();
            break;
        case 3:
            // With one viewer or no layout the step to ZoomAll is replaced by the viewer fit.
            if (layout && layout->ViewerCount() > 1)
                ZoomAll();
            else
                ZoomViewerFit();
            break;
        default:
            ZoomAll();
            break;
        }
        changed = true;
    }
    if (hit('1', kCtrl)) {
        ZoomNative();
        changed = true;
    }
    if (hit('F', kCtrl)) {
        ZoomViewerFit();
        changed = true;
    }
    // Timeline edits.
    if (hit('S', 0) && panel) panel->SplitAt(-1);
    if (hit('S', kShift) && panel) panel->EndClipAt(frame);
    // The layout tool.
    if (hit('V', 0)) {
        PlayerLayout_Tool* tool = Tool();
        if (tool && tool->IsOpen()) {
            // Closing from here must reset the help context itself, since HandleInput does so only
            // when the tool closes inside its own Process.
            tool->Close();
            if (KeyHelp* help = host.KeyHelpRegistry()) help->SetHelpContext(2);
        } else if (tool)
            tool->Open(this);
        changed = true;
    }
    // Viewer display.
    static const struct {
        uint32_t key;
        int32_t channel;
    } channels[] = {{'R', 1}, {'G', 2}, {'B', 3}, {'A', 4}};
    for (const auto& each : channels)
        if (hit(each.key, 0) && viewer) {
            viewer->SetChannel(each.channel, true);
            changed = true;
        }
    if (hit('C', 0) && viewer) {
        viewer->SetChannel(0, false);
        changed = true;
    }
    if (hit('X', kShift) && viewer) {
        // SetFlipFlop takes both states at once, so the one that stays is passed back as it is.
        viewer->SetFlipFlop(!viewer->flip, viewer->flop != 0);
        changed = true;
    }
    if (hit('Y', kShift) && viewer) {
        viewer->SetFlipFlop(viewer->flip != 0, !viewer->flop);
        changed = true;
    }
    if (hit('L', kCtrl) && layout) {
        // The LUT is switched on each viewer of the layout, not just on the current one.
        for (auto& each : layout->viewers)
            each->ToggleLut();
        changed = true;
    }
    if (hit('C', kCtrl)) {
        void* track = nullptr;
        int32_t clip = -1, version = 0;
        if (ClipAtPlayHead(&track, &clip, &version, nullptr)) host.CopyClipAsComp(track, clip, version);
    }
    if (hit('J', 0)) OpenMetadata(false);
    if (hit('Z', 0)) {
        SetStereoMode(-1);
        changed = true;
    }
    // Maps the keypad order Mono, Left, Stereo, Right to the stereo view values, where Stereo is 3
    // and Right is 2. Keypad 2 therefore gives 3 and keypad 3 gives 2.
    static const int32_t keypadViews[4] = {0, 1, 3, 2};
    for (uint32_t index = 0; index < 4; ++index)
        if (hit(kKeypad0 + index, kCtrl)) {
            SetStereoView(keypadViews[index], false);
            changed = true;
        }
    // Loop points and region.
    const bool loopIn = hit('I', 0);
    const bool loopOut = hit('O', 0);
    if (controls) {
        if (hit('I', kShift)) controls->SetLoopIn(0);
        if (hit('O', kShift)) controls->SetLoopOut(0);
        if (hit('P', 0)) controls->ClearLoop();
    }
    // The modifiers are asked only for a click: a modifier that is held lets the input queue move
    // on, and a key pressed with it in the same pass would be applied after its row was asked.
    const bool shiftOnly = (rightClicked || middleClicked) && window->ShiftOnly();
    const bool shiftRight = rightClicked && shiftOnly;
    if (middleClicked && shiftOnly && controls) controls->ClearLoop();
    if (hit('L', kShift) && controls) controls->ClearLoop();
    if (hit('L', 0)) host.ToggleLoopToCurrentClip();
    if (hit(kF3, 0)) host.ToggleControls();
    if (hit(kF6, 0)) {
        overlayClipInfo = !overlayClipInfo;
        changed = true;
    }
    // Rate and slow motion.
    if (controls) {
        // Collects the four rate keys so that the target rate is worked out once, after all
        // offsets and ratios of this pass are in place.
        bool rate = false;
        if (hit(VK_UP, 0)) {
            controls->rateOffset += 1.0;
            rate = true;
        }
        if (hit(VK_DOWN, 0)) {
            controls->rateOffset -= 1.0;
            rate = true;
        }
        if (hit(VK_PRIOR, kCtrl)) {
            SpeedFaster(controls->speedNumerator, controls->speedDenominator);
            rate = true;
        }
        if (hit(VK_NEXT, kCtrl)) {
            SpeedSlower(controls->speedNumerator, controls->speedDenominator);
            rate = true;
        }
        if (rate) {
            KeepTargetRate(*controls, Project());
            changed = true;
        }
    }
    // Versions.
    if (hit(VK_UP, kAlt)) {
        PrevVersion();
        changed = true;
    }
    if (hit(VK_DOWN, kAlt)) {
        NextVersion();
        changed = true;
    }
    // The digit keys stand for versions 1 to 10; n % 10 puts version 10 on the 0 key.
    for (int32_t n = 1; n <= 10; ++n)
        if (hit(uint32_t('0' + n % 10), kAlt)) {
            SelectVersion(n);
            changed = true;
        }
    if (hit(kMinusKey, kAlt)) {
        SelectVersion(1000000);
        changed = true;
    }
    if (controls) {
        if (hit(VK_HOME, kCtrl)) controls->skipFrames = true;
        if (hit(VK_END, kCtrl)) controls->skipFrames = false;
    }
    // Digits 0 to 4 select proxy modes 1 to 5, so Shift + 0 passes 1.
    for (int32_t index = 0; index <= 4; ++index)
        if (hit(uint32_t('0' + index), kShift)) {
            SelectProxyMode(index + 1, false);
            changed = true;
        }
    if (hit('M', 0)) host.ToggleMute();
    if (hit(kSlashKey, 0) && panel) {
        panel->ToggleMarker(frame);
        changed = true;
    }
    if (hit('A', kShift)) {
        if (host.ChatPanesShown())
            host.CloseChatPanes();
        else
            OpenMediaNotes();
    }
    // The key is asked first, so the save dialog can appear only on a hit. AskSaveFirst returns
    // true when it has shown the dialog, and the paint tool is then left as it is.
    if (hit('P', kAlt) && !AskSaveFirst()) {
        if (ReviewTools().ToolActive(ReviewToolServices::Tool::Paint))
            ReviewTools().CloseTool(ReviewToolServices::Tool::Paint);
        else
            host.OpenPaintTool();
    }
    if (hit('C', kAlt)) OpenColorAdjust(false);
    if (hit('C', kCtrl | kAlt)) OpenPlayerColorAdjust();
    if (hit('V', kCtrl | kAlt)) ToggleVersionCompare();
    if (hit('S', kAlt)) OpenStereoAdjust(false);
    if (hit('F', kAlt) && viewer) {
        viewer->SetFlipFlop(!viewer->flip, viewer->flop != 0);
        changed = true;
    }
    if (hit('F', kCtrl | kAlt) && viewer) {
        viewer->SetFlipFlop(viewer->flip != 0, !viewer->flop);
        changed = true;
    }
    // The loop points at the current frame, in point first; then the transport keys.
    if (loopIn || shiftLeft) {
        SetLoopInHere();
        changed = true;
    }
    if (loopOut || shiftRight) {
        SetLoopOutHere();
        changed = true;
    }
    // The transport keys come last and their handling doesn't count towards the result.
    if (controls) controls->HandleKeys(window);
    return changed;
}

// ---- Key help ----

const std::vector<View_Player::KeyHelpRow>& View_Player::KeyHelpRows() {
    // A section title is 55 blanks and the title.
#define PLX_TITLE(text) "                                                       " text
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The rows are display text and bind nothing: a key changed in HandleKeyMap needs its
    // row changed here by hand. A row with two empty strings is a spacer, and PLX_TITLE works on
    // string literals only because it relies on their joining.
    static const std::vector<KeyHelpRow> rows = {
        {PLX_TITLE("--- Player view ---"), ""},
        {"Tab/Esc", "Go to Thumb view"},
        {"", ""},
        {"Space", "Play/Stop"},
        {"Left/Right", "Step frame backward/forward"},
        {"Left click", "Scrub frames"},
        {"Shift + Left/Right", "Jump to prev/next annotation"},
        {"Ctrl + Left/Right", "Go to prev/next cut"},
        {"", ""},
        {"Up/Down", "Increase/Decrease frame rate"},
        {"Ctrl + Home/End", "Play all/skip frames"},
        {"Alt + Up/Down", "Switch to older/newer version"},
        {"Alt + <numbers>", "Switch to <number> version"},
        {"Ctrl + Pgup/Pgdn", "Change slow motion playback"},
        {"", ""},
        {"Pgup/Pgdn/Wheel", "Zoom in/out"},
        {"F", "Switch zoom level"},
        {"S", "Split cut"},
        {"Shift + S", "Set cut out to current frame"},
        {"", ""},
        {"R, G, B, A", "To view channels"},
        {"E", "Rotate EXR channel group"},
        {"Ctrl + Keypad 0, 1, 2, 3", "Mono, Left, Stereo, Right"},
        {"", ""},
        {"I, O (+ Shift)", "Set loop region start/end (remove)"},
        {"P or Shift + L", "Remove loop region"},
        {"L", "Toggle clip loop"},
        {"Shift + Left/Right click", "Set loop region start/end"},
        {"Shift + Middle click", "Remove loop region"},
        {"M", "Audio mute"},
        {"Ctrl + L", "Toggle viewer LUT on/off"},
        {"", ""},
        {"Shift + A", "Open media notes editor"},
        {"Shift + 0,1,2,3,4", "Enable/Disable Proxy"},
        {"F3", "Toggle track controls"},
        {"F5", "Toggle paint annotations"},
        {"F6", "Toggle Clip info overlay"},
        {"", ""},
        {"Alt + P", "Open/Close the PaintTool"},
        {"Alt + C", "Open/Close the ColorAdjust"},
        {"Alt + S", "Open/Close the StereoAdjust"},
        {"Ctrl + Alt + C", "Open/Close the PlayerColorAdjust"},
        {PLX_TITLE("--- Track view ---"), ""},
        {"Left click (+ Shift)", "Drag cut or slip (roll edit)"},
        {"", ""},
        {"F", "Focus to current frame"},
        {"S", "Split cut"},
        {"Shift + S", "Set cut out to current frame"},
        {PLX_TITLE("--- Global keys ---"), ""},
        {"Middle click, Alt + Left click", "Pan"},
        {"Middle + Left click, Ctrl + Alt + Left click", "Zoom"},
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
    };
#undef PLX_TITLE
    return rows;
}

// ---- Popup menus ----

void View_Player::RunPopupChoice(int32_t kind, int32_t id, int32_t item, bool rightClick) {
    // The item index follows the order of the titles in OpenFrameSkipMenu: 0 is "Skip Frames" and
    // turns skipping on, 1 is "All Frames" and turns it off. Reordering the titles would reverse
    // the choice.
    if (kind == kMenuFrameSkip && id == 1) {
        if (orvel::PlayerControls* controls = Controls()) controls->skipFrames = item == 0;
        return;
    }
    // Choices of kinds 5 to 7 go to the host with the click's button; a kind matched by neither
    // test is dropped.
    if (kind >= kMenuBarFirst && kind <= kMenuBarLast)
        ThePlayerHost().RunMenuBarCommand(this, kind, id, item, rightClick);
}

void View_Player::OpenFrameSkipMenu() {
    // The kind and the id 1 come back with the choice, and RunPopupChoice tests both.
    ReviewTools().OpenMenu(kMenuFrameSkip, 1, this, {"Skip Frames", "All Frames"}, {});
}
