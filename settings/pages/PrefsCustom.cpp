/*
 * Builds the page with two lists of metadata fields, one for footage and one for clips, which
 * share a list class and differ in their captions and table keys. Both are loaded from one
 * "Metadata" table and saved back into one, under "File" and "Clip". FieldList adapts the general
 * entry list to fields: it translates between the stored type and the menu index, and it turns
 * typed names into XML names.
 */
#include "orvel/Gap.h"
#include "orvel/GroupView.h"
#include "orvel/ListView.h"
#include "orvel/Skin.h"
#include "platform/StringUtil.h"
#include "settings/pages/ListPages.h"
#include "settings/pages/PrefsHost.h"

#include <string>

namespace orvel {

namespace {

SkinPicture s_CustomPictures[4] = {
    SkinPicture("Prefs.Custom.ArrowUpImage", 0, 0), SkinPicture("Prefs.Custom.ArrowDownImage", 0, 0),
    SkinPicture("Prefs.Custom.AddImage", 0, 0), SkinPicture("Prefs.Custom.DelImage", 0, 0)};

// A list of metadata fields: names made valid XML element names, a "String" / "Number" type.
class FieldList : public EntryList {
public:
    using EntryList::EntryList;

protected:
    ScriptVal NewEntry() const override {
        ScriptVal entry(SVT_Table);
        entry.FindKey("Name") = "<name>";
        entry.FindKey("Type") = "String";
        return entry;
    }
    // The result is an index into the column's choices {"String", "Number"}, so their order there
    // must not change alone. A missing or unknown type shows as 0, "String".
    int32_t MenuIndex(const ScriptVal& entry, int32_t) const override {
        // For an entry that is not a table the reference just binds to the entry itself; the test
        // in the return then gives 0.
        const ScriptVal& type = entry.IsTable() ? entry.FindKeyConst("Type") : entry;
        return entry.IsTable() && type == "Number" ? 1 : 0;
    }
    // The reverse of MenuIndex: index 1 stores "Number", which MenuIndex reads back as 1, and any
    // other index stores "String".
    void MenuChosen(ScriptVal& entry, int32_t, int32_t index) override {
        entry.FindKey("Type") = index == 1 ? "Number" : "String";
    }
    void TextStored(ScriptVal& entry, int32_t, int32_t column, ListCell* cell) override {
        // Column 0 is the name, the only text column of this layout.
        if (column != 0) return;
        std::string name = cell->text.Text() ? cell->text.Text() : "";
        // Changes the local copy in place. The result goes to both the cell and the entry, so the
        // list shows exactly the name that is stored.
        ToXmlName(name.data());
        cell->text.Set(name.c_str());
        entry.FindKey("Name") = name.c_str();
    }
};

EntryListLayout FieldLayout(const char* caption, const char* title) {
    EntryListLayout layout;
    layout.caption = caption;
    layout.listTitle = title;
    for (int i = 0; i < 4; ++i)
        layout.pictures[i] = &s_CustomPictures[i];
    layout.fixedHeader = true;
    layout.columns = {
        {EntryColumn::Text, "Name", "Name", false, {}, 1.0, 0, 0},
        {EntryColumn::Menu, "Type", nullptr, false, {"String", "Number"}, 1.0, 0, 0},
    };
    return layout;
}

ClassDefT<PrefsCustom> s_CustomDefinition("Dialog.PrefsPage", "orvel.PrefsCustom", "Custom");

} // namespace

PrefsCustom::PrefsCustom(TagList* creation) : PrefsPage(creation) {
    SetTitle("Custom");
    lists[0] = std::make_unique<FieldList>(
        this, FieldLayout("Custom Footage Metadata ('UserFile')", "Footage Metadata"));
    lists[1] =
        std::make_unique<FieldList>(this, FieldLayout("Custom Clip Metadata ('UserClip')", "Clip Metadata"));
    View* column = NewVGroup(0);
    column->AddChild(lists[0]->header);
    column->AddChild(lists[0]->list);
    column->AddChild(NewObject<VGap>(ViewTag::FixedHeight, 20, 0));
    column->AddChild(lists[1]->header);
    column->AddChild(lists[1]->list);
    SetContent(column);
}

PrefsCustom::~PrefsCustom() = default;

void PrefsCustom::LoadPrefs() {
    // One copy under the lock serves both lists.
    const ScriptVal metadata = GetPrefsHost().CopyMiconTable("Metadata");
    // Used when there is no "Metadata" table, so that both lists still get their Load call.
    static const ScriptVal nil;
    lists[0]->Load(metadata.IsTable() ? metadata.FindKeyConst("File") : nil, true);
    lists[1]->Load(metadata.IsTable() ? metadata.FindKeyConst("Clip") : nil, true);
}

void PrefsCustom::SavePrefs() {
    // Starts from an empty table and hands it over in a single call, so the host gets both lists
    // together and never one without the other.
    ScriptVal metadata(SVT_Table);
    metadata.FindKey("File") = lists[0]->BuildTable();
    metadata.FindKey("Clip") = lists[1]->BuildTable();
    GetPrefsHost().SetMiconTable("Metadata", metadata);
}

void PrefsCustom::Retire() {
    // The page is retired first, then both lists, which were given this page when they were made.
    PrefsPage::Retire();
    lists[0]->Retire();
    lists[1]->Retire();
}

} // namespace orvel
