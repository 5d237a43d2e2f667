#pragma once
// orvel::EditFilterDlg: the modal editor of one clip filter's "Expression", a table of condition
// rows {join, "@" field, operator, value} under the keys 1 to n. The dialog edits copies of the
// rows in a five-column list ("Boolean", "Field", "Operator", "Type", "Value") with buttons that
// move a row up or down, add one and delete one. "OK" writes copies of the rows into the entry's
// "Expression" and reports 1, "Cancel" reports 0; both then close the dialog. Going without
// either (close button, Escape, its window going away) writes nothing and reports 0, so that the
// page that opened it always learns that it went. Other keys of the entry are left alone.
//
// Built with NewEditFilterDlg: PickerTag::Value the entry (a ScriptVal table, by pointer: the
// caller keeps it alive or calls ForgetEntry), DialogTag::ResultHook, PickerTag::Owner. It leaves
// its tool window when it closes. Main thread only.
#include "orvel/Dialog.h"
#include "orvel/PickerTags.h"
#include "orvel/base/ObjRef.h"
#include "script/core/ScriptVal.h"

#include <vector>

namespace orvel {

class ListView;

// The columns of the editor's list.
enum EditFilterColumn : int32_t {
    FilterColumnJoin = 0,
    FilterColumnField = 1,
    FilterColumnOperator = 2,
    FilterColumnType = 3,
    FilterColumnValue = 4,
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
    // Closing without a button reports 0.
    void Close() override;

    // The header buttons, on the selected row.
    void MoveUp();
    void MoveDown();
    void AddRow();
    void DeleteRow();
    // Rebuilds the list from the working rows.
    void Fill();
    // A cell of the row changed: its value goes into the working row.
    void CellChanged(int32_t column, int32_t row);

    ScriptVal* entry = nullptr;
    ListView* list = nullptr;
    std::vector<ScriptVal> rows; // the working copies, in list order
    ObjRef owner;
    bool answered = false;

private:
    void Report(int32_t result);
    void Swap(int32_t row, int32_t other);
    void SetDisabledCells(int32_t row);
    static intptr_t ColumnChanged(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                  TagList* tags);
    static intptr_t HeaderPressed(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                  TagList* tags);
    static intptr_t ButtonPressed(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                  TagList* tags);
};

template <class... A> EditFilterDlg* NewEditFilterDlg(const A&... args) {
    return NewObject<EditFilterDlg>(args...);
}

} // namespace orvel
