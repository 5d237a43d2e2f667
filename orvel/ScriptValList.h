#pragma once
// orvel::ScriptValList: a ScriptVal table shown as a scrolling list of key and value rows. Each
// string key of the table makes a row; a key whose value is a table makes a header row with a
// "+" (collapsed) or "-" (expanded) marker and, while expanded, one indented row per entry of that
// subtable. Deeper tables show as a one-line summary in braces. Entries of a subtable are selected
// by a click and edited in place with a second click or F2; a parallel schema table says which
// subtables may be edited and whether an entry is a string or a number.
//
// The list edits its own copy of the table: the owner reads it back through GetAttr with
// ScriptValListTag::Value and hears of every committed edit through the change hook.
// Main thread only.
#include "orvel/InPlaceEditHost.h"
#include "script/core/ScriptVal.h"

#include <cstdint>
#include <string>
#include <vector>

class TableEntry;

namespace orvel {

class ScrollBar;
class StringEdit;

namespace ScriptValListTag {
constexpr uint32_t Value = 0x60040000;          // ScriptVal pointer: copied; GetAttr gives the list's own
constexpr uint32_t Schema = 0x60040001;         // ScriptVal pointer: copied
constexpr uint32_t Editable = 0x10040000;       // bool
constexpr uint32_t ReadOnlyNotice = 0x10040001; // bool: a refused edit asks the active project
constexpr uint32_t ChangeHook = 0x60040002;     // Hook pointer: called with no list after each edit
} // namespace ScriptValListTag

// The toolkit's one question to the project document: may the application's active project be
// changed? With showMessage the project shows its read-only notice when it may not. The
// application installs the answer at start-up; while none is installed there is no project:
// nothing may be changed and no notice is shown.
extern bool (*ActiveProjectAllowsChanges)(bool showMessage);
bool AskActiveProjectAllowsChanges(bool showMessage);

class ScriptValList : public InPlaceEditHost {
public:
    explicit ScriptValList(TagList* creation = nullptr);
    ~ScriptValList() override;

    bool SetAttrs(TagList* tags) override;
    bool GetAttr(uint32_t tag, void* out) override;
    void SetSize(int32_t w, int32_t h) override;
    void SetBounds(int32_t newX, int32_t newY, int32_t w, int32_t h) override;
    void DrawSelf() override;
    bool LeftButtonDown(uint32_t modifiers) override;
    bool KeyDown(uint32_t key, uint32_t modifiers) override;
    bool MouseWheel(int32_t notches, uint32_t modifiers) override;

    // The selected entry's dotted path (top key, ".", entry key) and a copy of its value; false
    // when nothing is selected.
    bool GetSelected(std::string& key, ScriptVal& entryValue);
    // Opens the editor on an entry of a subtable; true when it opened.
    bool StartEdit(TableEntry* entry);
    // Depth-first search of a table for an entry; the path joins the keys with ".".
    static bool FindEntryPath(const ScriptVal& table, const TableEntry* entry, std::string& path);
    // The summary of a table's entries, as a collapsed block shows it.
    static std::string Summary(const ScriptVal& table);
    int32_t RowCount() const { return rowCount; }
    TableEntry* Selected() const { return selected; }
    bool IsEditing() const { return editor != nullptr; }

    static intptr_t ScrollBarHook(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                  TagList* tags);
    static intptr_t EditorFocusLostHook(void* target, Object* sender, uint32_t message, int32_t id,
                                        void* data, TagList* tags);

    Hook changeHook;
    bool editable = false;
    bool readOnlyNotice = false;
    int32_t rowHeight = 2;
    float valueFraction = 0.35f;
    int32_t valueOffset = 100;
    int32_t textWidth = 0;
    int32_t rowCount = 0, visibleRows = 0, topRow = 0;
    ScrollBar* scrollBar = nullptr; // a child
    ScriptVal value;
    ScriptVal schema;
    std::vector<uint8_t> collapsed;     // per string key of the shown table, in table order
    std::vector<int32_t> subtableSizes; // per string key: the key count of a table value, else 0
    TableEntry* selected = nullptr;     // an entry of a subtable of value
    const ScriptVal* schemaEntry = nullptr;
    StringEdit* editor = nullptr; // a child while editing

private:
    void Recount();
    void Upkeep();
    // The top of the row that shows the entry, or false when no expanded block holds it.
    bool EntryRowY(const TableEntry* entry, int32_t& rowY);
    void EndEdit(bool commit);
};

template <class... A> ScriptValList* NewScriptValList(const A&... args) {
    return NewObject<ScriptValList>(args...);
}

} // namespace orvel
