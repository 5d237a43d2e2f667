/*
 * Builds the page that edits the list of statuses together with one message editor and two
 * notification check boxes. The rows share the editor: messageRow names the entry whose text it
 * holds, or is -1 for none, and StoreMessage moves the text back into that entry. StatusList
 * stores the text or clears messageRow before an operation changes the rows, and reports a new
 * selection to OnSelectionChanged, which swaps the text. Edits stay in the list until SavePrefs
 * hands the built table to the host.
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

#include <strings.h>

namespace orvel {

namespace {

SkinPicture s_StatusPictures[4] = {
    SkinPicture("Prefs.Status.ArrowUpImage", 0, 0), SkinPicture("Prefs.Status.ArrowDownImage", 0, 0),
    SkinPicture("Prefs.Status.AddImage", 0, 0), SkinPicture("Prefs.Status.DelImage", 0, 0)};
SkinFont s_StatusSmallFont("Prefs.Status.SmallFont");

EntryListLayout StatusLayout() {
    EntryListLayout layout;
    layout.caption = "Status List";
    layout.listTitle = "Status List";
    for (int i = 0; i < 4; ++i)
        layout.pictures[i] = &s_StatusPictures[i];
    layout.smallFont = &s_StatusSmallFont;
    layout.listWeight = 5.0;
    // The places of the menu items are fixed by MenuIndex and MenuChosen: 0 is the e-mail, 1 is
    // doing nothing.
    layout.columns = {
        {EntryColumn::Text, "Status", "Name", true, {}, 2.0, 0, 0},
        {EntryColumn::Menu, "On Change", nullptr, false, {"Send an e-mail", "Do Nothing"}, 1.0, 0, 0},
        {EntryColumn::Color, "Color", nullptr, false, {}, 0.0, 60, 0},
    };
    return layout;
}

ClassDefT<PrefsStatus> s_StatusDefinition("Dialog.PrefsPage", "orvel.PrefsStatus", "Status");

} // namespace

// The status list: the message editor follows the selected row, and the header operations and
// colour changes keep the editor's text with the entry it belongs to.
class StatusList : public EntryList {
public:
    StatusList(PrefsStatus* owner, EntryListLayout layout)
        : EntryList(owner, std::move(layout)), status(owner) {}

    void MoveUp() override {
        const int32_t s = Selected();
        // Only a real move may detach the editor: row 0 cannot go up, and a messageRow left at -1
        // would keep further typing from being stored.
        if (s > 0 && s < Count()) LeaveMessageRow();
        EntryList::MoveUp();
    }
    void MoveDown() override {
        const int32_t s = Selected();
        if (s >= 0 && s < Count() - 1) LeaveMessageRow();
        EntryList::MoveDown();
    }
    void Add() override {
        status->StoreMessage();
        EntryList::Add();
    }
    void Delete() override {
        // Deleting row 1 of three brings the last entry to row 1; a messageRow still at 1 would
        // give that entry the removed one's text.
        const int32_t s = Selected();
        // The editor's text goes with the removed entry.
        if (s >= 0 && s < Count()) status->messageRow = -1;
        EntryList::Delete();
    }
    void ColourChosen(int32_t row, const float* colour) override {
        if (row < 0 || row >= Count() || !colour || !EntryAt(row).IsTable()) return;
        // Stored first, because the Select below is to show the message again from the entry, not
        // from the editor.
        status->StoreMessage();
        const int32_t selected = Selected();
        EntryList::ColourChosen(row, colour);
        // Unlike the other lists, the selected row stays selected with its message.
        Select(selected);
    }

protected:
    ScriptVal NewEntry() const override {
        ScriptVal entry(SVT_Table);
        entry.FindKey("Name") = "<name>";
        return entry;
    }
    // A missing action counts as e-mail, so a new entry, which has only a name, shows item 0.
    // "EMAIL" also gives 0; another value, such as "None" or a number, gives 1.
    int32_t MenuIndex(const ScriptVal& entry, int32_t) const override {
        if (!entry.IsTable()) return 0;
        const ScriptVal& action = entry.FindKeyConst("Action");
        if (action.IsNil()) return 0;
        return action.IsString() && strcasecmp(action.ToString(""), "email") == 0 ? 0 : 1;
    }
    void MenuChosen(ScriptVal& entry, int32_t, int32_t index) override {
        entry.FindKey("Action") = index == 0 ? "email" : "None";
    }
    void SelectionChanged(int32_t row) override { status->OnSelectionChanged(row); }

private:
    // Before two entries change places: the text goes to its entry and the editor to none.
    void LeaveMessageRow() {
        status->StoreMessage();
        // When row 1 moves to 0, a messageRow still at 1 would put the text into the entry that
        // came down.
        status->messageRow = -1;
    }

    PrefsStatus* status;
};

PrefsStatus::PrefsStatus(TagList* creation) : PrefsPage(creation) {
    SetTitle("Status");
    statuses = std::make_unique<StatusList>(this, StatusLayout());
    View* column = NewVGroup(0);
    column->AddChild(statuses->header);
    column->AddChild(statuses->list);
    column->AddChild(NewObject<VGap>(ViewTag::FixedHeight, 20, 0));
    column->AddChild(NewLabel(ViewTag::Title, "Message", ViewTag::Weight, 0.0, 0));
    column->AddChild(NewMessageRow(&messageEditor));
    column->AddChild(NewObject<VGap>(ViewTag::FixedHeight, 20, 0));
    notifySend = NewCheckBox(ViewTag::Title, "Send Notification immediately on status change",
                             ViewTag::Weight, 0.0, 0);
    column->AddChild(notifySend);
    column->AddChild(NewObject<VGap>(ViewTag::FixedHeight, 10, 0));
    notifyEdit = NewCheckBox(ViewTag::Title, "Edit Notification before sending", ViewTag::Weight, 0.0, 0);
    column->AddChild(notifyEdit);
    SetContent(column);
}

PrefsStatus::~PrefsStatus() = default;

EntryList& PrefsStatus::Statuses() {
    return *statuses;
}

void PrefsStatus::StoreMessage() {
    if (messageRow < 0 || messageRow >= statuses->Count()) return;
    ScriptVal& entry = statuses->EntryAt(messageRow);
    // An entry that is no table has no place for a message, so the text is dropped.
    if (entry.IsTable()) entry.FindKey("Message") = messageEditor->GetText().c_str();
}

void PrefsStatus::OnSelectionChanged(int32_t row) {
    if (row == messageRow) return;
    // Has to run while messageRow still names the row being left.
    StoreMessage();
    if (row >= 0 && row < statuses->Count()) {
        const ScriptVal& entry = statuses->EntryAt(row);
        const ScriptVal& message = entry.IsTable() ? entry.FindKeyConst("Message") : entry;
        // Selecting from -1 to -1 takes in the whole text, so InsertText replaces it.
        messageEditor->SetSelection({-1, -1}, {-1, -1});
        messageEditor->InsertText(entry.IsTable() && message.IsString() ? message.ToString("") : "");
    }
    messageRow = row;
}

void PrefsStatus::LoadPrefs() {
    LoadCheck("Status.Notify.Send", notifySend);
    LoadCheck("Status.Notify.Edit", notifyEdit);
    // A fresh list: no row, an empty editor.
    messageRow = -1;
    // With messageRow at -1 beforehand, a selection change during Load cannot write the old editor
    // text into the new entries; the second reset drops a row that such a change may have set.
    statuses->Load(GetPrefsHost().CopyMiconTable("Status"), false);
    messageRow = -1;
    messageEditor->SetSelection({-1, -1}, {-1, -1});
    messageEditor->InsertText("");
}

void PrefsStatus::SavePrefs() {
    // The latest typing may exist only in the editor, so it has to reach its entry before
    // BuildTable.
    StoreMessage();
    SaveCheck("Status.Notify.Send", notifySend);
    SaveCheck("Status.Notify.Edit", notifyEdit);
    GetPrefsHost().SetMiconTable("Status", statuses->BuildTable());
}

void PrefsStatus::Retire() {
    PrefsPage::Retire();
    statuses->Retire();
}

} // namespace orvel
