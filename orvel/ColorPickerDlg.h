#pragma once
// orvel::ColorPickerDlg: a small modal dialog that edits one colour of four floats (red, green,
// blue, alpha, each 0 to 1) with four sliders beside a swatch that shows every change. "OK" calls
// the result hook with {PickerTag::Result: 1, PickerTag::Value: the address of the dialog's four
// floats}, valid during the call only (the receiver copies them), then closes the dialog; the
// close button and Escape close it without a report.
//
// Built with NewColorPickerDlg: PickerTag::Value the first colour (four floats, copied; default
// opaque white), DialogTag::ResultHook, PickerTag::Owner, a title (default "Color Picker"). It
// leaves its tool window when it closes. Main thread only.
#include "orvel/Dialog.h"
#include "orvel/PickerTags.h"
#include "orvel/base/ObjRef.h"

namespace orvel {

class VirtualSlider;

class ColorPickerDlg : public Dialog {
public:
    explicit ColorPickerDlg(TagList* creation = nullptr);
    // Reports the colour, then closes (which may delete the dialog).
    void Confirm();

    float color[4] = {1, 1, 1, 1};
    VirtualSlider* sliders[4] = {};
    View* swatch = nullptr; // its background colour points at color
    ObjRef owner;

private:
    static intptr_t SliderChanged(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                  TagList* tags);
    static intptr_t OkPressed(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                              TagList* tags);
};

template <class... A> ColorPickerDlg* NewColorPickerDlg(const A&... args) {
    return NewObject<ColorPickerDlg>(args...);
}

} // namespace orvel
