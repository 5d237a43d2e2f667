/*
 * Turns pointer movement or typed keys into a number. A caller runs Begin, then SetSpeed if it
 * wants a speed other than 1, then SetStart, feeds positions through Track, reads the value and
 * calls End. In the drag modes the getters compute from the stored positions; in typed entry they
 * read currentValue, which the keypad changes. Keypad input turns a click or key press into a text
 * edit and settles the value on Enter or Escape; drawing is a separate pass over the same state.
 * Two owner adapters let a view or a pane supply window, position and engine.
 */
#include "orvel/DragValue.h"

#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "engine/WinView.h"
#include "orvel/Skin.h"
#include "orvel/Tool.h"
#include "orvel/View.h"
#include "platform/VirtualKeys.h"
#include "platform/Window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvel {

namespace {

SkinPicture s_CalculatorImage("Tool.Drag.CalculatorImage", 0, 0);
SkinColor s_FillColor("Tool.Drag.FillColor", 1, 1, 1, 1);
SkinFont s_DragFont("Tool.Drag.Font");

// Key rectangles from the box's top-left corner, keys 1 to 15.
struct KeyRect {
    int32_t x, y, w, h;
};
// Entry i belongs to key i + 1, so the order has to follow the DragKey numbers: the twelfth entry
// is Point, the fourteenth Enter. The operator keys 16 to 19 have no rectangle and come from the
// keyboard.
constexpr KeyRect kKeys[15] = {
    {8, 70, 22, 18},  {34, 70, 22, 18}, {60, 70, 22, 18}, // 1 2 3
    {8, 49, 22, 18},  {34, 49, 22, 18}, {60, 49, 22, 18}, // 4 5 6
    {8, 28, 22, 18},  {34, 28, 22, 18}, {60, 28, 22, 18}, // 7 8 9
    {8, 91, 22, 18},  {34, 91, 22, 18}, {60, 91, 22, 18}, // 0, no function, point
    {86, 49, 22, 18}, {86, 70, 22, 42}, {86, 28, 22, 18}, // backspace, Enter, clear
};
// In the order of the keys Plus to Divide, because PressKey picks the character with key -
// DragKey::Plus.
constexpr char kOperators[] = "+-*/";

bool IsOperator(char c) {
    return c && std::strchr(kOperators, c);
}

bool HasSeparator(const std::string& t) {
    return t.find_first_of(".,") != std::string::npos;
}

// The keypad key under the point (box-relative), or 0.
int KeyAt(int32_t px, int32_t py) {
    // Right and bottom edges lie outside a key, and the gaps hit nothing: x 29 is still in the
    // first column, 30 gives 0, 34 starts the second.
    for (int i = 0; i < 15; ++i) {
        const KeyRect& k = kKeys[i];
        if (px >= k.x && px < k.x + k.w && py >= k.y && py < k.y + k.h) return i + 1;
    }
    return 0;
}

float Apply(char op, float value, float operand) {
    switch (op) {
    case '+':
        return value + operand;
    case '-':
        return value - operand;
    case '*':
        return value * operand;
    default:
        return value / operand; // a zero divisor gives an infinity, clamped where it is shown
    }
}

// The display text of a value (the decimal point of the C locale, which the process keeps).
std::string FormatValue(float value, int32_t kind) {
    char buffer[64];
    if (kind != DragValue::kRealValue) {
        std::snprintf(buffer, sizeof buffer, "%d", RoundToInt32(value));
        return buffer;
    }
    std::snprintf(buffer, sizeof buffer, "%f", double(value));
    std::string t = buffer;
    const size_t separator = t.find_first_of(".,");
    // Drops trailing zeros but keeps one digit after the separator: 2.500000 becomes 2.5 and
    // 3.000000 becomes 3.0.
    if (separator != std::string::npos)
        while (t.size() > separator + 2 && t.back() == '0')
            t.pop_back();
    return t;
}

} // namespace

int32_t RoundToInt32(double value) {
    if (std::isnan(value)) return 0;
    // Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2. The limits are tested before
    // the cast, because converting a double outside the int32_t range is undefined.
    const double rounded = std::floor(value + 0.5);
    if (rounded >= 2147483647.0) return 2147483647;
    if (rounded <= -2147483648.0) return -2147483647 - 1;
    return int32_t(rounded);
}

// ---- Owners ----------------------------------------------------------------------------------------

Window* ViewDragOwner::GetNativeWindow() {
    return view && view->window ? FindWindow(view->window->GetHwnd()) : nullptr;
}

void ViewDragOwner::GetOrigin(int32_t& x, int32_t& y) {
    x = view ? view->x : 0;
    y = view ? view->y : 0;
    brelView* pane = view && view->window ? view->window->GetHostPane() : nullptr;
    if (pane) {
        int32_t paneX, paneY, paneWidth, paneHeight;
        pane->GetWindowRect(paneX, paneY, paneWidth, paneHeight);
        x += paneX;
        y += paneY;
    }
}

void ViewDragOwner::GetSize(int32_t& width, int32_t& height) {
    width = view ? view->width : 0;
    height = view ? view->height : 0;
}

// Unlike GetOrigin this leaves out the pane's offset, since the position is in the engine's
// coordinates. A view whose window has no engine falls back to the current one.
Engine2D* ViewDragOwner::GetEngine(int32_t& x, int32_t& y) {
    x = view ? view->x : 0;
    y = view ? view->y : 0;
    if (view && view->window && view->window->drawEngine) return view->window->drawEngine;
    return CurrentEngine;
}

Window* PaneDragOwner::GetNativeWindow() {
    return pane ? FindWindow(pane->GetNativeWindow()) : nullptr;
}

void PaneDragOwner::GetOrigin(int32_t& x, int32_t& y) {
    int32_t w, h;
    x = y = 0;
    if (pane) pane->GetWindowRect(x, y, w, h);
}

void PaneDragOwner::GetSize(int32_t& width, int32_t& height) {
    int32_t x, y;
    width = height = 0;
    if (pane) pane->GetWindowRect(x, y, width, height);
}

Engine2D* PaneDragOwner::GetEngine(int32_t& x, int32_t& y) {
    x = y = 0;
    return pane ? pane->GetEngine() : nullptr;
}

// ---- The state -------------------------------------------------------------------------------------

DragValue& DragValue::State() {
    static DragValue state;
    return state;
}

// Resets the speed to 1, so SetSpeed has to come after it. The positions of the last drag stay
// until they are next set, and typed entry opens the keypad at once, with the text 0.
void DragValue::Begin(int32_t id, int32_t mode, int32_t valueKind, DragValueOwner* owner) {
    DragValue& s = State();
    s.requestedId = id;
    s.activeId = 0;
    s.userData = nullptr;
    s.startValue = s.currentValue = 0;
    s.anchorX = s.anchorY = 0;
    s.speed = 1.0f;
    s.mode = mode == 3 ? Free : mode;
    s.valueKind = valueKind;
    s.owner = owner;
    s.text = "0";
    s.operatorPending = false;
    s.typedEntryOpen = s.mode == TypedEntry;
}

void DragValue::Begin(int32_t id, int32_t mode, int32_t valueKind, View* owner) {
    State().viewOwner.view = owner;
    Begin(id, mode, valueKind, owner ? &State().viewOwner : static_cast<DragValueOwner*>(nullptr));
}

void DragValue::Begin(int32_t id, int32_t mode, int32_t valueKind, brelView* owner) {
    State().paneOwner.pane = owner;
    Begin(id, mode, valueKind, owner ? &State().paneOwner : static_cast<DragValueOwner*>(nullptr));
}

// Needs Begin first, as the id and the value kind come from there. The keypad goes on from the
// value's text: with an integer kind, 12 followed by the key 3 gives 123, and 0 gives 3.
void DragValue::SetStart(float value, float x, float y) {
    DragValue& s = State();
    s.startX = s.currentX = x;
    s.startY = s.currentY = y;
    s.startValue = s.currentValue = value;
    s.activeId = s.requestedId;
    s.text = FormatValue(value, s.valueKind);
    s.operatorPending = false;
    s.anchorX = RoundToInt32(x);
    s.anchorY = RoundToInt32(y);
}

void DragValue::SetStart(float value, int32_t x, int32_t y) {
    SetStart(value, float(x), float(y));
}

int32_t DragValue::ActiveId() {
    return State().activeId;
}

void DragValue::End() {
    State().activeId = 0;
}

void DragValue::SetSpeed(float speed) {
    State().speed = speed;
}

void DragValue::GetStart(float& x, float& y) {
    x = State().startX;
    y = State().startY;
}

float DragValue::GetStartValue() {
    return State().startValue;
}

// Vertical reads the y distance, the other drag modes the x distance. The start value is left out:
// from x 10 to 17 at speed 0.5 the answer is 3.5 rounded to 4.
int32_t DragValue::GetIntValue() {
    const DragValue& s = State();
    if (s.mode == TypedEntry) return RoundToInt32(s.currentValue);
    if (s.mode == Vertical) return RoundToInt32(double(s.speed) * (s.currentY - s.startY));
    return RoundToInt32(double(s.currentX - s.startX) * s.speed);
}

// The drag modes include the start value here, unlike GetIntValue: start 10, speed 0.5 and 7
// pixels give 13.5, and GetValueInt 14.
float DragValue::GetValue() {
    const DragValue& s = State();
    if (s.mode == TypedEntry) return s.currentValue;
    if (s.mode == Vertical) return s.startValue + s.speed * (s.currentY - s.startY);
    return s.startValue + s.speed * (s.currentX - s.startX);
}

int32_t DragValue::GetValueInt() {
    return RoundToInt32(GetValue());
}

void DragValue::GetDelta(float& dx, float& dy) {
    const DragValue& s = State();
    dx = (s.currentX - s.startX) * s.speed;
    dy = (s.currentY - s.startY) * s.speed;
}

// Edits the text and folds operators into currentValue. Enter and the unused key 11 match no
// branch; HandleInput calls Confirm for Enter afterwards.
void DragValue::PressKey(int key) {
    DragValue& s = State();
    std::string& t = s.text;
    if (key >= 1 && key <= 10) {
        if (t.size() >= 7) return;
        const char digit = key == 10 ? '0' : char('0' + key);
        // A digit replaces a leading 0 unless the text has a separator: 0 then 5 gives 5, but 0.
        // then 5 gives 0.5. After an operator digits append, so + then 5 gives +5.
        if (HasSeparator(t) || (!t.empty() && t[0] != '0')) {
            t += digit;
        } else {
            t = std::string(1, digit);
            s.operatorPending = false;
        }
    } else if (key == DragKey::Point) {
        if (!HasSeparator(t)) t += '.';
    } else if (key == DragKey::Backspace) {
        if (t.size() == 1) {
            t = "0";
            s.operatorPending = false;
        } else if (!t.empty()) {
            t.pop_back();
        }
    } else if (key == DragKey::Clear) {
        t = "0";
        s.operatorPending = false;
    } else if (key >= DragKey::Plus && key <= DragKey::Divide) {
        if (!t.empty()) {
            // Operations run left to right without precedence. For 2 + 3 * 4 the plus stores 2 and
            // leaves the text +, the times applies +3 to give 5 and leaves *, and Enter applies *4
            // to give 20.
            if (s.PendingOperation())
                s.currentValue = Apply(t[0], s.currentValue, float(std::strtod(t.c_str() + 1, nullptr)));
            else
                s.currentValue = float(std::strtod(t.c_str(), nullptr));
        }
        t = std::string(1, kOperators[key - DragKey::Plus]);
        s.operatorPending = true;
    }
}

bool DragValue::PendingOperation() const {
    // The flag tells a subtraction from a negative number: -5 set by SetStart is a value, while
    // the minus key followed by 5 subtracts 5. An operator without an operand does not count.
    return operatorPending && text.size() >= 2 && IsOperator(text[0]);
}

void DragValue::GetBox(int32_t& left, int32_t& top) {
    int32_t w = 0, h = 0;
    if (owner) owner->GetSize(w, h);
    // The upper limit is applied before the lower, so an owner smaller than the box gets it at 0.
    // In a width of 400, an anchor of 390 asks for 332 and gets 284; an anchor of 20 asks for -38
    // and gets 0.
    left = std::max(0, std::min(anchorX - kBoxSize / 2, w - kBoxSize));
    top = std::max(0, std::min(anchorY - kBoxSize / 2, h - kBoxSize));
}

void DragValue::Cancel(bool restorePosition) {
    typedEntryOpen = false;
    if (restorePosition) {
        currentX = startX;
        currentY = startY;
    }
    // The mode stays typed entry, so the getters go on reading currentValue; putting the start
    // value back is what discards the typed arithmetic.
    currentValue = startValue;
}

void DragValue::Confirm() {
    std::string& t = text;
    if (t.empty()) {
        typedEntryOpen = false;
    } else if (PendingOperation()) {
        // The pending operation; the keypad stays up to show the result until a second Enter.
        currentValue = Apply(t[0], currentValue, float(std::strtod(t.c_str() + 1, nullptr)));
        // Holds the longest int32_t text, -2147483648, with its terminator. The result is shown
        // rounded and the second Enter reads that text back: 7 / 2 gives 3.5, is shown as 4 and
        // confirmed as 4.
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%d", RoundToInt32(currentValue));
        t = buffer;
        // Without this a negative result such as -3 would be taken for a subtraction of 3 and
        // applied by the next Enter.
        operatorPending = false;
    } else {
        currentValue = float(std::strtod(t.c_str(), nullptr)); // a lone operator reads as 0
        typedEntryOpen = false;
    }
}

bool DragValue::HandleInput() {
    Window* native = owner->GetNativeWindow();
    if (!native) return true;
    int32_t left, top;
    GetBox(left, top);
    int32_t originX, originY;
    owner->GetOrigin(originX, originY);
    const PointI pointer = native->GetMousePos();
    const int32_t px = pointer.x - originX, py = pointer.y - originY;
    int key = 0;
    const bool clicked = native->LeftClicked(1);
    if (clicked) key = KeyAt(px - left, py - top);
    // A click outside the box ends the entry with the start value before the keyboard is looked
    // at; a click between the keys does nothing.
    if (!key && clicked && !(px >= left && px < left + kBoxSize && py >= top && py < top + kBoxSize)) {
        Cancel(false);
        return true;
    }
    // Keyboard keys override a clicked key; of several, the later in this order counts.
    static const uint32_t kDigitKeys[10][2] = {{'1', 97},  {'2', 98},  {'3', 99},  {'4', 100}, {'5', 101},
                                               {'6', 102}, {'7', 103}, {'8', 104}, {'9', 105}, {'0', 96}};
    for (int d = 0; d < 10; ++d)
        for (uint32_t vk : kDigitKeys[d])
            if (native->KeyHit(vk, 0)) key = d + 1;
    static const struct {
        uint32_t vk;
        int key;
    } kOtherKeys[] = {{109, DragKey::Minus},  {107, DragKey::Plus},          {106, DragKey::Times},
                      {111, DragKey::Divide}, {VK_BACK, DragKey::Backspace}, {VK_DELETE, DragKey::Clear},
                      {110, DragKey::Point},  {188, DragKey::Point},         {190, DragKey::Point}};
    for (const auto& other : kOtherKeys)
        if (native->KeyHit(other.vk, 0)) key = other.key;
    // Enter wins over everything, Escape included.
    const bool escape = native->KeyHit(VK_ESCAPE, 0);
    if (native->KeyHit(VK_RETURN, 0)) {
        key = DragKey::Enter;
    } else if (escape) {
        Cancel(true);
        return true;
    }
    if (!key) return true;
    PressKey(key);
    if (key == DragKey::Enter) Confirm();
    return true;
}

bool DragValue::DrawKeypad() {
    int32_t drawX = 0, drawY = 0;
    Engine2D* engine = owner->GetEngine(drawX, drawY);
    DrawContext* dc = engine ? engine->Context() : nullptr;
    if (!dc) return true;
    int32_t left, top;
    GetBox(left, top);
    const int32_t boxX = drawX + left, boxY = drawY + top;
    s_FillColor.Resolve();
    engine->SetFillColor(int(s_FillColor.red * 255), int(s_FillColor.green * 255),
                         int(s_FillColor.blue * 255), int(s_FillColor.alpha * 255));
    engine->FillRect(float(boxX), float(boxY), float(boxX + kBoxSize), float(boxY + kBoxSize));
    s_CalculatorImage.Resolve();
    if (s_CalculatorImage.picture && s_CalculatorImage.picture->sprite)
        s_CalculatorImage.picture->sprite->DrawAt(boxX, boxY);
    // The key under the pointer is found in the native window's frame but drawn in the engine's.
    // Their origins may differ, so mixing the two would light the wrong place.
    if (Window* native = owner->GetNativeWindow()) {
        int32_t originX, originY;
        owner->GetOrigin(originX, originY);
        const PointI pointer = native->GetMousePos();
        if (int key = KeyAt(pointer.x - originX - left, pointer.y - originY - top)) {
            const KeyRect& k = kKeys[key - 1];
            dc->SetColor255(150, 150, 100, 255);
            dc->Rect(float(boxX + k.x), float(boxY + k.y), float(boxX + k.x + k.w), float(boxY + k.y + k.h));
        }
    }
    s_DragFont.Resolve();
    dc->SetFont(s_DragFont.font);
    dc->SetTextColor255(240, 240, 240, 255);
    dc->TextDrawAligned(text.c_str(), -1, float(boxX + kBoxSize - 9), float(boxY + 20), 0x22);
    return true;
}

bool DragValue::Track(float x, float y, int32_t pass) {
    DragValue& s = State();
    if (s.mode != TypedEntry || !s.typedEntryOpen) {
        s.currentX = x;
        s.currentY = y;
        return true;
    }
    if (!s.owner) return false;
    return pass == 1 ? s.DrawKeypad() : s.HandleInput();
}

bool DragValue::KeypadOf(const View* view) const {
    // Both owner tests are needed: viewOwner keeps the view of an earlier drag after a pane has
    // taken over. The null test stops a null view from matching an empty adapter.
    return view && mode == TypedEntry && typedEntryOpen && owner == &viewOwner && viewOwner.view == view;
}

bool DragValue::KeypadOf(const brelView* pane) const {
    return pane && mode == TypedEntry && typedEntryOpen && owner == &paneOwner && paneOwner.pane == pane;
}

bool DragValue::HandleTypedEntry(View* view) {
    return State().KeypadOf(view) && State().HandleInput();
}

bool DragValue::HandleTypedEntry(brelView* pane) {
    return State().KeypadOf(pane) && State().HandleInput();
}

bool DragValue::DrawTypedEntry(View* view) {
    return State().KeypadOf(view) && State().DrawKeypad();
}

bool DragValue::DrawTypedEntry(brelView* pane) {
    return State().KeypadOf(pane) && State().DrawKeypad();
}

} // namespace orvel
