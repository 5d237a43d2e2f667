// The input queue of a window and the polled queries of Window that consume it.
#include "platform/InputState.h"

#include "platform/Cursor.h"
#include "platform/Stopwatch.h"
#include "platform/Window.h"
#include "platform/WindowServices.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Turns window messages and pen samples into queued events, applies them one at a time to a table
// of slots indexed by input code, and answers Window's polled queries from those slots.
// TranslateMessage feeds the queue through PushEvent and AttachTypedChar. ProcessPending applies
// events from the front, offers each to DispatchWindowEvent and stops after an untaken one that is
// not a pointer move, so polling code can see it before newer input replaces it. Queries that use
// up a press then call ProcessPending to bring in the next event. The drag and pen flags are
// shared by all windows.
uint32_t ShuttleNotifyMessage = 0;

namespace {

// Shared by all windows: a drag is the left button moving away from where it was pressed.
bool g_DragArmed = false;
int32_t g_PressX = 0, g_PressY = 0;
bool g_Dragging = false;
// Mouse moves are ignored while the pen is in use, and for the first move after it was last used.
bool g_PenRecent = false;
double g_PenUsed = 0; // InputClockSeconds of the last pen sample
InputClock g_InputClock = nullptr;

double InputClockSeconds() {
    if (g_InputClock) return g_InputClock();
    // The stopwatch starts at the first call, so only differences between two readings mean
    // anything.
    static Stopwatch epoch;
    return epoch.Elapsed();
}

bool IsButton(uint64_t code) {
    return code >= INPUT_LEFT && code <= INPUT_RIGHT;
}

bool IsKey(uint64_t code) {
    return code >= 8 && code <= 255;
}

// The Shift (1), Ctrl (2) and Alt (4) keys that the slots hold down.
uint8_t SlotModifiers(const InputSlot* slots) {
    return uint8_t((slots[16].down ? 1 : 0) | (slots[17].down ? 2 : 0) | (slots[18].down ? 4 : 0));
}

// Zeroes the whole event, so callers set only the fields they need. The queue owns the event until
// ProcessPending, CancelButtons or FreeQueue deletes it.
InputEvent* NewEvent() {
    auto* e = new InputEvent;
    std::memset(e, 0, sizeof *e);
    return e;
}

int32_t RoundToPixel(float v) {
    // Halves round upward on both sides of zero: 2.5 gives 3 and -2.5 gives -2, so pixel steps
    // stay even across the origin.
    return int32_t(std::floor(v + 0.5f));
}

} // namespace

void SetInputClock(InputClock clock) {
    g_InputClock = clock;
}

void ResetSharedInputState() {
    g_DragArmed = g_Dragging = g_PenRecent = false;
    g_PressX = g_PressY = 0;
}

// A code of 0 in the result means there is nothing to push. Numbers 4 to 20 are ring positions
// centred on 12, so 4 gives -1.0, 12 gives 0 and 20 gives 1.0. Numbers 60 to 75 become codes 388
// to 403 and pass their state on, so state 0 acts as a release; jog and ring numbers count only
// with state 1.
ShuttleEvent DecodeShuttleEvent(uint32_t state, uint32_t number) {
    if (number <= 1) {
        if (state == 1) return {INPUT_JOG, int16_t(number == 0 ? -1 : 1), 0};
    } else if (number >= 4 && number <= 20) {
        if (state == 1) return {INPUT_RING, 0, float(int32_t(number) - 12) * 0.125f};
    } else if (number >= 60 && number <= 75) {
        return {uint64_t(number) + 328, int16_t(state), 0};
    }
    return {0, 0, 0};
}

InputState::InputState(Window* owner) : m_Owner(owner) {
    std::memset(m_Slots, 0, sizeof m_Slots);
}

InputState::~InputState() {
    FreeQueue();
    std::memset(m_Slots, 0, sizeof m_Slots);
}

void InputState::FreeQueue() {
    for (InputEvent* e : m_Queue)
        delete e;
    m_Queue.clear();
}

void InputState::Clear() {
    FreeQueue();
    m_LastApplied = 0;
    std::memset(m_Slots, 0, sizeof m_Slots);
}

// Answers for the moment after the whole queue has been applied: it starts from the slots and
// replays the queued button events over them. A press still waiting in the queue therefore counts
// as held already.
bool InputState::ButtonHeldAtEnd() const {
    bool held[3] = {m_Slots[INPUT_LEFT].down != 0, m_Slots[INPUT_MIDDLE].down != 0,
                    m_Slots[INPUT_RIGHT].down != 0};
    for (const InputEvent* e : m_Queue)
        if (e->code >= INPUT_LEFT && e->code <= INPUT_RIGHT) held[e->code - INPUT_LEFT] = e->down != 0;
    return held[0] || held[1] || held[2];
}

// Forgets unread presses of keys that are up again; a key still held keeps its unread press.
void InputState::DropReleasedPresses() {
    for (uint64_t code = 8; code <= 255; ++code)
        if (!m_Slots[code].down) m_Slots[code].amount = 0;
}

// Removes queued presses and releases alike, so no lone release is left to be applied later. Other
// events, including the pointer moves queued ahead of the buttons, keep their order.
void InputState::CancelButtons() {
    std::vector<InputEvent*> kept;
    for (InputEvent* e : m_Queue) {
        if (IsButton(e->code))
            delete e;
        else
            kept.push_back(e);
    }
    m_Queue.swap(kept);
    for (uint64_t code = INPUT_LEFT; code <= INPUT_RIGHT; ++code) {
        m_Slots[code].amount = 0;
        m_Slots[code].down = 0;
    }
}

int32_t InputState::GetPointerX() const {
    return RoundToPixel(m_Slots[INPUT_POINTER].x);
}
int32_t InputState::GetPointerY() const {
    return RoundToPixel(m_Slots[INPUT_POINTER].y);
}

// Merges only with the newest event, which keeps the order relative to all other input. Wheel and
// jog steps add up (two events of 1 become one of 2), while a ring value replaces the earlier one
// because it is a position.
void InputState::PushEvent(NativeHandle handle, uint64_t code, int16_t amount, bool doubleClick, float x,
                           float y, float ring) {
    if (code >= 256 && code <= 383) ShowCursorNow();
    InputEvent* newest = Newest();
    if (code == INPUT_WHEEL || code == INPUT_JOG) {
        if (newest && newest->code == code) {
            newest->amount = int16_t(newest->amount + amount);
            return;
        }
    } else if (code == INPUT_RING) {
        if (newest && newest->code == INPUT_RING) {
            newest->penValues.third = ring;
            return;
        }
    } else if (code == INPUT_POINTER) {
        // While a button is held every move is kept: a drag's handler may put the pointer back
        // itself (a virtual slider warps it to the press after each move), and a move merged into
        // the one that warp makes would be lost to the drag.
        if (newest && newest->code == INPUT_POINTER && !ButtonHeldAtEnd()) {
            // A queued pen sample keeps its own position; the mouse move that follows it is
            // dropped.
            if (!newest->pen) {
                newest->x = x;
                newest->y = y;
            }
            return;
        }
    } else if (IsButton(code)) {
        // A press or release first moves the pointer to where it happened; this move is never
        // merged into an earlier one.
        InputEvent* move = NewEvent();
        move->window = handle;
        move->code = INPUT_POINTER;
        move->x = x;
        move->y = y;
        m_Queue.push_back(move);
        // The drag state changes here, when the event is queued, not when it is applied. A left
        // press arms dragging from its whole-pixel position, and the release of whichever button
        // ends it.
        if (amount > 0 && code == INPUT_LEFT) {
            g_PressX = int32_t(x);
            g_PressY = int32_t(y);
            g_DragArmed = true;
        } else if (amount <= 0) {
            g_DragArmed = false;
            g_Dragging = false;
            m_Slots[INPUT_DRAG].down = 0;
        }
    }
    InputEvent* e = NewEvent();
    e->window = handle;
    e->code = code;
    e->amount = amount;
    e->down = amount != 0;
    e->doubleClick = doubleClick;
    e->x = x;
    e->y = y;
    e->penValues.third = ring;
    m_Queue.push_back(e);
}

// Gives a character to the newest queued key press of the same window that has none yet. The
// search goes backwards because other events may have been queued since that press. It answers
// false when the press has already left the queue.
bool InputState::AttachTypedChar(NativeHandle handle, uint32_t codePoint) {
    for (auto it = m_Queue.rbegin(); it != m_Queue.rend(); ++it) {
        InputEvent* e = *it;
        if (e->window != handle || e->code < 8 || e->code > 255 || !e->down || e->character != 0) continue;
        e->character = codePoint;
        return true;
    }
    return false;
}

// Writes the button slot at once instead of waiting for ProcessPending: the tip drives the left
// slot, the eraser the right one. Only the held state is set, not the amount, so LeftDown sees the
// contact while LeftClicked still needs a button message.
void InputState::PushPenSample(NativeHandle handle, float x, float y, bool eraser, float pressure,
                               float second, float third) {
    ShowCursorNow();
    g_PenRecent = true;
    g_PenUsed = InputClockSeconds();
    bool touching = pressure > 0.0001f;
    InputSlot& slot = m_Slots[eraser ? INPUT_RIGHT : INPUT_LEFT];
    slot.pen = 1;
    slot.down = touching;
    slot.penValues = {pressure, second, third};
    InputEvent* newest = Newest();
    // A newest pointer event takes over the sample's position and pen values, so a run of samples
    // leaves one event carrying the latest.
    if (newest && newest->code == INPUT_POINTER) {
        newest->x = x;
        newest->y = y;
        newest->pen = 1;
        newest->penValues = {pressure, second, third};
        return;
    }
    InputEvent* e = NewEvent();
    e->window = handle;
    e->code = INPUT_POINTER;
    e->down = touching;
    e->x = x;
    e->y = y;
    e->pen = 1;
    e->penValues = {pressure, second, third};
    m_Queue.push_back(e);
}

// Answers true when the message is consumed, even if it queued nothing.
bool InputState::TranslateMessage(Window* owner, NativeHandle handle, uint32_t message, MsgWParam wParam,
                                  MsgLParam lParam, MsgResult* result) {
    float x = 0, y = 0;
    if (message >= MSG_MOUSEMOVE && message <= MSG_MBUTTONDBLCLK) {
        x = float(PointX(lParam));
        y = float(PointY(lParam));
    }
    if (g_PenRecent) {
        // The flag is cleared before the move is dropped, so one late move is still lost. With the
        // last sample at 10.0 s, a move at 11.5 s clears the flag and is ignored, and the next
        // move goes through.
        if (InputClockSeconds() - g_PenUsed > 1.0) g_PenRecent = false;
        if (message == MSG_MOUSEMOVE) return false;
    }
    if (result) *result = 0;
    switch (message) {
    case MSG_KEYDOWN:
    case MSG_SYSKEYDOWN:
        if (wParam < 8) return false;
        PushEvent(handle, wParam, 1, false, 0, 0);
        return true;
    case MSG_KEYUP:
    case MSG_SYSKEYUP:
        if (wParam < 8) return false;
        PushEvent(handle, wParam, 0, false, 0, 0);
        return true;
    case MSG_LBUTTONDOWN:
    case MSG_LBUTTONDBLCLK:
        SetNativeCapture(handle);
        // A press carries the amount 10, which LeftClicked and its siblings compare with their
        // level.
        PushEvent(handle, INPUT_LEFT, 10, message == MSG_LBUTTONDBLCLK, x, y);
        return true;
    case MSG_LBUTTONUP:
        penDrivesPointer = false;
        PushEvent(handle, INPUT_LEFT, 0, false, x, y);
        ReleaseNativeCapture();
        return true;
    case MSG_MBUTTONDOWN:
    case MSG_MBUTTONUP:
        if (message == MSG_MBUTTONUP) penDrivesPointer = false;
        PushEvent(handle, INPUT_MIDDLE, message == MSG_MBUTTONDOWN ? 10 : 0, false, x, y);
        return true;
    case MSG_RBUTTONDOWN:
    case MSG_RBUTTONUP:
        if (message == MSG_RBUTTONUP) penDrivesPointer = false;
        PushEvent(handle, INPUT_RIGHT, message == MSG_RBUTTONDOWN ? 10 : 0, false, x, y);
        return true;
    case MSG_CHAR:
        return wParam >= 32 && AttachTypedChar(handle, uint32_t(wParam));
    case MSG_MOUSEWHEEL:
        // One wheel notch is a delta of 120, so 240 gives 2 steps; the integer division drops
        // parts of a notch.
        PushEvent(handle, INPUT_WHEEL, int16_t(WheelDelta(wParam) / 120), false, x, y);
        return true;
    case MSG_MOUSEMOVE:
        if (!penDrivesPointer) PushEvent(handle, INPUT_POINTER, 0, false, x, y);
        return true;
    case MSG_CAPTURECHANGED:
        // The message names the window that gains the capture; the owner gaining it itself is no
        // loss, so nothing is queued then.
        if (!owner || NativeHandle(lParam) != owner->GetHandle())
            PushEvent(handle, INPUT_CAPTURE_LOST, 0, false, 0, 0);
        return true;
    default:
        break;
    }
    if (ShuttleNotifyMessage != 0 && message == ShuttleNotifyMessage) {
        ShuttleEvent s = DecodeShuttleEvent(uint32_t(lParam), uint32_t(wParam));
        if (s.code != 0) PushEvent(handle, s.code, s.amount, false, 0, 0, s.ring);
        if (result) *result = 260275;
        return true;
    }
    return false;
}

// Applies queued events until one is left for the polled queries. Handlers run inside the loop and
// may queue more events, which the same loop then picks up.
void InputState::ProcessPending() {
    pendingInput = 0;
    while (!m_Queue.empty()) {
        InputEvent* e = m_Queue.front();
        // The event leaves the queue before anything else happens, so a handler that clears or
        // processes the queue cannot reach or delete it.
        m_Queue.erase(m_Queue.begin());
        if (IsButton(e->code) || e->code == INPUT_POINTER) {
            InputSlot& pointer = m_Slots[INPUT_POINTER];
            pointer.x = e->x;
            pointer.y = e->y;
            pointer.pen = e->pen;
            pointer.penValues = e->penValues;
            InputSlot& left = m_Slots[INPUT_LEFT];
            left.pen = e->pen;
            left.penValues = e->penValues;
            // Overwritten by each pointer or button event, which is why ClickedAt reads the flag
            // before it brings in more input.
            left.doubleClick = e->doubleClick;
            InputSlot& right = m_Slots[INPUT_RIGHT];
            right.pen = e->pen;
            right.penValues = e->penValues;
        }
        InputSlot& slot = m_Slots[e->code];
        m_LastApplied = e->code;
        int16_t keptPress = 0;
        // A left press anywhere in the window takes the keyboard focus from the control that has
        // it; the control under the press takes it back while this input step handles the press.
        if (e->code == INPUT_LEFT && e->down && m_Owner) m_Owner->focusedControl = nullptr;
        if (e->code == INPUT_WHEEL || e->code == INPUT_JOG) {
            // Replaces the slot's amount and leaves its held state alone, as a wheel or jog step
            // has no release.
            slot.amount = e->amount;
        } else if (e->code == INPUT_RING) {
            slot.penValues.third = e->penValues.third;
        } else {
            // A key released while its press still waits for a query keeps the press: the release
            // goes to the tool windows as a release, and one that takes it takes the release only
            // (the press was offered to them already).
            if (IsKey(e->code) && !e->down && slot.amount != 0) keptPress = slot.amount;
            // A new key press ends what earlier released presses kept.
            if (IsKey(e->code) && e->down) DropReleasedPresses();
            // For a release this is 0 while the event is dispatched. The press saved in keptPress
            // returns afterwards, so a quick tap whose release is applied before a query still
            // counts as a hit.
            slot.amount = e->amount;
            slot.down = e->down;
            if (e->code < 256) slot.character = e->character;
            // Taken after the key's own slot is marked down, so a press of Shift records the Shift
            // bit itself and KeyHit(16, 1) matches it. The extra flag marks the record as valid
            // even when no modifier was held.
            if (IsKey(e->code) && e->down) slot.pressModifiers = kPressModifiersSet | SlotModifiers(m_Slots);
        }
        if (m_Slots[INPUT_LEFT].down || m_Slots[INPUT_MIDDLE].down || m_Slots[INPUT_RIGHT].down) {
            if (m_Owner) m_Owner->Capture();
            if (g_DragArmed) {
                int32_t px = RoundToPixel(e->x), py = RoundToPixel(e->y);
                // A drag begins only beyond 5 pixels on either axis: after a press at x 100, x 105
                // is still a click and x 106 a drag.
                if (std::abs(px - g_PressX) > 5 || std::abs(py - g_PressY) > 5) {
                    g_Dragging = true;
                    m_Slots[INPUT_DRAG].down = 1;
                }
            }
        } else if (m_Owner) {
            m_Owner->ReleaseCapture();
        }
        // Copied out first because the event is deleted before the handlers run.
        NativeHandle handle = e->window;
        uint64_t code = e->code;
        delete e;
        bool taken = DispatchWindowEvent(handle, m_Slots, code, 0);
        if (keptPress != 0) m_Slots[code].amount = keptPress;
        // A button event that a handler took belongs to that handler, so the polled queries must
        // not see a drag from it.
        if (taken && IsButton(code)) {
            g_DragArmed = false;
            g_Dragging = false;
            m_Slots[INPUT_DRAG].down = 0;
        }
        // Untaken moves do not stop the loop, since their slot simply holds the latest position.
        // Stopping on other events keeps a press from being overwritten before a query reads it.
        if (!taken && code != INPUT_POINTER) break;
    }
}

// ---- Polled queries of Window ----

namespace {

// While the mouse drives the pointer only the pen flag is written, and the values stay as the
// caller left them.
void FillPen(const InputState* input, const InputSlot& slot, PenData* pen) {
    if (!pen) return;
    if (input->penDrivesPointer) {
        pen->pen = 1;
        pen->values = slot.penValues;
    } else {
        pen->pen = 0;
    }
}

} // namespace

bool Window::KeyDown(uint32_t key) {
    if (!m_Input || key >= uint32_t(kInputSlotCount)) return false;
    // Read before more input is applied, so the answer describes the state at the call even if
    // ProcessPending then applies the key's release.
    bool down = m_Input->Slot(key).down != 0;
    if (down) m_Input->ProcessPending();
    return down;
}

bool Window::KeyHit(uint32_t key, uint32_t modifiers) {
    if (!m_Input || key >= uint32_t(kInputSlotCount)) return false;
    InputSlot& slot = m_Input->Slot(key);
    // The modifiers that came with the press; a slot that holds none recorded (set by hand) asks
    // the modifier slots.
    const uint32_t held = (slot.pressModifiers & kPressModifiersSet) ? slot.pressModifiers & 7u
                                                                     : SlotModifiers(m_Input->Slots());
    // The modifiers must match exactly: a press made with Ctrl and Shift (3) does not answer a
    // query for Ctrl (2).
    if (slot.amount == 0 || held != modifiers) return false;
    // Used up before ProcessPending runs; clearing it afterwards could erase a new press of the
    // same key.
    slot.amount = 0;
    m_Input->ProcessPending();
    return true;
}

// Lets queries of falling level share one press. A press of 10 asked for at level 10 leaves 9, so
// a second query at 10 fails while one at 5 still succeeds and leaves 4.
static bool ClickedAt(Window* window, InputState* input, uint64_t code, int16_t level, bool* doubleClick) {
    if (!input || !IsHoverWindow(window)) return false;
    InputSlot& slot = input->Slot(code);
    if (slot.amount < level) return false;
    slot.amount = int16_t(level - 1);
    if (doubleClick) *doubleClick = slot.doubleClick != 0;
    input->ProcessPending();
    return true;
}

bool Window::LeftClicked(int16_t level, bool* doubleClick) {
    return ClickedAt(this, m_Input, INPUT_LEFT, level, doubleClick);
}
bool Window::MiddleClicked(int16_t level) {
    return ClickedAt(this, m_Input, INPUT_MIDDLE, level, nullptr);
}
bool Window::RightClicked(int16_t level) {
    return ClickedAt(this, m_Input, INPUT_RIGHT, level, nullptr);
}

// Looks only at the event applied last, so a character is returned while its key press is the
// latest input and its amount is unread.
uint32_t Window::TakeTypedChar() {
    if (!m_Input) return 0;
    for (;;) {
        const uint64_t code = m_Input->LastApplied();
        if (code < 8 || code > 255) return 0;
        InputSlot& slot = m_Input->Slot(code);
        // A key release, or a press of Shift, Ctrl or Alt (its slot keeps it held for KeyHit), is
        // passed over to the next event.
        const bool modifier = code == 16 || code == 17 || code == 18;
        // Each further pass needs a queued event and removes at least one, so the loop goes on
        // only while there is input to pass over.
        if ((!slot.down || modifier) && m_Input->QueueLength() != 0) {
            m_Input->ProcessPending();
            continue;
        }
        if (slot.amount == 0 || !slot.down || slot.character < 32) return 0;
        const uint32_t character = slot.character;
        slot.amount = 0;
        m_Input->ProcessPending();
        return character;
    }
}

// Reading empties the slot, so each batch of steps is returned once. No further input is applied
// here.
int16_t Window::TakeWheel() {
    if (!m_Input || !IsHoverWindow(this)) return 0;
    int16_t steps = m_Input->Slot(INPUT_WHEEL).amount;
    m_Input->Slot(INPUT_WHEEL).amount = 0;
    return steps;
}

bool Window::LeftDown(PenData* pen) {
    if (!m_Input || !IsHoverWindow(this)) return false;
    // Pen data is filled in even when the button is up; Dragging fills it only during a drag.
    FillPen(m_Input, m_Input->Slot(INPUT_LEFT), pen);
    return m_Input->Slot(INPUT_LEFT).down != 0;
}

bool Window::MiddleDown() {
    if (!m_Input || !IsHoverWindow(this)) return false;
    return m_Input->Slot(INPUT_MIDDLE).down != 0;
}

bool Window::RightDown(PenData* pen) {
    if (!m_Input || !IsHoverWindow(this)) return false;
    FillPen(m_Input, m_Input->Slot(INPUT_RIGHT), pen);
    return m_Input->Slot(INPUT_RIGHT).down != 0;
}

bool Window::Dragging(PenData* pen) {
    if (!m_Input || !IsHoverWindow(this)) return false;
    bool dragging = m_Input->Slot(INPUT_DRAG).down != 0;
    if (dragging) FillPen(m_Input, m_Input->Slot(INPUT_LEFT), pen);
    return dragging;
}

// The modifiers held, asked in the order Shift, Alt, Ctrl: 1 Shift, 2 Ctrl, 4 Alt.
static int HeldModifiers(Window* window) {
    // Each KeyDown that answers true may apply more input, so the later keys can be read from a
    // newer state than the first.
    bool shift = window->KeyDown(16);
    bool alt = window->KeyDown(18);
    bool ctrl = window->KeyDown(17);
    return (shift ? 1 : 0) | (ctrl ? 2 : 0) | (alt ? 4 : 0);
}

bool Window::NoModifiers() {
    return IsHoverWindow(this) && HeldModifiers(this) == 0;
}
bool Window::ShiftOnly() {
    return IsHoverWindow(this) && HeldModifiers(this) == 1;
}
bool Window::AltOnly() {
    return IsHoverWindow(this) && HeldModifiers(this) == 4;
}
bool Window::CtrlOnly() {
    return IsHoverWindow(this) && HeldModifiers(this) == 2;
}
bool Window::CtrlAltOnly() {
    return IsHoverWindow(this) && HeldModifiers(this) == 6;
}

// Pointer positions are relative to the hover window, and this shifts one to this window's origin.
// With the hover window at screen x 500 and this one at 300, x 10 becomes 10 - (300 - 500) = 210.
void Window::ApplyPointerOrigin(PointI& p) const {
    Window* hover = GetHoverWindow();
    if (!hover || hover == this) return;
    p.x -= int16_t(GetScreenX()) - int16_t(hover->GetScreenX());
    p.y -= int16_t(GetScreenY()) - int16_t(hover->GetScreenY());
}

PointI Window::GetMousePos() {
    PointI p{0, 0};
    if (m_Input) p = {m_Input->GetPointerX(), m_Input->GetPointerY()};
    if (p.x == 0 && p.y == 0) p = rememberedPointer;
    ApplyPointerOrigin(p);
    rememberedPointer = p;
    return p;
}

// Keeps fractions of a pixel and, unlike GetMousePos, neither uses nor updates rememberedPointer.
PointF Window::GetMousePosF() {
    PointF p{0, 0};
    if (m_Input) p = {m_Input->GetPointerXF(), m_Input->GetPointerYF()};
    Window* hover = GetHoverWindow();
    if (hover && hover != this) {
        p.x -= float(int16_t(GetScreenX()) - int16_t(hover->GetScreenX()));
        p.y -= float(int16_t(GetScreenY()) - int16_t(hover->GetScreenY()));
    }
    return p;
}

void Window::ClearInput() {
    if (m_Input) m_Input->Clear();
}

void Window::CancelButtons() {
    if (m_Input) m_Input->CancelButtons();
}
