#pragma once
// DragValue: the one drag state of the program's numbers that views draw themselves (pan and
// zoom of content panes, values in the cut view, the player, list popups). A view starts a drag
// with an id of its own, feeds pointer positions in and reads the value back; at most one drag
// runs at a time. Mode 4 is typed entry: a keypad of 116 x 116 pixels beside the pointer, worked
// with the keyboard or by clicking its keys, with simple arithmetic on the current value.
//
// The keypad reads the pointer, clicks and keys from the owner's native window and draws through
// the owner's engine; an owner is a toolkit view or a pane, both seen through DragValueOwner.
//
// Main thread only: the state belongs to the user interface and takes no lock.
#include <cstdint>
#include <string>

class Engine2D;
class Window;
class brelView;

namespace orvel {

class View;

// floor(value + 0.5) as a 32-bit number: beyond the range the nearest limit, NaN 0.
int32_t RoundToInt32(double value);

// What the keypad needs of the view that runs a drag.
class DragValueOwner {
public:
    virtual Window* GetNativeWindow() = 0;
    // The owner's top-left corner in its native window's client coordinates (the pointer's frame).
    virtual void GetOrigin(int32_t& x, int32_t& y) = 0;
    virtual void GetSize(int32_t& width, int32_t& height) = 0;
    // The engine the owner draws with, and the owner's top-left corner in that engine's
    // coordinates. Null when it cannot draw.
    virtual Engine2D* GetEngine(int32_t& x, int32_t& y) = 0;

protected:
    ~DragValueOwner() = default;
};

// A toolkit view as owner: its tool window's native window and engine.
class ViewDragOwner final : public DragValueOwner {
public:
    Window* GetNativeWindow() override;
    void GetOrigin(int32_t& x, int32_t& y) override;
    void GetSize(int32_t& width, int32_t& height) override;
    Engine2D* GetEngine(int32_t& x, int32_t& y) override;
    View* view = nullptr; // not counted
};

// A pane as owner: its target's window and engine; it draws from its own top-left corner.
class PaneDragOwner final : public DragValueOwner {
public:
    Window* GetNativeWindow() override;
    void GetOrigin(int32_t& x, int32_t& y) override;
    void GetSize(int32_t& width, int32_t& height) override;
    Engine2D* GetEngine(int32_t& x, int32_t& y) override;
    brelView* pane = nullptr;
};

namespace DragKey {
// Keypad keys 1 to 10 are the digits 1 to 9 and 0; 11 has no function.
constexpr int Point = 12, Backspace = 13, Enter = 14, Clear = 15;
constexpr int Plus = 16, Minus = 17, Times = 18, Divide = 19;
} // namespace DragKey

class DragValue {
public:
    enum Mode : int32_t { Free = 0, Vertical = 1, Horizontal = 2, TypedEntry = 4 };
    static constexpr int32_t kRealValue = 2; // value kind of a real number; any other is an integer
    static constexpr int32_t kBoxSize = 116;

    // Resets the state for a new drag, not yet active (SetStart makes it so). Mode 3 is taken as 0;
    // mode 4 opens the keypad. The owner is not counted: it stays alive while the drag runs.
    static void Begin(int32_t id, int32_t mode, int32_t valueKind, View* owner);
    static void Begin(int32_t id, int32_t mode, int32_t valueKind, brelView* owner);
    static void Begin(int32_t id, int32_t mode, int32_t valueKind, DragValueOwner* owner);
    // Start and current position and value; the requested id becomes active; the keypad text is
    // the value's text and its box centres on the rounded position.
    static void SetStart(float value, int32_t x, int32_t y);
    static void SetStart(float value, float x, float y);
    static int32_t ActiveId(); // 0: none
    static void End();
    static void SetSpeed(float speed); // value units per pixel
    static void GetStart(float& x, float& y);
    static float GetStartValue();
    // Outside typed entry stores the position and answers true. In typed entry runs the keypad:
    // pass 1 draws it, any other pass handles its input. False without an owner.
    static bool Track(float x, float y, int32_t pass);
    // The keypad's input and drawing on their own; false unless the keypad is up and the view (or
    // pane) is the owner.
    static bool HandleTypedEntry(View* view);
    static bool HandleTypedEntry(brelView* pane);
    static bool DrawTypedEntry(View* view);
    static bool DrawTypedEntry(brelView* pane);
    // The drag modes give the distance dragged in value units (callers add it to their own start),
    // typed entry the rounded value.
    static int32_t GetIntValue();
    static float GetValue();
    static int32_t GetValueInt(); // GetValue rounded
    static void GetDelta(float& dx, float& dy);
    static void PressKey(int key);

    // The state; tests and the keypad's users read it directly.
    static DragValue& State();
    bool TypedEntryOpen() const { return typedEntryOpen; }
    const std::string& Text() const { return text; }
    // The keypad's box in the owner's frame (left, top; 116 x 116).
    void GetBox(int32_t& left, int32_t& top);

    int32_t mode = 0;
    float startX = 0, startY = 0;
    float currentX = 0, currentY = 0;
    int32_t activeId = 0;
    int32_t requestedId = 0;
    void* userData = nullptr;
    float startValue = 0;
    float speed = 1.0f;
    int32_t valueKind = 0;
    DragValueOwner* owner = nullptr;
    bool typedEntryOpen = false;
    int32_t anchorX = 0, anchorY = 0;
    float currentValue = 0;
    std::string text;
    // The text starts with an operator key's character (not with the sign of a number).
    bool operatorPending = false;

private:
    // An operator and its operand wait to be applied to the current value.
    bool PendingOperation() const;
    bool HandleInput();
    bool DrawKeypad();
    // Closes the keypad with the start value; Escape also puts the position back.
    void Cancel(bool restorePosition);
    void Confirm();
    // The keypad is up and the view (or pane) runs it.
    bool KeypadOf(const View* view) const;
    bool KeypadOf(const brelView* pane) const;

    ViewDragOwner viewOwner;
    PaneDragOwner paneOwner;
};

} // namespace orvel
