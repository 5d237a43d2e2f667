#pragma once
// orvel::EditCustomDlg: the editor of the MIcon list "Custom", the custom fields that the Custom
// popup shows for every version. Each field has a display name, a dotted metadata key path and a
// colour. The dialog shows the metadata of one version's media in a browsable list from which a
// key can be added as a field, and works on a private copy of the list that it stores as the new
// "Custom" list whenever it closes ("OK", the close box, Escape: there is no cancel).
//
// The metadata comes from a private render item of the version's media (a counted reference) and
// that item's metadata record (another), taken once the item answers its render request; the
// record's Data table goes to the list only when its change counter moved.
//
// Built with NewEditCustomDlg (no tags of its own), added open to a tool window and given the
// version node with SetTarget. Main thread only.
#include "orvel/Dialog.h"
#include "orvel/base/ObjRef.h"
#include "script/core/ScriptVal.h"

#include <cstdint>
#include <vector>

class RenderNode;
class Thumb_Item;

namespace orvel {

class ListView;
class ScriptValList;

class EditCustomDlg : public Dialog {
public:
    explicit EditCustomDlg(TagList* creation = nullptr);
    // Frees the copy; releases the metadata record and the render item.
    ~EditCustomDlg() override;

    // Prepares the metadata of the version's media: a render item under the loader of the graph
    // its source refers to. A version without such a loader leaves the metadata list empty.
    void SetTarget(RenderNode* version);
    // Holds the item (null: none) in place of the one held, asks it for a render and forgets the
    // metadata record; SetTarget ends here.
    void TakeRenderItem(Thumb_Item* item);
    // The toolkit's tick: takes the record once the render answered, and hands the record's Data
    // table to the metadata list when its change counter moved.
    void Notify(uint32_t counter) override;
    // Stores the working copy as the "Custom" list, releases the render item, then closes.
    void Close() override;

    void AddFromList();
    void MoveUp();
    void MoveDown();
    void AddEntry();
    void DeleteEntry();
    void PickColor(int32_t row);
    // result: the picker's result list; a colour of four floats replaces the row's "Color".
    void OnColorPicked(int32_t row, TagList* result);
    // Refills the field list from the working copy.
    void RebuildList();
    // The working copy as the list that Close stores (keys 1..n).
    ScriptVal StoredList() const;

    std::vector<ScriptVal> entries; // the working copy, in list order
    ListView* fields = nullptr;     // a descendant
    ScriptValList* metadata = nullptr;
    ObjRef renderItem; // a Thumb_Item
    ObjRef record;     // its MetaData
    int32_t lastSerial = 0;

private:
    int32_t SelectedRow() const;
    void Select(int32_t row);
    static intptr_t ButtonPressed(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                  TagList* tags);
    static intptr_t CellEdited(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                               TagList* tags);
    static intptr_t PickPressed(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                TagList* tags);
    static intptr_t ColorPicked(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                TagList* tags);
};

template <class... A> EditCustomDlg* NewEditCustomDlg(const A&... args) {
    return NewObject<EditCustomDlg>(args...);
}

} // namespace orvel
