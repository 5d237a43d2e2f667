/*
 * Shows the "Filter" MIcon table as an editable list and hands the edited table back to the host.
 * All the list work is done by one EntryList, set up by FilterLayout; the page only places its
 * header and list and passes on load, save and retire.
 */
#include "orvel/GroupView.h"
#include "orvel/ListView.h"
#include "orvel/Skin.h"
#include "settings/pages/ListPages.h"
#include "settings/pages/PrefsHost.h"

namespace orvel {

namespace {

SkinPicture s_FilterPictures[4] = {
    SkinPicture("Prefs.Filter.ArrowUpImage", 0, 0), SkinPicture("Prefs.Filter.ArrowDownImage", 0, 0),
    SkinPicture("Prefs.Filter.AddImage", 0, 0), SkinPicture("Prefs.Filter.DelImage", 0, 0)};
SkinFont s_FilterSmallFont("Prefs.Filter.SmallFont");

EntryListLayout FilterLayout() {
    EntryListLayout layout;
    layout.caption = "Filters";
    layout.listTitle = "Filter List";
    // The order of s_FilterPictures (up, down, add, delete) is the order of the layout's picture
    // slots.
    for (int i = 0; i < 4; ++i)
        layout.pictures[i] = &s_FilterPictures[i];
    layout.smallFont = &s_FilterSmallFont;
    layout.fixedHeader = true;
    layout.columns = {
        {EntryColumn::Text, "Name", "Name", true, {}, 1.0, 0, 0},
        {EntryColumn::Color, "Color", nullptr, false, {}, 1.0, 0, 60},
        {EntryColumn::Edit, "Edit", nullptr, false, {}, 1.0, 0, 60},
    };
    return layout;
}

ClassDefT<PrefsFilter> s_FilterDefinition("Dialog.PrefsPage", "orvel.PrefsFilter", "Filter");

} // namespace

PrefsFilter::PrefsFilter(TagList* creation) : PrefsPage(creation) {
    SetTitle("Filter");
    filters = std::make_unique<EntryList>(this, FilterLayout());
    View* column = NewVGroup(0);
    column->AddChild(filters->header);
    column->AddChild(filters->list);
    SetContent(column);
}

PrefsFilter::~PrefsFilter() = default;

void PrefsFilter::LoadPrefs() {
    // The list works on a copy, so edits leave the host's table alone until SavePrefs replaces it.
    filters->Load(GetPrefsHost().CopyMiconTable("Filter"), true);
}

void PrefsFilter::SavePrefs() {
    GetPrefsHost().SetMiconTable("Filter", filters->BuildTable());
}

void PrefsFilter::Retire() {
    PrefsPage::Retire();
    // The list is told as well, since it has its own Retire beside the page's flag.
    filters->Retire();
}

} // namespace orvel
