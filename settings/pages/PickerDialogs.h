#pragma once
// Least form of the filter editor that the list pages open from a row, until the toolkit brings
// the full one: the entry's "Expression" rows in four editable text columns, "OK" and "Cancel".
//
// It takes its result hook under 0x60030000 and may hold an owner (PickerTag::Owner). It removes
// itself from its tool window when it closes. Main thread only.
#include "orvel/Dialog.h"
#include "orvel/PickerTags.h"
#include "orvel/base/ObjRef.h"

#include <vector>

class ScriptVal;

namespace orvel {

class ListView;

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

template <class... A> EditFilterDlg* NewEditFilterDlg(const A&... args) {
    return NewObject<EditFilterDlg>(args...);
}

} // namespace orvel
