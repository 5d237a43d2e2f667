#pragma once
// Push buttons, check boxes and radio groups. A Button shows a picture, a title or both and calls
// its press hook when the left button goes down on it. A CheckBox (look 1 a check box, look 2 a
// radio button) flips on a click and reports its new state through its change hook. RadioButtons
// is a column of radio-look boxes of which exactly the clicked one is checked.
//
// The hot state draws with the cold title colour and the cold state with the hot one, for
// buttons and check boxes alike: skins are made for that pairing.
#include "orvel/Control.h"
#include "orvel/GroupView.h"

#include <vector>

namespace orvel {

class PlxPicture;

namespace ButtonTag {
constexpr uint32_t Hook = 0x60040000;        // press, change or selection hook (pointer to a Hook)
constexpr uint32_t ColdPicture = 0x60040001; // Button: PlxPicture
constexpr uint32_t HotPicture = 0x60040002;
constexpr uint32_t HeldObjectA = 0x60040003; // Button: held, not drawn
constexpr uint32_t HeldObjectB = 0x60040004;
constexpr uint32_t Modifiers = 0x1002001B;   // in the press hook's list: 1 Shift, 2 Ctrl, 4 Alt
constexpr uint32_t Look = 0x10040000;        // CheckBox: 1 check box, 2 radio button
constexpr uint32_t Checked = 0x10040001;     // CheckBox
constexpr uint32_t Index = 0x10040000;       // RadioButtons: the index to check (-1: as is)
constexpr uint32_t ItemTitle = 0x38040000;   // RadioButtons: repeatable
constexpr uint32_t ItemPointer = 0x68040000; // RadioButtons: repeatable, paired with the titles
} // namespace ButtonTag

class Button : public Control {
public:
    explicit Button(TagList* creation = nullptr);
    ~Button() override;                     // releases the four objects
    void Setup(TagList* creation) override; // takes the press hook
    bool SetAttrs(TagList* tags) override;
    void DrawSelf() override;
    bool LeftButtonDown(uint32_t modifiers) override; // focus, then the press hook
    bool LeftButtonUp(uint32_t modifiers) override;

    Object* objects[4] = {}; // cold picture, hot picture, two held objects; one reference each
    Hook pressHook;
};

class CheckBox : public Control {
public:
    explicit CheckBox(TagList* creation = nullptr);
    bool SetAttrs(TagList* tags) override;
    bool GetAttr(uint32_t tag, void* out) override;
    void DrawSelf() override;
    bool LeftButtonDown(uint32_t modifiers) override; // focus, flip, then the change hook
    // Without calling the hook.
    void SetChecked(bool on) { checked = on; }
    bool IsChecked() const { return checked; }

    bool checked = false;
    int32_t look = 1;
    Hook changeHook;

private:
    void SizeForLook();
};

class RadioButtons : public GroupView {
public:
    // Makes one radio-look box per item title of the creation list.
    explicit RadioButtons(TagList* creation = nullptr);
    bool SetAttrs(TagList* tags) override;

    std::vector<CheckBox*> items; // the boxes, in item order; held by the view tree
    Hook selectionHook;

private:
    static intptr_t ItemClicked(void* target, Object* sender, uint32_t message, int32_t index, void* item,
                                TagList* tags);
};

template <class... A> Button* NewButton(const A&... args) {
    return NewObject<Button>(args...);
}
template <class... A> CheckBox* NewCheckBox(const A&... args) {
    return NewObject<CheckBox>(args...);
}
template <class... A> RadioButtons* NewRadioButtons(const A&... args) {
    return NewObject<RadioButtons>(args...);
}

} // namespace orvel
