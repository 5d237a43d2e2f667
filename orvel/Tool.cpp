/*
 * Takes the input events of one native window, turns them into calls on the toolkit views laid
 * over a pane, and places, moves and removes those views. Attach registers a callback that hands
 * each event to HandleEvent, which converts the pointer, collects the modifier keys and sends the
 * event up a chain of parents, starting at the focus view for keys and at the capture view or the
 * view under the pointer for the mouse. The popup and modal pointers decide which views on that
 * chain may be asked. Views call back into the same object while they are being asked, so the
 * handlers work on state that can change during a call. Unregister undoes Attach, and the
 * destructor runs it again after closing the tree.
 */
#include "orvel/Tool.h"

#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "orvel/Dialog.h"
#include "orvel/GlobalView.h"
#include "orvel/GroupView.h"
#include "orvel/Menus/Menu.h"
#include "orvel/Modifiers.h"
#include "orvel/MouseInfo.h"
#include "platform/Cursor.h"
#include "platform/InputState.h"
#include "platform/StrBuf.h"
#include "platform/Window.h"
#include "platform/WindowServices.h"

#include <algorithm>

using orvel::View;

std::vector<orvel_Tool*> ToolWindowList;

namespace {

// The callback that Attach registers. The pointer must have been an orvel_Tool pointer when it was
// registered: the class has two bases, and a pointer to the second one cast back from void* would
// name the wrong address.
bool HandleToolEvent(void* toolWindow, NativeHandle, InputEvent* slots, uint64_t code) {
    return static_cast<orvel_Tool*>(toolWindow)->HandleEvent(slots, code);
}

// Holds a reference on a view for the length of one call into it, so that a handler may remove
// or close its own view.
class HeldView {
public:
    // The view must not be null, since the reference is taken through it at once.
    explicit HeldView(View* view) : m_View(view) { m_View->IncRef(); }
    ~HeldView() { m_View->DecRef(); }
    // A copy would release the one reference twice.
    HeldView(const HeldView&) = delete;
    HeldView& operator=(const HeldView&) = delete;

private:
    View* m_View;
};

// Slots of the event array are indexed by key code; these are the Windows virtual key codes of
// Shift, Ctrl and Alt.
constexpr uint64_t kShiftSlot = 16, kCtrlSlot = 17, kAltSlot = 18;

} // namespace

// The reference taken on the root here is the one the destructor releases. The edge groups are
// held by the tree alone, so the array entries are valid as long as the root is.
orvel_Tool::orvel_Tool() {
    rootView = orvel::NewGlobalView();
    rootView->IncRef();
    rootView->SetWindow(this);
    edgeGroups[0] = orvel::NewHGroup(orvel::ViewTag::Fill, 1);
    edgeGroups[1] = orvel::NewVGroup(orvel::ViewTag::Fill, 1);
    edgeGroups[2] = orvel::NewHGroup(orvel::ViewTag::Fill, 1);
    edgeGroups[3] = orvel::NewVGroup(orvel::ViewTag::Fill, 1);
    for (View* group : edgeGroups)
        rootView->AddChild(group);
}

orvel_Tool::~orvel_Tool() {
    // Closing the root closes every open view of the tree; they give up focus and capture.
    rootView->open = true;
    // Attach opens the edge groups but not the root, hence the flag set by hand above. The focus,
    // capture and hot pointers and the stacks are still intact here, because closing views use
    // them to give up what they hold.
    rootView->Close();
    // This class's own leaving: a subclass's override is already gone here.
    orvel_Tool::Unregister();
    // The stacks and view pointers carry no references, so dropping them releases nothing; the
    // views go with the root's reference below.
    clipStack.clear();
    modalStack.clear();
    popupStack.clear();
    focusView = captureView = hotView = nullptr;
    rootView->DecRef();
    rootView = nullptr;
}

// Ticks and a lost capture are handled first and return early, without touching the pointer,
// modifiers or cursor shape. For everything else the pointer and modifiers are brought up to date
// before routing, since handlers read them through GetMousePos and GetModifiers. Without a host
// pane nothing is taken.
bool orvel_Tool::HandleEvent(InputEvent* slots, uint64_t code) {
    if (!hostPane) return false;
    currentInput = slots;
    if (code == INPUT_TICK) {
        ++tickCount;
        rootView->Notify(tickCount);
        // Cleared before the help check, so IsKeyDown and GetTypedChar answer false and 0 from
        // there on.
        currentInput = nullptr;
        HelpTick();
        return true;
    }
    if (code == INPUT_CAPTURE_LOST) {
        // Goes through ReleaseCapture so that the view hears of the loss through CaptureLost.
        if (captureView) ReleaseCapture(captureView);
        currentInput = nullptr;
        return true;
    }
    // The pointer in the pane's coordinates.
    pointerX = pointerY = 0;
    // Both positions are in window coordinates, so the pane's corner is subtracted: a mouse at
    // (500, 300) over a pane at (200, 100) gives (300, 200). With no native window the pointer
    // stays at (0, 0).
    if (Window* native = FindWindow(hostPane->GetNativeWindow())) {
        int32_t paneX, paneY, paneWidth, paneHeight;
        hostPane->GetWindowRect(paneX, paneY, paneWidth, paneHeight);
        PointI pointer = native->GetMousePos();
        pointerX = pointer.x - paneX;
        pointerY = pointer.y - paneY;
    }
    modifiers = 0;
    if (slots)
        modifiers = (slots[kShiftSlot].down ? orvel::kModShift : 0u) |
                    (slots[kCtrlSlot].down ? orvel::kModCtrl : 0u) |
                    (slots[kAltSlot].down ? orvel::kModAlt : 0u);
    // Back to the default before every routed event: a view that wants another shape has to set it
    // again on each mouse move, and the result is applied once after routing.
    cursorShape = 1;
    bool taken = false;
    if (code >= 1 && code <= 255)
        taken = RouteKey(slots, code, false);
    else if (code >= INPUT_LEFT && code < INPUT_TICK)
        taken = RoutePointer(slots, code);
    else if (code >= INPUT_RING && code < uint64_t(kInputSlotCount))
        taken = RouteKey(slots, code, true);
    // An open modal view or menu swallows all input of its window.
    if (!taken && HasModal()) taken = true;
    // A zero amount is what the routing itself reads as "not pressed", so a taken event no longer
    // looks like a press or a wheel turn to whoever reads the slots next.
    if (taken && slots && code < uint64_t(kInputSlotCount)) slots[code].amount = 0;
    currentInput = nullptr;
    if (code == INPUT_POINTER) ::SetCursorShape(int(cursorShape), true);
    return taken;
}

// The order matters: an open menu outranks a modal view, so a menu opened from a modal dialog gets
// input even though the dialog may not contain it. Device input reaches no view while a menu is
// open.
bool orvel_Tool::Eligible(View* view, bool device) {
    if (view->AnyDisabled()) return false;
    // While a menu is open only its chain of open submenus has input.
    if (popup) return !device && orvel::MenuChainContains(popup, view);
    if (modalView) return modalView->Contains(view);
    return true;
}

// Asks the focus view, or the root without one, then each parent until one takes the event. Views
// that are not eligible are passed over and do not end the walk, so an eligible parent of a
// disabled view still gets the key.
bool orvel_Tool::RouteKey(InputEvent* slots, uint64_t code, bool device) {
    const bool pressed = slots && slots[code].amount != 0;
    auto call = [&](View* view) -> bool {
        // Device codes in this range are buttons and are delivered like ordinary keys; the ring
        // and the jog wheel have their own calls below.
        if (!device || (code >= INPUT_SHUTTLE_BUTTON && code <= 407))
            return pressed ? view->KeyDown(uint32_t(code), modifiers)
                           : view->KeyUp(uint32_t(code), modifiers);
        if (code == INPUT_RING)
            return view->ShuttleMove(slots ? slots[code].penValues.third : 0.0f, modifiers);
        if (code == INPUT_JOG) return view->JogStep(slots ? slots[code].amount : 0, modifiers);
        return false;
    };
    for (View* view = focusView ? focusView : rootView; view;) {
        View* next = view->parent;
        if (Eligible(view, device)) {
            HeldView hold(view);
            const bool took = call(view);
            // Read again after the call, because the handler may have moved the view to another
            // parent or out of the tree. The held reference keeps the view readable here even when
            // the handler removed it.
            next = view->parent;
            if (took) return true;
        }
        view = next;
    }
    // Last resort for keys when the focus lies outside the menu: no view of the chain took the
    // key, so the popup gets it directly.
    if (!device && popup) {
        View* menu = popup;
        HeldView hold(menu);
        return call(menu);
    }
    return false;
}

bool orvel_Tool::CallPointer(View* view, InputEvent* slots, uint64_t code) {
    const bool pressed = slots && slots[code].amount != 0;
    // Relies on the button codes being ordered with INPUT_RIGHT last; RoutePointer passes nothing
    // below INPUT_LEFT. The window part is raised before the handler runs, so whatever the handler
    // opens is not covered by it.
    if (pressed && code <= INPUT_RIGHT) view->GetTopLevel()->BringToFront();
    switch (code) {
    case INPUT_LEFT:
        if (!pressed) return view->LeftButtonUp(modifiers);
        // A double click arrives instead of the second button-down, not in addition to it.
        return slots[code].doubleClick ? view->LeftDoubleClick(modifiers) : view->LeftButtonDown(modifiers);
    case INPUT_MIDDLE:
        return pressed ? view->MiddleButtonDown(modifiers) : view->MiddleButtonUp(modifiers);
    case INPUT_RIGHT:
        return pressed ? view->RightButtonDown(modifiers) : view->RightButtonUp(modifiers);
    case INPUT_WHEEL:
        return view->MouseWheel(slots ? slots[code].amount : 0, modifiers);
    case INPUT_POINTER:
        return view->MouseMove(modifiers);
    default:
        return false;
    }
}

// Starts at the capture view, wherever the pointer is, or else at the view under the pointer, and
// walks up the parents as RouteKey does. The outer loop exists for one case, a click that closes a
// menu; otherwise the first pass returns.
bool orvel_Tool::RoutePointer(InputEvent* slots, uint64_t code) {
    for (;;) {
        View* target = captureView ? captureView : FindViewAt(pointerX, pointerY);
        if (!target && hotView) {
            hotView->SetHot(false);
            hotView = nullptr;
        }
        for (View* view = target; view;) {
            View* next = view->parent;
            if (Eligible(view, false)) {
                HeldView hold(view);
                // The hot view changes on pointer moves alone, and just for the target itself, not
                // for the parents asked after it. The old view is told first, so two views are not
                // hot at once. A target that is not eligible leaves the hot view as it was.
                if (code == INPUT_POINTER && view == target && view != hotView) {
                    if (hotView) hotView->SetHot(false);
                    hotView = view;
                    view->SetHot(true);
                }
                const bool took = CallPointer(view, slots, code);
                next = view->parent;
                if (took) return true;
            }
            view = next;
        }
        // Nothing took it. An open menu gets a left or right click directly; when the click
        // closed it, the click is routed again to what lies under the pointer.
        const bool pressed = slots && slots[code].amount != 0;
        if ((code == INPUT_LEFT || code == INPUT_RIGHT) && popup) {
            View* menu = popup;
            bool took;
            {
                HeldView hold(menu);
                took = CallPointer(menu, slots, code);
            }
            // A menu that is still open ends the routing even if it did not take the click.
            if (took || popup) return took;
            // The popup is gone, so the views it shut out are eligible again. Example: with a menu
            // open, a click on a button outside it first finds the button not eligible; the menu
            // closes without taking the click, and the second pass delivers it to the button.
            continue;
        }
        // A left press that no view wanted drops the focus; a release does not.
        if (code == INPUT_LEFT && pressed && focusView) ClearFocus(focusView);
        return false;
    }
}

// Runs once per tick. The help appears when the hot view has returned the same text pointer for
// three ticks: first seen at tick 10, it is shown at tick 13. A null or changed text restarts the
// wait. Once visible, it stays through a change to another text and goes when the text is null.
void orvel_Tool::HelpTick() {
    if (!hotView) return;
    // With a null buffer this just asks whether there is a text and which; Draw passes a buffer to
    // get its contents.
    const char* text = hotView->GetHelpText(nullptr);
    if (!helpVisible) {
        if (!text || text != lastHelpText)
            helpStartTick = int32_t(tickCount);
        else if (int64_t(tickCount) >= int64_t(helpStartTick) + 3) {
            helpVisible = true;
            helpFade = 0;
        }
    } else if (!text) {
        helpVisible = false;
        helpStartTick = int32_t(tickCount);
    }
    lastHelpText = text;
}

void orvel_Tool::Draw() {
    if (helpVisible && hotView) {
        // The fade advances per draw, not per tick: steps of 0.05 reach full opacity after about
        // twenty draws.
        helpFade = std::min(helpFade + 0.05f, 1.0f);
        StrBuf text;
        if (hotView->GetHelpText(&text)) {
            MouseInfo::AddText(text.Text());
            MouseInfo::SetOpacity(helpFade);
        }
    }
    // Saved and put back, so that code drawing after this window finds its own engine current
    // again.
    Engine2D* previous = CurrentEngine;
    CurrentEngine = drawEngine;
    rootView->Draw();
    CurrentEngine = previous;
}

bool orvel_Tool::IsActive(brelView* pane) {
    return (!pane || pane == hostPane) && active;
}

brelView* orvel_Tool::GetHostPane() {
    return hostPane;
}

void orvel_Tool::SetHostPane(brelView* pane) {
    hostPane = pane;
}

NativeHandle orvel_Tool::GetHwnd() {
    return hwnd;
}

// Measures the pane itself and not the stored client rectangle. Without a pane both arguments keep
// the caller's values, so they should be initialised.
void orvel_Tool::GetClientSize(int32_t& w, int32_t& h) {
    if (!hostPane) return;
    int32_t x, y;
    hostPane->GetWindowRect(x, y, w, h);
}

View* orvel_Tool::GetRootView() {
    return rootView;
}

View* orvel_Tool::GetCaptureView() {
    return captureView;
}

View* orvel_Tool::GetFocusView() {
    return focusView;
}

View* orvel_Tool::GetHotView() {
    return hotView;
}

bool orvel_Tool::SetCapture(View* view) {
    if (captureView) return false;
    captureView = view;
    if (view) view->CaptureGained();
    return true;
}

// The view is still the capture view while CaptureLost runs, so a SetCapture made from inside that
// handler is refused.
bool orvel_Tool::ReleaseCapture(View* view) {
    if (!view || view != captureView) return false;
    view->CaptureLost();
    captureView = nullptr;
    return true;
}

bool orvel_Tool::SetFocus(View* view) {
    if (view && !view->IsVisible()) return false;
    if (view == focusView) return true;
    View* old = focusView;
    // Stored before the old view is told, so its FocusLost handler sees the new focus. That
    // handler may move the focus again; the test below then keeps the first choice from being told
    // it has a focus it no longer holds.
    focusView = view;
    if (old) old->FocusLost();
    if (view && focusView == view) view->FocusGained();
    return true;
}

// The pointer is cleared before the call, so a focus that the FocusLost handler sets elsewhere
// stays in force.
bool orvel_Tool::ClearFocus(View* view) {
    if (!view || view != focusView) return false;
    focusView = nullptr;
    view->FocusLost();
    return true;
}

// The handle and engine are fetched before registering, because the registration needs the handle.
// A null pane is accepted and leaves handle and engine empty.
void orvel_Tool::Attach(brelView* pane) {
    SetHostPane(pane);
    ToolWindowList.push_back(this);
    active = true;
    hwnd = pane ? pane->GetNativeWindow() : 0;
    drawEngine = pane ? pane->GetEngine() : nullptr;
    if (pane) pane->toolWindow = this;
    RegisterToolWindow(this, hwnd, &HandleToolEvent);
    for (View* group : edgeGroups) {
        // An edge group is shown just while it has children; AddEdgeView and RemoveView keep this
        // rule when views come and go.
        group->SetTags(orvel::ViewTag::Shown, !group->children.empty());
        group->Open();
    }
    Invalidate();
}

void orvel_Tool::Unregister() {
    // The host pane is touched only while attached: a pane that goes away while its tool window
    // is attached says so (SetHostPane(null)); after an earlier Unregister the pointer that stays
    // may name a pane that is gone.
    if (active && hostPane && hostPane->toolWindow == this) hostPane->toolWindow = nullptr;
    active = false;
    // The entry may be missing already: the destructor calls this even after an earlier
    // Unregister.
    auto listed = std::find(ToolWindowList.begin(), ToolWindowList.end(), this);
    if (listed != ToolWindowList.end()) ToolWindowList.erase(listed);
    UnregisterToolWindow(this);
}

// Top and bottom groups span the full width, and left and right share the height between them. In
// an 800 x 600 client with top 30, bottom 20, left 100 and right 150, the middle is 550 high: left
// sits at (0, 30), right at (650, 30), and bottom at (0, 580).
void orvel_Tool::SetBounds(int32_t x, int32_t y, int32_t w, int32_t h) {
    clientX = x, clientY = y, clientWidth = w, clientHeight = h;
    int32_t fx[4], fy[4], fw[4], fh[4];
    for (int i = 0; i < 4; ++i) {
        // -1 asks FitBounds for the preferred size. Of the answers, just the widths of left and
        // right and the heights of top and bottom are used.
        fx[i] = fy[i] = fw[i] = fh[i] = -1;
        edgeGroups[i]->FitBounds(fx[i], fy[i], fw[i], fh[i]);
    }
    const int32_t leftWidth = fw[0], topHeight = fh[1], rightWidth = fw[2], bottomHeight = fh[3];
    const int32_t middle = h - topHeight - bottomHeight;
    edgeGroups[1]->SetBounds(x, y, w, topHeight);
    edgeGroups[3]->SetBounds(x, y + h - bottomHeight, w, bottomHeight);
    edgeGroups[0]->SetBounds(x, y + topHeight, leftWidth, middle);
    edgeGroups[2]->SetBounds(x + w - rightWidth, y + topHeight, rightWidth, middle);
}

// In a client from 0 to 800, a view 200 wide at 700 moves to 600. One 1000 wide at 10 moves to
// -200 so that it ends at 800, while the same view at -5 is put at 0.
void orvel_Tool::ClampIntoClient(int32_t& x, int32_t& y, int32_t w, int32_t h) const {
    // Not symmetric on purpose: a view that starts before the client's left or top edge is put
    // at that edge even when it is wider than the client.
    if (x < clientX)
        x = clientX;
    else if (clientX + clientWidth < x + w)
        x = clientX + clientWidth - w;
    if (y < clientY)
        y = clientY;
    else if (clientY + clientHeight < y + h)
        y = clientY + clientHeight - h;
}

void orvel_Tool::AddView(View* view, bool open, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!view) return;
    view->SetWindow(this);
    rootView->AddChild(view);
    // Has to come before the clamp: it replaces -1 with real values, and clamping needs the real
    // width and height. The view is opened last, when it already has its place.
    view->FitBounds(x, y, w, h);
    ClampIntoClient(x, y, w, h);
    view->SetBounds(x, y, w, h);
    if (open) view->Open();
    Invalidate();
}

void orvel_Tool::AddEdgeView(View* view, int32_t edge) {
    if (!view) return;
    view->SetWindow(this);
    if (edge < 1 || edge > 4) return;
    View* group = edgeGroups[edge - 1];
    group->AddChild(view);
    group->SetTags(orvel::ViewTag::Shown, !group->children.empty());
    // Just this group is refitted here; the other three keep their rectangles until the next
    // SetBounds.
    int32_t x = -1, y = -1, w = -1, h = -1;
    group->FitBounds(x, y, w, h);
    group->SetBounds(x, y, w, h);
    view->Open();
}

// Compares the view itself, while RemoveView also clears a hot view lying inside the removed one.
void orvel_Tool::ClearHot(View* view) {
    if (!view || hotView != view) return;
    hotView->SetHot(false);
    hotView = nullptr;
}

void orvel_Tool::RemoveView(View* view) {
    if (!view) return;
    // Held to the end: closing a dialog that leaves its window on close removes it from inside
    // this call, which would otherwise delete it under our feet.
    view->IncRef();
    // Hot, focus and capture are given up while the view is still open and still has its window,
    // so the handlers called here can use both. Focus and capture are nulled after their handlers,
    // so what a handler stores there does not survive.
    if (hotView && view->Contains(hotView)) {
        hotView->SetHot(false);
        hotView = nullptr;
    }
    if (focusView && view->Contains(focusView)) {
        View* lost = focusView;
        lost->FocusLost();
        focusView = nullptr;
    }
    if (captureView && view->Contains(captureView)) {
        View* lost = captureView;
        lost->CaptureLost();
        captureView = nullptr;
    }
    if (view->IsOpen()) view->Close();
    view->SetWindow(nullptr);
    // A view has one parent: the root or an edge group. Its reference goes with it; the view
    // goes at the last release below when nothing else holds it.
    View* holder = view->parent;
    // The parent is looked up after Close, since closing may have taken the view out already; a
    // holder that is neither the root nor an edge group is left alone.
    if (holder == rootView ||
        std::find(std::begin(edgeGroups), std::end(edgeGroups), holder) != std::end(edgeGroups))
        holder->RemoveChild(view);
    for (View* group : edgeGroups)
        group->SetTags(orvel::ViewTag::Shown, !group->children.empty());
    Invalidate();
    // May delete the view, so nothing may use it after this.
    view->DecRef();
}

void orvel_Tool::MoveView(View* view, int32_t x, int32_t y) {
    if (!view) return;
    // A dialog keeps a part of itself inside: up to 120 pixels at the sides and 40 at the
    // bottom, and its top (with the title bar) never leaves.
    if (dynamic_cast<orvel::Dialog*>(view)) {
        // In an 800 x 600 client, a dialog 300 wide can go from x = -180 to x = 680, and down to y
        // = 560. A dialog narrower than 120 or lower than 40 has to stay inside completely on that
        // axis. Views that are not dialogs move without limits.
        const int32_t w = view->width, h = view->height;
        const int32_t side = std::min(w, 120);
        if (x + w - side < clientX)
            x = clientX + side - w;
        else if (clientX + clientWidth < x + side)
            x = clientX + clientWidth - side;
        if (y < clientY) {
            y = clientY;
        } else {
            const int32_t bottom = std::min(h, 40);
            if (clientY + clientHeight < y + bottom) y = clientY + clientHeight - bottom;
        }
    }
    view->MoveTo(x, y);
    Invalidate();
}

void orvel_Tool::SetViewBounds(View* view, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!view) return;
    // A crop, not a move: what lies outside the client rectangle is cut off.
    if (x < clientX) {
        // The far edge stays where it was: with the client starting at 0, x = -50 and width 200
        // become x = 0 and width 150. ClampIntoClient would keep the width and move the view
        // instead.
        w -= clientX - x;
        x = clientX;
    } else if (x + w > clientX + clientWidth) {
        w = clientX + clientWidth - x;
    }
    if (y < clientY) {
        h -= clientY - y;
        y = clientY;
    } else if (y + h > clientY + clientHeight) {
        h = clientY + clientHeight - y;
    }
    view->SetBounds(x, y, w, h);
    Invalidate();
}

// A hidden group keeps its last size but takes no room, so visibility is checked before the size
// is used.
void orvel_Tool::GetEdgeInsets(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) {
    left = edgeGroups[0]->IsVisible() ? edgeGroups[0]->width : 0;
    top = edgeGroups[1]->IsVisible() ? edgeGroups[1]->height : 0;
    right = edgeGroups[2]->IsVisible() ? edgeGroups[2]->width : 0;
    bottom = edgeGroups[3]->IsVisible() ? edgeGroups[3]->height : 0;
}

// Opens the view at once in its preferred size. AddViewAtMouse and AddViewAt both end here, so an
// override of this method changes them too.
void orvel_Tool::AddViewAtPos(View* view, int32_t x, int32_t y) {
    AddView(view, true, x, y, -1, -1);
}

void orvel_Tool::AddViewAt(View* view, int32_t x, int32_t y) {
    AddViewAtPos(view, x, y);
}

void orvel_Tool::AddViewAtMouse(View* view) {
    int32_t x = 0, y = 0;
    GetMousePos(x, y);
    AddViewAt(view, x, y);
}

View* orvel_Tool::FindViewAt(int32_t x, int32_t y) {
    return rootView->FindViewAt(x, y);
}

bool orvel_Tool::HasViewAt(int32_t x, int32_t y) {
    return rootView->HasChildAt(x, y);
}

// An open menu counts as well, although GetModal does not report it; HandleEvent relies on this to
// swallow untaken input.
bool orvel_Tool::HasModal() {
    return modalView || popup;
}

// Returns whether the bar was visible before, so a caller can restore that state; false also when
// there is no bar.
bool orvel_Tool::ShowMenuBar(bool show) {
    if (!menuBar) return false;
    bool was = menuBar->IsVisible();
    menuBar->SetShown(show);
    return was;
}

// An all-zero rectangle means "no clip" and is passed on as it is; every other rectangle without
// area counts as empty and must hide everything.
void orvel_Tool::ApplyClip() {
    if (!drawEngine || !drawEngine->Context()) return;
    const ClipRect& c = clipRect;
    const bool none = c.x0 == 0 && c.y0 == 0 && c.x1 == 0 && c.y1 == 0;
    if (!none && (c.x1 <= c.x0 || c.y1 <= c.y0)) {
        // An empty clip must hide what it clips. The device takes an empty scissor for "no
        // scissor", so a one-pixel rectangle off the surface stands for it.
        drawEngine->Context()->SetScissor(-2, -2, -1, -1);
        return;
    }
    drawEngine->Context()->SetScissor(float(c.x0), float(c.y0), float(c.x1), float(c.y1));
}

void orvel_Tool::PushClip(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    // The rectangle before the push is saved whole, because an intersection cannot be undone. {0,
    // 0, 100, 100} with {50, 20, 200, 80} gives {50, 20, 100, 80}. A push of {150, 0, 200, 50}
    // instead gives {150, 0, 100, 50}, whose right edge lies before its left, and ApplyClip treats
    // it as empty.
    clipStack.push_back(clipRect);
    if (clipRect.x0 == 0 && clipRect.y0 == 0 && clipRect.x1 == 0 && clipRect.y1 == 0)
        clipRect = {x0, y0, x1, y1};
    else
        clipRect = {std::max(clipRect.x0, x0), std::max(clipRect.y0, y0), std::min(clipRect.x1, x1),
                    std::min(clipRect.y1, y1)};
    ApplyClip();
}

void orvel_Tool::PopClip() {
    // An unpaired pop changes nothing.
    if (clipStack.empty()) return;
    clipRect = clipStack.back();
    clipStack.pop_back();
    ApplyClip();
}

// The previous modal view is saved even when it is null, so the bottom entry brings back the state
// without a modal view.
void orvel_Tool::PushModal(View* view) {
    modalStack.push_back(modalView);
    modalView = view;
}

// Returns the view that is modal now, not the one removed. Null means either that none is left or
// that the stack was empty.
View* orvel_Tool::PopModal() {
    if (modalStack.empty()) return nullptr;
    modalView = modalStack.back();
    modalStack.pop_back();
    return modalView;
}

void orvel_Tool::RemoveModal(View* view) {
    if (!view) return;
    if (modalView == view) {
        PopModal();
        return;
    }
    // The stack holds, for each modal view above it, the one that was modal before: the entry
    // that names this view goes, so the view above it returns to this view's predecessor.
    auto at = std::find(modalStack.begin(), modalStack.end(), view);
    // With A, B and C made modal in turn, C is current and the stack is null, A, B. Removing B
    // leaves null, A, so closing C makes A modal. Removing A leaves null, B, so B is followed by
    // no modal view.
    if (at != modalStack.end()) modalStack.erase(at);
}

View* orvel_Tool::GetModal() {
    return modalView;
}

void orvel_Tool::PushPopup(View* menu) {
    popupStack.push_back(popup);
    popup = menu;
}

// As with PopModal, the result is the popup that is current afterwards.
View* orvel_Tool::PopPopup() {
    if (popupStack.empty()) return nullptr;
    popup = popupStack.back();
    popupStack.pop_back();
    return popup;
}

// A submenu counts as current when its root is the popup, since the root is what the comparison
// uses. Null gives false, even when no popup is open.
bool orvel_Tool::IsCurrentPopup(View* menu) {
    auto* asMenu = dynamic_cast<orvel::Menu*>(menu);
    View* root = asMenu ? asMenu->GetRootMenu() : menu;
    return root && root == popup;
}

View* orvel_Tool::GetPopup() {
    return popup;
}

// The position from the last routed event, in pane coordinates; it is not read live, and ticks do
// not refresh it.
void orvel_Tool::GetMousePos(int32_t& x, int32_t& y) {
    x = pointerX;
    y = pointerY;
}

// The stored pointer does not change here; GetMousePos returns the old position until the next
// routed event.
void orvel_Tool::WarpMouse(int32_t x, int32_t y) {
    if (!hostPane) return;
    // The inverse of the pointer conversion of the input dispatch: back to window coordinates.
    if (Window* native = FindWindow(hostPane->GetNativeWindow())) {
        int32_t paneX, paneY, paneWidth, paneHeight;
        hostPane->GetWindowRect(paneX, paneY, paneWidth, paneHeight);
        native->WarpMouse(x + paneX, y + paneY);
    }
}

bool orvel_Tool::MouseButtonHeldNow() {
    return Window::MouseButtonHeldNow();
}

void orvel_Tool::ShowCursor(bool show) {
    ShowCursorCount(show);
}

// Just stores the shape. HandleEvent applies it after a pointer move and resets it before each
// routed event, so a call outside a mouse move has no lasting effect.
void orvel_Tool::SetCursorShape(uint32_t shape) {
    cursorShape = shape;
}

bool orvel_Tool::IsKeyDown(uint64_t code) {
    return currentInput && code < uint64_t(kInputSlotCount) && currentInput[code].down != 0;
}

uint32_t orvel_Tool::GetModifiers() {
    return modifiers;
}

// Grows the view to its minimum size but does not shrink it, then moves it inside. With a client
// 800 wide, a view 100 wide at x = 700 whose minimum is 140 ends up 140 wide at x = 660.
void orvel_Tool::FitView(View* view, bool notify) {
    if (!view) return;
    orvel::SizeHints hints;
    view->GetSizeHints(hints);
    int32_t x = view->x, y = view->y;
    const int32_t w = std::max(view->width, hints.minWidth), h = std::max(view->height, hints.minHeight);
    ClampIntoClient(x, y, w, h);
    view->SetBounds(x, y, w, h);
    if (notify) Invalidate();
}

void orvel_Tool::FitAllViews() {
    // A copy, so the loop stays valid if fitting a view changes the root's children.
    const std::vector<View*> list = rootView->children;
    for (View* view : list)
        FitView(view, false);
    // The edge groups are children of the root and were fitted like floating views above, so they
    // have to be laid out along the edges again.
    SetBounds(clientX, clientY, clientWidth, clientHeight);
}

void orvel_Tool::ShowTrackView(bool) {
    Invalidate();
}

void orvel_Tool::Invalidate() {}

uint32_t orvel_Tool::GetTypedChar(uint64_t code) {
    return currentInput && code >= 8 && code <= 255 ? currentInput[code].character : 0;
}
