/*
 * Keeps a table as side-by-side columns that own their cells; a row is the cells at one index
 * across the columns. The list holds the row count, top row and current row and passes them to its
 * columns and scroll bar as tags. Clicks travel the other way: a column finds the row and calls
 * its click hook, and the list updates the selection and current row and then calls its selection
 * hook. Columns must be in the list before rows are added, and they are taken once, with the first
 * child tags. Editing happens in the column, after the list has scrolled the row into view.
 */
#include "orvel/ListView.h"

#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "orvel/Button.h"
#include "orvel/ScrollBar.h"
#include "orvel/Skin.h"
#include "orvel/StringEdit.h"
#include "orvel/Tool.h"

#include <algorithm>
#include <cstring>

namespace orvel {

namespace {

SkinColor s_CellText("Tool.Micon.Assign.TitleColor", 1, 1, 1, 1);

// The height of " " in the font; 0 without a context to measure with.
int32_t BlankHeight(const FontKey* font) {
    DrawContext* dc = CurrentContext();
    if (!dc) return 0;
    dc->SetFont(font);
    int h = 0;
    dc->TextRectangle(" ", 1, 0, 0, nullptr, nullptr, nullptr, &h, 0);
    return h;
}

// Cell colours can come from the caller, so they are clamped: 1.2 gives 255 and -0.1 gives 0.
int ToByte(float c) {
    return int(std::clamp(c, 0.0f, 1.0f) * 255.0f);
}

// A null colour keeps the present one; otherwise the pointer must lead to four floats.
void CopyColor(float out[4], const void* in) {
    if (in) std::memcpy(out, in, 4 * sizeof(float));
}

// These tags open a new cell in AddRowList; the tags that follow modify that cell until the next
// one of these.
bool IsCellTag(uint32_t tag) {
    return tag == ListTag::TextCell || tag == ListTag::CheckCell || tag == ListTag::ViewCell;
}

int32_t TextWidth(const FontKey* font, const char* text) {
    DrawContext* dc = CurrentContext();
    if (!dc || !text) return 0;
    dc->SetFont(font);
    int w = 0;
    dc->TextRectangle(text, -1, 0, 0, nullptr, nullptr, &w, nullptr, 0);
    return w;
}

} // namespace

// Hot and cold start out equal; DrawSelf still sets the current row apart by brightening its text
// and dimming the rest.
ListCell::ListCell() {
    s_CellText.Resolve();
    coldColor[0] = hotColor[0] = s_CellText.red;
    coldColor[1] = hotColor[1] = s_CellText.green;
    coldColor[2] = hotColor[2] = s_CellText.blue;
    coldColor[3] = hotColor[3] = s_CellText.alpha;
}

// ==== ListColumn ===================================================================================

ListColumn::ListColumn(TagList* creation) : InPlaceEditHost(creation) {
    if (creation) {
        kind = creation->GetInt(ListTag::Kind, kind);
        userPointer = creation->GetPtr(ListTag::UserPointer, nullptr);
    }
    // Hit tests, layout and drawing build on this height, so the font has to be in place before it
    // is measured.
    textHeight = BlankHeight(font);
}

// The cells belong to the column. Their widgets are not deleted here, since InsertCell made them
// children of the column.
ListColumn::~ListColumn() {
    for (ListCell* cell : cells)
        delete cell;
}

ListView* ListColumn::ParentList() const {
    return dynamic_cast<ListView*>(parent);
}

bool ListColumn::SetAttrs(TagList* tags) {
    if (tags) {
        // Hooks are copied by value, so the caller's Hook may be a local, as it is in TakeColumns.
        if (const auto* hook = static_cast<const Hook*>(tags->GetPtr(ListTag::ClickHook, nullptr)))
            clickHook = *hook;
        if (const auto* hook = static_cast<const Hook*>(tags->GetPtr(ListTag::ChangeHook, nullptr)))
            changeHook = *hook;
        if (tags->Has(ListTag::ColumnCurrentRow))
            currentRow = tags->GetInt(ListTag::ColumnCurrentRow, currentRow);
        if (tags->Has(ListTag::FirstVisibleRow)) {
            const int32_t first = tags->GetInt(ListTag::FirstVisibleRow, firstVisible);
            const bool changed = first != firstVisible;
            firstVisible = first;
            // Widgets have positions of their own and must be moved on a scroll, while DrawSelf
            // works out the place of text from firstVisible each time.
            if (changed && open && !cells.empty()) PlaceWidgets();
        }
    }
    return Control::SetAttrs(tags);
}

// The pointer must lead to storage of the tag's own type: an int32_t for the kind, a pointer for
// the user pointer.
bool ListColumn::GetAttr(uint32_t tag, void* out) {
    switch (tag) {
    case ListTag::Kind:
        *static_cast<int32_t*>(out) = kind;
        return true;
    case ListTag::UserPointer:
        *static_cast<void**>(out) = userPointer;
        return true;
    default:
        return Control::GetAttr(tag, out);
    }
}

// Counts the cells that fit completely, not the room: with space for 10 rows and 4 cells the
// answer is 4. The limit at the end matters for a negative first row: with firstVisible -2 and 3
// cells the loop could count to 5.
int32_t ListColumn::VisibleRows() const {
    int32_t count = 0;
    for (int32_t k = 0; firstVisible + k < CellCount(); ++k) {
        if (RowTop(k) + textHeight >= y + height) break;
        ++count;
    }
    return std::min(count, CellCount());
}

// Answers -1 for a column without a title, for a point outside its width or in the title strip,
// and where no cell is met. Rows run downwards, so the search ends at the first one that starts
// below the point.
int32_t ListColumn::RowAt(int32_t px, int32_t py) const {
    if (!title || px < x || px >= x + width) return -1;
    if (py < y + textHeight + 6) return -1;
    for (int32_t row = std::max(firstVisible, 0); row < CellCount(); ++row) {
        const int32_t top = RowTop(row - firstVisible);
        if (py >= top - 1 && py <= top + textHeight) return row;
        if (top - 1 > py) break;
    }
    return -1;
}

// ---- Cells -----------------------------------------------------------------------------------------

int32_t ListColumn::InsertCell(int32_t position, ListCell* cell) {
    // A position outside the list appends, so the answer can differ from the position asked for.
    if (position < 0 || position > CellCount()) position = CellCount();
    if (cell->widget) {
        View* widget = cell->widget;
        AddChild(widget);
        SizeHints hints;
        widget->GetSizeHints(hints);
        // PlaceWidgets keeps this height, and for check boxes this width too, so the size is set
        // before the layout below.
        widget->SetSize(hints.preferredWidth, textHeight + 2);
        widget->Open();
    }
    cells.insert(cells.begin() + position, cell);
    // The cells after the new one have moved down a row; setting the same bounds again puts their
    // widgets in place.
    if (kind >= ListKindButton && open && width > 0 && height > 0) SetBounds(x, y, width, height);
    return position;
}

int32_t ListColumn::InsertTextCell(int32_t position, const char* text) {
    // An answer of -1 means that this kind of column does not take the cell. AddRowList relies on
    // it to offer the tag to the next column.
    if (kind != ListKindText && kind != ListKindEditText && kind != ListKindButton) return -1;
    auto* cell = new ListCell();
    if (kind == ListKindButton) {
        // The hook carries the cell and not its row, because the row changes when cells are
        // inserted or removed above it.
        Hook hook{this, &ListColumn::CellWidgetHook, 0, cell};
        cell->widget = NewButton(ButtonTag::Hook, &hook, ViewTag::Title, text ? text : "", 0);
    } else {
        cell->text.Set(text ? text : "");
    }
    return InsertCell(position, cell);
}

int32_t ListColumn::InsertCheckCell(int32_t position, bool checked) {
    if (kind != ListKindCheck) return -1;
    auto* cell = new ListCell();
    Hook hook{this, &ListColumn::CellWidgetHook, 0, cell};
    CheckBox* box = NewCheckBox(ButtonTag::Hook, &hook, 0);
    box->SetChecked(checked);
    cell->widget = box;
    return InsertCell(position, cell);
}

// A null view still gives a cell, which takes up its row; DrawSelf leaves out its background.
int32_t ListColumn::InsertViewCell(int32_t position, View* view) {
    if (kind != ListKindView) return -1;
    auto* cell = new ListCell();
    // A view that has a parent already cannot become the cell's widget.
    if (view && !view->parent) cell->widget = view;
    return InsertCell(position, cell);
}

void ListColumn::RemoveCell(int32_t row) {
    ListCell* cell = Cell(row);
    if (!cell) return;
    // An edit of this row is dropped, while one further down moves with its cell: with row 5 in
    // the editor, removing row 2 makes editRow 4, so a later commit still reaches the same cell.
    if (editor && editRow == row) EndEdit(false);
    if (editor && editRow > row) --editRow;
    cells.erase(cells.begin() + row);
    if (cell->widget) RemoveChild(cell->widget);
    delete cell;
    if (kind >= ListKindButton && open && width > 0 && height > 0) SetBounds(x, y, width, height);
}

// ---- Editing ---------------------------------------------------------------------------------------

int32_t ListColumn::EditCell(int32_t row) {
    // Answers 1 when an editor was opened and 0 when not, which lets EditNextColumn pass over
    // columns of other kinds.
    if (kind != ListKindEditText) return 0;
    ListCell* cell = Cell(row);
    if (!cell) return 0;
    if (editor) EndEdit(true);
    DropEndedEditor();
    Hook hook{this, &ListColumn::EditorFocusLostHook, 0, nullptr};
    StringEdit* edit = NewStringEdit(ViewTag::Fill, 1, StringEditTag::FocusLostHook, &hook, 0);
    AddChild(edit);
    // The place depends on firstVisible, so the row has to be scrolled into view first, as
    // EditCellInColumn does.
    const int32_t k = row - firstVisible;
    edit->MoveTo(x, y + 2 + (k + 1) * (textHeight + 2));
    edit->SetSize(width, textHeight + 8);
    editor = edit;
    editRow = row;
    edit->InsertText(cell->text.Text());
    edit->SetSelection({-1, -1}, {-1, -1});
    edit->Open();
    if (window) window->SetFocus(edit);
    return 1;
}

void ListColumn::EndEdit(bool commit) {
    if (!editor) return;
    // Detached first: the editor's focus-lost hook then finds nothing to do.
    StringEdit* edit = editor;
    editor = nullptr;
    const int32_t row = editRow;
    editRow = -1;
    // An editor that loses the focus while it closes is still inside its own Close.
    const bool closing = !edit->IsOpen();
    // The text is read and the change hook runs after this, so the editor is held meanwhile.
    edit->IncRef();
    if (commit) {
        // Stored before the hook runs, so that the hook finds the new text in the cell. The hook
        // is called for unchanged text as well.
        if (ListCell* cell = Cell(row)) cell->text.Set(edit->GetText().c_str());
        CallHookTags(this, ListTag::ChangeHook, &changeHook, ListTag::ColumnCurrentRow, row, 0);
    }
    RetireEditor(edit, closing);
}

intptr_t ListColumn::EditorFocusLostHook(void* target, Object*, uint32_t, int32_t, void*, TagList*) {
    static_cast<ListColumn*>(target)->EndEdit(true);
    return 0;
}

intptr_t ListColumn::CellWidgetHook(void* target, Object*, uint32_t message, int32_t, void* data, TagList*) {
    auto* column = static_cast<ListColumn*>(target);
    // Looking the cell up by its address gives its present row; for a cell that has left the
    // column the call does nothing.
    auto at = std::find(column->cells.begin(), column->cells.end(), static_cast<ListCell*>(data));
    if (at == column->cells.end()) return 0;
    const int32_t row = int32_t(at - column->cells.begin());
    // Held: the list's hooks may change the tree.
    column->IncRef();
    // The row becomes current first, so the list is already on it when the change hook runs. That
    // hook gets the widget's message as CellHookTag.
    if (ListView* list = column->ParentList()) list->SetTags(ListTag::CurrentRow, row, 0);
    CallHookTags(column, ListTag::ChangeHook, &column->changeHook, ListTag::ColumnCurrentRow, row,
                 ListTag::CellHookTag, int32_t(message), 0);
    column->DecRef();
    return 0;
}

// ---- Layout and drawing ----------------------------------------------------------------------------

void ListColumn::SetBounds(int32_t newX, int32_t newY, int32_t w, int32_t h) {
    View::SetBounds(newX, newY, w, h);
    PlaceWidgets();
}

void ListColumn::PlaceWidgets() {
    // Kinds are compared by order, so ListKindButton must come before the other kinds whose
    // widgets are placed here.
    if (kind < ListKindButton) return;
    for (int32_t row = 0; row < CellCount(); ++row) {
        View* widget = cells[size_t(row)]->widget;
        if (!widget) continue;
        const int32_t top = RowTop(row - firstVisible);
        widget->SetBounds(x + 1, top - 1, kind == ListKindCheck ? widget->width : width - 2, widget->height);
        // The limit is the one in VisibleRows: a widget that does not fit completely is hidden,
        // unlike text, which is clipped.
        widget->SetShown(row >= firstVisible && top + textHeight < y + height);
    }
}

void ListColumn::DrawSelf() {
    View::DrawSelf();
    DrawContext* dc = CurrentContext();
    if (!dc || !CurrentEngine) return;
    const bool isHot = IsHot();
    const float* line = isHot ? titleHotColor : titleColdColor;
    dc->SetColor(line[0], line[1], line[2], line[3]);
    dc->SetTextColor(line[0], line[1], line[2], line[3]);
    dc->SetFont(font);

    const int32_t h = textHeight;
    ListView* list = ParentList();
    const int32_t index = list ? list->ColumnIndex(this) : 0;
    const int32_t count = list ? int32_t(list->columns.size()) : 0;
    // Neighbouring columns share a border: the first draws the left edge, and every column draws
    // its right one. A column on its own counts as both first and last.
    const bool first = !list || index == 0 || count < 2;
    const bool last = !list || count < 2 || index == count - 1;
    const float left = float(first ? x + 1 : x), right = float(last ? x + width - 1 : x + width);
    dc->Line(left, float(y), right, float(y));
    dc->Line(left, float(y + h + 6), right, float(y + h + 6));
    dc->Line(left, float(y + height - 1), right, float(y + height - 1));
    if (first) dc->Line(float(x), float(y), float(x), float(y + height));
    dc->Line(float(x + width - 1), float(y), float(x + width - 1), float(y + h + 7));
    // Between two columns the line below the title is faint; the full colour is set back
    // afterwards for what follows.
    if (!last) dc->SetColor(line[0], line[1], line[2], 0.1f);
    dc->Line(float(x + width - 1), float(y + h + 7), float(x + width - 1), float(y + height));
    dc->SetColor(line[0], line[1], line[2], line[3]);

    if (title) dc->TextDrawAligned(title, -1, float(x + 4), float(y + (h + 6) / 2), 2);

    // The last row may reach past the bottom, so rows are clipped to the space below the title.
    // The PopClip at the end pairs with this call and needs the same window test.
    if (window) window->PushClip(x + 1, y + h + 9, x + width - 1, y + height - 1);
    int32_t mx = 0, my = 0;
    if (window) window->GetMousePos(mx, my);
    const int32_t firstRow = std::max(firstVisible, 0);
    int32_t lastRow = firstRow;
    // Backgrounds are finished before the second loop draws text, so a background cannot cover the
    // text of a neighbouring row. lastRow also counts the rows left out by continue and ends one
    // past the last row in sight.
    for (int32_t row = firstRow; row < CellCount(); ++row, ++lastRow) {
        const int32_t top = RowTop(row - firstVisible);
        if (top > y + height) break;
        const ListCell* cell = cells[size_t(row)];
        if (cell->disabled || (kind == ListKindView && !cell->widget)) continue;
        float c[4];
        std::memcpy(c, cell->selected ? cell->selectColor : backColdColor, sizeof c);
        const int32_t x0 = x + 1, y0 = top - 1, x1 = x + width - 2, y1 = top + h + 1;
        // Mixes an eighth of the hot title colour into the cell under the pointer, alpha included:
        // 0.2 with a title value of 1.0 gives 0.3.
        if (isHot && mx >= x0 && mx < x1 && my >= y0 && my < y1)
            for (int i = 0; i < 4; ++i)
                c[i] = 0.875f * c[i] + 0.125f * titleHotColor[i];
        CurrentEngine->SetFillColor(ToByte(c[0]), ToByte(c[1]), ToByte(c[2]), ToByte(c[3]));
        CurrentEngine->FillRect(float(x0), float(y0), float(x1), float(y1));
    }
    for (int32_t row = firstRow; row < lastRow; ++row) {
        const ListCell* cell = cells[size_t(row)];
        if (cell->widget || cell->disabled || cell->text.IsEmpty()) continue;
        const int32_t top = RowTop(row - firstVisible);
        float c[4];
        // The current row's text is raised by an eighth and capped, so 0.8 gives 0.9 and 0.95
        // gives 1.0. Other rows drop to three quarters, 0.8 to 0.6. Alpha stays as it is.
        if (row == currentRow) {
            std::memcpy(c, cell->hotColor, sizeof c);
            for (int i = 0; i < 3; ++i)
                c[i] = std::min(1.0f, c[i] * 1.125f);
        } else {
            std::memcpy(c, cell->coldColor, sizeof c);
            for (int i = 0; i < 3; ++i)
                c[i] *= 0.75f;
        }
        dc->SetTextColor(c[0], c[1], c[2], c[3]);
        dc->TextDrawAligned(cell->text.Text(), -1, float(x + 4), float(top + h / 2), 2);
    }
    if (window) window->PopClip();
}

// Widgets and the editor are children and are drawn after DrawSelf has removed its clip, so the
// same clip is set again to keep them off the title.
void ListColumn::DrawChildren() {
    if (window) window->PushClip(x + 1, y + textHeight + 9, x + width - 1, y + height - 1);
    View::DrawChildren();
    if (window) window->PopClip();
}

const char* ListColumn::GetHelpText(StrBuf* out) {
    if (!window || editor) return nullptr;
    int32_t mx = 0, my = 0;
    window->GetMousePos(mx, my);
    const ListCell* cell = Cell(RowAt(mx, my));
    if (!cell || cell->widget || cell->text.IsEmpty()) return nullptr;
    // Help is offered for text that is cut off. Text starts 4 pixels in and 4 stay free on the
    // right, so in a column 100 wide, 95 pixels of text get help and 92 do not.
    if (TextWidth(font, cell->text.Text()) <= width - 8) return nullptr;
    if (out) out->Set(cell->text.Text());
    return cell->text.Text();
}

// ---- Input -----------------------------------------------------------------------------------------

bool ListColumn::LeftButtonDown(uint32_t modifiers) {
    EndEdit(true);
    View::LeftButtonDown(modifiers);
    int32_t mx = 0, my = 0;
    if (window) window->GetMousePos(mx, my);
    const int32_t row = RowAt(mx, my);
    // The click hook makes the clicked row current, so the row from before the click is kept for
    // the comparison. A first click on row 3 thus makes it current, and the next one opens its
    // editor.
    const int32_t before = currentRow;
    IncRef();
    CallHookTags(this, ListTag::ClickHook, &clickHook, ListTag::ColumnCurrentRow, row, 0);
    if (row >= 0 && row == before && Cell(row) && !Cell(row)->disabled)
        if (ListView* list = ParentList()) list->EditCellInColumn(row, this);
    DecRef();
    return true;
}

bool ListColumn::RightButtonDown(uint32_t modifiers) {
    int32_t mx = 0, my = 0;
    if (window) window->GetMousePos(mx, my);
    const int32_t row = RowAt(mx, my);
    IncRef();
    // The list hears of the click before View handles the button, so the selection is up to date
    // by then.
    CallHookTags(this, ListTag::ClickHook, &clickHook, ListTag::ColumnCurrentRow, row, ListTag::RightButton,
                 1, 0);
    bool taken = false;
    if (rightClickHook.func) taken = View::RightButtonDown(modifiers);
    DecRef();
    return taken;
}

bool ListColumn::KeyDown(uint32_t key, uint32_t) {
    if (!editor || (key != 9 && key != 27)) return false;
    // Read before EndEdit, which resets editRow to -1. Key 9 keeps the text and goes on to the
    // next column; key 27 drops it.
    const int32_t row = editRow;
    IncRef();
    EndEdit(key == 9);
    if (key == 9)
        if (ListView* list = ParentList()) list->EditNextColumn(row, this);
    DecRef();
    return true;
}

// Left unhandled here, because the list scrolls its columns together; one that scrolled alone
// would put its rows out of step.
bool ListColumn::MouseWheel(int32_t, uint32_t) {
    return false;
}

// ==== ListView =====================================================================================

ListView::ListView(TagList* creation) : GroupView(creation) {
    orientation = 0;
    if (creation)
        if (const auto* hook = static_cast<const Hook*>(creation->GetPtr(ListTag::SelectionHook, nullptr)))
            selectionHook = *hook;
}

bool ListView::SetAttrs(TagList* tags) {
    if (!tags) return GroupView::SetAttrs(tags);
    if (scrollBar && tags->Has(ViewTag::Child)) {
        // The columns are taken once: later child tags are dropped, or the scroll bar would be
        // taken for a column and a second one added.
        std::vector<uint64_t> kept;
        for (uint64_t* item = tags->FirstItem(); item; item = tags->NextItem(item)) {
            const uint32_t tag = uint32_t(item[0]);
            // Compared without the repeat bit, so the child tag is dropped with or without it.
            if ((tag & ~TagRepeat) == (ViewTag::Child & ~TagRepeat)) continue;
            kept.insert(kept.end(), item, item + 1 + TagList::WordsOf(tag));
        }
        kept.push_back(TagEnd);
        TagList filtered(kept.data(), false);
        return SetAttrs(&filtered);
    }
    const bool takeColumns = !scrollBar && tags->Has(ViewTag::Child);
    // The base class comes first, since TakeColumns walks the finished child list. CurrentRow is
    // handled last so that it reaches the new columns too.
    GroupView::SetAttrs(tags);
    if (takeColumns) TakeColumns();
    if (tags->Has(ListTag::MultiSelect)) multiSelect = tags->GetBool(ListTag::MultiSelect, multiSelect);
    if (tags->Has(ListTag::CurrentRow)) SetCurrentRow(tags->GetInt(ListTag::CurrentRow, currentRow));
    return true;
}

void ListView::TakeColumns() {
    columns.clear();
    Hook click{this, &ListView::RowClickHook, 0, nullptr};
    // Children of other types stay in the group without becoming columns. The list puts its own
    // click hook into each column, which is how RowClickHook hears of clicks.
    for (View* child : children)
        if (auto* column = dynamic_cast<ListColumn*>(child)) {
            columns.push_back(column);
            column->SetTags(ListTag::ClickHook, &click, 0);
        }
    Hook barHook{this, &ListView::ScrollBarHook, 0, nullptr};
    scrollBar = NewScrollBar(ViewTag::Weight, 0.0, ViewTag::MinWidth, 12, ScrollBarTag::Orientation, 1,
                             ScrollBarTag::Range, 1.0, ScrollBarTag::Page, 2.0, ScrollBarTag::Position, 0.0,
                             ScrollBarTag::Hook, &barHook, ScrollBarTag::WholeSteps, 1, 0);
    AddChild(scrollBar);
}

bool ListView::GetAttr(uint32_t tag, void* out) {
    switch (tag) {
    case ListTag::CurrentRow:
        *static_cast<int32_t*>(out) = currentRow;
        return true;
    case ListTag::RowCount:
        *static_cast<int32_t*>(out) = rowCount;
        return true;
    case ListTag::ColumnCount:
        *static_cast<int32_t*>(out) = int32_t(columns.size());
        return true;
    default:
        return GroupView::GetAttr(tag, out);
    }
}

void ListView::SetBounds(int32_t newX, int32_t newY, int32_t w, int32_t h) {
    GroupView::SetBounds(newX, newY, w, h);
    // Measured after the base class has laid out the children, because the count depends on the
    // column's new height.
    RefreshVisibleRows();
}

void ListView::RefreshVisibleRows() {
    // The first column is measured for the whole list, so the columns are expected to share height
    // and font.
    visibleRows = columns.empty() ? 0 : columns[0]->VisibleRows();
    if (scrollBar) scrollBar->SetTags(ScrollBarTag::Page, double(visibleRows), 0);
}

ListColumn* ListView::GetColumn(int32_t index) {
    return index >= 0 && index < int32_t(columns.size()) ? columns[size_t(index)] : nullptr;
}

int32_t ListView::ColumnIndex(const ListColumn* column) const {
    auto at = std::find(columns.begin(), columns.end(), column);
    return at == columns.end() ? -1 : int32_t(at - columns.begin());
}

// ---- Rows ------------------------------------------------------------------------------------------

int32_t ListView::AddRowList(TagList* tags) {
    // The items of the list from the first cell tag on.
    std::vector<uint64_t*> items;
    // Tags before the first cell tag are left out, so a collection that is not empty starts with a
    // cell tag.
    for (uint64_t* item = tags ? tags->FirstItem() : nullptr; item; item = tags->NextItem(item))
        if (!items.empty() || IsCellTag(uint32_t(item[0]))) items.push_back(item);
    const int32_t row = rowCount;
    ++rowCount;
    if (scrollBar) scrollBar->SetTags(ScrollBarTag::Range, double(rowCount), 0);
    size_t next = 0;
    for (ListColumn* column : columns) {
        int32_t at = -1;
        while (at < 0 && next < items.size()) {
            // This item is a cell tag: the collection starts with one, and the modifier loop below
            // stops at the next. That leaves ViewCell for the last branch.
            const uint64_t* item = items[next];
            const uint32_t tag = uint32_t(item[0]);
            if (tag == ListTag::TextCell)
                at = column->InsertTextCell(row, static_cast<const char*>(TagList::ItemValue(item)));
            else if (tag == ListTag::CheckCell)
                at = column->InsertCheckCell(row, TagList::ItemBool(item));
            else
                at = column->InsertViewCell(row, static_cast<View*>(TagList::ItemValue(item)));
            if (at < 0) {
                // Refused: the same cell tag is offered to the next column.
                break;
            }
            ++next;
            ListCell* cell = column->Cell(at);
            for (; next < items.size() && !IsCellTag(uint32_t(items[next][0])); ++next) {
                const uint64_t* mod = items[next];
                switch (uint32_t(mod[0])) {
                case ListTag::CellHookTag: {
                    // Only a pointer tag can carry the hook: another kind would take the hook's
                    // address for a number.
                    const uint32_t hookTag = uint32_t(TagList::ItemInt(mod));
                    if (cell->widget && TagKindOf(hookTag) == KindPointer) {
                        // The caller picks the widget's tag, but the hook is the column's own and
                        // carries the cell, so CellWidgetHook can find the row.
                        Hook hook{column, &ListColumn::CellWidgetHook, 0, cell};
                        cell->widget->SetTags(hookTag, &hook, 0);
                    }
                    break;
                }
                case ListTag::CellDisabled:
                    cell->disabled = TagList::ItemBool(mod);
                    if (cell->widget) cell->widget->SetTags(ViewTag::Disabled, cell->disabled ? 1 : 0, 0);
                    break;
                case ListTag::CellColdColor:
                    CopyColor(cell->coldColor, TagList::ItemValue(mod));
                    break;
                case ListTag::CellHotColor:
                    CopyColor(cell->hotColor, TagList::ItemValue(mod));
                    break;
                case ListTag::CellSelectColor:
                    CopyColor(cell->selectColor, TagList::ItemValue(mod));
                    break;
                default:
                    break;
                }
            }
        }
        // Once the tags are used up, a remaining text, edit or button column gets a blank cell and
        // a check column an unticked one. With one text tag and three text columns, the second and
        // third get blanks.
        if (at < 0 && next >= items.size()) {
            if (column->kind == ListKindCheck)
                column->InsertCheckCell(row, false);
            else
                column->InsertTextCell(row, "");
        }
    }
    // Done after the cells are in, because VisibleRows counts them.
    RefreshVisibleRows();
    return row;
}

void ListView::SetCellAttrsList(int32_t row, int32_t column, TagList* tags, uint32_t trailingTag) {
    ListCell* cell = GetCell(row, column);
    if (!cell) return;
    auto disable = [&](bool on) {
        cell->disabled = on;
        if (cell->widget) cell->widget->SetTags(ViewTag::Disabled, on ? 1 : 0, 0);
    };
    for (uint64_t* item = tags ? tags->FirstItem() : nullptr; item; item = tags->NextItem(item)) {
        switch (uint32_t(item[0])) {
        case ListTag::CellColdColor:
            CopyColor(cell->coldColor, TagList::ItemValue(item));
            break;
        case ListTag::CellHotColor:
            CopyColor(cell->hotColor, TagList::ItemValue(item));
            break;
        case ListTag::CellDisabled:
            disable(TagList::ItemBool(item));
            break;
        default:
            break;
        }
    }
    // The trailing tag comes without a value; CellDisabled there means true and wins over the same
    // tag in the list.
    if (trailingTag == ListTag::CellDisabled) disable(true);
}

ListCell* ListView::GetCell(int32_t row, int32_t column) {
    ListColumn* c = GetColumn(column);
    return c ? c->Cell(row) : nullptr;
}

int32_t ListView::RemoveRow(int32_t row) {
    if (row < 0 || row >= rowCount) return 0;
    for (ListColumn* column : columns)
        column->RemoveCell(row);
    --rowCount;
    if (scrollBar) scrollBar->SetTags(ScrollBarTag::Range, double(rowCount), 0);
    RefreshVisibleRows();
    if (topRow + visibleRows > rowCount) SetTopRow(std::max(0, rowCount - visibleRows));
    // Of 5 rows with row 4 current, removing one makes row 3 current; removing the last remaining
    // row gives -1. Going through SetTags also informs the selection hook.
    if (currentRow > rowCount - 1) SetTags(ListTag::CurrentRow, rowCount - 1, 0);
    return 1;
}

// The first column speaks for the row, since SetRowSelected marks the cells of all columns alike.
bool ListView::IsRowSelected(int32_t row) {
    ListCell* cell = GetCell(row, 0);
    return cell && cell->selected;
}

void ListView::SetRowSelected(int32_t row, bool on) {
    for (ListColumn* column : columns)
        if (ListCell* cell = column->Cell(row)) cell->selected = on ? 1 : 0;
}

// The row is not checked here; callers limit it first.
void ListView::SetTopRow(int32_t row) {
    topRow = row;
    for (ListColumn* column : columns)
        column->SetTags(ListTag::FirstVisibleRow, row, 0);
    if (scrollBar) scrollBar->SetTags(ScrollBarTag::Position, double(row), 0);
}

// Moves the top row as little as needed. With 30 rows, 10 visible and row 5 on top, row 2 makes
// the top 2, row 15 makes it 6 and row 14 changes nothing. A row outside the list counts as the
// nearest end.
void ListView::ScrollIntoView(int32_t row) {
    const int32_t target = std::clamp(row, 0, std::max(rowCount - 1, 0));
    RefreshVisibleRows();
    int32_t top = topRow;
    if (target < topRow)
        top = std::min(rowCount - visibleRows, std::max(target, 0));
    else if (target >= topRow + visibleRows)
        top = std::min(rowCount - visibleRows, std::max(target - visibleRows + 1, 0));
    if (top != topRow) SetTopRow(top);
}

// The hook comes last, when columns and scroll position already agree with the new row. It is
// called for an unchanged row as well, and -1 stands for no current row.
void ListView::SetCurrentRow(int32_t row) {
    currentRow = row;
    for (ListColumn* column : columns)
        column->SetTags(ListTag::ColumnCurrentRow, row, 0);
    ScrollIntoView(row);
    CallHookTags(this, ListTag::SelectionHook, &selectionHook, ListTag::CurrentRow, row, 0);
}

// ---- Editing ---------------------------------------------------------------------------------------

void ListView::EditCell(int32_t row, int32_t column) {
    EditCellInColumn(row, GetColumn(column));
}

void ListView::EditCellInColumn(int32_t row, ListColumn* column) {
    if (!column || ColumnIndex(column) < 0 || row < 0 || row >= rowCount) return;
    ScrollIntoView(row);
    column->EditCell(row);
}

void ListView::EditNextColumn(int32_t row, ListColumn* column) {
    const int32_t index = ColumnIndex(column);
    if (index < 0) return;
    // Typed text is dropped here, so a caller who wants it kept commits first, as the column's
    // KeyDown does. With edit, check and edit columns the search goes from the first to the third;
    // after the last one no editor opens.
    column->EndEdit(false);
    for (size_t i = size_t(index) + 1; i < columns.size(); ++i)
        if (columns[i]->EditCell(row)) return;
}

// ---- Input -----------------------------------------------------------------------------------------

intptr_t ListView::RowClickHook(void* target, Object*, uint32_t, int32_t, void*, TagList* tags) {
    auto* list = static_cast<ListView*>(target);
    if (!tags) return 0;
    list->OnRowClick(tags->GetInt(ListTag::ColumnCurrentRow, -1), tags->GetInt(ListTag::RightButton, 0) != 0);
    return 0;
}

void ListView::OnRowClick(int32_t row, bool right) {
    const uint32_t modifiers = window ? window->GetModifiers() : 0;
    const bool shift = (modifiers & 1) != 0, ctrl = (modifiers & 2) != 0;
    if (row < 0) {
        // A plain click on empty space clears the selection; with shift or ctrl held it is kept.
        if (multiSelect && !shift && !ctrl) {
            for (ListColumn* column : columns)
                for (ListCell* cell : column->cells)
                    cell->selected = 0;
            SetTags(ListTag::CurrentRow, -1, 0);
        }
        return;
    }
    // A right click on a selected row leaves the selection as it is, so several selected rows stay
    // selected. Without multiSelect the click just moves the current row.
    if (multiSelect && !(right && IsRowSelected(row))) {
        // Shift adds the range to what is selected: with row 3 current, a click on row 6 marks 3
        // to 6. Row 6 then becomes current, so the next range starts there. Without a current row
        // nothing is marked.
        if (shift) {
            if (currentRow != -1)
                for (int32_t r = std::min(currentRow, row); r <= std::max(currentRow, row); ++r)
                    SetRowSelected(r, true);
        } else if (ctrl) {
            SetRowSelected(row, !IsRowSelected(row));
        } else {
            for (ListColumn* column : columns)
                for (ListCell* cell : column->cells)
                    cell->selected = 0;
            SetRowSelected(row, true);
        }
    }
    SetTags(ListTag::CurrentRow, row, 0);
}

intptr_t ListView::ScrollBarHook(void* target, Object*, uint32_t, int32_t, void*, TagList* tags) {
    auto* list = static_cast<ListView*>(target);
    if (!tags) return 0;
    // The position is cut to a whole row, 7.9 to 7, and limited to the last full page: 20 for 30
    // rows with 10 visible, and 0 when the rows all fit.
    const int32_t position = int32_t(tags->GetDouble(ScrollBarTag::Position, list->topRow));
    const int32_t top = std::min(std::max(position, 0), std::max(list->rowCount - list->visibleRows, 0));
    list->SetTopRow(top);
    // An open editor does not move with the rows, so its edit is committed; for a column without
    // one this does nothing.
    for (ListColumn* column : list->columns)
        column->EndEdit(true);
    return 0;
}

bool ListView::KeyDown(uint32_t key, uint32_t modifiers) {
    // The modifiers must be exactly the ctrl bit; with shift as well they are 3 and the key is not
    // taken. The current row stays, and the selection hook is not called.
    if (key != 65 || modifiers != 2) return false;
    for (ListColumn* column : columns)
        for (ListCell* cell : column->cells)
            cell->selected = 1;
    return true;
}

bool ListView::MouseWheel(int32_t notches, uint32_t) {
    RefreshVisibleRows();
    // A positive notch scrolls towards the start. With 20 rows, 10 visible and row 8 on top, -3
    // gives 11, limited to 10. The outer limit of 0 covers lists with fewer rows than fit.
    SetTopRow(std::max(0, std::min(std::max(topRow - notches, 0), rowCount - visibleRows)));
    return true;
}

} // namespace orvel
