#pragma once
// Least forms of the two dialogs that the list pages open from a row, until the dialogs library
// brings the full ones: the colour picker (four number fields and "OK") and the filter editor
// (the entry's "Expression" rows in four editable text columns, "OK" and "Cancel").
//
// Both take their result hook under 0x60030000 and may hold an owner (0x60040002): an object the
// dialog keeps one reference to until it is destroyed, so that the receiver of its result hook
// is still there when the hook runs. Both remove themselves from their tool window when they
// close. Main thread only.
#include "orvel/Dialog.h"
#include "orvel/base/ObjRef.h"

#include <vector>

class ScriptVal;

namespace orvel {

class ListView;
class StringEdit;

namespace PickerTag {
constexpr uint32_t Result = 0x10030000; // in the result list: 1 confirmed, 0 cancelled
constexpr uint32_t Value = 0x60040000;  // colour: address of four floats; filter: the entry
constexpr uint32_t Owner = 0x60040002;  // an Object held while the dialog lives
} // namespace PickerTag

class ColorPickerDlg : public Dialog {
public:
    explicit ColorPickerDlg(TagList* creation = nullptr);
    // Reads the fields (each clamped to 0..1; a field that holds no number keeps its start value),
    // calls the result hook with 1 and the colour, then closes.
    void Confirm();

    float color[4] = {1, 1, 1, 1};
    StringEdit* fields[4] = {};
    ObjRef owner;

private:
    static intptr_t OkPressed(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                              TagList* tags);
};

class EditFilterDlg : public Dialog {
public:
    explicit EditFilterDlg(TagList* creation = nullptr);
    ~EditFilterDlg() override; // reports 0 when it never answered
    // OK: writes the rows into the entry's "Expression" (unless the entry was forgotten) and
    // reports 1; Cancel reports 0. Both close the dialog as their last act.
    void Finish(bool confirmed);
    // The entry went away: the dialog stays open, but its OK writes nothing.
    void ForgetEntry() { entry = nullptr; }
    // Closing without a button (close button, Escape, the window going away) reports 0.
    void Close() override;

    ScriptVal* entry = nullptr;
    ListView* rows = nullptr;
    std::vector<std::vector<ScriptVal>> original; // the rows' values when the dialog opened
    ObjRef owner;
    bool answered = false;

private:
    void Report(int32_t result);
    static intptr_t ButtonPressed(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                  TagList* tags);
};

template <class... A> ColorPickerDlg* NewColorPickerDlg(const A&... args) {
    return NewObject<ColorPickerDlg>(args...);
}
template <class... A> EditFilterDlg* NewEditFilterDlg(const A&... args) {
    return NewObject<EditFilterDlg>(args...);
}

} // namespace orvel
