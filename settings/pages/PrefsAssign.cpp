/*
 * Builds the page for the artist list, the two standard messages and the two notification check
 * boxes. Its data takes two ways: texts and boxes go through the store helpers, while the artists
 * come from a copy of the host's "Assign" table and go back as a table built by the list. The page
 * owns the list object, whose header and list views sit in the page's column.
 */
#include "orvel/Button.h"
#include "orvel/Gap.h"
#include "orvel/GroupView.h"
#include "orvel/ListView.h"
#include "orvel/Label.h"
#include "orvel/Skin.h"
#include "orvel/StringEdit.h"
#include "settings/pages/ListPages.h"
#include "settings/pages/PageFields.h"
#include "settings/pages/PrefsHost.h"

namespace orvel {

namespace {

// The layout keeps pointers to these pictures, so they must outlive every list; their order is up,
// down, add, delete.
SkinPicture s_Pictures[4] = {
    SkinPicture("Prefs.Assign.ArrowUpImage", 0, 0), SkinPicture("Prefs.Assign.ArrowDownImage", 0, 0),
    SkinPicture("Prefs.Assign.AddImage", 0, 0), SkinPicture("Prefs.Assign.DelImage", 0, 0)};
SkinFont s_SmallFont("Prefs.Assign.SmallFont");

class ArtistList : public EntryList {
public:
    using EntryList::EntryList;

protected:
    // Fills the two keys that the text columns edit with sample texts, so a new row has something
    // to show and click; no colour is set.
    ScriptVal NewEntry() const override {
        ScriptVal entry(SVT_Table);
        entry.FindKey("Name") = "<name>";
        entry.FindKey("EMail") = "<email>";
        return entry;
    }
};

EntryListLayout ArtistLayout() {
    EntryListLayout layout;
    layout.caption = "Artist List";
    layout.listTitle = "Artist List";
    for (int i = 0; i < 4; ++i)
        layout.pictures[i] = &s_Pictures[i];
    layout.smallFont = &s_SmallFont;
    // The third value is the entry's key, which need not equal the title: the column "email" edits
    // "EMail". The keys must match those in NewEntry.
    layout.columns = {
        {EntryColumn::Text, "Name", "Name", true, {}, 1.0, 0, 0},
        {EntryColumn::Text, "email", "EMail", false, {}, 1.5, 0, 0},
        {EntryColumn::Color, "Color", nullptr, false, {}, 0.0, 60, 0},
    };
    return layout;
}

// Preferences finds the page only through this group name; under another one it would not appear
// in the dialog.
ClassDefT<PrefsAssign> s_AssignDefinition("Dialog.PrefsPage", "orvel.PrefsAssign", "Assign");

} // namespace

PrefsAssign::PrefsAssign(TagList* creation) : PrefsPage(creation) {
    SetTitle("Assign");
    artists = std::make_unique<ArtistList>(this, ArtistLayout());
    View* column = NewVGroup(0);
    column->AddChild(artists->header);
    column->AddChild(artists->list);
    column->AddChild(NewObject<VGap>(ViewTag::FixedHeight, 20, 0));
    column->AddChild(NewLabel(ViewTag::Title, "Standard Assign Message", ViewTag::Weight, 0.0, 0));
    // Also sets assignEditor, which LoadPrefs and SavePrefs use later.
    column->AddChild(NewMessageRow(&assignEditor));
    column->AddChild(NewObject<VGap>(ViewTag::FixedHeight, 20, 0));
    column->AddChild(NewLabel(ViewTag::Title, "Standard Un-assign Message", ViewTag::Weight, 0.0, 0));
    column->AddChild(NewMessageRow(&unassignEditor));
    column->AddChild(NewObject<VGap>(ViewTag::FixedHeight, 20, 0));
    notifySend =
        NewCheckBox(ViewTag::Title, "Send Notification immediately on assignment", ViewTag::Weight, 0.0, 0);
    column->AddChild(notifySend);
    column->AddChild(NewObject<VGap>(ViewTag::FixedHeight, 10, 0));
    notifyEdit = NewCheckBox(ViewTag::Title, "Edit Notification before sending", ViewTag::Weight, 0.0, 0);
    column->AddChild(notifyEdit);
    SetContent(column);
}

PrefsAssign::~PrefsAssign() = default;

void PrefsAssign::LoadPrefs() {
    LoadText("Assign.Message.Assign", assignEditor);
    LoadText("Assign.Message.Unassign", unassignEditor);
    LoadCheck("Assign.Notify.Send", notifySend);
    LoadCheck("Assign.Notify.Edit", notifyEdit);
    // The list is filled from a copy, so edits reach the host's table only through SavePrefs.
    artists->Load(GetPrefsHost().CopyMiconTable("Assign"), false);
}

void PrefsAssign::SavePrefs() {
    SaveText("Assign.Message.Assign", assignEditor);
    SaveText("Assign.Message.Unassign", unassignEditor);
    SaveCheck("Assign.Notify.Send", notifySend);
    SaveCheck("Assign.Notify.Edit", notifyEdit);
    GetPrefsHost().SetMiconTable("Assign", artists->BuildTable());
}

void PrefsAssign::Retire() {
    PrefsPage::Retire();
    // The list was given this page when it was made, so it is retired along with it rather than
    // left until the destructor.
    artists->Retire();
}

} // namespace orvel
