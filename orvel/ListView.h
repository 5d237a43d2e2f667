#pragma once
// orvel::ListView: the multi-column list with a header. It is a horizontal GroupView whose
// children are its ListColumns, one per column, followed by a vertical scroll bar. A row is the
// set of cells with the same index in every column; each column keeps its own cells. A column
// has one kind for all its cells: plain text, editable text (edited in place with a StringEdit),
// push buttons, check boxes or views given by the caller.
//
// The list view keeps the current row (reported through its selection hook), an optional
// multi-selection (a selected flag per cell, set with Shift and Ctrl clicks and Ctrl+A) and the
// top row. A second click on the current row of an editable column edits it; Tab commits and
// moves the editor to the next editable column of the same row, Escape drops the edit.
//
// Built with NewListColumn and NewListView: the columns are made first and given to the list view
// as child tags of its creation list. Main thread only.
#include "orvel/InPlaceEditHost.h"
#include "orvel/GroupView.h"
#include "orvel/base/TagList.h"
#include "platform/StrBuf.h"

#include <cstdint>
#include <vector>

namespace orvel {

class ScrollBar;
class StringEdit;
class ListView;

namespace ListTag {
// On the list view.
constexpr uint32_t CurrentRow = 0x10040000;    // int; setting it calls the selection hook; readable
constexpr uint32_t RowCount = 0x10040001;      // int, GetAttr only
constexpr uint32_t ColumnCount = 0x10040002;   // int, GetAttr only
constexpr uint32_t MultiSelect = 0x10040004;   // bool
constexpr uint32_t SelectionHook = 0x60040001; // Hook pointer, construction only
// On a column.
constexpr uint32_t FirstVisibleRow = 0x10040000;  // int
constexpr uint32_t ColumnCurrentRow = 0x10040001; // int (drawn brighter); also the row in hook lists
constexpr uint32_t Kind = 0x10040002;             // int, construction only; readable
constexpr uint32_t RightButton = 0x10040003;      // in the click hook's list: 1 for the right button
constexpr uint32_t ClickHook = 0x60040000;        // Hook pointer
constexpr uint32_t ChangeHook = 0x60040001;       // Hook pointer
constexpr uint32_t UserPointer = 0x68040000;      // pointer, construction only; readable
// Cells of a row (AddRow).
constexpr uint32_t TextCell = 0x38040001;  // string
constexpr uint32_t CheckCell = 0x18040000; // bool: the box's first state
constexpr uint32_t ViewCell = 0x68040001;  // View pointer
// Modifiers of a cell (AddRow, SetCellAttrs).
constexpr uint32_t CellHookTag = 0x18040001;     // int: the widget's hook tag that forwards to the column
constexpr uint32_t CellDisabled = 0x18040002;    // bool
constexpr uint32_t CellColdColor = 0x68040002;   // pointer to 4 floats
constexpr uint32_t CellHotColor = 0x68040003;    // pointer to 4 floats
constexpr uint32_t CellSelectColor = 0x68040007; // pointer to 4 floats (AddRow only)
} // namespace ListTag

enum ListColumnKind : int32_t {
    ListKindText = 0,
    ListKindEditText = 1,
    ListKindButton = 2,
    ListKindCheck = 3,
    ListKindView = 4,
};

// One cell, owned by its column. The widget (a button, a check box or a caller's view) is a child
// of the column and null for text cells.
struct ListCell {
    ListCell();
    StrBuf text;
    float coldColor[4];
    float hotColor[4];
    float selectColor[4] = {0.4275f, 0.4725f, 0.6f, 0.5f};
    uint8_t disabled = 0;
    uint8_t selected = 0;
    View* widget = nullptr;
};

class ListColumn : public InPlaceEditHost {
public:
    explicit ListColumn(TagList* creation = nullptr);
    ~ListColumn() override; // destroys the cells; the widgets go with the view tree

    bool SetAttrs(TagList* tags) override;
    bool GetAttr(uint32_t tag, void* out) override;
    void SetBounds(int32_t newX, int32_t newY, int32_t w, int32_t h) override;
    void DrawSelf() override;
    void DrawChildren() override;
    const char* GetHelpText(StrBuf* out) override;
    bool LeftButtonDown(uint32_t modifiers) override;
    bool RightButtonDown(uint32_t modifiers) override;
    bool KeyDown(uint32_t key, uint32_t modifiers) override;
    bool MouseWheel(int32_t notches, uint32_t modifiers) override; // 0: the wheel goes to the list

    // Cell insertion at a position (-1 or past the end appends). Each answers the position, or -1
    // when the column's kind does not take that cell.
    int32_t InsertTextCell(int32_t position, const char* text);
    int32_t InsertCheckCell(int32_t position, bool checked);
    int32_t InsertViewCell(int32_t position, View* view);
    void RemoveCell(int32_t row);

    // Opens the in-place editor on the row (editable-text columns only; 1 when opened). A running
    // edit is committed first.
    int32_t EditCell(int32_t row);
    // Ends a running edit; with commit the text goes into the cell and the change hook runs.
    void EndEdit(bool commit);
    bool IsEditing() const { return editor != nullptr; }

    int32_t CellCount() const { return int32_t(cells.size()); }
    ListCell* Cell(int32_t row) const { return row >= 0 && row < CellCount() ? cells[size_t(row)] : nullptr; }
    // Rows that fit from the first visible row, at most the cell count.
    int32_t VisibleRows() const;
    // The top of the k-th shown row.
    int32_t RowTop(int32_t k) const { return y + textHeight + 9 + k * (textHeight + 2); }
    // The row under the point, or -1 (header band, below the rows, a column without title).
    int32_t RowAt(int32_t px, int32_t py) const;

    static intptr_t EditorFocusLostHook(void* target, Object* sender, uint32_t message, int32_t id,
                                        void* data, TagList* tags);
    static intptr_t CellWidgetHook(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                   TagList* tags);

    Hook clickHook;
    int32_t kind = ListKindText;
    int32_t textHeight = 0;
    int32_t firstVisible = 0;
    int32_t currentRow = -1;
    std::vector<ListCell*> cells;
    void* userPointer = nullptr;
    StringEdit* editor = nullptr; // a child while editing
    int32_t editRow = -1;
    Hook changeHook;

private:
    ListView* ParentList() const;
    int32_t InsertCell(int32_t position, ListCell* cell);
    void PlaceWidgets();
};

class ListView : public GroupView {
public:
    explicit ListView(TagList* creation = nullptr);

    bool SetAttrs(TagList* tags) override;
    bool GetAttr(uint32_t tag, void* out) override;
    void SetBounds(int32_t newX, int32_t newY, int32_t w, int32_t h) override;
    bool KeyDown(uint32_t key, uint32_t modifiers) override;
    bool MouseWheel(int32_t notches, uint32_t modifiers) override;

    // Adds one row described by (tag, value, ..., 0) and answers its index.
    template <class... A> int32_t AddRow(const A&... args) {
        TagArgWords packed(args...);
        TagList list(packed.Words(), false);
        return AddRowList(&list);
    }
    int32_t AddRowList(TagList* tags);
    // Changes an existing cell with (tag, value, ..., 0); a last CellDisabled without a value means
    // true.
    template <class... A> void SetCellAttrs(int32_t row, int32_t column, const A&... args) {
        TagArgWords packed(TagArgWords::AllowTrailingTag{}, args...);
        TagList list(packed.Words(), false);
        SetCellAttrsList(row, column, &list, packed.TrailingTag());
    }
    void SetCellAttrsList(int32_t row, int32_t column, TagList* tags, uint32_t trailingTag);

    ListCell* GetCell(int32_t row, int32_t column);
    int32_t RemoveRow(int32_t row);
    bool IsRowSelected(int32_t row);
    void SetRowSelected(int32_t row, bool on);
    void EditCell(int32_t row, int32_t column);
    void EditCellInColumn(int32_t row, ListColumn* column);
    void EditNextColumn(int32_t row, ListColumn* column);
    ListColumn* GetColumn(int32_t index);
    int32_t ColumnIndex(const ListColumn* column) const;
    void SetTopRow(int32_t row);

    static intptr_t RowClickHook(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                 TagList* tags);
    static intptr_t ScrollBarHook(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                  TagList* tags);

    Hook selectionHook;
    std::vector<ListColumn*> columns; // children, held by the view tree
    ScrollBar* scrollBar = nullptr;   // a child
    int32_t topRow = 0;
    int32_t visibleRows = 0;
    int32_t rowCount = 0;
    int32_t currentRow = -1;
    bool multiSelect = false;

private:
    void TakeColumns();
    void RefreshVisibleRows();
    void ScrollIntoView(int32_t row);
    void SetCurrentRow(int32_t row);
    void OnRowClick(int32_t row, bool right);
};

template <class... A> ListColumn* NewListColumn(const A&... args) {
    return NewObject<ListColumn>(args...);
}
template <class... A> ListView* NewListView(const A&... args) {
    return NewObject<ListView>(args...);
}

} // namespace orvel
