#pragma once
// orvel::VirtualSlider: a number shown as text that changes while the left button is held and the
// pointer moves, without a visible track. The pointer is put back at the press position after
// each move (and hidden meanwhile), so a drag is not limited by the screen's edge; with the
// "TABLETSLIDERS" setting the pointer moves freely and stays visible. A right click opens the
// calculator dialog for typed entry. One text line high.
//
// The hooks get the slider as sender, their own tag as message and {SliderTag::Value: value}.
#include "orvel/Control.h"

namespace orvel {

namespace SliderTag {
constexpr uint32_t Orientation = 0x10040000; // 1 vertical (moving up increases), else horizontal
constexpr uint32_t Precision = 0x10040001;   // decimals of the text; -1 automatic
constexpr uint32_t IntegerMode = 0x10040002; // the value is rounded after each change
constexpr uint32_t Value = 0x20040000;
constexpr uint32_t Minimum = 0x20040001;
constexpr uint32_t Maximum = 0x20040002;
constexpr uint32_t Step = 0x20040003;       // value change per counted pixel step
constexpr uint32_t FineStep = 0x20040004;   // the step while Shift is held at the press
constexpr uint32_t PixelScale = 0x20040005; // counted steps per pixel
constexpr uint32_t Alignment = 0x10020019;  // of the text
constexpr uint32_t Format = 0x30040000;     // printf format; the caller keeps it alive
constexpr uint32_t ChangeHook = 0x60040000;
constexpr uint32_t PressHook = 0x60040001;
constexpr uint32_t ReleaseHook = 0x60040002;
constexpr uint32_t FormatHook = 0x60040003; // before drawing, with FormatText
constexpr uint32_t FormatText = 0x60040004; // in the format hook's list: the StrBuf to rewrite
} // namespace SliderTag

class VirtualSlider : public Control {
public:
    // Copies the hooks of the creation list; one blank of the font high.
    explicit VirtualSlider(TagList* creation = nullptr);
    bool SetAttrs(TagList* tags) override;
    bool GetAttr(uint32_t tag, void* out) override;
    void DrawSelf() override;
    bool LeftButtonDown(uint32_t modifiers) override;
    bool LeftButtonUp(uint32_t modifiers) override;
    bool RightButtonDown(uint32_t modifiers) override; // opens the calculator
    bool MouseMove(uint32_t modifiers) override;
    void CaptureLost() override; // as the release

    // The text as drawn before the format hook.
    void FormatText(char* out, size_t size) const;

    int32_t pressX = 0, pressY = 0;
    // Where the pointer was left after the last move: the press while the slider puts it back there,
    // the move itself once the button was let go before the program read the move.
    int32_t restX = 0, restY = 0;
    int32_t accumulated = 0;
    bool dragging = false;
    bool integerMode = false;
    bool tabletMode = false;
    bool cursorHidden = false; // the press hid the cursor
    double value = 0.0;
    double valueAtPress = 0.0;
    int32_t orientation = 0;
    double minimum = -2147483648.0;
    double maximum = 2147483647.0;
    double step = 0.001;
    double fineStep = 0.0001;
    double currentStep = 0.001;
    double pixelScale = 0.5;
    int32_t precision = -1;
    int32_t alignment = 0x12;
    const char* format = nullptr;
    Hook changeHook, pressHook, releaseHook, formatHook;

private:
    double Constrained(double v) const; // clamped and, in integer mode, rounded
    void CallValueHook(uint32_t tag, const Hook& hook);
    void EndDrag();
    static intptr_t CalculatorResult(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                     TagList* tags);
};

template <class... A> VirtualSlider* NewVirtualSlider(const A&... args) {
    return NewObject<VirtualSlider>(args...);
}

// The calculator dialog (orvel/Calculator.cpp) registers its maker at start-up. The maker builds
// the dialog from the list (title 0x30020000, value 0x20040000, result hook 0x60040000, called
// with {0x20040000: result} once the user confirms a valid result) and returns it with reference
// count 0. Null removes the maker. Returns the maker it replaced.
using CalculatorMaker = View* (*)(TagList* creation);
CalculatorMaker SetCalculatorMaker(CalculatorMaker maker);
// The calculator from a list; null, with a console line, while no maker is registered.
View* MakeCalculator(TagList* creation);
template <class... A> View* NewCalculator(const A&... args) {
    TagArgWords packed(args...);
    TagList view(packed.Words(), false);
    return MakeCalculator(&view);
}

} // namespace orvel
