#pragma once
// orvel::Calculator: a small modal dialog for typing a number, opened by a slider's right click.
// The user types digits and operators on its keypad or the keyboard; "=" or Enter evaluates the
// collected expression with Lua's precedence and number syntax (1+2*3 is 7), closes the dialog
// and calls the result hook with the value. Every other way out (Escape, the close button, the
// focus going elsewhere, a result that is not finite) closes it without a result.
//
// Built through NewCalculator (orvel/VirtualSlider.h): this file registers the maker. It leaves
// its tool window when it closes. Main thread only.
#include "orvel/Dialog.h"
#include "platform/StrBuf.h"

namespace orvel {

class Label;

namespace CalculatorTag {
constexpr uint32_t Title = 0x30020000;      // default "Enter Value"
constexpr uint32_t Value = 0x20040000;      // the initial value; in the result list the result
constexpr uint32_t ResultHook = 0x60040000; // Hook pointer, copied; also the result's message
} // namespace CalculatorTag

// The key ids, in the order of the key table: digits 0 to 9, then these.
enum CalculatorKey : int32_t {
    CalcPoint = 10,
    CalcAdd = 11,
    CalcSubtract = 12,
    CalcMultiply = 13,
    CalcDivide = 14,
    CalcRoot = 15,
    CalcReciprocal = 16,
    CalcSign = 17,
    CalcPercent = 18,
    CalcClear = 19,
    CalcClearEntry = 20,
    CalcBackspace = 21,
    CalcEquals = 22,
};

class Calculator : public Dialog {
public:
    explicit Calculator(TagList* creation = nullptr);
    ~Calculator() override;
    // Backspace, Enter and Escape, then the typed character: a key-table character acts, any
    // other printable ASCII character is swallowed, anything else is passed on (false).
    bool KeyDown(uint32_t key, uint32_t modifiers) override;
    // The focus going to a button of the keypad comes back to the dialog; anywhere else closes it.
    void FocusLost() override;

    // The key handler: what pressing key id (0 to 22) does. "=" closes the dialog, which may
    // delete it.
    void PressKey(int32_t id);
    // Evaluates the text as a Lua expression in a new state with only the math library; true
    // with the number in out, false (out untouched) when it does not load, fails or is no number.
    static bool Evaluate(const char* text, double& out);

    // Lua states made and closed by Evaluate, and the bytes they hold now, for the tests.
    struct LuaCounts {
        int64_t made = 0, closed = 0, liveBytes = 0;
    };
    static LuaCounts GetLuaCounts();

    Label* display = nullptr;
    StrBuf entry;      // the operand being typed, a result, or a message
    StrBuf expression; // what was collected before the entry
    double value = 0;  // the last evaluated value
    bool error = false;
    int32_t lastKey = CalcClear;

private:
    void Show();
    void SetError();
    static intptr_t KeyPressed(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                               TagList* tags);
};

} // namespace orvel
