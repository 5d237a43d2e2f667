/*
 * Edits the "Expression" list of a script table as rows of five cells: a join word, a field, an
 * operator, a type and a value. The constructor collects the table's rows and Fill builds the list
 * view from them. A cell change comes back through a column hook and is written into the matching
 * row; moving, adding or deleting changes the rows first and then refills the list. OK stores the
 * rows in the table under new number keys. The result hook is called once, with 1 for OK and 0 for
 * any other way out.
 */
#include "orvel/EditFilterDlg.h"

#include "orvel/Button.h"
#include "orvel/Gap.h"
#include "orvel/GroupView.h"
#include "orvel/Label.h"
#include "orvel/ListView.h"
#include "orvel/Menus/MenuButton.h"
#include "orvel/Skin.h"
#include "orvel/base/ClassDef.h"
#include "script/core/TableEntry.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

namespace orvel {

namespace {

constexpr int32_t kEditFilterWidth = 640, kEditFilterHeight = 400;

// A menu's selection is an index into these lists and the text found there is stored in the row,
// so order and spelling both matter. The first item stands in for an unknown text.
const char* const kFilterJoins[] = {"", "not", "and", "or", "and not", "or not"};
const char* const kFilterOperators[] = {
    "==", "~=", ">", "<", ">=", "<=", "matches", "contains", "exists", "(", ")"};
const char* const kFilterTypes[] = {"String", "Number", "Field"};
// The values are positions in kFilterTypes; change both together.
enum FilterValueType : int32_t { FilterString = 0, FilterNumber = 1, FilterField = 2 };

SkinPicture s_FilterUpImage("Dialogs.EditFilter.ArrowUpImage", 0.5, 0.5);
SkinPicture s_FilterDownImage("Dialogs.EditFilter.ArrowDownImage", 0.5, 0.5);
SkinPicture s_FilterAddImage("Dialogs.EditFilter.AddImage", 0.5, 0.5);
SkinPicture s_FilterDelImage("Dialogs.EditFilter.DelImage", 0.5, 0.5);

// The position of text in the list, or 0 (the first item) when it is missing or not there.
template <size_t N> int32_t FilterItemIndex(const char* const (&items)[N], const char* text) {
    if (text)
        for (size_t i = 0; i < N; ++i)
            if (std::strcmp(items[i], text) == 0) return int32_t(i);
    return 0;
}

// The text of a row's item when it is a string, else the fallback.
const char* FilterRowText(const ScriptVal& row, double key, const char* fallback) {
    const ScriptVal& value = row.FindKeyConst(key);
    return value.IsString() ? value.ToString(fallback) : fallback;
}

bool FilterCellsDisabled(const char* op, bool typeAndValue) {
    // A bracket takes no operands, so it disables field, type and value. "exists" needs its field
    // but nothing to compare with, so it disables the cells asked for with typeAndValue.
    const bool bracket = std::strcmp(op, "(") == 0 || std::strcmp(op, ")") == 0;
    return bracket || (typeAndValue && std::strcmp(op, "exists") == 0);
}

// The type and text that the "Type" and "Value" cells show for a row's value.
std::pair<int32_t, std::string> FilterValueCells(const ScriptVal& value) {
    if (value.IsNumber()) {
        const double number = value.ToNumber();
        char text[32];
        // "%d" only within the int range: beyond it the conversion would be undefined.
        if (std::floor(number) == number && number >= double(INT_MIN) && number <= double(INT_MAX))
            std::snprintf(text, sizeof text, "%d", int(number));
        else
            std::snprintf(text, sizeof text, "%g", number);
        return {FilterNumber, text};
    }
    if (value.IsString()) {
        const char* text = value.ToString("");
        // A leading @ marks a field: @Name shows as type Field with the text Name. A value that is
        // neither number nor string shows as an empty string.
        if (text[0] == '@') return {FilterField, text + 1};
        return {FilterString, text};
    }
    return {FilterString, ""};
}

// The number at the start of the text (after blanks), 0 when it does not start with one. Read in
// the C locale whatever the process's locale.
double FilterNumberAtStart(const std::string& text) {
    const char* first = text.c_str();
    const char* last = first + text.size();
    while (first < last && (*first == ' ' || *first == '\t'))
        ++first;
    // from_chars accepts neither leading blanks nor a plus sign, so both are stepped over first. "
    // +12abc" gives 12; "abc" and a number too large for a double give 0.
    if (first < last && *first == '+') ++first;
    double number = 0;
    if (std::from_chars(first, last, number).ec != std::errc()) return 0;
    return number;
}

MenuButton* NewFilterMenu(const char* const* items, size_t count, int32_t selection) {
    TagList list;
    for (size_t i = 0; i < count; ++i)
        list.Append(MenuButtonTag::ItemTitle, items[i]);
    MenuButton* menu = CreateFromList<MenuButton>(&list);
    menu->SetTags(MenuButtonTag::Selection, selection, 0);
    return menu;
}

int32_t FilterMenuSelection(ListView* list, int32_t row, int32_t column) {
    ListCell* cell = list->GetCell(row, column);
    auto* menu = cell ? dynamic_cast<MenuButton*>(cell->widget) : nullptr;
    return menu ? menu->selection : 0;
}

} // namespace

EditFilterDlg::EditFilterDlg(TagList* creation) : Dialog(creation) {
    SetTitle("Edit Filter");
    modal = true;
    resizable = true;
    removeOnClose = true;
    if (creation) {
        owner.Reset(static_cast<Object*>(creation->GetPtr(PickerTag::Owner, nullptr)));
        // A bare pointer, used again when OK stores the rows and when the result is reported, so
        // the script value has to outlive the dialog. Without a table here the dialog starts empty
        // and OK stores nothing.
        entry = static_cast<ScriptVal*>(creation->GetPtr(PickerTag::Value, nullptr));
    }

    View* header = NewHGroup(ViewTag::FixedHeight, 24, 0);
    header->AddChild(NewLabel(ViewTag::Title, "Filter Expression", 0));
    header->AddChild(NewGap(ViewTag::Weight, 1.0, 0));
    SkinPicture* pictures[4] = {&s_FilterUpImage, &s_FilterDownImage, &s_FilterAddImage, &s_FilterDelImage};
    // The index is also the operation number that HeaderPressed switches on, so the pictures have
    // to stay in the order up, down, add, delete.
    for (int32_t op = 0; op < 4; ++op) {
        pictures[op]->Resolve();
        Hook hook{this, &EditFilterDlg::HeaderPressed, op, nullptr};
        header->AddChild(NewButton(ButtonTag::ColdPicture, pictures[op]->picture, ViewTag::FixedWidth, 24,
                                   ButtonTag::Hook, &hook, 0));
    }

    static const char* const kColumnTitles[] = {"Boolean", "Field", "Operator", "Type", "Value"};
    TagList listTags;
    for (int32_t c = 0; c < 5; ++c) {
        // The loop index serves as title index, as FilterColumn value and as the column number
        // that the hook hands to CellChanged, so titles and constants must keep the same order.
        const bool menu = c == FilterColumnJoin || c == FilterColumnOperator || c == FilterColumnType;
        Hook changed{this, &EditFilterDlg::ColumnChanged, c, nullptr};
        ListColumn* column =
            NewListColumn(ViewTag::Title, kColumnTitles[c], ListTag::Kind,
                          int32_t(menu ? ListKindView : ListKindEditText), ListTag::ChangeHook, &changed, 0);
        if (c == FilterColumnJoin || c == FilterColumnOperator)
            column->SetTags(ViewTag::FixedWidth, 120, 0);
        else
            column->SetTags(ViewTag::Weight, 1.0, 0);
        listTags.AddPtr(ViewTag::Child, column);
    }
    list = CreateFromList<ListView>(&listTags);
    list->SetTags(ViewTag::Weight, 1.0, 0);

    Hook ok{this, &EditFilterDlg::ButtonPressed, 1, nullptr};
    Hook cancel{this, &EditFilterDlg::ButtonPressed, 0, nullptr};
    View* buttons = NewHGroup(ViewTag::FixedHeight, 22, GroupTag::Spacing, 10, 0);
    buttons->AddChild(NewGap(ViewTag::Weight, 1.0, 0));
    buttons->AddChild(NewButton(ViewTag::Title, "OK", ViewTag::FixedWidth, 100, ButtonTag::Hook, &ok, 0));
    buttons->AddChild(
        NewButton(ViewTag::Title, "Cancel", ViewTag::FixedWidth, 100, ButtonTag::Hook, &cancel, 0));

    View* column = NewVGroup(0);
    column->AddChild(header);
    column->AddChild(list);
    column->AddChild(NewGap(ViewTag::FixedHeight, 20, ViewTag::Weight, 1.0, 0));
    column->AddChild(buttons);
    // Set and added before PlaceCentred, because the dialog needs its content view before it is
    // sized.
    content = column;
    AddChild(column);
    PlaceCentred(kEditFilterWidth, kEditFilterHeight);

    // The rows: the items of "Expression" under number keys whose values are tables, in table
    // order; anything else is dropped.
    if (entry && entry->IsTable()) {
        const ScriptVal& expression = entry->FindKeyConst("Expression");
        TableEntry* cursor = nullptr;
        if (expression.IsTable())
            while (expression.NextKey(cursor))
                if (cursor->GetKey().IsNumber() && cursor->GetValue().IsTable())
                    rows.push_back(cursor->GetValue());
    }
    Fill();
}

EditFilterDlg::~EditFilterDlg() {
    // A dialog deleted without OK, Cancel or Close still answers its caller, with 0.
    if (!answered) Report(0);
}

void EditFilterDlg::Fill() {
    while (list->rowCount > 0)
        list->RemoveRow(list->rowCount - 1);
    for (const ScriptVal& row : rows) {
        const char* op = FilterRowText(row, 3, "==");
        const auto [type, valueText] = FilterValueCells(row.FindKeyConst(4.0));
        const char* field = FilterRowText(row, 2, "@");
        // The tags are positional: the cells follow the column order, and a hook or disabled tag
        // applies to the cell just before it. Moving one of these lines changes which cell it
        // affects.
        TagList tags;
        tags.AddPtr(ListTag::ViewCell,
                    NewFilterMenu(kFilterJoins, std::size(kFilterJoins),
                                  FilterItemIndex(kFilterJoins, FilterRowText(row, 1, ""))));
        tags.SetInt(ListTag::CellHookTag, int32_t(MenuButtonTag::Hook), true);
        // Leaves out the @ that CellChanged puts back; the test keeps an empty string from being
        // read past its end.
        tags.Append(ListTag::TextCell, field[0] ? field + 1 : "");
        tags.SetInt(ListTag::CellDisabled, FilterCellsDisabled(op, false), true);
        tags.AddPtr(ListTag::ViewCell, NewFilterMenu(kFilterOperators, std::size(kFilterOperators),
                                                     FilterItemIndex(kFilterOperators, op)));
        tags.SetInt(ListTag::CellHookTag, int32_t(MenuButtonTag::Hook), true);
        tags.AddPtr(ListTag::ViewCell, NewFilterMenu(kFilterTypes, std::size(kFilterTypes), type));
        tags.SetInt(ListTag::CellHookTag, int32_t(MenuButtonTag::Hook), true);
        tags.SetInt(ListTag::CellDisabled, FilterCellsDisabled(op, true), true);
        tags.Append(ListTag::TextCell, valueText.c_str());
        tags.SetInt(ListTag::CellDisabled, FilterCellsDisabled(op, true), true);
        list->AddRowList(&tags);
    }
}

void EditFilterDlg::SetDisabledCells(int32_t row) {
    // Applies the same rule as Fill to the existing cells. Calling Fill here would remove the row
    // whose operator menu is just reporting its change.
    const char* op = FilterRowText(rows[size_t(row)], 3, "==");
    list->SetCellAttrs(row, FilterColumnField, ListTag::CellDisabled, int32_t(FilterCellsDisabled(op, false)),
                       0);
    for (int32_t c : {int32_t(FilterColumnType), int32_t(FilterColumnValue)})
        list->SetCellAttrs(row, c, ListTag::CellDisabled, int32_t(FilterCellsDisabled(op, true)), 0);
}

void EditFilterDlg::CellChanged(int32_t column, int32_t row) {
    // Also catches the -1 that ColumnChanged passes when the tags name no row.
    if (row < 0 || size_t(row) >= rows.size()) return;
    ScriptVal& working = rows[size_t(row)];
    auto cellText = [&](int32_t c) {
        ListCell* cell = list->GetCell(row, c);
        return std::string(cell ? cell->text.Text() : "");
    };
    switch (column) {
    case FilterColumnJoin:
        working.FindKey(1.0) = kFilterJoins[std::clamp(FilterMenuSelection(list, row, column), 0,
                                                       int32_t(std::size(kFilterJoins)) - 1)];
        break;
    case FilterColumnField:
        working.FindKey(2.0) = ("@" + cellText(column)).c_str();
        break;
    case FilterColumnOperator:
        working.FindKey(3.0) = kFilterOperators[std::clamp(FilterMenuSelection(list, row, column), 0,
                                                           int32_t(std::size(kFilterOperators)) - 1)];
        // Comes after the store, because SetDisabledCells reads the operator from the row.
        SetDisabledCells(row);
        break;
    case FilterColumnType:
    case FilterColumnValue: {
        // Type and value together make one stored item, so a change of either rebuilds it from
        // both cells. The text 12 is stored as the string "12", the number 12 or the field "@12",
        // depending on the type.
        const std::string text = cellText(FilterColumnValue);
        switch (FilterMenuSelection(list, row, FilterColumnType)) {
        case FilterField:
            working.FindKey(4.0) = ("@" + text).c_str();
            break;
        case FilterNumber:
            working.FindKey(4.0) = FilterNumberAtStart(text);
            break;
        default:
            working.FindKey(4.0) = text.c_str();
            break;
        }
        break;
    }
    default:
        break;
    }
}

void EditFilterDlg::Swap(int32_t row, int32_t other) {
    std::swap(rows[size_t(row)], rows[size_t(other)]);
    // Fill empties the list, so the selection is set afterwards and follows the moved row. Callers
    // have checked both indexes.
    Fill();
    list->SetTags(ListTag::CurrentRow, other, 0);
}

void EditFilterDlg::MoveUp() {
    const int32_t i = list->currentRow, n = int32_t(rows.size());
    if (1 <= i && i < n) Swap(i, i - 1);
}

void EditFilterDlg::MoveDown() {
    const int32_t i = list->currentRow, n = int32_t(rows.size());
    if (0 <= i && i < n - 1) Swap(i, i + 1);
}

void EditFilterDlg::AddRow() {
    ScriptVal row(SVT_Table);
    row.SetFlags(SVF_OneLine);
    row.FindKey(1.0) = "";
    row.FindKey(2.0) = "@";
    row.FindKey(3.0) = "==";
    row.FindKey(4.0) = "";
    rows.push_back(std::move(row));
    Fill();
    list->SetTags(ListTag::CurrentRow, int32_t(rows.size()) - 1, 0); // selects and scrolls to it
}

void EditFilterDlg::DeleteRow() {
    const int32_t i = list->currentRow, n = int32_t(rows.size());
    if (i < 0 || i >= n) return;
    rows.erase(rows.begin() + i);
    Fill();
    // Keeps the index, so the next row becomes current, or the new last one: deleting row 2 of
    // rows 0 to 2 selects 1. With no rows left it is -1.
    list->SetTags(ListTag::CurrentRow, rows.empty() ? -1 : std::min(i, int32_t(rows.size()) - 1), 0);
}

void EditFilterDlg::Report(int32_t result) {
    // Set before the call, so a receiver that closes the dialog from inside the hook does not
    // cause a second report.
    answered = true;
    CallHookTags(this, 0, &resultHook, PickerTag::Result, result, PickerTag::Value, static_cast<void*>(entry),
                 0);
}

// The order matters: ending the edit comes before the rows are read, and the rows are stored
// before the hook runs, so its receiver finds the new expression. Closing comes last.
void EditFilterDlg::Finish(bool confirmed) {
    // A running cell edit counts as typed.
    for (ListColumn* column : list->columns)
        column->EndEdit(true);
    if (confirmed && entry && entry->IsTable()) {
        // A new table, so the keys run from 1 without gaps: rows read from keys 2 and 5 go back as
        // 1 and 2, and deleted rows leave nothing behind.
        ScriptVal expression(SVT_Table);
        for (size_t i = 0; i < rows.size(); ++i)
            expression.FindKey(double(i + 1)) = rows[i];
        entry->FindKey("Expression") = expression;
    }
    // Held: the hook's receiver may let the last other reference go, and closing leaves the window.
    ObjRef keep(this);
    if (!answered) Report(confirmed ? 1 : 0);
    Dialog::Close();
}

// Closing without the buttons counts as Cancel: the rows are not stored. The report comes before
// the base class closes, while keep holds the dialog.
void EditFilterDlg::Close() {
    ObjRef keep(this);
    if (!answered) Report(0);
    Dialog::Close();
}

intptr_t EditFilterDlg::ColumnChanged(void* target, Object*, uint32_t, int32_t column, void*, TagList* tags) {
    auto* self = static_cast<EditFilterDlg*>(target);
    if (tags) self->CellChanged(column, tags->GetInt(ListTag::ColumnCurrentRow, -1));
    return 0;
}

intptr_t EditFilterDlg::HeaderPressed(void* target, Object*, uint32_t, int32_t op, void*, TagList*) {
    auto* self = static_cast<EditFilterDlg*>(target);
    switch (op) {
    case 0:
        self->MoveUp();
        break;
    case 1:
        self->MoveDown();
        break;
    case 2:
        self->AddRow();
        break;
    case 3:
        self->DeleteRow();
        break;
    default:
        break;
    }
    return 0;
}

intptr_t EditFilterDlg::ButtonPressed(void* target, Object*, uint32_t, int32_t id, void*, TagList*) {
    // Finish may let the dialog be deleted, so nothing may touch the target after it.
    static_cast<EditFilterDlg*>(target)->Finish(id == 1);
    return 0;
}

} // namespace orvel
