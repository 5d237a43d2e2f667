// Virtual sliders on a recording engine and a tool window that injects pointer positions and
// records warps and the cursor: steps per pixel, the clamp that lets a reversed drag act at once,
// tablet mode, the text, and typed entry through a registered calculator.
#include "orvel/DragValue.h"
#include "orvel/VirtualSlider.h"
#include "orvel/tests/PointerTool.h"
#include "platform/StrBuf.h"
#include "settings/base/SettingsRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvel;

namespace {

class VirtualSliderTest : public PointerToolFixture {
protected:
    void SetUp() override {
        PointerToolFixture::SetUp();
        registeredMaker = SetCalculatorMaker(nullptr);
    }
    void TearDown() override {
        SetCalculatorMaker(registeredMaker);
        PointerToolFixture::TearDown();
    }
    CalculatorMaker registeredMaker = nullptr; // the real calculator's, given back at the end
    // A horizontal slider at (100, 50), 80 x 20, with recording hooks, then the given tags.
    template <class... A> VirtualSlider* MakeSlider(const A&... tags) {
        Hook hook = RecordingHook(&calls);
        VirtualSlider* slider = NewVirtualSlider(SliderTag::ChangeHook, &hook, SliderTag::PressHook, &hook,
                                                 SliderTag::ReleaseHook, &hook, tags...);
        tool->AddView(slider, true, 100, 50, 80, 20);
        return slider;
    }
    // Presses at (110, 60), moves by each offset from the press position (the slider warps the
    // pointer back after each), and answers the values the change hook saw.
    std::vector<double> Drag(VirtualSlider* slider, std::vector<int32_t> offsets, uint32_t modifiers = 0,
                             bool vertical = false) {
        tool->PointAt(110, 60);
        slider->LeftButtonDown(modifiers);
        calls.clear();
        for (int32_t offset : offsets) {
            if (vertical)
                tool->PointAt(tool->pointerX, tool->pointerY + offset);
            else
                tool->PointAt(tool->pointerX + offset, tool->pointerY);
            slider->MouseMove(0);
        }
        std::vector<double> values;
        for (const HookCall& call : calls)
            values.push_back(call.values.at(0));
        calls.clear();
        slider->LeftButtonUp(0);
        return values;
    }
};

} // namespace

TEST_F(VirtualSliderTest, StepsFollowThePixelsMoved) {
    struct Case {
        const char* what;
        double step;
        bool integer;
        int32_t orientation;
        uint32_t modifiers;
        std::vector<int32_t> offsets;
        std::vector<double> values;
    } cases[] = {
        // Pixel scale 0.5: one step after 1 pixel, two after 3.
        {"one step after one pixel, two after three", 1, false, 0, 0, {1, 2}, {1, 2}},
        {"moving left: half steps round up", 1, false, 0, 0, {-1, -2, -2}, {0, -1, -2}},
        {"vertical: up increases", 1, false, 1, 0, {-3, 2}, {2, 1}},
        {"Shift takes the fine step", 1, false, 0, 1, {3}, {0.2}},
        {"integer mode's default step is 10", 0.001, true, 0, 0, {1, 2}, {10, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VirtualSlider* slider =
            c.integer ? MakeSlider(SliderTag::IntegerMode, true, SliderTag::Orientation, c.orientation, 0)
                      : MakeSlider(SliderTag::Step, c.step, SliderTag::Orientation, c.orientation, 0);
        tool->warps.clear();
        tool->cursorShown.clear();
        EXPECT_EQ(Drag(slider, c.offsets, c.modifiers, c.orientation == 1), c.values);
        // The pointer went back to the press position after every move, hidden meanwhile.
        using Warps = std::vector<std::pair<int32_t, int32_t>>;
        EXPECT_EQ(tool->warps, Warps(c.offsets.size(), {110, 60}));
        EXPECT_EQ(tool->cursorShown, (std::vector<bool>{false, true}));
        tool->RemoveView(slider);
    }
}

TEST_F(VirtualSliderTest, AReversedDragActsAtOnceAfterTheLimit) {
    VirtualSlider* slider = MakeSlider(SliderTag::Step, 1.0, SliderTag::PixelScale, 1.0, SliderTag::Minimum,
                                       0.0, SliderTag::Maximum, 10.0, SliderTag::Value, 5.0, 0);
    EXPECT_EQ(Drag(slider, {100, -1, -1}), (std::vector<double>{10, 9, 8}));
    EXPECT_EQ(Drag(slider, {-500, 2}), (std::vector<double>{0, 2}));
    // The whole 32-bit range of steps: no overflow of the pixels counted.
    VirtualSlider* wide = MakeSlider(SliderTag::Step, 1e-9, SliderTag::PixelScale, 1.0, 0);
    EXPECT_EQ(Drag(wide, {2000000000, 2000000000, -1}).back(), 1e-9 * (2147483647.0 - 1));
}

TEST_F(VirtualSliderTest, HooksCaptureAndPressesOutside) {
    VirtualSlider* slider = MakeSlider(SliderTag::Step, 1.0, SliderTag::IntegerMode, true, 0);
    EXPECT_EQ(slider->step, 1.0); // an explicit step of 1 stays
    tool->PointAt(10, 10);        // outside: only the focus
    EXPECT_TRUE(slider->LeftButtonDown(0));
    EXPECT_FALSE(slider->dragging);
    EXPECT_EQ(tool->GetFocusView(), slider);
    EXPECT_TRUE(calls.empty());
    tool->PointAt(110, 60);
    slider->LeftButtonDown(0);
    EXPECT_EQ(tool->GetCaptureView(), slider);
    tool->PointAt(114, 60);
    slider->MouseMove(0);
    tool->ReleaseCapture(slider); // a lost capture ends the drag as a release does
    const std::vector<HookCall> expected = {
        {SliderTag::PressHook, {0}}, {SliderTag::ChangeHook, {2}}, {SliderTag::ReleaseHook, {2}}};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(tool->cursorShown, (std::vector<bool>{false, true}));
    slider->MouseMove(0);
    EXPECT_EQ(calls.size(), 3u);
    // Values set through tags are clamped and rounded; not while dragging.
    slider->SetTags(SliderTag::Maximum, 100.0, SliderTag::Value, 250.4, 0);
    EXPECT_EQ(slider->value, 100.0);
    slider->SetTags(SliderTag::Value, 7.6, 0);
    EXPECT_EQ(slider->value, 8.0);
    double value = 0;
    EXPECT_TRUE(slider->GetAttr(SliderTag::Value, &value));
    EXPECT_EQ(value, 8.0);
    EXPECT_EQ(slider->GetIntAttr(SliderTag::IntegerMode, -1), 1);
}

TEST_F(VirtualSliderTest, TabletModeKeepsTheCursorAndCountsFromThePress) {
    DefineSettings();
    ASSERT_NE(SetSettingBool(0, "TABLETSLIDERS", true), nullptr);
    VirtualSlider* slider = MakeSlider(SliderTag::Step, 1.0, 0);
    tool->PointAt(110, 60);
    slider->LeftButtonDown(0);
    std::vector<double> values;
    for (int32_t x : {114, 116, 112}) {
        tool->PointAt(x, 60);
        slider->MouseMove(0);
        values.push_back(slider->value);
    }
    slider->LeftButtonUp(0);
    SetSettingBool(0, "TABLETSLIDERS", false);
    EXPECT_EQ(values, (std::vector<double>{2, 3, 1}));
    EXPECT_TRUE(tool->warps.empty());
    EXPECT_TRUE(tool->cursorShown.empty());
}

TEST_F(VirtualSliderTest, Text) {
    struct Case {
        const char* what;
        double value;
        double fineStep;
        int32_t precision;
        bool integer;
        const char* format;
        std::string text;
    } cases[] = {
        {"automatic: the fine step's decimals", 1.23456, 0.0001, -1, false, nullptr, "1.2346"},
        {"automatic: at least one", 3, 1, -1, false, nullptr, "3.0"},
        {"a zero fine step", 3, 0, -1, false, nullptr, "3.0"},
        {"precision", 2.5, 0.0001, 3, false, nullptr, "2.500"},
        {"integer", 41.6, 0.0001, -1, true, nullptr, "42"},
        {"format", 0.25, 0.0001, -1, false, "%.1f %%", "0.2 %"},
        {"format in integer mode", 7, 0.0001, -1, true, "x%d", "x7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VirtualSlider* slider = MakeSlider(SliderTag::IntegerMode, c.integer, SliderTag::FineStep, c.fineStep,
                                           SliderTag::Precision, c.precision, SliderTag::Format, c.format,
                                           SliderTag::Value, c.value, 0);
        char text[64];
        slider->FormatText(text, sizeof text);
        EXPECT_EQ(std::string(text), c.text);
        tool->RemoveView(slider);
    }
    // The format hook may rewrite the text; it is drawn at the anchor of the alignment code.
    Hook rewrite{this,
                 [](void*, Object*, uint32_t message, int32_t, void*, TagList* tags) -> intptr_t {
                     EXPECT_EQ(message, SliderTag::FormatHook);
                     static_cast<StrBuf*>(tags->GetPtr(SliderTag::FormatText, nullptr))->Append(" px");
                     return 0;
                 },
                 0, nullptr};
    VirtualSlider* slider = NewVirtualSlider(SliderTag::FormatHook, &rewrite, SliderTag::Value, 12.0,
                                             SliderTag::IntegerMode, true, 0);
    EXPECT_EQ(slider->preferredHeight, 10); // one text line
    tool->AddView(slider, true, 100, 50, 80, 20);
    ops.clear();
    slider->DrawSelf();
    std::vector<std::string> drawn;
    for (const RecordedOp& op : ops)
        if (op.opcode == 28) {
            drawn.push_back(op.text);
            EXPECT_EQ(op.args, (std::vector<double>{140, 60})); // centred
        }
    EXPECT_EQ(drawn, std::vector<std::string>{"12 px"});
}

namespace {

struct CalculatorLog {
    int made = 0;
    std::string title;
    double value = 0;
    Hook result;
    View* dialog = nullptr;
} g_Calculator;

View* FakeCalculator(TagList* list) {
    ++g_Calculator.made;
    g_Calculator.title = list->GetString(ViewTag::Title, "?");
    g_Calculator.value = list->GetDouble(SliderTag::Value, -1);
    g_Calculator.result = *static_cast<const Hook*>(list->GetPtr(0x60040000, nullptr));
    g_Calculator.dialog = NewView(ViewTag::PreferredWidth, 100, ViewTag::PreferredHeight, 40, 0);
    return g_Calculator.dialog;
}

} // namespace

TEST_F(VirtualSliderTest, TypedEntryThroughTheCalculator) {
    VirtualSlider* slider = MakeSlider(SliderTag::Step, 1.0, SliderTag::Maximum, 1000.0, SliderTag::Value,
                                       5.0, ViewTag::Title, "Gain", 0);
    // No calculator registered: nothing opens, one line says so.
    EXPECT_EQ(Console([&] { EXPECT_TRUE(slider->RightButtonDown(0)); }),
              "WARNING: no calculator dialog available\n");
    EXPECT_EQ(tool->GetFocusView(), nullptr);

    g_Calculator = {};
    SetCalculatorMaker(&FakeCalculator);
    EXPECT_TRUE(slider->RightButtonDown(0));
    ASSERT_EQ(g_Calculator.made, 1);
    EXPECT_EQ(g_Calculator.title, "Gain");
    EXPECT_EQ(g_Calculator.value, 5.0);
    View* dialog = g_Calculator.dialog;
    EXPECT_TRUE(dialog->IsOpen());
    EXPECT_EQ(tool->GetFocusView(), dialog);
    // Centred on the slider (centre 140, 60).
    EXPECT_EQ((std::vector<int32_t>{dialog->x, dialog->y, dialog->width, dialog->height}),
              (std::vector<int32_t>{90, 40, 100, 40}));

    // The result, clamped, goes to press, change and release once each; the focus comes back.
    TagList result(SliderTag::Value, 1234.5, 0);
    CallHookWithList(dialog, 0x60040000, &g_Calculator.result, &result);
    const std::vector<HookCall> expected = {
        {SliderTag::PressHook, {1000}}, {SliderTag::ChangeHook, {1000}}, {SliderTag::ReleaseHook, {1000}}};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(tool->GetFocusView(), slider);
}
