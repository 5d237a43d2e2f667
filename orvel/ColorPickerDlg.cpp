/*
 * Builds a modal colour editor and carries its edits back to whoever opened it. The constructor
 * copies the starting colour first, because the sliders read their initial values from it. Each
 * slider change writes one channel of the shared colour array, which the swatch paints from by
 * address. The OK button leads to the confirming method, which calls the result hook and only then
 * closes the dialog.
 */
#include "orvel/ColorPickerDlg.h"

#include "orvel/Button.h"
#include "orvel/Gap.h"
#include "orvel/GridView.h"
#include "orvel/GroupView.h"
#include "orvel/Label.h"
#include "orvel/VirtualSlider.h"
#include "orvel/base/ClassDef.h"

#include <algorithm>

namespace orvel {

namespace {
constexpr int32_t kColorPickerWidth = 240, kColorPickerHeight = 150;
} // namespace

ColorPickerDlg::ColorPickerDlg(TagList* creation) : Dialog(creation) {
    SetTitle("Color Picker");
    // Modal over the modal Preferences dialog, so that it gets the window's input.
    modal = true;
    // Makes Dialog::Close take the picker out of the tool window, where a closed one would
    // otherwise stay.
    removeOnClose = true;
    if (creation) {
        owner.Reset(static_cast<Object*>(creation->GetPtr(PickerTag::Owner, nullptr)));
        // Without a starting value the colour keeps its default of four ones.
        if (const auto* start = static_cast<const float*>(creation->GetPtr(PickerTag::Value, nullptr)))
            std::copy(start, start + 4, color);
    }

    swatch = NewView(ViewTag::MinWidth, 64, ViewTag::MinHeight, 64, ViewTag::Weight, 0.0, ViewTag::Fill, 1,
                     ViewTag::BorderStyle, 4, ViewTag::BackColors, static_cast<void*>(color), 0);
    View* swatchColumn = NewVGroup(ViewTag::Weight, 0.0, 0);
    swatchColumn->AddChild(swatch);
    swatchColumn->AddChild(NewGap(ViewTag::MinHeight, 0, ViewTag::Weight, 1.0, 0)); // keeps it at the top

    static const char* const kChannelNames[4] = {"R:", "G:", "B:", "A:"};
    View* grid = NewGridView(GridTag::Columns, 2, GridTag::Rows, 4, GridTag::ColumnSpacing, 10,
                             GridTag::RowSpacing, 10, ViewTag::Weight, 0.0, 0);
    for (int32_t i = 0; i < 4; ++i) {
        grid->AddChild(i == 0 ? NewLabel(ViewTag::Title, kChannelNames[i], ViewTag::MinWidth, 40, 0)
                              : NewLabel(ViewTag::Title, kChannelNames[i], 0));
        // The loop index travels in the hook and comes back as the channel of SliderChanged, so
        // slider 2 writes color[2]. The names above must therefore stay in the order of the colour
        // array.
        Hook changed{this, &ColorPickerDlg::SliderChanged, i, nullptr};
        sliders[i] = NewVirtualSlider(ViewTag::MinWidth, 60, SliderTag::Alignment, 0x02, SliderTag::Minimum,
                                      0.0, SliderTag::Maximum, 1.0, SliderTag::Step, 0.01,
                                      SliderTag::FineStep, 0.001, SliderTag::Precision, 3, SliderTag::Value,
                                      double(color[i]), SliderTag::ChangeHook, &changed, 0);
        grid->AddChild(sliders[i]);
    }

    View* row = NewHGroup(ViewTag::Weight, 0.0, 0);
    row->AddChild(swatchColumn);
    row->AddChild(NewGap(ViewTag::FixedWidth, 20, ViewTag::Weight, 1.0, 0));
    row->AddChild(grid);

    Hook ok{this, &ColorPickerDlg::OkPressed, 0, nullptr};
    View* buttons = NewHGroup(ViewTag::MinHeight, 22, ViewTag::Weight, 0.0, 0);
    buttons->AddChild(NewGap(ViewTag::Weight, 1.0, 0));
    buttons->AddChild(NewButton(ViewTag::Title, "OK", ViewTag::MinWidth, 50, ViewTag::Weight, 0.0,
                                ButtonTag::Hook, &ok, 0));

    View* column = NewVGroup(0);
    column->AddChild(row);
    column->AddChild(NewGap(ViewTag::MinHeight, 20, ViewTag::Weight, 1.0, 0));
    column->AddChild(buttons);
    // Both steps are needed: Dialog lays out and measures the view in content, while AddChild puts
    // it in the view tree.
    content = column;
    AddChild(column);
    PlaceCentred(kColorPickerWidth, kColorPickerHeight);
}

void ColorPickerDlg::Confirm() {
    // Held: the hook's receiver may let the last other reference go, and closing leaves the window.
    ObjRef keep(this);
    // The receiver gets the address of the live array, not a copy. Dialog::SetAttrs is what fills
    // resultHook.
    CallHookTags(this, 0, &resultHook, PickerTag::Result, 1, PickerTag::Value, static_cast<void*>(color), 0);
    Close();
}

intptr_t ColorPickerDlg::SliderChanged(void* target, Object*, uint32_t, int32_t channel, void*,
                                       TagList* tags) {
    auto* self = static_cast<ColorPickerDlg*>(target);
    if (!tags || channel < 0 || channel > 3) return 0;
    // The current channel is the fallback, so a list without a value changes nothing.
    self->color[channel] = float(tags->GetDouble(SliderTag::Value, double(self->color[channel])));
    // Set again so that the swatch redraws with the colour it points at.
    self->swatch->SetTags(ViewTag::BackColors, static_cast<void*>(self->color), 0);
    return 0;
}

intptr_t ColorPickerDlg::OkPressed(void* target, Object*, uint32_t, int32_t, void*, TagList*) {
    // Confirm may delete the dialog, so the target must not be used after this call.
    static_cast<ColorPickerDlg*>(target)->Confirm();
    return 0;
}

} // namespace orvel
