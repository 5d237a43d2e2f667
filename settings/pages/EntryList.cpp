/*
 * Edits an ordered list of table entries through a header row and a list view. The working entries
 * are the master copy, and Refill rebuilds the view's rows from them after their order or number
 * changes. Controls report to static hooks, which get the list back from the target pointer and
 * pass the event to a member function. Row buttons carry a row index, colour results carry a
 * serial, and filter editors hold the address of an entry's value, so each has its own rule for
 * staying valid.
 */
#include "settings/pages/EntryList.h"

#include "orvel/Button.h"
#include "orvel/ColorPickerDlg.h"
#include "orvel/Gap.h"
#include "orvel/GroupView.h"
#include "orvel/Label.h"
#include "orvel/ListView.h"
#include "orvel/Menus/ContextMenu.h"
#include "orvel/Menus/MenuButton.h"
#include "orvel/Skin.h"
#include "orvel/StringEdit.h"
#include "orvel/Tool.h"
#include "script/core/TableEntry.h"
#include "orvel/EditFilterDlg.h"
#include "settings/pages/PrefsPage.h"

#include <algorithm>
#include <utility>

namespace orvel {

namespace {

// The values serve as hook ids and as indexes into layout.pictures, so their order must stay that
// of the pictures.
enum HeaderOp : int32_t { kMoveUp, kMoveDown, kAdd, kDelete };

// One counter serves all lists, so reloading a list gives its entries new serials and a late
// colour result for an old entry finds no row.
uint32_t s_NextSerial = 1;

// Falls back to one static nil when the entry is no table or the column names no field, so callers
// can test the kind of the result directly.
const ScriptVal& Field(const ScriptVal& entry, const char* field) {
    static const ScriptVal nil;
    return entry.IsTable() && field ? entry.FindKeyConst(field) : nil;
}

} // namespace

EntryList::EntryList(PrefsPage* owner, EntryListLayout listLayout)
    : page(owner), layout(std::move(listLayout)) {
    // Header: caption, flexible gap, four picture buttons.
    header = layout.fixedHeader ? NewHGroup(ViewTag::FixedHeight, 24, 0)
                                : NewHGroup(ViewTag::MinHeight, 18, ViewTag::Weight, 0.0, 0);
    header->AddChild(NewLabel(ViewTag::Title, layout.caption, 0));
    header->AddChild(NewGap(0));
    for (int32_t op = 0; op < 4; ++op) {
        Hook hook{this, &EntryList::HeaderPressed, op, nullptr};
        PlxPicture* picture = nullptr;
        // Resolve comes before the picture is read. An empty slot in the layout gives a button
        // with a null picture.
        if (SkinPicture* item = layout.pictures[op]) {
            item->Resolve();
            picture = item->picture;
        }
        header->AddChild(layout.fixedHeader ? NewButton(ButtonTag::ColdPicture, picture, ViewTag::FixedWidth,
                                                        24, ButtonTag::Hook, &hook, 0)
                                            : NewButton(ButtonTag::ColdPicture, picture, ViewTag::MinWidth,
                                                        24, ViewTag::MinHeight, 24, ViewTag::Weight, 0.0,
                                                        ButtonTag::Hook, &hook, 0));
    }

    // The list view: one column per entry column, its edit hook carrying the column's index.
    TagList listTags;
    for (size_t c = 0; c < layout.columns.size(); ++c) {
        const EntryColumn& column = layout.columns[c];
        Hook changed{this, &EntryList::ColumnChanged, int32_t(c), nullptr};
        // Only text columns are edited in place; menu, colour and edit columns all hold a widget.
        const int32_t kind = column.kind == EntryColumn::Text ? ListKindEditText : ListKindView;
        ListColumn* view = NewListColumn(ViewTag::Title, column.title, ListTag::Kind, kind, ViewTag::Weight,
                                         column.weight, ListTag::ChangeHook, &changed, 0);
        if (column.minWidth > 0) view->SetTags(ViewTag::MinWidth, column.minWidth, 0);
        if (column.fixedWidth > 0) view->SetTags(ViewTag::FixedWidth, column.fixedWidth, 0);
        listTags.AddPtr(ViewTag::Child, view);
    }
    Hook selection{this, &EntryList::SelectionNotice, 0, nullptr};
    listTags.AddPtr(ListTag::SelectionHook, &selection);
    list = CreateFromList<ListView>(&listTags);
    list->SetTags(ViewTag::Title, layout.listTitle, ViewTag::Weight, layout.listWeight, 0);
}

EntryList::~EntryList() {
    Retire();
}

// Empties the list as well, so when the page has called this already, the call from the destructor
// finds nothing to do.
void EntryList::Retire() {
    for (OpenFilter& open : openFilters)
        open.dialog->ForgetEntry();
    openFilters.clear();
}

// ---- Working list

void EntryList::Append(const ScriptVal& value) {
    entries.push_back(std::make_unique<Entry>(Entry{value, s_NextSerial++}));
}

void EntryList::Load(const ScriptVal& table, bool tablesOnly) {
    // Ends edits while the old entries still exist; later, the text would be stored into a new
    // entry that happens to have the same row number.
    EndEdits();
    // Open editors point at the values that clear() frees, so they are told first.
    for (const std::unique_ptr<Entry>& entry : entries)
        ForgetFiltersOf(&entry->value);
    entries.clear();
    TableEntry* cursor = nullptr;
    if (table.IsTable())
        while (table.NextKey(cursor))
            if (!tablesOnly || cursor->GetValue().IsTable()) Append(cursor->GetValue());
    Refill();
}

ScriptVal EntryList::BuildTable() const {
    ScriptVal table(SVT_Table);
    for (size_t i = 0; i < entries.size(); ++i)
        table.FindKey(double(i + 1)) = entries[i]->value;
    return table;
}

int32_t EntryList::Selected() const {
    return list->currentRow;
}

void EntryList::Select(int32_t row) {
    list->SetTags(ListTag::CurrentRow, row, 0);
}

// Returns -1 when the entry has been deleted or replaced by a load since its serial was handed
// out.
int32_t EntryList::RowOfSerial(uint32_t serial) const {
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i]->serial == serial) return int32_t(i);
    return -1;
}

void EntryList::EntryColour(const ScriptVal& entry, float out[4]) {
    const ScriptVal& colour = Field(entry, "Color");
    for (int k = 0; k < 4; ++k) {
        // If colour is no table, the reference merely binds to colour itself and the next line
        // gives 1. A table {0.5, "x", 0, 1} gives 0.5, 1, 0, 1.
        const ScriptVal& component = colour.IsTable() ? colour.FindKeyConst(double(k + 1)) : colour;
        out[k] = colour.IsTable() && component.IsNumber() ? float(component.ToNumber()) : 1.0f;
    }
}

void EntryList::EndEdits() {
    // A running in-place edit belongs to the rows about to change: it is stored first.
    for (ListColumn* column : list->columns)
        column->EndEdit(true);
}

// Matches by address, so it must run before the entry is freed. The search continues after a match
// because several editors can be open on one entry.
void EntryList::ForgetFiltersOf(const ScriptVal* entry) {
    for (auto it = openFilters.begin(); it != openFilters.end();)
        if (it->entry == entry) {
            it->dialog->ForgetEntry();
            it = openFilters.erase(it);
        } else {
            ++it;
        }
}

// ---- Rows

void EntryList::AddRowOf(int32_t row) {
    const ScriptVal& entry = EntryAt(row);
    float colour[4];
    EntryColour(entry, colour);
    FontKey* font = nullptr;
    if (layout.smallFont) {
        layout.smallFont->Resolve();
        font = layout.smallFont->font;
    }
    TagList tags;
    // Each column adds exactly one cell, which lets CellEdited use the same column number for the
    // list view and for layout.columns.
    for (size_t c = 0; c < layout.columns.size(); ++c) {
        const EntryColumn& column = layout.columns[c];
        switch (column.kind) {
        case EntryColumn::Text: {
            const char* text = Field(entry, column.field).ToString(nullptr);
            // A string value only: other kinds show an empty cell.
            tags.Append(ListTag::TextCell, Field(entry, column.field).IsString() && text ? text : "");
            if (column.colored) tags.AddPtr(ListTag::CellColdColor, colour);
            break;
        }
        case EntryColumn::Menu: {
            TagList items;
            for (const char* item : column.items)
                items.Append(MenuButtonTag::ItemTitle, item);
            MenuButton* menu = CreateFromList<MenuButton>(&items);
            // The shown item is worked out from the entry at each rebuild; nothing is carried over
            // from the previous widget.
            menu->SetTags(MenuButtonTag::Selection, MenuIndex(entry, int32_t(c)), 0);
            tags.AddPtr(ListTag::ViewCell, menu);
            // The menu gets no hook of its own here. The list is told which tag takes one, and a
            // choice arrives through the column's change hook at CellEdited.
            tags.SetInt(ListTag::CellHookTag, int32_t(MenuButtonTag::Hook), true);
            break;
        }
        case EntryColumn::Color:
        case EntryColumn::Edit: {
            const bool pick = column.kind == EntryColumn::Color;
            // The row is fixed when the button is made. It stays right because moving, adding,
            // deleting and loading all end in Refill, which makes new buttons.
            Hook pressed{this, pick ? &EntryList::PickPressed : &EntryList::EditPressed, row, nullptr};
            Button* button = NewButton(ViewTag::Title, pick ? "Pick..." : "Edit...", ViewTag::Margins, 1,
                                       ButtonTag::Hook, &pressed, 0);
            if (pick) button->SetTags(ViewTag::TitleColors, colour, 0);
            if (font) button->SetTags(ViewTag::Font, font, 0);
            tags.AddPtr(ListTag::ViewCell, button);
            break;
        }
        }
    }
    list->AddRowList(&tags);
}

// Restores no selection: MoveUp, MoveDown, Add and Delete call Select afterwards, while Load and
// ColourChosen do not.
void EntryList::Refill() {
    // Must precede the removal of rows, because CellEdited reads the committed text from the
    // list's cell.
    EndEdits();
    // Removing and adding rows sends selection notices that mean nothing to the page.
    refilling = true;
    while (list->rowCount > 0)
        list->RemoveRow(0);
    for (int32_t row = 0; row < Count(); ++row)
        AddRowOf(row);
    refilling = false;
}

// ---- Header buttons

void EntryList::MoveUp() {
    const int32_t s = Selected();
    // Row 0 has nowhere to go and -1 means no selection; both leave the list untouched.
    if (s <= 0 || s >= Count()) return;
    // Only the owning pointers trade places. The values keep their addresses, so an open filter
    // editor goes on with the same entry.
    std::swap(entries[size_t(s - 1)], entries[size_t(s)]);
    Refill();
    Select(s - 1);
}

void EntryList::MoveDown() {
    const int32_t s = Selected();
    // With three entries only rows 0 and 1 may move down, which keeps s + 1 a valid index.
    if (s < 0 || s >= Count() - 1) return;
    std::swap(entries[size_t(s)], entries[size_t(s + 1)]);
    Refill();
    Select(s + 1);
}

ScriptVal EntryList::NewEntry() const {
    ScriptVal entry(SVT_Table);
    entry.FindKey("Name") = "<name>";
    return entry;
}

void EntryList::Add() {
    ScriptVal entry = NewEntry();
    // Set here and not in NewEntry, so entries from a page's own override get the flag too.
    entry.SetFlags(SVF_OneLine);
    Append(entry);
    Refill();
    Select(Count() - 1);
    // The row to edit exists only after Refill. Editing starts in the first column.
    list->EditCell(Count() - 1, 0);
}

void EntryList::Delete() {
    const int32_t s = Selected();
    const int32_t n = Count();
    if (s < 0 || s >= n) return;
    // Stores a running edit while rows and entries still correspond. After the erase, text typed
    // in row 1 would go to the entry that used to be row 2.
    EndEdits();
    // The erase frees the value, so its editors have to let go of it first.
    ForgetFiltersOf(&entries[size_t(s)]->value);
    entries.erase(entries.begin() + s);
    Refill();
    // n was taken before the erase, so n - 2 is the new last row. Of three entries, deleting row 2
    // selects row 1, and deleting row 0 selects the new row 0. Deleting the only entry gives
    // min(0, -1) = -1, no selection.
    Select(std::min(s, n - 2));
}

// ---- Cells

void EntryList::TextStored(ScriptVal& entry, int32_t, int32_t column, ListCell* cell) {
    const char* field = layout.columns[size_t(column)].field;
    if (field) entry.FindKey(field) = cell->text.Text();
}

void EntryList::CellEdited(int32_t row, int32_t column) {
    // The row is -1 when the notice carried none, and such a notice ends here.
    if (row < 0 || row >= Count() || column < 0 || column >= int32_t(layout.columns.size())) return;
    ListCell* cell = list->GetCell(row, column);
    if (!cell) return;
    ScriptVal& entry = EntryAt(row);
    // A value that is no table is written back as it came: its cells change nothing.
    if (!entry.IsTable()) return;
    // Colour and edit columns match neither branch; their buttons report through PickPressed and
    // EditPressed.
    if (layout.columns[size_t(column)].kind == EntryColumn::Menu) {
        auto* menu = dynamic_cast<MenuButton*>(cell->widget);
        if (menu) MenuChosen(entry, column, menu->selection);
    } else if (layout.columns[size_t(column)].kind == EntryColumn::Text) {
        TextStored(entry, row, column, cell);
    }
}

// ---- Dialogs of a row

void EntryList::PickColour(int32_t row) {
    if (row < 0 || row >= Count() || !page->window) return;
    float colour[4];
    EntryColour(EntryAt(row), colour);
    // The serial is packed into the hook's data pointer, and PickerResult unpacks it to find the
    // entry's current row.
    Hook result{this, &EntryList::PickerResult, 0,
                reinterpret_cast<void*>(uintptr_t(entries[size_t(row)]->serial))};
    Object* owner = page;
    ColorPickerDlg* dialog = NewColorPickerDlg(DialogTag::ResultHook, &result, PickerTag::Value,
                                               static_cast<void*>(colour), PickerTag::Owner, owner, 0);
    page->window->AddView(dialog, true, -1, -1, -1, -1);
}

void EntryList::ColourChosen(int32_t row, const float* colour) {
    if (row < 0 || row >= Count() || !colour) return;
    ScriptVal& entry = EntryAt(row);
    if (!entry.IsTable()) return;
    ScriptVal chosen(SVT_Table);
    chosen.SetFlags(SVF_OneLine);
    // Keys 1 to 4 are the ones EntryColour reads back.
    for (int k = 0; k < 4; ++k)
        chosen.FindKey(double(k + 1)) = double(colour[k]);
    entry.FindKey("Color") = chosen;
    // Coloured text cells and the "Pick..." title take their colour in AddRowOf, so the rows are
    // rebuilt to show the new one.
    Refill();
}

void EntryList::EditFilter(int32_t row) {
    if (row < 0 || row >= Count() || !page->window) return;
    // The editor receives the address of the working value itself, so it works on the entry
    // directly. That is why the pair is recorded below: Delete, Load and Retire must be able to
    // reach the editor before the value goes.
    ScriptVal* entry = &entries[size_t(row)]->value;
    Hook result{this, &EntryList::FilterResult, 0, nullptr};
    Object* owner = page;
    EditFilterDlg* dialog = NewEditFilterDlg(DialogTag::ResultHook, &result, PickerTag::Value,
                                             static_cast<void*>(entry), PickerTag::Owner, owner, 0);
    openFilters.push_back({dialog, entry});
    page->window->AddView(dialog, true, -1, -1, -1, -1);
}

// ---- Hooks

intptr_t EntryList::HeaderPressed(void* target, Object*, uint32_t, int32_t op, void*, TagList*) {
    auto* self = static_cast<EntryList*>(target);
    // The four operations are virtual, so a page's override runs from here.
    switch (op) {
    case kMoveUp:
        self->MoveUp();
        break;
    case kMoveDown:
        self->MoveDown();
        break;
    case kAdd:
        self->Add();
        break;
    case kDelete:
        self->Delete();
        break;
    default:
        break;
    }
    return 0;
}

intptr_t EntryList::ColumnChanged(void* target, Object*, uint32_t, int32_t column, void*, TagList* tags) {
    auto* self = static_cast<EntryList*>(target);
    self->CellEdited(tags ? tags->GetInt(ListTag::ColumnCurrentRow, -1) : -1, column);
    return 0;
}

intptr_t EntryList::SelectionNotice(void* target, Object*, uint32_t, int32_t, void*, TagList* tags) {
    auto* self = static_cast<EntryList*>(target);
    // Notices sent while rows are rebuilt are dropped; the one from a later Select gets through
    // and tells the page the final row.
    if (!self->refilling) self->SelectionChanged(tags ? tags->GetInt(ListTag::CurrentRow, -1) : -1);
    return 0;
}

intptr_t EntryList::PickPressed(void* target, Object*, uint32_t, int32_t row, void*, TagList*) {
    static_cast<EntryList*>(target)->PickColour(row);
    return 0;
}

intptr_t EntryList::EditPressed(void* target, Object*, uint32_t, int32_t row, void*, TagList*) {
    static_cast<EntryList*>(target)->EditFilter(row);
    return 0;
}

intptr_t EntryList::PickerResult(void* target, Object*, uint32_t, int32_t, void* data, TagList* tags) {
    auto* self = static_cast<EntryList*>(target);
    // The picker holds the page, so self is alive; its dialog may have gone meanwhile.
    if (self->page->IsRetired() || !tags) return 0;
    const auto* colour = static_cast<const float*>(tags->GetPtr(PickerTag::Value, nullptr));
    const int32_t row = self->RowOfSerial(uint32_t(reinterpret_cast<uintptr_t>(data)));
    // A negative row means the entry went away while the picker was open, and the colour is then
    // discarded.
    if (colour && row >= 0) self->ColourChosen(row, colour);
    return 0;
}

intptr_t EntryList::FilterResult(void* target, Object* sender, uint32_t, int32_t, void*, TagList*) {
    auto* self = static_cast<EntryList*>(target);
    auto& open = self->openFilters;
    // The sender identifies the dialog. Once its record is removed, Retire and ForgetFiltersOf no
    // longer call into it.
    open.erase(std::remove_if(open.begin(), open.end(),
                              [sender](const OpenFilter& item) { return item.dialog == sender; }),
               open.end());
    return 0;
}

} // namespace orvel
