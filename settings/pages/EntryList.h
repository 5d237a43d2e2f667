#pragma once
// EntryList: the editor of one ordered list of entries on a preference page (the artists, the
// metadata fields, the filters, the statuses, the path maps). It builds the header row (caption
// and four picture buttons: move up, move down, add, delete) and the list view, keeps the
// working list (a copy of every entry; fields the page does not show travel along) and carries
// out the header buttons, the cell edits, the colour picker and the filter editor. The page
// loads it from and saves it to the MIcon tables or the store; nothing reaches them before.
//
// Each working entry lives in its own heap value whose address never moves, so a filter editor
// can keep editing it while rows move; when the entry is deleted, or the page's dialog goes, the
// editor is told to forget it. A colour result names its entry, not its row: it applies to the
// entry wherever it moved, and to nothing once the entry or the page's dialog is gone. The
// dialogs opened from a row hold one reference to the page, so a result never reaches a freed
// page.
//
// Owned by its page (which outlives every dialog opened from it). Main thread only.
#include "script/core/ScriptVal.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orvel {

class EditFilterDlg;
struct ListCell;
class ListView;
class Object;
class PrefsPage;
class SkinFont;
class SkinPicture;
class TagList;
class View;

struct EntryColumn {
    enum Kind { Text, Menu, Color, Edit };
    Kind kind = Text;
    const char* title = "";
    const char* field = nullptr;    // Text: the field the cell shows and stores
    bool colored = false;           // Text: drawn in the entry's colour
    std::vector<const char*> items; // Menu: the item titles
    double weight = 1.0;
    int32_t minWidth = 0;   // at least, when set
    int32_t fixedWidth = 0; // exactly, when set
};

struct EntryListLayout {
    const char* caption = "";
    const char* listTitle = "";
    SkinPicture* pictures[4] = {}; // move up, move down, add, delete
    SkinFont* smallFont = nullptr; // the font of the row buttons
    // true: the row exactly 24 high and each button exactly 24 wide; false: the row at least 18
    // high and each button at least 24 by 24, all of weight 0.
    bool fixedHeader = false;
    double listWeight = 15.0;
    std::vector<EntryColumn> columns;
};

class EntryList {
public:
    EntryList(PrefsPage* page, EntryListLayout layout);
    virtual ~EntryList();
    EntryList(const EntryList&) = delete;
    EntryList& operator=(const EntryList&) = delete;

    // The views to put into the page's column: the header row and the list view (count 0 until
    // the page adds them).
    View* header = nullptr;
    ListView* list = nullptr;

    // ---- Working list
    // Copies the values of the table in key order (only tables when tablesOnly), then refills.
    void Load(const ScriptVal& table, bool tablesOnly);
    // A new table of the working entries at the keys 1 to n.
    ScriptVal BuildTable() const;
    int32_t Count() const { return int32_t(entries.size()); }
    ScriptVal& EntryAt(int32_t row) { return entries[size_t(row)]->value; }
    int32_t Selected() const;
    // Sets the list view's selected row (-1: none); the selection notice follows.
    void Select(int32_t row);

    // ---- Operations of the buttons and cells
    void Refill();
    virtual void MoveUp();
    virtual void MoveDown();
    virtual void Add();
    virtual void Delete();
    void CellEdited(int32_t row, int32_t column);
    void PickColour(int32_t row);
    void EditFilter(int32_t row);
    // Stores the colour into the entry of that row (a table only) and refills.
    virtual void ColourChosen(int32_t row, const float* colour);

    // The page's dialog has gone: open filter editors forget their entries.
    void Retire();

    // The entry's colour: white unless "Color" is a table; a component that is no number is 1.
    static void EntryColour(const ScriptVal& entry, float out[4]);

protected:
    // ---- What the pages change
    // A new entry: "Name" "<name>" (the one-line flag is added by Add).
    virtual ScriptVal NewEntry() const;
    // The item a menu cell shows for the entry.
    virtual int32_t MenuIndex(const ScriptVal& entry, int32_t column) const { return 0; }
    // A menu item was chosen in the row of a table entry.
    virtual void MenuChosen(ScriptVal& entry, int32_t column, int32_t index) {}
    // A text cell's committed text, for a table entry: stored into the column's field.
    virtual void TextStored(ScriptVal& entry, int32_t row, int32_t column, ListCell* cell);
    // The selected row changed (not told while the rows are rebuilt).
    virtual void SelectionChanged(int32_t row) {}

    PrefsPage* page;
    EntryListLayout layout;

private:
    struct Entry {
        ScriptVal value;
        uint32_t serial; // names the entry to a colour result
    };
    struct OpenFilter {
        EditFilterDlg* dialog;
        ScriptVal* entry;
    };

    int32_t RowOfSerial(uint32_t serial) const;
    void Append(const ScriptVal& value);
    void EndEdits();
    void ForgetFiltersOf(const ScriptVal* entry);
    void AddRowOf(int32_t row);
    static intptr_t HeaderPressed(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                  TagList* tags);
    static intptr_t ColumnChanged(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                  TagList* tags);
    static intptr_t SelectionNotice(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                    TagList* tags);
    static intptr_t PickPressed(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                TagList* tags);
    static intptr_t EditPressed(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                TagList* tags);
    static intptr_t PickerResult(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                 TagList* tags);
    static intptr_t FilterResult(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                 TagList* tags);

    std::vector<std::unique_ptr<Entry>> entries;
    std::vector<OpenFilter> openFilters;
    bool refilling = false;
};

// The placeholder menu of the notification texts: a context menu of the eight placeholders at
// the right edge and the top of the button, with the focus on the editor; choosing one inserts
// it at the editor's caret (over the selection) and gives the editor the focus again.
class StringEdit;
class Button;
void OpenPlaceholderMenu(Button* button, StringEdit* editor);
// The message row used by the Assign and Status pages: editor (multi-line), a 5-pixel gap and
// the ">>" button that opens the placeholder menu for that editor.
View* NewMessageRow(StringEdit** editor);

} // namespace orvel
