/*
 * Turns pointer movement or a typed number into a bounded value and reports it through hooks. A
 * press records the starting value and position, moves recompute the value from that start, and
 * EndDrag closes the drag for both a button release and a lost capture. The dragging flag ties
 * these together: it admits moves, blocks a second press and keeps SetAttrs from changing the
 * value or steps midway. A right click takes another path, through the registered calculator
 * maker, and its result comes back in CalculatorResult.
 */
#include "orvel/VirtualSlider.h"

#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "orvel/DragValue.h"
#include "orvel/Label.h"
#include "orvel/Tool.h"
#include "platform/StrBuf.h"
#include "settings/base/SettingsRegistry.h"

#include <algorithm>
#include <utility>
#include <cmath>
#include <cstdio>

namespace orvel {

namespace {

CalculatorMaker s_CalculatorMaker = nullptr;

const Hook* HookOf(TagList* list, uint32_t tag) {
    return static_cast<const Hook*>(list->GetPtr(tag, nullptr));
}

// A step count as a 32-bit number (an infinite or undefined bound gives the nearest limit or 0).
int64_t StepLimit(double steps) {
    // Tested first because clamp passes NaN through, and converting that to an integer is
    // undefined. It arises as 0/0 when a pixel is worth nothing and the value already sits on the
    // bound.
    if (std::isnan(steps)) return 0;
    return int64_t(std::clamp(steps, -2147483648.0, 2147483647.0));
}

} // namespace

CalculatorMaker SetCalculatorMaker(CalculatorMaker maker) {
    // Handing back the previous maker lets a caller put it back later.
    return std::exchange(s_CalculatorMaker, maker);
}

View* MakeCalculator(TagList* creation) {
    if (!s_CalculatorMaker) {
        std::printf("WARNING: no calculator dialog available\n");
        return nullptr;
    }
    return s_CalculatorMaker(creation);
}

VirtualSlider::VirtualSlider(TagList* creation) : Control(creation) {
    if (creation) {
        if (const Hook* hook = HookOf(creation, SliderTag::ChangeHook)) changeHook = *hook;
        if (const Hook* hook = HookOf(creation, SliderTag::PressHook)) pressHook = *hook;
        if (const Hook* hook = HookOf(creation, SliderTag::ReleaseHook)) releaseHook = *hook;
        if (const Hook* hook = HookOf(creation, SliderTag::FormatHook)) formatHook = *hook;
        font = static_cast<const FontKey*>(creation->GetPtr(ViewTag::Font, const_cast<FontKey*>(font)));
    }
    // The height comes from measuring a blank in the chosen font, which needs a drawing context;
    // without one the inherited heights stay.
    if (CurrentEngine && CurrentEngine->Context()) {
        int32_t h = 0;
        CurrentEngine->Context()->SetFont(font);
        CurrentEngine->Context()->TextRectangle(" ", 1, 0, 0, nullptr, nullptr, nullptr, &h, 0);
        minHeight = preferredHeight = h;
    }
}

double VirtualSlider::Constrained(double v) const {
    // The minimum is applied last, so it wins if the two bounds cross. Integer rounding sends
    // halves upward: 2.5 gives 3 and -2.5 gives -2.
    v = std::max(minimum, std::min(v, maximum));
    return integerMode ? std::floor(v + 0.5) : v;
}

bool VirtualSlider::SetAttrs(TagList* tags) {
    if (tags) {
        // The bounds are read before the value, so one list can set a new range and a value inside
        // it. They are also taken during a drag, where the next move applies them.
        minimum = tags->GetDouble(SliderTag::Minimum, minimum);
        maximum = tags->GetDouble(SliderTag::Maximum, maximum);
        orientation = tags->GetInt(SliderTag::Orientation, orientation);
        precision = tags->GetInt(SliderTag::Precision, precision);
        if (const uint64_t* item = tags->Find(SliderTag::Format))
            format = static_cast<const char*>(TagList::ItemValue(item));
        // Tags in this block are dropped during a drag, not kept for later.
        if (!dragging) {
            if (const uint64_t* item = tags->Find(SliderTag::IntegerMode)) {
                integerMode = TagList::ItemBool(item);
                // Steps below 1 suit fractions, so integer mode replaces them with 10. A Step tag
                // in the same list is read afterwards and overrides this.
                if (integerMode && step < 1) step = 10;
            }
            if (tags->Has(SliderTag::Step)) {
                step = tags->GetDouble(SliderTag::Step, step);
                // Step 0.5 sets the fine step to 0.05, unless the list also carries a FineStep,
                // which is read next and wins.
                fineStep = step / 10;
            }
            fineStep = tags->GetDouble(SliderTag::FineStep, fineStep);
            pixelScale = tags->GetDouble(SliderTag::PixelScale, pixelScale);
            value = Constrained(tags->GetDouble(SliderTag::Value, value));
        }
        alignment = tags->GetInt(SliderTag::Alignment, alignment);
    }
    return Control::SetAttrs(tags);
}

// The caller's variable must match the tag: a 32-bit integer for orientation, precision and
// integer mode, a double for the other tags handled here.
bool VirtualSlider::GetAttr(uint32_t tag, void* out) {
    switch (tag) {
    case SliderTag::Orientation:
        *static_cast<int32_t*>(out) = orientation;
        return true;
    case SliderTag::Precision:
        *static_cast<int32_t*>(out) = precision;
        return true;
    case SliderTag::IntegerMode:
        *static_cast<int32_t*>(out) = integerMode ? 1 : 0;
        return true;
    case SliderTag::Value:
        *static_cast<double*>(out) = value;
        return true;
    case SliderTag::Minimum:
        *static_cast<double*>(out) = minimum;
        return true;
    case SliderTag::Maximum:
        *static_cast<double*>(out) = maximum;
        return true;
    case SliderTag::Step:
        *static_cast<double*>(out) = step;
        return true;
    case SliderTag::FineStep:
        *static_cast<double*>(out) = fineStep;
        return true;
    case SliderTag::PixelScale:
        *static_cast<double*>(out) = pixelScale;
        return true;
    default:
        return Control::GetAttr(tag, out);
    }
}

void VirtualSlider::FormatText(char* out, size_t size) const {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The caller's format must suit the mode: it receives a 32-bit integer in integer mode and a
    // double otherwise.
    if (format) {
        if (integerMode)
            std::snprintf(out, size, format, RoundToInt32(value));
        else
            std::snprintf(out, size, format, value);
        return;
    }
#pragma GCC diagnostic pop
    if (integerMode)
        std::snprintf(out, size, "%d", RoundToInt32(value));
    else {
        // Automatic precision: as many decimals as the fine step has, at least one.
        int32_t decimals = precision;
        if (decimals < 0) {
            // A fine step of 0.05 gives 1.3, rounded up to 2 decimals; a step of 10 gives -1,
            // raised to 1. A zero or negative step has no finite logarithm and also falls back to
            // 1.
            const double wanted = std::ceil(-std::log10(fineStep));
            decimals = std::isfinite(wanted) ? std::clamp(int32_t(std::max(wanted, 1.0)), 1, 17) : 1;
        }
        std::snprintf(out, size, "%.*f", std::min(decimals, 64), value);
    }
}

void VirtualSlider::DrawSelf() {
    View::DrawSelf();
    if (!CurrentEngine || !CurrentEngine->Context()) return;
    DrawContext* dc = CurrentEngine->Context();
    const float* c = IsHot() ? titleHotColor : titleColdColor;
    dc->SetColor(c[0], c[1], c[2], c[3]);
    dc->SetTextColor(c[0], c[1], c[2], c[3]);
    CurrentEngine->SetFillColor(int(c[0] * 255), int(c[1] * 255), int(c[2] * 255), int(c[3] * 255));
    char buffer[128];
    FormatText(buffer, sizeof buffer);
    StrBuf text(buffer);
    // The hook runs after the default text is made and before it is drawn, so it can replace what
    // appears.
    CallHookTags(this, SliderTag::FormatHook, &formatHook, SliderTag::Value, value, SliderTag::FormatText,
                 &text, 0);
    float anchorX, anchorY;
    TextAnchor(this, alignment, anchorX, anchorY);
    dc->SetFont(font);
    dc->TextDrawAligned(text.Text(), -1, anchorX, anchorY, alignment);
}

// Sends the value as it stands, so callers must update it first.
void VirtualSlider::CallValueHook(uint32_t tag, const Hook& hook) {
    CallHookTags(this, tag, &hook, SliderTag::Value, value, 0);
}

bool VirtualSlider::LeftButtonDown(uint32_t modifiers) {
    int32_t mx = 0, my = 0;
    if (window) window->GetMousePos(mx, my);
    // A second press during a drag starts nothing: the cursor was hidden once only.
    if (window && !dragging && mx >= x && mx < x + width && my >= y && my < y + height) {
        bool tablet = false;
        GetSettingBool("TABLETSLIDERS", tablet);
        tabletMode = tablet;
        valueAtPress = value;
        // Set before the press hook runs, so a Value tag that the hook passes to SetAttrs has no
        // effect.
        dragging = true;
        pressX = restX = mx;
        pressY = restY = my;
        accumulated = 0;
        // The step is chosen once here; pressing or letting go of Shift later does not change the
        // running drag.
        currentStep = (modifiers & 1) ? fineStep : step;
        window->SetCapture(this);
        cursorHidden = !tabletMode;
        if (cursorHidden) window->ShowCursor(false);
        CallValueHook(SliderTag::PressHook, pressHook);
    }
    View::LeftButtonDown(modifiers);
    return true;
}

bool VirtualSlider::MouseMove(uint32_t modifiers) {
    if (!dragging || !window) return View::MouseMove(modifiers);
    int32_t mx, my;
    window->GetMousePos(mx, my);
    // Screen y grows downward, hence the reversed difference for vertical sliders. The sum is made
    // in 64 bits so that it cannot overflow.
    int64_t moved = int64_t(accumulated) + (orientation == 1 ? int64_t(restY) - my : int64_t(mx) - restX);
    if (!tabletMode) {
        // The pointer goes back to the press while the user holds the button. A busy program may
        // read a drag's moves after the button was let go: the pointer then stays where the user
        // went since, or the next click would land back on this slider.
        if (window->MouseButtonHeldNow()) {
            window->WarpMouse(pressX, pressY);
            restX = pressX, restY = pressY;
        } else {
            restX = mx, restY = my;
        }
    }
    // Starting from valueAtPress each time keeps rounding errors from building up and lets small
    // moves count in integer mode. With step 0.001 and scale 0.5, 10 pixels make 5 steps, or
    // 0.005.
    value = Constrained(valueAtPress + currentStep * std::floor(double(moved) * pixelScale + 0.5));
    if (tabletMode) {
        // In tablet mode the rest position stays at the press, so each difference is already the
        // whole distance; keeping it would count it twice.
        moved = 0;
    } else {
        // Only the steps that still change the value are kept, so that turning back acts at once.
        const double perPixel = currentStep * pixelScale;
        const int64_t low = StepLimit(std::floor((minimum - valueAtPress) / perPixel));
        const int64_t high = StepLimit(std::ceil((maximum - valueAtPress) / perPixel));
        // With 5 units per pixel, a press at 90 and a maximum of 100, at most 2 pixels are kept.
        // After any overshoot, moving back 2 pixels returns to 90.
        moved = std::max(low, std::min(moved, high));
    }
    accumulated = int32_t(std::clamp<int64_t>(moved, INT32_MIN, INT32_MAX));
    CallValueHook(SliderTag::ChangeHook, changeHook);
    return true;
}

void VirtualSlider::EndDrag() {
    if (!dragging) return;
    dragging = false; // first: releasing the capture calls CaptureLost
    if (window) {
        if (cursorHidden) window->ShowCursor(true);
        window->ReleaseCapture(this);
    }
    cursorHidden = false;
    // A press without a move never passed through Constrained, so the value is rounded here too.
    if (integerMode) value = std::floor(value + 0.5);
    // Called last, with the drag already closed, so the hook can set a new value through SetAttrs.
    CallValueHook(SliderTag::ReleaseHook, releaseHook);
}

bool VirtualSlider::LeftButtonUp(uint32_t) {
    EndDrag();
    return true;
}

void VirtualSlider::CaptureLost() {
    // Does nothing when EndDrag itself released the capture, so the release hook runs once per
    // drag.
    EndDrag();
    View::CaptureLost();
}

bool VirtualSlider::RightButtonDown(uint32_t) {
    if (!window) return true;
    // This hook is a local variable, so the maker must copy it while building the dialog.
    Hook result{this, &VirtualSlider::CalculatorResult, 0, nullptr};
    View* calculator =
        NewCalculator(ViewTag::Title, title, SliderTag::Value, value, SliderTag::ChangeHook, &result, 0);
    if (!calculator) return true;
    window->AddView(calculator, true, -1, -1, -1, -1);
    window->SetFocus(calculator);
    // Centres the dialog on the slider: at x 100 and width 80, a dialog 200 wide goes to x 40.
    calculator->MoveTo(x + width / 2 - calculator->width / 2, y + height / 2 - calculator->height / 2);
    return true;
}

intptr_t VirtualSlider::CalculatorResult(void* target, Object*, uint32_t, int32_t, void*, TagList* tags) {
    auto* slider = static_cast<VirtualSlider*>(target);
    if (slider->window) slider->window->SetFocus(slider);
    // A list without a value keeps the present one. Typed numbers pass the same limits and
    // rounding as dragged ones.
    const double result = tags ? tags->GetDouble(SliderTag::Value, slider->value) : slider->value;
    slider->value = slider->Constrained(result);
    // The three hooks run in drag order, so listeners see a complete edit; unlike in a drag, the
    // press hook already gets the new value.
    slider->CallValueHook(SliderTag::PressHook, slider->pressHook);
    slider->CallValueHook(SliderTag::ChangeHook, slider->changeHook);
    slider->CallValueHook(SliderTag::ReleaseHook, slider->releaseHook);
    return 0;
}

} // namespace orvel
