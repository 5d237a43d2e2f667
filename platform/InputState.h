#pragma once
// InputState: the input of one Window: 512 slots, one per event code, and a first-in, first-out
// queue of events. The window procedure queues events; they are applied to the slots one at a
// time, in arrival order, and each applied event is offered to the tool windows
// (DispatchWindowEvent). Polling queries on the Window consume what they report and let the queue
// advance, so toolkit dispatch and application polling share one ordered stream: processing stops
// at an event that no tool window takes, and that event stays visible in the slots until a query
// consumes it.
//
// Threads: main thread only.
#include "platform/WindowMessages.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class Window;

// Event codes (slot indexes). Codes 8-255 are virtual keys (VirtualKeys.h).
constexpr uint64_t INPUT_LEFT = 256; // amount 10 pressed, 0 released
constexpr uint64_t INPUT_MIDDLE = 257;
constexpr uint64_t INPUT_RIGHT = 258;
constexpr uint64_t INPUT_WHEEL = 259; // amount: signed wheel steps
constexpr uint64_t INPUT_POINTER = 260;
constexpr uint64_t INPUT_DRAG = 261; // slot only: the left button moved more than 5 pixels
constexpr uint64_t INPUT_TICK = 384; // the 100 ms tick, dispatched directly, never queued
constexpr uint64_t INPUT_RING = 385; // shuttle ring position (ring value)
constexpr uint64_t INPUT_JOG = 386;  // jog wheel steps
constexpr uint64_t INPUT_CAPTURE_LOST = 387;
constexpr uint64_t INPUT_SHUTTLE_BUTTON = 388; // 388-403: shuttle buttons 60-75
constexpr int kInputSlotCount = 512;

struct PenValues {
    float pressure;
    float second; // the tablet always gives 1.0
    float third;  // 0 from the tablet; the ring value of a ring event
};

struct InputEvent {
    NativeHandle window; // the window that received the message
    int16_t amount;
    uint8_t down;
    uint64_t code;
    uint8_t doubleClick;
    float x, y;
    uint8_t pen;
    PenValues penValues;
    uint32_t character; // key down: the code point of the one character the key typed, else 0
    // Key slots: kPressModifiersSet plus the Shift (1), Ctrl (2) and Alt (4) keys held when the
    // key's last press was applied. A press keeps the modifiers it came with, whatever was
    // applied after it.
    uint8_t pressModifiers;
};
constexpr uint8_t kPressModifiersSet = 0x80;

// A slot has the fields of an event; its window and code are not used.
using InputSlot = InputEvent;

// The pen data given by the button queries.
struct PenData {
    uint8_t pen; // 1 when the pen drives the pointer; the values are then written
    PenValues values;
};

// What the shuttle controller's notification means: a code to queue (0: nothing) with its amount
// and ring value.
struct ShuttleEvent {
    uint64_t code;
    int16_t amount;
    float ring;
};
// Decodes a shuttle notification (state 1 = pressed or active, the controller's event number).
ShuttleEvent DecodeShuttleEvent(uint32_t state, uint32_t eventNumber);
// The window message of the shuttle controller's notifications; 0 while no controller is
// registered (no message then counts as one). The controller gives the event number in wParam and
// the state in lParam.
extern uint32_t ShuttleNotifyMessage;

class InputState {
public:
    explicit InputState(Window* owner);
    ~InputState();
    InputState(const InputState&) = delete;
    InputState& operator=(const InputState&) = delete;

    // Offers a window message; true when taken (result receives the message's answer). `handle`
    // is the window (or hooked child) that received it.
    bool TranslateMessage(Window* owner, NativeHandle handle, uint32_t message, MsgWParam wParam,
                          MsgLParam lParam, MsgResult* result);
    void PushEvent(NativeHandle handle, uint64_t code, int16_t amount, bool doubleClick, float x, float y,
                   float ring = 0);
    void PushPenSample(NativeHandle handle, float x, float y, bool eraser, float pressure, float second,
                       float third);
    // Gives the newest queued key-down event of the window that has no character yet the one
    // character its key typed (the text input that follows the key press). False when there is
    // no such event.
    bool AttachTypedChar(NativeHandle handle, uint32_t codePoint);
    // Applies queued events to the slots until one is not taken by a tool window. The release of
    // a key whose press no query or tool window has taken yet leaves the press queryable by
    // Window::KeyHit (the key is up): a combination pressed and released between two looks still
    // reaches the one that asks for it. The next key press applied drops such presses.
    void ProcessPending();
    // Drops the presses of keys that were released before any query took them. The application
    // calls it once per main-loop pass, before it processes the pass's input, so that such a
    // press stays for the queries of one pass at most.
    void DropReleasedPresses();
    // Frees every queued event and zeroes all slots.
    void Clear();
    // Removes queued button events (the others keep their order) and clears the button slots.
    void CancelButtons();

    int32_t GetPointerX() const;
    int32_t GetPointerY() const;
    float GetPointerXF() const { return m_Slots[INPUT_POINTER].x; }
    float GetPointerYF() const { return m_Slots[INPUT_POINTER].y; }

    InputSlot* Slots() { return m_Slots; }
    const InputSlot& Slot(uint64_t code) const { return m_Slots[code]; }
    InputSlot& Slot(uint64_t code) { return m_Slots[code]; }
    size_t QueueLength() const { return m_Queue.size(); }
    const InputEvent& Queued(size_t index) const { return *m_Queue[index]; }
    // The code of the event applied last (0 before the first): while the queue waits, the event
    // it waits at.
    uint64_t LastApplied() const { return m_LastApplied; }

    bool penDrivesPointer = false;
    // Set by the application at the start of each main-loop pass; ProcessPending clears it.
    uint8_t pendingInput = 0;

private:
    InputEvent* Newest() { return m_Queue.empty() ? nullptr : m_Queue.back(); }
    // Whether a mouse button is down once every queued event is applied.
    bool ButtonHeldAtEnd() const;
    void FreeQueue();

    Window* m_Owner;
    InputSlot m_Slots[kInputSlotCount];
    std::vector<InputEvent*> m_Queue; // owned until applied
    uint64_t m_LastApplied = 0;
};

// Process-wide drag and pen state, shared by all windows (tests reset it).
void ResetSharedInputState();
// The clock that times the pen's hold on mouse moves: seconds of a monotonic clock. Tests set
// their own; null gives back the real clock. Main thread only, like the input itself.
using InputClock = double (*)();
void SetInputClock(InputClock clock);
