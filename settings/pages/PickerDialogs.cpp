/*
 * Builds and runs a small modal editor for the "Expression" table of one filter entry. The
 * constructor turns the first four values of each expression row into text cells and keeps the
 * original values beside them. A button, a close or the destructor then leads to a report through
 * the result hook, and `answered` lets only the first of them report. Finish writes the entry
 * before it reports, so the receiver finds the new rows in place.
 */
#include "settings/pages/PickerDialogs.h"

#include "orvel/Button.h"
#include "orvel/Gap.h"
#include "orvel/GroupView.h"
#include "orvel/Label.h"
#include "orvel/ListView.h"
#include "orvel/StringEdit.h"
#include "script/core/ScriptVal.h"
#include "script/core/TableEntry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace orvel {

namespace {

ObjRef TakeFilterOwner(TagList* creation) {
    return ObjRef(static_cast<Object*>(creation ? creation->GetPtr(PickerTag::Owner, nullptr) : nullptr));
}

// The text a cell shows for a value of an expression row.
std::string CellText(const ScriptVal& value) {
    if (value.IsString()) return value.ToString("");
    if (value.IsNumber()) {
        char text[32];
        // The text may be rounded, as 1/3 shows as 0.33333333333333, but Finish compares texts
        // made by this same function, so an untouched cell keeps its full value.
        std::snprintf(text, sizeof text, "%.14g", value.ToNumber());
        return text;
    }
    if (value.IsBoolean()) return value.ToBoolean() ? "true" : "false";
    return "";
}

} // namespace

EditFilterDlg::EditFilterDlg(TagList* creation) : Dialog(creation) {
    SetTitle("Edit Filter");
    modal = true;
    removeOnClose = true;
    owner = TakeFilterOwner(creation);
    // The entry is a plain pointer that the dialog does not own; whoever deletes the entry first
    // has to call ForgetEntry.
    entry = static_cast<ScriptVal*>(creation ? creation->GetPtr(PickerTag::Value, nullptr) : nullptr);

    static const char* const kTitles[4] = {"1", "2", "3", "4"};
    TagList listTags;
    for (const char* title : kTitles) {
        ListColumn* column =
            NewListColumn(ViewTag::Title, title, ListTag::Kind, int32_t(ListKindEditText), 0);
        listTags.AddPtr(ViewTag::Child, column);
    }
    rows = CreateFromList<ListView>(&listTags);
    rows->SetTags(ViewTag::Weight, 1.0, 0);

    if (entry && entry->IsTable()) {
        const ScriptVal& expression = entry->FindKeyConst("Expression");
        TableEntry* cursor = nullptr;
        if (expression.IsTable())
            while (expression.NextKey(cursor)) {
                const ScriptVal& row = cursor->GetValue();
                std::vector<ScriptVal> values(4);
                if (row.IsTable())
                    for (int k = 0; k < 4; ++k)
                        values[size_t(k)] = row.FindKeyConst(double(k + 1));
                rows->AddRow(ListTag::TextCell, CellText(values[0]).c_str(), ListTag::TextCell,
                             CellText(values[1]).c_str(), ListTag::TextCell, CellText(values[2]).c_str(),
                             ListTag::TextCell, CellText(values[3]).c_str(), 0);
                // Finish reads original[r] for list row r, so both must grow together. A row that
                // is not a table still gets four nil values and shows as blank cells.
                original.push_back(std::move(values));
            }
    }

    View* column = NewVGroup(ViewTag::Margins, 8, GroupTag::Spacing, 6, 0);
    column->AddChild(rows);
    Hook ok{this, &EditFilterDlg::ButtonPressed, 1, nullptr};
    Hook cancel{this, &EditFilterDlg::ButtonPressed, 0, nullptr};
    View* buttons = NewHGroup(ViewTag::FixedHeight, 22, GroupTag::Spacing, 10, 0);
    buttons->AddChild(NewGap(0));
    buttons->AddChild(NewButton(ViewTag::Title, "OK", ViewTag::FixedWidth, 80, ButtonTag::Hook, &ok, 0));
    buttons->AddChild(
        NewButton(ViewTag::Title, "Cancel", ViewTag::FixedWidth, 80, ButtonTag::Hook, &cancel, 0));
    column->AddChild(buttons);
    content = column;
    AddChild(column);
    preferredWidth = 480;
    preferredHeight = 300;
}

EditFilterDlg::~EditFilterDlg() {
    if (!answered) Report(0);
}

void EditFilterDlg::Report(int32_t result) {
    // Set before the hook runs, so that a hook which closes the dialog does not cause a second
    // report.
    answered = true;
    CallHookTags(this, 0, &resultHook, PickerTag::Result, result, PickerTag::Value, static_cast<void*>(entry),
                 0);
}

void EditFilterDlg::Finish(bool confirmed) {
    // Ends a cell edit that is still open before the cell texts are read below.
    for (ListColumn* column : rows->columns)
        column->EndEdit(true);
    if (confirmed && entry && entry->IsTable()) {
        ScriptVal expression(SVT_Table);
        for (int32_t r = 0; r < rows->rowCount; ++r) {
            ScriptVal row(SVT_Table);
            for (int32_t k = 0; k < 4; ++k) {
                ListCell* cell = rows->GetCell(r, k);
                const char* text = cell ? cell->text.Text() : "";
                // A number 5 shows as "5" and stays a number when left alone; changed to "6" it is
                // stored as the string "6".
                const ScriptVal& before = original[size_t(r)][size_t(k)];
                // A cell left as it was keeps its value (and its kind); an edited one is text.
                if (CellText(before) == text)
                    row.FindKey(double(k + 1)) = before;
                else
                    row.FindKey(double(k + 1)) = text;
            }
            expression.FindKey(double(r + 1)) = row;
        }
        // The new table replaces the old one whole, with rows numbered from 1 and keys 1 to 4 in
        // each.
        entry->FindKey("Expression") = expression;
    }
    // The hook or the closing may drop the last other reference; this one keeps the dialog alive
    // until both are done. Nothing may touch a member after the DecRef.
    IncRef();
    if (!answered) Report(confirmed ? 1 : 0);
    Dialog::Close();
    DecRef();
}

void EditFilterDlg::Close() {
    IncRef();
    if (!answered) Report(0);
    Dialog::Close();
    DecRef();
}

intptr_t EditFilterDlg::ButtonPressed(void* target, Object*, uint32_t, int32_t id, void*, TagList*) {
    static_cast<EditFilterDlg*>(target)->Finish(id == 1);
    return 0;
}

} // namespace orvel
