/*
 * Edits the list of path pairs kept in the preference store under one key. MapList adds to
 * EntryList what a new row contains, MapLayout describes the columns, and the page passes load,
 * save and retire on to the list.
 */
#include "orvel/GroupView.h"
#include "orvel/ListView.h"
#include "orvel/Skin.h"
#include "settings/PrefsStore.h"
#include "settings/pages/ListPages.h"
#include "settings/pages/PageFields.h"
#include "settings/pages/PrefsHost.h"

namespace orvel {

namespace {

SkinPicture s_PathMapPictures[4] = {
    SkinPicture("Prefs.PathMap.ArrowUpImage", 0, 0), SkinPicture("Prefs.PathMap.ArrowDownImage", 0, 0),
    SkinPicture("Prefs.PathMap.AddImage", 0, 0), SkinPicture("Prefs.PathMap.DelImage", 0, 0)};

constexpr const char* kKey = "PathMap.PathMap";

class MapList : public EntryList {
public:
    using EntryList::EntryList;

protected:
    // The keys "From" and "To" must match the column keys in MapLayout, or a new row would not
    // show its placeholder texts.
    ScriptVal NewEntry() const override {
        ScriptVal entry(SVT_Table);
        entry.FindKey("From") = "<from>";
        entry.FindKey("To") = "<to>";
        return entry;
    }
};

EntryListLayout MapLayout() {
    EntryListLayout layout;
    layout.caption = "Path Map List";
    layout.listTitle = "Path Map List";
    for (int i = 0; i < 4; ++i)
        layout.pictures[i] = &s_PathMapPictures[i];
    layout.columns = {
        {EntryColumn::Text, "From", "From", false, {}, 1.0, 0, 0},
        {EntryColumn::Text, "To", "To", false, {}, 3.0, 0, 0},
    };
    return layout;
}

ClassDefT<PrefsPathMap> s_PathMapDefinition("Dialog.PrefsPage", "orvel.PrefsPathMap", "PathMap");

} // namespace

PrefsPathMap::PrefsPathMap(TagList* creation) : PrefsPage(creation) {
    SetTitle("Path Map");
    maps = std::make_unique<MapList>(this, MapLayout());
    View* column = NewVGroup(0);
    column->AddChild(maps->header);
    column->AddChild(maps->list);
    SetContent(column);
}

PrefsPathMap::~PrefsPathMap() = default;

void PrefsPathMap::LoadPrefs() {
    ScriptVal table;
    // The result is not checked here: if nothing is put into table, Load gets a default ScriptVal.
    ReadPref(kKey, table);
    maps->Load(table, false);
}

void PrefsPathMap::SavePrefs() {
    // BuildTable gives the whole list, which replaces the old value under the key; without a store
    // nothing is written.
    if (PrefsStore* store = GetPrefsHost().Store()) store->Set(kKey, maps->BuildTable());
}

void PrefsPathMap::Retire() {
    PrefsPage::Retire();
    maps->Retire();
}

} // namespace orvel
